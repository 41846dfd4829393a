// The standard controls: labels, buttons, check boxes, edits, combo boxes,
// list boxes and group boxes. They paint themselves through GDI on their
// windows (a label on its parent's); a disabled control writes its text in
// clGrayText.
//
// Events follow the window library the dialogs were written for: a change
// made by the program fires what the control would fire for it (an edit's
// OnChange, a check box's OnClick), and none for a list's item index; a
// user's choice fires OnClick (and a combo box's OnChange).
#pragma once
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "gui/classes.h"
#include "gui/controls.h"
#include "gui/edit_index.h"

class TCustomImageList;
class TCustomForm;
class TComboDropList;
class TPopupMenu;
class VXFontFace;

using TModalResult = int;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

// Owner-draw state (bit n stands for ordinal n).
enum TOwnerDrawStateItem {
  odSelected,
  odGrayed,
  odDisabled,
  odChecked,
  odFocused,
  odDefault,
  odHotLight,
  odInactive,
  odNoAccel,
  odNoFocusRect,
  odReserved1,
  odReserved2,
  odComboBoxEdit
};
using TOwnerDrawState = uint16_t;
constexpr TOwnerDrawState VXOwnerDrawBit(TOwnerDrawStateItem i) { return TOwnerDrawState(1u << unsigned(i)); }
// Draws item Index of Control into Rect of the control's canvas.
using TDrawItemEvent = std::function<void(void* Control, int Index, const TRect& Rect, TOwnerDrawState State)>;

// The caption without its accelerator marks ("&&" stands for "&").
std::string VXStripAccelChars(const std::string& Caption);
// The access letter of a caption: the character after its first single
// '&' (0 for none).
uint32_t VXAccelCharOf(const std::string& Caption);
// Width and height of Text in Font (on a memory DC).
TSize VXMeasureText(TFont* Font, const std::string& Text);

// ---------------------------------------------------------------------------

// A caption drawn on the parent: TextOut at the top-left corner (or as
// Alignment says) in the label's font, on its colour unless Transparent.
// AutoSize (on) makes the label as large as its caption.
class TLabel : public TGraphicControl {
 public:
  explicit TLabel(TComponent* AOwner = nullptr);
  bool Transparent() const { return fTransparent; }
  void SetTransparent(bool v);
  bool AutoSize() const { return fAutoSize; }
  void SetAutoSize(bool v);
  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);
  TTextLayout Layout() const { return fLayout; }
  void SetLayout(TTextLayout v);
  bool ShowAccelChar() const { return fShowAccelChar; }
  void SetShowAccelChar(bool v);
  // Stored only.
  bool WordWrap() const { return fWordWrap; }
  void SetWordWrap(bool v) { fWordWrap = v; }
  TWinControl* FocusControl() const { return fFocusControl; }
  void SetFocusControl(TWinControl* v) { fFocusControl = v; }

 protected:
  void Paint() override;
  void CMTextChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;

 private:
  void AdjustBounds();
  bool fTransparent = false;
  bool fAutoSize = true;
  TAlignment fAlignment = taLeftJustify;
  TTextLayout fLayout = tlTop;
  bool fShowAccelChar = true;
  bool fWordWrap = false;
  TWinControl* fFocusControl = nullptr;
};

// A push button. Click (a person's, or the program's) first gives the form
// the button's ModalResult, then fires OnClick. Enter presses the focused
// button, else the Default one; Escape the Cancel one.
class TButton : public TCustomControl {
 public:
  explicit TButton(TComponent* AOwner = nullptr);
  bool Default() const { return fDefault; }
  void SetDefault(bool v);
  bool Cancel() const { return fCancel; }
  void SetCancel(bool v) { fCancel = v; }
  TModalResult ModalResult() const { return fModalResult; }
  void SetModalResult(TModalResult v) { fModalResult = v; }
  void Click() override;
  // Shown pressed (while the mouse or space bar holds it).
  bool Pressed() const { return fPressed; }

 protected:
  void Paint() override;
  // The caption (and, in a derived button, a glyph) inside Rect.
  virtual void PaintContent(const TRect& Rect);
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  bool fDefault = false;
  bool fCancel = false;
  TModalResult fModalResult = 0;
  bool fPressed = false;
  bool fTracking = false;
};

// The button that Enter (VK_RETURN) or Escape (VK_ESCAPE) presses on Form:
// the focused button, else the default one, for Enter; the cancel button
// for Escape. Null for none (buttons that cannot take the focus count not).
TButton* VXDialogKeyButton(TCustomForm* Form, WORD Key);

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

// A check box: changing its state (by a click or the program) fires OnClick.
class TCheckBox : public TCustomControl {
 public:
  explicit TCheckBox(TComponent* AOwner = nullptr);
  bool Checked() const { return fState == cbChecked; }
  void SetChecked(bool v) { SetState(v ? cbChecked : cbUnchecked); }
  TCheckBoxState State() const { return fState; }
  void SetState(TCheckBoxState v);
  bool AllowGrayed() const { return fAllowGrayed; }
  void SetAllowGrayed(bool v) { fAllowGrayed = v; }
  // taRightJustify (the default): the box left, the caption right of it.
  TAlignment Alignment() const { return fAlignment; }
  void SetAlignment(TAlignment v);

 protected:
  void Paint() override;
  // A click moves to the next state (grayed only when allowed).
  virtual void Toggle();
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  TCheckBoxState fState = cbUnchecked;
  bool fAllowGrayed = false;
  TAlignment fAlignment = taRightJustify;
  bool fDown = false;
};

// A one-line edit box. Every change of its text (typed or set) fires
// OnChange. Besides typing, a person has the clipboard (Ctrl+C and
// Ctrl+Insert copy, Ctrl+X and Shift+Delete cut, Ctrl+V and Shift+Insert
// paste), Ctrl+Z (undo) and, on a right click where the control has no
// PopupMenu, the edit's own menu; WM_COPY, WM_CUT, WM_PASTE, WM_CLEAR,
// WM_UNDO, EM_UNDO, EM_CANUNDO, EM_EMPTYUNDOBUFFER, EM_LIMITTEXT,
// EM_SETSEL, EM_GETSEL and EM_GETFIRSTVISIBLELINE (winui/win_edit.h) do the
// same from code.
//
// The selection runs from its anchor to the caret. Shift with Left, Right,
// Home and End moves the caret and keeps the anchor; Ctrl with Left and
// Right moves by words (a word: a run of letters and digits, or of other
// marks; the spaces after it go with it); a drag selects from the press
// to the pointer, and scrolls the text while the pointer is past an edge;
// a double click selects the word under it (and a drag then goes by
// words); Shift with a click extends the selection. Typing, Backspace,
// Delete and a paste replace the selection. A focused box shows the
// selection highlighted, else the caret.
//
// The box scrolls sideways to keep the caret in view, as little as it
// must, and leaves no room right of the text while text is scrolled out on
// the left. Control characters show as spaces; a paste brings them in as
// spaces (a tab too), and only its first line.
//
// A click, a key, a paint and a move of the selection cost what the text
// in view and the change need, whatever the text's length: the width of
// each character is measured once, when it enters the text, and looked up
// through TVXEditIndex; the window answers WM_GETTEXT from Text() rather
// than keeping a copy.
class TCustomEdit : public TCustomControl {
 public:
  explicit TCustomEdit(TComponent* AOwner = nullptr);
  ~TCustomEdit() override;
  // The box holds well-formed UTF-8: bytes that are none become U+FFFD.
  void SetText(const std::string& v) override;
  // A person cannot change the text (copying still works).
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool v) { fReadOnly = v; }
  // Characters at most (0: no limit); typing and pasting stop there.
  int MaxLength() const { return fMaxLength; }
  void SetMaxLength(int v) { fMaxLength = v < 0 ? 0 : v; }
  // Focus from the keyboard (not from a click) selects the whole text.
  bool AutoSelect() const { return fAutoSelect; }
  void SetAutoSelect(bool v) { fAutoSelect = v; }
  // Only digits can be typed.
  bool NumbersOnly() const { return fNumbersOnly; }
  void SetNumbersOnly(bool v) { fNumbersOnly = v; }
  // The selection in UTF-16 units of the text. SetSelStart puts the caret
  // there with nothing selected; SetSelLength selects from SelStart on,
  // the caret at the selection's end.
  int SelStart() const { return std::min(fAnchor, fCaret); }
  void SetSelStart(int v);
  int SelLength() const { return fCaret > fAnchor ? fCaret - fAnchor : fAnchor - fCaret; }
  void SetSelLength(int v);
  std::string SelText() const;
  // Replaces the selection (OnChange when the text changes); this change
  // cannot be undone.
  void SetSelText(const std::string& v);
  void SelectAll();
  void Clear() { SetText(""); }

  // The shared clipboard's text (CF_UNICODETEXT, lines ending in CR LF):
  // the selection is copied; cut (copied, then deleted); replaced by the
  // clipboard's text up to its first line break, as far as MaxLength
  // leaves room; or deleted without the clipboard. A read-only box only
  // copies.
  void CopyToClipboard() { Perform(WM_COPY, 0, 0); }
  void CutToClipboard() { Perform(WM_CUT, 0, 0); }
  void PasteFromClipboard() { Perform(WM_PASTE, 0, 0); }
  void ClearSelection();
  // One level of undo, as the platform's edit box keeps it: Undo takes back
  // the last change a person made (a run of typed characters, of deleted
  // ones, a cut or a paste) and selects what it put back; the next Undo
  // takes that back in turn. Text set by the program, and a read-only box,
  // have nothing to undo.
  bool CanUndo() const;
  void Undo();
  void ClearUndo();
  // The edit's own menu: "&Undo", "Cu&t", "&Copy", "&Paste", "&Delete" and
  // "Select &All" with the platform's separators, each enabled only where
  // it can act now.
  TPopupMenu* EditMenu();
  TNotifyEvent OnChange;

 protected:
  void Paint() override;
  virtual void Change();
  void Dispatch(TMessage& Message) override;
  void CMTextChanged(TMessage& Message) override;
  void CMFontChanged(TMessage& Message) override;
  void CMWantSpecialKey(TMessage& Message) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char16_t& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void WMRButtonUp(TMessage& Message) override;
  void WMSize(TMessage& Message) override;
  void WMTimer(TMessage& Message) override;
  void WMCaptureChanged(TMessage& Message) override;
  void DoEnter() override;
  void DoExit() override;

 private:
  // How a change enters the undo record: typed characters join the run
  // typed before them, deleted ones the run deleted next to them.
  enum TEditKind { ekTyped, ekErased, ekOther, ekProgram };
  // What a held left button does: nothing, selects characters, or words
  // (after a double click).
  enum TDrag { dgNone, dgChars, dgWords };
  // Replaces the selection by With (UTF-8, cut to what MaxLength leaves
  // room for); false when nothing changed. The control may be gone when it
  // returns true (a handler of OnChange may free it).
  bool Replace(const std::string& With, TEditKind Kind);
  // Units Start to End replaced by With, the selection then Anchor to
  // Caret, OnChange; false when the text stays as it was. The same warning.
  bool Splice(int Start, int End, const std::string& With, int Anchor, int Caret);
  void CopySelection();
  void Cut();
  void Paste();
  void DeleteSelection();
  bool DoUndo();
  // Selects units Start to End (-1: the end of the text; a Start of -1
  // selects nothing), the caret at End.
  void Select(int Start, int End);
  // The caret moved to Caret, the anchor with it unless Extend.
  void MoveCaret(int Caret, bool Extend);
  // After the selection moved: the view follows the caret, and shows it.
  void SelectionMoved();
  void ScrollToCaret();
  // The character boundaries next to Unit, and the word moves from it.
  int NextUnit(int Unit) const;
  int PrevUnit(int Unit) const;
  int WordRight(int Unit) const;
  int WordLeft(int Unit) const;
  // The word (or run of spaces, or of marks) of the character at Unit.
  void WordAt(int Unit, int& Start, int& End) const;
  // The pixel of the text (0 at its start) under client X.
  int64_t TextX(int X) const;
  // A held left button at client X; the timer that scrolls while the
  // pointer is past an edge, started and stopped as X asks.
  void DragTo(int X);
  void DragScroll();
  void EndDrag();
  // The advance of a character as the box shows it (TVXEditIndex's
  // units), measured once per font.
  int64_t MeasureChar(uint32_t CodePoint);
  TVXEditIndex::TMeasure Measure();
  void Reindex();
  int TextLeft() const { return 4; }
  struct TUndoRecord {
    bool Has = false;
    TEditKind Kind = ekOther;
    int Pos = 0;             // where the change began
    std::string Removed;     // what it took away
    int InsertedLength = 0;  // and what it put there (units)
  };
  bool fEditing = false;
  char16_t fHighSurrogate = 0;
  bool fReadOnly = false;
  int fMaxLength = 0;
  bool fAutoSelect = true;
  bool fNumbersOnly = false;
  int fAnchor = 0, fCaret = 0;
  int fFirst = 0;  // the first unit in view
  TDrag fDrag = dgNone;
  int fWordStart = 0, fWordEnd = 0;  // the word a double click selected
  int fDragX = 0;
  bool fDragTimer = false;
  bool fClickFocus = false;  // focus is coming from a click
  TUndoRecord fUndo;
  TVXEditIndex fIndex;
  std::shared_ptr<const VXFontFace> fFace;
  std::unordered_map<uint32_t, int64_t> fAdvances;
  std::unique_ptr<TPopupMenu> fEditMenu;
};

class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };

// A combo box with a drop-down list. Its Items never sort. Setting
// ItemIndex fires nothing; a person's choice from the list (or with the
// arrow keys) fires OnClick, then OnChange, even for the entry already
// chosen. The owner-draw styles draw the items through OnDrawItem on
// Canvas.
class TCustomComboBox : public TCustomControl {
 public:
  explicit TCustomComboBox(TComponent* AOwner = nullptr);
  ~TCustomComboBox() override;
  TStrings* Items() { return fItems.get(); }
  int ItemIndex() const { return fItemIndex; }
  // -1, or an index outside the items, clears the choice.
  void SetItemIndex(int v);
  TComboBoxStyle Style() const { return fStyle; }
  void SetStyle(TComboBoxStyle v);
  int ItemHeight() const { return fItemHeight; }
  void SetItemHeight(int v);
  int DropDownCount() const { return fDropDownCount; }
  void SetDropDownCount(int v) { fDropDownCount = v > 0 ? v : 1; }
  bool DroppedDown() const;
  void SetDroppedDown(bool v);
  // The drop-down list while it is shown (null otherwise).
  TWinControl* DropList() const;
  // The first item shown in the drop-down list.
  int DropTopIndex() const { return fDropTop; }
  // Owner-draw: the item's text drawn by the default handling.
  void DrawItem(int Index, const TRect& Rect, TOwnerDrawState State);
  TDrawItemEvent OnDrawItem;
  TNotifyEvent OnChange;
  TNotifyEvent OnDropDown;
  TNotifyEvent OnCloseUp;

 protected:
  friend class TComboDropList;
  void Paint() override;
  // A person chose item Index: sets it, then OnClick, then OnChange.
  virtual void UserSelect(int Index);
  virtual void Change();
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void CMWantSpecialKey(TMessage& Message) override;
  void DoExit() override;
  void DoEnter() override;

 private:
  void ItemsChanged();
  std::unique_ptr<TStrings> fItems;
  int fItemIndex = -1;
  TComboBoxStyle fStyle = csDropDown;
  int fItemHeight = 16;
  int fDropDownCount = 8;
  int fDropTop = 0;
  std::unique_ptr<TComboDropList> fDropList;
};

class TComboBox : public TCustomComboBox {
 public:
  using TCustomComboBox::TCustomComboBox;
};

enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable, lbVirtual, lbVirtualOwnerDraw };

// A list box. Its Items never sort. Setting ItemIndex fires nothing; a
// person's click on an item selects it and fires OnClick. With MultiSelect
// a click selects that item alone, Ctrl+click toggles it, Shift+click
// selects the range from the anchor (the last item clicked without Shift)
// and Ctrl+Shift+click adds that range; the arrow keys move likewise, with
// Shift extending the range. A vertical scroll bar shows while the items
// exceed the rows in view.
class TCustomListBox : public TCustomControl {
 public:
  explicit TCustomListBox(TComponent* AOwner = nullptr);
  ~TCustomListBox() override;
  TStrings* Items() { return fItems.get(); }
  int Count() const { return fItems->Count(); }
  int ItemIndex() const { return fItemIndex; }
  // -1, or an index outside the items, clears the choice; the item is
  // scrolled into view.
  void SetItemIndex(int v);
  TListBoxStyle Style() const { return fStyle; }
  void SetStyle(TListBoxStyle v);
  int ItemHeight() const { return fItemHeight; }
  void SetItemHeight(int v);
  int TopIndex() const { return fTopIndex; }
  void SetTopIndex(int v);
  bool MultiSelect() const { return fMultiSelect; }
  void SetMultiSelect(bool v);
  bool Selected(int Index) const;
  void SetSelected(int Index, bool v);
  int SelCount() const;
  // The rectangle of an item (in client coordinates; may lie outside).
  TRect ItemRect(int Index);
  // The item at a client point; -1 (with Existing) or Count past the last.
  int ItemAtPos(const TPoint& Pos, bool Existing);
  // Rows that fit in the client area.
  int VisibleRows();
  void Clear() { fItems->Clear(); }
  // The default drawing of an item (text, selection colours).
  virtual void DrawItem(int Index, const TRect& Rect, TOwnerDrawState State);
  TDrawItemEvent OnDrawItem;

 protected:
  void Paint() override;
  // The left offset of an item's content (a check list's box comes first)
  // and the painting of that strip.
  virtual int ItemIndent() const { return 0; }
  virtual void PaintIndent(int /*Index*/, const TRect& /*Rect*/) {}
  // A click on item Index at X (client coordinates) with the modifiers of
  // Shift held.
  virtual void ItemClicked(int Index, int X, TShiftState Shift);
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;
  void CMWantSpecialKey(TMessage& Message) override;
  void DoEnter() override;
  void DoExit() override;
  void CreateWnd() override;
  void WMSize(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  virtual void ItemsChanged();
  TRect InnerRect();
  std::unique_ptr<TStrings> fItems;
  std::vector<bool> fSelected;

 private:
  void MakeVisible(int Index);
  // Multi-selection: the items from the anchor to Index alone, or added.
  void SelectRange(int Index, bool Add);
  // The window's scroll bar from the items, the rows and TopIndex.
  void UpdateScrollBar();
  int fItemIndex = -1;
  int fAnchor = -1;
  bool fUpdatingBar = false;
  TListBoxStyle fStyle = lbStandard;
  int fItemHeight = 16;
  int fTopIndex = 0;
  bool fMultiSelect = false;
};

class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
};

// A list box with a check box in front of every item. Setting Checked
// fires nothing; a person's click on an item's box toggles it and fires
// OnClickCheck.
class TCheckListBox : public TCustomListBox {
 public:
  explicit TCheckListBox(TComponent* AOwner = nullptr);
  bool Checked(int Index) const;
  void SetChecked(int Index, bool v);
  TCheckBoxState State(int Index) const;
  void SetState(int Index, TCheckBoxState v);
  bool ItemEnabled(int Index) const;
  void SetItemEnabled(int Index, bool v);
  bool AllowGrayed() const { return fAllowGrayed; }
  void SetAllowGrayed(bool v) { fAllowGrayed = v; }
  // The box of an item (client coordinates).
  TRect CheckRect(int Index);
  TNotifyEvent OnClickCheck;

 protected:
  int ItemIndent() const override { return 16; }
  void PaintIndent(int Index, const TRect& Rect) override;
  void ItemClicked(int Index, int X, TShiftState Shift) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void ItemsChanged() override;

 private:
  void ToggleItem(int Index);
  std::vector<TCheckBoxState> fStates;
  std::vector<bool> fItemEnabled;
  bool fAllowGrayed = false;
};

// A frame with a caption around other controls.
class TGroupBox : public TCustomControl {
 public:
  explicit TGroupBox(TComponent* AOwner = nullptr);

 protected:
  void Paint() override;
};
