// Events that other X clients send to our windows with XSendEvent, as
// window managers and tools such as xdotool do: key presses and releases of
// any key code and state, configure events of any place and size, focus
// changes, the pointer leaving, key maps, exposures and client messages. The real display runs on an Xvfb
// server of the target's own (started on the first input, ended with the
// process) with one top-level window shown on it; a second connection sends
// the input's events to that window and the display's thread takes them.
// Once they are handled the window must come to rest: a window that keeps
// moving or resizing on its own is a loop between it and its X window, and
// the target stops there.
//
// Input: records of 16 bytes (see Send), up to eight an input. Without Xvfb
// the target does nothing.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fuzz/fuzz_x11.h"

namespace {

// The window's moves and resizes so far.
std::atomic<unsigned> gChanges{0};

LRESULT CALLBACK Target(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  if (Msg == WM_MOVE || Msg == WM_SIZE) ++gChanges;
  return Msg == WM_CLOSE ? 0 : DefWindowProcW(Wnd, Msg, W, L);
}

TFuzzXServer gX("1024x768x24", "VXFuzzX11Events", Target);

int16_t S16(const uint8_t* p) { return int16_t(VXFuzzU16(p)); }

// One record as an event to the window. Byte 0 (low 3 bits) picks the
// event: 0 key press, 1 key release (key code byte 1, state bytes 2-3),
// 2 configure (x, y bytes 2-5 signed, width, height bytes 6-9, border
// width byte 1), 3 focus in, 4 focus out (mode byte 1, detail byte 2;
// with byte 3 bit 0 a leave of that mode and detail instead, its state
// bytes 4-5 and root point bytes 6-9, with bit 1 a key map of bytes 4-15),
// 5 expose (x, y, width, height bytes 2-9, count byte 1), 6 a client message
// of any type (the atom bytes 2-3, format by byte 1, data bytes 4-15), 7 the
// window manager's close request. The send_event flag is the server's.
// Answers whether the record moves or sizes the window.
bool Send(unsigned long Window, const uint8_t* r) {
  XEvent e;
  std::memset(&e, 0, sizeof e);
  e.xany.window = Window;
  long mask = NoEventMask;
  bool configure = false;
  switch (r[0] & 7) {
    case 0:
    case 1:
      e.type = (r[0] & 7) == 0 ? KeyPress : KeyRelease;
      e.xkey.root = DefaultRootWindow(gX.Sender());
      e.xkey.keycode = r[1];
      e.xkey.state = VXFuzzU16(r + 2);
      e.xkey.same_screen = True;
      mask = (r[0] & 7) == 0 ? KeyPressMask : KeyReleaseMask;
      break;
    case 2:
      e.type = ConfigureNotify;
      e.xconfigure.event = Window;
      e.xconfigure.x = S16(r + 2);
      e.xconfigure.y = S16(r + 4);
      e.xconfigure.width = VXFuzzU16(r + 6);
      e.xconfigure.height = VXFuzzU16(r + 8);
      e.xconfigure.border_width = r[1];
      mask = StructureNotifyMask;
      configure = true;
      break;
    case 3:
    case 4:
      if (r[3] & 1) {
        e.type = LeaveNotify;
        e.xcrossing.root = DefaultRootWindow(gX.Sender());
        e.xcrossing.mode = r[1] & 3;
        e.xcrossing.detail = r[2] & 7;
        e.xcrossing.state = VXFuzzU16(r + 4);
        e.xcrossing.x_root = S16(r + 6);
        e.xcrossing.y_root = S16(r + 8);
        e.xcrossing.same_screen = True;
        mask = LeaveWindowMask;
      } else if (r[3] & 2) {
        e.type = KeymapNotify;
        std::memcpy(e.xkeymap.key_vector + 1, r + 4, 12);
        mask = KeymapStateMask;
      } else {
        e.type = (r[0] & 7) == 3 ? FocusIn : FocusOut;
        e.xfocus.mode = r[1] & 3;
        e.xfocus.detail = r[2] & 7;
        mask = FocusChangeMask;
      }
      break;
    case 5:
      e.type = Expose;
      e.xexpose.x = VXFuzzU16(r + 2);
      e.xexpose.y = VXFuzzU16(r + 4);
      e.xexpose.width = VXFuzzU16(r + 6);
      e.xexpose.height = VXFuzzU16(r + 8);
      e.xexpose.count = r[1];
      mask = ExposureMask;
      break;
    default:
      e.type = ClientMessage;
      e.xclient.message_type = (r[0] & 7) == 6 ? Atom(VXFuzzU16(r + 2)) : gX.Protocols();
      e.xclient.format = r[1] & 2 ? 8 : r[1] & 4 ? 16 : 32;
      std::memcpy(e.xclient.data.b, r + 4, 12);
      if ((r[0] & 7) == 7) e.xclient.data.l[0] = long(gX.Delete());
      break;
  }
  XSendEvent(gX.Sender(), Window, False, mask, &e);
  return configure;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool configured = false;
  gX.SendRecords(data, size, 16, [&](unsigned long w, const uint8_t* r) { configured |= Send(w, r); });
  if (!configured) return 0;
  // The window comes to rest: two looks 10 ms apart with no move or resize
  // between them, within a few seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  unsigned quiet = 0;
  while (quiet < 2) {
    const unsigned before = gChanges;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    VXHeadless::RunUntilIdle();
    quiet = gChanges == before ? quiet + 1 : 0;
    if (std::chrono::steady_clock::now() > until) {
      std::fprintf(stderr, "x11_events: the window keeps moving or resizing on its own\n");
      std::abort();
    }
  }
  return 0;
}
