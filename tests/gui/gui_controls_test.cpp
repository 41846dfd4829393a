// Components, controls, forms, the screen's cursors and timers, driven
// through the headless window system.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gui/component.h"
#include "gui/controls.h"
#include "gui/cursors.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace {

// The arrow-key test sends the special-key query by this raw number, so this assertion keeps that
// number tied to the named message.
static_assert(CM_WANTSPECIALKEY == 0xB01E);

// Joins the set flags of a shift state with "+", testing bits 0 to 6 against the names in that
// order; bits 0 and 3 give "shift+left", and a state with no bit set gives "-".
std::string Shift(TShiftState s) {
  std::string r;
  const char* names[] = {"shift", "alt", "ctrl", "left", "right", "middle", "double"};
  for (int i = 0; i < 7; ++i)
    if (s & (1u << i)) r += std::string(r.empty() ? "" : "+") + names[i];
  return r.empty() ? "-" : r;
}

// A custom control that records what reaches it.
class Probe : public TCustomControl {
 public:
  // Each focus and hover event appends its kind and this probe's tag to one shared log, so a test
  // can read the order of events across several probes and the form.
  Probe(TComponent* Owner, std::vector<std::string>* Log, const std::string& Tag)
      : TCustomControl(Owner), fLog(Log), fTag(Tag) {
    OnMouseEnter = [this](void*) { fLog->push_back("enter " + fTag); };
    OnMouseLeave = [this](void*) { fLog->push_back("leave " + fTag); };
    OnEnter = [this](void*) { fLog->push_back("focus " + fTag); };
    OnExit = [this](void*) { fLog->push_back("unfocus " + fTag); };
  }
  // When set, CMWantSpecialKey answers 1 for the arrow keys, so they reach KeyDown instead of
  // moving the focus.
  bool WantArrows = false;
  // This and DropClassStyle are read only in CreateParams, so they take effect only when a window
  // is next created, as with RecreateWnd.
  DWORD ExtraExStyle = 0;
  UINT DropClassStyle = 0;
  // Counts calls to Paint; the paint test compares it before and after an invalidation.
  int Paints = 0;
  // One entry per mouse call, as "kind button x,y shift", with the button as a number and the
  // shift state as Shift renders it.
  std::vector<std::string> Mouse;
  std::vector<int> Keys;

 protected:
  // Records the call, then passes it to the base so its default handling of the press (capture,
  // click, drag) still runs.
  void MouseDown(TMouseButton B, TShiftState S, int X, int Y) override {
    Mouse.push_back("down " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y) + " " + Shift(S));
    TCustomControl::MouseDown(B, S, X, Y);
  }
  void MouseMove(TShiftState S, int X, int Y) override {
    Mouse.push_back("move " + std::to_string(X) + "," + std::to_string(Y) + " " + Shift(S));
    TCustomControl::MouseMove(S, X, Y);
  }
  void MouseUp(TMouseButton B, TShiftState S, int X, int Y) override {
    Mouse.push_back("up " + std::to_string(B) + " " + std::to_string(X) + "," + std::to_string(Y) + " " + Shift(S));
    TCustomControl::MouseUp(B, S, X, Y);
  }
  // Key is recorded before the base sees it, since the base takes it by reference.
  void KeyDown(WORD& Key, TShiftState S) override {
    Keys.push_back(Key);
    TCustomControl::KeyDown(Key, S);
  }
  // The base answers first; only keys from VK_LEFT to VK_DOWN are then overridden, so VK_TAB keeps
  // the base's answer of 0.
  void CMWantSpecialKey(TMessage& M) override {
    TCustomControl::CMWantSpecialKey(M);
    if (WantArrows && M.WParam >= WPARAM(VK_LEFT) && M.WParam <= WPARAM(VK_DOWN)) M.Result = 1;
  }
  // The base fills the parameters first, then the extra extended style is added and the dropped
  // class-style bits are cleared.
  void CreateParams(TCreateParams& P) override {
    TCustomControl::CreateParams(P);
    P.ExStyle |= ExtraExStyle;
    P.ClassStyle &= ~DropClassStyle;
  }
  // Fills the whole client area with red, the 0xFF0000 pixel that the paint test reads back.
  void Paint() override {
    ++Paints;
    Canvas()->Brush()->SetColor(clRed);
    Canvas()->FillRect(ClientRect());
  }

 private:
  // Not owned: it points at the fixture's Log or at a test's local vector, which must outlive the
  // probe.
  std::vector<std::string>* fLog;
  std::string fTag;
};

// Each test starts from a reset headless system with its clock at 100000.
class Gui : public ::testing::Test {
 protected:
  // Moves are handled one at a time (queued moves merge into the last).
  static void Move(HWND Wnd, int X, int Y) {
    VXHeadless::MouseMove(Wnd, X, Y);
    VXHeadless::RunUntilIdle();
  }
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(100000);
  }
  void TearDown() override {
    // The form goes first, so its windows are destroyed while the window system that holds them
    // still exists.
    Form.reset();
    // Screen outlives each test, so a cursor override left here would carry into the next test.
    Screen->SetCursor(crDefault);
    VXHeadless::Reset();
  }
  // A shown form at (10, 10) with a probe at (20, 20) of 100 by 80.
  Probe* MakeForm() {
    Form = std::make_unique<TForm>();
    Form->SetBounds(10, 10, 300, 200);
    Form->OnMouseEnter = [this](void*) { Log.push_back("enter form"); };
    Form->OnMouseLeave = [this](void*) { Log.push_back("leave form"); };
    Form->Show();
    // The form owns the probe and frees it, so the returned raw pointer stays valid until Form is
    // reset.
    auto* p = new Probe(Form.get(), &Log, "a");
    p->SetParent(Form.get());
    p->SetBounds(20, 20, 100, 80);
    // Lets the show, parenting and first paint messages run before the test looks at the windows.
    VXHeadless::RunUntilIdle();
    return p;
  }
  std::unique_ptr<TForm> Form;
  std::vector<std::string> Log;
};

TEST_F(Gui, MouseHandlersGetShiftStateAndFollowTheHeldButtonOutside) {
  Probe* p = MakeForm();
  VXHeadless::KeyDown(VK_SHIFT);
  // Button 0 is the left one; with Shift held, the press reports "shift+left".
  VXHeadless::MouseDown(p->Handle(), 10, 12, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(p->MouseCapture());
  // Coordinates are in the probe's client space; (150, -30) lies outside its 100 by 80 area, yet
  // the capture still delivers the move.
  VXHeadless::MouseMove(p->Handle(), 150, -30);  // outside the control
  VXHeadless::MouseUp(p->Handle(), 160, -31, 0);
  VXHeadless::RunUntilIdle();
  VXHeadless::KeyUp(VK_SHIFT);
  // With no button held there is no capture, so this move outside the probe is not recorded, as
  // the three-entry list below shows.
  VXHeadless::MouseMove(p->Handle(), 170, 10);  // no button: no longer ours
  VXHeadless::RunUntilIdle();
  std::vector<std::string> want = {"down 0 10,12 shift+left", "move 150,-30 shift+left", "up 0 160,-31 shift"};
  EXPECT_EQ(p->Mouse, want);
  EXPECT_FALSE(p->MouseCapture());

  // The right button captures too; a click fires only inside.
  int clicks = 0;
  p->OnClick = [&](void*) { ++clicks; };
  p->Mouse.clear();
  // Button 1 is the right one.
  VXHeadless::MouseDown(p->Handle(), 5, 5, 1);
  VXHeadless::RunUntilIdle();  // the capture is taken when the press is handled
  VXHeadless::MouseMove(p->Handle(), -5, 5);
  VXHeadless::MouseUp(p->Handle(), -5, 5, 1);
  VXHeadless::MouseDown(p->Handle(), 5, 5, 0);
  VXHeadless::MouseUp(p->Handle(), 6, 6, 0);
  VXHeadless::RunUntilIdle();
  // Five entries: the right button's down, move and up, then the left button's down and up; only
  // the left pair, released inside, counts a click.
  ASSERT_EQ(p->Mouse.size(), 5u) << ::testing::PrintToString(p->Mouse);
  EXPECT_EQ(p->Mouse[1], "move -5,5 right");
  EXPECT_EQ(p->Mouse[2], "up 1 -5,5 -");
  EXPECT_EQ(clicks, 1);
}

TEST_F(Gui, MouseEnterAndLeaveFireOncePerCrossing) {
  Probe* p = MakeForm();
  HWND f = Form->Handle();
  // The first move over the form logs "enter form"; the second, still inside, logs nothing.
  Move(f, 5, 5);
  Move(f, 6, 6);
  // Going over the child logs "leave form" before "enter a": the form counts as left when the
  // mouse passes onto a child.
  Move(p->Handle(), 10, 10);
  Move(p->Handle(), 20, 20);
  Move(f, 200, 150);
  VXHeadless::RunUntilIdle();
  std::vector<std::string> want = {"enter form", "leave form", "enter a", "leave a", "enter form"};
  EXPECT_EQ(Log, want);
  EXPECT_TRUE(Form->MouseInClient());
  EXPECT_FALSE(p->MouseInClient());

  // While the button is held the control still hears of each crossing.
  Log.clear();
  // The mouse was last over the form, so this move logs "leave form" and "enter a" again.
  Move(p->Handle(), 10, 10);
  VXHeadless::MouseDown(p->Handle(), 10, 10, 0);
  VXHeadless::RunUntilIdle();
  // With the left button held, leaving a for the form at its (150, 10) still logs "leave a" and
  // "enter form"; the return to (50, 10) logs the reverse.
  Move(p->Handle(), 150, 10);
  Move(p->Handle(), 160, 10);
  Move(p->Handle(), 50, 10);
  VXHeadless::MouseUp(p->Handle(), 50, 10, 0);
  VXHeadless::RunUntilIdle();
  want = {"leave form", "enter a", "leave a", "enter form", "leave form", "enter a"};
  EXPECT_EQ(Log, want);
}

TEST_F(Gui, FocusChangesFireEnterAndExit) {
  Probe* a = MakeForm();
  auto* b = new Probe(Form.get(), &Log, "b");
  b->SetParent(Form.get());
  b->SetBounds(150, 20, 50, 50);
  // Moving the focus from a to b logs a's exit between the two entries, and b becomes the form's
  // ActiveControl.
  a->SetFocus();
  b->SetFocus();
  VXHeadless::RunUntilIdle();
  std::vector<std::string> want = {"focus a", "unfocus a", "focus b"};
  EXPECT_EQ(Log, want);
  EXPECT_TRUE(b->Focused());
  EXPECT_EQ(Form->ActiveControl(), b);

  // A hidden control cannot take the focus, and a disabled one cannot either; SetFocus throws for
  // both.
  b->Hide();
  EXPECT_FALSE(b->CanFocus());
  EXPECT_THROW(b->SetFocus(), EInvalidOperation);
  a->SetEnabled(false);
  EXPECT_THROW(a->SetFocus(), EInvalidOperation);
}

TEST_F(Gui, ArrowKeysMoveTheFocusUnlessTheSpecialKeyQueryKeepsThem) {
  Probe* a = MakeForm();
  auto* b = new Probe(Form.get(), &Log, "b");
  b->SetParent(Form.get());
  b->SetBounds(150, 20, 50, 50);
  a->SetFocus();
  // Without WantArrows the right arrow moves the focus from a to b, and a's KeyDown never sees the
  // key.
  VXHeadless::KeyDown(VK_RIGHT);
  VXHeadless::KeyUp(VK_RIGHT);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(b->Focused());
  EXPECT_TRUE(a->Keys.empty());

  a->WantArrows = true;
  // Perform sends the query straight to the control: 1 keeps an arrow, and 0 for Tab leaves it to
  // focus handling.
  EXPECT_EQ(a->Perform(0xB01E, VK_LEFT, 0), 1);
  EXPECT_EQ(a->Perform(0xB01E, VK_TAB, 0), 0);
  a->SetFocus();
  VXHeadless::KeyDown(VK_RIGHT);
  // 'A' is not special: it is never asked about and simply reaches KeyDown.
  VXHeadless::KeyDown('A');  // not special: never asked about
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(a->Focused());
  EXPECT_EQ(a->Keys, (std::vector<int>{VK_RIGHT, 'A'}));
}

TEST_F(Gui, RecreatedWindowTakesNewStylesAndKeepsBoundsAndChildren) {
  Probe* p = MakeForm();
  auto* child = new Probe(Form.get(), &Log, "c");
  child->SetParent(p);
  child->SetBounds(3, 4, 30, 20);
  HWND old = p->Handle();
  HWND oldChild = child->Handle();
  EXPECT_EQ(GetParent(oldChild), old);
  char cls[64];
  GetClassNameW(old, cls, sizeof cls);
  WNDCLASSEXW info;
  ASSERT_TRUE(GetClassInfoExW(nullptr, cls, &info));
  // The class of the first window carries both redraw bits, so the later check shows that dropping
  // them took effect.
  EXPECT_EQ(info.style & (CS_HREDRAW | CS_VREDRAW), CS_HREDRAW | CS_VREDRAW);

  p->ExtraExStyle = WS_EX_CLIENTEDGE;
  p->DropClassStyle = CS_HREDRAW | CS_VREDRAW;
  // Destroys the old window and builds a new one from CreateParams, which now adds the client edge
  // and clears the redraw bits.
  p->RecreateWnd();
  HWND now = p->Handle();
  EXPECT_NE(now, old);
  EXPECT_FALSE(IsWindow(old));
  EXPECT_TRUE(GetWindowLongW(now, GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  GetClassNameW(now, cls, sizeof cls);
  ASSERT_TRUE(GetClassInfoExW(nullptr, cls, &info));
  EXPECT_EQ(info.style & (CS_HREDRAW | CS_VREDRAW), 0u);
  // Bounds survive the new window: left 20 and top 20, plus 100 by 80, give (20, 20, 120, 100).
  EXPECT_EQ(p->BoundsRect(), (TRect{20, 20, 120, 100}));
  RECT r;
  GetWindowRect(now, &r);
  EXPECT_EQ(r.right - r.left, 100);
  EXPECT_EQ(r.bottom - r.top, 80);
  // The client edge takes its frame from the client area.
  EXPECT_LT(p->ClientWidth(), 100);
  // The child gets a new window under the new parent and keeps its bounds: (3, 4) plus 30 by 20 is
  // (3, 4, 33, 24).
  ASSERT_TRUE(child->HandleAllocated());
  EXPECT_NE(child->Handle(), oldChild);
  EXPECT_EQ(GetParent(child->Handle()), now);
  EXPECT_EQ(child->BoundsRect(), (TRect{3, 4, 33, 24}));
  EXPECT_EQ(p->ControlCount(), 1);
}

TEST_F(Gui, AControlWithoutParentHasNoWindowUntilOneIsNeeded) {
  std::vector<std::string> log;
  Probe p(nullptr, &log, "p");
  // Before Handle() is called, none of these calls makes a window, as HandleAllocated shows below;
  // the bounds are still kept, so ClientWidth is 40.
  p.SetBounds(5, 6, 40, 30);
  p.Invalidate();
  p.Update();
  p.RecreateWnd();
  p.SetVisible(false);
  p.SetVisible(true);
  EXPECT_EQ(p.ClientWidth(), 40);
  EXPECT_FALSE(p.HandleAllocated());
  // Asking for the handle creates the window: a top-level one, with no parent and no WS_CHILD
  // style.
  HWND h = p.Handle();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_EQ(GetParent(h), nullptr);
  EXPECT_FALSE(GetWindowLongW(h, GWL_STYLE) & LONG(WS_CHILD));
  RECT r;
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 40);
  // Once the window exists, new bounds resize it, so its client area becomes 50 by 35.
  p.SetBounds(5, 6, 50, 35);
  GetClientRect(h, &r);
  EXPECT_EQ(r.right, 50);
  EXPECT_EQ(r.bottom, 35);
  // A control cannot be its own parent; SetParent throws.
  EXPECT_THROW(p.SetParent(&p), EInvalidOperation);
}

TEST_F(Gui, PaintDrawsThroughTheCanvasOnThePaintDC) {
  Probe* p = MakeForm();
  VXHeadless::RunUntilIdle();
  int before = p->Paints;
  EXPECT_GE(before, 1);
  int w, h;
  std::vector<uint32_t> px = VXHeadless::Surface(p->Handle(), w, h);
  ASSERT_EQ(w, 100);
  // Pixel (50, 40) of the 100-wide surface is at index 40 * 100 + 50, inside the red fill.
  EXPECT_EQ(px[size_t(40 * w + 50)], 0xFF0000u);
  p->Invalidate();
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(p->Paints, before + 1);
  // The canvas lets go of the paint DC once painting ends.
  EXPECT_FALSE(p->Canvas()->HandleAllocated());
  // Outside painting the canvas draws on a DC of its own.
  p->Canvas()->Brush()->SetColor(clLime);
  // The rectangle's right and bottom edges are excluded, so (0, 0) turns lime while (10, 10), at
  // index 10 * w + 10, stays red.
  p->Canvas()->FillRect(TRect{0, 0, 10, 10});
  px = VXHeadless::Surface(p->Handle(), w, h);
  EXPECT_EQ(px[0], 0x00FF00u);
  EXPECT_EQ(px[size_t(10 * w + 10)], 0xFF0000u);
}

TEST_F(Gui, ScreenCursorsFollowTheControlUnlessTheScreenOverrides) {
  Probe* p = MakeForm();
  p->SetCursor(crCross);
  VXHeadless::MouseMove(p->Handle(), 10, 10);
  VXHeadless::RunUntilIdle();
  // The control's cursor shows while the mouse is over it; over the form's own area the arrow
  // shows.
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS));
  VXHeadless::MouseMove(Form->Handle(), 250, 150);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_ARROW));

  // A screen cursor overrides at once, and moving over the control does not bring the control's
  // cursor back.
  Screen->SetCursor(crHourGlass);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  VXHeadless::MouseMove(p->Handle(), 10, 10);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  // Clearing the override shows the control's cross at once, because the mouse is still over the
  // control.
  Screen->SetCursor(crDefault);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_CROSS));

  // A cursor the program registers under its own id.
  HCURSOR mine = LoadCursorW(nullptr, IDC_HAND);
  Screen->SetCursors(1785, mine);
  EXPECT_EQ(Screen->Cursors(1785), mine);
  // An id with no registered cursor gives the arrow.
  EXPECT_EQ(Screen->Cursors(1786), LoadCursorW(nullptr, IDC_ARROW));
  p->SetCursor(1785);  // under the mouse: shown at once
  EXPECT_EQ(GetCursor(), mine);
  // Unregisters the id, so the shared Screen keeps no cursor from this test.
  Screen->SetCursors(1785, nullptr);
}

TEST_F(Gui, TheViewersCursorResourcesLoadAndShowUnderTheirScreenIds) {
  const char* names[] = {"ZOOMMENO", "ZOOMPIU", "CROCE", "GOMMA",  "MANO",   "PENNA",  "CROCE1",  "CROCE3",  "MOVE2",
                         "MOVEY",    "MOVE1",   "MOVEX", "MOVE",   "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-",
                         "1795",     "1796",    "1797",  "1798",   "1799",   "1800",   "1801",    "1802",    "1803",
                         "1805",     "1806",    "1807",  "1808",   "ROT1",   "ROT2",   "ROT3",    "ROT4",    "RESIZE"};
  // The list must name every cursor resource the program registers, no more and no fewer.
  EXPECT_EQ(VXCursorResourceNames().size(), std::size(names));
  for (const char* n : names) {
    HCURSOR h = LoadCursorW(HInstance, n);
    ASSERT_NE(h, nullptr) << n;
    int w = 0, ht = 0;
    ASSERT_TRUE(VXCursorSize(h, w, ht));
    EXPECT_EQ(w, 32);
    EXPECT_EQ(ht, 32);
    ICONINFO ii;
    ASSERT_TRUE(GetIconInfo(h, &ii));
    // Each resource cursor is 32 by 32 with its hotspot at the centre, (16, 16).
    EXPECT_EQ(ii.xHotspot, 16u);
    EXPECT_EQ(ii.yHotspot, 16u);
  }
  // Distinct resource names load distinct cursors.
  EXPECT_NE(LoadCursorW(HInstance, "CROCE3"), LoadCursorW(HInstance, "CROCE"));

  Probe* p = MakeForm();
  HCURSOR cross = LoadCursorW(HInstance, "CROCE3");
  Screen->SetCursors(1785, cross);
  p->SetCursor(1785);
  Move(p->Handle(), 30, 30);
  EXPECT_EQ(GetCursor(), cross);
  Screen->SetCursor(crHourGlass);
  // After the hourglass override, a move over the control keeps the hourglass; clearing the
  // override returns the resource cursor.
  Move(p->Handle(), 31, 30);
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  Screen->SetCursor(crDefault);
  EXPECT_EQ(GetCursor(), cross);
  Screen->SetCursors(1785, nullptr);
}

TEST_F(Gui, RightAndMiddleButtonsReachTheMouseEventsAndHoldTheCapture) {
  Probe* p = MakeForm();
  // Adds csCaptureMouse to the control style, which the capture checks below depend on.
  p->SetControlStyle(p->ControlStyle() | VXStyleBit(csCaptureMouse));
  int clicks = 0;
  p->OnClick = [&](void*) { ++clicks; };
  p->OnDblClick = [&](void*) { ++clicks; };
  struct Case {
    UINT Down, Up, DblClk;
    WPARAM Key;
    std::string Button, Held;
  } cases[] = {
      {WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONDBLCLK, MK_RBUTTON, "1", "right"},
      {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_MBUTTONDBLCLK, MK_MBUTTON, "2", "middle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Held);
    p->Mouse.clear();
    // Perform handles the message at once, with no queue, so the capture can be checked right
    // after; MK_SHIFT makes the state "shift+right" or "shift+middle".
    p->Perform(c.Down, c.Key | MK_SHIFT, MAKELPARAM(4, 6));
    EXPECT_TRUE(p->MouseCapture());
    // Another button still held keeps the capture.
    p->Perform(c.Up, MK_LBUTTON, MAKELPARAM(5, 7));
    EXPECT_TRUE(p->MouseCapture());
    p->Perform(c.Up, 0, MAKELPARAM(5, 7));
    EXPECT_FALSE(p->MouseCapture());
    // A double-click message takes the capture again and reports "+double" in the state.
    p->Perform(c.DblClk, c.Key, MAKELPARAM(1, 2));
    EXPECT_TRUE(p->MouseCapture());
    p->Perform(c.Up, 0, MAKELPARAM(1, 2));
    EXPECT_FALSE(p->MouseCapture());
    EXPECT_EQ(p->Mouse, (std::vector<std::string>{
                            "down " + c.Button + " 4,6 shift+" + c.Held, "up " + c.Button + " 5,7 left",
                            "up " + c.Button + " 5,7 -", "down " + c.Button + " 1,2 " + c.Held + "+double",
                            "up " + c.Button + " 1,2 -"}));
  }
  // Only the left button clicks.
  EXPECT_EQ(clicks, 0);
  // Without standard events the messages reach no mouse event.
  p->SetControlStyle(p->ControlStyle() | VXStyleBit(csNoStdEvents));
  p->Mouse.clear();
  p->Perform(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(4, 6));
  p->Perform(WM_MBUTTONUP, 0, MAKELPARAM(4, 6));
  EXPECT_TRUE(p->Mouse.empty());
}

TEST_F(Gui, WheelDoubleClickAndKeyPressReachTheirEvents) {
  Probe* p = MakeForm();
  std::vector<std::string> got;
  // Only positive deltas are handled here, so the -120 turn goes on to OnMouseWheelDown, which
  // logs "down".
  p->OnMouseWheel = [&](void*, TShiftState, int Delta, TPoint, bool& Handled) {
    got.push_back("wheel " + std::to_string(Delta));
    Handled = Delta > 0;
  };
  p->OnMouseWheelDown = [&](void*, TShiftState, TPoint, bool& Handled) {
    got.push_back("down");
    Handled = true;
  };
  p->OnDblClick = [&](void*) { got.push_back("dblclick"); };
  p->OnKeyPress = [&](void*, char16_t& Key) {
    got.push_back(std::string("press ") + char(Key));
    if (Key == 'q') Key = 0;
  };
  VXHeadless::Wheel(p->Handle(), 5, 5, 120);
  VXHeadless::Wheel(p->Handle(), 5, 5, -120);
  VXHeadless::RunUntilIdle();
  // Two presses with no clock change between them make the second a double click: Mouse[2] is the
  // second down, and OnDblClick fires.
  VXHeadless::MouseDown(p->Handle(), 5, 5, 0);
  VXHeadless::MouseUp(p->Handle(), 5, 5, 0);
  VXHeadless::MouseDown(p->Handle(), 5, 5, 0);
  VXHeadless::MouseUp(p->Handle(), 5, 5, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(p->Mouse[2], "down 0 5,5 left+double");
  p->SetFocus();
  // Both characters reach OnKeyPress; WM_CHAR returns 0 for 'a'.
  EXPECT_EQ(p->Perform(WM_CHAR, 'a', 0), 0);
  p->Perform(WM_CHAR, 'q', 0);
  EXPECT_EQ(got, (std::vector<std::string>{"wheel 120", "wheel -120", "down", "dblclick", "press a", "press q"}));

  // Without csDoubleClicks a second press is a press.
  p->SetControlStyle(p->ControlStyle() & ~VXStyleBit(csDoubleClicks));
  p->Mouse.clear();
  VXHeadless::MouseDown(p->Handle(), 5, 5, 0);
  VXHeadless::MouseUp(p->Handle(), 5, 5, 0);
  VXHeadless::MouseDown(p->Handle(), 5, 5, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(p->Mouse.back(), "down 0 5,5 left");
}

TEST_F(Gui, Ctl3DFollowsTheParentUntilSetOwnValue) {
  Probe* p = MakeForm();
  auto* child = new Probe(Form.get(), &Log, "c");
  child->SetParent(p);
  EXPECT_TRUE(child->Ctl3D());
  p->SetCtl3D(false);
  EXPECT_FALSE(p->ParentCtl3D());
  EXPECT_FALSE(child->Ctl3D());
  EXPECT_TRUE(child->ParentCtl3D());
  child->SetCtl3D(true);
  p->SetCtl3D(true);
  p->SetCtl3D(false);
  EXPECT_TRUE(child->Ctl3D());
  child->SetParentCtl3D(true);
  EXPECT_FALSE(child->Ctl3D());
}

TEST_F(Gui, TheApplicationHandlesMessagesUntilTerminated) {
  Probe* p = MakeForm();
  int clicks = 0;
  p->OnClick = [&](void*) { ++clicks; };
  VXHeadless::MouseDown(p->Handle(), 5, 5, 0);
  VXHeadless::MouseUp(p->Handle(), 5, 5, 0);
  // ProcessMessages handles everything queued, so the press and release give one click.
  Application->ProcessMessages();
  EXPECT_EQ(clicks, 1);
  PostMessageW(p->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
  PostMessageW(p->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  // HandleMessage takes one message per call, so the two posted messages need two calls to make
  // the second click.
  Application->HandleMessage();
  Application->HandleMessage();
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(Application->Terminated());
  Application->Terminate();
  // Handling messages after Terminate does not clear the flag.
  Application->ProcessMessages();
  EXPECT_TRUE(Application->Terminated());

  // Screen facts of the headless display.
  EXPECT_EQ(Screen->MonitorCount(), 1);
  TMonitor* m = Screen->Monitors(0);
  EXPECT_TRUE(m->Primary());
  EXPECT_EQ(m->Width(), Screen->Width());
  EXPECT_EQ(Form->Monitor(), m);
  // The headless display has exactly one monitor, so index 1 throws.
  EXPECT_THROW(Screen->Monitors(1), EInvalidOperation);
  VXHeadless::SetFontFamilies({"Zeta", "Alpha", "Segoe UI"});
  // Screen->Fonts returns the families sorted by name.
  EXPECT_EQ(Screen->Fonts(), (std::vector<std::string>{"Alpha", "Segoe UI", "Zeta"}));
  // Restores the installed families, so later tests do not see this list.
  VXHeadless::UseInstalledFontFamilies();
  EXPECT_EQ(Screen->ActiveForm(), Form.get());
  Form->Hide();
  // A hidden form is no longer the active form.
  EXPECT_EQ(Screen->ActiveForm(), nullptr);
  EXPECT_FALSE(IsWindowVisible(Form->Handle()));
}

TEST_F(Gui, TimerFiresEveryIntervalAndRestartsWhenEnabledAgain) {
  TTimer t(nullptr);
  int fired = 0;
  t.OnTimer = [&](void* s) {
    EXPECT_EQ(s, &t);
    ++fired;
  };
  // The timer starts enabled, so setting an interval starts it: 1050 ms at 210 ms per tick gives 5
  // firings.
  t.SetInterval(210);
  VXHeadless::Advance(1050);
  EXPECT_EQ(fired, 5);
  t.SetEnabled(false);
  VXHeadless::Advance(1000);
  EXPECT_EQ(fired, 5);
  VXHeadless::Advance(100);
  // Enabling again restarts the count from now: 209 ms later nothing has fired, and the 210th
  // millisecond fires the sixth.
  t.SetEnabled(true);
  VXHeadless::Advance(209);
  EXPECT_EQ(fired, 5);
  VXHeadless::Advance(1);
  EXPECT_EQ(fired, 6);
  // An interval of 0 stops the timer.
  t.SetInterval(0);
  VXHeadless::Advance(5000);
  EXPECT_EQ(fired, 6);

  // A reset of the window system takes the timer's window; setting the
  // timer again makes a new one.
  VXHeadless::Reset();
  VXHeadless::SetClock(5000);
  // After the reset, the clock starts at 5000 and a 100 ms interval fires at 100 and 200 within
  // 250 ms, which makes 8.
  t.SetInterval(100);
  VXHeadless::Advance(250);
  EXPECT_EQ(fired, 8);
}

TEST_F(Gui, OwnersFreeWhatTheyOwnAndTellTheFreeNotified) {
  struct Watch : TComponent {
    using TComponent::TComponent;
    std::vector<TComponent*>* Gone = nullptr;
    ~Watch() override {
      // Records the component as its destructor body runs, which comes before TComponent's
      // destructor frees what it owns.
      if (Gone) Gone->push_back(this);
    }
    std::vector<std::pair<TComponent*, TOperation>> Heard;
    void Notification(TComponent* C, TOperation Op) override {
      TComponent::Notification(C, Op);
      Heard.push_back({C, Op});
    }
  };
  std::vector<TComponent*> gone;
  // Creating a below owner shows in owner's Notification as a single opInsert.
  auto owner = std::make_unique<Watch>();
  auto* a = new Watch(owner.get());
  auto* b = new Watch(a);
  a->Gone = b->Gone = &gone;
  Watch listener;
  a->FreeNotification(&listener);
  ASSERT_EQ(owner->ComponentCount(), 1);
  EXPECT_EQ(owner->Components(0), a);
  EXPECT_EQ(b->Owner(), a);
  ASSERT_EQ(owner->Heard.size(), 1u);
  EXPECT_EQ(owner->Heard[0].second, opInsert);

  a->SetName("First");
  auto* c = new Watch(owner.get());
  // Among one owner's components, a name that differs only in case is refused, and "1st" is
  // refused as well.
  EXPECT_THROW(c->SetName("FIRST"), EInvalidOperation);
  EXPECT_THROW(c->SetName("1st"), EInvalidOperation);
  c->SetName("Second");
  c->SetTag(7);
  EXPECT_EQ(c->Tag(), 7);

  // Freeing the owner frees a, whose destructor body runs before a frees b, so a is logged ahead
  // of b; c is freed too but logs nothing.
  owner.reset();
  // What a owns goes with it.
  EXPECT_EQ(gone, (std::vector<TComponent*>{a, b}));
  // The listener registered on a is told once, with opRemove.
  ASSERT_EQ(listener.Heard.size(), 1u);
  EXPECT_EQ(listener.Heard[0].first, a);
  EXPECT_EQ(listener.Heard[0].second, opRemove);

  // A removed link is not told.
  Watch x, y;
  {
    // x and y are declared before z, so they outlive it and can still be told when z is destroyed
    // at the end of the block.
    Watch z;
    z.FreeNotification(&x);
    z.FreeNotification(&y);
    z.RemoveFreeNotification(&y);
    z.SetDesigning(true);
    EXPECT_TRUE(z.InState(csDesigning));
    // FreeNotification has set csFreeNotification on z, and SetDesigning has set csDesigning.
    EXPECT_TRUE(z.InState(csFreeNotification));
  }
  EXPECT_EQ(x.Heard.size(), 1u);
  EXPECT_TRUE(y.Heard.empty());
}

TEST_F(Gui, AParentFreesItsChildControlsAndOwnedOnesLeaveTheirOwner) {
  auto form = std::make_unique<TForm>();
  auto* panel = new TCustomControl(form.get());
  panel->SetParent(form.get());
  std::vector<std::string> log;
  auto* inner = new Probe(form.get(), &log, "i");
  inner->SetParent(panel);
  EXPECT_EQ(form->ComponentCount(), 2);
  // The panel is inner's parent, so deleting it destroys inner as well; both leave the form's
  // component list, which drops from 2 to 0.
  delete panel;  // takes the child control with it
  EXPECT_EQ(form->ComponentCount(), 0);
  EXPECT_EQ(form->ControlCount(), 0);
  // GetParentForm of a form is the form itself.
  EXPECT_EQ(GetParentForm(form.get()), form.get());
}

}  // namespace

// Dragging: a drag begun during a press waits for the threshold, then asks
// the control under the mouse, which takes the drop on release.
class GuiDrag : public Gui {
 protected:
  void SetUp() override {
    Gui::SetUp();
    // A is at (20, 20) in the form and B at (150, 20), both 100 by 80, so a point 130 pixels right
    // of A's origin is at B's left edge.
    A = MakeForm();
    B = new Probe(Form.get(), &Log, "b");
    B->SetParent(Form.get());
    B->SetBounds(150, 20, 100, 80);
    VXHeadless::RunUntilIdle();
    // Names State by indexing into this array, so it relies on the enter, leave, move order of
    // TDragState.
    B->OnDragOver = [this](void*, void* Source, int X, int Y, TDragState State, bool& Accept) {
      const char* s[] = {"enter", "leave", "move"};
      Events.push_back(std::string("over ") + s[State] + " " + std::to_string(X) + "," + std::to_string(Y) +
                       (Source == A ? "" : " (other source)"));
      Accept = BAccepts;
    };
    B->OnDragDrop = [this](void*, void* Source, int X, int Y) {
      Events.push_back("drop " + std::to_string(X) + "," + std::to_string(Y) + (Source == A ? "" : " (other source)"));
    };
    // Logs "none" when the drag ends with no target.
    A->OnEndDrag = [this](void*, void* Target, int X, int Y) {
      Events.push_back(std::string("end ") + (Target == B ? "b" : Target ? "?" : "none") + " " + std::to_string(X) +
                       "," + std::to_string(Y));
    };
  }
  Probe* A = nullptr;
  Probe* B = nullptr;
  bool BAccepts = true;
  std::vector<std::string> Events;
};

TEST_F(GuiDrag, ADragBegunInAPressPassesTheThresholdAndDropsOnTheAcceptingControl) {
  int clicks = 0;
  A->OnClick = [&](void*) { ++clicks; };
  // Begins a drag with a threshold of 10 pixels from inside the press handler.
  A->OnMouseDown = [&](void*, TMouseButton, TShiftState, int, int) { A->BeginDrag(false, 10); };
  VXHeadless::MouseDown(A->Handle(), 10, 10, 0);
  VXHeadless::RunUntilIdle();
  // The press was released for the drag, which holds the mouse.
  EXPECT_TRUE(A->Dragging());
  EXPECT_FALSE(B->Dragging());
  EXPECT_EQ(A->Mouse, (std::vector<std::string>{"down 0 10,10 left", "up 0 10,10 -"}));
  // The drag releases the press itself, so the up is recorded and the click fires before any
  // movement, and A holds the capture.
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(GetCapture(), A->Handle());

  // From (10, 10) to (19, 1) is 9 pixels each way, below the threshold of 10, so nothing is asked.
  Move(A->Handle(), 19, 1);  // 9 pixels each way: below the threshold
  EXPECT_TRUE(Events.empty());
  // A's (150, 30) is the form's (170, 50) and B's (20, 30); entering B logs an enter and then a
  // move at the same point.
  Move(A->Handle(), 150, 30);  // over B, at its (20, 30)
  Move(A->Handle(), 160, 35);
  VXHeadless::MouseUp(A->Handle(), 160, 35, 0);
  VXHeadless::RunUntilIdle();
  const std::vector<std::string> want = {"over enter 20,30", "over move 20,30", "over move 30,35",
                                         "over move 30,35", "drop 30,35",       "end b 30,35"};
  // The release adds one more move at (30, 35) before the drop, and the end names B as the target.
  EXPECT_EQ(Events, want);
  // The moves of the drag reached neither control.
  EXPECT_EQ(A->Mouse.size(), 2u);
  EXPECT_TRUE(B->Mouse.empty());
  EXPECT_FALSE(A->Dragging());
  EXPECT_EQ(GetCapture(), nullptr);
  // After the drag, moves reach A's MouseMove again.
  Move(A->Handle(), 20, 20);  // the mouse is the control's own again
  EXPECT_EQ(A->Mouse.back(), "move 20,20 -");
}

// How a drag ends: a drop only where it is accepted; Escape, a lost
// capture and EndDrag(false) cancel it; a drag begun without a press over
// the target at once (Immediate) asks it at once.
TEST_F(GuiDrag, DragsEndWithADropOnlyWhereAcceptedAndCancelOtherwise) {
  struct Case {
    const char* name;
    bool accepts;
    int ending;  // 0 release, 1 Escape, 2 EndDrag(true), 3 EndDrag(false), 4 capture taken
    std::vector<std::string> tail;
  } cases[] = {
      {"release, refused", false, 0, {"over move 30,35", "over leave 30,35", "end none 0,0"}},
      {"Escape", true, 1, {"over leave 30,35", "end none 0,0"}},
      {"EndDrag drops", true, 2, {"over move 30,35", "drop 30,35", "end b 30,35"}},
      {"EndDrag cancels", true, 3, {"over leave 30,35", "end none 0,0"}},
      {"capture lost", true, 4, {"over leave 30,35", "end none 0,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Events.clear();
    BAccepts = c.accepts;
    // Puts the mouse over B at B's (30, 35), so an immediate drag asks B at once.
    Move(A->Handle(), 160, 35);
    A->BeginDrag(true);  // no press, over B already
    ASSERT_TRUE(A->Dragging());
    EXPECT_EQ(Events, (std::vector<std::string>{"over enter 30,35", "over move 30,35"}));
    Events.clear();
    switch (c.ending) {
      case 0: VXHeadless::MouseUp(A->Handle(), 160, 35, 0); break;
      case 1: VXHeadless::KeyDown(VK_ESCAPE); VXHeadless::KeyUp(VK_ESCAPE); break;
      case 2: A->EndDrag(true); break;
      case 3: A->EndDrag(false); break;
      // B takes the capture away from A, which cancels the drag.
      case 4: SetCapture(B->Handle()); break;
    }
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(Events, c.tail);
    EXPECT_FALSE(A->Dragging());
    // Releases any capture left over, so the next case starts without one.
    ReleaseCapture();
  }
  // EndDrag of a control that is not dragged, and a second BeginDrag while
  // one runs, change nothing.
  Events.clear();
  // B is not dragging, so its EndDrag does nothing.
  B->EndDrag(true);
  // A's threshold of 3 is not passed yet, so no control is asked, and B's BeginDrag is ignored
  // while A's drag runs.
  A->BeginDrag(false, 3);
  B->BeginDrag(true);
  EXPECT_TRUE(A->Dragging());
  EXPECT_FALSE(B->Dragging());
  EXPECT_TRUE(Events.empty());
  // Cancelling reports an end with no target at (0, 0).
  A->EndDrag(false);
  EXPECT_EQ(Events, (std::vector<std::string>{"end none 0,0"}));
}
