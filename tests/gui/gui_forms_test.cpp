// Modal forms, the standard controls and the forms driver: a dialog built
// from a table of controls run modally by a queued handler, the events the
// controls fire for the program's changes and for a person's actions, what
// the controls paint, and the scripted system dialogs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "../winui/pinned_fonts.h"
#include "gui/buttons.h"
#include "gui/classes.h"
#include "gui/comctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/imglist.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/display.h"
#include "winui/gdi_print.h"
#include "winui/headless.h"
#include "winui/win_colordlg.h"
#include "winui/win_input.h"
#include "winui/win_msgbox.h"
#include "winui/win_window.h"

namespace {

namespace D = VXFormDriver;

// Every test starts from a reset headless display with its clock at zero and a reset form driver,
// and ends by resetting both again. This way answers, handlers or forms one test leaves behind do
// not reach the next.
class Forms : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    D::Reset();
  }
  void TearDown() override {
    D::Reset();
    VXHeadless::Reset();
  }
};

// A window's pixels with its visible child windows drawn in, 0x00RRGGBB.
struct Picture {
  // Px holds W times H pixels row by row, so (X, Y) sits at Y * W + X. At does no bounds check, so
  // callers must keep X below W and Y below H.
  int W = 0, H = 0;
  std::vector<uint32_t> Px;
  uint32_t At(int X, int Y) const { return Px[size_t(Y) * size_t(W) + size_t(X)]; }
};

// Compose starts from the window's own surface and pastes each visible child's composed picture
// over it at the child's offset. Grandchildren are drawn in through the recursion.
Picture Compose(HWND Wnd) {
  Picture p;
  p.Px = VXHeadless::Surface(Wnd, p.W, p.H);
  std::vector<HWND> children;
  // Siblings are collected in GW_CHILD then GW_HWNDNEXT order, which puts the topmost child first.
  for (HWND c = GetWindow(Wnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  // The children are pasted in reverse, so the topmost child is drawn last and covers any sibling
  // it overlaps.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (!IsWindowVisible(*it)) continue;
    RECT r;
    GetWindowRect(*it, &r);
    POINT o{r.left, r.top};
    // The child's screen corner becomes an offset in Wnd's client coordinates. For example, a
    // child at screen (110, 60) inside a parent whose client origin is at (100, 50) lands at (10,
    // 10).
    ScreenToClient(Wnd, &o);
    const Picture c = Compose(*it);
    // Pixels of a child that fall outside the parent's picture, including at negative offsets, are
    // dropped rather than written out of range.
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x)
        if (o.x + x >= 0 && o.y + y >= 0 && o.x + x < p.W && o.y + y < p.H)
          p.Px[size_t(o.y + y) * size_t(p.W) + size_t(o.x + x)] = c.At(x, y);
  }
  return p;
}

// Writes the picture as a PPM file into $VX_FORMS_SHOT_DIR (for a person
// to look at); nothing without the variable.
void Shoot(const Picture& P, const std::string& Name) {
  // Without the variable, or when the file cannot be opened, no picture is written and nothing
  // fails, so shots never affect a test's result.
  const char* dir = std::getenv("VX_FORMS_SHOT_DIR");
  if (!dir) return;
  FILE* f = std::fopen((std::string(dir) + "/" + Name + ".ppm").c_str(), "wb");
  if (!f) return;
  // The binary PPM header gives width, height and a maximum of 255, followed by three bytes per
  // pixel in row order.
  std::fprintf(f, "P6\n%d %d\n255\n", P.W, P.H);
  for (uint32_t v : P.Px) {
    // A 0x00RRGGBB value is split into its red, green and blue bytes.
    const unsigned char rgb[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// COLORREF keeps red in its low byte, so the bytes are swapped to match Picture's 0x00RRGGBB
// layout. For example, 0x00332211 becomes 0x112233.
uint32_t RGBOf(TColor C) {
  const COLORREF c = VXColorToRGB(C);
  return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// A dialog built as the save-parameters preview is: a table of controls,
// the OK and Cancel buttons, the lock box, a quality edit tied to an
// up-down and a track bar, and the 750 ms apply timer; change handlers are
// guarded by fDoChange and write down what reaches them.
class TPreviewForm : public TForm {
 public:
  TLabel* lblSource;
  TLabel* lblPreview;
  TBitBtn* btnOK;
  TBitBtn* btnCancel;
  TBitBtn* btnPreview;
  TBitBtn* btnApply;
  TPageControl* PageControl1;
  TTabSheet* tabJPEG;
  TTabSheet* tabTIFF;
  TCheckBox* chkLockPreview;
  TEdit* edtQuality;
  TUpDown* updQuality;
  TTrackBar* trkQuality;
  TProgressBar* pbrPreview;
  TTimer* tmrApplyAct;

  // fDoChange is false while OnActivate loads values and while one handler mirrors its value into
  // another control. The mirrored change is then logged, but it neither mirrors back nor restarts
  // the timer.
  bool fDoChange = false;
  // This is the value OnActivate puts into the up-down, which writes it into the edit, and into
  // the track bar.
  int Quality = 75;
  // Activations counts every activation; the nested test expects two for one modal run interrupted
  // by another.
  int Activations = 0;
  std::vector<std::string> Log;

  explicit TPreviewForm(TComponent* Owner = nullptr) : TForm(Owner) {
    SetName("fIOPreviews");
    SetCaption("Parameters Preview");
    SetBorderStyle(bsDialog);
    SetBorderIcons(VXBorderIconBit(biSystemMenu));
    SetPosition(poScreenCenter);
    // The sizes are at 96 ppi. At 144 ppi this client area becomes 810 by 650, as
    // AFormBuiltAt96ppiIsScaledForTheScreenWhenFirstShown expects.
    SetClientSize(540, 433);
    PageControl1 = Add<TPageControl>("PageControl1", this, 10, 180, 423, 217);
    tabJPEG = new TTabSheet(this);
    tabJPEG->SetName("tabJPEG");
    tabJPEG->SetCaption("JPEG");
    // Setting a sheet's page control places it in that control as a page; JPEG comes before TIFF.
    tabJPEG->SetPageControl(PageControl1);
    tabTIFF = new TTabSheet(this);
    tabTIFF->SetName("tabTIFF");
    tabTIFF->SetCaption("TIFF");
    tabTIFF->SetPageControl(PageControl1);
    edtQuality = Add<TEdit>("edtQuality", tabJPEG, 80, 20, 41, 21);
    updQuality = Add<TUpDown>("updQuality", tabJPEG, 121, 20, 16, 21);
    updQuality->SetMin(1);
    updQuality->SetMax(100);
    // With the edit as its associate, the up-down writes its position into the edit's text. That
    // write fires the edit's OnChange, as the logged "edit 75" at activation shows.
    updQuality->SetAssociate(edtQuality);
    trkQuality = Add<TTrackBar>("trkQuality", tabJPEG, 150, 14, 150, 33);
    trkQuality->SetMin(1);
    trkQuality->SetMax(100);
    trkQuality->SetFrequency(10);
    // A width and height of zero make Add keep the label's own size rather than setting it.
    lblSource = Add<TLabel>("lblSource", this, 10, 7, 0, 0);
    lblSource->SetCaption("Source:");
    lblSource->SetTransparent(true);
    lblPreview = Add<TLabel>("lblPreview", this, 227, 7, 0, 0);
    lblPreview->SetCaption("Result:");
    btnOK = Add<TBitBtn>("btnOK", this, 442, 23, 87, 25);
    btnOK->SetCaption("OK");
    // As the default button with mrOk, OK ends the modal run when Enter is pressed in an edit, and
    // Escape presses the Cancel button.
    btnOK->SetDefault(true);
    btnOK->SetModalResult(mrOk);
    btnCancel = Add<TBitBtn>("btnCancel", this, 442, 54, 87, 25);
    btnCancel->SetCaption("Cancel");
    btnCancel->SetCancel(true);
    btnCancel->SetModalResult(mrCancel);
    btnPreview = Add<TBitBtn>("btnPreview", this, 442, 108, 87, 25);
    btnPreview->SetCaption("Preview");
    btnApply = Add<TBitBtn>("btnApply", this, 442, 138, 87, 25);
    btnApply->SetCaption("Apply");
    btnApply->SetEnabled(false);
    chkLockPreview = Add<TCheckBox>("chkLockPreview", this, 10, 405, 251, 17);
    chkLockPreview->SetCaption("Lock Preview");
    pbrPreview = Add<TProgressBar>("pbrPreview", this, 10, 167, 423, 10);
    pbrPreview->SetPosition(40);
    // The timer starts disabled; Restart turns it on, and its handler turns it off again, so each
    // restart gives one "preview" 750 ms after the last change.
    tmrApplyAct = new TTimer(this);
    tmrApplyAct->SetName("tmrApplyAct");
    tmrApplyAct->SetEnabled(false);
    tmrApplyAct->SetInterval(750);

    // With fDoChange false, loading the values logs "edit 75", "track 75" and "lock 1" without any
    // mirroring. fDoChange becomes true only after all three are set.
    OnActivate = [this](void*) {
      ++Activations;
      Log.push_back("activate");
      fDoChange = false;
      updQuality->SetPosition(Quality);
      trkQuality->SetPosition(Quality);
      chkLockPreview->SetChecked(true);
      fDoChange = true;
    };
    OnCloseQuery = [this](void*, bool&) { Log.push_back("query"); };
    OnClose = [this](void*, TCloseAction&) { Log.push_back("close"); };
    // Every change is logged first. Only when fDoChange is set is the text mirrored into the track
    // bar, whose own OnChange then returns early. For example, typing "4" logs "edit 4" and then
    // "track 4".
    edtQuality->OnChange = [this](void*) {
      Log.push_back("edit " + edtQuality->Text());
      if (!fDoChange) return;
      fDoChange = false;
      trkQuality->SetPosition(std::atoi(edtQuality->Text().c_str()));
      fDoChange = true;
      Restart();
    };
    // The up-down, not the edit, is set here; through its associate it rewrites the edit, so a
    // slide to 50 logs "track 50" and then "edit 50".
    trkQuality->OnChange = [this](void*) {
      Log.push_back("track " + std::to_string(trkQuality->Position()));
      if (!fDoChange) return;
      fDoChange = false;
      updQuality->SetPosition(trkQuality->Position());
      fDoChange = true;
      Restart();
    };
    updQuality->OnClick = [this](void*, TUDBtnType B) { Log.push_back(B == btNext ? "step next" : "step prev"); };
    chkLockPreview->OnClick = [this](void*) { Log.push_back(std::string("lock ") + (chkLockPreview->Checked() ? "1" : "0")); };
    // The timer disables itself first, so it fires at most once per Restart.
    tmrApplyAct->OnTimer = [this](void*) {
      tmrApplyAct->SetEnabled(false);
      Log.push_back("preview");
    };
  }

 private:
  // Add gives every control this form as owner, so they are freed with the form. Bounds are set
  // before the parent.
  template <class T>
  T* Add(const char* Name, TWinControl* Parent, int L, int T0, int W, int H) {
    T* c = new T(this);
    c->SetName(Name);
    if (W || H) c->SetBounds(L, T0, W, H);
    else c->SetBounds(L, T0, c->Width(), c->Height());
    c->SetParent(Parent);
    return c;
  }
  // An unlocked preview never starts the timer. Turning it off and on again starts the 750 ms
  // count afresh, which is why the 749 ms snapshot holds no "preview".
  void Restart() {
    if (!chkLockPreview->Checked()) return;
    tmrApplyAct->SetEnabled(false);
    tmrApplyAct->SetEnabled(true);
  }
};

// The dialog's handler types into the edit, steps the up-down, drags the
// slider, waits out the restarted timer and presses OK: the caller sees
// OK, the values, and exactly the events the controls' rules give.
TEST_F(Forms, ModalDialogRunByItsHandler) {
  TPreviewForm f;
  std::vector<std::string> seenAt749;
  // Handlers queued with OnModal run inside ShowModal's loop, in the order they were queued, and
  // receive the modal form.
  D::OnModal([&](TCustomForm* Form) {
    ASSERT_EQ(Form, &f);
    EXPECT_TRUE(f.Showing());
    // Typing sends one change per character, so "42" logs "edit 4", "track 4", "edit 42", "track
    // 42".
    D::Type(f.edtQuality, "42");
    // Each step changes the edit and mirrors it before the up-down's OnClick is logged: 42 goes to
    // 43 and then to 44.
    D::Step(f.updQuality, 2);
    D::Slide(f.trkQuality, 50);
    // The last Restart came with the slide. After 749 ms the timer has not fired; one more
    // millisecond fires it exactly once.
    D::Advance(749);
    seenAt749 = f.Log;
    D::Advance(1);
    // OK's modal result runs OnCloseQuery and OnClose and hides the form before the handler
    // returns.
    D::Click(f.btnOK);
    EXPECT_FALSE(f.Visible());
  });
  EXPECT_EQ(f.ShowModal(), mrOk);
  EXPECT_EQ(f.edtQuality->Text(), "50");
  EXPECT_EQ(f.trkQuality->Position(), 50);
  EXPECT_EQ(f.updQuality->Position(), 50);
  const std::vector<std::string> want = {
      "activate", "edit 75",   "track 75",  "lock 1",    "edit 4",    "track 4", "edit 42", "track 42",
      "edit 43",  "track 43",  "step next", "edit 44",   "track 44",  "step next", "track 50", "edit 50",
      "preview",  "query",     "close"};
  EXPECT_EQ(f.Log, want);
  EXPECT_EQ(std::count(seenAt749.begin(), seenAt749.end(), "preview"), 0);
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(f.Modal());
  // The single queued handler was used up by the single ShowModal.
  EXPECT_EQ(D::PendingModalHandlers(), 0);
}

// Enter presses the default button (from an edit, whose own key it is
// not); Escape the cancel button; the close box and Cancel give 2.
TEST_F(Forms, EnterEscapeAndTheCloseBox) {
  // Each case runs on a fresh form and checks that every way out ends with OnClose. "Enter at the
  // cancel button" shows that a focused button takes Enter itself, ahead of the default button.
  struct Case {
    const char* Name;
    std::function<void(TPreviewForm*)> Act;
    TModalResult Want;
  } cases[] = {
      {"enter", [](TPreviewForm* d) { D::Key(d->edtQuality, VK_RETURN); }, mrOk},
      {"enter at the cancel button", [](TPreviewForm* d) { D::Key(d->btnCancel, VK_RETURN); }, mrCancel},
      {"escape", [](TPreviewForm* d) { D::Key(d->edtQuality, VK_ESCAPE); }, mrCancel},
      {"close box", [](TPreviewForm* d) { D::CloseBox(d); }, mrCancel},
      {"cancel button", [](TPreviewForm* d) { D::Click(d->btnCancel); }, mrCancel},
      {"space on OK", [](TPreviewForm* d) { D::Key(d->btnOK, VK_SPACE); }, mrOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPreviewForm f;
    D::OnModal([&](TCustomForm*) { c.Act(&f); });
    EXPECT_EQ(f.ShowModal(), c.Want);
    EXPECT_EQ(f.Log.back(), "close");
  }
}

// OnCloseQuery can refuse and OnClose can keep the form (caNone); the form
// then stays open until a later result closes it.
TEST_F(Forms, CloseQueryAndCloseActionKeepAModalFormOpen) {
  TPreviewForm f;
  int refuse = 1;
  // The first query refuses (1 <= 0 is false, and refuse drops to 0); every later query allows (0
  // <= 0).
  f.OnCloseQuery = [&](void*, bool& CanClose) { CanClose = refuse-- <= 0; };
  int keep = 1;
  // Only the first OnClose that is reached keeps the form with caNone. That happens on the second
  // click, because the first was refused at the query.
  f.OnClose = [&](void*, TCloseAction& A) {
    if (keep-- > 0) A = caNone;
  };
  D::OnModal([&](TCustomForm*) {
    D::Click(f.btnOK);
    EXPECT_TRUE(f.Visible());
    // A refused close leaves the modal result at mrNone, so the loop keeps running.
    EXPECT_EQ(f.ModalResult(), mrNone);
    D::Click(f.btnOK);
    EXPECT_TRUE(f.Visible());
    D::Click(f.btnCancel);
    EXPECT_FALSE(f.Visible());
  });
  EXPECT_EQ(f.ShowModal(), mrCancel);
}

// A button of the dialog opens a second modal form that the next handler
// answers: meanwhile the first is disabled; afterwards it is enabled and
// active again and its OnActivate has run twice.
TEST_F(Forms, NestedModalFormsAndReactivation) {
  TPreviewForm outer;
  TForm inner(nullptr);
  inner.SetName("fPalette");
  auto* ok = new TButton(&inner);
  ok->SetParent(&inner);
  ok->SetModalResult(mrOk);
  // Starting innerResult at -1, which no result here matches, shows whether the inner ShowModal
  // ever returned.
  TModalResult innerResult = -1;
  bool outerEnabledMeanwhile = true;
  // The inner ShowModal runs inside the outer form's handler, and the second queued handler
  // answers it.
  outer.btnPreview->OnClick = [&](void*) { innerResult = inner.ShowModal(); };
  D::OnModal([&](TCustomForm*) {
    D::Click(outer.btnPreview);
    EXPECT_TRUE(IsWindowEnabled(outer.Handle()));
    EXPECT_EQ(GetActiveWindow(), outer.Handle());
    D::Click(outer.btnOK);
  });
  D::OnModal([&](TCustomForm* F) {
    EXPECT_EQ(F, &inner);
    outerEnabledMeanwhile = IsWindowEnabled(outer.Handle());
    // The disabled form takes no clicks.
    D::Click(outer.btnCancel);
    EXPECT_TRUE(outer.ModalRunning());
    D::Click(ok);
  });
  EXPECT_EQ(outer.ShowModal(), mrOk);
  EXPECT_EQ(innerResult, mrOk);
  EXPECT_FALSE(outerEnabledMeanwhile);
  // OnActivate runs once when the outer form is first shown and again when it becomes active after
  // the inner form closes.
  EXPECT_EQ(outer.Activations, 2);
}

// Without a window manager a press anywhere in the form behind another
// brings it to the front as the active form, the focus back on the control
// that had it there: keys typed then land in that control.
TEST_F(Forms, APressActivatesTheFormBehindAndGivesItsControlTheKeys) {
  TForm lower(nullptr), upper(nullptr);
  TEdit* edits[2] = {};
  TForm* forms[2] = {&lower, &upper};
  for (int i = 0; i < 2; ++i) {
    // The lower form spans (50, 50) to (350, 250) and the upper form (200, 120) to (500, 320).
    // Both cover (260, 180), which therefore shows which form is in front.
    forms[i]->SetBounds(50 + 150 * i, 50 + 70 * i, 300, 200);
    edits[i] = new TEdit(forms[i]);
    edits[i]->SetParent(forms[i]);
    edits[i]->SetBounds(10, 10, 120, 24);
    forms[i]->Show();
  }
  ASSERT_EQ(GetActiveWindow(), upper.Handle());
  ASSERT_EQ(GetFocus(), edits[1]->Handle());
  // Both points have x below 200, so they lie inside the lower form only: one on its caption row,
  // one in its client area.
  const POINT caption{150, 60}, client{70, 200};  // where the upper form does not reach
  for (POINT at : {caption, client}) {
    // Showing the upper form again puts it back in front before each press, as the next assertion
    // checks.
    upper.Show();
    ASSERT_EQ(VXTopLevelWindow(WindowFromPoint(POINT{260, 180})), upper.Handle());
    VXInputMouseButton(0, true, at);
    VXInputMouseButton(0, false, at);
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(GetActiveWindow(), lower.Handle());
    EXPECT_EQ(Screen->ActiveForm(), &lower);
    EXPECT_EQ(VXTopLevelWindow(WindowFromPoint(POINT{260, 180})), lower.Handle()) << "in front of the other";
    EXPECT_EQ(GetFocus(), edits[0]->Handle());
    // Going back to the upper form gives its edit the focus it had there.
    SetActiveWindow(upper.Handle());
    EXPECT_EQ(GetFocus(), edits[1]->Handle()) << "the other form's control has its focus back";
  }
  SetActiveWindow(lower.Handle());
  // A typed character goes to the focused control of the active form, so only the lower edit
  // receives "k".
  VXInputChar('k');
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(edits[0]->Text(), "k");
  EXPECT_EQ(edits[1]->Text(), "");
}

// A close request for a form that waits for a modal one (its window
// manager's close box) leaves both: the modal one comes to the front and
// still answers its keys; once it is gone, the request closes the form.
TEST_F(Forms, ACloseRequestLeavesAFormThatWaitsForAModalOne) {
  TForm main(nullptr);
  main.SetBounds(40, 40, 500, 400);
  main.Show();
  TPreviewForm box;
  D::OnModal([&](TCustomForm*) {
    // While the box is modal, the request is refused (false) and main stays shown. The box stays
    // modal and active and still answers Enter.
    EXPECT_FALSE(VXWindowCloseRequest(main.Handle()));
    VXHeadless::RunUntilIdle();
    EXPECT_TRUE(main.Visible());
    EXPECT_TRUE(box.Visible());
    EXPECT_TRUE(box.ModalRunning());
    EXPECT_EQ(GetActiveWindow(), box.Handle());
    D::Key(box.edtQuality, VK_RETURN);
  });
  EXPECT_EQ(box.ShowModal(), mrOk);
  EXPECT_TRUE(main.Visible());
  EXPECT_EQ(GetActiveWindow(), main.Handle());
  // With no modal form running, the same request is accepted and hides main.
  EXPECT_TRUE(VXWindowCloseRequest(main.Handle()));
  EXPECT_FALSE(main.Visible());
}

TEST_F(Forms, AModalFormLeftOpenOrWithoutAHandlerRaisesNamingIt) {
  TPreviewForm f;
  // A handler that returns with the form still modal makes ShowModal throw an error naming the
  // form by its Name. The form is left hidden and no longer modal.
  D::OnModal([](TCustomForm*) {});
  try {
    f.ShowModal();
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_NE(std::string(e.what()).find("fIOPreviews"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("left open"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(f.Visible());
  EXPECT_FALSE(f.Modal());
  try {
    // No handler is queued now, so ShowModal throws at once with "no handler".
    f.ShowModal();
    FAIL() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_NE(std::string(e.what()).find("fIOPreviews"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("no handler"), std::string::npos) << e.what();
  }
  // A visible form cannot be made modal.
  f.Show();
  EXPECT_THROW(f.ShowModal(), EInvalidOperation);
}

// A handler's own failure leaves ShowModal with the form hidden and the
// other forms enabled again.
TEST_F(Forms, AHandlersExceptionLeavesThroughShowModal) {
  TForm other(nullptr);
  other.Show();
  TPreviewForm f;
  // The handler's own exception leaves ShowModal with its type unchanged, after the form is hidden
  // and the other form is enabled again.
  D::OnModal([](TCustomForm*) { throw std::runtime_error("handler failed"); });
  EXPECT_THROW(f.ShowModal(), std::runtime_error);
  EXPECT_FALSE(f.Visible());
  EXPECT_TRUE(IsWindowEnabled(other.Handle()));
}

// Labels draw their caption with TextOut at the top-left on the parent's
// colour; a disabled button's caption is clGrayText.
TEST_F(Forms, WhatTheControlsPaint) {
  TPreviewForm f;
  auto* panel = new TPanel(&f);
  panel->SetBounds(230, 300, 120, 40);
  // A white panel without an outer bevel gives the label on it a plain background that differs
  // from the form's colour.
  panel->SetColor(clWhite);
  panel->SetBevelOuter(bvNone);
  panel->SetParent(&f);
  auto* onPanel = new TLabel(&f);
  onPanel->SetCaption("Quality:");
  onPanel->SetBounds(5, 5, 0, 0);
  onPanel->SetParent(panel);
  f.btnPreview->SetEnabled(false);
  f.Show();
  D::Settle();
  const Picture p = Compose(f.Handle());
  Shoot(p, "preview-form");
  // Each label is compared pixel by pixel with a bitmap filled with its parent's colour and
  // carrying its caption drawn at (0, 0) in its font over a clear brush. For the label on the
  // panel, the origin is (230 + 5, 300 + 5) = (235, 305).
  for (TLabel* l : {f.lblPreview, onPanel}) {
    SCOPED_TRACE(l->Caption());
    TBitmap want(l->Width(), l->Height(), pf32bit);
    ASSERT_GT(l->Width(), 10);
    want.Canvas()->Brush()->SetColor(l->Parent()->Color());
    want.Canvas()->FillRect(TRect{0, 0, l->Width(), l->Height()});
    want.Canvas()->Font()->Assign(l->Font());
    want.Canvas()->Brush()->SetStyle(bsClear);
    want.Canvas()->TextOut(0, 0, l->Caption());
    const TPoint o = l->Parent() == &f ? TPoint{l->Left(), l->Top()} : TPoint{panel->Left() + l->Left(), panel->Top() + l->Top()};
    int differ = 0, ink = 0;
    for (int y = 0; y < l->Height(); ++y)
      for (int x = 0; x < l->Width(); ++x) {
        const uint32_t w = RGBOf(want.Canvas()->Pixels(x, y));
        differ += p.At(o.X + x, o.Y + y) != w;
        // Counting ink pixels keeps a label that drew nothing from passing the exact comparison
        // just because its background matched.
        ink += w != RGBOf(l->Parent()->Color());
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(ink, 20);
  }
  // The darkest pixel of a caption: black text, or clGrayText when disabled.
  auto darkest = [&](TControl* b) {
    uint32_t best = 0xFFFFFF;
    int bestSum = 3 * 255;
    for (int y = b->Top() + 4; y < b->Top() + b->Height() - 4; ++y)
      for (int x = b->Left() + 4; x < b->Left() + b->Width() - 4; ++x) {
        const uint32_t v = p.At(x, y);
        const int sum = int(v >> 16 & 0xFF) + int(v >> 8 & 0xFF) + int(v & 0xFF);
        if (sum < bestSum) bestSum = sum, best = v;
      }
    return best;
  };
  EXPECT_EQ(darkest(f.btnPreview), RGBOf(clGrayText));
  EXPECT_EQ(darkest(f.btnCancel), RGBOf(clBtnText));
}

// At 144 ppi each 96 ppi size grows by 3/2, with halves going up. OK's (442, 23, 87, 25) becomes
// 663, 34.5 → 35, 130.5 → 131 and 37.5 → 38; the client height 433 becomes 649.5 → 650.
TEST_F(Forms, AFormBuiltAt96ppiIsScaledForTheScreenWhenFirstShown) {
  VXHeadless::SetPixelsPerInch(144);
  TPreviewForm f;
  const int fontHeight = f.Font()->Height();
  D::OnModal([&](TCustomForm*) {
    EXPECT_EQ(f.ClientWidth(), 810);
    EXPECT_EQ(f.ClientHeight(), 650);
    EXPECT_EQ(f.btnOK->BoundsRect().Left, 663);
    EXPECT_EQ(f.btnOK->BoundsRect().Top, 35);
    EXPECT_EQ(f.btnOK->Width(), 131);
    EXPECT_EQ(f.btnOK->Height(), 38);
    EXPECT_EQ(f.btnOK->Font()->Height(), MulDiv(fontHeight, 3, 2));
    EXPECT_EQ(f.PixelsPerInch(), 144);
    D::Click(f.btnOK);
  });
  EXPECT_EQ(f.ShowModal(), mrOk);
  // Shown again, it is not scaled twice.
  D::OnModal([&](TCustomForm*) { D::Click(f.btnCancel); });
  EXPECT_EQ(f.ShowModal(), mrCancel);
  EXPECT_EQ(f.ClientWidth(), 810);
  const Picture p = Compose(f.Handle());
  EXPECT_EQ(p.W, 810);
}

// What a program's changes fire: an edit's OnChange when its text
// changes, a check box's OnClick, a track bar's OnChange after clamping;
// an up-down rewrites its associate without OnClick; item indexes, active
// pages and Down fire nothing.
TEST_F(Forms, ProgrammaticChangesFireAsTheDialogsExpect) {
  TForm f(nullptr);
  std::vector<std::string> log;
  auto* edit = new TEdit(&f);
  edit->SetParent(&f);
  edit->OnChange = [&](void*) { log.push_back("edit " + edit->Text()); };
  auto* ud = new TUpDown(&f);
  ud->SetParent(&f);
  ud->SetMax(20000);
  ud->OnClick = [&](void*, TUDBtnType) { log.push_back("ud click"); };
  auto* chk = new TCheckBox(&f);
  chk->SetParent(&f);
  chk->OnClick = [&](void*) { log.push_back(std::string("chk ") + (chk->Checked() ? "1" : "0")); };
  auto* trk = new TTrackBar(&f);
  trk->SetParent(&f);
  trk->SetMax(10);
  trk->OnChange = [&](void*) { log.push_back("trk " + std::to_string(trk->Position())); };
  auto* combo = new TComboBox(&f);
  combo->SetParent(&f);
  combo->Items()->SetText("a\nb\nc\n");
  combo->OnChange = [&](void*) { log.push_back("combo change"); };
  combo->OnClick = [&](void*) { log.push_back("combo click"); };
  auto* list = new TListBox(&f);
  list->SetParent(&f);
  list->Items()->Add("x");
  list->OnClick = [&](void*) { log.push_back("list click"); };
  auto* pc = new TPageControl(&f);
  pc->SetParent(&f);
  auto* p1 = new TTabSheet(&f);
  p1->SetPageControl(pc);
  auto* p2 = new TTabSheet(&f);
  p2->SetPageControl(pc);
  pc->OnChange = [&](void*) { log.push_back("page change"); };
  pc->OnChanging = [&](void*, bool&) { log.push_back("page changing"); };
  auto* sb = new TSpeedButton(&f);
  sb->SetParent(&f);
  sb->SetGroupIndex(1);
  sb->OnClick = [&](void*) { log.push_back("speed click"); };

  // Only a real change of text fires OnChange, so the second "7" logs nothing.
  edit->SetText("7");
  edit->SetText("7");
  // Becoming the associate makes the up-down write its position 0 into the edit ("edit 0"). It
  // does this without OnClick.
  ud->SetAssociate(edit);
  // The position, within the maximum of 20000, is written with a thousands separator as "12,345".
  // The next value, -5, is clamped to 0.
  ud->SetPosition(12345);
  ud->SetPosition(-5);
  chk->SetChecked(true);
  // Setting the state it already has fires nothing, so only true then false are logged.
  chk->SetChecked(true);
  chk->SetChecked(false);
  // 30 is clamped to the maximum of 10 ("trk 10"). 12 clamps to the same 10 and fires nothing; -1
  // clamps to 0.
  trk->SetPosition(30);
  trk->SetPosition(12);
  trk->SetPosition(-1);
  combo->SetItemIndex(1);
  list->SetItemIndex(0);
  pc->SetActivePage(p2);
  sb->SetDown(true);
  const std::vector<std::string> want = {"edit 7",  "edit 0",  "edit 12,345", "edit 0", "chk 1",
                                         "chk 0",   "trk 10", "trk 0"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(combo->Text(), "b");
  EXPECT_EQ(pc->ActivePage(), p2);
  EXPECT_FALSE(p1->Visible());
  EXPECT_TRUE(sb->Down());
  EXPECT_EQ(ud->Position(), 0);
  // A text the up-down can read becomes its position (clamped).
  edit->SetText("20,500");
  EXPECT_EQ(ud->Position(), 20000);
}

// What a person's actions fire: a drop-down choice OnClick then OnChange,
// also for the entry already chosen; a tab click OnChanging (which may
// refuse), then OnChange; an up-down arrow OnClick also at a limit, or a
// wrap; list and check-list clicks.
TEST_F(Forms, PersonsActionsFireAsTheDialogsExpect) {
  TForm f(nullptr);
  f.SetBounds(100, 100, 400, 300);
  std::vector<std::string> log;
  auto* combo = new TComboBox(&f);
  combo->SetName("cmbFormat");
  combo->SetBounds(10, 10, 120, 21);
  combo->SetParent(&f);
  combo->SetStyle(csDropDownList);
  for (int i = 0; i < 12; ++i) combo->Items()->Add("item " + std::to_string(i));
  combo->OnClick = [&](void*) { log.push_back("click " + std::to_string(combo->ItemIndex())); };
  combo->OnChange = [&](void*) { log.push_back("change " + std::to_string(combo->ItemIndex())); };
  auto* edit = new TEdit(&f);
  edit->SetBounds(10, 40, 50, 21);
  edit->SetParent(&f);
  auto* ud = new TUpDown(&f);
  ud->SetParent(&f);
  ud->SetMin(0);
  ud->SetMax(10);
  ud->SetIncrement(3);
  ud->SetAssociate(edit);
  ud->OnClick = [&](void*, TUDBtnType B) { log.push_back(std::string(B == btNext ? "up " : "down ") + edit->Text()); };
  auto* pc = new TPageControl(&f);
  pc->SetBounds(150, 10, 200, 150);
  pc->SetParent(&f);
  TTabSheet* pages[3];
  for (int i = 0; i < 3; ++i) {
    pages[i] = new TTabSheet(&f);
    pages[i]->SetCaption("Page " + std::to_string(i));
    pages[i]->SetPageControl(pc);
  }
  bool allow = true;
  pc->OnChanging = [&](void*, bool& Allow) {
    log.push_back("changing " + std::to_string(pc->ActivePageIndex()));
    Allow = allow;
  };
  pc->OnChange = [&](void*) { log.push_back("changed " + std::to_string(pc->ActivePageIndex())); };
  auto* clb = new TCheckListBox(&f);
  clb->SetBounds(10, 170, 120, 60);
  clb->SetParent(&f);
  for (const char* s : {"red", "green", "blue", "alpha", "grey"}) clb->Items()->Add(s);
  clb->OnClick = [&](void*) { log.push_back("list " + std::to_string(clb->ItemIndex())); };
  clb->OnClickCheck = [&](void*) { log.push_back("check " + std::to_string(clb->ItemIndex())); };
  f.Show();
  D::Settle();

  // Each choice fires OnClick and then OnChange, even when entry 10 is chosen a second time, and
  // the list is closed afterwards.
  D::Select(combo, 10);
  D::Select(combo, 10);
  D::Select(combo, 0);
  EXPECT_FALSE(combo->DroppedDown());
  // The readable text makes the position 9. Steps of 3 then give 10 (clamped from 12) and 10 again
  // at the limit, both still firing OnClick.
  edit->SetText("9");
  D::Step(ud, 1);
  D::Step(ud, 1);
  // With wrap on, a step up from 10 gives 0 and a step down from 0 gives 10.
  ud->SetWrap(true);
  D::Step(ud, 1);
  D::Step(ud, -1);
  // The unreadable text leaves the position at 10, so a step down gives 7.
  edit->SetText("junk");
  D::Step(ud, -1);
  // OnChanging sees the old index 0 and OnChange the new index 2. The refused move to page 0 logs
  // only "changing 2", and tabbing to the page already active logs nothing.
  D::TabTo(pc, pages[2]);
  allow = false;
  D::TabTo(pc, pages[0]);
  D::TabTo(pc, pages[2]);
  // Checking an item fires OnClick and then OnClickCheck; checking it again when it is already
  // checked fires neither.
  D::CheckItem(clb, 4, true);
  D::CheckItem(clb, 4, true);
  D::Select(clb, 1);
  const std::vector<std::string> want = {
      "click 10", "change 10", "click 10", "change 10", "click 0",  "change 0", "up 10",   "up 10",
      "up 0",     "down 10",   "down 7",   "changing 0", "changed 2", "changing 2", "list 4", "check 4",
      "list 1"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(pc->ActivePage(), pages[2]);
  Shoot(Compose(f.Handle()), "controls");
  EXPECT_TRUE(clb->Checked(4));
  EXPECT_FALSE(clb->Checked(1));
  pages[1]->SetTabVisible(false);
  // A page whose tab is hidden cannot be tabbed to, and index 12 is past the 12 entries 0 to 11.
  EXPECT_THROW(D::TabTo(pc, pages[1]), EInvalidOperation);
  EXPECT_THROW(D::Select(combo, 12), EInvalidOperation);
}

TEST_F(Forms, SpeedButtonGroupsAndChecks) {
  TForm f(nullptr);
  std::vector<std::string> log;
  TSpeedButton* b[3];
  for (int i = 0; i < 3; ++i) {
    b[i] = new TSpeedButton(&f);
    b[i]->SetBounds(10 + 30 * i, 10, 23, 22);
    // Buttons 0 and 1 share group 1; button 2 has group 0.
    b[i]->SetGroupIndex(i < 2 ? 1 : 0);
    b[i]->SetParent(&f);
    b[i]->OnClick = [&, i](void*) { log.push_back(std::to_string(i) + (b[i]->Down() ? " down" : " up")); };
  }
  f.Show();
  // Pressing button 1 raises button 0 without an event from it. Button 1 pressed again stays down,
  // because its group keeps one button down. After AllowAllUp it can go up.
  D::Click(b[0]);
  D::Click(b[1]);
  D::Click(b[1]);
  b[0]->SetAllowAllUp(true);
  D::Click(b[1]);
  D::Click(b[2]);
  // The controls below are drawn only for the shot, and the log checks do not depend on them.
  auto* group = new TGroupBox(&f);
  group->SetCaption("Placement");
  group->SetBounds(10, 50, 150, 80);
  group->SetParent(&f);
  auto* lb = new TListBox(&f);
  lb->SetBounds(8, 18, 100, 50);
  lb->Items()->SetText("one\ntwo\nthree\nfour\n");
  lb->SetItemIndex(1);
  lb->SetParent(group);
  auto* combo = new TComboBox(&f);
  combo->SetBounds(170, 50, 100, 21);
  combo->Items()->SetText("Cubic\nLinear\n");
  combo->SetItemIndex(0);
  combo->SetParent(&f);
  auto* off = new TCheckBox(&f);
  off->SetBounds(170, 80, 100, 17);
  off->SetCaption("Disabled");
  off->SetChecked(true);
  off->SetEnabled(false);
  off->SetParent(&f);
  D::Settle();
  Shoot(Compose(f.Handle()), "speed-buttons");
  const std::vector<std::string> want = {"0 down", "1 down", "1 down", "1 up", "2 up"};
  EXPECT_EQ(log, want);
  EXPECT_FALSE(b[0]->Down());
}

TEST_F(Forms, StringListsSortWithoutCaseUnlessAsked) {
  TStringList l;
  for (const char* s : {"b", "A", "c"}) l.Add(s);
  // Sorting ignores case, so "A" comes before "b", and IndexOf("B") finds "b" at 1.
  l.SetSorted(true);
  EXPECT_EQ(l.Text(), "A\nb\nc\n");
  EXPECT_EQ(l.IndexOf("B"), 1);
  // By default a duplicate that differs only in case is not added; with dupAccept it is.
  l.Add("a");
  EXPECT_EQ(l.Count(), 3);  // a duplicate (without case) is ignored by default
  l.SetDuplicates(dupAccept);
  l.Add("a");
  EXPECT_EQ(l.Text(), "A\na\nb\nc\n");
  // Case-sensitive, small letters sort before capitals.
  l.SetCaseSensitive(true);
  EXPECT_EQ(l.Text(), "a\nA\nb\nc\n");
  EXPECT_EQ(l.IndexOf("B"), -1);
  EXPECT_EQ(l.IndexOf("A"), 1);
  EXPECT_THROW(l.Insert(0, "z"), EInvalidOperation);
  TStringList u;
  // CRLF, LF and CR each end a line, which gives four entries; "Ä" sorts after "c".
  u.SetText("b\r\nA\nc\rÄ");
  u.Sort();
  EXPECT_EQ(u.CommaText(), "A,b,c,Ä");
  EXPECT_THROW(u.Strings(4), EInvalidOperation);
  // A list box's items never sort.
  TListBox lb(nullptr);
  lb.Items()->SetText("b\nA\nc\n");
  EXPECT_EQ(lb.Items()->Strings(0), "b");
  // A list box's items keep their order, yet IndexOf still finds "A" for "a" regardless of case.
  EXPECT_EQ(lb.Items()->IndexOf("a"), 1);
}

TEST_F(Forms, ScriptedSystemDialogsAnswerAndAreLogged) {
  D::AnswerMessageBox(IDNO);
  EXPECT_EQ(MessageBoxW(nullptr, "Delete the file?", "Camera", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Unanswered: the default button.
  EXPECT_EQ(MessageBoxW(nullptr, "Done", "Camera", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
  D::AnswerColorDialog(true, clRed);
  COLORREF custom[16] = {};
  CHOOSECOLORW cc;
  cc.lpCustColors = custom;
  EXPECT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, 0x0000FFu);
  TSaveDialog save(nullptr);
  save.SetTitle("Save filter");
  save.SetDefaultExt("flt");
  save.SetFilter("Filter (*.flt)|*.flt");
  D::AnswerFileDialog(true, "/tmp/mine", 1);
  EXPECT_TRUE(save.Execute());
  // The default extension is added to the chosen name. A cancelled dialog leaves FileName as it
  // was.
  EXPECT_EQ(save.FileName(), "/tmp/mine.flt");
  D::AnswerFileDialog(false);
  EXPECT_FALSE(save.Execute());
  EXPECT_EQ(save.FileName(), "/tmp/mine.flt");
  TOpenDialog open(nullptr);
  open.SetOptions(open.Options() | VXOpenOptionBit(ofAllowMultiSelect));
  D::AnswerFileDialog(true, std::vector<std::string>{"/a/1.jpg", "/a/2.jpg"});
  EXPECT_TRUE(open.Execute());
  EXPECT_EQ(open.Files()->Count(), 2);
  // With multi-select, Files holds every chosen path and FileName is the first.
  EXPECT_EQ(open.FileName(), "/a/1.jpg");
  EXPECT_FALSE(open.Execute());  // nothing queued: cancelled

  const auto& log = D::SystemDialogLog();
  // Seven calls were made: two message boxes, one colour, two saves and two opens, including the
  // unanswered open.
  ASSERT_EQ(log.size(), 7u);
  EXPECT_EQ(log[0].Kind, "MessageBox");
  EXPECT_EQ(log[0].Text, "Delete the file?");
  EXPECT_EQ(log[0].Title, "Camera");
  EXPECT_EQ(log[0].Button, IDNO);
  EXPECT_EQ(log[1].Button, IDCANCEL);
  EXPECT_EQ(log[2].Kind, "Color");
  EXPECT_EQ(log[2].Value, "0000FF");
  EXPECT_EQ(log[3].Kind, "Save");
  EXPECT_EQ(log[3].Title, "Save filter");
  EXPECT_TRUE(log[3].OK);
  EXPECT_FALSE(log[4].OK);
  EXPECT_EQ(log[5].Kind, "Open");
  EXPECT_FALSE(log[6].OK);
}

TEST_F(Forms, PrinterSetupChoosesThePrinterAndOrientation) {
  // Without CUPS and with the list cleared, only the two PDF printers exist. The state is restored
  // at the end so later tests see the usual printers.
  VXHeadless::UseCUPS(false);
  VXHeadless::ClearPrinters();
  VXHeadless::AddPDFPrinter("First", "", 8.5, 11, 300);
  VXHeadless::AddPDFPrinter("Second", "", 8.5, 11, 300);
  Printer()->Refresh();
  Printer()->SetPrinterIndex(0);
  TPrinterSetupDialog dlg(nullptr);
  D::AnswerPrinterSetup(true, "Second", poLandscape);
  EXPECT_TRUE(dlg.Execute());
  EXPECT_EQ(Printer()->Printers()[size_t(Printer()->PrinterIndex())], "Second");
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  D::AnswerPrinterSetup(false);
  EXPECT_FALSE(dlg.Execute());
  // A cancelled setup leaves the orientation chosen before it.
  EXPECT_EQ(Printer()->Orientation(), poLandscape);
  EXPECT_EQ(D::SystemDialogLog().back().Kind, "PrinterSetup");
  Printer()->SetOrientation(poPortrait);
  VXHeadless::ResetPrinters();
  Printer()->Refresh();
}

// The paper chosen in printer setup is the size of the printed pages, and
// the next setup starts from it.
TEST_F(Forms, ThePaperChosenInPrinterSetupIsThePrintedPagesSize) {
  if (access("/usr/bin/pdfinfo", X_OK) != 0) GTEST_SKIP() << "pdfinfo (poppler-utils) is not installed";
  // The process id in the name keeps parallel runs from sharing one file.
  const std::string pdf = testing::TempDir() + "/paper_setup_" + std::to_string(getpid()) + ".pdf";
  VXHeadless::UseCUPS(false);
  VXHeadless::ClearPrinters();
  // A4 is given in inches: 210 / 25.4 by 297 / 25.4.
  VXHeadless::AddPDFPrinter("Paper", pdf, 210 / 25.4, 297 / 25.4, 300);
  Printer()->Refresh();
  Printer()->SetPrinterIndex(0);
  struct Case {
    int Width, Length;  // tenths of a millimetre
    TPrinterOrientation Orientation;
    double PointsW, PointsH;  // the page as pdfinfo reads it
  };
  // Tenths of a millimetre become points as mm / 25.4 * 72. For example, 148.0 mm gives 419.53 and
  // 210.0 mm gives 595.28. The landscape 215.9 by 279.4 mm reads as 792 by 612.
  const Case cases[] = {{1480, 2100, poPortrait, 419.53, 595.28},
                        {2159, 2794, poLandscape, 792, 612},
                        {2970, 4200, poPortrait, 841.89, 1190.55}};
  TVXPrinterSetupRequest seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width);
    // The handler is installed for one case only and the earlier one is restored right after
    // Execute, so the print that follows uses the paper just answered.
    TVXPrinterSetupHandler old = VXSetPrinterSetupHandler([&](const TVXPrinterSetupRequest& Request,
                                                              TVXPrinterSetupAnswer& Answer) {
      seen = Request;
      Answer.PaperWidth = c.Width;
      Answer.PaperLength = c.Length;
      Answer.Orientation = c.Orientation;
      return true;
    });
    TPrinterSetupDialog dlg(nullptr);
    EXPECT_TRUE(dlg.Execute());
    VXSetPrinterSetupHandler(old);
    Printer()->BeginDoc();
    Printer()->Canvas()->TextOut(100, 100, "page");
    Printer()->EndDoc();
    std::string info;
    // Error output goes into the same text, so a failed pdfinfo run shows up in the assertion
    // messages.
    if (FILE* f = popen(("/usr/bin/pdfinfo '" + pdf + "' 2>&1").c_str(), "r")) {
      char b[512];
      while (fgets(b, sizeof b, f)) info += b;
      pclose(f);
    }
    double w = 0, h = 0;
    const size_t at = info.find("Page size:");
    ASSERT_NE(at, std::string::npos) << info;
    ASSERT_EQ(std::sscanf(info.c_str() + at, "Page size: %lf x %lf", &w, &h), 2) << info;
    EXPECT_NEAR(w, c.PointsW, 0.2);
    EXPECT_NEAR(h, c.PointsH, 0.2);
  }
  // The last setup started from the paper before it.
  EXPECT_EQ(seen.PaperWidth, 2159);
  EXPECT_EQ(seen.PaperLength, 2794);
  std::remove(pdf.c_str());
  Printer()->SetOrientation(poPortrait);
  VXHeadless::ResetPrinters();
  Printer()->Refresh();
}

TEST_F(Forms, PopupMenusOpenOnARightClickAndRunTheChosenItem) {
  TForm f(nullptr);
  auto* menu = new TPopupMenu(&f);
  std::vector<std::string> log;
  menu->OnPopup = [&](void*) { log.push_back("popup"); };
  for (const char* c : {"Zoom In", "Zoom Out"}) {
    auto* item = new TMenuItem(&f);
    item->SetCaption(c);
    item->OnClick = [&log, item](void*) { log.push_back(item->Caption()); };
    menu->Items()->Add(item);
  }
  auto* panel = new TPanel(&f);
  panel->SetParent(&f);
  panel->SetPopupMenu(menu);
  f.Show();
  // Choosing fires OnPopup and then the item's OnClick, and records the control the menu was
  // opened for.
  D::ChooseMenuItem(menu, menu->Items()->Items(1), panel);
  EXPECT_EQ(menu->PopupComponent(), panel);
  D::ChooseMenuItem(menu, menu->Items()->Items(0));
  menu->Items()->Items(0)->SetEnabled(false);
  // A disabled item cannot be chosen.
  EXPECT_THROW(D::ChooseMenuItem(menu, menu->Items()->Items(0)), EInvalidOperation);
  // Opened with no choice, nothing runs.
  menu->Popup(5, 5);
  const std::vector<std::string> want = {"popup", "Zoom Out", "popup", "Zoom In", "popup"};
  EXPECT_EQ(log, want);
  // A handler of the closing menu that deletes the chosen item: it is not
  // run (nor read after its deletion).
  menu->OnClose = [&](void*) { menu->Items()->Delete(1); };
  D::ChooseMenuItem(menu, menu->Items()->Items(1));
  EXPECT_EQ(menu->Items()->Count(), 1);
  EXPECT_EQ(log.size(), want.size() + 1) << log.back();
}

// Typed into an open pop-up menu, an item's access letter (either case)
// chooses it, or opens its sub-menu, where the next letter chooses; items
// that share a letter light up in turn and none is chosen; a disabled
// item's letter and a letter of no item choose nothing.
TEST_F(Forms, PopupMenusAnswerTheirAccessLetters) {
  TForm f(nullptr);
  auto* menu = new TPopupMenu(&f);
  std::vector<std::string> log;
  auto add = [&](TMenuItem* Parent, const char* Caption) {
    auto* item = new TMenuItem(&f);
    item->SetCaption(Caption);
    item->OnClick = [&log, item](void*) { log.push_back(item->Caption()); };
    Parent->Add(item);
    return item;
  };
  add(menu->Items(), "&Open");
  add(menu->Items(), "&Other");
  add(menu->Items(), "-");
  add(menu->Items(), "Sa&ve");
  add(menu->Items(), "&Locked")->SetEnabled(false);
  // "&&" is a literal ampersand, so this item's access letter is C; "-" is a separator.
  add(menu->Items(), "Fish && &Chips");
  TMenuItem* sub = add(menu->Items(), "&More");
  add(sub, "&Alpha");
  add(sub, "&Beta");
  f.Show();
  struct Case {
    const char16_t* Keys;
    std::vector<std::string> Want;
  };
  // "o" and "oo" cycle between the two O items without choosing either. "l" names a disabled item,
  // "x&" matches no item, and "m" only opens the sub-menu.
  const Case cases[] = {
      {u"v", {"Sa&ve"}},
      {u"V", {"Sa&ve"}},
      {u"c", {"Fish && &Chips"}},
      {u"mb", {"&Beta"}},
      {u"Ma", {"&Alpha"}},
      {u"o", {}},
      {u"oo", {}},
      {u"l", {}},
      {u"x&", {}},
      {u"m", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VXUTF16ToUTF8(c.Keys));
    log.clear();
    D::TypeInMenu(menu, c.Keys);
    EXPECT_EQ(log, c.Want);
  }
}

TEST_F(Forms, TheSplitterSharesTheSpaceBetweenItsNeighbours) {
  TForm f(nullptr);
  f.SetClientSize(400, 200);
  auto* left = new TPanel(&f);
  left->SetBounds(0, 0, 100, 200);
  left->SetParent(&f);
  auto* sp = new TSplitter(&f);
  sp->SetBounds(100, 0, 3, 200);
  sp->SetMinSize(120);
  sp->SetParent(&f);
  auto* right = new TPanel(&f);
  right->SetBounds(103, 0, 297, 200);
  right->SetParent(&f);
  int moved = 0;
  sp->OnMoved = [&](void*) { ++moved; };
  f.Show();
  // A drag from x 1 to 51 moves the splitter 50 pixels: left becomes 150 wide, the splitter sits
  // at 150 and right moves to 153, leaving 247 wide.
  D::MouseDown(sp, 1, 50);
  D::MouseMove(sp, 51, 50);
  D::MouseUp(sp, 1, 50);
  EXPECT_EQ(left->Width(), 150);
  EXPECT_EQ(sp->Left(), 150);
  EXPECT_EQ(right->Left(), 153);
  EXPECT_EQ(right->Width(), 247);
  EXPECT_EQ(moved, 1);
  // The right neighbour keeps MinSize.
  D::MouseDown(sp, 1, 50);
  // A drag of 299 would squeeze right below MinSize, so right keeps 120 and left takes 400 - 120 -
  // 3 = 277.
  D::MouseMove(sp, 300, 50);
  D::MouseUp(sp, 1, 50);
  EXPECT_EQ(right->Width(), 120);
  EXPECT_EQ(left->Width(), 277);
}

class TSizingForm : public TForm {
 public:
  using TForm::TForm;
  int Exits = 0;

 protected:
  // Counts every end of a size-move and then passes the message on to the base handling.
  void WMExitSizeMove(TMessage& Message) override {
    ++Exits;
    TForm::WMExitSizeMove(Message);
  }
};

TEST_F(Forms, FormPropertiesAndTheApplication) {
  TSizingForm f(nullptr);
  f.SetName("Main");
  auto* edit = new TEdit(&f);
  edit->SetName("edtName");
  edit->SetParent(&f);
  // FindComponent matches names regardless of case.
  EXPECT_EQ(f.FindComponent("EDTNAME"), edit);
  EXPECT_EQ(f.FindComponent("nothing"), nullptr);
  // Constraints hold for every size.
  f.SetConstraints(TSizeConstraints{200, 150, 0, 0});
  // The minimums of 200 by 150 hold for a size set in code as well as for one set by the frame.
  f.SetBounds(0, 0, 100, 100);
  EXPECT_EQ(f.Width(), 200);
  EXPECT_EQ(f.Height(), 150);
  f.Show();
  D::ResizeForm(&f, 300, 120);
  EXPECT_EQ(f.Height(), 150);
  EXPECT_EQ(f.Exits, 1);
  // KeyPreview: the form sees the key first and can take it.
  std::vector<std::string> keys;
  f.SetKeyPreview(true);
  f.OnKeyDown = [&](void*, WORD& Key, TShiftState) {
    keys.push_back("form");
    // Setting Key to 0 in the form's preview keeps F1 from the edit, while F2 reaches both, the
    // form first.
    if (Key == VK_F1) Key = 0;
  };
  edit->OnKeyDown = [&](void*, WORD&, TShiftState) { keys.push_back("edit"); };
  D::Key(edit, VK_F1 + 1);
  D::Key(edit, VK_F1);
  EXPECT_EQ(keys, (std::vector<std::string>{"form", "edit", "form"}));
  // Exceptions: OnException, else a message box.
  std::string seen;
  Application->OnException = [&](void*, const std::exception& E) { seen = E.what(); };
  try {
    throw std::runtime_error("Bad value");
  } catch (...) {
    Application->HandleException(&f);
  }
  EXPECT_EQ(seen, "Bad value");
  Application->OnException = nullptr;
  try {
    throw std::runtime_error("Bad value");
  } catch (...) {
    // With no OnException, the message goes to a message box, its text ending in a period.
    Application->HandleException(&f);
  }
  ASSERT_FALSE(D::SystemDialogLog().empty());
  EXPECT_EQ(D::SystemDialogLog().back().Text, "Bad value.");
  // Hooks of the application window.
  int hooked = 0;
  // A hook that returns true answers the message with its Result; once unhooked, the window's own
  // answer of 0 comes back.
  const int key = Application->HookMainWindow([&](TMessage& M) {
    if (M.Msg != WM_USER + 7) return false;
    ++hooked;
    M.Result = 42;
    return true;
  });
  EXPECT_EQ(SendMessageW(Application->Handle(), WM_USER + 7, 0, 0), 42);
  Application->UnhookMainWindow(key);
  EXPECT_EQ(SendMessageW(Application->Handle(), WM_USER + 7, 0, 0), 0);
  EXPECT_EQ(hooked, 1);
  EXPECT_FALSE(Application->HelpContext(10));
  // The button held for three polls.
  D::HoldButtonForPolls(3);
  int held = 0;
  // A negative value means the button is down; it is reported down for the first three polls only.
  for (int i = 0; i < 5; ++i) held += GetAsyncKeyState(VK_LBUTTON) < 0;
  EXPECT_EQ(held, 3);
}

TEST_F(Forms, ReleaseFreesTheFormAfterItsMessagesAndRunsOnDestroy) {
  auto* f = new TForm(nullptr);
  std::vector<std::string> log;
  f->OnDestroy = [&](void*) { log.push_back("destroy"); };
  f->OnClose = [&](void*, TCloseAction& A) { A = caFree; };
  f->Show();
  const HWND h = f->Handle();
  // With caFree, Close does not free the form at once; OnDestroy runs and the window goes away
  // only once the messages are handled.
  f->Close();
  EXPECT_TRUE(log.empty());
  D::Settle();
  EXPECT_EQ(log, std::vector<std::string>{"destroy"});
  EXPECT_FALSE(IsWindow(h));
  // Owned forms run OnDestroy when their owner frees them, once.
  TComponent owner(nullptr);
  auto* g = new TForm(&owner);
  int n = 0;
  g->OnDestroy = [&](void*) { ++n; };
  // Freeing its owner's components frees the form, and OnDestroy runs exactly once.
  owner.DestroyComponents();
  EXPECT_EQ(n, 1);
}

// Owner-drawn combo boxes draw the chosen item in their field and every
// row of the dropped list through OnDrawItem.
TEST_F(Forms, OwnerDrawnComboBoxesDrawThroughOnDrawItem) {
  TForm f(nullptr);
  auto* combo = new TComboBox(&f);
  combo->SetParent(&f);
  combo->SetStyle(csOwnerDrawFixed);
  combo->SetItemHeight(20);
  combo->Items()->SetText("Scanner\nCamera\nDrive\n");
  combo->SetItemIndex(1);
  std::vector<std::string> drawn;
  combo->OnDrawItem = [&](void*, int Index, const TRect& R, TOwnerDrawState State) {
    drawn.push_back(std::to_string(Index) + ((State & VXOwnerDrawBit(odComboBoxEdit)) ? " field" : " row") +
                    ((State & VXOwnerDrawBit(odSelected)) ? " selected" : ""));
    combo->Canvas()->FillRect(R);
  };
  f.Show();
  D::Settle();
  ASSERT_FALSE(drawn.empty());
  // After settling, the last item drawn is the field showing the chosen item 1.
  EXPECT_EQ(drawn.back().substr(0, 7), "1 field");
  drawn.clear();
  D::Click(combo);
  ASSERT_TRUE(combo->DroppedDown());
  D::Settle();
  // std::includes needs both ranges sorted, which the row names already are.
  std::sort(drawn.begin(), drawn.end());
  const std::vector<std::string> rows = {"0 row", "1 row selected", "2 row"};
  EXPECT_TRUE(std::includes(drawn.begin(), drawn.end(), rows.begin(), rows.end()));
  D::Key(combo, VK_ESCAPE);
  EXPECT_FALSE(combo->DroppedDown());
}

// With every tab hidden the page control shows only the active page, over
// all of its area in the flat-button style.
TEST_F(Forms, PageControlsWithoutVisibleTabs) {
  TForm f(nullptr);
  auto* pc = new TPageControl(&f);
  pc->SetBounds(0, 0, 200, 100);
  pc->SetParent(&f);
  auto* a = new TTabSheet(&f);
  a->SetPageControl(pc);
  auto* b = new TTabSheet(&f);
  b->SetPageControl(pc);
  pc->SetActivePage(b);
  a->SetTabVisible(false);
  b->SetTabVisible(false);
  pc->SetStyle(tsFlatButtons);
  EXPECT_EQ(pc->ActivePage(), b);
  // With no visible tab, the active page covers the whole 200 by 100 area from the top, and no
  // point hits a tab.
  EXPECT_EQ(b->BoundsRect().Top, 0);
  EXPECT_EQ(b->Height(), 100);
  EXPECT_EQ(b->TabIndex(), -1);
  EXPECT_TRUE(b->Visible());
  EXPECT_FALSE(a->Visible());
  EXPECT_EQ(pc->IndexOfTabAt(10, 5), -1);
}

// The hint follows the mouse to a control that shows hints; CancelHint
// hides it until the mouse reaches another control.
TEST_F(Forms, HintsFollowTheMouseUntilCancelled) {
  TForm f(nullptr);
  f.SetBounds(0, 0, 300, 200);
  auto* b = new TButton(&f);
  b->SetBounds(10, 10, 75, 25);
  b->SetHint("Copy Result to Source");
  b->SetShowHint(true);
  b->SetParent(&f);
  auto* plain = new TButton(&f);
  plain->SetBounds(100, 10, 75, 25);
  plain->SetParent(&f);
  f.Show();
  D::MouseMove(b, 5, 5);
  EXPECT_TRUE(Application->HintShowing());
  EXPECT_EQ(Application->Hint(), "Copy Result to Source");
  Application->CancelHint();
  EXPECT_FALSE(Application->HintShowing());
  // After CancelHint, moving within the same control does not bring the hint back, and plain shows
  // none. Only a return to the hinted button after another control does.
  D::MouseMove(b, 6, 6);
  EXPECT_FALSE(Application->HintShowing());
  D::MouseMove(plain, 5, 5);
  EXPECT_FALSE(Application->HintShowing());
  D::MouseMove(b, 5, 5);
  EXPECT_TRUE(Application->HintShowing());
}

// The mouse leaving for another program takes the hint away; coming back
// onto the same control shows it again.
TEST_F(Forms, AHintShowsAgainWhenTheMouseComesBackFromAnotherProgram) {
  TForm f(nullptr);
  f.SetBounds(0, 0, 300, 200);
  auto* b = new TButton(&f);
  b->SetBounds(10, 10, 75, 25);
  b->SetHint("Copy Result to Source");
  b->SetShowHint(true);
  b->SetParent(&f);
  f.Show();
  D::MouseMove(b, 5, 5);
  ASSERT_TRUE(Application->HintShowing());
  // Leaving for another program clears both the hint window and Application's Hint text. Coming
  // back onto the same control shows the hint again, unlike after CancelHint.
  VXInputMouseLeave(POINT{700, 500});
  D::Settle();
  EXPECT_FALSE(Application->HintShowing());
  EXPECT_EQ(Application->Hint(), "");
  D::MouseMove(b, 5, 5);
  EXPECT_TRUE(Application->HintShowing());
  EXPECT_EQ(Application->Hint(), "Copy Result to Source");
}

TEST_F(Forms, ImageListsCutPicturesAndDrawThemMasked) {
  TImageList il(nullptr);
  TBitmap strip(32, 16, pf24bit);
  strip.Canvas()->Brush()->SetColor(clLime);
  strip.Canvas()->FillRect(TRect{0, 0, 32, 16});
  strip.Canvas()->Brush()->SetColor(clBlue);
  strip.Canvas()->FillRect(TRect{4, 4, 12, 12});
  strip.Canvas()->FillRect(TRect{20, 4, 28, 12});
  // AddMasked returns the index of the first picture it adds, and the 32 by 16 strip yields two
  // pictures.
  EXPECT_EQ(il.AddMasked(&strip, clLime), 0);
  EXPECT_EQ(il.Count(), 2);
  TBitmap dst(20, 20, pf24bit);
  dst.Canvas()->Brush()->SetColor(clWhite);
  dst.Canvas()->FillRect(TRect{0, 0, 20, 20});
  // Picture 1 is the strip's right half. Its lime corner is masked, so (2, 2) stays white, while
  // (6, 6) maps to (4, 4) inside the blue square, which spans 20 to 28 minus 16.
  il.Draw(dst.Canvas(), 2, 2, 1);
  EXPECT_EQ(dst.Canvas()->Pixels(2, 2), clWhite);
  EXPECT_EQ(dst.Canvas()->Pixels(6, 6), clBlue);
  il.Draw(dst.Canvas(), 2, 2, 5);  // outside the list: nothing
  // With its last argument false, picture 0 drawn at the same place no longer leaves (6, 6) plain
  // blue, while (2, 2) stays white.
  il.Draw(dst.Canvas(), 2, 2, 0, false);
  EXPECT_NE(dst.Canvas()->Pixels(6, 6), clBlue);
  EXPECT_EQ(dst.Canvas()->Pixels(2, 2), clWhite);
}

}  // namespace
