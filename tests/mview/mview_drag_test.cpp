// Dragging images out of the thumbnail viewer: the control's drag, and the
// grid scrolling while the pointer rests near an edge during it.
#include "mview_fixture.h"
#include "platform/win_clock.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"

namespace {

// Where the view stands after each scroll of a drag that rests at one edge
// from time 0 for Duration ms: a step of Step every tick, the ticks 250 ms
// apart and a quarter shorter (MulDiv) after every fifth scroll up to the
// fiftieth; a tick that cannot scroll starts again at 250 ms.
std::vector<std::pair<uint32_t, int32_t>> ScrollModel(int32_t Start, int32_t Step, int32_t Max, uint32_t Duration) {
  std::vector<std::pair<uint32_t, int32_t>> out;
  uint32_t t = 0, interval = 250;
  int32_t count = 0, view = Start;
  for (;;) {
    t += interval;
    if (t > Duration) break;
    const int32_t next = std::clamp(view + Step, 0, Max);
    if (next == view) {
      interval = 250;
      count = 0;
      continue;
    }
    view = next;
    out.emplace_back(t, view);
    if (count < 50 && ++count % 5 == 0) interval = uint32_t(MulDiv(int(interval), 3, 4));
  }
  return out;
}

}  // namespace

class MViewDragTest : public MViewTest {
 protected:
  // The first image selected, the view at the top left.
  static void Top(TVexlaneMView* v) {
    v->SetSelectedImage(0);
    v->SetViewXY(0, 0);
    v->Update();
    VXHeadless::RunUntilIdle();
    ASSERT_EQ(v->ViewX(), 0);
    ASSERT_EQ(v->ViewY(), 0);
  }
  // The view after each view change, with the time since Begin.
  void Record(TVexlaneMView* v, bool Horizontal) {
    v->OnViewChange = [this, v, Horizontal](void*, int32_t) {
      Log.emplace_back(GetTickCount() - Begin, Horizontal ? v->ViewX() : v->ViewY());
    };
  }
  uint32_t Begin = 0;
  std::vector<std::pair<uint32_t, int32_t>> Log;
};

// A grid of 60 images three columns wide scrolls down while the pointer
// rests near the bottom, faster every fifth line, and stops at the end.
TEST_F(MViewDragTest, RestingNearTheBottomScrollsDownFasterUntilTheEnd) {
  TVexlaneMView* v = NewMView();
  v->SetGridWidth(-1);
  Fill(v, 60);
  Top(v);
  ASSERT_LT(v->ClientHeight(), v->VHeight());
  const int32_t max = v->MaximumViewY();
  Record(v, false);
  VXHeadless::MouseMove(v->Handle(), 100, v->Height() - 20);
  VXHeadless::RunUntilIdle();
  Begin = GetTickCount();
  v->VXBeginDrag(true);
  EXPECT_TRUE(v->Dragging());
  VXHeadless::Advance(5000);
  // A line is a cell's height less the border between the rows.
  EXPECT_EQ(Log, ScrollModel(0, v->ThumbHeight() - v->VertBorder(), max, 5000));
  EXPECT_EQ(v->ViewY(), max);

  // At the top edge it scrolls up, starting slowly again.
  Log.clear();
  VXHeadless::MouseMove(v->Handle(), 100, 10);
  VXHeadless::RunUntilIdle();
  const uint32_t t = GetTickCount();
  VXHeadless::Advance(1000);
  ASSERT_FALSE(Log.empty());
  // The timer had started afresh at the end; the first tick up comes at
  // most 250 ms later.
  EXPECT_LE(Log[0].first - (t - Begin), 250u);
  EXPECT_EQ(Log[0].second, max - (v->ThumbHeight() - v->VertBorder()));
  for (size_t i = 1; i < Log.size(); ++i) EXPECT_EQ(Log[i].first - Log[i - 1].first, 250u);

  // Outside the control, or in the middle, nothing scrolls; after
  // VXEndDrag neither does the edge.
  for (int y : {v->Height() + 5, v->Height() / 2}) {
    Log.clear();
    VXHeadless::MouseMove(v->Handle(), 100, y);
    VXHeadless::RunUntilIdle();
    VXHeadless::Advance(1000);
    EXPECT_TRUE(Log.empty()) << y;
  }
  v->VXEndDrag();
  EXPECT_FALSE(v->Dragging());
  VXHeadless::MouseMove(v->Handle(), 100, 5);
  VXHeadless::Advance(1000);
  EXPECT_TRUE(Log.empty());
}

// Which edges scroll, by the grid's shape and the line step; with a
// horizontal bar the bottom margin starts above the bar.
TEST_F(MViewDragTest, EdgesScrollTheWaysTheGridCanMove) {
  const int sb = GetSystemMetrics(SM_CYHSCROLL);
  struct Case {
    const char* name;
    int32_t gridWidth, lineStep;
    int x, y;  // the pointer; -1: that far from the right or bottom edge
    bool horizontal;
    int32_t first;  // the view after the first tick
  } cases[] = {
      {"one row, right", 0, -1, -20, 100, true, 96},
      {"one row, line step", 0, 40, -20, 100, true, 40},
      {"one row, bottom does nothing", 0, -1, 100, -10, false, -1},
      {"columns, bottom", 3, 25, 100, -20, false, 25},
      {"columns, right does nothing", 3, 25, -10, 100, true, -1},
      {"wide grid, just above the bar", 10, 25, 100, -(30 + sb / 2), false, 25},
      {"wide grid, right", 10, 25, -10, 100, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVexlaneMView* v = NewMView();
    v->SetGridWidth(c.gridWidth);
    v->HScrollBarParams().SetLineStep(c.lineStep);
    v->VScrollBarParams().SetLineStep(c.lineStep);
    Fill(v, 60);
    Top(v);
    Log.clear();
    Record(v, c.horizontal);
    const int x = c.x < 0 ? v->Width() + c.x : c.x, y = c.y < 0 ? v->Height() + c.y : c.y;
    VXHeadless::MouseMove(v->Handle(), x, y);
    VXHeadless::RunUntilIdle();
    Begin = GetTickCount();
    v->VXBeginDrag(true, -1);
    VXHeadless::Advance(250);
    if (c.first < 0) {
      EXPECT_TRUE(Log.empty());
      EXPECT_EQ(v->ViewX(), 0);
      EXPECT_EQ(v->ViewY(), 0);
    } else {
      ASSERT_EQ(Log.size(), 1u);
      EXPECT_EQ(Log[0], std::make_pair(250u, c.first));
    }
    v->VXEndDrag();
    delete v;
  }
}

// A drag begun in a press ends with the release: the viewer's OnEndDrag
// learns that nothing took it, and the scrolling stops at the next tick.
TEST_F(MViewDragTest, TheReleaseEndsTheDragAndTheScrolling) {
  TVexlaneMView* v = NewMView();
  v->SetGridWidth(-1);
  Fill(v, 60);
  Top(v);
  int ends = 0;
  void* target = v;
  v->OnMouseDown = [v](void*, TMouseButton, TShiftState, int, int) { v->VXBeginDrag(false, 5); };
  v->OnEndDrag = [&](void*, void* Target, int, int) {
    ++ends;
    target = Target;
  };
  Record(v, false);
  VXHeadless::MouseDown(v->Handle(), 50, 50, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(v->Dragging());
  VXHeadless::MouseMove(v->Handle(), 50, v->Height() - 10);
  VXHeadless::RunUntilIdle();
  Begin = GetTickCount();
  VXHeadless::Advance(250);
  EXPECT_EQ(Log.size(), 1u);
  VXHeadless::MouseUp(v->Handle(), 50, v->Height() - 10, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_FALSE(v->Dragging());
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(target, nullptr);
  Log.clear();
  VXHeadless::Advance(1000);
  EXPECT_TRUE(Log.empty());
}
