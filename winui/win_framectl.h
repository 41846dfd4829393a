// Frame controls (DrawFrameControl) and the visual-style (theme) entry
// points. Visual styles are never active: OpenThemeData answers null, so
// callers draw the classic frame controls.
#pragma once
#include "winui/win_types.h"

constexpr UINT DFC_BUTTON = 4;
constexpr UINT DFCS_BUTTONCHECK = 0x0000;
constexpr UINT DFCS_CHECKED = 0x0400;

// The classic button frames of type uType in lprc. Only DFC_BUTTON with
// DFCS_BUTTONCHECK is drawn: a sunken two-pixel frame (button shadow and
// dark shadow outside, highlight and light inside) around a window-coloured
// box, with the seven-pixel check mark in window-text colour when
// DFCS_CHECKED is set. FALSE for every other kind (nothing drawn).
BOOL DrawFrameControl(HDC hdc, RECT* lprc, UINT uType, UINT uState);

using HTHEME = void*;
// Always null: no visual style is active.
HTHEME OpenThemeData(HWND hwnd, const char16_t* pszClassList);
// Nothing to close; S_OK (0).
long CloseThemeData(HTHEME hTheme);
