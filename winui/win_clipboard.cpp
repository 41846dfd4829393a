/*
 * Keeps one process-wide list of (format, handle) pairs behind a mutex, open for one thread at a
 * time. OpenClipboard records the calling thread as the holder and may swap in another program's
 * formats as null handles. SetClipboardData and EmptyClipboard mark the content as changed.
 * GetClipboardData fetches a null handle's data the first time it is asked for. CloseClipboard
 * publishes the CF_DIB and CF_UNICODETEXT blocks, but only when the content changed. The shared
 * clipboard object is copied out under its own lock, so it is never called while a lock is held.
 */
#include "winui/win_clipboard.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "winui/metafile.h"

namespace {

// CF_ENHMETAFILE handles are metafiles and every other handle is global memory; a null handle,
// which stands for foreign data not yet fetched, is skipped.
void Release(UINT format, HANDLE h) {
  if (!h) return;
  if (format == CF_ENHMETAFILE)
    DeleteEnhMetaFile(static_cast<HENHMETAFILE>(h));
  else
    GlobalFree(static_cast<HGLOBAL>(h));
}

struct Clipboard {
  std::mutex lock;
  bool open = false;
  std::thread::id holder;
  HWND owner = nullptr;
  // When set, SetClipboardData refuses every block.
  bool failSet = false;
  // Set when the holder emptied it or put a block since it opened it.
  bool changed = false;
  std::vector<std::pair<UINT, HANDLE>> items;
  // What the clipboard still holds when the process ends goes with it.
  ~Clipboard() {
    for (auto& [format, h] : items) Release(format, h);
  }
};

Clipboard& TheClipboard() {
  static Clipboard c;
  return c;
}

// Open, and opened by the calling thread; most operations require this.
bool OpenHere(const Clipboard& c) { return c.open && c.holder == std::this_thread::get_id(); }

std::mutex gSharedLock;
std::shared_ptr<IVXSharedClipboard> gShared;

// The copy keeps the object alive for the caller's call after gSharedLock is released, even if
// VXSetSharedClipboard replaces it meanwhile.
std::shared_ptr<IVXSharedClipboard> Shared() {
  std::lock_guard g(gSharedLock);
  return gShared;
}

// What the shared clipboard offers of the held blocks (c.lock held).
std::shared_ptr<const TVXSharedClipboardContent> Snapshot(const Clipboard& c) {
  auto content = std::make_shared<TVXSharedClipboardContent>();
  for (const auto& [format, h] : c.items) {
    if (!h || (format != CF_DIB && format != CF_UNICODETEXT)) continue;
    auto* block = static_cast<HGLOBAL>(h);
    const size_t size = GlobalSize(block);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(block));
    if (!p) continue;
    if (format == CF_DIB) {
      content->HasDIB = true;
      content->DIB.assign(p, p + size);
    } else {
      content->HasText = true;
      // Reads UTF-16LE units up to the first NUL or the end of the block, and an odd trailing byte
      // is dropped: bytes 41 00 42 00 00 give two units, and k=4 fails 5<5.
      for (size_t k = 0; k + 1 < size; k += 2) {
        const char16_t u = char16_t(p[k] | (p[k + 1] << 8));
        if (u == 0) break;
        content->Text.push_back(u);
      }
    }
    GlobalUnlock(block);
  }
  return content;
}

}  // namespace

void VXSetSharedClipboard(std::shared_ptr<IVXSharedClipboard> Shared) {
  std::shared_ptr<IVXSharedClipboard> old;
  // g is declared after old, so it is released first and the replaced object is destroyed only
  // after the lock is dropped.
  std::lock_guard g(gSharedLock);
  old = std::move(gShared);
  gShared = std::move(Shared);
}

namespace {

}  // namespace

namespace vxclip {
void SetFailures(bool On) {
  Clipboard& c = TheClipboard();
  std::lock_guard g(c.lock);
  c.failSet = On;
}
}  // namespace vxclip

BOOL OpenClipboard(HWND hWndNewOwner) {
  Clipboard& c = TheClipboard();
  {
    std::lock_guard g(c.lock);
    // A reopen by the holder returns TRUE with changed and the items left as they were; only a
    // first open checks for foreign content.
    if (c.open && c.holder != std::this_thread::get_id()) return FALSE;
    const bool again = c.open;
    c.open = true;
    c.holder = std::this_thread::get_id();
    c.owner = hWndNewOwner;
    if (again) return TRUE;
    c.changed = false;
  }
  // Another program's content takes the place of what was held; its data
  // comes when asked for (a null block until then).
  std::vector<UINT> foreign;
  // Shared() is queried without c.lock held. Foreign formats replace everything held, and their
  // null handles mark data still to be fetched.
  if (auto shared = Shared(); shared && shared->ForeignFormats(foreign)) {
    std::lock_guard g(c.lock);
    for (auto& item : c.items) Release(item.first, item.second);
    c.items.clear();
    for (UINT f : foreign) c.items.emplace_back(f, nullptr);
  }
  return TRUE;
}

BOOL CloseClipboard() {
  Clipboard& c = TheClipboard();
  std::shared_ptr<const TVXSharedClipboardContent> content;
  std::shared_ptr<IVXSharedClipboard> shared;
  {
    std::lock_guard g(c.lock);
    if (!OpenHere(c)) return FALSE;
    c.open = false;
    c.holder = std::thread::id();
    c.owner = nullptr;
    // Nothing is published when the holder made no change. Publish runs after c.lock is released,
    // so other threads can open the clipboard meanwhile.
    if (c.changed && (shared = Shared())) content = Snapshot(c);
    c.changed = false;
  }
  if (content) shared->Publish(std::move(content));
  return TRUE;
}

BOOL EmptyClipboard() {
  Clipboard& c = TheClipboard();
  std::lock_guard g(c.lock);
  if (!OpenHere(c)) return FALSE;
  for (auto& item : c.items) Release(item.first, item.second);
  c.items.clear();
  c.changed = true;
  return TRUE;
}

HANDLE SetClipboardData(UINT uFormat, HANDLE hMem) {
  Clipboard& c = TheClipboard();
  std::lock_guard g(c.lock);
  if (!OpenHere(c) || uFormat == 0 || !hMem || c.failSet) return nullptr;
  if (uFormat != CF_ENHMETAFILE) {
    const auto* block = static_cast<HGLOBAL>(hMem);
    // Resource blocks and fixed blocks are refused, and they stay the caller's.
    if (block->Resource || !(block->Flags & GMEM_MOVEABLE)) return nullptr;
  }
  c.changed = true;
  for (auto& item : c.items)
    if (item.first == uFormat) {
      // Setting the same handle again for its format must not free it.
      if (item.second != hMem) Release(item.first, item.second);
      item.second = hMem;
      return hMem;
    }
  c.items.emplace_back(uFormat, hMem);
  return hMem;
}

HANDLE GetClipboardData(UINT uFormat) {
  Clipboard& c = TheClipboard();
  std::unique_lock g(c.lock);
  if (!OpenHere(c)) return nullptr;
  auto find = [&] {
    return std::find_if(c.items.begin(), c.items.end(), [&](const auto& i) { return i.first == uFormat; });
  };
  auto it = find();
  if (it == c.items.end()) return nullptr;
  if (it->second) return it->second;
  // Another program's format, fetched now (the clipboard stays this
  // thread's meanwhile: no other thread changes its items). One that
  // cannot be had is no longer offered.
  g.unlock();
  std::vector<uint8_t> data;
  HGLOBAL block = nullptr;
  if (auto shared = Shared(); shared && shared->FetchForeign(uFormat, data) && !data.empty())
    if ((block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, data.size()))) {
      std::memcpy(GlobalLock(block), data.data(), data.size());
      GlobalUnlock(block);
    }
  g.lock();
  it = find();
  // If the format vanished or was filled while unlocked, the freshly made block is freed and the
  // current state is returned.
  if (it == c.items.end() || it->second) {  // (cannot happen while it is open here)
    if (block) GlobalFree(block);
    return it == c.items.end() ? nullptr : it->second;
  }
  // A fetch that failed or returned no bytes removes the format, so later calls return null
  // without asking again.
  if (!block) {
    c.items.erase(it);
    return nullptr;
  }
  it->second = block;
  return block;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  Clipboard& c = TheClipboard();
  std::lock_guard g(c.lock);
  return std::any_of(c.items.begin(), c.items.end(), [&](const auto& i) { return i.first == format; }) ? TRUE
                                                                                                      : FALSE;
}

UINT EnumClipboardFormats(UINT format) {
  Clipboard& c = TheClipboard();
  std::lock_guard g(c.lock);
  if (!OpenHere(c) || c.items.empty()) return 0;
  // This walks the order in which formats were set: with items [13, 8], 0 gives 13, 13 gives 8 and
  // 8 gives 0. A format that is not held gives 0.
  if (format == 0) return c.items.front().first;
  for (size_t i = 0; i + 1 < c.items.size(); ++i)
    if (c.items[i].first == format) return c.items[i + 1].first;
  return 0;
}

int CountClipboardFormats() {
  Clipboard& c = TheClipboard();
  std::lock_guard g(c.lock);
  return int(c.items.size());
}

int GetClipboardFormatNameW(UINT format, char* lpszFormatName, int cchMaxCount) {
  if (!lpszFormatName || cchMaxCount < 1) return 0;
  std::string name;
  // The terminator is written at index n, so the buffer must hold n+1 bytes; the other overload
  // gets cchMaxCount as its limit.
  const int n = GetClipboardFormatNameW(uint32_t(format), name, cchMaxCount);
  std::memcpy(lpszFormatName, name.data(), size_t(n));
  lpszFormatName[n] = '\0';
  return n;
}
