// The GUI library's start-up: its cursor resources are registered, and the
// system dialogs and choosing dialogs shown on a display are installed, before
// main runs. This object is linked into every program that uses the library.
#include "gui/cursors.h"
#include "gui/display_dialogs.h"
#include "gui/display_pickers.h"

namespace {

const bool registered = (VXRegisterCursorResources(), true);
const bool pickers = (VXInstallDisplayPickers(), true);
const bool dialogs = (VXInstallDisplayDialogs(), true);

}  // namespace
