// Sound inputs and playback over ALSA.
#include "acquire/dshow_audio.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "acquire/alsa_binding.h"
#include "acquire/dshow_graph.h"
#include "acquire/vxds_tables.h"

namespace {

constexpr GUID kClsidAlsaInput{0x5C3A0E23, 0x7B1D, 0x4F6E, {0x9A, 0x31, 0x2D, 0x44, 0x0B, 0x8E, 0x61, 0x07}};
// The device's property page class (the platform frame shows its own).
constexpr GUID kPageDevice{0x71F96464, 0x78F3, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr unsigned kLatencyMicroseconds = 200000;

// Opens Device in blocking mode as signed 16-bit little-endian interleaved audio at Rate and
// Channels, letting ALSA resample (the 1 argument). On failure it closes the handle, stores the
// negative ALSA error in *Error (when Error is given) and returns null; on success *Error is 0.
snd_pcm_t* OpenPcm(const TVXAlsaApi* a, const std::string& Device, snd_pcm_stream_t Stream, int Rate, int Channels,
                   int* Error) {
  snd_pcm_t* pcm = nullptr;
  int r = a->snd_pcm_open(&pcm, Device.c_str(), Stream, 0);
  if (r >= 0) {
    r = a->snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED, unsigned(Channels),
                              unsigned(Rate), 1, kLatencyMicroseconds);
    if (r < 0) {
      a->snd_pcm_close(pcm);
      pcm = nullptr;
    }
  }
  if (Error) *Error = r < 0 ? r : 0;
  return r < 0 ? nullptr : pcm;
}

// The filter is also its own reference clock, which Extra hands out as IVXReferenceClock.
class TAlsaAudioInput : public TVXDSFilter, public TVXDSClock {
 public:
  explicit TAlsaAudioInput(std::string Device) : TVXDSFilter(kClsidAlsaInput), fDevice(std::move(Device)) {
    fPin = AddPin("Capture", PINDIR_OUTPUT, MEDIATYPE_Audio, PIN_CATEGORY_CAPTURE);
    HasPropertyPages = true;
    PropertyPages = {kPageDevice};
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IVXReferenceClock>(riid) ? static_cast<IVXReferenceClock*>(this) : nullptr;
  }
  TVXDSMediaType Offer(TVXDSPin*) override {
    return TVXDSMediaType::Adopt(VXDSPCMType(kVXCaptureRate, kVXCaptureChannels));
  }
  // Any change out of Running first joins the capture thread. Entering Stopped closes the device,
  // leaving Stopped opens it, and entering Running starts the thread. So Stopped to Running opens
  // and then captures, while Running to Paused stops the thread but keeps the device open. Paused
  // answers VFW_S_CANT_CUE because a live source delivers nothing while paused.
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    if (Old == State_Running) StopThread();
    if (New == State_Stopped) {
      Close();
      return S_OK;
    }
    if (Old == State_Stopped) {
      const TVXAlsaApi* a = VXAlsa();
      if (!a) return E_FAIL;
      int error = 0;
      fPcm = OpenPcm(a, fDevice, SND_PCM_STREAM_CAPTURE, kVXCaptureRate, kVXCaptureChannels, &error);
      // A device held elsewhere (-EBUSY) gets the busy code so callers can tell it from other open
      // failures.
      if (!fPcm) return error == -EBUSY ? VXDS_E_DEVICE_BUSY : E_FAIL;
    }
    if (New == State_Running) {
      // StopThread leaves fQuit true, so it must be cleared before a new thread starts or the loop
      // would exit at once.
      fQuit = false;
      fThread = std::thread([this] { Capture(); });
    }
    return New == State_Paused ? VFW_S_CANT_CUE : S_OK;
  }
  HRESULT StateAnswer() override { return VFW_S_CANT_CUE; }

 protected:
  ~TAlsaAudioInput() override {
    StopThread();
    Close();
  }

 private:
  void StopThread() {
    fQuit = true;
    if (fThread.joinable()) fThread.join();
  }
  void Close() {
    if (fPcm) VXAlsa()->snd_pcm_close(fPcm);
    fPcm = nullptr;
  }
  // Blocks of a tenth of a second, timed by their sample count; a device
  // that gives its samples faster than they play (a file) is held to that
  // pace. The stream ends with the device's.
  void Capture() {
    const TVXAlsaApi* a = VXAlsa();
    // At 44100 Hz a block is 4410 frames; with 2 channels of 2 bytes each, a frame is 4 bytes, so
    // the buffer is 17640 bytes.
    const snd_pcm_uframes_t block = kVXCaptureRate / 10;
    const size_t frameBytes = size_t(kVXCaptureChannels) * 2;
    const auto start = std::chrono::steady_clock::now();
    int64_t frames = 0;
    while (!fQuit) {
      TVXDSSample s;
      s.Data.resize(size_t(block) * frameBytes);
      snd_pcm_sframes_t got = a->snd_pcm_readi(fPcm, s.Data.data(), block);
      // -EAGAIN means no data yet; the read is simply retried.
      if (got == -EAGAIN) continue;
      // Errors such as overruns go to snd_pcm_recover. A recovery becomes 0, which waits 10 ms and
      // retries; a failed recovery becomes -1 and ends the loop.
      if (got < 0) got = a->snd_pcm_recover(fPcm, int(got), 1) < 0 ? -1 : 0;
      if (got < 0) break;
      if (got == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      s.Data.resize(size_t(got) * frameBytes);
      s.Index = frames;
      // Times are in 100-ns units from the running frame count. The first 4410-frame block spans 0
      // to 1000000 (0.1 s), and the next starts at 1000000.
      s.Start = frames * 10000000 / kVXCaptureRate;
      frames += got;
      s.Stop = frames * 10000000 / kVXCaptureRate;
      // Start/10 turns 100-ns units into microseconds, so each block waits until its own time
      // since capture began.
      std::this_thread::sleep_until(start + std::chrono::microseconds(s.Start / 10));
      fPin->Deliver(s);
    }
    // End of stream is sent only when the device ended the loop, not when StopThread asked it to
    // stop.
    if (!fQuit) fPin->DeliverEndOfStream();
  }

  std::string fDevice;
  TVXDSPin* fPin;
  snd_pcm_t* fPcm = nullptr;
  std::atomic<bool> fQuit{false};
  std::thread fThread;
};

// ALSA returns a newly allocated string or null; it is copied, freed, and null becomes "".
std::string Hint(const TVXAlsaApi* a, void* hint, const char* id) {
  char* v = a->snd_device_name_get_hint(hint, id);
  std::string s = v ? v : "";
  free(v);
  return s;
}

}  // namespace

// With 2 channels at 44100 Hz the block align and sample size are 4 bytes and the byte rate is
// 176400. If CoTaskMemAlloc fails, pbFormat stays null and cbFormat is not set.
AM_MEDIA_TYPE VXDSPCMType(int Rate, int Channels) {
  AM_MEDIA_TYPE mt;
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  mt.bFixedSizeSamples = 1;
  WAVEFORMATEX w;
  w.wFormatTag = WAVE_FORMAT_PCM;
  w.nChannels = uint16_t(Channels);
  w.nSamplesPerSec = uint32_t(Rate);
  w.wBitsPerSample = 16;
  w.nBlockAlign = uint16_t(Channels * 2);
  w.nAvgBytesPerSec = uint32_t(Rate) * w.nBlockAlign;
  mt.lSampleSize = w.nBlockAlign;
  mt.pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(sizeof w));
  if (mt.pbFormat) {
    std::memcpy(mt.pbFormat, &w, sizeof w);
    mt.cbFormat = sizeof w;
  }
  return mt;
}

bool VXDSPCMFormat(const AM_MEDIA_TYPE& mt, int& Rate, int& Channels) {
  if (!IsEqualGUID(mt.majortype, MEDIATYPE_Audio) || !IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) ||
      !mt.pbFormat || mt.cbFormat < sizeof(WAVEFORMATEX))
    return false;
  WAVEFORMATEX w;
  std::memcpy(&w, mt.pbFormat, sizeof w);
  // Accepted: 16-bit PCM, 1 to 8 channels, 1000 to 384000 Hz.
  if (w.wFormatTag != WAVE_FORMAT_PCM || w.wBitsPerSample != 16 || w.nChannels < 1 || w.nChannels > 8 ||
      w.nSamplesPerSec < 1000 || w.nSamplesPerSec > 384000)
    return false;
  Rate = int(w.nSamplesPerSec);
  Channels = w.nChannels;
  return true;
}

std::vector<TVXCaptureDevice> VXMachineAudioInputs() {
  std::vector<TVXCaptureDevice> out;
  const TVXAlsaApi* a = VXAlsa();
  void** hints = nullptr;
  if (!a || a->snd_device_name_hint(-1, "pcm", &hints) < 0 || !hints) return out;
  for (void** h = hints; *h; ++h) {
    const std::string name = Hint(a, *h, "NAME"), io = Hint(a, *h, "IOID"), desc = Hint(a, *h, "DESC");
    // An empty IOID means the device does both directions, so only explicit output-only entries
    // are skipped.
    if (name.empty() || name == "null" || (!io.empty() && io != "Input")) continue;
    const bool card = name.find("CARD=") != std::string::npos;
    if (card && name.compare(0, 3, "hw:") != 0) continue;  // one entry per card device
    TVXCaptureDevice d;
    d.Category = vxccAudioInput;
    d.FriendlyName = desc.substr(0, desc.find('\n'));
    if (d.FriendlyName.empty()) d.FriendlyName = name;
    // A card entry such as "hw:CARD=X,DEV=0" is opened as "plughw:CARD=X,DEV=0" so ALSA converts
    // to the fixed capture format.
    const std::string device = card ? "plug" + name : name;
    d.Create = [device]() { return VXDSNewAlsaAudioInput(device); };
    out.push_back(std::move(d));
  }
  a->snd_device_name_free_hint(hints);
  return out;
}

IUnknown* VXDSNewAlsaAudioInput(const std::string& Device) {
  // The cast picks the IVXBaseFilter base so the IUnknown pointer is unambiguous under multiple
  // inheritance.
  return static_cast<IVXBaseFilter*>(new TAlsaAudioInput(Device));
}

std::unique_ptr<TVXAlsaPlayback> TVXAlsaPlayback::Open(int Rate, int Channels) {
  const TVXAlsaApi* a = VXAlsa();
  if (!a) return nullptr;
  snd_pcm_t* pcm = OpenPcm(a, "default", SND_PCM_STREAM_PLAYBACK, Rate, Channels, nullptr);
  if (!pcm) return nullptr;
  std::unique_ptr<TVXAlsaPlayback> p(new TVXAlsaPlayback);
  p->fPcm = pcm;
  p->fFrameBytes = size_t(Channels) * 2;
  return p;
}

TVXAlsaPlayback::~TVXAlsaPlayback() {
  auto* pcm = static_cast<snd_pcm_t*>(fPcm);
  // Draining first lets queued sound finish playing before the handle closes; this blocks.
  VXAlsa()->snd_pcm_drain(pcm);
  VXAlsa()->snd_pcm_close(pcm);
}

void TVXAlsaPlayback::Write(const uint8_t* Bytes, size_t Count) {
  const TVXAlsaApi* a = VXAlsa();
  auto* pcm = static_cast<snd_pcm_t*>(fPcm);
  // A trailing partial frame is dropped: 10 bytes of stereo give 2 frames, and the last 2 bytes
  // are ignored.
  snd_pcm_uframes_t left = Count / fFrameBytes;
  while (left > 0) {
    snd_pcm_sframes_t n = a->snd_pcm_writei(pcm, Bytes, left);
    if (n == -EAGAIN) continue;
    // When recovery fails the rest of the buffer is dropped; after a successful recovery the same
    // frames are written again.
    if (n < 0 && a->snd_pcm_recover(pcm, int(n), 1) < 0) return;
    if (n < 0) continue;
    if (n == 0) return;
    // snd_pcm_writei may take fewer frames than asked, so the loop advances by what it took.
    Bytes += size_t(n) * fFrameBytes;
    left -= snd_pcm_uframes_t(n);
  }
}
