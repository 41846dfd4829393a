// FFmpeg's encoders and muxers in the graph layer.
#include "acquire/dshow_codecs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "acquire/dshow_audio.h"
#include "acquire/dshow_compression.h"
#include "acquire/dshow_filters.h"
#include "acquire/dshow_graph.h"
#include "acquire/vxds_tables.h"
#include "winui/ffmpeg_api.h"

namespace {

constexpr GUID kClsidCompressor{0x5C3A0E24, 0x7B1D, 0x4F6E, {0x9A, 0x31, 0x2D, 0x44, 0x0B, 0x8E, 0x61, 0x07}};
// The codecs' property page class (the platform frame shows its own).
constexpr GUID kPageCodec{0xC9076CE2, 0xFB56, 0x11CF, {0x90, 0x6C, 0x00, 0xAA, 0x00, 0xA5, 0x9F, 0x69}};

// A compressed stream's subtype: the FOURCC form over FFmpeg's codec id.
GUID CodecSubType(int Id) {
  GUID g = VXDSFourCCSubType("\0\0\0\0");
  g.Data1 = uint32_t(Id);
  return g;
}

// The bit rates a video compressor offers, in kbit/s; 0 leaves the rate to
// the quality.
constexpr int32_t kVideoBitRates[] = {0, 100, 250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000, 12000, 16000, 24000};

// An encoder as a compressor. Its settings (the quality and key frames of
// IAMVideoCompression; the bit rate and the encoder's own options through
// IVXControlSet) take effect at once while the graph is stopped, each
// tried on the encoder first; while it streams, from its next run.
class TFFmpegCompressor : public TVXDSFilter,
                          public TVXDSVideoCompression,
                          public TVXDSEncoderSource,
                          public IVXControlSet {
 public:
  TFFmpegCompressor(std::string Name, bool Video)
      : TVXDSFilter(kClsidCompressor),
        fName(std::move(Name)),
        fVideo(Video),
        fTraits(TVXFFmpegEncoder::Traits(fName)),
        fOptions(TVXFFmpegEncoder::Options(fName)) {
    const GUID& major = Video ? MEDIATYPE_Video : MEDIATYPE_Audio;
    fIn = AddPin("Input", PINDIR_INPUT, major);
    fOut = AddPin("Output", PINDIR_OUTPUT, major);
    PropertyPages = {kPageCodec};
    for (const TVXFFmpegEncoder::TOption& o : fOptions) fValues.push_back(o.Info.Default);
    fBitRate.Name = "Bit rate";
    fBitRate.Kind = vxckChoice;
    if (Video && fTraits.Lossy)
      for (const int32_t k : kVideoBitRates)
        fBitRate.Choices.push_back({k, k ? std::to_string(k) + " kbit/s" : std::string("Constant quality")});
    if (!Video) ListAudioBitRates(44100, 2);  // until the input says
    ShowPages();
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    if (fVideo && VXInterfaceAnswers<IVXAMVideoCompression>(riid)) return static_cast<IVXAMVideoCompression*>(this);
    if (VXInterfaceAnswers<IVXControlSet>(riid)) return static_cast<IVXControlSet*>(this);
    return nullptr;
  }
  bool Accepts(TVXDSPin* In, const AM_MEDIA_TYPE& mt) override {
    if (!TVXDSFilter::Accepts(In, mt)) return false;
    int rate, channels;
    if (!fVideo) return VXDSPCMFormat(mt, rate, channels);
    const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt);
    return vih && IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB24);
  }
  void Connected(TVXDSPin* Pin) override {
    if (Pin != fIn) return;
    std::lock_guard<std::mutex> guard(fEncoderLock);
    fEncoder.reset();
    int rate = 0, channels = 0;
    if (!fVideo && fIn->IsConnected() && VXDSPCMFormat(fIn->Type(), rate, channels)) ListAudioBitRates(rate, channels);
  }
  // The encoder's packets, carrying this filter for their parameters.
  TVXDSMediaType Offer(TVXDSPin*) override {
    if (!fIn->IsConnected()) return {};
    const TVXFFmpegEncoder* e = Encoder();
    if (!e) return {};
    const AVCodecContext* c = e->Context();
    AM_MEDIA_TYPE mt;
    if (fVideo) {
      const VIDEOINFOHEADER* in = VXDSVideoInfo(fIn->Type());
      mt = VXDSVideoType(CodecSubType(c->codec_id), c->width, c->height, in ? in->AvgTimePerFrame : 0);
    } else {
      mt = VXDSPCMType(c->sample_rate, c->ch_layout.nb_channels);
      mt.subtype = CodecSubType(c->codec_id);
    }
    mt.bFixedSizeSamples = 0;
    mt.bTemporalCompression = 1;
    mt.lSampleSize = 0;
    mt.pUnk = static_cast<IVXBaseFilter*>(this);
    AddRef();
    return TVXDSMediaType::Adopt(mt);
  }
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE) override {
    if (Old == State_Stopped) {
      std::lock_guard<std::mutex> guard(fEncoderLock);
      fFinished = false;
    }
    return S_OK;
  }
  void Receive(TVXDSPin*, const TVXDSSample& Sample) override {
    std::vector<TVXEncodedPacket> packets;
    {
      std::lock_guard<std::mutex> guard(fEncoderLock);
      Open();
      if (!fEncoder || fFinished) return;
      const TVXPacketSink keep = [&](const TVXEncodedPacket& p) { packets.push_back(p); };
      if (fVideo)
        fEncoder->EncodeVideo(Sample.Data, Sample.Start, keep);
      else
        fEncoder->EncodeAudio(Sample.Data.data(), Sample.Data.size(), keep);
    }
    for (const TVXEncodedPacket& p : packets) fOut->Deliver(ToSample(p));
  }
  void EndOfStreamAt(TVXDSPin*) override {
    std::vector<TVXEncodedPacket> packets;
    Finish([&](const TVXEncodedPacket& p) { packets.push_back(p); });
    for (const TVXEncodedPacket& p : packets) fOut->Deliver(ToSample(p));
    fOut->DeliverEndOfStream();
  }

  // ---- TVXDSEncoderSource ----
  const TVXFFmpegEncoder* Encoder() override {
    std::lock_guard<std::mutex> guard(fEncoderLock);
    Open();
    return fEncoder.get();
  }
  void Finish(const TVXPacketSink& Sink) override {
    std::lock_guard<std::mutex> guard(fEncoderLock);
    if (!fEncoder || fFinished) return;
    fFinished = true;
    fEncoder->Flush(Sink);
    fEncoder.reset();  // a new run starts a new stream
  }

  // ---- IAMVideoCompression: what applies to the encoder ----
  HRESULT put_Quality(double q) override {
    std::lock_guard<std::mutex> guard(fEncoderLock);
    const double old = fQuality;
    const HRESULT hr = TVXDSVideoCompression::put_Quality(q);
    if (hr != S_OK || Reopen()) return hr;
    fQuality = old;
    return E_INVALIDARG;
  }
  HRESULT put_KeyFrameRate(LONG r) override {
    if (!fTraits.KeyFrames) return E_NOTIMPL;
    std::lock_guard<std::mutex> guard(fEncoderLock);
    const LONG old = fKeyFrameRate;
    const HRESULT hr = TVXDSVideoCompression::put_KeyFrameRate(r);
    if (hr != S_OK || Reopen()) return hr;
    fKeyFrameRate = old;
    return E_INVALIDARG;
  }
  HRESULT get_KeyFrameRate(LONG* r) override {
    return fTraits.KeyFrames ? TVXDSVideoCompression::get_KeyFrameRate(r) : E_NOTIMPL;
  }
  HRESULT GetInfo(LPWSTR Version, int* VersionSize, LPWSTR Description, int* DescriptionSize, LONG* Key, LONG* P,
                  double* Quality, LONG* Caps) override {
    const HRESULT hr =
        TVXDSVideoCompression::GetInfo(Version, VersionSize, Description, DescriptionSize, Key, P, Quality, Caps);
    if (Caps && !fTraits.Lossy) *Caps = 0;  // no quality to set
    return hr;
  }

  // ---- IVXControlSet: the bit rate, then the encoder's own options ----
  HRESULT GetControlCount(LONG* Count) override {
    if (!Count) return E_POINTER;
    std::lock_guard<std::mutex> guard(fEncoderLock);
    *Count = LONG(Rows());
    return S_OK;
  }
  HRESULT GetControlInfo(LONG Index, TVXControlInfo* Info) override {
    if (!Info) return E_POINTER;
    std::lock_guard<std::mutex> guard(fEncoderLock);
    const TVXControlInfo* info = Row(Index);
    if (!info) return E_INVALIDARG;
    *Info = *info;
    return S_OK;
  }
  HRESULT GetControlValue(LONG Index, LONG* Value) override {
    if (!Value) return E_POINTER;
    std::lock_guard<std::mutex> guard(fEncoderLock);
    int32_t* v = RowValue(Index);
    if (!v) return E_INVALIDARG;
    *Value = *v;
    return S_OK;
  }
  HRESULT SetControlValue(LONG Index, LONG Value) override {
    std::lock_guard<std::mutex> guard(fEncoderLock);
    const TVXControlInfo* info = Row(Index);
    int32_t* v = RowValue(Index);
    if (!info || !v || !VXControlAccepts(*info, Value)) return E_INVALIDARG;
    const int32_t old = *v;
    *v = Value;
    if (Reopen()) return S_OK;
    *v = old;
    return E_INVALIDARG;
  }

 private:
  // ---- the settings (under fEncoderLock) ----
  size_t Rows() const { return (fBitRate.Choices.empty() ? 0 : 1) + fOptions.size(); }
  const TVXControlInfo* Row(LONG Index) const {
    if (Index < 0 || size_t(Index) >= Rows()) return nullptr;
    if (!fBitRate.Choices.empty() && Index-- == 0) return &fBitRate;
    return &fOptions[size_t(Index)].Info;
  }
  int32_t* RowValue(LONG Index) {
    if (Index < 0 || size_t(Index) >= Rows()) return nullptr;
    if (!fBitRate.Choices.empty() && Index-- == 0) return &fBitRateValue;
    return &fValues[size_t(Index)];
  }
  TVXEncoderSettings Settings() const {
    TVXEncoderSettings s;
    if (fVideo) {
      s.Quality = fTraits.Lossy ? fQuality.load() : -1;
      s.KeyFrameRate = fKeyFrameRate;
    }
    s.BitRate = int64_t(fBitRateValue) * 1000;
    for (size_t i = 0; i < fOptions.size(); ++i)
      if (fValues[i] != fOptions[i].Info.Default)
        s.Options.push_back({fOptions[i].Key, TVXFFmpegEncoder::OptionValue(fOptions[i], fValues[i])});
    return s;
  }
  // The sound encoder's bit rates for the format: "Default" (what it
  // chooses itself) and those it takes; none when it has no choice.
  void ListAudioBitRates(int Rate, int Channels) {
    int64_t own = 0;
    const std::vector<int64_t> rates = TVXFFmpegEncoder::AudioBitRates(fName, Rate, Channels, own);
    fBitRate.Choices.clear();
    if (!rates.empty()) {
      fBitRate.Choices.push_back({0, own > 0 ? "Default (" + std::to_string(own / 1000) + " kbit/s)" : "Default"});
      for (const int64_t r : rates) fBitRate.Choices.push_back({int32_t(r / 1000), std::to_string(r / 1000) + " kbit/s"});
    }
    if (!VXControlAccepts(fBitRate, fBitRateValue)) fBitRateValue = 0;
    ShowPages();
  }
  // The compression page, when there is something to set.
  void ShowPages() { HasPropertyPages = Rows() > 0 || (fVideo && (fTraits.Lossy || fTraits.KeyFrames)); }
  // The encoder for the input and the settings, null when it cannot be.
  std::unique_ptr<TVXFFmpegEncoder> OpenFor(const AM_MEDIA_TYPE& In) const {
    if (fVideo) {
      const VIDEOINFOHEADER* vih = VXDSVideoInfo(In);
      return vih ? TVXFFmpegEncoder::OpenVideo(fName, vih->bmiHeader.biWidth, std::abs(vih->bmiHeader.biHeight),
                                               vih->AvgTimePerFrame, Settings(), false)
                 : nullptr;
    }
    int rate = 0, channels = 0;
    return VXDSPCMFormat(In, rate, channels) ? TVXFFmpegEncoder::OpenAudio(fName, rate, channels, Settings(), false)
                                             : nullptr;
  }
  // Opens the encoder for the connected input.
  void Open() {
    if (!fEncoder && fIn->IsConnected()) fEncoder = OpenFor(fIn->Type());
  }
  // The settings just changed: false when the encoder refuses them. While
  // the graph is stopped the encoder is the new one; while it streams the
  // one it has goes on to the end of the run.
  bool Reopen() {
    if (!fIn->IsConnected()) return true;
    std::unique_ptr<TVXFFmpegEncoder> e = OpenFor(fIn->Type());
    if (!e) return false;
    if (State() == State_Stopped) fEncoder = std::move(e);
    return true;
  }
  static TVXDSSample ToSample(const TVXEncodedPacket& p) {
    TVXDSSample s;
    s.Data = p.Data;
    s.Start = p.Pts;
    s.Stop = p.Pts + p.Duration;
    s.Decode = p.Dts;
    s.Sync = p.Key;
    return s;
  }

  std::string fName;
  bool fVideo;
  TVXFFmpegEncoder::TTraits fTraits;
  std::vector<TVXFFmpegEncoder::TOption> fOptions;
  std::vector<int32_t> fValues;  // the options' values
  TVXControlInfo fBitRate;       // kbit/s; no choices: not a setting
  int32_t fBitRateValue = 0;
  TVXDSPin* fIn;
  TVXDSPin* fOut;
  std::mutex fEncoderLock;
  std::unique_ptr<TVXFFmpegEncoder> fEncoder;
  bool fFinished = false;
};

// ---- the multiplexer ----

// A new empty file beside Target, hidden, with the mode any new file gets
// (0666 less the umask): the capture is written there and renamed over
// Target when it is done. Empty when none can be made.
std::string NewFileBeside(const std::string& Target) {
  const size_t slash = Target.rfind('/');
  const std::string stem = Target.substr(0, slash + 1) + "." + Target.substr(slash + 1) + ".";
  static std::atomic<uint32_t> serial{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

class TFFmpegMux : public TVXDSFilter, public IVXFileSinkFilter {
 public:
  explicit TFFmpegMux(bool Asf) : TVXDSFilter(Asf ? CLSID_WMAsfWriter : CLSID_AviDest), fAsf(Asf) {
    fPins[0].Pin = AddPin(Asf ? "Video Input 01" : "Input 01", PINDIR_INPUT, MEDIATYPE_Video);
    fPins[1].Pin = AddPin(Asf ? "Audio Input 01" : "Input 02", PINDIR_INPUT, MEDIATYPE_Audio);
  }
  VXDS_FORWARD_UNKNOWN
  void* Extra(REFIID riid) override {
    return VXInterfaceAnswers<IVXFileSinkFilter>(riid) ? static_cast<IVXFileSinkFilter*>(this) : nullptr;
  }
  bool IsRenderer() const override { return true; }
  // Uncompressed RGB24 frames and 16-bit PCM, or a compressor's packets.
  bool Accepts(TVXDSPin* In, const AM_MEDIA_TYPE& mt) override {
    if (!TVXDSFilter::Accepts(In, mt)) return false;
    if (SourceOf(mt)) return true;
    int rate, channels;
    if (In == fPins[1].Pin) return VXDSPCMFormat(mt, rate, channels);
    return VXDSVideoInfo(mt) && IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB24);
  }
  HRESULT SetFileName(LPCWSTR pszFileName, const AM_MEDIA_TYPE*) override {
    if (!pszFileName) return E_POINTER;
    fFileName = pszFileName;
    return S_OK;
  }
  HRESULT GetCurFile(LPWSTR* name, AM_MEDIA_TYPE*) override { return VXDSAnswer(name, VXCoTaskStrDup(fFileName)); }
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    if (Old == State_Stopped && New != State_Stopped) return Open();
    if (New == State_Stopped) Close();
    return S_OK;
  }
  void Receive(TVXDSPin* In, const TVXDSSample& Sample) override {
    if (In == fPins[0].Pin) VXDSCountRenderedFrame();
    std::lock_guard<std::mutex> guard(fLock);
    TStream& s = In == fPins[0].Pin ? fPins[0] : fPins[1];
    if (!fFormat || !s.Stream) return;
    if (s.Encoder) {
      const TVXPacketSink write = [&](const TVXEncodedPacket& p) { Write(s, p); };
      if (In == fPins[0].Pin)
        s.Encoder->EncodeVideo(Sample.Data, Sample.Start, write);
      else
        s.Encoder->EncodeAudio(Sample.Data.data(), Sample.Data.size(), write);
      return;
    }
    TVXEncodedPacket p;
    p.Data = Sample.Data;
    p.Pts = Sample.Start;
    p.Dts = Sample.Decode;
    p.Duration = Sample.Stop - Sample.Start;
    p.Key = Sample.Sync;
    Write(s, p);
  }

 protected:
  ~TFFmpegMux() override { Close(); }

 private:
  struct TStream {
    TVXDSPin* Pin = nullptr;
    AVStream* Stream = nullptr;
    std::unique_ptr<TVXFFmpegEncoder> Encoder;  // for uncompressed input
    TVXDSEncoderSource* Source = nullptr;       // a compressor before the pin
    AVRational TimeBase{1, 1};
  };
  static TVXDSEncoderSource* SourceOf(const AM_MEDIA_TYPE& mt) {
    return mt.pUnk ? dynamic_cast<TVXDSEncoderSource*>(VXDSFilterOf(mt.pUnk)) : nullptr;
  }
  // The streams of the connected pins, then the file's header, under a
  // temporary name in the target's folder. A target that the finished file
  // could not replace (a folder) is refused here, before anything is
  // recorded.
  HRESULT Open() {
    std::lock_guard<std::mutex> guard(fLock);
    const TVXFFmpegApi* f = VXFFmpeg();
    if (!f || fFileName.empty() || (!fPins[0].Pin->IsConnected() && !fPins[1].Pin->IsConnected())) return S_OK;
    fFailed = false;
    struct stat st;
    if (::stat(fFileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    fTemp = NewFileBeside(fFileName);
    if (fTemp.empty()) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    if (f->avformat_alloc_output_context2(&fFormat, nullptr, fAsf ? "asf" : "avi", fTemp.c_str()) < 0 || !fFormat)
      return Fail();
    for (int i = 0; i < 2; ++i) {
      TStream& s = fPins[i];
      if (!s.Pin->IsConnected()) continue;
      const AM_MEDIA_TYPE& mt = s.Pin->Type();
      const AVCodecContext* c = nullptr;
      if ((s.Source = SourceOf(mt))) {
        if (const TVXFFmpegEncoder* e = s.Source->Encoder()) c = e->Context();
      } else if (i == 0) {
        const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt);
        TVXEncoderSettings settings;
        if (fAsf) settings.Quality = TVXDSVideoCompression::kDefaultQuality;
        s.Encoder = TVXFFmpegEncoder::OpenVideo(fAsf ? "wmv2" : "rawvideo", vih->bmiHeader.biWidth,
                                                std::abs(vih->bmiHeader.biHeight), vih->AvgTimePerFrame, settings,
                                                false);
        if (s.Encoder) c = s.Encoder->Context();
      } else {
        int rate = 0, channels = 0;
        VXDSPCMFormat(mt, rate, channels);
        s.Encoder = TVXFFmpegEncoder::OpenAudio(fAsf ? "wmav2" : "pcm_s16le", rate, channels, {}, false);
        if (s.Encoder) c = s.Encoder->Context();
      }
      if (!c || !(s.Stream = f->avformat_new_stream(fFormat, nullptr))) return Fail();
      if (f->avcodec_parameters_from_context(s.Stream->codecpar, c) < 0) return Fail();
      s.Stream->time_base = c->time_base;
      s.TimeBase = c->time_base;
    }
    if (f->avio_open(&fFormat->pb, fTemp.c_str(), AVIO_FLAG_WRITE) < 0) return Fail();
    if (f->avformat_write_header(fFormat, nullptr) < 0) return Fail();
    // The muxer may have chosen the streams' time bases.
    for (TStream& s : fPins)
      if (s.Stream) s.TimeBase = s.Stream->time_base;
    return S_OK;
  }
  HRESULT Fail() {
    Discard();
    return E_FAIL;
  }
  void Discard() {
    const TVXFFmpegApi* f = VXFFmpeg();
    if (fFormat) {
      if (fFormat->pb) f->avio_closep(&fFormat->pb);
      f->avformat_free_context(fFormat);
      fFormat = nullptr;
    }
    for (TStream& s : fPins) {
      s.Stream = nullptr;
      s.Encoder.reset();
      s.Source = nullptr;
    }
    if (!fTemp.empty()) std::remove(fTemp.c_str());
    fTemp.clear();
  }
  // The capture cannot be finished as it should (a write failed, the file
  // cannot take its name): an error event, once a run. What was recorded
  // stays under the temporary name.
  void Failed(HRESULT Code) {
    if (fFailed) return;
    fFailed = true;
    if (TVXDSGraph* g = Graph()) VXDSGraphSinkOf(g)->Notify(EC_ERRORABORT, LONG_PTR(Code), 0);
  }
  // A packet into the file; after a failed write nothing more is written.
  void Write(TStream& s, const TVXEncodedPacket& p) {
    if (fFailed) return;
    const TVXFFmpegApi* f = VXFFmpeg();
    AVPacket* pkt = f->av_packet_alloc();
    if (!pkt || p.Data.size() > size_t(INT_MAX) || f->av_new_packet(pkt, int(p.Data.size())) != 0) {
      f->av_packet_free(&pkt);
      Failed(E_OUTOFMEMORY);
      return;
    }
    if (!p.Data.empty()) std::memcpy(pkt->data, p.Data.data(), p.Data.size());
    auto to = [&](int64_t t) { return int64_t(std::llrint(double(t) * s.TimeBase.den / (1e7 * s.TimeBase.num))); };
    pkt->pts = to(p.Pts);
    pkt->dts = to(p.Dts);
    if (pkt->dts > pkt->pts) pkt->dts = pkt->pts;
    pkt->duration = to(p.Duration);
    if (p.Key) pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->stream_index = s.Stream->index;
    pkt->time_base = s.Stream->time_base;
    if (f->av_interleaved_write_frame(fFormat, pkt) < 0) Failed(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    f->av_packet_free(&pkt);
  }
  // The encoders' last packets, the trailer, and the file under its name;
  // when any of it fails the file is kept under its temporary name.
  void Close() {
    std::lock_guard<std::mutex> guard(fLock);
    if (!fFormat) return;
    const TVXFFmpegApi* f = VXFFmpeg();
    for (TStream& s : fPins) {
      if (!s.Stream) continue;
      const TVXPacketSink write = [&](const TVXEncodedPacket& p) { Write(s, p); };
      if (s.Encoder) s.Encoder->Flush(write);
      if (s.Source) s.Source->Finish(write);
    }
    if (f->av_write_trailer(fFormat) < 0) Failed(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    if (f->avio_closep(&fFormat->pb) < 0) Failed(HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    if (!fFailed && std::rename(fTemp.c_str(), fFileName.c_str()) != 0) Failed(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
    fTemp.clear();  // renamed, or kept with what it holds
    Discard();
  }

  bool fAsf;
  bool fFailed = false;  // this run's file failed (under fLock)
  std::string fFileName, fTemp;
  AVFormatContext* fFormat = nullptr;
  TStream fPins[2];
};

}  // namespace

std::vector<TVXCaptureDevice> VXMachineCompressors(TVXCaptureCategory Category) {
  std::vector<TVXCaptureDevice> out;
  if (Category != vxccVideoCompressor && Category != vxccAudioCompressor) return out;
  const bool video = Category == vxccVideoCompressor;
  for (const TVXFFmpegEncoder::TInfo& e : TVXFFmpegEncoder::List(video)) {
    TVXCaptureDevice d;
    d.Category = Category;
    d.FriendlyName = e.FriendlyName;
    const std::string name = e.Name;
    d.Create = [name, video]() { return VXDSNewFFmpegCompressor(name, video); };
    out.push_back(std::move(d));
  }
  return out;
}

IUnknown* VXDSNewFFmpegCompressor(const std::string& Name, bool Video) {
  return static_cast<IVXBaseFilter*>(new TFFmpegCompressor(Name, Video));
}

HRESULT VXDSCreateFFmpegMux(bool Asf, REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!VXFFmpegAvailable()) return REGDB_E_CLASSNOTREG;
  auto* m = new TFFmpegMux(Asf);
  const HRESULT hr = m->QueryInterface(riid, ppv);
  m->Release();
  return hr;
}
