// A double click on a list box's item reaches its OnDblClick (the list box
// takes no clicks of its own, its items do).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "winui/headless.h"

TEST(ListBoxDoubleClick, OnAnItemFiresOnceAfterItsClick) {
  VXHeadless::Reset();
  struct Case {
    int Y;  // client point of both presses
    std::vector<std::string> Events;
  };
  // Items of 16 pixels: the second one, and the empty space below the items.
  const Case cases[] = {{20, {"click 1", "click 1", "dblclick 1"}}, {70, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Y);
    TForm form(nullptr);
    form.SetBounds(0, 0, 200, 150);
    auto* list = new TListBox(&form);
    list->SetParent(&form);
    list->SetBounds(0, 0, 150, 100);
    list->SetItemHeight(16);
    for (const char* s : {"a", "b", "c"}) list->Items()->Add(s);
    form.Show();
    std::vector<std::string> got;
    list->OnClick = [&](void*) { got.push_back("click " + std::to_string(list->ItemIndex())); };
    list->OnDblClick = [&](void*) { got.push_back("dblclick " + std::to_string(list->ItemIndex())); };
    for (int i = 0; i < 2; ++i) {
      VXHeadless::MouseDown(list->Handle(), 10, c.Y, 0);
      VXHeadless::MouseUp(list->Handle(), 10, c.Y, 0);
    }
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(got, c.Events);
  }
  VXHeadless::Reset();
}
