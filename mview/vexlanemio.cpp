// The multi-frame I/O component: attachment, the parameter list kept in step
// with the viewer's images, progress and aborting.
#include "mview/vexlanemio.h"

#include <algorithm>

#include "core/bitmap.h"
#include "core/settings.h"
#include "gui/graphics.h"
#include "io/params.h"
#include "io/printparams.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemview.h"

TVexlaneMIO::TVexlaneMIO(TComponent* Owner)
    : TComponent(Owner),
      fPreviewFont(std::make_unique<TFont>()),
      fPrintPreviewParams(std::make_unique<TIOPrintPreviewParams>()) {}

TVexlaneMIO::~TVexlaneMIO() {
  // A modeless acquisition holds receivers into this component: it ends
  // before anything goes.
  TwainAcquireClose();
  // The callback is removed so the viewer no longer calls into this component.
  if (fVexlaneMView != nullptr) fVexlaneMView->RemoveBitmapChangeEvent(fVexlaneMViewBitmapChangeHandle);
  fVexlaneMView = nullptr;
  // The list owns its objects.
  for (size_t i = fParams.size(); i-- > 0;) delete fParams[i];
  fParams.clear();
}

// ---------------------------------------------------------------------------
// Attachment

void TVexlaneMIO::Detach() {
  if (fVexlaneMView != nullptr) {
    fVexlaneMView->RemoveBitmapChangeEvent(fVexlaneMViewBitmapChangeHandle);
    // This also cancels this component's registration for the viewer's free notice.
    fVexlaneMView->RemoveFreeNotification(this);
  }
  fVexlaneMView = nullptr;
  fVexlaneMViewBitmapChangeHandle = nullptr;
}

void TVexlaneMIO::SetAttachedMView(TVXView* Value) {
  TVexlaneMView* mv = nullptr;
  if (Value != nullptr) {
    mv = dynamic_cast<TVexlaneMView*>(Value);
    if (mv == nullptr) throw EVXException("Invalid class typecast");
  }
  // Detaching comes only after the type check, so a wrong class leaves the old attachment in
  // place.
  Detach();
  fVexlaneMView = mv;
  if (mv == nullptr) return;
  mv->FreeNotification(this);
  // The callback runs BitmapChange after each change of the viewer's images, which keeps fParams
  // in step with them.
  fVexlaneMViewBitmapChangeHandle =
      mv->RegisterBitmapChangeEvent([this](void*, bool Destroying) { BitmapChange(Destroying); }, this);
  while (ParamsCount() < mv->ImageCount()) InsertParams(ParamsCount());
}

void TVexlaneMIO::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  // The viewer is being freed, so its pointer and registration are dropped and nothing uses them
  // later.
  if (Operation == opRemove && fVexlaneMView != nullptr &&
      AComponent == static_cast<TComponent*>(fVexlaneMView)) {
    fVexlaneMView->RemoveBitmapChangeEvent(fVexlaneMViewBitmapChangeHandle);
    fVexlaneMView = nullptr;
    fVexlaneMViewBitmapChangeHandle = nullptr;
  }
}

// ---------------------------------------------------------------------------
// The parameter list

void TVexlaneMIO::InsertParams(int32_t idx) {
  auto p = std::make_unique<TIOParamsVals>();
  const int32_t n = ParamsCount();
  // The new object copies the compression options of the one now at idx, or of the last one for an
  // index at or past the end. In an empty list it keeps its defaults.
  if (n > 0) p->AssignCompressionInfo(*fParams[size_t(idx < n ? idx : n - 1)]);
  // An index outside the list appends.
  if (idx >= 0 && idx < n)
    fParams.insert(fParams.begin() + idx, p.release());
  else
    fParams.push_back(p.release());
}

void TVexlaneMIO::BitmapChange(bool Destroying) {
  if (Destroying) {
    // The viewer goes: its registrations go with it.
    fVexlaneMView = nullptr;
    fVexlaneMViewBitmapChangeHandle = nullptr;
    return;
  }
  TVexlaneMView* mv = fVexlaneMView;
  if (mv == nullptr) return;
  const int32_t idx = mv->GetLastOpIdx(), p = mv->GetLastOpP1();
  const int32_t n = ParamsCount();
  switch (mv->GetLastOp()) {
    // Code 1 inserts, 2 deletes, 3 moves idx to p, 4 swaps idx and p, and 5 moves a group to p;
    // other codes change nothing.
    case 1:
      InsertParams(idx);
      break;
    case 2:
      if (idx >= 0 && idx < n) {
        delete fParams[size_t(idx)];
        fParams.erase(fParams.begin() + idx);
      }
      break;
    case 3: {
      // An out-of-range source, a negative target or idx equal to p leaves the list as it is. A
      // target past the end appends.
      if (idx < 0 || idx >= n || p < 0 || idx == p) break;
      TIOParamsVals* e = fParams[size_t(idx)];
      // The object is erased before it is reinserted, so p counts in the list without it.
      fParams.erase(fParams.begin() + idx);
      if (p < n)
        fParams.insert(fParams.begin() + p, e);
      else
        fParams.push_back(e);
      break;
    }
    case 4:
      if (idx >= 0 && idx < n && p >= 0 && p < n) std::swap(fParams[size_t(idx)], fParams[size_t(p)]);
      break;
    case 5: {
      const std::vector<int32_t> g = mv->GetLastOpGroup();
      // Group entries index the list as it was before the move, hence the copy.
      const std::vector<TIOParamsVals*> copy = fParams;
      for (size_t k = 0; k < g.size(); ++k) {
        if (g[k] < 0 || g[k] >= int32_t(copy.size())) continue;
        TIOParamsVals* e = copy[size_t(g[k])];
        auto at = std::find(fParams.begin(), fParams.end(), e);
        if (at == fParams.end()) continue;
        *at = nullptr;
        // Targets run p, p + 1, and so on, clamped to the list's end; a negative p counts as 0.
        const size_t pos = std::min(fParams.size(), size_t(std::max(0, p)) + k);
        fParams.insert(fParams.begin() + ptrdiff_t(pos), e);
      }
      // This walks backwards so that erasing does not shift the indices still to be visited.
      for (size_t i = fParams.size(); i-- > 0;)
        if (fParams[i] == nullptr) fParams.erase(fParams.begin() + ptrdiff_t(i));
      break;
    }
    default:
      break;
  }
}

TIOParamsVals* TVexlaneMIO::GetParams(int32_t idx) const {
  return idx >= 0 && idx < ParamsCount() ? fParams[size_t(idx)] : nullptr;
}

void TVexlaneMIO::DuplicateCompressionInfo() {
  if (fParams.empty()) return;
  // Copied out once, so every target receives the same options from image 0.
  TIOParamsVals first;
  first.AssignCompressionInfo(*fParams[0]);
  for (size_t i = 1; i < fParams.size(); ++i) fParams[i]->AssignCompressionInfo(first);
}

void TVexlaneMIO::Update() {
  if (fVexlaneMView == nullptr) return;
  fVexlaneMView->Update();
  fVexlaneMView->ImageChange();
}

// ---------------------------------------------------------------------------
// Progress and aborting

void TVexlaneMIO::SetAborting(bool Value) {
  // The acquisition objects made so far take the flag too.
  fAborting = Value;
  if (fAcquisition) fAcquisition->SetAborting(Value);
}

void TVexlaneMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TVexlaneMIO::DoFrameProgress(int32_t i, int32_t n) {
  if (!OnProgress || n <= 0) return;
  // Example: frame 2 of 3 gives trunc(2 x 33.33) = 66. An n of 0 or less reports nothing.
  OnProgress(this, int32_t(double(i) * (100.0 / double(n))));
}

int32_t TVexlaneMIO::InsertionIndex() const {
  if (fVexlaneMView == nullptr) return 0;
  const int32_t s = fVexlaneMView->SelectedImage();
  // With no selection (a negative index), a load appends.
  return s < 0 ? fVexlaneMView->ImageCount() : s;
}

void TVexlaneMIO::FixResolution(TIOParamsVals& Params) {
  TVXVexlaneGlobalSettings* s = VXGetGlobalSettings();
  // A value below 2 counts as unset.
  if (Params.DpiX() < 2) Params.SetDpiX(s->DefaultDPIX());
  if (Params.DpiY() < 2) Params.SetDpiY(s->DefaultDPIY());
}

void TVexlaneMIO::AdjustSquarePixels(TVXBitmap* Bitmap, TIOParamsVals& Params) {
  if (!fAutoAdjustDPI || Bitmap == nullptr) return;
  std::unique_ptr<TVexlaneIO> io = TVexlaneIO::CreateFromBitmap(Bitmap);
  // A temporary I/O component carries out the adjustment, and Params takes back whatever it left.
  io->Params().Assign(Params);
  io->SetAutoAdjustDPI(true);
  io->SetFilteredAdjustDPI(fFilteredAdjustDPI);
  io->DoAutoAdjustDPI();
  Params.Assign(io->Params());
}

void TVexlaneMIO::BeginFileLoad(const std::string& FileName) { fLoadingFileName = FileName; }

void TVexlaneMIO::EndFileLoad() {
  // The finished load's name moves to LastFilename.
  fLastFilename = fLoadingFileName;
  fLoadingFileName.clear();
}
