// The colour dialog in the shape of the system's: a start colour, sixteen
// custom colours the dialog may change, OK or cancel. With a display open
// (winui/display.h) a person answers the display's dialog, which the GUI
// library installs at start-up. Headless, a handler (the test driver's)
// answers; without one the answer is cancel and nothing changes.
#pragma once
#include <functional>

#include "winui/win_types.h"

constexpr DWORD CC_RGBINIT = 0x00000001;
constexpr DWORD CC_FULLOPEN = 0x00000002;
constexpr DWORD CC_ANYCOLOR = 0x00000100;

struct CHOOSECOLORW {
  DWORD lStructSize = sizeof(CHOOSECOLORW);
  HWND hwndOwner = nullptr;
  COLORREF rgbResult = 0;      // in: the start colour (CC_RGBINIT); out: the choice
  COLORREF* lpCustColors = nullptr;  // sixteen entries, read and written
  DWORD Flags = 0;
};

// TRUE when the user chose a colour (rgbResult holds it); FALSE when the
// dialog was cancelled or lpcc is unusable.
BOOL ChooseColorW(CHOOSECOLORW* lpcc);

// Shows the dialog: gets the filled record, returns OK (TRUE) or cancel.
using TChooseColorHandler = std::function<BOOL(CHOOSECOLORW& cc)>;
// Installs Handler (empty: back to the headless cancel); returns the old one.
TChooseColorHandler SetChooseColorHandler(TChooseColorHandler Handler);

// The dialog shown on a display: installed by the GUI library's start-up,
// used whenever a display is open (the handler above is not asked then).
TChooseColorHandler SetChooseColorDisplayDialog(TChooseColorHandler Dialog);
