// The GUI library's start-up: its cursor resources are registered and its
// display dialogs installed before main runs. This object is linked into
// every program that uses the library.
#include "gui/cursors.h"
#include "gui/display_dialogs.h"

namespace {

const bool registered = (VXRegisterCursorResources(), true);
const bool dialogs = (VXInstallDisplayDialogs(), true);

}  // namespace
