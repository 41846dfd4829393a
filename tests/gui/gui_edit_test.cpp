// Edit boxes and the clipboard: copy, cut, paste and delete from the keys,
// from the messages and from the edit's own menu, through the process's
// clipboard as text; the one level of undo; and a handler of OnChange that
// changes the text or frees the form in the middle of a paste.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/menus.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/headless.h"
#include "winui/win_clipboard.h"
#include "winui/win_edit.h"
#include "winui/win_input.h"
#include "winui/win_window.h"

namespace {

namespace D = VXFormDriver;

constexpr TShiftState kCtrl = VXShiftBit(ssCtrl);
constexpr TShiftState kShift = VXShiftBit(ssShift);

// Makes Text the clipboard's content (none: an empty clipboard).
void PutClipboard(const std::optional<std::u16string>& Text) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  if (Text) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (Text->size() + 1) * 2);
    auto* p = static_cast<char16_t*>(GlobalLock(h));
    std::copy(Text->begin(), Text->end(), p);
    p[Text->size()] = 0;
    GlobalUnlock(h);
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, h));
  }
  CloseClipboard();
}

// The clipboard's text up to its terminator (none when it holds none).
std::optional<std::u16string> ClipboardText() {
  if (!OpenClipboard(nullptr)) return std::nullopt;
  std::optional<std::u16string> text;
  if (auto* h = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
    const auto* p = static_cast<const char16_t*>(GlobalLock(h));
    text.emplace();
    for (size_t i = 0; i < GlobalSize(h) / 2 && p[i]; ++i) text->push_back(p[i]);
    GlobalUnlock(h);
  }
  CloseClipboard();
  return text;
}

std::string WindowText(HWND h) {
  char text[256] = {};
  GetWindowTextW(h, text, int(sizeof text));
  return text;
}

// Tells whether a component was freed.
class TFreed : public TComponent {
 public:
  explicit TFreed(TComponent* C) : fC(C) { C->FreeNotification(this); }
  ~TFreed() override {
    if (fC) fC->RemoveFreeNotification(this);
  }
  bool Freed() const { return !fC; }
  void Notification(TComponent* AComponent, TOperation Operation) override {
    if (Operation == opRemove && AComponent == fC) fC = nullptr;
    TComponent::Notification(AComponent, Operation);
  }

 private:
  TComponent* fC;
};

using TAct = std::function<void(TEdit*)>;
TAct Key(WORD VirtualKey, TShiftState Shift = 0) {
  return [=](TEdit* E) { D::Key(E, VirtualKey, Shift); };
}
TAct Send(UINT Msg, WPARAM W = 0, LPARAM L = 0) {
  return [=](TEdit* E) { SendMessageW(E->Handle(), Msg, W, L); };
}
TAct Typed(const std::u16string& Text) {
  return [=](TEdit*) {
    for (char16_t c : Text) {
      VXHeadless::Char(c);
      D::Settle();
    }
  };
}
TAct Caret(int Start, int Length = 0) {
  return [=](TEdit* E) {
    E->SetSelStart(Start);
    E->SetSelLength(Length);
  };
}
// Chooses the item of the edit's own menu with that caption, by a right
// click on the box.
TAct Menu(const std::string& Caption) {
  return [=](TEdit* E) {
    TPopupMenu* menu = E->EditMenu();
    for (int i = 0; i < menu->Items()->Count(); ++i)
      if (menu->Items()->Items(i)->Caption() == Caption) return D::ChooseMenuItem(menu, menu->Items()->Items(i), E);
    FAIL() << "no menu item " << Caption;
  };
}

class EditBox : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    D::Reset();
    form = new TForm(nullptr);
    form->SetBounds(100, 100, 300, 120);
    edit = new TEdit(form);
    edit->SetBounds(10, 10, 200, 21);
    edit->SetParent(form);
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
  // The edit holding Text with units Start to Start + Length selected.
  void Prepare(const std::string& Text, int Start, int Length) {
    edit->SetText(Text);
    edit->SetSelStart(Start);
    edit->SetSelLength(Length);
  }

  TForm* form = nullptr;
  TEdit* edit = nullptr;
};

}  // namespace

// The keys and the messages move the selection through the clipboard; a
// read-only box only copies; a paste keeps what MaxLength leaves room for
// (never half a character) and the first line of the clipboard's text.
TEST_F(EditBox, TheClipboardKeysAndMessagesCopyCutPasteAndDelete) {
  const std::u16string kClip = u"clip";
  struct Case {
    const char* Name;
    std::string Text;
    int SelStart, SelLength;
    bool ReadOnly;
    int MaxLength;
    std::optional<std::u16string> Clip;
    TAct Act;
    std::string WantText;
    std::optional<std::u16string> WantClip;
    int WantSelStart, WantSelLength, WantChanges;
  };
  const Case cases[] = {
      {"Ctrl+C", "one two three", 4, 3, false, 0, kClip, Key('C', kCtrl), "one two three", u"two", 4, 3, 0},
      {"Ctrl+Insert", "one two three", 4, 3, false, 0, kClip, Key(VK_INSERT, kCtrl), "one two three", u"two", 4, 3, 0},
      {"WM_COPY", "one two three", 4, 3, false, 0, kClip, Send(WM_COPY), "one two three", u"two", 4, 3, 0},
      {"Ctrl+C without a selection", "one two three", 4, 0, false, 0, kClip, Key('C', kCtrl), "one two three", kClip,
       4, 0, 0},
      {"Ctrl+X", "one two three", 4, 3, false, 0, kClip, Key('X', kCtrl), "one  three", u"two", 4, 0, 1},
      {"Shift+Delete", "one two three", 4, 3, false, 0, kClip, Key(VK_DELETE, kShift), "one  three", u"two", 4, 0, 1},
      {"WM_CUT", "one two three", 4, 3, false, 0, kClip, Send(WM_CUT), "one  three", u"two", 4, 0, 1},
      {"Ctrl+V", "one two three", 4, 3, false, 0, kClip, Key('V', kCtrl), "one clip three", kClip, 8, 0, 1},
      {"Shift+Insert", "one two three", 4, 3, false, 0, kClip, Key(VK_INSERT, kShift), "one clip three", kClip, 8, 0,
       1},
      {"WM_PASTE", "one two three", 4, 3, false, 0, kClip, Send(WM_PASTE), "one clip three", kClip, 8, 0, 1},
      {"WM_CLEAR", "one two three", 4, 3, false, 0, kClip, Send(WM_CLEAR), "one  three", kClip, 4, 0, 1},
      {"Ctrl+V from an empty clipboard", "one two three", 4, 3, false, 0, std::nullopt, Key('V', kCtrl),
       "one two three", std::nullopt, 4, 3, 0},
      {"read-only Ctrl+C", "one two three", 4, 3, true, 0, kClip, Key('C', kCtrl), "one two three", u"two", 4, 3, 0},
      {"read-only Ctrl+X", "one two three", 4, 3, true, 0, kClip, Key('X', kCtrl), "one two three", kClip, 4, 3, 0},
      {"read-only WM_CUT", "one two three", 4, 3, true, 0, kClip, Send(WM_CUT), "one two three", kClip, 4, 3, 0},
      {"read-only Ctrl+V", "one two three", 4, 3, true, 0, kClip, Key('V', kCtrl), "one two three", kClip, 4, 3, 0},
      {"read-only WM_PASTE", "one two three", 4, 3, true, 0, kClip, Send(WM_PASTE), "one two three", kClip, 4, 3, 0},
      {"read-only WM_CLEAR", "one two three", 4, 3, true, 0, kClip, Send(WM_CLEAR), "one two three", kClip, 4, 3, 0},
      {"a paste up to MaxLength", "one two three", 13, 0, false, 15, kClip, Key('V', kCtrl), "one two threecl", kClip,
       15, 0, 1},
      {"a paste over a selection up to MaxLength", "one two three", 4, 3, false, 13, kClip, Key('V', kCtrl),
       "one cli three", kClip, 7, 0, 1},
      {"a paste into a full box", "one two three", 13, 0, false, 13, kClip, Key('V', kCtrl), "one two three", kClip,
       13, 0, 0},
      {"half a character never fits", "one two three", 13, 0, false, 14, u"\U0001F600!", Key('V', kCtrl),
       "one two three", u"\U0001F600!", 13, 0, 0},
      {"a whole character fits", "one two three", 13, 0, false, 15, u"\U0001F600!", Key('V', kCtrl),
       "one two three\U0001F600", u"\U0001F600!", 15, 0, 1},
      {"the first of CR LF lines", "one two three", 4, 3, false, 0, u"first\r\nsecond", Key('V', kCtrl),
       "one first three", u"first\r\nsecond", 9, 0, 1},
      {"the first of LF lines", "one two three", 4, 3, false, 0, u"a\nb", Send(WM_PASTE), "one a three", u"a\nb", 5,
       0, 1},
      {"line breaks the program set are copied as they are", "a\r\nb", 0, 4, false, 0, kClip, Key('C', kCtrl),
       "a\r\nb", u"a\r\nb", 0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    edit->OnChange = nullptr;
    edit->SetReadOnly(c.ReadOnly);
    edit->SetMaxLength(c.MaxLength);
    Prepare(c.Text, c.SelStart, c.SelLength);
    PutClipboard(c.Clip);
    int changes = 0;
    edit->OnChange = [&](void*) { ++changes; };
    c.Act(edit);
    D::Settle();
    EXPECT_EQ(edit->Text(), c.WantText);
    EXPECT_EQ(WindowText(edit->Handle()), c.WantText);
    EXPECT_EQ(ClipboardText(), c.WantClip);
    EXPECT_EQ(edit->SelStart(), c.WantSelStart);
    EXPECT_EQ(edit->SelLength(), c.WantSelLength);
    EXPECT_EQ(changes, c.WantChanges);
  }
}

// One level of undo: a run of typed (or erased) characters is taken back
// as one; the second undo puts back what the first took; text the program
// sets, and EM_EMPTYUNDOBUFFER, leave nothing to undo.
TEST_F(EditBox, UndoTakesBackTheLastChangeAndTheNextUndoRedoesIt) {
  struct Step {
    const char* Name;
    TAct Act;
    std::string WantText;
    int WantSelStart, WantSelLength;
    bool WantCanUndo;
  };
  PutClipboard(u"hello");
  const Step steps[] = {
      {"the program's text", [](TEdit* E) { E->SetText("hello"); }, "hello", 0, 0, false},
      {"typed at the end", [](TEdit* E) { Caret(5)(E), Typed(u"abc")(E); }, "helloabc", 8, 0, true},
      {"Ctrl+Z", Key('Z', kCtrl), "hello", 5, 0, true},
      {"Ctrl+Z again", Key('Z', kCtrl), "helloabc", 5, 3, true},
      {"two Backspaces", [](TEdit* E) { Caret(8)(E), Key(VK_BACK)(E), Key(VK_BACK)(E); }, "helloa", 6, 0, true},
      {"Ctrl+Z after them", Key('Z', kCtrl), "helloabc", 6, 2, true},
      {"two Deletes", [](TEdit* E) { Caret(0)(E), Key(VK_DELETE)(E), Key(VK_DELETE)(E); }, "lloabc", 0, 0, true},
      {"WM_UNDO after them", Send(WM_UNDO), "helloabc", 0, 2, true},
      {"Ctrl+X", [](TEdit* E) { Caret(0, 5)(E), Key('X', kCtrl)(E); }, "abc", 0, 0, true},
      {"EM_UNDO", Send(EM_UNDO), "helloabc", 0, 5, true},
      {"EM_UNDO again", Send(EM_UNDO), "abc", 0, 0, true},
      {"Ctrl+V", [](TEdit* E) { Caret(3)(E), Key('V', kCtrl)(E); }, "abchello", 8, 0, true},
      {"Ctrl+Z after it", Key('Z', kCtrl), "abc", 3, 0, true},
      {"typed at the start, then at the end", [](TEdit* E) { Caret(0)(E), Typed(u"x")(E), Caret(4)(E), Typed(u"y")(E); },
       "xabcy", 5, 0, true},
      {"Ctrl+Z takes back the last run only", Key('Z', kCtrl), "xabc", 4, 0, true},
      {"typed over a selection", [](TEdit* E) { Caret(1, 3)(E), Typed(u"QR")(E); }, "xQR", 3, 0, true},
      {"Ctrl+Z puts the selection back", Key('Z', kCtrl), "xabc", 1, 3, true},
      {"EM_EMPTYUNDOBUFFER", Send(EM_EMPTYUNDOBUFFER), "xabc", 1, 3, false},
      {"Ctrl+Z with nothing to undo", Key('Z', kCtrl), "xabc", 1, 3, false},
      {"typed", [](TEdit* E) { Caret(4)(E), Typed(u"z")(E); }, "xabcz", 5, 0, true},
      {"SetSelText", [](TEdit* E) { E->SetSelText("!"); }, "xabcz!", 6, 0, false},
      {"typed again", Typed(u"w"), "xabcz!w", 7, 0, true},
      {"the program's text again", [](TEdit* E) { E->SetText("new"); }, "new", 0, 0, false},
      {"a read-only box", [](TEdit* E) { Caret(3)(E), Typed(u"s")(E), E->SetReadOnly(true), Key('Z', kCtrl)(E); },
       "news", 4, 0, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Name);
    s.Act(edit);
    D::Settle();
    EXPECT_EQ(edit->Text(), s.WantText);
    EXPECT_EQ(edit->SelStart(), s.WantSelStart);
    EXPECT_EQ(edit->SelLength(), s.WantSelLength);
    EXPECT_EQ(SendMessageW(edit->Handle(), EM_CANUNDO, 0, 0), s.WantCanUndo ? 1 : 0);
  }
}

// The edit's own menu opens on a right click: its items are enabled where
// they can act and do what their keys do; a box with a PopupMenu of its own
// opens that one instead.
TEST_F(EditBox, ARightClickOpensTheEditMenuWhoseItemsActWhereTheyCan) {
  struct Case {
    const char* Name;
    std::string Text;
    int SelStart, SelLength;
    bool ReadOnly;
    std::optional<std::u16string> Clip;
    TAct Before;  // the person's doing before the right click
    std::string WantMenu;
  };
  const Case states[] = {
      {"empty", "", 0, 0, false, std::nullopt, nullptr,
       "&Undo(off) - Cu&t(off) &Copy(off) &Paste(off) &Delete(off) - Select &All(off)"},
      {"a selection, text on the clipboard", "abc", 1, 1, false, u"x", nullptr,
       "&Undo(off) - Cu&t &Copy &Paste &Delete - Select &All"},
      {"all selected after typing", "abc", 3, 0, false, std::nullopt,
       [](TEdit* E) { Typed(u"d")(E), E->SelectAll(); },
       "&Undo - Cu&t &Copy &Paste(off) &Delete - Select &All(off)"},
      {"read-only", "abc", 0, 3, true, u"x", nullptr,
       "&Undo(off) - Cu&t(off) &Copy &Paste(off) &Delete(off) - Select &All(off)"},
  };
  for (const Case& c : states) {
    SCOPED_TRACE(c.Name);
    edit->SetReadOnly(c.ReadOnly);
    Prepare(c.Text, c.SelStart, c.SelLength);
    PutClipboard(c.Clip);
    if (c.Before) c.Before(edit);
    TPopupMenu* menu = edit->EditMenu();
    std::string seen;
    for (int i = 0; i < menu->Items()->Count(); ++i) {
      TMenuItem* it = menu->Items()->Items(i);
      seen += (i ? " " : "") + it->Caption() + (it->Enabled() ? "" : "(off)");
    }
    EXPECT_EQ(seen, c.WantMenu);
  }
  edit->SetReadOnly(false);

  struct Choice {
    const char* Item;
    int SelStart, SelLength;
    std::string WantText;
    std::u16string WantClip;
    int WantSelStart, WantSelLength;
  };
  const Choice choices[] = {
      {"Cu&t", 1, 1, "ac", u"b", 1, 0},       {"&Copy", 1, 1, "abc", u"b", 1, 1},
      {"&Paste", 1, 1, "axyc", u"xy", 3, 0},  {"&Delete", 1, 1, "ac", u"xy", 1, 0},
      {"Select &All", 1, 1, "abc", u"xy", 0, 3}, {"&Undo", 3, 0, "abc", u"xy", 3, 0},
  };
  // Each item by a click on it, and by its access letter typed into the
  // open menu (either case).
  for (const Choice& c : choices)
    for (int way = 0; way < 3; ++way) {
      const std::string item = c.Item;
      const char16_t letter = char16_t(item[item.find('&') + 1]);
      SCOPED_TRACE(item + (way == 0 ? " clicked" : way == 1 ? " by its letter" : " by its capital"));
      Prepare("abc", c.SelStart, c.SelLength);
      if (item == "&Undo") Typed(u"d")(edit);
      PutClipboard(u"xy");
      if (way == 0)
        Menu(c.Item)(edit);
      else
        D::TypeInMenu(edit->EditMenu(),
                      std::u16string(1, char16_t(way == 1 ? std::tolower(letter) : std::toupper(letter))), edit);
      EXPECT_EQ(edit->Text(), c.WantText);
      EXPECT_EQ(ClipboardText(), c.WantClip);
      EXPECT_EQ(edit->SelStart(), c.WantSelStart);
      EXPECT_EQ(edit->SelLength(), c.WantSelLength);
    }
  // The letter of an item that cannot act now, or of none, chooses nothing.
  for (const char16_t* keys : {u"t", u"d", u"qz"}) {
    Prepare("abc", 1, 0);
    PutClipboard(u"xy");
    D::TypeInMenu(edit->EditMenu(), keys, edit);
    EXPECT_EQ(edit->Text(), "abc");
    EXPECT_EQ(ClipboardText(), u"xy");
  }

  // The box's own PopupMenu goes first.
  TPopupMenu own(form);
  auto* mine = new TMenuItem(nullptr);
  mine->SetCaption("Mine");
  bool chosen = false;
  mine->OnClick = [&](void*) { chosen = true; };
  own.Items()->Add(mine);
  edit->SetPopupMenu(&own);
  edit->EditMenu()->SetPopupComponent(nullptr);
  D::ChooseMenuItem(&own, mine, edit);
  EXPECT_TRUE(chosen);
  EXPECT_EQ(edit->EditMenu()->PopupComponent(), nullptr);
  edit->SetPopupMenu(nullptr);
}

// A handler of OnChange may set another text, clear it or free the form
// while a paste (or a cut, an undo, a typed character) is under way: the
// box then shows what the handler left, with nothing to undo, and nothing
// is read from a freed box.
TEST_F(EditBox, AnOnChangeHandlerMayChangeTheTextOrFreeTheFormDuringAPaste) {
  struct Route {
    const char* Name;
    TAct Before;  // done before the handler is set
    TAct Act;
  };
  const Route routes[] = {
      {"Ctrl+V", nullptr, Key('V', kCtrl)},
      {"Shift+Insert", nullptr, Key(VK_INSERT, kShift)},
      {"WM_PASTE", nullptr, Send(WM_PASTE)},
      {"the menu's Paste", nullptr, Menu("&Paste")},
      {"Ctrl+X", nullptr, Key('X', kCtrl)},
      {"the menu's letter t", nullptr, [](TEdit* E) { D::TypeInMenu(E->EditMenu(), u"t", E); }},
      {"the menu's Undo", Typed(u"t"), Menu("&Undo")},
      {"a typed character", nullptr, Typed(u"t")},
      {"Backspace", nullptr, Key(VK_BACK)},
      {"Delete", nullptr, Key(VK_DELETE)},
      {"a drag, then Delete", nullptr,
       [](TEdit* E) {
         D::MouseDown(E, 8, 10);
         D::MouseMove(E, 40, 10);
         D::MouseUp(E, 40, 10);
         Key(VK_DELETE)(E);
       }},
  };
  // What the handler does: sets another text, clears it, frees the form,
  // or puts a mark in front of the text (SetSelText, once).
  enum TDoing { dSets, dClears, dFrees, dMarks };
  const TDoing doings[] = {dSets, dClears, dFrees, dMarks};
  for (const Route& r : routes)
    for (TDoing doing : doings) {
      SCOPED_TRACE(std::string(r.Name) + (doing == dSets     ? ", sets"
                                          : doing == dClears ? ", clears"
                                          : doing == dFrees  ? ", frees"
                                                             : ", marks"));
      if (!form) SetUp();
      Prepare("one two three", 4, 3);
      PutClipboard(u"clip");
      if (r.Before) r.Before(edit);
      TFreed freed(form);
      std::string seen;  // the text the handler saw
      edit->OnChange = [&, doing](void*) {
        seen = edit->Text();
        if (doing == dSets) edit->SetText("other");
        if (doing == dClears) edit->Clear();
        if (doing == dMarks) {
          edit->OnChange = nullptr;
          edit->SetSelStart(0);
          edit->SetSelText(">");
        }
        if (doing == dFrees) {
          TForm* f = form;
          form = nullptr;
          edit = nullptr;
          delete f;
        }
      };
      r.Act(edit);
      D::Settle();
      if (doing == dFrees) {
        EXPECT_TRUE(freed.Freed());
        continue;
      }
      const std::string want = doing == dSets ? "other" : doing == dClears ? "" : ">" + seen;
      if (doing == dMarks) {
        EXPECT_NE(seen, "");
      }
      EXPECT_EQ(edit->Text(), want);
      EXPECT_EQ(WindowText(edit->Handle()), want);
      EXPECT_LE(edit->SelStart() + edit->SelLength(), int(VXUTF8ToUTF16(want).size()));
      EXPECT_FALSE(edit->CanUndo());
      // The box goes on as with that text: typed at its end.
      edit->OnChange = nullptr;
      Key(VK_END)(edit);
      Typed(u"!")(edit);
      EXPECT_EQ(edit->Text(), want + "!");
      EXPECT_EQ(edit->SelStart(), int(VXUTF8ToUTF16(want).size()) + 1);
    }
}
