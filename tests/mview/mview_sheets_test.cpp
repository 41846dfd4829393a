// Thumbnail sheets: sheet image files checked with Pillow and ImageMagick,
// sheets printed on the virtual PDF printer checked with poppler's tools,
// the sheet preview, single images one per page, and soft shadows.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"
#include "../winui/poppler_pages.h"
#include "mview_fixture.h"
#include "proc/proc.h"
#include "winui/gdi_font.h"
#include "winui/gdi_print.h"
#include "winui/gdi_text.h"
#include "winui/win_metrics.h"

namespace fs = std::filesystem;

namespace {

// Inclusive bounding box of the pixels Hit accepts; x1 < 0 when none.
template <class F>
std::vector<int> Box(const TPpmImage& p, F Hit) {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x)
      if (Hit(p.At(x, y))) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  return {x0, y0, x1, y1};
}

// A distinct, clearly coloured RGB for image i (never white, grey or black).
TRGB ColourOf(int i) {
  static const uint8_t v[] = {40, 90, 140, 190, 230};
  return TRGB{uint8_t(v[i % 5]), uint8_t(v[(i / 5) % 5] ^ 0x15), uint8_t(250 - 20 * (i % 7))};
}
uint32_t Packed(TRGB c) { return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b; }

// Pillow's answer for a sheet file: for each colour (hex) its bounding box
// (x0 y0 x1 y1, inclusive; -1 when absent) and pixel count, within 3 per
// channel; for each "@x:y" the colour of that pixel.
const char* kBoxesScript = R"(
import sys
from PIL import Image
import numpy as np
args = sys.argv[1].split(',')
img = Image.open(args[0]).convert('RGB')
im = np.asarray(img).astype(int)
for h in args[1:]:
    if h.startswith('@'):
        x, y = h[1:].split(':')
        print('%02x%02x%02x' % img.getpixel((int(x), int(y))))
        continue
    c = [int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16)]
    m = (np.abs(im - c) <= 3).all(axis=2)
    ys, xs = np.nonzero(m)
    if len(xs) == 0:
        print(h, -1, -1, -1, -1, 0)
    else:
        print(h, xs.min(), ys.min(), xs.max(), ys.max(), len(xs))
)";

struct TFound {
  int X0 = -1, Y0 = -1, X1 = -1, Y1 = -1;
  long Count = 0;
};

std::vector<TFound> PillowBoxes(const std::string& File, const std::vector<uint32_t>& Colours,
                                const std::vector<std::pair<int, int>>& Points = {},
                                std::vector<std::string>* PointColours = nullptr) {
  std::string arg = File;
  for (uint32_t c : Colours) {
    char h[8];
    std::snprintf(h, sizeof h, "%06x", c);
    arg += ",";
    arg += h;
  }
  for (auto [x, y] : Points) arg += ",@" + std::to_string(x) + ":" + std::to_string(y);
  std::istringstream in(MViewRunPython(kBoxesScript, arg));
  std::vector<TFound> out;
  std::string h;
  TFound f;
  for (size_t i = 0; i < Colours.size() && in >> h >> f.X0 >> f.Y0 >> f.X1 >> f.Y1 >> f.Count; ++i) out.push_back(f);
  if (PointColours)
    while (in >> h) PointColours->push_back(h);
  return out;
}

class SheetsTest : public MViewTest {
 protected:
  void SetUp() override {
    MViewTest::SetUp();
    Dir = fs::temp_directory_path() / ("vx_sheets_" + std::to_string(::getpid()));
    fs::remove_all(Dir);
    fs::create_directories(Dir);
    VXHeadless::ClearPrinters();
    VXHeadless::UseCUPS(false);
  }
  void TearDown() override {
    SetPrinter(nullptr);
    VXHeadless::ResetPrinters();
    std::error_code ec;
    fs::remove_all(Dir, ec);
    MViewTest::TearDown();
  }
  // A viewer holding solid images of the given sizes, image i in ColourOf(i).
  TVexlaneMView* Viewer(const std::vector<std::pair<int, int>>& Sizes) {
    TVexlaneMView* v = NewMView();
    for (size_t i = 0; i < Sizes.size(); ++i) {
      auto b = MViewSolid(Sizes[i].first, Sizes[i].second, ColourOf(int(i)));
      v->AppendImage(b.get());
    }
    return v;
  }
  // A PDF printer of W x H inches at Dpi as the only printer.
  std::string UsePDFPrinter(double W, double H, int Dpi) {
    const std::string pdf = (Dir / "sheets.pdf").string();
    VXHeadless::AddPDFPrinter("Sheets", pdf, W, H, Dpi);
    SetPrinter(new TPrinter);
    return pdf;
  }
  // Part of page Page rendered at Dpi without anti-aliasing.
  TPpmImage Render(const std::string& Pdf, int Dpi, int X, int Y, int W, int H, int Page = 1) {
    const std::string base = (Dir / "crop").string();
    Shell("/usr/bin/pdftoppm -r " + std::to_string(Dpi) + " -aa no -aaVector no -f " + std::to_string(Page) +
          " -l " + std::to_string(Page) + " -x " + std::to_string(X) + " -y " + std::to_string(Y) + " -W " +
          std::to_string(W) + " -H " + std::to_string(H) + " -singlefile '" + Pdf + "' '" + base + "'");
    return ReadPPM(base + ".ppm");
  }
  fs::path Dir;
};

bool PdfTools() { return Have("/usr/bin/pdfinfo") && Have("/usr/bin/pdftoppm") && Have("/usr/bin/pdftotext"); }

}  // namespace

// Every image's colour covers the rectangle of the layout's formulas (pixel
// mode: trunc of the position and of the size), frames lie on the cells,
// and sheets are counted and named by the "_%d" rule.
TEST_F(SheetsTest, SheetFilesPlaceEveryImageByTheLayout) {
  std::mt19937 rng(122);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int cols = round == 0 ? 0 : pick(1, 4), rows = round == 1 ? -2 : pick(1, 3);
    const int C = std::max(cols, 1), R = std::max(rows, 1);
    const int margH = pick(0, 20), margV = pick(0, 20), spH = pick(0, 15), spV = pick(0, 15);
    const int W = pick(200, 480), H = pick(150, 400);
    const bool box = round % 2 == 0;
    const uint32_t boxColour = 0x000000;
    std::vector<std::pair<int, int>> sizes(size_t(pick(1, 11)));
    for (auto& s : sizes) s = {pick(4, 120), pick(4, 120)};
    TVexlaneMView* v = Viewer(sizes);
    const std::string name = (Dir / ("sheet" + std::to_string(round) + ".png")).string();
    v->MIO()->PrintImagesToFile(name, 80, W, H, cols, rows, spH, spV, false, margH, margV, box, false, false,
                                clWhite, TColor(boxColour), -1);
    const int perSheet = C * R, n = int(sizes.size());
    const int sheets = (n + perSheet - 1) / perSheet;
    auto fileOf = [&](int p) {
      return p == 0 ? name : (Dir / ("sheet" + std::to_string(round) + "_" + std::to_string(p + 1) + ".png")).string();
    };
    EXPECT_FALSE(fs::exists(fileOf(sheets)));
    const double cellW = (W - (2.0 * margH + (C - 1) * spH)) / C, cellH = (H - (2.0 * margV + (R - 1) * spV)) / R;
    for (int p = 0; p < sheets; ++p) {
      const std::string file = fileOf(p);
      ASSERT_TRUE(fs::exists(file)) << file;
      std::vector<uint32_t> colours;
      std::vector<std::pair<int, int>> frame;  // corners and edge middles of every cell
      for (int i = p * perSheet; i < std::min(n, (p + 1) * perSheet); ++i) {
        colours.push_back(Packed(ColourOf(i)));
        const int k = i - p * perSheet, col = k % C, row = k / C;
        const double cellX = (cellW + spH) * col + margH, cellY = (cellH + spV) * row + margV;
        const int l = int(cellX), t = int(cellY), r = int(cellX + cellW) - 1, b = int(cellY + cellH) - 1;
        for (auto q : {std::pair{l, t}, std::pair{r, b}, std::pair{(l + r) / 2, t}, std::pair{l, (t + b) / 2}})
          frame.push_back(q);
      }
      std::vector<std::string> frameColours;
      const auto found = PillowBoxes(file, colours, box ? frame : std::vector<std::pair<int, int>>{}, &frameColours);
      ASSERT_EQ(found.size(), colours.size()) << file;
      for (int k = 0; k < int(colours.size()); ++k) {
        const int i = p * perSheet + k, col = k % C, row = k / C;
        SCOPED_TRACE("image " + std::to_string(i));
        const double cellX = (cellW + spH) * col + margH, cellY = (cellH + spV) * row + margV;
        const double w = sizes[size_t(i)].first, h = sizes[size_t(i)].second;
        const double scale = std::min(cellW / w, cellH / h);
        const double pw = w * scale, ph = h * scale;
        const int x0 = int((cellW - pw) / 2 + cellX), y0 = int((cellH - ph) / 2 + cellY);
        const int x1 = x0 + int(pw) - 1, y1 = y0 + int(ph) - 1;
        const TFound& f = found[size_t(k)];
        EXPECT_NEAR(f.X0, x0, 1);
        EXPECT_NEAR(f.Y0, y0, 1);
        EXPECT_NEAR(f.X1, x1, 1);
        EXPECT_NEAR(f.Y1, y1, 1);
        // The colour fills its box (a frame may take one row or column).
        EXPECT_GE(f.Count, long(f.X1 - f.X0 + 1) * (f.Y1 - f.Y0 + 1) - 2L * (f.X1 - f.X0 + f.Y1 - f.Y0 + 2));
      }
      // The frames on the cells.
      if (box) {
        ASSERT_EQ(frameColours.size(), frame.size());
        for (size_t q = 0; q < frame.size(); ++q)
          EXPECT_EQ(frameColours[q], "000000") << frame[q].first << "," << frame[q].second;
      }
    }
    delete v;
  }
}

TEST_F(SheetsTest, TenImagesTwoByTwoMakeThreeSheets) {
  std::vector<std::pair<int, int>> sizes(10, {50, 40});
  TVexlaneMView* v = Viewer(sizes);
  const std::string name = (Dir / "sheet.png").string();
  v->MIO()->PrintImagesToFile(name, 80, 200, 160, 2, 2, 0, 0, false, 0, 0, false, false, false, clWhite, clBlack, -1);
  EXPECT_TRUE(fs::exists(Dir / "sheet.png"));
  EXPECT_TRUE(fs::exists(Dir / "sheet_2.png"));
  EXPECT_TRUE(fs::exists(Dir / "sheet_3.png"));
  EXPECT_FALSE(fs::exists(Dir / "sheet_4.png"));
  // The third sheet: images 8 and 9 in its first row, the second row empty.
  const auto found = PillowBoxes((Dir / "sheet_3.png").string(),
                                 {Packed(ColourOf(8)), Packed(ColourOf(9)), 0xFFFFFF, Packed(ColourOf(0))});
  ASSERT_EQ(found.size(), 4u);
  EXPECT_LT(found[0].X1, 100);
  EXPECT_LT(found[0].Y1, 80);
  EXPECT_GE(found[1].X0, 100);
  EXPECT_LT(found[1].Y1, 80);
  // Images 8 and 9 (50 x 40, doubled) fill the first row; the second is
  // background.
  EXPECT_EQ(found[2].X0, 0);
  EXPECT_EQ(found[2].Y0, 80);
  EXPECT_EQ(found[2].Y1, 159);
  EXPECT_EQ(found[2].Count, 200 * 80);
  EXPECT_EQ(found[3].Count, 0);
  // One page asked: the second sheet alone, under the given name.
  const std::string one = (Dir / "one.png").string();
  v->MIO()->PrintImagesToFile(one, 80, 200, 160, 2, 2, 0, 0, false, 0, 0, false, false, false, clWhite, clBlack, 1);
  EXPECT_FALSE(fs::exists(Dir / "one_2.png"));
  const auto second = PillowBoxes(one, {Packed(ColourOf(4)), Packed(ColourOf(7))});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_GT(second[0].Count, 0);
  EXPECT_GT(second[1].Count, 0);
  // Only the selected images, in the order they were selected.
  v->SetEnableMultiSelect(true);
  v->DeSelect();
  v->SetMultiSelecting(true);
  v->SelectImage(6);
  v->SelectImage(2);
  v->SetMultiSelecting(false);
  ASSERT_EQ(v->MultiSelectedImagesCount(), 2);
  const std::string sel = (Dir / "sel.png").string();
  v->MIO()->PrintImagesToFile(sel, 80, 200, 80, 2, 1, 0, 0, true, 0, 0, false, false, false, clWhite, clBlack, -1);
  EXPECT_FALSE(fs::exists(Dir / "sel_2.png"));
  const auto s = PillowBoxes(sel, {Packed(ColourOf(6)), Packed(ColourOf(2))});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_LT(s[0].X1, 100);
  EXPECT_GE(s[1].X0, 100);
  delete v;
}

TEST_F(SheetsTest, JpegSheetsHaveTheQualityAskedAndUnwritableFoldersRaise) {
  TVexlaneMView* v = Viewer({{60, 40}, {30, 50}, {80, 80}});
  if (Have("/usr/bin/identify")) {
    for (int q : {35, 90}) {
      const std::string name = (Dir / ("q" + std::to_string(q) + ".jpg")).string();
      v->MIO()->PrintImagesToFile(name, q, 300, 200, 3, 1, 4, 4, false, 6, 6, true, false, false, clWhite, clBlack,
                                  -1);
      EXPECT_EQ(Shell("/usr/bin/identify -format %Q '" + name + "'"), std::to_string(q));
    }
  }
  const std::string bad = (Dir / "missing" / "sheet.png").string();
  try {
    v->MIO()->PrintImagesToFile(bad, 80, 100, 100, 1, 1, 0, 0, false, 0, 0, false, false, false, clWhite, clBlack,
                                -1);
    ADD_FAILURE() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to save to " + bad);
  }
  delete v;
}

// The A4 case: printable 8 x 11 inches at 600 dpi, 2 x 3 cells, margins 0.5,
// spaces 0.25. Image 3 (column 1, row 1) is 400 x 300 pixels.
TEST_F(SheetsTest, PrintedSheetPlacesImagesAndFrames) {
  if (!PdfTools()) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  const std::string pdf = UsePDFPrinter(8, 11, 600);
  TVexlaneMView* v = Viewer({{100, 100}, {120, 80}, {90, 160}, {400, 300}, {60, 60}, {70, 30}});
  Printer()->BeginDoc();
  v->MIO()->PrintImages(2, 3, 0.25, 0.25, false, 0.5, 0.5, 0.5, 0.5, true, false, false, TColor(0x0000FF));
  Printer()->EndDoc();
  EXPECT_EQ(PdfPages(pdf), 1);
  // Cell of image 3 from (4.125, 3.9167) inches, 3.375 x 3.1667; the image
  // 3.375 x 2.53125, centred vertically.
  const TPpmImage p = Render(pdf, 600, 2400, 2300, 2200, 2100);
  ASSERT_EQ(p.W, 2200);
  const auto img = Box(p, [&](uint32_t c) { return c == Packed(ColourOf(3)); });
  const double cellX = 4.125 * 600, cellY = (0.5 + (11 - 1.5) / 3 + 0.25) * 600;
  const double imgY = cellY + ((11 - 1.5) / 3 - 3.375 * 300 / 400) / 2 * 600;
  EXPECT_NEAR(img[0] + 2400, cellX, 2);
  EXPECT_NEAR(img[2] + 2400, cellX + 3.375 * 600 - 1, 2);
  EXPECT_NEAR(img[1] + 2300, imgY, 2);
  EXPECT_NEAR(img[3] + 2300, imgY + 2.53125 * 600 - 1, 2);
  // The frame: red (BoxColor 0x0000FF is red) on the cell's outline.
  const int l = int(cellX) - 2400, t = int(cellY) - 2300;
  const int r = int(cellX + 3.375 * 600) - 1 - 2400, b = int(cellY + (11 - 1.5) / 3 * 600) - 1 - 2300;
  for (auto [x, y] : {std::pair{l, t}, std::pair{r, t}, std::pair{l, b}, std::pair{r, b}, std::pair{(l + r) / 2, b}})
    EXPECT_EQ(p.At(x, y), 0xFF0000u) << x << "," << y;
  EXPECT_NE(p.At(l + 3, (t + b) / 2 - 700), 0xFF0000u);
}

TEST_F(SheetsTest, PrintedTextsFrameTheImage) {
  if (!PdfTools()) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  const std::string pdf = UsePDFPrinter(8, 11, 600);
  TVexlaneMView* v = Viewer({{400, 400}});
  v->TopTextFont()->SetName("DejaVu Sans");
  v->TopTextFont()->SetSize(24);
  v->BottomTextFont()->SetName("DejaVu Sans");
  v->BottomTextFont()->SetSize(10);
  v->SetImageTopText(0, "Harbour at dawn");
  v->SetImageInfoText(0, "");
  v->SetImageFileName(0, "/photos/IMG_0042.png");
  v->SetImageBottomText(0, "$vxm_filenamenoext$");  // a macro, in any letter case
  Printer()->BeginDoc();
  v->MIO()->PrintImages(1, 1, 0, 0, false, 1, 1, 1, 1, false, true, false, clBlack);
  Printer()->EndDoc();
  const std::string text = Shell("/usr/bin/pdftotext '" + pdf + "' - 2>/dev/null");
  EXPECT_NE(text.find("Harbour at dawn"), std::string::npos) << text;
  EXPECT_NE(text.find("IMG_0042"), std::string::npos) << text;
  EXPECT_EQ(text.find("vxm"), std::string::npos) << text;
  // The texts' heights at 600 dpi, from the fonts' metrics.
  auto cellHeight = [](int Points) {
    LOGFONTW lf{};
    lf.lfHeight = -MulDiv(Points, 600, 72);
    const std::u16string face = u"DejaVu Sans";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteObject(f);
    DeleteDC(dc);
    return double(tm.tmHeight);
  };
  const double topH = cellHeight(24), bottomH = cellHeight(10);
  ASSERT_GT(topH, 150);
  // Cell (1, 1) to (7, 10) inches; the image 6 inches wide at most and
  // 9 - texts high, no room kept for the empty info text.
  const double room = 9 * 600 - topH - bottomH;
  const double side = std::min(6.0 * 600, room);
  const double y0 = 600 + topH + (room - side) / 2;
  const TPpmImage p = Render(pdf, 600, 0, 0, 4800, 6600);
  ASSERT_EQ(p.H, 6600);
  const auto img = Box(p, [&](uint32_t c) { return c == Packed(ColourOf(0)); });
  EXPECT_NEAR(img[1], y0, 2);
  EXPECT_NEAR(img[3], y0 + side - 1, 2);
  EXPECT_NEAR(img[0], 600 + (6 * 600 - side) / 2, 2);
  // The texts' ink: above the image and below it, centred on the cell.
  const auto above = Box(p, [&](uint32_t c) { return (c & 0xFFFFFF) == 0; });
  EXPECT_GE(above[1], 600);
  EXPECT_LT(above[1], 600 + topH);
  EXPECT_LE(above[3], 600 + 9 * 600);
  EXPECT_GT(above[3], 600 + 9 * 600 - bottomH);
  EXPECT_NEAR((above[0] + above[2]) / 2.0, 600 + 3 * 600, 30);
}

TEST_F(SheetsTest, SheetsFollowOneAnotherOnPages) {
  if (!PdfTools()) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  struct Case {
    int Images, Columns, Rows, Pages;
  };
  for (const Case& c : {Case{6, 2, 3, 1}, Case{7, 2, 3, 2}, Case{12, 2, 3, 2}, Case{5, 1, 1, 5}, Case{3, 0, 0, 3}}) {
    SCOPED_TRACE(std::to_string(c.Images) + " images");
    const std::string pdf = UsePDFPrinter(4, 5, 100);
    TVexlaneMView* v = Viewer(std::vector<std::pair<int, int>>(size_t(c.Images), {20, 10}));
    Printer()->BeginDoc();
    v->MIO()->PrintImages(c.Columns, c.Rows, 0.1, 0.1, false, 0.2, 0.2, 0.2, 0.2, true, false, false, clBlack);
    Printer()->EndDoc();
    EXPECT_EQ(PdfPages(pdf), c.Pages);
    delete v;
    VXHeadless::ClearPrinters();
  }
  // Single images: one per page, the selected ones or all of them.
  for (int which : {VXM_SELECTED_IMAGES, VXM_ALL_IMAGES, 1}) {
    const std::string pdf = UsePDFPrinter(4, 5, 100);
    TVexlaneMView* v = Viewer(std::vector<std::pair<int, int>>(5, {20, 10}));
    v->SetEnableMultiSelect(true);
    v->SetMultiSelecting(true);
    for (int i : {0, 2, 4}) v->SelectImage(i);
    v->SetMultiSelecting(false);
    Printer()->BeginDoc();
    v->MIO()->PrintImage(which, nullptr, 0.5, 0.5, 0.5, 0.5, vxvpCenter, vxhpCenter, vxsFitToPage, 0, 0, 1);
    Printer()->EndDoc();
    EXPECT_EQ(PdfPages(pdf), which == VXM_SELECTED_IMAGES ? 3 : which == VXM_ALL_IMAGES ? 5 : 1);
    // Each page holds its image: the fitted picture's colour in the middle.
    const int pages = PdfPages(pdf);
    for (int pg = 1; pg <= pages; ++pg) {
      const int idx = which == VXM_SELECTED_IMAGES ? (pg - 1) * 2 : which == VXM_ALL_IMAGES ? pg - 1 : 1;
      const TPpmImage p = Render(pdf, 100, 195, 245, 10, 10, pg);
      ASSERT_EQ(p.W, 10);
      EXPECT_EQ(p.At(5, 5), Packed(ColourOf(idx))) << "page " << pg;
    }
    delete v;
    VXHeadless::ClearPrinters();
  }
  // One frame at a time: the selection prints the frame shown (the first).
  {
    const std::string pdf = UsePDFPrinter(4, 5, 100);
    TVexlaneMView* v = Viewer(std::vector<std::pair<int, int>>(4, {20, 10}));
    v->SetEnableMultiSelect(true);
    v->SetMultiSelecting(true);
    for (int i : {1, 2, 3}) v->SelectImage(i);
    v->SetMultiSelecting(false);
    v->SetDisplayMode(mdSingle);
    ASSERT_EQ(v->VisibleFrame(), 0);
    Printer()->BeginDoc();
    v->MIO()->PrintImage(VXM_SELECTED_IMAGES, nullptr, 0.5, 0.5, 0.5, 0.5, vxvpCenter, vxhpCenter, vxsFitToPage, 0,
                         0, 1);
    Printer()->EndDoc();
    EXPECT_EQ(PdfPages(pdf), 1);
    EXPECT_EQ(Render(pdf, 100, 195, 245, 10, 10).At(5, 5), Packed(ColourOf(0)));
    delete v;
    VXHeadless::ClearPrinters();
  }
  // No printer: the library's exception.
  VXHeadless::ClearPrinters();
  SetPrinter(new TPrinter);
  TVexlaneMView* v = Viewer({{10, 10}});
  EXPECT_THROW(v->MIO()->PrintImages(1, 1, 0, 0, false, 0, 0, 0, 0, false, false, false, clBlack), EVXException);
  delete v;
}

TEST_F(SheetsTest, PreviewScalesThePageAndDotsTheMargins) {
  UsePDFPrinter(8, 11, 600);  // 4800 x 6600 dots
  TVexlaneMView* v = Viewer({{100, 100}, {50, 80}, {80, 50}, {40, 40}, {70, 70}});
  for (int i = 0; i < 5; ++i) v->SetImageTopText(i, "Title");
  TBitmap bmp;
  v->MIO()->PreviewPrintImages(&bmp, 405, 605, nullptr, 2, 2, 0.25, 0.25, false, 0.5, 0.5, 0.5, 0.5, false, true,
                               false, clBlack, 0);
  ASSERT_EQ(bmp.Width(), 400);
  ASSERT_EQ(bmp.Height(), 550);
  EXPECT_EQ(bmp.PixelFormat(), pf24bit);
  // 8.33 %: 50 dots per inch. Margins at 25 dots, dotted in silver.
  TCanvas* c = bmp.Canvas();
  int silver = 0, white = 0;
  for (int x = 25; x < 375; ++x) {
    const TColor px = c->Pixels(x, 25);
    silver += px == clSilver;
    white += px == clWhite;
  }
  // Dotted: every other few pixels, over the white page and the images.
  EXPECT_GT(silver, 100);
  EXPECT_LT(silver, 250);
  EXPECT_GT(white, 50);
  EXPECT_EQ(c->Pixels(25, 300) == clSilver || c->Pixels(25, 301) == clSilver, true);
  // Sheet 0 holds images 0..3, no text (nothing black), image 4 is on sheet 1.
  bool black = false, fifth = false, first = false;
  const TRGB c4 = ColourOf(4), c0 = ColourOf(0);
  for (int y = 0; y < 550; ++y)
    for (int x = 0; x < 400; ++x) {
      const TColor px = c->Pixels(x, y);
      black |= px == clBlack;
      fifth |= px == TColor(c4.r | c4.g << 8 | c4.b << 16);
      first |= px == TColor(c0.r | c0.g << 8 | c0.b << 16);
    }
  EXPECT_FALSE(black);
  EXPECT_FALSE(fifth);
  EXPECT_TRUE(first);
  v->MIO()->PreviewPrintImages(&bmp, 405, 605, nullptr, 2, 2, 0.25, 0.25, false, 0.5, 0.5, 0.5, 0.5, false, false,
                               false, clBlack, 1);
  fifth = false;
  for (int y = 0; y < 550; ++y)
    for (int x = 0; x < 400; ++x) fifth |= c->Pixels(x, y) == TColor(c4.r | c4.g << 8 | c4.b << 16);
  EXPECT_TRUE(fifth);
  // No room: the bitmap stays as it is.
  v->MIO()->PreviewPrintImages(&bmp, 5, 605, nullptr, 2, 2, 0.25, 0.25, false, 0.5, 0.5, 0.5, 0.5, false, false,
                               false, clBlack, 0);
  EXPECT_EQ(bmp.Width(), 400);
  delete v;
}

// With DrawShadow a cell shows the image enlarged by the viewer's soft
// shadow and merged over white: with a cell of exactly that size, the
// sheet holds that picture pixel for pixel.
TEST_F(SheetsTest, ShadowedImagesAreDrawnOverWhite) {
  TVexlaneMView* v = Viewer({{40, 30}});
  v->SoftShadow().Radius = 4;
  v->SoftShadow().OffsetX = 6;
  v->SoftShadow().OffsetY = 5;
  v->SoftShadow().Intensity = 80;
  auto want = MViewSolid(40, 30, ColourOf(0));
  {
    auto proc = TVexlaneProc::CreateFromBitmap(want.get());
    proc->AddSoftShadow(4, 6, 5, true, clBlack, 80);
    want->RemoveAlphaChannel(true, int32_t(clWhite));
  }
  ASSERT_GT(want->Width(), 40);
  ASSERT_GT(want->Height(), 30);
  const std::string name = (Dir / "shadow.bmp").string();
  v->MIO()->PrintImagesToFile(name, 80, want->Width(), want->Height(), 1, 1, 0, 0, false, 0, 0, false, false, true,
                              TColor(0x00FF00), clBlack, 0);
  auto io = std::make_unique<TVexlaneIO>();
  ASSERT_TRUE(io->LoadFromFile(name, -1));
  TVXBitmap* got = io->VXBitmap();
  ASSERT_EQ(got->Width(), want->Width());
  ASSERT_EQ(got->Height(), want->Height());
  int differ = 0, shadow = 0;
  for (int y = 0; y < got->Height(); ++y)
    for (int x = 0; x < got->Width(); ++x) {
      const TRGB a = got->Pixels(x, y), b = want->Pixels(x, y);
      differ += a.r != b.r || a.g != b.g || a.b != b.b;
      shadow += a.r == a.g && a.g == a.b && a.r < 250;
    }
  EXPECT_EQ(differ, 0);
  EXPECT_GT(shadow, 100);
  delete v;
}

// An image without pixels leaves its cell empty (its frame still drawn); an
// abort asked from the progress event stops after the sheet being made.
TEST_F(SheetsTest, EmptyImagesAndAbortingLeaveCellsAndSheetsOut) {
  TVexlaneMView* v = Viewer({{40, 40}});
  TVXBitmap none;
  v->AppendImage(&none);
  auto last = MViewSolid(40, 40, ColourOf(2));
  v->AppendImage(last.get());
  ASSERT_EQ(v->ImageCount(), 3);
  const std::string name = (Dir / "gap.png").string();
  v->MIO()->PrintImagesToFile(name, 80, 300, 100, 3, 1, 0, 0, false, 0, 0, true, false, false, clWhite, clBlack, -1);
  std::vector<std::string> px;
  const auto found =
      PillowBoxes(name, {Packed(ColourOf(0)), Packed(ColourOf(2)), 0xFFFFFF}, {{100, 0}, {199, 99}, {150, 50}}, &px);
  ASSERT_EQ(found.size(), 3u);
  // The images fill their cells up to the frames.
  EXPECT_EQ(found[0].X1, 98);
  EXPECT_EQ(found[1].X0, 201);
  ASSERT_EQ(px.size(), 3u);
  EXPECT_EQ(px[0], "000000");
  EXPECT_EQ(px[1], "000000");
  EXPECT_EQ(px[2], "ffffff");

  int progress = 0, finished = 0;
  v->MIO()->OnProgress = [&](void*, int32_t) {
    ++progress;
    v->MIO()->SetAborting(true);
  };
  v->MIO()->OnFinishWork = [&](void*) { ++finished; };
  const std::string stop = (Dir / "stop.png").string();
  v->MIO()->PrintImagesToFile(stop, 80, 100, 100, 1, 1, 0, 0, false, 0, 0, false, false, false, clWhite, clBlack, -1);
  EXPECT_TRUE(fs::exists(stop));
  EXPECT_FALSE(fs::exists(Dir / "stop_2.png"));
  EXPECT_GT(progress, 0);
  EXPECT_EQ(finished, 2);  // the sheet's layout, then the whole call
  v->MIO()->OnProgress = nullptr;
  v->MIO()->OnFinishWork = nullptr;
  delete v;
}

TEST_F(SheetsTest, PrintImagePosPlacesOneImage) {
  if (!PdfTools()) GTEST_SKIP() << "poppler-utils missing (bash scripts/setup --tests)";
  const std::string pdf = UsePDFPrinter(4, 5, 100);
  TVexlaneMView* v = Viewer({{30, 30}, {64, 32}});
  Printer()->BeginDoc();
  v->MIO()->PrintImagePos(1, Printer()->Canvas(), 1, 1.5, 2, 1, 1);
  v->MIO()->PrintImagePos(7, Printer()->Canvas(), 0, 0, 1, 1, 1);  // no such image: nothing
  Printer()->EndDoc();
  const TPpmImage p = Render(pdf, 100, 0, 0, 400, 500);
  ASSERT_EQ(p.W, 400);
  const auto img = Box(p, [&](uint32_t c) { return c == Packed(ColourOf(1)); });
  EXPECT_EQ(img, (std::vector<int>{100, 150, 299, 249}));
  const auto ink = Box(p, [](uint32_t c) { return c != 0xFFFFFF; });
  EXPECT_EQ(ink, img);
  delete v;
}
