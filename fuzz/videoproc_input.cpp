// The video processor transform's input decoding: frames of any of its
// input formats (RGB24, RGB32, ARGB32, YUY2, I420, NV12), of any size the
// input type declares and any row step (negative: bottom row first), in a
// buffer of any length, turned, mirrored, cut and scaled into an output
// frame. A buffer that does not cover its frame is refused; none is read
// outside its bytes.
//
// Input: input subtype byte, width and height (16-bit), stride (signed
// 32-bit, 0: none), rotation byte; output subtype byte, width and height
// (bytes + 1); mirror and rotation mode; source and destination rectangles
// (four signed bytes each, a rectangle only when the flag byte says);
// then the frame's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "acquire/mf_api.h"
#include "acquire/mf_platform.h"
#include "acquire/vxmmf.h"
#include "fuzz_library.h"

namespace {

VX_IMFMediaType* VideoType(const GUID& Sub, uint32_t W, uint32_t H, int32_t Stride) {
  VX_IMFMediaType* t = nullptr;
  if (FAILED(VXMFPlatCreateMediaType(&t))) return nullptr;
  t->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  t->SetGUID(MF_MT_SUBTYPE, Sub);
  t->SetUINT64(MF_MT_FRAME_SIZE, uint64_t(W) << 32 | H);
  if (Stride != 0) t->SetUINT32(MF_MT_DEFAULT_STRIDE, UINT(Stride));
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true, int64_t(1) << 16);
  constexpr size_t kHead = 23;
  if (size < kHead || !VXMFBind()) return 0;
  static const GUID kIn[] = {MFVideoFormat_RGB24, MFVideoFormat_RGB32, MFVideoFormat_ARGB32,
                             MFVideoFormat_YUY2,  MFVideoFormat_I420,  MFVideoFormat_NV12};
  static const GUID kOut[] = {MFVideoFormat_RGB24, MFVideoFormat_RGB32, MFVideoFormat_ARGB32};
  int32_t stride;
  std::memcpy(&stride, data + 5, 4);
  VX_IMFMediaType* in = VideoType(kIn[data[0] % 6], uint32_t(data[1] | data[2] << 8), uint32_t(data[3] | data[4] << 8),
                                  stride);
  if (!in) return 0;
  if (data[9] % 5) in->SetUINT32(MF_MT_VIDEO_ROTATION, UINT(90 * (data[9] % 5 - 1)));
  VX_IMFMediaType* out = VideoType(kOut[data[10] % 3], 1u + data[11], 1u + data[12], 0);
  {
    TVXMediaFoundationVideoProcessor p;
    if (p.IsAvailable() && out) {
      p.SetMirror(TVXMediaFoundationVideoProcessorMirror(data[13] % 3));
      p.SetRotation(TVXMediaFoundationVideoProcessorRotation(data[14] & 1));
      auto s = [&](size_t i) { return int32_t(int8_t(data[i])); };
      if (data[14] & 2) p.SetSourceRectangle(TRect{s(15), s(16), s(17), s(18)});
      if (data[14] & 4) p.SetDestinationRectangle(TRect{s(19), s(20), s(21), s(22)});
      if (p.SetInputType(in) && p.SetOutputType(out)) {
        p.StartStreaming();
        VX_IMFSample* sample = nullptr;
        VX_IMFMediaBuffer* buffer = nullptr;
        VXMFPlatCreateSample(&sample);
        const size_t n = size - kHead;
        VXMFPlatCreateMemoryBuffer(DWORD(n), &buffer);
        BYTE* b = nullptr;
        buffer->Lock(&b, nullptr, nullptr);
        if (n) std::memcpy(b, data + kHead, n);
        buffer->Unlock();
        buffer->SetCurrentLength(DWORD(n));
        sample->AddBuffer(buffer);
        buffer->Release();
        if (p.ProcessInput(sample)) {
          VX_IMFSample* result = nullptr;
          p.ProcessOutput(result);
          if (result) result->Release();
        }
        sample->Release();
        p.StopStreaming();
      }
    }
  }
  if (out) out->Release();
  in->Release();
  return 0;
}
