// The order of the top-level windows and the window system's own
// activation: a press in a window that is not the active one activates it
// and brings it to the front, a press on (or a request to close) a window
// that waits for a modal one brings that one to the front instead. Where a
// display's window manager does this (IVXDisplay::ManagerActivates), the
// window system leaves it to the manager.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "winui/display.h"
#include "winui/win_input.h"
#include "winui/win_state.h"

using namespace vxwin;

namespace {

bool IsPopup(const Window& w) { return w.HasHints && w.Hints.Role >= wrDropDown; }

// The top-level window that a top-level window belongs to: its owner, or
// the one its hints name (lock held).
Window* OwnerOf(const Window& w) {
  Window* o = Find(w.Owner ? w.Owner : w.HasHints ? w.Hints.Owner : nullptr);
  while (o && o->Parent) o = Find(o->Parent);
  return o != &w ? o : nullptr;
}

// Whether Wnd owns w, itself or through the windows w belongs to (lock held).
bool OwnedBy(const Window& w, HWND Wnd) {
  int depth = 0;
  for (Window* o = OwnerOf(w); o && depth < 64; o = OwnerOf(*o), ++depth)
    if (o->H == Wnd) return true;
  return false;
}

IVXDisplay* ManagingDisplay(HWND Top) {
  IVXDisplay* d = VXCurrentDisplay();
  return d && d->ManagerActivates(Top) ? d : nullptr;
}

}  // namespace

namespace vxwin {

void PlaceTopLevel(Window& w, HWND After) {
  if (w.Parent) return;
  if (After == HWND_TOP || After == HWND_TOPMOST || After == HWND_NOTOPMOST) {
    w.Z = ++S().TopZ;
    return;
  }
  std::vector<Window*> tops;  // from the back to the front
  for (auto& [k, o] : S().Windows)
    if (!o->Parent && o.get() != &w) tops.push_back(o.get());
  std::stable_sort(tops.begin(), tops.end(), [](const Window* a, const Window* b) { return a->Z < b->Z; });
  auto at = tops.begin();
  if (After != HWND_BOTTOM) {
    at = std::find_if(tops.begin(), tops.end(), [After](const Window* o) { return o->H == After; });
    if (at == tops.end()) return;  // no such window: the place stays
  }
  tops.insert(at, &w);
  int64_t z = 0;
  for (Window* o : tops) o->Z = ++z;
  S().TopZ = z;
}

void RaiseTopLevel(HWND h, bool Tell) {
  std::vector<HWND> raised;
  {
    Lock l(S().M);
    Window* w = Find(h);
    if (!w || w->Parent) return;
    // The window, then the shown windows it owns, each in front of its
    // owner and in the order they had.
    std::vector<Window*> order{w};
    for (size_t i = 0; i < order.size(); ++i) {
      std::vector<Window*> owned;
      for (auto& [k, o] : S().Windows)
        if (!o->Parent && (o->Style & WS_VISIBLE) && OwnerOf(*o) == order[i] &&
            std::find(order.begin(), order.end(), o.get()) == order.end())
          owned.push_back(o.get());
      std::stable_sort(owned.begin(), owned.end(), [](const Window* a, const Window* b) { return a->Z < b->Z; });
      order.insert(order.end(), owned.begin(), owned.end());
    }
    // Nothing to do when they are in front already, in that order.
    int64_t behind = INT64_MIN;
    for (auto& [k, o] : S().Windows)
      if (!o->Parent && std::find(order.begin(), order.end(), o.get()) == order.end()) behind = std::max(behind, o->Z);
    bool inFront = true;
    for (Window* o : order) {
      inFront = inFront && o->Z > behind;
      behind = o->Z;
    }
    if (inFront && !Tell) return;
    for (Window* o : order) {
      o->Z = ++S().TopZ;
      raised.push_back(o->H);
    }
  }
  if (IVXDisplay* d = VXCurrentDisplay())
    for (HWND r : raised) d->WindowRaised(r);
}

bool MouseActivate(HWND h, LRESULT Hit, UINT Msg) {
  switch (Msg) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: break;
    default: return false;
  }
  const HWND top = VXTopLevelWindow(h);
  bool active = false;
  {
    Lock l(S().M);
    const Window* t = Find(top);
    // A pop-up takes no activation; a hidden or disabled window none.
    if (!t || IsPopup(*t) || !Visible(*t) || (t->Style & WS_DISABLED)) return false;
    active = S().Active == top;
  }
  IVXDisplay* d = VXCurrentDisplay();
  if (d && d->ManagerActivates(top)) return false;
  if (active) {
    // Another program's window may have come in front of it, or taken the
    // display's keyboard, meanwhile.
    RaiseTopLevel(top, true);
    if (d) d->WindowActivated(top);
    return false;
  }
  const LRESULT r = SendMessageW(h, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), MAKELPARAM(WORD(Hit), WORD(Msg)));
  if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT) && IsWindow(top) && GetActiveWindow() != top) SetActiveWindow(top);
  return r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT;
}

void PressOnDisabled(POINT Screen) {
  const HWND under = WindowFromPoint(Screen);
  const HWND top = under ? VXTopLevelWindow(under) : nullptr;
  // A disabled control of a window that takes input does nothing.
  if (!top || IsWindowEnabled(top) || ManagingDisplay(top)) return;
  VXCallOnWindowThread(top, [top] { VXShowModalWindowOf(top); });
}

}  // namespace vxwin

HWND VXModalWindowOf(HWND Wnd) {
  Lock l(S().M);
  const Window* w = Find(Wnd);
  if (!w || w->Parent || !(w->Style & WS_DISABLED)) return nullptr;
  const Window* best = nullptr;
  for (auto& [k, o] : S().Windows) {
    if (o.get() == w || o->Parent || !Visible(*o) || (o->Style & WS_DISABLED) || IsPopup(*o)) continue;
    if (!(o->HasHints && o->Hints.Modal) && !OwnedBy(*o, Wnd)) continue;
    if (!best || o->Z > best->Z) best = o.get();
  }
  return best ? best->H : nullptr;
}

bool VXShowModalWindowOf(HWND Wnd) {
  const HWND modal = VXModalWindowOf(Wnd);
  if (!modal) return false;
  if (GetActiveWindow() != modal) {
    SetActiveWindow(modal);
  } else {
    // Active already, perhaps behind another program's window or without
    // the display's keyboard.
    RaiseTopLevel(modal, true);
    if (IVXDisplay* d = VXCurrentDisplay(); d && !d->ManagerActivates(modal)) d->WindowActivated(modal);
  }
  return true;
}

bool VXWindowCloseRequest(HWND Wnd) {
  if (!IsWindow(Wnd)) return false;
  // A window that waits for a modal one (or that the program disabled)
  // is not closed under it.
  if (!IsWindowEnabled(Wnd)) {
    VXShowModalWindowOf(Wnd);
    return false;
  }
  SendMessageW(Wnd, WM_CLOSE, 0, 0);
  return true;
}
