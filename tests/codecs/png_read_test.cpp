// PNG reading: parameters, native formats, damaged and odd files.
#include <gtest/gtest.h>

#include <zlib.h>

#include "core/settings.h"
#include "io/codec_table.h"
#include "png_test_util.h"
#include "tests/core/library_environment.h"
#include "tests/core/runtime_state_guard.h"

using pngtest::RawImage;

VX_GUARD_PROCESS_STATE();
VX_START_LIBRARY_FOR_TESTS();

namespace {

// Builds an RGB test image whose rows hold a repeating byte pattern that depends on column and
// row, so rows differ from each other. Each pixel takes depth / 8 * 3 bytes, so 3 bytes at depth 8
// and 6 at depth 16. Depths below 8 would give empty rows.
RawImage Rgb(int w, int h, int depth = 8) {
  RawImage img;
  img.Width = w;
  img.Height = h;
  img.BitDepth = depth;
  img.ColorType = PNG_COLOR_TYPE_RGB;
  const int bytes = depth / 8 * 3;
  for (int y = 0; y < h; ++y) {
    std::vector<uint8_t> row(size_t(w * bytes));
    // The byte at index i of row y is (i * 7 + y * 13) modulo 256. For example, byte 2 of row 1 is
    // 27.
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 7 + y * 13);
    img.Rows.push_back(row);
  }
  return img;
}

TEST(PngRead, ResolutionFromPhysOrSettings) {
  const int32_t defX = VXGetGlobalSettings()->DefaultDPIX();
  // Each case either writes a pHYs chunk with the given pixels per metre or writes none. 3780 px/m
  // times 0.0254 is 96.01 dpi and is expected as 96. 2835 px/m gives 72.01 and is expected as 72.
  // Without pHYs, both axes take the default DPI from the global settings.
  struct Case {
    bool phys;
    png_uint_32 ppm;
    int32_t dpi;
  } cases[] = {{true, 3780, 96}, {true, 2835, 72}, {false, 0, defX}};
  for (const auto& c : cases) {
    RawImage img = Rgb(4, 2);
    img.HasPhys = c.phys;
    img.PpmX = img.PpmY = c.ppm;
    TVXBitmap bmp;
    TIOParamsVals p;
    ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), bmp, p));
    EXPECT_EQ(p.DpiX(), c.dpi) << c.ppm;
    EXPECT_EQ(p.DpiY(), c.dpi);
  }
}

TEST(PngRead, TextsInFileOrderWithoutInternationalText) {
  RawImage img = Rgb(3, 3);
  // "Caf\xE9" is Latin-1, the encoding of tEXt chunks. The reader is expected to hand it back as
  // UTF-8, so \xE9 becomes the two bytes \xC3\xA9. The international text chunk is written too but
  // must not appear in the lists.
  img.Texts = {{"Title", "Caf\xE9"}, {"Author", "Someone"}};
  img.InternationalTexts = {{"Comment", "not taken"}};
  TVXBitmap bmp;
  TIOParamsVals p;
  // Stale entries are seeded so the test can show that reading replaces the lists rather than
  // appending to them.
  p.PNG_TextKeys() = {"stale"};
  p.PNG_TextValues() = {"stale"};
  ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), bmp, p));
  EXPECT_EQ(p.PNG_TextKeys(), (std::vector<std::string>{"Title", "Author"}));
  EXPECT_EQ(p.PNG_TextValues(), (std::vector<std::string>{"Caf\xC3\xA9", "Someone"}));
  // a file without texts empties the lists
  ASSERT_TRUE(pngtest::Decode(pngtest::Encode(Rgb(2, 2)), bmp, p));
  EXPECT_TRUE(p.PNG_TextKeys().empty());
  EXPECT_TRUE(p.PNG_TextValues().empty());
}

TEST(PngRead, BackgroundAtTheFileSampleDepth) {
  // png_color_16 is written as {index, red, green, blue, gray}, and TRGB is compared as {blue,
  // green, red}. At depth 16, only the high byte of each sample counts: red 0xFF00, green 0x8000
  // and blue 0x0100 become {1, 0x80, 0xFF}. A 4-bit grey of 15 is the top of its range and scales
  // to 255. An 8-bit grey is repeated in all three channels.
  struct Case {
    int colorType, depth;
    png_color_16 bg;
    TRGB expected;
  } cases[] = {
      {PNG_COLOR_TYPE_RGB, 16, {0, 0xFF00, 0x8000, 0x0100, 0}, TRGB{1, 0x80, 0xFF}},
      {PNG_COLOR_TYPE_RGB, 8, {0, 200, 100, 50, 0}, TRGB{50, 100, 200}},
      {PNG_COLOR_TYPE_GRAY, 4, {0, 0, 0, 0, 15}, TRGB{255, 255, 255}},
      {PNG_COLOR_TYPE_GRAY, 8, {0, 0, 0, 0, 77}, TRGB{77, 77, 77}},
  };
  for (const auto& c : cases) {
    RawImage img;
    img.Width = 2;
    img.Height = 1;
    img.BitDepth = c.depth;
    img.ColorType = c.colorType;
    const int channels = c.colorType == PNG_COLOR_TYPE_RGB ? 3 : 1;
    // The pixels are all zero because only the bKGD value is under test. The row is sized from the
    // channel count and at least one byte per sample.
    img.Rows.push_back(std::vector<uint8_t>(size_t(2 * channels * std::max(1, c.depth / 8)), 0));
    img.HasBackground = true;
    img.Background = c.bg;
    TVXBitmap bmp;
    TIOParamsVals p;
    ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), bmp, p));
    EXPECT_EQ(p.PNG_Background(), c.expected) << c.colorType << "/" << c.depth;
  }
  // no bKGD: the value held before stays
  TVXBitmap bmp;
  // The preset {1, 2, 3} must survive a file that has no bKGD chunk.
  TIOParamsVals p;
  p.SetPNG_Background(TRGB{1, 2, 3});
  ASSERT_TRUE(pngtest::Decode(pngtest::Encode(Rgb(2, 2)), bmp, p));
  EXPECT_EQ(p.PNG_Background(), (TRGB{1, 2, 3}));
}

TEST(PngRead, PaletteIndexBeyondThePaletteReadsBlack) {
  // 1-bit image with a one-entry palette and set bits; 8-bit image with index 5 of two
  struct Case {
    // In the 1-bit case, row byte 0x40 sets only the second bit, so pixel 1 has index 1 in a
    // one-entry palette. In the 8-bit case, pixel 1 has index 5 in a two-entry palette. In both
    // cases pixel 0 has index 0.
    int depth;
    std::vector<png_color> pal;
    std::vector<uint8_t> row;
  } cases[] = {
      {1, {{200, 10, 20}}, {0x40}},
      {8, {{200, 10, 20}, {1, 2, 3}}, {0, 5, 1, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    RawImage img;
    img.Width = c.depth == 1 ? 3 : 3;
    img.Height = 1;
    img.BitDepth = c.depth;
    img.ColorType = PNG_COLOR_TYPE_PALETTE;
    img.Palette = c.pal;
    img.Rows = {c.row};
    const auto data = pngtest::Encode(img);
    ASSERT_FALSE(data.empty());
    TVXBitmap bmp;
    TIOParamsVals p;
    ASSERT_TRUE(pngtest::Decode(data, bmp, p));
    // Even palette images are expected as 24-bit RGB here, because native formats are not
    // requested. Palette entry {200, 10, 20} therefore reads as TRGB {20, 10, 200}, in
    // blue-green-red order.
    ASSERT_EQ(bmp.PixelFormat(), vx24RGB);
    EXPECT_EQ(bmp.Pixels_vx24RGB(0, 0), (TRGB{20, 10, 200})) << c.depth;
    EXPECT_EQ(bmp.Pixels_vx24RGB(1, 0), (TRGB{0, 0, 0})) << c.depth;
  }
}

TEST(PngRead, InterlacedOneBitPaletteKeepsEveryPass) {
  RawImage img;
  img.Width = 13;
  img.Height = 11;
  img.BitDepth = 1;
  img.ColorType = PNG_COLOR_TYPE_PALETTE;
  img.Palette = {{255, 0, 0}, {0, 0, 255}};
  for (int y = 0; y < img.Height; ++y) {
    std::vector<uint8_t> row(2, 0);
    // Pixels are packed most significant bit first, two bytes per 13-pixel row. A pixel uses index
    // 1 when (3x + 5y) mod 7 is below 3. For example, (1, 1) gives 8 mod 7 = 1, so it is index 1.
    for (int x = 0; x < img.Width; ++x)
      if ((x * 3 + y * 5) % 7 < 3) row[size_t(x / 8)] |= uint8_t(0x80 >> (x % 8));
    img.Rows.push_back(row);
  }
  TVXBitmap plain, interlaced;
  TIOParamsVals p1, p2;
  ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), plain, p1));
  img.Interlaced = true;
  ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), interlaced, p2));
  EXPECT_TRUE(p2.PNG_Interlaced());
  // The same file is decoded without and with Adam7 interlacing, and every pixel must agree.
  for (int y = 0; y < img.Height; ++y)
    for (int x = 0; x < img.Width; ++x)
      ASSERT_EQ(plain.Pixels_vx24RGB(x, y), interlaced.Pixels_vx24RGB(x, y)) << x << "," << y;
}

// Interlaced files decode pass by pass into the picture's own rows (and its
// alpha channel), each pass writing only its pixels: every format and size,
// with odd sizes where passes have no columns or rows, reads as the same
// image stored without interlacing.
TEST(PngRead, InterlacedFilesReadAsTheirPlainTwins) {
  // Trans asks for transparency: a tRNS list for palettes, or a grey key of 1 otherwise. Native
  // requests the decoder's native pixel format instead of expansion to RGB.
  struct Format {
    const char* Name;
    int ColorType, Depth;
    bool Trans, Native;
  } formats[] = {
      {"RGB", PNG_COLOR_TYPE_RGB, 8, false, false},
      {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false},
      {"RGBA 16", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, false},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false},
      {"1-bit palette", PNG_COLOR_TYPE_PALETTE, 1, false, false},
      {"1-bit palette with transparency", PNG_COLOR_TYPE_PALETTE, 1, true, false},
      {"4-bit palette", PNG_COLOR_TYPE_PALETTE, 4, false, true},
      {"8-bit palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, true, true},
      {"1-bit grey", PNG_COLOR_TYPE_GRAY, 1, false, false},
      {"1-bit grey with transparency", PNG_COLOR_TYPE_GRAY, 1, true, false},
      {"2-bit grey", PNG_COLOR_TYPE_GRAY, 2, false, false},
      {"8-bit grey", PNG_COLOR_TYPE_GRAY, 8, false, true},
      {"16-bit grey", PNG_COLOR_TYPE_GRAY, 16, false, true},
  };
  // The sizes include 1 x 1, 5 x 1 and 1 x 6. At these sizes several Adam7 passes have no columns
  // or no rows, so the decoder must skip empty passes.
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {5, 1}, {1, 6}, {9, 10}, {13, 11}};
  // The seed is not reset between images, so each format and size gets different random bits.
  uint32_t seed = 7;
  for (const Format& f : formats)
    for (const auto& [w, h] : sizes) {
      SCOPED_TRACE(std::string(f.Name) + " " + std::to_string(w) + " x " + std::to_string(h));
      RawImage img;
      img.Width = w;
      img.Height = h;
      img.BitDepth = f.Depth;
      img.ColorType = f.ColorType;
      const int samples = f.ColorType == PNG_COLOR_TYPE_RGB ? 3
                          : f.ColorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                          : f.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                                                                     : 1;
      const int bits = samples * f.Depth;
      for (int y = 0; y < h; ++y) {
        // Random samples; the bits past the last pixel stay 0.
        std::vector<uint8_t> row(size_t((w * bits + 7) / 8), 0);
        // A linear congruential step gives each sample bit; bit 16 of the new seed decides whether
        // the bit is set. Only the first w * bits bits are touched, which leaves the row padding
        // zero.
        for (int b = 0; b < w * bits; ++b)
          if (((seed = seed * 1103515245u + 12345u) >> 16) & 1) row[size_t(b / 8)] |= uint8_t(0x80 >> (b % 8));
        img.Rows.push_back(row);
      }
      if (f.ColorType == PNG_COLOR_TYPE_PALETTE) {
        // The palette gets one entry for every possible index, so no random index falls outside
        // it.
        for (int i = 0; i < (1 << f.Depth); ++i)
          img.Palette.push_back(png_color{uint8_t(i * 37), uint8_t(255 - i), uint8_t(i * 11)});
        // For an 8-bit palette this gives alpha to entries 0 through 3; all other entries stay
        // opaque. A 1-bit palette has only two entries, so its list is cut to {0, 100}.
        if (f.Trans) img.Trans = {0, 100, 255, 7};
        if (f.Trans && f.Depth == 1) img.Trans.resize(2);
      } else if (f.Trans) {
        // Grey value 1 is the transparent key, which for 1-bit grey means every white pixel.
        img.HasTransColor = true;
        img.TransColor.gray = 1;
      }
      TVXBitmap plain, interlaced;
      TIOParamsVals p1, p2;
      // Both decodes use the same native setting, so the pixel formats of the plain and interlaced
      // images must match.
      p1.IsNativePixelFormat = p2.IsNativePixelFormat = f.Native;
      ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), plain, p1));
      img.Interlaced = true;
      ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), interlaced, p2));
      ASSERT_TRUE(p2.PNG_Interlaced());
      ASSERT_EQ(interlaced.PixelFormat(), plain.PixelFormat());
      ASSERT_EQ(interlaced.Width(), w);
      ASSERT_EQ(interlaced.Height(), h);
      // The comparison runs bit by bit over only the w * pixelBits bits of a scanline, so row
      // padding in the bitmap's buffer is never compared.
      const int pixelBits = VXPixelFormatBitCount[plain.PixelFormat()];
      for (int y = 0; y < h; ++y) {
        const auto* a = static_cast<const uint8_t*>(plain.ScanLine(y));
        const auto* b = static_cast<const uint8_t*>(interlaced.ScanLine(y));
        // Bit b lives in byte b / 8 at position 7 - b % 8, counting from the most significant bit.
        for (int bit = 0; bit < w * pixelBits; ++bit)
          ASSERT_EQ((a[bit / 8] >> (7 - bit % 8)) & 1, (b[bit / 8] >> (7 - bit % 8)) & 1)
              << "row " << y << " bit " << bit;
      }
      ASSERT_EQ(interlaced.HasAlphaChannel(), plain.HasAlphaChannel());
      if (plain.HasAlphaChannel()) {
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(interlaced.AlphaChannel()->Pixels_vx8(x, y), plain.AlphaChannel()->Pixels_vx8(x, y))
                << x << "," << y;
      }
    }
}

// Transparency of the low-depth images: every palette depth and 1-bit grey keep
// it through reading and through writing the decoded image again.
TEST(PngRead, LowDepthTransparencyReachesTheAlphaChannel) {
  struct Case {
    int depth, colorType;
    bool interlaced;
  } cases[] = {
      {1, PNG_COLOR_TYPE_PALETTE, false}, {1, PNG_COLOR_TYPE_PALETTE, true}, {2, PNG_COLOR_TYPE_PALETTE, false},
      {4, PNG_COLOR_TYPE_PALETTE, false}, {8, PNG_COLOR_TYPE_PALETTE, false}, {1, PNG_COLOR_TYPE_GRAY, false},
      {1, PNG_COLOR_TYPE_GRAY, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth) + " type " + std::to_string(c.colorType) +
                 (c.interlaced ? " interlaced" : ""));
    RawImage img;
    img.Width = 11;
    img.Height = 9;
    img.BitDepth = c.depth;
    img.ColorType = c.colorType;
    img.Interlaced = c.interlaced;
    // Index (or grey bit) 0 is transparent; everything else opaque.
    auto index = [](int x, int y) { return (x / 2 + y) % 2; };
    if (c.colorType == PNG_COLOR_TYPE_PALETTE) {
      // The palette has two entries, and only entry 0 gets an alpha of 0 from tRNS. Entries
      // without a tRNS value are opaque under PNG rules. At depths above 1, only indices 0 and 1
      // are used.
      img.Palette = {{255, 0, 0}, {0, 0, 255}};
      img.Trans = {0};
    }
    for (int y = 0; y < img.Height; ++y) {
      // Each row takes (width * depth + 7) / 8 bytes. For example, 11 pixels at depth 2 take 3
      // bytes.
      std::vector<uint8_t> row(size_t((img.Width * c.depth + 7) / 8), 0);
      for (int x = 0; x < img.Width; ++x) {
        const int bit = x * c.depth;
        // The index is shifted to its most-significant-first slot. At depth 2 and x = 3, bit is 6,
        // so the shift is 8 - 2 - 6 = 0.
        row[size_t(bit / 8)] |= uint8_t(index(x, y) << (8 - c.depth - bit % 8));
      }
      img.Rows.push_back(row);
    }
    std::vector<uint8_t> file = pngtest::Encode(img);
    if (c.colorType == PNG_COLOR_TYPE_GRAY) {
      // The helper writes no grey key: tRNS (grey 0) goes in right after IHDR.
      uint8_t trns[] = {0, 0, 0, 2, 't', 'R', 'N', 'S', 0, 0, 0, 0, 0, 0};
      // A chunk CRC covers its type and data, here 4 + 2 bytes, and is stored big-endian in the
      // last four bytes.
      const uLong crc = crc32(0, trns + 4, 6);
      for (int i = 0; i < 4; ++i) trns[10 + i] = uint8_t(crc >> (24 - 8 * i));
      // Offset 33 is the 8-byte signature plus the 25-byte IHDR chunk: a 4-byte length, a 4-byte
      // type, 13 bytes of data and a 4-byte CRC. This places tRNS before IDAT, as PNG requires.
      file.insert(file.begin() + 8 + 25, trns, trns + sizeof trns);
    }
    TVXBitmap bmp;
    TIOParamsVals params;
    ASSERT_TRUE(pngtest::Decode(file, bmp, params));
    ASSERT_TRUE(bmp.HasAlphaChannel());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x)
        ASSERT_EQ(bmp.AlphaChannel()->Pixels_vx8(x, y), index(x, y) ? 255 : 0) << x << "," << y;

    // The decoded bitmap is written back with its own parameters and read again. Transparency must
    // survive this round trip.
    const std::vector<uint8_t> again = pngtest::EncodeBitmap(bmp, params);
    TVXBitmap back;
    TIOParamsVals backParams;
    ASSERT_TRUE(pngtest::Decode(again, back, backParams));
    ASSERT_TRUE(back.HasAlphaChannel());
    for (int y = 0; y < img.Height; ++y)
      for (int x = 0; x < img.Width; ++x) {
        ASSERT_EQ(back.AlphaChannel()->Pixels_vx8(x, y), index(x, y) ? 255 : 0) << x << "," << y;
        // Colour is compared only at opaque pixels; transparent pixels are checked by alpha alone.
        if (index(x, y)) {
          ASSERT_EQ(back.Pixels(x, y), bmp.Pixels(x, y)) << x << "," << y;
        }
      }
  }
}

TEST(PngRead, TruncatedStreamKeepsRowsBeforeTheCut) {
  RawImage img = Rgb(256, 128);
  // incompressible rows, so that the cut lands inside the image data
  uint32_t seed = 1;
  // The top byte of each LCG step fills the row, which leaves zlib little to compress. As a
  // result, the 98,304 bytes of pixels take up most of the file.
  for (auto& row : img.Rows)
    for (auto& b : row) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  auto data = pngtest::Encode(img);
  // Cutting the file at half its size drops the later rows and the IEND chunk.
  data.resize(data.size() / 2);
  TVXBitmap bmp;
  TIOParamsVals p;
  // The failed decode must return false without printing anything to stderr. The bitmap must still
  // be sized and must hold the rows that arrived.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(pngtest::Decode(data, bmp, p));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(bmp.Width(), 256);
  const TRGB first = bmp.Pixels_vx24RGB(0, 0);
  // Row 0's first three bytes are R, G, B; the pixel reads back as {B, G, R}.
  EXPECT_EQ(first, (TRGB{img.Rows[0][2], img.Rows[0][1], img.Rows[0][0]}));
}

// An interlaced stream that ends early keeps the passes it holds: each pass
// that came whole is in the picture, what never came stays transparent
// black.
TEST(PngRead, TruncatedInterlacedStreamKeepsItsFirstPasses) {
  RawImage img;
  img.Width = 256;
  img.Height = 256;
  img.ColorType = PNG_COLOR_TYPE_RGB_ALPHA;
  img.Interlaced = true;
  uint32_t seed = 5;
  for (int y = 0; y < img.Height; ++y) {
    std::vector<uint8_t> row(size_t(img.Width) * 4);
    for (auto& b : row) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    // Setting the low alpha bit gives every pixel a nonzero alpha. A 0 in the cut image can then
    // only mean a pixel that never arrived.
    for (size_t x = 3; x < row.size(); x += 4) row[x] |= 1;  // no pixel wholly transparent
    img.Rows.push_back(row);
  }
  TVXBitmap whole;
  TIOParamsVals p;
  const std::vector<uint8_t> file = pngtest::Encode(img);
  ASSERT_TRUE(pngtest::Decode(file, whole, p));
  // Incompressible rows: the passes take their share of the file (libpng
  // reads it in blocks of 8 KB, the last of which a cut loses). A cut at a
  // fifth holds the first four passes (an eighth of the pixels), one at two
  // thirds the first six (half of them) and part of the last.
  struct Case {
    double Cut;
    int WholePasses;
  } cases[] = {{0.2, 4}, {0.67, 6}};
  // Adam7: the pass of a pixel by its place in an 8 x 8 block.
  static const int kPassAt[8][8] = {{1, 6, 4, 6, 2, 6, 4, 6}, {7, 7, 7, 7, 7, 7, 7, 7}, {5, 6, 5, 6, 5, 6, 5, 6},
                                    {7, 7, 7, 7, 7, 7, 7, 7}, {3, 6, 4, 6, 3, 6, 4, 6}, {7, 7, 7, 7, 7, 7, 7, 7},
                                    {5, 6, 5, 6, 5, 6, 5, 6}, {7, 7, 7, 7, 7, 7, 7, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Cut);
    // The cut keeps the first size * Cut bytes, rounded down.
    const std::vector<uint8_t> cut(file.begin(), file.begin() + long(double(file.size()) * c.Cut));
    TVXBitmap bmp;
    TIOParamsVals q;
    EXPECT_FALSE(pngtest::Decode(cut, bmp, q));
    ASSERT_EQ(bmp.Width(), 256);
    ASSERT_TRUE(bmp.HasAlphaChannel());
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        // The Adam7 pass is looked up from the pixel's position modulo 8. Pixels of whole passes
        // must match the full decode. Pixels on row 255 are in pass 7, the last data in the file,
        // so they must still have alpha 0.
        const int pass = kPassAt[y % 8][x % 8];
        if (pass <= c.WholePasses) {
          ASSERT_EQ(bmp.Pixels_vx24RGB(x, y), whole.Pixels_vx24RGB(x, y)) << x << "," << y;
          ASSERT_EQ(bmp.AlphaChannel()->Pixels_vx8(x, y), whole.AlphaChannel()->Pixels_vx8(x, y)) << x << "," << y;
        } else if (pass == 7 && y == 255) {
          ASSERT_EQ(bmp.AlphaChannel()->Pixels_vx8(x, y), 0) << x << "," << y;
        }
      }
  }
}

TEST(PngRead, GarbageAndEmptyStreamsAreRefused) {
  // The inputs are an empty stream, the first three signature bytes alone, and 16 bytes that are
  // not a signature.
  const std::vector<std::vector<uint8_t>> inputs = {
      {}, {137, 80, 78}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
  for (const auto& in : inputs) {
    TVXBitmap bmp;
    TIOParamsVals p;
    EXPECT_FALSE(pngtest::Decode(in, bmp, p)) << in.size();
  }
}

TEST(PngRead, NativePixelFormats) {
  // 8-bit grey, 16-bit grey, 8-bit palette with transparency, 4-bit palette (expanded)
  {
    RawImage img;
    // With native formats requested, 8-bit grey stays one byte per pixel (vx8g).
    img.Width = 3, img.Height = 1, img.BitDepth = 8, img.ColorType = PNG_COLOR_TYPE_GRAY;
    img.Rows = {{0, 128, 255}};
    TVXBitmap bmp;
    TIOParamsVals p;
    p.IsNativePixelFormat = true;
    ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), bmp, p));
    ASSERT_EQ(bmp.PixelFormat(), vx8g);
    EXPECT_EQ(bmp.Pixels_vx8(1, 0), 128);
  }
  {
    RawImage img;
    img.Width = 2, img.Height = 1, img.BitDepth = 16, img.ColorType = PNG_COLOR_TYPE_GRAY;
    // 16-bit samples are stored big-endian in the file, so the bytes 0x12 0x34 read as 0x1234.
    img.Rows = {{0x12, 0x34, 0xAB, 0xCD}};
    TVXBitmap bmp;
    TIOParamsVals p;
    p.IsNativePixelFormat = true;
    ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), bmp, p));
    ASSERT_EQ(bmp.PixelFormat(), vx16g);
    EXPECT_EQ(bmp.Pixels_vx16g(0, 0), 0x1234);
    EXPECT_EQ(bmp.Pixels_vx16g(1, 0), 0xABCD);
  }
  {
    RawImage img;
    img.Width = 3, img.Height = 1, img.BitDepth = 8, img.ColorType = PNG_COLOR_TYPE_PALETTE;
    img.Palette = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    // tRNS gives entry 0 an alpha of 0 and entry 1 an alpha of 128. Entry 2 has no value, so it
    // reads as 255. The palette is kept as vx8p, with entries in {B, G, R} order.
    img.Trans = {0, 128};
    img.Rows = {{0, 1, 2}};
    TVXBitmap bmp;
    TIOParamsVals p;
    p.IsNativePixelFormat = true;
    ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), bmp, p));
    ASSERT_EQ(bmp.PixelFormat(), vx8p);
    EXPECT_EQ(bmp.Palette(2), (TRGB{90, 80, 70}));
    ASSERT_TRUE(bmp.HasAlphaChannel());
    EXPECT_EQ(bmp.AlphaChannel()->Pixels_vx8(0, 0), 0);
    EXPECT_EQ(bmp.AlphaChannel()->Pixels_vx8(1, 0), 128);
    EXPECT_EQ(bmp.AlphaChannel()->Pixels_vx8(2, 0), 255);
    EXPECT_EQ(p.ColorMapCount(), 3);
  }
  {
    RawImage img;
    img.Width = 2, img.Height = 1, img.BitDepth = 4, img.ColorType = PNG_COLOR_TYPE_PALETTE;
    img.Palette = {{10, 20, 30}, {40, 50, 60}};
    // 0x01 packs index 0 then index 1. A 4-bit palette has no native format here, so it expands to
    // RGB. The parameters still report the file's 4 bits and 1 sample.
    img.Rows = {{0x01}};
    TVXBitmap bmp;
    TIOParamsVals p;
    p.IsNativePixelFormat = true;
    ASSERT_TRUE(pngtest::Decode(pngtest::Encode(img), bmp, p));
    EXPECT_EQ(bmp.PixelFormat(), vx24RGB);
    EXPECT_EQ(bmp.Pixels_vx24RGB(1, 0), (TRGB{60, 50, 40}));
    EXPECT_EQ(p.BitsPerSample(), 4);
    EXPECT_EQ(p.SamplesPerPixel(), 1);
  }
}

TEST(PngRead, PreviewFillsOnlyTheParameters) {
  RawImage img = Rgb(7, 5, 16);
  TVXBitmap bmp;
  TIOParamsVals p;
  const auto data = pngtest::Encode(img);
  TVXMemStream in(data.data(), int64_t(data.size()));
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  // The last argument set to true asks for a preview. The header fields are filled in, but the
  // bitmap stays empty.
  VXReadPNGStream(&in, &bmp, p, pr, true);
  EXPECT_FALSE(aborting);
  EXPECT_TRUE(bmp.IsEmpty());
  EXPECT_EQ(p.Width(), 7);
  EXPECT_EQ(p.Height(), 5);
  EXPECT_EQ(p.BitsPerSample(), 16);
  EXPECT_EQ(p.SamplesPerPixel(), 3);
}

TEST(PngRead, ProgressOfAnInterlacedImage) {
  RawImage img = Rgb(9, 10);
  img.Interlaced = true;
  const auto data = pngtest::Encode(img);
  TVXMemStream in(data.data(), int64_t(data.size()));
  TVXBitmap bmp;
  TIOParamsVals p;
  bool aborting = false;
  std::vector<int32_t> seen;
  TProgressRec pr;
  pr.Aborting = &aborting;
  pr.fOnProgress = [&](void*, int32_t per) { seen.push_back(per); };
  VXReadPNGStream(&in, &bmp, p, pr, false);
  ASSERT_FALSE(aborting);
  ASSERT_FALSE(seen.empty());
  // The final progress report must be 100 even though the image arrives over seven passes.
  EXPECT_EQ(seen.back(), 100);
  EXPECT_EQ(pr.val, 70);
}

TEST(PngRead, SignatureProbe) {
  // Each probe sees two leading bytes before the candidate. The cases show that the first four
  // signature bytes, 137 80 78 71, decide the answer: zeros after them still count as PNG, while a
  // changed fourth byte or a three-byte stream does not.
  struct Case {
    std::vector<uint8_t> bytes;
    bool png;
  } cases[] = {
      {{137, 80, 78, 71, 0, 0, 0, 0}, true},
      {{137, 80, 78, 71, 13, 10, 26, 10, 0}, true},
      {{137, 80, 78}, false},
      {{137, 80, 78, 72, 13, 10, 26, 10}, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> data = {9, 9};
    data.insert(data.end(), c.bytes.begin(), c.bytes.end());
    TVXMemStream s(data.data(), int64_t(data.size()));
    s.SetPosition(2);
    EXPECT_EQ(VXIsPNGStream(&s), c.png) << c.bytes.size();
    // The probe must leave the stream position where it found it, at 2.
    EXPECT_EQ(s.Position(), 2);
  }
}

}  // namespace

namespace {

// Reads a PngSuite file whole, in 4 KB blocks. If the file cannot be opened, it returns an empty
// vector, which the test below treats as a missing suite.
std::vector<uint8_t> SuiteFile(const std::string& name) {
  std::vector<uint8_t> out;
  if (FILE* f = std::fopen((std::string(VX_PNGSUITE_DIR) + "/" + name).c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

TEST(PngRead, CutAndFlippedFilesNeverCrash) {
  for (const char* name : {"basn6a08.png", "basi3p01.png", "basi0g16.png", "tbrn2c08.png"}) {
    const auto whole = SuiteFile(name);
    if (whole.empty()) GTEST_SKIP() << "PngSuite missing";
    // every cut before the end of the image-end chunk is refused
    for (size_t k = 0; k < 24; ++k) {
      auto cut = whole;
      // The cut length is size * k / 24 with k below 24, so every cut ends before the last byte
      // and therefore inside or before IEND.
      cut.resize(whole.size() * k / 24);
      TVXBitmap bmp;
      TIOParamsVals p;
      EXPECT_FALSE(pngtest::Decode(cut, bmp, p)) << name << " cut at " << cut.size();
    }
    // a flipped byte is refused or decoded at the stated size
    for (size_t pos = 8; pos < whole.size(); pos += 7) {
      auto bad = whole;
      // Every seventh byte after the 8-byte signature is XORed with 0x5A, one flip per decode. The
      // flipped byte can land in a chunk header, in data or in a CRC.
      bad[pos] ^= 0x5A;
      TVXBitmap bmp;
      TIOParamsVals p;
      // A flip may still decode. When it does, the bitmap must match the size the parameters
      // report.
      if (pngtest::Decode(bad, bmp, p)) {
        EXPECT_EQ(bmp.Width(), p.Width()) << name << " flip at " << pos;
        EXPECT_EQ(bmp.Height(), p.Height());
      }
    }
  }
}

// Rows handed to a sink, in the order it asks for, or, when it declines them,
// to the bitmap: the pixels of a plain read either way. Interlaced images
// never reach the sink.
TEST(PngRead, RowsToASinkInEitherOrder) {
  // Builds a 37 x 5 encoded image of the given type and depth. Each row is filled with a byte
  // pattern, and a palette has every index defined. trans gives entry 0 an alpha of 0 and entry 1
  // an alpha of 128.
  auto image = [](int ct, int depth, bool interlaced, bool trans) {
    RawImage img;
    img.Width = 37;  // odd, past a vector of pixels
    img.Height = 5;
    img.ColorType = ct;
    img.BitDepth = depth;
    img.Interlaced = interlaced;
    const int samples = ct == PNG_COLOR_TYPE_RGB ? 3 : ct == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                        : ct == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    // Row bytes are rounded up from bits. For example, 37 pixels of 1-bit palette take 5 bytes.
    const size_t bytes = (size_t(img.Width) * size_t(samples * depth) + 7) / 8;
    if (ct == PNG_COLOR_TYPE_PALETTE) {
      for (int i = 0; i < (1 << depth); ++i)
        img.Palette.push_back(png_color{png_byte(i * 37), png_byte(255 - i * 11), png_byte(i * 5 + 3)});
      if (trans) img.Trans = {0, 128};
    }
    for (int y = 0; y < img.Height; ++y) {
      std::vector<uint8_t> row(bytes);
      for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i * 29 + size_t(y) * 71 + 5);
      // 8-bit palette values are reduced modulo the palette size.
      if (ct == PNG_COLOR_TYPE_PALETTE && depth == 8)
        for (auto& v : row) v = uint8_t(v % img.Palette.size());
      img.Rows.push_back(row);
    }
    return pngtest::Encode(img);
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> png;
    bool streamed;  // the rows may go to the sink
    bool alpha;
  } cases[] = {
      {"RGB", image(PNG_COLOR_TYPE_RGB, 8, false, false), true, false},
      {"RGB 16-bit", image(PNG_COLOR_TYPE_RGB, 16, false, false), true, false},
      {"RGBA", image(PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false), true, true},
      {"palette", image(PNG_COLOR_TYPE_PALETTE, 8, false, false), true, false},
      {"palette with transparency", image(PNG_COLOR_TYPE_PALETTE, 4, false, true), true, true},
      {"1-bit palette with transparency", image(PNG_COLOR_TYPE_PALETTE, 1, false, true), true, true},
      {"grey", image(PNG_COLOR_TYPE_GRAY, 8, false, false), true, false},
      {"grey and alpha", image(PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false), true, true},
      {"1-bit palette", image(PNG_COLOR_TYPE_PALETTE, 1, false, false), false, false},
      {"interlaced RGB", image(PNG_COLOR_TYPE_RGB, 8, true, false), false, false},
      {"interlaced RGBA", image(PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false), false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXBitmap plain;
    TIOParamsVals plainParams;
    ASSERT_TRUE(pngtest::Decode(c.png, plain, plainParams));
    ASSERT_EQ(plain.PixelFormat(), vx24RGB);
    ASSERT_EQ(plain.HasAlphaChannel(), c.alpha);
    // Every case is run with each channel order and with the sink both taking and declining the
    // rows.
    for (const bool rgb : {false, true})
      for (const bool take : {true, false}) {
        SCOPED_TRACE(std::string(rgb ? "R G B" : "B G R") + (take ? ", taken" : ", declined"));
        std::vector<uint8_t> colour, alpha;
        int32_t started = 0, rows = 0;
        TVXRowSink sink;
        sink.Rgb = rgb;
        // Start is called at most once, with the image size and whether alpha exists. Its return
        // value decides whether rows go to the sink or to the bitmap.
        sink.Start = [&](int32_t W, int32_t H, bool Alpha) {
          ++started;
          EXPECT_EQ(W, plain.Width());
          EXPECT_EQ(H, plain.Height());
          EXPECT_EQ(Alpha, c.alpha);
          return take;
        };
        // Row indices must arrive 0, 1, 2, and so on in order. Alpha is non-null exactly when the
        // image has alpha.
        sink.Row = [&](int32_t Y, const uint8_t* Colour, const uint8_t* Alpha) {
          EXPECT_EQ(Y, rows++);
          colour.insert(colour.end(), Colour, Colour + size_t(plain.Width()) * 3);
          EXPECT_EQ(Alpha != nullptr, c.alpha);
          if (Alpha != nullptr) alpha.insert(alpha.end(), Alpha, Alpha + plain.Width());
        };
        TVXBitmap bmp;
        TIOParamsVals params;
        TVXMemStream in(c.png.data(), int64_t(c.png.size()));
        bool aborting = false;
        TProgressRec pr;
        pr.Aborting = &aborting;
        VXReadPNGStream(&in, &bmp, params, pr, false, &sink);
        ASSERT_FALSE(aborting);
        EXPECT_EQ(started, c.streamed ? 1 : 0);
        // The expected colour is the plain decode's B, G, R bytes. For an RGB sink that takes the
        // rows, the first and third byte of each triple are swapped. A declined or unstreamed read
        // keeps the bitmap's B, G, R order.
        std::vector<uint8_t> wantColour, wantAlpha;
        for (int32_t y = 0; y < plain.Height(); ++y) {
          const auto* p = static_cast<const uint8_t*>(plain.GetScanLine(y));
          for (int32_t x = 0; x < plain.Width(); ++x) {
            const uint8_t b = p[x * 3], g = p[x * 3 + 1], r = p[x * 3 + 2];
            for (uint8_t v : {b, g, r}) wantColour.push_back(v);
            if (rgb && c.streamed && take) std::swap(wantColour[wantColour.size() - 3], wantColour.back());
          }
          if (c.alpha) {
            const auto* a = static_cast<const uint8_t*>(plain.AlphaChannel()->GetScanLine(y));
            wantAlpha.insert(wantAlpha.end(), a, a + plain.Width());
          }
        }
        // Streamed and taken: the sink must have every row and the bitmap is not checked.
        if (c.streamed && take) {
          EXPECT_EQ(rows, plain.Height());
          EXPECT_EQ(colour, wantColour);
          EXPECT_EQ(alpha, wantAlpha);
          continue;
        }
        // Declined: the bitmap holds what a read without a sink gives.
        EXPECT_EQ(rows, 0);
        ASSERT_EQ(bmp.Width(), plain.Width());
        ASSERT_EQ(bmp.PixelFormat(), vx24RGB);
        ASSERT_EQ(bmp.HasAlphaChannel(), c.alpha);
        std::vector<uint8_t> got, gotAlpha;
        for (int32_t y = 0; y < bmp.Height(); ++y) {
          const auto* p = static_cast<const uint8_t*>(bmp.GetScanLine(y));
          got.insert(got.end(), p, p + size_t(bmp.Width()) * 3);
          if (c.alpha) {
            const auto* a = static_cast<const uint8_t*>(bmp.AlphaChannel()->GetScanLine(y));
            gotAlpha.insert(gotAlpha.end(), a, a + bmp.Width());
          }
        }
        EXPECT_EQ(got, wantColour);
        EXPECT_EQ(gotAlpha, wantAlpha);
      }
  }
}

}  // namespace
