// The shell's pictures of files for the thumbnail viewer: a file's
// extra-large icon, the drives folder's name and icon, and the doubling of
// small icons.
#pragma once
#include <string>

#include "winui/win_shell.h"

class TVXBitmap;

// The shell's image list of that kind (SHIL_LARGE ... SHIL_JUMBO), or null;
// the viewer takes the jumbo list once and keeps it for the process.
HIMAGELIST GetSystemImageList(int Kind);

// The file's icon from the shell's 256 x 256 image list, with its alpha;
// when that gives none, the file's large (32 x 32) shell icon. Bitmap is
// left empty when the shell has no icon for the file.
void GetFileIconBitmap(const std::string& FileName, TVXBitmap* Bitmap);
// The drives folder's display name ("This PC" when the shell gives none)
// and, when Bitmap is given, its icon as GetFileIconBitmap gives icons.
void GetDrivesFolderInfo(TVXBitmap* Bitmap, std::string& Name);
// Bitmap resampled in place to twice its width and height, nearest pixel.
void VXDoubleBitmapSize(TVXBitmap* Bitmap);
