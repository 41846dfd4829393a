// The key state as a display tells it: modifiers follow the keyboard (a key
// released while another program had the focus is up again), each side of
// Shift, Ctrl and Alt stays consistent with the modifier its messages
// carry, the lock keys keep their toggles, and the logical state changes
// only once the input before the change has been read. The mouse leaving
// the program's windows is told to the window it was over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_window.h"

namespace {

struct Logged {
  UINT Msg;
  WPARAM W;
  LPARAM L;
};
std::vector<Logged> gLog;

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_MOUSEMOVE:
    case WM_MOUSELEAVE:
      gLog.push_back({m, w, l});
  }
  return DefWindowProcW(h, m, w, l);
}

constexpr int kNumLock = 0x90, kScrollLock = 0x91;
// The keys whose state the cases look at, in this order.
constexpr int kWatched[] = {VK_SHIFT, VK_LSHIFT, VK_RSHIFT, VK_CONTROL, VK_LCONTROL,
                            VK_RCONTROL, VK_MENU, VK_LMENU, VK_RMENU};

// The watched keys that are down: logical (GetKeyState) or device
// (GetAsyncKeyState) state.
std::vector<int> Held(bool Logical) {
  std::vector<int> out;
  for (int vk : kWatched)
    if ((Logical ? GetKeyState(vk) : GetAsyncKeyState(vk)) & 0x8000) out.push_back(vk);
  return out;
}

class KeyState : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    gLog.clear();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = "VXKeyStateTest";
    RegisterClassExW(&wc);
    fWnd = CreateWindowExW(0, "VXKeyStateTest", "keys", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                           nullptr, nullptr, nullptr);
    SetFocus(fWnd);
    VXHeadless::RunUntilIdle();
    gLog.clear();
  }
  void TearDown() override { VXHeadless::Reset(); }

  void Press(const std::vector<int>& Keys) {
    for (int vk : Keys) VXHeadless::KeyDown(vk);
    VXHeadless::RunUntilIdle();
  }

  HWND fWnd = nullptr;
};

}  // namespace

// After Alt+Tab the window manager took Alt's release: the keyboard says
// Alt is up, and Return is a plain key again (the dialog keys answer it).
TEST_F(KeyState, AModifierReleasedElsewhereIsUpOnceTheInputBeforeIsRead) {
  Press({VK_LMENU});
  ASSERT_EQ(Held(true), (std::vector<int>{VK_MENU, VK_LMENU}));
  // An Alt key still unread when the keyboard says it is up again.
  VXHeadless::KeyDown('X');
  VXInputModifiers(vxmShift | vxmControl | vxmAlt, 0);
  EXPECT_EQ(Held(false), std::vector<int>{});
  EXPECT_EQ(Held(true), (std::vector<int>{VK_MENU, VK_LMENU}));  // the X is not read yet
  gLog.clear();
  VXHeadless::RunUntilIdle();
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0].Msg, UINT(WM_SYSKEYDOWN));  // X came with Alt held
  EXPECT_EQ(Held(true), std::vector<int>{});
  gLog.clear();
  VXHeadless::KeyDown(VK_RETURN);
  VXHeadless::RunUntilIdle();
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0].Msg, UINT(WM_KEYDOWN));
  EXPECT_EQ(gLog[0].L & (LPARAM(1) << 29), 0);
  // A modifier held while another program had the focus is held here too,
  // in the key messages and the mouse's.
  VXInputModifiers(vxmShift | vxmControl | vxmAlt, vxmShift);
  VXHeadless::MouseMove(fWnd, 20, 20);
  gLog.clear();
  VXHeadless::RunUntilIdle();
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0].Msg, UINT(WM_MOUSEMOVE));
  EXPECT_TRUE(gLog[0].W & MK_SHIFT);
  EXPECT_TRUE(GetKeyState(VK_SHIFT) & 0x8000);
}

// What the display knows (a side, or only that one of the two keys is
// held) decides each side; the modifier is down while a side is, in the
// device state at once and in the logical state once read.
TEST_F(KeyState, TheSidesOfAModifierFollowWhatTheKeyboardSays) {
  const struct {
    const char* Name;
    std::vector<int> Pressed;  // before
    uint32_t Known, State;
    std::vector<int> Held;  // after, of kWatched
  } cases[] = {
      {"shift held, no side known: the left", {}, vxmShift, vxmShift, {VK_SHIFT, VK_LSHIFT}},
      {"shift held, no side known: the right stays", {VK_RSHIFT}, vxmShift, vxmShift, {VK_SHIFT, VK_RSHIFT}},
      {"no shift held: both sides up", {VK_LSHIFT, VK_RSHIFT}, vxmShift, 0, {}},
      {"one side known up", {VK_LSHIFT, VK_RSHIFT}, vxmLShift | vxmRShift, vxmRShift, {VK_SHIFT, VK_RSHIFT}},
      {"the key map's sides", {VK_RMENU, VK_LCONTROL}, vxmLAlt | vxmRAlt | vxmLControl | vxmRControl,
       vxmLAlt | vxmRControl, {VK_CONTROL, VK_RCONTROL, VK_MENU, VK_LMENU}},
      {"what is not known stays", {VK_LMENU, VK_RCONTROL}, vxmShift | vxmControl, vxmShift,
       {VK_SHIFT, VK_LSHIFT, VK_MENU, VK_LMENU}},
      {"a plain modifier key is its left side", {VK_CONTROL}, vxmAlt, 0, {VK_CONTROL, VK_LCONTROL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    VXInputModifiers(~0u, 0);
    Press(c.Pressed);
    VXInputModifiers(c.Known, c.State);
    EXPECT_EQ(Held(false), c.Held);
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(Held(true), c.Held);
    BYTE all[256] = {};
    GetKeyboardState(all);
    for (int vk : kWatched) EXPECT_EQ((all[vk] & 0x80) != 0, (GetKeyState(vk) & 0x8000) != 0) << vk;
  }
}

// A side key's message carries the modifier, with its side in the key
// data as the platform's: the right Shift's scan code, the extended bit of
// the right Ctrl and Alt. Reading it sets that side.
TEST_F(KeyState, ASideKeysMessageCarriesTheModifierAndItsSide) {
  const struct {
    int Key;
    WPARAM Carried;
    int Scan;
    bool Extended;
  } cases[] = {{VK_LSHIFT, VK_SHIFT, 0x2A, false},     {VK_RSHIFT, VK_SHIFT, 0x36, false},
               {VK_LCONTROL, VK_CONTROL, 0x1D, false}, {VK_RCONTROL, VK_CONTROL, 0x1D, true},
               {VK_LMENU, VK_MENU, 0x38, false},       {VK_RMENU, VK_MENU, 0x38, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    gLog.clear();
    Press({c.Key});
    ASSERT_EQ(gLog.size(), 1u);
    EXPECT_EQ(gLog[0].W, c.Carried);
    EXPECT_EQ(int((gLog[0].L >> 16) & 0xFF), c.Scan);
    EXPECT_EQ((gLog[0].L & (LPARAM(1) << 24)) != 0, c.Extended);
    EXPECT_EQ(Held(true), (std::vector<int>{int(c.Carried), c.Key}));
    VXHeadless::KeyUp(c.Key);
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(Held(true), std::vector<int>{});
  }
}

// The locks as the keyboard says, and a lock key pressed and read after
// that flips its toggle once more. A key still unread when the keyboard
// says what it did (X tells a key's effect with the next key) is not
// counted twice.
TEST_F(KeyState, LocksFollowTheKeyboardAndTheirKeysInOrder) {
  auto on = [](int vk) { return (GetKeyState(vk) & 1) != 0; };
  VXInputModifiers(vxmCapsLock | vxmNumLock, vxmNumLock);
  Press({});
  EXPECT_FALSE(on(VK_CAPITAL));
  EXPECT_TRUE(on(kNumLock));
  EXPECT_FALSE(on(kScrollLock));
  // Caps Lock pressed and released; the keyboard says so with the release.
  VXHeadless::KeyDown(VK_CAPITAL);
  VXInputModifiers(vxmCapsLock | vxmNumLock, vxmCapsLock | vxmNumLock);
  VXHeadless::KeyUp(VK_CAPITAL);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(on(VK_CAPITAL));
  // Scroll Lock is not known: it keeps its toggle; Num Lock went off.
  Press({kScrollLock});
  VXHeadless::KeyUp(kScrollLock);
  VXInputModifiers(vxmCapsLock | vxmNumLock, vxmCapsLock);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(on(VK_CAPITAL));
  EXPECT_FALSE(on(kNumLock));
  EXPECT_TRUE(on(kScrollLock));
}

// Leaving the program's windows: the window the mouse was over hears of
// it, and the mouse is over none of them until it moves in again.
TEST_F(KeyState, TheMouseLeavingIsToldToTheWindowItWasOver) {
  VXHeadless::MouseMove(fWnd, 20, 20);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(VXMouseOverProgram());
  gLog.clear();
  VXInputMouseLeave(POINT{600, 500});
  VXInputMouseLeave(POINT{610, 500});  // told once
  VXHeadless::RunUntilIdle();
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0].Msg, UINT(WM_MOUSELEAVE));
  EXPECT_FALSE(VXMouseOverProgram());
  POINT at{};
  GetCursorPos(&at);
  EXPECT_EQ(at.x, 600);
  VXHeadless::MouseMove(fWnd, 30, 20);
  EXPECT_TRUE(VXMouseOverProgram());
}
