#pragma once
// The acquisition library as the I/O layer reaches it.
//
// Scanners, cameras and the media player (TVXDirectShow over FFmpeg) live in
// the acquisition library, above the I/O layer. Its start-up fills
// VXIOAcquireHooks; an empty slot means that the library is not linked.
//
// The media player: the I/O component reads frames of media files through
// it, and so does the multi-frame I/O component of the thumbnail viewer.
// Driving it follows the player's own steps: set the input file, enable the
// sample grabber, connect, pause; read the duration in time units (100 ns)
// and, with the frame format, in frames; seek, grab, disconnect.

#include <cstdint>
#include <memory>
#include <string>

class TVXBitmap;
class TVXDirectShow;

// The player's position and duration unit: time (100 ns) or frames.
enum TVXIOPlayerTimeFormat : uint8_t { vxptTime, vxptFrame };

class TVXIOMediaPlayer {
 public:
  TVXIOMediaPlayer() = default;
  // Disconnects and frees the player.
  virtual ~TVXIOMediaPlayer() = default;
  TVXIOMediaPlayer(const TVXIOMediaPlayer&) = delete;
  TVXIOMediaPlayer& operator=(const TVXIOMediaPlayer&) = delete;

  // The file to play (before Connect).
  virtual void SetFileInput(const std::string& FileName) = 0;
  virtual void SetEnableSampleGrabber(bool Value) = 0;
  // Builds the playback graph; a file that cannot be played leaves the
  // player unconnected (its duration is 0 then).
  virtual void Connect() = 0;
  virtual void Pause() = 0;
  virtual void SetTimeFormat(TVXIOPlayerTimeFormat Value) = 0;
  // In the current time format; a source that cannot count frames answers in
  // time units whatever the format.
  virtual int64_t Duration() = 0;
  // 100-ns units, 0 when unknown.
  virtual int64_t GetAverageTimePerFrame() = 0;
  // Seeks to Value in the current time format.
  virtual void SetPosition(int64_t Value) = 0;
  // The current frame into DestBitmap as vx24RGB.
  virtual void GetSample(TVXBitmap* DestBitmap, bool Resample) = 0;
  virtual void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& Format) = 0;
  virtual void Disconnect() = 0;
  // The acquisition library's object underneath.
  virtual TVXDirectShow* DirectShow() = 0;
};

struct TVXIOAcquireHooks {
  // A new media player, or null when the acquisition library is not linked.
  std::unique_ptr<TVXIOMediaPlayer> (*CreateMediaPlayer)() = nullptr;
};
extern TVXIOAcquireHooks VXIOAcquireHooks;

// A new media player; raises EVXException naming the acquisition library
// when it is not linked.
std::unique_ptr<TVXIOMediaPlayer> VXIOCreateMediaPlayer();
