// The message box and the file dialogs on a display: forms a person answers
// with the mouse and the keyboard while the program's other windows wait.
#include "gui/display_dialogs.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "gui/ctrlpaint.h"
#include "gui/forms.h"
#include "gui/graphics.h"
#include "gui/makecontrol.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/win_filedlg.h"
#include "winui/win_icon.h"
#include "winui/win_msgbox.h"

// Splits at each '\n' and drops a trailing '\r'. Every paragraph adds at least one line, so ""
// yields one empty line and "a\n\nb" yields three lines. Words are placed greedily.
std::vector<std::string> VXWrapText(const std::string& Text, int Width,
                                    const std::function<int(const std::string&)>& Measure) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    const size_t end = Text.find('\n', start);
    std::string para = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!para.empty() && para.back() == '\r') para.pop_back();
    std::string line;
    for (size_t i = 0; i < para.size();) {
      const size_t b = para.find_first_not_of(' ', i);
      if (b == std::string::npos) break;
      size_t e = para.find(' ', b);
      if (e == std::string::npos) e = para.size();
      std::string word = para.substr(b, e - b);
      i = e;
      // With every character 10 pixels wide and Width 50, "ab cd" measures 50 and stays on one
      // line.
      const std::string joined = line.empty() ? word : line + " " + word;
      if (Measure(joined) <= Width) {
        line = joined;
        continue;
      }
      // The word does not fit, so the line so far is finished first.
      if (!line.empty()) lines.push_back(line);
      // A word wider than a line: as many of its characters as fit, at
      // least one, on each line.
      while (Measure(word) > Width) {
        // Each step advances by a whole UTF-8 character by skipping 10xxxxxx continuation bytes.
        // The first character is always taken, so every pass makes progress even when one
        // character is wider than Width.
        size_t cut = 0, fits = 0;
        while (cut < word.size()) {
          size_t next = cut + 1;
          while (next < word.size() && (static_cast<unsigned char>(word[next]) & 0xC0) == 0x80) ++next;
          if (fits > 0 && Measure(word.substr(0, next)) > Width) break;
          fits = cut = next;
        }
        // The whole word is a single character too wide to break: it stands alone as it is.
        if (fits >= word.size()) break;
        lines.push_back(word.substr(0, fits));
        word.erase(0, fits);
      }
      // The remainder starts the next line and can take further words. For example, with Width 25,
      // "abcdefg" gives "ab", "cd", "ef" and then "g".
      line = word;
    }
    // The last line of a paragraph is pushed even when it is empty.
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

namespace {

// ---- the message box ----

// Lines of text, drawn as they were wrapped.
class TVXTextLines : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  // Line i is drawn at x 0 and y i * LineHeight.
  std::vector<std::string> Lines;
  int LineHeight = 16;

 protected:
  void Paint() override {
    TCanvas* c = Canvas();
    c->Font()->Assign(Font());
    for (size_t i = 0; i < Lines.size(); ++i)
      vxpaint::Text(c, 0, int(i) * LineHeight, Lines[i], vxpaint::TextColor(this, Font()->Color()));
  }
};

// The system icon of the box's type.
class TVXBoxIcon : public TGraphicControl {
 public:
  using TGraphicControl::TGraphicControl;
  HICON Icon = nullptr;

 protected:
  void Paint() override {
    // Drawn at 32 x 32 at the control's origin; with no icon nothing is drawn.
    if (Icon) DrawIconEx(Canvas()->Handle(), 0, 0, Icon, 32, 32, 0, nullptr, DI_NORMAL);
  }
};

// An id not listed gives "", which ButtonName turns into "btn".
const char* ButtonCaption(int Id) {
  switch (Id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "&Abort";
    case IDRETRY: return "&Retry";
    case IDIGNORE: return "&Ignore";
    case IDYES: return "&Yes";
    case IDNO: return "&No";
  }
  return "";
}

// The caption without its '&' marks, e.g. IDABORT gives "btnAbort".
std::string ButtonName(int Id) {
  std::string n = "btn";
  for (const char* c = ButtonCaption(Id); *c; ++c)
    if (*c != '&') n += *c;
  return n;
}

// 0 means no icon, and the text then starts at the margin.
uintptr_t IconOf(UINT Type) {
  switch (Type & MB_ICONMASK) {
    case MB_ICONHAND: return IDI_HAND;
    case MB_ICONQUESTION: return IDI_QUESTION;
    case MB_ICONEXCLAMATION: return IDI_EXCLAMATION;
    case MB_ICONASTERISK: return IDI_ASTERISK;
  }
  return 0;
}

int ShowMessageBox(HWND Owner, const std::string& Text, const std::string& Caption, UINT Type) {
  const std::vector<int> buttons = VXMessageBoxButtons(Type);
  // A type with no buttons returns 0 without showing anything.
  if (buttons.empty()) return 0;
  const int def = VXMessageBoxDefaultButton(Type);
  // Escape and the close box answer Cancel, or the only button of an OK
  // box; a box without either cannot be closed but by a button.
  int cancel = 0;
  for (int b : buttons)
    if (b == IDCANCEL) cancel = IDCANCEL;
  // MB_OK gets cancel = IDOK; MB_YESNO keeps 0, so Escape and the close box do nothing.
  if (!cancel && buttons.size() == 1) cancel = buttons[0];

  TForm form(nullptr);
  form.SetName("VXMessageBox");
  form.SetCaption(Caption);
  form.SetBorderStyle(bsDialog);
  form.SetBorderIcons(cancel ? VXBorderIconBit(biSystemMenu) : TBorderIcons(0));
  form.SetPosition(poScreenCenter);
  form.SetColor(clBtnFace);
  form.SetScaled(false);

  constexpr int kMargin = 12, kGap = 6, kButtonW = 75, kButtonH = 25, kTextWidth = 420;
  const uintptr_t iconId = IconOf(Type);
  const int textX = iconId ? kMargin + 32 + kMargin : kMargin;
  // A 1 x 1 bitmap with the form's font measures text before the form is shown.
  TBitmap measure;
  measure.SetSize(1, 1);
  measure.Canvas()->Font()->Assign(form.Font());
  auto width = [&](const std::string& s) { return measure.Canvas()->TextWidth(s); };
  auto* text = new TVXTextLines(&form);
  text->SetName("lblText");
  text->Lines = VXWrapText(Text, kTextWidth, width);
  text->LineHeight = std::max(measure.Canvas()->TextHeight("Ag"), 13) + 2;
  int textW = 0;
  for (const std::string& l : text->Lines) textW = std::max(textW, width(l));
  const int textH = int(text->Lines.size()) * text->LineHeight;
  const int bodyH = std::max(textH, iconId ? 32 : 0);
  // buttons is not empty here, so size() - 1 cannot wrap.
  const int buttonsW = int(buttons.size()) * kButtonW + int(buttons.size() - 1) * kGap;
  // The whole caption shows in a title bar, beside the icon and the boxes a
  // window manager puts there (a bold caption is wider by up to a quarter).
  constexpr int kTitleBox = 20;
  // A caption 100 pixels wide needs 125 + 80 + 24 = 229.
  const int captionW = width(Caption) * 5 / 4 + 4 * kTitleBox + 2 * kMargin;
  const int clientW = std::max({textX + textW + kMargin, buttonsW + 2 * kMargin, captionW, 160});
  const int clientH = kMargin + bodyH + 2 * kMargin + kButtonH + kMargin;
  form.SetClientSize(clientW, clientH);
  text->SetParent(&form);
  // The text is centred vertically against the icon's 32 pixels.
  text->SetBounds(textX, kMargin + (bodyH - textH) / 2, textW + 1, textH);
  if (iconId) {
    auto* icon = VXMakeControl<TVXBoxIcon>(&form, &form, "imgIcon", kMargin, kMargin, 32, 32);
    icon->Icon = LoadIconW(nullptr, iconId);
  }
  TButton* focus = nullptr;
  // The buttons are centred, in the order VXMessageBoxButtons gives them.
  int x = (clientW - buttonsW) / 2;
  for (int id : buttons) {
    auto* b = VXMakeControl<TButton>(&form, &form, ButtonName(id), x, clientH - kMargin - kButtonH, kButtonW, kButtonH);
    b->SetCaption(ButtonCaption(id));
    b->SetModalResult(id);
    b->SetDefault(id == def);
    b->SetCancel(id == cancel);
    if (id == def) focus = b;
    x += kButtonW + kGap;
  }
  // Closing with mrCancel (Escape or the close box) is refused when no button cancels.
  form.OnCloseQuery = [&form, cancel](void*, bool& CanClose) {
    if (form.ModalResult() == mrCancel && !cancel) CanClose = false;
  };
  // A button's underlined letter presses it, as on the platform's box.
  form.SetKeyPreview(true);
  // The letter after '&' matches in upper or lower case; OK and Cancel have no letter.
  form.OnKeyPress = [&form, buttons](void*, char16_t& Key) {
    for (int id : buttons) {
      const char* c = std::strchr(ButtonCaption(id), '&');
      if (c && (Key == char16_t(c[1]) || Key == char16_t(c[1] - 'A' + 'a'))) {
        form.SetModalResult(id);
        Key = 0;
        return;
      }
    }
  };
  if (focus) form.SetActiveControl(focus);
  // The owner waits too (a window of the platform, not only the forms).
  const bool disableOwner = Owner && IsWindow(Owner) && IsWindowEnabled(Owner);
  // The owner is disabled only if it was enabled, and enabled again only if it still exists.
  if (disableOwner) EnableWindow(Owner, FALSE);
  const TModalResult r = form.ShowModal();
  if (disableOwner && IsWindow(Owner)) EnableWindow(Owner, TRUE);
  // mrCancel is reported as the cancelling button, so Escape on an OK box returns IDOK.
  return r == mrCancel && cancel ? cancel : r;
}

}  // namespace

bool VXRunPlatformFileDialog(const TVXFileDialogRequest& Request, TVXFileDialogAnswer& Answer) {
  // The options' bits are the platform's flags but for the old-style one.
  static const DWORD kFlags[] = {OFN_READONLY, OFN_OVERWRITEPROMPT, OFN_HIDEREADONLY, OFN_NOCHANGEDIR,
                                 OFN_SHOWHELP, OFN_NOVALIDATE, OFN_ALLOWMULTISELECT, OFN_EXTENSIONDIFFERENT,
                                 OFN_PATHMUSTEXIST, OFN_FILEMUSTEXIST, OFN_CREATEPROMPT, OFN_SHAREAWARE,
                                 OFN_NOREADONLYRETURN, OFN_NOTESTFILECREATE, OFN_NONETWORKBUTTON, OFN_NOLONGNAMES,
                                 0, OFN_NODEREFERENCELINKS, OFN_ENABLEINCLUDENOTIFY, OFN_ENABLESIZING,
                                 OFN_DONTADDTORECENT, OFN_FORCESHOWHIDDEN};
  DWORD flags = 0;
  // Entry i of kFlags belongs to option ordinal i; ofOldStyleDialog maps to 0 and instead decides
  // OFN_EXPLORER.
  for (size_t i = 0; i < std::size(kFlags); ++i)
    if (Request.Options & (1u << i)) flags |= kFlags[i];
  if (!(Request.Options & VXOpenOptionBit(ofOldStyleDialog))) flags |= OFN_EXPLORER;
  // "Text|*.txt|All|*.*" as the platform's NUL-separated pairs.
  std::string filter = Request.Filter;
  std::replace(filter.begin(), filter.end(), '|', '\0');
  // "Text|*.txt" becomes "Text\0*.txt" followed by two more NULs, which end the list.
  if (!filter.empty()) filter += std::string(2, '\0');
  // The large buffer holds many names for a multiple selection; the initial name is cut to leave
  // room for its terminating NUL.
  std::vector<char> file(65536, '\0');
  std::copy_n(Request.FileName.begin(), std::min(Request.FileName.size(), file.size() - 1), file.begin());
  OPENFILENAMEW ofn;
  ofn.lStructSize = OPENFILENAME_SIZE_VERSION_500;
  ofn.hwndOwner = GetActiveWindow();
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  // An index below 1 is sent as 1.
  ofn.nFilterIndex = DWORD(std::max(1, Request.FilterIndex));
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = DWORD(file.size());
  ofn.lpstrInitialDir = Request.InitialDir.empty() ? nullptr : Request.InitialDir.c_str();
  ofn.lpstrTitle = Request.Title.empty() ? nullptr : Request.Title.c_str();
  ofn.lpstrDefExt = Request.DefaultExt.empty() ? nullptr : Request.DefaultExt.c_str();
  ofn.Flags = flags;
  if (!(Request.Save ? GetSaveFileNameW(&ofn) : GetOpenFileNameW(&ofn))) return false;
  // One full path, or the folder and then the names.
  std::vector<std::string> parts;
  // Names are read up to an empty string or the end of the buffer.
  for (const char* p = file.data(); *p && p < file.data() + file.size(); p += std::strlen(p) + 1) parts.push_back(p);
  if (parts.empty()) return false;
  Answer.Files.clear();
  if (parts.size() == 1) {
    Answer.Files.push_back(parts[0]);
  } else {
    // {"/home/a", "x.txt", "y.txt"} gives "/home/a/x.txt" and "/home/a/y.txt"; a folder of "/" is
    // emptied so the names do not start with "//".
    const std::string folder = parts[0] == "/" ? std::string() : parts[0];
    for (size_t i = 1; i < parts.size(); ++i) Answer.Files.push_back(folder + "/" + parts[i]);
  }
  Answer.FilterIndex = int(ofn.nFilterIndex);
  return true;
}

void VXInstallDisplayFileDialog();  // display_filedlg.cpp

void VXInstallDisplayDialogs() {
  VXSetDisplayMessageBox(ShowMessageBox);
  VXInstallDisplayFileDialog();
}
