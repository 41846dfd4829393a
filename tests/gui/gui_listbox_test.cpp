// A list box as a person uses it: which items a click, a modified click or
// a key chooses, and the scroll bar that shows while the items exceed the
// rows in view, in step with the wheel and the keys, and dragged.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_scroll.h"
#include "winui/win_window.h"

namespace {

enum TMods { None = 0, Ctrl = 1, Shift = 2, CtrlShift = 3 };

class ListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { VXHeadless::Reset(); }
  void TearDown() override {
    form.reset();
    VXHeadless::Reset();
  }
  // A shown list of Count items of 16 pixels in a box 100 pixels high
  // (6 rows inside its edge).
  TListBox* MakeList(int Count, bool Multi) {
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 240, 200);
    auto* list = new TListBox(form.get());
    list->SetParent(form.get());
    list->SetBounds(0, 0, 150, 100);
    list->SetItemHeight(16);
    list->SetMultiSelect(Multi);
    for (int i = 0; i < Count; ++i) list->Items()->Add("item " + std::to_string(i));
    form->Show();
    VXHeadless::RunUntilIdle();
    return list;
  }
  static void Hold(int Mods, bool Down) {
    for (int vk : {VK_CONTROL, VK_SHIFT})
      if (Mods & (vk == VK_CONTROL ? Ctrl : Shift)) Down ? VXHeadless::KeyDown(vk) : VXHeadless::KeyUp(vk);
  }
  static void ClickItem(TListBox* List, int Index, int Mods) {
    Hold(Mods, true);
    const TRect r = List->ItemRect(Index);
    VXHeadless::MouseDown(List->Handle(), 20, (r.Top + r.Bottom) / 2, 0);
    VXHeadless::MouseUp(List->Handle(), 20, (r.Top + r.Bottom) / 2, 0);
    Hold(Mods, false);
    VXHeadless::RunUntilIdle();
    // Far enough apart in time that no two clicks make a double click.
    VXHeadless::Advance(1000);
  }
  static void Key(TListBox* List, int VirtualKey, int Mods) {
    List->SetFocus();
    Hold(Mods, true);
    VXHeadless::KeyDown(VirtualKey);
    VXHeadless::KeyUp(VirtualKey);
    Hold(Mods, false);
    VXHeadless::RunUntilIdle();
  }
  static std::string Chosen(TListBox* List) {
    std::string s;
    for (int i = 0; i < List->Count(); ++i) s += List->Selected(i) ? '1' : '0';
    return s;
  }
  static SCROLLINFO Bar(TListBox* List) {
    SCROLLINFO si;
    si.fMask = SIF_ALL;
    GetScrollInfo(List->Handle(), SB_VERT, &si);
    return si;
  }
  static bool BarShown(TListBox* List) { return (GetWindowLongW(List->Handle(), GWL_STYLE) & WS_VSCROLL) != 0; }
  std::unique_ptr<TForm> form;
};

}  // namespace

TEST_F(ListBoxTest, ClicksAndKeysChooseAsThePlatformDoes) {
  struct Step {
    bool Key;       // a key instead of a click
    int What;       // the item clicked, or the virtual key
    int Mods;
    const char* Chosen;  // each item's state afterwards
    int ItemIndex;
  };
  struct Case {
    const char* Name;
    bool Multi;
    std::vector<Step> Steps;
  };
  const Case cases[] = {
      {"a click chooses one, another click another",
       true,
       {{false, 1, None, "010000", 1}, {false, 3, None, "000100", 3}, {false, 3, None, "000100", 3}}},
      {"Ctrl+click toggles and sets the anchor",
       true,
       {{false, 1, None, "010000", 1},
        {false, 4, Ctrl, "010010", 4},
        {false, 1, Ctrl, "000010", 1},
        {false, 2, Shift, "011000", 2}}},
      {"Shift+click takes the range from the anchor, which stays",
       true,
       {{false, 2, None, "001000", 2},
        {false, 4, Shift, "001110", 4},
        {false, 0, Shift, "111000", 0},
        {false, 5, Ctrl, "111001", 5},
        {false, 3, CtrlShift, "111111", 3},
        {false, 4, None, "000010", 4}}},
      {"Shift+click with no anchor chooses the item alone",
       true,
       {{false, 3, Shift, "000100", 3}}},
      {"keys move the choice; Shift extends it from the anchor",
       true,
       {{false, 2, None, "001000", 2},
        {true, VK_DOWN, Shift, "001100", 3},
        {true, VK_DOWN, Shift, "001110", 4},
        {true, VK_UP, Shift, "001100", 3},
        {true, VK_HOME, Shift, "111000", 0},
        {true, VK_END, None, "000001", 5},
        {true, VK_UP, None, "000010", 4}}},
      {"a single-choice list takes one item whatever is held",
       false,
       {{false, 1, None, "010000", 1},
        {false, 4, Ctrl, "000010", 4},
        {false, 2, Shift, "001000", 2},
        {true, VK_DOWN, Shift, "000100", 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TListBox* list = MakeList(6, c.Multi);
    int clicks = 0;
    list->OnClick = [&](void*) { ++clicks; };
    int step = 0;
    for (const Step& s : c.Steps) {
      SCOPED_TRACE(step++);
      const int before = clicks;
      if (s.Key)
        Key(list, s.What, s.Mods);
      else
        ClickItem(list, s.What, s.Mods);
      EXPECT_EQ(Chosen(list), s.Chosen);
      EXPECT_EQ(list->ItemIndex(), s.ItemIndex);
      EXPECT_EQ(clicks, before + 1);
    }
  }
}

TEST_F(ListBoxTest, TheScrollBarShowsOnlyWhileItemsExceedTheRows) {
  TListBox* list = MakeList(6, false);
  EXPECT_FALSE(BarShown(list)) << "6 items fit 6 rows";
  list->Items()->Add("item 6");
  ASSERT_TRUE(BarShown(list));
  const SCROLLINFO si = Bar(list);
  EXPECT_EQ(si.nMin, 0);
  EXPECT_EQ(si.nMax, 6);
  EXPECT_EQ(si.nPage, 6u);
  EXPECT_EQ(list->VisibleRows(), 6) << "the bar takes width, not rows";
  // The items narrow by the bar's width.
  EXPECT_EQ(list->ClientWidth(), 150 - GetSystemMetrics(SM_CXVSCROLL));
  list->Items()->Delete(6);
  EXPECT_FALSE(BarShown(list));
  list->Clear();
  EXPECT_FALSE(BarShown(list));
}

TEST_F(ListBoxTest, TheScrollBarFollowsTheWheelAndKeysAndScrollsTheList) {
  TListBox* list = MakeList(200, false);
  ASSERT_TRUE(BarShown(list));
  EXPECT_EQ(Bar(list).nMax, 199);
  EXPECT_EQ(Bar(list).nPos, 0);
  // The wheel: three rows a notch.
  VXHeadless::Wheel(list->Handle(), 20, 20, -WHEEL_DELTA);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(list->TopIndex(), 3);
  EXPECT_EQ(Bar(list).nPos, 3);
  // End chooses the last item, in view at the bottom.
  Key(list, VK_END, None);
  EXPECT_EQ(list->TopIndex(), 194);
  EXPECT_EQ(Bar(list).nPos, 194);
  Key(list, VK_HOME, None);
  EXPECT_EQ(Bar(list).nPos, 0);

  const int x = list->ClientWidth() + GetSystemMetrics(SM_CXVSCROLL) / 2;
  const int arrow = GetSystemMetrics(SM_CXVSCROLL), h = list->ClientHeight();
  // The down arrow scrolls a row; the track under the thumb a page.
  VXHeadless::MouseDown(list->Handle(), x, h - arrow / 2, 0);
  VXHeadless::MouseUp(list->Handle(), x, h - arrow / 2, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(list->TopIndex(), 1);
  VXHeadless::MouseDown(list->Handle(), x, h - arrow - 2, 0);
  VXHeadless::MouseUp(list->Handle(), x, h - arrow - 2, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(list->TopIndex(), 7);
  EXPECT_EQ(Bar(list).nPos, 7);
  // The thumb dragged to the bottom of the track and half way back.
  list->SetTopIndex(0);
  EXPECT_EQ(Bar(list).nPos, 0);
  VXHeadless::MouseDown(list->Handle(), x, arrow + 2, 0);
  VXHeadless::MouseMove(list->Handle(), x, h - arrow - 1);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(list->TopIndex(), 194);
  VXHeadless::MouseMove(list->Handle(), x, arrow + 2 + (h - 2 * arrow) / 2);
  VXHeadless::RunUntilIdle();
  const int middle = list->TopIndex();
  EXPECT_GT(middle, 70);
  EXPECT_LT(middle, 125);
  VXHeadless::MouseUp(list->Handle(), x, arrow + 2 + (h - 2 * arrow) / 2, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(list->TopIndex(), middle);
  EXPECT_EQ(Bar(list).nPos, middle);
  // The rows drawn are the ones scrolled to: a click picks the item shown.
  ClickItem(list, middle, None);
  EXPECT_EQ(list->ItemIndex(), middle);
}
