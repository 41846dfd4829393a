// VXGetExplorerThumbnail over the shell's thumbnail provider.
#include "core/explorer_thumbnail.h"

#include <cstring>
#include <vector>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/textutils.h"
#include "gui/graphics.h"
#include "platform/win_com.h"
#include "platform/win_files.h"
#include "winui/gdi.h"
#include "winui/win_shell.h"

namespace {

// Deletes the provider's bitmap however the copy ends.
struct TOwnedBitmap {
  // Null when the shell gives no bitmap; the destructor then deletes nothing.
  HBITMAP H;
  ~TOwnedBitmap() {
    if (H) DeleteObject(H);
  }
};

// Bitmap becomes a 24-bit copy of the handle's pixels; false when they
// cannot be read.
bool TakeBitmap(HBITMAP Handle, TBitmap* Bitmap) {
  BITMAP info{};
  // GetObjectW returns the number of bytes it wrote; a short result or a size that is not positive
  // means no usable bitmap.
  if (GetObjectW(Handle, sizeof info, &info) < int(sizeof info) || info.bmWidth <= 0 || info.bmHeight <= 0)
    return false;
  const int w = info.bmWidth, h = info.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // Each DIB row is padded to a multiple of 4 bytes: a width of 5 needs 15 bytes, padded to 16.
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> rows(stride * size_t(h));
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dc) return false;
  // GetDIBits converts the pixels to the 24-bit layout asked for in bi and returns the number of
  // rows copied; anything short of h is a failure.
  const int read = GetDIBits(dc, Handle, 0, UINT(h), rows.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  if (read != h) return false;
  TBitmap copy;
  copy.SetPixelFormat(pf24bit);
  copy.SetSize(w, h);
  for (int y = 0; y < h; ++y) std::memcpy(copy.ScanLine(y), rows.data() + size_t(y) * stride, size_t(w) * 3);
  // Rows are filled into a local copy first, so Bitmap changes only after every read has
  // succeeded.
  Bitmap->Assign(&copy);
  Bitmap->SetPixelFormat(pf24bit);
  return true;
}

}  // namespace

bool VXGetExplorerThumbnail(const std::string& FileName, TBitmap* Bitmap, int32_t Width, int32_t Height) {
  try {
    if (!Bitmap || FileName.empty()) return false;
    // The shell binds the file's folder first: a folder that is not there
    // has no items and so no thumbnails.
    const std::string folder = VXExtractFilePathW(FileName);
    // A name without a folder is looked up in the current directory.
    if (!DirectoryExists(folder.empty() ? std::string(".") : folder)) return false;
    // The provider's bitmap is deleted whether the copy succeeds, fails or throws.
    TOwnedBitmap thumb{VXShellThumbnail(FileName, Width, Height)};
    if (!thumb.H) return false;
    return TakeBitmap(thumb.H, Bitmap);
  } catch (...) {
    return false;
  }
}

bool UseExplorerThumbnail(const std::string& FileName) {
  const TVXOpSys os = VXGetGlobalSettings()->OpSys();
  if (os == vxosWin95 || os == vxosWin98 || os == vxosWinME || os == vxosWinNT4) return false;
  return VXFileExtInList(FileName, VXGetGlobalSettings()->MViewExplorerThumbnailExts());
}

bool VXLoadExplorerThumbnail(TVXBitmap* Bitmap, const std::string& FileName, int32_t Width, int32_t Height) {
  if (!Bitmap) return false;
  // The call is balanced only when initialisation succeeded; a result of 0 or above also covers a
  // thread that was already initialised.
  const HRESULT com = OleInitialize(nullptr);
  bool result = false;
  try {
    TBitmap thumb;
    if (VXGetExplorerThumbnail(FileName, &thumb, Width, Height)) {
      Bitmap->CopyFromTBitmap(&thumb);
      // A thumbnail 10 pixels wide or narrower is still copied in but reported as false.
      result = Bitmap->Width() > 10;
    }
  } catch (...) {
    result = false;
  }
  if (com >= 0) OleUninitialize();
  return result;
}
