// Printing the target: placed on the page by margins, size mode and
// alignment, and a preview of the printed page in a bitmap. Every step goes
// to the print log.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/bitmap.h"
#include "core/viewhost.h"
#include "core/vxdefs.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/params.h"
#include "io/print_page.h"
#include "io/printlog.h"
#include "io/vexlaneio.h"
#include "winui/gdi_print.h"
#include "winui/win_metrics.h"

// Converts the place and size, given in inches, to device pixels by multiplying by the device's
// dots per inch; at 300 dpi, x 1.5 and Width 4 give left 450 and width 1200.
void TVexlaneIO::PrintImagePosEx(TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double x, double y, double Width,
                                 double Height, double GammaCorrection) {
  VXWritePrintLog("TVexlaneIO.PrintImagePosEx: begin");
  if (!MakeConsistentBitmap({})) return;
  TVXBitmap* bmp = VXBitmap();
  // The destination in device pixels; a place or size beyond the device's
  // 32-bit coordinates (a huge typed size) is refused.
  const double dots[4] = {dpix * x, dpiy * y, dpix * Width, dpiy * Height};
  // Written as a negated less-than so that a NaN, for which every comparison is false, is refused
  // along with sizes outside the 32-bit range.
  for (const double d : dots)
    if (!(std::fabs(d) < 2147483648.0)) {
      SetAborting(true);
      return;
    }
  const int32_t left = int32_t(dots[0]), top = int32_t(dots[1]);
  const int32_t width = int32_t(dots[2]), height = int32_t(dots[3]);
  // Scale below 1 means the picture is shrunk (600 pixels printed 300 dots wide gives 0.5), and
  // only then is the subsampling filter used; a zero-width bitmap counts as scale 1.
  const double scale = bmp->Width() > 0 ? double(width) / bmp->Width() : 1;
  TResampleFilter filter = rfNone;
  if (PrintingFilterOnSubsampling() == rfNone || scale >= 1) {
    VXWritePrintLog("TVexlaneIO.PrintImagePosEx: calling RenderToCanvas without subsampling filter");
  } else {
    VXWritePrintLog("TVexlaneIO.PrintImagePosEx: calling RenderToCanvas with subsampling filter");
    filter = PrintingFilterOnSubsampling();
  }
  // A failed render only marks the operation aborted; the end is still logged.
  if (!bmp->RenderToCanvas(PrtCanvas, left, top, width, height, filter, GammaCorrection)) SetAborting(true);
  VXWritePrintLog("TVexlaneIO.PrintImagePosEx: end");
}

// Takes the dots per inch from the printer canvas's own device context.
void TVexlaneIO::PrintImagePos(TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                               double GammaCorrection) {
  HDC dc = PrtCanvas->Handle();
  PrintImagePosEx(PrtCanvas, GetDeviceCaps(dc, LOGPIXELSX), GetDeviceCaps(dc, LOGPIXELSY), x, y, Width, Height,
                  GammaCorrection);
}

// Page size and margins are in inches: the size mode sets the printed width and height, the
// alignment places them inside the area between the margins, and PrintImagePosEx draws the result.
void TVexlaneIO::PrintImageEx(TCanvas* PrtCanvas, int32_t dpix, int32_t dpiy, double PageWidth, double PageHeight,
                              double MarginLeft, double MarginTop, double MarginRight, double MarginBottom,
                              TVXVerticalPos VerticalPos, TVXHorizontalPos HorizontalPos, TVXSize Size,
                              double SpecWidth, double SpecHeight, double GammaCorrection) {
  VXWritePrintLog("TVexlaneIO.PrintImageEx: begin");
  if (!MakeConsistentBitmap({})) return;
  TVXBitmap* bmp = VXBitmap();
  int32_t imageDpiX, imageDpiY;
  if (TVXViewHost* view = AttachedVexlane()) {
    imageDpiX = view->DpiX();
    imageDpiY = view->DpiY();
  } else {
    imageDpiX = Params().DpiX();
    imageDpiY = Params().DpiY();
  }
  // A resolution of 0 or 1 is treated as unknown and replaced by the printer's, so a normal-size
  // print then puts one pixel on each device dot.
  if (imageDpiX <= 1) imageDpiX = dpix;
  if (imageDpiY <= 1) imageDpiY = dpiy;
  VXWritePrintLog("TVexlaneIO.PrintImageEx: setting page sizes");
  const double aw = PageWidth - (MarginLeft + MarginRight), ah = PageHeight - (MarginTop + MarginBottom);
  double w = 0, h = 0;
  switch (Size) {
    case vxsNormal:
      // At 300 dpi, a 1200 by 600 pixel image prints 4 by 2 inches.
      w = double(bmp->Width()) / imageDpiX;
      h = double(bmp->Height()) / imageDpiY;
      break;
    case vxsFitToPage:
    case vxsFillPage: {
      // The image is measured at the printer's dpi and scaled by one factor. In an 8 by 10 inch
      // area a 4 by 2 inch image gives factors 2 and 5: fit takes 2 (8 by 4), fill takes 5 (20 by
      // 10, overflowing the width).
      const double iw = double(bmp->Width()) / dpix, ih = double(bmp->Height()) / dpiy;
      const double f = Size == vxsFitToPage ? std::min(aw / iw, ah / ih) : std::max(aw / iw, ah / ih);
      w = iw * f;
      h = ih * f;
      break;
    }
    case vxsFitToPageStretch:
      w = aw;
      h = ah;
      break;
    case vxsSpecifiedSize:
      w = SpecWidth;
      h = SpecHeight;
      break;
  }
  double x = 0, y = 0;
  switch (HorizontalPos) {
    case vxhpLeft: x = MarginLeft; break;
    // When the image is larger than the area, aw - w is negative, so centring pushes it into both
    // margins equally.
    case vxhpCenter: x = MarginLeft + (aw - w) / 2; break;
    case vxhpRight: x = MarginLeft + aw - w; break;
  }
  switch (VerticalPos) {
    case vxvpTop: y = MarginTop; break;
    case vxvpCenter: y = MarginTop + (ah - h) / 2; break;
    case vxvpBottom: y = MarginTop + ah - h; break;
  }
  PrintImagePosEx(PrtCanvas, dpix, dpiy, x, y, w, h, GammaCorrection);
  VXWritePrintLog("TVexlaneIO.PrintImageEx: end");
}

void TVexlaneIO::PrintImage(TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                            double MarginBottom, TVXVerticalPos VerticalPos, TVXHorizontalPos HorizontalPos,
                            TVXSize Size, double SpecWidth, double SpecHeight, double GammaCorrection) {
  VXWritePrintLog("TVexlaneIO.PrintImage: begin");
  // With no canvas given, the printer's canvas is used.
  if (!PrtCanvas) PrtCanvas = VXWithPrinter([] { return Printer()->Canvas(); });
  HDC dc = PrtCanvas->Handle();
  const int32_t dpix = GetDeviceCaps(dc, LOGPIXELSX), dpiy = GetDeviceCaps(dc, LOGPIXELSY);
  // HORZRES and VERTRES give the printable area in device pixels, divided by the dpi to get the
  // page in inches; a zero dpi skips printing, though the end is still logged.
  const int32_t pw = GetDeviceCaps(dc, HORZRES), ph = GetDeviceCaps(dc, VERTRES);
  if (dpix > 0 && dpiy > 0)
    PrintImageEx(PrtCanvas, dpix, dpiy, double(pw) / dpix, double(ph) / dpiy, MarginLeft, MarginTop, MarginRight,
                 MarginBottom, VerticalPos, HorizontalPos, Size, SpecWidth, SpecHeight, GammaCorrection);
  VXWritePrintLog("TVexlaneIO.PrintImage: end");
}

void TVexlaneIO::PreviewPrintImage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                                   TPrinter* PrinterObj, double MarginLeft, double MarginTop, double MarginRight,
                                   double MarginBottom, TVXVerticalPos VerticalPos, TVXHorizontalPos HorizontalPos,
                                   TVXSize Size, double SpecWidth, double SpecHeight, double GammaCorrection) {
  TVXPreviewPage page;
  if (!VXBeginPreviewPage(DestBitmap, MaxBitmapWidth, MaxBitmapHeight, PrinterObj, page)) return;
  // The preview page's pixel size divided by its dpi gives the page in inches, laid out as a real
  // print; the margins are drawn over the result afterwards.
  PrintImageEx(page.Canvas, page.DpiX, page.DpiY, double(page.Width) / page.DpiX, double(page.Height) / page.DpiY,
               MarginLeft, MarginTop, MarginRight, MarginBottom, VerticalPos, HorizontalPos, Size, SpecWidth,
               SpecHeight, GammaCorrection);
  VXDrawPreviewMargins(page, MarginLeft, MarginTop, MarginRight, MarginBottom);
}
