/*
 * Keeps a GDI+ pen and brush in step with the settings of TVXPen and TVXBrush, most of which are
 * also passed on to the platform pen or brush they wrap. Each setter stores the value and forwards
 * it where the platform object has a matching property. Only when the value changed does it call
 * Update, which either rebuilds at once through Create or, for a deferred object, sets FStale so
 * that GHandle rebuilds on the next request. Create releases the previous GDI+ object first, calls
 * flat-API functions looked up by name, and throws EVXException when nothing is made.
 */
#include "core/canvas_tools.h"

#include <algorithm>

#include "core/gdiplus.h"
#include "core/vxdefs.h"

namespace {

// Looks up a GDI+ flat-API function by its exported name and casts it to the function-pointer type
// P; callers test the result for null and skip the call when it is null.
template <class P>
P Entry(const char* Name) {
  return reinterpret_cast<P>(VXGDIPlusEntry(Name));
}

int32_t ClampAlpha(int32_t v) { return std::clamp(v, 0, 255); }

}  // namespace

ARGB VXGDIPlusColor(TColor Color, int32_t Alpha) {
  // COLORREF keeps red in the low byte, while ARGB orders alpha, red, green and blue from high to
  // low, so red and blue swap places: red 0x000000FF with alpha 128 gives 0x80FF0000.
  const COLORREF c = VXColorToRGB(Color);  // 0x00BBGGRR
  const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return (uint32_t(ClampAlpha(Alpha)) << 24) | (r << 16) | (g << 8) | b;
}

// ---------------------------------------------------------------------------

TVXPen::TVXPen(TPen* Pen, bool Deferred) : FDeferred(Deferred), FPen(Pen) {
  if (Pen) {
    FColor = Pen->Color();
    FWidth = float(Pen->Width());
    FStyle = Pen->Style();
    FMode = Pen->Mode();
  }
  Update();
}

TVXPen::~TVXPen() { Release(); }

void TVXPen::Update() {
  if (FDeferred) FStale = true;
  else Create();
}

void TVXPen::Release() const {
  // Once the library is unloaded its objects are gone with it.
  if (FGHandle && VXGDIPlusLoaded())
    if (const auto del = Entry<GdipDeletePenProc>("GdipDeletePen")) del(FGHandle);
  // Cleared even when the library is no longer loaded, so the next Create never reuses a handle
  // that is gone.
  FGHandle = nullptr;
}

void TVXPen::Create() const {
  FStale = false;
  if (!VXGDIPlusEnabled()) return;
  // Released before the new pen is made, so if creation throws, FGHandle stays null and GHandle
  // tries again on the next request.
  Release();
  const ARGB color = VXGDIPlusColor(FColor, FStyle == psClear ? 0 : FTransparency);
  GpPen* pen = nullptr;
  const auto create = Entry<GdipCreatePen1Proc>("GdipCreatePen1");
  if (create) create(color, FWidth, UnitPixel, &pen);
  if (!pen) throw EVXException("Cannot create TVXPen. GdipCreatePen1 failed.");
  FGHandle = pen;
  GpDashStyle dash = DashStyleSolid;
  // The platform style's value is used directly as the GDI+ dash style; psClear and psInsideFrame
  // are drawn solid instead, and psClear is invisible through its alpha of 0.
  if (FStyle != psClear && FStyle != psInsideFrame) dash = GpDashStyle(FStyle);
  if (const auto f = Entry<GdipSetPenDashStyleProc>("GdipSetPenDashStyle")) f(pen, dash);
  if (const auto f = Entry<GdipSetPenLineJoinProc>("GdipSetPenLineJoin")) f(pen, GpLineJoin(FLineJoin));
}

// The platform pen always takes the value (it may have been changed behind
// this pen's back); the GDI+ pen is made again only when the value changes.
void TVXPen::SetWidth(float v) {
  // Written as a negated equality so that a NaN width always counts as a change.
  const bool changed = !(v == FWidth);
  FWidth = v;
  // Trunc, kept within the platform's range (NaN gives 0).
  if (FPen) FPen->SetWidth(v == v ? int(std::clamp(v, -2147483520.0f, 2147483520.0f)) : 0);
  if (changed) Update();
}

void TVXPen::SetColor(TColor v) {
  const bool changed = v != FColor;
  FColor = v;
  if (FPen) FPen->SetColor(v);
  if (changed) Update();
}

void TVXPen::SetTransparency(int32_t v) {
  // Compared after clamping, so setting 300 when the value is already 255 rebuilds nothing.
  const bool changed = ClampAlpha(v) != FTransparency;
  FTransparency = ClampAlpha(v);
  if (changed) Update();
}

void TVXPen::SetStyle(TPenStyle v) {
  const bool changed = v != FStyle;
  FStyle = v;
  if (FPen) FPen->SetStyle(v);
  if (changed) Update();
}

// Mode has no GDI+ counterpart, so no Update is needed.
void TVXPen::SetMode(TPenMode v) {
  FMode = v;
  if (FPen) FPen->SetMode(v);
}

void TVXPen::SetLineJoin(TVXCanvasPenLineJoin v) {
  const bool changed = v != FLineJoin;
  FLineJoin = v;
  if (changed) Update();
}

// ---------------------------------------------------------------------------

TVXBrush::TVXBrush(TBrush* Brush, bool Deferred) : FDeferred(Deferred), FBrush(Brush) {
  if (Brush) {
    FColor = Brush->Color();
    FStyle = Brush->Style();
  }
  Update();
}

TVXBrush::~TVXBrush() { Release(); }

void TVXBrush::Update() {
  if (FDeferred) FStale = true;
  else Create();
}

void TVXBrush::Release() const {
  if (FGHandle && VXGDIPlusLoaded())
    if (const auto del = Entry<GdipDeleteBrushProc>("GdipDeleteBrush")) del(FGHandle);
  FGHandle = nullptr;
}

void TVXBrush::Create() const {
  FStale = false;
  if (!VXGDIPlusEnabled()) return;
  Release();
  GpBrush* brush = nullptr;
  if (FStyle == bsSolid || FStyle == bsClear) {
    const auto create = Entry<GdipCreateSolidFillProc>("GdipCreateSolidFill");
    if (create) create(VXGDIPlusColor(FColor, FStyle == bsClear ? 0 : FTransparency), &brush);
    if (!brush) throw EVXException("Cannot create TVXBrush. GdipCreateSolidFill failed.");
  } else {
    const auto create = Entry<GdipCreateHatchBrushProc>("GdipCreateHatchBrush");
    // Hatch styles are taken as offsets from bsHorizontal, so bsHorizontal becomes hatch style 0
    // and the platform styles after it become 1, 2 and so on; the back colour carries its own
    // transparency.
    if (create)
      create(GpHatchStyle(FStyle - bsHorizontal), VXGDIPlusColor(FColor, FTransparency),
             VXGDIPlusColor(FBackColor, FBackTransparency), &brush);
    if (!brush) throw EVXException("Cannot create TVXBrush. GdipCreateHatchBrush failed.");
  }
  FGHandle = brush;
}

void TVXBrush::SetColor(TColor v) {
  const bool changed = v != FColor;
  FColor = v;
  if (FBrush) FBrush->SetColor(v);
  if (changed) Update();
}

void TVXBrush::SetBackColor(TColor v) {
  const bool changed = v != FBackColor;
  FBackColor = v;
  if (changed) Update();
}

void TVXBrush::SetTransparency(int32_t v) {
  const bool changed = ClampAlpha(v) != FTransparency;
  FTransparency = ClampAlpha(v);
  if (changed) Update();
}

void TVXBrush::SetBackTransparency(int32_t v) {
  const bool changed = ClampAlpha(v) != FBackTransparency;
  FBackTransparency = ClampAlpha(v);
  if (changed) Update();
}

void TVXBrush::SetStyle(TBrushStyle v) {
  const bool changed = v != FStyle;
  FStyle = v;
  if (FBrush) FBrush->SetStyle(v);
  if (changed) Update();
}
