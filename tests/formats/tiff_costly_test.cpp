// What a TIFF page may cost: pages beyond the load limit are refused before
// they are decoded, whatever their compression; each compression's data are
// weighed at its best ratio; the rows after a block's data are its blank
// row; blocks that name the same bytes are read once; a JPEG block shows no
// more than its own pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/jpeg.h"
#include "core/bitmap.h"
#include "core/limits.h"
#include "core/mask.h"
#include "core/settings.h"
#include "core/streams.h"
#include "formats/tiff.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "tests/core/runtime_test_util.h"
#include "tests/io/tiff_test_util.h"

using tifftest::TBuilder;
using tifftest::TEntry;

namespace {

// MaxLoadPixels for the life of a scope (a value below 1 is the default).
struct TLoadLimit {
  int64_t Saved;
  explicit TLoadLimit(int64_t Limit) : Saved(VXGetGlobalSettings()->MaxLoadPixels()) {
    VXGetGlobalSettings()->SetMaxLoadPixels(Limit);
  }
  ~TLoadLimit() { VXGetGlobalSettings()->SetMaxLoadPixels(Saved); }
};

std::string LimitMessage(int64_t Needs, int64_t Limit) {
  return "The file needs " + std::to_string(Needs) + " pixels, more than MaxLoadPixels (" + std::to_string(Limit) +
         ")";
}

// Bits written as '0' and '1', packed first bit first; the last byte is
// padded with zeros.
std::string Pack(const std::string& Bits) {
  std::string s((Bits.size() + 7) / 8, '\0');
  for (size_t i = 0; i < Bits.size(); ++i)
    if (Bits[i] == '1') s[i / 8] = char(uint8_t(s[i / 8]) | (0x80 >> (i % 8)));
  return s;
}

std::string Repeat(const std::string& S, size_t N) {
  std::string r;
  r.reserve(S.size() * N);
  for (size_t i = 0; i < N; ++i) r += S;
  return r;
}

std::vector<TEntry> Sorted(std::vector<TEntry> E) {
  std::sort(E.begin(), E.end(), [](const TEntry& a, const TEntry& b) { return a.Tag < b.Tag; });
  return E;
}

// A page of one strip of Rows rows (the strip first, then the directory).
std::string Page(const std::string& Strip, uint32_t W, uint32_t Rows, uint16_t Compression, uint16_t Photometric,
                 uint16_t Bits, uint16_t Samples = 1, std::vector<TEntry> More = {}) {
  TBuilder b(true);
  const uint64_t at = b.data.size();
  b.data += Strip;
  std::vector<TEntry> e = {{256, 4, {W}},
                           {257, 4, {Rows}},
                           {258, 3, std::vector<uint64_t>(Samples, Bits)},
                           {259, 3, {Compression}},
                           {262, 3, {Photometric}},
                           {273, 4, {at}},
                           {277, 3, {Samples}},
                           {278, 4, {Rows}},
                           {279, 4, {Strip.size()}}};
  e.insert(e.end(), More.begin(), More.end());
  b.AddIFD(Sorted(e));
  return b.data;
}

// A bilevel Group 4 file whose rows are all white, each coded in one bit
// (a vertical code against the white row above), Pages pages all naming the
// one strip.
std::string WhiteGroup4(uint32_t Side, int Pages) {
  const std::string strip = Pack(std::string(Side, '1') + "000000000001000000000001");
  TBuilder b(true);
  const uint64_t at = b.data.size();
  b.data += strip;
  for (int p = 0; p < Pages; ++p)
    b.AddIFD({{256, 4, {Side}},
              {257, 4, {Side}},
              {258, 3, {1}},
              {259, 3, {4}},
              {262, 3, {0}},
              {273, 4, {at}},
              {277, 3, {1}},
              {278, 4, {Side}},
              {279, 4, {strip.size()}},
              {293, 4, {0}}});
  return b.data;
}

// True when every pixel of a bilevel bitmap is white (a set bit).
bool AllWhite(TVXBitmap& B) {
  if (B.PixelFormat() != vx1g) return false;
  const size_t whole = size_t(B.Width() / 8);
  const std::string white(whole, char(0xFF));
  const uint8_t tail = uint8_t(0xFF00 >> (B.Width() % 8));
  for (int32_t y = 0; y < B.Height(); ++y) {
    const uint8_t* r = static_cast<const uint8_t*>(B.ScanLine(y));
    if (std::memcmp(r, white.data(), whole) != 0) return false;
    if (B.Width() % 8 && (r[whole] & tail) != tail) return false;
  }
  return true;
}

struct TRead {
  bool Aborting = false;
  int32_t Pages = 0;
  std::unique_ptr<TVXMask> Mask;
  TIOParamsVals Params;
};

// Page 0 of the bytes into Bitmap in the native pixel formats.
std::unique_ptr<TRead> Read(const std::string& Bytes, TVXBitmap& Bitmap, bool Preview = false) {
  auto r = std::make_unique<TRead>();
  r->Params.IsNativePixelFormat = true;
  TVXMemStream s(Bytes.data(), int64_t(Bytes.size()));
  TProgressRec progress;
  progress.Aborting = &r->Aborting;
  VXReadTIFFStream(&Bitmap, &s, r->Pages, r->Params, progress, Preview, r->Mask, true, false);
  return r;
}

std::string Row(TVXBitmap& B, int32_t y, size_t From, size_t N) {
  return std::string(static_cast<const char*>(B.ScanLine(y)) + From, N);
}

// The LZW data that give the most bytes for their bits: after a Clear, one
// byte and then always the code just made, whose string is one byte longer
// each time (the byte Value repeated), until the table is full; then End Of
// Information. Its decoded length is the sum of 1 .. 3839.
std::string BestLZW(uint8_t Value) {
  std::string bits;
  auto put = [&](uint32_t code, int width) {
    for (int k = width - 1; k >= 0; --k) bits += ((code >> k) & 1) ? '1' : '0';
  };
  int width = 9;
  put(256, 9);
  put(Value, 9);
  for (uint32_t next = 258; next <= 4095;) {
    put(next, width);
    ++next;
    if (next == 511) width = 10;
    if (next == 1023) width = 11;
    if (next == 2047) width = 12;
  }
  put(257, width);
  return Pack(bits);
}

}  // namespace

// The files that once cost seconds: one Group 4 page of 46000 or 23000
// pixels a side (2.1 and 0.53 Gpixels, every row in one bit), and 40 pages
// of 10000 x 10000 naming one strip. At the default limit the large pages
// are refused with the limit's error before anything is allocated (their
// parameters are still read); a page within it loads.
TEST(TiffCostly, PagesBeyondTheDefaultLimitAreRefusedBeforeTheyAreDecoded) {
  TLoadLimit limit(0);
  const int64_t most = VXGetGlobalSettings()->MaxLoadPixels();
  TRuntimeScratchDir dir;
  const struct {
    const char* Name;
    uint32_t Side;
    int Pages;
    bool Refused;
  } cases[] = {
      {"46000 x 46000", 46000, 1, true},
      {"23000 x 23000", 23000, 1, true},
      {"40 pages of 10000 x 10000", 10000, 40, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = dir.File("page.tif");
    RuntimeWriteFile(file, WhiteGroup4(c.Side, c.Pages));
    const int64_t needs = int64_t(c.Side) * c.Side;
    for (const int page : {0, c.Pages - 1}) {
      TVXBitmap bmp;
      TVexlaneIO io;
      io.SetAttachedVXBitmap(&bmp);
      io.Params().SetTIFF_ImageIndex(page);
      if (c.Refused) {
        std::string error;
        try {
          io.LoadFromFile(file, -9);
        } catch (const EVXLoadLimitExceeded& e) {
          error = e.what();
        }
        EXPECT_EQ(error, LimitMessage(needs, most));
        EXPECT_TRUE(io.Aborting());
        EXPECT_TRUE(bmp.IsEmpty());
        io.ParamsFromFile(file);
        EXPECT_EQ(io.Params().Width(), int32_t(c.Side));
        EXPECT_EQ(io.Params().Height(), int32_t(c.Side));
      } else {
        ASSERT_TRUE(io.LoadFromFile(file, -9)) << page;
        EXPECT_EQ(bmp.Width(), int32_t(c.Side));
        EXPECT_EQ(bmp.Height(), int32_t(c.Side));
        EXPECT_TRUE(AllWhite(bmp)) << page;
      }
    }
  }
  // The reader itself raises the error with the read marked as aborted.
  TVXBitmap bmp;
  const std::string bytes = WhiteGroup4(23000, 1);
  TVXMemStream s(bytes.data(), int64_t(bytes.size()));
  TIOParamsVals params;
  std::unique_ptr<TVXMask> mask;
  int32_t pages = 0;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  EXPECT_THROW(VXReadTIFFStream(&bmp, &s, pages, params, progress, false, mask, true, false), EVXLoadLimitExceeded);
  EXPECT_TRUE(aborting);
}

// Within a raised limit the same pages load, and they are white.
TEST(TiffCostly, WithinARaisedLimitTheLargePagesLoadWhite) {
  TLoadLimit limit(int64_t(1) << 32);
  for (const uint32_t side : {23000u, 46000u}) {
    SCOPED_TRACE(side);
    TVXBitmap bmp;
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&bmp);
    const std::string bytes = WhiteGroup4(side, 1);
    TVXMemStream s(bytes.data(), int64_t(bytes.size()));
    ASSERT_EQ(io.LoadFromStreamTIFF(&s), 1);
    EXPECT_EQ(bmp.Width(), int32_t(side));
    EXPECT_EQ(bmp.Height(), int32_t(side));
    EXPECT_TRUE(AllWhite(bmp));
  }
}

// The limit holds for every compression, in strips and in tiles, the old
// JPEG pages included: 100 x 100 pixels need 10000.
TEST(TiffCostly, EveryCompressionTakesThePageFromTheLoadLimit) {
  const std::string junk = Repeat(std::string("\x81\x40\x7F", 3), 200);
  std::string jpeg;
  {
    TVXBitmap grey;
    grey.Allocate(8, 8, vx8g);
    grey.Fill(90);
    TMemoryStream out;
    TIOParamsVals p;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    VXWriteJpegStream(&out, &grey, p, progress);
    jpeg.assign(static_cast<const char*>(out.Memory()), size_t(out.Size()));
  }
  auto tiled = [&](uint16_t Compression) {
    TBuilder b(true);
    const uint64_t at = b.data.size();
    b.data += junk;
    b.AddIFD(Sorted({{256, 4, {100}},
                     {257, 4, {100}},
                     {258, 3, {8}},
                     {259, 3, {Compression}},
                     {262, 3, {1}},
                     {277, 3, {1}},
                     {322, 4, {64}},
                     {323, 4, {64}},
                     {324, 4, {at, at, at, at}},
                     {325, 4, {junk.size(), junk.size(), junk.size(), junk.size()}}}));
    return b.data;
  };
  const struct {
    const char* Name;
    std::string File;
  } cases[] = {
      {"uncompressed", Page(std::string(10000, '\x40'), 100, 100, 1, 1, 8)},
      {"PackBits", Page(junk, 100, 100, 32773, 1, 8)},
      {"LZW", Page(junk, 100, 100, 5, 1, 8)},
      {"Deflate", Page(junk, 100, 100, 8, 1, 8)},
      {"Group 4", Page(junk, 100, 100, 4, 0, 1)},
      {"Group 3", Page(junk, 100, 100, 3, 0, 1)},
      {"JPEG", Page(jpeg, 100, 100, 7, 1, 8)},
      {"old-style JPEG", Page(jpeg, 100, 100, 6, 1, 8, 1, {{512, 3, {1}}})},
      {"PackBits tiles", tiled(32773)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      TLoadLimit limit(9999);
      TVXBitmap bmp;
      std::string error;
      try {
        Read(c.File, bmp);
      } catch (const EVXLoadLimitExceeded& e) {
        error = e.what();
      }
      EXPECT_EQ(error, LimitMessage(10000, 9999));
      EXPECT_TRUE(bmp.IsEmpty());
    }
    TLoadLimit limit(10000);
    TVXBitmap bmp;
    EXPECT_NO_THROW(Read(c.File, bmp));
  }
}

// Each compression's data at its best: the page they code loads, a page
// that declares 8 times as many rows over them loads (a page may hold as
// little as a sixteenth of its rows: the rows after the data are blank), and
// one that declares 32 times as many is refused as damaged before anything
// is decoded.
TEST(TiffCostly, EachCompressionIsWeighedAtItsBestRatio) {
  const std::string eofb = "000000000001000000000001";
  const struct {
    const char* Name;
    uint16_t Compression, Photometric, Bits;
    uint32_t T4Options;
    uint32_t Width, Rows;
    std::string Strip;
    std::string FirstRow;  // the bitmap's first row
  } cases[] = {
      {"Group 4: a row in a bit", 4, 0, 1, 0, 64, 800, Pack(std::string(800, '1') + eofb), std::string(8, '\xFF')},
      {"Group 3 two-dimensional: a row in a bit", 3, 0, 1, 1, 64, 800, Pack(std::string(800, '1')),
       std::string(8, '\xFF')},
      {"Group 3 one-dimensional: a row of 4 in a code of 4 bits", 3, 0, 1, 0, 4, 800, Pack(Repeat("1011", 800)),
       std::string(1, '\xFF')},
      // White 2, then an end of line: the rest of the row is black.
      {"Group 3 one-dimensional: a wide row in a code and an end of line", 3, 0, 1, 0, 8000, 200,
       Pack(Repeat("0111000000000001", 200)), '\xC0' + std::string(999, '\0')},
      {"Modified Huffman: a row in a byte", 2, 0, 1, 0, 4, 800, Repeat("\xB0", 800), std::string(1, '\xFF')},
      {"PackBits: 128 bytes in 2", 32773, 1, 8, 0, 128, 100, Repeat("\x81\x40", 100), std::string(128, '\x40')},
      {"LZW: strings one byte longer every code", 5, 1, 8, 0, 2880, 2559, BestLZW(0x40), std::string(2880, '\x40')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<TEntry> more = c.Compression == 3 ? std::vector<TEntry>{{292, 4, {c.T4Options}}}
                                                        : std::vector<TEntry>{};
    for (const uint32_t times : {1u, 8u, 32u}) {
      SCOPED_TRACE(times);
      TVXBitmap bmp;
      auto r = Read(Page(c.Strip, c.Width, c.Rows * times, c.Compression, c.Photometric, c.Bits, 1, more), bmp);
      EXPECT_EQ(r->Aborting, times == 32);
      if (times == 32) {
        EXPECT_TRUE(bmp.IsEmpty());
        continue;
      }
      ASSERT_EQ(bmp.Height(), int32_t(c.Rows * times));
      for (const uint32_t y : {0u, c.Rows / 2, c.Rows - 1})
        EXPECT_EQ(Row(bmp, int32_t(y), 0, c.FirstRow.size()), c.FirstRow) << "row " << y;
    }
  }
}

// Rows after a block's data are the decoder's blank row, written once and
// copied, or left as they are when they are zeros in a bitmap made for the
// page: the bitmap's own pixels and the alpha mask alike, in strips, tiles
// and planes, and into a bitmap that held another picture of the same size.
TEST(TiffCostly, RowsAfterTheDataAreTheBlankRow) {
  // Eight grey pixels of 0x55 in the first row only.
  const std::string oneRow = "\x87\x55";
  // Four RGBA pixels in the first row only.
  const std::string rgbaRow = std::string("\x0F") + "\x10\x20\x30\x40\x11\x21\x31\x41\x12\x22\x32\x42\x13\x23\x33\x43";
  // Two 16 x 16 PackBits tiles side by side: the left one whole (rows of
  // 0x30 + y), the right one its first row only.
  std::string tiles;
  {
    TBuilder b(true);
    const uint64_t left = b.data.size();
    for (int y = 0; y < 16; ++y) b.data += std::string("\x8F") + char(0x30 + y);
    const uint64_t right = b.data.size();
    b.data += "\x8F\x55";
    b.AddIFD(Sorted({{256, 4, {32}},
                     {257, 4, {16}},
                     {258, 3, {8}},
                     {259, 3, {32773}},
                     {262, 3, {0}},
                     {277, 3, {1}},
                     {322, 4, {16}},
                     {323, 4, {16}},
                     {324, 4, {left, right}},
                     {325, 4, {right - left, 2}}}));
    tiles = b.data;
  }
  std::string planar;
  {
    TBuilder b(true);
    std::vector<uint64_t> offsets, counts;
    for (int p = 0; p < 3; ++p) {
      offsets.push_back(b.data.size());
      counts.push_back(2);
      b.data += std::string("\x87") + char(0x60 + p);
    }
    b.AddIFD(Sorted({{256, 4, {8}},
                     {257, 4, {6}},
                     {258, 3, {8, 8, 8}},
                     {259, 3, {32773}},
                     {262, 3, {2}},
                     {273, 4, offsets},
                     {277, 3, {3}},
                     {278, 4, {6}},
                     {279, 4, counts},
                     {284, 3, {2}}}));
    planar = b.data;
  }
  // Group 4: a black first row (horizontal: white 0, black 16), then the data end.
  const std::string blackRow = Pack("001" "00110101" "0000010111");
  const struct {
    const char* Name;
    std::string File;
    bool Reused;        // read into a bitmap that held another picture of the size
    int32_t FromRow;    // the first row after the data
    size_t From, Bytes;  // the bytes of a bitmap row that the block covers
    std::string Blank;  // their value after the data
    int32_t Alpha;      // the mask's value there, -1 without a mask
  } cases[] = {
      {"grey, black is zero", Page(oneRow, 8, 6, 32773, 1, 8), false, 1, 0, 8, std::string(8, '\0'), -1},
      {"grey, black is zero, reused bitmap", Page(oneRow, 8, 6, 32773, 1, 8), true, 1, 0, 8, std::string(8, '\0'),
       -1},
      {"grey, white is zero", Page(oneRow, 8, 6, 32773, 0, 8), false, 1, 0, 8, std::string(8, '\xFF'), -1},
      {"RGBA", Page(rgbaRow, 4, 5, 32773, 2, 8, 4, {{338, 3, {2}}}), false, 1, 0, 12, std::string(12, '\0'), 0},
      {"Group 4, white after the data", Page(blackRow, 16, 5, 4, 0, 1), false, 1, 0, 2, std::string(2, '\xFF'), -1},
      {"the short tile of two", tiles, false, 1, 16, 16, std::string(16, '\xFF'), -1},
      {"planes", planar, true, 1, 0, 24, std::string(24, '\0'), -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXBitmap bmp;
    if (c.Reused) {
      Read(c.File, bmp);
      ASSERT_FALSE(bmp.IsEmpty());
      for (int32_t y = 0; y < bmp.Height(); ++y) std::memset(bmp.ScanLine(y), 0x77, size_t(bmp.RowLen()));
    }
    auto r = Read(c.File, bmp);
    ASSERT_FALSE(r->Aborting);
    ASSERT_GT(bmp.Height(), c.FromRow + 1);
    EXPECT_NE(Row(bmp, 0, c.From, c.Bytes), c.Blank);
    for (int32_t y = c.FromRow; y < bmp.Height(); ++y) {
      EXPECT_EQ(Row(bmp, y, c.From, c.Bytes), c.Blank) << "row " << y;
      if (c.Alpha < 0) continue;
      ASSERT_TRUE(r->Mask);
      for (int32_t x = 0; x < r->Mask->Width(); ++x) EXPECT_EQ(r->Mask->GetScanLine(y)[x], c.Alpha) << x << "," << y;
    }
    if (c.Alpha >= 0) {
      EXPECT_EQ(r->Mask->GetScanLine(0)[1], 0x41);
    }
  }
  // The whole tile beside the short one keeps its rows.
  TVXBitmap bmp;
  ASSERT_FALSE(Read(tiles, bmp)->Aborting);
  for (int32_t y = 0; y < 16; ++y) EXPECT_EQ(Row(bmp, y, 0, 16), std::string(16, char(0xFF - 0x30 - y))) << y;
}

// Rows of the same samples are converted once and copied: each row still
// shows its own pixels and alpha, the columns of tiles side by side stay
// apart, and rows of zeros are written into a bitmap that held a picture.
TEST(TiffCostly, RepeatedRowsShowTheirOwnPixels) {
  // Two 16 x 16 PackBits tiles side by side: rows of 0x10 on the left, 0x20
  // on the right.
  std::string tiles;
  {
    TBuilder b(true);
    const uint64_t left = b.data.size();
    b.data += Repeat("\x8F\x10", 16);
    const uint64_t right = b.data.size();
    b.data += Repeat("\x8F\x20", 16);
    b.AddIFD(Sorted({{256, 4, {32}},
                     {257, 4, {16}},
                     {258, 3, {8}},
                     {259, 3, {32773}},
                     {262, 3, {1}},
                     {277, 3, {1}},
                     {322, 4, {16}},
                     {323, 4, {16}},
                     {324, 4, {left, right}},
                     {325, 4, {32, 32}}}));
    tiles = b.data;
  }
  // RGBA rows of two pixels, each row alike (a literal run of 8 bytes).
  const std::string rgba = Repeat(std::string("\x07") + "\x10\x20\x30\x40\x11\x21\x31\x41", 5);
  const struct {
    const char* Name;
    std::string File;
    bool Reused;
    std::vector<std::string> Pixels;  // each row's bytes, from the left
    int32_t Alpha;                    // the mask's value of the second pixel, -1 without a mask
  } cases[] = {
      {"grey rows", Page(Repeat("\x87\x55", 6), 8, 6, 32773, 1, 8), false, {std::string(8, '\x55')}, -1},
      {"zero rows into a reused bitmap", Page(Repeat(std::string("\x87\0", 2), 6), 8, 6, 32773, 1, 8), true,
       {std::string(8, '\0')}, -1},
      {"RGBA rows", Page(rgba, 2, 5, 32773, 2, 8, 4, {{338, 3, {2}}}), true, {"\x30\x20\x10\x31\x21\x11"}, 0x41},
      {"tiles side by side", tiles, false, {std::string(16, '\x10') + std::string(16, '\x20')}, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXBitmap bmp;
    if (c.Reused) {
      Read(c.File, bmp);
      ASSERT_FALSE(bmp.IsEmpty());
      for (int32_t y = 0; y < bmp.Height(); ++y) std::memset(bmp.ScanLine(y), 0x77, size_t(bmp.RowLen()));
    }
    auto r = Read(c.File, bmp);
    ASSERT_FALSE(r->Aborting);
    for (int32_t y = 0; y < bmp.Height(); ++y) {
      EXPECT_EQ(Row(bmp, y, 0, c.Pixels[0].size()), c.Pixels[0]) << "row " << y;
      if (c.Alpha < 0) continue;
      ASSERT_TRUE(r->Mask);
      EXPECT_EQ(r->Mask->GetScanLine(y)[1], c.Alpha) << "row " << y;
    }
  }
}

// A page whose data give less than a sixteenth of its rows holds far less
// than it declares: it is refused as damaged as soon as that is certain,
// before its blank rows are written (rows of tiles that name one block
// count once a tile). A sixteenth or more loads.
TEST(TiffCostly, APageWhoseDataGiveUnderASixteenthOfItsRowsIsRefused) {
  auto tiles = [](uint32_t Down) {
    TBuilder b(true);
    const uint64_t at = b.data.size();
    b.data += "\x8F\x55";  // the first row of a 16 x 32 tile
    b.AddIFD(Sorted({{256, 4, {16}},
                     {257, 4, {32 * Down}},
                     {258, 3, {8}},
                     {259, 3, {32773}},
                     {262, 3, {1}},
                     {277, 3, {1}},
                     {322, 4, {16}},
                     {323, 4, {32}},
                     {324, 4, std::vector<uint64_t>(Down, at)},
                     {325, 4, std::vector<uint64_t>(Down, 2)}}));
    return b.data;
  };
  const struct {
    const char* Name;
    std::string File;
    bool Refused;
  } cases[] = {
      {"a row of 31", Page("\x87\x55", 8, 31, 32773, 1, 8), false},
      {"a row of 32", Page("\x87\x55", 8, 32, 32773, 1, 8), true},
      {"a tile of a row of 32", tiles(1), true},
      {"two tiles naming one of a row of 32", tiles(2), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXBitmap bmp;
    Read(c.File, bmp);
    ASSERT_FALSE(bmp.IsEmpty());
    for (int32_t y = 0; y < bmp.Height(); ++y) std::memset(bmp.ScanLine(y), 0x77, size_t(bmp.RowLen()));
    auto r = Read(c.File, bmp);
    EXPECT_EQ(r->Aborting, c.Refused);
    EXPECT_EQ(Row(bmp, 0, 0, 8), std::string(8, '\x55'));
    EXPECT_EQ(Row(bmp, bmp.Height() - 1, 0, 8), std::string(8, c.Refused ? '\x77' : '\0'));
  }
}

// Tiles that all name one block read its bytes once, not once a tile.
TEST(TiffCostly, BlocksThatNameTheSameBytesAreReadOnce) {
  struct TCountingStream : TVXMemStream {
    using TVXMemStream::TVXMemStream;
    int64_t Bytes = 0;
    int64_t Read(void* Buffer, int64_t Count) override {
      const int64_t n = TVXMemStream::Read(Buffer, Count);
      Bytes += std::max<int64_t>(n, 0);
      return n;
    }
  };
  // 64 PackBits rows of 64 bytes of y, named by all 64 tiles of the page.
  TBuilder b(true);
  const uint64_t at = b.data.size();
  for (int y = 0; y < 64; ++y) b.data += std::string("\xC1") + char(y);
  b.AddIFD(Sorted({{256, 4, {512}},
                   {257, 4, {512}},
                   {258, 3, {8}},
                   {259, 3, {32773}},
                   {262, 3, {1}},
                   {277, 3, {1}},
                   {322, 4, {64}},
                   {323, 4, {64}},
                   {324, 4, std::vector<uint64_t>(64, at)},
                   {325, 4, std::vector<uint64_t>(64, 128)}}));
  TCountingStream in(static_cast<const void*>(b.data.data()), int64_t(b.data.size()));
  TVXBitmap bmp;
  TIOParamsVals params;
  params.IsNativePixelFormat = true;
  std::unique_ptr<TVXMask> mask;
  int32_t pages = 0;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  VXReadTIFFStream(&bmp, &in, pages, params, progress, false, mask, true, false);
  ASSERT_FALSE(aborting);
  EXPECT_LT(in.Bytes, 2 * int64_t(b.data.size()));
  for (const int32_t y : {0, 63, 64, 511}) EXPECT_EQ(Row(bmp, y, 448, 64), std::string(64, char(y % 64))) << y;
}

// Strips whose data run to the end of the file (no byte counts) read the
// file once, not once a strip, and decode as their own rows; strips that
// overlap in bytes their decoders read through share one allowance of the
// file's bytes (twice the file and a megabyte): once it is used, the strips
// left are blank instead of reading the same bytes again.
TEST(TiffCostly, OverlappingStripsReadAndDecodeTheFileOnce) {
  struct TCountingStream : TVXMemStream {
    using TVXMemStream::TVXMemStream;
    int64_t Bytes = 0;
    int64_t Read(void* Buffer, int64_t Count) override {
      const int64_t n = TVXMemStream::Read(Buffer, Count);
      Bytes += std::max<int64_t>(n, 0);
      return n;
    }
  };
  auto page = [](const std::string& Data, const std::vector<uint64_t>& Offsets, uint32_t Rows, uint32_t Width) {
    TBuilder b(true);
    const uint64_t at = b.data.size();
    b.data += Data;
    std::vector<uint64_t> offsets;
    for (uint64_t o : Offsets) offsets.push_back(at + o);
    b.AddIFD(Sorted({{256, 4, {Width}},
                     {257, 4, {Rows}},
                     {258, 3, {8}},
                     {259, 3, {32773}},
                     {262, 3, {1}},
                     {273, 4, offsets},
                     {277, 3, {1}},
                     {278, 4, {1}}}));
    return b.data;
  };
  // 512 strips of a row each, one after the other, without byte counts.
  {
    std::string data;
    std::vector<uint64_t> offsets;
    for (int y = 0; y < 512; ++y) {
      offsets.push_back(data.size());
      data += std::string("\x87") + char(y);
    }
    const std::string file = page(data, offsets, 512, 8);
    TCountingStream in(static_cast<const void*>(file.data()), int64_t(file.size()));
    TVXBitmap bmp;
    TIOParamsVals params;
    params.IsNativePixelFormat = true;
    std::unique_ptr<TVXMask> mask;
    int32_t pages = 0;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    VXReadTIFFStream(&bmp, &in, pages, params, progress, false, mask, true, false);
    ASSERT_FALSE(aborting);
    EXPECT_LT(in.Bytes, 3 * int64_t(file.size()));
    for (const int32_t y : {0, 1, 255, 511}) EXPECT_EQ(Row(bmp, y, 0, 8), std::string(8, char(y))) << y;
  }
  // 200 strips of a row of 8192 pixels, each starting a byte further into
  // 64 KB of PackBits codes that give nothing, before a row of 0x55.
  {
    const std::string data = std::string(65536, '\x80') + Repeat("\x81\x55", 64);
    std::vector<uint64_t> offsets;
    for (uint64_t i = 0; i < 200; ++i) offsets.push_back(i);
    TVXBitmap bmp;
    auto r = Read(page(data, offsets, 200, 8192), bmp);
    ASSERT_FALSE(r->Aborting);
    EXPECT_EQ(Row(bmp, 0, 0, 8), std::string(8, '\x55'));
    EXPECT_EQ(Row(bmp, 199, 0, 8), std::string(8, '\0'));
  }
}

// A JPEG strip or tile whose stream declares a larger picture than the block
// is damage, refused before it is decoded: each block naming it would decode
// it whole for pixels that are dropped.
TEST(TiffCostly, AJpegBlockLargerThanItsBlockIsRefused) {
  auto jpeg = [](int32_t Side) {
    TVXBitmap grey;
    grey.Allocate(Side, Side, vx8g);
    grey.Fill(90);
    TMemoryStream out;
    TIOParamsVals p;
    bool aborting = false;
    TProgressRec progress;
    progress.Aborting = &aborting;
    VXWriteJpegStream(&out, &grey, p, progress);
    return std::string(static_cast<const char*>(out.Memory()), size_t(out.Size()));
  };
  for (const bool tiled : {false, true})
    for (const int32_t side : {16, 64}) {
      SCOPED_TRACE(std::string(tiled ? "tile" : "strip") + " of a JPEG of " + std::to_string(side));
      const std::string j = jpeg(side);
      std::string file;
      if (tiled) {
        TBuilder b(true);
        const uint64_t at = b.data.size();
        b.data += j;
        b.AddIFD(Sorted({{256, 4, {16}},
                         {257, 4, {16}},
                         {258, 3, {8}},
                         {259, 3, {7}},
                         {262, 3, {1}},
                         {277, 3, {1}},
                         {322, 4, {16}},
                         {323, 4, {16}},
                         {324, 4, {at}},
                         {325, 4, {j.size()}}}));
        file = b.data;
      } else {
        file = Page(j, 16, 16, 7, 1, 8);
      }
      TVXBitmap bmp;
      auto r = Read(file, bmp);
      EXPECT_EQ(r->Aborting, side > 16);
      if (side > 16) continue;
      const std::string last = Row(bmp, 15, 0, 16);
      for (const char v : last) EXPECT_NEAR(uint8_t(v), 90, 2);
    }
}
