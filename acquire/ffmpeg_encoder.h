// An FFmpeg encoder fed with the graph's uncompressed samples: bottom-up
// 24-bit DIB frames or 16-bit interleaved sound. Packets come out with
// their times in 100 ns units.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "acquire/control_set.h"

struct AVCodecContext;
struct AVCodec;
struct AVOption;

struct TVXEncodedPacket {
  std::vector<uint8_t> Data;
  int64_t Pts = 0, Dts = 0, Duration = 0;  // 100 ns units
  bool Key = false;
};
using TVXPacketSink = std::function<void(const TVXEncodedPacket&)>;

// What a person may set on an encoder (its property page).
struct TVXEncoderSettings {
  // From 0 (least) to 1 (best): a constant quality, through the encoder's
  // rate factor where it has one, else a constant quantizer; negative: the
  // encoder's own rate control.
  double Quality = -1;
  // Frames from one key frame to the next; 0: the first frame only.
  int32_t KeyFrameRate = 12;
  // Bits per second; 0 leaves the encoder's own. A bit rate overrides the
  // quality.
  int64_t BitRate = 0;
  // The encoder's own options by FFmpeg's names, with their values.
  std::vector<std::pair<std::string, double>> Options;
};

class TVXFFmpegEncoder {
 public:
  // Null when FFmpeg or the encoder is missing or refuses the format or
  // the settings. GlobalHeader puts the codec's headers into its
  // parameters (for containers that want them there).
  static std::unique_ptr<TVXFFmpegEncoder> OpenVideo(const std::string& Codec, int Width, int Height,
                                                     int64_t FrameTime, const TVXEncoderSettings& Settings,
                                                     bool GlobalHeader);
  static std::unique_ptr<TVXFFmpegEncoder> OpenAudio(const std::string& Codec, int Rate, int Channels,
                                                     const TVXEncoderSettings& Settings, bool GlobalHeader);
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

  // ---- what a property page offers (ffmpeg_options.cpp) ----
  // Whether a quality and a bit rate mean something to the encoder (it
  // loses detail), and whether it makes frames other than key frames.
  struct TTraits {
    bool Lossy = false, KeyFrames = false;
  };
  static TTraits Traits(const std::string& Codec);
  // The encoder's own options that a page shows: FFmpeg's numbers in a
  // range a track bar can span, switches, and choices among named values.
  // A row's value is the option's times ten to the power Info.Decimals.
  struct TOption {
    std::string Key;  // FFmpeg's name
    TVXControlInfo Info;
  };
  static std::vector<TOption> Options(const std::string& Codec);
  static double OptionValue(const TOption& Option, int32_t Value);
  // The bit rates (bits per second) a sound encoder can be set to for the
  // format, and its own bit rate (0 when it does not tell); none for an
  // encoder that codes a fixed number of bits per sample.
  static std::vector<int64_t> AudioBitRates(const std::string& Codec, int Rate, int Channels, int64_t& Own);

 private:
  TVXFFmpegEncoder() = default;
  static bool Apply(AVCodecContext* Context, const TVXEncoderSettings& Settings);
  // The encoder's rate factor ("crf"), which a quality sets, or null.
  static const AVOption* RateFactor(const AVCodec* Codec);
  void Drain(const TVXPacketSink& Sink);
  void SendAudioFrame(const uint8_t* Samples, int Count, const TVXPacketSink& Sink);
  AVCodecContext* fCtx = nullptr;
  struct SwsContext* fSws = nullptr;
  bool fVideo = false;
  int fChannels = 0, fFrameSize = 0;
  int64_t fLastPts = -1, fSamples = 0;
  std::vector<uint8_t> fPending;  // sound not yet a whole encoder frame
};
