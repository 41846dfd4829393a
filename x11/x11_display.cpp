// The X11 display: top-level windows as X windows, their pictures put with
// XPutImage, the server's input handed to the window system.
// The window system's headers first: Xlib's macros (None, True, Bool, ...)
// must not meet them.
#include "platform/utf.h"
#include "winui/display.h"
#include "winui/gdi.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_window.h"
#include "x11/x11_clipboard.h"
#include "x11/x11display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrender.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <chrono>
#include <csetjmp>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The virtual key of an X key symbol, the key's symbol without modifiers
// (the keys of the main block by their place on a US keyboard); 0 for keys
// without one (their characters still come).
int VirtualKeyOf(KeySym k) {
  if (k >= XK_a && k <= XK_z) return int('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return int('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return int('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F24) return VK_F1 + int(k - XK_F1);
  if (k >= XK_KP_0 && k <= XK_KP_9) return 0x60 + int(k - XK_KP_0);  // VK_NUMPAD0 ..
  switch (k) {
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_Insert:
    case XK_KP_Insert: return VK_INSERT;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    case XK_KP_Begin: return 0x0C;  // VK_CLEAR
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Escape: return VK_ESCAPE;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;
    case XK_space: return VK_SPACE;
    // The modifiers by side: their messages carry VK_SHIFT, VK_CONTROL and
    // VK_MENU with the side in the key data.
    case XK_Shift_L: return VK_LSHIFT;
    case XK_Shift_R: return VK_RSHIFT;
    case XK_Control_L: return VK_LCONTROL;
    case XK_Control_R: return VK_RCONTROL;
    case XK_Alt_L: return VK_LMENU;
    case XK_Alt_R: return VK_RMENU;
    case XK_Pause: return VK_PAUSE;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_Print: return 0x2C;        // VK_SNAPSHOT
    case XK_Super_L: return 0x5B;      // VK_LWIN
    case XK_Super_R: return 0x5C;      // VK_RWIN
    case XK_Menu: return 0x5D;         // VK_APPS
    case XK_Num_Lock: return 0x90;     // VK_NUMLOCK
    case XK_Scroll_Lock: return 0x91;  // VK_SCROLL
    case XK_plus:
    case XK_equal: return VK_OEM_PLUS;  // the main keyboard's + (= unshifted)
    case XK_minus: return VK_OEM_MINUS;
    case XK_semicolon: return 0xBA;     // VK_OEM_1
    case XK_comma: return 0xBC;         // VK_OEM_COMMA
    case XK_period: return 0xBE;        // VK_OEM_PERIOD
    case XK_slash: return 0xBF;         // VK_OEM_2
    case XK_grave: return 0xC0;         // VK_OEM_3
    case XK_bracketleft: return 0xDB;   // VK_OEM_4
    case XK_backslash: return 0xDC;     // VK_OEM_5
    case XK_bracketright: return 0xDD;  // VK_OEM_6
    case XK_apostrophe: return 0xDE;    // VK_OEM_7
    case XK_less: return 0xE2;          // VK_OEM_102, the key beside left Shift
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Multiply: return 0x6A;   // VK_MULTIPLY
    case XK_KP_Divide: return 0x6F;     // VK_DIVIDE
    case XK_KP_Decimal: return 0x6E;    // VK_DECIMAL
    case XK_KP_Separator: return 0x6C;  // VK_SEPARATOR
  }
  return 0;
}

// The character of a key symbol without an input method: Latin-1 symbols
// are their code points, 0x01xxxxxx symbols carry a Unicode value.
char32_t CharOfKeySym(KeySym k) {
  if ((k >= 0x20 && k <= 0x7E) || (k >= 0xA0 && k <= 0xFF)) return char32_t(k);
  if ((k & 0xFF000000) == 0x01000000) return char32_t(k & 0x00FFFFFF);
  switch (k) {
    case XK_Return:
    case XK_KP_Enter: return U'\r';
    case XK_Tab: return U'\t';
    case XK_BackSpace: return 8;
    case XK_Escape: return 27;
  }
  return 0;
}

// The characters a key press gives as the window system delivers them:
// control characters only for Return, Tab, Backspace, Escape and Ctrl with a
// letter; with Ctrl held no printable character (Ctrl+C is a shortcut).
std::u16string CharsOfKey(const std::string& UTF8, unsigned State) {
  const bool ctrl = (State & ControlMask) != 0;
  std::u16string out;
  for (char16_t c : VXUTF8ToUTF16(UTF8)) {
    if (c == 0x7F || (c >= 0x80 && c < 0xA0)) continue;
    if (c < 0x20 ? !(ctrl || c == '\r' || c == '\t' || c == 8 || c == 27) : ctrl) continue;
    out += c;
  }
  return out;
}

// The protocol's SetInputFocus request (X_SetInputFocus of Xproto.h, whose
// BOOL meets the window system's).
constexpr unsigned char kSetInputFocusRequest = 42;

// Xlib's error handler before ours.
int (*gPreviousErrorHandler)(Display*, XErrorEvent*) = nullptr;

// A window is destroyed on the event connection while a picture for it may
// still be on its way over the drawing connection: the server's refusal of
// that picture (the window or drawable is gone) is no fault, nor that of
// the focus for a window hidden meanwhile. Every other error goes to the
// handler that was there before.
int IgnoreGoneWindows(Display* D, XErrorEvent* E) {
  if (E->error_code == BadWindow || E->error_code == BadDrawable) return 0;
  // The focus given to a window that was unmapped meanwhile.
  if (E->error_code == BadMatch && E->request_code == kSetInputFocusRequest) return 0;
  return gPreviousErrorHandler ? gPreviousErrorHandler(D, E) : 0;
}

// The connections of the open displays. Xlib's default handler of a broken
// connection ends the process from whatever thread met it; for these the
// display's own exit handler takes note instead, and the calls on the
// connection fail from then on.
std::mutex gOwnConnectionsLock;
std::vector<Display*> gOwnConnections;
int (*gPreviousIOErrorHandler)(Display*) = nullptr;

int KeepOwnConnectionsAlive(Display* D) {
  {
    std::lock_guard<std::mutex> g(gOwnConnectionsLock);
    if (std::find(gOwnConnections.begin(), gOwnConnections.end(), D) != gOwnConnections.end()) return 0;
  }
  return gPreviousIOErrorHandler ? gPreviousIOErrorHandler(D) : 0;
}

// Xlib meets a broken connection inside one of its calls: it gives up the
// display's lock there, keeps the display's user lock for the thread that
// met it, and calls the connection's exit handler. A handler that returns
// sends that thread back into the call, which then gives up the lock a
// second time (a lock nobody holds, or another thread's), and every other
// thread that calls on the connection afterwards waits for the user lock
// for ever. So the calls on a connection run from a point the exit handler
// jumps back to: the call that met the break is left where it was, and
// nothing calls on that connection again.
struct TCallsOn {
  Display* D;
  std::jmp_buf Back;
  TCallsOn* Outer;
};
thread_local TCallsOn* tCallsOn = nullptr;

// Runs Calls, Xlib calls on D; false when D broke under them (the rest of
// them is left out). A break leaves Calls without unwinding it: while it is
// in an Xlib call on D it holds no object that needs destroying (no
// string, vector or lock of its own; those of the caller stay whole).
template <class F>
bool CallsOn(Display* D, F&& Calls) {
  TCallsOn c{D, {}, tCallsOn};
  tCallsOn = &c;
  if (setjmp(c.Back) != 0) {
    tCallsOn = c.Outer;
    return false;
  }
  Calls();
  tCallsOn = c.Outer;
  return true;
}

// The exit handler's way back: to this thread's innermost calls on D.
void BackFromBrokenCalls(Display* D) {
  for (TCallsOn* c = tCallsOn; c; c = c->Outer)
    if (c->D == D) std::longjmp(c->Back, 1);
}

// The largest width or height of an X window.
constexpr int kMostXSize = 32767;

class TVXX11Display : public IVXDisplay {
  // An event as read, with the virtual key and the characters of a key,
  // and the modifiers it tells of (VXInputModifiers; Known 0: none).
  struct TEvent {
    XEvent E{};
    int VirtualKey = 0;
    std::u16string Text;
    uint32_t ModKnown = 0, ModState = 0;
  };

 public:
  ~TVXX11Display() override { Close(); }

  // True once the server went away (or a connection to it broke).
  bool Lost() const { return fLost; }

  // The default screen's size in pixels.
  void ScreenSize(int& Width, int& Height) {
    std::lock_guard<std::mutex> l(fLock);
    const int screen = DefaultScreen(fEvents);
    Width = DisplayWidth(fEvents, screen);
    Height = DisplayHeight(fEvents, screen);
  }
  bool Open(const std::string& Name) {
    XInitThreads();
    static std::once_flag handler;
    std::call_once(handler, [] {
      gPreviousErrorHandler = XSetErrorHandler(IgnoreGoneWindows);
      gPreviousIOErrorHandler = XSetIOErrorHandler(KeepOwnConnectionsAlive);
    });
    const char* name = Name.empty() ? nullptr : Name.c_str();
    fLost = false;
    fEvents = Connect(name);
    if (!fEvents) return false;
    fDraw = Connect(name);
    if (!fDraw) {
      Close();
      return false;
    }
    const bool up = CallsOn(fEvents, [this] {
      // Characters as X composes them (Shift, AltGr, dead keys, an input
      // method the user set up); without one, X's own composing.
      XSetLocaleModifiers("");
      fIM = XOpenIM(fEvents, nullptr, nullptr, nullptr);
      if (!fIM) {
        XSetLocaleModifiers("@im=none");
        fIM = XOpenIM(fEvents, nullptr, nullptr, nullptr);
      }
      fDeleteWindow = XInternAtom(fEvents, "WM_DELETE_WINDOW", False);
      fProtocols = XInternAtom(fEvents, "WM_PROTOCOLS", False);
      const char* names[kAtomCount] = {"_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                       "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
                                       "_NET_WM_WINDOW_TYPE_POPUP_MENU", "_NET_WM_WINDOW_TYPE_TOOLTIP",
                                       "_NET_WM_STATE", "_NET_WM_STATE_MODAL", "_NET_WM_PID", "_MOTIF_WM_HINTS",
                                       "_NET_SUPPORTING_WM_CHECK", "_NET_FRAME_EXTENTS",
                                       "_NET_REQUEST_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW"};
      XInternAtoms(fEvents, const_cast<char**>(names), kAtomCount, False, fAtoms);
      fScreenWidth = DisplayWidth(fEvents, DefaultScreen(fEvents));
      fScreenHeight = DisplayHeight(fEvents, DefaultScreen(fEvents));
      XDisplayKeycodes(fEvents, &fMinKeyCode, &fMaxKeyCode);
      ReadModifierKeysLocked();
    });
    if (!up) {
      Close();
      return false;
    }
    fStop = false;
    fThread = std::thread([this] { EventLoop(); });
    return true;
  }

  void Close() {
    if (fThread.joinable()) {
      fStop = true;
      fThread.join();
    }
    {
      std::lock_guard<std::mutex> g(fLock);
      if (fEvents) {
        OnEvents([this] {
          for (auto& [w, ic] : fInputContexts) XDestroyIC(ic);
          if (fIM) XCloseIM(fIM);
          for (auto& [h, w] : fWindows) XDestroyWindow(fEvents, w);
          for (auto& [h, c] : fCursors) XFreeCursor(fEvents, c);
        });
        Disconnect(fEvents);
        fInputContexts.clear();
        fIM = nullptr;
        fWindows.clear();
        fManaged.clear();
        fToldLimits.clear();
        fHandles.clear();
        fNextComparison.clear();
        fCursors.clear();
        fEvents = nullptr;
      }
    }
    if (fDraw) {
      Disconnect(fDraw);
      fDraw = nullptr;
    }
  }

  // Whether a window manager took the window when its X window was made.
  bool Managed(HWND h) {
    std::lock_guard<std::mutex> g(fLock);
    return fManaged.count(h) != 0;
  }

  // 0 once the server went away: nothing more is sent to it.
  Window XWindowOf(HWND h) {
    if (fLost) return 0;
    std::lock_guard<std::mutex> g(fLock);
    auto it = fWindows.find(h);
    return it == fWindows.end() ? 0 : it->second;
  }

  // ---- IVXDisplay (the windows' thread) ----
  void SurfaceChanged(HWND Wnd) override {
    HWND top = VXTopLevelWindow(Wnd);
    if (top && XWindowOf(top)) Paint(top);
  }
  void WindowDestroyed(HWND Wnd) override {
    std::lock_guard<std::mutex> g(fLock);
    auto it = fWindows.find(Wnd);
    if (it == fWindows.end()) return;
    const Window w = it->second;
    XIC ic = nullptr;
    if (auto i = fInputContexts.find(w); i != fInputContexts.end()) {
      ic = i->second;
      fInputContexts.erase(i);
    }
    fHandles.erase(w);
    fWindows.erase(it);
    fManaged.erase(Wnd);
    fToldLimits.erase(Wnd);
    if (fPopup == Wnd) fPopup = nullptr;
    fNextComparison.erase(Wnd);
    fLastPut.erase(Wnd);
    OnEvents([&] {
      if (ic) XDestroyIC(ic);
      XDestroyWindow(fEvents, w);
      XFlush(fEvents);
    });
  }
  void WindowShown(HWND Wnd, bool Visible) override {
    if (Visible) {
      Window w = XWindowOf(Wnd);
      if (!w) w = Create(Wnd);
      if (!w) return;
      // A form shown again may have become modal meanwhile: the manager
      // reads its state when it is mapped.
      const TShape s = ShapeOf(Wnd);
      {
        std::lock_guard<std::mutex> g(fLock);
        if (!OnEvents([&] {
              SetHintsLocked(w, s);
              XMapRaised(fEvents, w);
              if (IsPopup(s.Hints) && s.Hints.Role != wrTooltip) {
                // Clicks outside the pop-up come to it (those on the
                // program's other windows go to them), so that it closes.
                XGrabPointer(fEvents, w, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask,
                             GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
                fPopup = Wnd;
              }
              XFlush(fEvents);
            }))
          return;
      }
      Paint(Wnd);
    } else if (Window w = XWindowOf(Wnd)) {
      // A sub-menu closing gives the clicks back to the menu it opened
      // from, while that one is open.
      TVXWindowHints hints;
      VXReadWindowHints(Wnd, hints);
      TVXWindowHints ownerHints;
      HWND back = hints.Owner && IsWindowVisible(hints.Owner) && VXReadWindowHints(hints.Owner, ownerHints) &&
                          IsPopup(ownerHints) && ownerHints.Role != wrTooltip
                      ? hints.Owner
                      : nullptr;
      const Window backX = back ? XWindowOf(back) : 0;
      std::lock_guard<std::mutex> g(fLock);
      OnEvents([&] {
        if (fPopup == Wnd) {
          if (backX) {
            XGrabPointer(fEvents, backX, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime);
            fPopup = back;
          } else {
            XUngrabPointer(fEvents, CurrentTime);
            fPopup = nullptr;
          }
        }
        XUnmapWindow(fEvents, w);
        XFlush(fEvents);
      });
    }
  }
  void WindowHintsChanged(HWND Wnd) override {
    const Window w = XWindowOf(Wnd);
    if (!w) return;
    const TShape s = ShapeOf(Wnd);
    std::lock_guard<std::mutex> g(fLock);
    OnEvents([&] {
      SetHintsLocked(w, s);
      XFlush(fEvents);
    });
  }
  void WindowMoved(HWND Wnd) override {
    Window w = XWindowOf(Wnd);
    if (!w) return;
    const TShape s = ShapeOf(Wnd);
    const RECT& r = s.XRect;
    bool moved = false;
    {
      std::lock_guard<std::mutex> g(fLock);
      OnEvents([&] {
        // The size limits the manager was told follow the window's (a fixed
        // size is its least and largest; a frame of the manager's counts).
        if (auto told = fToldLimits.find(Wnd); told == fToldLimits.end() || !(told->second == LimitsOf(s)))
          SetHintsLocked(w, s);
        // The server's own move or resize comes back here: nothing to ask.
        if (fFollowing == Wnd) return;
        int x = 0, y = 0, W = 0, H = 0;
        if (XGeometryLocked(w, x, y, W, H) && W == r.right - r.left && H == r.bottom - r.top && x == r.left &&
            y == r.top)
          return;
        XMoveResizeWindow(fEvents, w, r.left, r.top, unsigned(std::max<LONG>(1, r.right - r.left)),
                          unsigned(std::max<LONG>(1, r.bottom - r.top)));
        XFlush(fEvents);
        moved = true;
      });
    }
    if (moved || fFollowing == Wnd) Paint(Wnd);
  }
  // The cursor over every window: a two-colour X cursor of the picture,
  // each shown pixel black or white, whichever is nearer.
  void CursorChanged(HCURSOR Shape) override {
    std::lock_guard<std::mutex> g(fLock);
    if (!fEvents || fLost) return;
    Cursor c = None;
    if (Shape) {
      auto it = fCursors.find(Shape);
      if (it != fCursors.end()) {
        c = it->second;
      } else if ((c = MakeCursor(Shape))) {
        fCursors[Shape] = c;
      }
    }
    fCursor = c;
    OnEvents([&] {
      for (auto& [h, w] : fWindows) {
        if (c)
          XDefineCursor(fEvents, w, c);
        else
          XUndefineCursor(fEvents, w);
      }
      XFlush(fEvents);
    });
  }
  void WindowTextChanged(HWND Wnd) override {
    Window w = XWindowOf(Wnd);
    if (!w) return;
    SetTitle(Wnd, w);
    Paint(Wnd);  // the caption bar shows the text too
  }
  // Without a window manager the window system's own stacking and
  // activation are the server's: a window raised is raised on it, and the
  // server's keyboard focus follows the active window, wherever the
  // pointer is. A manager does both itself.
  bool ManagerActivates(HWND Wnd) override { return Managed(Wnd); }
  void WindowRaised(HWND Wnd) override {
    const Window w = XWindowOf(Wnd);
    if (!w || Managed(Wnd)) return;
    std::lock_guard<std::mutex> g(fLock);
    OnEvents([&] {
      XRaiseWindow(fEvents, w);
      XFlush(fEvents);
    });
  }
  void WindowActivated(HWND Wnd) override {
    const Window w = XWindowOf(Wnd);
    TVXWindowHints hints;
    VXReadWindowHints(Wnd, hints);
    if (!w || Managed(Wnd) || IsPopup(hints)) return;
    std::lock_guard<std::mutex> g(fLock);
    OnEvents([&] {
      // Only a shown window takes the focus (one hidden meanwhile refuses
      // it: IgnoreGoneWindows).
      XWindowAttributes a{};
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(fEvents, &focus, &revert);
      if (focus == w || !XGetWindowAttributes(fEvents, w, &a) || a.map_state != IsViewable) return;
      XSetInputFocus(fEvents, w, RevertToParent, CurrentTime);
      XFlush(fEvents);
    });
  }

 private:
  // A connection to the server whose break this display takes in hand.
  Display* Connect(const char* Name) {
    Display* d = XOpenDisplay(Name);
    if (!d) return nullptr;
    {
      std::lock_guard<std::mutex> g(gOwnConnectionsLock);
      gOwnConnections.push_back(d);
    }
    XSetIOErrorExitHandler(d, ConnectionLost, this);
    return d;
  }
  // Closes a connection. Once the server went away the connections are
  // left as they are: Xlib cannot close a broken one (the thread that met
  // the break keeps its lock), and there is nothing more to tell the
  // server; their memory stays to the end of the process.
  void Disconnect(Display* D) {
    if (!fLost) CallsOn(D, [D] { XCloseDisplay(D); });
    ForgetConnection(D);
  }

  // Calls on the event connection (fLock held). None once the server went
  // away; false then, or when it goes away under them.
  template <class F>
  bool OnEvents(F&& Calls) {
    return !fLost && CallsOn(fEvents, Calls);
  }

  // What the window manager is told of a window, read from the window
  // system before the calls on the connection.
  struct TShape {
    RECT XRect{};   // the X window's place and size on the screen
    RECT Frame{};   // the widths of the window's frame around it
    bool Framed = false;  // the frame is the window manager's
    bool Caption = false;
    TVXWindowHints Hints;
    TVXWindowLimits Limits;  // its own size limits (window sizes)
    HWND Owner = nullptr;  // the top-level window it belongs to
  };
  // (The window's thread: the limits are asked of the window.)
  static TShape ShapeOf(HWND Wnd) {
    TShape s;
    RECT r{};
    GetWindowRect(Wnd, &r);
    s.Framed = VXReadWindowFrame(Wnd, s.Frame);
    s.XRect = s.Framed ? RECT{r.left + s.Frame.left, r.top + s.Frame.top, r.right - s.Frame.right,
                              r.bottom - s.Frame.bottom}
                       : r;
    s.Caption = (DWORD(GetWindowLongW(Wnd, GWL_STYLE)) & WS_CAPTION) == WS_CAPTION;
    VXReadWindowHints(Wnd, s.Hints);
    s.Limits = VXReadWindowLimits(Wnd);
    HWND owner = s.Hints.Owner ? s.Hints.Owner : GetWindow(Wnd, GW_OWNER);
    s.Owner = owner ? VXTopLevelWindow(owner) : nullptr;
    if (s.Owner == Wnd) s.Owner = nullptr;
    return s;
  }
  static bool IsPopup(const TVXWindowHints& h) { return h.Role >= wrDropDown; }

  // Whether a window manager runs (EWMH's check window names itself);
  // within calls on the event connection.
  bool ManagerRunningLocked() {
    auto checkOf = [this](Window w) -> Window {
      Atom type = 0;
      int format = 0;
      unsigned long n = 0, after = 0;
      unsigned char* data = nullptr;
      Window found = 0;
      if (XGetWindowProperty(fEvents, w, fAtoms[aSupportingCheck], 0, 1, False, XA_WINDOW, &type, &format, &n,
                             &after, &data) == Success &&
          data && type == XA_WINDOW && format == 32 && n == 1)
        found = Window(reinterpret_cast<unsigned long*>(data)[0]);
      if (data) XFree(data);
      return found;
    };
    const Window check = checkOf(DefaultRootWindow(fEvents));
    return check && checkOf(check) == check;
  }

  // A window's frame extents as its manager set them; false when unset.
  bool FrameExtentsLocked(Window w, RECT& Extents) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    bool got = false;
    if (XGetWindowProperty(fEvents, w, fAtoms[aFrameExtents], 0, 4, False, XA_CARDINAL, &type, &format, &n, &after,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && n == 4) {
      const unsigned long* v = reinterpret_cast<unsigned long*>(data);
      auto side = [](unsigned long x) { return LONG(std::min<unsigned long>(x, 4096)); };
      Extents = RECT{side(v[0]), side(v[2]), side(v[1]), side(v[3])};  // left, right, top, bottom
      got = true;
    }
    if (data) XFree(data);
    return got;
  }

  // The size limits of an X window as its manager reads them: a fixed size
  // is the least and the largest; a sizeable window's own limits
  // (WM_GETMINMAXINFO, window sizes) less the manager's frame.
  struct TSizeLimits {
    long Flags = 0;
    int MinW = 0, MinH = 0, MaxW = 0, MaxH = 0;
    bool operator==(const TSizeLimits&) const = default;
  };
  static TSizeLimits LimitsOf(const TShape& s) {
    TSizeLimits l;
    const int W = std::max<int>(1, s.XRect.right - s.XRect.left), H = std::max<int>(1, s.XRect.bottom - s.XRect.top);
    if (!s.Hints.Sizeable) {
      l.Flags = PMinSize | PMaxSize;
      l.MinW = l.MaxW = W;
      l.MinH = l.MaxH = H;
      return l;
    }
    const int frameW = s.Framed ? s.Frame.left + s.Frame.right : 0, frameH = s.Framed ? s.Frame.top + s.Frame.bottom : 0;
    const TVXWindowLimits& o = s.Limits;
    if (o.MinWidth > 0 || o.MinHeight > 0) {
      l.Flags |= PMinSize;
      l.MinW = std::max(1, o.MinWidth - frameW);
      l.MinH = std::max(1, o.MinHeight - frameH);
    }
    if (o.MaxWidth > 0 || o.MaxHeight > 0) {
      l.Flags |= PMaxSize;
      l.MaxW = o.MaxWidth > 0 ? std::max(1, o.MaxWidth - frameW) : kMostXSize;
      l.MaxH = o.MaxHeight > 0 ? std::max(1, o.MaxHeight - frameH) : kMostXSize;
    }
    return l;
  }

  // The hints that change with the window: its size limits, owner, type,
  // state and the decorations and functions its frame offers (within
  // calls on the event connection; the state is read when it is mapped).
  void SetHintsLocked(Window w, const TShape& s) {
    const int W = std::max<int>(1, s.XRect.right - s.XRect.left), H = std::max<int>(1, s.XRect.bottom - s.XRect.top);
    // Placed where the window system has it, not where a manager likes,
    // the X window's own place (static gravity) taken as the window's.
    XSizeHints size{};
    size.flags = USPosition | USSize | PWinGravity;
    size.x = s.XRect.left;
    size.y = s.XRect.top;
    size.width = W;
    size.height = H;
    size.win_gravity = StaticGravity;
    const TSizeLimits limits = LimitsOf(s);
    size.flags |= limits.Flags;
    size.min_width = limits.MinW;
    size.min_height = limits.MinH;
    size.max_width = limits.MaxW;
    size.max_height = limits.MaxH;
    XSetWMNormalHints(fEvents, w, &size);
    if (auto it = fHandles.find(w); it != fHandles.end()) fToldLimits[it->second] = limits;
    Window owner = 0;
    if (s.Owner)
      if (auto it = fWindows.find(s.Owner); it != fWindows.end()) owner = it->second;
    if (owner)
      XSetTransientForHint(fEvents, w, owner);
    else
      XDeleteProperty(fEvents, w, XA_WM_TRANSIENT_FOR);
    Atom type = fAtoms[aTypeNormal];
    switch (s.Hints.Role) {
      case wrDropDown: type = fAtoms[aTypeDropDown]; break;
      case wrPopupMenu: type = fAtoms[aTypePopupMenu]; break;
      case wrTooltip: type = fAtoms[aTypeTooltip]; break;
      case wrDialog: type = fAtoms[aTypeDialog]; break;
      default: type = s.Hints.Modal ? fAtoms[aTypeDialog] : fAtoms[aTypeNormal]; break;
    }
    XChangeProperty(fEvents, w, fAtoms[aWindowType], XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&type), 1);
    if (s.Hints.Modal)
      XChangeProperty(fEvents, w, fAtoms[aState], XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&fAtoms[aStateModal]), 1);
    else
      XDeleteProperty(fEvents, w, fAtoms[aState]);
    // The Motif hints every manager reads: which functions and which parts
    // of the frame the window has. A window without a caption gets no
    // frame; one that cannot be closed no close box.
    enum : unsigned long {
      kFunctions = 1, kDecorations = 2,
      kFuncResize = 2, kFuncMove = 4, kFuncMinimize = 8, kFuncMaximize = 16, kFuncClose = 32,
      kDecorBorder = 2, kDecorResize = 4, kDecorTitle = 8, kDecorMenu = 16, kDecorMinimize = 32, kDecorMaximize = 64
    };
    unsigned long motif[5] = {kFunctions | kDecorations, kFuncMove, 0, 0, 0};
    if (s.Hints.Sizeable) motif[1] |= kFuncResize;
    if (s.Hints.CanMinimize) motif[1] |= kFuncMinimize;
    if (s.Hints.CanMaximize) motif[1] |= kFuncMaximize;
    if (s.Hints.CanClose) motif[1] |= kFuncClose;
    if (s.Caption && !IsPopup(s.Hints)) {
      motif[2] = kDecorBorder | kDecorTitle | kDecorMenu;
      if (s.Hints.Sizeable) motif[2] |= kDecorResize;
      if (s.Hints.CanMinimize) motif[2] |= kDecorMinimize;
      if (s.Hints.CanMaximize) motif[2] |= kDecorMaximize;
    }
    XChangeProperty(fEvents, w, fAtoms[aMotifHints], fAtoms[aMotifHints], 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(motif), 5);
  }

  Window Create(HWND Wnd) {
    TShape s = ShapeOf(Wnd);
    if (!IsWindow(Wnd)) return 0;
    const bool popup = IsPopup(s.Hints);
    Window w = 0;
    bool framed = false;
    {
      std::lock_guard<std::mutex> g(fLock);
      OnEvents([&] {
        // Under a window manager the manager's frame is the frame of a
        // window with a caption: the X window is the area inside it.
        framed = !popup && s.Caption && !s.Framed && ManagerRunningLocked();
        if (framed) {
          const RECT f = s.Frame;
          s.XRect = RECT{s.XRect.left + f.left, s.XRect.top + f.top, s.XRect.right - f.right, s.XRect.bottom - f.bottom};
          s.Framed = true;
        }
        const RECT& r = s.XRect;
        const int screen = DefaultScreen(fEvents);
        XSetWindowAttributes a{};
        a.background_pixel = BlackPixel(fEvents, screen);
        // The key map comes after each FocusIn (the modifiers held now); a
        // leave says that the mouse went to another program.
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       KeyReleaseMask | StructureNotifyMask | FocusChangeMask | PropertyChangeMask |
                       KeymapStateMask | LeaveWindowMask;
        // A pop-up is placed and shown by the program alone.
        a.override_redirect = popup ? True : False;
        w = XCreateWindow(fEvents, RootWindow(fEvents, screen), r.left, r.top,
                          unsigned(std::max<LONG>(1, r.right - r.left)), unsigned(std::max<LONG>(1, r.bottom - r.top)),
                          0, CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask | CWOverrideRedirect,
                          &a);
        if (!w) return;
        XSetWMProtocols(fEvents, w, &fDeleteWindow, 1);
        // The program: its name and class, its process on this machine.
        std::string name = program_invocation_short_name ? program_invocation_short_name : "vexlane";
        std::string cls = name;
        if (!cls.empty() && cls[0] >= 'a' && cls[0] <= 'z') cls[0] = char(cls[0] - 'a' + 'A');
        XClassHint classHint{name.data(), cls.data()};
        XSetClassHint(fEvents, w, &classHint);
        const unsigned long pid = static_cast<unsigned long>(getpid());
        XChangeProperty(fEvents, w, fAtoms[aPid], XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) == 0 && host[0]) {
          char* list[1] = {host};
          XTextProperty text{};
          if (XStringListToTextProperty(list, 1, &text)) {
            XSetWMClientMachine(fEvents, w, &text);
            XFree(text.value);
          }
        }
        fWindows[Wnd] = w;
        fHandles[w] = Wnd;
        if (!popup && ManagerRunningLocked()) fManaged.insert(Wnd);
        SetHintsLocked(w, s);
        // Focus comes from the window manager, as it gives it.
        if (!popup) {
          XWMHints wm{};
          wm.flags = InputHint | StateHint;
          wm.input = True;
          wm.initial_state = NormalState;
          XSetWMHints(fEvents, w, &wm);
        }
        if (fIM)
          if (XIC ic = XCreateIC(fIM, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, w,
                                 XNFocusWindow, w, nullptr))
            fInputContexts[w] = ic;
        if (fCursor) XDefineCursor(fEvents, w, fCursor);
        SetTitleLocked(Wnd, w);
        // The manager says how wide its frame will be before the window
        // is shown, when asked.
        if (framed) {
          XEvent e{};
          e.xclient.type = ClientMessage;
          e.xclient.window = w;
          e.xclient.message_type = fAtoms[aRequestFrameExtents];
          e.xclient.format = 32;
          XSendEvent(fEvents, DefaultRootWindow(fEvents), False, SubstructureRedirectMask | SubstructureNotifyMask,
                     &e);
        }
        XFlush(fEvents);
      });
      if (fLost) return 0;
    }
    if (framed) {
      // Until the manager tells, its frame is taken as wide as the window's
      // own (the window keeps its size); a later answer corrects it.
      RECT extents = s.Frame;
      for (int i = 0; i < 50; ++i) {
        bool got = false;
        {
          std::lock_guard<std::mutex> g(fLock);
          OnEvents([&] { got = FrameExtentsLocked(w, extents); });
        }
        if (got || fLost) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      VXSetWindowFrame(Wnd, &extents);
    }
    return fLost ? 0 : w;
  }

  // (fLock held.)
  Cursor MakeCursor(HCURSOR Shape) {
    int W = 0, H = 0;
    POINT hot{0, 0};
    std::vector<uint32_t> px;
    if (!VXReadCursorPicture(Shape, W, H, hot, px) || W <= 0 || H <= 0) return None;
    const unsigned hx = unsigned(std::clamp<LONG>(hot.x, 0, W - 1)), hy = unsigned(std::clamp<LONG>(hot.y, 0, H - 1));
    if (Cursor c = MakeColourCursor(W, H, px, hx, hy)) return c;
    const int stride = (W + 7) / 8;
    std::vector<char> bits(size_t(stride) * size_t(H), 0), mask(bits.size(), 0);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint32_t v = px[size_t(y) * size_t(W) + size_t(x)];
        if ((v >> 24) < 128) continue;
        const int grey = (((v >> 16) & 255) * 30 + ((v >> 8) & 255) * 59 + (v & 255) * 11) / 100;
        const size_t i = size_t(y) * size_t(stride) + size_t(x / 8);
        mask[i] = char(mask[i] | (1 << (x % 8)));
        if (grey < 128) bits[i] = char(bits[i] | (1 << (x % 8)));  // the foreground: black
      }
    Cursor c = None;
    OnEvents([&] {
      const Window root = DefaultRootWindow(fEvents);
      Pixmap source = XCreateBitmapFromData(fEvents, root, bits.data(), unsigned(W), unsigned(H));
      Pixmap shape = XCreateBitmapFromData(fEvents, root, mask.data(), unsigned(W), unsigned(H));
      XColor black{}, white{};
      white.red = white.green = white.blue = 0xFFFF;
      white.flags = black.flags = DoRed | DoGreen | DoBlue;
      c = XCreatePixmapCursor(fEvents, source, shape, &black, &white, hx, hy);
      XFreePixmap(fEvents, source);
      XFreePixmap(fEvents, shape);
    });
    return c;
  }

  // The picture as it is, through the render extension's cursors (alpha
  // premultiplied, as the extension takes it); None when the server has no
  // such cursors, and the two-colour cursor above stands in (fLock held).
  Cursor MakeColourCursor(int W, int H, const std::vector<uint32_t>& px, unsigned hx, unsigned hy) {
    std::vector<uint32_t> data(px.size());
    for (size_t i = 0; i < px.size(); ++i) {
      const uint32_t v = px[i], a = v >> 24;
      auto pre = [a](uint32_t c) { return (c * a + 127) / 255; };
      data[i] = (a << 24) | (pre((v >> 16) & 255) << 16) | (pre((v >> 8) & 255) << 8) | pre(v & 255);
    }
    Cursor c = None;
    XImage* volatile img = nullptr;  // freed below, also after a break
    OnEvents([&] {
      int event = 0, error = 0, major = 0, minor = 0;
      if (!XRenderQueryExtension(fEvents, &event, &error) || !XRenderQueryVersion(fEvents, &major, &minor) ||
          (major == 0 && minor < 5))
        return;
      XRenderPictFormat* argb = XRenderFindStandardFormat(fEvents, PictStandardARGB32);
      if (!argb) return;
      const Window root = DefaultRootWindow(fEvents);
      Pixmap pm = XCreatePixmap(fEvents, root, unsigned(W), unsigned(H), 32);
      img = XCreateImage(fEvents, nullptr, 32, ZPixmap, 0, reinterpret_cast<char*>(data.data()), unsigned(W),
                         unsigned(H), 32, W * 4);
      if (!img) {
        XFreePixmap(fEvents, pm);
        return;
      }
      img->byte_order = LSBFirst;  // the words as this machine holds them
      img->bitmap_bit_order = LSBFirst;
      if constexpr (std::endian::native == std::endian::big) img->byte_order = img->bitmap_bit_order = MSBFirst;
      GC gc = XCreateGC(fEvents, pm, 0, nullptr);
      XPutImage(fEvents, pm, gc, img, 0, 0, 0, 0, unsigned(W), unsigned(H));
      XFreeGC(fEvents, gc);
      Picture pic = XRenderCreatePicture(fEvents, pm, argb, 0, nullptr);
      c = XRenderCreateCursor(fEvents, pic, hx, hy);
      XRenderFreePicture(fEvents, pic);
      XFreePixmap(fEvents, pm);
    });
    if (XImage* done = img) {
      done->data = nullptr;  // the vector's, not Xlib's to free
      XDestroyImage(done);
    }
    return c;
  }

  void SetTitle(HWND Wnd, Window w) {
    std::lock_guard<std::mutex> g(fLock);
    OnEvents([&] {
      SetTitleLocked(Wnd, w);
      XFlush(fEvents);
    });
  }
  // (Within calls on the event connection.)
  void SetTitleLocked(HWND Wnd, Window w) {
    char text[1024] = {};
    GetWindowTextW(Wnd, text, int(sizeof text));
    XStoreName(fEvents, w, text);
    Atom utf8 = XInternAtom(fEvents, "UTF8_STRING", False), netName = XInternAtom(fEvents, "_NET_WM_NAME", False);
    XChangeProperty(fEvents, w, netName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(text),
                    int(std::strlen(text)));
  }

  // The window's whole picture onto its X window (drawing connection);
  // with OnlyChanged, only when it differs from the picture put last.
  void Paint(HWND Wnd, bool OnlyChanged = false) {
    const Window w = XWindowOf(Wnd);
    if (!w || !fDraw) return;
    // Only what the screen can show of the window is drawn and put: a
    // window may be far larger than the screen.
    // Under a window manager's frame, only the area inside it.
    RECT r{}, f{};
    if (!GetWindowRect(Wnd, &r)) return;
    if (!VXReadWindowFrame(Wnd, f)) f = RECT{0, 0, 0, 0};
    const RECT part{std::max<LONG>(f.left, -r.left), std::max<LONG>(f.top, -r.top),
                    std::min<LONG>(r.right - r.left - f.right, LONG(fScreenWidth) - r.left),
                    std::min<LONG>(r.bottom - r.top - f.bottom, LONG(fScreenHeight) - r.top)};
    const int W = part.right - part.left, H = part.bottom - part.top;
    std::vector<uint32_t> px;
    if (W <= 0 || H <= 0 || !VXReadWindowPicturePart(Wnd, part, px)) return;
    TPut& last = fLastPut[Wnd];
    const std::array<LONG, 4> at{part.left, part.top, part.right, part.bottom};
    if (OnlyChanged && last.At == at && last.Pixels == px) return;
    last.At = at;
    last.Pixels = px;
    if (fLost) return;
    // The image record outlives a break under the put: it is freed here
    // either way (client memory only; no request goes out).
    XImage* volatile img = nullptr;
    CallsOn(fDraw, [&] {
      const int screen = DefaultScreen(fDraw);
      Visual* visual = DefaultVisual(fDraw, screen);
      const int depth = DefaultDepth(fDraw, screen);
      if (depth < 24) return;  // packed 0x00RRGGBB needs a true-colour screen
      img = XCreateImage(fDraw, visual, unsigned(depth), ZPixmap, 0, reinterpret_cast<char*>(px.data()), unsigned(W),
                         unsigned(H), 32, W * 4);
      if (!img) return;
      img->byte_order = LSBFirst;
      GC gc = DefaultGC(fDraw, screen);
      XPutImage(fDraw, w, gc, img, 0, 0, int(part.left - f.left), int(part.top - f.top), unsigned(W), unsigned(H));
      XFlush(fDraw);
    });
    if (XImage* done = img) {
      done->data = nullptr;  // the vector keeps the pixels
      XDestroyImage(done);
    }
  }

  // The place on the screen and size of an X window as the server has it
  // now (within calls on the event connection); false when it has none.
  bool XGeometryLocked(Window w, int& X, int& Y, int& W, int& H, bool* Shown = nullptr) {
    XWindowAttributes a;
    Window child = 0;
    if (!XGetWindowAttributes(fEvents, w, &a) ||
        !XTranslateCoordinates(fEvents, w, DefaultRootWindow(fEvents), 0, 0, &X, &Y, &child))
      return false;
    W = a.width;
    H = a.height;
    if (Shown) *Shown = a.map_state == IsViewable;
    return true;
  }
  bool XGeometry(HWND Wnd, int& X, int& Y, int& W, int& H, bool* Shown = nullptr) {
    const Window w = XWindowOf(Wnd);
    if (!w) return false;
    std::lock_guard<std::mutex> g(fLock);
    bool known = false;
    OnEvents([&] { known = XGeometryLocked(w, X, Y, W, H, Shown); });
    return known;
  }

  // ---- the event thread ----
  void EventLoop() {
    const int fd = ConnectionNumber(fEvents);
    std::string keyText;  // a key's characters as read (outside the calls on the connection)
    // The X window whose key the input method has just composed: its
    // character comes next, as a key press of key code 0.
    Window composedFor = 0;
    for (unsigned round = 1; !fStop; ++round) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 20);
      std::vector<TEvent> events;
      std::vector<HWND> lostWindows;
      // Read once: the windows' thread may meet a break of its own
      // connection at any moment, and the windows to close are those known
      // when the loss was seen.
      bool lost = false;
      {
        std::lock_guard<std::mutex> g(fLock);
        if (!fEvents) return;
        // Drawing through a device context that stays open (a control's
        // canvas) tells nobody: every 100 ms each window's thread compares
        // its picture with what the server shows. A window gets its next
        // comparison 100 ms after the last one ran, none while one waits or
        // runs: a picture that takes longer than that to compare would
        // otherwise fill the queue, or keep a loop that runs until the
        // queue is empty from ever ending. The comparison waits for the
        // thread's own paint and input: one always waiting ahead of them
        // would keep the windows from ever painting.
        const auto now = std::chrono::steady_clock::now();
        if (round % 5 == 0 && !fLost)
          for (auto& [h, w] : fWindows) {
            HWND wnd = h;
            auto next = fNextComparison.find(wnd);
            if (next != fNextComparison.end() && now < next->second) continue;
            fNextComparison[wnd] = std::chrono::steady_clock::time_point::max();
            VXCallOnWindowThreadWhenIdle(wnd, [this, wnd] {
              Paint(wnd, true);
              std::lock_guard<std::mutex> l(fLock);
              if (fWindows.count(wnd))
                fNextComparison[wnd] = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
            });
          }
        OnEvents([&] {
          while (XPending(fEvents)) {
            XEvent e;
            XNextEvent(fEvents, &e);
            // Any client may send a window key events: a key code the
            // server does not have is no key, and the look-ups below must
            // never see one (key code 0 makes the input method read a
            // character it never composed). Only the input method's own
            // key press, right after the key it composed, has key code 0.
            if (e.type == KeyPress || e.type == KeyRelease) {
              const bool composed = e.type == KeyPress && e.xkey.keycode == 0 && composedFor != 0 &&
                                    composedFor == e.xkey.window && !e.xkey.send_event;
              composedFor = 0;
              if (!composed && (int(e.xkey.keycode) < fMinKeyCode || int(e.xkey.keycode) > fMaxKeyCode)) continue;
            } else {
              composedFor = 0;
            }
            // The input method takes the keys it composes (a dead key and
            // the letter after it) and sends the result as a key of its own,
            // put back at the head of the queue.
            if (XFilterEvent(&e, 0)) {
              if (e.type == KeyPress && XEventsQueued(fEvents, QueuedAlready) > 0) {
                XEvent next;
                XPeekEvent(fEvents, &next);
                if (next.type == KeyPress && next.xkey.keycode == 0 && next.xkey.window == e.xkey.window)
                  composedFor = e.xkey.window;
              }
              continue;
            }
            // The keyboard's mapping changed (another layout, a key given a
            // new symbol): the keys read from now on go by the new one.
            if (e.type == MappingNotify) {
              XRefreshKeyboardMapping(&e.xmapping);
              if (e.xmapping.request != MappingPointer) ReadModifierKeysLocked();
              continue;
            }
            int vk = 0;
            keyText.clear();
            if (e.type == KeyPress || e.type == KeyRelease) {
              // Keys the input method composed come without a key code:
              // their characters alone.
              vk = e.xkey.keycode ? VirtualKeyOf(XLookupKeysym(&e.xkey, 0)) : 0;
              if (e.type == KeyPress) ReadKeyText(e.xkey, keyText);
            }
            if (e.type == FocusIn || e.type == FocusOut)
              if (auto ic = fInputContexts.find(e.xfocus.window); ic != fInputContexts.end()) {
                if (e.type == FocusIn)
                  XSetICFocus(ic->second);
                else
                  XUnsetICFocus(ic->second);
              }
            events.emplace_back();
            events.back().E = e;
            events.back().VirtualKey = vk;
            if (e.type == KeyPress) events.back().Text = CharsOfKey(keyText, e.xkey.state);
            ReadModifiersLocked(events.back());
          }
        });
        lost = fLost;
        if (lost)
          for (auto& [h, w] : fWindows) lostWindows.push_back(h);
      }
      for (TEvent& e : events) Handle(e);
      if (lost) {
        // The server went away: this thread ends, and the windows' thread
        // closes the windows and ends its message loop.
        if (!lostWindows.empty())
          VXCallOnWindowThread(lostWindows.front(), [lostWindows] {
            for (HWND h : lostWindows)
              if (IsWindow(h)) SendMessageW(h, WM_CLOSE, 0, 0);
            PostQuitMessage(1);
          });
        return;
      }
    }
  }

  // The characters of a key press, as UTF-8 into Text (within the calls on
  // the event connection, fLock held).
  void ReadKeyText(XKeyEvent& Key, std::string& Text) {
    auto ic = fInputContexts.find(Key.window);
    if (ic != fInputContexts.end()) {
      char buf[64];
      KeySym sym = 0;
      Status status = 0;
      int n = Xutf8LookupString(ic->second, &Key, buf, int(sizeof buf), &sym, &status);
      if (status == XBufferOverflow && n > 0) {
        Text.assign(size_t(n), '\0');
        n = Xutf8LookupString(ic->second, &Key, Text.data(), n, &sym, &status);
        Text.resize(status == XLookupChars || status == XLookupBoth ? size_t(std::clamp(n, 0, int(Text.size()))) : 0);
      } else if (status == XLookupChars || status == XLookupBoth) {
        Text.assign(buf, size_t(std::max(0, n)));
      }
    } else {
      char buf[16];
      KeySym sym = 0;
      XLookupString(&Key, buf, int(sizeof buf), &sym, nullptr);
      if (const char32_t c = CharOfKeySym(sym)) VXAppendUTF8(Text, uint32_t(c));
    }
  }

  static void ConnectionLost(Display* D, void* Self) {
    static_cast<TVXX11Display*>(Self)->fLost = true;
    BackFromBrokenCalls(D);
  }

  static void ForgetConnection(Display* D) {
    std::lock_guard<std::mutex> g(gOwnConnectionsLock);
    auto it = std::find(gOwnConnections.begin(), gOwnConnections.end(), D);
    if (it != gOwnConnections.end()) gOwnConnections.erase(it);
  }

  HWND HandleOf(Window w) {
    std::lock_guard<std::mutex> g(fLock);
    auto it = fHandles.find(w);
    return it == fHandles.end() ? nullptr : it->second;
  }

  // A point of the X window in the window system's screen coordinates.
  static POINT ScreenPoint(HWND h, int x, int y) {
    RECT r{}, f{};
    GetWindowRect(h, &r);
    if (!VXReadWindowFrame(h, f)) f = RECT{0, 0, 0, 0};
    return POINT{r.left + f.left + x, r.top + f.top + y};
  }

  // The pointer's place of a button or motion event: as seen from the X
  // window, except while the window's own frame is dragged, when the window
  // moves under the pointer and its X window may not yet be where the
  // window is (the root's coordinates are the screen's).
  static POINT PointerPoint(HWND h, int x, int y, int RootX, int RootY) {
    return VXFrameMouseWindow() == h ? POINT{RootX, RootY} : ScreenPoint(h, x, y);
  }

  void Handle(const TEvent& Read) {
    const XEvent& e = Read.E;
    // The modifiers first: the key or button after them carries them. The
    // key map (after a FocusIn) names no window.
    if (Read.ModKnown) VXInputModifiers(Read.ModKnown, Read.ModState);
    HWND h = HandleOf(e.xany.window);
    if (!h) return;
    switch (e.type) {
      case Expose:
        if (e.xexpose.count == 0) VXCallOnWindowThread(h, [this, h] { Paint(h); });
        break;
      case ButtonPress:
      case ButtonRelease: {
        if (HWND popup = fPopup; popup && e.type == ButtonPress) {
          // A click outside the open pop-up closes it: one outside all the
          // program's windows, which reaches none of them, or on another
          // window than the one it belongs to (whose own controls close it
          // as they take the focus, or open and close it themselves).
          RECT pr{};
          GetWindowRect(popup, &pr);
          TVXWindowHints hints;
          VXReadWindowHints(popup, hints);
          const POINT at = ScreenPoint(h, e.xbutton.x, e.xbutton.y);
          if (!PtInRect(&pr, at) && (h == popup || h != hints.Owner)) {
            VXCallOnWindowThread(popup, [popup] { SendMessageW(popup, WM_CANCELMODE, 0, 0); });
            if (h == popup) break;
          }
        }
        const POINT pt = PointerPoint(h, e.xbutton.x, e.xbutton.y, e.xbutton.x_root, e.xbutton.y_root);
        const bool down = e.type == ButtonPress;
        switch (e.xbutton.button) {
          case Button1: VXInputMouseButton(0, down, pt); break;
          case Button2: VXInputMouseButton(2, down, pt); break;
          case Button3: VXInputMouseButton(1, down, pt); break;
          case 4:
          case 5:
            if (down) VXInputWheel(e.xbutton.button == 4 ? 120 : -120, pt, false);
            break;
          case 6:
          case 7:
            if (down) VXInputWheel(e.xbutton.button == 7 ? 120 : -120, pt, true);
            break;
        }
        break;
      }
      case MotionNotify:
        VXInputMouseMove(PointerPoint(h, e.xmotion.x, e.xmotion.y, e.xmotion.x_root, e.xmotion.y_root));
        break;
      case LeaveNotify:
        // Into another program's window or onto the desktop: not into a
        // window inside ours, not a grab's start, not while a button holds
        // the pointer (its release, outside, says it once the grab ends).
        if (e.xcrossing.detail != NotifyInferior && e.xcrossing.mode != NotifyGrab &&
            !(e.xcrossing.state & (Button1Mask | Button2Mask | Button3Mask)))
          VXInputMouseLeave(POINT{e.xcrossing.x_root, e.xcrossing.y_root});
        break;
      case KeyPress:
      case KeyRelease:
        VXInputKeyText(Read.VirtualKey, e.type == KeyPress, Read.Text);
        break;
      case FocusIn: {
        // Not the window's own focus: the pointer's, while the server's
        // focus is its root.
        if (e.xfocus.detail == NotifyPointer) break;
        if (!IsWindowEnabled(h)) {
          // The window waits for a modal one of its own: that one comes
          // to the front and keeps the focus.
          RaiseModalOf(h);
          break;
        }
        // Without a window manager the server's focus follows the active
        // window: a focus that an activation since has moved on (the
        // windows' thread asks the server after its own requests) is no
        // activation.
        const Window w = e.xfocus.window;
        VXCallOnWindowThread(h, [this, h, w] {
          if (!Managed(h)) {
            Window now = 0;
            int revert = 0;
            std::lock_guard<std::mutex> g(fLock);
            OnEvents([&] { XGetInputFocus(fEvents, &now, &revert); });
            if (now != w) return;
          }
          SetActiveWindow(h);
        });
        break;
      }
      case PropertyNotify:
        // The manager's frame changed (another decoration, a theme).
        if (Atom(e.xproperty.atom) == fAtoms[aFrameExtents] && e.xproperty.state == PropertyNewValue) {
          RECT extents{};
          bool got = false;
          {
            std::lock_guard<std::mutex> g(fLock);
            OnEvents([&] { got = FrameExtentsLocked(e.xproperty.window, extents); });
          }
          if (got)
            VXCallOnWindowThread(h, [h, extents] {
              RECT was{};
              if (VXReadWindowFrame(h, was) && !EqualRect(&was, &extents)) VXSetWindowFrame(h, &extents);
            });
        }
        break;
      case ConfigureNotify: {
        // A move or resize by the server (a window manager, xdotool), or an
        // event any client may send.
        const bool synthetic = e.xconfigure.send_event;
        const int x = e.xconfigure.x, y = e.xconfigure.y;
        const int wantW = e.xconfigure.width, wantH = e.xconfigure.height;
        VXCallOnWindowThread(h, [this, h, x, y, wantW, wantH, synthetic] {
          const TShape s = ShapeOf(h);
          const RECT& xr = s.XRect;
          const RECT f = s.Framed ? s.Frame : RECT{0, 0, 0, 0};
          int W = wantW, H = wantH, X = x, Y = y;
          // A sent one says where the X window is on the screen (a window
          // manager's, ICCCM's; or any client's). The server's own is
          // relative to the manager's frame, and the X window may have
          // changed again since: the window follows the X window as it is
          // now (an older size answered again would start a resize of its
          // own that meets the next one, for ever).
          int nowX = 0, nowY = 0, nowW = 0, nowH = 0;
          bool shown = false;
          const bool now = XGeometry(h, nowX, nowY, nowW, nowH, &shown);
          // A window manager's may be older than the manager's latest move
          // (it places the frame in steps): a managed window, too, follows
          // what the X window is now, once the manager has shown it (while
          // it puts the window into its frame, the frame is not yet where
          // it will be).
          const bool managed = Managed(h);
          if (managed && !shown) return;
          if (!synthetic || managed) {
            if (!now) return;
            X = nowX, Y = nowY, W = nowW, H = nowH;
          }
          // Another client may send any size, or make the X window as large
          // as the server allows: the window is at least 1 pixel a side and
          // grows no larger than the screen (or than it is), so that its
          // picture stays within what the screen can show.
          W = std::clamp<int>(W, 1, std::clamp<int>(xr.right - xr.left, fScreenWidth, kMostXSize));
          H = std::clamp<int>(H, 1, std::clamp<int>(xr.bottom - xr.top, fScreenHeight, kMostXSize));
          // Nor beyond the window's own limits (a manager keeps to them;
          // without one any client may size the X window), the side at
          // the X window's origin staying.
          TShape own = s;
          own.Hints.Sizeable = true;
          const TSizeLimits lim = LimitsOf(own);
          if (lim.Flags & PMaxSize) W = std::min(W, lim.MaxW), H = std::min(H, lim.MaxH);
          if (lim.Flags & PMinSize) W = std::max(W, lim.MinW), H = std::max(H, lim.MinH);
          if (xr.right - xr.left == W && xr.bottom - xr.top == H && xr.left == X && xr.top == Y) return;
          // Where the X window already is, nothing is asked of the server.
          const bool asIs = now && X == nowX && Y == nowY && W == nowW && H == nowH;
          if (asIs) fFollowing = h;
          SetWindowPos(h, nullptr, X - f.left, Y - f.top, W + f.left + f.right, H + f.top + f.bottom,
                       SWP_NOZORDER | SWP_NOACTIVATE);
          if (asIs) fFollowing = nullptr;
        });
        break;
      }
      case ClientMessage:
        // The manager's close box, or another program's close request: a
        // window that waits for a modal one is not closed under it, and
        // that one comes to the front.
        if (Atom(e.xclient.message_type) == fProtocols && Atom(e.xclient.data.l[0]) == fDeleteWindow) {
          if (!IsWindowEnabled(h)) {
            RaiseModalOf(h);
            break;
          }
          VXCallOnWindowThread(h, [h] { VXWindowCloseRequest(h); });
        }
        break;
    }
  }

  // The window that Owner waits for (VXModalWindowOf) to the front, with
  // the focus (the event thread): the window system activates and raises
  // it, which without a window manager raises it on the server and gives
  // it the server's focus; a manager is asked to.
  void RaiseModalOf(HWND Owner) {
    const HWND modal = VXModalWindowOf(Owner);
    if (!modal) return;
    VXCallOnWindowThread(Owner, [Owner] { VXShowModalWindowOf(Owner); });
    const Window x = XWindowOf(modal);
    if (!x || !Managed(modal)) return;
    std::lock_guard<std::mutex> g(fLock);
    OnEvents([&] {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = x;
      e.xclient.message_type = fAtoms[aActiveWindow];
      e.xclient.format = 32;
      e.xclient.data.l[0] = 1;  // from a program
      e.xclient.data.l[1] = CurrentTime;
      XSendEvent(fEvents, DefaultRootWindow(fEvents), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      XFlush(fEvents);
    });
  }

  // Which of X's modifier bits are Alt, Num Lock and Scroll Lock, and the
  // side bit (vxmLShift ...) of each key code of a modifier key, from the
  // server's mappings (within calls on the event connection).
  void ReadModifierKeysLocked() {
    fAltMask = fNumLockMask = fScrollLockMask = 0;
    fSideOfKey.fill(0);
    int per = 0;
    const int count = fMaxKeyCode - fMinKeyCode + 1;
    KeySym* syms = count > 0 ? XGetKeyboardMapping(fEvents, KeyCode(fMinKeyCode), count, &per) : nullptr;
    auto symOf = [&](int Code, int Level) -> KeySym {
      if (!syms || Code < fMinKeyCode || Code > fMaxKeyCode || Level >= per) return NoSymbol;
      return syms[size_t(Code - fMinKeyCode) * size_t(per) + size_t(Level)];
    };
    for (int code = fMinKeyCode; code <= fMaxKeyCode && code < 256; ++code) switch (symOf(code, 0)) {
        case XK_Shift_L: fSideOfKey[size_t(code)] = vxmLShift; break;
        case XK_Shift_R: fSideOfKey[size_t(code)] = vxmRShift; break;
        case XK_Control_L: fSideOfKey[size_t(code)] = vxmLControl; break;
        case XK_Control_R: fSideOfKey[size_t(code)] = vxmRControl; break;
        case XK_Alt_L:
        case XK_Meta_L: fSideOfKey[size_t(code)] = vxmLAlt; break;
        case XK_Alt_R:
        case XK_Meta_R: fSideOfKey[size_t(code)] = vxmRAlt; break;
      }
    if (XModifierKeymap* m = XGetModifierMapping(fEvents)) {
      // Mod1 .. Mod5 (Shift, Lock and Control have bits of their own).
      for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod)
        for (int i = 0; i < m->max_keypermod; ++i) {
          const int code = m->modifiermap[mod * m->max_keypermod + i];
          for (int level = 0; code && level < per; ++level) switch (symOf(code, level)) {
              case XK_Alt_L:
              case XK_Alt_R:
              case XK_Meta_L:
              case XK_Meta_R: fAltMask |= 1u << mod; break;
              case XK_Num_Lock: fNumLockMask |= 1u << mod; break;
              case XK_Scroll_Lock: fScrollLockMask |= 1u << mod; break;
            }
        }
      XFreeModifiermap(m);
    }
    if (syms) XFree(syms);
  }

  // The modifiers an event tells of (fLock held): the state of a key,
  // button or motion event (each modifier held or not, the locks on or
  // off), the keys held of the key map the server sends after a FocusIn.
  void ReadModifiersLocked(TEvent& Read) {
    const XEvent& e = Read.E;
    unsigned state = 0;
    switch (e.type) {
      case KeyPress:
      case KeyRelease: state = e.xkey.state; break;
      case ButtonPress:
      case ButtonRelease: state = e.xbutton.state; break;
      case MotionNotify: state = e.xmotion.state; break;
      case KeymapNotify:
        // Only the server's own: another client may send any key map.
        if (e.xkeymap.send_event) return;
        Read.ModKnown = vxmLShift | vxmRShift | vxmLControl | vxmRControl | vxmLAlt | vxmRAlt;
        for (size_t code = 8; code < fSideOfKey.size(); ++code)
          if (e.xkeymap.key_vector[code / 8] & (1 << (code % 8))) Read.ModState |= fSideOfKey[code];
        return;
      default: return;
    }
    Read.ModKnown = vxmShift | vxmControl | vxmCapsLock;
    if (state & ShiftMask) Read.ModState |= vxmShift;
    if (state & ControlMask) Read.ModState |= vxmControl;
    if (state & LockMask) Read.ModState |= vxmCapsLock;
    const struct {
      unsigned Mask;
      uint32_t Bit;
    } mapped[] = {{fAltMask, vxmAlt}, {fNumLockMask, vxmNumLock}, {fScrollLockMask, vxmScrollLock}};
    for (const auto& m : mapped) {
      if (!m.Mask) continue;  // no key of the keyboard gives it
      Read.ModKnown |= m.Bit;
      if (state & m.Mask) Read.ModState |= m.Bit;
    }
  }

  Display* fEvents = nullptr;  // windows and events, under fLock
  Display* fDraw = nullptr;    // pictures, on the windows' thread
  std::mutex fLock;
  std::map<HWND, Window> fWindows;
  std::set<HWND> fManaged;  // the windows a window manager took
  std::map<HWND, TSizeLimits> fToldLimits;  // what the manager was told, under fLock
  std::map<Window, HWND> fHandles;
  std::map<HCURSOR, Cursor> fCursors;
  XIM fIM = nullptr;                        // under fLock
  std::map<Window, XIC> fInputContexts;     // each X window's, under fLock
  // What was put last on each window, and where (windows' thread only).
  struct TPut {
    std::array<LONG, 4> At{};
    std::vector<uint32_t> Pixels;
  };
  std::map<HWND, TPut> fLastPut;
  Cursor fCursor = None;
  Atom fDeleteWindow = 0, fProtocols = 0;
  enum {
    aWindowType, aTypeNormal, aTypeDialog, aTypeDropDown, aTypePopupMenu, aTypeTooltip, aState, aStateModal, aPid,
    aMotifHints, aSupportingCheck, aFrameExtents, aRequestFrameExtents, aActiveWindow, kAtomCount
  };
  Atom fAtoms[kAtomCount] = {};
  // The open pop-up that holds the pointer (under fLock when set; read by
  // the event thread).
  std::atomic<HWND> fPopup{nullptr};
  // The window that follows its X window (the windows' thread): its move
  // asks nothing of the server.
  HWND fFollowing = nullptr;
  int fScreenWidth = 0, fScreenHeight = 0;  // the default screen's, in pixels
  int fMinKeyCode = 8, fMaxKeyCode = 255;   // the keys the server has
  unsigned fAltMask = 0, fNumLockMask = 0, fScrollLockMask = 0;  // under fLock
  std::array<uint32_t, 256> fSideOfKey{};                        // under fLock
  // When each window gets its next comparison; the latest time while one
  // waits or runs (under fLock).
  std::map<HWND, std::chrono::steady_clock::time_point> fNextComparison;
  std::thread fThread;
  std::atomic<bool> fStop{false};
  std::atomic<bool> fLost{false};
};

std::unique_ptr<TVXX11Display> gDisplay;

}  // namespace

// The screen's size before the display opened, given back when it closes.
static int gHeadlessWidth = 0, gHeadlessHeight = 0;

bool VXOpenX11Display(const std::string& Name) {
  VXCloseX11Display();
  auto d = std::make_unique<TVXX11Display>();
  if (!d->Open(Name)) return false;
  int w = 0, h = 0;
  d->ScreenSize(w, h);
  gDisplay = std::move(d);
  VXSetDisplay(gDisplay.get());
  // Forms centred on the screen, and windows kept on it, go by the X
  // screen's size.
  gHeadlessWidth = GetSystemMetrics(SM_CXSCREEN);
  gHeadlessHeight = GetSystemMetrics(SM_CYSCREEN);
  if (w > 0 && h > 0) VXScreen::SetSize(w, h);
  // The clipboard is shared with the desktop's other programs.
  VXX11StartClipboard(Name);
  return true;
}

void VXCloseX11Display() {
  if (!gDisplay) return;
  VXX11StopClipboard();
  if (VXCurrentDisplay() == gDisplay.get()) VXSetDisplay(nullptr);
  gDisplay.reset();
  if (gHeadlessWidth > 0 && gHeadlessHeight > 0) VXScreen::SetSize(gHeadlessWidth, gHeadlessHeight);
}

bool VXX11DisplayLost() { return gDisplay && gDisplay->Lost(); }

unsigned long VXX11WindowOf(void* Wnd) { return gDisplay ? gDisplay->XWindowOf(static_cast<HWND>(Wnd)) : 0; }

IVXDisplay* VXOpenX11DisplayByName() { return VXOpenX11Display("") ? gDisplay.get() : nullptr; }
