// DICOM reading: the dictionary against pydicom's; pictures written by
// pydicom and turned into every transfer syntax by dcmtk, read as pydicom
// reads dcmtk's decompressed files; the top-level tags as dcmdump lists them;
// hand-built data sets for the element rules; the range and MONOCHROME1
// steps against their worked values and a numpy evaluation; damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../codecs/jpeg_test_util.h"
#include "dicom_test_util.h"
#include "core/bitmap.h"
#include "core/limits.h"
#include "core/streams.h"
#include "formats/dicom.h"
#include "io/dicomtags.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "tests/core/library_environment.h"
#include "j2k_fixtures.h"
#include "tests/codecs/gif_screens.h"

// Tests the DICOM reader against outside references and against byte streams built by hand. The
// outside references are a Python helper that uses pydicom, dcmtk's command-line tools and
// pydicom's own sample files. The DicomFiles fixture builds its files once per suite in a scratch
// directory, so every test on it must pass REQUIRE_ORACLES before it calls Path. Images are read
// along two paths: Load goes from a file through TVexlaneIO, and ReadBytes calls VXReadDicomStream
// on memory and reports failure through an Aborting flag. TBuilder writes the preamble, the meta
// element and data elements, and GreyFile and RLEFrames build on it, which is why offsets 132 and
// 28 recur.
VX_START_LIBRARY_FOR_TESTS();

namespace {

using jpegtest::HaveTool;
using jpegtest::ReadFile;
using jpegtest::ScratchDir;
using jpegtest::Shell;
using jpegtest::WriteFile;
using namespace dicomtest;

// The result of a load through the I/O component; the component is kept so its Params and tags can
// still be read after the load.
struct TLoaded {
  TVXBitmap Bitmap;
  // Bound to Bitmap when Load creates it, so Bitmap must outlive it; the field order destroys IO
  // first.
  std::unique_ptr<TVexlaneIO> IO;
  bool Ok = false;
};

// Gets its answer by building an I/O component on Out.Bitmap, setting the range mode and frame
// index, then loading the file. Ok holds what LoadFromFileDICOM returned.
void Load(const std::string& Path, TLoaded& Out, int32_t Index = 0, TVXDicomRange Range = vxdrSetBlackWhite) {
  Out.IO = TVexlaneIO::CreateFromBitmap(&Out.Bitmap);
  // Both parameters have to be set before the load, because the reader takes the range mode and
  // the frame to read from them.
  Out.IO->Params().SetDICOM_Range(Range);
  Out.IO->Params().SetImageIndex(Index);
  Out.Ok = Out.IO->LoadFromFileDICOM(Path);
}

// Largest difference between the bitmap and the oracle's samples.
int64_t Worst(TVXBitmap& B, const TSamples& S) {
  // -1 marks a size mismatch; callers check for it with EXPECT_GE(worst, 0) before the tolerance.
  // Otherwise the result is the largest absolute difference over every pixel and channel, so 0
  // means an exact match.
  if (B.Width() != S.W || B.Height() != S.H) return -1;
  int64_t worst = 0;
  for (int y = 0; y < S.H; ++y)
    for (int x = 0; x < S.W; ++x)
      for (int c = 0; c < S.Samples; ++c)
        worst = std::max(worst, std::abs(int64_t(Sample(B, x, y, c)) - int64_t(S.At(x, y, c))));
  return worst;
}

// Fixtures made once: pydicom's pictures and dcmtk's conversions.
class DicomFiles : public testing::Test {
 protected:
  // Runs once before the suite's tests. Without the references, dir stays null and every test must
  // skip before it reaches Path.
  static void SetUpTestSuite() {
    // Leaving here keeps dir null, which is the state TearDownTestSuite and REQUIRE_ORACLES
    // expect.
    if (!HaveOracles()) return;
    dir = new ScratchDir();
    // Used as a prefix that names are joined onto directly, as in d + "grey8.dcm".
    const std::string d = (*dir) / "";
    // The helper's "make" step writes the source pictures (grey8, grey16, rgb, ybr, palette, multi
    // and the others) that the conversions below read.
    Shell(kPython + " " + kOracle + " make " + d);
    // Each row gives the dcmtk command with its options, the source name and the output name;
    // every output becomes a Case file in the transfer-syntax test.
    const char* conversions[][3] = {
        {"dcmconv +ti", "grey8", "grey8_implicit"},     {"dcmconv +tb", "grey8", "grey8_bigendian"},
        {"dcmconv +ti", "grey16", "grey16_implicit"},   {"dcmconv +tb", "grey16", "grey16_bigendian"},
        {"dcmconv +ti", "rgb", "rgb_implicit"},         {"dcmcrle", "grey8", "grey8_rle"},
        {"dcmcrle", "grey16", "grey16_rle"},            {"dcmcrle", "rgb", "rgb_rle"},
        {"dcmcrle", "ybr", "ybr_rle"},                  {"dcmcrle", "palette", "palette_rle"},
        {"dcmcrle +ot", "multi", "multi_rle_table"},    {"dcmcrle -ot", "multi", "multi_rle_notable"},
        {"dcmcjpeg +eb", "grey8", "grey8_jpeg"},        {"dcmcjpeg +eb", "rgb", "rgb_jpeg"},
        {"dcmcjpeg +eb +cr", "rgb", "rgb_jpeg_rgb"},
        {"dcmcjpeg +e1", "grey16", "grey16_ls1"},       {"dcmcjpeg +el", "grey8", "grey8_ls"},
        {"dcmcjpeg +e1", "rgb", "rgb_ls1"},             {"dcmcjpeg +e1 +ot", "multi", "multi_ls_table"},
        {"dcmcjpeg +e1 -ot", "multi", "multi_ls_notable"},
    };
    // The exit codes are ignored here; a conversion that failed shows up later as a file that will
    // not load.
    for (auto& c : conversions)
      Shell(std::string("/usr/bin/") + c[0] + " " + d + c[1] + ".dcm " + d + c[2] + ".dcm");
    // The helper re-encodes three pictures as JPEG 2000 under the transfer syntax UID it is given.
    // grey8 is also written under the .90 UID, so both JPEG 2000 syntaxes get read.
    for (const char* f : {"grey8", "grey16", "rgb"})
      Shell(kPython + " " + kOracle + " j2k " + d + f + ".dcm " + d + f + "_j2k.dcm 1.2.840.10008.1.2.4.91");
    Shell(kPython + " " + kOracle + " j2k " + d + "grey8.dcm " + d + "grey8_j2k90.dcm 1.2.840.10008.1.2.4.90");
    // RGB frames whose JPEG data carry no marker of their colour space.
    Shell(kPython + " " + kOracle + " bare-jpeg " + d + "rgb_jpeg_rgb.dcm " + d + "rgb_jpeg_bare.dcm");
    // Baseline JPEG is lossy: the reference is dcmtk's own decoding.
    for (const char* f : {"grey8_jpeg", "rgb_jpeg", "rgb_jpeg_rgb"})
      Shell(std::string("/usr/bin/dcmdjpeg ") + d + f + ".dcm " + d + f + "_ref.dcm");
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  // Dereferences dir, so it may be called only after REQUIRE_ORACLES has passed.
  static std::string Path(const std::string& Name) { return (*dir) / (Name + ".dcm"); }
  static ScratchDir* dir;
};
// Set by SetUpTestSuite only when the references are present, and reset to null after the suite.
ScratchDir* DicomFiles::dir = nullptr;

// ---- hand-built data sets ---------------------------------------------------

struct TBuilder {
  // The bytes written so far, appended in call order.
  std::vector<uint8_t> D;
  // Sets the byte order of U16, U32 and US. Calls made before it changes keep the order they were
  // written in, which is how GreyFile writes a little-endian meta element ahead of a big-endian
  // data set.
  bool Little = true;
  void U16(uint32_t v) {
    if (Little) D.insert(D.end(), {uint8_t(v), uint8_t(v >> 8)});
    else D.insert(D.end(), {uint8_t(v >> 8), uint8_t(v)});
  }
  void U32(uint32_t v) {
    // Splits the value into 16-bit halves and writes the low half first when little-endian and the
    // high half first otherwise. For example, 0x00010002 becomes 02 00 01 00 in little-endian
    // order.
    if (Little) { U16(v & 0xFFFF); U16(v >> 16); }
    else { U16(v >> 16); U16(v & 0xFFFF); }
  }
  // Writes a DICOM tag as group then element, each a 16-bit value in the current byte order.
  void Tag(uint16_t g, uint16_t e) { U16(g); U16(e); }
  void Bytes(const std::string& s) { D.insert(D.end(), s.begin(), s.end()); }
  void Bytes(const std::vector<uint8_t>& v) { D.insert(D.end(), v.begin(), v.end()); }
  // Explicit element with a 16-bit length (or the long form).
  void Explicit(uint16_t g, uint16_t e, const char* vr, const std::vector<uint8_t>& value, bool longForm = false) {
    Tag(g, e);
    Bytes(vr);
    // The long form writes two zero reserved bytes and then a 32-bit length, so its header is 12
    // bytes against 8 for the short form.
    if (longForm) { U16(0); U32(uint32_t(value.size())); }
    else U16(uint32_t(value.size()));
    Bytes(value);
  }
  void Implicit(uint16_t g, uint16_t e, const std::vector<uint8_t>& value) {
    Tag(g, e);
    U32(uint32_t(value.size()));
    Bytes(value);
  }
  std::vector<uint8_t> US(uint16_t v) const {
    return Little ? std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)} : std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
  }
  static std::vector<uint8_t> Text(const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    // DICOM values have even lengths, so odd text gets a trailing space: "1.2.2" becomes 6 bytes,
    // and tests read it back with substr(0, 5).
    if (v.size() % 2) v.push_back(' ');
    return v;
  }
  void Preamble() {
    // 128 zero bytes plus "DICM" make a 132-byte lead, the offset the tests below add to their
    // positions.
    D.assign(128, 0);
    Bytes("DICM");
  }
  void Meta(const std::string& Syntax) {
    // Always the first element after the preamble. Both syntax UIDs GreyFile uses are 19
    // characters, padded to 20, so the element takes 8 + 20 = 28 bytes and the image elements
    // start at 132 + 28.
    Explicit(0x0002, 0x0010, "UI", Text(Syntax));
  }
};

// An 8-bit grey image of W x H with Frames frames (value = x + 10 y + 50 f),
// the image elements written explicit unless Implicit.
std::vector<uint8_t> GreyFile(int W, int H, int Frames, const std::string& FrameText, bool Implicit = false,
                              bool BigEndian = false) {
  // The elements go in ascending tag order. Only the pixel data element is always explicit
  // long-form OB, even when Implicit is set.
  TBuilder b;
  b.Preamble();
  // The meta element is written before Little changes, so it is always little-endian, and only the
  // data set after it follows BigEndian.
  b.Meta(BigEndian ? "1.2.840.10008.1.2.2" : "1.2.840.10008.1.2.1");
  b.Little = !BigEndian;
  // Writes an image element in the form the caller asked for, with or without a VR.
  auto el = [&](uint16_t g, uint16_t e, const char* vr, const std::vector<uint8_t>& v) {
    if (Implicit) b.Implicit(g, e, v);
    else b.Explicit(g, e, vr, v);
  };
  el(0x0028, 0x0002, "US", b.US(1));
  el(0x0028, 0x0004, "CS", TBuilder::Text("MONOCHROME2"));
  // An empty FrameText leaves out the frame count element altogether, which is not the same as
  // writing "0".
  if (!FrameText.empty()) el(0x0028, 0x0008, "IS", TBuilder::Text(FrameText));
  el(0x0028, 0x0010, "US", b.US(uint16_t(H)));
  el(0x0028, 0x0011, "US", b.US(uint16_t(W)));
  el(0x0028, 0x0100, "US", b.US(8));
  el(0x0028, 0x0101, "US", b.US(8));
  el(0x0028, 0x0103, "US", b.US(0));
  std::vector<uint8_t> pixels;
  for (int f = 0; f < Frames; ++f)
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) pixels.push_back(uint8_t(x + 10 * y + 50 * f));
  // Keeps the pixel data an even length. Three by two pixels give 6 bytes, so no pad is added
  // there.
  if (pixels.size() % 2) pixels.push_back(0);
  b.Explicit(0x7FE0, 0x0010, "OB", pixels, true);
  return b.D;
}

// The result of a read from memory. Params holds the tags, the frame count and the chosen index
// after the read.
struct TRead {
  TVXBitmap Bitmap;
  TIOParamsVals Params{nullptr};
  // Becomes true when the reader gives up: on damage, when there is no pixel data, or when a frame
  // is refused.
  bool Aborting = false;
};

void ReadBytes(const std::vector<uint8_t>& Bytes, TRead& Out, int32_t Index = 0, TVXDicomRange Range = vxdrSetBlackWhite) {
  TVXMemStream s(Bytes.data(), int64_t(Bytes.size()));
  TProgressRec progress;
  // Points the progress record at Out.Aborting, so whether the reader gave up is still visible
  // after VXReadDicomStream returns.
  progress.Aborting = &Out.Aborting;
  Out.Params.SetDICOM_Range(Range);
  Out.Params.SetImageIndex(Index);
  VXReadDicomStream(&s, Out.Params, &Out.Bitmap, false, progress);
}

// The VR the test expects the library's dictionary to store for a pydicom VR string. Combined VRs
// such as those with "_or_" go to dvUSorSS, NONE goes to dvUnknown, UC goes to dvUT, and the
// 64-bit and long binary codes listed go to dvUN; every other string goes through
// VXDicomVRFromString.
TVXDicomTagType MappedVR(const std::string& VR) {
  if (VR.find("_or_") != std::string::npos) return dvUSorSS;
  if (VR == "NONE") return dvUnknown;
  if (VR == "UC") return dvUT;
  if (VR == "OD" || VR == "OL" || VR == "OV" || VR == "SV" || VR == "UV") return dvUN;
  return VXDicomVRFromString(VR);
}

}  // namespace

// Compares every row pydicom knows with the library's dictionary entry for the same tag: name, VR
// and whether it is retired.
TEST(DicomDictionary, EveryRowOfPydicomsDictionary) {
  if (!HaveTool(kPython) || Shell(kPython + " -c 'import pydicom'") != 0) GTEST_SKIP() << "pydicom missing";
  std::istringstream rows(Capture(kPython + " " + kOracle + " dict"));
  std::string line;
  int n = 0;
  while (std::getline(rows, line)) {
    unsigned g = 0, e = 0, retired = 0;
    char vr[32] = {};
    int used = 0;
    // Each row is group and element in hex, the VR, a retired flag and then the name. %n records
    // where the name starts after the whitespace that follows the flag, so names with spaces stay
    // whole.
    ASSERT_EQ(std::sscanf(line.c_str(), "%x %x %31s %u %n", &g, &e, vr, &retired, &used), 4) << line;
    const std::string name = line.substr(size_t(used));
    const TVXDicomDictEntry* d = VXFindDicomDictEntry(uint16_t(g), uint16_t(e));
    ASSERT_NE(d, nullptr) << line;
    EXPECT_EQ(d->Description, name) << line;
    EXPECT_EQ(d->VR, MappedVR(vr)) << line;
    EXPECT_EQ(d->Source, retired ? dsDeprecated : dsStandard) << line;
    ++n;
  }
  // Guards against the helper printing only part of the dictionary, which would let the loop pass
  // on a few rows.
  EXPECT_GT(n, 4900);
  // The element (6002,3000) is looked up separately from pydicom's rows.
  const TVXDicomDictEntry* overlay = VXFindDicomDictEntry(0x6002, 0x3000);
  ASSERT_NE(overlay, nullptr);
  EXPECT_STREQ(overlay->Description, "Overlay Data");
  // The entry for (FFFF,FFFF) is expected to exist, with an empty name, dvUSorSS and
  // dsProprietary.
  const TVXDicomDictEntry* sentinel = VXFindDicomDictEntry(0xFFFF, 0xFFFF);
  ASSERT_NE(sentinel, nullptr);
  EXPECT_STREQ(sentinel->Description, "");
  EXPECT_EQ(sentinel->VR, dvUSorSS);
  EXPECT_EQ(sentinel->Source, dsProprietary);
}

TEST_F(DicomFiles, EveryTransferSyntaxReadsAsPydicomReadsDcmtksOutput) {
  REQUIRE_ORACLES();
  struct Case {
    const char* File;
    const char* Reference;  // whose pixel_array is the answer
    int Frame;
    int Tolerance;
    TVXPixelFormat Format;
  } cases[] = {
      {"grey8", "grey8", 0, 0, vx8g},
      {"grey8_implicit", "grey8", 0, 0, vx8g},
      {"grey8_bigendian", "grey8", 0, 0, vx8g},
      {"grey8_rle", "grey8", 0, 0, vx8g},
      {"grey8_jpeg", "grey8_jpeg_ref", 0, 2, vx8g},
      {"grey8_ls", "grey8", 0, 0, vx8g},
      {"grey16", "grey16", 0, 0, vx16g},
      {"grey16_implicit", "grey16", 0, 0, vx16g},
      {"grey16_bigendian", "grey16", 0, 0, vx16g},
      {"grey16_rle", "grey16", 0, 0, vx16g},
      {"grey16_ls1", "grey16", 0, 0, vx16g},
      {"packed12", "packed12", 0, 0, vx16g},
      {"rgb", "rgb", 0, 0, vx24RGB},
      {"rgb_planar", "rgb", 0, 0, vx24RGB},
      {"rgb_implicit", "rgb", 0, 0, vx24RGB},
      {"rgb_rle", "rgb", 0, 0, vx24RGB},
      {"rgb_jpeg", "rgb_jpeg_ref", 0, 2, vx24RGB},
      // Stored as RGB (photometric interpretation RGB, no colour transform),
      // with an Adobe marker that says so and without any marker.
      {"rgb_jpeg_rgb", "rgb_jpeg_rgb_ref", 0, 2, vx24RGB},
      {"rgb_jpeg_bare", "rgb_jpeg_rgb_ref", 0, 2, vx24RGB},
      {"rgb_ls1", "rgb", 0, 0, vx24RGB},
      {"ybr_rle", "ybr", 0, 1, vx24RGB},
      {"palette", "palette", 0, 0, vx24RGB},
      {"palette_rle", "palette", 0, 0, vx24RGB},
      {"multi", "multi", 1, 0, vx8g},
      {"multi_rle_table", "multi", 2, 0, vx8g},
      {"multi_rle_notable", "multi", 2, 0, vx8g},
      {"multi_ls_table", "multi", 1, 0, vx8g},
      {"multi_ls_notable", "multi", 2, 0, vx8g},
      {"grey8_j2k", "grey8", 0, 0, vx8g},
      {"grey8_j2k90", "grey8", 0, 0, vx8g},
      {"grey16_j2k", "grey16", 0, 0, vx16g},
      {"rgb_j2k", "rgb", 0, 0, vx24RGB},
  };
  std::string args;
  // Builds one argument list of reference file, frame and output file per case, so the Python
  // helper starts only once for all cases.
  for (size_t i = 0; i < std::size(cases); ++i)
    args += " " + Path(cases[i].Reference) + " " + std::to_string(cases[i].Frame) + " " + (*dir) / ("ref" + std::to_string(i));
  ASSERT_EQ(Shell(kPython + " " + kOracle + " pixels" + args), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.File);
    TLoaded got;
    Load(Path(c.File), got, c.Frame);
    ASSERT_TRUE(got.Ok);
    EXPECT_EQ(got.IO->Params().FileType(), 28);
    EXPECT_EQ(got.Bitmap.PixelFormat(), c.Format);
    // The output for case i is read back under "ref" + i, the same name it was written under.
    const TSamples want = ReadSamples((*dir) / ("ref" + std::to_string(i)));
    const int64_t worst = Worst(got.Bitmap, want);
    // A negative value comes from Worst on a size mismatch, so the message prints the size that
    // was read.
    EXPECT_GE(worst, 0) << "size " << got.Bitmap.Width() << "x" << got.Bitmap.Height();
    EXPECT_LE(worst, c.Tolerance);
  }
}

TEST_F(DicomFiles, TopLevelTagsAsDcmdumpListsThem) {
  REQUIRE_ORACLES();
  for (const std::string& path : {Path("grey8"), Path("grey16_implicit"), Path("grey16_bigendian"), Path("rgb_rle"),
                                  kPydicomFiles + "/CT_small.dcm", kPydicomFiles + "/MR_small_implicit.dcm",
                                  kPydicomFiles + "/ExplVR_BigEnd.dcm"}) {
    SCOPED_TRACE(path);
    std::istringstream want(Capture(kPython + " " + kOracle + " tags " + path));
    TLoaded got;
    Load(path, got);
    TVXDicomTags& tags = got.IO->Params().DICOM_Tags();
    std::string line;
    int i = 0;
    while (std::getline(want, line)) {
      unsigned g, e;
      char vr[4];
      long length;
      // Each line of the listing gives group, element, VR and length; a negative length stands for
      // an undefined one.
      ASSERT_EQ(std::sscanf(line.c_str(), "%x %x %3s %ld", &g, &e, vr, &length), 4);
      // The reader must not list fewer top-level tags than the reference, and the check after the
      // loop keeps it from listing more.
      ASSERT_LT(i, tags.Count()) << line;
      const TVXDicomTag* t = tags.GetTag(i++);
      EXPECT_EQ(t->Group, g) << line;
      EXPECT_EQ(t->Element, e) << line;
      // Lengths are not compared for sequences. An undefined length from the listing has to read
      // back as 0.
      if (t->DataType != dvSQ) {
        EXPECT_EQ(t->DataLen, length < 0 ? 0 : length) << line;
      }
      if (t->DataType < dvUSorSS && t->DataType != dvUN && std::string(vr) != "UN" && std::string(vr) != "??") {
        EXPECT_EQ(VXDicomVRToString(t->DataType), vr) << line;
      }
    }
    EXPECT_EQ(i, tags.Count());
  }
}

TEST_F(DicomFiles, TheRangeStepsAsNumpyEvaluatesThem) {
  REQUIRE_ORACLES();
  // vxdrAdjust on CT with its window and, the window removed, without; on
  // 16-bit unsigned data with a slope.
  const std::string noWindow = (*dir) / "ct_nowindow.dcm", sloped = (*dir) / "grey16_sloped.dcm";
  // A copy of the CT file with window centre (0028,1050) and window width (0028,1051) erased, so
  // vxdrAdjust has to run without a window.
  ASSERT_EQ(Shell("cp " + Path("ct") + " " + noWindow + " && /usr/bin/dcmodify -nb -ea '(0028,1050)' -ea '(0028,1051)' " +
                  noWindow),
            0);
  // A copy of grey16 with rescale slope 2.5 and intercept -100 inserted, to exercise the rescale
  // step on unsigned data.
  ASSERT_EQ(Shell("cp " + Path("grey16") + " " + sloped + " && /usr/bin/dcmodify -nb -i '(0028,1053)=2.5' -i '(0028,1052)=-100' " + sloped), 0);
  struct Case {
    std::string File;
    int Signed;
    double Slope, Intercept, Center, Width;
  } cases[] = {
      {Path("ct"), 1, 1, -1024, 40, 400},
      {noWindow, 1, 1, -1024, 1e7, 1e7},
      {sloped, 0, 2.5, -100, 1e7, 1e7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    ASSERT_EQ(Shell(kPython + " " + kOracle + " pixels " + c.File + " 0 " + (*dir) / "stored"), 0);
    const TSamples stored = ReadSamples((*dir) / "stored");
    ASSERT_EQ(stored.Bytes, 2);
    WriteFile((*dir) / "stored.raw", stored.Data);
    char args[256];
    // The helper is given 16 bits, the signed flag, slope, intercept, centre, width and a top of
    // 65535. %.17g writes each double so it reads back unchanged.
    std::snprintf(args, sizeof args, " 16 %d %.17g %.17g %.17g %.17g 65535", c.Signed, c.Slope, c.Intercept, c.Center,
                  c.Width);
    // The helper applies the steps to the stored samples in numpy and writes little-endian 16-bit
    // results.
    ASSERT_EQ(Shell(kPython + " " + kOracle + " adjust " + (*dir) / "stored.raw " + (*dir) / "adjusted.raw" + args), 0);
    const std::vector<uint8_t> want = ReadFile((*dir) / "adjusted.raw");
    TLoaded got;
    Load(c.File, got, 0, vxdrAdjust);
    ASSERT_TRUE(got.Ok);
    ASSERT_EQ(got.Bitmap.PixelFormat(), vx16g);
    ASSERT_EQ(want.size(), size_t(got.Bitmap.Width()) * got.Bitmap.Height() * 2);
    for (int y = 0; y < got.Bitmap.Height(); ++y)
      for (int x = 0; x < got.Bitmap.Width(); ++x) {
        const size_t i = 2 * (size_t(y) * got.Bitmap.Width() + x);
        // Rebuilds each expected sample from two little-endian bytes and requires an exact match,
        // not a tolerance.
        ASSERT_EQ(Sample(got.Bitmap, x, y, 0), uint32_t(want[i] | (want[i + 1] << 8))) << x << "," << y;
      }
  }
}

TEST(DicomRead, WorkedValuesOfTheRangeAndMonochrome1Steps) {
  // Window 40/400 on CT (slope 1, intercept -1024): stored 1004 is -20; with
  // samples at both ends of the window the stretch keeps every value.
  TBuilder b;
  b.Preamble();
  b.Meta("1.2.840.10008.1.2.1");
  b.Explicit(0x0028, 0x0002, "US", b.US(1));
  b.Explicit(0x0028, 0x0004, "CS", TBuilder::Text("MONOCHROME2"));
  b.Explicit(0x0028, 0x0010, "US", b.US(1));
  b.Explicit(0x0028, 0x0011, "US", b.US(3));
  b.Explicit(0x0028, 0x0100, "US", b.US(16));
  b.Explicit(0x0028, 0x0101, "US", b.US(16));
  b.Explicit(0x0028, 0x0103, "US", b.US(1));
  // A two-value DS field: the reader is expected to use the first value, 40, as the centre.
  b.Explicit(0x0028, 0x1050, "DS", TBuilder::Text("40\\400"));
  b.Explicit(0x0028, 0x1051, "DS", TBuilder::Text("400"));
  b.Explicit(0x0028, 0x1052, "DS", TBuilder::Text("-1024"));
  b.Explicit(0x0028, 0x1053, "DS", TBuilder::Text("1"));
  // The pixel bytes read back as 0, 1004 and 32767 in little-endian order.
  b.Explicit(0x7FE0, 0x0010, "OW", {0, 0, 0xEC, 0x03, 0xFF, 0x7F}, true);  // 0, 1004, 32767
  TRead ct;
  // vxdrAdjust applies the rescale and then the window. The signed representation, tag (0028,0103)
  // = 1, lets the stored values go negative after the intercept.
  ReadBytes(b.D, ct, 0, vxdrAdjust);
  ASSERT_FALSE(ct.Aborting);
  ASSERT_EQ(ct.Bitmap.PixelFormat(), vx16g);
  // Stored 0 rescales to -1024, below the window from -160 to 240, so it clamps to 0.
  EXPECT_EQ(Sample(ct.Bitmap, 0, 0, 0), 0u);
  // The linear window step (x - (c - 0.5)) / (w - 1) + 0.5 stretched to 16 bits. With x = 1004 -
  // 1024 = -20, c = 40 and w = 400 it gives (-59.5 / 399 + 0.5) * 65535 ≈ 22994.7, truncated to
  // 22994.
  EXPECT_EQ(Sample(ct.Bitmap, 1, 0, 0), uint32_t(std::trunc(((-20 - 39.5) / 399 + 0.5) * 65535)));
  // 32767 - 1024 = 31743 is above the window, so it clamps to the top value.
  EXPECT_EQ(Sample(ct.Bitmap, 2, 0, 0), 65535u);

  // MONOCHROME1 at 12 bits under vxdrSetBlackWhite: 0 becomes 4095.
  TBuilder m;
  m.Preamble();
  m.Meta("1.2.840.10008.1.2.1");
  m.Explicit(0x0028, 0x0002, "US", m.US(1));
  m.Explicit(0x0028, 0x0004, "CS", TBuilder::Text("MONOCHROME1"));
  m.Explicit(0x0028, 0x0010, "US", m.US(1));
  m.Explicit(0x0028, 0x0011, "US", m.US(2));
  m.Explicit(0x0028, 0x0100, "US", m.US(16));
  m.Explicit(0x0028, 0x0101, "US", m.US(12));
  // Samples 0 and 4095, the two ends of a 12-bit range stored in 16-bit words.
  m.Explicit(0x7FE0, 0x0010, "OW", {0, 0, 0xFF, 0x0F}, true);
  TRead mono;
  // Reads with the default range, vxdrSetBlackWhite.
  ReadBytes(m.D, mono);
  ASSERT_EQ(mono.Bitmap.PixelFormat(), vx16g);
  // MONOCHROME1 is turned over as 2^12 - 1 - v, so 0 becomes 4095 and 4095 becomes 0.
  EXPECT_EQ(Sample(mono.Bitmap, 0, 0, 0), 4095u);
  EXPECT_EQ(Sample(mono.Bitmap, 1, 0, 0), 0u);
}

TEST(DicomRead, ElementRulesAndFrameChoice) {
  struct Case {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int32_t Index;
    int32_t Frames;      // expected ImageCount
    int32_t FirstPixel;  // expected sample (0,0), -1: no image
  };
  // No preamble: the data set from the first byte, implicit.
  std::vector<uint8_t> bare = GreyFile(3, 2, 1, "", true);
  // Removes 160 bytes: the 132-byte lead and the 28-byte meta element (8 header bytes and 20 of
  // UID), so the stream starts at the first implicit image element.
  bare.erase(bare.begin(), bare.begin() + 132 + 8 + 20);  // preamble, "DICM" and the meta element
  // Big-endian data set after a little-endian meta group.
  std::vector<uint8_t> big = GreyFile(3, 2, 1, "", false, true);
  // An element of a newer long-form code (UC) between the image elements.
  std::vector<uint8_t> newer = GreyFile(3, 2, 1, "");
  {
    TBuilder uc;
    uc.Explicit(0x0018, 0x9938, "UC", TBuilder::Text("long text value"), true);
    // 132 + 28 is where the first image element starts, so the UC element, with its 12-byte
    // long-form header, goes before the samples-per-pixel element.
    newer.insert(newer.begin() + 132 + 28, uc.D.begin(), uc.D.end());
  }
  Case cases[] = {
      {"explicit", GreyFile(3, 2, 1, ""), 0, 1, 0},
      {"implicit data set", GreyFile(3, 2, 1, "", true), 0, 1, 0},
      {"no preamble", bare, 0, 1, 0},
      {"big-endian", big, 0, 1, 0},
      {"newer code", newer, 0, 1, 0},
      {"\"3 \" frames", GreyFile(3, 2, 3, "3 "), 1, 3, 50},
      {"index beyond the frames", GreyFile(3, 2, 3, "3"), 5, 3, 100},
      {"unparsable count", GreyFile(3, 2, 1, "abc"), 0, 1, 0},
      {"count 0", GreyFile(3, 2, 1, "0"), 0, 1, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TRead r;
    // Each case reads with its own frame index. FirstPixel is then x + 10 y + 50 f at (0,0) of the
    // frame that was chosen.
    ReadBytes(c.Bytes, r, c.Index);
    EXPECT_FALSE(r.Aborting);
    EXPECT_EQ(r.Params.ImageCount(), c.Frames);
    ASSERT_EQ(r.Bitmap.Width(), 3);
    ASSERT_EQ(r.Bitmap.Height(), 2);
    EXPECT_EQ(Sample(r.Bitmap, 0, 0, 0), uint32_t(c.FirstPixel));
    // Pixel (2,1) is 2 + 10 × 1 = 12 above (0,0) in every frame, which checks that the whole frame
    // came from the same offset.
    EXPECT_EQ(Sample(r.Bitmap, 2, 1, 0), uint32_t(c.FirstPixel + 12));
  }
}

namespace {

// An RLE file of 4 x 2 8-bit frames declaring FrameText frames, one fragment
// per frame in Fragments (frame f: samples 10 f + 1 .. 10 f + 8), after an
// empty offset table.
std::vector<uint8_t> RLEFrames(int Fragments, const std::string& FrameText) {
  TBuilder b;
  b.Preamble();
  b.Meta("1.2.840.10008.1.2.5");
  b.Explicit(0x0028, 0x0002, "US", b.US(1));
  b.Explicit(0x0028, 0x0004, "CS", TBuilder::Text("MONOCHROME2"));
  b.Explicit(0x0028, 0x0008, "IS", TBuilder::Text(FrameText));
  b.Explicit(0x0028, 0x0010, "US", b.US(2));
  b.Explicit(0x0028, 0x0011, "US", b.US(4));
  b.Explicit(0x0028, 0x0100, "US", b.US(8));
  b.Explicit(0x0028, 0x0101, "US", b.US(8));
  b.Tag(0x7FE0, 0x0010);
  b.Bytes("OB");
  b.U16(0);
  b.U32(0xFFFFFFFF);
  b.Tag(0xFFFE, 0xE000);
  b.U32(0);
  for (int f = 0; f < Fragments; ++f) {
    std::vector<uint8_t> fragment(64, 0);
    fragment[0] = 1;   // one segment
    fragment[4] = 64;  // at 64
    fragment.push_back(7);
    for (int i = 1; i <= 8; ++i) fragment.push_back(uint8_t(10 * f + i));
    fragment.push_back(0);
    b.Tag(0xFFFE, 0xE000);
    b.U32(uint32_t(fragment.size()));
    b.Bytes(fragment);
  }
  b.Tag(0xFFFE, 0xE0DD);
  b.U32(0);
  return b.D;
}

}  // namespace

// NumberOfFrames counts no further than the whole frames the pixel data
// holds (native frames by its length, encapsulated ones by its fragments), at
// least one: a count far beyond the data makes no frame of its own, and an
// index past the frames there are reads the last of them. A frame cut short
// is damage.
TEST(DicomRead, TheFrameCountIsHeldToTheFramesTheDataHolds) {
  std::vector<uint8_t> twoAndAHalf = GreyFile(3, 2, 3, "3");
  // The pixel data of three 6-byte frames cut to 16 bytes.
  twoAndAHalf.resize(twoAndAHalf.size() - 2);
  // The pixel data's 32-bit length sits in the 4 bytes before its 16 remaining bytes. Only its low
  // byte is rewritten, because 18 already fitted in that byte.
  twoAndAHalf[twoAndAHalf.size() - 16 - 4] = 16;
  std::vector<uint8_t> partOfOne = GreyFile(3, 2, 1, "2");
  partOfOne.resize(partOfOne.size() - 2);
  // The single 6-byte frame cut to 4 bytes, with its length field set to match.
  partOfOne[partOfOne.size() - 4 - 4] = 4;
  struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int32_t Count, Index;
    int32_t FirstPixel;  // -1: damage
  } cases[] = {
      {"1000000 declared, data for 1", GreyFile(3, 2, 1, "1000000"), 1, 999999, 0},
      {"5 declared, data for 3", GreyFile(3, 2, 3, "5"), 3, 4, 100},
      {"3 declared, data for 2 and a part", twoAndAHalf, 2, 2, 50},
      {"2 declared, data for part of 1", partOfOne, 1, 0, -1},
      {"as many as declared", GreyFile(3, 2, 4, "4"), 4, 3, 150},
      {"RLE: 1000000 declared, 2 fragments", RLEFrames(2, "1000000"), 2, 5000, 11},
      {"RLE: 2 declared, 3 fragments", RLEFrames(3, "2"), 2, 1, 11},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXMemStream s(c.Bytes.data(), int64_t(c.Bytes.size()));
    // The stand-alone counter must agree with the count the reader stores in its parameters.
    EXPECT_EQ(VXGetDicomStreamImageCount(&s), c.Count);
    TRead r;
    ReadBytes(c.Bytes, r, c.Index);
    EXPECT_EQ(r.Params.ImageCount(), c.Count);
    EXPECT_EQ(r.Aborting, c.FirstPixel < 0);
    if (c.FirstPixel < 0) continue;
    // An index past the frames is clamped to the last one. For example, index 4 with 3 frames
    // reads frame 2, and its first pixel is 50 × 2 = 100.
    EXPECT_EQ(r.Params.ImageIndex(), c.Count - 1);
    ASSERT_FALSE(r.Bitmap.IsEmpty());
    EXPECT_EQ(Sample(r.Bitmap, 0, 0, 0), uint32_t(c.FirstPixel));
  }
}

// What decoding a frame allocates is weighed against MaxLoadPixels before
// anything is: the picture, and for RLE the decoded segments beside it. One
// pixel short refuses the frame with the limit's error (through the I/O
// component too) and allocates nothing; the limit met reads it.
TEST(DicomRead, FramesAreHeldToTheLoadLimit) {
  struct {
    const char* Name;
    std::vector<uint8_t> Bytes;
    int64_t Need;
  } cases[] = {
      {"native 3 x 2", GreyFile(3, 2, 1, ""), 6},
      {"RLE 4 x 2", RLEFrames(1, "1"), 2 * 8},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // One pixel below what the frame needs: 5 for the 3 × 2 picture, and 15 for the RLE case,
      // whose 8 pixels count twice with their decoded segments.
      giftest::LoadLimit limit(c.Need - 1);
      TRead r;
      try {
        ReadBytes(c.Bytes, r);
        ADD_FAILURE() << "read within a limit one pixel short";
      } catch (const EVXLoadLimitExceeded& e) {
        // The message is built from the amount needed and the limit, so the check confirms both
        // numbers the reader reported.
        EXPECT_EQ(e.what(), giftest::LimitMessage(c.Need, c.Need - 1));
      }
      EXPECT_TRUE(r.Aborting);
      EXPECT_TRUE(r.Bitmap.IsEmpty());
      TVXBitmap bitmap;
      // The same refusal through the I/O component, which is expected to throw rather than return
      // false.
      auto io = TVexlaneIO::CreateFromBitmap(&bitmap);
      TVXMemStream s(c.Bytes.data(), int64_t(c.Bytes.size()));
      EXPECT_THROW(io->LoadFromStreamDICOM(&s), EVXLoadLimitExceeded);
      EXPECT_TRUE(bitmap.IsEmpty());
    }
    // A limit exactly equal to the need must not refuse the frame.
    giftest::LoadLimit limit(c.Need);
    TRead r;
    ReadBytes(c.Bytes, r);
    EXPECT_FALSE(r.Aborting);
    EXPECT_FALSE(r.Bitmap.IsEmpty());
  }
}

TEST(DicomRead, ADataSetWithoutPixelDataIsNoImage) {
  std::vector<uint8_t> bytes = GreyFile(3, 2, 1, "");
  // The explicit long-form pixel data element is a 12-byte header and 6 samples, so removing 18
  // bytes ends the data set after the last image element.
  bytes.resize(bytes.size() - 12 - 6);  // the pixel data element: its header and six samples
  TRead r;
  ReadBytes(bytes, r);
  EXPECT_TRUE(r.Aborting);
  EXPECT_TRUE(r.Bitmap.IsEmpty());
  // The tags are read all the same.
  EXPECT_EQ(r.Params.DICOM_Tags().GetTagString(0x0028, 0x0004), "MONOCHROME2 ");
  TVXBitmap bitmap;
  auto io = TVexlaneIO::CreateFromBitmap(&bitmap);
  TVXMemStream s(bytes.data(), int64_t(bytes.size()));
  // Through the I/O component a missing image is a false return with Aborting set, not an
  // exception.
  EXPECT_FALSE(io->LoadFromStreamDICOM(&s));
  EXPECT_TRUE(io->Aborting());
}

TEST(DicomRead, SequencesAreReadWholeAndNestingIsBounded) {
  // A sequence of undefined length with three items (two of undefined
  // length, one nested sequence), then the image elements.
  TBuilder b;
  b.Preamble();
  b.Meta("1.2.840.10008.1.2.1");
  // Tag (0008,1140) with SQ, two reserved bytes and an undefined length, so the sequence ends only
  // at its delimiter (FFFE,E0DD).
  b.Tag(0x0008, 0x1140);
  b.Bytes("SQ");
  b.U16(0);
  b.U32(0xFFFFFFFF);
  for (int item = 0; item < 3; ++item) {
    b.Tag(0xFFFE, 0xE000);
    // The middle item has a defined length holding one element and a nested sequence of undefined
    // length, with an item and both delimiters. The other two items have undefined length and end
    // at (FFFE,E00D).
    if (item == 1) {
      TBuilder inner;
      inner.Explicit(0x0008, 0x1150, "UI", TBuilder::Text("1.2.3"));
      inner.Tag(0x0008, 0x1199);
      inner.Bytes("SQ");
      inner.U16(0);
      inner.U32(0xFFFFFFFF);
      inner.Tag(0xFFFE, 0xE000);
      inner.U32(0xFFFFFFFF);
      inner.Explicit(0x0008, 0x1155, "UI", TBuilder::Text("4.5.6"));
      inner.Tag(0xFFFE, 0xE00D);
      inner.U32(0);
      inner.Tag(0xFFFE, 0xE0DD);
      inner.U32(0);
      // The item's length is the size of everything built in inner, so the reader must stop at
      // exactly its end.
      b.U32(uint32_t(inner.D.size()));
      b.Bytes(inner.D);
    } else {
      b.U32(0xFFFFFFFF);
      b.Explicit(0x0008, 0x1150, "UI", TBuilder::Text("1.2." + std::to_string(item)));
      b.Tag(0xFFFE, 0xE00D);
      b.U32(0);
    }
  }
  b.Tag(0xFFFE, 0xE0DD);
  b.U32(0);
  std::vector<uint8_t> image = GreyFile(3, 2, 1, "");
  // Appends GreyFile's image elements, skipping its 132-byte lead and 28-byte meta element, so
  // reading them shows that parsing carries on correctly after the sequence.
  b.Bytes(std::vector<uint8_t>(image.begin() + 132 + 28, image.end()));
  TRead r;
  ReadBytes(b.D, r);
  EXPECT_FALSE(r.Aborting);
  TVXDicomTagChildren* items = r.Params.DICOM_Tags().GetTagChildren(0x0008, 0x1140);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 3u);
  // Item 2's UID is "1.2.2" plus a space pad, hence the first 5 characters only.
  EXPECT_EQ((*items)[2]->GetTagString(0x0008, 0x1150).substr(0, 5), "1.2.2");
  int32_t index = -1;
  // Element (0008,1155) exists only inside the nested sequence of item 1, so finding it requires a
  // search below the top level.
  EXPECT_NE(r.Params.DICOM_Tags().FindNestedTag(0x0008, 0x1155, static_cast<TVXDicomTags*>(nullptr), index), nullptr);
  EXPECT_EQ(r.Params.DICOM_Tags().GetTagNumeric(0x0028, 0x0011, 0), 3);
  EXPECT_EQ(r.Bitmap.Width(), 3);

  // Sequences nested far deeper than any file: read without a crash, the
  // depth bounded.
  TBuilder deep;
  deep.Preamble();
  deep.Meta("1.2.840.10008.1.2.1");
  // 5000 sequence headers, each opening an item of undefined length that never ends.
  for (int i = 0; i < 5000; ++i) {
    deep.Tag(0x0008, 0x1140);
    deep.Bytes("SQ");
    deep.U16(0);
    deep.U32(0xFFFFFFFF);
    deep.Tag(0xFFFE, 0xE000);
    deep.U32(0xFFFFFFFF);
  }
  TRead d;
  ReadBytes(deep.D, d);
  // No pixel data follows, so no image results. The check only confirms the reader comes back from
  // this depth.
  EXPECT_EQ(d.Bitmap.Width(), 0);

  // Sequences whose defined length covers only their item's header, the
  // item of undefined length without an end: what follows is read once, as
  // elements after the sequence, however deep the nesting (reading it once
  // inside the item and again after the sequence doubled the work per
  // level).
  TBuilder nested;
  nested.Preamble();
  nested.Meta("1.2.840.10008.1.2.1");
  constexpr int kDepth = 18;
  for (int i = 0; i < kDepth; ++i) {
    nested.Tag(0x0008, 0x1140);
    nested.Bytes("SQ");
    nested.U16(0);
    // A defined length of 8 covers only the item's tag and length that follow.
    nested.U32(8);
    nested.Tag(0xFFFE, 0xE000);
    nested.U32(0xFFFFFFFF);
  }
  // The IDs written after all 18 levels, one per level.
  for (int i = 0; i < kDepth; ++i) nested.Explicit(0x0010, 0x0020, "LO", TBuilder::Text("ID"));
  TRead n;
  ReadBytes(nested.D, n);
  std::function<int(const TVXDicomTags&)> count = [&](const TVXDicomTags& List) {
    int c = List.Count();
    for (int32_t i = 0; i < List.Count(); ++i)
      if (const TVXDicomTagChildren* items = List.GetTagChildren(i))
        for (const auto& item : *items) c += count(*item);
    return c;
  };
  // The expected total grows by 2 per level. If each level read what follows twice, the work would
  // grow as 2^18 = 262144 at this depth.
  EXPECT_EQ(count(n.Params.DICOM_Tags()), 1 + 2 * kDepth);
}

TEST_F(DicomFiles, DamagedFilesLoadOrAbortCleanly) {
  REQUIRE_ORACLES();
  uint32_t seed = 1;
  for (const char* name : {"grey16", "rgb_rle", "grey8_jpeg", "multi_ls_notable", "palette", "packed12"}) {
    const std::vector<uint8_t> good = ReadFile(Path(name));
    ASSERT_GT(good.size(), 200u);
    // The cuts land inside the preamble (10), just past it (140), near the first elements (200),
    // in the middle, and 3 bytes short of the end. Only finishing the read without a crash is
    // required.
    for (size_t cut : {size_t(10), size_t(140), size_t(200), good.size() / 2, good.size() - 3}) {
      TRead r;
      ReadBytes(std::vector<uint8_t>(good.begin(), good.begin() + long(cut)), r);
    }
    for (int round = 0; round < 40; ++round) {
      std::vector<uint8_t> bad = good;
      for (int k = 0; k < 4; ++k) {
        // A linear congruential generator with a fixed seed, so each run flips the same bits.
        seed = seed * 1664525u + 1013904223u;
        // Flips one bit per step at a place after the 132-byte lead, so the preamble and "DICM"
        // survive and the file is still taken as DICOM.
        bad[132 + (seed >> 8) % (bad.size() - 132)] ^= uint8_t(1u << (seed % 8));
      }
      TRead r;
      // Cycles the frame index through 0, 1 and 2, so frame choice is also exercised on damaged
      // data.
      ReadBytes(bad, r, int32_t(round % 3));
    }
  }
  // Absurd lengths keep no value and allocate nothing.
  TBuilder b;
  b.Preamble();
  b.Meta("1.2.840.10008.1.2.1");
  b.Tag(0x0010, 0x0010);
  b.Bytes("OB");
  b.U16(0);
  // A declared length far beyond the 4 bytes that follow.
  b.U32(0xFFFFFFF0);
  b.Bytes("tail");
  TRead r;
  ReadBytes(b.D, r);
  EXPECT_EQ(r.Bitmap.Width(), 0);
  // The element is still listed, but with no value kept.
  EXPECT_EQ(r.Params.DICOM_Tags().GetTag(0x0010, 0x0010)->DataLen, 0);
}

TEST(DicomRead, RLEFramesLargerThanTheirDataCanHoldAreRefused) {
  // One PackBits segment of 8 literal samples; the header declares 4 x 2, or
  // a frame the fragment could not fill at PackBits' best (128 samples a
  // byte pair).
  struct TCase {
    uint16_t W, H;
    bool Loads;
  };
  // 4 × 2 is exactly the 8 literal samples. 40000 × 40000 and 4000 × 2000 need far more than one
  // 10-byte segment could expand to at 128 samples per byte pair.
  for (const TCase& c : {TCase{4, 2, true}, TCase{40000, 40000, false}, TCase{4000, 2000, false}}) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H));
    TBuilder b;
    b.Preamble();
    b.Meta("1.2.840.10008.1.2.5");
    b.Explicit(0x0028, 0x0002, "US", b.US(1));
    b.Explicit(0x0028, 0x0004, "CS", TBuilder::Text("MONOCHROME2"));
    b.Explicit(0x0028, 0x0010, "US", b.US(c.H));
    b.Explicit(0x0028, 0x0011, "US", b.US(c.W));
    b.Explicit(0x0028, 0x0100, "US", b.US(8));
    b.Explicit(0x0028, 0x0101, "US", b.US(8));
    b.Tag(0x7FE0, 0x0010);
    b.Bytes("OB");
    b.U16(0);
    b.U32(0xFFFFFFFF);
    b.Tag(0xFFFE, 0xE000);  // empty offset table
    b.U32(0);
    std::vector<uint8_t> fragment(64, 0);
    fragment[0] = 1;   // one segment
    fragment[4] = 64;  // at 64
    // PackBits control byte 7 marks a literal run of 8 bytes, the values 10 to 80, which come
    // after the 64-byte RLE header.
    fragment.insert(fragment.end(), {7, 10, 20, 30, 40, 50, 60, 70, 80});
    fragment.push_back(0);  // even length
    b.Tag(0xFFFE, 0xE000);
    b.U32(uint32_t(fragment.size()));
    b.Bytes(fragment);
    b.Tag(0xFFFE, 0xE0DD);
    b.U32(0);
    TRead r;
    ReadBytes(b.D, r);
    EXPECT_EQ(r.Aborting, !c.Loads);
    if (!c.Loads) {
      EXPECT_TRUE(r.Bitmap.IsEmpty());
      continue;
    }
    ASSERT_EQ(r.Bitmap.Width(), 4);
    ASSERT_EQ(r.Bitmap.Height(), 2);
    EXPECT_EQ(Sample(r.Bitmap, 0, 0, 0), 10u);
    EXPECT_EQ(Sample(r.Bitmap, 3, 1, 0), 80u);
  }
}

// A JPEG 2000 frame whose code stream declares 65535 tiles in its hundred
// bytes is refused before OpenJPEG reads the stream's header (which makes a
// coding record for every tile); the same frame in one tile loads.
TEST(DicomRead, Jpeg2000FramesDeclaringMoreTilesThanTheirBytesHoldAreRefused) {
  // With 1 × 1 tiles on a 255 × 257 picture, the code stream declares 255 × 257 = 65535 tiles;
  // with tiles of the picture's size it declares one.
  for (const bool tiled : {true, false}) {
    SCOPED_TRACE(tiled ? "65535 tiles" : "one tile");
    TBuilder b;
    b.Preamble();
    b.Meta("1.2.840.10008.1.2.4.90");
    b.Explicit(0x0028, 0x0002, "US", b.US(1));
    b.Explicit(0x0028, 0x0004, "CS", TBuilder::Text("MONOCHROME2"));
    b.Explicit(0x0028, 0x0010, "US", b.US(257));
    b.Explicit(0x0028, 0x0011, "US", b.US(255));
    b.Explicit(0x0028, 0x0100, "US", b.US(8));
    b.Explicit(0x0028, 0x0101, "US", b.US(8));
    b.Tag(0x7FE0, 0x0010);
    b.Bytes("OB");
    b.U16(0);
    b.U32(0xFFFFFFFF);
    b.Tag(0xFFFE, 0xE000);  // empty offset table
    b.U32(0);
    std::vector<uint8_t> fragment = j2ktest::CodeStream(255, 257, tiled ? 1 : 255, tiled ? 1 : 257, 1);
    // DICOM fragments have even lengths, so an odd code stream gets one zero byte.
    if (fragment.size() % 2) fragment.push_back(0);
    b.Tag(0xFFFE, 0xE000);
    b.U32(uint32_t(fragment.size()));
    b.Bytes(fragment);
    b.Tag(0xFFFE, 0xE0DD);
    b.U32(0);
    TRead r;
    ReadBytes(b.D, r);
    EXPECT_EQ(r.Aborting, tiled);
    EXPECT_EQ(r.Bitmap.Width(), tiled ? 0 : 255);
  }
}

TEST(DicomRead, PydicomsSeriesAndTheFrameCounter) {
  // Skips when the references or pydicom's dicomdirtests directory cannot be read.
  if (!HaveOracles() || access((kPydicomFiles + "/dicomdirtests").c_str(), R_OK) != 0)
    GTEST_SKIP() << "pydicom's test files missing";
  // Sorted, so file i and output i line up across runs; DICOMDIR and README files are left out.
  const std::string list = Capture("find " + kPydicomFiles + "/dicomdirtests -type f ! -name 'DICOMDIR*' ! -name 'README*' | sort");
  std::istringstream files(list);
  std::vector<std::string> paths;
  std::string path;
  while (std::getline(files, path)) paths.push_back(path);
  ASSERT_GT(paths.size(), 30u);
  ScratchDir dir;
  std::string args;
  // Frame 0 of each file goes to an output named by its index, with one helper run for all files.
  for (size_t i = 0; i < paths.size(); ++i) args += " " + paths[i] + " 0 " + dir / std::to_string(i);
  ASSERT_EQ(Shell(kPython + " " + kOracle + " pixels" + args), 0);
  for (size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    TLoaded got;
    Load(paths[i], got);
    const TSamples want = ReadSamples(dir / std::to_string(i));
    // A data set without pixel data holds no image: the load fails.
    EXPECT_EQ(got.Ok, want.W != 0);
    EXPECT_GT(got.IO->Params().DICOM_Tags().Count(), 0);
    if (want.W == 0) {
      EXPECT_TRUE(got.IO->Aborting());
      EXPECT_TRUE(got.Bitmap.IsEmpty());
      // A file without pixel data counts no frames.
      EXPECT_EQ(VXGetDicomFileImageCount(paths[i]), 0);
      continue;
    }
    // The stored samples as vxdrSetBlackWhite leaves them: signed ones moved
    // up by half the range, times the slope, MONOCHROME1 turned over.
    TIOParamsVals& p = got.IO->Params();
    const TVXDicomTags& tags = p.DICOM_Tags();
    // Pixel representation (0028,0103) = 1 marks signed samples.
    const bool isSigned = tags.GetTagNumeric(0x0028, 0x0103, 0) == 1;
    const int bits = p.BitsPerSample();
    // Tests whether the interpretation begins with MONOCHROME1, whatever padding follows it.
    const bool mono1 = tags.GetTagString(0x0028, 0x0004).rfind("MONOCHROME1", 0) == 0;
    // The top of the range is chosen by the reference's sample size: 2 bytes give 65535 and 1 byte
    // gives 255.
    const int64_t top = want.Bytes == 2 ? 65535 : 255;
    ASSERT_EQ(got.Bitmap.Width(), want.W);
    ASSERT_EQ(got.Bitmap.Height(), want.H);
    for (int y = 0; y < want.H; ++y)
      for (int x = 0; x < want.W; ++x) {
        double v = want.At(x, y, 0);
        // Reads the stored value back as signed and adds half the range. With 16 bits, -1024
        // becomes -1024 + 32768 = 31744.
        if (isSigned) v = (want.Bytes == 2 ? double(int16_t(v)) : double(int8_t(v))) + double(int64_t(1) << (bits - 1));
        // Slope times value, truncated toward zero and clamped to the output range.
        int64_t e = std::clamp<int64_t>(int64_t(std::trunc(v * p.DICOM_RescaleSlope())), 0, top);
        // 16-bit samples are turned over within the stored bits (with 12 bits, 0 becomes 4095);
        // 8-bit ones within 255.
        if (mono1) e = want.Bytes == 2 ? std::clamp<int64_t>((int64_t(1) << bits) - e - 1, 0, top) : 255 - e;
        ASSERT_EQ(int64_t(Sample(got.Bitmap, x, y, 0)), e) << x << "," << y;
      }
    EXPECT_EQ(VXGetDicomFileImageCount(paths[i]), 1);
  }
  // Multi-frame files count their frames; a file cut inside its header counts 0.
  const std::string multi = kPydicomFiles + "/emri_small.dcm";
  if (access(multi.c_str(), R_OK) == 0) {
    // Checked only when pydicom's multi-frame sample is present; it is expected to count 10
    // frames.
    EXPECT_EQ(VXGetDicomFileImageCount(multi), 10);
  }
  const std::vector<uint8_t> ct = ReadFile(kPydicomFiles + "/CT_small.dcm");
  // 300 bytes keep the lead but cut the CT file inside its elements, so there is no pixel data and
  // the count is 0.
  WriteFile(dir / "cut.dcm", std::vector<uint8_t>(ct.begin(), ct.begin() + 300));
  EXPECT_EQ(VXGetDicomFileImageCount(dir / "cut.dcm"), 0);
  EXPECT_EQ(VXGetDicomFileImageCount(dir / "missing.dcm"), 0);
}
