// The thumbnail viewer's multi-frame component reading media files through
// the acquisition library's player: every frame of a clip made by ffmpeg.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "../mview/mview_fixture.h"
#include "io/params.h"
#include "mview/vexlanemio.h"
#include "winui/ffmpeg.h"

namespace {

class MIOMediaTest : public MViewMIOTest {};

}  // namespace

// Media files through the player: the frames of an MPEG-1 clip, as many as
// ffprobe counts, 40 ms apart at 25 frames per second.
TEST_F(MIOMediaTest, FramesThroughThePlayer) {
  if (!HaveTool("/usr/bin/ffmpeg") || !HaveTool("/usr/bin/ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  if (!VXFFmpegAvailable()) GTEST_SKIP() << "the FFmpeg libraries are not installed";
  const std::string mpg = MViewTempPath("m.mpg"), raw = MViewTempPath("m.rgb");
  Shell("/usr/bin/ffmpeg -y -v error -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 12 -c:v mpeg1video -q:v 2 " +
        mpg);
  Shell("/usr/bin/ffmpeg -y -v error -i " + mpg + " -f rawvideo -pix_fmt rgb24 " + raw);
  const int n = std::atoi(Shell("/usr/bin/ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                "stream=nb_read_frames -of csv=p=0 " + mpg).c_str());
  const std::string pixels = ReadFile(raw);
  ASSERT_EQ(pixels.size(), size_t(n) * 96 * 64 * 3);
  TVexlaneMIO* mio = NewMIO();
  ASSERT_TRUE(mio->LoadFromFile(mpg));
  ASSERT_EQ(View->ImageCount(), n);
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(mio->LastFilename(), mpg);
  // Mean absolute difference of image k to decoded frame f.
  auto diff = [&](TVXBitmap& got, int f) {
    double sum = 0;
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 96; ++x) {
        const uint8_t* w = reinterpret_cast<const uint8_t*>(pixels.data()) + ((size_t(f) * 64 + y) * 96 + x) * 3;
        const TRGB g = got.Pixels(x, y);
        sum += std::abs(g.r - w[0]) + std::abs(g.g - w[1]) + std::abs(g.b - w[2]);
      }
    return sum / (96 * 64 * 3);
  };
  for (int k = 0; k < n; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(View->GetImageWidth(k), 96);
    EXPECT_EQ(View->GetImageHeight(k), 64);
    EXPECT_EQ(View->ImageDelayTime(k), 40);
    EXPECT_EQ(mio->GetParams(k)->FileType(), 0);
    EXPECT_EQ(mio->GetParams(k)->FileName(), mpg);
    EXPECT_EQ(mio->GetParams(k)->ImageIndex(), k);
  }
  // The first frame is ffmpeg's first frame. (Which frame a seek in the
  // paused player shows is the player's own matter.)
  TVXBitmap got;
  View->CopyToVXBitmap(0, &got);
  ASSERT_EQ(got.Width(), 96);
  EXPECT_LT(diff(got, 0), 3.0);
  EXPECT_LT(diff(got, 0), diff(got, 1));
  // A file the player cannot open.
  Finished = 0;
  const std::string bad = MViewTempPath("bad.mpg");
  std::ofstream(bad) << "not a video";
  EXPECT_FALSE(mio->LoadFromMediaFile(bad));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(View->ImageCount(), n);
  for (const std::string& f : {mpg, raw, bad}) std::remove(f.c_str());
}

// Without FFmpeg (avformat pointed at a missing soname, in a fresh process)
// a media file is one the component cannot open.
TEST_F(MIOMediaTest, WithoutFFmpegMediaFilesFail) {
  if (!HaveTool("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string mpg = MViewTempPath("nf.mpg");
  Shell("/usr/bin/ffmpeg -y -v error -f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 4 -c:v mpeg1video " + mpg);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        VXFFmpegSetSoname("avformat", "libavformat-missing.so.0");
        TVexlaneMIO* mio = NewMIO();
        const bool loaded = mio->LoadFromMediaFile(mpg);
        std::exit(!loaded && mio->Aborting() && Finished == 1 && View->ImageCount() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  std::remove(mpg.c_str());
}
