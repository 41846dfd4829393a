// The display under a window manager (openbox, started by the tests on
// their Xvfb server) and without one: the hints the manager reads, the
// manager's frame as the window's frame, modal windows kept in front of
// the window that waits for them. (Drop-down lists: x11_popup_test.cpp.)
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gui/graphics.h"
#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_filedlg.h"
#include "winui/win_msgbox.h"
#include "winui/win_window.h"
#include "x11/x11display.h"
#include "tests/x11/x11_fixture.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

std::vector<HWND> gMoves;  // the windows that got WM_MOVE, in order
std::vector<POINT> gMovedTo;
HWND gLimited = nullptr;  // the window whose least and largest sizes are these
POINT gLeast{}, gMost{};

LRESULT CALLBACK MoveLog(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_MOVE) {
    gMoves.push_back(h);
    gMovedTo.push_back(POINT{short(LOWORD(l)), short(HIWORD(l))});
  }
  if (m == WM_GETMINMAXINFO && h == gLimited) {
    reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = gLeast;
    reinterpret_cast<MINMAXINFO*>(l)->ptMaxTrackSize = gMost;
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class X11Manager : public XvfbTest {
 protected:
  pid_t fManager = 0;
  Display* fLook = nullptr;  // the test's own connection, to read properties

  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fLook = XOpenDisplay(display.c_str());
    ASSERT_NE(fLook, nullptr);
    gMoves.clear();
    gMovedTo.clear();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = MoveLog;
    wc.lpszClassName = "VXX11Managed";
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    XvfbTest::TearDown();
    if (fLook) XCloseDisplay(fLook);
    fLook = nullptr;
    StopManager(fManager);
    fManager = 0;
  }

  // Starts openbox on the server; false (the test skips) when it is not
  // installed or did not start.
  bool StartManager() {
    fManager = XvfbTest::StartManager();
    return fManager > 0;
  }

  // A property of 32-bit items (atoms, windows, cardinals); empty when unset.
  std::vector<long> Property(Window W, const char* Name) {
    Atom type = 0;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<long> out;
    if (XGetWindowProperty(fLook, W, XInternAtom(fLook, Name, False), 0, 64, False, AnyPropertyType, &type, &format,
                           &n, &after, &data) == Success &&
        data && format == 32)
      out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + n);
    if (data) XFree(data);
    return out;
  }
  long AtomOf(const char* Name) { return long(XInternAtom(fLook, Name, False)); }

  // The X window's place on the screen and size.
  RECT XRect(unsigned long Xid) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(fLook, Window(Xid), &a) ||
        !XTranslateCoordinates(fLook, Window(Xid), DefaultRootWindow(fLook), 0, 0, &x, &y, &child))
      return RECT{0, 0, 0, 0};
    return RECT{x, y, x + a.width, y + a.height};
  }

  HWND Captioned(const char* Title, int X, int Y, int W, int H) {
    return CreateWindowExW(0, "VXX11Managed", Title, WS_OVERLAPPED | WS_CAPTION, X, Y, W, H, nullptr, nullptr,
                           nullptr, nullptr);
  }
  std::string Xdotool(const std::string& Args) {
    return Shell("DISPLAY=" + display + " /usr/bin/xdotool " + Args + " 2>&1");
  }
};

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// What the window manager reads: the program, the window's type and state,
// its owner, its size limits and the functions of its frame.
TEST_F(X11Manager, WindowsTellTheManagerWhatTheyAre) {
  if (!StartManager()) GTEST_SKIP() << "openbox is not installed";
  HWND main = Captioned("main", 60, 50, 400, 300);
  gLimited = main;
  gLeast = POINT{200, 150};
  gMost = POINT{700, 500};
  VXSetWindowHints(main, TVXWindowHints{});
  ShowWindow(main, SW_SHOW);
  HWND box = Captioned("box", 120, 100, 250, 150);
  TVXWindowHints modal;
  modal.Role = wrDialog;
  modal.Modal = true;
  modal.Owner = main;
  modal.Sizeable = modal.CanMinimize = modal.CanMaximize = modal.CanClose = false;
  VXSetWindowHints(box, modal);
  ShowWindow(box, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(main) && VXX11WindowOf(box); }));
  const Window m = Window(VXX11WindowOf(main)), b = Window(VXX11WindowOf(box));

  for (Window w : {m, b}) {
    XClassHint cls{};
    ASSERT_TRUE(XGetClassHint(fLook, w, &cls));
    // The program's name, and as class the same with a capital.
    std::string name = program_invocation_short_name, cap = name;
    cap[0] = char(std::toupper(static_cast<unsigned char>(cap[0])));
    EXPECT_EQ(cls.res_name, name);
    EXPECT_EQ(cls.res_class, cap);
    XFree(cls.res_name);
    XFree(cls.res_class);
    EXPECT_EQ(Property(w, "_NET_WM_PID"), std::vector<long>{long(getpid())});
    XTextProperty machine{};
    EXPECT_TRUE(XGetWMClientMachine(fLook, w, &machine) && machine.nitems > 0);
    if (machine.value) XFree(machine.value);
  }
  EXPECT_EQ(Property(m, "_NET_WM_WINDOW_TYPE"), std::vector<long>{AtomOf("_NET_WM_WINDOW_TYPE_NORMAL")});
  EXPECT_EQ(Property(b, "_NET_WM_WINDOW_TYPE"), std::vector<long>{AtomOf("_NET_WM_WINDOW_TYPE_DIALOG")});
  EXPECT_TRUE(Property(m, "_NET_WM_STATE").empty());
  EXPECT_EQ(Property(b, "_NET_WM_STATE"), std::vector<long>{AtomOf("_NET_WM_STATE_MODAL")});
  Window owner = 0;
  EXPECT_FALSE(XGetTransientForHint(fLook, m, &owner));
  EXPECT_TRUE(XGetTransientForHint(fLook, b, &owner));
  EXPECT_EQ(owner, m);

  // Size limits: the least and largest sizes the main window answers to
  // WM_GETMINMAXINFO as those of its area inside its frame, and the box's
  // own size as both least and largest.
  ASSERT_TRUE(PumpUntil([&] {
    RECT f;
    return VXReadWindowFrame(main, f) && VXReadWindowFrame(box, f);
  }));
  XSizeHints size{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(fLook, m, &size, &supplied));
  RECT f{};
  VXReadWindowFrame(main, f);
  EXPECT_TRUE(size.flags & PMinSize);
  EXPECT_TRUE(size.flags & PMaxSize);
  EXPECT_EQ(size.min_width, 200 - f.left - f.right);
  EXPECT_EQ(size.min_height, 150 - f.top - f.bottom);
  EXPECT_EQ(size.max_width, 700 - f.left - f.right);
  EXPECT_EQ(size.max_height, 500 - f.top - f.bottom);
  ASSERT_TRUE(XGetWMNormalHints(fLook, b, &size, &supplied));
  RECT c{};
  GetClientRect(box, &c);
  EXPECT_TRUE((size.flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize));
  EXPECT_EQ(size.min_width, c.right);
  EXPECT_EQ(size.max_width, c.right);
  EXPECT_EQ(size.min_height, c.bottom);
  EXPECT_EQ(size.max_height, c.bottom);

  // The Motif hints: functions (resize 2, move 4, minimise 8, maximise 16,
  // close 32) and decorations (border 2, resize 4, title 8, menu 16,
  // minimise 32, maximise 64).
  EXPECT_EQ(Property(m, "_MOTIF_WM_HINTS"), (std::vector<long>{3, 2 | 4 | 8 | 16 | 32, 2 | 4 | 8 | 16 | 32 | 64, 0, 0}));
  EXPECT_EQ(Property(b, "_MOTIF_WM_HINTS"), (std::vector<long>{3, 4, 2 | 8 | 16, 0, 0}));
  // The manager takes them: the box cannot be resized or maximised.
  ASSERT_TRUE(PumpUntil([&] { return !Property(b, "_NET_WM_ALLOWED_ACTIONS").empty(); }));
  const std::vector<long> allowed = Property(b, "_NET_WM_ALLOWED_ACTIONS");
  for (const char* action : {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
    EXPECT_EQ(std::count(allowed.begin(), allowed.end(), AtomOf(action)), 0) << action;
  DestroyWindow(box);
  DestroyWindow(main);
  gLimited = nullptr;
}

// With a window manager its frame is the window's: the X window is the area
// inside it, and the window's rectangles and moves follow what the manager
// reports, a move made by another client included. Without one the X
// window is the whole window, its own frame drawn inside.
TEST_F(X11Manager, TheManagersFrameIsTheWindowsFrame) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    if (managed && !StartManager()) GTEST_SKIP() << "openbox is not installed";
    HWND top = Captioned("framed", 100, 80, 300, 200);
    ShowWindow(top, SW_SHOW);
    ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(top) != 0; }));
    const unsigned long xid = VXX11WindowOf(top);
    RECT f{};
    if (managed) {
      ASSERT_TRUE(PumpUntil([&] {
        const std::vector<long> e = Property(Window(xid), "_NET_FRAME_EXTENTS");
        return VXReadWindowFrame(top, f) && e.size() == 4 && f.left == e[0] && f.right == e[1] && f.top == e[2] &&
               f.bottom == e[3];
      }));
    } else {
      EXPECT_FALSE(VXReadWindowFrame(top, f));
    }
    auto agrees = [&] {
      RECT w{}, c{}, x = XRect(xid);
      GetWindowRect(top, &w);
      GetClientRect(top, &c);
      POINT o{0, 0};
      ClientToScreen(top, &o);
      if (!managed) return Same(w, x);
      return Same(RECT{x.left - f.left, x.top - f.top, x.right + f.right, x.bottom + f.bottom}, w) &&
             c.right == x.right - x.left && c.bottom == x.bottom - x.top && o.x == x.left && o.y == x.top;
    };
    EXPECT_TRUE(PumpUntil(agrees));
    // A move by another client reaches the window as WM_MOVE.
    gMoves.clear();
    gMovedTo.clear();
    Xdotool("windowmove " + std::to_string(xid) + " 310 260");
    EXPECT_TRUE(PumpUntil([&] {
      const RECT x = XRect(xid);
      return x.left != 100 + f.left && agrees() && !gMovedTo.empty() && gMovedTo.back().x == x.left + (managed ? 0 : 1) &&
             gMoves.back() == top;
    })) << "the X window is at " << XRect(xid).left << ", " << XRect(xid).top;
    DestroyWindow(top);
  }
}

// A click on the window that waits for a modal one leaves the modal one in
// front of it, with the focus.
TEST_F(X11Manager, AClickOnTheOwnerOfAModalWindowLeavesItInFront) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  if (!StartManager()) GTEST_SKIP() << "openbox is not installed";
  HWND owner = Captioned("owner", 50, 50, 500, 400);
  ShowWindow(owner, SW_SHOW);
  HWND modal = Captioned("modal", 300, 300, 200, 120);
  TVXWindowHints hints;
  hints.Role = wrDialog;
  hints.Modal = true;
  hints.Owner = owner;
  VXSetWindowHints(modal, hints);
  EnableWindow(owner, FALSE);
  ShowWindow(modal, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(owner) && VXX11WindowOf(modal); }));
  const long o = long(VXX11WindowOf(owner)), m = long(VXX11WindowOf(modal));
  const Window root = DefaultRootWindow(fLook);
  auto inFront = [&] {
    const std::vector<long> active = Property(root, "_NET_ACTIVE_WINDOW");
    const std::vector<long> stack = Property(root, "_NET_CLIENT_LIST_STACKING");
    auto at = [&](long w) { return std::find(stack.begin(), stack.end(), w) - stack.begin(); };
    return active == std::vector<long>{m} && at(o) < at(m) && at(m) < long(stack.size());
  };
  ASSERT_TRUE(PumpUntil(inFront));
  const RECT x = XRect(static_cast<unsigned long>(o));
  Xdotool("mousemove " + std::to_string(x.left + 20) + " " + std::to_string(x.top + 20) + " click 1");
  for (int i = 0; i < 15; ++i) {
    VXHeadless::RunUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(PumpUntil(inFront));
  EXPECT_EQ(GetForegroundWindow(), modal);
  DestroyWindow(modal);
  DestroyWindow(owner);
}

// The library's own message boxes, as the manager sees them: modal dialogs
// with neither minimise nor maximise, and a close box only where the box
// has an answer for it (one without Cancel has none).
TEST_F(X11Manager, MessageBoxesAreModalDialogsClosableOnlyWithACancel) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  if (!StartManager()) GTEST_SKIP() << "openbox is not installed";
  const struct {
    UINT Type;
    bool Close;
    int Answer;  // of Return, on the first button
    const char* Caption;  // null: "Box n"
  } cases[] = {{MB_OKCANCEL, true, IDOK, nullptr},
               {MB_ABORTRETRYIGNORE, false, IDABORT, nullptr},
               // Wider than the text and the button: the box is as wide as its
               // caption needs beside the manager's icon and three boxes.
               {MB_OK, true, IDOK, "The picture could not be saved in that folder"}};
  TBitmap measure;
  measure.SetSize(1, 1);
  int n = 0;
  for (const auto& c : cases) {
    const std::string caption = c.Caption ? c.Caption : "Box " + std::to_string(++n);
    SCOPED_TRACE(caption);
    RECT client{};
    std::vector<long> type, state, motif;
    TDesktopPerson person([&] {
      for (int i = 0; i < 1200; ++i) {  // up to 30 s on a loaded machine
        HWND h = GetForegroundWindow();
        char text[256] = {};
        if (h) GetWindowTextW(h, text, int(sizeof text));
        if (h && caption == text && VXX11WindowOf(h)) {
          const Window w = Window(VXX11WindowOf(h));
          type = Property(w, "_NET_WM_WINDOW_TYPE");
          state = Property(w, "_NET_WM_STATE");
          motif = Property(w, "_MOTIF_WM_HINTS");
          GetClientRect(h, &client);
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
          Xdotool("windowfocus --sync " + std::to_string(w) + " key Return");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    });
    const int answer = MessageBoxW(nullptr, "Go on?", caption.c_str(), c.Type);
    EXPECT_FALSE(person.Join()) << "the box still waited when the person had finished";
    EXPECT_EQ(answer, c.Answer);
    EXPECT_EQ(type, std::vector<long>{AtomOf("_NET_WM_WINDOW_TYPE_DIALOG")});
    EXPECT_EQ(std::count(state.begin(), state.end(), AtomOf("_NET_WM_STATE_MODAL")), 1);
    ASSERT_EQ(motif.size(), 5u);
    // Functions: no minimise (8), no maximise (16); close (32) as the box
    // answers it.
    EXPECT_EQ(motif[1] & (8 | 16), 0);
    EXPECT_EQ((motif[1] & 32) != 0, c.Close);
    EXPECT_GE(client.right, measure.Canvas()->TextWidth(caption) + 4 * 20);
  }
}

// The file dialogs, as the manager sees them: modal dialogs of their owner
// without minimise or maximise, resizable down to their first layout.
TEST_F(X11Manager, FileDialogsAreModalDialogsNoSmallerThanTheirFirstLayout) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  if (!StartManager()) GTEST_SKIP() << "openbox is not installed";
  HWND owner = Captioned("owner", 40, 40, 400, 300);
  ShowWindow(owner, SW_SHOW);
  ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(owner) != 0; }));
  for (bool save : {false, true}) {
    const std::string title = save ? "Save picture" : "Open picture";
    SCOPED_TRACE(title);
    std::vector<long> type, state, motif;
    Window transient = 0;
    XSizeHints size{};
    RECT client{};
    TDesktopPerson person([&] {
      for (int i = 0; i < 1200; ++i) {
        HWND h = GetForegroundWindow();
        char text[256] = {};
        if (h) GetWindowTextW(h, text, int(sizeof text));
        if (h && title == text && VXX11WindowOf(h)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(250));
          const Window w = Window(VXX11WindowOf(h));
          type = Property(w, "_NET_WM_WINDOW_TYPE");
          state = Property(w, "_NET_WM_STATE");
          motif = Property(w, "_MOTIF_WM_HINTS");
          XGetTransientForHint(fLook, w, &transient);
          // Once the manager's frame is the window's (the least size then
          // counts that frame).
          RECT f{};
          for (int k = 0; k < 200 && !VXReadWindowFrame(h, f); ++k)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
          for (int k = 0; k < 40; ++k) {
            long supplied = 0;
            XGetWMNormalHints(fLook, w, &size, &supplied);
            GetClientRect(h, &client);
            if (size.min_width == client.right && size.min_height == client.bottom) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          Xdotool("windowfocus --sync " + std::to_string(w) + " key Escape");
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    });
    std::vector<char> file(1024, '\0');
    OPENFILENAMEW ofn;
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_500;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = "Pictures\0*.pic\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = DWORD(file.size());
    ofn.lpstrTitle = title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING;
    EXPECT_FALSE(save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn));
    EXPECT_FALSE(person.Join()) << "the dialog still waited when the person had finished";
    EXPECT_EQ(type, std::vector<long>{AtomOf("_NET_WM_WINDOW_TYPE_DIALOG")});
    EXPECT_EQ(state, std::vector<long>{AtomOf("_NET_WM_STATE_MODAL")});
    EXPECT_EQ(transient, Window(VXX11WindowOf(owner)));
    ASSERT_EQ(motif.size(), 5u);
    // Functions: resize (2), move (4) and close (32), no minimise (8) or
    // maximise (16).
    EXPECT_EQ(motif[1], 2 | 4 | 32);
    EXPECT_TRUE(size.flags & PMinSize);
    EXPECT_FALSE(size.flags & PMaxSize);
    EXPECT_EQ(size.min_width, client.right);
    EXPECT_EQ(size.min_height, client.bottom);
  }
  DestroyWindow(owner);
}

}  // namespace
