// The drag of a control between BeginDrag and its end (drag.cpp): one drag
// at a time, for the whole program. The window that holds the drag's mouse
// capture hands its messages here first.
#pragma once
#include "gui/controls.h"

// Takes the mouse and key messages that arrive at Control while a drag holds
// the mouse through Control's window; true when Message was taken.
bool VXDragMessage(TWinControl* Control, TMessage& Message);
// A control going away leaves the drag (its own drag ends, cancelled).
void VXDragControlDestroyed(TControl* Control);
