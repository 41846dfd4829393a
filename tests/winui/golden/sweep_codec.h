// The compact form of the sweeps that the GDI call script records (many
// small calls, each giving a short list of numbers: the source rows a
// stretch took, the runs a shape filled): written by the golden generator
// into tests/data/winui/gdi_sweeps.bin and read back by the tests. Plain
// C++, built by mingw and by the host compiler alike.
//
// A file is a list of sweeps: 'S', the name's length (one byte) and name,
// the number of items (4 bytes, little-endian), then the items. An item is
// a list of at most 255 values, each -1 or in [0, 253]: its length (one
// byte), then either 0 and the values one byte each (-1 as 0xFF), or 1, the
// first value, the smallest step q between neighbours (a signed byte) and
// one bit per step after the first value, set where the step is q + 1 (the
// first step in bit 0 of the first byte). Lists whose steps take two
// neighbouring values (a stretch's) take the second form.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sweepcodec {

inline void Encode(const std::vector<int>& v, std::vector<unsigned char>& out) {
  const size_t n = v.size() > 255 ? 255 : v.size();
  out.push_back((unsigned char)n);
  bool stepped = n > 0;
  int q = 0;
  for (size_t i = 0; i < n && stepped; ++i) stepped = v[i] >= 0 && v[i] <= 253;
  if (stepped && n > 1) {
    int lo = v[1] - v[0], hi = lo;
    for (size_t i = 2; i < n; ++i) {
      const int d = v[i] - v[i - 1];
      lo = d < lo ? d : lo;
      hi = d > hi ? d : hi;
    }
    stepped = hi - lo <= 1 && lo >= -128 && lo <= 127;
    q = lo;
  }
  if (!stepped) {
    out.push_back(0);
    for (size_t i = 0; i < n; ++i) out.push_back(v[i] < 0 || v[i] > 253 ? 0xFF : (unsigned char)v[i]);
    return;
  }
  out.push_back(1);
  out.push_back((unsigned char)v[0]);
  out.push_back((unsigned char)(signed char)q);
  const size_t at = out.size();
  out.resize(at + (n - 1 + 7) / 8, 0);
  for (size_t i = 1; i < n; ++i)
    if (v[i] - v[i - 1] != q) out[at + (i - 1) / 8] |= (unsigned char)(1u << ((i - 1) % 8));
}

// One item from b[at, size) into v; false when the bytes run out or make
// no sense.
inline bool Decode(const unsigned char* b, size_t size, size_t& at, std::vector<int>& v) {
  v.clear();
  if (at + 2 > size) return false;
  const size_t n = b[at];
  const unsigned char form = b[at + 1];
  at += 2;
  if (form == 0) {
    if (at + n > size) return false;
    for (size_t i = 0; i < n; ++i) v.push_back(b[at + i] == 0xFF ? -1 : int(b[at + i]));
    at += n;
    return true;
  }
  if (form != 1 || n == 0 || at + 2 > size) return false;
  int x = b[at];
  const int q = (signed char)b[at + 1];
  at += 2;
  const size_t bytes = (n - 1 + 7) / 8;
  if (at + bytes > size) return false;
  v.push_back(x);
  for (size_t i = 1; i < n; ++i) {
    x += q + ((b[at + (i - 1) / 8] >> ((i - 1) % 8)) & 1);
    v.push_back(x);
  }
  at += bytes;
  return true;
}

struct Sweep {
  std::string Name;
  std::vector<std::vector<int>> Items;
};

// The sweeps of a file's bytes; those after damage are left out.
inline std::vector<Sweep> ReadSweeps(const std::vector<unsigned char>& b) {
  std::vector<Sweep> out;
  size_t p = 0;
  while (p + 2 <= b.size() && b[p] == 'S') {
    const size_t len = b[p + 1];
    p += 2;
    if (p + len + 4 > b.size()) break;
    Sweep s;
    s.Name.assign(reinterpret_cast<const char*>(&b[p]), len);
    p += len;
    const uint32_t count = uint32_t(b[p]) | uint32_t(b[p + 1]) << 8 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 3]) << 24;
    p += 4;
    std::vector<int> v;
    for (uint32_t i = 0; i < count; ++i) {
      if (!Decode(b.data(), b.size(), p, v)) return out;
      s.Items.push_back(v);
    }
    out.push_back(std::move(s));
  }
  return out;
}

inline void WriteSweep(const std::string& Name, const std::vector<std::vector<int>>& Items,
                       std::vector<unsigned char>& out) {
  out.push_back('S');
  out.push_back((unsigned char)Name.size());
  out.insert(out.end(), Name.begin(), Name.end());
  const uint32_t count = uint32_t(Items.size());
  for (int k = 0; k < 4; ++k) out.push_back((unsigned char)(count >> (8 * k)));
  for (const std::vector<int>& v : Items) Encode(v, out);
}

}  // namespace sweepcodec
