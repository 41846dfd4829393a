// Menu items and pop-up menus.
#include "gui/menus.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "gui/controls.h"
#include "gui/ctrlpaint.h"
#include "gui/formdriver.h"
#include "gui/forms.h"
#include "gui/imglist.h"
#include "gui/stdctrls.h"
#include "winui/display.h"
#include "winui/synchronize.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_window.h"

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner) {}

TMenuItem::~TMenuItem() {
  while (!fItems.empty()) delete fItems.back();
  if (fParent) fParent->Remove(this);
}

TMenuItem* TMenuItem::Items(int Index) const {
  if (Index < 0 || Index >= Count()) throw EInvalidOperation("Menu index out of range");
  return fItems[size_t(Index)];
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int Index, TMenuItem* Item) {
  if (!Item) return;
  for (TMenuItem* p = this; p; p = p->fParent)
    if (p == Item) throw EInvalidOperation("A menu item cannot hold itself");
  if (Item->fParent) Item->fParent->Remove(Item);
  Index = std::clamp(Index, 0, Count());
  fItems.insert(fItems.begin() + Index, Item);
  Item->fParent = this;
}

void TMenuItem::Remove(TMenuItem* Item) {
  auto it = std::find(fItems.begin(), fItems.end(), Item);
  if (it == fItems.end()) return;
  fItems.erase(it);
  Item->fParent = nullptr;
}

void TMenuItem::Delete(int Index) { delete Items(Index); }

void TMenuItem::Clear() {
  while (!fItems.empty()) delete fItems.back();
}

int TMenuItem::IndexOf(const TMenuItem* Item) const {
  auto it = std::find(fItems.begin(), fItems.end(), Item);
  return it == fItems.end() ? -1 : int(it - fItems.begin());
}

void TMenuItem::SetChecked(bool v) {
  if (v == fChecked) return;
  fChecked = v;
  if (v && fRadioItem && fParent)
    for (TMenuItem* s : fParent->fItems)
      if (s != this && s->fRadioItem && s->fGroupIndex == fGroupIndex) s->fChecked = false;
}

void TMenuItem::Click() {
  if (!fEnabled) return;
  if (fAutoCheck) SetChecked(!fChecked);
  if (auto handler = OnClick) handler(this);
}

TMenu::TMenu(TComponent* AOwner) : TComponent(AOwner), fItems(std::make_unique<TMenuItem>(nullptr)) {}

TMenu::~TMenu() = default;

void TMenu::SetImages(TCustomImageList* v) {
  if (fImages) fImages->RemoveFreeNotification(this);
  fImages = v;
  if (v) v->FreeNotification(this);
}

void TMenu::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fImages) fImages = nullptr;
}

bool TMenu::Contains(const TMenuItem* Item) const {
  for (const TMenuItem* p = Item; p; p = p->Parent())
    if (p == fItems.get()) return true;
  return false;
}

// ---------------------------------------------------------------------------
// A pop-up menu open on a display: each level (the menu, an open sub-menu)
// a pop-up window of its own, answered with the mouse or the keys while
// the call waits.

namespace {

using vxpaint::Fill;
using vxpaint::Frame3D;

class TMenuLevel;

// What the open menu is doing: its levels (the menu first), and how it
// ended.
struct TMenuRun {
  std::vector<std::unique_ptr<TMenuLevel>> Levels;
  HWND Owner = nullptr;
  TPopupAlignment Align = paLeft;
  TMenuItem* Choice = nullptr;
  bool Done = false;

  bool IsLevel(HWND h) const;
  void Cancel() { Done = true; }
  void Choose(TMenuItem* Item) {
    Choice = Item;
    Done = true;
  }
  // Opens the sub-menu of Item beside row Row of level Depth, closing what
  // was open deeper; with an Item that has no sub-menu only closes.
  void OpenBelow(int Depth, TMenuItem* Item, int Row);
  void CloseBelow(int Depth);
  void Key(WORD Key);
  // A character typed: the item of the innermost level whose access letter
  // it is.
  void Letter(uint32_t Ch);
  bool Open(TMenuItem* Parent, int X, int Y, HWND Owner, int Depth);
};

// Letters compared as a person means them: without case (in ASCII).
uint32_t Folded(uint32_t C) { return C >= 'A' && C <= 'Z' ? C - 'A' + 'a' : C; }

bool HasSubMenu(const TMenuItem* Item) {
  for (int i = 0; i < Item->Count(); ++i)
    if (Item->Items(i)->Visible()) return true;
  return false;
}

class TMenuLevel : public TCustomControl {
 public:
  TMenuLevel(TMenuRun& Run, TMenuItem* Parent, int Depth) : TCustomControl(nullptr), fRun(Run), fDepth(Depth) {
    fControlStyle |= VXStyleBit(csOpaque);
    for (int i = 0; i < Parent->Count(); ++i)
      if (Parent->Items(i)->Visible()) fRows.push_back(Parent->Items(i));
  }
  bool Empty() const { return fRows.empty(); }
  int Hot() const { return fHot; }
  TMenuItem* HotItem() const { return fHot >= 0 ? fRows[size_t(fHot)] : nullptr; }
  int RowTop(int Row) const { return fTops[size_t(Row)]; }
  // Sizes the window for its rows at screen point (X, Y), kept on the
  // screen (left of X or above Y where it does not fit).
  void Place(int X, int Y, int FlipX) {
    HandleNeeded();
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    const int th = std::max(1, c->TextHeight("Mg"));
    int w = 0, y = 2;
    fTops.clear();
    for (TMenuItem* it : fRows) {
      fTops.push_back(y);
      y += it->IsLine() ? 8 : th + 6;
      if (!it->IsLine()) w = std::max(w, c->TextWidth(VXStripAccelChars(it->Caption())));
    }
    fTops.push_back(y);
    fRowText = th;
    const int W = w + 2 * kSide + 4, H = y + 2;
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    if (X + W > sw) X = std::max(0, FlipX - W);
    if (Y + H > sh) Y = std::max(0, sh - H);
    SetBounds(X, Y, W, H);
  }
  void SetHot(int Row) {
    if (Row == fHot) return;
    fHot = Row;
    Invalidate();
  }
  // The rows (not lines) whose access letter is Ch.
  std::vector<int> RowsOfLetter(uint32_t Ch) const {
    std::vector<int> rows;
    for (size_t i = 0; i < fRows.size(); ++i)
      if (!fRows[i]->IsLine() && Folded(VXAccelCharOf(fRows[i]->Caption())) == Folded(Ch)) rows.push_back(int(i));
    return rows;
  }
  // The next row a key moves to (lines are passed over).
  void Step(int By) {
    const int n = int(fRows.size());
    int r = fHot;
    for (int k = 0; k < n; ++k) {
      r = r < 0 ? (By > 0 ? 0 : n - 1) : (r + By + n) % n;
      if (!fRows[size_t(r)]->IsLine()) {
        SetHot(r);
        return;
      }
    }
  }

 protected:
  static constexpr int kSide = 20;  // room for a check mark and a sub-menu's arrow

  int RowAt(int X, int Y) const {
    if (X < 0 || X >= Width()) return -1;
    for (size_t i = 0; i + 1 < fTops.size(); ++i)
      if (Y >= fTops[i] && Y < fTops[i + 1]) return int(i);
    return -1;
  }
  void Paint() override {
    TCanvas* c = Canvas();
    const TRect r = ClientRect();
    Fill(c, r, clMenu);
    Frame3D(c, r, clBtnHighlight, clBtnShadow);
    c->Font()->Assign(Font());
    for (size_t i = 0; i < fRows.size(); ++i) {
      TMenuItem* it = fRows[i];
      const TRect row{2, fTops[i], r.Right - 2, fTops[i + 1]};
      if (it->IsLine()) {
        const int y = (row.Top + row.Bottom) / 2;
        c->Pen()->SetColor(clBtnShadow);
        c->MoveTo(row.Left + 2, y - 1);
        c->LineTo(row.Right - 2, y - 1);
        c->Pen()->SetColor(clBtnHighlight);
        c->MoveTo(row.Left + 2, y);
        c->LineTo(row.Right - 2, y);
        continue;
      }
      const bool hot = int(i) == fHot;
      if (hot) Fill(c, row, clHighlight);
      const TColor ink = !it->Enabled() ? clGrayText : hot ? clHighlightText : clMenuText;
      vxpaint::AccelText(c, row.Left + kSide, row.Top + 3, it->Caption(), ink);
      c->Pen()->SetColor(ink);
      const int mid = (row.Top + row.Bottom) / 2;
      if (it->Checked()) {
        // A tick, or a dot for a radio item.
        if (it->RadioItem()) {
          for (int d = -2; d <= 2; ++d) {
            c->MoveTo(row.Left + 8, mid + d);
            c->LineTo(row.Left + 13, mid + d);
          }
        } else {
          for (int d = 0; d < 2; ++d) {
            c->MoveTo(row.Left + 6, mid - 1 + d);
            c->LineTo(row.Left + 9, mid + 2 + d);
            c->LineTo(row.Left + 15, mid - 4 + d);
          }
        }
      }
      if (HasSubMenu(it))
        for (int d = 0; d < 4; ++d) {
          c->MoveTo(row.Right - 10 + d, mid - 3 + d);
          c->LineTo(row.Right - 10 + d, mid + 4 - d);
        }
    }
  }
  void MouseMove(TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseMove(Shift, X, Y);
    const int row = RowAt(X, Y);
    if (row < 0 || fRows[size_t(row)]->IsLine()) {
      // Off the rows: an open sub-menu keeps its item lit.
      if (size_t(fDepth + 1) >= fRun.Levels.size()) SetHot(-1);
      return;
    }
    SetHot(row);
    TMenuItem* it = fRows[size_t(row)];
    fRun.OpenBelow(fDepth, it->Enabled() ? it : nullptr, row);
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    const int row = RowAt(X, Y);
    if (row < 0) return;
    TMenuItem* it = fRows[size_t(row)];
    if (it->IsLine() || !it->Enabled()) return;
    if (HasSubMenu(it))
      fRun.OpenBelow(fDepth, it, row);
    else
      fRun.Choose(it);
  }
  // A display's click outside the menu closes it.
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_CANCELMODE) {
      fRun.Cancel();
      return;
    }
    TCustomControl::WndProc(Message);
  }

 private:
  TMenuRun& fRun;
  int fDepth;
  std::vector<TMenuItem*> fRows;
  std::vector<int> fTops;
  int fHot = -1, fRowText = 0;
};

bool TMenuRun::IsLevel(HWND h) const {
  for (const auto& l : Levels)
    if (l->HandleAllocated() && l->Handle() == h) return true;
  return false;
}

bool TMenuRun::Open(TMenuItem* Parent, int X, int Y, HWND LevelOwner, int Depth) {
  auto level = std::make_unique<TMenuLevel>(*this, Parent, Depth);
  if (level->Empty()) return false;
  const int flipX = Depth == 0 ? X : Levels.back()->Left();
  level->Place(X, Y, flipX);
  if (Depth == 0 && Align != paLeft) {
    // Right: the point is the menu's right edge; centre: its middle.
    const int x = std::max(0, X - (Align == paRight ? level->Width() : level->Width() / 2));
    level->SetBounds(x, level->Top(), level->Width(), level->Height());
  }
  TVXWindowHints hints;
  hints.Role = wrPopupMenu;
  hints.Sizeable = hints.CanMinimize = hints.CanMaximize = hints.CanClose = false;
  hints.Owner = LevelOwner;
  VXSetWindowHints(level->Handle(), hints);
  ShowWindow(level->Handle(), SW_SHOWNA);
  level->Invalidate();
  Levels.push_back(std::move(level));
  return true;
}

void TMenuRun::CloseBelow(int Depth) {
  while (Levels.size() > size_t(Depth) + 1) {
    ShowWindow(Levels.back()->Handle(), SW_HIDE);
    Levels.pop_back();
  }
}

void TMenuRun::OpenBelow(int Depth, TMenuItem* Item, int Row) {
  if (size_t(Depth) + 1 < Levels.size()) {
    // The sub-menu of this very item stays.
    if (Item && Levels[size_t(Depth)]->HotItem() == Item && Levels[size_t(Depth) + 1]->Tag() == Row) return;
    CloseBelow(Depth);
  }
  if (!Item || !HasSubMenu(Item)) return;
  TMenuLevel* at = Levels[size_t(Depth)].get();
  if (Open(Item, at->Left() + at->Width() - 2, at->Top() + at->RowTop(Row) - 2, at->Handle(), Depth + 1))
    Levels.back()->SetTag(Row);
}

void TMenuRun::Key(WORD K) {
  TMenuLevel* last = Levels.back().get();
  const int depth = int(Levels.size()) - 1;
  switch (K) {
    case VK_UP: last->Step(-1); break;
    case VK_DOWN: last->Step(1); break;
    case VK_ESCAPE:
    case VK_LEFT:
      if (depth > 0)
        CloseBelow(depth - 1);
      else if (K == VK_ESCAPE)
        Cancel();
      break;
    case VK_RIGHT:
    case VK_RETURN:
    case VK_SPACE: {
      TMenuItem* it = last->HotItem();
      if (!it || !it->Enabled()) break;
      if (HasSubMenu(it)) {
        OpenBelow(depth, it, last->Hot());
        if (Levels.size() > size_t(depth) + 1) Levels.back()->Step(1);
      } else if (K != VK_RIGHT) {
        Choose(it);
      }
      break;
    }
  }
}

void TMenuRun::Letter(uint32_t Ch) {
  if (Ch <= ' ' || Ch == 0x7F) return;
  TMenuLevel* last = Levels.back().get();
  const int depth = int(Levels.size()) - 1;
  const std::vector<int> rows = last->RowsOfLetter(Ch);
  if (rows.empty()) return;
  // Items that share the letter light up in turn; the only one is chosen.
  if (rows.size() > 1) {
    auto next = std::upper_bound(rows.begin(), rows.end(), last->Hot());
    last->SetHot(next == rows.end() ? rows.front() : *next);
    return;
  }
  last->SetHot(rows.front());
  TMenuItem* it = last->HotItem();
  if (!it->Enabled()) return;
  if (HasSubMenu(it)) {
    OpenBelow(depth, it, rows.front());
    if (Levels.size() > size_t(depth) + 1) Levels.back()->Step(1);
  } else {
    Choose(it);
  }
}

// Shows the menu's items at (X, Y) and waits for the person's choice: null
// when they closed it without one. With Script (the forms driver's), its
// characters are typed into the open menu and the menu closes once they
// are handled.
TMenuItem* RunOpenMenu(TPopupMenu* Menu, int X, int Y, const std::u16string* Script) {
  TMenuRun run;
  HWND owner = GetActiveWindow();
  if (auto* c = dynamic_cast<TControl*>(Menu->PopupComponent()))
    if (TCustomForm* f = GetParentForm(c); f && f->HandleAllocated()) owner = f->Handle();
  run.Owner = owner;
  run.Align = Menu->Alignment();
  if (!run.Open(Menu->Items(), X, Y, owner, 0)) return nullptr;
  if (Script)
    for (char16_t ch : *Script) VXInputChar(ch);
  // The keys work the menu while it is open; a click on another window of
  // the program closes it.
  while (!run.Done) {
    VXCheckSynchronize();
    MSG m;
    if (!PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (Script)
        run.Cancel();
      else if (!run.Done)
        WaitMessage();
      continue;
    }
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      run.Cancel();
      break;
    }
    if (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) {
      const WORD key = WORD(m.wParam);
      run.Key(key);
      // Other keys type characters: an item's access letter.
      if (key != VK_UP && key != VK_DOWN && key != VK_LEFT && key != VK_RIGHT && key != VK_ESCAPE &&
          key != VK_RETURN && key != VK_SPACE && !run.Done)
        TranslateMessage(&m);
      continue;
    }
    if (m.message == WM_CHAR || m.message == WM_SYSCHAR) {
      run.Letter(uint32_t(m.wParam));
      continue;
    }
    if (m.message == WM_KEYUP || m.message == WM_SYSKEYUP) continue;
    const bool press = m.message == WM_LBUTTONDOWN || m.message == WM_RBUTTONDOWN || m.message == WM_MBUTTONDOWN ||
                       m.message == WM_NCLBUTTONDOWN || m.message == WM_NCRBUTTONDOWN;
    if (press && !run.IsLevel(m.hwnd)) {
      run.Cancel();
      continue;
    }
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  TMenuItem* choice = run.Choice;
  run.CloseBelow(-1);
  return choice;
}

// Whether Item is one of Root's items, at any depth.
bool Holds(const TMenuItem* Root, const TMenuItem* Item) {
  for (int i = 0; i < Root->Count(); ++i)
    if (Root->Items(i) == Item || Holds(Root->Items(i), Item)) return true;
  return false;
}

}  // namespace

TPopupMenu::TPopupMenu(TComponent* AOwner) : TMenu(AOwner) {}

void TPopupMenu::Popup(int X, int Y) {
  fPopupPoint = TPoint{X, Y};
  if (auto handler = OnPopup) handler(this);
  TMenuItem* choice = VXFormDriver::TakeMenuChoice(this);
  // On a display the person chooses (the forms driver's choice or keys,
  // when they wait, go first).
  std::u16string keys;
  if (!choice && VXFormDriver::TakeMenuKeys(this, keys))
    choice = RunOpenMenu(this, X, Y, &keys);
  else if (!choice && VXCurrentDisplay())
    choice = RunOpenMenu(this, X, Y, nullptr);
  if (auto handler = OnClose) handler(this);
  // OnClose may have deleted or moved the chosen item: it runs only while
  // the menu still holds it (found by its address, nothing read through it).
  if (!choice || !Holds(Items(), choice)) return;
  // Only what the open menu shows can be chosen.
  for (TMenuItem* p = choice; p && p != Items(); p = p->Parent())
    if (!p->Visible() || !p->Enabled() || p->IsLine()) return;
  choice->Click();
}
