// The sound of a media file or input device decoded by FFmpeg into 16-bit
// interleaved samples at the stream's own rate and channel count, converted
// as the ffmpeg program converts to s16.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TVXFFmpegAudioReader {
 public:
  // Null when FFmpeg is missing or Url has no decodable sound of 1 to 8
  // channels.
  static std::unique_ptr<TVXFFmpegAudioReader> Open(const std::string& Url);
  ~TVXFFmpegAudioReader();
  int Rate() const { return fRate; }
  int Channels() const { return fChannels; }
  // The sound's length in 100 ns units (0 when unknown).
  int64_t Duration() const { return fDuration; }
  // The next block of samples and the index of its first sample frame;
  // false at the end of the stream.
  bool Read(std::vector<uint8_t>& Samples, int64_t& First);
  // Reading goes on from the time (100 ns units) on.
  bool Seek(int64_t Time);
  // Converts Count sample frames of Channels channels in FFmpeg's sample
  // format Format (planes in Planes, one for interleaved formats) to 16-bit
  // interleaved samples appended to Out; false for a format it does not
  // know.
  static bool ToS16(int Format, const uint8_t* const* Planes, int Channels, int Count, std::vector<uint8_t>& Out);

 private:
  TVXFFmpegAudioReader() = default;
  struct TState;
  std::unique_ptr<TState> f;
  int fRate = 0, fChannels = 0;
  int64_t fDuration = 0;
};
