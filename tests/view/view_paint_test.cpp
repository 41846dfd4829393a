// The viewer's painting, read from its window surface: layers placed by the
// coordinate mapping, backgrounds, soft crop, the grid, mask layers and the
// back buffer's reuse.
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "winui/win_paint.h"
#include "tests/view/view_fixture.h"

namespace {

// Holds a copy of the window's pixels in rows of w entries, packed as 0xRRGGBB; At does no bounds
// check, so x and y must lie inside w by h.
struct Surface {
  std::vector<uint32_t> px;
  int w = 0, h = 0;
  uint32_t At(int x, int y) const { return px[size_t(y) * w + x]; }
};

// Invalidates the whole client area without asking for an erase, then runs the headless message
// loop until idle so the paint is handled before the pixels are read. Without RunUntilIdle the
// surface could still hold the previous frame.
Surface Grab(TVexlaneView* v) {
  InvalidateRect(v->Handle(), nullptr, FALSE);
  VXHeadless::RunUntilIdle();
  Surface s;
  s.px = VXHeadless::Surface(v->Handle(), s.w, s.h);
  return s;
}

// Packs a TRGB into 0xRRGGBB, the same layout as Surface::At, so the two can be compared directly.
uint32_t RGBOf(TRGB c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }
// Turns a colour value whose red sits in the low byte into 0xRRGGBB by swapping the low and third
// bytes, e.g. 0x00204060 becomes 0x604020.
uint32_t RGBOfColor(uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// Writes the surface as a binary PPM (for looking at it).
void SavePPM(const Surface& s, const std::string& path) {
  // Writes the P6 header (width, height, maximum 255), then three raw bytes R, G, B per pixel; the
  // top byte of each packed value is dropped.
  std::ofstream f(path, std::ios::binary);
  f << "P6\n" << s.w << " " << s.h << "\n255\n";
  for (uint32_t p : s.px) {
    const char c[3] = {char(p >> 16), char(p >> 8), char(p)};
    f.write(c, 3);
  }
}

// Requests an update of the whole client rectangle through UpdateRect; the mask test relies on
// this path reusing the cached mask where Update does not.
void UpdateRectAll(TVexlaneView* v) { v->UpdateRect(TRect{0, 0, v->ClientWidth(), v->ClientHeight()}); }

class ViewPaint : public ViewTest {};

// Every pixel is compared: inside the image's screen extent it must equal the bitmap pixel that
// the inverse mapping picks, and outside it the background. bad caps the failures reported for
// each zoom at 3.
TEST_F(ViewPaint, TheImageAppearsWhereTheMappingPutsIt) {
  TVexlaneView* v = NewView(240, 180);
  v->SetBackground(0x00204060);
  SetImage(v, 90, 70);
  // Covers 100 and 250, plus a shrinking 37.5 and a magnifying 400, so fractional and large scale
  // steps both go through the mapping.
  for (double z : {100.0, 250.0, 37.5, 400.0}) {
    SCOPED_TRACE("zoom " + std::to_string(z));
    v->SetZoom(z);
    v->SetViewXY(17, 9);
    const Surface s = Grab(v);
    ASSERT_EQ(s.w, v->ClientWidth());
    int bad = 0;
    for (int y = 0; y < s.h && bad < 3; ++y)
      for (int x = 0; x < s.w && bad < 3; ++x) {
        // OffsetX/OffsetY and ExtentX/ExtentY give the screen rectangle the image covers at this
        // zoom and view position.
        const bool inside = x >= v->OffsetX() && x < v->OffsetX() + v->ExtentX() && y >= v->OffsetY() &&
                            y < v->OffsetY() + v->ExtentY();
        uint32_t want;
        if (inside) {
          const int bx = v->XScr2Bmp(x), by = v->YScr2Bmp(y);
          // Skips edge pixels whose inverse mapping lands outside the 90 x 70 bitmap, so rounding
          // at the extent's border does not count as a failure.
          if (bx < 0 || by < 0 || bx >= 90 || by >= 70) continue;
          want = RGBOf(v->VXBitmap()->Pixels(bx, by));
        } else {
          want = RGBOfColor(0x00204060);
        }
        if (s.At(x, y) != want) {
          ++bad;
          ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << s.At(x, y) << " not " << want;
        }
      }
    // Only the 250% frame is written out, under TMPDIR when it is set and otherwise under /tmp.
    if (z == 250.0) SavePPM(s, std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/view_paint.ppm");
  }
}

TEST_F(ViewPaint, APlacedLayerShowsOverTheImage) {
  TVexlaneView* v = NewView(240, 180);
  SetImage(v, 100, 80);
  // Left/top alignment puts the image at the client origin, so the screen positions checked below
  // line up with bitmap positions.
  v->SetImageHorizAlignment(vxhLeft);
  v->SetImageVertAlignment(vxvTop);
  // The layer is 20 wide and 10 high at (30, 40), so it covers x 30..49 and y 40..49; (49, 49) is
  // its last pixel and (50, 49) the first pixel past it.
  const int32_t i = v->LayersAdd(20, 10, vx24RGB, 30, 40);
  v->Layers(i)->Bitmap()->Fill(0x000000FF);  // red
  v->Update();
  Surface s = Grab(v);
  EXPECT_EQ(s.At(30, 40), 0xFF0000u);
  EXPECT_EQ(s.At(49, 49), 0xFF0000u);
  EXPECT_EQ(s.At(50, 49), RGBOf(v->Layers(0)->Bitmap()->Pixels(50, 49)));
  EXPECT_EQ(v->Layers(i)->ClientAreaBox().Left, 30);
  // Half opacity blends with the image below.
  v->Layers(i)->SetOpacity(0.5);
  v->Update();
  s = Grab(v);
  const TRGB below = v->Layers(0)->Bitmap()->Pixels(35, 45);
  const uint32_t got = s.At(35, 45);
  EXPECT_NEAR(int(got >> 16), (255 + below.r) / 2, 1);
  EXPECT_NEAR(int(got & 0xFF), below.b / 2, 1);
  // A layer of 1 x 1 pixel is not painted.
  const int32_t tiny = v->LayersAdd(1, 1, vx24RGB, 0, 0);
  v->Layers(tiny)->Bitmap()->Fill(0x0000FF00);
  v->Update();
  s = Grab(v);
  EXPECT_EQ(s.At(0, 0), RGBOf(v->Layers(0)->Bitmap()->Pixels(0, 0)));
}

TEST_F(ViewPaint, AMaskLayerLimitsTheLayerBelowItAndIsCachedUntilUpdate) {
  TVexlaneView* v = NewView(240, 180);
  SetImage(v, 100, 80);
  v->SetImageHorizAlignment(vxhLeft);
  v->SetImageVertAlignment(vxvTop);
  const int32_t i = v->LayersAdd(40, 40, vx24RGB, 0, 0);
  v->Layers(i)->Bitmap()->Fill(0x000000FF);
  // The 8-bit grey layer flagged as a mask limits the red layer i beneath it, per the test's name;
  // it is filled black and then its left part is set to 255.
  const int32_t m = v->LayersAdd(40, 40, vx8g, 0, 0);
  v->Layers(m)->SetIsMask(true);
  TVXBitmap* mb = v->Layers(m)->Bitmap();
  mb->Fill(0);
  mb->FillRect(0, 0, 19, 39, 255);  // the left half shows the layer
  v->Update();
  Surface s = Grab(v);
  // EXPECT_GE against 0xFE0000 accepts a red channel of 254 or 255, allowing for rounding in the
  // blend.
  EXPECT_GE(s.At(5, 5), 0xFE0000u);  // opaque red through the mask's 255
  EXPECT_EQ(s.At(30, 5), RGBOf(v->Layers(0)->Bitmap()->Pixels(30, 5)));
  // After Update the masked layer holds a cached copy of the mask.
  ASSERT_NE(v->Layers(i)->CachedLayerMask(), nullptr);
  // Rendering through the mask must not leave an alpha channel on the layer's own bitmap.
  EXPECT_FALSE(v->Layers(i)->Bitmap()->HasAlphaChannel());  // its own alpha back
  // The cache is reused: a changed mask shows only after Update.
  mb->Fill(255);
  UpdateRectAll(v);
  s = Grab(v);
  EXPECT_EQ(s.At(30, 5), RGBOf(v->Layers(0)->Bitmap()->Pixels(30, 5)));
  v->Update();
  s = Grab(v);
  EXPECT_GE(s.At(30, 5), 0xFE0000u);
}

// Chessboard squares are 16 pixels: in the back buffer (0, 0) gets the colour, while
// DrawBackgroundToCanvas starts with its complement.
TEST_F(ViewPaint, ChessboardStartsWithTheColourInTheBackBufferAndItsComplementOnACanvas) {
  TVexlaneView* v = NewView(240, 180);
  SetImage(v, 10, 10);
  v->SetBackground(0x00FFFFFF);
  v->SetBackgroundStyle(vxbsChessboard);
  Surface s = Grab(v);
  EXPECT_EQ(s.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(s.At(15, 15), 0xFFFFFFu);
  // (16, 0) is the next square, black as the complement of white; (16, 16) is diagonal to the
  // first square and white again.
  EXPECT_EQ(s.At(16, 0), 0x000000u);
  EXPECT_EQ(s.At(16, 16), 0xFFFFFFu);
  TBitmap canvasOnly(64, 32, pf24bit);
  v->DrawBackgroundToCanvas(canvasOnly.Canvas(), 64, 32);
  // The row is read as raw bytes of a 24-bit scan line; with white and black every channel is
  // equal, so byte 0 stands for pixel 0 and byte 48 for pixel 16.
  auto* row = static_cast<uint8_t*>(canvasOnly.ScanLine(0));
  EXPECT_EQ(row[0], 0);          // complement at the corner
  EXPECT_EQ(row[16 * 3], 0xFF);  // the colour next to it
}

TEST_F(ViewPaint, SoftCropAndTheGrid) {
  TVexlaneView* v = NewView(240, 180);
  v->SetBackground(0x00101010);
  SetImage(v, 40, 30);
  v->SetSoftCrop(vxsfAdd);
  Surface s = Grab(v);
  // The Add soft crop raises each channel outside the image from 0x10 to 0x4C, i.e. 16 + 60, while
  // pixels inside the image are left as they are.
  EXPECT_EQ(s.At(0, 0), 0x4C4C4Cu);  // 16 + 60
  const int ix = v->OffsetX() + 3, iy = v->OffsetY() + 3;
  EXPECT_EQ(s.At(ix, iy), RGBOf(v->VXBitmap()->Pixels(3, 3)));
  v->SetSoftCrop(vxsfGrid);
  s = Grab(v);
  // The grid soft crop puts 0x808080 at (0, 0) but leaves (1, 0) at the background.
  EXPECT_EQ(s.At(0, 0), 0x808080u);
  EXPECT_EQ(s.At(1, 0), 0x101010u);
  v->SetSoftCrop(vxsfNone);

  // With the global minimum zoom for the grid set to 400, turning the grid on at 50% must change
  // no pixel.
  VXGetGlobalSettings()->SetMinZoomDisplayGrid(400);
  v->SetDisplayGrid(true);
  v->SetZoom(50);
  Surface flat = Grab(v);
  v->SetDisplayGrid(false);
  Surface none = Grab(v);
  EXPECT_EQ(flat.px, none.px);  // below the minimum zoom: no grid
  // At 800% with left/top alignment each bitmap pixel is 8 screen pixels wide starting at x = 0,
  // so grid columns fall at x = 0, 8, 16, and so on.
  v->SetZoom(800);
  v->SetImageHorizAlignment(vxhLeft);
  v->SetImageVertAlignment(vxvTop);
  none = Grab(v);
  v->SetDisplayGrid(true);
  const Surface grid = Grab(v);
  // Every 8th column inverted.
  for (int x = 0; x < 40; ++x) {
    const bool line = x % 8 == 0;
    // Each column must be the complement of the grid-less frame exactly when it is a grid column,
    // so non-grid columns may not match the complement either.
    EXPECT_EQ(grid.At(x, 3) == (~none.At(x, 3) & 0xFFFFFF), line) << "column " << x;
  }
}

TEST_F(ViewPaint, AnUnchangedViewIsNotRenderedAgainAndACoveringImageNeedsNoBackground) {
  TVexlaneView* v = NewView(120, 90);
  int renders = 0, backgrounds = 0;
  // Counts the back buffer renders and the background draws through the view's callbacks.
  v->OnDrawBackBuffer = [&](void*) { ++renders; };
  v->OnDrawBackground = [&](void*, TCanvas*, const TRect&, bool&) { ++backgrounds; };
  // A 400 x 300 image covers the whole 120 x 90 client area from (0, 0), so no background is
  // drawn.
  SetImage(v, 400, 300);
  VXHeadless::RunUntilIdle();
  EXPECT_GE(renders, 1);
  EXPECT_EQ(backgrounds, 0);  // the image covers the client area at (0, 0)
  renders = 0;
  // A repaint with nothing changed copies the existing back buffer instead of rendering it again.
  InvalidateRect(v->Handle(), nullptr, FALSE);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(renders, 0);  // only copied
  // A 20 x 20 image no longer covers the area: exactly one new render, which now draws background.
  SetImage(v, 20, 20);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(renders, 1);
  EXPECT_GE(backgrounds, 1);
}

}  // namespace

namespace {

// A viewer that went through other zooms and another background colour
// shows what a new viewer of the same settings shows: the background is
// put back wherever the image does not replace every pixel.
TEST_F(ViewPaint, TheBackgroundUnderAndAroundTheImageFollowsItsColourAfterChanges) {
  // Each case has a name and a setup that runs the same way on both the changed viewer and the
  // fresh one.
  struct Case {
    const char* name;
    void (*setup)(TVexlaneView*);
  };
  const Case cases[] = {
      {"opaque", [](TVexlaneView*) {}},
      {"half transparent alpha",
       [](TVexlaneView* v) {
         // Gives the alpha channel a ramp of x * 4 across each row, so with 60 columns it goes
         // from 0 to 236 and no pixel is fully opaque.
         v->SetEnableAlphaChannel(true);
         TVXBitmap* a = v->VXBitmap()->AlphaChannel();
         for (int y = 0; y < a->Height(); ++y)
           for (int x = 0; x < a->Width(); ++x) a->SetPixels(x, y, TRGB{uint8_t(x * 4), uint8_t(x * 4), uint8_t(x * 4)});
       }},
      {"opacity", [](TVexlaneView* v) { v->Layers(0)->SetOpacity(0.5); }},
      {"transparency", [](TVexlaneView* v) { v->Layers(0)->SetTransparency(90); }},
      {"bilinear zoom", [](TVexlaneView* v) { v->SetZoomFilter(rfBilinear); }},
  };
  // Each case starts with a red background, paints at 250, 100 and 50%, then switches to green at
  // 75%; the result must equal a fresh viewer set up green at 75% from the start.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVexlaneView* v = NewView(160, 120);
    v->SetBackground(0x000000FF);
    SetImage(v, 60, 50);
    c.setup(v);
    for (double z : {250.0, 100.0, 50.0}) {
      v->SetZoom(z);
      (void)Grab(v);
    }
    v->SetBackground(0x0000FF00);
    v->SetZoom(75);
    UpdateRectAll(v);
    const Surface s = Grab(v);
    TVexlaneView* fresh = NewView(160, 120);
    fresh->SetBackground(0x0000FF00);
    SetImage(fresh, 60, 50);
    c.setup(fresh);
    fresh->SetZoom(75);
    const Surface want = Grab(fresh);
    EXPECT_EQ(s.px, want.px);
    // Both viewers are deleted within each case, so every case starts from new views.
    delete v;
    delete fresh;
  }
}

// Screen depth 8, 16, 16 in a remote session, and 32 through DrawDib must each leave exactly the
// pixels of the first grab taken before any of them are set.
TEST_F(ViewPaint, TheFourWaysToTheWindowLeaveTheSamePixels) {
  TVexlaneView* v = NewView(200, 150);
  SetImage(v, 130, 90);
  v->SetZoom(137.5);
  v->SetViewXY(20, 11);
  const Surface plain = Grab(v);
  struct Way {
    int depth;
    bool remote, drawDib;
  };
  const Way ways[] = {{8, false, false}, {16, false, false}, {16, true, false}, {32, false, true}};
  for (const Way& w : ways) {
    VXHeadless::SetScreenDepth(w.depth);
    VXHeadless::SetRemoteSession(w.remote);
    v->SetUseDrawDibDraw(w.drawDib);
    const Surface s = Grab(v);
    EXPECT_EQ(s.px, plain.px) << "depth " << w.depth << (w.remote ? " remote" : "") << (w.drawDib ? " DrawDib" : "");
  }
  // Puts the headless screen settings back to depth 32 and a local session for the tests that
  // follow.
  VXHeadless::SetScreenDepth(32);
  VXHeadless::SetRemoteSession(false);
}

TEST_F(ViewPaint, EveryBackgroundStyleFollowsItsDrawing) {
  const TColor C = 0x00336699;
  // c is 0x996633, the packed form of C, and nc is its complement 0x6699CC.
  const uint32_t c = RGBOfColor(0x00336699), nc = ~c & 0xFFFFFF;
  TVexlaneView* v = NewView(200, 150);
  v->SetBorderStyle(bsNone);
  v->SetBackground(C);
  v->SetGradientEndColor(0x00FF0000);
  // With no border the client area is 200 x 150, and the centred 40 x 30 image sits at ((200 - 40)
  // / 2, (150 - 30) / 2) = (80, 60).
  SetImage(v, 40, 30);  // at (80, 60) of the 200 x 150 client area
  ASSERT_EQ(v->OffsetX(), 80);
  // Walks every style value from 0 through vxbsPhotoLike; the values the switch does not name are
  // treated as hatch brushes in the default branch.
  for (int st = 0; st <= int(vxbsPhotoLike); ++st) {
    SCOPED_TRACE("style " + std::to_string(st));
    v->SetBackgroundStyle(TVXBackgroundStyle(st));
    const Surface s = Grab(v);
    const uint32_t corner = s.At(0, 0), inner = s.At(5, 5);
    switch (TVXBackgroundStyle(st)) {
      case vxbsSolid:
        EXPECT_EQ(corner, c);
        EXPECT_EQ(inner, c);
        break;
      case vxbsChessboard:
        EXPECT_EQ(corner, c);
        EXPECT_EQ(s.At(16, 0), nc);
        break;
      case vxbsDiagonals:
        // The diagonal from the corner runs with slope 150 / 200 = 3/4, so (4, 3) lies on it,
        // while (12, 3) is off it.
        EXPECT_EQ(s.At(4, 3), nc);  // on the line from the corner (slope 3/4)
        EXPECT_EQ(s.At(12, 3), c);
        break;
      case vxbsCropped:
        EXPECT_EQ(corner, RGBOfColor(VXColorToRGB(clBtnFace)));
        // (79, 70) is the column just left of the image, where the cropped style draws its sunken
        // edge.
        EXPECT_NE(s.At(79, 70), RGBOfColor(VXColorToRGB(clBtnFace)));  // the sunken edge
        break;
      case vxbsCropShadow:
        EXPECT_EQ(corner, c);
        // (121, 70) lies just right of the image's last column 119; its blue byte must be darker
        // than c's 0x33.
        EXPECT_LT(s.At(121, 70) & 0xFF, c & 0xFF);  // darker right of the image
        break;
      case vxbsGradient:
        EXPECT_EQ(corner, c);
        EXPECT_NE(s.At(0, 149), c);  // toward the end colour at the bottom
        break;
      case vxbsSoftShadow:
        EXPECT_EQ(corner, c);
        EXPECT_NE(s.At(121, 70), c);
        break;
      case vxbsPhotoLike:
        // The photo-like style fills with 0xB0B0B0 whatever the colour, and draws a black outline,
        // checked at (79, 59) diagonally outside the image's corner.
        EXPECT_EQ(corner, 0xB0B0B0u);
        EXPECT_EQ(s.At(79, 59), 0x000000u);  // the outline
        break;
      default:  // the hatched brushes: the colour on some pixels, the rest untouched
        bool hasC = false;
        // Looks along row 8 and column 8 over the first 16 pixels for at least one pixel in the
        // colour.
        for (int x = 0; x < 16; ++x) hasC |= s.At(x, 8) == c || s.At(8, x) == c;
        EXPECT_TRUE(hasC);
        break;
    }
    // The image itself is never painted over.
    EXPECT_EQ(s.At(85, 65), RGBOf(v->VXBitmap()->Pixels(5, 5)));
  }
  // Without a bitmap the soft shadow draws nothing; a designer fills solid.
  TBitmap b(30, 20, pf24bit);
  // A white canvas with no bitmap given: the soft shadow call must leave its first byte at 0xFF.
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect{0, 0, 30, 20});
  VXRenderBackground(false, b.Canvas(), nullptr, vxbsSoftShadow, C, 0, 0, 30, 20, 5, 5, 10, 10, 16, bsSolid, C,
                     nullptr, vxwoNormal);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[0], 0xFF);
  // With the first argument true, the case the comment above calls the designer, the cropped style
  // fills C everywhere, even at (7, 7) inside the rectangle 5..10.
  VXRenderBackground(true, b.Canvas(), &b, vxbsCropped, C, 0, 0, 30, 20, 5, 5, 10, 10, 16, bsSolid, C, nullptr,
                     vxwoNormal);
  // Byte 2 of a 24-bit pixel holds red here, and 0x99 is C's red.
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(0))[2], 0x99);
  EXPECT_EQ(static_cast<uint8_t*>(b.ScanLine(7))[7 * 3 + 2], 0x99);
}

// The same styles drawn by DrawBackgroundToCanvas, without an image
// rectangle and without a bitmap: where no image rectangle or bitmap is
// involved the canvas shows what the back buffer shows around the image;
// the chessboard starts with the complement, the soft shadow draws nothing,
// and the cropped styles draw no edge or shadow.
TEST_F(ViewPaint, EveryBackgroundStyleOnACanvasWithoutImage) {
  const TColor C = 0x00336699;
  // white is the canvas's fill before drawing, used to recognise pixels a style leaves untouched.
  const uint32_t c = RGBOfColor(0x00336699), nc = ~c & 0xFFFFFF, white = 0xFFFFFF;
  TVexlaneView* v = NewView(200, 150);
  v->SetBorderStyle(bsNone);
  v->SetBackground(C);
  v->SetGradientEndColor(0x00FF0000);
  SetImage(v, 40, 30);  // at (80, 60)
  ASSERT_EQ(v->ClientWidth(), 200);
  // True for the pixels outside the 40 x 30 image at (80, 60).
  auto outside = [](int x, int y) { return x < 80 || x >= 120 || y < 60 || y >= 90; };
  for (int st = 0; st <= int(vxbsPhotoLike); ++st) {
    const TVXBackgroundStyle style = TVXBackgroundStyle(st);
    SCOPED_TRACE("style " + std::to_string(st));
    v->SetBackgroundStyle(style);
    const Surface shown = Grab(v);
    TBitmap b(200, 150, pf24bit);
    b.Canvas()->Brush()->SetColor(clWhite);
    b.Canvas()->FillRect(TRect{0, 0, 200, 150});
    v->DrawBackgroundToCanvas(b.Canvas(), 200, 150);
    // Reads a 24-bit pixel stored blue, green, red into 0xRRGGBB.
    auto at = [&b](int x, int y) {
      const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y)) + 3 * x;
      return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    };
    // A hatch leaves the pixels between its lines as they were: compared
    // on its lines only.
    const bool hatch = style != vxbsSolid && style <= vxbsDiagCross;
    // Only solid, the hatches, the diagonals and the gradient are compared pixel by pixel with the
    // shown frame outside the image; the other styles differ there and are checked on their own in
    // the switch.
    if (style <= vxbsDiagCross || style == vxbsDiagonals || style == vxbsGradient) {
      int bad = 0;
      for (int y = 0; y < 150 && bad < 3; ++y)
        for (int x = 0; x < 200 && bad < 3; ++x)
          if (outside(x, y) && (!hatch || at(x, y) != white) && at(x, y) != shown.At(x, y))
            ++bad, ADD_FAILURE() << "pixel " << x << "," << y << std::hex << ": " << at(x, y) << " shown "
                                 << shown.At(x, y);
    }
    switch (style) {
      case vxbsSolid:
        EXPECT_EQ(at(0, 0), c);
        EXPECT_EQ(at(199, 149), c);
        EXPECT_EQ(at(100, 75), c);  // no image here
        break;
      case vxbsChessboard:
        EXPECT_EQ(at(0, 0), nc);
        EXPECT_EQ(at(15, 15), nc);
        EXPECT_EQ(at(16, 0), c);
        EXPECT_EQ(at(16, 16), nc);
        // The 32-pixel period of two squares continues to the far corner: (199, 149) equals (167,
        // 117).
        EXPECT_EQ(at(199, 149), at(199 - 32, 149 - 32));  // cut at the edges, still alternating
        break;
      case vxbsDiagonals:
        EXPECT_EQ(at(0, 0), nc);
        // The two diagonals of a 200 x 150 area cross at its centre (100, 75).
        EXPECT_EQ(at(100, 75), nc);  // where the two lines cross
        EXPECT_EQ(at(100, 0), c);
        break;
      case vxbsCropped:
        // Filled with the button face; no sunken edge without an image.
        for (int y = 0; y < 150; y += 7)
          for (int x = 0; x < 200; x += 7) ASSERT_EQ(at(x, y), RGBOfColor(VXColorToRGB(clBtnFace))) << x << "," << y;
        break;
      case vxbsCropShadow:
        for (int y = 0; y < 150; y += 7)
          for (int x = 0; x < 200; x += 7) ASSERT_EQ(at(x, y), c) << x << "," << y;
        break;
      case vxbsGradient:
        EXPECT_EQ(at(0, 0), c);
        EXPECT_EQ(at(199, 0), c);
        EXPECT_NE(at(0, 149), c);
        break;
      case vxbsSoftShadow:  // nothing without a bitmap
        for (int y = 0; y < 150; y += 7)
          for (int x = 0; x < 200; x += 7) ASSERT_EQ(at(x, y), white) << x << "," << y;
        break;
      case vxbsPhotoLike:
        EXPECT_EQ(at(5, 5), 0xB0B0B0u);
        EXPECT_EQ(at(199, 149), 0xB0B0B0u);
        break;
      // In the 16 x 16 corner every pixel must be either the colour or untouched white, with at
      // least one of each.
      default: {  // a hatch: the colour on its lines, the canvas's own white between them
        int onC = 0, untouched = 0;
        for (int x = 0; x < 16; ++x)
          for (int y = 0; y < 16; ++y) {
            onC += at(x, y) == c;
            untouched += at(x, y) == white;
          }
        EXPECT_GT(onC, 0);
        EXPECT_GT(untouched, 0);
        EXPECT_EQ(onC + untouched, 256);
        break;
      }
    }
  }
}

}  // namespace

namespace {

// The placement of a layer by its position, from the mapping: one pixel
// toward the layer where the conversion lands outside it, cut to layer 0
// when Cropped.
struct Placed {
  // x1, y1, x2, y2 is the layer's screen rectangle and sx, sy, sw, sh the part of its bitmap that
  // is drawn.
  int32_t x1, y1, x2, y2, sx, sy, sw, sh;
};

// Builds the reference placement: the four screen edges come from the mapping and, for a cropped
// layer, are then cut to layer 0's bitmap while the source rectangle is scaled to match.
Placed Place(TVexlaneView* v, TVXLayer* L) {
  TVXBitmap* B = L->Bitmap();
  // Maps a bitmap coordinate to the screen, maps it back, and moves one pixel toward the layer
  // when the round trip misses: if c maps back to pos - 1, c + 1 is used.
  auto edge = [v](int32_t pos, bool h) {
    int32_t c = h ? v->XBmp2Scr(pos) : v->YBmp2Scr(pos);
    const int32_t b = h ? v->XScr2Bmp(c) : v->YScr2Bmp(c);
    return b < pos ? c + 1 : b > pos ? c - 1 : c;
  };
  // A resized width of 0 means not resized, and the bitmap's own width is used.
  const int32_t w = L->ResizedWidth() ? L->ResizedWidth() : B->Width();
  const int32_t h = L->ResizedHeight() ? L->ResizedHeight() : B->Height();
  Placed p{edge(L->PosX(), true), edge(L->PosY(), false), edge(L->PosX() + w, true), edge(L->PosY() + h, false),
           0, 0, B->Width(), B->Height()};
  if (L->Cropped()) {
    // bw and bh are the full placed size before any cut, used as the scale for the right and
    // bottom cuts.
    const int32_t bw = p.x2 - p.x1, bh = p.y2 - p.y1;
    const TVXBitmap* b0 = v->Layers(0)->Bitmap();
    // A left edge before bitmap 0 moves to its screen edge and sx skips the hidden part, e.g. a
    // 20-pixel bitmap resized to 40 at PosX -10 gives sx = trunc(20 / 40 * 10) = 5.
    if (v->XScr2Bmp(p.x1) < 0) p.x1 = v->XBmp2Scr(0), p.sx = int32_t(-std::trunc(double(B->Width()) / w * L->PosX()));
    if (v->YScr2Bmp(p.y1) < 0) p.y1 = v->YBmp2Scr(0), p.sy = int32_t(-std::trunc(double(B->Height()) / h * L->PosY()));
    // Past layer 0's right edge, x2 moves to that edge and sw is the source share of the remaining
    // screen width; otherwise sw only loses the sx already skipped.
    if (L->PosX() + w > b0->Width())
      p.x2 = v->XBmp2Scr(b0->Width()), p.sw = int32_t(std::trunc(double(B->Width()) / bw * (p.x2 - p.x1)));
    else
      p.sw -= p.sx;
    if (L->PosY() + h > b0->Height())
      p.y2 = v->YBmp2Scr(b0->Height()), p.sh = int32_t(std::trunc(double(B->Height()) / bh * (p.y2 - p.y1)));
    else
      p.sh -= p.sy;
  }
  return p;
}

TEST_F(ViewPaint, SeededStacksEqualAReferenceDrawnFromThePlacement) {
  // A fixed seed gives the same 12 stacks on every run.
  std::mt19937 rng(8301);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  TVexlaneView* v = NewView(260, 190);
  v->SetBackground(0x00406080);
  for (int c = 0; c < 12; ++c) {
    SCOPED_TRACE("stack " + std::to_string(c));
    v->LayersClear();
    SetImage(v, pick(40, 160), pick(30, 120));
    v->SetBackgroundStyle(c % 2 ? vxbsChessboard : vxbsSolid);
    const int n = pick(1, 3);
    for (int k = 0; k < n; ++k) {
      // Positions from -30 reach past layer 0 on either side, so the cropping branches of Place
      // are reached.
      const int32_t i = v->LayersAdd(pick(5, 60), pick(5, 50), vx24RGB, pick(-30, 150), pick(-30, 110));
      TVXLayer* L = v->Layers(i);
      TVXBitmap* b = L->Bitmap();
      for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) b->SetPixels(x, y, TRGB{uint8_t(x * 9), uint8_t(k * 80), uint8_t(y * 7)});
      b->AlphaChannel()->Fill(255);
      // Sets one random alpha value on each even row, on top of the opaque channel.
      for (int y = 0; y < b->Height(); y += 2) b->SetAlpha(pick(0, b->Width() - 1), y, uint8_t(pick(0, 255)));
      if (pick(0, 1)) L->SetWidth(pick(5, 80));
      if (pick(0, 1)) L->SetHeight(pick(5, 60));
      L->SetTransparency(pick(100, 255));
      L->SetOpacity(pick(30, 100) / 100.0);
      L->SetOperation(TVXRenderOperation(pick(0, 3)));
      L->SetCropped(pick(0, 1) != 0);
    }
    const double zooms[] = {100, 200, 50, 137.5, 33.333};
    // The first five stacks use fixed zooms including 33.333; the rest pick from 20 to 400 plus
    // hundredths.
    v->SetZoom(c < 5 ? zooms[c] : pick(20, 400) + pick(0, 99) / 100.0);
    v->SetViewXY(pick(0, 80), pick(0, 60));
    const Surface s = Grab(v);

    // The reference: background, then each layer placed from the mapping.
    TVXBitmap ref(s.w, s.h, vx24RGB);
    ref.SetLocation(vxTBitmap);
    int32_t d[8];
    // The first four values are the image's left, top, width and height, passed on as left, top,
    // right and bottom.
    v->GetRenderRectangles(d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    VXRenderBackground(false, ref.Canvas(), ref.VclBitmap(), v->BackgroundStyle(), v->Background(), 0, 0, s.w, s.h,
                       d[0], d[1], d[0] + d[2], d[1] + d[3], 16, bsSolid, v->GradientEndColor(), nullptr, vxwoNormal);
    for (int32_t i = 0; i < v->LayersCount(); ++i) {
      TVXLayer* L = v->Layers(i);
      const Placed p = Place(v, L);
      uint8_t** rows = nullptr;
      int32_t* xl = nullptr;
      int32_t* yl = nullptr;
      // Draws each layer into the reference at its placement, with the layer's own alpha,
      // transparency, operation and opacity and no zoom filter; the flag passed true only for
      // layer 0 on a solid background.
      L->Bitmap()->RenderToTVXBitmap(&ref, rows, xl, yl, nullptr, p.x1, p.y1, p.x2 - p.x1, p.y2 - p.y1, p.sx, p.sy,
                                     p.sw, p.sh, L->Bitmap()->HasAlphaChannel(),
                                     i == 0 && v->BackgroundStyle() == vxbsSolid, L->Transparency(), rfNone, true,
                                     L->Operation(), L->Opacity());
      // Only for uncropped layers does the client box equal the placement, as the box is the
      // placement before the cut.
      if (!L->Cropped()) {  // the box is the placement before the cut
        EXPECT_EQ(L->ClientAreaBox().Left, p.x1);
        EXPECT_EQ(L->ClientAreaBox().Bottom, p.y2);
      }
    }
    // Every pixel of the window must equal the reference exactly; at most 3 differences are
    // reported.
    int bad = 0;
    for (int y = 0; y < s.h && bad < 3; ++y)
      for (int x = 0; x < s.w && bad < 3; ++x)
        if (s.At(x, y) != RGBOf(ref.Pixels(x, y)))
          ++bad, ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << s.At(x, y) << " vs "
                               << RGBOf(ref.Pixels(x, y));
  }
}

}  // namespace

namespace {

TEST_F(ViewPaint, ARotatedLayerIsDrawnTurnedAndHitInsideItsCorners) {
  TVexlaneView* v = NewView(240, 180);
  v->SetBackground(0x00FFFFFF);
  SetImage(v, 120, 90);
  v->VXBitmap()->Fill(0x00FFFFFF);
  v->SetImageHorizAlignment(vxhLeft);
  v->SetImageVertAlignment(vxvTop);
  const int32_t i = v->LayersAdd(40, 10, vx24RGB, 40, 40);
  TVXLayer* L = v->Layers(i);
  // A red bar on a white image and background, so the red pixels found below are the layer's.
  L->Bitmap()->Fill(0x000000FF);
  for (double angle : {90.0, 30.0}) {
    SCOPED_TRACE("angle " + std::to_string(angle));
    L->SetRotate(angle);
    v->Update();
    const Surface s = Grab(v);
    int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
    for (int y = 0; y < s.h; ++y)
      for (int x = 0; x < s.w; ++x)
        if ((s.At(x, y) & 0xFFFF) == 0) {  // red
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    ASSERT_GE(maxX, 0);
    if (angle == 90) {
      // A 40 x 10 bar turned upright, about its centre (60, 45).
      EXPECT_NEAR(maxX - minX + 1, 10, 1);
      EXPECT_NEAR(maxY - minY + 1, 40, 1);
      EXPECT_NEAR((minX + maxX) / 2.0, 60, 1.5);
      EXPECT_NEAR((minY + maxY) / 2.0, 45, 1.5);
    }
    // Size and position are the layer's own again.
    EXPECT_EQ(L->PosX(), 40);
    EXPECT_EQ(L->ResizedWidth(), 0);
    // The centre of the red pixels hits the layer, while a point 5 pixels up and left of their
    // bounding box does not.
    EXPECT_TRUE(v->IsPointInsideLayer((minX + maxX) / 2, (minY + maxY) / 2, i));
    EXPECT_FALSE(v->IsPointInsideLayer(minX - 5, minY - 5, i));
    // The corners of a turned bar leave the image visible.
    if (angle == 30) {
      // Turned by 30 degrees, the bar does not fill its bounding box, so the box's top left corner
      // is still white.
      EXPECT_EQ(s.At(minX, minY), 0xFFFFFFu);
    }
  }
}

}  // namespace

namespace {

TEST_F(ViewPaint, AMagnifierOfRateTwoShowsThePixelsUnderItDoubled) {
  TVexlaneView* v = NewView(240, 180);
  SetImage(v, 120, 90);
  v->SetImageHorizAlignment(vxhLeft);
  v->SetImageVertAlignment(vxvTop);
  for (TVXMagnifySource source : {vxmCanvas, vxmBackgroundLayer}) {
    SCOPED_TRACE(source == vxmCanvas ? "canvas" : "background layer");
    v->LayersClear();
    SetImage(v, 120, 90);
    const int32_t i = v->LayersAdd(40, 30, vx24RGB, 40, 30);
    TVXLayer* L = v->Layers(i);
    // Magnify's settings are changed in place; the lens reads either the rendered canvas or layer
    // 0 as its source.
    L->Magnify().Enabled = true;
    L->Magnify().Rate = 2;
    L->Magnify().Source = source;
    v->Update();
    const Surface s = Grab(v);
    // The lens covers (40, 30)-(80, 60) around its centre (60, 45) and shows
    // the 20 x 15 pixels from (60 - 20 div 2, 45 - 15 div 2) doubled.
    // (From layer 0 the area taken is one pixel wider and higher.)
    const double fx = source == vxmCanvas ? 0.5 : 21.0 / 40, fy = source == vxmCanvas ? 0.5 : 16.0 / 30;
    for (int y = 0; y < 30; y += 3)
      for (int x = 0; x < 40; x += 3) {
        bool found = false;
        // The source area starts at 60 - 20 div 2 = 50 and 45 - 15 div 2 = 38.
        const int ux = 50 + int(x * fx), uy = 38 + int(y * fy);
        // From layer 0 a neighbour one pixel right or down is also accepted, as the wider area can
        // round either way.
        for (int dy = 0; dy <= (source == vxmCanvas ? 0 : 1); ++dy)
          for (int dx = 0; dx <= (source == vxmCanvas ? 0 : 1); ++dx)
            found |= s.At(40 + x, 30 + y) == RGBOf(v->Layers(0)->Bitmap()->Pixels(ux + dx, uy + dy));
        EXPECT_TRUE(found) << x << "," << y;
      }
    // (39, 30), the column just left of the lens, still shows the image.
    EXPECT_EQ(s.At(39, 30), RGBOf(v->Layers(0)->Bitmap()->Pixels(39, 30)));
  }
  // An elliptic lens leaves its corners to the image.
  v->CurrentLayer()->Magnify().Style = vxmEllipse;
  v->Update();
  const Surface s = Grab(v);
  EXPECT_EQ(s.At(40, 30), RGBOf(v->Layers(0)->Bitmap()->Pixels(40, 30)));
}

}  // namespace

namespace {

TEST_F(ViewPaint, SoftCropBlendsTheLayerPartsOutsideTheImage) {
  TVexlaneView* v = NewView(240, 180);
  v->SetBackground(0x00000000);
  SetImage(v, 100, 80);
  v->VXBitmap()->Fill(0x00000000);
  v->SetImageHorizAlignment(vxhLeft);
  v->SetImageVertAlignment(vxvTop);
  // The 40 x 20 white layer at (80, 10) spans x 80..119, while the 100-wide image ends at 99, so x
  // 100..119 lie outside it.
  const int32_t i = v->LayersAdd(40, 20, vx24RGB, 80, 10);  // its right half lies outside the image
  v->Layers(i)->Bitmap()->Fill(0x00FFFFFF);
  v->SetSoftCropValue(60);
  v->SetSoftCrop(vxsfAlphaBlend);
  const Surface s = Grab(v);
  // (85, 15) is inside the image: the white layer is opaque, so the blue byte is at least 0xFE.
  EXPECT_GE(s.At(85, 15) & 0xFF, 0xFEu);  // inside: opaque
  // (110, 15) is outside: white blended at alpha 60 over black gives about 255 * 60 / 255 = 60.
  EXPECT_NEAR(int(s.At(110, 15) & 0xFF), 60, 1);  // outside: alpha 60 over black
}

}  // namespace
