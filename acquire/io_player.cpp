// The I/O layer's media player (io/acquire_hooks.h) over TVXDirectShow, made
// for it by the acquisition library's start-up.
#include "acquire/io_hooks.h"

#include "acquire/vxds.h"
#include "io/acquire_hooks.h"

namespace {

class TVXDirectShowPlayer final : public TVXIOMediaPlayer {
 public:
  ~TVXDirectShowPlayer() override { fDS.Disconnect(); }
  void SetFileInput(const std::string& FileName) override { fDS.SetFileInput(FileName); }
  void SetEnableSampleGrabber(bool Value) override { fDS.SetEnableSampleGrabber(Value); }
  void Connect() override { fDS.Connect(); }
  void Pause() override { fDS.Pause(); }
  void SetTimeFormat(TVXIOPlayerTimeFormat Value) override {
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

std::unique_ptr<TVXIOMediaPlayer> CreatePlayer() { return std::make_unique<TVXDirectShowPlayer>(); }

}  // namespace

void VXRegisterIOAcquireHooks() {
  VXIOAcquireHooks.CreateMediaPlayer = &CreatePlayer;
  VXRegisterIOAcquisition();
}
