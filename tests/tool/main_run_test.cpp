// Runs of the built program (and of its test build whose quantiser is a script).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "core/bitmap.h"
#include "io/vexlaneio.h"
#include "tool/tarvello_main.h"
#include "tool_test_util.h"

using tooltest::RunProgram;
using tooltest::TempDir;

// The environment is copied into the child's below, with TMPDIR replaced so the program's
// temporary files land in the workspace's own folder.
extern char** environ;

namespace {

const std::string kProgram = std::string(VX_BINARY_DIR) + "/tarvello";
const std::string kFakeProgram = std::string(VX_BINARY_DIR) + "/tool/tarvello_fakequant";
const std::string kSamples = std::string(VX_SOURCE_DIR) + "/samples";

// Every run's standard output starts with this banner, so each expectation is built as kBanner
// plus what follows it.
const std::string kBanner =
    "Tarvello V1.04    (c) 2026 The Tarvello developers\n"
    "                  tarvello@example.org / Free for any use\n"
    "                  (make use of pngquant library - https://pngquant.org)\n"
    "\n";

// Printed after the banner when the arguments are incomplete or unreadable; it ends in a blank
// line.
const std::string kSynopsis =
    "TARVELLO /out:dir /_dpi|all|copy /dip:n [/8] [/l] [/m] [/r] [/?] image1 [image2 ...]\n\n";

// A work folder with a private temporary folder and a tree icons/ of sample PNGs.
struct Workspace {
  // Owns the work folder; each Workspace gets a fresh one, so tests never see each other's
  // outputs.
  TempDir Dir;
  std::string Tmp = Dir / "tmp";
  Workspace() {
    // Mode 0700 keeps this temporary folder private to the user running the test.
    mkdir(Tmp.c_str(), 0700);
    mkdir((Dir / "icons").c_str(), 0755);
    mkdir((Dir / "icons/sub").c_str(), 0755);
    for (const char* n : {"icon.png", "photo.png", "button.9.png"})
      tooltest::WriteFile(Dir / (std::string("icons/") + n), tooltest::ReadFile(kSamples + "/" + n));
    // A file one level down, which is only picked up with /r: the copy test with /r lists
    // deep.png, the runs without it list three files.
    tooltest::WriteFile(Dir / "icons/sub/deep.png", tooltest::ReadFile(kSamples + "/photo.png"));
  }
  tooltest::RunResult Run(const std::vector<std::string>& Args, const std::vector<std::string>& Env = {},
                          const std::string& Program = kProgram) {
    auto r = RunProgram(Program, Args, Dir.Path, Tmp, Env);
    // Checked after every run, successful or not: no quantiser temporary named TMP_* may remain.
    EXPECT_TRUE(tooltest::NamesWithPrefix(Tmp, "TMP_").empty()) << "temporary quantiser left behind";
    return r;
  }
};

// True only when the file begins with the eight-byte PNG signature; rfind with position 0 is a
// starts-with test.
bool IsPng(const std::string& Path) { return tooltest::ReadFile(Path).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

}  // namespace

TEST(TarvelloRun, FullUsage) {
  Workspace w;
  // The whole text is the program's own table; a few lines of it are pinned here.
  std::string expected = kBanner;
  // Built from the program's own usage table, so the test follows that table; the loop below pins
  // three of its lines.
  for (const char* l : UsageLines()) expected += std::string(l) + "\n";
  expected += "\n";
  for (const char* l : {"            XXXHDPI = density 4.0  / 640 dpi",
                        "/dip:       set the image size in dip (dip = pixel for MDPI)",
                        "...         additional image files or dirs (opt.)"})
    EXPECT_NE(expected.find(std::string("\n") + l + "\n"), std::string::npos) << l;
  // Position 0 from rfind means the usage text starts with the banner and then the synopsis line
  // without its final blank line.
  EXPECT_EQ(expected.rfind(kBanner + kSynopsis.substr(0, kSynopsis.size() - 1), 0), 0u);
  // /? wins wherever it appears, even beside an unknown switch such as /x: exit 0, exactly the
  // usage on stdout, nothing on stderr.
  for (const auto& args : {std::vector<std::string>{"/?"}, std::vector<std::string>{"/out:o", "/ldpi", "/?", "/x"}}) {
    const auto r = w.Run(args);
    EXPECT_EQ(r.ExitCode, 0);
    EXPECT_EQ(r.Out, expected);
    EXPECT_EQ(r.Err, "");
  }
}

// Each case exits with 1 and prints the banner first; missing /out, density or /dip, or an
// unreadable /dip, gives the synopsis, while dip values outside 5..500 (4 and 501 here) get their
// own message.
TEST(TarvelloRun, ErrorCases) {
  Workspace w;
  struct Case {
    std::vector<std::string> Args;
    std::string Out, Err;
  } cases[] = {
      {{}, kSynopsis, ""},
      {{"/x"}, kSynopsis, ""},
      {{"/"}, kSynopsis, ""},
      {{"/ldpi", "/dip:48", "icons"}, kSynopsis, ""},
      {{"/out:o", "icons"}, kSynopsis, ""},
      {{"/out:o", "/ldpi", "icons"}, kSynopsis, ""},
      {{"/out:o", "/ldpi", "/dip:4", "icons"}, "Dip value exceeds bounds (5 - 500).\n", ""},
      {{"/out:o", "/ldpi", "/dip:501", "icons"}, "Dip value exceeds bounds (5 - 500).\n", ""},
      {{"/out:o", "/ldpi", "/dip:abc", "icons"}, kSynopsis, ""},
      {{"/out:o", "/copy", "nothing*"}, "No image files found.\n", ""},
      {{"/out:o", "/copy", "icons/sub/none*", "icons/sub/sub*"}, "No image files found.\n", ""},
      {{"/out:icons/icon.png/x", "/copy", "icons"}, "Cannot create target directory.\n", ""},
      {{"/out:", "/copy", "icons"}, "", "EInOutError: Unable to create directory\n"},
  };
  for (auto& c : cases) {
    std::string label;
    for (const auto& a : c.Args) label += a + " ";
    const auto r = w.Run(c.Args);
    EXPECT_EQ(r.ExitCode, 1) << label;
    EXPECT_EQ(r.Out, kBanner + c.Out) << label;
    EXPECT_EQ(r.Err, c.Err) << label;
  }
}

// A file named without a wildcard that is not there is named, the other files
// are still converted, and the run fails.
TEST(TarvelloRun, AMissingFileIsNamedAndFailsTheRun) {
  Workspace w;
  mkdir((w.Dir / "empty").c_str(), 0755);
  // The message names the absolute path, resolved against the work folder.
  const std::string missing = "File not found: " + (w.Dir / "missing.png") + "\n";
  struct Case {
    std::vector<std::string> Args;
    std::string Out;
    bool Converted;
  } cases[] = {
      {{"/out:o1", "/mdpi", "/dip:48", "missing.png", "icons/icon.png"},
       missing + "Resize \"icon.png\" to 48 (short side): 96,96 -> 48,48\n", true},
      {{"/out:o2", "/mdpi", "/dip:48", "icons/icon", "missing"},
       missing + "Resize \"icon.png\" to 48 (short side): 96,96 -> 48,48\n", true},
      {{"/out:o3", "/copy", "missing.jpg"}, missing + "No image files found.\n", false},
      {{"/out:o4", "/copy", "empty", "missing.png"}, missing + "No image files found.\n", false},
  };
  for (const auto& c : cases) {
    const std::string label = c.Args[0];
    const auto r = w.Run(c.Args);
    EXPECT_EQ(r.ExitCode, 1) << label;
    EXPECT_EQ(r.Out, kBanner + c.Out) << label;
    EXPECT_EQ(r.Err, "") << label;
    // substr(5) strips "/out:", so "/out:o1" gives the folder o1.
    if (c.Converted) {
      EXPECT_TRUE(IsPng(w.Dir / (c.Args[0].substr(5) + "/drawable-mdpi/icon.png"))) << label;
    }
  }
}

TEST(TarvelloRun, CopyModeWithTheEmbeddedQuantiser) {
  // The embedded quantiser needs the system pngquant; without it the test is skipped rather than
  // failed.
  if (!tooltest::Exists("/usr/bin/pngquant")) GTEST_SKIP() << "pngquant is not installed";
  Workspace w;
  auto r = w.Run({"/out:o", "/copy", "/8", "/r", "icons"});
  EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
  EXPECT_EQ(r.Out, kBanner +
                       "Copy \"button.9.png\" as 8bit\n"
                       "Copy \"icon.png\" as 8bit\n"
                       "Copy \"photo.png\" as 8bit\n"
                       "Copy \"deep.png\" as 8bit\n");
  for (const char* n : {"button.9.png", "icon.png", "photo.png", "deep.png"}) {
    const std::string f = w.Dir / (std::string("o/") + n);
    EXPECT_TRUE(IsPng(f)) << n;
    EXPECT_TRUE(tooltest::IsReadOnly(f)) << n;
    // Byte 25 is the IHDR colour type (8 signature bytes, length, chunk type, width, height, bit
    // depth); 3 means a palette image.
    EXPECT_EQ(tooltest::ReadFile(f)[25], 3) << n << ": palette colour type after quantising";
  }
  // unchanged sources: nothing to do
  r = w.Run({"/out:o", "/copy", "/8", "/r", "/m", "icons"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, kBanner);
  // the same file named twice is processed twice; the extension given does not matter
  r = w.Run({"/out:o", "/copy", "icons/icon", "icons/icon.jpg"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Out, kBanner + "Copy \"icon.png\"\nCopy \"icon.png\"\n");
}

// The quantiser names its result "<stem>.png": a target spelt otherwise must still
// be the file that is quantised, with nothing left beside it.
TEST(TarvelloRun, QuantisingTargetsWithAnUpperCaseExtension) {
  if (!tooltest::Exists("/usr/bin/pngquant")) GTEST_SKIP() << "pngquant is not installed";
  Workspace w;
  mkdir((w.Dir / "caps").c_str(), 0755);
  for (const char* n : {"ICON.PNG", "Mixed.Png"})
    tooltest::WriteFile(w.Dir / (std::string("caps/") + n), tooltest::ReadFile(kSamples + "/icon.png"));
  struct Case {
    std::vector<std::string> Args;
    std::string Folder, Out;
  } cases[] = {
      {{"/out:o", "/copy", "/8", "caps"}, "o", "Copy \"ICON.PNG\" as 8bit\nCopy \"Mixed.Png\" as 8bit\n"},
      {{"/out:r", "/mdpi", "/dip:32", "/8", "caps"}, "r/drawable-mdpi",
       "Resize \"ICON.PNG\" to 32 (short side) as 8bit: 96,96 -> 32,32\n"
       "Resize \"Mixed.Png\" to 32 (short side) as 8bit: 96,96 -> 32,32\n"},
  };
  for (const auto& c : cases) {
    const auto r = w.Run(c.Args);
    EXPECT_EQ(r.ExitCode, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Out, kBanner + c.Out);
    const std::string dir = w.Dir / c.Folder;
    std::vector<std::string> names = tooltest::NamesWithPrefix(dir, "");
    // Only the two upper-case names may remain: no "<stem>.png" left by the quantiser beside them.
    names.erase(std::remove(names.begin(), names.end(), "drawable-mdpi"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"ICON.PNG", "Mixed.Png"})) << c.Folder;
    for (const char* n : {"ICON.PNG", "Mixed.Png"}) {
      const std::string f = dir + "/" + n;
      EXPECT_EQ(tooltest::ReadFile(f)[25], 3) << f << ": palette colour type after quantising";
      EXPECT_TRUE(tooltest::IsReadOnly(f)) << f;
    }
  }
}

TEST(TarvelloRun, QuantiserOutcomesInTheTestBuild) {
  Workspace w;
  // The test build's quantiser exits with 98: each file is reported as larger and skipped, the run
  // goes on and succeeds.
  auto r = w.Run({"/out:o", "/copy", "/8", "icons"}, {"FAKEQUANT_EXIT=98"}, kFakeProgram);
  EXPECT_EQ(r.ExitCode, 0);
  const std::string skipped = "Image is larger after 8 bit conversion, skipped.\n\n";
  EXPECT_EQ(r.Out, kBanner + "Copy \"button.9.png\" as 8bit\n" + skipped + "Copy \"icon.png\" as 8bit\n" +
                       skipped + "Copy \"photo.png\" as 8bit\n" + skipped);
  // A skipped file still gets an output, and it is read-only like every other.
  EXPECT_TRUE(tooltest::IsReadOnly(w.Dir / "o/icon.png"));

  // another exit code stops the run at the first file
  r = w.Run({"/out:o2", "/copy", "/8", "icons"}, {"FAKEQUANT_EXIT=99"}, kFakeProgram);
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Out, kBanner + "Copy \"button.9.png\" as 8bit\nCannot convert image to 8 bit.\n");
  EXPECT_FALSE(tooltest::Exists(w.Dir / "o2/icon.png"));
}

// Ending the program while it writes a large result leaves no temporary file next
// to the target.
TEST(TarvelloRun, SignalDuringASaveRemovesThePartialFile) {
  Workspace w;
  {
    // noise compresses slowly: the save takes a while
    TVexlaneIO io;
    TVXBitmap* b = io.VXBitmap();
    b->Allocate(1000, 1000, vx24RGB);
    // A fixed-seed linear congruential generator: the same noise every run, and noise compresses
    // poorly, which keeps the save slow enough to be caught.
    uint32_t r = 12345;
    for (int32_t y = 0; y < 1000; ++y)
      for (int32_t x = 0; x < 1000; ++x) {
        r = r * 1664525u + 1013904223u;
        b->SetPixels_vx24RGB(x, y, TRGB{uint8_t(r >> 24), uint8_t(r >> 16), uint8_t(r >> 8)});
      }
    io.SaveToFilePNG(w.Dir / "noise.png");
    // Aborting stays false only if the source was saved whole.
    ASSERT_FALSE(io.Aborting());
  }
  // Every inherited TMPDIR entry is dropped so the child sees just one, pointing at w.Tmp.
  std::vector<std::string> envs{"TMPDIR=" + w.Tmp};
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("TMPDIR=", 0) != 0) envs.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string outDir = w.Dir / "o/drawable-xxxhdpi";
  // The largest allowed dip at xxxhdpi gives the biggest result, so its save lasts longest.
  std::vector<std::string> args{kProgram, "/out:" + (w.Dir / "o"), "/xxxhdpi", "/dip:500", w.Dir / "noise.png"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Stdout goes to /dev/null so the child never blocks on an unread pipe.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kProgram.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  bool saving = false;
  // Polls every 2 ms, up to 6000 times, for the hidden temporary ".noise.png-…" that the save
  // writes in the target folder.
  for (int i = 0; i < 6000 && !saving; ++i) {
    usleep(2000);
    saving = !tooltest::NamesWithPrefix(outDir, ".noise.png-").empty();
  }
  // The signal is sent before the saving assertion so the child is always ended and reaped, even
  // when the save was not seen.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(saving) << "the save was not seen";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  // After SIGTERM the program must have removed its partial file before dying.
  EXPECT_TRUE(tooltest::NamesWithPrefix(outDir, ".noise.png-").empty()) << "partial file left behind";
  EXPECT_TRUE(tooltest::NamesWithPrefix(w.Tmp, "TMP_").empty());
}
