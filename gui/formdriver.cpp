// The forms driver.
#include "gui/formdriver.h"

#include <cstdio>
#include <deque>

#include "gui/comctrls.h"
#include "gui/dialogs.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/headless.h"
#include "winui/win_colordlg.h"
#include "winui/win_msgbox.h"

namespace VXFormDriver {

namespace {

// Answers are queued in order and taken by the matching dialog handler one per dialog shown.
struct ColorAnswer {
  bool OK;
  TColor Color;
};
struct FileAnswer {
  bool OK;
  std::vector<std::string> Files;
  int FilterIndex;
};
struct PrinterAnswer {
  bool OK;
  std::string Printer;
  TPrinterOrientation Orientation;
};

// The modal handlers and dialog answers are first-in, first-out queues. Log records every system
// dialog run. The menu fields hold what ChooseMenuItem or TypeInMenu set up until the menu takes
// it.
struct State {
  std::deque<TModalHandler> Modal;
  std::deque<ColorAnswer> Colors;
  std::deque<FileAnswer> Files;
  std::deque<PrinterAnswer> Printers;
  std::deque<int> Boxes;
  std::vector<TVXSystemDialogRun> Log;
  TPopupMenu* MenuOpen = nullptr;
  TMenuItem* MenuChoice = nullptr;
  bool MenuTyping = false;
  std::u16string MenuKeys;
  bool Installed = false;
};

State& S() {
  // The state is never deleted, so it stays usable while other statics are destroyed.
  static State* s = new State;
  return *s;
}

std::string FormName(TCustomForm* F) {
  if (!F->Name().empty()) return F->Name();
  if (!F->Caption().empty()) return "\"" + F->Caption() + "\"";
  return "(unnamed)";
}

std::string ControlName(TControl* C) { return C->Name().empty() ? std::string("(unnamed control)") : C->Name(); }

// Each handler takes the front of its queue. With the queue empty, a dialog is cancelled, except
// the message box, which returns its default button. Each run is appended to Log.
void Install() {
  State& s = S();
  s.Installed = true;
  SetChooseColorHandler([](CHOOSECOLORW& cc) -> BOOL {
    State& st = S();
    TVXSystemDialogRun run{"Color", "", "", false, 0, ""};
    BOOL ok = FALSE;
    if (!st.Colors.empty()) {
      ColorAnswer a = st.Colors.front();
      st.Colors.pop_front();
      if (a.OK) {
        cc.rgbResult = VXColorToRGB(a.Color);
        ok = TRUE;
      }
    }
    char hex[16];
    // Value records the result colour as six hex digits, and is left empty when the dialog is
    // cancelled.
    std::snprintf(hex, sizeof hex, "%06X", unsigned(cc.rgbResult & 0xFFFFFF));
    run.OK = ok;
    run.Value = ok ? hex : "";
    st.Log.push_back(run);
    return ok;
  });
  SetMessageBoxHandler([](HWND, const std::string& Text, const std::string& Caption, UINT Type) {
    State& st = S();
    int answer = VXMessageBoxDefaultButton(Type);
    if (!st.Boxes.empty()) {
      answer = st.Boxes.front();
      st.Boxes.pop_front();
    }
    // A message box counts as OK when the answer is IDOK or IDYES.
    st.Log.push_back(TVXSystemDialogRun{"MessageBox", Caption, Text, answer == IDOK || answer == IDYES, answer, ""});
    return answer;
  });
  VXSetFileDialogHandler([](const TVXFileDialogRequest& Req, TVXFileDialogAnswer& Ans) {
    State& st = S();
    TVXSystemDialogRun run{Req.Save ? "Save" : "Open", Req.Title, Req.FileName, false, 0, ""};
    bool ok = false;
    if (!st.Files.empty()) {
      FileAnswer a = st.Files.front();
      st.Files.pop_front();
      // An answer of OK with no file names counts as cancelled.
      ok = a.OK && !a.Files.empty();
      if (ok) {
        Ans.Files = a.Files;
        Ans.FilterIndex = a.FilterIndex;
        run.Value = a.Files.front();
      }
    }
    run.OK = ok;
    st.Log.push_back(run);
    return ok;
  });
  VXSetPrinterSetupHandler([](const TVXPrinterSetupRequest& Req, TVXPrinterSetupAnswer& Ans) {
    State& st = S();
    TVXSystemDialogRun run{"PrinterSetup", "", Req.Printer, false, 0, ""};
    bool ok = false;
    if (!st.Printers.empty()) {
      PrinterAnswer a = st.Printers.front();
      st.Printers.pop_front();
      ok = a.OK;
      if (ok) {
        // An empty printer name keeps the printer the dialog was opened with.
        Ans.Printer = a.Printer.empty() ? Req.Printer : a.Printer;
        Ans.Orientation = a.Orientation;
        run.Value = Ans.Printer;
      }
    }
    run.OK = ok;
    st.Log.push_back(run);
    return ok;
  });
}

// Handlers are installed on first use by any function that queues or opens something.
void Ensure() {
  if (!S().Installed) Install();
}

// The window and point of a client point of a control.
HWND Target(TControl* C, int& X, int& Y) {
  if (!C) throw EInvalidOperation("No control to act on");
  if (!C->Showing()) throw EInvalidOperation("The control " + ControlName(C) + " is not showing");
  if (auto* w = dynamic_cast<TWinControl*>(C)) return w->Handle();
  X += C->Left();
  Y += C->Top();
  return C->Parent()->Handle();
}

int PhysicalButton(TMouseButton B) {
  // The buttons as the person means them; swapped buttons swap back.
  int b = B == mbLeft ? 0 : B == mbRight ? 1 : 2;
  // Left is 0, right 1 and middle 2. With swapped buttons, left and right trade places; middle
  // stays.
  if (b < 2 && GetSystemMetrics(SM_SWAPBUTTON)) b = 1 - b;
  return b;
}

void Focus(TWinControl* C) {
  if (C->Focused()) return;
  if (!C->CanFocus()) throw EInvalidOperation("The control " + ControlName(C) + " cannot take the focus");
  C->SetFocus();
  // The focus change is processed before the caller continues.
  Settle();
}

}  // namespace

// Every action ends with Settle, so its effects are in place before the next one.
void Settle() { VXHeadless::RunUntilIdle(); }

void OnModal(TModalHandler Handler) {
  Ensure();
  S().Modal.push_back(std::move(Handler));
}

int PendingModalHandlers() { return int(S().Modal.size()); }

void RunModal(TCustomForm* Form) {
  Ensure();
  State& s = S();
  if (s.Modal.empty())
    throw EInvalidOperation("The modal form " + FormName(Form) + " was shown with no handler queued");
  TModalHandler h = std::move(s.Modal.front());
  s.Modal.pop_front();
  // Settling first lets the form finish showing before the handler acts on it.
  Settle();
  if (h) h(Form);
  Settle();
  // After the handler the form must have left its modal loop, otherwise the run fails. A null
  // handler is allowed only if the form closes on its own.
  if (Form->ModalRunning())
    throw EInvalidOperation("The modal form " + FormName(Form) + " was left open by its handler");
}

TMenuItem* TakeMenuChoice(TPopupMenu* Menu) {
  State& s = S();
  // The choice is handed out once, and only to the menu ChooseMenuItem opened; a menu set up for
  // typing gets nothing here.
  if (!Menu || s.MenuOpen != Menu || s.MenuTyping) return nullptr;
  TMenuItem* item = s.MenuChoice;
  s.MenuOpen = nullptr;
  s.MenuChoice = nullptr;
  return item;
}

bool TakeMenuKeys(TPopupMenu* Menu, std::u16string& Keys) {
  State& s = S();
  if (!Menu || s.MenuOpen != Menu || !s.MenuTyping) return false;
  // The keys are handed out once, and only to the menu TypeInMenu opened.
  Keys = std::move(s.MenuKeys);
  s.MenuOpen = nullptr;
  s.MenuTyping = false;
  s.MenuKeys.clear();
  return true;
}

void MouseDown(TControl* Control, int X, int Y, TMouseButton Button) {
  HWND h = Target(Control, X, Y);
  // The mouse moves onto the point before pressing, so hover state matches the press.
  VXHeadless::MouseMove(h, X, Y);
  VXHeadless::MouseDown(h, X, Y, PhysicalButton(Button));
  Settle();
}

void MouseMove(TControl* Control, int X, int Y) {
  HWND h = Target(Control, X, Y);
  VXHeadless::MouseMove(h, X, Y);
  Settle();
}

void MouseUp(TControl* Control, int X, int Y, TMouseButton Button) {
  // The control may have moved or hidden itself while the button was down;
  // the release goes where the mouse is.
  int x = X, y = Y;
  HWND h;
  // No showing check here, so a release is still delivered to a control that hid itself while the
  // button was down.
  if (auto* w = dynamic_cast<TWinControl*>(Control)) {
    h = w->Handle();
  } else {
    x += Control->Left();
    y += Control->Top();
    h = Control->Parent()->Handle();
  }
  VXHeadless::MouseUp(h, x, y, PhysicalButton(Button));
  Settle();
}

void ClickAt(TControl* Control, int X, int Y, TMouseButton Button) {
  MouseDown(Control, X, Y, Button);
  MouseUp(Control, X, Y, Button);
}

void Click(TControl* Control) {
  if (!Control) throw EInvalidOperation("No control to click");
  // The click lands at the control's centre, rounded down.
  ClickAt(Control, Control->Width() / 2, Control->Height() / 2);
}

void Type(TCustomEdit* Edit, const std::string& Text) {
  if (!Edit) throw EInvalidOperation("No edit box to type into");
  // A control that does not take the focus after a click fails the call.
  if (!Edit->Focused()) Click(Edit);
  if (!Edit->Focused()) throw EInvalidOperation("The edit box " + ControlName(Edit) + " does not take the focus");
  // Selecting everything makes the typed text replace the content; empty text deletes the
  // selection instead.
  Edit->SelectAll();
  if (Text.empty()) {
    Key(Edit, VK_DELETE);
    return;
  }
  // Each UTF-16 unit is sent as its own character, so a character above U+FFFF arrives as two
  // surrogates.
  for (char16_t ch : VXUTF8ToUTF16(Text)) {
    VXHeadless::Char(ch);
    Settle();
  }
}

void Key(TWinControl* Control, WORD VirtualKey, TShiftState Shift) {
  if (Control) Focus(Control);
  std::vector<int> mods;
  if (Shift & VXShiftBit(ssShift)) mods.push_back(VK_SHIFT);
  if (Shift & VXShiftBit(ssCtrl)) mods.push_back(VK_CONTROL);
  if (Shift & VXShiftBit(ssAlt)) mods.push_back(VK_MENU);
  // Modifiers go down in Shift, Ctrl, Alt order and come up in reverse. The settle after the key's
  // press lets handlers see it held.
  for (int m : mods) VXHeadless::KeyDown(m);
  VXHeadless::KeyDown(VirtualKey);
  Settle();
  VXHeadless::KeyUp(VirtualKey);
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) VXHeadless::KeyUp(*it);
  Settle();
}

void Select(TCustomComboBox* Combo, int Index) {
  if (!Combo) throw EInvalidOperation("No combo box");
  if (Index < 0 || Index >= Combo->Items()->Count())
    throw EInvalidOperation("The combo box " + ControlName(Combo) + " has no item " + std::to_string(Index));
  if (!Combo->DroppedDown()) Click(Combo);
  TWinControl* list = Combo->DropList();
  if (!list) throw EInvalidOperation("The combo box " + ControlName(Combo) + " did not drop down");
  const int ih = Combo->ItemHeight();
  // Visible rows are the list's height less 2, divided by the item height, and at least 1. The
  // wheel scrolls up while Index is above the first row and down while below the last, for at most
  // 10000 turns.
  const int rows = std::max(1, (list->Height() - 2) / ih);
  for (int guard = 0; guard < 10000 && (Index < Combo->DropTopIndex() || Index >= Combo->DropTopIndex() + rows);
       ++guard) {
    VXHeadless::Wheel(list->Handle(), 1, 1, Index < Combo->DropTopIndex() ? WHEEL_DELTA : -WHEEL_DELTA);
    Settle();
  }
  // Example: item height 16, top index 3 and Index 5 give y = 1 + 32 + 8 = 41.
  ClickAt(list, list->Width() / 2, 1 + (Index - Combo->DropTopIndex()) * ih + ih / 2);
}

namespace {
void ScrollTo(TCustomListBox* List, int Index) {
  for (int guard = 0; guard < 10000; ++guard) {
    const TRect r = List->ItemRect(Index);
    const int bottom = List->ClientHeight() - 2;
    // Scrolling stops once the item lies fully inside the 2-pixel inset, when the list is already
    // at its top, or when a wheel turn no longer changes TopIndex.
    if (r.Top >= 2 && r.Bottom <= bottom) return;
    if (r.Top < 2 && List->TopIndex() == 0) return;
    const int top = List->TopIndex();
    HWND h = List->Handle();
    VXHeadless::Wheel(h, List->Width() / 2, List->Height() / 2, r.Top < 2 ? WHEEL_DELTA : -WHEEL_DELTA);
    Settle();
    if (List->TopIndex() == top) return;
  }
}
}  // namespace

void Select(TCustomListBox* List, int Index) {
  if (!List) throw EInvalidOperation("No list box");
  if (Index < 0 || Index >= List->Count())
    throw EInvalidOperation("The list box " + ControlName(List) + " has no item " + std::to_string(Index));
  ScrollTo(List, Index);
  const TRect r = List->ItemRect(Index);
  ClickAt(List, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

void CheckItem(TCheckListBox* List, int Index, bool Checked) {
  if (!List) throw EInvalidOperation("No check list");
  if (Index < 0 || Index >= List->Count())
    throw EInvalidOperation("The check list " + ControlName(List) + " has no item " + std::to_string(Index));
  // An item already in the wanted state is not clicked.
  if (List->Checked(Index) == Checked) return;
  ScrollTo(List, Index);
  const TRect r = List->CheckRect(Index);
  ClickAt(List, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

void Slide(TTrackBar* TrackBar, int Position) {
  if (!TrackBar) throw EInvalidOperation("No track bar");
  if (Position < TrackBar->Min() || Position > TrackBar->Max())
    throw EInvalidOperation("The track bar " + ControlName(TrackBar) + " cannot reach " + std::to_string(Position));
  if (Position == TrackBar->Position()) return;
  const TRect t = TrackBar->ThumbRect();
  const int cx = (t.Left + t.Right) / 2, cy = (t.Top + t.Bottom) / 2;
  const bool horz = TrackBar->Orientation() == trHorizontal;
  const int from = TrackBar->PositionToPixel(TrackBar->Position());
  const int to = TrackBar->PositionToPixel(Position);
  MouseDown(TrackBar, cx, cy);
  // The thumb is dragged by the pixel distance between the two positions. Example: pixels 20 and
  // 80 move it 60 pixels.
  MouseMove(TrackBar, horz ? cx + (to - from) : cx, horz ? cy : cy + (to - from));
  MouseUp(TrackBar, horz ? cx + (to - from) : cx, horz ? cy : cy + (to - from));
  // Arrow keys then correct any rounding, stopping when a key no longer moves the thumb.
  for (int guard = 0; guard < 100000 && TrackBar->Position() != Position; ++guard) {
    const int before = TrackBar->Position();
    Key(TrackBar, Position > before ? VK_RIGHT : VK_LEFT);
    if (TrackBar->Position() == before) break;
  }
}

void Step(TUpDown* UpDown, int Steps) {
  if (!UpDown) throw EInvalidOperation("No up-down");
  const TRect r = UpDown->ButtonRect(Steps >= 0 ? btNext : btPrev);
  // One click per step on the next or previous button; zero steps click nothing.
  for (int i = 0; i < (Steps < 0 ? -Steps : Steps); ++i) ClickAt(UpDown, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

void TabTo(TPageControl* PageControl, TTabSheet* Page) {
  if (!PageControl || !Page || Page->PageControl() != PageControl)
    throw EInvalidOperation("The page is not a page of this page control");
  const int i = Page->TabIndex();
  if (i < 0) throw EInvalidOperation("The page " + ControlName(Page) + " shows no tab");
  const TRect r = PageControl->TabRect(i);
  ClickAt(PageControl, (r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2);
}

void ChooseMenuItem(TPopupMenu* Menu, TMenuItem* Item, TControl* At) {
  Ensure();
  if (!Menu || !Item || !Menu->Contains(Item) || Item == Menu->Items())
    throw EInvalidOperation("The item is not in the menu");
  // The item and each parent up to the root must be enabled, visible and not a separator.
  for (TMenuItem* p = Item; p && p != Menu->Items(); p = p->Parent())
    if (!p->Enabled() || !p->Visible() || p->IsLine())
      throw EInvalidOperation("The menu item \"" + Item->Caption() + "\" cannot be chosen");
  State& s = S();
  // The choice is set before the menu opens. If MenuOpen is still set after settling, the popup
  // never took it, so the call clears it and fails.
  s.MenuOpen = Menu;
  s.MenuChoice = Item;
  // With a control, a right click at its centre opens its popup; otherwise the menu pops up at
  // 0,0.
  if (At)
    ClickAt(At, At->Width() / 2, At->Height() / 2, mbRight);
  else
    Menu->Popup(0, 0);
  Settle();
  if (s.MenuOpen) {
    s.MenuOpen = nullptr;
    s.MenuChoice = nullptr;
    throw EInvalidOperation("The menu did not open");
  }
}

void TypeInMenu(TPopupMenu* Menu, const std::u16string& Keys, TControl* At) {
  Ensure();
  if (!Menu) throw EInvalidOperation("No menu to type in");
  State& s = S();
  s.MenuOpen = Menu;
  s.MenuChoice = nullptr;
  s.MenuTyping = true;
  s.MenuKeys = Keys;
  if (At)
    ClickAt(At, At->Width() / 2, At->Height() / 2, mbRight);
  else
    Menu->Popup(0, 0);
  Settle();
  if (s.MenuOpen) {
    s.MenuOpen = nullptr;
    s.MenuTyping = false;
    s.MenuKeys.clear();
    throw EInvalidOperation("The menu did not open");
  }
}

void CloseBox(TCustomForm* Form) {
  if (!Form || !Form->HandleAllocated()) throw EInvalidOperation("No form to close");
  // SC_CLOSE is posted, the same request the caption's close button sends, and handled during
  // Settle.
  PostMessageW(Form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
  Settle();
}

void ResizeForm(TCustomForm* Form, int Width, int Height) {
  if (!Form) throw EInvalidOperation("No form to resize");
  HWND h = Form->Handle();
  // SetBounds runs between the enter and exit messages, as during a resize with the mouse.
  SendMessageW(h, WM_ENTERSIZEMOVE, 0, 0);
  Form->SetBounds(Form->Left(), Form->Top(), Width, Height);
  Settle();
  SendMessageW(h, WM_EXITSIZEMOVE, 0, 0);
  Settle();
}

void Advance(uint32_t Milliseconds) { VXHeadless::Advance(Milliseconds); }

// Negative counts become 0.
void HoldButtonForPolls(int Count) { VXHeadless::HoldButtonForPolls(Count < 0 ? 0 : Count); }

void AnswerColorDialog(bool OK, TColor Color) {
  Ensure();
  S().Colors.push_back(ColorAnswer{OK, Color});
}

void AnswerFileDialog(bool OK, const std::string& FileName, int FilterIndex) {
  // An empty file name becomes an empty list, which the file handler treats as cancelled.
  AnswerFileDialog(OK, FileName.empty() ? std::vector<std::string>{} : std::vector<std::string>{FileName}, FilterIndex);
}

void AnswerFileDialog(bool OK, const std::vector<std::string>& FileNames, int FilterIndex) {
  Ensure();
  S().Files.push_back(FileAnswer{OK, FileNames, FilterIndex});
}

void AnswerPrinterSetup(bool OK, const std::string& PrinterName, TPrinterOrientation Orientation) {
  Ensure();
  S().Printers.push_back(PrinterAnswer{OK, PrinterName, Orientation});
}

void AnswerMessageBox(int Button) {
  Ensure();
  S().Boxes.push_back(Button);
}

const std::vector<TVXSystemDialogRun>& SystemDialogLog() { return S().Log; }

void Reset() {
  State& s = S();
  s.Modal.clear();
  s.Colors.clear();
  s.Files.clear();
  s.Printers.clear();
  s.Boxes.clear();
  s.Log.clear();
  s.MenuOpen = nullptr;
  s.MenuChoice = nullptr;
  s.MenuTyping = false;
  s.MenuKeys.clear();
  // Install runs again even if already installed, putting the driver's handlers back in place.
  Install();
}

}  // namespace VXFormDriver
