// Touch gestures of the viewer: a two-finger zoom changes the zoom, a pan
// scrolls the view or moves the current layer, a rotation turns the current
// layer, each within its option's limits, multiplier and snapping. The
// program sees every gesture first (OnVexlaneGesture) and may take it over.
#include <algorithm>
#include <cmath>

#include "core/layer.h"
#include "core/sysutils.h"
#include "view/vexlaneview.h"
#include "view/gesture_messages.h"
#include "winui/win_gesture.h"
#include "winui/win_window.h"

// ---------------------------------------------------------------------------
// Options

void TVXGestureOptions::SetEnabled(bool Value) {
  // Turning an option on switches off each other option in its fDisables list, skipping null
  // entries and itself. Turning one off touches no other option, so the nested call with false
  // returns at the next line, and the entries that pan and layer move hold for each other cannot
  // recurse.
  fEnabled = Value;
  if (!Value) return;
  for (TVXGestureOptions* o : fDisables)
    if (o != nullptr && o != this) o->SetEnabled(false);
}

// Pan and layer move list each other in Disables(), so enabling either one through SetEnabled
// switches the other off. Zoom and layer rotate snap within 5 units, and only pan and zoom follow
// inertia steps.
TVXViewerGestures::TVXViewerGestures() {
  fPan.SetInertia(true);
  fPan.SetSnapValues(false);
  fPan.SetSnapDelta(0);
  fPan.Disables().push_back(&fLayerMove);

  fZoom.SetInertia(true);
  fZoom.SetMin(1.0);
  fZoom.SetMax(8000.0);
  fZoom.SetSnapValues(true);
  fZoom.SetSnapDelta(5.0);

  fLayerRotate.SetInertia(false);
  fLayerRotate.SetSnapValues(true);
  fLayerRotate.SetSnapDelta(5.0);

  fLayerMove.SetInertia(false);
  fLayerMove.SetSnapValues(true);
  fLayerMove.SetSnapDelta(5.0);
  fLayerMove.Disables().push_back(&fPan);
}

// ---------------------------------------------------------------------------
// The viewer

void TVexlaneView::DoVexlaneGesture(const GESTUREINFO& Info, bool& Handled) {
  VXFireVexlaneGesture(OnVexlaneGesture, static_cast<TVXView*>(this), Info, Handled);
}

void TVexlaneView::WMGestureNotify(TMessage& Message) {
  TVXView::WMGestureNotify(Message);
  // Layer move has no gesture kind of its own because it is driven by the pan gesture. Pan is
  // therefore requested when either pan or layer move is enabled.
  if (!fGestures->Enabled() || !VXGesturesAvailable()) return;
  VXRequestGestures(Handle(), fGestures->Pan()->Enabled() || fGestures->LayerMove()->Enabled(), fGestures->Zoom()->Enabled(),
                    fGestures->LayerRotate()->Enabled());
}

void TVexlaneView::WMGesture(TMessage& Message) {
  // A result of 1 marks the message as not handled. Each branch that acts sets it to 0, and the
  // end of the method uses this to decide whether the handle is closed here or passed on to the
  // base class.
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
  bool handled = false;
  // The program's handler sees the gesture before any built-in action. If it sets handled, the
  // viewer does nothing with the gesture itself.
  DoVexlaneGesture(gi, handled);
  if (handled) {
    Message.Result = 0;
  } else {
    const bool begin = (gi.dwFlags & GF_BEGIN) != 0;
    const bool inertia = (gi.dwFlags & GF_INERTIA) != 0;
    // The low 32 bits of ullArguments hold the distance between the fingers for a zoom and the
    // angle for a rotation.
    const int32_t arg = int32_t(uint32_t(gi.ullArguments));
    const int32_t gx = gi.ptsLocation.x, gy = gi.ptsLocation.y;
    TVXGestureZoomOptions* zo = fGestures->Zoom();
    TVXGesturePanOptions* po = fGestures->Pan();
    TVXGestureLayerMoveOptions* mo = fGestures->LayerMove();
    TVXGestureLayerRotateOptions* ro = fGestures->LayerRotate();
    // With no valid current layer this is null. Layer move and layer rotate then change nothing
    // but still mark the message handled.
    TVXLayer* layer =
        fLayersCurrent >= 0 && fLayersCurrent < LayersCount() ? fLayers[size_t(fLayersCurrent)].get() : nullptr;
    switch (gi.dwID) {
      case GID_ZOOM:
        if (begin) {
          // The start distance and zoom are kept so that each later step scales the base zoom by
          // the ratio. For example, a start of 200, a current 300 and a base zoom of 100 give 150.
          fGestureStartValue = arg;
          fGestureBaseZoom = fZoomX;
          if (zo->Enabled()) Message.Result = 0;
        } else if (zo->Enabled() && (!inertia || zo->Inertia())) {
          // A step with no start distance (no beginning seen) has no ratio.
          if (fGestureStartValue != 0) {
            double z = double(arg) / fGestureStartValue * fGestureBaseZoom;
            // The limits apply before the multiplier. With the default snap delta of 5, a zoom of
            // 97 becomes 100.
            z = VXGestureLimit(z, zo->Min(), zo->Max()) * zo->Multiplier();
            if (zo->SnapValues() && std::fabs(z - 100) <= zo->SnapDelta()) z = 100;
            SetZoom(z);
          }
          Message.Result = 0;
        }
        break;
      case GID_PAN:
        if (begin) {
          fGestureStartX = gx;
          fGestureStartY = gy;
          fGestureBaseViewX = fViewX;
          fGestureBaseViewY = fViewY;
          fGestureBasePosX = layer ? layer->PosX() : 0;
          fGestureBasePosY = layer ? layer->PosY() : 0;
          if (po->Enabled() || mo->Enabled()) Message.Result = 0;
        } else if (po->Enabled() && (!inertia || po->Inertia())) {
          const TRect b = po->BoundingBox();
          // The view offset is the base offset plus how far the finger is from its start. A drag
          // 30 pixels to the right from a view of 100 gives 70. The result is limited to the
          // bounding box, multiplied, then truncated.
          const double vx = VXGestureLimit(double(fGestureStartX) + fGestureBaseViewX - gx, b.Left, b.Right) * po->Multiplier();
          const double vy = VXGestureLimit(double(fGestureStartY) + fGestureBaseViewY - gy, b.Top, b.Bottom) * po->Multiplier();
          SetViewX(VXGestureTrunc(vx));
          SetViewY(VXGestureTrunc(vy));
          Message.Result = 0;
        } else if (mo->Enabled() && (!inertia || mo->Inertia())) {
          if (layer != nullptr) {
            const TRect b = mo->BoundingBox();
            // Dividing by zoom/100 turns screen pixels into bitmap pixels. At zoom 200, a drag 30
            // pixels to the right moves the layer 15 to the right of its base position.
            double px = fGestureBasePosX - double(VXGestureTrunc((double(fGestureStartX) - gx) / (fZoomX / 100)));
            double py = fGestureBasePosY - double(VXGestureTrunc((double(fGestureStartY) - gy) / (fZoomY / 100)));
            px = VXGestureLimit(px, b.Left, b.Right) * mo->Multiplier();
            py = VXGestureLimit(py, b.Top, b.Bottom) * mo->Multiplier();
            if (mo->SnapValues()) {
              if (std::fabs(px) <= mo->SnapDelta()) px = 0;
              if (std::fabs(py) <= mo->SnapDelta()) py = 0;
            }
            layer->SetPosX(VXGestureTrunc(px));
            layer->SetPosY(VXGestureTrunc(py));
            Update();
          }
          Message.Result = 0;
        }
        break;
      case GID_ROTATE:
        if (begin) {
          fGestureBaseRotate = layer ? layer->Rotate() : 0;
          if (ro->Enabled()) Message.Result = 0;
        } else if (ro->Enabled() && (!inertia || ro->Inertia())) {
          if (layer != nullptr) {
            const double pi = 3.14159265358979323846;
            // The argument maps 0..65535 onto -2π..2π. For example, 49151 gives π, which is 180
            // degrees added to the layer's rotation at the start.
            const double rad = double(arg) / 65535 * 4 * pi - 2 * pi;
            double a = rad * 180 / pi + fGestureBaseRotate;
            a = VXGestureLimit(a, ro->Min(), ro->Max()) * ro->Multiplier();
            // Snapping compares the angle within one turn against each multiple of 45, and a match
            // replaces the whole angle. So 407 (47 within the turn) snaps to 45, not 405, and -407
            // snaps to -45.
            if (ro->SnapValues() && std::isfinite(a)) {
              // The angle within one turn, keeping its sign: 0 <= r < 360,
              // or -360 <= r < 0 for a negative angle.
              const bool negative = a < 0;
              auto reduce = [negative](double v) {
                const double r = std::fmod(v, 360.0);
                // A negative whole turn such as -720 reduces to -360 instead of 0, so it is
                // matched against the -360 end of the negative multiples.
                return negative && r == 0 && v != 0 ? -360.0 : r;
              };
              double r = reduce(a);
              // Every multiple from 0 to 8×45 is tested in turn. When a later one also lies within
              // the delta it replaces the earlier match, and r is recomputed after each
              // replacement.
              for (int k = 0; k <= 8; ++k) {
                const double s = negative ? -k * 45.0 : k * 45.0;
                if (std::fabs(s - r) <= ro->SnapDelta()) {
                  a = s;
                  r = reduce(a);
                }
              }
            }
            layer->SetRotate(a);
            Update();
          }
          Message.Result = 0;
        }
        break;
      default:
        break;
    }
  }
  // A handled gesture's info handle is closed here. An unhandled one goes to the base class
  // together with its handle.
  if (Message.Result == 0) {
    if (api.CloseGestureInfoHandle != nullptr) api.CloseGestureInfoHandle(h);
  } else {
    TVXView::WMGesture(Message);
  }
}
