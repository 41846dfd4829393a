// A form's own frame under a person's mouse and keys: the frame its border
// style and icons give, the close box and Alt+F4 through the form's close
// handling, sizing by the frame within the form's constraints, a form freed
// in the middle of a drag, and a modal form's frame while its owner waits.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_window.h"

namespace {

namespace D = VXFormDriver;

// The form's border styles below bsSizeable: none and single.
constexpr TFormBorderStyle kNone = 0, kSingle = 1;

class FormFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(100000);
    D::Reset();
  }
  void TearDown() override {
    D::Reset();
    VXHeadless::Reset();
  }
  // A form at (100, 50), 400 x 300, shown.
  static std::unique_ptr<TForm> Shown(TFormBorderStyle Style = bsSizeable) {
    auto f = std::make_unique<TForm>();
    f->SetBorderStyle(Style);
    f->SetBounds(100, 50, 400, 300);
    f->Show();
    return f;
  }
  static LRESULT Hit(TCustomForm* F, int X, int Y) {
    return SendMessageW(F->Handle(), WM_NCHITTEST, 0, MAKELPARAM(F->Left() + X, F->Top() + Y));
  }
  // The left button pressed at a screen point, moved through the others,
  // released at the last.
  static void Drag(const std::vector<POINT>& Path) {
    VXInputMouseButton(0, true, Path.front());
    VXHeadless::RunUntilIdle();
    for (size_t i = 1; i < Path.size(); ++i) {
      VXInputMouseMove(Path[i]);
      VXHeadless::RunUntilIdle();
    }
    VXInputMouseButton(0, false, Path.back());
    VXHeadless::RunUntilIdle();
  }
  static void AltF4() {
    VXHeadless::KeyDown(VK_MENU);
    VXHeadless::KeyDown(VK_F1 + 3);
    VXHeadless::KeyUp(VK_F1 + 3);
    VXHeadless::KeyUp(VK_MENU);
    VXHeadless::RunUntilIdle();
  }
  // A click on the close box of a form 400 wide with a sizing frame.
  static void ClickCloseBox(TCustomForm* F) {
    const POINT p{F->Left() + 400 - 8 - 18, F->Top() + 8 + 11};
    VXInputMouseButton(0, true, p);
    VXInputMouseButton(0, false, p);
    VXHeadless::RunUntilIdle();
  }
};

// The frame a form's border style and icons give it: a sizing frame for the
// sizable styles, a close box with the system menu icon, neither for a form
// without a border; icons changed on a shown form change its caption.
TEST_F(FormFrame, TheBorderStyleAndIconsGiveTheFrame) {
  struct Case {
    const char* What;
    TFormBorderStyle Style;
    TBorderIcons Icons;
    LRESULT Corner;  // at (399, 299)
    LRESULT Right;   // of the caption, at (380, 15)
  };
  const TBorderIcons menu = VXBorderIconBit(biSystemMenu);
  const Case cases[] = {
      {"sizable", bsSizeable, menu, HTBOTTOMRIGHT, HTCLOSE},
      {"sizable, no system menu", bsSizeable, 0, HTBOTTOMRIGHT, HTCAPTION},
      {"sizable tool window", bsSizeToolWin, menu, HTBOTTOMRIGHT, HTCLOSE},
      {"dialog", bsDialog, menu, HTBORDER, HTCLOSE},
      {"single", kSingle, menu, HTBORDER, HTCLOSE},
      {"none", kNone, menu, HTCLIENT, HTCLIENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto f = std::make_unique<TForm>();
    f->SetBorderStyle(c.Style);
    f->SetBorderIcons(c.Icons);
    f->SetBounds(100, 50, 400, 300);
    f->Show();
    EXPECT_EQ(Hit(f.get(), 399, 299), c.Corner);
    EXPECT_EQ(Hit(f.get(), 380, 15), c.Right);
    // The client area the frame leaves, before and after the window exists.
    const int frame = c.Corner == HTBOTTOMRIGHT ? 8 : c.Style == kNone ? 0 : 1;
    EXPECT_EQ(f->ClientWidth(), 400 - 2 * frame);
  }
  auto f = Shown();
  f->SetBorderIcons(0);
  EXPECT_EQ(Hit(f.get(), 380, 15), HTCAPTION);
  f->SetBorderIcons(VXBorderIconBit(biSystemMenu));
  EXPECT_EQ(Hit(f.get(), 380, 15), HTCLOSE);
}

// The close box and Alt+F4 close a form through its own close handling:
// OnCloseQuery may keep it open; once it lets go, the form hides (OnClose
// may ask for more). Without the system menu neither closes it.
TEST_F(FormFrame, TheCloseBoxAndAltF4AskOnCloseQuery) {
  for (bool byKeys : {false, true}) {
    SCOPED_TRACE(byKeys ? "Alt+F4" : "the close box");
    auto f = Shown();
    TEdit* edit = new TEdit(f.get());
    edit->SetParent(f.get());
    edit->SetBounds(10, 10, 100, 22);
    edit->SetFocus();
    int asked = 0, closed = 0;
    bool allow = false;
    f->OnCloseQuery = [&](void*, bool& CanClose) {
      ++asked;
      CanClose = allow;
    };
    f->OnClose = [&](void*, TCloseAction&) { ++closed; };
    auto close = [&] { byKeys ? AltF4() : ClickCloseBox(f.get()); };
    close();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(f->Visible());
    allow = true;
    close();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(f->Visible());
    EXPECT_FALSE(IsWindowVisible(f->Handle()));

    f->SetBorderIcons(0);
    f->Show();
    edit->SetFocus();
    close();
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(f->Visible());
  }
}

// Sized by its frame, a form keeps its constraints, and its bounds and
// OnResize follow the size given.
TEST_F(FormFrame, SizingByTheFrameKeepsTheConstraints) {
  auto f = Shown();
  f->SetConstraints(TSizeConstraints{300, 200, 500, 360});
  int resized = 0;
  f->OnResize = [&](void*) { ++resized; };
  // The bottom-right corner, far out and then far in.
  Drag({{497, 347}, {700, 600}});
  EXPECT_EQ(f->Width(), 500);
  EXPECT_EQ(f->Height(), 360);
  EXPECT_GE(resized, 1);
  Drag({{597, 407}, {300, 200}});
  EXPECT_EQ(f->Width(), 300);
  EXPECT_EQ(f->Height(), 200);
  // The left side: the right one stays.
  Drag({{102, 150}, {50, 150}});
  EXPECT_EQ(f->Left(), 48);
  EXPECT_EQ(f->Width(), 352);
  EXPECT_EQ(f->Left() + f->Width(), 400);
}

// A form freed by its own OnResize in the middle of a drag of its frame,
// at once or by Release: the drag ends with it and the mouse is free.
TEST_F(FormFrame, AFormFreedDuringADragEndsIt) {
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "Release" : "delete");
    TForm* f = new TForm();
    f->SetBounds(100, 50, 400, 300);
    f->Show();
    HWND h = f->Handle();
    bool freed = false;
    f->OnResize = [&freed, f, release](void*) {
      if (freed) return;
      freed = true;
      if (release)
        f->Release();
      else
        delete f;
    };
    VXInputMouseButton(0, true, POINT{497, 347});
    VXHeadless::RunUntilIdle();
    ASSERT_EQ(VXFrameMouseWindow(), h);
    VXInputMouseMove(POINT{520, 360});
    VXHeadless::RunUntilIdle();
    VXInputMouseMove(POINT{540, 380});
    VXInputMouseButton(0, false, POINT{540, 380});
    VXHeadless::RunUntilIdle();
    EXPECT_TRUE(freed);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(VXFrameMouseWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

// While a modal form runs, its owner's frame takes no mouse (the owner is
// disabled): neither its caption nor its close box acts. The modal form's
// caption moves it, and Alt+F4 closes it alone, as Cancel.
TEST_F(FormFrame, AModalFormsFrameWorksWhileItsOwnerWaits) {
  auto owner = Shown();
  int ownerAsked = 0;
  owner->OnCloseQuery = [&](void*, bool&) { ++ownerAsked; };
  TForm dialog;
  dialog.SetBorderStyle(bsDialog);
  dialog.SetBounds(200, 200, 300, 200);
  D::OnModal([&](TCustomForm* F) {
    EXPECT_FALSE(IsWindowEnabled(owner->Handle()));
    Drag({{250, 60}, {350, 160}});
    EXPECT_EQ(owner->Left(), 100);
    EXPECT_EQ(owner->Top(), 50);
    ClickCloseBox(owner.get());
    EXPECT_EQ(ownerAsked, 0);
    // The dialog's caption (a border of 1, its caption 23 high).
    Drag({{300, 210}, {340, 260}});
    EXPECT_EQ(F->Left(), 240);
    EXPECT_EQ(F->Top(), 250);
    SetFocus(F->Handle());
    AltF4();
  });
  EXPECT_EQ(dialog.ShowModal(), mrCancel);
  EXPECT_EQ(ownerAsked, 0);
  EXPECT_TRUE(owner->Visible());
  EXPECT_TRUE(IsWindowEnabled(owner->Handle()));
}

}  // namespace
