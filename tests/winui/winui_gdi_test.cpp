// GDI raster operations on DIB sections: lines, shapes, fills, block
// transfers, DIB transfers and regions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "winui/drawdib.h"
#include "winui/gdi.h"
#include "winui/gdi_font.h"
#include "winui/headless.h"
#include "winui/win_framectl.h"
#include "winui/win_metrics.h"
#include "platform/win_syscolors.h"

namespace {

// A memory DC holding a top-down 32-bit DIB section filled with Fill.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bm = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int w, h;
  Canvas(int W, int H, uint32_t Fill = 0xFFFFFF, int Bpp = 32) : w(W), h(H) {
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * 4, 0);
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi->bmiHeader.biWidth = W;
    bi->bmiHeader.biHeight = -H;
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = WORD(Bpp);
    if (Bpp == 1) {
      RGBQUAD white{255, 255, 255, 0};
      std::memcpy(info.data() + sizeof(BITMAPINFOHEADER) + 4, &white, 4);
    }
    void* p = nullptr;
    bm = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bm);
    if (Bpp == 32)
      for (int i = 0; i < W * H; ++i) bits[i] = Fill;
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
  }
  uint32_t At(int x, int y) const { return bits[y * w + x] & 0xFFFFFF; }
  // Rows of '#' (Ink) and '.' (anything else).
  std::string Picture(uint32_t Ink) const {
    std::string s;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) s += At(x, y) == Ink ? '#' : '.';
      s += '\n';
    }
    return s;
  }
};

TEST(WinUIGdi, LinesLeaveOutTheirEndPoint) {
  struct Case {
    int x0, y0, x1, y1, count;
  } cases[] = {{1, 1, 6, 1, 5}, {6, 1, 1, 1, 5}, {2, 0, 2, 7, 7}, {0, 0, 4, 4, 4}, {7, 7, 0, 3, 7}, {3, 3, 3, 3, 0}};
  for (const Case& c : cases) {
    Canvas cv(8, 8);
    MoveToEx(cv.dc, c.x0, c.y0, nullptr);
    LineTo(cv.dc, c.x1, c.y1);
    int n = 0;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) n += cv.At(x, y) == 0;
    EXPECT_EQ(n, c.count) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
    EXPECT_EQ(cv.At(c.x1, c.y1), 0xFFFFFFu);
    if (c.count) {
      EXPECT_EQ(cv.At(c.x0, c.y0), 0u);
    }
    POINT p;
    GetCurrentPositionEx(cv.dc, &p);
    EXPECT_EQ(p.x, c.x1);
  }
  // LineDDA gives the same points.
  std::vector<POINT> pts;
  LineDDA(0, 0, 5, 2, [](int x, int y, LPARAM d) { reinterpret_cast<std::vector<POINT>*>(d)->push_back({x, y}); },
          reinterpret_cast<LPARAM>(&pts));
  ASSERT_EQ(pts.size(), 5u);
  Canvas cv(8, 8);
  MoveToEx(cv.dc, 0, 0, nullptr);
  LineTo(cv.dc, 5, 2);
  for (POINT p : pts) EXPECT_EQ(cv.At(p.x, p.y), 0u);
}

// Each step along the major axis takes the pixel nearest to the true line,
// halves going to the smaller coordinate; level runs of every length are
// whole. On a 24-bit surface, where pixels straddle words.
TEST(WinUIGdi, ThinLinesTakeTheNearestPixelOfEachStep) {
  struct Case {
    int x0, y0, x1, y1;
  } cases[] = {{0, 0, 37, 0},   {36, 5, 1, 5},    {3, 9, 4, 9},     {2, 1, 27, 11},  {27, 11, 2, 1},  {1, 2, 7, 31},
               {7, 31, 1, 2},   {0, 30, 38, 0},   {5, 0, 5, 31},    {0, 0, 31, 31},  {30, 3, 0, 18},  {4, 20, 39, 7},
               {-20, 3, 60, 9}, {12, -40, 18, 70}, {39, 31, -1, -1}, {10, 4, 32, 5}};
  const int W = 40, H = 32, stride = (W * 3 + 3) & ~3;
  const COLORREF ink = RGB(200, 30, 60);
  for (const Case& c : cases) {
    Canvas cv(W, H, 0, 24);
    auto* bytes = reinterpret_cast<uint8_t*>(cv.bits);
    std::memset(bytes, 0, size_t(stride) * H);
    HPEN pen = CreatePen(PS_SOLID, 1, ink);
    HGDIOBJ old = SelectObject(cv.dc, pen);
    MoveToEx(cv.dc, c.x0, c.y0, nullptr);
    LineTo(cv.dc, c.x1, c.y1);
    SelectObject(cv.dc, old);
    DeleteObject(pen);
    std::string want(size_t(W * H), '.');
    const int dx = c.x1 - c.x0, dy = c.y1 - c.y0;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const int n = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i < n; ++i) {
      // The minor offset: d * i / n to the nearest, an exact half down.
      const int d = xMajor ? dy : dx, twice = 2 * d * i;
      int m = twice / (2 * n);
      if (twice - m * 2 * n < 0) --m;  // floor
      if (2 * (twice - m * 2 * n) > 2 * n) ++m;
      const int major = (xMajor ? dx : dy) < 0 ? -i : i;
      const int x = c.x0 + (xMajor ? major : m), y = c.y0 + (xMajor ? m : major);
      if (x >= 0 && x < W && y >= 0 && y < H) want[size_t(y * W + x)] = '#';
    }
    std::string got(size_t(W * H), '?');
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t* p = bytes + y * stride + x * 3;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0) got[size_t(y * W + x)] = '.';
        if (p[0] == 60 && p[1] == 30 && p[2] == 200) got[size_t(y * W + x)] = '#';
      }
    EXPECT_EQ(got, want) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
}

TEST(WinUIGdi, StyledPensAndMixModes) {
  Canvas cv(30, 2);
  HPEN dot = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(cv.dc, dot);
  SetBkMode(cv.dc, TRANSPARENT);
  MoveToEx(cv.dc, 0, 0, nullptr);
  LineTo(cv.dc, 12, 0);
  EXPECT_EQ(cv.Picture(0).substr(0, 12), "###...###...");
  SetBkMode(cv.dc, OPAQUE);
  SetBkColor(cv.dc, RGB(255, 0, 0));
  MoveToEx(cv.dc, 0, 1, nullptr);
  LineTo(cv.dc, 6, 1);
  EXPECT_EQ(cv.At(3, 1), 0xFF0000u);  // the gaps in the background colour
  SelectObject(cv.dc, old);
  DeleteObject(dot);

  struct Case {
    int rop;
    uint32_t dst, want;
  } cases[] = {{R2_COPYPEN, 0x123456, 0x00FF00}, {R2_NOT, 0x123456, 0xEDCBA9}, {R2_XORPEN, 0x00FFFF, 0x0000FF},
               {R2_NOP, 0x123456, 0x123456},    {R2_BLACK, 0x123456, 0},       {R2_MERGEPEN, 0x0000FF, 0x00FFFF},
               {R2_MASKPEN, 0x00FFFF, 0x00FF00}, {R2_NOTCOPYPEN, 0, 0xFF00FF}};
  for (const Case& c : cases) {
    Canvas p(4, 1, c.dst);
    HPEN green = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    HGDIOBJ o = SelectObject(p.dc, green);
    SetROP2(p.dc, c.rop);
    MoveToEx(p.dc, 0, 0, nullptr);
    LineTo(p.dc, 2, 0);
    EXPECT_EQ(p.At(0, 0), c.want) << c.rop;
    EXPECT_EQ(p.At(2, 0), c.dst) << c.rop;
    SelectObject(p.dc, o);
    DeleteObject(green);
  }
}

// SetPixel draws with the mix mode as a pen does, and answers the colour
// asked for (as the surface holds it) whatever the mix made of the pixel.
TEST(WinUIGdi, SetPixelDrawsWithTheMixMode) {
  const COLORREF ask = RGB(0x0F, 0x78, 0xBB);  // the pixel 0x0F78BB
  struct Case {
    int rop;
    uint32_t dst, want;
  } cases[] = {{R2_COPYPEN, 0x444444, 0x0F78BB}, {R2_NOT, 0x444444, 0xBBBBBB},   {R2_XORPEN, 0x444444, 0x4B3CFF},
               {R2_NOP, 0x444444, 0x444444},    {R2_BLACK, 0x444444, 0},         {R2_WHITE, 0x444444, 0xFFFFFF},
               {R2_MASKPEN, 0xF0F0F0, 0x0070B0}, {R2_MERGENOTPEN, 0, 0xF08744}};
  for (const Case& c : cases) {
    Canvas cv(2, 1, c.dst);
    SetROP2(cv.dc, c.rop);
    EXPECT_EQ(SetPixel(cv.dc, 0, 0, ask), ask) << c.rop;
    EXPECT_EQ(cv.At(0, 0), c.want) << c.rop;
    EXPECT_EQ(cv.At(1, 0), c.dst) << c.rop;
  }
}

// Rectangles and round rectangles with no width or no height draw nothing,
// pen or no pen; a one-pixel box draws nothing with a thin pen either.
// Round rectangles whose corners are below three pixels either way are
// rectangles: without a pen one pixel smaller on the right and bottom.
TEST(WinUIGdi, EmptyRectanglesDrawNothingAndSmallCornersMakeRectangles) {
  struct Case {
    const char* name;
    int pen;  // 0 none, else its width
    std::function<void(HDC)> draw;
    int changed;
  } cases[] = {
      {"no height", 1, [](HDC d) { Rectangle(d, 18, 30, 50, 30); }, 0},
      {"no width", 1, [](HDC d) { Rectangle(d, 4, 2, 4, 20); }, 0},
      {"no height, the other way round", 1, [](HDC d) { Rectangle(d, 50, 30, 18, 30); }, 0},
      {"no height, no pen", 0, [](HDC d) { Rectangle(d, 18, 30, 50, 30); }, 0},
      {"no width, wide pen", 3, [](HDC d) { Rectangle(d, 4, 2, 4, 20); }, 0},
      {"round, no height", 1, [](HDC d) { RoundRect(d, 10, 5, 40, 5, 6, 6); }, 0},
      {"round, no width, no pen", 0, [](HDC d) { RoundRect(d, 10, 5, 10, 25, 6, 6); }, 0},
      {"one pixel", 1, [](HDC d) { Rectangle(d, 5, 5, 6, 6); }, 0},
      {"one pixel wide", 1, [](HDC d) { Rectangle(d, 5, 5, 6, 13); }, 8},
      {"round, square corners, no pen", 0, [](HDC d) { RoundRect(d, 5, 5, 45, 30, 0, 0); }, 936},
      {"round, corners 10 x 2, no pen", 0, [](HDC d) { RoundRect(d, 5, 5, 45, 30, 10, 2); }, 936},
      {"round, corners 2 x 10, no pen", 0, [](HDC d) { RoundRect(d, 5, 5, 45, 30, 2, 10); }, 936},
      {"round, corners -2 x -2, no pen", 0, [](HDC d) { RoundRect(d, 5, 5, 45, 30, -2, -2); }, 936},
      {"round, square corners", 1, [](HDC d) { RoundRect(d, 5, 5, 45, 30, 0, 0); }, 1000},
  };
  for (const Case& c : cases) {
    Canvas cv(64, 40);
    HPEN pen = CreatePen(PS_SOLID, std::max(c.pen, 1), RGB(0, 0, 200));
    HBRUSH red = CreateSolidBrush(RGB(220, 0, 0));
    HGDIOBJ op = SelectObject(cv.dc, c.pen ? HGDIOBJ(pen) : GetStockObject(NULL_PEN));
    HGDIOBJ ob = SelectObject(cv.dc, red);
    c.draw(cv.dc);
    int changed = 0;
    for (int y = 0; y < cv.h; ++y)
      for (int x = 0; x < cv.w; ++x) changed += cv.At(x, y) != 0xFFFFFF;
    EXPECT_EQ(changed, c.changed) << c.name;
    SelectObject(cv.dc, op);
    SelectObject(cv.dc, ob);
    DeleteObject(pen);
    DeleteObject(red);
  }
}

TEST(WinUIGdi, RectanglesFillInsideTheirPenAndFramesUseTheBrush) {
  Canvas cv(8, 6);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  HGDIOBJ ob = SelectObject(cv.dc, red);
  Rectangle(cv.dc, 1, 1, 6, 5);
  EXPECT_EQ(cv.Picture(0),
            "........\n"
            ".#####..\n"
            ".#...#..\n"
            ".#...#..\n"
            ".#####..\n"
            "........\n");
  EXPECT_EQ(cv.At(2, 2), 0xFF0000u);
  // Without a pen the filled area ends one pixel sooner.
  Canvas n(8, 6);
  SelectObject(n.dc, red);
  SelectObject(n.dc, GetStockObject(NULL_PEN));
  Rectangle(n.dc, 1, 1, 6, 5);
  EXPECT_EQ(n.Picture(0xFF0000),
            "........\n"
            ".####...\n"
            ".####...\n"
            ".####...\n"
            "........\n"
            "........\n");
  SelectObject(n.dc, GetStockObject(BLACK_PEN));
  SelectObject(n.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(cv.dc, ob);

  Canvas f(6, 5);
  RECT r{1, 1, 5, 4};
  FrameRect(f.dc, &r, red);
  EXPECT_EQ(f.Picture(0xFF0000),
            "......\n"
            ".####.\n"
            ".#..#.\n"
            ".####.\n"
            "......\n");
  DeleteObject(red);

  // Hatches over an opaque or a transparent background.
  Canvas hcv(8, 8, 0x00FF00);
  HBRUSH hatch = CreateHatchBrush(HS_CROSS, RGB(0, 0, 0));
  RECT all{0, 0, 8, 8};
  SetBkMode(hcv.dc, TRANSPARENT);
  FillRect(hcv.dc, &all, hatch);
  int black = 0, green = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      black += hcv.At(x, y) == 0;
      green += hcv.At(x, y) == 0x00FF00;
    }
  EXPECT_EQ(black, 15);
  EXPECT_EQ(green, 49);
  DeleteObject(hatch);
}

TEST(WinUIGdi, BlitsApplyEveryTernaryOperation) {
  const uint32_t S = 0x3C5AA5, D = 0x0FF00F, P = 0x6699CC;  // 0x00RRGGBB
  struct Case {
    DWORD rop;
    uint32_t want;
  } cases[] = {
      {SRCCOPY, S},          {SRCAND, S & D},         {SRCPAINT, S | D},           {SRCINVERT, S ^ D},
      {SRCERASE, S & ~D},    {NOTSRCCOPY, ~S},        {NOTSRCERASE, ~(S | D)},     {MERGECOPY, P & S},
      {MERGEPAINT, ~S | D},  {PATCOPY, P},            {PATPAINT, P | ~S | D},      {PATINVERT, P ^ D},
      {DSTINVERT, ~D},       {BLACKNESS, 0},          {WHITENESS, 0xFFFFFF},       {0x00B8074A, (P & ~S) | (D & S)},
  };
  Canvas src(3, 2, S);
  for (const Case& c : cases) {
    Canvas dst(3, 2, D);
    HBRUSH b = CreateSolidBrush(RGB(0x66, 0x99, 0xCC));
    HGDIOBJ o = SelectObject(dst.dc, b);
    EXPECT_TRUE(BitBlt(dst.dc, 1, 0, 2, 1, src.dc, 0, 0, c.rop));
    EXPECT_EQ(dst.At(1, 0), c.want & 0xFFFFFF) << std::hex << c.rop;
    EXPECT_EQ(dst.At(0, 0), D);
    EXPECT_EQ(dst.At(1, 1), D);
    SelectObject(dst.dc, o);
    DeleteObject(b);
  }
}

TEST(WinUIGdi, MonochromeBlitsUseTheDCColoursOrTheColourTable) {
  // A monochrome device bitmap: 0 takes the text colour, 1 the background.
  const uint8_t rows[2] = {0xA0, 0x00};  // 1 0 1 0 0 0 0 0, word-aligned rows
  HBITMAP ddb = CreateBitmap(8, 1, 1, 1, rows);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, ddb);
  Canvas dst(8, 1);
  SetTextColor(dst.dc, RGB(255, 0, 0));
  SetBkColor(dst.dc, RGB(0, 0, 255));
  BitBlt(dst.dc, 0, 0, 8, 1, mdc, 0, 0, SRCCOPY);
  EXPECT_EQ(dst.At(0, 0), 0x0000FFu);
  EXPECT_EQ(dst.At(1, 0), 0xFF0000u);
  // Colour into it: the source's background colour becomes 1, the rest 0.
  Canvas col(2, 1, 0x123456);
  col.bits[1] = 0x00FF00;
  SetBkColor(col.dc, RGB(0x12, 0x34, 0x56));
  BitBlt(mdc, 0, 0, 2, 1, col.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mdc, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(mdc, 1, 0), RGB(0, 0, 0));
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(ddb);

  // A monochrome DIB section goes through its colour table both ways.
  Canvas mono(8, 1, 0, 1);
  reinterpret_cast<uint8_t*>(mono.bits)[0] = 0xA0;
  Canvas d2(8, 1, 0x00FF00);
  SetTextColor(d2.dc, RGB(255, 0, 0));
  BitBlt(d2.dc, 0, 0, 8, 1, mono.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(d2.At(0, 0), 0xFFFFFFu);
  EXPECT_EQ(d2.At(1, 0), 0u);
  col.bits[0] = 0xF0F0F0;
  col.bits[1] = 0x101010;
  BitBlt(mono.dc, 0, 0, 2, 1, col.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(mono.bits)[0] & 0xC0, 0x80);
}

TEST(WinUIGdi, StretchesMirrorAndHalftoneAtOneToOneCopies) {
  Canvas src(4, 2);
  for (int i = 0; i < 8; ++i) src.bits[i] = uint32_t(i * 0x101010);
  Canvas same(4, 2, 0xABCDEF);
  SetStretchBltMode(same.dc, HALFTONE);
  StretchBlt(same.dc, 0, 0, 4, 2, src.dc, 0, 0, 4, 2, SRCCOPY);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(same.bits[i] & 0xFFFFFF, src.bits[i]);

  Canvas mir(4, 2);
  StretchBlt(mir.dc, 3, 0, -4, 2, src.dc, 0, 0, 4, 2, SRCCOPY);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(mir.At(x, 0), src.At(3 - x, 0)) << x;

  Canvas big(8, 4);
  SetStretchBltMode(big.dc, COLORONCOLOR);
  StretchBlt(big.dc, 0, 0, 8, 4, src.dc, 0, 0, 4, 2, SRCCOPY);
  EXPECT_EQ(big.At(7, 3), src.At(3, 1));
  EXPECT_EQ(big.At(2, 1), src.At(1, 0));

  Canvas half(2, 1);
  SetStretchBltMode(half.dc, HALFTONE);
  StretchBlt(half.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 2, SRCCOPY);
  // Interpolated at i * 4 / 2: whole source pixels here.
  EXPECT_EQ(half.At(0, 0), 0u);
  EXPECT_EQ(half.At(1, 0), 0x202020u);
  Canvas twice(8, 2);
  SetStretchBltMode(twice.dc, HALFTONE);
  StretchBlt(twice.dc, 0, 0, 8, 2, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(twice.At(1, 0), 0x080808u);  // half way between 0 and 0x101010
  EXPECT_EQ(twice.At(7, 0), 0x303030u);  // clamped at the last pixel
}

// A negative source width or height reads the source back from its start:
// mirrored, unless the destination runs back too.
TEST(WinUIGdi, NegativeSourceExtentsReadTheSourceBackwards) {
  Canvas src(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) src.bits[y * 8 + x] = uint32_t(x << 16 | y << 8);
  struct Case {
    int dx, dy, dw, dh, sx, sy, sw, sh;
    int mode;
    const char* want;  // the source column (or row) of each destination pixel, '.' untouched
  } cases[] = {
      {0, 0, 8, 1, 7, 0, -8, 1, 0, "76543210........"},
      {7, 0, -8, 1, 0, 0, 8, 1, 0, "76543210........"},
      {7, 0, -8, 1, 7, 0, -8, 1, 0, "01234567........"},
      {0, 0, -8, 1, 7, 0, -8, 1, 0, "7..............."},
      {0, 0, 16, 1, 7, 0, -8, 1, COLORONCOLOR, "7766554433221100"},
      {15, 0, -16, 1, 7, 0, -8, 1, COLORONCOLOR, "0011223344556677"},
      {0, 0, 4, 1, 7, 0, -8, 1, COLORONCOLOR, "6420............"},
      {0, 0, 8, 1, 3, 0, -4, 1, COLORONCOLOR, "33221100........"},
      {0, 0, 1, 8, 0, 7, 1, -8, 0, "76543210........"},
      // Rows dropped by a shrink: the destination mirrored over the rows.
      {0, 0, 1, 4, 0, 7, 1, -8, COLORONCOLOR, "7531............"},
      {0, 0, 1, 16, 0, 7, 1, -8, COLORONCOLOR, "7766554433221100"},
  };
  for (const Case& c : cases) {
    const bool rows = c.dh != 1;
    Canvas d(rows ? 1 : 16, rows ? 16 : 1);
    if (c.mode) SetStretchBltMode(d.dc, c.mode);
    StretchBlt(d.dc, c.dx, c.dy, c.dw, c.dh, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY);
    std::string got;
    for (int i = 0; i < 16; ++i) {
      const uint32_t v = rows ? d.At(0, i) : d.At(i, 0);
      got += v == 0xFFFFFF ? '.' : char('0' + (rows ? (v >> 8) & 255 : v >> 16));
    }
    EXPECT_EQ(got, c.want) << c.dx << "," << c.dy << " " << c.dw << "x" << c.dh << " from " << c.sx << "," << c.sy
                           << " " << c.sw << "x" << c.sh;
  }
}

TEST(WinUIGdi, DIBTransfersCountRowsFromTheBottom) {
  // A bottom-up 24-bit image of 3 x 2: the first row in memory is the bottom one.
  std::vector<uint8_t> bits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 3;
  bi.bmiHeader.biHeight = 2;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  Canvas cv(3, 2);
  EXPECT_EQ(SetDIBitsToDevice(cv.dc, 0, 0, 3, 2, 0, 0, 0, 2, bits.data(), &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(cv.At(0, 1), 0x030201u);
  EXPECT_EQ(cv.At(2, 0), 0x12110Fu + 0x000001u);
  Canvas st(3, 2);
  EXPECT_EQ(StretchDIBits(st.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(st.At(x, y), cv.At(x, y));
  // A header that claims fewer bytes than its rows need is refused.
  bi.bmiHeader.biSizeImage = 20;
  EXPECT_EQ(StretchDIBits(st.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY), 0);
  bi.bmiHeader.biSizeImage = 0;
  bi.bmiHeader.biBitCount = 7;
  EXPECT_EQ(StretchDIBits(st.dc, 0, 0, 3, 2, 0, 0, 3, 2, bits.data(), &bi, DIB_RGB_COLORS, SRCCOPY), 0);

  // GetDIBits gives the same rows back.
  std::vector<uint8_t> back(24, 0xEE);
  bi.bmiHeader.biBitCount = 24;
  EXPECT_EQ(GetDIBits(cv.dc, cv.bm, 0, 2, back.data(), &bi, DIB_RGB_COLORS), 2);
  EXPECT_EQ(back, bits);
}

TEST(WinUIGdi, PaletteIndexDIBsTakeTheDefaultPalette) {
  // 16-bit colour table entries name the default palette's: 13 red, 16 blue,
  // and one past its twenty entries its last, white.
  std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 3 * 2, 0);
  auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
  bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi->bmiHeader.biWidth = 3;
  bi->bmiHeader.biHeight = 1;
  bi->bmiHeader.biPlanes = 1;
  bi->bmiHeader.biBitCount = 8;
  bi->bmiHeader.biClrUsed = 3;
  const uint16_t table[3] = {13, 16, 400};
  std::memcpy(info.data() + sizeof(BITMAPINFOHEADER), table, sizeof table);
  const uint8_t bits[4] = {0, 1, 2, 0};
  const uint32_t want[3] = {0xFF0000, 0x0000FF, 0xFFFFFF};
  Canvas st(3, 1, 0x123456);
  EXPECT_EQ(StretchDIBits(st.dc, 0, 0, 3, 1, 0, 0, 3, 1, bits, bi, DIB_PAL_COLORS, SRCCOPY), 1);
  void* p = nullptr;
  HBITMAP sec = CreateDIBSection(nullptr, bi, DIB_PAL_COLORS, &p, nullptr, 0);
  ASSERT_NE(sec, nullptr);
  std::memcpy(p, bits, sizeof bits);
  HDC mdc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(mdc, sec);
  Canvas bl(3, 1, 0x123456);
  BitBlt(bl.dc, 0, 0, 3, 1, mdc, 0, 0, SRCCOPY);
  for (int x = 0; x < 3; ++x) {
    EXPECT_EQ(st.At(x, 0), want[x]) << "StretchDIBits " << x;
    EXPECT_EQ(bl.At(x, 0), want[x]) << "DIB section " << x;
  }
  SelectObject(mdc, old);
  DeleteDC(mdc);
  DeleteObject(sec);
}

TEST(WinUIGdi, DIBSectionsRefuseWhatTheyCannotHold) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 100;
  bi.bmiHeader.biHeight = 100;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* p = nullptr;
  HBITMAP ok = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  ASSERT_NE(ok, nullptr);
  BITMAP b;
  ASSERT_EQ(GetObjectW(ok, sizeof b, &b), int(sizeof b));
  EXPECT_EQ(b.bmWidthBytes, 300);
  EXPECT_EQ(b.bmBits, p);
  DeleteObject(ok);
  VXSetGdiPixelLimit(9999);
  EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0), nullptr);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CreateEllipticRgn(0, 0, 200, 200), nullptr);
  VXSetGdiPixelLimit(int64_t(1) << 31);
  VXHeadless::FailDIBSections(1);
  EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0), nullptr);
  HBITMAP again = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
  EXPECT_NE(again, nullptr);
  DeleteObject(again);
  for (WORD bits : {WORD(0), WORD(2), WORD(64)}) {
    bi.bmiHeader.biBitCount = bits;
    EXPECT_EQ(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0), nullptr) << bits;
  }
}

std::vector<RECT> RectsOf(HRGN r) {
  DWORD n = GetRegionData(r, 0, nullptr);
  std::vector<uint8_t> buf(n);
  GetRegionData(r, n, reinterpret_cast<RGNDATA*>(buf.data()));
  auto* d = reinterpret_cast<RGNDATA*>(buf.data());
  std::vector<RECT> out(d->rdh.nCount);
  std::memcpy(out.data(), d->Buffer, out.size() * sizeof(RECT));
  return out;
}

TEST(WinUIGdi, RegionsCombineOffsetAndTravelAsRectangleData) {
  struct Case {
    int mode, kind;
    int64_t area;
  } cases[] = {{RGN_AND, SIMPLEREGION, 25}, {RGN_OR, COMPLEXREGION, 175}, {RGN_XOR, COMPLEXREGION, 150},
               {RGN_DIFF, COMPLEXREGION, 75}, {RGN_COPY, SIMPLEREGION, 100}};
  for (const Case& c : cases) {
    HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(d, a, b, c.mode), c.kind) << c.mode;
    int64_t area = 0;
    for (const RECT& r : RectsOf(d)) area += int64_t(r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(area, c.area) << c.mode;
    for (HRGN r : {a, b, d}) DeleteObject(r);
  }
  HRGN r = CreateRectRgn(0, 0, 4, 4);
  HRGN hole = CreateRectRgn(1, 1, 3, 3);
  CombineRgn(r, r, hole, RGN_DIFF);
  EXPECT_FALSE(PtInRegion(r, 1, 1));
  EXPECT_TRUE(PtInRegion(r, 0, 3));
  EXPECT_FALSE(PtInRegion(r, 4, 0));
  EXPECT_EQ(OffsetRgn(r, 10, 20), COMPLEXREGION);
  RECT box;
  EXPECT_EQ(GetRgnBox(r, &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.bottom, 24);

  // Through rectangle data and back.
  DWORD n = GetRegionData(r, 0, nullptr);
  std::vector<uint8_t> buf(n);
  ASSERT_EQ(GetRegionData(r, n, reinterpret_cast<RGNDATA*>(buf.data())), n);
  HRGN copy = ExtCreateRegion(nullptr, n, reinterpret_cast<RGNDATA*>(buf.data()));
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(EqualRgn(copy, r));
  EXPECT_EQ(ExtCreateRegion(nullptr, n - 1, reinterpret_cast<RGNDATA*>(buf.data())), nullptr);
  EXPECT_EQ(ExtCreateRegion(nullptr, 8, reinterpret_cast<RGNDATA*>(buf.data())), nullptr);
  reinterpret_cast<RGNDATA*>(buf.data())->rdh.nCount = 0x10000000;
  EXPECT_EQ(ExtCreateRegion(nullptr, n, reinterpret_cast<RGNDATA*>(buf.data())), nullptr);
  for (HRGN x : {r, hole, copy}) DeleteObject(x);

  // Two overlapping squares in one polygon: alternate leaves the overlap out.
  POINT pts[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}};
  INT counts[] = {5, 5};
  HRGN alt = CreatePolyPolygonRgn(pts, counts, 2, ALTERNATE);
  HRGN wind = CreatePolyPolygonRgn(pts, counts, 2, WINDING);
  EXPECT_FALSE(PtInRegion(alt, 3, 3));
  EXPECT_TRUE(PtInRegion(wind, 3, 3));
  EXPECT_TRUE(PtInRegion(alt, 0, 0));
  EXPECT_FALSE(PtInRegion(alt, 4, 0));
  DeleteObject(alt);
  DeleteObject(wind);
}

// Rectangle data in any order, overlapping or not, give the region (the
// very rectangles GetRegionData lists) that adding them one at a time gives.
TEST(WinUIGdi, RegionDataMakesTheUnionOfItsRectangles) {
  uint32_t seed = 7;
  const auto next = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  struct TSet {
    const char* Name;
    std::vector<RECT> Rects;
  };
  std::vector<TSet> sets(4);
  sets[0].Name = "overlapping, any order";
  for (int i = 0; i < 300; ++i) {
    const int x = next(200), y = next(200);
    sets[0].Rects.push_back(RECT{x, y, x + 1 + next(40), y + 1 + next(40)});
  }
  sets[1].Name = "crossing bars";
  for (int i = 0; i < 60; ++i) {
    sets[1].Rects.push_back(RECT{0, 4 * i, 240, 4 * i + 2});
    sets[1].Rects.push_back(RECT{4 * i, 0, 4 * i + 2, 240});
  }
  sets[2].Name = "bottom to top, touching";
  for (int i = 100; i > 0; --i) sets[2].Rects.push_back(RECT{i, 2 * i, i + 50, 2 * i + 2});
  sets[3].Name = "flipped, empty and repeated";
  sets[3].Rects = {{10, 10, 0, 0}, {5, 5, 5, 9}, {3, 3, 7, 7}, {3, 3, 7, 7}, {-4, 2, 1, 20}};
  for (const TSet& set : sets) {
    SCOPED_TRACE(set.Name);
    std::vector<uint8_t> data(sizeof(RGNDATAHEADER) + set.Rects.size() * sizeof(RECT));
    RGNDATAHEADER h{};
    h.dwSize = sizeof h;
    h.iType = RDH_RECTANGLES;
    h.nCount = DWORD(set.Rects.size());
    std::memcpy(data.data(), &h, sizeof h);
    std::memcpy(data.data() + sizeof h, set.Rects.data(), set.Rects.size() * sizeof(RECT));
    HRGN made = ExtCreateRegion(nullptr, DWORD(data.size()), reinterpret_cast<const RGNDATA*>(data.data()));
    ASSERT_NE(made, nullptr);
    HRGN added = CreateRectRgn(0, 0, 0, 0);
    for (const RECT& r : set.Rects) {
      HRGN one = CreateRectRgn(r.left, r.top, r.right, r.bottom);
      CombineRgn(added, added, one, RGN_OR);
      DeleteObject(one);
    }
    EXPECT_TRUE(EqualRgn(made, added));
    const auto listed = [](HRGN r) {
      std::vector<uint8_t> out(GetRegionData(r, 0, nullptr));
      GetRegionData(r, DWORD(out.size()), reinterpret_cast<RGNDATA*>(out.data()));
      return out;
    };
    EXPECT_EQ(listed(made), listed(added));
    DeleteObject(made);
    DeleteObject(added);
  }
}

TEST(WinUIGdi, ClipRegionsLimitDrawing) {
  Canvas cv(6, 4);
  HRGN clip = CreateRectRgn(1, 1, 5, 3);
  SelectClipRgn(cv.dc, clip);
  ExcludeClipRect(cv.dc, 2, 1, 3, 2);
  RECT box;
  EXPECT_EQ(GetClipBox(cv.dc, &box), COMPLEXREGION);
  RECT all{0, 0, 6, 4};
  FillRect(cv.dc, &all, reinterpret_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(cv.Picture(0),
            "......\n"
            ".#.##.\n"
            ".####.\n"
            "......\n");
  // The viewport origin moves drawing, not the clip region.
  SelectClipRgn(cv.dc, nullptr);
  SetViewportOrgEx(cv.dc, 2, 1, nullptr);
  SetPixel(cv.dc, 0, 0, RGB(255, 0, 0));
  EXPECT_EQ(cv.At(2, 1), 0xFF0000u);
  int saved = SaveDC(cv.dc);
  SetViewportOrgEx(cv.dc, 0, 0, nullptr);
  RestoreDC(cv.dc, saved);
  POINT org;
  GetViewportOrgEx(cv.dc, &org);
  EXPECT_EQ(org.x, 2);
  DeleteObject(clip);
}

TEST(WinUIGdi, EllipsesAndPolygonsStayInTheirBox) {
  Canvas cv(12, 10);
  SelectObject(cv.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(cv.dc, 1, 1, 11, 9);
  int inked = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      bool in = cv.At(x, y) == 0;
      inked += in;
      if (in) {
        EXPECT_TRUE(x >= 1 && x < 11 && y >= 1 && y < 9) << x << "," << y;
      }
    }
  EXPECT_GT(inked, 50);  // about pi * 5 * 4 = 63
  EXPECT_LT(inked, 80);
  EXPECT_EQ(cv.At(1, 1), 0xFFFFFFu);  // corners stay clear
  EXPECT_EQ(cv.At(6, 5), 0u);

  Canvas tri(8, 8);
  SelectObject(tri.dc, GetStockObject(BLACK_BRUSH));
  SelectObject(tri.dc, GetStockObject(NULL_PEN));
  POINT p[] = {{0, 0}, {6, 0}, {0, 6}};
  Polygon(tri.dc, p, 3);
  EXPECT_EQ(tri.At(0, 0), 0u);
  EXPECT_EQ(tri.At(5, 0), 0u);
  EXPECT_EQ(tri.At(6, 0), 0xFFFFFFu);
  EXPECT_EQ(tri.At(0, 6), 0xFFFFFFu);
  EXPECT_EQ(tri.At(3, 3), 0xFFFFFFu);
}

TEST(WinUIGdi, AlphaBlendWithConstantAndPerPixelAlpha) {
  Canvas src(2, 1, 0);
  src.bits[0] = 0x80800000;  // premultiplied: half-transparent red at full... red 0x80, alpha 0x80
  src.bits[1] = 0xFF0000FF;  // opaque blue
  struct Case {
    BYTE sca, format;
    uint32_t want0, want1;
  } cases[] = {
      {255, AC_SRC_ALPHA, 0x80 << 16 | 0x007F7F, 0x0000FF},  // 0x80 + 0xFF * 127/255 = 0xFF; g, b 0x7F
      {255, 0, 0x800000, 0x0000FF},
      {0, 0, 0x00FFFF, 0x00FFFF},
      {128, 0, 0x407F7F + 0x000000, 0x007FFF},
  };
  for (const Case& c : cases) {
    Canvas dst(2, 1, 0x00FFFF);
    BLENDFUNCTION bf{AC_SRC_OVER, 0, c.sca, c.format};
    ASSERT_TRUE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, bf));
    EXPECT_NEAR(int(dst.At(0, 0) >> 16), int(c.want0 >> 16), 1) << int(c.sca) << " " << int(c.format);
    EXPECT_NEAR(int((dst.At(0, 0) >> 8) & 255), int((c.want0 >> 8) & 255), 1);
    EXPECT_NEAR(int(dst.At(1, 0) & 255), int(c.want1 & 255), 1);
  }
  // The source rectangle must lie inside the source.
  Canvas dst(2, 1);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, 0};
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, 2, 1, src.dc, 1, 0, 2, 1, bf));
  EXPECT_FALSE(AlphaBlend(dst.dc, 0, 0, -2, 1, src.dc, 0, 0, 2, 1, bf));
}

TEST(WinUIGdi, GradientsInterpolateTheVertexColours) {
  Canvas cv(5, 4);
  TRIVERTEX v[2];
  v[0].x = 0;
  v[0].y = 0;
  v[0].Red = 0xFF00;
  v[1].x = 5;
  v[1].y = 4;
  v[1].Blue = 0xFF00;
  GRADIENT_RECT r{0, 1};
  ASSERT_TRUE(GradientFill(cv.dc, v, 2, &r, 1, GRADIENT_FILL_RECT_V));
  EXPECT_EQ(cv.At(3, 0), 0xFF0000u);
  EXPECT_EQ(cv.At(3, 2), 0x7F007Fu);  // half way
  GRADIENT_RECT bad{0, 7};
  EXPECT_FALSE(GradientFill(cv.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));

  Canvas tri(8, 8);
  TRIVERTEX t[3];
  t[0].x = 0, t[0].y = 0, t[0].Green = 0xFF00;
  t[1].x = 8, t[1].y = 0, t[1].Green = 0xFF00;
  t[2].x = 0, t[2].y = 8, t[2].Green = 0xFF00;
  GRADIENT_TRIANGLE g{0, 1, 2};
  ASSERT_TRUE(GradientFill(tri.dc, t, 3, &g, 1, GRADIENT_FILL_TRIANGLE));
  EXPECT_EQ(tri.At(1, 1), 0x00FF00u);
  EXPECT_EQ(tri.At(7, 7), 0xFFFFFFu);
}

TEST(WinUIGdi, ParallelogramTransfersAndDrawDibCopies) {
  Canvas src(2, 2);
  src.bits[0] = 0x0000FF;
  src.bits[1] = 0x00FF00;
  src.bits[2] = 0xFF0000;
  src.bits[3] = 0x000000;
  // A quarter turn: the source's top edge runs down the destination.
  Canvas dst(4, 4);
  POINT p[3] = {{2, 0}, {2, 2}, {0, 0}};
  ASSERT_TRUE(PlgBlt(dst.dc, p, src.dc, 0, 0, 2, 2, nullptr, 0, 0));
  EXPECT_EQ(dst.At(1, 0), 0x0000FFu);
  EXPECT_EQ(dst.At(1, 1), 0x00FF00u);
  EXPECT_EQ(dst.At(0, 0), 0xFF0000u);
  EXPECT_EQ(dst.At(3, 3), 0xFFFFFFu);

  std::vector<uint8_t> dib(sizeof(BITMAPINFOHEADER) + 8, 0);
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(dib.data());
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = 2;
  h->biHeight = 1;
  h->biPlanes = 1;
  h->biBitCount = 32;
  uint32_t px[2] = {0x123456, 0x654321};
  std::memcpy(dib.data() + sizeof(BITMAPINFOHEADER), px, 8);
  HDRAWDIB dd = DrawDibOpen();
  Canvas out(3, 1);
  ASSERT_TRUE(DrawDibDraw(dd, out.dc, 1, 0, -1, -1, h, nullptr, 0, 0, -1, -1, 0));
  EXPECT_EQ(out.At(1, 0), 0x123456u);
  EXPECT_EQ(out.At(2, 0), 0x654321u);
  EXPECT_TRUE(DrawDibClose(dd));
  EXPECT_FALSE(DrawDibDraw(dd, out.dc, 1, 0, -1, -1, h, nullptr, 0, 0, -1, -1, 0));
}

TEST(WinUIGdi, FontHandlesAndFamilies) {
  LOGFONTW lf;
  lf.lfHeight = -13;
  lf.lfWeight = 700;
  lf.lfEscapement = 900;
  lf.lfQuality = 5;
  const char16_t name[] = u"DejaVu Sans";
  std::copy(std::begin(name), std::end(name), lf.lfFaceName);
  HFONT f = CreateFontIndirectW(&lf);
  ASSERT_NE(f, nullptr);
  LOGFONTW back;
  ASSERT_EQ(GetObjectW(f, sizeof back, &back), int(sizeof back));
  EXPECT_EQ(back.lfHeight, -13);
  EXPECT_EQ(back.lfEscapement, 900);
  EXPECT_EQ(std::u16string(back.lfFaceName), u"DejaVu Sans");
  EXPECT_EQ(GetObjectType(f), OBJ_FONT);
  Canvas cv(1, 1);
  HGDIOBJ old = SelectObject(cv.dc, f);
  EXPECT_EQ(GetCurrentObject(cv.dc, OBJ_FONT), f);
  SelectObject(cv.dc, old);
  DeleteObject(f);

  VXFonts::SetFamilies({"Beta", "Alpha", "Gamma"});
  std::vector<std::u16string> seen;
  auto proc = [](const LOGFONTW* l, const TEXTMETRICW*, DWORD type, LPARAM p) -> int {
    auto* v = reinterpret_cast<std::vector<std::u16string>*>(p);
    v->push_back(l->lfFaceName);
    EXPECT_EQ(type, TRUETYPE_FONTTYPE);
    return v->size() < 2 ? 1 : 0;
  };
  LOGFONTW any;
  any.lfCharSet = DEFAULT_CHARSET;
  EXPECT_EQ(EnumFontFamiliesExW(cv.dc, &any, proc, reinterpret_cast<LPARAM>(&seen), 0), 0);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Alpha", u"Beta"}));
  seen.clear();
  const char16_t gamma[] = u"gamma";
  std::copy(std::begin(gamma), std::end(gamma), any.lfFaceName);
  EnumFontFamiliesExW(cv.dc, &any, proc, reinterpret_cast<LPARAM>(&seen), 0);
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Gamma"}));
  VXFonts::UseInstalledFamilies();
  // The set-up script installs the DejaVu fonts.
  auto installed = VXFonts::Families();
  EXPECT_NE(std::find(installed.begin(), installed.end(), "DejaVu Sans"), installed.end());
}

}  // namespace

namespace {

// The drawing calls a world transform must carry: each draws into dc with
// the same arguments.
struct Drawing {
  const char* name;
  void (*draw)(HDC dc, HDC src);
};

const Drawing kDrawings[] = {
    {"LineTo", [](HDC dc, HDC) {
       SelectObject(dc, GetStockObject(BLACK_PEN));
       MoveToEx(dc, 1, 0, nullptr);
       LineTo(dc, 8, 4);
     }},
    {"Rectangle", [](HDC dc, HDC) {
       HBRUSH b = CreateSolidBrush(RGB(0, 0, 255));
       HGDIOBJ ob = SelectObject(dc, b);
       SelectObject(dc, GetStockObject(BLACK_PEN));
       Rectangle(dc, 1, 1, 7, 5);
       SelectObject(dc, ob);
       DeleteObject(b);
     }},
    {"FillRect and FrameRect", [](HDC dc, HDC) {
       HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
       RECT r{2, 0, 5, 3};
       FillRect(dc, &r, b);
       RECT f{0, 2, 9, 6};
       FrameRect(dc, &f, b);
       DeleteObject(b);
     }},
    {"Ellipse and Polygon", [](HDC dc, HDC) {
       SelectObject(dc, GetStockObject(BLACK_PEN));
       SelectObject(dc, GetStockObject(GRAY_BRUSH));
       Ellipse(dc, 0, 0, 6, 5);
       POINT p[3] = {{5, 0}, {9, 3}, {6, 6}};
       Polygon(dc, p, 3);
     }},
    {"SetPixel and PatBlt", [](HDC dc, HDC) {
       SetPixel(dc, 3, 1, RGB(1, 2, 3));
       SelectObject(dc, GetStockObject(BLACK_BRUSH));
       PatBlt(dc, 5, 2, 3, 3, PATCOPY);
     }},
    {"BitBlt and StretchBlt", [](HDC dc, HDC src) {
       BitBlt(dc, 1, 1, 4, 3, src, 0, 0, SRCCOPY);
       StretchBlt(dc, 5, 0, 4, 6, src, 1, 0, 2, 3, SRCCOPY);
     }},
    {"AlphaBlend", [](HDC dc, HDC src) {
       BLENDFUNCTION f;
       f.SourceConstantAlpha = 128;
       AlphaBlend(dc, 2, 1, 6, 4, src, 0, 0, 4, 3, f);
     }},
    {"GradientFill", [](HDC dc, HDC) {
       TRIVERTEX v[2];
       v[0].x = 1;
       v[0].y = 0;
       v[0].Red = 0xFF00;
       v[1].x = 8;
       v[1].y = 5;
       v[1].Blue = 0xFF00;
       GRADIENT_RECT r{0, 1};
       GradientFill(dc, v, 2, &r, 1, GRADIENT_FILL_RECT_V);
     }},
    {"clipped fill", [](HDC dc, HDC) {
       IntersectClipRect(dc, 2, 1, 6, 4);
       HBRUSH b = CreateSolidBrush(RGB(0, 128, 0));
       RECT r{0, 0, 9, 6};
       FillRect(dc, &r, b);
       DeleteObject(b);
     }},
};

}  // namespace

TEST(WinUIGdi, WorldTransformFlipsAndMovesEveryDrawing) {
  // A source with distinct rows for the transfers.
  Canvas src(4, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) src.bits[y * 4 + x] = uint32_t(0x102030 * (y + 1) + x * 0x40);
  for (const Drawing& d : kDrawings) {
    SCOPED_TRACE(d.name);
    Canvas plain(9, 6), flipped(9, 6), moved(9, 6);
    d.draw(plain.dc, src.dc);
    ASSERT_EQ(SetGraphicsMode(flipped.dc, GM_ADVANCED), GM_COMPATIBLE);
    XFORM flip;
    flip.eM22 = -1;
    flip.eDy = 5;  // height - 1: row y lands on row 5 - y
    ASSERT_TRUE(SetWorldTransform(flipped.dc, &flip));
    d.draw(flipped.dc, src.dc);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 9; ++x) ASSERT_EQ(flipped.At(x, 5 - y), plain.At(x, y)) << x << "," << y;
    SetGraphicsMode(moved.dc, GM_ADVANCED);
    XFORM shift;
    shift.eDx = 2;
    shift.eDy = 1;
    ASSERT_TRUE(SetWorldTransform(moved.dc, &shift));
    d.draw(moved.dc, src.dc);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(moved.At(x + 2, y + 1), plain.At(x, y)) << x << "," << y;
  }
}

TEST(WinUIGdi, WorldTransformRefusesWhatItCannotHold) {
  Canvas c(4, 4);
  XFORM flip;
  flip.eM22 = -1;
  flip.eDy = 3;
  EXPECT_FALSE(SetWorldTransform(c.dc, &flip));  // GM_COMPATIBLE
  EXPECT_EQ(SetGraphicsMode(c.dc, GM_ADVANCED), GM_COMPATIBLE);
  struct Bad {
    float m11, m12, m21, m22, dx, dy;
  };
  for (Bad b : {Bad{0, 1, -1, 0, 0, 0}, Bad{2, 0, 0, 1, 0, 0}, Bad{1, 0, 0, 1, 0.5f, 0}, Bad{-1, 0, 0, 1, 0, 0}}) {
    XFORM x;
    x.eM11 = b.m11;
    x.eM12 = b.m12;
    x.eM21 = b.m21;
    x.eM22 = b.m22;
    x.eDx = b.dx;
    x.eDy = b.dy;
    EXPECT_FALSE(SetWorldTransform(c.dc, &x));
  }
  ASSERT_TRUE(SetWorldTransform(c.dc, &flip));
  XFORM got;
  ASSERT_TRUE(GetWorldTransform(c.dc, &got));
  EXPECT_EQ(got.eM22, -1);
  EXPECT_EQ(got.eDy, 3);
  // The clip box answers in logical coordinates.
  IntersectClipRect(c.dc, 0, 0, 2, 1);
  RECT box;
  GetClipBox(c.dc, &box);
  EXPECT_EQ(box.top, 0);
  EXPECT_EQ(box.bottom, 1);
  EXPECT_EQ(box.right, 2);
  EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), 0);  // a transform is set
  // Translation after the flip: y' = 3 - y + 1.
  XFORM t;
  t.eDy = 1;
  ASSERT_TRUE(ModifyWorldTransform(c.dc, &t, MWT_RIGHTMULTIPLY));
  ASSERT_TRUE(GetWorldTransform(c.dc, &got));
  EXPECT_EQ(got.eM22, -1);
  EXPECT_EQ(got.eDy, 4);
  ASSERT_TRUE(ModifyWorldTransform(c.dc, nullptr, MWT_IDENTITY));
  EXPECT_EQ(SetGraphicsMode(c.dc, GM_COMPATIBLE), GM_ADVANCED);
}

namespace {

// Pixels of a canvas equal to Ink, as a set of (x, y).
std::vector<std::pair<int, int>> InkOf(const Canvas& c, uint32_t Ink) {
  std::vector<std::pair<int, int>> v;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.At(x, y) == Ink) v.push_back({x, y});
  return v;
}

TEST(WinUIGdi, ArcsAndPiesFollowTheirRadialsAndTheArcDirection) {
  const uint32_t white = 0xFFFFFF, black = 0, green = 0x00AA00;
  // Equal radials: the whole outline Ellipse draws.
  {
    Canvas a(40, 30), e(40, 30);
    ASSERT_TRUE(Arc(a.dc, 2, 3, 37, 27, 10, 0, 10, 0));
    SelectObject(e.dc, GetStockObject(NULL_BRUSH));
    Ellipse(e.dc, 2, 3, 37, 27);
    EXPECT_EQ(a.Picture(black), e.Picture(black));
  }
  // From the right radial to the top one: counter-clockwise the upper right
  // quarter, clockwise the other three; together the outline without the
  // pixels on the radials. Box (0, 0)-(41, 31): centre (20, 15).
  Canvas ccw(41, 31), cw(41, 31), full(41, 31);
  Arc(ccw.dc, 0, 0, 41, 31, 40, 15, 20, 0);
  EXPECT_EQ(GetArcDirection(cw.dc), AD_COUNTERCLOCKWISE);
  EXPECT_EQ(SetArcDirection(cw.dc, AD_CLOCKWISE), AD_COUNTERCLOCKWISE);
  EXPECT_EQ(SetArcDirection(cw.dc, 7), 0);
  EXPECT_EQ(GetArcDirection(cw.dc), AD_CLOCKWISE);
  Arc(cw.dc, 0, 0, 41, 31, 40, 15, 20, 0);
  Arc(full.dc, 0, 0, 41, 31, 0, 0, 0, 0);
  auto q = InkOf(ccw, black), rest = InkOf(cw, black), all = InkOf(full, black);
  ASSERT_FALSE(q.empty());
  for (auto [x, y] : q) {
    EXPECT_GT(x, 20);
    EXPECT_LT(y, 15);
  }
  for (auto [x, y] : rest) EXPECT_FALSE(x > 20 && y < 15) << x << "," << y;
  EXPECT_EQ(q.size() + rest.size() + 2, all.size());  // (40, 15) and (20, 0) lie on the radials
  // A pie: the quarter filled with the brush, outlined by the arc and the
  // radials from the centre.
  Canvas p(41, 31);
  HBRUSH br = CreateSolidBrush(RGB(0, 0xAA, 0));
  HGDIOBJ ob = SelectObject(p.dc, br);
  ASSERT_TRUE(Pie(p.dc, 0, 0, 41, 31, 40, 15, 20, 0));
  auto fill = InkOf(p, green);
  auto line = InkOf(p, black);
  for (auto [x, y] : fill) {
    EXPECT_GE(x, 20);
    EXPECT_LE(y, 15);
  }
  for (auto [x, y] : line) {
    EXPECT_GE(x, 20);
    EXPECT_LE(y, 15);
  }
  EXPECT_EQ(p.At(20, 15), black);  // the centre
  // The quarter's area, pixels of fill and outline: a quarter of the
  // ellipse's, within the outline's width.
  double area = 3.14159265358979 * 20.5 * 15.5 / 4;
  EXPECT_NEAR(double(fill.size() + line.size()), area, 0.1 * area);
  // Without a pen the wedge is only filled, and one pixel smaller at the
  // right and bottom of the box.
  Canvas n(41, 31);
  SelectObject(n.dc, br);
  SelectObject(n.dc, GetStockObject(NULL_PEN));
  Pie(n.dc, 0, 0, 41, 31, 0, 30, 40, 30);  // the lower part
  EXPECT_TRUE(InkOf(n, black).empty());
  for (int y = 0; y < n.h; ++y) EXPECT_NE(n.At(40, y), green);
  for (int x = 0; x < n.w; ++x) EXPECT_NE(n.At(x, 30), green);
  EXPECT_EQ(n.At(20, 25), green);
  EXPECT_EQ(n.At(20, 5), white);
  SelectObject(p.dc, ob);
  SelectObject(n.dc, ob);
  DeleteObject(br);
  // Empty boxes draw nothing; a box far larger than the surface draws only
  // what shows.
  Canvas z(20, 20);
  EXPECT_TRUE(Arc(z.dc, 5, 5, 5, 15, 0, 0, 0, 0));
  EXPECT_TRUE(Pie(z.dc, 5, 5, 15, 5, 0, 0, 0, 0));
  EXPECT_EQ(z.Picture(black).find('#'), std::string::npos);
  EXPECT_TRUE(Pie(z.dc, -60000000, -60000000, 60000000, 60000000, 60000000, 0, 0, -60000000));
  EXPECT_FALSE(Arc(nullptr, 0, 0, 10, 10, 0, 0, 0, 0));
}

// Radials that cross the outline at one pixel count as equal, whichever
// way round they go: the arc, chord or pie goes all round, as for equal
// radials. Radials about a degree apart, 1000 pixels out.
TEST(WinUIGdi, RadialsCrossingTheOutlineAtOnePixelGoAllRound) {
  struct Case {
    const char* name;
    std::function<void(HDC)> draw, whole;
  } cases[] = {
      {"arc, the short way", [](HDC d) { Arc(d, 3, 1, 33, 21, 1018, 8, 1018, -9); },
       [](HDC d) { Arc(d, 3, 1, 33, 21, 0, 0, 0, 0); }},
      {"arc, the long way", [](HDC d) { Arc(d, 3, 1, 33, 21, 1018, -9, 1018, 8); },
       [](HDC d) { Arc(d, 3, 1, 33, 21, 0, 0, 0, 0); }},
      {"arc, clockwise the short way",
       [](HDC d) {
         SetArcDirection(d, AD_CLOCKWISE);
         Arc(d, 3, 1, 33, 21, 1018, -9, 1018, 8);
       },
       [](HDC d) { Arc(d, 3, 1, 33, 21, 0, 0, 0, 0); }},
      {"chord, the short way", [](HDC d) { Chord(d, 3, 1, 33, 23, 998, -187, 995, -204); },
       [](HDC d) { Ellipse(d, 3, 1, 33, 23); }},
  };
  for (const Case& c : cases) {
    Canvas got(40, 26), want(40, 26);
    HBRUSH br = CreateSolidBrush(RGB(0, 0xAA, 0));
    SelectObject(got.dc, br);
    SelectObject(want.dc, br);
    c.draw(got.dc);
    c.whole(want.dc);
    EXPECT_EQ(got.Picture(0), want.Picture(0)) << c.name;
    EXPECT_EQ(got.Picture(0x00AA00), want.Picture(0x00AA00)) << c.name;
    SelectObject(got.dc, GetStockObject(WHITE_BRUSH));
    SelectObject(want.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(br);
  }
}

// A dashed or dotted pen's pattern runs on along a curve's outline as it
// does along lines, from the start radial of an arc and from the right side
// of a closed shape: as many pixels drawn as on the platform.
TEST(WinUIGdi, StyledPensRunTheirPatternAlongCurves) {
  struct Case {
    const char* name;
    int style;
    std::function<void(HDC)> draw;
    int solid, styled;
  } cases[] = {
      {"dashed arc", PS_DASH, [](HDC d) { Arc(d, 3, 3, 58, 44, 58, 0, 0, 44); }, 67, 54},
      {"dotted ellipse", PS_DOT, [](HDC d) { Ellipse(d, 2, 2, 60, 44); }, 140, 71},
      {"dashed ellipse, clockwise",
       PS_DASH,
       [](HDC d) {
         SetArcDirection(d, AD_CLOCKWISE);
         Ellipse(d, 2, 2, 60, 44);
       },
       140, 108},
      {"dash-dotted round rectangle", PS_DASHDOT, [](HDC d) { RoundRect(d, 2, 2, 60, 44, 20, 16); }, 176, 92},
      {"dashed pie", PS_DASH, [](HDC d) { Pie(d, 2, 2, 60, 44, 60, 10, 2, 30); }, 117, 90},
  };
  for (const Case& c : cases) {
    int counts[2];
    for (int k = 0; k < 2; ++k) {
      Canvas cv(64, 48);
      HPEN pen = CreatePen(k ? c.style : PS_SOLID, 1, RGB(0, 0, 0));
      HGDIOBJ op = SelectObject(cv.dc, pen);
      SelectObject(cv.dc, GetStockObject(NULL_BRUSH));
      SetBkMode(cv.dc, TRANSPARENT);
      c.draw(cv.dc);
      counts[k] = int(InkOf(cv, 0).size());
      SelectObject(cv.dc, op);
      DeleteObject(pen);
    }
    EXPECT_EQ(counts[0], c.solid) << c.name;
    EXPECT_EQ(counts[1], c.styled) << c.name;
  }
}

// Under a mix mode that reads the surface, a filled shape with a thin pen
// is filled under its outline too and the outline is mixed over the fill:
// every outline pixel is mixed twice.
TEST(WinUIGdi, FilledShapesMixTheirOutlineOverTheFill) {
  struct Case {
    const char* name;
    std::function<void(HDC)> draw;
  } cases[] = {
      {"ellipse", [](HDC d) { Ellipse(d, -1, 10, 38, 33); }},
      {"round rectangle", [](HDC d) { RoundRect(d, 2, 2, 40, 30, 10, 8); }},
  };
  const uint32_t pen = 0x000010, brush = 0x001000;  // as pixels
  for (const Case& c : cases) {
    Canvas outline(64, 48), mixed(64, 48);
    HPEN p = CreatePen(PS_SOLID, 1, RGB(0, 0, 0x10));
    HBRUSH b = CreateSolidBrush(RGB(0, 0x10, 0));
    SelectObject(outline.dc, p);
    SelectObject(outline.dc, GetStockObject(NULL_BRUSH));
    c.draw(outline.dc);
    SelectObject(mixed.dc, p);
    SelectObject(mixed.dc, b);
    SetROP2(mixed.dc, R2_XORPEN);
    c.draw(mixed.dc);
    const size_t ring = InkOf(outline, pen).size();
    EXPECT_GT(ring, 0u) << c.name;
    EXPECT_EQ(InkOf(mixed, 0xFFFFFF ^ pen ^ brush).size(), ring) << c.name;
    EXPECT_TRUE(InkOf(mixed, 0xFFFFFF ^ pen).empty()) << c.name;
    SelectObject(outline.dc, GetStockObject(BLACK_PEN));
    SelectObject(mixed.dc, GetStockObject(BLACK_PEN));
    SelectObject(mixed.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(p);
    DeleteObject(b);
  }
}

// A wide pen's segment whose end lies at the edge of 32-bit coordinates
// draws what shows of it; its end dots are worked out in 64 bits.
TEST(WinUIGdi, WideSegmentsReachingTheThirtyTwoBitEdgeDrawWhatShows) {
  struct Case {
    POINT a, b;
  } cases[] = {{{10, 10}, {INT32_MAX, 10}}, {{INT32_MIN, 10}, {30, 10}}, {{INT32_MAX, 10}, {INT32_MIN, 10}}};
  for (const Case& c : cases) {
    Canvas cv(40, 20);
    HPEN pen = CreatePen(PS_SOLID, 6, RGB(0, 0, 0));
    HGDIOBJ op = SelectObject(cv.dc, pen);
    MoveToEx(cv.dc, c.a.x, c.a.y, nullptr);
    LineTo(cv.dc, c.b.x, c.b.y);
    EXPECT_EQ(cv.At(20, 10), 0u) << c.a.x << " -> " << c.b.x;
    EXPECT_EQ(cv.At(20, 2), 0xFFFFFFu) << c.a.x << " -> " << c.b.x;
    SelectObject(cv.dc, op);
    DeleteObject(pen);
  }
}

// Drawing that reaches far past the surface gives, on the surface, what the
// same drawing gives on a surface large enough to hold all of it.
struct Pens {
  int style, width, rop, bkMode;
};
// Draws on a small surface and on a large one whose viewport origin puts
// the small one's pixels at (Ox, Oy); the small one must equal that crop.
void ExpectSameAsWhole(const std::function<void(HDC)>& Draw, const Pens& P, int Ox, int Oy, int BigW, int BigH,
                       const std::string& Name, bool Flip = false) {
  Canvas small(23, 17, 0x808080), big(BigW, BigH, 0x808080);
  for (Canvas* c : {&small, &big}) {
    HPEN pen = CreatePen(P.style, P.width, RGB(200, 30, 60));
    HGDIOBJ old = SelectObject(c->dc, pen);
    HGDIOBJ oldBrush = SelectObject(c->dc, GetStockObject(GRAY_BRUSH));
    SetROP2(c->dc, P.rop);
    SetBkMode(c->dc, P.bkMode);
    SetBkColor(c->dc, RGB(0, 0, 255));
    if (c == &big) SetViewportOrgEx(c->dc, Ox, Oy, nullptr);
    if (Flip) {
      // Logical row y lands on row 10 - y of the small surface.
      SetGraphicsMode(c->dc, GM_ADVANCED);
      XFORM f;
      f.eM22 = -1;
      f.eDy = 10;
      SetWorldTransform(c->dc, &f);
    }
    Draw(c->dc);
    SelectObject(c->dc, old);
    SelectObject(c->dc, oldBrush);
    DeleteObject(pen);
  }
  for (int y = 0; y < small.h; ++y)
    for (int x = 0; x < small.w; ++x)
      ASSERT_EQ(small.At(x, y), big.At(x + Ox, y + Oy)) << Name << " at " << x << "," << y;
}

// Wide pens against the platform's own strokes (gen/wide_pens.txt, drawn by
// gen/wide_pens.c under Wine): widths 2 to 6, lines in nineteen directions,
// a polyline, a polygon, a rectangle, ellipses, arcs, pies and a rounded
// rectangle, strokes whose parts overlap under R2_XORPEN (each pixel is
// mixed once), and shapes whose PS_INSIDEFRAME pens keep within the pixels
// a one-pixel outline takes. Straight strokes come out pixel for pixel; curved ones go
// along our one-pixel outline, which may differ from the platform's by a
// pixel here and there, so each of their pixels lies within a pixel of the
// platform's and the other way round.
TEST(WinUIGdi, WidePensDrawAsThePlatformDoes) {
  std::ifstream f(std::string(VX_TEST_DATA_DIR) + "/metafile/gen/wide_pens.txt");
  ASSERT_TRUE(f) << "wide_pens.txt";
  std::string head;
  std::vector<std::string> seen;
  while (std::getline(f, head)) {
    std::istringstream h(head);
    std::string shape, rop;
    int width = 0;
    h >> shape >> width >> rop;
    std::vector<int> v;
    for (int n; h >> n;) v.push_back(n);
    std::string want;
    for (int y = 0; y < 40; ++y) {
      std::string row;
      std::getline(f, row);
      want += row + "\n";
    }
    ASSERT_EQ(want.size(), 41u * 40) << head;
    const bool xored = rop == "xor";
    Canvas cv(40, 40);
    HPEN pen = CreatePen(rop == "frame" ? PS_INSIDEFRAME : PS_SOLID, width, xored ? RGB(0, 255, 0) : RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(cv.dc, pen), oldBrush = SelectObject(cv.dc, GetStockObject(NULL_BRUSH));
    SetROP2(cv.dc, xored ? R2_XORPEN : R2_COPYPEN);
    std::vector<POINT> pts;
    for (size_t i = 0; i + 1 < v.size(); i += 2) pts.push_back(POINT{v[i], v[i + 1]});
    bool curved = false;
    if (shape == "line" && v.size() == 4) {
      MoveToEx(cv.dc, v[0], v[1], nullptr);
      LineTo(cv.dc, v[2], v[3]);
    } else if (shape == "polyline") {
      Polyline(cv.dc, pts.data(), int(pts.size()));
    } else if (shape == "polygon") {
      Polygon(cv.dc, pts.data(), int(pts.size()));
    } else if (shape == "rectangle" && v.size() == 4) {
      Rectangle(cv.dc, v[0], v[1], v[2], v[3]);
    } else if (shape == "ellipse" && v.size() == 4) {
      Ellipse(cv.dc, v[0], v[1], v[2], v[3]), curved = true;
    } else if (shape == "arc" && v.size() == 8) {
      Arc(cv.dc, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), curved = true;
    } else if (shape == "pie" && v.size() == 8) {
      Pie(cv.dc, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]), curved = true;
    } else if (shape == "roundrect" && v.size() == 6) {
      RoundRect(cv.dc, v[0], v[1], v[2], v[3], v[4], v[5]), curved = true;
    } else {
      ADD_FAILURE() << "unknown call: " << head;
    }
    SelectObject(cv.dc, oldPen);
    SelectObject(cv.dc, oldBrush);
    DeleteObject(pen);
    std::string got;
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const uint32_t c = cv.At(x, y);
        got += c == 0xFFFFFF ? '.' : c == 0 ? '#' : c == 0xFF00FF ? 'm' : '?';
      }
      got += '\n';
    }
    seen.push_back(shape + " " + rop);
    if (!curved) {
      EXPECT_EQ(got, want) << head;
      continue;
    }
    // Ink of either picture with none of the other's within a pixel.
    auto lone = [](const std::string& a, const std::string& b) {
      int n = 0;
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          if (a[size_t(y) * 41 + size_t(x)] == '.') continue;
          bool near = false;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int px = x + dx, py = y + dy;
              if (px >= 0 && py >= 0 && px < 40 && py < 40 && b[size_t(py) * 41 + size_t(px)] != '.') near = true;
            }
          n += !near;
        }
      return n;
    };
    EXPECT_EQ(lone(want, got), 0) << head << "\n" << got;
    EXPECT_EQ(lone(got, want), 0) << head << "\n" << got;
  }
  // The file holds every kind of call, both mix modes and framed shapes
  // among them.
  for (const char* kind : {"line copy", "polyline copy", "polygon copy", "rectangle copy", "ellipse copy", "arc copy",
                           "pie copy", "roundrect copy", "line xor", "polyline xor", "rectangle frame",
                           "ellipse frame", "arc frame", "pie frame", "roundrect frame"})
    EXPECT_NE(std::find(seen.begin(), seen.end(), kind), seen.end()) << kind;
}

// A wide pen's line is its band and the dots at its two ends, the same
// pixels as a polyline that goes there and stays (its last segment of no
// length adds the end's dot again), each mixed once.
TEST(WinUIGdi, WideLinesAreTheirBandAndEndDots) {
  struct Case {
    POINT a, b;
    int width, rop;
  } cases[] = {
      {{3, 4}, {26, 9}, 2, R2_COPYPEN},    {{5, 22}, {9, 1}, 3, R2_XORPEN},     {{14, 12}, {15, 13}, 5, R2_XORPEN},
      {{14, 12}, {13, 12}, 4, R2_NOTXORPEN}, {{10, 10}, {10, 10}, 6, R2_XORPEN}, {{-20, 30}, {45, -8}, 7, R2_XORPEN},
      {{2, 13}, {27, 13}, 3, R2_XORPEN},   {{16, 0}, {16, 25}, 2, R2_XORPEN},   {{1, 1}, {28, 24}, 9, R2_COPYPEN},
      {{25, 3}, {4, 20}, 12, R2_XORPEN},   {{7, 8}, {8, 30}, 4, R2_XORPEN},     {{0, 5}, {29, 6}, 5, R2_COPYPEN},
  };
  for (const Case& c : cases) {
    Canvas line(30, 26, 0x406080), poly(30, 26, 0x406080);
    for (Canvas* cv : {&line, &poly}) {
      HPEN pen = CreatePen(PS_SOLID, c.width, RGB(200, 30, 60));
      HGDIOBJ old = SelectObject(cv->dc, pen);
      SetROP2(cv->dc, c.rop);
      if (cv == &line) {
        MoveToEx(cv->dc, c.a.x, c.a.y, nullptr);
        LineTo(cv->dc, c.b.x, c.b.y);
      } else {
        const POINT p[] = {c.a, c.b, c.b};
        Polyline(cv->dc, p, 3);
      }
      SelectObject(cv->dc, old);
      DeleteObject(pen);
    }
    for (int y = 0; y < line.h; ++y)
      for (int x = 0; x < line.w; ++x)
        ASSERT_EQ(line.At(x, y), poly.At(x, y)) << c.a.x << "," << c.a.y << " to " << c.b.x << "," << c.b.y
                                                << " width " << c.width << " at " << x << "," << y;
  }
}

// Handles looked up over and over, many of them at once, each find their own
// object, and a deleted one none, however often it was looked up before.
TEST(WinUIGdi, HandlesFindTheirOwnObjectsUntilDeleted) {
  std::vector<HPEN> pens;
  for (int i = 0; i < 300; ++i) pens.push_back(CreatePen(PS_SOLID, 1 + i % 7, RGB(i % 256, i / 256, 7)));
  auto colourOf = [](HPEN p) {
    LOGPEN lp{};
    return GetObjectW(p, sizeof lp, &lp) == int(sizeof lp) ? int(lp.lopnColor) : -1;
  };
  for (int round = 0; round < 3; ++round)
    for (int i = 0; i < 300; ++i) ASSERT_EQ(colourOf(pens[size_t(i)]), int(RGB(i % 256, i / 256, 7))) << i;
  for (int i = 0; i < 300; i += 2) EXPECT_TRUE(DeleteObject(pens[size_t(i)]));
  for (int i = 0; i < 300; ++i)
    EXPECT_EQ(colourOf(pens[size_t(i)]), i % 2 ? int(RGB(i % 256, i / 256, 7)) : -1) << i;
  // A deleted pen selected into a DC is not found there: nothing is drawn.
  Canvas cv(8, 8);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(cv.dc, pen);
  MoveToEx(cv.dc, 0, 1, nullptr);
  LineTo(cv.dc, 8, 1);
  EXPECT_EQ(cv.At(3, 1), 0u);
  DeleteObject(pen);
  MoveToEx(cv.dc, 0, 4, nullptr);
  LineTo(cv.dc, 8, 4);
  EXPECT_EQ(cv.At(3, 4), 0xFFFFFFu);
  SelectObject(cv.dc, old);
  for (int i = 1; i < 300; i += 2) DeleteObject(pens[size_t(i)]);
}

// A rectangle's wide pen goes round the corners its one-pixel outline
// takes, as a closed polygon through those corners does: both draw the same
// pixels, whatever the box (thin, a point, given the other way round,
// reaching past the surface), the pen's width, the mix mode and the clip.
TEST(WinUIGdi, WideRectangleOutlinesAreThePolygonThroughTheirCorners) {
  struct Case {
    RECT box;
    int width, rop;
    bool clipped;
  } cases[] = {
      {{4, 4, 20, 15}, 2, R2_COPYPEN, false},   {{4, 4, 20, 15}, 3, R2_COPYPEN, false},
      {{3, 5, 27, 21}, 5, R2_XORPEN, false},    {{6, 6, 7, 7}, 4, R2_COPYPEN, false},
      {{6, 6, 8, 18}, 3, R2_XORPEN, false},     {{5, 9, 25, 10}, 6, R2_XORPEN, false},
      {{22, 18, 5, 3}, 7, R2_COPYPEN, false},   {{-6, -4, 12, 26}, 9, R2_XORPEN, false},
      {{2, 3, 29, 24}, 4, R2_NOTXORPEN, true},  {{8, 7, 9, 22}, 2, R2_COPYPEN, true},
      {{0, 0, 30, 26}, 80, R2_COPYPEN, false},  {{10, 9, 19, 17}, 13, R2_XORPEN, true},
  };
  for (const Case& c : cases) {
    Canvas rect(30, 26, 0x406080), poly(30, 26, 0x406080);
    for (Canvas* cv : {&rect, &poly}) {
      HPEN pen = CreatePen(PS_SOLID, c.width, RGB(200, 30, 60));
      HGDIOBJ oldPen = SelectObject(cv->dc, pen), oldBrush = SelectObject(cv->dc, GetStockObject(NULL_BRUSH));
      SetROP2(cv->dc, c.rop);
      HRGN clip = CreateRectRgn(0, 0, 0, 0);
      if (c.clipped) {
        // Two boxes: the pen is clipped pixel by pixel.
        HRGN a = CreateRectRgn(1, 2, 17, 14), b = CreateRectRgn(12, 9, 28, 25);
        CombineRgn(clip, a, b, RGN_OR);
        DeleteObject(a);
        DeleteObject(b);
        SelectClipRgn(cv->dc, clip);
      }
      const RECT& r = c.box;
      if (cv == &rect) {
        Rectangle(cv->dc, r.left, r.top, r.right, r.bottom);
      } else {
        // The corners of the one-pixel outline: the right and bottom edges
        // one pixel in.
        const int l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
        const int rr = std::max(r.left, r.right) - 1, b = std::max(r.top, r.bottom) - 1;
        POINT p[] = {{l, t}, {rr, t}, {rr, b}, {l, b}};
        Polygon(cv->dc, p, 4);
      }
      SelectClipRgn(cv->dc, nullptr);
      DeleteObject(clip);
      SelectObject(cv->dc, oldPen);
      SelectObject(cv->dc, oldBrush);
      DeleteObject(pen);
    }
    const RECT& r = c.box;
    for (int y = 0; y < rect.h; ++y)
      for (int x = 0; x < rect.w; ++x)
        ASSERT_EQ(rect.At(x, y), poly.At(x, y)) << r.left << "," << r.top << "," << r.right << "," << r.bottom
                                                << " width " << c.width << " at " << x << "," << y;
  }
}

// A polyline of many short segments going back and forth across the
// surface's columns while it creeps down its rows.
std::vector<POINT> Zigzag() {
  std::vector<POINT> p;
  for (int i = 0; i < 600; ++i) p.push_back(POINT{i % 2 ? 40 : -20, -30 + i / 8});
  return p;
}

TEST(WinUIGdi, LinesReachingPastTheSurfaceDrawWhatTheWholeLineDraws) {
  struct Case {
    const char* name;
    std::vector<POINT> pts;  // a polyline
    Pens pen;
  } cases[] = {
      {"shallow, ends far out", {{-300, 3}, {320, 14}}, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"shallow, backwards", {{320, 14}, {-300, 3}}, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"steep", {{5, -290}, {18, 305}}, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"steep, backwards", {{18, 305}, {5, -290}}, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"halves on every other step", {{-301, -100}, {301, 201}}, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"starts inside, leaves", {{11, 8}, {-250, 290}}, {PS_SOLID, 1, R2_XORPEN, OPAQUE}},
      {"passes beside the surface", {{-300, -5}, {300, -2}}, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"dashed, the pattern under way at the edge", {{-257, 2}, {300, 16}}, {PS_DASH, 1, R2_COPYPEN, OPAQUE}},
      {"dash-dot-dot backwards", {{300, 16}, {-257, 2}}, {PS_DASHDOTDOT, 1, R2_COPYPEN, TRANSPARENT}},
      {"dotted, steep", {{-13, -311}, {30, 299}}, {PS_DOT, 1, R2_COPYPEN, OPAQUE}},
      {"dashes carried across segments off the surface",
       {{-290, -200}, {-100, -251}, {-7, 9}, {290, 12}, {12, 300}, {3, -280}},
       {PS_DASHDOT, 1, R2_COPYPEN, OPAQUE}},
      {"wide pen, copied", {{-300, -40}, {290, 60}}, {PS_SOLID, 9, R2_COPYPEN, OPAQUE}},
      {"wide even pen, steep", {{40, -300}, {-20, 300}}, {PS_SOLID, 12, R2_COPYPEN, OPAQUE}},
      {"wide pen, overlaps xored", {{-280, 20}, {300, -7}, {-5, 300}}, {PS_SOLID, 7, R2_XORPEN, OPAQUE}},
      {"wide pen passing outside within reach", {{-300, -6}, {300, -3}}, {PS_SOLID, 15, R2_MERGEPEN, OPAQUE}},
      {"wide pen, a long zigzag over the same rows, xored", Zigzag(), {PS_SOLID, 5, R2_XORPEN, OPAQUE}},
  };
  for (const Case& c : cases) {
    ExpectSameAsWhole([&](HDC dc) { Polyline(dc, c.pts.data(), int(c.pts.size())); }, c.pen, 320, 320, 680, 680,
                      c.name);
    ExpectSameAsWhole([&](HDC dc) { Polyline(dc, c.pts.data(), int(c.pts.size())); }, c.pen, 320, 320, 680, 680,
                      std::string(c.name) + ", turned over", true);
  }
  // The zigzag covers the whole small surface many times over; each pixel
  // is xored once.
  Canvas cv(23, 17, 0x808080);
  HPEN pen = CreatePen(PS_SOLID, 5, RGB(200, 30, 60));
  HGDIOBJ old = SelectObject(cv.dc, pen);
  SetROP2(cv.dc, R2_XORPEN);
  const std::vector<POINT> z = Zigzag();
  Polyline(cv.dc, z.data(), int(z.size()));
  EXPECT_EQ(cv.Picture(0x808080 ^ 0xC81E3C).find('.'), std::string::npos);
  SelectObject(cv.dc, old);
  DeleteObject(pen);
}

TEST(WinUIGdi, ShapesReachingPastTheSurfaceDrawWhatTheWholeShapeDraws) {
  struct Case {
    const char* name;
    std::function<void(HDC)> draw;
    Pens pen;
  } cases[] = {
      {"ellipse", [](HDC dc) { Ellipse(dc, -200, -150, 30, 12); }, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"ellipse, wide pen", [](HDC dc) { Ellipse(dc, -7, 5, 290, 310); }, {PS_SOLID, 11, R2_COPYPEN, OPAQUE}},
      {"round rectangle", [](HDC dc) { RoundRect(dc, 4, -300, 300, 9, 90, 60); }, {PS_DASH, 1, R2_COPYPEN, OPAQUE}},
      {"round rectangle, wide pen",
       [](HDC dc) { RoundRect(dc, -280, 2, 19, 290, 50, 200); },
       {PS_SOLID, 6, R2_XORPEN, OPAQUE}},
      {"pie", [](HDC dc) { Pie(dc, -250, -250, 40, 40, -250, 30, 40, -250); }, {PS_SOLID, 1, R2_COPYPEN, OPAQUE}},
      {"polygon", [](HDC dc) {
         POINT p[] = {{-300, -10}, {300, 5}, {11, 300}, {6, -290}};
         SetPolyFillMode(dc, WINDING);
         Polygon(dc, p, 4);
       },
       {PS_DOT, 1, R2_COPYPEN, TRANSPARENT}},
      {"rectangle", [](HDC dc) { Rectangle(dc, -300, 4, 15, 300); }, {PS_SOLID, 4, R2_COPYPEN, OPAQUE}},
  };
  for (const Case& c : cases) {
    ExpectSameAsWhole(c.draw, c.pen, 320, 320, 680, 680, c.name);
    ExpectSameAsWhole(c.draw, c.pen, 320, 320, 680, 680, std::string(c.name) + ", turned over", true);
  }
}

// A wide pen goes round an ellipse's outline pixel by pixel in the order of
// their angles about the centre: seen whole, and cut down to a small surface
// (where only the outline's pixels near it are worked out), the strokes
// agree. Round, flat and tall ellipses, of odd and even sizes, cut through
// their sides, their ends and their middle.
TEST(WinUIGdi, WidePenEllipsesGoRoundTheirOutlineInOrder) {
  struct Case {
    RECT box;
    int width, rop;
  } cases[] = {
      {{-20, -15, 30, 25}, 2, R2_COPYPEN},  {{-9, -30, 31, 31}, 3, R2_XORPEN},  {{5, -2, 66, 13}, 4, R2_XORPEN},
      {{-40, 3, 12, 9}, 5, R2_COPYPEN},     {{8, -60, 15, 70}, 3, R2_XORPEN},   {{-3, -3, 26, 20}, 2, R2_XORPEN},
      {{-70, -50, 41, 60}, 6, R2_XORPEN},   {{2, 2, 19, 13}, 3, R2_COPYPEN},    {{10, 4, 21, 5}, 4, R2_XORPEN},
  };
  for (const Case& c : cases) {
    const RECT r = c.box;
    ExpectSameAsWhole([r](HDC dc) { Ellipse(dc, r.left, r.top, r.right, r.bottom); },
                      {PS_SOLID, c.width, c.rop, OPAQUE}, 100, 100, 280, 280,
                      "ellipse " + std::to_string(r.left) + "," + std::to_string(r.top) + " width " +
                          std::to_string(c.width));
  }
}

TEST(WinUIGdi, StretchesReachingPastTheSurfaceCopyWhatTheWholeStretchCopies) {
  Canvas src(5, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) src.bits[y * 5 + x] = uint32_t(0x3050A0 + 0x1B2D07 * (y * 5 + x)) & 0xFFFFFF;
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh, mode;
  } cases[] = {
      {"enlarged", -250, -100, 600, 300, 0, 0, 5, 4, COLORONCOLOR},
      {"enlarged, halftone", -250, -100, 600, 300, 0, 0, 5, 4, HALFTONE},
      {"mirrored both ways", 290, 200, -577, -311, 0, 0, 5, 4, COLORONCOLOR},
      {"mirrored, halftone", 290, -100, -577, 311, 1, 0, 4, 4, HALFTONE},
      {"source read backwards", -13, -290, 333, 577, 4, 3, -4, -3, COLORONCOLOR},
  };
  for (const Case& c : cases) {
    ExpectSameAsWhole(
        [&](HDC dc) {
          SetStretchBltMode(dc, c.mode);
          StretchBlt(dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY);
        },
        Pens{PS_SOLID, 1, R2_COPYPEN, OPAQUE}, 320, 320, 680, 680, c.name);
  }
  // A destination wider than any surface: only its visible part is worked
  // out. The surface shows the destination's middle, where the second of
  // the two source columns begins.
  Canvas two(2, 1), cv(8, 8);
  two.bits[0] = 0xFF0000;
  two.bits[1] = 0x0000FF;
  for (int mode : {COLORONCOLOR, HALFTONE}) {
    SetStretchBltMode(cv.dc, mode);
    EXPECT_TRUE(StretchBlt(cv.dc, -(1 << 27), 0, 1 << 28, 8, two.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(cv.Picture(0x0000FF).find('.'), std::string::npos) << mode;
  }
  // Source rectangles at the ends of the coordinates lie wholly outside the
  // source: nothing is drawn.
  struct Far {
    int sx, sw, sy, sh;
  } fars[] = {{INT32_MIN + 1, INT32_MAX, 0, 1}, {INT32_MAX, -1, 0, 1}, {0, 2, INT32_MAX, -3},
              {INT32_MAX, 1, 0, 1}, {0, 2, INT32_MIN, INT32_MAX}};
  for (const Far& f : fars)
    for (int mode : {COLORONCOLOR, HALFTONE}) {
      Canvas out(8, 8);
      SetStretchBltMode(out.dc, mode);
      EXPECT_TRUE(StretchBlt(out.dc, 0, 0, 8, 8, two.dc, f.sx, f.sy, f.sw, f.sh, SRCCOPY));
      EXPECT_EQ(out.Picture(0xFFFFFF).find('.'), std::string::npos) << f.sx << " " << f.sy << " " << mode;
    }
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = 1;  // bottom-up: source rows count from the bottom
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  uint32_t px = 0;
  for (int sy : {INT32_MIN, INT32_MIN + 5, INT32_MAX})
    for (int sh : {1, 3, -1, INT32_MAX}) StretchDIBits(cv.dc, 0, 0, 8, 8, 0, sy, 1, sh, &px, &bi, DIB_RGB_COLORS, SRCCOPY);
  EXPECT_EQ(cv.Picture(0x0000FF).find('.'), std::string::npos);
}

TEST(WinUIGdi, LinesAndShapesAtTheLimitsOfTheCoordinatesDrawOnlyWhatShows) {
  const int far = 1 << 27;
  // Nearly the diagonal, but one step longer downwards: the true line
  // passes half a pixel and a little to the left of each pixel centre below
  // the first row, so the walk's pixels there sit one column to the left.
  std::string want;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) want += x == std::max(0, y - 1) && (y == 0 || x == y - 1) ? '#' : '.';
  struct Case {
    POINT from, to;
  } cases[] = {{{-far, -far}, {far, far + 1}}, {{far, far + 1}, {-far, -far}}};
  for (const Case& c : cases) {
    Canvas cv(64, 64);
    MoveToEx(cv.dc, c.from.x, c.from.y, nullptr);
    LineTo(cv.dc, c.to.x, c.to.y);
    std::string got = cv.Picture(0);
    got.erase(std::remove(got.begin(), got.end(), '\n'), got.end());
    EXPECT_EQ(got, want) << c.from.x << " -> " << c.to.x;
  }
  // Dashed (18 on, 6 off): the first row is 2^27 points into the walk,
  // 8 points into a dash; transparent gaps.
  {
    Canvas cv(64, 64);
    HPEN dash = CreatePen(PS_DASH, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(cv.dc, dash);
    SetBkMode(cv.dc, TRANSPARENT);
    MoveToEx(cv.dc, -far, -far, nullptr);
    LineTo(cv.dc, far, far + 1);
    for (int y = 0; y < 64; ++y) {
      const int pos = (8 + y) % 24;
      EXPECT_EQ(cv.At(std::max(0, y - 1), y) == 0, pos < 18) << y;
    }
    SelectObject(cv.dc, old);
    DeleteObject(dash);
  }
  // A pen far wider than the surface along a line through it covers it all;
  // shapes enclosing the surface fill it; their outlines lie far away.
  struct Fill {
    const char* name;
    std::function<void(HDC)> draw;
    int penWidth;
  } fills[] = {
      {"wide pen", [&](HDC dc) { MoveToEx(dc, -far, 5, nullptr), LineTo(dc, far, 40); }, 1 << 26},
      {"ellipse", [&](HDC dc) { Ellipse(dc, -far / 4, -far / 4, far / 4, far / 4); }, 3},
      {"round rectangle", [&](HDC dc) { RoundRect(dc, -far / 4, -far / 4, far / 4, far / 4, far / 8, far); }, 3},
      {"polygon", [&](HDC dc) {
         POINT p[] = {{-far, -far}, {far, -far + 7}, {0, far}};
         Polygon(dc, p, 3);
       },
       3},
      {"pie", [&](HDC dc) { Pie(dc, -far / 4, -far / 4, far / 4, far / 4, far / 4, 0, 0, far / 4); }, 300},
  };
  for (const Fill& f : fills) {
    Canvas cv(64, 64);
    HPEN pen = CreatePen(PS_SOLID, f.penWidth, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(cv.dc, pen);
    SelectObject(cv.dc, GetStockObject(BLACK_BRUSH));
    f.draw(cv.dc);
    EXPECT_EQ(cv.Picture(0).find('.'), std::string::npos) << f.name;
    SelectObject(cv.dc, old);
    DeleteObject(pen);
  }
}

}  // namespace

namespace {

// A packed DIB: a 40-byte header, the colour table (4-byte RGBQUADs, or
// 2-byte palette indexes for DIB_PAL_COLORS), then the rows given top row
// first, stored bottom-up with padding to 4 bytes.
std::vector<uint8_t> PackedDib(int W, int H, int Bpp, const std::vector<uint32_t>& Table, bool PalIndexes,
                               const std::vector<std::vector<uint32_t>>& Rows) {
  std::vector<uint8_t> d(40, 0);
  auto put32 = [&](size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[o + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(W));
  put32(8, uint32_t(H));
  d[12] = 1;
  d[14] = uint8_t(Bpp);
  put32(32, uint32_t(Table.size()));
  for (uint32_t t : Table) {
    for (int i = 0; i < (PalIndexes ? 2 : 4); ++i) d.push_back(uint8_t(t >> (8 * i)));
  }
  const size_t stride = size_t((W * Bpp + 31) / 32 * 4);
  for (int y = H - 1; y >= 0; --y) {
    std::vector<uint8_t> row(stride, 0);
    for (int x = 0; x < W; ++x) {
      uint32_t v = Rows[size_t(y)][size_t(x)];
      if (Bpp == 24) {
        row[size_t(x) * 3] = uint8_t(v), row[size_t(x) * 3 + 1] = uint8_t(v >> 8), row[size_t(x) * 3 + 2] = uint8_t(v >> 16);
      } else if (Bpp == 8) {
        row[size_t(x)] = uint8_t(v);
      } else if (Bpp == 4) {
        row[size_t(x) / 2] |= uint8_t(v << (x % 2 ? 0 : 4));
      } else if (Bpp == 1) {
        row[size_t(x) / 8] |= uint8_t((v & 1) << (7 - x % 8));
      }
    }
    d.insert(d.end(), row.begin(), row.end());
  }
  return d;
}

TEST(WinUIGdi, PatternBrushesTileFromTheBrushOrigin) {
  // A 3 x 2 tile, so that rows and columns cannot be swapped unseen; colours
  // as 0x00RRGGBB.
  const std::vector<std::vector<uint32_t>> tile24 = {{0xFF0000, 0x00FF00, 0x0000FF}, {0x101010, 0x808080, 0xF0E0D0}};
  const std::vector<uint8_t> dib24 = PackedDib(3, 2, 24, {}, false, tile24);
  // A 1-bit DIB keeps its own colour table; a 4-bit one with palette
  // indexes takes the default palette (13: red, 16: blue, 7: light grey).
  const std::vector<uint8_t> dib1 = PackedDib(3, 2, 1, {0x00FFFF, 0x800000}, false, {{1, 0, 0}, {0, 1, 1}});
  const std::vector<uint8_t> dib4 = PackedDib(3, 2, 4, {13, 16, 7}, true, {{0, 1, 2}, {2, 2, 0}});
  const std::vector<std::vector<uint32_t>> want1 = {{0x800000, 0x00FFFF, 0x00FFFF}, {0x00FFFF, 0x800000, 0x800000}};
  const std::vector<std::vector<uint32_t>> want4 = {{0xFF0000, 0x0000FF, 0xC0C0C0}, {0xC0C0C0, 0xC0C0C0, 0xFF0000}};
  // A monochrome device bitmap: 0 bits in the text colour, 1 bits in the
  // background colour of the DC drawn on (rows word-aligned).
  const uint8_t monoRows[4] = {0xA0, 0, 0x40, 0};  // 1 0 1 / 0 1 0
  HBITMAP ddb = CreateBitmap(3, 2, 1, 1, monoRows);
  const std::vector<std::vector<uint32_t>> wantMono = {{0x0000FF, 0xFF0000, 0x0000FF}, {0xFF0000, 0x0000FF, 0xFF0000}};

  struct Case {
    const char* name;
    HBRUSH brush;
    const std::vector<std::vector<uint32_t>>& tile;
    POINT org;
  } cases[] = {
      {"24-bit DIB", CreateDIBPatternBrushPt(dib24.data(), DIB_RGB_COLORS), tile24, {0, 0}},
      {"24-bit DIB moved origin", CreateDIBPatternBrushPt(dib24.data(), DIB_RGB_COLORS), tile24, {4, -1}},
      {"1-bit DIB", CreateDIBPatternBrushPt(dib1.data(), DIB_RGB_COLORS), want1, {1, 0}},
      {"palette indexes", CreateDIBPatternBrushPt(dib4.data(), DIB_PAL_COLORS), want4, {0, 1}},
      {"monochrome bitmap", CreatePatternBrush(ddb), wantMono, {2, 3}},
  };
  DeleteObject(ddb);  // the brush keeps its own copy
  for (const Case& c : cases) {
    ASSERT_NE(c.brush, nullptr) << c.name;
    Canvas cv(9, 7, 0x123456);
    SetTextColor(cv.dc, RGB(255, 0, 0));
    SetBkColor(cv.dc, RGB(0, 0, 255));
    SetBkMode(cv.dc, TRANSPARENT);  // no gaps in a pattern
    SetBrushOrgEx(cv.dc, c.org.x, c.org.y, nullptr);
    // Logical coordinates move the shape, not the tiling.
    SetViewportOrgEx(cv.dc, 2, 1, nullptr);
    RECT r{-1, 0, 6, 5};
    FillRect(cv.dc, &r, c.brush);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 9; ++x) {
        const bool inside = x >= 1 && x < 8 && y >= 1 && y < 6;
        const int tx = ((x - c.org.x) % 3 + 3) % 3, ty = ((y - c.org.y) % 2 + 2) % 2;
        EXPECT_EQ(cv.At(x, y), inside ? c.tile[size_t(ty)][size_t(tx)] : 0x123456u)
            << c.name << " at (" << x << ", " << y << ")";
      }
    DeleteObject(c.brush);
  }
}

TEST(WinUIGdi, PatternBrushesMixLikeSolidColoursInShapesAndBlits) {
  const std::vector<std::vector<uint32_t>> tile = {{0xFF00FF, 0x00FF00}, {0x0000FF, 0xFFFFFF}};
  const std::vector<uint8_t> dib = PackedDib(2, 2, 24, {}, false, tile);
  const uint32_t D = 0x3366CC;
  struct Case {
    const char* name;
    std::function<void(HDC)> draw;
    std::function<uint32_t(uint32_t)> want;  // from the tile's colour
  } cases[] = {
      {"rectangle, XOR", [](HDC dc) { SetROP2(dc, R2_XORPEN); Rectangle(dc, 0, 0, 4, 4); },
       [&](uint32_t p) { return p ^ D; }},
      {"rectangle, mask", [](HDC dc) { SetROP2(dc, R2_MASKPEN); Rectangle(dc, 0, 0, 4, 4); },
       [&](uint32_t p) { return p & D; }},
      {"PatBlt PATINVERT", [](HDC dc) { PatBlt(dc, 0, 0, 4, 4, PATINVERT); }, [&](uint32_t p) { return p ^ D; }},
      {"PatBlt PATCOPY", [](HDC dc) { PatBlt(dc, 0, 0, 4, 4, PATCOPY); }, [](uint32_t p) { return p; }},
  };
  for (const Case& c : cases) {
    Canvas cv(4, 4, D);
    HBRUSH b = CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
    HGDIOBJ ob = SelectObject(cv.dc, b);
    HGDIOBJ op = SelectObject(cv.dc, GetStockObject(NULL_PEN));
    c.draw(cv.dc);
    // The null pen leaves the rectangle's right and bottom edge out.
    const int n = std::string(c.name).rfind("rectangle", 0) == 0 ? 3 : 4;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x)
        EXPECT_EQ(cv.At(x, y), x < n && y < n ? c.want(tile[size_t(y % 2)][size_t(x % 2)]) & 0xFFFFFF : D)
            << c.name << " at (" << x << ", " << y << ")";
    SelectObject(cv.dc, op);
    SelectObject(cv.dc, ob);
    DeleteObject(b);
  }
}

TEST(WinUIGdi, PatternBrushesTravelAsLogBrushes) {
  const std::vector<uint8_t> dib = PackedDib(2, 1, 24, {}, false, {{0x112233, 0x445566}});
  HBRUSH b = CreateDIBPatternBrushPt(dib.data(), DIB_RGB_COLORS);
  LOGBRUSH lb;
  ASSERT_EQ(GetObjectW(b, sizeof lb, &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_DIBPATTERNPT);
  EXPECT_EQ(lb.lbColor, DIB_RGB_COLORS);
  // The brush's own copy, which makes the same brush again.
  ASSERT_NE(lb.lbHatch, 0u);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(lb.lbHatch), dib.data(), dib.size()), 0);
  HBRUSH again = CreateBrushIndirect(&lb);
  ASSERT_NE(again, nullptr);
  Canvas cv(2, 1);
  RECT r{0, 0, 2, 1};
  FillRect(cv.dc, &r, again);
  EXPECT_EQ(cv.At(0, 0), 0x112233u);
  EXPECT_EQ(cv.At(1, 0), 0x445566u);
  DeleteObject(again);
  DeleteObject(b);

  // From a global block: the DIB must fit in it.
  HGLOBAL g = GlobalAlloc(GHND, dib.size());
  std::memcpy(GlobalLock(g), dib.data(), dib.size());
  GlobalUnlock(g);
  LOGBRUSH fromBlock{BS_DIBPATTERN, DIB_RGB_COLORS, reinterpret_cast<ULONG_PTR>(g)};
  HBRUSH gb = CreateBrushIndirect(&fromBlock);
  EXPECT_NE(gb, nullptr);
  DeleteObject(gb);
  GlobalFree(g);
  HGLOBAL shortBlock = GlobalAlloc(GHND, dib.size() - 1);
  std::memcpy(GlobalLock(shortBlock), dib.data(), dib.size() - 1);
  GlobalUnlock(shortBlock);
  fromBlock.lbHatch = reinterpret_cast<ULONG_PTR>(shortBlock);
  EXPECT_EQ(CreateBrushIndirect(&fromBlock), nullptr);
  GlobalFree(shortBlock);

  // A bitmap's pattern answers with that bitmap.
  HBITMAP bm = CreateBitmap(8, 8, 1, 1, nullptr);
  LOGBRUSH byBitmap{BS_PATTERN, 0, reinterpret_cast<ULONG_PTR>(bm)};
  HBRUSH pb = CreateBrushIndirect(&byBitmap);
  ASSERT_NE(pb, nullptr);
  ASSERT_EQ(GetObjectW(pb, sizeof lb, &lb), int(sizeof lb));
  EXPECT_EQ(lb.lbStyle, BS_PATTERN);
  EXPECT_EQ(lb.lbHatch, reinterpret_cast<ULONG_PTR>(bm));
  DeleteObject(pb);
  DeleteObject(bm);
  EXPECT_EQ(CreatePatternBrush(nullptr), nullptr);
}

TEST(WinUIGdi, PatternBrushesRefuseDIBsThatDoNotAddUp) {
  const std::vector<uint8_t> good = PackedDib(4, 2, 8, {0xFF0000, 0x00FF00}, false, {{0, 1, 0, 1}, {1, 0, 1, 0}});
  auto field = [](std::vector<uint8_t> d, size_t o, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) d[o + size_t(i)] = uint8_t(v >> (8 * i));
    return d;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> dib;
    size_t size;  // bytes of the global block
    UINT usage;
  } cases[] = {
      {"whole", good, good.size(), DIB_RGB_COLORS},
      {"one byte short of the rows", good, good.size() - 1, DIB_RGB_COLORS},
      {"header only", good, 40, DIB_RGB_COLORS},
      {"header size past the block", field(good, 0, 4096, 4), good.size(), DIB_RGB_COLORS},
      {"header too small", field(good, 0, 12, 4), good.size(), DIB_RGB_COLORS},
      {"no width", field(good, 4, 0, 4), good.size(), DIB_RGB_COLORS},
      {"negative width", field(good, 4, uint32_t(-4), 4), good.size(), DIB_RGB_COLORS},
      {"no height", field(good, 8, 0, 4), good.size(), DIB_RGB_COLORS},
      {"huge height", field(good, 8, 0x7FFFFFFF, 4), good.size(), DIB_RGB_COLORS},
      {"two planes", field(good, 12, 2, 2), good.size(), DIB_RGB_COLORS},
      {"3 bits per pixel", field(good, 14, 3, 2), good.size(), DIB_RGB_COLORS},
      {"run-length coded", field(good, 16, BI_RLE8, 4), good.size(), DIB_RGB_COLORS},
      {"more colours than the format has", field(good, 32, 257, 4), good.size(), DIB_RGB_COLORS},
      {"colour table past the block", field(good, 32, 256, 4), good.size(), DIB_RGB_COLORS},
      {"unknown colour use", good, good.size(), 2},
  };
  for (const Case& c : cases) {
    HGLOBAL g = GlobalAlloc(GHND, c.size);
    std::memcpy(GlobalLock(g), c.dib.data(), std::min(c.size, c.dib.size()));
    GlobalUnlock(g);
    LOGBRUSH lb{BS_DIBPATTERN, c.usage, reinterpret_cast<ULONG_PTR>(g)};
    HBRUSH b = CreateBrushIndirect(&lb);
    EXPECT_EQ(b != nullptr, std::string(c.name) == "whole") << c.name;
    DeleteObject(b);
    GlobalFree(g);
  }
}

}  // namespace

TEST(WinUIGdi, FrameControlCheckBoxes) {
  const uint32_t shadow = GetSysColor(COLOR_BTNSHADOW), light = GetSysColor(COLOR_BTNHIGHLIGHT),
                 window = GetSysColor(COLOR_WINDOW), text = GetSysColor(COLOR_WINDOWTEXT);
  // COLORREF (0x00BBGGRR) as a DIB pixel (0x00RRGGBB).
  auto px = [](uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); };
  for (bool checked : {false, true}) {
    SCOPED_TRACE(checked);
    Canvas c(20, 15, 0x123456);
    RECT r{2, 1, 17, 14};  // 15 x 13: a 13 x 13 box centred at x 3
    ASSERT_TRUE(DrawFrameControl(c.dc, &r, DFC_BUTTON, DFCS_BUTTONCHECK | (checked ? DFCS_CHECKED : 0)));
    GdiFlush();
    EXPECT_EQ(c.At(2, 5), 0x123456u);   // left of the box: untouched
    EXPECT_EQ(c.At(3, 1), px(shadow));  // the outer frame's top-left corner
    EXPECT_EQ(c.At(15, 13), px(light));  // its bottom-right corner
    EXPECT_EQ(c.At(16, 5), 0x123456u);
    EXPECT_EQ(c.At(6, 4), px(window));  // inside, away from the mark
    // The middle column of the mark (three pixels high).
    for (int y = 7; y <= 9; ++y) EXPECT_EQ(c.At(9, y), checked ? px(text) : px(window)) << y;
    EXPECT_EQ(c.At(9, 10), px(window));
  }
  // Other kinds of frame control are not drawn.
  Canvas c(8, 8, 0x123456);
  RECT r{0, 0, 8, 8};
  EXPECT_FALSE(DrawFrameControl(c.dc, &r, 1, 0));
  EXPECT_EQ(c.At(0, 0), 0x123456u);
  // The box size follows the metrics the tests can set.
  EXPECT_EQ(GetSystemMetrics(SM_CXMENUCHECK), 13);
  VXHeadless::SetMetric(SM_CXMENUCHECK, 17);
  EXPECT_EQ(GetSystemMetrics(SM_CXMENUCHECK), 17);
  VXHeadless::Reset();
  EXPECT_EQ(GetSystemMetrics(SM_CXMENUCHECK), 13);
  EXPECT_EQ(OpenThemeData(nullptr, u"BUTTON"), nullptr);
}

namespace {

// A shrinking COLORONCOLOR stretch keeps the platform's source columns and
// rows in every direction: destination pixel i (from the destination's
// origin) takes the source pixels (from the source's origin) from
// round(i s / n) up to before round((i + 1) s / n), and keeps the last
// column and the first row of them; a shrink to one pixel with everything
// running forwards leaves out the last. The source pixels hold their own
// coordinates.
TEST(WinUIGdi, ShrinkingStretchesKeepThePlatformsRowsAndColumns) {
  Canvas src(64, 52);
  for (int y = 0; y < src.h; ++y)
    for (int x = 0; x < src.w; ++x) src.bits[y * src.w + x] = uint32_t(0x010000 | y << 8 | x);
  struct Case {
    const char* name;
    int x, y, w, h, sx, sy, sw, sh;
    int atX, atY;                      // the destination's first column and row looked at
    std::vector<int> columns, rows;    // the source's, from there on
  } cases[] = {
      {"rows a third", 0, 0, 12, 8, 0, 0, 12, 24, 0, 0,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {0, 3, 6, 9, 12, 15, 18, 21}},
      {"into a mirrored destination", 51, -5, -8, 37, 27, 12, 34, 38, 44, 0,
       {60, 56, 52, 47, 43, 39, 35, 30}, {}},
      {"columns of a source read backwards", 0, 0, 5, 4, 7, 7, -8, -8, 0, 0, {6, 5, 3, 2, 0}, {7, 5, 3, 1}},
      // 25 rows to 20 into a destination running upwards: rows 44, 39, 34,
      // 29 and 24 are the ones dropped.
      {"rows into a destination running up", 29, 23, 1, -20, 42, 22, 1, 25, 29, 4,
       {}, {46, 45, 43, 42, 41, 40, 38, 37, 36, 35, 33, 32, 31, 30, 28, 27, 26, 25, 23, 22}},
      {"columns running right", 0, 0, 5, 1, 0, 0, 7, 1, 0, 0, {0, 2, 3, 5, 6}, {}},
      {"columns running right from a source read back", 0, 0, 4, 1, 9, 0, -7, 1, 0, 0, {8, 6, 5, 3}, {}},
      {"to one pixel, running forwards", 0, 0, 1, 1, 3, 5, 6, 4, 0, 0, {7}, {5}},
      {"to one pixel, running back", 0, 0, -1, -1, 8, 8, 6, 4, 0, 0, {13}, {8}},
  };
  for (const Case& c : cases) {
    Canvas cv(56, 40);
    SetStretchBltMode(cv.dc, COLORONCOLOR);
    ASSERT_TRUE(StretchBlt(cv.dc, c.x, c.y, c.w, c.h, src.dc, c.sx, c.sy, c.sw, c.sh, SRCCOPY));
    std::vector<int> columns, rows;
    for (size_t i = 0; i < c.columns.size(); ++i) columns.push_back(int(cv.At(c.atX + int(i), c.atY) & 0xFF));
    for (size_t i = 0; i < c.rows.size(); ++i) rows.push_back(int(cv.At(c.atX, c.atY + int(i)) >> 8 & 0xFF));
    EXPECT_EQ(columns, c.columns) << c.name;
    EXPECT_EQ(rows, c.rows) << c.name;
  }
}

// BLACKONWHITE and WHITEONBLACK keep what a shrink drops: a one-pixel line
// of either colour survives a shrink in every direction, where COLORONCOLOR
// loses it; from a one-bit source and a colour one. Enlarging, all three
// modes agree.
TEST(WinUIGdi, CombiningStretchModesKeepThinLines) {
  for (int bpp : {1, 32})
    for (int mode : {BLACKONWHITE, WHITEONBLACK, COLORONCOLOR})
      for (int dir = 0; dir < 4; ++dir) {
        Canvas src(12, 12, mode == WHITEONBLACK ? 0x000000 : 0xFFFFFF, bpp);
        PatBlt(src.dc, 0, 0, 12, 12, mode == WHITEONBLACK ? BLACKNESS : WHITENESS);
        const int ink = mode == WHITEONBLACK ? 0xFFFFFF : 0x000000;
        HBRUSH b = CreateSolidBrush(COLORREF(ink));
        RECT line{0, 4, 12, 5}, column{7, 0, 8, 12};
        FillRect(src.dc, &line, b);
        FillRect(src.dc, &column, b);
        DeleteObject(b);
        Canvas d(8, 8, 0x808080);
        SetStretchBltMode(d.dc, mode);
        // 12 pixels to 4: row 4 and column 7 fall where a shrink keeps
        // neither, whichever way it runs.
        const bool back = dir & 1, srcBack = dir & 2;
        ASSERT_TRUE(StretchBlt(d.dc, back ? 3 : 0, back ? 3 : 0, back ? -4 : 4, back ? -4 : 4, src.dc, srcBack ? 11 : 0,
                               srcBack ? 11 : 0, srcBack ? -12 : 12, srcBack ? -12 : 12, SRCCOPY));
        int inkRows = 0, inkColumns = 0;
        for (int i = 0; i < 4; ++i) {
          bool row = true, col = true;
          for (int k = 0; k < 4; ++k) {
            row = row && d.At(k, i) == uint32_t(ink);
            col = col && d.At(i, k) == uint32_t(ink);
          }
          inkRows += row;
          inkColumns += col;
        }
        const std::string what = std::to_string(bpp) + "-bit, mode " + std::to_string(mode) + ", direction " +
                                 std::to_string(dir);
        if (mode == COLORONCOLOR) {
          EXPECT_EQ(inkRows + inkColumns, 0) << what;
        } else {
          EXPECT_EQ(inkRows, 1) << what;
          EXPECT_EQ(inkColumns, 1) << what;
        }
        // Enlarged twice, each source pixel shows as a 2 x 2 block.
        Canvas big(24, 24);
        SetStretchBltMode(big.dc, mode);
        ASSERT_TRUE(StretchBlt(big.dc, 0, 0, 24, 24, src.dc, 0, 0, 12, 12, SRCCOPY));
        for (int y = 0; y < 24; ++y)
          for (int x = 0; x < 24; ++x)
            ASSERT_EQ(big.At(x, y), uint32_t(GetPixel(src.dc, x / 2, y / 2))) << what << " at " << x << "," << y;
      }
}

}  // namespace

namespace {

// The pixels of a canvas that are not white.
std::vector<std::pair<int, int>> Changed(const Canvas& c) {
  std::vector<std::pair<int, int>> v;
  for (int y = 0; y < c.h; ++y)
    for (int x = 0; x < c.w; ++x)
      if (c.At(x, y) != 0xFFFFFF) v.push_back({x, y});
  return v;
}

// The pixels of the box [l, r) x [t, b).
std::vector<std::pair<int, int>> Box(int l, int t, int r, int b) {
  std::vector<std::pair<int, int>> v;
  for (int y = t; y < b; ++y)
    for (int x = l; x < r; ++x) v.push_back({x, y});
  return v;
}

// Penless ellipses and rounded rectangles fill what the platform fills: a
// box one or two pixels thick (or with corners that thin) as the penless
// rectangle, one pixel smaller on the right and bottom; thicker ones their
// whole box, the rows of the ends worked out from the middle, so that an
// ellipse narrow for its height leaves its end rows empty.
TEST(WinUIGdi, PenlessEllipsesOnThinBoxes) {
  struct Case {
    const char* name;
    int l, t, r, b, cw, ch;  // cw 0: an ellipse
    const char* rows;        // "y:first-end" of each painted row
  } cases[] = {
      {"one pixel thick", 6, 3, 51, 4, 0, 0, ""},
      {"two pixels thick", 6, 3, 51, 5, 0, 0, "3:6-50"},
      {"two pixels wide", 3, 3, 5, 9, 0, 0, "3:3-4 4:3-4 5:3-4 6:3-4 7:3-4"},
      {"three pixels wide", 3, 3, 6, 11, 0, 0, "4:4-5 5:3-6 6:3-6 7:3-6 8:3-6 9:4-5"},
      {"four pixels thick", 2, 2, 11, 6, 0, 0, "2:4-9 3:2-11 4:2-11 5:4-9"},
      {"rounded, corners two high", 2, 2, 20, 5, 6, 2, "2:2-19 3:2-19"},
      {"rounded, three high", 2, 2, 20, 5, 6, 6, "2:3-19 3:2-20 4:3-19"},
  };
  for (const Case& c : cases) {
    Canvas cv(64, 16);
    HBRUSH br = CreateSolidBrush(RGB(0, 150, 0));
    HGDIOBJ ob = SelectObject(cv.dc, br), op = SelectObject(cv.dc, GetStockObject(NULL_PEN));
    if (c.cw == 0) {
      ASSERT_TRUE(Ellipse(cv.dc, c.l, c.t, c.r, c.b));
    } else {
      ASSERT_TRUE(RoundRect(cv.dc, c.l, c.t, c.r, c.b, c.cw, c.ch));
    }
    std::string rows;
    for (int y = 0; y < cv.h; ++y)
      for (int x = 0; x < cv.w;) {
        if (cv.At(x, y) == 0xFFFFFF) {
          ++x;
          continue;
        }
        int e = x + 1;
        while (e < cv.w && cv.At(e, y) != 0xFFFFFF) ++e;
        rows += (rows.empty() ? "" : " ") + std::to_string(y) + ":" + std::to_string(x) + "-" + std::to_string(e);
        x = e;
      }
    EXPECT_EQ(rows, c.rows) << c.name;
    SelectObject(cv.dc, ob);
    SelectObject(cv.dc, op);
    DeleteObject(br);
  }
}

// Ellipses two pixels wide or high take their whole box, all of it outline
// (nothing is filled under it), and rectangles one pixel high or wide go
// along their row or column and back, so that a mix mode that reads the
// surface changes only their end pixels: the platform's pixels.
TEST(WinUIGdi, ThinEllipsesAndRectanglesUnderMixModes) {
  struct Case {
    const char* name;
    int rop;
    std::function<void(HDC)> draw;
    std::vector<std::pair<int, int>> changed;
  } cases[] = {
      {"ellipse two wide", R2_COPYPEN, [](HDC d) { Ellipse(d, 24, 2, 26, 37); }, Box(24, 2, 26, 37)},
      {"ellipse two high", R2_COPYPEN, [](HDC d) { Ellipse(d, 3, 10, 48, 12); }, Box(3, 10, 48, 12)},
      {"ellipse two wide, inverted", R2_NOT, [](HDC d) { Ellipse(d, 24, 2, 26, 37); }, Box(24, 2, 26, 37)},
      {"ellipse two high, inverted", R2_NOT, [](HDC d) { Ellipse(d, 3, 10, 48, 12); }, Box(3, 10, 48, 12)},
      {"rectangle one high, xor", R2_XORPEN, [](HDC d) { Rectangle(d, 10, 20, 40, 21); }, {{10, 20}, {39, 20}}},
      {"rectangle one wide, inverted", R2_NOT, [](HDC d) { Rectangle(d, 44, 3, 45, 30); }, {{44, 3}, {44, 29}}},
      {"rectangle one high, clockwise", R2_NOT,
       [](HDC d) {
         SetArcDirection(d, AD_CLOCKWISE);
         Rectangle(d, 10, 20, 40, 21);
       },
       {{10, 20}, {39, 20}}},
      {"rectangle one high", R2_COPYPEN, [](HDC d) { Rectangle(d, 10, 20, 40, 21); }, Box(10, 20, 40, 21)},
  };
  for (const Case& c : cases) {
    Canvas cv(56, 40);
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0xFF));
    HBRUSH br = CreateSolidBrush(RGB(0, 0xAA, 0));
    HGDIOBJ op = SelectObject(cv.dc, pen), ob = SelectObject(cv.dc, br);
    SetROP2(cv.dc, c.rop);
    c.draw(cv.dc);
    EXPECT_EQ(Changed(cv), c.changed) << c.name;
    SelectObject(cv.dc, op);
    SelectObject(cv.dc, ob);
    DeleteObject(pen);
    DeleteObject(br);
  }
}

}  // namespace

namespace {

// A chord or pie that the surface's edge cuts shows what the whole figure
// shows there: its fill and outline are worked out on the whole figure and
// clipped, as every filled shape is. The same figure is drawn on a surface
// large enough for it and compared over the small one. The first chord's
// radials cross the outline at one pixel (it goes all round); the others'
// arcs end beyond the small surface.
TEST(WinUIGdi, ChordsAndPiesCutByTheSurfaceShowWhatTheWholeFigureShows) {
  struct Case {
    const char* name;
    int w, h;
    bool pen;
    std::function<void(HDC)> draw;
  } cases[] = {
      {"chord all round, no pen", 132, 203, false, [](HDC d) { Chord(d, 109, 94, 177, 195, 105, 59, 101, 52); }},
      {"chord all round, no pen, a pixel wider", 133, 204, false,
       [](HDC d) { Chord(d, 109, 94, 177, 195, 105, 59, 101, 52); }},
      {"chord all round, thin pen", 132, 203, true, [](HDC d) { Chord(d, 109, 94, 177, 195, 105, 59, 101, 52); }},
      {"chord ending beyond the surface, no pen", 120, 90, false,
       [](HDC d) { Chord(d, 40, 20, 200, 140, 200, 30, 60, 160); }},
      {"chord ending beyond the surface, thin pen", 120, 90, true,
       [](HDC d) { Chord(d, 40, 20, 200, 140, 200, 30, 60, 160); }},
      {"pie ending beyond the surface, thin pen", 120, 90, true,
       [](HDC d) { Pie(d, 40, 20, 200, 140, 200, 30, 60, 160); }},
  };
  const uint32_t green = 0x00AA00, blue = 0x0000C0;
  for (const Case& c : cases) {
    auto draw = [&](Canvas& cv) {
      HBRUSH br = CreateSolidBrush(RGB(0, 0xAA, 0));
      HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0xC0));
      HGDIOBJ ob = SelectObject(cv.dc, br), op = SelectObject(cv.dc, c.pen ? pen : GetStockObject(NULL_PEN));
      c.draw(cv.dc);
      SelectObject(cv.dc, ob);
      SelectObject(cv.dc, op);
      DeleteObject(br);
      DeleteObject(pen);
    };
    Canvas small(c.w, c.h), whole(240, 240);
    draw(small);
    draw(whole);
    size_t differ = 0, filled = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        differ += small.At(x, y) != whole.At(x, y);
        filled += small.At(x, y) == green;
      }
    EXPECT_EQ(differ, 0u) << c.name;
    EXPECT_GT(filled, 0u) << c.name;
    if (c.pen) EXPECT_FALSE(InkOf(small, blue).empty()) << c.name;
  }
}

// Brush fills of surfaces of whole bytes a pixel go a row at a time, the
// brush's stretch worked out once and repeated along the row: for every mix
// mode, brush and depth, a wide fill leaves each pixel as the same fill
// clipped to that pixel's column alone, over a surface of varied pixels,
// with the columns past the brush's period and past a row's stretch; a
// solid brush mixes as the mix mode's formula says.
TEST(WinUIGdi, WideBrushFillsMixEveryPixelAsColumnByColumn) {
  const std::vector<uint8_t> tile = PackedDib(3, 2, 24, {}, false, {{0xFF0000, 0x00FF00, 0x0000FF}, {0x101010, 0x808080, 0xF0E0D0}});
  const uint32_t solid = 0x35A05C;  // as 0x00RRGGBB
  auto mix = [](int Rop, uint32_t P, uint32_t D) -> uint32_t {
    switch (Rop) {
      case R2_BLACK: return 0;
      case R2_NOTMERGEPEN: return ~(P | D);
      case R2_MASKNOTPEN: return ~P & D;
      case R2_NOTCOPYPEN: return ~P;
      case R2_MASKPENNOT: return P & ~D;
      case R2_NOT: return ~D;
      case R2_XORPEN: return P ^ D;
      case R2_NOTMASKPEN: return ~(P & D);
      case R2_MASKPEN: return P & D;
      case R2_NOTXORPEN: return ~(P ^ D);
      case R2_NOP: return D;
      case R2_MERGENOTPEN: return ~P | D;
      case R2_COPYPEN: return P;
      case R2_MERGEPENNOT: return P | ~D;
      case R2_MERGEPEN: return P | D;
      default: return 0xFFFFFF;
    }
  };
  struct Brush {
    const char* name;
    std::function<HBRUSH()> make;
    int bkMode;
  } brushes[] = {
      {"solid", [&] { return CreateSolidBrush(RGB(0x35, 0xA0, 0x5C)); }, OPAQUE},
      {"hatch, opaque", [] { return CreateHatchBrush(HS_DIAGCROSS, RGB(200, 10, 90)); }, OPAQUE},
      {"hatch, transparent", [] { return CreateHatchBrush(HS_BDIAGONAL, RGB(200, 10, 90)); }, TRANSPARENT},
      {"pattern of 3 x 2", [&] { return CreateDIBPatternBrushPt(tile.data(), DIB_RGB_COLORS); }, OPAQUE},
  };
  const int W = 231, H = 5;
  const RECT area{3, 1, 226, 4};
  for (const int bpp : {16, 24, 32}) {
    // Two surfaces of the same varied pixels.
    struct Surface {
      HDC dc;
      HBITMAP bm;
      HGDIOBJ old;
      uint8_t* bits;
    };
    const size_t stride = size_t((W * bpp + 31) / 32 * 4);
    auto make = [&]() {
      BITMAPINFO bi{};
      bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      bi.bmiHeader.biWidth = W;
      bi.bmiHeader.biHeight = -H;
      bi.bmiHeader.biPlanes = 1;
      bi.bmiHeader.biBitCount = WORD(bpp);
      Surface s{};
      void* p = nullptr;
      s.bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
      s.bits = static_cast<uint8_t*>(p);
      s.dc = CreateCompatibleDC(nullptr);
      s.old = SelectObject(s.dc, s.bm);
      uint32_t seed = 12345;
      for (size_t i = 0; i < stride * H; ++i) {
        seed = seed * 1103515245u + 12345u;
        s.bits[i] = uint8_t(seed >> 16);
      }
      return s;
    };
    auto release = [](Surface& s) {
      SelectObject(s.dc, s.old);
      DeleteDC(s.dc);
      DeleteObject(s.bm);
    };
    for (const Brush& b : brushes)
      for (int rop = R2_BLACK; rop <= R2_WHITE; ++rop) {
        SCOPED_TRACE(std::string(b.name) + ", " + std::to_string(bpp) + " bits, mix " + std::to_string(rop));
        Surface wide = make(), narrow = make();
        std::vector<uint8_t> before(wide.bits, wide.bits + stride * H);
        HRGN rgn = CreateRectRgn(area.left, area.top, area.right, area.bottom);
        for (Surface* s : {&wide, &narrow}) {
          HBRUSH brush = b.make();
          SelectObject(s->dc, brush);
          SetROP2(s->dc, rop);
          SetBkMode(s->dc, b.bkMode);
          SetBkColor(s->dc, RGB(20, 240, 130));
          SetBrushOrgEx(s->dc, 2, 1, nullptr);
          if (s == &wide) {
            PaintRgn(s->dc, rgn);
          } else {
            for (int x = area.left; x < area.right; ++x) {
              const int saved = SaveDC(s->dc);
              IntersectClipRect(s->dc, x, 0, x + 1, H);
              PaintRgn(s->dc, rgn);
              RestoreDC(s->dc, saved);
            }
          }
          SelectObject(s->dc, GetStockObject(WHITE_BRUSH));
          DeleteObject(brush);
        }
        DeleteObject(rgn);
        int bad = 0;
        for (int y = 0; y < H && bad < 3; ++y)
          for (int x = 0; x < W && bad < 3; ++x) {
            const size_t at = size_t(y) * stride + size_t(x) * size_t(bpp / 8);
            if (std::memcmp(wide.bits + at, narrow.bits + at, size_t(bpp / 8)) != 0) {
              ADD_FAILURE() << "pixel " << x << "," << y;
              ++bad;
            }
            if (bpp < 24 || std::string(b.name) != "solid") continue;
            const bool inside = x >= area.left && x < area.right && y >= area.top && y < area.bottom;
            auto rgb = [&](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; };
            const uint32_t want = inside ? mix(rop, solid, rgb(before.data() + at)) & 0xFFFFFF : rgb(before.data() + at);
            if (rgb(wide.bits + at) != want) {
              ADD_FAILURE() << "solid pixel " << x << "," << y << ": " << std::hex << rgb(wide.bits + at) << " not "
                            << want;
              ++bad;
            }
          }
        release(wide);
        release(narrow);
      }
  }
}

}  // namespace
