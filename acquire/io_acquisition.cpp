// The I/O component's acquisition objects (io/acquire_hooks.h): the front
// end, the TWAIN parameters, the camera folders and the WIA client, the
// modeless TWAIN acquisition through the viewer's window, and the viewer's
// players. Made for each component by the hook this library's start-up
// fills; the start-up also makes the I/O components (the image viewer's and
// the thumbnail viewer's multi-frame one) known to the front end as owners.
#include <memory>

#include "acquire/acquire_params.h"
#include "acquire/io_hooks.h"
#include "acquire/twain_engine.h"
#include "acquire/twain_params.h"
#include "acquire/vxds.h"
#include "acquire/vxmmf.h"
#include "acquire/vxwia.h"
#include "acquire/vxxdcim.h"
#include "core/viewhost.h"
#include "gui/controls.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"

namespace {

// The messages the viewer's window receives from the players.
constexpr int32_t kDShowNewFrame = 8025;
constexpr int32_t kDShowEvent = 8026;
constexpr uint32_t kMediaFoundationNotify = 8030;

// The viewer's window (made when it does not exist yet), or null for a host
// that is no window.
HWND ViewerWindow(TVXViewHost* Viewer) {
  // Any other host gives null, and callers then skip setting a notify window.
  auto* control = dynamic_cast<TWinControl*>(Viewer);
  return control ? control->Handle() : nullptr;
}

// Holds one component's acquisition objects, each made on first request and kept until
// destruction. The front end reaches them through the getters, and the aborting flag and notify
// windows are passed on as the objects appear.
class TVXAcquisitionObjects final : public TVXIOAcquisition {
 public:
  explicit TVXAcquisitionObjects(TComponent* Owner) : fOwner(Owner) {}

  // The players are detached from their notify receivers and window first and only then freed; the
  // other objects follow in a fixed order.
  ~TVXAcquisitionObjects() override {
    if (fMFReader) fMFReader->ClearNotifyReceivers();
    fMFReader.reset();
    if (fDShow) fDShow->Disconnect();
    fDShow.reset();
    fWia.reset();
    fAcquireParams.reset();
    fTwainParams.reset();
    fDcim.reset();
  }

  // Made on first use with the current aborting flag, so a SetAborting call made before creation
  // still applies.
  TVXAcquireParams* AcquireParams() override {
    if (!fAcquireParams) {
      fAcquireParams = std::make_unique<TVXAcquireParams>(fOwner);
      fAcquireParams->SetAborting(fAborting);
    }
    return fAcquireParams.get();
  }
  TVXTwainParams* TwainParams() override {
    if (!fTwainParams) fTwainParams = std::make_unique<TVXTwainParams>(fOwner);
    return fTwainParams.get();
  }
  TVXDcimAcquire* DCIMParams() override {
    if (!fDcim) {
      fDcim = std::make_unique<TVXDcimAcquire>(fOwner);
      fDcim->SetAborting(fAborting);
    }
    return fDcim.get();
  }
  // Progress takes effect only on the call that makes the WIA object; later calls return that
  // object unchanged.
  TVXWia* WIAParams(const std::function<bool(int32_t)>& Progress) override {
    if (!fWia) {
      fWia = std::make_unique<TVXWia>(fOwner);
      fWia->SetOnProgress(Progress);
    }
    return fWia.get();
  }
  // Kept for objects made later, and passed to the two that take it, the front end and the DCIM
  // object, if they have been made.
  void SetAborting(bool Value) override {
    fAborting = Value;
    if (fAcquireParams) fAcquireParams->SetAborting(Value);
    if (fDcim) fDcim->SetAborting(Value);
  }
  // Makes the TWAIN and DCIM objects if needed and attaches them to the front end; WIA is attached
  // only when one is given.
  void AttachEngines(TVXWia* Wia) override {
    TVXAcquireParams* p = AcquireParams();
    p->SetAttachedTwainParams(TwainParams());
    p->SetAttachedDCIMParams(DCIMParams());
    if (Wia) p->SetAttachedWIAParams(Wia);
  }
  bool SelectSource(TVXAcquireApis Apis) override { return AcquireParams()->SelectSource(Apis); }
  bool SetSource(TVXAcquireApi Api, const TVXVariant& Location) override {
    return AcquireParams()->SetSource(Api, Location);
  }
  TVXAcquireSource SelectedSource() override { return AcquireParams()->SelectedSource(); }
  TVXAcquireApi SelectedSourceApi() override { return AcquireParams()->SelectedSourceApi(); }
  bool Acquire(TVXBitmap* Bitmap, TIOParamsVals* Params, const TVXProgressEvent& OnProgress,
               bool NativePixelFormat) override {
    return AcquireParams()->Acquire(Bitmap, Params, OnProgress, NativePixelFormat);
  }
  bool AcquirePages(const TVXIOPageReceiver& Page, const TVXProgressEvent& OnProgress,
                    bool NativePixelFormat) override {
    // Multi-page acquisition hands each page to Page through the callback wrapper.
    return AcquireParams()->Acquire(TVXMultiCallBack(Page), OnProgress, NativePixelFormat);
  }

  // Frees the TWAIN resources and clears the last error, so the next acquisition starts fresh.
  void ResetTwain() override {
    TVXTwainParams* t = TwainParams();
    t->FreeResources();
    t->LastError = 0;
    t->LastErrorStr.clear();
  }
  // Returns an opaque record that TwainAcquireClose takes back. The viewer is passed on as a
  // window control, or null if it is not one.
  void* TwainAcquireOpen(TIOParamsVals* Params, bool NativePixelFormat, TVXViewHost* Viewer, TVXIOPageReceiver Page,
                         std::function<void()> Close) override {
    TVXTwainParams* t = TwainParams();
    return VXTWAINAcquireOpen(t, &t->TwainShared, Params, NativePixelFormat, dynamic_cast<TWinControl*>(Viewer),
                              std::move(Page), std::move(Close));
  }
  // Nulls the caller's record so it is not closed twice.
  void TwainAcquireClose(void*& Record) override {
    tgrec* r = static_cast<tgrec*>(Record);
    VXTWAINAcquireClose(r);
    Record = nullptr;
  }

  // The notify window is set only when the player is made; a window handle made later reaches the
  // player through ViewerHandleRecreated.
  TVXDirectShow* DShowParams(TVXViewHost* Viewer) override {
    if (!fDShow) {
      fDShow = std::make_unique<TVXDirectShow>();
      if (Viewer)
        if (HWND w = ViewerWindow(Viewer)) fDShow->SetNotifyWindow(w, kDShowNewFrame, kDShowEvent);
    }
    return fDShow.get();
  }
  // Unlike DShowParams, this makes nothing: it returns null until a player exists.
  TVXDirectShow* DShowParamsMade() override { return fDShow.get(); }
  TVXMediaFoundationSourceReader* MediaFoundationSourceReader(TVXViewHost* Viewer) override {
    if (!fMFReader) {
      fMFReader = std::make_unique<TVXMediaFoundationSourceReader>();
      if (Viewer)
        if (HWND w = ViewerWindow(Viewer)) PushWindowReceiver(w);
    }
    return fMFReader.get();
  }
  // Points the existing players at the viewer's new handle; a host with no window leaves them as
  // they are.
  void ViewerHandleRecreated(TVXViewHost* Viewer) override {
    HWND w = ViewerWindow(Viewer);
    if (!w) return;
    if (fDShow && fDShow->NotifyWindow() != w) fDShow->SetNotifyWindow(w, kDShowNewFrame, kDShowEvent);
    if (fMFReader) {
      // The old window's receiver is removed before the new one is added, so notifications go only
      // to the live handle.
      fMFReader->ClearNotifyReceivers();
      PushWindowReceiver(w);
    }
  }

 private:
  // The receiver is made with new and pushed to the reader; Release then drops the reference held
  // here since its creation.
  void PushWindowReceiver(HWND Window) {
    auto* receiver = new TVXMediaFoundationReaderWindowNotifyReceiver(Window, kMediaFoundationNotify);
    fMFReader->PushNotifyReceiver(receiver);
    receiver->Release();
  }

  TComponent* fOwner;
  bool fAborting = false;
  std::unique_ptr<TVXTwainParams> fTwainParams;
  std::unique_ptr<TVXDcimAcquire> fDcim;
  std::unique_ptr<TVXAcquireParams> fAcquireParams;
  std::unique_ptr<TVXWia> fWia;
  std::unique_ptr<TVXDirectShow> fDShow;
  std::unique_ptr<TVXMediaFoundationSourceReader> fMFReader;
};

// Set as the I/O layer's factory hook, so each component gets its own set of objects.
std::unique_ptr<TVXIOAcquisition> CreateAcquisition(TComponent* Owner) {
  return std::make_unique<TVXAcquisitionObjects>(Owner);
}

}  // namespace

// Fills the factory hook and adds two owner lookups, one for each I/O component type.
void VXRegisterIOAcquisition() {
  VXIOAcquireHooks.CreateAcquisition = &CreateAcquisition;
  // The front end finds an I/O component's objects through its lookup.
  VXAcquireOwnerHooks.Add([](TComponent* Owner, TVXAcquireOwner& Found) {
    auto* io = dynamic_cast<TVexlaneIO*>(Owner);
    // An owner of any other type is not matched.
    if (!io) return false;
    Found.AcquireParams = io->AcquireParams();
    // The lambda keeps the raw component pointer, so it is usable only while that component lives.
    Found.InitializeAcquireSource = [io](bool IncludeWIA) { io->InitializeAcquireSource(IncludeWIA); };
    return true;
  });
  // And so does the thumbnail viewer's multi-frame I/O component.
  VXAcquireOwnerHooks.Add([](TComponent* Owner, TVXAcquireOwner& Found) {
    auto* mio = dynamic_cast<TVexlaneMIO*>(Owner);
    if (!mio) return false;
    Found.AcquireParams = mio->AcquireParams();
    Found.InitializeAcquireSource = [mio](bool IncludeWIA) { mio->InitializeAcquireSource(IncludeWIA); };
    return true;
  });
}
