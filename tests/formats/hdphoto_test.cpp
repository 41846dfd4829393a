// HD Photo through the imaging component: libjxr's own encoder (JxrEncApp)
// makes the files the reader must load, and its decoder (JxrDecApp, through
// ImageMagick's raw output) says what they hold.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "../codecs/jpeg_test_util.h"
#include "core/bitmap.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/startup.h"
#include "core/streams.h"
#include "formats/imaging_factory.h"
#include "formats/wic.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/vexlaneio.h"

namespace {

using jpegtest::HaveTool;
using jpegtest::ReadFile;
using jpegtest::ScratchDir;
using jpegtest::Shell;
using jpegtest::WriteFile;

// Fixed paths of the three external tools the tests shell out to; each test checks them first and
// skips when they are absent.
const std::string kEnc = "/usr/bin/JxrEncApp", kDec = "/usr/bin/JxrDecApp", kConvert = "/usr/bin/convert";

// All three must be present, so even the tests that run only the encoder or only the decoder skip
// when any one of them is missing.
bool HaveJxrTools() { return HaveTool(kEnc) && HaveTool(kDec) && HaveTool(kConvert); }

// A picture of W x H pixels with Channels samples of Bytes bytes (raw,
// little-endian for 16 bits), gradients and a pattern.
std::vector<uint8_t> Picture(int W, int H, int Channels, int Bytes) {
  // Samples are appended row by row, pixel by pixel, channel by channel, so the result holds W * H
  // * Channels * Bytes bytes in interleaved order.
  std::vector<uint8_t> d;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < Channels; ++c) {
        // The channel index enters every term, so the channels differ from one another, and the (x
        // ^ y) & 7 term adds a small checker pattern on top of the gradients. For example, x = 1,
        // y = 0, c = 0 gives 37 + 0 + 1 * 301 = 338.
        const uint32_t v = uint32_t(x * (37 + 11 * c) + y * (23 + 5 * c) + ((x ^ y) & 7) * 301 * (c + 1));
        if (Bytes == 1) {
          // Only the low byte is kept: 338 * 3 = 1014, stored as 1014 - 768 = 246.
          d.push_back(uint8_t(v * 3));
        } else {
          // The 16-bit sample wraps modulo 65536: 338 * 97 = 32786, which is 0x8012.
          const uint16_t w = uint16_t(v * 97);
          // Low byte first, then high byte, so 0x8012 is written as 0x12, 0x80.
          d.push_back(uint8_t(w & 0xFF));
          d.push_back(uint8_t(w >> 8));
        }
      }
  return d;
}

// The picture as an input file JxrEncApp reads: PNM for grey and RGB (it
// takes 16-bit PNM samples little-endian), TIFF for RGBA.
std::string WriteInput(const ScratchDir& dir, int W, int H, int Channels, int Bytes) {
  const std::vector<uint8_t> px = Picture(W, H, Channels, Bytes);
  const std::string maxval = Bytes == 1 ? "255" : "65535";
  // The PAM header fixes MAXVAL at 255, so this branch fits only 8-bit samples; every four-channel
  // case in the tests uses one byte per sample.
  if (Channels == 4) {
    const std::string head = "P7\nWIDTH " + std::to_string(W) + "\nHEIGHT " + std::to_string(H) +
                             "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    std::vector<uint8_t> d(head.begin(), head.end());
    d.insert(d.end(), px.begin(), px.end());
    WriteFile(dir / "in.pam", d);
    // ImageMagick turns the PAM into the TIFF the encoder takes for RGBA. This is an EXPECT, so a
    // failed conversion does not stop the test here; the encode that follows fails instead.
    EXPECT_EQ(Shell(kConvert + " " + (dir / "in.pam") + " " + (dir / "in.tif")), 0);
    return dir / "in.tif";
  }
  // P5 is binary grey and P6 is binary RGB. The header is "W H", then the maximum value, then the
  // raw samples directly after the last newline.
  const std::string head =
      std::string(Channels == 1 ? "P5\n" : "P6\n") + std::to_string(W) + " " + std::to_string(H) + "\n" + maxval + "\n";
  std::vector<uint8_t> d(head.begin(), head.end());
  d.insert(d.end(), px.begin(), px.end());
  WriteFile(dir / "in.pnm", d);
  return dir / "in.pnm";
}

// JxrDecApp's decode of File in its format code, as ImageMagick's raw
// samples (Map "gray" or "rgb"; 16-bit samples little-endian). Its TIFF
// output takes 32bppBGRA bytes for RGBA: those files go through BMP.
std::vector<uint8_t> Oracle(const ScratchDir& dir, const std::string& File, int Code, const std::string& Map,
                            int Depth) {
  // Format code 22 is decoded to BMP, as the function comment explains. The variable keeps the
  // name tif for both outputs.
  const std::string tif = dir / (Code == 22 ? "oracle.bmp" : "oracle.tif"), raw = dir / "oracle.raw";
  // Any tool failure returns an empty vector, and callers treat an empty result as a failed
  // oracle.
  if (Shell(kDec + " -i " + File + " -o " + tif + " -c " + std::to_string(Code) + " >/dev/null") != 0) return {};
  // -depth and -endian LSB fix the sample width and byte order, and Map:raw writes the bare
  // samples with no header, so the bytes compare directly with Samples.
  if (Shell(kConvert + " " + tif + " -depth " + std::to_string(Depth) + " -endian LSB " + Map + ":" + raw) != 0)
    return {};
  return ReadFile(raw);
}

// The bitmap's samples in the oracle's order (R, G, B; 16-bit little-endian).
std::vector<uint8_t> Samples(TVXBitmap& b) {
  // Rows are walked top to bottom and pixels left to right, in the same interleaved order the raw
  // oracle output uses.
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      switch (b.PixelFormat()) {
        case vx8g: out.push_back(s[x]); break;
        case vx16g: out.insert(out.end(), s + 2 * x, s + 2 * x + 2); break;
        // The three bytes are pushed in reverse, so a pixel stored as B, G, R comes out as R, G,
        // B.
        case vx24RGB: out.insert(out.end(), {s[3 * x + 2], s[3 * x + 1], s[3 * x]}); break;
        // Six bytes are copied unchanged, so this comparison holds only if the library's 48-bit
        // rows are already in the oracle's R, G, B little-endian order.
        case vx48RGB: out.insert(out.end(), s + 6 * x, s + 6 * x + 6); break;
        // Any other format records a failure and returns the partial output, which then cannot
        // equal the oracle's samples.
        default: ADD_FAILURE() << "unexpected format " << int(b.PixelFormat()); return out;
      }
    }
  }
  return out;
}

// The fixture is empty and only groups the HD Photo tests under one name.
class HDPhotoTest : public ::testing::Test {};

// Each case encodes a picture with libjxr, decodes it with libjxr as the oracle, and then loads it
// twice through the library: once natively and once as 24 bits.
TEST_F(HDPhotoTest, FilesOfLibjxrsEncoderLoadAsItsDecoderReadsThem) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrEncApp, JxrDecApp or ImageMagick's convert is missing";
  struct Case {
    const char* Name;
    int Channels, Bytes;
    std::string EncArgs;  // pixel format and coding options
    int DecCode;          // JxrDecApp's output format
    const char* Map;
    // The pixel format expected when IsNativePixelFormat is set. The RGBA case expects vx24RGB and
    // 3 samples, so alpha is not carried into the bitmap. Its oracle map "rgb" likewise drops
    // alpha from the comparison.
    TVXPixelFormat Native;  // with IsNativePixelFormat
    int Bits, Samples;      // BitsPerSample and SamplesPerPixel read natively
  };
  const Case cases[] = {
      {"8-bit grey lossless", 1, 1, "-c 2", 2, "gray", vx8g, 8, 1},
      {"8-bit grey lossy", 1, 1, "-c 2 -q 0.5", 2, "gray", vx8g, 8, 1},
      {"16-bit grey lossless", 1, 2, "-c 3", 3, "gray", vx16g, 16, 1},
      {"24-bit lossless", 3, 1, "-c 0", 0, "rgb", vx24RGB, 8, 3},
      {"24-bit lossy, two overlap levels, 4:2:0", 3, 1, "-c 0 -q 0.4 -l 2 -d 1", 0, "rgb", vx24RGB, 8, 3},
      {"24-bit lossy, no overlap, 4:2:2, spatial order", 3, 1, "-c 0 -q 0.7 -l 0 -d 2 -f", 0, "rgb", vx24RGB, 8, 3},
      {"24-bit lossy, Y only", 3, 1, "-c 0 -q 0.8 -d 0", 0, "rgb", vx24RGB, 8, 3},
      {"24-bit tiled", 3, 1, "-c 0 -q 0.9 -U 2 2", 0, "rgb", vx24RGB, 8, 3},
      {"RGB order, delivered as BGR", 3, 1, "-c 9", 0, "rgb", vx24RGB, 8, 3},
      {"32-bit with alpha", 4, 1, "-c 22", 22, "rgb", vx24RGB, 8, 3},
      {"48-bit lossless", 3, 2, "-c 10", 10, "rgb", vx48RGB, 16, 3},
      {"48-bit lossy", 3, 2, "-c 10 -q 0.6", 10, "rgb", vx48RGB, 16, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScratchDir dir;
    // Neither 45 nor 37 is a multiple of 16, the JPEG XR macroblock size, so the edge macroblocks
    // are only partly filled.
    const int W = 45, H = 37;
    const std::string in = WriteInput(dir, W, H, c.Channels, c.Bytes), file = dir / "x.jxr";
    ASSERT_EQ(Shell(kEnc + " -i " + in + " -o " + file + " " + c.EncArgs + " >/dev/null"), 0);
    // The oracle depth is 16 for two-byte cases and 8 otherwise, matching the sample width Samples
    // produces.
    std::vector<uint8_t> expect = Oracle(dir, file, c.DecCode, c.Map, c.Bytes * 8);
    ASSERT_FALSE(expect.empty());

    // Natively: the file's own depth.
    TVXBitmap bmp;
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&bmp);
    // With this flag the bitmap keeps the file's own depth and channel count instead of being
    // converted to 24 bits.
    io.Params().IsNativePixelFormat = true;
    ASSERT_TRUE(io.LoadFromFileHDP(file));
    EXPECT_EQ(bmp.PixelFormat(), c.Native);
    EXPECT_EQ(bmp.Width(), W);
    EXPECT_EQ(bmp.Height(), H);
    EXPECT_EQ(io.Params().BitsPerSample(), c.Bits);
    EXPECT_EQ(io.Params().SamplesPerPixel(), c.Samples);
    EXPECT_EQ(io.Params().Width(), W);
    EXPECT_EQ(io.Params().OriginalHeight(), H);
    EXPECT_EQ(io.Params().DpiX(), 96);  // the encoder's 96.01, truncated
    EXPECT_EQ(io.Params().DpiY(), 96);
    // 29 is the file type the loader reports for these files; the reader and format lookup tests
    // below use the same number.
    EXPECT_EQ(io.Params().FileType(), 29);
    // The comparison is exact even for the lossy cases, because the library and JxrDecApp decode
    // the same coded data.
    EXPECT_TRUE(Samples(bmp) == expect);

    // Otherwise everything but black and white arrives as 24 bits.
    TVXBitmap bmp24;
    TVexlaneIO io24;
    io24.SetAttachedVXBitmap(&bmp24);
    // This load has no native flag, so every case must arrive as vx24RGB with 8 bits and 3
    // samples.
    ASSERT_TRUE(io24.LoadFromFileHDP(file));
    EXPECT_EQ(bmp24.PixelFormat(), vx24RGB);
    EXPECT_EQ(io24.Params().BitsPerSample(), 8);
    EXPECT_EQ(io24.Params().SamplesPerPixel(), 3);
    // Only 8-bit colour cases are compared here. Grey would become three samples a pixel and
    // 16-bit samples would be narrowed, so their layout no longer matches the oracle's.
    if (c.Bytes == 1 && c.Channels >= 3) {
      EXPECT_TRUE(Samples(bmp24) == expect);
    }
  }
}

TEST_F(HDPhotoTest, ReaderTypesFramesAndParametersOnly) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrEncApp is missing";
  ScratchDir dir;
  const std::string in = WriteInput(dir, 20, 10, 3, 1), file = dir / "x.jxr";
  ASSERT_EQ(Shell(kEnc + " -i " + in + " -o " + file + " -c 0 >/dev/null"), 0);

  TVXWICReader reader;
  EXPECT_TRUE(reader.IsAvailable());
  // Type 4 is refused by the component's reader, so Open returns false for a type it does not
  // handle.
  EXPECT_FALSE(reader.Open(file, 4));  // PCX is no type of the component
  ASSERT_TRUE(reader.Open(file, 29));
  EXPECT_EQ(reader.FrameCount(), 1);
  EXPECT_EQ(reader.FrameWidth(0), 20);
  EXPECT_EQ(reader.FrameHeight(0), 10);
  // An index past the single frame yields 0 rather than failing.
  EXPECT_EQ(reader.FrameWidth(1), 0);
  EXPECT_EQ(VXGetHDPhotoFileFrameCount(file), 1);
  // A file that cannot be opened counts as 0 frames, not as an error.
  EXPECT_EQ(VXGetHDPhotoFileFrameCount(dir / "missing.jxr"), 0);

  // Parameters only: the bitmap is not touched.
  TVXBitmap untouched;
  // The bitmap is given a known 3 x 3 size so the checks below can show that a parameters-only
  // read left it untouched.
  untouched.Allocate(3, 3, vx8g);
  TIOParamsVals params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  TVXWideFileStream s(file, fmOpenRead);
  // The true argument asks for parameters only. The width and height are filled in, while the
  // bitmap and the stream position stay where they were.
  VXReadHDPhotoStream(&s, &untouched, params, true, progress);
  EXPECT_FALSE(aborting);
  EXPECT_EQ(untouched.Width(), 3);
  EXPECT_EQ(params.Width(), 20);
  EXPECT_EQ(params.Height(), 10);
  // The stream is back at its start afterwards, so a caller can go on to read the whole file from
  // the same stream.
  EXPECT_EQ(s.Position(), 0);

  // Detection finds the type by content.
  TVXBitmap bmp;
  TVexlaneIO io;
    io.SetAttachedVXBitmap(&bmp);
  ASSERT_TRUE(io.LoadFromFile(file, -9));
  // The type is reported even though the caller did not name one; detection works from the file's
  // content.
  EXPECT_EQ(io.Params().FileType(), 29);
  EXPECT_EQ(bmp.Width(), 20);
}

// The decoder's picture and the bitmap made from it come from the load
// budget before the frame is decoded: 20 x 10 pixels need 400; the
// parameters alone take nothing.
TEST_F(HDPhotoTest, TheLoadLimitIsTakenBeforeTheFrameIsDecoded) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrEncApp is missing";
  ScratchDir dir;
  const std::string in = WriteInput(dir, 20, 10, 3, 1), file = dir / "x.jxr";
  ASSERT_EQ(Shell(kEnc + " -i " + in + " -o " + file + " -c 0 >/dev/null"), 0);
  // The limit lives in process-wide settings, so it is saved here and restored at the end;
  // otherwise later tests would run under 399.
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  const int64_t saved = settings->MaxLoadPixels();
  // 399 is one pixel short of the 2 * 20 * 10 = 400 needed, and 400 is exactly enough. An amount
  // equal to the limit is therefore accepted.
  for (const int64_t limit : {int64_t(399), int64_t(400)}) {
    SCOPED_TRACE(limit);
    settings->SetMaxLoadPixels(limit);
    for (const bool paramsOnly : {true, false}) {
      TVXBitmap bmp;
      TIOParamsVals params;
      bool aborting = false;
      TProgressRec progress;
      progress.Aborting = &aborting;
      TVXWideFileStream s(file, fmOpenRead);
      std::string error;
      try {
        // A refused load both throws EVXLoadLimitExceeded and sets Aborting; the checks below test
        // each of these separately.
        VXReadHDPhotoStream(&s, &bmp, params, paramsOnly, progress);
      } catch (const EVXLoadLimitExceeded& e) {
        error = e.what();
      }
      // Only a full decode over the limit is refused. A parameters-only read takes nothing from
      // the budget, so it passes even at 399.
      const bool refused = limit < 400 && !paramsOnly;
      EXPECT_EQ(aborting, refused);
      EXPECT_EQ(error, refused ? "The file needs 400 pixels, more than MaxLoadPixels (399)" : "");
      // The bitmap stays empty when the load is refused and when only parameters are read, and
      // holds the picture otherwise.
      EXPECT_EQ(bmp.IsEmpty(), refused || paramsOnly);
    }
  }
  settings->SetMaxLoadPixels(399);
  TVXBitmap bmp;
  TVexlaneIO io;
  io.SetAttachedVXBitmap(&bmp);
  // Through TVexlaneIO the exception leaves LoadFromFile instead of being turned into a false
  // return.
  EXPECT_THROW(io.LoadFromFile(file, -9), EVXLoadLimitExceeded);
  settings->SetMaxLoadPixels(saved);
}

// Damaged files end with Aborting: every cut, and bytes flipped all over the
// file, header and code stream alike.
TEST_F(HDPhotoTest, TruncatedAndFlippedFilesAbort) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrEncApp is missing";
  ScratchDir dir;
  const std::string in = WriteInput(dir, 40, 24, 3, 1), file = dir / "x.jxr";
  ASSERT_EQ(Shell(kEnc + " -i " + in + " -o " + file + " -c 0 -q 0.8 >/dev/null"), 0);
  const std::vector<uint8_t> data = ReadFile(file);
  // The file must be longer than 200 bytes so that every fixed cut and the header bytes changed
  // below lie inside it.
  ASSERT_GT(data.size(), 200u);
  // Each load gets a fresh bitmap and loader and reads from memory, so no state from one damaged
  // copy carries into the next.
  auto load = [](const std::vector<uint8_t>& d) {
    TVXBitmap bmp;
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&bmp);
    TVXMemStream s(d.data(), int64_t(d.size()));
    return io.LoadFromStreamHDP(&s);
  };
  ASSERT_TRUE(load(data));
  // The cuts are: nothing at all, two points inside the header, one further in, half the file, and
  // one byte short of the whole. Every one of them must fail.
  for (size_t cut : {size_t(0), size_t(4), size_t(8), size_t(30), size_t(100), data.size() / 2, data.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(load(std::vector<uint8_t>(data.begin(), data.begin() + long(cut))));
  }
  // Header fields: a wrong magic, a directory out of the file, a huge size.
  std::vector<uint8_t> bad = data;
  bad[2] = 0x2A;
  EXPECT_FALSE(load(bad));
  bad = data;
  bad[4] = 0xF0;
  bad[5] = 0xFF;
  EXPECT_FALSE(load(bad));
  // Every third byte in turn is XORed with 0x5A, one byte per copy. The result is ignored because
  // only a return without a crash or hang is required.
  for (size_t i = 0; i < data.size(); i += 3) {
    std::vector<uint8_t> flipped = data;
    flipped[i] ^= 0x5A;
    load(flipped);  // no crash, no hang; the result may be either
  }
}

// The live child processes of this process, from every thread's list.
std::set<pid_t> ChildProcesses() {
  // Zombies are left out, so a child that has ended but was not reaped is not counted as live.
  std::set<pid_t> out;
  std::error_code ec;
  // The error_code overload yields an empty iteration instead of an exception when /proc/self/task
  // cannot be read.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream f(task.path() / "children");
    for (pid_t p; f >> p;) {
      std::ifstream stat("/proc/" + std::to_string(p) + "/stat");
      std::string pid, comm, state;
      // The third field of /proc/<pid>/stat is the process state, and "Z" marks a zombie.
      if (stat >> pid >> comm >> state && state != "Z") out.insert(p);
    }
  }
  return out;
}

TEST_F(HDPhotoTest, OneDecoderProcessServesEveryDecodeAndIsReplacedWhenItEnds) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrEncApp is missing";
  // Some kernels do not provide the per-thread children file, and without it ChildProcesses would
  // always be empty.
  if (!std::filesystem::exists("/proc/self/task/" + std::to_string(getpid()) + "/children"))
    GTEST_SKIP() << "the kernel does not list child processes";
  ScratchDir dir;
  const std::string in = WriteInput(dir, 40, 24, 3, 1), file = dir / "x.jxr";
  ASSERT_EQ(Shell(kEnc + " -i " + in + " -o " + file + " -c 0 -q 0.8 >/dev/null"), 0);
  const std::vector<uint8_t> data = ReadFile(file);
  auto decode = [&](const std::vector<uint8_t>& d) {
    TVXBitmap bmp;
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&bmp);
    TVXMemStream s(d.data(), int64_t(d.size()));
    // The SHA-256 of the bitmap stands for the picture. A failed load gives an empty string, which
    // never equals a real hash.
    return io.LoadFromStreamHDP(&s) ? bmp.GetHash(CALG_SHA_256) : std::string();
  };
  // This first decode may start the decoder process, so the set of children is only taken after
  // it.
  const std::string expected = decode(data);
  ASSERT_FALSE(expected.empty());
  // Decodes one after the other share one process, which stays.
  const std::set<pid_t> first = ChildProcesses();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(decode(data), expected);
  // An unchanged set means the five decodes neither started a new process nor lost the existing
  // one.
  EXPECT_EQ(ChildProcesses(), first);
  // Damaged data costs nothing but that decode.
  std::vector<uint8_t> damaged = data;
  // Bytes from offset 40 onwards are damaged at every second position, so the start of the header
  // survives and the decoder gets past it before meeting bad data.
  for (size_t i = 40; i < damaged.size(); i += 2) damaged[i] ^= 0xA5;
  // The result of decoding the damaged copy is not checked; only the following good decode
  // matters.
  decode(damaged);
  EXPECT_EQ(decode(data), expected);
  // A decoder process that ended is replaced: the next decode succeeds.
  for (pid_t p : ChildProcesses()) {
    // Each child is killed and then waited for, so it is gone before the next decode and that
    // decode must start a replacement.
    kill(p, SIGKILL);
    waitpid(p, nullptr, 0);
  }
  EXPECT_EQ(decode(data), expected);
  // Exactly one process was started to replace the killed one.
  EXPECT_EQ(ChildProcesses().size(), 1u);
  // Threads decoding at once all get their pictures.
  std::vector<std::string> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] {
      // Each thread runs up to five decodes and stops at the first mismatch. It writes only its
      // own element of got, so no two threads write the same element.
      for (int i = 0; i < 5 && got[t] != "bad"; ++i) got[t] = decode(data) == expected ? "ok" : "bad";
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(got, std::vector<std::string>(4, "ok"));
  // Four threads decoding at once still share a single decoder process.
  EXPECT_EQ(ChildProcesses().size(), 1u);
}

TEST_F(HDPhotoTest, WithoutTheComponentNothingIsRead) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrEncApp is missing";
  ScratchDir dir;
  const std::string in = WriteInput(dir, 8, 8, 1, 1), file = dir / "x.jxr";
  ASSERT_EQ(Shell(kEnc + " -i " + in + " -o " + file + " -c 2 >/dev/null"), 0);
  // Precondition: while the component is present, format 29 is registered.
  ASSERT_NE(VXFindFileFormatInfo(29), nullptr);

  // The I/O module starts again (with the codec modules above it) without
  // the component.
  VXLibraryHooks.IOShutdown();
  VXSetImagingComponentPresent(false);
  VXLibraryHooks.IOStartup();
  EXPECT_FALSE(VXIsWICAvailable());
  EXPECT_EQ(VXFindFileFormatInfo(29), nullptr);
  EXPECT_EQ(VXGetHDPhotoFileFrameCount(file), 0);
  {
    TVXWICReader reader;
    EXPECT_FALSE(reader.IsAvailable());
    EXPECT_FALSE(reader.Open(file, 29));
    bool aborting = false;
    TVXBitmap bmp;
    // GetFrame on a reader that never opened sets Aborting instead of filling the bitmap.
    reader.GetFrame(0, &bmp, nullptr, &aborting);
    EXPECT_TRUE(aborting);
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&bmp);
    EXPECT_FALSE(io.LoadFromFileHDP(file));
    EXPECT_TRUE(io.Aborting());
    bmp.Allocate(4, 4, vx24RGB);
    // Saving fails the same way, so neither loading nor saving reaches the absent component.
    io.SaveToFileHDP(dir / "out.jxr");
    EXPECT_TRUE(io.Aborting());
  }
  // The component is restored with the same shutdown and startup order, so the tests that follow
  // run with HD Photo registered again.
  VXLibraryHooks.IOShutdown();
  VXSetImagingComponentPresent(true);
  VXLibraryHooks.IOStartup();
  EXPECT_TRUE(VXIsWICAvailable());
  EXPECT_NE(VXFindFileFormatInfo(29), nullptr);
}

}  // namespace

namespace {

// A bitmap of Format with a picture in it.
void FillPicture(TVXBitmap& b, TVXPixelFormat Format, int W, int H) {
  // An ASSERT in a void helper returns only from the helper; the calling test goes on, and its
  // later checks fail.
  ASSERT_TRUE(b.Allocate(W, H, Format));
  for (int y = 0; y < H; ++y) {
    uint8_t* row = static_cast<uint8_t*>(b.ScanLine(y));
    // Every byte of the row gets a value from its byte index i, whatever the format. For example,
    // i = 1 on row 0 gives 7 + 0 + (1 & 5) * 31 = 38.
    for (int64_t i = 0; i < b.RowLen(); ++i) row[i] = uint8_t(i * 7 + y * 13 + ((i ^ y) & 5) * 31);
  }
}

// The oracle's samples of a library bitmap: grey, RGB (16-bit little-endian)
// or CMYK in the file's convention (the library's bytes inverted); 1 bit as
// 0 or 255 a pixel.
std::vector<uint8_t> SourceSamples(TVXBitmap& b) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* s = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x) {
      switch (b.PixelFormat()) {
        // Bits are read most significant first: pixel 10 is byte 1, mask 0x20.
        case vx1g: out.push_back((s[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0); break;
        case vxCMYK:
          // Each CMYK byte is inverted, so the library's bytes are compared in the file's
          // convention.
          for (int c = 0; c < 4; ++c) out.push_back(uint8_t(~s[4 * x + c]));
          break;
        default: break;
      }
    }
  }
  // For formats other than 1-bit and CMYK the loop above added nothing, and Samples gives the grey
  // or RGB order instead.
  if (b.PixelFormat() != vx1g && b.PixelFormat() != vxCMYK) return Samples(b);
  return out;
}

// Records the option names each encoder frame's bag receives, in front of
// the library's own factory.
class TSpyFactory : public TVXComObject<IWICImagingFactory> {
 public:
  // The wrapper holds one reference to the inner bag, which it releases in its destructor. Read is
  // passed through unchanged.
  struct TBag : TVXComObject<IPropertyBag2> {
    IPropertyBag2* Inner;
    std::vector<std::string>* Names;
    TBag(IPropertyBag2* i, std::vector<std::string>* n) : Inner(i), Names(n) {}
    ~TBag() override { Inner->Release(); }
    HRESULT Write(ULONG c, PROPBAG2* b, VARIANT* v) override {
      // The names are recorded before the call is forwarded, so a name the inner bag rejects still
      // appears in the list.
      for (ULONG i = 0; i < c; ++i) Names->push_back(b[i].pstrName);
      return Inner->Write(c, b, v);
    }
    HRESULT Read(ULONG c, PROPBAG2* b, void* e, VARIANT* v, HRESULT* h) override { return Inner->Read(c, b, e, v, h); }
  };
  struct TEncoder : TVXComObject<IWICBitmapEncoder> {
    IWICBitmapEncoder* Inner;
    std::vector<std::string>* Names;
    TEncoder(IWICBitmapEncoder* i, std::vector<std::string>* n) : Inner(i), Names(n) {}
    ~TEncoder() override { Inner->Release(); }
    HRESULT Initialize(IStream* s, WICBitmapEncoderCacheOption o) override { return Inner->Initialize(s, o); }
    HRESULT GetContainerFormat(GUID* g) override { return Inner->GetContainerFormat(g); }
    HRESULT CreateNewFrame(IWICBitmapFrameEncode** f, IPropertyBag2** bag) override {
      IPropertyBag2* inner = nullptr;
      const HRESULT hr = Inner->CreateNewFrame(f, &inner);
      // The caller receives the wrapper in place of the inner bag, and the wrapper takes over the
      // reference that CreateNewFrame returned.
      if (SUCCEEDED(hr) && bag) *bag = new TBag(inner, Names);
      return hr;
    }
    HRESULT Commit() override { return Inner->Commit(); }
  };
  // The spy takes over one reference to the wrapped factory and releases it when destroyed.
  explicit TSpyFactory(IWICImagingFactory* inner) : Inner(inner) {}
  ~TSpyFactory() override { Inner->Release(); }
  HRESULT CreateDecoderFromStream(IStream* s, const GUID* v, WICDecodeOptions o, IWICBitmapDecoder** d) override {
    return Inner->CreateDecoderFromStream(s, v, o, d);
  }
  HRESULT CreateEncoder(REFGUID c, const GUID* v, IWICBitmapEncoder** e) override {
    IWICBitmapEncoder* inner = nullptr;
    const HRESULT hr = Inner->CreateEncoder(c, v, &inner);
    // Every encoder made through the spy appends to the same Names. The output pointer is set only
    // when the inner call succeeded.
    if (SUCCEEDED(hr)) *e = new TEncoder(inner, &Names);
    return hr;
  }
  HRESULT CreatePalette(IWICPalette** p) override { return Inner->CreatePalette(p); }
  HRESULT CreateFormatConverter(IWICFormatConverter** c) override { return Inner->CreateFormatConverter(c); }
  HRESULT CreateBitmapScaler(IWICBitmapScaler** s) override { return Inner->CreateBitmapScaler(s); }
  IWICImagingFactory* Inner;
  std::vector<std::string> Names;
};

TEST_F(HDPhotoTest, WrittenFilesDecodeInLibjxrsDecoder) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrDecApp or ImageMagick's convert is missing";
  struct Case {
    TVXPixelFormat Format;
    int DecCode;
    const char* Map;
    int Depth;
  };
  // Each library format is paired with the JxrDecApp output code and ImageMagick map that read it
  // back. 1-bit is decoded as 8-bit grey, which SourceSamples matches with 0 or 255 a pixel.
  const Case cases[] = {{vx1g, 1, "gray", 8},    {vx8g, 2, "gray", 8},      {vx16g, 3, "gray", 16},
                        {vx24RGB, 0, "rgb", 8}, {vx48RGB, 10, "rgb", 16}, {vxCMYK, 17, "cmyk", 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.Format));
    ScratchDir dir;
    TVXBitmap src;
    FillPicture(src, c.Format, 35, 21);
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&src);
    // Lossless coding is what allows the exact comparisons below. The two resolutions differ so
    // that swapped axes would be caught.
    io.Params().SetHDP_Lossless(true);
    io.Params().SetDpiX(150);
    io.Params().SetDpiY(75);
    io.SaveToFileHDP(dir / "out.jxr");
    ASSERT_FALSE(io.Aborting());
    // Saving must not convert the attached bitmap in place.
    EXPECT_EQ(src.PixelFormat(), c.Format);  // written as it is
    const std::vector<uint8_t> expect = SourceSamples(src);
    EXPECT_TRUE(Oracle(dir, dir / "out.jxr", c.DecCode, c.Map, c.Depth) == expect);

    // The library reads its own file back with its colours and resolution.
    TVXBitmap back;
    TVexlaneIO reader;
    reader.SetAttachedVXBitmap(&back);
    reader.Params().IsNativePixelFormat = true;
    ASSERT_TRUE(reader.LoadFromFileHDP(dir / "out.jxr"));
    EXPECT_EQ(back.PixelFormat(), c.Format);
    EXPECT_TRUE(SourceSamples(back) == expect);
    EXPECT_EQ(reader.Params().DpiX(), 150);
    EXPECT_EQ(reader.Params().DpiY(), 75);
  }
  // Formats the encoder has none for.
  for (TVXPixelFormat f : {vx8p, vx32f}) {
    ScratchDir dir;
    TVXBitmap src;
    src.Allocate(4, 4, f);
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&src);
    EXPECT_THROW(io.SaveToFileHDP(dir / "out.jxr"), EVXException);
  }
}

TEST_F(HDPhotoTest, QualityOptionsAndSizes) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrDecApp is missing";
  ScratchDir dir;
  TVXBitmap src;
  FillPicture(src, vx24RGB, 96, 64);
  auto save = [&](double quality, bool lossless) {
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&src);
    io.Params().SetHDP_ImageQuality(quality);
    io.Params().SetHDP_Lossless(lossless);
    // Each quality and lossless setting gets its own file name, and every file is also decoded
    // once by JxrDecApp.
    const std::string name = dir / ("q" + std::to_string(quality) + (lossless ? "l" : "") + ".jxr");
    io.SaveToFileHDP(name);
    EXPECT_FALSE(io.Aborting());
    EXPECT_EQ(Shell(kDec + " -i " + name + " -o " + (dir / "d.bmp") + " >/dev/null"), 0);
    return ReadFile(name).size();
  };
  const size_t lossless = save(0.9, true), q1 = save(1.0, false), q9 = save(0.9, false), q6 = save(0.6, false),
               q3 = save(0.3, false), q0 = save(0.0, false);
  // Quality 1.0 must give exactly the lossless file's size. Below that, the sizes must shrink
  // strictly as quality falls.
  EXPECT_EQ(lossless, q1);
  EXPECT_GT(q1, q9);
  EXPECT_GT(q9, q6);
  EXPECT_GT(q6, q3);
  EXPECT_GT(q3, q0);
  // The mapping gives a higher quantisation parameter for lower quality.
  EXPECT_GT(VXHDPhotoQualityToQP(0.5), VXHDPhotoQualityToQP(0.55));

  // -1 writes no "ImageQuality" option; the frame options come in order.
  TSpyFactory* spy = new TSpyFactory(VXCreateImagingFactory());
  VXSetImagingFactory(spy);
  for (double q : {-1.0, 0.5}) {
    // The list is cleared so each save is checked on its own option names.
    spy->Names.clear();
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&src);
    io.Params().SetHDP_ImageQuality(q);
    io.SaveToFileHDP(dir / "spy.jxr");
    EXPECT_FALSE(io.Aborting());
    // Without a quality only the two other options are written; with one, "ImageQuality" comes
    // first.
    if (q < 0)
      EXPECT_EQ(spy->Names, (std::vector<std::string>{"Lossless", "TiffCompressionMethod"}));
    else
      EXPECT_EQ(spy->Names, (std::vector<std::string>{"ImageQuality", "Lossless", "TiffCompressionMethod"}));
  }
  // A fresh factory replaces the spy before the test's references to the spy and to the new
  // factory are released.
  IWICImagingFactory* own = VXCreateImagingFactory();
  VXSetImagingFactory(own);
  own->Release();
  spy->Release();
}

TEST_F(HDPhotoTest, EXIFDataGoesIntoTheWrittenFile) {
  const std::string exiftool = "/usr/bin/exiftool";
  if (!HaveJxrTools() || !HaveTool(exiftool)) GTEST_SKIP() << "JxrDecApp or exiftool is missing";
  ScratchDir dir;
  TVXBitmap src;
  FillPicture(src, vx24RGB, 40, 30);
  TVexlaneIO io;
  io.SetAttachedVXBitmap(&src);
  io.Params().SetHDP_Lossless(true);
  io.Params().SetEXIF_HasEXIFData(true);
  io.Params().SetEXIF_Make("Tarvello Test Camera");
  io.Params().SetEXIF_Model("HDP-1");
  io.Params().SetEXIF_ISOSpeedRatings(0, 200);
  io.SaveToFileHDP(dir / "exif.jxr");
  ASSERT_FALSE(io.Aborting());
  // Three -s flags make exiftool print only the values, one per line, in the order the tags are
  // named.
  ASSERT_EQ(Shell(exiftool + " -s -s -s -Make -Model -ISO " + (dir / "exif.jxr") + " > " + (dir / "tags.txt")), 0);
  const std::vector<uint8_t> tags = ReadFile(dir / "tags.txt");
  EXPECT_EQ(std::string(tags.begin(), tags.end()), "Tarvello Test Camera\nHDP-1\n200\n");
  // The save is lossless, so the oracle must match the source exactly.
  EXPECT_TRUE(Oracle(dir, dir / "exif.jxr", 0, "rgb", 8) == Samples(src));

  TVXBitmap back;
  TVexlaneIO reader;
  reader.SetAttachedVXBitmap(&back);
  ASSERT_TRUE(reader.LoadFromFileHDP(dir / "exif.jxr"));
  EXPECT_EQ(reader.Params().EXIF_Make(), "Tarvello Test Camera");
  EXPECT_TRUE(Samples(back) == Samples(src));
}

}  // namespace

namespace {

// The codec options of the writer: every combination gives a file that
// libjxr's decoder reads, close to the source.
TEST_F(HDPhotoTest, CodecOptionsGiveFilesTheDecoderReads) {
  if (!HaveJxrTools()) GTEST_SKIP() << "JxrDecApp or ImageMagick's convert is missing";
  ScratchDir dir;
  TVXBitmap src;
  ASSERT_TRUE(src.Allocate(70, 45, vx24RGB));
  for (int y = 0; y < 45; ++y)
    for (int x = 0; x < 70; ++x) src.SetPixels(x, y, TRGB{uint8_t(x * 3), uint8_t(y * 5), uint8_t(128 + (x - y))});
  const std::vector<uint8_t> source = Samples(src);
  // Four subsampling values, three overlap values and two orders give 24 files.
  for (uint8_t subsampling = 0; subsampling <= 3; ++subsampling)
    for (uint8_t overlap = 0; overlap <= 2; ++overlap)
      for (bool frequency : {true, false}) {
        SCOPED_TRACE(std::to_string(subsampling) + " " + std::to_string(overlap) + " " + std::to_string(frequency));
        const std::string file = dir / "o.jxr";
        {
          TVXWICWriter writer;
          writer.fUseCodecOptions = true;
          writer.fQuality = 10;
          writer.fSubsampling = subsampling;
          writer.fOverlap = overlap;
          writer.fFrequencyOrder = frequency;
          // The overlap value is reused as the horizontal cut count, so 0, 1 and 2 cuts are
          // covered.
          writer.fHorizontalTileSlices = overlap;  // up to two cuts
          writer.fVerticalTileSlices = 200;        // more than the macroblocks: one a column
          ASSERT_TRUE(writer.Open(file, 29));
          ASSERT_TRUE(writer.PutFrame(&src, nullptr));
          ASSERT_TRUE(writer.Close());
        }
        const std::vector<uint8_t> got = Oracle(dir, file, 0, "rgb", 8);
        // Every file must decode to the full 70 * 45 * 3 = 9450 samples, including the grey-only
        // ones that are skipped just below.
        ASSERT_EQ(got.size(), source.size());
        if (subsampling == 0) continue;  // grey only
        double err = 0;
        // The mean absolute difference per sample must stay under 6.
        for (size_t i = 0; i < got.size(); ++i) err += std::abs(int(got[i]) - int(source[i]));
        EXPECT_LT(err / double(got.size()), 6.0);
      }
}

}  // namespace

// The flat picture of 4096 x 2048 of tests/data/costly (JxrEncApp -q 255
// -d 2 of grey 128) loads flat, taking the decoder's picture and the bitmap
// from the limit: one pixel short of them it is refused.
TEST_F(HDPhotoTest, TheCostlyFlatFileLoadsFlat) {
  const std::string file = std::string(VX_TEST_DATA_DIR) + "/costly/costly-jxr-flat-4096x2048.jxr";
  // The decoder's picture plus the bitmap: 2 * 4096 * 2048 = 16777216 pixels.
  const int64_t need = int64_t(2) * 4096 * 2048;
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  const int64_t saved = settings->MaxLoadPixels();
  settings->SetMaxLoadPixels(need - 1);
  {
    TVXBitmap bmp;
    TVexlaneIO io;
    io.SetAttachedVXBitmap(&bmp);
    try {
      io.LoadFromFile(file, -9);
      // Reaching this line means the file loaded under a limit one pixel short, which is itself a
      // failure.
      ADD_FAILURE() << "loaded";
    } catch (const EVXLoadLimitExceeded& e) {
      EXPECT_STREQ(e.what(), "The file needs 16777216 pixels, more than MaxLoadPixels (16777215)");
    }
  }
  // The saved limit must be at least 16777216 for the load below to succeed.
  settings->SetMaxLoadPixels(saved);
  TVXBitmap bmp;
  TVexlaneIO io;
  io.SetAttachedVXBitmap(&bmp);
  ASSERT_TRUE(io.LoadFromFile(file, -9));
  ASSERT_EQ(bmp.Width(), 4096);
  ASSERT_EQ(bmp.Height(), 2048);
  ASSERT_EQ(bmp.PixelFormat(), vx24RGB);
  const auto* first = static_cast<const uint8_t*>(bmp.ScanLine(0));
  // The first sample must lie within 1 of the encoded grey level of 128.
  EXPECT_NEAR(first[0], 128, 1);
  // A row of 4096 pixels, each with all three bytes equal to the first sample, so every row of the
  // bitmap can be compared with memcmp.
  const std::vector<uint8_t> row(size_t(4096) * 3, first[0]);
  EXPECT_TRUE(first[0] == first[1] && first[1] == first[2]);
  int bad = 0;
  for (int32_t y = 0; y < 2048; ++y)
    if (std::memcmp(bmp.ScanLine(y), row.data(), row.size()) != 0) ++bad;
  EXPECT_EQ(bad, 0);
}
