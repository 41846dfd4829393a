// Text boxes on the X display share the desktop's CLIPBOARD as a person
// meets it: what xclip put there pastes into the file dialog's name box
// with Ctrl+V and Shift+Insert, what is cut or copied there comes out of
// xclip, and a right click in a text box opens its menu, whose Copy and
// Paste reach xclip too.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui/dialogs.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "winui/win_window.h"
#include "tests/x11/x11_person_fixture.h"

namespace {

class X11EditClipboard : public XvfbPersonTest {
 protected:
  X11EditClipboard() : XvfbPersonTest("x11_edit_clipboard") {}
  void SetUp() override {
    if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
    XvfbPersonTest::SetUp();
  }
  // xclip takes the CLIPBOARD with Text (and serves it from the background
  // until another program takes it); returns once it serves it.
  void XclipIn(const std::string& Text) const {
    const std::string file = dir + "/clip.txt";
    WriteFile(file, Text);
    Shell("/usr/bin/xclip -display " + display + " -selection clipboard -i " + file + " >/dev/null 2>&1");
    WaitFor(XclipOut, Text);
  }
  static std::string XclipOut() {
    return Shell("/usr/bin/xclip -display " + display + " -selection clipboard -o 2>/dev/null");
  }
  // Waits (up to 10 s) until Read() gives Want; what it gave last.
  template <class F>
  static std::string WaitFor(F Read, const std::string& Want) {
    std::string seen;
    for (int i = 0; i < 200; ++i) {
      if ((seen = Read()) == Want) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return seen;
  }
  static std::string FocusText() {
    char text[1024] = {};
    GetWindowTextW(GetFocus(), text, int(sizeof text));
    return text;
  }
  // The whole screen, for a person to look at, when VX_X11_SHOTS names a
  // folder.
  static void ScreenShot(const std::string& Name) {
    if (const char* d = std::getenv("VX_X11_SHOTS"))
      Shell("/usr/bin/import -display " + display + " -window root " + d + "/" + Name + ".png 2>&1");
  }
};

}  // namespace

TEST_F(X11EditClipboard, TheFileDialogsNameBoxPastesCopiesAndCutsThroughTheDesktopsClipboard) {
  struct Step {
    const char* Name;
    const char* ClipIn;  // what xclip puts on the CLIPBOARD first (null: nothing)
    const char* Do;      // xdotool's commands in the dialog, split by '|'
    const char* WantBox;
    const char* WantClip;  // what xclip then reads (null: not asked)
  };
  const Step steps[] = {
      {"Ctrl+V", "photo \xC3\xBCn\xC3\xAF.png", "key --delay 40 ctrl+a ctrl+v", "photo \xC3\xBCn\xC3\xAF.png",
       nullptr},
      {"Shift+Insert", "second.png", "key --delay 40 ctrl+a shift+Insert", "second.png", nullptr},
      {"the first of several lines", "first line\nsecond line\n", "key --delay 40 ctrl+a ctrl+v", "first line",
       nullptr},
      {"Ctrl+C", nullptr, "type --delay 15 .png|key --delay 40 ctrl+a ctrl+c", "first line.png", "first line.png"},
      {"Ctrl+X", nullptr, "type --delay 15 cut-me.png|key --delay 40 ctrl+a ctrl+x", "", "cut-me.png"},
      {"Ctrl+Insert", "\xC3\xBCn\xC3\xAF", "key --delay 40 ctrl+v|type --delay 15 .txt|key --delay 40 ctrl+a ctrl+Insert",
       "\xC3\xBCn\xC3\xAF.txt", "\xC3\xBCn\xC3\xAF.txt"},
      {"Shift+Delete", nullptr, "type --delay 15 gone.png|key --delay 40 ctrl+a shift+Delete", "", "gone.png"},
  };
  std::vector<std::string> box(std::size(steps)), clip(std::size(steps));
  TDesktopPerson person([&] {
    HWND dlg = WaitForWindow("Open");
    if (!dlg) return;
    for (size_t i = 0; i < std::size(steps); ++i) {
      const Step& s = steps[i];
      if (s.ClipIn) XclipIn(s.ClipIn);
      const std::string all = s.Do;
      for (size_t b = 0, e; b <= all.size(); b = e + 1) {
        e = std::min(all.find('|', b), all.size());
        XDo("windowfocus --sync " + Id(dlg) + " " + all.substr(b, e - b));
      }
      box[i] = WaitFor(FocusText, s.WantBox);
      if (i == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // painted
        Shot(dlg, "name-box-pasted");
      }
      if (s.WantClip) clip[i] = WaitFor(XclipOut, s.WantClip);
    }
    Keys(dlg, "Escape");
  });
  TOpenDialog d(nullptr);
  d.SetInitialDir(dir);
  d.SetFilter("All files|*.*");
  EXPECT_FALSE(d.Execute());
  EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].Name);
    EXPECT_EQ(box[i], steps[i].WantBox);
    if (steps[i].WantClip) {
      EXPECT_EQ(clip[i], steps[i].WantClip);
    }
  }
}

// A right click in a text box opens its menu as a pop-up; its Copy puts the
// box's text on the CLIPBOARD, its Paste takes what xclip put there, and the
// letter t (Cu&t) cuts the selection to the CLIPBOARD.
TEST_F(X11EditClipboard, ARightClickInATextBoxOpensItsMenuWhoseCopyAndPasteReachTheDesktop) {
  TForm form(nullptr);
  form.SetCaption("edit menu");
  form.SetBounds(80, 60, 320, 160);
  auto* button = new TButton(&form);
  button->SetParent(&form);
  button->SetBounds(20, 80, 90, 25);
  button->SetCaption("OK");
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(20, 30, 200, 24);
  edit->SetText("some words");
  form.Show();
  button->SetFocus();
  ASSERT_TRUE(PumpUntil([&] { return Viewable(VXX11WindowOf(form.Handle())); }));
  POINT at{120, 42};
  ClientToScreen(form.Handle(), &at);
  struct Case {
    const char* Name;
    const char* ClipIn;
    int SelStart, SelLength;  // selected first (-1: as it is)
    const char* Keys;         // in the open menu
    const char* WantText;
    const char* WantClip;
  };
  const Case cases[] = {
      {"Copy", nullptr, -1, 0, "Down Down Down Return", "some words", "some words"},
      {"Paste", "pasted words", -1, 0, "Down Down Down Down Return", "pasted words", "pasted words"},
      {"Cut by its letter", nullptr, 0, 6, "t", " words", "pasted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.ClipIn) XclipIn(c.ClipIn);
    if (c.SelStart >= 0) {
      edit->SetSelStart(c.SelStart);
      edit->SetSelLength(c.SelLength);
    }
    std::atomic<bool> acted{false};
    size_t menus = 0;
    TDesktopPerson person([&] {
      XDo("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 3");
      std::vector<TPopUpWindow> open;
      for (int i = 0; i < 400 && open.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
        open = ShownPopUps();
      }
      menus = open.size();
      if (open.empty()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // painted
      ScreenShot(std::string("edit-menu-") + c.Name);
      XDo("key --delay 80 " + std::string(c.Keys));
      acted = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return acted && ShownPopUps().empty(); }));
    EXPECT_FALSE(person.Join()) << "the menu still waited when the person had finished";
    EXPECT_EQ(menus, 1u) << "the menu did not open";
    EXPECT_TRUE(PumpUntil([&] { return edit->Text() == c.WantText; })) << edit->Text();
    EXPECT_EQ(WaitFor(XclipOut, c.WantClip), c.WantClip);
  }
  form.Hide();
}
