// DXF import: the worked examples, drawings written by hand and by ezdxf
// (tests/vect/dxf_random.py), every drawing of librecad-data, and files it
// must refuse.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "core/textutils.h"
#include "vect_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr long double kPi = 3.14159265358979323846L;

fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("vect_dxf_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// A drawing from its pairs ("code", "value", ...), lines ended by Eol.
fs::path Drawing(const std::string& Name, const std::vector<std::string>& Lines, const char* Eol = "\n") {
  // The stream is opened in binary mode so that Eol reaches the file byte for byte, which lets the
  // tests give either "\n" or "\r\n" line ends.
  const fs::path p = TempDir() / Name;
  std::ofstream f(p, std::ios::binary);
  for (const std::string& l : Lines) f << l << Eol;
  return p;
}

// Wraps Body, a flat list of group code and value lines, between the "0 SECTION / 2 Name" and "0
// ENDSEC" pairs.
std::vector<std::string> Section(const std::string& Name, const std::vector<std::string>& Body) {
  std::vector<std::string> r = {"  0", "SECTION", "  2", Name};
  r.insert(r.end(), Body.begin(), Body.end());
  r.push_back("  0");
  r.push_back("ENDSEC");
  return r;
}

// Concatenates the sections in the given order and appends the closing "0 EOF" pair, so callers
// never add it themselves.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> Parts) {
  std::vector<std::string> r;
  for (const auto& p : Parts) r.insert(r.end(), p.begin(), p.end());
  r.push_back("  0");
  r.push_back("EOF");
  return r;
}

std::vector<std::string> Extents(const std::string& x0, const std::string& y0, const std::string& x1,
                                 const std::string& y1) {
  // The values are passed as text so that tests can use exponent forms such as "1e+20"; z is
  // always 0.
  return Section("HEADER", {"  9", "$ACADVER", "  1", "AC1009", "  9", "$EXTMIN", " 10", x0, " 20", y0, " 30", "0.0",
                            "  9", "$EXTMAX", " 10", x1, " 20", y1, " 30", "0.0"});
}

class VectDXFTest : public VectTest {
 protected:
  // The W x H bitmap is the area the import fits the drawing onto, so its size sets the scale in
  // every expectation below.
  TVexlaneVect* Layer(int32_t W, int32_t H) {
    TVexlaneVect* v = NewVect();
    v->VXBitmap()->Allocate(W, H, vx24RGB);
    v->VXBitmap()->Fill(0xFFFFFF);
    v->Update();
    return v;
  }
  // Returns the corners as the record stores them, without reordering: the first LINE below gives
  // y1 = 1000 above y2 = 975.
  static TRect Box(TVexlaneVect* v, int i) {
    const TVXVObject& o = *v->GetObjRecord(v->GetObjFromIndex(i));
    return TRect{o.x1, o.y1, o.x2, o.y2};
  }
};

TEST_F(VectDXFTest, TheWorkedExamples) {
  // Without extents on a 1001 x 1001 bitmap: scale 1, y flipped.
  TVexlaneVect* v = Layer(1001, 1001);
  const fs::path a = Drawing("noext.dxf", Join({Section("ENTITIES", {"  0", "LINE", "  8", "0", " 10", "0.0", " 20",
                                                                     "0.0", " 11", "10.0", " 21", "25.0"})}));
  ASSERT_TRUE(v->ImportDXF(a.string()));
  ASSERT_EQ(v->ObjectsCount(), 1);
  // Default extents (0, 0)-(1000, 1000) give s = min(1001/1001, 1001/1001) = 1 and yoff = 1001 -
  // 1000 = 1, so y maps to 1001 - y - 1: y 0 becomes 1000, and y 25 becomes 975.
  EXPECT_EQ(Box(v, 0), (TRect{0, 1000, 10, 975}));
  EXPECT_EQ(v->GetObjKind(v->GetObjFromIndex(0)), vxkLINE);

  // Extents (0, 0)-(99, 49) on 200 x 100: s = 2, yoff = 2.
  TVexlaneVect* w = Layer(200, 100);
  // s = min(100/50, 200/100) = 2 and yoff = 100 - trunc(49 * 2) = 2, so the end (99, 49) maps to
  // (198, 100 - 98 - 2) = (198, 0).
  const fs::path b = Drawing(
      "ext.dxf",
      Join({Extents("0", "0", "99", "49"),
            Section("ENTITIES", {"  0", "LINE", " 10", "0", " 20", "0", " 11", "99", " 21", "49",  //
                                 "  0", "CIRCLE", " 10", "20", " 20", "10", " 40", "5",             //
                                 "  0", "ARC", " 10", "50", " 20", "25", " 40", "10", " 50", "0", " 51", "90",
                                 "  0", "LWPOLYLINE", " 90", "2", " 10", "1", " 20", "1", " 10", "5", " 20", "5",
                                 "  0", "TEXT", " 10", "3", " 20", "3", " 40", "2", "  1", "Hallo"})}));
  ASSERT_TRUE(w->ImportDXF(b.string()));
  ASSERT_EQ(w->ObjectsCount(), 3);  // the polyline and the text are not imported
  EXPECT_EQ(Box(w, 0), (TRect{0, 98, 198, 0}));
  // The circle's bounding square (15, 5)-(25, 15), mapped and ordered.
  EXPECT_EQ(w->GetObjKind(w->GetObjFromIndex(1)), vxkELLIPSE);
  EXPECT_EQ(Box(w, 1), (TRect{30, 68, 50, 88}));
  EXPECT_EQ(w->GetObjKind(w->GetObjFromIndex(2)), vxkARC);
  // Centre (50, 25) with radius 10: x 40..60 becomes 80..120; y 15 becomes 100 - 30 - 2 = 68, and
  // y 35 becomes 100 - 70 - 2 = 28.
  EXPECT_EQ(Box(w, 2), (TRect{80, 28, 120, 68}));
  // Angles follow 2π minus the angle in radians: 0° becomes 2π, and 90° becomes 1.5π.
  EXPECT_DOUBLE_EQ(w->GetObjArcStartingAngle(w->GetObjFromIndex(2)), double(2 * kPi));
  EXPECT_DOUBLE_EQ(w->GetObjArcEndingAngle(w->GetObjFromIndex(2)), double(1.5 * kPi));
  // The working record's own settings over the template's.
  const TVXVObject& o = *w->GetObjRecord(w->GetObjFromIndex(0));
  EXPECT_EQ(o.PenWidth, 1);
  EXPECT_EQ(o.BeginShape, vxsNONE);
  EXPECT_EQ(o.ShapeHeight, 20);
}

TEST_F(VectDXFTest, CommaDecimalsFailAndKeepWhatCameBefore) {
  TVexlaneVect* v = Layer(300, 300);
  v->AddNewObject(vxkBOX, TRect{1, 1, 5, 5}, 0, true);
  const fs::path p = Drawing("comma.dxf", Join({Section("ENTITIES", {"  0", "LINE", " 10", "1", " 20", "2", " 11", "3",
                                                                     " 21", "4", "  0", "CIRCLE", " 10", "1,5", " 20",
                                                                     "2,5", " 40", "1", "  0", "LINE", " 10", "1",
                                                                     " 20", "2", " 11", "3", " 21", "4"})}),
                             "\r\n");
  struct Case {
    char separator;
  } cases[] = {{','}, {'.'}};
  // The comma value is refused under either separator setting. The LINE before it stays, the LINE
  // after it is not added, and the global separator ends as it was set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.separator);
    VXSetDecimalSeparator(c.separator);
    // Re-read on each pass because every failed import still adds one object.
    const int before = v->ObjectsCount();
    EXPECT_FALSE(v->ImportDXF(p.string()));
    EXPECT_EQ(v->ObjectsCount(), before + 1);  // the first line only
    EXPECT_EQ(VXGetDecimalSeparator(), c.separator);
  }
  VXSetDecimalSeparator('.');
  // A file that does not exist also fails and leaves the separator alone.
  EXPECT_FALSE(v->ImportDXF((TempDir() / "missing.dxf").string()));
  EXPECT_EQ(VXGetDecimalSeparator(), '.');
}

// Extents whose maximum lies below their minimum ("unset") keep the default
// extents; coordinates far outside hold to the 32-bit range; CR LF ends.
TEST_F(VectDXFTest, UnsetExtentsAndHugeCoordinates) {
  TVexlaneVect* v = Layer(1001, 1001);
  const fs::path p = Drawing("unset.dxf",
                             Join({Extents("1e+20", "1e+20", "-1e+20", "-1e+20"),
                                   Section("ENTITIES", {"  0", "LINE", " 10", "0", " 20", "0", " 11", "1e30", " 21",
                                                        "-1e30"})}),
                             "\r\n");
  ASSERT_TRUE(v->ImportDXF(p.string()));
  ASSERT_EQ(v->ObjectsCount(), 1);
  // At scale 1, x = 1e30 clamps to INT32_MAX. For y, Sat(-1e30) = INT32_MIN, and 1001 - INT32_MIN
  // - 1 exceeds int32, so it clamps to INT32_MAX as well.
  EXPECT_EQ(Box(v, 0), (TRect{0, 1000, INT32_MAX, INT32_MAX}));
}

// One line of a listing: the kind, then numbers. EXT holds minX minY maxX maxY; LINE holds two end
// points; CIRCLE holds cx cy r; ARC adds start and end degrees at V[3] and V[4].
struct TItem {
  std::string Kind;
  std::vector<long double> V;
};

// A model of how the import fits one drawing onto a W x H bitmap.
struct TMapping {
  // The defaults are the extents used when a drawing has no usable extents.
  long double minX = 0, minY = 0, maxX = 1000, maxY = 1000, s = 0, W = 0, H = 0;
  int64_t yoff = 0;
  void Fit() {
    // Extents of n units span n + 1 pixels. yoff places maxY at row 0 and minY at row trunc((maxY
    // - minY) * s), so the drawing hangs from the top of the bitmap.
    s = std::min(H / (maxY - minY + 1), W / (maxX - minX + 1));
    yoff = int64_t(H) - int64_t(std::trunc((maxY - minY) * s));
  }
  // Clamping happens in long double before the conversion, because converting an out-of-range
  // floating value to int32_t is undefined.
  static int32_t Sat(long double v) { return int32_t(std::clamp<long double>(std::trunc(v), INT32_MIN, INT32_MAX)); }
  int32_t X(long double x) const { return Sat((x - minX) * s); }
  // The subtraction runs in int64_t so that H - INT32_MIN cannot overflow before the final clamp.
  int32_t Y(long double y) const {
    return int32_t(std::clamp<int64_t>(int64_t(H) - Sat((y - minY) * s) - yoff, INT32_MIN, INT32_MAX));
  }
};

TEST_F(VectDXFTest, RandomDrawingsWrittenByEzdxf) {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-ezdxf is not installed";
  const fs::path dir = TempDir() / "random";
  const std::string cmd = "/usr/bin/python3 " + std::string(VX_SOURCE_DIR) + "/tests/vect/dxf_random.py " +
                          dir.string() + " 40 113";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Seeded so the bitmap sizes repeat from run to run.
  std::mt19937 rng(113);
  int objects = 0;
  for (int k = 0; k < 40; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", k);
    SCOPED_TRACE(name);
    std::ifstream listing(dir / (std::string(name) + ".txt"));
    std::vector<TItem> items;
    for (std::string line; std::getline(listing, line);) {
      std::istringstream in(line);
      TItem it;
      in >> it.Kind;
      for (std::string t; in >> t;) it.V.push_back(std::strtold(t.c_str(), nullptr));
      items.push_back(it);
    }
    ASSERT_FALSE(items.empty());
    // Each side falls in 20..1519, so the width limits s in some drawings and the height in
    // others.
    const int32_t W = int32_t(rng() % 1500) + 20, H = int32_t(rng() % 1500) + 20;
    TVexlaneVect* v = Layer(W, H);
    ASSERT_TRUE(v->ImportDXF((dir / (std::string(name) + ".dxf")).string()));
    TMapping m;
    m.W = W, m.H = H;
    // The same rule as for unset extents: they apply only when the maximum is at least the minimum
    // on both axes.
    if (items[0].Kind == "EXT" && items[0].V[2] >= items[0].V[0] && items[0].V[3] >= items[0].V[1])
      m.minX = items[0].V[0], m.minY = items[0].V[1], m.maxX = items[0].V[2], m.maxY = items[0].V[3];
    m.Fit();
    // The EXT line makes no object, hence the 1 subtracted.
    ASSERT_EQ(v->ObjectsCount(), int(items.size()) - 1);
    for (size_t i = 1; i < items.size(); ++i) {
      const TItem& it = items[i];
      // Item i is expected at object index i - 1, so import must keep the listing's order.
      const int32_t h = v->GetObjFromIndex(int32_t(i) - 1);
      const TVXVObject& o = *v->GetObjRecord(h);
      ++objects;
      if (it.Kind == "LINE") {
        EXPECT_EQ(o.Kind, vxkLINE);
        EXPECT_EQ((TRect{o.x1, o.y1, o.x2, o.y2}), (TRect{m.X(it.V[0]), m.Y(it.V[1]), m.X(it.V[2]), m.Y(it.V[3])}));
        continue;
      }
      const long double cx = it.V[0] - m.minX, cy = it.V[1] - m.minY, r = it.V[2];
      // Circles and arcs are checked through the bounding square of centre ± r, mapped corner by
      // corner. Unlike lines, it is then ordered by min and max.
      int32_t x1 = TMapping::Sat((cx - r) * m.s), x2 = TMapping::Sat((cx + r) * m.s);
      int32_t y1 = int32_t(int64_t(H) - TMapping::Sat((cy - r) * m.s) - m.yoff);
      int32_t y2 = int32_t(int64_t(H) - TMapping::Sat((cy + r) * m.s) - m.yoff);
      EXPECT_EQ(o.Kind, it.Kind == "CIRCLE" ? vxkELLIPSE : vxkARC);
      EXPECT_EQ((TRect{o.x1, o.y1, o.x2, o.y2}),
                (TRect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}));
      if (it.Kind == "ARC") {
        // For example, 90° is expected as 2π - π/2 = 1.5π.
        EXPECT_DOUBLE_EQ(o.a1, double(2 * kPi - it.V[3] * kPi / 180));
        EXPECT_DOUBLE_EQ(o.a2, double(2 * kPi - it.V[4] * kPi / 180));
      }
    }
  }
  // Ensures the comparisons above actually ran on many objects.
  EXPECT_GT(objects, 100);
}

// Every drawing of librecad-data imports, adding one object for each LINE,
// CIRCLE and ARC of its ENTITIES section (counted by a separate reader).
TEST_F(VectDXFTest, EveryLibreCADDrawingImports) {
  const fs::path root = "/usr/share/librecad";
  if (!fs::exists(root)) GTEST_SKIP() << "librecad-data is not installed";
  const fs::path counts = TempDir() / "librecad.txt";
  // Each output line reads "count<TAB>path", as parsed below.
  const std::string cmd = "python3 " + std::string(VX_SOURCE_DIR) + "/tests/vect/dxf_count.py " + root.string() +
                          " > " + counts.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(counts);
  TVexlaneVect* v = Layer(800, 600);
  int files = 0;
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos);
    const int want = std::stoi(line.substr(0, tab));
    const std::string file = line.substr(tab + 1);
    // One viewer is reused, so it is emptied before each file's count.
    v->RemoveAllObjects();
    EXPECT_TRUE(v->ImportDXF(file)) << file;
    EXPECT_EQ(v->ObjectsCount(), want) << file;
    ++files;
  }
  // Makes a short or empty listing fail instead of passing with nothing checked.
  EXPECT_GT(files, 1000);
}

}  // namespace
