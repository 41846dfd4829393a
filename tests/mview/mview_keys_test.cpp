// The thumbnail viewer's keys, seeking, playing on the virtual clock, touch
// gestures and transition frames.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/sysutils.h"
#include "gui/controls.h"
#include "mview_fixture.h"
#include "platform/win_clock.h"
#include "view/transitions.h"
#include "winui/win_gesture.h"
#include "winui/win_input.h"

namespace {

void Key(int Vk, int Mods = 0) {
  if (Mods & 1) VXHeadless::KeyDown(VK_CONTROL);
  if (Mods & 2) VXHeadless::KeyDown(VK_SHIFT);
  VXHeadless::KeyDown(Vk);
  VXHeadless::KeyUp(Vk);
  if (Mods & 2) VXHeadless::KeyUp(VK_SHIFT);
  if (Mods & 1) VXHeadless::KeyUp(VK_CONTROL);
  VXHeadless::RunUntilIdle();
}

class MViewKeysTest : public MViewTest {
 protected:
  // Count cells of 60 x 50 with borders 4 in G columns; the viewer has the
  // focus, nothing is selected and the view is at the top.
  TVexlaneMView* Grid(int Count, int G, int Cw = 300, int Ch = 200) {
    TVexlaneMView* v = NewMView(Cw, Ch);
    v->LockUpdate();
    v->SetThumbnailSize(60, 50);
    v->SetGridWidth(G);
    Fill(v, Count);
    v->UnLockUpdate();
    v->DeSelect();
    v->SetViewXY(0, 0);
    v->SetFocus();
    VXHeadless::RunUntilIdle();
    return v;
  }
};

}  // namespace

TEST_F(MViewKeysTest, ArrowsAndPagesMoveTheSelection) {
  TVexlaneMView* v = Grid(12, 4);
  std::vector<TVXAfterEvent> after;
  v->OnAfterEvent = [&](void*, TVXAfterEvent e) {
    if (e != vxaePaint) after.push_back(e);
  };
  Key(VK_LEFT);  // nothing selected: Left does nothing
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_EQ(after, (std::vector<TVXAfterEvent>{vxaeKeyDown, vxaeKeyUp}));
  Key(VK_RIGHT);  // Right selects the first image
  EXPECT_EQ(v->SelectedImage(), 0);
  Key(VK_RIGHT);
  Key(VK_RIGHT);
  EXPECT_EQ(v->SelectedImage(), 2);
  Key(VK_UP);  // the first row: stays
  EXPECT_EQ(v->SelectedImage(), 2);
  Key(VK_DOWN);
  EXPECT_EQ(v->SelectedImage(), 6);
  Key(VK_DOWN);
  Key(VK_DOWN);  // the last row: stays
  EXPECT_EQ(v->SelectedImage(), 10);
  Key(VK_HOME);
  EXPECT_EQ(v->SelectedImage(), 0);
  Key(VK_END);
  EXPECT_EQ(v->SelectedImage(), 11);
  Key(VK_LEFT);
  EXPECT_EQ(v->SelectedImage(), 10);
  // A page is the rows that fit wholly (3 of 54 in 200) times the columns.
  Key(VK_PRIOR);
  EXPECT_EQ(v->SelectedImage(), 0);
  Key(VK_NEXT);
  EXPECT_EQ(v->SelectedImage(), 11);
  v->OnAfterEvent = nullptr;
  // The control keeps the navigation keys for itself.
  for (int k = VK_PRIOR; k <= VK_DOWN; ++k) EXPECT_EQ(v->Perform(CM_WANTSPECIALKEY, WPARAM(k), 0), 1) << k;
  EXPECT_EQ(v->Perform(CM_WANTSPECIALKEY, VK_TAB, 0), 0);
  // Without the key interaction the keys do nothing.
  v->SetKeyInteract(0);
  Key(VK_LEFT);
  EXPECT_EQ(v->SelectedImage(), 11);
}

TEST_F(MViewKeysTest, OneRowUpAndDownMoveAlongTheRow) {
  TVexlaneMView* v = Grid(6, 0);
  v->SetSelectedImage(3);
  Key(VK_UP);
  EXPECT_EQ(v->SelectedImage(), 2);
  Key(VK_DOWN);
  Key(VK_DOWN);
  EXPECT_EQ(v->SelectedImage(), 4);
}

TEST_F(MViewKeysTest, CtrlAddsAndPlayingIgnoresTheKeys) {
  TVexlaneMView* v = Grid(12, 4);
  v->SetEnableMultiSelect(true);
  v->SetSelectedImage(1);
  Key(VK_RIGHT, 1);
  Key(VK_DOWN, 1);
  EXPECT_EQ(v->MultiSelectedImagesList(), (std::vector<int32_t>{1, 2, 6}));
  EXPECT_EQ(v->SelectedImage(), 6);
  // Without Ctrl the selection is replaced.
  Key(VK_RIGHT);
  EXPECT_EQ(v->MultiSelectedImagesList(), (std::vector<int32_t>{7}));
  // A vetoing OnSelectionChanging keeps it.
  v->OnSelectionChanging = [](void*, bool& b) { b = false; };
  Key(VK_RIGHT);
  EXPECT_EQ(v->SelectedImage(), 7);
  v->OnSelectionChanging = nullptr;
  // While playing the arrows do nothing.
  v->SetPlaying(true);
  ASSERT_TRUE(v->Playing());
  const int frame = v->VisibleFrame();
  Key(VK_RIGHT);
  Key(VK_END);
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_EQ(v->VisibleFrame(), frame);
  v->SetPlaying(false);
  EXPECT_EQ(v->SelectedImage(), 7);
}

TEST_F(MViewKeysTest, TheSelectionScrollsIntoViewByTheLeastMove) {
  // 4 columns of 64 in a 200-wide client, 30 rows.
  TVexlaneMView* v = Grid(120, 4, 200, 200);
  const int cw = v->ClientWidth(), ch = v->ClientHeight();
  // Selecting an image below the view: its cell ends at the bottom edge.
  v->SetSelectedImage(42);
  EXPECT_EQ(v->ViewY(), v->GetImageY(42) + 50 - ch);
  EXPECT_EQ(v->ViewX(), v->GetImageX(42) + 60 - cw);
  // One that is wholly shown leaves the view alone.
  const int vy = v->ViewY();
  v->SetSelectedImage(38);
  EXPECT_EQ(v->ViewY(), vy);
  // Above the view: it starts at the top edge; column 0 scrolls to x 0.
  v->SetSelectedImage(20);
  EXPECT_EQ(v->ViewY(), v->GetImageY(20));
  EXPECT_EQ(v->ViewX(), 0);
  // Row 0 scrolls to y 0.
  v->SetSelectedImage(1);
  EXPECT_EQ(v->ViewY(), 0);
  // Without SelectedImageAlwaysVisible nothing moves.
  v->SetSelectedImageAlwaysVisible(false);
  v->SetSelectedImage(100);
  EXPECT_EQ(v->ViewY(), 0);
  // Switching it on scrolls at once.
  v->SetSelectedImageAlwaysVisible(true);
  EXPECT_EQ(v->ViewY(), v->GetImageY(100) + 50 - ch);
  v->SetSelectedImageAlwaysVisible(false);
  // Keys scroll by their own rules: Down until the cell leaves the view
  // puts its bottom border at the bottom edge.
  v->SetSelectedImage(1);
  for (int i = 0; i < 4; ++i) Key(VK_DOWN);
  EXPECT_EQ(v->SelectedImage(), 17);
  EXPECT_EQ(v->ViewY(), v->GetImageY(17) + 50 + 4 - ch);
  v->SetViewY(v->GetImageY(17));
  Key(VK_UP);
  EXPECT_EQ(v->ViewY(), v->GetImageY(13) - 4);
}

TEST_F(MViewKeysTest, SeekAndTheWheelsNavigation) {
  TVexlaneMView* v = Grid(5, 5);
  EXPECT_EQ(v->Seek(vxioSeekPrior), 0);  // from no selection
  EXPECT_EQ(v->Seek(vxioSeekPrior), 0);
  EXPECT_EQ(v->Seek(vxioSeekNext), 1);
  EXPECT_EQ(v->Seek(vxioSeekLast), 4);
  EXPECT_EQ(v->Seek(vxioSeekNext), 4);
  EXPECT_EQ(v->SelectedImage(), 4);
  EXPECT_EQ(v->Seek(vxioSeekFirst), 0);
  v->MouseWheelParams().Action = vxmwNavigate;
  VXHeadless::Wheel(v->Handle(), 20, 20, -120);
  VXHeadless::Wheel(v->Handle(), 20, 20, -120);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->SelectedImage(), 2);
  VXHeadless::Wheel(v->Handle(), 20, 20, 120);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->SelectedImage(), 1);
  // One image at a time: the frame moves, the selection stays.
  v->SetDisplayMode(mdSingle);
  EXPECT_EQ(v->Seek(vxioSeekLast), 4);
  EXPECT_EQ(v->VisibleFrame(), 4);
  EXPECT_EQ(v->Seek(vxioSeekPrior), 3);
  EXPECT_EQ(v->VisibleFrame(), 3);
  EXPECT_EQ(v->SelectedImage(), 1);
  v->Clear();
  EXPECT_EQ(v->Seek(vxioSeekNext), -1);
}

// ---------------------------------------------------------------------------
// Playing

TEST_F(MViewKeysTest, OneImageWithoutLoopShowsOnceAndRestores) {
  TVexlaneMView* v = Grid(1, 4);
  v->SetSelectedImage(0);
  v->SetPlayLoop(false);
  std::vector<int> shown;
  v->OnPlayFrame = [&](void*, int32_t f, bool&) { shown.push_back(f); };
  v->SetPlaying(true);
  VXHeadless::Advance(1000);
  EXPECT_EQ(shown, std::vector<int>{0});
  EXPECT_FALSE(v->Playing());
  EXPECT_EQ(v->DisplayMode(), mdGrid);
  EXPECT_EQ(v->SelectedImage(), 0);
  v->OnPlayFrame = nullptr;
}

TEST_F(MViewKeysTest, FrameDelaysOnTimerOne) {
  TVexlaneMView* v = Grid(4, 4);
  v->SetImageFileName(0, "/nonexistent/anim.GIF");
  v->SetImageDelayTime(0, 0);     // a GIF without delay: 100 ms
  v->SetImageDelayTime(1, 3);     // 10 ms at least
  v->SetImageDelayTime(2, 12.5);  // rounded to even: 12 ms
  v->SetImageDelayTime(3, -5);    // not a GIF: 10 ms
  v->SetSelectedImage(2);
  std::vector<std::pair<int, uint64_t>> shown;
  v->OnPlayFrame = [&](void*, int32_t f, bool&) { shown.push_back({f, GetTickCount64()}); };
  std::vector<TVXMDisplayMode> modes;
  const uint64_t t0 = GetTickCount64();
  v->SetPlaying(true);
  EXPECT_EQ(v->DisplayMode(), mdSingle);
  EXPECT_EQ(v->SelectedImage(), -1);
  // A mode set while playing waits for the end.
  v->SetDisplayMode(mdGrid);
  EXPECT_EQ(v->DisplayMode(), mdSingle);
  VXHeadless::Advance(300);
  const std::vector<std::pair<int, uint64_t>> expected = {
      {0, t0}, {1, t0 + 100}, {2, t0 + 110}, {3, t0 + 122}, {0, t0 + 132}, {1, t0 + 232}, {2, t0 + 242}};
  ASSERT_GE(shown.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(shown[i].first, expected[i].first) << i;
    EXPECT_EQ(shown[i].second, expected[i].second) << i;
  }
  v->SetPlaying(false);
  EXPECT_EQ(v->DisplayMode(), mdGrid);
  EXPECT_EQ(v->SelectedImage(), 2);
  const size_t n = shown.size();
  VXHeadless::Advance(500);
  EXPECT_EQ(shown.size(), n);  // the timer is gone
  v->OnPlayFrame = nullptr;
}

// Every change of the list stops playing first: the display mode and the
// selection come back, the play timer is gone, and an insertion selects
// what it selects when nothing plays.
TEST_F(MViewKeysTest, ListChangesStopPlaying) {
  auto pixels = MViewSolid(8, 8, TRGB{1, 2, 3});
  const struct {
    const char* name;
    std::function<void(TVexlaneMView*)> change;
    std::vector<int> tags;  // afterwards (-1: an inserted image)
    int selected;
  } cases[] = {
      {"InsertImage", [](TVexlaneMView* v) { v->InsertImage(1); }, {100, -1, 101, 102, 103}, 1},
      {"InsertImage bitmap", [&](TVexlaneMView* v) { v->InsertImage(4, pixels.get()); }, {100, 101, 102, 103, -1}, 4},
      {"InsertImage by name", [](TVexlaneMView* v) { v->InsertImage(0, "", true, vxdtNone, vxdtNone, vxdtNone, false); },
       {-1, 100, 101, 102, 103}, 2},
      {"InsertImageEx", [](TVexlaneMView* v) { v->InsertImageEx(0); }, {-1, 100, 101, 102, 103}, 2},
      {"DeleteImage", [](TVexlaneMView* v) { v->DeleteImage(3); }, {100, 101, 102}, 2},
      {"DeleteSelectedImages", [](TVexlaneMView* v) { v->DeleteSelectedImages(); }, {100, 101, 103}, 2},
      {"Clear", [](TVexlaneMView* v) { v->Clear(); }, {}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TVexlaneMView* v = Grid(4, 4);
    for (int i = 0; i < 4; ++i) v->SetImageDelayTime(i, 50);
    v->SetSelectedImage(2);
    int steps = 0;
    v->OnPlayFrame = [&](void*, int32_t, bool&) { ++steps; };
    v->SetPlaying(true);
    VXHeadless::Advance(120);
    ASSERT_TRUE(v->Playing());
    // The frame on screen is image 2 when the change comes.
    v->SetVisibleFrame(2);
    c.change(v);
    EXPECT_FALSE(v->Playing());
    EXPECT_EQ(v->DisplayMode(), mdGrid);
    std::vector<int> tags = Tags(v);
    for (int& t : tags)
      if (t == 0) t = -1;
    EXPECT_EQ(tags, c.tags);
    EXPECT_EQ(v->SelectedImage(), c.selected);
    const int before = steps;
    VXHeadless::Advance(500);
    EXPECT_EQ(steps, before);  // the play timer is gone
    v->OnPlayFrame = nullptr;
    delete v;
  }
}

// While playing neither a click, nor a key, nor the SelectedImage setter
// selects anything; the selection from before comes back when it stops.
TEST_F(MViewKeysTest, NothingIsSelectedWhilePlaying) {
  TVexlaneMView* v = Grid(4, 4);
  for (int i = 0; i < 4; ++i) v->SetImageDelayTime(i, 1000);
  v->SetSelectedImage(1);
  std::vector<int> selected;
  v->OnImageSelect = [&](void*, int32_t idx) { selected.push_back(idx); };
  v->SetPlaying(true);
  ASSERT_EQ(v->SelectedImage(), -1);
  v->SetSelectedImage(3);
  EXPECT_EQ(v->SelectedImage(), -1);
  VXHeadless::SetClock(GetTickCount64() + 1);
  VXHeadless::MouseDown(v->Handle(), 20, 20, 0);
  VXHeadless::MouseUp(v->Handle(), 20, 20, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->SelectedImage(), -1);
  Key(VK_RIGHT);
  Key(VK_HOME);
  EXPECT_EQ(v->SelectedImage(), -1);
  EXPECT_EQ(selected, std::vector<int>{});
  EXPECT_TRUE(v->Playing());
  v->SetPlaying(false);
  EXPECT_EQ(v->SelectedImage(), 1);
  v->OnImageSelect = nullptr;
}

// In single-image mode the frame on screen is deleted, wherever seeking took
// it from the selection.
TEST_F(MViewKeysTest, DeletingTheSelectionInSingleModeDeletesTheFrameShown) {
  TVexlaneMView* v = Grid(5, 4);
  v->SetSelectedImage(1);
  v->SetDisplayMode(mdSingle);
  v->SetVisibleFrame(1);
  EXPECT_EQ(v->Seek(vxioSeekNext), 2);
  EXPECT_EQ(v->Seek(vxioSeekNext), 3);
  ASSERT_EQ(v->SelectedImage(), 1);
  v->DeleteSelectedImages();
  EXPECT_EQ(Tags(v), (std::vector<int>{100, 101, 102, 104}));
  EXPECT_EQ(v->SelectedImage(), 1);
}

TEST_F(MViewKeysTest, OtherTimersOfTheWindowDoNotStepThePlay) {
  TVexlaneMView* v = Grid(3, 4);
  for (int i = 0; i < 3; ++i) v->SetImageDelayTime(i, 500);
  std::vector<int> shown;
  v->OnPlayFrame = [&](void*, int32_t f, bool&) { shown.push_back(f); };
  ASSERT_NE(SetTimer(v->Handle(), 7, 50, nullptr), 0u);
  v->SetPlaying(true);
  VXHeadless::Advance(400);
  EXPECT_EQ(shown, std::vector<int>{0});
  VXHeadless::Advance(200);
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
  KillTimer(v->Handle(), 7);
  v->SetPlaying(false);
  v->OnPlayFrame = nullptr;
}

TEST_F(MViewKeysTest, VetoedFramesAdvanceWithoutDelay) {
  TVexlaneMView* v = Grid(3, 4);
  for (int i = 0; i < 3; ++i) v->SetImageDelayTime(i, 500);
  v->SetPlayLoop(false);
  v->SetDisplayMode(mdSingle);
  VXHeadless::RunUntilIdle();
  int paints = 0;
  v->OnAfterEvent = [&](void*, TVXAfterEvent e) { paints += e == vxaePaint; };
  // A shown frame is painted at once, inside the step.
  v->OnPlayFrame = [&](void*, int32_t, bool&) {};
  v->SetPlaying(true);
  EXPECT_EQ(paints, 1);
  v->SetPlaying(false);
  VXHeadless::RunUntilIdle();
  // Vetoed frames are not painted and follow each other without delay.
  std::vector<std::pair<int, uint64_t>> seen;
  v->OnPlayFrame = [&](void*, int32_t f, bool& show) {
    seen.push_back({f, GetTickCount64()});
    show = false;
  };
  v->SetVisibleFrame(0);
  VXHeadless::RunUntilIdle();
  paints = 0;
  const uint64_t t0 = GetTickCount64();
  v->SetPlaying(true);
  EXPECT_EQ(paints, 0);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(seen, (std::vector<std::pair<int, uint64_t>>{{0, t0}, {1, t0}, {2, t0}}));
  EXPECT_FALSE(v->Playing());
  v->OnPlayFrame = nullptr;
  v->OnAfterEvent = nullptr;
}

TEST_F(MViewKeysTest, VisibleFrameWithACrossFade) {
  TVexlaneMView* v = Grid(0, 1);
  v->SetThumbnailSize(80, 60);
  v->SetStyle(vxmsFlat);
  v->SetShowText(false);
  auto black = MViewSolid(80, 60, TRGB{0, 0, 0});
  auto white = MViewSolid(80, 60, TRGB{255, 255, 255});
  v->AppendImage(black.get());
  v->AppendImage(white.get());
  v->SetDisplayMode(mdSingle);
  v->SetVisibleFrame(0);
  VXHeadless::RunUntilIdle();
  auto centre = [&]() {
    int w, h;
    const std::vector<uint32_t> px = VXHeadless::Surface(v->Handle(), w, h);
    const TVXImageInfo* r = v->ImageInfo(v->VisibleFrame());
    const int x = r->X - v->ViewX() + 40, y = r->Y - v->ViewY() + 30;
    return int(px[size_t(y * w + x)] & 0xFF);
  };
  EXPECT_EQ(centre(), 0);
  v->SetTransitionEffect(vxttCrossDissolve);
  v->SetTransitionDuration(200);
  std::vector<int> levels;
  v->Transition()->OnTransitionStep = [&](void*, int32_t) { levels.push_back(centre()); };
  v->SetVisibleFrame(1);
  EXPECT_EQ(v->VisibleFrame(), 1);
  EXPECT_TRUE(v->TransitionRunning());
  VXHeadless::Advance(100);
  const int mid = centre();
  EXPECT_GT(mid, 60);
  EXPECT_LT(mid, 200);
  VXHeadless::Advance(300);
  EXPECT_FALSE(v->TransitionRunning());
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(centre(), 255);
  ASSERT_GT(levels.size(), 3u);
  EXPECT_TRUE(std::is_sorted(levels.begin(), levels.end()));
  v->Transition()->OnTransitionStep = nullptr;
}

// ---------------------------------------------------------------------------
// Gestures

class MViewGesturesTest : public MViewKeysTest {
 protected:
  void SetUp() override {
    MViewKeysTest::SetUp();
    VXFreeGestureAPI();
    VXHeadless::RestoreModules();
    VXLoadGestureAPI();
    ASSERT_TRUE(VXGesturesAvailable());
  }
  void Send(TVexlaneMView* v, uint32_t ID, uint32_t Flags, int X, int Y, uint64_t Arg) {
    VXHeadless::Gesture(v->Handle(), ID, Flags, X, Y, Arg);
    VXHeadless::RunUntilIdle();
  }
};

TEST_F(MViewGesturesTest, ANewViewerIgnoresGestures) {
  TVexlaneMView* v = Grid(40, 4);
  EXPECT_FALSE(v->Gestures()->Enabled());
  EXPECT_TRUE(v->Gestures()->Zoom()->SnapValues());
  EXPECT_EQ(v->Gestures()->Zoom()->Max(), 8000.0);
  Send(v, GID_ZOOM, GF_BEGIN, 50, 50, 200);
  Send(v, GID_ZOOM, 0, 50, 50, 400);
  Send(v, GID_PAN, GF_BEGIN, 50, 150, 0);
  Send(v, GID_PAN, 0, 50, 100, 0);
  GESTURECONFIG cfg[4];
  EXPECT_EQ(VXGestureConfig(v->Handle(), cfg, 4), 0);
  EXPECT_EQ(v->Zoom(), 100);
  EXPECT_EQ(v->ViewY(), 0);
  EXPECT_EQ(VXOpenGestureHandles(), 0);
}

TEST_F(MViewGesturesTest, PinchZoomsAndPanScrolls) {
  TVexlaneMView* v = Grid(40, 4);
  v->Gestures()->Zoom()->SetEnabled(true);
  v->Gestures()->Pan()->SetEnabled(true);
  Send(v, GID_ZOOM, GF_BEGIN, 50, 50, 200);
  GESTURECONFIG cfg[4];
  ASSERT_EQ(VXGestureConfig(v->Handle(), cfg, 4), 2);
  EXPECT_EQ(cfg[0].dwID, GID_PAN);
  EXPECT_EQ(cfg[0].dwWant, 23u);
  EXPECT_EQ(cfg[0].dwBlock, 8u);
  EXPECT_EQ(cfg[1].dwID, GID_ZOOM);
  EXPECT_EQ(cfg[1].dwWant, GC_ZOOM);
  EXPECT_EQ(cfg[1].dwBlock, 0u);
  EXPECT_TRUE(VXTouchUnregistered(v->Handle()));
  Send(v, GID_ZOOM, 0, 50, 50, 400);
  EXPECT_EQ(v->Zoom(), 200);
  // From zoom 50 a pinch to 104 % snaps to 100.
  v->SetZoom(50);
  Send(v, GID_ZOOM, GF_BEGIN, 50, 50, 200);
  Send(v, GID_ZOOM, 0, 50, 50, 416);
  EXPECT_EQ(v->Zoom(), 100);
  // A pinch that begins at distance 0 is ignored until one begins above 0.
  Send(v, GID_ZOOM, GF_BEGIN, 50, 50, 0);
  Send(v, GID_ZOOM, 0, 50, 50, 300);
  EXPECT_EQ(v->Zoom(), 100);
  // Two fingers 50 pixels up scroll the grid 50 down.
  v->SetViewXY(0, 30);
  Send(v, GID_PAN, GF_BEGIN, 80, 150, 0);
  Send(v, GID_PAN, 0, 80, 100, 0);
  EXPECT_EQ(v->ViewY(), 80);
  EXPECT_EQ(VXOpenGestureHandles(), 0);
}

TEST_F(MViewGesturesTest, AHandlerThatHandlesStopsTheViewer) {
  TVexlaneMView* v = Grid(40, 4);
  v->Gestures()->Zoom()->SetEnabled(true);
  v->Gestures()->Pan()->SetEnabled(true);
  std::vector<TVXGestureID> ids;
  std::vector<int32_t> values;
  v->OnVexlaneGesture = [&](void*, TVXGestureFlags, TVXGestureID id, TSmallPoint, int32_t value, int32_t,
                            int32_t, int32_t, bool& handled) {
    ids.push_back(id);
    values.push_back(value);
    handled = true;
  };
  Send(v, GID_ZOOM, GF_BEGIN, 50, 50, 200);
  Send(v, GID_ZOOM, 0, 50, 50, 400);
  Send(v, GID_PAN, GF_BEGIN, 80, 150, 0);
  Send(v, GID_PAN, 0, 80, 100, 0);
  EXPECT_EQ(v->Zoom(), 100);
  EXPECT_EQ(v->ViewY(), 0);
  EXPECT_EQ(ids, (std::vector<TVXGestureID>{vxgiZoom, vxgiZoom, vxgiPan, vxgiPan}));
  EXPECT_EQ(values, (std::vector<int32_t>{200, 400, 0, 0}));
  EXPECT_EQ(VXOpenGestureHandles(), 0);
  v->OnVexlaneGesture = nullptr;
}

// ---------------------------------------------------------------------------
// Transition frames

namespace {

// The grey level at the centre of image idx.
int Grey(TVexlaneMView* v, int idx) {
  TVXBitmap b;
  v->CopyToVXBitmap(idx, &b);
  if (b.Width() == 0) return -1;
  return b.Pixels(b.Width() / 2, b.Height() / 2).r;
}

}  // namespace

TEST_F(MViewKeysTest, TransitionFramesBetweenAndAtTheEnds) {
  auto black = MViewSolid(40, 30, TRGB{0, 0, 0});
  auto white = MViewSolid(40, 30, TRGB{255, 255, 255});
  struct Case {
    const char* Name;
    std::vector<int> Start;  // 0 black, 1 white
    int Idx;
    TColor Background;
    std::vector<double> Percent;
    int FirstFrame;
  } cases[] = {
      {"between", {0, 1}, 1, -1, {25, 50, 75}, 1},
      {"at 0", {1}, 0, TColor(RGB(0, 0, 0)), {0, 100.0 / 3, 200.0 / 3}, 0},
      {"at the end", {0}, 1, TColor(RGB(255, 255, 255)), {100.0 / 3, 200.0 / 3, 100}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TVexlaneMView* v = Grid(0, 4);
    for (int s : c.Start) v->AppendImage(s ? white.get() : black.get());
    v->InsertTransitionFrames(c.Idx, 3, vxttCrossDissolve, 40, 30, c.Background, rfNone);
    ASSERT_EQ(v->ImageCount(), int(c.Start.size()) + 3);
    for (int j = 0; j < 3; ++j) {
      const double expected = 255 * c.Percent[size_t(j)] / 100;
      EXPECT_NEAR(Grey(v, c.FirstFrame + j), expected, 2) << j;
    }
    delete v;
  }
}

TEST_F(MViewKeysTest, TransitionFrameErrorsLeaveTheViewerUnchanged) {
  TVexlaneMView* v = Grid(3, 4);
  v->SetSelectedImage(1);
  auto expectError = [&](int Idx, TVXTransitionType Effect, const char* Message) {
    SCOPED_TRACE(Idx);
    try {
      v->InsertTransitionFrames(Idx, 2, Effect, 40, 30, -1, rfNone);
      ADD_FAILURE() << "no exception";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), Message);
    }
    EXPECT_EQ(v->ImageCount(), 3);
    EXPECT_EQ(v->SelectedImage(), 1);
    EXPECT_EQ(v->PaintLocked(), 0);
  };
  expectError(-1, vxttCrossDissolve, "Invalid Index");
  expectError(4, vxttCrossDissolve, "Invalid Index");
  expectError(0, vxttPanZoom, "Invalid index for vxttPanZoom");
  // No frames asked: nothing at all.
  v->InsertTransitionFrames(1, 0, vxttCrossDissolve, 40, 30, -1, rfNone);
  EXPECT_EQ(v->ImageCount(), 3);
}

TEST_F(MViewKeysTest, OnePanZoomFrameShowsTheStart) {
  TVexlaneMView* v = Grid(0, 4);
  auto grey = MViewSolid(40, 30, TRGB{90, 90, 90});
  auto white = MViewSolid(40, 30, TRGB{255, 255, 255});
  v->AppendImage(grey.get());
  v->AppendImage(white.get());
  v->InsertTransitionFramesEx(1, 1, vxttPanZoom, TRect{0, 0, 40, 30}, TRect{10, 10, 30, 25}, true, 40, 30, false,
                              -1, rfNone, vxttLinear);
  ASSERT_EQ(v->ImageCount(), 3);
  EXPECT_EQ(Grey(v, 1), 90);
}
