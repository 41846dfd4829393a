// The X display's keyboard under Xvfb, typed with xdotool: every key a
// person presses reaches the focused window as key messages with the
// platform's virtual key and one character message per character X
// composes (Shift, dead keys, letters outside the keymap), and a path typed
// into a text box on the display reads back as typed.
#include <memory>
#include <string>
#include <vector>

#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/win_input.h"
#include "winui/win_window.h"
#include "tests/x11/x11_fixture.h"

namespace {

struct KeyLog {
  std::vector<WPARAM> Downs;  // WM_KEYDOWN virtual keys, Shift left out
  std::u16string Chars;       // WM_CHAR characters
};
KeyLog gKeys;

LRESULT CALLBACK KeyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_KEYDOWN:
      if (w != WPARAM(VK_SHIFT)) gKeys.Downs.push_back(w);
      break;
    case WM_CHAR:
      gKeys.Chars += char16_t(w);
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

class X11Keyboard : public XvfbTest {
 protected:
  std::string XDo(const std::string& Args) { return Shell("DISPLAY=" + display + " /usr/bin/xdotool " + Args + " 2>&1"); }
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "xdotool is not installed";
  }
};

}  // namespace

TEST_F(X11Keyboard, KeysGiveTheirVirtualKeyAndTheCharactersXComposes) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = KeyProc;
  wc.lpszClassName = "VXX11KeyTest";
  RegisterClassExW(&wc);
  HWND top = CreateWindowExW(0, "VXX11KeyTest", "keys", WS_OVERLAPPED, 60, 40, 200, 120, nullptr, nullptr, nullptr,
                             nullptr);
  ShowWindow(top, SW_SHOW);
  SetFocus(top);
  ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(top) != 0 && Viewable(VXX11WindowOf(top)); }));
  const std::string id = std::to_string(VXX11WindowOf(top));
  struct Case {
    const char* Keys;  // xdotool key names
    std::vector<WPARAM> Downs;
    std::u16string Chars;
  };
  const Case cases[] = {
      {"a", {'A'}, u"a"},
      {"shift+a", {'A'}, u"A"},
      {"slash", {0xBF}, u"/"},
      {"period", {0xBE}, u"."},
      {"comma", {0xBC}, u","},
      {"space", {VK_SPACE}, u" "},
      {"shift+1", {'1'}, u"!"},
      {"shift+semicolon", {0xBA}, u":"},
      {"backslash", {0xDC}, u"\\"},
      {"Return", {VK_RETURN}, u"\r"},
      {"F5", {VK_F1 + 4}, u""},
      {"Delete", {VK_DELETE}, u""},
      // A dead key and a letter: one composed character, no key message.
      {"dead_acute e", {}, u"\u00E9"},
      // A letter the keymap lacks (xdotool maps it to a spare key).
      {"udiaeresis", {}, u"\u00FC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    gKeys = KeyLog();
    // F12 after the keys: once it is down, the keys before it have come.
    const WPARAM end = WPARAM(VK_F1 + 11);
    XDo("windowfocus --sync " + id + " key --delay 30 " + c.Keys + " F12");
    ASSERT_TRUE(PumpUntil([&] { return !gKeys.Downs.empty() && gKeys.Downs.back() == end; }));
    gKeys.Downs.pop_back();
    EXPECT_EQ(gKeys.Chars, c.Chars);
    EXPECT_EQ(gKeys.Downs, c.Downs);
  }
  DestroyWindow(top);
}

TEST_F(X11Keyboard, APathTypedIntoATextBoxReadsBackAsTyped) {
  TForm form(nullptr);
  form.SetCaption("type a path");
  form.SetBounds(80, 60, 420, 120);
  auto* edit = new TEdit(&form);
  edit->SetParent(&form);
  edit->SetBounds(10, 10, 380, 24);
  form.Show();
  edit->SetFocus();
  // Keys reach the window once the server shows it.
  ASSERT_TRUE(PumpUntil([&] { return VXX11WindowOf(form.Handle()) != 0 && Viewable(VXX11WindowOf(form.Handle())); }));
  const std::string id = std::to_string(VXX11WindowOf(form.Handle()));
  // The letters on keys of their own, as on a person's layout (typing them
  // through keys remapped one at a time is the test above).
  GiveKeysTo({"odiaeresis", "ssharp", "ntilde"});
  const std::string paths[] = {
      "/tmp/some folder/photo.v2.png",
      "/home/jörg/Größe ñ/x-y_z~(1).tif",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    edit->SetText("");
    XDo("windowfocus --sync " + id + " type --delay 40 '" + path + "'");
    EXPECT_TRUE(PumpUntil([&] { return edit->Text() == path; })) << edit->Text();
  }
}
