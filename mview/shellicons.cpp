// The shell's icons as bitmaps, over the shell port (winui/win_shell.h).
#include "mview/shellicons.h"

#include "codecs/ico_handles.h"
#include "core/bitmap.h"
#include "mview/vexlanemview.h"
#include "platform/win_com.h"
#include "platform/win_files.h"
#include "resample/resample.h"
#include "winui/win_icon.h"
#include "winui/win_shell.h"

HIMAGELIST GetSystemImageList(int Kind) { return SHGetImageList(Kind); }

namespace {

// The jumbo list, fetched once for the process.
HIMAGELIST JumboList() {
  // This is a function-local static, so the list is fetched on the first call only. Every later
  // call gets back that same handle, null included.
  static HIMAGELIST list = GetSystemImageList(SHIL_JUMBO);
  return list;
}

// The icon of index i of the jumbo list into Bitmap; false when none.
bool JumboIcon(int i, TVXBitmap* Bitmap) {
  HICON icon = ImageList_GetIcon(JumboList(), i, ILD_IMAGE);
  if (!icon) return false;
  try {
    VXIconToBitmap(icon, Bitmap, false);
  } catch (...) {
    // A failed conversion leaves Bitmap freed. The empty check below then answers false and the
    // caller falls back.
    Bitmap->FreeImage(true);
  }
  // ImageList_GetIcon hands over a new icon that the caller must destroy, whether or not the
  // conversion worked.
  DestroyIcon(icon);
  return !Bitmap->IsEmpty();
}

}  // namespace

void GetFileIconBitmap(const std::string& FileName, TVXBitmap* Bitmap) {
  if (!Bitmap) return;
  SHFILEINFOW info;
  // SHGFI_SYSICONINDEX fills info.iIcon with the file's index in the system image list. When that
  // call fails or the jumbo list gives nothing, the shell-icon route below is taken.
  if (SHGetFileInfoW(FileName.c_str(), FILE_ATTRIBUTE_NORMAL, &info, sizeof info, SHGFI_SYSICONINDEX) &&
      JumboIcon(info.iIcon, Bitmap))
    return;
  VXShellIconToBitmap(FileName, Bitmap);
}

void GetDrivesFolderInfo(TVXBitmap* Bitmap, std::string& Name) {
  Name.clear();
  LPITEMIDLIST pidl = nullptr;
  SHFILEINFOW info;
  DWORD_PTR found = 0;
  if (SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidl) == S_OK) {
    const UINT flags = SHGFI_PIDL | SHGFI_DISPLAYNAME | (Bitmap ? SHGFI_SYSICONINDEX | SHGFI_ICON : 0);
    found = SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, flags);
    ILFree(pidl);
  }
  if (found) Name = info.szDisplayName;
  // This also covers a failed shell lookup and an empty display name.
  if (Name.empty()) Name = "This PC";
  if (!Bitmap) return;
  // Without a jumbo icon, the icon that SHGFI_ICON returned is converted instead. With no icon at
  // all, Bitmap is left empty.
  if (!(found && JumboIcon(info.iIcon, Bitmap))) {
    if (info.hIcon) {
      try {
        VXIconToBitmap(info.hIcon, Bitmap, false);
      } catch (...) {
        Bitmap->FreeImage(true);
      }
    } else {
      Bitmap->FreeImage(true);
    }
  }
  // SHGFI_ICON makes the shell hand over an icon that the caller must destroy, whether or not it
  // was used.
  if (info.hIcon) DestroyIcon(info.hIcon);
}

void VXDoubleBitmapSize(TVXBitmap* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  // For example, 32 x 32 becomes 64 x 64.
  VXResampleInPlace(Bitmap, rfNearest, Bitmap->Width() * 2, Bitmap->Height() * 2);
}

std::string VXDrivesFolderDisplayName() {
  std::string name;
  GetDrivesFolderInfo(nullptr, name);
  return name;
}
