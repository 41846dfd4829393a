// The library's own frame on an X server without a window manager, worked
// as a person works it with xdotool: a drag of the caption moves the
// window by the drag and one of a corner sizes it, the X window following.
// (The close box and Alt+F4 ending a program: x11_display_test.cpp.)
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_window.h"
#include "x11/x11display.h"
#include "tests/x11/x11_person_fixture.h"

#include <X11/Xlib.h>

namespace {

class X11Frame : public XvfbPersonTest {
 protected:
  X11Frame() : XvfbPersonTest("vx_x11_frame") {}
  void SetUp() override {
    XvfbPersonTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    fLook = XOpenDisplay(display.c_str());
    ASSERT_NE(fLook, nullptr);
  }
  void TearDown() override {
    if (fLook) XCloseDisplay(fLook);
    fLook = nullptr;
    XvfbPersonTest::TearDown();
  }

  // The X window's place on the screen and size, as the server has it.
  RECT XRect(unsigned long Xid) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(fLook, Window(Xid), &a) ||
        !XTranslateCoordinates(fLook, Window(Xid), DefaultRootWindow(fLook), 0, 0, &x, &y, &child))
      return RECT{0, 0, 0, 0};
    return RECT{x, y, x + a.width, y + a.height};
  }
  static bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  static std::string At(int X, int Y) { return std::to_string(X) + " " + std::to_string(Y); }

  // A window of the library's own sizing frame, caption and close box at
  // (100, 80), 400 x 300, shown on the server.
  HWND ShowWindowFramed() {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = "VXX11Frame";
    RegisterClassExW(&wc);
    HWND h = CreateWindowExW(0, "VXX11Frame", "frame", WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU,
                             100, 80, 400, 300, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(h, SW_SHOW);
    EXPECT_TRUE(PumpUntil([&] { return VXX11WindowOf(h) && Viewable(VXX11WindowOf(h)); }));
    return h;
  }

  // The left button pressed at a screen point, the pointer moved through
  // the others and released at the last: each step once the window took
  // the one before (the window's thread is this one).
  template <class Then>
  void Drag(HWND h, POINT From, POINT To, Then AfterMove) {
    XDo("mousemove --sync " + At(From.x, From.y) + " mousedown 1");
    ASSERT_TRUE(PumpUntil([&] { return VXFrameMouseWindow() == h; })) << "the press did not take the frame";
    XDo("mousemove --sync " + At((From.x + To.x) / 2, (From.y + To.y) / 2));
    XDo("mousemove --sync " + At(To.x, To.y));
    EXPECT_TRUE(PumpUntil(AfterMove));
    XDo("mouseup 1");
    EXPECT_TRUE(PumpUntil([&] { return VXFrameMouseWindow() == nullptr; }));
  }

  Display* fLook = nullptr;  // the test's own connection
};

// Without a window manager the window's caption moves it by the drag and
// its bottom-right corner sizes it by the drag: the window and its X window
// both, the picture shown being the window's own.
TEST_F(X11Frame, TheCaptionMovesTheWindowAndACornerSizesIt) {
  HWND h = ShowWindowFramed();
  const unsigned long xid = VXX11WindowOf(h);
  RECT f{};
  ASSERT_FALSE(VXReadWindowFrame(h, f)) << "no window manager: the frame is the window's own";
  ASSERT_TRUE(PumpUntil([&] { return Same(XRect(xid), RECT{100, 80, 500, 380}); }));
  Shot(h, "frame-before");

  // The caption, 150 in from the left: 120 right and 90 down.
  Drag(h, POINT{250, 95}, POINT{370, 185}, [&] {
    RECT r{};
    GetWindowRect(h, &r);
    return Same(r, RECT{220, 170, 620, 470}) && Same(XRect(xid), r);
  });
  Shot(h, "frame-moved");

  // Over the bottom-right corner the server shows the sizing arrow (its
  // pixels wholly opaque or wholly clear).
  int W = 0, H = 0;
  POINT hot{};
  std::vector<uint32_t> want;
  ASSERT_TRUE(VXReadCursorPicture(LoadCursorW(nullptr, IDC_SIZENWSE), W, H, hot, want));
  // (A pixel in from where the drag begins: xdotool's wait for a move to
  // the place the pointer already is would never end.)
  XDo("mousemove --sync " + At(616, 466));
  EXPECT_TRUE(PumpUntil([&] {
    int cw = 0, ch = 0, hx = 0, hy = 0;
    std::vector<uint32_t> got;
    if (!ServerCursor(cw, ch, hx, hy, got) || cw != W || ch != H || hx != hot.x || hy != hot.y) return false;
    for (size_t i = 0; i < want.size(); ++i)
      if (got[i] != ((want[i] >> 24) ? want[i] : 0u)) return false;
    return true;
  })) << "the server's cursor is not the sizing arrow";

  // The bottom-right corner, 3 in from its ends: 60 wider, 40 taller.
  Drag(h, POINT{617, 467}, POINT{677, 507}, [&] {
    RECT r{};
    GetWindowRect(h, &r);
    return Same(r, RECT{220, 170, 680, 510}) && Same(XRect(xid), r);
  });
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, 460 - 16);

  // A quick drag of the caption while the window follows, the pointer
  // running ahead of the window: the window ends where the drag put it.
  XDo("mousemove --sync " + At(300, 185) + " mousedown 1");
  ASSERT_TRUE(PumpUntil([&] { return VXFrameMouseWindow() == h; }));
  std::string steps;
  for (int i = 1; i <= 30; ++i) steps += " mousemove " + At(300 - 4 * i, 185 - 3 * i) + " sleep 0.01";
  std::atomic<bool> done{false};
  std::thread person([&] {
    XDo(steps.substr(1) + " mouseup 1");
    done = true;
  });
  PumpUntil([&] { return done.load(); });
  person.join();
  EXPECT_TRUE(PumpUntil([&] {
    RECT r{};
    GetWindowRect(h, &r);
    return VXFrameMouseWindow() == nullptr && Same(r, RECT{100, 80, 560, 420}) && Same(XRect(xid), r);
  })) << "the window is at " << XRect(xid).left << ", " << XRect(xid).top;
  ExpectShowsPicture(h, "after the resize");
  Shot(h, "frame-sized");
}

}  // namespace
