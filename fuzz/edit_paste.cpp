// Pasting into an edit box: the bytes after the first as another program's
// CF_UNICODETEXT block; the first byte chooses the box's maximum length and
// the selection the paste replaces. The paste is then taken back, put back,
// and the whole text copied; the box never holds more than its maximum
// allows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_library.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/win_clipboard.h"
#include "winui/win_edit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VXFuzzStartLibrary(true);
  if (size < 1) return 0;
  if (!OpenClipboard(nullptr)) return 0;
  EmptyClipboard();
  if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size - 1)) {
    if (size > 1) std::memcpy(GlobalLock(h), data + 1, size - 1);
    GlobalUnlock(h);
    if (!SetClipboardData(CF_UNICODETEXT, h)) GlobalFree(h);
  }
  CloseClipboard();
  TEdit edit(nullptr);
  const std::string start = "one two \xF0\x9F\x98\x80 three";  // 17 units
  edit.SetText(start);
  const int most = (data[0] & 3) * 9;  // none, 9, 18 or 27 units
  edit.SetMaxLength(most);
  edit.SetSelStart((data[0] >> 2) & 15);
  edit.SetSelLength(data[0] >> 6);
  edit.Perform(WM_PASTE, 0, 0);
  const size_t units = VXUTF8ToUTF16(edit.Text()).size();
  if (most > 0 && units > size_t(most) && units > 17) std::abort();
  edit.Perform(WM_UNDO, 0, 0);
  edit.Perform(EM_UNDO, 0, 0);
  edit.Perform(EM_SETSEL, 0, -1);
  edit.Perform(WM_COPY, 0, 0);
  return 0;
}
