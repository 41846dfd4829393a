// Image annotations with vector-object layers: Wang marks and the library's
// own block as objects and back, and drawn onto bitmaps.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/vxdefs.h"
#include "io/annotations.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "vect_fixture.h"
#include "view/vexlaneview.h"

namespace {

namespace fs = std::filesystem;

// A Wang block written here from the published layout.
class TWangWriter {
 public:
  // The header is two 32-bit values in host byte order, the second being the format value 1.
  TWangWriter() {
    I32(0);
    I32(1);  // format value 1: no extra bytes in the named blocks
  }
  // Each field goes to a fixed offset of the 164-byte attributes body that Attributes writes;
  // colours are stored blue, green, red.
  struct Mark {
    int32_t type = 0;
    int32_t bounds[4] = {};
    uint8_t color1[3] = {};  // blue, green, red
    uint8_t color2[3] = {};
    int32_t highlighting = 0;
    uint32_t lineSize = 0;
    int32_t lfHeight = 0, lfWeight = 0;
    uint8_t italic = 0;
    std::string face;
  };
  // Writes block type 5 and length 164, then a zero-filled body; only the fields set here get
  // bytes, everything else stays zero. The face name is cut to 31 bytes into a zeroed area, so a
  // terminating zero always follows it.
  void Attributes(const Mark& m) {
    I32(5);
    I32(164);
    const size_t at = b.size();
    b.resize(at + 164, 0);
    auto put = [&](size_t off, int32_t v) { std::memcpy(&b[at + off], &v, 4); };
    put(0, m.type);
    for (int i = 0; i < 4; ++i) put(4 + 4 * i, m.bounds[i]);
    std::memcpy(&b[at + 20], m.color1, 3);
    std::memcpy(&b[at + 24], m.color2, 3);
    put(28, m.highlighting);
    put(36, int32_t(m.lineSize));
    put(48, m.lfHeight);
    put(64, m.lfWeight);
    b[at + 68] = m.italic;
    std::memcpy(&b[at + 76], m.face.data(), std::min<size_t>(m.face.size(), 31));
    put(116, 1);  // visible
  }
  // Block type 6 with length 12, for the 8-byte name and the 4-byte data size, then the data
  // itself. strncpy into exactly 8 bytes means an 8-letter name such as "OiAnoDat" fills the field
  // with no terminating zero.
  void Named(const char* Name, const std::vector<uint8_t>& Data) {
    I32(6);
    I32(12);
    char name[8] = {};
    std::strncpy(name, Name, 8);
    b.insert(b.end(), name, name + 8);
    I32(int32_t(Data.size()));
    b.insert(b.end(), Data.begin(), Data.end());
  }
  // The point count is written twice, then each x, y pair; the points are relative to the mark's
  // bounds.
  void Points(const std::vector<std::pair<int32_t, int32_t>>& Pts) {
    std::vector<uint8_t> d;
    auto add = [&](int32_t v) { d.insert(d.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    add(int32_t(Pts.size()));
    add(int32_t(Pts.size()));
    for (auto [x, y] : Pts) add(x), add(y);
    Named("OiAnoDat", d);
  }
  // Four 32-bit values, the text and a terminating zero. The 1000 and 7500 go into the font height
  // conversion the first test checks: lfHeight -150 gives -Trunc(-150 * 1000 / 7500) = 20.
  void Text(const std::string& T) {
    std::vector<uint8_t> d;
    auto add = [&](int32_t v) { d.insert(d.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
    add(0), add(1000), add(7500), add(int32_t(T.size()));
    d.insert(d.end(), T.begin(), T.end());
    d.push_back(0);
    Named("OiAnText", d);
  }
  std::vector<uint8_t> b;

 private:
  // Appends the value's four bytes in host byte order.
  void I32(int32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); }
};

// The seven marks: hollow, filled and highlighted rectangles, a straight and
// a freehand line, a typed text and a note.
std::vector<uint8_t> SevenMarks() {
  TWangWriter w;
  // With colours in blue, green, red order, {0, 0, 255} is red and comes back as the pen colour
  // 0x0000FF; the last value, 3, is the line size.
  TWangWriter::Mark hollow{5, {10, 10, 60, 40}, {0, 0, 255}, {}, 0, 3};
  w.Attributes(hollow);
  // Blue 0x30, green 0x60, red 0x90 becomes the brush colour 0x306090 in the table below.
  TWangWriter::Mark filled{6, {70, 10, 120, 40}, {0x30, 0x60, 0x90}};
  w.Attributes(filled);
  // Highlighting 1 on a filled rectangle turns into BoxHighlight on the object.
  TWangWriter::Mark marker{6, {10, 50, 60, 80}, {0, 255, 255}, {}, 1};
  w.Attributes(marker);
  // Highlighting 1 on a line becomes transparency 127; the line size is 2.
  TWangWriter::Mark line{3, {20, 90, 100, 130}, {255, 0, 0}, {}, 1, 2};
  w.Attributes(line);
  // Relative to the bounds' left and top, (0, 0) and (80, 40) become (20, 90) and (100, 130), the
  // line's ends.
  w.Points({{0, 0}, {80, 40}});
  TWangWriter::Mark free{4, {110, 90, 150, 130}, {0, 128, 0}, {}, 0, 4};
  w.Attributes(free);
  // The point (10, 20) plus the left and top (110, 90) gives (120, 110), the second polyline point
  // the test checks.
  w.Points({{0, 0}, {10, 20}, {40, 40}});
  TWangWriter::Mark typed{7, {10, 140, 100, 170}, {0x11, 0x22, 0x33}};
  typed.lfHeight = -150, typed.lfWeight = 700, typed.face = "Arial";
  w.Attributes(typed);
  w.Text("Hello");
  TWangWriter::Mark note{10, {110, 140, 190, 180}, {0x80, 0xFF, 0xFF}, {0, 0, 0}};
  note.lfHeight = -75, note.lfWeight = 400, note.italic = 1, note.face = "Serif";
  w.Attributes(note);
  // The CR LF becomes a plain LF in the object's text and comes back as CR LF in the mark.
  w.Text("Note\r\nline");
  return w.b;
}

class VectAnnotTest : public VectTest {
 protected:
  static TRect Rect(TVexlaneVect* v, int32_t h) {
    TRect r;
    v->GetObjRect(h, r);
    return r;
  }
  // One folder per process id, made when each fixture is built.
  fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("vect_annot_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
  }();
};

TEST_F(VectAnnotTest, WangMarksBecomeObjectsAndComeBackAsMarks) {
  const auto block = SevenMarks();
  TVXImagingAnnot marks;
  marks.LoadFromStandardBuffer(block.data(), int64_t(block.size()));
  ASSERT_EQ(marks.ObjectsCount(), 7);

  TVexlaneVect* v = NewVect();
  // The marks are appended after this object, so it stays at index 0.
  v->AddNewObject(vxkELLIPSE, TRect{1, 1, 5, 5}, 0, true);  // stays first
  marks.CopyToTVexlaneVect(v);
  ASSERT_EQ(v->ObjectsCount(), 8);
  // These helpers add 1 to step past the ellipse.
  auto obj = [&](int i) { return v->GetObjRecord(v->GetObjFromIndex(i + 1)); };
  auto hobj = [&](int i) { return v->GetObjFromIndex(i + 1); };
  EXPECT_EQ(v->GetObjRecord(v->GetObjFromIndex(0))->Kind, vxkELLIPSE);

  struct Expect {
    TVXVObjectKind kind;
    TRect rect;
    TColor pen;
    TBrushStyle brush;
    TColor brushColor;
    int32_t transparency;
  };
  // Transparency is 127 only for the highlighted line and 255 for every other mark.
  const Expect table[] = {
      {vxkBOX, {10, 10, 60, 40}, 0x0000FF, bsClear, 0, 255},
      {vxkBOX, {70, 10, 120, 40}, 0, bsSolid, 0x306090, 255},
      {vxkBOX, {10, 50, 60, 80}, 0, bsSolid, 0x00FFFF, 255},
      {vxkLINE, {20, 90, 100, 130}, 0xFF0000, bsClear, 0, 127},
      {vxkPOLYLINE, {110, 90, 150, 130}, 0x008000, bsClear, 0, 255},
      {vxkMEMO, {10, 140, 100, 170}, 0x112233, bsClear, 0xFFFFFF, 255},
      {vxkMEMO, {110, 140, 190, 180}, 0x000000, bsSolid, 0x80FFFF, 255},
  };
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const TVXVObject* o = obj(i);
    const Expect& e = table[i];
    EXPECT_EQ(o->Kind, e.kind);
    const TRect r = Rect(v, hobj(i));
    EXPECT_EQ(r.Left, e.rect.Left);
    EXPECT_EQ(r.Top, e.rect.Top);
    EXPECT_EQ(r.Right, e.rect.Right);
    EXPECT_EQ(r.Bottom, e.rect.Bottom);
    EXPECT_EQ(o->BrushStyle, e.brush);
    // The brush colour is checked only for solid brushes and for texts, whose clear brush still
    // keeps white as its colour.
    if (e.brush == bsSolid || e.kind == vxkMEMO) {
      EXPECT_EQ(o->BrushColor, e.brushColor);
    }
    // Pen colours of the two filled rectangles are left unchecked.
    if (i != 1 && i != 2) {
      EXPECT_EQ(o->PenColor, e.pen);
    }
    EXPECT_EQ(o->Transparency, e.transparency);
  }
  EXPECT_EQ(obj(0)->PenWidth, 3);
  EXPECT_EQ(obj(0)->PenStyle, psSolid);
  EXPECT_EQ(obj(1)->PenStyle, psClear);
  EXPECT_FALSE(obj(1)->BoxHighlight);
  EXPECT_TRUE(obj(2)->BoxHighlight);
  EXPECT_EQ(obj(3)->PenWidth, 2);
  EXPECT_EQ(obj(3)->BeginShape, vxsNONE);
  EXPECT_EQ(obj(3)->EndShape, vxsNONE);
  EXPECT_EQ(v->GetObjPolylinePointsCount(hobj(4)), 3);
  EXPECT_EQ(v->GetObjPolylinePoints(hobj(4), 1), (TPoint{120, 110}));
  EXPECT_EQ(obj(4)->PenWidth, 4);
  // Texts: height -Trunc(lfHeight * 1000 / 7500), bold from weight 700.
  EXPECT_EQ(v->GetObjFontHeight(hobj(5)), 20);
  EXPECT_EQ(v->GetObjFontName(hobj(5)), "Arial");
  EXPECT_EQ(v->GetObjFontHeight(hobj(6)), 10);
  EXPECT_EQ(obj(5)->LogFont->lfWeight, 700);
  EXPECT_EQ(obj(6)->LogFont->lfWeight, 400);
  EXPECT_TRUE(obj(6)->LogFont->lfItalic);
  EXPECT_EQ(*obj(5)->Text, u"Hello");
  EXPECT_EQ(*obj(6)->Text, u"Note\nline");
  EXPECT_EQ(obj(5)->MemoBorderStyle, psClear);
  EXPECT_EQ(obj(5)->MemoCharsBrushStyle, bsClear);
  EXPECT_EQ(obj(6)->MemoCharsBrushStyle, bsSolid);
  EXPECT_EQ(obj(5)->TextAlign, vxjLeft);

  // Back: one mark per object of a known kind (the ellipse has none).
  TVXImagingAnnot back;
  // The ellipse has no mark kind, so 8 objects give 7 marks.
  back.CopyFromTVexlaneVect(v);
  ASSERT_EQ(back.ObjectsCount(), 7);
  const int32_t types[] = {5, 6, 6, 3, 4, 7, 10};
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    const OIAN_MARK_ATTRIBUTES& a = back.Objects(i)->attrib;
    const OIAN_MARK_ATTRIBUTES& orig = marks.Objects(i)->attrib;
    EXPECT_EQ(a.uType, types[i]);
    EXPECT_EQ(a.dwReserved4, 1046591u);
    EXPECT_TRUE(a.bVisible);
    // Bounds and points come back as they were written, so the round trip keeps the marks'
    // geometry.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(a.lrBounds[k], orig.lrBounds[k]) << k;
    EXPECT_EQ(a.rgbColor1.rgbRed, orig.rgbColor1.rgbRed);
    EXPECT_EQ(a.rgbColor1.rgbGreen, orig.rgbColor1.rgbGreen);
    EXPECT_EQ(a.rgbColor1.rgbBlue, orig.rgbColor1.rgbBlue);
    EXPECT_EQ(a.bHighlighting != 0, orig.bHighlighting != 0);
    EXPECT_EQ(back.Objects(i)->points, marks.Objects(i)->points);
  }
  EXPECT_EQ(back.Objects(0)->attrib.uLineSize, 3u);
  EXPECT_EQ(back.Objects(5)->attrib.lfFont.lfHeight, -150);
  EXPECT_EQ(back.Objects(6)->attrib.lfFont.lfHeight, -75);
  EXPECT_EQ(back.Objects(5)->attrib.lfFont.lfWeight, 700);
  EXPECT_STREQ(back.Objects(5)->attrib.lfFont.lfFaceName, "Arial");
  EXPECT_EQ(back.Objects(5)->text, "Hello");
  EXPECT_EQ(back.Objects(6)->text, "Note\r\nline");
  EXPECT_EQ(back.Objects(6)->attrib.rgbColor2.rgbRed, 0);
  EXPECT_EQ(back.Objects(6)->attrib.lfFont.lfItalic, 1);
}

// Points are stored relative to the bounds: a mark whose sum passes the
// 32-bit range gets objects held at the range's ends.
TEST_F(VectAnnotTest, MarkPointsPastTheIntegerRangeAreHeldAtItsEnds) {
  TWangWriter w;
  // Left INT32_MAX - 10, top INT32_MIN + 10: the point (20, -30) overflows both ways and is held
  // at INT32_MAX, INT32_MIN, while (5, 0) gives INT32_MAX - 5, INT32_MIN + 10.
  TWangWriter::Mark line{3, {INT32_MAX - 10, INT32_MIN + 10, INT32_MAX, 0}, {255, 0, 0}, {}, 0, 1};
  w.Attributes(line);
  w.Points({{20, -30}, {5, 0}});
  TWangWriter::Mark free{4, {INT32_MAX - 10, INT32_MIN + 10, INT32_MAX, 0}, {0, 128, 0}, {}, 0, 1};
  w.Attributes(free);
  // INT32_MAX plus a left of INT32_MAX - 10 passes the top of the range and INT32_MIN plus
  // INT32_MIN + 10 the bottom, so the first point is held at the ends; (3, 4) gives INT32_MAX - 7,
  // INT32_MIN + 14.
  w.Points({{INT32_MAX, INT32_MIN}, {3, 4}});
  TVXImagingAnnot marks;
  marks.LoadFromStandardBuffer(w.b.data(), int64_t(w.b.size()));
  ASSERT_EQ(marks.ObjectsCount(), 2);
  TVexlaneVect* v = NewVect();
  marks.CopyToTVexlaneVect(v);
  ASSERT_EQ(v->ObjectsCount(), 2);
  const TVXVObject* l = v->GetObjRecord(v->GetObjFromIndex(0));
  EXPECT_EQ((TRect{l->x1, l->y1, l->x2, l->y2}), (TRect{INT32_MAX, INT32_MIN, INT32_MAX - 5, INT32_MIN + 10}));
  const int32_t poly = v->GetObjFromIndex(1);
  ASSERT_EQ(v->GetObjPolylinePointsCount(poly), 2);
  EXPECT_EQ(v->GetObjPolylinePoints(poly, 0), (TPoint{INT32_MAX, INT32_MIN}));
  EXPECT_EQ(v->GetObjPolylinePoints(poly, 1), (TPoint{INT32_MAX - 7, INT32_MIN + 14}));
  // And back: the marks come out without wrapping round.
  TVXImagingAnnot back;
  back.CopyFromTVexlaneVect(v);
  ASSERT_EQ(back.ObjectsCount(), 2);
  // Points relative to the bounds built from those held values stay at zero or above.
  for (const TVXAnnotPoint& p : back.Objects(0)->points) {
    EXPECT_GE(p.x, 0);
    EXPECT_GE(p.y, 0);
  }
}

TEST_F(VectAnnotTest, ALineOfTransparency199IsHighlightedAndComesBackAt127) {
  TVexlaneVect* v = NewVect();
  // The line runs from (30, 40) to (5, 6), right to left and upward.
  const int32_t h = v->AddNewObject(vxkLINE, TRect{30, 40, 5, 6}, 0xFF, true);
  v->SetObjTransparency(h, 199);
  TVXImagingAnnot marks;
  marks.CopyFromTVexlaneVect(v);
  ASSERT_EQ(marks.ObjectsCount(), 1);
  const TVXImagingObject& m = *marks.Objects(0);
  EXPECT_EQ(m.attrib.uType, 3);
  EXPECT_TRUE(m.attrib.bHighlighting);
  // Bounds ordered, the points relative to them, in the line's direction.
  EXPECT_EQ(m.attrib.lrBounds[0], 5);
  EXPECT_EQ(m.attrib.lrBounds[3], 40);
  // The start (30, 40) minus left and top (5, 6) is (25, 34); the end is (0, 0).
  EXPECT_EQ(m.points, (std::vector<TVXAnnotPoint>{{25, 34}, {0, 0}}));
  TVexlaneVect* w = NewVect();
  marks.CopyToTVexlaneVect(w);
  ASSERT_EQ(w->ObjectsCount(), 1);
  const TVXVObject* o = w->GetObjRecord(w->GetObjFromIndex(0));
  EXPECT_EQ(o->Transparency, 127);
  // The points keep the line's direction, so the object comes back from (30, 40) to (5, 6).
  EXPECT_EQ((TRect{o->x1, o->y1, o->x2, o->y2}), (TRect{30, 40, 5, 6}));
}

TEST_F(VectAnnotTest, TheLibraryBlockAppendsToALayerAndTakesAllItsObjects) {
  TVexlaneVect* a = NewVect();
  a->AddNewObject(vxkLINE, TRect{5, 6, 70, 80}, 0xFF, true);
  a->AddNewObject(vxkELLIPSE, TRect{10, 10, 50, 40}, 0xFF0000, true);
  TVXVexlaneAnnot block;
  block.CopyFromTVexlaneVect(a);
  EXPECT_FALSE(block.IsEmpty());

  TVexlaneVect* b = NewVect();
  b->AddNewObject(vxkBOX, TRect{1, 2, 3, 4}, 0, true);
  // The block's two objects are appended after the box.
  block.CopyToTVexlaneVect(b);
  ASSERT_EQ(b->ObjectsCount(), 3);
  EXPECT_EQ(b->GetObjRecord(b->GetObjFromIndex(0))->Kind, vxkBOX);
  for (int i = 0; i < 2; ++i) {
    const TVXVObject* x = b->GetObjRecord(b->GetObjFromIndex(i + 1));
    const TVXVObject* y = a->GetObjRecord(a->GetObjFromIndex(i));
    EXPECT_EQ(x->Kind, y->Kind) << i;
    EXPECT_EQ((TRect{x->x1, x->y1, x->x2, x->y2}), (TRect{y->x1, y->y1, y->x2, y->y2})) << i;
    EXPECT_EQ(x->PenColor, y->PenColor) << i;
  }

  TVXVexlaneAnnot all;
  all.CopyFromTVexlaneVect(b);
  TVexlaneVect* c = NewVect();
  all.CopyToTVexlaneVect(c);
  // Copying every object of b through the block and into an empty viewer gives the same saved
  // bytes, so nothing is lost or changed.
  EXPECT_EQ(Save(c), Save(b));
}

// A nil target is the vector-object viewer of the component that owns the
// parameters; anything else than a vector-object layer is refused.
TEST_F(VectAnnotTest, TargetsOtherThanAVectorObjectLayerAreRefused) {
  const auto wang = SevenMarks();
  TVexlaneVect* v = NewVect();
  v->IO()->Params().ImagingAnnot().LoadFromStandardBuffer(wang.data(), int64_t(wang.size()));
  // A nil target resolves to v, which owns these parameters, so the 7 marks land in v.
  v->IO()->Params().ImagingAnnot().CopyToTVexlaneVect(nullptr);
  EXPECT_EQ(v->ObjectsCount(), 7);
  // The library block takes v's 7 objects and appends copies of them to v, giving 14.
  v->IO()->Params().VexlaneAnnot().CopyFromTVexlaneVect(nullptr);
  v->IO()->Params().VexlaneAnnot().CopyToTVexlaneVect(nullptr);
  EXPECT_EQ(v->ObjectsCount(), 14);

  TVXBitmap bmp;
  // This component is built from a bare bitmap and has no vector-object layer for a nil target to
  // resolve to.
  auto io = TVexlaneIO::CreateFromBitmap(&bmp);
  auto* view = new TVexlaneView(Form.get());
  TVXImagingAnnot free;
  // The unary + turns the capture-free lambdas into plain function pointers, so the braced list
  // has one element type.
  for (auto call : {+[](TVXImagingAnnot& a, TVXViewHost* t) { a.CopyToTVexlaneVect(t); },
                    +[](TVXImagingAnnot& a, TVXViewHost* t) { a.CopyFromTVexlaneVect(t); }}) {
    try {
      call(io->Params().ImagingAnnot(), nullptr);
      ADD_FAILURE() << "no layer accepted";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), "No vector-object layer");
    }
    try {
      call(free, nullptr);
      ADD_FAILURE() << "no parent accepted";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), "No vector-object layer");
    }
    try {
      call(free, view);
      ADD_FAILURE() << "a plain viewer accepted";
    } catch (const EVXException& e) {
      EXPECT_STREQ(e.what(), "Invalid class typecast");
    }
  }
  try {
    io->Params().VexlaneAnnot().CopyFromTVexlaneVect(view);
    ADD_FAILURE() << "a plain viewer accepted";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "Invalid class typecast");
  }
}

// Both kinds draw their marks on 24-bit, palette and 1-bit images, which
// become 24-bit: inside a filled mark its colour, far from every mark the
// pixels as they were.
TEST_F(VectAnnotTest, AnnotationsDrawOntoImagesOfEveryDepth) {
  TWangWriter w;
  TWangWriter::Mark filled{6, {10, 10, 30, 25}, {0x30, 0x60, 0x90}};
  w.Attributes(filled);
  TVXImagingAnnot marks;
  marks.LoadFromStandardBuffer(w.b.data(), int64_t(w.b.size()));

  TVexlaneVect* v = NewVect();
  // Pen and brush both end up 0x306090, the Wang mark's colour, so both kinds paint the same
  // colour inside the box.
  const int32_t box = v->AddNewObject(vxkBOX, TRect{10, 10, 30, 25}, 0x906030, true);
  v->SetObjBrushStyle(box, bsSolid);
  v->SetObjBrushColor(box, 0x306090);
  v->SetObjPenColor(box, 0x306090);
  TVXVexlaneAnnot block;
  block.CopyFromTVexlaneVect(v);

  // Builds the same pattern on every call: colour ramps in 24-bit, index x + y * 3 over a
  // 256-entry palette in 8-bit, and 0xA5 in the first byte of each 1-bit row.
  auto make = [](TVXPixelFormat f) {
    auto b = std::make_unique<TVXBitmap>();
    b->Allocate(50, 40, f);
    if (f == vx8p) {
      for (int i = 0; i < 256; ++i) b->SetPalette(i, TRGB{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
      b->SetPaletteUsed(256);
    }
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 50; ++x) {
        if (f == vx24RGB) b->SetPixels(x, y, TRGB{uint8_t(x * 5), uint8_t(y * 6), 77});
        else if (f == vx8p) static_cast<uint8_t*>(b->Scanline(y))[x] = uint8_t(x + y * 3);
      }
    if (f == vx1g)
      for (int y = 0; y < 40; ++y) static_cast<uint8_t*>(b->Scanline(y))[0] = 0xA5;
    return b;
  };
  for (TVXPixelFormat f : {vx24RGB, vx8p, vx1g}) {
    for (int kind = 0; kind < 2; ++kind) {
      SCOPED_TRACE(testing::Message() << int(f) << " kind " << kind);
      auto img = make(f);
      // A second image made the same way holds the pixels as they were before drawing.
      auto before = make(f);
      if (kind == 0) marks.DrawToBitmap(img.get(), true);
      else block.DrawToBitmap(img.get(), true);
      ASSERT_EQ(img->PixelFormat(), vx24RGB);
      ASSERT_EQ(img->Width(), 50);
      // TRGB is blue, green, red.
      EXPECT_EQ(img->Pixels(20, 17), (TRGB{0x30, 0x60, 0x90}));
      // These points lie well outside the mark, so drawing must leave them as they were.
      for (auto [x, y] : {std::pair{2, 2}, {45, 35}, {40, 5}, {5, 38}, {3, 17}})
        EXPECT_EQ(img->Pixels(x, y), before->Pixels(x, y)) << x << "," << y;
    }
  }
}

// A TIFF written with both kinds of annotations keeps them: they draw the
// same after loading.
TEST_F(VectAnnotTest, BothKindsSurviveATiffAndDrawTheSame) {
  const auto wang = SevenMarks();
  TVexlaneVect* v = NewVect();
  v->AddNewObject(vxkELLIPSE, TRect{120, 10, 180, 60}, 0xFF00FF, true);
  TVXBitmap img;
  img.Allocate(200, 190, vx24RGB);
  img.Fill(0xC0C0C0);
  auto io = TVexlaneIO::CreateFromBitmap(&img);
  io->Params().ImagingAnnot().LoadFromStandardBuffer(wang.data(), int64_t(wang.size()));
  // Both kinds are attached to the component's parameters and go into the file with the image.
  io->Params().VexlaneAnnot().CopyFromTVexlaneVect(v);
  const std::string file = (dir / "annot.tif").string();
  io->SaveToFile(file, -1);
  ASSERT_FALSE(io->Aborting());

  // Draws the Wang marks and then the library block on a copy of the unannotated image, in the
  // same order on both sides, so the two results can be compared byte for byte.
  auto drawn = [&](TIOParamsVals& p) {
    auto b = std::make_unique<TVXBitmap>();
    b->Assign(&img);
    p.ImagingAnnot().DrawToBitmap(b.get(), true);
    p.VexlaneAnnot().DrawToBitmap(b.get(), true);
    return b;
  };
  auto expected = drawn(io->Params());

  // Optional: when tiffdump exists, its dump must list both tag numbers the file is expected to
  // carry.
  if (std::system("command -v tiffdump >/dev/null 2>&1") == 0) {
    std::string out;
    FILE* p = popen(("tiffdump " + file).c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    EXPECT_NE(out.find("32932"), std::string::npos) << out;
    EXPECT_NE(out.find(std::to_string(VXGetGlobalSettings()->ObjectsTIFFTag())), std::string::npos) << out;
  }

  TVXBitmap loaded;
  auto in = TVexlaneIO::CreateFromBitmap(&loaded);
  ASSERT_TRUE(in->LoadFromFile(file, -1));
  EXPECT_EQ(in->Params().ImagingAnnot().ObjectsCount(), 7);
  EXPECT_FALSE(in->Params().VexlaneAnnot().IsEmpty());
  auto after = drawn(in->Params());
  ASSERT_EQ(after->Width(), expected->Width());
  for (int y = 0; y < after->Height(); ++y)
    ASSERT_EQ(std::memcmp(after->Scanline(y), expected->Scanline(y), size_t(after->Width()) * 3), 0) << y;
  // The drawing changed the image: the hollow mark's edge, the ellipse's.
  EXPECT_NE(expected->Pixels(35, 10), img.Pixels(35, 10));
  EXPECT_NE(expected->Pixels(120, 35), img.Pixels(120, 35));
}

}  // namespace
