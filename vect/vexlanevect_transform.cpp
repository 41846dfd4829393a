// Objects as a whole: copying them to another layer, the measurement scale,
// rotation, the curves of curved texts, visibility and the layer under a
// point.
#include <algorithm>
#include <cmath>

#include "core/bitmap.h"
#include "core/layer.h"
#include "proc/proc.h"
#include "vect/extended.h"
#include "vect/vexlanevect.h"

namespace {

constexpr double kDegreeStep = 0.01745329252;  // one degree in radians, as the curves step
constexpr double kPi = 3.14159265358979323846;

// The check v == v fails only for NaN, which gives 0. Clamping before the cast keeps it defined,
// so 3e9 gives 2147483647.
int32_t Sat(double v) { return v == v ? int32_t(std::clamp(v, -2147483648.0, 2147483647.0)) : 0; }

// (x, y) turned by the angle of (c, s) around (cx, cy); positive angles turn
// counter-clockwise on the screen.
TPoint Turn(int32_t x, int32_t y, double cx, double cy, double c, double s) {
  const double dx = double(x) - cx, dy = double(y) - cy;
  // Screen y points down. At 90° (c = 0, s = 1), the point (cx + 1, cy) goes to (cx, cy - 1),
  // which is up on the screen.
  return TPoint{Sat(cx + std::nearbyint(c * dx + s * dy)), Sat(cy + std::nearbyint(-s * dx + c * dy))};
}

// A memo carries a picture only when MemoHasBitmap is set.
bool CarriesPicture(const TVXVObject& o) { return o.Kind == vxkBITMAP || (o.Kind == vxkMEMO && o.MemoHasBitmap); }

}  // namespace

// ---------------------------------------------------------------------------
// Queries

bool TVexlaneVect::ObjIsVisible(int32_t hobj) {
  TVXVObject& o = *GetObjRecord(hobj);
  // Global hiding and a clear visible bit each decide the answer before any geometry is checked.
  if (fAllObjectsHidden) return false;
  if (!(o.Style & VXVStyleOf(vxvsVisible))) return false;
  const TRect box = MappedBox(o, true);
  TRect area{OffsetX(), OffsetY(), OffsetX() + ExtentX(), OffsetY() + ExtentY()};
  // Anchored objects are tested against their layer's client area instead of the view.
  if (fObjAnchorToLayers && o.Layer >= 0 && o.Layer < LayersCount()) area = Layers(o.Layer)->ClientAreaBox();
  // The comparisons are strict, so a box that only touches the area's edge is not visible.
  return box.Left < area.Right && area.Left < box.Right && box.Top < area.Bottom && area.Top < box.Bottom;
}

int32_t TVexlaneVect::LayerIndexAt(int32_t x, int32_t y) {
  const int32_t l = FindLayerAt(x, y, false);
  // When no layer is found, layer 0 is used.
  return l < 0 ? 0 : l;
}

// ---------------------------------------------------------------------------
// Copying between layers

int32_t TVexlaneVect::CopyObjectTo(int32_t hobj, TVexlaneVect* Dest) {
  const int32_t h = ResolveHandle(hobj);
  // A handle resolving to -1 names fNewObj, the record being inserted.
  const TVXVObject& src = h == -1 ? fNewObj : *fObjHeap[size_t(h)];
  TVXBitmap* picture = nullptr;
  if (CarriesPicture(src) && src.BitmapIdx >= 0 && src.BitmapIdx < int32_t(fBitmaps.size()))
    picture = fBitmaps[size_t(src.BitmapIdx)].fBitmap.get();
  TVXVObject copy = src;
  // The index is cleared so Dest does not take it as a slot of its own list; a picture gets its
  // own slot below.
  copy.BitmapIdx = -1;
  const int32_t d = Dest->AddRecord(copy, false);
  TVXVObject& rec = *Dest->fObjHeap[size_t(d)];
  if (src.UserDataLength > 0) {
    rec.UserDataBlock = src.UserDataBlock;
    rec.UserDataLength = src.UserDataLength;
    // The copied vector has its own storage, so the pointer is reset into the copy's block.
    rec.UserData = rec.UserDataBlock.data();
  } else {
    rec.UserData = src.UserData;  // the program's own pointer
  }
  if (src.Kind == vxkEXTENDED && src.extendedObject.Ptr) {
    // The clone is rebound to Dest and to its new record before Instance is called with the new
    // handle.
    rec.extendedObject.Ptr = src.extendedObject.Ptr->Clone();
    if (rec.extendedObject.Ptr) {
      rec.extendedObject.Ptr->fParent = Dest;
      rec.extendedObject.Ptr->fObject = &rec;
      rec.extendedObject.Ptr->Instance(d);
    }
  }
  if (picture) {
    // A slot of its own in Dest, holding a copy.
    auto pic = std::make_unique<TVXBitmap>();
    pic->Assign(picture);
    size_t slot = 0;
    while (slot < Dest->fBitmaps.size() && Dest->fBitmaps[slot].fBitmap) ++slot;
    if (slot == Dest->fBitmaps.size()) Dest->fBitmaps.emplace_back();
    Dest->fBitmaps[slot].fBitmap = std::move(pic);
    Dest->fBitmaps[slot].fRefCount = 1;
    rec.BitmapIdx = int32_t(slot);
  }
  Dest->Update();
  return d;
}

void TVexlaneVect::CopyAllObjectsTo(TVexlaneVect* Dest) {
  // The loop runs over a snapshot of the handle list, so copying to this same layer adds records
  // without visiting them.
  const std::vector<int32_t> order = fObj;
  for (int32_t h : order) CopyObjectTo(h, Dest);
  Dest->Update();
}

void TVexlaneVect::CopySelectedObjectsTo(TVexlaneVect* Dest) {
  const std::vector<int32_t> order = fSelObj;
  for (int32_t h : order) CopyObjectTo(h, Dest);
  Dest->Update();
}

void TVexlaneVect::Assign(TVexlaneVect* Source) {
  if (Source == this) return;
  // A null source skips the base assignment and only clears the objects.
  if (Source != nullptr) TVexlaneView::Assign(static_cast<TVexlaneView*>(Source));
  CancelInteracts();
  RemoveAllObjects();
  if (Source == nullptr) return;
  Source->CopyAllObjectsTo(this);
  SetScaleFactor(Source->ScaleFactor());
  DoVectorialChanged();
  Update();
}

// ---------------------------------------------------------------------------
// Scale

void TVexlaneVect::SetScaleFromPixels(int32_t px, double mm) {
  // Zero, negative or non-finite inputs leave the scale as it is.
  if (px <= 0 || fScale == 0 || !std::isfinite(fScale)) return;
  const double perPixel = fCoefX / fScale;  // units of one pixel at scale 1
  if (perPixel == 0 || !std::isfinite(perPixel)) return;
  // With perPixel 1, 100 px for 25 mm gives a factor of 0.25.
  SetScaleFactor(mm / px / perPixel);
}

void TVexlaneVect::SetScaleFromSelectionLen(double mm) {
  const double cx = fCoefX, cy = fCoefY;
  // With the coefficients at 1, GetSelectionLen measures in pixels. They are restored whether it
  // returns or throws.
  fCoefX = fCoefY = 1;
  double len = 0;
  try {
    len = GetSelectionLen();
  } catch (...) {
    fCoefX = cx, fCoefY = cy;
    throw;
  }
  fCoefX = cx, fCoefY = cy;
  SetScaleFromPixels(Sat(std::nearbyint(len)), mm);
}

// ---------------------------------------------------------------------------
// Rotation

void TVexlaneVect::RotateOne(int32_t h, double angle, TVXRotateCenter center) {
  TVXVObject& o = *fObjHeap[size_t(h)];
  double cx, cy;
  if (center == vxrImage) {
    const int32_t w = VXBitmap()->Width(), hh = VXBitmap()->Height();
    // Integer halves are used. For a 400×300 image, 90° turns around (200, 200), 270° around (150,
    // 150), and any other angle around (200, 150).
    if (angle == 90) cx = w / 2, cy = w / 2;
    else if (angle == 270) cx = hh / 2, cy = hh / 2;
    else cx = w / 2, cy = hh / 2;
  } else {
    // The sum is taken in 64 bits so two large corners cannot overflow.
    cx = (int64_t(o.x1) + o.x2) / 2, cy = (int64_t(o.y1) + o.y2) / 2;
  }
  const double rad = angle * kPi / 180, c = std::cos(rad), s = std::sin(rad);
  auto turn = [&](int32_t& x, int32_t& y) {
    const TPoint p = Turn(x, y, cx, cy, c, s);
    x = p.X, y = p.Y;
  };
  turn(o.x1, o.y1);
  turn(o.x2, o.y2);
  switch (o.Kind) {
    case vxkPOLYLINE:
      for (TPoint& p : o.PolyPoints) turn(p.X, p.Y);
      turn(o.PolyBaseX1, o.PolyBaseY1);
      turn(o.PolyBaseX2, o.PolyBaseY2);
      break;
    case vxkANGLE:
      for (TPoint& p : o.AnglePoints) turn(p.X, p.Y);
      break;
    case vxkTEXT:
      // lfEscapement is in tenths of a degree, so 90° adds 900.
      if (o.LogFont) o.LogFont->lfEscapement += int32_t(angle * 10);
      o.MaintainTextAlignmentOnRotate = true;
      break;
    default:
      break;
  }
  // Kinds whose corners the store keeps ordered stay so.
  if (!(o.Kind == vxkLINE || o.Kind == vxkRULER || o.Kind == vxkPOLYLINE || o.Kind == vxkLINELABEL))
    VXOrderCorners(o.x1, o.y1, o.x2, o.y2);
  if (CarriesPicture(o) && o.BitmapIdx >= 0 && o.BitmapIdx < int32_t(fBitmaps.size()) &&
      fBitmaps[size_t(o.BitmapIdx)].fBitmap) {
    // The picture turns too, its uncovered corners transparent; other
    // objects sharing the picture keep theirs.
    TVXBitmap turned;
    turned.Assign(fBitmaps[size_t(o.BitmapIdx)].fBitmap.get());
    turned.AlphaChannel();
    std::unique_ptr<TVexlaneProc> p = TVexlaneProc::CreateFromBitmap(&turned);
    p->SetBackground(-1);
    p->Rotate(angle, vxrFast, TColor(-1));
    p.reset();
    AssignBitmap(o, &turned);
  }
}

void TVexlaneVect::RotateObject(int32_t hobj, double angle, TVXRotateCenter center) {
  // A non-finite angle is ignored. Others are brought into [0, 360), so -90 becomes 270.
  if (!std::isfinite(angle)) return;
  angle = std::fmod(angle, 360.0);
  if (angle < 0) angle += 360;
  // -9 rotates the selection and -3 rotates every object, each over a snapshot of its handle list.
  // Any other handle must resolve, or the call throws.
  if (hobj == -9) {
    const std::vector<int32_t> sel = fSelObj;
    for (int32_t h : sel) RotateOne(h, angle, center);
  } else if (hobj == -3) {
    const std::vector<int32_t> all = fObj;
    for (int32_t h : all) RotateOne(h, angle, center);
  } else {
    const int32_t h = ResolveHandle(hobj);
    if (h < 0) throw EVXException("Invalid object index");
    RotateOne(h, angle, center);
  }
  Update();
}

void TVexlaneVect::RotateAllObjects(double angle, TVXRotateCenter center) { RotateObject(-3, angle, center); }

// ---------------------------------------------------------------------------
// Text curves

void TVexlaneVect::SetObjTextCurve(int32_t hobj, double x, double y) {
  // Each call appends one point, so a curve is built point by point.
  GetObjRecord(hobj)->CurvedPos.push_back(TVXDPoint{x, y});
  Changed(hobj);
}

void TVexlaneVect::SetObjTextCurveShape(int32_t hobj, TVXCurve shape, int32_t phase, bool dforward) {
  TVXVObject& o = *GetObjRecord(hobj);
  std::vector<TVXDPoint>& c = o.CurvedPos;
  c.clear();
  const double p = phase * kPi / 180;
  // One point a degree from one end of [a, b] to the other, both included.
  auto sweep = [&](double a, double b, bool down, auto point) {
    // For a full turn, n is 360, which gives 361 points. A half turn gives 181.
    const int n = int(std::nearbyint((b - a) / kDegreeStep));
    for (int i = 0; i <= n; ++i) {
      // With down set, which for the ellipse and arc is dforward, t runs from b down to a.
      const double t = down ? b - i * kDegreeStep : a + i * kDegreeStep;
      c.push_back(point(t, i));
    }
  };
  auto round = [](double t, int) { return TVXDPoint{0.5 + std::sin(t) / 2, 0.5 + std::cos(t) / 2}; };
  switch (shape) {
    case vxcNone:
      break;
    case vxcEllipse:
      sweep(p, p + 2 * kPi, dforward, round);
      break;
    case vxcCosine:
      // x steps by 1/360 from 1/360 to 361/360 while t runs downward.
      sweep(p, p + 2 * kPi, true, [](double t, int i) { return TVXDPoint{(i + 1) / 360.0, 0.5 + std::cos(t) / 2}; });
      break;
    case vxcVertical:
      if (dforward) c = {{0.5, 0}, {0.5, 1}};
      else c = {{0.5, 1}, {0.5, 0}};
      break;
    case vxcHorizontal:
      if (dforward) c = {{0, 0.5}, {1, 0.5}};
      else c = {{1, 0.5}, {0, 0.5}};
      break;
    case vxcArc: {
      // The arc starts a quarter turn before the phase and spans half a turn.
      const double g = p - kPi / 2;
      sweep(g, g + kPi, dforward, round);
      break;
    }
  }
  Changed(hobj);
}

void TVexlaneVect::SetObjTextCurveFromPolyline(int32_t hobj, int32_t source) {
  TVXVObject& o = *GetObjRecord(hobj);
  const TVXVObject& s = *GetObjRecord(source);
  // A zero base width or height becomes 1, so the division below cannot divide by zero.
  double bw = std::abs(double(s.PolyBaseX2) - s.PolyBaseX1), bh = std::abs(double(s.PolyBaseY2) - s.PolyBaseY1);
  if (bw == 0) bw = 1;
  if (bh == 0) bh = 1;
  std::vector<TVXDPoint> c;
  c.reserve(s.PolyPoints.size());
  // Points become fractions of the polyline's base box. With a base from 100 to 300, x = 200 gives
  // 0.5.
  for (const TPoint& q : s.PolyPoints) c.push_back(TVXDPoint{(q.X - double(s.PolyBaseX1)) / bw, (q.Y - double(s.PolyBaseY1)) / bh});
  o.CurvedPos = std::move(c);
  Changed(hobj);
}

// ---------------------------------------------------------------------------
// Settings

void TVexlaneVect::SetBitmapResampleFilter(TResampleFilter Value) {
  fBitmapResampleFilter = Value;
  Update();
}

void TVexlaneVect::SetObjGripImage(TPicture* Value) {
  fObjGripImage->Assign(Value);
  TGraphic* g = fObjGripImage->Graphic();
  // An empty or missing graphic keeps the old grip size. A 16×12 image gives 8.
  if (g != nullptr && !g->Empty()) fObjGripSize = std::max(g->Width(), g->Height()) / 2;
}
