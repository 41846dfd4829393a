// TVXDirectShow over the real back ends: graphs saved as compound files
// (read back with olefile), sound rendered to ALSA's default device (a file
// plug-in of the test's own configuration), capture from a camera and a
// microphone into AVI and ASF files (read back with ffprobe), the codec
// lists of FFmpeg's encoders, and the encoders' settings on their property
// pages.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquire/dshow_sim.h"
#include "acquire/ffmpeg_encoder.h"
#include "acquire/property_frame.h"
#include "acquire/vxds.h"
#include "core/startup.h"
#include "core/vxdefs.h"
#include "gui/formdriver.h"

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

// Whether the program is on the path (looked up, not run: FFmpeg's tools
// take a while to start).
bool HaveProgram(const char* Name) {
  return std::system(("command -v " + std::string(Name) + " > /dev/null 2>&1").c_str()) == 0;
}

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ALSA's file output holds ffmpeg's samples, then silence alone.
void ExpectSoundOf(const std::string& File, const std::string& Want) {
  const std::string got = ReadAll(File);
  ASSERT_GE(got.size(), Want.size());
  EXPECT_TRUE(got.compare(0, Want.size(), Want) == 0) << "the samples differ from ffmpeg's";
  EXPECT_EQ(got.find_first_not_of('\0', Want.size()), std::string::npos) << "only silence after the sound";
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
  // Two clips of a second, and ffmpeg's decode of their sound.
  const char* const names[] = {"clip-pcm.avi", "clip-mp2.mkv"};
  ASSERT_EQ(std::system(("cd '" + dir +
                         "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=32x24:rate=10:duration=1 -f lavfi "
                         "-i sine=frequency=440:sample_rate=48000:duration=1 -c:v mjpeg -c:a pcm_s16le -ac 1 -ar 22050 "
                         "clip-pcm.avi -c:v mjpeg -c:a mp2 -ac 2 -ar 44100 clip-mp2.mkv && ffmpeg -nostdin -v error -y "
                         "-i clip-pcm.avi -i clip-mp2.mkv -map 0:a -f s16le clip-pcm.s16 -map 1:a -f s16le clip-mp2.s16")
                            .c_str()),
            0);
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const std::string clip = dir + "/" + name;
    const std::string want = ReadAll(clip.substr(0, clip.size() - 4) + ".s16");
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
    ExpectSoundOf(dir + "/out.raw", want);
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

// A file of sound alone (WAV, Matroska sound) plays: the graph connects
// the sound branch only, runs to its end, and the samples ALSA's default
// output gets are ffmpeg's decode of the file; its duration is the
// sound's.
TEST_F(VXDSBackEnds, RenderAudioPlaysAFileOfSoundAlone) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = Folder("vxds-sound-alone");
  UseAlsaConfig(dir);
  ASSERT_EQ(std::system(("cd '" + dir +
                         "' && ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 "
                         "-c:a pcm_s16le -ac 1 -ar 22050 tone.wav -c:a mp2 -ac 2 -ar 44100 tone.mka && ffmpeg -nostdin "
                         "-v error -y -i tone.wav -i tone.mka -map 0:a -f s16le tone-wav.s16 -map 1:a -f s16le "
                         "tone-mka.s16 && for f in wav mka; do ffprobe -v error -show_entries format=duration -of "
                         "csv=p=0 tone.$f > tone-$f.duration; done")
                            .c_str()),
            0);
  for (const char* name : {"wav", "mka"}) {
    SCOPED_TRACE(name);
    const std::string want = ReadAll(dir + "/tone-" + name + ".s16");
    ASSERT_GT(want.size(), 10000u);
    std::filesystem::remove(dir + "/out.raw");
    {
      TVXDirectShow ds;
      ds.SetFileInput(dir + "/tone." + name);
      ds.SetRenderAudio(true);
      ds.Connect();
      ASSERT_TRUE(ds.Connected());
      ds.SetTimeFormat(tfTime);
      const double probed = std::atof(ReadAll(dir + "/tone-" + name + ".duration").c_str());
      EXPECT_GT(probed, 0.9);
      EXPECT_NEAR(double(ds.Duration()), probed * 1e7, 1e4);
      EXPECT_TRUE(RunToTheEnd(ds));
      ds.Disconnect();
    }
    ExpectSoundOf(dir + "/out.raw", want);
  }
}

// Two seconds from a camera (FFmpeg's generated video) and a microphone
// (an ALSA device of the test's configuration reading a tone) into an AVI
// file with the chosen codecs and into an ASF file with the platform's
// usual ones: ffprobe finds both streams with their codecs, sizes and
// durations, and the first frame agrees with the camera's within the
// codec's loss.
TEST_F(VXDSBackEnds, CaptureVideoAndSoundIntoAviAndAsf) {
  if (!HaveProgram("ffmpeg") || !HaveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string dir = Folder("vxds-capture");
  // Three seconds of a 1 kHz tone at the inputs' 44.1 kHz stereo, and the
  // camera's first frame.
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=44100:duration=3 "
                         "-f lavfi -i testsrc2=size=160x120:rate=25:duration=0.04 -map 0 -ac 2 -f s16le '" +
                         dir + "/tone.raw' -map 1 -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + dir + "/first.rgb'")
                            .c_str()),
            0);
  UseAlsaConfig(dir, dir + "/tone.raw");
  VXDShowSim::ListMachineDevices();
  VXDShowSim::AddLavfiVideoInput("Camera", "testsrc2=size=160x120:rate=25");
  const struct {
    const char* File;
    const char* VideoCodec;  // FFmpeg's long name, or none for the format's own
    const char* AudioCodec;
    const char* WantVideo;
    const char* WantAudio;
    double MaxError;  // mean difference of the first frame per channel
  } cases[] = {
      {"capture.avi", "MPEG-4 part 2", "PCM signed 16-bit little-endian", "mpeg4", "pcm_s16le", 6},
      {"capture.asf", nullptr, nullptr, "wmv2", "wmav2", 6},
  };
  double captured = 0;  // seconds from the first Run to the last Stop
  {
    // Both graphs capture at once.
    std::vector<std::unique_ptr<TVXDirectShow>> graphs;
    for (const auto& c : cases) {
      SCOPED_TRACE(c.File);
      graphs.push_back(std::make_unique<TVXDirectShow>());
      TVXDirectShow& ds = *graphs.back();
      const std::vector<std::string>& mics = ds.AudioInputs();
      ASSERT_EQ(mics.size(), 1u);
      EXPECT_EQ(mics[0], "Test Microphone");
      ds.SetVideoInput(0);
      ds.SetAudioInput(0);
      if (c.VideoCodec) {
        const std::vector<std::string>& vc = ds.VideoCodecs();
        const std::vector<std::string>& ac = ds.AudioCodecs();
        const size_t v = size_t(std::find(vc.begin(), vc.end(), c.VideoCodec) - vc.begin());
        const size_t a = size_t(std::find(ac.begin(), ac.end(), c.AudioCodec) - ac.begin());
        ASSERT_LT(v, vc.size());
        ASSERT_LT(a, ac.size());
        ds.SetVideoCodec(int32_t(v));
        ds.SetAudioCodec(int32_t(a));
      }
      ds.SetFileOutput(dir + "/" + c.File);
      ds.Connect();
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto& ds : graphs) ASSERT_EQ(ds->Run(), vxdsSuccess);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (auto& ds : graphs) ds->Stop();
    captured = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string file = dir + "/" + c.File;
    ASSERT_TRUE(std::filesystem::exists(file));
    // The streams, and each packet's stream, time and duration.
    const std::string probe =
        Output("ffprobe -v error -show_entries stream=codec_type,codec_name,width,height,sample_rate,channels:"
               "packet=stream_index,pts_time,duration_time -of csv '" + file + "'");
    EXPECT_NE(probe.find("stream," + std::string(c.WantVideo) + ",video,160,120"), std::string::npos) << probe;
    EXPECT_NE(probe.find("stream," + std::string(c.WantAudio) + ",audio,44100,2"), std::string::npos) << probe;
    // The streams last about the time captured (two seconds, longer on a
    // busy machine).
    double end[2] = {0, 0};
    for (size_t at = 0; at < probe.size();) {
      const size_t eol = std::min(probe.find('\n', at), probe.size());
      const std::string line = probe.substr(at, eol - at);
      int stream = -1;
      double pts = 0, duration = 0;
      if (std::sscanf(line.c_str(), "packet,%d,%lf,%lf", &stream, &pts, &duration) == 3 && stream >= 0 && stream < 2)
        end[stream] = std::max(end[stream], pts + duration);
      at = eol + 1;
    }
    for (const double e : end) {
      EXPECT_GT(e, 1.5);
      EXPECT_LT(e, captured + 0.3);
    }
    // The first frame against the camera's, and the first second of sound.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + file + "' -map 0:v:0 -frames:v 1 -f rawvideo -pix_fmt rgb24 '" +
                           dir + "/got.rgb' -map 0:a:0 -t 1 -f s16le '" + dir + "/got.pcm'")
                              .c_str()),
              0);
    const std::string got = ReadAll(dir + "/got.rgb"), want = ReadAll(dir + "/first.rgb");
    ASSERT_EQ(got.size(), size_t(160 * 120 * 3));
    ASSERT_EQ(want.size(), got.size());
    double diff = 0;
    for (size_t i = 0; i < got.size(); ++i) diff += std::abs(int(uint8_t(got[i])) - int(uint8_t(want[i])));
    EXPECT_LT(diff / double(got.size()), c.MaxError);
    // The sound is the tone: its level (RMS) is that of the tone, not
    // silence.
    auto rms = [](const std::string& s) {
      double sum = 0;
      const size_t n = std::min<size_t>(s.size() / 2, 88200);
      for (size_t i = 0; i < n; ++i) {
        const int16_t v = int16_t(uint8_t(s[2 * i]) | uint8_t(s[2 * i + 1]) << 8);
        sum += double(v) * v;
      }
      return n ? std::sqrt(sum / double(n)) : 0.0;
    };
    const double tone = rms(ReadAll(dir + "/tone.raw"));
    EXPECT_NEAR(rms(ReadAll(dir + "/got.pcm")), tone, tone * 0.1);
  }
}

// The codec lists are FFmpeg's encoders by their long names; the machine's
// devices come back after the simulated world is left.
TEST_F(VXDSBackEnds, CodecListsNameFFmpegsEncoders) {
  TVXDirectShow none;
  EXPECT_TRUE(none.VideoCodecs().empty());  // the simulated world has none
  VXDShowSim::ListMachineDevices();
  TVXDirectShow ds;
  const std::vector<std::string>& video = ds.VideoCodecs();
  const std::vector<std::string>& audio = ds.AudioCodecs();
  for (const char* name : {"MPEG-4 part 2", "Windows Media Video 8", "MJPEG (Motion JPEG)"})
    EXPECT_NE(std::find(video.begin(), video.end(), name), video.end()) << name;
  for (const char* name : {"Windows Media Audio 2", "PCM signed 16-bit little-endian"})
    EXPECT_NE(std::find(audio.begin(), audio.end(), name), audio.end()) << name;
  EXPECT_EQ(std::find(video.begin(), video.end(), "Windows Media Audio 2"), video.end());
}

// Every listed video encoder that opens for a small picture (those of fixed
// sizes do not; none needs hardware) closes again unused, as a
// compressor's encoder does when its settings are tried; and the JPEG
// encoders, which want full-range YUV, open and encode.
TEST_F(VXDSBackEnds, ListedVideoEncodersOpenAndClose) {
  std::vector<std::string> opened;
  for (const TVXFFmpegEncoder::TInfo& info : TVXFFmpegEncoder::List(true)) {
    // Quick Sync encoders need Intel's hardware (Debian's FFmpeg has them).
    EXPECT_EQ(info.Name.find("_qsv"), std::string::npos) << info.Name;
    if (TVXFFmpegEncoder::OpenVideo(info.Name, 160, 120, 400000, {}, false)) opened.push_back(info.Name);
  }
  for (const char* name : {"mjpeg", "ljpeg", "mpeg4", "ffv1"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(std::find(opened.begin(), opened.end(), name), opened.end());
    std::unique_ptr<TVXFFmpegEncoder> e = TVXFFmpegEncoder::OpenVideo(name, 160, 120, 400000, {}, false);
    ASSERT_TRUE(e);
    std::vector<TVXEncodedPacket> packets;
    const TVXPacketSink keep = [&](const TVXEncodedPacket& p) { packets.push_back(p); };
    e->EncodeVideo(std::vector<uint8_t>(160 * 120 * 3, 255), 0, keep);
    e->Flush(keep);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_TRUE(packets[0].Key);
  }
}

namespace {

// Selects the codec of FFmpeg's long name Name (false when it is not
// listed).
bool ChooseCodec(TVXDirectShow& ds, bool Video, const std::string& Name) {
  const std::vector<std::string>& list = Video ? ds.VideoCodecs() : ds.AudioCodecs();
  const auto at = std::find(list.begin(), list.end(), Name);
  if (at == list.end()) return false;
  if (Video)
    ds.SetVideoCodec(int32_t(at - list.begin()));
  else
    ds.SetAudioCodec(int32_t(at - list.begin()));
  return true;
}

std::vector<std::string> Items(TComboBox* Choice) {
  std::vector<std::string> out;
  for (int i = 0; i < Choice->Items()->Count(); ++i) out.push_back(Choice->Items()->Strings(i));
  return out;
}

}  // namespace

// An encoder's compression page: the quality where it loses detail, key
// frames where it makes other frames, the bit rate, and its own options
// from FFmpeg's table (bounded numbers as track bars, switches as check
// boxes, named values as lists); an encoder with nothing to set has no
// pages.
TEST_F(VXDSBackEnds, CodecPagesShowTheEncodersSettings) {
  namespace D = VXFormDriver;
  using TRow = TVXPropertyFrameForm::TRow;
  const std::string dir = Folder("vxds-codec-pages");
  UseAlsaConfig(dir);
  VXDShowSim::ListMachineDevices();
  VXDShowSim::AddLavfiVideoInput("Camera", "testsrc2=size=160x120:rate=25");
  const struct {
    const char* Codec;
    bool Video;
    std::vector<std::string> Rows, Absent;  // Rows empty: no pages
    std::function<void(TVXPropertyFrameForm*)> Check;
  } cases[] = {
      {"MPEG-4 part 2", true,
       {"Quality", "Key frame interval", "Bit rate", "Data partitioning", "Mpeg quant", "B strategy", "Motion est",
        "Qsquish"},
       // unbounded numbers, flag sets and texts
       {"Luma elim threshold", "Mpv flags", "Rc eq"},
       [](TVXPropertyFrameForm* F) {
         TRow* quality = F->FindRow(0, "Quality");
         TRow* keys = F->FindRow(0, "Key frame interval");
         TRow* rate = F->FindRow(0, "Bit rate");
         TRow* partitions = F->FindRow(0, "Data partitioning");
         TRow* motion = F->FindRow(0, "Motion est");
         TRow* squish = F->FindRow(0, "Qsquish");
         ASSERT_TRUE(quality->Slider && keys->Slider && rate->Choice && partitions->Switch && motion->Choice &&
                     squish->Slider);
         EXPECT_EQ(quality->Slider->Position(), 75);
         EXPECT_EQ(keys->Value->Caption(), "15");
         EXPECT_EQ(rate->Choice->Text(), "Constant quality");
         EXPECT_EQ(Items(rate->Choice)[1], "100 kbit/s");
         EXPECT_FALSE(partitions->Switch->Checked());
         EXPECT_EQ(Items(motion->Choice), (std::vector<std::string>{"zero", "epzs", "xone"}));
         EXPECT_EQ(motion->Choice->Text(), "epzs");
         EXPECT_EQ(squish->Slider->Max(), 990);  // 0 to 99 in tenths
         EXPECT_EQ(squish->Value->Caption(), "0.0");
         D::Slide(squish->Slider, 125);
         EXPECT_EQ(squish->Value->Caption(), "12.5");
         EXPECT_EQ(F->FindRow(0, "B strategy")->Slider->Max(), 2);
         EXPECT_NE(partitions->Switch->Hint().find("partitioning"), std::string::npos);  // FFmpeg's help
       }},
      {"MJPEG (Motion JPEG)", true, {"Quality", "Bit rate", "Huffman"}, {"Key frame interval"}, nullptr},  // key frames only
      {"FFmpeg video codec #1", true, {"Key frame interval", "Slicecrc", "Coder"}, {"Quality", "Bit rate"},  // lossless
       [](TVXPropertyFrameForm* F) {
         EXPECT_EQ(Items(F->FindRow(0, "Slicecrc")->Choice), (std::vector<std::string>{"auto", "off", "on"}));
       }},
      {"Windows Media Audio 2", false, {"Bit rate"}, {}, [](TVXPropertyFrameForm* F) {
         const std::vector<std::string> rates = Items(F->FindRow(0, "Bit rate")->Choice);
         ASSERT_GE(rates.size(), 3u);
         EXPECT_EQ(rates[0], "Default (128 kbit/s)");
         EXPECT_NE(std::find(rates.begin(), rates.end(), "64 kbit/s"), rates.end());
       }},
      {"PCM signed 16-bit little-endian", false, {}, {}, nullptr},
      {"PCM A-law / G.711 A-law", false, {}, {}, nullptr},  // a fixed rate
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Codec);
    TVXDirectShow ds;
    ds.SetVideoInput(0);
    ds.SetAudioInput(0);
    ASSERT_TRUE(ChooseCodec(ds, c.Video, c.Codec));
    ds.SetFileOutput(dir + "/pages.avi");
    const TVXPropertyPages pages = c.Video ? vxpVideoCodec : vxpAudioCodec;
    EXPECT_EQ(ds.ShowPropertyPages(pages, vxtFilter, true), !c.Rows.empty());
    if (c.Rows.empty()) {
      EXPECT_FALSE(ds.ShowPropertyPages(pages, vxtFilter, false));
      EXPECT_EQ(D::PendingModalHandlers(), 0);
      continue;
    }
    D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
      ASSERT_EQ(F->pgcPages->PageCount(), 1);
      EXPECT_EQ(F->pgcPages->Pages(0)->Caption(), "Compression");
      for (const std::string& r : c.Rows) EXPECT_NE(F->FindRow(0, r), nullptr) << r;
      for (const std::string& r : c.Absent) EXPECT_EQ(F->FindRow(0, r), nullptr) << r;
      if (c.Check) c.Check(F);
      D::Click(F->btnOK);
    });
    EXPECT_TRUE(ds.ShowPropertyPages(pages, vxtFilter, false));
  }

  // The encoder refuses an option it does not have or a value outside its
  // range.
  const struct {
    const char* Option;
    double Value;
    bool Opens;
  } options[] = {{"data_partitioning", 1, true}, {"data_partitioning", 5, false}, {"no_such_option", 1, false}};
  for (const auto& o : options) {
    SCOPED_TRACE(o.Option);
    TVXEncoderSettings s;
    s.Options = {{o.Option, o.Value}};
    EXPECT_EQ(TVXFFmpegEncoder::OpenVideo("mpeg4", 32, 24, 400000, s, false) != nullptr, o.Opens);
  }
}

namespace {

// One stream of a file as ffprobe reads it: its packets' sizes, whether
// each is a key frame, and the stream's bit rate.
struct TProbedStream {
  std::vector<int> Sizes;
  std::vector<bool> Keys;
  std::string BitRate;
};
struct TProbedFile {
  TProbedStream Streams[2];
};

TProbedFile Probe(const std::string& File) {
  TProbedFile out;
  const std::string lines = Output("ffprobe -v error -show_entries stream=index,bit_rate:packet=stream_index,size,flags "
                                   "-of csv '" + File + "'");
  for (size_t at = 0; at < lines.size();) {
    const size_t eol = std::min(lines.find('\n', at), lines.size());
    const std::string line = lines.substr(at, eol - at);
    int index = -1, size = 0;
    char text[32] = {};
    if (std::sscanf(line.c_str(), "packet,%d,%d,%31s", &index, &size, text) == 3 && index >= 0 && index < 2) {
      out.Streams[index].Sizes.push_back(size);
      out.Streams[index].Keys.push_back(text[0] == 'K');
    } else if (std::sscanf(line.c_str(), "stream,%d,%31s", &index, text) == 2 && index >= 0 && index < 2) {
      out.Streams[index].BitRate = text;
    }
    at = eol + 1;
  }
  return out;
}

}  // namespace

// What a person sets on the codecs' pages is what the capture's encoders
// do, seen in the files: key frames every 5 frames and a bit rate far
// above what the default quality gives, the sound's bit rate, an option of
// the encoder's own (MJPEG's standard Huffman tables instead of its
// optimal ones: larger pictures of a still scene); and what Cancel undid
// is not.
TEST_F(VXDSBackEnds, CodecPagesApplyToTheCapture) {
  namespace D = VXFormDriver;
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const std::string dir = Folder("vxds-codec-capture");
  UseAlsaConfig(dir);  // a microphone of silence
  VXDShowSim::ListMachineDevices();
  VXDShowSim::AddLavfiVideoInput("Camera", "testsrc2=size=160x120:rate=25");
  VXDShowSim::AddLavfiVideoInput("Bars", "smptebars=size=160x120:rate=25");  // every frame the same
  // Slides a track bar to the value Value of its setting.
  const auto slide = [](TVXPropertyFrameForm* F, const char* Row, int Value) {
    TVXPropertyFrameForm::TRow* r = F->FindRow(0, Row);
    ASSERT_TRUE(r && r->Slider) << Row;
    D::Slide(r->Slider, Value - r->Setting.Info.Min);
  };
  const auto choose = [](TVXPropertyFrameForm* F, const char* Row, const std::string& Item) {
    TVXPropertyFrameForm::TRow* r = F->FindRow(0, Row);
    ASSERT_TRUE(r && r->Choice) << Row;
    const std::vector<std::string> items = Items(r->Choice);
    const auto at = std::find(items.begin(), items.end(), Item);
    ASSERT_NE(at, items.end()) << Item;
    D::Select(r->Choice, int(at - items.begin()));
  };
  std::vector<std::unique_ptr<TVXDirectShow>> graphs;
  const auto graph = [&](const char* File, const char* Video, const char* Audio,
                         const std::string& Camera = "Camera") -> TVXDirectShow& {
    graphs.push_back(std::make_unique<TVXDirectShow>());
    TVXDirectShow& ds = *graphs.back();
    const std::vector<std::string>& cameras = ds.VideoInputs();
    const auto camera = std::find(cameras.begin(), cameras.end(), Camera);
    EXPECT_NE(camera, cameras.end()) << Camera;
    ds.SetVideoInput(int32_t(camera - cameras.begin()));
    EXPECT_TRUE(ChooseCodec(ds, true, Video)) << Video;
    if (Audio) {
      ds.SetAudioInput(0);
      EXPECT_TRUE(ChooseCodec(ds, false, Audio)) << Audio;
    }
    ds.SetFileOutput(dir + "/" + File);
    ds.Connect();
    return ds;
  };
  // Key frames every 5 frames at 3000 kbit/s.
  TVXDirectShow& rate = graph("rate.avi", "MPEG-4 part 2", nullptr);
  D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
    slide(F, "Key frame interval", 5);
    choose(F, "Bit rate", "3000 kbit/s");
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(rate.ShowPropertyPages(vxpVideoCodec, vxtFilter, false));
  // Video settings changed and cancelled; the sound at 64 kbit/s.
  TVXDirectShow& asf = graph("cancelled.asf", "Windows Media Video 8", "Windows Media Audio 2");
  D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
    slide(F, "Key frame interval", 3);
    slide(F, "Quality", 10);
    choose(F, "Bit rate", "500 kbit/s");
    D::Click(F->btnCancel);
  });
  EXPECT_FALSE(asf.ShowPropertyPages(vxpVideoCodec, vxtFilter, false));
  EXPECT_DOUBLE_EQ(asf.VideoCodecQuality(), 0.75);
  D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
    EXPECT_EQ(F->FindRow(0, "Key frame interval")->Value->Caption(), "15");
    EXPECT_EQ(F->FindRow(0, "Quality")->Slider->Position(), 75);
    EXPECT_EQ(F->FindRow(0, "Bit rate")->Choice->Text(), "Constant quality");
    D::Click(F->btnCancel);
  });
  EXPECT_FALSE(asf.ShowPropertyPages(vxpVideoCodec, vxtFilter, false));
  D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
    choose(F, "Bit rate", "64 kbit/s");
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(asf.ShowPropertyPages(vxpAudioCodec, vxtFilter, false));
  // The standard Huffman tables, and beside it the encoder's default.
  TVXDirectShow& standard = graph("standard.avi", "MJPEG (Motion JPEG)", nullptr, "Bars");
  D::OnModal<TVXPropertyFrameForm>([&](TVXPropertyFrameForm* F) {
    EXPECT_EQ(F->FindRow(0, "Huffman")->Choice->Text(), "optimal");
    choose(F, "Huffman", "default");
    D::Click(F->btnOK);
  });
  EXPECT_TRUE(standard.ShowPropertyPages(vxpVideoCodec, vxtFilter, false));
  graph("optimal.avi", "MJPEG (Motion JPEG)", nullptr, "Bars");

  for (auto& ds : graphs) ASSERT_EQ(ds->Run(), vxdsSuccess);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  for (auto& ds : graphs) ds->Stop();
  graphs.clear();

  const TProbedFile r = Probe(dir + "/rate.avi"), c = Probe(dir + "/cancelled.asf");
  const TProbedFile standardFile = Probe(dir + "/standard.avi"), optimalFile = Probe(dir + "/optimal.avi");
  // Key frames where the settings put them: every 5th, and every 15th
  // (the default) where 3 was cancelled.
  const auto keysEvery = [](const TProbedStream& s, size_t Every) {
    ASSERT_GE(s.Keys.size(), 2 * Every) << "too few frames captured";
    for (size_t i = 0; i < s.Keys.size(); ++i) EXPECT_EQ(s.Keys[i], i % Every == 0) << "frame " << i;
  };
  keysEvery(r.Streams[0], 5);
  keysEvery(c.Streams[0], 15);
  // The bit rate raised the stream far above the default quality's (the
  // two encoders give about the same at one quality).
  const auto perFrame = [](const TProbedStream& s) {
    double sum = 0;
    for (const int v : s.Sizes) sum += v;
    return s.Sizes.empty() ? 0.0 : sum / double(s.Sizes.size());
  };
  EXPECT_GT(perFrame(r.Streams[0]), 2 * perFrame(c.Streams[0]));
  EXPECT_EQ(c.Streams[1].BitRate, "64000");
  // The same picture in every frame: the standard tables take more bytes
  // for each than the optimal ones.
  const std::vector<int>& standardSizes = standardFile.Streams[0].Sizes;
  const std::vector<int>& optimalSizes = optimalFile.Streams[0].Sizes;
  ASSERT_FALSE(standardSizes.empty() || optimalSizes.empty()) << "no frames captured";
  EXPECT_GT(*std::min_element(standardSizes.begin(), standardSizes.end()),
            *std::max_element(optimalSizes.begin(), optimalSizes.end()));
}

namespace {

// The files in Dir by name, with their sizes.
std::vector<std::pair<std::string, uintmax_t>> FilesIn(const std::string& Dir) {
  std::vector<std::pair<std::string, uintmax_t>> out;
  for (const auto& e : std::filesystem::directory_iterator(Dir))
    out.push_back({e.path().filename().string(), e.is_regular_file() ? e.file_size() : 0});
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A compressor that cannot take what its input gives (encoders of fixed
// picture sizes at the camera's 160 x 120 or 640 x 480, sound encoders of
// other rates and channels at the microphone's 44.1 kHz stereo) would
// leave that input out of the file: Run refuses the capture and no file
// is made, whether the other input records or not. A media file as the
// input is held to the same: each of its streams that a chosen compressor
// is to take must reach the file (a compressor of a kind of stream the
// file does not hold loses nothing). Encoders that hand the work to a
// vendor's hardware core (OpenMAX IL) are not offered at all.
TEST_F(VXDSBackEnds, RunRefusesACaptureThatLosesAnInput) {
  const std::string dir = Folder("vxds-lost-input");
  const std::string out = Folder("vxds-lost-input/out");
  UseAlsaConfig(dir);
  // Clips of a second at the camera's size: pictures alone, and pictures
  // with sound at the microphone's rate and channels.
  const bool haveClips =
      HaveProgram("ffmpeg") && HaveProgram("ffprobe") &&
      std::system(("cd '" + dir +
                   "' && /usr/bin/ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=1 "
                   "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -map 0:v -c:v mjpeg clip-video.avi "
                   "-map 0:v -map 1:a -c:v mjpeg -c:a pcm_s16le -ac 2 clip-av.avi")
                      .c_str()) == 0;
  VXDShowSim::ListMachineDevices();
  VXDShowSim::AddLavfiVideoInput("Camera", "testsrc2=size=160x120:rate=25");
  VXDShowSim::AddLavfiVideoInput("Large", "testsrc2=size=640x480:rate=25");
  {
    TVXDirectShow ds;
    const std::vector<std::string>& video = ds.VideoCodecs();
    for (const char* name : {"OpenMAX IL H.264 video encoder", "OpenMAX IL MPEG-4 video encoder"})
      EXPECT_EQ(std::find(video.begin(), video.end(), name), video.end()) << name;
  }
  const struct {
    const char* Camera;  // none: no video input
    const char* VideoCodec;
    bool Microphone;
    const char* AudioCodec;
    bool Records;
    const char* Clip = nullptr;     // the file input, in place of the devices
    const char* Streams = nullptr;  // the recorded file's kinds of stream
  } cases[] = {
      {"Camera", "H.261", false, nullptr, false},
      {"Camera", "H.261", true, nullptr, false},
      {"Large", "H.261", true, nullptr, false},
      {"Camera", "H.263 / H.263-1996", false, nullptr, false},
      {"Large", "H.263 / H.263-1996", false, nullptr, false},
      {"Camera", "H.263 / H.263-1996", true, "PCM signed 16-bit little-endian", false},
      {"Camera", "DV (Digital Video)", false, nullptr, false},
      {"Large", "DV (Digital Video)", true, nullptr, false},
      {nullptr, nullptr, true, "G.723.1", false},
      {"Camera", nullptr, true, "G.722 ADPCM", false},
      {nullptr, nullptr, true, "G.726 ADPCM", false},
      {"Camera", "MPEG-4 part 2", true, "libgsm GSM Microsoft variant", false},
      // What each side takes records.
      {"Camera", "MPEG-4 part 2", true, "PCM signed 16-bit little-endian", true},
      {"Large", "H.263+ / H.263-1998 / H.263 version 2", false, nullptr, true},
      {nullptr, nullptr, true, "Windows Media Audio 2", true},
      // A media file as the input.
      {nullptr, "H.261", false, nullptr, false, "clip-video.avi"},
      {nullptr, "DV (Digital Video)", false, nullptr, false, "clip-video.avi"},
      {nullptr, "DV (Digital Video)", false, nullptr, false, "clip-av.avi"},
      {nullptr, "H.263 / H.263-1996", false, "PCM signed 16-bit little-endian", false, "clip-av.avi"},
      {nullptr, nullptr, false, "G.722 ADPCM", false, "clip-av.avi"},
      {nullptr, "MPEG-4 part 2", false, "G.726 ADPCM", false, "clip-av.avi"},
      {nullptr, "MPEG-4 part 2", false, "PCM signed 16-bit little-endian", true, "clip-av.avi", "video,audio"},
      {nullptr, "H.263+ / H.263-1998 / H.263 version 2", false, "Windows Media Audio 2", true, "clip-av.avi",
       "video,audio"},
      {nullptr, "MPEG-4 part 2", false, "G.722 ADPCM", true, "clip-video.avi", "video"},
  };
  const auto row = [&](const auto& c, const std::string& name) {
    TVXDirectShow ds;
    if (c.Camera) {
      const std::vector<std::string>& cameras = ds.VideoInputs();
      const auto at = std::find(cameras.begin(), cameras.end(), c.Camera);
      ASSERT_NE(at, cameras.end());
      ds.SetVideoInput(int32_t(at - cameras.begin()));
    }
    if (c.Microphone) ds.SetAudioInput(0);
    if (c.VideoCodec) {
      ASSERT_TRUE(ChooseCodec(ds, true, c.VideoCodec));
    }
    if (c.AudioCodec) {
      ASSERT_TRUE(ChooseCodec(ds, false, c.AudioCodec));
    }
    if (c.Clip) ds.SetFileInput(dir + "/" + c.Clip);
    ds.SetFileOutput(out + "/" + name);
    ds.Connect();
    ASSERT_TRUE(ds.Connected());
    if (c.Clip && c.Records) {
      // The whole clip goes into the file.
      EXPECT_TRUE(RunToTheEnd(ds));
    } else {
      EXPECT_EQ(ds.Run(), c.Records ? vxdsSuccess : vxdsError);
    }
    ds.Stop();
    ds.Disconnect();
    const auto files = FilesIn(out);
    if (c.Records) {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].first, name);
      if (c.Streams) {
        std::string kinds =
            Output("ffprobe -v error -show_entries stream=codec_type -of csv=p=0 '" + out + "/" + name + "'");
        while (!kinds.empty() && kinds.back() == '\n') kinds.pop_back();
        std::replace(kinds.begin(), kinds.end(), '\n', ',');
        EXPECT_EQ(kinds, c.Streams);
      }
    } else {
      EXPECT_TRUE(files.empty()) << files[0].first;
    }
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "capture-" + std::to_string(n++) + ".avi";
    if (c.Clip && !haveClips) continue;
    SCOPED_TRACE(name + " " + (c.Clip ? c.Clip : "") + " " + (c.Camera ? c.Camera : "-") + " " +
                 (c.VideoCodec ? c.VideoCodec : "-") + " " + (c.Microphone ? "microphone" : "-") + " " +
                 (c.AudioCodec ? c.AudioCodec : "-"));
    Folder("vxds-lost-input/out");
    row(c, name);
  }
  if (!haveClips) GTEST_SKIP() << "ffmpeg is not installed: the rows of a media file as the input did not run";
}

// The file takes its name when the capture ends. A folder of that name is
// refused when the graph starts, before anything is recorded; a capture
// that cannot be finished (the name became a folder meanwhile, the file may
// grow no further) posts an error event and stays whole under its
// temporary name instead of being deleted. A finished file has the mode
// any new file gets.
TEST_F(VXDSBackEnds, CaptureFileTakesItsNameOrIsKept) {
  if (!HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is not installed";
  const std::string dir = Folder("vxds-file-name");
  UseAlsaConfig(dir);
  VXDShowSim::ListMachineDevices();
  VXDShowSim::AddLavfiVideoInput("Camera", "testsrc2=size=160x120:rate=25");
  enum TTrouble { None, FolderBefore, FolderAfter, FileSizeLimit };
  const struct {
    const char* What;
    TTrouble Trouble;
    mode_t Umask;
    mode_t Mode;  // of the finished file
  } cases[] = {
      {"a free name", None, 022, 0644},
      {"a free name, another umask", None, 007, 0660},
      {"a folder", FolderBefore, 022, 0},
      {"a folder made during the capture", FolderAfter, 022, 0},
      {"a full disk", FileSizeLimit, 022, 0},
  };
  const auto row = [&](const auto& c) {
    const std::string out = Folder("vxds-file-name/out");
    const std::string target = out + "/capture.avi";
    if (c.Trouble == FolderBefore) {
      std::filesystem::create_directory(target);
      std::ofstream(target + "/keep.txt") << "kept";
    }
    const mode_t oldMask = umask(c.Umask);
    TVXDirectShow ds;
    ds.SetVideoInput(0);  // raw frames of 57600 bytes
    ds.SetFileOutput(target);
    ds.Connect();
    ASSERT_TRUE(ds.Connected());
    // The temporary file, once it holds at least Bytes (5 s at most).
    const auto waitForData = [&](uintmax_t Bytes) {
      for (int i = 0; i < 500; ++i) {
        for (const auto& [name, size] : FilesIn(out))
          if (name != "capture.avi" && size >= Bytes) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    // Whether an EC_ERRORABORT event came (Wait: polls for 5 s at most).
    const auto errorEvent = [&](bool Wait) {
      for (int i = 0; i < (Wait ? 500 : 1); ++i) {
        int32_t code = 0;
        while (ds.GetEventCode(code))
          if (code == EC_ERRORABORT) return true;
        if (Wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return false;
    };
    struct rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    void (*oldSignal)(int) = SIG_DFL;
    if (c.Trouble == FileSizeLimit) {
      // Writes beyond 48 KiB fail (EFBIG) as on a full disk.
      oldSignal = std::signal(SIGXFSZ, SIG_IGN);
      struct rlimit limit = oldLimit;
      limit.rlim_cur = 48 * 1024;
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    const TVXDSRunResult run = ds.Run();
    EXPECT_EQ(run, c.Trouble == FolderBefore ? vxdsError : vxdsSuccess);
    if (c.Trouble == FolderAfter) {
      EXPECT_TRUE(waitForData(40000));  // a frame or so recorded
      std::filesystem::create_directory(target);
    }
    if (c.Trouble == FileSizeLimit) {
      EXPECT_TRUE(errorEvent(true));
    }
    ds.Stop();
    if (c.Trouble == FileSizeLimit) {
      setrlimit(RLIMIT_FSIZE, &oldLimit);
      std::signal(SIGXFSZ, oldSignal);
    }
    umask(oldMask);
    if (c.Trouble != FileSizeLimit) {
      EXPECT_EQ(errorEvent(false), c.Trouble == FolderAfter);
    }
    ds.Disconnect();
    const auto files = FilesIn(out);
    switch (c.Trouble) {
      case None: {
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(files[0].first, "capture.avi");
        struct stat st{};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.Mode);
        break;
      }
      case FolderBefore:
        ASSERT_EQ(files.size(), 1u);  // the folder alone, as it was
        EXPECT_TRUE(std::filesystem::is_directory(target));
        EXPECT_EQ(ReadAll(target + "/keep.txt"), "kept");
        break;
      case FolderAfter:
      case FileSizeLimit: {
        // The folder (when made) and the capture under its temporary name.
        ASSERT_EQ(files.size(), c.Trouble == FolderAfter ? 2u : 1u);
        const auto& kept = files[0].first == "capture.avi" ? files[1] : files[0];
        EXPECT_EQ(kept.first.rfind(".capture.avi.", 0), 0u) << kept.first;
        EXPECT_GE(kept.second, c.Trouble == FolderAfter ? 40000u : 32768u);
        EXPECT_EQ(std::filesystem::is_directory(target), c.Trouble == FolderAfter);
        if (c.Trouble == FolderAfter) {
          // Finished whole: its frames read back.
          const std::string probe = Output("ffprobe -v error -count_frames -show_entries "
                                           "stream=codec_type,width,height,nb_read_frames -of csv '" +
                                           out + "/" + kept.first + "'");
          int frames = 0;
          EXPECT_EQ(std::sscanf(probe.c_str(), "stream,video,160,120,%d", &frames), 1) << probe;
          EXPECT_GE(frames, 1);
        }
        break;
      }
    }
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    row(c);
  }
}
