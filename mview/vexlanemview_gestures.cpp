// Touch gestures of the thumbnail viewer: a pinch zooms the cells, a pan
// scrolls the grid, each within its option's limits, multiplier and
// snapping. The program sees every gesture first (OnVexlaneGesture) and may
// take it over.
#include <algorithm>
#include <cmath>

#include "core/sysutils.h"
#include "mview/vexlanemview.h"
#include "winui/win_gesture.h"
#include "winui/win_window.h"

TVXMViewerGestures::TVXMViewerGestures() {
  fPan.SetEnabled(false);
  fPan.SetInertia(true);
  fPan.SetMultiplier(1.0);
  fPan.SetSnapValues(false);
  fPan.SetSnapDelta(0);
  fZoom.SetEnabled(false);
  fZoom.SetInertia(true);
  fZoom.SetMin(1.0);
  fZoom.SetMax(8000.0);
  fZoom.SetMultiplier(1.0);
  fZoom.SetSnapValues(true);
  fZoom.SetSnapDelta(5.0);
}

namespace {

int32_t Trunc(double v) {
  if (!std::isfinite(v)) return 0;
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// Within Lo..Hi as the limits read: the upper limit wins when they cross.
double Limit(double v, double Lo, double Hi) { return std::min(Hi, std::max(Lo, v)); }

}  // namespace

void TVexlaneMView::DoVexlaneGesture(const GESTUREINFO& Info, bool& Handled) {
  if (!OnVexlaneGesture) return;
  TVXGestureFlags flags = 0;
  if (Info.dwFlags & GF_BEGIN) flags |= VXGestureFlag(vxgfBegin);
  if (Info.dwFlags & GF_INERTIA) flags |= VXGestureFlag(vxgfInertia);
  if (Info.dwFlags & GF_END) flags |= VXGestureFlag(vxgfEnd);
  const uint32_t high = uint32_t(Info.ullArguments >> 32);
  OnVexlaneGesture(static_cast<TVXView*>(this), flags, TVXGestureID(Info.dwID - 1),
                   TSmallPoint{Info.ptsLocation.x, Info.ptsLocation.y}, int32_t(uint32_t(Info.ullArguments)),
                   int32_t(high & 0xFFFF), int32_t(high >> 16), int32_t(high), Handled);
}

void TVexlaneMView::WMGestureNotify(TMessage& Message) {
  TVXView::WMGestureNotify(Message);
  if (!fGestures->Enabled() || !VXGesturesAvailable()) return;
  const TVXGestureEntries api = VXGestureEntries();
  if (api.SetGestureConfig == nullptr) return;
  if (api.UnregisterTouchWindow != nullptr) api.UnregisterTouchWindow(Handle());
  GESTURECONFIG cfg[2];
  UINT n = 0;
  if (fGestures->Pan()->Enabled()) {
    cfg[n].dwID = GID_PAN;
    cfg[n].dwWant = GC_PAN | GC_PAN_WITH_SINGLE_FINGER_VERTICALLY | GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY |
                    GC_PAN_WITH_INERTIA;
    cfg[n].dwBlock = GC_PAN_WITH_GUTTER;
    ++n;
  }
  if (fGestures->Zoom()->Enabled()) {
    cfg[n].dwID = GID_ZOOM;
    cfg[n].dwWant = GC_ZOOM;
    cfg[n].dwBlock = 0;
    ++n;
  }
  api.SetGestureConfig(Handle(), 0, n, cfg, sizeof(GESTURECONFIG));
}

void TVexlaneMView::WMGesture(TMessage& Message) {
  Message.Result = 1;
  const TVXGestureEntries api = VXGestureEntries();
  if (!fGestures->Enabled() || !VXGesturesAvailable() || api.GetGestureInfo == nullptr) {
    TVXView::WMGesture(Message);
    return;
  }
  const HGESTUREINFO h = reinterpret_cast<HGESTUREINFO>(Message.LParam);
  GESTUREINFO gi;
  if (!api.GetGestureInfo(h, &gi)) {
    TVXView::WMGesture(Message);
    return;
  }
  const bool oldUser = fUserAction;
  fUserAction = true;
  bool handled = false;
  DoVexlaneGesture(gi, handled);
  if (handled) {
    Message.Result = 0;
  } else {
    const bool begin = (gi.dwFlags & GF_BEGIN) != 0;
    const bool inertia = (gi.dwFlags & GF_INERTIA) != 0;
    const int32_t arg = int32_t(uint32_t(gi.ullArguments));
    const int32_t gx = gi.ptsLocation.x, gy = gi.ptsLocation.y;
    TVXGestureZoomOptions* zo = fGestures->Zoom();
    TVXGesturePanOptions* po = fGestures->Pan();
    if (gi.dwID == GID_ZOOM) {
      if (begin) {
        fGestureStartValue = arg;
        fGestureBaseZoom = fZoom;
      } else if (zo->Enabled() && (!inertia || zo->Inertia()) && fGestureStartValue > 0) {
        // A pinch that began at distance 0 has no ratio: it is ignored.
        double z = double(arg) / fGestureStartValue * fGestureBaseZoom;
        z = Limit(z, zo->Min(), zo->Max()) * zo->Multiplier();
        if (zo->SnapValues() && std::fabs(z - 100) <= zo->SnapDelta()) z = 100;
        SetZoom(z);
        Message.Result = 0;
      }
    } else if (gi.dwID == GID_PAN) {
      if (begin) {
        fGestureStartX = gx;
        fGestureStartY = gy;
        fGestureBaseViewX = fViewX;
        fGestureBaseViewY = fViewY;
      } else if (po->Enabled() && (!inertia || po->Inertia())) {
        const TRect b = po->BoundingBox();
        const double vx = Limit(double(fGestureStartX) + fGestureBaseViewX - gx, b.Left, b.Right) * po->Multiplier();
        const double vy = Limit(double(fGestureStartY) + fGestureBaseViewY - gy, b.Top, b.Bottom) * po->Multiplier();
        SetViewX(Trunc(vx));
        SetViewY(Trunc(vy));
        Message.Result = 0;
      }
    }
  }
  fUserAction = oldUser;
  if (Message.Result == 0) {
    if (api.CloseGestureInfoHandle != nullptr) api.CloseGestureInfoHandle(h);
  } else {
    TVXView::WMGesture(Message);
  }
}
