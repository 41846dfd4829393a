// Forms, the screen and the application.
#include "gui/forms.h"

#include <algorithm>

#include "gui/ctrlpaint.h"
#include "gui/formdriver.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/display.h"
#include "winui/win_msgbox.h"
#include "winui/gdi_font.h"
#include "winui/win_paint.h"
#include "winui/synchronize.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"

// Made at start-up and kept for the life of the process: windows may still
// be destroyed by the window system's own shut-down after main returns.
TScreen* Screen = new TScreen(nullptr);
// Application lives for the whole process as Screen does. Closing its MainForm calls Terminate on
// it, and ShowModal's display loop pumps messages through it.
TApplication* Application = new TApplication(nullptr);

// With TopForm false, it walks up from Control, Control included, to the nearest form. With
// TopForm true, it climbs to the topmost parent and returns it only if that parent is a form, so a
// form placed inside another form yields the outer one. A null Control gives null.
TCustomForm* GetParentForm(TControl* Control, bool TopForm) {
  if (!Control) return nullptr;
  TControl* c = Control;
  if (!TopForm) {
    for (; c; c = c->Parent())
      if (auto* f = dynamic_cast<TCustomForm*>(c)) return f;
    return nullptr;
  }
  while (c->Parent()) c = c->Parent();
  return dynamic_cast<TCustomForm*>(c);
}

// ---------------------------------------------------------------------------
// Forms

TCustomForm::TCustomForm(TComponent* AOwner) : TWinControl(AOwner) {
  // Forms start hidden; Show or ShowModal makes them visible.
  fVisible = false;
  fControlStyle |= VXStyleBit(csAcceptsControls);
  fParentFont = false;
  SetBoundsFields(0, 0, 320, 240);
  // The list lets ShowModal find the other forms to disable; the destructor takes this form out
  // again.
  if (Screen) Screen->fForms.push_back(this);
}

TCustomForm::~TCustomForm() {
  // OnDestroy runs at most once; when CMRelease already ran it, fDestroyDone makes this call do
  // nothing.
  DoDestroy();
  if (Screen) {
    auto& f = Screen->fForms;
    f.erase(std::remove(f.begin(), f.end(), this), f.end());
    // Screen must not keep pointing at a destroyed form.
    if (Screen->fActiveForm == this) Screen->fActiveForm = nullptr;
  }
}

void TCustomForm::DoDestroy() {
  if (fDestroyDone) return;
  fDestroyDone = true;
  if (auto handler = OnDestroy) handler(this);
}

void TCustomForm::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  // Only a top-level form gets a frame style; a form with a Parent keeps the child style from
  // TWinControl::CreateParams.
  if (!Parent()) {
    Params.Style = WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    Params.Style |= fBorderStyle == 0 /* bsNone */ ? WS_POPUP : (WS_OVERLAPPED | WS_CAPTION);
    // A border that sizes, and the caption's close box.
    if (fBorderStyle == bsSizeable || fBorderStyle == bsSizeToolWin) Params.Style |= WS_THICKFRAME;
    // bsNone has no caption, so it never gets the system menu, even with biSystemMenu set.
    if (fBorderStyle != 0 && (fBorderIcons & VXBorderIconBit(biSystemMenu))) Params.Style |= WS_SYSMENU;
    if (!Enabled()) Params.Style |= WS_DISABLED;
    Params.WndParent = ParentWindow();
  }
  Params.WinClassName = "VXForm";
}

void TCustomForm::SetBorderStyle(TFormBorderStyle v) {
  // The frame's thickness depends on the style, so the window is recreated and the saved client
  // size applied again. Without that, the outer size would stay and the client area would change.
  // Before a handle exists, only the field changes and CreateParams uses it later.
  if (v == fBorderStyle) return;
  // The client area keeps its size.
  const int cw = ClientWidth(), ch = ClientHeight();
  fBorderStyle = v;
  if (HandleAllocated()) {
    RecreateWnd();
    SetClientSize(cw, ch);
  }
}

void TCustomForm::SetBorderIcons(TBorderIcons v) {
  if (v == fBorderIcons) return;
  fBorderIcons = v;
  // A child form has no frame to change, and without a handle CreateParams applies the style when
  // the window is made.
  if (!HandleAllocated() || Parent()) return;
  const DWORD style = DWORD(GetWindowLongW(Handle(), GWL_STYLE));
  const bool menu = fBorderStyle != 0 && (v & VXBorderIconBit(biSystemMenu));
  // Only WS_SYSMENU is touched, and only when it has to flip.
  if (bool(style & WS_SYSMENU) == menu) return;
  SetWindowLongW(Handle(), GWL_STYLE, LONG(menu ? style | WS_SYSMENU : style & ~WS_SYSMENU));
  // SWP_FRAMECHANGED makes the window system rebuild and redraw the frame for the new style
  // without moving, sizing or activating the window.
  SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// A maximum counts only when positive, so 0 means no limit. The minimums always apply and are
// applied last, so they win over a smaller maximum: with MinWidth 200 and MaxWidth 150, a width of
// 300 becomes 150 and then 200.
void TCustomForm::ApplyConstraints(int& W, int& H) const {
  if (fConstraints.MaxWidth > 0) W = std::min(W, fConstraints.MaxWidth);
  if (fConstraints.MaxHeight > 0) H = std::min(H, fConstraints.MaxHeight);
  W = std::max(W, fConstraints.MinWidth);
  H = std::max(H, fConstraints.MinHeight);
}

void TCustomForm::SetConstraints(const TSizeConstraints& v) {
  fConstraints = v;
  // Applying the current bounds again passes them through the new limits at once.
  SetBounds(Left(), Top(), Width(), Height());
  // A display's window manager asks for the limits again.
  TVXWindowHints hints;
  // Only a top-level form with a handle has hints; when they cannot be read, nothing is written
  // back.
  if (!Parent() && HandleAllocated() && VXReadWindowHints(Handle(), hints)) VXSetWindowHints(Handle(), hints);
}

void TCustomForm::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  ApplyConstraints(AWidth, AHeight);
  // Every bounds change of the form passes the constraints, including those from PlaceOnScreen and
  // SetConstraints.
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

void TCustomForm::SetEnabled(bool v) { TWinControl::SetEnabled(v); }

TRect TCustomForm::ClientRect() {
  // Once the window exists, or for a child form, the window layer knows the client area. Before
  // that, it is estimated from the styles CreateParams would give.
  if (HandleAllocated() || Parent()) return TWinControl::ClientRect();
  // The frame the window layer gives these styles: a border and a caption.
  TCreateParams p;
  CreateParams(p);
  int bx = 0, by = 0, top = 0;
  // If the frame metrics summed to 8 per side and the caption were 23, a sizeable 320x240 form
  // would give 304x201.
  if (p.Style & WS_THICKFRAME) {
    bx = GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
    by = GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  } else if (p.Style & WS_BORDER) {
    bx = GetSystemMetrics(SM_CXBORDER);
    by = GetSystemMetrics(SM_CYBORDER);
  }
  // WS_CAPTION is two bits, border and dialog frame, so both must be present. The max with 0 keeps
  // a very small form from getting a negative client size.
  if ((p.Style & WS_CAPTION) == WS_CAPTION) top = GetSystemMetrics(SM_CYCAPTION);
  return TRect{0, 0, std::max(0, Width() - 2 * bx), std::max(0, Height() - 2 * by - top)};
}

namespace {
// The tool tip's timers on the application's window: it shows this long
// after the mouse reached the control, and hides this long after.
constexpr UINT_PTR kHintShowTimer = 0x7E01, kHintHideTimer = 0x7E02;
// AppWndProc recognises these timer ids. The tip waits 500 ms before it shows and stays up for
// 5000 ms.
constexpr UINT kHintPause = 500, kHintHidePause = 5000;
}  // namespace

namespace {
// Each child's bounds are multiplied by M/D with MulDiv, which rounds. Scaling from 96 to 144
// turns left 10 and width 75 into 15 and 113. Only a control with its own font has it scaled;
// ParentFont controls follow the form's font, which ScaleBy scales. The call recurses into
// windowed children, whose coordinates are relative to their parent.
void ScaleControls(TWinControl* Parent, int M, int D) {
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    c->SetBounds(MulDiv(c->Left(), M, D), MulDiv(c->Top(), M, D), MulDiv(c->Width(), M, D),
                 MulDiv(c->Height(), M, D));
    if (!c->ParentFont()) c->Font()->SetHeight(MulDiv(c->Font()->Height(), M, D));
    if (auto* w = dynamic_cast<TWinControl*>(c)) ScaleControls(w, M, D);
  }
}
}  // namespace

void TCustomForm::ScaleBy(int M, int D) {
  // Non-positive factors or a ratio of one do nothing, which also keeps MulDiv from dividing by
  // zero.
  if (M <= 0 || D <= 0 || M == D) return;
  // The client size is read before the children change, so it scales from the old value.
  const int cw = ClientWidth(), ch = ClientHeight();
  fConstraints.MinWidth = MulDiv(fConstraints.MinWidth, M, D);
  fConstraints.MinHeight = MulDiv(fConstraints.MinHeight, M, D);
  // A maximum of 0 stays 0, no limit, because MulDiv of 0 is 0.
  fConstraints.MaxWidth = MulDiv(fConstraints.MaxWidth, M, D);
  fConstraints.MaxHeight = MulDiv(fConstraints.MaxHeight, M, D);
  ScaleControls(this, M, D);
  Font()->SetHeight(MulDiv(Font()->Height(), M, D));
  // The client size is set last, after the constraints are scaled, so it passes the new limits.
  SetClientSize(MulDiv(cw, M, D), MulDiv(ch, M, D));
}

void TCustomForm::ScaleToScreen() {
  // This runs once per form even when fScaled is off, so a second Show never scales again.
  if (fScaledDone) return;
  fScaledDone = true;
  if (!fScaled || !Screen) return;
  const int ppi = Screen->PixelsPerInch();
  // A form stored at 96 shown on a 120 screen scales by 120/96; storing 120 then records the
  // density it now has.
  if (ppi != fPixelsPerInch) {
    ScaleBy(ppi, fPixelsPerInch);
    fPixelsPerInch = ppi;
  }
}

void TCustomForm::PlaceOnScreen() {
  // Placing happens once. Any position other than the four centred ones keeps the bounds as they
  // are. A missing main form, an owner that is not a form, or the form itself falls back to the
  // screen: a 320x240 form on a 1920x1080 screen goes to 800, 420.
  fPlaced = true;
  TRect area{0, 0, Screen ? Screen->Width() : 0, Screen ? Screen->Height() : 0};
  TCustomForm* over = nullptr;
  switch (fPosition) {
    case poScreenCenter:
    case poDesktopCenter:
      break;
    case poMainFormCenter:
      over = Application ? Application->MainForm() : nullptr;
      break;
    case poOwnerFormCenter:
      over = dynamic_cast<TCustomForm*>(Owner());
      break;
    default:
      return;
  }
  if (over == this) over = nullptr;
  if (over) area = over->BoundsRect();
  SetBounds(area.Left + ((area.Right - area.Left) - Width()) / 2, area.Top + ((area.Bottom - area.Top) - Height()) / 2,
            Width(), Height());
}

namespace {

// What a form is to a display's window manager and to the window system's
// own frame: a dialog when modal or of the dialog border, the boxes its
// border style and icons give; a modal one belongs to the window that was
// active. (Its size limits are its answer to WM_GETMINMAXINFO.)
TVXWindowHints FormHints(TFormBorderStyle Style, TBorderIcons Icons, bool Modal, HWND Owner) {
  TVXWindowHints h;
  h.Role = Modal || Style == bsDialog ? wrDialog : wrNormal;
  h.Modal = Modal;
  h.Owner = Owner;
  h.Sizeable = Style == bsSizeable || Style == bsSizeToolWin;
  const bool menu = Icons & VXBorderIconBit(biSystemMenu);
  // Dialogs and tool windows have no minimise or maximise box.
  const bool boxes = menu && Style != bsDialog && Style != bsToolWindow && Style != bsSizeToolWin;
  h.CanMinimize = boxes && (Icons & VXBorderIconBit(biMinimize));
  h.CanMaximize = boxes && (Icons & VXBorderIconBit(biMaximize));
  h.CanClose = menu;
  return h;
}

}  // namespace

void TCustomForm::Show() {
  // Scaling and placing happen only on the first Show and before the window appears, so it shows
  // at its final size and place.
  if (!fScaledDone) ScaleToScreen();
  if (!fPlaced) PlaceOnScreen();
  // The window manager learns what the form is before it shows it; the
  // window system's own frame, which window waits for a modal one.
  if (!Parent()) {
    HandleNeeded();
    // A modal form is owned by the window active before it, never by itself.
    HWND owner = fModal ? GetActiveWindow() : nullptr;
    if (owner == Handle()) owner = nullptr;
    VXSetWindowHints(Handle(), FormHints(fBorderStyle, fBorderIcons, fModal, owner));
  }
  // SetVisible leads to CMVisibleChanged, which shows the window and fires OnShow.
  SetVisible(true);
  HandleNeeded();
  SetActiveWindow(Handle());
  if (Screen) Screen->fActiveForm = this;
  // The focus goes to the active control, else to the first control that
  // takes it.
  if (fActiveControl && fActiveControl != this && fActiveControl->CanFocus())
    fActiveControl->SetFocus();
  else if (!fActiveControl || fActiveControl == this)
    SelectNext(nullptr, true);
}

bool TCustomForm::CloseQuery() {
  // OnCloseQuery vetoes by setting canClose to false.
  bool canClose = true;
  if (auto handler = OnCloseQuery) handler(this, canClose);
  return canClose;
}

void TCustomForm::DoClose(TCloseAction& Action) {
  if (auto handler = OnClose) handler(this, Action);
}

void TCustomForm::Close() {
  // A modal form does not close here. It sets mrCancel, and the posted CM_CLOSEMODAL later runs
  // CloseQuery and OnClose through CloseModal.
  if (fModal) {
    SetModalResult(mrCancel);
    return;
  }
  if (!CloseQuery()) return;
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) return;
  // Closing the main form posts the quit message whether OnClose asked to hide or to free it.
  if (Application && Application->MainForm() == this) Application->Terminate();
  if (action == caFree)
    Release();
  else
    Hide();
}

void TCustomForm::Release() {
  // Deletion is deferred to a posted CM_RELEASE, so the form is not destroyed under the handler
  // that asked for it. Without a handle, nothing happens.
  if (HandleAllocated()) PostMessageW(Handle(), CM_RELEASE, 0, 0);
}

void TCustomForm::CMRelease(TMessage& Message) {
  Message.Result = 0;
  DoDestroy();
  // The destructor calls DoDestroy again, and fDestroyDone keeps OnDestroy to one run. Nothing may
  // touch the form after this line.
  delete this;
}

void TCustomForm::SetModalResult(TModalResult Value) {
  fModalResult = Value;
  // Only one CM_CLOSEMODAL is posted at a time, however often the result is set in one handler.
  // CloseModal then sees the last value set before the message is handled.
  if (fModal && !fModalDone && Value != mrNone && !fCloseModalPosted && HandleAllocated()) {
    fCloseModalPosted = true;
    PostMessageW(Handle(), CM_CLOSEMODAL, 0, 0);
  }
}

void TCustomForm::CMCloseModal(TMessage& Message) {
  Message.Result = 0;
  fCloseModalPosted = false;
  // The result may have gone back to mrNone, or the modal run may have ended, before the posted
  // message arrived; then it is ignored.
  if (!fModal || fModalDone || fModalResult == mrNone) return;
  CloseModal();
}

void TCustomForm::CloseModal() {
  // A veto from CloseQuery or caNone sets the result back to mrNone, so the modal loop keeps
  // running and a later SetModalResult can post again.
  if (!CloseQuery()) {
    fModalResult = mrNone;
    return;
  }
  TCloseAction action = caHide;
  DoClose(action);
  if (action == caNone) {
    fModalResult = mrNone;
    return;
  }
  // fModalDone ends ShowModal's loop. caFree also posts CM_RELEASE, so the form is deleted when
  // that message is handled.
  fModalDone = true;
  Hide();
  if (action == caFree) Release();
}

TModalResult TCustomForm::ShowModal() {
  if (Visible() || !Enabled() || fModal) throw EInvalidOperation("Cannot make a visible window modal");
  // A capture held elsewhere would keep mouse input from reaching the modal form.
  if (GetCapture()) ReleaseCapture();
  // The active window and the focus are saved so restore can give them back.
  const HWND activeWnd = GetActiveWindow();
  const HWND focusWnd = GetFocus();
  fModal = true;
  fModalDone = false;
  fCloseModalPosted = false;
  fModalResult = mrNone;
  // Every other form that takes input waits meanwhile.
  std::vector<HWND> disabled;
  // With a main form and a visible tool form open, both are disabled. A hidden form, or one
  // already disabled, is left alone and so is not enabled afterwards either.
  if (Screen)
    for (TCustomForm* f : Screen->fForms)
      if (f != this && f->HandleAllocated() && IsWindowVisible(f->Handle()) && IsWindowEnabled(f->Handle())) {
        EnableWindow(f->Handle(), FALSE);
        disabled.push_back(f->Handle());
      }
  // restore runs on both a normal and an exceptional exit. It hides the form and enables only the
  // windows this call disabled that still exist. It gives activation back to the window active
  // before, unless that was this form, and gives the focus back when that window is still visible
  // and enabled.
  auto restore = [&]() {
    fModal = false;
    if (Visible()) Hide();
    for (HWND h : disabled)
      if (IsWindow(h)) EnableWindow(h, TRUE);
    if (activeWnd && activeWnd != (HandleAllocated() ? Handle() : nullptr) && IsWindow(activeWnd)) {
      SetActiveWindow(activeWnd);
      if (focusWnd && IsWindow(focusWnd) && IsWindowVisible(focusWnd) && IsWindowEnabled(focusWnd))
        ::SetFocus(focusWnd);
    }
  };
  try {
    Show();
    if (!VXCurrentDisplay()) {
      // Headless, the forms driver runs the queued handler synchronously and raises when none is
      // queued or the form stays open.
      VXFormDriver::RunModal(this);
    } else {
      // A person answers on the display.
      while (!fModalDone) {
        try {
          // An exception from a handler goes to HandleException, so the modal loop survives it.
          Application->HandleMessage();
        } catch (...) {
          Application->HandleException(this);
        }
        // A quit message taken meanwhile ends the modal run with mrCancel, so the application can
        // shut down.
        if (Application->Terminated() && !fModalDone) {
          fModalResult = mrCancel;
          fModalDone = true;
        }
      }
    }
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return fModalResult;
}

void TCustomForm::Activate() {
  if (auto handler = OnActivate) handler(this);
}

void TCustomForm::Deactivate() {
  if (auto handler = OnDeactivate) handler(this);
}

void TCustomForm::WMExitSizeMove(TMessage& Message) { DefaultHandler(Message); }

void TCustomForm::WMGetMinMaxInfo(TMessage& Message) {
  // The default handler fills in the system's limits first; only positive constraints override
  // them.
  DefaultHandler(Message);
  auto* m = reinterpret_cast<MINMAXINFO*>(Message.LParam);
  if (!m) return;
  if (fConstraints.MinWidth > 0) m->ptMinTrackSize.x = fConstraints.MinWidth;
  if (fConstraints.MinHeight > 0) m->ptMinTrackSize.y = fConstraints.MinHeight;
  if (fConstraints.MaxWidth > 0) m->ptMaxTrackSize.x = fConstraints.MaxWidth;
  if (fConstraints.MaxHeight > 0) m->ptMaxTrackSize.y = fConstraints.MaxHeight;
  Message.Result = 0;
}

void TCustomForm::WMSysCommand(TMessage& Message) {
  // Without the system menu there is no close box.
  if ((Message.WParam & 0xFFF0) == SC_CLOSE && !(fBorderIcons & VXBorderIconBit(biSystemMenu))) {
    Message.Result = 0;
    return;
  }
  DefaultHandler(Message);
}

void TCustomForm::SetActiveControl(TWinControl* Control) {
  // A null Control is allowed and clears the active control.
  if (Control && GetParentForm(Control) != this)
    throw EInvalidOperation("Cannot focus a control of another form");
  // The choice is recorded even while the form is hidden; Show gives the focus later.
  FocusChanged(Control);
  if (Control && Visible() && HandleAllocated()) Control->SetFocus();
}

// A free notification lets Notification clear fActiveControl when that control is destroyed, and
// the old control's request is removed. The form itself is not registered.
void TCustomForm::FocusChanged(TWinControl* Control) {
  if (Control == fActiveControl) return;
  if (fActiveControl) fActiveControl->RemoveFreeNotification(this);
  fActiveControl = Control;
  if (Control && Control != this) Control->FreeNotification(this);
}

void TCustomForm::Notification(TComponent* AComponent, TOperation Operation) {
  TWinControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fActiveControl) fActiveControl = nullptr;
}

namespace {
// Depth-first, each windowed control comes before its windowed children, in Controls order.
// Controls without a window are skipped. CanFocus is not checked here; SelectNext checks it.
void CollectFocusable(TWinControl* Parent, std::vector<TWinControl*>& Out) {
  for (int i = 0; i < Parent->ControlCount(); ++i)
    if (auto* w = dynamic_cast<TWinControl*>(Parent->Controls(i))) {
      Out.push_back(w);
      CollectFocusable(w, Out);
    }
}
}  // namespace

bool TCustomForm::SelectNext(TWinControl* CurControl, bool GoForward) {
  std::vector<TWinControl*> list;
  CollectFocusable(this, list);
  if (list.empty()) return false;
  auto it = std::find(list.begin(), list.end(), CurControl);
  size_t n = list.size();
  // For an unknown CurControl, forward starts at n-1 so that index 0 is tried first, and backward
  // starts at 0 so that the last is tried first. With [A,B,C] and B current, forward tries C, then
  // A, and skips B. It returns false when no other control can take the focus.
  size_t start = it == list.end() ? (GoForward ? n - 1 : 0) : size_t(it - list.begin());
  for (size_t k = 1; k <= n; ++k) {
    size_t i = GoForward ? (start + k) % n : (start + n - k) % n;
    TWinControl* c = list[i];
    if (c != CurControl && c->CanFocus()) {
      c->SetFocus();
      return true;
    }
  }
  return false;
}

TMonitor* TCustomForm::Monitor() {
  // Without a handle, MONITOR_DEFAULTTOPRIMARY gives the primary monitor.
  return Screen ? Screen->MonitorFromWindow(HandleAllocated() ? Handle() : nullptr) : nullptr;
}

void TCustomForm::Dispatch(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ACTIVATE:
      return WMActivate(Message);
    case WM_CLOSE:
      return WMClose(Message);
    case CM_DIALOGKEY:
      return CMDialogKey(Message);
    case WM_EXITSIZEMOVE:
      return WMExitSizeMove(Message);
    case WM_GETMINMAXINFO:
      return WMGetMinMaxInfo(Message);
    case WM_SYSCOMMAND:
      return WMSysCommand(Message);
    case CM_RELEASE:
      return CMRelease(Message);
    case WM_QUERYNEWPALETTE:
    case WM_PALETTECHANGED:
      return WMPalette(Message);
    case CM_CLOSEMODAL:
      return CMCloseModal(Message);
    default:
      return TWinControl::Dispatch(Message);
  }
}

void TCustomForm::WMPalette(TMessage& Message) {
  if (Message.Msg == WM_QUERYNEWPALETTE) {
    // WM_QUERYNEWPALETTE answers 1 when PaletteChanged realised a palette.
    Message.Result = PaletteChanged(true) ? 1 : 0;
    return;
  }
  // The window that realised its palette does not answer its own change.
  if (HandleAllocated() && reinterpret_cast<HWND>(Message.WParam) == Handle()) return;
  PaletteChanged(false);
  Message.Result = 0;
}

void TCustomForm::WMActivate(TMessage& Message) {
  DefaultHandler(Message);
  // WA_INACTIVE is 0; any other low word means the window is being activated.
  if (LOWORD(Message.WParam) != 0) {
    if (Screen) Screen->fActiveForm = this;
    // The focus comes back to the control that had it.
    if (fActiveControl && fActiveControl != this && HandleAllocated() && fActiveControl->CanFocus()) {
      // The focus is restored only when it is not already inside the form, so a click that
      // activated the form on another control keeps that control focused.
      if (!::IsChild(Handle(), ::GetFocus())) fActiveControl->SetFocus();
    }
    Activate();
  } else {
    Deactivate();
  }
}

void TCustomForm::WMClose(TMessage& Message) {
  // WM_CLOSE goes through Close, so modal forms, CloseQuery and OnClose behave as for a call from
  // code.
  Close();
  Message.Result = 0;
}

void TCustomForm::CMDialogKey(TMessage& Message) {
  WORD key = WORD(Message.WParam);
  // A Result of 1 marks the key as used by the form.
  Message.Result = 0;
  if ((key == VK_RETURN || key == VK_ESCAPE) && KeyDataToShiftState(Message.LParam) == 0) {
    // Enter presses the focused button, else the default one; Escape the
    // cancel button.
    if (TButton* b = VXDialogKeyButton(this, key)) {
      b->Click();
      Message.Result = 1;
    }
    return;
  }
  if (key == VK_TAB) {
    // GetKeyState is negative while Shift is down, so Shift+Tab moves backward.
    SelectNext(fActiveControl, GetKeyState(VK_SHIFT) >= 0);
    Message.Result = 1;
  } else if (key >= VK_LEFT && key <= VK_DOWN) {
    // Right and Down move forward, Left and Up backward. Result stays 0 when no other control
    // could take the focus.
    if (SelectNext(fActiveControl, key == VK_RIGHT || key == VK_DOWN)) Message.Result = 1;
  }
}

void TCustomForm::CMVisibleChanged(TMessage& Message) {
  DefaultHandler(Message);
  if (Visible()) {
    // Showing needs the handle first. Hiding clears Screen's active form when it was this one.
    HandleNeeded();
    ShowWindow(Handle(), SW_SHOW);
    if (auto handler = OnShow) handler(this);
  } else {
    if (HandleAllocated()) ShowWindow(Handle(), SW_HIDE);
    if (Screen && Screen->fActiveForm == this) Screen->fActiveForm = nullptr;
    if (auto handler = OnHide) handler(this);
  }
}

// ---------------------------------------------------------------------------
// Monitors and the screen

TRect TMonitor::BoundsRect() const {
  MONITORINFO mi;
  // Each call reads the monitor info again, so a change of layout shows at the next call.
  GetMonitorInfoW(fHandle, &mi);
  return TRect{mi.rcMonitor.left, mi.rcMonitor.top, mi.rcMonitor.right, mi.rcMonitor.bottom};
}

TRect TMonitor::WorkareaRect() const {
  MONITORINFO mi;
  GetMonitorInfoW(fHandle, &mi);
  return TRect{mi.rcWork.left, mi.rcWork.top, mi.rcWork.right, mi.rcWork.bottom};
}

bool TMonitor::Primary() const {
  MONITORINFO mi;
  GetMonitorInfoW(fHandle, &mi);
  return (mi.dwFlags & MONITORINFOF_PRIMARY) != 0;
}

TScreen::TScreen(TComponent* AOwner) : TComponent(AOwner) {}
TScreen::~TScreen() = default;

HCURSOR TScreen::Cursors(TCursor Index) {
  // A cursor set through SetCursors wins over the stock one. crNone has no cursor, and any index
  // not listed loads the arrow.
  auto it = fCursors.find(Index);
  if (it != fCursors.end()) return it->second;
  LPCWSTR id = IDC_ARROW;
  switch (Index) {
    case crNone:
      return nullptr;
    case crCross:
      id = IDC_CROSS;
      break;
    case crIBeam:
      id = IDC_IBEAM;
      break;
    case crSizeNESW:
      id = IDC_SIZENESW;
      break;
    case crSizeNS:
    case crVSplit:
      id = IDC_SIZENS;
      break;
    case crSizeNWSE:
      id = IDC_SIZENWSE;
      break;
    case crSizeWE:
    case crHSplit:
      id = IDC_SIZEWE;
      break;
    case crUpArrow:
      id = IDC_UPARROW;
      break;
    case crHourGlass:
    case crSQLWait:
      id = IDC_WAIT;
      break;
    case crNo:
    case crNoDrop:
      id = IDC_NO;
      break;
    case crAppStart:
      id = IDC_APPSTARTING;
      break;
    case crHelp:
      id = IDC_HELP;
      break;
    case crHandPoint:
      id = IDC_HAND;
      break;
    case crSizeAll:
      id = IDC_SIZEALL;
      break;
    default:
      break;
  }
  return LoadCursorW(nullptr, id);
}

void TScreen::SetCursors(TCursor Index, HCURSOR Handle) {
  // A null handle drops the override and brings back the stock cursor.
  if (Handle)
    fCursors[Index] = Handle;
  else
    fCursors.erase(Index);
}

void TScreen::SetCursor(TCursor Value) {
  fCursor = Value;
  if (Value != crDefault) {
    ::SetCursor(Cursors(Value));
    return;
  }
  // Back to the cursor of what lies under the mouse.
  POINT p;
  GetCursorPos(&p);
  HWND h = WindowFromPoint(p);
  // WM_SETCURSOR with hit-test 1 (HTCLIENT) and WM_MOUSEMOVE lets the window under the mouse
  // choose its cursor as after a move.
  if (h)
    SendMessageW(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h), MAKELPARAM(1, WM_MOUSEMOVE));
  else
    ::SetCursor(Cursors(crDefault));
}

namespace {
int CALLBACK AddFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD, LPARAM Data) {
  auto* out = reinterpret_cast<std::vector<std::string>*>(Data);
  std::u16string name;
  // The face name ends at its terminator or at LF_FACESIZE. Returning 1 continues the enumeration.
  for (int i = 0; i < LF_FACESIZE && lf->lfFaceName[i]; ++i) name.push_back(lf->lfFaceName[i]);
  out->push_back(VXUTF16ToUTF8(name));
  return 1;
}
}  // namespace

const std::vector<std::string>& TScreen::Fonts() {
  std::vector<std::string> list;
  LOGFONTW lf;
  lf.lfCharSet = DEFAULT_CHARSET;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &lf, &AddFamily, reinterpret_cast<LPARAM>(&list), 0);
  ReleaseDC(nullptr, dc);
  // A family can be reported once per character set, so sorting and std::unique leave each name
  // once. The list is rebuilt on each call, and the returned reference holds until the next one.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  fFonts = std::move(list);
  return fFonts;
}

// A TMonitor is made lazily for each HMONITOR and numbered in the order first seen. fMonitors owns
// it, so the pointer stays valid for the screen's life.
TMonitor* TScreen::MonitorOf(HMONITOR H) {
  for (auto& m : fMonitors)
    if (m->fHandle == H) return m.get();
  auto m = std::make_unique<TMonitor>();
  m->fHandle = H;
  m->fNum = int(fMonitors.size());
  fMonitors.push_back(std::move(m));
  return fMonitors.back().get();
}

int TScreen::MonitorCount() {
  // Only the primary monitor is added here; the count is of the monitors met so far.
  MonitorOf(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
  return int(fMonitors.size());
}

TMonitor* TScreen::Monitors(int Index) {
  if (Index < 0 || Index >= MonitorCount()) throw EInvalidOperation("List index out of bounds");
  return fMonitors[size_t(Index)].get();
}

TMonitor* TScreen::MonitorFromWindow(HWND Wnd) {
  return MonitorOf(::MonitorFromWindow(Wnd, MONITOR_DEFAULTTOPRIMARY));
}

TMonitor* TScreen::MonitorFromPoint(const TPoint& P) {
  return MonitorOf(::MonitorFromPoint(POINT{P.X, P.Y}, MONITOR_DEFAULTTOPRIMARY));
}

int TScreen::PixelsPerInch() const { return GetDeviceCaps(nullptr, LOGPIXELSY); }

// ---------------------------------------------------------------------------
// Application

TApplication::TApplication(TComponent* AOwner) : TComponent(AOwner) {}
TApplication::~TApplication() {
  // The hint window goes before the application's window is destroyed.
  fHintWindow.reset();
  if (fHandle && IsWindow(fHandle)) DestroyWindow(fHandle);
}

void TApplication::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fMainForm) fMainForm = nullptr;
}

bool TApplication::ProcessMessage(MSG& Msg) {
  // The calls other threads wait for come before the next message.
  VXCheckSynchronize();
  // False only when the queue is empty. WM_QUIT sets fTerminated and is not dispatched;
  // TranslateMessage makes character messages from key messages.
  if (!PeekMessageW(&Msg, nullptr, 0, 0, PM_REMOVE)) return false;
  if (Msg.message == WM_QUIT) {
    fTerminated = true;
  } else {
    TranslateMessage(&Msg);
    DispatchMessageW(&Msg);
  }
  return true;
}

void TApplication::ProcessMessages() {
  MSG m;
  while (ProcessMessage(m)) {
  }
}

void TApplication::Idle() {
  VXUpdateMouseControl();
  if (auto handler = OnIdle) handler(this);
}

// It handles one message, or, when none waits, does idle work and waits. Once terminated it does
// not wait, so Run and the modal loop can end.
void TApplication::HandleMessage() {
  MSG m;
  if (ProcessMessage(m)) return;
  Idle();
  if (!fTerminated) WaitMessage();
}

void TApplication::Run() {
  while (!fTerminated) HandleMessage();
}

// fTerminated is set only when ProcessMessage takes WM_QUIT, so messages posted earlier are
// handled first.
void TApplication::Terminate() { PostQuitMessage(0); }

LRESULT CALLBACK TApplication::AppWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  // The hint timers fire once: each is killed and then acted on.
  if (Application && Application->fHandle == Wnd && Msg == WM_TIMER &&
      (WParam == kHintShowTimer || WParam == kHintHideTimer)) {
    KillTimer(Wnd, WParam);
    if (WParam == kHintShowTimer)
      Application->ShowHintWindow();
    else
      Application->HideHintWindow();
    return 0;
  }
  if (Application && Application->fHandle == Wnd) {
    TMessage m{Msg, WParam, LParam, 0};
    // A copy: a hook may unhook itself.
    auto hooks = Application->fHooks;
    // Hooks run in the order hooked; the first that returns true ends the message with its Result,
    // else DefWindowProc handles it.
    for (auto& [key, hook] : hooks)
      if (hook && hook(m)) return m.Result;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

HWND TApplication::Handle() {
  // The window is made lazily and again if it was destroyed. The class is registered only when not
  // yet known, and EOutOfResources reports failure.
  if (fHandle && IsWindow(fHandle)) return fHandle;
  WNDCLASSEXW info;
  if (!GetClassInfoExW(nullptr, "VXApplication", &info)) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &TApplication::AppWndProc;
    wc.lpszClassName = "VXApplication";
    if (!RegisterClassExW(&wc)) throw EOutOfResources("Error creating window class");
  }
  fHandle = CreateWindowExW(0, "VXApplication", fTitle.c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr);
  if (!fHandle) throw EOutOfResources("Error creating window");
  return fHandle;
}

int TApplication::HookMainWindow(TWindowHook Hook) {
  // Keys keep growing, so unhooking removes only that hook even when the same function was hooked
  // twice.
  const int key = fNextHook++;
  fHooks.emplace_back(key, std::move(Hook));
  return key;
}

void TApplication::UnhookMainWindow(int Key) {
  fHooks.erase(std::remove_if(fHooks.begin(), fHooks.end(), [Key](const auto& h) { return h.first == Key; }),
               fHooks.end());
}

void TApplication::ShowException(const std::exception& E) {
  std::string msg = E.what();
  // Messages end with a full stop, as the user reads them.
  if (!msg.empty() && msg.back() != '.') msg += '.';
  MessageBoxW(nullptr, msg.c_str(), fTitle.c_str(), MB_OK | MB_ICONSTOP);
}

void TApplication::HandleException(void* Sender) {
  // This must be called inside a catch block; outside one there is no current exception and it
  // does nothing. Anything not derived from std::exception is reported as "Unknown exception".
  std::exception_ptr ep = std::current_exception();
  if (!ep) return;
  try {
    std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  } catch (...) {
    const std::runtime_error e("Unknown exception");
    if (OnException)
      OnException(Sender, e);
    else
      ShowException(e);
  }
}

bool TApplication::HelpContext(THelpContext Context) {
  bool callHelp = true;
  bool result = false;
  // The answer is OnHelp's, and false without a handler.
  if (OnHelp) result = OnHelp(1 /* HELP_CONTEXT */, Context, callHelp);
  // There is no help viewer behind a help file: nothing more shows.
  return result;
}

void TApplication::SetHint(const std::string& v) {
  if (v == fHint) return;
  fHint = v;
  // OnHint fires only on a change.
  if (auto handler = OnHint) handler(this);
}

void TApplication::HintMouseMessage(TControl* Control) {
  // Moves over the same control return at once, so the show timer is not restarted on each move.
  if (Control == fHintControl) return;
  fHintControl = Control;
  bool show = false;
  std::string hint;
  if (Control) {
    hint = Control->Hint();
    // ShowHint comes from the first control up the chain that has its own.
    TControl* c = Control;
    while (c && c->ParentShowHint() && c->Parent()) c = c->Parent();
    show = c && c->ShowHint();
  }
  fHintShowing = show && !hint.empty();
  SetHint(hint);
  // On a display the tool tip follows: gone at once, back a moment after
  // the mouse reached a control with a hint.
  if (!VXCurrentDisplay()) return;
  HideHintWindow();
  if (fHintShowing) {
    TCustomForm* form = GetParentForm(Control);
    // The tool tip belongs to the form's window.
    fHintOwner = form && form->HandleAllocated() ? form->Handle() : nullptr;
    SetTimer(Handle(), kHintShowTimer, kHintPause, nullptr);
  }
}

void TApplication::CancelHint() {
  fHintShowing = false;
  // With neither window there is no timer to kill and no tip to hide.
  if (fHintWindow || fHandle) HideHintWindow();
}

namespace {

// A tool tip: the hint's text on the info colours, a pop-up of its form.
class THintWindow : public TCustomControl {
 public:
  // csOpaque: Paint covers the whole client area itself.
  THintWindow() : TCustomControl(nullptr) { fControlStyle |= VXStyleBit(csOpaque); }
  void ShowText(const std::string& Text, POINT At, HWND Owner) {
    fText = Text;
    HandleNeeded();
    Canvas()->Font()->Assign(Font());
    // The width adds 4 px of padding each side; the height comes from "Mg", which has both a tall
    // letter and a descender, plus 4.
    const int w = Canvas()->TextWidth(Text) + 8, h = Canvas()->TextHeight("Mg") + 4;
    // Below the mouse's pointer, kept on the screen.
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // With a 1920-wide screen and a tip 200 wide, a mouse at x 1850 puts the tip at 1720. y is 20
    // below the pointer, or above the pointer when that would overrun the bottom.
    int x = std::clamp(int(At.x), 0, std::max(0, sw - w)), y = int(At.y) + 20;
    if (y + h > sh) y = std::max(0, int(At.y) - h - 4);
    SetBounds(x, y, w, h);
    TVXWindowHints hints;
    hints.Role = wrTooltip;
    hints.Sizeable = hints.CanMinimize = hints.CanMaximize = hints.CanClose = false;
    hints.Owner = Owner;
    VXSetWindowHints(Handle(), hints);
    // SW_SHOWNA shows the tip without activating it, so the focus stays in the form.
    ShowWindow(Handle(), SW_SHOWNA);
    Invalidate();
  }

 protected:
  void Paint() override {
    TCanvas* c = Canvas();
    const TRect r = ClientRect();
    vxpaint::Fill(c, r, clInfoBk);
    vxpaint::Frame3D(c, r, clWindowFrame, clWindowFrame);
    c->Font()->Assign(Font());
    c->Font()->SetColor(clInfoText);
    c->Brush()->SetStyle(bsClear);
    // The text sits at 4,2, matching the padding, on a clear brush so the info background shows
    // through.
    c->TextOut(4, 2, fText);
  }

 private:
  std::string fText;
};

}  // namespace

void TApplication::ShowHintWindow() {
  // This runs from the show timer, so the state is checked again: the hint may have gone, or the
  // owner form may have been destroyed.
  if (!fHintShowing || fHint.empty() || !VXCurrentDisplay()) return;
  if (fHintOwner && !IsWindow(fHintOwner)) return;
  if (!fHintWindow) fHintWindow = std::make_unique<THintWindow>();
  POINT at{0, 0};
  GetCursorPos(&at);
  // The short part of a hint "short|long".
  static_cast<THintWindow*>(fHintWindow.get())->ShowText(fHint.substr(0, fHint.find('|')), at, fHintOwner);
  // The tip hides itself after kHintHidePause.
  SetTimer(Handle(), kHintHideTimer, kHintHidePause, nullptr);
}

void TApplication::HideHintWindow() {
  // Both timers are killed, so a pending show cannot pop up after hiding. The window is hidden
  // only when it is showing.
  if (fHandle && IsWindow(fHandle)) {
    KillTimer(fHandle, kHintShowTimer);
    KillTimer(fHandle, kHintHideTimer);
  }
  if (fHintWindow && fHintWindow->HandleAllocated() && IsWindowVisible(fHintWindow->Handle()))
    ShowWindow(fHintWindow->Handle(), SW_HIDE);
}
