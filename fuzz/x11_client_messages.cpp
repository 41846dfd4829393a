// Messages that other X clients send to our windows: the real display on an
// Xvfb server of the target's own (started on the first input, ended with
// the process), a top-level window shown on it, and the input's messages
// sent to that window with XSendEvent by another connection, as any client
// on the server may: client messages of any type, format and data (the
// window manager's close request among them), up to eight an input. The
// display's thread takes them. The window answers a close request as a form
// that asks first does, staying open (the display's tests see it close).
//
// Input: records of 24 bytes (see Send). Without Xvfb the target does
// nothing.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "tests/x11/xvfb_server.h"
#include "winui/headless.h"
#include "winui/win_window.h"
#include "x11/x11display.h"

#include <X11/Xlib.h>

namespace {

pid_t gServer = 0;
std::string gName;
Display* gSender = nullptr;
Atom gProtocols = 0, gDelete = 0;
HWND gWindow = nullptr;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

LRESULT CALLBACK StaysOpen(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  return Msg == WM_CLOSE ? 0 : DefWindowProcW(Wnd, Msg, W, L);
}

void Settle() {
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    VXHeadless::RunUntilIdle();
  }
}

// Starts Xvfb (it ends when this process does) and opens the display on it.
bool Start() {
  XInitThreads();
  if (!VXStartXvfb("320x240x24", true, gServer, gName)) return false;
  for (int i = 0; i < 100 && !gSender; ++i) {
    gSender = XOpenDisplay(gName.c_str());
    if (!gSender) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The sender's errors (an atom the server does not know) are the
  // sender's; the display keeps its own handling before this one.
  XSetErrorHandler(IgnoreErrors);
  if (!gSender || !VXOpenX11Display(gName)) return false;
  gProtocols = XInternAtom(gSender, "WM_PROTOCOLS", False);
  gDelete = XInternAtom(gSender, "WM_DELETE_WINDOW", False);
  std::atexit([] {
    VXCloseX11Display();
    if (gServer > 0) {
      kill(gServer, SIGTERM);
      waitpid(gServer, nullptr, 0);
    }
  });
  WNDCLASSEXW wc{};
  wc.lpfnWndProc = StaysOpen;
  wc.lpszClassName = "VXFuzzX11";
  RegisterClassExW(&wc);
  return true;
}

// The window shown on the server (made again should it be gone).
unsigned long Target() {
  if (!gWindow || !IsWindow(gWindow)) {
    gWindow = CreateWindowExW(0, "VXFuzzX11", "fuzz", WS_OVERLAPPED, 40, 30, 160, 120, nullptr, nullptr, nullptr,
                              nullptr);
    ShowWindow(gWindow, SW_SHOW);
    for (int i = 0; i < 250 && VXX11WindowOf(gWindow) == 0; ++i) Settle();
  }
  return VXX11WindowOf(gWindow);
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// One record as a client message to the window: its type the window
// manager's WM_PROTOCOLS (bit 4 of the record's second byte clear) or any
// atom (the next two bytes), its format 8, 16 or 32 (bits 1 and 2), its data
// the record's last 20 bytes, the first of them the close request's atom
// when bit 3 is set.
void Send(unsigned long Window, const uint8_t* r) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xany.window = Window;
  e.type = ClientMessage;
  e.xclient.message_type = (r[1] & 0x10) ? Atom(U16(r + 2)) : gProtocols;
  e.xclient.format = r[1] & 2 ? 8 : r[1] & 4 ? 16 : 32;
  std::memcpy(e.xclient.data.b, r + 4, 20);
  if (r[1] & 8) e.xclient.data.l[0] = long(gDelete);
  XSendEvent(gSender, Window, False, NoEventMask, &e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = Start();
  if (!started) return 0;
  constexpr size_t kRecord = 24;
  if (size < kRecord) return 0;
  const unsigned long w = Target();
  if (!w) return 0;
  for (size_t at = 0; at + kRecord <= size && at < 8 * kRecord; at += kRecord) Send(w, data + at);
  // The server has them all, and the display's thread takes them at once.
  XSync(gSender, False);
  Settle();
  return 0;
}
