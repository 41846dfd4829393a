// The printer's page shared by the print and preview functions.
#include "io/print_page.h"

#include <algorithm>
#include <string>

#include "gui/graphics.h"
#include "winui/gdi_print.h"
#include "winui/win_metrics.h"
#include "winui/win_msgbox.h"

// Copies, orientation and title are read before Refresh and set again after it, so a refresh keeps
// them; a negative index becomes an EPrinter, so one catch shows the message and returns false.
bool VXReselectPrinterForPreview() {
  try {
    TPrinter* p = Printer();
    const int copies = p->Copies();
    const TPrinterOrientation orientation = p->Orientation();
    const std::string title = p->Title();
    p->Refresh();
    const int index = p->PrinterIndex();
    if (index < 0) throw EPrinter("No printer is configured");
    p->SetPrinterIndex(index);
    p->SetCopies(copies);
    p->SetOrientation(orientation);
    p->SetTitle(title);
    return true;
  } catch (const std::exception&) {
    MessageBoxW(nullptr,
                "The Print Preview could not be displayed because a printer has not been configured on this "
                "computer.",
                "Error", MB_OK | MB_ICONERROR);
    return false;
  }
}

bool VXBeginPreviewPage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight, TPrinter* PrinterObj,
                        TVXPreviewPage& Page) {
  Page = TVXPreviewPage{};
  if (!DestBitmap) return false;
  int32_t pw = 0, ph = 0, dpix = 0, dpiy = 0;
  // The lambda only fills the locals; VXWithPrinter turns an EPrinter from these queries into
  // EVXException.
  VXWithPrinter([&] {
    TPrinter* prn = PrinterObj ? PrinterObj : Printer();
    HDC dc = prn->Canvas()->Handle();
    pw = prn->PageWidth();
    ph = prn->PageHeight();
    dpix = GetDeviceCaps(dc, LOGPIXELSX);
    dpiy = GetDeviceCaps(dc, LOGPIXELSY);
    return 0;
  });
  if (pw <= 0 || ph <= 0 || MaxBitmapWidth < 6 || MaxBitmapHeight < 6) return false;
  // Fits the page into the limits less 5 pixels, keeping proportions: a 4960 x 7016 page in 800 x
  // 1000 gives min(795/49.6, 995/70.16) = 14.18, factor 0.1418, bitmap 703 x 994, 600 dpi scaled
  // to 85.
  const double zoom = std::min((MaxBitmapWidth - 5) / (pw / 100.0), (MaxBitmapHeight - 5) / (ph / 100.0));
  const double factor = zoom / 100;
  Page.Width = int32_t(pw * factor);
  Page.Height = int32_t(ph * factor);
  Page.DpiX = int32_t(dpix * factor);
  Page.DpiY = int32_t(dpiy * factor);
  // Made small first, so that a large old picture is not converted.
  DestBitmap->SetSize(1, 1);
  DestBitmap->SetPixelFormat(pf24bit);
  DestBitmap->SetSize(Page.Width, Page.Height);
  Page.Canvas = DestBitmap->Canvas();
  Page.Canvas->Brush()->SetStyle(bsSolid);
  Page.Canvas->Brush()->SetColor(clWhite);
  Page.Canvas->FillRect(Rect(0, 0, Page.Width, Page.Height));
  // A false result here still leaves the bitmap white at the scaled size.
  return Page.DpiX >= 1 && Page.DpiY >= 1;
}

void VXDrawPreviewMargins(const TVXPreviewPage& Page, double MarginLeft, double MarginTop, double MarginRight,
                          double MarginBottom) {
  TCanvas* canvas = Page.Canvas;
  canvas->Brush()->SetStyle(bsClear);
  canvas->Pen()->SetColor(clSilver);
  canvas->Pen()->SetStyle(psDot);
  canvas->Pen()->SetWidth(1);
  // Margins are in inches times the scaled dpi; the right and bottom sides are measured in from
  // the page's far edges.
  canvas->Rectangle(int32_t(MarginLeft * Page.DpiX), int32_t(MarginTop * Page.DpiY),
                    int32_t(Page.Width - MarginRight * Page.DpiX), int32_t(Page.Height - MarginBottom * Page.DpiY));
}
