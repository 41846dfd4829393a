// Enhanced and Windows metafiles played onto DIB sections: the frame mapped
// onto the destination, mapping modes, saved states, the object table,
// shapes, bits and text, and damaged metafiles refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pinned_fonts.h"
#include "uemf_writer.h"
#include "winui/gdi.h"
#include "winui/gdi_text.h"
#include "winui/metafile.h"

namespace {

using vxtest::Cref;
using vxtest::Pt16;
using vxtest::Ptl;
using vxtest::Rect16;
using vxtest::Rectl;
using vxtest::Szl;
using vxtest::TEmf;
using vxtest::TWmf;

// Holds a 24-bit top-down DIB section selected into a memory DC, with bits pointing at its pixel
// memory so the checks read and write pixels directly. The destructor puts the DC's first bitmap
// back before deleting both, so a Surface must not be copied; the chord tests hand one out through
// a unique_ptr for that reason.
struct Surface {
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;
  uint8_t* bits = nullptr;
  int w, h;
  // Each row is three bytes a pixel, rounded up to a multiple of four bytes: for W = 40 that is
  // 120 bytes, and for W = 2 it is (6 + 3) & ~3 = 8.
  size_t stride;
  Surface(int W, int H, uint32_t Fill = 0xFFFFFF) : w(W), h(H), stride((size_t(W) * 3 + 3) & ~size_t(3)) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = W;
    // A negative height makes the DIB top-down, so pixel row y starts at bits + y * stride, which
    // is what Set and At assume.
    bi.bmiHeader.biHeight = -H;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    void* p = nullptr;
    // On success p receives the address of the bitmap's pixel memory; every later read and write
    // of the surface goes through it.
    bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint8_t*>(p);
    dc = CreateCompatibleDC(nullptr);
    // The bitmap the new DC held before is kept so that the destructor can select it again before
    // the DC and this bitmap are deleted.
    old = SelectObject(dc, bm);
    // Every pixel is set to Fill, white by default, so that any pixel a picture leaves untouched
    // reads back as kWhite.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) Set(x, y, Fill);
  }
  ~Surface() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  // Stores a COLORREF-style 0x00BBGGRR value as the DIB's blue, green, red bytes in memory.
  // Nothing checks x and y, so callers keep them inside the surface.
  void Set(int x, int y, uint32_t c) {
    uint8_t* p = bits + y * stride + x * 3;
    p[0] = uint8_t(c >> 16);
    p[1] = uint8_t(c >> 8);
    p[2] = uint8_t(c);
  }
  // 0x00BBGGRR, as COLORREF.
  uint32_t At(int x, int y) const {
    // Reads the three bytes back in the reverse order of Set, so At(x, y) returns exactly the
    // value Set wrote.
    const uint8_t* p = bits + y * stride + x * 3;
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
  }
  // Gives the half-open bounding box of all pixels of exactly Colour. For a single pixel at (3, 4)
  // the box is {3, 4, 4, 5}. With no such pixel it stays {w, h, 0, 0}, an inverted rectangle,
  // which the tests compare against (for example RECT{40, 40, 0, 0}) to show that a colour never
  // appears.
  RECT Box(uint32_t Colour) const {
    RECT r{w, h, 0, 0};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (At(x, y) == Colour) {
          r.left = std::min<LONG>(r.left, x);
          r.top = std::min<LONG>(r.top, y);
          r.right = std::max<LONG>(r.right, x + 1);
          r.bottom = std::max<LONG>(r.bottom, y + 1);
        }
    return r;
  }
  // Loads the bytes into a handle, plays them with the frame fitted onto r, and frees the handle.
  // It returns false both when the bytes are refused and when playback fails, so an ASSERT_TRUE on
  // it covers both cases.
  bool Play(const std::vector<uint8_t>& emf, RECT r) {
    HENHMETAFILE m = SetEnhMetaFileBits(UINT(emf.size()), emf.data());
    if (!m) return false;
    BOOL ok = PlayEnhMetaFile(dc, m, &r);
    DeleteEnhMetaFile(m);
    return ok;
  }
  // A Windows metafile of XExt x YExt hundredths of a millimetre over the
  // whole surface.
  bool PlayWmf(const std::vector<uint8_t>& wmf, LONG XExt, LONG YExt) {
    // The extents give the picture's physical size. The tests pass pixels times 2540 / 96, for
    // example 40 * 2540 / 96 = 1058 for 40 pixels at 96 per inch. The picture is always played
    // over the whole surface.
    METAFILEPICT pict;
    pict.xExt = XExt;
    pict.yExt = YExt;
    HENHMETAFILE m = SetWinMetaFileBits(UINT(wmf.size()), wmf.data(), nullptr, &pict);
    if (!m) return false;
    RECT r{0, 0, w, h};
    BOOL ok = PlayEnhMetaFile(dc, m, &r);
    DeleteEnhMetaFile(m);
    return ok;
  }
};

// These are COLORREF values, with red in the low byte and blue in the third byte, matching what
// Surface::At returns.
constexpr uint32_t kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00, kWhite = 0xFFFFFF;

// Compares all four edges, so an empty Box result {w, h, 0, 0} matches only the same inverted
// rectangle.
bool Same(RECT a, RECT b) { return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom; }

// A red box without outline at (10, 5)-(30, 25) of a 40 x 30 picture.
std::vector<uint8_t> RedBox(const std::u16string& Description = u"") {
  // This is the 40 x 30 picture the comment above names; the optional description goes into its
  // header and moves the records after it.
  TEmf e(40, 30, Description);
  e.SolidBrush(kRed);
  // Comments are skipped: an EMF+ one, and one that holds a record.
  vxtest::TMalloced<char> inside(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 30)));
  // With the null pen the rectangle gets no outline, so only the brush's fill shows and its box
  // can be compared pixel for pixel.
  e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN))
      .Add(U_EMRCOMMENT_set(4, "EMF+"))
      .Add(U_EMRCOMMENT_set(reinterpret_cast<U_EMR*>(inside.get())->nSize, inside.get()))
      .Add(U_EMRRECTANGLE_set(Rectl(10, 5, 30, 25)));
  return e.Finish();
}

// The 40 x 30 frame is mapped onto each destination. Onto (0, 0)-(80, 60) it scales by 2: the
// recorded box 10..30 by 5..25 becomes 20..60 by 10..50. Onto (5, 5)-(45, 35) it shifts by 5:
// 15..35 by 10..30.
TEST(WinuiMetafile, FrameMapsOntoTheDestination) {
  // A recorded rectangle's box takes in its right and bottom edges, which a
  // rectangle without a pen then leaves out: it fills the box as mapped.
  struct Case {
    // This is the rectangle handed to PlayEnhMetaFile; box is the red area it must produce,
    // half-open in device pixels.
    RECT dest;
    RECT box;
  } cases[] = {
      {{0, 0, 40, 30}, {10, 5, 30, 25}},
      {{0, 0, 80, 60}, {20, 10, 60, 50}},
      {{5, 5, 45, 35}, {15, 10, 35, 30}},
  };
  // A header with a description is longer: the records follow it.
  const std::u16string described(u"Tarvello\0red box\0\0", 19);
  // Each destination is played both without and with a description, so the record offsets past a
  // longer header are exercised under every mapping.
  for (const Case& c : cases)
    for (const std::u16string& description : {std::u16string(), described}) {
      // The surface is larger than any destination, so pixels outside the destination stay
      // available for the white check at (0, 0).
      Surface s(90, 70);
      ASSERT_TRUE(s.Play(RedBox(description), c.dest));
      // The failure message prints the actual red box; Box is recomputed for each edge only on
      // failure output.
      EXPECT_TRUE(Same(s.Box(kRed), c.box)) << c.dest.right << ": " << s.Box(kRed).left << "," << s.Box(kRed).top
                                            << "-" << s.Box(kRed).right << "," << s.Box(kRed).bottom;
      // Nothing outside the box changed: the picture paints no background.
      EXPECT_EQ(s.At(0, 0), kWhite);
    }
  // The header fields of the described picture are read back directly from the handle.
  std::vector<uint8_t> emf = RedBox(described);
  HENHMETAFILE m = SetEnhMetaFileBits(UINT(emf.size()), emf.data());
  ASSERT_NE(m, nullptr);
  ENHMETAHEADER h;
  ASSERT_EQ(GetEnhMetaFileHeader(m, sizeof h, &h), sizeof h);
  // nDescription counts UTF-16 units, including the embedded and ending nulls: 19, the length
  // passed to the string's constructor.
  EXPECT_EQ(h.nDescription, 19u);
  EXPECT_GE(h.offDescription, 88u);
  DeleteEnhMetaFile(m);
}

// Reads back the header and the bytes, then plays after deletion.
TEST(WinuiMetafile, HeaderAndBits) {
  std::vector<uint8_t> emf = RedBox();
  HENHMETAFILE m = SetEnhMetaFileBits(UINT(emf.size()), emf.data());
  ASSERT_NE(m, nullptr);
  ENHMETAHEADER h;
  ASSERT_EQ(GetEnhMetaFileHeader(m, sizeof h, &h), sizeof h);
  // The frame is in hundredths of a millimetre at 96 pixels per inch: 40 * 2540 / 96 = 1058.
  EXPECT_EQ(h.rclFrame.right, 40 * 2540 / 96);
  EXPECT_EQ(h.nHandles, 2);  // the brush and the reserved index 0
  // A null buffer asks only for the size, which must equal the bytes given. A buffer of that size
  // gets them back unchanged.
  EXPECT_EQ(GetEnhMetaFileBits(m, 0, nullptr), emf.size());
  std::vector<uint8_t> back(emf.size());
  EXPECT_EQ(GetEnhMetaFileBits(m, UINT(back.size()), back.data()), emf.size());
  EXPECT_EQ(back, emf);
  EXPECT_TRUE(DeleteEnhMetaFile(m));
  // The second delete of the same handle fails, and so does playing it afterwards.
  EXPECT_FALSE(DeleteEnhMetaFile(m));
  RECT r{0, 0, 4, 4};
  Surface s(4, 4);
  EXPECT_FALSE(PlayEnhMetaFile(s.dc, m, &r));
}

// Each damaged copy differs from the good picture only in the respect its comment names; every one
// must be refused with no handle.
TEST(WinuiMetafile, DamagedMetafilesGiveNoHandle) {
  std::vector<uint8_t> good = RedBox();
  std::vector<std::vector<uint8_t>> bad;
  bad.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 50));      // cut in the header
  bad.push_back(std::vector<uint8_t>(good.begin(), good.end() - 20));        // no end record
  std::vector<uint8_t> v = good;
  vxtest::Set32(v, 108 + 4, 0x7FFFFFF0);  // a record past the end
  bad.push_back(v);
  v = good;
  vxtest::Set32(v, 108 + 4, 6);  // a record shorter than its own type and size
  bad.push_back(v);
  v = good;
  v[40] ^= 0xFF;  // signature
  bad.push_back(v);
  // All five damaged copies are fed through the same call, and each must return nullptr.
  for (const auto& b : bad) EXPECT_EQ(SetEnhMetaFileBits(UINT(b.size()), b.data()), nullptr);
  // Zero bytes with no buffer is refused as well.
  EXPECT_EQ(SetEnhMetaFileBits(0, nullptr), nullptr);
}

TEST(WinuiMetafile, MappingSavedStatesAndObjects) {
  // Anisotropic: a window of 400 x 300 units onto the 40 x 30 frame.
  // The table holds objects 1 and 2 (three handles with the reserved 0).
  TEmf e(40, 30);
  // The builder writes the table index each created brush takes into these variables; the asserts
  // below pin them to 1 and 2.
  uint32_t blue = 0, red = 0;
  e.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC))
      .Add(U_EMRSETWINDOWEXTEX_set(Szl(400, 300)))
      .Add(U_EMRSETVIEWPORTEXTEX_set(Szl(40, 30)))
      .Add(createbrushindirect_set(&blue, e.Handles(), logbrush_set(U_BS_SOLID, Cref(kBlue), 0)))
      .Add(createbrushindirect_set(&red, e.Handles(), logbrush_set(U_BS_SOLID, Cref(kRed), 0)))
      .Add(U_EMRCREATEBRUSHINDIRECT_set(9, logbrush_set(U_BS_SOLID, Cref(kGreen), 0)))  // past the table: ignored
      .Add(U_EMRSELECTOBJECT_set(U_NULL_PEN))
      .Add(U_EMRSELECTOBJECT_set(blue))
      .Add(U_EMRSAVEDC_set())
      .Add(U_EMRSELECTOBJECT_set(red))
      .Add(U_EMRSELECTOBJECT_set(9))  // unknown index: the red brush stays
      .Add(U_EMRRECTANGLE_set(Rectl(0, 0, 100, 100)))
      .Add(U_EMRRESTOREDC_set(-1))
      .Add(U_EMRRECTANGLE_set(Rectl(200, 100, 300, 200)))
      .Add(U_EMRDELETEOBJECT_set(blue))
      .Add(U_EMRSELECTOBJECT_set(blue))  // deleted: the blue brush stays selected
      .Add(U_EMRRECTANGLE_set(Rectl(300, 200, 400, 300)));
  // The record at index 9 lies past this three-handle table, so the green brush is never made and
  // green must never appear.
  ASSERT_EQ(blue, 1u);
  ASSERT_EQ(red, 2u);
  Surface s(40, 30);
  // The frame is played at its own size, so the only scaling is the picture's window-to-viewport
  // mapping.
  ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 30}));
  // Box shows that red fills exactly the mapped first rectangle, (0, 0)-(10, 10), and nothing
  // else.
  EXPECT_TRUE(Same(s.Box(kRed), RECT{0, 0, 10, 10}));
  // (25, 15) lies inside the second rectangle and (35, 25) inside the third; both are blue because
  // the restore and the deleted-object select left blue in place.
  EXPECT_EQ(s.At(25, 15), kBlue);
  EXPECT_EQ(s.At(35, 25), kBlue);
  EXPECT_EQ(s.At(15, 15), kWhite);
  // The inverted empty box shows that no pixel is green: the brush recorded past the table was
  // never made.
  EXPECT_TRUE(Same(s.Box(kGreen), RECT{40, 30, 0, 0}));
}

// A one-pixel blue line, then a red triangle of 16-bit points, then an ellipse under a clip that
// keeps only rows from 25 down.
TEST(WinuiMetafile, ShapesPensAndClipping) {
  TEmf e(40, 40);
  e.Pen(U_PS_SOLID, 1, kBlue);
  // The line runs across the whole width on row 2. The pen is then dropped so the shapes after it
  // are fill only.
  e.Add(U_EMRMOVETOEX_set(Ptl(0, 2))).Add(U_EMRLINETO_set(Ptl(40, 2))).Add(U_EMRSELECTOBJECT_set(U_NULL_PEN));
  e.SolidBrush(kRed);
  // A triangle of 16-bit points.
  const U_POINT16 triangle[] = {{5, 10}, {15, 10}, {10, 20}};
  // The clip is intersected after the triangle, so only the ellipse (20..40 both ways) is cut: its
  // part above row 25 stays white.
  e.Add(U_EMRPOLYGON16_set(Rectl(5, 10, 15, 20), 3, triangle))
      .Add(U_EMRINTERSECTCLIPRECT_set(Rectl(0, 25, 40, 40)))
      .Add(U_EMRELLIPSE_set(Rectl(20, 20, 40, 40)));
  Surface s(40, 40);
  ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 40}));
  // Every column of row 2 must be blue, including both ends of the 0..40 line.
  for (int x = 0; x < 40; ++x) EXPECT_EQ(s.At(x, 2), kBlue) << x;
  EXPECT_EQ(s.At(10, 12), kRed);  // inside the triangle
  EXPECT_EQ(s.At(10, 18), kRed);
  EXPECT_EQ(s.At(6, 18), kWhite);
  // (30, 30) is inside both the ellipse and the clip; (30, 22) is inside the ellipse but above the
  // clip's top edge.
  EXPECT_EQ(s.At(30, 30), kRed);   // the ellipse below the clip's top
  EXPECT_EQ(s.At(30, 22), kWhite);  // and clipped above it
}

// A chord record draws the chord itself: its arc is the outline the
// ellipse record draws for the same box, and radials that cross the
// outline at one pixel give the whole ellipse.
TEST(WinuiMetafile, ChordRecordsDrawTheOutlineOfTheEllipse) {
  // All three pictures use the same box, so a chord whose arc matches the ellipse's outline gives
  // pixels identical to the ellipse's.
  const U_RECTL box = Rectl(3, 1, 33, 23);
  // Each call builds a 40 x 30 picture with a blue pen and a red brush, adds the figure the lambda
  // writes, and plays it.
  auto picture = [&](auto Figure) {
    TEmf e(40, 30);
    e.Pen(U_PS_SOLID, 1, kBlue);
    e.SolidBrush(kRed);
    Figure(e);
    // The surface goes out through a pointer so that, with its destructor freeing the DC and
    // bitmap, it is never copied.
    auto s = std::make_unique<Surface>(40, 30);
    EXPECT_TRUE(s->Play(e.Finish(), RECT{0, 0, 40, 30}));
    return s;
  };
  const auto ellipse = picture([&](TEmf& e) { e.Add(U_EMRELLIPSE_set(box)); });
  // The upper half: above its line (row 11) the ellipse's pixels.
  const auto half = picture([&](TEmf& e) { e.Add(U_EMRCHORD_set(box, Ptl(33, 12), Ptl(3, 12))); });
  // About a degree apart, 1000 units out.
  const auto round = picture([&](TEmf& e) { e.Add(U_EMRCHORD_set(box, Ptl(998, -187), Ptl(995, -204))); });
  // Every pixel of the round chord is compared, but for the half chord only the rows above the
  // chord's line.
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      // The half chord runs from (33, 12) to (3, 12), the right and left middles. Above row 11 it
      // must match the ellipse exactly, outline included.
      if (y < 11) EXPECT_EQ(half->At(x, y), ellipse->At(x, y)) << x << "," << y;
      // The radials point almost the same way from the centre, so the chord covers all but a
      // sliver that rounds away. It must equal the whole ellipse.
      EXPECT_EQ(round->At(x, y), ellipse->At(x, y)) << x << "," << y;
    }
}

// A pen record's width is the line's: as wide as the same pen of a
// Windows metafile.
TEST(WinuiMetafile, CreatedPenKeepsItsWidth) {
  // A nine-pixel solid pen drawn along row 20 covers about rows 16 to 24.
  TEmf e(40, 40);
  e.Pen(U_PS_SOLID, 9, kGreen);
  e.Add(U_EMRMOVETOEX_set(Ptl(5, 20))).Add(U_EMRLINETO_set(Ptl(35, 20)));
  Surface s(40, 40);
  ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 40}));
  // Rows 17 and 23 lie inside the nine-pixel width; rows 12 and 28 lie outside it.
  EXPECT_EQ(s.At(20, 17), kGreen);
  EXPECT_EQ(s.At(20, 23), kGreen);
  EXPECT_EQ(s.At(20, 12), kWhite);
  EXPECT_EQ(s.At(20, 28), kWhite);
}

// Coordinates reach 2^27 either way after mapping; a record beyond that is
// skipped. Lines and shapes from far outside draw the part that shows (a
// shape's box itself stays under 2^27 across).
TEST(WinuiMetafile, CoordinatesReachTwoToTheTwentySeventh) {
  // near (100,000,000) is under 2^27 and beyond (140,000,000) is over it. Records using beyond are
  // skipped, while those using near draw their visible part.
  const int32_t near = 100000000, beyond = 140000000;  // 2^27 is 134,217,728
  TEmf e(40, 40);
  e.Pen(U_PS_SOLID, 1, kBlue);
  e.Add(U_EMRMOVETOEX_set(Ptl(-near, 5)))
      .Add(U_EMRLINETO_set(Ptl(near, 5)))
      .Add(U_EMRMOVETOEX_set(Ptl(-beyond, 9)))
      .Add(U_EMRLINETO_set(Ptl(beyond, 9)))
      .Add(U_EMRSELECTOBJECT_set(U_NULL_PEN));
  e.SolidBrush(kRed);
  // The ellipse is 100,000,000 units wide but only 10 tall, so row 20 runs across the whole
  // surface through its middle. The rectangle uses beyond and must draw nothing.
  e.Add(U_EMRELLIPSE_set(Rectl(-near / 2, 15, near / 2, 25))).Add(U_EMRRECTANGLE_set(Rectl(-beyond, 30, beyond, 38)));
  Surface s(40, 40);
  ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 40}));
  for (int x = 0; x < 40; ++x) {
    EXPECT_EQ(s.At(x, 5), kBlue) << x;
    // Row 9 holds the line from -beyond to beyond; it must stay white.
    EXPECT_EQ(s.At(x, 9), kWhite) << x;
    EXPECT_EQ(s.At(x, 20), kRed) << x;  // the middle of a very long ellipse
    EXPECT_EQ(s.At(x, 34), kWhite) << x;
  }
}

// The world transform scales by 2 and then moves by (5, 5), so the rectangle 0..10 lands at 5..25.
TEST(WinuiMetafile, WorldTransformScalesAndMoves) {
  TEmf e(40, 40);
  e.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(2, 0, 0, 2, 5, 5)));
  e.SolidBrush(kRed);
  e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN)).Add(U_EMRRECTANGLE_set(Rectl(0, 0, 10, 10)));
  Surface s(40, 40);
  ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 40}));
  // The red box must be exactly (5, 5)-(25, 25) as traced above.
  EXPECT_TRUE(Same(s.Box(kRed), RECT{5, 5, 25, 25}));
}

// The same stretch record is played twice, with honest and with inflated DIB widths.
TEST(WinuiMetafile, StretchedBitsAndTheirBounds) {
  // A 2 x 1 bottom-up 24-bit DIB (blue, red) stretched over (0, 0)-(20, 10).
  auto picture = [](int32_t width) {
    // These eight bytes are the single padded row of the 2 x 1 DIB the comment above describes.
    char px[] = {char(0xFF), 0, 0, 0, 0, char(0xFF), 0, 0};
    TEmf e(20, 10);
    // The bounds 19, 9 are inclusive, and the destination is 20 x 10. The two source pixels each
    // stretch over ten columns, so column 2 shows the first one and column 17 the second.
    e.Add(U_EMRSTRETCHDIBITS_set(Rectl(0, 0, 19, 9), Ptl(0, 0), Ptl(20, 10), Ptl(0, 0), Ptl(2, 1),
                                 U_DIB_RGB_COLORS, U_SRCCOPY, vxtest::DibInfo(width, 1, 24).get(), 8, px));
    return e.Finish();
  };
  {
    Surface s(20, 10);
    ASSERT_TRUE(s.Play(picture(2), RECT{0, 0, 20, 10}));
    EXPECT_EQ(s.At(2, 5), kBlue);
    EXPECT_EQ(s.At(17, 5), kRed);
  }
  {
    // Rows that claim more bytes than the record holds draw nothing.
    Surface s(20, 10);
    // A width of 2000 makes the row size claimed far larger than the 8 bytes given. The whole
    // surface must stay white.
    ASSERT_TRUE(s.Play(picture(2000), RECT{0, 0, 20, 10}));
    EXPECT_TRUE(Same(s.Box(kWhite), RECT{0, 0, 20, 10}));
  }
}

TEST(WinuiMetafile, TextStartsAtItsReferencePoint) {
  // Alignment 0 is top and 24 is baseline, per the comment. Both are drawn directly and played,
  // and their black boxes are compared.
  for (uint32_t align : {0u, 24u}) {  // top, baseline
    // The same text drawn directly; its advances are the ones recorded.
    Surface d(60, 40);
    LOGFONTW lf;
    lf.lfHeight = -20;
    lf.lfWeight = 400;
    std::u16string face = u"DejaVu Sans";
    for (size_t i = 0; i < face.size(); ++i) lf.lfFaceName[i] = face[i];
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(d.dc, f);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextAlign(d.dc, align);
    // Drawn at the same point the record uses. Box(0) later finds its black pixels, the DC's
    // default text colour.
    TextOutW(d.dc, 10, 25, "HH", 2);
    SIZE one{}, two{};
    // The width of the first letter and of both letters together give the two advances recorded:
    // one.cx and two.cx - one.cx.
    GetTextExtentPoint32W(d.dc, "HH", 1, &one);
    GetTextExtentPoint32W(d.dc, "HH", 2, &two);
    SelectObject(d.dc, old);
    DeleteObject(f);

    // The font record in its short and its long form; a text record
    // without distances (their offset 0) takes the font's own advances.
    for (const char* variant : {"short font record", "long font record", "no distances"}) {
      TEmf e(60, 40);
      // Only the long-font-record variant asks for the long form; the other two use the short one.
      e.Font(-20, u"DejaVu Sans", 400, variant == std::string("long font record"));
      e.Add(U_EMRSETTEXTCOLOR_set(Cref(0)))
          .Add(U_EMRSETBKMODE_set(U_TRANSPARENT))
          .Add(U_EMRSETTEXTALIGN_set(align))
          .Text(10, 25, u"HH", {uint32_t(one.cx), uint32_t(two.cx - one.cx)});
      std::vector<uint8_t> emf = e.Finish();
      // With offDx set to 0 the record has no distances, so the player must use the font's own
      // advances and still give the same box.
      if (variant == std::string("no distances"))
        vxtest::Set32(emf, vxtest::FindEmfRecord(emf, U_EMR_EXTTEXTOUTW) + 72, 0);  // offDx
      Surface s(60, 40);
      ASSERT_TRUE(s.Play(emf, RECT{0, 0, 60, 40}));
      // The played picture's black box must match the one drawn directly, after checking that some
      // text was drawn at all.
      RECT a = s.Box(0), b = d.Box(0);
      EXPECT_LT(a.left, a.right) << "text drawn";
      EXPECT_TRUE(Same(a, b)) << align << ", " << variant;
    }
  }
}

// The 1000 x 500 window over a 10 x 5 cm picture played onto 100 x 50 pixels makes one pixel ten
// units. The box 0..500 by 0..250 becomes (0, 0)-(50, 25) and the ellipse fills 50..100 by 25..50.
TEST(WinuiMetafile, WindowsMetafileRecordsPlayThroughTheSameSteps) {
  // Window 0..1000 x 0..500 on a picture of 10 x 5 cm: a red box, a blue
  // ellipse, a saved and restored brush.
  TWmf w;
  // Anisotropic mode is set first, so the window's extent and origin that follow decide the
  // mapping.
  w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
      .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
      .Add(U_WMRSETWINDOWEXT_set(Pt16(1000, 500)));
  const uint32_t red = w.SolidBrush(kRed);
  const uint32_t pen = w.Pen(U_PS_NULL, 0, 0);
  // The null pen keeps the rectangle to its fill, so its red box is exactly half the picture each
  // way.
  w.Select(red).Select(pen).Add(U_WMRRECTANGLE_set(Rect16(0, 0, 500, 250)));
  // An escape is skipped, even one that holds a record.
  vxtest::TMalloced<char> inside(U_WMRRECTANGLE_set(Rect16(0, 0, 1000, 500)));
  // The escape carries a whole-picture rectangle. If it were played, red would fill everything.
  // The red brush is deleted afterwards so that its slot frees up.
  w.Add(U_WMRESCAPE_set(U_MFE_META_ESCAPE_ENHANCED_METAFILE, 14, inside.get())).Delete(red);
  const uint32_t blue = w.SolidBrush(kBlue);
  // The new brush must land in the slot just freed. Otherwise the select of blue below would pick
  // another object.
  EXPECT_EQ(blue, red) << "the freed slot is taken again";
  w.Select(blue).Add(U_WMRELLIPSE_set(Rect16(500, 250, 1000, 500)));
  std::vector<uint8_t> wmf = w.Finish();
  Surface s(100, 50);
  // The extents are 10000 x 5000 hundredths of a millimetre, the 10 x 5 cm of the picture.
  ASSERT_TRUE(s.PlayWmf(wmf, 10000, 5000));
  EXPECT_TRUE(Same(s.Box(kRed), RECT{0, 0, 50, 25}));
  // (75, 37) is near the middle of the mapped ellipse box (50, 25)-(100, 50).
  EXPECT_EQ(s.At(75, 37), kBlue);
  // (99, 26) is a corner of the ellipse's box and lies outside the ellipse itself.
  EXPECT_EQ(s.At(99, 26), kWhite);
  // Damaged: a record longer than the file.
  std::vector<uint8_t> bad = wmf;
  // This single 32-bit overwrite is the damage the comment above names; the whole file must then
  // be refused.
  vxtest::Set32(bad, 18, 0x10000);
  METAFILEPICT pict;
  pict.xExt = 10000;
  pict.yExt = 5000;
  EXPECT_EQ(SetWinMetaFileBits(UINT(bad.size()), bad.data(), nullptr, &pict), nullptr);
}

}  // namespace

namespace {

// The 20 x 16 picture is played onto (1, 0)-(41, 32) of a 44 x 34 surface: a scale of 2 and a
// shift of one column. Cases that create a brush must paint a 2 x 2 tile anchored at device (0,
// 0). Refused ones leave the earlier solid brush.
TEST(WinuiMetafile, PatternBrushesTileFromTheDeviceOriginAndRefuseDamagedDIBs) {
  // A 2 x 2 tile (red, green over blue, white), rows stored bottom first,
  // each padded to 8 bytes.
  const std::vector<char> bits24 = {char(0xFF), 0, 0, char(0xFF), char(0xFF), char(0xFF), 0, 0,   // blue, white
                                    0, 0, char(0xFF), 0, char(0xFF), 0, 0, 0};                   // red, green
  // Indexed [y % 2][x % 2] in device pixels. Row 0 holds the red, green pair; row 1 holds blue,
  // white.
  const uint32_t tile24[2][2] = {{kRed, kGreen}, {kBlue, kWhite}};
  // A monochrome tile: 1 0 / 0 1, in the text (0) and background (1) colours.
  const std::vector<char> bits1 = {0x40, 0, 0, 0, char(0x80), 0, 0, 0};
  const uint32_t kText = 0x123456, kBack = 0x654321;
  const uint32_t tile1[2][2] = {{kBack, kText}, {kText, kBack}};
  // This brush is selected before the pattern brush, so it shows wherever a pattern record is
  // refused and its select has nothing to pick.
  const uint32_t kBefore = 0x00AA00;  // the solid brush selected before
  // A case is a DIB header (height, depth, colour table), the bits handed over, and the tile
  // expected, or null when the record must make no brush.
  struct Case {
    const char* name;
    bool mono;
    uint32_t usage;
    int h, bpp;
    std::vector<uint32_t> table;
    std::vector<char> bits;
    // A value here replaces the rows-size field at +28 after the picture is built, so the record
    // claims more bytes than it holds.
    uint32_t bitsClaim;         // written over the record's rows size when not 0
    const uint32_t (*tile)[2];  // null: the record makes no brush
  } cases[] = {
      {"24-bit", false, U_DIB_RGB_COLORS, 2, 24, {}, bits24, 0, tile24},
      {"rows cut short", false, U_DIB_RGB_COLORS, 2, 24, {}, {bits24.begin(), bits24.end() - 4}, 0, nullptr},
      {"rows claimed past the record", false, U_DIB_RGB_COLORS, 2, 24, {}, bits24, 4096, nullptr},
      {"taller than its rows", false, U_DIB_RGB_COLORS, 3, 24, {}, bits24, 0, nullptr},
      // A palette-index brush's table is not read: the colours are the DC's.
      {"monochrome", true, U_DIB_PAL_INDICES, 2, 1, {0xFF0000, 0x0000FF}, bits1, 0, tile1},
      {"monochrome with a table", true, U_DIB_RGB_COLORS, 2, 1, {0xFF0000, 0x0000FF}, bits1, 0, tile1},
      {"monochrome of 8 bits", true, U_DIB_RGB_COLORS, 2, 8, {0, 0}, bits1, 0, nullptr},
  };
  for (const Case& c : cases) {
    TEmf e(20, 16);
    e.SolidBrush(kBefore);
    e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN))
        .Add(U_EMRSETTEXTCOLOR_set(Cref(kText)))
        .Add(U_EMRSETBKCOLOR_set(Cref(kBack)));
    // The DIB header is two pixels wide, c.h rows tall and c.bpp bits deep, with the case's colour
    // table.
    auto info = vxtest::DibInfo(2, c.h, uint16_t(c.bpp), c.table);
    uint32_t ih = 0;
    // Monochrome cases use the mono brush record and the rest use the DIB pattern record; ih
    // receives the handle index either way.
    e.Add(c.mono ? createmonobrush_set(&ih, e.Handles(), c.usage, info.get(), uint32_t(c.bits.size()), c.bits.data())
                 : createdibpatternbrushpt_set(&ih, e.Handles(), c.usage, info.get(), uint32_t(c.bits.size()),
                                               c.bits.data()));
    e.Add(U_EMRSELECTOBJECT_set(ih)).Add(U_EMRRECTANGLE_set(Rectl(1, 1, 11, 9)));
    std::vector<uint8_t> emf = e.Finish();
    // Only the case with a claim patches the first record of the matching type.
    if (c.bitsClaim) {
      const size_t at = vxtest::FindEmfRecord(emf, c.mono ? U_EMR_CREATEMONOBRUSH : U_EMR_CREATEDIBPATTERNBRUSHPT);
      vxtest::Set32(emf, at + 28, c.bitsClaim);  // cbBits
    }
    // Twice the size, one pixel to the right: the shape covers device
    // (3, 2)-(23, 18), the tile stays one pixel large from (0, 0).
    Surface s(44, 34);
    // RECT{1, 0, 41, 32} doubles the 20 x 16 frame and moves it one pixel right. The rectangle
    // 1..11 by 1..9 covers device (3, 2)-(23, 18).
    ASSERT_TRUE(s.Play(emf, RECT{1, 0, 41, 32})) << c.name;
    // The checked area 5..19 by 4..15 lies well inside the shape. The tile index uses device
    // coordinates, so a tile anchored at the shape or the destination would fail.
    for (int y = 4; y < 16; ++y)
      for (int x = 5; x < 20; ++x)
        ASSERT_EQ(s.At(x, y), c.tile ? c.tile[y % 2][x % 2] : kBefore) << c.name << " at (" << x << ", " << y << ")";
    // (30, 25) is outside the shape, so it must stay white in every case.
    EXPECT_EQ(s.At(30, 25), kWhite) << c.name;
  }
}

// The damaged DIB pattern brush still takes slot 0, so the bitmap pattern brush goes to slot 1. If
// the damaged record took no slot, selecting pattern would pick the wrong object.
TEST(WinuiMetafile, WindowsMetafilePatternBrushesKeepTheirSlots) {
  // A monochrome device bitmap's pattern (8 x 2, rows of a word: 10101010
  // over 01010101) in the text and background colours; a DIB pattern that
  // does not add up before it still takes its slot.
  TWmf w;
  w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
      .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
      .Add(U_WMRSETWINDOWEXT_set(Pt16(40, 20)));
  const char dib[8] = {};
  uint32_t damaged = 0, pattern = 0;
  // The builder puts the slot index into damaged; the assert below expects 0.
  w.Add(wcreatedibpatternbrush_srcdib_set(&damaged, w.Handles(), U_DIB_RGB_COLORS,
                                          vxtest::DibInfo(2, 1, 24).get(), sizeof dib, dib));
  char rows[4] = {char(0xAA), 0, 0x55, 0};
  vxtest::TMalloced<U_BITMAP16> bm(U_BITMAP16_set(0, 8, 2, 2, 1, rows));
  // The device bitmap pattern is eight pixels wide by two rows, built from the two rows given
  // here.
  w.Add(wcreatepatternbrush_set(&pattern, w.Handles(), bm.get(), rows));
  const uint32_t pen = w.Pen(U_PS_NULL, 0, 0);
  w.Add(U_WMRSETTEXTCOLOR_set(Cref(kRed)))
      .Add(U_WMRSETBKCOLOR_set(Cref(kBlue)))
      .Select(pattern)
      .Select(pen)
      .Add(U_WMRRECTANGLE_set(Rect16(0, 0, 40, 20)));
  std::vector<uint8_t> wmf = w.Finish();
  // These indices are fixed before the file is damaged, so the select by index stays the same
  // afterwards.
  ASSERT_EQ(damaged, 0u);
  ASSERT_EQ(pattern, 1u);
  // The DIB's width made far larger than its rows: style, use, then the header.
  vxtest::Set32(wmf, vxtest::FindWmfRecord(wmf, 0x0142) + 10 + 4, 0x7FFF);
  Surface s(40, 20);
  // The extents equal 40 x 20 pixels at 96 per inch, so the 40 x 20 window maps one unit to one
  // pixel.
  ASSERT_TRUE(s.PlayWmf(wmf, 40 * 2540 / 96, 20 * 2540 / 96));
  // The alternating pattern gives a chequerboard, red where x + y is odd. It is checked over the
  // inner area only.
  for (int y = 2; y < 16; ++y)
    for (int x = 2; x < 36; ++x) ASSERT_EQ(s.At(x, y), (x + y) % 2 ? kRed : kBlue) << "(" << x << ", " << y << ")";
}

// The record is built by hand, as the comment above says. The probes then check that the first
// colour index shows on the left half and the second on the right.
TEST(WinuiMetafile, WindowsMetafileBitsOfPaletteIndexes) {
  // A stretched 2 x 1 DIB whose colour table holds 16-bit indexes into the
  // default palette (13 red, 16 blue): the rows follow the shorter table.
  // libuemf's builders write colour tables of RGB quads only, so this
  // record is written word by word.
  TWmf w;
  // The window 40 x 20 over a 40 x 20 pixel picture maps one unit to one pixel.
  w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
      .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
      .Add(U_WMRSETWINDOWEXT_set(Pt16(40, 20)))
      .Add(vxtest::RawWmr(0x0F43, {0x0020, 0x00CC, 1, 1, 2, 0, 0, 20, 40, 0, 0,  // rop, use, source, destination
                                             40, 0, 2, 0, 1, 0, 1, 8, 0, 0, 0, 0, 0, 0, 0, 0,  // header
                                             2, 0, 0, 0, 13, 16, 0x0100, 0}));  // used colours, table, rows
  std::vector<uint8_t> wmf = w.Finish();
  Surface s(40, 20);
  // Played at 96 per inch, so each of the two DIB pixels covers one half of the 40 columns.
  ASSERT_TRUE(s.PlayWmf(wmf, 40 * 2540 / 96, 20 * 2540 / 96));
  // Both probes of each colour are checked, near opposite corners of their half.
  for (POINT pt : {POINT{1, 1}, POINT{18, 18}}) EXPECT_EQ(s.At(pt.x, pt.y), kRed) << pt.x << ", " << pt.y;
  for (POINT pt : {POINT{21, 1}, POINT{38, 18}}) EXPECT_EQ(s.At(pt.x, pt.y), kBlue) << pt.x << ", " << pt.y;
}

// The played picture's black box must equal that of the same four characters drawn directly as
// Unicode.
TEST(WinuiMetafile, WindowsMetafileTextIsWindows1252) {
  // Euro sign, en dash and quotes: bytes 0x80, 0x96, 0x93 and 0x94.
  TWmf w;
  w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
      .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
      .Add(U_WMRSETWINDOWEXT_set(Pt16(100, 50)));
  // The selected font matches the one drawn directly below. A transparent background keeps only
  // the glyphs, so Box(0) finds the text.
  w.Select(w.Font(-20, "DejaVu Sans"))
      .Add(U_WMRSETBKMODE_set(U_TRANSPARENT))
      .Add(U_WMRTEXTOUT_set(Pt16(8, 10), const_cast<char*>("\x80\x96\x93\x94")));
  std::vector<uint8_t> wmf = w.Finish();
  Surface s(100, 50);
  // 10000 x 5000 hundredths of a millimetre over a 100 x 50 surface; window 100 x 50 maps one unit
  // to one pixel.
  ASSERT_TRUE(s.PlayWmf(wmf, 10000, 5000));
  // The same characters drawn directly.
  Surface d(100, 50);
  LOGFONTW lf;
  lf.lfHeight = -20;
  lf.lfWeight = 400;
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(d.dc, f);
  SetBkMode(d.dc, TRANSPARENT);
  // These are the Unicode code points the comment above pairs with the four single bytes recorded.
  const std::string text = "\u20AC\u2013\u201C\u201D";
  TextOutW(d.dc, 8, 10, text.c_str(), int(text.size()));
  SelectObject(d.dc, old);
  DeleteObject(f);
  // Box(0) of each surface bounds its black pixels; only their extents are compared, not every
  // pixel.
  RECT a = s.Box(0), b = d.Box(0);
  EXPECT_LT(b.left, b.right) << "text drawn";
  EXPECT_TRUE(Same(a, b)) << a.left << "," << a.top << "," << a.right << "," << a.bottom << " against " << b.left
                          << "," << b.top << "," << b.right << "," << b.bottom;
}

}  // namespace

// Record families written by libuemf's builders, each played on its own
// 40 x 40 picture: the pixels that show the record read right.
namespace {

// One pixel that must show a colour. For curves, within lets the colour sit anywhere in a square
// of that radius around it.
struct Probe {
  int x, y;
  uint32_t colour;
  // With the default 0 only the exact pixel counts.
  int within = 0;  // the colour lies within this many pixels (curves)
};

// Searches the square clipped to the surface. For (20, 29, blue, 1) it looks at columns 19..21 of
// rows 28..30 and is true on the first blue pixel.
bool Near(const Surface& s, const Probe& p) {
  for (int y = std::max(0, p.y - p.within); y <= std::min(s.h - 1, p.y + p.within); ++y)
    for (int x = std::max(0, p.x - p.within); x <= std::min(s.w - 1, p.x + p.within); ++x)
      if (s.At(x, y) == p.colour) return true;
  return false;
}

// One record family. records adds its records after the shared setup, and every probe must hold on
// the result.
struct FamilyCase {
  const char* name;
  std::function<void(TEmf&)> records;
  std::vector<Probe> probes;
};

constexpr uint32_t kBlack = 0, kCyan = 0xFFFF00;

// Each case gets a fresh 40 x 40 picture played at its own size. Before writes the objects every
// case shares, then the case's records follow.
void CheckFamilies(const std::vector<FamilyCase>& cases, const std::function<void(TEmf&)>& Before) {
  for (const FamilyCase& c : cases) {
    TEmf e(40, 40);
    // Before runs first, so a case that selects its own pen, brush or mix replaces the shared one.
    Before(e);
    c.records(e);
    Surface s(40, 40);
    ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 40})) << c.name;
    // A failing probe reports the colour actually found at its centre, in hex.
    for (const Probe& p : c.probes)
      EXPECT_TRUE(Near(s, p)) << c.name << ": (" << p.x << ", " << p.y << ") is " << std::hex << s.At(p.x, p.y)
                              << ", not " << p.colour;
  }
}

U_POINTL P(int32_t x, int32_t y) { return Ptl(x, y); }

// Red brush and null pen (set by the Before at the end), so each shape is fill only.
TEST(WinuiMetafile, FilledShapeRecords) {
  const U_RECTL all = Rectl(0, 0, 40, 40);
  auto polygon = [](std::vector<U_POINTL> pts) {
    return [pts](TEmf& e) { e.Add(U_EMRPOLYGON_set(Rectl(0, 0, 40, 40), uint32_t(pts.size()), pts.data())); };
  };
  // Two squares of the same turn overlapping at (15, 15)-(25, 25).
  auto overlapping = [](uint32_t Mode) {
    // The two squares run the same way. With alternate fill their overlap (15..25) is left empty;
    // with winding fill it is filled.
    return [Mode](TEmf& e) {
      const U_POINTL pts[] = {{5, 5}, {25, 5}, {25, 25}, {5, 25}, {15, 15}, {35, 15}, {35, 35}, {15, 35}};
      const uint32_t counts[] = {4, 4};
      e.Add(U_EMRSETPOLYFILLMODE_set(Mode)).Add(U_EMRPOLYPOLYGON_set(Rectl(5, 5, 35, 35), 2, counts, 8, pts));
    };
  };
  // The pie runs from the right middle (40, 20) to the top middle (20, 0). Counter-clockwise that
  // is the upper-right quarter. Clockwise it is the other three quarters.
  auto pie = [all](uint32_t Direction) {
    return [all, Direction](TEmf& e) {
      // The arc direction is set by the record before the pie, so it decides which side of the two
      // radials fills.
      e.Add(U_EMRSETARCDIRECTION_set(Direction)).Add(U_EMRPIE_set(all, Ptl(40, 20), Ptl(20, 0)));
    };
  };
  // A scale by 2 and a move by (5, 0), the move first or last.
  auto transform = [](uint32_t Mode) {
    // The scale is set first, and the move of (5, 0) is then combined on the left or the right of
    // it.
    return [Mode](TEmf& e) {
      // Left-multiplying applies the move before the scale: x goes to 2(x + 5), so 0..5 lands at
      // 10..20. Right-multiplying gives 2x + 5, so 0..5 lands at 5..15.
      e.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(2, 0, 0, 2, 0, 0)))
          .Add(U_EMRMODIFYWORLDTRANSFORM_set(xform_set(1, 0, 0, 1, 5, 0), Mode))
          .Add(U_EMRRECTANGLE_set(Rectl(0, 0, 5, 5)));
    };
  };
  // A rectangle over the whole picture, shared by the clip cases, so their probes show what the
  // clip lets through.
  auto rect = [](TEmf& e) { e.Add(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 40))); };
  // Polygon (5, 5), (35, 5), (5, 35): (10, 10) is inside, and (30, 30) lies past the line x + y =
  // 40.
  std::vector<FamilyCase> cases = {
      {"polygon of 32-bit points", polygon({{5, 5}, {35, 5}, {5, 35}}),
       {{10, 10, kRed}, {30, 30, kWhite}}},
      {"poly-polygon of 16-bit points",
       [](TEmf& e) {
         // Two separate squares, 2..12 and 25..38; the gap between them at (18, 18) must stay
         // white.
         const U_POINT16 pts[] = {{2, 2}, {12, 2}, {12, 12}, {2, 12}, {25, 25}, {38, 25}, {38, 38}, {25, 38}};
         const uint32_t counts[] = {4, 4};
         e.Add(U_EMRPOLYPOLYGON16_set(Rectl(2, 2, 38, 38), 2, counts, 8, pts));
       },
       {{7, 7, kRed}, {30, 30, kRed}, {18, 18, kWhite}}},
      {"alternate fill", overlapping(U_ALTERNATE), {{10, 10, kRed}, {30, 30, kRed}, {20, 20, kWhite}}},
      {"winding fill", overlapping(U_WINDING), {{10, 10, kRed}, {30, 30, kRed}, {20, 20, kRed}}},
      {"rounded rectangle", [all](TEmf& e) { e.Add(U_EMRROUNDRECT_set(all, Szl(20, 20))); },
       {{1, 1, kWhite}, {38, 38, kWhite}, {20, 2, kRed}, {2, 20, kRed}, {20, 20, kRed}}},
      {"chord", [all](TEmf& e) { e.Add(U_EMRCHORD_set(all, Ptl(40, 20), Ptl(0, 20))); },
       {{20, 10, kRed}, {5, 17, kRed}, {20, 30, kWhite}}},
      {"pie, counter-clockwise", pie(U_AD_COUNTERCLOCKWISE),
       {{28, 12, kRed}, {12, 12, kWhite}, {28, 28, kWhite}, {12, 28, kWhite}}},
      {"pie, clockwise", pie(U_AD_CLOCKWISE), {{28, 12, kWhite}, {12, 12, kRed}, {28, 28, kRed}, {12, 28, kRed}}},
      {"filled path",
       [](TEmf& e) {
         // Two lines and a close make a triangle with its right angle at (35, 5): (30, 10) is
         // inside it and (10, 30) is not.
         e.Add(U_EMRBEGINPATH_set())
             .Add(U_EMRMOVETOEX_set(Ptl(5, 5)))
             .Add(U_EMRLINETO_set(Ptl(35, 5)))
             .Add(U_EMRLINETO_set(Ptl(35, 35)))
             .Add(U_EMRCLOSEFIGURE_set())
             .Add(U_EMRENDPATH_set())
             .Add(U_EMRFILLPATH_set(Rectl(5, 5, 35, 35)));
       },
       {{30, 10, kRed}, {10, 30, kWhite}}},
      // Figures inside a path only shape it.
      {"rectangle, ellipse and chord kept in a path",
       [](TEmf& e) {
         // Figures between begin and end path only add to the path and nothing fills it, so all
         // three must leave their insides white.
         e.Add(U_EMRBEGINPATH_set())
             .Add(U_EMRRECTANGLE_set(Rectl(2, 2, 18, 18)))
             .Add(U_EMRELLIPSE_set(Rectl(22, 22, 38, 38)))
             .Add(U_EMRCHORD_set(Rectl(2, 22, 18, 38), Ptl(18, 30), Ptl(2, 30)))
             .Add(U_EMRENDPATH_set());
       },
       {{10, 10, kWhite}, {30, 30, kWhite}, {10, 26, kWhite}}},
      {"ellipse path filled",
       [](TEmf& e) {
         // An ellipse in a path then filled: its centre is red, and (7, 7), outside the curve near
         // the box's corner, stays white.
         e.Add(U_EMRBEGINPATH_set())
             .Add(U_EMRELLIPSE_set(Rectl(5, 5, 35, 35)))
             .Add(U_EMRENDPATH_set())
             .Add(U_EMRFILLPATH_set(Rectl(5, 5, 35, 35)));
       },
       {{20, 20, kRed}, {7, 7, kWhite}}},
      {"aborted path",
       [](TEmf& e) {
         // Abort path drops the rectangle collected so far, so the fill after it has no path and
         // draws nothing.
         e.Add(U_EMRBEGINPATH_set())
             .Add(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 40)))
             .Add(U_EMRABORTPATH_set())
             .Add(U_EMRFILLPATH_set(Rectl(0, 0, 40, 40)));
       },
       {{20, 20, kWhite}}},
      {"stock brush",
       [](TEmf& e) { e.Add(U_EMRSELECTOBJECT_set(U_GRAY_BRUSH)).Add(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 40))); },
       {{20, 20, 0x808080}}},
      {"inverting mix", [](TEmf& e) { e.Add(U_EMRSETROP2_set(U_R2_NOT)).Add(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 40))); },
       {{20, 20, kBlack}}},
      {"exclusive-or mix",
       [](TEmf& e) {
         // Red xor white is 0xFFFF00, kCyan, in each lone square. In the overlap cyan xor red
         // gives white again at (20, 20).
         e.Add(U_EMRSETROP2_set(U_R2_XORPEN))
             .Add(U_EMRRECTANGLE_set(Rectl(5, 5, 25, 25)))
             .Add(U_EMRRECTANGLE_set(Rectl(15, 15, 35, 35)));
       },
       {{10, 10, kCyan}, {30, 30, kCyan}, {20, 20, kWhite}}},
      {"transform moved first", transform(U_MWT_LEFTMULTIPLY), {{18, 5, kRed}, {8, 5, kWhite}}},
      {"transform moved last", transform(U_MWT_RIGHTMULTIPLY), {{8, 5, kRed}, {18, 5, kWhite}}},
      // A quarter turn and a move: (x, y) to (30 - y, x).
      {"turned rectangle",
       [](TEmf& e) {
         // The transform maps (x, y) to (30 - y, x), so the 10 x 20 rectangle lands at columns
         // 10..30, rows 0..10.
         e.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(0, 1, -1, 0, 30, 0))).Add(U_EMRRECTANGLE_set(Rectl(0, 0, 10, 20)));
       },
       {{20, 5, kRed}, {5, 5, kWhite}, {20, 15, kWhite}, {33, 5, kWhite}}},
      {"turned ellipse",
       [](TEmf& e) {
         // Same turn for the ellipse: its box lands at 10..30 by 0..10, so (20, 5) is its middle.
         // (11, 1) and (29, 9) are corners outside the curve.
         e.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(0, 1, -1, 0, 30, 0))).Add(U_EMRELLIPSE_set(Rectl(0, 0, 10, 20)));
       },
       {{20, 5, kRed}, {11, 1, kWhite}, {29, 9, kWhite}, {20, 15, kWhite}}},
      {"window origin",
       [](TEmf& e) { e.Add(U_EMRSETWINDOWORGEX_set(Ptl(10, 10))).Add(U_EMRRECTANGLE_set(Rectl(10, 10, 20, 20))); },
       {{5, 5, kRed}, {15, 15, kWhite}}},
      {"tenths of a millimetre, y up",
       [](TEmf& e) { e.Add(U_EMRSETMAPMODE_set(U_MM_LOMETRIC)).Add(U_EMRRECTANGLE_set(Rectl(0, 0, 53, -53))); },
       {{10, 10, kRed}, {30, 30, kWhite}, {10, 30, kWhite}}},
      {"isotropic",
       [](TEmf& e) {
         // Isotropic mode keeps units square, so 100 x 50 into 40 x 40 takes the smaller scale
         // 0.4. The rectangle covers 40 x 20 pixels: row 10 red, row 30 white.
         e.Add(U_EMRSETMAPMODE_set(U_MM_ISOTROPIC))
             .Add(U_EMRSETWINDOWEXTEX_set(Szl(100, 50)))
             .Add(U_EMRSETVIEWPORTEXTEX_set(Szl(40, 40)))
             .Add(U_EMRRECTANGLE_set(Rectl(0, 0, 100, 50)));
       },
       {{20, 10, kRed}, {20, 30, kWhite}}},
      {"scaled viewport",
       [](TEmf& e) {
         // Scaling the 40 x 40 viewport by 1/2 each way makes the 40-unit rectangle cover 20
         // pixels.
         e.Add(U_EMRSETMAPMODE_set(U_MM_ANISOTROPIC))
             .Add(U_EMRSETWINDOWEXTEX_set(Szl(40, 40)))
             .Add(U_EMRSETVIEWPORTEXTEX_set(Szl(40, 40)))
             .Add(U_EMRSCALEVIEWPORTEXTEX_set(1, 2, 1, 2))
             .Add(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 40)));
       },
       {{10, 10, kRed}, {30, 30, kWhite}}},
      {"excluded clip",
       [rect](TEmf& e) {
         // The excluded square 10..30 stays white while the rest of the whole-picture rectangle
         // fills.
         e.Add(U_EMREXCLUDECLIPRECT_set(Rectl(10, 10, 30, 30)));
         rect(e);
       },
       {{5, 5, kRed}, {20, 20, kWhite}}},
      {"clip region",
       [rect](TEmf& e) {
         // A one-rectangle region 0..20 by 0..40 copied as the clip: the left half fills and the
         // right stays white.
         U_RECTL r = Rectl(0, 0, 20, 40);
         vxtest::TMalloced<U_RGNDATA> rgn(rgndata_set(rgndataheader_set(1, r), &r));
         e.Add(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, rgn.get()));
         rect(e);
       },
       {{10, 20, kRed}, {30, 20, kWhite}}},
      {"clip restored",
       [rect](TEmf& e) {
         // The clip set between save and restore is undone, so the full rectangle fills and (20,
         // 20) is red.
         e.Add(U_EMRSAVEDC_set()).Add(U_EMRINTERSECTCLIPRECT_set(Rectl(0, 0, 10, 10))).Add(U_EMRRESTOREDC_set(-1));
         rect(e);
       },
       {{20, 20, kRed}}},
  };
  // Shared setup: a red solid brush and the null pen, so every shape fills with red and has no
  // outline.
  CheckFamilies(cases, [](TEmf& e) {
    e.SolidBrush(kRed);
    e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN));
  });
}

// A clip region record without region data (libuemf writes one only with
// data: its size is set to 0 afterwards) takes the picture's clipping back
// to the destination's own; the saved states stay.
TEST(WinuiMetafile, ClipResetKeepsSavedStatesAndTheDestinationsClip) {
  // Traced: the save keeps the red brush and no clip; the blue brush then selected is drawn under
  // the reset clip, so the bottom strip is blue up to the destination's column 30. Restoring
  // brings back red, and the top 30 rows fill red within the destination's clip.
  TEmf e(40, 40);
  e.SolidBrush(kRed);
  U_RECTL r = Rectl(0, 0, 1, 1);
  vxtest::TMalloced<U_RGNDATA> rgn(rgndata_set(rgndataheader_set(1, r), &r));
  U_RECTL all = Rectl(0, 0, 40, 40);
  vxtest::TMalloced<U_RGNDATA> whole(rgndata_set(rgndataheader_set(1, all), &all));
  e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN))
      .Add(U_EMRSAVEDC_set())
      .Add(U_EMRINTERSECTCLIPRECT_set(Rectl(0, 0, 10, 10)));
  e.SolidBrush(kBlue);
  e.Add(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, rgn.get()))
      .Add(U_EMRRECTANGLE_set(Rectl(0, 30, 40, 40)))  // the whole width again
      .Add(U_EMRRESTOREDC_set(-1))
      .Add(U_EMREXTSELECTCLIPRGN_set(U_RGN_COPY, whole.get()))  // within the destination's clip still
      .Add(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 30)));             // in the saved brush
  std::vector<uint8_t> emf = e.Finish();
  // The first clip region record has its data size set to 0, which turns it into the reset; the
  // second keeps its whole-picture region.
  vxtest::Set32(emf, vxtest::FindEmfRecord(emf, U_EMR_EXTSELECTCLIPRGN) + 8, 0);  // cbRgnData
  Surface s(40, 40);
  // This clip is set on the destination before playing; nothing the picture records may draw past
  // column 30.
  IntersectClipRect(s.dc, 0, 0, 30, 40);  // the destination's own clip
  ASSERT_TRUE(s.Play(emf, RECT{0, 0, 40, 40}));
  // The blue strip stops at 30 even though the picture's own clip was reset, so the reset went
  // back to the destination's clip, not to none.
  EXPECT_TRUE(Same(s.Box(kBlue), RECT{0, 30, 30, 40}));
  // Red covers the top 30 rows up to column 30, showing that the restore brought back the red
  // brush while the whole-picture region still kept to the destination.
  EXPECT_TRUE(Same(s.Box(kRed), RECT{0, 0, 30, 30}));
  EXPECT_EQ(s.At(35, 20), kWhite);
}

// Clip records that keep combining regions into the clip: bars crossing
// one another by exclusive or, most of them far beyond the destination (the
// clip keeps to the destination, so that it cannot grow there without
// bound). Over the destination the chequerboard is exact: the clip starts
// as the whole surface, so a pixel is drawn where it lies on as many
// horizontal as vertical bars.
TEST(WinuiMetafile, ClipCombinedOverManyRecordsIsExactOnTheDestination) {
  // 120 bars of 2 pixels every 4 each way reach 480 pixels, far past the 40-pixel destination.
  constexpr int kBars = 120;  // each way, 4 pixels apart, to 480 pixels
  TEmf e(40, 40);
  e.SolidBrush(kRed);
  e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN));
  // Horizontal and vertical bars alternate, each combined into the clip by exclusive or.
  for (int i = 0; i < kBars; ++i)
    for (bool across : {true, false}) {
      // Bar i covers rows or columns 4i and 4i + 1 across the full 480-pixel length.
      U_RECTL r = across ? Rectl(0, 4 * i, 4 * kBars, 4 * i + 2) : Rectl(4 * i, 0, 4 * i + 2, 4 * kBars);
      vxtest::TMalloced<U_RGNDATA> rgn(rgndata_set(rgndataheader_set(1, r), &r));
      e.Add(U_EMREXTSELECTCLIPRGN_set(U_RGN_XOR, rgn.get()));
    }
  // The rectangle covers the whole 40 x 40 surface, so the clip alone decides each pixel.
  e.Add(U_EMRRECTANGLE_set(Rectl(0, 0, 41, 41)));
  Surface s(40, 40);
  ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 40}));
  // At (1, 2) x lies on a vertical bar and y on none. That is one flip from the starting full
  // clip, so it is outside and white. At (1, 1) two flips cancel, so the pixel is drawn red.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x)
      ASSERT_EQ(s.At(x, y), (y % 4 < 2) == (x % 4 < 2) ? kRed : kWhite) << "at (" << x << ", " << y << ")";
}

// A red cross hatch over the whole picture, opaque with a green background and then transparent
// over the white surface.
TEST(WinuiMetafile, HatchedBrushesAndTheBackground) {
  // A cross hatch in red; between its lines the background colour when
  // opaque, the picture below when transparent.
  for (uint32_t mode : {U_OPAQUE, U_TRANSPARENT}) {
    TEmf e(40, 40);
    uint32_t ih = 0;
    e.Add(createbrushindirect_set(&ih, e.Handles(), logbrush_set(U_BS_HATCHED, Cref(kRed), U_HS_CROSS)))
        .Add(U_EMRSELECTOBJECT_set(ih))
        .Add(U_EMRSELECTOBJECT_set(U_NULL_PEN))
        .Add(U_EMRSETBKMODE_set(mode))
        .Add(U_EMRSETBKCOLOR_set(Cref(kGreen)))
        .Add(U_EMRRECTANGLE_set(Rectl(0, 0, 40, 40)));
    Surface s(40, 40);
    ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40, 40}));
    // Between the hatch lines, opaque mode must show the green background and transparent mode the
    // white beneath.
    const uint32_t between = mode == U_OPAQUE ? kGreen : kWhite;
    int red = 0, other = 0;
    // A two-pixel margin is left out, so only pixels well inside the rectangle are counted.
    for (int y = 2; y < 38; ++y)
      for (int x = 2; x < 38; ++x) {
        ASSERT_TRUE(s.At(x, y) == kRed || s.At(x, y) == between) << mode << " at (" << x << ", " << y << ")";
        (s.At(x, y) == kRed ? red : other)++;
      }
    // Lines every 8 pixels both ways: about a quarter is hatch.
    EXPECT_GT(red, 36 * 36 / 8) << mode;
    // Red must exceed an eighth of the 36 x 36 pixels counted (162) and the rest must exceed half
    // (648). Both hatch lines and gaps must appear.
    EXPECT_GT(other, 36 * 36 / 2) << mode;
  }
}

// The brush origin a record sets is taken in the destination's pixels as it
// stands, wherever the picture lands and however large: a red cross hatch,
// whose lines lie on column 4 and row 3 of every 8 from the origin, over
// white. Where the platform played the same picture (gen/brush_origin.c),
// the whole picture is its.
TEST(WinuiMetafile, BrushOriginRecordMovesPatternsInDevicePixels) {
  // The platform's pictures are read from brush_origin.txt, keyed as tag plus kind to match the
  // case names.
  std::map<std::string, std::string> platform;
  {
    std::ifstream f(std::string(VX_TEST_DATA_DIR) + "/metafile/gen/brush_origin.txt");
    ASSERT_TRUE(f) << "brush_origin.txt";
    std::string head;
    // Each entry is a header line with tag, kind, width and row count, followed by that many
    // picture rows.
    while (std::getline(f, head)) {
      std::istringstream h(head);
      std::string tag, kind;
      int w = 0, rows = 0;
      // Only tag, kind and rows decide the entry; the rows are read line by line into pic.
      h >> tag >> kind >> w >> rows;
      std::string pic;
      for (int y = 0; y < rows; ++y) {
        std::string row;
        std::getline(f, row);
        pic += row + "\n";
      }
      // Each picture is stored with a newline after every row, the same form ours is built in
      // below.
      platform[tag + " " + kind] = pic;
    }
  }
  // A case lists the brush origins recorded, where the hatch is checked, and on which device
  // column and row of every 8 its lines must fall.
  struct Case {
    const char* name;  // the platform's picture of the same, if it has one
    std::vector<POINT> origins;  // SETBRUSHORGEX records in order
    bool saved;                  // the last one between SAVEDC and RESTOREDC
    RECT dest;
    int w, h;
    RECT inside;  // device pixels the hatch fills
    // The expected column is 4 plus the origin's x and the row is 3 plus its y, both mod 8. For
    // (3, 5) that gives 7 and 0. For the range's ends, -2147483647 is 1 mod 8 and 2147483647 is 7,
    // giving 5 and 2.
    int column, row;
  } cases[] = {
      {"no-origin own", {}, false, {0, 0, 30, 20}, 30, 20, {2, 2, 27, 17}, 4, 3},
      {"no-origin moved", {}, false, {5, 2, 35, 22}, 40, 24, {7, 4, 32, 19}, 4, 3},
      {"origin-3-5 own", {{3, 5}}, false, {0, 0, 30, 20}, 30, 20, {2, 2, 27, 17}, 7, 0},
      {"origin-3-5 moved", {{3, 5}}, false, {5, 2, 35, 22}, 40, 24, {7, 4, 32, 19}, 7, 0},
      {"origin-3-5 doubled", {{3, 5}}, false, {0, 0, 60, 40}, 60, 40, {4, 4, 54, 34}, 7, 0},
      {"restored by RESTOREDC", {{3, 5}, {1, 1}}, true, {0, 0, 30, 20}, 30, 20, {2, 2, 27, 17}, 7, 0},
      {"at the ends of the range", {{-2147483647, 2147483647}}, false, {0, 0, 30, 20}, 30, 20, {2, 2, 27, 17}, 5, 2},
  };
  // The picture is always 30 x 20. The destination moves it or doubles it, but the expected lines
  // stay in device pixels.
  for (const Case& c : cases) {
    TEmf e(30, 20);
    uint32_t ih = 0;
    // The origins are written in order, so the last one set is the one in effect, unless it is
    // saved around.
    for (size_t i = 0; i < c.origins.size(); ++i) {
      // Only the last origin is wrapped in save and restore, so restoring brings back the one
      // before it.
      if (c.saved && i + 1 == c.origins.size()) e.Add(U_EMRSAVEDC_set());
      e.Add(U_EMRSETBRUSHORGEX_set(Ptl(c.origins[i].x, c.origins[i].y)));
      if (c.saved && i + 1 == c.origins.size()) e.Add(U_EMRRESTOREDC_set(-1));
    }
    // The brush is made after the origin records, with a transparent background and no pen, so
    // only the hatch lines paint.
    e.Add(createbrushindirect_set(&ih, e.Handles(), logbrush_set(U_BS_HATCHED, Cref(kRed), U_HS_CROSS)))
        .Add(U_EMRSELECTOBJECT_set(ih))
        .Add(U_EMRSELECTOBJECT_set(U_NULL_PEN))
        .Add(U_EMRSETBKMODE_set(U_TRANSPARENT))
        .Add(U_EMRRECTANGLE_set(Rectl(1, 1, 28, 18)));  // as the platform records Rectangle(1, 1, 29, 19)
    Surface s(c.w, c.h);
    ASSERT_TRUE(s.Play(e.Finish(), c.dest)) << c.name;
    // Every pixel in the inner area must be red exactly on the expected column or row of every 8
    // and white elsewhere.
    for (int y = c.inside.top; y < c.inside.bottom; ++y)
      for (int x = c.inside.left; x < c.inside.right; ++x)
        ASSERT_EQ(s.At(x, y), x % 8 == c.column || y % 8 == c.row ? kRed : kWhite)
            << c.name << " at (" << x << ", " << y << ")";
    // Cases without a platform picture stop here. The rest compare their whole surface as '.', 'r'
    // or '?'.
    auto it = platform.find(c.name);
    if (it == platform.end()) continue;
    std::string ours;
    // Anything that is neither white nor red becomes '?', which can never match the platform's
    // picture.
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < c.w; ++x) ours += s.At(x, y) == kWhite ? '.' : s.At(x, y) == kRed ? 'r' : '?';
      ours += '\n';
    }
    EXPECT_EQ(ours, it->second) << c.name;
  }
  // The doubled case's platform picture must have been read, so a missing entry cannot quietly
  // skip that comparison.
  EXPECT_EQ(platform.count("origin-3-5 doubled"), 1u);
}

// Blue one-pixel pen and null brush (the Before at the end), so only strokes show.
TEST(WinuiMetafile, StrokedRecords) {
  const U_RECTL all = Rectl(0, 0, 40, 40);
  // A Bézier from (2, 2) down to y = 38 and back up at (38, 2): its middle
  // is (20, 29).
  const U_POINT16 curve[] = {{2, 2}, {2, 38}, {38, 38}, {38, 2}};
  // The Bézier's middle is (P0 + 3P1 + 3P2 + P3) / 8: x = (2 + 6 + 114 + 38) / 8 = 20 and y = (2 +
  // 114 + 114 + 2) / 8 = 29.
  std::vector<FamilyCase> cases = {
      {"polyline of 16-bit points",
       [](TEmf& e) {
         const U_POINT16 pts[] = {{2, 5}, {37, 5}, {37, 35}};
         e.Add(U_EMRPOLYLINE16_set(Rectl(2, 5, 37, 35), 3, pts));
       },
       {{20, 5, kBlue}, {37, 20, kBlue}, {20, 20, kWhite}}},
      {"polyline of 32-bit points",
       [](TEmf& e) {
         const U_POINTL pts[] = {{2, 5}, {37, 5}, {37, 35}};
         e.Add(U_EMRPOLYLINE_set(Rectl(2, 5, 37, 35), 3, pts));
       },
       {{20, 5, kBlue}, {37, 20, kBlue}, {20, 20, kWhite}}},
      {"poly-polyline",
       [](TEmf& e) {
         const U_POINT16 pts[] = {{2, 5}, {37, 5}, {2, 30}, {37, 30}};
         const uint32_t counts[] = {2, 2};
         e.Add(U_EMRPOLYPOLYLINE16_set(Rectl(2, 5, 37, 30), 2, counts, 4, pts));
       },
       {{20, 5, kBlue}, {20, 30, kBlue}, {20, 20, kWhite}}},
      {"polyline from the current point",
       [](TEmf& e) {
         const U_POINTL pts[] = {{37, 10}, {37, 30}};
         // The polyline continues from the current point (2, 10), so row 10 is stroked from column
         // 2 on before the turn down at column 37.
         e.Add(U_EMRMOVETOEX_set(Ptl(2, 10))).Add(U_EMRPOLYLINETO_set(Rectl(2, 10, 37, 30), 2, pts));
       },
       {{3, 10, kBlue}, {20, 10, kBlue}, {37, 20, kBlue}, {20, 20, kWhite}}},
      {"Bézier", [curve](TEmf& e) { e.Add(U_EMRPOLYBEZIER16_set(Rectl(2, 2, 38, 38), 4, curve)); },
       {{20, 29, kBlue, 1}, {2, 3, kBlue, 1}, {20, 20, kWhite}, {20, 36, kWhite}}},
      {"Bézier from the current point",
       [curve](TEmf& e) {
         e.Add(U_EMRMOVETOEX_set(Ptl(2, 2))).Add(U_EMRPOLYBEZIERTO16_set(Rectl(2, 2, 38, 38), 3, curve + 1));
       },
       {{20, 29, kBlue, 1}, {20, 20, kWhite}, {20, 36, kWhite}}},
      {"arc", [all](TEmf& e) { e.Add(U_EMRARC_set(all, Ptl(40, 20), Ptl(0, 20))); },
       {{20, 0, kBlue, 1}, {20, 39, kWhite}, {20, 20, kWhite}}},
      {"arc from the current point",
       [all](TEmf& e) { e.Add(U_EMRMOVETOEX_set(Ptl(20, 20))).Add(U_EMRARCTO_set(all, Ptl(40, 20), Ptl(0, 20))); },
       {{30, 20, kBlue}, {20, 0, kBlue, 1}, {10, 20, kWhite}}},
      {"line on from an arc's end",
       [all](TEmf& e) {
         // The arc runs from (40, 20) to (0, 20) through the top after a line from (20, 20). Its
         // end becomes the current point, so the line goes down the left edge.
         e.Add(U_EMRMOVETOEX_set(Ptl(20, 20)))
             .Add(U_EMRARCTO_set(all, Ptl(40, 20), Ptl(0, 20)))
             .Add(U_EMRLINETO_set(Ptl(0, 39)));
       },
       {{0, 30, kBlue, 1}, {20, 30, kWhite}}},
      {"line on from a polyline's end",
       [](TEmf& e) {
         const U_POINT16 pts[] = {{37, 10}, {37, 30}};
         e.Add(U_EMRMOVETOEX_set(Ptl(2, 10)))
             .Add(U_EMRPOLYLINETO16_set(Rectl(2, 10, 37, 30), 2, pts))
             .Add(U_EMRLINETO_set(Ptl(2, 30)));
       },
       {{20, 30, kBlue}, {20, 20, kWhite}}},
      {"closed figure stroked",
       [](TEmf& e) {
         e.Add(U_EMRBEGINPATH_set())
             .Add(U_EMRMOVETOEX_set(Ptl(5, 5)))
             .Add(U_EMRLINETO_set(Ptl(35, 5)))
             .Add(U_EMRLINETO_set(Ptl(35, 35)))
             .Add(U_EMRCLOSEFIGURE_set())
             .Add(U_EMRENDPATH_set())
             .Add(U_EMRSTROKEPATH_set(Rectl(5, 5, 35, 35)));
       },
       {{20, 20, kBlue, 1}, {35, 20, kBlue}, {10, 30, kWhite}}},
      {"geometric pen under a scale",
       [](TEmf& e) {
         vxtest::TMalloced<U_EXTLOGPEN> elp(
             extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT, 4, U_BS_SOLID, Cref(kGreen), 0, 0, nullptr));
         uint32_t ih = 0;
         // Under a scale of 2 the geometric pen's width of 4 becomes 8 pixels about row 20, so
         // rows 17 and 22 are green and rows 13 and 27 white.
         e.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(2, 0, 0, 2, 0, 0)))
             .Add(extcreatepen_set(&ih, e.Handles(), nullptr, 0, nullptr, elp.get()))
             .Add(U_EMRSELECTOBJECT_set(ih))
             .Add(U_EMRMOVETOEX_set(Ptl(2, 10)))
             .Add(U_EMRLINETO_set(Ptl(18, 10)));
       },
       {{20, 17, kGreen}, {20, 22, kGreen}, {20, 13, kWhite}, {20, 27, kWhite}}},
      {"cosmetic pen under a scale",
       [](TEmf& e) {
         vxtest::TMalloced<U_EXTLOGPEN> elp(extlogpen_set(U_PS_SOLID, 1, U_BS_SOLID, Cref(kGreen), 0, 0, nullptr));
         uint32_t ih = 0;
         // A cosmetic pen stays one pixel wide under a scale of 4: row 5 goes to row 20 alone,
         // with rows 18 and 22 white.
         e.Add(U_EMRSETWORLDTRANSFORM_set(xform_set(4, 0, 0, 4, 0, 0)))
             .Add(extcreatepen_set(&ih, e.Handles(), nullptr, 0, nullptr, elp.get()))
             .Add(U_EMRSELECTOBJECT_set(ih))
             .Add(U_EMRMOVETOEX_set(Ptl(1, 5)))
             .Add(U_EMRLINETO_set(Ptl(9, 5)));
       },
       {{20, 20, kGreen}, {20, 18, kWhite}, {20, 22, kWhite}}},
      {"stroked path",
       [](TEmf& e) {
         e.Add(U_EMRBEGINPATH_set())
             .Add(U_EMRMOVETOEX_set(Ptl(5, 20)))
             .Add(U_EMRLINETO_set(Ptl(35, 20)))
             .Add(U_EMRENDPATH_set())
             .Add(U_EMRSTROKEPATH_set(Rectl(5, 20, 35, 20)));
       },
       {{20, 20, kBlue}, {20, 25, kWhite}}},
      {"wide geometric pen",
       [](TEmf& e) {
         vxtest::TMalloced<U_EXTLOGPEN> elp(
             extlogpen_set(U_PS_GEOMETRIC | U_PS_SOLID | U_PS_ENDCAP_FLAT, 9, U_BS_SOLID, Cref(kGreen), 0, 0, nullptr));
         uint32_t ih = 0;
         // Without a transform the nine-pixel geometric pen covers about rows 16..24 on the line
         // along row 20.
         e.Add(extcreatepen_set(&ih, e.Handles(), nullptr, 0, nullptr, elp.get()))
             .Add(U_EMRSELECTOBJECT_set(ih))
             .Add(U_EMRMOVETOEX_set(Ptl(5, 20)))
             .Add(U_EMRLINETO_set(Ptl(35, 20)));
       },
       {{20, 17, kGreen}, {20, 23, kGreen}, {20, 12, kWhite}, {20, 28, kWhite}}},
      {"stock pen",
       [](TEmf& e) {
         // The stock black pen replaces the shared blue one for this line.
         e.Add(U_EMRSELECTOBJECT_set(U_BLACK_PEN)).Add(U_EMRMOVETOEX_set(Ptl(5, 20))).Add(U_EMRLINETO_set(Ptl(35, 20)));
       },
       {{20, 20, kBlack}}},
  };
  // Shared setup: a one-pixel blue pen and the null brush, so no case fills anything.
  CheckFamilies(cases, [](TEmf& e) {
    e.Pen(U_PS_SOLID, 1, kBlue);
    e.Add(U_EMRSELECTOBJECT_set(U_NULL_BRUSH));
  });
}

// A red solid brush is the only setup (at the end), used by the pattern block and left untouched
// by the copies of bits.
TEST(WinuiMetafile, BlockTransferRecords) {
  // A 2 x 1 DIB of 24 bits (blue, red); bottom-up unless its height is
  // negative.
  const char row24[8] = {char(0xFF), 0, 0, 0, 0, char(0xFF), 0, 0};
  const U_XFORM same = xform_set(1, 0, 0, 1, 0, 0);
  auto info24 = [] { return vxtest::DibInfo(2, 1, 24); };
  std::vector<FamilyCase> cases = {
      {"pattern block",
       [same](TEmf& e) {
         // PATCOPY fills the 10 x 10 destination at (5, 5) with the red brush and needs no bits,
         // covering 5..14 both ways.
         e.Add(U_EMRBITBLT_set(Rectl(5, 5, 14, 14), Ptl(5, 5), Ptl(10, 10), Ptl(0, 0), same, Cref(0), U_DIB_RGB_COLORS,
                               U_PATCOPY, nullptr, 0, nullptr));
       },
       {{5, 5, kRed}, {14, 14, kRed}, {20, 20, kWhite}, {4, 4, kWhite}}},
      {"block of bits",
       [&](TEmf& e) {
         // The 2 x 1 DIB is copied unscaled to (10, 10): one pixel each at columns 10 and 11, with
         // column 12 and row 11 left white.
         e.Add(U_EMRBITBLT_set(Rectl(10, 10, 11, 10), Ptl(10, 10), Ptl(2, 1), Ptl(0, 0), same, Cref(0),
                               U_DIB_RGB_COLORS, U_SRCCOPY, info24().get(), sizeof row24, const_cast<char*>(row24)));
       },
       {{10, 10, kBlue}, {11, 10, kRed}, {12, 10, kWhite}, {10, 11, kWhite}}},
      {"stretched block",
       [&](TEmf& e) {
         e.Add(U_EMRSTRETCHBLT_set(Rectl(0, 0, 19, 9), Ptl(0, 0), Ptl(20, 10), Ptl(0, 0), Ptl(2, 1), same, Cref(0),
                                   U_DIB_RGB_COLORS, U_SRCCOPY, info24().get(), sizeof row24,
                                   const_cast<char*>(row24)));
       },
       {{2, 5, kBlue}, {17, 5, kRed}, {10, 12, kWhite}}},
      {"bits to the device",
       [&](TEmf& e) {
         // The DIB goes straight to device (5, 5), with its one scan line starting at row 0.
         e.Add(U_EMRSETDIBITSTODEVICE_set(Rectl(5, 5, 6, 5), Ptl(5, 5), Ptl(0, 0), Ptl(2, 1), U_DIB_RGB_COLORS, 0, 1,
                                          info24().get(), sizeof row24, const_cast<char*>(row24)));
       },
       {{5, 5, kBlue}, {6, 5, kRed}, {7, 5, kWhite}}},
      {"8-bit DIB with a colour table",
       [](TEmf& e) {
         // Eight-bit indices into the two-entry table given to DibInfo; the probes expect the left
         // half red and the right half green.
         const char row8[4] = {1, 0, 0, 0};
         e.Add(U_EMRSTRETCHDIBITS_set(Rectl(0, 0, 19, 9), Ptl(0, 0), Ptl(20, 10), Ptl(0, 0), Ptl(2, 1),
                                      U_DIB_RGB_COLORS, U_SRCCOPY, vxtest::DibInfo(2, 1, 8, {0x00FF00, 0xFF0000}).get(),
                                      sizeof row8, const_cast<char*>(row8)));
       },
       {{2, 5, kRed}, {17, 5, kGreen}}},
      {"top-down 32-bit DIB",
       [](TEmf& e) {
         // Rows top first: blue, blue over red, red.
         const char rows[16] = {char(0xFF), 0, 0, 0, char(0xFF), 0, 0, 0, 0, 0, char(0xFF), 0, 0, 0, char(0xFF), 0};
         // A height of -2 makes the DIB top-down, so its first stored row shows at the top of the
         // 20 x 20 stretch.
         e.Add(U_EMRSTRETCHDIBITS_set(Rectl(0, 0, 19, 19), Ptl(0, 0), Ptl(20, 20), Ptl(0, 0), Ptl(2, 2),
                                      U_DIB_RGB_COLORS, U_SRCCOPY, vxtest::DibInfo(2, -2, 32).get(), sizeof rows,
                                      const_cast<char*>(rows)));
       },
       {{10, 5, kBlue}, {10, 15, kRed}, {25, 10, kWhite}}},
  };
  // A solid red brush selected first; the pen stays the default, which the block copies do not
  // use.
  CheckFamilies(cases, [](TEmf& e) { e.SolidBrush(kRed); });
}

// A record libuemf wrote, then one of its fields overwritten: the record
// draws nothing and the records after it play.
TEST(WinuiMetafile, DamagedFieldsSkipTheirRecord) {
  // Each case builds one record, overwrites a 32-bit field at the given offset, and expects that
  // record to draw nothing while the rectangle after it still draws.
  const U_POINT16 triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  // The counts 2 and 1 add up to the three points given. Patching the first count to 5 makes them
  // not add up.
  const uint32_t counts[] = {2, 1};
  const char row24[8] = {char(0xFF), 0, 0, 0, 0, char(0xFF), 0, 0};
  auto polygon = [&](TEmf& e) { e.Add(U_EMRPOLYGON16_set(Rectl(0, 0, 10, 10), 3, triangle)); };
  auto polyPolygon = [&](TEmf& e) { e.Add(U_EMRPOLYPOLYGON16_set(Rectl(0, 0, 10, 10), 2, counts, 3, triangle)); };
  auto text = [](TEmf& e) {
    e.Font(-10, u"DejaVu Sans");
    e.Add(U_EMRSETTEXTCOLOR_set(Cref(kRed))).Text(1, 1, u"HHH", {3, 3, 3});
  };
  auto bits = [&](TEmf& e) {
    e.Add(U_EMRSTRETCHDIBITS_set(Rectl(0, 0, 9, 9), Ptl(0, 0), Ptl(10, 10), Ptl(0, 0), Ptl(2, 1), U_DIB_RGB_COLORS,
                                 U_SRCCOPY, vxtest::DibInfo(2, 1, 24).get(), sizeof row24, const_cast<char*>(row24)));
  };
  // A case names the record, its type to find it by, and the field offset and value to write over
  // it.
  struct Case {
    const char* name;
    std::function<void(TEmf&)> record;
    uint32_t type;
    size_t field;  // offset in the record
    uint32_t value;
  } cases[] = {
      {"points past the record", polygon, U_EMR_POLYGON16, 24, 1000},
      {"points beyond counting", polygon, U_EMR_POLYGON16, 24, 0xFFFFFFFF},
      {"polygons beyond counting", polyPolygon, U_EMR_POLYPOLYGON16, 24, 0xFFFFFFFF},
      {"polygon counts that do not add up", polyPolygon, U_EMR_POLYPOLYGON16, 32, 5},
      {"a polygon count beyond counting", polyPolygon, U_EMR_POLYPOLYGON16, 32, 0xFFFFFFFE},
      {"characters past the record", text, U_EMR_EXTTEXTOUTW, 44, 1000000},
      {"string past the record", text, U_EMR_EXTTEXTOUTW, 48, 0xFFFFFFF0},
      {"DIB header past the record", bits, U_EMR_STRETCHDIBITS, 48, 0x7FFFFFF0},
      {"DIB header size past the record", bits, U_EMR_STRETCHDIBITS, 52, 0xFFFFFFF0},
      {"DIB rows past the record", bits, U_EMR_STRETCHDIBITS, 60, 0x7FFFFFF0},
      {"DIB wider than its rows", bits, U_EMR_STRETCHDIBITS, 80 + 4, 0x40000000},
      {"DIB of no width", bits, U_EMR_STRETCHDIBITS, 80 + 4, 0},
      {"DIB of a depth that is none", bits, U_EMR_STRETCHDIBITS, 80 + 14, 7},
  };
  // Each case starts fresh with a red brush and no pen, so a damaged record that still drew red
  // would widen the red box.
  for (const Case& c : cases) {
    TEmf e(40, 40);
    e.SolidBrush(kRed);
    e.Add(U_EMRSELECTOBJECT_set(U_NULL_PEN));
    c.record(e);
    // This rectangle, after the damaged record, must still draw. It proves the damaged record was
    // skipped and playback did not stop.
    e.Add(U_EMRRECTANGLE_set(Rectl(20, 20, 30, 30)));
    std::vector<uint8_t> emf = e.Finish();
    // Only the first record of the case's type is patched, which is the one the case added.
    const size_t at = vxtest::FindEmfRecord(emf, c.type);
    vxtest::Set32(emf, at + c.field, c.value);
    Surface s(40, 40);
    ASSERT_TRUE(s.Play(emf, RECT{0, 0, 40, 40})) << c.name;
    // Red only where the rectangle after it lies.
    EXPECT_TRUE(Same(s.Box(kRed), RECT{20, 20, 30, 30})) << c.name;
    // The DIB holds blue. No blue anywhere shows that the damaged bits record drew nothing.
    EXPECT_TRUE(Same(s.Box(kBlue), RECT{40, 40, 0, 0})) << c.name;
  }
}

// The same as the enhanced test for Windows metafile records, found by function number, with
// 16-bit fields unless wide is set.
TEST(WinuiMetafile, DamagedWindowsFieldsSkipTheirRecord) {
  const U_POINT16 triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  const uint16_t counts[] = {2, 1};
  const char row24[8] = {char(0xFF), 0, 0, 0, 0, char(0xFF), 0, 0};
  int16_t dx[] = {3, 3, 3};
  auto text = [](TWmf& w) { w.Select(w.Font(-10, "DejaVu Sans")).Add(U_WMRSETTEXTCOLOR_set(Cref(kRed))); };
  struct Case {
    const char* name;
    std::function<void(TWmf&)> record;
    uint16_t function;
    size_t field;  // offset in the record
    uint32_t value;
    // Most Windows metafile fields are 16 bits. wide marks the 32-bit ones inside the DIB header.
    bool wide;  // a 32-bit field
  } cases[] = {
      {"points past the record", [&](TWmf& w) { w.Add(U_WMRPOLYGON_set(3, triangle)); }, 0x0324, 6, 1000, false},
      {"polygon counts past the record", [&](TWmf& w) { w.Add(U_WMRPOLYPOLYGON_set(2, counts, triangle)); }, 0x0538,
       8, 0xFFFF, false},
      {"polygons past the record", [&](TWmf& w) { w.Add(U_WMRPOLYPOLYGON_set(2, counts, triangle)); }, 0x0538, 6,
       0xFFFF, false},
      {"characters past the record",
       [&](TWmf& w) {
         text(w);
         w.Add(U_WMRTEXTOUT_set(Pt16(1, 1), const_cast<char*>("HHH")));
       },
       0x0521, 6, 0x7FFF, false},
      {"characters past the record, extended",
       [&](TWmf& w) {
         text(w);
         w.Add(U_WMREXTTEXTOUT_set(Pt16(1, 1), 3, 0, "HHH", dx, Rect16(0, 0, 0, 0)));
       },
       0x0A32, 10, 0x7FFF, false},
      {"DIB wider than its rows",
       [&](TWmf& w) {
         w.Add(U_WMRSTRETCHDIB_set(Pt16(0, 0), Pt16(10, 10), Pt16(0, 0), Pt16(2, 1), U_DIB_RGB_COLORS, U_SRCCOPY,
                                   vxtest::DibInfo(2, 1, 24).get(), sizeof row24, row24));
       },
       0x0F43, 28 + 4, 0x4000, true},
      {"DIB of a depth that is none",
       [&](TWmf& w) {
         w.Add(U_WMRDIBSTRETCHBLT_set(Pt16(0, 0), Pt16(10, 10), Pt16(0, 0), Pt16(2, 1), U_SRCCOPY,
                                      vxtest::DibInfo(2, 1, 24).get(), sizeof row24, row24));
       },
       0x0B41, 26 + 14, 7, false},
  };
  // Each case gets a 40 x 40 window at one unit a pixel, a red brush and a null pen before its own
  // records.
  for (const Case& c : cases) {
    TWmf w;
    w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
        .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
        .Add(U_WMRSETWINDOWEXT_set(Pt16(40, 40)))
        .Select(w.SolidBrush(kRed))
        .Select(w.Pen(U_PS_NULL, 0, 0));
    c.record(w);
    // The record holds the call's corners, and with no pen the fill stops one pixel short, so
    // 20..31 fills 20..30 as the check expects.
    w.Add(U_WMRRECTANGLE_set(Rect16(20, 20, 31, 31)));
    std::vector<uint8_t> wmf = w.Finish();
    const size_t at = vxtest::FindWmfRecord(wmf, c.function);
    // wide cases write 32 bits and the rest write only the low 16 bits of the value.
    if (c.wide)
      vxtest::Set32(wmf, at + c.field, c.value);
    else
      vxtest::Set16(wmf, at + c.field, uint16_t(c.value));
    Surface s(40, 40);
    ASSERT_TRUE(s.PlayWmf(wmf, 40 * 2540 / 96, 40 * 2540 / 96)) << c.name;
    // Red only where the rectangle after it lies.
    EXPECT_TRUE(Same(s.Box(kRed), RECT{20, 20, 30, 30})) << c.name << ": " << s.Box(kRed).left << ", "
                                                           << s.Box(kRed).top;
    // The stretched DIB holds blue; none may show when its record is damaged.
    EXPECT_TRUE(Same(s.Box(kBlue), RECT{40, 40, 0, 0})) << c.name;
  }
}

// The record carries only the band of scan lines from start, scans lines long. The whole 2 x 4
// source lands at (10, 10), so rows outside the band stay white.
TEST(WinuiMetafile, BitsToTheDeviceInBands) {
  // A 2 x 4 DIB whose rows are red, green, blue and yellow from the bottom
  // (from the top when top-down); the record holds the band of rows 1 and
  // 2 only, and the whole source rectangle is at (10, 10).
  const uint32_t kYellow = 0x00FFFF;
  const uint32_t order[4] = {kRed, kGreen, kBlue, kYellow};
  // One DIB row: two 24-bit pixels in blue, green, red byte order and two padding bytes, for a
  // stride of 8.
  auto rowBytes = [](uint32_t c) {
    std::vector<char> b = {char(c >> 16), char(c >> 8), char(c), char(c >> 16), char(c >> 8), char(c), 0, 0};
    return b;
  };
  // expect lists device rows 10..13 from the top. With a bottom-up DIB, source row 3 (yellow)
  // shows first.
  struct Case {
    int32_t height;
    uint32_t start, scans;
    int scale;
    uint32_t expect[4];  // device rows 10..13 (times the scale)
  } cases[] = {
      {4, 0, 4, 1, {kYellow, kBlue, kGreen, kRed}},
      {4, 1, 2, 1, {kWhite, kBlue, kGreen, kWhite}},
      {4, 1, 2, 2, {kWhite, kBlue, kGreen, kWhite}},
      {-4, 1, 2, 1, {kWhite, kGreen, kBlue, kWhite}},
      {4, 3, 9, 1, {kYellow, kWhite, kWhite, kWhite}},  // more lines claimed than the DIB has
      {4, 4, 1, 1, {kWhite, kWhite, kWhite, kWhite}},   // a band past the DIB
  };
  // For band start 3 with 9 scans, min(9, 4 - 3) gives one row, yellow, and device row 10 alone is
  // yellow.
  for (const Case& c : cases) {
    std::vector<char> bits;
    // Only rows that exist are written: a band starting at 4 or past it gets none.
    for (uint32_t i = 0; i < std::min<uint32_t>(c.scans, 4 - std::min<uint32_t>(c.start, 4)); ++i) {
      std::vector<char> row = rowBytes(order[c.start + i]);
      bits.insert(bits.end(), row.begin(), row.end());
    }
    // An empty band still gets eight bytes, so the record holds data while its band lies outside
    // the DIB.
    if (bits.empty()) bits.resize(8);
    TEmf e(40, 40);
    // Source extent 2 x 4 at (10, 10), with the band start and scan count of the case.
    e.Add(U_EMRSETDIBITSTODEVICE_set(Rectl(10, 10, 11, 13), Ptl(10, 10), Ptl(0, 0), Ptl(2, 4), U_DIB_RGB_COLORS,
                                     c.start, c.scans, vxtest::DibInfo(2, c.height, 24).get(),
                                     uint32_t(bits.size()), bits.data()));
    Surface s(40 * c.scale, 40 * c.scale);
    ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 40 * c.scale, 40 * c.scale}));
    // The probe column 10 * scale + scale is the device column of the DIB's second pixel, and each
    // source row covers scale device rows.
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < c.scale; ++k)
        EXPECT_EQ(s.At(10 * c.scale + c.scale, (10 + row) * c.scale + k), c.expect[row])
            << "height " << c.height << ", band " << c.start << "+" << c.scans << ", scale " << c.scale << ", row "
            << row;
    // Device (9, 11) in picture units lies left of the DIB, so it must stay white in every case.
    EXPECT_EQ(s.At(9 * c.scale, 11 * c.scale), kWhite);
  }
}

// Each alignment and option set is drawn directly and then played with the same advances. All 80 x
// 40 pixels must match.
TEST(WinuiMetafile, TextAlignmentsColoursAndBoxes) {
  struct Case {
    uint32_t align, options;
    RECT box;
  } cases[] = {
      {U_TA_RIGHT | U_TA_BASELINE, 0, {}},
      {U_TA_CENTER | U_TA_BOTTOM, 0, {}},
      {0, U_ETO_OPAQUE, {5, 5, 70, 35}},    // the box in the background colour
      {0, U_ETO_CLIPPED, {5, 5, 47, 35}},   // the text cut at the box
      // At the current position, (40, 5) at first, which each text moves on
      // (back when right-aligned).
      {U_TA_UPDATECP, 0, {}},
      {U_TA_UPDATECP | U_TA_RIGHT, 0, {}},
  };
  const std::string text = "Hgw";
  // Each case starts from a fresh direct surface and a fresh picture, so the current position
  // starts at (40, 5) in both.
  for (const Case& c : cases) {
    // Drawn directly with the advances the record then carries.
    Surface d(80, 40);
    LOGFONTW lf{};
    lf.lfHeight = -20;
    lf.lfWeight = 400;
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(d.dc, f);
    std::vector<INT> dx;
    // The advance of letter i is the extent of the first i letters minus that of the first i - 1.
    for (int i = 1, before = 0; i <= int(text.size()); ++i) {
      SIZE sz{};
      GetTextExtentPoint32W(d.dc, text.c_str(), i, &sz);
      dx.push_back(sz.cx - before);
      before = sz.cx;
    }
    SetTextColor(d.dc, kRed);
    SetBkColor(d.dc, kGreen);
    SetBkMode(d.dc, TRANSPARENT);
    SetTextAlign(d.dc, c.align);
    // The current position is set to (40, 5) before drawing, matching the move record in the
    // picture, for the update-current-position cases.
    MoveToEx(d.dc, 40, 5, nullptr);
    // The text is drawn twice, so with the current position updated the second draw starts where
    // the first ended.
    for (int i = 0; i < 2; ++i) ExtTextOutW(d.dc, 40, 25, c.options, &c.box, text.c_str(), int(text.size()), dx.data());
    SelectObject(d.dc, old);
    DeleteObject(f);

    TEmf e(80, 40);
    e.Font(-20, u"DejaVu Sans");
    e.Add(U_EMRSETTEXTCOLOR_set(Cref(kRed)))
        .Add(U_EMRSETBKCOLOR_set(Cref(kGreen)))
        .Add(U_EMRSETBKMODE_set(U_TRANSPARENT))
        .Add(U_EMRSETTEXTALIGN_set(c.align))
        .Add(U_EMRMOVETOEX_set(Ptl(40, 5)));
    // The same two text records with the same advances, options and box as the direct calls.
    for (int i = 0; i < 2; ++i)
      e.Text(40, 25, u"Hgw", std::vector<uint32_t>(dx.begin(), dx.end()), c.options,
             Rectl(c.box.left, c.box.top, c.box.right, c.box.bottom));
    Surface s(80, 40);
    ASSERT_TRUE(s.Play(e.Finish(), RECT{0, 0, 80, 40}));
    EXPECT_LT(d.Box(kRed).left, d.Box(kRed).right) << "text drawn";
    // The count of pixels where the two surfaces differ must be zero.
    int differ = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 80; ++x) differ += s.At(x, y) != d.At(x, y);
    EXPECT_EQ(differ, 0) << "align " << c.align << ", options " << c.options;
  }
}

// Like FamilyCase, for Windows metafile records.
struct WmfCase {
  const char* name;
  std::function<void(TWmf&)> records;
  std::vector<Probe> probes;
};

// Each case on a 40 x 40 picture whose window is 40 x 40 units, after
// Before's objects.
void CheckWmfFamilies(const std::vector<WmfCase>& cases, const std::function<void(TWmf&)>& Before) {
  // Each case starts from anisotropic mode with a 40 x 40 window at the origin, played at 96 per
  // inch, so one unit is one pixel.
  for (const WmfCase& c : cases) {
    TWmf w;
    // The mapping is set before Before, so the objects and the case's records all use it.
    w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
        .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
        .Add(U_WMRSETWINDOWEXT_set(Pt16(40, 40)));
    Before(w);
    c.records(w);
    Surface s(40, 40);
    ASSERT_TRUE(s.PlayWmf(w.Finish(), 40 * 2540 / 96, 40 * 2540 / 96)) << c.name;
    for (const Probe& p : c.probes)
      EXPECT_TRUE(Near(s, p)) << c.name << ": (" << p.x << ", " << p.y << ") is " << std::hex << s.At(p.x, p.y)
                              << ", not " << p.colour;
  }
}

// Filled cases use a red brush and null pen; stroked cases use a blue one-pixel pen and a null
// brush.
TEST(WinuiMetafile, WindowsMetafileRecordFamilies) {
  const U_RECT16 all = Rect16(0, 0, 40, 40);
  auto overlapping = [](uint16_t Mode) {
    return [Mode](TWmf& w) {
      const U_POINT16 pts[] = {{5, 5}, {25, 5}, {25, 25}, {5, 25}, {15, 15}, {35, 15}, {35, 35}, {15, 35}};
      const uint16_t counts[] = {4, 4};
      w.Add(U_WMRSETPOLYFILLMODE_set(Mode)).Add(U_WMRPOLYPOLYGON_set(2, counts, pts));
    };
  };
  // A rectangle over the whole window, shared by the mapping and clip cases.
  auto rect = [all](TWmf& w) { w.Add(U_WMRRECTANGLE_set(all)); };
  const char row24[8] = {char(0xFF), 0, 0, 0, 0, char(0xFF), 0, 0};  // blue, red
  std::vector<WmfCase> filled = {
      {"polygon",
       [](TWmf& w) {
         const U_POINT16 pts[] = {{5, 5}, {35, 5}, {5, 35}};
         w.Add(U_WMRPOLYGON_set(3, pts));
       },
       {{10, 10, kRed}, {30, 30, kWhite}}},
      {"alternate fill", overlapping(U_ALTERNATE), {{10, 10, kRed}, {30, 30, kRed}, {20, 20, kWhite}}},
      {"winding fill", overlapping(U_WINDING), {{10, 10, kRed}, {30, 30, kRed}, {20, 20, kRed}}},
      {"rounded rectangle", [all](TWmf& w) { w.Add(U_WMRROUNDRECT_set(20, 20, all)); },
       {{1, 1, kWhite}, {20, 2, kRed}, {2, 20, kRed}, {20, 20, kRed}}},
      {"chord", [all](TWmf& w) { w.Add(U_WMRCHORD_set(Pt16(40, 20), Pt16(0, 20), all)); },
       {{20, 10, kRed}, {20, 30, kWhite}}},
      {"pie", [all](TWmf& w) { w.Add(U_WMRPIE_set(Pt16(40, 20), Pt16(20, 0), all)); },
       {{28, 12, kRed}, {12, 12, kWhite}, {28, 28, kWhite}}},
      {"inverting mix",
       [rect](TWmf& w) {
         w.Add(U_WMRSETROP2_set(U_R2_NOT));
         rect(w);
       },
       {{20, 20, kBlack}}},
      {"window origin",
       [](TWmf& w) { w.Add(U_WMRSETWINDOWORG_set(Pt16(10, 10))).Add(U_WMRRECTANGLE_set(Rect16(10, 10, 20, 20))); },
       {{5, 5, kRed}, {15, 15, kWhite}}},
      {"window origin moved",
       [](TWmf& w) { w.Add(U_WMROFFSETWINDOWORG_set(Pt16(10, 10))).Add(U_WMRRECTANGLE_set(Rect16(10, 10, 20, 20))); },
       {{5, 5, kRed}, {15, 15, kWhite}}},
      {"window extent scaled",
       [rect](TWmf& w) {
         // The probes expect the 40-unit rectangle over 20 pixels, so the scaled window extent is
         // twice as wide as before.
         w.Add(U_WMRSCALEWINDOWEXT_set(Pt16(1, 1), Pt16(2, 2)));
         rect(w);
       },
       {{10, 10, kRed}, {30, 30, kWhite}}},
      {"viewport origin set",
       [](TWmf& w) { w.Add(U_WMRSETVIEWPORTORG_set(Pt16(10, 10))).Add(U_WMRRECTANGLE_set(Rect16(0, 0, 10, 10))); },
       {{15, 15, kRed}, {5, 5, kWhite}}},
      {"viewport origin moved",
       [](TWmf& w) { w.Add(U_WMROFFSETVIEWPORTORG_set(Pt16(10, 10))).Add(U_WMRRECTANGLE_set(Rect16(0, 0, 10, 10))); },
       {{15, 15, kRed}, {5, 5, kWhite}}},
      {"viewport extent scaled",
       [rect](TWmf& w) {
         // Here the viewport extent is halved, which again puts the 40-unit rectangle over 20
         // pixels.
         w.Add(U_WMRSCALEVIEWPORTEXT_set(Pt16(2, 2), Pt16(1, 1)));
         rect(w);
       },
       {{10, 10, kRed}, {30, 30, kWhite}}},
      {"clip rectangle",
       [rect](TWmf& w) {
         w.Add(U_WMRINTERSECTCLIPRECT_set(Rect16(0, 0, 20, 40)));
         rect(w);
       },
       {{10, 20, kRed}, {30, 20, kWhite}}},
      {"excluded clip",
       [rect](TWmf& w) {
         w.Add(U_WMREXCLUDECLIPRECT_set(Rect16(10, 10, 30, 30)));
         rect(w);
       },
       {{5, 5, kRed}, {20, 20, kWhite}}},
      {"clip restored",
       [rect](TWmf& w) {
         // The clip set between save and restore is undone, so the rectangle fills the whole
         // picture.
         w.Add(U_WMRSAVEDC_set()).Add(U_WMRINTERSECTCLIPRECT_set(Rect16(0, 0, 10, 10))).Add(U_WMRRESTOREDC_set(-1));
         rect(w);
       },
       {{20, 20, kRed}}},
      {"pattern block", [](TWmf& w) { w.Add(U_WMRPATBLT_set(Pt16(5, 5), Pt16(10, 10), U_PATCOPY)); },
       {{5, 5, kRed}, {14, 14, kRed}, {20, 20, kWhite}, {4, 4, kWhite}}},
      {"block of bits",
       [&](TWmf& w) {
         w.Add(U_WMRDIBBITBLT_set(Pt16(10, 10), Pt16(2, 1), Pt16(0, 0), U_SRCCOPY, vxtest::DibInfo(2, 1, 24).get(),
                                  sizeof row24, row24));
       },
       {{10, 10, kBlue}, {11, 10, kRed}, {12, 10, kWhite}}},
      {"stretched block of bits",
       [&](TWmf& w) {
         w.Add(U_WMRDIBSTRETCHBLT_set(Pt16(0, 0), Pt16(20, 10), Pt16(0, 0), Pt16(2, 1), U_SRCCOPY,
                                      vxtest::DibInfo(2, 1, 24).get(), sizeof row24, row24));
       },
       {{2, 5, kBlue}, {17, 5, kRed}, {10, 12, kWhite}}},
      {"palette in a slot",
       [rect](TWmf& w) {
         U_PLTNTRY entry = U_PLTNTRY_set(Cref(kGreen));
         vxtest::TMalloced<U_PALETTE> palette(U_PLTENTRY_set(0x300, 1, &entry));
         // The palette takes a slot, so the brush made next takes the slot after it. Selecting by
         // the index the builder returns must pick the brush, giving blue.
         uint32_t slot = 0;
         w.Add(wcreatepalette_set(&slot, w.Handles(), palette.get()));
         // The brush takes the slot after the palette's.
         w.Select(w.SolidBrush(kBlue));
         rect(w);
       },
       {{20, 20, kBlue}}},
      {"DIB pattern brush",
       [](TWmf& w) {
         // A 2 x 2 tile (red, green over blue, white) from the device's
         // origin; rows stored bottom first.
         const char tile[16] = {char(0xFF), 0, 0, char(0xFF), char(0xFF), char(0xFF), 0, 0,
                                0, 0, char(0xFF), 0, char(0xFF), 0, 0, 0};
         // The tile is anchored at device (0, 0): even column and even row show red, so (24, 30)
         // is red.
         uint32_t ih = 0;
         w.Add(wcreatedibpatternbrush_srcdib_set(&ih, w.Handles(), U_DIB_RGB_COLORS, vxtest::DibInfo(2, 2, 24).get(),
                                                 sizeof tile, tile))
             .Select(ih)
             .Add(U_WMRRECTANGLE_set(Rect16(0, 0, 40, 40)));
       },
       {{10, 10, kRed}, {11, 10, kGreen}, {10, 11, kBlue}, {11, 11, kWhite}, {24, 30, kRed}}},
      {"stretched DIB",
       [&](TWmf& w) {
         w.Add(U_WMRSTRETCHDIB_set(Pt16(0, 0), Pt16(20, 10), Pt16(0, 0), Pt16(2, 1), U_DIB_RGB_COLORS, U_SRCCOPY,
                                   vxtest::DibInfo(2, 1, 24).get(), sizeof row24, row24));
       },
       {{2, 5, kBlue}, {17, 5, kRed}, {10, 12, kWhite}}},
  };
  // Filled cases: red brush and null pen selected after the mapping.
  CheckWmfFamilies(filled, [](TWmf& w) { w.Select(w.SolidBrush(kRed)).Select(w.Pen(U_PS_NULL, 0, 0)); });

  // Stroked cases: the arc through the top leaves row 38 white, and the nine-pixel pen covers
  // about rows 16..24.
  std::vector<WmfCase> stroked = {
      {"polyline",
       [](TWmf& w) {
         const U_POINT16 pts[] = {{2, 5}, {37, 5}, {37, 35}};
         w.Add(U_WMRPOLYLINE_set(3, pts));
       },
       {{20, 5, kBlue}, {37, 20, kBlue}, {20, 20, kWhite}}},
      {"line", [](TWmf& w) { w.Add(U_WMRMOVETO_set(Pt16(2, 10))).Add(U_WMRLINETO_set(Pt16(37, 10))); },
       {{3, 10, kBlue}, {20, 10, kBlue}, {20, 12, kWhite}}},
      {"arc", [all](TWmf& w) { w.Add(U_WMRARC_set(Pt16(40, 20), Pt16(0, 20), all)); },
       {{20, 0, kBlue, 1}, {20, 38, kWhite}, {20, 20, kWhite}}},
      {"wide pen",
       [](TWmf& w) {
         w.Select(w.Pen(U_PS_SOLID, 9, kGreen)).Add(U_WMRMOVETO_set(Pt16(5, 20))).Add(U_WMRLINETO_set(Pt16(35, 20)));
       },
       {{20, 17, kGreen}, {20, 23, kGreen}, {20, 12, kWhite}, {20, 28, kWhite}}},
  };
  // A one-pixel blue pen, and a brush whose style is null, so shapes draw no fill.
  CheckWmfFamilies(stroked, [](TWmf& w) {
    w.Select(w.Pen(U_PS_SOLID, 1, kBlue));
    uint32_t ih = 0;
    w.Add(wcreatebrushindirect_set(&ih, w.Handles(), U_WLOGBRUSH_set(U_BS_NULL, Cref(0), 0))).Select(ih);
  });
}

// A direct draw and a Windows metafile of the same hatch and text are compared pixel for pixel.
TEST(WinuiMetafile, WindowsMetafileHatchAndText) {
  // A cross hatch over an opaque background, then text with its advances
  // in an opaque box: the same as drawing both directly.
  const std::string text = "Hgw";
  Surface d(80, 40);
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfWeight = 400;
  const std::u16string face = u"DejaVu Sans";
  std::copy(face.begin(), face.end(), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(d.dc, f);
  std::vector<int16_t> dx16;
  std::vector<INT> dx;
  // The advances are computed as in the enhanced test and kept both as INT for the direct call and
  // as 16 bits for the record.
  for (int i = 1, before = 0; i <= int(text.size()); ++i) {
    SIZE sz{};
    GetTextExtentPoint32W(d.dc, text.c_str(), i, &sz);
    dx.push_back(sz.cx - before);
    dx16.push_back(int16_t(sz.cx - before));
    before = sz.cx;
  }
  LOGBRUSH lb{BS_HATCHED, kBlue, HS_CROSS};
  HBRUSH hatch = CreateBrushIndirect(&lb);
  HGDIOBJ oldBrush = SelectObject(d.dc, hatch);
  HGDIOBJ oldPen = SelectObject(d.dc, GetStockObject(NULL_PEN));
  SetBkMode(d.dc, OPAQUE);
  SetBkColor(d.dc, kGreen);
  // The rectangle reaches past every edge of the 80 x 40 surface, so the hatch over green covers
  // all of it.
  Rectangle(d.dc, -1, -1, 90, 50);
  SetTextColor(d.dc, kRed);
  SetBkColor(d.dc, 0x00FFFF);
  const RECT box{42, 5, 78, 35};
  // The text is drawn at (44, 8) with the box 42..78 by 5..35 filled in yellow behind it.
  ExtTextOutW(d.dc, 44, 8, ETO_OPAQUE, &box, text.c_str(), int(text.size()), dx.data());
  SelectObject(d.dc, oldPen);
  SelectObject(d.dc, oldBrush);
  SelectObject(d.dc, oldFont);
  DeleteObject(hatch);
  DeleteObject(f);

  // The window matches the surface, and with extents of 80 x 40 pixels at 96 per inch one unit is
  // one pixel.
  TWmf w;
  w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
      .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
      .Add(U_WMRSETWINDOWEXT_set(Pt16(80, 40)));
  uint32_t ih = 0;
  w.Add(wcreatebrushindirect_set(&ih, w.Handles(), U_WLOGBRUSH_set(U_BS_HATCHED, Cref(kBlue), U_HS_CROSS)))
      .Select(ih)
      .Select(w.Pen(U_PS_NULL, 0, 0))
      .Select(w.Font(-20, "DejaVu Sans"))
      .Add(U_WMRSETBKMODE_set(U_OPAQUE))
      .Add(U_WMRSETBKCOLOR_set(Cref(kGreen)))
      .Add(U_WMRRECTANGLE_set(Rect16(-1, -1, 90, 50)))
      .Add(U_WMRSETTEXTCOLOR_set(Cref(kRed)))
      .Add(U_WMRSETBKCOLOR_set(Cref(0x00FFFF)))
      // The record's rectangle is a RECT (left, top, right, bottom), which
      // libuemf writes from last to first like a call's parameters: it is
      // handed over reversed so that the file holds it as the format has it.
      .Add(U_WMREXTTEXTOUT_set(Pt16(44, 8), int16_t(text.size()), U_ETO_OPAQUE, text.c_str(), dx16.data(),
                               Rect16(35, 78, 5, 42)));
  Surface s(80, 40);
  // The played picture must equal the direct drawing in every pixel, after both the text and the
  // hatch were seen on it.
  ASSERT_TRUE(s.PlayWmf(w.Finish(), 80 * 2540 / 96, 40 * 2540 / 96));
  EXPECT_LT(d.Box(kRed).left, d.Box(kRed).right) << "text drawn";
  EXPECT_LT(d.Box(kBlue).left, d.Box(kBlue).right) << "hatch drawn";
  // Every pixel of the 80 x 40 surfaces is compared, and the count of differences must be zero.
  int differ = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 80; ++x) differ += s.At(x, y) != d.At(x, y);
  EXPECT_EQ(differ, 0);
}

}  // namespace

namespace {

// Chord records whose ellipse the destination surface's edge cuts show what
// the whole chord shows there, as on a surface large enough for it: a
// Windows metafile at its own size (its window at 96 pixels per inch) and
// an enhanced one fitted into a destination a pixel smaller than its
// frame. The chord has no outline and radials that cross the ellipse's
// outline at one pixel.
TEST(WinuiMetafile, ChordRecordsCutByTheSurfaceShowWhatTheWholeChordShows) {
  // Built without extents and played at its own size, the window 133 x 204 maps one unit to one
  // pixel. The chord box 109..177 reaches past column 133.
  auto wmf = [] {
    TWmf w;
    w.Add(U_WMRSETMAPMODE_set(U_MM_ANISOTROPIC))
        .Add(U_WMRSETWINDOWORG_set(Pt16(0, 0)))
        .Add(U_WMRSETWINDOWEXT_set(Pt16(133, 204)));
    w.Select(w.Pen(U_PS_NULL, 0, 0)).Select(w.SolidBrush(kGreen));
    // The chord's radials point toward (105, 59) and (101, 52) from a box that crosses the
    // surface's right edge.
    w.Add(U_WMRCHORD_set(Pt16(105, 59), Pt16(101, 52), Rect16(109, 94, 177, 195)));
    return w.Finish();
  };
  // The same chord in an enhanced metafile with a 133 x 204 frame, played into a destination a
  // pixel smaller each way.
  auto emf = [] {
    TEmf e(133, 204);
    e.Pen(U_PS_NULL, 0, 0);
    e.SolidBrush(kGreen);
    // The null pen gives the chord no outline, so only the green fill shows.
    e.Add(U_EMRCHORD_set(Rectl(109, 94, 177, 195), Ptl(105, 59), Ptl(101, 52)));
    return e.Finish();
  };
  struct Case {
    const char* name;
    bool windows;
    std::vector<uint8_t> bytes;
    int w, h;  // the destination surface
  } cases[] = {{"Windows metafile", true, wmf(), 133, 204}, {"enhanced metafile", false, emf(), 132, 203}};
  for (const Case& c : cases) {
    // The destination is the same on both surfaces, so the mapping is identical. Only the small
    // surface's edge cuts the chord.
    const RECT dest{0, 0, c.w, c.h};
    auto play = [&](Surface& s) {
      // Passing no METAFILEPICT leaves the Windows metafile at its own size.
      HENHMETAFILE m = c.windows ? SetWinMetaFileBits(UINT(c.bytes.size()), c.bytes.data(), nullptr, nullptr)
                                 : SetEnhMetaFileBits(UINT(c.bytes.size()), c.bytes.data());
      ASSERT_NE(m, nullptr) << c.name;
      EXPECT_TRUE(PlayEnhMetaFile(s.dc, m, &dest)) << c.name;
      DeleteEnhMetaFile(m);
    };
    // The 240 x 240 surface is large enough to hold the whole chord under the same mapping.
    Surface small(c.w, c.h), whole(240, 240);
    play(small);
    play(whole);
    // Only the small surface's area is compared; filled counts its green pixels.
    size_t differ = 0, filled = 0;
    for (int y = 0; y < small.h; ++y)
      for (int x = 0; x < small.w; ++x) {
        differ += small.At(x, y) != whole.At(x, y);
        filled += small.At(x, y) == kGreen;
      }
    EXPECT_EQ(differ, 0u) << c.name;
    // More than 1500 green pixels shows the chord is drawn on the cut surface, so a match cannot
    // come from both being empty.
    EXPECT_GT(filled, 1500u) << c.name;
  }
}

}  // namespace
