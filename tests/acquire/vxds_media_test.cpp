// TVXDirectShow over the real back ends: graphs saved as compound files
// (read back with olefile), sound rendered to ALSA's default device (a file
// plug-in of the test's own configuration), capture from a camera and a
// microphone into AVI and ASF files (read back with ffprobe), and the codec
// lists of FFmpeg's encoders.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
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
}
