// libdvdnav bound at run time.
#include "acquire/dvd_disc.h"

#include <dlfcn.h>
#include <dvdnav/dvdnav.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

namespace {

// Every libdvdnav function used here is listed once, so the member declarations and the dlsym
// binding below are both generated from this list and cannot drift apart.
#define VX_DVDNAV_FUNCTIONS(X)       \
  X(dvdnav_open2)                    \
  X(dvdnav_close)                    \
  X(dvdnav_set_readahead_flag)       \
  X(dvdnav_set_PGC_positioning_flag) \
  X(dvdnav_get_next_block)           \
  X(dvdnav_still_skip)               \
  X(dvdnav_wait_skip)                \
  X(dvdnav_get_number_of_titles)     \
  X(dvdnav_get_number_of_parts)      \
  X(dvdnav_title_play)               \
  X(dvdnav_part_play)                \
  X(dvdnav_time_search)              \
  X(dvdnav_menu_call)                \
  X(dvdnav_current_title_info)       \
  X(dvdnav_get_current_time)         \
  X(dvdnav_describe_title_chapters)  \
  X(dvdnav_get_current_nav_pci)      \
  X(dvdnav_mouse_select)             \
  X(dvdnav_button_activate)          \
  X(dvdnav_get_video_resolution)

// There is one pointer per listed function, each typed with decltype from dvdnav.h's own
// declaration, so every call through it is checked against libdvdnav's prototype.
struct TApi {
#define VX_DVDNAV_MEMBER(name) decltype(&::name) name = nullptr;
  VX_DVDNAV_FUNCTIONS(VX_DVDNAV_MEMBER)
#undef VX_DVDNAV_MEMBER
};

// The library is loaded and bound only on the first call; call_once makes concurrent first callers
// wait. If the library or any one symbol is missing, the result stays null for the rest of the
// process. The handle stays open because the bound pointers point into it.
const TApi* Api() {
  static std::once_flag once;
  static const TApi* api = nullptr;
  std::call_once(once, [] {
    void* h = dlopen("libdvdnav.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!h) return;
    // The table is static so the pointer returned below stays valid after the lambda. api is set
    // only once every symbol has bound, so a partly filled table is never handed out.
    static TApi a;
#define VX_DVDNAV_BIND(name)                                        \
  a.name = reinterpret_cast<decltype(a.name)>(dlsym(h, #name)); \
  if (!a.name) return;
    VX_DVDNAV_FUNCTIONS(VX_DVDNAV_BIND)
#undef VX_DVDNAV_BIND
    api = &a;
  });
  return api;
}

// The header holds the navigator as void*, and this casts it back.
dvdnav_t* Nav(void* p) { return static_cast<dvdnav_t*>(p); }

// libdvdnav's and libdvdread's messages are not the program's to print.
void Quiet(void*, dvdnav_logger_level_t, const char*, va_list) {}
// This is passed to dvdnav_open2 as the logger, so every message is dropped.
const dvdnav_logger_cb kQuiet = {&Quiet};

// CRC-64 with the reflected polynomial 0x92C64265D32139A4, no final xor.
uint64_t Crc64(uint64_t crc, const uint8_t* p, size_t n) {
  // The table is built once, on first use: entry i is byte i shifted through eight rounds of the
  // polynomial.
  static uint64_t table[256];
  static std::once_flag once;
  std::call_once(once, [] {
    for (uint64_t i = 0; i < 256; ++i) {
      uint64_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0x92C64265D32139A4ull : c >> 1;
      table[i] = c;
    }
  });
  // The CRC works one byte per step, low byte first. The caller passes in the running value, so
  // calls chain across records.
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// Over the files of VIDEO_TS in name order: each one's time (100 ns since
// 1601), size and name; then the first 64 KiB of VIDEO_TS.IFO and
// VTS_01_0.IFO.
uint64_t FolderID(const std::string& Path) {
  namespace fs = std::filesystem;
  // Errors go into ec, so a missing or unreadable folder lists no files and gives 0 instead of
  // throwing.
  std::error_code ec;
  fs::path dir = fs::path(Path) / "VIDEO_TS";
  // Path may itself be VIDEO_TS. A drive or image path is no directory, so nothing gets listed for
  // it.
  if (!fs::is_directory(dir, ec)) dir = Path;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.is_regular_file(ec)) files.push_back(e.path());
  if (files.empty()) return 0;
  // Sorting makes the ID independent of the order in which the directory lists its entries.
  std::sort(files.begin(), files.end());
  uint64_t crc = ~0ull;
  for (const fs::path& f : files) {
    struct stat st;
    // A file that cannot be stat'ed is left out of the hash.
    if (stat(f.c_str(), &st) != 0) continue;
    uint8_t rec[12];
    // The Unix seconds are shifted by the 11644473600 seconds between 1601 and 1970 and scaled to
    // 100 ns; for example, tv_sec 0 and tv_nsec 0 give 116444736000000000.
    const uint64_t t = (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
    const uint32_t size = uint32_t(st.st_size);
    // Time and size go little-endian into a 12-byte record, so the ID does not depend on the
    // host's byte order.
    for (int i = 0; i < 8; ++i) rec[i] = uint8_t(t >> (8 * i));
    for (int i = 0; i < 4; ++i) rec[8 + i] = uint8_t(size >> (8 * i));
    crc = Crc64(crc, rec, sizeof rec);
    const std::string name = f.filename().string();
    // The name is hashed with its terminating zero, which separates it from the next file's
    // record.
    crc = Crc64(crc, reinterpret_cast<const uint8_t*>(name.c_str()), name.size() + 1);
  }
  // A missing file is skipped, and a shorter file hashes only the bytes actually read.
  for (const char* name : {"VIDEO_TS.IFO", "VTS_01_0.IFO"}) {
    FILE* in = std::fopen((dir / name).c_str(), "rb");
    if (!in) continue;
    std::vector<uint8_t> bytes(65536);
    const size_t n = std::fread(bytes.data(), 1, bytes.size(), in);
    std::fclose(in);
    crc = Crc64(crc, bytes.data(), n);
  }
  return crc;
}

}  // namespace

bool TVXDVDDisc::Available() { return Api() != nullptr; }

// The first of these paths that exists is returned, with no check that it holds a disc.
std::string TVXDVDDisc::DefaultDrive() {
  for (const char* d : {"/dev/dvd", "/dev/cdrom", "/dev/sr0"}) {
    std::error_code ec;
    if (std::filesystem::exists(d, ec)) return d;
  }
  return "";
}

std::unique_ptr<TVXDVDDisc> TVXDVDDisc::Open(const std::string& Path) {
  const TApi* a = Api();
  if (!a || Path.empty()) return nullptr;
  dvdnav_t* nav = nullptr;
  // dvdnav_open2 can leave a handle behind even when it fails, so that handle is closed before
  // giving up.
  if (a->dvdnav_open2(&nav, nullptr, &kQuiet, Path.c_str()) != DVDNAV_STATUS_OK || !nav) {
    if (nav) a->dvdnav_close(nav);
    return nullptr;
  }
  // Both flags are set before any block is read.
  a->dvdnav_set_readahead_flag(nav, 1);
  a->dvdnav_set_PGC_positioning_flag(nav, 1);
  int32_t titles = 0;
  // A navigator whose title count cannot be read counts as no disc.
  if (a->dvdnav_get_number_of_titles(nav, &titles) != DVDNAV_STATUS_OK) {
    a->dvdnav_close(nav);
    return nullptr;
  }
  std::unique_ptr<TVXDVDDisc> d(new TVXDVDDisc);
  d->fNav = nav;
  // The ID comes from the path's files, not from the navigator, so a drive path gives 0.
  d->fDiscID = FolderID(Path);
  return d;
}

TVXDVDDisc::~TVXDVDDisc() {
  // Api() is not null here, because an object exists only after Open bound the library.
  if (fNav) Api()->dvdnav_close(Nav(fNav));
}

// The disc's machine starts with its first read; menus ask for a started
// one, so a command before any read reads once and keeps what came.
void TVXDVDDisc::Start() {
  // This runs once, until evStop clears fStarted.
  if (fStarted) return;
  fStarted = true;
  // The first event is kept so the next Read returns it instead of losing it. A failed read is
  // kept as fHeldError, so the failure reaches the next Read.
  fHeld = Api()->dvdnav_get_next_block(Nav(fNav), fHeldBlock, &fHeldEvent, &fHeldLen) == DVDNAV_STATUS_OK;
  fHeldError = !fHeld;
}

bool TVXDVDDisc::Read(uint8_t Block[2048], int32_t& Event, int32_t& Length) {
  const TApi* a = Api();
  // A held event is returned first, and exactly once.
  if (fHeld) {
    fHeld = false;
    Event = fHeldEvent;
    Length = fHeldLen;
    std::memcpy(Block, fHeldBlock, sizeof fHeldBlock);
    return true;
  }
  // A held error fails exactly one Read, and later reads go to libdvdnav again.
  if (fHeldError) {
    fHeldError = false;
    return false;
  }
  if (a->dvdnav_get_next_block(Nav(fNav), Block, &Event, &Length) != DVDNAV_STATUS_OK) return false;
  // fUnit is refreshed on each navigation pack before the caller sees that pack, so Unit()
  // describes the pack just returned.
  if (Event == DVDNAV_NAV_PACKET) {
    // libdvdnav has taken the pack's times: the unit's start in the cell,
    // and the cells before it.
    int32_t title = 0, part = 0;
    if (a->dvdnav_current_title_info(Nav(fNav), &title, &part) != DVDNAV_STATUS_OK) title = 0;
    fUnit.Title = title;
    fUnit.Ticks = a->dvdnav_get_current_time(Nav(fNav));
    const pci_t* pci = a->dvdnav_get_current_nav_pci(Nav(fNav));
    // Without a PCI, Start and End are 0, so the unit's span counts as empty.
    fUnit.Start = pci ? pci->pci_gi.vobu_s_ptm : 0;
    fUnit.End = pci ? pci->pci_gi.vobu_e_ptm : 0;
  }
  return true;
}

bool TVXDVDDisc::ReadToUnit() {
  const TApi* a = Api();
  uint8_t block[2048];
  // The guard caps the search at 100000 events, so a stream that never gives a navigation pack
  // cannot hang the caller.
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t event = 0, len = 0;
    if (!Read(block, event, len)) return false;
    switch (event) {
      case DVDNAV_NAV_PACKET:
        // The pack is held, so the next Next returns it as evUnit; fUnit was already filled by
        // Read.
        fHeld = true;
        fHeldEvent = event;
        fHeldLen = len;
        std::memcpy(fHeldBlock, block, sizeof block);
        return true;
      case DVDNAV_WAIT:
        // libdvdnav keeps returning DVDNAV_WAIT until the wait is skipped.
        a->dvdnav_wait_skip(Nav(fNav));
        break;
      case DVDNAV_STILL_FRAME:
      case DVDNAV_STOP:
        // A still or a stop before any unit fails the jump rather than passing over the still.
        return false;
      default:
        break;
    }
  }
  return false;
}

TVXDVDDisc::TEvent TVXDVDDisc::Next(uint8_t Block[2048], int& StillSeconds) {
  const TApi* a = Api();
  // Start comes first, so a block held by an earlier Start comes out as the first event.
  Start();
  for (int guard = 0; guard < 100000; ++guard) {
    int32_t event = 0, len = 0;
    if (!Read(Block, event, len)) return evError;
    switch (event) {
      case DVDNAV_BLOCK_OK:
        // Blocks that are not full 2048-byte packs are passed over, as are the event kinds not
        // listed here.
        if (len == 2048) return evBlock;
        break;
      case DVDNAV_NAV_PACKET:
        return evUnit;
      case DVDNAV_STILL_FRAME: {
        dvdnav_still_event_t still;
        // libdvdnav writes the still event's data into the block buffer. It is copied out rather
        // than read in place through a cast of Block.
        std::memcpy(&still, Block, sizeof still);
        StillSeconds = still.length;
        return evStill;
      }
      case DVDNAV_WAIT:
        a->dvdnav_wait_skip(Nav(fNav));
        break;
      case DVDNAV_HOP_CHANNEL:
        return evHop;
      case DVDNAV_STOP:
        // libdvdnav starts the disc's machine anew with the next read: a
        // command before it reads once first.
        fStarted = false;
        return evStop;
      default:
        break;
    }
  }
  return evError;
}

void TVXDVDDisc::SkipStill() { Api()->dvdnav_still_skip(Nav(fNav)); }

int TVXDVDDisc::Titles() {
  int32_t n = 0;
  // A failed query gives 0 titles; Chapters does the same with chapters.
  return Api()->dvdnav_get_number_of_titles(Nav(fNav), &n) == DVDNAV_STATUS_OK ? n : 0;
}

int TVXDVDDisc::Chapters(int Title) {
  int32_t n = 0;
  return Api()->dvdnav_get_number_of_parts(Nav(fNav), Title, &n) == DVDNAV_STATUS_OK ? n : 0;
}

// A jump needs a started machine; what the start read is passed over.
bool TVXDVDDisc::PlayTitle(int Title) {
  // The start read has to happen before the jump. What it held is then dropped, so the next Next
  // begins where the jump lands.
  Start();
  fHeld = fHeldError = false;
  return Api()->dvdnav_title_play(Nav(fNav), Title) == DVDNAV_STATUS_OK;
}

bool TVXDVDDisc::PlayChapter(int Title, int Chapter) {
  Start();
  fHeld = fHeldError = false;
  return Api()->dvdnav_part_play(Nav(fNav), Title, Chapter) == DVDNAV_STATUS_OK;
}

// libdvdnav's own jump to a time in a title is not implemented: the title
// is played from its start, and a search by time within it goes to a unit
// found by the sectors' share of the cell's time, which can lie after the
// time asked for. Searched again that much earlier until it does not.
bool TVXDVDDisc::PlayAtTime(int Title, int64_t Ticks) {
  const TApi* a = Api();
  // Titles run from 1 up to Titles(), and Ticks must lie below the length; a 900000-tick title
  // accepts 0 to 899999.
  if (Ticks < 0 || Title < 1 || Title > Titles() || Ticks >= TitleLength(Title)) return false;
  Start();
  fHeld = fHeldError = false;
  if (a->dvdnav_title_play(Nav(fNav), Title) != DVDNAV_STATUS_OK || !ReadToUnit()) return false;
  // The title's first unit may hold the time.
  if (Ticks < fUnit.Ticks + std::max<int64_t>(fUnit.End - fUnit.Start, 0)) return true;
  // aim is what the search is asked for, while Ticks stays the target.
  int64_t aim = Ticks;
  for (int tries = 0; tries < 16; ++tries) {
    // The pack held by the previous try is dropped, so this search's landing is what gets read.
    fHeld = false;
    if (a->dvdnav_time_search(Nav(fNav), uint64_t(aim)) != DVDNAV_STATUS_OK || !ReadToUnit()) return false;
    if (fUnit.Title != Title) return false;
    if (fUnit.Ticks <= Ticks) return true;
    // The next aim steps back by the overshoot, or by at least 4500 ticks. With a target of 900000
    // and a landing at 930000, the next aim is 870000.
    aim -= std::max<int64_t>(fUnit.Ticks - Ticks, 4500);
    // Once the aim reaches the title's start, the title is played from its beginning, which lies
    // at or before any time.
    if (aim <= 0) {
      fHeld = false;
      return a->dvdnav_title_play(Nav(fNav), Title) == DVDNAV_STATUS_OK && ReadToUnit();
    }
  }
  return false;
}

bool TVXDVDDisc::Menu(int Id) {
  Start();
  // Id goes straight to DVDMenuID_t, so the header's ids must match libdvdnav's numbering.
  return Api()->dvdnav_menu_call(Nav(fNav), DVDMenuID_t(Id)) == DVDNAV_STATUS_OK;
}

bool TVXDVDDisc::SelectAt(int X, int Y) {
  Start();
  // The buttons live in the current navigation pack's PCI; with no PCI, selecting fails.
  pci_t* pci = Api()->dvdnav_get_current_nav_pci(Nav(fNav));
  return pci && Api()->dvdnav_mouse_select(Nav(fNav), pci, X, Y) == DVDNAV_STATUS_OK;
}

bool TVXDVDDisc::Activate() {
  Start();
  pci_t* pci = Api()->dvdnav_get_current_nav_pci(Nav(fNav));
  return pci && Api()->dvdnav_button_activate(Nav(fNav), pci) == DVDNAV_STATUS_OK;
}

void TVXDVDDisc::Location(int& Title, int& Chapter, int64_t& Ticks) {
  int32_t t = 0, c = 0;
  // On failure both title and chapter are 0, the same as in a menu, and Ticks is still read.
  if (Api()->dvdnav_current_title_info(Nav(fNav), &t, &c) != DVDNAV_STATUS_OK) t = c = 0;
  Title = t;
  Chapter = c;
  Ticks = Api()->dvdnav_get_current_time(Nav(fNav));
}

int64_t TVXDVDDisc::TitleLength(int Title) {
  uint64_t* times = nullptr;
  uint64_t duration = 0;
  // libdvdnav allocates the array with malloc. It is freed at once, and only the returned count
  // and the duration are used; a count of 0 means unknown.
  const uint32_t n = Api()->dvdnav_describe_title_chapters(Nav(fNav), Title, &times, &duration);
  std::free(times);
  return n ? int64_t(duration) : 0;
}

// libdvdnav gives the chapters' end times.
int TVXDVDDisc::ChapterAt(int Title, int64_t Ticks) {
  uint64_t* ends = nullptr;
  uint64_t duration = 0;
  const uint32_t n = Api()->dvdnav_describe_title_chapters(Nav(fNav), Title, &ends, &duration);
  // ends[i] ends chapter i+1, so a time at or past it lies in chapter i+2 or later. With ends
  // {1000, 3000, 5000}, Ticks 3000 gives chapter 3. The last end is never tested, so later times
  // stay in the last chapter.
  int chapter = n ? 1 : 0;
  for (uint32_t i = 0; i + 1 < n; ++i)
    if (Ticks >= 0 && uint64_t(Ticks) >= ends[i]) chapter = int(i) + 2;
  std::free(ends);
  return chapter;
}

int TVXDVDDisc::FrameRate() {
  uint32_t w = 0, h = 0;
  // Heights of 480 or 240 lines give 30. Every other height, and a failed query, gives 25.
  if (Api()->dvdnav_get_video_resolution(Nav(fNav), &w, &h) != DVDNAV_STATUS_OK) return 25;
  return h == 480 || h == 240 ? 30 : 25;
}
