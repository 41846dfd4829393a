// The platform's acquisition dialogs on the X11 display under Xvfb: a person
// picks a TWAIN source in the source manager's dialog with the keyboard, and
// the dialog's X window shows what it painted.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "acquire/sane_binding.h"
#include "acquire/twain_engine.h"
#include "acquire/twain_params.h"
#include "acquire/twain_sim.h"
#include "core/settings.h"
#include "core/startup.h"
#include "tests/x11/x11_fixture.h"

namespace {

// The machine's SANE scanners stay out: the simulated sources are the ones
// listed (and SANE's back ends are bound only by the tests' children, which
// SANE's test scanner serves).
const bool kNoSane = (std::getenv("VX_SANE_TEST_CHILD") ? true : (VXSaneSetSoname("libvx-no-such-sane.so.1"), true));

class X11AcquireDialogs : public XvfbTest {
 protected:
  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Library = std::make_unique<TVXLibraryGuard>();
    VXTwainSim::Reset();
    VXGetGlobalSettings()->SetIsInsideTwain(false);
  }
  void TearDown() override {
    if (Library) VXTwainSim::Reset();
    Library.reset();
    XvfbTest::TearDown();
  }
  std::unique_ptr<TVXLibraryGuard> Library;
};

}  // namespace

TEST_F(X11AcquireDialogs, APersonPicksTheTwainSource) {
  if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/import", X_OK) != 0)
    GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
  for (const char* name : {"Scanner A", "Scanner B", "Camera C"})
    VXTwainSim::AddSource(std::string(R"({"ProductName": ")") + name + "\"}");
  // The person: waits for the dialog, looks at it, moves one line down and
  // presses Enter. The dialog runs its modal loop on this thread.
  std::atomic<int> colours{0};
  TDesktopPerson person([&] {
    const std::string xd = "DISPLAY=" + display + " /usr/bin/xdotool ";
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
      id = Shell(xd + "search --onlyvisible --name 'Select Source' 2>/dev/null");
      if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (id.empty()) return;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int w = 0, h = 0;
    const std::vector<uint32_t> px = GrabWindow(std::stoul(id), w, h);
    std::vector<uint32_t> seen(px);
    std::sort(seen.begin(), seen.end());
    colours = int(std::unique(seen.begin(), seen.end()) - seen.begin());
    Shell(xd + "windowfocus --sync " + id + " key Down Return 2>&1");
  });
  TVXTwainShared shared;
  std::string name;
  const bool chosen = VXTW_SelectSource(name, &shared, nullptr);
  EXPECT_FALSE(person.Join()) << "the dialog still waited when the person had finished";
  EXPECT_TRUE(chosen);
  EXPECT_EQ(name, "Scanner B");
  // The list's pictures and text, not a blank window.
  EXPECT_GT(colours.load(), 8);
  VXTW_FreeSharedResources(&shared, nullptr);
}
