// Activation and closing on an X server as a person meets them, with
// xdotool: without a window manager a press raises and activates one of
// the program's windows and the server's focus follows the active window
// (keys typed with the pointer anywhere land there), a press on a window
// that waits for a modal one brings that one forward, and the open
// dialog's side stops at its least size; with openbox or without, a close
// request for a main form whose message box is up leaves both.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_filedlg.h"
#include "winui/win_input.h"
#include "winui/win_msgbox.h"
#include "winui/win_window.h"
#include "x11/x11display.h"
#include "tests/x11/x11_person_fixture.h"

namespace {

class X11Activate : public XvfbPersonTest {
 protected:
  X11Activate() : XvfbPersonTest("vx_x11_activate") {}
  void TearDown() override {
    StopManager(fManager);
    fManager = 0;
    XvfbPersonTest::TearDown();
  }

  static std::string At(int X, int Y) { return std::to_string(X) + " " + std::to_string(Y); }
  static unsigned long X(HWND h) { return VXX11WindowOf(h); }
  static bool Same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  }
  // Up to 10 s for a state reached on another thread.
  template <class F>
  static bool WaitFor(F Done) {
    for (int i = 0; i < 400; ++i) {
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  pid_t fManager = 0;
};

// Of two overlapping forms, a press on the caption or on an empty part of
// the one behind raises it on the server and makes it the active form, the
// server's focus going to it: keys typed with the pointer on the desktop
// land in its edit box.
TEST_F(X11Activate, APressRaisesAndActivatesTheFormBehindAndTheKeysFollowIt) {
  const struct {
    const char* What;
    POINT At;  // in the lower form, outside the upper one
  } cases[] = {{"caption", {200, 95}}, {"client area", {150, 330}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TForm lower(nullptr), upper(nullptr);
    TEdit* edits[2] = {};
    TForm* forms[2] = {&lower, &upper};
    for (int i = 0; i < 2; ++i) {
      forms[i]->SetCaption(i ? "upper" : "lower");
      forms[i]->SetBounds(100 + 200 * i, 80 + 120 * i, 400, 300);
      edits[i] = new TEdit(forms[i]);
      edits[i]->SetParent(forms[i]);
      edits[i]->SetBounds(10, 10, 200, 24);
      forms[i]->Show();
    }
    HWND l = lower.Handle(), u = upper.Handle();
    ASSERT_TRUE(PumpUntil([&] {
      return Viewable(X(l)) && Viewable(X(u)) && GetActiveWindow() == u && ServerFocus() == X(u) &&
             ShownAbove(X(u), X(l));
    })) << "the upper form is not the active one";
    XDo("mousemove --sync " + At(c.At.x, c.At.y) + " click 1");
    EXPECT_TRUE(PumpUntil([&] { return GetActiveWindow() == l && ServerFocus() == X(l) && ShownAbove(X(l), X(u)); }))
        << "the lower form was not raised and activated";
    Shot(l, std::string("raised-by-") + (c.At.y < 100 ? "caption" : "client"));
    // The pointer away from the program's windows, on the desktop.
    XDo("mousemove --sync 950 720 type abc");
    EXPECT_TRUE(PumpUntil([&] { return edits[0]->Text() == "abc"; }))
        << "the lower form's edit holds \"" << edits[0]->Text() << "\"";
    EXPECT_EQ(edits[1]->Text(), "");
  }
}

// A press on a window that waits for a modal one brings the modal one
// forward, over a window of the program that covered it, with the server's
// focus; the waiting window stays behind.
TEST_F(X11Activate, APressOnAWindowWaitingForAModalOneBringsThatOneForward) {
  WNDCLASSEXW wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = "VXX11Activate";
  RegisterClassExW(&wc);
  auto make = [](const char* Title, int Left, int Top, int W, int H) {
    return CreateWindowExW(0, "VXX11Activate", Title, WS_OVERLAPPED | WS_CAPTION, Left, Top, W, H, nullptr, nullptr,
                           nullptr, nullptr);
  };
  HWND owner = make("owner", 100, 80, 400, 300), box = make("box", 420, 150, 250, 150);
  HWND other = make("other", 380, 100, 400, 300);
  ShowWindow(owner, SW_SHOW);
  TVXWindowHints hints;
  hints.Role = wrDialog;
  hints.Modal = true;
  hints.Owner = owner;
  VXSetWindowHints(box, hints);
  EnableWindow(owner, FALSE);
  ShowWindow(box, SW_SHOW);
  ShowWindow(other, SW_SHOW);
  SetActiveWindow(other);
  ASSERT_TRUE(PumpUntil([&] {
    return Viewable(X(box)) && Viewable(X(other)) && ShownAbove(X(other), X(box)) && ServerFocus() == X(other);
  }));
  XDo("mousemove --sync " + At(200, 250) + " click 1");
  EXPECT_TRUE(PumpUntil([&] {
    return GetActiveWindow() == box && ShownAbove(X(box), X(other)) && ShownAbove(X(other), X(owner)) &&
           ServerFocus() == X(box);
  })) << "the modal window did not come forward";
  EXPECT_TRUE(IsWindowVisible(owner));
  DestroyWindow(other);
  DestroyWindow(box);
  DestroyWindow(owner);
  UnregisterClassW("VXX11Activate", nullptr);
}

// The open dialog's left side dragged 300 pixels inward stops at the
// dialog's least size (its first layout): neither side moves; dragged
// outward it follows, the right side staying.
TEST_F(X11Activate, TheOpenDialogsSideStopsAtItsLeastSize) {
  RECT first{}, inward{}, outward{};
  bool released = true, shown = false;
  TDesktopPerson person([&] {
    HWND dlg = WaitForWindow("Open picture");
    if (!dlg) return;
    GetWindowRect(dlg, &first);
    const int y = (first.top + first.bottom) / 2;
    // Each drag once the dialog took its press, until it let go of its
    // frame and the X window is where the dialog is.
    auto drag = [&](int From, int To) {
      XDo("mousemove --sync " + At(From, y) + " mousedown 1");
      WaitFor([&] { return VXFrameMouseWindow() == dlg; });
      XDo("mousemove --sync " + At((From + To) / 2, y));
      XDo("mousemove --sync " + At(To, y) + " mouseup 1");
      released = WaitFor([&] { return VXFrameMouseWindow() == nullptr; }) && released;
    };
    drag(first.left + 2, first.left + 302);
    GetWindowRect(dlg, &inward);
    drag(inward.left + 2, inward.left - 98);
    GetWindowRect(dlg, &outward);
    shown = WaitFor([&] {
      int x = 0, y = 0;
      unsigned w = 0, h = 0;
      return XGeometryOf(X(dlg), x, y, w, h) && Same(RECT{x, y, LONG(x + w), LONG(y + h)}, outward);
    });
    Shot(dlg, "open-dialog-widened");
    Keys(dlg, "Escape");
  });
  std::vector<char> file(1024, '\0');
  OPENFILENAMEW ofn = FileDialog(file, "Pictures\0*.pic\0", dir, OFN_EXPLORER | OFN_ENABLESIZING);
  ofn.lpstrTitle = "Open picture";
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_FALSE(person.Join()) << "the dialog still waited when the person had finished";
  EXPECT_TRUE(released) << "a drag did not end";
  EXPECT_TRUE(Same(inward, first)) << "the dialog is at " << inward.left << ".." << inward.right << " instead of "
                                   << first.left << ".." << first.right;
  EXPECT_TRUE(Same(outward, RECT{first.left - 100, first.top, first.right, first.bottom}));
  EXPECT_TRUE(shown) << "the X window is not where the dialog is";
}

// A message box of the main form is up, and the main form is asked to
// close: without a window manager by another client's WM_DELETE_WINDOW;
// under openbox by the same (its close box) or by another program through
// it (wmctrl -c: _NET_CLOSE_WINDOW). Neither the form nor the box closes:
// the box comes back to the front with the focus (from a window of another
// program that had it) and then answers its own keys; once the box is
// gone, the request reaches the form.
TEST_F(X11Activate, ACloseRequestForTheMainFormLeavesItsMessageBox) {
  const struct {
    const char* What;
    bool Managed, NetClose;
  } cases[] = {{"no manager, WM_DELETE_WINDOW", false, false},
               {"openbox, WM_DELETE_WINDOW", true, false},
               {"openbox, _NET_CLOSE_WINDOW", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Managed && !fManager && (fManager = StartManager()) == 0) GTEST_SKIP() << "openbox is not installed";
    TForm* main = Application->CreateForm<TForm>();
    main->SetCaption("Picture");
    main->SetBounds(60, 60, 500, 400);
    main->Show();
    ASSERT_TRUE(PumpUntil([&] { return Viewable(X(main->Handle())) && GetForegroundWindow() == main->Handle(); }));
    const unsigned long m = X(main->Handle());
    auto focused = [&](unsigned long W) { return (c.Managed ? ManagerActiveWindow() : ServerFocus()) == W; };
    bool boxFocused = false, elsewhere = false, backInFront = false, mainShown = false;
    TDesktopPerson person([&] {
      HWND box = WaitForWindow("Discard");
      if (!box) return;
      const unsigned long b = X(box);
      boxFocused = WaitFor([&] { return focused(b); });
      // Another program's window takes the focus.
      TOtherWindow other = ShowOtherWindow(700, 500, 200, 150);
      FocusOtherWindow(other, c.Managed);
      elsewhere = WaitFor([&] { return focused(other.Id); });
      // The main form is asked to close.
      if (c.NetClose)
        SendNetClose(m);
      else
        SendClose(m);
      backInFront = WaitFor([&] { return focused(b) && GetForegroundWindow() == box; });
      mainShown = IsWindowVisible(main->Handle()) && Viewable(m);
      Shot(box, std::string("box-after-close-request-") + (c.Managed ? "openbox" : "alone"));
      CloseOtherWindow(other);
      // The box answers its own keys: Return is OK.
      XDo("key Return");
    });
    const int answer = MessageBoxW(main->Handle(), "Discard the changes?", "Discard", MB_OKCANCEL);
    EXPECT_FALSE(person.Join()) << "the box still waited when the person had finished";
    EXPECT_TRUE(boxFocused);
    EXPECT_TRUE(elsewhere) << "the other program's window did not take the focus";
    EXPECT_TRUE(backInFront) << "the box did not come back to the front with the focus";
    EXPECT_TRUE(mainShown);
    EXPECT_EQ(answer, IDOK);
    EXPECT_FALSE(Application->Terminated());
    EXPECT_TRUE(IsWindowVisible(main->Handle()));
    // Without the box, the request reaches the form (whose own answer here
    // keeps it: closing the main form would end the program).
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(main->Handle()) && GetForegroundWindow() == main->Handle(); }));
    bool asked = false;
    main->OnCloseQuery = [&](void*, bool& CanClose) {
      asked = true;
      CanClose = false;
    };
    SendClose(m);
    EXPECT_TRUE(PumpUntil([&] { return asked; }));
    delete main;
  }
}

}  // namespace
