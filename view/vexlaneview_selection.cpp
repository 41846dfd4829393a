// The viewer's selection: the selection polygon and mask, the select
// operations (rectangles, ellipses, rounded rectangles, colours, the magic
// wand), and the operations on the selected pixels.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/bitmap.h"
#include "core/gaussblur.h"
#include "core/geometry.h"
#include "core/mask.h"
#include "core/polygon_area.h"
#include "gui/extctrls.h"
#include "proc/magicwand.h"
#include "view/vexlaneview.h"
#include "winui/win_paint.h"

namespace {

// Builds and edits the view's selection, which is kept in two forms: an animated outline polygon
// (fHPolySel) in bitmap coordinates whose sub-polygons are split by break points, and a selection
// mask sized to the image. The shape selectors (rectangle, ellipse, rounded rectangle, inclusive
// magic wand) append points to the polygon and then call EndSelect, which rasterises the polygon
// into the mask at fSelectionIntensity. The colour selectors and the exclusive or global magic
// wand write the mask directly. fSel records whether anything is selected, and the pixel
// operations read the mask. kBreak is the separator value that a break point carries in both X and
// Y.
constexpr int32_t kBreak = TVXMask::PolygonSeparator;

// Rounds to the nearest integer under the current rounding mode and saturates at the int32 limits.
// NaN or infinity gives 0, so a ratio divided by zero cannot reach an undefined conversion.
int32_t Rnd(double v) {
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::nearbyint(v), double(INT32_MIN), double(INT32_MAX)));
}

// Truncates toward zero and saturates, so Trunc(-1.7) is -1. A non-finite value gives 0.
int32_t Trunc(double v) {
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

}  // namespace

// ---------------------------------------------------------------------------
// Helpers

int32_t TVexlaneView::SelX(int32_t x) const {
  // Converts from screen to bitmap coordinates only when the selection base is the client area.
  // Otherwise the value is already in bitmap pixels.
  return fSelectionBase == vxsbClientArea ? ConvXScr2Bmp(CurrentLayer(), x) : x;
}

int32_t TVexlaneView::SelY(int32_t y) const {
  return fSelectionBase == vxsbClientArea ? ConvYScr2Bmp(CurrentLayer(), y) : y;
}

int32_t TVexlaneView::SelW(int32_t w) const {
  // Divides a screen length by the zoom percentage. At fZoomX = 200 a width of 100 becomes
  // Trunc(100*100/200) = 50. A zero zoom yields infinity or NaN, which Trunc turns into 0.
  return fSelectionBase == vxsbClientArea ? Trunc(double(w) * 100 / fZoomX) : w;
}

int32_t TVexlaneView::SelH(int32_t h) const {
  return fSelectionBase == vxsbClientArea ? Trunc(double(h) * 100 / fZoomY) : h;
}

TVXMask* TVexlaneView::Mask() {
  // Every caller gets a mask that matches the current bitmap size. Fitting it may reallocate the
  // mask.
  FitSelectionMaskToImage();
  return fSelectionMask.get();
}

void TVexlaneView::FitSelectionMaskToImage() {
  // The mask is created lazily. With no bitmap, the target size is 0 by 0.
  if (!fSelectionMask) fSelectionMask = std::make_unique<TVXMask>();
  const int32_t W = fVXBitmap ? fVXBitmap->Width() : 0, H = fVXBitmap ? fVXBitmap->Height() : 0;
  TVXMask* m = fSelectionMask.get();
  // The mask already fits and has storage, so it is left untouched.
  if (m->Width() == W && m->Height() == H && m->BitsPerPixel() != 0) return;
  // With a live selection the mask is resized instead of reallocated, and its cached state is then
  // refreshed by SyncFull and SyncRect. Otherwise it is reallocated at fSelectionMaskDepth and its
  // old content is dropped.
  if (fSel && m->BitsPerPixel() != 0) {
    m->Resize(W, H);
    m->SyncFull();
    m->SyncRect();
  } else {
    m->AllocateBits(W, H, fSelectionMaskDepth);
  }
}

void TVexlaneView::RepaintUnlessLocked() {
  // Painting is skipped while fLockPaint is positive or before the window handle exists. Otherwise
  // a full double-buffered redraw is requested.
  if (fLockPaint > 0 || !HandleAllocated()) return;
  fDBToDraw = true;
  fFullUpdateRequest = true;
  Paint();
}

void TVexlaneView::ShowSelectionOutline() {
  if (fHPolySel) AnimPolygonEnabled(fHPolySel, true);
}

const TPoint* TVexlaneView::PolySelPoints() const {
  // Returns null both when there is no polygon and when it has no points.
  return fHPolySel && fHPolySel->Count > 0 ? fHPolySel->Points.data() : nullptr;
}

int32_t TVexlaneView::PolySelCount() const { return fHPolySel ? fHPolySel->Count : 0; }

TPoint TVexlaneView::GetPolySel(int32_t idx) const {
  // An index out of range yields (0,0), which cannot be told apart from a real point at the
  // origin.
  if (fHPolySel == nullptr || idx < 0 || idx >= fHPolySel->Count) return TPoint{0, 0};
  return fHPolySel->Points[size_t(idx)];
}

// ---------------------------------------------------------------------------
// Properties

void TVexlaneView::SetSelectionOptions(TVXSelectionOptions Value) {
  // Copies the animated, sizeable and show-center flags to the outline polygon, if one exists.
  fSelectionOptions = Value;
  if (fHPolySel) {
    fHPolySel->Animated = HasSelectionOption(vxsoAnimated);
    fHPolySel->Sizeable = HasSelectionOption(vxsoSizeable);
    fHPolySel->ShowCenter = HasSelectionOption(vxsoShowCenter);
  }
  fUpdateReason = vxurSelectionChanged;
  Update();
}

void TVexlaneView::SetSelectionAspectRatio(double Value) {
  // A non-zero ratio turns the sizeable option on and zero turns it off. SelectRectEx reads the
  // ratio: a positive value ties height to width, and -1 allows a square.
  if (Value == fSelectionAspectRatio) return;
  fSelectionAspectRatio = Value;
  if (Value != 0)
    SetSelectionOptions(fSelectionOptions | VXSelOpt(vxsoSizeable));
  else
    SetSelectionOptions(fSelectionOptions & TVXSelectionOptions(~VXSelOpt(vxsoSizeable)));
}

void TVexlaneView::SetSelectionMaskDepth(int32_t Value) {
  // Only depths 1 and 8 are accepted. A change drops the current selection and reallocates the
  // mask.
  if (Value == fSelectionMaskDepth || (Value != 1 && Value != 8)) return;
  if (fSel) DeSelect();
  fSelectionMaskDepth = Value;
  if (!fSelectionMask) fSelectionMask = std::make_unique<TVXMask>();
  fSelectionMask->AllocateBits(fVXBitmap ? fVXBitmap->Width() : 0, fVXBitmap ? fVXBitmap->Height() : 0, Value);
  // The intensity is reset to the largest value the depth holds: 1 for a 1-bit mask and 255 for an
  // 8-bit mask.
  fSelectionIntensity = Value == 1 ? 1 : 255;
}

void TVexlaneView::SetSelectionIntensity(int32_t Value) {
  fSelectionIntensity = Value;
  // The new value is stored unclamped. Only an existing 8-bit selection is re-levelled.
  if (!fSel || !fSelectionMask || fSelectionMask->BitsPerPixel() != 8 || fSelectionMask->IsEmpty()) return;
  TVXMask* m = fSelectionMask.get();
  // Every non-zero byte inside the mask box takes the clamped value, so 300 writes 255. Unselected
  // bytes stay 0.
  const uint8_t v = uint8_t(std::clamp(Value, 0, 255));
  for (int32_t y = m->Y1(); y <= m->Y2(); ++y) {
    uint8_t* row = m->ScanLine(y);
    if (row == nullptr) continue;
    for (int32_t x = m->X1(); x <= m->X2(); ++x)
      if (row[x] != 0) row[x] = v;
  }
}

void TVexlaneView::SetSelColor1(TColor Value) {
  fSelColor1 = Value;
  if (fHPolySel) fHPolySel->Color1 = Value;
}

void TVexlaneView::SetSelColor2(TColor Value) {
  fSelColor2 = Value;
  if (fHPolySel) fHPolySel->Color2 = Value;
}

void TVexlaneView::SetVisibleSelection(bool Value) {
  fVisibleSelection = Value;
  if (fHPolySel) fHPolySel->Enabled = Value;
  fUpdateReason = vxurSelectionChanged;
  Update();
}

void TVexlaneView::SetSelectionGripStyle(TColor GripColor1, TColor GripColor2, TBrushStyle GripBrushStyle,
                                         int32_t GripSize, bool ExtendedGrips, TVXGripShape Shape) {
  // Only stores the values; unlike the other setters, it triggers no Update.
  fGripColor1 = GripColor1;
  fGripColor2 = GripColor2;
  fGripBrushStyle = GripBrushStyle;
  fGripSize = GripSize;
  fExtendedGrips = ExtendedGrips;
  fGripShape = Shape;
}

void TVexlaneView::GetSelectionGripStyle(TColor& GripColor1, TColor& GripColor2, TBrushStyle& GripBrushStyle,
                                         int32_t& GripSize, bool& ExtendedGrips, TVXGripShape& Shape) const {
  GripColor1 = fGripColor1;
  GripColor2 = fGripColor2;
  GripBrushStyle = fGripBrushStyle;
  GripSize = fGripSize;
  ExtendedGrips = fExtendedGrips;
  Shape = fGripShape;
}

void TVexlaneView::SetSelectionMarkOuterStyle(int32_t Alpha, TColor Color) {
  fMarkOuterAlpha = Alpha;
  fMarkOuterColor = Color;
  fUpdateReason = vxurSelectionChanged;
  Update();
}

bool TVexlaneView::Shaping() const {
  // True while a shape is being drawn, resized or moved. In that state the SelX1..SelY2 bounds are
  // read from the polygon box instead of the mask.
  return fPolySelecting || fRectSelecting || fCircSelecting || fRectResizing != vxNone || fRectMoving;
}

int32_t TVexlaneView::SelX1() const {
  if (Shaping() && fHPolySel) return fHPolySel->X1;
  return fSelectionMask ? fSelectionMask->X1() : 0;
}

int32_t TVexlaneView::SelY1() const {
  if (Shaping() && fHPolySel) return fHPolySel->Y1;
  return fSelectionMask ? fSelectionMask->Y1() : 0;
}

int32_t TVexlaneView::SelX2() const {
  // The polygon box's X2 is one past the last column, so 1 is subtracted to match the mask's
  // inclusive X2.
  if (Shaping() && fHPolySel) return fHPolySel->X2 - 1;
  return fSelectionMask ? fSelectionMask->X2() : 0;
}

int32_t TVexlaneView::SelY2() const {
  if (Shaping() && fHPolySel) return fHPolySel->Y2 - 1;
  return fSelectionMask ? fSelectionMask->Y2() : 0;
}

TVXRectangle TVexlaneView::SelectedRect() const {
  // The width is inclusive, so a box from 10 to 19 is 10 wide. With no selection the whole bitmap
  // is returned.
  if (fSel) return TVXRectangle{SelX1(), SelY1(), SelX2() - SelX1() + 1, SelY2() - SelY1() + 1};
  return TVXRectangle{0, 0, fVXBitmap ? fVXBitmap->Width() : 0, fVXBitmap ? fVXBitmap->Height() : 0};
}

// ---------------------------------------------------------------------------
// Building the selection

void TVexlaneView::SelectRectEx(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TVXSelOp Op, bool MoveInside,
                                bool Square) {
  // The degenerate test runs on the raw coordinates, before conversion, so a rectangle that
  // collapses under zoom still goes on.
  if (x1 == x2 || y1 == y2 || fHPolySel == nullptr || fVXBitmap == nullptr) return;
  x1 = SelX(x1);
  y1 = SelY(y1);
  x2 = SelX(x2);
  y2 = SelY(y2);
  TVXMask* m = Mask();
  fSel = true;
  // The add operation starts a new sub-polygon after a break. Every other operation clears the
  // polygon.
  if (Op == vxspAdd && fHPolySel->Count > 0)
    PolyAddBreak(fHPolySel);
  else
    PolyClear(fHPolySel);
  // Only replace empties the mask, so other operations keep the pixels selected earlier.
  if (Op == vxspReplace) m->Empty();
  const int32_t w = fVXBitmap->Width(), h = fVXBitmap->Height();
  const double r = fSelectionAspectRatio;
  // A square request with ratio -1 makes the height equal to the width. With x1=10, x2=40 and
  // y1=5, y2 becomes 35.
  if (Square && r == -1) y2 = y1 + (x2 - x1);
  if (r > 0) {
    // A positive ratio sets the height to ratio times the width. With r=0.5, x1=0, x2=100 and
    // y1=0, y2 becomes 50.
    y2 = Rnd(r * (double(x2) - x1)) + y1;
    // When the height passes the bottom, x2 is recomputed so that the width times r would end at
    // row h-1. With h=40, y1=0, x1=0 and r=0.5, x2 becomes Rnd(39/0.5) = 78.
    if (y2 >= h) x2 = Rnd((double(h) - y1 - 1 + x1 * r) / r);
    // When y2 lands above the top, x2 is pulled back to where the height reaches row 0. With
    // x1=100, y1=20 and r=0.5, x2 becomes 60.
    if (y2 < 0) x2 = Rnd((x1 * r - y1) / r);
  }
  // Shifts the rectangle back inside the image and keeps its size: x1=-5 and x2=20 become 0 and
  // 25.
  if (MoveInside) {
    if (x1 < 0) {
      x2 -= x1;
      x1 = 0;
    }
    if (x2 >= w) {
      x1 -= x2 - (w - 1);
      x2 = w - 1;
    }
    if (y1 < 0) {
      y2 -= y1;
      y1 = 0;
    }
    if (y2 >= h) {
      y1 -= y2 - (h - 1);
      y2 = h - 1;
    }
  }
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  // The start corners are clamped to the last pixel, and the end corners to the width and height,
  // one past the last pixel. With w=100, x2=150 becomes 100.
  x1 = std::clamp(x1, 0, std::max(w - 1, 0));
  y1 = std::clamp(y1, 0, std::max(h - 1, 0));
  x2 = std::clamp(x2, 0, w);
  y2 = std::clamp(y2, 0, h);
  PolyAddPoint(fHPolySel, x1, y1);
  PolyAddPoint(fHPolySel, x2, y1);
  PolyAddPoint(fHPolySel, x2, y2);
  PolyAddPoint(fHPolySel, x1, y2);
  ShowSelectionOutline();
}

void TVexlaneView::Select(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TVXSelOp Op) {
  if (x1 == x2 || y1 == y2) return;
  SelectRectEx(x1, y1, x2, y2, Op, false, false);
  if (Op == vxspReplace) Mask()->Empty();
  // EndSelect rasterises the new rectangle into the mask. If the mask ends up empty, it resets
  // fSel.
  EndSelect();
  if (fIsNavigator) {
    // A navigator repaints with its paint lock released.
    const int32_t locks = fLockPaint;
    fLockPaint = 0;
    RepaintUnlessLocked();
    fLockPaint = locks;
  } else {
    RepaintUnlessLocked();
  }
}

void TVexlaneView::SelectEllipse(int32_t CenterX, int32_t CenterY, int32_t Width_, int32_t Height_, TVXSelOp Op) {
  if (Width_ <= 0 || Height_ <= 0 || fHPolySel == nullptr || fVXBitmap == nullptr) return;
  const int32_t cx = SelX(CenterX), cy = SelY(CenterY);
  // The size is converted separately from the centre. A size that shrinks to nothing at the
  // current zoom aborts the call.
  const int32_t ew = SelW(Width_), eh = SelH(Height_);
  if (ew <= 0 || eh <= 0) return;
  TVXMask* m = Mask();
  if (Op == vxspAdd && fHPolySel->Count > 0)
    PolyAddBreak(fHPolySel);
  else
    PolyClear(fHPolySel);
  if (Op == vxspReplace) m->Empty();
  const int32_t w = fVXBitmap->Width(), h = fVXBitmap->Height();
  // The radii are half of each size in integers, so a width of 81 gives a radius of 40.
  const int32_t rx = ew / 2, ry = eh / 2;
  const int32_t r = std::min(rx, ry);
  // The point count is a quarter of the circumference of the smaller radius. For r=40, Trunc(80π)
  // = 251 and 251/4 = 62 points; small radii fall back to 3 points, a triangle.
  const int32_t n = std::max(3, Trunc(r * 2 * std::numbers::pi) / 4);
  for (int32_t k = 0; k < n; ++k) {
    // The angles are evenly spaced. Each point is clamped to the range [0,w] by [0,h].
    const double t = 2 * std::numbers::pi * k / n;
    PolyAddPoint(fHPolySel, std::clamp(Rnd(std::cos(t) * rx + cx), 0, w),
                 std::clamp(Rnd(std::sin(t) * ry + cy), 0, h));
  }
  // fSel is set before EndSelect, which clears it again if the mask stays empty.
  fSel = true;
  EndSelect();
  RepaintUnlessLocked();
  ShowSelectionOutline();
}

void TVexlaneView::SelectRoundRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, int32_t RoundWidth,
                                   int32_t RoundHeight, TVXSelOp Op) {
  if (fHPolySel == nullptr || fVXBitmap == nullptr) return;
  Left = SelX(Left);
  Top = SelY(Top);
  Right = SelX(Right);
  Bottom = SelY(Bottom);
  // The corner sizes are converted like widths, and negative results become 0.
  const int32_t RW = std::max(SelW(RoundWidth), 0), RH = std::max(SelH(RoundHeight), 0);
  TVXMask* m = Mask();
  if (Op == vxspAdd && fHPolySel->Count > 0)
    PolyAddBreak(fHPolySel);
  else
    PolyClear(fHPolySel);
  if (Op == vxspReplace) m->Empty();
  const int32_t w = fVXBitmap->Width(), h = fVXBitmap->Height();
  // n points a corner; a corner of more points than a million cannot be
  // told apart on any screen, and would only exhaust memory.
  const int32_t n = int32_t(std::min<int64_t>(int64_t(RW) * RH, 1 << 20));
  std::vector<TPoint> pts;
  // Appends the current corner points to the polygon, reversed if asked, and clamps each one to
  // the image plus one.
  auto add = [&](bool Reverse) {
    if (Reverse)
      for (auto it = pts.rbegin(); it != pts.rend(); ++it)
        PolyAddPoint(fHPolySel, std::clamp(it->X, 0, w), std::clamp(it->Y, 0, h));
    else
      for (const TPoint& p : pts) PolyAddPoint(fHPolySel, std::clamp(p.X, 0, w), std::clamp(p.Y, 0, h));
  };
  if (n > 0) {
    fSel = true;
    // Each corner curve is computed into pts by VXBezierPoints and then appended. The second and
    // fourth curves are reversed, so the outline runs in one direction: left edge to top, top to
    // right edge, right edge to bottom, bottom to left edge.
    VXBezierPoints(TPoint{Left, Top + RH}, TPoint{Left, Top}, TPoint{Left + RW, Top}, TPoint{Left + RW, Top}, pts, n);
    add(false);
    VXBezierPoints(TPoint{Right, Top + RH}, TPoint{Right, Top}, TPoint{Right - RW, Top}, TPoint{Right - RW, Top}, pts,
                   n);
    add(true);
    VXBezierPoints(TPoint{Right, Bottom - RH}, TPoint{Right, Bottom}, TPoint{Right - RW, Bottom},
                   TPoint{Right - RW, Bottom}, pts, n);
    add(false);
    VXBezierPoints(TPoint{Left, Bottom - RH}, TPoint{Left, Bottom}, TPoint{Left + RW, Bottom},
                   TPoint{Left + RW, Bottom}, pts, n);
    add(true);
  }
  EndSelect();
  RepaintUnlessLocked();
  ShowSelectionOutline();
}

void TVexlaneView::SelectCustom() {
  // Meant for callers that filled the mask themselves. fSel just follows whether the mask holds
  // any pixel.
  fSel = fSelectionMask && !fSelectionMask->IsEmpty();
  ShowSelectionOutline();
  RepaintUnlessLocked();
}

void TVexlaneView::SelectMagicWand(int32_t x, int32_t y, TVXSelOp Op) {
  if (fHPolySel == nullptr || fVXBitmap == nullptr) return;
  x = SelX(x);
  y = SelY(y);
  const int32_t w = fVXBitmap->Width(), h = fVXBitmap->Height();
  // A seed outside the image changes nothing.
  if (x < 0 || y < 0 || x >= w || y >= h) return;
  TVXMask* m = Mask();
  switch (fMagicWandMode) {
    case vxwInclusive: {
      // The inclusive mode gets the region's outline as a polygon. An empty outline leaves both
      // the selection and the polygon as they were.
      std::vector<TPoint> outline = VXMagicWandPolygon(fVXBitmap, x, y, fMagicWandTolerance, fMagicWandMaxFilter);
      if (!outline.empty()) {
        fSel = true;
        // In this mode, any operation other than add clears both the polygon and the mask.
        if (Op == vxspAdd && fHPolySel->Count > 0) {
          PolyAddBreak(fHPolySel);
        } else {
          PolyClear(fHPolySel);
          m->Empty();
        }
        for (const TPoint& p : outline) PolyAddPoint(fHPolySel, std::clamp(p.X, 0, w), std::clamp(p.Y, 0, h));
        if (Op == vxspReplace) m->Empty();
        EndSelect();
        ShowSelectionOutline();
      }
      break;
    }
    case vxwExclusive:
    case vxwGlobal:
      // The exclusive and global modes write the mask directly. Only replace clears it first, so
      // other operations add to the existing mask.
      if (Op == vxspReplace) {
        PolyClear(fHPolySel);
        m->Empty();
      }
      if (fMagicWandMode == vxwExclusive)
        VXMagicWandFill(fVXBitmap, x, y, fSelectionIntensity, m, fMagicWandTolerance, fMagicWandMaxFilter);
      else
        VXMagicWandGlobal(fVXBitmap, x, y, fSelectionIntensity, m, fMagicWandTolerance);
      // Refreshes the mask box after the direct writes, before the emptiness test.
      m->SyncRect();
      fSel = !m->IsEmpty();
      ShowSelectionOutline();
      break;
  }
  RepaintUnlessLocked();
}

namespace {

// Marks in Mask (with Value) every pixel of Bitmap that Match accepts.
template <class F>
void MarkPixels(TVXBitmap* Bitmap, TVXMask* Mask, int32_t Value, F Match) {
  // Only sets pixels and never clears them, so marks add up across calls.
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    // 24-bit images are read straight from the scanline. Other formats go through Pixels(x, y) for
    // each pixel.
    if (Bitmap->PixelFormat() == vx24RGB) {
      const auto* row = static_cast<const TRGB*>(Bitmap->ScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        if (Match(row[x])) Mask->SetPixel(x, y, Value);
    } else {
      for (int32_t x = 0; x < w; ++x)
        if (Match(Bitmap->Pixels(x, y))) Mask->SetPixel(x, y, Value);
    }
  }
}

}  // namespace

// Without replace, the old polygon stays and matching pixels are added to the mask.
void TVexlaneView::SelectColors(TRGB StartColor, TRGB FinalColor, TVXSelOp Op) {
  if (fVXBitmap == nullptr) return;
  TVXMask* m = Mask();
  if (Op == vxspReplace) {
    if (fHPolySel) PolyClear(fHPolySel);
    m->Empty();
  }
  // The test is an inclusive per-channel range. Start (0,0,0) with Final (10,255,255) selects
  // every pixel whose red is at most 10. If any Start channel exceeds its Final channel, nothing
  // matches.
  MarkPixels(fVXBitmap, m, fSelectionIntensity, [&](const TRGB& c) {
    return StartColor.r <= c.r && c.r <= FinalColor.r && StartColor.g <= c.g && c.g <= FinalColor.g &&
           StartColor.b <= c.b && c.b <= FinalColor.b;
  });
  fSel = !m->IsEmpty();
  ShowSelectionOutline();
  RepaintUnlessLocked();
}

// One colour is a range of width zero.
void TVexlaneView::SelectColors(TRGB Color, TVXSelOp Op) { SelectColors(Color, Color, Op); }

void TVexlaneView::SelectColors(int32_t ColorIndex, TVXSelOp Op) {
  // Works only on palette images and compares raw index bytes. An index outside 0..255 matches
  // nothing.
  if (fVXBitmap == nullptr || fVXBitmap->PixelFormat() != vx8p) return;
  TVXMask* m = Mask();
  if (Op == vxspReplace) {
    if (fHPolySel) PolyClear(fHPolySel);
    m->Empty();
  }
  const int32_t w = fVXBitmap->Width(), h = fVXBitmap->Height();
  for (int32_t y = 0; y < h; ++y) {
    const auto* row = static_cast<const uint8_t*>(fVXBitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      if (row[x] == ColorIndex) m->SetPixel(x, y, fSelectionIntensity);
  }
  fSel = !m->IsEmpty();
  ShowSelectionOutline();
  RepaintUnlessLocked();
}

void TVexlaneView::AddSelPoint(int32_t x, int32_t y) {
  if (fHPolySel == nullptr || fVXBitmap == nullptr) return;
  // Only extends the outline; the mask is not updated until EndSelect runs.
  PolyAddPoint(fHPolySel, std::clamp(SelX(x), 0, fVXBitmap->Width()), std::clamp(SelY(y), 0, fVXBitmap->Height()));
  RepaintUnlessLocked();
}

void TVexlaneView::AddSelBreak() {
  // No break is added to an empty polygon, so the point list never starts with a separator.
  if (fHPolySel && fHPolySel->Count > 0) PolyAddBreak(fHPolySel);
}

void TVexlaneView::DelLastSelPoint() {
  // At least one point is always kept.
  if (fHPolySel == nullptr || fHPolySel->Count < 2) return;
  PolyDelLastPoint(fHPolySel);
  RepaintUnlessLocked();
}

void TVexlaneView::EndSelect() {
  TVXMask* m = Mask();
  if (fHPolySel && fHPolySel->Count > 0) {
    // Every sub-polygon is drawn at the current intensity on top of the existing mask, which is
    // not emptied here.
    m->DrawPolygon(fSelectionIntensity, fHPolySel->Points.data(), fHPolySel->Count);
    // A shape that covers no pixel (outside the image, clamped onto its
    // edge) leaves the others' selection as it was.
    PolyDropFlatSubs(fHPolySel);
  }
  // An empty result resets fSel and the polygon, which undoes the fSel = true that callers set
  // beforehand.
  if (m->IsEmpty()) {
    fSel = false;
    if (fHPolySel) PolyClear(fHPolySel);
  }
}

void TVexlaneView::DeSelect() {
  // A repaint happens only if something was selected. The resets below run in every case.
  if (fSel) {
    fSel = false;
    if (fHPolySel) fHPolySel->Enabled = false;
    RepaintUnlessLocked();
  }
  if (fHPolySel) PolyClear(fHPolySel);
  if (fSelectionMask) fSelectionMask->Empty();
  fPolySelecting = fLassoSelecting = fRectSelecting = fCircSelecting = false;
  fRectResizing = vxNone;
  // -1 marks that no selection move is in progress.
  fSelectMoving = -1;
  fRectMoving = false;
  RestoreCursor();
  fUpdateReason = vxurSelectionChanged;
  Update();
}

void TVexlaneView::InvertSelection() {
  TVXMask* m = Mask();
  // Full is refreshed before it is tested. A full mask would invert to nothing, so the call just
  // deselects instead.
  m->SyncFull();
  if (m->Full()) {
    DeSelect();
    return;
  }
  // The inverted area has no outline polygon, so the polygon is cleared.
  if (fHPolySel) PolyClear(fHPolySel);
  ShowSelectionOutline();
  m->Negative(fSelectionIntensity);
  // Inverting nothing selects the whole image.
  fSel = !m->IsEmpty();
  RepaintUnlessLocked();
}

void TVexlaneView::MoveSelectionEx(int32_t OffsetX, int32_t OffsetY, bool CutBorders) {
  if (fHPolySel == nullptr || fVXBitmap == nullptr) return;
  TVXMask* m = Mask();
  // A rectangle is moved as a polygon: the mask is emptied and rebuilt later by EndSelect, which
  // MoveSelection calls. Other shapes translate the mask by the requested offset.
  if (IsRectPolygon(fHPolySel)) {
    fRectMoving = true;
    m->Empty();
  } else {
    m->TranslateBitmap(OffsetX, OffsetY, CutBorders);
  }
  // A zero offset stops here, after the mask step.
  if (OffsetX == 0 && OffsetY == 0) return;
  RepaintUnlessLocked();
  const int32_t w = fVXBitmap->Width(), h = fVXBitmap->Height();
  TVXAnimPoly* ap = fHPolySel;
  auto limit = [](int64_t v, int64_t lo, int64_t hi) { return int32_t(std::max(lo, std::min(v, hi))); };
  // With cut borders, the box may leave the image until one pixel stays inside. For w=100, X1=10
  // and X2=30, the offset is limited to [-29, 89]; without cut borders it is limited to [-10, 70],
  // which keeps the box wholly inside.
  if (CutBorders) {
    OffsetX = limit(OffsetX, 1 - int64_t(ap->X2), int64_t(w) - 1 - ap->X1);
    OffsetY = limit(OffsetY, 1 - int64_t(ap->Y2), int64_t(h) - 1 - ap->Y1);
  } else {
    OffsetX = limit(OffsetX, -int64_t(ap->X1), int64_t(w) - ap->X2);
    OffsetY = limit(OffsetY, -int64_t(ap->Y1), int64_t(h) - ap->Y2);
  }
  // (In 64 bits: a box or point far outside must not overflow.)
  ap->X1 = limit(int64_t(ap->X1) + OffsetX, 0, w);
  ap->X2 = limit(int64_t(ap->X2) + OffsetX, 0, w);
  ap->Y1 = limit(int64_t(ap->Y1) + OffsetY, 0, h);
  ap->Y2 = limit(int64_t(ap->Y2) + OffsetY, 0, h);
  for (int32_t i = 0; i < ap->Count; ++i) {
    TPoint& p = ap->Points[size_t(i)];
    // Break points keep their separator values, so sub-polygons stay split.
    if (p.X == kBreak && p.Y == kBreak) continue;
    p.X = limit(int64_t(p.X) + OffsetX, 0, w);
    p.Y = limit(int64_t(p.Y) + OffsetY, 0, h);
  }
  // A navigator repaints fully. Other views redraw only the outlines.
  if (fIsNavigator)
    RepaintUnlessLocked();
  else
    RedrawSelectionOutlines();
}

void TVexlaneView::MoveSelection(int32_t OffsetX, int32_t OffsetY) {
  const bool wasMoving = fRectMoving;
  MoveSelectionEx(OffsetX, OffsetY, HasSelectionOption(vxsoCutBorders));
  // A move by program is over once the mask is rebuilt.
  fRectMoving = wasMoving;
  EndSelect();
}

bool TVexlaneView::IsPointInsideSelection(int32_t x, int32_t y) {
  // Converts the point like any other selection coordinate. With no mask, the answer is false.
  return fSelectionMask && fSelectionMask->IsPointInside(SelX(x), SelY(y));
}

// ---------------------------------------------------------------------------
// Operations on the selected pixels

void TVexlaneView::MakeSelectionFeather(double Radius) {
  // Only an 8-bit mask can hold the graded edge a blur produces.
  if (!fSel || !fSelectionMask || fSelectionMask->BitsPerPixel() != 8 || fSelectionMask->IsEmpty()) return;
  TVXMask* m = fSelectionMask.get();
  // A feathered edge has no polygon outline, so the polygon is cleared.
  if (fHPolySel) PolyClear(fHPolySel);
  // The mask box grows by five times the radius, with at least 1, and is clipped to the mask. A
  // radius of 2 adds a margin of 10 pixels.
  const int32_t a = std::max(Trunc(Radius * 5), 1);
  const int32_t x1 = std::max(m->X1() - a, 0), y1 = std::max(m->Y1() - a, 0);
  const int32_t x2 = std::min(m->X2() + a, m->Width() - 1), y2 = std::min(m->Y2() + a, m->Height() - 1);
  if (x2 >= x1 && y2 >= y1) {
    // The box as an 8-bit grey image; the blur replicates its own border, so
    // blurring the copy equals blurring the box in place.
    const int32_t bw = x2 - x1 + 1, bh = y2 - y1 + 1;
    TVXBitmap grey(bw, bh, vx8g);
    for (int32_t y = 0; y < bh; ++y)
      std::copy_n(m->ScanLine(y1 + y) + x1, bw, static_cast<uint8_t*>(grey.ScanLine(y)));
    VXGaussianBlurGray(&grey, 0, 0, bw - 1, bh - 1, Radius);
    for (int32_t y = 0; y < bh; ++y)
      std::copy_n(static_cast<const uint8_t*>(grey.ScanLine(y)), bw, m->ScanLine(y1 + y) + x1);
  }
  m->SyncRect();
  ShowSelectionOutline();
  RepaintUnlessLocked();
}

void TVexlaneView::SetSelectedAreaAlpha(int32_t Alpha) {
  if (fVXBitmap == nullptr) return;
  // The alpha channel is obtained through AlphaChannel(), without first testing HasAlphaChannel as
  // the later methods do.
  TVXBitmap* alpha = fVXBitmap->AlphaChannel();
  const uint8_t v = uint8_t(std::clamp(Alpha, 0, 255));
  TVXMask* m = Mask();
  // With no selection, the whole alpha channel takes the value.
  if (m->IsEmpty()) {
    alpha->Fill(v);
  } else {
    // Only the overlap of the mask and the alpha channel is visited.
    const int32_t w = std::min(m->Width(), alpha->Width()), h = std::min(m->Height(), alpha->Height());
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* mr = m->ScanLine(y);
      auto* ar = static_cast<uint8_t*>(alpha->ScanLine(y));
      if (mr == nullptr) continue;
      for (int32_t x = 0; x < w; ++x) {
        // A 1-bit mask packs pixels most significant bit first: x=10 reads byte 1 with bit 0x80>>2
        // = 0x20.
        const bool set = m->BitsPerPixel() == 1 ? (mr[x >> 3] & (0x80 >> (x & 7))) != 0 : mr[x] != 0;
        if (set) ar[x] = v;
      }
    }
    alpha->SetFull(false);
  }
  Update();
}

void TVexlaneView::SetSelectedPixelsColor(TRGB Color) {
  // Only 24-bit images are recoloured. Only the mask box is scanned, and an empty mask changes no
  // pixel.
  if (fVXBitmap == nullptr || fVXBitmap->PixelFormat() != vx24RGB) return;
  TVXMask* m = Mask();
  if (!m->IsEmpty())
    for (int32_t y = m->Y1(); y <= m->Y2(); ++y) {
      auto* row = static_cast<TRGB*>(fVXBitmap->ScanLine(y));
      for (int32_t x = m->X1(); x <= m->X2(); ++x)
        if (m->GetPixel(x, y) != 0) row[x] = Color;
    }
  Update();
}

void TVexlaneView::SetAlphaRangePixelsColor(int32_t AlphaMin, int32_t AlphaMax, TRGB Color) {
  // Ignores the selection. Every pixel whose alpha lies in the inclusive range [AlphaMin,
  // AlphaMax] takes the colour.
  if (fVXBitmap == nullptr || !fVXBitmap->HasAlphaChannel()) return;
  TVXBitmap* alpha = fVXBitmap->AlphaChannelOpt();
  const int32_t w = std::min(fVXBitmap->Width(), alpha->Width()), h = std::min(fVXBitmap->Height(), alpha->Height());
  for (int32_t y = 0; y < h; ++y) {
    const auto* ar = static_cast<const uint8_t*>(alpha->ScanLine(y));
    for (int32_t x = 0; x < w; ++x)
      if (AlphaMin <= ar[x] && ar[x] <= AlphaMax) fVXBitmap->SetPixels(x, y, Color);
  }
  Update();
}

void TVexlaneView::CopySelectionToVXBitmap(TVXBitmap* DestBitmap, bool FillBackground) {
  if (DestBitmap == nullptr || fVXBitmap == nullptr) return;
  TVXMask* m = Mask();
  // While a rectangle is being drawn, moved or resized, the mask is rebuilt from the polygon
  // first.
  if (fRectResizing != vxNone || fRectMoving || fRectSelecting) {
    m->Empty();
    EndSelect();
  }
  // With no selection, DestBitmap is left untouched.
  if (m->IsEmpty()) return;
  // With FillBackground, fBackGround is passed to CopyWithMask1 as the fill value.
  if (FillBackground)
    fVXBitmap->CopyWithMask1(DestBitmap, m, int32_t(fBackGround));
  else {
    // The whole box, with the mask as its alpha channel.
    fVXBitmap->CopyWithMask1(DestBitmap, m);
    m->CopyVXBitmapAlpha(DestBitmap, fVXBitmap, true, false);
  }
}

void TVexlaneView::CopySelectionToBitmap(TBitmap* DestBitmap) {
  if (DestBitmap == nullptr) return;
  // Any destination that is not 1-bit becomes 24-bit. The copy is then converted to match the
  // destination.
  if (DestBitmap->PixelFormat() != pf1bit) DestBitmap->SetPixelFormat(pf24bit);
  TVXBitmap copy;
  CopySelectionToVXBitmap(&copy, true);
  // An empty selection leaves the destination changed only in its pixel format.
  if (copy.Width() == 0 || copy.Height() == 0) return;
  if (DestBitmap->PixelFormat() == pf1bit && copy.PixelFormat() != vx1g) copy.SetPixelFormat(vx1g);
  if (DestBitmap->PixelFormat() == pf24bit && copy.PixelFormat() != vx24RGB) copy.SetPixelFormat(vx24RGB);
  copy.CopyToTBitmap(DestBitmap);
}

void TVexlaneView::AssignSelTo(TVexlaneView* Dest) {
  // Assigning to itself, or to or from a view with no bitmap, does nothing. With no selection, the
  // whole image is copied.
  if (Dest == nullptr || Dest == this || fVXBitmap == nullptr || Dest->fVXBitmap == nullptr) return;
  if (Mask()->IsEmpty())
    Dest->fVXBitmap->Assign(fVXBitmap);
  else
    CopySelectionToVXBitmap(Dest->fVXBitmap, true);
  // The background and DPI follow the copy. Update and ImageChange then refresh the destination
  // view.
  Dest->fBackGround = fBackGround;
  Dest->SetDPI(DpiX(), DpiY());
  Dest->Update();
  Dest->ImageChange();
}

void TVexlaneView::AssignSelTo(TBitmap* Dest) {
  if (Dest == nullptr || fVXBitmap == nullptr) return;
  if (Mask()->IsEmpty())
    fVXBitmap->CopyToTBitmap(Dest);
  else
    CopySelectionToBitmap(Dest);
  // The destination is marked modified after either path.
  Dest->SetModified(true);
}

void TVexlaneView::AssignSelTo(TImage* Dest) {
  if (Dest == nullptr) return;
  AssignSelTo(Dest->Picture()->Bitmap());
}

void TVexlaneView::CopyToBitmapWithAlpha(TBitmap* Dest, int32_t DestX, int32_t DestY) {
  if (Dest == nullptr || fVXBitmap == nullptr) return;
  // The format becomes 24-bit even when there is no alpha channel to render.
  Dest->SetPixelFormat(pf24bit);
  if (!fVXBitmap->HasAlphaChannel()) return;
  const int32_t w = fVXBitmap->Width(), h = fVXBitmap->Height();
  // Renders the whole image at scale 1.0 with opacity 255 at (DestX, DestY).
  fVXBitmap->RenderToTBitmapEx(Dest, DestX, DestY, w, h, 0, 0, w, h, true, 255, rfNone, vxlNormal, 1.0);
}

void TVexlaneView::CopyFromPolygon(TBitmap* Source, const TPoint* SrcPoly, int32_t SrcPolyCount, TPoint DstPoint) {
  // Fewer than three points enclose no area. The polygon area of Source is written into fBitmap at
  // DstPoint.
  if (Source == nullptr || SrcPoly == nullptr || SrcPolyCount < 3 || fBitmap == nullptr) return;
  VXCopyPolygonArea(Source, SrcPoly, SrcPolyCount, DstPoint.X, DstPoint.Y, fBitmap);
  Update();
}

void TVexlaneView::CopyToPolygon(TBitmap* Dest, const TPoint* DstPoly, int32_t DstPolyCount, TPoint SrcPoint) {
  if (Dest == nullptr || DstPoly == nullptr || DstPolyCount < 3 || fBitmap == nullptr) return;
  // Reads from fBitmap and writes into Dest. The view itself is not updated.
  VXPastePolygonArea(fBitmap, DstPoly, DstPolyCount, SrcPoint.X, SrcPoint.Y, Dest);
}

// ---------------------------------------------------------------------------
// Painting: the selection overlay of PaintToEx

void TVexlaneView::DrawSelectionOverlay(TVXBitmap* ABitmap) {
  // The overlay is drawn only when the selection is visible, the mask has pixels and the outline
  // polygon is enabled.
  if (!fVisibleSelection || !fSelectionMask || fSelectionMask->IsEmpty() || fHPolySel == nullptr ||
      !fHPolySel->Enabled)
    return;
  const TVXLayer* L = CurrentLayer();
  const TVXDrawingInfo& d = L->DrawingInfo();
  // The current layer's drawing info maps the mask's source rectangle onto the destination. The
  // filled option inverts the canvas there, and the mark-outer option draws the area outside the
  // mask with fMarkOuterAlpha and fMarkOuterColor.
  if (HasSelectionOption(vxsoFilled))
    fSelectionMask->InvertCanvas(ABitmap->VclBitmap()->Canvas(), d.XDst, d.YDst, d.WidthDst, d.HeightDst, d.XSrc,
                                 d.YSrc, d.WidthSrc, d.HeightSrc);
  if (HasSelectionOption(vxsoMarkOuter))
    fSelectionMask->DrawOuter(ABitmap->VclBitmap(), d.XDst, d.YDst, d.WidthDst, d.HeightDst, d.XSrc, d.YSrc,
                              d.WidthSrc, d.HeightSrc, fMarkOuterAlpha, fMarkOuterColor);
}
