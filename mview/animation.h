// TVXAnimation: the base of animated thumbnail layouts. A layout attached to
// the thumbnail viewer (TVexlaneMView::SetAnimation) takes over its drawing
// and shows the images as cards that move, turn and fade in perspective.
//
// The base keeps one state per image (TVXAnimationImageInfo): where the card
// started, where it is going and where it was last drawn. Every change of
// the current image, the view size or the depth, and every insertion or
// deletion, starts all cards again from where they were last drawn toward
// the targets, which take m_animDuration (800 ms) with an eased curve.
//
// A concrete layout derives from it: its CalcTargets sets the end values
// (and calls the base's, which times them), its Display draws a frame with
// DrawImage for each card and clears m_needRefresh once nothing moves. The
// library itself brings no layout.
//
// User-interface thread only; the canvas lock only serialises outlines.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/vxdefs.h"
#include "proc/perspective.h"

class TFont;
class TPen;
class TVXBitmap;

// The state of one card. Times are tick counts in ms, alpha 0..255, angles
// in degrees about the X and Y axes, centre and size in view pixels.
class TVXAnimationImageInfo {
 public:
  uint32_t startTime = 0, endTime = 0;
  int32_t startAlpha = 0, endAlpha = 0, lastAlpha = 0;
  double startAngleX = 0, endAngleX = 0, lastAngleX = 0;
  double startAngleY = 0, endAngleY = 0, lastAngleY = 0;
  int32_t startCenterX = 0, endCenterX = 0, lastCenterX = 0;
  int32_t startCenterY = 0, endCenterY = 0, lastCenterY = 0;
  int32_t startWidth = 0, endWidth = 0, lastWidth = 0;
  int32_t startHeight = 0, endHeight = 0, lastHeight = 0;
  // The corners as last projected.
  TVXQuadCoords lastCoords;
};

// Asks the owner for the size and text of an image (isVisible: the image
// may be loaded to learn its size).
using TVXAnimationGetImageInfoEvent = std::function<void(void* Sender, int32_t imageIndex, bool isVisible,
                                                         int32_t& imageWidth, int32_t& imageHeight, std::string& text)>;
// Asks the owner for an image's bitmap (lent until released) and its text.
using TVXAnimationGetImageEvent =
    std::function<void(void* Sender, int32_t imageIndex, TVXBitmap*& image, std::string& text)>;
// Gives a bitmap back to the owner.
using TVXAnimationReleaseImageEvent = std::function<void(void* Sender, int32_t imageIndex, TVXBitmap*& image)>;

class TVXAnimation {
 public:
  TVXAnimation();
  virtual ~TVXAnimation();
  TVXAnimation(const TVXAnimation&) = delete;
  TVXAnimation& operator=(const TVXAnimation&) = delete;

  // ---- virtual operations ----
  // True when a corner lies inside (0, 0)-(view width - 1, view height - 1).
  virtual bool QuadVisible(const TVXQuadCoords& quad);
  // Images first..last start now from the top-left corner: opaque, unturned,
  // of no size.
  virtual void ResetImages(int32_t first, int32_t last);
  // Every image starts now from where it was last drawn.
  virtual void StartFromLast();
  // Every image arrives m_animDuration after its start. A layout sets the
  // end values here and calls this.
  virtual void CalcTargets();
  // Draws image index at its state now into dest (24-bit); true while it
  // still moves. Raises EVXException without a get-image handler.
  virtual bool DrawImage(TVXBitmap* dest, int32_t index);
  // Draws a whole frame into dest. The layout's; the base raises.
  virtual void Display(TVXBitmap* dest);

  // Stores the owner's handlers, then every image starts again.
  void SetupEvents(TVXAnimationGetImageEvent getImage, TVXAnimationReleaseImageEvent releaseImage,
                   TVXAnimationGetImageInfoEvent getImageInfo);

  int32_t ImageCount() const { return int32_t(m_images.size()); }
  // Value fresh states (none below 0), image 0 current, all starting now.
  void SetImageCount(int32_t Value);
  // A fresh state at imageIndex (appended beyond the end), which becomes
  // the current image.
  void InsertImage(int32_t imageIndex);
  // Removes the state of imageIndex; nothing out of range.
  void DeleteImage(int32_t imageIndex);
  void RestartAnimation();

  int32_t CurrentImage() const { return m_currentImage; }
  // Kept within 0 .. count - 1 (-1 without images).
  void SetCurrentImage(int32_t Value);
  int32_t ViewWidth() const { return m_viewWidth; }
  int32_t ViewHeight() const { return m_viewHeight; }
  int32_t Depth() const { return m_depth; }
  // Values of 0 and below are ignored.
  void SetViewWidth(int32_t Value);
  void SetViewHeight(int32_t Value);
  void SetDepth(int32_t Value);
  uint32_t AnimDuration() const { return m_animDuration; }
  bool NeedRefresh() const { return m_needRefresh; }
  bool ShowBorder() const { return m_showBorder; }
  void SetShowBorder(bool Value);
  int32_t ShadowAlphaMin() const { return m_shadowAlphaMin; }
  void SetShadowAlphaMin(int32_t Value);
  int32_t ShadowAlphaMax() const { return m_shadowAlphaMax; }
  void SetShadowAlphaMax(int32_t Value);
  bool ShowScrollbar() const { return m_showScrollbar; }
  void SetShowScrollbar(bool Value);
  bool ShowText() const { return m_showText; }
  void SetShowText(bool Value);
  TFont* Font() const { return fFont.get(); }
  // Takes Value over (nullptr: no caption font).
  void SetFont(std::unique_ptr<TFont> Value);
  TPen* BorderPen() const { return m_borderPen.get(); }

  // The state of image idx (nullptr out of range).
  TVXAnimationImageInfo* GetImages(int32_t idx);
  // The image whose last drawn card holds (X, Y): the current image first,
  // then the ones below it downwards, then the ones above it; -1 none.
  int32_t FindImageAt(int32_t X, int32_t Y);
  // Makes the image under slider position X current (nothing without
  // images or with an empty track).
  void MoveScrollbarSliderTo(int32_t X);
  bool IsInsideScrollbarSlider(int32_t X, int32_t Y) const;
  bool IsInsideScrollbar(int32_t X, int32_t Y) const;
  TVXRectangle LastScrollbarSlideRect() const { return m_lastScrollbarSlideRect; }
  TVXRectangle LastScrollbarBoundRect() const { return m_lastScrollbarBoundRect; }

  // The eased progress of a transition at t (0..1).
  static double Ease(double t);

 protected:
  // Draws the outline of lastCoords with the border pen.
  void DrawOutline(TVXBitmap* dest, const TVXQuadCoords& q);

  TVXAnimationGetImageInfoEvent m_getImageInfo;
  TVXAnimationGetImageEvent m_getImage;
  TVXAnimationReleaseImageEvent m_releaseImage;
  std::vector<std::unique_ptr<TVXAnimationImageInfo>> m_images;
  int32_t m_currentImage = 0;
  int32_t m_viewWidth = 0, m_viewHeight = 0;
  uint32_t m_animDuration = 800;
  int32_t m_depth = 500;
  bool m_needRefresh = false;
  bool m_showBorder = false;
  std::unique_ptr<TPen> m_borderPen;
  int32_t m_shadowAlphaMin = 0, m_shadowAlphaMax = 40;
  TVXRectangle m_lastScrollbarSlideRect, m_lastScrollbarBoundRect;
  bool m_showScrollbar = true, m_showText = true;
  TResampleFilter m_lastFrameZoomFilter = rfFastLinear;
  TResampleFilter m_FramesZoomFilter = rfNone;
  std::mutex m_canvasCriticalSection;
  std::unique_ptr<TFont> fFont;
};
