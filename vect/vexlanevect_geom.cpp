// Polygon geometry: measures of polylines, boxes and the viewer's
// selection; polylines traced from colour regions and from the selection;
// simplifying a polyline and straightening a staircase of pixel edges.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "core/bitmap.h"
#include "core/geometry.h"
#include "core/layer.h"
#include "core/mask.h"
#include "core/polygon_area.h"
#include "proc/contours.h"
#include "proc/magicwand.h"
#include "proc/proc.h"
#include "vect/vexlanevect.h"

namespace {

// The signed trapezoid sum of a closed polygon: sum of (x_prev - x) (y_prev + y).
double TrapezoidSum(const std::vector<TVXDPoint>& p) {
  double s = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const TVXDPoint& q = p[i == 0 ? p.size() - 1 : i - 1];
    s += (q.X - p[i].X) * (q.Y + p[i].Y);
  }
  return s;
}

TPoint Centroid(const std::vector<TVXDPoint>& p) {
  double S = 0, cx = 0, cy = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const TVXDPoint& q = p[i == 0 ? p.size() - 1 : i - 1];
    const double e = q.X * p[i].Y - p[i].X * q.Y;
    S += e;
    cx += e * (p[i].X + q.X);
    cy += e * (p[i].Y + q.Y);
  }
  if (S == 0) return TPoint{0, 0};
  auto tr = [](double v) { return int32_t(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0)); };
  return TPoint{tr(cx / (3 * S)), tr(cy / (3 * S))};
}

// Sub-polygons of a selection point list (separator points between them).
std::vector<std::vector<TVXDPoint>> SubPolygons(const TPoint* p, int32_t n) {
  std::vector<std::vector<TVXDPoint>> r(1);
  for (int32_t i = 0; i < n; ++i) {
    if (p[i].X == VXPolygonAreaSeparator) {
      if (!r.back().empty()) r.emplace_back();
      continue;
    }
    r.back().push_back(TVXDPoint{double(p[i].X), double(p[i].Y)});
  }
  if (r.back().empty()) r.pop_back();
  return r;
}

double Dist2(TPoint a, TPoint b) {
  const double dx = double(a.X) - b.X, dy = double(a.Y) - b.Y;
  return dx * dx + dy * dy;
}

// Squared distance of P to the segment A-B; beyond an end, to that end.
double SegDist2(TPoint p, TPoint a, TPoint b) {
  const double dx = double(b.X) - a.X, dy = double(b.Y) - a.Y;
  const double l2 = dx * dx + dy * dy;
  if (l2 == 0) return Dist2(p, a);
  const double t = ((double(p.X) - a.X) * dx + (double(p.Y) - a.Y) * dy) / l2;
  if (t < 0) return Dist2(p, a);
  if (t > 1) return Dist2(p, b);
  const double ex = a.X + t * dx - p.X, ey = a.Y + t * dy - p.Y;
  return ex * ex + ey * ey;
}

// One pass of the simplification with tolerance t. When the pass keeps
// every point, Radial receives the smallest squared distance of a point
// (not the last) to its predecessor and Split the smallest squared
// distance at which the Douglas-Peucker pass split a run: a pass at a
// tolerance t' changes these points exactly when t'^2 > Radial or
// t'^2 >= Split.
std::vector<TPoint> SimplifyPass(const std::vector<TPoint>& in, double t, double& Radial, double& Split) {
  const double t2 = t * t;
  Radial = Split = HUGE_VAL;
  std::vector<TPoint> radial;
  radial.push_back(in[0]);
  bool lastKept = true;
  for (size_t i = 1; i < in.size(); ++i) {
    const double d = Dist2(in[i], radial.back());
    lastKept = d >= t2;
    if (lastKept) radial.push_back(in[i]);
    if (i + 1 < in.size()) Radial = std::min(Radial, d);
  }
  if (!lastKept) radial.push_back(in.back());
  std::vector<char> mark(radial.size(), 0);
  mark.front() = mark.back() = 1;
  std::vector<std::pair<size_t, size_t>> runs{{0, radial.size() - 1}};
  while (!runs.empty()) {
    const auto [a, b] = runs.back();
    runs.pop_back();
    double best = 0;
    size_t at = 0;
    for (size_t i = a + 1; i < b; ++i) {
      const double d = SegDist2(radial[i], radial[a], radial[b]);
      if (d > best) best = d, at = i;
    }
    if (b > a + 1) Split = std::min(Split, best);
    if (best > t2) {
      mark[at] = 1;
      runs.push_back({a, at});
      runs.push_back({at, b});
    }
  }
  std::vector<TPoint> out;
  for (size_t i = 0; i < radial.size(); ++i)
    if (mark[i]) out.push_back(radial[i]);
  return out;
}

// Direction code of a unit step: 1 / -1 along x, 2 / -2 along y; 0 for
// anything else.
int32_t StepCode(TPoint a, TPoint b) {
  const int64_t dx = int64_t(b.X) - a.X, dy = int64_t(b.Y) - a.Y;
  if (dy == 0 && (dx == 1 || dx == -1)) return int32_t(dx);
  if (dx == 0 && (dy == 1 || dy == -1)) return int32_t(2 * dy);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Measures

double TVexlaneVect::GetPolylineLen(int32_t hobj) {
  const TVXVObject& o = *GetObjRecord(hobj);
  if (o.Kind != vxkPOLYLINE) return 0;
  const std::vector<TVXDPoint> p = MappedPolyPointsF(o);
  double len = 0;
  for (size_t i = 1; i < p.size(); ++i) {
    const double dx = (p[i].X - p[i - 1].X) * fCoefX, dy = (p[i].Y - p[i - 1].Y) * fCoefY;
    len += std::sqrt(dx * dx + dy * dy);
  }
  return len;
}

double TVexlaneVect::GetPolylineArea(int32_t hobj) {
  const TVXVObject& o = *GetObjRecord(hobj);
  if (o.Kind != vxkPOLYLINE || o.PolyPoints.empty()) return 0;
  return std::abs(TrapezoidSum(MappedPolyPointsF(o)) * fCoefX * fCoefY) / 2;
}

TPoint TVexlaneVect::GetPolylineCentroid(int32_t hobj) {
  const TVXVObject& o = *GetObjRecord(hobj);
  if (o.Kind != vxkPOLYLINE) return TPoint{0, 0};
  return Centroid(MappedPolyPointsF(o));
}

double TVexlaneVect::GetObjDiagLen(int32_t hobj) {
  const TVXVObject& o = *GetObjRecord(hobj);
  const double w = std::abs(double(o.x2) - o.x1 + 1) * fCoefX, h = std::abs(double(o.y2) - o.y1 + 1) * fCoefY;
  return std::sqrt(w * w + h * h);
}

double TVexlaneVect::GetSelectionArea() {
  const int32_t n = PolySelCount();
  if (n >= 3) {
    double s = 0;
    for (const auto& poly : SubPolygons(PolySelPoints(), n)) s += TrapezoidSum(poly);
    return std::abs(s) / 2 * fCoefX * fCoefY;
  }
  TVXMask* m = SelectionMask();
  if (!m || m->BitsPerPixel() != 1 || m->IsEmpty()) return 0;
  int64_t count = 0;
  for (int32_t y = m->Y1(); y <= m->Y2(); ++y)
    for (int32_t x = m->X1(); x <= m->X2(); ++x)
      if (m->GetPixel(x, y) != 0) ++count;
  return double(count) * fCoefX * fCoefY;
}

TPoint TVexlaneVect::GetSelectionCentroid() {
  const int32_t n = PolySelCount();
  if (n >= 3) {
    const auto polys = SubPolygons(PolySelPoints(), n);
    return polys.empty() ? TPoint{0, 0} : Centroid(polys.front());
  }
  TVXMask* m = SelectionMask();
  if (!m || m->BitsPerPixel() != 1 || m->IsEmpty()) return TPoint{0, 0};
  double sx = 0, sy = 0;
  int64_t count = 0;
  for (int32_t y = m->Y1(); y <= m->Y2(); ++y)
    for (int32_t x = m->X1(); x <= m->X2(); ++x)
      if (m->GetPixel(x, y) != 0) sx += x, sy += y, ++count;
  if (count == 0) return TPoint{0, 0};
  return TPoint{int32_t(std::nearbyint(sx / double(count) + 1)), int32_t(std::nearbyint(sy / double(count) + 1))};
}

// ---------------------------------------------------------------------------
// Polylines from regions and selections

int32_t TVexlaneVect::CreatePolygonFromEdge(int32_t x, int32_t y, bool maxfilter, int32_t tolerance) {
  const TVXLayer* L = CurrentLayer();
  TVXBitmap* b = GetVXBitmap();
  if (!b || b->IsEmpty()) return -1;
  const int32_t bx = L ? ConvXScr2Bmp(L, x) : XScr2Bmp(x), by = L ? ConvYScr2Bmp(L, y) : YScr2Bmp(y);
  std::vector<TPoint> pts = VXMagicWandPolygon(b, bx, by, tolerance, maxfilter);
  if (pts.empty()) return -1;
  pts.push_back(pts.front());
  const int32_t h = AddNewObject(false);
  SetObjKind(h, vxkPOLYLINE);
  SetObjLayer(h, LayersCurrent());  // the points are that layer's pixels
  SetObjPolylinePoints(h, pts);
  Update();
  return h;
}

int32_t TVexlaneVect::CreatePolygonsFromSelection() {
  TVXMask* m = SelectionMask();
  if (!Selected() || !m || m->IsEmpty()) return 0;
  const std::vector<TPoint> list = VXMaskToPolygons(m, m->X1(), m->Y1(), m->X2(), m->Y2(), 4);
  int32_t count = 0;
  for (size_t i = 0; i < list.size();) {
    if (list[i].X == VXPolygonSeparator) {
      ++i;
      continue;
    }
    std::vector<TPoint> poly;
    for (; i < list.size() && list[i].X != VXPolygonSeparator; ++i)
      if (poly.empty() || poly.back() != list[i]) poly.push_back(list[i]);
    if (poly.size() < 3) continue;  // a trace too small for an outline
    const int32_t h = AddNewObject(false);
    SetObjKind(h, vxkPOLYLINE);
    SetObjLayer(h, LayersCurrent());
    SetObjPolylinePoints(h, poly);
    ++count;
  }
  if (count) Update();
  return count;
}

int32_t TVexlaneVect::CreateImageFromSelectedArea(int32_t feather, bool smooth) {
  TVXMask* m = SelectionMask();
  TVXBitmap* src = GetVXBitmap();
  if (!Selected() || !m || m->IsEmpty() || !src || src->IsEmpty()) return -1;
  const int32_t x1 = m->X1(), y1 = m->Y1(), x2 = m->X2(), y2 = m->Y2();
  const int32_t w = x2 - x1 + 1, h = y2 - y1 + 1;
  TVXBitmap pic;
  pic.Allocate(w, h, src->PixelFormat());
  src->CopyRectTo(&pic, x1, y1, 0, 0, w, h);
  TVXBitmap* a = pic.AlphaChannel();
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = static_cast<uint8_t*>(a->Scanline(y));
    for (int32_t x = 0; x < w; ++x) row[x] = m->GetPixel(x + x1, y + y1) != 0 ? 255 : 0;
  }
  a->SyncFull();
  if (smooth || feather > 0) {
    TVexlaneProc proc;
    proc.SetAttachedVXBitmap(&pic);
    proc.FeatherAlphaEdges(std::max(feather, 1));
  }
  const int32_t obj = AddNewObject(false);
  SetObjKind(obj, vxkBITMAP);
  SetObjLayer(obj, LayersCurrent());
  SetObjBitmap(obj, &pic);
  SetObjRect(obj, TRect{x1, y1, x2, y2}, false);
  Update();
  return obj;
}

// ---------------------------------------------------------------------------
// Reductions

void TVexlaneVect::SimplifyPolygon(int32_t hobj, int32_t MaxPoints) {
  TVXVObject& o = *GetObjRecord(hobj);
  if (o.Kind != vxkPOLYLINE || o.PolyPoints.empty()) return;
  // The first and the last point always stay, so no budget is below 2.
  const size_t budget = size_t(std::max(MaxPoints, 2));
  std::vector<TPoint> pts = MappedPolyPoints(o);
  // The tolerance grows by 0.1 a pass until the budget is met. A pass that
  // keeps every point tells the smallest tolerance at which the next one
  // would not; the passes between change nothing and are skipped. So every
  // pass run either removes a point or finds that it removes none and is
  // followed by one that does: at most twice as many passes as points,
  // whatever the coordinates span. Up to large gaps the tolerance is still
  // summed 0.1 at a time, so that it takes the same values as before.
  constexpr double kSummedSteps = 1 << 22;
  double t = 0.1;
  for (;;) {
    double radial = 0, split = 0;
    std::vector<TPoint> next = SimplifyPass(pts, t, radial, split);
    const bool changed = next.size() != pts.size();
    pts = std::move(next);
    if (pts.size() <= budget) break;
    t += 0.1;
    if (changed) continue;
    auto changes = [&](double v) { return radial < v * v || split <= v * v; };
    const double steps = std::floor((std::sqrt(std::min(radial, split)) - t) / 0.1) - 2;
    if (steps > kSummedSteps) t += steps * 0.1;
    while (!changes(t)) t += 0.1;
  }
  SetObjPolylinePoints(hobj, pts);
}

namespace {

// Straightening a staircase of pixel edges, in fixed point at 32 units a
// pixel. Each edge of the closed chain becomes a unit segment of 32 units
// joining two pixel centres: on its axis between 32 c - 16 and 32 c + 16 (c
// the edge's larger coordinate on that axis), the other coordinate at the
// pixel centre 32 c' + 16, running as the edge runs. The segments join into
// the outline moved half a pixel right and down.
//
// Straight runs are fitted along the chain, one after the other. A run from
// a start S covers segments while they keep to two directions (the major
// and the minor one, fixed by its first three segments), none reverses an
// earlier one, the minor one never comes twice in a row, and a straight
// line from S can still pass within half a pixel (16 units) of every
// segment: it meets the square of side 32 centred on the segment's midpoint.
// The directions that do form a cone between two limiting vectors, narrowed
// by each segment's square. The run ends at the midpoint of its last
// segment, moved along the minor axis onto the cone when it lies outside;
// when no such end lies within half a pixel of that segment, the run gives
// back its last segment and the test is repeated.
class TJaggedEdges {
 public:
  struct TVec {
    int64_t X = 0, Y = 0;
    bool operator==(const TVec&) const = default;
  };

  TJaggedEdges(const std::vector<TPoint>& P, const std::vector<int32_t>& Code) : fCode(Code), fN(P.size()) {
    for (size_t i = 0; i < fN; ++i) {
      const TVec v{32 * int64_t(P[i].X) + 16, 32 * int64_t(P[i].Y) + 16};
      fMid.push_back(TVec{v.X + 16 * Dx(Code[i]), v.Y + 16 * Dy(Code[i])});
    }
  }

  // The vertices of the straightened polygon, in fixed point.
  std::vector<TVec> Vertices() {
    // The first run starts at a corner of the staircase.
    size_t first = 0;
    for (size_t i = 0; i < fN; ++i)
      if (fCode[i] != fCode[(i + fN - 1) % fN]) {
        first = i;
        break;
      }
    std::vector<TVec> starts;
    for (const int64_t k : kShifts) starts.push_back(Along(first, k));
    std::vector<TVec> out;
    size_t f = first;  // the run's first segment, counted on past the chain's end
    while (out.size() <= fN) {
      // Each candidate start runs as far as it can; the one that covers the
      // most segments is kept (the first of equals). After the first run, a
      // run may reach the first run's first segment again and then ends at
      // the first vertex.
      const size_t limit = out.empty() ? fN : first + fN - f + 1;
      const TVec* close = out.empty() ? nullptr : &out.front();
      TRun best;
      TVec bestStart;
      for (const TVec& s : starts) {
        TRun r = Run(s, f, limit, close);
        if (r.Count > best.Count) best = r, bestStart = s;
      }
      if (best.Count < 2) break;  // cannot happen: two segments always make a run
      out.push_back(bestStart);
      if (best.Closes) break;
      // The next run starts on this run's last segment, from the ends this
      // run admits there: its own end first.
      const size_t last = f + best.Count - 1;
      starts.assign(1, best.End);
      for (const int64_t k : kShifts) {
        const TVec q = Along(last % fN, k);
        if (!(q == best.End) && best.Cone.Admits(q - bestStart)) starts.push_back(q);
      }
      f = last;
    }
    return out;
  }

 private:
  static constexpr int64_t kShifts[] = {0, -5, 5, -10, 10, -15, 15};
  static int64_t Dx(int32_t c) { return c == 1 ? 1 : c == -1 ? -1 : 0; }
  static int64_t Dy(int32_t c) { return c == 2 ? 1 : c == -2 ? -1 : 0; }
  static __int128 Cross(const TVec& a, const TVec& b) {
    return __int128(a.X) * b.Y - __int128(a.Y) * b.X;
  }
  friend TVec operator-(const TVec& a, const TVec& b) { return TVec{a.X - b.X, a.Y - b.Y}; }

  // The admissible directions: from Lo counter-clockwise (in the screen's
  // y-down frame, positive cross products) to Hi; every direction while
  // unbounded.
  struct TCone {
    bool Bounded = false;
    TVec Lo, Hi;
    bool Admits(const TVec& d) const { return !Bounded || (Cross(Lo, d) >= 0 && Cross(d, Hi) >= 0); }
    // Narrowed to the directions from S that meet the square of side 32
    // centred on M; false when none is left.
    bool Narrow(const TVec& S, const TVec& M) {
      if (std::abs(S.X - M.X) <= 16 && std::abs(S.Y - M.Y) <= 16) return true;  // S lies in it
      TVec c[4];
      for (int k = 0; k < 4; ++k) c[k] = TVec{M.X + ((k & 1) ? 16 : -16) - S.X, M.Y + ((k & 2) ? 16 : -16) - S.Y};
      // The square seen from S spans less than a half turn: its limits are
      // the corners that all others lie on one side of.
      TVec lo = c[0], hi = c[0];
      for (const TVec& v : c) {
        if (Cross(lo, v) < 0) lo = v;
        if (Cross(v, hi) < 0) hi = v;
      }
      if (!Bounded) {
        Bounded = true, Lo = lo, Hi = hi;
        return true;
      }
      if (Cross(Lo, lo) > 0) Lo = lo;
      if (Cross(hi, Hi) > 0) Hi = hi;
      return Cross(Lo, Hi) >= 0;
    }
  };

  struct TRun {
    size_t Count = 0;  // segments covered
    TVec End;          // the end vertex
    TCone Cone;        // the cone the run was fitted in
    bool Closes = false;
  };

  TVec Along(size_t i, int64_t k) const {
    return TVec{fMid[i].X + k * Dx(fCode[i]), fMid[i].Y + k * Dy(fCode[i])};
  }
  bool Near(const TVec& q, size_t i) const { return std::abs(q.X - fMid[i].X) <= 16 && std::abs(q.Y - fMid[i].Y) <= 16; }

  // The longest run from S over the segments from F on (at most Limit of
  // them). When the run reaches segment F + Limit - 1 and Close is given,
  // it must end at Close there.
  TRun Run(const TVec& S, size_t F, size_t Limit, const TVec* Close) {
    std::vector<TCone> cones;  // the cone after each segment
    TCone cone;
    int32_t used[2] = {0, 0}, count[2] = {0, 0};
    int32_t major = 0, minor = 0, prev = 0;
    for (size_t k = 0; k < Limit; ++k) {
      const int32_t c = fCode[(F + k) % fN];
      int slot = c == used[0] ? 0 : c == used[1] ? 1 : -1;
      if (slot < 0) {
        if (used[1] != 0 || c == -used[0]) break;  // a third direction, or a reversal
        slot = used[0] == 0 ? 0 : 1;
        used[slot] = c;
      }
      if (k < 3) ++count[slot];
      if (k == 2) major = count[0] >= count[1] ? used[0] : used[1], minor = major == used[0] ? used[1] : used[0];
      if (k >= 3 && minor == 0 && c != major) minor = c;
      if (k >= 3 && c == minor && prev == minor) break;
      TCone next = cone;
      if (!next.Narrow(S, fMid[(F + k) % fN])) break;
      cone = next;
      cones.push_back(cone);
      prev = c;
    }
    if (major == 0) major = used[0];
    // The end: from the longest run down, the first whose end is admitted.
    TRun r;
    for (size_t m = cones.size(); m >= 2; --m) {
      const size_t last = (F + m - 1) % fN;
      const TCone& k = cones[m - 1];
      if (Close && m == Limit) {
        if (k.Admits(*Close - S)) return TRun{m, *Close, k, true};
        continue;
      }
      TVec e = fMid[last];
      if (!k.Admits(e - S) && !OntoCone(S, k, major, e)) continue;
      if (!Near(e, last)) continue;
      r = TRun{m, e, k, false};
      return r;
    }
    return r;
  }

  // Moves E along the minor axis (across the major direction) onto the
  // cone's nearer limit, rounded to a whole unit inside the cone; false when
  // no such point exists.
  static bool OntoCone(const TVec& S, const TCone& K, int32_t Major, TVec& E) {
    const bool horizontal = Major == 1 || Major == -1;
    const TVec d = E - S;
    const TVec& b = Cross(K.Lo, d) < 0 ? K.Lo : K.Hi;
    const int64_t bu = horizontal ? b.X : b.Y, bv = horizontal ? b.Y : b.X, du = horizontal ? d.X : d.Y;
    if (bu == 0 || (bu > 0) != (du > 0)) return false;
    // v = bv * du / bu on the limit; the whole units on either side of it.
    const __int128 num = __int128(bv) * du;
    __int128 q = num / bu;
    if ((num % bu != 0) && ((num < 0) != (bu < 0))) --q;  // floor
    for (const __int128 v : {q, q + 1}) {
      if (v > INT64_MAX / 2 || v < INT64_MIN / 2) continue;
      const TVec t = horizontal ? TVec{E.X, S.Y + int64_t(v)} : TVec{S.X + int64_t(v), E.Y};
      if (K.Admits(t - S)) {
        E = t;
        return true;
      }
    }
    return false;
  }

  const std::vector<int32_t>& fCode;
  size_t fN;
  std::vector<TVec> fMid;  // the midpoints of the segments
};

}  // namespace

bool TVexlaneVect::RemovePolygonJaggedEdges(int32_t hobj) {
  TVXVObject& o = *GetObjRecord(hobj);
  if (o.Kind != vxkPOLYLINE) return false;
  std::vector<TPoint> p = MappedPolyPoints(o);
  // A closing point that repeats the first one is no edge of its own.
  const bool repeatsFirst = p.size() > 1 && p.back() == p.front();
  if (repeatsFirst) p.pop_back();
  const size_t n = p.size();
  std::vector<int32_t> code(n);
  bool staircase = n >= 4;
  for (size_t i = 0; staircase && i < n; ++i) staircase = (code[i] = StepCode(p[i], p[(i + 1) % n])) != 0;
  // An outline of pixels never turns straight back.
  for (size_t i = 0; staircase && i < n; ++i) staircase = code[i] != -code[(i + 1) % n];
  std::vector<TPoint> result;
  if (staircase) {
    TJaggedEdges fit(p, code);
    for (const TJaggedEdges::TVec& v : fit.Vertices()) {
      // Back to pixels: the nearest corner of the unmoved outline.
      const TPoint q{VXClampCoord(v.X >> 5), VXClampCoord(v.Y >> 5)};
      if (result.empty() || !(result.back() == q)) result.push_back(q);
    }
    while (result.size() > 1 && result.back() == result.front()) result.pop_back();
  }
  if (result.size() <= 2) {
    Update();
    return false;
  }
  if (repeatsFirst) result.push_back(result.front());
  SetObjPolylinePoints(hobj, result);
  return true;
}

void TVexlaneVect::NormalizePolyline(int32_t hobj) {
  TVXVObject& o = *GetObjRecord(hobj);
  if (o.Kind != vxkPOLYLINE || o.PolyPoints.empty()) return;
  const std::vector<TPoint> m = MappedPolyPoints(o);
  int32_t l = m[0].X, t = m[0].Y, r = m[0].X, b = m[0].Y;
  for (const TPoint& q : m) l = std::min(l, q.X), t = std::min(t, q.Y), r = std::max(r, q.X), b = std::max(b, q.Y);
  int32_t bl = o.PolyPoints[0].X, bt = o.PolyPoints[0].Y, br = bl, bb = bt;
  for (const TPoint& q : o.PolyPoints)
    bl = std::min(bl, q.X), bt = std::min(bt, q.Y), br = std::max(br, q.X), bb = std::max(bb, q.Y);
  o.x1 = l, o.y1 = t, o.x2 = r, o.y2 = b;
  o.PolyBaseX1 = bl, o.PolyBaseY1 = bt, o.PolyBaseX2 = br, o.PolyBaseY2 = bb;
}
