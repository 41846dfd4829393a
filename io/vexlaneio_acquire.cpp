// TVexlaneIO: images from scanners and cameras, modally (Acquire) or page by
// page from a modeless TWAIN acquisition, and the players it keeps for the
// attached viewer. The engines belong to the acquisition library, reached
// through its hooks (io/acquire_hooks.h).

#include "core/bitmap.h"
#include "io/params.h"
#include "io/vexlaneio.h"

// Created on first use, and every accessor in this file goes through here. The new acquisition
// object is handed the abort state current at the moment of creation.
TVXIOAcquisition& TVexlaneIO::Acquisition() {
  if (!fAcquisition) {
    fAcquisition = VXIOCreateAcquisition(this);
    fAcquisition->SetAborting(Aborting());
  }
  return *fAcquisition;
}

TVXAcquireParams* TVexlaneIO::AcquireParams() { return Acquisition().AcquireParams(); }

TVXTwainParams* TVexlaneIO::TwainParams() { return Acquisition().TwainParams(); }

TVXDcimAcquire* TVexlaneIO::DCIMParams() { return Acquisition().DCIMParams(); }

// The WIA progress callback passes each percentage to fOnIntProgress when one is set. It returns
// !Aborting(), so it answers false from the moment this object is aborting.
TVXWia* TVexlaneIO::WIAParams() {
  return Acquisition().WIAParams([this](int32_t Percent) {
    if (fOnIntProgress) fOnIntProgress(this, Percent);
    return !Aborting();
  });
}

void TVexlaneIO::InitializeAcquireSource(bool bIncludeWIA) {
  TVXIOAcquisition& a = Acquisition();
  // With bIncludeWIA false the engines are attached with a null WIA pointer, so WIAParams and its
  // progress callback are not created by this call.
  a.AttachEngines(bIncludeWIA ? WIAParams() : nullptr);
}

bool TVexlaneIO::SelectAcquireSource(TVXAcquireApis Apis) { return Acquisition().SelectSource(Apis); }

bool TVexlaneIO::SetAcquireSource(TVXAcquireApi Api, const TVXVariant& Location) {
  const TVXVariant copy = Location;
  return Acquisition().SetSource(Api, copy);
}

TVXAcquireSource TVexlaneIO::SelectedAcquireSource() { return Acquisition().SelectedSource(); }

bool TVexlaneIO::Acquire(bool bResetParams) {
  // While a modeless TWAIN session is open (fgrec set), this returns true at once and acquires
  // nothing. When an asynchronous start is wanted, an I/O thread reruns Acquire with the same
  // bResetParams, and true only means the thread was started.
  if (fgrec != nullptr) return true;
  if (AsyncStartWanted()) {
    TVXIOThread::CreateAcquire(this, [this](bool Reset) { return Acquire(Reset); }, bResetParams);
    return true;
  }
  TVXIOAcquisition& a = Acquisition();
  fAborting = false;
  bool result = false;
  try {
    // DoFinishWork runs on every exit: on this early failure, in the catch before the rethrow, and
    // after the normal path.
    if (!MakeConsistentBitmap({})) {
      DoFinishWork();
      return false;
    }
    if (bResetParams) fParams->SetDefaultParams();
    result = a.Acquire(fVXBitmap, fParams.get(), OnProgress, NativePixelFormat());
    if (result) {
      bool handled = false;
      // Unlike the page-by-page path in DoAcquireBitmap, the Handled answer is not consulted here:
      // the acquired image stays in fVXBitmap whatever the handler says.
      DoOnAcquireBitmap(fVXBitmap, fParams->DpiX(), fParams->DpiY(), handled);
      // DPI auto-adjustment and copying the DPI to the attached viewer happen only for a TWAIN
      // source.
      if (a.SelectedSourceApi() == vxaTwain) {
        if (fAutoAdjustDPI) DoAutoAdjustDPI();
        if (fVexlaneView != nullptr) {
          fVexlaneView->SetDpiX(fParams->DpiX());
          fVexlaneView->SetDpiY(fParams->DpiY());
        }
      }
    }
    Update();
  } catch (...) {
    DoFinishWork();
    throw;
  }
  DoFinishWork();
  return result;
}

void TVexlaneIO::DoOnAcquireBitmap(TVXBitmap* ABitmap, int32_t DpiX, int32_t DpiY, bool& Handled) {
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, DpiX, DpiY, Handled);
}

bool TVexlaneIO::TwainAcquireOpen() {
  // Fails when a session is already open or no viewer is attached. The record returned by the
  // engine is kept in fgrec; a non-null record marks the session open until DoAcquireClose or
  // TwainAcquireClose clears it.
  if (fgrec != nullptr || fVexlaneView == nullptr) return false;
  TVXIOAcquisition& a = Acquisition();
  fAborting = false;
  a.ResetTwain();
  // The receivers go through the virtual slots, so that overrides serve.
  fgrec = a.TwainAcquireOpen(
      fParams.get(), NativePixelFormat(), fVexlaneView,
      [this](TVXBitmap* Bitmap, TIOParamsVals*& IOParams, int32_t DpiX, int32_t DpiY) {
        DoAcquireBitmap(Bitmap, IOParams, DpiX, DpiY);
      },
      [this] { DoAcquireClose(); });
  return fgrec != nullptr;
}

void TVexlaneIO::DoAcquireBitmap(TVXBitmap* ABitmap, TIOParamsVals*& IOParams, int32_t DpiX, int32_t DpiY) {
  if (!MakeConsistentBitmap({})) return;
  bool handled = false;
  DoOnAcquireBitmap(ABitmap, DpiX, DpiY, handled);
  // A handled page is left entirely to the handler: neither IOParams nor fVXBitmap is touched.
  if (handled) return;
  // Pointing IOParams at fParams makes the engine write this page's values into this object's
  // parameters.
  IOParams = fParams.get();
  fVXBitmap->Assign(ABitmap);
  if (fAutoAdjustDPI) {
    // The engine writes the page's values into the parameters only after
    // this call: the adjustment works from the page's own size and
    // resolution, not from the previous page's.
    fParams->SetDpiX(DpiX);
    fParams->SetDpiY(DpiY);
    fParams->SetWidth(ABitmap->Width());
    fParams->SetHeight(ABitmap->Height());
    DoAutoAdjustDPI();
  }
  Update();
}

void TVexlaneIO::DoAcquireClose() {
  // Clearing the record lets Acquire and TwainAcquireOpen start again once the engine has ended
  // the session.
  fgrec = nullptr;
  if (OnAcquireClose) OnAcquireClose(this);
}

void TVexlaneIO::TwainAcquireClose() {
  // Does nothing when no session is open or no acquisition object was ever created.
  if (fgrec == nullptr || !fAcquisition) return;
  void* record = fgrec;
  fAcquisition->TwainAcquireClose(record);
  fgrec = nullptr;
}

TVXDirectShow* TVexlaneIO::DShowParams() { return Acquisition().DShowParams(fVexlaneView); }

TVXDirectShow* TVexlaneIO::DShowParamsMade() const {
  // Unlike DShowParams, this const accessor never creates the acquisition object; it returns null
  // when none exists.
  return fAcquisition ? fAcquisition->DShowParamsMade() : nullptr;
}

TVXMediaFoundationSourceReader* TVexlaneIO::MediaFoundationSourceReader() {
  return Acquisition().MediaFoundationSourceReader(fVexlaneView);
}

void TVexlaneIO::RecreatedTVexlaneViewHandle() {
  // Only forwards to an existing acquisition object and viewer; it creates neither.
  if (fAcquisition && fVexlaneView != nullptr) fAcquisition->ViewerHandleRecreated(fVexlaneView);
}
