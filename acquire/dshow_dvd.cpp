// The DVD navigator over libdvdnav: the disc's packs split into their
// streams, the MPEG-2 video and the sound (AC-3, DTS, LPCM or MPEG audio)
// decoded by FFmpeg.
#include "acquire/dshow_dvd.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "acquire/dshow_audio.h"
#include "acquire/dshow_graph.h"
#include "acquire/dvd_disc.h"
#include "acquire/dvd_packs.h"
#include "acquire/vxds_tables.h"
#include "winui/ffmpeg_api.h"

namespace {

// The navigator's pictures and sound: PAL frames as RGB24, DVD sound rate.
constexpr int kWidth = 720, kHeight = 576, kRate = 48000;
constexpr GUID kMediaTypeDVDPack{0xED0B916A, 0x044D, 0x11D1, {0xAA, 0x78, 0x00, 0xC0, 0x4F, 0xC3, 0x1D, 0x60}};
constexpr HRESULT VFW_E_DVD_OPERATION_INHIBITED = HRESULT(0x80040276u);
constexpr HRESULT VFW_E_DVD_INVALIDDOMAIN = HRESULT(0x80040277u);

class TDvdCmd : public TVXComObject<IVXDvdCmd> {
 public:
  HRESULT WaitForStart() override { return S_OK; }
  HRESULT WaitForEnd() override { return S_OK; }
};

// A parser and decoder of one elementary stream. A stream FFmpeg has no
// parser for (LPCM) goes to the decoder payload by payload, each one
// starting with the header the decoder reads.
class TDecoder {
 public:
  TDecoder(const TVXFFmpegApi* f, AVCodecID Id) : f(f) {
    const AVCodec* c = f->avcodec_find_decoder(Id);
    fWhole = Id == AV_CODEC_ID_PCM_DVD;
    fParser = fWhole ? nullptr : f->av_parser_init(Id);
    fCtx = c ? f->avcodec_alloc_context3(c) : nullptr;
    if (fCtx) fCtx->thread_count = 1;
    if ((!fParser && !fWhole) || !fCtx || f->avcodec_open2(fCtx, c, nullptr) < 0) Close();
    fPacket = f->av_packet_alloc();
    fFrame = f->av_frame_alloc();
  }
  ~TDecoder() {
    Close();
    if (fPacket) f->av_packet_free(&fPacket);
    if (fFrame) f->av_frame_free(&fFrame);
  }
  bool Ok() const { return fCtx && (fParser || fWhole) && fPacket && fFrame; }
  // Feeds bytes (null to drain); each decoded frame goes to Got.
  template <class F>
  void Feed(const uint8_t* Data, size_t Size, int64_t Pts, F&& Got) {
    Feed(Data, Size, Pts, Got, [] { return false; });
  }
  // The same, stopping as soon as Hold answers true after a frame: the
  // bytes not parsed yet wait, with those fed after them, until Resume.
  template <class F, class H>
  void Feed(const uint8_t* Data, size_t Size, int64_t Pts, F&& Got, H&& Hold) {
    if (!Ok()) return;
    if (fWhole) {
      if (Data && Size > 0 && Size <= (1 << 20))
        Send(const_cast<uint8_t*>(Data), int(Size), Pts, Got);
      else if (!Data && f->avcodec_send_packet(fCtx, nullptr) >= 0)
        Receive(Got);
      if (!Data) Reset();
      return;
    }
    if (!Data) {
      Resume(Got, [] { return false; });
      uint8_t* out = nullptr;
      int outSize = 0;
      f->av_parser_parse2(fParser, fCtx, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (outSize > 0) Send(out, outSize, fParser->pts, Got);
      if (f->avcodec_send_packet(fCtx, nullptr) >= 0) Receive(Got);
      Reset();
      return;
    }
    Size = std::min<size_t>(Size, 1 << 20);
    if (!fWaiting.empty()) {
      fWaiting.push_back({std::vector<uint8_t>(Data, Data + Size), Pts});
      return;
    }
    Parse(Data, Size, Pts, Got, Hold);
  }
  // Whether bytes wait to be parsed.
  bool Waiting() const { return !fWaiting.empty(); }
  // Parses the bytes that wait, stopping again when Hold answers true.
  template <class F, class H>
  void Resume(F&& Got, H&& Hold) {
    while (!fWaiting.empty() && !Hold()) {
      const TChunk c = std::move(fWaiting.front());
      fWaiting.pop_front();
      Parse(c.Bytes.data(), c.Bytes.size(), c.Pts, Got, Hold);
    }
  }
  // Forgets what it holds (after a jump).
  void Reset() {
    fWaiting.clear();
    if (!Ok()) return;
    f->avcodec_flush_buffers(fCtx);
    if (fWhole) return;
    const AVCodecID id = fCtx->codec_id;
    f->av_parser_close(fParser);
    fParser = f->av_parser_init(id);
  }

 private:
  struct TChunk {
    std::vector<uint8_t> Bytes;
    int64_t Pts;
  };
  // Parses bytes ahead of those that wait; what Hold leaves goes first in
  // line.
  template <class F, class H>
  void Parse(const uint8_t* Data, size_t Size, int64_t Pts, F& Got, H& Hold) {
    // The parsers read ahead of what they are given, as far as FFmpeg's
    // input padding: the bytes go through a copy that has it.
    fInput.assign(Data, Data + Size);
    fInput.resize(Size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* at = fInput.data();
    while (Size > 0) {
      uint8_t* out = nullptr;
      int outSize = 0;
      const int used = f->av_parser_parse2(fParser, fCtx, &out, &outSize, at, int(Size), Pts, Pts, 0);
      if (used < 0) return;
      at += used;
      Size -= size_t(used);
      Pts = AV_NOPTS_VALUE;
      if (outSize > 0) {
        Send(out, outSize, fParser->pts, Got);
        if (Size > 0 && Hold()) {
          fWaiting.push_front({std::vector<uint8_t>(at, at + Size), Pts});
          return;
        }
      }
      if (used == 0 && outSize == 0) return;
    }
  }
  template <class F>
  void Send(uint8_t* Data, int Size, int64_t Pts, F& Got) {
    if (f->av_new_packet(fPacket, Size) < 0) return;
    std::memcpy(fPacket->data, Data, size_t(Size));
    fPacket->pts = Pts;
    const int r = f->avcodec_send_packet(fCtx, fPacket);
    f->av_packet_unref(fPacket);
    if (r >= 0) Receive(Got);
  }
  template <class F>
  void Receive(F& Got) {
    while (f->avcodec_receive_frame(fCtx, fFrame) == 0) {
      Got(fFrame);
      f->av_frame_unref(fFrame);
    }
  }
  void Close() {
    if (fParser) f->av_parser_close(fParser);
    if (fCtx) f->avcodec_free_context(&fCtx);
    fParser = nullptr;
  }
  const TVXFFmpegApi* f;
  bool fWhole = false;
  AVCodecParserContext* fParser = nullptr;
  AVCodecContext* fCtx = nullptr;
  AVPacket* fPacket = nullptr;
  std::vector<uint8_t> fInput;  // the bytes being parsed, padded
  std::deque<TChunk> fWaiting;  // the bytes held back, in order
  AVFrame* fFrame = nullptr;
};

#define VXDS_DVD_NOTIMPL \
  override { return E_NOTIMPL; }

class TDiscNavigator : public TVXDSFilter, public IVXDvdControl2, public IVXDvdInfo2 {
 public:
  TDiscNavigator() : TVXDSFilter(CLSID_DVDNavigator) {
    fVideo = AddPin("Video", PINDIR_OUTPUT, MEDIATYPE_Video);
    AddPin("SubPicture", PINDIR_OUTPUT, kMediaTypeDVDPack);
    fAudio = AddPin("AC3", PINDIR_OUTPUT, MEDIATYPE_Audio);
  }
  VXDS_FORWARD_UNKNOWN
  // The information interface only while a disc is open; without a
  // directory set, the first optical drive's disc.
  void* Extra(REFIID riid) override {
    if (VXInterfaceAnswers<IVXDvdControl2>(riid)) return static_cast<IVXDvdControl2*>(this);
    if (VXInterfaceAnswers<IVXDvdInfo2>(riid)) {
      std::lock_guard<std::mutex> guard(fNavLock);
      if (!fDisc && !fDirectorySet) fDisc = TVXDVDDisc::Open(TVXDVDDisc::DefaultDrive());
      return fDisc ? static_cast<IVXDvdInfo2*>(this) : nullptr;
    }
    return nullptr;
  }
  TVXDSMediaType Offer(TVXDSPin* Out) override {
    if (Out == fVideo) return TVXDSMediaType::Adopt(VXDSVideoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 400000));
    if (Out == fAudio) return TVXDSMediaType::Adopt(VXDSPCMType(kRate, 2));
    AM_MEDIA_TYPE mt;
    mt.majortype = Out->Major();
    return TVXDSMediaType(mt);
  }
  HRESULT OnStateChange(FILTER_STATE Old, FILTER_STATE New) override {
    {
      std::lock_guard<std::mutex> guard(fNavLock);
      ++fGeneration;
      fRunning = New == State_Running;
      // Paused, one picture is shown anew; backwards play steps back from
      // the picture on show.
      fCued = fCued && Old == State_Paused && New == State_Running && fBackwards;
      fPaceReset = true;
      fWake.notify_all();
    }
    if (New == State_Stopped) {
      StopThread();
      return S_OK;
    }
    if (Old == State_Stopped) {
      fQuit = false;
      fThread = std::thread([this] { Stream(); });
    }
    return New == State_Paused ? VFW_S_CANT_CUE : S_OK;
  }
  HRESULT StateAnswer() override { return VFW_S_CANT_CUE; }

  // ---- IDvdControl2 ----
  HRESULT SetDVDDirectory(LPCWSTR p) override {
    if (!p) return E_POINTER;
    std::unique_ptr<TVXDVDDisc> disc = TVXDVDDisc::Open(p);
    std::lock_guard<std::mutex> guard(fNavLock);
    fDirectorySet = true;
    fDisc = std::move(disc);
    Commanded();
    return fDisc ? S_OK : E_FAIL;
  }
  HRESULT PlayTitle(ULONG t, DWORD, IVXDvdCmd** c) override {
    return Command([&] { return fDisc->PlayTitle(int(t)); }, c);
  }
  HRESULT PlayChapterInTitle(ULONG t, ULONG ch, DWORD, IVXDvdCmd** c) override {
    return Command([&] { return fDisc->PlayChapter(int(t), int(ch)); }, c);
  }
  HRESULT PlayAtTimeInTitle(ULONG t, DVD_HMSF_TIMECODE* tc, DWORD, IVXDvdCmd** c) override {
    if (!tc) return E_POINTER;
    return Command(
        [&] {
          const int64_t seconds = int64_t(tc->bHours) * 3600 + tc->bMinutes * 60 + tc->bSeconds;
          return JumpTo(int(t), seconds * 90000 + int64_t(tc->bFrames) * 90000 / fDisc->FrameRate());
        },
        c);
  }
  HRESULT Stop() override { return TVXDSFilter::Stop(); }
  HRESULT Pause(BOOL) override { return TVXDSFilter::Pause(); }
  HRESULT PlayForwards(double s, DWORD, IVXDvdCmd** c) override { return PlayAtSpeed(s, false, c); }
  // Backwards: a frame every half second, each from half a second times
  // the speed earlier in the title.
  HRESULT PlayBackwards(double s, DWORD, IVXDvdCmd** c) override { return PlayAtSpeed(s, true, c); }
  HRESULT ShowMenu(DVD_MENU_ID m, DWORD, IVXDvdCmd** c) override {
    if (m < DVD_MENU_Title || m > DVD_MENU_Chapter) return E_INVALIDARG;
    return Command([&] { return fDisc->Menu(int(m)); }, c);
  }
  HRESULT SelectAtPosition(POINT p) override {
    return Command([&] { return fDisc->SelectAt(p.x, p.y); }, nullptr);
  }
  HRESULT ActivateButton() override {
    return Command([&] { return fDisc->Activate(); }, nullptr);
  }
  HRESULT ActivateAtPosition(POINT p) override {
    return Command([&] { return fDisc->SelectAt(p.x, p.y) && fDisc->Activate(); }, nullptr);
  }
  HRESULT ReturnFromSubmenu(DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT PlayAtTime(DVD_HMSF_TIMECODE*, DWORD, IVXDvdCmd**)
      VXDS_DVD_NOTIMPL HRESULT PlayChapter(ULONG, DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT
      PlayPrevChapter(DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT ReplayChapter(DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL
      HRESULT PlayNextChapter(DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT Resume(DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL
      HRESULT SelectRelativeButton(int) VXDS_DVD_NOTIMPL HRESULT SelectButton(ULONG) VXDS_DVD_NOTIMPL HRESULT
      SelectAndActivateButton(ULONG) VXDS_DVD_NOTIMPL HRESULT StillOff() VXDS_DVD_NOTIMPL HRESULT
      SelectAudioStream(ULONG, DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT SelectSubpictureStream(ULONG, DWORD, IVXDvdCmd**)
          VXDS_DVD_NOTIMPL HRESULT SetSubpictureState(BOOL, DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT
      SelectAngle(ULONG, DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT SelectParentalLevel(ULONG) VXDS_DVD_NOTIMPL HRESULT
      SelectParentalCountry(BYTE[2]) VXDS_DVD_NOTIMPL HRESULT SelectKaraokeAudioPresentationMode(ULONG) VXDS_DVD_NOTIMPL
      HRESULT SelectVideoModePreference(ULONG) VXDS_DVD_NOTIMPL HRESULT
      PlayChaptersAutoStop(ULONG, ULONG, ULONG, DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT AcceptParentalLevelChange(BOOL)
          VXDS_DVD_NOTIMPL HRESULT SetOption(int, BOOL) VXDS_DVD_NOTIMPL HRESULT SetState(IVXDvdState*, DWORD, IVXDvdCmd**)
              VXDS_DVD_NOTIMPL HRESULT PlayPeriodInTitleAutoStop(ULONG, DVD_HMSF_TIMECODE*, DVD_HMSF_TIMECODE*, DWORD,
                                                                 IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT
      SetGPRM(ULONG, uint16_t, DWORD, IVXDvdCmd**) VXDS_DVD_NOTIMPL HRESULT SelectDefaultMenuLanguage(uint32_t)
          VXDS_DVD_NOTIMPL HRESULT SelectDefaultAudioLanguage(uint32_t, int) VXDS_DVD_NOTIMPL HRESULT
      SelectDefaultSubpictureLanguage(uint32_t, int) VXDS_DVD_NOTIMPL

      // ---- IDvdInfo2: from the disc ----
      HRESULT GetCurrentLocation(DVD_PLAYBACK_LOCATION2* l) override {
    if (!l) return E_POINTER;
    std::lock_guard<std::mutex> guard(fNavLock);
    if (!fDisc) return VFW_E_DVD_INVALIDDOMAIN;
    int title = 0, chapter = 0;
    int64_t ticks = 0;
    Where(title, chapter, ticks);
    *l = DVD_PLAYBACK_LOCATION2{};
    l->TitleNum = ULONG(title);
    l->ChapterNum = ULONG(chapter);
    l->TimeCode = TimeCode(ticks, fDisc->FrameRate());
    l->TimeCodeFlags = fDisc->FrameRate() == 25 ? 0x1 : 0x2;  // DVD_TC_FLAG_25fps, _30fps
    return S_OK;
  }
  HRESULT GetTotalTitleTime(DVD_HMSF_TIMECODE* t, ULONG* flags) override {
    if (!t) return E_POINTER;
    std::lock_guard<std::mutex> guard(fNavLock);
    if (!fDisc) return VFW_E_DVD_INVALIDDOMAIN;
    int title = 0, chapter = 0;
    int64_t ticks = 0;
    fDisc->Location(title, chapter, ticks);
    if (title < 1) return VFW_E_DVD_INVALIDDOMAIN;
    *t = TimeCode(fDisc->TitleLength(title), fDisc->FrameRate());
    if (flags) *flags = fDisc->FrameRate() == 25 ? 0x1 : 0x2;
    return S_OK;
  }
  HRESULT GetDVDVolumeInfo(ULONG* n, ULONG* v, DVD_DISC_SIDE* s, ULONG* t) override {
    if (!n || !v || !s || !t) return E_POINTER;
    std::lock_guard<std::mutex> guard(fNavLock);
    if (!fDisc) return VFW_E_DVD_INVALIDDOMAIN;
    *n = 1;  // a disc read through one side
    *v = 1;
    *s = DVD_SIDE_A;
    *t = ULONG(fDisc->Titles());
    return S_OK;
  }
  HRESULT GetNumberOfChapters(ULONG title, ULONG* n) override {
    if (!n) return E_POINTER;
    std::lock_guard<std::mutex> guard(fNavLock);
    if (!fDisc) return VFW_E_DVD_INVALIDDOMAIN;
    if (title < 1 || int(title) > fDisc->Titles()) return E_INVALIDARG;
    *n = ULONG(fDisc->Chapters(int(title)));
    return S_OK;
  }
  HRESULT GetDiscID(LPCWSTR path, uint64_t* id) override {
    if (!id) return E_POINTER;
    if (path) {
      std::unique_ptr<TVXDVDDisc> other = TVXDVDDisc::Open(path);
      if (!other) return E_FAIL;
      *id = other->DiscID();
      return S_OK;
    }
    std::lock_guard<std::mutex> guard(fNavLock);
    if (!fDisc) return VFW_E_DVD_INVALIDDOMAIN;
    *id = fDisc->DiscID();
    return S_OK;
  }
  HRESULT GetCurrentDomain(int*) VXDS_DVD_NOTIMPL HRESULT GetCurrentButton(ULONG*, ULONG*) VXDS_DVD_NOTIMPL HRESULT
      GetCurrentAngle(ULONG*, ULONG*) VXDS_DVD_NOTIMPL HRESULT GetCurrentAudio(ULONG*, ULONG*) VXDS_DVD_NOTIMPL HRESULT
      GetCurrentSubpicture(ULONG*, ULONG*, BOOL*) VXDS_DVD_NOTIMPL HRESULT GetCurrentUOPS(ULONG*) VXDS_DVD_NOTIMPL HRESULT
      GetAllSPRMs(uint16_t*) VXDS_DVD_NOTIMPL HRESULT GetAllGPRMs(uint16_t*) VXDS_DVD_NOTIMPL HRESULT
      GetAudioLanguage(ULONG, uint32_t*) VXDS_DVD_NOTIMPL HRESULT GetSubpictureLanguage(ULONG, uint32_t*) VXDS_DVD_NOTIMPL
      HRESULT GetTitleAttributes(ULONG, DVD_MenuAttributes*, DVD_TitleAttributes*) VXDS_DVD_NOTIMPL HRESULT
      GetVMGAttributes(DVD_MenuAttributes*) VXDS_DVD_NOTIMPL HRESULT GetCurrentVideoAttributes(DVD_VideoAttributes*)
          VXDS_DVD_NOTIMPL HRESULT GetAudioAttributes(ULONG, DVD_AudioAttributes*) VXDS_DVD_NOTIMPL HRESULT
      GetKaraokeAttributes(ULONG, DVD_KaraokeAttributes*) VXDS_DVD_NOTIMPL HRESULT
      GetSubpictureAttributes(ULONG, DVD_SubpictureAttributes*) VXDS_DVD_NOTIMPL HRESULT GetDVDTextNumberOfLanguages(ULONG*)
          VXDS_DVD_NOTIMPL HRESULT GetDVDTextLanguageInfo(ULONG, ULONG*, uint32_t*, int*) VXDS_DVD_NOTIMPL HRESULT
      GetDVDTextStringAsNative(ULONG, ULONG, BYTE*, ULONG, ULONG*, int*) VXDS_DVD_NOTIMPL HRESULT
      GetDVDTextStringAsUnicode(ULONG, ULONG, LPWSTR, ULONG, ULONG*, int*) VXDS_DVD_NOTIMPL HRESULT
      GetDVDTextStringType(ULONG, ULONG, int*) VXDS_DVD_NOTIMPL HRESULT GetPlayerParentalLevel(ULONG*, BYTE[2])
          VXDS_DVD_NOTIMPL HRESULT GetTitleParentalLevels(ULONG, ULONG*) VXDS_DVD_NOTIMPL HRESULT
      GetDVDDirectory(LPWSTR, ULONG, ULONG*) VXDS_DVD_NOTIMPL HRESULT IsAudioStreamEnabled(ULONG, BOOL*) VXDS_DVD_NOTIMPL
      HRESULT GetState(IVXDvdState**) VXDS_DVD_NOTIMPL HRESULT GetMenuLanguages(uint32_t*, ULONG, ULONG*) VXDS_DVD_NOTIMPL
      HRESULT GetButtonAtPosition(POINT, ULONG*) VXDS_DVD_NOTIMPL HRESULT GetCmdFromEvent(LONG_PTR, IVXDvdCmd**)
          VXDS_DVD_NOTIMPL HRESULT GetDefaultMenuLanguage(uint32_t*) VXDS_DVD_NOTIMPL HRESULT
      GetDefaultAudioLanguage(uint32_t*, int*) VXDS_DVD_NOTIMPL HRESULT GetDefaultSubpictureLanguage(uint32_t*, int*)
          VXDS_DVD_NOTIMPL HRESULT GetDecoderCaps(DVD_DECODER_CAPS*) VXDS_DVD_NOTIMPL HRESULT GetButtonRect(ULONG, RECT*)
              VXDS_DVD_NOTIMPL HRESULT IsSubpictureStreamEnabled(ULONG, BOOL*) VXDS_DVD_NOTIMPL

              protected : ~TDiscNavigator() override {
    StopThread();
  }

 private:
  static DVD_HMSF_TIMECODE TimeCode(int64_t Ticks, int Rate) {
    const int64_t s = std::max<int64_t>(Ticks, 0) / 90000;
    DVD_HMSF_TIMECODE t;
    t.bHours = BYTE(std::min<int64_t>(s / 3600, 255));
    t.bMinutes = BYTE(s / 60 % 60);
    t.bSeconds = BYTE(s % 60);
    t.bFrames = BYTE(std::max<int64_t>(Ticks, 0) % 90000 * Rate / 90000);
    return t;
  }
  // Runs a command on the open disc (under the navigation lock); the
  // stream then shows what the command led to.
  template <class F>
  HRESULT Command(F&& Run, IVXDvdCmd** ppCmd) {
    if (ppCmd) *ppCmd = nullptr;
    std::lock_guard<std::mutex> guard(fNavLock);
    if (!fDisc) return VFW_E_DVD_INVALIDDOMAIN;
    const int64_t skipTo = fSkipTicks;
    fSkipTicks = -1;
    if (!Run()) {
      fSkipTicks = skipTo;
      return VFW_E_DVD_OPERATION_INHIBITED;
    }
    Commanded();
    if (ppCmd) *ppCmd = new TDvdCmd;
    return S_OK;
  }
  // A change of speed or direction is no jump: play goes on from the
  // picture on show, with what the decoders hold.
  HRESULT PlayAtSpeed(double Speed, bool Backwards, IVXDvdCmd** ppCmd) {
    if (ppCmd) *ppCmd = nullptr;
    if (Speed <= 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(fNavLock);
    if (!fDisc) return VFW_E_DVD_INVALIDDOMAIN;
    fSpeed = Speed;
    fBackwards = Backwards;
    fPaceReset = true;
    fWake.notify_all();
    if (ppCmd) *ppCmd = new TDvdCmd;
    return S_OK;
  }
  // Under fNavLock: playing from a time of a title; the pictures before it
  // that the disc's video unit starts with are decoded and not shown.
  bool JumpTo(int Title, int64_t Ticks) {
    if (!fDisc->PlayAtTime(Title, Ticks)) return false;
    fSkipTitle = Title;
    fSkipTicks = Ticks;
    return true;
  }
  // Under fNavLock: the title, chapter and time of the picture last shown,
  // or of the time a jump goes to until its picture is shown (libdvdnav's
  // place, which runs ahead of the pictures by what the decoder holds, when
  // neither is known).
  void Where(int& Title, int& Chapter, int64_t& Ticks) {
    fDisc->Location(Title, Chapter, Ticks);
    const bool skipping = fSkipTicks >= 0, shown = fShownTicks >= 0;
    if (!skipping && !shown) return;
    const int title = skipping ? fSkipTitle : fShownTitle;
    Ticks = skipping ? fSkipTicks : fShownTicks;
    if (title != Title && title > 0) Chapter = fDisc->ChapterAt(title, Ticks);
    Title = title;
  }
  // Under fNavLock: the title of the picture a jump goes to, else of the
  // picture on show (0: not known).
  int PlayingTitle() const { return fSkipTicks >= 0 ? fSkipTitle : fShownTicks >= 0 ? fShownTitle : 0; }
  // Under fNavLock: the pictures the video decoder holds, all given up at
  // once (at a title's end), shown unless the picture asked for is on show.
  void Drain(const TVXFFmpegApi* f, std::unique_lock<std::mutex>& lock) {
    fVideoDecoder->Feed(nullptr, 0, AV_NOPTS_VALUE, [&](AVFrame* fr) {
      if (!Held()) Picture(f, fr, lock);
    });
  }
  // Under fNavLock: whether the pictures stop here for now (the picture
  // asked for is on show while paused or playing backwards, or a command
  // or the end came); the next ones stay in the decoder's input until then.
  bool Held() const { return fQuit || fFlush || (fCued && (!fRunning || fBackwards)); }
  // Under fNavLock.
  void Commanded() {
    ++fGeneration;
    fCued = false;
    fStill = false;
    fEnded = false;
    fFlush = true;
    fPaceReset = true;
    fShownTicks = -1;
    fWake.notify_all();
  }
  void StopThread() {
    {
      std::lock_guard<std::mutex> guard(fNavLock);
      fQuit = true;
      fWake.notify_all();
    }
    if (fThread.joinable()) fThread.join();
    fVideoDecoder.reset();
    fAudioDecoder.reset();
    if (const TVXFFmpegApi* f = VXFFmpeg()) CloseResampler(f);
  }

  // ---- the streaming thread ----
  // Reads the disc while the graph is paused (until one picture has been
  // shown) or running (pictures at their times, stills for their length).
  void Stream() {
    const TVXFFmpegApi* f = VXFFmpeg();
    if (!f) return;
    fVideoDecoder = std::make_unique<TDecoder>(f, AV_CODEC_ID_MPEG2VIDEO);
    std::unique_lock<std::mutex> lock(fNavLock);
    uint8_t block[2048];
    while (!fQuit) {
      // Backwards play steps back also from the end of a title.
      const bool stepping = fRunning && fBackwards && fCued;
      if (!fDisc || (!fRunning && fCued) || ((fEnded || fStill) && !stepping)) {
        fWake.wait(lock);
        continue;
      }
      if (fFlush) {
        fVideoDecoder->Reset();
        if (fAudioDecoder) fAudioDecoder->Reset();
        CloseResampler(f);
        fUnits.clear();
        fLastPts = AV_NOPTS_VALUE;
        fAudioHeard = false;
        fFlush = false;
      }
      if (fRunning && fBackwards && fCued) {
        // The next picture of backwards play.
        fWake.wait_for(lock, std::chrono::milliseconds(500));
        if (fQuit || !fBackwards || !fRunning || !fDisc) continue;
        int title = 0, chapter = 0;
        int64_t ticks = 0;
        Where(title, chapter, ticks);
        // At the title's start backwards play ends: play goes on forwards
        // from there.
        const int64_t to = std::max<int64_t>(ticks - int64_t(45000 * fSpeed), 0);
        const bool jumped = title >= 1 && ticks > 0 && JumpTo(title, to);
        if (!jumped || to == 0) fBackwards = false;
        if (jumped) {
          fCued = false;
          fFlush = true;
          fEnded = false;
          fStill = false;
        }
        continue;
      }
      if (fVideoDecoder->Waiting()) {
        fVideoDecoder->Resume([&](AVFrame* fr) { Picture(f, fr, lock); }, [&] { return Held(); });
        continue;
      }
      int still = 0;
      const TVXDVDDisc::TEvent e = fDisc->Next(block, still);
      if (e == TVXDVDDisc::evBlock) {
        for (const TVXPesPayload& p : VXSplitDVDPack(block, sizeof block)) Payload(f, p, lock);
      } else if (fBackwards && PlayingTitle() >= 1 &&
                 (e != TVXDVDDisc::evUnit || fDisc->Unit().Title != PlayingTitle())) {
        // Backwards play never reads on past its title (into the title's
        // still, the commands that follow it or the disc's end): the
        // title's last pictures come out of the decoder, and the next step
        // back starts from there.
        const uint64_t generation = fGeneration;
        Drain(f, lock);
        if (generation != fGeneration) continue;  // a command came meanwhile
        fCued = true;
      } else if (e == TVXDVDDisc::evUnit) {
        // Pictures come out of the decoder a unit or so behind the reading.
        if (fUnits.size() >= 64) fUnits.pop_front();
        fUnits.push_back(fDisc->Unit());
      } else if (e == TVXDVDDisc::evHop) {
        fFlush = true;
      } else if (e == TVXDVDDisc::evStill) {
        // The still's picture is the last one in the decoder.
        const uint64_t generation = fGeneration;
        Drain(f, lock);
        if (generation != fGeneration) continue;  // a command came meanwhile
        if (!fRunning) {
          fCued = true;
          continue;
        }
        if (still == 255) {
          fStill = true;
          continue;
        }
        fWake.wait_for(lock, std::chrono::seconds(still), [&] { return fQuit || fFlush || !fRunning; });
        if (!fFlush && fDisc) fDisc->SkipStill();
      } else {
        // The last pictures and sound the decoders hold come out first.
        const uint64_t generation = fGeneration;
        Drain(f, lock);
        if (fAudioDecoder) fAudioDecoder->Feed(nullptr, 0, AV_NOPTS_VALUE, [&](AVFrame* fr) { Sound(f, fr, lock); });
        if (generation != fGeneration) continue;  // a command came meanwhile
        fEnded = true;
        lock.unlock();
        fVideo->DeliverEndOfStream();
        fAudio->DeliverEndOfStream();
        lock.lock();
      }
    }
  }
  void Payload(const TVXFFmpegApi* f, const TVXPesPayload& p, std::unique_lock<std::mutex>& lock) {
    const int64_t pts = p.HasPts ? p.Pts : AV_NOPTS_VALUE;
    if (p.Stream == 0xE0) {
      fVideoDecoder->Feed(p.Data, p.Size, pts, [&](AVFrame* fr) { Picture(f, fr, lock); }, [&] { return Held(); });
      return;
    }
    // The first sound stream found since the last jump (another title's
    // may be another stream in another format).
    const int id = p.Stream == 0xBD ? p.SubStream : p.Stream;
    const AVCodecID codec = SoundCodec(id);
    if (codec == AV_CODEC_ID_NONE || !fAudio->IsConnected()) return;
    if (!fAudioDecoder || (id != fAudioStream && !fAudioHeard)) {
      fAudioDecoder = std::make_unique<TDecoder>(f, codec);
      fAudioStream = id;
    }
    if (id != fAudioStream) return;
    fAudioHeard = true;
    fAudioDecoder->Feed(p.Data, p.Size, pts, [&](AVFrame* fr) { Sound(f, fr, lock); });
  }
  // A decoded picture to the video pin as RGB24 of the pin's size, at its
  // time while running.
  void Picture(const TVXFFmpegApi* f, AVFrame* fr, std::unique_lock<std::mutex>& lock) {
    if (fr->width <= 0 || fr->height <= 0) return;
    int title = 0;
    // A picture whose packet carried no time follows the one before it.
    int64_t pts = fr->best_effort_timestamp;
    if (pts == AV_NOPTS_VALUE && fLastPts != AV_NOPTS_VALUE)
      pts = fLastPts + (fDisc->FrameRate() == 30 ? 3003 : 90000 / fDisc->FrameRate());
    fLastPts = pts;
    const int64_t ticks = PictureTicks(pts, title);
    if (fSkipTicks >= 0) {
      // Half a frame early is on time.
      if (ticks >= 0 && title == fSkipTitle && ticks < fSkipTicks - 45000 / fDisc->FrameRate()) return;
      fSkipTicks = -1;
    }
    SwsContext* sws = f->sws_getContext(fr->width, fr->height, AVPixelFormat(fr->format), kWidth, kHeight,
                                        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws) return;
    TVXDSSample s;
    const size_t stride = size_t(kWidth) * 3;  // 720 x 3 is a multiple of 4
    std::vector<uint8_t> top(stride * kHeight + 64);
    uint8_t* dst[4] = {top.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(stride), 0, 0, 0};
    f->sws_scale(sws, fr->data, fr->linesize, 0, fr->height, dst, dstStride);
    f->sws_freeContext(sws);
    s.Data.resize(stride * kHeight);
    for (int y = 0; y < kHeight; ++y)
      std::memcpy(s.Data.data() + stride * size_t(kHeight - 1 - y), top.data() + stride * size_t(y), stride);
    s.Start = pts == AV_NOPTS_VALUE ? 0 : pts * 1000 / 9;
    s.Stop = s.Start + 400000;
    s.Index = fFrames++;
    if (fRunning && pts != AV_NOPTS_VALUE && !fBackwards) {
      // Paced by the pictures' times from the first after a jump.
      const auto now = std::chrono::steady_clock::now();
      if (fPaceReset || pts < fPacePts) {
        fPaceReset = false;
        fPaceStart = now;
        fPacePts = pts;
      }
      const auto due = fPaceStart + std::chrono::microseconds(int64_t(double(pts - fPacePts) * 100 / 9 / fSpeed));
      fWake.wait_until(lock, due, [&] { return fQuit || fFlush || !fRunning; });
      if (fQuit || fFlush) return;
    }
    // A command or state change while the picture is on its way asks for
    // a picture of its own.
    const uint64_t generation = fGeneration;
    fShownTitle = title;
    fShownTicks = ticks;
    lock.unlock();
    fVideo->Deliver(s);
    lock.lock();
    if (generation == fGeneration) fCued = true;
  }
  // The time in its title of the picture of presentation time Pts, from the
  // video unit whose pictures span it (the units before it are done with);
  // -1 when no unit read spans it.
  int64_t PictureTicks(int64_t Pts, int& Title) {
    if (Pts == AV_NOPTS_VALUE) return -1;
    for (size_t i = 0; i < fUnits.size(); ++i) {
      const TVXDVDDisc::TUnit& u = fUnits[i];
      if (u.Start <= Pts && Pts < u.End) {
        fUnits.erase(fUnits.begin(), fUnits.begin() + ptrdiff_t(i));
        Title = u.Title;
        return u.Ticks + (Pts - u.Start);
      }
    }
    return -1;
  }
  // The decoder of a sound stream by its id: private stream 1's AC-3
  // (0x80-0x87), DTS (0x88-0x8F) and LPCM (0xA0-0xA7) sub-streams, and the
  // MPEG audio streams; none for other ids.
  static AVCodecID SoundCodec(int Id) {
    if (Id >= 0x80 && Id <= 0x87) return AV_CODEC_ID_AC3;
    if (Id >= 0x88 && Id <= 0x8F) return AV_CODEC_ID_DTS;
    if (Id >= 0xA0 && Id <= 0xA7) return AV_CODEC_ID_PCM_DVD;
    if (Id >= 0xC0 && Id <= 0xC7) return AV_CODEC_ID_MP2;
    return AV_CODEC_ID_NONE;
  }
  // Decoded sound to the audio pin as 16-bit stereo at 48 kHz, converted by
  // FFmpeg's resampler as the ffmpeg program converts to two channels: a
  // layout of more channels is mixed down (the centre and the surrounds at
  // the standard coefficients, the mix scaled so that it cannot clip), mono
  // goes to both sides, and other rates are resampled.
  void Sound(const TVXFFmpegApi* f, AVFrame* fr, std::unique_lock<std::mutex>& lock) {
    const int channels = fr->ch_layout.nb_channels;
    if (channels < 1 || channels > 32 || fr->sample_rate < 8000 || fr->sample_rate > 384000 || fr->nb_samples <= 0)
      return;
    if (!fResampler || fResamplerFormat != fr->format || fResamplerRate != fr->sample_rate ||
        f->av_channel_layout_compare(&fResamplerLayout, &fr->ch_layout) != 0) {
      CloseResampler(f);
      // A stream that names no layout has the usual one of its channel count.
      AVChannelLayout in{};
      if (fr->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        f->av_channel_layout_default(&in, channels);
      else if (f->av_channel_layout_copy(&in, &fr->ch_layout) < 0)
        return;
      AVChannelLayout out{};
      f->av_channel_layout_default(&out, 2);
      if (f->swr_alloc_set_opts2(&fResampler, &out, AV_SAMPLE_FMT_S16, kRate, &in, AVSampleFormat(fr->format),
                                 fr->sample_rate, 0, nullptr) < 0 ||
          !fResampler || f->swr_init(fResampler) < 0) {
        f->swr_free(&fResampler);
        f->av_channel_layout_uninit(&in);
        return;
      }
      f->av_channel_layout_uninit(&in);
      if (f->av_channel_layout_copy(&fResamplerLayout, &fr->ch_layout) < 0) {
        CloseResampler(f);
        return;
      }
      fResamplerFormat = fr->format;
      fResamplerRate = fr->sample_rate;
    }
    const int room = f->swr_get_out_samples(fResampler, fr->nb_samples);
    if (room <= 0) return;
    TVXDSSample s;
    s.Data.resize(size_t(room) * 4);
    uint8_t* out[1] = {s.Data.data()};
    const int count =
        f->swr_convert(fResampler, out, room, const_cast<const uint8_t**>(fr->extended_data), fr->nb_samples);
    if (count <= 0) return;
    s.Data.resize(size_t(count) * 4);
    lock.unlock();
    fAudio->Deliver(s);
    lock.lock();
  }
  // Under fNavLock (or on the streaming thread's end): the resampler is made
  // anew for the next sound, with nothing held from before.
  void CloseResampler(const TVXFFmpegApi* f) {
    if (fResampler) f->swr_free(&fResampler);
    f->av_channel_layout_uninit(&fResamplerLayout);
    fResamplerFormat = -1;
    fResamplerRate = 0;
  }

  TVXDSPin* fVideo;
  TVXDSPin* fAudio;
  std::mutex fNavLock;  // the disc, the decoders and the flags below
  std::condition_variable fWake;
  std::unique_ptr<TVXDVDDisc> fDisc;
  bool fDirectorySet = false;
  bool fRunning = false, fCued = false, fStill = false, fEnded = false, fFlush = false, fQuit = false;
  bool fBackwards = false, fPaceReset = true;
  double fSpeed = 1;
  uint64_t fGeneration = 0;  // counts commands and state changes
  int64_t fPacePts = 0, fFrames = 0;
  // The video units read whose pictures may still come; the time that a
  // jump asked for, the pictures before it not shown (-1: none); the title
  // and time of the picture last shown (-1: not known).
  std::deque<TVXDVDDisc::TUnit> fUnits;
  int fSkipTitle = 0, fShownTitle = 0;
  int64_t fSkipTicks = -1, fShownTicks = -1;
  int64_t fLastPts = AV_NOPTS_VALUE;  // of the picture before
  int fAudioStream = -1;
  bool fAudioHeard = false;  // the sound stream's packets came since the last jump
  std::chrono::steady_clock::time_point fPaceStart;
  std::unique_ptr<TDecoder> fVideoDecoder, fAudioDecoder;
  // The sound's converter and the sound it was made for.
  SwrContext* fResampler = nullptr;
  AVChannelLayout fResamplerLayout{};
  int fResamplerFormat = -1, fResamplerRate = 0;
  std::thread fThread;
};

#undef VXDS_DVD_NOTIMPL

}  // namespace

namespace {
// No navigator without libdvdnav (and FFmpeg for its pictures): the graph
// then connects with no control interfaces.
HRESULT CreateNavigator(REFIID riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (!TVXDVDDisc::Available() || !VXFFmpegAvailable()) return REGDB_E_CLASSNOTREG;
  return VXDSCreate<TDiscNavigator>(riid, ppv);
}
}  // namespace

void VXDSRegisterDVDNavigator() {
  VXRegisterComClass(CLSID_DVDNavigator, &CreateNavigator, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER);
}
