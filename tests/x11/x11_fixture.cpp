// The Xvfb server of the display tests and the helpers that speak Xlib.
#include "tests/x11/x11_fixture.h"
#include "tests/x11/xvfb_server.h"

#include <signal.h>
#include <sys/wait.h>

#include "winui/synchronize.h"
#include "winui/win_input.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

// Act runs first on the person's own thread, after which the thread waits up to Patience for Join
// to set fReturned; only then does the rescue loop start, so with the default 30 s a run that
// never returns ends after at most 30 s plus 60 tries of 500 ms.
TDesktopPerson::TDesktopPerson(std::function<void()> Act, std::chrono::seconds Patience)
    : fThread([this, Act = std::move(Act), Patience] {
        Act();
        const auto until = std::chrono::steady_clock::now() + Patience;
        while (!fReturned && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The window system's own requests, past the X server: the window in
        // front is asked to close, then Escape, then Enter (a box without
        // Cancel closes only on one of its buttons).
        for (int i = 0; !fReturned && i < 60; ++i) {
          // Set only when the loop body runs, that is, when the call had not returned in time;
          // Join reports it to the test as a failure.
          fRescued = true;
          // Tries cycle close, Escape, Enter: i = 0, 3, 6… post WM_CLOSE, i = 1, 4… press Escape,
          // i = 2, 5… press Enter.
          if (i % 3 == 0) {
            if (HWND front = GetForegroundWindow()) PostMessageW(front, WM_CLOSE, 0, 0);
          } else {
            const int key = i % 3 == 1 ? VK_ESCAPE : VK_RETURN;
            VXInputKey(key, true);
            VXInputKey(key, false);
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        // Set last so that Join stops answering this thread's calls only after the person can make
        // no more of them.
        fFinished = true;
      }) {}

bool TDesktopPerson::Join() {
  // Ends the person's Patience wait at once, so a call that returned early does not hold the
  // thread for the full 30 s.
  fReturned = true;
  // The person may still be asking the windows of this thread something
  // (their calls run here): answered until the person has finished.
  while (fThread.joinable() && !fFinished) {
    // Runs the requests the person's thread queued for this thread's windows; without this the
    // person could block forever waiting for a reply. It sleeps only when nothing was pending.
    if (!VXCheckSynchronize()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (fThread.joinable()) fThread.join();
  // The destructor calls Join again; by then the thread is no longer joinable, so that second call
  // only returns the same fRescued.
  return fRescued;
}

void XvfbTest::SetUpTestSuite() {
  // The display's threads share Xlib; it must know before any call.
  XInitThreads();
  if (access("/usr/bin/Xvfb", X_OK) != 0) {
    why = "Xvfb (Debian xvfb) is not installed";
    return;
  }
  std::string name;
  // On failure display stays empty, so each test's SetUp skips with why as the reason.
  if (!VXStartXvfb("1024x768x24", false, xvfb, name)) {
    why = "Xvfb did not start";
    return;
  }
  // The server may not accept connections at once: up to 100 tries 50 ms apart, about 5 s.
  for (int i = 0; i < 100; ++i) {
    if (Display* d = XOpenDisplay(name.c_str())) {
      // xdotool holds each key down until it sends the release; on a busy
      // machine that may outlast the server's repeat delay, and a repeated
      // Down would move two lines. The tests' server repeats no key.
      XAutoRepeatOff(d);
      XSync(d, False);
      XCloseDisplay(d);
      // display is set only once a connection has succeeded, which is what SetUp checks before it
      // opens its own display.
      display = name;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  why = "Xvfb did not start on " + name;
}

void XvfbTest::TearDownTestSuite() {
  // xvfb stays 0 when the server never started, so there is then nothing to kill or reap.
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
    xvfb = 0;
  }
}

bool XvfbTest::Viewable(unsigned long Xid) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  // A window that went away answers BadWindow, which the open display's
  // error handler lets pass.
  XWindowAttributes a{};
  // IsViewable needs the window and every ancestor mapped; IsUnmapped or IsUnviewable gives false.
  const bool shown = XGetWindowAttributes(d, Window(Xid), &a) && a.map_state == IsViewable;
  XCloseDisplay(d);
  return shown;
}

std::vector<XvfbTest::TPopUpWindow> XvfbTest::ShownPopUps() {
  std::vector<TPopUpWindow> out;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return out;
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n; ++i) {
      XWindowAttributes a{};
      // width > 1 leaves out the 1 x 1 check window a manager keeps on the root; windows the
      // manager frames are not override-redirect, so they are left out too.
      if (XGetWindowAttributes(d, kids[i], &a) && a.override_redirect && a.map_state == IsViewable && a.width > 1)
        out.push_back(TPopUpWindow{kids[i], a.x, a.y, a.width, a.height});
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(d);
  return out;
}

void XvfbTest::GiveKeysTo(const std::vector<std::string>& KeySymNames) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  int low = 0, high = 0, per = 0;
  XDisplayKeycodes(d, &low, &high);
  // map holds per keysyms for each keycode from low to high, which symsOf indexes row by row.
  KeySym* map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &per);
  auto symsOf = [&](int Code) { return map + size_t(Code - low) * size_t(per); };
  // Free keycodes are taken from the top down, and free only ever decreases, so one call never
  // reuses a keycode it has just assigned.
  int free = high;
  for (const std::string& name : KeySymNames) {
    const KeySym sym = XStringToKeysym(name.c_str());
    // Unknown names are skipped, and a keysym already on some key is left alone, so a name given
    // twice gets only one key.
    if (sym == NoSymbol) continue;
    bool have = false;
    for (int k = low; k <= high && !have; ++k)
      for (int i = 0; i < per && !have; ++i) have = symsOf(k)[i] == sym;
    if (have) continue;
    // The highest key that has no symbol at all.
    auto unused = [&](int k) {
      for (int i = 0; i < per; ++i)
        if (symsOf(k)[i] != NoSymbol) return false;
      return true;
    };
    while (free >= low && !unused(free)) --free;
    // Once no keycode without symbols is left, the remaining names get no key.
    if (free < low) break;
    // The same keysym unshifted and shifted, so the key types the character whether or not Shift
    // is held.
    KeySym both[2] = {sym, sym};
    XChangeKeyboardMapping(d, free, 2, both, 1);
    --free;
  }
  XFree(map);
  XSync(d, False);
  XCloseDisplay(d);
}

void XvfbTest::SendClose(unsigned long Xid) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(Xid);
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  // Sent straight to the window with no event mask, so it reaches only the client that created the
  // window, as a manager's WM_DELETE_WINDOW does.
  XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
}

void XvfbTest::SendNetClose(unsigned long Xid) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = Window(Xid);
  e.xclient.message_type = XInternAtom(d, "_NET_CLOSE_WINDOW", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = CurrentTime;
  e.xclient.data.l[1] = 2;  // from a pager or a person's tool
  // Sent to the root with substructure redirect, so only a running window manager receives it;
  // without one nothing closes.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  XCloseDisplay(d);
}

unsigned long XvfbTest::ServerFocus() {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  XCloseDisplay(d);
  return focus;
}

bool XvfbTest::XGeometryOf(unsigned long Xid, int& X, int& Y, unsigned& W, unsigned& H) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XWindowAttributes a{};
  Window child = 0;
  const bool known = XGetWindowAttributes(d, Window(Xid), &a) &&
                     XTranslateCoordinates(d, Window(Xid), DefaultRootWindow(d), 0, 0, &X, &Y, &child);
  // When the attribute query fails, a stays zeroed, so W and H come back 0 along with false.
  W = unsigned(a.width);
  H = unsigned(a.height);
  XCloseDisplay(d);
  return known;
}

unsigned long XvfbTest::ManagerActiveWindow() {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  unsigned long active = 0;
  // Xlib hands back format-32 property data as longs, hence the read through unsigned long rather
  // than a 32-bit type.
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
      data && format == 32 && n == 1)
    active = reinterpret_cast<unsigned long*>(data)[0];
  if (data) XFree(data);
  XCloseDisplay(d);
  return active;
}

bool XvfbTest::ShownAbove(unsigned long A, unsigned long B) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  long at = -1, bt = -1;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) {
    for (unsigned i = 0; i < n; ++i) {  // from the bottom up
      if (kids[i] == Window(A)) at = long(i);
      if (kids[i] == Window(B)) bt = long(i);
    }
    if (kids) XFree(kids);
  }
  XCloseDisplay(d);
  // False whenever either window is not a direct child of the root, for example one framed by a
  // manager.
  return at >= 0 && bt >= 0 && at > bt;
}

XvfbTest::TOtherWindow XvfbTest::ShowOtherWindow(int X, int Y, int W, int H) {
  TOtherWindow o;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return o;
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), X, Y, unsigned(W), unsigned(H), 0, 0, 0xFFFFFF);
  XSelectInput(d, w, StructureNotifyMask);
  XMapRaised(d, w);
  // Once the server (or a window manager) shows it.
  for (XEvent e; XWindowEvent(d, w, StructureNotifyMask, &e), e.type != MapNotify;) {
  }
  // The connection stays open and owns the window; CloseOtherWindow closing it makes the server
  // destroy the window.
  o.Connection = d;
  o.Id = w;
  return o;
}

void XvfbTest::FocusOtherWindow(const TOtherWindow& Other, bool Managed) {
  auto* d = static_cast<Display*>(Other.Connection);
  if (!d) return;
  if (Managed) {
    // As a person's click on it would: the manager is asked.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(Other.Id);
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // from a person's tool
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  } else {
    // Without a manager the focus is set directly; RevertToParent passes focus to the parent when
    // the window goes away.
    XSetInputFocus(d, Window(Other.Id), RevertToParent, CurrentTime);
  }
  // XSync rather than XFlush, so that the request has been handled when the test next reads the
  // focus.
  XSync(d, False);
}

void XvfbTest::CloseOtherWindow(TOtherWindow& Other) {
  // Resets Other, so a second call, or one on a window that never showed, does nothing.
  if (auto* d = static_cast<Display*>(Other.Connection)) XCloseDisplay(d);
  Other = TOtherWindow{};
}

void XvfbTest::SendConfigure(unsigned long Xid, int X, int Y, int W, int H) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return;
  XEvent e{};
  e.xconfigure.type = ConfigureNotify;
  e.xconfigure.event = e.xconfigure.window = Window(Xid);
  e.xconfigure.x = X;
  e.xconfigure.y = Y;
  e.xconfigure.width = W;
  e.xconfigure.height = H;
  // XSendEvent marks the event as sent, so the client sees a synthetic ConfigureNotify, while the
  // server's real geometry stays unchanged.
  XSendEvent(d, e.xconfigure.window, False, StructureNotifyMask, &e);
  XFlush(d);
  XCloseDisplay(d);
}

bool XvfbTest::ServerCursor(int& W, int& H, int& HotX, int& HotY, std::vector<uint32_t>& Pixels) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  XFixesCursorImage* c = XFixesGetCursorImage(d);
  if (c) {
    W = c->width;
    H = c->height;
    HotX = c->xhot;
    HotY = c->yhot;
    // XFixes gives one unsigned long per ARGB pixel; each is narrowed to 32 bits.
    Pixels.assign(size_t(W) * size_t(H), 0);
    for (size_t i = 0; i < Pixels.size(); ++i) Pixels[i] = uint32_t(c->pixels[i]);
    XFree(c);
  }
  XCloseDisplay(d);
  return c != nullptr;
}

pid_t XvfbTest::StartManager() {
  if (access("/usr/bin/openbox", X_OK) != 0) return 0;
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  // The display opened before the fork is used only by the parent; the child execs openbox at
  // once, or exits with 127 if exec fails.
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    execl("/usr/bin/openbox", "openbox", "--sm-disable", nullptr);
    _exit(127);
  }
  const Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
  // Reads the window named by the _NET_SUPPORTING_WM_CHECK property of w, or 0 if it has none or
  // the property has another shape.
  auto checkOf = [&](Window w) -> Window {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &n, &after, &data) == Success &&
        data && format == 32 && n == 1)
      found = Window(reinterpret_cast<unsigned long*>(data)[0]);
    if (data) XFree(data);
    return found;
  };
  bool up = false;
  for (int i = 0; i < 250 && !up; ++i) {
    const Window w = checkOf(DefaultRootWindow(d));
    // The manager counts as running once the root names a check window and that window names
    // itself; up to 250 checks 20 ms apart, about 5 s.
    up = w && checkOf(w) == w;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(d);
  if (!up) {
    // A manager that did not come up in time is ended, so later tests never meet a late-starting
    // manager.
    StopManager(pid);
    return 0;
  }
  return pid;
}

void XvfbTest::StopManager(pid_t Manager) {
  // Accepts the 0 that StartManager returns on failure, so callers may pass its result through
  // without checking.
  if (Manager <= 0) return;
  kill(Manager, SIGTERM);
  waitpid(Manager, nullptr, 0);
}
