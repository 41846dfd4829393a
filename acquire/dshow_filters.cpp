// The graph layer's filters.
#include "acquire/dshow_filters.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <thread>

#include "acquire/dshow_audio.h"
#include "acquire/dshow_codecs.h"
#include "acquire/dshow_compression.h"
#include "acquire/dshow_graph.h"
#include "acquire/ffmpeg_audio.h"
#include "acquire/media_source.h"
#include "acquire/property_frame.h"
#include "acquire/v4l2_devices.h"
#include "acquire/vxds_tables.h"
#include "platform/win_clock.h"
#include "winui/avifile.h"

namespace {

constexpr REFERENCE_TIME kDefaultFrameTime = 400000;  // 25 frames per second

// Property page classes of our filters (acquire/property_frame.h).
constexpr GUID kPageDevice = CLSID_VideoProcAmpPropertyPage;
constexpr GUID kPageStream = CLSID_VideoStreamConfigPropertyPage;
constexpr GUID kPageCrossbar = CLSID_CrossbarFilterPropertyPage;
constexpr GUID kPageTuner = CLSID_TVTunerFilterPropertyPage;
constexpr GUID kPageCodec = CLSID_VideoCompressionPropertyPage;
// Classes of the simulated devices (made by the device registry only).
constexpr GUID kClsidVideoInput{0x5C3A0E20, 0x7B1D, 0x4F6E, {0x9A, 0x31, 0x2D, 0x44, 0x0B, 0x8E, 0x61, 0x07}};
constexpr GUID kClsidAudioInput{0x5C3A0E21, 0x7B1D, 0x4F6E, {0x9A, 0x31, 0x2D, 0x44, 0x0B, 0x8E, 0x61, 0x07}};
constexpr GUID kClsidCompressor{0x5C3A0E22, 0x7B1D, 0x4F6E, {0x9A, 0x31, 0x2D, 0x44, 0x0B, 0x8E, 0x61, 0x07}};
constexpr GUID kClsidCrossbar{0x71F96460, 0x78F3, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
constexpr GUID kClsidTuner{0x266EEE40, 0x6C63, 0x11CF, {0x8A, 0x03, 0x00, 0xAA, 0x00, 0x6E, 0xCB, 0x65}};
// The navigator's pins carry DVD packs that only a DVD decoder takes.
constexpr GUID kMediaTypeDVDPack{0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};

// Guards the clip list, the simulated disc, the recorded DVD calls and gLiveDevices.
std::mutex gSimLock;
// Clips registered by VXDSSimAddClip; TFileSource::SetFileName looks a file name up here before it
// tries the media back end.
std::vector<TVXDSSimClip> gClips;
// The disc that the navigator's info methods report; it is set to DefaultDisc on registration and
// by VXDSSimReset.
TVXDSSimDisc gDisc;
// The text of each recorded navigator call, in call order; VXDSSimDVDCalls hands out a copy.
std::vector<std::string> gDVDCalls;
// Counts frames that reached a renderer (null, video, mixing renderer or the AVI multiplexer's
// video input); it is atomic so streaming threads count without gSimLock.
std::atomic<int> gRendered{0};

// Title 1, chapter 2, at time code 1:05:09 frame 0, in a title 1:45:30 long; the other disc fields
// keep TVXDSSimDisc's initial values.
TVXDSSimDisc DefaultDisc() {
  TVXDSSimDisc d;
  d.Location.TitleNum = 1;
  d.Location.ChapterNum = 2;
  d.Location.TimeCode = {1, 5, 9, 0};
  d.TotalTitleTime = {1, 45, 30, 0};
  return d;
}

// Appends one call's text under gSimLock, since calls can come from any thread that holds the
// navigator.
void DVDCall(const std::string& Call) {
  std::lock_guard<std::mutex> guard(gSimLock);
  gDVDCalls.push_back(Call);
}

// An RGB24 frame of the sample's picture for a type of any subtype.
std::vector<uint8_t> RGB24Of(const AM_MEDIA_TYPE& In, const TVXDSSample& Sample) {
  // Without a VIDEOINFOHEADER there is no size to draw at; the empty frame tells the caller that
  // nothing was drawn.
  const VIDEOINFOHEADER* vih = VXDSVideoInfo(In);
  if (!vih) return {};
  // An RGB24 sample already holds the picture, so its bytes are returned as they are.
  if (IsEqualGUID(In.subtype, MEDIASUBTYPE_RGB24)) return Sample.Data;
  // Other subtypes are not decoded: the picture is drawn afresh from the sample's index at the
  // type's size, with the height taken positive so a top-down type gives the same frame size.
  return VXDSDrawFrame(Sample.Index, vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight));
}

// The RGB24 type matching In's width, height and frame time; an empty type when In carries no
// video info.
TVXDSMediaType RGB24TypeOf(const AM_MEDIA_TYPE& In) {
  const VIDEOINFOHEADER* vih = VXDSVideoInfo(In);
  if (!vih) return {};
  return TVXDSMediaType::Adopt(VXDSVideoType(MEDIASUBTYPE_RGB24, vih->bmiHeader.biWidth,
                                             std::abs(vih->bmiHeader.biHeight), vih->AvgTimePerFrame));
}

// The first pin of the given direction, in the filter's pin order, or null when there is none.
TVXDSPin* FirstPin(TVXDSFilter* f, PIN_DIRECTION Dir) {
  for (const auto& p : f->Pins())
    if (p->Direction() == Dir) return p.get();
  return nullptr;
}

// ---- a streaming thread that a source feeds ----

// Runs Work on its own thread until Stop; Work answers false when the
// stream has nothing more to do for now and waits to be woken.
class TStreamer {
 public:
  // Joins the thread before the lock and condition variable it waits on are destroyed.
  ~TStreamer() { Stop(); }
  void Start(std::function<bool()> Work) {
    // Any earlier thread is stopped and joined first, so at most one thread runs Work.
    Stop();
    // Reset after Stop, or the new thread would quit at once.
    fQuit = false;
    fThread = std::thread([this, Work = std::move(Work)] {
      std::unique_lock<std::mutex> lock(fLock);
      while (!fQuit) {
        // The lock is released while Work runs, so Wake and Stop never wait for a long piece of
        // work.
        lock.unlock();
        const bool more = Work();
        lock.lock();
        // The loop sleeps only when Work had nothing to do and no wake came in the meantime; a
        // Wake that arrives during Work makes the loop run Work again instead of sleeping.
        if (!more && !fQuit && !fWake) fCv.wait(lock, [this] { return fQuit || fWake; });
        // Each wake is used up by one pass through the loop.
        fWake = false;
      }
    });
  }
  // Called after work has been queued, as TVideoInput::Deliver does; fWake is set under the lock
  // so a wake given between Work returning and the wait is not lost.
  void Wake() {
    std::lock_guard<std::mutex> guard(fLock);
    fWake = true;
    fCv.notify_all();
  }
  // Returns once the thread has finished its current Work call; Start can be called again
  // afterwards.
  void Stop() {
    {
      std::lock_guard<std::mutex> guard(fLock);
      fQuit = true;
      fCv.notify_all();
    }
    // A thread that was never started, or was already joined, is skipped.
    if (fThread.joinable()) fThread.join();
  }
  // True from Start until the next Stop has joined the thread.
  bool Running() const { return fThread.joinable(); }

 private:
  std::mutex fLock;
  std::condition_variable fCv;
  bool fQuit = false, fWake = false;
  std::thread fThread;
};

// ---- crossbar and tuner ----

class TCrossbar : public TVXDSFilter, public IVXAMCrossbar {
 public:
  // Inputs are numbered in the order added: with Tuner they are video tuner, composite, S-Video,
  // audio tuner and line; without it, composite, S-Video and line.
  explicit TCrossbar(bool Tuner) : TVXDSFilter(kClsidCrossbar) {
    if (Tuner) AddIn("Video Tuner In", MEDIATYPE_AnalogVideo, PhysConn_Video_Tuner);
    AddIn("Video Composite In", MEDIATYPE_AnalogVideo, PhysConn_Video_Composite);
    AddIn("Video SVideo In", MEDIATYPE_AnalogVideo, PhysConn_Video_SVideo);
    if (Tuner) AddIn("Audio Tuner In", MEDIATYPE_AnalogAudio, PhysConn_Audio_Tuner);
    AddIn("Audio Line In", MEDIATYPE_AnalogAudio, PhysConn_Audio_Line);
    // fOut holds the two outputs in order, so output index 0 is video and 1 is audio.
    fOut.push_back(AddPin("Video Decoder Out", PINDIR_OUTPUT, MEDIATYPE_AnalogVideo));
    fOut.back()->PhysicalType = PhysConn_Video_VideoDecoder;
    fOut.push_back(AddPin("Audio Decoder Out", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio));
    fOut.back()->PhysicalType = PhysConn_Audio_AudioDecoder;
    // The starting routes send input 0 (the tuner input, or composite when there is no tuner) to
    // the video output. The audio output gets the first audio input: index 3, the audio tuner,
    // with a tuner, or index 2, line in, without one.
    fRoute = {0, Tuner ? 3 : 2};
    HasPropertyPages = true;
    PropertyPages = {kPageCrossbar};
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IVXAMCrossbar>(riid) ? static_cast<IVXAMCrossbar*>(this) : nullptr;
  }
  // Each output offers a type that carries only the pin's major type.
  TVXDSMediaType Offer(TVXDSPin* Out) override {
    AM_MEDIA_TYPE mt;
    mt.majortype = Out->Major();
    return TVXDSMediaType(mt);
  }
  HRESULT get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) override {
    if (!OutputPinCount || !InputPinCount) return E_POINTER;
    *OutputPinCount = LONG(fOut.size());
    *InputPinCount = LONG(fIn.size());
    return S_OK;
  }
  // Out-of-range indices give E_INVALIDARG. Valid pins with different major types give S_FALSE, so
  // video inputs route only to the video output and audio inputs only to the audio output.
  HRESULT CanRoute(LONG OutputPinIndex, LONG InputPinIndex) override {
    if (!ValidOut(OutputPinIndex) || !ValidIn(InputPinIndex)) return E_INVALIDARG;
    return IsEqualGUID(fOut[OutputPinIndex]->Major(), fIn[InputPinIndex]->Major()) ? S_OK : S_FALSE;
  }
  HRESULT Route(LONG OutputPinIndex, LONG InputPinIndex) override {
    const HRESULT hr = CanRoute(OutputPinIndex, InputPinIndex);
    // For Route, the S_FALSE from CanRoute becomes E_INVALIDARG. For example, Route(0, 3) with a
    // tuner pairs the video output with the audio tuner input and fails.
    if (hr != S_OK) return hr == S_FALSE ? E_INVALIDARG : hr;
    fRoute[OutputPinIndex] = InputPinIndex;
    return S_OK;
  }
  HRESULT get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) override {
    if (!InputPinIndex) return E_POINTER;
    if (!ValidOut(OutputPinIndex)) return E_INVALIDARG;
    *InputPinIndex = fRoute[OutputPinIndex];
    return S_OK;
  }
  HRESULT get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated, LONG* PhysicalType) override {
    if (!PinIndexRelated || !PhysicalType) return E_POINTER;
    if (IsInputPin ? !ValidIn(PinIndex) : !ValidOut(PinIndex)) return E_INVALIDARG;
    TVXDSPin* p = IsInputPin ? fIn[PinIndex] : fOut[PinIndex];
    *PhysicalType = p->PhysicalType;
    *PinIndexRelated = -1;
    return S_OK;
  }

 private:
  // Pins go into fIn in creation order, so a pin's position in fIn is its crossbar input index.
  void AddIn(const char* Name, const GUID& Major, LONG Phys) {
    fIn.push_back(AddPin(Name, PINDIR_INPUT, Major));
    fIn.back()->PhysicalType = Phys;
  }
  // Index checks for the crossbar methods, which take signed LONG indices; negative indices fail.
  bool ValidOut(LONG i) const { return i >= 0 && size_t(i) < fOut.size(); }
  bool ValidIn(LONG i) const { return i >= 0 && size_t(i) < fIn.size(); }
  std::vector<TVXDSPin*> fIn, fOut;
  // Indexed by output pin; each entry is the input index routed to that output.
  std::vector<LONG> fRoute;
};

class TTuner : public TVXDSFilter, public IVXAMTVTuner {
 public:
  // Standards is the device's mask of TV standards; the tuner reports the whole mask and takes its
  // lowest bit as the current format.
  explicit TTuner(uint32_t Standards) : TVXDSFilter(kClsidTuner), fStandards(Standards) {
    AddPin("Analog Video", PINDIR_OUTPUT, MEDIATYPE_AnalogVideo);
    AddPin("Analog Audio", PINDIR_OUTPUT, MEDIATYPE_AnalogAudio);
    HasPropertyPages = true;
    PropertyPages = {kPageTuner};
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IVXAMTVTuner>(riid) ? static_cast<IVXAMTVTuner*>(this) : nullptr;
  }
  TVXDSMediaType Offer(TVXDSPin* Out) override {
    AM_MEDIA_TYPE mt;
    mt.majortype = Out->Major();
    return TVXDSMediaType(mt);
  }
  // Channels 1 to 125; the simulated air carries a signal on every channel
  // from 2 to 69.
  HRESULT put_Channel(LONG lChannel, LONG, LONG) override {
    // The subchannel arguments are ignored; only the main channel is stored.
    if (lChannel < kMin || lChannel > kMax) return E_INVALIDARG;
    fChannel = lChannel;
    return S_OK;
  }
  HRESULT get_Channel(LONG* c, LONG* v, LONG* a) override {
    if (!c || !v || !a) return E_POINTER;
    *c = fChannel;
    *v = *a = AMTUNER_SUBCHAN_DEFAULT;
    return S_OK;
  }
  HRESULT ChannelMinMax(LONG* lo, LONG* hi) override {
    if (!lo || !hi) return E_POINTER;
    *lo = kMin;
    *hi = kMax;
    return S_OK;
  }
  HRESULT put_CountryCode(LONG c) override {
    fCountry = c;
    return S_OK;
  }
  HRESULT get_CountryCode(LONG* c) override { return VXDSAnswer(c, fCountry); }
  HRESULT put_TuningSpace(LONG s) override {
    fSpace = s;
    return S_OK;
  }
  HRESULT get_TuningSpace(LONG* s) override { return VXDSAnswer(s, fSpace); }
  // Logon and Logout accept any handle and keep nothing.
  HRESULT Logon(HANDLE) override { return S_OK; }
  HRESULT Logout() override { return S_OK; }
  // The signal depends only on the stored channel: 1 for channels 2 to 69, else 0.
  HRESULT SignalPresent(LONG* s) override { return VXDSAnswer(s, HasSignal(fChannel) ? 1 : 0); }
  // TV is the only mode; putting any other mode fails.
  HRESULT put_Mode(AMTunerModeType m) override { return m == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG; }
  HRESULT get_Mode(AMTunerModeType* m) override { return VXDSAnswer(m, AMTUNER_MODE_TV); }
  HRESULT GetAvailableModes(LONG* m) override { return VXDSAnswer(m, AMTUNER_MODE_TV); }
  HRESULT RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
  HRESULT UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }
  HRESULT get_AvailableTVFormats(LONG* f) override { return VXDSAnswer(f, LONG(fStandards)); }
  // fStandards & (~fStandards + 1) keeps only the lowest set bit: a mask of 0x6 gives 0x2, and a
  // zero mask gives 0.
  HRESULT get_TVFormat(LONG* f) override { return VXDSAnswer(f, LONG(fStandards & (~fStandards + 1))); }
  // Tunes as put_Channel does and reports whether the new channel has a signal; channel 70 is
  // stored but reports 0.
  HRESULT AutoTune(LONG lChannel, LONG* plFoundSignal) override {
    if (!plFoundSignal) return E_POINTER;
    if (lChannel < kMin || lChannel > kMax) return E_INVALIDARG;
    fChannel = lChannel;
    *plFoundSignal = HasSignal(lChannel) ? 1 : 0;
    return S_OK;
  }
  HRESULT StoreAutoTune() override { return S_OK; }
  HRESULT get_NumInputConnections(LONG* n) override { return VXDSAnswer(n, 1); }
  // There is one input, index 0; any other index fails.
  HRESULT put_InputType(LONG i, TunerInputType t) override {
    if (i != 0) return E_INVALIDARG;
    fInput = t;
    return S_OK;
  }
  HRESULT get_InputType(LONG i, TunerInputType* t) override {
    if (!t) return E_POINTER;
    if (i != 0) return E_INVALIDARG;
    *t = fInput;
    return S_OK;
  }
  HRESULT put_ConnectInput(LONG i) override { return i == 0 ? S_OK : E_INVALIDARG; }
  HRESULT get_ConnectInput(LONG* i) override { return VXDSAnswer(i, 0); }
  // Derived from the channel in steps of 6000000 from 55250000 at channel 2: channel 5 gives
  // 73250000 and channel 1 gives 49250000.
  HRESULT get_VideoFrequency(LONG* f) override { return VXDSAnswer(f, 55250000 + (fChannel - 2) * 6000000); }
  // Uses the same steps from 59750000, so the audio value lies 4500000 above the video value on
  // every channel.
  HRESULT get_AudioFrequency(LONG* f) override { return VXDSAnswer(f, 59750000 + (fChannel - 2) * 6000000); }

 private:
  // The channel range used by put_Channel, AutoTune and ChannelMinMax.
  static constexpr LONG kMin = 1, kMax = 125;
  static bool HasSignal(LONG c) { return c >= 2 && c <= 69; }
  uint32_t fStandards;
  // Starts on channel 2, which has a signal.
  LONG fChannel = 2, fCountry = 1, fSpace = 0;
  TunerInputType fInput = TunerInputCable;
};

// ---- capture devices ----

class TVideoInput;
// Every TVideoInput that is alive: each is added by its constructor and removed by its destructor,
// and the VXDSSim* functions find devices here by name.
std::vector<TVideoInput*> gLiveDevices;  // under gSimLock

class TVideoInput : public TVXDSFilter,
                    public IVXAMStreamConfig,
                    public IVXAMAnalogVideoDecoder,
                    public TVXDSClock,
                    public IVXControlSet {
 public:
  explicit TVideoInput(const TVXDSSimVideoInput& Device) : TVXDSFilter(kClsidVideoInput), fDevice(Device) {
    // The mask is the union of every capability's standards; the tuner, get_AvailableTVFormats and
    // the check in put_TVFormat use it.
    for (const TVXDSSimCaps& c : fDevice.Caps) fStandardsMask |= c.Standards;
    // A crossbar exists whenever the device has a crossbar or a tuner, and a tuner only with a
    // tuner. This filter holds one reference to each and releases them in its destructor.
    if (fDevice.Crossbar || fDevice.Tuner) {
      // An analog input pin that the crossbar's video output can connect to.
      AddPin("Analog Video In", PINDIR_INPUT, MEDIATYPE_AnalogVideo);
      fCrossbar = new TCrossbar(fDevice.Tuner);
      if (fDevice.Tuner) fTuner = new TTuner(fStandardsMask);
    }
    fCapture = AddPin("Capture", PINDIR_OUTPUT, MEDIATYPE_Video, PIN_CATEGORY_CAPTURE);
    fPreview = AddPin("Preview", PINDIR_OUTPUT, MEDIATYPE_Video, PIN_CATEGORY_PREVIEW);
    // The current format starts as the first capability; a device without capabilities offers an
    // empty type.
    if (!fDevice.Caps.empty()) fFormat = CapsType(0);
    // The lowest standard bit becomes the current TV format, as in TTuner::get_TVFormat.
    fTVFormat = fStandardsMask & (~fStandardsMask + 1);
    fControls.Controls = fDevice.Controls;
    // Its controls and its capture formats.
    if (!fControls.Controls.empty()) PropertyPages.push_back(kPageDevice);
    if (!fDevice.Caps.empty()) PropertyPages.push_back(kPageStream);
    HasPropertyPages = !PropertyPages.empty();
    // Registration comes last, so the VXDSSim* functions find the device only once it is fully
    // built.
    std::lock_guard<std::mutex> guard(gSimLock);
    gLiveDevices.push_back(this);
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    // The device serves as a reference clock through TVXDSClock.
    if (VXInterfaceAnswers<IVXReferenceClock>(riid)) return static_cast<IVXReferenceClock*>(this);
    // The analog decoder interface is given only when a crossbar exists, which is the case for
    // every device with a crossbar or tuner.
    if (fCrossbar && VXInterfaceAnswers<IVXAMAnalogVideoDecoder>(riid))
      return static_cast<IVXAMAnalogVideoDecoder*>(this);
    // The control set is given only to a device that has controls.
    if (!fControls.Controls.empty() && VXInterfaceAnswers<IVXControlSet>(riid)) return static_cast<IVXControlSet*>(this);
    return nullptr;
  }
  void* PinExtra(TVXDSPin* Pin, REFIID riid) override {
    // Stream configuration and property pages are answered on the capture pin only; the preview
    // pin answers neither.
    if (Pin == fCapture && VXInterfaceAnswers<IVXAMStreamConfig>(riid)) return static_cast<IVXAMStreamConfig*>(this);
    if (Pin == fCapture && IsEqualGUID(riid, ISpecifyPropertyPages::kIID))
      return static_cast<ISpecifyPropertyPages*>(this);
    return nullptr;
  }
  // Lists the crossbar and tuner so that graph building can find them and add them upstream of
  // this device.
  std::vector<std::pair<TVXDSFilter*, std::string>> Upstream() override {
    std::vector<std::pair<TVXDSFilter*, std::string>> up;
    if (fCrossbar) up.push_back({fCrossbar, "Crossbar"});
    if (fTuner) up.push_back({fTuner, "TV Tuner"});
    return up;
  }
  const std::string& DeviceName() const { return fDevice.Name; }
  // Every output offers the current format; VXDSSimDeviceFormat calls Offer(nullptr) to read it.
  TVXDSMediaType Offer(TVXDSPin*) override {
    std::lock_guard<std::mutex> guard(fLock);
    return fFormat;
  }
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    // A busy device refuses to leave Stopped with VXDS_E_DEVICE_BUSY; stopping is always allowed.
    if (New != State_Stopped && fDevice.Busy) return VXDS_E_DEVICE_BUSY;
    if (New == State_Running)
      fStreamer.Start([this] { return Stream(); });
    else if (Old == State_Running) {
      // The streamer is stopped first, so no frame is in flight when fPending is cleared.
      fStreamer.Stop();
      std::lock_guard<std::mutex> guard(fLock);
      // Zeroing fPending and notifying releases any Deliver that is waiting for frames that will
      // now never be sent.
      fPending = 0;
      fDone.notify_all();
    }
    // A live source cannot cue a frame while paused, so Paused answers VFW_S_CANT_CUE, as
    // StateAnswer does.
    return New == State_Paused ? VFW_S_CANT_CUE : S_OK;
  }
  HRESULT StateAnswer() override { return VFW_S_CANT_CUE; }
  // Count more frames from the streaming thread; waits until they left.
  int Deliver(int Count) {
    // Frames are counted only while running; a zero or negative count sends nothing.
    if (State() != State_Running || Count <= 0) return 0;
    std::unique_lock<std::mutex> lock(fLock);
    // fSent grows across calls, so the target is absolute: with 10 frames already sent and Count
    // 5, this call waits for fSent to reach 15.
    const int64_t target = fSent + Count;
    fPending += Count;
    // fLock is released before Wake, which takes the streamer's own lock; Stream then takes fLock
    // on the streaming thread.
    lock.unlock();
    fStreamer.Wake();
    lock.lock();
    // Waits at most 20 seconds; the wait also ends when a stop clears fPending.
    fDone.wait_for(lock, std::chrono::seconds(20), [&] { return fSent >= target || fPending == 0; });
    // Returns the frames actually sent: Count minus those still missing. With a target of 15 and a
    // stop after fSent reached 13, this gives 5 - 2 = 3; a full delivery gives Count.
    return int(Count - std::max<int64_t>(0, target - fSent));
  }

  // ---- IAMStreamConfig ----
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    if (!pmt) return E_POINTER;
    const VIDEOINFOHEADER* vih = VXDSVideoInfo(*pmt);
    // Only a video type with a VIDEOINFOHEADER, a positive width and a nonzero height is taken; a
    // negative (top-down) height is allowed.
    if (!IsEqualGUID(pmt->majortype, MEDIATYPE_Video) || !vih || vih->bmiHeader.biWidth <= 0 ||
        vih->bmiHeader.biHeight == 0)
      return VFW_E_TYPE_NOT_ACCEPTED;
    bool known = false;
    // The subtype must match one capability's subtype; the rest of pmt, size included, is stored
    // as given.
    for (const TVXDSSimCaps& c : fDevice.Caps) known |= IsEqualGUID(c.SubType, pmt->subtype);
    if (!known) return VFW_E_TYPE_NOT_ACCEPTED;
    std::lock_guard<std::mutex> guard(fLock);
    // Stored under fLock, since Stream and Offer read fFormat from other threads.
    fFormat = TVXDSMediaType(*pmt);
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    if (!ppmt) return E_POINTER;
    std::lock_guard<std::mutex> guard(fLock);
    *ppmt = CreateMediaType(&fFormat.Get());
    return *ppmt ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override {
    if (!piCount || !piSize) return E_POINTER;
    *piCount = int(fDevice.Caps.size());
    *piSize = int(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
  }
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
    if (!ppmt || !pSCC) return E_POINTER;
    // An index past the end answers S_FALSE, which callers take as the end of the list.
    if (iIndex < 0 || size_t(iIndex) >= fDevice.Caps.size()) return S_FALSE;
    const TVXDSSimCaps& c = fDevice.Caps[iIndex];
    TVXDSMediaType t = CapsType(iIndex);
    *ppmt = CreateMediaType(&t.Get());
    if (!*ppmt) return E_OUTOFMEMORY;
    VIDEO_STREAM_CONFIG_CAPS caps;
    caps.guid = FORMAT_VideoInfo;
    caps.VideoStandard = c.Standards;
    // Each capability is one fixed size: the input, cropping and output sizes are all its width
    // and height.
    caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = {c.Width, c.Height};
    caps.MinOutputSize = caps.MaxOutputSize = {c.Width, c.Height};
    caps.OutputGranularityX = caps.OutputGranularityY = 1;
    caps.CropGranularityX = caps.CropGranularityY = caps.CropAlignX = caps.CropAlignY = 1;
    // Every capability has the same single frame interval, the default frame time, which is 25
    // frames per second.
    caps.MinFrameInterval = caps.MaxFrameInterval = kDefaultFrameTime;
    caps.MinBitsPerSecond = caps.MaxBitsPerSecond = LONG(c.BitRate);
    // pSCC is a byte buffer, and the structure is copied into it whole.
    std::memcpy(pSCC, &caps, sizeof caps);
    return S_OK;
  }

  // ---- IAMAnalogVideoDecoder ----
  HRESULT get_AvailableTVFormats(LONG* f) override { return VXDSAnswer(f, LONG(fStandardsMask)); }
  HRESULT put_TVFormat(LONG f) override {
    // Zero is accepted; otherwise every bit asked for must be in the mask. With a mask of 0x3, 0x2
    // is taken and 0x4 fails.
    if (f != 0 && (uint32_t(f) & fStandardsMask) != uint32_t(f)) return E_INVALIDARG;
    fTVFormat = uint32_t(f);
    return S_OK;
  }
  HRESULT get_TVFormat(LONG* f) override { return VXDSAnswer(f, LONG(fTVFormat)); }
  HRESULT get_HorizontalLocked(LONG* l) override { return VXDSAnswer(l, 1); }
  HRESULT put_VCRHorizontalLocking(LONG l) override {
    fVCRLocking = l != 0;
    return S_OK;
  }
  HRESULT get_VCRHorizontalLocking(LONG* l) override { return VXDSAnswer(l, fVCRLocking ? 1 : 0); }
  // Any of the three lowest bits of the current format gives 525 lines; a format without them,
  // zero included, gives 625.
  HRESULT get_NumberOfLines(LONG* n) override { return VXDSAnswer(n, (fTVFormat & 0x7) ? 525 : 625); }
  HRESULT put_OutputEnable(LONG e) override {
    fOutputEnable = e != 0;
    return S_OK;
  }
  HRESULT get_OutputEnable(LONG* e) override { return VXDSAnswer(e, fOutputEnable ? 1 : 0); }

  // ---- the controls ----
  HRESULT GetControlCount(LONG* n) override {
    // The controls share fLock with the format, so property pages and ControlValue never see a
    // control half-changed.
    std::lock_guard<std::mutex> guard(fLock);
    return fControls.Count(n);
  }
  HRESULT GetControlInfo(LONG i, TVXControlInfo* info) override {
    std::lock_guard<std::mutex> guard(fLock);
    return fControls.Info(i, info);
  }
  HRESULT GetControlValue(LONG i, LONG* v) override {
    std::lock_guard<std::mutex> guard(fLock);
    return fControls.Get(i, v);
  }
  HRESULT SetControlValue(LONG i, LONG v) override {
    std::lock_guard<std::mutex> guard(fLock);
    return fControls.Set(i, v);
  }
  // Reads a control by name under fLock for VXDSSimControlValue and answers what fControls.ValueOf
  // answers.
  bool ControlValue(const std::string& Name, int32_t& Value) {
    std::lock_guard<std::mutex> guard(fLock);
    return fControls.ValueOf(Name, Value);
  }

 protected:
  ~TVideoInput() override {
    // The streaming thread is joined before anything it touches is destroyed.
    fStreamer.Stop();
    {
      std::lock_guard<std::mutex> guard(gSimLock);
      // The device is removed before the rest is torn down, so the VXDSSim* functions, which
      // search under gSimLock, never reach a dying device.
      gLiveDevices.erase(std::find(gLiveDevices.begin(), gLiveDevices.end(), this));
    }
    // Drops the references created by new in the constructor.
    if (fCrossbar) fCrossbar->Release();
    if (fTuner) fTuner->Release();
  }

 private:
  // The media type of capability i, at the default frame time and the capability's bit rate.
  TVXDSMediaType CapsType(int i) const {
    const TVXDSSimCaps& c = fDevice.Caps[i];
    return TVXDSMediaType::Adopt(VXDSVideoType(c.SubType, c.Width, c.Height, kDefaultFrameTime, c.BitRate));
  }
  // One frame to each connected output; false when none is pending.
  bool Stream() {
    TVXDSSample s;
    {
      std::lock_guard<std::mutex> guard(fLock);
      // With nothing pending, returning false lets the streamer sleep until Deliver wakes it.
      if (fPending <= 0) return false;
      const AM_MEDIA_TYPE& mt = fFormat.Get();
      const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt);
      // The frame time comes from the current format, or is the default when the format has none.
      const REFERENCE_TIME frameTime = vih && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : kDefaultFrameTime;
      s.Index = fSent;
      // Times follow the frame count: at 400000 per frame, frame 3 spans 1200000 to 1600000.
      s.Start = fSent * frameTime;
      s.Stop = s.Start + frameTime;
      // RGB24 carries a drawn picture of frame fSent.
      if (IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB24) && vih)
        s.Data = VXDSDrawFrame(fSent, vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight));
      else {
        // Other subtypes get a zeroed buffer of the format's frame size, at least two bytes long,
        // holding the frame number low byte first: frame 300 gives 0x2C, then 0x01.
        s.Data.assign(std::max<size_t>(VXDSFrameBytes(mt), 2), 0);
        s.Data[0] = uint8_t(fSent & 0xFF);
        s.Data[1] = uint8_t((fSent >> 8) & 0xFF);
      }
    }
    // Delivered outside fLock, so calls to Deliver, Offer and SetFormat are not held up while
    // downstream filters handle the frame; both outputs get the same sample.
    fCapture->Deliver(s);
    fPreview->Deliver(s);
    std::lock_guard<std::mutex> guard(fLock);
    // Counted only after delivery, so Deliver returns only once its frames have left both pins.
    ++fSent;
    --fPending;
    fDone.notify_all();
    // True keeps the loop running while frames remain.
    return fPending > 0;
  }

  // A copy of the simulated device's description.
  TVXDSSimVideoInput fDevice;
  TVXControlTable fControls;
  // fTVFormat is the decoder's current standard; fStandardsMask is what put_TVFormat allows.
  uint32_t fStandardsMask = 0, fTVFormat = 0;
  bool fVCRLocking = false, fOutputEnable = true;
  TVXDSPin* fCapture;
  TVXDSPin* fPreview;
  TCrossbar* fCrossbar = nullptr;
  TTuner* fTuner = nullptr;
  TVXDSMediaType fFormat;
  // fPending counts frames asked for and not yet sent. fSent counts frames sent since construction
  // and also gives the next frame's index and time.
  int64_t fPending = 0, fSent = 0;
  // Notified after each frame and on stop; Deliver waits on it.
  std::condition_variable fDone;
  TStreamer fStreamer;
};

// One capability of a live camera: the device's own format and size, and
// what FFmpeg is told to open it with (no options: the device's default).
struct TLiveCaps {
  // The device's own subtype, or RGB24 when the device's format has no known subtype.
  GUID SubType;
  int Width = 0, Height = 0;
  // Frames per second; a value of zero or less means 25 wherever it is used.
  double Rate = 0;
  // The name-value options passed to VXOpenMediaSource when this capability is chosen.
  TVXMediaOptions Options;
};

// A live camera over the media back end: opened when the graph leaves
// Stopped, read at its frame rate by the streaming thread until stopped.
// Its capabilities are the device's formats and sizes; whichever is
// chosen, the pins give the frames as RGB24 at the chosen size. A
// video4linux2 camera (ControlNode its node) offers its driver's controls.
class TLiveVideoInput : public TVXDSFilter, public IVXAMStreamConfig, public TVXDSClock, public IVXControlSet {
 public:
  TLiveVideoInput(std::string Name, std::string Url, std::vector<TLiveCaps> Caps, std::string ControlNode = "")
      : TVXDSFilter(kClsidVideoInput), fName(std::move(Name)), fUrl(std::move(Url)), fCaps(std::move(Caps)) {
    // Without capabilities, one RGB24 entry of size 0 by 0 and rate 0 is added, so fCaps is never
    // empty and fCaps[fChosen] is always valid.
    if (fCaps.empty()) fCaps.push_back({MEDIASUBTYPE_RGB24, 0, 0, 0, {}});
    // The first capability is chosen before the pins are made, so fFormat is set from the start.
    Choose(0);
    fCapture = AddPin("Capture", PINDIR_OUTPUT, MEDIATYPE_Video, PIN_CATEGORY_CAPTURE);
    fPreview = AddPin("Preview", PINDIR_OUTPUT, MEDIATYPE_Video, PIN_CATEGORY_PREVIEW);
    if (!ControlNode.empty()) {
      // The driver's controls are read and written through the device node.
      fControls = std::make_unique<TVXV4L2Controls>(std::move(ControlNode));
      PropertyPages.push_back(kPageDevice);
    }
    // The stream page is always offered; the device page only with controls.
    PropertyPages.push_back(kPageStream);
    HasPropertyPages = true;
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    if (fControls && VXInterfaceAnswers<IVXControlSet>(riid)) return static_cast<IVXControlSet*>(this);
    return VXInterfaceAnswers<IVXReferenceClock>(riid) ? static_cast<IVXReferenceClock*>(this) : nullptr;
  }
  // ---- the driver's controls ----
  HRESULT GetControlCount(LONG* n) override { return fControls ? fControls->Count(n) : E_NOINTERFACE; }
  HRESULT GetControlInfo(LONG i, TVXControlInfo* info) override {
    return fControls ? fControls->Info(i, info) : E_NOINTERFACE;
  }
  HRESULT GetControlValue(LONG i, LONG* v) override { return fControls ? fControls->Get(i, v) : E_NOINTERFACE; }
  HRESULT SetControlValue(LONG i, LONG v) override { return fControls ? fControls->Set(i, v) : E_NOINTERFACE; }
  void* PinExtra(TVXDSPin* Pin, REFIID riid) override {
    if (Pin == fCapture && VXInterfaceAnswers<IVXAMStreamConfig>(riid)) return static_cast<IVXAMStreamConfig*>(this);
    return nullptr;
  }
  // The pins always give RGB24 at the chosen capability's size, whatever the device's own format.
  TVXDSMediaType Offer(TVXDSPin*) override { return fFormat; }
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    // Stopping closes the device, so another program can use it while the graph is stopped.
    if (New == State_Stopped) {
      fStreamer.Stop();
      fSource.reset();
      return S_OK;
    }
    // The device is opened when the graph leaves Stopped, with the chosen capability's options; a
    // format chosen while open takes effect only at the next open.
    if (Old == State_Stopped) {
      int error = 0;
      fSource = VXOpenMediaSource(fUrl, &error, fCaps[fChosen].Options);
      // A busy device maps to VXDS_E_DEVICE_BUSY and any other open failure to E_FAIL.
      if (!fSource) return error == VXMediaBusyError() ? VXDS_E_DEVICE_BUSY : E_FAIL;
    }
    if (New == State_Running) {
      // Pacing and frame numbers start over on each run, so timestamps restart at zero after a
      // pause.
      fStart = std::chrono::steady_clock::now();
      fSent = 0;
      fStreamer.Start([this] { return Stream(); });
    } else if (Old == State_Running) {
      // Going from Running to Paused stops reading but keeps the device open.
      fStreamer.Stop();
    }
    return New == State_Paused ? VFW_S_CANT_CUE : S_OK;
  }
  HRESULT StateAnswer() override { return VFW_S_CANT_CUE; }
  // ---- IAMStreamConfig: the device's formats ----
  // A capability's type, or RGB24 at a capability's size.
  HRESULT SetFormat(AM_MEDIA_TYPE* pmt) override {
    if (!pmt) return E_POINTER;
    const VIDEOINFOHEADER* want = VXDSVideoInfo(*pmt);
    if (!want) return VFW_E_TYPE_NOT_ACCEPTED;
    // The width and height asked for; a negative height is taken as its absolute value.
    const int w = want->bmiHeader.biWidth, h = std::abs(want->bmiHeader.biHeight);
    int rgb = -1;
    for (size_t i = 0; i < fCaps.size(); ++i) {
      if (fCaps[i].Width != w || fCaps[i].Height != h) continue;
      // A capability with that size and exactly that subtype wins at once.
      if (IsEqualGUID(pmt->subtype, fCaps[i].SubType)) {
        Choose(i);
        return S_OK;
      }
      // For an RGB24 request, the first capability of that size is remembered, since the pins give
      // RGB24 for any of them. Example: with YUY2 and MJPG both at 640 by 480, RGB24 at 640 by 480
      // picks the YUY2 entry, and MJPG picks the second.
      if (rgb < 0 && IsEqualGUID(pmt->subtype, MEDIASUBTYPE_RGB24)) rgb = int(i);
    }
    // Refused when no capability has that size, or when the subtype is neither offered nor RGB24.
    if (rgb < 0) return VFW_E_TYPE_NOT_ACCEPTED;
    Choose(size_t(rgb));
    return S_OK;
  }
  HRESULT GetFormat(AM_MEDIA_TYPE** ppmt) override {
    if (!ppmt) return E_POINTER;
    *ppmt = CreateMediaType(&fFormat.Get());
    return *ppmt ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT GetNumberOfCapabilities(int* piCount, int* piSize) override {
    if (!piCount || !piSize) return E_POINTER;
    *piCount = int(fCaps.size());
    *piSize = int(sizeof(VIDEO_STREAM_CONFIG_CAPS));
    return S_OK;
  }
  HRESULT GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
    if (!ppmt || !pSCC) return E_POINTER;
    if (iIndex < 0 || size_t(iIndex) >= fCaps.size()) return S_FALSE;
    const TLiveCaps& c = fCaps[size_t(iIndex)];
    // The bit rate of the device's frames (24 bits a pixel for compressed
    // ones, which have no fixed size).
    const int bits = VXDSSubTypeBitCount(c.SubType) > 0 ? VXDSSubTypeBitCount(c.SubType) : 24;
    // Bits per second at the capability's rate: 640 by 480 at 16 bits and 30 frames gives
    // 147456000.
    const double bitRate = double(c.Width) * c.Height * bits * (c.Rate > 0 ? c.Rate : 25);
    // Clamped to the largest DWORD, so very large formats do not wrap.
    const DWORD rate = DWORD(std::min(bitRate, 4294967295.0));
    // Unlike the pins' type, the capability's type carries the device's own subtype.
    TVXDSMediaType type =
        TVXDSMediaType::Adopt(VXDSVideoType(c.SubType, c.Width, c.Height, FrameTime(c.Rate), rate));
    *ppmt = CreateMediaType(&type.Get());
    if (!*ppmt) return E_OUTOFMEMORY;
    const VIDEOINFOHEADER* vih = VXDSVideoInfo(type.Get());
    VIDEO_STREAM_CONFIG_CAPS caps;
    caps.guid = FORMAT_VideoInfo;
    // The minimum, maximum and input sizes are all the capability's one size.
    caps.MinOutputSize = caps.MaxOutputSize = caps.InputSize = {vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
    caps.OutputGranularityX = caps.OutputGranularityY = 1;
    // One frame interval per capability, taken from its rate.
    caps.MinFrameInterval = caps.MaxFrameInterval = vih->AvgTimePerFrame;
    std::memcpy(pSCC, &caps, sizeof caps);
    return S_OK;
  }

 protected:
  // Joined here because the streamer's work calls this object's methods.
  ~TLiveVideoInput() override { fStreamer.Stop(); }

 private:
  // In 100-nanosecond units: a rate of 30 gives 333333, and a rate of 0 falls back to 25, giving
  // 400000.
  static REFERENCE_TIME FrameTime(double Rate) { return REFERENCE_TIME(std::llrint(1e7 / (Rate > 0 ? Rate : 25))); }
  // Sets the index, rate and RGB24 pin type from one capability; the device itself is not touched
  // until the next open.
  void Choose(size_t Index) {
    fChosen = Index;
    const TLiveCaps& c = fCaps[Index];
    fRate = c.Rate > 0 ? c.Rate : 25;
    fFormat = TVXDSMediaType::Adopt(VXDSVideoType(MEDIASUBTYPE_RGB24, c.Width, c.Height, FrameTime(fRate)));
  }
  // One frame at its time; the stream ends with the device's.
  bool Stream() {
    TVXDSSample s;
    int64_t index = 0;
    // Without a source, or once the device gives no frame, both pins get end of stream. Returning
    // false leaves the streamer waiting until it is stopped, since nothing wakes it.
    if (!fSource || !fSource->ReadFrame(s.Data, index)) {
      fCapture->DeliverEndOfStream();
      fPreview->DeliverEndOfStream();
      return false;
    }
    const REFERENCE_TIME frameTime = REFERENCE_TIME(std::llrint(1e7 / fRate));
    // Sleeps until this frame's due time after the run's start. Frame times are in 100-nanosecond
    // units, so dividing by 10 gives microseconds: at 30 frames a second, frame 3 is due 99999
    // microseconds in.
    std::this_thread::sleep_until(fStart + std::chrono::microseconds(fSent * frameTime / 10));
    // The frame is read before the sleep, so the time spent reading is absorbed by the wait.
    s.Index = fSent;
    // Timestamps count from the run's start: fSent times the frame time.
    s.Start = fSent * frameTime;
    s.Stop = s.Start + frameTime;
    ++fSent;
    fCapture->Deliver(s);
    fPreview->Deliver(s);
    return true;
  }

  std::string fName, fUrl;
  std::vector<TLiveCaps> fCaps;
  std::unique_ptr<TVXV4L2Controls> fControls;
  size_t fChosen = 0;
  double fRate = 25;
  TVXDSMediaType fFormat;
  TVXDSPin* fCapture;
  TVXDSPin* fPreview;
  // Open only from leaving Stopped until returning to it.
  std::unique_ptr<TVXMediaSource> fSource;
  // When the current run started; pacing is measured from it.
  std::chrono::steady_clock::time_point fStart;
  // Frames sent in this run.
  int64_t fSent = 0;
  TStreamer fStreamer;
};

class TAudioInput : public TVXDSFilter, public TVXDSClock {
 public:
  TAudioInput() : TVXDSFilter(kClsidAudioInput) {
    AddPin("Capture", PINDIR_OUTPUT, MEDIATYPE_Audio, PIN_CATEGORY_CAPTURE);  // no settings: no pages
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IVXReferenceClock>(riid) ? static_cast<IVXReferenceClock*>(this) : nullptr;
  }
  // The capture pin always offers the generic type from VXDSAudioType.
  TVXDSMediaType Offer(TVXDSPin*) override { return TVXDSMediaType::Adopt(VXDSAudioType()); }
  // A live source: pausing cannot cue data.
  HRESULT StateAnswer() override { return VFW_S_CANT_CUE; }
};

// A compressor that passes its frames on unchanged, with a quality value.
class TCompressor : public TVXDSFilter, public TVXDSVideoCompression {
 public:
  // One input and one output, both of the chosen major type.
  explicit TCompressor(bool Video) : TVXDSFilter(kClsidCompressor), fVideo(Video) {
    const GUID& major = Video ? MEDIATYPE_Video : MEDIATYPE_Audio;
    AddPin("Input", PINDIR_INPUT, major);
    AddPin("Output", PINDIR_OUTPUT, major);
    HasPropertyPages = true;
    PropertyPages = {kPageCodec};
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    // Only a video compressor answers the compression interface; an audio one still lists the
    // codec page.
    return fVideo && VXInterfaceAnswers<IVXAMVideoCompression>(riid) ? static_cast<IVXAMVideoCompression*>(this)
                                                                     : nullptr;
  }

 private:
  bool fVideo;
};

// ---- the file source ----

// The file source: a generated clip of VXDShowSim, or any file, URL or
// device that the media back end opens; bottom-up RGB24 frames. A file
// whose sound alone can be decoded gives its sound, on a timeline of steps
// of the default frame time; its video pin offers nothing, so that the
// graph passes over the video branch.
class TFileSource : public TVXDSFilter, public IVXFileSinkFilter, public IVXMediaSeeking {
 public:
  TFileSource() : TVXDSFilter(CLSID_AsyncReader) {
    // The video pin exists from the start; SetFileName adds an audio pin when the file has sound.
    fOut = AddPin("Output", PINDIR_OUTPUT, MEDIATYPE_Video);  // no settings: no pages
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    if (VXInterfaceAnswers<IVXFileSinkFilter>(riid)) return static_cast<IVXFileSinkFilter*>(this);
    if (VXInterfaceAnswers<IVXMediaSeeking>(riid)) return static_cast<IVXMediaSeeking*>(this);
    return nullptr;
  }
  TVXDSMediaType Offer(TVXDSPin* Out) override {
    if (Out && Out == fAudioPin) {
      // The sound is read only for a graph that asks for it.
      if (!fAudio) fAudio = TVXFFmpegAudioReader::Open(fFileName);
      // A file without decodable sound offers nothing on its audio pin.
      if (!fAudio) return {};
      return TVXDSMediaType::Adopt(VXDSPCMType(fAudio->Rate(), fAudio->Channels()));
    }
    // Without a video source, as with sound alone, the video pin offers an empty type.
    if (!fMedia) return {};
    // The size comes from the source and the frame time from its rate.
    return TVXDSMediaType::Adopt(VXDSVideoType(MEDIASUBTYPE_RGB24, fMedia->Width(), fMedia->Height(), FrameTime()));
  }
  // ---- IFileSinkFilter: the file to read ----
  HRESULT SetFileName(LPCWSTR pszFileName, const AM_MEDIA_TYPE*) override {
    if (!pszFileName) return E_POINTER;
    {
      std::lock_guard<std::mutex> guard(gSimLock);
      // Simulated clips are matched by exact name; if several match, the last one wins.
      for (const TVXDSSimClip& c : gClips)
        if (c.FileName == pszFileName) {
          // fStall makes Cue skip this source, so it never completes a pause.
          fStall = c.Stall;
          fMedia = VXNewSimMediaSource(c.Frames, c.Width, c.Height, c.Rate);
        }
    }
    // Only a name that no clip matched is opened through the media back end.
    if (!fMedia) {
      fMedia = VXOpenMediaSource(pszFileName);
      // The file's sound, on a pin of its own.
      bool sound = false;
      // Any stream that is not video counts as sound.
      if (fMedia)
        for (const TVXMediaStreamInfo& st : fMedia->Streams()) sound |= !st.Video;
      else
        sound = (fAudio = TVXFFmpegAudioReader::Open(pszFileName)) != nullptr;
      // When the back end cannot open the file, the audio reader is tried alone. Either way, sound
      // adds one audio pin, and a later call never adds a second.
      if (sound && !fAudioPin) fAudioPin = AddPin("Audio", PINDIR_OUTPUT, MEDIATYPE_Audio);
    }
    // With neither video nor sound, the file is refused and the previous name is kept.
    if (!fMedia && !fAudio) return VFW_E_UNKNOWN_FILE_TYPE;
    // Kept for GetCurFile and for opening the sound later in Offer.
    fFileName = pszFileName;
    return S_OK;
  }
  HRESULT GetCurFile(LPWSTR* name, AM_MEDIA_TYPE*) override {
    if (!name) return E_POINTER;
    *name = VXCoTaskStrDup(fFileName);
    return S_OK;
  }
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    // The streaming threads stop before any position below is touched.
    if (Old == State_Running) {
      fStreamer.Stop();
      fAudioStreamer.Stop();
    }
    // On stop, the next frame goes back to the current position and the sound seeks there, so the
    // next run resumes where the source stood.
    if (New == State_Stopped) {
      fCued = false;
      std::lock_guard<std::mutex> guard(fLock);
      fNext = fPos;
      SeekAudio(fPos);
      return S_OK;
    }
    // Going from Stopped to Paused shows the frame at the position; going from Running to Paused
    // does not cue again.
    if (New == State_Paused && Old == State_Stopped) Cue();
    if (New == State_Running) {
      // Cleared so this run can send its own end of stream.
      fEnded = false;
      // Sound alone has no video thread.
      if (fMedia) fStreamer.Start([this] { return Stream(); });
      StartAudio();
    }
    return S_OK;
  }
  // A stalled clip answers VFW_S_STATE_INTERMEDIATE while uncued; Cue returns before setting fCued
  // for such a clip, so its pause never completes.
  HRESULT StateAnswer() override { return fStall && !fCued ? VFW_S_STATE_INTERMEDIATE : S_OK; }
  // Steps only while paused; the position moves by n and stops at the last frame. With 10 frames,
  // position 8 and n of 5, it lands on frame 9.
  bool StepFrames(DWORD n) override {
    if (State() != State_Paused) return false;
    {
      std::lock_guard<std::mutex> guard(fLock);
      fPos = std::min<int64_t>(fPos + n, std::max<int64_t>(Frames() - 1, 0));
    }
    // The new frame is shown at once.
    Cue();
    return true;
  }

  // ---- IMediaSeeking: media time always, frames when the source counts
  // them at a constant rate ----
  HRESULT GetCapabilities(DWORD* c) override { return VXDSAnswer(c, kCaps); }
  // Keeps only the asked-for capabilities this source has: S_OK when all remain, S_FALSE when some
  // do, E_FAIL when none do. Asking for CanSeekAbsolute together with AM_SEEKING_CanPlayBackwards
  // keeps the first and gives S_FALSE.
  HRESULT CheckCapabilities(DWORD* c) override {
    if (!c) return E_POINTER;
    const DWORD asked = *c;
    *c &= kCaps;
    return *c == asked ? S_OK : (*c ? S_FALSE : E_FAIL);
  }
  HRESULT IsFormatSupported(const GUID* f) override {
    if (!f) return E_POINTER;
    // Media time is always supported; frames only when a video source exists and reports exact
    // frame access.
    return IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME) ||
                   (IsEqualGUID(*f, TIME_FORMAT_FRAME) && fMedia && fMedia->FrameExact())
               ? S_OK
               : S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* f) override { return VXDSAnswer(f, TIME_FORMAT_MEDIA_TIME); }
  HRESULT GetTimeFormat(GUID* f) override { return VXDSAnswer(f, fFormat); }
  HRESULT IsUsingTimeFormat(const GUID* f) override {
    if (!f) return E_POINTER;
    return IsEqualGUID(*f, fFormat) ? S_OK : S_FALSE;
  }
  HRESULT SetTimeFormat(const GUID* f) override {
    if (!f) return E_POINTER;
    // A format the source cannot use is refused, and the current format is kept.
    if (IsFormatSupported(f) != S_OK) return E_INVALIDARG;
    fFormat = *f;
    return S_OK;
  }
  // The duration in the current format: a frame count, or else the video's or the sound's own
  // duration; 0 with neither.
  HRESULT GetDuration(LONGLONG* d) override {
    if (!d) return E_POINTER;
    *d = IsEqualGUID(fFormat, TIME_FORMAT_FRAME) ? Frames()
         : fMedia                                ? fMedia->Duration()
         : fAudio                                ? fAudio->Duration()
                                                 : 0;
    return S_OK;
  }
  // The stop position is always the end.
  HRESULT GetStopPosition(LONGLONG* s) override { return GetDuration(s); }
  HRESULT GetCurrentPosition(LONGLONG* c) override {
    if (!c) return E_POINTER;
    std::lock_guard<std::mutex> guard(fLock);
    *c = InFormat(fPos, fFormat);
    return S_OK;
  }
  HRESULT ConvertTimeFormat(LONGLONG* t, const GUID* tf, LONGLONG s, const GUID* sf) override {
    if (!t) return E_POINTER;
    // A null format means the current one.
    const GUID& from = sf ? *sf : fFormat;
    const GUID& to = tf ? *tf : fFormat;
    if (IsFormatSupported(&from) != S_OK || IsFormatSupported(&to) != S_OK) return E_INVALIDARG;
    *t = IsEqualGUID(from, to) ? s : InFormat(FrameOf(s, from), to);
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* c, DWORD cf, LONGLONG*, DWORD) override {
    // When no positioning is asked for, nothing moves; the stop arguments are never read.
    if ((cf & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning) return S_OK;
    if (!c) return E_POINTER;
    const bool running = State() == State_Running;
    // A running source's threads stop before the position changes and restart after it.
    if (running) {
      fStreamer.Stop();
      fAudioStreamer.Stop();
    }
    {
      std::lock_guard<std::mutex> guard(fLock);
      // Relative positioning adds to the current frame.
      int64_t frame = FrameOf(*c, fFormat);
      if ((cf & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_RelativePositioning) frame += fPos;
      // Clamped to the range 0 to Frames(), which is one past the last frame; Stream finds the end
      // at once there.
      fPos = fNext = std::clamp<int64_t>(frame, 0, std::max<int64_t>(Frames(), 0));
      // A new position needs a new cue.
      fCued = false;
      SeekAudio(fPos);
    }
    // Paused shows the new frame, and running restarts both streams from it; stopped only moves
    // the position.
    if (State() == State_Paused)
      Cue();
    else if (running) {
      fEnded = false;
      if (fMedia) fStreamer.Start([this] { return Stream(); });
      StartAudio();
    }
    return S_OK;
  }
  HRESULT GetPositions(LONGLONG* c, LONGLONG* s) override {
    // Null pointers are skipped, and the answer is always S_OK.
    if (c) GetCurrentPosition(c);
    if (s) GetDuration(s);
    return S_OK;
  }
  HRESULT GetAvailable(LONGLONG* e, LONGLONG* l) override {
    // Everything from 0 to the end counts as available.
    if (e) *e = 0;
    if (l) GetDuration(l);
    return S_OK;
  }
  HRESULT SetRate(double r) override {
    // Only positive rates are accepted; the rate is stored and reported back.
    if (r <= 0) return E_INVALIDARG;
    fRate = r;
    return S_OK;
  }
  HRESULT GetRate(double* r) override { return VXDSAnswer(r, fRate); }
  HRESULT GetPreroll(LONGLONG* p) override { return VXDSAnswer(p, 0); }

 protected:
  // The threads are joined before the members their work uses are destroyed.
  ~TFileSource() override {
    fStreamer.Stop();
    fAudioStreamer.Stop();
  }

 private:
  // Absolute seeking, seeking forwards and backwards, and reading the current position, stop and
  // duration.
  static constexpr DWORD kCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                                 AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  // Frames of the source; a source that does not count them is read to
  // its end. Sound alone has the steps of the frame time its length spans.
  int64_t Frames() const {
    // Sound alone: the number of frame-time steps its duration spans, rounded up. One second
    // (10000000) at 400000 gives 25, and 10100000 gives 26.
    if (!fMedia && fAudio) return (fAudio->Duration() + FrameTime() - 1) / FrameTime();
    if (!fMedia) return 0;
    // A source that does not count its frames gets a huge count, so streaming goes on until a read
    // fails.
    return fMedia->FrameCount() >= 0 ? fMedia->FrameCount() : INT64_MAX / 2;
  }
  REFERENCE_TIME FrameTime() const {
    const double rate = fMedia ? fMedia->FrameRate() : 0;
    // 1e7 over the source's rate, rounded; without video, or without a known rate, the default
    // frame time.
    return rate > 0 ? REFERENCE_TIME(std::llrint(1e7 / rate)) : kDefaultFrameTime;
  }
  int64_t InFormat(int64_t Frame, const GUID& f) const {
    // Frame numbers pass unchanged; media time is the frame number times the frame time.
    return IsEqualGUID(f, TIME_FORMAT_FRAME) ? Frame : Frame * FrameTime();
  }
  int64_t FrameOf(int64_t Value, const GUID& f) const {
    if (IsEqualGUID(f, TIME_FORMAT_FRAME)) return Value;
    // The frame showing at that time (rounded to the nearest frame start).
    return int64_t(std::llrint(double(Value) / double(std::max<REFERENCE_TIME>(FrameTime(), 1))));
  }
  // Frame i of the source; false past its end.
  bool Frame(int64_t i, TVXDSSample& s) {
    // fMediaLock keeps the cue path and the streaming thread from seeking and reading the source
    // at the same time.
    std::lock_guard<std::mutex> guard(fMediaLock);
    if (!fMedia || !fMedia->Seek(i)) return false;
    int64_t index = i;
    // ReadFrame may change the index to the frame actually read, and the times follow that index.
    if (!fMedia->ReadFrame(s.Data, index)) return false;
    s.Index = index;
    s.Start = index * FrameTime();
    s.Stop = s.Start + FrameTime();
    return true;
  }
  // The frame at the position reaches the renderers while paused.
  void Cue() {
    // A stalled clip never delivers a cued frame.
    if (fStall) return;
    int64_t pos;
    {
      std::lock_guard<std::mutex> guard(fLock);
      pos = fPos;
      // The next run starts after the cued frame.
      fNext = pos + 1;
    }
    // Cues and the streaming thread never run at once: one sample serves.
    TVXDSSample& s = fSample;
    if (Frame(pos, s)) fOut->Deliver(s);
    fCued = true;
  }
  // The next frame after the position; the position follows the frames
  // delivered.
  bool Stream() {
    int64_t next;
    {
      std::lock_guard<std::mutex> guard(fLock);
      next = fNext;
    }
    TVXDSSample& s = fSample;
    // Reaching the frame count, or a failed seek or read, ends the stream.
    const bool got = next < Frames() && Frame(next, s);
    if (!got) {
      // End of stream is sent once per run; fEnded, cleared when running starts, stops a second
      // one.
      if (fEnded.exchange(true)) return false;
      fOut->DeliverEndOfStream();
      return false;
    }
    {
      std::lock_guard<std::mutex> guard(fLock);
      // The position is updated before delivery, so GetCurrentPosition already reports the frame
      // being delivered.
      fPos = next;
      fNext = next + 1;
    }
    fOut->Deliver(s);
    return true;
  }

  // The sound from the frame's time on; its stream follows the video's
  // while running and ends with the file's sound.
  void SeekAudio(int64_t Frame) {
    if (!fAudio) return;
    // A seek makes the sound readable again after it has ended.
    fAudioEnded = false;
    // Frame to time: frame 50 at 400000 is 20000000, two seconds.
    fAudio->Seek(Frame * FrameTime());
  }
  void StartAudio() {
    // Sound streams only when a reader exists, its pin is connected and the sound has not ended.
    if (fAudio && fAudioPin->IsConnected() && !fAudioEnded)
      fAudioStreamer.Start([this] { return StreamAudio(); });
  }
  bool StreamAudio() {
    TVXDSSample s;
    int64_t first = 0;
    // When no more sound can be read, end of stream is sent, and the sound stays ended until a
    // seek.
    if (!fAudio->Read(s.Data, first)) {
      fAudioEnded = true;
      fAudioPin->DeliverEndOfStream();
      return false;
    }
    s.Index = first;
    // Sample index to time: sample 44100 at 44100 a second gives 10000000.
    s.Start = first * 10000000 / fAudio->Rate();
    if (!fMedia) {
      // Sound alone: the position follows the sound.
      std::lock_guard<std::mutex> guard(fLock);
      // With sound alone, the position follows the sound: it becomes the frame step that holds the
      // sample's start, kept at or below the last step.
      fPos = std::min<int64_t>(s.Start / FrameTime(), std::max<int64_t>(Frames() - 1, 0));
    }
    // The stop time comes from the number of samples in the buffer, at two bytes per sample and
    // channel: 4096 bytes of stereo are 1024 samples.
    s.Stop = (first + int64_t(s.Data.size() / (size_t(fAudio->Channels()) * 2))) * 10000000 / fAudio->Rate();
    fAudioPin->Deliver(s);
    return true;
  }

  TVXDSPin* fOut;
  TVXDSPin* fAudioPin = nullptr;
  std::unique_ptr<TVXFFmpegAudioReader> fAudio;
  // Set when the sound runs out; SeekAudio clears it.
  bool fAudioEnded = false;
  // The sound has its own thread, so sound and video stream side by side.
  TStreamer fAudioStreamer;
  std::string fFileName;
  std::mutex fMediaLock;
  std::unique_ptr<TVXMediaSource> fMedia;
  bool fStall = false;
  GUID fFormat = TIME_FORMAT_MEDIA_TIME;
  int64_t fPos = 0, fNext = 0;  // the position; the next frame to stream
  double fRate = 1;
  // Whether the frame at the position has been shown since the last stop or seek.
  std::atomic<bool> fCued{false};
  // Whether this run has already sent end of stream.
  std::atomic<bool> fEnded{false};
  TVXDSSample fSample;
  TStreamer fStreamer;
};

// ---- transforms ----

// Any video in, RGB24 out (the colour space converter, the AVI
// decompressor).
class TToRGB24 : public TVXDSFilter {
 public:
  explicit TToRGB24(const CLSID& Class) : TVXDSFilter(Class) {
    AddPin("Input", PINDIR_INPUT, MEDIATYPE_Video);
    AddPin("XForm Out", PINDIR_OUTPUT, MEDIATYPE_Video);
  }
  TVXDSMediaType Offer(TVXDSPin*) override {
    // The output type follows the connected input's size and frame time; before the input
    // connects, it is empty.
    TVXDSPin* in = FirstPin(this, PINDIR_INPUT);
    return in && in->IsConnected() ? RGB24TypeOf(in->Type()) : TVXDSMediaType();
  }
  bool Accepts(TVXDSPin* In, const AM_MEDIA_TYPE& mt) override {
    // Only types with a VIDEOINFOHEADER are taken, since the output size comes from it.
    return TVXDSFilter::Accepts(In, mt) && VXDSVideoInfo(mt) != nullptr;
  }
  void Receive(TVXDSPin* In, const TVXDSSample& Sample) override {
    // RGB24 input passes through untouched.
    if (IsEqualGUID(In->Type().subtype, MEDIASUBTYPE_RGB24)) return TVXDSFilter::Receive(In, Sample);
    TVXDSSample s;
    // The index and times carry over; only the data is replaced.
    s.Index = Sample.Index;
    s.Start = Sample.Start;
    s.Stop = Sample.Stop;
    s.Data = RGB24Of(In->Type(), Sample);
    TVXDSFilter::Receive(In, s);
  }
};
struct TColourConverter : TToRGB24 {
  TColourConverter() : TToRGB24(CLSID_Colour) {}
};
struct TAVIDecompressor : TToRGB24 {
  TAVIDecompressor() : TToRGB24(CLSID_AVIDec) {}
};

// Pass-through stand-ins of the MPEG-2 chain.
class TPassThrough : public TVXDSFilter {
 public:
  // InMajor sets only the input pin's major type; the output is always video.
  TPassThrough(const CLSID& Class, const GUID& InMajor) : TVXDSFilter(Class), fInMajor(InMajor) {
    AddPin("Input", PINDIR_INPUT, InMajor);
    AddPin("Output", PINDIR_OUTPUT, MEDIATYPE_Video);
  }
  bool Accepts(TVXDSPin*, const AM_MEDIA_TYPE& mt) override {
    // Any pin takes video or stream types, whatever the pin's own major type.
    return IsEqualGUID(mt.majortype, MEDIATYPE_Video) || IsEqualGUID(mt.majortype, MEDIATYPE_Stream);
  }
  TVXDSMediaType Offer(TVXDSPin*) override {
    TVXDSPin* in = FirstPin(this, PINDIR_INPUT);
    // The output offers the input's connected type unchanged.
    return in && in->IsConnected() ? TVXDSMediaType(in->Type()) : TVXDSMediaType();
  }
  void Receive(TVXDSPin*, const TVXDSSample& Sample) override {
    // Each sample goes, unchanged, to every output pin.
    for (const auto& p : Pins())
      if (p->Direction() == PINDIR_OUTPUT) p->Deliver(Sample);
  }
  // End of stream reaches every output.
  void EndOfStreamAt(TVXDSPin*) override {
    for (const auto& p : Pins())
      if (p->Direction() == PINDIR_OUTPUT) p->DeliverEndOfStream();
  }

 private:
  GUID fInMajor;
};
struct TMPEG2Demultiplexer : TPassThrough {
  TMPEG2Demultiplexer() : TPassThrough(CLSID_MPEG2Demultiplexer, MEDIATYPE_Stream) {}
};
struct TMPEG2Decoder : TPassThrough {
  TMPEG2Decoder() : TPassThrough(CLSID_MPEG2VideoDecoder, MEDIATYPE_Video) {}
};
class TDMOWrapper : public TPassThrough, public IDMOWrapperFilter {
 public:
  TDMOWrapper() : TPassThrough(CLSID_DMOWrapperFilter, MEDIATYPE_Video) {}
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IDMOWrapperFilter>(riid) ? static_cast<IDMOWrapperFilter*>(this) : nullptr;
  }
  // Only the colour converter DMO is on this platform.
  HRESULT Init(REFCLSID clsidDMO, REFCLSID catDMO) override {
    // Only the colour converter DMO in the video effect category is known; any other pair answers
    // REGDB_E_CLASSNOTREG.
    if (!IsEqualGUID(clsidDMO, CLSID_CColorConvertDMO) || !IsEqualGUID(catDMO, DMOCATEGORY_VIDEO_EFFECT))
      return REGDB_E_CLASSNOTREG;
    fInitialised = true;
    return S_OK;
  }
  // Connections are refused until Init has succeeded.
  bool Accepts(TVXDSPin* In, const AM_MEDIA_TYPE& mt) override { return fInitialised && TPassThrough::Accepts(In, mt); }

 private:
  bool fInitialised = false;
};

// ---- the sample grabber ----

class TGrabberSample : public TVXComObject<IVXMediaSample> {
 public:
  // The sample is copied, so the callee can change its times or length without touching the
  // graph's data.
  TGrabberSample(const TVXDSSample& S, const AM_MEDIA_TYPE& mt) : fSample(S), fType(mt) {}
  HRESULT GetPointer(BYTE** p) override { return VXDSAnswer(p, fSample.Data.data()); }
  LONG GetSize() override { return LONG(fSample.Data.size()); }
  HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
    if (!s || !e) return E_POINTER;
    *s = fSample.Start;
    *e = fSample.Stop;
    return S_OK;
  }
  HRESULT SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
    if (s) fSample.Start = *s;
    if (e) fSample.Stop = *e;
    return S_OK;
  }
  HRESULT IsSyncPoint() override { return fSample.Sync ? S_OK : S_FALSE; }
  HRESULT SetSyncPoint(BOOL b) override {
    fSample.Sync = b != 0;
    return S_OK;
  }
  HRESULT IsPreroll() override { return S_FALSE; }
  HRESULT SetPreroll(BOOL) override { return S_OK; }
  LONG GetActualDataLength() override { return LONG(fSample.Data.size()); }
  HRESULT SetActualDataLength(LONG n) override {
    // The length can only shrink the copy; longer or negative lengths fail.
    return n >= 0 && size_t(n) <= fSample.Data.size() ? (fSample.Data.resize(size_t(n)), S_OK) : E_INVALIDARG;
  }
  HRESULT GetMediaType(AM_MEDIA_TYPE** ppmt) override {
    if (!ppmt) return E_POINTER;
    *ppmt = nullptr;
    return S_FALSE;  // the type did not change
  }
  HRESULT SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  HRESULT IsDiscontinuity() override { return S_FALSE; }
  HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
  HRESULT GetMediaTime(LONGLONG* s, LONGLONG* e) override {
    if (!s || !e) return E_POINTER;
    *s = fSample.Index;
    *e = fSample.Index + 1;
    return S_OK;
  }
  HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

 private:
  TVXDSSample fSample;
  TVXDSMediaType fType;
};

class TSampleGrabber : public TVXDSFilter, public IVXSampleGrabber {
 public:
  TSampleGrabber() : TVXDSFilter(CLSID_SampleGrabber) {
    fIn = AddPin("Input", PINDIR_INPUT, MEDIATYPE_Video);
    AddPin("Output", PINDIR_OUTPUT, MEDIATYPE_Video);
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IVXSampleGrabber>(riid) ? static_cast<IVXSampleGrabber*>(this) : nullptr;
  }
  // The type set with SetMediaType: its major type and subtype, when given,
  // must match.
  bool Accepts(TVXDSPin*, const AM_MEDIA_TYPE& mt) override {
    std::lock_guard<std::mutex> guard(fLock);
    const AM_MEDIA_TYPE& want = fWanted.Get();
    // A zero GUID in the wanted type means any value is allowed for that field.
    if (!IsEqualGUID(want.majortype, GUID{}) && !IsEqualGUID(want.majortype, mt.majortype)) return false;
    if (!IsEqualGUID(want.subtype, GUID{}) && !IsEqualGUID(want.subtype, mt.subtype)) return false;
    // Whatever was asked for, only video is taken.
    return IsEqualGUID(mt.majortype, MEDIATYPE_Video);
  }
  void Receive(TVXDSPin* In, const TVXDSSample& Sample) override {
    IVXSampleGrabberCB* cb;
    LONG which;
    {
      std::lock_guard<std::mutex> guard(fLock);
      // Once a one-shot sample has passed, later samples are not kept, not called back and not
      // passed downstream.
      if (fOneShotDone) return;
      // Buffering keeps a copy of the latest sample for GetCurrentBuffer.
      if (fBuffer) fLast = Sample.Data;
      if (fOneShot) fOneShotDone = true;
      cb = fCallback;
      which = fWhich;
      // The callback is referenced under the lock, so SetCallback cannot release it while it runs.
      if (cb) cb->AddRef();
    }
    // The callback runs outside fLock, so it can call back into the grabber (GetCurrentBuffer,
    // SetCallback) without deadlocking on the non-recursive mutex.
    if (cb) {
      // Converted to seconds: a start of 12000000 gives 1.2.
      const double t = double(Sample.Start) / 1e7;
      if (which == 1) {
        // BufferCB gets its own copy of the bytes.
        std::vector<uint8_t> copy = Sample.Data;
        cb->BufferCB(t, copy.data(), LONG(copy.size()));
      } else {
        // SampleCB gets a new sample object; this reference is dropped after the call, so a callee
        // that keeps the sample must AddRef it.
        auto* s = new TGrabberSample(Sample, In->Type());
        cb->SampleCB(t, s);
        s->Release();
      }
      cb->Release();
    }
    // The sample is passed downstream after the callback returns.
    TVXDSFilter::Receive(In, Sample);
  }
  HRESULT SetOneShot(BOOL OneShot) override {
    std::lock_guard<std::mutex> guard(fLock);
    fOneShot = OneShot != 0;
    // Setting one-shot again re-arms it.
    fOneShotDone = false;
    return S_OK;
  }
  HRESULT SetMediaType(const AM_MEDIA_TYPE* pType) override {
    if (!pType) return E_POINTER;
    std::lock_guard<std::mutex> guard(fLock);
    fWanted = TVXDSMediaType(*pType);
    return S_OK;
  }
  HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* pType) override {
    if (!pType) return E_POINTER;
    if (!fIn->IsConnected()) return VFW_E_NOT_CONNECTED;
    return CopyMediaType(pType, &fIn->Type());
  }
  HRESULT SetBufferSamples(BOOL BufferThem) override {
    std::lock_guard<std::mutex> guard(fLock);
    fBuffer = BufferThem != 0;
    return S_OK;
  }
  HRESULT GetCurrentBuffer(LONG* pBufferSize, LONG* pBuffer) override {
    if (!pBufferSize) return E_POINTER;
    std::lock_guard<std::mutex> guard(fLock);
    // Fails with E_INVALIDARG unless buffering was turned on.
    if (!fBuffer) return E_INVALIDARG;
    if (fLast.empty()) return VFW_E_WRONG_STATE;
    // A null buffer asks for the size only.
    if (!pBuffer) {
      *pBufferSize = LONG(fLast.size());
      return S_OK;
    }
    // pBufferSize gives the buffer's size in bytes; a buffer smaller than the sample gives
    // E_OUTOFMEMORY.
    if (*pBufferSize < LONG(fLast.size())) return E_OUTOFMEMORY;
    std::memcpy(pBuffer, fLast.data(), fLast.size());
    *pBufferSize = LONG(fLast.size());
    return S_OK;
  }
  HRESULT GetCurrentSample(IVXMediaSample** ppSample) override {
    if (ppSample) *ppSample = nullptr;
    return E_NOTIMPL;
  }
  HRESULT SetCallback(IVXSampleGrabberCB* pCallback, LONG WhichMethodToCallback) override {
    // 0 selects SampleCB and 1 selects BufferCB.
    if (WhichMethodToCallback != 0 && WhichMethodToCallback != 1) return E_INVALIDARG;
    // The new callback is referenced before the old one is released; a null callback clears it.
    if (pCallback) pCallback->AddRef();
    std::lock_guard<std::mutex> guard(fLock);
    if (fCallback) fCallback->Release();
    fCallback = pCallback;
    fWhich = WhichMethodToCallback;
    return S_OK;
  }

 protected:
  ~TSampleGrabber() override {
    if (fCallback) fCallback->Release();
  }

 private:
  TVXDSPin* fIn;
  TVXDSMediaType fWanted;
  bool fBuffer = false, fOneShot = false, fOneShotDone = false;
  std::vector<uint8_t> fLast;
  IVXSampleGrabberCB* fCallback = nullptr;
  LONG fWhich = 0;
};

// ---- renderers ----

class TNullRenderer : public TVXDSFilter {
 public:
  // A major type of GUID{} leaves the pin open to any major type.
  explicit TNullRenderer(const CLSID& Class = CLSID_NullRenderer, const GUID& Major = GUID{}) : TVXDSFilter(Class) {
    AddPin("In", PINDIR_INPUT, Major);
  }
  bool IsRenderer() const override { return true; }
  bool Accepts(TVXDSPin* In, const AM_MEDIA_TYPE& mt) override {
    // A pin with no major type takes any type that has one; a typed pin uses the base check.
    return IsEqualGUID(In->Major(), GUID{}) ? !IsEqualGUID(mt.majortype, GUID{}) : TVXDSFilter::Accepts(In, mt);
  }
  // Samples are only counted.
  void Receive(TVXDSPin*, const TVXDSSample&) override { ++gRendered; }
};
struct TVideoRenderer : TNullRenderer {
  TVideoRenderer() : TNullRenderer(CLSID_VideoRenderer, MEDIATYPE_Video) {}
};

// The default audio renderer: 16-bit PCM played on ALSA's default output
// (opened when the graph leaves Stopped, drained and closed when it stops);
// other sound, or no output to open, is taken and dropped.
class TAudioRenderer : public TNullRenderer, public TVXDSClock, public IVXAMClockSlave {
 public:
  TAudioRenderer() : TNullRenderer(CLSID_DSoundRender, MEDIATYPE_Audio) {}
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    std::lock_guard<std::mutex> guard(fLock);
    if (New == State_Stopped) {
      // Stopping closes the output.
      fOutput.reset();
    } else if (Old == State_Stopped) {
      TVXDSPin* in = FirstPin(this, PINDIR_INPUT);
      int rate = 0, channels = 0;
      // Playback opens only for a connected input with a PCM format; otherwise fOutput stays empty
      // and samples are dropped.
      if (in && in->IsConnected() && VXDSPCMFormat(in->Type(), rate, channels))
        fOutput = TVXAlsaPlayback::Open(rate, channels);
    }
    return S_OK;
  }
  void Receive(TVXDSPin*, const TVXDSSample& Sample) override {
    std::lock_guard<std::mutex> guard(fLock);
    // The bytes are written as they came, under fLock, so a stop cannot close the output in the
    // middle of a write.
    if (fOutput) fOutput->Write(Sample.Data.data(), Sample.Data.size());
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    if (VXInterfaceAnswers<IVXReferenceClock>(riid)) return static_cast<IVXReferenceClock*>(this);
    if (VXInterfaceAnswers<IVXAMClockSlave>(riid)) return static_cast<IVXAMClockSlave*>(this);
    return nullptr;
  }
  // Milliseconds, 1 to 1000.
  HRESULT SetErrorTolerance(DWORD t) override {
    // Values outside 1 to 1000 fail and keep the old value.
    if (t < 1 || t > 1000) return E_FAIL;
    fTolerance = t;
    return S_OK;
  }
  HRESULT GetErrorTolerance(DWORD* t) override { return VXDSAnswer(t, fTolerance); }

 protected:
  ~TAudioRenderer() override {
    std::lock_guard<std::mutex> guard(fLock);
    fOutput.reset();
  }

 private:
  // The tolerance starts at 30 milliseconds.
  DWORD fTolerance = 30;
  std::unique_ptr<TVXAlsaPlayback> fOutput;
};

// The windowless mixing renderer: keeps the current frame and draws it into
// the clipping window.
class TMixingRenderer : public TVXDSFilter, public IVXVMRFilterConfig, public IVXVMRWindowlessControl {
 public:
  TMixingRenderer() : TVXDSFilter(CLSID_VideoMixingRenderer) { AddPin("VMR Input0", PINDIR_INPUT, MEDIATYPE_Video); }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    if (VXInterfaceAnswers<IVXVMRFilterConfig>(riid)) return static_cast<IVXVMRFilterConfig*>(this);
    // The windowless interface is answered only while the rendering mode is VMRMode_Windowless.
    if (fMode == VMRMode_Windowless && VXInterfaceAnswers<IVXVMRWindowlessControl>(riid))
      return static_cast<IVXVMRWindowlessControl*>(this);
    return nullptr;
  }
  bool IsRenderer() const override { return true; }
  bool Accepts(TVXDSPin* In, const AM_MEDIA_TYPE& mt) override {
    return TVXDSFilter::Accepts(In, mt) && VXDSVideoInfo(mt) != nullptr;
  }
  void Receive(TVXDSPin* In, const TVXDSSample& Sample) override {
    // The frame is counted before it is stored.
    ++gRendered;
    const VIDEOINFOHEADER* vih = VXDSVideoInfo(In->Type());
    std::lock_guard<std::mutex> guard(fLock);
    // The frame is kept as RGB24 at the current type's size, replacing the one before.
    fFrame = RGB24Of(In->Type(), Sample);
    fWidth = vih ? vih->bmiHeader.biWidth : 0;
    fHeight = vih ? std::abs(vih->bmiHeader.biHeight) : 0;
  }
  void Connected(TVXDSPin* Pin) override {
    // The native size is read from the pin's type when it connects; a disconnected pin gives 0 by
    // 0.
    const VIDEOINFOHEADER* vih = Pin->IsConnected() ? VXDSVideoInfo(Pin->Type()) : nullptr;
    std::lock_guard<std::mutex> guard(fLock);
    fNativeWidth = vih ? vih->bmiHeader.biWidth : 0;
    fNativeHeight = vih ? std::abs(vih->bmiHeader.biHeight) : 0;
  }
  // ---- IVMRFilterConfig ----
  HRESULT SetImageCompositor(IVMRImageCompositor*) override { return E_NOTIMPL; }
  HRESULT SetNumberOfStreams(DWORD n) override {
    // Between 1 and 16 streams.
    if (n < 1 || n > 16) return E_INVALIDARG;
    fStreams = n;
    return S_OK;
  }
  HRESULT GetNumberOfStreams(DWORD* n) override { return VXDSAnswer(n, fStreams); }
  HRESULT SetRenderingPrefs(DWORD f) override {
    fPrefs = f;
    return S_OK;
  }
  HRESULT GetRenderingPrefs(DWORD* f) override { return VXDSAnswer(f, fPrefs); }
  HRESULT SetRenderingMode(DWORD m) override {
    // Only the modes 1, 2 and 4 are taken.
    if (m != 1 && m != 2 && m != 4) return E_INVALIDARG;
    fMode = m;
    return S_OK;
  }
  HRESULT GetRenderingMode(DWORD* m) override { return VXDSAnswer(m, fMode); }
  // ---- IVMRWindowlessControl ----
  HRESULT GetNativeVideoSize(LONG* w, LONG* h, LONG* aw, LONG* ah) override {
    std::lock_guard<std::mutex> guard(fLock);
    // Each null pointer is skipped; the aspect size equals the native size.
    if (w) *w = fNativeWidth;
    if (h) *h = fNativeHeight;
    if (aw) *aw = fNativeWidth;
    if (ah) *ah = fNativeHeight;
    return S_OK;
  }
  HRESULT GetMinIdealVideoSize(LONG* w, LONG* h) override { return GetNativeVideoSize(w, h, nullptr, nullptr); }
  HRESULT GetMaxIdealVideoSize(LONG* w, LONG* h) override { return GetNativeVideoSize(w, h, nullptr, nullptr); }
  HRESULT SetVideoPosition(const RECT* src, const RECT* dst) override {
    std::lock_guard<std::mutex> guard(fLock);
    // Once set, a source rectangle is used from then on instead of the whole frame.
    if (src) fSrc = *src, fHasSrc = true;
    if (dst) fDst = *dst;
    return S_OK;
  }
  HRESULT GetVideoPosition(RECT* src, RECT* dst) override {
    std::lock_guard<std::mutex> guard(fLock);
    // Without a source rectangle, the whole native frame.
    if (src) *src = fHasSrc ? fSrc : RECT{0, 0, fNativeWidth, fNativeHeight};
    if (dst) *dst = fDst;
    return S_OK;
  }
  HRESULT GetAspectRatioMode(DWORD* m) override { return VXDSAnswer(m, fAspect); }
  HRESULT SetAspectRatioMode(DWORD m) override {
    // Only 0 and 1 are accepted.
    if (m > 1) return E_INVALIDARG;
    fAspect = m;
    return S_OK;
  }
  HRESULT SetVideoClippingWindow(HWND hwnd) override {
    fWindow = hwnd;
    return S_OK;
  }
  // The current frame's source rectangle stretched into the destination.
  HRESULT RepaintVideo(HWND, HDC hdc) override {
    if (!hdc) return E_POINTER;
    std::lock_guard<std::mutex> guard(fLock);
    // With no frame, or an empty destination, nothing is drawn and the call still succeeds.
    if (fFrame.empty() || fDst.right <= fDst.left || fDst.bottom <= fDst.top) return S_OK;
    const RECT src = fHasSrc ? fSrc : RECT{0, 0, fWidth, fHeight};
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = fWidth;
    bi.bmiHeader.biHeight = fHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    // The DIB is bottom-up, so the source rectangle's y is measured from the bottom: with a height
    // of 480 and a source spanning 0 to 240, drawing starts 240 rows up.
    StretchDIBits(hdc, fDst.left, fDst.top, fDst.right - fDst.left, fDst.bottom - fDst.top, src.left,
                  fHeight - src.bottom, src.right - src.left, src.bottom - src.top, fFrame.data(), &bi, DIB_RGB_COLORS,
                  0x00CC0020 /* SRCCOPY */);
    return S_OK;
  }
  HRESULT DisplayModeChanged() override { return S_OK; }
  // A packed DIB of the current frame: header and 32-bit bottom-up rows.
  HRESULT GetCurrentImage(BYTE** lpDib) override {
    if (!lpDib) return E_POINTER;
    *lpDib = nullptr;
    std::lock_guard<std::mutex> guard(fLock);
    if (fFrame.empty()) return E_FAIL;
    // RGB24 rows are padded to four bytes: a width of 3 gives 9 bytes, padded to 12.
    const size_t rowIn = (size_t(fWidth) * 3 + 3) & ~size_t(3);
    // 32-bit rows need no padding, so the image after the header is width times height times 4
    // bytes.
    const size_t bytes = sizeof(BITMAPINFOHEADER) + size_t(fWidth) * size_t(fHeight) * 4;
    // Allocated with CoTaskMemAlloc; the caller frees it with CoTaskMemFree.
    auto* p = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
    if (!p) return E_OUTOFMEMORY;
    BITMAPINFOHEADER h;
    h.biSize = sizeof h;
    h.biWidth = fWidth;
    h.biHeight = fHeight;
    h.biPlanes = 1;
    h.biBitCount = 32;
    h.biSizeImage = DWORD(bytes - sizeof h);
    std::memcpy(p, &h, sizeof h);
    BYTE* out = p + sizeof h;
    // Rows keep their order, so the image stays bottom-up like the stored frame; the fourth byte
    // of each pixel is 0.
    for (int y = 0; y < fHeight; ++y)
      for (int x = 0; x < fWidth; ++x) {
        const uint8_t* s = fFrame.data() + size_t(y) * rowIn + size_t(x) * 3;
        BYTE* d = out + (size_t(y) * size_t(fWidth) + size_t(x)) * 4;
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0;
      }
    *lpDib = p;
    return S_OK;
  }
  HRESULT SetBorderColor(COLORREF c) override {
    fBorder = c;
    return S_OK;
  }
  HRESULT GetBorderColor(COLORREF* c) override { return VXDSAnswer(c, fBorder); }
  HRESULT SetColorKey(COLORREF c) override {
    fKey = c;
    return S_OK;
  }
  HRESULT GetColorKey(COLORREF* c) override { return VXDSAnswer(c, fKey); }

 private:
  DWORD fStreams = 1, fPrefs = 0, fMode = 1, fAspect = 0;
  HWND fWindow = nullptr;
  RECT fSrc{}, fDst{};
  bool fHasSrc = false;
  // The native size comes from the connected type; fWidth and fHeight come from the last frame
  // received.
  LONG fNativeWidth = 0, fNativeHeight = 0, fWidth = 0, fHeight = 0;
  std::vector<uint8_t> fFrame;
  COLORREF fBorder = 0, fKey = 0;
};

// ---- the AVI multiplexer ----

// Writes the video frames of its first input as an AVI file through the
// window layer's AVI writer (uncompressed DIB frames); the file appears
// when the graph stops.
class TAviMux : public TVXDSFilter, public IVXFileSinkFilter {
 public:
  TAviMux() : TVXDSFilter(CLSID_AviDest) {
    // Only the first input's frames are written; the second, audio, input accepts a connection and
    // drops its samples.
    fVideo = AddPin("Input 01", PINDIR_INPUT, MEDIATYPE_Video);
    AddPin("Input 02", PINDIR_INPUT, MEDIATYPE_Audio);
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IVXFileSinkFilter>(riid) ? static_cast<IVXFileSinkFilter*>(this) : nullptr;
  }
  bool IsRenderer() const override { return true; }
  // DIB frames only: RGB subtypes.
  bool Accepts(TVXDSPin* In, const AM_MEDIA_TYPE& mt) override {
    if (!TVXDSFilter::Accepts(In, mt)) return false;
    // The audio input takes whatever the base check allows.
    if (In != fVideo) return true;
    const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt);
    // Uncompressed RGB with at least 8 bits per pixel.
    return vih && vih->bmiHeader.biCompression == BI_RGB && vih->bmiHeader.biBitCount >= 8;
  }
  HRESULT SetFileName(LPCWSTR pszFileName, const AM_MEDIA_TYPE*) override {
    if (!pszFileName) return E_POINTER;
    fFileName = pszFileName;
    return S_OK;
  }
  HRESULT GetCurFile(LPWSTR* name, AM_MEDIA_TYPE*) override { return VXDSAnswer(name, VXCoTaskStrDup(fFileName)); }
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    // The file is opened on leaving Stopped, and a failure to open stops the state change.
    if (Old == State_Stopped && New != State_Stopped) return Open();
    if (New == State_Stopped) Close();
    return S_OK;
  }
  void Receive(TVXDSPin* In, const TVXDSSample& Sample) override {
    if (In != fVideo) return;
    ++gRendered;
    std::lock_guard<std::mutex> guard(fLock);
    // Samples that arrive before a successful open, or when no stream exists, are dropped.
    if (!fStream) return;
    AVIStreamWrite(fStream, -1, 1, Sample.Data.data(), LONG(Sample.Data.size()), AVIIF_KEYFRAME, nullptr, nullptr);
  }

 protected:
  ~TAviMux() override { Close(); }

 private:
  HRESULT Open() {
    // With no connection, no file name or no video info, nothing is written and the state change
    // still succeeds.
    if (!fVideo->IsConnected() || fFileName.empty()) return S_OK;
    const VIDEOINFOHEADER* vih = VXDSVideoInfo(fVideo->Type());
    if (!vih) return S_OK;
    std::lock_guard<std::mutex> guard(fLock);
    // Each AVIFileInit is paired with one AVIFileExit: in the failure path here, or in Close when
    // a file was open.
    AVIFileInit();
    if (AVIFileOpenW(&fFile, fFileName.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK) {
      fFile = nullptr;
      AVIFileExit();
      // A failure to open the file is reported as access denied.
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    AVISTREAMINFOW si{};
    si.fccType = streamtypeVIDEO;
    si.fccHandler = VXMakeFourCC('D', 'I', 'B', ' ');
    const REFERENCE_TIME frameTime = vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : kDefaultFrameTime;
    // Rate over scale gives frames per second: 10000000 over 400000 is 25.
    si.dwScale = DWORD(frameTime);
    si.dwRate = 10000000;
    si.rcFrame = {0, 0, vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight)};
    BITMAPINFOHEADER h = vih->bmiHeader;
    // The stored header has a positive, bottom-up height and the type's frame size.
    h.biHeight = std::abs(h.biHeight);
    h.biSizeImage = DWORD(VXDSFrameBytes(fVideo->Type()));
    // If the stream cannot be made or given its format, the file stays open without a stream, and
    // Receive drops the frames.
    if (AVIFileCreateStreamW(fFile, &fStream, &si) != AVIERR_OK ||
        AVIStreamSetFormat(fStream, 0, &h, LONG(sizeof h)) != AVIERR_OK) {
      if (fStream) AVIStreamRelease(fStream);
      fStream = nullptr;
    }
    return S_OK;
  }
  void Close() {
    std::lock_guard<std::mutex> guard(fLock);
    // The stream is released before the file; both handles are cleared, so the destructor's second
    // Close does nothing.
    if (fStream) AVIStreamRelease(fStream);
    if (fFile) {
      AVIFileRelease(fFile);
      AVIFileExit();
    }
    fStream = nullptr;
    fFile = nullptr;
  }

  TVXDSPin* fVideo;
  std::string fFileName;
  PAVIFILE fFile = nullptr;
  PAVISTREAM fStream = nullptr;
};

// ---- the DVD navigator ----

class TDvdCmd : public TVXComObject<IVXDvdCmd> {
 public:
  // Commands count as finished at once.
  HRESULT WaitForStart() override { return S_OK; }
  HRESULT WaitForEnd() override { return S_OK; }
};

// Each use ends a declaration with override and a body that answers E_NOTIMPL; the macro's
// arguments are ignored.
#define VXDS_NAV_NOTIMPL(...) \
  override { return E_NOTIMPL; }

class TDVDNavigator : public TVXDSFilter, public IVXDvdControl2, public IVXDvdInfo2 {
 public:
  // Three outputs: video, sub-picture packs and audio.
  TDVDNavigator() : TVXDSFilter(CLSID_DVDNavigator) {
    AddPin("Video", PINDIR_OUTPUT, MEDIATYPE_Video);
    AddPin("SubPicture", PINDIR_OUTPUT, kMediaTypeDVDPack);
    AddPin("AC3", PINDIR_OUTPUT, MEDIATYPE_Audio);
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    if (VXInterfaceAnswers<IVXDvdControl2>(riid)) return static_cast<IVXDvdControl2*>(this);
    if (VXInterfaceAnswers<IVXDvdInfo2>(riid)) return static_cast<IVXDvdInfo2*>(this);
    return nullptr;
  }
  TVXDSMediaType Offer(TVXDSPin* Out) override {
    // Video is RGB24 at 720 by 480.
    if (IsEqualGUID(Out->Major(), MEDIATYPE_Video))
      return TVXDSMediaType::Adopt(VXDSVideoType(MEDIASUBTYPE_RGB24, 720, 480, 333667));
    if (IsEqualGUID(Out->Major(), MEDIATYPE_Audio)) return TVXDSMediaType::Adopt(VXDSAudioType());
    AM_MEDIA_TYPE mt;
    mt.majortype = Out->Major();
    // Any other pin offers only its major type.
    return TVXDSMediaType(mt);
  }

  // ---- IDvdControl2: the calls are recorded ----
  HRESULT PlayTitle(ULONG t, DWORD f, IVXDvdCmd** c) override {
    return Cmd("PlayTitle(" + std::to_string(t) + ")", f, c);
  }
  HRESULT PlayChapterInTitle(ULONG t, ULONG ch, DWORD f, IVXDvdCmd** c) override {
    return Cmd("PlayChapterInTitle(" + std::to_string(t) + ", " + std::to_string(ch) + ")", f, c);
  }
  HRESULT PlayAtTimeInTitle(ULONG t, DVD_HMSF_TIMECODE* tc, DWORD f, IVXDvdCmd** c) override {
    if (!tc) return E_POINTER;
    // Recorded as, for example, "PlayAtTimeInTitle(2, 0:10:0:0)".
    return Cmd("PlayAtTimeInTitle(" + std::to_string(t) + ", " + TimeText(*tc) + ")", f, c);
  }
  // Stop and Pause act on the filter's state, not on a disc.
  HRESULT Stop() override { return TVXDSFilter::Stop(); }
  HRESULT ReturnFromSubmenu(DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      PlayAtTime(DVD_HMSF_TIMECODE*, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      PlayChapter(ULONG, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT PlayPrevChapter(DWORD, IVXDvdCmd**)
          VXDS_NAV_NOTIMPL() HRESULT ReplayChapter(DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      PlayNextChapter(DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      PlayForwards(double s, DWORD f, IVXDvdCmd** c) override {
    // The speed is written with %g: 2.0 becomes "2" and 0.5 becomes "0.5".
    return Cmd("PlayForwards(" + Number(s) + ")", f, c);
  }
  HRESULT PlayBackwards(double s, DWORD f, IVXDvdCmd** c) override {
    return Cmd("PlayBackwards(" + Number(s) + ")", f, c);
  }
  HRESULT ShowMenu(DVD_MENU_ID m, DWORD f, IVXDvdCmd** c) override {
    // Menus outside DVD_MENU_Title to DVD_MENU_Chapter fail and are not recorded.
    if (m < DVD_MENU_Title || m > DVD_MENU_Chapter) return E_INVALIDARG;
    return Cmd("ShowMenu(" + std::to_string(int(m)) + ")", f, c);
  }
  HRESULT Resume(DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT SelectRelativeButton(int) VXDS_NAV_NOTIMPL() HRESULT
      ActivateButton() override {
    // The call is only recorded.
    DVDCall("ActivateButton()");
    return S_OK;
  }
  HRESULT SelectButton(ULONG) VXDS_NAV_NOTIMPL() HRESULT SelectAndActivateButton(ULONG) VXDS_NAV_NOTIMPL() HRESULT
      StillOff() VXDS_NAV_NOTIMPL() HRESULT Pause(BOOL) override {
    return TVXDSFilter::Pause();
  }
  HRESULT SelectAudioStream(ULONG, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      SelectSubpictureStream(ULONG, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      SetSubpictureState(BOOL, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT SelectAngle(ULONG, DWORD, IVXDvdCmd**)
          VXDS_NAV_NOTIMPL() HRESULT SelectParentalLevel(ULONG) VXDS_NAV_NOTIMPL() HRESULT
      SelectParentalCountry(BYTE[2]) VXDS_NAV_NOTIMPL() HRESULT SelectKaraokeAudioPresentationMode(ULONG)
          VXDS_NAV_NOTIMPL() HRESULT SelectVideoModePreference(ULONG) VXDS_NAV_NOTIMPL() HRESULT
      SetDVDDirectory(LPCWSTR p) override {
    if (!p) return E_POINTER;
    // The directory is recorded, not opened.
    DVDCall("SetDVDDirectory(" + std::string(p) + ")");
    return S_OK;
  }
  HRESULT ActivateAtPosition(POINT) VXDS_NAV_NOTIMPL() HRESULT SelectAtPosition(POINT p) override {
    DVDCall("SelectAtPosition(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")");
    return S_OK;
  }
  HRESULT PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      AcceptParentalLevelChange(BOOL) VXDS_NAV_NOTIMPL() HRESULT SetOption(int, BOOL) VXDS_NAV_NOTIMPL() HRESULT
      SetState(IVXDvdState*, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD, IVXDvdCmd**)
          VXDS_NAV_NOTIMPL() HRESULT SetGPRM(ULONG, uint16_t, DWORD, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT
      SelectDefaultMenuLanguage(uint32_t) VXDS_NAV_NOTIMPL() HRESULT SelectDefaultAudioLanguage(uint32_t, int)
          VXDS_NAV_NOTIMPL() HRESULT SelectDefaultSubpictureLanguage(uint32_t, int) VXDS_NAV_NOTIMPL()

      // ---- IDvdInfo2: from the simulated disc ----
      HRESULT GetCurrentDomain(int*) VXDS_NAV_NOTIMPL() HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* l) override {
    if (!l) return E_POINTER;
    // The location is copied under gSimLock.
    std::lock_guard<std::mutex> guard(gSimLock);
    *l = gDisc.Location;
    return S_OK;
  }
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* t, ULONG* flags) override {
    if (!t) return E_POINTER;
    std::lock_guard<std::mutex> guard(gSimLock);
    *t = gDisc.TotalTitleTime;
    if (flags) *flags = 0x1;  // DVD_TC_FLAG_25fps
    return S_OK;
  }
  HRESULT GetCurrentButton(ULONG*, ULONG*) VXDS_NAV_NOTIMPL() HRESULT GetCurrentAngle(ULONG*, ULONG*)
      VXDS_NAV_NOTIMPL() HRESULT GetCurrentAudio(ULONG*, ULONG*) VXDS_NAV_NOTIMPL() HRESULT
      GetCurrentSubpicture(ULONG*, ULONG*, BOOL*) VXDS_NAV_NOTIMPL() HRESULT GetCurrentUOPS(ULONG*)
          VXDS_NAV_NOTIMPL() HRESULT GetAllSPRMs(uint16_t*) VXDS_NAV_NOTIMPL() HRESULT GetAllGPRMs(uint16_t*)
              VXDS_NAV_NOTIMPL() HRESULT GetAudioLanguage(ULONG, uint32_t*) VXDS_NAV_NOTIMPL() HRESULT
      GetSubpictureLanguage(ULONG, uint32_t*) VXDS_NAV_NOTIMPL() HRESULT
      GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*) VXDS_NAV_NOTIMPL() HRESULT
      GetVMGAttributes(DVD_MenuAttributes*) VXDS_NAV_NOTIMPL() HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes*)
          VXDS_NAV_NOTIMPL() HRESULT GetAudioAttributes(ULONG, DVD_AudioAttributes*) VXDS_NAV_NOTIMPL() HRESULT
      GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*) VXDS_NAV_NOTIMPL() HRESULT
      GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes*) VXDS_NAV_NOTIMPL() HRESULT
      GetDVDVolumeInfo(ULONG* n, ULONG* v, DVD_DISC_SIDE* s, ULONG* t) override {
    if (!n || !v || !s || !t) return E_POINTER;
    std::lock_guard<std::mutex> guard(gSimLock);
    *n = gDisc.Volumes;
    *v = gDisc.Volume;
    *s = gDisc.Side;
    *t = gDisc.Titles;
    return S_OK;
  }
  HRESULT GetDVDTextNumberOfLanguages(ULONG*) VXDS_NAV_NOTIMPL() HRESULT
      GetDVDTextLanguageInfo(ULONG, ULONG*, uint32_t*, int*) VXDS_NAV_NOTIMPL() HRESULT
      GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, int*) VXDS_NAV_NOTIMPL() HRESULT
      GetDVDTextStringAsUnicode(ULONG, ULONG, LPWSTR, ULONG, ULONG*, int*) VXDS_NAV_NOTIMPL() HRESULT
      GetDVDTextStringType(ULONG, ULONG, int*) VXDS_NAV_NOTIMPL() HRESULT GetPlayerParentalLevel(ULONG*, BYTE[2])
          VXDS_NAV_NOTIMPL() HRESULT GetNumberOfChapters(ULONG title, ULONG* n) override {
    if (!n) return E_POINTER;
    // Recorded before the check, so failing calls are recorded too.
    DVDCall("GetNumberOfChapters(" + std::to_string(title) + ")");
    std::lock_guard<std::mutex> guard(gSimLock);
    // Titles are 1-based: title 1 reads Chapters[0], and 0 or a title past the list fails.
    if (title < 1 || title > gDisc.Chapters.size()) return E_INVALIDARG;
    *n = gDisc.Chapters[title - 1];
    return S_OK;
  }
  HRESULT GetTitleParentalLevels(ULONG, ULONG*) VXDS_NAV_NOTIMPL() HRESULT GetDVDDirectory(LPWSTR, ULONG, ULONG*)
      VXDS_NAV_NOTIMPL() HRESULT IsAudioStreamEnabled(ULONG, BOOL*) VXDS_NAV_NOTIMPL() HRESULT
      GetDiscID(LPCWSTR, uint64_t* id) override {
    if (!id) return E_POINTER;
    std::lock_guard<std::mutex> guard(gSimLock);
    *id = gDisc.DiscID;
    return S_OK;
  }
  HRESULT GetState(IVXDvdState**) VXDS_NAV_NOTIMPL() HRESULT GetMenuLanguages(uint32_t*, ULONG, ULONG*)
      VXDS_NAV_NOTIMPL() HRESULT GetButtonAtPosition(POINT, ULONG*) VXDS_NAV_NOTIMPL() HRESULT
      GetCmdFromEvent(LONG_PTR, IVXDvdCmd**) VXDS_NAV_NOTIMPL() HRESULT GetDefaultMenuLanguage(uint32_t*)
          VXDS_NAV_NOTIMPL() HRESULT GetDefaultAudioLanguage(uint32_t*, int*) VXDS_NAV_NOTIMPL() HRESULT
      GetDefaultSubpictureLanguage(uint32_t*, int*) VXDS_NAV_NOTIMPL() HRESULT GetDecoderCaps(DVD_DECODER_CAPS*)
          VXDS_NAV_NOTIMPL() HRESULT GetButtonRect(ULONG, RECT*) VXDS_NAV_NOTIMPL() HRESULT
      IsSubpictureStreamEnabled(ULONG, BOOL*) VXDS_NAV_NOTIMPL()

          private : static std::string TimeText(const DVD_HMSF_TIMECODE& t) {
    // Hours, minutes, seconds and frames without zero padding: {1, 5, 9, 0} gives "1:5:9:0".
    return std::to_string(t.bHours) + ":" + std::to_string(t.bMinutes) + ":" + std::to_string(t.bSeconds) + ":" +
           std::to_string(t.bFrames);
  }
  static std::string Number(double v) {
    // 32 bytes hold any %g output.
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
  }
  static HRESULT Cmd(const std::string& Call, DWORD Flags, IVXDvdCmd** ppCmd) {
    // Nonzero flags are appended: PlayTitle(3) with flags 1 is recorded as "PlayTitle(3) flags 1".
    DVDCall(Call + (Flags ? " flags " + std::to_string(Flags) : std::string()));
    // A null ppCmd asks for no command object; otherwise the caller gets a new command.
    if (ppCmd) *ppCmd = new TDvdCmd;
    return S_OK;
  }
};

#undef VXDS_NAV_NOTIMPL

// Classes are registered for in-process use only.
constexpr DWORD kInproc = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// AVI files through FFmpeg's muxer, or uncompressed through the window
// layer's AVI writer when FFmpeg is missing; ASF files through FFmpeg only.
HRESULT CreateAviMux(REFIID riid, void** ppv) {
  // FFmpeg's AVI muxer is tried first; REGDB_E_CLASSNOTREG means it is absent, and the window
  // layer's writer is used instead.
  const HRESULT hr = VXDSCreateFFmpegMux(false, riid, ppv);
  return hr == REGDB_E_CLASSNOTREG ? VXDSCreate<TAviMux>(riid, ppv) : hr;
}
// There is no fallback: without FFmpeg, the ASF writer is not available.
HRESULT CreateAsfWriter(REFIID riid, void** ppv) { return VXDSCreateFFmpegMux(true, riid, ppv); }

struct TClassRow {
  const GUID* Class;
  TVXClassCreator Creator;
};
// These classes are registered and unregistered as a set; the navigator is registered on its own,
// by VXDSRegisterSimulatedDVDNavigator or VXDSRegisterDVDNavigator.
const TClassRow kClasses[] = {
    {&CLSID_AsyncReader, &VXDSCreate<TFileSource>},
    {&CLSID_Colour, &VXDSCreate<TColourConverter>},
    {&CLSID_AVIDec, &VXDSCreate<TAVIDecompressor>},
    {&CLSID_SampleGrabber, &VXDSCreate<TSampleGrabber>},
    {&CLSID_NullRenderer, &VXDSCreate<TNullRenderer>},
    {&CLSID_VideoRenderer, &VXDSCreate<TVideoRenderer>},
    {&CLSID_DSoundRender, &VXDSCreate<TAudioRenderer>},
    {&CLSID_VideoMixingRenderer, &VXDSCreate<TMixingRenderer>},
    {&CLSID_AviDest, &CreateAviMux},
    {&CLSID_WMAsfWriter, &CreateAsfWriter},
    {&CLSID_MPEG2Demultiplexer, &VXDSCreate<TMPEG2Demultiplexer>},
    {&CLSID_MPEG2VideoDecoder, &VXDSCreate<TMPEG2Decoder>},
    {&CLSID_DMOWrapperFilter, &VXDSCreate<TDMOWrapper>},
};

}  // namespace

IUnknown* VXDSNewVideoInput(const TVXDSSimVideoInput& Device) {
  // The caller gets the filter through its IVXBaseFilter base.
  return static_cast<IVXBaseFilter*>(new TVideoInput(Device));
}

IUnknown* VXDSNewLiveVideoInput(const std::string& Name, const std::string& Url) {
  // A device that cannot be opened now still becomes a filter: running it
  // fails.
  std::unique_ptr<TVXMediaSource> probe = VXOpenMediaSource(Url);
  std::vector<TLiveCaps> caps;
  // A probe that opens gives one capability at the device's own size and rate; the probe is closed
  // when this function returns.
  if (probe) caps.push_back({MEDIASUBTYPE_RGB24, probe->Width(), probe->Height(), probe->FrameRate(), {}});
  return static_cast<IVXBaseFilter*>(new TLiveVideoInput(Name, Url, std::move(caps)));
}

IUnknown* VXDSNewV4L2VideoInput(const TVXV4L2Device& Device) {
  // Not opened here: another program may be using the camera, and opening
  // it takes time. Each size of each format the driver lists is a
  // capability.
  std::vector<TLiveCaps> caps;
  for (const TVXV4L2Size& s : Device.Sizes) {
    // Sizes without a positive width and height are skipped.
    if (s.Width <= 0 || s.Height <= 0) continue;
    std::string name(4, ' ');
    // The FourCC's bytes, lowest first, spell its name.
    for (int i = 0; i < 4; ++i) name[size_t(i)] = char((s.FourCC >> (8 * i)) & 0xFF);
    // The driver's YUYV is the same packing that YUY2 names.
    if (name == "YUYV") name = "YUY2";
    GUID subtype = VXDSSubTypeFromName(name);
    // A name with no known subtype does not survive the round trip and becomes RGB24.
    if (VXDSSubTypeName(subtype) != name) subtype = MEDIASUBTYPE_RGB24;
    // FFmpeg's video4linux2 options: the size as width x height (640x480, for example), the rate
    // when it is known, and the input format when it has a name.
    TVXMediaOptions options = {{"video_size", std::to_string(s.Width) + "x" + std::to_string(s.Height)}};
    if (s.Rate > 0) options.push_back({"framerate", std::to_string(s.Rate)});
    const std::string input = VXV4L2FormatName(s.FourCC);
    if (!input.empty()) options.push_back({"input_format", input});
    caps.push_back({subtype, s.Width, s.Height, s.Rate, std::move(options)});
  }
  // The device path serves both as the media URL and as the controls' node.
  return static_cast<IVXBaseFilter*>(
      new TLiveVideoInput(Device.Card, "video4linux2:" + Device.Path, std::move(caps), Device.Path));
}

// The name is ignored; every audio input is the same.
IUnknown* VXDSNewAudioInput(const std::string&) { return static_cast<IVXBaseFilter*>(new TAudioInput); }

IUnknown* VXDSNewCompressor(bool Video) { return static_cast<IVXBaseFilter*>(new TCompressor(Video)); }

void VXDSSimAddClip(const TVXDSSimClip& Clip) {
  std::lock_guard<std::mutex> guard(gSimLock);
  gClips.push_back(Clip);
}

// Returns to the state at registration: no clips, the default disc, no recorded calls and no
// rendered frames.
void VXDSSimReset() {
  std::lock_guard<std::mutex> guard(gSimLock);
  gClips.clear();
  gDisc = DefaultDisc();
  gDVDCalls.clear();
  gRendered = 0;
}

// Returned by reference so a caller can change the disc.
TVXDSSimDisc& VXDSSimDisc() { return gDisc; }

std::vector<std::string> VXDSSimDVDCalls() {
  std::lock_guard<std::mutex> guard(gSimLock);
  return gDVDCalls;
}

int VXDSSimDeliverFrames(const std::string& Name, int Count) {
  std::vector<TVideoInput*> devices;
  {
    std::lock_guard<std::mutex> guard(gSimLock);
    // Each device with the name is referenced under gSimLock, so it stays alive once the lock is
    // released.
    for (TVideoInput* d : gLiveDevices)
      if (d->DeviceName() == Name) {
        d->AddRef();
        devices.push_back(d);
      }
  }
  int sent = 0;
  // Delivery happens outside gSimLock, since Deliver can wait up to 20 seconds and a device's
  // destructor takes gSimLock.
  for (TVideoInput* d : devices) {
    sent += d->Deliver(Count);
    d->Release();
  }
  // The total across all devices with that name.
  return sent;
}

int VXDSSimRenderedFrames() { return gRendered; }
void VXDSCountRenderedFrame() { ++gRendered; }

bool VXDSSimDeviceFormat(const std::string& Name, AM_MEDIA_TYPE& Format) {
  std::lock_guard<std::mutex> guard(gSimLock);
  for (TVideoInput* d : gLiveDevices)
    if (d->DeviceName() == Name) {
      // Uses the first device with that name; Offer(nullptr) gives its current format.
      TVXDSMediaType t = d->Offer(nullptr);
      return SUCCEEDED(CopyMediaType(&Format, &t.Get()));
    }
  return false;
}

bool VXDSSimControlValue(const std::string& Name, const std::string& Control, int32_t& Value) {
  std::lock_guard<std::mutex> guard(gSimLock);
  for (TVideoInput* d : gLiveDevices)
    if (d->DeviceName() == Name) return d->ControlValue(Control, Value);
  return false;
}

void VXDSRegisterFilterClasses() {
  {
    std::lock_guard<std::mutex> guard(gSimLock);
    // The disc is reset on each registration.
    gDisc = DefaultDisc();
  }
  for (const TClassRow& row : kClasses) VXRegisterComClass(*row.Class, row.Creator, kInproc);
}

void VXDSUnregisterFilterClasses() {
  for (const TClassRow& row : kClasses) VXUnregisterComClass(*row.Class);
  // The DVD navigator is unregistered as well, whichever call registered it.
  VXUnregisterComClass(CLSID_DVDNavigator);
}

void VXDSRegisterSimulatedDVDNavigator() {
  // Registers the navigator that records calls and answers from the simulated disc.
  VXRegisterComClass(CLSID_DVDNavigator, &VXDSCreate<TDVDNavigator>, kInproc);
}

