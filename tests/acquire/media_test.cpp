// Real media files through TVXDirectShow's file graph, the media back end
// and the run-time FFmpeg binding: frames equal those the ffmpeg program
// decodes, durations and frame counts agree with ffprobe, and without
// FFmpeg a clip fails to open cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <linux/videodev2.h>
#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

#include "acquire/capture_devices.h"
#include "acquire/ffmpeg_audio.h"
#include "acquire/dshow_sim.h"
#include "acquire/media_source.h"
#include "acquire/v4l2_devices.h"
#include "acquire/vxds.h"
#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "tests/acquire/lost_frames.h"
#include "winui/ffmpeg.h"

namespace {

bool HaveFFmpeg() { return std::system("ffmpeg -version > /dev/null 2>&1 && ffprobe -version > /dev/null 2>&1") == 0; }

std::string Output(const std::string& Command) {
  std::string out;
  FILE* p = popen(Command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

constexpr int kW = 321, kH = 241, kFrames = 80;

struct TClip {
  const char* Name;
  const char* Codec;
};
const TClip kClips[] = {{"mjpeg.avi", "-c:v mjpeg"},
                        {"ffv1.mkv", "-c:v ffv1"},
                        {"raw.avi", "-c:v rawvideo -pix_fmt bgr24"},
                        {"h264.mp4", "-c:v libx264 -pix_fmt yuv444p"}};

// The clips, made once by the ffmpeg program.
std::string ClipPath(const TClip& Clip) {
  const std::string path = ::testing::TempDir() + "/vxmedia-" + Clip.Name;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return path;
  }
  // Test programs run side by side: each makes its own copy under a name of
  // its own and moves it into place whole, so that no program opens a clip
  // another one is still writing.
  const std::string part = path + "." + std::to_string(getpid()) + ".part" + std::strrchr(Clip.Name, '.');
  const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=25 -vf scale=321:241 -frames:v " +
                          std::to_string(kFrames) + " " + Clip.Codec + " '" + part + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(std::rename(part.c_str(), path.c_str()), 0) << part;
  return path;
}

// ffmpeg's frame n, top-down in the pixel format named.
std::string Reference(const std::string& Path, int64_t n, const std::string& Format = "bgr24") {
  return Output("ffmpeg -v error -i '" + Path + "' -vf 'select=eq(n\\," + std::to_string(n) +
                ")' -vframes 1 -f rawvideo -pix_fmt " + Format + " -");
}

// Rows differing from the reference (the bitmap's rows are upright).
int DifferentRows(const TVXBitmap& b, const std::string& ref) {
  if (b.Width() != kW || b.Height() != kH || ref.size() != size_t(kW) * kH * 3) return -1;
  int bad = 0;
  for (int y = 0; y < kH; ++y) bad += std::memcmp(b.Scanline(y), ref.data() + size_t(y) * kW * 3, kW * 3) != 0;
  return bad;
}

}  // namespace

TEST(VXDSMedia, FramesEqualTheFFmpegProgramsAndDurationsItsProbe) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(VXFFmpegAvailable());
  for (const TClip& clip : kClips) {
    SCOPED_TRACE(clip.Name);
    const std::string path = ClipPath(clip);
    TVXDirectShow ds;
    ds.SetFileInput(path);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    ds.Pause();
    ASSERT_EQ(ds.TimeFormat(), tfTime);
    const int64_t duration = ds.Duration();
    ds.SetTimeFormat(tfFrame);
    ASSERT_EQ(ds.TimeFormat(), tfFrame);
    const std::string probe = Output(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames -show_entries format=duration -of "
        "default=noprint_wrappers=1:nokey=1 '" +
        path + "'");
    long long frames = 0;
    double seconds = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%lld %lf", &frames, &seconds), 2) << probe;
    EXPECT_EQ(ds.Duration(), frames);
    EXPECT_NEAR(double(duration), seconds * 1e7, 400000.0);
    EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
    TVXBitmap b;
    for (const int64_t n : {37, 0, 1, 74, 53, 2}) {
      ds.SetPosition(n);
      EXPECT_EQ(ds.Position(), n);
      ds.GetSample(&b, true);
      EXPECT_EQ(DifferentRows(b, Reference(path, n)), 0) << "frame " << n;
    }
    ds.Disconnect();
  }
}

// Frames in the decoder's own pixel format, and converted to one asked for,
// equal the ffmpeg program's frames in that format; a name FFmpeg does not
// know leaves the layout as it was.
TEST(VXDSMedia, FramesInTheirOwnOrAnAskedPixelFormat) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  ASSERT_TRUE(VXFFmpegAvailable());
  const struct {
    int Clip;
    const char* Ask;
  } cases[] = {{2, "native"}, {3, "native"}, {0, "native"}, {1, "native"},
               {0, "gray"},   {1, "rgba"},   {3, "yuyv422"}, {2, "nv12"}};
  for (const auto& c : cases) {
    const std::string path = ClipPath(kClips[c.Clip]);
    SCOPED_TRACE(std::string(kClips[c.Clip].Name) + " " + c.Ask);
    auto src = VXOpenMediaSource(path);
    ASSERT_NE(src, nullptr);
    EXPECT_EQ(src->PixelFormat(), "bgr24");
    ASSERT_TRUE(src->SetPixelFormat(c.Ask));
    const std::string format = src->PixelFormat();
    if (std::string(c.Ask) != "native") {
      EXPECT_EQ(format, c.Ask);
    }
    EXPECT_FALSE(src->SetPixelFormat("nosuchformat"));
    EXPECT_EQ(src->PixelFormat(), format);
    std::vector<uint8_t> bits;
    int64_t index = -1;
    for (const int64_t n : {37, 0, 1}) {
      ASSERT_TRUE(src->Seek(n));
      ASSERT_TRUE(src->ReadFrame(bits, index));
      EXPECT_EQ(index, n);
      const std::string ref = Reference(path, n, format);
      ASSERT_EQ(bits.size(), ref.size()) << format;
      EXPECT_EQ(std::memcmp(bits.data(), ref.data(), ref.size()), 0) << format << " frame " << n;
    }
    // Back to DIB rows.
    ASSERT_TRUE(src->SetPixelFormat(""));
    ASSERT_TRUE(src->ReadFrame(bits, index));
    EXPECT_EQ(bits.size(), size_t((kW * 3 + 3) / 4 * 4) * kH);
  }
  // Generated frames are DIB rows whichever way they are asked for.
  auto sim = VXNewSimMediaSource(3, 5, 4, 25);
  EXPECT_TRUE(sim->SetPixelFormat("native"));
  EXPECT_FALSE(sim->SetPixelFormat("gray"));
  EXPECT_EQ(sim->PixelFormat(), "bgr24");
}

// Damaged clips (cut, headers zeroed, sizes beyond the pixel limit) open or
// refuse cleanly and read to an end.
TEST(VXDSMedia, DamagedClips) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const TClip& clip : kClips) {
    SCOPED_TRACE(clip.Name);
    const std::string path = ClipPath(clip);
    std::string bytes = Output("cat '" + path + "'");
    ASSERT_FALSE(bytes.empty());
    const std::string cut = bytes.substr(0, bytes.size() / 3);
    std::string zeroed = bytes;
    std::memset(zeroed.data(), 0, std::min<size_t>(zeroed.size(), 256));
    // Frames of a million by a million pixels in the stream's header.
    std::string huge = bytes;
    if (const size_t strf = huge.find("strf"); strf != std::string::npos && strf + 20 <= huge.size()) {
      const uint32_t big = 1u << 20;
      std::memcpy(&huge[strf + 12], &big, 4);
      std::memcpy(&huge[strf + 16], &big, 4);
    }
    for (const std::string* data : std::vector<const std::string*>{&cut, &zeroed, &huge}) {
      auto src = VXOpenMediaMemory(reinterpret_cast<const uint8_t*>(data->data()), data->size());
      if (!src) continue;
      std::vector<uint8_t> bits;
      int64_t index = 0;
      int read = 0;
      while (read < 1000 && src->ReadFrame(bits, index)) {
        EXPECT_EQ(bits.size(), size_t(((src->Width() * 3 + 3) / 4) * 4) * size_t(src->Height()));
        ++read;
      }
      EXPECT_LT(read, 1000);
      src->Seek(5);
    }
  }
  // A stream beyond the library's pixel limit or its load limit is refused,
  // one at its size opens.
  const std::string raw = ClipPath(kClips[2]);
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  const struct {
    const char* Limit;
    int64_t (TVXVexlaneGlobalSettings::*Get)() const;
    void (TVXVexlaneGlobalSettings::*Set)(int64_t);
  } limits[] = {{"MaxImagePixels", &TVXVexlaneGlobalSettings::MaxImagePixels,
                 &TVXVexlaneGlobalSettings::SetMaxImagePixels},
                {"MaxLoadPixels", &TVXVexlaneGlobalSettings::MaxLoadPixels,
                 &TVXVexlaneGlobalSettings::SetMaxLoadPixels}};
  for (const auto& l : limits) {
    SCOPED_TRACE(l.Limit);
    const int64_t saved = (settings->*l.Get)();
    (settings->*l.Set)(int64_t(kW) * kH - 1);
    EXPECT_EQ(VXOpenMediaSource(raw), nullptr);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(VXOpenMediaMemory(bytes.data(), bytes.size()), nullptr);
    (settings->*l.Set)(int64_t(kW) * kH);
    EXPECT_NE(VXOpenMediaSource(raw), nullptr);
    (settings->*l.Set)(saved);
  }
  EXPECT_EQ(VXOpenMediaMemory(nullptr, 0), nullptr);
  EXPECT_EQ(VXOpenMediaSource("/nonexistent/clip.avi"), nullptr);
}

namespace {

// ffmpeg's frames of a clip as its decoder gives them (none repeated to keep
// a constant rate), top-down in the pixel format named, Size bytes each.
std::vector<std::string> FFmpegFrames(const std::string& Path, size_t Size, const std::string& Options = "") {
  const std::string all = Output("ffmpeg -v quiet " + Options + " -i '" + Path +
                                 "' -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
  std::vector<std::string> out;
  for (size_t at = 0; at + Size <= all.size(); at += Size) out.push_back(all.substr(at, Size));
  return out;
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary) << Bytes;
}

}  // namespace

// An MJPEG clip whose frames 8 to 11 are garbage: reading passes over them as
// the ffmpeg program does; each frame it gives is reached by a seek, before,
// after and across the damage, and a seek to a damaged frame gives the next
// one; a seek past the last frame answers false, and the next seek to the
// first frame really goes there.
TEST(VXDSMedia, SeeksIntoAClipDamagedInTheMiddle) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = ::testing::TempDir() + "/vxmedia-damaged-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string clean = dir + "/clean.avi", damaged = dir + "/damaged.avi";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 20 -c:v mjpeg -q:v 3 '" +
                         clean + "'").c_str()),
            0);
  std::string bytes = Output("cat '" + clean + "'");
  std::vector<size_t> starts;  // each frame's JPEG start
  for (size_t at = bytes.find("\xFF\xD8\xFF"); at != std::string::npos; at = bytes.find("\xFF\xD8\xFF", at + 3))
    starts.push_back(at);
  ASSERT_EQ(starts.size(), 20u);
  std::vector<int64_t> decoded;  // the frames the decoder can make
  for (int64_t k = 0; k < 20; ++k) {
    if (k < 8 || k > 11) decoded.push_back(k);
    else  // up to the next frame's chunk header
      std::memset(&bytes[starts[size_t(k)]], 0x5A, starts[size_t(k) + 1] - 8 - starts[size_t(k)]);
  }
  WriteBytes(damaged, bytes);
  constexpr int w = 96, h = 64;
  const std::vector<std::string> frames = FFmpegFrames(damaged, size_t(w) * h * 3);
  ASSERT_EQ(frames.size(), decoded.size());
  auto src = VXOpenMediaSource(damaged);
  ASSERT_NE(src, nullptr);
  ASSERT_TRUE(src->SetPixelFormat("bgr24"));
  std::vector<uint8_t> bits;
  int64_t index = -1;
  // The frame read is the n-th the decoder makes.
  const auto same = [&](size_t n) {
    return index == decoded[n] && bits.size() == frames[n].size() &&
           std::memcmp(bits.data(), frames[n].data(), bits.size()) == 0;
  };
  for (size_t n = 0; n < decoded.size(); ++n) {
    ASSERT_TRUE(src->ReadFrame(bits, index)) << n;
    EXPECT_TRUE(same(n)) << "read " << decoded[n] << ", got " << index;
  }
  EXPECT_FALSE(src->ReadFrame(bits, index));
  for (const int64_t k : {12, 3, 9, 15, 8, 0, 7, 13, 19, 11}) {
    const size_t n = size_t(std::lower_bound(decoded.begin(), decoded.end(), k) - decoded.begin());
    ASSERT_TRUE(src->Seek(k)) << k;
    ASSERT_TRUE(src->ReadFrame(bits, index)) << k;
    EXPECT_TRUE(same(n)) << "seek " << k << ", got " << index;
  }
  for (const int64_t beyond : {20, 40}) {
    EXPECT_FALSE(src->Seek(beyond)) << beyond;
    EXPECT_FALSE(src->ReadFrame(bits, index)) << beyond;
    ASSERT_TRUE(src->Seek(0));
    ASSERT_TRUE(src->ReadFrame(bits, index));
    EXPECT_TRUE(same(0)) << "after seeking to " << beyond << ", got " << index;
  }
  std::filesystem::remove_all(dir);
}

// A Matroska clip whose frames 10 to 14 are lost: its 15 frames are
// numbered by their order, so that each position below the count, in any
// order, reaches ffmpeg's frame of that number.
TEST(VXDSMedia, FramesAfterLostOnesAreNumberedByOrder) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = ::testing::TempDir() + "/vxmedia-lost-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = VXMakeClipWithLostFrames(dir);
  ASSERT_FALSE(path.empty());
  constexpr int w = 96, h = 64;
  const std::vector<std::string> frames = FFmpegFrames(path, size_t(w) * h * 3);
  ASSERT_EQ(frames.size(), 15u);
  auto src = VXOpenMediaSource(path);
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->FrameCount(), 15);
  EXPECT_TRUE(src->FrameExact());
  ASSERT_TRUE(src->SetPixelFormat("bgr24"));
  std::vector<uint8_t> bits;
  int64_t index = -1;
  const auto same = [&](int64_t n) {
    return index == n && bits.size() == frames[size_t(n)].size() &&
           std::memcmp(bits.data(), frames[size_t(n)].data(), bits.size()) == 0;
  };
  for (int64_t n = 0; n < 15; ++n) {
    ASSERT_TRUE(src->ReadFrame(bits, index)) << n;
    EXPECT_TRUE(same(n)) << "read " << n << ", got " << index;
  }
  EXPECT_FALSE(src->ReadFrame(bits, index));
  for (const int64_t k : {14, 10, 3, 12, 9, 11, 0, 13}) {
    ASSERT_TRUE(src->Seek(k)) << k;
    ASSERT_TRUE(src->ReadFrame(bits, index)) << k;
    EXPECT_TRUE(same(k)) << "seek " << k << ", got " << index;
  }
  EXPECT_FALSE(src->Seek(15));
  std::filesystem::remove_all(dir);
}

// A clip of PNG frames of 16 x 16 whose second frame declares 16 x 300: with
// the pixel limit below that, the decoder refuses the frame before it makes
// room for it, and reading goes on with the third frame, as the ffmpeg
// program's decoding with the same limit does.
TEST(VXDSMedia, AFrameBeyondThePixelLimitIsPassedOverUndecoded) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = ::testing::TempDir() + "/vxmedia-limit-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const char* const pictures[] = {"gray:s=16x16", "white:s=16x300", "black:s=16x16"};
  for (int i = 0; i < 3; ++i)
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=" + std::string(pictures[i]) + " -frames:v 1 '" +
                           dir + "/f" + std::to_string(i + 1) + ".png'")
                              .c_str()),
              0);
  // The pictures become the frames as they are, of the first one's size.
  const std::string clip = dir + "/mixed.avi";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -framerate 25 -i '" + dir + "/f%d.png' -c:v copy '" + clip + "'").c_str()),
            0);
  const std::vector<std::string> frames = FFmpegFrames(clip, 16 * 16 * 3, "-max_pixels 4096");
  ASSERT_EQ(frames.size(), 2u);
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  const int64_t limit = settings->MaxImagePixels();
  settings->SetMaxImagePixels(4096);
  auto src = VXOpenMediaSource(clip);
  ASSERT_NE(src, nullptr);
  ASSERT_TRUE(src->SetPixelFormat("bgr24"));
  std::vector<uint8_t> bits;
  int64_t index = -1;
  const int64_t indices[] = {0, 2};
  for (size_t k = 0; k < frames.size(); ++k) {
    ASSERT_TRUE(src->ReadFrame(bits, index)) << k;
    EXPECT_EQ(index, indices[k]);
    EXPECT_EQ(std::string(bits.begin(), bits.end()), frames[k]) << k;
  }
  EXPECT_FALSE(src->ReadFrame(bits, index));
  settings->SetMaxImagePixels(limit);
  std::filesystem::remove_all(dir);
}

// Without FFmpeg (avformat pointed at a missing soname, in a fresh process)
// a real clip does not connect its source, no camera is listed and nothing
// raises.
TEST(VXDSMedia, WithoutFFmpeg) {
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = ClipPath(kClips[0]);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TVXLibraryGuard library;
        VXFFmpegSetSoname("avformat", "libavformat-missing.so.0");
        bool ok = !VXFFmpegAvailable() && !VXFFmpegSetSoname("avcodec", "x");
        // No camera is listed, even one its driver answers for.
        VXSetVideoDeviceFolder(::testing::TempDir());
        std::ofstream(::testing::TempDir() + "/video0") << "x";
        VXSetV4L2Query([](const std::string&, TVXV4L2Device& d) {
          d.Card = "Camera";
          return true;
        });
        ok = ok && VXListV4L2Devices().size() == 1 && VXCaptureDevices(vxccVideoInput).empty();
        TVXDirectShow ds;
        ds.SetFileInput(path);
        ds.SetEnableSampleGrabber(true);
        ds.Connect();
        // The clip cannot be opened: no graph is built, and running fails.
        ok = ok && !ds.Connected() && ds.Duration() == 0 && ds.Run() == vxdsError;
        TVXBitmap b;
        ds.GetSample(&b, false);
        std::exit(ok && b.IsEmpty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// A lavfi camera previews and captures through the simulated compressor
// into an AVI file of its size and rate; one that cannot be opened fails
// to run.
TEST(VXDSMedia, LavfiCamera) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  VXDShowSim::Reset();
  VXDShowSim::AddLavfiVideoInput("Test Camera", "testsrc2=size=320x240:rate=25");
  VXDShowSim::AddLavfiVideoInput("Broken Camera", "nosuchsource");
  VXDShowSim::AddVideoCodec("Codec");
  const auto waitFrames = [](int n) {
    for (int i = 0; i < 500 && VXDShowSim::RenderedFrames() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return VXDShowSim::RenderedFrames() >= n;
  };
  {
    TVXDirectShow ds;
    ASSERT_EQ(ds.VideoInputs().size(), 2u);
    ds.SetVideoInput(0);
    ds.SetRenderVideo(true);
    ds.SetCaptureMode(vxdscPreview);
    ds.Connect();
    ASSERT_EQ(ds.VideoFormatsCount(), 1);
    EXPECT_EQ(ds.GetVideoFormats(0).MinWidth, 320);
    EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
    ASSERT_EQ(ds.Run(), vxdsSuccess);
    EXPECT_TRUE(waitFrames(3));
    TVXBitmap b;
    ds.GetSample(&b, false);
    EXPECT_EQ(b.Width(), 320);
    ds.Disconnect();
  }
  const std::string file = ::testing::TempDir() + "/vxmedia-camera.avi";
  std::remove(file.c_str());
  {
    VXDShowSim::Reset();
    VXDShowSim::AddLavfiVideoInput("Test Camera", "testsrc2=size=320x240:rate=25");
    VXDShowSim::AddVideoCodec("Codec");
    TVXDirectShow ds;
    ds.SetVideoInput(0);
    ds.SetVideoCodec(0);
    ds.SetFileOutput(file);
    ds.Connect();
    ASSERT_EQ(ds.Run(), vxdsSuccess);
    EXPECT_TRUE(waitFrames(10));
    ds.Stop();
    ds.Disconnect();
  }
  EXPECT_EQ(Output("ffprobe -v error -select_streams v:0 -show_entries stream=width,height,r_frame_rate -of csv=p=0 '" +
                   file + "'"),
            "320,240,25/1\n");
  {
    VXDShowSim::Reset();
    VXDShowSim::AddLavfiVideoInput("Broken Camera", "nosuchsource");
    TVXDirectShow ds;
    ds.SetVideoInput(0);
    ds.Connect();
    const TVXDSRunResult r = ds.Run();
    EXPECT_TRUE(r == vxdsError || r == vxdsBusy);
  }
}

// The machine's cameras: the "video<N>" nodes of the device folder, in node
// order, named by their card and with a capability per format and size;
// nodes that are no capture device and other names are left out. The nodes
// here are plain files behind a stand-in driver query, so a camera's graph
// connects with its formats but cannot run.
// A driver's lists as VXReadV4L2Node reads them through the node's requests:
// a card name that fills its field, discrete sizes and a stepwise range,
// each with the fastest of its frame intervals. Sizes no camera gives (empty,
// or past 16384 pixels a side, as a driver's unset or garbled fields are)
// are left out: the capture graph would multiply them into frame sizes that
// overflow.
TEST(VXDSMedia, DriverListsGiveOnlyUsableFrameSizes) {
  const uint32_t yuyv = 0x56595559, mjpg = 0x47504A4D;
  struct TSize {
    uint32_t W, H;
  };
  const std::vector<TSize> discrete = {{640, 480}, {0, 480}, {0xFFFFFFFFu, 2}, {20000, 10}, {16384, 16384}};
  const v4l2_frmsize_stepwise range{16, 4000000, 16, 16, 3000000000u, 16};
  auto ioctl = [&](unsigned long Request, void* Arg) -> int {
    switch (Request) {
      case VIDIOC_QUERYCAP: {
        auto* c = static_cast<v4l2_capability*>(Arg);
        std::memset(c->card, 'C', sizeof c->card);  // no NUL
        c->capabilities = V4L2_CAP_VIDEO_CAPTURE;
        return 0;
      }
      case VIDIOC_ENUM_FMT: {
        auto* f = static_cast<v4l2_fmtdesc*>(Arg);
        if (f->index > 1) return -1;
        f->pixelformat = f->index == 0 ? yuyv : mjpg;
        return 0;
      }
      case VIDIOC_ENUM_FRAMESIZES: {
        auto* f = static_cast<v4l2_frmsizeenum*>(Arg);
        if (f->pixel_format == mjpg) {
          if (f->index > 0) return -1;
          f->type = V4L2_FRMSIZE_TYPE_STEPWISE;
          f->stepwise = range;
          return 0;
        }
        if (f->index >= discrete.size()) return -1;
        f->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        f->discrete = {discrete[f->index].W, discrete[f->index].H};
        return 0;
      }
      case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* f = static_cast<v4l2_frmivalenum*>(Arg);
        if (f->index > 1) return -1;
        f->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        f->discrete = {1, f->index == 0 ? 15u : 30u};
        return 0;
      }
      default:
        return -1;
    }
  };
  TVXV4L2Device d;
  ASSERT_TRUE(VXReadV4L2Node(ioctl, d));
  EXPECT_EQ(d.Card, std::string(32, 'C'));
  std::vector<std::string> sizes;
  for (const TVXV4L2Size& z : d.Sizes)
    sizes.push_back(std::to_string(z.FourCC == yuyv) + " " + std::to_string(z.Width) + "x" + std::to_string(z.Height) +
                    " " + std::to_string(int(z.Rate)));
  EXPECT_EQ(sizes, (std::vector<std::string>{"1 640x480 30", "1 16384x16384 30", "0 16x16 30"}));
}

TEST(VXDSMedia, MachineCamerasInTheDeviceRegistry) {
  TVXLibraryGuard library;
  if (!VXFFmpegAvailable()) GTEST_SKIP() << "FFmpeg's libraries are not installed";
  const std::string folder = ::testing::TempDir() + "/vxmedia-dev-" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  for (const char* n : {"video10", "video2", "video0", "videoX", "radio0", "video"}) std::ofstream(folder + "/" + n) << "x";
  const uint32_t yuyv = 0x56595559, mjpg = 0x47504A4D, odd = 0x32315559;  // 'YUYV', 'MJPG', 'YU12'
  VXSetV4L2Query([&](const std::string& Path, TVXV4L2Device& d) {
    const std::string name = std::filesystem::path(Path).filename().string();
    if (name == "video0") {
      d.Card = "Front Camera";
      d.Sizes = {{yuyv, 640, 480, 30}, {yuyv, 320, 240, 30}, {mjpg, 1280, 720, 15}};
      return true;
    }
    if (name == "video10") {
      d.Card = "Grabber";
      d.Sizes = {{odd, 352, 288, 0}};
      return true;
    }
    return false;  // video2: a metadata node
  });
  struct TReset {
    ~TReset() {
      VXSetV4L2Query(nullptr);
      VXDShowSim::Reset();
    }
  } reset;
  VXDShowSim::Reset();
  VXSetVideoDeviceFolder(folder);
  VXDShowSim::AddVideoInput(R"({"Name": "Sim", "Caps": [{"SubType": "RGB24", "Width": 8, "Height": 8}]})");

  const std::vector<TVXV4L2Device> nodes = VXListV4L2Devices();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].Path, folder + "/video0");
  EXPECT_EQ(nodes[1].Path, folder + "/video10");
  std::vector<std::string> names;
  for (const TVXCaptureDevice& d : VXCaptureDevices(vxccVideoInput)) names.push_back(d.FriendlyName);
  EXPECT_EQ(names, (std::vector<std::string>{"Sim", "Front Camera", "Grabber"}));
  EXPECT_TRUE(VXCaptureDevices(vxccAudioInput).empty());

  struct TCase {
    int Input;
    std::vector<std::string> Formats;  // subtype and size of each capability
  };
  const TCase cases[] = {{1, {"YUY2 640x480", "YUY2 320x240", "MJPG 1280x720"}},
                         {2, {"RGB24 352x288"}}};  // a format the subtype table lacks
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Input);
    TVXDirectShow ds;
    ASSERT_EQ(ds.VideoInputs().size(), 3u);
    ds.SetVideoInput(c.Input);
    ds.Connect();
    ASSERT_TRUE(ds.Connected());
    std::vector<std::string> formats;
    for (int i = 0; i < ds.VideoFormatsCount(); ++i) {
      const TVXVideoFormat& f = ds.GetVideoFormats(i);
      formats.push_back(f.Format + " " + std::to_string(f.MinWidth) + "x" + std::to_string(f.MinHeight));
    }
    EXPECT_EQ(formats, c.Formats);
    if (c.Input == 1) {
      // The frames come as RGB24 at the chosen size and rate.
      ds.SetCurrentVideoFormat(1280, 720, "MJPG");
      int w = 0, h = 0;
      std::string format;
      ds.GetCurrentVideoFormat(w, h, format);
      EXPECT_EQ(w, 1280);
      EXPECT_EQ(h, 720);
      EXPECT_EQ(format, "RGB24");
      EXPECT_EQ(ds.GetAverageTimePerFrame(), 666667);
    }
    // A node that is not a camera after all cannot be opened: an error,
    // not a hang.
    const TVXDSRunResult r = ds.Run();
    EXPECT_TRUE(r == vxdsError || r == vxdsBusy);
    ds.Disconnect();
  }

  // Without a folder, or through the real driver query on plain files,
  // there are no cameras.
  VXSetV4L2Query(nullptr);
  EXPECT_TRUE(VXListV4L2Devices().empty());
  VXSetVideoDeviceFolder(folder + "/missing");
  EXPECT_TRUE(VXListV4L2Devices().empty());
  VXSetVideoDeviceFolder("");
  EXPECT_EQ(VXCaptureDevices(vxccVideoInput).size(), 1u);
  std::filesystem::remove_all(folder);
}

// The machine's own cameras, when it has any, are listed by their card
// names with at least one capability each.
TEST(VXDSMedia, RealVideo4Linux2Cameras) {
  TVXLibraryGuard library;
  bool any = false;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec))
    any = any || it->path().filename().string().rfind("video", 0) == 0;
  if (!any) GTEST_SKIP() << "this machine has no /dev/video* nodes";
  VXSetVideoDeviceFolder("/dev");
  for (const TVXV4L2Device& d : VXListV4L2Devices()) {
    SCOPED_TRACE(d.Path);
    EXPECT_FALSE(d.Card.empty());
    for (const TVXV4L2Size& s : d.Sizes) {
      EXPECT_GT(s.Width, 0);
      EXPECT_GT(s.Height, 0);
    }
  }
  VXSetVideoDeviceFolder("");
}

// FFmpeg is bound at run time: a program linking the library needs none of
// its libraries.
TEST(VXDSMedia, ProgramsDoNotLinkFFmpeg) {
  if (std::system("readelf --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "readelf is not installed";
  const std::string needed = Output("readelf -d /proc/self/exe");
  ASSERT_NE(needed.find("NEEDED"), std::string::npos);
  for (const char* lib : {"libavformat", "libavcodec", "libswscale", "libswresample", "libavutil", "libavdevice"})
    EXPECT_EQ(needed.find(lib), std::string::npos) << lib;
}

namespace {

// The byte offset of the first atom of Type in an MP4 / QuickTime file whose
// size word fits the file; npos when there is none.
size_t AtomAt(const std::string& Bytes, const char* Type) {
  for (size_t at = Bytes.find(Type); at != std::string::npos; at = Bytes.find(Type, at + 1)) {
    if (at < 4) continue;
    const auto* p = reinterpret_cast<const uint8_t*>(Bytes.data() + at - 4);
    const uint32_t size = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    if (size >= 16 && at - 4 + size <= Bytes.size()) return at - 4;
  }
  return std::string::npos;
}
uint32_t Word(const std::string& Bytes, size_t At) {
  const auto* p = reinterpret_cast<const uint8_t*>(Bytes.data() + At);
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
void SetWord(std::string& Bytes, size_t At, uint32_t V) {
  for (int i = 0; i < 4; ++i) Bytes[At + size_t(i)] = char(V >> (24 - 8 * i));
}

}  // namespace

// MP4 and QuickTime files as the ffmpeg program writes them open and give
// all their frames (progressive, fast-start and fragmented files, sound in
// packets, in bytes and in compressed units of one size), and a file whose
// sample table declares more entries than its atom holds (one more than
// fits, or hundreds of millions) or more samples of one size than the file
// could hold is refused as damaged data, from a file and from memory,
// before the demuxer makes room for the entries.
TEST(VXDSMedia, SampleTablesMustFitTheirAtoms) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = ::testing::TempDir() + "/vxmedia-tables-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  struct TMade {
    const char* Name;
    const char* Options;
  };
  const TMade made[] = {
      {"h264_aac.mp4", "-c:v libx264 -bf 2 -c:a aac"},
      {"faststart.mp4", "-c:v libx264 -c:a aac -movflags +faststart"},
      {"fragments.mp4", "-c:v libx264 -c:a aac -movflags frag_keyframe+empty_moov -g 4"},
      {"mjpeg_pcm.mov", "-c:v mjpeg -c:a pcm_s16be"},
      {"raw_ima4.mov", "-c:v rawvideo -pix_fmt bgr24 -c:a adpcm_ima_qt"},
      {"mpeg4_gsm.mov", "-c:v mpeg4 -ar 8000 -ac 1 -c:a libgsm"},
      {"h263.3gp", "-c:v h263 -s 176x144 -c:a aac -ac 1 -ar 8000"},
  };
  constexpr int kMadeFrames = 10;
  std::map<std::string, std::string> files;
  for (const TMade& m : made) {
    SCOPED_TRACE(m.Name);
    const std::string path = dir + "/" + m.Name;
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -f lavfi -i "
                           "sine=frequency=440:sample_rate=44100 -frames:v " + std::to_string(kMadeFrames) + " " +
                           m.Options + " '" + path + "'").c_str()),
              0);
    files[m.Name] = Output("cat '" + path + "'");
    int error = 0;
    auto src = VXOpenMediaSource(path, &error);
    ASSERT_NE(src, nullptr) << error;
    std::vector<uint8_t> bits;
    int64_t index = 0;
    int read = 0;
    while (read < 100 && src->ReadFrame(bits, index)) ++read;
    EXPECT_EQ(read, kMadeFrames);
  }
  // Sound alone, as the sound reader opens it.
  const std::string m4a = dir + "/sound.m4a";
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1 -c:a aac '" + m4a +
                         "'").c_str()),
            0);
  EXPECT_NE(TVXFFmpegAudioReader::Open(m4a), nullptr);

  struct TDamage {
    const char* File;
    const char* Atom;
    size_t Count;     // the count's offset in the atom
    uint32_t Head;    // the entries' offset in the atom
    uint32_t Each;    // the bytes of an entry; 0: samples of one size (no table)
    uint32_t Declared;  // 0: one entry more than the atom holds
  };
  const TDamage damages[] = {
      {"h264_aac.mp4", "stts", 12, 16, 8, 0},
      {"h264_aac.mp4", "ctts", 12, 16, 8, 0},
      {"h264_aac.mp4", "stss", 12, 16, 4, 0},
      {"h264_aac.mp4", "stsc", 12, 16, 12, 0},
      {"h264_aac.mp4", "stsz", 16, 20, 4, 0},
      {"h264_aac.mp4", "stco", 12, 16, 4, 0},
      {"h264_aac.mp4", "stss", 12, 16, 4, 197722113},
      {"h264_aac.mp4", "stsc", 12, 16, 12, 0xFFFFFFF0u},
      // The first fragment's video run: a data offset, the first sample's
      // flags, then a size and a time offset for each sample.
      {"fragments.mp4", "trun", 12, 24, 8, 0},
      {"raw_ima4.mov", "stsz", 16, 20, 0, 0},
  };
  for (const TDamage& d : damages) {
    SCOPED_TRACE(std::string(d.File) + " " + d.Atom + " " + std::to_string(d.Declared));
    std::string bytes = files[d.File];
    const size_t at = AtomAt(bytes, d.Atom);
    ASSERT_NE(at, std::string::npos);
    uint32_t count = d.Declared;
    if (count == 0 && d.Each > 0) {
      ASSERT_EQ((Word(bytes, at) - d.Head) % d.Each, 0u);
      count = (Word(bytes, at) - d.Head) / d.Each + 1;
    } else if (count == 0) {
      // Samples of one size, taking more than 64 times the file's bytes.
      const uint32_t size = Word(bytes, at + 12);
      ASSERT_GT(size, 0u);
      count = uint32_t(uint64_t(bytes.size()) * 64 / size + 1);
    }
    ASSERT_GT(count, Word(bytes, at + d.Count));
    SetWord(bytes, at + d.Count, count);
    const std::string path = dir + "/damaged-" + d.File;
    WriteBytes(path, bytes);
    int error = 0;
    EXPECT_EQ(VXOpenMediaSource(path, &error), nullptr);
    EXPECT_EQ(error, AVERROR_INVALIDDATA);
    EXPECT_EQ(VXOpenMediaMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), nullptr);
  }
  std::filesystem::remove_all(dir);
}
