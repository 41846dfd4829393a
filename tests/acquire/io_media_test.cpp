// The I/O component's media files and acquisitions through the acquisition
// library: players made for the I/O layer, frames and counts of media files
// against the ffmpeg program and its probe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cmath>
#include <string>
#include <vector>

#include <unistd.h>

#include "acquire/vxds.h"
#include "core/bitmap.h"
#include "core/startup.h"
#include "tests/acquire/lost_frames.h"
#include "io/acquire_hooks.h"
#include "io/filecounts.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "gui/forms.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "winui/headless.h"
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

// A clip of testsrc2 made once per name by the ffmpeg program (moved into
// place whole: test programs run side by side).
std::string MakeClip(const std::string& Name, const std::string& Options) {
  const std::string path = ::testing::TempDir() + "/vxiomedia-" + Name;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    return path;
  }
  const std::string part = path + "." + std::to_string(getpid()) + ".part" + Name.substr(Name.rfind('.'));
  const std::string cmd = "ffmpeg -v error -y " + Options + " '" + part + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  EXPECT_EQ(std::rename(part.c_str(), path.c_str()), 0) << part;
  return path;
}

}  // namespace

// The acquisition library's start-up gives the I/O layer a player over
// TVXDirectShow that plays a real clip.
TEST(IOMediaPlayer, StartUpFillsThePlayerFactory) {
  TVXLibraryGuard library;
  ASSERT_NE(VXIOAcquireHooks.CreateMediaPlayer, nullptr);
  std::unique_ptr<TVXIOMediaPlayer> player = VXIOCreateMediaPlayer();
  ASSERT_NE(player, nullptr);
  ASSERT_NE(player->DirectShow(), nullptr);
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path =
      MakeClip("hook.mpg", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v mpeg1video -q:v 2");
  player->SetFileInput(path);
  player->SetEnableSampleGrabber(true);
  player->Connect();
  player->Pause();
  player->SetTimeFormat(vxptTime);
  EXPECT_GT(player->Duration(), 0);
  player->SetTimeFormat(vxptFrame);
  EXPECT_EQ(player->Duration(), 12);
  EXPECT_EQ(player->DirectShow()->TimeFormat(), tfFrame);
  int32_t w = 0, h = 0;
  std::string format;
  player->GetCurrentVideoFormat(w, h, format);
  EXPECT_EQ(w, 96);
  EXPECT_EQ(h, 64);
  player->SetPosition(5);
  TVXBitmap b;
  player->GetSample(&b, true);
  EXPECT_EQ(b.Width(), 96);
  EXPECT_EQ(b.Height(), 64);
  player->Disconnect();
  EXPECT_FALSE(player->DirectShow()->Connected());
}

namespace {

// The clips of the media-file tests: testsrc2 at 25 frames a second.
struct TMediaClip {
  const char* Name;
  const char* Codec;
  int FileType;  // what LoadFromFile records
};
const TMediaClip kMediaClips[] = {{"clip.mpg", "-c:v mpeg1video -q:v 2", 23}, {"clip.wmv", "-c:v wmv2 -q:v 2", 22}};
constexpr int kMW = 96, kMH = 64, kMFrames = 20;

std::string MediaClip(const TMediaClip& c) {
  return MakeClip(c.Name, "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v " + std::to_string(kMFrames) + " " +
                              c.Codec);
}

// Every frame of ffmpeg's decoding as the decoder gives it (none repeated to
// keep a constant rate), top-down bgr24, from one run.
std::vector<std::string> FFmpegFrames(const std::string& Path) {
  const std::string all =
      Output("ffmpeg -v error -i '" + Path + "' -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
  const size_t size = size_t(kMW) * kMH * 3;
  std::vector<std::string> out;
  for (size_t at = 0; at + size <= all.size(); at += size) out.push_back(all.substr(at, size));
  return out;
}

// Mean absolute difference of the bitmap's bytes and a bgr24 frame (-1 when
// the sizes differ).
double MeanDiff(const TVXBitmap& b, const std::string& Ref) {
  if (b.Width() != kMW || b.Height() != kMH || b.PixelFormat() != vx24RGB || Ref.size() != size_t(kMW) * kMH * 3)
    return -1;
  double sum = 0;
  for (int y = 0; y < kMH; ++y) {
    const auto* row = static_cast<const uint8_t*>(const_cast<TVXBitmap&>(b).Scanline(y));
    for (int i = 0; i < kMW * 3; ++i) sum += std::abs(int(row[i]) - int(uint8_t(Ref[size_t(y) * kMW * 3 + i])));
  }
  return sum / (double(kMW) * kMH * 3);
}

// The component's image after LoadFromMediaFile(k) is ffmpeg's frame k,
// nearer to it than to the frames beside it.
void ExpectFrame(TVexlaneIO& io, const std::vector<std::string>& Frames, int k) {
  const double own = MeanDiff(*io.VXBitmap(), Frames[size_t(k)]);
  ASSERT_GE(own, 0);
  EXPECT_LT(own, 1.0);
  for (int n : {k - 1, k + 1})
    if (n >= 0 && n < int(Frames.size())) {
      EXPECT_LT(own, MeanDiff(*io.VXBitmap(), Frames[size_t(n)]));
    }
}

}  // namespace

TEST(IOMediaFile, FramesCountsAndTheDispatchAgainstFFmpeg) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  for (const TMediaClip& c : kMediaClips) {
    SCOPED_TRACE(c.Name);
    const std::string path = MediaClip(c);
    const int probed = std::atoi(Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 '" + path + "'").c_str());
    ASSERT_EQ(probed, kMFrames);
    TVexlaneIO io;
    ASSERT_EQ(io.OpenMediaFile(path), probed);
    EXPECT_FALSE(io.Aborting());
    EXPECT_TRUE(io.IsOpenMediaFile());
    EXPECT_EQ(io.Params().ImageCount(), probed);
    EXPECT_EQ(io.Params().Width(), kMW);
    EXPECT_EQ(io.Params().Height(), kMH);
    EXPECT_EQ(io.Params().FileName(), path);
    const std::vector<std::string> frames = FFmpegFrames(path);
    ASSERT_EQ(frames.size(), size_t(kMFrames));
    // Forward, backward, far and near.
    for (int k : {0, 1, 7, 13, kMFrames - 1, 12, 2, 11}) {
      SCOPED_TRACE(k);
      io.LoadFromMediaFile(k);
      EXPECT_EQ(io.Params().ImageIndex(), k);
      EXPECT_DOUBLE_EQ(io.Params().MEDIAFILE_FrameDelayTime(), 40.0);
      ExpectFrame(io, frames, k);
    }
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsOpenMediaFile());

    EXPECT_EQ(VXGetFileImageCount(path), probed);
    // The dispatch by extension loads frame ImageIndex.
    TVexlaneIO load;
    load.Params().SetImageIndex(9);
    ASSERT_TRUE(load.LoadFromFile(path, int32_t(-1)));
    EXPECT_EQ(load.Params().FileType(), c.FileType);
    EXPECT_FALSE(load.IsOpenMediaFile());
    EXPECT_LT(MeanDiff(*load.VXBitmap(), frames[9]), 1.0);
  }
}

// Clips whose timestamps do not give their frames' indices (MPEG-4 part 2
// with B-frames in AVI: the first frame's timestamp is 1), that store no
// frame count (NUT, FLV, WMV with audio, whose durations round to another
// count) or one in ticks finer than the frames (H.264 with B-frames copied
// into AVI stores 40 for 20 frames, at twice the rate): every frame, in any
// order, is ffmpeg's frame of that number, and the count is the frames
// ffprobe counts.
TEST(IOMediaFile, FramesByOrderAndCountsByFramesAgainstFFmpeg) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string source = "-f lavfi -i testsrc2=size=96x64:rate=25 ";
  const std::string h264 = MakeClip("bframes.mp4", source + "-frames:v 20 -c:v libx264 -bf 2");
  const struct {
    const char* Name;
    std::string Options;
  } clips[] = {
      {"bframes.avi", source + "-frames:v 30 -c:v mpeg4 -bf 2 -g 12 -q:v 2"},
      {"three.nut", source + "-frames:v 3 -c:v ffv1"},
      {"bframes.flv", source + "-frames:v 12 -c:v libx264 -bf 2"},
      {"audio.wmv", source + "-f lavfi -i sine -frames:v 10 -shortest -c:v wmv2 -q:v 2"},
      {"h264copy.avi", "-i '" + h264 + "' -c:v copy"},
  };
  for (const auto& c : clips) {
    SCOPED_TRACE(c.Name);
    const std::string path = MakeClip(c.Name, c.Options);
    const int probed = std::atoi(Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                        "stream=nb_read_frames -of csv=p=0 '" + path + "'").c_str());
    const std::vector<std::string> frames = FFmpegFrames(path);
    ASSERT_EQ(frames.size(), size_t(probed));
    TVexlaneIO io;
    ASSERT_EQ(io.OpenMediaFile(path), probed);
    EXPECT_EQ(VXGetFileImageCount(path), probed);
    // The last, then forward, backward, far and near, and the first.
    for (int k : {probed - 1, 1, probed / 2, probed - 2, 2, probed / 2 + 1, 0}) {
      if (k < 0 || k >= probed) continue;
      SCOPED_TRACE(k);
      io.LoadFromMediaFile(k);
      ExpectFrame(io, frames, k);
    }
    io.CloseMediaFile();
  }
}

// A Matroska clip whose frames 10 to 14 are lost opens as the 15 frames
// ffmpeg decodes, and each of them, the last ones too, loads as ffmpeg's
// frame of that number.
TEST(IOMediaFile, FramesAfterLostOnesLoadByTheirOrder) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = ::testing::TempDir() + "/vxiomedia-lost-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = VXMakeClipWithLostFrames(dir);
  ASSERT_FALSE(path.empty());
  const std::vector<std::string> frames = FFmpegFrames(path);
  ASSERT_EQ(frames.size(), 15u);
  TVexlaneIO io;
  ASSERT_EQ(io.OpenMediaFile(path), 15);
  for (int k : {14, 10, 3, 12, 9, 0, 11}) {
    SCOPED_TRACE(k);
    io.LoadFromMediaFile(k);
    ExpectFrame(io, frames, k);
  }
  io.CloseMediaFile();
  std::filesystem::remove_all(dir);
}

// A file of no duration (not a media file) opens as 0 frames with Aborting
// set and stays open until CloseMediaFile; an AVI whose video the AVI layer
// cannot decode is counted by the player; a JPEG is counted 1 without
// being opened.
TEST(IOMediaFile, NothingToPlayAndTheCountsFallBack) {
  TVXLibraryGuard library;
  const std::string junk = ::testing::TempDir() + "/vxiomedia-junk-" + std::to_string(getpid()) + ".mpg";
  {
    FILE* f = std::fopen(junk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("not a video at all", f);
    std::fclose(f);
  }
  TVexlaneIO io;
  EXPECT_EQ(io.OpenMediaFile(junk), 0);
  EXPECT_TRUE(io.Aborting());
  EXPECT_TRUE(io.IsOpenMediaFile());
  io.CloseMediaFile();
  EXPECT_FALSE(io.IsOpenMediaFile());
  EXPECT_EQ(VXGetFileImageCount(junk), 0);
  io.Params().SetImageIndex(0);
  EXPECT_FALSE(io.LoadFromFile(junk, int32_t(-1)));
  EXPECT_FALSE(io.IsOpenMediaFile());
  std::remove(junk.c_str());
  EXPECT_EQ(VXGetFileImageCount(::testing::TempDir() + "/no-such-picture.jpg"), 1);
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string avi =
      MakeClip("mpeg4.avi", "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 15 -c:v mpeg4 -q:v 2");
  EXPECT_EQ(io.OpenAVIFile(avi), 0);  // the AVI layer has no MPEG-4 decoder
  io.CloseAVIFile();
  EXPECT_EQ(VXGetFileImageCount(avi), 15);
}

namespace {

// A player whose answers a test sets: the source's durations, average frame
// time and the positions it was sent to.
struct TFakeSource {
  int64_t TimeDuration = 0, FrameDuration = 0, Average = 0;
  std::vector<int64_t> Positions;
};
TFakeSource gFake;

class TFakePlayer final : public TVXIOMediaPlayer {
 public:
  void SetFileInput(const std::string&) override {}
  void SetEnableSampleGrabber(bool) override {}
  void Connect() override {}
  void Pause() override {}
  void SetTimeFormat(TVXIOPlayerTimeFormat Value) override { fFormat = Value; }
  int64_t Duration() override { return fFormat == vxptTime ? gFake.TimeDuration : gFake.FrameDuration; }
  int64_t GetAverageTimePerFrame() override { return gFake.Average; }
  void SetPosition(int64_t Value) override { gFake.Positions.push_back(Value); }
  void GetSample(TVXBitmap* DestBitmap, bool) override { DestBitmap->Allocate(4, 3, vx24RGB); }
  void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string&) override {
    Width = 4;
    Height = 3;
  }
  void Disconnect() override {}
  TVXDirectShow* DirectShow() override { return nullptr; }

 private:
  TVXIOPlayerTimeFormat fFormat = vxptTime;
};

}  // namespace

// The frame count and positions by what the source can count: frames, time
// only (positions step by the average frame time), or no whole frame.
TEST(IOMediaFile, FrameCountAndPositionsByWhatTheSourceCounts) {
  TVXLibraryGuard library;
  auto saved = VXIOAcquireHooks.CreateMediaPlayer;
  VXIOAcquireHooks.CreateMediaPlayer = []() -> std::unique_ptr<TVXIOMediaPlayer> {
    return std::make_unique<TFakePlayer>();
  };
  struct TCase {
    const char* Name;
    int64_t Time, Frames, Average;
    int32_t Count;
    double Delay;
    int64_t Position3;  // where frame 3 is sought
  } cases[] = {
      {"frames", 20000000, 50, 400000, 50, 40, 3},
      {"time only", 20000000, 20000000, 400000, 50, 40, 1200000},
      {"time only, no average", 20000000, 20000000, 0, 20000000, 0.0001, 3},
      {"no duration", 0, 0, 400000, 0, 0, -1},
      {"no whole frame", 300000, 300000, 400000, 0, 0, -1},
      {"no frames counted", 20000000, 0, 400000, 0, 0, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gFake = TFakeSource{c.Time, c.Frames, c.Average, {}};
    TVexlaneIO io;
    EXPECT_EQ(io.OpenMediaFile("any.mpg"), c.Count);
    EXPECT_EQ(io.Aborting(), c.Count == 0);
    EXPECT_TRUE(io.IsOpenMediaFile());
    if (c.Count > 0) {
      EXPECT_EQ(io.Params().ImageCount(), c.Count);
      io.LoadFromMediaFile(3);
      ASSERT_EQ(gFake.Positions.size(), 1u);
      EXPECT_EQ(gFake.Positions[0], c.Position3);
      EXPECT_DOUBLE_EQ(io.Params().MEDIAFILE_FrameDelayTime(), c.Delay);
      EXPECT_EQ(io.VXBitmap()->Width(), 4);
    }
    io.CloseMediaFile();
    EXPECT_FALSE(io.IsOpenMediaFile());
  }
  VXIOAcquireHooks.CreateMediaPlayer = saved;
}

// With avformat's binding pointed at a missing soname (in a fresh process)
// no media file opens.
TEST(IOMediaFile, WithoutFFmpegNothingOpens) {
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string path = MediaClip(kMediaClips[0]);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TVXLibraryGuard library;
        VXFFmpegSetSoname("avformat", "libavformat-missing.so.0");
        TVexlaneIO io;
        bool ok = io.OpenMediaFile(path) == 0 && io.Aborting() && !VXFFmpegAvailable();
        io.CloseMediaFile();
        ok = ok && VXGetFileImageCount(path) == 0;
        // The multi-frame component loads nothing either.
        auto form = std::make_unique<TForm>();
        auto* view = new TVexlaneMView(form.get());
        view->SetParent(form.get());
        ok = ok && !view->GetMIO()->LoadFromMediaFile(path) && view->GetMIO()->Aborting() && view->ImageCount() == 0;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The multi-frame component loads every frame of a media file through the
// player, each equal to ffmpeg's decoding of it.
TEST(IOMediaFile, MultiFrameComponentLoadsEveryFrame) {
  TVXLibraryGuard library;
  if (!HaveFFmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
  VXHeadless::Reset();
  auto form = std::make_unique<TForm>();
  form->SetBounds(0, 0, 600, 400);
  form->Show();
  auto* view = new TVexlaneMView(form.get());
  view->SetParent(form.get());
  view->SetBounds(0, 0, 400, 300);
  view->Handle();
  VXHeadless::RunUntilIdle();
  for (const TMediaClip& c : kMediaClips) {
    SCOPED_TRACE(c.Name);
    const std::string path = MediaClip(c);
    view->Clear();
    ASSERT_TRUE(view->GetMIO()->LoadFromMediaFile(path));
    ASSERT_EQ(view->ImageCount(), kMFrames);
    const std::vector<std::string> frames = FFmpegFrames(path);
    ASSERT_EQ(frames.size(), size_t(kMFrames));
    for (int k = 0; k < kMFrames; ++k) {
      SCOPED_TRACE(k);
      TVXBitmap got;
      view->CopyToVXBitmap(k, &got);
      const double own = MeanDiff(got, frames[size_t(k)]);
      ASSERT_GE(own, 0);
      EXPECT_LT(own, 1.0);
      for (int n : {k - 1, k + 1})
        if (n >= 0 && n < kMFrames) {
          EXPECT_LT(own, MeanDiff(got, frames[size_t(n)]));
        }
    }
  }
  form.reset();
  VXHeadless::Reset();
}
