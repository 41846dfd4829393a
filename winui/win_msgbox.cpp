/*
 * Routes a message box to whoever can answer it and keeps the answer to one of the box's own
 * buttons. MessageBoxA converts its 8-bit texts and hands them to MessageBoxW. MessageBoxW tries
 * the installed handler first, then the display's box while a display is open. When neither
 * exists, nobody is asked and the default button answers. gLock guards both the handler and the
 * display's box. The chosen function is copied out under the lock and called after the lock is
 * released.
 */
#include "winui/win_msgbox.h"

#include <mutex>
#include <utility>

#include "platform/utf.h"
#include "winui/display.h"
#include "platform/win_codepage_tables.h"

namespace {

std::mutex gLock;
// Set by SetMessageBoxHandler. When it is empty, the display's box or the default button answers
// instead.
TMessageBoxHandler gHandler;
// Installed by another library's start-up, perhaps before this file's
// objects are made: made on first use.
TMessageBoxHandler& DisplayBox() {
  // Allocated on first use and never deleted, so it stays usable whatever order the start-up and
  // exit code runs in.
  static auto* box = new TMessageBoxHandler();
  return *box;
}

std::string FromCodePage1252(const char* s) {
  std::string out;
  if (!s) return out;
  for (; *s; ++s) {
    const unsigned char c = static_cast<unsigned char>(*s);
    // Bytes below 0x80 map to the same code point. The upper half is looked up in the table, whose
    // index 0 stands for byte 0x80.
    VXAppendUTF8(out, c < 0x80 ? c : kCodePage1252High[c - 0x80]);
  }
  return out;
}

}  // namespace

std::vector<int> VXMessageBoxButtons(UINT uType) {
  switch (uType & MB_TYPEMASK) {
    case MB_OK:
      return {IDOK};
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {};
  }
}

int VXMessageBoxDefaultButton(UINT uType) {
  const std::vector<int> buttons = VXMessageBoxButtons(uType);
  if (buttons.empty()) return 0;
  // The MB_DEFBUTTONn bits shifted down give a zero-based index. MB_YESNO | MB_DEFBUTTON2 (0x100)
  // gives index 1, so IDNO. An index past the set, such as MB_DEFBUTTON3 on MB_OK, falls back to
  // the first button.
  const size_t n = (uType & MB_DEFMASK) >> 8;
  return n < buttons.size() ? buttons[n] : buttons[0];
}

int MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::vector<int> buttons = VXMessageBoxButtons(uType);
  if (buttons.empty()) return 0;
  TMessageBoxHandler h;
  {
    std::lock_guard g(gLock);
    h = gHandler;
    if (!h && VXCurrentDisplay()) h = DisplayBox();
  }
  // The system's default caption is "Error".
  const std::string text = lpText ? lpText : "", caption = lpCaption ? lpCaption : "Error";
  if (!h) return VXMessageBoxDefaultButton(uType);
  const int answer = h(hWnd, text, caption, uType);
  for (int b : buttons)
    if (b == answer) return answer;
  // A box closed without one of its buttons (the close box) answers cancel
  // when it has one, else its only button.
  for (int b : buttons)
    if (b == IDCANCEL) return IDCANCEL;
  // Reached only when the answer matches no button and the set has no cancel. MB_OK gives IDOK;
  // MB_YESNO and MB_ABORTRETRYIGNORE give their default button.
  return buttons.size() == 1 ? buttons[0] : VXMessageBoxDefaultButton(uType);
}

int MessageBoxA(HWND hWnd, const char* lpText, const char* lpCaption, UINT uType) {
  const std::string text = FromCodePage1252(lpText), caption = FromCodePage1252(lpCaption);
  // A null caption is passed on as null, so MessageBoxW supplies its default caption rather than
  // an empty one.
  return MessageBoxW(hWnd, text.c_str(), lpCaption ? caption.c_str() : nullptr, uType);
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler Handler) {
  std::lock_guard g(gLock);
  return std::exchange(gHandler, std::move(Handler));
}

void VXSetDisplayMessageBox(TMessageBoxHandler Show) {
  std::lock_guard g(gLock);
  DisplayBox() = std::move(Show);
}
