// The standard controls.
#include "gui/stdctrls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "gui/ctrlpaint.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "platform/utf.h"
#include "winui/display.h"
#include "winui/font_face.h"
#include "winui/gdi_text.h"
#include "winui/win_clipboard.h"
#include "winui/win_edit.h"
#include "winui/win_paint.h"
#include "winui/win_scroll.h"

using namespace vxpaint;

namespace {

// Clears only the csClickEvents bit from a style. The button, check box, combo box and list box
// that clear it call Click themselves from their own mouse and key handlers.
constexpr TControlStyle kNoClick = ~VXStyleBit(csClickEvents);

// Clips the canvas to R until the object goes.
class ClipTo {
 public:
  // SaveDC records the DC state before the clip is narrowed, and the destructor restores it. The
  // clip therefore lasts exactly as long as the object, even when an exception leaves the scope.
  ClipTo(TCanvas* C, const TRect& R) : fDC(C->Handle()), fSaved(SaveDC(fDC)) {
    IntersectClipRect(fDC, R.Left, R.Top, R.Right, R.Bottom);
  }
  ~ClipTo() { RestoreDC(fDC, fSaved); }

 private:
  HDC fDC;
  int fSaved;
};

// This is a hit test in client coordinates. The right and bottom edges count as outside.
bool Inside(TControl* C, int X, int Y) { return X >= 0 && Y >= 0 && X < C->Width() && Y < C->Height(); }

// Walks depth first, so buttons inside nested windowed controls are collected too, in the order of
// their parents' Controls lists.
void CollectButtons(TWinControl* Parent, std::vector<TButton*>& Out) {
  for (int i = 0; i < Parent->ControlCount(); ++i) {
    TControl* c = Parent->Controls(i);
    if (auto* b = dynamic_cast<TButton*>(c)) Out.push_back(b);
    if (auto* w = dynamic_cast<TWinControl*>(c)) CollectButtons(w, Out);
  }
}

}  // namespace

// "&&" becomes one literal "&", and any other "&" is dropped, a trailing one too. For example,
// "Cu&t" gives "Cut" and "A&&B" gives "A&B".
std::string VXStripAccelChars(const std::string& Caption) {
  std::string r;
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&') {
      if (i + 1 < Caption.size() && Caption[i + 1] == '&') r += '&', ++i;
      continue;
    }
    r += Caption[i];
  }
  return r;
}

// Returns the code point after the first single "&". Pairs of "&&" are skipped, and a caption with
// no such mark, or ending in "&", gives 0. For example, "Save && E&xit" gives 'x'.
uint32_t VXAccelCharOf(const std::string& Caption) {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] == '&') {
      ++i;
      continue;
    }
    size_t at = i + 1;
    // VXNextUTF8 reads from at, so a letter of several bytes comes back as one code point.
    return VXNextUTF8(Caption, at);
  }
  return 0;
}

TSize VXMeasureText(TFont* Font, const std::string& Text) {
  // Text is measured on a memory DC that belongs to no window, so this works before any control
  // has a handle.
  HDC dc = CreateCompatibleDC(nullptr);
  TSize sz{0, 0};
  {
    TCanvas c;
    c.SetHandle(dc);
    c.Font()->Assign(Font);
    sz = c.TextExtent(Text);
    // The canvas lets go of dc inside its own scope, before DeleteDC runs below.
    c.SetHandle(nullptr);
  }
  DeleteDC(dc);
  return sz;
}

// ---------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent* AOwner) : TGraphicControl(AOwner) {
  // The label starts opaque to match fTransparent being false, and SetTransparent keeps the
  // csOpaque bit in step with it.
  fControlStyle |= VXStyleBit(csOpaque);
  fParentColor = true;
  // The default size is 65 by 17.
  SetBoundsFields(0, 0, 65, 17);
}

void TLabel::SetTransparent(bool v) {
  if (v == fTransparent) return;
  fTransparent = v;
  if (v)
    fControlStyle &= ~VXStyleBit(csOpaque);
  else
    fControlStyle |= VXStyleBit(csOpaque);
  Invalidate();
}

void TLabel::SetAutoSize(bool v) {
  // AdjustBounds does nothing unless fAutoSize is set, so turning AutoSize off keeps the current
  // size.
  fAutoSize = v;
  AdjustBounds();
}

void TLabel::SetAlignment(TAlignment v) {
  fAlignment = v;
  Invalidate();
}

void TLabel::SetLayout(TTextLayout v) {
  fLayout = v;
  Invalidate();
}

void TLabel::SetShowAccelChar(bool v) {
  fShowAccelChar = v;
  AdjustBounds();
  Invalidate();
}

void TLabel::AdjustBounds() {
  if (!fAutoSize) return;
  const std::string text = fShowAccelChar ? VXStripAccelChars(Caption()) : Caption();
  // An empty caption is measured as "W" to get the height of one line, then its width is set to 0.
  // An empty auto-sized label therefore keeps a line's height but no width.
  TSize sz = VXMeasureText(Font(), text.empty() ? std::string("W") : text);
  if (text.empty()) sz.cx = 0;
  // Left and Top are kept, and only the size follows the text.
  SetBounds(Left(), Top(), sz.cx, sz.cy);
}

void TLabel::CMTextChanged(TMessage& Message) {
  // The base handler runs first, so the caption or font read by AdjustBounds already holds the new
  // value.
  TGraphicControl::CMTextChanged(Message);
  AdjustBounds();
}

void TLabel::CMFontChanged(TMessage& Message) {
  TGraphicControl::CMFontChanged(Message);
  AdjustBounds();
}

void TLabel::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  if (!fTransparent) Fill(c, r, Color());
  c->Font()->Assign(Font());
  const std::string text = fShowAccelChar ? VXStripAccelChars(Caption()) : Caption();
  const TSize sz = c->TextExtent(text);
  int x = 0, y = 0;
  // With a client width of 100 and text 40 wide, centring gives x = 30 and right justification
  // gives x = 60. Text wider than the client gets a negative x.
  if (fAlignment == taCenter) x = (r.Right - sz.cx) / 2;
  if (fAlignment == taRightJustify) x = r.Right - sz.cx;
  if (fLayout == tlCenter) y = (r.Bottom - sz.cy) / 2;
  if (fLayout == tlBottom) y = r.Bottom - sz.cy;
  vxpaint::Text(c, x, y, text, TextColor(this, Font()->Color()));
}

// ---------------------------------------------------------------------------
// TButton

TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
  // Click fires only from MouseUp and KeyUp below, not from any click handling of the base
  // control.
  fControlStyle = (fControlStyle & kNoClick) | VXStyleBit(csOpaque);
  SetTabStop(true);
  SetBoundsFields(0, 0, 75, 25);
}

void TButton::SetDefault(bool v) {
  fDefault = v;
  Invalidate();
}

void TButton::Click() {
  // The form's ModalResult is set before the base Click runs, so an OnClick handler already sees
  // the button's value and can change it.
  if (TCustomForm* f = GetParentForm(this)) f->SetModalResult(fModalResult);
  TCustomControl::Click();
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    // The button takes focus on the press itself. fTracking means the left press began here, and
    // fPressed means the button is drawn down.
    if (CanFocus() && !Focused()) SetFocus();
    fTracking = fPressed = true;
    Invalidate();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TButton::MouseMove(TShiftState Shift, int X, int Y) {
  // While tracking, fPressed follows whether the pointer is inside, and the button is redrawn only
  // when that changes.
  if (fTracking && fPressed != Inside(this, X, Y)) {
    fPressed = !fPressed;
    Invalidate();
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  // Whether this is a click is decided before the press state is reset. Click runs after the base
  // MouseUp, so OnMouseUp handlers run before OnClick.
  const bool click = Button == mbLeft && fTracking && Inside(this, X, Y);
  if (Button == mbLeft) {
    fTracking = fPressed = false;
    Invalidate();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (click) Click();
}

void TButton::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Space draws the button down on key down. The check on fPressed keeps auto-repeat from
  // redrawing it again and again.
  if (Key == VK_SPACE && !fPressed) {
    fPressed = true;
    Invalidate();
  }
}

void TButton::KeyUp(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  // Space clicks on release, but only while no mouse press is being tracked, so releasing Space
  // during a mouse press does nothing.
  if (Key == VK_SPACE && fPressed && !fTracking) {
    fPressed = false;
    Invalidate();
    Click();
  }
}

void TButton::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TButton::DoExit() {
  // Losing focus cancels any press in progress, so a later release neither clicks nor leaves the
  // button drawn down.
  fPressed = fTracking = false;
  Invalidate();
  TCustomControl::DoExit();
}

void TButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  Fill(c, r, clBtnFace);
  // The button that Enter would press has a dark frame.
  const bool framed = Enabled() && (Focused() || (fDefault && !dynamic_cast<TButton*>(FindControl(GetFocus()))));
  if (framed) {
    Frame3D(c, r, cl3DDkShadow, cl3DDkShadow);
    // The frame takes one pixel, and everything after it is drawn inside.
    r = Inner(r, 1);
  }
  if (fPressed)
    Frame3D(c, r, clBtnShadow, clBtnShadow);
  else
    Edge(c, r, false);
  TRect content = Inner(r, 2);
  // Pressed content is shifted one pixel right and down.
  if (fPressed) content = TRect{content.Left + 1, content.Top + 1, content.Right + 1, content.Bottom + 1};
  c->Font()->Assign(Font());
  PaintContent(content);
  // The focus rectangle sits 3 pixels inside the remaining area.
  if (Focused()) FocusRect(c, Inner(r, 3));
}

void TButton::PaintContent(const TRect& Rect) {
  CentredText(Canvas(), Rect, VXStripAccelChars(Caption()), TextColor(this, Font()->Color()));
}

// For Return, the focused button of this form wins, otherwise the first default button that can
// take focus, in CollectButtons order. For Escape it is the first Cancel button that can take
// focus. Any other key, no match, or a null form gives null.
TButton* VXDialogKeyButton(TCustomForm* Form, WORD Key) {
  if (!Form) return nullptr;
  std::vector<TButton*> buttons;
  CollectButtons(Form, buttons);
  if (Key == VK_RETURN) {
    if (auto* focused = dynamic_cast<TButton*>(TWinControl::FindControl(GetFocus())))
      if (focused->CanFocus() && GetParentForm(focused) == Form) return focused;
    for (TButton* b : buttons)
      if (b->Default() && b->CanFocus()) return b;
  } else if (Key == VK_ESCAPE) {
    for (TButton* b : buttons)
      if (b->Cancel() && b->CanFocus()) return b;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// TCheckBox

TCheckBox::TCheckBox(TComponent* AOwner) : TCustomControl(AOwner) {
  // Like the button, the check box calls Click itself. Here that happens through SetState.
  fControlStyle = (fControlStyle & kNoClick) | VXStyleBit(csOpaque);
  fParentColor = true;
  SetTabStop(true);
  SetBoundsFields(0, 0, 97, 17);
}

// Every real change of state fires Click, also one made by the program. Setting the same value
// does nothing.
void TCheckBox::SetState(TCheckBoxState v) {
  if (v == fState) return;
  fState = v;
  Invalidate();
  Click();
}

void TCheckBox::SetAlignment(TAlignment v) {
  fAlignment = v;
  Invalidate();
}

// The states go round as unchecked, checked, then grayed when fAllowGrayed is set or unchecked
// otherwise. From grayed the next state is unchecked.
void TCheckBox::Toggle() {
  switch (fState) {
    case cbUnchecked:
      SetState(cbChecked);
      break;
    case cbChecked:
      SetState(fAllowGrayed ? cbGrayed : cbUnchecked);
      break;
    default:
      SetState(cbUnchecked);
      break;
  }
}

void TCheckBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    // fDown records that the left press began here. The release toggles only when it falls inside.
    fDown = true;
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCheckBox::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  const bool toggle = Button == mbLeft && fDown && Inside(this, X, Y);
  if (Button == mbLeft) fDown = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (toggle) Toggle();
}

void TCheckBox::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Space toggles on each key down, after the base KeyDown.
  if (Key == VK_SPACE) Toggle();
}

void TCheckBox::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TCheckBox::DoExit() {
  Invalidate();
  TCustomControl::DoExit();
}

void TCheckBox::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  Fill(c, r, Color());
  c->Font()->Assign(Font());
  const std::string text = VXStripAccelChars(Caption());
  const TSize sz = c->TextExtent(text);
  // With taRightJustify the 13-pixel box sits at x 0 and the text starts at 17. Otherwise the box
  // sits against the right edge and the text ends 17 pixels from it.
  const int boxX = fAlignment == taRightJustify ? 0 : r.Right - 13;
  CheckBox(c, boxX, (r.Bottom - 13) / 2, int(fState), Enabled());
  const int tx = fAlignment == taRightJustify ? 17 : r.Right - 17 - sz.cx;
  const int ty = (r.Bottom - sz.cy) / 2;
  vxpaint::Text(c, tx, ty, text, TextColor(this, Font()->Color()));
  // The focus rectangle surrounds the text only, one pixel wider on each side, and is absent for
  // an empty caption.
  if (Focused() && !text.empty()) FocusRect(c, TRect{tx - 1, ty, tx + sz.cx + 1, ty + sz.cy});
}

// ---------------------------------------------------------------------------
// TCustomEdit

namespace {

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// The characters a one-line box shows as a space: the C0 and C1 controls
// and DEL.
bool IsControlChar(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// What a word move and a double click tell apart: spaces, words (letters,
// digits and the underscore; any character beyond ASCII but the spaces
// counts as a letter) and the other marks.
enum TCharClass { ccSpace, ccWord, ccOther };
// For example, 'a' and '_' are word characters, '-' is another mark, U+00A0 is a space, and any
// character beyond ASCII that is not in the space list, such as 'é', is a word character.
TCharClass ClassOf(uint32_t c) {
  if (c == ' ' || IsControlChar(c) || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
      c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000)
    return ccSpace;
  if (c >= 0x80) return ccWord;
  // By this point c is below 0x80, so isalnum sees only ASCII values.
  return std::isalnum(int(c)) || c == '_' ? ccWord : ccOther;
}

// The code point at byte Byte of a well-formed text.
uint32_t CodeAt(const std::string& Text, int64_t Byte) {
  // Past the end the result is 0, which ClassOf counts as a space.
  size_t i = size_t(Byte);
  return i < Text.size() ? VXNextUTF8(Text, i) : 0;
}

// Whether Text is well-formed UTF-8 (the UTF-16 round trip keeps it): a
// U+FFFD that VXNextUTF8 reads from fewer than its three bytes stands for
// bytes that are none.
bool WellFormed(const std::string& Text) {
  // ASCII bytes are skipped one at a time, and anything else is decoded. A U+FFFD that took
  // exactly three bytes is a real U+FFFD, since that is its UTF-8 length.
  for (size_t i = 0; i < Text.size();) {
    if (static_cast<unsigned char>(Text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t at = i;
    if (VXNextUTF8(Text, i) == 0xFFFD && i - at != 3) return false;
  }
  return true;
}

// UTF-16 units of a well-formed UTF-8 text, and the bytes of its first
// Units units (whole characters: one of two units that does not fit stays
// out).
int UnitCount(std::string_view Text) {
  // Only lead bytes are counted, that is bytes not of the form 10xxxxxx. A lead byte of 0xF0 or
  // more starts a four-byte character, which needs a surrogate pair. For example, "aé😀" gives 1 +
  // 1 + 2 = 4 units.
  int n = 0;
  for (char ch : Text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) != 0x80) n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}
// Steps over whole characters while their units still fit. For example, "a😀b" with Units 2 stops
// at byte 1, because after 'a' one unit remains and the emoji needs two.
size_t BytesOfUnits(std::string_view Text, int Units) {
  size_t i = 0;
  while (i < Text.size()) {
    const auto b = static_cast<unsigned char>(Text[i]);
    const int units = b >= 0xF0 ? 2 : 1;
    if (units > Units) break;
    Units -= units;
    size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // The min keeps a cut-off last sequence from stepping past the end of Text.
    i = std::min(Text.size(), i + n);
  }
  return i;
}

// The timer that scrolls the text while a drag is past an edge.
constexpr UINT_PTR kDragScrollTimer = 0x5E1;
// The interval is in milliseconds, as SetTimer takes it.
constexpr UINT kDragScrollInterval = 50;

// The clipboard's text (CF_UNICODETEXT up to its terminator, within its
// block); false when the clipboard cannot be opened or holds no text.
bool ReadClipboardText(HWND Owner, std::u16string& Text) {
  if (!OpenClipboard(Owner)) return false;
  bool got = false;
  if (auto* h = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
    // The block may be larger than the text. Reading stops at the first zero unit or at the end of
    // the block, whichever comes first.
    const size_t units = GlobalSize(h) / 2;
    if (const auto* p = static_cast<const uint8_t*>(GlobalLock(h))) {
      Text.clear();
      for (size_t k = 0; k < units; ++k) {
        // Each unit is assembled little-endian from two bytes.
        const char16_t u = char16_t(p[2 * k] | (p[2 * k + 1] << 8));
        if (u == 0) break;
        Text.push_back(u);
      }
      GlobalUnlock(h);
      // An empty clipboard text still counts as text read. Text is left unchanged when the block
      // cannot be locked.
      got = true;
    }
  }
  CloseClipboard();
  return got;
}

// Makes Text (with its terminator) the clipboard's only content; false
// when the clipboard cannot be opened or refuses it.
bool WriteClipboardText(HWND Owner, const std::u16string& Text) {
  // The block is filled before the clipboard is opened, so the clipboard stays open only briefly.
  // Its size includes the terminating zero unit.
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, (Text.size() + 1) * 2);
  if (!h) return false;
  auto* p = static_cast<uint8_t*>(GlobalLock(h));
  for (size_t k = 0; k <= Text.size(); ++k) {
    const char16_t u = k < Text.size() ? Text[k] : 0;
    p[2 * k] = uint8_t(u);
    p[2 * k + 1] = uint8_t(u >> 8);
  }
  GlobalUnlock(h);
  if (!OpenClipboard(Owner)) {
    GlobalFree(h);
    return false;
  }
  EmptyClipboard();
  // Once SetClipboardData succeeds the clipboard owns h, so h is freed here only when the call
  // fails.
  const bool taken = SetClipboardData(CF_UNICODETEXT, h) != nullptr;
  if (!taken) GlobalFree(h);
  CloseClipboard();
  return taken;
}

// Whether the clipboard (another program's too) holds text now.
bool ClipboardHasText(HWND Owner) {
  if (!OpenClipboard(Owner)) return false;
  const bool has = IsClipboardFormatAvailable(CF_UNICODETEXT);
  CloseClipboard();
  return has;
}

// The edit menu's items in order: caption, and the message its choice
// sends to the edit (0 for a separator).
struct TEditMenuItem {
  const char* Caption;
  UINT Command;
};
// EditMenu reads kEditMenu[i] for the item at position i. The items must therefore be added in
// this order and no others added.
constexpr TEditMenuItem kEditMenu[] = {{"&Undo", WM_UNDO}, {"-", 0},         {"Cu&t", WM_CUT},
                                       {"&Copy", WM_COPY}, {"&Paste", WM_PASTE}, {"&Delete", WM_CLEAR},
                                       {"-", 0},           {"Select &All", EM_SETSEL}};

}  // namespace

TCustomEdit::TCustomEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  fControlStyle |= VXStyleBit(csOpaque);
  SetColor(clWindow);
  SetTabStop(true);
  SetCursor(crIBeam);
  // The default size is 121 by 21.
  SetBoundsFields(0, 0, 121, 21);
}

TCustomEdit::~TCustomEdit() = default;

void TCustomEdit::SetText(const std::string& v) {
  // The window keeps no copy of the text (WM_GETTEXT is answered from it).
  if (WellFormed(v))
    TControl::SetText(v);
  else
    TControl::SetText(VXUTF16ToUTF8(VXUTF8ToUTF16(v)));
}

int64_t TCustomEdit::MeasureChar(uint32_t CodePoint) {
  // Control characters are measured as a space, just as Paint draws them.
  if (IsControlChar(CodePoint)) CodePoint = ' ';
  // Advances are cached per code point, and the face is resolved once per font. Reindex clears
  // both when the font changes.
  if (auto it = fAdvances.find(CodePoint); it != fAdvances.end()) return it->second;
  if (!fFace) fFace = VXResolveFontFace(Font()->Handle());
  const double a = fFace ? VXFontAdvance(*fFace, CodePoint) : 0;
  // The advance is stored as a fixed-point value, the pixel advance times TVXEditIndex::kOne,
  // rounded and capped at 8000 pixels. A missing face, NaN, infinity, or a zero or negative
  // advance gives 0.
  const int64_t advance = std::isfinite(a) && a > 0 ? std::llrint(std::min(a, 8000.0) * double(TVXEditIndex::kOne)) : 0;
  fAdvances.emplace(CodePoint, advance);
  return advance;
}

TVXEditIndex::TMeasure TCustomEdit::Measure() {
  // The measure captures this, so fIndex may call it only while the edit exists.
  return [this](uint32_t CodePoint) { return MeasureChar(CodePoint); };
}

// Dropping the cached face and advances first makes the rebuilt index use the current font. The
// three positions are then snapped to character boundaries of the new index.
void TCustomEdit::Reindex() {
  fFace = nullptr;
  fAdvances.clear();
  fIndex.Assign(Text(), Measure());
  fAnchor = fIndex.Snap(fAnchor);
  fCaret = fIndex.Snap(fCaret);
  fFirst = fIndex.Snap(fFirst);
}

// Returns the unit just after the character at Unit.
int TCustomEdit::NextUnit(int Unit) const {
  TVXEditIndex::TCursor c = fIndex.At(Unit);
  fIndex.Forward(c);
  return c.Unit;
}

int TCustomEdit::PrevUnit(int Unit) const {
  TVXEditIndex::TCursor c = fIndex.At(Unit);
  // A unit inside a character moves to that character's start.
  if (c.Unit == Unit) fIndex.Backward(c);
  return c.Unit;
}

// Skips the run of the class at the caret, unless that class is space, then any spaces after it.
// In "foo bar", both unit 0 and unit 3 give 4. In "--x", unit 0 gives 2.
int TCustomEdit::WordRight(int Unit) const {
  const std::string& t = Text();
  TVXEditIndex::TCursor c = fIndex.At(Unit);
  if (fIndex.AtEnd(c)) return c.Unit;
  const TCharClass k = ClassOf(CodeAt(t, c.Byte));
  if (k != ccSpace)
    while (!fIndex.AtEnd(c) && ClassOf(CodeAt(t, c.Byte)) == k) fIndex.Forward(c);
  while (!fIndex.AtEnd(c) && ClassOf(CodeAt(t, c.Byte)) == ccSpace) fIndex.Forward(c);
  return c.Unit;
}

// Skips the spaces before the caret, then the run of one class before them. In "foo bar", unit 7
// gives 4 and unit 4 gives 0.
int TCustomEdit::WordLeft(int Unit) const {
  const std::string& t = Text();
  TVXEditIndex::TCursor c = fIndex.At(Unit);
  // The class of the character before C (false at the start).
  auto before = [&](TCharClass& k) {
    TVXEditIndex::TCursor p = c;
    if (!fIndex.Backward(p)) return false;
    k = ClassOf(CodeAt(t, p.Byte));
    return true;
  };
  TCharClass k;
  while (before(k) && k == ccSpace) fIndex.Backward(c);
  if (!before(k)) return c.Unit;
  TCharClass run = k;
  while (before(k) && k == run) fIndex.Backward(c);
  return c.Unit;
}

// At the end of the text, the last character decides the run, and empty text gives 0 and 0. In
// "foo bar", unit 5 gives 4 to 7, and unit 3, the space, gives 3 to 4.
void TCustomEdit::WordAt(int Unit, int& Start, int& End) const {
  const std::string& t = Text();
  TVXEditIndex::TCursor c = fIndex.At(Unit);
  if (fIndex.AtEnd(c) && !fIndex.Backward(c)) {
    Start = End = 0;
    return;
  }
  const TCharClass k = ClassOf(CodeAt(t, c.Byte));
  TVXEditIndex::TCursor e = c;
  while (!fIndex.AtEnd(e) && ClassOf(CodeAt(t, e.Byte)) == k) fIndex.Forward(e);
  for (TVXEditIndex::TCursor p = c; fIndex.Backward(p) && ClassOf(CodeAt(t, p.Byte)) == k;) c = p;
  Start = c.Unit;
  End = e.Unit;
}

// The selection collapses at v, clamped to the text and snapped to a character start.
void TCustomEdit::SetSelStart(int v) { MoveCaret(fIndex.Snap(std::clamp(v, 0, fIndex.Units())), false); }

void TCustomEdit::SetSelLength(int v) {
  const int s = SelStart();
  fAnchor = s;
  // The anchor stays at SelStart, and the caret goes v units after it. A negative v counts as 0,
  // and the caret stops at the end of the text.
  fCaret = fIndex.Snap(std::clamp(s + std::max(v, 0), s, fIndex.Units()));
  SelectionMoved();
}

std::string TCustomEdit::SelText() const {
  const int64_t from = fIndex.ByteOf(SelStart()), to = fIndex.ByteOf(SelStart() + SelLength());
  return Text().substr(size_t(from), size_t(to - from));
}

void TCustomEdit::SetSelText(const std::string& v) {
  // Goes through ekProgram, so Replace clears the undo record.
  Replace(WellFormed(v) ? v : VXUTF16ToUTF8(VXUTF8ToUTF16(v)), ekProgram);
}

void TCustomEdit::SelectAll() { Select(0, -1); }

void TCustomEdit::Select(int Start, int End) {
  const int len = fIndex.Units();
  // Start -1 collapses the selection at the caret and ignores End. Any other negative Start or End
  // means the end of the text. For example, Select(0, -1) selects everything.
  if (Start == -1) {
    fAnchor = fCaret;
  } else {
    fAnchor = fIndex.Snap(Start < 0 ? len : std::min(Start, len));
    fCaret = fIndex.Snap(End < 0 ? len : std::min(End, len));
  }
  SelectionMoved();
}

void TCustomEdit::MoveCaret(int Caret, bool Extend) {
  // The caret is not snapped here. Callers pass units that lie on character boundaries.
  fCaret = Caret;
  if (!Extend) fAnchor = Caret;
  SelectionMoved();
}

void TCustomEdit::SelectionMoved() {
  ScrollToCaret();
  Invalidate();
}

// w is the width left for text between the margins. A caret left of the first visible unit becomes
// the first one. A caret past the right edge scrolls so that it lands at that edge: with w 100 and
// the caret at x 250, fFirst becomes UnitFrom(150).
void TCustomEdit::ScrollToCaret() {
  const int w = std::max(0, Width() - 2 * TextLeft());
  fFirst = fIndex.Snap(fFirst);
  const int64_t xc = fIndex.XOf(fCaret);
  if (fCaret < fFirst)
    fFirst = fCaret;
  else if (xc - fIndex.XOf(fFirst) > w)
    fFirst = fIndex.UnitFrom(xc - w);
  // No room stays empty on the right while text is out of view on the left.
  fFirst = std::min(fFirst, fIndex.UnitFrom(std::max<int64_t>(0, fIndex.Width() - w)));
}

// Converts a client x into an x along the whole text, counting the scrolled-off part on the left.
int64_t TCustomEdit::TextX(int X) const { return int64_t(X) - TextLeft() + fIndex.XOf(fFirst); }

bool TCustomEdit::Replace(const std::string& With, TEditKind Kind) {
  const int s = SelStart(), e = s + SelLength();
  std::string with = With;
  if (fMaxLength > 0) {
    // The limit counts UTF-16 units. The room is the limit minus the units that remain once the
    // selection is gone. For example, a limit of 10 with 8 units and 2 selected leaves room for 4.
    const int room = std::max(0, fMaxLength - (fIndex.Units() - (e - s)));
    if (UnitCount(with) > room) {
      // Whole characters only, a character of two units too.
      with.resize(BytesOfUnits(with, room));
      // Nothing of it fits: the selection stays.
      if (with.empty()) return false;
    }
  }
  // Replacing an empty selection with nothing changes nothing and returns false.
  if (with.empty() && s == e) return false;
  const int64_t from = fIndex.ByteOf(s), to = fIndex.ByteOf(e);
  std::string removed = Text().substr(size_t(from), size_t(to - from));
  const int added = UnitCount(with);
  // A program edit clears undo. Typing at the end of the previous typed run extends it. Backspace
  // right before an erase record prepends what it removed, and Delete at the same position
  // appends. Anything else starts a new record.
  if (Kind == ekProgram) {
    fUndo = TUndoRecord();
  } else if (Kind == ekTyped && s == e && fUndo.Has && fUndo.Kind == ekTyped &&
             s == fUndo.Pos + fUndo.InsertedLength) {
    fUndo.InsertedLength += added;
  } else if (Kind == ekErased && fUndo.Has && fUndo.Kind == ekErased && e == fUndo.Pos) {
    fUndo.Removed.insert(0, removed);  // Backspace again
    fUndo.Pos = s;
  } else if (Kind == ekErased && fUndo.Has && fUndo.Kind == ekErased && s == fUndo.Pos) {
    fUndo.Removed += removed;  // Delete again
  } else {
    fUndo = TUndoRecord{true, Kind, s, std::move(removed), added};
  }
  // After the edit the caret and the anchor both sit just after the inserted text.
  return Splice(s, e, with, s + added, s + added);
}

bool TCustomEdit::Splice(int Start, int End, const std::string& With, int Anchor, int Caret) {
  const int64_t from = fIndex.ByteOf(Start), to = fIndex.ByteOf(End);
  // When the range already holds With, only the selection moves. SpliceText is not called, and
  // false is returned.
  if (Text().compare(size_t(from), size_t(to - from), With) == 0) {
    fAnchor = Anchor;
    fCaret = Caret;
    SelectionMoved();
    return false;
  }
  // The index and the selection are set before SpliceText. CMTextChanged then sees fEditing set
  // and an index whose byte count matches the new text, so it keeps them.
  fIndex.Replace(Start, End, With, Measure());
  fAnchor = Anchor;
  fCaret = Caret;
  // OnChange may free the control during SpliceText. The watch lets fEditing be reset only when
  // the control still exists, both on return and on an exception.
  TFreedWatch watch(this);
  fEditing = true;
  try {
    SpliceText(size_t(from), size_t(to - from), With);
  } catch (...) {
    if (!watch.Freed()) fEditing = false;
    throw;
  }
  if (!watch.Freed()) fEditing = false;
  return true;
}

void TCustomEdit::CopySelection() {
  if (SelLength() <= 0) return;
  const std::string sel = SelText();
  if (!sel.empty()) WriteClipboardText(HandleAllocated() ? Handle() : nullptr, VXUTF8ToUTF16(sel));
}

void TCustomEdit::Cut() {
  if (fReadOnly || SelLength() <= 0) return;
  const std::string sel = SelText();
  // What could not be copied is not deleted.
  if (sel.empty() || !WriteClipboardText(HandleAllocated() ? Handle() : nullptr, VXUTF8ToUTF16(sel))) return;
  // A cut is recorded as ekOther, so it never merges with typing or erasing.
  Replace("", ekOther);
}

void TCustomEdit::Paste() {
  if (fReadOnly) return;
  std::u16string text;
  if (!ReadClipboardText(HandleAllocated() ? Handle() : nullptr, text)) return;
  // One line: what comes before the first line break; the control
  // characters in it (a tab among them) come in as spaces.
  const size_t lineEnd = text.find_first_of(u"\r\n");
  if (lineEnd != std::u16string::npos) text.resize(lineEnd);
  for (char16_t& u : text)
    if (IsControlChar(u)) u = u' ';
  // Line breaks and control characters are removed before the UTF-8 conversion. The text then goes
  // through Replace, which applies MaxLength.
  Replace(VXUTF16ToUTF8(text), ekOther);
}

void TCustomEdit::DeleteSelection() {
  if (fReadOnly || SelLength() <= 0) return;
  Replace("", ekOther);
}

// ClearSelection and Undo go through Perform, so they take the same path as the messages handled
// in Dispatch.
void TCustomEdit::ClearSelection() { Perform(WM_CLEAR, 0, 0); }

// A read-only edit offers no undo, even while a record is kept.
bool TCustomEdit::CanUndo() const { return fUndo.Has && !fReadOnly; }

void TCustomEdit::Undo() { Perform(WM_UNDO, 0, 0); }

void TCustomEdit::ClearUndo() { fUndo = TUndoRecord(); }

bool TCustomEdit::DoUndo() {
  if (!CanUndo()) return false;
  // The record's position and length are clamped and snapped, in case the text has changed since
  // the record was made.
  const int pos = fIndex.Snap(std::clamp(fUndo.Pos, 0, fIndex.Units()));
  const int end = fIndex.Snap(std::clamp(pos + fUndo.InsertedLength, pos, fIndex.Units()));
  const std::string back = std::move(fUndo.Removed);
  const int64_t from = fIndex.ByteOf(pos), to = fIndex.ByteOf(end);
  // Taking the change back is the change the next Undo takes back.
  const int backUnits = UnitCount(back);
  // The record becomes the reverse edit, so a second Undo redoes the first. For example, after
  // typing "ab" at 3, Undo removes units 3 to 5 and records "ab" with length 0. Undo again puts
  // "ab" back at 3.
  fUndo = TUndoRecord{true, ekOther, pos, Text().substr(size_t(from), size_t(to - from)), backUnits};
  // The anchor goes to pos and the caret after the restored text, so the restored text ends up
  // selected.
  Splice(pos, end, back, pos, pos + backUnits);
  return true;
}

TPopupMenu* TCustomEdit::EditMenu() {
  // The menu is built once, and every call refreshes which of its items are enabled.
  if (!fEditMenu) {
    fEditMenu = std::make_unique<TPopupMenu>(nullptr);
    for (const TEditMenuItem& e : kEditMenu) {
      auto* item = new TMenuItem(nullptr);
      item->SetCaption(e.Caption);
      // The command comes once the menu has closed, to the edit if it is
      // still there (it may free itself, or its form, by what it does).
      if (const UINT command = e.Command)
        item->OnClick = [this, command](void*) {
          // Select All posts EM_SETSEL with wParam 0 and lParam -1, which Select reads as
          // everything.
          const LPARAM end = command == EM_SETSEL ? -1 : 0;
          if (HandleAllocated())
            PostMessageW(Handle(), command, 0, end);
          else
            Perform(command, 0, end);
        };
      fEditMenu->Items()->Add(item);
    }
  }
  const int len = fIndex.Units();
  const bool selected = SelLength() > 0;
  for (int i = 0; i < fEditMenu->Items()->Count(); ++i) {
    TMenuItem* item = fEditMenu->Items()->Items(i);
    bool on = true;
    switch (kEditMenu[i].Command) {
      case WM_UNDO: on = CanUndo(); break;
      case WM_CUT:
      case WM_CLEAR: on = selected && !fReadOnly; break;
      case WM_COPY: on = selected; break;
      case WM_PASTE: on = !fReadOnly && ClipboardHasText(HandleAllocated() ? Handle() : nullptr); break;
      // Select All is enabled only while some text exists and not all of it is selected.
      case EM_SETSEL: on = len > 0 && SelLength() < len; break;
      default: break;
    }
    item->SetEnabled(on);
  }
  return fEditMenu.get();
}

void TCustomEdit::Change() {
  if (auto handler = OnChange) handler(this);
}

void TCustomEdit::Dispatch(TMessage& Message) {
  // The control may be gone after an edit (its OnChange may free it):
  // nothing is read from it then.
  switch (Message.Msg) {
    case WM_COPY:
      Message.Result = 0;
      CopySelection();
      return;
    case WM_CUT:
      Message.Result = 0;
      Cut();
      return;
    case WM_PASTE:
      Message.Result = 0;
      Paste();
      return;
    case WM_CLEAR:
      Message.Result = 0;
      DeleteSelection();
      return;
    case WM_UNDO:
    case EM_UNDO:
      Message.Result = DoUndo() ? 1 : 0;
      return;
    case EM_CANUNDO:
      Message.Result = CanUndo() ? 1 : 0;
      return;
    case EM_EMPTYUNDOBUFFER:
      Message.Result = 0;
      ClearUndo();
      return;
    case EM_LIMITTEXT:
      Message.Result = 0;
      // The count is clamped to the int range. Replace treats a limit of 0 or less as no limit.
      SetMaxLength(int(std::min<WPARAM>(Message.WParam, WPARAM(INT32_MAX))));
      return;
    case EM_SETSEL:
      Message.Result = 0;
      // wParam is read as signed, so -1 reaches Select and collapses the selection.
      Select(int(LPARAM(Message.WParam)), int(Message.LParam));
      return;
    case EM_GETSEL: {
      const int s = SelStart(), e = s + SelLength();
      // Start and end go to whichever pointers are given. The result packs them into two 16-bit
      // words, or is -1 once the end passes 0xFFFF.
      if (auto* p = reinterpret_cast<DWORD*>(Message.WParam)) *p = DWORD(s);
      if (auto* p = reinterpret_cast<DWORD*>(Message.LParam)) *p = DWORD(e);
      Message.Result = e > 0xFFFF ? LRESULT(-1) : LRESULT(MAKELONG(WORD(s), WORD(e)));
      return;
    }
    case EM_GETFIRSTVISIBLELINE:
      // This one-line box answers with fFirst, the first unit in view.
      Message.Result = fFirst;
      return;
    // The text lives here, not in the window.
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<char*>(Message.LParam);
      const int max = int(std::min<WPARAM>(Message.WParam, WPARAM(INT32_MAX)));
      if (!out || max <= 0) {
        Message.Result = 0;
        return;
      }
      // Up to WParam - 1 bytes of the UTF-8 text are copied, then a zero, and the byte count is
      // returned. For example, a 5-byte buffer and "hello world" give "hell" and 4.
      const size_t n = std::min(Text().size(), size_t(max - 1));
      std::memcpy(out, Text().data(), n);
      out[n] = 0;
      Message.Result = LRESULT(n);
      return;
    }
    case WM_GETTEXTLENGTH:
      // The length is the text's size in bytes.
      Message.Result = LRESULT(Text().size());
      return;
    case WM_SETTEXT: {
      const auto* s = reinterpret_cast<const char*>(Message.LParam);
      Message.Result = TRUE;
      // A null lParam sets empty text.
      SetText(s ? s : "");
      return;
    }
    default:
      TCustomControl::Dispatch(Message);
  }
}

void TCustomEdit::CMTextChanged(TMessage& Message) {
  TCustomControl::CMTextChanged(Message);
  // Text set by the program puts the caret at the start and leaves nothing
  // to undo; so does a change a handler of OnChange makes in the middle of
  // a person's edit. A person's edit has set the index and the selection.
  if (!fEditing || fIndex.Bytes() != int64_t(Text().size())) {
    // Rebuilding the index and resetting the positions here is what makes program-set text start
    // at unit 0 with nothing to undo.
    fIndex.Assign(Text(), Measure());
    fAnchor = fCaret = fFirst = 0;
    fUndo = TUndoRecord();
  }
  // fEditing is cleared here, so the next change counts as the program's unless Splice sets it
  // again.
  fEditing = false;
  ScrollToCaret();
  // OnChange runs last, once the index, selection and scroll position are settled.
  Change();
}

void TCustomEdit::CMFontChanged(TMessage& Message) {
  TCustomControl::CMFontChanged(Message);
  Reindex();
  SelectionMoved();
}

void TCustomEdit::CMWantSpecialKey(TMessage& Message) {
  const WORD key = WORD(Message.WParam);
  // Only the four arrow keys are claimed, so keys such as Tab and Return stay with the form.
  Message.Result = key == VK_LEFT || key == VK_RIGHT || key == VK_UP || key == VK_DOWN ? 1 : 0;
}

void TCustomEdit::KeyDown(WORD& Key, TShiftState Shift) {
  // The base KeyDown runs first, and the switch below reads Key as it left it.
  TCustomControl::KeyDown(Key, Shift);
  const int len = fIndex.Units();
  const bool shift = Shift & VXShiftBit(ssShift), ctrl = Shift & VXShiftBit(ssCtrl), alt = Shift & VXShiftBit(ssAlt);
  // A key that edits is not passed on: the control may be gone after it.
  switch (Key) {
    case VK_DELETE:
      // Shift+Delete alone cuts, and does so even in a read-only edit, since Cut checks that
      // itself.
      if (shift && !ctrl && !alt) {
        Key = 0;
        Cut();
        break;
      }
      if (fReadOnly) break;
      Key = 0;
      // With nothing selected, Delete moves the anchor past the next character and erases it as
      // ekErased. Repeated Deletes thus merge into one undo record.
      if (SelLength() == 0 && fCaret < len) fAnchor = NextUnit(fCaret);
      if (SelLength() > 0) Replace("", ekErased);
      break;
    case VK_INSERT:
      if (alt) break;
      // Ctrl+Insert copies and Shift+Insert pastes. Any other combination leaves Key as it is.
      if (ctrl && !shift) {
        Key = 0;
        CopySelection();
      } else if (shift && !ctrl) {
        Key = 0;
        Paste();
      }
      break;
    case VK_LEFT:
      if (alt) break;
      // Ctrl moves by words. Without Shift, an existing selection collapses to its start.
      // Otherwise the caret moves one character, and Shift extends the selection.
      if (ctrl)
        MoveCaret(WordLeft(fCaret), shift);
      else if (!shift && SelLength() > 0)
        MoveCaret(SelStart(), false);
      else
        MoveCaret(PrevUnit(fCaret), shift);
      break;
    case VK_RIGHT:
      if (alt) break;
      if (ctrl)
        MoveCaret(WordRight(fCaret), shift);
      else if (!shift && SelLength() > 0)
        MoveCaret(SelStart() + SelLength(), false);
      else
        MoveCaret(NextUnit(fCaret), shift);
      break;
    case VK_HOME:
      // Home and End go to unit 0 and the end of the text, and Shift extends the selection.
      if (!alt) MoveCaret(0, shift);
      break;
    case VK_END:
      if (!alt) MoveCaret(len, shift);
      break;
    default:
      break;
  }
}

void TCustomEdit::KeyPress(char16_t& Key) {
  TCustomControl::KeyPress(Key);
  const char16_t ch = Key;
  // A character zeroed by an OnKeyPress handler is ignored.
  if (ch == 0) return;
  // A character that edits is not passed on: the control may be gone after
  // it.
  switch (ch) {
    case 1:  // Ctrl+A
      Key = 0;
      SelectAll();
      return;
    case 3:  // Ctrl+C
      Key = 0;
      CopySelection();
      return;
    case 0x16:  // Ctrl+V
      Key = 0;
      Paste();
      return;
    case 0x18:  // Ctrl+X
      Key = 0;
      Cut();
      return;
    case 0x1A:  // Ctrl+Z
      Key = 0;
      DoUndo();
      return;
    default:
      break;
  }
  // The shortcuts above still run in a read-only edit. Cut, Paste and DoUndo check read-only
  // themselves.
  if (fReadOnly) return;
  if (ch == 8) {  // Backspace
    Key = 0;
    // With nothing selected, Backspace moves the anchor back one character and erases it as
    // ekErased. Repeated Backspaces thus merge into one undo record.
    if (SelLength() == 0 && fCaret > 0) fAnchor = PrevUnit(fCaret);
    if (SelLength() > 0) Replace("", ekErased);
    return;
  }
  // Other control characters are neither typed nor cleared from Key.
  if (ch < 32 || ch == 127) return;
  Key = 0;
  // A high surrogate is held until its low surrogate arrives. A low surrogate without one is
  // dropped. Any character that gets this far clears the held one.
  if (IsHighSurrogate(ch)) {
    fHighSurrogate = ch;
    return;
  }
  std::u16string with;
  if (ch >= 0xDC00 && ch <= 0xDFFF) {
    if (!fHighSurrogate) return;
    with = {fHighSurrogate, ch};
  } else {
    with = {ch};
  }
  fHighSurrogate = 0;
  // NumbersOnly takes ASCII digits only. A surrogate pair is always refused, since ch is then the
  // low surrogate.
  if (fNumbersOnly && !(ch >= '0' && ch <= '9')) return;
  // ekTyped lets consecutive typed characters merge into one undo record.
  Replace(VXUTF16ToUTF8(with), ekTyped);
}

void TCustomEdit::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) {
      // fClickFocus tells DoEnter, which runs during SetFocus, to leave the selection to the
      // click. The watch stops here if an OnEnter handler freed the control.
      TFreedWatch watch(this);
      fClickFocus = true;
      SetFocus();
      if (watch.Freed()) return;
      fClickFocus = false;
    }
    const int64_t x = TextX(X);
    if (Shift & VXShiftBit(ssDouble)) {
      // A double click selects a word, and a drag then grows the selection by whole words.
      // fWordStart and fWordEnd remember that first word.
      WordAt(fIndex.CharAt(x), fWordStart, fWordEnd);
      fAnchor = fWordStart;
      fCaret = fWordEnd;
      fDrag = dgWords;
    } else {
      fCaret = fIndex.UnitAt(x);
      // With Shift, a click extends the selection from the existing anchor.
      if (!(Shift & VXShiftBit(ssShift))) fAnchor = fCaret;
      fDrag = dgChars;
    }
    // fDragX keeps the last pointer x, which the scroll timer reads to know which edge it is past.
    fDragX = X;
    SelectionMoved();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomEdit::MouseMove(TShiftState Shift, int X, int Y) {
  if (fDrag != dgNone) {
    // A move with the left button no longer held ends the drag, in case the release went
    // elsewhere.
    if (Shift & VXShiftBit(ssLeft))
      DragTo(X);
    else
      EndDrag();
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TCustomEdit::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) EndDrag();
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TCustomEdit::DragTo(int X) {
  fDragX = X;
  const int64_t x = TextX(X);
  if (fDrag == dgWords) {
    int s, e;
    WordAt(fIndex.CharAt(x), s, e);
    // Dragging onto a word before the first one puts the anchor at the first word's end. Otherwise
    // the anchor is its start and the caret reaches at least its end.
    if (s < fWordStart) {
      fAnchor = fWordEnd;
      fCaret = s;
    } else {
      fAnchor = fWordStart;
      fCaret = std::max(e, fWordEnd);
    }
  } else {
    fCaret = fIndex.UnitAt(x);
  }
  SelectionMoved();
  // Past an edge the text keeps scrolling while the button is held.
  const bool past = X < TextLeft() || X >= Width() - TextLeft();
  // Past either text margin a repeating timer starts, and coming back inside kills it. fDragTimer
  // records whether SetTimer succeeded.
  if (past && !fDragTimer && HandleAllocated()) {
    fDragTimer = SetTimer(Handle(), kDragScrollTimer, kDragScrollInterval, nullptr) != 0;
  } else if (!past && fDragTimer) {
    KillTimer(Handle(), kDragScrollTimer);
    fDragTimer = false;
  }
}

void TCustomEdit::DragScroll() {
  const bool left = fDragX < TextLeft();
  // Each tick moves the caret one character, or one word, towards the edge fDragX is past. In word
  // mode it never moves inside the first word.
  if (fDrag == dgWords)
    fCaret = left ? std::min(WordLeft(fCaret), fWordStart) : std::max(WordRight(fCaret), fWordEnd);
  else
    fCaret = left ? PrevUnit(fCaret) : NextUnit(fCaret);
  // As in DragTo, the anchor flips to the far end of the first word when the caret moves before
  // it.
  if (fDrag == dgWords) fAnchor = fCaret < fWordStart ? fWordEnd : fWordStart;
  SelectionMoved();
}

void TCustomEdit::EndDrag() {
  fDrag = dgNone;
  if (fDragTimer && HandleAllocated()) KillTimer(Handle(), kDragScrollTimer);
  fDragTimer = false;
}

void TCustomEdit::WMTimer(TMessage& Message) {
  // Timers that are not the drag timer go to the base handler.
  if (Message.WParam != kDragScrollTimer) return TCustomControl::WMTimer(Message);
  Message.Result = 0;
  // A tick that arrives after the drag ended just stops the timer.
  if (fDrag == dgNone)
    EndDrag();
  else
    DragScroll();
}

void TCustomEdit::WMCaptureChanged(TMessage& Message) {
  // Losing mouse capture ends the drag and stops its timer.
  EndDrag();
  TCustomControl::WMCaptureChanged(Message);
}

void TCustomEdit::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  // A new size changes the visible width, so the caret is scrolled into view again.
  SelectionMoved();
}

void TCustomEdit::WMRButtonUp(TMessage& Message) {
  // The point is converted to screen coordinates before the base handler runs, because that
  // handler may free the control.
  const TPoint at = ClientToScreen(TPoint{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)});
  TFreedWatch watch(this);
  // OnMouseUp, and the control's own PopupMenu when it has one.
  TCustomControl::WMRButtonUp(Message);
  // A control with its own PopupMenu, or with csNoStdEvents, gets no edit menu.
  if (watch.Freed() || PopupMenu() || HasStyle(csNoStdEvents)) return;
  if (CanFocus() && !Focused()) SetFocus();
  if (watch.Freed()) return;
  TPopupMenu* menu = EditMenu();
  menu->SetPopupComponent(this);
  // Popup runs the menu and returns after it closed. The items' commands are posted, so they reach
  // the edit afterwards.
  menu->Popup(at.X, at.Y);
}

void TCustomEdit::DoEnter() {
  // Focus that a click brings leaves the selection to the click.
  if (fAutoSelect && !fClickFocus) SelectAll();
  Invalidate();
  TCustomControl::DoEnter();
}

void TCustomEdit::DoExit() {
  EndDrag();
  Invalidate();
  TCustomControl::DoExit();
}

void TCustomEdit::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  const TRect in = Inner(r);
  // A disabled edit paints its background in clBtnFace.
  Fill(c, in, Enabled() ? Color() : clBtnFace);
  Edge(c, r, true);
  c->Font()->Assign(Font());
  const int th = c->TextHeight("Wg");
  const int y = (r.Bottom - th) / 2;
  // Text scrolled under the border is cut off at the inner rectangle.
  ClipTo clip(c, in);
  const TColor color = TextColor(this, Font()->Color());
  const bool focused = Focused();
  // Only the characters in view are drawn: from the first one to the one
  // that crosses the right edge.
  const int64_t x0 = fIndex.XOf(fFirst);
  // last is the unit at the right edge of the text area, so only the characters from fFirst up to
  // it are laid out.
  const int last = fIndex.UnitFrom(x0 + std::max(0, in.Right - TextLeft()));
  // The selection is clamped to the visible range before it is drawn.
  const int s = std::clamp(SelStart(), fFirst, last), e = std::clamp(SelStart() + SelLength(), fFirst, last);
  // The selection is shown only while focused. An unfocused edit shows neither selection nor
  // caret.
  const bool selected = focused && SelLength() > 0;
  const std::string& t = Text();
  // Units From to To in Color, each character at the place the index
  // gives it (a control character as a space).
  auto run = [&](int From, int To, TColor Color) {
    if (From >= To) return;
    TVXEditIndex::TCursor at = fIndex.At(From);
    const int left = TextLeft() + int(at.X() - x0);
    std::string shown;
    std::vector<INT> dx;
    while (at.Unit < To && !fIndex.AtEnd(at)) {
      const uint32_t cp = CodeAt(t, at.Byte);
      VXAppendUTF8(shown, IsControlChar(cp) ? uint32_t(' ') : cp);
      // Each character is placed at the width the index gives it, so the drawn text lines up with
      // hit testing and caret positions.
      dx.push_back(fIndex.CharWidth(at));
      fIndex.Forward(at);
    }
    // On the DC as the canvas left it, in the box's font, no background.
    HDC dc = c->Handle();
    // The DC state is saved and restored around the drawing, so the font, mode and colour set here
    // do not leak into the canvas.
    const int saved = SaveDC(dc);
    SelectObject(dc, Font()->Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, VXColorToRGB(Color));
    ExtTextOutW(dc, left, y, 0, nullptr, shown.c_str(), int(shown.size()), dx.data());
    RestoreDC(dc, saved);
  };
  if (selected && s < e) {
    // The highlight spans the selected part in view, from unit s to unit e.
    Fill(c, TRect{TextLeft() + int(fIndex.XOf(s) - x0), y, TextLeft() + int(fIndex.XOf(e) - x0), y + th},
         clHighlight);
    run(fFirst, s, color);
    run(s, e, clHighlightText);
    run(e, last, color);
  } else {
    run(fFirst, last, color);
  }
  if (focused && !selected) {
    const int x = TextLeft() + int(fIndex.XOf(fCaret) - x0);
    // The caret is a one-pixel bar as tall as a line of text.
    Fill(c, TRect{x, y, x + 1, y + th}, clWindowText);
  }
}

// ---------------------------------------------------------------------------
// Combo boxes and their drop-down list

class TComboDropList : public TCustomControl {
 public:
  explicit TComboDropList(TCustomComboBox* Combo) : TCustomControl(nullptr), fCombo(Combo) {
    // The list has no parent, so SetDroppedDown assigns the combo's font to it before each
    // drop-down.
    fControlStyle |= VXStyleBit(csOpaque);
    SetParentFont(false);
  }
  // Shows at least one row and never more than DropDownCount or the number of items.
  int Rows() const { return std::max(1, std::min(fCombo->Items()->Count(), fCombo->DropDownCount())); }

 protected:
  void Paint() override {
    TCanvas* own = Canvas();
    const TRect r = ClientRect();
    Fill(own, r, clWindow);
    Frame3D(own, r, clWindowFrame, clWindowFrame);
    const int ih = fCombo->ItemHeight();
    // The items are drawn on the combo box's canvas, bound to this window.
    auto* cc = static_cast<TControlCanvas*>(fCombo->Canvas());
    cc->FreeHandle();
    cc->SetHandle(own->Handle());
    try {
      ClipTo clip(cc, Inner(r, 1));
      for (int k = 0; k < Rows(); ++k) {
        // fDropTop is the index of the item in the first row.
        const int i = fCombo->fDropTop + k;
        if (i >= fCombo->Items()->Count()) break;
        const TRect row{1, 1 + k * ih, r.Right - 1, 1 + (k + 1) * ih};
        const bool sel = i == fCombo->ItemIndex();
        cc->Brush()->SetColor(sel ? clHighlight : clWindow);
        cc->Font()->Assign(fCombo->Font());
        cc->Font()->SetColor(sel ? clHighlightText : clWindowText);
        const TOwnerDrawState st = sel ? TOwnerDrawState(VXOwnerDrawBit(odSelected) | VXOwnerDrawBit(odFocused)) : 0;
        const bool ownerDraw = fCombo->Style() == csOwnerDrawFixed || fCombo->Style() == csOwnerDrawVariable;
        if (ownerDraw && fCombo->OnDrawItem)
          fCombo->OnDrawItem(fCombo, i, row, st);
        else
          fCombo->DrawItem(i, row, st);
      }
    } catch (...) {
      cc->SetHandle(nullptr);
      throw;
    }
    cc->SetHandle(nullptr);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || !Inside(this, X, Y)) return;
    // The row comes from Y minus the one-pixel frame. With ItemHeight 16, Y 33 gives row 2.
    const int i = fCombo->fDropTop + (Y - 1) / std::max(1, fCombo->ItemHeight());
    if (i < 0 || i >= fCombo->Items()->Count()) return;
    TCustomComboBox* combo = fCombo;
    // UserSelect fires Click and OnChange before the list closes.
    combo->UserSelect(i);
    combo->SetDroppedDown(false);
  }
  // A display closes the list when a click falls outside it.
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_CANCELMODE) {
      fCombo->SetDroppedDown(false);
      return;
    }
    TCustomControl::WndProc(Message);
  }
  bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override {
    if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
    const int maxTop = std::max(0, fCombo->Items()->Count() - Rows());
    // One row per WHEEL_DELTA, and turning up moves the list up. For example, a delta of -240
    // moves fDropTop down 2 rows, within 0 and the last full page.
    fCombo->fDropTop = std::clamp(fCombo->fDropTop - WheelDelta / WHEEL_DELTA, 0, maxTop);
    Invalidate();
    return true;
  }

 private:
  TCustomComboBox* fCombo;
};

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TCustomControl(AOwner), fItems(std::make_unique<TStrings>()) {
  fControlStyle = (fControlStyle & kNoClick) | VXStyleBit(csOpaque);
  SetColor(clWindow);
  SetTabStop(true);
  SetBoundsFields(0, 0, 145, 21);
  fItems->OnChange = [this](void*) { ItemsChanged(); };
}

TCustomComboBox::~TCustomComboBox() {
  // The handler is detached before fItems is destroyed, so a change during destruction calls
  // nothing. The list is freed first.
  fItems->OnChange = nullptr;
  fDropList.reset();
}

TWinControl* TCustomComboBox::DropList() const { return DroppedDown() ? fDropList.get() : nullptr; }

void TCustomComboBox::ItemsChanged() {
  // An index past the new count is dropped, and fDropTop is clamped.
  if (fItemIndex >= fItems->Count()) fItemIndex = -1;
  fDropTop = std::clamp(fDropTop, 0, std::max(0, fItems->Count() - 1));
  Invalidate();
  if (DroppedDown()) fDropList->Invalidate();
}

void TCustomComboBox::SetItemIndex(int v) {
  if (v < -1 || v >= fItems->Count()) v = -1;
  fItemIndex = v;
  // The shown text follows without any event.
  if (v >= 0) TControl::SetText(fItems->Strings(v));
  Invalidate();
}

void TCustomComboBox::SetStyle(TComboBoxStyle v) {
  fStyle = v;
  Invalidate();
}

void TCustomComboBox::SetItemHeight(int v) {
  fItemHeight = std::max(1, v);
  Invalidate();
}

bool TCustomComboBox::DroppedDown() const {
  // The list counts as dropped down only when its window exists and is visible.
  return fDropList && fDropList->HandleAllocated() && IsWindowVisible(const_cast<TComboDropList*>(fDropList.get())->Handle());
}

void TCustomComboBox::SetDroppedDown(bool v) {
  if (v == DroppedDown()) return;
  if (!v) {
    // Closing hides the list, redraws the combo's button, then calls OnCloseUp.
    ShowWindow(fDropList->Handle(), SW_HIDE);
    Invalidate();
    if (auto handler = OnCloseUp) handler(this);
    return;
  }
  // OnDropDown runs before the list is built and sized, so a handler can still fill Items.
  if (auto handler = OnDropDown) handler(this);
  if (!fDropList) fDropList = std::make_unique<TComboDropList>(this);
  const int rows = fDropList->Rows();
  if (fItemIndex >= 0) {
    // The selected item is scrolled into the rows. For example, with 20 items, 8 rows, top 0 and
    // index 12, the top becomes 5.
    if (fItemIndex < fDropTop) fDropTop = fItemIndex;
    if (fItemIndex >= fDropTop + rows) fDropTop = fItemIndex - rows + 1;
  }
  fDropTop = std::clamp(fDropTop, 0, std::max(0, fItems->Count() - rows));
  const TPoint p = ClientToScreen(TPoint{0, Height()});
  fDropList->Font()->Assign(Font());
  // The list opens just below the combo, just as wide, with two extra pixels for its frame.
  fDropList->SetBounds(p.X, p.Y, Width(), rows * fItemHeight + 2);
  fDropList->HandleNeeded();
  // The list is a pop-up of its form: no frame, no activation (a press in
  // it leaves its form the active window), closed by a click outside it.
  {
    TVXWindowHints hints;
    hints.Role = wrDropDown;
    hints.Sizeable = hints.CanMinimize = hints.CanMaximize = hints.CanClose = false;
    if (TCustomForm* form = GetParentForm(this); form && form->HandleAllocated()) hints.Owner = form->Handle();
    VXSetWindowHints(fDropList->Handle(), hints);
  }
  ShowWindow(fDropList->Handle(), SW_SHOWNA);
  fDropList->Invalidate();
  Invalidate();
}

void TCustomComboBox::UserSelect(int Index) {
  if (Index < 0 || Index >= fItems->Count()) return;
  fItemIndex = Index;
  TControl::SetText(fItems->Strings(Index));
  Invalidate();
  // Only this user path fires Click and OnChange. SetItemIndex fires neither.
  Click();
  Change();
}

void TCustomComboBox::Change() {
  if (auto handler = OnChange) handler(this);
}

void TCustomComboBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    // A left press toggles the list.
    SetDroppedDown(!DroppedDown());
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomComboBox::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const bool alt = Shift & VXShiftBit(ssAlt);
  // F4, or Alt with Up or Down, toggles the list.
  if (Key == VK_F1 + 3 || (alt && (Key == VK_DOWN || Key == VK_UP))) {
    SetDroppedDown(!DroppedDown());
    return;
  }
  // Return and Escape only close an open list.
  if ((Key == VK_RETURN || Key == VK_ESCAPE) && DroppedDown()) {
    SetDroppedDown(false);
    return;
  }
  // With no item chosen (-1), both Down and Up go to item 0.
  int n = fItemIndex;
  const int count = fItems->Count();
  if (count == 0) return;
  switch (Key) {
    case VK_DOWN:
    case VK_RIGHT:
      n = std::min(count - 1, n + 1);
      break;
    case VK_UP:
    case VK_LEFT:
      n = std::max(0, n - 1);
      break;
    case VK_HOME:
      n = 0;
      break;
    case VK_END:
      n = count - 1;
      break;
    default:
      return;
  }
  if (n != fItemIndex) {
    UserSelect(n);
    // The redraw shows the new highlight in the open list.
    if (DroppedDown()) SetDroppedDown(true), fDropList->Invalidate();
  }
}

void TCustomComboBox::CMWantSpecialKey(TMessage& Message) {
  const WORD key = WORD(Message.WParam);
  // The arrow keys are always claimed, and Return and Escape only while the list is open.
  Message.Result = (key >= VK_LEFT && key <= VK_DOWN) || ((key == VK_RETURN || key == VK_ESCAPE) && DroppedDown());
}

void TCustomComboBox::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TCustomComboBox::DoExit() {
  // Losing focus closes the list.
  SetDroppedDown(false);
  Invalidate();
  TCustomControl::DoExit();
}

void TCustomComboBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState /*State*/) {
  TCanvas* c = Canvas();
  // The fill uses the brush the caller set. The text is drawn with a clear brush, 2 pixels in and
  // centred vertically, and the brush style is restored afterwards.
  c->FillRect(Rect);
  if (Index < 0 || Index >= fItems->Count()) return;
  const std::string& s = fItems->Strings(Index);
  const int th = c->TextHeight("Wg");
  const TBrushStyle old = c->Brush()->Style();
  c->Brush()->SetStyle(bsClear);
  c->TextOut(Rect.Left + 2, Rect.Top + ((Rect.Bottom - Rect.Top) - th) / 2, s);
  if (old != bsClear) c->Brush()->SetStyle(old);
}

void TCustomComboBox::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  Fill(c, Inner(r), Enabled() ? Color() : clBtnFace);
  Edge(c, r, true);
  const int bw = 17;
  // The drop-down button is 17 pixels wide inside the border.
  const TRect button{r.Right - 2 - bw, 2, r.Right - 2, r.Bottom - 2};
  Fill(c, Inner(button), clBtnFace);
  if (DroppedDown())
    Frame3D(c, button, clBtnShadow, clBtnShadow);
  else
    Edge(c, button, false);
  Arrow(c, button, 1, TextColor(this, clBtnText));
  const TRect edit{3, 3, button.Left - 1, r.Bottom - 3};
  if (edit.Right <= edit.Left || edit.Bottom <= edit.Top) return;
  // A focused combo with its list closed shows its text highlighted.
  const bool focused = Focused() && !DroppedDown();
  c->Brush()->SetColor(focused ? clHighlight : (Enabled() ? Color() : clBtnFace));
  c->Font()->Assign(Font());
  c->Font()->SetColor(focused ? clHighlightText : TextColor(this, Font()->Color()));
  ClipTo clip(c, edit);
  TOwnerDrawState st = VXOwnerDrawBit(odComboBoxEdit);
  if (focused) st |= VXOwnerDrawBit(odSelected) | VXOwnerDrawBit(odFocused);
  if (!Enabled()) st |= VXOwnerDrawBit(odDisabled);
  const bool ownerDraw = fStyle == csOwnerDrawFixed || fStyle == csOwnerDrawVariable;
  if (fItemIndex >= 0) {
    if (ownerDraw && OnDrawItem)
      OnDrawItem(this, fItemIndex, edit, st);
    else
      DrawItem(fItemIndex, edit, st);
  } else {
    c->FillRect(edit);
    // Without a chosen item, csDropDownList and the owner-draw styles show a blank box. The other
    // styles show Text.
    if (!ownerDraw && fStyle != csDropDownList) vxpaint::Text(c, edit.Left + 2, edit.Top + ((edit.Bottom - edit.Top) - c->TextHeight("Wg")) / 2, TControl::Text(), c->Font()->Color());
  }
}

// ---------------------------------------------------------------------------
// List boxes

TCustomListBox::TCustomListBox(TComponent* AOwner) : TCustomControl(AOwner), fItems(std::make_unique<TStrings>()) {
  fControlStyle = (fControlStyle & kNoClick) | VXStyleBit(csOpaque);
  SetColor(clWindow);
  SetTabStop(true);
  // The default size is 121 by 97.
  SetBoundsFields(0, 0, 121, 97);
  fItems->OnChange = [this](void*) { ItemsChanged(); };
}

TCustomListBox::~TCustomListBox() { fItems->OnChange = nullptr; }

void TCustomListBox::ItemsChanged() {
  // fSelected always has one entry per item, and new entries start unselected.
  fSelected.resize(size_t(fItems->Count()), false);
  if (fItemIndex >= fItems->Count()) fItemIndex = -1;
  if (fAnchor >= fItems->Count()) fAnchor = -1;
  fTopIndex = std::clamp(fTopIndex, 0, std::max(0, fItems->Count() - VisibleRows()));
  UpdateScrollBar();
  Invalidate();
}

TRect TCustomListBox::InnerRect() { return Inner(ClientRect()); }

// Counts whole rows only, and never fewer than 1. For example, an inner height of 96 with
// ItemHeight 16 gives 6.
int TCustomListBox::VisibleRows() { return std::max(1, (InnerRect().Bottom - InnerRect().Top) / fItemHeight); }

void TCustomListBox::UpdateScrollBar() {
  // fUpdatingBar keeps the WM_SIZE sent by SetScrollInfo from re-entering here.
  if (!HandleAllocated() || fUpdatingBar) return;
  fUpdatingBar = true;
  SCROLLINFO si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max(0, fItems->Count() - 1);
  si.nPage = UINT(VisibleRows());
  si.nPos = fTopIndex;
  // Showing or hiding the bar resizes the client area (WM_SIZE comes back
  // here, held off by fUpdatingBar); the rows in view stay as they were,
  // since the bar takes width only.
  SetScrollInfo(Handle(), SB_VERT, &si, TRUE);
  fUpdatingBar = false;
}

void TCustomListBox::CreateWnd() {
  TCustomControl::CreateWnd();
  // The scroll bar needs the window, so it is set up once the window exists.
  UpdateScrollBar();
}

void TCustomListBox::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  if (fUpdatingBar) return;
  // Rows gained at the bottom show the items above rather than empty space.
  const int maxTop = std::max(0, fItems->Count() - VisibleRows());
  if (fTopIndex > maxTop) fTopIndex = maxTop;
  UpdateScrollBar();
}

void TCustomListBox::WMVScroll(TMessage& Message) {
  const int code = int(LOWORD(Message.WParam));
  const int rows = VisibleRows();
  switch (code) {
    case SB_LINEUP: SetTopIndex(fTopIndex - 1); break;
    case SB_LINEDOWN: SetTopIndex(fTopIndex + 1); break;
    case SB_PAGEUP: SetTopIndex(fTopIndex - rows); break;
    case SB_PAGEDOWN: SetTopIndex(fTopIndex + rows); break;
    case SB_THUMBTRACK:
    // The thumb position comes from the high word of WParam.
    case SB_THUMBPOSITION: SetTopIndex(int(HIWORD(Message.WParam))); break;
    case SB_TOP: SetTopIndex(0); break;
    // SB_BOTTOM passes the item count, which SetTopIndex clamps to the last full page.
    case SB_BOTTOM: SetTopIndex(fItems->Count()); break;
    default: break;
  }
  Message.Result = 0;
}

void TCustomListBox::MakeVisible(int Index) {
  if (Index < 0) return;
  const int rows = VisibleRows();
  // Scrolls as little as needed, putting Index at the top or the bottom row.
  if (Index < fTopIndex) SetTopIndex(Index);
  if (Index >= fTopIndex + rows) SetTopIndex(Index - rows + 1);
}

void TCustomListBox::SetItemIndex(int v) {
  if (v < -1 || v >= fItems->Count()) v = -1;
  fItemIndex = v;
  fAnchor = v;
  // With single selection every other item is unselected. With MultiSelect the other selections
  // stay and v is added. The anchor moves to v in both cases.
  if (!fMultiSelect) std::fill(fSelected.begin(), fSelected.end(), false);
  if (v >= 0) fSelected[size_t(v)] = true;
  MakeVisible(v);
  Invalidate();
}

void TCustomListBox::SetStyle(TListBoxStyle v) {
  fStyle = v;
  Invalidate();
}

void TCustomListBox::SetItemHeight(int v) {
  fItemHeight = std::max(1, v);
  fTopIndex = std::clamp(fTopIndex, 0, std::max(0, fItems->Count() - VisibleRows()));
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetTopIndex(int v) {
  const int maxTop = std::max(0, fItems->Count() - VisibleRows());
  v = std::clamp(v, 0, maxTop);
  if (v == fTopIndex) return;
  fTopIndex = v;
  UpdateScrollBar();
  Invalidate();
}

void TCustomListBox::SetMultiSelect(bool v) {
  fMultiSelect = v;
  // Turning MultiSelect off keeps only the current item selected.
  if (!v) SetItemIndex(fItemIndex);
}

bool TCustomListBox::Selected(int Index) const {
  if (Index < 0 || Index >= fItems->Count()) throw EInvalidOperation("List index out of bounds (" + std::to_string(Index) + ")");
  return fSelected[size_t(Index)];
}

void TCustomListBox::SetSelected(int Index, bool v) {
  if (Index < 0 || Index >= fItems->Count()) throw EInvalidOperation("List index out of bounds (" + std::to_string(Index) + ")");
  if (!fMultiSelect) {
    // In single selection this maps onto ItemIndex. True selects Index. False clears the selection
    // when Index is the current item, and otherwise leaves it.
    SetItemIndex(v ? Index : (Index == fItemIndex ? -1 : fItemIndex));
    return;
  }
  fSelected[size_t(Index)] = v;
  Invalidate();
}

int TCustomListBox::SelCount() const { return int(std::count(fSelected.begin(), fSelected.end(), true)); }

TRect TCustomListBox::ItemRect(int Index) {
  const TRect in = InnerRect();
  // For an item out of view the rectangle lies above or below the inner area.
  const int top = in.Top + (Index - fTopIndex) * fItemHeight;
  return TRect{in.Left, top, in.Right, top + fItemHeight};
}

int TCustomListBox::ItemAtPos(const TPoint& Pos, bool Existing) {
  const TRect in = InnerRect();
  if (Pos.X < in.Left || Pos.X >= in.Right || Pos.Y < in.Top || Pos.Y >= in.Bottom) return -1;
  const int i = fTopIndex + (Pos.Y - in.Top) / fItemHeight;
  // Below the last item, Existing gives -1 and otherwise the item count.
  if (i >= fItems->Count()) return Existing ? -1 : fItems->Count();
  return i;
}

void TCustomListBox::SelectRange(int Index, bool Add) {
  // The range runs from the anchor, or from Index when there is none, and the anchor stays. With
  // Add (Ctrl+Shift) earlier selections are kept.
  const int from = fAnchor >= 0 && fAnchor < fItems->Count() ? fAnchor : Index;
  if (!Add) std::fill(fSelected.begin(), fSelected.end(), false);
  for (int i = std::min(from, Index); i <= std::max(from, Index); ++i) fSelected[size_t(i)] = true;
  fAnchor = from;
  fItemIndex = Index;
  MakeVisible(Index);
  Invalidate();
}

void TCustomListBox::ItemClicked(int Index, int /*X*/, TShiftState Shift) {
  if (fMultiSelect) {
    const bool ctrl = (Shift & VXShiftBit(ssCtrl)) != 0, shift = (Shift & VXShiftBit(ssShift)) != 0;
    if (shift) {
      SelectRange(Index, ctrl);
    } else if (ctrl) {
      fItemIndex = Index;
      fAnchor = Index;
      // Ctrl+click toggles just that item and makes it both the current item and the anchor.
      fSelected[size_t(Index)] = !fSelected[size_t(Index)];
      Invalidate();
    } else {
      std::fill(fSelected.begin(), fSelected.end(), false);
      SetItemIndex(Index);
    }
  } else {
    SetItemIndex(Index);
  }
  // Click fires after every item click, also when nothing changed.
  Click();
}

void TCustomListBox::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    const int i = ItemAtPos(TPoint{X, Y}, true);
    if (i >= 0) ItemClicked(i, X, Shift);
    // The list box fires no clicks of its own (its items do), so a double
    // click on an item is its double click.
    if (i >= 0 && (Shift & VXShiftBit(ssDouble))) DblClick();
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TCustomListBox::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  const int count = fItems->Count();
  if (count == 0) return;
  int n = fItemIndex;
  switch (Key) {
    case VK_DOWN:
      n = std::min(count - 1, n + 1);
      break;
    case VK_UP:
      n = std::max(0, n - 1);
      break;
    case VK_HOME:
      n = 0;
      break;
    case VK_END:
      n = count - 1;
      break;
    case VK_NEXT:
      // A page moves by one row less than the rows in view. With 6 rows, Page Down from item 2
      // gives 7, and from no item (-1) gives 5.
      n = std::min(count - 1, std::max(0, n) + VisibleRows() - 1);
      break;
    case VK_PRIOR:
      n = std::max(0, n - VisibleRows() + 1);
      break;
    default:
      return;
  }
  if (fMultiSelect) {
    // As a click: the item alone, or with Shift the range from the anchor.
    if (Shift & VXShiftBit(ssShift)) {
      SelectRange(n, (Shift & VXShiftBit(ssCtrl)) != 0);
    } else {
      // A plain move onto the item that is already the only one selected changes nothing and fires
      // no Click.
      if (n == fItemIndex && SelCount() == 1 && fSelected[size_t(n)]) return;
      std::fill(fSelected.begin(), fSelected.end(), false);
      SetItemIndex(n);
    }
    Click();
    return;
  }
  if (n == fItemIndex) return;
  SetItemIndex(n);
  Click();
}

bool TCustomListBox::DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) {
  if (TCustomControl::DoMouseWheel(Shift, WheelDelta, MousePos)) return true;
  // Each notch scrolls three rows.
  SetTopIndex(fTopIndex - 3 * WheelDelta / WHEEL_DELTA);
  return true;
}

void TCustomListBox::CMWantSpecialKey(TMessage& Message) {
  const WORD key = WORD(Message.WParam);
  Message.Result = key >= VK_LEFT && key <= VK_DOWN;
}

void TCustomListBox::DoEnter() {
  Invalidate();
  TCustomControl::DoEnter();
}

void TCustomListBox::DoExit() {
  Invalidate();
  TCustomControl::DoExit();
}

void TCustomListBox::DrawItem(int Index, const TRect& Rect, TOwnerDrawState /*State*/) {
  TCanvas* c = Canvas();
  c->FillRect(Rect);
  if (Index < 0 || Index >= fItems->Count()) return;
  const int th = c->TextHeight("Wg");
  const TBrushStyle old = c->Brush()->Style();
  c->Brush()->SetStyle(bsClear);
  c->TextOut(Rect.Left + 2, Rect.Top + ((Rect.Bottom - Rect.Top) - th) / 2, fItems->Strings(Index));
  if (old != bsClear) c->Brush()->SetStyle(old);
}

void TCustomListBox::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  const TRect in = InnerRect();
  Fill(c, in, Color());
  Edge(c, r, true);
  ClipTo clip(c, in);
  const bool focused = Focused();
  const bool ownerDraw = fStyle == lbOwnerDrawFixed || fStyle == lbOwnerDrawVariable || fStyle == lbVirtualOwnerDraw;
  // Rows are painted from fTopIndex until one starts below the inner area.
  for (int i = fTopIndex; i < fItems->Count(); ++i) {
    TRect row = ItemRect(i);
    if (row.Top >= in.Bottom) break;
    // The indent is painted by PaintIndent (the check list box draws its boxes there), and the
    // item is drawn to its right.
    if (ItemIndent() > 0) {
      PaintIndent(i, TRect{row.Left, row.Top, row.Left + ItemIndent(), row.Bottom});
      row.Left += ItemIndent();
    }
    const bool sel = fSelected[size_t(i)];
    TOwnerDrawState st = 0;
    if (sel) st |= VXOwnerDrawBit(odSelected);
    if (focused && i == fItemIndex) st |= VXOwnerDrawBit(odFocused);
    if (!Enabled()) st |= VXOwnerDrawBit(odDisabled);
    c->Brush()->SetColor(sel ? clHighlight : Color());
    c->Font()->Assign(Font());
    c->Font()->SetColor(sel ? clHighlightText : TextColor(this, Font()->Color()));
    if (ownerDraw && OnDrawItem)
      OnDrawItem(this, i, row, st);
    else
      DrawItem(i, row, st);
    // The current item gets a focus rectangle while the list box has focus.
    if (focused && i == fItemIndex) FocusRect(c, row);
  }
}

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {}

void TCheckListBox::ItemsChanged() {
  // The states and enabled flags are resized before the base handler, so they cover every item
  // once it invalidates.
  fStates.resize(size_t(fItems->Count()), cbUnchecked);
  fItemEnabled.resize(size_t(fItems->Count()), true);
  TCustomListBox::ItemsChanged();
}

namespace {
void CheckItemIndex(const TStrings* Items, int Index) {
  if (Index < 0 || Index >= Items->Count())
    throw EInvalidOperation("List index out of bounds (" + std::to_string(Index) + ")");
}
}  // namespace

// A grayed item does not count as checked.
bool TCheckListBox::Checked(int Index) const { return State(Index) == cbChecked; }
void TCheckListBox::SetChecked(int Index, bool v) { SetState(Index, v ? cbChecked : cbUnchecked); }

TCheckBoxState TCheckListBox::State(int Index) const {
  CheckItemIndex(fItems.get(), Index);
  return fStates[size_t(Index)];
}

void TCheckListBox::SetState(int Index, TCheckBoxState v) {
  CheckItemIndex(fItems.get(), Index);
  // SetState does not fire OnClickCheck; only ToggleItem does.
  fStates[size_t(Index)] = v;
  Invalidate();
}

bool TCheckListBox::ItemEnabled(int Index) const {
  CheckItemIndex(fItems.get(), Index);
  return fItemEnabled[size_t(Index)];
}

void TCheckListBox::SetItemEnabled(int Index, bool v) {
  CheckItemIndex(fItems.get(), Index);
  fItemEnabled[size_t(Index)] = v;
  Invalidate();
}

TRect TCheckListBox::CheckRect(int Index) {
  const TRect row = ItemRect(Index);
  // The 13-pixel box is centred vertically in the row, one pixel from its left.
  const int top = row.Top + (ItemHeight() - 13) / 2;
  return TRect{row.Left + 1, top, row.Left + 14, top + 13};
}

void TCheckListBox::ToggleItem(int Index) {
  TCheckBoxState& s = fStates[size_t(Index)];
  // The states go round as unchecked, checked, then grayed when fAllowGrayed is set or unchecked
  // otherwise. From grayed the next state is unchecked.
  s = s == cbUnchecked ? cbChecked : (s == cbChecked && fAllowGrayed ? cbGrayed : cbUnchecked);
  Invalidate();
  if (auto handler = OnClickCheck) handler(this);
}

void TCheckListBox::ItemClicked(int Index, int X, TShiftState Shift) {
  TCustomListBox::ItemClicked(Index, X, Shift);
  // The base click selects the item first. The check toggles only when the click falls in the
  // indent and the item is enabled, so a disabled item can still be selected.
  if (Index < fItems->Count() && X < ItemRect(Index).Left + ItemIndent() && fItemEnabled[size_t(Index)])
    ToggleItem(Index);
}

void TCheckListBox::KeyDown(WORD& Key, TShiftState Shift) {
  TCustomListBox::KeyDown(Key, Shift);
  // Space toggles the current item's check after the base key handling.
  if (Key == VK_SPACE && ItemIndex() >= 0 && fItemEnabled[size_t(ItemIndex())]) ToggleItem(ItemIndex());
}

void TCheckListBox::PaintIndent(int Index, const TRect& Rect) {
  Fill(Canvas(), Rect, Color());
  const TRect box = CheckRect(Index);
  CheckBox(Canvas(), box.Left, box.Top, int(fStates[size_t(Index)]), Enabled() && fItemEnabled[size_t(Index)]);
}

// ---------------------------------------------------------------------------
// TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  // The group box can hold controls and fires no click events.
  fControlStyle = (fControlStyle | VXStyleBit(csAcceptsControls) | VXStyleBit(csOpaque)) & kNoClick;
  fParentColor = true;
  SetBoundsFields(0, 0, 185, 105);
}

void TGroupBox::Paint() {
  TCanvas* c = Canvas();
  const TRect r = ClientRect();
  Fill(c, r, Color());
  c->Font()->Assign(Font());
  const std::string text = VXStripAccelChars(Caption());
  // An empty caption is measured as "W", so the frame's top sits at the same height with or
  // without text.
  const TSize sz = c->TextExtent(text.empty() ? std::string("W") : text);
  // The frame starts half a text height down, so its top line runs through the middle of the
  // caption.
  const TRect frame{r.Left, r.Top + sz.cy / 2, r.Right, r.Bottom};
  Frame3D(c, TRect{frame.Left, frame.Top, frame.Right - 1, frame.Bottom - 1}, clBtnShadow, clBtnShadow);
  Frame3D(c, TRect{frame.Left + 1, frame.Top + 1, frame.Right, frame.Bottom}, clBtnHighlight, clBtnHighlight);
  Frame3D(c, TRect{frame.Left, frame.Top, frame.Right - 1, frame.Bottom - 1}, clBtnShadow, clBtnShadow);
  Fill(c, TRect{frame.Left + 1, frame.Top + 1, frame.Right - 2, frame.Top + 2}, clBtnHighlight);
  if (text.empty()) return;
  // The frame line is erased behind the caption, one pixel wider on each side, before the text is
  // drawn at x 9.
  Fill(c, TRect{8, 0, 8 + sz.cx + 2, sz.cy}, Color());
  vxpaint::Text(c, 9, 0, text, TextColor(this, Font()->Color()));
}
