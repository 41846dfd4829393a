// A GIF frame drawn onto the player's canvas: clipped at every edge, its
// transparent pixels leaving the canvas, offsets far outside doing nothing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "core/bitmap.h"
#include "io/gif_frame.h"

namespace {

// The canvas's first byte of each pixel, row by row: '.' for the canvas's
// own 0, '#' for the frame's 200.
std::string Picture(TVXBitmap& Canvas) {
  std::string s;
  for (int32_t y = 0; y < Canvas.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(Canvas.GetScanLine(y));
    for (int32_t x = 0; x < Canvas.Width(); ++x) s += row[3 * x] == 200 ? '#' : row[3 * x] == 0 ? '.' : '?';
    s += '/';
  }
  return s;
}

}  // namespace

TEST(GIFFrame, ClippedAtEveryEdgeAndTransparentPixelsKeepTheCanvas) {
  struct Case {
    int32_t X, Y;
    bool HoleInFrame;  // the frame's pixel (1, 0) transparent
    const char* Want;  // the 4 x 3 canvas afterwards
  };
  const Case cases[] = {
      {0, 0, false, "##../##../..../"},
      {1, 1, true, "..../.#../.##./"},
      {-1, -1, false, "#.../..../..../"},
      {3, 2, false, "..../..../...#/"},
      {-2, 0, false, "..../..../..../"},
      {4, 0, false, "..../..../..../"},
      {0, 3, false, "..../..../..../"},
      {INT32_MIN, INT32_MIN, false, "..../..../..../"},
      {INT32_MAX, INT32_MAX, false, "..../..../..../"},
  };
  for (const Case& c : cases) {
    TVXBitmap canvas;
    ASSERT_TRUE(canvas.Allocate(4, 3, vx24RGB));
    canvas.Fill(0);
    TVXBitmap frame;
    ASSERT_TRUE(frame.Allocate(2, 2, vx24RGB));
    frame.Fill(200 | 200 << 8 | 200 << 16);
    if (c.HoleInFrame) {
      frame.AlphaChannel()->Fill(255);
      static_cast<uint8_t*>(frame.AlphaChannel()->GetScanLine(0))[1] = 0;
    }
    VXDrawGIFFrame(&frame, &canvas, c.X, c.Y);
    EXPECT_EQ(Picture(canvas), c.Want) << c.X << "," << c.Y;
  }
}

TEST(GIFFrame, APaletteFrameIsDrawnInItsColours) {
  TVXBitmap canvas;
  ASSERT_TRUE(canvas.Allocate(2, 1, vx24RGB));
  canvas.Fill(0);
  TVXBitmap frame;
  ASSERT_TRUE(frame.Allocate(1, 1, vx8p));
  frame.SetPalette(3, TRGB{10, 20, 30});
  frame.SetPixels_vx8(0, 0, 3);
  VXDrawGIFFrame(&frame, &canvas, 1, 0);
  const auto* row = static_cast<const uint8_t*>(canvas.GetScanLine(0));
  EXPECT_EQ(row[0] | row[1] | row[2], 0);
  const TRGB want = frame.GetPalette(3);
  EXPECT_EQ(std::memcmp(row + 3, &want, 3), 0);
}

// The canvas's alpha where a frame lands: clipped at every edge as the
// drawing is, a frame wholly outside (to the right or below as well as to
// the left or above) leaving it as it was; 255 under a frame without an
// alpha channel, else the larger of the two.
TEST(GIFFrame, AlphaMergedWhereTheFrameLandsAndNowhereElse) {
  struct Case {
    int32_t X, Y;
    bool HoleInFrame;  // the frame's alpha channel, 0 at its pixel (1, 0)
    const char* Want;  // the 4 x 3 canvas alpha afterwards: '#' 255, '.' 0, 'h' 100
  };
  const Case cases[] = {
      {0, 0, false, "##hh/##hh/hhhh/"},
      {1, 1, true, "hhhh/h#hh/h##h/"},
      {-1, -1, false, "#hhh/hhhh/hhhh/"},
      {3, 2, false, "hhhh/hhhh/hhh#/"},
      {4, 0, false, "hhhh/hhhh/hhhh/"},
      {0, 3, false, "hhhh/hhhh/hhhh/"},
      {9, 9, false, "hhhh/hhhh/hhhh/"},
      {-2, 0, false, "hhhh/hhhh/hhhh/"},
      {INT32_MAX, INT32_MAX, false, "hhhh/hhhh/hhhh/"},
      {INT32_MIN, INT32_MIN, false, "hhhh/hhhh/hhhh/"},
  };
  for (const Case& c : cases) {
    TVXBitmap canvas;
    ASSERT_TRUE(canvas.Allocate(4, 3, vx24RGB));
    canvas.AlphaChannel()->Fill(100);
    TVXBitmap frame;
    ASSERT_TRUE(frame.Allocate(2, 2, vx24RGB));
    if (c.HoleInFrame) {
      frame.AlphaChannel()->Fill(255);
      static_cast<uint8_t*>(frame.AlphaChannel()->GetScanLine(0))[1] = 0;
    }
    VXMergeGIFFrameAlpha(&frame, &canvas, c.X, c.Y);
    std::string got;
    for (int32_t y = 0; y < 3; ++y) {
      const auto* row = static_cast<const uint8_t*>(canvas.AlphaChannel()->GetScanLine(y));
      for (int32_t x = 0; x < 4; ++x) got += row[x] == 255 ? '#' : row[x] == 0 ? '.' : row[x] == 100 ? 'h' : '?';
      got += '/';
    }
    EXPECT_EQ(got, c.Want) << c.X << "," << c.Y;
    EXPECT_EQ(frame.HasAlphaChannel(), c.HoleInFrame) << "an alpha channel made for the frame";
  }
}
