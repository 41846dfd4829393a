// An edit box as a person works it, in a pinned font: the selection by the
// keys, the mouse and a double click; the view that follows the caret
// (its first character after typing, pasting, Home and End, and what it
// then shows); what typing, Backspace, Delete and a paste do to a
// selection; control characters; EM_SETSEL and EM_GETSEL against the
// highlight drawn; and a long text that behaves as a short one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../winui/pinned_fonts.h"
#include "gui/buttons.h"
#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/font_face.h"
#include "winui/gdi_font.h"
#include "winui/gdi_text.h"
#include "winui/headless.h"
#include "winui/win_clipboard.h"
#include "winui/win_edit.h"
#include "winui/win_window.h"

namespace {

namespace D = VXFormDriver;

constexpr TShiftState kCtrl = VXShiftBit(ssCtrl);
constexpr TShiftState kShift = VXShiftBit(ssShift);
// Where the text starts in the box, and the room it has.
constexpr int kLeft = 4;

void PutClipboard(const std::u16string& Text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (Text.size() + 1) * 2);
  auto* p = static_cast<char16_t*>(GlobalLock(h));
  std::copy(Text.begin(), Text.end(), p);
  p[Text.size()] = 0;
  GlobalUnlock(h);
  EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, h));
  CloseClipboard();
}

std::u16string ClipboardText() {
  std::u16string text;
  if (!OpenClipboard(nullptr)) return text;
  if (auto* h = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
    const auto* p = static_cast<const char16_t*>(GlobalLock(h));
    for (size_t i = 0; i < GlobalSize(h) / 2 && p[i]; ++i) text.push_back(p[i]);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

class EditView : public ::testing::Test {
 public:
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    D::Reset();
    form = new TForm(nullptr);
    form->SetBounds(50, 50, 600, 160);
    edit = Box(10, 10, 200);
    other = new TButton(form);
    other->SetParent(form);
    other->SetBounds(10, 100, 75, 25);
    form->Show();
    D::Settle();
    edit->SetFocus();
    D::Settle();
  }
  void TearDown() override {
    delete form;
    D::Reset();
    VXHeadless::Reset();
  }
  TEdit* Box(int X, int Y, int W) {
    auto* e = new TEdit(form);
    e->SetParent(form);
    e->SetBounds(X, Y, W, 24);
    e->Font()->SetName("DejaVu Sans");
    e->Font()->SetHeight(-13);
    return e;
  }
  // Where the box's text lays out, from one layout of the whole text as
  // text drawn elsewhere lays out: the pixel of each unit's boundary from
  // the text's start (a unit inside a pair as the pair's start).
  const std::vector<int>& Layout() {
    if (edit->Text() != fLaidOut || fPixels.empty()) {
      fLaidOut = edit->Text();
      const std::u16string t = VXUTF8ToUTF16(fLaidOut);
      LOGFONTW lf;
      GetObjectW(edit->Font()->Handle(), sizeof lf, &lf);
      const std::vector<int> prefix = VXFontPrefixWidths(*VXResolveFontFace(lf), fLaidOut);
      fPixels.assign(t.size() + 1, 0);
      size_t cp = 0;
      for (size_t u = 0; u < t.size(); ++u) {
        if (t[u] >= 0xDC00 && t[u] <= 0xDFFF) {
          fPixels[u] = fPixels[u - 1];
          continue;
        }
        fPixels[u] = cp ? prefix[cp - 1] : 0;
        ++cp;
      }
      fPixels[t.size()] = prefix.empty() ? 0 : prefix.back();
    }
    return fPixels;
  }
  int P(int U) { return Layout()[size_t(U)]; }
  // The client x of the boundary before unit U of the text in view.
  int XOf(int U) { return kLeft + P(U) - P(First()); }
  int First() { return int(SendMessageW(edit->Handle(), EM_GETFIRSTVISIBLELINE, 0, 0)); }
  // The room for the caret: from the text's start to as far right.
  int Room() { return edit->Width() - 2 * kLeft; }
  static bool Second(const std::u16string& T, size_t U) { return U < T.size() && T[U] >= 0xDC00 && T[U] <= 0xDFFF; }
  // The first unit of the longest stretch of the text before To that fits
  // the box.
  int FitBefore(int To) {
    const std::u16string t = VXUTF8ToUTF16(edit->Text());
    int u = To;
    while (u > 0) {
      int p = u - 1;
      if (Second(t, size_t(p))) --p;
      if (P(To) - P(p) > Room()) break;
      u = p;
    }
    return u;
  }
  // The first unit in view with the caret at Caret, when First was in
  // view before: it moves as little as brings the caret into the box, and
  // as far left as leaves no room right of the text's end.
  int ModelFirst(int Caret, int First) {
    const int len = int(VXUTF8ToUTF16(edit->Text()).size());
    if (Caret < First)
      First = Caret;
    else if (P(Caret) - P(First) > Room())
      First = FitBefore(Caret);
    return std::min(First, FitBefore(len));
  }
  // The text area of a box (inside its edge) as it shows, and as the text
  // from unit First on shows where the layout of the whole text puts it,
  // in the window's text colour: what a box scrolled to First must show.
  std::vector<uint32_t> TextArea(TEdit* E) {
    int w, h;
    const std::vector<uint32_t> px = VXHeadless::Surface(E->Handle(), w, h);
    std::vector<uint32_t> out;
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x) out.push_back(px[size_t(y * w + x)]);
    return out;
  }
  std::vector<uint32_t> ExpectedTextArea(int First) {
    const int w = edit->Width(), h = edit->Height();
    const std::u16string t = VXUTF8ToUTF16(edit->Text());
    TBitmap b(w, h, pf32bit);
    b.Canvas()->Brush()->SetColor(clWindow);
    b.Canvas()->FillRect(TRect{0, 0, w, h});
    HDC dc = b.Canvas()->Handle();
    SelectObject(dc, edit->Font()->Handle());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, VXColorToRGB(clWindowText));
    std::u16string shown;
    std::vector<INT> dx;
    // The characters up to the one that crosses the edge, as the box
    // draws them.
    for (int u = First; u < int(t.size()) && P(u) - P(First) < w - 2 - kLeft; ++u) {
      if (Second(t, size_t(u))) continue;
      const int next = Second(t, size_t(u) + 1) ? u + 2 : u + 1;
      shown += t.substr(size_t(u), size_t(next - u));
      dx.push_back(P(next) - P(u));
    }
    const std::string s8 = VXUTF16ToUTF8(shown);
    const int th = VXMeasureText(edit->Font(), "Wg").cy;
    ExtTextOutW(dc, kLeft, (h - th) / 2, 0, nullptr, s8.c_str(), int(s8.size()), dx.data());
    std::vector<uint32_t> out;
    for (int y = 2; y < h - 2; ++y)
      for (int x = 2; x < w - 2; ++x) out.push_back(static_cast<uint32_t*>(b.ScanLine(y))[x] & 0xFFFFFF);
    return out;
  }
  // EM_GETSEL agrees with SelStart and SelLength.
  void ExpectSelection(int Start, int Length) {
    DWORD s = 99, e = 99;
    const LRESULT r = SendMessageW(edit->Handle(), EM_GETSEL, WPARAM(&s), LPARAM(&e));
    EXPECT_EQ(edit->SelStart(), Start);
    EXPECT_EQ(edit->SelLength(), Length);
    EXPECT_EQ(int(s), Start);
    EXPECT_EQ(int(e), Start + Length);
    if (Start + Length <= 0xFFFF) {
      EXPECT_EQ(r, LRESULT(MAKELONG(WORD(Start), WORD(Start + Length))));
    }
  }
  std::vector<uint32_t> Surface(TEdit* E) {
    int w, h;
    return VXHeadless::Surface(E->Handle(), w, h);
  }
  void DoubleClick(int X) {
    D::ClickAt(edit, X, 12);
    D::ClickAt(edit, X, 12);
  }

  TForm* form = nullptr;
  TEdit* edit = nullptr;
  TButton* other = nullptr;

 private:
  std::string fLaidOut;
  std::vector<int> fPixels;
};

using TAct = std::function<void(EditView&)>;
TAct Keys(WORD Key, TShiftState Shift = 0, int Times = 1) {
  return [=](EditView& T) {
    for (int i = 0; i < Times; ++i) D::Key(T.edit, Key, Shift);
  };
}
TAct Typed(const std::u16string& Text) {
  return [=](EditView&) {
    for (char16_t c : Text) {
      VXHeadless::Char(c);
      D::Settle();
    }
  };
}
TAct Backspace() {
  return [](EditView&) {
    VXHeadless::Char(8);
    D::Settle();
  };
}
TAct Text(const std::string& S) {
  return [=](EditView& T) { T.edit->SetText(S); };
}

}  // namespace

// Shift extends from the anchor; Ctrl moves by words (the spaces after a
// word go with it; marks are words of their own); Left and Right without
// Shift put the caret at the selection's edge; typing, Backspace and
// Delete replace the selection.
TEST_F(EditView, TheKeysMoveAndExtendTheSelection) {
  struct Step {
    const char* Name;
    TAct Act;
    int Start, Length;
    const char* WantText;  // null: as it was
  };
  //                   0123456789012345678
  const char* text = "one two-three  four";
  const Step steps[] = {
      {"the text", Text(text), 0, 0, text},
      {"Shift+Right x3", Keys(VK_RIGHT, kShift, 3), 0, 3, nullptr},
      {"Shift+Left", Keys(VK_LEFT, kShift), 0, 2, nullptr},
      {"Right goes to the end", Keys(VK_RIGHT), 2, 0, nullptr},
      {"Shift+End", Keys(VK_END, kShift), 2, 17, nullptr},
      {"Left goes to the start", Keys(VK_LEFT), 2, 0, nullptr},
      {"Ctrl+Right to the next word", Keys(VK_RIGHT, kCtrl), 4, 0, nullptr},
      {"Ctrl+Right to the dash", Keys(VK_RIGHT, kCtrl), 7, 0, nullptr},
      {"Ctrl+Right past the dash", Keys(VK_RIGHT, kCtrl), 8, 0, nullptr},
      {"Ctrl+Right past two spaces", Keys(VK_RIGHT, kCtrl), 15, 0, nullptr},
      {"Ctrl+Right to the end", Keys(VK_RIGHT, kCtrl, 2), 19, 0, nullptr},
      {"Ctrl+Left", Keys(VK_LEFT, kCtrl), 15, 0, nullptr},
      {"Ctrl+Left again", Keys(VK_LEFT, kCtrl), 8, 0, nullptr},
      {"Ctrl+Left to the dash", Keys(VK_LEFT, kCtrl), 7, 0, nullptr},
      {"Ctrl+Left to the word", Keys(VK_LEFT, kCtrl), 4, 0, nullptr},
      {"Ctrl+Shift+Right", Keys(VK_RIGHT, kCtrl | kShift), 4, 3, nullptr},
      {"Ctrl+Shift+Right again", Keys(VK_RIGHT, kCtrl | kShift), 4, 4, nullptr},
      {"Ctrl+Shift+Left x3 crosses the anchor", Keys(VK_LEFT, kCtrl | kShift, 3), 0, 4, nullptr},
      {"End, Shift+Home", [](EditView& T) { Keys(VK_END)(T), Keys(VK_HOME, kShift)(T); }, 0, 19, nullptr},
      {"Shift+Right from the start", Keys(VK_RIGHT, kShift), 1, 18, nullptr},
      {"typed over the selection", Typed(u"X"), 2, 0, "oX"},
      {"Shift+Left, Backspace", [](EditView& T) { Keys(VK_LEFT, kShift)(T), Backspace()(T); }, 1, 0, "o"},
      {"a new text", Text("abcdef"), 0, 0, "abcdef"},
      {"Shift+Right x2, Delete", [](EditView& T) { Keys(VK_RIGHT, kShift, 2)(T), Keys(VK_DELETE)(T); }, 0, 0,
       "cdef"},
      {"Delete without a selection", Keys(VK_DELETE), 0, 0, "def"},
      {"a pair of units", Text("a\xF0\x9F\x98\x80" "b"), 0, 0, "a\xF0\x9F\x98\x80" "b"},
      {"End, Shift+Left x2 over the pair", [](EditView& T) { Keys(VK_END)(T), Keys(VK_LEFT, kShift, 2)(T); }, 1,
       3, nullptr},
      {"Left, Shift+Right takes the pair whole", [](EditView& T) { Keys(VK_LEFT)(T), Keys(VK_RIGHT, kShift)(T); },
       1, 2, nullptr},
      {"Right, Backspace takes the pair whole", [](EditView& T) { Keys(VK_RIGHT)(T), Backspace()(T); }, 1, 0,
       "ab"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Act(*this);
    D::Settle();
    ExpectSelection(s.Start, s.Length);
    if (s.WantText) {
      EXPECT_EQ(edit->Text(), s.WantText);
    }
  }
}

// A click puts the caret at the nearer edge of the character under it; a
// drag selects from the press to the pointer, either way; Shift with a
// click extends; a double click selects a word, a run of marks or of
// spaces, and a drag after it goes by whole words.
TEST_F(EditView, TheMouseSelectsByDragDoubleClickAndShiftClick) {
  //                         01234567890123456
  const std::string text = "alpha beta, gamma";
  struct Case {
    const char* Name;
    std::function<void()> Act;
    int Start, Length;
    int CaretAfter;  // where Shift+Right then moves the caret's end of the selection
  };
  const Case cases[] = {
      {"a click in a character's left half", [&] { D::ClickAt(edit, XOf(3) + 1, 12); }, 3, 0, -1},
      {"a click in its right half", [&] { D::ClickAt(edit, XOf(3) - 1, 12); }, 3, 0, -1},
      {"a drag to the right",
       [&] {
         D::MouseDown(edit, XOf(2) + 1, 12);
         D::MouseMove(edit, XOf(8) + 1, 12);
         D::MouseUp(edit, XOf(8) + 1, 12);
       },
       2, 6, 9},
      {"a drag to the left",
       [&] {
         D::MouseDown(edit, XOf(8) + 1, 12);
         D::MouseMove(edit, XOf(2) + 1, 12);
         D::MouseUp(edit, XOf(2) + 1, 12);
       },
       2, 6, 3},
      {"Shift with a click",
       [&] {
         D::ClickAt(edit, XOf(3) + 1, 12);
         D::Advance(1000);
         VXHeadless::KeyDown(VK_SHIFT);
         D::ClickAt(edit, XOf(9) + 1, 12);
         VXHeadless::KeyUp(VK_SHIFT);
       },
       3, 6, 10},
      {"a double click on a word", [&] { DoubleClick(XOf(7) + 1); }, 6, 4, -1},
      {"a double click on a comma", [&] { DoubleClick(XOf(10) + 1); }, 10, 1, -1},
      {"a double click on a space", [&] { DoubleClick(XOf(11) + 1); }, 11, 1, -1},
      {"a double click, then a drag right",
       [&] {
         D::ClickAt(edit, XOf(1) + 1, 12);
         D::MouseDown(edit, XOf(1) + 1, 12);
         D::MouseMove(edit, XOf(13) + 1, 12);
         D::MouseUp(edit, XOf(13) + 1, 12);
       },
       0, 17, -1},
      {"a double click, then a drag left",
       [&] {
         D::ClickAt(edit, XOf(14) + 1, 12);
         D::MouseDown(edit, XOf(14) + 1, 12);
         D::MouseMove(edit, XOf(7) + 1, 12);
         D::MouseUp(edit, XOf(7) + 1, 12);
       },
       6, 11, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    edit->SetText(text);
    D::Advance(1000);  // no double click with the case before
    c.Act();
    ExpectSelection(c.Start, c.Length);
    EXPECT_EQ(First(), 0);
    if (c.CaretAfter >= 0) {
      D::Key(edit, VK_RIGHT, kShift);
      // The anchor stays; the caret's end moves.
      const int anchor = c.CaretAfter > c.Start + c.Length ? c.Start : c.Start + c.Length;
      ExpectSelection(std::min(anchor, c.CaretAfter), std::abs(anchor - c.CaretAfter));
    }
  }
}

// A drag past an edge scrolls the text, more while the button stays down
// there; back inside the box the scrolling stops.
TEST_F(EditView, ADragPastAnEdgeScrollsTheText) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "word ";
  edit->SetText(text);
  D::MouseDown(edit, XOf(1) + 1, 12);
  D::MouseMove(edit, edit->Width() + 30, 12);
  const int first = First(), end = edit->SelStart() + edit->SelLength();
  EXPECT_GT(first, 0);
  EXPECT_EQ(edit->SelStart(), 1);
  EXPECT_LE(XOf(end), kLeft + Room());
  D::Advance(500);
  EXPECT_GE(edit->SelStart() + edit->SelLength(), end + 5);
  EXPECT_GT(First(), first);
  EXPECT_LE(XOf(edit->SelStart() + edit->SelLength()), kLeft + Room());
  // Inside again: the caret under the pointer, nothing more scrolls.
  D::MouseMove(edit, 100, 12);
  const int still = First(), caret = edit->SelStart() + edit->SelLength();
  D::Advance(500);
  EXPECT_EQ(First(), still);
  EXPECT_EQ(edit->SelStart() + edit->SelLength(), caret);
  // Past the left edge, back to the start, the anchor kept.
  D::MouseMove(edit, -20, 12);
  D::Advance(30000);
  D::MouseUp(edit, -20, 12);
  EXPECT_EQ(First(), 0);
  ExpectSelection(0, 1);
}

// The view scrolls as little as keeps the caret in the box: after typing
// (72 characters into a box of 400 pixels), Home, End, moves and pastes,
// and it shows what a box holding only the text from its first character
// shows.
TEST_F(EditView, TheViewFollowsTheCaret) {
  edit->SetWidth(400);
  const std::u16string typed = u"The quick brown fox jumps over the lazy dog and then it ran far away ok.";
  ASSERT_EQ(typed.size(), 72u);
  struct Step {
    const char* Name;
    TAct Act;
  };
  const Step steps[] = {
      {"72 characters typed", Typed(typed)},
      {"Home", Keys(VK_HOME)},
      {"End", Keys(VK_END)},
      {"Left past the first character in view", Keys(VK_LEFT, 0, 60)},
      {"Right to the end again", Keys(VK_RIGHT, 0, 60)},
      {"Ctrl+Left", Keys(VK_LEFT, kCtrl, 3)},
      {"a paste in the middle",
       [](EditView& T) {
         PutClipboard(u"pasted here and there ");
         Keys('V', kCtrl)(T);
       }},
      {"Backspaces at the end", [](EditView& T) { Keys(VK_END)(T), Keys(VK_BACK, 0, 30)(T); }},
      {"all selected", Keys('A', kCtrl)},
      {"a short text", [](EditView& T) { Keys(VK_END)(T), Typed(u"!")(T), Keys(VK_BACK, 0, 200)(T), Typed(u"hi")(T); }},
  };
  int first = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Act(*this);
    D::Settle();
    const std::u16string t = VXUTF8ToUTF16(edit->Text());
    // Ctrl+A leaves the caret at the end.
    const int caret = edit->SelStart() + edit->SelLength();
    first = ModelFirst(caret, first);
    EXPECT_EQ(First(), first) << VXUTF16ToUTF8(t) << " caret " << caret;
    EXPECT_LE(XOf(caret), kLeft + Room());
    EXPECT_GE(XOf(caret), kLeft);
  }
  EXPECT_EQ(edit->Text(), "hi");
  EXPECT_EQ(First(), 0);

  // What the view shows: the text from its first character on, where the
  // layout of the whole text puts it.
  edit->SetText(VXUTF16ToUTF8(typed));
  D::Key(edit, VK_END);
  first = First();
  EXPECT_GT(first, 0);
  other->SetFocus();
  D::Settle();
  EXPECT_EQ(TextArea(edit), ExpectedTextArea(first));
  edit->SetFocus();
  D::Key(edit, VK_HOME);
  other->SetFocus();
  D::Settle();
  EXPECT_EQ(First(), 0);
  EXPECT_EQ(TextArea(edit), ExpectedTextArea(0));
}

// A tab or another control character shows as a space, never as a box; a
// paste brings them in as spaces, while the program's text keeps them.
TEST_F(EditView, ControlCharactersShowAndPasteAsSpaces) {
  TEdit* plain = Box(10, 40, 200);
  PutClipboard(u"a\tb\x01" u"c\x7F" u"d\x85" u"e\r\nnext line");
  edit->SetText("");
  D::Key(edit, 'V', kCtrl);
  EXPECT_EQ(edit->Text(), "a b c d e");
  ExpectSelection(9, 0);
  // Set by the program: kept, and drawn as spaces.
  edit->SetText("a\tb\x01" "c");
  EXPECT_EQ(edit->Text(), "a\tb\x01" "c");
  plain->SetText("a b c");
  other->SetFocus();
  D::Settle();
  EXPECT_EQ(Surface(edit), Surface(plain));
  // Copied as they are.
  edit->SetFocus();
  D::Key(edit, 'A', kCtrl);
  D::Key(edit, 'C', kCtrl);
  EXPECT_EQ(ClipboardText(), u"a\tb\x01" u"c");
  // Bytes that are no UTF-8 come in as U+FFFD, and edits keep the rest.
  edit->SetText("x\xC3y\xFF");
  EXPECT_EQ(edit->Text(), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  D::Key(edit, VK_END);
  Typed(u"z")(*this);
  EXPECT_EQ(edit->Text(), "x\xEF\xBF\xBDy\xEF\xBF\xBDz");
}

// EM_SETSEL selects (the caret at its second end, scrolled into view) and
// the highlight covers exactly the units EM_GETSEL answers.
TEST_F(EditView, SelectionMessagesAgreeWithTheHighlight) {
  edit->SetText("abcdefghij");
  struct Case {
    WPARAM From;
    LPARAM To;
    int Start, Length;
    int ShiftLeftStart, ShiftLeftLength;  // after Shift+Left
  };
  const Case cases[] = {
      {2, 5, 2, 3, 2, 2}, {5, 2, 2, 3, 1, 4}, {0, -1, 0, 10, 0, 9}, {WPARAM(-1), 0, 9, 0, 8, 1},
      {3, 3, 3, 0, 2, 1}, {8, 100, 8, 2, 8, 1},
  };
  const COLORREF hl = VXColorToRGB(clHighlight);
  const uint32_t highlight = (hl & 0xFF) << 16 | (hl & 0xFF00) | (hl >> 16 & 0xFF);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.From) + ".." + std::to_string(c.To));
    SendMessageW(edit->Handle(), EM_SETSEL, c.From, c.To);
    D::Settle();
    ExpectSelection(c.Start, c.Length);
    // The row at the top of the text's cell: highlight exactly over the
    // selected characters.
    int w, h;
    const std::vector<uint32_t> px = VXHeadless::Surface(edit->Handle(), w, h);
    const int top = (h - VXMeasureText(edit->Font(), "Wg").cy) / 2;
    int from = -1, to = -1;
    for (int x = 0; x < w; ++x)
      if (px[size_t(top * w + x)] == highlight) {
        if (from < 0) from = x;
        to = x + 1;
      }
    if (c.Length == 0) {
      EXPECT_EQ(from, -1);
    } else {
      EXPECT_EQ(from, XOf(c.Start));
      EXPECT_EQ(to, XOf(c.Start + c.Length));
    }
    D::Key(edit, VK_LEFT, kShift);
    ExpectSelection(c.ShiftLeftStart, c.ShiftLeftLength);
  }
}

// Focus from the keyboard selects the whole text; focus from a click
// leaves the caret where the click put it.
TEST_F(EditView, AutoSelectIsForTheKeyboardsFocus) {
  edit->SetText("some words");
  other->SetFocus();
  D::Settle();
  D::ClickAt(edit, XOf(2) + 1, 12);
  ExpectSelection(2, 0);
  other->SetFocus();
  D::Settle();
  D::Key(other, VK_TAB, kShift);
  EXPECT_TRUE(edit->Focused());
  ExpectSelection(0, 10);
}

// A text far longer than the box: clicks, keys, selections, copies and an
// undo act as on a short one, and nothing but the part in view is drawn
// differently from a box holding that part alone.
TEST_F(EditView, ALongTextBehavesAsAShortOne) {
  std::string piece = "abc def \xC3\xA9\xF0\x9F\x98\x80 ";  // 12 units
  std::string text;
  for (int i = 0; i < 12000; ++i) text += piece;
  const std::u16string t16 = VXUTF8ToUTF16(text);
  const int len = int(t16.size());
  int changes = 0;
  edit->OnChange = [&](void*) { ++changes; };
  edit->SetText(text);
  ASSERT_EQ(changes, 1);
  D::Key(edit, VK_END);
  ExpectSelection(len, 0);
  EXPECT_EQ(First(), ModelFirst(len, 0));
  // A click 60 pixels in: the nearer edge of the character there.
  int want = First();
  for (;;) {
    const int next = want + (Second(t16, size_t(want) + 1) ? 2 : 1);
    if (XOf(next) <= 60) {
      want = next;
      continue;
    }
    if (60 - XOf(want) >= (XOf(next) - XOf(want)) / 2) want = next;
    break;
  }
  D::ClickAt(edit, 60, 12);
  ExpectSelection(want, 0);
  // Everything before it, copied.
  D::Key(edit, VK_HOME, kShift);
  ExpectSelection(0, want);
  EXPECT_EQ(First(), 0);
  D::Key(edit, 'C', kCtrl);
  EXPECT_EQ(ClipboardText(), t16.substr(0, size_t(want)));
  // EM_GETSEL past 65535 units answers -1, with both ends given.
  SendMessageW(edit->Handle(), EM_SETSEL, 120000, 70000);
  DWORD s = 0, e = 0;
  EXPECT_EQ(SendMessageW(edit->Handle(), EM_GETSEL, WPARAM(&s), LPARAM(&e)), LRESULT(-1));
  EXPECT_EQ(s, 70000u);
  EXPECT_EQ(e, 120000u);
  EXPECT_EQ(First(), ModelFirst(70000, 0));
  EXPECT_GE(XOf(70000), kLeft);
  EXPECT_LE(XOf(70000), kLeft + Room());
  // Typed over it, then undone.
  changes = 0;
  Typed(u"Z")(*this);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(int(VXUTF8ToUTF16(edit->Text()).size()), len - 50000 + 1);
  EXPECT_EQ(edit->Text().substr(0, 5), text.substr(0, 5));
  ExpectSelection(70001, 0);
  D::Key(edit, 'Z', kCtrl);
  EXPECT_EQ(edit->Text(), text);
  ExpectSelection(70000, 50000);
  EXPECT_EQ(GetWindowTextLengthW(edit->Handle()), int(text.size()));
  // The view against the layout of the whole text.
  D::Key(edit, VK_LEFT);
  const int from = First();
  EXPECT_EQ(from, 70000);
  other->SetFocus();
  D::Settle();
  EXPECT_EQ(TextArea(edit), ExpectedTextArea(from));
}
