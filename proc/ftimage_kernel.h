// The transform's inner loops, included by proc/ftimage.cpp once for the
// baseline instruction set and once for AVX2 (inside its own namespace each
// time, so no include guard). Every lane of a VF is one row or column; each
// lane sees exactly the single-precision operations of the one-row
// transform, whatever the instruction set. An element of the transform is W
// consecutive VFs (W x kLanes rows or columns at once), all of them taking
// the same twiddle.

// One butterfly: u + t and u - t, t being v turned by the twiddle (c, s).
inline void Butterfly(VF& ur, VF& ui, VF& vr, VF& vi, VF c, VF s) {
  const VF tr = vr * c - vi * s;
  const VF ti = vr * s + vi * c;
  const VF ar = ur, ai = ui;
  ur = ar + tr;
  ui = ai + ti;
  vr = ar - tr;
  vi = ai - ti;
}

// One stage over the block of 2 x Power elements from Base: element Base + k
// with Base + k + Power.
inline void Radix2(const TFFTPlan& P, VF* Re, VF* Im, int32_t W, int32_t Base, int32_t Power) {
  const int32_t a = P.bittab[Base / Power];
  const VF c = VX_SPLAT(P.cosf[a]), s = VX_SPLAT(P.sinf[a]);
  VF* ur = Re + size_t(Base) * W;
  VF* ui = Im + size_t(Base) * W;
  VF* vr = ur + size_t(Power) * W;
  VF* vi = ui + size_t(Power) * W;
  for (int32_t k = 0; k < Power * W; ++k) Butterfly(ur[k], ui[k], vr[k], vi[k], c, s);
}

// Two stages over the block of 4 x Quarter elements from Base, with each
// value held in registers between them: the stage of the whole block, then
// the stage of each half.
inline void Radix4(const TFFTPlan& P, VF* Re, VF* Im, int32_t W, int32_t Base, int32_t Quarter) {
  const int32_t a = P.bittab[Base / (2 * Quarter)];
  const int32_t b = P.bittab[Base / Quarter];
  const int32_t d = P.bittab[(Base + 2 * Quarter) / Quarter];
  const VF ca = VX_SPLAT(P.cosf[a]), sa = VX_SPLAT(P.sinf[a]);
  const VF cb = VX_SPLAT(P.cosf[b]), sb = VX_SPLAT(P.sinf[b]);
  const VF cd = VX_SPLAT(P.cosf[d]), sd = VX_SPLAT(P.sinf[d]);
  const size_t q = size_t(Quarter) * W;
  VF* r = Re + size_t(Base) * W;
  VF* i = Im + size_t(Base) * W;
  for (size_t k = 0; k < q; ++k) {
    VF r0 = r[k], r1 = r[k + q], r2 = r[k + 2 * q], r3 = r[k + 3 * q];
    VF i0 = i[k], i1 = i[k + q], i2 = i[k + 2 * q], i3 = i[k + 3 * q];
    Butterfly(r0, i0, r2, i2, ca, sa);
    Butterfly(r1, i1, r3, i3, ca, sa);
    Butterfly(r0, i0, r1, i1, cb, sb);
    Butterfly(r2, i2, r3, i3, cd, sd);
    r[k] = r0, r[k + q] = r1, r[k + 2 * q] = r2, r[k + 3 * q] = r3;
    i[k] = i0, i[k + q] = i1, i[k + 2 * q] = i2, i[k + 3 * q] = i3;
  }
}

// Every stage from Depth on, over the block of 2 x (N >> Depth) elements
// from Index: depth first, like the recursive formulation, two stages at a
// time, until a block is small enough to stay in the first-level cache,
// whose stages then run one pair after another.
void Stages(const TFFTPlan& P, VF* Re, VF* Im, int32_t W, int32_t Depth, int32_t Index) {
  const int32_t power = P.N >> Depth;
  if (2 * power * W <= kSmallBlock) {
    const int32_t end = Index + 2 * power;
    int32_t d = Depth;
    for (; d < P.nn; d += 2) {
      const int32_t quarter = P.N >> (d + 1);
      for (int32_t base = Index; base < end; base += 4 * quarter) Radix4(P, Re, Im, W, base, quarter);
    }
    if (d == P.nn)
      for (int32_t base = Index; base < end; base += 2) Radix2(P, Re, Im, W, base, 1);
    return;
  }
  if (Depth == P.nn) {
    Radix2(P, Re, Im, W, Index, power);
    return;
  }
  const int32_t quarter = power / 2;
  Radix4(P, Re, Im, W, Index, quarter);
  if (Depth + 2 <= P.nn)
    for (int32_t q = 0; q < 4; ++q) Stages(P, Re, Im, W, Depth + 2, Index + q * quarter);
}

inline void AllStages(const TFFTPlan& P, VF* Re, VF* Im, int32_t W) {
  if (P.nn >= 1) Stages(P, Re, Im, W, 1, 0);
}

// Rows Src[0 .. Lanes - 1] (N real parts, then N imaginary parts) into
// Dst[0 .. Lanes - 1]: gathered into lanes, transformed, bit-reversed and
// scaled on the way back. Re and Im hold N VFs each.
void RowGroup(const TFFTPlan& P, const float* const* Src, float* const* Dst, int32_t Lanes, VF* Re, VF* Im) {
  const int32_t N = P.N;
  float* re = reinterpret_cast<float*>(Re);
  float* im = reinterpret_cast<float*>(Im);
  if (Lanes == kLanes) {
    // 4 x 4 transposes between rows and lanes.
    for (int32_t x = 0; x < N; x += 4)
      for (int32_t part = 0; part < 2; ++part) {
        float* out = part == 0 ? re : im;
        const int32_t from = part == 0 ? x : N + x;
        for (int32_t half = 0; half < 2; ++half) {
          __m128 r0 = _mm_loadu_ps(Src[4 * half + 0] + from), r1 = _mm_loadu_ps(Src[4 * half + 1] + from);
          __m128 r2 = _mm_loadu_ps(Src[4 * half + 2] + from), r3 = _mm_loadu_ps(Src[4 * half + 3] + from);
          _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
          float* o = out + size_t(x) * kLanes + 4 * half;
          _mm_storeu_ps(o, r0);
          _mm_storeu_ps(o + kLanes, r1);
          _mm_storeu_ps(o + 2 * kLanes, r2);
          _mm_storeu_ps(o + 3 * kLanes, r3);
        }
      }
  } else {
    std::memset(static_cast<void*>(Re), 0, sizeof(VF) * size_t(N));
    std::memset(static_cast<void*>(Im), 0, sizeof(VF) * size_t(N));
    for (int32_t l = 0; l < Lanes; ++l)
      for (int32_t x = 0; x < N; ++x) {
        re[size_t(x) * kLanes + size_t(l)] = Src[l][x];
        im[size_t(x) * kLanes + size_t(l)] = Src[l][N + x];
      }
  }
  AllStages(P, Re, Im, 1);
  const __m128 scale = _mm_set1_ps(P.scale);
  if (Lanes == kLanes) {
    for (int32_t x = 0; x < N; x += 4)
      for (int32_t part = 0; part < 2; ++part) {
        const float* in = part == 0 ? re : im;
        const int32_t to = part == 0 ? x : N + x;
        for (int32_t half = 0; half < 2; ++half) {
          __m128 r[4];
          for (int32_t i = 0; i < 4; ++i)
            r[i] = _mm_mul_ps(_mm_loadu_ps(in + size_t(P.bittab[x + i]) * kLanes + 4 * half), scale);
          _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
          for (int32_t i = 0; i < 4; ++i) _mm_storeu_ps(Dst[4 * half + i] + to, r[i]);
        }
      }
  } else {
    for (int32_t x = 0; x < N; ++x) {
      const size_t from = size_t(P.bittab[x]) * kLanes;
      for (int32_t l = 0; l < Lanes; ++l) {
        Dst[l][x] = re[from + size_t(l)] * P.scale;
        Dst[l][N + x] = im[from + size_t(l)] * P.scale;
      }
    }
  }
}

// Columns X0 .. X0 + Lanes - 1 of the rows, in place (Lanes at most
// kColumnLanes, whole cache lines of every row when it is that many). With
// AbsReal the columns' absolute real parts go back instead (the imaginary
// parts are left as they were) and Low and High take the least and the
// greatest of them. Re and Im hold 2 N VFs each.
void ColumnGroup(const TFFTPlan& P, float* const* Rows, int32_t X0, int32_t Lanes, VF* Re, VF* Im, bool AbsReal,
                 float& Low, float& High) {
  constexpr int32_t W = kColumnLanes / kLanes;
  const int32_t N = P.N;
  float* re = reinterpret_cast<float*>(Re);
  float* im = reinterpret_cast<float*>(Im);
  const bool whole = Lanes == kColumnLanes;
  if (whole) {
    for (int32_t y = 0; y < N; ++y) {
      std::memcpy(re + size_t(y) * kColumnLanes, Rows[y] + X0, kColumnLanes * sizeof(float));
      std::memcpy(im + size_t(y) * kColumnLanes, Rows[y] + N + X0, kColumnLanes * sizeof(float));
    }
  } else {
    std::memset(static_cast<void*>(Re), 0, sizeof(VF) * size_t(N) * W);
    std::memset(static_cast<void*>(Im), 0, sizeof(VF) * size_t(N) * W);
    for (int32_t y = 0; y < N; ++y)
      for (int32_t l = 0; l < Lanes; ++l) {
        re[size_t(y) * kColumnLanes + size_t(l)] = Rows[y][X0 + l];
        im[size_t(y) * kColumnLanes + size_t(l)] = Rows[y][N + X0 + l];
      }
  }
  AllStages(P, Re, Im, W);
  const VF scale = VX_SPLAT(P.scale);
  if (AbsReal) {
    typedef int32_t VI __attribute__((vector_size(kLanes * sizeof(int32_t))));
    constexpr int32_t kMag = 0x7fffffff;
    const VI mag = VI{kMag, kMag, kMag, kMag, kMag, kMag, kMag, kMag};
    VF low = VX_SPLAT(Low), high = VX_SPLAT(High);
    for (int32_t y = 0; y < N; ++y) {
      const size_t from = size_t(P.bittab[y]) * W;
      for (int32_t h = 0; h < W; ++h) {
        const VF v = VF(VI(Re[from + size_t(h)] * scale) & mag);
        if (whole) {
          // Like std::min and std::max: a value that does not compare
          // keeps what was there.
          low = v < low ? v : low;
          high = high < v ? v : high;
          std::memcpy(Rows[y] + X0 + kLanes * h, &v, sizeof(VF));
        } else {
          for (int32_t l = 0; l < kLanes && kLanes * h + l < Lanes; ++l) {
            Low = std::min(Low, v[l]);
            High = std::max(High, v[l]);
            Rows[y][X0 + kLanes * h + l] = v[l];
          }
        }
      }
    }
    for (int32_t l = 0; l < kLanes; ++l) {
      Low = std::min(Low, low[l]);
      High = std::max(High, high[l]);
    }
    return;
  }
  for (int32_t y = 0; y < N; ++y) {
    const size_t from = size_t(P.bittab[y]) * W;
    for (int32_t h = 0; h < W; ++h) {
      const VF r = Re[from + size_t(h)] * scale, i = Im[from + size_t(h)] * scale;
      if (whole) {
        std::memcpy(Rows[y] + X0 + kLanes * h, &r, sizeof(VF));
        std::memcpy(Rows[y] + N + X0 + kLanes * h, &i, sizeof(VF));
      } else {
        for (int32_t l = 0; l < kLanes && kLanes * h + l < Lanes; ++l) {
          Rows[y][X0 + kLanes * h + l] = r[l];
          Rows[y][N + X0 + kLanes * h + l] = i[l];
        }
      }
    }
  }
}
