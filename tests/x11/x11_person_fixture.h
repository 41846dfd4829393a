// Display tests that act as a person at the desktop: xdotool's keys and
// clicks on the X windows of the platform's dialogs while the test waits in
// the call, screenshots for a person to look at, and a folder of the test's
// own to hold the files the dialogs show. Without xdotool or ImageMagick's
// import the tests skip.
#pragma once
#include <sys/time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/x11/x11_fixture.h"
#include "winui/win_filedlg.h"
#include "winui/win_window.h"

class XvfbPersonTest : public XvfbTest {
 protected:
  // Folder names the test's own folder under the temporary folder (the
  // process's id follows it).
  explicit XvfbPersonTest(std::string Folder) : fFolder(std::move(Folder)) {}

  void SetUp() override {
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/import", X_OK) != 0)
      GTEST_SKIP() << "xdotool or ImageMagick's import is not installed";
    dir = testing::TempDir() + "/" + fFolder + "." + std::to_string(getpid());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
    XvfbTest::TearDown();
  }

  static std::string XDo(const std::string& Args) {
    return Shell("DISPLAY=" + display + " /usr/bin/xdotool " + Args + " 2>&1");
  }
  // The foreground window once it is a new one (not Old) titled Title.
  static HWND WaitForWindow(const std::string& Title, HWND Old = nullptr) {
    for (int i = 0; i < 1200; ++i) {  // up to 30 s: a loaded machine
      HWND h = GetForegroundWindow();
      char text[256] = {};
      if (h && h != Old) GetWindowTextW(h, text, int(sizeof text));
      if (h && h != Old && Title == text && VXX11WindowOf(h) && Viewable(VXX11WindowOf(h))) {
        // Keys typed before the server shows the window go to none of ours;
        // now it shows it (painted a moment later).
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return h;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
  }
  static std::string Id(HWND h) { return std::to_string(VXX11WindowOf(h)); }
  // Waits (up to 30 s) until Holds() does, asking every 25 ms: whether it
  // did. What the windows show is read through the window calls, which the
  // windows' own thread answers.
  template <class F>
  static bool WaitUntil(F Holds) {
    for (int i = 0; i < 1200; ++i) {
      if (Holds()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return Holds();
  }
  // What an explorer file dialog answers to CDM_GETFOLDERPATH or
  // CDM_GETFILEPATH.
  static std::string DialogPath(HWND Dialog, UINT Msg) {
    std::vector<char> path(4096, '\0');
    SendMessageW(Dialog, Msg, path.size(), reinterpret_cast<LPARAM>(path.data()));
    return path.data();
  }
  // Keys to a window of the server (focused first).
  static void Keys(HWND h, const std::string& Keys) { XDo("windowfocus --sync " + Id(h) + " key --delay 40 " + Keys); }
  // Time for the window to take what the keys or clicks did.
  static void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }
  // Count clicks at a screen point with the modifiers held (e.g. "shift"),
  // then Settle.
  static void ClickAt(int X, int Y, const std::string& Mods = "", int Count = 1) {
    XDo(ClickArgs(X, Y, Mods, Count));
    Settle();
  }
  // Count clicks in the middle of a window (a control of a shown window).
  static void Click(HWND Control, int Count = 1) {
    RECT r{};
    GetWindowRect(Control, &r);
    XDo(ClickArgs((r.left + r.right) / 2, (r.top + r.bottom) / 2, "", Count));
  }
  // A PNG of the window for a person to look at, when VX_X11_SHOTS names a
  // folder.
  static void Shot(HWND h, const std::string& Name) {
    if (const char* d = std::getenv("VX_X11_SHOTS"))
      Shell("/usr/bin/import -display " + display + " -window " + Id(h) + " " + d + "/" + Name + ".png 2>&1");
  }

  // The shell view of a file dialog, and the list in it.
  static HWND ViewOf(HWND Dialog) { return FindWindowExW(Dialog, nullptr, "SHELLDLL_DefView", nullptr); }
  static HWND ListOf(HWND Dialog) {
    HWND view = ViewOf(Dialog);
    return view ? GetWindow(view, GW_CHILD) : nullptr;
  }
  // The record of an explorer file dialog that answers into File, showing
  // Dir through Filter at first.
  static OPENFILENAMEW FileDialog(std::vector<char>& File, LPCWSTR Filter, const std::string& Dir, DWORD Flags) {
    OPENFILENAMEW ofn;
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_500;
    ofn.lpstrFilter = Filter;
    ofn.lpstrFile = File.data();
    ofn.nMaxFile = DWORD(File.size());
    ofn.lpstrInitialDir = Dir.c_str();
    ofn.Flags = Flags;
    return ofn;
  }

  static void WriteFile(const std::string& Path, const std::string& Text) { std::ofstream(Path) << Text; }
  // A file of that many bytes, last modified then (seconds since 1970).
  static void WriteFile(const std::string& Path, size_t Bytes, time_t Modified) {
    WriteFile(Path, std::string(Bytes, 'x'));
    const timeval t[2] = {{Modified, 0}, {Modified, 0}};
    utimes(Path.c_str(), t);
  }

  std::string dir;

 private:
  static std::string ClickArgs(int X, int Y, const std::string& Mods, int Count) {
    std::string cmd = "mousemove --sync " + std::to_string(X) + " " + std::to_string(Y);
    if (!Mods.empty()) cmd += " keydown " + Mods;
    cmd += Count == 1 ? std::string(" click 1") : " click --repeat " + std::to_string(Count) + " --delay 80 1";
    if (!Mods.empty()) cmd += " keyup " + Mods;
    return cmd;
  }

  std::string fFolder;
};
