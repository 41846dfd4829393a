// The thumbnail viewer's side of animated layouts: attaching a layout, the
// image events it asks through, the 10 ms repaint timer, keeping it in step
// with the list, the size and the selection, and the mouse and keys while
// it draws.
#include "core/bitmap.h"
#include "gui/controls.h"
#include "gui/extctrls.h"
#include "mview/animation.h"
#include "mview/vexlanemview.h"
#include "winui/win_input.h"
#include "winui/win_paint.h"
#include "winui/win_scroll.h"
#include "winui/win_window.h"

// ---------------------------------------------------------------------------
// Attaching

void TVexlaneMView::SetAnimation(std::unique_ptr<TVXAnimation> Value) {
  // Stopping the timer before the old layout is destroyed keeps its OnTimer from firing while
  // fAnimation is being swapped, and the old layout is gone before the new one is taken.
  if (fAnimation) {
    if (fAnimationTimer) fAnimationTimer->SetEnabled(false);
    fAnimation.reset();
  }
  // A slider drag started on the old layout must not carry over, or the next mouse move would move
  // the new layout's slider.
  fAnimSliderDragging = false;
  fAnimation = std::move(Value);
  if (fAnimation) {
    // The layout reports its own scrollbar (see AnimationPress), so the window's scroll bars are
    // hidden while one is attached.
    ShowBar(SB_BOTH, false);
    AnimationFollow();
    // These three events route the layout's requests back to this view: fetch an image with its
    // caption, give it back, and report its size and caption.
    fAnimation->SetupEvents(
        [this](void*, int32_t idx, TVXBitmap*& image, std::string& text) { AnimationGetImage(idx, image, text); },
        [this](void*, int32_t idx, TVXBitmap*& image) { AnimationReleaseImage(idx, image); },
        [this](void*, int32_t idx, bool isVisible, int32_t& w, int32_t& h, std::string& text) {
          AnimationImageInfo(idx, isVisible, w, h, text);
        });
    fAnimation->SetViewWidth(ClientWidth());
    fAnimation->SetViewHeight(ClientHeight());
    fAnimation->SetImageCount(ImageCount());
    // The timer is created only once and then reused by every later layout; attaching and
    // detaching only switch it on and off.
    if (!fAnimationTimer) {
      fAnimationTimer = std::make_unique<TTimer>(nullptr);
      fAnimationTimer->SetEnabled(false);
      // Painted at once, without the layout update that Repaint's Update
      // would run (it would start every card again).
      fAnimationTimer->OnTimer = [this](void*) {
        // The timer can still fire after the layout was taken away, during destruction or before
        // the window has a handle, and Invalidate and UpdateWindow both need one.
        if (!fAnimation || fDestroying || !HandleAllocated()) return;
        Invalidate();
        UpdateWindow(Handle());
      };
    }
    // A 10 ms interval asks for up to about 100 repaints a second while a layout is attached.
    fAnimationTimer->SetInterval(10);
    fAnimationTimer->SetEnabled(true);
  }
  // This runs whether or not a layout was attached, so detaching also lays the view out again.
  Update();
}

// For the object's lifetime it holds the layout outside the view; the timer is paused only if
// there was a layout to take.
TVexlaneMView::TAnimationDetach::TAnimationDetach(TVexlaneMView* View) : fView(View) {
  fKept = std::move(View->fAnimation);
  if (fKept && View->fAnimationTimer) View->fAnimationTimer->SetEnabled(false);
}

TVexlaneMView::TAnimationDetach::~TAnimationDetach() {
  // A layout attached meanwhile replaced the one kept.
  if (!fKept || fView->fAnimation) return;
  // The layout is handed back and the shared timer restarts.
  fView->fAnimation = std::move(fKept);
  if (fView->fAnimationTimer) fView->fAnimationTimer->SetEnabled(true);
}

// ---------------------------------------------------------------------------
// Keeping the layout in step

void TVexlaneMView::AnimationCount() {
  // Keeps the layout's image count equal to the view's, and does nothing when no layout is
  // attached.
  if (fAnimation) fAnimation->SetImageCount(ImageCount());
}

void TVexlaneMView::AnimationFollow() {
  if (!fAnimation) return;
  fAnimation->SetViewWidth(ClientWidth());
  fAnimation->SetViewHeight(ClientHeight());
  // The layout's current card follows the view's selection.
  fAnimation->SetCurrentImage(fSelectedItem);
}

void TVexlaneMView::AnimationRestart() {
  if (fAnimation) fAnimation->RestartAnimation();
}

// ---------------------------------------------------------------------------
// The layout's image events

void TVexlaneMView::AnimationImageInfo(int32_t idx, bool isVisible, int32_t& width, int32_t& height,
                                       std::string& text) {
  // A width or height of 0 means the size is not known yet, so the thumbnail size is used instead.
  width = GetImageWidth(idx);
  height = GetImageHeight(idx);
  if (width == 0 || height == 0) {
    width = ThumbWidth();
    height = ThumbHeight();
    if (isVisible) {
      // Only visible images are fetched to read their real size, and each one is released straight
      // after reading.
      if (TVXBitmap* b = GetTVXBitmap(idx)) {
        width = b->Width();
        height = b->Height();
        ReleaseBitmap(idx, false);
      }
    }
  }
  // The text starts empty for OnAnimationText; with no handler it is the file's display name.
  text.clear();
  if (OnAnimationText)
    OnAnimationText(this, idx, text);
  else
    text = VXGetDisplayName(ImageFileName(idx), false);
}

void TVexlaneMView::AnimationGetImage(int32_t idx, TVXBitmap*& image, std::string& text) {
  // Each image handed out here must come back through AnimationReleaseImage.
  image = GetTVXBitmap(idx);
  text = VXGetDisplayName(ImageFileName(idx), false);
}

void TVexlaneMView::AnimationReleaseImage(int32_t idx, TVXBitmap*& image) {
  // Only a non-null image is released, and nulling it makes a second release do nothing.
  if (image != nullptr) ReleaseBitmap(idx, false);
  image = nullptr;
}

// ---------------------------------------------------------------------------
// Mouse and keys

void TVexlaneMView::AnimationPress(int32_t x, int32_t y) {
  // FindImageAt gives a negative index when no card is under the point; a hit becomes both the
  // layout's current image and the view's selection.
  const int32_t idx = fAnimation->FindImageAt(x, y);
  if (idx >= 0) {
    fAnimation->SetCurrentImage(idx);
    SetSelectedImage(idx);
  }
  // Selecting may have run a program's handler that took the layout away.
  if (!fAnimation || !fAnimation->ShowScrollbar()) return;
  // A press on the slider starts a drag; a press elsewhere on the track jumps the slider, and the
  // selection follows the layout's new current image.
  if (fAnimation->IsInsideScrollbarSlider(x, y)) {
    fAnimSliderDragging = true;
  } else if (fAnimation->IsInsideScrollbar(x, y)) {
    fAnimation->MoveScrollbarSliderTo(x);
    SetSelectedImage(fAnimation->CurrentImage());
  }
}

void TVexlaneMView::AnimationMove(int32_t x, int32_t y) {
  // Called only with a layout attached, since fAnimation is used without a check.
  SetCursor(fAnimation->IsInsideScrollbarSlider(x, y) ? crHandPoint : crDefault);
  // The slider follows the mouse only while a drag begun in AnimationPress still has the mouse
  // captured.
  if (MouseCapture() && fAnimSliderDragging) {
    fAnimation->MoveScrollbarSliderTo(x);
    SetSelectedImage(fAnimation->CurrentImage());
  }
}

void TVexlaneMView::AnimationKey(WORD Key) {
  // Left and Up step back one image and Right and Down step forward one; keeping the index in
  // range is left to SetSelectedImage.
  if (Key == VK_LEFT || Key == VK_UP)
    SetSelectedImage(fSelectedItem - 1);
  else if (Key == VK_RIGHT || Key == VK_DOWN)
    SetSelectedImage(fSelectedItem + 1);
}
