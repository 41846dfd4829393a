// Splitting program stream packs.
#include "acquire/dvd_packs.h"

std::vector<TVXPesPayload> VXSplitDVDPack(const uint8_t* p, size_t n) {
  std::vector<TVXPesPayload> out;
  size_t i = 0;
  // The pack header: 00 00 01 BA, MPEG-2 (14 bytes and stuffing) or MPEG-1
  // (12 bytes).
  if (n < 12 || p[0] != 0 || p[1] != 0 || p[2] != 1 || p[3] != 0xBA) return out;
  if ((p[4] & 0xC0) == 0x40) {
    if (n < 14) return out;
    i = 14 + (p[13] & 0x07);
  } else {
    i = 12;
  }
  while (i + 6 <= n) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) break;
    const uint8_t id = p[i + 3];
    const size_t len = size_t(p[i + 4]) << 8 | p[i + 5];
    const size_t start = i + 6, end = start + len;
    if (id == 0xB9 || end > n) break;  // end code, or a packet beyond the pack
    i = end;
    const bool media = id == 0xE0 || (id >= 0xC0 && id <= 0xC7) || id == 0xBD;
    if (!media || len < 3 || (p[start] & 0xC0) != 0x80) continue;  // system headers, padding, MPEG-1 PES
    const size_t header = 3 + size_t(p[start + 2]);
    if (header > len) continue;
    TVXPesPayload pes;
    pes.Stream = id;
    if ((p[start + 1] & 0x80) && p[start + 2] >= 5) {
      const uint8_t* t = p + start + 3;
      pes.HasPts = true;
      pes.Pts = (int64_t(t[0] & 0x0E) << 29) | (int64_t(t[1]) << 22) | (int64_t(t[2] & 0xFE) << 14) |
                (int64_t(t[3]) << 7) | (int64_t(t[4]) >> 1);
    }
    pes.Data = p + start + header;
    pes.Size = len - header;
    if (id == 0xBD) {
      if (pes.Size < 1) continue;
      pes.SubStream = pes.Data[0];
      // Sound sub-streams (AC-3, DTS, LPCM) give the count of frames that
      // start in the packet and where the first one starts after the id;
      // LPCM's own header follows, kept for its decoder.
      const size_t skip = pes.SubStream >= 0x80 && pes.SubStream <= 0xAF ? 4 : 1;
      if (pes.Size < skip) continue;
      pes.Data += skip;
      pes.Size -= skip;
    }
    out.push_back(pes);
  }
  return out;
}
