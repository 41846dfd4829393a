#pragma once
// What the print and preview functions of the I/O components share about the
// printer's page: the application printer's failures as the library's, the
// printer chosen afresh before a preview dialog opens, and the white preview
// bitmap a page is scaled into, with its dotted margin frame.

#include <cstdint>

#include "core/vxdefs.h"
#include "gui/printers.h"

class TBitmap;
class TCanvas;

// Runs F; an EPrinter it raises comes out as EVXException with its text.
template <typename F>
auto VXWithPrinter(F f) -> decltype(f()) {
  try {
    return f();
  } catch (const EPrinter& e) {
    throw EVXException(e.what());
  }
}

// Selects the application printer again, keeping its copies, orientation
// and title. When no printer is configured it tells the user so ("The Print
// Preview could not be displayed ...") and returns false.
bool VXReselectPrinterForPreview();

// A page of PrinterObj (null: the application printer) scaled into a
// preview bitmap: the bitmap's canvas and size, and the printer's
// resolution at that scale.
struct TVXPreviewPage {
  TCanvas* Canvas = nullptr;
  int32_t Width = 0, Height = 0;
  int32_t DpiX = 0, DpiY = 0;
};

// Makes DestBitmap a white 24-bit picture of the page, as large as fits in
// MaxBitmapWidth - 5 x MaxBitmapHeight - 5 with the page's proportions, and
// fills Page. Returns false when there is nothing to draw at: a page of no
// pixels or a bitmap limit below 6 leave DestBitmap as it is, a scale below
// one dot per inch leaves the white page.
bool VXBeginPreviewPage(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight, TPrinter* PrinterObj,
                        TVXPreviewPage& Page);

// The margins (inches) drawn on the preview page as a dotted silver frame.
void VXDrawPreviewMargins(const TVXPreviewPage& Page, double MarginLeft, double MarginTop, double MarginRight,
                          double MarginBottom);
