// The system's choosing dialogs as forms that a person answers on a display:
// colour, font, printer setup and the video compression options. The GUI
// library's start-up installs them behind ChooseColorW, ChooseFontW and
// AVISaveOptions, and TPrinterSetupDialog runs its own; each is used only
// while a display is open (headless, the handlers and scripts answer as
// before). Each runs its form modally and fills in the record on OK.
#pragma once
#include "gui/dialogs.h"
#include "winui/avifile.h"
#include "winui/win_colordlg.h"
#include "winui/win_fontdlg.h"

// The colour dialog: basic colours, the sixteen custom colours (the record's,
// changed by "Add to Custom Colours" even when the dialog is cancelled), red,
// green and blue, hue, saturation and luminance (0..240; a box holding more
// than its largest shows the largest, and one left or answered holding no
// number shows the value used again), a field of hue and saturation and a
// bar of luminance to point in, a swatch. The arrow keys move among the
// swatches of the block that has the focus.
BOOL VXRunColorForm(CHOOSECOLORW& cc);
// The font dialog: the families installed, style, size, the effects
// (strike-out, underline, colour) when the record asks for them, a sample.
BOOL VXRunFontForm(CHOOSEFONTW& cf);
// Printer setup: the printers, the chosen one's papers and paper sources
// (a list to choose from where it has several), the orientation.
bool VXRunPrinterSetupForm(const TVXPrinterSetupRequest& Request, TVXPrinterSetupAnswer& Answer);
// The video compression options of one stream: the compressors the AVI
// writer takes, and the quality of one that has it.
BOOL VXRunCompressionForm(AVICOMPRESSOPTIONS& Options);

// Hue, luminance and saturation (each 0..240) of a colour, and back.
void VXColorRGBToHLS(COLORREF Color, int& Hue, int& Luminance, int& Saturation);
COLORREF VXColorHLSToRGB(int Hue, int Luminance, int Saturation);

// Installs the forms as the dialogs shown on a display (the start-up does).
void VXInstallDisplayPickers();
