// The I/O layer's media player (io/acquire_hooks.h) over TVXDirectShow, made
// for it by the acquisition library's start-up.
#include "acquire/io_hooks.h"

#include "acquire/vxds.h"
#include "io/acquire_hooks.h"

namespace {

// Forwards each TVXIOMediaPlayer call to the TVXDirectShow object it owns; DirectShow() hands out
// a pointer into this player, so that pointer is valid only while the player lives.
class TVXDirectShowPlayer final : public TVXIOMediaPlayer {
 public:
  // Disconnects before fDS is destroyed, so a player dropped while still connected is taken down
  // with it; a caller that already disconnected makes Disconnect run a second time.
  ~TVXDirectShowPlayer() override { fDS.Disconnect(); }
  void SetFileInput(const std::string& FileName) override { fDS.SetFileInput(FileName); }
  void SetEnableSampleGrabber(bool Value) override { fDS.SetEnableSampleGrabber(Value); }
  void Connect() override { fDS.Connect(); }
  void Pause() override { fDS.Pause(); }
  void SetTimeFormat(TVXIOPlayerTimeFormat Value) override {
    // Only vxptFrame maps to tfFrame; any other value of TVXIOPlayerTimeFormat gives tfTime.
    fDS.SetTimeFormat(Value == vxptFrame ? tfFrame : tfTime);
  }
  int64_t Duration() override { return fDS.Duration(); }
  int64_t GetAverageTimePerFrame() override { return fDS.GetAverageTimePerFrame(); }
  void SetPosition(int64_t Value) override { fDS.SetPosition(Value); }
  void GetSample(TVXBitmap* DestBitmap, bool Resample) override { fDS.GetSample(DestBitmap, Resample); }
  void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& Format) override {
    fDS.GetCurrentVideoFormat(Width, Height, Format);
  }
  void Disconnect() override { fDS.Disconnect(); }
  TVXDirectShow* DirectShow() override { return &fDS; }

 private:
  TVXDirectShow fDS;
};

// The factory stored in VXIOAcquireHooks; each call makes a new player that the caller owns.
std::unique_ptr<TVXIOMediaPlayer> CreatePlayer() { return std::make_unique<TVXDirectShowPlayer>(); }

// The image viewer's calls; a player that no longer exists is left alone.
TVXIOViewerPlayerCalls ViewerPlayerCalls() {
  // Every callback checks VXDSExists(DS) before touching DS. When it fails, the queries return
  // false and the others do nothing, leaving Width, Height and Event as the caller set them.
  TVXIOViewerPlayerCalls c;
  c.Connected = [](TVXDirectShow* DS) { return VXDSExists(DS) && DS->Connected(); };
  // True only while the graph renders video and is not stopped.
  c.DrawsVideo = [](TVXDirectShow* DS) { return VXDSExists(DS) && DS->RenderVideo() && DS->State() != gsStopped; };
  c.RepaintVideo = [](TVXDirectShow* DS, HWND Window, HDC DC) {
    if (VXDSExists(DS)) DS->RepaintVideo(Window, DC);
  };
  c.GetVideoRenderNativeSize = [](TVXDirectShow* DS, int32_t& Width, int32_t& Height) {
    if (VXDSExists(DS)) DS->GetVideoRenderNativeSize(Width, Height);
  };
  c.SetVideoRenderRect = [](TVXDirectShow* DS, const RECT& Src, const RECT& Dst) {
    if (VXDSExists(DS)) DS->SetVideoRenderRect(Src, Dst);
  };
  c.GetEventCode = [](TVXDirectShow* DS, int32_t& Event) { return VXDSExists(DS) && DS->GetEventCode(Event); };
  c.SetAcceptNextFrame = [](TVXDirectShow* DS, bool Value) {
    if (VXDSExists(DS)) DS->SetAcceptNextFrame(Value);
  };
  c.SetEndOfStream = [](TVXDirectShow* DS, bool Value) {
    if (VXDSExists(DS)) DS->SetEndOfStream(Value);
  };
  return c;
}

}  // namespace

// The hooks are filled before VXRegisterIOAcquisition is called, so they are already in place when
// it runs.
void VXRegisterIOAcquireHooks() {
  VXIOAcquireHooks.CreateMediaPlayer = &CreatePlayer;
  VXIOAcquireHooks.ViewerPlayer = ViewerPlayerCalls();
  VXRegisterIOAcquisition();
}
