// Animated layouts: the card states on the virtual clock (easing, rest,
// restarts), drawing a card with its reflection, the hit tests of cards and
// scroll bar, and the thumbnail viewer hosting a layout written here: the
// repaint timer, the mouse and keys, and the list changing underneath.
#include <cmath>
#include <fstream>
#include <memory>

#include "gui/controls.h"
#include "mview/animation.h"
#include "mview_fixture.h"
#include "platform/win_clock.h"
#include "winui/win_input.h"

namespace {

// A row of cards: card i rests at (60 + 70 i, 100), 60 x 50, opaque and
// unturned; a scroll bar track along the bottom of the view with a slider
// of 20 pixels over the current image. Display draws every card and stops
// asking for frames once none moves.
class TRowLayout : public TVXAnimation {
 public:
  ~TRowLayout() override {
    if (Freed) *Freed = true;
  }
  void CalcTargets() override {
    for (int32_t i = 0; i < ImageCount(); ++i) {
      TVXAnimationImageInfo& s = *GetImages(i);
      s.endCenterX = 60 + 70 * i;
      s.endCenterY = 100;
      s.endWidth = 60;
      s.endHeight = 50;
      s.endAlpha = 255;
      s.endAngleX = s.endAngleY = 0;
    }
    TVXAnimation::CalcTargets();
  }
  void Display(TVXBitmap* dest) override {
    ++Displays;
    m_lastScrollbarBoundRect = TVXRectangle{0, m_viewHeight - 20, m_viewWidth, 20};
    const int32_t n = std::max(ImageCount(), 1);
    m_lastScrollbarSlideRect =
        TVXRectangle{int32_t(int64_t(m_currentImage) * m_viewWidth / n), m_viewHeight - 20, 20, 20};
    bool moving = false;
    for (int32_t i = 0; i < ImageCount(); ++i) moving |= DrawImage(dest, i);
    if (!moving) m_needRefresh = false;
  }
  // The owner's answer about image idx.
  void Info(int32_t idx, bool visible, int32_t& w, int32_t& h, std::string& text) {
    m_getImageInfo(this, idx, visible, w, h, text);
  }
  void SetTrack(TVXRectangle Track, TVXRectangle Slider) {
    m_lastScrollbarBoundRect = Track;
    m_lastScrollbarSlideRect = Slider;
  }
  void SetDuration(uint32_t ms) { m_animDuration = ms; }

  int Displays = 0;
  bool* Freed = nullptr;
};

class MViewAnimationTest : public MViewTest {
 protected:
  // A standalone layout over a view of 400 x 300 whose images are solid
  // 20 x 20 colours (red for image 0, green for the others).
  std::unique_ptr<TRowLayout> Standalone(int Count) {
    auto a = std::make_unique<TRowLayout>();
    a->SetupEvents(
        [this](void*, int32_t idx, TVXBitmap*& image, std::string& text) {
          ++Gets;
          Lent = MViewSolid(20, 20, idx == 0 ? TRGB{0, 0, 255} : TRGB{0, 255, 0});
          image = Lent.get();
          text = "card";
        },
        [this](void*, int32_t, TVXBitmap*& image) {
          ++Releases;
          image = nullptr;
        },
        nullptr);
    a->SetViewWidth(400);
    a->SetViewHeight(300);
    a->SetImageCount(Count);
    return a;
  }

  // A viewer of Count solid images (image i grey level 40 i), with a row
  // layout attached, its cards at rest.
  TVexlaneMView* Hosting(int Count, TRowLayout** Layout) {
    TVexlaneMView* v = NewMView(400, 300);
    v->LockUpdate();
    v->SetThumbnailSize(60, 50);
    for (int i = 0; i < Count; ++i) {
      const uint8_t g = uint8_t(40 * i);
      v->AppendImage(MViewSolid(30, 30, TRGB{g, g, g}).get());
    }
    v->UnLockUpdate();
    auto a = std::make_unique<TRowLayout>();
    *Layout = a.get();
    v->SetAnimation(std::move(a));
    VXHeadless::Advance(1000);
    return v;
  }

  int Gets = 0, Releases = 0;
  std::unique_ptr<TVXBitmap> Lent;
};

void Key(int Vk) {
  VXHeadless::KeyDown(Vk);
  VXHeadless::KeyUp(Vk);
  VXHeadless::RunUntilIdle();
}

void Press(TVexlaneMView* v, int X, int Y) {
  // A second apart: never a double click.
  VXHeadless::SetClock(GetTickCount64() + 1000);
  VXHeadless::MouseDown(v->Handle(), X, Y, 0);
  VXHeadless::RunUntilIdle();
}

void Release(TVexlaneMView* v, int X, int Y) {
  VXHeadless::MouseUp(v->Handle(), X, Y, 0);
  VXHeadless::RunUntilIdle();
}

}  // namespace

// ---------------------------------------------------------------------------
// The base alone

TEST_F(MViewAnimationTest, CardMovesWithTheEasingAndRests) {
  EXPECT_DOUBLE_EQ(TVXAnimation::Ease(0.25), 0.1984375);
  EXPECT_DOUBLE_EQ(TVXAnimation::Ease(0.5), 0.5375);
  EXPECT_DOUBLE_EQ(TVXAnimation::Ease(0), 0);
  EXPECT_DOUBLE_EQ(TVXAnimation::Ease(1), 1);
  auto a = Standalone(1);
  TVXBitmap dest(400, 300, vx24RGB);
  dest.Fill(TColor(0));
  TVXAnimationImageInfo& s = *a->GetImages(0);
  // From the top-left corner, no size, toward (60, 100), 60 x 50.
  struct Step {
    uint32_t at;
    int32_t cx, cy, w, h;
    bool moving;
  };
  const Step steps[] = {
      {0, 0, 0, 0, 0, true},
      {200, int32_t(60 * 0.1984375), int32_t(100 * 0.1984375), int32_t(60 * 0.1984375), int32_t(50 * 0.1984375), true},
      {400, int32_t(60 * 0.5375), int32_t(100 * 0.5375), int32_t(60 * 0.5375), int32_t(50 * 0.5375), true},
      {799, 59, 99, 59, 49, true},
      {800, 60, 100, 60, 50, false},
      {5000, 60, 100, 60, 50, false},
  };
  const uint32_t t0 = s.startTime;
  EXPECT_EQ(s.endTime, t0 + 800);
  for (const Step& st : steps) {
    VXClockSet(t0 + st.at);
    EXPECT_EQ(a->DrawImage(&dest, 0), st.moving) << st.at;
    EXPECT_EQ(s.lastCenterX, st.cx) << st.at;
    EXPECT_EQ(s.lastCenterY, st.cy) << st.at;
    EXPECT_EQ(s.lastWidth, st.w) << st.at;
    EXPECT_EQ(s.lastHeight, st.h) << st.at;
    EXPECT_EQ(s.lastAlpha, 255) << st.at;
  }
  // At rest the start takes the end: a restart goes nowhere.
  EXPECT_EQ(s.startCenterX, 60);
  a->RestartAnimation();
  dest.Fill(TColor(0));
  EXPECT_FALSE(a->DrawImage(&dest, 0));
  // The card at its place, its reflection fading below it, black beyond.
  EXPECT_EQ(s.lastCoords, (TVXQuadCoords{30, 75, 90, 75, 90, 125, 30, 125}));
  const TRGB card = dest.Pixels_vx24RGB(60, 100), mirror = dest.Pixels_vx24RGB(60, 128),
             beyond = dest.Pixels_vx24RGB(60, 180);
  EXPECT_GE(card.r, 254);
  EXPECT_EQ(card.g, 0);
  EXPECT_GT(mirror.r, 0);
  EXPECT_LE(mirror.r, 40);
  EXPECT_EQ(beyond.r, 0);
  EXPECT_EQ(Gets, Releases);
  EXPECT_GT(Gets, 0);
}

TEST_F(MViewAnimationTest, RestartsGoOnFromTheLastDrawnState) {
  auto a = Standalone(2);
  TVXBitmap dest(400, 300, vx24RGB);
  const uint32_t t0 = a->GetImages(1)->startTime;
  VXClockSet(t0 + 400);
  a->DrawImage(&dest, 1);
  const int32_t x = a->GetImages(1)->lastCenterX;
  // The depth changes: every card starts again from where it was drawn.
  a->SetDepth(800);
  EXPECT_EQ(a->GetImages(1)->startCenterX, x);
  EXPECT_EQ(a->GetImages(1)->startTime, t0 + 400);
  EXPECT_EQ(a->GetImages(1)->endTime, t0 + 1200);
  EXPECT_TRUE(a->NeedRefresh());
  // Sizes and depths of 0 or less are ignored.
  a->SetDepth(0);
  a->SetViewWidth(-5);
  EXPECT_EQ(a->Depth(), 800);
  EXPECT_EQ(a->ViewWidth(), 400);
  // A zero duration rests at once.
  a->SetDuration(0);
  a->RestartAnimation();
  EXPECT_FALSE(a->DrawImage(&dest, 1));
  EXPECT_EQ(a->GetImages(1)->lastCenterX, 130);
}

TEST_F(MViewAnimationTest, CardsThatDoNotMoveAndErrors) {
  // A card whose end is its start does not move from the first draw; of
  // no size, it needs no image.
  TVXAnimation base;
  base.SetViewWidth(100);
  base.SetViewHeight(100);
  base.SetImageCount(1);
  base.GetImages(0)->endAlpha = 255;
  TVXBitmap dest(100, 100, vx24RGB);
  EXPECT_FALSE(base.DrawImage(&dest, 0));
  EXPECT_FALSE(base.DrawImage(&dest, 5));  // no such image
  try {
    base.Display(&dest);
    ADD_FAILURE() << "Display of the base drew";
  } catch (const EVXException&) {
  }
  // A card that shows needs the owner's image.
  TRowLayout row;
  row.SetViewWidth(400);
  row.SetViewHeight(300);
  row.SetImageCount(1);
  VXHeadless::Advance(1000);
  try {
    row.DrawImage(&dest, 0);
    ADD_FAILURE() << "drew without an image";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "GetImageEvent not assigned");
  }
}

TEST_F(MViewAnimationTest, CurrentImageAndListChanges) {
  auto a = Standalone(5);
  a->SetCurrentImage(-3);
  EXPECT_EQ(a->CurrentImage(), 0);
  a->SetCurrentImage(5 + 2);
  EXPECT_EQ(a->CurrentImage(), 4);
  a->SetCurrentImage(2);
  // A deletion keeps the current index while it is still an image.
  a->DeleteImage(0);
  EXPECT_EQ(a->ImageCount(), 4);
  EXPECT_EQ(a->CurrentImage(), 2);
  a->SetCurrentImage(3);
  a->DeleteImage(3);
  EXPECT_EQ(a->CurrentImage(), 2);
  a->DeleteImage(-1);
  a->DeleteImage(3);
  EXPECT_EQ(a->ImageCount(), 3);
  // An insertion becomes current; beyond the end it is appended.
  a->InsertImage(1);
  EXPECT_EQ(a->CurrentImage(), 1);
  a->InsertImage(99);
  EXPECT_EQ(a->ImageCount(), 5);
  EXPECT_EQ(a->CurrentImage(), 4);
  // Emptied, there is no current image and nothing is hit.
  a->SetImageCount(0);
  a->SetCurrentImage(3);
  EXPECT_EQ(a->CurrentImage(), -1);
  EXPECT_EQ(a->FindImageAt(10, 10), -1);
  a->MoveScrollbarSliderTo(50);
  EXPECT_EQ(a->CurrentImage(), -1);
}

TEST_F(MViewAnimationTest, FindImageAtPrefersTheCurrentThenLowerIndexes) {
  auto a = Standalone(5);
  // Cards 0 to 3 pile up at (10..50, 10..50), shifted right by 10 each;
  // card 4 is elsewhere.
  for (int i = 0; i < 4; ++i) {
    const int l = 10 * i;
    a->GetImages(i)->lastCoords = TVXQuadCoords{l, 10, l + 40, 10, l + 40, 50, l, 50};
  }
  a->GetImages(4)->lastCoords = TVXQuadCoords{200, 200, 240, 200, 240, 240, 200, 240};
  a->SetCurrentImage(2);
  struct Case {
    int x, y, want;
  };
  const Case cases[] = {
      {35, 30, 2},    // under 0 to 3: the current one
      {25, 30, 2},    // under 0 to 2: the current one
      {15, 30, 1},    // under 0 and 1: the nearer lower index
      {5, 30, 0},     // only 0
      {65, 30, 3},    // only 3, above the current
      {220, 220, 4},  // only 4
      {300, 10, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(a->FindImageAt(c.x, c.y), c.want) << c.x << "," << c.y;
  a->SetCurrentImage(0);
  EXPECT_EQ(a->FindImageAt(35, 30), 0);
  a->SetCurrentImage(4);
  EXPECT_EQ(a->FindImageAt(35, 30), 3);
  EXPECT_EQ(a->FindImageAt(15, 30), 1);
}

TEST_F(MViewAnimationTest, ScrollBarSliderAndTrack) {
  auto a = Standalone(10);
  a->SetTrack(TVXRectangle{0, 0, 100, 10}, TVXRectangle{0, 0, 10, 10});
  struct Case {
    int x, want;
  };
  // (X - 5) / 10 to the nearest integer, halves to even; held in the list.
  const Case cases[] = {{5, 0}, {30, 2}, {40, 4}, {54, 5}, {96, 9}, {1000, 9}, {-1000, 0}, {2147483647, 9}};
  for (const Case& c : cases) {
    a->SetCurrentImage(5);
    a->MoveScrollbarSliderTo(c.x);
    EXPECT_EQ(a->CurrentImage(), c.want) << c.x;
  }
  EXPECT_TRUE(a->IsInsideScrollbar(100, 10));
  EXPECT_TRUE(a->IsInsideScrollbar(0, 0));
  EXPECT_FALSE(a->IsInsideScrollbar(101, 5));
  EXPECT_TRUE(a->IsInsideScrollbarSlider(10, 10));
  EXPECT_FALSE(a->IsInsideScrollbarSlider(11, 10));
  // An empty track moves nothing.
  a->SetTrack(TVXRectangle{0, 0, 0, 10}, TVXRectangle{0, 0, 10, 10});
  a->SetCurrentImage(3);
  a->MoveScrollbarSliderTo(50);
  EXPECT_EQ(a->CurrentImage(), 3);
}

// ---------------------------------------------------------------------------
// The viewer hosting a layout

TEST_F(MViewAnimationTest, ViewerRepaintsTheLayoutUntilItRests) {
  TRowLayout* a = nullptr;
  TVexlaneMView* v = NewMView(400, 300);
  const int cw = v->ClientWidth(), ch = v->ClientHeight();  // no bars yet
  v->SetThumbnailSize(60, 50);
  for (int i = 0; i < 20; ++i) v->AppendImage(MViewSolid(30, 30, TRGB{0, uint8_t(10 * i), 200}).get());
  v->SetSelectedImage(3);
  ASSERT_TRUE(v->ClientWidth() < cw || v->ClientHeight() < ch);  // the grid needs a scroll bar
  auto owned = std::make_unique<TRowLayout>();
  a = owned.get();
  v->SetAnimation(std::move(owned));
  EXPECT_EQ(v->Animation(), a);
  EXPECT_EQ(v->ClientWidth(), cw);  // a layout draws without the bars
  EXPECT_EQ(v->ClientHeight(), ch);
  EXPECT_EQ(a->ViewWidth(), cw);
  EXPECT_EQ(a->ViewHeight(), ch);
  EXPECT_EQ(a->ImageCount(), 20);
  EXPECT_EQ(a->CurrentImage(), 3);
  // Frames every 10 ms while the cards move.
  VXHeadless::Advance(100);
  const int early = a->Displays;
  EXPECT_GE(early, 5);
  VXHeadless::Advance(1000);
  EXPECT_FALSE(a->NeedRefresh());
  const int rested = a->Displays;
  VXHeadless::Advance(500);
  EXPECT_EQ(a->Displays, rested);  // at rest nothing is drawn again
  // Card 2 at (200, 100) shows image 2 (red 200, green 20).
  const TRGB p = v->BackBuffer()->Pixels_vx24RGB(200, 100);
  EXPECT_EQ(p.r, 200);
  EXPECT_EQ(p.g, 20);
  // A new selection restarts the cards.
  v->SetSelectedImage(5);
  EXPECT_EQ(a->CurrentImage(), 5);
  VXHeadless::Advance(50);
  EXPECT_GT(a->Displays, rested);
}

TEST_F(MViewAnimationTest, KeysAndClicksWithALayout) {
  TRowLayout* a = nullptr;
  TVexlaneMView* v = Hosting(5, &a);
  v->SetFocus();
  v->DeSelect();
  VXHeadless::RunUntilIdle();
  Key(VK_LEFT);  // nothing selected: nothing before it
  EXPECT_EQ(v->SelectedImage(), -1);
  Key(VK_RIGHT);
  EXPECT_EQ(v->SelectedImage(), 0);
  Key(VK_DOWN);  // one on, not a row down
  EXPECT_EQ(v->SelectedImage(), 1);
  Key(VK_END);  // only the arrows move the selection
  EXPECT_EQ(v->SelectedImage(), 1);
  Key(VK_UP);
  EXPECT_EQ(v->SelectedImage(), 0);
  Key(VK_UP);
  EXPECT_EQ(v->SelectedImage(), 0);
  EXPECT_EQ(a->CurrentImage(), 0);
  VXHeadless::Advance(1000);
  // The hit test is the cards': card 3 lies at (270, 100).
  EXPECT_EQ(v->ImageAtPos(270, 100, true), 3);
  EXPECT_EQ(v->ImageAtPos(270, 200, false), -1);
  Press(v, 270, 100);
  Release(v, 270, 100);
  EXPECT_EQ(v->SelectedImage(), 3);
  EXPECT_EQ(a->CurrentImage(), 3);
  VXHeadless::Advance(20);  // the slider is drawn at x 240
  // A press on the slider selects nothing; on the track away from it the
  // slider moves there: image (X - 10) / 80.
  Press(v, 250, 290);
  Release(v, 250, 290);
  EXPECT_EQ(v->SelectedImage(), 3);
  Press(v, 330, 290);
  Release(v, 330, 290);
  EXPECT_EQ(v->SelectedImage(), 4);
  // Dragging the slider (now at x 320) selects as it goes, until released.
  VXHeadless::Advance(1000);
  Press(v, 325, 290);
  VXHeadless::MouseMove(v->Handle(), 90, 290);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->SelectedImage(), 1);
  Release(v, 90, 290);
  VXHeadless::MouseMove(v->Handle(), 300, 290);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->SelectedImage(), 1);
}

TEST_F(MViewAnimationTest, ListChangesUnderAnAttachedLayout) {
  TRowLayout* a = nullptr;
  TVexlaneMView* v = Hosting(5, &a);
  v->SetSelectedImage(4);
  v->DeleteImage(4);
  EXPECT_EQ(a->ImageCount(), 4);
  EXPECT_EQ(a->CurrentImage(), v->SelectedImage());
  v->DeleteImage(0);
  EXPECT_EQ(a->ImageCount(), 3);
  v->InsertImage(1, MViewSolid(10, 10, TRGB{1, 2, 3}).get());
  EXPECT_EQ(a->ImageCount(), 4);
  EXPECT_EQ(a->CurrentImage(), 1);
  // Under the paint lock the layout learns the count when it is released.
  v->LockPaint();
  v->AppendImage();
  v->AppendImage();
  EXPECT_EQ(a->ImageCount(), 4);
  v->UnLockPaint();
  EXPECT_EQ(a->ImageCount(), 6);
  VXHeadless::Advance(1000);
  // Every image the layout drew went back to the store.
  v->Clear();
  EXPECT_EQ(a->ImageCount(), 0);
  VXHeadless::Advance(1000);
  EXPECT_FALSE(a->NeedRefresh());
  Press(v, 60, 100);
  Release(v, 60, 100);
  Key(VK_RIGHT);
  EXPECT_EQ(v->SelectedImage(), -1);
}

TEST_F(MViewAnimationTest, EmptyViewerAndDetaching) {
  TVexlaneMView* v = NewMView(400, 300);
  bool firstFreed = false, secondFreed = false;
  auto first = std::make_unique<TRowLayout>();
  first->Freed = &firstFreed;
  TRowLayout* a = first.get();
  v->SetAnimation(std::move(first));
  VXHeadless::Advance(100);
  EXPECT_EQ(a->ImageCount(), 0);
  EXPECT_EQ(v->ImageAtPos(10, 10, false), -1);
  // Images come in while it is attached.
  v->AppendImage(MViewSolid(30, 30, TRGB{0, 0, 250}).get());
  EXPECT_EQ(a->ImageCount(), 1);
  VXHeadless::Advance(1000);
  EXPECT_NEAR(v->BackBuffer()->Pixels_vx24RGB(60, 100).r, 250, 1);  // blended at full opacity
  // Another layout frees the first.
  auto second = std::make_unique<TRowLayout>();
  second->Freed = &secondFreed;
  v->SetAnimation(std::move(second));
  EXPECT_TRUE(firstFreed);
  EXPECT_FALSE(secondFreed);
  // Detached, the grid draws again: the cell of image 0 at the top left.
  v->SetAnimation(nullptr);
  EXPECT_TRUE(secondFreed);
  EXPECT_EQ(v->Animation(), nullptr);
  v->Repaint();
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(v->ImageAtPos(v->GetImageX(0) + 5, v->GetImageY(0) + 5, true), 0);
  const TRGB cell = v->BackBuffer()->Pixels_vx24RGB(v->GetImageX(0) + v->ThumbWidth() / 2,
                                                    v->GetImageY(0) + v->ThumbHeight() / 2);
  EXPECT_EQ(cell.r, 250);
  // The viewer frees an attached layout when it goes.
  bool thirdFreed = false;
  auto third = std::make_unique<TRowLayout>();
  third->Freed = &thirdFreed;
  v->SetAnimation(std::move(third));
  delete v;
  EXPECT_TRUE(thirdFreed);
}

TEST_F(MViewAnimationTest, ImageEventsAndFillingFromAFolder) {
  TRowLayout* a = nullptr;
  TVexlaneMView* v = Hosting(2, &a);
  v->SetImageFileName(0, "/some/folder/first.png");
  v->AppendImage();  // no pixels
  int32_t w = 0, h = 0;
  std::string text;
  a->Info(0, false, w, h, text);
  EXPECT_EQ(w, 30);
  EXPECT_EQ(h, 30);
  EXPECT_EQ(text, "first.png");
  a->Info(2, false, w, h, text);
  EXPECT_EQ(w, v->ThumbWidth());
  EXPECT_EQ(h, v->ThumbHeight());
  v->OnAnimationText = [](void*, int32_t idx, std::string& t) { t = "#" + std::to_string(idx); };
  a->Info(1, true, w, h, text);
  EXPECT_EQ(text, "#1");
  v->OnAnimationText = nullptr;

  // Filling from a folder runs without the layout, which then learns the
  // new list.
  const std::string dir = MViewTempPath("animfill");
  ASSERT_EQ(std::system(("mkdir -p " + dir).c_str()), 0);
  for (const char* n : {"a.txt", "b.txt", "c.txt"}) std::ofstream(dir + "/" + n) << "not an image";
  int seenAttached = 0;
  v->OnImageAdd = [&](void*, int32_t, const std::string&, bool, bool, int64_t, double, double, bool&) {
    if (v->Animation() != nullptr) ++seenAttached;
  };
  v->FillFromDirectory(dir, -1, true);
  v->OnImageAdd = nullptr;
  EXPECT_EQ(seenAttached, 0);
  EXPECT_EQ(v->Animation(), a);
  EXPECT_EQ(a->ImageCount(), v->ImageCount());
  EXPECT_EQ(v->ImageCount(), 6);
  VXHeadless::Advance(1000);  // the files' substitutes are drawn
  EXPECT_FALSE(a->NeedRefresh());
  std::system(("rm -rf " + dir).c_str());
}
