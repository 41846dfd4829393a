// The 16-bit key loops of the colour maximum and minimum, included by
// proc/morph.cpp once for the baseline instruction set (V of 16 bytes) and
// once for AVX2 (V of 32 bytes), inside a namespace that defines V.
// No include guard: each inclusion makes its own copies.

constexpr int32_t kLanes = int32_t(sizeof(V) / sizeof(int16_t));

inline V Load(const int16_t* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(int16_t* p, V v) { std::memcpy(p, &v, sizeof v); }

// Row pass: out[x] = max over j of (key of padded pixel x + j with rank j).
inline void RowKeys(const int16_t* gp, int32_t C, int32_t Lx, int16_t* out, std::vector<int16_t>& buffer) {
  V rank[128];
  for (int32_t j = 0; j < Lx; ++j) rank[j] = V{} + int16_t(127 - j);
  int32_t x = 0;
  if (Lx == 3) {  // the common 3 x 3 window unrolled
    for (; x + kLanes <= C; x += kLanes) {
      const V a = Load(gp + x) | rank[0], b = Load(gp + x + 1) | rank[1], c = Load(gp + x + 2) | rank[2];
      const V m = a > b ? a : b;
      Store(out + x, m > c ? m : c);
    }
  }
  if (Lx > 3 && C >= kLanes) {
    // Doubling over keys: after a step, entry x holds the best key of
    // positions x .. x + m - 1 ranked from x; an entry taken from x + d is
    // lowered by d ranks.
    const int32_t n = C + Lx - 1;
    buffer.resize(size_t(n) + size_t(kLanes));
    int16_t* b = buffer.data();
    for (int32_t i = 0; i < n; ++i) b[i] = int16_t(gp[i] | 127);
    int32_t m = 1;
    auto step = [&](int32_t d, int32_t count) {
      const V lower = V{} + int16_t(d);
      int32_t i = 0;
      for (; i + kLanes <= count; i += kLanes) {
        const V a = Load(b + i), c = Load(b + i + d) - lower;
        Store(b + i, a > c ? a : c);
      }
      for (; i < count; ++i) b[i] = std::max(b[i], int16_t(b[i + d] - d));
    };
    while (2 * m <= Lx) {
      step(m, n - m);
      m *= 2;
    }
    if (Lx > m) step(Lx - m, C);
    std::copy_n(b, C, out);
    return;
  }
  for (; x + kLanes <= C; x += kLanes) {
    V m = Load(gp + x) | rank[0];
    for (int32_t j = 1; j < Lx; ++j) {
      const V v = Load(gp + x + j) | rank[j];
      m = v > m ? v : m;
    }
    Store(out + x, m);
  }
  for (; x < C; ++x) {
    int16_t m = int16_t(gp[x] | 127);
    for (int32_t j = 1; j < Lx; ++j) m = std::max(m, int16_t(gp[x + j] | (127 - j)));
    out[x] = m;
  }
}

// Column pass: the winner of each pixel as an index, 127 - rank where the
// window's largest key (rows[k][x] lowered by k whole rows of ranks) has a
// grey above 0, else 128 (no winner: the pixel keeps its own colour).
inline void ColumnIndices(const int16_t* const* rows, int32_t Ly, int32_t Lx, int32_t C, int16_t* out) {
  V lower[128];
  for (int32_t k = 0; k < Ly; ++k) lower[k] = V{} + int16_t(k * Lx);
  const V low = V{} + int16_t(127), own = V{} + int16_t(128);
  int32_t x = 0;
  for (; x + kLanes <= C; x += kLanes) {
    V m = Load(rows[0] + x);
    for (int32_t k = 1; k < Ly; ++k) {
      const V v = Load(rows[k] + x) - lower[k];
      m = v > m ? v : m;
    }
    const V grey0 = m < own;
    Store(out + x, (grey0 & own) | (~grey0 & m & low));
  }
  for (; x < C; ++x) {
    int16_t m = rows[0][x];
    for (int32_t k = 1; k < Ly; ++k) m = std::max(m, int16_t(rows[k][x] - k * Lx));
    out[x] = int16_t(m < 128 ? 128 : m & 127);
  }
}
