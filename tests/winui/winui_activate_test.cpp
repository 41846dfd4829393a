// The window system's own activation without a window manager: a press in
// a window that is not the active one asks it (WM_MOUSEACTIVATE), then
// activates it and brings it to the front with the windows it owns; a
// press on, or a request to close, a window that waits for a modal one
// brings that one to the front instead; a display whose window manager
// activates windows itself is left to do it. The windows' own size limits
// as a display reads them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_window.h"

namespace {

struct TLog {
  std::vector<std::pair<HWND, UINT>> Msgs;  // the messages worth following
  LRESULT MouseActivateAnswer = 0;          // 0: the default handling's
  MINMAXINFO* Limits = nullptr;             // the limits WM_GETMINMAXINFO gives
} gLog;

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_MOUSEACTIVATE:
      gLog.Msgs.emplace_back(h, m);
      // The top-level window answers; a child keeps the default handling.
      if (gLog.MouseActivateAnswer && !(GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) return gLog.MouseActivateAnswer;
      break;
    case WM_ACTIVATE:
      if (LOWORD(w)) gLog.Msgs.emplace_back(h, m);
      break;
    case WM_LBUTTONDOWN:
    case WM_NCLBUTTONDOWN:
    case WM_CLOSE:
    case WM_KEYDOWN:
      gLog.Msgs.emplace_back(h, m);
      break;
    case WM_GETMINMAXINFO:
      if (gLog.Limits) {
        auto* mm = reinterpret_cast<MINMAXINFO*>(l);
        if (gLog.Limits->ptMinTrackSize.x) mm->ptMinTrackSize = gLog.Limits->ptMinTrackSize;
        if (gLog.Limits->ptMaxTrackSize.x) mm->ptMaxTrackSize = gLog.Limits->ptMaxTrackSize;
        return 0;
      }
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

// A display whose window manager raises and activates the windows, and
// what it was told.
struct TManagedDisplay : IVXDisplay {
  bool Manager = true;
  std::vector<HWND> Raised, Activated;
  bool ManagerActivates(HWND) override { return Manager; }
  void WindowRaised(HWND Wnd) override { Raised.push_back(Wnd); }
  void WindowActivated(HWND Wnd) override { Activated.push_back(Wnd); }
};

class WinUIActivate : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    gLog = TLog{};
    WNDCLASSEXW wc;
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = "VXActivateTest";
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    VXSetDisplay(nullptr);
    VXHeadless::Reset();
    UnregisterClassW("VXActivateTest", nullptr);
  }
  static HWND Make(const char* Title, int X, int Y, DWORD Style = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME,
                   HWND Owner = nullptr) {
    HWND h = CreateWindowExW(0, "VXActivateTest", Title, Style, X, Y, 300, 200, Owner, nullptr, nullptr, nullptr);
    ShowWindow(h, SW_SHOW);
    return h;
  }
  static HWND Child(HWND Parent) {
    HWND c = CreateWindowExW(0, "VXActivateTest", "child", WS_CHILD | WS_VISIBLE, 20, 20, 100, 60, Parent, nullptr,
                             nullptr, nullptr);
    return c;
  }
  static void Click(POINT At) {
    VXInputMouseButton(0, true, At);
    VXInputMouseButton(0, false, At);
    VXHeadless::RunUntilIdle();
  }
  // Whether h is the front-most window at a screen point.
  static bool ShowsInFront(HWND h, POINT At) { return WindowFromPoint(At) == h; }
  static bool Logged(HWND h, UINT m) {
    for (auto& [w, msg] : gLog.Msgs)
      if (w == h && msg == m) return true;
    return false;
  }
};

// Of two overlapping windows, a press anywhere in the one behind (its
// client area, caption or sizing frame) brings it to the front as the
// active window, the press itself still reaching it; keys then go to it.
TEST_F(WinUIActivate, APressActivatesAndRaisesTheWindowBehind) {
  const struct {
    const char* What;
    POINT At;  // in the lower window, outside the upper one
    UINT Press;
  } cases[] = {{"client area", {60, 150}, WM_LBUTTONDOWN},
               {"caption", {60, 60}, WM_NCLBUTTONDOWN},
               {"sizing frame", {52, 150}, WM_NCLBUTTONDOWN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    HWND lower = Make("lower", 50, 50), upper = Make("upper", 200, 120);
    SetActiveWindow(upper);
    const POINT overlap{260, 180};
    ASSERT_TRUE(ShowsInFront(upper, overlap));
    gLog.Msgs.clear();
    Click(c.At);
    EXPECT_EQ(GetActiveWindow(), lower);
    EXPECT_TRUE(ShowsInFront(lower, overlap));
    EXPECT_TRUE(Logged(lower, WM_MOUSEACTIVATE));
    EXPECT_TRUE(Logged(lower, WM_ACTIVATE));
    EXPECT_TRUE(Logged(lower, c.Press));
    // Keys go where the active caption says.
    gLog.Msgs.clear();
    VXInputKey('A', true);
    VXInputKey('A', false);
    VXHeadless::RunUntilIdle();
    EXPECT_TRUE(Logged(lower, WM_KEYDOWN));
    // A press in the active window asks nothing.
    gLog.Msgs.clear();
    Click(POINT{100, 150});
    EXPECT_FALSE(Logged(lower, WM_MOUSEACTIVATE));
    DestroyWindow(upper);
    DestroyWindow(lower);
  }
}

// The window's answer to WM_MOUSEACTIVATE decides: whether it is activated
// and whether the press reaches it. A child's parent answers for it first.
TEST_F(WinUIActivate, TheAnswerToMouseActivateDecides) {
  const struct {
    LRESULT Answer;
    bool Activated, PressArrives;
  } cases[] = {{MA_ACTIVATE, true, true},
               {MA_ACTIVATEANDEAT, true, false},
               {MA_NOACTIVATE, false, true},
               {MA_NOACTIVATEANDEAT, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    HWND lower = Make("lower", 50, 50), upper = Make("upper", 200, 120);
    SetActiveWindow(upper);
    HWND child = Child(lower);
    gLog.Msgs.clear();
    gLog.MouseActivateAnswer = c.Answer;
    Click(POINT{60, 150});  // the lower window's client area
    gLog.MouseActivateAnswer = 0;
    EXPECT_EQ(GetActiveWindow() == lower, c.Activated);
    EXPECT_EQ(ShowsInFront(lower, POINT{260, 180}), c.Activated);
    EXPECT_EQ(Logged(lower, WM_LBUTTONDOWN), c.PressArrives);
    // On the child: its parent is asked too, and answers for it.
    SetActiveWindow(upper);
    gLog.Msgs.clear();
    gLog.MouseActivateAnswer = c.Answer;
    RECT r{};
    GetWindowRect(child, &r);
    Click(POINT{r.left + 5, r.top + 5});
    gLog.MouseActivateAnswer = 0;
    EXPECT_TRUE(Logged(child, WM_MOUSEACTIVATE));
    EXPECT_TRUE(Logged(lower, WM_MOUSEACTIVATE));
    EXPECT_EQ(GetActiveWindow() == lower, c.Activated);
    EXPECT_EQ(Logged(child, WM_LBUTTONDOWN), c.PressArrives);
    DestroyWindow(upper);
    DestroyWindow(lower);
  }
}

// Activated, a window comes to the front with the windows it owns in front
// of it; a pop-up (a drop-down list) takes no activation; a window shown
// comes to the front.
TEST_F(WinUIActivate, OwnedWindowsStayInFrontAndPopUpsTakeNoActivation) {
  HWND owner = Make("owner", 50, 50);
  HWND tool = Make("tool", 150, 100, WS_OVERLAPPED | WS_CAPTION, owner);
  HWND other = Make("other", 100, 80);
  SetActiveWindow(other);
  ASSERT_TRUE(ShowsInFront(other, POINT{200, 150}));
  Click(POINT{60, 150});  // the owner, where nothing covers it
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_TRUE(ShowsInFront(tool, POINT{200, 150}));
  EXPECT_TRUE(ShowsInFront(owner, POINT{120, 200}));

  HWND list = CreateWindowExW(0, "VXActivateTest", "list", WS_POPUP, 400, 400, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
  TVXWindowHints hints;
  hints.Role = wrDropDown;
  hints.Owner = owner;
  VXSetWindowHints(list, hints);
  ShowWindow(list, SW_SHOWNA);
  gLog.Msgs.clear();
  Click(POINT{450, 450});
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_FALSE(Logged(list, WM_MOUSEACTIVATE));
  EXPECT_TRUE(Logged(list, WM_LBUTTONDOWN));
  // Shown again behind the owner's window raised meanwhile, it is in front.
  ShowWindow(list, SW_HIDE);
  SetActiveWindow(other);
  SetActiveWindow(owner);
  SetWindowPos(list, nullptr, 100, 100, 100, 100, SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(list, SW_SHOWNA);
  EXPECT_TRUE(ShowsInFront(list, POINT{150, 150}));
}

// A press on a window that waits for a modal one, and a request to close
// it, bring the modal one to the front as the active window and leave the
// waiting window as it is; once the modal one is gone, the request closes
// the window. A press on a disabled window that waits for none does
// nothing.
TEST_F(WinUIActivate, AWindowWaitingForAModalOneIsNotClosedUnderIt) {
  HWND owner = Make("owner", 50, 50);
  HWND other = Make("other", 400, 300);
  HWND box = Make("box", 500, 100);
  TVXWindowHints modal;
  modal.Role = wrDialog;
  modal.Modal = true;
  modal.Owner = owner;
  VXSetWindowHints(box, modal);
  EnableWindow(owner, FALSE);
  EXPECT_EQ(VXModalWindowOf(owner), box);
  EXPECT_EQ(VXModalWindowOf(other), nullptr) << "an enabled window waits for nothing";

  for (int how = 0; how < 2; ++how) {
    SCOPED_TRACE(how == 0 ? "a press" : "a close request");
    SetActiveWindow(other);
    SetWindowPos(other, HWND_TOP, 400, 50, 300, 200, 0);  // over the box
    ASSERT_FALSE(ShowsInFront(box, POINT{550, 150}));
    gLog.Msgs.clear();
    if (how == 0)
      Click(POINT{100, 150});
    else
      EXPECT_FALSE(VXWindowCloseRequest(owner));
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(GetActiveWindow(), box);
    EXPECT_TRUE(ShowsInFront(box, POINT{550, 150}));
    EXPECT_TRUE(IsWindowVisible(owner));
    EXPECT_FALSE(Logged(owner, WM_CLOSE));
    EXPECT_FALSE(Logged(owner, WM_LBUTTONDOWN));
  }
  // The box still takes its keys.
  gLog.Msgs.clear();
  VXInputKey(VK_RETURN, true);
  VXInputKey(VK_RETURN, false);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(Logged(box, WM_KEYDOWN));

  // The box gone, the owner closes.
  DestroyWindow(box);
  EnableWindow(owner, TRUE);
  EXPECT_TRUE(VXWindowCloseRequest(owner));
  EXPECT_FALSE(IsWindow(owner));

  // Disabled by the program, with nothing to wait for: nothing happens.
  EnableWindow(other, FALSE);
  gLog.Msgs.clear();
  Click(POINT{450, 100});
  EXPECT_FALSE(VXWindowCloseRequest(other));
  EXPECT_TRUE(IsWindow(other));
  EXPECT_TRUE(gLog.Msgs.empty());
}

// Where a display's window manager activates windows, a press leaves that
// to it; without one the display is told of each window raised and
// activated.
TEST_F(WinUIActivate, AWindowManagerActivatesWindowsItself) {
  TManagedDisplay display;
  VXSetDisplay(&display);
  HWND lower = Make("lower", 50, 50), upper = Make("upper", 200, 120);
  SetActiveWindow(upper);
  for (bool manager : {true, false}) {
    SCOPED_TRACE(manager ? "with a window manager" : "without one");
    display.Manager = manager;
    display.Raised.clear();
    display.Activated.clear();
    gLog.Msgs.clear();
    Click(POINT{60, 150});
    EXPECT_EQ(GetActiveWindow(), manager ? upper : lower);
    EXPECT_EQ(Logged(lower, WM_MOUSEACTIVATE), !manager);
    EXPECT_TRUE(Logged(lower, WM_LBUTTONDOWN));
    EXPECT_EQ(display.Raised, manager ? std::vector<HWND>{} : std::vector<HWND>{lower});
    EXPECT_EQ(display.Activated, manager ? std::vector<HWND>{} : std::vector<HWND>{lower});
  }
  VXSetDisplay(nullptr);
}

// The size limits a display reads are what the window's answer to
// WM_GETMINMAXINFO changed of the defaults.
TEST_F(WinUIActivate, TheWindowsOwnLimitsAreThoseItChanged) {
  HWND h = Make("limits", 50, 50);
  TVXWindowLimits l = VXReadWindowLimits(h);
  EXPECT_EQ(std::vector<int>({l.MinWidth, l.MinHeight, l.MaxWidth, l.MaxHeight}), std::vector<int>({0, 0, 0, 0}));
  MINMAXINFO limits{};
  limits.ptMinTrackSize = POINT{250, 180};
  gLog.Limits = &limits;
  l = VXReadWindowLimits(h);
  EXPECT_EQ(std::vector<int>({l.MinWidth, l.MinHeight, l.MaxWidth, l.MaxHeight}), std::vector<int>({250, 180, 0, 0}));
  limits.ptMaxTrackSize = POINT{600, 400};
  l = VXReadWindowLimits(h);
  EXPECT_EQ(std::vector<int>({l.MinWidth, l.MinHeight, l.MaxWidth, l.MaxHeight}),
            std::vector<int>({250, 180, 600, 400}));
  gLog.Limits = nullptr;
}

}  // namespace
