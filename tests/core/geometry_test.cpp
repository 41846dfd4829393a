// Snapping, hit tests, fitting, zoom steps and the nearest palette entry.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/geometry.h"
#include "core/layer.h"
#include "core/orientation.h"
#include "runtime_test_util.h"

namespace {

// Distance functions report kFar for an empty polyline and for a point well beyond a segment's
// end.
constexpr double kFar = 1000000.0;
// kNone is the largest int32. It is reported when the pen value gives nothing to measure.
constexpr double kNone = 2147483647.0;

TEST(Geometry, ConstrainAngle45SnapsToStraightAndDiagonalLines) {
  struct Case {
    int32_t x0, y0, X, Y, wantX, wantY;
  } cases[] = {
      {0, 0, 100, 20, 100, 0},      // beyond the dead band: horizontal
      {0, 0, 20, 100, 0, 100},      // vertical
      {0, 0, 100, 90, 100, 100},    // below right: the smaller side grows
      {0, 0, -100, -90, -90, -90},  // above left: the larger side shrinks
      {0, 0, -100, 90, -100, 100},  // below left
      {0, 0, 90, -100, 100, -100},  // above right
      {7, 9, 7, 9, 7, 9},           // on the anchor
  };
  for (const Case& c : cases) {
    int32_t X = c.X, Y = c.Y;
    VXConstrainAngle45(c.x0, c.y0, X, Y);
    EXPECT_EQ(X, c.wantX) << c.X << "," << c.Y;
    EXPECT_EQ(Y, c.wantY) << c.X << "," << c.Y;
  }
}

TEST(Geometry, PointTestsCountEdgesAndOrderCorners) {
  // The rectangle test treats the right and bottom edges as inside.
  EXPECT_TRUE(VXPointInRect(10, 5, Rect(0, 0, 10, 5)));  // right and bottom edges are inside
  EXPECT_FALSE(VXPointInRect(11, 5, Rect(0, 0, 10, 5)));
  EXPECT_FALSE(VXPointInRect(10, 6, Rect(0, 0, 10, 5)));
  EXPECT_TRUE(VXPointInBox(0, 0, 0, 0, 0, 0));
  // VXPointInCorners accepts corners in either order, while VXPointInBox needs the first corner to
  // be the top-left one.
  EXPECT_TRUE(VXPointInCorners(3, 4, 10, 10, 0, 0));
  EXPECT_FALSE(VXPointInBox(3, 4, 10, 10, 0, 0));
  int32_t x1 = 9, y1 = 2, x2 = 1, y2 = 8;
  VXOrderCorners(x1, y1, x2, y2);
  EXPECT_EQ(std::vector<int32_t>({x1, y1, x2, y2}), std::vector<int32_t>({1, 2, 9, 8}));
  // The visibility values used here are 2 for a box wholly inside, 1 for one partly inside and 0
  // for one outside.
  EXPECT_EQ(VXRectVisibility(0, 0, 100, 100, 10, 10, 20, 20), 2);
  EXPECT_EQ(VXRectVisibility(0, 0, 100, 100, 50, 50, 150, 60), 1);
  EXPECT_EQ(VXRectVisibility(0, 0, 100, 100, 150, 150, 160, 160), 0);
}

TEST(Geometry, IntFloorRoundsDown) {
  const struct {
    long double x;
    int32_t want;
  } cases[] = {{-1.5L, -2}, {2.0L, 2}, {-2.0L, -2}, {0.5L, 0}, {-1e-9L, -1}, {1e12L, 2147483647}};
  for (auto c : cases) EXPECT_EQ(VXIntFloor(c.x), c.want) << double(c.x);
}

TEST(Geometry, SegmentDistances) {
  const struct {
    int32_t px, py, ax, ay, bx, by;
    double want;
  } cases[] = {
      {0, 0, 10, -5, 10, 5, 10},        // across the middle
      {0, 0, 10, 0, 20, 0, 10},         // nearest end
      {0, 0, 20, 0, 10, 0, 10},         // same, ends swapped
      {50010, 0, 0, 0, 10, 0, kFar},    // beyond an end by 50,000
      {3, 4, 0, 0, 0, 0, 5},            // a point segment
      // Far coordinates that overflow 32-bit products.
      {0, 3, -2000000000, 0, 2000000000, 0, 3},
      {2000000000, 2000000000, -2000000000, -2000000000, 2000000000, -2000000000, 4000000000.0},
  };
  for (auto c : cases)
    EXPECT_DOUBLE_EQ(VXDistPointToSegment(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.want)
        << c.px << "," << c.py << " to " << c.ax << "," << c.ay << "-" << c.bx << "," << c.by;
  EXPECT_DOUBLE_EQ(VXDistance(-2000000000, 0, 2000000000, 0), 4000000000.0);
  EXPECT_DOUBLE_EQ(VXPointLineDistance(0, 2000000000, -2000000000, 0, 2000000000, 0), 2000000000.0);
}

TEST(Geometry, PolylineHitsClosingSideAndThickPen) {
  const std::vector<TPoint> tri = {{0, 0}, {100, 0}, {0, 100}};
  // The closing side runs from (0, 100) back to (0, 0).
  EXPECT_DOUBLE_EQ(VXDistPointToPolyline(-5, 50, tri.data(), 3, 0, 0, 0, 0, 1, 1, 1, true), 5);
  EXPECT_GT(VXDistPointToPolyline(-5, 50, tri.data(), 3, 0, 0, 0, 0, 1, 1, 1, false), 38);
  // A 6-pixel pen covers 3 pixels either side of a horizontal side.
  const struct {
    int32_t y;
    double want;
  } pen[] = {{2, 0}, {1, 0}, {-2, 0}, {-3, 0}, {3, 0}, {5, 2}, {-5, 2}};
  for (auto c : pen)
    EXPECT_DOUBLE_EQ(VXDistPointToPolyline(50, c.y, tri.data(), 2, 0, 0, 0, 0, 1, 1, 6, false), c.want) << c.y;
  // Points are mapped to the screen before measuring: (x - 10) * 2 + 5.
  const std::vector<TPoint> line = {{10, 10}, {20, 10}};
  // Only the polyline is mapped: (10, 10) goes to (5, 5) and (20, 10) to (25, 5). The query point
  // (15, 12) is taken as already on the screen, 7 below the mapped line.
  EXPECT_DOUBLE_EQ(VXDistPointToPolyline(15, 12, line.data(), 2, 10, 10, 5, 5, 2, 2, 1, false), 7);
  // With no points there is nothing to measure, so kFar is returned even with the closing flag
  // set.
  EXPECT_DOUBLE_EQ(VXDistPointToPolyline(0, 0, line.data(), 0, 0, 0, 0, 0, 1, 1, 1, true), kFar);
}

TEST(Geometry, PolygonsRotateAndHitTest) {
  const std::vector<TPoint> square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  // With offset 100 and zoom 2, the square covers (100, 100)-(120, 120), so (115, 115) falls
  // inside and (125, 105) falls right of it.
  EXPECT_TRUE(VXPointInZoomedPolygon(115, 115, square.data(), 4, 0, 0, 100, 100, 2, 2));
  EXPECT_FALSE(VXPointInZoomedPolygon(125, 105, square.data(), 4, 0, 0, 100, 100, 2, 2));
  // An empty polygon contains no point.
  EXPECT_FALSE(VXPointInPolygon(5, 5, {}));
  std::vector<TPoint> pts = {{10, 0}, {0, 10}};
  VXRotatePoints(pts, 0, 0, 90);  // counter-clockwise on the screen, y pointing down
  EXPECT_EQ(pts, (std::vector<TPoint>{{0, -10}, {10, 0}}));
}

TEST(Geometry, OutlineAndEllipseDistances) {
  const struct {
    int32_t x, y;
    bool filled;
    int32_t pen;
    double rect, ellipse;
  } cases[] = {
      {0, 0, false, -2, kNone, kNone},  // no pen copy to measure
      {0, 0, true, -2, kNone, kNone},
      {150, 0, false, 1, 50, 50},     // outside, beyond the vertex (100, 0)
      {150, 0, true, -1, 50, 50},
      {150, 0, false, 4, 48, 48},     // the pen reaches 2 pixels further out
      {0, 0, true, 1, 0, 0},          // the centre of a filled shape
      {0, 0, false, 1, 100, 100},     // the centre of an outline
  };
  for (auto c : cases) {
    EXPECT_DOUBLE_EQ(VXDistanceToRectOutline(c.x, c.y, -100, -100, 100, 100, c.filled, c.pen), c.rect)
        << c.x << " pen " << c.pen << " filled " << c.filled;
    // At the centre, the outline is measured to polygon chords, which lie inside the true curve.
    // That is why this one case gets 2 pixels of slack.
    if (c.x == 0 && !c.filled && c.pen == 1)  // the chords of an outline of 78 truncated vertices
      EXPECT_NEAR(VXDistanceToEllipse(c.x, c.y, -100, -100, 100, 100, c.filled, c.pen), c.ellipse, 2);
    else
      EXPECT_DOUBLE_EQ(VXDistanceToEllipse(c.x, c.y, -100, -100, 100, 100, c.filled, c.pen), c.ellipse)
          << c.x << " pen " << c.pen << " filled " << c.filled;
  }
  // A huge ellipse is measured against a bounded polygon: this returns at once.
  const auto start = std::chrono::steady_clock::now();
  // The time bound checks that the polygon's vertex count does not grow with the radius.
  EXPECT_DOUBLE_EQ(VXDistanceToEllipse(0, 0, -1000000000, -1000000000, 1000000000, 1000000000, true, 1), 0);
  EXPECT_DOUBLE_EQ(VXDistanceToEllipse(1000000000, 0, -1000000000, -1000000000, 1000000000, 1000000000, false, 1), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(Geometry, FittingTables) {
  int32_t cw, ch, w, h;
  // With the seventh argument 0, a 200x100 image in a 100x100 box becomes 100x50, and the cell
  // shrinks to match.
  VXThumbnailSize(200, 100, 100, 100, cw, ch, 0, w, h);
  EXPECT_EQ(std::vector<int32_t>({w, h, cw, ch}), std::vector<int32_t>({100, 50, 100, 50}));
  // With the seventh argument 100, the image keeps 200x100 and the cell takes the whole box.
  VXThumbnailSize(200, 100, 100, 100, cw, ch, 100, w, h);
  EXPECT_EQ(std::vector<int32_t>({w, h, cw, ch}), std::vector<int32_t>({200, 100, 100, 100}));
  VXThumbnailSize(0, 100, 100, 100, cw, ch, 0, w, h);
  EXPECT_EQ(std::vector<int32_t>({w, h, cw, ch}), std::vector<int32_t>({0, 0, 0, 0}));
  int32_t nw = -1, nh = -1;
  // 1000x1 scaled into 10x10 would be 0.01 high, but the height is kept at 1.
  VXFitInBox(1000, 1, 10, 10, nw, nh);
  EXPECT_EQ(nw, 10);
  EXPECT_EQ(nh, 1);

  TRect r;
  // A zero-width image gives an empty rectangle at the requested origin (7, 8).
  VXFitImageRect(0, 100, 100, 100, 7, 8, true, true, true, true, 0, false, r);
  EXPECT_EQ(r, Rect(7, 8, 0, 0));
  VXFitImageRect(200, 100, 100, 100, 0, 0, true, true, true, true, 0, false, r);
  // 200x100 scaled to 100x50 and centred vertically: top is (100 - 50) / 2 = 25.
  EXPECT_EQ(r, Rect(0, 25, 100, 75));
  VXFitImageRect(200, 100, 100, 100, 0, 0, true, false, true, true, 0, false, r);  // may not shrink
  EXPECT_EQ(r, Rect(-50, 0, 150, 100));
  VXFitImageRect(200, 100, 100, 100, 0, 0, true, true, true, true, 0, true, r);  // fill the box
  // To fill the box, the scale is the larger ratio, max(0.5, 1) = 1, so the image stays 200x100,
  // centred and overflowing by 50 on each side.
  EXPECT_EQ(r, Rect(-50, 0, 150, 100));
  VXFitImageRectInRect(50, 100, Rect(10, 20, 110, 70), true, true, true, false, 0, false, r);
  // The box is 100x50, so 50x100 scales by 0.5 to 25x50. Left is 10 + (100 - 25) / 2 = 47.5,
  // truncated to 47.
  EXPECT_EQ(r, Rect(47, 20, 72, 70));
  TSize s;
  VXFitImageSize(400, 200, 100, 100, false, false, s);
  EXPECT_EQ(s, (TSize{100, 50}));
  VXFitImageSize(40, 20, 100, 100, false, false, s);
  // An image already smaller than the box keeps its size here.
  EXPECT_EQ(s, (TSize{40, 20}));
}

TEST(Geometry, AdjustRectToAspect) {
  const struct {
    TRect in;
    int32_t maxW, maxH, mode, aw, ah;
    TRect want;
  } cases[] = {
      {Rect(10, 10, 110, 60), 1000, 1000, 0, 1, 1, Rect(10, -15, 110, 85)},  // grow the height about its centre
      {Rect(10, 10, 60, 110), 1000, 1000, 0, 1, 1, Rect(-15, 10, 85, 110)},  // grow the width
      {Rect(10, 10, 110, 60), 1000, 1000, 1, 1, 1, Rect(35, 10, 85, 60)},    // shrink the width
      {Rect(10, 10, 60, 110), 1000, 1000, 1, 1, 1, Rect(10, 35, 60, 85)},    // shrink the height
      {Rect(900, 0, 1000, 50), 950, 1000, 1, 1, 1, Rect(900, 0, 950, 50)},   // moved back inside
      {Rect(-5, 0, 20, 10), 1000, 1000, 0, 0, 1, Rect(0, 0, 25, 10)},        // no aspect: only clipped
  };
  for (auto c : cases) {
    TRect r;
    VXAdjustRectToAspect(c.in, c.maxW, c.maxH, r, c.mode, c.aw, c.ah);
    EXPECT_EQ(r, c.want) << c.in.Left << "," << c.in.Top << " mode " << c.mode;
  }
  TRect g = VXRect(0, 0, 10, 10);
  // The rectangle grows in place to take in the point, and the same grown value is returned.
  EXPECT_EQ(VXRectIncludePoint(g, -5, 20), Rect(-5, 0, 10, 20));
  EXPECT_EQ(g, Rect(-5, 0, 10, 20));
}

TEST(Geometry, ZoomStepsAnglesAndPalette) {
  // From 100, a step in gives 125 and a step out gives 75. From 10, a step in gives 15, and from
  // 5, a step out floors at 1.
  EXPECT_EQ(VXGetNextZoom(true, 0, 100), 125);
  EXPECT_EQ(VXGetNextZoom(false, 0, 100), 75);
  EXPECT_EQ(VXGetNextZoom(true, 0, 10), 15);
  EXPECT_EQ(VXGetNextZoom(false, 0, 5), 1);
  // A non-zero ideal of 110 above the current 100 is where zooming in lands, instead of 125.
  EXPECT_EQ(VXGetNextZoom(true, 110, 100), 110);
  // Reduction keeps the angle's sign (-725 gives -5) and leaves -360 as -360 rather than 0.
  EXPECT_EQ(VXReduceAngle(725), 5);
  EXPECT_EQ(VXReduceAngle(-90), -90);
  EXPECT_EQ(VXReduceAngle(-360), -360);
  EXPECT_EQ(VXReduceAngle(-725), -5);
  const TRGB pal[] = {{10, 10, 10}, {0, 0, 0}, {0, 0, 0}, {0, 0, 255}, {255, 0, 0}};  // b, g, r
  // Entries 1 and 2 tie at distance 0 from black, and the lower index wins.
  EXPECT_EQ(VXClosestPaletteEntry(pal, 5, 0), 1);  // the first of two equal entries
  EXPECT_EQ(VXClosestPaletteEntry(pal, 5, 0x0000F0), 3);  // red is the low byte
  EXPECT_EQ(VXClosestPaletteEntry(pal, 5, 0xF00000), 4);
  // With no entries the result is 0.
  EXPECT_EQ(VXClosestPaletteEntry(pal, 0, 0xF00000), 0);
}

// Seeded random cases against a separate Python evaluation of the formulas.
TEST(Geometry, RandomCasesAgreeWithPythonReference) {
  if (std::system("python3 -c 'import math' >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is missing";
  // The fixed seed keeps the cases the same on every run, so a mismatch can be replayed.
  std::mt19937 rng(20261210);
  const auto uni = [&](int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng); };
  const auto coord = [&]() -> int32_t {
    // Half of the coordinates are small, a quarter are up to ±100,000 and a quarter are up to
    // ±2e9, which reaches the overflow paths.
    switch (uni(0, 3)) {
      case 0: return int32_t(uni(-2000000000, 2000000000));
      case 1: return int32_t(uni(-100000, 100000));
      default: return int32_t(uni(-300, 300));
    }
  };
  std::ostringstream in;
  // Line k of got must answer line k of in, so each case writes exactly one input line and one
  // result.
  std::vector<std::string> got;  // this build's results, one line a case
  // The fold writes the values separated by single spaces, with no leading space.
  const auto emit = [&](std::ostringstream& out, auto... v) {
    bool first = true;
    ((out << (first ? "" : " ") << v, first = false), ...);
  };
  char buf[64];
  const auto dbl = [&](double d) {
    // %.17g prints enough digits to recover the exact double on the Python side.
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return std::string(buf);
  };
  for (int i = 0; i < 400; ++i) {
    std::ostringstream out;
    const int32_t x0 = int32_t(uni(-1000, 1000)), y0 = int32_t(uni(-1000, 1000));
    int32_t X = x0 + int32_t(uni(-200, 200)), Y = y0 + int32_t(uni(-200, 200));
    in << "c45 " << x0 << ' ' << y0 << ' ' << X << ' ' << Y << '\n';
    VXConstrainAngle45(x0, y0, X, Y);
    emit(out, X, Y);
    got.push_back(out.str());
  }
  for (int i = 0; i < 600; ++i) {
    int32_t v[6];
    for (int32_t& c : v) c = coord();
    // Every seventh segment has equal ends, which exercises the point-segment path.
    if (i % 7 == 0) v[4] = v[2], v[5] = v[3];  // point segments
    in << "seg";
    for (int32_t c : v) in << ' ' << c;
    in << '\n';
    got.push_back(dbl(VXDistPointToSegment(v[0], v[1], v[2], v[3], v[4], v[5])));
  }
  for (int i = 0; i < 400; ++i) {
    std::ostringstream out;
    const int32_t w = int32_t(uni(0, 3000)), h = int32_t(uni(1, 3000)), bw = int32_t(uni(1, 500)),
                  bh = int32_t(uni(1, 500)), st = int32_t(uni(-10, 120));
    int32_t cw, ch, W, H;
    VXThumbnailSize(w, h, bw, bh, cw, ch, st, W, H);
    in << "thumb " << w << ' ' << h << ' ' << bw << ' ' << bh << ' ' << st << '\n';
    emit(out, cw, ch, W, H);
    got.push_back(out.str());
  }
  for (int i = 0; i < 600; ++i) {
    std::ostringstream out;
    int32_t v[12] = {int32_t(uni(1, 3000)), int32_t(uni(1, 3000)), int32_t(uni(1, 800)), int32_t(uni(1, 800)),
                     int32_t(uni(-50, 50)), int32_t(uni(-50, 50)), int32_t(uni(0, 1)), int32_t(uni(0, 1)),
                     int32_t(uni(0, 1)), int32_t(uni(0, 1)), int32_t(uni(-5, 110)), int32_t(uni(0, 1))};
    // Every third fit case forces the eleventh argument to 0.
    if (i % 3 == 0) v[10] = 0;
    TRect r;
    VXFitImageRect(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], r);
    in << "fit";
    for (int32_t c : v) in << ' ' << c;
    in << '\n';
    emit(out, r.Left, r.Top, r.Right, r.Bottom);
    got.push_back(out.str());
  }
  for (int i = 0; i < 400; ++i) {
    const bool zin = uni(0, 1);
    const double zoom = uni(0, 1) ? double(uni(1, 2000)) : double(uni(50, 200000)) / 100;
    // A third of the ideals are 0, and the rest lie within ±150 of the zoom.
    const double ideal = uni(0, 2) == 0 ? 0 : zoom + double(uni(-15000, 15000)) / 100;
    in << "zoom " << int(zin) << ' ' << dbl(ideal) << ' ' << dbl(zoom) << '\n';
    got.push_back(dbl(VXGetNextZoom(zin, ideal, zoom)));
  }
  for (int i = 0; i < 300; ++i) {
    const double a = uni(0, 1) ? double(uni(-2000, 2000)) : double(uni(-200000000, 200000000)) / 1000;
    in << "reduce " << dbl(a) << '\n';
    got.push_back(dbl(VXReduceAngle(a)));
  }
  for (int i = 0; i < 400; ++i) {
    std::vector<TPoint> poly(size_t(uni(3, 9)));
    for (TPoint& p : poly) p = TPoint{int32_t(uni(-50, 50)), int32_t(uni(-50, 50))};
    const int32_t x = int32_t(uni(-60, 60)), y = int32_t(uni(-60, 60));
    in << "pip " << x << ' ' << y;
    for (TPoint p : poly) in << ' ' << p.X << ' ' << p.Y;
    in << '\n';
    got.push_back(VXPointInPolygon(x, y, poly) ? "1" : "0");
  }
  for (int i = 0; i < 300; ++i) {
    std::vector<TPoint> pts(size_t(uni(1, 5)));
    for (TPoint& p : pts) p = TPoint{int32_t(uni(-5000, 5000)), int32_t(uni(-5000, 5000))};
    const int32_t cx = int32_t(uni(-1000, 1000)), cy = int32_t(uni(-1000, 1000));
    const double angle = uni(0, 1) ? double(uni(-720, 720)) : double(uni(-36000, 36000)) / 100;
    in << "rot " << cx << ' ' << cy << ' ' << dbl(angle);
    for (TPoint p : pts) in << ' ' << p.X << ' ' << p.Y;
    in << '\n';
    VXRotatePoints(pts, cx, cy, angle);
    std::ostringstream out;
    for (size_t k = 0; k < pts.size(); ++k) out << (k ? " " : "") << pts[k].X << ' ' << pts[k].Y;
    got.push_back(out.str());
  }
  for (int i = 0; i < 300; ++i) {
    std::vector<TRGB> pal(size_t(uni(1, 12)));
    // Channels restricted to multiples of 85 make equal distances, and so ties, common.
    for (TRGB& e : pal) e = TRGB{uint8_t(uni(0, 3) * 85), uint8_t(uni(0, 3) * 85), uint8_t(uni(0, 3) * 85)};
    const TColor color = TColor(uni(0, 0xFFFFFF));
    in << "pal " << color;
    for (TRGB e : pal) in << ' ' << int(e.r) << ' ' << int(e.g) << ' ' << int(e.b);
    in << '\n';
    got.push_back(std::to_string(VXClosestPaletteEntry(pal.data(), int32_t(pal.size()), color)));
  }

  TRuntimeScratchDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string cases = dir.File("geometry_cases.txt");
  std::ofstream(cases) << in.str();
  FILE* p = popen(("python3 " VX_SOURCE_DIR "/tests/core/geometry_oracle.py " + cases).c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string all;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, p)) > 0) all.append(chunk, n);
  // A non-zero exit from the oracle fails the test before any comparison.
  ASSERT_EQ(pclose(p), 0);
  std::istringstream ref(all), caseLines(in.str());
  std::string want, input;
  size_t k = 0;
  for (; std::getline(ref, want) && k < got.size(); ++k) {
    std::getline(caseLines, input);
    // Compare numerically so that Python's and printf's spellings of a double agree.
    std::istringstream a(got[k]), b(want);
    std::vector<double> va, vb;
    for (double d; a >> d;) va.push_back(d);
    for (double d; b >> d;) vb.push_back(d);
    EXPECT_EQ(va, vb) << input << "\n  ours: " << got[k] << "\n  reference: " << want;
  }
  // Stopping early would mean the oracle printed fewer lines than there are cases.
  EXPECT_EQ(k, got.size());
}

// Each orientation against ImageMagick's -auto-orient of the same tag. The
// red channel and the alpha channel both carry the source pixel's index, so
// the alpha channel must follow the picture.
TEST(Geometry, EXIFOrientationMatchesImageMagick) {
  if (std::system("/usr/bin/convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick's convert is missing";
  const int32_t W = 5, H = 3;
  // make builds a 5x3 bitmap whose red and alpha hold 10 * index + 5, so every pixel is distinct
  // in both. TRGB lists blue first, so the third field is red.
  const auto make = [&]() {
    auto b = std::make_unique<TVXBitmap>(W, H, vx24RGB);
    for (int32_t y = 0; y < H; ++y) {
      TRGB* row = static_cast<TRGB*>(b->GetScanLine(y));
      for (int32_t x = 0; x < W; ++x) row[x] = TRGB{uint8_t(200 - 7 * x), uint8_t(y * 40), uint8_t(10 * (y * W + x) + 5)};
    }
    TVXBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) static_cast<uint8_t*>(a->GetScanLine(y))[x] = uint8_t(10 * (y * W + x) + 5);
    return b;
  };
  TRuntimeScratchDir dir;
  ASSERT_FALSE(dir.Path().empty());
  const std::string in = dir.File("in.ppm");
  {
    auto src = make();
    std::ofstream f(in, std::ios::binary);
    // Binary PPM: magic P6, then width, height and maxval 255, then RGB triples top row first.
    f << "P6\n" << W << ' ' << H << "\n255\n";
    for (int32_t y = 0; y < H; ++y)
      for (int32_t x = 0; x < W; ++x) {
        const TRGB p = static_cast<TRGB*>(src->GetScanLine(y))[x];
        f << char(p.r) << char(p.g) << char(p.b);
      }
  }
  const char* names[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft",
                         "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
  // Orientation o uses name o - 1. convert first sets that tag, then -auto-orient applies it.
  for (int32_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(names[o - 1]);
    const std::string out = dir.File("out" + std::to_string(o) + ".ppm");
    ASSERT_EQ(std::system(("/usr/bin/convert " + in + " -orient " + names[o - 1] + " -auto-orient " + out).c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::string magic;
    int32_t w = 0, h = 0, maxval = 0;
    f >> magic >> w >> h >> maxval;
    // One whitespace byte separates maxval from the pixel data and must be consumed before reading
    // triples.
    f.get();
    ASSERT_EQ(magic, "P6");
    auto b = make();
    VXApplyEXIFOrientation(b.get(), o);
    ASSERT_EQ(b->Width(), w);
    ASSERT_EQ(b->Height(), h);
    ASSERT_TRUE(b->HasAlphaChannel());
    ASSERT_EQ(b->AlphaChannel()->Width(), w);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        char c[3];
        f.read(c, 3);
        const TRGB p = static_cast<TRGB*>(b->GetScanLine(y))[x];
        EXPECT_EQ(std::vector<int>({p.r, p.g, p.b}), std::vector<int>({uint8_t(c[0]), uint8_t(c[1]), uint8_t(c[2])}))
            << x << "," << y;
        // Alpha must equal red at every output position, which shows the alpha channel moved with
        // the colours.
        EXPECT_EQ(static_cast<uint8_t*>(b->AlphaChannel()->GetScanLine(y))[x], p.r) << x << "," << y;
      }
  }
  // Other values and a missing bitmap change nothing.
  auto b = make();
  VXApplyEXIFOrientation(b.get(), 9);
  VXApplyEXIFOrientation(b.get(), 0);
  VXApplyEXIFOrientation(nullptr, 6);
  // Pixel (1, 0) still holds red 10 * 1 + 5 = 15, so neither orientation 0, orientation 9 nor a
  // null bitmap moved anything.
  EXPECT_EQ(static_cast<TRGB*>(b->GetScanLine(0))[1].r, 15);
}

// Angles on the screen (y grows downwards), checked against atan2 of the
// mirrored y offset.
constexpr double kPi = std::numbers::pi;

// The y difference is mirrored so that angles run counter-clockwise on the screen, and negative
// results are mapped into [0, 2π).
double ScreenAngle(int32_t cx, int32_t cy, int32_t px, int32_t py) {
  const double a = std::atan2(double(cy - py), double(px - cx));
  return a < 0 ? a + 2 * kPi : a;
}

TEST(Geometry, ArcCosAndAngleBetween) {
  // An argument of 1 must give exactly 0, not merely a near value.
  EXPECT_EQ(VXArcCos(1), 0.0);
  EXPECT_DOUBLE_EQ(VXArcCos(-1), kPi);
  EXPECT_DOUBLE_EQ(VXArcCos(0), kPi / 2);
  for (double x = -1; x <= 1; x += 0.125) EXPECT_NEAR(VXArcCos(x), std::acos(x), 1e-15) << x;
  struct Case {
    int32_t x1, y1, x2, y2, x3, y3;
    double want;
  } cases[] = {
      {0, 0, 10, 0, 0, 0, kPi},          // straight back
      {0, 0, 10, 0, 20, 0, 0},           // straight on
      {0, 0, 10, 0, 10, 7, kPi / 2},     // a right angle
      {0, 0, 10, 0, 11, 1, kPi / 4},     // half of one
      {5, 5, 5, 5, 9, 9, 0},             // first vector without length
      {0, 0, 3, 4, 3, 4, 0},             // second vector without length
      {-2147483647 - 1, 0, 2147483647, 0, -2147483647 - 1, 0, kPi},  // no overflow
  };
  for (const Case& c : cases)
    EXPECT_NEAR(VXAngleBetween(c.x1, c.y1, c.x2, c.y2, c.x3, c.y3), c.want, 1e-12)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2 << " " << c.x3 << "," << c.y3;
}

TEST(Geometry, PointAngleAndTurnDirection) {
  // A point 5 above the centre (negative y) is at π/2, and one below is at 3π/2.
  EXPECT_DOUBLE_EQ(VXPointAngle(0, 0, 0, -5), kPi / 2);
  EXPECT_DOUBLE_EQ(VXPointAngle(0, 0, 0, 5), 3 * kPi / 2);
  EXPECT_DOUBLE_EQ(VXPointAngle(3, 3, -1, 3), kPi);
  EXPECT_EQ(VXPointAngle(3, 3, 9, 3), 0.0);
  EXPECT_EQ(VXPointAngle(3, 3, 3, 3), 0.0);
  for (int32_t x = -4; x <= 4; ++x)
    for (int32_t y = -4; y <= 4; ++y) {
      const double a = VXPointAngle(1, 2, x, y);
      EXPECT_NEAR(a, ScreenAngle(1, 2, x, y), 1e-12) << x << "," << y;
      EXPECT_TRUE(a >= 0 && a < 2 * kPi) << x << "," << y;
    }

  struct Case {
    int32_t x0, y0, x1, y1, x2, y2, want;
  } cases[] = {
      {0, 0, 10, 0, 0, 10, 1},    // cross product positive
      {0, 0, 0, 10, 10, 0, -1},   // negative
      {0, 0, 5, 0, -5, 0, -1},    // collinear, P0 between the others (x)
      {0, 0, 0, 5, 0, -5, -1},    // the same along y
      {0, 0, 5, 0, 10, 0, 1},     // collinear, P1 nearer
      {0, 0, 10, 0, 5, 0, 0},     // collinear, P2 nearer
      {0, 0, 5, 5, 5, 5, 0},      // P1 = P2
      {0, 0, 2147483647, 2147483646, 2147483646, 2147483645, -1},  // exact in 128 bits
  };
  for (const Case& c : cases)
    EXPECT_EQ(VXTurnDirection(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2), c.want)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
}

TEST(Geometry, SweepAngleRunsCounterClockwiseFromStartToEnd) {
  // The sweep runs from the start ray to the end ray about the middle point, counter-clockwise on
  // the screen.
  EXPECT_DOUBLE_EQ(VXSweepAngle(10, 0, 0, 0, -10, 0), kPi);
  EXPECT_NEAR(VXSweepAngle(10, 0, 0, 0, 0, -10), kPi / 2, 1e-12);     // to the point above
  EXPECT_NEAR(VXSweepAngle(10, 0, 0, 0, 0, 10), 3 * kPi / 2, 1e-12);  // to the point below
  EXPECT_EQ(VXSweepAngle(10, 0, 0, 0, 5, 0), 0.0);                    // same ray, end nearer
  // Every start and end on a small grid: the counter-clockwise difference
  // of their directions, and never NaN, also for nearly collinear points
  // whose law-of-cosines quotient rounds beyond +-1.
  for (int32_t sx = -6; sx <= 6; ++sx)
    for (int32_t sy = -6; sy <= 6; ++sy)
      for (int32_t ex = -6; ex <= 6; ++ex)
        for (int32_t ey = -6; ey <= 6; ++ey) {
          const double a = VXSweepAngle(sx, sy, 1, -1, ex, ey);
          ASSERT_FALSE(std::isnan(a)) << sx << "," << sy << " " << ex << "," << ey;
          // Rays of zero length are skipped, since they have no direction.
          if ((sx == 1 && sy == -1) || (ex == 1 && ey == -1)) continue;
          // Starts and ends on one line through the centre are skipped for the angle check, though
          // NaN is still ruled out for them above.
          if (int64_t(sx - 1) * (ey + 1) == int64_t(sy + 1) * (ex - 1)) continue;  // collinear with C
          double want = ScreenAngle(1, -1, ex, ey) - ScreenAngle(1, -1, sx, sy);
          if (want < 0) want += 2 * kPi;
          EXPECT_NEAR(a, want, 1e-6) << sx << "," << sy << " " << ex << "," << ey;
        }
}

// Each exchange leaves each variable holding what the other held.
TEST(Geometry, ExchangesSwapTheirTwoValues) {
  int32_t i1 = -7, i2 = 9;
  VXExchangeInteger(i1, i2);
  EXPECT_EQ(std::make_pair(i1, i2), std::make_pair(9, -7));
  double d1 = 0.5, d2 = -2;
  VXExchangeDouble(d1, d2);
  EXPECT_EQ(std::make_pair(d1, d2), std::make_pair(-2.0, 0.5));
  bool b1 = true, b2 = false;
  VXExchangeBoolean(b1, b2);
  EXPECT_EQ(std::make_pair(b1, b2), std::make_pair(false, true));
  // m2 is default-constructed, so after the swap m1 shows the defaults: disabled, rate 2.0,
  // rectangle, canvas.
  TVXLayerMagnification m1{true, 4.0, vxmEllipse, vxmBackgroundLayer}, m2;
  VXExchangeMagnification(m1, m2);
  EXPECT_EQ(std::make_tuple(m1.Enabled, m1.Rate, m1.Style, m1.Source), std::make_tuple(false, 2.0, vxmRectangle, vxmCanvas));
  EXPECT_EQ(std::make_tuple(m2.Enabled, m2.Rate, m2.Style, m2.Source),
            std::make_tuple(true, 4.0, vxmEllipse, vxmBackgroundLayer));
  TResampleFilter f1 = rfMitchell, f2 = rfNone;
  VXExchangeResampleFilter(f1, f2);
  EXPECT_EQ(std::make_pair(f1, f2), std::make_pair(rfNone, rfMitchell));
  std::string s1 = "a", s2 = "bc";
  VXExchangeAnsiString(s1, s2);
  EXPECT_EQ(std::make_pair(s1, s2), std::make_pair(std::string("bc"), std::string("a")));
  int x = 0, y = 0;
  void *p1 = &x, *p2 = &y;
  VXExchangePointer(p1, p2);
  EXPECT_EQ(std::make_pair(p1, p2), std::make_pair(static_cast<void*>(&y), static_cast<void*>(&x)));
  std::vector<TRGB> r1(2), r2(5);
  VXExchangeRGBArray(r1, r2);
  // Swapping the arrays exchanges their lengths, 2 and 5.
  EXPECT_EQ(std::make_pair(r1.size(), r2.size()), std::make_pair(size_t(5), size_t(2)));
}

}  // namespace
