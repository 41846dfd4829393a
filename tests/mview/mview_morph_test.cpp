// The morphing sequence between two vector-object viewers: feature lines
// from their objects, the frames blended from both directions, and what
// refuses a sequence.
#include <cmath>

#include "mview_fixture.h"
#include "vect/vexlanevect.h"

namespace {

constexpr int kW = 60, kH = 40;

// A black kW x kH picture with a Side x Side square of Color at (X, 15).
std::unique_ptr<TVXBitmap> Square(int X, TRGB Color, int Side = 10) {
  auto b = MViewSolid(kW, kH, TRGB{0, 0, 0});
  for (int y = 15; y < 15 + Side; ++y)
    for (int x = X; x < X + Side; ++x) b->SetPixels(x, y, Color);
  return b;
}

// Every pixel of image idx equals Expected's.
::testing::AssertionResult SameImage(TVexlaneMView* v, int idx, TVXBitmap* Expected) {
  TVXBitmap* b = v->GetTVXBitmap(idx);
  if (b == nullptr) return ::testing::AssertionFailure() << "image " << idx << " missing";
  std::string bad;
  if (b->Width() != Expected->Width() || b->Height() != Expected->Height() || b->PixelFormat() != vx24RGB) {
    bad = "size or format differs";
  } else {
    for (int y = 0; y < b->Height() && bad.empty(); ++y)
      for (int x = 0; x < b->Width() && bad.empty(); ++x) {
        const TRGB p = b->Pixels_vx24RGB(x, y), q = Expected->Pixels_vx24RGB(x, y);
        if (!(p == q))
          bad = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(p.r) + "," +
                std::to_string(p.g) + "," + std::to_string(p.b) + " instead of " + std::to_string(q.r) + "," +
                std::to_string(q.g) + "," + std::to_string(q.b);
      }
  }
  v->ReleaseBitmap(idx, false);
  if (bad.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "image " << idx << ": " << bad;
}

uint8_t Blend(uint8_t Own, uint8_t Other, int Pcf) {
  return uint8_t(std::nearbyint(Own * Pcf / 100.0 + Other * (100 - Pcf) / 100.0));
}

}  // namespace

class MViewMorphTest : public MViewTest {
 protected:
  TVexlaneVect* NewVect(TVXBitmap* Image) {
    auto* v = new TVexlaneVect(Form.get());
    v->SetParent(Form.get());
    v->SetBounds(450, 10, 100, 100);
    v->Handle();
    v->VXBitmap()->Assign(Image);
    v->Update();
    VXHeadless::RunUntilIdle();
    return v;
  }
};

// A red square in the source and a blue one 20 pixels further right in the
// target, one vertical line beside each: every frame shows the square moved
// by its share of the way, red blended with blue by the frame's percentage.
TEST_F(MViewMorphTest, FramesMoveTheFeatureAndBlendBothDirections) {
  const TRGB red{0, 0, 255}, blue{255, 0, 0};
  auto a = Square(10, red), b = Square(30, blue);
  TVexlaneVect* source = NewVect(a.get());
  TVexlaneVect* target = NewVect(b.get());
  source->AddNewObject(vxkLINE, TRect{8, 5, 8, 35}, clBlack);
  target->AddNewObject(vxkLINE, TRect{28, 5, 28, 35}, clBlack);
  TVexlaneMView* mv = NewMView();
  mv->AppendImage(8, 8, vx24RGB);  // the sequence is appended after it

  mv->CreateMorphingSequence(source, target, 5);

  // Source, the four frames between, target.
  ASSERT_EQ(mv->ImageCount(), 7);
  EXPECT_TRUE(SameImage(mv, 1, a.get()));
  EXPECT_TRUE(SameImage(mv, 6, b.get()));
  const int pcf[4] = {100, 75, 50, 25};
  for (int i = 0; i < 4; ++i) {
    const TRGB c{Blend(red.b, blue.b, pcf[i]), 0, Blend(red.r, blue.r, pcf[i])};
    auto expected = Square(10 + 4 * (i + 1), c);
    EXPECT_TRUE(SameImage(mv, 2 + i, expected.get())) << "frame " << i;
  }
  // The objects and images of both viewers are untouched.
  EXPECT_EQ(source->ObjectRectAt(0), (TRect{8, 5, 8, 35}));
  EXPECT_EQ(target->ObjectsCount(), 1);
  EXPECT_EQ(target->ObjectRectAt(1), (TRect{0, 0, 0, 0}));
  EXPECT_TRUE(SameImage(mv, 6, target->VXBitmap()));
}

// Objects pair up by their drawing order, not by when they were added.
TEST_F(MViewMorphTest, ObjectsPairByDrawingOrder) {
  auto a = Square(10, TRGB{0, 0, 255}), b = Square(30, TRGB{0, 0, 255});
  TVexlaneVect* source = NewVect(a.get());
  TVexlaneVect* target = NewVect(b.get());
  source->AddNewObject(vxkLINE, TRect{8, 5, 8, 35}, clBlack);
  source->AddNewObject(vxkLINE, TRect{50, 5, 50, 35}, clBlack);
  // Added the other way round, then put in the same order as the source's.
  const int32_t far = target->AddNewObject(vxkLINE, TRect{50, 5, 50, 35}, clBlack);
  target->AddNewObject(vxkLINE, TRect{28, 5, 28, 35}, clBlack);
  target->SetObjFrontOf(far, -1);
  ASSERT_EQ(target->ObjectRectAt(0), (TRect{28, 5, 28, 35}));
  TVexlaneMView* mv = NewMView();

  mv->CreateMorphingSequence(source, target, 2);

  // One frame halfway: the square about 10 pixels along (the second pair
  // holds the right-hand side still), in both directions alike. Paired
  // the other way, the square would travel towards column 50.
  ASSERT_EQ(mv->ImageCount(), 3);
  TVXBitmap* f = mv->GetTVXBitmap(1);
  ASSERT_NE(f, nullptr);
  for (int x = 22; x <= 27; ++x) EXPECT_TRUE(f->Pixels_vx24RGB(x, 20) == (TRGB{0, 0, 255})) << x;
  for (int x : {8, 14, 33, 40}) EXPECT_TRUE(f->Pixels_vx24RGB(x, 20) == (TRGB{0, 0, 0})) << x;
  mv->ReleaseBitmap(1, false);
}

// What adds nothing, and what adds the two images only.
TEST_F(MViewMorphTest, RefusedViewersAndShortSequences) {
  struct Case {
    const char* name;
    int sourceObjects, targetObjects;
    TVXPixelFormat targetFormat;
    int frames;
    int added;
  } cases[] = {
      {"no objects", 0, 0, vx24RGB, 5, 0},
      {"different counts", 2, 1, vx24RGB, 5, 0},
      {"grey target", 1, 1, vx8g, 5, 0},
      {"negative count", 1, 1, vx24RGB, -3, 2},
      {"no frames between", 1, 1, vx24RGB, 1, 2},
      {"zero", 1, 1, vx24RGB, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto a = Square(10, TRGB{0, 0, 255});
    auto b = Square(30, TRGB{255, 0, 0});
    if (c.targetFormat != vx24RGB) b->SetPixelFormat(c.targetFormat);
    TVexlaneVect* source = NewVect(a.get());
    TVexlaneVect* target = NewVect(b.get());
    for (int i = 0; i < c.sourceObjects; ++i) source->AddNewObject(vxkLINE, TRect{8 + i, 5, 8 + i, 35}, clBlack);
    for (int i = 0; i < c.targetObjects; ++i) target->AddNewObject(vxkLINE, TRect{28 + i, 5, 28 + i, 35}, clBlack);
    TVexlaneMView* mv = NewMView();
    mv->CreateMorphingSequence(source, target, c.frames);
    ASSERT_EQ(mv->ImageCount(), c.added);
    if (c.added == 2) {
      EXPECT_TRUE(SameImage(mv, 0, a.get()));
      EXPECT_TRUE(SameImage(mv, 1, b.get()));
    }
    mv->CreateMorphingSequence(nullptr, target, c.frames);
    EXPECT_EQ(mv->ImageCount(), c.added);
    delete mv;
    delete source;
    delete target;
  }
}
