// The thumbnail viewer's painting, read from the window surface: where the
// images land in their cells, clipping, 1-bit images, the text macros, the
// 3-D frame, the selection mark, preset frames, the all-displayed event and
// the removal of undecodable files.
#include <algorithm>
#include <fstream>
#include <random>

#include "core/textutils.h"
#include "core/virtualimagelist.h"
#include "mview/presetimages.h"
#include "mview_fixture.h"

namespace {

uint32_t Packed(TRGB C) { return (uint32_t(C.r) << 16) | (uint32_t(C.g) << 8) | C.b; }

struct TSurface {
  int W = 0, H = 0;
  std::vector<uint32_t> Px;
  uint32_t At(int x, int y) const {
    return x < 0 || y < 0 || x >= W || y >= H ? 0xFFFFFFFFu : Px[size_t(y) * size_t(W) + size_t(x)];
  }
  // The bounding box (right and bottom exclusive) of the pixels of colour C
  // inside R; empty when there are none.
  TRect Bounds(uint32_t C, const TRect& R) const {
    TRect b{R.Right, R.Bottom, R.Left, R.Top};
    for (int y = R.Top; y < R.Bottom; ++y)
      for (int x = R.Left; x < R.Right; ++x)
        if (At(x, y) == C) {
          b.Left = std::min(b.Left, x);
          b.Top = std::min(b.Top, y);
          b.Right = std::max(b.Right, x + 1);
          b.Bottom = std::max(b.Bottom, y + 1);
        }
    return b;
  }
  // The same for the pixels of the glyphs of red text on a white cell,
  // smoothed edges included.
  TRect RedBounds(const TRect& R) const {
    TRect b{R.Right, R.Bottom, R.Left, R.Top};
    for (int y = R.Top; y < R.Bottom; ++y)
      for (int x = R.Left; x < R.Right; ++x)
        if (IsRed(At(x, y))) {
          b.Left = std::min(b.Left, x);
          b.Top = std::min(b.Top, y);
          b.Right = std::max(b.Right, x + 1);
          b.Bottom = std::max(b.Bottom, y + 1);
        }
    return b;
  }
  static bool IsRed(uint32_t P) {
    const int r = int(P >> 16) & 255, g = int(P >> 8) & 255;
    return P != 0xFFFFFFFFu && r - g > 60;
  }
  int Count(uint32_t C, const TRect& R) const {
    int n = 0;
    for (int y = R.Top; y < R.Bottom; ++y)
      for (int x = R.Left; x < R.Right; ++x) n += At(x, y) == C;
    return n;
  }
};

TSurface Shot(TVexlaneMView* v) {
  v->Invalidate();
  VXHeadless::RunUntilIdle();
  TSurface s;
  s.Px = VXHeadless::Surface(v->Handle(), s.W, s.H);
  return s;
}

// A plain viewer: flat cells of 100 x 100 without texts, frames or shadow,
// on a grey control with dark cells.
void Plain(TVexlaneMView* v) {
  v->SetStyle(vxmsFlat);
  v->SetShowText(false);
  v->SetBackground(TColor(RGB(200, 200, 200)));
  v->SetThumbnailsBackground(TColor(RGB(10, 20, 30)));
  v->SetVisibleSelection(false);
  v->SetThumbnailSize(100, 100);
}

void ExpectNear(const TRect& Got, const TRect& Want, int Tol) {
  EXPECT_NEAR(Got.Left, Want.Left, Tol);
  EXPECT_NEAR(Got.Top, Want.Top, Tol);
  EXPECT_NEAR(Got.Right, Want.Right, Tol);
  EXPECT_NEAR(Got.Bottom, Want.Bottom, Tol);
}

std::string WriteFile(const std::string& Name, const std::string& Bytes) {
  const std::string p = MViewTempPath(Name);
  std::ofstream(p, std::ios::binary) << Bytes;
  return p;
}

}  // namespace

// Where a solid image lands in a 100 x 100 cell: fitted keeping its aspect
// ratio and centred; a small one at its own size without resampling of small
// images; with clipping 100 the box is covered.
TEST_F(MViewTest, PaintedImagesCoverTheirRectangles) {
  struct Case {
    int W, H;
    bool StretchSmall;
    int Clipping;
  };
  std::vector<Case> cases = {{150, 80, true, 0}, {60, 200, true, 0}, {30, 20, false, 0},
                             {30, 20, true, 0},  {300, 120, true, 100}, {90, 400, false, 100}};
  std::mt19937 rng(11);
  for (int k = 0; k < 8; ++k)
    cases.push_back({1 + int(rng() % 400), 1 + int(rng() % 400), rng() % 2 == 0, rng() % 3 == 0 ? 100 : 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " stretch " << c.StretchSmall << " clip " << c.Clipping);
    auto* v = NewMView(400, 300);
    Plain(v);
    v->SetEnableResamplingOnMinor(c.StretchSmall);
    v->SetThumbnailClipping(c.Clipping);
    const TRGB col{250, 30, 90};
    v->SetVXBitmap(v->AppendImage(), MViewSolid(c.W, c.H, col).get());
    const TSurface s = Shot(v);
    const int x = v->GetImageX(0) - v->ViewX(), y = v->GetImageY(0) - v->ViewY();
    // The model: fitted into the box, or the box itself when clipped away,
    // or the image's own size when small images keep theirs.
    int w = c.W, h = c.H;
    const double fit = std::min(100.0 / c.W, 100.0 / c.H);
    if (c.Clipping == 100) {
      w = h = 100;
    } else if (c.StretchSmall || c.W >= 100 || c.H >= 100) {
      w = std::max(1, int(c.W * fit + 0.5));
      h = std::max(1, int(c.H * fit + 0.5));
    }
    const TRect want{x + (100 - w) / 2, y + (100 - h) / 2, x + (100 - w) / 2 + w, y + (100 - h) / 2 + h};
    ExpectNear(s.Bounds(Packed(col), TRect{x - 2, y - 2, x + 102, y + 102}), want, 1);
    // Nothing of the image outside its cell; the cell's fill around it.
    EXPECT_EQ(s.Count(Packed(col), TRect{0, 0, s.W, s.H}), s.Count(Packed(col), TRect{x, y, x + 100, y + 100}));
    if (w < 98) {
      EXPECT_EQ(s.At(x + 1, y + 50), 0x0A141Eu);
    }
    delete v;
  }
}

TEST_F(MViewTest, OneBitImagesAreReducedToGreyRGB) {
  auto* v = NewMView(400, 300);
  Plain(v);
  TVXBitmap b(300, 300, vx1g);
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 300; ++x) b.SetPixels(x, y, TRGB{255, 255, 255});
  v->SetVXBitmap(v->AppendImage(), &b);
  const TSurface s = Shot(v);
  const void* cache = v->ImageInfo(0)->cacheImage;
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(v->CacheList()->GetImagePixelFormat(const_cast<void*>(cache)), vx24RGB);
  const int x = v->GetImageX(0), y = v->GetImageY(0);
  EXPECT_EQ(s.Bounds(0xFFFFFFu, TRect{x, y, x + 100, y + 100}), (TRect{x, y, x + 100, y + 100}));
  delete v;
}

TEST_F(MViewTest, TextMacrosExpandInAnyLetterCase) {
  auto* v = NewMView(400, 300);
  v->SetStyle(vxmsFlat);
  v->SetVXBitmap(v->AppendImage(), MViewSolid(640, 480, TRGB{1, 2, 3}).get());
  v->SetImageFileName(0, "/tmp/some/folder/picture.one.png");
  v->AppendImage();  // no pixels, no file
  struct Case {
    int Idx;
    std::string Macro, Want;
  };
  const std::vector<Case> cases = {
      {0, "$VXM_IMAGE_DIMENSIONS$", "640 x 480 x 24bit"},
      {0, "$vxm_image_dimensions$", "640 x 480 x 24bit"},
      {0, "$Vxm_FileName$", "picture.one.png"},
      {0, "$VXM_FILENAMENOEXT$", "picture.one"},
      {0, "$vxm_filepath$", "/tmp/some/folder/"},
      {0, "$VXM_IMAGE_DIM_AND_SIZE$", "640 x 480"},  // the file does not exist: no size
      {0, "$VXM_FILESIZE$", ""},
      {0, "plain $VXM_FILENAME$", "plain $VXM_FILENAME$"},
      {0, "$VXM_UNKNOWN$", "$VXM_UNKNOWN$"},
      {1, "$VXM_IMAGE_DIM_AND_SIZE$", ""},
      {1, "$VXM_IMAGE_DIMENSIONS$", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Macro);
    std::vector<std::string> got;
    v->OnGetText = [&](void*, int32_t Index, TVXMTextPos Pos, std::string& Text) {
      if (Index == c.Idx && Pos == vxmtpBottom) got.push_back(Text);
    };
    v->SetImageBottomText(c.Idx, c.Macro);
    Shot(v);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), c.Want);
  }
  v->OnGetText = nullptr;
  // A file that exists: its size joins the dimensions.
  const std::string file = WriteFile("sized.bin", std::string(2048, 'x'));
  v->SetVXBitmap(v->AppendImage(), MViewSolid(640, 480, TRGB{1, 2, 3}).get());
  v->SetImageFileName(2, file);
  EXPECT_EQ(v->ExpandMacro(2, "$VXM_IMAGE_DIM_AND_SIZE$"), "640 x 480, " + VXFormatFileSize(2048));
  EXPECT_EQ(v->ExpandMacro(2, "$VXM_FILESIZE$"), VXFormatFileSize(2048));
  std::remove(file.c_str());
  delete v;
}

TEST_F(MViewTest, ACDFramesAreGreyAtLeftAndTopWhiteAtRightAndBottom) {
  auto* v = NewMView(400, 300);
  Plain(v);
  v->SetStyle(vxmsACD);
  v->SetShowText(false);
  const TRGB blue{255, 0, 0};  // b, g, r
  v->SetVXBitmap(v->AppendImage(), MViewSolid(80, 60, blue).get());
  const TSurface s = Shot(v);
  const TRect r = s.Bounds(Packed(blue), TRect{0, 0, s.W, s.H});
  ASSERT_GT(r.Right - r.Left, 10);
  // The frame lies on the image's outer pixels.
  const int x1 = r.Left - 1, y1 = r.Top - 1, x2 = r.Right, y2 = r.Bottom;
  const int mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
  EXPECT_EQ(s.At(x1, my), 0x808080u);
  EXPECT_EQ(s.At(mx, y1), 0x808080u);
  EXPECT_EQ(s.At(x2, my), 0xFFFFFFu);
  EXPECT_EQ(s.At(mx, y2), 0xFFFFFFu);
  delete v;
}

TEST_F(MViewTest, AntialiasedSelectionFrameLiesOnePixelOutside) {
  auto* v = NewMView(400, 300);
  Plain(v);
  v->SetVisibleSelection(true);
  v->SetSelectionAntialiased(true);
  v->SetSelectionWidth(3);
  v->SetSelectionWidthNoFocus(3);
  v->SetSelectionColor(TColor(RGB(0, 255, 0)));
  const TRGB red{0, 0, 255};  // b, g, r
  v->SetVXBitmap(v->AppendImage(), MViewSolid(100, 100, red).get());
  v->SetSelectedImage(0);
  const TSurface s = Shot(v);
  const int x = v->GetImageX(0), y = v->GetImageY(0);
  // A pen of width 3 centred one pixel outside the cell: x - 2 .. x on the
  // left edge, x + 99 .. x + 101 on the right one.
  const int my = y + 50, mx = x + 50;
  EXPECT_EQ(s.At(x - 1, my), 0x00FF00u);
  EXPECT_EQ(s.At(x + 100, my), 0x00FF00u);
  EXPECT_EQ(s.At(mx, y - 1), 0x00FF00u);
  EXPECT_EQ(s.At(mx, y + 100), 0x00FF00u);
  EXPECT_EQ(s.At(x - 4, my), 0xC8C8C8u);
  EXPECT_EQ(s.At(x + 103, my), 0xC8C8C8u);
  EXPECT_EQ(s.At(x + 3, my), Packed(red));
  // An unselected cell has no mark.
  v->DeSelect();
  const TSurface u = Shot(v);
  EXPECT_EQ(u.At(x - 1, my), 0xC8C8C8u);
  delete v;
}

TEST_F(MViewTest, PresetFrameSizesTheCellAndShrinksTheImageIntoItsArea) {
  ASSERT_GE(VXPresetImageCount(), 2);
  auto* v = NewMView(400, 300);
  Plain(v);
  const TRGB blue{255, 0, 0};  // b, g, r
  v->SetVXBitmap(v->AppendImage(), MViewSolid(300, 300, blue).get());
  v->SetPresetThumbnailFrame(1, TColor(RGB(255, 255, 255)), TColor(RGB(255, 0, 0)));
  EXPECT_EQ(v->ThumbWidth(), 112);
  EXPECT_EQ(v->ThumbHeight(), 100);
  ASSERT_NE(v->ThumbnailFrame(), nullptr);
  const TRect fr = VXPresetImage(1)->ThumbRect;
  const TSurface s = Shot(v);
  const int x = v->GetImageX(0), y = v->GetImageY(0);
  // The image fits the frame's area (82 x 97): 82 x 82, centred in it.
  const int aw = fr.Right - fr.Left, ah = fr.Bottom - fr.Top;
  const int side = std::min(aw, ah);
  const TRect want{x + fr.Left + (aw - side) / 2, y + fr.Top + (ah - side) / 2, 0, 0};
  const TRect got = s.Bounds(Packed(blue), TRect{x, y, x + 112, y + 100});
  ExpectNear(got, TRect{want.Left, want.Top, want.Left + side, want.Top + side}, 1);
  // Indexes outside the presets change nothing.
  v->SetPresetThumbnailFrame(4, clWhite, clWhite);
  v->SetPresetThumbnailFrame(-1, clWhite, clWhite);
  EXPECT_EQ(v->ThumbWidth(), 112);
  delete v;
}

TEST_F(MViewTest, AllDisplayedFiresOnceWhenTheLastVisibleImageArrives) {
  auto* v = NewMView(400, 300);
  Plain(v);
  int fired = 0;
  v->OnAllDisplayed = [&](void*) { ++fired; };
  v->SetVXBitmap(v->AppendImage(), MViewSolid(50, 50, TRGB{1, 1, 1}).get());
  v->AppendImage();  // nothing to show yet
  Shot(v);
  EXPECT_EQ(fired, 0);
  EXPECT_FALSE(v->AllDisplayed());
  v->SetVXBitmap(1, MViewSolid(50, 50, TRGB{2, 2, 2}).get());
  Shot(v);
  EXPECT_EQ(fired, 1);
  Shot(v);
  Shot(v);
  EXPECT_EQ(fired, 1);
  v->OnAllDisplayed = nullptr;
  delete v;
}

TEST_F(MViewTest, RemoveCorruptedDropsUndecodableFilesWhenPainted) {
  const std::string bad = WriteFile("bad.png", "\x89PNG\r\n\x1a\n this is not a picture");
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove);
    auto* v = NewMView(400, 300);
    Plain(v);
    // Loaded at once by the painting, where an undecodable file is found.
    v->SetThreadPoolSize(0);
    v->SetRemoveCorrupted(remove);
    v->SetVXBitmap(v->AppendImage(), MViewSolid(50, 50, TRGB{1, 1, 1}).get());
    v->SetImageTag(0, 7);
    v->AppendImage(bad, true, vxdtNone, vxdtNone, vxdtNone, false);
    v->SetVXBitmap(v->AppendImage(), MViewSolid(50, 50, TRGB{1, 1, 1}).get());
    v->SetImageTag(2, 9);
    Shot(v);
    if (remove) {
      EXPECT_EQ(Tags(v), (std::vector<int>{7, 9}));
    } else {
      EXPECT_EQ(v->ImageCount(), 3);
    }
    delete v;
  }
  std::remove(bad.c_str());
}

// Images served by ID: each request counted, a solid picture of the ID's
// colour handed out.
struct TIDServer {
  std::vector<int> Requests;
  std::unique_ptr<TVXBitmap> Picture;
  void Attach(TVexlaneMView* v) {
    v->OnImageIDRequestEx = [this](void*, int32_t Index, int32_t ID, TVXBitmap*& Bitmap) {
      Requests.push_back(Index);
      Picture = MViewSolid(40, 30, TRGB{uint8_t(ID), 100, 200});
      Bitmap = Picture.get();
    };
  }
};

TEST_F(MViewTest, ThePaintLockSkipsPaintingAndTheUpdateLockShowsTheLastPicture) {
  auto* v = NewMView(400, 300);
  Plain(v);
  const TRGB a{0, 0, 255}, b{0, 255, 0};
  v->SetVXBitmap(v->AppendImage(), MViewSolid(100, 100, a).get());
  const int x = v->GetImageX(0) + 50, y = v->GetImageY(0) + 50;
  EXPECT_EQ(Shot(v).At(x, y), Packed(a));
  v->LockUpdate();
  v->SetVXBitmap(0, MViewSolid(100, 100, b).get());
  EXPECT_EQ(Shot(v).At(x, y), Packed(a));  // the previous back buffer
  v->UnLockUpdate();
  EXPECT_EQ(Shot(v).At(x, y), Packed(b));
  // Under the paint lock the window is not painted at all.
  v->LockPaint();
  int calls = 0;
  v->OnBeforeImageDraw = [&](void*, int32_t, int32_t, int32_t, TCanvas*) { ++calls; };
  Shot(v);
  EXPECT_EQ(calls, 0);
  v->UnLockPaint();
  Shot(v);
  EXPECT_EQ(calls, 1);
  v->OnBeforeImageDraw = nullptr;
  delete v;
}

TEST_F(MViewTest, SingleModePaintsOnlyTheCurrentFrameWithoutSelectionMark) {
  auto* v = NewMView(400, 300);
  Plain(v);
  v->SetVisibleSelection(true);
  v->SetSelectionColor(TColor(RGB(0, 255, 0)));
  for (int i = 0; i < 3; ++i) v->SetVXBitmap(v->AppendImage(), MViewSolid(100, 100, TRGB{uint8_t(i), 0, 0}).get());
  v->SetSelectedImage(0);
  v->SetDisplayMode(mdSingle);
  std::vector<int> drawn;
  v->OnImageDraw = [&](void*, int32_t idx, int32_t Left, int32_t Top, TCanvas*) {
    drawn.push_back(idx);
    EXPECT_EQ(Left, 0);
    EXPECT_EQ(Top, 0);
  };
  const TSurface s = Shot(v);
  EXPECT_EQ(drawn, std::vector<int>{0});
  EXPECT_EQ(s.Count(0x00FF00u, TRect{0, 0, s.W, s.H}), 0);
  EXPECT_EQ(v->VisibleFrame(), 0);
  v->OnImageDraw = nullptr;
  delete v;
}

// vxmsFlatAndWide puts the texts in the block at the right of the image,
// a third of the cell apart; without the block they are centred over the
// cell, and a text too long ends with "...".
TEST_F(MViewTest, TextsStandInTheirPlaces) {
  auto* v = NewMView(500, 300);
  v->SetStyle(vxmsFlat);
  v->SetTextMargin(2);
  v->SetBackground(TColor(RGB(200, 200, 200)));
  v->SetThumbnailsBackground(TColor(RGB(255, 255, 255)));
  v->SetThumbnailSize(100, 100);
  for (TFont* f : {v->TopTextFont(), v->InfoTextFont(), v->BottomTextFont()}) f->SetColor(TColor(RGB(255, 0, 0)));
  v->SetVXBitmap(v->AppendImage(), MViewSolid(50, 50, TRGB{200, 200, 200}).get());
  v->SetImageTopText(0, "HHH");
  v->SetImageInfoText(0, "HHH");
  v->SetImageBottomText(0, "HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH HHH");
  std::vector<std::pair<TVXMTextPos, std::string>> texts;
  v->OnGetTextEx = [&](void*, int32_t, TVXMTextPos Pos, std::string& Text, TFont*, TBrushStyle&, TColor&,
                       TVXMTruncSide&) { texts.push_back({Pos, Text}); };
  TSurface s = Shot(v);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].first, vxmtpTop);
  EXPECT_EQ(texts[1].first, vxmtpInfo);
  EXPECT_EQ(texts[2].first, vxmtpBottom);
  v->OnGetTextEx = nullptr;
  int x = v->GetImageX(0), y = v->GetImageY(0);
  // The red of the glyphs: centred over the cell, nothing outside it.
  TRect all = s.RedBounds(TRect{0, 0, s.W, s.H});
  EXPECT_NEAR((all.Left + all.Right) / 2.0, x + 50, 2.0);
  EXPECT_GE(all.Left, x);
  EXPECT_LE(all.Right, x + 100);
  // The long text was shortened with "..." to the cell: three dots of red
  // end the bottom row of glyphs, right of which nothing red remains.
  const TRect bottom = s.RedBounds(TRect{x, y + 70, x + 100, y + 100});
  EXPECT_LE(bottom.Right - bottom.Left, 100 - 2 * 2 - 2);

  // Wide: every text starts at the block's left, the three a third of the
  // cell apart.
  v->SetImageBottomText(0, "HHH");
  v->SetStyle(vxmsFlatAndWide);
  v->SetTextBlockWidth(150);
  s = Shot(v);
  x = v->GetImageX(0);
  y = v->GetImageY(0);
  const int w = v->ThumbWidth(), h = v->ThumbHeight();
  ASSERT_EQ(w, 250);
  std::vector<int> tops;
  for (int row = y; row < y + h; ++row) {
    auto red = [&](int r) {
      const TRect b = s.RedBounds(TRect{x, r, x + w, r + 1});
      return b.Right > b.Left;
    };
    const bool has = red(row), above = row > y && red(row - 1);
    if (has && !above) tops.push_back(row);
  }
  ASSERT_EQ(tops.size(), 3u);
  const int e = (h - 2 * 2) / 3;
  EXPECT_EQ(tops[1] - tops[0], e);
  EXPECT_EQ(tops[2] - tops[1], e);
  all = s.RedBounds(TRect{0, 0, s.W, s.H});
  EXPECT_GE(all.Left, x + 100 + 2);
  EXPECT_LE(all.Left, x + 100 + 2 + 3);
  delete v;
}

TEST_F(MViewTest, FarImagesAreReleasedAndReloadedWhenSeenAgain) {
  auto* v = NewMView(230, 120);
  Plain(v);
  v->SetThumbnailSize(50, 50);
  v->SetGridWidth(4);
  TIDServer server;
  server.Attach(v);
  for (int i = 0; i < 40; ++i) v->SetImageID(v->AppendImage(), i);  // 10 rows of 4
  // Each appended image was selected and scrolled into view: back to the top.
  v->SetViewXY(0, 0);
  v->SetMaintainInvisibleImages(1);
  Shot(v);
  auto loaded = [&] {
    std::vector<int> l;
    for (int i = 0; i < v->ImageCount(); ++i)
      if (v->ImageInfo(i)->image != nullptr) l.push_back(i);
    return l;
  };
  std::vector<int> visible;
  for (int i = 0; i < v->ImageCount(); ++i)
    if (v->IsVisible(i)) visible.push_back(i);
  ASSERT_GE(visible.size(), 8u);
  EXPECT_EQ(server.Requests, visible);
  v->SetViewY(v->MaximumViewY());
  Shot(v);
  // Only the cells now visible (and one beside them) keep their images;
  // their reductions stay cached.
  const std::vector<int> now = loaded();
  ASSERT_FALSE(now.empty());
  EXPECT_GE(now.front(), 40 - 8 - 1);
  EXPECT_NE(v->ImageInfo(0)->cacheImage, nullptr);
  // Back at the top the cached reductions are drawn: nothing is requested.
  server.Requests.clear();
  v->SetViewY(0);
  Shot(v);
  EXPECT_TRUE(server.Requests.empty());
  // ReloadImage drops image and reduction: the next paint asks again.
  v->ReloadImage(2);
  EXPECT_EQ(v->ImageInfo(2)->image, nullptr);
  EXPECT_EQ(v->ImageInfo(2)->cacheImage, nullptr);
  Shot(v);
  EXPECT_NE(std::find(server.Requests.begin(), server.Requests.end(), 2), server.Requests.end());
  // UpdateImage drops the cell's reduction only.
  ASSERT_NE(v->ImageInfo(1)->cacheImage, nullptr);
  v->UpdateImage(1, true);
  EXPECT_NE(v->ImageInfo(1)->cacheImage, nullptr);
  v->UpdateImage(1);
  EXPECT_EQ(v->ImageInfo(1)->cacheImage, nullptr);
  v->UpdateImage(99);  // out of range: nothing
  v->OnImageIDRequestEx = nullptr;
  delete v;
}

TEST_F(MViewTest, FastThumbStoresKeepOnlyTheCellBitmap) {
  auto* v = NewMView(400, 300);
  Plain(v);
  v->SetStoreType(vxtFastThumb);
  v->SetVXBitmap(v->AppendImage(), MViewSolid(300, 200, TRGB{9, 9, 9}).get());
  Shot(v);
  EXPECT_EQ(v->ImageInfo(0)->image, nullptr);
  ASSERT_NE(v->ImageInfo(0)->cacheImage, nullptr);
  EXPECT_EQ(v->GetImageOriginalWidth(0), 300);
  // Drawn again from the cell bitmap alone.
  const TSurface s = Shot(v);
  const int x = v->GetImageX(0), y = v->GetImageY(0);
  EXPECT_EQ(s.At(x + 50, y + 50), 0x090909u);
  delete v;
}

// Gaps that leave no room for the image: the cell is drawn without it.
TEST_F(MViewTest, AnEmptyImageBoxDrawsNoImage) {
  auto* v = NewMView(400, 300);
  Plain(v);
  v->SetThumbnailSize(100, 30);
  v->SetUpperGap(20);
  v->SetBottomGap(20);
  const TRGB c{0, 0, 250};
  v->SetVXBitmap(v->AppendImage(), MViewSolid(80, 80, c).get());
  int drawn = 0;
  v->OnImageDraw = [&](void*, int32_t, int32_t, int32_t, TCanvas*) { ++drawn; };
  const TSurface s = Shot(v);
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(s.Count(Packed(c), TRect{0, 0, s.W, s.H}), 0);
  v->OnImageDraw = nullptr;
  delete v;
}

TEST_F(MViewTest, ModernStylingSetsItsLook) {
  auto* v = NewMView(400, 300);
  v->SetThumbnailDisplayFilter(rfNone);
  v->SetModernStyling(true, 120, 90);
  EXPECT_TRUE(v->ModernStyling());
  EXPECT_EQ(v->Style(), vxmsFlat);
  EXPECT_TRUE(v->SoftShadow().Enabled);
  EXPECT_EQ(v->SoftShadow().Radius, 2.0);
  EXPECT_EQ(v->SoftShadow().Intensity, 70);
  EXPECT_EQ(v->Background(), clWindow);
  EXPECT_EQ(v->ThumbnailsBackgroundSelected(), TColor(RGB(218, 234, 252)));
  EXPECT_EQ(v->SelectionColor(), TColor(RGB(125, 162, 206)));
  EXPECT_EQ(v->HorizBorder(), 8);
  EXPECT_EQ(v->ThumbnailsBorderWidth(), 1);
  EXPECT_EQ(v->ThumbnailDisplayFilter(), rfFastLinear);
  EXPECT_EQ(v->ThumbWidth(), 120);
  EXPECT_EQ(v->ThumbHeight(), 90);
  EXPECT_EQ(v->GridWidth(), -1);
  delete v;
}

TEST_F(MViewTest, PresetFramesTakeTheirColoursWhereWhite) {
  auto* v = NewMView(400, 300);
  v->SetPresetThumbnailFrame(1, TColor(RGB(255, 255, 255)), TColor(RGB(255, 0, 0)));
  TVXBitmap* normal = v->ThumbnailFrame();
  TVXBitmap* selected = v->ThumbnailFrameSelected();
  ASSERT_NE(normal, nullptr);
  ASSERT_NE(selected, nullptr);
  ASSERT_EQ(normal->Width(), selected->Width());
  int white = 0;
  for (int y = 0; y < normal->Height(); ++y)
    for (int x = 0; x < normal->Width(); ++x) {
      const TRGB n = normal->Pixels(x, y), s = selected->Pixels(x, y);
      if (n == TRGB{255, 255, 255}) {
        ++white;
        EXPECT_EQ(s, (TRGB{0, 0, 255})) << x << "," << y;  // b, g, r
      }
      // Every pixel loses as much blue and green as white did.
      EXPECT_EQ(s.b, std::max(0, n.b - 255));
      EXPECT_EQ(s.r, n.r);
    }
  EXPECT_GT(white, 0);
  // The settings the preset brings.
  EXPECT_FALSE(v->FillThumbnail());
  EXPECT_FALSE(v->ShowText());
  EXPECT_EQ(v->SelectionWidth(), 0);
  EXPECT_EQ(v->Style(), vxmsFlat);
  EXPECT_TRUE(v->EnableAlphaChannel());
  delete v;
}

TEST_F(MViewTest, DrawProgressCountsTheCells) {
  auto* v = NewMView(400, 300);
  Plain(v);
  std::vector<std::pair<int, int>> events;
  v->OnDrawProgress = [&](void*, int32_t per, int32_t idx) { events.push_back({per, idx}); };
  v->SetVXBitmap(v->AppendImage(), MViewSolid(10, 10, TRGB{1, 1, 1}).get());
  Shot(v);
  EXPECT_TRUE(events.empty());  // one cell: no progress
  v->SetVXBitmap(v->AppendImage(), MViewSolid(10, 10, TRGB{1, 1, 1}).get());
  v->SetVXBitmap(v->AppendImage(), MViewSolid(10, 10, TRGB{1, 1, 1}).get());
  events.clear();
  Shot(v);
  EXPECT_EQ(events, (std::vector<std::pair<int, int>>{{0, 0}, {33, 1}, {66, 2}, {100, 0}}));
  v->OnDrawProgress = nullptr;
  delete v;
}

TEST_F(MViewTest, TheWallpaperTilesTheBackground) {
  auto* v = NewMView(400, 300);
  Plain(v);
  TPicture pic;
  TBitmap* b = pic.Bitmap();
  b->SetSize(30, 20);
  b->Canvas()->Brush()->SetColor(TColor(RGB(0, 0, 200)));
  b->Canvas()->FillRect(TRect{0, 0, 30, 20});
  b->Canvas()->Brush()->SetColor(TColor(RGB(200, 0, 0)));
  b->Canvas()->FillRect(TRect{0, 0, 1, 1});
  v->SetWallPaper(&pic);
  v->SetWallPaperStyle(vxwoTile);
  TSurface s = Shot(v);
  // The marked corner of every tile, where no cell covers it.
  for (int ty = 0; ty < 300; ty += 20)
    for (int tx = 0; tx < 400; tx += 30) {
      if (tx < 120 && ty < 120) continue;
      EXPECT_EQ(s.At(tx, ty), 0xC80000u) << tx << "," << ty;
      EXPECT_EQ(s.At(tx + 1, ty), 0x0000C8u) << tx << "," << ty;
    }
  v->SetWallPaperStyle(vxwoNormal);
  s = Shot(v);
  EXPECT_EQ(s.At(0, 0), 0xC80000u);
  EXPECT_EQ(s.At(30, 20), 0xC8C8C8u);
  delete v;
}

TEST_F(MViewTest, InternalBorderAndShadowFrameTheImage) {
  auto* v = NewMView(400, 300);
  Plain(v);
  v->SetThumbnailsInternalBorder(true);
  v->SetThumbnailsInternalBorderColor(TColor(RGB(0, 255, 0)));
  const TRGB c{0, 0, 250};
  v->SetVXBitmap(v->AppendImage(), MViewSolid(80, 60, c).get());
  TSurface s = Shot(v);
  const TRect img = s.Bounds(Packed(c), TRect{0, 0, s.W, s.H});
  // Without shadow the border lies on the image's outer pixels.
  const TRect ir = v->ImageInfo(0)->internalrect;
  // (the border covers the image's outer pixels)
  EXPECT_EQ(ir, (TRect{0, 0, img.Right - img.Left + 2, img.Bottom - img.Top + 2}));
  EXPECT_EQ(s.At(img.Left - 1, (img.Top + img.Bottom) / 2), 0x00FF00u);
  EXPECT_EQ(s.At((img.Left + img.Right) / 2, img.Top - 1), 0x00FF00u);
  // With the shadow the picture grows by the shadow's margin and the image
  // sits in it; the border still surrounds the image.
  v->SoftShadow().Enabled = true;
  v->SoftShadow().OffsetX = 2;
  v->SoftShadow().OffsetY = 2;
  v->SoftShadow().Radius = 2;
  v->SetThumbnailsInternalBorder(false);
  v->SetThumbnailsInternalBorder(true);
  s = Shot(v);
  const int sm = 2 * 2 + 10;
  const TRect ir2 = v->ImageInfo(0)->internalrect;
  const int tw = ir2.Right - ir2.Left - 1, th = ir2.Bottom - ir2.Top - 1;
  EXPECT_EQ(tw, 100 - sm);
  EXPECT_EQ(ir2.Left, sm / 2);
  // (blended over its shadow, the image's red may lose a level)
  const TRect img2 = s.RedBounds(TRect{0, 0, s.W, s.H});
  EXPECT_NEAR(img2.Right - img2.Left, tw, 2);
  EXPECT_NEAR(img2.Bottom - img2.Top, th, 2);
  EXPECT_EQ(s.At(img2.Left - 1, (img2.Top + img2.Bottom) / 2), 0x00FF00u);
  delete v;
}

// The selection mark is wider while the control has the focus; a disabled
// control fills selected cells with the light 3-D colour and marks them in
// the button-shadow colour.
TEST_F(MViewTest, SelectionMarkFollowsFocusAndEnabling) {
  auto* v = NewMView(400, 300);
  Plain(v);
  v->SetVisibleSelection(true);
  v->SetSelectionAntialiased(false);
  v->SetSelectionWidth(4);
  v->SetSelectionWidthNoFocus(1);
  v->SetSelectionColor(TColor(RGB(0, 255, 0)));
  v->SetThumbnailsBackgroundSelected(TColor(RGB(0, 0, 90)));
  v->SetEnableResamplingOnMinor(false);
  v->SetVXBitmap(v->AppendImage(), MViewSolid(20, 20, TRGB{1, 1, 1}).get());
  auto screen = [](TColor C) {
    const COLORREF c = VXColorToRGB(C);
    return (uint32_t(c & 0xFF) << 16) | (uint32_t((c >> 8) & 0xFF) << 8) | uint32_t((c >> 16) & 0xFF);
  };
  v->SetSelectedImage(0);
  const int x = v->GetImageX(0), y = v->GetImageY(0), my = y + 50;
  auto markWidth = [&](const TSurface& s) {
    int n = 0;
    while (n < 6 && s.At(x - 1 - n, my) == 0x00FF00u) ++n;
    return n;
  };
  TSurface s = Shot(v);
  EXPECT_EQ(markWidth(s), 1);
  EXPECT_EQ(s.At(x + 2, my), 0x00005Au);
  v->SetFocus();
  VXHeadless::RunUntilIdle();
  ASSERT_TRUE(v->Focused());
  s = Shot(v);
  EXPECT_EQ(markWidth(s), 4);
  v->SetEnabled(false);
  s = Shot(v);
  EXPECT_EQ(s.At(x + 2, my), screen(cl3DLight));
  EXPECT_EQ(s.At(x - 1, my), screen(clBtnShadow));
  delete v;
}
