// Filling the viewer from a folder or from the frames of a multi-frame file,
// sorting by a key or by the caller's comparison, moving images one by one
// or as a group, the three texts of every image, and blank-page removal.
#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/dircontent.h"
#include "core/streams.h"
#include "core/streamutils.h"
#include "io/filecounts.h"
#include "io/fileformats.h"
#include "io/gif_frame.h"
#include "mview/frame_sources.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "proc/proc.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The comma-separated items of Text, lower-cased and trimmed; empty items
// are left out.
std::vector<std::string> SplitList(const std::string& Text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    const size_t a = cur.find_first_not_of(" \t");
    const size_t b = cur.find_last_not_of(" \t");
    if (a != std::string::npos) out.push_back(Lower(cur.substr(a, b - a + 1)));
    cur.clear();
  };
  for (char c : Text) {
    if (c == ',')
      flush();
    else
      cur += c;
  }
  flush();
  return out;
}

bool Listed(const std::vector<std::string>& L, const std::string& s) {
  return std::find(L.begin(), L.end(), s) != L.end();
}

// The extension of a bare name without the dot ("" without one).
std::string ExtensionOf(const std::string& Name) {
  // Only the part after the last dot is returned: "a.tar.gz" gives "gz".
  const size_t dot = Name.rfind('.');
  if (dot == std::string::npos) return "";
  return Name.substr(dot + 1);
}

// The part of a path after its last separator.
std::string NameWithoutPath(const std::string& Path) {
  // Only '/' and '\\' count as separators here; a drive colon does not.
  const size_t p = Path.find_last_of("/\\");
  return p == std::string::npos ? Path : Path.substr(p + 1);
}

// The extension with the dot of a path's last component.
std::string DotExtension(const std::string& Path) {
  // The dot is searched only in the last component, so "dir.x/file" gives "".
  const std::string n = NameWithoutPath(Path);
  const size_t dot = n.rfind('.');
  return dot == std::string::npos ? std::string() : n.substr(dot);
}

int32_t Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int32_t CompareTextCS(const std::string& A, const std::string& B, bool CaseSensitive) {
  // Any comparison result is reduced to -1, 0 or 1. Case-insensitive comparison lower-cases both
  // strings byte by byte.
  if (CaseSensitive) return Sign(A.compare(B));
  return Sign(Lower(A).compare(Lower(B)));
}

template <class T>
int32_t CompareValues(T A, T B) {
  // Only < is used, so NaN compares equal to anything.
  return A < B ? -1 : (B < A ? 1 : 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling

void TVexlaneMView::FillFromDirectory(const std::string& Directory, int32_t Limit, bool AllowUnknownFormats,
                                      const std::string& ExcludeExtensions, bool DetectFileFormat,
                                      const std::string& FilterMask, bool IncludeVideoFiles, bool LoadOnDemand,
                                      TVXVexlaneMViewDefaultText DefaultTopText,
                                      TVXVexlaneMViewDefaultText DefaultInfoText,
                                      TVXVexlaneMViewDefaultText DefaultBottomText, bool bShowHiddenFiles,
                                      bool bShowFolders) {
  TVexlaneMIO* mio = GetMIO();
  // Paint is locked and the animation detached for the whole fill. On an exception, the paint is
  // unlocked, the view updated and the exception thrown again; the end-of-fill steps run only
  // after a normal end.
  LockPaint();
  bool normalEnd = false;
  try {
    const TAnimationDetach detached(this);
    mio->SetAborting(false);
    const std::vector<std::string> excluded = SplitList(ExcludeExtensions);
    const std::vector<std::string> filter = SplitList(FilterMask);
    std::string folder = Directory;
    // Only '/' is checked, so a path ending in '\\' still gets a '/' appended.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    const std::string pattern = folder + "*";

    int32_t counted = 0;
    // The counting pass runs only when progress is reported for an immediate load. It counts every
    // entry the directory returns, up to Limit, before any filtering.
    if (!LoadOnDemand && fOnProgress) {
      TVXDirContent counter(pattern);
      std::string name;
      while ((Limit < 0 || counted < Limit) && counter.GetItem(name, true, bShowFolders, bShowHiddenFiles))
        ++counted;
    }

    TVXDirContent dir(pattern);
    std::string name;
    int32_t enumerated = 0, added = 0;
    while (true) {
      // Progress is computed over raw entries before the next one is fetched: 50 of 200 reports
      // 25.
      if (!LoadOnDemand && fOnProgress && counted > 0) fOnProgress(this, MulDiv(enumerated, 100, counted));
      if (!dir.GetItem(name, true, bShowFolders, bShowHiddenFiles)) break;
      ++enumerated;
      const std::string full = folder + name;
      const bool isFolder = dir.IsFolder();
      // Folders are always accepted. A file must be a candidate whose lower-cased extension is not
      // excluded and, when a filter is given, is listed in it.
      bool accept = isFolder;
      if (!isFolder) {
        const std::string ext = Lower(ExtensionOf(name));
        const bool candidate = AllowUnknownFormats || (DetectFileFormat && VXFindFileFormat(full, false) > 0) ||
                               VXIsReadableExtension(full, IncludeVideoFiles);
        accept = candidate && !Listed(excluded, ext) && (filter.empty() || Listed(filter, ext));
      }
      if (!accept) continue;
      // Limit counts only images actually added, and the abort flag is checked before each one.
      if ((Limit >= 0 && added >= Limit) || mio->Aborting()) break;
      bool allow = true;
      if (OnImageAdd)
        OnImageAdd(this, ImageCount(), full, isFolder, dir.IsHiddenFile(), dir.FileSizeBytes(), dir.CreateDate(),
                   dir.EditDate(), allow);
      // An image vetoed by the handler does not count toward Limit.
      if (!allow) continue;
      const int32_t i =
          AppendImage(full, LoadOnDemand, DefaultTopText, DefaultInfoText, DefaultBottomText, false);
      // A handler of the insertion's events may have deleted images, this
      // one too: the fill ends there.
      TVXImageInfo* r = Rec(i);
      if (r == nullptr) break;
      // The directory's size and dates are stored, so that macros and sorting need not look them
      // up later.
      r->FileSize = dir.FileSizeBytes();
      r->CreateDate = dir.CreateDate();
      r->EditDate = dir.EditDate();
      if (isFolder) r->SourceType = vxstFolderIcon;
      ++added;
    }
    // The last image added ends up selected.
    if (ImageCount() > 0) SetSelectedImage(ImageCount() - 1);
    normalEnd = true;
  } catch (...) {
    UnLockPaint();
    Update();
    throw;
  }
  UnLockPaint();
  Update();
  if (normalEnd) {
    // The fill is recorded as sorted by filename, ascending.
    fCurrentOrderBy = vxsbFilename;
    fCurrentAscending = true;
    if (!LoadOnDemand && fOnFinishWork) fOnFinishWork(this);
  }
}

void TVexlaneMView::LoadFromFileOnDemand(const std::string& FileName, bool Append) {
  LockPaint();
  try {
    const TAnimationDetach detached(this);
    GetMIO()->SetAborting(false);
    // The frames of a GIF are composed in turn into pictures of its screen:
    // all of them are weighed against the load limit before the viewer
    // changes, so that a file beyond it is refused at once.
    // The pictures of the frames of other multi-frame files are weighed
    // together in the same way, as much of each as the viewer keeps.
    if (VXFindFileFormat(FileName, false) == 2) {
      TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
      TVXBufferedReadStream buffered(&file, 65536, false);
      TVXGIFIndex frames;
      VXWeighGIFFrames(&buffered, frames);
    } else {
      VXWeighFileFrames(FileName, VXFrameFileType(FileName), LoadSettings());
    }
    int32_t base = 0;
    // Append adds the frames after the existing images; otherwise the viewer is cleared after the
    // weighing, so a refused file leaves it unchanged.
    if (!Append)
      Clear();
    else
      base = ImageCount();
    const int32_t n = VXGetFileImageCount(FileName);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t at = InsertImageEx(base + i);
      TVXImageInfo* r = Rec(at);
      if (r == nullptr) break;  // a handler deleted it
      // Each frame becomes a record named "file::i", for example "a.tif::0" and "a.tif::1".
      r->Filename = FileName + "::" + std::to_string(i);
    }
  } catch (...) {
    UnLockPaint();
    throw;
  }
  UnLockPaint();
}

// ---------------------------------------------------------------------------
// Sorting

int32_t TVexlaneMView::CompareEntries(int32_t A, int32_t B) {
  // A plain comparison function takes precedence over the callable form, and either one replaces
  // the built-in keys.
  if (fCurrentCompare != nullptr) return fCurrentCompare(A, B);
  if (fCurrentCompareEx) return fCurrentCompareEx(A, B);
  const TVXImageInfo* a = Rec(A);
  const TVXImageInfo* b = Rec(B);
  const TVXVexlaneMViewSortBy key = fCurrentOrderBy;
  const bool cs = fCurrentCaseSensitive;
  int32_t r = 0;
  const bool fa = a->SourceType == vxstFolderIcon, fb = b->SourceType == vxstFolderIcon;
  // Folders sort before files; the negation at the end also puts them after files when descending.
  if (fa != fb) {
    r = fa ? -1 : 1;
  } else if (fa && (key == vxsbFilename || key == vxsbImageSize || key == vxsbFilenameWithoutPath ||
                    key == vxsbFileExtension || key == vxsbFileSize || key == vxsbFileType)) {
    // Between two folders, for the name, size and type keys, the drives folder comes first and the
    // rest sort by name. For any other key, folder pairs fall through to the switch below.
    const bool da = Lower(a->Filename) == Lower(VXF_DRIVES_FOLDER);
    const bool db = Lower(b->Filename) == Lower(VXF_DRIVES_FOLDER);
    if (da)
      r = -1;
    else if (db)
      r = 1;
    else
      r = CompareTextCS(a->Filename, b->Filename, cs);
  } else {
    switch (key) {
      case vxsbFilename:
        r = CompareTextCS(a->Filename, b->Filename, cs);
        break;
      case vxsbTopText:
        r = CompareTextCS(ExpandMacro(A, a->TopText), ExpandMacro(B, b->TopText), cs);
        break;
      case vxsbBottomText:
        r = CompareTextCS(ExpandMacro(A, a->BottomText), ExpandMacro(B, b->BottomText), cs);
        break;
      case vxsbInfoText:
        r = CompareTextCS(ExpandMacro(A, a->InfoText), ExpandMacro(B, b->InfoText), cs);
        break;
      case vxsbImageSize:
        // The areas are multiplied in 64 bits, since 50000 x 50000 would overflow 32 bits.
        r = CompareValues(int64_t(GetImageOriginalWidth(A)) * GetImageOriginalHeight(A),
                          int64_t(GetImageOriginalWidth(B)) * GetImageOriginalHeight(B));
        break;
      case vxsbFilenameWithoutPath:
        r = CompareTextCS(NameWithoutPath(a->Filename), NameWithoutPath(b->Filename), cs);
        break;
      case vxsbFileExtension:
        // Extensions are always compared without regard to case.
        r = CompareTextCS(DotExtension(a->Filename), DotExtension(b->Filename), false);
        break;
      case vxsbFileSize: {
        // A size not known yet (0) is looked up first, as the dates are.
        TVXImageInfo* ma = Rec(A);
        TVXImageInfo* mb = Rec(B);
        if (ma->FileSize == 0) FileDetails(*ma);
        if (mb->FileSize == 0) FileDetails(*mb);
        r = CompareValues(ma->FileSize, mb->FileSize);
        break;
      }
      case vxsbCreateDate:
        r = CompareValues(ImageCreateDate(A), ImageCreateDate(B));
        break;
      case vxsbEditDate:
        r = CompareValues(ImageEditDate(A), ImageEditDate(B));
        break;
      case vxsbFileType: {
        auto typeName = [&](const TVXImageInfo* x) {
          const int32_t t = x->FileTypeIndex;
          // fFileTypeList is filled only by Sort for vxsbFileType; an index outside it gives an
          // empty name.
          return t >= 0 && t < int32_t(fFileTypeList.size()) ? fFileTypeList[size_t(t)] : std::string();
        };
        r = CompareTextCS(typeName(a), typeName(b), false);
        break;
      }
      case vxsbCustom:
      case vxsbNone:
        r = 0;
        break;
    }
    // Ties on these keys are broken by the full filename; ties on the text keys are not.
    if (r == 0 && (key == vxsbImageSize || key == vxsbFileExtension || key == vxsbFileSize ||
                   key == vxsbCreateDate || key == vxsbEditDate || key == vxsbFileType))
      r = CompareTextCS(a->Filename, b->Filename, cs);
  }
  return fCurrentAscending ? r : -r;
}

void TVexlaneMView::SortDriver() {
  if (ImageCount() == 0) return;
  SetPlaying(false);
  // Playback stops and the selection is cleared, then restored to the index it held before
  // sorting.
  const int32_t selected = fSelectedItem;
  DeSelect();
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    // The whole sort runs under the lock. The swap exchanges record pointers and reports each
    // exchange, and the comparison reads fImageInfo by index, so it sees each swap at once.
    VXQuickSort(
        ImageCount(),
        [this](int32_t A, int32_t B) {
          if (A == B) return;
          std::swap(fImageInfo[size_t(A)], fImageInfo[size_t(B)]);
          ReportOp(4, A, B);
        },
        [this](int32_t A, int32_t B) { return CompareEntries(A, B); });
  }
  if (selected >= 0) SetSelectedImage(selected);
  UpdateEx(true, fSelectedImageAlwaysVisible);
}

void TVexlaneMView::Sort(TVXVexlaneMViewSortBy OrderBy, bool Ascending, bool CaseSensitive) {
  fFileTypeList.clear();
  // For the file type key, each image's type name is computed once, and the record's FileTypeIndex
  // points to it, so the index travels with its record through the swaps.
  if (OrderBy == vxsbFileType) {
    for (int32_t i = 0; i < ImageCount(); ++i) {
      fFileTypeList.push_back(GetImageFileTypeName(i));
      fImageInfo[size_t(i)]->FileTypeIndex = i;
    }
  }
  fCurrentOrderBy = OrderBy;
  fCurrentAscending = Ascending;
  fCurrentCaseSensitive = CaseSensitive;
  fCurrentCompare = nullptr;
  fCurrentCompareEx = nullptr;
  try {
    // vxsbCustom and vxsbNone record the order without sorting. The type list is cleared on both a
    // normal and an exceptional exit.
    if (OrderBy != vxsbCustom && OrderBy != vxsbNone) SortDriver();
  } catch (...) {
    fFileTypeList.clear();
    throw;
  }
  fFileTypeList.clear();
}

void TVexlaneMView::Sort(TVXSortCompare Compare) {
  // The comparison is kept only for the duration of the sort, which is recorded as custom and
  // ascending.
  fCurrentCompare = Compare;
  fCurrentCompareEx = nullptr;
  fCurrentOrderBy = vxsbCustom;
  fCurrentAscending = true;
  try {
    SortDriver();
  } catch (...) {
    fCurrentCompare = nullptr;
    throw;
  }
  fCurrentCompare = nullptr;
}

void TVexlaneMView::Sort(TVXSortCompareEx CompareEx) {
  fCurrentCompare = nullptr;
  fCurrentCompareEx = std::move(CompareEx);
  fCurrentOrderBy = vxsbCustom;
  fCurrentAscending = true;
  try {
    SortDriver();
  } catch (...) {
    fCurrentCompareEx = nullptr;
    throw;
  }
  fCurrentCompareEx = nullptr;
}

// ---------------------------------------------------------------------------
// Moving

void TVexlaneMView::MoveImage(int32_t idx, int32_t destination) {
  const int32_t count = ImageCount();
  if (idx < 0 || idx >= count || destination < 0 || idx == destination) return;
  SetPlaying(false);
  // A destination past the end means the last place.
  const int32_t finalIdx = destination < count ? destination : count - 1;
  std::vector<int32_t> multi = fMultiSelectedImages;
  // The multi-selection is remapped to match the move: with idx 2 and destination 5 in 8 images,
  // the moved image becomes 5, image 4 becomes 3, and image 6 becomes 5 after the removal, then 6
  // after the insertion.
  for (int32_t& a : multi) {
    if (a == idx) {
      a = finalIdx;
    } else {
      const int32_t b = a > idx ? a - 1 : a;
      a = b >= destination ? b + 1 : b;
    }
  }
  const int32_t selected = fSelectedItem;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    std::unique_ptr<TVXImageInfo> e = std::move(fImageInfo[size_t(idx)]);
    fImageInfo.erase(fImageInfo.begin() + idx);
    // The insertion index applies to the list that has already lost idx.
    if (destination < count)
      fImageInfo.insert(fImageInfo.begin() + destination, std::move(e));
    else
      fImageInfo.push_back(std::move(e));
  }
  ReportOp(3, idx, destination);
  // Without a multi-selection, the same index is selected again; with one, the first remapped
  // member becomes the selected item.
  if (multi.empty()) {
    ClearSelection();
    if (selected >= 0) SelectCore(selected);
  } else {
    ReleaseSelectedBitmap();
    fMultiSelectedImages = multi;
    fSelectedItem = multi.front();
    ForgetSelectedBitmap();
  }
  UpdateEx(true, fSelectedImageAlwaysVisible);
}

void TVexlaneMView::MoveSelectedImagesTo(int32_t beforeImage, bool bUseDisplayOrder) {
  const int32_t count = ImageCount();
  if (beforeImage < 0 || beforeImage > count) return;
  SetPlaying(false);
  // Display order sorts the selection by index; otherwise its members are placed in selection
  // order. With no multi-selection, the single selected item is moved.
  if (bUseDisplayOrder) std::sort(fMultiSelectedImages.begin(), fMultiSelectedImages.end());
  std::vector<int32_t> group = fMultiSelectedImages;
  const bool single = group.empty() && fSelectedItem >= 0;
  if (single) group.push_back(fSelectedItem);
  if (group.empty()) return;
  ReleaseSelectedBitmap();
  const int32_t selected = fSelectedItem;
  const std::vector<int32_t> originalGroup = group;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    // Emptied slots hold nullptr until all members are placed.
    std::vector<TVXImageInfo*> members;
    // Members are held by record pointer, because their indices change as they are moved.
    for (int32_t g : group) members.push_back(Rec(g));
    int32_t at = beforeImage;
    for (TVXImageInfo* m : members) {
      if (m == nullptr) continue;
      // Each member's slot is emptied and left as nullptr, and the member is inserted at 'at', so
      // earlier positions do not shift. With 5 images, group {0, 1} and beforeImage 3, the list
      // becomes [null, null, 2, m0, m1, 3, 4], then [2, m0, m1, 3, 4].
      auto cur = std::find_if(fImageInfo.begin(), fImageInfo.end(),
                              [m](const std::unique_ptr<TVXImageInfo>& p) { return p.get() == m; });
      if (cur == fImageInfo.end()) continue;
      std::unique_ptr<TVXImageInfo> e = std::move(*cur);
      fImageInfo.insert(fImageInfo.begin() + std::min<ptrdiff_t>(at, ptrdiff_t(fImageInfo.size())), std::move(e));
      ++at;
    }
    fImageInfo.erase(std::remove(fImageInfo.begin(), fImageInfo.end(), nullptr), fImageInfo.end());
    // The members' new indices are found again by pointer.
    for (size_t k = 0; k < group.size(); ++k) {
      for (int32_t i = 0; i < ImageCount(); ++i)
        if (fImageInfo[size_t(i)].get() == members[k]) group[k] = i;
    }
  }
  ReportOp(5, selected, beforeImage, originalGroup);
  // The first member becomes the selected item.
  fSelectedItem = group.front();
  ForgetSelectedBitmap();
  if (single)
    fMultiSelectedImages.clear();
  else
    fMultiSelectedImages = group;
  UpdateEx(true, fSelectedImageAlwaysVisible);
}

// ---------------------------------------------------------------------------
// Texts and blank pages

void TVexlaneMView::SetAllText(TVXVexlaneMViewDefaultText TopText, TVXVexlaneMViewDefaultText InfoText,
                               TVXVexlaneMViewDefaultText BottomText) {
  // Updates stay locked while every image gets the three default texts; on an exception they are
  // unlocked and the exception is thrown again.
  LockUpdate();
  try {
    for (int32_t i = 0; i < ImageCount(); ++i) {
      SetImageTopText(i, VXDefaultTextMacro(TopText));
      SetImageInfoText(i, VXDefaultTextMacro(InfoText));
      SetImageBottomText(i, VXDefaultTextMacro(BottomText));
    }
  } catch (...) {
    UnLockUpdate();
    throw;
  }
  UnLockUpdate();
}

int32_t TVexlaneMView::RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight) {
  int32_t removed = 0;
  // The pages are walked from the start or from the end.
  int32_t i = LeftToRight ? 0 : ImageCount() - 1;
  while (i >= 0 && i < ImageCount()) {
    double d = 0;
    TVXBitmap* bmp = GetTVXBitmap(i);
    if (bmp != nullptr) {
      try {
        auto proc = TVexlaneProc::CreateFromBitmap(bmp);
        TRGB c{};
        const double per = proc->GetDominantColor(c);
        // d is the dominant colour's share as a fraction, with a negative result treated as 0; the
        // bitmap is released whether or not this throws.
        d = per < 0 ? 0 : per / 100.0;
      } catch (...) {
        ReleaseBitmap(i, false);
        throw;
      }
      ReleaseBitmap(i, false);
    }
    // A page is removed when its dominant colour covers more than 1 - Tolerance: a Tolerance of
    // 0.05 removes pages above 95 percent. An image without a bitmap has d 0 and is removed only
    // with a Tolerance above 1.
    if (1.0 - d < Tolerance) {
      DeleteImage(i);
      ++removed;
      // Going left to right, the next image moves into index i, so i stays put; going right to
      // left, i steps down.
      if (!LeftToRight) --i;
    } else {
      // Without Complete, the walk stops at the first page that is not blank, so only leading or
      // trailing blank pages are removed.
      if (!Complete) break;
      i += LeftToRight ? 1 : -1;
    }
  }
  return removed;
}
