// The desktop's CLIPBOARD selection shared with the process's clipboard
// (winui/win_clipboard.h) while the X display is open. The selection is
// owned and served, and other programs' selections read, over a
// connection and a thread of its own, so that a request never waits for
// the windows' thread, nor a window's drawing for a transfer.
#pragma once
#include <string>

// Connects to the X server Name (empty: $DISPLAY) and shares the clipboard
// there; false when it cannot connect (the clipboard stays the process's).
bool VXX11StartClipboard(const std::string& Name);
// Stops sharing: the selection is given up with the connection.
void VXX11StopClipboard();
