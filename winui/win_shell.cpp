// Shell file information over the providers: the desktop's by default, a
// test's functions where set.
#include "winui/win_shell.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/win_com.h"
#include "platform/win_files.h"
#include "winui/headless.h"
#include "winui/shell_desktop.h"
#include "winui/win_icon.h"

// The item list SHGetSpecialFolderLocation makes, only for CSIDL_DRIVES; SHGetFileInfoW reads it
// under SHGFI_PIDL and ILFree deletes it.
struct ITEMIDLIST {
  int Folder = 0;  // the CSIDL it stands for
};

// A system image list holds only the side of its icons. Every list shares the same slots, so an
// index gives the same icon in each list, drawn at that list's size.
struct VXImageList {
  int Size = 0;
};

namespace {

// Guards gBare, the three providers and the slots with their index. Providers are copied out under
// it and called after it is released, so a provider can call back into these setters without
// blocking on it.
std::mutex gLock;
bool gBare = false;

TVXShellIconProvider& IconProvider() {
  // Made on first use and never destroyed, so the providers stay usable while the program exits.
  static auto* p = new TVXShellIconProvider();
  return *p;
}

TVXShellTypeNameProvider& TypeNameProvider() {
  static auto* p = new TVXShellTypeNameProvider();
  return *p;
}

TVXShellThumbnailProvider& ThumbnailProvider() {
  static auto* p = new TVXShellThumbnailProvider();
  return *p;
}

// What an index of the system image lists stands for: an icon name of the
// desktop, or a file whose icon the test's provider gives.
struct TIconSlot {
  bool FromProvider = false;
  std::string Name;
  bool operator<(const TIconSlot& o) const {
    // Orders by FromProvider and then by Name, so a provider's slot and a desktop slot with the
    // same name stay separate keys.
    return FromProvider != o.FromProvider ? FromProvider < o.FromProvider : Name < o.Name;
  }
};

std::vector<TIconSlot>& Slots() {
  static auto* s = new std::vector<TIconSlot>();
  return *s;
}

// Gives each distinct slot a fixed index on first sight. For example, the first folder gets 0, a
// later PNG gets 1, and the next folder gets 0 again. Provider slots are keyed by path, so each
// new path adds a slot.
int SlotIndex(const TIconSlot& Slot) {
  static auto* index = new std::map<TIconSlot, int>();
  std::lock_guard<std::mutex> l(gLock);
  auto it = index->find(Slot);
  if (it != index->end()) return it->second;
  const int i = int(Slots().size());
  Slots().push_back(Slot);
  (*index)[Slot] = i;
  return i;
}

// The icon of a slot at Size (the provider's icon at its own size).
HICON SlotIcon(const TIconSlot& Slot, int Size) {
  // The provider is copied under the lock and called without it. Size is not used here. If the
  // provider has since been cleared, the slot has no icon.
  if (Slot.FromProvider) {
    TVXShellIconProvider provider;
    {
      std::lock_guard<std::mutex> l(gLock);
      provider = IconProvider();
    }
    return provider ? provider(Slot.Name) : nullptr;
  }
  vxwin::IconImage img;
  // Loads the named icon at Size on each call; null when the desktop gives no image for that name
  // and size.
  if (!VXDesktopIcon(Slot.Name, Size, img)) return nullptr;
  return vxwin::AddIconImage(std::move(img));
}

bool Bare() {
  std::lock_guard<std::mutex> l(gLock);
  return gBare;
}

// The slot of a file's icon; false when the shell has none.
bool FileIconSlot(const std::string& Path, bool Folder, TIconSlot& Slot) {
  {
    std::lock_guard<std::mutex> l(gLock);
    // A set provider comes before a bare shell and gives every path a slot without asking it
    // first. Whether it has an icon shows only when SlotIcon calls it.
    if (IconProvider()) {
      Slot = TIconSlot{true, Path};
      return true;
    }
    if (gBare) return false;
  }
  std::vector<std::string> names;
  if (Folder) {
    names = {"folder"};
  } else {
    std::string type = VXDesktopMimeType(Path, false);
    // A file of unknown type takes the icon names of generic binary data.
    if (type.empty()) type = "application/octet-stream";
    names = VXDesktopIconNames(type);
  }
  Slot = TIconSlot{false, VXDesktopFindIcon(names)};
  return !Slot.Name.empty();
}

std::string FileTypeName(const std::string& Path, bool Folder) {
  TVXShellTypeNameProvider provider;
  {
    std::lock_guard<std::mutex> l(gLock);
    provider = TypeNameProvider();
    // Bare with no provider gives "", which SHGetFileInfoW treats as failure.
    if (!provider && gBare) return std::string();
  }
  if (provider) return provider(Path, Folder);
  return VXDesktopTypeComment(VXDesktopMimeType(Path, Folder));
}

// Copies Text into a fixed field, cut at the end of a whole UTF-8 character.
template <size_t N>
void CopyField(char (&Field)[N], const std::string& Text) {
  // For example, with N = 5 and "abcé" (é is two bytes), n starts at 4, which is é's second byte,
  // so n drops to 3 and "abc" is copied. Text that fits whole skips the loop.
  size_t n = std::min(Text.size(), N - 1);
  while (n > 0 && n < Text.size() && (static_cast<unsigned char>(Text[n]) & 0xC0) == 0x80) --n;
  Text.copy(Field, n);
  Field[n] = 0;
}

}  // namespace

namespace VXHeadless {

// When bare and no provider is set, the desktop is never asked: file type names, file icons and
// thumbnails all fail.
void SetBareShell(bool On) {
  std::lock_guard<std::mutex> l(gLock);
  gBare = On;
}

}  // namespace VXHeadless

void VXSetShellIconProvider(TVXShellIconProvider NewProvider) {
  std::lock_guard<std::mutex> l(gLock);
  IconProvider() = std::move(NewProvider);
}

void VXSetShellTypeNameProvider(TVXShellTypeNameProvider NewProvider) {
  std::lock_guard<std::mutex> l(gLock);
  TypeNameProvider() = std::move(NewProvider);
}

DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi, UINT cbFileInfo,
                         UINT uFlags) {
  // Checked before psfi is written at all.
  if (!psfi || cbFileInfo < sizeof(SHFILEINFOW)) return 0;
  // Cleared first, so every later failure returns with hIcon null.
  psfi->hIcon = nullptr;
  if (!pszPath || IS_INTRESOURCE(pszPath)) return 0;
  const bool drives = (uFlags & SHGFI_PIDL) != 0;
  // Under SHGFI_PIDL, pszPath is really an item list, and only the drives item is accepted.
  if (drives && reinterpret_cast<LPCITEMIDLIST>(pszPath)->Folder != CSIDL_DRIVES) return 0;
  const std::string path = drives ? std::string() : std::string(pszPath);
  if (!drives && path.empty()) return 0;
  bool folder = false;
  if (!drives) {
    if (uFlags & SHGFI_USEFILEATTRIBUTES) {
      folder = (dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    } else {
      struct stat st {};
      // A path that stat cannot read counts as a file.
      folder = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
  }
  psfi->dwAttributes = folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
  if (uFlags & SHGFI_DISPLAYNAME) {
    std::string name;
    if (drives) {
      name = "This PC";
    } else {
      std::string p = path;
      while (p.size() > 1 && p.back() == '/') p.pop_back();
      // "/home/a/" becomes "/home/a" and gives "a"; "/" stays "/"; a path with no slash is its own
      // name.
      const size_t cut = p.find_last_of('/');
      name = cut == std::string::npos || p.size() == 1 ? p : p.substr(cut + 1);
    }
    CopyField(psfi->szDisplayName, name);
  }
  if (uFlags & SHGFI_TYPENAME) {
    const std::string type = drives ? std::string("System Folder") : FileTypeName(path, folder);
    // An empty type name fails the whole call, even though a display name may already be written.
    if (type.empty()) return 0;
    CopyField(psfi->szTypeName, type);
  }
  if (uFlags & (SHGFI_ICON | SHGFI_SYSICONINDEX)) {
    TIconSlot slot;
    bool have;
    if (drives) {
      // The drives icon always comes from the desktop theme, never from the provider.
      slot = TIconSlot{false, Bare() ? std::string() : VXDesktopFindIcon({"computer"})};
      have = !slot.Name.empty();
    } else {
      have = FileIconSlot(path, folder, slot);
    }
    if (!have) return 0;
    // The index is written even when the icon below then fails.
    if (uFlags & SHGFI_SYSICONINDEX) psfi->iIcon = SlotIndex(slot);
    if (uFlags & SHGFI_ICON) {
      psfi->hIcon = SlotIcon(slot, (uFlags & SHGFI_SMALLICON) ? 16 : 32);
      if (!psfi->hIcon) return 0;
    }
  }
  return 1;
}

HRESULT SHGetSpecialFolderLocation(HWND /*hwnd*/, int csidl, LPITEMIDLIST* ppidl) {
  if (!ppidl) return E_INVALIDARG;
  *ppidl = nullptr;
  // Any other folder leaves *ppidl null.
  if (csidl != CSIDL_DRIVES) return E_INVALIDARG;
  *ppidl = new ITEMIDLIST{CSIDL_DRIVES};
  return S_OK;
}

void ILFree(LPITEMIDLIST pidl) { delete pidl; }

HIMAGELIST SHGetImageList(int iImageList) {
  // Indexed by the SHIL_ values; out-of-range kinds get null below.
  static VXImageList lists[] = {{32}, {16}, {48}, {16}, {256}};
  return iImageList >= SHIL_LARGE && iImageList <= SHIL_JUMBO ? &lists[iImageList] : nullptr;
}

int ImageList_IconSize(HIMAGELIST himl) { return himl ? himl->Size : 0; }

HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT /*flags*/) {
  if (!himl || i < 0) return nullptr;
  TIconSlot slot;
  {
    std::lock_guard<std::mutex> l(gLock);
    // Checked under the lock because another thread's SlotIndex may be growing the vector. The
    // slot is copied so that SlotIcon runs unlocked.
    if (size_t(i) >= Slots().size()) return nullptr;
    slot = Slots()[size_t(i)];
  }
  return SlotIcon(slot, himl->Size);
}

void VXSetShellThumbnailProvider(TVXShellThumbnailProvider NewProvider) {
  std::lock_guard<std::mutex> l(gLock);
  ThumbnailProvider() = std::move(NewProvider);
}

HBITMAP VXShellThumbnail(const std::string& FileName, int Width, int Height) {
  TVXShellThumbnailProvider provider;
  {
    std::lock_guard<std::mutex> l(gLock);
    provider = ThumbnailProvider();
    // When bare with no provider, the desktop's thumbnailer is never asked.
    if (!provider && gBare) return nullptr;
  }
  return provider ? provider(FileName, Width, Height) : VXDesktopThumbnail(FileName, Width, Height);
}
