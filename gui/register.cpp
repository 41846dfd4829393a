// The GUI library's start-up: its cursor resources and the choosing dialogs
// shown on a display are registered before
// main runs. This object is linked into every program that uses the library.
#include "gui/cursors.h"
#include "gui/display_pickers.h"

namespace {

const bool registered = (VXRegisterCursorResources(), true);
const bool pickers = (VXInstallDisplayPickers(), true);

}  // namespace
