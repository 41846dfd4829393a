// The thumbnail viewer's list: inserting, appending, splitting and deleting
// images, the per-image properties and texts, and the selection.
#include <algorithm>
#include <cctype>

#include "core/bitmap.h"
#include "core/textutils.h"
#include "core/virtualimagelist.h"
#include "gui/graphics.h"
#include "io/fileformats.h"
#include "mview/animation.h"
#include "mview/vexlanemview.h"
#include "winui/win_shell.h"

// ---------------------------------------------------------------------------
// Texts

namespace {

std::string Upper(std::string s) {
  // Goes through unsigned char so that bytes above 127 are valid input for toupper.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// Keeps the text after the last '/', '\' or ':', strips a trailing .lnk in any case when asked
// ("C:\pics\cat.lnk" gives "cat"), and swaps a name equal to VXF_DRIVES_FOLDER (compared in upper
// case) for its display name. An empty result, as from text ending in a separator, falls back to
// the whole text.
std::string VXGetDisplayName(const std::string& Text, bool bStripLnk) {
  const size_t cut = Text.find_last_of("/\\:");
  std::string r = cut == std::string::npos ? Text : Text.substr(cut + 1);
  if (bStripLnk && r.size() >= 4 && Upper(r.substr(r.size() - 4)) == ".LNK") r.resize(r.size() - 4);
  if (Upper(r) == VXF_DRIVES_FOLDER) r = VXDrivesFolderDisplayName();
  if (r.empty()) r = Text;
  return r;
}

// Maps a default-text choice to its macro placeholder; vxdtNone gives an empty string.
std::string VXDefaultTextMacro(TVXVexlaneMViewDefaultText Choice) {
  switch (Choice) {
    case vxdtNone:
      return "";
    case vxdtFilename:
      return "$VXM_FILENAME$";
    case vxdtFilenameNoExt:
      return "$VXM_FILENAMENOEXT$";
    case vxdtFilePath:
      return "$VXM_FILEPATH$";
    case vxdtImageDimensions:
      return "$VXM_IMAGE_DIMENSIONS$";
    case vxdtImageDimAndSize:
      return "$VXM_IMAGE_DIM_AND_SIZE$";
    case vxdtFileSize:
      return "$VXM_FILESIZE$";
    case vxdtFileCreateDate:
      return "$VXM_FILECREATEDATE$";
    case vxdtFileCreateDateTime:
      return "$VXM_FILECREATEDATETIME$";
    case vxdtFileCreateDateAndSize:
      return "$VXM_FILECREATEDATE_AND_SIZE$";
    case vxdtFileEditDate:
      return "$VXM_FILEEDITDATE$";
    case vxdtFileEditDateTime:
      return "$VXM_FILEEDITDATETIME$";
    case vxdtFileEditDateAndSize:
      return "$VXM_FILEEDITDATE_AND_SIZE$";
    case vxdtFileType:
      return "$VXM_FILETYPE$";
  }
  // A value outside the enumeration also gives an empty string.
  return "";
}

// ---------------------------------------------------------------------------
// Insertion

std::unique_ptr<TVXImageInfo> TVexlaneMView::NewRecord() {
  // New records start with ID -1 and the control's background, and they are owned through
  // fImageInfo.
  auto r = std::make_unique<TVXImageInfo>();
  r->parent = this;
  r->Background = fBackGround;
  r->ID = -1;
  return r;
}

// Stores the last list operation for listeners (this file reports 1 for an insertion and 2 for a
// deletion), resets fCheckedCount to -1 and reloads reordered indexes for operation codes of 3 and
// above.
void TVexlaneMView::ReportOp(int32_t Op, int32_t Idx, int32_t P1, std::vector<int32_t> Group) {
  fLastImOp = Op;
  fLastImIdx = Idx;
  fLastImP1 = P1;
  fLastImGroup = std::move(Group);
  fCheckedCount = -1;
  if (Op >= 3) LoadIndexesReordered();
  CallBitmapChangeEvents();
}

// Keeps a slot in fWatchedRecords for as long as it lives; DeleteOne sets the slot's Record to
// null when it erases that record. The destructor cuts the vector back to its own slot, so watches
// have to end in reverse order of creation, as nested scopes give.
class TVexlaneMView::TRecordWatch {
 public:
  TRecordWatch(TVexlaneMView* View, const TVXImageInfo* Record, bool Unreported)
      : fView(View), fSlot(View->fWatchedRecords.size()) {
    View->fWatchedRecords.push_back({Record, Unreported});
  }
  ~TRecordWatch() { fView->fWatchedRecords.resize(fSlot); }
  TRecordWatch(const TRecordWatch&) = delete;
  TRecordWatch& operator=(const TRecordWatch&) = delete;
  // The record's index now (Hint when it still stands there), -1 when it
  // was deleted.
  int32_t Index(int32_t Hint) const {
    const TVXImageInfo* r = fView->fWatchedRecords[fSlot].Record;
    if (r == nullptr) return -1;
    // The hint is checked first; otherwise a linear scan finds where inserts and deletes have
    // moved the record.
    if (fView->Rec(Hint) == r) return Hint;
    const auto& list = fView->fImageInfo;
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i].get() == r) return int32_t(i);
    return -1;
  }
  // Listeners heard of the record's insertion: a deletion from now on is
  // reported to them.
  void Reported() const { fView->fWatchedRecords[fSlot].Unreported = false; }

 private:
  TVexlaneMView* fView;
  size_t fSlot;
};

// The lock is held only while the list changes. A negative index becomes 0, and an index at or
// past the end appends the record.
int32_t TVexlaneMView::InsertRecord(int32_t idx, bool select) {
  SetPlaying(false);
  const TVXImageInfo* record;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    if (idx < 0) idx = 0;
    if (idx < ImageCount()) {
      fImageInfo.insert(fImageInfo.begin() + idx, NewRecord());
      LoadIndexesInserted(idx);
    } else {
      fImageInfo.push_back(NewRecord());
      idx = ImageCount() - 1;
    }
    record = fImageInfo[size_t(idx)].get();
  }
  // Handlers of the events below may delete images, this one too: each step
  // goes on with the record where it stands, and a deleted record ends the
  // insertion (its listeners hear neither of its insertion nor of its
  // deletion).
  const TRecordWatch fresh(this, record, true);
  // Measured after the lock is released, against the count at that moment.
  const bool appended = idx == ImageCount() - 1;
  // With nothing selected, the new image is selected even when select is false.
  if (select || fSelectedItem < 0) SelectCore(idx);
  if (appended) fPriorHSIDX = fSelectedItem;
  idx = fresh.Index(idx);
  if (idx >= 0 && OnCreateImage) OnCreateImage(this, idx);
  idx = fresh.Index(idx);
  if (idx >= 0) {
    if (fAnimation && fLockPaint == 0) fAnimation->InsertImage(idx);
    // Marked reported before ReportOp, so a deletion made by that event's handlers is reported
    // too.
    fresh.Reported();
    ReportOp(1, idx, 0);
  }
  UpdateEx(false, fSelectedImageAlwaysVisible);
  // The record's index after every event, or -1 when a handler deleted it.
  return fresh.Index(idx);
}

// Unlike InsertRecord it selects nothing, tells the animation even while painting is locked, and
// updates without forcing the selection into view.
int32_t TVexlaneMView::InsertImageEx(int32_t idx) {
  SetPlaying(false);
  const TVXImageInfo* record;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    if (idx < 0) idx = 0;
    if (idx < ImageCount()) {
      fImageInfo.insert(fImageInfo.begin() + idx, NewRecord());
      LoadIndexesInserted(idx);
    } else {
      // The index the record got, so that listeners copy from a real entry.
      fImageInfo.push_back(NewRecord());
      idx = ImageCount() - 1;
    }
    record = fImageInfo[size_t(idx)].get();
  }
  const TRecordWatch fresh(this, record, true);
  if (OnCreateImage) OnCreateImage(this, idx);
  idx = fresh.Index(idx);
  if (idx >= 0) {
    if (fAnimation) fAnimation->InsertImage(idx);
    fresh.Reported();
    ReportOp(1, idx, 0);
  }
  UpdateEx(false, false);
  return fresh.Index(idx);
}

int32_t TVexlaneMView::InsertImage(int32_t Idx) { return InsertRecord(Idx, true); }

int32_t TVexlaneMView::InsertImage(int32_t Idx, TStream* Stream) {
  const int32_t i = InsertRecord(Idx, true);
  SetImageFromStream(i, Stream, 0);
  AnimationRestart();
  return i;
}

int32_t TVexlaneMView::InsertImage(int32_t Idx, TVXBitmap* Bitmap) {
  const int32_t i = InsertRecord(Idx, true);
  SetVXBitmap(i, Bitmap);
  AnimationRestart();
  return i;
}

int32_t TVexlaneMView::InsertImage(int32_t Idx, TBitmap* Bitmap) {
  const int32_t i = InsertRecord(Idx, true);
  SetImage(i, Bitmap);
  AnimationRestart();
  return i;
}

int32_t TVexlaneMView::InsertImage(int32_t Idx, int32_t Width, int32_t Height, TVXPixelFormat PixelFormat) {
  const int32_t i = InsertRecord(Idx, true);
  SetImage(i, Width, Height, PixelFormat);
  AnimationRestart();
  return i;
}

int32_t TVexlaneMView::InsertImage(int32_t Idx, const std::string& FileName) {
  const int32_t i = InsertRecord(Idx, true);
  TVXImageInfo* r = Rec(i);
  // -1 when a handler deleted the new record during insertion.
  if (r == nullptr) return -1;
  r->Filename = FileName;
  // A name containing "::" is only stored and not loaded from a file here.
  if (FileName.find("::") == std::string::npos) SetImageFromFile(i, FileName, 0);
  AnimationRestart();
  return i;
}

int32_t TVexlaneMView::InsertImage(int32_t Idx, const std::string& FileName, bool LoadOnDemand,
                                   TVXVexlaneMViewDefaultText DefaultTopText,
                                   TVXVexlaneMViewDefaultText DefaultInfoText,
                                   TVXVexlaneMViewDefaultText DefaultBottomText, bool bSelectIt) {
  const int32_t i = InsertRecord(Idx, bSelectIt);
  TVXImageInfo* r = Rec(i);
  if (r == nullptr) return -1;
  r->Filename = FileName;
  // With LoadOnDemand the file name is only stored. vxdtFilename is expanded at once into the
  // display name, while the other choices become macros.
  if (!LoadOnDemand) SetImageFromFile(i, FileName, 0);
  auto text = [&](TVXVexlaneMViewDefaultText c) {
    return c == vxdtFilename ? VXGetDisplayName(FileName, true) : VXDefaultTextMacro(c);
  };
  SetImageTopText(i, text(DefaultTopText));
  SetImageInfoText(i, text(DefaultInfoText));
  SetImageBottomText(i, text(DefaultBottomText));
  AnimationRestart();
  return i;
}

// An index equal to ImageCount() takes the append branch of InsertRecord.
int32_t TVexlaneMView::AppendImage() { return InsertImage(ImageCount()); }
int32_t TVexlaneMView::AppendImage(TStream* Stream) { return InsertImage(ImageCount(), Stream); }
int32_t TVexlaneMView::AppendImage(TVXBitmap* Bitmap) { return InsertImage(ImageCount(), Bitmap); }
int32_t TVexlaneMView::AppendImage(TBitmap* Bitmap) { return InsertImage(ImageCount(), Bitmap); }
int32_t TVexlaneMView::AppendImage(int32_t Width, int32_t Height, TVXPixelFormat PixelFormat) {
  return InsertImage(ImageCount(), Width, Height, PixelFormat);
}
int32_t TVexlaneMView::AppendImage(const std::string& FileName) { return InsertImage(ImageCount(), FileName); }
int32_t TVexlaneMView::AppendImage(const std::string& FileName, bool LoadOnDemand,
                                   TVXVexlaneMViewDefaultText DefaultTopText,
                                   TVXVexlaneMViewDefaultText DefaultInfoText,
                                   TVXVexlaneMViewDefaultText DefaultBottomText, bool bSelectIt) {
  return InsertImage(ImageCount(), FileName, LoadOnDemand, DefaultTopText, DefaultInfoText, DefaultBottomText,
                     bSelectIt);
}

// Cuts cells row by row from the top-left: a 300x200 grid with 100x100 cells yields 6 images. A
// maxCount of 0 or less sets no limit, and the return value is the number of images added.
int32_t TVexlaneMView::AppendSplit(TVXBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount) {
  // A cell side below 1 would never leave the grid.
  if (SourceGrid == nullptr || cellWidth < 1 || cellHeight < 1) return 0;
  int32_t count = 0;
  for (int32_t y = 0; y < SourceGrid->Height(); y += cellHeight) {
    for (int32_t x = 0; x < SourceGrid->Width(); x += cellWidth) {
      const int32_t i = AppendImage();
      if (i < 0) return count;  // a handler deleted it
      SetImageRect(i, SourceGrid, x, y, x + cellWidth - 1, y + cellHeight - 1);
      ++count;
      if (maxCount > 0 && count >= maxCount) return count;
    }
  }
  return count;
}

// ---------------------------------------------------------------------------
// Deletion

bool TVexlaneMView::DeleteOne(int32_t idx, bool keepSelection) {
  SetPlaying(false);
  const TVXImageInfo* record = Rec(idx);
  if (record == nullptr) return false;
  const int32_t countBefore = ImageCount();
  const TVXImageInfo* selected = Rec(fSelectedItem);
  // Checked before the handler runs, because the handler may change both the selection and the
  // count.
  const bool lastSelected = fSelectedItem == idx && idx == countBefore - 1;
  if (!keepSelection) ClearSelection();
  // The handler may delete or insert images, this one too: the deletion
  // goes on with the record where it then stands, as does the selection.
  const TRecordWatch deleting(this, record, false);
  const TRecordWatch keep(this, selected, false);
  if (OnDestroyImage) OnDestroyImage(this, idx);
  idx = deleting.Index(idx);
  if (idx < 0) return false;
  bool unreported = false;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    TVXImageInfo* r = fImageInfo[size_t(idx)].get();
    if (r->image != nullptr) fImageList->Delete(r->image);
    if (r->cacheImage != nullptr) fCacheList->Delete(r->cacheImage);
    // Every watch on this record is set to null, and unreported picks up a watch left by an
    // insertion still in progress.
    for (TWatchedRecord& w : fWatchedRecords)
      if (w.Record == r) {
        unreported = unreported || w.Unreported;
        w.Record = nullptr;
      }
    LoadIndexesDeleted(idx);
    fImageInfo.erase(fImageInfo.begin() + idx);
  }
  if (!keepSelection) {
    // The selected image keeps its selection; when it was this one, the one
    // that takes its place (the new last one when it was the last).
    int32_t ns = selected != nullptr ? keep.Index(-1) : -1;
    // When the selected image itself went, the one now at its index takes over: with 5 images,
    // deleting the selected index 2 selects the image that was at 3, and deleting index 4 selects
    // the new last one at 3.
    if (selected != nullptr && ns < 0) ns = lastSelected ? ImageCount() - 1 : std::min(idx, ImageCount() - 1);
    if (ns >= 0) SelectCore(ns);
    if (fAnimation && !unreported) fAnimation->DeleteImage(idx);
  }
  // A record whose insertion its listeners never heard of goes unreported
  // too: they would drop another image's data.
  if (!unreported) ReportOp(2, idx, 0);
  return true;
}

bool TVexlaneMView::DeleteImage(int32_t idx) {
  if (!DeleteOne(idx, false)) return false;
  UpdateEx(false, fSelectedImageAlwaysVisible);
  return true;
}

void TVexlaneMView::DeleteSelectedImages() {
  if (fDisplayMode == mdSingle) {
    // The frame on screen, which seeking moves without the selection.
    DeleteOne(fFrame, false);
  } else if (!fEnableMultiSelect) {
    if (fSelectedItem >= 0) DeleteOne(fSelectedItem, false);
  } else {
    // Copied before any deletion, since each DeleteOne clears the selection, and deleted from the
    // highest index down so that pending indexes do not shift.
    std::vector<int32_t> sel = fMultiSelectedImages;
    std::sort(sel.begin(), sel.end());
    for (size_t i = sel.size(); i-- > 0;) DeleteOne(sel[i], false);
  }
  UpdateEx(false, fSelectedImageAlwaysVisible);
}

// Deletes from the end so that each index is still valid, keeping the selection because it was
// cleared once up front; the animation is not told image by image.
void TVexlaneMView::DeleteAllImages() {
  SetPlaying(false);
  ClearSelection();
  for (int32_t i = ImageCount() - 1; i >= 0; --i) DeleteOne(i, true);
  fPriorHSIDX = 0;
}

// ---------------------------------------------------------------------------
// Per-image properties

const TVXImageInfo* TVexlaneMView::ImageInfo(int32_t idx) const { return Rec(idx); }

std::string TVexlaneMView::ImageFileName(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->Filename : std::string();
}

void TVexlaneMView::SetImageFileName(int32_t idx, const std::string& Value) {
  if (TVXImageInfo* r = Rec(idx)) {
    r->Filename = Value;
    // A file name and an ID exclude each other: setting one resets the other.
    r->ID = -1;
  }
}

int32_t TVexlaneMView::ImageID(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->ID : -1;
}

void TVexlaneMView::SetImageID(int32_t idx, int32_t Value) {
  if (TVXImageInfo* r = Rec(idx)) {
    r->ID = Value;
    r->Filename.clear();
  }
}

// Measures the text on a 1x1 bitmap in the given font and only ever raises the gap. A gap of 12
// and a text height of 14 give 14 + fTextMargin + Extra, because 12 < 16.
void TVexlaneMView::RaiseGap(int32_t& Gap, TFont* Font, const std::string& Text, int32_t Extra) {
  TBitmap measure(1, 1);
  measure.Canvas()->Font()->Assign(Font);
  const int32_t th = measure.Canvas()->TextHeight(Text);
  if (Gap < th + 2) Gap = th + fTextMargin + Extra;
}

std::string TVexlaneMView::ImageTopText(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->TopText : std::string();
}

void TVexlaneMView::SetImageTopText(int32_t idx, const std::string& Value) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  r->TopText = Value;
  RaiseGap(fUpperGap, fTopTextFont.get(), Value, 2);
}

std::string TVexlaneMView::ImageBottomText(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->BottomText : std::string();
}

void TVexlaneMView::SetImageBottomText(int32_t idx, const std::string& Value) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  r->BottomText = Value;
  // The vxmsACD style reserves 4 pixels below the bottom text instead of 2.
  RaiseGap(fBottomGap, fBottomTextFont.get(), Value, fStyle == vxmsACD ? 4 : 2);
}

std::string TVexlaneMView::ImageInfoText(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->InfoText : std::string();
}

void TVexlaneMView::SetImageInfoText(int32_t idx, const std::string& Value) {
  if (TVXImageInfo* r = Rec(idx)) r->InfoText = Value;
}

TColor TVexlaneMView::ImageBackground(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->Background : TColor(0);
}

void TVexlaneMView::SetImageBackground(int32_t idx, TColor Value) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  r->Background = Value;
  ClearImageCache(idx);
  UpdateEx(false, false);
}

int32_t TVexlaneMView::ImageTag(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->tag : -1;
}

void TVexlaneMView::SetImageTag(int32_t idx, int32_t Value) {
  if (TVXImageInfo* r = Rec(idx)) r->tag = Value;
}

void* TVexlaneMView::ImageUserPointer(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->userPointer : nullptr;
}

void TVexlaneMView::SetImageUserPointer(int32_t idx, void* Value) {
  if (TVXImageInfo* r = Rec(idx)) r->userPointer = Value;
}

double TVexlaneMView::ImageDelayTime(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->DTime : 0;
}

void TVexlaneMView::SetImageDelayTime(int32_t idx, double Value) {
  if (TVXImageInfo* r = Rec(idx)) r->DTime = Value;
}

// A FileSize of -1 marks a lookup that failed, so it is not tried again. A failure also zeroes
// both dates.
void TVexlaneMView::FileDetails(TVXImageInfo& r) {
  if (r.FileSize == -1) return;
  int64_t size = 0;
  double c = 0, e = 0;
  if (!r.Filename.empty() && VXGetFileDetails(r.Filename, size, c, e)) {
    r.FileSize = size;
    r.CreateDate = c;
    r.EditDate = e;
  } else {
    r.FileSize = -1;
    r.CreateDate = 0;
    r.EditDate = 0;
  }
}

double TVexlaneMView::ImageCreateDate(int32_t idx) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return 0;
  // The file is looked up lazily the first time the date is still 0.
  if (r->CreateDate == 0) FileDetails(*r);
  return r->CreateDate;
}

void TVexlaneMView::SetImageCreateDate(int32_t idx, double Value) {
  if (TVXImageInfo* r = Rec(idx)) r->CreateDate = Value;
}

double TVexlaneMView::ImageEditDate(int32_t idx) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return 0;
  if (r->EditDate == 0) FileDetails(*r);
  return r->EditDate;
}

void TVexlaneMView::SetImageEditDate(int32_t idx, double Value) {
  if (TVXImageInfo* r = Rec(idx)) r->EditDate = Value;
}

int64_t TVexlaneMView::ImageFileSize(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->FileSize : -1;
}

void TVexlaneMView::SetImageFileSize(int32_t idx, int64_t Value) {
  if (TVXImageInfo* r = Rec(idx)) r->FileSize = Value;
}

TVXSourceType TVexlaneMView::ImageSourceType(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r ? r->SourceType : vxstDefault;
}

std::string TVexlaneMView::GetImageFileTypeName(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  if (r == nullptr || r->Filename.empty()) return std::string();
  SHFILEINFOW info;
  // Empty when there is no file name or the shell lookup fails.
  if (!SHGetFileInfoW(r->Filename.c_str(), 0, &info, sizeof info, SHGFI_TYPENAME)) return std::string();
  return info.szTypeName;
}

int32_t TVexlaneMView::GetImageKind(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return 0;
  // Returns 2 for a folder icon, 0 for a readable file extension and 1 for anything else; 0 also
  // when there is no record.
  if (r->SourceType == vxstFolderIcon) return 2;
  return VXIsReadableExtension(r->Filename, false) ? 0 : 1;
}

// ---------------------------------------------------------------------------
// Selection

void TVexlaneMView::SelectCore(int32_t idx) {
  fChangedSel = false;
  if (fPlaying || Rec(idx) == nullptr) return;
  // The old focused item gives up its bitmap before the focus moves.
  if (fSelectedItem >= 0) ReleaseSelectedBitmap();
  bool listed = false;
  if (fEnableMultiSelect) {
    if (!fMultiSelecting) {
      for (int32_t i : fMultiSelectedImages) DoImageDeselect(i);
      fMultiSelectedImages.clear();
    } else if (!fSelectImages) {
      auto at = std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx);
      if (at != fMultiSelectedImages.end()) {
        const bool mayRemove = (fMultiSelectionOptions & VXMultiOpt(vxmoLeaveOneSelected)) == 0 ||
                               fMultiSelectedImages.size() > 1;
        if (mayRemove) {
          DoImageDeselect(idx);
          fMultiSelectedImages.erase(at);
          if (!fSelectInclusive) {
            fSelectedItem = -1;
            fChangedSel = true;
            return;
          }
        } else {
          listed = true;
        }
      }
    }
    // A sole image kept by vxmoLeaveOneSelected is not pushed again.
    if (!listed) fMultiSelectedImages.push_back(idx);
    fChangedSel = true;
  }
  if (fSelectImages) {
    fSelectedItem = -1;
  } else {
    fSelectedItem = idx;
    ForgetSelectedBitmap();
    CallBitmapChangeEvents();
    DoImageSelect(idx);
  }
  fChangedSel = true;
}

void TVexlaneMView::ClearSelection() {
  ReleaseSelectedBitmap();
  if (fEnableMultiSelect) {
    for (int32_t i : fMultiSelectedImages) DoImageDeselect(i);
    fMultiSelectedImages.clear();
  } else if (fSelectedItem >= 0) {
    DoImageDeselect(fSelectedItem);
  }
  // Runs in single mode too, so the list is always empty afterwards.
  fMultiSelectedImages.clear();
  fSelectedItem = -1;
}

void TVexlaneMView::SetSelectedImage(int32_t idx) {
  if (fPlaying || Rec(idx) == nullptr) return;
  // Picking the focused image again does nothing, except while multi-selecting, where SelectCore
  // toggles it.
  if (idx == fSelectedItem && !fMultiSelecting) return;
  SelectCore(idx);
  fPriorHSIDX = idx;
  if (!fSelectImages) UpdateEx(false, fSelectedImageAlwaysVisible);
}

// Runs SelectCore in batch mode so the image is added without clearing or toggling, then makes it
// the focused item directly; batch mode skips DoImageSelect.
void TVexlaneMView::SelectImage(int32_t idx) {
  if (Rec(idx) != nullptr && !IsSelected(idx)) {
    const bool oldBatch = fSelectImages, oldMulti = fMultiSelecting;
    fSelectImages = true;
    fMultiSelecting = true;
    SetSelectedImage(idx);
    fSelectImages = oldBatch;
    fMultiSelecting = oldMulti;
    fSelectedItem = idx;
    ForgetSelectedBitmap();
    CallBitmapChangeEvents();
  }
  UpdateEx(false, false);
}

void TVexlaneMView::UnSelectImage(int32_t idx) {
  if (Rec(idx) != nullptr && IsSelected(idx)) {
    if (idx == fSelectedItem) {
      ReleaseSelectedBitmap();
      ClearImageCache(idx);
      fSelectedItem = -1;
    }
    fMultiSelectedImages.erase(std::remove(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx),
                               fMultiSelectedImages.end());
    DoImageDeselect(idx);
  }
  UpdateEx(false, false);
}

void TVexlaneMView::ToggleSelectImage(int32_t idx) {
  if (Rec(idx) == nullptr) return;
  if (IsSelected(idx))
    UnSelectImage(idx);
  else
    SelectImage(idx);
}

void TVexlaneMView::DeSelect() {
  ClearSelection();
  UpdateEx(false, false);
}

// From here until EndSelectImages, selections only add to the list, and EndSelectImages focuses
// the last one added.
void TVexlaneMView::BeginSelectImages() {
  ClearSelection();
  fSelectImages = true;
  fMultiSelecting = true;
}

void TVexlaneMView::EndSelectImages() {
  fSelectImages = false;
  fMultiSelecting = false;
  if (!fMultiSelectedImages.empty()) {
    fSelectedItem = fMultiSelectedImages.back();
    ForgetSelectedBitmap();
  }
  CallBitmapChangeEvents();
  UpdateEx(false, false);
}

bool TVexlaneMView::IsSelected(int32_t idx) const {
  if (idx < 0) return false;
  return idx == fSelectedItem ||
         std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) != fMultiSelectedImages.end();
}

int32_t TVexlaneMView::GetMultiSelectedImages(int32_t index) const {
  if (fEnableMultiSelect) {
    // In single mode the focused item appears as a one-entry list at index 0.
    return index >= 0 && index < int32_t(fMultiSelectedImages.size()) ? fMultiSelectedImages[size_t(index)] : -1;
  }
  return index == 0 && fSelectedItem >= 0 ? fSelectedItem : -1;
}

int32_t TVexlaneMView::MultiSelectedImagesCount() const {
  if (fEnableMultiSelect) return int32_t(fMultiSelectedImages.size());
  return fSelectedItem >= 0 ? 1 : 0;
}

std::vector<int32_t> TVexlaneMView::MultiSelectedImagesList() const {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < MultiSelectedImagesCount(); ++i) r.push_back(GetMultiSelectedImages(i));
  return r;
}

// Without this call the list stays in selection order, which EndSelectImages relies on for its
// last entry.
void TVexlaneMView::MultiSelectSortList() { std::sort(fMultiSelectedImages.begin(), fMultiSelectedImages.end()); }

void TVexlaneMView::SelectAll() {
  if (!fEnableMultiSelect) return;
  ClearSelection();
  const bool old = fMultiSelecting;
  fMultiSelecting = true;
  // The list was just cleared, so each call appends and focuses the image, firing one select event
  // for each; the last image ends up focused.
  for (int32_t i = 0; i < ImageCount(); ++i) SelectCore(i);
  fMultiSelecting = old;
  UpdateEx(false, false);
}

void TVexlaneMView::CopySelection(TVexlaneMView* SourceMView) {
  // Copies by index and only between lists of equal length.
  if (SourceMView == nullptr || SourceMView->ImageCount() != ImageCount() || !fEnableMultiSelect) return;
  ClearSelection();
  const bool old = fMultiSelecting;
  fMultiSelecting = true;
  for (int32_t i = 0; i < ImageCount(); ++i)
    if (SourceMView->IsSelected(i)) SelectCore(i);
  fMultiSelecting = old;
  UpdateEx(false, false);
}
