// DVD program stream packs: the bytes cut into 2048-byte packs (the last
// one short), each split into its streams' payloads, which are read whole.
#include <cstddef>
#include <cstdint>

#include "acquire/dvd_packs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned sum = 0;
  for (size_t at = 0; at < size; at += 2048) {
    const size_t n = size - at < 2048 ? size - at : 2048;
    for (const TVXPesPayload& p : VXSplitDVDPack(data + at, n)) {
      sum += p.Stream + p.SubStream + unsigned(p.Pts);
      for (size_t i = 0; i < p.Size; ++i) sum += p.Data[i];
    }
  }
  return sum == 0xFFFFFFFFu ? 1 : 0;
}
