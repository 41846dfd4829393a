// The thumbnail viewer's mouse: hit tests, clicks with Ctrl and Shift against
// a model of the selection rules, dragging with edge scrolling, region
// selection, and the checkboxes.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>

#include "mview_fixture.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "platform/win_clock.h"
#include "platform/win_syscolors.h"

namespace {

enum Keys { kNone = 0, kCtrl = 1, kShift = 2 };

// Presses come a second apart: never a double click.
void Press(TVexlaneMView* v, int X, int Y, int K, int Button = 0) {
  VXHeadless::SetClock(GetTickCount64() + 1000);
  if (K & kCtrl) VXHeadless::KeyDown(VK_CONTROL);
  if (K & kShift) VXHeadless::KeyDown(VK_SHIFT);
  VXHeadless::MouseDown(v->Handle(), X, Y, Button);
  VXHeadless::RunUntilIdle();
}

void Release(TVexlaneMView* v, int X, int Y, int K, int Button = 0) {
  VXHeadless::MouseUp(v->Handle(), X, Y, Button);
  if (K & kShift) VXHeadless::KeyUp(VK_SHIFT);
  if (K & kCtrl) VXHeadless::KeyUp(VK_CONTROL);
  VXHeadless::RunUntilIdle();
}

void Move(TVexlaneMView* v, int X, int Y) {
  VXHeadless::MouseMove(v->Handle(), X, Y);
  VXHeadless::RunUntilIdle();
}

void Click(TVexlaneMView* v, int X, int Y, int K = kNone) {
  Press(v, X, Y, K);
  Release(v, X, Y, K);
}

// The centre of image idx's cell in client coordinates.
TPoint Centre(TVexlaneMView* v, int idx) {
  return TPoint{v->GetImageX(idx) - v->ViewX() + v->ThumbWidth() / 2,
                v->GetImageY(idx) - v->ViewY() + v->ThumbHeight() / 2};
}

// The selection rules of clicks (no dragging, no regions), written from the
// press and release rules: the selected image and the ordered list.
struct SelectionModel {
  // grid
  int Count = 0, G = 1, W = 0, H = 0, HB = 0, VB = 0;
  bool Multi = false, Bounds = false, LeaveOne = false, RegionOnShift = false, Optimize = false;
  // state
  int Sel = -1, Prior = 0;  // the anchor: the last image appended
  std::vector<int> List;
  bool MultiSelecting = false, Inclusive = false, Changed = false;
  int HSIdx = -1, SelUp = -1;
  bool HSSelected = false;

  std::vector<int32_t> Reported() const {
    if (Multi) return std::vector<int32_t>(List.begin(), List.end());
    return Sel >= 0 ? std::vector<int32_t>{Sel} : std::vector<int32_t>{};
  }
  bool Listed(int i) const { return std::find(List.begin(), List.end(), i) != List.end(); }
  bool IsSelected(int i) const { return i >= 0 && (i == Sel || Listed(i)); }
  int Hit(int x, int y) const { return Hit(x, y, Bounds); }
  int Hit(int x, int y, bool InCell) const {
    int col = std::min(x / (W + HB), G - 1), row = std::min(y / (H + VB), (Count + G - 1) / G - 1);
    int idx = col + row * G;
    if (idx < 0 || idx >= Count) return -1;
    if (InCell) {
      const int cx = HB + col * (W + HB), cy = VB + row * (H + VB);
      if (x < cx || x > cx + W - 1 || y < cy || y > cy + H - 1) return -1;
    }
    return idx;
  }
  void Core(int idx) {
    Changed = false;
    if (idx < 0 || idx >= Count) return;
    bool listed = false;
    if (Multi) {
      if (!MultiSelecting) {
        List.clear();
      } else if (Listed(idx)) {
        if (!LeaveOne || List.size() > 1) {
          List.erase(std::find(List.begin(), List.end(), idx));
          if (!Inclusive) {
            Sel = -1;
            Changed = true;
            return;
          }
        } else {
          listed = true;
        }
      }
      if (!listed) List.push_back(idx);
    }
    Sel = idx;
    Changed = true;
  }
  void Clear() {
    List.clear();
    Sel = -1;
  }
  void SetSelected(int idx) {
    if (idx < 0 || idx >= Count) return;
    if (idx == Sel && !MultiSelecting) return;
    Core(idx);
    Prior = idx;
  }
  void Unselect(int idx) {
    if (!IsSelected(idx)) return;
    if (idx == Sel) Sel = -1;
    List.erase(std::remove(List.begin(), List.end(), idx), List.end());
  }
  void AtPoint(int x, int y, int K) {
    const bool old = MultiSelecting;
    if (K) MultiSelecting = true;
    const int idx = Hit(x, y);
    if (idx >= 0) {
      const int s = Sel;
      if (Multi && (K & kShift) && (idx != s || MultiSelecting) && s >= 0) {
        if (RegionOnShift) {
          for (int r = std::min(s / G, idx / G); r <= std::max(s / G, idx / G); ++r)
            for (int c = std::min(s % G, idx % G); c <= std::max(s % G, idx % G); ++c) {
              const int i = c + r * G;
              if (i != s && i != idx && i < Count && !Listed(i)) Core(i);
            }
        } else if (idx != s) {
          const int step = idx > s ? 1 : -1;
          for (int i = s + step; i != idx; i += step)
            if (!Listed(i)) Core(i);
        }
      }
      Core(idx);
    }
    MultiSelecting = old;
  }
  void Click(int x, int y, int K) {
    HSIdx = Hit(x, y);
    // A press beside a selected image's cell is no press on it.
    HSSelected = IsSelected(Hit(x, y, true));
    SelUp = IsSelected(HSIdx) && !K ? HSIdx : -1;
    Changed = false;
    const int idx = HSIdx;
    if ((K & kShift) && Multi) {
      const bool oldMS = MultiSelecting, oldInc = Inclusive;
      MultiSelecting = false;
      Inclusive = true;
      Clear();
      SetSelected(Prior < 0 ? 0 : Prior);
      MultiSelecting = oldMS;
      AtPoint(x, y, K);
      Inclusive = oldInc;
    } else if (IsSelected(idx)) {
      Prior = idx;
      if ((K & kCtrl) && Optimize && List.size() > 1) Unselect(idx);
    } else {
      Prior = idx;
      AtPoint(x, y, K);
    }
    // release
    if (!Changed) {
      if (!(HSSelected && Optimize))
        AtPoint(x, y, K);
      else if (SelUp >= 0) {
        Clear();
        SetSelected(SelUp);
      }
    }
  }
};

class MViewMouseTest : public MViewTest {
 protected:
  // A grid of Count cells of 60 x 50 with borders 4 in G columns, all in view.
  TVexlaneMView* Grid(int Count, int G, int Cw = 420, int Ch = 330) {
    TVexlaneMView* v = NewMView(Cw, Ch);
    v->LockUpdate();
    v->SetThumbnailSize(60, 50);
    v->SetGridWidth(G);
    Fill(v, Count);
    v->UnLockUpdate();
    v->DeSelect();
    v->SetViewXY(0, 0);
    return v;
  }
};

}  // namespace

TEST_F(MViewMouseTest, HitTestsAndInsertingPoint) {
  TVexlaneMView* v = Grid(10, 4);
  // Cells start at (4, 4) and repeat every 64 x 54.
  struct Case {
    int X, Y;
    int Loose, Bounded;
  } cases[] = {
      {4, 4, 0, 0},        {63, 53, 0, 0},      {64, 4, 1, -1},  // the gap belongs to the next column
      {67, 30, 1, -1},     {68, 30, 1, 1},      {2, 2, 0, -1},   // the border before the first cell
      {300, 30, 3, -1},    {300, 80, 7, -1},    // beyond the last column: the last column
      {100, 120, 9, 9},    {210, 120, -1, -1},  // beyond the last image
      {30, 400, 8, -1},                         // below the last row: the last row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.X << "," << c.Y);
    EXPECT_EQ(v->ImageAtPos(c.X, c.Y, false), c.Loose);
    EXPECT_EQ(v->ImageAtPos(c.X, c.Y, true), c.Bounded);
  }
  // With regions the space beyond the last image hits the last image, but
  // not inside bounds.
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoRegion));
  EXPECT_EQ(v->ImageAtPos(210, 120, false), 9);
  EXPECT_EQ(v->ImageAtPos(210, 120, true), -1);
  EXPECT_EQ(v->ImageAtGridPos(2, 1), 9);
  EXPECT_EQ(v->ImageAtGridPos(5, 3), 23);
  EXPECT_EQ(v->InsertingPoint(5, 5), 0);
  EXPECT_EQ(v->InsertingPoint(70, 60), 5);
  EXPECT_EQ(v->InsertingPoint(400, 10), 4);  // columns beyond the grid count as the row's end
  EXPECT_EQ(v->InsertingPoint(100, 300), 10);
  // The hook may replace the pointer's hit.
  v->SetMultiSelectionOptions(0);
  v->OnImageAtPos = [](void*, int32_t& idx, int32_t, int32_t) {
    if (idx == 1) idx = 2;
  };
  Click(v, 90, 30);
  EXPECT_EQ(v->SelectedImage(), 2);
  v->OnImageAtPos = nullptr;
}

TEST_F(MViewMouseTest, ClicksFollowTheSelectionModel) {
  std::mt19937 rng(121);
  for (int round = 0; round < 40; ++round) {
    const int grids[] = {3, 4, 5, 6};
    const int g = grids[rng() % 4];
    const int count = 1 + int(rng() % std::min(24, g * 5));
    SelectionModel m;
    m.Count = count;
    m.Prior = count - 1;
    m.G = g;
    m.W = 60;
    m.H = 50;
    m.HB = m.VB = 4;
    m.Multi = rng() % 4 != 0;
    m.Bounds = rng() % 3 == 0;
    m.LeaveOne = rng() % 2 == 0;
    m.RegionOnShift = rng() % 2 == 0;
    m.Optimize = rng() % 2 == 0;
    SCOPED_TRACE(testing::Message() << "round " << round << " count " << count << " grid " << g << " multi "
                                    << m.Multi << " bounds " << m.Bounds << " leave " << m.LeaveOne
                                    << " rect " << m.RegionOnShift << " optimize " << m.Optimize);
    TVexlaneMView* v = Grid(count, g);
    v->SetEnableMultiSelect(m.Multi);
    v->SetCheckThumbBoundsOnSelect(m.Bounds);
    v->SetMultiSelectionOptions((m.LeaveOne ? VXMultiOpt(vxmoLeaveOneSelected) : 0) |
                                (m.RegionOnShift ? VXMultiOpt(vxmoRegionOnShift) : 0) |
                                (m.Optimize ? VXMultiOpt(vxmoOptimizeForDragging) : 0));
    ASSERT_EQ(v->ViewX(), 0);
    ASSERT_EQ(v->ViewY(), 0);
    for (int k = 0; k < 25; ++k) {
      int x, y;
      if (rng() % 5 == 0) {  // anywhere, gaps and empty space included
        x = int(rng() % 400);
        y = int(rng() % 320);
      } else {
        const int i = int(rng() % count);
        x = 4 + (i % g) * 64 + int(rng() % 60);
        y = 4 + (i / g) * 54 + int(rng() % 50);
      }
      const int keys = rng() % 3 == 0 ? int(rng() % 4) : kNone;
      SCOPED_TRACE(testing::Message() << "click " << k << " at " << x << "," << y << " keys " << keys);
      m.Click(x, y, keys);
      Click(v, x, y, keys);
      ASSERT_EQ(v->SelectedImage(), m.Sel);
      ASSERT_EQ(v->MultiSelectedImagesList(), m.Reported());
    }
    delete v;
  }
}

TEST_F(MViewMouseTest, TheNamedClickCases) {
  TVexlaneMView* v = Grid(12, 4);
  v->SetEnableMultiSelect(true);
  using L = std::vector<int32_t>;
  // A plain click selects only the image.
  Click(v, Centre(v, 1).X, Centre(v, 1).Y, kCtrl);
  Click(v, Centre(v, 3).X, Centre(v, 3).Y, kCtrl);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{1, 3}));
  Click(v, Centre(v, 5).X, Centre(v, 5).Y);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{5}));
  EXPECT_EQ(v->SelectedImage(), 5);

  // Optimised for dragging: a press on a selected image keeps the whole
  // selection until the release reduces it to that image.
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoOptimizeForDragging));
  Click(v, Centre(v, 1).X, Centre(v, 1).Y, kCtrl);
  Click(v, Centre(v, 3).X, Centre(v, 3).Y, kCtrl);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{5, 1, 3}));
  Press(v, Centre(v, 1).X, Centre(v, 1).Y, kNone);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{5, 1, 3}));
  Release(v, Centre(v, 1).X, Centre(v, 1).Y, kNone);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{1}));
  EXPECT_EQ(v->SelectedImage(), 1);

  // Shift from 2 to 7 adds 3 to 7 in order.
  v->SetMultiSelectionOptions(0);
  Click(v, Centre(v, 2).X, Centre(v, 2).Y);
  Click(v, Centre(v, 7).X, Centre(v, 7).Y, kShift);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{2, 3, 4, 5, 6, 7}));
  // With the rectangle option: rows 0 and 1, columns 2 and 3.
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoRegionOnShift));
  Click(v, Centre(v, 2).X, Centre(v, 2).Y);
  Click(v, Centre(v, 7).X, Centre(v, 7).Y, kShift);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{2, 3, 6, 7}));
  // Again from the anchor 2 (row 0, column 2), now to 4 (row 1, column 0).
  Click(v, Centre(v, 4).X, Centre(v, 4).Y, kShift);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{2, 0, 1, 5, 6, 4}));

  // Ctrl on the only selected image with vxmoLeaveOneSelected keeps it.
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoLeaveOneSelected));
  Click(v, Centre(v, 9).X, Centre(v, 9).Y);
  Click(v, Centre(v, 9).X, Centre(v, 9).Y, kCtrl);
  EXPECT_EQ(v->MultiSelectedImagesList(), (L{9}));
  EXPECT_EQ(v->SelectedImage(), 9);
  // Without the option it toggles off.
  v->SetMultiSelectionOptions(0);
  Click(v, Centre(v, 9).X, Centre(v, 9).Y, kCtrl);
  EXPECT_EQ(v->MultiSelectedImagesList(), L{});
  EXPECT_EQ(v->SelectedImage(), -1);

  // A Ctrl-click in the border left of the only selected image (which hits
  // it when the bounds are not checked) toggles it off, optimised for
  // dragging or not; inside the cell the option keeps it.
  for (bool optimize : {false, true}) {
    SCOPED_TRACE(optimize);
    v->SetMultiSelectionOptions(optimize ? VXMultiOpt(vxmoOptimizeForDragging) : 0);
    Click(v, Centre(v, 6).X, Centre(v, 6).Y);
    const int gapX = v->GetImageX(6) - v->ViewX() - 1;
    ASSERT_EQ(v->ImageAtPos(gapX, Centre(v, 6).Y, false), 6);
    ASSERT_EQ(v->ImageAtPos(gapX, Centre(v, 6).Y, true), -1);
    Click(v, gapX, Centre(v, 6).Y, kCtrl);
    EXPECT_EQ(v->MultiSelectedImagesList(), L{});
    EXPECT_EQ(v->SelectedImage(), -1);
    Click(v, Centre(v, 6).X, Centre(v, 6).Y);
    Click(v, Centre(v, 6).X, Centre(v, 6).Y, kCtrl);
    EXPECT_EQ(v->MultiSelectedImagesList(), optimize ? L{6} : L{});
  }
}

TEST_F(MViewMouseTest, EventsOfAPressAndARelease) {
  TVexlaneMView* v = Grid(6, 3);
  std::vector<std::string> log;
  v->OnImageSelect = [&](void*, int32_t i) { log.push_back("select " + std::to_string(i)); };
  v->OnAfterEvent = [&](void*, TVXAfterEvent e) {
    if (e != vxaePaint) log.push_back(e == vxaeMouseDown ? "down" : "up");
  };
  bool allow = false;
  v->OnSelectionChanging = [&](void*, bool& b) { b = allow; };
  Click(v, Centre(v, 4).X, Centre(v, 4).Y);
  EXPECT_EQ(v->SelectedImage(), -1);  // vetoed at the press and at the release
  allow = true;
  Click(v, Centre(v, 4).X, Centre(v, 4).Y);
  EXPECT_EQ(v->SelectedImage(), 4);
  EXPECT_EQ(log, (std::vector<std::string>{"down", "up", "select 4", "down", "up"}));
  // A right click selects only with the option.
  Click(v, Centre(v, 2).X, Centre(v, 2).Y);
  VXHeadless::MouseDown(v->Handle(), Centre(v, 1).X, Centre(v, 1).Y, 1);
  VXHeadless::MouseUp(v->Handle(), Centre(v, 1).X, Centre(v, 1).Y, 1);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->SelectedImage(), 2);
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoSelectOnRightClick));
  VXHeadless::MouseDown(v->Handle(), Centre(v, 1).X, Centre(v, 1).Y, 1);
  VXHeadless::MouseUp(v->Handle(), Centre(v, 1).X, Centre(v, 1).Y, 1);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->SelectedImage(), 1);
  // Selecting on release: nothing changes until the button comes up.
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoSelectOnMouseUp));
  Press(v, Centre(v, 5).X, Centre(v, 5).Y, kNone);
  EXPECT_EQ(v->SelectedImage(), 1);
  Release(v, Centre(v, 5).X, Centre(v, 5).Y, kNone);
  EXPECT_EQ(v->SelectedImage(), 5);
  v->OnImageSelect = nullptr;
  v->OnAfterEvent = nullptr;
  v->OnSelectionChanging = nullptr;
}

TEST_F(MViewMouseTest, DraggingARangeAndScrollingBeyondTheEdge) {
  // 40 rows of 4 cells: far taller than the client.
  TVexlaneMView* v = Grid(160, 4, 300, 200);
  v->SetEnableMultiSelect(true);
  const int ch = v->ClientHeight();
  std::vector<int> views;
  v->OnViewChange = [&](void*, int32_t) { views.push_back(v->ViewY()); };
  Press(v, 30, 30, kNone);
  EXPECT_EQ(v->SelectedImage(), 0);
  // Dragging over image 5 selects the range 0..5.
  Move(v, 90, 80);
  EXPECT_EQ(v->MultiSelectedImagesList(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(views.empty());
  // Held 50 pixels below the control: 25 pixels a step, and on by itself.
  Move(v, 90, ch + 50);
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views[0], 25);
  VXHeadless::RunUntilIdle();
  const int maxY = v->MaximumViewY();
  ASSERT_GT(views.size(), 10u);
  for (size_t i = 0; i < views.size(); ++i) EXPECT_EQ(views[i], std::min(int(25 * (i + 1)), maxY)) << i;
  EXPECT_EQ(v->ViewY(), maxY);
  // The range followed the pointer down to the last row.
  EXPECT_EQ(v->MultiSelectedImagesCount(), 158);
  Release(v, 90, ch + 50, kNone);
  // After the release the private message no longer scrolls.
  views.clear();
  v->SetViewY(100);
  PostMessageW(v->Handle(), 0x1F5D, 0, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(views.empty());
  EXPECT_EQ(v->ViewY(), 100);
  // Above the control the view goes back up: |y| div 3 per step.
  Press(v, 30, 30, kNone);
  Move(v, 30, -60);
  ASSERT_FALSE(views.empty());
  EXPECT_EQ(views.front(), 100 - 20);
  EXPECT_EQ(v->ViewY(), 0);
  Release(v, 30, -60, kNone);
  v->OnViewChange = nullptr;
}

TEST_F(MViewMouseTest, RegionSelection) {
  TVexlaneMView* v = Grid(12, 4);
  v->SetEnableMultiSelect(true);
  v->SetMultiSelectionOptions(VXMultiOpt(vxmoRegion));
  v->SetTrackMouseSelection(true);
  // From the gap left of image 1 down to inside image 10: columns 1-2, rows 0-2.
  Press(v, 66, 20, kNone);
  Move(v, 140, 120);
  VXHeadless::RunUntilIdle();
  std::vector<int32_t> l = v->MultiSelectedImagesList();
  std::sort(l.begin(), l.end());
  EXPECT_EQ(l, (std::vector<int32_t>{1, 2, 5, 6, 9, 10}));
  EXPECT_TRUE(v->DrawMouseSelection());
  EXPECT_EQ(v->MouseSelectionRect(), (TRect{66, 20, 140, 120}));
  // The painted rectangle: an opaque frame, half the colour inside.
  v->Invalidate();
  VXHeadless::RunUntilIdle();
  int w, h;
  std::vector<uint32_t> px = VXHeadless::Surface(v->Handle(), w, h);
  auto at = [&](int x, int y) { return px[size_t(y * w + x)] & 0xFFFFFF; };
  const uint32_t frame = (79u << 16) | (102u << 8) | 133u;
  EXPECT_EQ(at(66, 20), frame);
  EXPECT_EQ(at(139, 119), frame);
  EXPECT_EQ(at(100, 20), frame);
  EXPECT_NE(at(100, 78), frame);
  EXPECT_NE(at(100, 78), at(36, 78));  // inside differs from the same spot of a cell outside
  EXPECT_NE(at(140, 121), frame);
  Release(v, 140, 120, kNone);
  EXPECT_FALSE(v->DrawMouseSelection());
  px = VXHeadless::Surface(v->Handle(), w, h);
  EXPECT_NE(at(66, 20), frame);
}

TEST_F(MViewMouseTest, CheckboxesHoverAndClicks) {
  TVexlaneMView* v = Grid(8, 4);
  v->SetCheckboxes(vxcbShowOnHover);
  // The first position seen is the reference: 10 pixels are not enough.
  Move(v, 20, 20);
  Move(v, 30, 30);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->HoverCheckIndex(), -1);
  Move(v, 31, 20);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->HoverCheckIndex(), 0);
  // The unchecked box was drawn at the cell's corner plus the margins: its
  // frame's shadow, then the window colour inside.
  int w, h;
  std::vector<uint32_t> px = VXHeadless::Surface(v->Handle(), w, h);
  const int bx = 4 + 4, by = 4 + 4;
  auto at = [&](int x, int y) { return px[size_t(y * w + x)]; };
  auto rgb = [](uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  EXPECT_EQ(at(bx, by), rgb(GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(at(bx + 6, by + 6), rgb(GetSysColor(COLOR_WINDOW)));
  Move(v, 100, 20);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->HoverCheckIndex(), 1);

  // Clicks on a box toggle it through the event; elsewhere they select.
  std::vector<int> clicked;
  bool veto = false;
  v->OnCheckboxClick = [&](void*, int32_t idx, bool& b) {
    clicked.push_back(idx);
    if (veto) b = true;  // keeps the box checked
  };
  const int cw = GetSystemMetrics(SM_CXMENUCHECK);
  const TPoint box2{v->GetImageX(2) + 4 + cw / 2, v->GetImageY(2) + 4 + cw / 2};
  Click(v, box2.X, box2.Y);
  EXPECT_EQ(clicked, std::vector<int>{2});
  EXPECT_TRUE(v->Checked(2));
  EXPECT_EQ(v->CheckedCount(), 1);
  EXPECT_EQ(v->SelectedImage(), -1);  // a click on a box selects nothing
  v->SetChecked(5, true);
  EXPECT_EQ(v->CheckedCount(), 2);
  veto = true;
  Click(v, box2.X, box2.Y);
  EXPECT_TRUE(v->Checked(2));
  veto = false;
  Click(v, box2.X, box2.Y);
  EXPECT_FALSE(v->Checked(2));
  EXPECT_EQ(v->CheckedCount(), 1);
  Click(v, Centre(v, 3).X, Centre(v, 3).Y);
  EXPECT_EQ(v->SelectedImage(), 3);
  // Margins and the bottom-right corner move the box.
  v->SetCheckboxPos(vxcpBottomRight);
  v->SetCheckboxParams(2, 3, nullptr, nullptr);
  v->SetChecked(0, true);  // makes the pictures again
  const TPoint box6{v->GetImageX(6) + 60 - 2 - cw / 2 - 1, v->GetImageY(6) + 50 - 3 - cw / 2 - 1};
  Click(v, box6.X, box6.Y);
  EXPECT_TRUE(v->Checked(6));
  v->CheckAll();
  EXPECT_EQ(v->CheckedCount(), 8);
  v->UncheckAll();
  EXPECT_EQ(v->CheckedCount(), 0);
  // The count is recounted after insertions.
  v->SetChecked(1, true);
  v->InsertImage(0);
  EXPECT_EQ(v->CheckedCount(), 1);
  EXPECT_TRUE(v->Checked(2));
  v->OnCheckboxClick = nullptr;
}

TEST_F(MViewMouseTest, TheHintOfTheImageUnderThePointer) {
  TVexlaneMView* v = Grid(3, 4);
  v->SetShowThumbnailHint(true);
  auto red = MViewSolid(30, 20, TRGB{200, 0, 0});
  v->SetVXBitmap(0, red.get());
  const std::string path = MViewTempPath("hint.png");
  v->GetImageToFile(0, path);
  v->SetImageFileName(0, path);
  // The file's name, then each detail that has a value.
  std::string expected = "File: " + VXGetDisplayName(path, false);
  const std::pair<const char*, const char*> details[] = {
      {"Folder", "$VXM_FILEPATH$"},   {"Dimensions", "$VXM_IMAGE_DIMENSIONS$"}, {"Type", "$VXM_FILETYPE$"},
      {"Size", "$VXM_FILESIZE$"},     {"Created", "$VXM_FILECREATEDATE$"},      {"Modified", "$VXM_FILEEDITDATE$"}};
  for (const auto& [word, macro] : details) {
    const std::string value = v->ExpandMacro(0, macro);
    if (!value.empty()) expected += std::string("\r\n") + word + ": " + value;
  }
  EXPECT_NE(v->ExpandMacro(0, "$VXM_FILESIZE$"), "");
  EXPECT_NE(expected.find("\r\nSize: "), std::string::npos);
  EXPECT_EQ(v->ThumbnailHintText(0), expected);
  Move(v, Centre(v, 0).X, Centre(v, 0).Y);
  EXPECT_EQ(v->Hint(), expected);
  // No file name, no hint.
  Move(v, Centre(v, 1).X, Centre(v, 1).Y);
  EXPECT_EQ(v->Hint(), "");
  Move(v, Centre(v, 0).X, Centre(v, 0).Y);
  EXPECT_EQ(v->Hint(), expected);
  // While the button is held the hint stays.
  const std::string held = v->Hint();
  Press(v, Centre(v, 0).X, Centre(v, 0).Y, kNone);
  Move(v, Centre(v, 1).X, Centre(v, 1).Y);
  EXPECT_EQ(v->Hint(), held);
  Release(v, Centre(v, 1).X, Centre(v, 1).Y, kNone);
  std::remove(path.c_str());
}

TEST_F(MViewMouseTest, CellsDrawTheirCheckboxes) {
  TVexlaneMView* v = Grid(4, 4);
  auto shot = [&]() {
    v->Invalidate();
    VXHeadless::RunUntilIdle();
    int w, h;
    std::vector<uint32_t> px = VXHeadless::Surface(v->Handle(), w, h);
    return std::function<uint32_t(int, int)>([px, w](int x, int y) { return px[size_t(y * w + x)]; });
  };
  auto rgb = [](uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  const uint32_t shadow = rgb(GetSysColor(COLOR_BTNSHADOW)), window = rgb(GetSysColor(COLOR_WINDOW)),
                 text = rgb(GetSysColor(COLOR_WINDOWTEXT));
  // The box's corner, and the middle of its check mark (13 x 13 boxes).
  auto corner = [&](int idx) { return TPoint{v->GetImageX(idx) + 4, v->GetImageY(idx) + 4}; };
  auto mark = [&](int idx) { return TPoint{corner(idx).X + 6, corner(idx).Y + 7}; };
  v->SetCheckboxes(vxcbAlways);
  v->SetChecked(1, true);
  auto at = shot();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(at(corner(i).X, corner(i).Y), shadow) << i;
    EXPECT_EQ(at(mark(i).X, mark(i).Y), i == 1 ? text : window) << i;
  }
  // On hover only the checked, the selected and the hovered cells show one.
  v->SetCheckboxes(vxcbShowOnHover);
  v->SetSelectedImage(2);
  at = shot();
  EXPECT_NE(at(corner(0).X, corner(0).Y), shadow);
  EXPECT_EQ(at(mark(1).X, mark(1).Y), text);
  EXPECT_EQ(at(mark(2).X, mark(2).Y), window);
  EXPECT_NE(at(corner(3).X, corner(3).Y), shadow);
  // Custom pictures replace the system's box.
  TBitmap on, off;
  on.SetPixelFormat(pf24bit);
  on.SetSize(8, 6);
  on.Canvas()->Brush()->SetColor(TColor(RGB(255, 0, 0)));
  on.Canvas()->FillRect(TRect{0, 0, 8, 6});
  off.Assign(&on);
  off.Canvas()->Brush()->SetColor(TColor(RGB(0, 0, 255)));
  off.Canvas()->FillRect(TRect{0, 0, 8, 6});
  v->SetCheckboxes(vxcbAlways);
  v->SetCheckboxParams(1, 2, &on, &off);
  at = shot();
  EXPECT_EQ(at(v->GetImageX(1) + 1, v->GetImageY(1) + 2), 0xFF0000u);
  EXPECT_EQ(at(v->GetImageX(0) + 8, v->GetImageY(0) + 7), 0x0000FFu);
  EXPECT_NE(at(v->GetImageX(0) + 9, v->GetImageY(0) + 7), 0x0000FFu);
}
