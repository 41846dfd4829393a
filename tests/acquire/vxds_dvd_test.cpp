// DVD graphs over libdvdnav on small discs authored with dvdauthor from
// ffmpeg-made MPEG-2 clips: two titles (2 s of 2 chapters and 3 s of 3
// chapters) and a title menu with two buttons; and titles whose sound is
// LPCM, DTS and 5.1 AC-3. Each disc is made once and shared by the test
// processes (under a lock); the frames shown and the sound played are
// compared with ffmpeg's decode of the same clips.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "acquire/dshow_sim.h"
#include "acquire/vxds.h"
#include "core/bitmap.h"
#include "core/startup.h"

namespace {

namespace fs = std::filesystem;

const char* const kMissing[] = {"ffmpeg", "spumux", "dvdauthor"};

// A disc's video and programme-stream settings, as DVD authoring takes them.
const std::string kDvdVideo = "-c:v mpeg2video -b:v 1500k -g 5 -bf 0 -aspect 4:3 -pix_fmt yuv420p ";
const std::string kDvdMux = " -f dvd -muxrate 10080000 -packetsize 2048 ";

// An empty folder beside Dir where a disc is made before it is renamed.
std::string MakingFolder(const std::string& Dir) {
  const std::string tmp = Dir + ".making." + std::to_string(getpid());
  fs::remove_all(tmp);
  fs::create_directories(tmp);
  return tmp;
}

// Makes the disc in a new folder and renames it into place; "" when a tool
// is missing or failed.
std::string MakeDisc(const std::string& Dir) {
  const std::string tmp = MakingFolder(Dir);
  const std::string script =
      "cd '" + tmp +
      "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=2 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=2 -f lavfi -i testsrc=size=720x576:rate=25:duration=3 -f "
      "lavfi -i color=c=navy:size=720x576:rate=25:duration=0.4 -f lavfi -i "
      "color=c=black@0:size=720x576:duration=0.04,format=rgba,drawbox=x=40:y=40:w=200:h=100:color=red@1:t=fill,"
      "drawbox=x=400:y=300:w=200:h=100:color=red@1:t=fill -f lavfi -i sine=frequency=440:sample_rate=48000:duration=3 "
      "-map 0:v -map 1:a " + kDvdVideo + "-c:a ac3 -b:a 64k -ac 2" + kDvdMux + "t1.mpg -map 2:v -map 5:a " + kDvdVideo +
      "-c:a ac3 -b:a 64k -ac 2" + kDvdMux + "t2.mpg -map 3:v " + kDvdVideo + kDvdMux +
      "menu.mpg -map 4:v -frames:v 1 hl.png && " +
      "printf '%s' '<subpictures format=\"PAL\"><stream><spu start=\"00:00:00.00\" force=\"yes\" "
      "highlight=\"hl.png\" select=\"hl.png\"><button name=\"b1\" x0=\"40\" y0=\"40\" x1=\"240\" y1=\"140\"/>"
      "<button name=\"b2\" x0=\"400\" y0=\"300\" x1=\"600\" y1=\"400\"/></spu></stream></subpictures>' > spu.xml && "
      "spumux -P spu.xml < menu.mpg > menu_spu.mpg 2> /dev/null && "
      "printf '%s' '<dvdauthor dest=\"disc\"><vmgm><fpc>jump title 1;</fpc><menus><pgc entry=\"title\">"
      "<vob file=\"menu_spu.mpg\" pause=\"inf\"/><button name=\"b1\">jump title 1;</button>"
      "<button name=\"b2\">jump title 2;</button></pgc></menus></vmgm><titleset><titles>"
      "<pgc><vob file=\"t1.mpg\" chapters=\"0,1.000\"/></pgc>"
      "<pgc><vob file=\"t2.mpg\" chapters=\"0,0.600,1.400\"/></pgc></titles></titleset></dvdauthor>' > dvd.xml && "
      "VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > /dev/null 2>&1";
  if (std::system(script.c_str()) != 0 || !fs::exists(tmp + "/disc/VIDEO_TS/VTS_01_1.VOB")) {
    fs::remove_all(tmp);
    return "";
  }
  fs::rename(tmp, Dir);
  return Dir;
}

// The disc of three title sets of two seconds each: title 1 with LPCM sound
// (a 440 Hz tone), title 2 with DTS sound (660 Hz), both 16-bit stereo at
// 48 kHz; titles 3 and 4 with 5.1 AC-3 sound, the tone in the centre alone
// (440 Hz), and in the surrounds alone (660 Hz on the left, 880 Hz on the
// right).
std::string MakeSoundDisc(const std::string& Dir) {
  const std::string tmp = MakingFolder(Dir);
  const std::string surround = "-c:a ac3 -b:a 448k" + kDvdMux;
  const std::string script =
      "cd '" + tmp +
      "' && ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=2 -f lavfi -i "
      "sine=frequency=440:sample_rate=48000:duration=2 -f lavfi -i sine=frequency=660:sample_rate=48000:duration=2 "
      "-f lavfi -i sine=frequency=880:sample_rate=48000:duration=2 -filter_complex "
      "'[1:a]pan=5.1(side)|FC=c0[centre];[2:a][3:a]amerge=inputs=2,pan=5.1(side)|SL=c0|SR=c1[sides]' "
      "-map 0:v -map 1:a " + kDvdVideo + "-c:a pcm_dvd -ac 2" + kDvdMux + "lpcm.mpg -map 0:v -map 2:a " + kDvdVideo +
      "-strict -2 -c:a dca -ac 2 -b:a 768k" + kDvdMux + "dts.mpg -map 0:v -map '[centre]' " + kDvdVideo + surround +
      "centre.mpg -map 0:v -map '[sides]' " + kDvdVideo + surround + "sides.mpg && "
      "printf '%s' '<dvdauthor dest=\"disc\"><vmgm><fpc>jump title 1;</fpc></vmgm>"
      "<titleset><titles><pgc><vob file=\"lpcm.mpg\"/></pgc></titles></titleset>"
      "<titleset><titles><pgc><vob file=\"dts.mpg\"/></pgc></titles></titleset>"
      "<titleset><titles><pgc><vob file=\"centre.mpg\"/></pgc><pgc><vob file=\"sides.mpg\"/></pgc></titles>"
      "</titleset></dvdauthor>' > dvd.xml && "
      "VIDEO_FORMAT=PAL dvdauthor -x dvd.xml > /dev/null 2>&1";
  if (std::system(script.c_str()) != 0 || !fs::exists(tmp + "/disc/VIDEO_TS/VTS_03_1.VOB")) {
    fs::remove_all(tmp);
    return "";
  }
  fs::rename(tmp, Dir);
  return Dir;
}

// A shared disc, made by the first test process that needs it.
std::string Disc(std::string& Why, const std::string& Name = "dvd-fixture-4",
                 std::string (*Make)(const std::string&) = MakeDisc) {
  for (const char* tool : kMissing)
    if (std::system(("command -v " + std::string(tool) + " > /dev/null 2>&1").c_str()) != 0) {
      Why = std::string(tool) + " is not installed";
      return "";
    }
  const std::string dir = std::string(VX_BINARY_DIR) + "/tests/" + Name;
  const int lock = open((dir + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
  if (lock >= 0) flock(lock, LOCK_EX);
  std::string made = fs::exists(dir + "/disc/VIDEO_TS/VIDEO_TS.IFO") ? dir : Make(dir);
  if (lock >= 0) close(lock);
  if (made.empty()) Why = "the disc could not be authored";
  return made;
}

class VXDSDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    VXDShowSim::Reset();
    std::string why;
    fDir = Disc(why);
    if (fDir.empty()) GTEST_SKIP() << why;
    // The disc's sound goes nowhere.
    std::ofstream(fDir + "/asound.conf") << "pcm.!default { type null }\n";
    setenv("ALSA_CONFIG_PATH", (fDir + "/asound.conf").c_str(), 1);
  }
  void TearDown() override { VXDShowSim::Reset(); }
  TVXLibraryGuard fLibrary;
  std::string fDir;
};

// ffmpeg's decode of frames of a clip (in increasing order; all of them when
// none are named), each as top-down rows of blue, green and red.
std::vector<std::vector<uint8_t>> Reference(const std::string& Clip, const std::vector<int>& Frames) {
  std::string select;
  for (int n : Frames) select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(n) + ")";
  const std::string cmd = "ffmpeg -nostdin -v error -i '" + Clip + "' " +
                          (select.empty() ? "" : "-vf 'select=" + select + "' ") +
                          "-vsync 0 -f rawvideo -pix_fmt bgr24 -";
  std::vector<uint8_t> all;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.insert(all.end(), buf, buf + n);
    pclose(p);
  }
  const size_t frame = size_t(720 * 576 * 3);
  std::vector<std::vector<uint8_t>> out;
  for (size_t at = 0; at + frame <= all.size(); at += frame) out.emplace_back(all.begin() + at, all.begin() + at + frame);
  return out;
}

// The renderer's picture as top-down rows of blue, green and red (empty
// when it is not 720 x 576).
std::vector<uint8_t> Shown(TVXDirectShow& ds) {
  TVXBitmap b;
  ds.GetSample(&b, false);
  if (b.Width() != 720 || b.Height() != 576) return {};
  std::vector<uint8_t> out(size_t(720 * 576 * 3));
  for (int y = 0; y < 576; ++y)
    std::memcpy(out.data() + size_t(y) * 720 * 3, b.Scanline(y), size_t(720 * 3));
  return out;
}

// Mean difference per byte between two pictures of 720 x 576.
double Difference(const std::vector<uint8_t>& Got, const std::vector<uint8_t>& Want) {
  if (Got.size() != size_t(720 * 576 * 3) || Want.size() != Got.size()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < Got.size(); ++i) sum += std::abs(int(Got[i]) - int(Want[i]));
  return sum / double(Got.size());
}

// Mean difference per byte between the renderer's picture and a top-down
// reference frame of 720 x 576.
double Difference(TVXDirectShow& ds, const std::vector<uint8_t>& Want) { return Difference(Shown(ds), Want); }

// Which of frames N - 1, N and N + 1 of a clip the picture is nearest to
// (the neighbouring frames of ffmpeg's test pattern differ by less than a
// level per byte).
size_t Nearest(const std::vector<uint8_t>& Picture, const std::vector<std::vector<uint8_t>>& Frames, size_t N) {
  size_t nearest = N;
  for (const size_t other : {N - 1, N + 1})
    if (other < Frames.size() && Difference(Picture, Frames[other]) < Difference(Picture, Frames[nearest]))
      nearest = other;
  return nearest;
}

// Waits (20 s at most, for a busy machine) until Done holds.
bool Eventually(const std::function<bool()>& Done) {
  for (int i = 0; i < 2000; ++i) {
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return Done();
}

}  // namespace

// The disc's answers: volumes, titles, chapters, the disc's identity, and
// where first play starts.
TEST_F(VXDSDisc, PropertiesComeFromTheDisc) {
  TVXDirectShow ds;
  ds.SetDVDInputPath(fDir + "/disc");
  ds.Connect();
  ASSERT_TRUE(ds.Connected());
  const struct {
    const char *Prop, *Sub, *Answer;
  } props[] = {{"NUMOFTITLES", "", "2"},   {"numofvolumes", "", "1"}, {"VOLUME", "", "1"},
               {"SIDE", "", "1"},          {"NUMOFCHAPTERS", "1", "2"}, {"NumOfChapters", "2", "3"},
               {"NUMOFCHAPTERS", "x", "2"}, {"bogus", "", "Invalid Property"}};
  for (const auto& p : props) EXPECT_EQ(ds.DVDGetProperty(p.Prop, p.Sub), p.Answer) << p.Prop << " " << p.Sub;
  const std::string id = ds.DVDGetProperty("DISCID", "");
  EXPECT_EQ(id.size(), 16u);
  EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF"), std::string::npos) << id;
  EXPECT_NE(id, "0000000000000000");
  ds.Pause();
  EXPECT_TRUE(Eventually([&] { return ds.DVDGetProperty("TITLE", "") == "1"; }));
  EXPECT_EQ(ds.DVDGetProperty("CHAPTER", ""), "1");
  EXPECT_EQ(ds.DVDGetProperty("TOTALTITLETIME", ""), "00: 00: 02: 00");
  ds.Disconnect();
  // The same disc has the same identity.
  TVXDirectShow again;
  again.SetDVDInputPath(fDir + "/disc");
  again.Connect();
  EXPECT_EQ(again.DVDGetProperty("DISCID", ""), id);
}

// Chapter jumps while paused show each chapter's first picture, which is
// ffmpeg's decode of that frame of the title's clip.
TEST_F(VXDSDisc, ChapterJumpsShowTheirFirstPicture) {
  TVXDirectShow ds;
  ds.SetDVDInputPath(fDir + "/disc");
  ds.Connect();
  ds.Pause();
  // dvdauthor puts chapters on the disc's video units: title 2's are at 0,
  // 0.6 and 1.4 s.
  const std::vector<std::vector<uint8_t>> t1 = Reference(fDir + "/t1.mpg", {0, 25}),
                                          t2 = Reference(fDir + "/t2.mpg", {0, 35});
  ASSERT_EQ(t1.size(), 2u);
  ASSERT_EQ(t2.size(), 2u);
  const struct {
    int Title, Chapter;
    const std::vector<uint8_t>* Want;
    const char* Time;
  } jumps[] = {{1, 2, &t1[1], "00: 00: 01: 00"},
               {2, 3, &t2[1], "00: 00: 01: 10"},
               {2, 1, &t2[0], "00: 00: 00: 00"},
               {1, 1, &t1[0], "00: 00: 00: 00"}};
  for (const auto& j : jumps) {
    SCOPED_TRACE(std::to_string(j.Title) + "." + std::to_string(j.Chapter));
    ds.DVDPlayAt(j.Title, j.Chapter);
    EXPECT_TRUE(Eventually([&] { return Difference(ds, *j.Want) < 1; })) << Difference(ds, *j.Want);
    EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), std::to_string(j.Title));
    EXPECT_EQ(ds.DVDGetProperty("CHAPTER", ""), std::to_string(j.Chapter));
    EXPECT_EQ(ds.DVDGetProperty("TIME", ""), j.Time);
  }
  // Neighbouring pictures differ: the comparison tells frames apart.
  EXPECT_GT(Difference(ds, t1[1]), 1);
}

// The title menu shows its picture, also when asked for before the graph
// ran; a point on a button selects it, and activating it plays the
// button's title.
TEST_F(VXDSDisc, MenuButtonsJumpToTheirTitles) {
  const std::vector<std::vector<uint8_t>> frames = Reference(fDir + "/menu.mpg", {0});
  ASSERT_EQ(frames.size(), 1u);
  const std::vector<uint8_t>& menu = frames[0];
  const struct {
    int X, Y;
    const char* Title;
  } buttons[] = {{500, 350, "2"}, {100, 80, "1"}};
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.Title);
    TVXDirectShow ds;
    ds.SetDVDInputPath(fDir + "/disc");
    ds.Connect();
    ds.DVDShowMenu(vxdmTITLE);  // before the disc was read at all
    ds.Pause();
    EXPECT_TRUE(Eventually([&] { return Difference(ds, menu) < 1; })) << Difference(ds, menu);
    EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), "0");  // in a menu
    ds.DVDSelectAt(b.X, b.Y);
    ds.DVDActivateButton();
    EXPECT_TRUE(Eventually([&] { return ds.DVDGetProperty("TITLE", "") == b.Title; }))
        << ds.DVDGetProperty("TITLE", "");
  }
}

namespace {

// A time answer ("HH: MM: SS: FF" at 25 frames a second) in frames; -1 for
// another answer.
int Frames(const std::string& Time) {
  int h = 0, m = 0, sec = 0, f = 0;
  if (std::sscanf(Time.c_str(), "%d: %d: %d: %d", &h, &m, &sec, &f) != 4) return -1;
  return ((h * 60 + m) * 60 + sec) * 25 + f;
}

}  // namespace

// Jumps to the time of every picture of both titles while paused show
// ffmpeg's frame at that time of the title's clip (the first and the last,
// those that start the disc's video units and those between), and the time
// answer is that time; a time at or past the title's end changes nothing.
TEST_F(VXDSDisc, TimeJumpsShowTheFrameAtThatTime) {
  TVXDirectShow ds;
  ds.SetDVDInputPath(fDir + "/disc");
  ds.Connect();
  ds.Pause();
  // Each jump below is seen by its picture replacing the one before: the
  // first picture of first play must be on show before the first jump, or
  // its late coming is taken for the jump's picture and every later jump
  // is judged by the picture of the jump before it.
  const std::vector<std::vector<uint8_t>> first = Reference(fDir + "/t1.mpg", {0});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(Eventually([&] { return ds.DVDGetProperty("TITLE", "") == "1" && Difference(ds, first[0]) < 1; }))
      << Difference(ds, first[0]);
  const struct {
    int Title;
    const char* Clip;
  } titles[] = {{2, "t2.mpg"}, {1, "t1.mpg"}};
  std::vector<uint8_t> shown = Shown(ds);
  std::string wrong;
  for (const auto& t : titles) {
    const std::vector<std::vector<uint8_t>> frames = Reference(fDir + "/" + t.Clip, {});
    ASSERT_GE(frames.size(), 50u) << t.Clip;
    // Seven pictures on from one jump to the next, through every picture:
    // the picture on show never neighbours the one asked for.
    const size_t count = frames.size();
    ASSERT_NE(count % 7, 0u);
    for (size_t k = 0, n = 0; k < count; ++k, n = (n + 7) % count) {
      ds.DVDPlayAt(t.Title, 0, 0, int(n / 25), int(n % 25));
      std::vector<uint8_t> now;
      Eventually([&] {
        now = Shown(ds);
        return Difference(now, shown) > 0.1;
      });
      shown = now;
      const size_t nearest = Nearest(now, frames, n);
      char time[32];
      std::snprintf(time, sizeof time, "00: 00: %02d: %02d", int(n / 25), int(n % 25));
      const std::string title = ds.DVDGetProperty("TITLE", ""), answer = ds.DVDGetProperty("TIME", "");
      if (nearest != n || Difference(now, frames[n]) >= 1 || title != std::to_string(t.Title) || answer != time)
        wrong += "\n  title " + std::to_string(t.Title) + " picture " + std::to_string(n) + ": shows " +
                 std::to_string(nearest) + " (off by " + std::to_string(Difference(now, frames[n])) + "), answers " +
                 title + " " + answer;
    }
  }
  EXPECT_EQ(wrong, "");
  // Past the end of title 1: the last jump's picture and place stay.
  const std::string title = ds.DVDGetProperty("TITLE", ""), time = ds.DVDGetProperty("TIME", "");
  for (const int seconds : {2, 7}) {
    ds.DVDPlayAt(1, 0, 0, seconds, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(ds.DVDGetProperty("TITLE", ""), title) << seconds;
    EXPECT_EQ(ds.DVDGetProperty("TIME", ""), time) << seconds;
    EXPECT_LT(Difference(ds, shown), 0.1) << seconds;
  }
}

// Backwards play from a time steps back through the title: the time answer
// decreases, each time with ffmpeg's frame of that time on show.
TEST_F(VXDSDisc, BackwardsPlayStepsBackInTime) {
  TVXDirectShow ds;
  ds.SetDVDInputPath(fDir + "/disc");
  ds.Connect();
  ds.Pause();
  std::vector<int> all(50);
  for (int n = 0; n < 50; ++n) all[size_t(n)] = n;
  const std::vector<std::vector<uint8_t>> t2 = Reference(fDir + "/t2.mpg", all);
  ASSERT_EQ(t2.size(), 50u);
  ASSERT_TRUE(Eventually([&] { return ds.DVDGetProperty("TITLE", "") == "1"; }));
  ds.DVDPlayAt(2, 0, 0, 1, 10);
  ASSERT_TRUE(Eventually([&] { return Difference(ds, t2[35]) < 1; }));
  ds.DVDPlayAdvanced(false, 1.0);
  ds.Run();
  // The times seen until two steps back, each one's picture shown (a
  // picture forward may come first, as running starts).
  std::vector<int> seen;
  std::set<int> matched;  // the times seen below the start with their picture
  EXPECT_TRUE(Eventually([&] {
    const int now = Frames(ds.DVDGetProperty("TIME", ""));
    if (now < 0) return false;
    if (seen.empty() || seen.back() != now) seen.push_back(now);
    if (now < 35 && !matched.count(now) && Difference(ds, t2[size_t(now)]) < 1) matched.insert(now);
    return matched.size() >= 2 && seen.back() < 15 && matched.count(seen.back());
  }));
  std::string told = "times";
  for (int f : seen) told += " " + std::to_string(f) + (matched.count(f) ? "*" : "");
  ASSERT_FALSE(seen.empty());
  EXPECT_GE(matched.size(), 2u) << told;
  for (size_t i = 1; i < seen.size(); ++i)
    if (seen[i - 1] < 35) {
      EXPECT_LT(seen[i], seen[i - 1]) << told;
    }
  for (int f : seen) EXPECT_LE(f, 36) << told;
  ds.Stop();
}

// Backwards play started from each of the last ten pictures of a title (at
// once and four times the speed) goes on from the picture on show and stays
// in the title: the first picture that follows is an earlier one of the
// title, with its time, rather than one from past the title's end (the menu
// or the next title, which its commands lead to).
TEST_F(VXDSDisc, BackwardsPlayFromTheTitlesEndStaysInTheTitle) {
  const std::vector<std::vector<uint8_t>> t2 = Reference(fDir + "/t2.mpg", {});
  ASSERT_GE(t2.size(), 50u);
  struct TPlayer {
    int From;
    double Speed;
    std::unique_ptr<TVXDirectShow> ds;
    std::vector<std::string> seen;  // the title and time answers, as they changed
    bool Done = false;
  };
  // Ten graphs on the disc, each paused on its picture, all run at once.
  std::vector<TPlayer> players;
  for (int k = 0; k < 10; ++k) {
    TPlayer p{int(t2.size()) - 10 + k, k % 2 ? 4.0 : 1.0, std::make_unique<TVXDirectShow>(), {}};
    p.ds->SetDVDInputPath(fDir + "/disc");
    p.ds->Connect();
    p.ds->Pause();
    p.ds->DVDPlayAt(2, 0, 0, p.From / 25, p.From % 25);
    players.push_back(std::move(p));
  }
  for (TPlayer& p : players) {
    ASSERT_TRUE(Eventually([&] { return Nearest(Shown(*p.ds), t2, size_t(p.From)) == size_t(p.From); }))
        << "picture " << p.From;
    p.ds->DVDPlayAdvanced(false, p.Speed);
  }
  for (TPlayer& p : players) p.ds->Run();
  // Until each one's place has changed twice, or reached the title's start
  // (where play goes on forwards).
  EXPECT_TRUE(Eventually([&] {
    bool all = true;
    for (TPlayer& p : players) {
      if (p.Done) continue;
      const std::string now = p.ds->DVDGetProperty("TITLE", "") + " " + p.ds->DVDGetProperty("TIME", "");
      if (p.seen.empty() || p.seen.back() != now) p.seen.push_back(now);
      p.Done = p.seen.size() >= 3 || now == "2 00: 00: 00: 00";
      all = all && p.Done;
    }
    return all;
  }));
  for (TPlayer& p : players) {
    p.ds->Stop();
    std::string told = "from " + std::to_string(p.From) + " at " + std::to_string(p.Speed) + ":";
    for (const std::string& a : p.seen) told += " [" + a + "]";
    EXPECT_TRUE(p.Done) << told;
    int before = p.From + 1;
    for (const std::string& a : p.seen) {
      EXPECT_EQ(a.substr(0, 2), "2 ") << told;
      const int now = Frames(a.substr(std::min<size_t>(2, a.size())));
      EXPECT_LT(now, before) << told;
      before = now;
    }
  }
}

namespace {

// The disc of LPCM and DTS sound, and a configuration of ALSA in a folder of
// the test's own whose default output writes raw samples to out.raw.
class VXDSSoundDisc : public ::testing::Test {
 protected:
  void SetUp() override {
    VXDShowSim::Reset();
    std::string why;
    fDir = Disc(why, "dvd-sound-fixture-2", MakeSoundDisc);
    if (fDir.empty()) GTEST_SKIP() << why;
    fOut = ::testing::TempDir() + "/vxdvd-sound-" + std::to_string(getpid());
    fs::create_directories(fOut);
    std::ofstream(fOut + "/asound.conf") << "pcm.!default { type file slave.pcm \"nullout\" file \"" << fOut
                                         << "/out.raw\" format \"raw\" }\npcm.nullout { type null }\n";
    setenv("ALSA_CONFIG_PATH", (fOut + "/asound.conf").c_str(), 1);
  }
  void TearDown() override {
    VXDShowSim::Reset();
    if (!fOut.empty()) fs::remove_all(fOut);
  }
  TVXLibraryGuard fLibrary;
  std::string fDir, fOut;
};

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The largest magnitude of one side's samples in 16-bit stereo.
int Loudest(const std::string& S16, int Side) {
  int loudest = 0;
  for (size_t i = size_t(Side) * 2; i + 1 < S16.size(); i += 4)
    loudest = std::max(loudest, std::abs(int(int16_t(uint16_t(uint8_t(S16[i]) | uint8_t(S16[i + 1]) << 8)))));
  return loudest;
}

// Whether 16-bit stereo holds Part somewhere, each sample within 2 of
// Part's: AC-3 fills the bits of silent channels with noise from where its
// decoding began, which moves a mix by a step of rounding now and then.
bool Holds(const std::string& Got, const std::string& Part) {
  const auto sample = [](const std::string& S, size_t At) {
    return int(int16_t(uint16_t(uint8_t(S[At]) | uint8_t(S[At + 1]) << 8)));
  };
  for (size_t at = 0; at + Part.size() <= Got.size(); at += 4) {
    size_t i = 0;
    while (i + 1 < Part.size() && std::abs(sample(Got, at + i) - sample(Part, i)) <= 2) i += 2;
    if (i + 1 >= Part.size()) return true;
  }
  return false;
}

}  // namespace

// A title's sound is played as ffmpeg decodes it to two channels, also after
// a jump from one title to the next: LPCM and DTS stereo as they are, 5.1
// AC-3 mixed down with its centre (the dialogue of most discs) and its
// surrounds. The samples written to ALSA hold a quarter of a second of
// ffmpeg's decode of each title's clip, sample for sample (within AC-3's
// noise).
TEST_F(VXDSSoundDisc, SoundIsPlayedInStereo) {
  const struct {
    int Title;
    const char* Clip;
  } titles[] = {{1, "lpcm.mpg"}, {2, "dts.mpg"}, {3, "centre.mpg"}, {4, "sides.mpg"}};
  std::vector<std::string> parts;
  for (const auto& t : titles) {
    const std::string want = fOut + "/want.s16";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -i '" + fDir + "/" + t.Clip + "' -map 0:a -ac 2 -f s16le '" +
                           want + "'").c_str()),
              0);
    const std::string decoded = ReadAll(want);
    ASSERT_GE(decoded.size(), size_t(48000 * 4)) << t.Clip;
    // A quarter of a second from half a second in.
    parts.push_back(decoded.substr(48000 * 2, 12000 * 4));
    // Both sides hold the tone (silence would match silence).
    for (const int side : {0, 1}) EXPECT_GT(Loudest(parts.back(), side), 500) << t.Clip << " side " << side;
  }
  const auto written = [&] {
    std::error_code ec;
    const uintmax_t n = fs::file_size(fOut + "/out.raw", ec);
    return ec ? uintmax_t(0) : n;
  };
  {
    TVXDirectShow ds;
    ds.SetDVDInputPath(fDir + "/disc");
    ds.Connect();
    ASSERT_TRUE(ds.Connected());
    ds.Pause();
    ASSERT_TRUE(Eventually([&] { return ds.DVDGetProperty("TITLE", "") == "1"; }));
    ds.Run();
    // A second and three quarters of each title, the next one jumped to before
    // the one before ends.
    uintmax_t until = 0;
    for (const auto& t : titles) {
      SCOPED_TRACE(t.Clip);
      ds.DVDPlayAt(t.Title, 1);
      until = written() + 48000 * 4 * 7 / 4;
      EXPECT_TRUE(Eventually([&] { return written() >= until; })) << written();
    }
    ds.Stop();
    ds.Disconnect();
  }
  const std::string got = ReadAll(fOut + "/out.raw");
  for (size_t k = 0; k < parts.size(); ++k)
    EXPECT_TRUE(Holds(got, parts[k])) << titles[k].Clip << ": no quarter second of ffmpeg's samples in " << got.size()
                                      << " bytes";
}
