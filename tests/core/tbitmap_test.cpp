// Bitmaps kept in platform bitmaps (location vxTBitmap), their canvases, the
// copies between library bitmaps, platform bitmaps, DIB sections and DIBs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bitmap.h"
#include "core/dib.h"
#include "core/dibbitmap.h"
#include "core/printlog.h"
#include "core/settings.h"
#include "core/tbitmaputils.h"
#include "gui/graphics.h"

#include "../winui/pinned_fonts.h"

namespace {

// Pixel bytes of every row (padding excluded), top row first.
std::vector<uint8_t> Pixels(const TVXBitmap& b) {
  // Collects the rows through GetScanLine rather than from Memory, so the result does not depend
  // on whether the rows are stored bottom-up, and two bitmaps holding the same rows compare equal.
  std::vector<uint8_t> out;
  // Rounds bits up to whole bytes so that row padding stays out of the comparison: 7 pixels at 1
  // bit give (7 + 7) / 8 = 1 byte, and 7 pixels at 24 bits give 21 bytes.
  const int64_t n = (int64_t(b.Width()) * b.BitCount() + 7) / 8;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.GetScanLine(y));
    out.insert(out.end(), p, p + n);
  }
  return out;
}

// Counts the same bytes for a platform bitmap, so a TVXBitmap and the TBitmap it is copied to or
// wraps give vectors that compare directly.
std::vector<uint8_t> Pixels(TBitmap& b) {
  std::vector<uint8_t> out;
  const size_t n = (size_t(b.Width()) * size_t(b.BitsPerPixel()) + 7) / 8;
  for (int y = 0; y < b.Height(); ++y) {
    const auto* p = static_cast<const uint8_t*>(b.ScanLine(y));
    out.insert(out.end(), p, p + n);
  }
  return out;
}

// A bitmap of odd size with distinct pixels in every format.
std::unique_ptr<TVXBitmap> Pattern(TVXPixelFormat pf, int32_t w = 7, int32_t h = 5,
                                   TVXLocation where = vxMemory) {
  // Sets the location before Allocate so the pixels are created where the caller asked; vxTBitmap
  // gives a bitmap whose VclBitmap is used right away.
  auto b = std::make_unique<TVXBitmap>();
  b->SetLocation(where);
  // A refused allocation is recorded as a test failure, but the helper still returns the bitmap.
  EXPECT_TRUE(b->Allocate(w, h, pf));
  // Only vx8p gets a palette. The values wrap as bytes, and since TRGB's fields run blue, green,
  // red, entry 5 is blue 15, green 250, red 35.
  if (pf == vx8p)
    for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7)});
  // Every formula changes with both x and y, so a swapped or shifted row or column shows up as a
  // mismatch.
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) switch (pf) {
        // For example, (0,0) gives 0 < 2 and is set, while (1,0) gives 3 and is clear.
        case vx1g: b->SetPixels_vx1g(x, y, (x * 3 + y) % 5 < 2); break;
        case vx8g:
        // Both 8-bit formats use one byte setter; for vx8p the byte is a palette index. The value
        // wraps modulo 256.
        case vx8p: b->SetPixels_vx8(x, y, uint8_t(x * 19 + y * 37)); break;
        // For the default 7 x 5 size the largest value is 6 * 4000 + 4 * 700 = 26800, well inside
        // 16 bits.
        case vx16g: b->SetPixels_vx16g(x, y, uint16_t(x * 4000 + y * 700)); break;
        // Stays below 1, because x + y is at most w + h - 2; the largest value for 7 x 5 is 10 /
        // 12.
        case vx32f: b->SetPixels_vx32f(x, y, float(x + y) / float(w + h)); break;
        case vx24RGB: b->SetPixels_vx24RGB(x, y, TRGB{uint8_t(x * y * 5), uint8_t(y * 40), uint8_t(x * 17)}); break;
        case vx32RGB: b->SetPixels_vx32RGB(x, y, TRGBA{uint8_t(x * 9), uint8_t(y * 30), uint8_t(x + y), uint8_t(x * 20)}); break;
        // The remaining formats (48-bit, CMYK, CIELab) are left as allocated; tests that need
        // their pixels set them themselves.
        default: break;
      }
  return b;
}

// Builds 256 entries whose blue, green and red all equal the index. An 8-bit platform bitmap with
// this table is what the wrapper reports as vx8g.
std::vector<RGBQUAD> GreyTable() {
  std::vector<RGBQUAD> t(256);
  for (int i = 0; i < 256; ++i) t[size_t(i)] = RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0};
  return t;
}

}  // namespace

TEST(TBitmapLocation, CanvasMovesAMemoryBitmapKeepingItsPixels) {
  auto b = Pattern(vx24RGB);
  const auto before = Pixels(*b);
  ASSERT_EQ(b->Location(), vxMemory);
  // Asking for the canvas is what moves the pixels from memory into a platform bitmap.
  TCanvas* c = b->Canvas();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(b->Location(), vxTBitmap);
  EXPECT_EQ(b->PixelFormat(), vx24RGB);
  EXPECT_EQ(b->VclBitmap()->PixelFormat(), pf24bit);
  EXPECT_EQ(Pixels(*b), before);
  EXPECT_EQ(Pixels(*b->VclBitmap()), before);
  // Row i is the platform bitmap's scan line i.
  for (int32_t y = 0; y < b->Height(); ++y) EXPECT_EQ(b->GetScanLine(y), b->VclBitmap()->ScanLine(y));
  EXPECT_EQ(b->Memory(), b->VclBitmap()->ScanLine(b->Height() - 1));
  // And back into memory, pixels kept.
  b->SetLocation(vxMemory);
  EXPECT_EQ(b->Location(), vxMemory);
  EXPECT_EQ(Pixels(*b), before);
}

TEST(TBitmapLocation, CanvasDrawsOnTheRowThatGetScanLineReports) {
  for (TVXBitmapOrigin origin : {vxboBOTTOMLEFT, vxboTOPLEFT}) {
    SCOPED_TRACE(int(origin));
    // Runs for both origins, so the canvas row must match the row that Pixels_vx24RGB reads
    // whichever way the origin is set.
    TVXBitmap b(9, 6, vx24RGB);
    b.Fill(0xFFFFFF);
    b.SetOrigin(origin);
    TCanvas* c = b.Canvas();
    c->Pen()->SetColor(clRed);
    // The line runs across the whole of row 0. The end point 9 lies outside the 9-pixel width, so
    // every column 0 to 8 must turn red.
    c->MoveTo(0, 0);
    c->LineTo(9, 0);
    c->Brush()->SetColor(clBlue);
    c->FillRect(TRect{2, 3, 5, 5});  // rows 3 and 4, columns 2 to 4
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 9; ++x) {
        const TRGB p = b.Pixels_vx24RGB(x, y);
        const bool red = y == 0, blue = y >= 3 && y <= 4 && x >= 2 && x <= 4;
        // TRGB's third field is red, so {0, 0, 255} is the red pen and {255, 0, 0} the blue brush.
        // The two shapes never overlap: red is row 0 only, blue is rows 3 and 4.
        const TRGB want = red ? TRGB{0, 0, 255} : blue ? TRGB{255, 0, 0} : TRGB{255, 255, 255};
        ASSERT_EQ(p, want) << x << "," << y;
      }
    // Reading through the canvas gives back the pen's colour at a pixel on the line.
    EXPECT_EQ(c->Pixels(1, 0), TColor(clRed));
  }
}

TEST(TBitmapLocation, AllocationFollowsWhatAPlatformBitmapHolds) {
  struct Case {
    TVXPixelFormat asked;
    bool ok;
    TVXPixelFormat got;
    TPixelFormat platform;
  };
  // vx16g is accepted but stored as vx8g in an 8-bit platform bitmap. The four formats no platform
  // bitmap holds are refused and leave a 0 x 0 bitmap, while the location stays vxTBitmap.
  const Case cases[] = {{vx1g, true, vx1g, pf1bit},         {vx8g, true, vx8g, pf8bit},
                        {vx8p, true, vx8p, pf8bit},         {vx16g, true, vx8g, pf8bit},
                        {vx24RGB, true, vx24RGB, pf24bit},  {vx32RGB, true, vx32RGB, pf32bit},
                        {vx48RGB, false, vx48RGB, pfCustom}, {vx32f, false, vx32f, pfCustom},
                        {vxCMYK, false, vxCMYK, pfCustom},  {vxCIELab, false, vxCIELab, pfCustom}};
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.asked));
    TVXBitmap b;
    b.SetLocation(vxTBitmap);
    EXPECT_EQ(b.Allocate(11, 3, k.asked), k.ok);
    EXPECT_EQ(b.Location(), vxTBitmap);
    if (!k.ok) {
      EXPECT_EQ(b.Width(), 0);
      EXPECT_EQ(b.Height(), 0);
      continue;
    }
    EXPECT_EQ(b.PixelFormat(), k.got);
    EXPECT_EQ(b.Width(), 11);
    // The row length is the platform bitmap's own row size, padding included.
    EXPECT_EQ(b.RowLen(), int64_t(b.VclBitmap()->RowBytes()));
    EXPECT_EQ(b.VclBitmap()->PixelFormat(), k.platform);
    // Holds one scan-line pointer per row: 3 for a height of 3.
    EXPECT_EQ(b.TBitmapScanlines().size(), 3u);
  }
}

TEST(TBitmapLocation, GreyTableMakesAnEightBitBitmapGrey) {
  TBitmap platform(5, 4, pf8bit);
  platform.SetPalette(GreyTable());
  TVXBitmap b;
  // The wrapper reads its format from the caller's colour table, so a palette change later on
  // alters PixelFormat without any call on b.
  b.EncapsulateTBitmap(&platform, true);
  EXPECT_TRUE(b.EncapsulatedFromTBitmap());
  EXPECT_EQ(b.Location(), vxTBitmap);
  EXPECT_EQ(b.PixelFormat(), vx8g);
  EXPECT_TRUE(VXHasGrayPalette(&platform));
  std::vector<RGBQUAD> one{RGBQUAD{9, 9, 10, 0}};
  // A one-entry table replaces only entry 0; entry 200 still reads grey.
  platform.SetPalette(one);  // entry 0 changes
  EXPECT_FALSE(VXHasGrayPalette(&platform));
  EXPECT_EQ(b.PixelFormat(), vx8p);
  EXPECT_EQ(b.Palette(0), (TRGB{9, 9, 10}));
  EXPECT_EQ(b.Palette(200), (TRGB{200, 200, 200}));
  // A palette write reaches the platform's colour table.
  b.SetPalette(3, TRGB{1, 2, 3});
  // TRGB{1, 2, 3} lands as red 3 and blue 1, which confirms that the first TRGB field is blue.
  EXPECT_EQ(platform.Palette()[3].rgbRed, 3);
  EXPECT_EQ(platform.Palette()[3].rgbBlue, 1);
  // The caller resizes its bitmap: the wrapper follows.
  platform.SetSize(7, 2);
  EXPECT_EQ(b.Width(), 7);
  EXPECT_EQ(b.Height(), 2);
  EXPECT_EQ(b.GetScanLine(1), platform.ScanLine(1));
  // Row 2 lies past the new height of 2, so no scan line is handed out.
  EXPECT_EQ(b.GetScanLine(2), nullptr);
}

TEST(TBitmapLocation, EncapsulationKeepsTheCallersBitmapAndRefusesOddFormats) {
  {
    auto platform = std::make_unique<TBitmap>(6, 3, pf24bit);
    {
      TVXBitmap b;
      b.EncapsulateTBitmap(platform.get(), true);
      // Allocate resizes the wrapped bitmap in place instead of making a new one, so the caller's
      // pointer stays valid.
      ASSERT_TRUE(b.Allocate(4, 2, vx24RGB));  // reuses the caller's bitmap
      EXPECT_EQ(b.VclBitmap(), platform.get());
      EXPECT_EQ(platform->Width(), 4);
      b.SetPixels_vx24RGB(1, 1, TRGB{10, 20, 30});
      // Resizing the wrapper resizes the caller's bitmap and keeps pixels.
      b.SetWidth(9);
      EXPECT_EQ(platform->Width(), 9);
      EXPECT_EQ(b.Pixels_vx24RGB(1, 1), (TRGB{10, 20, 30}));
    }
    // The wrapper is gone; the caller's bitmap is alive and holds the pixel.
    EXPECT_EQ(static_cast<uint8_t*>(platform->ScanLine(1))[3], 10);
  }
  for (TPixelFormat pf : {pf4bit, pf15bit, pf16bit, pfDevice}) {
    SCOPED_TRACE(int(pf));
    TBitmap odd(3, 3, pf);
    TVXBitmap b(2, 2, vx8g);
    // Formats outside those the library maps raise an exception, and the 2 x 2 memory bitmap that
    // was already there stays as it was.
    EXPECT_THROW(b.EncapsulateTBitmap(&odd, false), EVXException);
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.Location(), vxMemory);
  }
}

TEST(TBitmapLocation, AssignIntoAPlatformBitmap) {
  // vx16g becomes vx8g (the high bytes); formats it cannot hold raise and
  // leave the target as it was.
  auto grey16 = Pattern(vx16g);
  TVXBitmap t;
  t.SetLocation(vxTBitmap);
  t.Assign(grey16.get());
  EXPECT_EQ(t.PixelFormat(), vx8g);
  EXPECT_EQ(t.Location(), vxTBitmap);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(t.Pixels_vx8(x, y), grey16->Pixels_vx16g(x, y) >> 8);
  const auto kept = Pixels(t);
  for (TVXPixelFormat pf : {vx32f, vxCMYK, vx48RGB, vxCIELab}) {
    SCOPED_TRACE(int(pf));
    TVXBitmap src(3, 3, pf);
    // Both Assign and AssignImage must refuse, and the target keeps its format and pixels.
    EXPECT_THROW(t.Assign(&src), EVXException);
    EXPECT_THROW(t.AssignImage(&src), EVXException);
    EXPECT_EQ(t.PixelFormat(), vx8g);
    EXPECT_EQ(Pixels(t), kept);
  }
  // A palette image keeps its colours in the platform's colour table.
  auto pal = Pattern(vx8p);
  t.Assign(pal.get());
  EXPECT_EQ(t.PixelFormat(), vx8p);
  EXPECT_EQ(Pixels(t), Pixels(*pal));
  // Pattern's palette entry 5 is blue 5 * 3 = 15 and green 255 - 5 = 250, carried into the
  // platform colour table.
  EXPECT_EQ(t.VclBitmap()->Palette()[5].rgbBlue, 15);
  EXPECT_EQ(t.VclBitmap()->Palette()[5].rgbGreen, 250);
}

TEST(TBitmapCopies, CopyFromTBitmapFollowsEachPlatformFormat) {
  // One 3 x 2 platform bitmap per format, its raw pixels written directly.
  struct Case {
    TPixelFormat pf;
    std::vector<uint8_t> row0;  // bytes of row 0
    TVXPixelFormat want;
    std::vector<TRGB> colours;  // pixels (0,0), (1,0), (2,0) as colours
    // Held by the platform bitmap, when they differ: the window layer widens
    // 16-bit fields as the platform does, their top bits repeated below them.
    std::vector<TRGB> platform = {};
  };
  const std::vector<Case> cases = {
      {pf1bit, {0xA0}, vx1g, {{255, 255, 255}, {0, 0, 0}, {255, 255, 255}}},
      {pf4bit, {0x9C, 0x30}, vx8p, {{0, 0, 255}, {255, 0, 0}, {0, 128, 128}}},
      {pf8bit, {7, 200, 33}, vx8p, {{7, 7, 7}, {200, 200, 200}, {33, 33, 33}}},
      {pf15bit, {0xFF, 0x7F, 0x1F, 0x00, 0x00, 0x7C}, vx24RGB, {{248, 248, 248}, {248, 0, 0}, {0, 0, 248}},
       {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}}},
      {pf16bit, {0xFF, 0xFF, 0x1F, 0x00, 0xE0, 0x07}, vx24RGB, {{248, 252, 248}, {248, 0, 0}, {0, 252, 0}},
       {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}}},
      {pf24bit, {1, 2, 3, 4, 5, 6, 7, 8, 9}, vx24RGB, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}},
      {pf32bit, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, vx32RGB, {{1, 2, 3}, {5, 6, 7}, {9, 10, 11}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(int(k.pf));
    TBitmap src(3, 2, k.pf);
    // Only row 0 is written; row 1 keeps whatever the constructor left and is only checked for
    // staying unchanged.
    std::memcpy(src.ScanLine(0), k.row0.data(), k.row0.size());
    const auto before = Pixels(src);
    for (TVXLocation where : {vxMemory, vxTBitmap}) {
      TVXBitmap b;
      b.SetLocation(where);
      b.CopyFromTBitmap(&src);
      EXPECT_EQ(Pixels(src), before);  // the caller's bitmap never changes
      EXPECT_EQ(src.PixelFormat(), k.pf);
      ASSERT_EQ(b.Width(), 3);
      ASSERT_EQ(b.Height(), 2);
      if (where == vxMemory) {
        // The format is checked in memory only; in vxTBitmap it follows the platform bitmap, which
        // can differ for 15 and 16 bits.
        EXPECT_EQ(b.PixelFormat(), k.want);
      }
      for (int x = 0; x < 3; ++x) {
        const TRGB p = b.Pixels(x, 0);
        const auto& want = where == vxTBitmap && !k.platform.empty() ? k.platform : k.colours;
        EXPECT_EQ(p, want[size_t(x)]) << "x " << x << " location " << int(where);
      }
    }
  }
  // Devices and custom formats are not taken.
  TVXBitmap b(2, 2, vx8g);
  // A default-constructed platform bitmap is not taken, and b keeps its earlier 2 x 2 pixels.
  TBitmap none;
  b.CopyFromTBitmap(&none);
  EXPECT_EQ(b.Width(), 2);
}

TEST(TBitmapCopies, CopyToTBitmapAndBackGivesEveryFormat) {
  for (TVXPixelFormat pf : {vx1g, vx8p, vx8g, vx24RGB, vx32RGB}) {
    SCOPED_TRACE(int(pf));
    auto src = Pattern(pf);
    TBitmap platform;
    src->CopyToTBitmap(&platform);
    TVXBitmap back;
    back.CopyFromTBitmap(&platform);
    // vx8g comes back as vx8p because an 8-bit platform bitmap is read as a palette image; the
    // colours compared still match.
    EXPECT_EQ(back.PixelFormat(), pf == vx8g ? vx8p : pf);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(back.Pixels(x, y), src->Pixels(x, y)) << x << "," << y;
  }
  // Grey words and floats become grey bytes.
  for (TVXPixelFormat pf : {vx16g, vx32f}) {
    SCOPED_TRACE(int(pf));
    auto src = Pattern(pf);
    TBitmap platform;
    src->CopyToTBitmap(&platform);
    EXPECT_EQ(platform.PixelFormat(), pf8bit);
    EXPECT_TRUE(VXHasGrayPalette(&platform));
    for (int32_t x = 0; x < 7; ++x) {
      // Pixel (1,2) of vx16g holds 5400, and 5400 >> 8 = 21. Pixel (1,2) of vx32f holds 3 / 12 =
      // 0.25, and trunc(0.25 * 255) = 63.
      const uint8_t want = pf == vx16g ? uint8_t(src->Pixels_vx16g(x, 2) >> 8)
                                       : uint8_t(std::trunc(src->Pixels_vx32f(x, 2) * 255.0));
      EXPECT_EQ(static_cast<uint8_t*>(platform.ScanLine(2))[x], want) << x;
    }
  }
  struct Refused {
    TVXPixelFormat pf;
    const char* message;
  };
  for (Refused r : {Refused{vxCMYK, "CMYK to TBitmap not supported"}, Refused{vx48RGB, "RGB48 to TBitmap not supported"},
                    Refused{vxCIELab, "CIELab to TBitmap not supported"}}) {
    TVXBitmap src(4, 4, r.pf);
    TBitmap platform(8, 8, pf24bit);
    try {
      src.CopyToTBitmap(&platform);
      ADD_FAILURE() << "no exception for " << r.message;
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), r.message);
    }
    // The target ends up 1 x 1 instead of 8 x 8, so it is reset before the exception is raised.
    EXPECT_EQ(platform.Width(), 1);
    EXPECT_EQ(platform.Height(), 1);
  }
}

TEST(TBitmapCopies, ConstructorTakesARectangleOfAPlatformBitmap) {
  auto src = Pattern(vx24RGB, 10, 8);
  TBitmap platform;
  src->CopyToTBitmap(&platform);
  // The rectangle's right and bottom are included: columns 2 to 6 give 5 pixels, and rows 3 to 4
  // give 2.
  TVXBitmap part(&platform, TRect{2, 3, 6, 4});
  ASSERT_EQ(part.Width(), 5);
  ASSERT_EQ(part.Height(), 2);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(part.Pixels(x, y), src->Pixels(x + 2, y + 3));
}

TEST(TBitmapConvert, PlatformTransitions) {
  auto* s = VXGetGlobalSettings();
  const int32_t kr = s->RedToGrayCoef(), kg = s->GreenToGrayCoef(), kb = s->BlueToGrayCoef();
  // The three coefficients add up to 100 and are restored after this block. Grey is (21 red + 71
  // green + 8 blue) / 100 with integer division. Pixel (1,1) holds blue 5, green 40 and red 17,
  // giving 3237 / 100 = 32.
  s->SetRedToGrayCoef(21);
  s->SetGreenToGrayCoef(71);
  s->SetBlueToGrayCoef(8);
  {
    auto b = Pattern(vx24RGB, 7, 5, vxTBitmap);
    // A copy taken before the conversion keeps the colour pixels the grey values are checked
    // against.
    TVXBitmap ref(b.get());
    b->SetPixelFormat(vx8g);
    EXPECT_EQ(b->Location(), vxTBitmap);
    EXPECT_EQ(b->VclBitmap()->PixelFormat(), pf8bit);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        const TRGB p = ref.Pixels_vx24RGB(x, y);
        ASSERT_EQ(b->Pixels_vx8(x, y), (21 * p.r + 71 * p.g + 8 * p.b) / 100) << x << "," << y;
      }
  }
  s->SetRedToGrayCoef(kr);
  s->SetGreenToGrayCoef(kg);
  s->SetBlueToGrayCoef(kb);
  {
    auto b = Pattern(vx1g, 7, 5, vxTBitmap);
    TVXBitmap ref(b.get());
    b->SetPixelFormat(vx24RGB);
    EXPECT_EQ(b->VclBitmap()->PixelFormat(), pf24bit);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) {
        // Set bits become white and clear bits black in all three channels.
        const uint8_t v = ref.Pixels_vx1g(x, y) ? 255 : 0;
        ASSERT_EQ(b->Pixels_vx24RGB(x, y), (TRGB{v, v, v})) << x << "," << y;
      }
  }
  // Palette to colour through the colour table; colour to 32 bits; others
  // through memory, ending in the platform bitmap again.
  struct Case {
    TVXPixelFormat from, to;
    TPixelFormat platform;
  };
  for (Case k : {Case{vx8p, vx24RGB, pf24bit}, Case{vx24RGB, vx32RGB, pf32bit}, Case{vx32RGB, vx24RGB, pf24bit},
                 Case{vx24RGB, vx8p, pf8bit}, Case{vx8g, vx1g, pf1bit}}) {
    SCOPED_TRACE(::testing::Message() << int(k.from) << " to " << int(k.to));
    auto b = Pattern(k.from, 7, 5, vxTBitmap);
    TVXBitmap ref(b.get());
    // The reference converts in memory, so each platform-bitmap transition must give the same
    // pixels as the in-memory path.
    ref.SetLocation(vxMemory);
    ref.SetPixelFormat(k.to);
    b->SetPixelFormat(k.to);
    EXPECT_EQ(b->Location(), vxTBitmap);
    EXPECT_EQ(b->VclBitmap()->PixelFormat(), k.platform);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(b->Pixels(x, y), ref.Pixels(x, y)) << x << "," << y;
  }
  // A format no platform bitmap holds raises and keeps the image.
  auto b = Pattern(vx24RGB, 7, 5, vxTBitmap);
  const auto before = Pixels(*b);
  // vx48RGB has no platform form; the exception leaves the format and the rows as they were.
  EXPECT_THROW(b->SetPixelFormat(vx48RGB), EVXException);
  EXPECT_EQ(b->PixelFormat(), vx24RGB);
  EXPECT_EQ(Pixels(*b), before);
}

TEST(TBitmapUtils, CopiesAndClonesOfPlatformBitmaps) {
  TBitmap empty;
  empty.SetPixelFormat(pf8bit);
  TBitmap dest(5, 5, pf24bit);
  // An empty 8-bit source turns the 5 x 5 24-bit target into a 1 x 1 8-bit one, not an error.
  VXCopyTBitmap(&empty, &dest);
  EXPECT_EQ(dest.Width(), 1);
  EXPECT_EQ(dest.Height(), 1);
  EXPECT_EQ(dest.PixelFormat(), pf8bit);

  auto src = Pattern(vx8p, 9, 4);
  TBitmap platform;
  src->CopyToTBitmap(&platform);
  auto clone = VXCloneTBitmap(&platform);
  EXPECT_EQ(clone->PixelFormat(), pf8bit);
  EXPECT_EQ(Pixels(*clone), Pixels(platform));
  EXPECT_EQ(clone->Palette()[7].rgbRed, platform.Palette()[7].rgbRed);
  // The clone has its own pixel storage, yet the same pixels and colour table.
  EXPECT_NE(clone->ScanLine(0), platform.ScanLine(0));
}

TEST(TBitmapCanvas, CurrentAlphaDrawsGreyLevelsIntoAnAlphaChannel) {
  TVXBitmap image(8, 6, vx24RGB);
  TVXBitmap* alpha = image.AlphaChannel();
  // Setting a current alpha moves the channel into an 8-bit grey platform bitmap, so that its
  // canvas draws that level.
  alpha->SetCanvasCurrentAlpha(100);
  EXPECT_EQ(alpha->Location(), vxTBitmap);
  EXPECT_EQ(alpha->PixelFormat(), vx8g);
  EXPECT_EQ(alpha->VclBitmap()->PixelFormat(), pf8bit);
  alpha->Canvas()->FillRect(TRect{1, 1, 4, 3});
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 8; ++x) {
      const bool in = x >= 1 && x < 4 && y >= 1 && y < 3;
      // FillRect excludes right and bottom, so columns 1 to 3 of rows 1 and 2 get 100, and every
      // other pixel keeps the starting value 255.
      ASSERT_EQ(alpha->Pixels_vx8(x, y), in ? 100 : 255) << x << "," << y;
    }
  EXPECT_EQ(image.Alpha(2, 2), 100);
}

TEST(TBitmapRender, CanvasWithAlphaEqualsRenderingIntoTheSamePixels) {
  auto src = Pattern(vx24RGB, 6, 4);
  TVXBitmap* a = src->AlphaChannel();
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 6; ++x) a->SetPixels_vx8(x, y, uint8_t(128 + x * 10 - y * 20));
  auto background = Pattern(vx24RGB, 12, 9);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 12; ++x) background->SetPixels_vx24RGB(x, y, TRGB{uint8_t(x * 20), 90, uint8_t(y * 25)});
  // The oracle: rendering into a library bitmap holding the same pixels.
  TVXBitmap ref(background.get());
  // The source is placed at (3,2) in its full 6 x 4 size, at opacity 255.
  src->RenderToTVXBitmapEx(&ref, 3, 2, 6, 4, 0, 0, 6, 4, true, 255, rfNone, vxlNormal, 1);
  // Into a canvas: a platform bitmap with those pixels.
  TBitmap platform;
  background->CopyToTBitmap(&platform);
  src->DrawToCanvasWithAlpha(platform.Canvas(), 3, 2, 255, 1);
  TVXBitmap got;
  got.CopyFromTBitmap(&platform);
  EXPECT_EQ(Pixels(got), Pixels(ref));
  // RenderToTBitmapEx stretches into a 24-bit platform bitmap.
  TBitmap target;
  background->CopyToTBitmap(&target);
  src->RenderToTBitmapEx(&target, 3, 2, 6, 4, 0, 0, 6, 4, true, 255, rfNone, vxlNormal, 1);
  TVXBitmap got2;
  got2.CopyFromTBitmap(&target);
  EXPECT_EQ(Pixels(got2), Pixels(ref));
  TBitmap grey(4, 4, pf8bit);
  // An 8-bit target is refused with an exception; stretching needs 24 bits here.
  EXPECT_THROW(src->RenderToTBitmapEx(&grey, 0, 0, 4, 4, 0, 0, 6, 4, 255, rfNone, vxlNormal, 1), EVXException);
}

TEST(TDibBitmap, AllocationAndResizing) {
  TVXDibbitmap d;
  // A fresh DIB bitmap refuses vx8g and allocates no bits.
  EXPECT_FALSE(d.Allocate(4, 4, vx8g));
  EXPECT_EQ(d.Bits(), nullptr);
  ASSERT_TRUE(d.AllocateBits(5, 3, 24));
  uint8_t* bits = d.Bits();
  HBITMAP section = d.DIB();
  // 5 pixels at 24 bits are 15 bytes, padded to the 4-byte multiple 16.
  EXPECT_EQ(d.Rowlen(), 16);
  EXPECT_EQ(d.PixelFormat(), vx24RGB);
  // Rows are bottom-up, so row 0 of 3 is the last one in the block: bits + 2 * 16.
  EXPECT_EQ(d.GetScanLine(0), bits + 2 * 16);  // bottom-up
  EXPECT_FALSE(d.AllocateBits(0, 5, 24));
  EXPECT_FALSE(d.AllocateBits(5, 0, 1));
  EXPECT_EQ(d.Bits(), bits);  // the previous section stays
  EXPECT_EQ(d.DIB(), section);
  EXPECT_EQ(d.Width(), 5);
  EXPECT_THROW(d.SetWidth(3), EVXException);
  try {
    d.SetHeight(3);
  } catch (const EVXException& e) {
    // Resizing raises with this message in place of reallocating the section.
    EXPECT_STREQ(e.what(), "Cannot resize TVXDibBitmap");
  }
  ASSERT_TRUE(d.Allocate(9, 2, vx1g));
  EXPECT_EQ(d.PixelFormat(), vx1g);
  // 9 pixels at 1 bit need 2 bytes, padded to 4.
  EXPECT_EQ(d.Rowlen(), 4);
  // Its DC draws into the section.
  SetPixel(d.GetHDC(), 8, 0, RGB(255, 255, 255));
  // x = 8 is the first pixel of byte 1, so it sets that byte's top bit: 0x80.
  EXPECT_EQ(static_cast<uint8_t*>(d.GetScanLine(0))[1], 0x80);
  TVXDibbitmap copy;
  copy.Assign(&d);
  EXPECT_EQ(copy.Width(), 9);
  EXPECT_EQ(static_cast<uint8_t*>(copy.GetScanLine(0))[1], 0x80);
  TBitmap platform;
  copy.CopyToTBitmap(&platform);
  EXPECT_EQ(platform.PixelFormat(), pf1bit);
  EXPECT_EQ(static_cast<uint8_t*>(platform.ScanLine(0))[1], 0x80);
}

TEST(TDibBitmap, CopiesBetweenBitmapsAndSections) {
  for (TVXPixelFormat pf : {vx1g, vx24RGB}) {
    SCOPED_TRACE(int(pf));
    auto src = Pattern(pf, 13, 6);
    TVXDibbitmap d;
    ASSERT_TRUE(d.Allocate(5, 4, pf));
    // A rectangle reaching past the bitmap is clipped to both sides.
    src->CopyToTDibBitmap(&d, 10, 3, 20, 20);
    TVXBitmap back;
    back.CopyFromTDibBitmap(&d);
    ASSERT_EQ(back.PixelFormat(), pf);
    ASSERT_EQ(back.Width(), 5);
    for (int32_t y = 0; y < 3; ++y)
      for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(back.Pixels(x, y), src->Pixels(10 + x, 3 + y)) << x << "," << y;
    // Pasting at (-2, 4) of a copy: clipped on the left and at the bottom.
    TVXBitmap dest(src.get());
    // Section columns 2 to 4 land on x 0 to 2, and section rows 0 and 1 land on y 4 and 5;
    // everything else keeps the source.
    dest.MergeFromTDibBitmap(&d, -2, 4);
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 13; ++x) {
        const bool in = x < 3 && y >= 4;
        const TRGB want = in ? back.Pixels(x + 2, y - 4) : src->Pixels(x, y);
        ASSERT_EQ(dest.Pixels(x, y), want) << x << "," << y;
      }
    // A mismatched format copies nothing.
    TVXBitmap other(4, 4, pf == vx1g ? vx24RGB : vx1g);
    other.Fill(0);
    const auto before = Pixels(other);
    other.MergeFromTDibBitmap(&d, 0, 0);
    // Neither the merge nor the copy may touch either side when the formats differ; the section is
    // read back to show it kept the earlier pixels.
    other.CopyToTDibBitmap(&d, 0, 0, 4, 4);
    EXPECT_EQ(Pixels(other), before);
    TVXBitmap again;
    again.CopyFromTDibBitmap(&d);
    EXPECT_EQ(Pixels(again), Pixels(back));
  }
  TVXBitmap platformHeld;
  platformHeld.SetLocation(vxTBitmap);
  TVXDibbitmap d;
  ASSERT_TRUE(d.AllocateBits(3, 2, 24));
  std::memset(d.Bits(), 0x42, size_t(d.Rowlen()) * 2);
  // The copy keeps the vxTBitmap location and makes a 24-bit platform bitmap. Every byte 0x42
  // reads back as a grey pixel.
  platformHeld.CopyFromTDibBitmap(&d);
  EXPECT_EQ(platformHeld.Location(), vxTBitmap);
  EXPECT_EQ(platformHeld.VclBitmap()->PixelFormat(), pf24bit);
  EXPECT_EQ(platformHeld.Pixels(2, 1), (TRGB{0x42, 0x42, 0x42}));
}

TEST(TBitmapDIB, CreateDIBUsesTheDefaultResolutionAndCopyFromDIBReadsItBack) {
  auto* s = VXGetGlobalSettings();
  const int32_t dx = s->DefaultDPIX(), dy = s->DefaultDPIY();
  s->SetDefaultDPIX(150);
  s->SetDefaultDPIY(72);
  // The vector is static because the hook takes a lambda with no captures, which can only reach it
  // that way.
  static std::vector<std::string> lines;
  lines.clear();
  const TVXPrintLogProc saved = VXPrintLogHook;
  VXPrintLogHook = [](const std::string& t) { lines.push_back(t); };
  for (TVXPixelFormat pf : {vx1g, vx8g, vx8p, vx24RGB, vx48RGB}) {
    SCOPED_TRACE(int(pf));
    auto src = Pattern(pf, 9, 5);
    if (pf == vx48RGB)
      for (int32_t y = 0; y < 5; ++y)
        for (int32_t x = 0; x < 9; ++x)
          src->SetPixels_vx48RGB(x, y, TRGB48{uint16_t(x * 7000 + y), uint16_t(y * 9000 + 77), uint16_t(x * y * 900)});
    HGLOBAL h = src->CreateDIB();
    ASSERT_NE(h, nullptr);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
    auto u32 = [](const uint8_t* q) { return uint32_t(q[0]) | q[1] << 8 | q[2] << 16 | uint32_t(q[3]) << 24; };
    // Offsets 24 and 28 of the 40-byte BITMAPINFOHEADER are the pixels-per-metre fields: trunc(150
    // * 39.37) = 5905 and trunc(72 * 39.37) = 2834.
    EXPECT_EQ(u32(p + 24), uint32_t(std::trunc(150 * 39.3700787)));
    EXPECT_EQ(u32(p + 28), uint32_t(std::trunc(72 * 39.3700787)));
    GlobalUnlock(h);
    TVXBitmap back;
    back.CopyFromDIB(h);
    for (int32_t y = 0; y < 5; ++y)
      for (int32_t x = 0; x < 9; ++x) ASSERT_EQ(back.Pixels(x, y), src->Pixels(x, y)) << x << "," << y;
    // The header and the pixels given apart.
    const auto* q = static_cast<const uint8_t*>(GlobalLock(h));
    // The colour table is 2 entries of 4 bytes for 1 bit and 256 of 4 for the 8-bit formats; the
    // test expects none for 24 or 48 bits.
    const size_t table = pf == vx1g ? 8 : (pf == vx24RGB || pf == vx48RGB) ? 0 : 1024;
    TVXBitmap apart;
    // Passes the header and the pixels as two pointers; the pixels start after the 40-byte header
    // and the table.
    apart.CopyFromDIB(q, q + 40 + table);
    GlobalUnlock(h);
    EXPECT_EQ(Pixels(apart), Pixels(back));
    // A part of it.
    HGLOBAL part = src->CreateDIB(2, 1, 6, 4);
    TVXBitmap cut;
    cut.CopyFromDIB(part);
    ASSERT_EQ(cut.Width(), 4);
    ASSERT_EQ(cut.Height(), 3);
    EXPECT_EQ(cut.Pixels(0, 0), src->Pixels(2, 1));
    GlobalFree(part);
    GlobalFree(h);
  }
  // The hook and resolutions are restored before the log is checked, so a failing check cannot
  // leave them changed.
  VXPrintLogHook = saved;
  s->SetDefaultDPIX(dx);
  s->SetDefaultDPIY(dy);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "_CopyBitmaptoDIBEx: begin");
}

TEST(TBitmapUtils, TextIsMeasuredAndShortenedOnACanvas) {
  TBitmap b(8, 8, pf24bit);
  TCanvas* c = b.Canvas();
  c->Font()->SetName("DejaVu Sans");
  c->Font()->SetHeight(-12);
  EXPECT_EQ(VXTextWidthW(c, "Hello World"), c->TextWidth("Hello World"));
  EXPECT_EQ(VXTextHeightW(c, "Hello World"), c->TextHeight("Hello World"));
  EXPECT_GT(VXTextWidthW(c, "Hello World"), VXTextWidthW(c, "Hello"));
  // A null canvas measures as 0 instead of failing.
  EXPECT_EQ(VXTextWidthW(nullptr, "x"), 0);
  struct Case {
    const char* s;
    int side;
    int maxWidth;  // -1: the width of want; -2: the width of s
    const char* want;
  } cases[] = {
      {"Hello World", 0, -2, "Hello World"},  // fits: unchanged
      {"Hello World", 1, -2, "Hello World"},
      {"Hello World", 0, -1, "Hello W..."},  // the first length - k - 1 characters
      {"Hello World", 1, -1, "...World"},    // from character k + 1 on
      {"Hello World", 0, 1, "H..."},         // nothing fits: the last shortening
      {"Hello World", 1, 1, "...d"},
      {"Hello World", 2, 1, "Hello World"},  // other sides leave the text alone
      {"W", 0, 1, "W"},                      // one character is never shortened
      {"", 1, 0, ""},
      {"Gr\xC3\xB6\xC3\x9F\xC3\xA9 \xC3\x84\xC3\x96\xC3\x9C", 0, -1, "Gr\xC3\xB6\xC3\x9F..."},
      {"Gr\xC3\xB6\xC3\x9F\xC3\xA9 \xC3\x84\xC3\x96\xC3\x9C", 1, -1, "...\xC3\x96\xC3\x9C"},
  };
  for (const Case& k : cases) {
    int max = k.maxWidth == -1 ? c->TextWidth(k.want) : k.maxWidth == -2 ? c->TextWidth(k.s) : k.maxWidth;
    std::string got = "stale";
    // got starts as "stale", so every case also checks that the output is overwritten. maxWidth -1
    // gives exactly the width of the expected text. Multi-byte characters are cut whole.
    VXTruncateTextToWidth(k.s, k.side, c, got, max);
    EXPECT_EQ(got, k.want) << k.s << " side " << k.side << " within " << max;
  }
  std::string got;
  // Without a canvas the text is returned whole, whatever the width.
  VXTruncateTextToWidth("Hello World", 0, nullptr, got, 1);
  EXPECT_EQ(got, "Hello World");
}
