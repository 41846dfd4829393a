/*
 * Sets up window gestures and turns gesture records into the viewer's gesture event.
 * VXRequestGestures builds one configuration entry for each enabled gesture and hands them to the
 * system. VXFireVexlaneGesture unpacks a GESTUREINFO's flags and 64-bit arguments into the event's
 * parameters. Two numeric helpers truncate and limit gesture values.
 */
#include "view/gesture_messages.h"

#include <algorithm>
#include <cmath>

#include "core/sysutils.h"

void VXRequestGestures(HWND h, bool Pan, bool Zoom, bool Rotate) {
  const TVXGestureEntries api = VXGestureEntries();
  if (api.SetGestureConfig == nullptr) return;
  // Touch registration is dropped first because a window registered for raw touch receives touch
  // messages instead of gesture messages.
  if (api.UnregisterTouchWindow != nullptr) api.UnregisterTouchWindow(h);
  // One slot per gesture kind; n counts the filled ones, so with all three off the system is
  // called with a count of 0.
  GESTURECONFIG cfg[3];
  UINT n = 0;
  if (Pan) {
    cfg[n].dwID = GID_PAN;
    cfg[n].dwWant = GC_PAN | GC_PAN_WITH_SINGLE_FINGER_VERTICALLY | GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY |
                    GC_PAN_WITH_INERTIA;
    // Blocking the gutter lets a pan drift off its first direction instead of staying locked to
    // it.
    cfg[n].dwBlock = GC_PAN_WITH_GUTTER;
    ++n;
  }
  if (Zoom) {
    cfg[n].dwID = GID_ZOOM;
    cfg[n].dwWant = GC_ZOOM;
    cfg[n].dwBlock = 0;
    ++n;
  }
  if (Rotate) {
    cfg[n].dwID = GID_ROTATE;
    cfg[n].dwWant = GC_ROTATE;
    cfg[n].dwBlock = 0;
    ++n;
  }
  api.SetGestureConfig(h, 0, n, cfg, sizeof(GESTURECONFIG));
}

void VXFireVexlaneGesture(const TVXVexlaneGestureEvent& Event, TVXView* Sender, const GESTUREINFO& Info,
                          bool& Handled) {
  if (!Event) return;
  TVXGestureFlags flags = 0;
  if (Info.dwFlags & GF_BEGIN) flags |= VXGestureFlag(vxgfBegin);
  if (Info.dwFlags & GF_INERTIA) flags |= VXGestureFlag(vxgfInertia);
  if (Info.dwFlags & GF_END) flags |= VXGestureFlag(vxgfEnd);
  // The high half carries two 16-bit values. For example, high = 0x00030002 passes 2, 3 and 196610
  // as the last three arguments.
  const uint32_t high = uint32_t(Info.ullArguments >> 32);
  // The system's gesture id is shifted down by one, so id 3 arrives as TVXGestureID 2.
  Event(Sender, flags, TVXGestureID(Info.dwID - 1), TSmallPoint{Info.ptsLocation.x, Info.ptsLocation.y},
        int32_t(uint32_t(Info.ullArguments)), int32_t(high & 0xFFFF), int32_t(high >> 16), int32_t(high), Handled);
}

int32_t VXGestureTrunc(double v) {
  if (!std::isfinite(v)) return 0;
  // Truncates toward zero and then clamps, so -2.7 gives -2 and 3e9 gives INT32_MAX.
  return int32_t(std::clamp(std::trunc(v), double(INT32_MIN), double(INT32_MAX)));
}

// With Lo 10, Hi 3 and v 5, max gives 10 and min gives 3.
double VXGestureLimit(double v, double Lo, double Hi) { return std::min(Hi, std::max(Lo, v)); }
