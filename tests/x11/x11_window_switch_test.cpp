// The keyboard and the owners of dialogs under a window manager (openbox,
// started by the tests on their Xvfb server), as a person meets them:
// after Alt+Tab (the manager takes Alt's release) Return and Escape still
// answer a dialog, and a dialog the library opens for a caller without an
// owner is transient for the form that was active.
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include "core/startup.h"
#include "gui/forms.h"
#include "io/vexlaneio.h"
#include "tests/x11/x11_person_fixture.h"
#include "winui/win_colordlg.h"
#include "winui/win_input.h"
#include "winui/win_msgbox.h"

namespace {

class X11WindowSwitch : public XvfbPersonTest {
 protected:
  X11WindowSwitch() : XvfbPersonTest("x11_switch") {}
  void SetUp() override {
    XvfbPersonTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (access("/usr/bin/xprop", X_OK) != 0) GTEST_SKIP() << "xprop is not installed";
    fManager = StartManager();
    if (!fManager) GTEST_SKIP() << "openbox is not installed";
  }
  void TearDown() override {
    XvfbPersonTest::TearDown();
    StopManager(fManager);
    fManager = 0;
  }

  static std::string Hex(HWND h) {
    char s[32];
    std::snprintf(s, sizeof s, "0x%lx", VXX11WindowOf(h));
    return s;
  }
  static std::string Prop(const std::string& Args) {
    return Shell("DISPLAY=" + display + " /usr/bin/xprop " + Args + " 2>&1");
  }
  // Alt+Tab to the window, as a person switches away and back: the manager
  // cycles (the only window, or back to it) and takes the release of Alt.
  // Then until the window is the manager's active one again, and the
  // program has seen that Alt is up (its window got the focus back), for
  // a while at most.
  static void AltTab(HWND h) {
    XDo("windowfocus --sync " + Id(h) + " key --delay 60 alt+Tab");
    for (int i = 0; i < 200; ++i) {
      if (Prop("-root _NET_ACTIVE_WINDOW").find(Hex(h)) != std::string::npos && !(GetAsyncKeyState(VK_MENU) & 0x8000))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }

  pid_t fManager = 0;
};

}  // namespace

// The manager took Alt's release: the dialog keys still answer, Return
// with the default button and Escape with Cancel.
TEST_F(X11WindowSwitch, AfterAltTabReturnAndEscapeAnswerAMessageBox) {
  const struct {
    UINT Type;
    const char* Key;
    int Answer;
  } cases[] = {{MB_OK, "Return", IDOK},
               {MB_OKCANCEL | MB_DEFBUTTON2, "Return", IDCANCEL},
               {MB_OKCANCEL, "Escape", IDCANCEL},
               {MB_YESNO, "Return", IDYES}};
  int n = 0;
  for (const auto& c : cases) {
    const std::string caption = "Switched " + std::to_string(++n);
    SCOPED_TRACE(caption + ", " + c.Key);
    TDesktopPerson person([&] {
      HWND box = WaitForWindow(caption);
      if (!box) return;
      AltTab(box);
      // No focus asked for: the keys go where the manager left it.
      XDo(std::string("key --delay 60 ") + c.Key);
    });
    const int answer = MessageBoxW(nullptr, "Go on?", caption.c_str(), c.Type);
    EXPECT_FALSE(person.Join()) << "the box still waited when the person had finished";
    EXPECT_EQ(answer, c.Answer);
    EXPECT_FALSE(GetKeyState(VK_MENU) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_LMENU) & 0x8000);
  }
}

TEST_F(X11WindowSwitch, AfterAltTabReturnTakesTheColour) {
  TDesktopPerson person([&] {
    HWND h = WaitForWindow("Color");
    if (!h) return;
    AltTab(h);
    Shot(h, "colour-after-alt-tab");
    XDo("key --delay 60 Return");
  });
  COLORREF custom[16] = {};
  CHOOSECOLORW cc;
  cc.rgbResult = 0x00336699;
  cc.lpCustColors = custom;
  cc.Flags = CC_RGBINIT;
  EXPECT_EQ(ChooseColorW(&cc), TRUE);
  EXPECT_FALSE(person.Join()) << "the dialog still waited when the person had finished";
  EXPECT_EQ(cc.rgbResult, COLORREF(0x00336699));
}

// The I/O component's file dialogs and a message box asked for without an
// owner belong to the form that was active: the manager keeps them over it.
TEST_F(X11WindowSwitch, DialogsOpenedWithoutAnOwnerAreTransientForTheActiveForm) {
  TVXLibraryGuard library;
  TForm form(nullptr);
  form.SetCaption("caller");
  form.SetBounds(60, 60, 400, 300);
  form.Show();
  ASSERT_TRUE(PumpUntil([&] {
    return VXX11WindowOf(form.Handle()) && Viewable(VXX11WindowOf(form.Handle())) &&
           Prop("-root _NET_ACTIVE_WINDOW").find(Hex(form.Handle())) != std::string::npos;
  }));
  TVexlaneIO io;
  const struct {
    const char* Title;
    std::function<void()> Call;
  } cases[] = {{"Open a picture", [&] { io.ExecuteOpenDialog("Open a picture"); }},
               {"Save the picture", [&] { io.ExecuteSaveDialog("Save the picture"); }},
               {"No owner given", [&] { MessageBoxW(nullptr, "Go on?", "No owner given", MB_OKCANCEL); }}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    std::string transient;
    TDesktopPerson person([&] {
      HWND h = WaitForWindow(c.Title);
      if (!h) return;
      transient = Prop("-id " + Id(h) + " WM_TRANSIENT_FOR");
      Keys(h, "Escape");
    });
    c.Call();
    EXPECT_FALSE(person.Join()) << "the dialog still waited when the person had finished";
    EXPECT_NE(transient.find("window id # " + Hex(form.Handle())), std::string::npos) << transient;
  }
  form.Hide();
}
