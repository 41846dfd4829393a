// TVXDirectShow over the real back ends: graphs saved as compound files
// (read back with olefile), sound rendered to ALSA's default device (a file
// plug-in of the test's own configuration), capture from a camera and a
// microphone into AVI and ASF files (read back with ffprobe), and the codec
// lists of FFmpeg's encoders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "acquire/dshow_sim.h"
#include "acquire/vxds.h"
#include "core/startup.h"
#include "core/vxdefs.h"

namespace {

class VXDSBackEnds : public ::testing::Test {
 protected:
  void SetUp() override { VXDShowSim::Reset(); }
  void TearDown() override { VXDShowSim::Reset(); }
  TVXLibraryGuard fLibrary;
};

// The command's standard output, and its exit status.
std::string Output(const std::string& Command, int* Status = nullptr) {
  std::string out;
  FILE* p = popen(Command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (Status) *Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

std::string Folder(const std::string& Name) {
  const std::string dir = ::testing::TempDir() + "/" + Name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

// The saved graph is a compound file whose "ActiveMovieGraph" stream lists
// every filter with its name and class, every connection with its pins and
// media type, and the clock's filter.
TEST_F(VXDSBackEnds, SaveGraphWritesTheGraphFile) {
  const std::string dir = Folder("vxds-grf");
  VXDShowSim::AddVideoInput(R"({"Name": "Cam", "Caps": [{"SubType": "RGB24", "Width": 32, "Height": 24}]})");
  TVXDirectShow ds;
  ds.SaveGraph(dir + "/idle.grf");  // not connected: nothing
  EXPECT_FALSE(std::filesystem::exists(dir + "/idle.grf"));
  ds.SetVideoInput(0);
  ds.SetCaptureMode(vxdscPreview);
  ds.SetRenderVideo(true);
  ds.SetReferenceClock(rcVideoInput);
  ds.Connect();
  ASSERT_TRUE(ds.Connected());
  const std::string file = dir + "/preview.grf";
  {
    std::ofstream old(file);
    old << "an older file";
  }
  ds.SaveGraph(file);
  int status = 0;
  const std::string got =
      Output("/usr/bin/python3 '" + std::string(VX_SOURCE_DIR) + "/tests/acquire/graph_file_oracle.py' '" + file + "'", &status);
  if (status == 2) GTEST_SKIP() << "python3-olefile is not installed";
  ASSERT_EQ(status, 0) << got;
  const std::string video = "{73646976-0000-0010-8000-00AA00389B71}", rgb24 = "{E436EB7D-524F-11CE-9F53-0020AF0BA770}",
                    videoInfo = "{05589F80-C356-11CE-BF01-00AA0055595A}";
  const std::string want =
      "STREAMS ActiveMovieGraph\n"
      "FILTER 0001 VideoCapture {5C3A0E20-7B1D-4F6E-9A31-2D440B8E6107} 0\n"
      "FILTER 0002 ColorConverter {1643E180-90F5-11CE-97D5-00AA0055595A} 0\n"
      "FILTER 0003 Video Mixing Renderer {B87BEB7B-8D29-423F-AE4D-6582C10175AC} 0\n"
      "FILTER 0004 AVI Decompressor {CF49D4E0-1115-11CE-B03A-0020AF0BA770} 0\n"
      "CONNECTION 0001 Preview 0002 Input " + video + " " + rgb24 + " " + videoInfo + " 88\n"
      "CONNECTION 0002 XForm Out 0003 VMR Input0 " + video + " " + rgb24 + " " + videoInfo + " 88\n"
      "CLOCK 0001\n"
      "END\n";
  EXPECT_EQ(got, want);

  // A path that cannot be written raises and leaves nothing behind.
  for (const std::string bad : {dir + "/missing/graph.grf", dir}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(ds.SaveGraph(bad), EVXException);
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 1u);  // preview.grf alone, no temporary left

  // The device whose clock ran the graph is freed with the graph.
  ds.Disconnect();
  ds.SetVideoInput(-1);
  std::string sub;
  int w = 0, h = 0;
  uint32_t size = 0;
  EXPECT_FALSE(VXDShowSim::DeviceFormat("Cam", sub, w, h, size));
}

namespace {

bool HaveProgram(const char* Name) { return std::system((std::string(Name) + " -version > /dev/null 2>&1").c_str()) == 0; }

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ALSA configuration in Dir whose default output writes raw samples to
// Dir/out.raw, and whose "vxmic" input reads them from Input (the silence
// of the null device after its end); the library reads it from now on.
void UseAlsaConfig(const std::string& Dir, const std::string& Input = "/dev/null") {
  std::ofstream conf(Dir + "/asound.conf");
  conf << "pcm.!default { type file slave.pcm \"nullout\" file \"" << Dir << "/out.raw\" format \"raw\" }\n"
       << "pcm.nullout { type null }\n"
       << "pcm.vxmic { type file slave.pcm \"nullout\" file \"/dev/null\" infile \"" << Input
       << "\" format \"raw\" hint { show on description \"Test Microphone\" } }\n";
  conf.close();
  setenv("ALSA_CONFIG_PATH", (Dir + "/asound.conf").c_str(), 1);
}

// Runs the graph until EC_COMPLETE (5 s at most).
bool RunToTheEnd(TVXDirectShow& ds) {
  if (ds.Run() != vxdsSuccess) return false;
  for (int i = 0; i < 500; ++i) {
    int32_t code = 0;
    while (ds.GetEventCode(code))
      if (code == EC_COMPLETE) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace

// A played file's sound goes to ALSA's default output: the samples written
// there are ffmpeg's decode of the file's sound, whole, at its own rate and
// channel count.
TEST_F(VXDSBackEnds, RenderAudioPlaysTheFilesSound) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = Folder("vxds-render-audio");
  UseAlsaConfig(dir);
  const struct {
    const char* Name;
    const char* Audio;
  } cases[] = {{"clip-pcm.avi", "-c:a pcm_s16le -ac 1 -ar 22050"}, {"clip-mp2.mkv", "-c:a mp2 -ac 2 -ar 44100"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string clip = dir + "/" + c.Name;
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x24:rate=10 -f lavfi -i "
                           "sine=frequency=440:sample_rate=48000 -t 1 -c:v mjpeg " +
                           std::string(c.Audio) + " '" + clip + "'")
                              .c_str()),
              0);
    const std::string want = Output("ffmpeg -v error -i '" + clip + "' -vn -f s16le -");
    ASSERT_GT(want.size(), 10000u);
    std::filesystem::remove(dir + "/out.raw");
    {
      TVXDirectShow ds;
      ds.SetFileInput(clip);
      ds.SetRenderAudio(true);
      ds.Connect();
      ASSERT_TRUE(ds.Connected());
      EXPECT_TRUE(RunToTheEnd(ds));
      ds.Disconnect();
    }
    const std::string got = ReadAll(dir + "/out.raw");
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(got.compare(0, want.size(), want) == 0) << "the samples differ from ffmpeg's";
    EXPECT_EQ(got.find_first_not_of('\0', want.size()), std::string::npos) << "only silence after the sound";
  }
  // Without RenderAudio the sound goes nowhere.
  std::filesystem::remove(dir + "/out.raw");
  TVXDirectShow ds;
  ds.SetFileInput(dir + "/clip-pcm.avi");
  ds.Connect();
  EXPECT_TRUE(RunToTheEnd(ds));
  ds.Disconnect();
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.raw"));
}
