// Lines, shapes, shape regions and edges, over spans of our own.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "platform/win_syscolors.h"
#include "winui/gdi_internal.h"
#include "winui/gdi_page.h"

namespace vxgdi {
uint32_t RawMask(const Bitmap& b);
}

using namespace vxgdi;

namespace {

// Rows of spans [x1, x2) in some coordinates, the rows in increasing order,
// the spans of all rows in one array. A row may hold no spans (as if it
// were left out) or empty spans (which outlines still see).
class Spans {
 public:
  using Run = std::pair<int, int>;
  // Starts row y, below every row so far.
  void AddRow(int y) {
    fY.push_back(y);
    fStart.push_back(fRuns.size());
  }
  // A span of the last row.
  void Add(int a, int b) { fRuns.push_back(Run{a, b}); }
  // Room for Rows rows of a span each.
  void Reserve(size_t Rows) {
    fY.reserve(Rows);
    fStart.reserve(Rows);
    fRuns.reserve(Rows);
  }
  size_t Rows() const { return fY.size(); }
  int Y(size_t i) const { return fY[i]; }
  std::span<const Run> Row(size_t i) const { return {fRuns.data() + fStart[i], End(i) - fStart[i]}; }
  std::span<Run> Row(size_t i) { return {fRuns.data() + fStart[i], End(i) - fStart[i]}; }
  // The row y, or none.
  std::span<const Run> RowAt(size_t Near, int y) const {
    return Near < Rows() && fY[Near] == y ? Row(Near) : std::span<const Run>();
  }

 private:
  size_t End(size_t i) const { return i + 1 < fStart.size() ? fStart[i + 1] : fRuns.size(); }
  std::vector<int> fY;
  std::vector<size_t> fStart;
  std::vector<Run> fRuns;
};

// A region of boxes in any order, made at once.
Region RegionOfBoxes(const std::vector<pixman_box32_t>& boxes) {
  Region r;
  r.SetBoxes(boxes);
  return r;
}

Region RegionOfSpans(const Spans& s) {
  std::vector<pixman_box32_t> boxes;
  boxes.reserve(s.Rows());
  for (size_t i = 0; i < s.Rows(); ++i)
    for (const auto& [a, b] : s.Row(i))
      if (a < b) boxes.push_back({a, s.Y(i), b, s.Y(i) + 1});
  return RegionOfBoxes(boxes);
}

// Pixels of a polygon set at integer sample points: an edge counts for rows
// y with ymin <= y < ymax; a pixel x is inside from the ceiling of a left
// crossing up to (not including) the ceiling of the right one.
// Only the rows and columns within [Seen] are made.
Spans PolygonSpans(const std::vector<std::vector<POINT>>& polys, int mode,
                   const RECT& Seen = RECT{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}) {
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  int ymin = INT32_MAX, ymax = INT32_MIN;
  for (const auto& p : polys) {
    size_t n = p.size();
    // Two points go there and back: their crossings come in pairs at the
    // same place and change no pixel.
    if (n < 3) continue;
    for (size_t i = 0; i < n; ++i) {
      POINT a = p[i], b = p[(i + 1) % n];
      if (a.y == b.y) continue;
      int dir = a.y < b.y ? 1 : -1;
      if (a.y > b.y) std::swap(a, b);
      edges.push_back(Edge{double(a.x), double(a.y), double(b.x), double(b.y), dir});
      ymin = std::min(ymin, int(a.y));
      ymax = std::max(ymax, int(b.y));
    }
  }
  Spans out;
  if (edges.empty()) return out;
  std::vector<std::pair<double, int>> xs;
  for (int y = std::max<int>(ymin, Seen.top); y < std::min<int>(ymax, Seen.bottom); ++y) {
    xs.clear();
    for (const Edge& e : edges) {
      if (y < e.y0 || y >= e.y1) continue;
      double x = e.x0 + (e.x1 - e.x0) * (y - e.y0) / (e.y1 - e.y0);
      xs.push_back({x, e.dir});
    }
    std::sort(xs.begin(), xs.end());
    bool rowMade = false;
    int wind = 0, count = 0, start = 0;
    bool inside = false;
    for (const auto& [x, dir] : xs) {
      wind += dir;
      ++count;
      bool now = mode == ALTERNATE ? (count % 2) == 1 : wind != 0;
      if (now && !inside) start = int(std::ceil(x));
      if (!now && inside) {
        int end = std::min<int>(int(std::ceil(x)), Seen.right);
        start = std::max<int>(start, Seen.left);
        if (end > start) {
          if (!rowMade) out.AddRow(y);
          rowMade = true;
          out.Add(start, end);
        }
      }
      inside = now;
    }
  }
  return out;
}

// Pixels of an ellipse inscribed in [l, r) x [t, b), or of a rectangle with
// corners rounded by ellipses of cw x ch. A row is sampled a little inside
// its outer edge (0.4 of a pixel), the corner ellipse's radii are a little
// larger than half the corner (0.3 and 0.15 of a pixel) and a pixel is in
// when its centre lies 0.4 of a pixel within the curve: the shapes the
// platform draws, to a pixel at the ends of a few rows.
// Only rows in [rowFrom, rowTo) are made.
Spans RoundSpans(int l, int t, int r, int b, int cw, int ch, int rowFrom = INT32_MIN, int rowTo = INT32_MAX) {
  Spans out;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  int w = r - l, h = b - t;
  if (w <= 0 || h <= 0) return out;
  cw = std::min(std::abs(cw), w);
  ch = std::min(std::abs(ch), h);
  const double kSample = 0.4, kRx = 0.3, kRy = 0.15, kInside = 0.4;
  double hx = cw / 2.0, hy = ch / 2.0;
  double rx = hx + kRx, ry = hy + kRy;
  const int from = std::max(t, rowFrom), to = std::min(b, rowTo);
  if (from < to) out.Reserve(size_t(int64_t(to) - from));
  // Ceiling and floor of the ends, which lie well within 64 bits: by way of
  // the integer toward zero, with no library call.
  auto ceilOf = [](double v) {
    const int64_t i = int64_t(v);
    return double(i) < v ? i + 1 : i;
  };
  auto floorOf = [](double v) {
    const int64_t i = int64_t(v);
    return double(i) > v ? i - 1 : i;
  };
  for (int y = from; y < to; ++y) {
    bool top = (y - t) < h / 2.0;
    double py = top ? y + kSample : y + 1 - kSample;
    double dy = 0;
    if (top && py < t + hy)
      dy = t + hy - py;
    else if (!top && py > b - hy)
      dy = py - (b - hy);
    double half = rx;
    if (dy > 0) {
      double q = 1 - (dy / ry) * (dy / ry);
      if (q < 0) continue;
      half = rx * std::sqrt(q);
    }
    half -= kInside;
    // Left: centres at or right of l + hx - half; right: at or left of r - hx + half.
    int a = int(ceilOf(l + hx - half - 0.5));
    int c = int(floorOf(r - hx + half - 0.5)) + 1;
    a = std::max(a, l);
    c = std::min(c, r);
    if (c > a) {
      out.AddRow(y);
      out.Add(a, c);
    }
  }
  return out;
}

// Coordinates of GDI are 27-bit: shapes with larger boxes are not drawn,
// and pens wider than that draw as that wide.
const int64_t kMaxShape = int64_t(1) << 27;
bool ShapeFits(int l, int t, int r, int b) {
  return int64_t(r) - l < kMaxShape && int64_t(b) - t < kMaxShape && std::abs(int64_t(l)) < kMaxShape &&
         std::abs(int64_t(t)) < kMaxShape;
}
int ShapePenWidth(const Pen& p) { return int(std::min<int64_t>(p.Width, kMaxShape)); }

// The visible box in logical coordinates, grown by Margin on every side;
// false when nothing can be drawn.
bool SeenBox(const DC& dc, int Margin, RECT& Out) {
  Region vis;
  if (!VisibleRegion(dc, vis)) return false;
  RECT seen = LogicalRect(dc, vis.Box());
  auto grow = [](LONG v, int64_t by) { return LONG(std::clamp<int64_t>(v + by, INT32_MIN / 2, INT32_MAX / 2)); };
  Out = RECT{grow(seen.left, -Margin), grow(seen.top, -Margin), grow(seen.right, Margin), grow(seen.bottom, Margin)};
  return true;
}

// RoundSpans of the rows within Seen, both ends of each span brought into
// its columns (a span wholly outside becomes an empty one at the near
// edge, so that outlines still see the row). Bringing the ends in keeps
// their order, so with a margin of two pixels or more around the visible
// box the pixels that show, outlines included, are those of the whole
// shape.
Spans SeenRoundSpans(int l, int t, int r, int b, int cw, int ch, const RECT& Seen) {
  Spans sp = RoundSpans(l, t, r, b, cw, ch, Seen.top, Seen.bottom);
  for (size_t i = 0; i < sp.Rows(); ++i)
    for (auto& [a, c] : sp.Row(i)) {
      a = std::clamp<int>(a, Seen.left, Seen.right);
      c = std::clamp<int>(c, Seen.left, Seen.right);
    }
  return sp;
}

// SeenRoundSpans of the ellipse drawn in [l, r) x [t, b). One only two
// pixels wide or high takes its whole box: both its columns (or rows) over
// the whole height (or width), all of it outline.
bool ThinEllipse(int l, int t, int r, int b) { return int64_t(r) - l == 2 || int64_t(b) - t == 2; }
Spans SeenEllipseSpans(int l, int t, int r, int b, const RECT& Seen) {
  if (!ThinEllipse(l, t, r, b)) return SeenRoundSpans(l, t, r, b, r - l, b - t, Seen);
  Spans sp;
  const int a = std::clamp<int>(l, Seen.left, Seen.right), c = std::clamp<int>(r, Seen.left, Seen.right);
  for (int y = std::max<int>(t, Seen.top); y < std::min<int>(b, Seen.bottom); ++y) {
    sp.AddRow(y);
    sp.Add(a, c);
  }
  return sp;
}

// The pixels a penless ellipse or rounded rectangle fills in [l, r) x
// [t, b), its corners' ellipses cw x ch (within the box), worked out as the
// platform does, row by row from the middle of the corner ellipse outwards
// (an integer midpoint walk). Corners two pixels or less across give the
// penless rectangle, one pixel smaller on the right and bottom. An ellipse
// tall for its width can step past its half width before reaching its end
// rows: those rows stay empty, as the platform leaves them (it sets no
// pixels there). Only rows within Seen are made, their spans brought into
// its columns.
Spans PenlessRoundSpans(int l, int t, int r, int b, int cw, int ch, const RECT& Seen) {
  Spans out;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const int64_t w = int64_t(r) - l, h = int64_t(b) - t;
  if (w <= 0 || h <= 0) return out;
  const int64_t ew = std::min<int64_t>(w, std::abs(int64_t(cw))), eh = std::min<int64_t>(h, std::abs(int64_t(ch)));
  auto row = [&](int64_t y, int64_t a, int64_t c) {
    if (y < Seen.top || y >= Seen.bottom) return;
    a = std::clamp<int64_t>(a, Seen.left, Seen.right);
    c = std::clamp<int64_t>(c, Seen.left, Seen.right);
    out.AddRow(int(y));
    if (c > a) out.Add(int(a), int(c));
  };
  if (ew <= 2 || eh <= 2) {
    for (int64_t y = std::max<int64_t>(t, Seen.top); y < std::min<int64_t>(int64_t(b) - 1, Seen.bottom); ++y)
      row(y, l, int64_t(r) - 1);
    return out;
  }
  // The corner ellipse's rows from its middle row down: how far in from
  // the box's sides each lies (-1: not reached).
  std::vector<int64_t> in(size_t(eh), -1);
  const int64_t A = ew - 1, B = eh - 1;
  const __int128 asq = __int128(8) * A * A, bsq = __int128(8) * B * B;
  __int128 dx = __int128(4) * B * B * (1 - A), dy = __int128(4) * A * A * (1 + B % 2);
  __int128 err = dx + dy + __int128(A) * A * (B % 2);
  int64_t x = 0, y = eh / 2;
  in[size_t(y)] = 0;
  while (x <= ew / 2) {
    const __int128 e2 = 2 * err;
    if (e2 >= dx) {
      ++x;
      dx += bsq;
      err += dx;
    }
    if (e2 <= dy) {
      ++y;
      dy += asq;
      err += dy;
      if (y < eh) in[size_t(y)] = x;
    }
  }
  const int64_t top = eh / 2, bottom = eh - eh / 2;  // the corner rows above and below the straight part
  for (int64_t i = std::max<int64_t>(0, int64_t(Seen.top) - t); i < h && t + i < Seen.bottom; ++i) {
    int64_t k = -2;  // the straight part
    if (i < top) k = in[size_t(B - i)];
    else if (i >= h - bottom) k = in[size_t(i - (h - eh))];
    if (k == -2) k = 0;
    if (k < 0 || 2 * k >= w) continue;
    row(t + i, l + k, int64_t(r) - k);
  }
  return out;
}

// Cosmetic pen styles: on and off runs in pixels.
const std::vector<int>& StyleRuns(int style) {
  static const std::vector<int> solid, dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6}, dashdotdot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH:
      return dash;
    case PS_DOT:
      return dot;
    case PS_DASHDOT:
      return dashdot;
    case PS_DASHDOTDOT:
      return dashdotdot;
  }
  return solid;
}

// Ceiling of a / b for b > 0; in 64 bits when a fits there (the usual case:
// 128-bit division is a library call).
int64_t CeilDiv(__int128 a, int64_t b) {
  if (a >= -(__int128(1) << 62) && a < (__int128(1) << 62) && b < (int64_t(1) << 62)) {
    const int64_t s = int64_t(a);
    return s >= 0 ? (s + b - 1) / b : -((-s) / b);
  }
  return int64_t(a >= 0 ? (a + b - 1) / b : -((-a) / b));
}

// The walk of a line from (x0, y0) to (x1, y1), the end point left out:
// along the major axis one point per step, the minor coordinate the nearest
// to the true line, halves going to the smaller coordinate whichever way
// the line runs. Each step's point follows from its index alone, so a part
// of the walk gives the same points as the whole walk there.
struct LineWalk {
  int64_t X0, Y0, Dx, Dy, Adx, Ady;
  bool XMajor;
  LineWalk(int64_t x0, int64_t y0, int64_t x1, int64_t y1) : X0(x0), Y0(y0), Dx(x1 - x0), Dy(y1 - y0) {
    Adx = Dx < 0 ? -Dx : Dx;
    Ady = Dy < 0 ? -Dy : Dy;
    XMajor = Adx >= Ady;
  }
  int64_t Steps() const { return XMajor ? Adx : Ady; }
  void At(int64_t i, int64_t& x, int64_t& y) const {
    if (XMajor) {
      x = X0 + (Dx < 0 ? -i : i);
      y = Y0 + CeilDiv(__int128(2) * Dy * i - Adx, 2 * Adx);
    } else {
      x = X0 + CeilDiv(__int128(2) * Dx * i - Ady, 2 * Ady);
      y = Y0 + (Dy < 0 ? -i : i);
    }
  }
  // f(x, y) of the steps [From, To) in turn, the points of At: the minor
  // coordinate's quotient and remainder stepped exactly, with no division
  // a step.
  template <class F>
  void Each(int64_t From, int64_t To, F&& f) const {
    if (From >= To) return;
    const int64_t major = XMajor ? Adx : Ady, d = XMajor ? Dy : Dx, m0 = XMajor ? Y0 : X0;
    const int64_t step = (XMajor ? Dx : Dy) < 0 ? -1 : 1;
    int64_t a = (XMajor ? X0 : Y0) + step * From;
    // The minor offset at step i is the ceiling of (2 d i - major) / D.
    const int64_t D = 2 * major, s = 2 * d;
    const __int128 num = __int128(s) * From - major;
    int64_t q = CeilDiv(num, D);
    int64_t r = int64_t(__int128(q) * D - num);  // in [0, D)
    int64_t qd = s / D, rd = s % D;
    if (rd < 0) rd += D, --qd;
    for (int64_t i = From; i < To; ++i, a += step) {
      if (XMajor)
        f(a, m0 + q);
      else
        f(m0 + q, a);
      if (rd > r) {
        q += qd + 1;
        r += D - rd;
      } else {
        q += qd;
        r -= rd;
      }
    }
  }
  // The steps [From, To) whose major coordinate lies in [Lo, Hi] (inclusive
  // bounds along the major axis); From >= To when there are none.
  void Within(int64_t Lo, int64_t Hi, int64_t& From, int64_t& To) const {
    const int64_t start = XMajor ? X0 : Y0;
    const bool back = XMajor ? Dx < 0 : Dy < 0;
    // Step i lies at start + i (or start - i going back).
    int64_t a = back ? start - Hi : Lo - start, b = back ? start - Lo : Hi - start;
    From = std::max<int64_t>(a, 0);
    To = std::min<int64_t>(b + 1, Steps());
  }
};

template <class F>
void LinePoints(int x0, int y0, int x1, int y1, F&& f) {
  LineWalk w(x0, y0, x1, y1);
  for (int64_t i = 0, n = w.Steps(); i < n; ++i) {
    int64_t x, y;
    w.At(i, x, y);
    f(int(x), int(y));
  }
}

// The widest pen a surface needs: a pen at least twice its diagonal (and a
// little more) covers the whole surface from any point on it. Wider pens
// draw as one of this width, keeping the parity of the width (which decides
// where the pen's centre falls), so that the work stays bounded by the
// surface.
int PenWidthFor(int Width, const Bitmap& Surface) {
  const double diag = std::hypot(double(Surface.Width), double(Surface.Height));
  const int64_t cap = 2 * int64_t(std::ceil(diag)) + 8;
  if (Width <= cap) return Width;
  return int(cap + ((int64_t(Width) - cap) & 1));
}

// Where the two long sides of a wide pen's band along a segment lie: whole
// pixels off the segment, half the width along its normal. The corner on
// the side that leans towards larger x is rounded away from the segment, the
// other to the nearest pixel (halves up); this is how the platform's bands
// come out at every width and angle it was tried at.
void BandOffsets(int64_t dx, int64_t dy, int w, int64_t (&a)[2], int64_t (&b)[2]) {
  const double len = std::hypot(double(dx), double(dy));
  const double ox = -double(dy) / len * w / 2, oy = double(dx) / len * w / 2;
  auto side = [](double x, double y, int64_t (&out)[2]) {
    if (x > 0) {
      out[0] = int64_t(std::ceil(x));
      out[1] = int64_t(y > 0 ? std::ceil(y) : std::floor(y));
    } else {
      out[0] = int64_t(std::floor(x + 0.5));
      out[1] = int64_t(std::floor(y + 0.5));
    }
  };
  side(ox, oy, a);
  side(-ox, -oy, b);
}

struct PenDrawer {
  DC& dc;
  Pen pen;
  Region vis;
  RECT box{};  // the visible region's bounds, device coordinates
  bool ok = false;
  uint32_t penRaw = 0, bkRaw = 0, mask = 0;
  int styleLen = 0;
  int stylePos = 0;  // runs on across the segments of one call, in [0, styleLen)
  // A wide pen: its width for this surface, its round dot (the runs [a, b)
  // of the rows r0 .. r0 + width - 1 relative to the point) and the runs it
  // covers on each row of the box so far.
  int width = 1, r0 = 0;
  std::vector<std::pair<int, int>> dot;
  // The rows' runs live on between calls (the thread's own), so that their
  // memory is reused; rows [0, rowCount) are this call's.
  std::vector<std::vector<std::pair<int, int>>>& runs = RunRows();
  std::vector<size_t> mergeAt;  // a row's runs are merged when they reach this many
  // Or, over an area of at most kMaskPixels, a bit per pixel, set where
  // marked (columns [maskLeft, maskLeft + maskWidth) of rows [0, rowCount),
  // maskWords words a row, the first column in bit 0 of the first).
  static constexpr size_t kMaskPixels = size_t(1) << 16;
  bool useMask = false;
  size_t maskWords = 0;
  int maskLeft = 0;
  size_t maskWidth = 0;
  std::vector<uint64_t>& marks = MaskBits();
  size_t rowCount = 0;
  int runsTop = 0;               // the device row of runs[0]
  bool boxOnly = false;          // the visible region is its bounding box
  // The dot at a point joined with the band of the step from there to a
  // neighbouring pixel (index (dy + 1) * 3 + dx + 1), as runs relative to
  // the point, each row's runs apart. They follow from the width alone:
  // made once per thread for the usual widths, else once per stroke.
  struct RelRun {
    int Dy, A, B;
  };
  struct Stamps {
    std::array<std::vector<RelRun>, 9> Runs;
    std::array<bool, 9> Made{};
  };
  static constexpr int kSharedStampWidths = 64;
  Stamps ownStamps;
  Stamps& StampsOfWidth() {
    thread_local std::array<Stamps, kSharedStampWidths + 1> shared;
    return width <= kSharedStampWidths ? shared[size_t(width)] : ownStamps;
  }

  static std::vector<std::vector<std::pair<int, int>>>& RunRows() {
    thread_local std::vector<std::vector<std::pair<int, int>>> rows;
    return rows;
  }
  static std::vector<uint64_t>& MaskBits() {
    thread_local std::vector<uint64_t> bits;
    return bits;
  }

  PenDrawer(DC& d) : dc(d) {
    if (!ResolvePen(dc, dc.S.Pen, pen) || pen.Style == PS_NULL) return;
    if (dc.Page) {
      // A printer's page: the lines go there as they are, no surface needed.
      for (int r : StyleRuns(pen.Style)) styleLen += r;
      width = std::max(pen.Width, 1);
      ok = true;
      return;
    }
    if (!VisibleRegion(dc, vis)) return;
    box = vis.Box();
    boxOnly = pixman_region32_n_rects(&vis.R) <= 1;
    Bitmap& b = *dc.Surface;
    penRaw = b.RawFromColor(pen.Color);
    bkRaw = b.RawFromColor(dc.S.BkColor);
    mask = RawMask(b);
    for (int r : StyleRuns(pen.Style)) styleLen += r;
    if (pen.Width > 1) MakeDot();
    ok = true;
  }

  bool Wide() const { return pen.Width > 1; }

  // The pen's dot: the filled ellipse of the pen's width in the box that
  // starts half the width above and left of the point.
  // It follows from the width alone: the usual widths' dots are made once
  // per thread.
  void MakeDot() {
    const int w = width = PenWidthFor(pen.Width, *dc.Surface);
    r0 = -(w / 2);
    thread_local std::array<std::vector<std::pair<int, int>>, kSharedStampWidths + 1> made;
    if (w <= kSharedStampWidths && !made[size_t(w)].empty()) {
      dot = made[size_t(w)];
      return;
    }
    dot.assign(size_t(w), {0, 0});
    const Spans sp = RoundSpans(r0, r0, r0 + w, r0 + w, w, w);
    for (size_t i = 0; i < sp.Rows(); ++i)
      if (!sp.Row(i).empty()) dot[size_t(sp.Y(i) - r0)] = {sp.Row(i).front().first, sp.Row(i).back().second};
    if (w <= kSharedStampWidths) made[size_t(w)] = dot;
  }

  void Plot(int x, int y, uint32_t raw) {
    if (dc.Page) {
      PlotRun(x, x + 1, y, raw);
      return;
    }
    if (boxOnly) {
      if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return;
    } else if (!pixman_region32_contains_point(&vis.R, x, y, nullptr)) {
      return;
    }
    Bitmap& b = *dc.Surface;
    if (dc.S.Rop2 == R2_COPYPEN)
      b.SetRaw(x, y, raw & mask);
    else
      b.SetRaw(x, y, Rop2(dc.S.Rop2, raw, b.GetRaw(x, y), mask));
  }

  // The pixels [a, b) of row y, as Plot each: a visible region of one
  // rectangle clips the run once, and the copy mode writes without reading.
  void PlotRun(int a, int b, int y, uint32_t raw) {
    if (dc.Page) {  // only the pen's own colour comes here
      if (a < b) dc.Page->Run(a, y, b - 1, y, pen.Color, PageClip(dc));
      return;
    }
    if (!boxOnly) {
      for (int x = a; x < b; ++x) Plot(x, y, raw);
      return;
    }
    if (y < box.top || y >= box.bottom) return;
    a = std::max<int>(a, box.left);
    b = std::min<int>(b, box.right);
    Bitmap& bm = *dc.Surface;
    if (dc.S.Rop2 == R2_COPYPEN) {
      bm.SetRawRun(a, b, y, raw & mask);
    } else {
      for (int x = a; x < b; ++x) bm.SetRaw(x, y, Rop2(dc.S.Rop2, raw, bm.GetRaw(x, y), mask));
    }
  }

  // PlotRun of the rows [y1, y2), the copy mode on a visible region of one
  // rectangle written as a block.
  void PlotRect(int a, int b, int64_t y1, int64_t y2, uint32_t raw) {
    if (dc.Page || !boxOnly || dc.S.Rop2 != R2_COPYPEN) {
      for (int64_t y = y1; y < y2; ++y) PlotRun(a, b, int(y), raw);
      return;
    }
    a = std::max<int>(a, box.left);
    b = std::min<int>(b, box.right);
    y1 = std::max<int64_t>(y1, box.top);
    y2 = std::min<int64_t>(y2, box.bottom);
    if (a < b && y1 < y2) dc.Surface->SetRawRect(a, b, int(y1), int(y2), raw & mask);
  }

  // Moves the style on by a number of points not drawn.
  void Skip(int64_t n) {
    if (styleLen && n > 0) stylePos = int((stylePos + n % styleLen) % styleLen);
  }

  // One point of a one-pixel pen, with its style.
  void Dot(int x, int y) {
    bool on = true;
    if (styleLen) {
      int p = stylePos;
      const auto& runs = StyleRuns(pen.Style);
      for (size_t i = 0; i < runs.size(); ++i) {
        if (p < runs[i]) {
          on = (i % 2) == 0;
          break;
        }
        p -= runs[i];
      }
      if (++stylePos == styleLen) stylePos = 0;
    }
    if (dc.Page) {
      if (on || dc.S.BkMode == OPAQUE) dc.Page->Run(x, y, x, y, on ? pen.Color : dc.S.BkColor, PageClip(dc));
      return;
    }
    if (on)
      Plot(x, y, penRaw);
    else if (dc.S.BkMode == OPAQUE)
      Plot(x, y, bkRaw);
  }

  // Device coordinates; the end point is not drawn. Only the part of the
  // walk that can reach the visible box is made; the style runs on over the
  // rest as if it had been drawn. A wide pen draws the segment with its
  // dots at both ends. SkipFirst leaves out the start point too (a point
  // already drawn that a figure's next side starts from), the style taking
  // up from the next point.
  void Line(int x0, int y0, int x1, int y1, bool SkipFirst = false) {
    if (Wide()) {
      Stroke({{POINT{x0, y0}, POINT{x1, y1}}}, false, false);
      return;
    }
    if (dc.Page) {
      PageLine(x0, y0, x1, y1);
      return;
    }
    // Under a turned-over world transform the points are those of the
    // logical line, so that halves round as they do untransformed.
    const bool flip = FlipsY(dc);
    const int64_t sy = flip ? -1 : 1;
    LineWalk w(x0, sy * y0, x1, sy * y1);
    const int64_t n = w.Steps();
    int64_t lo, hi;
    if (w.XMajor) {
      lo = int64_t(box.left);
      hi = int64_t(box.right) - 1;
    } else if (!flip) {
      lo = int64_t(box.top);
      hi = int64_t(box.bottom) - 1;
    } else {
      lo = -(int64_t(box.bottom) - 1);
      hi = -int64_t(box.top);
    }
    int64_t from, to;
    w.Within(lo, hi, from, to);
    const int64_t first = SkipFirst ? 1 : 0;
    from = std::max(from, first);
    if (from >= to) {
      Skip(n - first);
      return;
    }
    if (!styleLen && boxOnly && dc.S.Rop2 == R2_COPYPEN) {
      // A solid pen copied: the points go straight to the surface, a
      // level line as one run.
      Bitmap& bm = *dc.Surface;
      const uint32_t raw = penRaw & mask;
      if (w.XMajor && w.Dy == 0) {
        const int64_t a = w.X0 + (w.Dx < 0 ? -(to - 1) : from), b = w.X0 + (w.Dx < 0 ? -from : to - 1);
        PlotRun(int(a), int(b) + 1, int(sy * w.Y0), raw);
        return;
      }
      w.Each(from, to, [&](int64_t x, int64_t y) {
        y *= sy;
        if (x >= box.left && x < box.right && y >= box.top && y < box.bottom) bm.SetRaw(int(x), int(y), raw);
      });
      return;
    }
    Skip(from - first);
    w.Each(from, to, [&](int64_t x, int64_t y) { Dot(int(x), int(sy * y)); });
    Skip(n - to);
  }

  // A one-pixel pen's line on a printer's page: the walk's pieces of one
  // style state, each from its first point to its last.
  void PageLine(int x0, int y0, int x1, int y1) {
    const bool flip = FlipsY(dc);
    const int64_t sy = flip ? -1 : 1;
    LineWalk w(x0, sy * y0, x1, sy * y1);
    const int64_t n = w.Steps();
    const auto& styleRuns = StyleRuns(pen.Style);
    auto onAt = [&](int p) {
      for (size_t i = 0; i < styleRuns.size(); ++i) {
        if (p < styleRuns[i]) return (i % 2) == 0;
        p -= styleRuns[i];
      }
      return true;
    };
    int64_t i = 0;
    while (i < n) {
      const bool on = !styleLen || onAt(stylePos);
      int64_t j = i;
      while (j < n && (!styleLen || onAt(stylePos) == on)) {
        ++j;
        if (styleLen && ++stylePos == styleLen) stylePos = 0;
      }
      if (on || dc.S.BkMode == OPAQUE) {
        int64_t ax, ay, bx, by;
        w.At(i, ax, ay);
        w.At(j - 1, bx, by);
        dc.Page->Run(int(ax), int(sy * ay), int(bx), int(sy * by), on ? pen.Color : dc.S.BkColor, PageClip(dc));
      }
      i = j;
    }
  }

  // A wide pen along paths of device points: a band along each segment and
  // a dot at each point (the platform's round ends and joins), every pixel
  // drawn once with the mix mode however often the pieces cover it. Closed
  // paths join their last point to the first. On curves (Neighbours) the
  // points are the outline's pixels and only neighbouring pixels are joined,
  // so that the parts of an outline cut off by the visible box stay apart.
  struct Path {
    std::vector<POINT> Pts;
    bool Closed = false, Neighbours = false;
  };
  void Stroke(std::vector<std::vector<POINT>> paths, bool closed, bool neighbours) {
    std::vector<Path> all;
    all.reserve(paths.size());
    for (auto& p : paths) all.push_back(Path{std::move(p), closed, neighbours});
    Stroke(all);
  }
  void Stroke(const std::vector<Path>& paths) {
    if (dc.Page) {
      std::vector<std::vector<POINT>> pts;
      std::vector<bool> closed;
      for (const Path& path : paths) {
        if (!path.Neighbours) {
          pts.push_back(path.Pts);
          closed.push_back(path.Closed);
          continue;
        }
        // An outline's pixels: pieces of neighbouring pixels.
        std::vector<POINT> piece;
        for (size_t i = 0; i < path.Pts.size(); ++i) {
          if (!piece.empty() && (std::abs(int64_t(piece.back().x) - path.Pts[i].x) > 1 ||
                                 std::abs(int64_t(piece.back().y) - path.Pts[i].y) > 1)) {
            pts.push_back(piece);
            closed.push_back(false);
            piece.clear();
          }
          piece.push_back(path.Pts[i]);
        }
        if (!piece.empty()) {
          pts.push_back(piece);
          closed.push_back(path.Closed);
        }
      }
      dc.Page->Stroke(pts, closed, pen.Width, pen.Color, PageClip(dc));
      return;
    }
    // A dot that covers the whole box covers all there is to draw.
    const double inner = width / 2.0 - 2;
    for (const Path& path : paths)
      for (const POINT& q : path.Pts) {
        const double dx = std::max(std::abs(double(q.x) - box.left), std::abs(double(q.x) - (box.right - 1)));
        const double dy = std::max(std::abs(double(q.y) - box.top), std::abs(double(q.y) - (box.bottom - 1)));
        if (inner > 0 && dx * dx + dy * dy <= inner * inner) {
          for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) Plot(x, y, penRaw);
          return;
        }
      }
    // Rows and columns only where the pen can reach: the points' rows and
    // columns grown by the pen's width (the dots and the bands reach at most
    // half of it, plus rounding), within the box.
    int64_t lowX = INT64_MAX, highX = INT64_MIN, lowY = INT64_MAX, highY = INT64_MIN;
    for (const Path& path : paths)
      for (const POINT& q : path.Pts) {
        lowX = std::min<int64_t>(lowX, q.x), highX = std::max<int64_t>(highX, q.x);
        lowY = std::min<int64_t>(lowY, q.y), highY = std::max<int64_t>(highY, q.y);
      }
    if (lowY > highY) return;
    const int64_t rowsFrom = std::max<int64_t>(lowY - width - 2, box.top);
    const int64_t rowsTo = std::min<int64_t>(highY + width + 3, box.bottom);
    const int64_t colsFrom = std::max<int64_t>(lowX - width - 2, box.left);
    const int64_t colsTo = std::min<int64_t>(highX + width + 3, box.right);
    if (rowsFrom >= rowsTo || colsFrom >= colsTo) return;
    if (paths.size() == 1 && paths[0].Pts.size() == 2 && Segment(paths[0], rowsFrom, rowsTo)) return;
    runsTop = int(rowsFrom);
    rowCount = size_t(rowsTo - rowsFrom);
    // A small area is marked in a mask of its pixels; a large one keeps
    // runs per row, merged.
    maskLeft = int(colsFrom);
    maskWidth = size_t(colsTo - colsFrom);
    useMask = maskWidth * rowCount <= kMaskPixels;
    if (useMask) {
      maskWords = (maskWidth + 63) / 64;
      marks.assign(maskWords * rowCount, 0);
    } else {
      if (runs.size() < rowCount) runs.resize(rowCount);
      for (size_t i = 0; i < rowCount; ++i) runs[i].clear();
      mergeAt.assign(rowCount, 64);
    }
    for (const Path& path : paths) {
      const auto& p = path.Pts;
      const size_t n = p.size();
      if (n == 0) continue;
      const size_t segs = path.Closed && n > 2 ? n : n - 1;
      // Each point's dot, and the band of the segment from there.
      for (size_t i = 0; i < n; ++i) {
        const POINT a = p[i];
        if (i < segs) {
          const POINT b = p[(i + 1) % n];
          const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
          const bool near = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
          if (near && (dx != 0 || dy != 0)) {
            AddDotAndStep(a.x, a.y, dx, dy);
            continue;
          }
          if (near || !path.Neighbours) AddBand(a.x, a.y, b.x, b.y);
        }
        AddDot(a.x, a.y);
      }
    }
    if (useMask) {
      for (size_t i = 0; i < rowCount; ++i) {
        const uint64_t* row = marks.data() + i * maskWords;
        const int py = runsTop + int(i);
        // Runs of set bits, a word at a time: the next set bit from x, then
        // the next clear one. No bit past maskWidth is ever set.
        size_t x = 0;
        while (x < maskWidth) {
          size_t w = x / 64;
          uint64_t bits = row[w] & (~uint64_t(0) << (x % 64));
          while (!bits && ++w < maskWords) bits = row[w];
          if (!bits) break;
          const size_t start = w * 64 + size_t(std::countr_zero(bits));
          uint64_t gaps = ~row[w] & (~uint64_t(0) << (start % 64));
          while (!gaps && ++w < maskWords) gaps = ~row[w];
          x = gaps ? std::min(w * 64 + size_t(std::countr_zero(gaps)), maskWidth) : maskWidth;
          PlotRun(maskLeft + int(start), maskLeft + int(x), py, penRaw);
        }
      }
    } else {
      for (size_t i = 0; i < rowCount; ++i) {
        auto& row = runs[i];
        Merge(row);
        const int py = runsTop + int(i);
        for (const auto& [a, b] : row) PlotRun(a, b, py, penRaw);
        row.clear();
      }
    }
    rowCount = 0;
  }

  // A path of one segment, on rows [From, To): the band of the segment (as
  // Stroke draws it: between neighbouring pixels, or anywhere on a path that
  // is not an outline's) and the dots at its ends. The band is a
  // parallelogram, so each row has a run of it and one of each dot, merged
  // and drawn at once. False, drawing nothing, should a row come out with
  // more.
  bool Segment(const Path& path, int64_t From, int64_t To) {
    struct Row {
      int n;
      std::pair<int64_t, int64_t> r[4];
    };
    thread_local std::vector<Row> rows;
    const size_t count = size_t(To - From);
    if (rows.size() < count) rows.resize(count);
    for (size_t i = 0; i < count; ++i) rows[i].n = 0;
    const POINT p = path.Pts[0], q = path.Pts[1];
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    const bool near = dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    bool fits = true;
    if ((dx != 0 || dy != 0) && (near || !path.Neighbours))
      BandRows(p.x, p.y, q.x, q.y, From, To, [&](int64_t y, int64_t a, int64_t b) {
        if (a >= b) return;
        Row& row = rows[size_t(y - From)];
        if (row.n == 2) fits = false;
        else row.r[row.n++] = {a, b};
      });
    if (!fits) return false;
    for (const POINT& e : {p, q})
      for (int i = 0; i < width; ++i) {
        const int64_t y = int64_t(e.y) + r0 + i;
        const auto& [a, b] = dot[size_t(i)];
        if (y < From || y >= To || a >= b) continue;
        Row& row = rows[size_t(y - From)];
        row.r[row.n++] = {int64_t(e.x) + a, int64_t(e.x) + b};
      }
    for (int64_t y = From; y < To; ++y) {
      Row& row = rows[size_t(y - From)];
      PlotRow(row.r, row.n, y);
    }
    return true;
  }

  // Row y of the pen's colour: its N runs (a few) sorted, those that overlap
  // or touch joined, each held to the visible box.
  void PlotRow(std::pair<int64_t, int64_t>* R, int N, int64_t y) {
    for (int i = 1; i < N; ++i)
      for (int j = i; j > 0 && R[j] < R[j - 1]; --j) std::swap(R[j], R[j - 1]);
    for (int i = 0; i < N;) {
      int64_t a = R[i].first, c = R[i].second;
      for (++i; i < N && R[i].first <= c; ++i) c = std::max(c, R[i].second);
      a = std::max<int64_t>(a, box.left);
      c = std::min<int64_t>(c, box.right);
      if (a < c) PlotRun(int(a), int(c), int(y), penRaw);
    }
  }

  // The outline of an axis-aligned box, corners (l, t) and (r, b) in device
  // coordinates, with a wide pen: the pixels Stroke gives the closed path of
  // the four corners, row by row at once. A side's band is a rectangle of the
  // pen's width about it (the rows or columns [-(w / 2), w - w / 2) about the
  // side, over the side's length less its far end) and each corner has the
  // pen's dot. False, drawing nothing, where Stroke has to do it: on a
  // printer's page, or when a dot covers all that can be seen.
  bool BoxOutline(int l, int t, int r, int b) {
    if (dc.Page || !Wide()) return false;
    const POINT corners[4] = {{l, t}, {r, t}, {r, b}, {l, b}};
    const double inner = width / 2.0 - 2;
    for (const POINT& q : corners) {
      const double dx = std::max(std::abs(double(q.x) - box.left), std::abs(double(q.x) - (box.right - 1)));
      const double dy = std::max(std::abs(double(q.y) - box.top), std::abs(double(q.y) - (box.bottom - 1)));
      if (inner > 0 && dx * dx + dy * dy <= inner * inner) return false;
    }
    const int64_t x0 = std::min(l, r), x1 = std::max(l, r), y0 = std::min(t, b), y1 = std::max(t, b);
    const int64_t lo = r0, hi = int64_t(r0) + width;
    const int64_t top = std::max<int64_t>(y0 + lo, box.top), bottom = std::min<int64_t>(y1 + hi, box.bottom);
    // Between the rows of the top side and those of the bottom one only the
    // left and right sides show, the same on every row.
    const int64_t sidesFrom = y0 + hi, sidesTo = y1 + lo;
    for (int64_t y = top; y < bottom; ++y) {
      if (y >= sidesFrom && y < sidesTo) {
        int64_t a = x0 + lo, c = x0 + hi, d = x1 + lo, e = x1 + hi;
        if (d <= c) c = std::max(c, e), d = e;  // one run
        a = std::max<int64_t>(a, box.left), c = std::min<int64_t>(c, box.right);
        d = std::max<int64_t>(d, box.left), e = std::min<int64_t>(e, box.right);
        const int64_t to = std::min(sidesTo, bottom);
        if (a < c) PlotRect(int(a), int(c), y, to, penRaw);
        if (d < e) PlotRect(int(d), int(e), y, to, penRaw);
        y = to;
        if (y >= bottom) break;
      }
      std::pair<int64_t, int64_t> row[8];
      int n = 0;
      auto add = [&](int64_t a, int64_t c) {
        if (a < c) row[n++] = {a, c};
      };
      // The top and bottom sides, the left and right ones, the corners' dots.
      if ((y >= y0 + lo && y < y0 + hi) || (y >= y1 + lo && y < y1 + hi)) add(x0, x1);
      if (y >= y0 && y < y1) {
        add(x0 + lo, x0 + hi);
        add(x1 + lo, x1 + hi);
      }
      for (const int64_t cy : {y0, y1}) {
        const int64_t i = y - (cy + r0);
        if (i < 0 || i >= width) continue;
        const auto& [a, c] = dot[size_t(i)];
        add(x0 + a, x0 + c);
        add(x1 + a, x1 + c);
      }
      PlotRow(row, n, y);
    }
    return true;
  }

  // Sorts a row's runs and joins those that overlap or touch.
  static void Merge(std::vector<std::pair<int, int>>& row) {
    if (row.size() <= 32) {
      // A row holds a few runs as a rule: sorted in place.
      for (size_t i = 1; i < row.size(); ++i)
        for (size_t j = i; j > 0 && row[j] < row[j - 1]; --j) std::swap(row[j], row[j - 1]);
    } else {
      std::sort(row.begin(), row.end());
    }
    size_t n = 0;
    for (const auto& r : row)
      if (n > 0 && r.first <= row[n - 1].second)
        row[n - 1].second = std::max(row[n - 1].second, r.second);
      else
        row[n++] = r;
    row.resize(n);
  }

  void AddRun(int64_t y, int64_t a, int64_t b) {
    if (y < runsTop || y >= runsTop + int64_t(rowCount)) return;
    const size_t i = size_t(y - runsTop);
    if (useMask) {
      // Nothing reaches past the mask's columns but what lies outside the
      // box.
      a = std::max<int64_t>(a, maskLeft);
      b = std::min<int64_t>(b, maskLeft + int64_t(maskWidth));
      if (a >= b) return;
      uint64_t* row = marks.data() + i * maskWords;
      const size_t from = size_t(a - maskLeft), to = size_t(b - maskLeft);  // bits [from, to)
      const size_t w0 = from / 64, w1 = (to - 1) / 64;
      const uint64_t head = ~uint64_t(0) << (from % 64), tail = ~uint64_t(0) >> (63 - (to - 1) % 64);
      if (w0 == w1) {
        row[w0] |= head & tail;
        return;
      }
      row[w0] |= head;
      for (size_t w = w0 + 1; w < w1; ++w) row[w] = ~uint64_t(0);
      row[w1] |= tail;
      return;
    }
    a = std::max<int64_t>(a, box.left);
    b = std::min<int64_t>(b, box.right);
    if (a >= b) return;
    // A long path piles up runs on a row; merged now and then they stay
    // within the row's width.
    runs[i].push_back({int(a), int(b)});
    if (runs[i].size() >= mergeAt[i]) {
      Merge(runs[i]);
      mergeAt[i] = std::max<size_t>(64, 2 * runs[i].size());
    }
  }

  void AddDot(int64_t x, int64_t y) {
    if (x + r0 >= box.right || x + r0 + width <= box.left || y + r0 >= box.bottom || y + r0 + width <= box.top)
      return;
    for (int i = 0; i < width; ++i) {
      const auto& [a, b] = dot[size_t(i)];
      if (a < b) AddRun(y + r0 + i, x + a, x + b);
    }
  }

  // The dot at a point and the band of the step to a neighbouring pixel
  // (the whole of a curve's outline goes by such steps). Their pixels move
  // with the point, so they are worked out once (StampsOfWidth) and moved
  // there.
  void AddDotAndStep(int64_t x, int64_t y, int64_t dx, int64_t dy) {
    const size_t k = size_t((dy + 1) * 3 + (dx + 1));
    Stamps& stamps = StampsOfWidth();
    std::vector<RelRun>& stamp = stamps.Runs[k];
    if (!stamps.Made[k]) {
      stamp.clear();
      BandRows(0, 0, dx, dy, INT64_MIN, INT64_MAX,
               [&](int64_t y, int64_t a, int64_t b) { stamp.push_back(RelRun{int(y), int(a), int(b)}); });
      for (int i = 0; i < width; ++i)
        if (dot[size_t(i)].first < dot[size_t(i)].second)
          stamp.push_back(RelRun{r0 + i, dot[size_t(i)].first, dot[size_t(i)].second});
      // Runs of a row that overlap or touch become one.
      std::sort(stamp.begin(), stamp.end(),
                [](const RelRun& a, const RelRun& b) { return a.Dy < b.Dy || (a.Dy == b.Dy && a.A < b.A); });
      size_t m = 0;
      for (const RelRun& r : stamp)
        if (m > 0 && stamp[m - 1].Dy == r.Dy && r.A <= stamp[m - 1].B)
          stamp[m - 1].B = std::max(stamp[m - 1].B, r.B);
        else
          stamp[m++] = r;
      stamp.resize(m);
      stamps.Made[k] = true;
    }
    if (!useMask) {
      for (const RelRun& r : stamp) AddRun(y + r.Dy, x + r.A, x + r.B);
      return;
    }
    // Into the mask straight away, as AddRun marks it.
    const int64_t right = maskLeft + int64_t(maskWidth);
    for (const RelRun& r : stamp) {
      const int64_t row = y + r.Dy - runsTop;
      if (row < 0 || row >= int64_t(rowCount)) continue;
      const int64_t a = std::max<int64_t>(x + r.A, maskLeft), b = std::min<int64_t>(x + r.B, right);
      if (a >= b) continue;
      uint64_t* bits = marks.data() + size_t(row) * maskWords;
      const size_t from = size_t(a - maskLeft), to = size_t(b - maskLeft);
      const size_t w0 = from / 64, w1 = (to - 1) / 64;
      const uint64_t head = ~uint64_t(0) << (from % 64), tail = ~uint64_t(0) >> (63 - (to - 1) % 64);
      if (w0 == w1) {
        bits[w0] |= head & tail;
        continue;
      }
      bits[w0] |= head;
      for (size_t w = w0 + 1; w < w1; ++w) bits[w] = ~uint64_t(0);
      bits[w1] |= tail;
    }
  }

  // The band of a segment: the quadrilateral of its ends moved to either
  // side (BandOffsets), its pixels those of a polygon.
  void AddBand(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    if (x0 == x1 && y0 == y1) return;
    BandRows(x0, y0, x1, y1, box.top, box.bottom, [&](int64_t y, int64_t a, int64_t b) { AddRun(y, a, b); });
  }

  // The runs [a, b) of the band of a segment (not a point) on its rows
  // within [Top, Bottom), as Emit(y, a, b); nothing when the band lies
  // wholly left or right of the box.
  template <class F>
  void BandRows(int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t Top, int64_t Bottom, F&& Emit) const {
    int64_t h[2], l[2];
    BandOffsets(x1 - x0, y1 - y0, width, h, l);
    const int64_t vx[4] = {x0 + h[0], x1 + h[0], x1 + l[0], x0 + l[0]};
    const int64_t vy[4] = {y0 + h[1], y1 + h[1], y1 + l[1], y0 + l[1]};
    if (Top != INT64_MIN) {
      const int64_t left = std::min({vx[0], vx[1], vx[2], vx[3]}), right = std::max({vx[0], vx[1], vx[2], vx[3]});
      if (left >= box.right || right < box.left) return;
    }
    const int64_t top = std::max<int64_t>(std::min({vy[0], vy[1], vy[2], vy[3]}), Top);
    const int64_t bottom = std::min<int64_t>(std::max({vy[0], vy[1], vy[2], vy[3]}), Bottom);
    if (top >= bottom) return;
    // Each edge that spans rows walks down them: its crossing with row y is
    // the ceiling of N / D, N = xa * D + (xb - xa) * (y - ya), D = yb - ya,
    // kept as quotient Q and remainder R = Q * D - N in [0, D) and stepped
    // exactly from row to row.
    struct Walk {
      int64_t From, To, Q, R, Qd, Rd, D;
      int Dir;
    } walks[4];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
      int64_t xa = vx[i], ya = vy[i], xb = vx[(i + 1) % 4], yb = vy[(i + 1) % 4];
      if (ya == yb) continue;
      const int dir = ya < yb ? 1 : -1;
      if (ya > yb) std::swap(xa, xb), std::swap(ya, yb);
      const int64_t from = std::max(ya, top), to = std::min(yb, bottom);
      if (from >= to) continue;
      Walk& w = walks[n++];
      w.From = from, w.To = to, w.D = yb - ya, w.Dir = dir;
      const __int128 num = __int128(xa) * w.D + __int128(xb - xa) * (from - ya);
      w.Q = CeilDiv(num, w.D);
      w.R = int64_t(__int128(w.Q) * w.D - num);
      w.Qd = (xb - xa) / w.D, w.Rd = (xb - xa) % w.D;
      if (w.Rd < 0) w.Rd += w.D, --w.Qd;
    }
    for (int64_t y = top; y < bottom; ++y) {
      // Crossings of the row with the edges that span it (a pixel is in
      // from the ceiling of a left crossing up to that of the right one).
      std::pair<int64_t, int> xs[4];
      int k = 0;
      for (int i = 0; i < n; ++i) {
        Walk& w = walks[i];
        if (y < w.From || y >= w.To) continue;
        xs[k++] = {w.Q, w.Dir};
        if (w.Rd > w.R) {
          w.Q += w.Qd + 1;
          w.R += w.D - w.Rd;
        } else {
          w.Q += w.Qd;
          w.R -= w.Rd;
        }
      }
      for (int i = 1; i < k; ++i)
        for (int j = i; j > 0 && xs[j] < xs[j - 1]; --j) std::swap(xs[j], xs[j - 1]);
      int wind = 0;
      int64_t start = 0;
      for (int i = 0; i < k; ++i) {
        const bool was = wind != 0;
        wind += xs[i].second;
        if (!was && wind != 0) start = xs[i].first;
        if (was && wind == 0) Emit(y, start, xs[i].first);
      }
    }
  }
};

std::vector<POINT> DevPoints(const DC& dc, const POINT* p, size_t n) {
  std::vector<POINT> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = POINT{DevX(dc, p[i].x), DevY(dc, p[i].y)};
  return out;
}

// A fill that paints nothing is left out.
bool HasBrush(const DC& dc) {
  Brush b;
  return ResolveBrush(dc, dc.S.Brush, b) && b.Style != BS_NULL;
}

void FillWithBrush(DC& dc, const Region& area) {
  if (area.Empty() && !dc.Page) return;
  Brush b;
  if (!ResolveBrush(dc, dc.S.Brush, b)) return;
  FillRegion(dc, area, b, dc.S.Rop2);
}

Region DeviceShift(const DC& dc, Region r) { return ToDevice(dc, r); }

bool HasPen(const DC& dc) {
  Pen p;
  return ResolvePen(dc, dc.S.Pen, p) && p.Style != PS_NULL;
}

// The outline of a shape given by one span per row: the top and bottom rows
// whole, elsewhere the ends of each row reaching over to the ends of the
// narrower neighbour row, so that the outline is one pixel thin and joined
// at the corners. Row(y, a, b, Inner, Lo, Hi) sees each row that has spans,
// [a, b) from the first span's start to the last one's end: a row not Inner
// is outline whole, an Inner one has the outline [a, Lo) and [Hi, b) (which
// may reach past [a, b)).
template <class F>
void OutlineRows(const Spans& sp, F&& Row) {
  for (size_t i = 0; i < sp.Rows(); ++i) {
    const auto row = sp.Row(i);
    if (row.empty()) continue;
    const int y = sp.Y(i);
    const auto up = i > 0 ? sp.RowAt(i - 1, y - 1) : std::span<const Spans::Run>();
    const auto down = sp.RowAt(i + 1, y + 1);
    const int a = row.front().first, b = row.back().second;
    if (up.empty() || down.empty()) {
      Row(y, a, b, false, 0, 0);
      continue;
    }
    const int A = std::max(up.front().first, down.front().first);
    const int B = std::min(up.back().second, down.back().second);
    Row(y, a, b, true, std::max(a + 1, A), std::min(b - 1, B));
  }
}

// The boxes of SpanOutline, a row's two apart (one where they overlap or
// touch).
void SpanOutlineBoxes(const Spans& sp, std::vector<pixman_box32_t>& boxes) {
  boxes.clear();
  boxes.reserve(2 * sp.Rows());
  const auto add = [&](int x1, int y, int x2) {
    if (x1 < x2) boxes.push_back(pixman_box32_t{x1, y, x2, y + 1});
  };
  OutlineRows(sp, [&](int y, int a, int b, bool Inner, int Lo, int Hi) {
    if (!Inner) {
      add(a, y, b);
      return;
    }
    int x1 = a, x2 = Lo, x3 = Hi, x4 = b;
    if (x3 < x1) std::swap(x1, x3), std::swap(x2, x4);
    if (x1 < x2 && x3 < x4 && x3 <= x2) {
      add(x1, y, std::max(x2, x4));
      return;
    }
    add(x1, y, x2);
    add(x3, y, x4);
  });
}

Region SpanOutline(const Spans& sp) {
  std::vector<pixman_box32_t> boxes;
  SpanOutlineBoxes(sp, boxes);
  return RegionOfBoxes(boxes);
}

// The boxes of the spans' pixels less their outline (SpanOutline), apart.
void SpanInsideBoxes(const Spans& sp, std::vector<pixman_box32_t>& boxes) {
  boxes.clear();
  boxes.reserve(sp.Rows());
  size_t i = 0;
  OutlineRows(sp, [&](int y, int, int, bool Inner, int Lo, int Hi) {
    if (!Inner) return;
    while (sp.Y(i) != y) ++i;
    for (const auto& [s, e] : sp.Row(i)) {
      const int x1 = std::max(s, Lo), x2 = std::min(e, Hi);
      if (x1 < x2) boxes.push_back(pixman_box32_t{x1, y, x2, y + 1});
    }
  });
}

// The spans' pixels less their outline (SpanOutline).
Region SpanInside(const Spans& sp) {
  std::vector<pixman_box32_t> boxes;
  SpanInsideBoxes(sp, boxes);
  return RegionOfBoxes(boxes);
}

// Logical boxes as the device pixels they cover, in place; those that cover
// none are left out.
void DeviceBoxes(const DC& dc, std::vector<pixman_box32_t>& boxes) {
  size_t n = 0;
  for (const pixman_box32_t& b : boxes) {
    const RECT d = DevRect(dc, b.x1, b.y1, b.x2, b.y2);
    if (d.left < d.right && d.top < d.bottom) boxes[n++] = pixman_box32_t{d.left, d.top, d.right, d.bottom};
  }
  boxes.resize(n);
}

// A wide PS_INSIDEFRAME pen keeps a shape's stroke within the pixels its
// one-pixel outline would take: the box is pulled in by half the width on
// the left and top and by the rest, less one, on the right and bottom (a box
// smaller than that shrinks to its middle).
void InsideFrame(const DC& dc, int& l, int& t, int& r, int& b) {
  Pen p;
  if (!ResolvePen(dc, dc.S.Pen, p) || p.Style != PS_INSIDEFRAME || p.Width <= 1) return;
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  const int64_t lead = p.Width / 2, trail = (int64_t(p.Width) - 1) / 2;
  auto pull = [&](int& lo, int& hi) {
    int64_t a = lo + lead, z = int64_t(hi) - trail;
    if (a > z) a = z = (int64_t(lo) + hi) / 2;
    lo = int(a), hi = int(z);
  };
  pull(l, r);
  pull(t, b);
}

// How far around the visible box a shape's outline is worked out: a wide
// pen reaches half its width from it.
int WideMargin(const DC& dc, int PenWidth) {
  if (PenWidth <= 1 || !dc.Surface) return 2;
  return PenWidthFor(PenWidth, *dc.Surface) / 2 + 4;
}

// The pixels of an outline made by SeenRoundSpans in the order of their
// angle about (cx, cy). Those on the edges of Seen are left out: there the
// spans brought in make outline pixels the whole shape does not have.
// Pixels of equal angle keep the order of the region's rectangles.
std::vector<POINT> PixelsAround(const Region& r, double cx, double cy, const RECT& Seen) {
  struct Key {
    double Angle;
    size_t Order;  // the pixel's place in the region's order
  };
  // The thread's own lists, so that their memory is reused from shape to
  // shape.
  thread_local std::vector<Key> keys;
  thread_local std::vector<POINT> pts;
  keys.clear();
  pts.clear();
  int n = 0;
  const pixman_box32_t* boxes = pixman_region32_rectangles(const_cast<pixman_region32_t*>(&r.R), &n);
  for (int i = 0; i < n; ++i) {
    const pixman_box32_t& rc = boxes[i];
    for (int y = std::max(rc.y1, Seen.top + 1); y < std::min(rc.y2, Seen.bottom - 1); ++y)
      for (int x = std::max(rc.x1, Seen.left + 1); x < std::min(rc.x2, Seen.right - 1); ++x) {
        keys.push_back(Key{std::atan2(y - cy, x - cx), pts.size()});
        pts.push_back(POINT{x, y});
      }
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.Angle < b.Angle || (a.Angle == b.Angle && a.Order < b.Order);
  });
  std::vector<POINT> out(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) out[i] = pts[keys[i].Order];
  return out;
}

// PixelsAround of SpanOutline(sp) about the centre (cx2 / 2, cy2 / 2), made
// without working out angles and sorting: on a convex shape's outline the
// pixels of each quarter about the centre come in turn row by row (in the
// upper left quarter from the centre's row up, each row left to right; in
// the upper right from the top down, left to right; in the lower right from
// the centre's row down, right to left; in the lower left from the bottom
// up, right to left), the pixels on the centre's row and column between
// them. The order is checked as it is made: each pixel must lie strictly
// further round than the one before, which makes it the order of their
// angles. False when it is not (pixels at the same angle, an outline cut by
// Seen into another shape), and then PixelsAround has to sort them.
bool OutlineAround(const Spans& sp, int64_t cx2, int64_t cy2, const RECT& Seen, std::vector<POINT>& Out) {
  struct Row {
    int y;
    int n;  // runs [a[i], b[i]) in increasing order, apart
    int a[2], b[2];
  };
  thread_local std::vector<Row> rows;
  rows.clear();
  const int xlo = Seen.left + 1, xhi = Seen.right - 1;
  OutlineRows(sp, [&](int y, int a, int b, bool Inner, int Lo, int Hi) {
    if (y < Seen.top + 1 || y >= Seen.bottom - 1) return;
    Row r{y, 0, {0, 0}, {0, 0}};
    auto add = [&](int x1, int x2) {
      x1 = std::max(x1, xlo), x2 = std::min(x2, xhi);
      if (x1 < x2) r.a[r.n] = x1, r.b[r.n] = x2, ++r.n;
    };
    if (!Inner) {
      add(a, b);
    } else {
      add(a, Lo);
      add(Hi, b);
    }
    // The two parts of a row in order, one where they overlap or touch.
    if (r.n == 2 && r.a[1] < r.a[0]) std::swap(r.a[0], r.a[1]), std::swap(r.b[0], r.b[1]);
    if (r.n == 2 && r.a[1] <= r.b[0]) r.b[0] = std::max(r.b[0], r.b[1]), r.n = 1;
    if (r.n > 0) rows.push_back(r);
  });
  Out.clear();
  // Rows above the centre's, on it, below it.
  size_t mid = 0;
  while (mid < rows.size() && 2 * int64_t(rows[mid].y) < cy2) ++mid;
  size_t below = mid;
  while (below < rows.size() && 2 * int64_t(rows[below].y) == cy2) ++below;
  // The pixels of rows [from, to) (stepping by dir) whose column lies on the
  // side Side of the centre's (-1 left, 0 on it, 1 right), each row's in
  // increasing or decreasing x.
  auto take = [&](ptrdiff_t from, ptrdiff_t to, ptrdiff_t dir, int Side, bool Decreasing) {
    for (ptrdiff_t i = from; i != to; i += dir) {
      const Row& r = rows[size_t(i)];
      for (int k = 0; k < r.n; ++k) {
        const int run = Decreasing ? r.n - 1 - k : k;
        const int a = r.a[run], b = r.b[run];
        for (int j = 0; j < b - a; ++j) {
          const int x = Decreasing ? b - 1 - j : a + j;
          const int64_t dx = 2 * int64_t(x) - cx2;
          if ((dx > 0) - (dx < 0) == Side) Out.push_back(POINT{x, r.y});
        }
      }
    }
  };
  const ptrdiff_t top = 0, m = ptrdiff_t(mid), bl = ptrdiff_t(below), end = ptrdiff_t(rows.size());
  // Strictly further round, within each quarter; on the centre's row or
  // column no two pixels may share the angle.
  auto turns = [&](size_t From, bool Axis) {
    if (Axis) return Out.size() - From <= 1;
    for (size_t i = From + 1; i < Out.size(); ++i) {
      const int64_t px = 2 * int64_t(Out[i - 1].x) - cx2, py = 2 * int64_t(Out[i - 1].y) - cy2;
      const int64_t qx = 2 * int64_t(Out[i].x) - cx2, qy = 2 * int64_t(Out[i].y) - cy2;
      if (px * qy - py * qx <= 0) return false;
    }
    return true;
  };
  size_t from = Out.size();
  take(m - 1, top - 1, -1, -1, false);  // upper left: (-pi, -pi / 2)
  if (!turns(from, false)) return false;
  from = Out.size();
  take(m - 1, top - 1, -1, 0, false);  // above the centre: -pi / 2
  if (!turns(from, true)) return false;
  from = Out.size();
  take(top, m, 1, 1, false);  // upper right: (-pi / 2, 0)
  if (!turns(from, false)) return false;
  from = Out.size();
  take(m, bl, 1, 0, false);  // the centre, where the angle is 0 too
  take(m, bl, 1, 1, false);  // right of the centre: 0
  if (!turns(from, true)) return false;
  from = Out.size();
  take(bl, end, 1, 1, true);  // lower right: (0, pi / 2)
  if (!turns(from, false)) return false;
  from = Out.size();
  take(end - 1, bl - 1, -1, 0, false);  // below the centre: pi / 2
  if (!turns(from, true)) return false;
  from = Out.size();
  take(end - 1, bl - 1, -1, -1, true);  // lower left: (pi / 2, pi)
  if (!turns(from, false)) return false;
  from = Out.size();
  take(m, bl, 1, -1, false);  // left of the centre: pi
  return turns(from, true);
}

// The boxes of the spans' pixels, a row's spans apart.
void SpanBoxes(const Spans& sp, std::vector<pixman_box32_t>& boxes) {
  boxes.clear();
  boxes.reserve(sp.Rows());
  for (size_t i = 0; i < sp.Rows(); ++i)
    for (const auto& [a, c] : sp.Row(i))
      if (a < c) boxes.push_back(pixman_box32_t{a, sp.Y(i), c, sp.Y(i) + 1});
}

// A thin pen of a dashed or dotted style on a surface: its pattern runs on
// along a curve's outline, which is then made whole.
bool Styled(const DC& dc, bool HasPen, const Pen& P) {
  return HasPen && P.Width <= 1 && !dc.Page && !StyleRuns(P.Style).empty();
}

// The pattern of a styled pen depends on every pixel of the outline before
// the ones that show: the outline of a box up to this size is made whole
// (Seen becomes the box grown by two pixels); a larger one only where it
// can be seen.
const int64_t kWholeOutline = int64_t(1) << 16;
void WholeOutlineSeen(int l, int t, int r, int b, RECT& Seen) {
  if (int64_t(r) - l > kWholeOutline || int64_t(b) - t > kWholeOutline) return;
  Seen = RECT{l - 2, t - 2, r + 2, b + 2};
}

// The thin outline of SpanOutline(sp) (a closed shape in [l, r) x [t, b)
// whose corners are Ch high: the height for an ellipse) with a styled pen:
// its pixels in turn, counter-clockwise from the right side's pixel at the
// middle of the top right corner (the upper one of two), or clockwise from
// that of the bottom right corner (the lower one of two), as the arc
// direction goes.
void StyledOutline(DC& dc, PenDrawer& pd, const Spans& sp, int l, int t, int r, int b, int64_t Ch,
                   const RECT& Seen) {
  thread_local std::vector<POINT> around;  // clockwise on the screen
  const int64_t cx2 = int64_t(l) + r - 1, cy2 = int64_t(t) + b - 1;
  if (!OutlineAround(sp, cx2, cy2, Seen, around)) around = PixelsAround(SpanOutline(sp), cx2 / 2.0, cy2 / 2.0, Seen);
  if (around.empty()) return;
  const bool clockwise = dc.S.ArcDirection == AD_CLOCKWISE;
  const int64_t half = (std::max<int64_t>(Ch, 1) - 1) / 2;
  const POINT start{r - 1, LONG(clockwise ? int64_t(b) - 1 - half : int64_t(t) + half)};
  size_t at = 0;
  for (size_t i = 0; i < around.size(); ++i)
    if (around[i].x == start.x && around[i].y == start.y) at = i;
  const size_t n = around.size();
  for (size_t k = 0; k < n; ++k) {
    const POINT q = around[clockwise ? (at + k) % n : (at + n - k) % n];
    pd.Dot(DevX(dc, q.x), DevY(dc, q.y));
  }
}

// Fills a closed shape (ellipse or rounded rectangle in [l, r) x [t, b) with
// corners cw x ch) with the brush and draws its outline with the pen: one
// pixel thin for a cosmetic pen; a wide pen's ring is centred on the
// outline, half its width outside the box.
void FillAndOutline(DC& dc, int l, int t, int r, int b, int cw, int ch, bool ellipse) {
  InsideFrame(dc, l, t, r, b);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (!ShapeFits(l, t, r, b)) return;
  Pen pen;
  bool hasPen = ResolvePen(dc, dc.S.Pen, pen) && pen.Style != PS_NULL;
  if (hasPen) pen.Width = ShapePenWidth(pen);
  // Only what can be seen is worked out, with a margin for a wide pen's
  // reach from the outline.
  RECT seen;
  if (!SeenBox(dc, WideMargin(dc, hasPen ? pen.Width : 1), seen)) return;
  const bool styled = Styled(dc, hasPen, pen);
  if (styled) WholeOutlineSeen(l, t, r, b, seen);
  cw = int(std::clamp<int64_t>(cw, -kMaxShape, kMaxShape));
  ch = int(std::clamp<int64_t>(ch, -kMaxShape, kMaxShape));
  auto spans = [&](int k) {
    // The box grown by k on every side (shrunk for a negative k).
    if (ellipse) return SeenEllipseSpans(l - k, t - k, r + k, b + k, seen);
    return SeenRoundSpans(l - k, t - k, r + k, b + k, cw + 2 * k, ch + 2 * k, seen);
  };
  const bool filled = HasBrush(dc);
  if (!hasPen) {
    // Boxes up to kWholeOutline a side are filled as the platform does; a
    // larger one by the rule of the outlines, which works out the seen rows
    // only.
    if (!filled) return;
    if (int64_t(r) - l <= kWholeOutline && int64_t(b) - t <= kWholeOutline)
      FillWithBrush(dc, DeviceShift(dc, RegionOfSpans(PenlessRoundSpans(l, t, r, b, ellipse ? r - l : cw,
                                                                         ellipse ? b - t : ch, seen))));
    else
      FillWithBrush(dc, DeviceShift(dc, RegionOfSpans(spans(0))));
    return;
  }
  Spans sp = spans(0);
  // The fill and a thin outline go to the surface box by box: the boxes of
  // each lie apart, so every pixel is drawn once, as from their regions.
  // Under a mix mode that reads the surface the fill takes in the thin
  // outline's pixels too, and the outline is mixed over it, as the platform
  // draws.
  thread_local std::vector<pixman_box32_t> boxes;
  if (filled) {
    Brush br;
    // An ellipse that is all outline has no inside to fill.
    if (pen.Width <= 1 && dc.S.Rop2 != R2_COPYPEN && !dc.Page && !(ellipse && ThinEllipse(l, t, r, b)))
      SpanBoxes(sp, boxes);
    else
      SpanInsideBoxes(sp, boxes);
    DeviceBoxes(dc, boxes);
    if ((!boxes.empty() || dc.Page) && ResolveBrush(dc, dc.S.Brush, br)) FillBoxes(dc, boxes, br, dc.S.Rop2);
  }
  PenDrawer pd(dc);
  if (!pd.ok) return;
  if (pd.Wide()) {
    // A wide pen goes along the thin outline's pixels in turn.
    thread_local std::vector<POINT> around;
    if (!OutlineAround(sp, int64_t(l) + r - 1, int64_t(t) + b - 1, seen, around))
      around = PixelsAround(SpanOutline(sp), (int64_t(l) + r - 1) / 2.0, (int64_t(t) + b - 1) / 2.0, seen);
    std::vector<std::vector<POINT>> path(1);
    path[0] = DevPoints(dc, around.data(), around.size());
    pd.Stroke(std::move(path), true, true);
    return;
  }
  if (styled) {
    // A styled pen's pattern runs on along the outline from its start.
    const int64_t h = int64_t(b) - t;
    const int64_t c = ellipse ? h : std::min<int64_t>(std::abs(int64_t(ch)), h);
    StyledOutline(dc, pd, sp, l, t, r, b, c, seen);
    return;
  }
  if (dc.Page) {
    // A page takes the runs in the order of the region's rows.
    Region dev = DeviceShift(dc, SpanOutline(sp));
    for (const RECT& rc : dev.Rects())
      for (int y = rc.top; y < rc.bottom; ++y) pd.PlotRun(rc.left, rc.right, y, pd.penRaw);
    return;
  }
  SpanOutlineBoxes(sp, boxes);
  DeviceBoxes(dc, boxes);
  for (const pixman_box32_t& rc : boxes)
    for (int y = rc.y1; y < rc.y2; ++y) pd.PlotRun(rc.x1, rc.x2, y, pd.penRaw);
}


// The part of the plane an arc or pie covers: the pixels strictly between
// the start radial and the end radial, turning from the start in the arc
// direction; the angles are seen from the box's centre, ((left + right) / 2,
// (top + bottom) / 2) in whole pixels, and measured counter-clockwise on the
// screen. A pixel on a radial belongs to neither side, except that equal
// radials take in the whole plane.
struct Wedge {
  double cx = 0, cy = 0;
  double start = 0, span = 0;  // span in (0, 2 pi]
  bool ccw = true;
  static double AngleOf(double dx, double dy) {
    double a = std::atan2(-dy, dx);
    return a < 0 ? a + 2 * M_PI : a;
  }
  Wedge(int l, int t, int r, int b, int xs, int ys, int xe, int ye, bool Ccw) : ccw(Ccw) {
    cx = double((int64_t(l) + r) / 2);
    cy = double((int64_t(t) + b) / 2);
    start = AngleOf(xs - cx, ys - cy);
    double end = AngleOf(xe - cx, ye - cy);
    span = ccw ? end - start : start - end;
    if (span <= 0) span += 2 * M_PI;
  }
  // How far a pixel lies into the wedge from the start radial (radians);
  // negative outside.
  double Into(double x, double y) const {
    if (x == cx && y == cy) return 0;
    double a = AngleOf(x - cx, y - cy);
    double d = ccw ? a - start : start - a;
    if (d < 0) d += 2 * M_PI;
    const double eps = 1e-9;
    if (span >= 2 * M_PI - eps) return d;
    return d > eps && d < span - eps ? d : -1;
  }
  bool Contains(double x, double y) const { return (x == cx && y == cy) || Into(x, y) >= 0; }
  bool Whole() const { return span >= 2 * M_PI - 1e-9; }
  void MakeWhole() { span = 2 * M_PI; }
  // How far a pixel lies from the start radial, turning in the arc
  // direction, in [0, 2 pi).
  double Turn(double x, double y) const {
    double d = ccw ? AngleOf(x - cx, y - cy) - start : start - AngleOf(x - cx, y - cy);
    return d < 0 ? d + 2 * M_PI : d;
  }
  Region Cut(const Region& r) const {
    std::vector<pixman_box32_t> runs;
    for (const RECT& rc : r.Rects())
      for (int y = rc.top; y < rc.bottom; ++y)
        for (int x = rc.left; x < rc.right;) {
          if (!Contains(x, y)) {
            ++x;
            continue;
          }
          int e = x + 1;
          while (e < rc.right && Contains(e, y)) ++e;
          runs.push_back({x, y, e, y + 1});
          x = e;
        }
    return RegionOfBoxes(runs);
  }
};

// The pixels of the outline of the ellipse drawn in [l, r) x [t, b) that
// lie within Around less its edges, where the spans brought into Around
// make outline pixels the whole ellipse does not have.
std::vector<POINT> OutlineWithin(int l, int t, int r, int b, const RECT& Around) {
  std::vector<POINT> out;
  const Region ring = SpanOutline(SeenEllipseSpans(l, t, r, b, Around));
  for (const RECT& rc : ring.Rects())
    for (int y = std::max<int>(rc.top, Around.top + 1); y < std::min<int>(rc.bottom, Around.bottom - 1); ++y)
      for (int x = std::max<int>(rc.left, Around.left + 1); x < std::min<int>(rc.right, Around.right - 1); ++x)
        out.push_back(POINT{x, y});
  return out;
}

// The outline pixels of the ellipse drawn in [l, r) x [t, b) near where the
// ray from (cx, cy) through (x, y) leaves it, wherever that lies: around
// that point for a large ellipse, the whole outline for a small one.
std::vector<POINT> OutlineNearRay(int l, int t, int r, int b, double cx, double cy, double x, double y) {
  const int64_t kWhole = 32, kReach = 8;
  if (int64_t(r) - l <= kWhole && int64_t(b) - t <= kWhole)
    return OutlineWithin(l, t, r, b, RECT{l - 2, t - 2, r + 2, b + 2});
  // Where the ray meets the ellipse through the outline's pixel centres.
  const double ex = (double(l) + r - 1) / 2, ey = (double(t) + b - 1) / 2;
  const double ax = std::max(0.5, (double(r) - l - 1) / 2), ay = std::max(0.5, (double(b) - t - 1) / 2);
  const double dx = (x - cx) / ax, dy = (y - cy) / ay, ox = (cx - ex) / ax, oy = (cy - ey) / ay;
  const double qa = dx * dx + dy * dy, qb = 2 * (dx * ox + dy * oy), qc = ox * ox + oy * oy - 1;
  double k = 0;
  if (qa > 0) k = (-qb + std::sqrt(std::max(0.0, qb * qb - 4 * qa * qc))) / (2 * qa);
  double mx = cx + k * (x - cx), my = cy + k * (y - cy);
  if (!std::isfinite(mx) || !std::isfinite(my)) mx = cx, my = cy;
  const auto at = [](double v) {
    return int64_t(std::clamp(std::floor(v), -double(kMaxShape) * 2, double(kMaxShape) * 2));
  };
  const RECT around{LONG(at(mx) - kReach), LONG(at(my) - kReach), LONG(at(mx) + kReach + 1), LONG(at(my) + kReach + 1)};
  return OutlineWithin(l, t, r, b, around);
}

// Whether the radials through (xs, ys) and (xe, ye), from the centre of the
// box [l, r) x [t, b), cross the outline at one pixel: for each, the first
// pixel of the outline at or past it counter-clockwise, about the box's
// true centre. Such radials count as equal. The outline is worked out
// where the radials meet it, wherever that lies.
bool CrossAtOnePixel(int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
  const double cx = (double(l) + r - 1) / 2, cy = (double(t) + b - 1) / 2;
  const double ax = std::max(0.5, (double(r) - l - 1) / 2), ay = std::max(0.5, (double(b) - t - 1) / 2);
  auto angle = [&](double x, double y) {
    const double a = std::atan2(-(y - cy), x - cx);
    return a < 0 ? a + 2 * M_PI : a;
  };
  auto meets = [&](double x, double y, double& mx, double& my) {
    const double dx = x - cx, dy = y - cy;
    const double k = 1 / std::sqrt((dx / ax) * (dx / ax) + (dy / ay) * (dy / ay));
    mx = std::isfinite(k) ? cx + k * dx : cx;
    my = std::isfinite(k) ? cy + k * dy : cy;
  };
  double sx, sy, ex, ey;
  meets(xs, ys, sx, sy);
  meets(xe, ye, ex, ey);
  // Points of the ellipse two pixels apart or more have outline pixels
  // between them.
  if (std::max(std::abs(sx - ex), std::abs(sy - ey)) >= 2) return false;
  const double as = angle(xs, ys), ae = angle(xe, ye);
  POINT ps{}, pe{};
  double ds = 1e9, de = 1e9;
  for (const POINT& q : OutlineNearRay(l, t, r, b, cx, cy, xs, ys)) {
    const double a = angle(q.x, q.y);
    double d = a - as;
    if (d < 0) d += 2 * M_PI;
    if (d < ds) ds = d, ps = q;
    d = a - ae;
    if (d < 0) d += 2 * M_PI;
    if (d < de) de = d, pe = q;
  }
  return ds < 1e9 && ps.x == pe.x && ps.y == pe.y;
}

enum class ArcKind { Arc, Pie, Chord };

// Arc (the outline within the wedge), Pie (the wedge filled, outlined by
// the arc and by lines from the centre to the arc's two end pixels) or
// Chord (the ellipse cut by the line between the arc's end pixels, filled
// and outlined by the arc and that line). The outline pixels are those
// Ellipse draws for the same box and pen; without a pen the figure is one
// pixel smaller on the right and bottom, as a rectangle is. A thin outline
// goes from the start radial round to the end one, then a pie's lines to
// the centre and back, a chord's line back to the start: a styled pen's
// pattern runs on along it.
void ArcOrPie(DC& dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye, ArcKind kind) {
  const bool pie = kind == ArcKind::Pie, chord = kind == ArcKind::Chord;
  // The radials go out from the centre of the box as given.
  Wedge wedge(std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b), xs, ys, xe, ye,
              dc.S.ArcDirection != AD_CLOCKWISE);
  InsideFrame(dc, l, t, r, b);
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  if (!ShapeFits(l, t, r, b)) return;
  Pen pen;
  bool hasPen = ResolvePen(dc, dc.S.Pen, pen) && pen.Style != PS_NULL;
  // The work around the visible box grows with the pen's width: pens wider
  // than the surface needs draw as that wide, as on lines.
  if (hasPen && dc.Surface) pen.Width = PenWidthFor(pen.Width, *dc.Surface);
  if (!hasPen) {
    --r;
    --b;
  }
  if (r - l < 1 || b - t < 1) return;
  // Only what can be seen is worked out, with a margin for the outline and
  // the pie's end pixels (up to 64 pixels past the pen's width).
  RECT seen;
  const int margin = std::max(2, hasPen ? std::min(pen.Width, 64) + 2 : 2);
  if (!SeenBox(dc, std::max(margin, WideMargin(dc, hasPen ? pen.Width : 1)), seen)) return;
  const bool styled = Styled(dc, hasPen, pen);
  if (styled) WholeOutlineSeen(l, t, r, b, seen);
  Spans sp = SeenEllipseSpans(l, t, r, b, seen);
  const Region ring = SpanOutline(sp);
  if (!wedge.Whole() && CrossAtOnePixel(l, t, r, b, xs, ys, xe, ye)) wedge.MakeWhole();
  // The arc's pixels in turn from the start radial, of those worked out:
  // the outline within Seen, less its edges.
  using Turned = std::pair<double, POINT>;
  // Of pixels equally far round, the farther from the centre first.
  const auto before = [&](const Turned& a, const Turned& c) {
    if (a.first != c.first) return a.first < c.first;
    const double qa = (a.second.x - wedge.cx) * (a.second.x - wedge.cx) + (a.second.y - wedge.cy) * (a.second.y - wedge.cy);
    const double qc = (c.second.x - wedge.cx) * (c.second.x - wedge.cx) + (c.second.y - wedge.cy) * (c.second.y - wedge.cy);
    return qa > qc;
  };
  std::vector<Turned> arcPx;
  for (const RECT& rc : ring.Rects())
    for (int y = std::max<int>(rc.top, seen.top + 1); y < std::min<int>(rc.bottom, seen.bottom - 1); ++y)
      for (int x = std::max<int>(rc.left, seen.left + 1); x < std::min<int>(rc.right, seen.right - 1); ++x) {
        const double d = wedge.Into(x, y);
        if (d >= 0) arcPx.push_back({d, POINT{x, y}});
      }
  std::stable_sort(arcPx.begin(), arcPx.end(), before);
  // The arc's end pixels, wherever they lie: the outline is worked out
  // where the radials meet it. The last of those equally far round is the
  // nearest: the end pixel is the farthest of them.
  bool any = false;
  POINT first{}, last{};
  {
    std::vector<Turned> ends;
    for (const POINT& q : OutlineNearRay(l, t, r, b, wedge.cx, wedge.cy, xs, ys)) {
      const double d = wedge.Into(q.x, q.y);
      if (d >= 0) ends.push_back({d, q});
    }
    if (!ends.empty()) first = std::min_element(ends.begin(), ends.end(), before)->second;
    any = !ends.empty();
    ends.clear();
    for (const POINT& q : OutlineNearRay(l, t, r, b, wedge.cx, wedge.cy, xe, ye)) {
      const double d = wedge.Into(q.x, q.y);
      if (d >= 0) ends.push_back({d, q});
    }
    if (!ends.empty()) {
      double most = ends.front().first;
      for (const Turned& e : ends) most = std::max(most, e.first);
      bool found = false;
      for (const Turned& e : ends)
        if (e.first == most && (!found || before(e, Turned{most, last}))) last = e.second, found = true;
    }
    any = any && !ends.empty();
  }
  const POINT c{LONG(wedge.cx), LONG(wedge.cy)};
  if (pie || chord) {
    // The fill: the shape's pixels within the outline (under a mix mode
    // that reads the surface, or with no pen, the outline's own too), cut
    // by the wedge or by the chord's line.
    const bool under = !hasPen || (pen.Width <= 1 && dc.S.Rop2 != R2_COPYPEN && !dc.Page);
    const Region area = under ? RegionOfSpans(sp) : SpanInside(sp);
    if (pie) {
      FillWithBrush(dc, DeviceShift(dc, wedge.Cut(area)));
    } else if (wedge.Whole()) {
      FillWithBrush(dc, DeviceShift(dc, area));
    } else if (any && (first.x != last.x || first.y != last.y)) {
      // The side of the line the arc's middle lies on, the line included.
      const double mid = wedge.ccw ? wedge.start + wedge.span / 2 : wedge.start - wedge.span / 2;
      const double mx = wedge.cx + (r - l) * std::cos(mid), my = wedge.cy - (b - t) * std::sin(mid);
      const int64_t lx = int64_t(last.x) - first.x, ly = int64_t(last.y) - first.y;
      auto side = [&](double x, double y) { return lx * (y - first.y) - ly * (x - first.x); };
      const bool positive = side(mx, my) > 0;
      std::vector<pixman_box32_t> runs;
      for (const RECT& rc : area.Rects())
        for (int y = rc.top; y < rc.bottom; ++y)
          for (int x = rc.left; x < rc.right;) {
            auto in = [&](int px) {
              const double v = side(px, y);
              return v == 0 || (v > 0) == positive;
            };
            if (!in(x)) {
              ++x;
              continue;
            }
            int e = x + 1;
            while (e < rc.right && in(e)) ++e;
            runs.push_back({x, y, e, y + 1});
            x = e;
          }
      FillWithBrush(dc, DeviceShift(dc, RegionOfBoxes(runs)));
    }
  }
  if (!hasPen) return;
  PenDrawer pd(dc);
  if (!pd.ok) return;
  if (pd.Wide()) {
    // A wide pen goes along the outline's pixels within the wedge in turn,
    // an arc on to the outline's next pixel, a pie back through the centre,
    // a chord back along its line.
    std::vector<POINT> around = PixelsAround(ring, wedge.cx, wedge.cy, seen);
    std::vector<std::pair<double, POINT>> turned;
    for (const POINT& q : around) turned.push_back({wedge.Turn(q.x, q.y), q});
    std::stable_sort(turned.begin(), turned.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<POINT> arcPts;
    size_t after = 0;
    for (size_t i = 0; i < turned.size(); ++i)
      if (wedge.Into(turned[i].second.x, turned[i].second.y) >= 0) {
        arcPts.push_back(turned[i].second);
        after = i + 1;
      }
    std::vector<PenDrawer::Path> paths;
    // An end that lies beyond what was worked out is taken where its radial
    // meets the ellipse.
    auto end = [&](int xr, int yr, bool First) {
      const double dx = xr - wedge.cx, dy = yr - wedge.cy;
      const double a = std::max(1.0, (double(r) - l) / 2), bb = std::max(1.0, (double(b) - t) / 2);
      const double k = 1 / std::sqrt((dx / a) * (dx / a) + (dy / bb) * (dy / bb));
      const double ex = std::isfinite(k) ? wedge.cx + k * dx : wedge.cx;
      const double ey = std::isfinite(k) ? wedge.cy + k * dy : wedge.cy;
      const bool shown = ex > seen.left + 2 && ex < seen.right - 3 && ey > seen.top + 2 && ey < seen.bottom - 3;
      if (shown && !arcPts.empty()) return First ? arcPts.front() : arcPts.back();
      return POINT{LONG(std::lround(ex)), LONG(std::lround(ey))};
    };
    if (pie) {
      // The radials run from the arc's end pixels to the centre.
      const bool round = wedge.Whole();
      paths.push_back({{end(round ? xs : xe, round ? ys : ye, false), c, end(xs, ys, true)}, false, false});
    } else if (chord) {
      if (!wedge.Whole()) paths.push_back({{end(xe, ye, false), end(xs, ys, true)}, false, false});
    } else if (!turned.empty() && !arcPts.empty()) {
      arcPts.push_back(turned[after % turned.size()].second);
    }
    paths.push_back({std::move(arcPts), false, true});
    for (auto& path : paths) path.Pts = DevPoints(dc, path.Pts.data(), path.Pts.size());
    pd.Stroke(paths);
    return;
  }
  // The arc from the start radial round to the end one.
  for (const auto& [d, q] : arcPx) {
    if (styled)
      pd.Dot(DevX(dc, q.x), DevY(dc, q.y));
    else
      pd.Plot(DevX(dc, q.x), DevY(dc, q.y), pd.penRaw);
  }
  if (!pie && !chord) return;
  if (!any) {
    if (pie) pd.Dot(DevX(dc, c.x), DevY(dc, c.y));
    return;
  }
  const int fx = DevX(dc, first.x), fy = DevY(dc, first.y), lx = DevX(dc, last.x), ly = DevY(dc, last.y);
  const int cx = DevX(dc, c.x), cy = DevY(dc, c.y);
  if (chord) {
    // Back along the line to the start; the whole ellipse has none.
    if (!wedge.Whole()) pd.Line(lx, ly, fx, fy, true);
    return;
  }
  // From the end to the centre, then out along the start radial (equal
  // radials: the one line, along the radial); each pixel drawn once.
  if (!wedge.Whole()) pd.Line(lx, ly, cx, cy, true);
  if (cx == fx && cy == fy) {
    pd.Dot(cx, cy);
    return;
  }
  pd.Line(cx, cy, fx, fy);
}

}  // namespace

#define VX_DC(ret)                                      \
  std::lock_guard<std::recursive_mutex> lock(Lock()); \
  DC* dc = FindDC(hdc);                               \
  if (!dc) return ret

BOOL MoveToEx(HDC hdc, int x, int y, POINT* lppt) {
  VX_DC(FALSE);
  if (lppt) *lppt = dc->S.CurPos;
  dc->S.CurPos = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, POINT* lppt) {
  VX_DC(FALSE);
  if (lppt) *lppt = dc->S.CurPos;
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  VX_DC(FALSE);
  PenDrawer pd(*dc);
  if (pd.ok) pd.Line(DevX(*dc, dc->S.CurPos.x), DevY(*dc, dc->S.CurPos.y), DevX(*dc, x), DevY(*dc, y));
  dc->S.CurPos = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* apt, int cpt) {
  VX_DC(FALSE);
  if (!apt || cpt < 2) return FALSE;
  PenDrawer pd(*dc);
  if (pd.ok && pd.Wide()) {
    std::vector<std::vector<POINT>> path(1);
    path[0] = DevPoints(*dc, apt, size_t(cpt));
    pd.Stroke(std::move(path), false, false);
  } else if (pd.ok) {
    for (int i = 1; i < cpt; ++i)
      pd.Line(DevX(*dc, apt[i - 1].x), DevY(*dc, apt[i - 1].y), DevX(*dc, apt[i].x), DevY(*dc, apt[i].y));
  }
  return TRUE;
}

BOOL PolylineTo(HDC hdc, const POINT* apt, DWORD cpt) {
  VX_DC(FALSE);
  if (!apt) return FALSE;
  PenDrawer pd(*dc);
  POINT cur = dc->S.CurPos;
  if (pd.ok && pd.Wide() && cpt > 0) {
    std::vector<POINT> p{cur};
    p.insert(p.end(), apt, apt + cpt);
    pd.Stroke({DevPoints(*dc, p.data(), p.size())}, false, false);
    cur = apt[cpt - 1];
  } else {
    for (DWORD i = 0; i < cpt; ++i) {
      if (pd.ok) pd.Line(DevX(*dc, cur.x), DevY(*dc, cur.y), DevX(*dc, apt[i].x), DevY(*dc, apt[i].y));
      cur = apt[i];
    }
  }
  dc->S.CurPos = cur;
  return TRUE;
}

BOOL LineDDA(int xStart, int yStart, int xEnd, int yEnd, LINEDDAPROC lpProc, LPARAM data) {
  if (!lpProc) return FALSE;
  // The same points as a pen's line, except that at an exact half step the
  // minor coordinate stays on the start's side (a pen's line takes the
  // smaller coordinate there, whichever way it runs).
  const int64_t dx = int64_t(xEnd) - xStart, dy = int64_t(yEnd) - yStart;
  const int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const bool xMajor = adx >= ady;
  const int64_t n = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const int64_t majorStep = (xMajor ? dx : dy) < 0 ? -1 : 1, minorStep = (xMajor ? dy : dx) < 0 ? -1 : 1;
  for (int64_t i = 0; i < n; ++i) {
    // minor x i / n rounded to the nearest, halves down.
    const int64_t m = CeilDiv(__int128(2) * minor * i - n, 2 * n);
    const int64_t a = majorStep * i, b = minorStep * m;
    lpProc(int(xStart + (xMajor ? a : b)), int(yStart + (xMajor ? b : a)), data);
  }
  return TRUE;
}

namespace {

// A rectangle with no width or no height draws nothing at all, neither
// fill nor outline.
void RectangleShape(DC& dc, int left, int top, int right, int bottom) {
  if (left == right || top == bottom) return;
  InsideFrame(dc, left, top, right, bottom);
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  bool pen = HasPen(dc);
  // Without a pen the filled area is one pixel smaller on the right and
  // bottom; a box too small for any fills nothing.
  const int64_t in = pen ? 1 : 0;
  const int64_t fl = left + in, ft = top + in, fr = int64_t(right) - 1, fb = int64_t(bottom) - 1;
  Region fill;
  if (fl < fr && ft < fb) fill.SetRect(int(fl), int(ft), int(fr), int(fb));
  FillWithBrush(dc, DeviceShift(dc, fill));
  if (pen && int64_t(right) - left >= 1 && int64_t(bottom) - top >= 1) {
    PenDrawer pd(dc);
    if (pd.ok) {
      int l = DevX(dc, left), t = DevY(dc, top), r = DevX(dc, right - 1), b = DevY(dc, bottom - 1);
      if (t > b) std::swap(t, b);  // turned over by the world transform
      if (pd.Wide()) {
        // A wide pen goes round the corners of the outline a thin one draws.
        if (!pd.BoxOutline(l, t, r, b))
          pd.Stroke({{POINT{l, t}, POINT{r, t}, POINT{r, b}, POINT{l, b}}}, true, false);
      } else if (r == l && b == t) {
        // A box of one pixel: the outline goes nowhere and draws nothing.
      } else if (dc.S.ArcDirection == AD_CLOCKWISE) {
        // The four sides in turn, each up to the next corner. A box one
        // pixel high or wide goes along its row or column and back: the
        // pixels between its ends are drawn twice, which a mix mode that
        // reads the surface shows. Clockwise from the top-left corner.
        pd.Line(l, t, r, t);
        pd.Line(r, t, r, b);
        pd.Line(r, b, l, b);
        pd.Line(l, b, l, t);
      } else {
        // Anticlockwise from the top-right corner, as the platform goes by
        // default: a styled pen's dashes start there.
        pd.Line(r, t, l, t);
        pd.Line(l, t, l, b);
        pd.Line(l, b, r, b);
        pd.Line(r, b, r, t);
      }
    }
  }
}

}  // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  VX_DC(FALSE);
  RectangleShape(*dc, left, top, right, bottom);
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  VX_DC(FALSE);
  FillAndOutline(*dc, left, top, right, bottom, 0, 0, true);
  return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height) {
  VX_DC(FALSE);
  // Corners below three pixels either way draw the rectangle: with no pen
  // its fill is one pixel smaller on the right and bottom.
  const int64_t cw = std::min<int64_t>(std::abs(int64_t(width)), std::abs(int64_t(right) - left));
  const int64_t ch = std::min<int64_t>(std::abs(int64_t(height)), std::abs(int64_t(bottom) - top));
  if (cw < 3 || ch < 3) {
    RectangleShape(*dc, left, top, right, bottom);
    return TRUE;
  }
  FillAndOutline(*dc, left, top, right, bottom, width, height, false);
  return TRUE;
}

int SetArcDirection(HDC hdc, int dir) {
  VX_DC(0);
  if (dir != AD_COUNTERCLOCKWISE && dir != AD_CLOCKWISE) return 0;
  int old = dc->S.ArcDirection;
  dc->S.ArcDirection = dir;
  return old;
}

int GetArcDirection(HDC hdc) {
  VX_DC(0);
  return dc->S.ArcDirection;
}

BOOL Arc(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  VX_DC(FALSE);
  ArcOrPie(*dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Arc);
  return TRUE;
}

BOOL Pie(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  VX_DC(FALSE);
  ArcOrPie(*dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Pie);
  return TRUE;
}

BOOL Chord(HDC hdc, int left, int top, int right, int bottom, int xStart, int yStart, int xEnd, int yEnd) {
  VX_DC(FALSE);
  ArcOrPie(*dc, left, top, right, bottom, xStart, yStart, xEnd, yEnd, ArcKind::Chord);
  return TRUE;
}

static BOOL PolyPolygonImpl(HDC hdc, const std::vector<std::vector<POINT>>& polys) {
  VX_DC(FALSE);
  // The fill is worked out over the visible rows and columns only. Polygons
  // of two points or fewer fill nothing (only a page hears of it).
  RECT seen;
  const bool encloses = std::any_of(polys.begin(), polys.end(), [](const auto& p) { return p.size() >= 3; });
  if ((encloses || dc->Page) && HasBrush(*dc) && SeenBox(*dc, 0, seen)) {
    Region area = RegionOfSpans(PolygonSpans(polys, dc->S.PolyFillMode, seen));
    FillWithBrush(*dc, DeviceShift(*dc, area));
  }
  PenDrawer pd(*dc);
  if (pd.ok && pd.Wide()) {
    std::vector<std::vector<POINT>> dev;
    for (const auto& p : polys) dev.push_back(DevPoints(*dc, p.data(), p.size()));
    pd.Stroke(std::move(dev), true, false);
  } else if (pd.ok)
    for (const auto& p : polys)
      for (size_t i = 0; i < p.size(); ++i) {
        POINT a = p[i], b = p[(i + 1) % p.size()];
        pd.Line(DevX(*dc, a.x), DevY(*dc, a.y), DevX(*dc, b.x), DevY(*dc, b.y));
      }
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* apt, int cpt) {
  if (!apt || cpt < 2) return FALSE;
  return PolyPolygonImpl(hdc, {std::vector<POINT>(apt, apt + cpt)});
}

BOOL PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz) {
  if (!apt || !asz || csz < 1) return FALSE;
  std::vector<std::vector<POINT>> polys;
  const POINT* p = apt;
  for (int i = 0; i < csz; ++i) {
    if (asz[i] < 2) return FALSE;
    polys.emplace_back(p, p + asz[i]);
    p += asz[i];
  }
  return PolyPolygonImpl(hdc, polys);
}

static HRGN NewRegion(const Region& r) {
  auto o = std::make_shared<Object>();
  o->Kind = ObjKind::Region;
  o->Rgn = std::make_shared<Region>(r);
  return reinterpret_cast<HRGN>(AddObject(o));
}

static bool SizeAllowed(int64_t w, int64_t h) {
  int64_t limit = PixelLimit();
  return std::abs(w) < (int64_t(1) << 27) && std::abs(h) < (int64_t(1) << 27) &&
         (limit <= 0 || std::abs(w) * std::abs(h) <= limit);
}

HRGN CreateEllipticRgn(int x1, int y1, int x2, int y2) {
  if (!SizeAllowed(int64_t(x2) - x1, int64_t(y2) - y1)) return nullptr;
  // Region shapes leave out the right column and the bottom row of the box.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return NewRegion(RegionOfSpans(RoundSpans(x1, y1, x2 - 1, y2 - 1, x2 - 1 - x1, y2 - 1 - y1)));
}

HRGN CreateEllipticRgnIndirect(const RECT* r) {
  return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}

HRGN CreateRoundRectRgn(int x1, int y1, int x2, int y2, int w, int h) {
  if (!SizeAllowed(int64_t(x2) - x1, int64_t(y2) - y1)) return nullptr;
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  return NewRegion(RegionOfSpans(RoundSpans(x1, y1, x2 - 1, y2 - 1, w, h)));
}

HRGN CreatePolyPolygonRgn(const POINT* pptl, const INT* pc, int cPoly, int iMode) {
  if (!pptl || !pc || cPoly < 1 || (iMode != ALTERNATE && iMode != WINDING)) return nullptr;
  std::vector<std::vector<POINT>> polys;
  const POINT* p = pptl;
  int minx = INT32_MAX, maxx = INT32_MIN, miny = INT32_MAX, maxy = INT32_MIN;
  for (int i = 0; i < cPoly; ++i) {
    if (pc[i] < 0) return nullptr;
    polys.emplace_back(p, p + pc[i]);
    for (int k = 0; k < pc[i]; ++k) {
      minx = std::min(minx, int(p[k].x));
      maxx = std::max(maxx, int(p[k].x));
      miny = std::min(miny, int(p[k].y));
      maxy = std::max(maxy, int(p[k].y));
    }
    p += pc[i];
  }
  if (minx <= maxx && !SizeAllowed(int64_t(maxx) - minx, int64_t(maxy) - miny)) return nullptr;
  return NewRegion(RegionOfSpans(PolygonSpans(polys, iMode)));
}

HRGN CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode) {
  return CreatePolyPolygonRgn(pptl, &cPoint, 1, iMode);
}

BOOL DrawEdge(HDC hdc, RECT* qrc, UINT edge, UINT grfFlags) {
  if (!qrc) return FALSE;
  {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    if (!FindDC(hdc)) return FALSE;
  }
  // Outer ring, then inner ring: top-left and bottom-right colours.
  struct Ring {
    UINT raised, sunken;
    int tlR, brR, tlS, brS;
  } rings[2] = {
      {BDR_RAISEDOUTER, BDR_SUNKENOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT},
      {BDR_RAISEDINNER, BDR_SUNKENINNER, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_3DDKSHADOW, COLOR_3DLIGHT},
  };
  RECT r = *qrc;
  for (const Ring& ring : rings) {
    int tl = -1, br = -1;
    if (edge & ring.raised) {
      tl = ring.tlR;
      br = ring.brR;
    } else if (edge & ring.sunken) {
      tl = ring.tlS;
      br = ring.brS;
    }
    if (tl < 0) continue;
    HBRUSH btl = GetSysColorBrush(tl), bbr = GetSysColorBrush(br);
    if (grfFlags & BF_LEFT) {
      RECT e{r.left, r.top, r.left + 1, r.bottom};
      FillRect(hdc, &e, btl);
    }
    if (grfFlags & BF_TOP) {
      RECT e{r.left, r.top, r.right, r.top + 1};
      FillRect(hdc, &e, btl);
    }
    if (grfFlags & BF_RIGHT) {
      RECT e{r.right - 1, r.top, r.right, r.bottom};
      FillRect(hdc, &e, bbr);
    }
    if (grfFlags & BF_BOTTOM) {
      RECT e{r.left, r.bottom - 1, r.right, r.bottom};
      FillRect(hdc, &e, bbr);
    }
    if (grfFlags & BF_LEFT) r.left++;
    if (grfFlags & BF_TOP) r.top++;
    if (grfFlags & BF_RIGHT) r.right--;
    if (grfFlags & BF_BOTTOM) r.bottom--;
  }
  if (grfFlags & BF_MIDDLE) FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
  if (grfFlags & BF_ADJUST) *qrc = r;
  return TRUE;
}
