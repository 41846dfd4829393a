// RenderToTVXBitmap: clipping, update rectangles, tables, weights, refused
// destinations, and every format at several zooms against a per-pixel
// reference of the drawing rules.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/cielab.h"
#include "core/mask.h"
#include "core/settings.h"
#include "render_test_util.h"

using namespace render_test;

namespace {

// A source whose pixel (x, y) is RGB(x, y, 7): easy to read back.
std::unique_ptr<TVXBitmap> Coords(int w, int h) {
  auto s = std::make_unique<TVXBitmap>(w, h, vx24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) s->SetPixels_vx24RGB(x, y, RGB(x, y, 7));
  return s;
}

// Each case renders the whole rectangle given by args and checks only its probe pixels. Because
// Coords encodes positions, a probe can name the source pixel it expects.
TEST(RenderClip, OriginsAndOverhangs) {
  struct Case {
    const char* what;
    int srcW, srcH, dstW, dstH;
    RenderArgs a;
    // Pairs are ((x, y) in the destination, (x, y) in the source), so the expected colour is
    // RGB(source x, source y, 7).
    std::vector<std::pair<std::pair<int, int>, std::pair<int, int>>> probes;  // destination pixel -> source pixel
  };
  // Sets only the eight geometry fields. The weights, update rectangle and operation keep the
  // defaults of a default-constructed RenderArgs.
  auto args = [](int x, int y, int dx, int dy, int sx, int sy, int sdx, int sdy) {
    RenderArgs a;
    a.xDst = x, a.yDst = y, a.dxDst = dx, a.dyDst = dy, a.xSrc = sx, a.ySrc = sy, a.dxSrc = sdx, a.dySrc = sdy;
    return a;
  };
  // Worked example for the first case: the ratio is 80 / 40 = 2, so dropping 10 destination
  // columns moves the source by 20. Destination (3, 4) then reads source (3*2 + 20, 4*2 + 20) =
  // (26, 28). In the enlarging case the ratio is 0.5, and Round(1.5) = 2 for the three dropped
  // rows. Destination (2, 0) reads (int(2*0.5) + 2, 2) = (3, 2).
  const std::vector<Case> cases = {
      // Ratio 2 (shrinking): ten rows and columns dropped, the source moves by Round(10 * 2).
      {"negative origin at ratio 2", 80, 80, 30, 30, args(-10, -10, 40, 40, 0, 0, 80, 80),
       {{{0, 0}, {20, 20}}, {{3, 4}, {26, 28}}, {{29, 29}, {78, 78}}}},
      // Enlarging by 2: Round(5 * 0.5) = 2 (halves to even).
      {"negative origin enlarging", 10, 10, 30, 30, args(-5, -3, 20, 20, 0, 0, 10, 10),
       {{{0, 0}, {2, 2}}, {{1, 0}, {2, 2}}, {{2, 0}, {3, 2}}, {{0, 1}, {2, 2}}, {{0, 2}, {2, 3}}}},
      // Overhanging the right edge by 5 columns at 1:1: the copied segment is cut.
      {"overhang at 1:1", 10, 4, 30, 4, args(25, 0, 10, 4, 0, 0, 10, 4), {{{25, 0}, {0, 0}}, {{29, 3}, {4, 3}}}},
      {"overhang enlarging", 10, 4, 30, 8, args(25, 0, 20, 8, 0, 0, 10, 4), {{{25, 0}, {0, 0}}, {{28, 7}, {1, 3}}, {{29, 0}, {2, 0}}}},
  };
  // Each case gets a fresh source and a canvas of grey 250, so no case sees what an earlier one
  // drew.
  for (const Case& c : cases) {
    auto s = Coords(c.srcW, c.srcH);
    auto d = Canvas(c.dstW, c.dstH, RGB(250, 250, 250));
    Render(*s, *d, c.a);
    // Only the listed probes are checked. The clipped overhang is covered because the last probe
    // of each case lies in the final destination column.
    for (auto& [dp, sp] : c.probes)
      EXPECT_EQ(d->Pixels_vx24RGB(dp.first, dp.second), RGB(sp.first, sp.second, 7))
          << c.what << " at " << dp.first << "," << dp.second;
  }
}

// A render that writes even one pixel fails here, because the result is compared row by row with
// an untouched canvas of the same grey.
TEST(RenderClip, NothingIsDrawn) {
  // Right 4 is less than Left 5, so intersecting this rectangle with any area leaves no column.
  const TRect inverted{5, 0, 4, 9};
  struct Case {
    const char* what;
    int x, y, dx, dy, sdx, sdy;
    const TRect* upd;
  };
  const std::vector<Case> cases = {
      {"update rectangle with Right < Left", 0, 0, 8, 8, 4, 4, &inverted},
      {"negative destination width", 0, 0, -8, 8, 4, 4, nullptr},
      {"negative source height", 0, 0, 8, 8, 4, -4, nullptr},
      {"zero size", 0, 0, 0, 8, 4, 4, nullptr},
      {"origin beyond the destination", 10, 0, 8, 8, 4, 4, nullptr},
      {"rectangle left of the destination", -20, 0, 8, 8, 4, 4, nullptr},
  };
  for (const Case& c : cases) {
    auto s = Coords(4, 4);
    auto d = Canvas(10, 10, RGB(250, 250, 250));
    RenderArgs a;
    // The source origin stays at its default. Only the sizes, the destination origin and the
    // update rectangle vary between cases.
    a.xDst = c.x, a.yDst = c.y, a.dxDst = c.dx, a.dyDst = c.dy, a.dxSrc = c.sdx, a.dySrc = c.sdy, a.Upd = c.upd;
    Render(*s, *d, a);
    auto clean = Canvas(10, 10, RGB(250, 250, 250));
    EXPECT_TRUE(SameRows(*d, *clean)) << c.what;
  }
}

// The update rectangle's Right and Bottom are inclusive, so columns 2 to 4 and rows 3 to 5 are
// drawn. The 4 x 4 source is enlarged onto 8 x 8, so destination (4, 5) shows source (2, 2).
TEST(RenderClip, UpdateRectangleLimitsTheArea) {
  auto s = Coords(4, 4);
  auto d = Canvas(8, 8, RGB(250, 250, 250));
  const TRect upd{2, 3, 4, 5};
  RenderArgs a = Whole(*s, 0, 0, 8, 8);
  a.Upd = &upd;
  Render(*s, *d, a);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool inside = x >= 2 && x <= 4 && y >= 3 && y <= 5;
      EXPECT_EQ(d->Pixels_vx24RGB(x, y), inside ? RGB(x / 2, y / 2, 7) : RGB(250, 250, 250)) << x << "," << y;
    }
}

// The three weight cases: Transparency 128; Opacity 0.5; alpha 200 with
// Opacity 0.5. A white source over black shows weight w as w - 1.
TEST(RenderWeights, TransparencyOpacityAndAlpha) {
  // Each case sets Transparency, Opacity and optionally an alpha channel, then reads the red byte
  // of one pixel. That byte shows the weight the render used.
  struct Case {
    int transparency;
    double opacity;
    int alpha;  // -1: no alpha channel
    bool full;
    int weight;
  };
  // The weight is min(Transparency, alpha) * Opacity, truncated. For example, min(255, 200) * 0.5
  // = 100. Blending white over black gives floor(255 * 100 / 256) = 99, which is w - 1.
  const std::vector<Case> cases = {
      {128, 1, -1, false, 128}, {255, 0.5, -1, false, 127}, {255, 0.5, 200, false, 100},
      {255, 1, 0, true, 255},  // a Full channel is ignored, whatever it holds
  };
  for (const Case& c : cases) {
    // A white 2 x 2 source drawn over a black destination, so the result byte depends only on the
    // weight.
    auto s = Canvas(2, 2, RGB(255, 255, 255));
    if (c.alpha >= 0) {
      s->AlphaChannel()->Fill(c.alpha);
      s->AlphaChannel()->SetFull(c.full);
    }
    auto d = Canvas(2, 2, RGB(0, 0, 0));
    RenderArgs a = Whole(*s, 0, 0, 2, 2);
    a.Transparency = c.transparency;
    a.Opacity = c.opacity;
    Render(*s, *d, a);
    // With a Full channel, Transparency 255 and Opacity 1 nothing is weighted. The source is
    // copied as is, so the byte is 255 rather than w - 1.
    EXPECT_EQ(d->Pixels_vx24RGB(1, 1).r, c.full ? 255 : c.weight - 1) << c.transparency << " " << c.opacity;
  }
}

TEST(RenderTables, CallersTablesAndHandedBackTables) {
  // The source is 4 wide and 3 high. Column entries -1, 4 and 9 and row entry 7 therefore fall
  // outside it.
  auto s = Coords(4, 3);
  // A caller's column table: entries outside the source (anywhere, and
  // trailing) leave their columns untouched.
  int32_t cols[6] = {3, -1, 2, 4, 1, 9};
  int32_t rows[3] = {2, 0, 7};
  int32_t* xl = cols;
  int32_t* yl = rows;
  uint8_t** rp = nullptr;
  auto d = Canvas(6, 3, RGB(250, 250, 250));
  // Non-null column and row tables are taken as given. Entry i of cols picks the source column for
  // destination column i, and likewise for rows.
  s->RenderToTVXBitmap(d.get(), rp, xl, yl, nullptr, 0, 0, 6, 3, 0, 0, 4, 3, false, false, 255, rfNone, true,
                       vxlNormal, 1);
  // A caller-supplied table must come back at the same address. The render uses it rather than
  // replacing it.
  EXPECT_EQ(xl, cols);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) {
      // A destination pixel is drawn only when both its column and row entries name a pixel inside
      // the source; otherwise the grey stays.
      const bool drawn = cols[x] >= 0 && cols[x] < 4 && rows[y] >= 0 && rows[y] < 3;
      EXPECT_EQ(d->Pixels_vx24RGB(x, y), drawn ? RGB(cols[x], rows[y], 7) : RGB(250, 250, 250)) << x << "," << y;
    }

  // Own tables handed back give the same bytes on a second paint.
  auto s2 = Pattern(5, 4, vx8g);
  // Null tables ask the render to build its own and store them in these references, which is why
  // they are passed as non-const pointers.
  uint8_t** rows2 = nullptr;
  int32_t* x2 = nullptr;
  int32_t* y2 = nullptr;
  auto first = Canvas(12, 9), second = Canvas(12, 9);
  s2->RenderToTVXBitmap(first.get(), rows2, x2, y2, nullptr, 1, 2, 11, 7, 0, 0, 5, 4, true, false, 255, rfNone, false,
                        vxlNormal, 1);
  ASSERT_NE(x2, nullptr);
  ASSERT_NE(y2, nullptr);
  ASSERT_NE(rows2, nullptr);
  uint8_t** keepRows = rows2;
  // The second call receives the tables built by the first. The unchanged rows2 address shows they
  // are kept rather than rebuilt.
  s2->RenderToTVXBitmap(second.get(), rows2, x2, y2, nullptr, 1, 2, 11, 7, 0, 0, 5, 4, true, false, 255, rfNone,
                        false, vxlNormal, 1);
  EXPECT_EQ(rows2, keepRows);
  // The handed-back row addresses are those of the first destination.
  EXPECT_EQ(rows2[0], static_cast<uint8_t*>(first->ScanLine(0)));
  // The first painting must match an ordinary render of the same geometry with no tables supplied.
  auto reference = Canvas(12, 9);
  Render(*s2, *reference, Whole(*s2, 1, 2, 11, 7));
  EXPECT_TRUE(SameRows(*first, *reference));
  // Tables built by the render belong to the caller afterwards and are freed with delete[].
  delete[] rows2;
  delete[] x2;
  delete[] y2;
}

// A 24-bit 20 x 20 bitmap whose rows are kept in a file (a bitmap takes the
// file threshold when it is made).
std::unique_ptr<TVXBitmap> KeptInAFile() {
  // The global file threshold is lowered only around Allocate, so this bitmap's 20 * 20 * 3 = 1200
  // bytes go to a file. The saved value is restored at once so that bitmaps made later are
  // unaffected.
  auto* settings = VXGetGlobalSettings();
  const int64_t saved = settings->DefMinFileSize();
  settings->SetDefMinFileSize(16);
  auto b = std::make_unique<TVXBitmap>();
  b->Allocate(20, 20, vx24RGB);
  settings->SetDefMinFileSize(saved);
  return b;
}

// The source's access mode is set to vxdWrite and must come back unchanged after each refused
// render and after the one that succeeds.
TEST(RenderDestination, RefusedDestinationsAndAccessMode) {
  auto s = Coords(2, 2);
  s->SetAccess(vxdWrite);
  TVXBitmap grey(4, 4, vx8g);
  // An 8-bit grey destination is refused with EVXException instead of being drawn into.
  EXPECT_THROW(Render(*s, grey, Whole(*s, 0, 0, 2, 2)), EVXException);
  EXPECT_EQ(s->Access(), vxdWrite);
  auto kept = KeptInAFile();
  TVXBitmap& filed = *kept;
  ASSERT_EQ(filed.Location(), vxFile);
  EXPECT_THROW(Render(*s, filed, Whole(*s, 0, 0, 2, 2)), EVXException);
  EXPECT_EQ(s->Access(), vxdWrite);
  auto ok = Canvas(2, 2);
  Render(*s, *ok, Whole(*s, 0, 0, 2, 2));
  EXPECT_EQ(s->Access(), vxdWrite);
}

// RenderToTVXBitmap and StretchRectTo refuse the same destinations with the
// same messages, each under its own name; an empty one is nothing to draw.
TEST(RenderDestination, RenderAndStretchRefuseTheSameDestinations) {
  // Returns the exception's message, or an empty string when nothing is thrown. An expected ""
  // therefore means the call returned quietly.
  auto raised = [](const std::function<void()>& Draw) -> std::string {
    try {
      Draw();
    } catch (const EVXException& e) {
      return e.what();
    }
    return "";
  };
  // Both lambdas draw the same 2 x 2 area. The render lambda passes null tables so that it builds
  // its own.
  auto render = [](TVXBitmap* Source, TVXBitmap* Dest) {
    uint8_t** rows = nullptr;
    int32_t *xl = nullptr, *yl = nullptr;
    Source->RenderToTVXBitmap(Dest, rows, xl, yl, nullptr, 0, 0, 2, 2, 0, 0, 2, 2, false, false, 255, rfNone, true,
                              vxlNormal, 1);
  };
  auto stretch = [](TVXBitmap* Source, TVXBitmap* Dest) { Source->StretchRectTo(Dest, 0, 0, 2, 2, 0, 0, 2, 2, rfNone, 255, 1); };
  auto s = Coords(2, 2);
  // Default-constructed bitmaps are empty. An empty destination is accepted by both calls without
  // drawing.
  TVXBitmap empty, emptySource, grey(4, 4, vx8g);
  auto kept = KeptInAFile();
  TVXBitmap& filed = *kept;
  ASSERT_EQ(filed.Location(), vxFile);
  struct Case {
    TVXBitmap* Source;
    TVXBitmap* Dest;
    std::string Render, Stretch;
  } cases[] = {
      {s.get(), nullptr, "RenderToTVXBitmap: no destination bitmap", "StretchRectTo: no destination bitmap"},
      {s.get(), &empty, "", ""},
      {s.get(), &grey, "RenderToTVXBitmap: the destination must be a 24-bit RGB bitmap",
       "StretchRectTo: the destination must be a 24-bit RGB bitmap"},
      {s.get(), &filed, "RenderToTVXBitmap: the destination keeps its rows in a file; it must be held in memory",
       "StretchRectTo: the destination keeps its rows in a file; it must be held in memory"},
      // An empty source is nothing to stretch whatever the destination.
      {&emptySource, &grey, "RenderToTVXBitmap: the destination must be a 24-bit RGB bitmap", ""},
      {&emptySource, nullptr, "RenderToTVXBitmap: no destination bitmap", "StretchRectTo: no destination bitmap"},
  };
  for (const Case& c : cases) {
    // Labels every failure with both expected messages, since a case can fail on either call.
    SCOPED_TRACE(c.Render + " / " + c.Stretch);
    EXPECT_EQ(raised([&] { render(c.Source, c.Dest); }), c.Render);
    EXPECT_EQ(raised([&] { stretch(c.Source, c.Dest); }), c.Stretch);
  }
}

TEST(RenderLevels, ChannelOffsetAccessors) {
  TVXBitmap b;
  // Enabling first shows that the flag does not stick on its own. It is recomputed whenever an
  // offset is set.
  b.SetEnableChannelOffset(true);
  // Index 5 lies outside the four entries, so the call changes no offset. The enable flag stays
  // off because all four entries are zero.
  b.SetChannelOffset(5, 10);
  EXPECT_FALSE(b.EnableChannelOffset());  // recomputed from the four entries
  // Indices -1 and 4 read as 0 instead of failing.
  for (int i = -1; i <= 4; ++i) EXPECT_EQ(b.ChannelOffset(i), 0);
  // A single non-zero entry among indices 0 to 3 is enough to turn the flag on.
  b.SetChannelOffset(3, 1);
  EXPECT_TRUE(b.EnableChannelOffset());
}

// ---------------------------------------------------------------------------
// Every format against a per-pixel reference of the drawing rules.

uint8_t Stretch(double v, double black, double white, double range) {
  // Clamps v between the truncated black and white values, then scales by the untruncated span.
  // For example, black 9000, white 50000 and v 29500 give 20500 / 41000 * 255 = 127.5, which
  // truncates to 127. A range of 65535 would be divided by 257 down to a byte.
  const double b = std::trunc(black), t = std::trunc(white);
  v = v <= b ? b : (v >= t ? t : v);
  return uint8_t(std::clamp(std::trunc((v - b) / (white - black) * range), 0.0, range) / (range == 255 ? 1 : 257.0));
}

// The colour the reference draws for source pixel (sx, sy) over D.
TRGB RefColour(TVXBitmap& s, int sx, int sy, int row, TRGB D, TVXRenderOperation op, bool weighted) {
  // Levels are active only when white differs from black. Resetting both to 0 switches them off.
  const bool bw = s.WhiteValue() != s.BlackValue();
  // Without an adjustments mask every pixel counts as inside, so levels apply everywhere.
  const bool inside = !s.HasAdjustmentsMask() || s.AdjustmentsMask()->IsPointInside(sx, sy);
  // The contrast factor is in 16.16 fixed point. Contrast 7 gives 1.7 * 65536 = 111411, and
  // contrast -4 gives 1 - 0.2 = 0.8.
  const int64_t F = int64_t((s.Contrast() >= 0 ? s.Contrast() / 10.0 + 1 : 1 - std::sqrt(-s.Contrast()) / 10) * 65536);
  // Offsets and contrast are applied around 128. For c 100 and offset 12 at contrast 7: -16 *
  // 111411 / 65536 truncates to -27, giving 101.
  auto adj = [&](int c, int off) { return uint8_t(std::clamp<int64_t>((int64_t(c + off - 128) * F) / 65536 + 128, 0, 255)); };
  auto lv = [&](int v) { return bw && inside ? uint8_t(std::trunc(std::clamp(std::trunc((std::clamp<double>(v, std::trunc(s.BlackValue()), std::trunc(s.WhiteValue())) - std::trunc(s.BlackValue())) / (s.WhiteValue() - s.BlackValue()) * 255), 0.0, 255.0))) : uint8_t(v); };
  // Any channel offset, non-zero contrast or non-normal operation sends RGB pixels through the
  // adjustment and blend path.
  const bool active = s.EnableChannelOffset() || s.Contrast() != 0 || op != vxlNormal;
  switch (s.PixelFormat()) {
    case vx24RGB:
    case vx32RGB: {
      // 32-bit pixels are read as TRGBA and repacked in TRGB's b, g, r order. The alpha byte is
      // dropped here.
      const TRGB p = s.PixelFormat() == vx24RGB ? s.Pixels_vx24RGB(sx, sy) : [&] {
        const TRGBA q = s.Pixels_vx32RGB(sx, sy);
        return TRGB{q.b, q.g, q.r};
      }();
      // Only 24-bit pixels obey the adjustments mask and levels. 32-bit pixels take offsets,
      // contrast and blending everywhere.
      const bool mask = s.PixelFormat() == vx24RGB;
      // Levels are skipped on 24-bit pixels when the render is weighted.
      const bool bwHere = mask && !weighted && bw;
      // When nothing applies, or a 24-bit pixel lies outside the mask, the source pixel is
      // returned untouched and is not blended with D.
      if ((!active && !bwHere) || (mask && !inside)) return p;
      // Offset index 0 adjusts red, 1 green and 2 blue.
      TRGB c{adj(p.b, s.ChannelOffset(2)), adj(p.g, s.ChannelOffset(1)), adj(p.r, s.ChannelOffset(0))};
      if (bwHere) c = TRGB{lv(c.b), lv(c.g), lv(c.r)};
      // VXBlendPixels combines the adjusted colour with D by the operation and leaves the result
      // in D. The destination row is passed along with it.
      VXBlendPixels(&c, &D, op, row);
      return D;
    }
    case vx1g: return s.Pixels_vx1g(sx, sy) ? RGB(255, 255, 255) : RGB(0, 0, 0);
    case vx8g: {
      // Grey pixels get levels but no contrast, offsets or operation.
      const uint8_t v = lv(s.Pixels_vx8(sx, sy));
      return TRGB{v, v, v};
    }
    case vx8p: return s.Palette(s.Pixels_vx8(sx, sy));
    case vx16g: {
      const int v = s.Pixels_vx16g(sx, sy);
      // Without levels, 16-bit grey shows its high byte, so 40000 becomes 156.
      const uint8_t g = bw && inside ? Stretch(v, s.BlackValue(), s.WhiteValue(), 255) : uint8_t(v >> 8);
      return TRGB{g, g, g};
    }
    case vx32f: {
      double v = s.Pixels_vx32f(sx, sy);
      uint8_t g = VXFloatToByte(float(v));
      if (bw && inside) {
        // Float levels clamp to the untruncated black and white values, unlike Stretch and the
        // integer formats.
        v = v <= s.BlackValue() ? s.BlackValue() : (v >= s.WhiteValue() ? s.WhiteValue() : v);
        g = uint8_t(std::clamp(std::trunc((v - s.BlackValue()) / (s.WhiteValue() - s.BlackValue()) * 255), 0.0, 255.0));
      }
      return TRGB{g, g, g};
    }
    case vxCMYK: {
      const TCMYK c = s.Pixels_vxCMYK(sx, sy);
      // Each of c, m and y is scaled by k / 255 into the opposite channel. For example, y 200 with
      // k 128 gives a blue of 100.
      return TRGB{uint8_t(c.y * c.k / 255), uint8_t(c.m * c.k / 255), uint8_t(c.c * c.k / 255)};
    }
    case vxCIELab: return VXCIELab2RGB(s.Pixels_vxCIELab(sx, sy));
    case vx48RGB: {
      const TRGB48 p = s.Pixels_vx48RGB(sx, sy);
      // When neither adjustment nor unweighted levels apply, or the pixel is outside the mask,
      // 48-bit pixels show the high byte of each channel.
      if (!(active || (!weighted && bw)) || !inside) return TRGB{uint8_t(p.b >> 8), uint8_t(p.g >> 8), uint8_t(p.r >> 8)};
      const double f = s.Contrast() >= 0 ? s.Contrast() / 10.0 + 1 : 1 - std::sqrt(-s.Contrast()) / 10;
      auto ch = [&](int v, int off) {
        if (!weighted && bw) {
          const double b = std::trunc(s.BlackValue()), t = std::trunc(s.WhiteValue());
          const double c = v <= b ? b : (v >= t ? t : v);
          // Levels here work on the 16-bit scale before contrast.
          v = int(std::clamp(std::trunc((c - b) / (s.WhiteValue() - s.BlackValue()) * 65535), 0.0, 65535.0));
        }
        // Contrast is applied around 32768 and then shifted to a byte. For v 40000, offset 0 and f
        // 1.7: 7232 * 1.7 + 32768 = 45062, and 45062 >> 8 = 176.
        return uint8_t(std::clamp<int64_t>(int64_t((v + off - 32768) * f + 32768) >> 8, 0, 255));
      };
      TRGB c{ch(p.b, s.ChannelOffset(2)), ch(p.g, s.ChannelOffset(1)), ch(p.r, s.ChannelOffset(0))};
      VXBlendPixels(&c, &D, op, row);
      return D;
    }
    // Formats not listed leave the destination pixel as it was.
    default: return D;
  }
}

// The whole drawing rule, clipping included, one pixel at a time.
void RefRender(TVXBitmap& s, TVXBitmap& d, const RenderArgs& a0) {
  RenderArgs a = a0;
  const int DW = d.Width(), DH = d.Height(), SW = s.Width(), SH = s.Height();
  // A zero size in either rectangle, or an origin past the last destination row or column, draws
  // nothing.
  if (!a.dxDst || !a.dyDst || !a.dxSrc || !a.dySrc || a.yDst > DH - 1 || a.xDst > DW - 1) return;
  // Source pixels per destination pixel: 2 when shrinking 80 to 40, 0.5 when enlarging 10 to 20.
  const double ry = double(a.dySrc) / a.dyDst, rx = double(a.dxSrc) / a.dxDst;
  if (a.yDst < 0) {
    // Dropped rows move the source by the nearest integer, with halves going to the even
    // neighbour. Three rows at ratio 0.5 move it by 2.
    const int k = -a.yDst, r = int(std::nearbyint(k * ry));
    a.dyDst -= k, a.ySrc += r, a.dySrc -= r, a.yDst = 0;
  }
  if (a.xDst < 0) {
    const int k = -a.xDst, r = int(std::nearbyint(k * rx));
    a.dxDst -= k, a.xSrc += r, a.dxSrc -= r, a.xDst = 0;
  }
  // An overhang beyond the last row cuts the source by the truncated product. At ratio 0.5 an
  // overhang of 15 removes 7 source columns.
  if (a.yDst + a.dyDst > DH) a.dySrc -= int((a.yDst + a.dyDst - DH) * ry), a.dyDst = DH - a.yDst;
  if (a.xDst + a.dxDst > DW) a.dxSrc -= int((a.xDst + a.dxDst - DW) * rx), a.dxDst = DW - a.xDst;
  // Clamps into [0, hi]. A negative hi, as for an empty bitmap, yields 0.
  auto cl = [](int v, int hi) { return std::max(std::min(v, hi), 0); };
  a.xSrc = cl(a.xSrc, SW - 1), a.ySrc = cl(a.ySrc, SH - 1), a.dxSrc = cl(a.dxSrc, SW), a.dySrc = cl(a.dySrc, SH);
  a.dxDst = cl(a.dxDst, DW), a.dyDst = cl(a.dyDst, DH);
  if (!a.dxDst || !a.dyDst || !a.dxSrc || !a.dySrc) return;
  // Both bounds are inclusive, so the last column drawn is xDst + dxDst - 1.
  int x1 = a.xDst, x2 = std::min(a.xDst + a.dxDst - 1, DW - 1), y1 = a.yDst, y2 = std::min(a.yDst + a.dyDst - 1, DH - 1);
  if (a.Upd) {
    x1 = std::max(a.Upd->Left, x1), x2 = std::min(a.Upd->Right, x2);
    y1 = std::max(a.Upd->Top, y1), y2 = std::min(a.Upd->Bottom, y2);
  }
  // An inverted update rectangle leaves x1 greater than x2, so the loops below draw nothing.
  x1 = cl(x1, DW - 1), x2 = cl(x2, DW - 1), y1 = cl(y1, DH - 1), y2 = cl(y2, DH - 1);
  // The alpha channel counts only when the render enables it, the source has one, and it is not
  // marked Full.
  const bool useAlpha = a.EnableAlpha && s.HasAlphaChannel() && !s.AlphaChannelOpt()->Full();
  const bool weighted = a.Transparency < 255 || a.Opacity < 1 || useAlpha;
  for (int y = y1; y <= y2; ++y)
    for (int x = x1; x <= x2; ++x) {
      // Nearest-pixel choice: the source position is truncated and then clamped to the last column
      // or row. At ratio 2 with source origin 20, destination column 3 reads column 26.
      const int sx = cl(int((x - a.xDst) * rx + a.xSrc), SW - 1), sy = cl(int((y - a.yDst) * ry + a.ySrc), SH - 1);
      const TRGB D = d.Pixels_vx24RGB(x, y);
      const TRGB C = RefColour(s, sx, sy, y, D, a.Op, weighted);
      if (!weighted) {
        d.SetPixels_vx24RGB(x, y, C);
        continue;
      }
      // Without alpha, each pixel gets the same weight, taken from Transparency and Opacity alone.
      const int alpha = useAlpha ? s.AlphaChannelOpt()->Pixels_vx8(sx, sy) : 255;
      const int w = std::clamp(int(std::min(a.Transparency, alpha) * a.Opacity), 0, 255);
      // The difference is scaled by w / 256 and floored. D 210, C 10 and w 100 give 210 +
      // floor(-78.1) = 131.
      auto mix = [&](int dv, int cv) { return uint8_t(dv + int(std::floor((cv - dv) * w / 256.0))); };
      d.SetPixels_vx24RGB(x, y, TRGB{mix(D.b, C.b), mix(D.g, C.g), mix(D.r, C.r)});
    }
}

TEST(RenderReference, EveryFormatAtFourZooms) {
  // Ten pixel formats, each drawn through every variant at every zoom.
  const TVXPixelFormat formats[] = {vx1g, vx8p, vx8g, vx16g, vx24RGB, vx32f, vxCMYK, vx48RGB, vxCIELab, vx32RGB};
  const TRect upd{3, 2, 17, 15};
  struct Variant {
    const char* what;
    int xDst, yDst, xSrc, ySrc;
    bool upd;
    int transparency;
    double opacity;
    bool alpha, levels;
    TVXRenderOperation op;
  };
  const Variant variants[] = {
      {"plain", 1, 2, 0, 0, false, 255, 1, false, false, vxlNormal},
      {"negative origin", -3, -2, 1, 1, false, 255, 1, false, false, vxlNormal},
      {"update rectangle", 0, 0, 2, 1, true, 255, 1, false, false, vxlNormal},
      {"weights", 2, 1, 0, 0, false, 180, 0.7, true, false, vxlNormal},
      {"levels and operation", -1, 0, 0, 0, false, 255, 1, false, true, vxlScreen},
      {"levels, weighted", 0, -1, 1, 0, true, 200, 1, true, true, vxlMul},
  };
  // Colour profiles are switched off for the whole test, because RefColour has no profile step.
  // The previous setting is restored at the end.
  const bool savedProfile = VXGetGlobalSettings()->ApplyColorProfileOnRendering();
  VXGetGlobalSettings()->SetApplyColorProfileOnRendering(false);
  for (TVXPixelFormat f : formats) {
    auto s = Pattern(9, 7, f);
    for (const Variant& v : variants) {
      // The alpha ramp runs from 40 up to 40 + 8*20 + 6*3 = 218, so every pixel gets a different
      // weight below 255.
      if (v.alpha) {
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 9; ++x) s->AlphaChannel()->SetPixels_vx8(x, y, uint8_t(40 + x * 20 + y * 3));
        // Without this the channel could count as Full and be ignored.
        s->AlphaChannel()->SetFull(false);
      }
      // Contrast 7 with offsets +12 on red and -30 on blue. Black and white points are chosen to
      // suit each format's scale.
      if (v.levels) {
        s->SetContrast(7);
        s->SetChannelOffset(0, 12);
        s->SetChannelOffset(2, -30);
        const bool wide = f == vx16g || f == vx48RGB;
        s->SetBlackValue(wide ? 9000 : (f == vx32f ? 0.2 : 35));
        s->SetWhiteValue(wide ? 50000 : (f == vx32f ? 0.7 : 210.5));
        // Columns 0 to 4 of the mask are set to 255, so pixels on both sides of that edge are
        // compared.
        s->AdjustmentsMask()->AllocateBits(9, 7, 8);
        for (int y = 0; y < 7; ++y)
          for (int x = 0; x < 5; ++x) s->AdjustmentsMask()->SetPixel(x, y, 255);
      }
      for (double zoom : {0.5, 1.0, 2.0, 3.0}) {
        RenderArgs a;
        a.xDst = v.xDst, a.yDst = v.yDst, a.xSrc = v.xSrc, a.ySrc = v.ySrc;
        a.dxSrc = 9 - v.xSrc, a.dySrc = 7 - v.ySrc;
        // Truncation makes the zoom uneven at 0.5: a 9-pixel source becomes 4 destination pixels.
        a.dxDst = int(a.dxSrc * zoom), a.dyDst = int(a.dySrc * zoom);
        a.Upd = v.upd ? &upd : nullptr;
        a.Transparency = v.transparency, a.Opacity = v.opacity, a.Op = v.op;
        // Both canvases start from the same pattern, so pixels the render should leave alone are
        // compared as well.
        auto got = Pattern(20, 18, vx24RGB), want = Pattern(20, 18, vx24RGB);
        Render(*s, *got, a);
        RefRender(*s, *want, a);
        bool same = true;
        // Only the first differing pixel is reported, which keeps each failure to one message.
        for (int y = 0; y < 18 && same; ++y)
          for (int x = 0; x < 20 && same; ++x)
            if (got->Pixels_vx24RGB(x, y) != want->Pixels_vx24RGB(x, y)) {
              same = false;
              ADD_FAILURE() << "format " << int(f) << ", " << v.what << ", zoom " << zoom << ": first difference at "
                            << x << "," << y;
            }
      }
      // Every setting made by a variant is undone, so the next variant starts from a plain source.
      s->RemoveAlphaChannel(false, 0);
      s->SetContrast(0);
      for (int i = 0; i < 4; ++i) s->SetChannelOffset(i, 0);
      s->SetBlackValue(0);
      s->SetWhiteValue(0);
      if (s->HasAdjustmentsMask()) s->AdjustmentsMask()->AllocateBits(9, 7, 8), s->AdjustmentsMask()->Fill(255);
    }
  }
  VXGetGlobalSettings()->SetApplyColorProfileOnRendering(savedProfile);
}

}  // namespace

namespace {

// A 24-bit source of W x H pixels of unrelated bytes, so that a byte taken
// from the wrong place shows.
std::unique_ptr<TVXBitmap> Noise24(int w, int h, uint32_t seed) {
  // Pixels come from a linear congruential sequence, so neighbouring bytes are unrelated and any
  // misplaced byte shows.
  auto s = std::make_unique<TVXBitmap>(w, h, vx24RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Unsigned arithmetic wraps modulo 2^32. The three high bytes of each new value become the
      // pixel.
      seed = seed * 1664525u + 1013904223u;
      s->SetPixels_vx24RGB(x, y, TRGB{uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8)});
    }
  return s;
}

// Rows of nearest 24-bit pixels wide enough to be moved several at a time:
// every zoom, origin and update rectangle leaves the reference's pixels, the
// source's last column included, and nothing beside the drawn area changes.
TEST(RenderReference, WideNearestRowsOf24BitSources) {
  // A source 61 pixels wide, so rows hold many pixels and the last column has a known index of 60.
  auto s = Noise24(61, 9, 83);
  struct Case {
    double zoom;
    int xDst, xSrc, updLeft, updRight;  // updRight < 0: no update rectangle
    // Solid is toggled so that both settings are exercised. RefRender does not read it, so both
    // must give the reference's pixels.
    bool solid;
  };
  // Several cases overhang the 150-column canvas. At zoom 3, for example, 61 columns become 183,
  // and the update rectangle reaching column 93 stays inside it.
  const Case cases[] = {
      {0.37, 0, 0, 0, -1, false}, {0.5, 3, 1, 0, -1, true},     {1.7, -7, 0, 0, -1, false},
      {2.5, 5, 2, 11, 50, true},  {3.0, 0, 0, 9, 93, false},    {1.0, 4, 0, 0, -1, false},
      {2.0, -1, 3, 20, 31, true}, {0.9, 0, 0, 0, 12, false},    {4.0, 2, 40, 0, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("zoom " + std::to_string(c.zoom) + " from " + std::to_string(c.xDst));
    RenderArgs a;
    a.xDst = c.xDst, a.yDst = 1, a.xSrc = c.xSrc, a.ySrc = 0;
    a.dxSrc = 61 - c.xSrc, a.dySrc = 9;
    a.dxDst = int(a.dxSrc * c.zoom), a.dyDst = int(9 * c.zoom);
    // The update rectangle spans rows 0 to 40, so it limits columns only.
    const TRect upd{c.updLeft, 0, c.updRight, 40};
    a.Upd = c.updRight >= 0 ? &upd : nullptr;
    a.Solid = c.solid;
    // The canvas fill of (1, 2, 3) exposes any write outside the drawn area.
    auto got = Canvas(150, 40, RGB(1, 2, 3)), want = Canvas(150, 40, RGB(1, 2, 3));
    Render(*s, *got, a);
    RefRender(*s, *want, a);
    bool same = true;
    for (int y = 0; y < 40 && same; ++y)
      for (int x = 0; x < 150 && same; ++x)
        if (got->Pixels_vx24RGB(x, y) != want->Pixels_vx24RGB(x, y)) {
          same = false;
          ADD_FAILURE() << "first difference at " << x << "," << y;
        }
  }
  // Callers' column tables: each column shows the pixel its entry names and
  // nothing is written beside the row. One runs backwards and back and forth
  // over the last column; one magnifies unevenly (steps of 0 and 1) up to
  // the last column; one magnifies, then jumps ahead by 2.
  std::vector<int32_t> back(48), upToLast(48), jump(48);
  for (int i = 0; i < 48; ++i) {
    // Runs from column 60 down to 2 in steps of 2, then switches between 60 and 59.
    back[size_t(i)] = i < 30 ? 60 - 2 * i : (i % 3 ? 60 : 59);
    // Rises from 29 to 60 in steps of 0 and 1, ending on the last column.
    upToLast[size_t(i)] = 60 - (47 - i) * 2 / 3;
    // Each column is repeated twice, up to 19 at index 39; from index 40 the value jumps to 25.
    jump[size_t(i)] = i / 2 + (i >= 40 ? 5 : 0);
  }
  for (const std::vector<int32_t>* table : {&back, &upToLast, &jump}) {
    std::vector<int32_t> cols = *table;
    std::vector<int32_t> rows{8, 0, 4};
    int32_t* xl = cols.data();
    int32_t* yl = rows.data();
    uint8_t** rp = nullptr;
    auto d = Canvas(50, 3, RGB(9, 9, 9));
    // Drawing starts at destination column 1 with width 48, so columns 0 and 49 must keep their
    // grey.
    s->RenderToTVXBitmap(d.get(), rp, xl, yl, nullptr, 1, 0, 48, 3, 0, 0, 61, 3, false, false, 255, rfNone, true,
                         vxlNormal, 1);
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(d->Pixels_vx24RGB(0, y), RGB(9, 9, 9));
      EXPECT_EQ(d->Pixels_vx24RGB(49, y), RGB(9, 9, 9));
      // ASSERT stops at the first wrong pixel, since one fault would otherwise repeat across the
      // row.
      for (int x = 1; x < 49; ++x)
        ASSERT_EQ(d->Pixels_vx24RGB(x, y), s->Pixels_vx24RGB(cols[size_t(x - 1)], rows[size_t(y)]))
            << x << "," << y;
    }
  }
}

// Shrinking column tables, drawn eight columns at a time where the
// processor can take a group's pixels from 64 neighbouring bytes: groups
// whose columns span 20 (the most that fits) and 21, a group running
// backwards, groups starting at the last column from which 64 bytes stay
// inside the source row (39 of 61) and past it, and the last column itself.
TEST(RenderReference, ShrunkNearestRowsInGroupsOfEight) {
  // At 3 bytes per pixel a row holds 183 bytes. From column 39, 117 + 64 = 181 bytes stay inside
  // the row; from column 40 they would run to 184.
  auto s = Noise24(61, 5, 7);
  struct Group {
    const char* what;
    int32_t cols[8];
  };
  const Group groups[] = {
      {"span 20", {0, 3, 6, 9, 12, 15, 18, 20}},      {"span 21", {1, 4, 7, 10, 13, 16, 19, 22}},
      {"backwards", {39, 37, 35, 33, 31, 29, 27, 25}}, {"from 40", {40, 43, 46, 49, 52, 55, 58, 60}},
      {"even steps", {19, 21, 23, 25, 27, 29, 31, 33}}, {"from 39", {39, 41, 44, 47, 50, 53, 56, 59}},
      {"repeats", {5, 5, 9, 9, 9, 14, 20, 25}},       {"to the last", {44, 46, 48, 50, 53, 56, 58, 60}},
  };
  // Each group once in every place of a row of seven groups and the last
  // pixel, the others around it taken in turn.
  const int n = int(std::size(groups));
  // Each starting group rotates the order, so every group appears once in each of the seven
  // places.
  for (int first = 0; first < n; ++first) {
    std::vector<int32_t> cols;
    std::string order;
    for (int g = 0; g < 7; ++g) {
      const Group& gr = groups[size_t((first + g) % n)];
      cols.insert(cols.end(), gr.cols, gr.cols + 8);
      order += std::string(g ? ", " : "") + gr.what;
    }
    // A final column of 60 brings the row to 57 entries and ends it on the source's last pixel.
    cols.push_back(60);
    SCOPED_TRACE(order);
    std::vector<int32_t> rows{4, 0, 2};
    uint8_t** rp = nullptr;
    int32_t* xl = cols.data();
    int32_t* yl = rows.data();
    const int w = int(cols.size());
    // Two extra canvas columns surround the drawn row at 0 and w + 1 and must stay grey.
    auto d = Canvas(w + 2, 3, RGB(9, 9, 9));
    // All five source rows are given, but the row table picks only rows 4, 0 and 2.
    s->RenderToTVXBitmap(d.get(), rp, xl, yl, nullptr, 1, 0, w, 3, 0, 0, 61, 5, false, false, 255,
                         rfNone, true, vxlNormal, 1);
    for (int y = 0; y < 3; ++y) {
      EXPECT_EQ(d->Pixels_vx24RGB(0, y), RGB(9, 9, 9));
      EXPECT_EQ(d->Pixels_vx24RGB(w + 1, y), RGB(9, 9, 9));
      for (int x = 1; x <= w; ++x)
        ASSERT_EQ(d->Pixels_vx24RGB(x, y), s->Pixels_vx24RGB(cols[size_t(x - 1)], rows[size_t(y)]))
            << x << "," << y;
    }
  }
}

}  // namespace
