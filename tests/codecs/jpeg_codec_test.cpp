// The JPEG codec against libjpeg's own command-line tools: decoding equals
// djpeg, encoding equals cjpeg from the first DQT on, plus the marker tools.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "codecs/jpeg.h"
#include "core/bitmap.h"
#include "core/cmyk.h"
#include "core/icc.h"
#include "core/streams.h"
#include "io/iptc.h"
#include "io/markers.h"
#include "io/params.h"
#include "tests/codecs/jpeg_test_util.h"

using namespace jpegtest;

namespace {

// REQUIRE_TOOLS skips, rather than fails, each test that needs cjpeg or djpeg when either one is
// absent.
const std::string kCjpeg = "/usr/bin/cjpeg", kDjpeg = "/usr/bin/djpeg";

// GTEST_SKIP returns from the test body, so nothing after this runs unless both tools exist.
#define REQUIRE_TOOLS()                                                                   \
  if (!HaveTool(kCjpeg) || !HaveTool(kDjpeg)) GTEST_SKIP() << "cjpeg/djpeg (libjpeg-turbo-progs) missing"

// Everything one decode produces; Params has no owner and a test may preset fields such as the
// scale before calling Decode.
struct Decoded {
  TVXBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  bool Aborting = false;
  // The row count returned by VXReadJpegStream, compared against the image height or MaxRows.
  int32_t Rows = 0;
};

// Decodes Bytes as the I/O component's loader does (metadata and profile
// read), with the native pixel format when Native.
void Decode(const std::vector<uint8_t>& Bytes, Decoded& Out, bool Native = false, int32_t MaxRows = -1,
            bool ParamsOnly = false) {
  TVXMemStream s(Bytes.data(), int64_t(Bytes.size()));
  TProgressRec progress;
  // A refusal shows up as Out.Aborting, which the codec reaches through progress.Aborting.
  progress.Aborting = &Out.Aborting;
  Out.Rows = VXReadJpegStream(&s, nullptr, &Out.Bitmap, Out.Params, progress, ParamsOnly, false, true, false, true,
                              true, MaxRows, Native);
}

// Every pixel of a vx24RGB or vx8g bitmap equals the PNM.
void ExpectSamePixels(TVXBitmap& Bitmap, const Pnm& Ref) {
  ASSERT_EQ(Bitmap.Width(), Ref.Width);
  ASSERT_EQ(Bitmap.Height(), Ref.Height);
  // Counting stops after five mismatches, so a broken decode reports a handful of pixels rather
  // than thousands.
  int bad = 0;
  for (int y = 0; y < Ref.Height && bad < 5; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(Bitmap.GetScanLine(y));
    for (int x = 0; x < Ref.Width && bad < 5; ++x) {
      if (Bitmap.PixelFormat() == vx8g) {
        // Grey mismatches are only counted here; the final EXPECT_EQ reports them.
        if (row[x] != Ref.At(x, y, 0)) ++bad;
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const uint8_t want = Ref.Channels == 1 ? Ref.At(x, y, 0) : Ref.At(x, y, c);
        // Rows are stored BGR while the PNM is RGB, so reference channel c sits at byte 3x+2-c:
        // red at +2, blue at +0. A one-channel reference supplies all three bytes.
        if (row[3 * x + 2 - c] != want) {
          ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c;
          ++bad;
        }
      }
    }
  }
  EXPECT_EQ(bad, 0);
}

// The bytes of a JPEG from its first DQT marker on.
std::vector<uint8_t> FromFirstDQT(const std::vector<uint8_t>& J) {
  // Searches for the byte pair FF DB. Everything before it (SOI, the JFIF header with its density,
  // any APPn) is left out of the comparison. Input without a DQT yields an empty vector.
  for (size_t i = 0; i + 1 < J.size(); ++i)
    if (J[i] == 0xFF && J[i + 1] == 0xDB) return std::vector<uint8_t>(J.begin() + long(i), J.end());
  return {};
}

}  // namespace

TEST(JpegDecode, EqualsDjpegForEveryCodingChoice) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 67, 45);
  const struct {
    const char* Options;
    bool Grey;
  } cases[] = {
      {"-baseline", false},   {"-progressive", false}, {"-optimize", false}, {"-restart 1", false},
      {"-sample 2x2", false}, {"-sample 2x1", false},  {"-sample 1x1", false}, {"-grayscale", true},
      {"-rgb", false},        {"-quality 20 -smooth 30", false},
  };
  // For each option set, cjpeg writes a.jpg and djpeg's PNM of it is the reference; the default
  // decode must match it exactly and be vx24RGB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    ASSERT_EQ(Shell(kCjpeg + " " + c.Options + " -outfile " + (dir / "a.jpg") + " " + (dir / "src.ppm")), 0);
    ASSERT_EQ(Shell(kDjpeg + " -pnm -outfile " + (dir / "a.pnm") + " " + (dir / "a.jpg")), 0);
    Pnm ref;
    ASSERT_TRUE(ReadPnm(dir / "a.pnm", ref));
    Decoded d;
    Decode(ReadFile(dir / "a.jpg"), d);
    EXPECT_FALSE(d.Aborting);
    EXPECT_EQ(d.Rows, 45);
    EXPECT_EQ(d.Bitmap.PixelFormat(), vx24RGB);
    ExpectSamePixels(d.Bitmap, ref);
    // Reports the file's components: 1 for -grayscale, even though the default bitmap is RGB.
    EXPECT_EQ(d.Params.SamplesPerPixel(), c.Grey ? 1 : 3);
    EXPECT_EQ(d.Params.JPEG_Progressive(), std::string(c.Options) == "-progressive");
    // Only grey files get a second, native-format decode, which must give 8-bit grey with the same
    // values.
    if (c.Grey) {
      Decoded n;
      Decode(ReadFile(dir / "a.jpg"), n, true);
      EXPECT_EQ(n.Bitmap.PixelFormat(), vx8g);
      ExpectSamePixels(n.Bitmap, ref);
      EXPECT_EQ(n.Params.JPEG_ColorSpace(), ioJPEG_GRAYLEV);
    }
  }
}

// The most compressible pictures there are, flat ones, as cjpeg codes them
// in every way (Huffman with its tables or optimised ones, arithmetic,
// sequential and progressive, subsampled, full and grey) at 1024 x 1024:
// all load, whatever little data they hold (arithmetic coding codes them in
// a few bytes), and come out flat.
TEST(JpegDecode, FlatPicturesOfEveryCodingLoad) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  {
    // A flat 1024 x 1024 P6 image with every byte 128. It is written in its own scope so the file
    // is closed and flushed before cjpeg reads it.
    std::ofstream f(dir / "flat.ppm", std::ios::binary);
    f << "P6\n1024 1024\n255\n";
    const std::string row(1024 * 3, char(128));
    for (int y = 0; y < 1024; ++y) f << row;
  }
  for (const char* options :
       {"", "-optimize", "-progressive", "-arithmetic", "-arithmetic -progressive", "-sample 1x1 -optimize",
        "-sample 1x1 -arithmetic", "-sample 1x1 -arithmetic -progressive", "-grayscale -optimize",
        "-grayscale -arithmetic -progressive", "-restart 1 -arithmetic"}) {
    SCOPED_TRACE(options);
    ASSERT_EQ(Shell(kCjpeg + " " + options + " -outfile " + (dir / "a.jpg") + " " + (dir / "flat.ppm")), 0);
    Decoded d;
    Decode(ReadFile(dir / "a.jpg"), d);
    EXPECT_FALSE(d.Aborting);
    ASSERT_EQ(d.Rows, 1024);
    const auto* first = static_cast<const uint8_t*>(d.Bitmap.GetScanLine(0));
    EXPECT_EQ(first[0], 128);
    int bad = 0;
    // Samples a grid every 97 rows and 89 columns rather than every pixel; each sample's three
    // bytes must equal those of pixel (0,0).
    for (int y = 0; y < 1024 && bad < 5; y += 97) {
      const auto* row = static_cast<const uint8_t*>(d.Bitmap.GetScanLine(y));
      for (int x = 0; x < 1024 && bad < 5; x += 89)
        if (std::memcmp(row + 3 * x, first, 3) != 0) ++bad;
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(JpegDecode, ScaledDecodingEqualsDjpegScale) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 100, 61);
  ASSERT_EQ(Shell(kCjpeg + " -outfile " + (dir / "a.jpg") + " " + (dir / "src.ppm")), 0);
  const struct {
    TIOJPEGScale Scale;
    int Denominator;
  } cases[] = {{ioJPEG_HALF, 2}, {ioJPEG_QUARTER, 4}, {ioJPEG_EIGHTH, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Denominator);
    ASSERT_EQ(Shell(kDjpeg + " -pnm -scale 1/" + std::to_string(c.Denominator) + " -outfile " + (dir / "s.pnm") +
                  " " + (dir / "a.jpg")),
              0);
    Pnm ref;
    ASSERT_TRUE(ReadPnm(dir / "s.pnm", ref));
    Decoded d;
    // The scale is preset on Params before Decode. Afterwards JPEG_Scale_Used reports the
    // denominator and OriginalWidth stays 100, while the bitmap must match djpeg's 1/N output,
    // e.g. 13 columns at 1/8 (100/8 rounded up).
    d.Params.SetJPEG_Scale(c.Scale);
    Decode(ReadFile(dir / "a.jpg"), d);
    ExpectSamePixels(d.Bitmap, ref);
    EXPECT_EQ(d.Params.JPEG_Scale_Used(), c.Denominator);
    EXPECT_EQ(d.Params.OriginalWidth(), 100);
  }
}

TEST(JpegDecode, AutomaticScaleAndResolution) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 400, 300);
  ASSERT_EQ(Shell(kCjpeg + " -outfile " + (dir / "a.jpg") + " " + (dir / "src.ppm")), 0);
  std::vector<uint8_t> j = ReadFile(dir / "a.jpg");
  // Scale: the largest power of two that keeps both sides at the request.
  const struct {
    int W, H, Denominator;
  } cases[] = {{40, 30, 8}, {100, 100, 2}, {0, 30, 1}, {401, 1, 1}};
  for (const auto& c : cases) {
    Decoded d;
    d.Params.SetJPEG_Scale(ioJPEG_AUTOCALC);
    d.Params.SetWidth(c.W);
    d.Params.SetHeight(c.H);
    Decode(j, d);
    EXPECT_EQ(d.Params.JPEG_Scale_Used(), c.Denominator) << c.W << "x" << c.H;
    // The width is checked as 400/N rounded up, e.g. 50 at 1/8.
    EXPECT_EQ(d.Bitmap.Width(), (400 + c.Denominator - 1) / c.Denominator);
  }
  // Density: patch the JFIF header (offsets 13: unit, 14: X, 16: Y).
  ASSERT_EQ(j[2], 0xFF);
  // Bytes 2-3 must be the APP0 marker, so that the fixed offsets 13-17 land on the JFIF unit and
  // densities.
  ASSERT_EQ(j[3], 0xE0);
  const struct {
    uint8_t Unit;
    uint16_t X, Y;
    int DpiX, DpiY;
  } res[] = {{2, 28, 28, 71, 71}, {1, 300, 150, 300, 150}, {0, 1, 1, 1, 1}};
  for (const auto& r : res) {
    j[13] = r.Unit;
    j[14] = uint8_t(r.X >> 8), j[15] = uint8_t(r.X);
    j[16] = uint8_t(r.Y >> 8), j[17] = uint8_t(r.Y);
    Decoded d;
    // A ParamsOnly decode: header fields fill Params but no pixels are decoded.
    Decode(j, d, false, -1, true);
    EXPECT_EQ(d.Params.DpiX(), r.DpiX);
    EXPECT_EQ(d.Params.DpiY(), r.DpiY);
    EXPECT_EQ(d.Params.Width(), 400);  // parameters only: the bitmap stays empty
    EXPECT_TRUE(d.Bitmap.IsEmpty());
  }
}

TEST(JpegDecode, JunkBeforeTheImageMaxRowsAndDamage) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 64, 100);
  ASSERT_EQ(Shell(kCjpeg + " -outfile " + (dir / "a.jpg") + " " + (dir / "src.ppm")), 0);
  const std::vector<uint8_t> j = ReadFile(dir / "a.jpg");
  // Leading zero bytes before the image are skipped only up to a limit: 100 and 149 load, 150
  // aborts, which pins the boundary between 149 and 150.
  for (size_t junk : {size_t(100), size_t(149), size_t(150)}) {
    std::vector<uint8_t> b(junk, 0);
    b.insert(b.end(), j.begin(), j.end());
    Decoded d;
    Decode(b, d);
    EXPECT_EQ(d.Aborting, junk >= 150) << junk;
  }
  {
    Decoded d;
    // MaxRows 10 stops after ten of the 100 rows and still counts as success.
    Decode(j, d, false, 10);
    EXPECT_EQ(d.Rows, 10);
    EXPECT_FALSE(d.Aborting);
  }
  {
    Decoded d;
    Decode({}, d);
    EXPECT_TRUE(d.Aborting);
    EXPECT_EQ(d.Rows, 0);
  }
  {
    // Cut inside the entropy-coded data: decodes with warnings, no abort.
    std::vector<uint8_t> cut(j.begin(), j.begin() + long(j.size() / 2));
    Decoded d;
    Decode(cut, d);
    EXPECT_FALSE(d.Aborting);
    EXPECT_GT(d.Params.JPEG_WarningTot(), 0);
    const std::string last = VXJpegMessageText(d.Params.JPEG_WarningCode());
    EXPECT_TRUE(last == "Premature end of JPEG file" || last == "Corrupt JPEG data: premature end of data segment")
        << last;
  }
  {
    // A header cut short: refused.
    std::vector<uint8_t> cut(j.begin(), j.begin() + 40);
    Decoded d;
    Decode(cut, d);
    EXPECT_TRUE(d.Aborting);
  }
  {
    // A frame far larger than the stream could hold at one bit of code a
    // block: refused before the codec makes its buffers (for a progressive
    // image, the coefficients of the whole frame). The same header with the
    // file's own size loads what is there.
    ASSERT_EQ(Shell(kCjpeg + " -progressive -outfile " + (dir / "p.jpg") + " " + (dir / "src.ppm")), 0);
    const std::vector<uint8_t> p = ReadFile(dir / "p.jpg");
    // Looks for the SOF2 marker that -progressive writes. After the marker come a 2-byte length
    // and a 1-byte precision, so bytes +5..+6 hold the height and +7..+8 the width, both
    // big-endian.
    size_t sof = 2;
    while (sof + 9 < p.size() && !(p[sof] == 0xFF && p[sof + 1] == 0xC2)) ++sof;
    ASSERT_LT(sof + 9, p.size());
    // Side 0 keeps the real 64x100 header and loads what the first 400 bytes hold. Side 4000
    // rewrites both dimensions in the same 400 bytes, which must abort and leave a 0-wide bitmap.
    for (uint16_t side : {uint16_t(0), uint16_t(4000)}) {
      std::vector<uint8_t> b(p.begin(), p.begin() + long(std::min<size_t>(p.size(), 400)));
      // The high byte goes to +5 and +7, the low byte to +6 and +8.
      if (side) b[sof + 5] = b[sof + 7] = uint8_t(side >> 8), b[sof + 6] = b[sof + 8] = uint8_t(side);
      Decoded d;
      Decode(b, d);
      EXPECT_EQ(d.Aborting, side != 0) << side;
      EXPECT_EQ(d.Bitmap.Width(), side ? 0 : 64);
    }
  }
  {
    // Arithmetic coding has no bit a block: a plain 4000 x 3000 frame takes
    // about 130 bytes and is no damage.
    {
      std::ofstream pgm(dir / "plain.pgm", std::ios::binary);
      // Twelve million bytes of grey 200; the ASSERT_LT below checks that arithmetic coding packs
      // them into under 1000 bytes before any decode.
      pgm << "P5\n4000 3000\n255\n" << std::string(size_t(4000) * 3000, char(200));
    }
    ASSERT_EQ(Shell(kCjpeg + " -arithmetic -outfile " + (dir / "plain.jpg") + " " + (dir / "plain.pgm")), 0);
    const std::vector<uint8_t> a = ReadFile(dir / "plain.jpg");
    ASSERT_LT(a.size(), 1000u);
    Decoded d;
    // A native decode, so the result is 8-bit grey and byte 3999 of row 2999 is the last pixel.
    Decode(a, d, true);
    EXPECT_FALSE(d.Aborting);
    ASSERT_EQ(d.Bitmap.Width(), 4000);
    ASSERT_EQ(d.Bitmap.Height(), 3000);
    EXPECT_EQ(static_cast<const uint8_t*>(d.Bitmap.GetScanLine(2999))[3999], 200);
  }
  // Bit flips anywhere never crash; the result is a load or a refusal.
  for (size_t i = 0; i < j.size(); i += 7) {
    std::vector<uint8_t> b = j;
    b[i] ^= 0x5A;
    Decoded d;
    Decode(b, d);
  }
}

TEST(JpegDecode, MessageTexts) {
  const struct {
    int Code;
    const char* Text;
  } cases[] = {{68, "Unsupported marker type ?"},
               {11, "Bogus marker length"},
               {121, "Corrupt JPEG data: found marker ? instead of RST?"},
               {119, "Warning: unknown JFIF revision number ?"},
               {73, ""},
               {74, ""},
               {124, "Corrupted"},
               {-1, "Corrupted"}};
  // Parameters in a message appear as ?; codes 73 and 74 give empty text, and both 124 and -1 give
  // Corrupted.
  for (const auto& c : cases) EXPECT_EQ(VXJpegMessageText(c.Code), c.Text) << c.Code;
}

TEST(JpegEncode, EqualsCjpegFromTheFirstDQT) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 53, 37, 7);
  Pnm src;
  ASSERT_TRUE(ReadPnm(dir / "src.ppm", src));
  TVXBitmap bmp;
  ASSERT_TRUE(bmp.Allocate(src.Width, src.Height, vx24RGB));
  // The PPM's RGB samples are copied in the same BGR byte order that the decoder produces.
  for (int y = 0; y < src.Height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(bmp.GetScanLine(y));
    for (int x = 0; x < src.Width; ++x)
      for (int c = 0; c < 3; ++c) row[3 * x + 2 - c] = src.At(x, y, c);
  }
  // Each row pairs cjpeg options with the matching parameters: 2x2 as ioJPEG_HIGH, 2x1 as
  // ioJPEG_MEDIUM, 1x1 as ioJPEG_NONE.
  const struct {
    const char* Options;
    int Quality;
    TIOJPEGCromaSubsampling Sampling;
    TIOJPEGDctMethod Dct;
    bool Optimize, Progressive;
    int Smooth;
    TIOJPEGColorspace Space;
  } cases[] = {
      {"-quality 80 -sample 2x2", 80, ioJPEG_HIGH, ioJPEG_ISLOW, false, false, 0, ioJPEG_YCbCr},
      {"-quality 50 -sample 2x1 -dct fast", 50, ioJPEG_MEDIUM, ioJPEG_IFAST, false, false, 0, ioJPEG_YCbCr},
      {"-quality 95 -sample 1x1 -dct float -optimize", 95, ioJPEG_NONE, ioJPEG_FLOAT, true, false, 0,
       ioJPEG_YCbCr},
      {"-quality 75 -sample 2x2 -progressive", 75, ioJPEG_HIGH, ioJPEG_ISLOW, false, true, 0, ioJPEG_YCbCr},
      {"-quality 75 -sample 2x2 -smooth 20", 75, ioJPEG_HIGH, ioJPEG_ISLOW, false, false, 20, ioJPEG_YCbCr},
      {"-quality 60 -grayscale", 60, ioJPEG_HIGH, ioJPEG_ISLOW, false, false, 0, ioJPEG_GRAYLEV},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Options);
    // -baseline is prepended to every case, which limits cjpeg's quantisation tables to 8-bit
    // values.
    ASSERT_EQ(Shell(kCjpeg + " -baseline " + c.Options + " -outfile " + (dir / "ref.jpg") + " " + (dir / "src.ppm")),
              0);
    TIOParamsVals p(nullptr);
    p.SetJPEG_Quality(c.Quality);
    p.SetJPEG_CromaSubsampling(c.Sampling);
    p.SetJPEG_DCTMethod(c.Dct);
    p.SetJPEG_OptimalHuffman(c.Optimize);
    p.SetJPEG_Progressive(c.Progressive);
    p.SetJPEG_Smooth(c.Smooth);
    p.SetJPEG_ColorSpace(c.Space);
    // The densities land only in the JFIF header before the DQT, so they don't disturb the
    // comparison and are checked separately below.
    p.SetDpiX(300);
    p.SetDpiY(200);
    TMemoryStream out;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    VXWriteJpegStream(&out, &bmp, p, progress);
    EXPECT_FALSE(aborting);
    const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
    const std::vector<uint8_t> ours(m, m + out.Size());
    EXPECT_EQ(FromFirstDQT(ours), FromFirstDQT(ReadFile(dir / "ref.jpg")));
    // JFIF density in dots per inch.
    ASSERT_GT(ours.size(), 18u);
    // Unit byte 1 means dots per inch; the densities follow big-endian at offsets 14 and 16.
    EXPECT_EQ(ours[13], 1);
    EXPECT_EQ((ours[14] << 8) | ours[15], 300);
    EXPECT_EQ((ours[16] << 8) | ours[17], 200);
  }
}

// JFIF densities are 16-bit: a resolution above 65535 is stored as 65535, not wrapped.
TEST(JpegEncode, ResolutionAboveSixteenBitsIsClamped) {
  TVXBitmap bmp;
  // Only header bytes 14-17 are checked, so the content of the 8x8 bitmap doesn't matter.
  ASSERT_TRUE(bmp.Allocate(8, 8, vx24RGB));
  struct Case {
    int32_t Dpi, Stored;
  } cases[] = {{65535, 65535}, {65536, 65535}, {70000, 65535}, {2000000000, 65535}, {300, 300}};
  for (const auto& c : cases) {
    TIOParamsVals p(nullptr);
    p.SetDpiX(c.Dpi);
    p.SetDpiY(c.Dpi);
    TMemoryStream out;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    VXWriteJpegStream(&out, &bmp, p, progress);
    ASSERT_FALSE(aborting);
    const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
    ASSERT_GT(out.Size(), 18);
    EXPECT_EQ((m[14] << 8) | m[15], c.Stored) << c.Dpi;
    EXPECT_EQ((m[16] << 8) | m[17], c.Stored) << c.Dpi;
  }
}

TEST(JpegEncode, EmptyBitmapAbortsAndPaletteImagesEncodeTheirColours) {
  TVXBitmap empty;
  TIOParamsVals p(nullptr);
  TMemoryStream out;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // An empty bitmap sets aborting instead of producing an image.
  VXWriteJpegStream(&out, &empty, p, progress);
  EXPECT_TRUE(aborting);

  TVXBitmap pal;
  ASSERT_TRUE(pal.Allocate(16, 16, vx8p));
  pal.SetPalette(0, TRGB{0, 0, 255});  // red (blue, green, red order)
  // Every pixel takes palette index 0.
  pal.Fill(0);
  aborting = false;
  p.SetJPEG_Quality(95);
  VXWriteJpegStream(&out, &pal, p, progress);
  ASSERT_FALSE(aborting);
  EXPECT_EQ(pal.PixelFormat(), vx8p);  // the caller's bitmap is left alone
  const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
  Decoded d;
  Decode(std::vector<uint8_t>(m, m + out.Size()), d);
  // Pixel (8,8) from the middle of the decode: byte +2 (red) must be near 254 and byte +0 (blue)
  // near 0, within 2 for JPEG loss.
  const uint8_t* row = static_cast<const uint8_t*>(d.Bitmap.GetScanLine(8));
  EXPECT_NEAR(row[3 * 8 + 2], 254, 2);
  EXPECT_NEAR(row[3 * 8], 0, 2);
}

TEST(JpegMarkers, MarkersKeptWrittenBackAndIPTCInjected) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 32, 24);
  ASSERT_EQ(Shell(kCjpeg + " -outfile " + (dir / "a.jpg") + " " + (dir / "src.ppm")), 0);
  const std::vector<uint8_t> plain = ReadFile(dir / "a.jpg");

  // Inject into a JFIF file: the APP13 goes right after the APP0.
  TVXIPTCInfoList iptc;
  iptc.AddStringItem(2, 120, "A caption");
  auto inject = [&](const std::vector<uint8_t>& In, const TVXIPTCInfoList& L, std::vector<uint8_t>& Out) {
    TVXMemStream in(In.data(), int64_t(In.size()));
    TMemoryStream out;
    TProgressRec progress;
    const bool ok = VXInjectJpegIPTC(&in, &out, L, progress);
    const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
    Out.assign(m, m + out.Size());
    return ok;
  };
  std::vector<uint8_t> withIptc;
  ASSERT_TRUE(inject(plain, iptc, withIptc));
  // The APP0 segment ends at 4 plus its length: 2 bytes of SOI, 2 of marker, then a length that
  // counts itself and the payload; the usual JFIF length of 16 puts app0End at 20.
  const size_t app0End = 4 + ((plain[4] << 8) | plain[5]);
  EXPECT_EQ(withIptc[app0End], 0xFF);
  EXPECT_EQ(withIptc[app0End + 1], 0xED);
  // Everything else byte for byte.
  const size_t segLen = 2 + ((withIptc[app0End + 2] << 8) | withIptc[app0End + 3]);
  std::vector<uint8_t> back(withIptc.begin(), withIptc.begin() + long(app0End));
  back.insert(back.end(), withIptc.begin() + long(app0End + segLen), withIptc.end());
  EXPECT_EQ(back, plain);

  // The records come back through the decoder's marker list.
  Decoded d;
  Decode(withIptc, d);
  ASSERT_EQ(d.Params.IPTC_Info().Count(), 1);
  // The injected APP13 must be the first entry in the decoder's marker list.
  EXPECT_EQ(d.Params.JPEG_MarkerList().IndexOf(0xED), 0);

  // Injecting again replaces in place; an empty list removes it.
  std::vector<uint8_t> again, removed;
  ASSERT_TRUE(inject(withIptc, iptc, again));
  EXPECT_EQ(again, withIptc);
  TVXIPTCInfoList none;
  ASSERT_TRUE(inject(withIptc, none, removed));
  EXPECT_EQ(removed, plain);

  // A trailer after the end of image is copied unchanged.
  std::vector<uint8_t> trailer = plain;
  trailer.insert(trailer.end(), {'T', 'R', 'A', 'I', 'L'});
  std::vector<uint8_t> out;
  ASSERT_TRUE(inject(trailer, iptc, out));
  EXPECT_EQ(std::vector<uint8_t>(out.end() - 5, out.end()), std::vector<uint8_t>({'T', 'R', 'A', 'I', 'L'}));

  // No APPn: before the DQT.
  std::vector<uint8_t> noApp(plain.begin(), plain.begin() + 2);
  noApp.insert(noApp.end(), plain.begin() + long(app0End), plain.end());
  ASSERT_TRUE(inject(noApp, iptc, out));
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[3], 0xED);

  // Too large for one segment: refused before anything is written.
  TVXIPTCInfoList huge;
  // Forty 2000-byte records, about 80000 bytes, exceed the 65535 bytes that one segment's 16-bit
  // length field can describe.
  for (int i = 0; i < 40; ++i) huge.AddStringItem(2, 25, std::string(2000, 'k'));
  EXPECT_FALSE(inject(plain, huge, out));
  EXPECT_TRUE(out.empty());
}

TEST(JpegMarkers, StreamLength) {
  REQUIRE_TOOLS();
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 30, 20);
  ASSERT_EQ(Shell(kCjpeg + " -outfile " + (dir / "a.jpg") + " " + (dir / "src.ppm")), 0);
  std::vector<uint8_t> b = ReadFile(dir / "a.jpg");
  const int64_t jpegLength = int64_t(b.size());
  // Five zero bytes are put before the file and 1000 bytes of 0xAB after it; measuring from
  // position 5 must give the JPEG's own length and leave the position at 5.
  b.insert(b.begin(), 5, 0x00);
  b.insert(b.end(), 1000, 0xAB);
  TVXMemStream s(b.data(), int64_t(b.size()));
  s.SetPosition(5);
  EXPECT_EQ(VXGetJpegStreamLength(&s), jpegLength);
  EXPECT_EQ(s.Position(), 5);
  // A segment length below 2 ends the walk.
  const uint8_t bad[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0x11, 0x22};
  TVXMemStream t(bad, sizeof bad);
  EXPECT_EQ(VXGetJpegStreamLength(&t), 6);
}

TEST(JpegMarkers, LargeProfileInChunksRoundTrips) {
  // The built-in CMYK profile is over 64 KB: it needs several APP2 chunks.
  TIOParamsVals p(nullptr);
  TVXICC real;
  real.Assign_CMYKProfile();
  ASSERT_TRUE(real.IsValid());
  ASSERT_GT(real.RawLength(), 64000);
  p.InputICCProfile().Assign(&real);
  VXBuildJpegICCMarkers(p);
  TVXMarkerList& m = p.JPEG_MarkerList();
  // A ceiling division at 32000 bytes per marker, e.g. a 70000-byte profile needs 3 chunks.
  const int chunks = (real.RawLength() + 31999) / 32000;
  ASSERT_EQ(m.Count(), chunks);
  std::vector<uint8_t> rebuilt = {0xFF, 0xD8};
  for (int i = 0; i < m.Count(); ++i) {
    EXPECT_EQ(m.MarkerType(i), 0xE2);
    const uint8_t* d = reinterpret_cast<const uint8_t*>(m.MarkerData(i));
    // Bytes 12 and 13 of each marker's data are its 1-based sequence number and the chunk total;
    // the 12 bytes before them hold the ICC_PROFILE tag.
    EXPECT_EQ(d[12], i + 1);
    EXPECT_EQ(d[13], chunks);
    // The segment length counts its own two bytes, hence the +2.
    const size_t len = m.MarkerLength(i) + 2;
    rebuilt.insert(rebuilt.end(), {0xFF, 0xE2, uint8_t(len >> 8), uint8_t(len)});
    rebuilt.insert(rebuilt.end(), d, d + m.MarkerLength(i));
  }
  // Wrapping the chunks between SOI and EOI makes a minimal JPEG for VXReadJpegICCProfile to read.
  rebuilt.insert(rebuilt.end(), {0xFF, 0xD9});
  TIOParamsVals q(nullptr);
  TVXMemStream r(rebuilt.data(), int64_t(rebuilt.size()));
  VXReadJpegICCProfile(&r, q);
  ASSERT_TRUE(q.HasInputICCProfile());
  ASSERT_EQ(q.InputICCProfile().RawLength(), real.RawLength());
  EXPECT_EQ(std::memcmp(q.InputICCProfile().Raw(), real.Raw(), size_t(real.RawLength())), 0);
}

TEST(JpegDecode, AdobeCMYK) {
  const std::string magick = "/usr/bin/convert";
  if (!HaveTool(magick)) GTEST_SKIP() << "ImageMagick (/usr/bin/convert) missing";
  ScratchDir dir;
  WriteTestPpm(dir / "src.ppm", 24, 16);
  ASSERT_EQ(Shell(magick + " " + (dir / "src.ppm") + " -colorspace CMYK -quality 90 jpg:" + (dir / "c.jpg")), 0);
  // ImageMagick's samples are ink amounts; the file (Adobe) stores 255 minus them.
  ASSERT_EQ(Shell(magick + " " + (dir / "c.jpg") + " -depth 8 cmyk:" + (dir / "c.raw")), 0);
  const std::vector<uint8_t> ink = ReadFile(dir / "c.raw");
  // A raw CMYK dump: 4 bytes per pixel for 24 x 16 pixels.
  ASSERT_EQ(ink.size(), size_t(24 * 16 * 4));
  Decoded n;
  Decode(ReadFile(dir / "c.jpg"), n, true);
  ASSERT_FALSE(n.Aborting);
  // ImageMagick stores Adobe CMYK with the YCCK transform.
  EXPECT_EQ(n.Params.JPEG_ColorSpace(), ioJPEG_YCbCrK);
  EXPECT_EQ(n.Params.SamplesPerPixel(), 4);
  ASSERT_EQ(n.Bitmap.PixelFormat(), vxCMYK);
  int bad = 0;
  for (int y = 0; y < 16; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(n.Bitmap.GetScanLine(y));
    // The native decode must equal 255 minus ImageMagick's ink value byte for byte; each row is
    // 24*4 = 96 bytes.
    for (int i = 0; i < 24 * 4; ++i) bad += row[i] != uint8_t(255 - ink[size_t(y) * 96 + size_t(i)]);
  }
  EXPECT_EQ(bad, 0);
  Decoded rgb;
  // A default decode of the same file converts it to 24-bit RGB.
  Decode(ReadFile(dir / "c.jpg"), rgb);
  EXPECT_EQ(rgb.Bitmap.PixelFormat(), vx24RGB);
  EXPECT_FALSE(rgb.Aborting);

  // Our own plain CMYK file (Adobe marker, no transform) reads back as CMYK:
  // its samples are those the writer converted, up to the quality-100 loss.
  TIOParamsVals p(nullptr);
  p.SetJPEG_ColorSpace(ioJPEG_CMYK);
  p.SetJPEG_Quality(100);
  TMemoryStream out;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  // Writes the RGB decode back as plain CMYK at quality 100.
  VXWriteJpegStream(&out, &rgb.Bitmap, p, progress);
  ASSERT_FALSE(aborting);
  const uint8_t* m = static_cast<const uint8_t*>(out.Memory());
  Decoded back;
  Decode(std::vector<uint8_t>(m, m + out.Size()), back, true);
  EXPECT_EQ(back.Params.JPEG_ColorSpace(), ioJPEG_CMYK);
  EXPECT_EQ(back.Params.SamplesPerPixel(), 4);
  ASSERT_EQ(back.Bitmap.PixelFormat(), vxCMYK);
  int far = 0;
  std::vector<uint8_t> want(24 * 4);
  for (int y = 0; y < 16; ++y) {
    // The expected samples come from converting the same RGB row with VXBGRRowToCMYK, and each
    // decoded sample may differ from them by at most 3.
    VXBGRRowToCMYK(rgb.Bitmap.GetScanLine(y), want.data(), 24);
    const uint8_t* b = static_cast<const uint8_t*>(back.Bitmap.GetScanLine(y));
    for (int i = 0; i < 24 * 4; ++i) far += std::abs(int(want[size_t(i)]) - int(b[i])) > 3;
  }
  EXPECT_EQ(far, 0);
}
