// The object stream as this version writes it: the header, a round trip of
// every kind, the probe and the file wrappers, damaged and hostile blocks,
// object undo, the module hooks and extended objects.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/byteorder.h"
#include "core/rowops.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "platform/utf.h"
#include "platform/win_clipboard.h"
#include "proc/proc.h"
#include "stream_builder.h"
#include "vect/extended.h"
#include "vect_fixture.h"

// Allocations of 16 KiB or more made while LargeAllocations counts them:
// how often the stores of a load grow.
namespace {
// Gate for the counter: it stays false except around the one load a test measures, so the
// allocations made while building the block or setting up the layer are not counted.
std::atomic<bool> CountingLarge{false};
// Number of requests of 16 KiB or more seen while CountingLarge was true; the test zeroes it
// before each measured load.
std::atomic<int> LargeAllocations{0};
}  // namespace

// Every ordinary form is replaced, so that what one allocates another frees.
namespace {
// A zero size is raised to 1 because malloc(0) may return null, which the throwing forms would
// turn into bad_alloc. The 16384-byte threshold is the 16 KiB of the note above; only requests at
// or above it count, and only while the gate is on.
void* CountedAllocation(std::size_t Size) noexcept {
  if (Size >= 16384 && CountingLarge.load(std::memory_order_relaxed)) ++LargeAllocations;
  return std::malloc(Size ? Size : 1);
}
}  // namespace

// Turns a null from malloc into std::bad_alloc, since the throwing forms must never return null.
void* operator new(std::size_t Size) {
  if (void* p = CountedAllocation(Size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t Size) {
  if (void* p = CountedAllocation(Size)) return p;
  throw std::bad_alloc();
}
// The nothrow forms hand back the null from malloc instead of throwing.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return CountedAllocation(Size); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return CountedAllocation(Size); }
// Every delete form calls free, because every new form above takes its memory from malloc. Leaving
// any library form in place would pair one allocator's memory with another's release.
void operator delete(void* P) noexcept { std::free(P); }
void operator delete[](void* P) noexcept { std::free(P); }
void operator delete(void* P, std::size_t) noexcept { std::free(P); }
void operator delete[](void* P, std::size_t) noexcept { std::free(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { std::free(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { std::free(P); }

namespace {

namespace fs = std::filesystem;

// One directory per process, named after the process id so parallel test runs do not share files.
// create_directories is a no-op when the directory exists, so each call returns the same path.
fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("vect_test_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector rather
// than an error.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Overwrites the file with exactly the given bytes in binary mode, so no newline translation
// changes them.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Asks the shell whether the command exists; exit status 0 means it was found. Checks that need an
// outside tool run only when it is present, and otherwise the test goes on without them.
bool HaveTool(const std::string& Name) { return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0; }

// Fills a layer with one object of every kind through the accessors.
void MakeEveryKind(TVexlaneVect* v, TVXBitmap* AlphaPicture, TVXBitmap* Plain) {
  // Each object changes fields away from their defaults, so a field the stream drops or misplaces
  // shows up as a difference after the round trip.
  const int32_t line = v->AddNewObject(vxkLINE, TRect{90, 10, 5, 70}, 0x0000FF, true);
  v->SetObjBeginShape(line, vxsINARROW);
  v->SetObjEndShape(line, vxsOUTARROW);
  v->SetObjShapeWidth(line, 12);
  v->SetObjPenWidth(line, 4);
  v->SetObjName(line, "Linie \xC3\xBC");  // UTF-8 "ü", stored in Windows-1252
  const int32_t box = v->AddNewObject(vxkBOX, TRect{10, 10, 60, 40}, 0x00FF00, true);
  v->SetObjBrushStyle(box, bsSolid);
  v->SetObjBrushColor(box, 0x123456);
  v->SetObjTransparency(box, 100);
  v->SetObjBlendOperation(box, TVXRenderOperation(5));
  TVXVSoftShadow* ss = v->GetObjSoftShadow(box);
  // The comma operator sets all five shadow fields in one statement, so the box carries a
  // non-default soft shadow.
  ss->Enabled = true, ss->Radius = 4.25, ss->OffsetX = -3, ss->OffsetY = 6, ss->Intensity = 70;
  ss->ShadowColor = TRGB{1, 2, 3};
  const int32_t ellipse = v->AddNewObject(vxkELLIPSE, TRect{0, 0, 30, 20}, 0xFF0000, true);
  v->SetObjPenStyle(ellipse, psDashDot);
  v->SetObjStyle(ellipse, TVXVStyle(VXVDefaultStyle | VXVStyleOf(vxvsHideGrips)));
  const int32_t arc = v->AddNewObject(vxkARC, TRect{5, 5, 50, 50}, 0, true);
  v->SetObjArcStartingAngle(arc, 0.5);
  v->SetObjArcEndingAngle(arc, 2.75);
  const int32_t bmp = v->AddNewObject(vxkBITMAP, TRect{0, 0, 40, 30}, 0, true);
  v->SetObjBitmap(bmp, AlphaPicture);
  v->SetObjBitmapBorder(bmp, true);
  // A bitmap object with text, so the round trip also covers text on a kind that is not a text
  // kind.
  v->SetObjText(bmp, u"Bild \u00DC");
  const int32_t text = v->AddNewObject(vxkTEXT, TRect{10, 50, 200, 80}, 0x800080, true);
  // The last character lies outside the Basic Multilingual Plane and takes a surrogate pair in
  // UTF-16, so the text tests more than single-unit characters.
  v->SetObjText(text, u"Gr\u00FC\u00DFe \u4E16\u754C \U0001F600");
  v->SetObjFontName(text, "DejaVu Sans");
  v->SetObjFontHeight(text, -22);
  v->SetObjFontAngle(text, 30);
  v->SetObjFontStyles(text, TFontStyles((1u << fsItalic) | (1u << fsStrikeOut)));
  v->SetObjTextAlign(text, vxjRight);
  v->SetObjTextMaintainAlignmentOnRotate(text, true);
  // The curve is set directly on the record; the independent reader expects these three points
  // back as doubles.
  v->GetObjRecord(text)->CurvedPos = {{0, 0.5}, {0.5, 0.1}, {1, 0.5}};
  // The independent reader below expects "charrot": 50 for this value of 5.
  v->SetObjTextCurveCharRot(text, 5);
  const int32_t ruler = v->AddNewObject(vxkRULER, TRect{0, 100, 300, 100}, 0, true);
  v->SetObjRulerUnit(ruler, vxuMILLIMETERS);
  v->SetObjRulerType(ruler, vxrtQUOTEEND);
  const int32_t poly = v->AddNewObject(vxkPOLYLINE, TRect{}, 0, true);
  v->SetObjPolylinePoints(poly, {{3, 4}, {100, 9}, {60, 80}, {-5, 30}});
  v->SetObjPolylineClosed(poly, true);
  const int32_t angle = v->AddNewObject(vxkANGLE, TRect{}, 0, true);
  v->SetObjAnglePoints(angle, {{10, 10}, {40, 40}, {90, 15}});
  v->SetObjFontHeight(angle, 15);
  const int32_t memo = v->AddNewObject(vxkMEMO, TRect{100, 100, 220, 180}, 0, true);
  v->SetObjText(memo, u"zw\u00F6lf\nLinien");
  TVXVObject* m = v->GetObjRecord(memo);
  // Two character formats that differ in face, height, styles, colours and alignment, so a swapped
  // or dropped field changes the result.
  TVXCharInfo f1{2, "DejaVu Serif", -13, TFontStyles(1u << fsBold), 0x0000FF, 0xFFFFFF, 1, vxjCenter};
  TVXCharInfo f2{1, "Caf\xC3\xA9", -20, 0, 0x00FF00, 0x000000, 0, vxjJustify};
  m->TextFormat = {f1, f2};
  // 13 references for a 12-unit text ("zwölf", newline, "Linien"). The round trip compares only
  // the first Text->size() entries, and the independent reader expects 12.
  m->TextFormatRef = std::vector<int32_t>{0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 0};
  // Gives the memo its own picture, the second PNG slot that the pngcheck scan counts.
  v->SetObjMemoHasBitmap(memo, true);
  v->SetObjBitmap(memo, Plain);
  v->SetObjMemoMarginTop(memo, 2.5);
  v->SetObjMemoCharsBrushStyle(memo, bsClear);
  v->SetObjMemoLineSpace(memo, 3);
  const int32_t label = v->AddNewObject(vxkLINELABEL, TRect{200, 200, 260, 150}, 0, true);
  v->SetObjText(label, u"Ma\u00DF");
  v->SetObjLabelBorder(label, vxlRoundRect);
  v->SetObjLabelPos(label, vxlBegin);
  v->SetObjLabelBrushColor(label, 0x00FFFF);
  // Static storage keeps the five bytes alive after the function returns; the length is given
  // separately on the next line.
  static uint8_t data[5] = {9, 8, 7, 6, 5};
  v->SetObjUserData(label, data);
  v->SetObjUserDataLength(label, 5);
  // A layer-wide value; the round trip expects 1.75 back and the reader expects "scale": 1.75 in
  // the header line.
  v->SetScaleFactor(1.75);
}

// Header layout as checked here: the tag at bytes 0–3, the block length at 4, the picture slot
// count at 16, then one 4-byte slot per picture. With the template's picture the objects start at
// 24; without it, at 20.
TEST_F(VectTest, HeaderOfAnEmptyLayer) {
  TVexlaneVect* v = NewVect();
  struct TCase {
    bool TemplatePicture;
    size_t Header;
  };
  // The cases must run in this order: the first uses the template picture a new layer starts with,
  // and the second clears it for good.
  for (const TCase& c : {TCase{true, 24}, TCase{false, 20}}) {
    // Handle -1 is the template; removing its picture drops the slot count to 0.
    if (!c.TemplatePicture) v->SetObjBitmap(-1, nullptr);
    const fs::path file = TempDir() / (c.TemplatePicture ? "empty1.vxv" : "empty2.vxv");
    // Handle -3 saves all objects, as OneObjectOrNone shows.
    v->SaveToFileVXV(file.string(), -3);
    const std::vector<uint8_t> b = ReadFile(file);
    ASSERT_GT(b.size(), c.Header);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "VXVU");
    // The length field equals the whole file size.
    EXPECT_EQ(VXGetLE32(&b[4]), b.size());
    EXPECT_EQ(VXGetLE32(&b[16]), c.TemplatePicture ? 1u : 0u);
    if (c.TemplatePicture) {
      EXPECT_EQ(VXGetLE32(&b[20]), 0u);  // the template's slot: no picture
    }
    // The object section is one zlib stream of a zero count.
    EXPECT_EQ(VXTestInflate(&b[c.Header], b.size() - c.Header, 16), std::vector<uint8_t>(4, 0));
    // A second, separate zlib confirms that the section is a plain zlib stream and that nothing
    // follows it.
    if (HaveTool("python3")) {
      const std::string cmd = "python3 -c \"import sys,zlib; d=open(sys.argv[1],'rb').read()[" +
                              std::to_string(c.Header) +
                              ":]; sys.exit(0 if zlib.decompress(d)==bytes(4) else 1)\" " + file.string();
      EXPECT_EQ(std::system(cmd.c_str()), 0) << "Python's zlib";
    }
  }
}

TEST_F(VectTest, EveryKindRoundTrips) {
  TVexlaneVect* v = NewVect();
  auto alpha = Picture(16, 12, 40, true);
  auto plain = Picture(9, 9, 80, false);
  MakeEveryKind(v, alpha.get(), plain.get());
  const fs::path file = TempDir() / "every.vxv";
  v->SaveToFileVXV(file.string(), -3);
  const std::vector<uint8_t> bytes = ReadFile(file);
  // The length field counts the whole block, header included.
  EXPECT_EQ(VXGetLE32(&bytes[4]), bytes.size());

  TVexlaneVect* w = NewVect();
  // false replaces what the layer holds; true appends, as
  // AppendingKeepsWhatIsThereAndBlocksFollowOneAnother uses it.
  ASSERT_TRUE(w->LoadFromFileVXV(file.string(), false));
  ASSERT_EQ(w->ObjectsCount(), v->ObjectsCount());
  EXPECT_DOUBLE_EQ(w->ScaleFactor(), 1.75);
  for (int i = 0; i < v->ObjectsCount(); ++i) {
    const int32_t a = v->GetObjFromIndex(i), b = w->GetObjFromIndex(i);
    SCOPED_TRACE("object " + std::to_string(i));
    const TVXVObject& x = *v->GetObjRecord(a);
    const TVXVObject& y = *w->GetObjRecord(b);
    EXPECT_EQ(y.Kind, x.Kind);
    EXPECT_EQ((TRect{y.x1, y.y1, y.x2, y.y2}), (TRect{x.x1, x.y1, x.x2, x.y2}));
    EXPECT_EQ(w->GetObjName(b), v->GetObjName(a));
    EXPECT_EQ(w->GetObjText(b), v->GetObjText(a));
    // Fonts are compared only when the source object has one; the presence flag itself must match
    // in every case.
    EXPECT_EQ(y.LogFont.has_value(), x.LogFont.has_value());
    if (x.LogFont) {
      EXPECT_EQ(w->GetObjFontName(b), v->GetObjFontName(a));
      EXPECT_EQ(w->GetObjFontHeight(b), v->GetObjFontHeight(a));
      EXPECT_EQ(w->GetObjFontAngle(b), v->GetObjFontAngle(a));
      EXPECT_EQ(w->GetObjFontStyles(b), v->GetObjFontStyles(a));
    }
    EXPECT_EQ(y.PenColor, x.PenColor);
    EXPECT_EQ(y.PenStyle, x.PenStyle);
    EXPECT_EQ(y.PenWidth, x.PenWidth);
    EXPECT_EQ(y.BrushColor, x.BrushColor);
    EXPECT_EQ(y.BrushStyle, x.BrushStyle);
    EXPECT_EQ(y.Style, x.Style);
    EXPECT_EQ(y.Transparency, x.Transparency);
    EXPECT_EQ(y.BlendOperation, x.BlendOperation);
    EXPECT_EQ(y.softShadow, x.softShadow);
    EXPECT_EQ(y.BeginShape, x.BeginShape);
    EXPECT_EQ(y.EndShape, x.EndShape);
    EXPECT_EQ(y.ShapeWidth, x.ShapeWidth);
    EXPECT_EQ(y.a1, x.a1);
    EXPECT_EQ(y.a2, x.a2);
    EXPECT_EQ(y.TextAlign, x.TextAlign);
    EXPECT_EQ(y.CurvedPos, x.CurvedPos);
    EXPECT_EQ(y.CurvedCharRot, x.CurvedCharRot);
    EXPECT_EQ(y.MaintainTextAlignmentOnRotate, x.MaintainTextAlignmentOnRotate);
    EXPECT_EQ(y.RulerUnit, x.RulerUnit);
    EXPECT_EQ(y.RulerType, x.RulerType);
    EXPECT_EQ(y.PolyPoints, x.PolyPoints);
    EXPECT_EQ(y.PolyClosed, x.PolyClosed);
    // The points are compared once through the accessor as well as directly, so any conversion in
    // the accessor is also round-tripped.
    for (int p = 0; p < x.PolyPointsCount(); ++p) EXPECT_EQ(w->GetObjPolylinePoints(b, p), v->GetObjPolylinePoints(a, p));
    for (int p = 0; p < 3; ++p) EXPECT_EQ(y.AnglePoints[p], x.AnglePoints[p]);
    EXPECT_EQ(y.TextFormat, x.TextFormat);
    if (x.Kind == vxkMEMO) {
      ASSERT_TRUE(y.TextFormatRef.has_value());
      // Only the first Text->size() references are compared; the memo was given one more than its
      // text has.
      for (size_t k = 0; k < x.Text->size(); ++k) EXPECT_EQ((*y.TextFormatRef)[k], (*x.TextFormatRef)[k]);
    }
    EXPECT_EQ(y.MemoMarginTop, x.MemoMarginTop);
    EXPECT_EQ(y.MemoCharsBrushStyle, x.MemoCharsBrushStyle);
    EXPECT_EQ(y.LineSpace, x.LineSpace);
    EXPECT_EQ(y.LabelBorder, x.LabelBorder);
    EXPECT_EQ(y.LabelPosition, x.LabelPosition);
    EXPECT_EQ(y.LabelBrushColor, x.LabelBrushColor);
    EXPECT_EQ(y.BitmapBorder, x.BitmapBorder);
    EXPECT_EQ(y.UserDataLength, x.UserDataLength);
    EXPECT_EQ(y.UserDataBlock, x.UserDataBlock);
    TVXBitmap* pa = v->GetObjBitmap(a);
    TVXBitmap* pb = w->GetObjBitmap(b);
    EXPECT_EQ(pa != nullptr, pb != nullptr);
    if (pa && pb) {
      EXPECT_EQ(pb->HasAlphaChannel(), pa->HasAlphaChannel());
      EXPECT_TRUE(VXBitmapsEqual(pa, pb));
    }
  }
  // The same bytes when saved again.
  EXPECT_EQ(Save(w), Save(v));
  // The pictures are PNG streams that pngcheck accepts.
  if (HaveTool("pngcheck")) {
    // Finds each embedded PNG by its 8-byte signature and walks its chunks. Each chunk is a 4-byte
    // big-endian length, a 4-byte type, the data and a 4-byte CRC, so it spans 12 + length bytes.
    // The walk stops after IEND; for example, an IEND chunk of length 0 adds 12 bytes.
    int found = 0;
    for (size_t i = 0; i + 8 < bytes.size(); ++i) {
      if (std::memcmp(&bytes[i], "\x89PNG\r\n\x1a\n", 8) != 0) continue;
      size_t end = i + 8;
      while (end + 12 <= bytes.size()) {
        const uint32_t len = VXGetBE32(&bytes[end]);
        const bool last = std::memcmp(&bytes[end + 4], "IEND", 4) == 0;
        end += 12 + len;
        if (last) break;
      }
      const fs::path png = TempDir() / ("slot" + std::to_string(found++) + ".png");
      WriteFile(png, std::vector<uint8_t>(bytes.begin() + long(i), bytes.begin() + long(end)));
      EXPECT_EQ(std::system(("pngcheck -q " + png.string() + " >/dev/null").c_str()), 0) << png;
    }
    // Two PNG slots are expected: the alpha picture and the memo's. The template's picture is not
    // written.
    EXPECT_EQ(found, 2);  // the alpha picture and the memo's; the template's is not written
  }
}

// A reader written from the stream's tables alone (tests/vect/vxv_reader.py)
// finds every field where the layer put it.
TEST_F(VectTest, AnIndependentReaderFindsEveryField) {
  // The Python reader is the reference here, so without python3 the whole test is skipped rather
  // than partly run.
  if (!HaveTool("python3")) GTEST_SKIP() << "python3 is not installed";
  TVexlaneVect* v = NewVect();
  auto alpha = Picture(16, 12, 40, true);
  auto plain = Picture(9, 9, 80, false);
  MakeEveryKind(v, alpha.get(), plain.get());
  const fs::path file = TempDir() / "independent.vxv", out = TempDir() / "independent.txt";
  v->SaveToFileVXV(file.string(), -3);
  // The reader prints one line for the header and then one per object, in stream order; the
  // assertions below rely on that shape.
  const std::string cmd = "python3 " + std::string(VX_SOURCE_DIR) + "/tests/vect/vxv_reader.py " + file.string() +
                          " > " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  ASSERT_EQ(int(lines.size()), v->ObjectsCount() + 1);
  const std::string size = std::to_string(fs::file_size(file));
  // "length" is the header's field and "size" is the file size the reader measured; both must
  // equal the real size.
  EXPECT_NE(lines[0].find("\"length\": " + size), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find("\"size\": " + size), std::string::npos);
  EXPECT_NE(lines[0].find("\"scale\": 1.75"), std::string::npos);
  auto has = [&](int i, const std::string& part) {
    EXPECT_NE(lines[size_t(i) + 1].find(part), std::string::npos) << "object " << i << " lacks " << part << "\n"
                                                                  << lines[size_t(i) + 1];
  };
  // Builds a list the way Python's JSON writes one, for example {3, 4} becomes "[3, 4]".
  auto list = [](std::initializer_list<long long> v) {
    std::string r = "[";
    for (long long x : v) r += (r.size() > 1 ? ", " : "") + std::to_string(x);
    return r + "]";
  };
  for (int i = 0; i < v->ObjectsCount(); ++i) {
    const int32_t h = v->GetObjFromIndex(i);
    const TVXVObject& o = *v->GetObjRecord(h);
    has(i, "\"handle\": " + std::to_string(h));
    has(i, "\"kind\": " + std::to_string(int(o.Kind)));
    has(i, "\"rect\": " + list({o.x1, o.y1, o.x2, o.y2}));
    has(i, "\"name\": \"" + v->GetObjName(h) + "\"");
    has(i, "\"penwidth\": " + std::to_string(o.PenWidth));
    has(i, "\"pencolor\": " + std::to_string(o.PenColor));
    has(i, "\"brushcolor\": " + std::to_string(o.BrushColor));
    has(i, "\"transparency\": " + std::to_string(o.Transparency));
    has(i, "\"style\": " + std::to_string(o.Style));
    has(i, "\"blend\": " + std::to_string(int(o.BlendOperation)));
    has(i, "\"shadow\": [" + std::to_string(int(o.softShadow.Enabled)));
    has(i, "\"userdata\": " + [&] {
      std::string r = "[";
      for (uint8_t b : o.UserDataBlock) r += (r.size() > 1 ? ", " : "") + std::to_string(b);
      return r + "]";
    }());
    if (o.Text && !o.Text->empty()) {
      std::string t;  // as JSON writes it
      // Only the newline is escaped, because it is the only character in these texts that JSON
      // escapes; the other characters, non-ASCII included, are compared as raw UTF-8.
      for (char c : VXUTF16ToUTF8(*o.Text)) t += c == '\n' ? std::string("\\n") : std::string(1, c);
      has(i, "\"text\": \"" + t + "\"");
    }
    // Bitmap objects are excluded even when they have a font, so the reader is not asked for font
    // fields on them.
    if (o.LogFont && o.Kind != vxkBITMAP) {
      has(i, "\"face\": \"" + v->GetObjFontName(h) + "\"");
      has(i, "\"height\": " + std::to_string(o.LogFont->lfHeight));
      has(i, "\"escapement\": " + std::to_string(o.LogFont->lfEscapement));
    }
    switch (o.Kind) {
      case vxkLINE:
        has(i, "\"shapes\": " + list({o.BeginShape, o.EndShape, o.ShapeWidth, o.ShapeHeight}));
        break;
      case vxkBOX:
        // The box's shadow from MakeEveryKind: enabled, radius 4.25, offsets -3 and 6, intensity
        // 70 and colour 1, 2, 3.
        has(i, "\"shadow\": [1, 4.25, -3, 6, 70, [1, 2, 3]]");
        break;
      case vxkARC:
        has(i, "\"angles\": [0.5, 2.75]");
        break;
      case vxkBITMAP:
        has(i, "\"bitmap\": " + list({o.BitmapIdx, 1}));
        break;
      case vxkTEXT:
        has(i, "\"curve\": [[0.0, 0.5], [0.5, 0.1], [1.0, 0.5]]");
        // The 5 given to SetObjTextCurveCharRot.
        has(i, "\"charrot\": 50");
        has(i, "\"keepalign\": 1");
        has(i, "\"align\": 1");
        break;
      case vxkRULER:
        has(i, "\"ruler\": [5, 3]");
        break;
      case vxkPOLYLINE:
        has(i, "\"points\": [[3, 4], [100, 9], [60, 80], [-5, 30]]");
        // The polyline's bounding box from its points: the smallest x is -5, the smallest y is 4,
        // the largest x is 100 and the largest y is 80.
        has(i, "\"base\": [-5, 4, 100, 80]");
        has(i, "\"closed\": 1");
        break;
      case vxkANGLE:
        has(i, "\"anglepoints\": [[10, 10], [40, 40], [90, 15]]");
        break;
      case vxkMEMO:
        // Twelve references, one per text unit; the thirteenth set by MakeEveryKind is not
        // written.
        has(i, "\"refs\": [0, 0, 1, 1, 1, 0, 0, 1, 1, 1, 1, 1]");
        has(i, "\"name\": \"DejaVu Serif\"");
        has(i, "\"name\": \"Caf\xC3\xA9\"");
        // The top margin of 2.5 set in MakeEveryKind sits in the second place of the four.
        has(i, "\"margins\": [0.0, 2.5, 0.0, 0.0]");
        has(i, "\"bitmap\": [" + std::to_string(o.BitmapIdx));
        break;
      case vxkLINELABEL:
        // Label colour, brush style, position and border; the brush style is left at its default
        // by MakeEveryKind.
        has(i, "\"label\": " + list({0x00FFFF, bsSolid, vxlBegin, vxlRoundRect}));
        break;
      default:
        break;
    }
  }
}

TEST_F(VectTest, OneObjectOrNone) {
  TVexlaneVect* v = NewVect();
  // Three boxes with handles 0, 1 and 2 and IDs 10, 11 and 12, so the ID shows which box a save
  // kept.
  for (int i = 0; i < 3; ++i) v->SetObjID(v->AddNewObject(vxkBOX, TRect{i, i, 9, 9}, 0, false), 10 + i);
  struct TCase {
    int32_t Handle;
    int32_t Count;
  };
  // Handle 1 saves only that object; -3 and -4 save all three; -1 and -2 save none.
  for (const TCase& c : {TCase{1, 1}, TCase{-3, 3}, TCase{-4, 3}, TCase{-1, 0}, TCase{-2, 0}}) {
    TVexlaneVect* w = NewVect();
    ASSERT_TRUE(Load(w, Save(v, c.Handle)));
    EXPECT_EQ(w->ObjectsCount(), c.Count) << c.Handle;
    if (c.Count == 1) {
      // The saved box was handle 1, whose ID is 11; in the new layer it is handle 0.
      EXPECT_EQ(w->GetObjID(0), 11);
    }
  }
}

TEST_F(VectTest, AppendingKeepsWhatIsThereAndBlocksFollowOneAnother) {
  TVexlaneVect* v = NewVect();
  auto p1 = Picture(6, 6, 1, false), p2 = Picture(5, 7, 2, true);
  v->SetObjBitmap(v->AddNewObject(vxkBITMAP, TRect{0, 0, 9, 9}, 0, false), p1.get());
  TVexlaneVect* u = NewVect();
  u->SetObjBitmap(u->AddNewObject(vxkBITMAP, TRect{0, 0, 9, 9}, 0, false), p2.get());
  // Two blocks in one stream, read one after the other.
  TMemoryStream m;
  // Both blocks go into the same memory stream one after the other, so the second read must begin
  // exactly where the first ends.
  v->SaveToStreamVXV(&m, -3);
  u->SaveToStreamVXV(&m, -3);
  m.SetPosition(0);
  TVexlaneVect* w = NewVect();
  // The first load replaces and the second appends, so both bitmaps end up in one layer.
  ASSERT_TRUE(w->LoadFromStreamVXV(&m, false));
  ASSERT_TRUE(w->LoadFromStreamVXV(&m, true));
  // Both reads together consumed exactly the two blocks, with nothing left over.
  EXPECT_EQ(m.Position(), m.Size());
  ASSERT_EQ(w->ObjectsCount(), 2);
  EXPECT_TRUE(VXBitmapsEqual(w->GetObjBitmap(0), p1.get()));
  EXPECT_TRUE(VXBitmapsEqual(w->GetObjBitmap(1), p2.get()));
  EXPECT_TRUE(VXBitmapsEqual(w->GetObjBitmap(-1), v->GetObjBitmap(-1)));  // the template keeps its own
}

// The section is read through a window as it inflates: fields longer than
// the window's pieces and records across piece edges come whole, and the
// next block starts where the first one ends.
TEST_F(VectTest, SectionsLongerThanTheReadWindow) {
  // Big fields placed among thousands of small records, so the text, the points and the name cross
  // the edges of the window pieces at varying offsets.
  TVexlaneVect* v = NewVect();
  uint32_t seed = 7;
  // A linear congruential generator with a fixed seed, so the data is the same on every run;
  // shifting out the low 8 bits drops its weakest bits.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  // 100,000 UTF-16 units, that is 200,000 bytes of text in one field.
  std::u16string text(100000, u' ');
  for (char16_t& c : text) c = char16_t(u'a' + next() % 26);
  std::vector<TPoint> points(30000);
  for (TPoint& p : points) p = TPoint{int32_t(next() % 5000), int32_t(next() % 5000)};
  // Boxes 0–2999 come before the text at index 3000; boxes 3001–6000 follow, and the polyline is
  // index 6001.
  for (int i = 0; i < 3000; ++i) v->AddNewObject(vxkBOX, TRect{i, 1, i + 9, 9}, TColor(i), false);
  const int32_t t = v->AddNewObject(vxkTEXT, TRect{0, 0, 90, 20}, 0, false);
  v->SetObjText(t, text);
  for (int i = 0; i < 3000; ++i) v->AddNewObject(vxkBOX, TRect{i, 2, i + 9, 9}, TColor(i), false);
  const int32_t p = v->AddNewObject(vxkPOLYLINE, TRect{0, 0, 5000, 5000}, 0, false);
  v->SetObjPolylinePoints(p, points);
  // A 70,000-byte name on the same record as the 30,000 points.
  v->SetObjName(p, std::string(70000, 'n'));
  TVexlaneVect* u = NewVect();
  u->AddNewObject(vxkELLIPSE, TRect{3, 4, 50, 60}, 0x123456, false);
  TMemoryStream m;
  v->SaveToStreamVXV(&m, -3);
  u->SaveToStreamVXV(&m, -3);
  m.SetPosition(0);
  TVexlaneVect* w = NewVect();
  ASSERT_TRUE(w->LoadFromStreamVXV(&m, false));
  ASSERT_EQ(w->ObjectsCount(), v->ObjectsCount());
  EXPECT_EQ(w->GetObjText(w->GetObjFromIndex(3000)), text);
  const int32_t wp = w->GetObjFromIndex(6001);
  EXPECT_EQ(w->GetObjRecord(wp)->PolyPoints, points);
  EXPECT_EQ(w->GetObjName(wp), std::string(70000, 'n'));
  auto corners = [](TVexlaneVect* x, int i) {
    const TVXVObject& o = *x->GetObjRecord(x->GetObjFromIndex(i));
    return TRect{o.x1, o.y1, o.x2, o.y2};
  };
  // Boxes on both sides of the text, and the last box before the polyline, keep their corners.
  for (int i : {0, 1234, 2999, 3001, 4567, 6000}) EXPECT_EQ(corners(w, i), corners(v, i)) << i;
  EXPECT_EQ(Save(w), Save(v));
  // The second block, a single ellipse, is read from where the first block ended.
  ASSERT_TRUE(w->LoadFromStreamVXV(&m, true));
  EXPECT_EQ(m.Position(), m.Size());
  ASSERT_EQ(w->ObjectsCount(), v->ObjectsCount() + 1);
  const int32_t e = w->GetObjFromIndex(w->ObjectsCount() - 1);
  EXPECT_EQ(w->GetObjKind(e), vxkELLIPSE);
  EXPECT_EQ(w->GetObjPenColor(e), TColor(0x123456));
}

TEST_F(VectTest, ProbeAndFileType) {
  struct TCase {
    const char* Head;
    bool Is;
  };
  for (const TCase& c : {TCase{"VXVU", true}, TCase{"VXV1", true}, TCase{"VXVK", true}, TCase{"VXV0", false},
                         TCase{"VXVV", false}, TCase{"VXv1", false}, TCase{"VX", false}}) {
    // Two leading bytes, so the probe must look from the current position rather than from 0 and
    // put the position back.
    std::string bytes = std::string("..") + c.Head + "rest";
    TVXMemStream s(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(2);
    // Only the three listed versions pass; a lowercase letter, an unknown version byte or a
    // too-short head fail.
    EXPECT_EQ(VXIsVxvStream(&s), c.Is) << c.Head;
    EXPECT_EQ(s.Position(), 2);
  }
  TVexlaneVect* v = NewVect();
  v->AddNewObject(vxkBOX, TRect{1, 2, 3, 4}, 0, false);
  for (const char* name : {"objects.dat", "objects", "objects.vxv"}) {
    const fs::path file = TempDir() / name;
    v->SaveToFileVXV(file.string(), -3);
    // The same format code comes back for all three names, so detection goes by content and not by
    // the file's extension.
    EXPECT_EQ(VXFindFileFormat(file.string(), false), 25) << name;
    TVXWideFileStream f(file.string(), fmOpenRead);
    EXPECT_EQ(VXFindStreamFormat(&f), 25) << name;
  }
  // A PNG is not a block: false, and the name and type are recorded.
  const fs::path png = TempDir() / "picture.png";
  // A valid picture file that is not a block, to check that the load refuses it without touching
  // the layer.
  auto p = Picture(4, 4, 0, false);
  TVexlaneIO::CreateFromBitmap(p.get())->SaveToFilePNG(png.string());
  // true would append; the failed load must leave the one existing object in place.
  EXPECT_FALSE(v->LoadFromFileVXV(png.string(), true));
  EXPECT_EQ(v->ObjectsCount(), 1);
  // The file name and type are recorded even though the load failed.
  EXPECT_EQ(v->IO()->Params().FileName(), png.string());
  EXPECT_EQ(v->IO()->Params().FileType(), 25);
  // A missing file and an empty name both return false instead of raising.
  EXPECT_FALSE(v->LoadFromFileVXV((TempDir() / "missing.vxv").string(), true));
  EXPECT_FALSE(v->LoadFromFileVXV("", true));
}

TEST_F(VectTest, SavingAFileWritesItWholeOrNotAtAll) {
  TVexlaneVect* v = NewVect();
  v->AddNewObject(vxkBOX, TRect{1, 2, 3, 4}, 0, false);
  // A target that cannot be written: the save raises and nothing is left.
  const fs::path dir = TempDir() / "a folder.vxv";
  // A directory with the block's extension, so the save fails at the point of writing.
  fs::create_directories(dir);
  EXPECT_ANY_THROW(v->SaveToFileVXV(dir.string(), -3));
  EXPECT_TRUE(fs::is_directory(dir));
  // The failed save left no temporary file behind in the test directory.
  for (const auto& e : fs::directory_iterator(TempDir())) EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos);
  // Over an old file: the new block, whole.
  const fs::path target = TempDir() / "replaced.vxv";
  // An old three-byte file that the save must replace entirely, not write over in part.
  WriteFile(target, {1, 2, 3});
  v->SaveToFileVXV(target.string(), -3);
  // The file now holds exactly the in-memory save, with no bytes of the old file left.
  EXPECT_EQ(ReadFile(target), Save(v));
  // An empty name writes nothing and must not raise, or the test fails here.
  v->SaveToFileVXV("", -3);  // nothing
}

// A kind-0 object is written as a group head without members: it makes no
// object when read, and the records after it are read as they were.
TEST_F(VectTest, AnObjectWithoutKindIsAnEmptyGroup) {
  // Box, empty kind, then line: the line's record comes after the group head.
  TVexlaneVect* v = NewVect();
  v->AddNewObject(vxkBOX, TRect{1, 1, 5, 5}, 0, false);
  v->AddNewObject(vxkNONE, TRect{1, 1, 2, 2}, 0, false);
  v->SetObjName(v->AddNewObject(vxkLINE, TRect{7, 8, 9, 10}, 0, false), "after");
  TVexlaneVect* w = NewVect();
  EXPECT_TRUE(Load(w, Save(v)));
  // The box and the line load; the kind-0 record adds nothing.
  ASSERT_EQ(w->ObjectsCount(), 2);
  EXPECT_EQ(w->GetObjName(1), "after");
  EXPECT_EQ(w->GetObjRecord(1)->x2, 9);
}

// Every prefix of a block loads the objects read whole before the cut.
TEST_F(VectTest, TruncatedBlocksLoadAPrefix) {
  // The template's picture is cleared, so the block has no picture slots and the cuts fall in the
  // header or in the section.
  TVexlaneVect* v = NewVect();
  v->SetObjBitmap(-1, nullptr);
  auto alpha = Picture(6, 5, 40, true);
  auto plain = Picture(4, 4, 80, false);
  MakeEveryKind(v, alpha.get(), plain.get());
  // Stored (not deflated) would make prefixes of records; the section is
  // one zlib stream, so a cut inside it ends the block at a record boundary
  // of what inflates.
  const std::vector<uint8_t> full = Save(v);
  const int n = v->ObjectsCount();
  TVexlaneVect* w = NewVect();
  int lastCount = 0;
  // Every cut from 0 bytes up to one short of the whole block is tried on the same layer, so each
  // load must replace what the last one left.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    const std::vector<uint8_t> part(full.begin(), full.begin() + long(cut));
    const bool ok = Load(w, part);
    // Every strict prefix is reported as incomplete, even when it yields objects.
    ASSERT_FALSE(ok) << cut;
    ASSERT_LE(w->ObjectsCount(), n);
    // Longer prefixes never give fewer objects.
    ASSERT_GE(w->ObjectsCount(), lastCount) << cut;  // longer prefixes never give fewer
    lastCount = w->ObjectsCount();
    // The objects made are the first ones, in order.
    for (int i = 0; i < w->ObjectsCount(); ++i)
      ASSERT_EQ(w->GetObjKind(w->GetObjFromIndex(i)), v->GetObjKind(v->GetObjFromIndex(i))) << cut;
  }
  // Only the whole block loads as complete, and it gives every object.
  EXPECT_TRUE(Load(w, full));
  EXPECT_EQ(w->ObjectsCount(), n);
}

// Builds a version "U" block of the given section bytes and slot bytes.
std::vector<uint8_t> Block(const std::vector<uint8_t>& Slots, int32_t SlotCount, const std::vector<uint8_t>& Section) {
  // A header with the length field written as zero, a scale of 1.0 and the given slot count,
  // followed by the slot bytes as given and the section deflated. The count is passed separately
  // from the bytes, so a test can make them disagree.
  TBlockWriter w;
  w.Raw("VXVU");
  w.I32(0);
  w.F64(1);
  w.I32(SlotCount);
  w.Raw(Slots);
  w.Raw(VXTestDeflate(Section));
  return w.B;
}

TEST_F(VectTest, HostileCountsAndNesting) {
  TBlockWriter box;  // one good box record
  // A record whose name is "b", followed by one trailing byte.
  box.Common(0, 1, 2, 3, 4, 2, "b", 5, 0);
  box.U8(1);
  // Puts a record count ahead of the record bytes, as the section starts.
  auto withCount = [&](int32_t Count, const std::vector<uint8_t>& Rest) {
    TBlockWriter s;
    s.I32(Count);
    s.Raw(Rest);
    return s.B;
  };
  // A record whose text claims 2^31 - 1 characters, after one good box.
  TBlockWriter text;
  // Follows the good box, so the expected result is that one object is kept.
  text.Common(1, 0, 0, 9, 9, 6, "t", 0, 0);
  text.U8(0), text.U8(0);
  // 0x7FFFFFFF is 2,147,483,647 characters, far beyond what the section holds.
  text.I32(0x7FFFFFFF);
  TBlockWriter poly;
  poly.Common(1, 0, 0, 9, 9, 8, "p", 0, 0);
  poly.U8(1);
  poly.I32(0x7FFFFFFF);
  TBlockWriter name;
  // A record written field by field whose last field claims a name of 2,147,483,647 bytes.
  name.I32(1), name.I32(0), name.I32(0), name.I32(1), name.I32(1);
  name.U8(2), name.U8(0), name.U8(0), name.I32(0);
  name.U8(0), name.F64(3), name.I32(0), name.I32(0), name.I32(100), name.U8(0), name.U8(0), name.U8(0);
  name.I32(0x7FFFFFFF);
  std::vector<uint8_t> boxThen = box.B;
  struct TCase {
    const char* What;
    std::vector<uint8_t> Bytes;
    int Objects;
  };
  std::vector<uint8_t> manySlots;
  {
    // A header claiming 2,147,483,647 picture slots, with only one 4-byte zero after it.
    TBlockWriter w;
    w.Raw("VXVU");
    w.I32(0);
    w.F64(1);
    w.I32(0x7FFFFFFF);
    w.I32(0);
    manySlots = w.B;
  }
  // The expected counts: a record read whole before the bad field stays (1); a bad slot count or
  // record count makes nothing (0). "2^31 - 1 records" has only one box behind it, so one object
  // is made and the load still reports failure.
  const std::vector<TCase> cases = {
      {"2^31 - 1 slots", manySlots, 0},
      {"2^31 - 1 records", Block({}, 0, withCount(0x7FFFFFFF, box.B)), 1},
      {"a text of 2^31 - 1 characters", Block({}, 0, withCount(2, [&] {
                                                   auto b = box.B;
                                                   b.insert(b.end(), text.B.begin(), text.B.end());
                                                   return b;
                                                 }())),
       1},
      {"2^31 - 1 polyline points", Block({}, 0, withCount(2, [&] {
                                              auto b = box.B;
                                              b.insert(b.end(), poly.B.begin(), poly.B.end());
                                              return b;
                                            }())),
       1},
      {"a name of 2^31 - 1 bytes", Block({}, 0, withCount(1, name.B)), 0},
      {"a negative record count", Block({}, 0, withCount(-5, box.B)), 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TVexlaneVect* v = NewVect();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Load(v, c.Bytes));
    EXPECT_EQ(v->ObjectsCount(), c.Objects);
    // Each case finishes in under five seconds, so the claimed sizes must not drive allocations or
    // loops on their own.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  }
  // 200,000 nested groups: the read stops at the depth limit.
  TBlockWriter nest;
  // One top-level record, then 200,000 group heads each claiming one member, so each head nests
  // inside the one before it.
  nest.I32(1);
  for (int i = 0; i < 200000; ++i) {
    nest.Common(0, 0, 0, 0, 0, 0, "", 0, 0, 0, 1);
    nest.U8(1);
  }
  TVexlaneVect* v = NewVect();
  EXPECT_FALSE(Load(v, Block({}, 0, nest.B)));
  EXPECT_EQ(v->ObjectsCount(), 0);
  // A picture slot that cannot be read stops the load before any object.
  TBlockWriter bad;
  // One slot that starts with the PNG signature and then breaks off.
  bad.I32(1);
  bad.Raw(std::string("\x89PNG\r\n\x1a\nbroken"));
  TVexlaneVect* p = NewVect();
  EXPECT_FALSE(Load(p, Block(bad.B, 1, withCount(1, box.B))));
  EXPECT_EQ(p->ObjectsCount(), 0);
  // The failed slot does not remove the template's picture.
  ASSERT_NE(p->GetObjBitmap(-1), nullptr);  // the template keeps its picture
  // A bitmap index naming no slot becomes -1.
  TBlockWriter pic;
  // A bitmap record pointing at slot 7 in a block with no slots at all.
  pic.I32(1);
  pic.Common(0, 0, 0, 9, 9, 5, "", 0, 0);
  pic.I32(7), pic.U8(0), pic.I32(0), pic.U8(1);
  TVexlaneVect* q = NewVect();
  // The load still succeeds; only the index is dropped, to -1.
  EXPECT_TRUE(Load(q, Block({}, 0, pic.B)));
  EXPECT_EQ(q->GetObjRecord(0)->BitmapIdx, -1);
  // An unregistered extended class stops the read at that record.
  TBlockWriter ext;
  // Two records: the good box, then an extended record naming the class "Unknown" (seven bytes,
  // preceded by its length of 7).
  ext.I32(2);
  ext.Raw(box.B);
  ext.Common(1, 0, 0, 9, 9, 12, "", 0, 0);
  ext.U8(0), ext.U8(0), ext.I32(0), ext.U8(0), ext.I32(0), ext.U8(0);
  ext.U8(1);
  ext.U8(1);
  ext.I32(7);
  ext.Raw(std::string("Unknown"));
  TVexlaneVect* e = NewVect();
  EXPECT_FALSE(Load(e, Block({}, 0, ext.B)));
  // The box before the unknown class is kept.
  EXPECT_EQ(e->ObjectsCount(), 1);
}

// A block of many small objects: the object list grows geometrically, so
// twice the objects cost a few more large allocations, not twice as many.
TEST_F(VectTest, ManySmallObjectsGrowTheStoreGeometrically) {
  // One small box record reused for every object, so the only thing that changes between the runs
  // is the count.
  TBlockWriter box;
  box.Common(0, 1, 2, 3, 4, 2, "", 5, 0);
  box.U8(1);
  std::vector<int> counts;
  for (const int32_t n : {20000, 40000}) {
    TBlockWriter section;
    section.I32(n);
    for (int32_t i = 0; i < n; ++i) section.Raw(box.B);
    const std::vector<uint8_t> block = Block({}, 0, section.B);
    TVexlaneVect* v = NewVect();
    // The counter is zeroed and the gate opened only around the load, so building the block is not
    // measured.
    LargeAllocations = 0;
    CountingLarge = true;
    const bool whole = Load(v, block);
    CountingLarge = false;
    EXPECT_TRUE(whole);
    EXPECT_EQ(v->ObjectsCount(), n);
    EXPECT_EQ(v->GetObjRecord(n - 1)->x2, 3);
    counts.push_back(LargeAllocations);
    // The layer is freed within the loop, so its stores are gone before the larger run is
    // measured.
    delete v;
  }
  SCOPED_TRACE(std::to_string(counts[0]) + " and " + std::to_string(counts[1]) + " large allocations");
  // Doubling from 20,000 to 40,000 objects may cost at most 8 more large allocations; doubling
  // growth adds about one per store. The cap of 64 bounds the total.
  EXPECT_LE(counts[1], counts[0] + 8);
  EXPECT_LE(counts[1], 64);
}

// The records of a large drawing live in slabs of 2 MiB (a few thousand
// records each); deleting objects in any order, and then the layer, gives
// the slabs back but one, and records made afterwards are whole.
TEST_F(VectTest, ManySmallObjectsGiveTheirSlabsBack) {
  // The slab count before this layer exists, so slabs held by other layers are not counted.
  const size_t before = VXVObjectSlabs();
  TBlockWriter box;
  box.Common(0, 1, 2, 3, 4, 2, "", 5, 0);
  box.U8(1);
  const int32_t n = 12000;
  TBlockWriter section;
  section.I32(n);
  for (int32_t i = 0; i < n; ++i) section.Raw(box.B);
  TVexlaneVect* v = NewVect();
  ASSERT_TRUE(Load(v, Block({}, 0, section.B)));
  const size_t loaded = VXVObjectSlabs();
  // A zero count means this build makes no slabs, and the test has nothing to check.
  if (loaded == 0) GTEST_SKIP() << "records come from the ordinary heap in this build";
  // 12,000 records at a few thousand per slab need at least three new slabs.
  EXPECT_GE(loaded, before + 3);
  // Every third object goes, then the rest in reverse order of handles.
  for (int32_t i = n - 1; i >= 0; i -= 3) v->RemoveObject(v->GetObjFromIndex(i));
  // The loop removed indexes 11999, 11996 and so on down to 2, that is (12000 + 2) / 3 = 4000
  // objects. Going from the top keeps the lower indexes valid while it removes.
  EXPECT_EQ(v->ObjectsCount(), n - (n + 2) / 3);
  for (int32_t i = 0; i < 100; ++i) {
    // New boxes may land in slots that were freed; y2 checks that each new record is whole.
    const int32_t h = v->AddNewObject(vxkBOX, TRect{i, i, i + 10, i + 20}, 0xFF);
    EXPECT_EQ(v->GetObjRecord(h)->y2, i + 20);
  }
  delete v;
  // After the layer is deleted, at most one slab beyond the starting count remains.
  EXPECT_LE(VXVObjectSlabs(), before + 1);
}

TEST_F(VectTest, ChangedBytesLoadWithoutFault) {
  TVexlaneVect* v = NewVect();
  auto alpha = Picture(6, 5, 40, true);
  auto plain = Picture(4, 4, 80, false);
  MakeEveryKind(v, alpha.get(), plain.get());
  const std::vector<uint8_t> full = Save(v);
  // The section inflated, changed, and deflated again, so that the changes
  // reach the records.
  const size_t sectionAt = [&] {
    // Searches backwards from the end for the zlib header bytes 0x78 0x9C, past the 20-byte
    // header. The section follows the picture slots, whose PNG data holds zlib streams of its own,
    // so the last match is taken.
    for (size_t i = full.size() - 2; i > 20; --i)
      if (full[i] == 0x78 && full[i + 1] == 0x9C) return i;
    return size_t(0);
  }();
  ASSERT_GT(sectionAt, 0u);
  // The section is inflated with room for up to 1 MiB.
  const std::vector<uint8_t> section = VXTestInflate(&full[sectionAt], full.size() - sectionAt, 1 << 20);
  ASSERT_FALSE(section.empty());
  std::mt19937 rng(12345);
  TVexlaneVect* w = NewVect();
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> s = section;
    // One to four random bytes are changed, cycling with the round number.
    for (int k = 0; k < 1 + round % 4; ++k) s[rng() % s.size()] = uint8_t(rng());
    std::vector<uint8_t> bytes(full.begin(), full.begin() + long(sectionAt));
    const std::vector<uint8_t> z = VXTestDeflate(s);
    bytes.insert(bytes.end(), z.begin(), z.end());
    // The result is ignored; the load must return without fault whatever it decides.
    Load(w, bytes);
    // Changed counts may add objects, but no more than 64 beyond the original.
    ASSERT_LE(w->ObjectsCount(), v->ObjectsCount() + 64);
  }
  // And the raw bytes changed, header and pictures included.
  for (int round = 0; round < 300; ++round) {
    // One random byte anywhere in the whole block: the header, the length, the slot count, the PNG
    // data or the zlib framing.
    std::vector<uint8_t> bytes = full;
    bytes[rng() % bytes.size()] = uint8_t(rng());
    Load(w, bytes);
  }
}

TEST_F(VectTest, ObjectUndo) {
  TVexlaneVect* v = NewVect();
  const int32_t a = v->AddNewObject(vxkBOX, TRect{0, 0, 5, 5}, 0, false);
  // The first snapshot holds one box; with the limit of 1 the next save drops it.
  v->ObjSaveUndo();
  v->AddNewObject(vxkBOX, TRect{0, 0, 6, 6}, 0, false);
  v->ObjSaveUndo();  // limit 1: only this one stays
  EXPECT_EQ(v->ObjUndoCount(), 1);
  v->RemoveAllObjects();
  // Undo after removing everything restores the two boxes of the kept snapshot.
  v->ObjUndo();
  EXPECT_EQ(v->ObjectsCount(), 2);
  EXPECT_TRUE(v->ObjCanUndo());  // undoing keeps the snapshot

  // Raising the limit to 5 lets two snapshots be kept below.
  v->SetObjUndoLimit(5);
  v->ObjClearAllUndo();
  // Removes the second box, leaving only handle a.
  v->RemoveObject(1);
  v->ObjSaveUndo();  // older: one object
  v->AddNewObject(vxkLINE, TRect{0, 0, 9, 9}, 0, false);
  v->AddNewObject(vxkLINE, TRect{0, 0, 9, 9}, 0, false);
  v->ObjSaveUndo();  // newer: three objects
  // With two snapshots, 2 is out of range and changes nothing.
  v->ObjUndoAt(2);   // nothing
  EXPECT_EQ(v->ObjectsCount(), 3);
  // Index 1 is the older snapshot, with one object, so undo counts back from the newest at 0.
  v->ObjUndoAt(1);
  EXPECT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(v->GetObjKind(a), vxkBOX);
  EXPECT_EQ(v->ObjUndoCount(), 2);
  // Clears one snapshot, leaving one of the two.
  v->ObjClearUndo();
  EXPECT_EQ(v->ObjUndoCount(), 1);

  // Automatic steps before removals.
  v->ObjClearAllUndo();
  // With automatic undo, a removal saves a snapshot before it removes, so one step exists
  // afterwards.
  v->SetObjAutoUndo(true);
  v->RemoveObject(a);
  EXPECT_EQ(v->ObjUndoCount(), 1);
  v->ObjUndo();
  EXPECT_EQ(v->ObjectsCount(), 1);
  EXPECT_EQ(v->ObjUndoCount(), 1);  // the load itself records nothing

  // Shared: the processing component's undo brings removed objects back.
  v->SetObjUndoMode(vxumShared);
  // In shared mode the layer keeps no steps of its own: the removal below goes to the processing
  // component's undo instead.
  v->ObjClearAllUndo();
  v->AddNewObject(vxkELLIPSE, TRect{0, 0, 9, 9}, 0, false);
  v->RemoveAllObjects();
  EXPECT_EQ(v->ObjUndoCount(), 0);
  EXPECT_EQ(v->ObjectsCount(), 0);
  v->Proc()->Undo();
  // Both the restored box and the ellipse come back.
  EXPECT_EQ(v->ObjectsCount(), 2);
}

// Stores Value as four raw bytes in machine byte order; a load counts as good only if all four are
// read.
class TCounterObject : public TVXExtendedObject {
 public:
  int32_t Value = 0;
  void SaveToStream(TStream* Stream) override { Stream->WriteBuffer(&Value, 4); }
  bool LoadFromStream(TStream* Stream) override { return Stream->Read(&Value, 4) == 4; }
};

TEST_F(VectTest, ModuleHooksAndExtendedObjects) {
  // Both formats are registered by the library, so they are non-zero.
  EXPECT_NE(VXVectClipboardFormat(), 0u);
  EXPECT_NE(VXTextMemoClipboardFormat(), 0u);
  // Registering the same names returns the same ids, which shows the library registered these
  // names.
  EXPECT_EQ(RegisterClipboardFormatW("VEXLANE VECT"), VXVectClipboardFormat());
  EXPECT_EQ(RegisterClipboardFormatW("VEXLANE TEXTMEMO"), VXTextMemoClipboardFormat());
  // Before registration the name creates nothing.
  EXPECT_EQ(VXCreateExtendedObject("TCounterObject"), nullptr);
  VXRegisterExtendedObjectClass<TCounterObject>("TCounterObject");
  ASSERT_NE(VXCreateExtendedObject("TCounterObject"), nullptr);

  TVexlaneVect* v = NewVect();
  // The template (handle -1) is set to the extended kind with this class, so AddNewObject(false)
  // builds a TCounterObject from it.
  v->SetExtendedObjectToPut("TCounterObject");
  v->SetObjKind(-1, vxkEXTENDED);
  const int32_t h = v->AddNewObject(false);
  auto* x = dynamic_cast<TCounterObject*>(v->GetObjExtendedObject(h));
  ASSERT_NE(x, nullptr);
  // The new object knows its handle and its layer.
  EXPECT_EQ(x->fHOBJ, h);
  EXPECT_EQ(x->fParent, v);
  EXPECT_EQ(x->Value, 0);  // a clone carries no data
  x->Value = 4242;
  v->SetObjText(h, u"ext");
  TVexlaneVect* w = NewVect();
  // The loaded object's four bytes come from SaveToStream/LoadFromStream above, so Value must come
  // back as 4242.
  ASSERT_TRUE(Load(w, Save(v)));
  auto* y = dynamic_cast<TCounterObject*>(w->GetObjExtendedObject(0));
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->Value, 4242);
  EXPECT_EQ(y->fParent, w);
  EXPECT_EQ(w->GetObjText(0), u"ext");

  // Shut-down frees the registry; start-up makes an empty one.
  const uint32_t format = VXVectClipboardFormat();
  // Shut-down removes the registry, while the clipboard format id keeps its value.
  VXLibraryHooks.VectShutdown();
  EXPECT_FALSE(VXExtendedObjectRegistryExists());
  EXPECT_EQ(VXVectClipboardFormat(), format);
  VXLibraryHooks.VectStartup();
  EXPECT_TRUE(VXExtendedObjectRegistryExists());
  // The registry after start-up is empty, so a class must be registered again before it can be
  // created.
  EXPECT_EQ(VXCreateExtendedObject("TCounterObject"), nullptr);
}

}  // namespace
