// PSD and PSB reading: ImageMagick's documents against Pillow and psd-tools,
// and hand-made documents for the header checks, the layer records and the
// damaged cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/layer.h"
#include "core/limits.h"
#include "core/icc.h"
#include "core/settings.h"
#include "core/streams.h"
#include "formats/psd.h"
#include "io/iptc.h"
#include "io/params.h"
#include "io/probes.h"
#include "io/vexlaneio.h"
#include "tests/formats/psd_test_util.h"

using namespace psdtest;

namespace {

// Turns a string of hex digit pairs into bytes, two digits per byte. A newline sitting where a
// pair would start is skipped. For example, "0a\nff" gives 0x0A and 0xFF. Because the loop needs i
// + 1 < size, an odd digit left at the end is dropped, and so is a single trailing newline.
Bytes HexBytes(const std::string& Hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < Hex.size(); i += 2) {
    // Decrementing i here and then adding 2 in the loop moves on by one character, so the next
    // pair starts just after the newline.
    if (Hex[i] == '\n') {
      --i;
      continue;
    }
    out.push_back(uint8_t(std::stoi(Hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Pillow's merged image of File converted to Mode, and its own mode.
bool PillowImage(const std::string& File, const std::string& Mode, std::string& OwnMode, Bytes& Pixels) {
  // Runs Python with Pillow on File. It prints the image's own mode on one line, then the pixels
  // converted to Mode as one line of hex. Anything on stderr is discarded.
  const std::string out = RuntimeShell(
      "/usr/bin/python3 -c \"import sys;from PIL import Image;im=Image.open(sys.argv[1]);"
      "print(im.mode);print(im.convert(sys.argv[2]).tobytes().hex())\" " +
      Quote(File) + " " + Mode + " 2>/dev/null");
  // The first newline divides the mode from the hex. If there is no newline, Python printed
  // nothing useful, and the caller's assertion fails.
  const size_t nl = out.find('\n');
  if (nl == std::string::npos) return false;
  OwnMode = out.substr(0, nl);
  Pixels = HexBytes(out.substr(nl + 1));
  return true;
}

// Runs Command and keeps only its hex digits. This drops the spaces and line breaks that od puts
// between bytes before the digits are paired.
Bytes HexOfCommand(const std::string& Command) {
  std::string h;
  for (char ch : RuntimeShell(Command))
    if (isxdigit(uint8_t(ch))) h += ch;
  return HexBytes(h);
}

// ImageMagick's merged image (the first image of a PSD) as RGB bytes.
Bytes MagickRGB(const std::string& File) {
  // "[0]" picks the first image of the sequence. rgb:- writes raw 8-bit RGB to stdout. od -An -v
  // -tx1 prints every byte as hex, with no offsets and no folding of repeated lines.
  return HexOfCommand("/usr/bin/convert " + Quote(File + "[0]") + " -depth 8 rgb:- | od -An -v -tx1");
}

Bytes ReadFile(const std::string& Name) {
  const std::string s = RuntimeReadFile(Name);
  return Bytes(s.begin(), s.end());
}

// RGB bytes of a bitmap, red first.
Bytes RGBOf(TVXBitmap& B) {
  Bytes out;
  for (int32_t y = 0; y < B.Height(); ++y)
    for (int32_t x = 0; x < B.Width(); ++x) {
      const TRGB c = B.Pixels(x, y);
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  return out;
}

// ImageMagick writes the blend key of some layers byte-reversed ("mron"),
// which psd-tools refuses; the fixture gets "norm" there.
void MendBlendKeys(const std::string& File) {
  std::string s = RuntimeReadFile(File);
  // The replacement has the same length and does not itself contain "8BIMmron". That lets the
  // search resume at the same offset without looping forever or missing the next match.
  for (size_t at = s.find("8BIMmron"); at != std::string::npos; at = s.find("8BIMmron", at)) s.replace(at, 8, "8BIMnorm");
  RuntimeWriteFile(File, s);
}

// Skips the test when either oracle is missing. Make builds each document with convert inside a
// scratch directory that belongs to the test.
class PSDFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RuntimeHaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
    if (!HavePython("PIL")) GTEST_SKIP() << "python3-pil is missing";
  }
  // std::system passes the command to a shell, where a bare parenthesis is syntax. Each one is
  // therefore escaped so that convert receives it as its own image-stack argument. A nonzero exit
  // is recorded, but the path is still returned.
  std::string Make(const std::string& Name, const std::string& Args) {
    const std::string f = dir.File(Name);
    // Parentheses of ImageMagick's image stacks stand alone in Args.
    std::string args;
    for (char ch : Args) {
      if (ch == '(' || ch == ')') args += '\\';
      args += ch;
    }
    const int rc = std::system(("/usr/bin/convert " + args + " " + Quote(f) + " 2>/dev/null").c_str());
    EXPECT_EQ(rc, 0) << Args;
    return f;
  }
  TRuntimeScratchDir dir;
};

// ---- header checks ----

TEST(PSDHeader, ProbeAndReaderRefuseWhatTheHeaderRulesOut) {
  // Each case is one header and whether both the probe and the reader should accept it. THeader's
  // fields run version, channels, rows, columns, depth, colour mode.
  struct Case {
    const char* Name;
    THeader H;
    bool Valid;
  };
  // The bounds tested: version 1 or 2, from 1 to 24 channels, depth neither 0 nor 17, and colour
  // mode up to 9.
  const Case cases[] = {
      {"valid PSD", THeader{}, true},
      {"valid PSB", THeader{2, 3, 2, 3, 8, 3}, true},
      {"version 3", THeader{3, 3, 2, 3, 8, 3}, false},
      {"0 channels", THeader{1, 0, 2, 3, 8, 3}, false},
      {"24 channels", THeader{1, 24, 2, 3, 8, 3}, true},
      {"25 channels", THeader{1, 25, 2, 3, 8, 3}, false},
      {"depth 0", THeader{1, 3, 2, 3, 0, 3}, false},
      {"depth 17", THeader{1, 3, 2, 3, 17, 3}, false},
      {"mode 9", THeader{1, 3, 2, 3, 8, 9}, true},
      {"mode 10", THeader{1, 3, 2, 3, 8, 10}, false},
  };
  for (const Case& c : cases) {
    TBytes o;
    PutHeader(o, c.H);
    // Empty colour mode data and image resources come first. The layer section's length field is 8
    // bytes in a version-2 document and 4 in version 1, as the next line chooses. Then comes
    // compression word 0, meaning raw.
    o.u32(0).u32(0);
    c.H.Version == 2 ? o.u64(0) : o.u32(0);
    o.u16(0);
    // 24 channels × 2 rows × 3 columns = 144 bytes. This is enough that no valid case is refused
    // for running short.
    o.b.resize(o.b.size() + 144);  // the merged rows of the largest: 24 channels of 2 x 3 bytes
    TVXMemStream s(o.b.data(), int64_t(o.b.size()));
    EXPECT_EQ(VXIsPSDStream(&s), c.Valid) << c.Name;
    // The probe must leave the stream where it found it, so that a reader can start again at byte
    // 0.
    EXPECT_EQ(s.Position(), 0) << c.Name;
    auto r = ReadPSD(o.b);
    // The reader has to agree with the probe case by case: it aborts exactly when the probe
    // refuses.
    EXPECT_EQ(r->Aborting, !c.Valid) << c.Name;
  }
}

// A 16-bit grey document read into a platform bitmap (a viewer's layer): the
// platform has no 16-bit grey and allocates 8 bits, into which the rows of
// 16-bit samples do not fit. The read fails instead of writing past the rows.
TEST(PSDRead, SixteenBitGreyIntoAPlatformBitmapFailsCleanly) {
  // The document is one grey channel of 5 rows by 6 columns at 16 bits, holding 30 raw big-endian
  // samples.
  TBytes o;
  PutHeader(o, THeader{1, 1, 5, 6, 16, 1});
  o.u32(0).u32(0).u32(0).u16(0);
  // Sample i is i × 2000, so the largest is 58000, which still fits in 16 bits.
  for (int i = 0; i < 5 * 6; ++i) o.u16(uint16_t(i * 2000));
  TVXBitmap b;
  b.SetLocation(vxTBitmap);
  TIOParamsVals params;
  // Asks for the native format, which for 16-bit grey is vx16g. The platform bitmap cannot give
  // that format.
  params.IsNativePixelFormat = true;
  bool aborting = false;
  TProgressRec p;
  p.Aborting = &aborting;
  TVXMemStream in(o.b.data(), int64_t(o.b.size()));
  VXReadPSDStream(&in, &b, params, p, false, nullptr);
  EXPECT_TRUE(aborting);
  // The same document into a bitmap in memory reads whole.
  auto r = ReadPSD(o.b);
  EXPECT_FALSE(r->Aborting);
  ASSERT_EQ(r->Bitmap->PixelFormat(), vx16g);
  // Row 4, column 5 is sample 4 × 6 + 5 = 29, so it must read back as 58000 with every bit kept.
  EXPECT_EQ(static_cast<const uint16_t*>(r->Bitmap->ScanLine(4))[5], uint16_t(29 * 2000));
}

// ---- ImageMagick's documents ----

TEST_F(PSDFixtures, MergedImageEqualsPillows) {
  // Each case is a file name and the convert arguments that build it: raw and RLE RGB, grey,
  // palette, bilevel, and a document with two offset layers.
  struct Case {
    const char* File;
    const char* Args;
  };
  const Case cases[] = {
      {"rgb.psd", "-size 7x5 gradient:red-blue -depth 8"},
      {"rgb-rle.psd", "-size 7x5 plasma:fractal -seed 3 -depth 8 -compress RLE"},
      {"gray.psd", "-size 9x4 gradient: -colorspace Gray -depth 8"},
      {"indexed.psd", "-size 7x5 gradient:red-blue -depth 8 -colors 6 -type Palette"},
      {"bitmap.psd", "-size 10x3 pattern:gray50 -depth 1 -type Bilevel"},
      {"layers.psd",
       "-size 8x6 gradient:yellow-navy -depth 8 ( -size 3x2 xc:green -repage +1+2 ) "
       "( -size 2x2 xc:red -repage +5+3 )"},
  };
  for (const Case& c : cases) {
    const std::string f = Make(c.File, c.Args);
    std::string mode;
    Bytes theirs;
    ASSERT_TRUE(PillowImage(f, "RGB", mode, theirs)) << c.File;
    // Pillow reads Bitmap-mode pixels inverted (1 in the file is black):
    // ImageMagick is the oracle there.
    if (mode == "1") theirs = MagickRGB(f);
    // The second argument asks for no native format. Every mode then reads as vx24RGB except
    // bilevel, which stays vx1g.
    auto r = ReadPSD(ReadFile(f), false);
    ASSERT_FALSE(r->Aborting) << c.File;
    EXPECT_EQ(r->Bitmap->PixelFormat(), mode == "1" ? vx1g : vx24RGB) << c.File;
    EXPECT_EQ(RGBOf(*r->Bitmap), theirs) << c.File << " (Pillow mode " << mode << ")";
  }
}

// Reads a CMYK document natively and compares each channel with Pillow's CMYK bytes.
TEST_F(PSDFixtures, CMYKChannelsAreKeptAsStored) {
  const std::string f = Make("cmyk.psd", "-size 6x5 gradient:red-blue -depth 8 -colorspace CMYK");
  std::string mode;
  Bytes theirs;
  // The requested mode is CMYK, and the next line checks that this was also the file's own mode.
  // Pillow's bytes are therefore the stored channels and not a conversion.
  ASSERT_TRUE(PillowImage(f, "CMYK", mode, theirs));
  ASSERT_EQ(mode, "CMYK");
  auto r = ReadPSD(ReadFile(f), true);
  ASSERT_EQ(r->Bitmap->PixelFormat(), vxCMYK);
  Bytes ours;
  for (int32_t y = 0; y < r->Bitmap->Height(); ++y)
    for (int32_t x = 0; x < r->Bitmap->Width(); ++x) {
      const TCMYK c = r->Bitmap->Pixels_vxCMYK(x, y);
      // The file and the bitmap hold 255 minus the ink; Pillow the ink.
      ours.insert(ours.end(), {uint8_t(255 - c.c), uint8_t(255 - c.m), uint8_t(255 - c.y), uint8_t(255 - c.k)});
    }
  EXPECT_EQ(ours, theirs);
}

// For each mode and depth, checks the format with and without the native flag, and checks that the
// size is kept.
TEST_F(PSDFixtures, FormatsFollowDepthAndModeWithAndWithoutNativeFormat) {
  struct Case {
    const char* File;
    const char* Args;
    TVXPixelFormat Native;
  };
  const Case cases[] = {
      {"rgb8.psd", "-size 4x3 gradient:red-blue -depth 8", vx24RGB},
      {"rgb16.psd", "-size 4x3 gradient:red-blue -depth 16", vx48RGB},
      {"gray8.psd", "-size 4x3 gradient: -colorspace Gray -depth 8", vx8g},
      {"gray16.psd", "-size 4x3 gradient: -colorspace Gray -depth 16", vx16g},
      {"cmyk8.psd", "-size 4x3 gradient:red-blue -colorspace CMYK -depth 8", vxCMYK},
      {"cmyk16.psd", "-size 4x3 gradient:red-blue -colorspace CMYK -depth 16", vxCMYK},
      {"indexed.psd", "-size 4x3 gradient:red-blue -depth 8 -colors 4 -type Palette", vx8p},
      {"bitmap.psd", "-size 4x3 pattern:gray50 -depth 1 -type Bilevel", vx1g},
  };
  for (const Case& c : cases) {
    const Bytes data = ReadFile(Make(c.File, c.Args));
    auto native = ReadPSD(data, true);
    auto plain = ReadPSD(data, false);
    EXPECT_EQ(native->Bitmap->PixelFormat(), c.Native) << c.File;
    // Without the native format, everything but bilevel becomes vx24RGB. With it, note that 16-bit
    // CMYK still comes out as the 8-bit vxCMYK.
    EXPECT_EQ(plain->Bitmap->PixelFormat(), c.Native == vx1g ? vx1g : vx24RGB) << c.File;
    EXPECT_EQ(native->Bitmap->Width(), 4) << c.File;
    EXPECT_EQ(native->Bitmap->Height(), 3) << c.File;
  }
  // 16-bit grey keeps every bit of ImageMagick's values.
  const std::string g = Make("ramp16.psd", "-size 1x5 gradient:white-black -colorspace Gray -depth 16");
  auto r = ReadPSD(ReadFile(g), true);
  ASSERT_EQ(r->Bitmap->PixelFormat(), vx16g);
  // -endian MSB makes the high byte come first. The loop below then joins each pair as byte0 << 8
  // | byte1 and compares it with the bitmap's 16-bit sample.
  const Bytes theirs =
      HexOfCommand("/usr/bin/convert " + Quote(g + "[0]") + " -depth 16 -endian MSB gray:- | od -An -v -tx1");
  // 5 samples of 2 bytes each.
  ASSERT_EQ(theirs.size(), 10u);
  for (int32_t y = 0; y < 5; ++y)
    EXPECT_EQ(r->Bitmap->Pixels_vx16g(0, y), uint16_t(theirs[2 * y] << 8 | theirs[2 * y + 1])) << y;
}

// Builds a document carrying an ICC profile, IPTC, XMP and a resolution, and checks that each one
// reaches the parameters.
TEST_F(PSDFixtures, ResolutionProfileIPTCAndXMPOfImageMagicksDocuments) {
  // ImageMagick writes a colour profile and passes image resources (an
  // IPTC record and an XMP packet) through from an 8BIM profile.
  TVXICC adobe;
  // The profile is written to a file so that convert can embed it through -profile. The same bytes
  // are compared later.
  adobe.Assign_AdobeRGB1998();
  const std::string icc(reinterpret_cast<const char*>(adobe.Raw()), size_t(adobe.RawLength()));
  RuntimeWriteFile(dir.File("a.icc"), icc);
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
  TBytes iptc;
  // Two IPTC datasets, each starting with the 0x1C marker. The first is record 2, dataset 0,
  // holding the 2-byte value 4. The second is record 2, dataset 120, holding the 5 bytes "hello".
  iptc.u8(0x1C).u8(2).u8(0).u16(2).u16(4).u8(0x1C).u8(2).u8(120).u16(5).str("hello");
  TBytes res;
  // Resource IDs 1028 and 1060 are the IPTC and XMP resources, and they are gathered into one 8BIM
  // block for convert.
  PutResource(res, 1028, iptc.b);
  PutResource(res, 1060, Bytes(xmp.begin(), xmp.end()));
  RuntimeWriteFile(dir.File("m.8bim"), std::string(res.b.begin(), res.b.end()));
  const std::string f = Make("meta.psd", "-size 5x4 gradient:red-blue -depth 8 -profile " + Quote(dir.File("m.8bim")) +
                                             " -profile " + Quote(dir.File("a.icc")) +
                                             " -density 150x200 -units PixelsPerInch");
  auto r = ReadPSD(ReadFile(f), true);
  ASSERT_FALSE(r->Aborting);
  EXPECT_EQ(r->Params->DpiX(), 150);
  EXPECT_EQ(r->Params->DpiY(), 200);
  EXPECT_EQ(r->Params->XMP_Info(), xmp);
  const int32_t caption = r->Params->IPTC_Info().IndexOf(2, 120);
  ASSERT_GE(caption, 0);
  EXPECT_EQ(r->Params->IPTC_Info().StringItem(caption), "hello");
  // The profile must come through byte for byte in the parameters, and the bitmap must also carry
  // its own copy.
  ASSERT_EQ(r->Params->InputICCProfile().RawLength(), adobe.RawLength());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->Params->InputICCProfile().Raw()), icc.size()), icc);
  ASSERT_NE(r->Bitmap->ColorProfile(), nullptr);
  EXPECT_EQ(r->Bitmap->ColorProfile()->RawLength(), adobe.RawLength());
}

// Compares each layer's name, box, opacity, visibility and RGBA pixels with psd-tools, at 8 and 16
// bits. At 8 bits it also compares the names and boxes with Pillow.
TEST_F(PSDFixtures, LayersMatchPsdToolsAndPillow) {
  if (!HavePython("psd_tools")) GTEST_SKIP() << "python3-psd-tools is missing";
  for (int depth : {8, 16}) {
    const std::string d = std::to_string(depth);
    // A background plus two layers. The first is 3×2 with alpha set to 60%, placed at (1,2) and
    // labelled first. The second is 2×4, placed at (5,1) and labelled second. Both are
    // RLE-compressed.
    const std::string f =
        Make("layers" + d + ".psd", "-size 8x6 gradient:yellow-navy -depth " + d +
                                        " ( -size 3x2 plasma:fractal -seed 5 -alpha set -channel A -evaluate set 60% "
                                        "+channel -repage +1+2 -set label first ) "
                                        "( -size 2x4 gradient:red-blue -repage +5+1 -set label second ) -compress RLE");
    MendBlendKeys(f);
    // Name, left, top, width, height, opacity, visible, then RGBA bytes.
    const std::string out = RuntimeShell(
        "/usr/bin/python3 -c \"import sys;from psd_tools import PSDImage;p=PSDImage.open(sys.argv[1])\n"
        "for l in p:\n"
        "  print(l.name, l.left, l.top, l.width, l.height, l.opacity, int(l.visible));"
        "print(l.topil().convert('RGBA').tobytes().hex())\" " +
        Quote(f) + " 2>/dev/null");
    std::istringstream lines(out);
    // 16-bit layers come to 8 bits; psd-tools rounds where the bitmap
    // takes the high byte, so they may differ by one.
    auto r = ReadPSD(ReadFile(f), false, true);
    ASSERT_FALSE(r->Aborting) << d;
    const int tolerance = depth == 16 ? 1 : 0;
    size_t i = 0;
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string name;
      int left, top, width, height, opacity, visible;
      // The name is read with >>, which stops at a space. This works here because the labels
      // "first" and "second" have no spaces.
      fields >> name >> left >> top >> width >> height >> opacity >> visible;
      std::string hex;
      std::getline(lines, hex);
      // Stops the test if psd-tools lists more layers than were read, before Layers is indexed out
      // of range.
      ASSERT_LT(i, r->Layers.size()) << d;
      TVXLayer& l = *r->Layers[i++];
      EXPECT_EQ(l.Name(), name) << d;
      EXPECT_EQ(l.PosX(), left) << name << d;
      EXPECT_EQ(l.PosY(), top) << name << d;
      EXPECT_EQ(l.Width(), width) << name << d;
      EXPECT_EQ(l.Height(), height) << name << d;
      // Opacity is held as a fraction from 0 to 1. psd-tools gives 0 to 255, so the fraction is
      // scaled and rounded. For example, 0.6 becomes 153.
      EXPECT_EQ(int(l.Opacity() * 255 + 0.5), opacity) << name << d;
      EXPECT_EQ(l.Visible(), visible != 0) << name << d;
      const Bytes theirs = HexBytes(hex);
      TVXBitmap* b = l.Bitmap();
      ASSERT_EQ(b->PixelFormat(), vx24RGB) << name << d;
      // RGBA means 4 bytes per pixel in psd-tools' output.
      ASSERT_EQ(theirs.size(), size_t(b->Width()) * b->Height() * 4) << name << d;
      int worst = 0;
      for (int32_t y = 0; y < b->Height(); ++y)
        for (int32_t x = 0; x < b->Width(); ++x) {
          const TRGB c = b->Pixels_vx24RGB(x, y);
          // A bitmap without alpha counts as opaque (255), matching what convert('RGBA') produces
          // for such a layer.
          const uint8_t ours[4] = {c.r, c.g, c.b, b->HasAlphaChannel() ? b->Alpha(x, y) : uint8_t(255)};
          for (int k = 0; k < 4; ++k)
            worst = std::max(worst, std::abs(int(ours[k]) - theirs[size_t((y * b->Width() + x) * 4 + k)]));
        }
      EXPECT_LE(worst, tolerance) << name << d;
    }
    EXPECT_EQ(i, 2u) << d;
    EXPECT_EQ(r->Layers.size(), 2u) << d;
    // The Pillow comparison below runs only once, for the 8-bit document.
    if (depth == 16) continue;  // Pillow reads 8-bit documents only

    // Pillow's layer records: name and box.
    const std::string pil = RuntimeShell(
        "/usr/bin/python3 -c \"import sys;from PIL import Image;im=Image.open(sys.argv[1])\n"
        "for l in im.layers: print(l[0], *l[2])\" " + Quote(f) + " 2>/dev/null");
    std::string ours;
    // Right and bottom are position plus size. For the first layer that gives "first 1 2 4 4".
    for (auto& l : r->Layers)
      ours += l->Name() + " " + std::to_string(l->PosX()) + " " + std::to_string(l->PosY()) + " " +
              std::to_string(l->PosX() + l->Width()) + " " + std::to_string(l->PosY() + l->Height()) + "\n";
    EXPECT_EQ(pil, ours);
  }
}

// ---- hand-made documents: the reader's edge cases ----

TEST(PSDRead, BitmapModeRowsKeepEveryPixelInverted) {
  // A bilevel document of 2 rows by 10 columns, with one 1-bit channel in colour mode 0.
  TBytes o;
  PutHeader(o, THeader{1, 1, 2, 10, 1, 0});
  // The colour mode data, image resources and layer section are all empty.
  o.u32(0).u32(0).u32(0);
  // Raw rows of 2 bytes: 1 in the file is black.
  o.u16(0).u8(0xF0).u8(0x40).u8(0x01).u8(0xC0);
  auto r = ReadPSD(o.b);
  ASSERT_FALSE(r->Aborting);
  ASSERT_EQ(r->Bitmap->PixelFormat(), vx1g);
  ASSERT_EQ(r->Bitmap->Width(), 10);
  const char* rows[2] = {"0000111110", "1111111000"};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(r->Bitmap->Pixels_vx1g(x, y), rows[y][x] == '1') << x << "," << y;
}

// An indexed document of 2 rows by 4 columns, with a 768-byte palette and a transparency index. It
// checks that alpha is 0 exactly where the index occurs.
TEST(PSDRead, IndexedTransparencyIndexGivesAlphaZeroExactlyThere) {
  TBytes o;
  PutHeader(o, THeader{1, 1, 2, 4, 8, 2});
  // The colour mode data holds three planes of 256 bytes, for red, green and blue. Entry i is i ×
  // 1, i × 2 and i × 3, each kept to 8 bits. Entry 6 is therefore 6, 12, 18.
  o.lengthed(4, [](TBytes& c) {
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < 256; ++i) c.u8(uint8_t(i * (k + 1)));
  });
  // Resource 1047 holds the two-byte index 5. Every pixel whose index is 5 gets alpha 0, and all
  // others get 255, including the one at 255.
  o.lengthed(4, [](TBytes& r) { PutResource(r, 1047, {0, 5}); });
  o.u32(0);
  o.u16(0).raw({5, 4, 5, 6, 0, 5, 255, 3});
  auto r = ReadPSD(o.b);
  ASSERT_EQ(r->Bitmap->PixelFormat(), vx8p);
  ASSERT_TRUE(r->Bitmap->HasAlphaChannel());
  EXPECT_EQ(r->Bitmap->Palette(6).r, 6);
  EXPECT_EQ(r->Bitmap->Palette(6).g, 12);
  EXPECT_EQ(r->Bitmap->Palette(6).b, 18);
  const uint8_t index[8] = {5, 4, 5, 6, 0, 5, 255, 3};
  for (int32_t i = 0; i < 8; ++i)
    EXPECT_EQ(r->Bitmap->Alpha(i % 4, i / 4), index[i] == 5 ? 0 : 255) << i;

  // Without the 768-byte palette the indices are a grey ramp.
  TBytes g;
  // One row of two indices with empty colour mode data. The palette falls back to grey, so entry
  // 200 is 200, 200, 200.
  PutHeader(g, THeader{1, 1, 1, 2, 8, 2});
  g.u32(0).u32(0).u32(0).u16(0).raw({7, 200});
  auto grey = ReadPSD(g.b);
  EXPECT_EQ(grey->Bitmap->Palette(200), (TRGB{200, 200, 200}));
}

// Three 1x1 RGB layers named a, b, c at x = 0, 1, 2 with red 10, 20, 30.
std::vector<TLayerSpec> ThreeLayers() {
  std::vector<TLayerSpec> layers;
  for (int i = 0; i < 3; ++i) {
    TLayerSpec l;
    l.Left = i;
    l.Right = i + 1;
    l.Name = std::string(1, char('a' + i));
    l.Channels = {{0, RawChannel({uint8_t(10 * (i + 1))})}, {1, RawChannel({1})}, {2, RawChannel({2})}};
    layers.push_back(l);
  }
  return layers;
}

// A document 1 row high and 3 columns wide. Its layer section is written with the given Count,
// which may differ in sign from the number of layers. Its merged image is three raw planes, all
// MergedRed, so every merged pixel is grey at that value.
Bytes Document(const std::vector<TLayerSpec>& Layers, int16_t Count, uint8_t MergedRed = 99) {
  TBytes o;
  PutHeader(o, THeader{1, 3, 1, 3, 8, 3});
  o.u32(0).u32(0);
  PutLayerSection(o, Layers, Count);
  o.u16(0);
  for (int c = 0; c < 3; ++c) o.raw({MergedRed, MergedRed, MergedRed});
  return o.b;
}

// Each case sets how many layers the document has, its stored count, and the reader's flags: load
// layers, keep a list, select a name. It then gives the layer names expected and whether the
// merged image must be read.
TEST(PSDRead, WhichLayersAndWhetherTheMergedImageAreRead) {
  struct Case {
    const char* Name;
    int Layers;
    int16_t Count;
    bool LoadLayers, WithList;
    std::string Select;
    std::vector<std::string> Names;
    bool Merged;
  };
  // In these cases, loading the layers into a list leaves the merged image unread. With LoadLayers
  // false, a single layer is still read. Without a list, no layers are kept. Select "b" keeps only
  // b. A count of -3 is read as three layers.
  const Case cases[] = {
      {"three layers", 3, 3, true, true, "", {"a", "b", "c"}, false},
      {"count -3 loads three layers", 3, -3, true, true, "", {"a", "b", "c"}, false},
      {"LoadLayers false with three", 3, 3, false, true, "", {}, true},
      {"one layer with a list", 1, 1, false, true, "", {"a"}, true},
      {"no list", 3, 3, true, false, "", {}, true},
      {"selecting the second", 3, 3, true, true, "b", {"b"}, false},
  };
  for (const Case& c : cases) {
    std::vector<TLayerSpec> layers = ThreeLayers();
    layers.resize(size_t(c.Layers));
    // The arguments in order are native format, load layers, keep a list, and the selected name.
    auto r = ReadPSD(Document(layers, c.Count), true, c.LoadLayers, c.WithList, c.Select);
    ASSERT_FALSE(r->Aborting) << c.Name;
    std::vector<std::string> names;
    for (auto& l : r->Layers) names.push_back(l->Name());
    EXPECT_EQ(names, c.Names) << c.Name;
    for (auto& l : r->Layers) {
      // The first letter of the name gives the layer's index. From it come the expected position
      // and red value of the layer.
      const int i = l->Name()[0] - 'a';
      EXPECT_EQ(l->PosX(), i) << c.Name;
      // TRGB's brace order is blue, green, red, so {2, 1, red} matches the channels 0 = red, 1 =
      // green, 2 = blue.
      EXPECT_EQ(l->Bitmap()->Pixels_vx24RGB(0, 0), (TRGB{2, 1, uint8_t(10 * (i + 1))})) << c.Name;
    }
    EXPECT_EQ(!r->Bitmap->IsEmpty(), c.Merged) << c.Name;
    if (c.Merged) {
      // Column 2 of the merged image is the grey 99 that Document writes by default.
      EXPECT_EQ(r->Bitmap->Pixels_vx24RGB(2, 0), (TRGB{99, 99, 99})) << c.Name;
    }
  }
}

TEST(PSDRead, LayerRecordsAndChannelsInOddShapes) {
  // An empty rectangle (its mask goes with it), a 36-byte mask block, a
  // mask block shorter than its fields, a ZIP channel and a spot channel
  // that are stepped over by their lengths.
  std::vector<TLayerSpec> layers(4);
  // A 20-byte mask block. The rectangle is top 0, left 0, bottom 1, right 1, followed by the
  // default colour, the flags and 2 padding bytes.
  TBytes mask20;
  mask20.u32(0).u32(0).u32(1).u32(1).u8(0).u8(0).u16(0);
  layers[0].Name = "empty";
  layers[0].Top = 3, layers[0].Bottom = 1;  // bottom above top
  layers[0].MaskBlock = mask20.b;
  // Channel -2 is the layer mask. Since this layer's rectangle is empty, the expected list below
  // has neither it nor its mask.
  layers[0].Channels = {{0, RawChannel({})}, {-2, RawChannel({77})}};
  layers[1].Name = "mask36";
  TBytes mask36;
  // A 36-byte block. Its rectangle (top 0, left 1, bottom 2, right 3) gives a 2×2 mask at (1, 0)
  // with default colour 255. It is followed by 16 further bytes.
  mask36.u32(0).u32(1).u32(2).u32(3).u8(255).u8(0).u16(0).u32(0).u32(0).u32(0).u32(0);
  layers[1].MaskBlock = mask36.b;
  layers[1].Right = 2;
  // The layer is two pixels wide, so red holds 40, 41. The mask's four bytes fill its 2×2
  // rectangle row by row, so (1, 1) is 203.
  layers[1].Channels = {{0, RawChannel({40, 41})}, {-2, RawChannel({200, 201, 202, 203})}};
  layers[2].Name = "short";
  // Eight bytes, shorter than the 16 of a rectangle. The layer has no channel -2, so no mask layer
  // follows it.
  layers[2].MaskBlock = {1, 2, 3, 4, 5, 6, 7, 8};
  // Channels given as plain bytes begin with their two-byte compression word. Blue here is word 2,
  // ZIP, and is left undecoded, so it stays 0. Channel 7 is stepped over. Green is 50.
  layers[2].Channels = {{2, {0, 2, 0xAA, 0xBB, 0xCC}}, {7, RawChannel({9})}, {1, RawChannel({50})}};
  layers[3].Name = "after";
  layers[3].Channels = {{0, RawChannel({60})}};
  layers.resize(5);
  layers[4].Name = "zip only";
  // Both channels are ZIP (words 3 and 2), so neither is decoded and the pixel stays black.
  layers[4].Channels = {{0, {0, 3, 0x78, 0x9C}}, {1, {0, 2, 0x78}}};
  auto r = ReadPSD(Document(layers, 5), true, true);
  ASSERT_FALSE(r->Aborting);
  std::vector<std::string> names;
  // A mask layer follows the layer it belongs to in Layers, so it is named after the entry just
  // before it.
  for (auto& l : r->Layers) names.push_back(l->IsMask() ? "mask of " + names.back() : l->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"mask36", "mask of mask36", "short", "after", "zip only"}));
  ASSERT_EQ(r->Layers.size(), 5u);
  EXPECT_EQ(r->Layers[4]->Bitmap()->Pixels_vx24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(r->Layers[0]->Bitmap()->Pixels_vx24RGB(1, 0).r, 41);
  TVXLayer& m = *r->Layers[1];
  EXPECT_TRUE(m.IsMask());
  EXPECT_FALSE(m.Visible());
  EXPECT_EQ(m.PosX(), 1);
  EXPECT_EQ(m.PosY(), 0);
  EXPECT_EQ(m.Bitmap()->PixelFormat(), vx8g);
  EXPECT_EQ(m.Bitmap()->Width(), 2);
  EXPECT_EQ(m.Bitmap()->Height(), 2);
  EXPECT_EQ(m.Bitmap()->Pixels_vx8(1, 1), 203);
  EXPECT_EQ(r->Layers[2]->Bitmap()->Pixels_vx24RGB(0, 0), (TRGB{0, 50, 0}));
  EXPECT_EQ(r->Layers[3]->Bitmap()->Pixels_vx24RGB(0, 0).r, 60);
}

// A channel whose compression word is none of the four the format knows is
// damage: its layer (and the layer's mask) goes, wherever the channel stands
// among the layer's channels, and the other layers load.
TEST(PSDRead, AChannelOfAnUnknownCompressionRefusesItsLayerOnly) {
  TBytes mask20;
  mask20.u32(0).u32(0).u32(1).u32(1).u8(0).u8(0).u16(0);
  const struct {
    const char* Name;
    std::vector<std::pair<int16_t, Bytes>> Channels;
    bool Kept;
  } cases[] = {
      {"first channel 65535", {{0, {0xFF, 0xFF, 1}}, {1, RawChannel({2})}, {2, RawChannel({3})}}, false},
      {"last channel 4", {{0, RawChannel({1})}, {1, RawChannel({2})}, {2, {0, 4, 3}}}, false},
      {"mask channel 4", {{0, RawChannel({1})}, {-2, {0, 4, 3}}}, false},
      {"ZIP with prediction", {{0, RawChannel({1})}, {1, {0, 3, 0x78}}}, true},
  };
  for (const auto& c : cases) {
    std::vector<TLayerSpec> layers(3);
    layers[0].Name = "before";
    layers[0].Channels = {{0, RawChannel({10})}};
    layers[1].Name = "tested";
    layers[1].MaskBlock = mask20.b;
    layers[1].Channels = c.Channels;
    layers[2].Name = "after";
    layers[2].Channels = {{0, RawChannel({30})}};
    auto r = ReadPSD(Document(layers, 3), true, true);
    // A damaged channel never aborts the read as a whole.
    EXPECT_FALSE(r->Aborting) << c.Name;
    std::vector<std::string> names;
    for (auto& l : r->Layers)
      if (!l->IsMask()) names.push_back(l->Name());
    const std::vector<std::string> want =
        c.Kept ? std::vector<std::string>{"before", "tested", "after"} : std::vector<std::string>{"before", "after"};
    EXPECT_EQ(names, want) << c.Name;
    for (auto& l : r->Layers) {
      // The last layer's red of 30 proves that the reader stayed aligned past the dropped layer
      // and its channel data.
      if (l->Name() == "after") {
        EXPECT_EQ(l->Bitmap()->Pixels_vx24RGB(0, 0).r, 30) << c.Name;
      }
    }
  }
}

TEST(PSDRead, LayerFieldsComeFromTheRecord) {
  std::vector<TLayerSpec> layers(1);
  layers[0].Name = "hidden";
  // The rectangle runs from top -1, left -2 to bottom 0, right -1: one pixel at (-2, -1).
  layers[0].Top = -1, layers[0].Left = -2, layers[0].Bottom = 0, layers[0].Right = -1;
  // 51 / 255 = 0.2, the opacity expected below.
  layers[0].Opacity = 51;
  // With this flag the layer reads as not visible.
  layers[0].Flags = 2;
  layers[0].Clipping = 1;
  // Channel -1 is the layer's transparency. Its single byte, 128, becomes the bitmap's alpha.
  layers[0].Channels = {{-1, RawChannel({128})}, {0, RawChannel({1})}};
  auto r = ReadPSD(Document(layers, 1), true, true);
  ASSERT_EQ(r->Layers.size(), 1u);
  TVXLayer& l = *r->Layers[0];
  EXPECT_EQ(l.PosX(), -2);
  EXPECT_EQ(l.PosY(), -1);
  EXPECT_DOUBLE_EQ(l.Opacity(), 0.2);
  EXPECT_FALSE(l.Visible());
  EXPECT_FALSE(l.Cropped());
  EXPECT_EQ(l.Bitmap()->Alpha(0, 0), 128);
}

TEST(PSDRead, ResourcesAndRLERows) {
  TBytes o;
  // One grey channel, 2 rows by 4 columns, built with image resources and an RLE merged image.
  PutHeader(o, THeader{1, 1, 2, 4, 8, 1});
  o.u32(0);
  o.lengthed(4, [](TBytes& r) {
    // 72.5 ppi; an empty resource; XMP after it.
    TBytes res;
    // Resolution is 16.16 fixed point. 72 × 65536 + 32768 is 72.5 and reads as 72 dpi, so the
    // fraction is dropped. The vertical value is 300. Each value is followed by two unit words.
    res.u32(72 * 65536 + 32768).u16(1).u16(1).u32(300 * 65536).u16(1).u16(1);
    PutResource(r, 1005, res.b);
    // A resource with no data must not stop the XMP after it from being read.
    PutResource(r, 1000, {});
    PutResource(r, 1060, {'<', 'x', '/', '>', '!'});
  });
  o.u32(0);
  // Row 0: a run of 200 (more than the row), row 1: literal 3 then a run.
  o.u16(1).u16(2).u16(5);
  // As a signed header byte, 129 is -127, which means 1 - (-127) = 128 copies of 7. The row has
  // only 4 pixels, so only four land.
  o.u8(257 - 128).u8(7);
  // Header 1 means a literal of 2 bytes, 1 and 2. Header 0xFE (-2) means 3 copies of 9. That is 5
  // pixels for a 4-pixel row, cut to 1, 2, 9, 9.
  o.u8(1).u8(1).u8(2).u8(0xFE).u8(9);
  auto r = ReadPSD(o.b);
  ASSERT_FALSE(r->Aborting);
  EXPECT_EQ(r->Params->DpiX(), 72);
  EXPECT_EQ(r->Params->DpiY(), 300);
  EXPECT_EQ(r->Params->XMP_Info(), "<x/>!");
  const uint8_t want[2][4] = {{7, 7, 7, 7}, {1, 2, 9, 9}};
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(r->Bitmap->Pixels_vx8(x, y), want[y][x]) << x << "," << y;
}

// Each case is a header, the merged bytes starting with the compression word, and whether the read
// aborts. Modes the reader cannot fill abort. ZIP merged data is not decoded and leaves the pixels
// 0.
TEST(PSDRead, MergedImagesThatGiveNoPixels) {
  struct Case {
    const char* Name;
    THeader H;
    Bytes Merged;
    bool Aborting;
  };
  const Case cases[] = {
      {"16-bit indexed", THeader{1, 1, 1, 2, 16, 2}, {0, 0, 1, 2, 3, 4}, true},
      {"depth 4", THeader{1, 1, 1, 2, 4, 1}, {0, 0, 0x12}, true},
      {"no merged data", THeader{1, 3, 1, 2, 8, 3}, {}, true},
      {"width 0", THeader{1, 3, 1, 0, 8, 3}, {0, 0}, true},
      {"ZIP: rows stay zero", THeader{1, 3, 1, 2, 8, 3}, {0, 2, 0x78, 0x9C, 1, 2}, false},
      {"ZIP with prediction: rows stay zero", THeader{1, 3, 1, 2, 8, 3}, {0, 3, 0x78, 0x9C, 1, 2}, false},
      {"compression 4", THeader{1, 3, 1, 2, 8, 3}, {0, 4, 0x78, 0x9C, 1, 2}, true},
      {"compression 65535", THeader{1, 3, 1, 2, 8, 3}, {0xFF, 0xFF, 1, 2, 3, 4, 5, 6}, true},
  };
  for (const Case& c : cases) {
    TBytes o;
    PutHeader(o, c.H);
    // The three section lengths are empty, so the merged bytes follow directly.
    o.u32(0).u32(0).u32(0).raw(c.Merged);
    auto r = ReadPSD(o.b);
    EXPECT_EQ(r->Aborting, c.Aborting) << c.Name;
    if (!c.Aborting) {
      ASSERT_EQ(r->Bitmap->Width(), 2) << c.Name;
      // The second pixel stays black because nothing was decoded into it.
      EXPECT_EQ(r->Bitmap->Pixels_vx24RGB(1, 0), (TRGB{0, 0, 0})) << c.Name;
    }
  }
}

TEST(PSDRead, ProgressCountsTheRowsRead) {
  TBytes o;
  // Two channels, grey plus an extra one, of 2 rows by 1 column. There are 4 channel rows in all.
  PutHeader(o, THeader{1, 2, 2, 1, 8, 1});
  o.u32(0).u32(0).u32(0).u16(0).raw({1, 2, 3, 4});
  std::vector<int32_t> seen;
  TVXBitmap b;
  TIOParamsVals p;
  bool aborting = false;
  TProgressRec pr;
  pr.Aborting = &aborting;
  // Records every percentage that the reader reports.
  pr.fOnProgress = [&](void*, int32_t Percent) { seen.push_back(Percent); };
  TVXMemStream in(o.b.data(), int64_t(o.b.size()));
  VXReadPSDStream(&in, &b, p, pr, false, nullptr);
  // One report per channel row, giving the share of the 4 rows already read: 0, 25, 50, 75. No 100
  // is reported.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 25, 50, 75}));
  // The second channel becomes alpha. Its second row holds 4.
  EXPECT_EQ(b.Alpha(0, 1), 4);
}

TEST(PSDRead, ARGBDocumentOfFourChannelsCarriesAlpha) {
  TBytes o;
  // An RGB document with four channels, 1 row by 2 columns.
  PutHeader(o, THeader{1, 4, 1, 2, 8, 3});
  o.u32(0).u32(0).u32(0);
  // Planes in order: red 10, 11; green 20, 21; blue 30, 31; alpha 0, 200. Pixel 1 is red 11, green
  // 21, blue 31, which in TRGB's blue-first brace order is {31, 21, 11}.
  o.u16(0).raw({10, 11, 20, 21, 30, 31, 0, 200});
  for (bool native : {true, false}) {
    auto r = ReadPSD(o.b, native);
    ASSERT_EQ(r->Bitmap->PixelFormat(), vx24RGB);
    EXPECT_EQ(r->Bitmap->Pixels_vx24RGB(1, 0), (TRGB{31, 21, 11}));
    ASSERT_TRUE(r->Bitmap->HasAlphaChannel());
    EXPECT_EQ(r->Bitmap->Alpha(0, 0), 0);
    EXPECT_EQ(r->Bitmap->Alpha(1, 0), 200);
  }
}

// A 3 x 2 RGB document of one layer covering it, through the I/O component.
// The layer's channels are given; the merged image has the colours and, with
// MergedAlpha, a fourth channel of transparency.
TEST(PSDRead, OneLayerRGBADocumentKeepsItsTransparency) {
  // Every pixel of the merged image is red 9, green 8, blue 7, and its alpha ramps up. The layer's
  // own alpha ramps the other way, so the test can tell which source the loaded alpha came from.
  const Bytes alpha = {0, 50, 100, 150, 200, 255}, red = {9, 9, 9, 9, 9, 9}, green = {8, 8, 8, 8, 8, 8},
              blue = {7, 7, 7, 7, 7, 7}, layerAlpha = {255, 200, 150, 100, 50, 0};
  // Compression word 2 (ZIP) followed by data, which is not decoded.
  const Bytes zip = {0, 2, 0x78, 0x9C, 0x63, 0x60};
  struct Case {
    const char* Name;
    std::vector<std::pair<int16_t, Bytes>> LayerChannels;
    bool MergedAlpha;
    Bytes Expected;  // alpha of the loaded image; empty: none
  } cases[] = {
      {"layer transparency stored compressed (not decoded): the merged image's",
       {{0, RawChannel(red)}, {1, RawChannel(green)}, {2, RawChannel(blue)}, {-1, zip}}, true, alpha},
      {"no layer transparency: the merged image's",
       {{0, RawChannel(red)}, {1, RawChannel(green)}, {2, RawChannel(blue)}}, true, alpha},
      {"the layer's, read",
       {{-1, RawChannel(layerAlpha)}, {0, RawChannel(red)}, {1, RawChannel(green)}, {2, RawChannel(blue)}}, false,
       layerAlpha},
      {"neither", {{0, RawChannel(red)}, {1, RawChannel(green)}, {2, RawChannel(blue)}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TBytes o;
    // A fourth channel in the header tells the reader that the merged image carries transparency.
    PutHeader(o, THeader{1, uint16_t(c.MergedAlpha ? 4 : 3), 2, 3, 8, 3});
    o.u32(0).u32(0);
    TLayerSpec layer;
    layer.Bottom = 2, layer.Right = 3, layer.Name = "only";
    layer.Channels = c.LayerChannels;
    // A count of -1 for the single layer.
    PutLayerSection(o, {layer}, -1);
    o.u16(0).raw(red).raw(green).raw(blue);
    if (c.MergedAlpha) o.raw(alpha);
    TVexlaneIO io;
    TVXMemStream in(o.b.data(), int64_t(o.b.size()));
    ASSERT_TRUE(io.LoadFromStreamPSD(&in));
    TVXBitmap& b = *io.VXBitmap();
    ASSERT_EQ(b.Width(), 3);
    EXPECT_EQ(b.Pixels_vx24RGB(2, 1), (TRGB{7, 8, 9}));
    ASSERT_EQ(b.HasAlphaChannel(), !c.Expected.empty());
    // Expected alpha is listed row by row over 3 columns, so entry i is at (i % 3, i / 3).
    for (int32_t i = 0; i < int32_t(c.Expected.size()); ++i) EXPECT_EQ(b.Alpha(i % 3, i / 3), c.Expected[size_t(i)]) << i;
  }
}

// Sections that claim more bytes than the file holds: the document is
// refused, not read as a black image.
TEST(PSDRead, SectionsRunningPastTheEndOfTheFileAreRefused) {
  // Writes the 1×3 merged image. Compression 1 gives three channel rows of 2 bytes each, where
  // 0xFE repeats 60, 120 and 180 three times. Compression 0 gives the same 9 values raw.
  auto merged = [](TBytes& o, uint16_t Compression) {
    if (Compression == 1) {
      o.u16(1);
      for (int i = 0; i < 3; ++i) o.u16(2);
      for (int i = 0; i < 3; ++i) o.u8(0xFE).u8(uint8_t(60 * (i + 1)));  // a run of 3
    } else {
      o.u16(0).raw({60, 60, 60, 120, 120, 120, 180, 180, 180});
    }
  };
  std::vector<TLayerSpec> layers(1);
  layers[0].Right = 3, layers[0].Name = "a";
  layers[0].Channels = {{0, RawChannel({1, 2, 3})}, {1, RawChannel({4, 5, 6})}, {2, RawChannel({7, 8, 9})}};
  struct Case {
    const char* Name;
    std::function<Bytes()> Make;
  } cases[] = {
      {"colour mode data", [&] { TBytes o; PutHeader(o, THeader{1, 3, 1, 3, 8, 3}); o.u32(5000).u32(0).u32(0); merged(o, 0); return o.b; }},
      {"image resources", [&] { TBytes o; PutHeader(o, THeader{1, 3, 1, 3, 8, 3}); o.u32(0).u32(5000).u32(0); merged(o, 0); return o.b; }},
      {"layer and mask section", [&] { TBytes o; PutHeader(o, THeader{1, 3, 1, 3, 8, 3}); o.u32(0).u32(0).u32(5000); merged(o, 0); return o.b; }},
      {"a layer's channel", [&] {
         TBytes o;
         PutHeader(o, THeader{1, 3, 1, 3, 8, 3});
         o.u32(0).u32(0);
         PutLayerSection(o, layers, 1);
         merged(o, 0);
         // The blue channel's length (the last channel entry of the record).
         const size_t at = 26 + 8 + 4 + 4 + 2 + 16 + 2 + 6 * 2 + 2;
         o.b[at] = 0x10;
         return o.b; }},
      {"raw merged rows", [&] { TBytes o; PutHeader(o, THeader{1, 3, 1, 3, 8, 3}); o.u32(0).u32(0).u32(0); merged(o, 0); o.b.resize(o.b.size() - 4); return o.b; }},
      {"packed merged rows", [&] { TBytes o; PutHeader(o, THeader{1, 3, 1, 3, 8, 3}); o.u32(0).u32(0).u32(0); merged(o, 1); o.b.resize(o.b.size() - 2); return o.b; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes doc = c.Make();
    for (bool layersToo : {false, true}) {
      // With or without layers, a short document must abort and leave neither pixels nor layers.
      auto r = ReadPSD(doc, true, layersToo);
      EXPECT_TRUE(r->Aborting);
      EXPECT_TRUE(r->Bitmap->IsEmpty());
      EXPECT_TRUE(r->Layers.empty());
    }
    TVexlaneIO io;
    TVXMemStream in(doc.data(), int64_t(doc.size()));
    EXPECT_FALSE(io.LoadFromStreamPSD(&in));
  }
  // The same documents whole load.
  TBytes whole;
  PutHeader(whole, THeader{1, 3, 1, 3, 8, 3});
  whole.u32(0).u32(0);
  PutLayerSection(whole, layers, 1);
  merged(whole, 1);
  auto r = ReadPSD(whole.b, true, false);
  ASSERT_FALSE(r->Aborting);
  EXPECT_EQ(r->Bitmap->Pixels_vx24RGB(2, 0), (TRGB{180, 120, 60}));
}

TEST(PSDRead, DamagedDocumentsLoadOrAbortWithinLimits) {
  // A document that claims a huge image over a few bytes is refused before
  // anything is allocated for it.
  TBytes big;
  // 30000 × 30000 pixels backed by 3 bytes must be refused without the large allocation.
  PutHeader(big, THeader{1, 3, 30000, 30000, 8, 3});
  big.u32(0).u32(0).u32(0).u16(0).raw({1, 2, 3});
  auto r = ReadPSD(big.b);
  EXPECT_TRUE(r->Aborting);
  EXPECT_TRUE(r->Bitmap->IsEmpty());

  // A layer that claims a huge rectangle over a two-byte channel is dropped.
  std::vector<TLayerSpec> layers(1);
  // A 40000 × 40000 rectangle with a one-byte channel drops only the layer.
  layers[0].Bottom = 40000, layers[0].Right = 40000;
  layers[0].Channels = {{0, RawChannel({1})}};
  auto l = ReadPSD(Document(layers, 1), true, true);
  EXPECT_TRUE(l->Layers.empty());

  // Every truncation and byte flip of the seed documents (ImageMagick's
  // and the writer's, layers, masks, PSB and thumbnail included) loads or
  // aborts, and takes no more memory than the bytes present can fill.
  const std::string seeds = std::string(VX_SOURCE_DIR) + "/fuzz/seeds/psd/";
  const char* files[] = {"rgb-layers.psd", "gray16.psd",        "indexed.psd",       "bitmap.psd",
                         "cmyk.psd",       "lab.psd",           "layers-masks.psd", "layers-masks.psb",
                         "thumbnail-meta.psd"};
  for (const char* name : files) {
    const Bytes whole = ReadFile(seeds + name);
    ASSERT_FALSE(whole.empty()) << name;
    auto bounded = [&](TRead& t, const std::string& what) {
      // Each bitmap may take at most the seed's size × 4096 + 4096 bytes. For a 1000-byte seed
      // that is 4,100,096 bytes, measured as row length × height.
      const int64_t limit = int64_t(whole.size()) * 64 * 16 * 4 + 4096;
      auto bytes = [](TVXBitmap* b) { return b->IsEmpty() ? 0 : int64_t(b->RowLen()) * b->Height(); };
      EXPECT_LE(bytes(t.Bitmap.get()), limit) << what;
      for (auto& l : t.Layers) EXPECT_LE(bytes(l->Bitmap()), limit) << what;
    };
    // Reads every prefix shorter than the whole file, alternating the native flag with the length.
    for (size_t n = 0; n < whole.size(); ++n) {
      auto t = ReadPSD(Bytes(whole.begin(), whole.begin() + n), n % 2 == 0, true);
      // Under 26 bytes there is not even a full header, so these must abort.
      if (n < 26) {
        EXPECT_TRUE(t->Aborting) << name << " cut at " << n;
      }
      bounded(*t, std::string(name) + " cut at " + std::to_string(n));
    }
    // Each byte is flipped three ways. Here only the memory bound is checked, since a flipped
    // document may load or abort.
    for (size_t at = 0; at < whole.size(); ++at)
      for (uint8_t flip : {uint8_t(0xFF), uint8_t(0x80), uint8_t(0x01)}) {
        Bytes bad = whole;
        bad[at] ^= flip;
        auto t = ReadPSD(bad, at % 2 == 0, true);
        bounded(*t, std::string(name) + " flipped at " + std::to_string(at));
      }
  }
}

TEST(PSDRead, ProfileIsAppliedWithColourManagementAndKeptWithNativeFormat) {
  TVXICC cmyk;
  cmyk.Assign_CMYKProfile();
  ASSERT_GT(cmyk.RawLength(), 0);
  TBytes o;
  // A CMYK document (colour mode 4) of one row and 3 columns, with 4 channels.
  PutHeader(o, THeader{1, 4, 1, 3, 8, 4});
  o.u32(0);
  o.lengthed(4, [&](TBytes& r) {
    // Resource 1039 carries the ICC profile.
    PutResource(r, 1039, Bytes(cmyk.Raw(), cmyk.Raw() + cmyk.RawLength()));
  });
  o.u32(0);
  // Four raw planes of 3 bytes each, for C, M, Y and K in that order.
  o.u16(0).raw({255, 0, 128, 255, 255, 60, 200, 255, 30, 255, 255, 90});
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  // The global CMS switch is saved here and put back right after the managed read, so that later
  // tests see it unchanged.
  const bool cms = settings->EnableCMS();

  auto native = ReadPSD(o.b, true);
  ASSERT_EQ(native->Bitmap->PixelFormat(), vxCMYK);
  ASSERT_NE(native->Bitmap->ColorProfile(), nullptr);
  EXPECT_EQ(native->Bitmap->ColorProfile()->RawLength(), cmyk.RawLength());

  settings->SetEnableCMS(true);
  // CMS is on and there is no native format, so the CMYK must be converted to RGB through the
  // embedded profile.
  auto managed = ReadPSD(o.b, false);
  settings->SetEnableCMS(cms);
  ASSERT_EQ(managed->Bitmap->PixelFormat(), vx24RGB);
  if (!managed->Params->InputICCProfile().IsValid()) GTEST_SKIP() << "no colour management to apply the profile";
  // The same conversion as the profile's own, from the file's CMYK.
  TVXBitmap expect;
  // Converts the native CMYK copy with the same input and output profiles that the read used. Its
  // pixels must match the managed read exactly.
  expect.Assign(native->Bitmap.get());
  ASSERT_TRUE(native->Params->InputICCProfile().ConvertBitmap(&expect, vx24RGB,
                                                              &native->Params->OutputICCProfile()));
  for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(managed->Bitmap->Pixels_vx24RGB(x, 0), expect.Pixels_vx24RGB(x, 0)) << x;
}

}  // namespace

namespace {

// MaxLoadPixels for the life of a scope.
struct TLoadLimit {
  // The limit that was in force before construction. The destructor restores it, so a limit set
  // inside a block ends with that block.
  int64_t Saved;
  explicit TLoadLimit(int64_t Limit) : Saved(VXGetGlobalSettings()->MaxLoadPixels()) {
    VXGetGlobalSettings()->SetMaxLoadPixels(Limit);
  }
  ~TLoadLimit() { VXGetGlobalSettings()->SetMaxLoadPixels(Saved); }
};

// A layer of W x H pixels of red Red whose three channels are raw.
TLayerSpec SolidLayer(int32_t W, int32_t H, uint8_t Red, const std::string& Name) {
  // The rectangle runs from the default top and left to Bottom and Right. Each channel holds W × H
  // raw bytes: red is Red, green 1 and blue 2.
  TLayerSpec l;
  l.Right = W;
  l.Bottom = H;
  l.Name = Name;
  const size_t n = size_t(W) * size_t(H);
  l.Channels = {{0, RawChannel(Bytes(n, Red))}, {1, RawChannel(Bytes(n, 1))}, {2, RawChannel(Bytes(n, 2))}};
  return l;
}

}  // namespace

// The merged image, every layer and every layer mask of a read come from one
// load budget before they are allocated: a document that needs one pixel
// more than MaxLoadPixels raises the limit's error (through the component
// too), one that needs just the limit loads.
TEST(PSDRead, TheLoadLimitWeighsTheMergedImageAndTheLayersTogether) {
  TBytes merged;
  PutHeader(merged, THeader{1, 3, 100, 100, 8, 3});
  // The merged image is 100 × 100, which is 10000 pixels, stored as three raw planes of 10000
  // bytes.
  merged.u32(0).u32(0).u32(0).u16(0).raw(Bytes(30000, 7));
  TBytes mask;
  // A mask rectangle of top 0, left 0, bottom 10, right 20: 10 rows × 20 columns = 200 pixels.
  mask.u32(0).u32(0).u32(10).u32(20).u8(0).u8(0).u16(0);
  TLayerSpec masked = SolidLayer(30, 30, 40, "masked");
  masked.MaskBlock = mask.b;
  masked.Channels.push_back({-2, RawChannel(Bytes(200, 128))});
  const struct {
    const char* Name;
    Bytes File;
    bool Layers;
    int64_t Needs;
  } cases[] = {
      {"merged image", merged.b, false, 10000},
      {"two layers", Document({SolidLayer(60, 60, 10, "a"), SolidLayer(60, 60, 20, "b")}, 2), true, 7200},
      {"a layer and its mask", Document({masked}, 1), true, 900 + 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // One pixel under the need. The reader is called directly so the exception can be caught and
      // its message checked.
      TLoadLimit limit(c.Needs - 1);
      std::string error;
      bool aborting = false;
      try {
        auto r = std::make_unique<TRead>();
        TVXMemStream in(c.File.data(), int64_t(c.File.size()));
        TProgressRec p;
        p.Aborting = &aborting;
        VXReadPSDStream(&in, r->Bitmap.get(), *r->Params, p, c.Layers, &r->Layers);
      } catch (const EVXLoadLimitExceeded& e) {
        error = e.what();
      }
      // The exception is thrown only after the progress record has been marked aborting.
      EXPECT_TRUE(aborting);
      EXPECT_EQ(error, "The file needs " + std::to_string(c.Needs) + " pixels, more than MaxLoadPixels (" +
                           std::to_string(c.Needs - 1) + ")");
    }
    // Exactly the need, which must load. It gives two layers, or one layer plus its mask, and none
    // when layers are off.
    TLoadLimit limit(c.Needs);
    auto r = ReadPSD(c.File, true, c.Layers);
    EXPECT_FALSE(r->Aborting);
    EXPECT_EQ(r->Layers.size(), c.Layers ? 2u : 0u);
  }
  // Through the component, 9999 is under the merged image's 10000. The exception reaches the
  // caller and the attached bitmap stays empty.
  TLoadLimit limit(9999);
  TVXBitmap bmp;
  TVexlaneIO io;
  io.SetAttachedVXBitmap(&bmp);
  TVXMemStream in(merged.b.data(), int64_t(merged.b.size()));
  EXPECT_THROW(io.LoadFromStreamPSD(&in), EVXLoadLimitExceeded);
  EXPECT_TRUE(bmp.IsEmpty());
}

// Every channel of a layer is weighed against its own bytes: a channel that
// holds far less than its rows is not decoded (its rows would all be worked
// out for nothing), and the layer keeps what its other channels gave.
TEST(PSDRead, ALayerChannelWithoutItsDataIsNotDecoded) {
  TLayerSpec l = SolidLayer(64, 64, 70, "l");
  // Three empty red channels go after the first channel, then a 100-byte red channel goes in front
  // of them. The order becomes red, short red, three empty reds, green, blue.
  l.Channels.insert(l.Channels.begin() + 1, 3, {0, RawChannel({})});
  l.Channels.insert(l.Channels.begin() + 1, {0, RawChannel(Bytes(100, 5))});
  auto r = ReadPSD(Document({l}, 1), true, true);
  ASSERT_FALSE(r->Aborting);
  ASSERT_EQ(r->Layers.size(), 1u);
  // The last pixel must still hold the first red channel's 70, along with green 1 and blue 2.
  EXPECT_EQ(r->Layers[0]->Bitmap()->Pixels_vx24RGB(63, 63), (TRGB{2, 1, 70}));
}

// Rows a document leaves zero (ZIP data are not decoded) are zero also in a
// bitmap that held another picture of the same size.
TEST(PSDRead, ZeroRowsAreZeroInABitmapThatHeldAPicture) {
  TBytes raw, zip;
  PutHeader(raw, THeader{1, 3, 1, 2, 8, 3});
  // First a raw 1×2 RGB document with colours, then one of the same size whose merged data is ZIP
  // (word 2).
  raw.u32(0).u32(0).u32(0).u16(0).raw({9, 9, 8, 8, 7, 7});
  PutHeader(zip, THeader{1, 3, 1, 2, 8, 3});
  zip.u32(0).u32(0).u32(0).u16(2).raw({0x78, 0x9C, 1, 2});
  TVXBitmap bmp;
  // The order matters: the ZIP document is read second, into the same bitmap the raw one has
  // already filled.
  for (const Bytes& file : {raw.b, zip.b}) {
    TIOParamsVals params;
    params.IsNativePixelFormat = true;
    bool aborting = false;
    TProgressRec p;
    p.Aborting = &aborting;
    TVXMemStream in(file.data(), int64_t(file.size()));
    VXReadPSDStream(&in, &bmp, params, p, false, nullptr);
    ASSERT_FALSE(aborting);
  }
  // Neither pixel may keep the first picture's colours.
  EXPECT_EQ(bmp.Pixels_vx24RGB(0, 0), (TRGB{0, 0, 0}));
  EXPECT_EQ(bmp.Pixels_vx24RGB(1, 0), (TRGB{0, 0, 0}));
}
