// The base of animated thumbnail layouts: the card states, their eased
// interpolation, drawing one card in perspective with its reflection, and
// the hit tests of the cards and the scroll bar.
#include "mview/animation.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/bitmap.h"
#include "core/canvas.h"
#include "core/gdiplus.h"
#include "core/geometry.h"
#include "core/limits.h"
#include "gui/graphics.h"
#include "platform/win_clock.h"
#include "resample/resample.h"

namespace {

// start + (end - start) x e, truncated; e lies in 0..1, so the result lies
// between the two.
int32_t Lerp(int32_t start, int32_t end, double e) {
  // For example, Lerp(10, 0, 0.25) gives 7.5, truncated to 7, and Lerp(0, 100, 0.999) gives 99,
  // not yet the end.
  return int32_t(double(start) + (double(end) - double(start)) * e);
}

}  // namespace

// The constructor sets a caption font and a 2-pixel white solid border pen; the GDI+ library
// loaded here is freed by the destructor.
TVXAnimation::TVXAnimation() {
  fFont = std::make_unique<TFont>();
  fFont->SetCharset(1);
  fFont->SetColor(clWhite);
  fFont->SetHeight(18);
  fFont->SetName("Arial");
  fFont->SetStyle(VXFontStyleBit(fsBold));
  m_borderPen = std::make_unique<TPen>();
  m_borderPen->SetStyle(psSolid);
  m_borderPen->SetMode(pmCopy);
  m_borderPen->SetColor(clWhite);
  m_borderPen->SetWidth(2);
  VXLoadGDIPlusLibrary();
}

TVXAnimation::~TVXAnimation() {
  m_images.clear();
  m_borderPen.reset();
  VXFreeGDIPlusLibrary();
}

// ---------------------------------------------------------------------------
// States

bool TVXAnimation::QuadVisible(const TVXQuadCoords& quad) {
  // Only the four corners are tested, each against the inclusive range 0 .. view size - 1; with a
  // 100 x 100 view, (99, 99) counts and (100, 50) does not.
  const int32_t xs[4] = {quad.x0, quad.x1, quad.x2, quad.x3};
  const int32_t ys[4] = {quad.y0, quad.y1, quad.y2, quad.y3};
  for (int i = 0; i < 4; ++i)
    if (xs[i] >= 0 && xs[i] <= m_viewWidth - 1 && ys[i] >= 0 && ys[i] <= m_viewHeight - 1) return true;
  return false;
}

void TVXAnimation::ResetImages(int32_t first, int32_t last) {
  // The range is clipped to the images there are; with none, last becomes -1 and no state changes,
  // though a refresh is still flagged. End values and times are left to CalcTargets.
  const uint32_t now = GetTickCount();
  first = std::max(first, 0);
  last = std::min(last, ImageCount() - 1);
  for (int32_t i = first; i <= last; ++i) {
    TVXAnimationImageInfo& s = *m_images[size_t(i)];
    s.startTime = now;
    s.startAlpha = 255;
    s.startAngleX = s.startAngleY = 0;
    s.startCenterX = s.startCenterY = 0;
    s.startWidth = s.startHeight = 0;
  }
  m_needRefresh = true;
}

// The last values are those DrawImage stored; a state not drawn since it was created starts from
// its all-zero last values.
void TVXAnimation::StartFromLast() {
  const uint32_t now = GetTickCount();
  for (auto& p : m_images) {
    TVXAnimationImageInfo& s = *p;
    s.startTime = now;
    s.startAlpha = s.lastAlpha;
    s.startAngleX = s.lastAngleX;
    s.startAngleY = s.lastAngleY;
    s.startCenterX = s.lastCenterX;
    s.startCenterY = s.lastCenterY;
    s.startWidth = s.lastWidth;
    s.startHeight = s.lastHeight;
  }
  m_needRefresh = true;
}

void TVXAnimation::CalcTargets() {
  // Each end time counts from that image's own start time.
  for (auto& p : m_images) p->endTime = p->startTime + m_animDuration;
  m_needRefresh = true;
}

double TVXAnimation::Ease(double t) {
  // Ease is a cubic Bézier with control values 0, 0.1, 1 and 1, so it rises from 0 to 1 without
  // leaving that range; Ease(0.5) = 0.125 + 0.375 + 0.0375 = 0.5375.
  const double u = 1 - t;
  return t * t * t + 3 * t * t * u + 0.3 * t * u * u;
}

bool TVXAnimation::DrawImage(TVXBitmap* dest, int32_t index) {
  TVXAnimationImageInfo* sp = GetImages(index);
  if (sp == nullptr) return false;
  TVXAnimationImageInfo& s = *sp;
  // Unsigned tick arithmetic survives the counter wrapping: a start of 4294967040 and a tick count
  // of 256 give 512 ms gone.
  const uint32_t span = s.endTime - s.startTime, gone = GetTickCount() - s.startTime;
  // A zero span puts the card at its end values at once.
  const double t = span == 0 ? 1.0 : std::min(1.0, double(gone) / double(span));
  const double e = Ease(t);
  // Once the transition is finished, the start values equal the end ones, so any later e
  // interpolates to the same end values.
  if (e >= 1) {
    s.startAlpha = s.endAlpha;
    s.startAngleX = s.endAngleX;
    s.startAngleY = s.endAngleY;
    s.startCenterX = s.endCenterX;
    s.startCenterY = s.endCenterY;
    s.startWidth = s.endWidth;
    s.startHeight = s.endHeight;
  }
  const int32_t alpha = Lerp(s.startAlpha, s.endAlpha, e);
  const int32_t cx = Lerp(s.startCenterX, s.endCenterX, e), cy = Lerp(s.startCenterY, s.endCenterY, e);
  const int32_t w = Lerp(s.startWidth, s.endWidth, e), h = Lerp(s.startHeight, s.endHeight, e);
  const double ax = s.startAngleX + e * (s.endAngleX - s.startAngleX);
  const double ay = s.startAngleY + e * (s.endAngleY - s.startAngleY);
  // Because Lerp truncates, a card counts as moving until its values reach the ends; e.g. from 0
  // toward 100 at e = 0.999 the value is still 99.
  const bool moving = alpha != s.endAlpha || cx != s.endCenterX || cy != s.endCenterY || w != s.endWidth ||
                      h != s.endHeight || ax != s.endAngleX || ay != s.endAngleY;
  s.lastAlpha = alpha;
  s.lastCenterX = cx;
  s.lastCenterY = cy;
  s.lastWidth = w;
  s.lastHeight = h;
  s.lastAngleX = ax;
  s.lastAngleY = ay;
  // Without a source or destination, this projection only yields the corners into lastCoords,
  // which the visibility test and hit tests use; a card of zero size keeps its previous corners.
  if (w != 0 && h != 0)
    VXProjectDraw3D(nullptr, nullptr, cx, cy, w, h, 0, 0, m_depth, ax, ay, m_shadowAlphaMin, m_shadowAlphaMax,
                    s.lastCoords, 0, true, 255);
  // The owner is asked for a bitmap only for a card with a positive size and a visible corner, so
  // the missing-handler error can arise only then.
  if (w > 0 && h > 0 && QuadVisible(s.lastCoords)) {
    if (!m_getImage) throw EVXException("GetImageEvent not assigned");
    TVXBitmap* image = nullptr;
    std::string text;
    m_getImage(this, index, image, text);
    // The lent image goes back whatever happens while it is drawn.
    struct Release {
      TVXAnimation* self;
      int32_t index;
      TVXBitmap*& image;
      ~Release() {
        if (image != nullptr && self->m_releaseImage) self->m_releaseImage(self, index, image);
      }
    } release{this, index, image};
    // A card too large for the library's limits is not drawn.
    if (image != nullptr && image->Width() > 0 && image->Height() > 0 && dest != nullptr &&
        VXImageSizeAllowed(w, h, 32)) {
      TVXBitmap card;
      // A failed allocation skips the picture, but the border below is still drawn.
      if (card.Allocate(w, h, image->PixelFormat())) {
        // Frames in motion use m_FramesZoomFilter, and the frame at rest uses
        // m_lastFrameZoomFilter.
        VXResampleBitmap(image, &card, moving ? m_FramesZoomFilter : m_lastFrameZoomFilter);
        if (card.PixelFormat() != vx24RGB) card.SetPixelFormat(vx24RGB);
        // Alpha is clamped because end values come from the layout; e.g. an end alpha of 300 draws
        // at 255.
        VXProjectDraw3D(&card, dest, cx, cy, w, h, 0, 0, m_depth, ax, ay, m_shadowAlphaMin, m_shadowAlphaMax,
                        s.lastCoords, 1, true, std::clamp(alpha, 0, 255));
      }
    }
    if (m_showBorder && dest != nullptr) DrawOutline(dest, s.lastCoords);
  }
  return moving;
}

void TVXAnimation::DrawOutline(TVXBitmap* dest, const TVXQuadCoords& q) {
  if (!m_borderPen) return;
  std::lock_guard<std::mutex> lock(m_canvasCriticalSection);
  TVXCanvas canvas(dest->Canvas(), true, true, dest->VclBitmap());
  canvas.Pen()->SetStyle(m_borderPen->Style());
  canvas.Pen()->SetMode(m_borderPen->Mode());
  canvas.Pen()->SetColor(m_borderPen->Color());
  canvas.Pen()->SetWidth(float(m_borderPen->Width()));
  canvas.Brush()->SetStyle(bsClear);
  // The first corner is repeated so the polyline closes, and the clear brush leaves the card
  // inside it as drawn.
  const TPoint p[5] = {{q.x0, q.y0}, {q.x1, q.y1}, {q.x2, q.y2}, {q.x3, q.y3}, {q.x0, q.y0}};
  canvas.Polyline(p);
}

void TVXAnimation::Display(TVXBitmap* dest) {
  (void)dest;
  throw EVXException("Abstract Error");
}

// ---------------------------------------------------------------------------
// The image list

void TVXAnimation::SetupEvents(TVXAnimationGetImageEvent getImage, TVXAnimationReleaseImageEvent releaseImage,
                               TVXAnimationGetImageInfoEvent getImageInfo) {
  m_getImage = std::move(getImage);
  m_releaseImage = std::move(releaseImage);
  m_getImageInfo = std::move(getImageInfo);
  // With new handlers, every card starts over from the top-left corner with no size and gets new
  // arrival times.
  ResetImages(0, ImageCount() - 1);
  CalcTargets();
}

void TVXAnimation::SetImageCount(int32_t Value) {
  // All earlier states are dropped; a negative Value gives no images, while the current image is
  // still set to 0.
  m_images.clear();
  const int32_t n = std::max(Value, 0);
  m_images.reserve(size_t(n));
  for (int32_t i = 0; i < n; ++i) m_images.push_back(std::make_unique<TVXAnimationImageInfo>());
  m_currentImage = 0;
  ResetImages(0, n - 1);
  CalcTargets();
}

void TVXAnimation::InsertImage(int32_t imageIndex) {
  // An index past the end appends: with 3 images, index 10 inserts at 3. The other cards start
  // again from where they were last drawn.
  const int32_t at = std::clamp(imageIndex, 0, ImageCount());
  m_images.insert(m_images.begin() + at, std::make_unique<TVXAnimationImageInfo>());
  m_currentImage = at;
  ResetImages(at, at);
  RestartAnimation();
}

void TVXAnimation::DeleteImage(int32_t imageIndex) {
  if (imageIndex < 0 || imageIndex >= ImageCount()) return;
  m_images.erase(m_images.begin() + imageIndex);
  // Deleting the only image leaves the current image at -1.
  m_currentImage = std::min(m_currentImage, ImageCount() - 1);
  RestartAnimation();
}

void TVXAnimation::RestartAnimation() {
  StartFromLast();
  CalcTargets();
}

TVXAnimationImageInfo* TVXAnimation::GetImages(int32_t idx) {
  return idx >= 0 && idx < ImageCount() ? m_images[size_t(idx)].get() : nullptr;
}

// ---------------------------------------------------------------------------
// Properties

void TVXAnimation::SetCurrentImage(int32_t Value) {
  // With no images the upper bound of -1 wins, so the value becomes -1.
  const int32_t v = std::min(std::max(0, Value), ImageCount() - 1);
  if (v == m_currentImage) return;
  m_currentImage = v;
  RestartAnimation();
}

void TVXAnimation::SetViewWidth(int32_t Value) {
  // RestartAnimation calls the virtual CalcTargets, so a layout recomputes its targets for the new
  // width, starting from where the cards were last drawn.
  if (Value == m_viewWidth || Value <= 0) return;
  m_viewWidth = Value;
  RestartAnimation();
}

void TVXAnimation::SetViewHeight(int32_t Value) {
  if (Value == m_viewHeight || Value <= 0) return;
  m_viewHeight = Value;
  RestartAnimation();
}

void TVXAnimation::SetDepth(int32_t Value) {
  if (Value == m_depth || Value <= 0) return;
  m_depth = Value;
  RestartAnimation();
}

void TVXAnimation::SetShowBorder(bool Value) {
  if (Value == m_showBorder) return;
  m_showBorder = Value;
  // Settings that only change appearance flag a redraw without restarting the cards.
  m_needRefresh = true;
}

void TVXAnimation::SetShadowAlphaMin(int32_t Value) {
  if (Value == m_shadowAlphaMin) return;
  m_shadowAlphaMin = Value;
  m_needRefresh = true;
}

void TVXAnimation::SetShadowAlphaMax(int32_t Value) {
  if (Value == m_shadowAlphaMax) return;
  m_shadowAlphaMax = Value;
  m_needRefresh = true;
}

void TVXAnimation::SetShowScrollbar(bool Value) {
  if (Value == m_showScrollbar) return;
  m_showScrollbar = Value;
  m_needRefresh = true;
}

void TVXAnimation::SetShowText(bool Value) {
  if (Value == m_showText) return;
  m_showText = Value;
  m_needRefresh = true;
}

void TVXAnimation::SetFont(std::unique_ptr<TFont> Value) {
  fFont = std::move(Value);
  m_needRefresh = true;
}

// ---------------------------------------------------------------------------
// Hit tests

int32_t TVXAnimation::FindImageAt(int32_t X, int32_t Y) {
  const int32_t n = ImageCount();
  auto holds = [&](int32_t i) {
    if (i < 0 || i >= n) return false;
    const TVXQuadCoords& q = m_images[size_t(i)]->lastCoords;
    // The tests use the corners of the last drawn frame, not the targets, so a hit follows what is
    // on screen.
    const std::vector<TPoint> poly = {{q.x0, q.y0}, {q.x1, q.y1}, {q.x2, q.y2}, {q.x3, q.y3}};
    return VXPointInPolygon(X, Y, poly);
  };
  if (holds(m_currentImage)) return m_currentImage;
  // Clamping to n makes a current image beyond the count start the downward search at the last
  // image; e.g. current 5 of 3 images starts at 2.
  for (int32_t i = std::min(m_currentImage, n) - 1; i >= 0; --i)
    if (holds(i)) return i;
  // With a current image of -1 this search starts at 0, and the first loop does not run at all.
  for (int32_t i = std::max(m_currentImage + 1, 0); i < n; ++i)
    if (holds(i)) return i;
  return -1;
}

void TVXAnimation::MoveScrollbarSliderTo(int32_t X) {
  const int32_t n = ImageCount();
  const TVXRectangle& track = m_lastScrollbarBoundRect;
  if (n == 0 || track.width == 0) return;
  // The slider's centre is mapped to a slot of width track.width / n: with a track at x 0, 300
  // wide, 10 images and a 30-pixel slider, X = 165 gives (165 - 15) / 30 = 5.
  const double pos = (double(X) - track.x - m_lastScrollbarSlideRect.width / 2.0) / (double(track.width) / n);
  // Far outside the track the position only needs to stay beyond the ends.
  SetCurrentImage(int32_t(std::nearbyint(std::clamp(pos, -1.0, double(n)))));
}

namespace {

bool Inside(const TVXRectangle& r, int32_t X, int32_t Y) {
  // Edges are inclusive, and the far edge is summed in 64 bits; a rectangle at x 10 that is 20
  // wide holds X from 10 to 30.
  return X >= r.x && int64_t(X) <= int64_t(r.x) + r.width && Y >= r.y && int64_t(Y) <= int64_t(r.y) + r.height;
}

}  // namespace

bool TVXAnimation::IsInsideScrollbarSlider(int32_t X, int32_t Y) const {
  return Inside(m_lastScrollbarSlideRect, X, Y);
}

bool TVXAnimation::IsInsideScrollbar(int32_t X, int32_t Y) const { return Inside(m_lastScrollbarBoundRect, X, Y); }
