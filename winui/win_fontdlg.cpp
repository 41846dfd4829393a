/*
 * Answers ChooseFontW through an installed handler: the display's dialog while a display is open
 * and one is installed, else the headless one. The handler works on copies of the record and its
 * logical font, so the caller's record changes only when it returns TRUE.
 */
#include "winui/win_fontdlg.h"

#include <mutex>

#include "winui/display.h"
#include <utility>

namespace {

std::mutex gLock;
TChooseFontHandler gHandler;
// Set from other libraries' start-up: made on first use.
TChooseFontHandler& DisplayDialog() {
  static TChooseFontHandler d;
  return d;
}

}  // namespace

BOOL ChooseFontW(CHOOSEFONTW* lpcf) {
  if (!lpcf || lpcf->lStructSize < sizeof(CHOOSEFONTW) || !lpcf->lpLogFont) return FALSE;
  TChooseFontHandler h;
  {
    std::lock_guard g(gLock);
    // Copied under the lock and called outside it, so the handler may itself install handlers.
    h = VXCurrentDisplay() && DisplayDialog() ? DisplayDialog() : gHandler;
  }
  if (!h) return FALSE;
  CHOOSEFONTW work = *lpcf;
  LOGFONTW lf = *lpcf->lpLogFont;
  work.lpLogFont = &lf;
  if (!h(work)) return FALSE;
  *lpcf->lpLogFont = lf;
  lpcf->iPointSize = work.iPointSize;
  // With CF_EFFECTS the colour is written back, its top byte cleared.
  if (lpcf->Flags & CF_EFFECTS) lpcf->rgbColors = work.rgbColors & 0x00FFFFFFu;
  return TRUE;
}

TChooseFontHandler SetChooseFontHandler(TChooseFontHandler Handler) {
  std::lock_guard g(gLock);
  return std::exchange(gHandler, std::move(Handler));
}

TChooseFontHandler SetChooseFontDisplayDialog(TChooseFontHandler Dialog) {
  std::lock_guard g(gLock);
  return std::exchange(DisplayDialog(), std::move(Dialog));
}
