// The shell's file information: a file's type name, the icons the shell
// shows for it (small, large and in the system image lists up to the
// 256 x 256 "jumbo" list), the drives folder ("This PC"), and the thumbnail
// the shell makes of a file.
//
// The answers come from the desktop by default (winui/shell_desktop.h): type
// names from shared-mime-info, icons from the Adwaita icon theme (hicolor as
// fallback), video thumbnails through the FFmpeg binding. A test replaces
// any of them with a provider function of its own, or makes the shell bare
// (VXHeadless::SetBareShell).
#pragma once
#include <functional>
#include <string>

#include "winui/win_types.h"

constexpr UINT SHGFI_LARGEICON = 0x000000000;
constexpr UINT SHGFI_SMALLICON = 0x000000001;
constexpr UINT SHGFI_PIDL = 0x000000008;
constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x000000010;
constexpr UINT SHGFI_ICON = 0x000000100;
constexpr UINT SHGFI_DISPLAYNAME = 0x000000200;
constexpr UINT SHGFI_TYPENAME = 0x000000400;
constexpr UINT SHGFI_SYSICONINDEX = 0x000004000;

struct SHFILEINFOW {
  HICON hIcon = nullptr;
  int iIcon = 0;
  DWORD dwAttributes = 0;
  char szDisplayName[260] = {};  // UTF-8 here
  char szTypeName[80] = {};      // UTF-8 here, cut at a character's end
};

// What the shell knows of pszPath (a path, or with SHGFI_PIDL an item list
// from SHGetSpecialFolderLocation). The path is a folder when it is one on
// disk, or with SHGFI_USEFILEATTRIBUTES when dwFileAttributes has
// FILE_ATTRIBUTE_DIRECTORY (the disk is then not asked).
//  - SHGFI_ICON: hIcon receives a new icon (32 x 32, or 16 x 16 with
//    SHGFI_SMALLICON) that the caller destroys (DestroyIcon);
//  - SHGFI_SYSICONINDEX: iIcon receives the icon's index in the system image
//    lists (SHGetImageList);
//  - SHGFI_DISPLAYNAME: the name shown for it (the last part of a path);
//  - SHGFI_TYPENAME: the name of its type ("PNG image"; "Folder").
// Non-zero when every asked part was found; 0 (hIcon null) otherwise.
DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo, UINT uFlags);

// Item lists of special folders: only the drives folder is known.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
constexpr int CSIDL_DRIVES = 0x0011;
// S_OK and a new item list (freed with ILFree), or E_INVALIDARG.
HRESULT SHGetSpecialFolderLocation(HWND hwnd, int csidl, LPITEMIDLIST* ppidl);
void ILFree(LPITEMIDLIST pidl);

// The system image lists: icons by the index SHGetFileInfoW gives, in the
// list's size. The lists live as long as the process.
struct VXImageList;
using HIMAGELIST = VXImageList*;
constexpr int SHIL_LARGE = 0;       // 32 x 32
constexpr int SHIL_SMALL = 1;       // 16 x 16
constexpr int SHIL_EXTRALARGE = 2;  // 48 x 48
constexpr int SHIL_SYSSMALL = 3;    // 16 x 16
constexpr int SHIL_JUMBO = 4;       // 256 x 256
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;
constexpr UINT ILD_IMAGE = 0x0020;
// The list of that kind, or null for another kind.
HIMAGELIST SHGetImageList(int iImageList);
// A new icon (the caller destroys it) of image i of the list, or null.
HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT flags);
// The side of the list's icons (0 for null).
int ImageList_IconSize(HIMAGELIST himl);

// The provider asked for a file's icon: a new icon handle, or null; its
// icons serve every size. An empty function restores the desktop's icons.
using TVXShellIconProvider = std::function<HICON(const std::string& FileName)>;
void VXSetShellIconProvider(TVXShellIconProvider Provider);

// The provider asked for a file's type name ("" for none). An empty
// function restores the desktop's names.
using TVXShellTypeNameProvider = std::function<std::string(const std::string& FileName, bool Folder)>;
void VXSetShellTypeNameProvider(TVXShellTypeNameProvider Provider);

// The provider asked for a file's thumbnail of about Width x Height pixels:
// a new bitmap handle (the caller deletes it), or null. An empty function
// restores the desktop's thumbnails.
using TVXShellThumbnailProvider = std::function<HBITMAP(const std::string& FileName, int Width, int Height)>;
void VXSetShellThumbnailProvider(TVXShellThumbnailProvider Provider);
// The provider's answer (null when there is none); what the provider raises
// reaches the caller.
HBITMAP VXShellThumbnail(const std::string& FileName, int Width, int Height);
