// Printing the thumbnail viewer's images: single images one per page through
// the I/O component, and sheets of many laid out in columns and rows with
// their texts, frames and soft shadows, on the printer, in a preview bitmap
// or into numbered image files. One layout serves the three outputs; it
// works in inches on printer and preview canvases and in pixels (both
// resolutions 1) for files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/vxdefs.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/params.h"
#include "io/print_page.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "proc/proc.h"
#include "winui/gdi_print.h"
#include "winui/win_metrics.h"

namespace {

// sheet.png, sheet_2.png, ...: the name of sheet i (from 0).
std::string SheetFileName(const std::string& FileName, int32_t i) {
  // Sheet 0 keeps the given name unchanged.
  if (i == 0) return FileName;
  const size_t slash = FileName.find_last_of('/');
  size_t dot = FileName.find_last_of('.');
  // A dot before the last slash belongs to a folder, so the suffix then goes at the end.
  // "out/sheet.png" with i = 1 gives "out/sheet_2.png", and "a.b/sheet" gives "a.b/sheet_2".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = FileName.size();
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, "_%d", int(i + 1));
  return FileName.substr(0, dot) + suffix + FileName.substr(dot);
}

}  // namespace

// What DoPrintImages lays out and where it stands.
struct TVexlaneMIO::TSheetState {
  TCanvas* Canvas = nullptr;
  // These are the canvas's dots per inch, or 1 when layout lengths are already pixels, as for
  // image files.
  int32_t DpiX = 1, DpiY = 1;
  bool OnePage = true;
  int32_t Columns = 1, Rows = 1;
  double HorizSpace = 0, VertSpace = 0;
  double MarginLeft = 0, MarginTop = 0;
  bool DrawBox = false, DrawText = false, DrawShadow = false;
  TColor BoxColor = clBlack;
  // The size of one cell in the layout's unit, worked out once by DoPrintImages.
  double CellW = 0, CellH = 0;
  // The cell that the next image goes in. PrintImageCell moves it along a row, then down to the
  // next row.
  int32_t Col = 0, Row = 0;
  // Images still to lay out. A printer page break is made only while this is above zero.
  int32_t Remaining = 0;
  // These are reused for every cell: IO prints the attached bitmap, Work holds the shadowed copy,
  // and Proc, made on Work, draws the shadow.
  std::unique_ptr<TVexlaneIO> IO;
  std::unique_ptr<TVXBitmap> Work;
  std::unique_ptr<TVexlaneProc> Proc;
};

// ---- single images ----

void TVexlaneMIO::PrintImagePos(int32_t ImageIndex, TCanvas* PrtCanvas, double x, double y, double Width,
                                double Height, double GammaCorrection) {
  if (!fVexlaneMView || !PrtCanvas) return;
  TVXBitmap* bmp = fVexlaneMView->GetTVXBitmap(ImageIndex);
  if (!bmp) return;
  // Each GetTVXBitmap is paired with a ReleaseBitmap, so a failed print still releases the image
  // before the exception goes on.
  try {
    auto io = TVexlaneIO::CreateFromBitmap(bmp);
    // The image's own resolution comes from the parameter list. Without a parameter object, the
    // I/O component keeps what CreateFromBitmap gave it.
    if (const TIOParamsVals* p = GetParams(ImageIndex)) {
      io->Params().SetDpiX(p->DpiX());
      io->Params().SetDpiY(p->DpiY());
    }
    io->PrintImagePos(PrtCanvas, x, y, Width, Height, GammaCorrection);
  } catch (...) {
    fVexlaneMView->ReleaseBitmap(ImageIndex, false);
    throw;
  }
  fVexlaneMView->ReleaseBitmap(ImageIndex, false);
}

void TVexlaneMIO::PrintImage(int32_t ImageIndex, TCanvas* PrtCanvas, double MarginLeft, double MarginTop,
                             double MarginRight, double MarginBottom, TVXVerticalPos VerticalPos,
                             TVXHorizontalPos HorizontalPos, TVXSize Size, double SpecWidth, double SpecHeight,
                             double GammaCorrection) {
  if (!fVexlaneMView) return;
  std::vector<int32_t> images;
  if (ImageIndex == VXM_ALL_IMAGES) {
    for (int32_t i = 0; i < fVexlaneMView->ImageCount(); ++i) images.push_back(i);
  } else if (ImageIndex == VXM_SELECTED_IMAGES) {
    // One frame at a time: the frame shown.
    if (fVexlaneMView->DisplayMode() == mdSingle)
      images.push_back(fVexlaneMView->VisibleFrame());
    else
      images = fVexlaneMView->MultiSelectedImagesList();
  } else {
    images.push_back(ImageIndex);
  }
  bool first = true;
  for (int32_t idx : images) {
    TVXBitmap* bmp = fVexlaneMView->GetTVXBitmap(idx);
    // An image that gives no bitmap is skipped and does not use up a page.
    if (!bmp) continue;
    try {
      // The break comes before each printed image but the first, so no blank page trails the last
      // one.
      if (!first) VXWithPrinter([] { Printer()->NewPage(); });
      first = false;
      auto io = TVexlaneIO::CreateFromBitmap(bmp);
      if (const TIOParamsVals* p = GetParams(idx)) {
        io->Params().SetDpiX(p->DpiX());
        io->Params().SetDpiY(p->DpiY());
      }
      io->PrintImage(PrtCanvas, MarginLeft, MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos, Size,
                     SpecWidth, SpecHeight, GammaCorrection);
    } catch (...) {
      fVexlaneMView->ReleaseBitmap(idx, false);
      throw;
    }
    fVexlaneMView->ReleaseBitmap(idx, false);
  }
}

// ---- sheets ----

void TVexlaneMIO::DoPrintImages(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight,
                                bool OnePage, int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                                bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                                double MarginBottom, bool DrawBox, bool DrawText, bool DrawShadow, TColor BoxColor,
                                int32_t PageNo) {
  // This is cleared first, so an abort left over from an earlier job does not stop this one.
  SetAborting(false);
  try {
    TSheetState s;
    s.IO = std::make_unique<TVexlaneIO>();
    s.Work = std::make_unique<TVXBitmap>();
    s.Proc = TVexlaneProc::CreateFromBitmap(s.Work.get());
    // No undo copies are kept for the shadow edits on the working bitmap.
    s.Proc->SetAutoUndo(false);
    s.Canvas = Canvas;
    s.DpiX = DpiX;
    s.DpiY = DpiY;
    s.OnePage = OnePage;
    // Fewer than one column or row counts as one.
    s.Columns = std::max<int32_t>(Columns, 1);
    s.Rows = std::max<int32_t>(Rows, 1);
    s.HorizSpace = HorizSpace;
    s.VertSpace = VertSpace;
    s.MarginLeft = MarginLeft;
    s.MarginTop = MarginTop;
    s.DrawBox = DrawBox;
    s.DrawText = DrawText;
    s.DrawShadow = DrawShadow;
    s.BoxColor = BoxColor;
    // Example: an 8.5-inch page with 0.5 margins, 3 columns and 0.25 spacing gives (8.5 - (0.5 +
    // 0.5 + 2 x 0.25)) / 3 = 2.333 inches per cell.
    s.CellW = (PageWidth - (MarginLeft + MarginRight + (s.Columns - 1) * HorizSpace)) / s.Columns;
    s.CellH = (PageHeight - (MarginTop + MarginBottom + (s.Rows - 1) * VertSpace)) / s.Rows;
    const int64_t perSheet = int64_t(s.Columns) * s.Rows;
    // PageNo counts whole sheets: with 3 x 2 cells, page 2 starts at image 12. Zero or a negative
    // PageNo starts at image 0.
    const int64_t first = PageNo > 0 ? int64_t(PageNo) * perSheet : 0;
    const int64_t total = PrintSelected ? fVexlaneMView->MultiSelectedImagesCount() : fVexlaneMView->ImageCount();
    // The count runs to the last image, and with OnePage it stops after one sheet. A PageNo past
    // the images gives a count of 0 or less, so nothing is drawn.
    int64_t count = total - first;
    if (OnePage && perSheet < count) count = perSheet;
    s.Remaining = int32_t(std::max<int64_t>(count, 0));
    for (int64_t i = first; i < first + count; ++i) {
      // With PrintSelected, i walks the selection list and is mapped to the viewer's image index.
      const int32_t idx = PrintSelected ? fVexlaneMView->GetMultiSelectedImages(int32_t(i)) : int32_t(i);
      PrintImageCell(s, idx);
      // Progress runs from 0 and stays below 100 here; DoFinishWork reports the final 100.
      if (OnProgress) OnProgress(this, int32_t(double(i - first) / double(count) * 100));
      // Aborting is checked after each cell, so the current image is always finished first.
      if (Aborting()) break;
    }
  } catch (...) {
    // OnProgress 100 and OnFinishWork are reported on failure too, before the exception goes on.
    DoFinishWork();
    throw;
  }
  DoFinishWork();
}

void TVexlaneMIO::PrintImageCell(TSheetState& s, int32_t idx) {
  TVexlaneMView* mv = fVexlaneMView;
  TVXBitmap* bmp = mv->GetTVXBitmap(idx);
  try {
    TVXBitmap* printed = bmp;
    // The shadow is drawn only for an image with pixels. It is drawn on Work, the bitmap Proc was
    // made on, and not on bmp.
    if (bmp && s.DrawShadow && bmp->Width() > 0 && bmp->Height() > 0) {
      // The image with the viewer's soft shadow, over white.
      s.Work->Assign(bmp);
      s.Work->SetPixelFormat(vx24RGB);
      const TVXVSoftShadow& sh = mv->SoftShadow();
      s.Proc->AddSoftShadow(sh.Radius, sh.OffsetX, sh.OffsetY, true, clBlack, sh.Intensity);
      // The shadowed picture is flattened over white, as the comment above says.
      s.Work->RemoveAlphaChannel(true, int32_t(clWhite));
      printed = s.Work.get();
    }
    s.IO->SetAttachedVXBitmap(printed);
    TCanvas* c = s.Canvas;
    // Cell origin in layout units. Example: column 2, with 2.333-inch cells, 0.25 spacing and a
    // 0.5 margin, starts at 0.5 + 2 x 2.583 = 5.667 inches.
    const double cellX = (s.CellW + s.HorizSpace) * s.Col + s.MarginLeft;
    const double cellY = (s.CellH + s.VertSpace) * s.Row + s.MarginTop;
    double topH = 0, infoH = 0, bottomH = 0;
    if (s.DrawText) {
      HDC dc = c->Handle();
      // The device's vertical pixels per inch, used below to set each font for this device.
      const int32_t ppi = GetDeviceCaps(dc, LOGPIXELSY);
      // The texts go on the cells, not on boxes of the brush's colour.
      c->Brush()->SetStyle(bsClear);
      struct TText {
        std::string Text;
        TFont* Font;
        int Which;  // 0 top, 1 info, 2 bottom
      };
      // The texts as the cells show them, macros expanded.
      const TText texts[] = {{mv->ExpandMacro(idx, mv->ImageTopText(idx)), mv->TopTextFont(), 0},
                             {mv->ExpandMacro(idx, mv->ImageInfoText(idx)), mv->InfoTextFont(), 1},
                             {mv->ExpandMacro(idx, mv->ImageBottomText(idx)), mv->BottomTextFont(), 2}};
      for (const TText& t : texts) {
        if (t.Text.empty()) continue;
        // The viewer's font at its size in points on this device.
        c->Font()->Assign(t.Font);
        // Setting the pixels per inch and then the point size again makes the text height follow
        // this device. The canvas font is left as assigned when the ppi already matches or cannot
        // be read.
        if (ppi > 0 && ppi != t.Font->PixelsPerInch()) {
          c->Font()->SetPixelsPerInch(ppi);
          c->Font()->SetSize(t.Font->Size());
        }
        const TSize ext = c->TextExtent(t.Text);
        // Extents are in device pixels; dividing by DpiX or DpiY turns them into layout units.
        const double tw = ext.cx, th = ext.cy;
        // The text is centred across the cell, at (CellW - text width) / 2 from the cell's left,
        // and converted back to device pixels.
        const int32_t x = int32_t(((s.CellW - tw / s.DpiX) / 2 + cellX) * s.DpiX);
        int32_t y = 0;
        switch (t.Which) {
          case 0:
            y = int32_t(s.DpiY * cellY);
            topH = th;
            break;
          case 1:
            // The info text sits two of its own heights above the cell's foot and the bottom text
            // one height above it, so the two stack at the foot.
            y = int32_t((cellY + s.CellH - 2 * th / s.DpiY) * s.DpiY);
            infoH = th;
            break;
          default:
            y = int32_t((cellY + s.CellH - th / s.DpiY) * s.DpiY);
            bottomH = th;
            break;
        }
        c->TextOut(x, y, t.Text);
      }
    }
    // The text heights become layout units, to be taken off the cell height for the picture. A
    // text that is absent leaves 0.
    topH /= s.DpiY;
    infoH /= s.DpiY;
    bottomH /= s.DpiY;
    // An image without pixels, or texts that leave it no room, leaves the
    // cell empty.
    const int32_t w = printed ? printed->Width() : 0, h = printed ? printed->Height() : 0;
    if (w > 0 && h > 0) {
      // The picture is scaled to fit both the cell width and the height left under the texts,
      // taking the smaller factor, so it may grow as well as shrink. Example: 600 x 300 at 300 dpi
      // is 2 x 1 inches; a 2.333 x 3 cell with 0.5 inch of text gives min(1.167, 2.5) = 1.167.
      const double scale =
          std::min(s.CellW / (double(w) / s.DpiX), (s.CellH - topH - infoH - bottomH) / (double(h) / s.DpiY));
      const double printW = double(w) / s.DpiX * scale, printH = double(h) / s.DpiY * scale;
      // Texts taller than the cell make the scale negative, and then no picture is printed.
      if (printW > 0 && printH > 0)
        s.IO->PrintImagePosEx(c, s.DpiX, s.DpiY, (s.CellW - printW) / 2 + cellX,
                              (s.CellH - printH - topH - infoH - bottomH) / 2 + cellY + topH, printW, printH, 1);
    }
    if (s.DrawBox) {
      c->Pen()->SetColor(s.BoxColor);
      c->Pen()->SetStyle(psSolid);
      c->Brush()->SetStyle(bsClear);
      // The frame encloses the whole cell, texts included.
      c->Rectangle(int32_t(s.DpiX * cellX), int32_t(s.DpiY * cellY), int32_t((cellX + s.CellW) * s.DpiX),
                   int32_t((cellY + s.CellH) * s.DpiY));
    }
    // Detaching here keeps IO from pointing at Work or at the viewer's bitmap after release.
    s.IO->SetAttachedVXBitmap(nullptr);
    --s.Remaining;
    // Cells fill left to right, then row by row. After the last row the sheet is full and the
    // layout restarts at the top-left cell.
    if (++s.Col == s.Columns) {
      s.Col = 0;
      if (++s.Row == s.Rows) {
        s.Row = 0;
        // A new printer page is started only for multi-sheet printing with images left, so no
        // blank page trails the job.
        if (!s.OnePage && s.Remaining > 0) VXWithPrinter([] { Printer()->NewPage(); });
      }
    }
  } catch (...) {
    s.IO->SetAttachedVXBitmap(nullptr);
    mv->ReleaseBitmap(idx, false);
    throw;
  }
  mv->ReleaseBitmap(idx, false);
}

void TVexlaneMIO::PrintImages(int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                              bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                              double MarginBottom, bool DrawBox, bool DrawText, bool DrawShadow, TColor BoxColor) {
  if (!fVexlaneMView) return;
  TCanvas* canvas = nullptr;
  int32_t dpix = 0, dpiy = 0, pw = 0, ph = 0;
  // Device pixels divided by dots per inch give the printable page size in inches.
  VXWithPrinter([&] {
    canvas = Printer()->Canvas();
    HDC dc = canvas->Handle();
    dpix = GetDeviceCaps(dc, LOGPIXELSX);
    dpiy = GetDeviceCaps(dc, LOGPIXELSY);
    pw = GetDeviceCaps(dc, HORZRES);
    ph = GetDeviceCaps(dc, VERTRES);
    return 0;
  });
  // Without a resolution no page size can be formed, so nothing is printed.
  if (dpix <= 0 || dpiy <= 0) return;
  // OnePage false with sheet 0 prints every sheet, with a printer page break after each full
  // sheet.
  DoPrintImages(canvas, dpix, dpiy, double(pw) / dpix, double(ph) / dpiy, false, Columns, Rows, HorizSpace,
                VertSpace, PrintSelected, MarginLeft, MarginTop, MarginRight, MarginBottom, DrawBox, DrawText,
                DrawShadow, BoxColor, 0);
}

void TVexlaneMIO::PreviewPrintImages(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                     TPrinter* PrinterObj, int32_t Columns, int32_t Rows, double HorizSpace,
                                     double VertSpace, bool PrintSelected, double MarginLeft, double MarginTop,
                                     double MarginRight, double MarginBottom, bool DrawBox, bool DrawText,
                                     bool DrawShadow, TColor BoxColor, int32_t iPageNo) {
  (void)DrawText;  // the preview never shows the texts
  if (!fVexlaneMView) return;
  TVXPreviewPage page;
  // VXBeginPreviewPage supplies the canvas, resolution and page size. When it declines, DestBitmap
  // is not touched.
  if (!VXBeginPreviewPage(DestBitmap, MaxBitmapWidth, MaxBitmapHeight, PrinterObj, page)) return;
  // The preview always draws exactly one sheet, page iPageNo, with the texts forced off.
  DoPrintImages(page.Canvas, page.DpiX, page.DpiY, double(page.Width) / page.DpiX, double(page.Height) / page.DpiY,
                true, Columns, Rows, HorizSpace, VertSpace, PrintSelected, MarginLeft, MarginTop, MarginRight,
                MarginBottom, DrawBox, false, DrawShadow, BoxColor, iPageNo);
  // The margins are drawn after the cells, so they show on top.
  VXDrawPreviewMargins(page, MarginLeft, MarginTop, MarginRight, MarginBottom);
}

void TVexlaneMIO::PrintImagesToFile(const std::string& sFilename, int32_t iJpegQuality, int32_t iImageWidth,
                                    int32_t iImageHeight, int32_t iColumns, int32_t iRows, int32_t iHorzSpace,
                                    int32_t iVertSpace, bool bPrintSelectedOnly, int32_t iHorzMargin,
                                    int32_t iVertMargin, bool bDrawBox, bool bDrawText, bool bDrawShadow,
                                    TColor BackgroundColor, TColor BoxColor, int32_t iPageNo) {
  if (!fVexlaneMView) return;
  // Cells per sheet, at least 1 x 1, used to count the sheet files.
  const int64_t perSheet = int64_t(std::max<int32_t>(iColumns, 1)) * std::max<int32_t>(iRows, 1);
  auto render = [&](int32_t page, const std::string& name) {
    TBitmap sheet;
    sheet.SetPixelFormat(pf24bit);
    // A negative size becomes 0.
    sheet.SetSize(std::max<int32_t>(iImageWidth, 0), std::max<int32_t>(iImageHeight, 0));
    TCanvas* canvas = sheet.Canvas();
    canvas->Brush()->SetStyle(bsSolid);
    canvas->Brush()->SetColor(BackgroundColor);
    // The background is filled first, since DoPrintImages draws only the cells, texts and frames.
    canvas->FillRect(Rect(0, 0, sheet.Width(), sheet.Height()));
    auto io = TVexlaneIO::CreateFromBitmap(&sheet);
    // A resolution of 1 x 1 makes the layout lengths pixels. The left and right margins are equal,
    // as are the top and bottom.
    DoPrintImages(canvas, 1, 1, iImageWidth, iImageHeight, true, iColumns, iRows, iHorzSpace, iVertSpace,
                  bPrintSelectedOnly, iHorzMargin, iVertMargin, iHorzMargin, iVertMargin, bDrawBox, bDrawText,
                  bDrawShadow, BoxColor, page);
    io->Params().SetJPEG_Quality(iJpegQuality);
    bool saved = true;
    try {
      io->SaveToFile(name, -1);
      // A save ended by an abort also counts as a failure.
      saved = !io->Aborting();
    } catch (const std::exception&) {
      saved = false;
    }
    if (!saved) throw EVXException("Unable to save to " + name);
  };
  if (iPageNo < 0) {
    const int64_t n =
        bPrintSelectedOnly ? fVexlaneMView->MultiSelectedImagesCount() : fVexlaneMView->ImageCount();
    // Sheets are rounded up: 13 images at 3 x 2 cells make two full sheets plus one, so 3 files.
    const int64_t pages = n / perSheet + (n % perSheet ? 1 : 0);
    for (int64_t i = 0; i < pages; ++i) {
      render(int32_t(i), SheetFileName(sFilename, int32_t(i)));
      if (OnProgress) OnProgress(this, int32_t(double(i) / double(pages) * 100));
      if (Aborting()) break;
    }
  } else {
    // A single requested page goes into sFilename itself, without a suffix.
    render(iPageNo, sFilename);
  }
  // This is reported once more after all sheets, besides the report that DoPrintImages makes for
  // each sheet.
  DoFinishWork();
}
