// A video4linux2 driver's format lists as the camera list reads them: every
// request of the node is answered from the input (the capabilities with any
// card name, formats, frame sizes discrete or stepwise, frame intervals of
// any fraction, and a failure to end a list), then the camera becomes a
// capture device whose formats the capture graph lists. No list is read
// past its bounds and no size the camera offers is empty.
//
// Input: the answers in the order the requests come, each a status byte
// (odd: the request fails) and, for one that succeeds, the bytes of the
// structure the driver fills (as many as there are; the index and the
// fields the caller set stay the caller's).
#include <linux/videodev2.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "acquire/capture_devices.h"
#include "acquire/dshow_filters.h"
#include "acquire/dshow_sim.h"
#include "acquire/v4l2_devices.h"
#include "acquire/vxds.h"
#include "fuzz_library.h"

namespace {

void Check(bool Condition) {
  if (!Condition) __builtin_trap();
}

// Copies the next answer over the structure, keeping the caller's fields
// (Keep bytes from its start).
template <class T>
int Answer(const uint8_t*& Data, size_t& Left, T* Arg, size_t Keep) {
  if (Left == 0) return -1;
  const uint8_t status = *Data++;
  --Left;
  if (status & 1) return -1;
  const size_t n = std::min(Left, sizeof(T) - Keep);
  std::memcpy(reinterpret_cast<uint8_t*>(Arg) + Keep, Data, n);
  Data += n;
  Left -= n;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  const uint8_t* at = data;
  size_t left = size;
  TVXV4L2Device device;
  device.Path = "/dev/video-fuzz";
  const bool ok = VXReadV4L2Node(
      [&](unsigned long Request, void* Arg) {
        switch (Request) {
          case VIDIOC_QUERYCAP: return Answer(at, left, static_cast<v4l2_capability*>(Arg), 0);
          case VIDIOC_ENUM_FMT:  // index and type are the caller's
            return Answer(at, left, static_cast<v4l2_fmtdesc*>(Arg), offsetof(v4l2_fmtdesc, flags));
          case VIDIOC_ENUM_FRAMESIZES:  // index and pixel format
            return Answer(at, left, static_cast<v4l2_frmsizeenum*>(Arg), offsetof(v4l2_frmsizeenum, type));
          case VIDIOC_ENUM_FRAMEINTERVALS:  // index, pixel format, width and height
            return Answer(at, left, static_cast<v4l2_frmivalenum*>(Arg), offsetof(v4l2_frmivalenum, type));
          default: return -1;
        }
      },
      device);
  if (!ok) return 0;
  Check(device.Card.size() <= sizeof(v4l2_capability::card));
  // The camera in the capture-device registry, and its formats as the
  // capture graph lists them.
  VXDShowSim::Reset();
  VXAddCaptureDevice({vxccVideoInput, device.Card, [device]() { return VXDSNewV4L2VideoInput(device); }, ""});
  {
    TVXDirectShow ds;
    if (!ds.VideoInputs().empty()) {
      ds.SetVideoInput(0);
      for (int32_t i = 0; i < ds.VideoFormatsCount(); ++i) {
        const TVXVideoFormat& f = ds.GetVideoFormats(i);
        (void)f;
      }
    }
  }
  VXDShowSim::Reset();
  return 0;
}
