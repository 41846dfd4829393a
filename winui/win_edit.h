// The messages an edit box answers (the GUI library's edit controls handle
// them), beside WM_CUT, WM_COPY and WM_PASTE of winui/win_window.h.
#pragma once
#include "winui/win_types.h"

// Deletes the selection (nothing goes to the clipboard).
constexpr UINT WM_CLEAR = 0x0303;
// Takes back the last change; TRUE when there was one to take back.
constexpr UINT WM_UNDO = 0x0304;
// The most characters a person may put in (wParam; 0: no limit).
constexpr UINT EM_LIMITTEXT = 0x00C5;
constexpr UINT EM_SETLIMITTEXT = EM_LIMITTEXT;
// TRUE while there is a change to take back.
constexpr UINT EM_CANUNDO = 0x00C6;
// As WM_UNDO.
constexpr UINT EM_UNDO = 0x00C7;
// Forgets the change that could be taken back.
constexpr UINT EM_EMPTYUNDOBUFFER = 0x00CD;
// Selects the units from wParam to lParam (the order free; -1 as the end:
// the end of the text; -1 as the start: nothing). The caret goes to lParam's
// end of the selection, and the box scrolls to show it.
constexpr UINT EM_SETSEL = 0x00B1;
// The selection's start and end (one past its last unit) into the DWORDs
// that wParam and lParam point to (either may be null); answers both as
// MAKELONG(start, end), or -1 when either exceeds 65535.
constexpr UINT EM_GETSEL = 0x00B0;
// A one-line box: the first character it shows (the units before it are
// scrolled out on the left).
constexpr UINT EM_GETFIRSTVISIBLELINE = 0x00CE;
