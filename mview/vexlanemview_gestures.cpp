// Touch gestures of the thumbnail viewer: a pinch zooms the cells, a pan
// scrolls the grid, each within its option's limits, multiplier and
// snapping. The program sees every gesture first (OnVexlaneGesture) and may
// take it over.
#include <algorithm>
#include <cmath>

#include "core/sysutils.h"
#include "mview/vexlanemview.h"
#include "view/gesture_messages.h"
#include "winui/win_gesture.h"
#include "winui/win_window.h"

// Both gestures start disabled with inertia on; zoom is kept between 1 and 8000 and snaps to 100
// when within 5 of it, while pan does not snap.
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

void TVexlaneMView::DoVexlaneGesture(const GESTUREINFO& Info, bool& Handled) {
  VXFireVexlaneGesture(OnVexlaneGesture, static_cast<TVXView*>(this), Info, Handled);
}

// Asks the system for only the pan and zoom gestures that are enabled in the options, and only
// while gestures as a whole are enabled and available.
void TVexlaneMView::WMGestureNotify(TMessage& Message) {
  TVXView::WMGestureNotify(Message);
  if (!fGestures->Enabled() || !VXGesturesAvailable()) return;
  VXRequestGestures(Handle(), fGestures->Pan()->Enabled(), fGestures->Zoom()->Enabled(), false);
}

void TVexlaneMView::WMGesture(TMessage& Message) {
  // A result of 1 means the message was not consumed. Each branch that acts sets it to 0, and the
  // end of the method uses it to decide between closing the handle here and passing the message to
  // the base class.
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
  // The zoom and view setters then treat the change as the user's. The old value is restored
  // before the method returns.
  const bool oldUser = fUserAction;
  fUserAction = true;
  bool handled = false;
  DoVexlaneGesture(gi, handled);
  if (handled) {
    Message.Result = 0;
  } else {
    const bool begin = (gi.dwFlags & GF_BEGIN) != 0;
    const bool inertia = (gi.dwFlags & GF_INERTIA) != 0;
    // For a zoom, the low 32 bits hold the distance between the two touch points.
    const int32_t arg = int32_t(uint32_t(gi.ullArguments));
    const int32_t gx = gi.ptsLocation.x, gy = gi.ptsLocation.y;
    TVXGestureZoomOptions* zo = fGestures->Zoom();
    TVXGesturePanOptions* po = fGestures->Pan();
    if (gi.dwID == GID_ZOOM) {
      if (begin) {
        // Later zoom steps are scaled from these begin values. For example, a start distance of
        // 200, a current distance of 300 and a base zoom of 100 give 150.
        fGestureStartValue = arg;
        fGestureBaseZoom = fZoom;
      } else if (zo->Enabled() && (!inertia || zo->Inertia()) && fGestureStartValue > 0) {
        // A pinch that began at distance 0 has no ratio: it is ignored.
        double z = double(arg) / fGestureStartValue * fGestureBaseZoom;
        // The multiplier is applied after the clamp, so a multiplier above 1 can take the zoom
        // past Max.
        z = VXGestureLimit(z, zo->Min(), zo->Max()) * zo->Multiplier();
        // With the default delta of 5, a computed 96 becomes exactly 100.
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
        // The view moves against the finger. From start x 400 and base view 0, a finger at x 360
        // gives view x 40, which is then clamped to the box and multiplied.
        const double vx = VXGestureLimit(double(fGestureStartX) + fGestureBaseViewX - gx, b.Left, b.Right) * po->Multiplier();
        const double vy = VXGestureLimit(double(fGestureStartY) + fGestureBaseViewY - gy, b.Top, b.Bottom) * po->Multiplier();
        SetViewX(VXGestureTrunc(vx));
        SetViewY(VXGestureTrunc(vy));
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
