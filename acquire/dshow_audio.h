// Sound in the graph layer: 16-bit PCM media types, the machine's sound
// inputs (ALSA capture devices) as filters of the audio capture category,
// and playback on ALSA's default output for the audio renderer. Without
// libasound there are no inputs and the renderer plays nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "acquire/capture_devices.h"
#include "acquire/dshow_api.h"

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag = 0;
  uint16_t nChannels = 0;
  uint32_t nSamplesPerSec = 0;
  uint32_t nAvgBytesPerSec = 0;
  uint16_t nBlockAlign = 0;
  uint16_t wBitsPerSample = 0;
  uint16_t cbSize = 0;
};
#pragma pack(pop)

constexpr GUID FORMAT_WaveFormatEx{0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
constexpr GUID MEDIASUBTYPE_PCM{0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr uint16_t WAVE_FORMAT_PCM = 1;

// What the sound inputs capture: CD quality, 16-bit interleaved.
constexpr int kVXCaptureRate = 44100, kVXCaptureChannels = 2;

// An audio type of 16-bit interleaved PCM (format block in task memory).
AM_MEDIA_TYPE VXDSPCMType(int Rate, int Channels);
// The rate and channels of a 16-bit PCM type; false for any other type.
bool VXDSPCMFormat(const AM_MEDIA_TYPE& mt, int& Rate, int& Channels);

// The machine's sound inputs as ALSA lists them: each capture device of a
// card once (opened through ALSA's converting plug-in) and the devices that
// belong to no card ("default", a sound server, or those of the user's
// configuration), named by the first line of ALSA's description.
std::vector<TVXCaptureDevice> VXMachineAudioInputs();
// A sound input over the ALSA device Device: opened when its graph leaves
// Stopped (a device held by another program fails with the platform's busy
// code), captured in blocks of a tenth of a second while running.
IUnknown* VXDSNewAlsaAudioInput(const std::string& Device);

// 16-bit interleaved sound played on ALSA's default output.
class TVXAlsaPlayback {
 public:
  // Null when ALSA is missing or the default output cannot be opened.
  static std::unique_ptr<TVXAlsaPlayback> Open(int Rate, int Channels);
  ~TVXAlsaPlayback();
  // Plays whole frames of Bytes (blocking as the device takes them).
  void Write(const uint8_t* Bytes, size_t Count);

 private:
  TVXAlsaPlayback() = default;
  void* fPcm = nullptr;
  size_t fFrameBytes = 4;
};
