#pragma once
// The real display: the window system's top-level windows shown on an X11
// server through Xlib, its mouse, wheel and keys taken as the window
// system's input. A program that links this library can open it by name
// ("x11", VEXLANE_DISPLAY=x11 at start-up) or call VXOpenX11Display itself.
//
// Each visible top-level window is one X window at its place and size,
// titled with its text, showing the window's whole picture
// (VXReadWindowPicture). Under a window manager (one that names itself
// through _NET_SUPPORTING_WM_CHECK) a window with a caption gets the
// manager's frame instead of its own: its X window is the area inside that
// frame (VXSetWindowFrame); without a manager the window's own frame does
// what the manager's would (its caption moves it, a sizing frame sizes it,
// the close box closes it: winui's default window procedure), the pointer
// given in the root's coordinates while it holds the frame; a press raises
// and activates a window, and the server's keyboard focus follows the
// active window. Windows tell
// the manager what their form is (VXSetWindowHints); pop-ups are
// override-redirect windows. X events are read on the display's own thread
// and handed to the window system; drawing runs on the windows' thread over
// a connection of its own.

#include <string>

// Connects to the X server Name (empty: $DISPLAY) and makes it the current
// display; true when it connected (an open display is closed first).
bool VXOpenX11Display(const std::string& Name);
// Closes the current X display and goes back to headless.
void VXCloseX11Display();
// True when the X server of the open display went away (or the connection
// to it broke). The display's thread has then ended and the windows' thread
// was handed the closing of every window and the end of its message loop
// (PostQuitMessage(1)); the program closes the display and ends.
bool VXX11DisplayLost();
// The X window showing a top-level window (its XID); 0 when none.
unsigned long VXX11WindowOf(void* Wnd);
