// A combo box's drop-down list on the display, without a window manager
// and under openbox (started by the test on its Xvfb server): a pop-up of
// its form, read back with xprop and xwininfo.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "gui/forms.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_msgbox.h"
#include "winui/win_window.h"
#include "x11/x11display.h"
#include "tests/x11/x11_fixture.h"

namespace {

class X11PopUp : public XvfbTest {
 protected:
  pid_t fManager = 0;
  void TearDown() override {
    XvfbTest::TearDown();
    StopManager(fManager);
    fManager = 0;
  }
  static std::string Tool(const std::string& Command) { return Shell("DISPLAY=" + display + " " + Command + " 2>&1"); }
  static std::string Hex(unsigned long Xid) {
    char s[32];
    std::snprintf(s, sizeof s, "0x%lx", Xid);
    return s;
  }
  static std::string Active() { return Tool("/usr/bin/xprop -root _NET_ACTIVE_WINDOW"); }
  // The X window of a form that has been shown, once the server shows it
  // and, under the manager, makes it the active window (empty if not).
  static std::string Shown(TForm& Form, bool Managed) {
    if (!PumpUntil([&] { return Viewable(VXX11WindowOf(Form.Handle())); })) return "";
    const std::string f = Hex(VXX11WindowOf(Form.Handle()));
    if (Managed && !PumpUntil([&] { return Active().find(f) != std::string::npos; })) return "";
    return f;
  }
};

// No frame of the manager's and no activation (its form stays the active
// window), transient for its form, and a click outside it closes it.
TEST_F(X11PopUp, AComboBoxListIsAPopUpThatAClickOutsideCloses) {
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xprop", "/usr/bin/xwininfo"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    if (managed && !(fManager = StartManager())) GTEST_SKIP() << "openbox is not installed";
    TForm form(nullptr);
    form.SetCaption("combo");
    form.SetBounds(80, 60, 300, 200);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetBounds(10, 10, 150, 21);
    for (const char* s : {"one", "two", "three"}) combo->Items()->Add(s);
    form.Show();
    const std::string f = Shown(form, managed);
    ASSERT_NE(f, "") << Active();
    combo->SetDroppedDown(true);
    ASSERT_TRUE(combo->DroppedDown());
    // The list: the other visible top-level window.
    std::pair<HWND, HWND> find{form.Handle(), nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM p) {
          auto* f = reinterpret_cast<std::pair<HWND, HWND>*>(p);
          if (h != f->first && IsWindowVisible(h)) f->second = h;
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    HWND list = find.second;
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(PumpUntil([&] { return Viewable(VXX11WindowOf(list)); }));
    const std::string l = std::to_string(VXX11WindowOf(list));
    EXPECT_NE(Tool("/usr/bin/xwininfo -id " + l).find("Override Redirect State: yes"), std::string::npos);
    const std::string props = Tool("/usr/bin/xprop -id " + l + " _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR");
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DROPDOWN_MENU"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # " + f), std::string::npos) << props;
    if (managed) {
      EXPECT_NE(Active().find(f), std::string::npos) << Active();
    }
    EXPECT_EQ(GetForegroundWindow(), form.Handle());
    // A click on the desktop, outside every window of the program.
    Tool("/usr/bin/xdotool mousemove 1000 740 click 1");
    EXPECT_TRUE(PumpUntil([&] { return !combo->DroppedDown(); }));
    form.Hide();
  }
}

// A right click opens the form's pop-up menu as a pop-up of the form (its
// title stays active); a click on an item or the keys choose, a click
// outside closes it without a choice. A sub-menu opens beside its item.
TEST_F(X11PopUp, APopUpMenuIsAPopUpWorkedByTheMouseAndTheKeys) {
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xprop"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  struct Case {
    const char* Name;
    const char* Act;  // "row N" clicks item row N; "outside"; otherwise keys
    const char* Chosen;
  };
  const Case cases[] = {
      {"a click on an item", "row 1", "Second"},
      {"a click outside", "outside", ""},
      {"keys into a sub-menu", "Down Down Down Right Return", "Deep"},
      {"escape", "Down Escape", ""},
  };
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    if (managed && !(fManager = StartManager())) GTEST_SKIP() << "openbox is not installed";
    TForm form(nullptr);
    form.SetCaption("menu");
    form.SetBounds(80, 60, 300, 200);
    std::string chosen;
    auto* menu = new TPopupMenu(&form);
    auto add = [&](TMenuItem* To, const char* Caption) {
      auto* it = new TMenuItem(menu);
      it->SetCaption(Caption);
      it->OnClick = [&chosen, Caption](void*) { chosen = Caption; };
      To->Add(it);
      return it;
    };
    add(menu->Items(), "First");
    add(menu->Items(), "Second");
    add(add(menu->Items(), "More"), "Deep");
    form.SetPopupMenu(menu);
    form.Show();
    const std::string f = Shown(form, managed);
    ASSERT_NE(f, "") << Active();
    POINT at{40, 40};
    ClientToScreen(form.Handle(), &at);
    for (const Case& c : cases) {
      // The keys work the same under a manager: the mouse's cases suffice.
      if (managed && &c - cases >= 2) continue;
      SCOPED_TRACE(c.Name);
      chosen.clear();
      std::string props, activeThen;
      HWND foreground = nullptr;
      std::vector<TPopUpWindow> open;
      std::atomic<bool> acted{false};
      TDesktopPerson person([&] {
        Tool("/usr/bin/xdotool mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 3");
        for (int i = 0; i < 400 && open.empty(); ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
          open = ShownPopUps();
        }
        if (open.empty()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const TPopUpWindow m = open.front();
        props = Tool("/usr/bin/xprop -id " + std::to_string(m.Id) + " _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR");
        activeThen = Active();
        foreground = GetForegroundWindow();
        const std::string act = c.Act;
        if (act.rfind("row ", 0) == 0) {
          // Three rows of the same height inside a 2-pixel edge.
          const int row = act[4] - '0', h = (m.H - 4) / 3;
          Tool("/usr/bin/xdotool mousemove " + std::to_string(m.X + m.W / 2) + " " +
               std::to_string(m.Y + 2 + row * h + h / 2) + " click 1");
        } else if (act == "outside") {
          Tool("/usr/bin/xdotool mousemove 1000 740 click 1");
        } else {
          Tool("/usr/bin/xdotool key --delay 80 " + act);
        }
        acted = true;
      });
      EXPECT_TRUE(PumpUntil([&] { return acted && ShownPopUps().empty(); }));
      EXPECT_FALSE(person.Join()) << "the menu still waited when the person had finished";
      ASSERT_EQ(open.size(), 1u) << "the menu did not open";
      EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_POPUP_MENU"), std::string::npos) << props;
      EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # " + f), std::string::npos) << props;
      if (managed) {
        EXPECT_NE(activeThen.find(f), std::string::npos) << activeThen;
      }
      EXPECT_EQ(foreground, form.Handle());
      EXPECT_TRUE(PumpUntil([&] { return chosen == c.Chosen; })) << "chosen: \"" << chosen << "\"";
    }
    form.Hide();
  }
}

// A control's hint shows a moment after the mouse reached it as a tool
// tip of its form (the form stays active), and goes when the mouse leaves.
TEST_F(X11PopUp, AHintShowsAsAToolTipWhileTheMouseIsOnItsControl) {
  for (const char* tool : {"/usr/bin/xdotool", "/usr/bin/xprop"})
    if (access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed";
  for (bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    if (managed && !(fManager = StartManager())) GTEST_SKIP() << "openbox is not installed";
    TForm form(nullptr);
    form.SetCaption("hints");
    form.SetBounds(80, 60, 300, 200);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->SetBounds(20, 20, 100, 25);
    button->SetCaption("Copy");
    button->SetHint("Copy the picture|Copies the whole picture to the clipboard");
    button->SetShowHint(true);
    form.Show();
    const std::string f = Shown(form, managed);
    ASSERT_NE(f, "") << Active();
    POINT on{50, 30}, off{250, 150};
    ClientToScreen(form.Handle(), &on);
    ClientToScreen(form.Handle(), &off);
    Tool("/usr/bin/xdotool mousemove " + std::to_string(off.x) + " " + std::to_string(off.y));
    for (int i = 0; i < 10; ++i) {  // a moment for the mouse to settle
      VXHeadless::RunUntilIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Tool("/usr/bin/xdotool mousemove " + std::to_string(on.x) + " " + std::to_string(on.y));
    std::vector<TPopUpWindow> tips;
    ASSERT_TRUE(PumpUntil([&] { return !(tips = ShownPopUps()).empty(); })) << "no tool tip showed";
    ASSERT_EQ(tips.size(), 1u);
    const std::string props =
        Tool("/usr/bin/xprop -id " + std::to_string(tips[0].Id) + " _NET_WM_WINDOW_TYPE WM_TRANSIENT_FOR");
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_TOOLTIP"), std::string::npos) << props;
    EXPECT_NE(props.find("WM_TRANSIENT_FOR(WINDOW): window id # " + f), std::string::npos) << props;
    // Below the pointer, and as wide as the short part of the hint needs.
    EXPECT_GT(tips[0].Y, on.y);
    EXPECT_LT(tips[0].W, 200);
    if (managed) {
      EXPECT_NE(Active().find(f), std::string::npos) << Active();
    }
    Tool("/usr/bin/xdotool mousemove " + std::to_string(off.x) + " " + std::to_string(off.y));
    EXPECT_TRUE(PumpUntil([&] { return ShownPopUps().empty(); })) << "the tool tip stayed";
    form.Hide();
  }
}

// A form that waits for a modal box gets no mouse messages and shows no
// tool tips; once the box has gone, its hints show again.
TEST_F(X11PopUp, NoToolTipShowsOnAFormThatAModalBoxBlocks) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  TForm form(nullptr);
  form.SetCaption("blocked hints");
  form.SetBounds(40, 40, 300, 200);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(20, 20, 100, 25);
  button->SetHint("Copy the picture");
  button->SetShowHint(true);
  form.Show();
  ASSERT_NE(Shown(form, false), "");
  POINT on{50, 30};
  ClientToScreen(form.Handle(), &on);
  // The main loop's idle time while the box is up: whether it found the
  // hint of the control under the mouse, once the mouse rested there.
  std::atomic<int> idlesOn{0};
  std::atomic<bool> hinted{false};
  std::atomic<HWND> box{nullptr};
  Application->OnIdle = [&](void*) {
    POINT at{};
    GetCursorPos(&at);
    if (!box || at.x != on.x || at.y != on.y) return;
    ++idlesOn;
    if (!Application->Hint().empty()) hinted = true;
  };
  bool rested = false;
  TDesktopPerson person([&] {
    HWND h = nullptr;
    for (int i = 0; i < 1200 && !h; ++i) {
      h = GetForegroundWindow();
      char text[64] = {};
      if (h) GetWindowTextW(h, text, int(sizeof text));
      if (!h || std::string(text) != "Blocked" || !Viewable(VXX11WindowOf(h))) {
        h = nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
    }
    if (!h) return;
    box = h;
    Tool("/usr/bin/xdotool mousemove " + std::to_string(on.x + 3) + " " + std::to_string(on.y) + " mousemove " +
         std::to_string(on.x) + " " + std::to_string(on.y));
    // The loop idles after each message: a few idle turns with the mouse
    // resting on the button (a hint found there would show a moment later).
    for (int i = 0; i < 200 && idlesOn < 3; ++i) {
      PostMessageW(h, WM_NULL, 0, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    rested = idlesOn >= 3;
    Tool("/usr/bin/xdotool windowfocus --sync " + std::to_string(VXX11WindowOf(h)) + " key Return");
  });
  EXPECT_EQ(MessageBoxW(form.Handle(), "Blocked?", "Blocked", MB_OK), IDOK);
  EXPECT_FALSE(person.Join()) << "the box still waited when the person had finished";
  Application->OnIdle = nullptr;
  EXPECT_TRUE(rested) << "the mouse never rested on the button while the box was up";
  EXPECT_FALSE(hinted) << "the blocked form's button gave its hint";
  // Enabled again: the mouse moving on the button shows its hint.
  Tool("/usr/bin/xdotool mousemove " + std::to_string(on.x + 2) + " " + std::to_string(on.y));
  EXPECT_TRUE(PumpUntil([&] { return !ShownPopUps().empty(); })) << "no tool tip showed after the box";
  form.Hide();
}

// The mouse leaving for the desktop takes the tool tip away, and coming
// back onto the same control shows it again.
TEST_F(X11PopUp, AHintShowsAgainWhenTheMouseComesBackFromOutsideTheProgram) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  TForm form(nullptr);
  form.SetCaption("hints again");
  form.SetBounds(80, 60, 300, 200);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(20, 20, 100, 25);
  button->SetHint("Copy the picture");
  button->SetShowHint(true);
  form.Show();
  ASSERT_NE(Shown(form, false), "");
  POINT on{50, 30};
  ClientToScreen(form.Handle(), &on);
  const std::string onButton = "/usr/bin/xdotool mousemove " + std::to_string(on.x) + " " + std::to_string(on.y);
  Tool(onButton);
  ASSERT_TRUE(PumpUntil([&] { return !ShownPopUps().empty(); })) << "no tool tip showed";
  Tool("/usr/bin/xdotool mousemove 900 700");  // the desktop
  EXPECT_TRUE(PumpUntil([&] { return ShownPopUps().empty(); })) << "the tool tip stayed";
  Tool(onButton);
  EXPECT_TRUE(PumpUntil([&] { return !ShownPopUps().empty(); })) << "no tool tip showed when the mouse came back";
  form.Hide();
}

}  // namespace
