// The load limit in the BMP, PCX, Targa, PNM, WBMP, JPEG, metafile and GIF
// loads: what a load allocates is taken from MaxLoadPixels before the work
// (the limit's error one pixel short of it, the load at it), files that
// declare far more than they hold are refused at the default limit, and a
// file whose data ends early costs what it holds: the pages of its picture
// past the data are never touched, and a bitmap reused at the same size
// shows none of its old pixels there.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "../winui/uemf_writer.h"
#include "core/bitmap.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "tests/codecs/gif_screens.h"
#include "tests/codecs/jpeg_test_util.h"

namespace {

using giftest::LimitMessage;
using giftest::LoadLimit;
using TBytes = std::vector<uint8_t>;

constexpr int64_t kDefaultLimit = int64_t(1) << 28;
// File types of the registry.
constexpr int32_t kGIF = 2, kJPEG = 3, kPCX = 4, kBMP = 5, kEMF = 10, kTGA = 11, kPXM = 12, kWBMP = 16;

void Put16(TBytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(TBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
TBytes Repeat(const TBytes& Unit, size_t Times) {
  TBytes b;
  for (size_t i = 0; i < Times; ++i) b.insert(b.end(), Unit.begin(), Unit.end());
  return b;
}

// An RLE8 BMP of W x H (bottom-up), palette black, white, then black.
TBytes BmpRle8(int32_t W, int32_t H, const TBytes& Data) {
  TBytes b = {'B', 'M'};
  const uint32_t off = 14 + 40 + 256 * 4;
  Put32(b, off + uint32_t(Data.size()));
  Put32(b, 0);
  Put32(b, off);
  for (uint32_t v : {40u, uint32_t(W), uint32_t(H)}) Put32(b, v);
  Put16(b, 1);
  Put16(b, 8);
  for (uint32_t v : {1u, uint32_t(Data.size()), 2835u, 2835u, 256u, 0u}) Put32(b, v);
  Put32(b, 0);
  Put32(b, 0x00FFFFFF);
  b.resize(off, 0);
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// A run-length PCX of W x H, Bits a pixel in one plane; header palette entry
// 0 is Colour0 (red, green, blue), the others white.
TBytes Pcx(int32_t W, int32_t H, int Bits, const TBytes& Data, const uint8_t (&Colour0)[3] = {0, 0, 0}) {
  TBytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = uint8_t(Bits);
  const uint32_t bounds[6] = {0, 0, uint32_t(W - 1), uint32_t(H - 1), 72, 72};
  for (int i = 0; i < 6; ++i) b[4 + 2 * i] = uint8_t(bounds[i]), b[5 + 2 * i] = uint8_t(bounds[i] >> 8);
  for (int i = 0; i < 16; ++i)
    for (int c = 0; c < 3; ++c) b[16 + 3 * i + c] = i == 0 ? Colour0[c] : 255;
  b[65] = 1;
  const uint32_t line = (uint32_t(W) * uint32_t(Bits) + 15) / 16 * 2;
  b[66] = uint8_t(line), b[67] = uint8_t(line >> 8), b[68] = 1;
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// A run-length colour-mapped Targa of W x H (bottom-up), 8 bits a pixel, a
// grey map of 256 24-bit entries (index 0 black).
TBytes TgaRle8(int32_t W, int32_t H, const TBytes& Data) {
  TBytes b = {0, 1, 9};
  Put16(b, 0);
  Put16(b, 256);
  b.push_back(24);
  for (uint32_t v : {0u, 0u, uint32_t(W), uint32_t(H)}) Put16(b, v);
  b.push_back(8);
  b.push_back(0);
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

TBytes Text(const std::string& Header, const TBytes& Data) {
  TBytes b(Header.begin(), Header.end());
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

TBytes Wbmp(int32_t W, int32_t H, const TBytes& Data) {
  TBytes b = {0, 0};
  for (int32_t v : {W, H}) {
    TBytes groups;
    do {
      groups.insert(groups.begin(), uint8_t((v & 0x7F) | (groups.empty() ? 0 : 0x80)));
      v >>= 7;
    } while (v != 0);
    b.insert(b.end(), groups.begin(), groups.end());
  }
  b.insert(b.end(), Data.begin(), Data.end());
  return b;
}

// A 16 x 16 JPEG written by the library (colour, no chroma subsampling),
// its frame header changed to declare W x H, and a comment of Padding bytes
// after its start (what a file needs to look large enough for its frame).
TBytes Jpeg(int32_t W, int32_t H, bool Progressive, size_t Padding = 0) {
  TVXBitmap small;
  small.Allocate(16, 16, vx24RGB);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 48; ++x) static_cast<uint8_t*>(small.GetScanLine(y))[x] = uint8_t(x * 5 + y * 9);
  TVexlaneIO io;
  io.SetAttachedVXBitmap(&small);
  io.Params().SetJPEG_Progressive(Progressive);
  io.Params().SetJPEG_CromaSubsampling(ioJPEG_NONE);
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  TBytes j(p, p + m.Size());
  size_t soi = 0;
  while (soi + 1 < j.size() && !(j[soi] == 0xFF && j[soi + 1] == 0xD8)) ++soi;
  j.erase(j.begin(), j.begin() + std::ptrdiff_t(soi));
  for (size_t i = 2; i + 9 < j.size();) {
    const uint8_t marker = j[i + 1];
    if (marker == 0xC0 || marker == 0xC2) {
      j[i + 5] = uint8_t(H >> 8), j[i + 6] = uint8_t(H), j[i + 7] = uint8_t(W >> 8), j[i + 8] = uint8_t(W);
      break;
    }
    i += 2 + (size_t(j[i + 2]) << 8 | j[i + 3]);
  }
  TBytes comment;
  for (size_t left = Padding; left > 0;) {
    const size_t n = std::min<size_t>(left, 65000);
    comment.insert(comment.end(), {0xFF, 0xFE, uint8_t((n + 2) >> 8), uint8_t(n + 2)});
    comment.insert(comment.end(), n, 0);
    left -= n;
  }
  j.insert(j.begin() + 2, comment.begin(), comment.end());
  return j;
}

// A file of the costly inputs (tests/data/costly).
TBytes Costly(const std::string& Name) {
  std::ifstream f(std::string(VX_TEST_DATA_DIR) + "/costly/" + Name, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(f), {});
}

// A JPEG whose frame header says W x H (its data as it is).
TBytes Framed(TBytes J, int32_t W, int32_t H) {
  for (size_t i = 2; i + 9 < J.size();) {
    const uint8_t marker = J[i + 1];
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA) {
      J[i + 5] = uint8_t(H >> 8), J[i + 6] = uint8_t(H), J[i + 7] = uint8_t(W >> 8), J[i + 8] = uint8_t(W);
      break;
    }
    i += 2 + (size_t(J[i + 2]) << 8 | J[i + 3]);
  }
  return J;
}

// What the reader weighs for a progressive frame of W x H, three components
// without subsampling, whose scans pass over it Passes times in all (counted
// in components' passes: an interleaved DC scan is three): the picture, a
// coefficient for every sample and 8 pixels for every block a scan passes
// over.
int64_t ProgressiveNeed(int64_t W, int64_t H, int64_t ComponentPasses) {
  const int64_t blocks = (W + 7) / 8 * ((H + 7) / 8);
  return W * H + 3 * blocks * 64 + 8 * ComponentPasses * blocks;
}

// A red picture over a metafile frame of W x H pixels.
TBytes Emf(int W, int H) {
  vxtest::TEmf e(W, H);
  e.SolidBrush(0x0000FF);
  e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN)).Add(U_EMRRECTANGLE_set(vxtest::Rectl(-10, -10, W + 10, H + 10)));
  return e.Finish();
}

// Two frames as large as a Side x Side screen on a black and white table,
// each with just the image data (codes of index 0) the per-frame rule asks.
TBytes ScreenSizedFrames(uint32_t Side) {
  TBytes f = giftest::GifScreen(int(Side), int(Side));
  const size_t data = size_t((uint64_t(Side) * Side + 43679) / 43680);
  for (int i = 0; i < 2; ++i) {
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(Side), uint8_t(Side >> 8), uint8_t(Side), uint8_t(Side >> 8), 0, 2});
    for (size_t left = data; left > 0;) {
      const size_t n = std::min<size_t>(left, 255);
      f.push_back(uint8_t(n));
      f.insert(f.end(), n, 0);
      left -= n;
    }
    f.push_back(0);
  }
  f.push_back(0x3B);
  return f;
}

struct TLoad {
  TVXBitmap Bitmap;
  TVexlaneIO IO;
  TLoad() { IO.SetAttachedVXBitmap(&Bitmap); }
  // Through the I/O component as the type's load; GIF frame 1, a metafile at
  // its own size with its alpha channel.
  bool Run(const TBytes& File, int32_t Type) {
    TVXMemStream s(File.data(), int64_t(File.size()));
    if (Type == kGIF) {
      IO.Params().SetGIF_ImageIndex(1);
      return IO.LoadFromStreamGIF(&s) >= 0;
    }
    return IO.LoadFromStreamFormat(&s, Type);
  }
};

// The bytes of a picture's storage the process holds in memory: pages of a
// fresh block that nothing wrote are not there.
int64_t ResidentBytes(TVXBitmap& B) {
  const auto* first = static_cast<const uint8_t*>(B.GetScanLine(0));
  const auto* last = static_cast<const uint8_t*>(B.GetScanLine(B.Height() - 1));
  const long page = sysconf(_SC_PAGESIZE);
  const uintptr_t lo = reinterpret_cast<uintptr_t>(std::min(first, last)) & ~uintptr_t(page - 1);
  const uintptr_t hi = reinterpret_cast<uintptr_t>(std::max(first, last)) + uintptr_t(B.RowLen());
  std::vector<unsigned char> in((hi - lo + page - 1) / page);
  if (mincore(reinterpret_cast<void*>(lo), hi - lo, in.data()) != 0) return -1;
  return int64_t(std::count_if(in.begin(), in.end(), [](unsigned char c) { return c & 1; })) * page;
}

// The first byte (blue) of pixel (x, y) of a vx24RGB picture, or its bit in
// a vx1g one (255 white).
int Blue(TVXBitmap& B, int32_t x, int32_t y) {
  const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
  if (B.PixelFormat() == vx1g) return (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
  return row[3 * x];
}

}  // namespace

// One pixel short of what a load allocates, the load is refused with the
// limit's error before anything is allocated (the target keeps its picture);
// at the limit it loads. JPEG: a progressive frame keeps the coefficients of
// every sample (three a pixel without subsampling) besides the picture, and
// the blocks its scans pass over count 8 pixels each (the encoder's script
// passes over the luminance six times and over each chrominance four); a
// metafile is drawn where it is handed out, with its alpha channel.
TEST(ReaderLoadLimit, EachLoadTakesWhatItAllocatesBeforeTheWork) {
  struct Case {
    const char* Name;
    TBytes File;
    int32_t Type;
    int64_t Need;
    int32_t W, H;
  };
  const Case cases[] = {
      {"bmp rle8", BmpRle8(300, 200, Repeat({0xFF, 1}, 16)), kBMP, 60000, 300, 200},
      {"pcx 1 bit", Pcx(320, 200, 1, Repeat({0xFF, 0xAA}, 64)), kPCX, 64000, 320, 200},
      {"tga rle", TgaRle8(300, 200, Repeat({0xFF, 7}, 40)), kTGA, 60000, 300, 200},
      {"pbm text", Text("P1 30 20 ", Repeat({'0', ' '}, 600)), kPXM, 600, 30, 20},
      {"pgm", Text("P5 30 20 255 ", TBytes(600, 9)), kPXM, 600, 30, 20},
      {"wbmp", Wbmp(64, 20, TBytes(160, 0x55)), kWBMP, 1280, 64, 20},
      {"jpeg baseline", Jpeg(160, 96, false), kJPEG, 160 * 96, 160, 96},
      {"jpeg progressive", Jpeg(160, 96, true), kJPEG, ProgressiveNeed(160, 96, 14), 160, 96},
      {"metafile", Emf(120, 80), kEMF, 2 * 120 * 80, 120, 80},
      // Frames 0 and 1, the canvas and the picture handed out.
      {"gif frame 1", ScreenSizedFrames(300), kGIF, 4 * 300 * 300, 300, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      LoadLimit limit(c.Need - 1);
      TLoad l;
      l.Bitmap.Allocate(3, 2, vx24RGB);
      try {
        l.Run(c.File, c.Type);
        ADD_FAILURE() << "loaded within a limit one pixel short";
      } catch (const EVXLoadLimitExceeded& e) {
        EXPECT_EQ(e.what(), LimitMessage(c.Need, c.Need - 1));
        EXPECT_TRUE(l.IO.Aborting());
      }
      EXPECT_EQ(l.Bitmap.Width(), 3);
    }
    LoadLimit limit(c.Need);
    TLoad l;
    EXPECT_TRUE(l.Run(c.File, c.Type));
    EXPECT_FALSE(l.IO.Aborting());
    EXPECT_EQ(l.Bitmap.Width(), c.W);
    EXPECT_EQ(l.Bitmap.Height(), c.H);
  }
}

// Files of a few kilobytes to a hundred and thirty that declare more than
// the default limit, each with enough data to pass for its size: refused
// with the limit's error, before their pictures (up to 800 MB) exist.
TEST(ReaderLoadLimit, CostlyFilesAreRefusedAtTheDefaultLimit) {
  ASSERT_EQ(VXGetGlobalSettings()->MaxLoadPixels(), kDefaultLimit);
  const int32_t cap = VXGetGlobalSettings()->MaxImageEMFSize();
  VXGetGlobalSettings()->SetMaxImageEMFSize(65535);
  struct Case {
    const char* Name;
    TBytes File;
    int32_t Type;
    int64_t Need;
  };
  const Case cases[] = {
      // Runs of 255 pixels: the least data a picture that large may hold.
      {"bmp rle8", BmpRle8(16385, 16385, Repeat({0xFF, 1}, 65550)), kBMP, int64_t(16385) * 16385},
      {"pcx 1 bit", Pcx(16400, 16400, 1, Repeat({0xFF, 0xAA}, 32900)), kPCX, int64_t(16400) * 16400},
      {"tga rle", TgaRle8(16385, 16385, Repeat({0xFF, 7}, 65550)), kTGA, int64_t(16385) * 16385},
      // Arithmetic coding codes a flat frame of any size in a few bytes.
      {"jpeg baseline", Framed(Costly("costly-jpeg-arith-16384x16383-207b.jpg"), 16392, 16392), kJPEG,
       int64_t(16392) * 16392},
      // A picture within the limit, but not with its coefficients and scans
      // (a DC scan and 15 of one component).
      {"jpeg progressive", Framed(Costly("costly-jpeg-arith-progressive-16-passes-8192sq.jpg"), 8200, 8200), kJPEG,
       ProgressiveNeed(8200, 8200, 18)},
      {"metafile", Emf(20000, 20000), kEMF, int64_t(2) * 20000 * 20000},
      {"gif frame 1", ScreenSizedFrames(8200), kGIF, int64_t(4) * 8200 * 8200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoad l;
    try {
      l.Run(c.File, c.Type);
      ADD_FAILURE() << "loaded";
    } catch (const EVXLoadLimitExceeded& e) {
      EXPECT_EQ(e.what(), LimitMessage(c.Need, kDefaultLimit));
    }
    EXPECT_TRUE(l.Bitmap.IsEmpty());
  }
  VXGetGlobalSettings()->SetMaxImageEMFSize(cap);
}

// The same shapes within a raised limit: each loads, its data where the file
// puts it and black beyond; the picture's storage held in memory follows
// the data (runs of 255 pixels of the BMP and the Targa, 63 bytes of the
// PCX), not the declared size (800 MB for the BMP), because a reader writes
// no page past where its data ends.
TEST(ReaderLoadLimit, CostlyFilesLoadWithinARaisedLimitAndCostWhatTheyHold) {
  LoadLimit limit(int64_t(1) << 30);
  struct Case {
    const char* Name;
    TBytes File;
    int32_t Type;
    int32_t W, H;
    int DataBlue;        // the first pixel of the bottom row (where the data starts)
    int64_t MostBytes;   // of the picture held in memory
  };
  const Case cases[] = {
      {"bmp rle8", BmpRle8(16385, 16385, Repeat({0xFF, 1}, 65550)), kBMP, 16385, 16385, 255, int64_t(80) << 20},
      {"pcx 1 bit", Pcx(16400, 16400, 1, Repeat({0xFF, 0xFF}, 32900)), kPCX, 16400, 16400, 255, int64_t(8) << 20},
      {"tga rle", TgaRle8(16385, 16385, Repeat({0xFF, 7}, 65550)), kTGA, 16385, 16385, 7, int64_t(80) << 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoad l;
    ASSERT_TRUE(l.Run(c.File, c.Type));
    ASSERT_EQ(l.Bitmap.Width(), c.W);
    ASSERT_EQ(l.Bitmap.Height(), c.H);
    const bool bottomUp = c.Type != kPCX;
    EXPECT_EQ(Blue(l.Bitmap, 0, bottomUp ? c.H - 1 : 0), c.DataBlue);
    EXPECT_EQ(Blue(l.Bitmap, c.W - 1, bottomUp ? 0 : c.H - 1), 0);
    const int64_t resident = ResidentBytes(l.Bitmap);
    EXPECT_GE(resident, 0);
    EXPECT_LE(resident, c.MostBytes);
  }
}

// Past the end of its data a file leaves its picture black (or the colour
// of index 0, as a PCX whose data ends reads zeros), also in a target that
// held a white picture of the same size before.
TEST(ReaderLoadLimit, WhereTheDataEndsAReusedBitmapShowsNoOldPixels) {
  const uint8_t grey[3] = {90, 90, 90};
  struct Case {
    const char* Name;
    TBytes File;
    int32_t Type;
    TVXPixelFormat Format;
    int DataBlue;  // the first pixel of the first row the file holds
    int PastBlue;  // the last pixel of the last row
  };
  const Case cases[] = {
      {"bmp rle8", BmpRle8(64, 40, {0x40, 1}), kBMP, vx24RGB, 255, 0},
      {"pcx 1 bit", Pcx(64, 40, 1, {0xC8, 0xFF}), kPCX, vx1g, 255, 0},
      {"pcx 4 bits", Pcx(64, 40, 4, {0xE0, 0x11, 0xE0, 0x11}, grey), kPCX, vx24RGB, 255, 90},
      {"tga rle", TgaRle8(64, 40, {0xBF, 7}), kTGA, vx24RGB, 7, 0},
      {"pgm", Text("P5 64 40 255 ", TBytes(200, 9)), kPXM, vx24RGB, 9, 0},
      {"ppm text", Text("P3 64 40 255 ", Repeat({'9', ' '}, 300)), kPXM, vx24RGB, 9, 0},
      {"wbmp", Wbmp(64, 40, TBytes(60, 0xFF)), kWBMP, vx1g, 255, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoad l;
    ASSERT_TRUE(l.Bitmap.Allocate(64, 40, c.Format));
    l.Bitmap.Fill(0xFFFFFF);
    ASSERT_TRUE(l.Run(c.File, c.Type));
    ASSERT_EQ(l.Bitmap.PixelFormat(), c.Format);
    // A bottom-up file's data starts at the bottom row.
    const bool bottomUp = c.Type == kBMP || c.Type == kTGA;
    EXPECT_EQ(Blue(l.Bitmap, 0, bottomUp ? 39 : 0), c.DataBlue);
    EXPECT_EQ(Blue(l.Bitmap, 63, bottomUp ? 0 : 39), c.PastBlue);
  }
}

// Every scan of a progressive JPEG passes over the whole frame, whether the
// file holds data for it or not: a scan of one component repeated (53 bytes
// each) makes the decoder pass over the frame again and again. A few more
// scans than an encoder writes still load; two hundred more are damage,
// refused as the codec's errors are (not by the load limit).
TEST(ReaderLoadLimit, ProgressiveScansPassingOverTheFrameTooOftenAreDamage) {
  const TBytes progressive = Jpeg(64, 48, true);
  // The segments up to the end of the image: the last scan with its data.
  size_t lastScan = 0, lastEnd = 0, end = 0;
  for (size_t i = 2; i + 1 < progressive.size();) {
    const uint8_t marker = progressive[i + 1];
    if (marker == 0xD9 || i + 3 >= progressive.size()) {
      end = i;
      break;
    }
    size_t next = i + 2 + (size_t(progressive[i + 2]) << 8 | progressive[i + 3]);
    if (marker == 0xDA) {
      while (next + 1 < progressive.size() &&
             !(progressive[next] == 0xFF && progressive[next + 1] != 0 && (progressive[next + 1] & 0xF8) != 0xD0))
        ++next;
      lastScan = i;
      lastEnd = next;
    }
    i = next;
  }
  ASSERT_GT(lastScan, 0u);
  ASSERT_EQ(progressive[lastScan + 4], 1) << "the last scan is one component's";
  for (int extra : {0, 4, 200}) {
    SCOPED_TRACE(extra);
    TBytes file(progressive.begin(), progressive.begin() + std::ptrdiff_t(end));
    for (int k = 0; k < extra; ++k)
      file.insert(file.end(), progressive.begin() + std::ptrdiff_t(lastScan), progressive.begin() + std::ptrdiff_t(lastEnd));
    file.insert(file.end(), {0xFF, 0xD9});
    TLoad l;
    EXPECT_EQ(l.Run(file, kJPEG), extra < 200);
    EXPECT_EQ(l.IO.Aborting(), extra >= 200);
  }
}

// A JPEG frame is weighed by what its data can code and by the work of its
// scans, before anything is decoded. Huffman codes take a bit a block at
// least, so a frame holds 16 blocks at most for every byte of its scans'
// coded data; comments do not count, and a frame the data cannot hold is
// damage (not read, no error). Arithmetic coding codes a flat frame of any
// size in a few bytes: its frames are held by the limit alone, the picture
// at its size (16384 x 16383 loads at the default limit) and a progressive
// frame with its coefficients and scans. Each file of tests/data/costly as
// it is and framed at a size its data holds, where it loads as djpeg
// decodes it.
TEST(ReaderLoadLimit, JpegFramesAreWeighedByTheirCodedDataAndScans) {
  struct Case {
    const char* Name;
    TBytes File;
    int64_t Limit;
    int64_t Need;    // refused with the limit's error; 0: not
    bool Loads;      // else damage
    int32_t W, H;
  };
  const TBytes arith = Costly("costly-jpeg-arith-16384x16383-207b.jpg");
  const TBytes huffman = Costly("costly-jpeg-huffman-16384x16383-8200b.jpg");
  const TBytes progressive = Costly("costly-jpeg-arith-progressive-16-passes-8192sq.jpg");
  ASSERT_EQ(arith.size(), 207u);
  ASSERT_EQ(huffman.size(), 8200u);
  ASSERT_EQ(progressive.size(), 457u);
  const int64_t picture = int64_t(16384) * 16383;
  const Case cases[] = {
      {"arithmetic 16384 x 16383", arith, picture - 1, picture, false, 0, 0},
      {"arithmetic framed 1024 x 1023", Framed(arith, 1024, 1023), kDefaultLimit, 0, true, 1024, 1023},
      {"huffman of 8200 bytes, nearly all comments", huffman, kDefaultLimit, 0, false, 0, 0},
      {"huffman framed at its data's 16 x 16", Framed(huffman, 16, 16), kDefaultLimit, 0, true, 16, 16},
      {"progressive of 16 scans, 8192 x 8192", progressive, kDefaultLimit, ProgressiveNeed(8192, 8192, 18), false, 0,
       0},
      {"progressive framed 512 x 512", Framed(progressive, 512, 512), kDefaultLimit, 0, true, 512, 512},
  };
  const bool djpeg = jpegtest::HaveTool("/usr/bin/djpeg");
  jpegtest::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    LoadLimit limit(c.Limit);
    TLoad l;
    l.Bitmap.Allocate(3, 2, vx24RGB);
    if (c.Need > 0) {
      try {
        l.Run(c.File, kJPEG);
        ADD_FAILURE() << "loaded";
      } catch (const EVXLoadLimitExceeded& e) {
        EXPECT_EQ(e.what(), LimitMessage(c.Need, c.Limit));
      }
      EXPECT_EQ(l.Bitmap.Width(), 3);
      continue;
    }
    EXPECT_EQ(l.Run(c.File, kJPEG), c.Loads);
    EXPECT_EQ(l.IO.Aborting(), !c.Loads);
    if (!c.Loads) {
      EXPECT_EQ(l.Bitmap.Width(), 3);
      continue;
    }
    ASSERT_EQ(l.Bitmap.Width(), c.W);
    ASSERT_EQ(l.Bitmap.Height(), c.H);
    // The picture the data codes: flat grey in the first blocks (those of
    // the file's own 16 x 16), and over all of it what libjpeg's own tool
    // decodes.
    const auto* first = static_cast<const uint8_t*>(l.Bitmap.GetScanLine(0));
    EXPECT_NEAR(first[0], 128, 1);
    EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(l.Bitmap.GetScanLine(7)) + 45, first, 3), 0);
    if (!djpeg) continue;
    jpegtest::WriteFile(dir / "f.jpg", c.File);
    ASSERT_EQ(jpegtest::Shell("/usr/bin/djpeg -pnm -outfile " + (dir / "f.pnm") + " " + (dir / "f.jpg")), 0);
    jpegtest::Pnm ref;
    ASSERT_TRUE(jpegtest::ReadPnm(dir / "f.pnm", ref));
    ASSERT_EQ(ref.Width, c.W);
    int bad = 0;
    for (int32_t y = 0; y < c.H && bad < 5; ++y) {
      const auto* row = static_cast<const uint8_t*>(l.Bitmap.GetScanLine(y));
      for (int32_t x = 0; x < c.W && bad < 5; ++x)
        for (int k = 0; k < 3; ++k)
          if (row[3 * x + 2 - k] != ref.At(x, y, k)) {
            ADD_FAILURE() << "pixel " << x << "," << y;
            ++bad;
            break;
          }
    }
  }
}
