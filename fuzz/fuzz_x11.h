// For the real display's targets: an Xvfb server of the target's own
// (started on the first input, ended with the process), the display opened
// on it, a second connection (the sender) through which the input reaches
// our windows as another client's events would, and one top-level window
// shown on the server. Without Xvfb, Start answers false and the target
// does nothing.
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/x11/xvfb_server.h"
#include "winui/headless.h"
#include "winui/win_window.h"
#include "x11/x11display.h"

#include <X11/Xlib.h>

// Lets the display's thread take what the server has sent.
inline void VXFuzzX11Settle() {
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    VXHeadless::RunUntilIdle();
  }
}

// A little-endian 16-bit field of an input record.
inline uint16_t VXFuzzU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The server of one target: Xvfb of Geometry, and the shown window of the
// class ClassName, whose messages Proc handles.
class TFuzzXServer {
 public:
  TFuzzXServer(const char* Geometry, const char* ClassName, WNDPROC Proc)
      : fGeometry(Geometry), fClassName(ClassName), fProc(Proc) {}

  // Sends the input's whole records of Record bytes, up to eight, to the
  // shown window (Send(window, record) makes and sends the event) and lets
  // the display's thread take them once the server has them all. False,
  // having sent nothing, where the server did not start, the input holds no
  // whole record or no window shows.
  template <class F>
  bool SendRecords(const uint8_t* Data, size_t Size, size_t Record, F Send) {
    if (!fTried) {
      fTried = true;
      fStarted = Start();
    }
    if (!fStarted || Size < Record) return false;
    const unsigned long w = Shown();
    if (!w) return false;
    for (size_t at = 0; at + Record <= Size && at < 8 * Record; at += Record) Send(w, Data + at);
    XSync(fSender, False);
    VXFuzzX11Settle();
    return true;
  }

  Display* Sender() const { return fSender; }
  // The window manager's WM_PROTOCOLS and WM_DELETE_WINDOW atoms.
  Atom Protocols() const { return fProtocols; }
  Atom Delete() const { return fDelete; }

 private:
  // Starts Xvfb (it ends when this process does), opens the sender and the
  // display on it, and registers the shown window's class.
  bool Start() {
    XInitThreads();
    if (!VXStartXvfb(fGeometry, true, fServer, fName)) return false;
    for (int i = 0; i < 100 && !fSender; ++i) {
      fSender = XOpenDisplay(fName.c_str());
      if (!fSender) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The sender's errors (an atom the server does not know) are the
    // sender's; the display keeps its own handling before this one.
    XSetErrorHandler(IgnoreErrors);
    if (!fSender || !VXOpenX11Display(fName)) return false;
    fProtocols = XInternAtom(fSender, "WM_PROTOCOLS", False);
    fDelete = XInternAtom(fSender, "WM_DELETE_WINDOW", False);
    if (Started().empty()) std::atexit(StopAll);
    Started().push_back(this);
    WNDCLASSEXW wc{};
    wc.lpfnWndProc = fProc;
    wc.lpszClassName = fClassName;
    RegisterClassExW(&wc);
    return true;
  }

  // The window shown on the server (made again should it be gone), 0 while
  // the server has none.
  unsigned long Shown() {
    if (!fWindow || !IsWindow(fWindow)) {
      fWindow = CreateWindowExW(0, fClassName, "fuzz", WS_OVERLAPPED, 40, 30, 160, 120, nullptr, nullptr, nullptr,
                                nullptr);
      ShowWindow(fWindow, SW_SHOW);
      for (int i = 0; i < 250 && VXX11WindowOf(fWindow) == 0; ++i) VXFuzzX11Settle();
    }
    return VXX11WindowOf(fWindow);
  }

  static int IgnoreErrors(Display*, XErrorEvent*) { return 0; }
  // The servers this process started, ended at its exit.
  static std::vector<TFuzzXServer*>& Started() {
    static std::vector<TFuzzXServer*> servers;
    return servers;
  }
  static void StopAll() {
    for (TFuzzXServer* s : Started()) {
      VXCloseX11Display();
      if (s->fServer > 0) {
        kill(s->fServer, SIGTERM);
        waitpid(s->fServer, nullptr, 0);
      }
    }
  }

  const char* fGeometry;
  const char* fClassName;
  WNDPROC fProc;
  bool fTried = false, fStarted = false;
  pid_t fServer = 0;
  std::string fName;
  Display* fSender = nullptr;
  Atom fProtocols = 0, fDelete = 0;
  HWND fWindow = nullptr;
};
