// TVexlaneMIO: pages from scanners and cameras become images of the
// thumbnail viewer, modally (Acquire) or page by page from a modeless TWAIN
// acquisition. The engines belong to the acquisition library, reached
// through its hooks (io/acquire_hooks.h).
#include <algorithm>
#include <memory>

#include "core/bitmap.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"

TVXIOAcquisition& TVexlaneMIO::Acquisition() {
  if (!fAcquisition) {
    fAcquisition = VXIOCreateAcquisition(this);
    fAcquisition->SetAborting(fAborting);
  }
  return *fAcquisition;
}

TVXAcquireParams* TVexlaneMIO::AcquireParams() { return Acquisition().AcquireParams(); }

TVXTwainParams* TVexlaneMIO::TwainParams() { return Acquisition().TwainParams(); }

TVXDcimAcquire* TVexlaneMIO::DCIMParams() { return Acquisition().DCIMParams(); }

TVXWia* TVexlaneMIO::GetWIAParams() {
  return Acquisition().WIAParams([this](int32_t Percent) {
    if (OnProgress) OnProgress(this, Percent);
    return !fAborting;
  });
}

void TVexlaneMIO::InitializeAcquireSource(bool bIncludeWIA) {
  TVXIOAcquisition& a = Acquisition();
  a.AttachEngines(bIncludeWIA ? GetWIAParams() : nullptr);
}

bool TVexlaneMIO::SelectAcquireSource(TVXAcquireApis Apis) { return Acquisition().SelectSource(Apis); }

bool TVexlaneMIO::SetAcquireSource(TVXAcquireApi Api, const TVXVariant& Location) {
  const TVXVariant copy = Location;
  return Acquisition().SetSource(Api, copy);
}

TVXAcquireSource TVexlaneMIO::SelectedAcquireSource() { return Acquisition().SelectedSource(); }

// The engines remember the parameter object a receiver named for one page
// and write that page's values into it after the receiver returns. Each
// page starts without one, so that a page the receiver does not take
// writes nowhere, instead of into the image of the page before (or into
// an object that no longer exists). A page that fails (a handler raised)
// stops the acquisition through Aborting rather than unwinding through the
// engine, which then closes its source as usual; Acquire answers false.
TVXIOPageReceiver TVexlaneMIO::PageReceiver() {
  return [this](TVXBitmap* Bitmap, TIOParamsVals*& IOParams, int32_t DpiX, int32_t DpiY) {
    IOParams = nullptr;
    try {
      DoAcquireBitmap(Bitmap, IOParams, DpiX, DpiY);
    } catch (...) {
      IOParams = nullptr;
      fPageFailed = true;
      SetAborting(true);
    }
  };
}

bool TVexlaneMIO::Acquire() {
  if (fgrec != nullptr) return true;
  bool result = false;
  try {
    SetAborting(false);
    fPageFailed = false;
    fTwainNextToInsert = InsertionIndex();
    result = Acquisition().AcquirePages(PageReceiver(), OnProgress, fNativePixelFormat) && !fPageFailed;
    Update();
  } catch (...) {
    result = false;
  }
  return result;
}

void TVexlaneMIO::DoAcquireBitmap(TVXBitmap* ABitmap, TIOParamsVals*& IOParams, int32_t DpiX, int32_t DpiY) {
  bool handled = false;
  if (OnAcquireBitmap) OnAcquireBitmap(this, ABitmap, DpiX, DpiY, handled);
  TVexlaneMView* mv = fVexlaneMView;
  if (handled || mv == nullptr || ABitmap == nullptr) return;
  const int32_t idx = mv->InsertImageEx(std::max(0, std::min(fTwainNextToInsert, mv->ImageCount())));
  if (idx < 0) return;  // a handler of the insertion deleted it
  fTwainNextToInsert = idx;
  TIOParamsVals* params = GetParams(idx);
  if (params == nullptr) return;
  IOParams = params;
  if (DpiX != 0 && DpiY != 0) {
    params->SetDpiX(DpiX);
    params->SetDpiY(DpiY);
  }
  std::unique_ptr<TVXBitmap> adjusted;
  TVXBitmap* stored = ABitmap;
  if (fAutoAdjustDPI) {
    // The square-pixel rule works from the page's own size.
    params->SetWidth(ABitmap->Width());
    params->SetHeight(ABitmap->Height());
    stored = VXAdjustDPI(ABitmap, *params, fFilteredAdjustDPI);
    if (stored != ABitmap) adjusted.reset(stored);
  }
  mv->SetVXBitmapEx(idx, stored);
  adjusted.reset();
  mv->SetImageDelayTime(idx, 100);
  if (OnAfterAcquireBitmap) OnAfterAcquireBitmap(this, idx);
  ++fTwainNextToInsert;
}

bool TVexlaneMIO::TwainAcquireOpen() {
  if (fgrec != nullptr || fVexlaneMView == nullptr) return false;
  TVXIOAcquisition& a = Acquisition();
  fTwainNextToInsert = InsertionIndex();
  SetAborting(false);
  a.ResetTwain();
  TIOParamsVals scratch;
  // The receivers go through the virtual slots, so that overrides serve.
  fgrec = a.TwainAcquireOpen(&scratch, fNativePixelFormat, fVexlaneMView, PageReceiver(),
                             [this] { DoAcquireClose(); });
  return fgrec != nullptr;
}

void TVexlaneMIO::TwainAcquireClose() {
  if (fgrec == nullptr || !fAcquisition) return;
  void* record = fgrec;
  fAcquisition->TwainAcquireClose(record);
  fgrec = nullptr;
}

void TVexlaneMIO::DoAcquireClose() {
  fgrec = nullptr;
  if (OnAcquireClose) OnAcquireClose(this);
}
