// The viewer's zoom, view origin, layout, scroll bars, wheel and keys, and
// the mapping between client and bitmap coordinates.
//
// The zoom maps the image (MaxLayerWidth x MaxLayerHeight) to a zoomed image;
// the view origin is a point of the zoomed image shown at the client position
// (OffsetX, OffsetY). Mapping is a table look-up: the global tables cover the
// zoomed image plus one client width and the client tables start inside
// them. Every entry of a global table follows from the zoom, so only the
// client tables are held, filled when the view moves: the tables cost what
// the view shows, however large the zoomed image.
#include <algorithm>
#include <climits>
#include <cmath>

#include "core/bitmap.h"
#include "core/geometry.h"
#include "core/settings.h"
#include "io/vexlaneio.h"
#include "view/vexlaneview.h"
#include "winui/win_input.h"
#include "winui/win_scroll.h"
#include "winui/win_window.h"

namespace {

// The largest zoomed image side the 32-bit tables and origins can hold.
constexpr double kMaxZoomedSide = 1073741824.0;  // 2^30

// Truncation and rounding to int32 that never turn a non-finite or
// out-of-range double into an integer by undefined conversion.
int32_t TruncI(double v) {
  // Non-finite input gives 0 and out-of-range input saturates before the cast. For example, 3e9
  // gives INT32_MAX, and -2.7 truncates toward zero to -2.
  if (!std::isfinite(v)) return 0;
  if (v >= double(INT32_MAX)) return INT32_MAX;
  if (v <= double(INT32_MIN)) return INT32_MIN;
  return int32_t(v);
}

// std::nearbyint follows the current rounding mode. In the default mode halves go to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4. TruncI then clamps the result.
int32_t RndI(double v) { return TruncI(std::nearbyint(v)); }

// Rejects NaN, infinities, zero and negative zooms, and any zoom that would make this side exceed
// 2^30 zoomed pixels. For a 10000-pixel side the limit is about 10737418.24 percent.
bool AxisZoomAcceptable(double v, int32_t Size) {
  return std::isfinite(v) && v > 0 && double(Size) * (v / 100) <= kMaxZoomedSide;
}

// The first Index of 0 .. Count - 1 whose Value(Index) equals v, Value never
// decreasing; the search starts at Guess. False when no value equals v.
template <class F>
bool FirstIndexOf(F Value, int32_t v, int32_t Count, int32_t Guess, int32_t& Index) {
  // The guess is clamped to 0 .. Count. The first loop steps back over values not below v, and the
  // second steps forward over values below v. Because Value never decreases, i ends on the first
  // index whose value is at least v. The cost is the distance from the guess. With Count <= 0, i
  // stays 0 and the search fails.
  int32_t i = std::clamp(Guess, 0, std::max(Count, 0));
  while (i > 0 && Value(i - 1) >= v) --i;
  while (i < Count && Value(i) < v) ++i;
  // A miss means the values jumped over v. For example, with Value(i) = trunc(i * 100 / 50) the
  // values are 0, 2, 4, ... For v = 3 the search stops at i = 2, whose value is 4, and returns
  // false.
  if (i >= Count || Value(i) != v) return false;
  Index = i;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The global tables of one axis, entry by entry

TVexlaneView::TAxisTables TVexlaneView::TAxisTables::Make(double Zoom, int32_t ZoomedSize, int32_t Visible,
                                                          int32_t ImageSize) {
  // N covers the zoomed image plus one visible span plus one, and K is one more than the bitmap
  // pixels under N zoomed pixels. Both are capped below INT32_MAX so the N + 1 and K + 1 table
  // sizes used by callers cannot overflow. For example, Zoom 200, ZoomedSize 2000 and Visible 500
  // give N = 2501 and K = trunc(250100 / 200) + 1 = 1251. Last is the last bitmap index, or 0 for
  // an empty side.
  TAxisTables t;
  t.Zoom = Zoom;
  t.N = int32_t(std::min<int64_t>(int64_t(ZoomedSize) + Visible + 1, INT32_MAX - 1));
  t.K = int32_t(std::min<int64_t>(int64_t(TruncI(double(t.N) * 100 / Zoom)) + 1, INT32_MAX - 1));
  t.Last = std::max(ImageSize - 1, 0);
  return t;
}

// Truncating zoomed-to-bitmap arithmetic. At zoom 150, s = 4 gives trunc(400 / 150) = 2.
int32_t TVexlaneView::TAxisTables::ScrToBmp(int32_t s) const { return TruncI(double(s) * 100 / Zoom); }

// Truncating bitmap-to-zoomed arithmetic. At zoom 150, b = 3 gives trunc(450 / 100) = 4.
int32_t TVexlaneView::TAxisTables::BmpToScr(int32_t b) const { return TruncI(double(b) * Zoom / 100); }

// Magnifying, zoomed pixels 0 .. N - 1 each map to their bitmap pixel;
// reducing, bitmap pixels 0 .. K - 1 each to their zoomed pixel. The other
// direction keeps, in each entry, the smallest pixel that maps to it, and 0
// where none does.
int32_t TVexlaneView::TAxisTables::Scr2Bmp(int32_t s) const {
  // Indices outside 0 .. N give 0. The extra index N is accepted so a table of N + 1 entries can
  // be read at its end.
  if (s < 0 || s > N) return 0;
  // When magnifying, each zoomed pixel maps directly and is clamped to the last bitmap pixel. For
  // example, at zoom 300, s = 7 gives trunc(700 / 300) = 2.
  if (Zoom > 100) return s < N ? std::min(ScrToBmp(s), Last) : 0;
  int32_t b = 0;
  // When reducing, the search starts at ScrToBmp(s) and looks for the smallest bitmap pixel whose
  // zoomed pixel is s. For example, at zoom 50 BmpToScr gives 0, 0, 1, 1, 2, ..., so s = 1 gives b
  // = 2.
  if (!FirstIndexOf([this](int32_t i) { return BmpToScr(i); }, s, K, ScrToBmp(s), b)) return 0;
  return std::min(b, Last);
}

// Indices outside 0 .. K give 0.
int32_t TVexlaneView::TAxisTables::Bmp2Scr(int32_t b) const {
  if (b < 0 || b > K) return 0;
  // When reducing or at 100 percent, each bitmap pixel maps by direct truncation, and the extra
  // index K gives 0.
  if (Zoom <= 100) return b < K ? BmpToScr(b) : 0;
  int32_t s = 0;
  // When magnifying, the result is the first zoomed pixel of bitmap pixel b. For example, at zoom
  // 300 ScrToBmp gives 0, 0, 0, 1, 1, 1, 2, ... For b = 2 the guess is BmpToScr(2) = 6, and 6 is
  // the result.
  return FirstIndexOf([this](int32_t i) { return ScrToBmp(i); }, b, N, BmpToScr(b), s) ? s : 0;
}

// ---------------------------------------------------------------------------
// Zoom

bool TVexlaneView::ZoomAcceptable(double v) const {
  // A zoom used for both axes must fit the 2^30 limit on the width and on the height.
  return AxisZoomAcceptable(v, fMaxLayerWidth) && AxisZoomAcceptable(v, fMaxLayerHeight);
}

// Changed is ignored. fStable is reset only when delayed filtering is on, a zoom filter is chosen
// and some axis is not at 100 percent. fStable2 is reset on every call.
void TVexlaneView::SetDelayedFilterCounters(bool Changed) {
  (void)Changed;
  if (fDelayZoomFilter && fZoomFilter != rfNone && (fZoomX != 100 || fZoomY != 100)) fStable = fStableReset;
  fStable2 = fStable2Reset;
}

// The three setters differ only in which axes ChangeZoom changes.
void TVexlaneView::SetZoom(double v) { ChangeZoom(v, true, true); }
void TVexlaneView::SetZoomX(double v) { ChangeZoom(v, true, false); }
void TVexlaneView::SetZoomY(double v) { ChangeZoom(v, false, true); }

// The steps run in a fixed order. Smooth scrolling is stopped, and listeners are told of the new
// value with code 2 before it is checked, so they also see values that are later rejected. An
// unacceptable value, or a value equal to the current zoom on every requested axis, then returns
// without repainting. Otherwise painting is locked while the zoom, layout, rectangles and tables
// change, then painting is unlocked, the view is painted once and code 1 is reported.
void TVexlaneView::ChangeZoom(double v, bool X, bool Y) {
  StopSmoothScroll();
  DoViewChanging(2, v);
  if ((X && !AxisZoomAcceptable(v, fMaxLayerWidth)) || (Y && !AxisZoomAcceptable(v, fMaxLayerHeight))) return;
  // For example, SetZoomX(200) returns here when fZoomX is already 200, even if fZoomY differs.
  if ((!X || v == fZoomX) && (!Y || v == fZoomY)) return;
  SetDelayedFilterCounters(true);
  LockPaint();
  try {
    if (X && Y)
      SetZoomNoUpdate(v);
    else if (X)
      SetZoomXNoUpdate(v);
    else
      SetZoomYNoUpdate(v);
    // The second update settles the layout after the bars changed.
    fUpdateReason = vxurZoomed;
    Update();
    fUpdateReason = vxurZoomed;
    Update();
    // The rectangles and tables are rebuilt after both updates, so they see the final zoom, origin
    // and layout.
    UpdateVisibleRects();
    UpdateCoordinateTables();
  } catch (...) {
    NPUnLockPaint();
    throw;
  }
  // Paint is then called explicitly once, after the lock is released.
  NPUnLockPaint();
  Paint();
  DoViewChange(1);
}

// Keeps the bitmap point at the client centre fixed. cx is that point under the old zoom, and the
// new origin puts it back at the centre under the new zoom. For example, an 800-pixel-wide client
// gives hw = 400. With viewX 600, offset 0 and zoom 100, cx = 1000. At zoom 200 the new origin is
// 2000 - 400 = 1600, then clamped.
void TVexlaneView::SetZoomNoUpdate(double v) {
  StopSmoothScroll();
  if (!ZoomAcceptable(v)) return;
  // SetVisibleBitmapRect sets fSettingVisibleRect after keeping the bar layout, so that layout
  // survives this call.
  if (!fSettingVisibleRect) ReleaseBarLayout();
  const uint32_t hw = uint32_t(GetClientWidth()) >> 1, hh = uint32_t(GetClientHeight()) >> 1;
  const int32_t cx = RndI((double(hw) + fViewX - fOffX) * 100 / fZoomX);
  const int32_t cy = RndI((double(hh) + fViewY - fOffY) * 100 / fZoomY);
  fZoomX = fZoomY = v;
  fZoomD100X = fZoomD100Y = v / 100;
  f100DZoomX = f100DZoomY = 100 / v;
  int32_t mx, my;
  // GetMaxViewXY runs after the zoom fields change, so the origin is clamped against the new
  // zoomed size.
  GetMaxViewXY(mx, my);
  fViewX = std::clamp(TruncI(cx * (v / 100) - double(hw)), 0, std::max(mx, 0));
  fViewY = std::clamp(TruncI(cy * (v / 100) - double(hh)), 0, std::max(my, 0));
}

// Same centre-keeping step as SetZoomNoUpdate, limited to the horizontal axis.
void TVexlaneView::SetZoomXNoUpdate(double v) {
  StopSmoothScroll();
  if (!AxisZoomAcceptable(v, fMaxLayerWidth)) return;
  if (!fSettingVisibleRect) ReleaseBarLayout();
  const uint32_t hw = uint32_t(GetClientWidth()) >> 1;
  const int32_t cx = RndI((double(hw) + fViewX - fOffX) * 100 / fZoomX);
  fZoomX = v;
  fZoomD100X = v / 100;
  f100DZoomX = 100 / v;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  fViewX = std::clamp(TruncI(cx * (v / 100) - double(hw)), 0, std::max(mx, 0));
}

// Same centre-keeping step as SetZoomNoUpdate, limited to the vertical axis.
void TVexlaneView::SetZoomYNoUpdate(double v) {
  StopSmoothScroll();
  if (!AxisZoomAcceptable(v, fMaxLayerHeight)) return;
  if (!fSettingVisibleRect) ReleaseBarLayout();
  const uint32_t hh = uint32_t(GetClientHeight()) >> 1;
  const int32_t cy = RndI((double(hh) + fViewY - fOffY) * 100 / fZoomY);
  fZoomY = v;
  fZoomD100Y = v / 100;
  f100DZoomY = 100 / v;
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  fViewY = std::clamp(TruncI(cy * (v / 100) - double(hh)), 0, std::max(my, 0));
}

// Listeners get the zoom point with code 2. Both origins are set in a single SetViewXY so the view
// moves only once.
void TVexlaneView::ZoomAt(int32_t x, int32_t y, double ZoomVal, bool Center) {
  DoViewChanging(2, x);
  DoViewChanging(2, y);
  LockPaint();
  try {
    // The bitmap point is read before SetZoom, because XScr2Bmp uses the current zoom's tables.
    const int32_t bx = XScr2Bmp(x), by = YScr2Bmp(y);
    SetZoom(ZoomVal);
    // Only the X zoom is read, since SetZoom gives both axes the same value when it accepts one.
    const double z = fZoomX / 100;
    // When centring, the bitmap point is moved to the client centre. Otherwise it stays under (x,
    // y). For example, with x = 100, bx = 50 and a new zoom of 200, z = 2 and the origin is 100 -
    // 100 + 2 = 2.
    if (Center)
      SetViewXY(TruncI(bx * z - GetClientWidth() / 2), TruncI(by * z - GetClientHeight() / 2));
    else
      SetViewXY(TruncI(bx * z - x + z), TruncI(by * z - y + z));
  } catch (...) {
    NPUnLockPaint();
    throw;
  }
  UnLockPaint();
  UpdateVisibleRects();
  UpdateCoordinateTables();
}

// The zoom at which the whole image fits the control's outer size, with no margins. For example, a
// 1000x500 image in an 800x600 control gives min(600 / 5, 800 / 10) = 80. An empty image gives 0.
double TVexlaneView::GetIdealZoom() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return 0;
  return std::min(Height() / (fMaxLayerHeight / 100.0), Width() / (fMaxLayerWidth / 100.0));
}

// VXGetNextZoom picks the next step from the current X zoom and the ideal zoom. An empty image
// leaves the zoom unchanged.
void TVexlaneView::ZoomIn() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  SetZoom(VXGetNextZoom(true, GetIdealZoom(), fZoomX));
}

void TVexlaneView::ZoomOut() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  SetZoom(VXGetNextZoom(false, GetIdealZoom(), fZoomX));
}

// Cropped backgrounds use the edge metrics and the two shadow styles use fixed margins. Any other
// style takes its margins from the border: none, 3D edges or plain borders.
void TVexlaneView::FitMargins(int32_t& mx, int32_t& my) {
  TVXVexlaneGlobalSettings* s = VXGetGlobalSettings();
  switch (fBackgroundStyle) {
    case vxbsCropped:
      mx = s->EdgeX();
      my = s->EdgeY();
      return;
    case vxbsCropShadow: mx = my = 5; return;
    case vxbsSoftShadow: mx = my = 9; return;
    default: break;
  }
  if (FBorderStyle == bsNone) {
    mx = my = 0;
  } else if (Ctl3D()) {
    mx = s->EdgeX();
    my = s->EdgeY();
  } else {
    mx = s->BorderX();
    my = s->BorderY();
  }
}

// Like GetIdealZoom, but a margin is subtracted on both sides. For example, an 800x600 control
// with margins of 2 and a 1000x500 image gives min(796 / 10, 596 / 5) = 79.6.
double TVexlaneView::GetFitValue() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return 0;
  int32_t mx, my;
  FitMargins(mx, my);
  const double h = (Width() - 2.0 * mx) / (fMaxLayerWidth / 100.0);
  const double v = (Height() - 2.0 * my) / (fMaxLayerHeight / 100.0);
  return std::min(h, v);
}

// Any zero size returns 100. The axis with the larger w / aw ratio decides the outcome. When aw is
// below w on that axis the Shrink flag decides, otherwise Stretch. For example, w = 2000, aw =
// 1000, h = 500 and ah = 1000 give rw = 2 > rh = 0.5, and aw < w, so Shrink decides. When allowed,
// the result is the fit zoom, not a ratio of these sizes.
double TVexlaneView::AutoZoomValue(int32_t w, int32_t h, int32_t aw, int32_t ah, bool Stretch, bool Shrink) {
  if (w == 0 || h == 0 || aw == 0 || ah == 0) return 100;
  const double rw = double(w) / aw, rh = double(h) / ah;
  if (!std::isfinite(rw) || !std::isfinite(rh)) return 100;
  bool allowed;
  if (rw > rh)
    allowed = aw < w ? Shrink : Stretch;
  else
    allowed = ah < h ? Shrink : Stretch;
  if (!allowed) return 100;
  const double z = GetFitValue();
  return std::isfinite(z) ? z : 100;
}

void TVexlaneView::HideScrollBars() {
  // Marked hidden first: hiding them resizes the client area, and the
  // update that follows may show them again, marked so, for the zoom about
  // to change; the zoom's own update then hides what it does not need.
  fHScrollBarVisible = fVScrollBarVisible = false;
  // The kept bar layout is released and the flags are cleared even without a window. Only the bar
  // calls need a handle.
  ReleaseBarLayout();
  if (!HandleAllocated()) return;
  if (fFlatScrollBars)
    FlatSB_ShowScrollBar(Handle(), SB_BOTH, FALSE);
  else
    ShowScrollBar(Handle(), SB_BOTH, FALSE);
}

// The bars are hidden first because GetFitValue measures the control's outer size, which does not
// count them.
void TVexlaneView::Fit() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  HideScrollBars();
  SetZoom(GetFitValue());
}

// Each axis gets its own fit zoom, so the aspect ratio can change. Both zooms are set under one
// paint lock.
void TVexlaneView::Stretch() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  HideScrollBars();
  int32_t mx, my;
  FitMargins(mx, my);
  const double h = (Width() - 2.0 * mx) / (fMaxLayerWidth / 100.0);
  const double v = (Height() - 2.0 * my) / (fMaxLayerHeight / 100.0);
  LockPaint();
  try {
    SetZoomX(h);
    SetZoomY(v);
  } catch (...) {
    NPUnLockPaint();
    throw;
  }
  UnLockPaint();
  // The bars are hidden again because the zoom updates may have shown them.
  HideScrollBars();
}

// The first zoom uses the control width minus margins, and its update settles the bars. The second
// zoom fits the client width left after that. For example, with a 1000-pixel image, an 820-pixel
// control and margins of 2, the first zoom is 81.6. If a vertical bar then leaves an 803-pixel
// client, the second zoom is 80.3.
void TVexlaneView::FitToWidth() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  int32_t mx, my;
  FitMargins(mx, my);
  LockPaint();
  try {
    SetZoom((Width() - 2.0 * mx) / (fMaxLayerWidth / 100.0));
    SetZoom(GetClientWidth() / (fMaxLayerWidth / 100.0));
  } catch (...) {
    NPUnLockPaint();
    throw;
  }
  UnLockPaint();
}

// Same two-pass fit as FitToWidth, on the vertical axis.
void TVexlaneView::FitToHeight() {
  if (fMaxLayerWidth == 0 || fMaxLayerHeight == 0) return;
  int32_t mx, my;
  FitMargins(mx, my);
  LockPaint();
  try {
    SetZoom((Height() - 2.0 * my) / (fMaxLayerHeight / 100.0));
    SetZoom(GetClientHeight() / (fMaxLayerHeight / 100.0));
  } catch (...) {
    NPUnLockPaint();
    throw;
  }
  UnLockPaint();
}

// Selection corners are inclusive, so w and h count pixels. A selection narrower than 2 pixels, or
// with a negative corner, is ignored and stays selected. Otherwise it is cleared before zooming.
void TVexlaneView::ZoomSelection(bool AspectRatio) {
  if (!Selected()) return;
  const int32_t x1 = SelX1(), y1 = SelY1();
  const int32_t w = SelX2() - x1 + 1, h = SelY2() - y1 + 1;
  if (x1 < 0 || y1 < 0 || w < 2 || h < 2) return;
  DeSelect();
  if (AspectRatio) {
    // Uses the control's outer size, like GetIdealZoom.
    SetZoom(std::min(Height() / (h / 100.0), Width() / (w / 100.0)));
  } else {
    SetZoomX(Width() / (w / 100.0));
    SetZoomY(Height() / (h / 100.0));
  }
  // Centres the selection. Each origin is the zoomed corner minus half the spare client space. For
  // example, x1 = 100, w = 200 and zoom 400 give 400 - (800 - 800) / 2 = 400.
  SetViewXY(TruncI(x1 * fZoomD100X) - (GetClientWidth() - TruncI(w * fZoomD100X)) / 2,
            TruncI(y1 * fZoomD100Y) - (GetClientHeight() - TruncI(h * fZoomD100Y)) / 2);
}

// The origin puts the bitmap centre at the client centre. A negative result, for an image smaller
// than the client, is clamped to 0 by MoveView.
void TVexlaneView::CenterImage() {
  if (fVXBitmap == nullptr) return;
  SetViewXY(TruncI((fVXBitmap->Width() * fZoomD100X - GetClientWidth()) / 2),
            TruncI((fVXBitmap->Height() * fZoomD100Y - GetClientHeight()) / 2));
}

// The zoomed width plus one pixel. The control-minus-client width is added when the style includes
// horizontal bars.
int32_t TVexlaneView::IdealComponentWidth() {
  int32_t w = TruncI(fMaxLayerWidth / 100.0 * fZoomX) + 1;
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) w += Width() - GetClientWidth();
  return w;
}

// The zoomed height plus one pixel. The control-minus-client height is added when the style
// includes vertical bars.
int32_t TVexlaneView::IdealComponentHeight() {
  int32_t h = TruncI(fMaxLayerHeight / 100.0 * fZoomY) + 1;
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) h += Height() - GetClientHeight();
  return h;
}

// Right and bottom are one less than the bitmap position mapped from the client size minus the
// offset, so they are inclusive.
TRect TVexlaneView::VisibleBitmapRect() {
  return TRect{XScr2Bmp(fOffX), YScr2Bmp(fOffY), XScr2Bmp(GetClientWidth() - fOffX) - 1,
               YScr2Bmp(GetClientHeight() - fOffY) - 1};
}

// The zoom comes from the height alone: the client height over the rectangle's height. For
// example, a rectangle from top 100 to bottom 300 in a 600-pixel client gives f = 3, zoom 300, and
// an origin at three times its left and top. A zero-height rectangle changes nothing.
void TVexlaneView::SetVisibleBitmapRect(const TRect& Rect) {
  LockPaint();
  try {
    TRect r = Rect;
    if (!IsEmpty() && fVXBitmap != nullptr)
      VXAdjustRectToAspect(Rect, fVXBitmap->Width(), fVXBitmap->Height(), r, 0, GetClientWidth(), GetClientHeight());
    const int32_t h = r.Bottom - r.Top;
    if (h != 0) {
      // The rectangle fills the client area it was measured against: the
      // scroll bars that framed it stay, or the new zoom would take them
      // away (an image a little larger than the client area but not than
      // the control) or add one, and show another part of the image.
      fKeepBarLayout = true;
      // The kept image size and bar style let BarLayoutKept drop the kept layout by itself once
      // any of them changes.
      fKeptLayerWidth = fMaxLayerWidth;
      fKeptLayerHeight = fMaxLayerHeight;
      fKeptScrollBars = fScrollBars;
      fSettingVisibleRect = true;
      const double f = double(GetClientHeight()) / h;
      SetZoom(f * 100);
      SetViewX(RndI(r.Left * f));
      SetViewY(RndI(r.Top * f));
      fSettingVisibleRect = false;
    }
  } catch (...) {
    // The flag is cleared on failure too, or later zooms would keep the bar layout.
    fSettingVisibleRect = false;
    UnLockPaint();
    throw;
  }
  UnLockPaint();
}

// True only while a visible rectangle's bar layout is kept and the image size and bar style have
// not changed since.
bool TVexlaneView::BarLayoutKept() const {
  return fKeepBarLayout && fKeptLayerWidth == fMaxLayerWidth && fKeptLayerHeight == fMaxLayerHeight &&
         fKeptScrollBars == fScrollBars;
}

void TVexlaneView::SetZoomFilter(TResampleFilter Value) {
  // The saved filter is recorded even when the active filter is unchanged and no update follows.
  fSaveZoomFilter = Value;
  if (Value == fZoomFilter) return;
  fZoomFilter = Value;
  Update();
}

// ---------------------------------------------------------------------------
// View origin

void TVexlaneView::GetMaxViewXY(int32_t& mx, int32_t& my) {
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  int32_t zw = TruncI(fMaxLayerWidth * fZoomD100X);
  int32_t zh = TruncI(fMaxLayerHeight * fZoomD100Y);
  if (fZoomX != fZoomY) {
    if (zw > cw + 10) zw = TruncI((fMaxLayerWidth + 1.0) * fZoomD100X);
    if (zh > ch + 10) zh = TruncI((fMaxLayerHeight + 1.0) * fZoomD100Y);
  } else if ((zw > cw + 10 || zh > ch + 10) && fScrollBars != ssNone) {
    zw = TruncI((fMaxLayerWidth + 1.0) * fZoomD100X);
    zh = TruncI((fMaxLayerHeight + 1.0) * fZoomD100Y);
  }
  mx = my = 0;
  if (zw < 1 || zh < 1) return;
  mx = zw - cw;
  my = zh - ch;
  // A maximum that maps back to bitmap pixel 0 is dropped, so less than one bitmap pixel of travel
  // does not scroll.
  if (mx < 0 || XScr2Bmp(mx) == 0) mx = 0;
  if (my < 0 || YScr2Bmp(my) == 0) my = 0;
  // An image that would fit once the bars went: nothing scrolls (unless
  // the bars stay where a visible rectangle put them).
  if (BarLayoutKept()) return;
  // Unequal zooms test each axis against the control's outer size. Equal zooms clear both maxima
  // only when both sides fit.
  if (fZoomX != fZoomY) {
    if (zw <= Width()) mx = 0;
    if (zh <= Height()) my = 0;
  } else if (zw <= Width() && zh <= Height()) {
    mx = my = 0;
  }
}

// In this file, code 0 is the x origin, 1 the y origin and 2 a zoom value or zoom point.
void TVexlaneView::DoViewChanging(int32_t Change, double newValue) {
  if (OnViewChanging) OnViewChanging(static_cast<TVXView*>(this), Change, newValue);
}

// In this file, code 0 follows a move and 1 follows a zoom. A linked navigator is refreshed after
// every reported change.
void TVexlaneView::DoViewChange(int32_t Change) {
  if (OnViewChange) OnViewChange(static_cast<TVXView*>(this), Change);
  if (fNavigator != nullptr) RefreshNavigator();
}

// Listeners are told of the requested value even when it equals the origin or is later clamped.
void TVexlaneView::SetViewX(int32_t x) {
  DoViewChanging(0, x);
  if (x != fViewX) MoveView(x, fViewY, true, false);
}

void TVexlaneView::SetViewY(int32_t y) {
  DoViewChanging(1, y);
  if (y != fViewY) MoveView(fViewX, y, false, true);
}

void TVexlaneView::SetViewXY(int32_t x, int32_t y) {
  DoViewChanging(0, x);
  DoViewChanging(1, y);
  if (x != fViewX || y != fViewY) MoveView(x, y, true, true);
}

// Requests beyond the edges are clamped, and a request that clamps to the current origin does
// nothing. After a move, the rectangles and tables are rebuilt before painting. Listeners and
// selection outlines follow the paint, and only the bars of the moved axes get new thumbs. For
// example, fRXScroll 0.05 and viewX 1000 put the thumb at 20000.
void TVexlaneView::MoveView(int32_t x, int32_t y, bool X, bool Y) {
  int32_t mx, my;
  GetMaxViewXY(mx, my);
  x = std::clamp(x, 0, std::max(mx, 0));
  y = std::clamp(y, 0, std::max(my, 0));
  if (x == fViewX && y == fViewY) return;
  SetDelayedFilterCounters(true);
  fViewX = x;
  fViewY = y;
  UpdateVisibleRects();
  UpdateCoordinateTables();
  fFullUpdateRequest = fDBToDraw = true;
  Paint();
  DoViewChange(0);
  if (Selected()) RedrawSelectionOutlines();
  if (!HandleAllocated()) return;
  if (X && (fScrollBars == ssHorizontal || fScrollBars == ssBoth)) SetBarPos(SB_HORZ, TruncI(fViewX / fRXScroll));
  if (Y && (fScrollBars == ssVertical || fScrollBars == ssBoth)) SetBarPos(SB_VERT, TruncI(fViewY / fRYScroll));
}

void TVexlaneView::SetBarPos(int Bar, int32_t Pos) {
  if (fFlatScrollBars)
    FlatSB_SetScrollPos(Handle(), Bar, Pos, TRUE);
  else
    SetScrollPos(Handle(), Bar, Pos, TRUE);
}

// Always updates, even when both alignments are already the requested ones.
void TVexlaneView::SetCenter(bool Value) {
  if (Value) {
    fImageHorizAlignment = vxhCenter;
    fImageVertAlignment = vxvCenter;
  } else {
    fImageHorizAlignment = vxhLeft;
    fImageVertAlignment = vxvTop;
  }
  fUpdateReason = vxurScrolled;
  Update();
}

void TVexlaneView::SetImageHorizAlignment(TVXHAlign Value) {
  if (Value == fImageHorizAlignment) return;
  fImageHorizAlignment = Value;
  fUpdateReason = vxurScrolled;
  Update();
}

void TVexlaneView::SetImageVertAlignment(TVXVAlign Value) {
  if (Value == fImageVertAlignment) return;
  fImageVertAlignment = Value;
  fUpdateReason = vxurScrolled;
  Update();
}

// ---------------------------------------------------------------------------
// Layout and tables

void TVexlaneView::CalcViewLayout() {
  fZZWW = RndI(fMaxLayerWidth * fZoomD100X);
  fZZHH = RndI(fMaxLayerHeight * fZoomD100Y);
  fOffX = fOffY = 0;
  if (InState(csDesigning)) {
    fExtX = std::min(fZZWW, Width());
    fExtY = std::min(fZZHH, Height());
    return;
  }
  const int32_t cw = GetClientWidth(), ch = GetClientHeight();
  fExtX = std::min(fZZWW, cw);
  fExtY = std::min(fZZHH, ch);
  if (fExtX < cw) {
    switch (fImageHorizAlignment) {
      case vxhCenter: fOffX = (cw - fExtX) / 2; break;
      case vxhRight: fOffX = cw - fExtX; break;
      default: fOffX = 0; break;
    }
  }
  if (fExtY < ch) {
    switch (fImageVertAlignment) {
      case vxvCenter: fOffY = (ch - fExtY) / 2; break;
      case vxvBottom: fOffY = ch - fExtY; break;
      default: fOffY = 0; break;
    }
  }
}

// Moves a zoomed coordinate back to the first zoomed pixel of the bitmap pixel it falls in. This
// applies only inside the zoomed image and only when tables exist. For example, at zoom 300, v = 7
// lies in bitmap pixel 2 and snaps to 6. Negative input is treated as 0, and coordinates outside
// the image pass through.
int32_t TVexlaneView::SnapX(int32_t v) const {
  if (v < 0) v = 0;
  if (v < fZZWW && fXScr2BmpSize > 0 && v < fGXScr2BmpSize) {
    const int32_t b = fGX.Scr2Bmp(v);
    if (b >= 0 && b <= fGX.K) return fGX.Bmp2Scr(b);
  }
  return v;
}

// Same snapping as SnapX, on the vertical axis.
int32_t TVexlaneView::SnapY(int32_t v) const {
  if (v < 0) v = 0;
  if (v < fZZHH && fYScr2BmpSize > 0 && v < fGYScr2BmpSize) {
    const int32_t b = fGY.Scr2Bmp(v);
    if (b >= 0 && b <= fGY.K) return fGY.Bmp2Scr(b);
  }
  return v;
}

// fo1x is the first bitmap column shown, fo2x the number of columns across the extent and frx the
// zoomed width they cover. For example, width 1000 at zoom 300 with origin 7 snaps to 6, so fo1x =
// 2. An extent of 799 gives fo2x = round(266.33) = 266 and frx = 798. Because 798 is less than
// 799, one more column is added, giving 267 columns and frx = 801.
void TVexlaneView::UpdateVisibleRects() {
  fo1x = fo1y = fo2x = fo2y = 0;
  if (fZZWW != 0) {
    const double r = double(fMaxLayerWidth) / fZZWW;
    fo1x = RndI(SnapX(fViewX) * r);
    fo2x = RndI(r * fExtX);
    // Only one column is taken off, enough for a rounding overshoot.
    if (fo1x + fo2x > fMaxLayerWidth) --fo2x;
  }
  if (fZZHH != 0) {
    const double r = double(fMaxLayerHeight) / fZZHH;
    fo1y = RndI(SnapY(fViewY) * r);
    fo2y = RndI(r * fExtY);
    if (fo1y + fo2y > fMaxLayerHeight) --fo2y;
  }
  // When reducing, the drawn width is the extent itself.
  if (fZoomX > 100) {
    frx = TruncI(fo2x * fZoomD100X);
    if (frx < fExtX && fo1x + fo2x + 1 <= fMaxLayerWidth) {
      ++fo2x;
      frx = TruncI(fo2x * fZoomD100X);
    }
  } else {
    frx = fExtX;
  }
  if (fZoomY > 100) {
    fry = TruncI(fo2y * fZoomD100Y);
    if (fry < fExtY && fo1y + fo2y + 1 <= fMaxLayerHeight) {
      ++fo2y;
      fry = TruncI(fo2y * fZoomD100Y);
    }
  } else {
    fry = fExtY;
  }
}

// With every size at 0, the mapping functions fall back to arithmetic.
void TVexlaneView::ClearCoordinateTables() {
  fGX = TAxisTables();
  fGY = TAxisTables();
  fXScr2BmpTable.clear();
  fYScr2BmpTable.clear();
  fXBmp2ScrTable.clear();
  fYBmp2ScrTable.clear();
  fGXScr2BmpSize = fGYScr2BmpSize = 0;
  fXScr2Bmp = fYScr2Bmp = fXBmp2Scr = fYBmp2Scr = 0;
  fXScr2BmpSize = fYScr2BmpSize = fXBmp2ScrSize = fYBmp2ScrSize = 0;
}

namespace {

// Entries First .. First + Count - 1 of a global table of Size entries (as
// many of them as it has), by Entry.
template <class F>
void FillClientTable(std::vector<int32_t>& Table, int32_t First, int32_t Count, int32_t Size, F Entry) {
  // The count is computed in 64 bits and clipped to the entries the global table has. For example,
  // Size 2502, First 2400 and Count 800 give 102 entries. A start past the end gives an empty
  // table.
  const int64_t n = std::clamp<int64_t>(int64_t(Size) - First, 0, std::max(Count, 0));
  Table.resize(size_t(n));
  for (int64_t i = 0; i < n; ++i) Table[size_t(i)] = Entry(int32_t(First + i));
}

}  // namespace

// The global description is rebuilt only when the zoom, drawn size or image size changes. The
// client tables are refilled on every call from the snapped origin.
void TVexlaneView::UpdateCoordinateTables() {
  if (fZoomX != fLutLastZoomX || fZoomY != fLutLastZoomY || frx != fLutLastFRX || fry != fLutLastFRY ||
      fMaxLayerWidth != fLutLastMaxLayerWidth || fMaxLayerHeight != fLutLastMaxLayerHeight) {
    ClearCoordinateTables();
    // The remembered values are left as they were, so the next call tries again.
    if (frx <= 0 || fry <= 0 || fVXBitmap == nullptr || fVXBitmap->IsEmpty()) return;
    fXScr2BmpSize = frx;
    fYScr2BmpSize = fry;
    // The bitmap-to-client tables count the bitmap pixels under the drawn size. For example, frx =
    // 801 at zoom 300 gives 267.
    fXBmp2ScrSize = TruncI(frx * 100 / fZoomX);
    fYBmp2ScrSize = TruncI(fry * 100 / fZoomY);
    fGX = TAxisTables::Make(fZoomX, fZZWW, frx, fMaxLayerWidth);
    fGY = TAxisTables::Make(fZoomY, fZZHH, fry, fMaxLayerHeight);
    // N + 1 entries, because Scr2Bmp accepts index N.
    fGXScr2BmpSize = fGX.N + 1;
    fGYScr2BmpSize = fGY.N + 1;
    fLutLastZoomX = fZoomX;
    fLutLastZoomY = fZoomY;
    fLutLastFRX = frx;
    fLutLastFRY = fry;
    fLutLastMaxLayerWidth = fMaxLayerWidth;
    fLutLastMaxLayerHeight = fMaxLayerHeight;
  }
  // XScr2Bmp then reads entry x - fOffX, which is global zoomed pixel a + (x - fOffX), an absolute
  // bitmap column. For example, at zoom 300 with origin 6, client x 5 reads global 11 and gives
  // bitmap 3.
  if (fXScr2BmpSize > 0) {
    const int32_t a = SnapX(fViewX), b = SnapY(fViewY);
    fXScr2Bmp = a;
    fYScr2Bmp = b;
    const int32_t ca = a < fGXScr2BmpSize ? fGX.Scr2Bmp(a) : 0;
    const int32_t cb = b < fGYScr2BmpSize ? fGY.Scr2Bmp(b) : 0;
    // With the same numbers, ca = 2 and fo1x = 2, so this table starts at global entry 0. XBmp2Scr
    // for bitmap 3 then reads entry 1, which is Bmp2Scr(1) = 3, and adds fOffX.
    fXBmp2Scr = std::max(0, ca - fo1x);
    fYBmp2Scr = std::max(0, cb - fo1y);
    // Only the entries the client tables reach are held.
    FillClientTable(fXScr2BmpTable, fXScr2Bmp, fXScr2BmpSize, fGXScr2BmpSize,
                    [this](int32_t i) { return fGX.Scr2Bmp(i); });
    FillClientTable(fYScr2BmpTable, fYScr2Bmp, fYScr2BmpSize, fGYScr2BmpSize,
                    [this](int32_t i) { return fGY.Scr2Bmp(i); });
    FillClientTable(fXBmp2ScrTable, fXBmp2Scr, fXBmp2ScrSize, fGX.K + 1, [this](int32_t i) { return fGX.Bmp2Scr(i); });
    FillClientTable(fYBmp2ScrTable, fYBmp2Scr, fYBmp2ScrSize, fGY.K + 1, [this](int32_t i) { return fGY.Bmp2Scr(i); });
  }
}

// ---------------------------------------------------------------------------
// Mapping

int32_t TVexlaneView::XScr2Bmp(int32_t x) const {
  // The subtraction is done in 64 bits. Points left of or beyond the drawn area fall back to
  // arithmetic from fo1x, which can give negative or out-of-image columns. The same example
  // through arithmetic gives 5 / 3 + 2, truncated to 3.
  const int64_t d = int64_t(x) - fOffX;
  if (d >= 0 && d < fXScr2BmpSize && d < int64_t(fXScr2BmpTable.size())) return fXScr2BmpTable[size_t(d)];
  return TruncI(double(d) * f100DZoomX + fo1x);
}

int32_t TVexlaneView::YScr2Bmp(int32_t y) const {
  const int64_t d = int64_t(y) - fOffY;
  if (d >= 0 && d < fYScr2BmpSize && d < int64_t(fYScr2BmpTable.size())) return fYScr2BmpTable[size_t(d)];
  return TruncI(double(d) * f100DZoomY + fo1y);
}

// The fallback measures from the bitmap column at the snapped origin. For example, x = 3, snapped
// origin 6 and zoom 300 give (3 - 2) * 3 = 3, matching the table.
int32_t TVexlaneView::XBmp2Scr(int32_t x) const {
  const int64_t d = int64_t(x) - fo1x;
  if (d >= 0 && d < fXBmp2ScrSize && d < int64_t(fXBmp2ScrTable.size())) return fXBmp2ScrTable[size_t(d)] + fOffX;
  return RndI((x - std::nearbyint(SnapX(fViewX) * f100DZoomX)) * fZoomD100X + fOffX);
}

int32_t TVexlaneView::YBmp2Scr(int32_t y) const {
  const int64_t d = int64_t(y) - fo1y;
  if (d >= 0 && d < fYBmp2ScrSize && d < int64_t(fYBmp2ScrTable.size())) return fYBmp2ScrTable[size_t(d)] + fOffY;
  return RndI((y - std::nearbyint(SnapY(fViewY) * f100DZoomY)) * fZoomD100Y + fOffY);
}

// Layers are synced and the rectangles and tables refreshed first, so both rectangles match the
// current zoom and origin. The destination is the client offset with the drawn size. The source is
// fo1x and fo1y with fo2x by fo2y bitmap pixels.
void TVexlaneView::GetRenderRectangles(int32_t& xDst, int32_t& yDst, int32_t& dxDst, int32_t& dyDst,
                                       int32_t& xSrc, int32_t& ySrc, int32_t& dxSrc, int32_t& dySrc) {
  SyncLayers();
  UpdateVisibleRects();
  UpdateCoordinateTables();
  xDst = fOffX;
  yDst = fOffY;
  dxDst = frx;
  dyDst = fry;
  xSrc = fo1x;
  ySrc = fo1y;
  dxSrc = fo2x;
  dySrc = fo2y;
}

// ---------------------------------------------------------------------------
// Scroll bars

void TVexlaneView::SetScrollBars(TScrollStyle Value) {
  // Bars outside the new style are hidden and marked hidden. The others are left to the update's
  // bar setup.
  fScrollBars = Value;
  ReleaseBarLayout();
  if (HandleAllocated()) {
    if (Value != ssVertical && Value != ssBoth) {
      if (fFlatScrollBars)
        FlatSB_ShowScrollBar(Handle(), SB_VERT, FALSE);
      else
        ShowScrollBar(Handle(), SB_VERT, FALSE);
    }
    if (Value != ssHorizontal && Value != ssBoth) {
      if (fFlatScrollBars)
        FlatSB_ShowScrollBar(Handle(), SB_HORZ, FALSE);
      else
        ShowScrollBar(Handle(), SB_HORZ, FALSE);
    }
  }
  if (Value != ssVertical && Value != ssBoth) fVScrollBarVisible = false;
  if (Value != ssHorizontal && Value != ssBoth) fHScrollBarVisible = false;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

// There is no equality check, so every call runs an update.
void TVexlaneView::SetScrollBarsAlwaysVisible(bool Value) {
  fScrollBarsAlwaysVisible = Value;
  fUpdateReason = vxurComponentStuffChanged;
  Update();
}

void TVexlaneView::SetFlatScrollBars(bool Value) {
  if (Value == fFlatScrollBars) return;
  fFlatScrollBars = Value;
  if (!HandleAllocated()) return;
  // Without a window only the flag changes. Turning flat bars on leaves both hidden and marked
  // hidden, and the next bar setup shows what it needs.
  if (!Value) {
    UninitializeFlatSB(Handle());
  } else {
    SetScrollRange(Handle(), SB_HORZ, 0, 65535, FALSE);
    SetScrollRange(Handle(), SB_VERT, 0, 65535, FALSE);
    InitializeFlatSB(Handle());
    FlatSB_ShowScrollBar(Handle(), SB_BOTH, FALSE);
    fHScrollBarVisible = fVScrollBarVisible = false;
  }
}

// Each bar works on a 0 .. 65535 scale. The ratio is the view pixels per bar unit: the client size
// plus the maximum origin, over 65536. For example, a client of 800 with a maximum of 1200 gives a
// ratio of 0.030517578125, a page of 26214 and, at origin 600, a position of 19660.
void TVexlaneView::SetupScrollBars() {
  if (!CanPaint() || !HandleAllocated()) return;
  const HWND h = Handle();
  const bool flat = fFlatScrollBars;
  auto show = [&](int bar, BOOL on) { flat ? FlatSB_ShowScrollBar(h, bar, on) : ShowScrollBar(h, bar, on); };
  auto enable = [&](int bar, UINT arrows) {
    flat ? FlatSB_EnableScrollBar(h, bar, arrows) : EnableScrollBar(h, UINT(bar), arrows);
  };
  auto setInfo = [&](int bar, int page, int pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = 65535;
    si.nPage = UINT(std::max(page, 0));
    si.nPos = pos;
    flat ? FlatSB_SetScrollInfo(h, bar, &si, TRUE) : SetScrollInfo(h, bar, &si, TRUE);
  };
  auto axis = [&](bool horizontal) {
    const int bar = horizontal ? SB_HORZ : SB_VERT;
    bool& visible = horizontal ? fHScrollBarVisible : fVScrollBarVisible;
    int32_t mx, my;
    GetMaxViewXY(mx, my);
    const int32_t m = horizontal ? mx : my;
    // A kept hidden bar is left alone.
    if (BarLayoutKept()) {
      // A bar kept hidden stays so; one kept shown keeps its place, without
      // arrows when nothing scrolls.
      if (!visible) return;
      if (m < 1) {
        show(bar, TRUE);
        enable(bar, ESB_DISABLE_BOTH);
        return;
      }
    } else if (m < 1) {
      if (fScrollBarsAlwaysVisible) {
        visible = true;
        show(bar, TRUE);
        enable(bar, ESB_DISABLE_BOTH);
      } else if (visible) {
        visible = false;
        show(bar, FALSE);
      }
      return;
    }
    visible = true;
    const int32_t client = horizontal ? GetClientWidth() : GetClientHeight();
    double& ratio = horizontal ? fRXScroll : fRYScroll;
    ratio = (double(client) + m) / 65536;
    setInfo(bar, TruncI(client / ratio), TruncI((horizontal ? fViewX : fViewY) / ratio));
    enable(bar, ESB_ENABLE_BOTH);
    show(bar, TRUE);
  };
  if (fScrollBars == ssHorizontal || fScrollBars == ssBoth) axis(true);
  if (fScrollBars == ssVertical || fScrollBars == ssBoth) axis(false);
}

// The low word is the request and the high word the 16-bit thumb position. A line is one unit, at
// least 1 and otherwise the truncated zoom over 100, or that unit times fLineStep. A page is the
// client size when fPageStep is -1. For example, zoom 350 and fLineStep 4 give lines of 12 pixels.
void TVexlaneView::ScrollMessage(TMessage& Message, bool Horizontal) {
  const TVXScrollBarParams& p = Horizontal ? fHScrollBarParams : fVScrollBarParams;
  const int code = int(Message.WParam & 0xFFFF);
  const uint32_t pos = uint32_t((Message.WParam >> 16) & 0xFFFF);
  const double zoom = Horizontal ? fZoomX : fZoomY;
  const int32_t unit = std::max(1, TruncI(zoom / 100));
  const int32_t line = p.fLineStep == -1 ? unit : unit * p.fLineStep;
  const int32_t page = p.fPageStep == -1 ? (Horizontal ? GetClientWidth() : GetClientHeight()) : unit * p.fPageStep;
  const double ratio = Horizontal ? fRXScroll : fRYScroll;
  const int32_t origin = Horizontal ? fViewX : fViewY;
  int32_t v = origin;
  switch (code) {
    case SB_LINEUP: v = origin - line; break;
    case SB_LINEDOWN: v = origin + line; break;
    case SB_PAGEUP: v = origin - page; break;
    case SB_PAGEDOWN: v = origin + page; break;
    // Thumb units are scaled back by the ratio SetupScrollBars stored.
    case SB_THUMBPOSITION: v = RndI(pos * ratio); break;
    case SB_THUMBTRACK:
      if (!p.fTracking) return;
      v = RndI(pos * ratio);
      break;
    case SB_TOP: v = 0; break;
    case SB_BOTTOM: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      v = Horizontal ? mx : my;
      break;
    }
    // Other requests keep the origin, so listeners are told but nothing moves.
    default: break;
  }
  if (Horizontal)
    SetViewX(v);
  else
    SetViewY(v);
}

// The base handler runs before the view scrolls.
void TVexlaneView::WMHScroll(TMessage& Message) {
  TVXView::WMHScroll(Message);
  ScrollMessage(Message, true);
}

void TVexlaneView::WMVScroll(TMessage& Message) {
  TVXView::WMVScroll(Message);
  ScrollMessage(Message, false);
}

// ---------------------------------------------------------------------------
// Wheel and keys

void TVexlaneView::WMMouseWheel(TMessage& Message) {
  TVXView::WMMouseWheel(Message);
  const int32_t delta = int16_t(uint16_t((Message.WParam >> 16) & 0xFFFF));
  const bool ctrl = (Message.WParam & MK_CONTROL) != 0;
  POINT p{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
  if (HandleAllocated()) ::ScreenToClient(Handle(), &p);
  if (fIsNavigator && fNavigatorSource != nullptr && (fNavigatorOptions & (1u << vxnoMouseWheelZoom)) != 0) {
    // The navigator's wheel zooms its source.
    fNavigatorSource->WheelZoom(fMouseWheelParams, delta, p.x, p.y);
    // A result of 1 marks the wheel message handled once the source has zoomed.
    Message.Result = 1;
    return;
  }
  MouseWheelScroll(delta, p.x, p.y, ctrl);
}

// Nothing happens with no action or while auto-fit is on. A forward wheel (positive delta) gives
// -1 unless inverted.
void TVexlaneView::MouseWheelScroll(int32_t Delta, int32_t MouseX, int32_t MouseY, bool CtrlPressed) {
  const TVXMouseWheelParams& w = fMouseWheelParams;
  if (w.Action == vxmwNone || fAutoFit) return;
  int32_t dir = Delta > 0 ? -1 : 1;
  if (w.InvertDirection) dir = -dir;
  switch (w.Action) {
    case vxmwVScroll: {
      int32_t mx, my;
      GetMaxViewXY(mx, my);
      // Ctrl, or a view that can scroll only horizontally, turns the wheel sideways. Absolute
      // steps are Value zoomed units. Otherwise a step is Value percent of the client size, at
      // least 1. For example, Value 10 in a 600-pixel client moves 60 pixels.
      const bool horizontal = CtrlPressed || (mx > 0 && my == 0);
      const double zoom = horizontal ? fZoomX : fZoomY;
      int32_t step;
      if (w.Variation == vxmwAbsolute)
        step = dir * w.Value * std::max(1, TruncI(zoom / 100));
      else
        step = dir * std::max(1, RndI(double(horizontal ? GetClientWidth() : GetClientHeight()) * w.Value / 100));
      if (horizontal)
        SetViewX(fViewX + step);
      else
        SetViewY(fViewY + step);
      break;
    }
    case vxmwZoom:
      WheelZoom(w, Delta, MouseX, MouseY);
      break;
    case vxmwNavigate:
      // A forward wheel seeks to the prior item.
      IO()->Seek(dir < 0 ? vxioSeekPrior : vxioSeekNext);
      break;
    default: break;
  }
}

// Absolute steps add Value percent points. Otherwise the step is Value percent of the current X
// zoom, at least 1. For example, zoom 200 with Value 10 moves to 220 or 180. The zoom-in or
// zoom-out callback gets the new value before it is applied.
void TVexlaneView::WheelZoom(const TVXMouseWheelParams& w, int32_t Delta, int32_t MouseX, int32_t MouseY) {
  int32_t dir = Delta > 0 ? -1 : 1;
  if (w.InvertDirection) dir = -dir;
  double z;
  if (w.Variation == vxmwAbsolute)
    z = fZoomX + dir * w.Value;
  else
    z = fZoomX + dir * std::max(1, RndI(w.Value * fZoomX / 100));
  if (z > fZoomX) {
    if (OnZoomIn) OnZoomIn(static_cast<TVXView*>(this), z);
  } else if (z < fZoomX) {
    if (OnZoomOut) OnZoomOut(static_cast<TVXView*>(this), z);
  }
  // Zooming at the mouse keeps the bitmap point under the pointer.
  if (w.ZoomPosition == vxmwMouse)
    ZoomAt(MouseX, MouseY, z, false);
  else
    SetZoom(z);
}

// The handler may mark the key as handled, and only then is the result 1.
void TVexlaneView::CMWantSpecialKey(TMessage& Message) {
  TVXView::CMWantSpecialKey(Message);
  if (!OnSpecialKey) return;
  bool handled = false;
  OnSpecialKey(static_cast<TVXView*>(this), uint16_t(Message.WParam), KeyDataToShiftState(Message.LParam), handled);
  if (handled) Message.Result = 1;
}

void TVexlaneView::KeyDown(WORD& Key, TShiftState Shift) {
  TVXView::KeyDown(Key, Shift);
  // Cursor swaps happen only while shift-key handling is enabled.
  if ((Shift & VXShiftBit(ssShift)) && fEnableShiftKey) {
    // The cursors that show adding to a selection.
    if (fCursor == 1785)
      SetInteractionCursor(1791, false);
    else if (fCursor == 1793)
      SetInteractionCursor(1794, false);
  }
}

// When a key is released with shift no longer held, the cursor is restored.
void TVexlaneView::KeyUp(WORD& Key, TShiftState Shift) {
  TVXView::KeyUp(Key, Shift);
  if (!(Shift & VXShiftBit(ssShift)) && fEnableShiftKey) RestoreCursor();
}
