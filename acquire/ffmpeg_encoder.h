// An FFmpeg encoder fed with the graph's uncompressed samples: bottom-up
// 24-bit DIB frames or 16-bit interleaved sound. Packets come out with
// their times in 100 ns units.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodec;

struct TVXEncodedPacket {
  std::vector<uint8_t> Data;
  int64_t Pts = 0, Dts = 0, Duration = 0;  // 100 ns units
  bool Key = false;
};
using TVXPacketSink = std::function<void(const TVXEncodedPacket&)>;

class TVXFFmpegEncoder {
 public:
  // Null when FFmpeg or the encoder is missing or refuses the format.
  // Quality from 0 to 1 sets a constant quantizer, a negative one leaves
  // the encoder's own rate control. GlobalHeader puts the codec's headers
  // into its parameters (for containers that want them there).
  static std::unique_ptr<TVXFFmpegEncoder> OpenVideo(const std::string& Codec, int Width, int Height,
                                                     int64_t FrameTime, double Quality, bool GlobalHeader);
  static std::unique_ptr<TVXFFmpegEncoder> OpenAudio(const std::string& Codec, int Rate, int Channels,
                                                     bool GlobalHeader);
  ~TVXFFmpegEncoder();
  const AVCodecContext* Context() const { return fCtx; }
  // A frame of DIB rows at its time.
  void EncodeVideo(const std::vector<uint8_t>& Dib, int64_t Start, const TVXPacketSink& Sink);
  // A block of samples (the encoder's frames are cut from what came).
  void EncodeAudio(const uint8_t* Samples, size_t Bytes, const TVXPacketSink& Sink);
  // The rest: a last partial sound frame and the encoder's delayed packets.
  void Flush(const TVXPacketSink& Sink);

  // The encoders whose packets an AVI or ASF file holds and whose input
  // the graph can give (no hardware or experimental ones): names, and their
  // friendly names (FFmpeg's long names).
  struct TInfo {
    std::string Name, FriendlyName;
  };
  static std::vector<TInfo> List(bool Video);
  // The pixel or sample format the encoder is fed with, -1 when none fits.
  static int InputFormat(const AVCodec* Codec, bool Video);

 private:
  TVXFFmpegEncoder() = default;
  void Drain(const TVXPacketSink& Sink);
  void SendAudioFrame(const uint8_t* Samples, int Count, const TVXPacketSink& Sink);
  AVCodecContext* fCtx = nullptr;
  struct SwsContext* fSws = nullptr;
  bool fVideo = false;
  int fChannels = 0, fFrameSize = 0;
  int64_t fLastPts = -1, fSamples = 0;
  std::vector<uint8_t> fPending;  // sound not yet a whole encoder frame
};
