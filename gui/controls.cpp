// Controls, window controls and their message handling.
#include "gui/controls.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "gui/drag.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "winui/display.h"
#include "winui/win_paint.h"

bool NewStyleControls = true;

namespace {

// Maps each window handle that a control made to that control; the map is built on first use.
// Entries are added on creation and erased on WM_NCDESTROY or by DestroyHandle.
std::map<HWND, TWinControl*>& WindowMap() {
  static std::map<HWND, TWinControl*> m;
  return m;
}

// The control whose window is being made: its window procedure learns of
// it from the first message.
thread_local TWinControl* gCreating = nullptr;
// A graphic control that holds the mouse (through its parent's window).
TControl* gCaptureControl = nullptr;
// The control under the mouse, for CM_MOUSEENTER and CM_MOUSELEAVE.
TControl* gMouseControl = nullptr;

// Every control starts out capturing the mouse on a press, sending click events, sending its text
// to its window as the caption, and taking double clicks.
constexpr TControlStyle kDefaultStyle =
    VXStyleBit(csCaptureMouse) | VXStyleBit(csClickEvents) | VXStyleBit(csSetCaption) | VXStyleBit(csDoubleClicks);
// The hit-test code of the client area, which WM_SETCURSOR carries in the low word of its LParam.
constexpr int kHTClient = 1;

// Covers the button and move messages up to the middle double click, but not the wheel, so wheel
// messages are never routed to graphic children.
bool IsMouseButtonMsg(UINT m) { return m >= WM_MOUSEFIRST && m <= WM_MBUTTONDBLCLK; }

// The control under the mouse at a screen point: none while the mouse is
// over another program, or over a window that takes no input (a form that
// waits for a modal one gets no mouse messages, so no hints either; a
// disabled control of an enabled form still shows its hint).
TControl* MouseControlAt(const TPoint& P) {
  if (!VXMouseOverProgram()) return nullptr;
  const HWND h = WindowFromPoint(POINT{P.X, P.Y});
  if (!h || !IsWindowEnabled(VXTopLevelWindow(h))) return nullptr;
  return FindDragTarget(P, true);
}

// Sends CM_MOUSELEAVE to the old control and then CM_MOUSEENTER to the new one. Each later step
// runs only while gMouseControl is still the new control, so a leave or enter handler that moves
// the mouse control again stops the rest of this call.
void UpdateMouseControlAt(const TPoint& P) {
  TControl* c = MouseControlAt(P);
  if (c == gMouseControl) return;
  TControl* old = gMouseControl;
  gMouseControl = c;
  if (old) old->Perform(CM_MOUSELEAVE, 0, 0);
  if (c && c == gMouseControl) c->Perform(CM_MOUSEENTER, 0, 0);
  if (Application && c == gMouseControl) Application->HintMouseMessage(c);
}

}  // namespace

// Mouse-message key flags have no bit for Alt, so Alt is read from the keyboard state at the time
// of the call; for example, MK_SHIFT|MK_LBUTTON with Alt held gives ssShift, ssLeft and ssAlt.
TShiftState KeysToShiftState(WPARAM Keys) {
  TShiftState s = 0;
  if (Keys & MK_SHIFT) s |= VXShiftBit(ssShift);
  if (Keys & MK_CONTROL) s |= VXShiftBit(ssCtrl);
  if (Keys & MK_LBUTTON) s |= VXShiftBit(ssLeft);
  if (Keys & MK_RBUTTON) s |= VXShiftBit(ssRight);
  if (Keys & MK_MBUTTON) s |= VXShiftBit(ssMiddle);
  if (GetKeyState(VK_MENU) < 0) s |= VXShiftBit(ssAlt);
  return s;
}

// Bit 29 of a key message's data (0x20000000) is the context code, which is set while Alt is held,
// so a WM_SYSKEYDOWN for Alt+F gets ssAlt even when the keyboard state has already moved on.
TShiftState KeyDataToShiftState(LPARAM KeyData) {
  TShiftState s = 0;
  if (GetKeyState(VK_SHIFT) < 0) s |= VXShiftBit(ssShift);
  if (GetKeyState(VK_CONTROL) < 0) s |= VXShiftBit(ssCtrl);
  if ((KeyData & 0x20000000) || GetKeyState(VK_MENU) < 0) s |= VXShiftBit(ssAlt);
  return s;
}

// Walks up from the window under the point to the first window that has a control, then prefers a
// child control of it at that point; for example, a label over a panel returns the label, and
// empty panel space returns the panel.
TControl* FindDragTarget(const TPoint& Pos, bool AllowDisabled) {
  HWND h = WindowFromPoint(POINT{Pos.X, Pos.Y});
  TWinControl* w = nullptr;
  while (h && !(w = TWinControl::FindControl(h))) h = GetParent(h);
  if (!w) return nullptr;
  TControl* c = w->ControlAtPos(w->ScreenToClient(Pos), AllowDisabled);
  return c ? c : w;
}

// Uses the current cursor position, so it also settles the mouse control when the mouse has left
// every window of the program.
void VXUpdateMouseControl() {
  POINT p;
  GetCursorPos(&p);
  UpdateMouseControlAt(TPoint{p.x, p.y});
}

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent* AOwner)
    : TComponent(AOwner), fControlStyle(kDefaultStyle), fFont(std::make_unique<TFont>()) {
  // A change made to the control's own font ends its use of the parent's font. The guard keeps a
  // copy taken from the parent during CMParentFontChanged from clearing fParentFont.
  fFont->OnChange = [this](void*) {
    if (fSyncingFont) return;
    fParentFont = false;
    Perform(CM_FONTCHANGED, 0, 0);
  };
}

// Clears the global pointers to this control before it is gone, so later mouse messages never
// reach a freed control, and leaves the parent's control list.
TControl::~TControl() {
  VXDragControlDestroyed(this);
  if (gMouseControl == this) gMouseControl = nullptr;
  if (gCaptureControl == this) {
    gCaptureControl = nullptr;
    ReleaseCapture();
  }
  if (fParent) fParent->RemoveControl(this);
}

// The loop walks the new parent's chain of parents, so making a control a child of its own
// descendant is refused before any list is changed.
void TControl::SetParent(TWinControl* AParent) {
  if (AParent == fParent) return;
  for (TControl* p = AParent; p; p = p->fParent)
    if (p == this) throw EInvalidOperation("A control cannot have itself as its parent");
  if (fParent) fParent->RemoveControl(this);
  if (AParent) AParent->InsertControl(this);
}

// Stores the bounds with no repainting and no Resize. Window controls use it when the window
// itself reports its bounds.
void TControl::SetBoundsFields(int ALeft, int ATop, int AWidth, int AHeight) {
  fLeft = ALeft;
  fTop = ATop;
  fWidth = AWidth;
  fHeight = AHeight;
}

// Negative sizes are clamped to 0. The old area and then the new one are invalidated on the
// parent, so both places are drawn again; Resize runs only when the size changed, not for a plain
// move.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == fLeft && ATop == fTop && AWidth == fWidth && AHeight == fHeight) return;
  bool sized = AWidth != fWidth || AHeight != fHeight;
  Invalidate();
  SetBoundsFields(ALeft, ATop, AWidth, AHeight);
  Invalidate();
  if (sized) Resize();
}

// Equals the whole control in its own coordinates; for example, a 80×20 control gives (0,0,80,20).
TRect TControl::ClientRect() { return TRect{0, 0, fWidth, fHeight}; }

// Adds the difference between the outer size and the client size; for example, width 100 with
// client right 96 and a wanted client width of 200 gives 100-96+200 = 204.
void TControl::SetClientSize(int AWidth, int AHeight) {
  TRect r = ClientRect();
  SetBounds(fLeft, fTop, fWidth - r.Right + AWidth, fHeight - r.Bottom + AHeight);
}

// Adds the control's offset to its parent's client origin, so a graphic control at (10,5) on a
// window whose client starts at screen (300,200) gives (310,205).
TPoint TControl::ClientOrigin() {
  if (!fParent) return TPoint{fLeft, fTop};
  TPoint o = fParent->ClientOrigin();
  return TPoint{o.X + fLeft, o.Y + fTop};
}

// A graphic control shows only when it and every parent up the chain are visible; this stops at
// the first window control, which asks its window.
bool TControl::Showing() const { return fVisible && fParent && fParent->Showing(); }

void TControl::SetVisible(bool v) {
  if (v == fVisible) return;
  fVisible = v;
  Perform(CM_VISIBLECHANGED, v, 0);
}

void TControl::SetEnabled(bool v) {
  if (v == fEnabled) return;
  fEnabled = v;
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

// The cursor is stored even when the mouse is elsewhere; it takes effect on the next WM_SETCURSOR.
void TControl::SetCursor(TCursor v) {
  if (v == fCursor) return;
  fCursor = v;
  // Shown at once when the mouse is over the control.
  POINT p;
  GetCursorPos(&p);
  // Only when this control is the one under the mouse does it re-send WM_SETCURSOR; a graphic
  // control sends it through its parent's window.
  if (FindDragTarget(TPoint{p.x, p.y}, true) != this) return;
  TWinControl* w = dynamic_cast<TWinControl*>(this);
  if (!w) w = fParent;
  if (w && w->HandleAllocated())
    SendMessageW(w->Handle(), WM_SETCURSOR, reinterpret_cast<WPARAM>(w->Handle()), MAKELPARAM(kHTClient, WM_MOUSEMOVE));
}

void TControl::SetText(const std::string& v) {
  if (v == fText) return;
  fText = v;
  Perform(CM_TEXTCHANGED, 0, 0);
}

// Pos and Count are clamped to the text; for example, on "abcdef", Pos 10 becomes 6 and Count 0,
// so With is appended. A splice that changes nothing sends no CM_TEXTCHANGED.
void TControl::SpliceText(size_t Pos, size_t Count, std::string_view With) {
  Pos = std::min(Pos, fText.size());
  Count = std::min(Count, fText.size() - Pos);
  if (Count == 0 && With.empty()) return;
  fText.replace(Pos, Count, With);
  Perform(CM_TEXTCHANGED, 0, 0);
}

void TControl::SetColor(TColor v) {
  // The flag is cleared even when the color is unchanged, so setting the same color still detaches
  // the control from its parent's color.
  fParentColor = false;
  if (v == fColor) return;
  fColor = v;
  Perform(CM_COLORCHANGED, 0, 0);
}

// Turning the flag off keeps the current font. Turning it on copies the parent's font at once
// through CM_PARENTFONTCHANGED.
void TControl::SetParentFont(bool v) {
  fParentFont = v;
  if (v) Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TControl::SetParentColor(bool v) {
  fParentColor = v;
  if (v) Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TControl::CMFontChanged(TMessage& Message) {
  DefaultHandler(Message);
  Invalidate();
}

void TControl::CMColorChanged(TMessage& Message) {
  DefaultHandler(Message);
  Invalidate();
}

void TControl::CMTextChanged(TMessage& Message) {
  DefaultHandler(Message);
  Invalidate();
}

// Copies the parent's font only while the control still follows it. fSyncingFont is set around the
// copy, so if Assign fires the font's OnChange, that handler returns at once and fParentFont stays
// set.
void TControl::CMParentFontChanged(TMessage& Message) {
  DefaultHandler(Message);
  if (!fParentFont || !fParent) return;
  fSyncingFont = true;
  fFont->Assign(fParent->Font());
  fSyncingFont = false;
  Perform(CM_FONTCHANGED, 0, 0);
}

void TControl::CMParentColorChanged(TMessage& Message) {
  DefaultHandler(Message);
  // When the color already equals the parent's, no CM_COLORCHANGED is sent, so no repaint follows.
  if (!fParentColor || !fParent || fColor == fParent->fColor) return;
  fColor = fParent->fColor;
  Perform(CM_COLORCHANGED, 0, 0);
}

// The free-notification link lets Notification clear fPopupMenu when the menu is freed. The old
// menu's link is removed, so it no longer reports to this control.
void TControl::SetPopupMenu(TComponent* v) {
  if (v == fPopupMenu) return;
  if (fPopupMenu) fPopupMenu->RemoveFreeNotification(this);
  fPopupMenu = v;
  if (v) v->FreeNotification(this);
}

void TControl::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fPopupMenu) fPopupMenu = nullptr;
}

// A control without a window invalidates its rectangle on the parent's window. The background is
// erased unless csOpaque says the control paints all of it.
void TControl::Invalidate() {
  if (!fParent || !fParent->HandleAllocated()) return;
  RECT r{fLeft, fTop, fLeft + fWidth, fTop + fHeight};
  InvalidateRect(fParent->Handle(), &r, !HasStyle(csOpaque));
}

void TControl::Update() {
  // Painting happens through the parent's window, so its pending paint is flushed.
  if (fParent) fParent->Update();
}

void TControl::Repaint() {
  Invalidate();
  Update();
}

// Runs the message synchronously through this control's WndProc chain, with no window involved,
// and returns the Result the handlers set.
LRESULT TControl::Perform(UINT Msg, WPARAM WParam, LPARAM LParam) {
  TMessage m{Msg, WParam, LParam, 0};
  WndProc(m);
  return m.Result;
}

// A window control holds the capture through its own window. A graphic control holds it only when
// it is gCaptureControl, while its parent's window holds the system capture.
bool TControl::MouseCapture() const {
  if (auto* w = dynamic_cast<const TWinControl*>(this)) return w->HandleAllocated() && GetCapture() == w->fHandle;
  return gCaptureControl == this;
}

// The parent's window takes the system capture on behalf of a graphic control. gCaptureControl
// records which child is meant, so IsControlMouseMsg can route the captured messages to it.
void TControl::SetMouseCapture(bool v) {
  if (v == MouseCapture()) return;
  if (v) {
    if (auto* w = dynamic_cast<TWinControl*>(this)) {
      gCaptureControl = nullptr;
      SetCapture(w->Handle());
    } else if (fParent) {
      gCaptureControl = this;
      SetCapture(fParent->Handle());
    }
  } else {
    gCaptureControl = nullptr;
    ReleaseCapture();
  }
}

void TControl::WndProc(TMessage& Message) {
  // Without csDoubleClicks a double click counts as a second press.
  if (!HasStyle(csDoubleClicks) &&
      (Message.Msg == WM_LBUTTONDBLCLK || Message.Msg == WM_RBUTTONDBLCLK || Message.Msg == WM_MBUTTONDBLCLK))
    Message.Msg -= WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
  // The translated message is used here, so a double click counted as a second press also marks
  // the left button as down.
  if (Message.Msg == WM_LBUTTONDOWN || Message.Msg == WM_LBUTTONDBLCLK)
    fLButtonDown = true;
  else if (Message.Msg == WM_LBUTTONUP)
    fLButtonDown = false;
  Dispatch(Message);
}

void TControl::DefaultHandler(TMessage& Message) { Message.Result = 0; }

void TControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_LBUTTONDOWN:
      return WMLButtonDown(Message);
    case WM_LBUTTONUP:
      return WMLButtonUp(Message);
    case WM_LBUTTONDBLCLK:
      return WMLButtonDblClk(Message);
    case WM_RBUTTONDOWN:
      return WMRButtonDown(Message);
    case WM_RBUTTONUP:
      return WMRButtonUp(Message);
    case WM_RBUTTONDBLCLK:
      return WMRButtonDblClk(Message);
    case WM_MBUTTONDOWN:
      return WMMButtonDown(Message);
    case WM_MBUTTONUP:
      return WMMButtonUp(Message);
    case WM_MBUTTONDBLCLK:
      return WMMButtonDblClk(Message);
    case WM_MOUSEMOVE:
      return WMMouseMove(Message);
    case WM_MOUSEWHEEL:
      return WMMouseWheel(Message);
    case CM_MOUSEENTER:
      return CMMouseEnter(Message);
    case CM_MOUSELEAVE:
      return CMMouseLeave(Message);
    case CM_ENABLEDCHANGED:
      return CMEnabledChanged(Message);
    case CM_VISIBLECHANGED:
      return CMVisibleChanged(Message);
    case CM_WANTSPECIALKEY:
      return CMWantSpecialKey(Message);
    case CM_FONTCHANGED:
      return CMFontChanged(Message);
    case CM_COLORCHANGED:
      return CMColorChanged(Message);
    case CM_PARENTFONTCHANGED:
      return CMParentFontChanged(Message);
    case CM_PARENTCOLORCHANGED:
      return CMParentColorChanged(Message);
    case CM_TEXTCHANGED:
      return CMTextChanged(Message);
    default:
      return DefaultHandler(Message);
  }
}

// Shift carries extra bits such as ssDouble; csNoStdEvents suppresses the mouse events but not the
// capture handling done before this call.
void TControl::DoMouseDown(TMessage& Message, TMouseButton Button, TShiftState Shift) {
  if (HasStyle(csNoStdEvents)) return;
  MouseDown(Button, KeysToShiftState(Message.WParam) | Shift, GET_X_LPARAM(Message.LParam),
            GET_Y_LPARAM(Message.LParam));
}

void TControl::DoMouseUp(TMessage& Message, TMouseButton Button) {
  // The capture ends with the last button.
  if (HasStyle(csCaptureMouse) && !(Message.WParam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) SetMouseCapture(false);
  if (HasStyle(csNoStdEvents)) return;
  MouseUp(Button, KeysToShiftState(Message.WParam), GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
}

void TControl::WMLButtonDown(TMessage& Message) {
  DefaultHandler(Message);
  if (HasStyle(csCaptureMouse)) SetMouseCapture(true);
  // fClicked pairs this press with the next left release. Only a press on a control with
  // csClickEvents can lead to Click.
  if (HasStyle(csClickEvents)) fClicked = true;
  DoMouseDown(Message, mbLeft, 0);
}

void TControl::WMLButtonUp(TMessage& Message) {
  DefaultHandler(Message);
  if (fClicked) {
    fClicked = false;
    TRect r = ClientRect();
    int x = GET_X_LPARAM(Message.LParam), y = GET_Y_LPARAM(Message.LParam);
    // Click fires only when the release is inside the client area, with right and bottom edges
    // excluded; for example, on a control 80 wide, a release at x=79 clicks and x=80 does not.
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) Click();
  }
  DoMouseUp(Message, mbLeft);
}

void TControl::WMLButtonDblClk(TMessage& Message) {
  DefaultHandler(Message);
  if (HasStyle(csCaptureMouse)) SetMouseCapture(true);
  // A double click fires DblClick and no Click, because fClicked is not set here.
  if (HasStyle(csClickEvents)) DblClick();
  DoMouseDown(Message, mbLeft, VXShiftBit(ssDouble));
}

// Shared by the right and middle buttons. Unlike the left button, it never sets fClicked, so these
// buttons give no Click.
void TControl::ButtonPressed(TMessage& Message, TMouseButton Button, TShiftState Shift) {
  // A click puts a display's tool tip away until the mouse reaches another
  // control.
  if (Application && VXCurrentDisplay()) Application->CancelHint();
  DefaultHandler(Message);
  if (HasStyle(csCaptureMouse)) SetMouseCapture(true);
  DoMouseDown(Message, Button, Shift);
}

void TControl::ButtonReleased(TMessage& Message, TMouseButton Button) {
  DefaultHandler(Message);
  DoMouseUp(Message, Button);
}

void TControl::WMRButtonDown(TMessage& Message) { ButtonPressed(Message, mbRight, 0); }
void TControl::WMRButtonUp(TMessage& Message) {
  ButtonReleased(Message, mbRight);
  // The control's pop-up menu opens where the button was released.
  auto* menu = dynamic_cast<TPopupMenu*>(fPopupMenu);
  if (menu && menu->AutoPopup() && !HasStyle(csNoStdEvents)) {
    TPoint p = ClientToScreen(TPoint{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)});
    menu->SetPopupComponent(this);
    menu->Popup(p.X, p.Y);
  }
}
void TControl::WMRButtonDblClk(TMessage& Message) { ButtonPressed(Message, mbRight, VXShiftBit(ssDouble)); }
void TControl::WMMButtonDown(TMessage& Message) { ButtonPressed(Message, mbMiddle, 0); }
void TControl::WMMButtonUp(TMessage& Message) { ButtonReleased(Message, mbMiddle); }
void TControl::WMMButtonDblClk(TMessage& Message) { ButtonPressed(Message, mbMiddle, VXShiftBit(ssDouble)); }

void TControl::WMMouseMove(TMessage& Message) {
  DefaultHandler(Message);
  if (!HasStyle(csNoStdEvents))
    MouseMove(KeysToShiftState(Message.WParam), GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam));
}

void TControl::WMMouseWheel(TMessage& Message) {
  // GET_KEYSTATE_WPARAM keeps only the key-flag word of WParam, since the high word holds the
  // wheel delta.
  TShiftState shift = KeysToShiftState(GET_KEYSTATE_WPARAM(Message.WParam));
  TPoint pos{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
  // Result 1 marks the wheel as handled; otherwise the default handling runs, which for a window
  // is DefWindowProcW.
  if (DoMouseWheel(shift, GET_WHEEL_DELTA_WPARAM(Message.WParam), pos))
    Message.Result = 1;
  else
    DefaultHandler(Message);
}

// OnMouseWheel gets the first chance. Only if it leaves handled false does the direction event
// run: OnMouseWheelDown for a negative delta, OnMouseWheelUp for a positive one, and neither for
// 0. Each handler is copied into a local before the call.
bool TControl::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  bool handled = false;
  if (auto handler = OnMouseWheel) handler(this, Shift, WheelDelta, MousePos, handled);
  if (!handled) {
    if (WheelDelta < 0 && OnMouseWheelDown)
      OnMouseWheelDown(this, Shift, MousePos, handled);
    else if (WheelDelta > 0 && OnMouseWheelUp)
      OnMouseWheelUp(this, Shift, MousePos, handled);
  }
  return handled;
}

void TControl::CMMouseEnter(TMessage& Message) {
  DefaultHandler(Message);
  fMouseInClient = true;
  if (auto handler = OnMouseEnter) handler(this);
}

void TControl::CMMouseLeave(TMessage& Message) {
  DefaultHandler(Message);
  fMouseInClient = false;
  if (auto handler = OnMouseLeave) handler(this);
}

void TControl::CMEnabledChanged(TMessage& Message) {
  DefaultHandler(Message);
  Invalidate();
}

void TControl::CMVisibleChanged(TMessage& Message) {
  DefaultHandler(Message);
  // A window control shows or hides its window without activating it; SW_SHOWNA keeps focus where
  // it is.
  if (auto* w = dynamic_cast<TWinControl*>(this)) {
    if (w->HandleAllocated()) ShowWindow(w->Handle(), fVisible ? SW_SHOWNA : SW_HIDE);
    return;
  }
  // A graphic control: its place on the parent is drawn again.
  if (fParent && fParent->HandleAllocated()) {
    // A graphic control has no window to hide, so the area it covers on the parent is erased and
    // drawn again.
    RECT r{fLeft, fTop, fLeft + fWidth, fTop + fHeight};
    InvalidateRect(fParent->Handle(), &r, TRUE);
  }
}

void TControl::CMWantSpecialKey(TMessage& Message) { DefaultHandler(Message); }

void TControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (auto handler = OnMouseDown) handler(this, Button, Shift, X, Y);
}

void TControl::MouseMove(TShiftState Shift, int X, int Y) {
  if (auto handler = OnMouseMove) handler(this, Shift, X, Y);
}

void TControl::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (auto handler = OnMouseUp) handler(this, Button, Shift, X, Y);
}

void TControl::Click() {
  if (auto handler = OnClick) handler(this);
}

void TControl::DblClick() {
  if (auto handler = OnDblClick) handler(this);
}

void TControl::Resize() {
  if (auto handler = OnResize) handler(this);
}

// ---------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

// The destroying flag is set before anything is taken apart. Child controls are detached before
// they are deleted, last first, so each child's destructor finds no parent. The window goes last,
// after the children's windows have been destroyed.
TWinControl::~TWinControl() {
  Destroying();
  while (!fControls.empty()) {
    TControl* c = fControls.back();
    RemoveControl(c);
    delete c;
  }
  DestroyHandle();
}

TWinControl* TWinControl::FindControl(HWND Wnd) {
  auto it = WindowMap().find(Wnd);
  return it == WindowMap().end() ? nullptr : it->second;
}

// The first messages of a new window arrive inside CreateWindowExW, before CreateWnd knows the
// handle. gCreating binds that handle to the control at the first such message; a window that
// belongs to no control gets the default procedure.
LRESULT CALLBACK TWinControl::StdWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  TWinControl* c = FindControl(Wnd);
  if (!c && gCreating) {
    c = gCreating;
    c->fHandle = Wnd;
    WindowMap()[Wnd] = c;
  }
  if (!c) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  TMessage m{Msg, WParam, LParam, 0};
  c->WndProc(m);
  return m.Result;
}

// Creates the window (and those of its parents) on first use, so a caller always gets a handle or
// an exception.
HWND TWinControl::Handle() {
  HandleNeeded();
  return fHandle;
}

void TWinControl::HandleNeeded() {
  if (fHandle) return;
  // The parent's window must exist first, because CreateParams reads fParent->fHandle as the new
  // window's parent. Making the parent's window also makes this control's window, hence the second
  // check.
  if (fParent) fParent->HandleNeeded();
  if (!fHandle) CreateHandle();
}

void TWinControl::SetParentWindow(HWND v) {
  if (v == fParentWindow) return;
  fParentWindow = v;
  // Only a top-level control uses fParentWindow, so only such a control's existing window is
  // recreated under the new owner.
  if (!fParent && fHandle) RecreateWnd();
}

// The parameters are rebuilt from the control's current fields each time; derived classes are
// expected to call this first and then adjust Params.
void TWinControl::CreateParams(TCreateParams& Params) {
  Params = TCreateParams{};
  if (HasStyle(csSetCaption)) Params.Caption = Text();
  Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
  if (HasStyle(csAcceptsControls)) Params.Style |= WS_CLIPCHILDREN;
  if (!fEnabled) Params.Style |= WS_DISABLED;
  if (fTabStop) Params.Style |= WS_TABSTOP;
  Params.X = Left();
  Params.Y = Top();
  Params.Width = Width();
  Params.Height = Height();
  Params.WndParent = fParent ? fParent->fHandle : fParentWindow;
  // A window without a parent window is not created visible; it stays hidden until it is shown.
  if (fVisible && Params.WndParent) Params.Style |= WS_VISIBLE;
  Params.ClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  Params.WinClassName = "VXWinControl";
}

void TWinControl::CreateWnd() {
  TCreateParams p;
  CreateParams(p);
  // A control without a parent window stands alone as a pop-up window.
  if (!p.WndParent && (p.Style & WS_CHILD)) {
    p.Style &= ~WS_CHILD;
    p.Style |= WS_POPUP;
  }
  // The class name carries the class style in hex, so controls with different class styles get
  // separate classes; for example, CS_VREDRAW|CS_HREDRAW|CS_DBLCLKS is 0xB, giving
  // "VXWinControl.B".
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%X", unsigned(p.ClassStyle));
  std::string cls = p.WinClassName + suffix;
  WNDCLASSEXW info;
  // The class is registered only the first time its name is missing from the process; later
  // controls reuse it.
  if (!GetClassInfoExW(nullptr, cls.c_str(), &info)) {
    WNDCLASSEXW wc;
    wc.style = p.ClassStyle;
    wc.lpfnWndProc = &TWinControl::StdWndProc;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = cls.c_str();
    if (!RegisterClassExW(&wc)) throw EOutOfResources("Error creating window class");
  }
  // The outer value is saved and restored, so a window made while another is being made, for
  // example by a handler of a creation message, does not lose the outer binding.
  TWinControl* outer = gCreating;
  gCreating = this;
  HWND h = CreateWindowExW(p.ExStyle, cls.c_str(), p.Caption.c_str(), p.Style, p.X, p.Y, p.Width, p.Height,
                           p.WndParent, nullptr, nullptr, p.Param);
  gCreating = outer;
  if (!h) throw EOutOfResources("Error creating window");
  fHandle = h;
  WindowMap()[h] = this;
  // Reads back the bounds the system actually gave the window, which can differ from those
  // requested.
  UpdateBounds();
}

void TWinControl::CreateHandle() {
  // Creates this control's window only if it is missing, then the windows of child window controls
  // that lack one; graphic children need no window.
  if (!fHandle) CreateWnd();
  for (TControl* c : fControls)
    if (auto* w = dynamic_cast<TWinControl*>(c))
      if (!w->fHandle) w->CreateHandle();
}

void TWinControl::DestroyHandle() {
  if (!fHandle) return;
  HWND h = fHandle;
  // DestroyWindow sends WM_NCDESTROY to this window and its child windows, and the handler unmaps
  // them.
  DestroyWindow(h);
  // Normally cleared on WM_NCDESTROY, for this window and every child.
  if (fHandle == h) {
    WindowMap().erase(h);
    fHandle = nullptr;
  }
}

// Nothing happens without a window. Focus is read before the old window goes and given back to the
// new one when the control can still take it.
void TWinControl::RecreateWnd() {
  if (!fHandle) return;
  bool focused = Focused();
  DestroyHandle();
  CreateHandle();
  if (focused && CanFocus()) ::SetFocus(fHandle);
}

// Inserting into the same parent again does nothing. The child first takes the parent's font,
// color and 3D look where it follows them, then its window is rebuilt as a child of this one, or
// created later together with this control's window.
void TWinControl::InsertControl(TControl* AControl) {
  if (!AControl || AControl->fParent == this) return;
  fControls.push_back(AControl);
  AControl->fParent = this;
  if (AControl->fParentFont) AControl->Perform(CM_PARENTFONTCHANGED, 0, 0);
  if (AControl->fParentColor) AControl->Perform(CM_PARENTCOLORCHANGED, 0, 0);
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    if (w->fParentCtl3D) w->fCtl3D = fCtl3D;
    if (w->fHandle) w->DestroyHandle();
    if (fHandle) w->CreateHandle();
  } else {
    AControl->Invalidate();
  }
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(fControls.begin(), fControls.end(), AControl);
  if (it == fControls.end()) return;
  // A window control's window is destroyed with the link; a graphic control's area is repainted,
  // and its capture ends so no mouse message is routed to it afterwards.
  if (auto* w = dynamic_cast<TWinControl*>(AControl)) {
    w->DestroyHandle();
  } else {
    AControl->Invalidate();
    if (gCaptureControl == AControl) AControl->SetMouseCapture(false);
  }
  fControls.erase(std::find(fControls.begin(), fControls.end(), AControl));
  AControl->fParent = nullptr;
}

// Searches from the last inserted control, which lies on top, to the first. Edges follow the
// half-open rule; for example, a child at left 10 and width 20 contains x=10 to 29.
TControl* TWinControl::ControlAtPos(const TPoint& Pos, bool AllowDisabled, bool AllowWinControls) {
  for (auto it = fControls.rbegin(); it != fControls.rend(); ++it) {
    TControl* c = *it;
    if (!AllowWinControls && dynamic_cast<TWinControl*>(c)) continue;
    if (!c->fVisible || (!c->fEnabled && !AllowDisabled)) continue;
    if (Pos.X >= c->fLeft && Pos.X < c->fLeft + c->fWidth && Pos.Y >= c->fTop && Pos.Y < c->fTop + c->fHeight)
      return c;
  }
  return nullptr;
}

// A control without a window realises no palette and reports no change.
bool TControl::PaletteChanged(bool Foreground) {
  (void)Foreground;
  return false;
}

bool TWinControl::PaletteChanged(bool Foreground) {
  // In the foreground the first child that realises a palette ends it;
  // otherwise every child hears of the change.
  bool any = false;
  for (int i = ControlCount() - 1; i >= 0; --i) {
    // The child is called before any is tested, so in the background every child is called even
    // after one reports true.
    any = Controls(i)->PaletteChanged(Foreground) || any;
    if (any && Foreground) break;
  }
  return any;
}

// Fails when the form or any control up the parent chain is hidden or disabled.
bool TWinControl::CanFocus() {
  TCustomForm* f = GetParentForm(this);
  if (f && (!f->Enabled() || !f->Visible())) return false;
  for (TWinControl* c = this; c; c = c->fParent)
    if (!c->fVisible || !c->fEnabled) return false;
  return true;
}

void TWinControl::SetFocus() {
  if (!CanFocus()) throw EInvalidOperation("Cannot focus a disabled or invisible window");
  ::SetFocus(Handle());
}

bool TWinControl::Focused() const { return fHandle && GetFocus() == fHandle; }

void TWinControl::SetCtl3D(bool v) {
  fParentCtl3D = false;
  if (v == fCtl3D) return;
  fCtl3D = v;
  Perform(CM_CTL3DCHANGED, 0, 0);
}

void TWinControl::SetParentCtl3D(bool v) {
  fParentCtl3D = v;
  if (v && fParent && fParent->fCtl3D != fCtl3D) {
    fCtl3D = fParent->fCtl3D;
    Perform(CM_CTL3DCHANGED, 0, 0);
  }
}

// Without a window, the fields change at once and no Resize or repaint happens here. With a
// window, the fields change only later, when the messages SetWindowPos sends run UpdateBounds.
void TWinControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  AWidth = std::max(AWidth, 0);
  AHeight = std::max(AHeight, 0);
  if (ALeft == Left() && ATop == Top() && AWidth == Width() && AHeight == Height()) return;
  if (fHandle) {
    // The window's messages bring the new bounds back (UpdateBounds).
    SetWindowPos(fHandle, nullptr, ALeft, ATop, AWidth, AHeight, SWP_NOZORDER | SWP_NOACTIVATE);
  } else {
    SetBoundsFields(ALeft, ATop, AWidth, AHeight);
  }
}

void TWinControl::BoundsChanged() {}

// GetWindowRect gives screen coordinates. A child window's rectangle is mapped into its parent's
// client area; for example, screen (310,205) over a parent client at (300,200) gives left 10 and
// top 5. A pop-up keeps screen coordinates.
void TWinControl::UpdateBounds() {
  if (!fHandle) return;
  RECT r;
  if (!GetWindowRect(fHandle, &r)) return;
  HWND p = GetParent(fHandle);
  if (p && (GetWindowLongW(fHandle, GWL_STYLE) & LONG(WS_CHILD))) MapWindowPoints(nullptr, p, reinterpret_cast<POINT*>(&r), 2);
  SetBoundsFields(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

// Uses the window's real client area, which excludes borders, so it can be smaller than
// Width×Height.
TRect TWinControl::ClientRect() {
  if (!fHandle) return TControl::ClientRect();
  RECT r;
  GetClientRect(fHandle, &r);
  return TRect{r.left, r.top, r.right, r.bottom};
}

TPoint TWinControl::ClientOrigin() {
  if (!fHandle) return TControl::ClientOrigin();
  POINT p{0, 0};
  ::ClientToScreen(fHandle, &p);
  return TPoint{p.x, p.y};
}

// With a window, the system's view decides, which also takes the visibility of parent windows into
// account.
bool TWinControl::Showing() const {
  if (fHandle) return IsWindowVisible(fHandle);
  return fVisible && fParent && fParent->Showing();
}

// The window is enabled or disabled first, so CM_ENABLEDCHANGED handlers see a window that matches
// fEnabled.
void TWinControl::SetEnabled(bool v) {
  if (v == fEnabled) return;
  fEnabled = v;
  if (fHandle) EnableWindow(fHandle, v);
  Perform(CM_ENABLEDCHANGED, 0, 0);
}

void TWinControl::SetText(const std::string& v) {
  if (v == Text()) return;
  // The window's text first: the change's handlers may set another text,
  // or free the control, and nothing may follow them here.
  if (fHandle) SetWindowTextW(fHandle, v.c_str());
  TControl::SetText(v);
}

// Invalidates the whole client area of its own window rather than an area of the parent.
void TWinControl::Invalidate() {
  if (fHandle) InvalidateRect(fHandle, nullptr, !HasStyle(csOpaque));
}

void TWinControl::Update() {
  if (fHandle) UpdateWindow(fHandle);
}

void TWinControl::Repaint() {
  Invalidate();
  Update();
}

void TWinControl::PaintWindow(HDC /*DC*/) {}

// Window children paint themselves. Each visible graphic child with a size gets the same DC, moved
// to its origin and clipped to its bounds, and the DC state is restored after each child.
void TWinControl::PaintControls(HDC DC) {
  for (TControl* c : fControls) {
    if (dynamic_cast<TWinControl*>(c) || !c->fVisible || c->fWidth <= 0 || c->fHeight <= 0) continue;
    int saved = SaveDC(DC);
    POINT org;
    GetViewportOrgEx(DC, &org);
    SetViewportOrgEx(DC, org.x + c->fLeft, org.y + c->fTop, nullptr);
    IntersectClipRect(DC, 0, 0, c->fWidth, c->fHeight);
    c->Perform(WM_PAINT, reinterpret_cast<WPARAM>(DC), 0);
    RestoreDC(DC, saved);
  }
}

// A graphic child holding the capture gets the message. Otherwise a hit test picks the child,
// unless this window holds the capture for a graphic control of another parent, in which case no
// child gets it. Coordinates become the child's own; for example, a child at (10,20) gets (15,25)
// as (5,5).
bool TWinControl::IsControlMouseMsg(TMessage& Message) {
  TControl* target = nullptr;
  if (gCaptureControl && gCaptureControl->fParent == this)
    target = gCaptureControl;
  else if (GetCapture() != fHandle || !gCaptureControl)
    target = ControlAtPos(TPoint{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)}, false);
  if (!target || target == this || dynamic_cast<TWinControl*>(target)) return false;
  int x = GET_X_LPARAM(Message.LParam) - target->fLeft, y = GET_Y_LPARAM(Message.LParam) - target->fTop;
  Message.Result = target->Perform(Message.Msg, Message.WParam, MAKELPARAM(x, y));
  return true;
}

void TWinControl::WndProc(TMessage& Message) {
  // A drag holding the mouse takes its messages first.
  if (VXDragMessage(this, Message)) return;
  // The message number is read after the drag check but before any handler can change Message.Msg.
  UINT m = Message.Msg;
  // Key messages are offered to the control first (CN_...).
  if (!fReflecting && (m == WM_KEYDOWN || m == WM_SYSKEYDOWN || m == WM_KEYUP || m == WM_SYSKEYUP ||
                       m == WM_CHAR || m == WM_SYSCHAR)) {
    // fReflecting stops the recursion when the CN_ handler passes the key on to this WndProc. It
    // is reset even when a handler throws, so later keys are reflected again.
    fReflecting = true;
    LRESULT r;
    try {
      r = Perform(CN_BASE + m, Message.WParam, Message.LParam);
    } catch (...) {
      fReflecting = false;
      throw;
    }
    fReflecting = false;
    // A nonzero result from the CN_ message means the key was consumed, so the original key
    // message goes no further.
    if (r) {
      Message.Result = 0;
      return;
    }
  }
  // Every mouse move over a window updates the control under the mouse, in screen coordinates,
  // which drives the enter and leave messages and the hints.
  if (m == WM_MOUSEMOVE && fHandle) {
    POINT p{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
    ::ClientToScreen(fHandle, &p);
    UpdateMouseControlAt(TPoint{p.x, p.y});
  } else if (m == WM_MOUSELEAVE) {
    // The mouse went to another program: no control is under it, and the
    // next one it reaches shows its hint again.
    VXUpdateMouseControl();
  }
  // A button or move message that a graphic child takes ends here; only messages over the window
  // itself go on to the normal handlers.
  if (IsMouseButtonMsg(m) && fHandle && IsControlMouseMsg(Message)) return;
  TControl::WndProc(Message);
}

// Messages at or above CM_BASE are the library's own and are never passed to the system.
void TWinControl::DefaultHandler(TMessage& Message) {
  if (fHandle && Message.Msg < CM_BASE)
    Message.Result = DefWindowProcW(fHandle, Message.Msg, Message.WParam, Message.LParam);
  else
    TControl::DefaultHandler(Message);
}

void TWinControl::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_PAINT:
      return WMPaint(Message);
    case WM_ERASEBKGND:
      return WMEraseBkgnd(Message);
    case WM_NCPAINT:
      return WMNCPaint(Message);
    case WM_SIZE:
      return WMSize(Message);
    case WM_MOVE:
      return WMMove(Message);
    case WM_WINDOWPOSCHANGED:
      return WMWindowPosChanged(Message);
    case WM_SETFOCUS:
      return WMSetFocus(Message);
    case WM_KILLFOCUS:
      return WMKillFocus(Message);
    case WM_SETCURSOR:
      return WMSetCursor(Message);
    case WM_KEYDOWN:
      return WMKeyDown(Message);
    case WM_KEYUP:
    case WM_SYSKEYUP:
      return WMKeyUp(Message);
    case WM_CHAR:
      return WMChar(Message);
    case WM_SYSKEYDOWN:
      return WMSysKeyDown(Message);
    case WM_TIMER:
      return WMTimer(Message);
    case WM_HSCROLL:
      return WMHScroll(Message);
    case WM_VSCROLL:
      return WMVScroll(Message);
    case WM_GESTURE:
      return WMGesture(Message);
    case WM_GESTURENOTIFY:
      return WMGestureNotify(Message);
    case WM_CAPTURECHANGED:
      return WMCaptureChanged(Message);
    case WM_DESTROY:
      return WMDestroy(Message);
    case WM_NCDESTROY:
      return WMNCDestroy(Message);
    case CN_KEYDOWN:
    case CN_SYSKEYDOWN:
      return CNKeyDown(Message);
    case CN_KEYUP:
    case CN_SYSKEYUP:
      return CNKeyUp(Message);
    case CN_CHAR:
    case CN_SYSCHAR:
      return CNChar(Message);
    case CM_ENTER:
      return CMEnter(Message);
    case CM_EXIT:
      return CMExit(Message);
    case CM_CTL3DCHANGED:
      return CMCtl3DChanged(Message);
    case CM_PARENTCTL3DCHANGED:
      return CMParentCtl3DChanged(Message);
    default:
      return TControl::Dispatch(Message);
  }
}

void TWinControl::WMPaint(TMessage& Message) {
  // A DC in WParam comes from a caller painting into its own DC, and no BeginPaint is done.
  // Otherwise the paint cycle is opened and is always closed with EndPaint, even when painting
  // throws.
  if (Message.WParam) {
    HDC dc = reinterpret_cast<HDC>(Message.WParam);
    PaintWindow(dc);
    PaintControls(dc);
  } else {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(fHandle, &ps);
    try {
      PaintWindow(dc);
      PaintControls(dc);
    } catch (...) {
      EndPaint(fHandle, &ps);
      throw;
    }
    EndPaint(fHandle, &ps);
  }
  Message.Result = 0;
}

void TWinControl::WMEraseBkgnd(TMessage& Message) {
  // An opaque control paints all of its client area itself.
  if (!HasStyle(csOpaque)) {
    HBRUSH b = CreateSolidBrush(VXColorToRGB(Color()));
    RECT r;
    GetClientRect(fHandle, &r);
    FillRect(reinterpret_cast<HDC>(Message.WParam), &r, b);
    DeleteObject(b);
  }
  // Returns 1 in both cases, so the system treats the background as erased and does not erase it
  // again.
  Message.Result = 1;
}

void TWinControl::WMNCPaint(TMessage& Message) { DefaultHandler(Message); }

void TWinControl::WMSize(TMessage& Message) {
  // The fields are updated before Resize, so OnResize sees the new size.
  UpdateBounds();
  DefaultHandler(Message);
  Resize();
}

void TWinControl::WMMove(TMessage& Message) {
  UpdateBounds();
  DefaultHandler(Message);
}

void TWinControl::WMWindowPosChanged(TMessage& Message) {
  // The default handling sends WM_SIZE and WM_MOVE, whose handlers (OnResize)
  // may free the control or its form.
  TFreedWatch watch(this);
  DefaultHandler(Message);
  if (watch.Freed()) return;
  UpdateBounds();
}

void TWinControl::WMSetFocus(TMessage& Message) {
  DefaultHandler(Message);
  // The form learns of the focus change before the control's own OnEnter runs.
  if (TCustomForm* f = GetParentForm(this)) f->FocusChanged(this);
  Perform(CM_ENTER, 0, 0);
}

void TWinControl::WMKillFocus(TMessage& Message) {
  DefaultHandler(Message);
  Perform(CM_EXIT, 0, 0);
}

void TWinControl::WMSetCursor(TMessage& Message) {
  // Only client-area hits are handled here. A screen-wide cursor other than crDefault wins;
  // otherwise the cursor of the graphic child under the mouse is used, or the control's own. If
  // both are crDefault, the default handling sets the class cursor.
  if (LOWORD(uintptr_t(Message.LParam)) == kHTClient && Screen && fHandle) {
    TCursor cur = Screen->Cursor();
    if (cur == crDefault) {
      POINT p;
      GetCursorPos(&p);
      ::ScreenToClient(fHandle, &p);
      TControl* c = ControlAtPos(TPoint{p.x, p.y}, false);
      cur = c ? c->Cursor() : Cursor();
    }
    if (cur != crDefault) {
      ::SetCursor(Screen->Cursors(cur));
      Message.Result = 1;
      return;
    }
  }
  DefaultHandler(Message);
}

// Handlers take the key by reference: a form with KeyPreview, then the control. Setting it to 0
// consumes the key, and a changed key is written back to WParam for the default handling. The
// function returns true when the key was consumed.
bool TWinControl::DoKeyDown(TMessage& Message) {
  WORD key = WORD(Message.WParam);
  // A form with KeyPreview sees its controls' keys first.
  TCustomForm* f = GetParentForm(this);
  if (f && f != this && f->KeyPreview()) {
    f->KeyDown(key, KeyDataToShiftState(Message.LParam));
    if (key == 0) return true;
  }
  KeyDown(key, KeyDataToShiftState(Message.LParam));
  if (key == 0) return true;
  Message.WParam = key;
  return false;
}

void TWinControl::WMKeyDown(TMessage& Message) {
  if (!DoKeyDown(Message)) DefaultHandler(Message);
}

void TWinControl::WMSysKeyDown(TMessage& Message) {
  if (!DoKeyDown(Message)) DefaultHandler(Message);
}

// Same chain as a key press: the previewing form, then the control; a key set to 0 ends it before
// the default handling.
void TWinControl::WMKeyUp(TMessage& Message) {
  WORD key = WORD(Message.WParam);
  TCustomForm* f = GetParentForm(this);
  if (f && f != this && f->KeyPreview()) {
    f->KeyUp(key, KeyDataToShiftState(Message.LParam));
    if (key == 0) return;
  }
  KeyUp(key, KeyDataToShiftState(Message.LParam));
  if (key == 0) return;
  Message.WParam = key;
  DefaultHandler(Message);
}

// The character goes through the same chain; for example, a form that sets Key to 0 in its
// OnKeyPress keeps the character from both the control and its window.
void TWinControl::WMChar(TMessage& Message) {
  char16_t key = char16_t(Message.WParam);
  TCustomForm* f = GetParentForm(this);
  if (f && f != this && f->KeyPreview()) {
    f->KeyPress(key);
    if (key == 0) return;
  }
  KeyPress(key);
  if (key == 0) return;
  Message.WParam = key;
  DefaultHandler(Message);
}

void TWinControl::WMTimer(TMessage& Message) { DefaultHandler(Message); }
void TWinControl::WMHScroll(TMessage& Message) { DefaultHandler(Message); }
void TWinControl::WMVScroll(TMessage& Message) { DefaultHandler(Message); }
void TWinControl::WMGesture(TMessage& Message) { DefaultHandler(Message); }
void TWinControl::WMGestureNotify(TMessage& Message) { DefaultHandler(Message); }

void TWinControl::WMCaptureChanged(TMessage& Message) {
  // LParam names the window that gains the capture. When another window takes it, the graphic
  // child that held it through this window loses it.
  if (gCaptureControl && gCaptureControl->fParent == this &&
      reinterpret_cast<HWND>(Message.LParam) != fHandle)
    gCaptureControl = nullptr;
  DefaultHandler(Message);
}

void TWinControl::WMDestroy(TMessage& Message) { DefaultHandler(Message); }

// WM_NCDESTROY is the last message of the window, so the control is unmapped here, which also
// covers child windows destroyed along with a parent.
void TWinControl::WMNCDestroy(TMessage& Message) {
  DefaultHandler(Message);
  WindowMap().erase(fHandle);
  fHandle = nullptr;
}

// Result 0 lets the key go on as a normal key message. Only Tab, the arrows, Enter, Escape and
// Cancel are considered, and the form gets the key only when neither the control nor its window's
// dialog code claims it.
void TWinControl::CNKeyDown(TMessage& Message) {
  Message.Result = 0;
  WORD key = WORD(Message.WParam);
  bool special = key == VK_TAB || (key >= VK_LEFT && key <= VK_DOWN) || key == VK_RETURN || key == VK_ESCAPE ||
                 key == VK_CANCEL;
  if (!special) return;
  // A key the control does not want goes to the form (focus moves).
  if (Perform(CM_WANTSPECIALKEY, key, Message.LParam) != 0) return;
  // So does a window that claims it through the dialog-code query.
  const LRESULT code = Perform(WM_GETDLGCODE, key, Message.LParam);
  if ((code & DLGC_WANTALLKEYS) || (key == VK_TAB && (code & DLGC_WANTTAB)) ||
      (key >= VK_LEFT && key <= VK_DOWN && (code & DLGC_WANTARROWS)))
    return;
  // A form that handles the dialog key, for example by moving focus on Tab, makes the result 1,
  // which WndProc then treats as consumed.
  if (TCustomForm* f = GetParentForm(this))
    if (f->Perform(CM_DIALOGKEY, key, Message.LParam) != 0) Message.Result = 1;
}

void TWinControl::CNKeyUp(TMessage& Message) { DefaultHandler(Message); }
void TWinControl::CNChar(TMessage& Message) { DefaultHandler(Message); }

void TWinControl::CMEnter(TMessage& Message) {
  DefaultHandler(Message);
  DoEnter();
}

void TWinControl::CMExit(TMessage& Message) {
  DefaultHandler(Message);
  DoExit();
}

void TWinControl::CMFontChanged(TMessage& Message) {
  TControl::CMFontChanged(Message);
  // Every child is told, and each one copies the font only if it follows its parent's font.
  for (size_t i = 0; i < fControls.size(); ++i) fControls[i]->Perform(CM_PARENTFONTCHANGED, 0, 0);
}

void TWinControl::CMColorChanged(TMessage& Message) {
  TControl::CMColorChanged(Message);
  // Every child is told, and each one takes the color only if it follows its parent's color.
  for (size_t i = 0; i < fControls.size(); ++i) fControls[i]->Perform(CM_PARENTCOLORCHANGED, 0, 0);
}

void TWinControl::CMCtl3DChanged(TMessage& Message) {
  DefaultHandler(Message);
  // Only window children have a 3D look to follow; graphic children are skipped.
  for (TControl* c : fControls)
    if (auto* w = dynamic_cast<TWinControl*>(c)) w->Perform(CM_PARENTCTL3DCHANGED, 0, 0);
}

void TWinControl::CMParentCtl3DChanged(TMessage& Message) {
  DefaultHandler(Message);
  if (fParentCtl3D && fParent && fParent->fCtl3D != fCtl3D) {
    fCtl3D = fParent->fCtl3D;
    Perform(CM_CTL3DCHANGED, 0, 0);
  }
}

void TWinControl::KeyDown(WORD& Key, TShiftState Shift) {
  if (auto handler = OnKeyDown) handler(this, Key, Shift);
}

void TWinControl::KeyUp(WORD& Key, TShiftState Shift) {
  if (auto handler = OnKeyUp) handler(this, Key, Shift);
}

void TWinControl::KeyPress(char16_t& Key) {
  if (auto handler = OnKeyPress) handler(this, Key);
}

void TWinControl::DoEnter() {
  if (auto handler = OnEnter) handler(this);
}

void TWinControl::DoExit() {
  if (auto handler = OnExit) handler(this);
}

// ---------------------------------------------------------------------------
// Canvases of controls, custom and graphic controls

TControlCanvas::~TControlCanvas() { FreeHandle(); }

// fDC is cleared before the canvas drops the handle and the DC is released, so the canvas never
// keeps a released DC. This does nothing when the canvas holds a DC it did not get itself.
void TControlCanvas::FreeHandle() {
  if (!fDC) return;
  HDC dc = fDC;
  fDC = nullptr;
  SetHandle(nullptr);
  ReleaseDC(fDCWindow, dc);
  fDCWindow = nullptr;
}

void TControlCanvas::CreateHandle() {
  FreeHandle();
  // A window control draws on a DC of its own window. A graphic control draws on its parent's
  // window, moved to its own origin and clipped to its size. A graphic control without a parent
  // gets no DC.
  if (auto* w = dynamic_cast<TWinControl*>(fControl)) {
    fDCWindow = w->Handle();
    fDC = GetDC(fDCWindow);
  } else if (TWinControl* p = fControl->Parent()) {
    fDCWindow = p->Handle();
    fDC = GetDC(fDCWindow);
    // The control's own coordinates, clipped to it.
    SetViewportOrgEx(fDC, fControl->Left(), fControl->Top(), nullptr);
    IntersectClipRect(fDC, 0, 0, fControl->Width(), fControl->Height());
  }
  if (fDC) SetHandle(fDC);
}

TCustomControl::TCustomControl(TComponent* AOwner)
    : TWinControl(AOwner), fCanvas(std::make_unique<TControlCanvas>(this)) {}

// Releases any DC the canvas got from the window before the window is destroyed in the base
// destructor.
TCustomControl::~TCustomControl() { fCanvas->FreeHandle(); }

// Drops a DC the canvas got through GetDC, then lends it the paint DC for the duration of Paint.
// The DC is taken back even on an exception, so the canvas never releases a DC it does not own.
void TCustomControl::PaintWindow(HDC DC) {
  fCanvas->FreeHandle();
  fCanvas->SetHandle(DC);
  try {
    Paint();
  } catch (...) {
    fCanvas->SetHandle(nullptr);
    throw;
  }
  fCanvas->SetHandle(nullptr);
}

void TCustomControl::WMNCDestroy(TMessage& Message) {
  // Releases the canvas's DC while the window still exists, before the handle is cleared.
  fCanvas->FreeHandle();
  TWinControl::WMNCDestroy(Message);
}

TGraphicControl::TGraphicControl(TComponent* AOwner)
    : TControl(AOwner), fCanvas(std::make_unique<TControlCanvas>(this)) {}

TGraphicControl::~TGraphicControl() { fCanvas->FreeHandle(); }

void TGraphicControl::Dispatch(TMessage& Message) {
  // Only a paint with a DC in WParam is handled here, as sent by the parent's PaintControls with
  // the origin and clip already set for this control. The DC is taken back even on an exception.
  if (Message.Msg == WM_PAINT && Message.WParam) {
    fCanvas->FreeHandle();
    fCanvas->SetHandle(reinterpret_cast<HDC>(Message.WParam));
    try {
      Paint();
    } catch (...) {
      fCanvas->SetHandle(nullptr);
      throw;
    }
    fCanvas->SetHandle(nullptr);
    Message.Result = 0;
    return;
  }
  TControl::Dispatch(Message);
}
