// The I/O component's media files and acquisitions through the acquisition
// library: players made for the I/O layer, frames and counts of media files
// against the ffmpeg program and its probe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "acquire/vxds.h"
#include "core/bitmap.h"
#include "core/startup.h"
#include "io/acquire_hooks.h"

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
