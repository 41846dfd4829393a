// FFmpeg's encoders as the graph layer's compressors (the video and audio
// compressor categories), and the multiplexers that write AVI and ASF files
// through FFmpeg's muxers.
//
// A compressor takes uncompressed frames (RGB24) or sound (16-bit PCM) and
// gives the encoder's packets; its output type carries the compressor
// itself (pUnk), through which a multiplexer reads the codec's parameters.
// A multiplexer takes compressed streams from a compressor, or uncompressed
// ones that it encodes itself: for AVI as they are (DIB frames, PCM), for
// ASF with the platform's usual codecs (Windows Media Video 8 and Windows
// Media Audio 2).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "acquire/capture_devices.h"
#include "acquire/ffmpeg_encoder.h"
#include "platform/win_com.h"

// The platform's ASF writer.
constexpr GUID CLSID_WMAsfWriter{0x7C23220E, 0x55BB, 0x11D3, {0x8B, 0x16, 0x00, 0xC0, 0x4F, 0xB6, 0xBD, 0x3D}};

// What a multiplexer asks of the compressor before it: the encoder, opened
// for the connected input and the current settings (null when it cannot
// be), and at the end its last packets, after which the compressor passes
// nothing more until the graph runs again.
class TVXDSEncoderSource {
 public:
  virtual const TVXFFmpegEncoder* Encoder() = 0;
  virtual void Finish(const TVXPacketSink& Sink) = 0;

 protected:
  ~TVXDSEncoderSource() = default;
};

// The encoders as compressor devices (none without FFmpeg).
std::vector<TVXCaptureDevice> VXMachineCompressors(TVXCaptureCategory Category);
// A new compressor over FFmpeg's encoder Name.
IUnknown* VXDSNewFFmpegCompressor(const std::string& Name, bool Video);
// The multiplexer writing an ASF (or AVI) file; REGDB_E_CLASSNOTREG without
// FFmpeg.
HRESULT VXDSCreateFFmpegMux(bool Asf, REFIID riid, void** ppv);
