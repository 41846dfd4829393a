// PNG reading under the library's limits: declared sizes, libpng's chunk
// limits, the text budget, and the load limit with what a load costs (the
// image data weighed against the declared size, pictures filled as their
// rows decode), for PNG files and icons holding them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codecs/ico.h"
#include "core/limits.h"
#include "core/settings.h"
#include "io/codec_table.h"
#include "io/vexlaneio.h"
#include "png_hostile.h"
#include "png_test_util.h"
#include "tests/codecs/bmp_test_util.h"
#include "tests/codecs/gif_screens.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Restores the limits that a test changes.
struct LimitsGuard {
  TVXVexlaneGlobalSettings* s = VXGetGlobalSettings();
  int64_t pixels = s->MaxImagePixels(), text = s->MaxTextSize(), meta = s->MaxMetadataSize();
  ~LimitsGuard() {
    s->SetMaxImagePixels(pixels);
    s->SetMaxTextSize(text);
    s->SetMaxMetadataSize(meta);
  }
};

}  // namespace

TEST(PngLimits, DeclaredSizesBeyondTheLimitFailBeforeAnyAllocation) {
  struct Case {
    uint32_t w, h;
    int colorType;
    bool interlaced;
  } cases[] = {
      {100000, 100000, 2, false},   // 10^10 pixels
      {999999, 999999, 6, false},   // with an alpha channel, that once went to a temporary file
      {65536, 32769, 6, true},      // just above 2^31 pixels, interlaced
  };
  for (const auto& c : cases) {
    TVXBitmap bmp;
    TIOParamsVals p;
    EXPECT_FALSE(pngtest::Decode(Bytes(pnghostile::DeclaredSize(c.w, c.h, c.colorType, c.interlaced)), bmp, p))
        << c.w << " x " << c.h;
    EXPECT_TRUE(bmp.IsEmpty());
    EXPECT_FALSE(bmp.HasAlphaChannel());
  }
}

TEST(PngLimits, PixelLimitFromTheSettings) {
  LimitsGuard g;
  g.s->SetMaxImagePixels(100);
  struct Case {
    uint32_t w, h;
    bool loads;
  } cases[] = {{10, 10, true}, {100, 1, true}, {1, 100, true}, {11, 10, false}, {101, 1, false}};
  for (const auto& c : cases) {
    TVXBitmap bmp;
    TIOParamsVals p;
    EXPECT_EQ(pngtest::Decode(Bytes(pnghostile::Grey(c.w, c.h)), bmp, p), c.loads) << c.w << " x " << c.h;
    EXPECT_EQ(bmp.Width(), c.loads ? int32_t(c.w) : 0);
  }
  // A value below 1 restores the default.
  g.s->SetMaxImagePixels(0);
  EXPECT_EQ(g.s->MaxImagePixels(), int64_t(1) << 31);
}

TEST(PngLimits, TextsBeyondTheBudgetAreDroppedWhole) {
  LimitsGuard g;
  g.s->SetMaxTextSize(100);
  using namespace pnghostile;
  const std::string chunks = TextChunk("A", std::string(40, 'a')) +    // 41: kept
                             ZTextChunk("B", std::string(70, 'b')) +   // 71 > 59 left: dropped
                             TextChunk("C", std::string(10, 'c')) +    // 11: kept
                             ZTextChunk("D", std::string(5000, 'd')) + // far beyond: dropped
                             Chunk("zTXt", std::string("E\0\0garbage", 10)) +  // damaged: dropped
                             Chunk("tEXt", std::string("\0no key", 7)) +       // no keyword: dropped
                             ZTextChunk("F", std::string(47, 'f'));    // 48 = exactly what is left: kept
  TVXBitmap bmp;
  TIOParamsVals p;
  ASSERT_TRUE(pngtest::Decode(Bytes(Grey(2, 2, chunks)), bmp, p));
  EXPECT_EQ(p.PNG_TextKeys(), (std::vector<std::string>{"A", "C", "F"}));
  EXPECT_EQ(p.PNG_TextValues(), (std::vector<std::string>{std::string(40, 'a'), std::string(10, 'c'),
                                                          std::string(47, 'f')}));
  EXPECT_EQ(bmp.Width(), 2);
}

TEST(PngLimits, TextBombKeepsTheDefaultBudget) {
  // 300 chunks of 7.9 MB each: every value is beyond the 1 MiB budget.
  TVXBitmap bmp;
  TIOParamsVals p;
  ASSERT_TRUE(pngtest::Decode(Bytes(pnghostile::TextBomb(300, 7900000)), bmp, p));
  EXPECT_TRUE(p.PNG_TextKeys().empty());
  EXPECT_EQ(bmp.Width(), 4);
  // Values that fit are kept up to the budget.
  ASSERT_TRUE(pngtest::Decode(Bytes(pnghostile::TextBomb(3, 400000)), bmp, p));
  EXPECT_EQ(p.PNG_TextKeys().size(), 2u);
}

TEST(PngLimits, UnknownChunksAreSkippedAndUnknownCriticalChunksRefused) {
  using namespace pnghostile;
  TVXBitmap bmp;
  TIOParamsVals p;
  EXPECT_TRUE(pngtest::Decode(Bytes(Grey(2, 2, Chunk("prVt", std::string(100, 'x')))), bmp, p));
  EXPECT_FALSE(pngtest::Decode(Bytes(Grey(2, 2, Chunk("CRIT", "x"))), bmp, p));
  // A chunk larger than one metadata block is skipped by libpng, the image stays.
  LimitsGuard g;
  g.s->SetMaxMetadataSize(70000);
  ASSERT_TRUE(pngtest::Decode(Bytes(Grey(2, 2, TextChunk("Big", std::string(80000, 'x')) + TextChunk("Small", "y"))),
                              bmp, p));
  EXPECT_EQ(p.PNG_TextKeys(), (std::vector<std::string>{"Small"}));
}

namespace {

using giftest::LimitMessage;
using giftest::LoadLimit;

// How a load ended: the picture loaded, the load failed as for damage (a
// file whose data cannot code what it declares, or ends early), or the load
// limit refused it with its error.
enum class TOutcome { Loaded, Failed, Limit };

struct TLoadResult {
  TOutcome Outcome = TOutcome::Failed;
  std::string Message;
};

// Loads the file through the I/O component's LoadFromFile.
TLoadResult LoadFile(TVexlaneIO& io, const std::string& Name) {
  TLoadResult r;
  try {
    r.Outcome = io.LoadFromFile(Name, -9) ? TOutcome::Loaded : TOutcome::Failed;
  } catch (const EVXLoadLimitExceeded& e) {
    r.Outcome = TOutcome::Limit;
    r.Message = e.what();
  }
  return r;
}

const std::string kClear(4, '\0');         // an RGBA pixel of zeros
const std::string kBlue("\x0A\x14\xC8\xFF", 4);  // R 10, G 20, B 200, opaque
const TRGB kBlueRGB{200, 20, 10};              // the same as B G R

// An icon of Count entries that all name one PNG image.
std::vector<uint8_t> IconOfOnePng(const std::string& Png, int Count) {
  std::vector<bmptest::DirEntry> entries;
  entries.push_back({0, 0, 0, 1, 32, std::vector<uint8_t>(Png.begin(), Png.end())});
  std::vector<uint8_t> f = bmptest::IconFile(1, entries);
  // Every further entry names the first one's bytes.
  const std::vector<uint8_t> dir(f.begin() + 6, f.begin() + 22);
  std::vector<uint8_t> out(f.begin(), f.begin() + 6);
  out[4] = uint8_t(Count);
  out[5] = uint8_t(Count >> 8);
  const uint32_t offset = uint32_t(6 + 16 * Count);
  for (int i = 0; i < Count; ++i) {
    out.insert(out.end(), dir.begin(), dir.end());
    for (int k = 0; k < 4; ++k) out[out.size() - 4 + size_t(k)] = uint8_t(offset >> (8 * k));
  }
  out.insert(out.end(), f.begin() + 22, f.end());
  return out;
}

std::vector<uint8_t> AsBytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// True when both bitmaps hold the same pixels in the same format.
bool SamePixels(TVXBitmap* A, TVXBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  const size_t bytes = (size_t(A->Width()) * VXPixelFormatBitCount[A->PixelFormat()] + 7) / 8;
  for (int32_t y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->ScanLine(y), B->ScanLine(y), bytes) != 0) return false;
  return true;
}

// Small files that once cost a load seconds and gigabytes: interlaced RGBA
// pictures of many megapixels whose image data is the start of the rows or
// nothing at all, alone and as the entry of an icon; a file whose data could
// code a sixteenth of a picture beyond the load limit; an icon of many
// entries naming one PNG.
struct TCostlyFile {
  const char* Name;
  std::vector<uint8_t> Bytes;
  bool Damaged;  // refused as damage whatever the limit: its data cannot code its picture
  int64_t Need;  // the pixels the load allocates
  bool Whole;    // its data holds every row
  std::function<void(TVexlaneIO&)> Check;  // the picture, where the load limit allows it

  // How a load ends under the load limit Limit, and the error's text.
  TLoadResult Expected(int64_t Limit) const {
    if (Damaged) return {TOutcome::Failed, ""};
    if (Need > Limit) return {TOutcome::Limit, LimitMessage(Need, Limit)};
    return {Whole ? TOutcome::Loaded : TOutcome::Failed, ""};
  }
};

std::vector<TCostlyFile> MakeCostlyFiles() {
  using pnghostile::CutRows;
  const std::string icon200 = CutRows(2000, 2000, 2, false, SIZE_MAX, std::string("\x0A\x14\xC8", 3));
  // The pixels of a W x H picture with alpha, with those of the first five
  // passes held by an interlaced read.
  auto need = [](uint32_t W, uint32_t H, bool Interlaced) {
    int64_t n = 2 * int64_t(W) * H;
    for (int pass = 0; Interlaced && pass < 5; ++pass) n += int64_t(PNG_PASS_ROWS(H, pass)) * PNG_PASS_COLS(W, pass);
    return n;
  };
  return {
      {"rgba-6000sq-interlaced-min.png", AsBytes(CutRows(6000, 6000, 6, true, 0, kClear)), true, 0, false, nullptr},
      {"rgba-12000sq-interlaced-min.png", AsBytes(CutRows(12000, 12000, 6, true, 0, kClear)), true, 0, false,
       nullptr},
      {"rgba-16384sq-interlaced-min.png", AsBytes(CutRows(16384, 16384, 6, true, 0, kClear)), true, 0, false,
       nullptr},
      // Plausible: the passes the data holds are read, then the load fails
      // for the missing rest. They are a sixth of the picture's pixels,
      // spread over all of it: a picture this large is left as allocated.
      {"rgba-8500sq-interlaced-45k.png", AsBytes(CutRows(8500, 8500, 6, true, 46500, kBlue)), false,
       need(8500, 8500, true), false,
       [](TVexlaneIO& io) {
         TVXBitmap* b = io.VXBitmap();
         ASSERT_EQ(b->Width(), 8500);
         ASSERT_TRUE(b->HasAlphaChannel());
         for (int32_t x : {0, 4, 8496}) {
           EXPECT_EQ(b->Pixels_vx24RGB(x, 8496), (TRGB{0, 0, 0})) << x;
           EXPECT_EQ(b->AlphaChannel()->Pixels_vx8(x, 8496), 0) << x;
         }
       }},
      // Plausible, the data coding a sixteenth of the rows, and beyond the
      // default limit.
      {"rgba-12000sq-a-sixteenth.png", AsBytes(CutRows(12000, 12000, 6, false, 36000, kBlue)), false,
       need(12000, 12000, false), false,
       [](TVexlaneIO& io) {
         TVXBitmap* b = io.VXBitmap();
         ASSERT_EQ(b->Height(), 12000);
         ASSERT_TRUE(b->HasAlphaChannel());
         EXPECT_EQ(b->Pixels_vx24RGB(11999, 0), kBlueRGB);
         EXPECT_EQ(b->AlphaChannel()->Pixels_vx8(11999, 0), 255);
         // Rows past the data are left as allocated, never filled.
         EXPECT_EQ(b->AlphaChannel()->Pixels_vx8(0, 11999), 0);
       }},
      {"ico-png-12000sq-rgba-interlaced.ico", IconOfOnePng(CutRows(12000, 12000, 6, true, 6000, kClear), 1), true, 0,
       false, nullptr},
      {"ico-200-entries-one-2000sq-png.ico", IconOfOnePng(icon200, 200), false, int64_t(2000) * 2000, true,
       [](TVexlaneIO& io) {
         TVXBitmap* b = io.VXBitmap();
         ASSERT_EQ(b->Width(), 2000);
         ASSERT_EQ(b->Height(), 2000);
         EXPECT_EQ(io.Params().ImageCount(), 200);
         EXPECT_EQ(b->Pixels_vx24RGB(0, 0), kBlueRGB);
         EXPECT_EQ(b->Pixels_vx24RGB(1999, 1999), kBlueRGB);
       }},
  };
}

// Made once: they take a moment to deflate.
const std::vector<TCostlyFile>& CostlyFiles() {
  static const std::vector<TCostlyFile> files = MakeCostlyFiles();
  return files;
}

}  // namespace

// At the default limit each file is refused before any work (as damage, or
// by the limit's error), or loads what its data holds; the damaged ones
// allocate nothing.
TEST(PngLimits, CostlyFilesAreRefusedBeforeTheWorkOrCostWhatTheyHold) {
  LoadLimit byDefault(0);
  const int64_t limit = VXGetGlobalSettings()->MaxLoadPixels();
  jpegtest::ScratchDir dir;
  for (const TCostlyFile& f : CostlyFiles()) {
    SCOPED_TRACE(f.Name);
    const std::string name = dir / f.Name;
    jpegtest::WriteFile(name, f.Bytes);
    TVexlaneIO io;
    const TLoadResult r = LoadFile(io, name);
    EXPECT_EQ(r.Outcome, f.Expected(limit).Outcome);
    EXPECT_EQ(r.Message, f.Expected(limit).Message);
    if (f.Damaged || r.Outcome == TOutcome::Limit) {
      EXPECT_TRUE(io.VXBitmap()->IsEmpty());
    }
  }
}

// Within a limit that allows them all, the files that are not damaged give
// the picture their data holds.
TEST(PngLimits, CostlyFilesWithinARaisedLoadLimit) {
  LoadLimit limit(int64_t(1) << 31);
  jpegtest::ScratchDir dir;
  for (const TCostlyFile& f : CostlyFiles()) {
    SCOPED_TRACE(f.Name);
    const std::string name = dir / f.Name;
    jpegtest::WriteFile(name, f.Bytes);
    TVexlaneIO io;
    EXPECT_EQ(LoadFile(io, name).Outcome, f.Expected(int64_t(1) << 31).Outcome);
    if (f.Damaged) {
      EXPECT_TRUE(io.VXBitmap()->IsEmpty());
    }
    if (f.Check) f.Check(io);
  }
  // The icon's entries all name one picture, and each reads as that picture.
  const std::vector<uint8_t> icon = CostlyFiles().back().Bytes;
  TVexlaneIO first;
  for (int32_t index : {0, 1, 199}) {
    TVexlaneIO other;
    TVexlaneIO& io = index == 0 ? first : other;
    TVXMemStream in(icon.data(), int64_t(icon.size()));
    io.Params().SetICO_ImageIndex(index);
    ASSERT_TRUE(io.LoadFromStreamICO(&in)) << index;
    if (index != 0) {
      EXPECT_TRUE(SamePixels(io.VXBitmap(), first.VXBitmap())) << index;
    }
  }
}

// The load limit weighs what a read allocates, the picture, its alpha
// channel and the passes an interlaced read holds until it places them,
// before it allocates anything: at the limit the file loads, one
// pixel below it the read raises the limit's error with nothing allocated,
// into a bitmap or into a row sink alike. Icons weigh their entries the same.
TEST(PngLimits, LoadsAreHeldToTheLoadLimit) {
  using pngtest::RawImage;
  auto image = [](int ColorType, int Depth) {
    RawImage img;
    img.Width = 5;
    img.Height = 3;
    img.ColorType = ColorType;
    img.BitDepth = Depth;
    const int samples = ColorType == PNG_COLOR_TYPE_RGB ? 3 : ColorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    for (int y = 0; y < img.Height; ++y)
      img.Rows.push_back(std::vector<uint8_t>(size_t((img.Width * samples * Depth + 7) / 8), uint8_t(0x41 * y)));
    if (ColorType == PNG_COLOR_TYPE_PALETTE) img.Palette.assign(size_t(1) << std::min(Depth, 8), png_color{1, 2, 3});
    return img;
  };
  auto withTrans = [](RawImage img) {
    if (img.ColorType == PNG_COLOR_TYPE_PALETTE)
      img.Trans = {0, 128};
    else
      img.HasTransColor = true;
    return img;
  };
  auto interlaced = [](RawImage img) {
    img.Interlaced = true;
    return img;
  };
  struct Case {
    const char* Name;
    RawImage Image;
    bool Native, Sink;
    bool Alpha;    // the picture has an alpha channel
    int64_t Need;  // the pixels the read allocates
  } cases[] = {
      {"RGB", image(PNG_COLOR_TYPE_RGB, 8), false, false, false, 15},
      {"RGBA", image(PNG_COLOR_TYPE_RGB_ALPHA, 8), false, false, true, 30},
      // and the pixels of the first five passes, held until placed: 1 + 1 +
      // 0 + 1 + 3 of them
      {"RGBA interlaced", interlaced(image(PNG_COLOR_TYPE_RGB_ALPHA, 8)), false, false, true, 36},
      {"1-bit grey interlaced", interlaced(image(PNG_COLOR_TYPE_GRAY, 1)), false, false, false, 21},
      {"RGBA to a row sink", image(PNG_COLOR_TYPE_RGB_ALPHA, 8), false, true, true, 30},
      {"RGB to a row sink", image(PNG_COLOR_TYPE_RGB, 8), false, true, false, 15},
      {"8-bit palette", image(PNG_COLOR_TYPE_PALETTE, 8), true, false, false, 15},
      {"8-bit palette with transparency", withTrans(image(PNG_COLOR_TYPE_PALETTE, 8)), true, false, true, 30},
      {"8-bit palette with transparency, expanded", withTrans(image(PNG_COLOR_TYPE_PALETTE, 8)), false, false, true,
       30},
      {"1-bit palette", image(PNG_COLOR_TYPE_PALETTE, 1), false, false, false, 15},
      {"1-bit grey", image(PNG_COLOR_TYPE_GRAY, 1), false, false, false, 15},
      {"1-bit grey with transparency", withTrans(image(PNG_COLOR_TYPE_GRAY, 1)), false, false, true, 30},
      {"16-bit grey", image(PNG_COLOR_TYPE_GRAY, 16), true, false, false, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::vector<uint8_t> file = pngtest::Encode(c.Image);
    ASSERT_FALSE(file.empty());
    for (const int64_t limit : {c.Need, c.Need - 1}) {
      LoadLimit guard(limit);
      TVXMemStream in(file.data(), int64_t(file.size()));
      TVXBitmap bmp;
      TIOParamsVals p;
      p.IsNativePixelFormat = c.Native;
      bool aborting = false, started = false;
      TProgressRec pr;
      pr.Aborting = &aborting;
      TVXRowSink sink;
      sink.Start = [&](int32_t, int32_t, bool) { return started = true; };
      sink.Row = [](int32_t, const uint8_t*, const uint8_t*) {};
      try {
        VXReadPNGStream(&in, &bmp, p, pr, false, c.Sink ? &sink : nullptr);
        EXPECT_EQ(limit, c.Need) << "read below the limit";
        EXPECT_FALSE(aborting);
        EXPECT_EQ(c.Sink ? started : bmp.Width() == 5, true);
        EXPECT_EQ(bmp.HasAlphaChannel(), !c.Sink && c.Alpha);
      } catch (const EVXLoadLimitExceeded& e) {
        EXPECT_EQ(limit, c.Need - 1) << "refused at the limit";
        EXPECT_EQ(e.what(), LimitMessage(c.Need, limit));
        EXPECT_TRUE(aborting);
        EXPECT_FALSE(started);
        EXPECT_TRUE(bmp.IsEmpty());
      }
    }
  }

  // Icons: a bitmap entry weighs its picture and its mask (none when the
  // mask is not wanted), a PNG entry as a PNG file does.
  const std::vector<uint8_t> dib = bmptest::IconFile(
      1, {{2, 1, 0, 1, 24, bmptest::BitmapEntry(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0}, {0, 0, 0, 0})}});
  const std::string rgba = [&] {
    const std::vector<uint8_t> f = pngtest::Encode(image(PNG_COLOR_TYPE_RGB_ALPHA, 8));
    return std::string(f.begin(), f.end());
  }();
  const std::vector<uint8_t> png = IconOfOnePng(rgba, 1);
  struct IconCase {
    const char* Name;
    const std::vector<uint8_t>& File;
    bool IgnoreAlpha;
    int64_t Need;
  } icons[] = {
      {"bitmap entry", dib, false, 4},
      {"bitmap entry without its mask", dib, true, 2},
      {"PNG entry", png, false, 30},
  };
  for (const IconCase& c : icons) {
    SCOPED_TRACE(c.Name);
    for (const int64_t limit : {c.Need, c.Need - 1}) {
      LoadLimit guard(limit);
      TVXMemStream in(c.File.data(), int64_t(c.File.size()));
      TVXBitmap bmp;
      TIOParamsVals p;
      std::unique_ptr<TVXMask> mask;
      bool aborting = false;
      TProgressRec pr;
      pr.Aborting = &aborting;
      try {
        VXReadICOStream(&in, &bmp, p, false, pr, mask, c.IgnoreAlpha, false);
        EXPECT_EQ(limit, c.Need) << "read below the limit";
        EXPECT_FALSE(aborting);
        EXPECT_FALSE(bmp.IsEmpty());
      } catch (const EVXLoadLimitExceeded& e) {
        EXPECT_EQ(limit, c.Need - 1) << "refused at the limit";
        EXPECT_EQ(e.what(), LimitMessage(c.Need, limit));
        EXPECT_TRUE(aborting);
        EXPECT_TRUE(bmp.IsEmpty());
        EXPECT_FALSE(mask);
      }
    }
  }
}
