/*
 * Lists the resource types and names of a module loaded as data, and returns the raw bytes of a
 * resource by index, by type and name text, or by bookmark. Integer ids become "INTRESOURCE:n"
 * text when enumerated and are turned back into ids for each lookup; numeric types also get
 * friendly names, which type lookups accept. Icon and cursor groups are read as a 6-byte header,
 * with the entry count at offset 4, followed by 14-byte entries that give each frame's size, depth
 * and resource id. GetGroupAndFrame maps a single icon or cursor back to the first group and frame
 * that list it. Type lookups, name indexes and the frame map are all built on first use and
 * cached.
 */
#include "core/resextract.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "core/settings.h"
#include "platform/win_module.h"
#include "winui/win_module.h"

namespace {

// Text form of an integer resource id: this prefix, then the decimal number, so id 14 gives
// "INTRESOURCE:14".
const char kIntPrefix[] = "INTRESOURCE:";

std::string ResText(const TResName& R) {
  return R.IsNumber() ? kIntPrefix + std::to_string(R.Number()) : R.Text();
}

// The text of a type or name back in the form the system takes.
TResName FromText(const std::string& Text) {
  const size_t n = sizeof(kIntPrefix) - 1;
  // Only text longer than the prefix is parsed, and every remaining character must be a decimal
  // digit with a total of at most 0xFFFF; otherwise the whole text is a name. "INTRESOURCE:14"
  // gives 14, while "INTRESOURCE:70000" and "INTRESOURCE:1a" stay names.
  if (Text.size() > n && Text.compare(0, n, kIntPrefix) == 0) {
    uint32_t v = 0;
    for (size_t i = n; i < Text.size(); ++i) {
      // The bound is checked before each digit is added, so v stays at most 0xFFFF * 10 + 9 and
      // cannot wrap; the value after the last digit is checked below.
      if (!std::isdigit(static_cast<unsigned char>(Text[i])) || v > 0xFFFF) return TResName::Named(Text);
      v = v * 10 + uint32_t(Text[i] - '0');
    }
    if (v <= 0xFFFF) return TResName(int(v));
  }
  return TResName::Named(Text);
}

// Upper-cases each byte through unsigned char, so bytes above 127 are valid input to toupper.
std::string Upper(std::string Text) {
  for (char& c : Text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return Text;
}

// Case-insensitive equality, used to match a queried type against the stored type texts.
bool SameText(const std::string& A, const std::string& B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(A[i])) != std::toupper(static_cast<unsigned char>(B[i]))) return false;
  return true;
}

// Names of the standard Windows resource type numbers. 13, 15, 18 and anything above 24 give
// nullptr, so such a type keeps its text.
const char* FriendlyName(uint32_t Type) {
  switch (Type) {
    case 1: return "Cursor";
    case 2: return "Bitmap";
    case 3: return "Icon";
    case 4: return "Menu";
    case 5: return "Dialog";
    case 6: return "String";
    case 7: return "FontDir";
    case 8: return "Font";
    case 9: return "Accelerator";
    case 10: return "RCData";
    case 11: return "MessageTable";
    case 12: return "GroupCursor";
    case 14: return "GroupIcon";
    case 16: return "Version";
    case 17: return "DlgInclude";
    case 19: return "PlugPlay";
    case 20: return "VXD";
    case 21: return "AniCursor";
    case 22: return "AniIcon";
    case 23: return "HTML";
    case 24: return "Manifest";
    default: return nullptr;
  }
}

// Little-endian 16-bit read of a group directory field.
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }

// The bytes of one entry of an icon or cursor group directory.
constexpr size_t kGroupEntrySize = 14;

// The group entries listed so far, as runs of entries by their address: runs
// are kept apart by the address modulo the entry size, so that the runs of
// one class start and end on entries of each other. Take calls Visit for the
// entries of a run that no earlier run covered.
class TListedEntries {
 public:
  // Worked example: with the run [100, 142) (entries at 100, 114, 128), Take(114, 4) covers [114,
  // 170). It visits only k = 2 and k = 3 (addresses 142 and 156), then merges everything into the
  // single run [100, 170).
  template <class F>
  void Take(const uint8_t* First, int32_t Count, F Visit) {
    const uintptr_t a = reinterpret_cast<uintptr_t>(First), b = a + uintptr_t(Count) * kGroupEntrySize;
    std::map<uintptr_t, uintptr_t>& runs = m_runs[a % kGroupEntrySize];
    // Visit the gaps between the runs that meet [a, b).
    auto it = runs.upper_bound(a);
    uintptr_t at = a;
    // A run that starts at or before a and reaches past it already covers the first entries, so
    // visiting starts at that run's end.
    if (it != runs.begin() && std::prev(it)->second > at) at = std::prev(it)->second;
    while (at < b) {
      const uintptr_t gapEnd = it == runs.end() ? b : std::min(b, it->first);
      // e - a is a multiple of 14 because every run in this map shares a's residue, so the value
      // passed is the entry's index within this call.
      for (uintptr_t e = at; e < gapEnd; e += kGroupEntrySize) Visit(int32_t((e - a) / kGroupEntrySize));
      if (it == runs.end() || it->first >= b) break;
      at = std::max(at, it->second);
      ++it;
    }
    // Merge [a, b) with every run it meets or touches.
    uintptr_t lo = a, hi = b;
    it = runs.upper_bound(a);
    // A run that ends exactly at a touches [a, b) and is merged too, so the runs stay disjoint and
    // never adjacent.
    if (it != runs.begin() && std::prev(it)->second >= a) --it;
    while (it != runs.end() && it->first <= hi) {
      lo = std::min(lo, it->first);
      hi = std::max(hi, it->second);
      it = runs.erase(it);
    }
    runs.emplace(lo, hi);
  }

 private:
  // One map per address residue modulo 14. Each maps a run's start address to its exclusive end.
  std::map<uintptr_t, uintptr_t> m_runs[kGroupEntrySize];
};

}  // namespace

TVXResourceExtractor::TVXResourceExtractor(const std::string& Filename) {
  // The module is loaded only for its resources, with flags chosen by system version. On failure
  // m_hlib stays null and the type list stays empty.
  const uint32_t flags = VXIsVistaOrLater() ? (LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)
                                            : (LOAD_LIBRARY_AS_DATAFILE | DONT_RESOLVE_DLL_REFERENCES);
  m_hlib = LoadLibraryExW(Filename, nullptr, flags);
  if (m_hlib == nullptr) return;
  // All types are gathered first, and then the names of each type are enumerated. Both are kept in
  // enumeration order as text.
  std::vector<TResName> types;
  EnumResourceTypesA(m_hlib, [&](HMODULE, const TResName& Type) {
    types.push_back(Type);
    return true;
  });
  for (const TResName& t : types) {
    TTypeItem item{ResText(t), {}};
    EnumResourceNamesA(m_hlib, t, [&](HMODULE, const TResName&, const TResName& Name) {
      item.Names.push_back(ResText(Name));
      return true;
    });
    m_typesList.push_back(std::move(item));
  }
}

TVXResourceExtractor::~TVXResourceExtractor() {
  // The bookmarks and lists are released before the module is freed. Buffers returned by GetBuffer
  // point into the loaded module, so they are no longer valid after this.
  m_resourceBookmarks.clear();
  m_typesList.clear();
  if (m_hlib != nullptr) FreeLibrary(m_hlib);
}

std::string TVXResourceExtractor::Types(int32_t TypeIndex) const {
  // An index out of range gives an empty string.
  return TypeIndex >= 0 && TypeIndex < TypesCount() ? m_typesList[size_t(TypeIndex)].Text : std::string();
}

std::string TVXResourceExtractor::FriendlyTypes(int32_t TypeIndex) const {
  const std::string text = Types(TypeIndex);
  // For example, "INTRESOURCE:14" gives "GroupIcon". Named types and numbers without a friendly
  // name return their text.
  const TResName r = FromText(text);
  if (r.IsNumber())
    if (const char* f = FriendlyName(r.Number())) return f;
  return text;
}

int32_t TVXResourceExtractor::NamesCount(int32_t TypeIndex) const {
  return TypeIndex >= 0 && TypeIndex < TypesCount() ? int32_t(m_typesList[size_t(TypeIndex)].Names.size()) : 0;
}

std::string TVXResourceExtractor::Names(int32_t TypeIndex, int32_t NameIndex) const {
  // NamesCount gives 0 for a bad type index, so this one check covers both indices.
  if (NameIndex < 0 || NameIndex >= NamesCount(TypeIndex)) return {};
  return m_typesList[size_t(TypeIndex)].Names[size_t(NameIndex)];
}

bool TVXResourceExtractor::IsGroup(int32_t TypeIndex) const {
  const std::string f = FriendlyTypes(TypeIndex);
  return f == "GroupIcon" || f == "GroupCursor";
}

bool TVXResourceExtractor::IsGrouped(int32_t TypeIndex) const {
  const std::string f = FriendlyTypes(TypeIndex);
  return f == "Icon" || f == "Cursor";
}

int32_t TVXResourceExtractor::IndexOfType(const std::string& TypeName) const {
  // Results are cached by the exact query text, and a miss is cached as -1. The search tries a
  // case-insensitive match on the stored text first, then an exact match on the friendly name, so
  // "GroupIcon" finds "INTRESOURCE:14".
  const auto known = m_typeOfText.find(TypeName);
  if (known != m_typeOfText.end()) return known->second;
  int32_t found = -1;
  for (int32_t i = 0; i < TypesCount() && found < 0; ++i)
    if (SameText(m_typesList[size_t(i)].Text, TypeName)) found = i;
  for (int32_t i = 0; i < TypesCount() && found < 0; ++i)
    if (FriendlyTypes(i) == TypeName) found = i;
  m_typeOfText.emplace(TypeName, found);
  return found;
}

const void* TVXResourceExtractor::GetBuffer(int32_t TypeIndex, int32_t NameIndex, uint32_t& BufferLength) {
  BufferLength = 0;
  if (m_hlib == nullptr || NameIndex < 0 || NameIndex >= NamesCount(TypeIndex)) return nullptr;
  const TTypeItem& type = m_typesList[size_t(TypeIndex)];
  // Texts with the prefix are turned back into integer ids, so the lookup uses the same id that
  // enumeration reported.
  const HRSRC res = FindResourceW(m_hlib, FromText(type.Names[size_t(NameIndex)]), FromText(type.Text));
  if (res == nullptr) return nullptr;
  // The returned pointer is into the module's data, and its length comes from SizeofResource.
  const void* data = LockResource(LoadResource(m_hlib, res));
  if (data == nullptr) return nullptr;
  BufferLength = SizeofResource(m_hlib, res);
  return data;
}

const void* TVXResourceExtractor::GetBuffer(const std::string& TypeStr, const std::string& NameStr,
                                            uint32_t& BufferLength) {
  BufferLength = 0;
  const int32_t type = IndexOfType(TypeStr);
  if (type < 0) return nullptr;
  // One name index per type, created lazily; the vector grows to the size of the type list.
  if (m_nameIndex.size() < m_typesList.size()) m_nameIndex.resize(m_typesList.size());
  auto& index = m_nameIndex[size_t(type)];
  if (!index) {
    index = std::make_unique<std::map<std::string, int32_t>>();
    const std::vector<std::string>& names = m_typesList[size_t(type)].Names;
    // Keys are upper-cased so lookups ignore case. emplace keeps the first index when two names
    // differ only in case.
    for (size_t i = 0; i < names.size(); ++i) index->emplace(Upper(names[i]), int32_t(i));
  }
  const auto it = index->find(Upper(NameStr));
  return it == index->end() ? nullptr : GetBuffer(type, it->second, BufferLength);
}

const void* TVXResourceExtractor::GetBuffer(const TVXResourceBookmark* ResourceBookmark, uint32_t& BufferLength) {
  BufferLength = 0;
  if (ResourceBookmark == nullptr) return nullptr;
  // A negative frame index marks a whole resource; any other value selects one frame of a group.
  if (ResourceBookmark->FrameIndex() < 0)
    return GetBuffer(ResourceBookmark->TypeIndex(), ResourceBookmark->NameIndex(), BufferLength);
  return GetFrameBuffer(ResourceBookmark->TypeIndex(), ResourceBookmark->NameIndex(), ResourceBookmark->FrameIndex(),
                        BufferLength);
}

int32_t TVXResourceExtractor::GroupCountFrames(int32_t TypeIndex, int32_t NameIndex) {
  const std::string f = FriendlyTypes(TypeIndex);
  if (f != "GroupIcon" && f != "GroupCursor") return 0;
  uint32_t len = 0;
  // The buffer is read under the type that the friendly name resolves to.
  const auto* p = static_cast<const uint8_t*>(GetBuffer(IndexOfType(f), NameIndex, len));
  if (p == nullptr || len < 6) return 0;
  // The result is the smaller of the header count and the number of entries that fit. For example,
  // 34 bytes hold (34 - 6) / 14 = 2 entries, so a header count of 5 gives 2.
  const uint32_t held = (len - 6) / 14;
  const uint32_t count = U16(p + 4);
  return int32_t(count < held ? count : held);
}

const uint8_t* TVXResourceExtractor::GroupEntry(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                                bool& Cursor) {
  const std::string f = FriendlyTypes(TypeIndex);
  if (f != "GroupIcon" && f != "GroupCursor") return nullptr;
  // Cursor is set even when the frame index is out of range and nullptr is returned.
  Cursor = f == "GroupCursor";
  if (FrameIndex < 0 || FrameIndex >= GroupCountFrames(TypeIndex, NameIndex)) return nullptr;
  uint32_t len = 0;
  const auto* p = static_cast<const uint8_t*>(GetBuffer(IndexOfType(f), NameIndex, len));
  return p ? p + 6 + size_t(FrameIndex) * 14 : nullptr;
}

int32_t TVXResourceExtractor::GroupFrameWidth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  bool cursor = false;
  const uint8_t* e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
  if (e == nullptr) return 0;
  // A cursor entry stores the width as 16 bits; an icon entry stores it as one byte, where 0 means
  // 256.
  if (cursor) return int32_t(U16(e));
  return e[0] == 0 ? 256 : e[0];
}

int32_t TVXResourceExtractor::GroupFrameHeight(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  bool cursor = false;
  const uint8_t* e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
  if (e == nullptr) return 0;
  // The cursor height at offset 2 is halved, so a stored 64 gives 32.
  if (cursor) return int32_t(U16(e + 2) / 2);
  return e[1] == 0 ? 256 : e[1];
}

int32_t TVXResourceExtractor::GroupFrameDepth(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  bool cursor = false;
  const uint8_t* e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
  // The bit count at offset 6, read the same way for both kinds.
  return e ? int32_t(U16(e + 6)) : 0;
}

std::string TVXResourceExtractor::GroupFrameName(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex) {
  bool cursor = false;
  const uint8_t* e = GroupEntry(TypeIndex, NameIndex, FrameIndex, cursor);
  // The frame's resource id at offset 12, in the same text form as enumerated names.
  return e ? kIntPrefix + std::to_string(U16(e + 12)) : std::string();
}

const void* TVXResourceExtractor::GetFrameBuffer(int32_t TypeIndex, int32_t NameIndex, int32_t FrameIndex,
                                                 uint32_t& BufferLength) {
  BufferLength = 0;
  const std::string f = FriendlyTypes(TypeIndex);
  const std::string name = GroupFrameName(TypeIndex, NameIndex, FrameIndex);
  if (name.empty()) return nullptr;
  // Each frame is its own Icon or Cursor resource, found by friendly type name and the id text. A
  // non-group type gives an empty name and therefore nullptr.
  return GetBuffer(f == "GroupCursor" ? "Cursor" : "Icon", name, BufferLength);
}

void TVXResourceExtractor::GetGroupAndFrame(int32_t TypeIndex, int32_t NameIndex, int32_t& GroupTypeIndex,
                                            int32_t& GroupIndex, int32_t& GroupFrameIndex) {
  const std::string f = FriendlyTypes(TypeIndex);
  // Any other type leaves all three outputs unchanged.
  if (f != "Icon" && f != "Cursor") return;
  // With no group type present the index is -1, and NamesCount(-1) is 0.
  GroupTypeIndex = IndexOfType(f == "Icon" ? "GroupIcon" : "GroupCursor");
  const int32_t groups = NamesCount(GroupTypeIndex);
  // Every group's frames are listed once per group type, the first group
  // and frame naming a resource kept.
  auto made = m_frameIndex.find(GroupTypeIndex);
  if (made == m_frameIndex.end()) {
    made = m_frameIndex.emplace(GroupTypeIndex, std::map<std::string, TFrameOf>()).first;
    // Groups may share their bytes, whole or in part: an entry that an
    // earlier group listed names the same frame again and is not read twice,
    // so the work follows the bytes of the module, not what its groups claim.
    TListedEntries listed;
    for (int32_t g = 0; g < groups; ++g) {
      uint32_t len = 0;
      const auto* p = static_cast<const uint8_t*>(GetBuffer(GroupTypeIndex, g, len));
      const int32_t frames = GroupCountFrames(GroupTypeIndex, g);
      if (p == nullptr || frames <= 0) continue;
      listed.Take(p + 6, frames, [&](int32_t k) {
        const uint8_t* e = p + 6 + size_t(k) * kGroupEntrySize;
        // emplace keeps the first group and frame found for an id, so later groups naming the same
        // frame do not replace it.
        made->second.emplace(kIntPrefix + std::to_string(U16(e + 12)), TFrameOf{g, k});
      });
    }
  }
  const auto it = made->second.find(Names(TypeIndex, NameIndex));
  if (it != made->second.end()) {
    GroupIndex = it->second.Group;
    GroupFrameIndex = it->second.Frame;
    return;
  }
  // Not found: the search ends past the last group, its frame index past
  // that group's frames.
  GroupIndex = groups;
  // With no groups, GroupFrameIndex is left as it was.
  if (groups > 0) GroupFrameIndex = GroupCountFrames(GroupTypeIndex, groups - 1);
}

TVXResourceBookmark* TVXResourceExtractor::GetResourceBookmark(int32_t TypeIndex, int32_t NameIndex,
                                                               int32_t FrameIndex) {
  // Each call makes a new bookmark owned by the extractor. The returned pointer stays valid until
  // destruction because the vector holds unique_ptrs.
  m_resourceBookmarks.push_back(std::make_unique<TVXResourceBookmark>(TypeIndex, NameIndex, FrameIndex));
  return m_resourceBookmarks.back().get();
}
