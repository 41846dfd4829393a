// The thumbnail viewer draws an image's annotations (held in its I/O
// parameters) into its cell when AnnotationsVisible is set, through the
// vector-object library linked here; the stored image keeps its pixels.
#include <gtest/gtest.h>

#include <memory>

#include "core/bitmap.h"
#include "core/startup.h"
#include "gui/forms.h"
#include "io/annotations.h"
#include "io/params.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "winui/headless.h"

namespace {

class MViewAnnotations : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gLibrary = new TVXLibraryGuard; }
  static void TearDownTestSuite() {
    delete gLibrary;
    gLibrary = nullptr;
  }
  void SetUp() override {
    VXHeadless::Reset();
    Form = std::make_unique<TForm>();
    Form->SetBounds(0, 0, 600, 400);
    Form->Show();
    VXHeadless::RunUntilIdle();
  }
  void TearDown() override {
    Form.reset();
    VXHeadless::Reset();
  }
  std::unique_ptr<TForm> Form;
  static inline TVXLibraryGuard* gLibrary = nullptr;
};

// A red filled rectangle over the left half of a 200 x 200 image.
std::unique_ptr<TVXImagingObject> LeftHalfMark() {
  auto mark = std::make_unique<TVXImagingObject>();
  mark->attrib.uType = 6;
  mark->attrib.lrBounds[0] = 0;
  mark->attrib.lrBounds[1] = 0;
  mark->attrib.lrBounds[2] = 100;
  mark->attrib.lrBounds[3] = 200;
  mark->attrib.rgbColor1.rgbRed = 255;
  mark->attrib.bVisible = 1;
  return mark;
}

}  // namespace

TEST_F(MViewAnnotations, MarksAreDrawnIntoTheCellOnlyWhenVisible) {
  auto* v = new TVexlaneMView(Form.get());
  v->SetParent(Form.get());
  v->SetBounds(10, 10, 400, 300);
  v->Handle();
  v->SetStyle(vxmsFlat);
  v->SetShowText(false);
  v->SetVisibleSelection(false);
  v->SetThumbnailSize(100, 100);
  v->MIO();  // the per-image parameters follow the list from here on
  TVXBitmap white(200, 200, vx24RGB);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) white.SetPixels(x, y, TRGB{255, 255, 255});
  const int idx = v->AppendImage();
  v->SetVXBitmap(idx, &white);
  TIOParamsVals* P = v->MIO()->GetParams(idx);
  ASSERT_NE(P, nullptr);
  P->ImagingAnnot().AddObject(LeftHalfMark());

  struct Case {
    bool Visible;
    bool WantRedLeft;
  };
  for (const Case c : {Case{false, false}, Case{true, true}}) {
    SCOPED_TRACE(c.Visible);
    v->SetAnnotationsVisible(c.Visible);
    v->ClearCache();
    v->Invalidate();
    VXHeadless::RunUntilIdle();
    int W = 0, H = 0;
    const std::vector<uint32_t> px = VXHeadless::Surface(v->Handle(), W, H);
    const int x = v->GetImageX(0) - v->ViewX(), y = v->GetImageY(0) - v->ViewY();
    // The image fills the 100 x 100 cell: its left quarter and right quarter.
    const uint32_t left = px[size_t(y + 50) * size_t(W) + size_t(x + 20)];
    const uint32_t right = px[size_t(y + 50) * size_t(W) + size_t(x + 80)];
    EXPECT_EQ(right, 0xFFFFFFu);
    EXPECT_EQ(left, c.WantRedLeft ? 0xFF0000u : 0xFFFFFFu) << std::hex << left;
  }
  // The stored image is unchanged.
  TVXBitmap* stored = v->GetTVXBitmap(idx);
  ASSERT_NE(stored, nullptr);
  const TRGB p = stored->Pixels(20, 100);
  EXPECT_EQ(int(p.r) * 65536 + int(p.g) * 256 + int(p.b), 0xFFFFFF);
  v->ReleaseBitmap(idx, false);
}
