// Pens, brushes and text on a printer DC: the PDF page, rendered by
// poppler, holds the pixels the same calls give on a DIB section, and its
// text reads back as text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pinned_fonts.h"
#include "poppler_pages.h"
#include "winui/gdi.h"
#include "winui/gdi_font.h"
#include "winui/gdi_print.h"
#include "winui/gdi_text.h"
#include "winui/headless.h"
#include "winui/win_metrics.h"

namespace fs = std::filesystem;

namespace {

// What Draw gives on a white 32-bit DIB section of W x H.
TPpmImage OnSurface(int W, int H, const std::function<void(HDC)>& Draw) {
  // A negative height makes the DIB top-down, so index y * W + x is row y from the top, the same
  // order the rendered page is read in; 32 bits per pixel lets each pixel be one uint32_t.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = -H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  auto* p = static_cast<uint32_t*>(bits);
  // The surface starts white so that untouched pixels equal the rendered page's white paper,
  // 0xFFFFFF.
  std::fill(p, p + size_t(W) * H, 0xFFFFFFu);
  Draw(dc);
  TPpmImage out;
  out.W = W;
  out.H = H;
  out.P.assign(p, p + size_t(W) * H);
  // Only the low three colour bytes are kept, so whatever the drawing calls leave in the top byte
  // cannot make a pixel differ from the page.
  for (uint32_t& v : out.P) v &= 0xFFFFFF;
  // The bitmap is selected out before the DC and bitmap are deleted, since GDI does not delete a
  // bitmap still selected into a DC.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);
  return out;
}

class PrintDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the directory name keeps test runs in parallel processes from writing the
    // same page.pdf.
    Dir = fs::temp_directory_path() / ("vx_printdraw_" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    // With the printer list emptied and CUPS off, the only printer CreateDCW can open by name is
    // the PDF printer that OnPage adds.
    VXHeadless::ClearPrinters();
    VXHeadless::UseCUPS(false);
  }
  void TearDown() override {
    VXHeadless::ResetPrinters();
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  // Draw on one page of a W x H inch PDF printer at Dpi; the PDF's name.
  std::string OnPage(double W, double H, int Dpi, const std::function<void(HDC)>& Draw) {
    const std::string pdf = (Dir / "page.pdf").string();
    // Removing the old file means a failed print leaves nothing for Render to read, rather than
    // the previous case's page.
    fs::remove(pdf);
    VXHeadless::ClearPrinters();
    // The printer is registered again on every call with this page size and resolution; 2 x 1.5
    // inches at 200 dpi gives a 400 x 300 device page, the size OnSurface draws.
    VXHeadless::AddPDFPrinter("Page", pdf, W, H, Dpi);
    HDC dc = CreateDCW(nullptr, "Page", nullptr, nullptr);
    EXPECT_NE(dc, nullptr);
    DOCINFOW di;
    di.lpszDocName = "Drawing";
    // These checks are EXPECT rather than ASSERT because gtest's ASSERT macros return, which a
    // function returning std::string cannot do.
    EXPECT_GT(StartDocW(dc, &di), 0);
    EXPECT_GT(StartPage(dc), 0);
    Draw(dc);
    EXPECT_GT(EndPage(dc), 0);
    EXPECT_GT(EndDoc(dc), 0);
    DeleteDC(dc);
    return pdf;
  }
  // The page rendered without anti-aliasing at Dpi.
  TPpmImage Render(const std::string& Pdf, int Dpi) {
    const std::string base = (Dir / "r").string();
    // Anti-aliasing is off so that edges are whole pixels that can equal the DIB exactly;
    // -singlefile writes base + ".ppm" with no page number in the name.
    Shell("/usr/bin/pdftoppm -r " + std::to_string(Dpi) + " -aa no -aaVector no -singlefile '" + Pdf + "' '" +
          base + "' 2>&1");
    return ReadPPM(base + ".ppm");
  }
  fs::path Dir;
};

// Each SelectObject returns the object it replaces, and that one is deleted, so a case that
// switches pens does not keep the earlier pen alive.
void Use(HDC dc, HGDIOBJ Pen, HGDIOBJ Brush) {
  DeleteObject(SelectObject(dc, Pen));
  if (Brush) DeleteObject(SelectObject(dc, Brush));
}

}  // namespace

TEST_F(PrintDrawTest, PensAndBrushesCoverTheSurfacePixels) {
  if (!Have("/usr/bin/pdftoppm")) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  struct Case {
    const char* Name;
    std::function<void(HDC)> Draw;
    // Zero means every pixel must match, and only then are the first mismatches reported one by
    // one.
    int Tolerance;  // pixels that may differ (a wide pen's round ends)
  };
  const Case cases[] = {
      {"frame with a clear brush",
       [](HDC dc) {
         Use(dc, CreatePen(PS_SOLID, 1, RGB(200, 0, 0)), nullptr);
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         // With a one-pixel pen the frame covers left..right-1 and top..bottom-1, so 40..41 is a
         // single column.
         Rectangle(dc, 17, 23, 311, 207);
         Rectangle(dc, 40, 40, 41, 90);  // one column
       },
       0},
      {"filled rectangle and FillRect",
       [](HDC dc) {
         Use(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 255)), CreateSolidBrush(RGB(0, 160, 0)));
         Rectangle(dc, 5, 6, 105, 57);
         HBRUSH b = CreateSolidBrush(RGB(255, 200, 0));
         RECT r{150, 100, 390, 133};
         FillRect(dc, &r, b);
         DeleteObject(b);
         SelectObject(dc, GetStockObject(NULL_PEN));
         Rectangle(dc, 200, 200, 260, 290);  // no pen: one pixel less right and below
       },
       0},
      {"lines and a dotted frame",
       [](HDC dc) {
         Use(dc, CreatePen(PS_SOLID, 1, RGB(0, 0, 0)), nullptr);
         MoveToEx(dc, 10, 280, nullptr);
         LineTo(dc, 390, 280);
         LineTo(dc, 390, 10);
         Use(dc, CreatePen(PS_DOT, 1, RGB(192, 192, 192)), nullptr);
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         // TRANSPARENT leaves the gaps between the dots unpainted instead of filling them with the
         // background colour.
         SetBkMode(dc, TRANSPARENT);
         Rectangle(dc, 30, 30, 200, 150);
       },
       0},
      {"wide pen",
       [](HDC dc) {
         Use(dc, CreatePen(PS_SOLID, 7, RGB(120, 0, 120)), nullptr);
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         Rectangle(dc, 50, 50, 350, 250);
       },
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPpmImage want = OnSurface(400, 300, c.Draw);
    // The page is rendered at the same 200 dpi it was printed at, so each device unit is one
    // rendered pixel.
    const TPpmImage got = Render(OnPage(2, 1.5, 200, c.Draw), 200);
    ASSERT_EQ(got.W, 400);
    ASSERT_EQ(got.H, 300);
    int differ = 0, inked = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x) {
        if (want.At(x, y) != 0xFFFFFF) ++inked;
        // At most three differing pixels are reported per case, and none for cases with a
        // tolerance, so a bad case does not flood the output.
        if (got.At(x, y) != want.At(x, y) && ++differ <= 3 && c.Tolerance == 0) {
          ADD_FAILURE() << "(" << x << "," << y << ") page " << std::hex << got.At(x, y) << " surface "
                        << want.At(x, y);
        }
      }
    // The inked count keeps a case that draws nothing on either side from passing.
    EXPECT_GT(inked, 100);
    EXPECT_LE(differ, c.Tolerance);
  }
}

TEST_F(PrintDrawTest, TextIsSetWhereTheSurfaceHasItAndReadsBack) {
  if (!Have("/usr/bin/pdftoppm") || !Have("/usr/bin/pdftotext"))
    GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  (void)vxtest::kPinnedFonts;
  // extent is written by every run of draw, once on the surface and once on the page.
  SIZE extent{};
  auto draw = [&](HDC dc) {
    LOGFONTW lf{};
    // A negative height asks for a 40-unit character height, not counting internal leading.
    lf.lfHeight = -40;
    const std::u16string face = u"DejaVu Sans";
    // lf was value-initialised, so the name copied without its terminator is still followed by a
    // zero.
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SetTextColor(dc, RGB(0, 0, 160));
    SetBkMode(dc, TRANSPARENT);
    TextOutW(dc, 37, 61, "Sheet 42", -1);
    GetTextExtentPoint32W(dc, "Sheet 42", -1, &extent);
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 0));
    // The second string is placed so that its bounding box's bottom-right corner is at (380, 280).
    SetTextAlign(dc, TA_BOTTOM | TA_RIGHT);
    TextOutW(dc, 380, 280, "right", -1);
    SelectObject(dc, old);
    DeleteObject(f);
  };
  const TPpmImage want = OnSurface(400, 300, draw);
  // The surface's extent is saved before OnPage runs draw again and overwrites extent with the
  // printer's.
  const SIZE onSurface = extent;
  const std::string pdf = OnPage(2, 1.5, 200, draw);
  EXPECT_EQ(extent.cx, onSurface.cx);
  EXPECT_EQ(extent.cy, onSurface.cy);
  const std::string text = Shell("/usr/bin/pdftotext '" + pdf + "' - 2>/dev/null");
  EXPECT_NE(text.find("Sheet 42"), std::string::npos) << text;
  EXPECT_NE(text.find("right"), std::string::npos) << text;
  const TPpmImage got = Render(pdf, 200);
  ASSERT_EQ(got.W, 400);
  // The ink of each colour: its bounding box within a pixel or two of the
  // surface's (outlines are hinted there, not on paper).
  for (uint32_t ink : {0x0000A0u, 0xFFFF00u}) {
    auto box = [&](const TPpmImage& p, bool Exact) {
      int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
      for (int y = 0; y < p.H; ++y)
        for (int x = 0; x < p.W; ++x) {
          const uint32_t v = p.At(x, y);
          // Both calls pass Exact false: blue text counts any pixel with blue above 100 and red
          // below 100, so edge pixels blended far towards the white paper are left out, while the
          // yellow background is a solid fill and must match exactly.
          const bool hit = Exact ? v == ink
                                 : (ink == 0xFFFF00u ? v == ink : ((v & 0xFF) > 100 && (v >> 16) < 100));
          if (!hit) continue;
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      return std::vector<int>{x0, y0, x1, y1};
    };
    const auto a = box(want, false), b = box(got, false);
    SCOPED_TRACE(ink);
    ASSERT_GE(a[2], 0);
    // Each of x0, y0, x1, y1 may move by up to two pixels between surface and page.
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], b[i], 2) << i;
  }
}
