/*
 * Converts a TVXCharInfo to and from its fixed 280-byte record, writing the integers little-endian
 * and the name in the code page. The layout is: refcount at 0, name length at 4, name bytes from
 * 5, height at 260, style at 264, text color at 268, brush color at 272, brush style at 276 and
 * alignment at 277. The gaps at 265-267 and 278-279, and any name bytes past the length, stay
 * zero.
 */
#include "vect/charinfo.h"

#include <algorithm>
#include <cstring>

#include "core/byteorder.h"
#include "core/textutils.h"

void VXCharInfoToBytes(const TVXCharInfo& Info, uint8_t* Bytes) {
  std::memset(Bytes, 0, VXCharInfoSize);
  VXPutLE32(Bytes, uint32_t(Info.refcount));
  const std::string ansi = VXUTF8ToAnsi(Info.name);
  // The cut counts code-page bytes after conversion, so a 300-character name keeps its first 255.
  const size_t n = std::min<size_t>(ansi.size(), 255);
  Bytes[4] = uint8_t(n);
  std::memcpy(Bytes + 5, ansi.data(), n);
  VXPutLE32(Bytes + 260, uint32_t(Info.height));
  // Only the low four style bits are stored, and reading masks them the same way, so higher flags
  // never survive a round trip.
  Bytes[264] = uint8_t(Info.style & 0x0F);
  VXPutLE32(Bytes + 268, uint32_t(Info.color));
  VXPutLE32(Bytes + 272, uint32_t(Info.brushColor));
  Bytes[276] = Info.brushStyle;
  Bytes[277] = uint8_t(Info.align);
}

TVXCharInfo VXCharInfoFromBytes(const uint8_t* Bytes) {
  TVXCharInfo r;
  r.refcount = int32_t(VXGetLE32(Bytes));
  r.name = VXAnsiToUTF8(std::string(reinterpret_cast<const char*>(Bytes + 5), Bytes[4]));
  r.height = int32_t(VXGetLE32(Bytes + 260));
  r.style = TFontStyles(Bytes[264] & 0x0F);
  r.color = TColor(VXGetLE32(Bytes + 268));
  r.brushColor = TColor(VXGetLE32(Bytes + 272));
  // Values beyond the enumerations (a damaged record) take the defaults:
  // no background, left aligned.
  r.brushStyle = Bytes[276] <= uint8_t(bsDiagCross) ? Bytes[276] : uint8_t(bsClear);
  r.align = Bytes[277] <= uint8_t(vxjJustify) ? TVXAlignment(Bytes[277]) : vxjLeft;
  return r;
}
