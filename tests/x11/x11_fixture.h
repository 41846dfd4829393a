// The X server of the display tests: an Xvfb the tests start themselves
// (one per test suite), the display opened on it for each test, and helpers
// that read X windows back (ImageMagick's import) and send them the window
// manager's requests. Without Xvfb the tests skip. Xlib stays out of this
// header (its macros and its Screen meet the window system's names): what
// needs it is in x11_fixture.cpp.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "winui/display.h"
#include "winui/headless.h"
#include "winui/win_window.h"
#include "x11/x11display.h"

inline std::string Shell(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// A person at the desktop: Act runs on a thread of its own while the test's
// call waits in its modal loop. A person who has finished acting and still
// finds the call waiting after Patience (a key the server never delivered,
// a window that did not show) closes what is in front until the call
// returns, so that the test fails instead of waiting for ever; Join (once
// the call has returned) answers whether that was needed.
class TDesktopPerson {
 public:
  explicit TDesktopPerson(std::function<void()> Act, std::chrono::seconds Patience = std::chrono::seconds(30));
  ~TDesktopPerson() { Join(); }
  TDesktopPerson(const TDesktopPerson&) = delete;
  TDesktopPerson& operator=(const TDesktopPerson&) = delete;
  bool Join();

 private:
  std::atomic<bool> fReturned{false}, fRescued{false}, fFinished{false};
  std::thread fThread;
};

class XvfbTest : public ::testing::Test {
 protected:
  static inline pid_t xvfb = 0;
  static inline std::string display;
  static inline std::string why;

  // Starts Xvfb (display stays empty, why says why, when it cannot).
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override {
    if (display.empty()) GTEST_SKIP() << why;
    VXHeadless::Reset();
    ASSERT_TRUE(VXOpenX11Display(display));
  }
  void TearDown() override {
    if (display.empty()) return;
    VXCloseX11Display();
    VXHeadless::Reset();
  }

  // Handles this thread's messages until Done holds (or 5 s have passed).
  template <class F>
  static bool PumpUntil(F Done) {
    for (int i = 0; i < 250; ++i) {
      VXHeadless::RunUntilIdle();
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // An X window's pixels through ImageMagick's import, as 0x00RRGGBB.
  static std::vector<uint32_t> GrabWindow(unsigned long Xid, int& W, int& H) {
    const std::string file = testing::TempDir() + "/x11_grab." + std::to_string(getpid()) + ".ppm";
    std::remove(file.c_str());
    Shell("/usr/bin/import -display " + display + " -depth 8 -window " + std::to_string(Xid) + " " + file + " 2>&1");
    std::vector<uint32_t> px;
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return px;
    int maxval = 0;
    if (std::fscanf(f, "P6 %d %d %d", &W, &H, &maxval) == 3 && maxval == 255) {
      std::fgetc(f);
      px.resize(size_t(W) * size_t(H));
      for (uint32_t& v : px) {
        unsigned char rgb[3] = {};
        if (std::fread(rgb, 1, 3, f) != 3) break;
        v = (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2];
      }
    }
    std::fclose(f);
    return px;
  }
  static std::vector<uint32_t> Grab(HWND top, int& W, int& H) { return GrabWindow(VXX11WindowOf(top), W, H); }

  // Whether the server shows the X window (mapped, with its parents): keys
  // and focus can reach it only then.
  static bool Viewable(unsigned long Xid);
  // The override-redirect windows the server shows on its root (pop-ups;
  // a window manager's 1 x 1 check window aside), with their place.
  struct TPopUpWindow {
    unsigned long Id;
    int X, Y, W, H;
  };
  static std::vector<TPopUpWindow> ShownPopUps();
  // Keys of their own for these characters (keysym names such as
  // "udiaeresis") on the server's keyboard, as a person's layout has them:
  // xdotool then types them as any other key, rather than remapping a
  // spare key for each, which a client that reads its keys late (under the
  // checkers) may look up after the mapping was put back.
  static void GiveKeysTo(const std::vector<std::string>& KeySymNames);
  // The window manager's close request to an X window.
  static void SendClose(unsigned long Xid);
  // Another program's close request for an X window, through the window
  // manager (wmctrl -c: _NET_CLOSE_WINDOW to the root).
  static void SendNetClose(unsigned long Xid);
  // The X window that has the server's keyboard focus, and the one the
  // window manager names active (_NET_ACTIVE_WINDOW; 0 for none).
  static unsigned long ServerFocus();
  // The X window's place on the screen and size; false for none.
  static bool XGeometryOf(unsigned long Xid, int& X, int& Y, unsigned& W, unsigned& H);
  static unsigned long ManagerActiveWindow();
  // Whether the server shows X window A above B, both children of the root
  // (without a window manager, whose frames would hold them).
  static bool ShownAbove(unsigned long A, unsigned long B);
  // A window of another program (a connection of its own) shown at a
  // place, and given the server's focus, or the focus asked of the window
  // manager; closed by CloseOtherWindow.
  struct TOtherWindow {
    void* Connection = nullptr;
    unsigned long Id = 0;
  };
  static TOtherWindow ShowOtherWindow(int X, int Y, int W, int H);
  static void FocusOtherWindow(const TOtherWindow& Other, bool Managed);
  static void CloseOtherWindow(TOtherWindow& Other);
  // Sends the window a ConfigureNotify of that place and size, as another
  // client (or a window manager) may.
  static void SendConfigure(unsigned long Xid, int X, int Y, int W, int H);
  // Starts openbox on the server and waits until it runs (its check window
  // names itself): its process, 0 when openbox is not installed or did not
  // start. StopManager ends it.
  static pid_t StartManager();
  static void StopManager(pid_t Manager);
  // The server's current cursor: its size, hot spot and ARGB pixels.
  static bool ServerCursor(int& W, int& H, int& HotX, int& HotY, std::vector<uint32_t>& Pixels);

  void ExpectShowsPicture(HWND top, const char* when) {
    SCOPED_TRACE(when);
    if (access("/usr/bin/import", X_OK) != 0) GTEST_SKIP() << "ImageMagick's import is not installed";
    int W = 0, H = 0, gw = 0, gh = 0;
    std::vector<uint32_t> want, got;
    // The server shows what was put once the requests went through.
    bool same = PumpUntil([&] {
      VXReadWindowPicture(top, W, H, want);
      got = Grab(top, gw, gh);
      return gw == W && gh == H && got == want;
    });
    size_t diffs = 0, first = 0;
    for (size_t i = 0; same == false && i < got.size() && i < want.size(); ++i)
      if (got[i] != want[i] && diffs++ == 0) first = i;
    EXPECT_TRUE(same) << "X window " << gw << " x " << gh << ", picture " << W << " x " << H << "; " << diffs
                      << " pixels differ, the first at (" << (W ? first % size_t(W) : 0) << ", "
                      << (W ? first / size_t(W) : 0) << "): " << std::hex << (first < got.size() ? got[first] : 0)
                      << " instead of " << (first < want.size() ? want[first] : 0);
  }
};
