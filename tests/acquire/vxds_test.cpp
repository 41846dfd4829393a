// TVXDirectShow over the library's graph layer and its simulated devices:
// the graphs it builds, device lists, capture formats, device settings,
// control, DVD commands, property pages and capture into an AVI file.
#include "acquire/vxds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "acquire/dshow_graph.h"
#include "acquire/dshow_sim.h"
#include "acquire/property_frame.h"
#include "acquire/v4l2_devices.h"
#include "core/bitmap.h"
#include "core/startup.h"
#include "core/vxdefs.h"
#include "gui/formdriver.h"
#include "platform/win_clock.h"
#include "platform/win_com.h"
#include "winui/headless.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace {

// Fixture for every test below: each test starts and ends with an empty simulator, so devices,
// clips and logged calls added by one test never reach the next.
class VXDS : public ::testing::Test {
 protected:
  // Reset clears the simulated devices, clips, graph and call logs before the test adds its own.
  void SetUp() override { VXDShowSim::Reset(); }
  // Resets again and turns the virtual clock off, because several tests switch it on to measure
  // waits by its counter.
  void TearDown() override {
    VXDShowSim::Reset();
    VXClockSetVirtual(false);
  }
  // Held for the whole life of each test: it is constructed before the test body and destroyed
  // after it, so it outlives every TVXDirectShow the body creates.
  TVXLibraryGuard fLibrary;
};

// A camera with two formats, 160 x 120 RGB24 and 320 x 240 YUY2, in the simulator's JSON form. The
// graph and property page tests add it before building.
const char* kCamera =
    R"({"Name": "Cam", "Caps": [{"SubType": "RGB24", "Width": 160, "Height": 120,
  "BitRate": 1000, "Standards": 49}, {"SubType": "YUY2", "Width": 320, "Height": 240, "BitRate": 2000}]})";

// Puts a newline after each item, so a failing EXPECT_EQ on two lists prints them one per line.
// The comparison also catches a difference in order or length, and an empty list gives "".
std::string Joined(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += x + "\n";
  return s;
}

// Gives the position of the first exact match, or -1 when the name is absent. It tells whether a
// filter is in the graph and where.
int IndexOf(const std::vector<std::string>& v, const std::string& name) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == name) return int(i);
  return -1;
}

}  // namespace

// For each branch of the build: the filters in the graph and the
// RenderStream calls in order.
TEST_F(VXDS, GraphBuildsHoldTheFiltersAndRenderStreamCalls) {
  // One build case: the setters it calls, then the expected filter names and the expected
  // RenderStream log, both compared in order.
  struct Case {
    const char* Name;
    std::function<void(TVXDirectShow&)> Setup;
    std::vector<std::string> Filters;
    std::vector<std::string> Log;
  };
  // Output paths go into the test's temporary folder, so capture files never land in the working
  // directory.
  const std::string tmp = ::testing::TempDir();
  const std::vector<Case> cases = {
      {"capture to a file with a preview",
       [&](TVXDirectShow& ds) {
         ds.SetVideoInput(0);
         // The ".avi" extension routes capture into the AVI Mux. With rendering on, a second
         // RenderStream sends the preview pin to the Video Mixing Renderer with no filter between.
         ds.SetFileOutput(tmp + "/vxds-build.avi");
         ds.SetRenderVideo(true);
       },
       {"VideoCapture", "AVI Mux", "ColorConverter", "Video Mixing Renderer", "AVI Decompressor"},
       {"RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, VideoCapture, "
        "ColorConverter, AVI Mux)",
        "RenderStream(PIN_CATEGORY_PREVIEW, MEDIATYPE_Video, VideoCapture, "
        "none, Video Mixing Renderer)"}},
      {"video and audio to a file",
       [&](TVXDirectShow& ds) {
         ds.SetVideoInput(0);
         ds.SetAudioInput(0);
         ds.SetAudioCodec(0);
         // Upper-case ".AVI" still selects the mux, as the lower-case case does. Video and audio
         // each get a capture RenderStream that ends at the same mux.
         ds.SetFileOutput(tmp + "/vxds-build.AVI");
       },
       {"VideoCapture", "AudioCapture", "AudioCodec", "AVI Mux", "ColorConverter", "AVI Decompressor"},
       {"RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, VideoCapture, ColorConverter, AVI Mux)",
        "RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Audio, AudioCapture, AudioCodec, AVI Mux)"}},
      {"capture only",
       [](TVXDirectShow& ds) { ds.SetVideoInput(0); },
       {"VideoCapture", "ColorConverter", "NullRenderer", "AVI Decompressor"},
       {"RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, VideoCapture, "
        "ColorConverter, NullRenderer)"}},
      {"preview only",
       [](TVXDirectShow& ds) {
         ds.SetVideoInput(0);
         // Preview mode renders through the ColorConverter to the mixer. The preview branch added
         // beside a file capture has no filter between.
         ds.SetCaptureMode(vxdscPreview);
         ds.SetRenderVideo(true);
       },
       {"VideoCapture", "ColorConverter", "Video Mixing Renderer", "AVI Decompressor"},
       {"RenderStream(PIN_CATEGORY_PREVIEW, MEDIATYPE_Video, VideoCapture, "
        "ColorConverter, Video Mixing "
        "Renderer)"}},
      {"a file output of another extension goes nowhere",
       [&](TVXDirectShow& ds) {
         ds.SetVideoInput(0);
         // An extension other than AVI builds the same graph as capture only: frames end at the
         // NullRenderer.
         ds.SetFileOutput(tmp + "/vxds-build.mp4");
       },
       {"VideoCapture", "ColorConverter", "NullRenderer", "AVI Decompressor"},
       {"RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, VideoCapture, "
        "ColorConverter, NullRenderer)"}},
      {"sample grabber without a codec",
       [](TVXDirectShow& ds) {
         ds.SetFileInput("clip.avi");
         // The log keeps every RenderStream call the build makes. So this one grabber chain shows
         // four calls, in the order they were made.
         ds.SetEnableSampleGrabber(true);
       },
       {"FileFilter", "ColorConverter", "SampleGrabber", "NullRenderer", "AVI Decompressor"},
       {"RenderStream(none, none, FileFilter, AVI Decompressor, SampleGrabber)",
        "RenderStream(none, none, SampleGrabber, none, NullRenderer)",
        "RenderStream(none, none, FileFilter, SampleGrabber, NullRenderer)",
        "RenderStream(none, MEDIATYPE_Video, FileFilter, SampleGrabber, "
        "NullRenderer)"}},
      {"sample grabber with a codec adds none",
       [](TVXDirectShow& ds) {
         ds.SetVideoInput(0);
         ds.SetVideoCodec(0);
         // When a video codec is selected, enabling the grabber adds neither a SampleGrabber nor a
         // ColorConverter. The codec sits between capture and the NullRenderer.
         ds.SetEnableSampleGrabber(true);
       },
       {"VideoCapture", "VideoCodec", "NullRenderer", "AVI Decompressor"},
       {"RenderStream(PIN_CATEGORY_CAPTURE, MEDIATYPE_Video, VideoCapture, "
        "VideoCodec, NullRenderer)"}},
      {".mov",
       [](TVXDirectShow& ds) { ds.SetFileInput("clip.MOV"); },
       {"FileFilter", "ColorConverter", "NullRenderer", "AVI Decompressor"},
       {"RenderStream(none, none, FileFilter, ColorConverter, NullRenderer)",
        "RenderStream(none, MEDIATYPE_Video, FileFilter, ColorConverter, "
        "NullRenderer)"}},
      {".mpg",
       [](TVXDirectShow& ds) {
         // An MPEG file is joined step by step: demultiplexer, decoder, Color Converter DMO,
         // grabber, then renderer, each link by its own RenderStream call.
         ds.SetFileInput("clip.mpg");
         ds.SetEnableSampleGrabber(true);
       },
       {"FileFilter", "ColorConverter", "SampleGrabber", "NullRenderer", "AVI Decompressor", "MPEG-2 Demultiplexer",
        "MPEG-2 Decoder", "Color Converter DMO"},
       {"RenderStream(none, none, FileFilter, none, MPEG-2 Demultiplexer)",
        "RenderStream(none, MEDIATYPE_Video, MPEG-2 Demultiplexer, none, "
        "MPEG-2 Decoder)",
        "RenderStream(none, none, MPEG-2 Decoder, none, Color Converter DMO)",
        "RenderStream(none, none, Color Converter DMO, none, SampleGrabber)",
        "RenderStream(none, none, SampleGrabber, none, NullRenderer)"}},
  };
  VXDShowSim::AddVideoInput(kCamera);
  VXDShowSim::AddVideoCodec("Codec");
  for (const char* clip : {"clip.avi", "clip.MOV", "clip.mpg"}) VXDShowSim::AddClip(clip, 10, 32, 24, 25);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case starts from a fresh simulator with one camera, video codec, microphone, audio
    // codec and three clips. Index 0 of each device list is therefore the one just added.
    VXDShowSim::Reset();
    VXDShowSim::AddVideoInput(kCamera);
    VXDShowSim::AddVideoCodec("Codec");
    VXDShowSim::AddAudioInput("Mic");
    VXDShowSim::AddAudioCodec("Sound");
    for (const char* clip : {"clip.avi", "clip.MOV", "clip.mpg"}) VXDShowSim::AddClip(clip, 10, 32, 24, 25);
    TVXDirectShow ds;
    c.Setup(ds);
    // Connect builds the graph from the settings made so far; GraphFilters and Log then describe
    // that one build.
    ds.Connect();
    ASSERT_TRUE(ds.Connected());
    EXPECT_EQ(Joined(VXDShowSim::GraphFilters()), Joined(c.Filters));
    EXPECT_EQ(Joined(VXDShowSim::Log()), Joined(c.Log));
    // The graph is torn down before the next case resets the simulator under it.
    ds.Disconnect();
    EXPECT_FALSE(ds.Connected());
  }
}

// The file and MPEG-2 chains do carry frames: the grabber's graph renders
// every frame of the clip and ends with EC_COMPLETE.
TEST_F(VXDS, FileGraphsCarryEveryFrameToTheEnd) {
  // Both the plain AVI chain and the MPEG-2 chain must actually carry frames, not only be built.
  for (const char* file : {"clip.avi", "clip.mpg"}) {
    SCOPED_TRACE(file);
    VXDShowSim::Reset();
    // 12 frames of 16 x 8 at 25 per second; the checks below read these numbers back.
    VXDShowSim::AddClip(file, 12, 16, 8, 25);
    TVXDirectShow ds;
    ds.SetFileInput(file);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    EXPECT_EQ(ds.Run(), vxdsSuccess);
    bool complete = false;
    // The graph runs on its own and EC_COMPLETE arrives later. So this polls for up to 500 rounds
    // of 5 ms and drains the whole event queue each round.
    for (int i = 0; i < 500 && !complete; ++i) {
      int32_t code = 0;
      while (ds.GetEventCode(code)) complete |= code == EC_COMPLETE;
      if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(complete);
    // Every one of the 12 frames reached the renderer.
    EXPECT_EQ(VXDShowSim::RenderedFrames(), 12);
    int32_t w = 0, h = 0;
    // f starts as "kept" so the check can see that width and height are written while the name is
    // not.
    std::string f = "kept";
    ds.GetCurrentVideoFormat(w, h, f);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 8);
    EXPECT_EQ(f, "kept");  // the grabber path leaves the format name alone
    // 25 frames per second in 100-nanosecond units: 10,000,000 / 25 = 400000.
    EXPECT_EQ(ds.GetAverageTimePerFrame(), 400000);
  }
}

TEST_F(VXDS, DVDGraphsAndCommands) {
  // "DeFault" in mixed case still means the default drive, and no SetDVDDirectory call is logged
  // for it. An explicit path is passed to the navigator.
  for (const std::string path : {"DeFault", "/media/dvd"}) {
    SCOPED_TRACE(path);
    VXDShowSim::Reset();
    VXDShowSim::UseSimulatedDVDNavigator();
    TVXDirectShow ds;
    // Before Connect there is no navigator, so a query answers an empty string rather than
    // "Invalid Property".
    EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "");  // no navigator yet
    ds.SetDVDInputPath(path);
    ds.Connect();
    EXPECT_TRUE(ds.RenderVideo());
    // The DVD graph is the navigator feeding the video mixer and an audio renderer.
    EXPECT_EQ(Joined(VXDShowSim::GraphFilters()), Joined({"DVD Navigator", "Video Mixing Renderer", "Audio Renderer"}));
    const std::vector<std::string> want =
        path == "DeFault" ? std::vector<std::string>{} : std::vector<std::string>{"SetDVDDirectory(/media/dvd)"};
    EXPECT_EQ(Joined(VXDShowSim::DVDCalls()), Joined(want));
  }
  // A fresh simulator and navigator, so DVDCalls holds only the commands made below.
  VXDShowSim::Reset();
  VXDShowSim::UseSimulatedDVDNavigator();
  TVXDirectShow ds;
  ds.SetDVDInputPath("default");
  ds.Connect();
  ds.DVDShowMenu(vxdmROOT);
  ds.DVDShowMenu(vxdmCHAPTER);
  ds.DVDPlayAt(2, 3);
  // Each of hours, minutes, seconds and frames is cut to its low byte. So 0x101 arrives as 1 and
  // the time reads 1:2:3:4.
  ds.DVDPlayAt(1, 0x101, 2, 3, 4);  // the low byte of each argument
  // false plays backwards, here at rate 2.5.
  ds.DVDPlayAdvanced(false, 2.5);
  ds.DVDSelectAt(10, 20);
  ds.DVDActivateButton();
  // Calls are logged in the order made. The menu numbers are what the navigator receives for
  // vxdmROOT and vxdmCHAPTER.
  EXPECT_EQ(Joined(VXDShowSim::DVDCalls()),
            Joined({"ShowMenu(3)", "ShowMenu(7)", "PlayChapterInTitle(2, 3)", "PlayAtTimeInTitle(1, 1:2:3:4)",
                    "PlayBackwards(2.5)", "SelectAtPosition(10, 20)", "ActivateButton()"}));
  // Property names match in any letter case. NUMOFCHAPTERS needs a title in the second argument;
  // without one it answers "Invalid Property", as an unknown name does.
  const struct {
    const char *Prop, *Sub, *Answer;
  } props[] = {{"time", "", "01: 05: 09: 00"},
               {"TotalTitleTime", "", "01: 45: 30: 00"},
               {"title", "", "1"},
               {"CHAPTER", "", "2"},
               {"NUMOFTITLES", "", "3"},
               {"numofvolumes", "", "1"},
               {"side", "", "1"},
               {"DISCID", "", "0123456789ABCDEF"},
               {"NUMOFCHAPTERS", "2", "4"},
               {"NUMOFCHAPTERS", "x", "12"},
               {"NUMOFCHAPTERS", "", "Invalid Property"},
               {"bogus", "", "Invalid Property"}};
  // The property and title are appended to any failure message, to show which row failed.
  for (const auto& p : props) EXPECT_EQ(ds.DVDGetProperty(p.Prop, p.Sub), p.Answer) << p.Prop << " " << p.Sub;
  const std::vector<std::string> calls = VXDShowSim::DVDCalls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), "GetNumberOfChapters(1)");  // "x" asks for title 1
}

// Without the simulated navigator, a path that holds no disc (and the
// default drive of a machine without one) connects with no control
// interfaces: commands do nothing and every property answers empty.
TEST_F(VXDS, DVDPathWithoutADisc) {
  // A fresh empty folder in the temporary directory stands for a path that exists but holds no
  // disc.
  const std::string empty = ::testing::TempDir() + "/vxds-no-disc";
  std::filesystem::create_directories(empty);
  for (const std::string path : {std::string("/nonexistent/dvd"), empty, std::string("default")}) {
    SCOPED_TRACE(path);
    // The default drive is tried only on a machine with neither /dev/sr0 nor /dev/cdrom, since a
    // drive there could hold a disc and answer properties.
    if (path == "default" && (std::filesystem::exists("/dev/sr0") || std::filesystem::exists("/dev/cdrom")))
      continue;  // the machine's drive may hold a disc
    TVXDirectShow ds;
    ds.SetDVDInputPath(path);
    ds.Connect();
    // Without a disc the graph still counts as connected. The commands below must return without
    // effect, and every property, an unknown name included, comes back empty.
    EXPECT_TRUE(ds.Connected());
    ds.Run();
    ds.DVDShowMenu(vxdmROOT);
    ds.DVDPlayAt(2, 3);
    ds.DVDSelectAt(10, 20);
    ds.DVDActivateButton();
    for (const char* prop : {"NUMOFTITLES", "NUMOFVOLUMES", "DISCID", "TITLE", "CHAPTER", "TIME", "TOTALTITLETIME",
                             "bogus"})
      EXPECT_EQ(ds.DVDGetProperty(prop, ""), "") << prop;
    EXPECT_EQ(ds.DVDGetProperty("NUMOFCHAPTERS", "1"), "");
    ds.Disconnect();
  }
}

// Devices of one name are picked by instance index; an empty category is
// enumerated on every read, a filled one only once.
TEST_F(VXDS, DeviceListsAndInstanceIndex) {
  // Device lists are read without Connect; the simulator's devices are enumerated when a list is
  // read.
  TVXDirectShow ds;
  // An empty list is not kept, so the two Twins added next show up on the following read.
  EXPECT_TRUE(ds.VideoInputs().empty());
  VXDShowSim::AddVideoInput(R"({"Name": "Twin", "Caps": [{"SubType": "RGB24", "Width": 8, "Height": 8}]})");
  VXDShowSim::AddVideoInput(R"({"Name": "Twin", "Caps": [{"SubType": "YUY2", "Width": 16, "Height": 16}]})");
  EXPECT_EQ(Joined(ds.VideoInputs()), Joined({"Twin", "Twin"}));
  VXDShowSim::AddVideoInput(R"({"Name": "Late", "Caps": [{"SubType": "RGB24", "Width": 8, "Height": 8}]})");
  // Once filled, the list is not read again, and "Late" stays out of this object's list.
  EXPECT_EQ(ds.VideoInputs().size(), 2u);  // kept once filled
  for (int instance : {0, 1}) {
    // Index 1 names a device ("Twin"), and instance chooses among the devices of that name. The
    // format shows which one opened: RGB24 for the first Twin, YUY2 for the second.
    ds.SetVideoInput(1, instance);
    ds.Connect();
    int32_t w = 0, h = 0;
    std::string f;
    ds.GetCurrentVideoFormat(w, h, f);
    EXPECT_EQ(f, instance == 0 ? "RGB24" : "YUY2");
    ds.Disconnect();
  }
  // Instance 2 of "Twin" does not exist, so the build has no capture filter at all.
  ds.SetVideoInput(0, 2);  // no third "Twin"
  ds.Connect();
  EXPECT_EQ(IndexOf(VXDShowSim::GraphFilters(), "VideoCapture"), -1);
  ds.Disconnect();
  ds.SetVideoInput(5);  // beyond the list: nothing changes
  // The audio codec list was empty, so it is read again after the codec is added.
  EXPECT_TRUE(ds.AudioCodecs().empty());
  VXDShowSim::AddAudioCodec("Sound");
  EXPECT_EQ(Joined(ds.AudioCodecs()), Joined({"Sound"}));
}

TEST_F(VXDS, CaptureFormatChoice) {
  // Six formats: two at 320 x 240 share the top bit rate 3000, one has bit rate 0, and the 800 x
  // 600 one is the only format of its size.
  const char* caps = R"({"Name": "Cam", "Caps": [
    {"SubType": "YUY2", "Width": 320, "Height": 240, "BitRate": 1000},
    {"SubType": "MJPG", "Width": 320, "Height": 240, "BitRate": 3000},
    {"SubType": "RGB24", "Width": 320, "Height": 240, "BitRate": 3000},
    {"SubType": "CLPL", "Width": 320, "Height": 240, "BitRate": 10},
    {"SubType": "RGB32", "Width": 640, "Height": 480, "BitRate": 0},
    {"SubType": "UYVY", "Width": 800, "Height": 600, "BitRate": 900}]})";
  const struct {
    int W, H;
    const char* Format;
    const char* Want;
    int WantW;
  } cases[] = {
      {320, 240, "", "MJPG", 320},  // highest bit rate, the lower index of equals
      {320, 240, "RGB24", "RGB24", 320}, {320, 240, "YUY2", "YUY2", 320},
      {320, 240, "H264", "CLPL", 320},                                   // a name not in the table matches CLPL only
      {640, 480, "", "YUY2", 320},                                       // bit rate 0 is never chosen: the format stays
      {800, 600, "", "UYVY", 800},       {0, 600, "UYVY", "YUY2", 320},  // no size: the device keeps its format
      {321, 240, "", "YUY2", 320},
  };
  VXDShowSim::AddVideoInput(caps);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " " + c.Format);
    TVXDirectShow ds;
    // The size and subtype ask the device to switch formats at Connect. For 320 x 240 with no
    // name, MJPG and RGB24 tie at 3000 and MJPG wins by its lower index. For 321 x 240 nothing
    // matches, and the device stays at its first format, YUY2.
    ds.SetVideoInput(0, 0, c.W, c.H, c.Format);
    ds.Connect();
    int32_t w = 0, h = 0;
    std::string f;
    ds.GetCurrentVideoFormat(w, h, f);
    EXPECT_EQ(f, c.Want);
    EXPECT_EQ(w, c.WantW);
  }
}

TEST_F(VXDS, FormatsAndDeviceSettings) {
  // Crossbar and Tuner add those filters. The first format's Standards value is read back below as
  // NTSC_M PAL_B PAL_D; the second format has none.
  VXDShowSim::AddVideoInput(
      R"({"Name": "TV", "Crossbar": true, "Tuner": true, "Caps": [
    {"SubType": "YUY2", "Width": 320, "Height": 240, "BitRate": 1000, "Standards": 49},
    {"SubType": "Plum", "Width": 64, "Height": 48, "BitRate": 5}]})");
  VXDShowSim::AddVideoInput(
      R"({"Name": "Plain", "Caps": [{"SubType": "RGB24", "Width": 8, "Height": 8,
    "Standards": 1}]})");
  TVXDirectShow ds;
  // Before any Connect there are no formats and no TV standards.
  EXPECT_EQ(ds.VideoFormatsCount(), 0);
  EXPECT_EQ(ds.GetSupportedTVStandards(), 0u);
  ds.SetVideoInput(0);
  ds.Connect();
  ASSERT_EQ(ds.VideoFormatsCount(), 2);
  // For a fixed-size format, minimum and maximum equal the size and the granularity is 1.
  const TVXVideoFormat& f = ds.GetVideoFormats(0);
  EXPECT_EQ(f.Format, "YUY2");
  EXPECT_EQ(f.BitRate, 1000);
  EXPECT_EQ(f.VideoStandard, "NTSC_M PAL_B PAL_D");
  EXPECT_EQ(f.MinWidth, 320);
  EXPECT_EQ(f.MaxHeight, 240);
  EXPECT_EQ(f.GranularityX, 1);
  EXPECT_EQ(ds.GetVideoFormats(1).VideoStandard, "");
  EXPECT_EQ(ds.GetVideoFormats(1).Format, "Plum");
  // An index outside 0 to count-1 throws EVXException at either end.
  EXPECT_THROW(ds.GetVideoFormats(2), EVXException);
  EXPECT_THROW(ds.GetVideoFormats(-1), EVXException);
  // The crossbar: its inputs, and the one routed to the video decoder.
  EXPECT_EQ(Joined(ds.VideoInputSources()),
            Joined({"Video Tuner In", "Video Composite In", "Video SVideo In", "Audio Tuner In", "Audio Line In"}));
  EXPECT_EQ(ds.VideoInputSource(), 0);
  ds.SetVideoInputSource(2);
  EXPECT_EQ(ds.VideoInputSource(), 2);
  ds.SetVideoInputSource(3);  // an audio input cannot feed the video decoder
  EXPECT_EQ(ds.VideoInputSource(), 2);
  // The tuner.
  ds.SetTunerChannel(40);
  EXPECT_EQ(ds.TunerChannel(), 40);
  // Channel 40 finds a signal in the simulated tuner; channel 100 does not.
  EXPECT_TRUE(ds.TunerFindSignal());
  ds.SetTunerChannel(100);
  EXPECT_FALSE(ds.TunerFindSignal());
  EXPECT_EQ(ds.GetSupportedTVStandards(),
            VXTVStandardBit(vxvsNTSC_M) | VXTVStandardBit(vxvsPAL_B) | VXTVStandardBit(vxvsPAL_D));
  for (const char* name : {"Crossbar", "TV Tuner"}) EXPECT_GE(IndexOf(VXDShowSim::GraphFilters(), name), 0) << name;
  ds.Disconnect();
  // After Disconnect the tuner channel reads 0, while the format list stays until the next build.
  EXPECT_EQ(ds.TunerChannel(), 0);
  EXPECT_EQ(ds.VideoFormatsCount(), 2);  // kept until the next build

  // A device without a crossbar: no sources, no decoder.
  ds.SetVideoInput(1);
  // Rebuilds with the plain device, which has no crossbar or tuner, so those queries answer empty,
  // 0 or false.
  ds.Connect();
  EXPECT_TRUE(ds.VideoInputSources().empty());
  EXPECT_EQ(ds.VideoInputSource(), 0);
  EXPECT_EQ(ds.GetSupportedTVStandards(), 0u);
  EXPECT_FALSE(ds.TunerFindSignal());
}

// SetCurrentVideoFormat(0, 0, "") keeps size and subtype, clears the frame
// time and recomputes the sample size, in 64 bits.
TEST_F(VXDS, SetCurrentVideoFormat) {
  // With no size asked, Connect leaves the device at its first format, YUY2 320 x 240, which the
  // first step expects.
  VXDShowSim::AddVideoInput(
      R"({"Name": "Cam", "Caps": [{"SubType": "YUY2", "Width": 320, "Height": 240},
    {"SubType": "RGB32", "Width": 64, "Height": 64}]})");
  TVXDirectShow ds;
  ds.SetVideoInput(0);
  ds.SetRenderVideo(true);
  ds.Connect();
  // Steps run in order on one connected graph. YUY2 at 2 bytes a pixel gives 320*240*2 = 153600,
  // and RGB32 at 4 gives 307200. 100000*100000*4 = 4e10 exceeds 2^32, so the size reads 0; the
  // last step gives 32*16*2 = 1024.
  const struct {
    int W, H;
    const char* Format;
    const char* WantFormat;
    int WantW, WantH;
    uint32_t WantSize;
  } steps[] = {
      {0, 0, "", "YUY2", 320, 240, 320 * 240 * 2},
      {64, 0, "RGB32", "RGB32", 320, 240, 320 * 240 * 4},  // one side 0: the size stays
      {100000, 100000, "", "RGB32", 100000, 100000, 0},    // beyond 32 bits
      {32, 16, "YUY2", "YUY2", 32, 16, 32 * 16 * 2},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.W) + "x" + std::to_string(s.H) + " " + s.Format);
    ds.SetCurrentVideoFormat(s.W, s.H, s.Format);
    std::string sub;
    int w = 0, h = 0;
    // size starts at 1, so a DeviceFormat that left it unset could not pass as the expected 0.
    uint32_t size = 1;
    ASSERT_TRUE(VXDShowSim::DeviceFormat("Cam", sub, w, h, size));
    EXPECT_EQ(sub, s.WantFormat);
    EXPECT_EQ(w, s.WantW);
    EXPECT_EQ(h, s.WantH);
    EXPECT_EQ(size, s.WantSize);
    // The renderer was replaced and the preview reaches the new one.
    EXPECT_EQ(IndexOf(VXDShowSim::GraphFilters(), "Video Mixing Renderer"), int(VXDShowSim::GraphFilters().size()) - 1);
  }
  // The frame time is now 0: GetAverageTimePerFrame measures a live graph
  // whose position never moves, and gives up after its limit.
  VXClockSetVirtual(true);
  // The virtual clock is on, so the wait inside GetAverageTimePerFrame is read from its counter
  // and must reach kAverageTimeLimit.
  const uint64_t before = GetTickCount64();
  EXPECT_EQ(ds.GetAverageTimePerFrame(), 0);
  EXPECT_GE(GetTickCount64() - before, TVXDirectShow::kAverageTimeLimit);
  // The measurement leaves the graph paused.
  EXPECT_EQ(ds.State(), gsPaused);
}

TEST_F(VXDS, RunStateAndPositions) {
  TVXDirectShow idle;
  // An object with no graph refuses to run and reports stopped with no time format; conversions
  // give 0 and Step fails.
  EXPECT_EQ(idle.Run(), vxdsError);
  EXPECT_EQ(idle.State(), gsStopped);
  EXPECT_EQ(idle.TimeFormat(), tfNone);
  EXPECT_EQ(idle.ConvertTimeFormat(5, tfFrame, tfTime), 0);
  EXPECT_FALSE(idle.Step(1));

  // "Busy" makes the simulated device refuse to start, so Run reports vxdsBusy and the graph stays
  // stopped.
  VXDShowSim::AddVideoInput(
      R"({"Name": "Held", "Busy": true, "Caps": [{"SubType": "RGB24", "Width": 8,
    "Height": 8}]})");
  TVXDirectShow busy;
  busy.SetVideoInput(0);
  busy.Connect();
  EXPECT_EQ(busy.Run(), vxdsBusy);
  EXPECT_EQ(busy.State(), gsStopped);
  EXPECT_EQ(busy.TimeFormat(), tfNone);  // a capture graph does not seek

  VXDShowSim::AddClip("movie.avi", 50, 8, 8, 25);
  // The extra true marks this clip stuck; seeking it below waits out a limit instead of settling.
  VXDShowSim::AddClip("stuck.avi", 50, 8, 8, 25, true);
  // From here waits are counted on the virtual clock.
  VXClockSetVirtual(true);
  TVXDirectShow file;
  file.SetFileInput("movie.avi");
  file.SetEnableSampleGrabber(true);
  file.Connect();
  file.Pause();
  EXPECT_EQ(file.State(), gsPaused);
  // A file graph seeks, with time as its starting format: 50 frames at 400000 each gives a
  // duration of 20,000,000.
  EXPECT_EQ(file.TimeFormat(), tfTime);
  EXPECT_EQ(file.Duration(), 50 * 400000);
  file.SetTimeFormat(tfFrame);
  EXPECT_EQ(file.TimeFormat(), tfFrame);
  EXPECT_EQ(file.Duration(), 50);
  file.SetTimeFormat(tfField);  // not offered: stays
  EXPECT_EQ(file.TimeFormat(), tfFrame);
  // 3 frames * 400000 = 1,200,000 time units.
  EXPECT_EQ(file.ConvertTimeFormat(3, tfFrame, tfTime), 1200000);
  uint64_t t0 = GetTickCount64();
  file.SetPosition(37);
  // No virtual time passed, so a seek that settles returns at once.
  EXPECT_EQ(GetTickCount64() - t0, 0u);  // settled at once
  EXPECT_EQ(file.Position(), 37);
  // Step(2) moves two frames on, from 37 to 39.
  EXPECT_TRUE(file.Step(2));
  EXPECT_EQ(file.Position(), 39);
  file.SetRate(2);
  EXPECT_EQ(file.Rate(), 2);

  TVXDirectShow stuck;
  stuck.SetFileInput("stuck.avi");
  stuck.Connect();
  stuck.Pause();
  t0 = GetTickCount64();
  stuck.SetPosition(400000);
  const uint64_t waited = GetTickCount64() - t0;
  // A stuck seek waits between 10000 and 10200 ms of virtual time before giving up, and Stop still
  // works afterwards.
  EXPECT_GE(waited, 10000u);
  EXPECT_LE(waited, 10200u);
  stuck.Stop();
  EXPECT_EQ(stuck.State(), gsStopped);
}

// ShowPropertyPages: which objects have pages (checkOnly), and the frame,
// a form whose settings take effect at once: OK keeps them and answers
// true, Cancel sets back what the device had and answers false.
TEST_F(VXDS, PropertyPages) {
  namespace D = VXFormDriver;
  // Three cameras. Index 0 has two formats and no controls; index 1 has a range, a stepped range,
  // a switch and a choice; index 2 has neither formats nor controls.
  VXDShowSim::AddVideoInput(kCamera);
  VXDShowSim::AddVideoInput(
      R"({"Name": "Controlled", "Caps": [{"SubType": "RGB24", "Width": 160, "Height": 120},
          {"SubType": "RGB24", "Width": 320, "Height": 240}],
          "Controls": [{"Name": "Brightness", "Min": 0, "Max": 255, "Default": 128},
                       {"Name": "Gain", "Min": 0, "Max": 100, "Step": 10, "Value": 20},
                       {"Name": "White Balance, Automatic", "Kind": "switch", "Value": 1},
                       {"Name": "Power Line Frequency", "Kind": "choice",
                        "Choices": ["Disabled", "50 Hz", "60 Hz"], "Value": 1}]})");
  VXDShowSim::AddVideoInput(R"({"Name": "Bare"})");
  VXDShowSim::AddVideoCodec("Codec");
  TVXDirectShow ds;
  ds.SetVideoInput(0);
  // checkOnly answers whether pages exist without opening a frame. Even asking connects the graph,
  // as the next line shows.
  EXPECT_FALSE(ds.ShowPropertyPages(vxpTuner, vxtFilter, true));
  EXPECT_TRUE(ds.Connected());                                         // connected first
  EXPECT_FALSE(ds.ShowPropertyPages(vxpVideoCodec, vxtFilter, true));  // none selected
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, true));
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoInput, vxtOutput, true));   // the capture pin's pages
  EXPECT_FALSE(ds.ShowPropertyPages(vxpVideoInput, vxtInput, true));   // no input pin
  EXPECT_FALSE(ds.ShowPropertyPages(vxpAudioInput, vxtFilter, true));  // none
  EXPECT_EQ(D::PendingModalHandlers(), 0);
  // A camera without controls has its stream format.
  D::OnModal<TVXPropertyFrameForm>([](TVXPropertyFrameForm* F) {
    ASSERT_EQ(F->pgcPages->PageCount(), 1);
    EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), "Stream Format");
    TVXPropertyFrameForm::TRow* format = F->FindRow(0, "Output format");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->Choice->ItemIndex(), 0);
    // Each format is listed as subtype, size and frame rate; item 1 is the YUY2 320 x 240 format.
    EXPECT_EQ(format->Choice->Items()->Strings(1), "YUY2, 320 x 240, 25 fps");
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, false));
  // A camera with nothing to set has no pages.
  ds.Disconnect();
  // The bare device has no formats and no controls, so neither checking nor opening finds a page.
  ds.SetVideoInput(2);
  EXPECT_FALSE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, true));
  EXPECT_FALSE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, false));

  // The camera's controls: each set at once.
  ds.Disconnect();
  ds.SetVideoInput(1);
  // Reads a control straight from the simulated device, so each check sees what the form has
  // already written, not what OK would write.
  auto value = [](const char* Control) {
    int32_t v = -1;
    EXPECT_TRUE(VXDShowSim::ControlValue("Controlled", Control, v)) << Control;
    return v;
  };
  D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
    ASSERT_EQ(F->pgcPages->PageCount(), 2);
    EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), "Device Settings");
    TVXPropertyFrameForm::TRow* brightness = F->FindRow(0, "Brightness");
    TVXPropertyFrameForm::TRow* gain = F->FindRow(0, "Gain");
    TVXPropertyFrameForm::TRow* balance = F->FindRow(0, "White Balance, Automatic");
    TVXPropertyFrameForm::TRow* power = F->FindRow(0, "Power Line Frequency");
    ASSERT_TRUE(brightness && gain && balance && power);
    ASSERT_TRUE(brightness->Slider && gain->Slider && balance->Switch && power->Choice);
    EXPECT_EQ(brightness->Slider->Position(), 128);
    EXPECT_EQ(brightness->Value->Caption(), "128");
    // Gain runs 0 to 100 in steps of 10, so the slider counts steps. Its maximum is 100 / 10 = 10,
    // the value 20 sits at 2, and sliding to 7 writes 70.
    EXPECT_EQ(gain->Slider->Max(), 10);  // in steps of 10
    EXPECT_EQ(gain->Slider->Position(), 2);
    EXPECT_TRUE(balance->Switch->Checked());
    EXPECT_EQ(power->Choice->ItemIndex(), 1);
    D::Slide(brightness->Slider, 200);
    EXPECT_EQ(value("Brightness"), 200);
    EXPECT_EQ(brightness->Value->Caption(), "200");
    D::Slide(gain->Slider, 7);
    EXPECT_EQ(value("Gain"), 70);
    // Clicking the switch turns it from 1 to 0 on the device.
    D::Click(balance->Switch);
    EXPECT_EQ(value("White Balance, Automatic"), 0);
    D::Select(power->Choice, 2);
    EXPECT_EQ(value("Power Line Frequency"), 2);
    // The stream format on its own page.
    D::TabTo(F->pgcPages, F->pgcPages->Pages(1));
    // Item 1 is the 320 x 240 format, read back after OK as width 320.
    D::Select(F->FindRow(1, "Output format")->Choice, 1);
    D::Click(F->btnOK);
  });
  // OK keeps the changes: the call answers true and the device still holds them.
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, false));
  EXPECT_EQ(value("Brightness"), 200);
  EXPECT_EQ(value("Gain"), 70);
  std::string subtype;
  int width = 0, height = 0;
  uint32_t sample = 0;
  ASSERT_TRUE(VXDShowSim::DeviceFormat("Controlled", subtype, width, height, sample));
  EXPECT_EQ(width, 320);
  // Cancel, and the close box: every change undone.
  for (bool closeBox : {false, true}) {
    SCOPED_TRACE(closeBox);
    D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
      D::Slide(F->FindRow(0, "Brightness")->Slider, 10);
      EXPECT_EQ(value("Brightness"), 10);
      D::Click(F->FindRow(0, "White Balance, Automatic")->Switch);
      EXPECT_EQ(value("White Balance, Automatic"), 1);
      D::TabTo(F->pgcPages, F->pgcPages->Pages(1));
      D::Select(F->FindRow(1, "Output format")->Choice, 0);
      if (closeBox)
        D::CloseBox(F);
      else
        D::Click(F->btnCancel);
    });
    EXPECT_FALSE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, false));
    EXPECT_EQ(value("Brightness"), 200);
    EXPECT_EQ(value("White Balance, Automatic"), 0);
    ASSERT_TRUE(VXDShowSim::DeviceFormat("Controlled", subtype, width, height, sample));
    EXPECT_EQ(width, 320);
  }

  // The codec's compression settings.
  ds.Disconnect();
  ds.SetVideoCodec(0);
  ds.Connect();
  // With a codec selected, the compression page exists.
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoCodec, vxtFilter, true));
  // The codec starts at 0.75, shown on the slider as 75; sliding to 50 stores 0.5.
  EXPECT_DOUBLE_EQ(ds.VideoCodecQuality(), 0.75);
  D::OnModal<TVXPropertyFrameForm>([](TVXPropertyFrameForm* F) {
    ASSERT_EQ(F->pgcPages->PageCount(), 1);
    EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), "Compression");
    TVXPropertyFrameForm::TRow* quality = F->FindRow(0, "Quality");
    ASSERT_TRUE(quality && quality->Slider);
    EXPECT_EQ(quality->Slider->Position(), 75);
    D::Slide(quality->Slider, 50);
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoCodec, vxtFilter, false));
  EXPECT_DOUBLE_EQ(ds.VideoCodecQuality(), 0.5);
  ds.SetVideoCodecQuality(0.25);
  EXPECT_DOUBLE_EQ(ds.VideoCodecQuality(), 0.25);
}

// The crossbar's routing and the tuner's channel on their pages.
TEST_F(VXDS, CrossbarAndTunerPages) {
  namespace D = VXFormDriver;
  VXDShowSim::AddVideoInput(R"({"Name": "TV", "Crossbar": true, "Tuner": true,
      "Caps": [{"SubType": "RGB24", "Width": 160, "Height": 120, "Standards": 1}]})");
  TVXDirectShow ds;
  ds.SetVideoInput(0);
  // Asking connects the graph; the crossbar starts routing input 0 to the video decoder.
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoInputSource, vxtFilter, true));
  EXPECT_EQ(ds.VideoInputSource(), 0);
  D::OnModal<TVXPropertyFrameForm>([](TVXPropertyFrameForm* F) {
    EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), "Crossbar");
    TVXPropertyFrameForm::TRow* video = F->FindRow(0, "Video Decoder input");
    ASSERT_TRUE(video && video->Choice);
    ASSERT_GE(video->Choice->Items()->Count(), 3);
    // The row names the crossbar's inputs without the " In" suffix. Item 1 is composite, which
    // after OK becomes VideoInputSource 1.
    EXPECT_EQ(video->Choice->Items()->Strings(1), "Video Composite");
    D::Select(video->Choice, 1);
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(ds.ShowPropertyPages(vxpVideoInputSource, vxtFilter, false));
  EXPECT_EQ(ds.VideoInputSource(), 1);
  D::OnModal<TVXPropertyFrameForm>([](TVXPropertyFrameForm* F) {
    EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), "TV Tuner");
    TVXPropertyFrameForm::TRow* channel = F->FindRow(0, "Channel");
    ASSERT_TRUE(channel && channel->Slider);
    D::Slide(channel->Slider, 4);  // channel 5: the range starts at 1
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(ds.ShowPropertyPages(vxpTuner, vxtFilter, false));
  EXPECT_EQ(ds.TunerChannel(), 5);
}

// 25 frames of a simulated camera captured into an ".AVI" file, counted by
// ffprobe.
TEST_F(VXDS, CaptureToAviFile) {
  // One path serves both subtypes, and each pass writes it again. The old file is removed first,
  // so the exists check cannot pass on a file from an earlier run.
  const std::string file = ::testing::TempDir() + "/vxds-capture.AVI";
  std::remove(file.c_str());
  for (const char* subtype : {"YUY2", "RGB24"}) {
    SCOPED_TRACE(subtype);
    VXDShowSim::Reset();
    VXDShowSim::AddVideoInput(std::string(R"({"Name": "Cam", "Caps": [{"SubType": ")") + subtype +
                              R"(", "Width": 160, "Height": 120, "BitRate": 100}]})");
    {
      // The inner block ends ds after Stop and Disconnect, before the file is probed.
      TVXDirectShow ds;
      ds.SetVideoInput(0);
      ds.SetFileOutput(file);
      ds.Connect();
      // Frames delivered before Run are not taken, and the count is 0; only the 25 delivered after
      // Run reach the file.
      EXPECT_EQ(VXDShowSim::DeliverFrames("Cam", 3), 0);  // not running
      ASSERT_EQ(ds.Run(), vxdsSuccess);
      EXPECT_EQ(VXDShowSim::DeliverFrames("Cam", 25), 25);
      ds.Stop();
      ds.Disconnect();
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    // Without ffprobe the test is skipped, once the file is known to exist.
    if (std::system("ffprobe -version > /dev/null 2>&1") != 0) GTEST_SKIP() << "ffprobe is not installed";
    // ffprobe decodes the first video stream and prints its width, height and counted frames as
    // one CSV line, e.g. "160,120,25".
    const std::string cmd =
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=nb_read_frames,width,height -of csv=p=0 '" +
        file + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    // Reads at most 127 bytes, leaving the buffer's last byte zero; the expected line is far
    // shorter.
    const size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "160,120,25\n");
  }
}

// ---- frames, messages and the video window ----

namespace {

// Message numbers handed to SetNotifyWindow, one for new frames and one for graph events; the pump
// tells the two apart by them.
constexpr UINT kNewFrame = 8025, kGraphEvent = 8026;

// How many messages of each kind a pump received.
struct TMessages {
  int Frames = 0, Events = 0;
};

// Takes the window's messages until EC_COMPLETE came through the event
// message and GetEventCode (or a real-time limit passes).
TMessages PumpUntilComplete(TVXDirectShow& ds, HWND Window) {
  TMessages got;
  bool complete = false;
  // Up to 2000 rounds with 2 ms pauses. Each event message drains the whole event queue, and each
  // frame message must carry this TVXDirectShow's address in lParam.
  for (int i = 0; i < 2000 && !complete; ++i) {
    MSG m;
    while (PeekMessageW(&m, Window, 0, 0, PM_REMOVE)) {
      if (m.message == kNewFrame) {
        ++got.Frames;
        EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&ds));
      } else if (m.message == kGraphEvent) {
        ++got.Events;
        int32_t code = 0;
        while (ds.GetEventCode(code)) complete |= code == EC_COMPLETE;
      }
    }
    if (!complete) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_TRUE(complete);
  return got;
}

}  // namespace

TEST_F(VXDS, NewFrameAndEventMessages) {
  VXDShowSim::AddClip("clip.avi", 6, 8, 6, 25);
  // A static window without WS_VISIBLE, used only as a message target.
  HWND w = CreateWindowExW(0, "STATIC", "", 0, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  // Frames are posted only when accepting and when the window was set before Connect. Setting it
  // after Connect still brings event messages but no frame messages.
  const struct {
    const char* Name;
    bool Accept, WindowFirst;
    int Frames;
  } cases[] = {
      {"accepting", true, true, 6}, {"not accepting", false, true, 0}, {"window after Connect", true, false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TVXDirectShow ds;
    ds.SetFileInput("clip.avi");
    ds.SetEnableSampleGrabber(true);
    if (c.WindowFirst) ds.SetNotifyWindow(w, kNewFrame, kGraphEvent);
    ds.Connect();
    if (!c.WindowFirst) ds.SetNotifyWindow(w, kNewFrame, kGraphEvent);
    ds.SetAcceptNextFrame(c.Accept);
    ASSERT_EQ(ds.Run(), vxdsSuccess);
    const TMessages got = PumpUntilComplete(ds, w);
    EXPECT_EQ(got.Frames, c.Frames);
    EXPECT_GE(got.Events, 1);
    int32_t code = 0;
    // The pump drained the queue on every event message, so nothing is left.
    EXPECT_FALSE(ds.GetEventCode(code));  // the queue is empty
    ds.Disconnect();
  }
  DestroyWindow(w);
}

TEST_F(VXDS, FramesIntoBitmaps) {
  VXDShowSim::AddClip("clip.avi", 50, 5, 4, 25);
  TVXDirectShow ds;
  TVXBitmap bmp;
  // With no graph, GetSample leaves the bitmap empty.
  ds.GetSample(&bmp, true);  // not connected: nothing
  EXPECT_TRUE(bmp.IsEmpty());
  ds.SetFileInput("clip.avi");
  ds.SetEnableSampleGrabber(true);
  ds.Connect();
  ds.Pause();
  ds.SetTimeFormat(tfFrame);
  ds.SetPosition(37);
  // Simulated frames carry their index in byte 0 of every pixel and x + y in byte 2. One check
  // thus proves which frame came and that its pixels sit in place; rows limits the check to rows 0
  // to rows-1.
  const auto check = [](const TVXBitmap& b, int64_t index, int rows) {
    ASSERT_EQ(b.PixelFormat(), vx24RGB);
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 4);
    for (int y = 0; y < rows; ++y)
      for (int x = 0; x < 5; ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(b.Scanline(y)) + x * 3;
        EXPECT_EQ(p[0], index & 0xFF) << x << "," << y;
        EXPECT_EQ(p[2], (x + y) & 0xFF) << x << "," << y;
      }
  };
  // A bitmap of another format and size is made a 5 x 4 vx24RGB.
  bmp.Allocate(9, 9, vx8g);
  // GetSample reshapes the 9 x 9 bitmap of another format into the frame's 5 x 4 vx24RGB.
  ds.GetSample(&bmp, true);
  check(bmp, 37, 4);
  // Upright into a top-left bitmap; an 8-bit alignment takes width x 3
  // bytes per row and nothing beyond.
  for (const bool topLeft : {false, true})
    for (const int align : {32, 8}) {
      SCOPED_TRACE(std::string(topLeft ? "top-left" : "bottom-left") + " " + std::to_string(align));
      TVXBitmap b;
      b.SetBitAlignment(align);
      b.Allocate(5, 4, vx24RGB);
      if (topLeft) b.SetOrigin(vxboTOPLEFT);
      ds.GetSample(&b, false);
      check(b, 37, 4);
      // 5 pixels * 3 bytes = 15 bytes a row. 32-bit alignment rounds this up to 16, while 8-bit
      // alignment keeps 15.
      EXPECT_EQ(b.RowLen(), align == 8 ? 15 : 16);
      // A caller's buffer that holds only two rows fills the two bottom
      // rows; the others keep frame 37.
      std::vector<uint8_t> frame = VXDSDrawFrame(9, 5, 4);
      for (size_t row = 0; row < 4; ++row) frame[row * 16 + 15] = 0xEE;  // padding
      // Two rows' worth of bytes fill only scanlines 2 and 3, whose first byte becomes 9 in both
      // origins; scanlines 0 and 1 keep frame 37.
      ds.BufferToTVXBitmap(frame.data(), 2 * 16, &b);
      check(b, 37, 2);
      for (int y = 2; y < 4; ++y) EXPECT_EQ(static_cast<const uint8_t*>(b.Scanline(y))[0], 9) << y;
    }
  // Frames in any order.
  for (const int64_t f : {0, 1, 49, 12, 1}) {
    // Seeks go backwards and repeat (49 then 12, and 1 twice), and each still gives that frame's
    // index.
    ds.SetPosition(f);
    ds.GetSample(&bmp, true);
    check(bmp, f, 4);
  }
}

// The renderer draws the frame into the window at the rectangle set, and
// GetSample with resampling gives its image at the bitmap's earlier size.
TEST_F(VXDS, VideoWindow) {
  VXDShowSim::AddClip("clip.avi", 3, 8, 6, 25);
  // Visible and 64 x 48, so the headless surface covers the destination rectangle.
  HWND w = CreateWindowExW(0, "STATIC", "", WS_VISIBLE, 0, 0, 64, 48, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  TVXDirectShow ds;
  ds.SetNotifyWindow(w, kNewFrame, kGraphEvent);
  ds.SetFileInput("clip.avi");
  ds.SetRenderVideo(true);
  ds.Connect();
  int32_t nw = 0, nh = 0;
  // The native size is the clip's 8 x 6, known right after Connect.
  ds.GetVideoRenderNativeSize(nw, nh);
  EXPECT_EQ(nw, 8);
  EXPECT_EQ(nh, 6);
  ds.Pause();
  ds.SetTimeFormat(tfFrame);
  ds.SetPosition(2);
  // The destination is 16 x 12, twice the 8 x 6 source each way, placed at (4, 2).
  const RECT src{0, 0, 8, 6}, dst{4, 2, 20, 14};
  ds.SetVideoRenderRect(src, dst);
  RECT s2{}, d2{};
  ds.GetVideoRenderRect(s2, d2);
  EXPECT_EQ(d2.right, 20);
  HDC dc = GetDC(w);
  ds.RepaintVideo(w, dc);
  ReleaseDC(w, dc);
  int sw = 0, sh = 0;
  const std::vector<uint32_t> surface = VXHeadless::Surface(w, sw, sh);
  ASSERT_GE(sw, 20);
  for (int y = 2; y < 14; ++y)
    for (int x = 4; x < 20; ++x) {
      // Bits 16 to 23 hold the source pixel's x + y, and bits 0 to 7 the frame index 2. For
      // example, surface (7, 5) maps to source (1, 1) and reads 2 << 16 | 2.
      const int fx = (x - 4) / 2, fy = (y - 2) / 2;  // nearest neighbour at twice the size
      const uint32_t want = (uint32_t((fx + fy) & 0xFF) << 16) | 2u;
      ASSERT_EQ(surface[size_t(y) * sw + x] & 0xFFFFFF, want) << x << "," << y;
    }
  TVXBitmap bmp;
  bmp.Allocate(4, 3, vx24RGB);
  // With resampling the 4 x 3 bitmap keeps its size; without it, the bitmap takes the native 8 x
  // 6.
  ds.GetSample(&bmp, true);
  EXPECT_EQ(bmp.Width(), 4);
  EXPECT_EQ(bmp.Height(), 3);
  TVXBitmap full;
  ds.GetSample(&full, false);
  EXPECT_EQ(full.Width(), 8);
  // Pixel (7, 5) of frame 2: byte 2 holds 7 + 5 = 12.
  EXPECT_EQ(static_cast<const uint8_t*>(full.Scanline(5))[3 * 7 + 2], (7 + 5) & 0xFF);
  ds.Disconnect();
  DestroyWindow(w);
}

// The machine's own camera, where it has one: its driver's controls are on
// the first page, each showing what the driver reads; Cancel changes
// nothing on it.
TEST_F(VXDS, RealCameraPropertyPages) {
  namespace D = VXFormDriver;
  // Devices are looked for under /dev. The test is skipped when none is found, or when the first
  // one's card name is not among VideoInputs.
  VXSetVideoDeviceFolder("/dev");
  const std::vector<TVXV4L2Device> nodes = VXListV4L2Devices();
  if (nodes.empty()) GTEST_SKIP() << "no video4linux2 camera on this machine";
  TVXDirectShow ds;
  const std::vector<std::string>& inputs = ds.VideoInputs();
  const auto at = std::find(inputs.begin(), inputs.end(), nodes[0].Card);
  if (at == inputs.end()) GTEST_SKIP() << nodes[0].Path << " is not listed (FFmpeg is not available)";
  ds.SetVideoInput(int32_t(at - inputs.begin()));
  ASSERT_TRUE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, true));
  TVXV4L2Controls controls(nodes[0].Path);
  LONG count = 0;
  ASSERT_EQ(controls.Count(&count), S_OK);
  // The driver's values are read before the frame opens, so both the form's rows and the state
  // after Cancel can be compared with them.
  std::vector<LONG> before(size_t(count), 0);
  for (LONG i = 0; i < count; ++i) controls.Get(i, &before[size_t(i)]);
  D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
    ASSERT_GE(F->pgcPages->PageCount(), 1);
    // The first page holds the device settings when the driver has controls, and the stream format
    // otherwise.
    EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), count > 0 ? "Device Settings" : "Stream Format");
    for (LONG i = 0; i < count; ++i) {
      TVXControlInfo info;
      ASSERT_EQ(controls.Info(i, &info), S_OK);
      TVXPropertyFrameForm::TRow* row = F->FindRow(0, info.Name);
      ASSERT_NE(row, nullptr) << info.Name;
      // A switch row shows checked for any nonzero value; a row with a value label shows the
      // number itself.
      if (row->Switch) EXPECT_EQ(row->Switch->Checked(), before[size_t(i)] != 0) << info.Name;
      if (row->Value) EXPECT_EQ(row->Value->Caption(), std::to_string(before[size_t(i)])) << info.Name;
    }
    D::Click(F->btnCancel);
  });
  EXPECT_FALSE(ds.ShowPropertyPages(vxpVideoInput, vxtFilter, false));
  for (LONG i = 0; i < count; ++i) {
    LONG now = 0;
    controls.Get(i, &now);
    EXPECT_EQ(now, before[size_t(i)]) << i;
  }
}

namespace {

// A codec with options of its own besides its quality.
class TOptionCodec : public TVXComObject<IVXControlSet> {
 public:
  // One option of each kind for the compression page: a 0 to 51 range starting at 23, a three-item
  // choice starting at "medium", and a switch that starts off.
  TOptionCodec() {
    TVXControlTable::TControl crf, preset, fast;
    crf.Info = {"Constant rate factor", vxckRange, 0, 51, 1, 23, {}};
    crf.Value = 23;
    preset.Info = {"Preset", vxckChoice, 0, 2, 1, 1, {{0, "fast"}, {1, "medium"}, {2, "slow"}}};
    preset.Value = 1;
    fast.Info = {"Fast decoding", vxckSwitch, 0, 1, 1, 0, {}};
    Options.Controls = {crf, preset, fast};
  }
  // Each interface call goes straight to the control table, which checks the index and the value.
  HRESULT GetControlCount(LONG* n) override { return Options.Count(n); }
  HRESULT GetControlInfo(LONG i, TVXControlInfo* info) override { return Options.Info(i, info); }
  HRESULT GetControlValue(LONG i, LONG* v) override { return Options.Get(i, v); }
  HRESULT SetControlValue(LONG i, LONG v) override { return Options.Set(i, v); }
  // Public so the checks can read the values the form wrote.
  TVXControlTable Options;
};

}  // namespace

// A codec's options on its compression page: a range, a choice and a
// switch, each set at once; values the option does not take are refused.
TEST_F(VXDS, CodecOptionsOnTheCompressionPage) {
  namespace D = VXFormDriver;
  // The codec is passed to OleCreatePropertyFrame as its only object, through an IUnknown pointer.
  auto* codec = new TOptionCodec();
  IUnknown* object = codec;
  // 52 is above the range's 51, and 3 is above the choice's last index 2, so both are refused with
  // E_INVALIDARG.
  EXPECT_EQ(codec->SetControlValue(0, 52), E_INVALIDARG);
  EXPECT_EQ(codec->SetControlValue(1, 3), E_INVALIDARG);
  D::OnModal<TVXPropertyFrameForm>([](TVXPropertyFrameForm* F) {
    ASSERT_EQ(F->pgcPages->PageCount(), 1);
    EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), "Compression");
    TVXPropertyFrameForm::TRow* crf = F->FindRow(0, "Constant rate factor");
    TVXPropertyFrameForm::TRow* preset = F->FindRow(0, "Preset");
    TVXPropertyFrameForm::TRow* fast = F->FindRow(0, "Fast decoding");
    ASSERT_TRUE(crf && crf->Slider && preset && preset->Choice && fast && fast->Switch);
    EXPECT_EQ(Joined({preset->Choice->Items()->Strings(0), preset->Choice->Items()->Strings(2)}), "fast\nslow\n");
    D::Slide(crf->Slider, 30);
    D::Select(preset->Choice, 2);
    D::Click(fast->Switch);
    D::Click(F->btnOK);
  });
  // Opens the frame for the one object with the video compression page. The handler above sets 30,
  // item 2 and the switch on, and OK keeps them.
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, "", 1, &object, 1, &CLSID_VideoCompressionPropertyPage, 0, 0, nullptr),
            S_OK);
  EXPECT_EQ(codec->Options.Controls[0].Value, 30);
  EXPECT_EQ(codec->Options.Controls[1].Value, 2);
  EXPECT_EQ(codec->Options.Controls[2].Value, 1);
  // A page the object has nothing for: no frame.
  EXPECT_EQ(OleCreatePropertyFrame(nullptr, 0, 0, "", 1, &object, 1, &CLSID_TVTunerFilterPropertyPage, 0, 0, nullptr),
            E_FAIL);
  // Release ends the test's use of the codec after both frame calls.
  object->Release();
}
