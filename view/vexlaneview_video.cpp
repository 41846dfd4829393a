// The viewer and the video players of its I/O component: the DirectShow
// player's video drawn into the current layer's rectangle on the window, the
// players' window messages turned into the viewer's events, and the players
// pointed at a window made anew.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/bitmap.h"
#include "io/acquire_hooks.h"
#include "io/vexlaneio.h"
#include "view/vexlaneview.h"
#include "winui/gdi.h"

namespace {

int32_t Clamp32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// A rectangle of position and size, its far edges worked out in 64 bits.
RECT RectOf(int64_t X, int64_t Y, int64_t W, int64_t H) {
  return RECT{Clamp32(X), Clamp32(Y), Clamp32(X + W), Clamp32(Y + H)};
}

// The completion event of a graph.
constexpr int32_t kEventComplete = 1;

}  // namespace

TVXDirectShow* TVexlaneView::VideoPlayer() {
  const TVXIOViewerPlayerCalls& calls = VXIOAcquireHooks.ViewerPlayer;
  if (fVexlaneIO == nullptr || calls.DrawsVideo == nullptr) return nullptr;
  TVXDirectShow* ds = fVexlaneIO->DShowParamsMade();
  return ds != nullptr && calls.DrawsVideo(ds) ? ds : nullptr;
}

void TVexlaneView::WMPaint(TMessage& Message) {
  if (HandleAllocated()) {
    try {
      if (TVXDirectShow* ds = VideoPlayer()) {
        HDC dc = Message.WParam ? reinterpret_cast<HDC>(Message.WParam) : Canvas()->Handle();
        VXIOAcquireHooks.ViewerPlayer.RepaintVideo(ds, Handle(), dc);
      }
    } catch (const std::exception&) {
      // The viewer's own picture is painted whatever the player does.
    }
  }
  TVXView::WMPaint(Message);
}

void TVexlaneView::PlaceVideo() {
  TVXDirectShow* ds = VideoPlayer();
  const TVXLayer* L = CurrentLayer();
  if (ds == nullptr || L == nullptr) return;
  const TVXIOViewerPlayerCalls& calls = VXIOAcquireHooks.ViewerPlayer;
  int32_t vw = 0, vh = 0;
  calls.GetVideoRenderNativeSize(ds, vw, vh);
  const TVXBitmap* b = L->Bitmap();
  if (vw <= 0 || vh <= 0 || b == nullptr || b->Width() <= 0 || b->Height() <= 0) return;
  // The layer's bitmap stands for a frame of the video's own size.
  const double fx = double(b->Width()) / vw, fy = double(b->Height()) / vh;
  const TVXDrawingInfo& d = L->DrawingInfo();
  const RECT src = RectOf(int64_t(d.XSrc / fx), int64_t(d.YSrc / fy), int64_t(d.WidthSrc / fx),
                          int64_t(d.HeightSrc / fy));
  const RECT dst = RectOf(d.XDst, d.YDst, d.WidthDst, d.HeightDst);
  calls.SetVideoRenderRect(ds, src, dst);
}

void TVexlaneView::ExcludeVideoClip(HDC DC) {
  RestoreVideoClip();
  const TVXLayer* L = CurrentLayer();
  if (DC == nullptr || L == nullptr || VideoPlayer() == nullptr) return;
  HRGN saved = CreateRectRgn(0, 0, 0, 0);
  if (GetClipRgn(DC, saved) != 1) {
    DeleteObject(saved);
    saved = nullptr;
  }
  const TVXDrawingInfo& d = L->DrawingInfo();
  const RECT r = RectOf(d.XDst, d.YDst, d.WidthDst, d.HeightDst);
  ExcludeClipRect(DC, r.left, r.top, r.right, r.bottom);
  fVideoClipDC = DC;
  fVideoClipSaved = saved;
}

void TVexlaneView::RestoreVideoClip() {
  if (fVideoClipDC == nullptr) return;
  SelectClipRgn(fVideoClipDC, fVideoClipSaved);
  if (fVideoClipSaved) DeleteObject(fVideoClipSaved);
  fVideoClipDC = nullptr;
  fVideoClipSaved = nullptr;
}

void TVexlaneView::NoteWindowHandle() {
  if (!HandleAllocated()) return;
  HWND h = Handle();
  if (fPaintedHandle != nullptr && fPaintedHandle != h) IO()->RecreatedTVexlaneViewHandle();
  fPaintedHandle = h;
}

// A new frame of a DirectShow player (LParam): no further frame is announced
// while the application handles this one.
void TVexlaneView::DShowNewFrame(TMessage& Message) {
  const TVXIOViewerPlayerCalls& calls = VXIOAcquireHooks.ViewerPlayer;
  auto* ds = reinterpret_cast<TVXDirectShow*>(Message.LParam);
  if (ds == nullptr || calls.Connected == nullptr) return;
  calls.SetAcceptNextFrame(ds, false);
  try {
    if (calls.Connected(ds) && OnDShowNewFrame) OnDShowNewFrame(static_cast<TVXView*>(this));
  } catch (...) {
    calls.SetAcceptNextFrame(ds, true);
    throw;
  }
  calls.SetAcceptNextFrame(ds, true);
}

// Events of a DirectShow player's graph (LParam): the application reads them
// in OnDShowEvent; without a handler the viewer reads one and notes the end
// of the stream.
void TVexlaneView::DShowEvent(TMessage& Message) {
  const TVXIOViewerPlayerCalls& calls = VXIOAcquireHooks.ViewerPlayer;
  auto* ds = reinterpret_cast<TVXDirectShow*>(Message.LParam);
  if (ds == nullptr || calls.Connected == nullptr || !calls.Connected(ds)) return;
  if (OnDShowEvent) {
    OnDShowEvent(static_cast<TVXView*>(this));
    return;
  }
  int32_t code = 0;
  if (calls.GetEventCode(ds, code) && code == kEventComplete) calls.SetEndOfStream(ds, true);
}

// A Media Foundation source reader's notification: LParam the reader, the
// low byte of WParam the kind. Kinds the readers do not send are dropped.
void TVexlaneView::MediaFoundationNotify(TMessage& Message) {
  if (Message.LParam == 0 || !OnMediaFoundationNotify) return;
  const uint32_t kind = uint32_t(Message.WParam) & 0xFFu;
  if (kind > uint32_t(vxmfnENDOFSTREAM)) return;
  OnMediaFoundationNotify(static_cast<TVXView*>(this), reinterpret_cast<void*>(Message.LParam),
                          TVXMediaFountationNotifyType(kind));
}
