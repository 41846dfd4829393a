// Classic frame controls and the inactive visual styles.
#include "winui/win_framectl.h"

#include <algorithm>

#include "platform/win_syscolors.h"
#include "winui/gdi.h"

namespace {

void Fill(HDC dc, int x1, int y1, int x2, int y2, int SysColor) {
  if (x2 <= x1 || y2 <= y1) return;
  RECT r{x1, y1, x2, y2};
  HBRUSH b = CreateSolidBrush(COLORREF(GetSysColor(SysColor)));
  FillRect(dc, &r, b);
  DeleteObject(b);
}

}  // namespace

BOOL DrawFrameControl(HDC hdc, RECT* lprc, UINT uType, UINT uState) {
  if (hdc == nullptr || lprc == nullptr || uType != DFC_BUTTON || (uState & 0x1F) != DFCS_BUTTONCHECK) return FALSE;
  // The box is square, centred in the rectangle.
  const int w = lprc->right - lprc->left, h = lprc->bottom - lprc->top;
  const int s = std::min(w, h);
  if (s <= 0) return TRUE;
  const int l = lprc->left + (w - s) / 2, t = lprc->top + (h - s) / 2, r = l + s, b = t + s;
  // Outer edge: shadow on the top and left, highlight on the bottom and right.
  Fill(hdc, l, t, r - 1, t + 1, COLOR_BTNSHADOW);
  Fill(hdc, l, t, l + 1, b - 1, COLOR_BTNSHADOW);
  Fill(hdc, l, b - 1, r, b, COLOR_BTNHIGHLIGHT);
  Fill(hdc, r - 1, t, r, b, COLOR_BTNHIGHLIGHT);
  // Inner edge: dark shadow and light.
  Fill(hdc, l + 1, t + 1, r - 2, t + 2, COLOR_3DDKSHADOW);
  Fill(hdc, l + 1, t + 1, l + 2, b - 2, COLOR_3DDKSHADOW);
  Fill(hdc, l + 1, b - 2, r - 1, b - 1, COLOR_3DLIGHT);
  Fill(hdc, r - 2, t + 1, r - 1, b - 1, COLOR_3DLIGHT);
  Fill(hdc, l + 2, t + 2, r - 2, b - 2, COLOR_WINDOW);
  if (uState & DFCS_CHECKED) {
    // The check mark: seven columns, three pixels high each, falling then
    // rising, centred in the box.
    const int inner = s - 4;
    const int x0 = l + 2 + (inner - 7) / 2, y0 = t + 2 + (inner - 7) / 2;
    static const int kTop[7] = {2, 3, 4, 3, 2, 1, 0};
    HBRUSH br = CreateSolidBrush(COLORREF(GetSysColor(COLOR_WINDOWTEXT)));
    for (int i = 0; i < 7; ++i) {
      RECT m{x0 + i, y0 + kTop[i], x0 + i + 1, y0 + kTop[i] + 3};
      FillRect(hdc, &m, br);
    }
    DeleteObject(br);
  }
  return TRUE;
}

HTHEME OpenThemeData(HWND, const char16_t*) { return nullptr; }

long CloseThemeData(HTHEME) { return 0; }
