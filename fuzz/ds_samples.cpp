// Frames of a capture graph with a sample grabber: a simulated camera of the
// size and subtype the input gives is connected through the grabber, and
// buffers of any length (the input's bytes) are copied into bitmaps of every
// row alignment and origin, as the application's frame callback does; then
// the graph runs and the grabber's own frame is taken. A frame never writes
// outside the bitmap, which takes the connected type's size.
//
// Input: width (16-bit), height (16-bit), a subtype byte, a flags byte
// (bit 0: run the graph and take the grabber's frame), then the buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "acquire/dshow_sim.h"
#include "acquire/vxds.h"
#include "core/bitmap.h"
#include "fuzz_library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  if (size < 6) return 0;
  static const char* const kSubTypes[] = {"RGB24", "RGB32", "YUY2", "MJPG", "RGB565", "RGB8", "YV12", "UYVY"};
  const int w = 1 + (data[0] | data[1] << 8) % 640, h = 1 + (data[2] | data[3] << 8) % 480;
  const std::string subtype = kSubTypes[data[4] % 8];
  const bool run = data[5] & 1;
  const uint8_t* buffer = data + 6;
  const int32_t len = int32_t(size - 6);
  VXDShowSim::Reset();
  try {
    VXDShowSim::AddVideoInput(R"({"Name": "Cam", "Caps": [{"SubType": ")" + subtype + R"(", "Width": )" +
                              std::to_string(w) + R"(, "Height": )" + std::to_string(h) + "}]}");
  } catch (const std::exception&) {
    return 0;  // a subtype the simulator does not know
  }
  {
    TVXDirectShow ds;
    ds.SetVideoInput(0);
    ds.SetEnableSampleGrabber(true);
    ds.Connect();
    for (int align : {32, 8, 16})
      for (bool topLeft : {false, true}) {
        TVXBitmap b;
        b.SetBitAlignment(align);
        b.Allocate(3, 2, vx8g);
        if (topLeft) b.SetOrigin(vxboTOPLEFT);
        ds.BufferToTVXBitmap(buffer, len, &b);
      }
    if (run && ds.Run() == vxdsSuccess) {
      VXDShowSim::DeliverFrames("Cam", 1);
      TVXBitmap b;
      ds.GetSample(&b, false);
      ds.Stop();
    }
    ds.Disconnect();
  }
  VXDShowSim::Reset();
  return 0;
}
