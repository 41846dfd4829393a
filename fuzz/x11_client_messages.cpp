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
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_x11.h"

namespace {

LRESULT CALLBACK StaysOpen(HWND Wnd, UINT Msg, WPARAM W, LPARAM L) {
  return Msg == WM_CLOSE ? 0 : DefWindowProcW(Wnd, Msg, W, L);
}

TFuzzXServer gX("320x240x24", "VXFuzzX11", StaysOpen);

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
  e.xclient.message_type = (r[1] & 0x10) ? Atom(VXFuzzU16(r + 2)) : gX.Protocols();
  e.xclient.format = r[1] & 2 ? 8 : r[1] & 4 ? 16 : 32;
  std::memcpy(e.xclient.data.b, r + 4, 20);
  if (r[1] & 8) e.xclient.data.l[0] = long(gX.Delete());
  XSendEvent(gX.Sender(), Window, False, NoEventMask, &e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  gX.SendRecords(data, size, 24, Send);
  return 0;
}
