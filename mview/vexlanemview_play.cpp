// The thumbnail viewer plays its images as an animation (one at a time in
// mdSingle, each for its own delay, on window timer 1), steps between
// frames with or without a transition effect, and inserts transition frames
// made by the processing component between two images.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/bitmap.h"
#include "gui/graphics.h"
#include "mview/vexlanemview.h"
#include "proc/proc.h"
#include "view/transitions.h"
#include "winui/gdi.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace {

// The play timer's ID; WMTimer passes every other ID on to the base class.
constexpr UINT_PTR kPlayTimer = 1;

// Frames of a multi-frame file are named "file::n": the file's own
// extension counts.
bool IsGifName(const std::string& FileName) {
  std::string name = FileName;
  // The "::n" frame suffix is removed unless it begins the name, so "C:\a.gif::3" counts as a GIF.
  const size_t frame = name.rfind("::");
  if (frame != std::string::npos && frame > 0) name.resize(frame);
  const size_t dot = name.rfind('.');
  const size_t sep = name.find_last_of("/\\:");
  // A dot that comes before the last separator belongs to a folder, so "dir.gif\file" is not a
  // GIF.
  if (dot == std::string::npos || (sep != std::string::npos && sep > dot)) return false;
  std::string ext = name.substr(dot);
  for (char& c : ext) c = char(std::tolower(uint8_t(c)));
  return ext == ".gif";
}

}  // namespace

void TVexlaneMView::PlayStep() {
  // Reentry is refused. The guard clears the flag on every return path below.
  if (fTimerInProgress || fDestroying) return;
  bool bShow = true;
  fTimerInProgress = true;
  struct Guard {
    bool& Flag;
    ~Guard() { Flag = false; }
  } guard{fTimerInProgress};
  // The timer fires once: it is killed at each step and set again at the end, so that each frame
  // can wait its own delay.
  if (fPlayTimer != 0) {
    if (HandleAllocated()) KillTimer(Handle(), kPlayTimer);
    fPlayTimer = 0;
  }
  if (!fPlaying) return;
  if (fDisplayMode != mdSingle) {
    fDisplayMode = mdSingle;
    Update();
  }
  // An empty list makes fFrame -1 and stops the step.
  fFrame = std::min(fFrame, ImageCount() - 1);
  if (fFrame < 0) return;
  const int32_t shown = fFrame;
  // The handler may set bShow to false to skip painting this frame; the next step is then posted
  // at once instead of waiting for a timer.
  if (OnPlayFrame) OnPlayFrame(this, shown, bShow);
  if (bShow && HandleAllocated()) {
    // Invalidating and then calling UpdateWindow paints the frame now; ValidateRect drops anything
    // still pending.
    InvalidateRect(Handle(), nullptr, FALSE);
    UpdateWindow(Handle());
    ValidateRect(Handle(), nullptr);
  }
  // The delay of the frame shown (the handler may have changed the list).
  const TVXImageInfo* r = Rec(shown);
  const double delay = r != nullptr ? r->DTime : 0;
  const bool gif = r != nullptr && IsGifName(r->Filename);
  // After the last frame, playback wraps to 0 and fires the bitmap-change events, then stops
  // unless looping is on.
  if (fFrame >= ImageCount() - 1) {
    fFrame = 0;
    CallBitmapChangeEvents();
    if (!fPlayLoop) {
      fPlaying = false;
      return;
    }
  } else {
    ++fFrame;
  }
  if (!HandleAllocated()) return;
  if (bShow) {
    // The delay is rounded to milliseconds, and NaN or infinity counts as 0. Under 1 becomes 100
    // for a GIF and 10 otherwise, and 1 to 9 becomes 10: 4.6 gives 10, and 0 on a GIF gives 100.
    double interval = std::isfinite(delay) ? std::nearbyint(delay) : 0;
    if (interval < 1)
      interval = gif ? 100 : 10;
    else if (interval < 10)
      interval = 10;
    interval = std::min(interval, double(INT32_MAX));
    // A nonzero fPlayTimer marks the timer as set, so that the next step kills it.
    fPlayTimer = int32_t(SetTimer(Handle(), kPlayTimer, UINT(interval), nullptr));
  } else {
    ::PostMessageW(Handle(), WM_TIMER, kPlayTimer, 0);
  }
}

void TVexlaneMView::WMTimer(TMessage& Message) {
  // Timers a program sets on the window are its own business.
  if (Message.WParam != kPlayTimer) {
    TVXView::WMTimer(Message);
    return;
  }
  PlayStep();
}

void TVexlaneMView::SetPlaying(bool Value) {
  if (Value == fPlaying) return;
  // Starting playback saves the display mode and selection, then deselects.
  if (Value) {
    fSaveDM = fDisplayMode;
    fSaveSel = fSelectedItem;
    DeSelect();
  }
  fPlaying = Value;
  // When stopping, this step only kills the timer, because fPlaying is already false; the saved
  // mode and selection are then restored.
  PlayStep();
  if (!fPlaying) {
    SetDisplayMode(fSaveDM);
    SetSelectedImage(fSaveSel);
  }
}

bool TVexlaneMView::TransitionRunning() const { return fTransition && fTransition->Running(); }

void TVexlaneMView::SetVisibleFrame(int32_t Value) {
  // The current frame, or an index with no record, is ignored.
  if (Value == fFrame || Rec(Value) == nullptr) return;
  if (fTransitionEffect != vxttNone && HandleAllocated()) {
    const int32_t w = ThumbWidth(), h = ThumbHeight();
    fTransition->SetTransition(fTransitionEffect);
    fTransition->SetDuration(fTransitionDuration);
    fTransition->SetSizes(w, h);
    // The two shots are the control as painted before and after the move.
    auto shoot = [&](TBitmap* Shot) {
      TVXBitmap picture;
      picture.SetLocation(vxTBitmap);
      picture.Allocate(w, h, vx24RGB);
      PaintTo(&picture);
      BitBlt(Shot->Canvas()->Handle(), 0, 0, w, h, picture.VclBitmap()->Canvas()->Handle(), 0, 0, SRCCOPY);
    };
    shoot(fTransition->SourceShot());
    fFrame = Value;
    shoot(fTransition->TargetShot());
    fTransition->Run(true);
    return;
  }
  fFrame = Value;
  // Without an effect, the frame is simply switched and the layout redone.
  UpdateEx(false, false);
}

// ---------------------------------------------------------------------------
// Transition frames

void TVexlaneMView::InsertTransitionFrames(int32_t Idx, int32_t iFrameCount, TVXTransitionType Effect,
                                           int32_t iWidth, int32_t iHeight, TColor BackgroundColor,
                                           TResampleFilter ResamplingFilter) {
  // The plain form uses empty start and end rectangles, keeps the aspect ratio, does not stretch
  // small images and times the effect linearly.
  InsertTransitionFramesEx(Idx, iFrameCount, Effect, TRect{0, 0, 0, 0}, TRect{0, 0, 0, 0}, true, iWidth, iHeight,
                           false, BackgroundColor, ResamplingFilter, vxttLinear);
}

void TVexlaneMView::InsertTransitionFramesEx(int32_t Idx, int32_t iFrameCount, TVXTransitionType Effect,
                                             const TRect& StartRect, const TRect& EndRect,
                                             bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                                             bool bStretchSmall, TColor BackgroundColor,
                                             TResampleFilter ResamplingFilter, TVXTransitionTiming Timing) {
  // A count below 1 inserts nothing.
  if (iFrameCount < 1) return;
  const int32_t n = ImageCount();
  // Idx may equal the count, which places the frames after the last image. Pan-and-zoom needs an
  // image before Idx, so 0 is refused for it.
  if (Idx < 0 || Idx > n) throw EVXException("Invalid Index");
  if (Idx == 0 && Effect == vxttPanZoom) throw EVXException("Invalid index for vxttPanZoom");
  // Paint stays locked during the insertions; on an exception it is unlocked and the exception is
  // thrown again.
  LockPaint();
  try {
    const TColor bg = BackgroundColor == -1 ? Background() : BackgroundColor;
    TVXBitmap a, b;
    auto blank = [&](TVXBitmap& Dest, TVXBitmap& Other) {
      const int32_t w = iWidth < 0 || iHeight < 0 ? Other.Width() : iWidth;
      const int32_t h = iWidth < 0 || iHeight < 0 ? Other.Height() : iHeight;
      Dest.Allocate(w, h, vx24RGB);
      Dest.Fill(bg);
    };
    // Pan-and-zoom always counts both ends as frames, and a blank end at Idx 0 or Idx n also
    // counts as one.
    bool startIncluded = Effect == vxttPanZoom, endIncluded = Effect == vxttPanZoom;
    if (Idx == 0) {
      CopyToVXBitmap(0, &b);
      blank(a, b);
      startIncluded = true;
    } else if (Idx == n) {
      CopyToVXBitmap(n - 1, &a);
      blank(b, a);
      endIncluded = true;
    } else {
      CopyToVXBitmap(Idx - 1, &a);
      CopyToVXBitmap(Idx, &b);
    }
    TBitmap start, end;
    a.CopyToTBitmap(&start);
    b.CopyToTBitmap(&end);
    TVexlaneProc* proc = GetProc();
    proc->PrepareTransitionBitmapsEx(&start, &end, Effect, StartRect, EndRect, RectMaintainAspectRatio, iWidth,
                                     iHeight, bStretchSmall, bg, ResamplingFilter, Timing);
    // With 3 frames between two images, parts is 4 and the steps are 25, 50 and 75 percent. At Idx
    // 0 parts is 3, giving 0, 33.3 and 66.7. Pan-and-zoom with 3 frames gives 0, 50 and 100.
    const int32_t parts = iFrameCount + 1 - (startIncluded ? 1 : 0) - (endIncluded ? 1 : 0);
    // One pan-and-zoom frame has both ends and no step between them: it
    // shows the start.
    const float step = parts > 0 ? 100.0f / float(parts) : 0.0f;
    for (int32_t j = 1; j <= iFrameCount; ++j) {
      const float pct = startIncluded ? float(j - 1) * step : float(j) * step;
      TBitmap frame;
      proc->CreateTransitionBitmap(pct, &frame);
      // The frames go in one after another from Idx, so the image at Idx ends up after them.
      InsertImage(Idx + j - 1, &frame);
    }
  } catch (...) {
    UnLockPaint();
    throw;
  }
  UnLockPaint();
}
