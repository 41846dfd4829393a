// TVXDirectShow: graph building, control, formats, device settings, DVD
// commands and window notification.
#include "acquire/vxds.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "acquire/dshow_api.h"
#include "acquire/dshow_filters.h"
#include "acquire/dshow_graph.h"
#include "acquire/ole_storage.h"
#include "acquire/vxds_devices.h"
#include "core/bitmap.h"
#include "core/dib.h"
#include "core/settings.h"
#include "core/textutils.h"
#include "core/vxdefs.h"
#include "platform/win_clock.h"
#include "proc/proc.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"

namespace {

// Builds and drives a COM filter graph for a TVXDirectShow player: device and codec choice,
// capture, file or DVD graphs, transport, stream formats, crossbar and tuner, DVD commands and
// frame capture into bitmaps. The Set* methods keep chosen filters in fCur* members, and Connect
// builds either a DVD graph or a capture/file graph that stores the interface pointers the other
// methods use. Most of those methods do nothing or return a default when their pointer is null.
// Disconnect stops the graph and ReleaseGraph clears what a build made, and a process-wide set of
// live players lets a message carrying a player pointer be checked.
template <class I>
void Clear(I*& p) {
  if (p) p->Release();
  p = nullptr;
}

// Queries Object for I's interface ID. The result is null for a null object or a failed query, and
// otherwise carries one reference that the caller must Release.
template <class I>
I* Ask(IUnknown* Object) {
  if (!Object) return nullptr;
  void* p = nullptr;
  if (FAILED(Object->QueryInterface(I::kIID, &p))) return nullptr;
  return static_cast<I*>(p);
}

// Makes an in-process COM object of Class that exposes I; the caller owns the one reference
// returned, and null means creation failed.
template <class I>
I* Create(const GUID& Class) {
  void* p = nullptr;
  if (FAILED(CoCreateInstance(Class, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, I::kIID, &p)))
    return nullptr;
  return static_cast<I*>(p);
}

// Whether an input pin of the filter is connected.
bool InputConnected(IVXBaseFilter* Filter) {
  IVXEnumPins* pins = nullptr;
  if (FAILED(Filter->EnumPins(&pins)) || !pins) return false;
  bool connected = false;
  IVXPin* p = nullptr;
  ULONG n = 0;
  // The loop stops at the first connected input. Each pin from Next and each peer from ConnectedTo
  // carries a reference, which is released here.
  while (!connected && pins->Next(1, &p, &n) == S_OK && p) {
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    IVXPin* other = nullptr;
    if (SUCCEEDED(p->QueryDirection(&dir)) && dir == PINDIR_INPUT && p->ConnectedTo(&other) == S_OK && other) {
      connected = true;
      other->Release();
    }
    p->Release();
  }
  pins->Release();
  return connected;
}

// The pins of a filter, each with one reference the caller releases.
std::vector<IVXPin*> PinsOf(IVXBaseFilter* Filter) {
  std::vector<IVXPin*> out;
  IVXEnumPins* pins = nullptr;
  if (!Filter || FAILED(Filter->EnumPins(&pins)) || !pins) return out;
  IVXPin* p = nullptr;
  ULONG n = 0;
  while (pins->Next(1, &p, &n) == S_OK && p) {
    out.push_back(p);
    // Resetting p means a Next that hands back no pin is not mistaken for the pin just stored.
    p = nullptr;
  }
  pins->Release();
  return out;
}

// The major type of an output pin's stream: the connection's, or else the
// first type the pin offers; a null GUID when it offers none.
GUID StreamMajor(IVXPin* Pin) {
  GUID major{};
  AM_MEDIA_TYPE mt{};
  if (Pin->ConnectionMediaType(&mt) == S_OK) {
    major = mt.majortype;
    // FreeMediaType frees only the connection type's format block, because the struct itself is on
    // the stack.
    FreeMediaType(mt);
    return major;
  }
  IVXEnumMediaTypes* types = nullptr;
  if (FAILED(Pin->EnumMediaTypes(&types)) || !types) return major;
  AM_MEDIA_TYPE* offered = nullptr;
  ULONG n = 0;
  if (types->Next(1, &offered, &n) == S_OK && offered) {
    major = offered->majortype;
    // DeleteMediaType frees both the format block and the type itself, which the enumerator
    // allocated.
    DeleteMediaType(offered);
  }
  types->Release();
  return major;
}

// Whether what leaves the output pin arrives at Sink, through the filters
// connected downstream of it.
bool StreamReaches(IVXPin* Out, IVXBaseFilter* Sink, std::vector<IVXBaseFilter*>& Seen) {
  IVXPin* peer = nullptr;
  if (Out->ConnectedTo(&peer) != S_OK || !peer) return false;
  PIN_INFO info{};
  const bool known = SUCCEEDED(peer->QueryPinInfo(&info));
  peer->Release();
  // PIN_INFO's filter carries a reference, released at the end once the downstream walk is done.
  if (!known || !info.pFilter) return false;
  IVXBaseFilter* next = info.pFilter;
  bool reached = next == Sink;
  // Seen keeps a filter met twice, such as a split that joins again, from being walked a second
  // time; a filter already seen counts as not reaching Sink.
  if (!reached && std::find(Seen.begin(), Seen.end(), next) == Seen.end()) {
    Seen.push_back(next);
    for (IVXPin* p : PinsOf(next)) {
      PIN_DIRECTION dir = PINDIR_INPUT;
      // The walk is depth-first and any one output reaching Sink is enough; once reached, the
      // remaining pins are only released.
      if (!reached && SUCCEEDED(p->QueryDirection(&dir)) && dir == PINDIR_OUTPUT) reached = StreamReaches(p, Sink, Seen);
      p->Release();
    }
  }
  next->Release();
  return reached;
}

// Whether every stream of the major type Major that Source gives arrives
// at Sink (true when it gives none).
bool StreamsReach(IVXBaseFilter* Source, const GUID& Major, IVXBaseFilter* Sink) {
  bool all = true;
  for (IVXPin* p : PinsOf(Source)) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    // Only output pins whose stream has the major type Major are checked. The first one that fails
    // makes the answer false, and after that pins are only released.
    if (all && SUCCEEDED(p->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && IsEqualGUID(StreamMajor(p), Major)) {
      // Each output starts with its own empty Seen list, so a filter shared by two streams is
      // walked once for each.
      std::vector<IVXBaseFilter*> seen;
      all = StreamReaches(p, Sink, seen);
    }
    p->Release();
  }
  return all;
}

// Category is an index into the table: 0 video input, 1 audio input, 2 video compressor, 3 audio
// compressor, the numbers VideoInputs through AudioCodecs pass.
const GUID& CategoryGUID(int Category) {
  static const GUID* const table[] = {&CLSID_VideoInputDeviceCategory, &CLSID_AudioInputDeviceCategory,
                                      &CLSID_VideoCompressorCategory, &CLSID_AudioCompressorCategory};
  return *table[Category];
}

// Looks a device up by its enumerated name and instance index. idx must already be in range of
// Names, which the Set* methods check, and the result carries a reference.
IVXBaseFilter* FindDevice(const GUID& Category, const std::vector<std::string>& Names, int32_t idx,
                          int32_t instanceIndex) {
  return static_cast<IVXBaseFilter*>(VXDSFindDevice(Category, Names[size_t(idx)], instanceIndex, IVXBaseFilter::kIID));
}

// The filter's first output pin (pins asked one at a time), or null.
IVXPin* FirstOutputPin(IVXBaseFilter* Filter) {
  IVXEnumPins* pins = nullptr;
  if (!Filter || FAILED(Filter->EnumPins(&pins)) || !pins) return nullptr;
  IVXPin* found = nullptr;
  IVXPin* p = nullptr;
  ULONG n = 0;
  while (!found && pins->Next(1, &p, &n) == S_OK && p) {
    PIN_DIRECTION d;
    // The pin that is found keeps its reference for the caller; every other pin is released here.
    if (SUCCEEDED(p->QueryDirection(&d)) && d == PINDIR_OUTPUT)
      found = p;
    else
      p->Release();
  }
  pins->Release();
  return found;
}

// Picks the capability of the asked size with the highest bit rate (the
// first of equals; bit rate 0 never) and makes it the pin's format.
void SelectCaptureFormat(IVXBaseFilter* Filter, int32_t width, int32_t height, const std::string& format) {
  // A zero width or height means no size was asked for, so the device keeps its current format.
  if (width == 0 || height == 0) return;
  IVXPin* pin = FirstOutputPin(Filter);
  if (!pin) return;
  IVXAMStreamConfig* config = Ask<IVXAMStreamConfig>(pin);
  pin->Release();
  if (!config) return;
  const GUID subtype = VXDSSubTypeFromName(format);
  int count = 0, size = 0;
  if (SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) && size > 0) {
    // The buffer is the reported caps size plus a whole VIDEO_STREAM_CONFIG_CAPS, so the memcpy
    // below stays inside it.
    std::vector<BYTE> caps(size_t(size) + sizeof(VIDEO_STREAM_CONFIG_CAPS));
    int best = -1;
    DWORD bestRate = 0;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* mt = nullptr;
      if (config->GetStreamCaps(i, &mt, caps.data()) != S_OK || !mt) continue;
      VIDEO_STREAM_CONFIG_CAPS c;
      std::memcpy(&c, caps.data(), sizeof c);
      const VIDEOINFOHEADER* vih = VXDSVideoInfo(*mt);
      // The capability's minimum output size and the type's header must both equal the asked size,
      // and the subtype must match unless format is empty. Of two 640x480 entries at 147456000 and
      // 73728000 bit/s, the first wins.
      if (vih && c.MinOutputSize.cx == width && c.MinOutputSize.cy == height && vih->bmiHeader.biWidth == width &&
          vih->bmiHeader.biHeight == height && (format.empty() || IsEqualGUID(mt->subtype, subtype)) &&
          vih->dwBitRate > bestRate) {
        best = i;
        bestRate = vih->dwBitRate;
      }
      DeleteMediaType(mt);
    }
    if (best >= 0) {
      // The winning type is fetched again because every type from the scan was deleted after its
      // check.
      AM_MEDIA_TYPE* mt = nullptr;
      if (config->GetStreamCaps(best, &mt, caps.data()) == S_OK && mt) {
        config->SetFormat(mt);
        DeleteMediaType(mt);
      }
    }
  }
  config->Release();
}

// %02d pads to two digits, so 5 gives "05" and 123 stays "123".
std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

// Hours 1, minutes 2, seconds 3, frame 4 give "01: 02: 03: 04", with a space after each colon.
std::string TimeCodeText(const DVD_HMSF_TIMECODE& t) {
  return TwoDigits(t.bHours) + ": " + TwoDigits(t.bMinutes) + ": " + TwoDigits(t.bSeconds) + ": " +
         TwoDigits(t.bFrames);
}

}  // namespace

// ---- the grabber's callback ----

class TVXSampleGrabberCB final : public TVXComObject<IVXSampleGrabberCB> {
 public:
  // The owner is held as a plain pointer, without a reference.
  explicit TVXSampleGrabberCB(TVXDirectShow* Owner) : fOwner(Owner) {}
  // Per-sample callbacks are ignored; the grabber is registered below with mode 1, which calls
  // BufferCB instead.
  HRESULT SampleCB(double, IVXMediaSample*) override { return S_OK; }
  // Runs on the streaming thread: reads the owner's atomics and posts.
  HRESULT BufferCB(double, BYTE*, LONG) override {
    // Any exception is swallowed so that it does not pass back through the COM call into the
    // streaming thread.
    try {
      // A post is made only when AcceptNextFrame allows it. The LPARAM carries the owner, so the
      // receiving window can check it with VXDSExists before using it.
      if (fOwner->AcceptNextFrame())
        PostMessageW(fOwner->NotifyWindow(), UINT(fOwner->NewFrameMessage()), 0, reinterpret_cast<LPARAM>(fOwner));
    } catch (...) {
    }
    return S_OK;
  }

 private:
  TVXDirectShow* fOwner;
};

// ---- creation and devices ----

namespace {

// Every player that exists, so that a message naming one can be checked.
struct TLivePlayers {
  std::mutex Lock;
  // Pointers are kept only as identities and are never dereferenced here.
  std::unordered_set<const TVXDirectShow*> Players;
};
TLivePlayers& LivePlayers() {
  static TLivePlayers* live = new TLivePlayers;  // outlives every static player
  return *live;
}

}  // namespace

// The answer is given under the set's lock. A player whose destructor has begun answers false.
bool VXDSExists(const TVXDirectShow* DS) {
  if (DS == nullptr) return false;
  TLivePlayers& live = LivePlayers();
  std::lock_guard<std::mutex> guard(live.Lock);
  return live.Players.count(DS) != 0;
}

TVXDirectShow::TVXDirectShow() {
  {
    TLivePlayers& live = LivePlayers();
    std::lock_guard<std::mutex> guard(live.Lock);
    // Registering the player before anything else lets it be found from the first message on.
    live.Players.insert(this);
  }
  // The destructor calls OleUninitialize only when this call succeeded, which keeps the two calls
  // paired.
  fOLEInitialized = SUCCEEDED(OleInitialize(nullptr));
}

TVXDirectShow::~TVXDirectShow() {
  {
    TLivePlayers& live = LivePlayers();
    std::lock_guard<std::mutex> guard(live.Lock);
    // The player is unregistered first, so a message still queued for it is refused while the
    // graph is torn down.
    live.Players.erase(this);
  }
  // The graph goes first; the chosen inputs and codecs are released after it.
  Disconnect();
  Clear(fCurVideoInput);
  Clear(fCurAudioInput);
  Clear(fCurFileInput);
  Clear(fCurVideoCodec);
  Clear(fCurAudioCodec);
  if (fOLEInitialized) OleUninitialize();
}

// Device names are enumerated once into the cached List. A later call returns that list even if
// devices have changed, while an empty result is enumerated again on each call.
const std::vector<std::string>& TVXDirectShow::Devices(std::vector<std::string>& List, int Category) {
  if (List.empty()) VXDSEnumDeviceNames(CategoryGUID(Category), List);
  return List;
}

const std::vector<std::string>& TVXDirectShow::VideoInputs() { return Devices(fVideoInputs, 0); }
const std::vector<std::string>& TVXDirectShow::AudioInputs() { return Devices(fAudioInputs, 1); }
const std::vector<std::string>& TVXDirectShow::VideoCodecs() { return Devices(fVideoCodecs, 2); }
const std::vector<std::string>& TVXDirectShow::AudioCodecs() { return Devices(fAudioCodecs, 3); }

void TVXDirectShow::SetVideoInput(int32_t idx, int32_t instanceIndex, int32_t width, int32_t height,
                                  const std::string& format) {
  // A negative index deselects the current device.
  if (idx < 0) {
    Clear(fCurVideoInput);
    return;
  }
  // VideoInputs fills the name cache that FindDevice reads. An index past its end leaves the
  // current choice as it is.
  if (size_t(idx) >= VideoInputs().size()) return;
  Clear(fCurVideoInput);
  fCurVideoInput = FindDevice(CLSID_VideoInputDeviceCategory, fVideoInputs, idx, instanceIndex);
  // The asked size and format are applied at once to the new device's first output pin.
  if (fCurVideoInput) SelectCaptureFormat(fCurVideoInput, width, height, format);
}

void TVXDirectShow::SetAudioInput(int32_t idx, int32_t instanceIndex) {
  if (idx < 0) {
    Clear(fCurAudioInput);
    return;
  }
  if (size_t(idx) >= AudioInputs().size()) return;
  Clear(fCurAudioInput);
  fCurAudioInput = FindDevice(CLSID_AudioInputDeviceCategory, fAudioInputs, idx, instanceIndex);
}

void TVXDirectShow::SetVideoCodec(int32_t idx) {
  if (idx < 0) {
    Clear(fCurVideoCodec);
    return;
  }
  if (size_t(idx) >= VideoCodecs().size()) return;
  Clear(fCurVideoCodec);
  // Codecs are always looked up as instance 0.
  fCurVideoCodec = FindDevice(CLSID_VideoCompressorCategory, fVideoCodecs, idx, 0);
}

void TVXDirectShow::SetAudioCodec(int32_t idx) {
  if (idx < 0) {
    Clear(fCurAudioCodec);
    return;
  }
  if (size_t(idx) >= AudioCodecs().size()) return;
  Clear(fCurAudioCodec);
  fCurAudioCodec = FindDevice(CLSID_AudioCompressorCategory, fAudioCodecs, idx, 0);
}

// ---- building ----

void TVXDirectShow::Connect() {
  // These are reset for each build: the frame gate opens and the incomplete-output flag starts
  // clear.
  fAcceptNextFrame = true;
  fOutputIncomplete = false;
  // A DVD path takes precedence over any chosen devices or file.
  if (!fDVDInputPath.empty())
    BuildDVDGraph();
  else
    BuildCaptureGraph();
}

void TVXDirectShow::CreateVideoMixingRenderer() {
  // An existing renderer is taken out of the graph and its interfaces are dropped first, so the
  // graph never holds two. SetCurrentVideoFormat relies on this to rebuild the video branch.
  if (fVideoMixingRenderer) {
    fGraph->RemoveFilter(fVideoMixingRenderer);
    Clear(fVMRFilterConfig);
    Clear(fVMRWindowlessControl);
    Clear(fVideoMixingRenderer);
  }
  fVideoMixingRenderer = Create<IVXBaseFilter>(CLSID_VideoMixingRenderer);
  if (!fVideoMixingRenderer) return;
  fGraph->AddFilter(fVideoMixingRenderer, "Video Mixing Renderer");
  fVMRFilterConfig = Ask<IVXVMRFilterConfig>(fVideoMixingRenderer);
  if (fVMRFilterConfig) {
    fVMRFilterConfig->SetNumberOfStreams(1);
    // In windowless mode the renderer draws into the notify window set just below, through
    // fVMRWindowlessControl.
    fVMRFilterConfig->SetRenderingMode(VMRMode_Windowless);
  }
  fVMRWindowlessControl = Ask<IVXVMRWindowlessControl>(fVideoMixingRenderer);
  if (fVMRWindowlessControl) {
    fVMRWindowlessControl->SetVideoClippingWindow(fNotifyWindow);
    fVMRWindowlessControl->SetAspectRatioMode(0);
  }
  // The window is invalidated so its area is repainted with the new renderer.
  if (fNotifyWindow) InvalidateRect(fNotifyWindow, nullptr, FALSE);
}

void TVXDirectShow::BuildCaptureGraph() {
  // The input file's lower-case extension chooses the file branch further on: .mov, .mpg or .mpeg,
  // or the default.
  const std::string ext = fFileInput.empty() ? std::string() : VXLowerFileExtAnsi(fFileInput);
  fGraph = Create<IVXGraphBuilder>(CLSID_FilterGraph);
  fBuilder = Create<IVXCaptureGraphBuilder2>(CLSID_CaptureGraphBuilder2);
  if (!fGraph || !fBuilder) {
    Clear(fBuilder);
    Clear(fGraph);
    return;
  }
  // From here on the capture builder works on fGraph, so filters added through either one land in
  // the same graph.
  fBuilder->SetFiltergraph(fGraph);
  if (fCurVideoInput) fGraph->AddFilter(fCurVideoInput, "VideoCapture");
  if (fCurAudioInput) fGraph->AddFilter(fCurAudioInput, "AudioCapture");
  // A file source from an earlier build is dropped, so the file is opened anew.
  Clear(fCurFileInput);
  if (!fFileInput.empty()) fGraph->AddSourceFilter(fFileInput.c_str(), "FileFilter", &fCurFileInput);
  // A file that cannot be opened (missing, damaged, or no media back end)
  // and nothing else to show: no graph, so that Connected says so and Run
  // fails instead of running an empty graph.
  if (!fFileInput.empty() && !fCurFileInput && !fCurVideoInput && !fCurAudioInput) {
    Clear(fBuilder);
    Clear(fGraph);
    return;
  }
  if (fCurVideoCodec) fGraph->AddFilter(fCurVideoCodec, "VideoCodec");
  if (fCurAudioCodec) fGraph->AddFilter(fCurAudioCodec, "AudioCodec");

  // 4. sink and renderer
  IVXBaseFilter* mux = nullptr;
  const std::string outExt = VXLowerFileExtAnsi(fFileOutput);
  // Only .avi and .asf outputs make a mux. Any other extension, or an empty name, leaves mux null
  // and no file is written.
  if (!fFileOutput.empty() && outExt == ".avi")
    fBuilder->SetOutputFileName(&MEDIASUBTYPE_Avi, fFileOutput.c_str(), &mux, nullptr);
  else if (!fFileOutput.empty() && outExt == ".asf")
    fBuilder->SetOutputFileName(&MEDIASUBTYPE_Asf, fFileOutput.c_str(), &mux, nullptr);
  // With a mux, the file writer ends the streams unless a video renderer takes its place below.
  IVXBaseFilter* renderer = mux;

  // 5. the intermediate video filter
  IVXBaseFilter* intermediate = fCurVideoCodec;
  // Without a video compressor, a colour converter is the intermediate filter; with one, the
  // compressor is.
  if (!fCurVideoCodec) {
    fCurColor = Create<IVXBaseFilter>(CLSID_Colour);
    if (fCurColor) fGraph->AddFilter(fCurColor, "ColorConverter");
    intermediate = fCurColor;
  }

  // 6. the sample grabber
  if (fEnableSampleGrabber && !fCurVideoCodec) {
    // The grabber is used only when there is no compressor, and it takes the colour converter's
    // place as the intermediate.
    fSampleGrabber = Create<IVXBaseFilter>(CLSID_SampleGrabber);
    if (fSampleGrabber) {
      fGraph->AddFilter(fSampleGrabber, "SampleGrabber");
      fSampleGrabberFilter = Ask<IVXSampleGrabber>(fSampleGrabber);
    }
    if (fSampleGrabberFilter) {
      fSampleGrabberFilter->SetBufferSamples(TRUE);
      AM_MEDIA_TYPE mt;
      mt.majortype = MEDIATYPE_Video;
      // Asking for RGB24 makes each grabbed buffer 24-bit RGB, the layout that BufferToTVXBitmap
      // and VXDSCopyFrameRows copy.
      mt.subtype = MEDIASUBTYPE_RGB24;
      fSampleGrabberFilter->SetMediaType(&mt);
      if (fNotifyWindow) {
        // The callback is made only when there is a window to post to. fSampleGrabberCB keeps a
        // pointer to it without a reference.
        auto* cb = new TVXSampleGrabberCB(this);
        fSampleGrabberCB = cb;
        fSampleGrabberFilter->SetCallback(cb, 1);
        cb->Release();  // the grabber holds it
      }
    }
    intermediate = fSampleGrabber;
  }

  // 7., 8. the renderer
  if (fRenderVideo) {
    // A video renderer takes the mux's place as the end of the main stream; the file is still fed
    // through the capture branch below.
    CreateVideoMixingRenderer();
    renderer = fVideoMixingRenderer;
  }
  // With neither a mux nor a video renderer, a null renderer ends the streams so the graph can
  // still run.
  if (!renderer) {
    fNullRenderer = Create<IVXBaseFilter>(CLSID_NullRenderer);
    if (fNullRenderer) fGraph->AddFilter(fNullRenderer, "NullRenderer");
    renderer = fNullRenderer;
  }
  // 9.
  fAVIDecompressor = Create<IVXBaseFilter>(CLSID_AVIDec);
  if (fAVIDecompressor) fGraph->AddFilter(fAVIDecompressor, "AVI Decompressor");

  IVXBaseFilter* mainSource = nullptr;
  // 10. video input
  if (fCurVideoInput) {
    HRESULT toFile = S_OK;
    // With both a file and a separate renderer, the capture pin feeds the mux through the
    // intermediate filter, and the preview pin feeds the renderer directly.
    if (mux && mux != renderer) {
      toFile = fBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, fCurVideoInput, intermediate, mux);
      fBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, fCurVideoInput, nullptr, renderer);
    } else {
      // Otherwise there is one branch: the capture pin in vxdscCapture mode, and the preview pin
      // in any other mode.
      toFile = fBuilder->RenderStream(fCaptureMode == vxdscCapture ? &PIN_CATEGORY_CAPTURE : &PIN_CATEGORY_PREVIEW,
                                      &MEDIATYPE_Video, fCurVideoInput, intermediate, renderer);
    }
    // Only a failed branch into the file marks the output incomplete, which makes Run refuse; a
    // failed preview does not.
    if (mux && FAILED(toFile)) fOutputIncomplete = true;
    mainSource = fCurVideoInput;
  }
  // 11. audio input
  if (fCurAudioInput) {
    // Audio passes through the audio compressor, if any, into the mux when there is one, and
    // otherwise into the renderer.
    const HRESULT toFile = fBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, fCurAudioInput,
                                                  fCurAudioCodec, mux ? mux : renderer);
    if (mux && FAILED(toFile)) fOutputIncomplete = true;
  }
  // 12. file input
  if (fCurFileInput) {
    const TVXOpSys os = VXGetGlobalSettings()->OpSys();
    // Rendering all streams and then the video stream alone gives the video a second attempt if
    // the first call left it unconnected.
    if (ext == ".mov") {
      fBuilder->RenderStream(nullptr, nullptr, fCurFileInput, intermediate, renderer);
      fBuilder->RenderStream(nullptr, &MEDIATYPE_Video, fCurFileInput, intermediate, renderer);
    } else if ((ext == ".mpeg" || ext == ".mpg") && (os == vxosWin7 || os == vxosWin8 || os == vxosUnknown)) {
      fMPEG2Demultiplexer = Create<IVXBaseFilter>(CLSID_MPEG2Demultiplexer);
      if (fMPEG2Demultiplexer) fGraph->AddFilter(fMPEG2Demultiplexer, "MPEG-2 Demultiplexer");
      fMPEG2Decoder = Create<IVXBaseFilter>(CLSID_MPEG2VideoDecoder);
      if (fMPEG2Decoder) fGraph->AddFilter(fMPEG2Decoder, "MPEG-2 Decoder");
      fColorConverterDMO = Create<IVXBaseFilter>(CLSID_DMOWrapperFilter);
      // The DMO wrapper joins the graph only when it can be initialised with the colour converter;
      // Ask's extra reference is released after use.
      if (IDMOWrapperFilter* wrapper = Ask<IDMOWrapperFilter>(fColorConverterDMO)) {
        wrapper->Init(CLSID_CColorConvertDMO, DMOCATEGORY_VIDEO_EFFECT);
        fGraph->AddFilter(fColorConverterDMO, "Color Converter DMO");
        wrapper->Release();
      }
      fBuilder->RenderStream(nullptr, nullptr, fCurFileInput, nullptr, fMPEG2Demultiplexer);
      fBuilder->RenderStream(nullptr, &MEDIATYPE_Video, fMPEG2Demultiplexer, nullptr, fMPEG2Decoder);
      fBuilder->RenderStream(nullptr, nullptr, fMPEG2Decoder, nullptr, fColorConverterDMO);
      fBuilder->RenderStream(nullptr, nullptr, fColorConverterDMO, nullptr, intermediate);
      fBuilder->RenderStream(nullptr, nullptr, intermediate, nullptr, renderer);
    } else {
      // Other files go from the source through the AVI decompressor into the intermediate filter
      // and on to the renderer. Whole-source and video-only renders then handle any streams left
      // over.
      fBuilder->RenderStream(nullptr, nullptr, fCurFileInput, fAVIDecompressor, intermediate);
      fBuilder->RenderStream(nullptr, nullptr, intermediate, nullptr, renderer);
      fBuilder->RenderStream(nullptr, nullptr, fCurFileInput, intermediate, renderer);
      fBuilder->RenderStream(nullptr, &MEDIATYPE_Video, fCurFileInput, intermediate, renderer);
    }
    // The file's audio is sent through the chosen audio compressor to the renderer.
    if (renderer && fCurAudioCodec) fBuilder->RenderStream(nullptr, nullptr, fCurFileInput, fCurAudioCodec, renderer);
    // As for the devices: a stream of the file that a chosen compressor
    // was to take into the file and that does not arrive there (the
    // compressor cannot take it) makes the capture incomplete.
    if (mux && ((fCurVideoCodec && !StreamsReach(fCurFileInput, MEDIATYPE_Video, mux)) ||
                (fCurAudioCodec && !StreamsReach(fCurFileInput, MEDIATYPE_Audio, mux))))
      fOutputIncomplete = true;
    mainSource = fCurFileInput;
  }
  // A file of sound alone has no video branch: the null renderer made for
  // it is taken out, so that the sound goes to the sound renderer.
  if (fCurFileInput && fNullRenderer && !InputConnected(fNullRenderer)) {
    fGraph->RemoveFilter(fNullRenderer);
    Clear(fNullRenderer);
  }
  // 13.
  if (fRenderaudio && mainSource) fBuilder->RenderStream(nullptr, &MEDIATYPE_Audio, mainSource, nullptr, nullptr);
  // 14.
  fControl = Ask<IVXMediaControl>(fGraph);
  // Control, seeking and events are all asked of the graph itself. A null fControl later makes Run
  // fail and makes State report stopped.
  fMediaSeeking = Ask<IVXMediaSeeking>(fGraph);
  fMediaEvent = Ask<IVXMediaEventEx>(fGraph);
  // Graph events reach the window as fEventMessage, with this player as the parameter.
  if (fNotifyWindow && fMediaEvent)
    fMediaEvent->SetNotifyWindow(OAHWND(fNotifyWindow.load()), fEventMessage, reinterpret_cast<LONG_PTR>(this));
  // 15.
  if (fCurVideoCodec) fIAMVideoCompression = Ask<IVXAMVideoCompression>(fCurVideoCodec);
  // 16.
  Clear(fStreamConfig);
  // Interfaces from an earlier build are dropped before being looked up again on the new main
  // source.
  Clear(fCrossBar);
  Clear(fCrossBarFilter);
  Clear(fTuner);
  Clear(fTunerFilter);
  Clear(fAnalogVideoDecoder);
  // FindInterface searches the filters around the main source as well as the source itself, so a
  // crossbar or tuner feeding a capture card is found too.
  if (mainSource) {
    void* p = nullptr;
    if (SUCCEEDED(fBuilder->FindInterface(nullptr, nullptr, mainSource, IVXAMStreamConfig::kIID, &p)))
      fStreamConfig = static_cast<IVXAMStreamConfig*>(p);
    p = nullptr;
    if (SUCCEEDED(fBuilder->FindInterface(nullptr, nullptr, mainSource, IVXAMCrossbar::kIID, &p))) {
      fCrossBar = static_cast<IVXAMCrossbar*>(p);
      // The crossbar's filter interface is kept for its pins and its property pages.
      fCrossBarFilter = Ask<IVXBaseFilter>(fCrossBar);
    }
    p = nullptr;
    if (SUCCEEDED(fBuilder->FindInterface(nullptr, nullptr, mainSource, IVXAMTVTuner::kIID, &p))) {
      fTuner = static_cast<IVXAMTVTuner*>(p);
      fTunerFilter = Ask<IVXBaseFilter>(fTuner);
      // When there is a tuner, the crossbar is routed so that the tuner's audio reaches the audio
      // decoder.
      RouteTunerAudio();
    }
    p = nullptr;
    if (SUCCEEDED(fBuilder->FindInterface(nullptr, nullptr, mainSource, IVXAMAnalogVideoDecoder::kIID, &p)))
      fAnalogVideoDecoder = static_cast<IVXAMAnalogVideoDecoder*>(p);
  }
  // 17.
  fVideoFrameStep = Ask<IVXVideoFrameStep>(fGraph);
  // 18.
  if (fReferenceClock != rcDefault) {
    // Any choice other than rcDefault is set as the graph's sync source. A null clock is passed
    // when the chosen filter has none.
    if (IVXMediaFilter* mf = Ask<IVXMediaFilter>(fGraph)) {
      IVXReferenceClock* clock = nullptr;
      switch (fReferenceClock) {
        case rcSystemClock:
          Clear(fSystemClock);
          // fSystemClock keeps the system clock between builds; the extra AddRef balances the
          // Release after SetSyncSource.
          fSystemClock = Create<IVXReferenceClock>(CLSID_SystemClock);
          clock = fSystemClock;
          if (clock) clock->AddRef();
          break;
        case rcVideoInput:
          clock = Ask<IVXReferenceClock>(fCurVideoInput);
          break;
        case rcVideoOutput:
          clock = Ask<IVXReferenceClock>(fVideoMixingRenderer);
          break;
        case rcAudioInput:
          clock = Ask<IVXReferenceClock>(fCurAudioInput);
          break;
        case rcAudioOutput: {
          IVXBaseFilter* audio = nullptr;
          // The audio renderer is looked up by its filter name.
          if (SUCCEEDED(fGraph->FindFilterByName("Audio Renderer", &audio)) && audio) {
            clock = Ask<IVXReferenceClock>(audio);
            audio->Release();
          }
          break;
        }
        default:
          break;
      }
      mf->SetSyncSource(clock);
      if (clock) clock->Release();
      mf->Release();
    }
  }
  // 19.
  Clear(fClockSlave);
  if (mainSource) {
    void* p = nullptr;
    if (SUCCEEDED(fBuilder->FindInterface(nullptr, nullptr, mainSource, IVXAMClockSlave::kIID, &p))) {
      fClockSlave = static_cast<IVXAMClockSlave*>(p);
      // A negative tolerance leaves the slave's own setting.
      if (fClockErrorTolerance >= 0) fClockSlave->SetErrorTolerance(DWORD(fClockErrorTolerance));
    }
  }
  // 20.
  FillVideoFormats();
  // The format and input-source lists are rebuilt from the interfaces found above, and are empty
  // when those are null.
  FillVideoInputSources();
  // The mux reference from SetOutputFileName is released only now, after its last use above; the
  // graph keeps its own reference to the filter.
  if (mux) mux->Release();
}

// Routes the last output of audio-decoder type from the last input of tuner-audio type. Nothing
// changes when either is missing.
void TVXDirectShow::RouteTunerAudio() {
  LONG outs = 0, ins = 0;
  if (!fCrossBar || FAILED(fCrossBar->get_PinCounts(&outs, &ins))) return;
  LONG out = -1, in = -1, related, type;
  for (LONG i = 0; i < outs; ++i)
    if (SUCCEEDED(fCrossBar->get_CrossbarPinInfo(FALSE, i, &related, &type)) && type == PhysConn_Audio_AudioDecoder)
      out = i;
  for (LONG i = 0; i < ins; ++i)
    if (SUCCEEDED(fCrossBar->get_CrossbarPinInfo(TRUE, i, &related, &type)) && type == PhysConn_Audio_Tuner) in = i;
  if (out >= 0 && in >= 0) fCrossBar->Route(out, in);
}

void TVXDirectShow::BuildDVDGraph() {
  fGraph = Create<IVXGraphBuilder>(CLSID_FilterGraph);
  if (!fGraph) return;
  IVXBaseFilter* navigator = Create<IVXBaseFilter>(CLSID_DVDNavigator);
  if (!navigator) return;
  fGraph->AddFilter(navigator, "DVD Navigator");
  // A DVD graph always renders video, whatever fRenderVideo held before.
  fRenderVideo = true;
  fVideoMixingRenderer = Create<IVXBaseFilter>(CLSID_VideoMixingRenderer);
  if (fVideoMixingRenderer) {
    IVXBaseFilter* vmr = fVideoMixingRenderer;
    fVideoMixingRenderer = nullptr;  // nothing to remove
    vmr->Release();
    CreateVideoMixingRenderer();
  }
  IVXEnumPins* pins = nullptr;
  if (SUCCEEDED(navigator->EnumPins(&pins)) && pins) {
    IVXPin* p = nullptr;
    ULONG n = 0;
    // Each navigator output is rendered by the graph itself, which picks the filters that connect
    // it.
    while (pins->Next(1, &p, &n) == S_OK && p) {
      fGraph->Render(p);
      p->Release();
    }
    pins->Release();
  }
  fMediaEvent = Ask<IVXMediaEventEx>(fGraph);
  fControl = Ask<IVXMediaControl>(fGraph);
  fMediaSeeking = Ask<IVXMediaSeeking>(fGraph);
  if (fNotifyWindow && fMediaEvent)
    fMediaEvent->SetNotifyWindow(OAHWND(fNotifyWindow.load()), fEventMessage, reinterpret_cast<LONG_PTR>(this));
  fDVDControl2 = Ask<IVXDvdControl2>(navigator);
  bool disc = fDVDControl2 != nullptr;
  // The literal "default", in any case, keeps the navigator's own disc lookup.
  if (disc && VXLowerCaseAnsi(fDVDInputPath) != "default")
    disc = SUCCEEDED(fDVDControl2->SetDVDDirectory(fDVDInputPath.c_str()));
  // A navigator that found no disc there answers no information interface;
  // the graph then keeps no control interface either, so that commands do
  // nothing and properties answer empty, as without a navigator.
  if (disc) fDVDInfo2 = Ask<IVXDvdInfo2>(navigator);
  if (!fDVDInfo2) Clear(fDVDControl2);
  navigator->Release();
}

void TVXDirectShow::FillVideoFormats() {
  fVideoFormats.clear();
  if (!fStreamConfig) return;
  int count = 0, size = 0;
  if (FAILED(fStreamConfig->GetNumberOfCapabilities(&count, &size)) || size <= 0) return;
  // One entry is made per stream capability, in the config's order, and GetVideoFormats indexes
  // this list.
  std::vector<BYTE> buffer(size_t(size) + sizeof(VIDEO_STREAM_CONFIG_CAPS));
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    if (FAILED(fStreamConfig->GetStreamCaps(i, &mt, buffer.data())) || !mt) continue;
    VIDEO_STREAM_CONFIG_CAPS caps;
    std::memcpy(&caps, buffer.data(), sizeof caps);
    TVXVideoFormat f;
    f.Format = VXDSSubTypeName(mt->subtype);
    // A format block shorter than VIDEOINFOHEADER gives a bit rate of 0 rather than a read past
    // its end.
    const VIDEOINFOHEADER* vih = mt->pbFormat && mt->cbFormat >= sizeof(VIDEOINFOHEADER)
                                     ? reinterpret_cast<const VIDEOINFOHEADER*>(mt->pbFormat)
                                     : nullptr;
    f.BitRate = vih ? int32_t(vih->dwBitRate) : 0;
    f.VideoStandard = VXDSStandardsString(caps.VideoStandard);
    f.MinWidth = caps.MinOutputSize.cx;
    f.MinHeight = caps.MinOutputSize.cy;
    f.MaxWidth = caps.MaxOutputSize.cx;
    f.MaxHeight = caps.MaxOutputSize.cy;
    f.GranularityX = caps.OutputGranularityX;
    f.GranularityY = caps.OutputGranularityY;
    fVideoFormats.push_back(f);
    DeleteMediaType(mt);
  }
}

void TVXDirectShow::FillVideoInputSources() {
  fVideoInputSources.clear();
  if (!fCrossBar || !fCrossBarFilter) return;
  IVXEnumPins* pins = nullptr;
  if (FAILED(fCrossBarFilter->EnumPins(&pins)) || !pins) return;
  IVXPin* p = nullptr;
  ULONG n = 0;
  while (pins->Next(1, &p, &n) == S_OK && p) {
    PIN_INFO info;
    if (SUCCEEDED(p->QueryPinInfo(&info))) {
      if (info.dir == PINDIR_INPUT) fVideoInputSources.push_back(info.achName);
      // QueryPinInfo adds a reference to the pin's filter, which is released here.
      if (info.pFilter) info.pFilter->Release();
    }
    p->Release();
  }
  pins->Release();
}

void TVXDirectShow::Disconnect() {
  if (fControl && State() != gsStopped) fControl->Stop();
  ReleaseGraph();
}

void TVXDirectShow::ReleaseGraph() {
  // The incomplete flag belongs to a single build and is cleared with it.
  fOutputIncomplete = false;
  Clear(fAnalogVideoDecoder);
  Clear(fClockSlave);
  Clear(fAVIDecompressor);
  Clear(fMPEG2Demultiplexer);
  Clear(fMPEG2Decoder);
  Clear(fColorConverterDMO);
  Clear(fDVDControl2);
  Clear(fDVDInfo2);
  Clear(fVideoMixingRenderer);
  Clear(fVMRFilterConfig);
  Clear(fVMRWindowlessControl);
  Clear(fVMRSavedPin1);
  Clear(fVMRSavedPin2);
  Clear(fVideoFrameStep);
  Clear(fTunerFilter);
  Clear(fTuner);
  Clear(fCrossBarFilter);
  Clear(fCrossBar);
  Clear(fStreamConfig);
  Clear(fIAMVideoCompression);
  Clear(fMediaEvent);
  Clear(fMediaSeeking);
  Clear(fControl);
  Clear(fNullRenderer);
  Clear(fSampleGrabberFilter);
  Clear(fSampleGrabber);
  Clear(fCurColor);
  Clear(fCurFileInput);
  Clear(fBuilder);
  Clear(fGraph);
  // This pointer holds no reference; the grabber's reference to the callback went when the grabber
  // was released above.
  fSampleGrabberCB = nullptr;
  Clear(fSystemClock);
}

// ---- control ----

TVXDSRunResult TVXDirectShow::Run() {
  // The end-of-stream flag is reset on every run attempt, including one that fails.
  fEndOfStream = false;
  // A build whose file output could not be connected refuses to run, rather than running without
  // writing.
  if (!fControl || fOutputIncomplete) return vxdsError;
  const HRESULT hr = fControl->Run();
  // One particular failure code is reported as busy, and any other failure as an error.
  if (FAILED(hr)) return (uint32_t(hr) & 0xFFFF) == 0x05AA ? vxdsBusy : vxdsError;
  return vxdsSuccess;
}

void TVXDirectShow::Stop() {
  // StopWhenReady lets the filters finish pausing before the graph stops, rather than stopping at
  // once.
  if (fControl) fControl->StopWhenReady();
}

void TVXDirectShow::Pause() {
  if (fControl) fControl->Pause();
}

TVXDirectShowState TVXDirectShow::State() {
  if (!fControl) return gsStopped;
  OAFilterState s = State_Stopped;
  // The call waits up to 100 ms, and a failed call reads as stopped.
  if (FAILED(fControl->GetState(100, &s))) return gsStopped;
  // Graph states map one to one onto TVXDirectShowState; any value outside stopped..running gives
  // stopped.
  return s >= State_Stopped && s <= State_Running ? TVXDirectShowState(s) : gsStopped;
}

double TVXDirectShow::Rate() {
  double r = 0;
  if (!fMediaSeeking || FAILED(fMediaSeeking->GetRate(&r))) return 0;
  return r;
}

void TVXDirectShow::SetRate(double v) {
  if (fMediaSeeking) fMediaSeeking->SetRate(v);
}

int64_t TVXDirectShow::Position() {
  LONGLONG p = 0;
  if (!fMediaSeeking || FAILED(fMediaSeeking->GetCurrentPosition(&p))) return 0;
  return p;
}

void TVXDirectShow::SetPosition(int64_t v) {
  if (!fMediaSeeking) return;
  LONGLONG pos = v;
  // Only the start position moves; the stop position is left as it is.
  fMediaSeeking->SetPositions(&pos, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (!fControl) return;
  const uint32_t start = GetTickCount();
  // Polls until the graph settles after the seek. S_OK, or VFW_S_CANT_CUE from a live source, ends
  // the wait, as do 10 s passing; each GetState waits up to 100 ms.
  for (;;) {
    OAFilterState s;
    const HRESULT hr = fControl->GetState(100, &s);
    if (hr == S_OK || hr == VFW_S_CANT_CUE) return;
    // Unsigned subtraction keeps the elapsed time correct across a GetTickCount wrap.
    if (GetTickCount() - start >= 10000) return;
  }
}

int64_t TVXDirectShow::Duration() {
  LONGLONG d = 0;
  if (!fMediaSeeking || FAILED(fMediaSeeking->GetDuration(&d))) return 0;
  return d;
}

TVXTimeFormat TVXDirectShow::TimeFormat() {
  GUID g;
  if (!fMediaSeeking || FAILED(fMediaSeeking->GetTimeFormat(&g))) return tfNone;
  return VXDSTimeFormatOf(g);
}

void TVXDirectShow::SetTimeFormat(TVXTimeFormat v) {
  if (fMediaSeeking) fMediaSeeking->SetTimeFormat(&VXDSTimeFormatGUID(v));
}

int64_t TVXDirectShow::ConvertTimeFormat(int64_t source, TVXTimeFormat sourceFormat, TVXTimeFormat targetFormat) {
  LONGLONG target = 0;
  // Converts source from sourceFormat to targetFormat; the result is 0 without a seeking interface
  // or when the conversion fails.
  if (!fMediaSeeking || FAILED(fMediaSeeking->ConvertTimeFormat(&target, &VXDSTimeFormatGUID(targetFormat), source,
                                                                &VXDSTimeFormatGUID(sourceFormat))))
    return 0;
  return target;
}

bool TVXDirectShow::Step(int32_t frames) {
  // Only S_OK counts as a step that started.
  return fVideoFrameStep && fVideoFrameStep->Step(DWORD(frames), nullptr) == S_OK;
}

// A compound file whose stream "ActiveMovieGraph" holds the graph's saved
// form; it appears whole on Commit, and a file that cannot be written
// raises, leaving nothing behind.
void TVXDirectShow::SaveGraph(const std::string& filename) {
  if (!fGraph) return;
  IPersistStream* persist = Ask<IPersistStream>(fGraph);
  if (!persist) return;
  IStorage* storage = nullptr;
  IStream* stream = nullptr;
  bool saved = false;
  // Save is tried only when both the storage and its stream were created.
  if (SUCCEEDED(StgCreateDocfile(filename.c_str(), 0x11012, 0, &storage)) && storage &&
      SUCCEEDED(storage->CreateStream("ActiveMovieGraph", 0x1011, 0, 0, &stream)) && stream) {
    saved = SUCCEEDED(persist->Save(stream, TRUE));
    stream->Release();
    // Commit is tried only after a successful Save, and the file counts as saved only when Commit
    // succeeds too.
    saved = saved && SUCCEEDED(storage->Commit(STGC_DEFAULT));
  }
  if (storage) storage->Release();
  persist->Release();
  // Every interface has been released before the exception is raised.
  if (!saved) throw EVXException("The graph cannot be saved to " + filename);
}

// ---- formats and settings ----

double TVXDirectShow::VideoCodecQuality() {
  double q = 0;
  if (!fIAMVideoCompression || FAILED(fIAMVideoCompression->get_Quality(&q))) return 0;
  return q;
}

void TVXDirectShow::SetVideoCodecQuality(double v) {
  if (fIAMVideoCompression) fIAMVideoCompression->put_Quality(v);
}

// Throws for an index outside the list filled by the last build.
const TVXVideoFormat& TVXDirectShow::GetVideoFormats(int32_t i) const {
  if (i < 0 || size_t(i) >= fVideoFormats.size())
    throw EVXException("List index out of bounds (" + std::to_string(i) + ")");
  return fVideoFormats[size_t(i)];
}

void TVXDirectShow::SetCurrentVideoFormat(int32_t width, int32_t height, const std::string& format) {
  if (!fStreamConfig) return;
  AM_MEDIA_TYPE* mt = nullptr;
  if (FAILED(fStreamConfig->GetFormat(&mt)) || !mt) return;
  auto* vih = mt->cbFormat >= sizeof(VIDEOINFOHEADER) && mt->pbFormat ? reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)
                                                                      : nullptr;
  if (!vih) {
    DeleteMediaType(mt);
    return;
  }
  // Width and height change together, and only when both are non-zero; a format name replaces the
  // subtype only when one is given.
  if (width != 0 && height != 0) {
    vih->bmiHeader.biWidth = width;
    vih->bmiHeader.biHeight = height;
  }
  if (!format.empty()) mt->subtype = VXDSSubTypeFromName(format);
  // When a renderer is in the graph, its first pin and the pin feeding it are saved, and the link
  // is cut so the new format is set on an unconnected stream.
  if (fVideoMixingRenderer) {
    Clear(fVMRSavedPin1);
    Clear(fVMRSavedPin2);
    IVXEnumPins* pins = nullptr;
    if (SUCCEEDED(fVideoMixingRenderer->EnumPins(&pins)) && pins) {
      ULONG n = 0;
      pins->Next(1, &fVMRSavedPin1, &n);
      pins->Release();
    }
    if (fVMRSavedPin1 && SUCCEEDED(fVMRSavedPin1->ConnectedTo(&fVMRSavedPin2)) && fVMRSavedPin2)
      fGraph->Disconnect(fVMRSavedPin2);
  }
  // The sample size in 64 bits: a size beyond the 32-bit field gives 0.
  const int64_t size =
      int64_t(vih->bmiHeader.biWidth) * int64_t(vih->bmiHeader.biHeight) * VXDSSubTypeBitCount(mt->subtype) / 8;
  // For 640x480 RGB24, 640*480*24/8 = 921600 bytes per sample.
  mt->lSampleSize = size >= 0 && size <= INT32_MAX ? ULONG(size) : 0;
  // Bit rate, frame time and image size are zeroed rather than kept from the old format.
  vih->dwBitRate = 0;
  vih->AvgTimePerFrame = 0;
  vih->bmiHeader.biSizeImage = 0;
  fStreamConfig->SetFormat(mt);
  // A fresh renderer replaces the old one, and the saved upstream pin is rendered into it through
  // RenderEx's existing-renderers option.
  if (fVideoMixingRenderer && fVMRSavedPin1 && fVMRSavedPin2) {
    CreateVideoMixingRenderer();
    if (IVXFilterGraph2* g2 = Ask<IVXFilterGraph2>(fGraph)) {
      g2->RenderEx(fVMRSavedPin2, AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr);
      g2->Release();
    }
  }
  DeleteMediaType(mt);
}

// The size comes from the device's stream config when there is one, and otherwise from the
// grabber's connected type. format is set only from the stream config, and outputs stay as they
// were when nothing answers.
void TVXDirectShow::GetCurrentVideoFormat(int32_t& width, int32_t& height, std::string& format) {
  if (fStreamConfig) {
    AM_MEDIA_TYPE* mt = nullptr;
    if (SUCCEEDED(fStreamConfig->GetFormat(&mt)) && mt) {
      if (const VIDEOINFOHEADER* vih = VXDSVideoInfo(*mt)) {
        width = vih->bmiHeader.biWidth;
        height = vih->bmiHeader.biHeight;
      }
      format = VXDSSubTypeName(mt->subtype);
      DeleteMediaType(mt);
    }
  } else if (fSampleGrabberFilter) {
    AM_MEDIA_TYPE mt;
    if (SUCCEEDED(fSampleGrabberFilter->GetConnectedMediaType(&mt))) {
      if (const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt)) {
        width = vih->bmiHeader.biWidth;
        height = vih->bmiHeader.biHeight;
      }
      FreeMediaType(mt);
    }
  }
}

int64_t TVXDirectShow::GetAverageTimePerFrame() {
  int64_t value = 0;
  if (fStreamConfig) {
    AM_MEDIA_TYPE* mt = nullptr;
    if (SUCCEEDED(fStreamConfig->GetFormat(&mt)) && mt) {
      if (const VIDEOINFOHEADER* vih = VXDSVideoInfo(*mt)) value = vih->AvgTimePerFrame;
      DeleteMediaType(mt);
    }
  } else if (fSampleGrabberFilter) {
    AM_MEDIA_TYPE mt;
    if (SUCCEEDED(fSampleGrabberFilter->GetConnectedMediaType(&mt))) {
      const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt);
      if (!vih) {
        FreeMediaType(mt);
        return 0;
      }
      value = vih->AvgTimePerFrame;
      FreeMediaType(mt);
    }
  }
  // A non-zero AvgTimePerFrame from the format is the answer; otherwise the frame time is
  // measured.
  if (value != 0) return value;
  // Measure: run until the position moves, for 5 s at most.
  const TVXTimeFormat old = TimeFormat();
  // Positions are read in time units while measuring, and the old time format is restored at the
  // end.
  SetTimeFormat(tfTime);
  Run();
  const uint32_t begin = GetTickCount();
  int64_t start = 0, last = 0;
  bool moved = false;
  // kAverageTimeLimit bounds the wait, and unsigned subtraction stays correct across a tick-count
  // wrap.
  while (GetTickCount() - begin < kAverageTimeLimit) {
    last = Position();
    // A reading of 0 does not count as a start: the start is the first non-zero position, and the
    // answer is the first change from it. Readings of 400000 then 733333 give 333333.
    if (start == 0)
      start = last;
    else if (last != start) {
      moved = true;
      break;
    }
    Sleep(10);
  }
  // The graph is left paused, not stopped, after measuring; the result is 0 if the position never
  // moved.
  Pause();
  SetTimeFormat(old);
  return moved ? last - start : 0;
}

// Returns the first crossbar output of video-decoder type, or -1 when there is no crossbar or no
// such pin.
int32_t TVXDirectShow::VideoDecoderPin() {
  LONG outs = 0, ins = 0;
  if (!fCrossBar || FAILED(fCrossBar->get_PinCounts(&outs, &ins))) return -1;
  for (LONG i = 0; i < outs; ++i) {
    LONG related, type;
    if (SUCCEEDED(fCrossBar->get_CrossbarPinInfo(FALSE, i, &related, &type)) && type == PhysConn_Video_VideoDecoder)
      return i;
  }
  return -1;
}

int32_t TVXDirectShow::VideoInputSource() {
  const int32_t out = VideoDecoderPin();
  LONG in = 0;
  // Returns 0 when there is no decoder output or the routing query fails.
  if (out < 0 || FAILED(fCrossBar->get_IsRoutedTo(out, &in))) return 0;
  return in;
}

void TVXDirectShow::SetVideoInputSource(int32_t v) {
  const int32_t out = VideoDecoderPin();
  // v is a crossbar input index; nothing happens when there is no video-decoder output.
  if (out >= 0) fCrossBar->Route(out, v);
}

int32_t TVXDirectShow::TunerChannel() {
  LONG c = 0, v, a;
  if (!fTuner || FAILED(fTuner->get_Channel(&c, &v, &a))) return 0;
  return c;
}

void TVXDirectShow::SetTunerChannel(int32_t v) {
  if (fTuner) fTuner->put_Channel(v, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT);
}

bool TVXDirectShow::TunerFindSignal() {
  if (!fTuner) return false;
  LONG found = 0;
  // Auto-tunes the current channel; only a found value of 1 counts as a signal.
  fTuner->AutoTune(TunerChannel(), &found);
  return found == 1;
}

TVXTVStandards TVXDirectShow::GetSupportedTVStandards() {
  LONG mask = 0;
  // The decoder's mask of formats becomes a set of standards; the set is empty without a decoder.
  if (!fAnalogVideoDecoder || FAILED(fAnalogVideoDecoder->get_AvailableTVFormats(&mask))) return 0;
  return VXDSStandardsOf(uint32_t(mask));
}

void TVXDirectShow::SetTVStandard(TVXTVStandard Value) {
  if (fAnalogVideoDecoder) fAnalogVideoDecoder->put_TVFormat(LONG(VXDSTVStandardFlag(Value)));
}

void TVXDirectShow::SetVCRHorizontalLocking(bool Value) {
  if (fAnalogVideoDecoder) fAnalogVideoDecoder->put_VCRHorizontalLocking(Value ? 1 : 0);
}

bool TVXDirectShow::ShowPropertyPages(TVXPropertyPages proppages, TVXPropertyPagesType proptype, bool checkOnly) {
  // A graph is built first when none is connected, because the crossbar and tuner filters exist
  // only after a build.
  if (!Connected()) Connect();
  IVXBaseFilter* filter = nullptr;
  switch (proppages) {
    case vxpVideoInput:
      // A file source stands in for a missing capture device, for video and audio pages alike.
      filter = fCurVideoInput ? fCurVideoInput : fCurFileInput;
      break;
    case vxpAudioInput:
      filter = fCurAudioInput ? fCurAudioInput : fCurFileInput;
      break;
    case vxpVideoCodec:
      filter = fCurVideoCodec;
      break;
    case vxpAudioCodec:
      filter = fCurAudioCodec;
      break;
    case vxpVideoInputSource:
      filter = fCrossBarFilter;
      break;
    case vxpTuner:
      filter = fTunerFilter;
      break;
  }
  if (!filter) return false;
  IUnknown* object = filter;
  IVXPin* pin = nullptr;
  // For pin pages, the filter's first input or output pin is asked instead of the filter itself.
  if (proptype != vxtFilter) {
    if (!fBuilder ||
        FAILED(fBuilder->FindPin(filter, proptype == vxtInput ? PINDIR_INPUT : PINDIR_OUTPUT, nullptr, nullptr, FALSE,
                                 0, &pin)) ||
        !pin)
      return false;
    object = pin;
  }
  bool answer = false;
  if (ISpecifyPropertyPages* pageSource = Ask<ISpecifyPropertyPages>(object)) {
    CAUUID pages;
    if (SUCCEEDED(pageSource->GetPages(&pages))) {
      // With checkOnly, the method only reports that pages exist and shows nothing.
      if (checkOnly)
        answer = true;
      else
        answer = OleCreatePropertyFrame(fNotifyWindow, 0, 0, "", 1, &object, pages.cElems, pages.pElems, 0, 0,
                                        nullptr) == S_OK;
      // The page list is freed in both cases.
      CoTaskMemFree(pages.pElems);
    }
    pageSource->Release();
  }
  if (pin) pin->Release();
  return answer;
}

// ---- DVD ----

void TVXDirectShow::DVDSelectAt(int32_t x, int32_t y) {
  if (fDVDControl2) fDVDControl2->SelectAtPosition(POINT{x, y});
}

void TVXDirectShow::DVDActivateButton() {
  if (fDVDControl2) fDVDControl2->ActivateButton();
}

namespace {
// Releases the command object the navigator may hand back; cmd stays null when it hands back none.
void Done(IVXDvdCmd* cmd) {
  if (cmd) cmd->Release();
}
}  // namespace

void TVXDirectShow::DVDPlayAt(int32_t Title, int32_t Chapter) {
  if (!fDVDControl2) return;
  IVXDvdCmd* cmd = nullptr;
  fDVDControl2->PlayChapterInTitle(ULONG(Title), ULONG(Chapter), DVD_CMD_FLAG_None, &cmd);
  Done(cmd);
}

void TVXDirectShow::DVDPlayAt(int32_t Title, int32_t Hours, int32_t Minutes, int32_t Seconds, int32_t Frames) {
  if (!fDVDControl2) return;
  // Each field is narrowed to a byte.
  DVD_HMSF_TIMECODE t{BYTE(Hours), BYTE(Minutes), BYTE(Seconds), BYTE(Frames)};
  IVXDvdCmd* cmd = nullptr;
  fDVDControl2->PlayAtTimeInTitle(ULONG(Title), &t, DVD_CMD_FLAG_None, &cmd);
  Done(cmd);
}

void TVXDirectShow::DVDPlayAdvanced(bool PlayForward, double Speed) {
  if (!fDVDControl2) return;
  IVXDvdCmd* cmd = nullptr;
  if (PlayForward)
    fDVDControl2->PlayForwards(Speed, DVD_CMD_FLAG_None, &cmd);
  else
    fDVDControl2->PlayBackwards(Speed, DVD_CMD_FLAG_None, &cmd);
  Done(cmd);
}

void TVXDirectShow::DVDShowMenu(TVXDVDMenu Menu) {
  if (!fDVDControl2) return;
  IVXDvdCmd* cmd = nullptr;
  // TVXDVDMenu values are shifted by 2 to form DVD_MENU_ID values, so menu 0 becomes 2.
  fDVDControl2->ShowMenu(DVD_MENU_ID(int(Menu) + 2), DVD_CMD_FLAG_None, &cmd);
  Done(cmd);
}

std::string TVXDirectShow::DVDGetProperty(const std::string& Prop, const std::string& SubProp) {
  // Property names are matched without regard to case.
  const std::string prop = VXUpperCaseAnsi(Prop), sub = VXUpperCaseAnsi(SubProp);
  // Without an information interface every property is empty; a name that is not recognised gives
  // "Invalid Property".
  if (!fDVDInfo2) return {};
  std::string answer = "Invalid Property";
  ULONG volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side = DVD_DISC_SIDE(0);
  if (prop == "NUMOFVOLUMES" || prop == "VOLUME" || prop == "SIDE" || prop == "NUMOFTITLES") {
    fDVDInfo2->GetDVDVolumeInfo(&volumes, &volume, &side, &titles);
    const ULONG v = prop == "NUMOFVOLUMES" ? volumes
                    : prop == "VOLUME"     ? volume
                    : prop == "SIDE"       ? ULONG(side)
                                           : titles;
    answer = std::to_string(v);
  } else if (prop == "DISCID") {
    uint64_t id = 0;
    fDVDInfo2->GetDiscID(nullptr, &id);
    char buf[24];
    // The 64-bit disc ID is written as 16 upper-case hex digits.
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(id));
    answer = buf;
  } else if (prop == "NUMOFCHAPTERS" && !sub.empty()) {
    ULONG chapters = 0;
    // The sub-property is a title number, and text that is not a number gives title 1; without a
    // sub-property, NUMOFCHAPTERS falls through to "Invalid Property".
    fDVDInfo2->GetNumberOfChapters(ULONG(VXStrToIntDefAnsi(sub, 1)), &chapters);
    answer = std::to_string(chapters);
  } else if (prop == "TITLE" || prop == "CHAPTER" || prop == "TIME") {
    DVD_PLAYBACK_LOCATION2 loc;
    fDVDInfo2->GetCurrentLocation(&loc);
    answer = prop == "TITLE"     ? std::to_string(loc.TitleNum)
             : prop == "CHAPTER" ? std::to_string(loc.ChapterNum)
                                 : TimeCodeText(loc.TimeCode);
  } else if (prop == "TOTALTITLETIME") {
    DVD_HMSF_TIMECODE t;
    ULONG flags = 0;
    fDVDInfo2->GetTotalTitleTime(&t, &flags);
    answer = TimeCodeText(t);
  }
  return answer;
}

// ---- window notification ----

void TVXDirectShow::SetNotifyWindow(HWND WindowHandle, int32_t NewFrameMessage, int32_t EventMessage) {
  // The window and message numbers are stored for later builds, and an existing graph is pointed
  // at the new window at once.
  fNotifyWindow = WindowHandle;
  fNewFrameMessage = NewFrameMessage;
  fEventMessage = EventMessage;
  if (Connected() && fMediaEvent)
    fMediaEvent->SetNotifyWindow(OAHWND(WindowHandle), EventMessage, reinterpret_cast<LONG_PTR>(this));
}

bool TVXDirectShow::GetEventCode(int32_t& Event) {
  if (!fMediaEvent) return false;
  LONG_PTR p1 = 0, p2 = 0;
  int32_t code = 0;
  // Polls without waiting, since the timeout is 0; only S_OK yields an event.
  if (fMediaEvent->GetEvent(&code, &p1, &p2, 0) != S_OK) return false;
  // The event parameters are freed at once, so only the code is reported.
  fMediaEvent->FreeEventParams(code, p1, p2);
  Event = code;
  return true;
}

// ---- frames into bitmaps ----

void VXDSCopyFrameRows(const uint8_t* Frame, int64_t FrameLen, TVXBitmap* Bitmap) {
  // Copies a bottom-up 24-bit frame into the bitmap, with the frame's first row going to the
  // bitmap's last scanline.
  if (!Frame || FrameLen <= 0 || !Bitmap || Bitmap->IsEmpty()) return;
  const int32_t width = Bitmap->Width(), height = Bitmap->Height();
  // Frame rows are padded to 4 bytes: a width of 641 gives 1923 bytes, rounded up to 1924.
  const int64_t stride = ((int64_t(width) * 24 + 31) / 32) * 4;
  const int64_t rowLen = Bitmap->RowLen();
  // When the bitmap's rows match the frame's stride and lie bottom-up in one block, a single copy
  // fills it, starting at the bottom scanline.
  if (Bitmap->BitAlignment() == 32 && Bitmap->Origin() == vxboBOTTOMLEFT && Bitmap->Memory() && rowLen == stride) {
    // A short frame fills only as many bytes as it holds.
    const int64_t n = std::min<int64_t>(FrameLen, rowLen * height);
    std::memcpy(Bitmap->Scanline(height - 1), Frame, size_t(n));
    return;
  }
  // Otherwise rows are copied one by one, each cut to the shorter of stride and row length. A
  // frame shorter than the picture leaves the remaining rows untouched.
  const int64_t count = std::min(stride, rowLen);
  for (int32_t i = 0; i < height; ++i) {
    const int64_t at = int64_t(i) * stride;
    if (at >= FrameLen) break;
    std::memcpy(Bitmap->Scanline(height - 1 - i), Frame + at, size_t(std::min(count, FrameLen - at)));
  }
}

void TVXDirectShow::BufferToTVXBitmap(const uint8_t* buffer, int32_t len, TVXBitmap* DestBitmap) {
  if (!fSampleGrabberFilter || !DestBitmap) return;
  AM_MEDIA_TYPE mt;
  if (FAILED(fSampleGrabberFilter->GetConnectedMediaType(&mt))) return;
  const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt);
  if (!vih) {
    FreeMediaType(mt);
    return;
  }
  const int32_t width = vih->bmiHeader.biWidth, height = vih->bmiHeader.biHeight;
  FreeMediaType(mt);
  // A file-backed bitmap is moved to memory before it is written.
  if (DestBitmap->Location() == vxFile) DestBitmap->SetLocation(vxMemory);
  // The bitmap is reallocated only when its format or size differs from the connected type; a
  // failed allocation writes nothing.
  if (DestBitmap->PixelFormat() != vx24RGB || DestBitmap->Width() != width || DestBitmap->Height() != height)
    if (!DestBitmap->Allocate(width, height, vx24RGB)) return;
  // A buffer given by the caller is copied; otherwise the grabber's last buffered sample is
  // fetched.
  if (buffer) {
    VXDSCopyFrameRows(buffer, len, DestBitmap);
    return;
  }
  LONG size = 0;
  // This first call, with a null buffer, asks only for the size.
  if (FAILED(fSampleGrabberFilter->GetCurrentBuffer(&size, nullptr)) || size <= 0) return;
  // A sample that exactly fills a bottom-up memory bitmap is read straight into it, from its
  // bottom scanline.
  if (int64_t(size) == DestBitmap->RowLen() * height && DestBitmap->Origin() == vxboBOTTOMLEFT &&
      DestBitmap->Memory()) {
    fSampleGrabberFilter->GetCurrentBuffer(&size, static_cast<LONG*>(DestBitmap->Scanline(height - 1)));
    return;
  }
  // Any other sample is read into a temporary buffer and copied row by row.
  std::vector<uint8_t> frame(static_cast<size_t>(size));
  if (SUCCEEDED(fSampleGrabberFilter->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(frame.data()))))
    VXDSCopyFrameRows(frame.data(), size, DestBitmap);
}

void TVXDirectShow::GetSample(TVXBitmap* DestBitmap, bool resample) {
  if (!DestBitmap) return;
  if (fVMRWindowlessControl) {
    // The bitmap's size before capture is kept so that a resample can bring the image back to it.
    const int32_t width = DestBitmap->Width(), height = DestBitmap->Height();
    BYTE* dib = nullptr;
    if (SUCCEEDED(fVMRWindowlessControl->GetCurrentImage(&dib)) && dib) {
      BITMAPINFOHEADER h;
      std::memcpy(&h, dib, sizeof h);
      const int64_t pixels = int64_t(h.biSizeImage);
      // The DIB is a header followed by biSizeImage bytes of pixels.
      VXCopyDIBToBitmap(dib, int64_t(sizeof h) + pixels, DestBitmap, dib + sizeof h, pixels);
      // The renderer's image is freed after it is copied.
      CoTaskMemFree(dib);
      if (resample) {
        std::unique_ptr<TVexlaneProc> proc = TVexlaneProc::CreateFromBitmap(DestBitmap);
        proc->SetAutoUndo(false);
        proc->Resample(width, height, rfNone, false);
      }
    }
  }
  // With a grabber as well, its sample is written next, over the renderer's image.
  if (fSampleGrabberFilter) BufferToTVXBitmap(nullptr, 0, DestBitmap);
}

void TVXDirectShow::SetVideoRenderRect(const RECT& SrcRect, const RECT& DstRect) {
  if (fVMRWindowlessControl) fVMRWindowlessControl->SetVideoPosition(&SrcRect, &DstRect);
}

void TVXDirectShow::GetVideoRenderRect(RECT& SrcRect, RECT& DstRect) {
  if (fVMRWindowlessControl) fVMRWindowlessControl->GetVideoPosition(&SrcRect, &DstRect);
}

// The outputs are left unchanged when there is no renderer or the query fails.
void TVXDirectShow::GetVideoRenderNativeSize(int32_t& Width, int32_t& Height) {
  if (!fVMRWindowlessControl) return;
  LONG w = 0, h = 0;
  if (SUCCEEDED(fVMRWindowlessControl->GetNativeVideoSize(&w, &h, nullptr, nullptr))) {
    Width = w;
    Height = h;
  }
}

void TVXDirectShow::RepaintVideo(HWND hwnd, HDC hdc) {
  if (fVMRWindowlessControl) fVMRWindowlessControl->RepaintVideo(hwnd, hdc);
}
