// The file dialogs' properties, the shell view commands and the open
// dialog's filter list.
#include "dialogs/opensavedlg.h"

#include <algorithm>
#include <cctype>
#include <cfenv>
#include <map>

#include "core/settings.h"
#include "core/sysutils.h"
#include "core/textutils.h"
#include "core/winchores.h"
#include "dialogs/dialogtemplates.h"
#include "gui/buttons.h"
#include "io/vexlaneio.h"
#include "mview/multiframe_save.h"
#include "platform/win_osversion.h"
#include "winui/win_input.h"
#include "io/fileformats.h"
#include "words/words.h"

namespace {

// Lowercases byte by byte through unsigned char, so bytes above 127 never reach std::tolower as
// negative values; the filter's patterns and the extensions searched in it both go through here,
// which makes the matching case-insensitive.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension of a path's name with its dot, as written; empty for none.
std::string FileExt(const std::string& Path) {
  // Works on the name part only, so a dot in a folder name is never taken: "dir.v2/photo" gives ""
  // and "a/b.JPG" gives ".JPG", with the case kept.
  const std::string name = VXExtractFileNameW(Path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Strips spaces only, not tabs: "  a b " gives "a b", and an all-space string gives "".
std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return std::string();
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Words of the interface.
constexpr uint16_t kWordVideoForWindows = 125;
constexpr uint16_t kWordAllGraphicFiles = 131;
constexpr uint16_t kWordAllFiles = 132;

}  // namespace

// Picks the table by OS and the entry by the ordinal of View; entry 0 is -1 in both tables, and an
// unlisted OS gives -1, which HandleMessage takes as "send nothing".
int32_t TVXCommonDialog::ViewCommand(TVXCommonDialogView View, TVXOpSys OS) {
  // By mode: the command of Windows 2000, XP and 2003, and of Vista and later.
  static const int32_t kOlder[] = {-1, 0x7029, 0x702D, 0x702D, 0x702D, 0x702E, 0x702B, 0x702C};
  static const int32_t kNewer[] = {-1, 0x7050, 0x704E, 0x704F, 0x704D, 0x704C, 0x7051, 0x704B};
  const size_t i = size_t(View);
  // Both tables hold eight entries, so this one bound check covers either lookup.
  if (i >= std::size(kOlder)) return -1;
  switch (OS) {
    case vxosWin2000:
    case vxosWinXP:
    case vxosWin2003:
      return kOlder[i];
    case vxosWinVista:
    case vxosWin7:
    case vxosWin8:
    case vxosUnknown:
      return kNewer[i];
    default:
      return -1;
  }
}

// Builds a first filter at construction with LimitToType -1, which matches no file type, so the
// open-dialog list with every pair is produced; Execute may rebuild it.
TOpenVexlaneDialog::TOpenVexlaneDialog(TComponent* AOwner)
    : TVXCommonDialog(AOwner),
      FFiles(std::make_unique<TStringList>()),
      FHistoryList(std::make_unique<TStringList>()),
      FFilesW(std::make_unique<TVXWideStrings>()) {
  VXUpdateGIFFileFormat();
  FFilter = BuildStrFilter(-1, false);
  CreatePreviewControls();
}

void TOpenVexlaneDialog::SetInitialDir(const std::string& Value) {
  FInitialDir = Value;
  // Drops one trailing slash but leaves a lone "/" alone: "C:/img/" becomes "C:/img".
  if (FInitialDir.size() > 1 && FInitialDir.back() == '/') FInitialDir.pop_back();
}

void TOpenVexlaneDialog::SetAlwaysAnimate(bool Value) {
  fAlwaysAnimate = Value;
  // Turning animation on also forces all frames to show; turning it off leaves fShowAllFrames as
  // it was.
  if (Value) fShowAllFrames = true;
}

// Produces "description|pattern" pairs joined by '|': R collects every pair, each with a leading
// bar; A collects every pattern for the all-graphics entry; L is the one pair of LimitToType, if
// any matches.
std::string TOpenVexlaneDialog::BuildStrFilter(int32_t LimitToType, bool bMultiFrameSaveOnly) {
  VXUpdateGIFFileFormat();
  const bool isSave = IsSaveDialog();
  std::string R, A, L;
  if (fShowFormats != vxsfVideosOnly) {
    for (const TVXFileFormatInfo* info : VXGetGlobalSettings()->FileFormats()) {
      if (info->Extensions.empty()) continue;
      // A save dialog lists only formats with a writer (and, when bMultiFrameSaveOnly, only
      // multi-frame save types); an open dialog lists only formats with a reader.
      if (isSave ? !info->WriteFunction || (bMultiFrameSaveOnly && !VXIsMultiFrameSaveFileType(info->FileType))
                 : !info->ReadFunction)
        continue;
      std::string P;
      const int32_t n = VXGetFileFormatExtensionCount(info->FileType);
      for (int32_t k = 0; k < n; ++k) {
        // Each extension becomes "*.ext;" in both this format's list P and the all-graphics list
        // A.
        const std::string piece = "*." + Lower(VXGetFileFormatExtension(info->FileType, k)) + ";";
        P += piece;
        A += piece;
      }
      // Drops the trailing ';', so extensions jpg and jpeg give "*.jpg;*.jpeg".
      if (!P.empty()) P.pop_back();
      const std::string E = "|" + info->FullName + " (" + P + ")|" + P;
      // File type 3 is moved to the front of R, ahead of the types already added; every other type
      // keeps the global list's order.
      if (info->FileType == 3)
        R = E + R;
      else
        R += E;
      if (info->FileType == LimitToType) L = info->FullName + " (" + P + ")|" + P;
    }
  }
  if (fShowFormats != vxsfImagesOnly) {
    const std::string avi = VXLocalizedMessage(kWordVideoForWindows) + " (*.avi)|*.avi";
    A += "*.avi;";
    // AVI is offered in both open and save dialogs; MPEG and WMV follow below for open dialogs
    // only.
    R += "|" + avi;
    if (LimitToType == 15) L = avi;
  }
  if (fShowFormats != vxsfImagesOnly && !isSave) {
    A += "*.mpeg;*.mpg;";
    R += "|MPEG (*.mpeg;*.mpg)|*.mpeg;*.mpg";
    if (LimitToType == 23) L = "MPEG (*.mpeg;*.mpg)|*.mpeg;*.mpg";
    A += "*.wmv;";
    R += "|Windows Media Video (*.wmv)|*.wmv";
    if (LimitToType == 22) L = "Windows Media Video (*.wmv)|*.wmv";
  }
  // The extended pairs: all of it as given (X), their patterns (Y).
  std::string X, Y;
  // Splits fExtendedFilters into X, the whole text, and Y, its patterns joined by ';': "Raw
  // (*.raw)|*.raw|Foo|*.foo" gives Y "*.raw;*.foo". The text before each bar is a description that
  // gets skipped, and the text after it up to the next bar, or the end, is a pattern.
  bool inPattern = false;
  for (size_t i = 0; i < fExtendedFilters.size(); ++i) {
    const char c = fExtendedFilters[i];
    const bool last = i + 1 == fExtendedFilters.size();
    X += c;
    if (!inPattern) {
      if (c == '|') inPattern = true;
      continue;
    }
    if (c != '|') Y += c;
    if (c == '|' || last) {
      inPattern = false;
      if (!last) Y += ';';
    }
  }
  X = Trim(X);
  Y = Trim(Y);
  // The extended pairs go to the full list and, when one format is singled out, follow that pair
  // too.
  if (!X.empty()) {
    R += "|" + X;
    if (!L.empty()) L += "|" + X;
  }
  if (!Y.empty()) A += Y + ";";
  // A save dialog gets only the singled-out pair when there is one; otherwise R without its
  // leading bar, or "" when nothing was listed.
  if (isSave) {
    if (!L.empty()) return L;
    return R.empty() ? R : R.substr(1);
  }
  std::string M;
  // With vxsfAllOnly the all-graphics entry is left out; otherwise A loses its trailing ';' and M
  // ends in '|', so the all-files pair can follow it directly.
  if (fShowFormats != vxsfAllOnly) {
    if (!A.empty()) A.pop_back();
    M = VXLocalizedMessage(kWordAllGraphicFiles) + "|" + A + "|";
  }
  const std::string all = VXLocalizedMessage(kWordAllFiles) + " (*.*)|*.*";
  if (!L.empty()) return L + "|" + M + all;
  // R starts with '|', so this joins cleanly into "G|*.jpg;*.avi|F (*.*)|*.*|D (*.jpg)|*.jpg...".
  return M + all + R;
}

// Returns the 1-based pair index of Ext's first occurrence (see below); an empty or absent
// extension gives 1, the first entry.
int32_t TOpenVexlaneDialog::FindFilterIndex(const std::string& Ext) const {
  const std::string e = Lower(Ext);
  if (e.empty()) return 1;
  size_t p = FFilter.find(e);
  if (p == std::string::npos) return 1;
  // The open dialog looks for the third occurrence: the all-formats pair and
  // the pattern list's description hold the first two.
  size_t use = p;
  size_t q = p;
  for (int k = 0; k < 2 && q != std::string::npos && !IsSaveDialog(); ++k) {
    q = FFilter.find(e, q + 1);
    // Only a third occurrence replaces the first: if the extension appears twice or fewer, the
    // first match stands.
    if (k == 1 && q != std::string::npos) use = q;
  }
  const auto bars = std::count(FFilter.begin(), FFilter.begin() + ptrdiff_t(use), '|');
  // Every pair before the match holds two bars: a match in the pattern of pair 3 has 5 bars before
  // it, and 5/2+1 gives 3.
  return int32_t(bars / 2 + 1);
}

int32_t TOpenVexlaneDialog::FilterIndexOfFileType(int32_t FileType) const {
  // 0 means "no match"; RunSystemDialog turns a 0 into 1.
  if (VXGetFileFormatExtensionCount(FileType) < 1) return 0;
  return FindFilterIndex("." + VXGetFileFormatExtension(FileType, 0));
}

// ---- running the system dialog ----

namespace {

// The dialog whose system dialog is being made: its hook's WM_INITDIALOG
// binds the hooked window to it.
TVXCommonDialog* vxCreatingDialog = nullptr;

// The hooked windows' objects.
std::map<HWND, TVXCommonDialog*>& HookedObjects() {
  // Allocated on the heap and never deleted, so it stays usable for destructors that run while the
  // program exits.
  static auto* m = new std::map<HWND, TVXCommonDialog*>();
  return *m;
}

// The system flag of each open option, by ordinal.
constexpr DWORD kOptionFlags[] = {
    OFN_READONLY,         OFN_OVERWRITEPROMPT,    OFN_HIDEREADONLY,        OFN_NOCHANGEDIR,
    OFN_SHOWHELP,         OFN_NOVALIDATE,         OFN_ALLOWMULTISELECT,    OFN_EXTENSIONDIFFERENT,
    OFN_PATHMUSTEXIST,    OFN_FILEMUSTEXIST,      OFN_CREATEPROMPT,        OFN_SHAREAWARE,
    OFN_NOREADONLYRETURN, OFN_NOTESTFILECREATE,   OFN_NONETWORKBUTTON,     OFN_NOLONGNAMES,
    OFN_EXPLORER,         OFN_NODEREFERENCELINKS, OFN_ENABLEINCLUDENOTIFY, OFN_ENABLESIZING,
    OFN_DONTADDTORECENT,  OFN_FORCESHOWHIDDEN};

// The pattern list's first extension with its dot ("*.jpg;*.jpeg" gives
// ".jpg").
std::string FirstExtension(const std::string& Patterns) {
  // Drops the leading '*' and cuts at the first ';'; "*.*" gives ".*", and an empty list gives "".
  if (Patterns.empty()) return std::string();
  std::string e = Patterns.substr(1);
  const size_t semi = e.find(';');
  if (semi != std::string::npos) e.resize(semi);
  return e;
}

}  // namespace

TVXCommonDialog::~TVXCommonDialog() {
  // Puts the window procedure back while the window lives, so later messages no longer reach
  // ObjectWndProc for this destroyed object; the map entry goes too.
  if (FHandle) {
    if (IsWindow(FHandle) && FDefWndProc)
      SetWindowLongPtrW(FHandle, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FDefWndProc));
    HookedObjects().erase(FHandle);
  }
  if (vxCreatingDialog == this) vxCreatingDialog = nullptr;
}

// Binds the window being initialised to the dialog that RunModal announced, and subclasses it,
// keeping the old procedure in FDefWndProc.
void TVXCommonDialog::Subclass(HWND Wnd, WPARAM WParam, LPARAM LParam) {
  TVXCommonDialog* d = vxCreatingDialog;
  if (!d) return;
  d->FHandle = Wnd;
  HookedObjects()[Wnd] = d;
  d->FDefWndProc =
      reinterpret_cast<WNDPROC>(SetWindowLongPtrW(Wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ObjectWndProc)));
  // Replays WM_INITDIALOG through the new procedure, so the object's HandleMessage sees the
  // message that arrived before subclassing.
  CallWindowProcW(ObjectWndProc, Wnd, WM_INITDIALOG, WParam, LParam);
  // Cleared so that only the first WM_INITDIALOG after RunModal binds to this dialog.
  vxCreatingDialog = nullptr;
}

UINT_PTR TVXCommonDialog::VXClassicDialogHook(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_INITDIALOG) {
    // A classic dialog is its own frame, so it is centred here; returning 0 lets the system's
    // default processing go on.
    VXCenterDialog(Wnd);
    Subclass(Wnd, WParam, LParam);
  }
  return 0;
}

UINT_PTR TVXCommonDialog::VXExplorerDialogHook(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_INITDIALOG) {
    Subclass(Wnd, WParam, LParam);
  } else if (Msg == WM_NOTIFY && LParam && reinterpret_cast<const NMHDR*>(LParam)->code == CDN_INITDONE) {
    // An explorer hook owns a child of the dialog, so centring waits for CDN_INITDONE and moves
    // the parent frame.
    VXCenterDialog(reinterpret_cast<HWND>(GetWindowLongPtrW(Wnd, GWLP_HWNDPARENT)));
  }
  return 0;
}

LRESULT TVXCommonDialog::ObjectWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  auto it = HookedObjects().find(Wnd);
  // Windows unknown to the map, such as one already unbound, get plain default handling.
  if (it == HookedObjects().end()) return DefWindowProcW(Wnd, Msg, WParam, LParam);
  TVXCommonDialog* d = it->second;
  TMessage m;
  m.Msg = Msg;
  m.WParam = WParam;
  m.LParam = LParam;
  try {
    // Exceptions are caught here so that none passes back through the system's dialog code; the
    // result comes from m.Result.
    d->HandleMessage(m);
  } catch (...) {
    // Reported, never thrown into the system dialog.
    if (Application) Application->HandleException(d);
  }
  return m.Result;
}

void TVXCommonDialog::DefaultHandler(TMessage& Message) {
  // Without a bound window or saved procedure, Result is left as the caller set it.
  if (FHandle && FDefWndProc)
    Message.Result = CallWindowProcW(FDefWndProc, FHandle, Message.Msg, Message.WParam, Message.LParam);
}

void TVXCommonDialog::HandleMessage(TMessage& Message) {
  switch (Message.Msg) {
    case WM_DESTROY:
      // The original procedure runs first, then the close event fires.
      DefaultHandler(Message);
      NotifyClose();
      break;
    case WM_INITDIALOG:
      NotifyShow();
      Message.Result = 0;
      break;
    case WM_NCDESTROY: {
      // The handle is saved because the default handler still needs FHandle; the binding is
      // dropped only after that, on the window's last message.
      const HWND h = FHandle;
      DefaultHandler(Message);
      HookedObjects().erase(h);
      FHandle = nullptr;
      FDefWndProc = nullptr;
      break;
    }
    default:
      DefaultHandler(Message);
  }
  // After each folder change, when a view other than the default was asked for, sends that view's
  // command to the shell view inside the dialog frame; nothing is sent if the view is missing or
  // the command is -1.
  if (FFileView != vxdvDefault && Message.Msg == WM_NOTIFY && Message.LParam && FHandle &&
      reinterpret_cast<const NMHDR*>(Message.LParam)->code == CDN_FOLDERCHANGE) {
    HWND view = FindWindowExW(GetParent(FHandle), nullptr, "SHELLDLL_DefView", "");
    if (!view) return;
    const int32_t command = ViewCommand(FFileView, VXGetGlobalSettings()->OpSys());
    if (command < 0) return;
    SendMessageW(view, WM_COMMAND, WPARAM(command), 0);
  }
}

bool TVXCommonDialog::HandleHelpMessage(TMessage& Message) {
  // Registered once, on first use; the message is handled only when a help context is set.
  static const UINT helpMessage = RegisterWindowMessageW("commdlg_help");
  if (Message.Msg != helpMessage || FHelpContext == 0 || !Application) return false;
  Application->HelpContext(FHelpContext);
  return true;
}

void TVXCommonDialog::NotifyClose() {
  if (OnClose) OnClose(this);
}

void TVXCommonDialog::NotifyShow() {
  if (OnShow) OnShow(this);
}

namespace {

BOOL CollectEnabled(HWND Wnd, LPARAM List) {
  if (IsWindowVisible(Wnd) && IsWindowEnabled(Wnd)) reinterpret_cast<std::vector<HWND>*>(List)->push_back(Wnd);
  // Always returns TRUE so the enumeration visits every window of the thread.
  return TRUE;
}

}  // namespace

// Makes the system dialog modal to the application: it disables the thread's visible, enabled
// windows, hooks the main window for help messages, and marks this as the dialog being created.
// TState's destructor undoes all of it, even if Call throws.
bool TVXCommonDialog::RunModal(const std::function<BOOL()>& Call) {
  struct TState {
    HWND Active = nullptr, Focus = nullptr;
    std::vector<HWND> Disabled;
    int HookKey = 0;
    fenv_t Env;
    ~TState() {
      // Restores the floating-point environment as it was before the call, then unhooks,
      // re-enables only the windows disabled here, and gives back activation and focus if those
      // windows are still usable.
      fesetenv(&Env);
      if (HookKey && Application) Application->UnhookMainWindow(HookKey);
      vxCreatingDialog = nullptr;
      for (HWND h : Disabled)
        if (IsWindow(h)) EnableWindow(h, TRUE);
      if (Active && IsWindow(Active)) SetActiveWindow(Active);
      if (Focus && IsWindow(Focus) && IsWindowVisible(Focus) && IsWindowEnabled(Focus)) SetFocus(Focus);
    }
  } state;
  // Saved first, before any other step can change it.
  fegetenv(&state.Env);
  state.Active = GetActiveWindow();
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectEnabled, reinterpret_cast<LPARAM>(&windows));
  for (HWND h : windows) {
    EnableWindow(h, FALSE);
    state.Disabled.push_back(h);
  }
  state.Focus = GetFocus();
  if (Application) state.HookKey = Application->HookMainWindow([this](TMessage& M) { return HandleHelpMessage(M); });
  // Set just before the call, so the hook's WM_INITDIALOG binds to this object.
  vxCreatingDialog = this;
  return Call() != FALSE;
}

// ---- the open dialog ----

TOpenVexlaneDialog::~TOpenVexlaneDialog() = default;

void TOpenVexlaneDialog::SetHistoryList(TStrings* Value) {
  // Copies the strings; a null Value just empties the history.
  FHistoryList->Clear();
  if (Value) FHistoryList->AddStrings(*Value);
}

bool TOpenVexlaneDialog::Explorer() const { return !(FOptions & VXOpenOptionBit(ofOldStyleDialog)); }

// Index n picks part 2n-1 of the '|'-split filter, the pattern of the nth pair: with
// "A|*.a|B|*.b", Index 2 gives "*.b". Indices below 1 or past the end give "".
std::string TOpenVexlaneDialog::FilterPatterns(int32_t Index) const {
  if (Index < 1) return std::string();
  int32_t part = 0;
  size_t start = 0;
  const size_t want = size_t(Index) * 2 - 1;
  for (size_t i = 0; i <= FFilter.size(); ++i) {
    if (i == FFilter.size() || FFilter[i] == '|') {
      if (size_t(part) == want) return FFilter.substr(start, i - start);
      ++part;
      start = i + 1;
    }
  }
  return std::string();
}

std::string TOpenVexlaneDialog::QueryDialog(UINT Msg) const {
  // CDM messages go to the explorer frame, the parent of the hooked child.
  HWND dlg = GetParent(FHandle);
  std::vector<char> buffer(261, '\0');
  LRESULT n = SendMessageW(dlg, Msg, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  // Starts at 261 chars; if the reply asks for more, retries once at the asked size; a reply still
  // too large, or none, gives "".
  if (n > LRESULT(buffer.size())) {
    buffer.assign(size_t(n), '\0');
    n = SendMessageW(dlg, Msg, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
  }
  if (n <= 0 || n > LRESULT(buffer.size())) return std::string();
  const std::string s(buffer.data());
  return fAnsiRun ? VXAnsiToUTF8(s) : s;
}

std::string TOpenVexlaneDialog::FileNameW() const {
  // Without a live explorer window, the name stored by the last run is returned.
  if (!FHandle || !Explorer()) return FFileNameW;
  return QueryDialog(CDM_GETFILEPATH);
}

std::string TOpenVexlaneDialog::GetCurrentSpec() const {
  if (!FHandle || !Explorer()) return FFileNameW;
  return QueryDialog(CDM_GETSPEC);
}

std::string TOpenVexlaneDialog::GetTypedFileName() const {
  if (!FHandle) return FFileNameW;
  HWND dlg = Explorer() ? GetParent(FHandle) : FHandle;
  std::vector<char> buffer(65535, '\0');
  GetDlgItemTextW(dlg, cmb13, buffer.data(), int(buffer.size()));
  // The text typed in the name box is joined to the folder of FileName(); in explorer style the
  // box belongs to the frame.
  return VXExtractFilePathW(FileName()) + std::string(buffer.data());
}

TRect TOpenVexlaneDialog::GetPlaceholderRect() const {
  TRect r{};
  if (!FHandle) return r;
  RECT rc{};
  // A classic dialog uses its whole client area; an explorer dialog uses the stc32 placeholder's
  // rectangle, mapped into the hooked window. Without a window or placeholder, the rectangle is
  // all zeros.
  if (!Explorer()) {
    GetClientRect(FHandle, &rc);
  } else {
    HWND ph = GetDlgItem(FHandle, VXStc32);
    if (!ph) return r;
    GetWindowRect(ph, &rc);
    MapWindowPoints(nullptr, FHandle, reinterpret_cast<POINT*>(&rc), 2);
  }
  return TRect{rc.left, rc.top, rc.right, rc.bottom};
}

bool TOpenVexlaneDialog::CanCloseDialog() {
  bool can = true;
  // The dialog may close unless an OnCanClose handler clears the flag.
  if (OnCanClose) OnCanClose(this, can);
  return can;
}

void TOpenVexlaneDialog::FolderChanged() {
  if (OnFolderChange) OnFolderChange(this);
}

void TOpenVexlaneDialog::TypeChanged() {
  if (OnTypeChange) OnTypeChange(this);
}

void TOpenVexlaneDialog::HandleMessage(TMessage& Message) {
  Message.Result = 0;
  // In explorer style the show event waits for CDN_INITDONE, so base handling of WM_INITDIALOG,
  // which would fire it early, is skipped.
  if (Message.Msg == WM_INITDIALOG && Explorer()) return;
  if (Message.Msg == WM_NOTIFY && Message.LParam) {
    auto* n = reinterpret_cast<OFNOTIFYW*>(Message.LParam);
    switch (n->hdr.code) {
      case CDN_TYPECHANGE: {
        if (!n->lpOFN) break;
        const int32_t index = int32_t(n->lpOFN->nFilterIndex);
        fSelType = FilterPatterns(index);
        fTypeDefExt = FirstExtension(fSelType);
        if (fAnsiRun) fTypeDefExt = VXUTF8ToAnsi(fTypeDefExt);
        // Points into the member fTypeDefExt, so the pointer stays valid after this notification
        // returns; TypeChanged fires only when the index really changed.
        n->lpOFN->lpstrDefExt = fTypeDefExt.c_str();
        if (index != FCurrentFilterIndex) {
          FCurrentFilterIndex = index;
          TypeChanged();
        }
        break;
      }
      case CDN_FILEOK: {
        // Names are collected so OnCanClose can inspect them, then cleared; a successful run
        // collects them again from the final record.
        if (n->lpOFN) CollectFileNames(*n->lpOFN, fAnsiRun);
        const bool can = CanCloseDialog();
        FFiles->Clear();
        FFilesW->Clear();
        if (!can) {
          Message.Result = 1;
          // A dialog procedure's reply travels in DWLP_MSGRESULT; a 1 there keeps the dialog open,
          // and returning skips base handling.
          SetWindowLongPtrW(FHandle, DWLP_MSGRESULT, 1);
          return;
        }
        break;
      }
      case CDN_FOLDERCHANGE:
        FolderChanged();
        break;
      case CDN_SELCHANGE:
        SelectionChanged();
        break;
      case CDN_INITDONE:
        fSelType = FilterPatterns(FCurrentFilterIndex);
        if (fWatchTimer) fWatchTimer->SetEnabled(true);
        NotifyShow();
        break;
      default:
        break;
    }
  }
  // Every message still reaches the base handler for default processing and the folder-view
  // command.
  TVXCommonDialog::HandleMessage(Message);
}

void TOpenVexlaneDialog::CollectFileNames(const OPENFILENAMEW& Ofn, bool Ansi) {
  if (!Ofn.lpstrFile) return;
  auto Text = [&](const std::string& S) { return Ansi ? VXAnsiToUTF8(S) : S; };
  const bool multi = (FOptions & VXOpenOptionBit(ofAllowMultiSelect)) != 0;
  // Matches fFileBuffer's size of nMaxFile+2, so scanning never runs past the buffer.
  const size_t limit = size_t(Ofn.nMaxFile) + 2;
  auto Item = [&](size_t At) {
    size_t e = At;
    while (e < limit && Ofn.lpstrFile[e]) ++e;
    return std::string(Ofn.lpstrFile + At, e - At);
  };
  if (!multi) {
    FFileNameW = Text(Item(0));
    FFiles->Add(FFileNameW);
    FFilesW->Add(FFileNameW);
    return;
  }
  std::vector<std::string> items;
  // A classic multi-select reply is one space-separated string; an explorer reply is
  // NUL-separated, ending in an empty item. The loops keep no empty items, so name[0] below always
  // exists.
  if (!Explorer()) {
    const std::string all = Item(0);
    size_t start = 0;
    for (size_t i = 0; i <= all.size(); ++i) {
      if (i == all.size() || all[i] == ' ') {
        if (i > start) items.push_back(all.substr(start, i - start));
        start = i + 1;
      }
    }
  } else {
    for (size_t at = 0; at < limit;) {
      const std::string it = Item(at);
      if (it.empty()) break;
      items.push_back(it);
      at += it.size() + 1;
    }
  }
  if (items.empty()) return;
  // One item is a full path; with more, the first is the folder and "C:/pics\0a.jpg\0b.jpg\0\0"
  // gives "C:/pics/a.jpg" and "C:/pics/b.jpg". A name starting with '/' is kept as it is.
  if (items.size() == 1) {
    FFiles->Add(Text(items[0]));
    FFilesW->Add(Text(items[0]));
  } else {
    std::string folder = Text(items[0]);
    if (folder.empty() || folder.back() != '/') folder += '/';
    for (size_t i = 1; i < items.size(); ++i) {
      const std::string name = Text(items[i]);
      const std::string full = name[0] == '/' ? name : folder + name;
      FFiles->Add(full);
      FFilesW->Add(full);
    }
  }
  FFileNameW = FFilesW->Strings(0);
}

bool TOpenVexlaneDialog::RunSystemDialog(BOOL (*SystemFunction)(OPENFILENAMEW*), bool Ansi) {
  fPlayButton->SetVisible(!fAlwaysAnimate);
  fSelectedFrame = 0;
  FFiles->Clear();
  FFilesW->Clear();
  OPENFILENAMEW ofn;
  OpenFileNameExShadow = &ofn;
  OSVERSIONINFOEXW version;
  version.dwOSVersionInfoSize = OSVERSIONINFOW_SIZE;
  GetVersionExW(version);
  // NT 5 and later, or 9x 4.90 and later, get the larger record size.
  const bool newRecord = (version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion >= 5) ||
                         (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS && version.dwMajorVersion >= 4 &&
                          version.dwMinorVersion >= 90);
  ofn.lStructSize = newRecord ? OPENFILENAME_SIZE_VERSION_500 : OPENFILENAME_SIZE_VERSION_400;
  ofn.hInstance = nullptr;
  const bool multi = (FOptions & VXOpenOptionBit(ofAllowMultiSelect)) != 0;
  ofn.nMaxFile = multi ? 65519 : 260;

  // The preset name's extension chooses the starting filter; failing that, FFilterDefault does,
  // and a 0 result falls back to the first entry.
  if (!FFileNameW.empty())
    FFilterIndex = FindFilterIndex(Lower(FileExt(FFileNameW)));
  else if (FFilterDefault > 0)
    FFilterIndex = FilterIndexOfFileType(FFilterDefault);
  if (FFilterIndex == 0) FFilterIndex = 1;
  ofn.nFilterIndex = DWORD(FFilterIndex);
  FCurrentFilterIndex = FFilterIndex;

  auto Out = [&](const std::string& S) { return Ansi ? VXUTF8ToAnsi(S) : S; };
  fAnsiRun = Ansi;
  fFilterBuffer = Out(FFilter);
  for (char& c : fFilterBuffer)
    if (c == '|') c = '\0';
  // The buffers are members, so the pointers stored in ofn stay valid through the modal run and
  // its notifications.
  fFilterBuffer += '\0';  // with the string's own, the list ends in two NULs
  ofn.lpstrFilter = FFilter.empty() ? nullptr : fFilterBuffer.c_str();
  fFileBuffer.assign(size_t(ofn.nMaxFile) + 2, '\0');
  const std::string preset = Out(FFileNameW);
  // The preset is cut to nMaxFile chars; the two extra NULs keep the buffer terminated.
  std::copy_n(preset.begin(), std::min<size_t>(preset.size(), ofn.nMaxFile), fFileBuffer.begin());
  ofn.lpstrFile = fFileBuffer.data();
  fInitialDirBuffer = Out(FInitialDir);
  fTitleBuffer = Out(FTitle);
  ofn.lpstrInitialDir = fInitialDirBuffer.c_str();
  ofn.lpstrTitle = fTitleBuffer.c_str();

  ofn.Flags = OFN_ENABLEHOOK;
  // Option bit i sets kOptionFlags[i]; the hook flag is always on.
  for (size_t i = 0; i < std::size(kOptionFlags); ++i)
    if (FOptions & (1u << i)) ofn.Flags |= kOptionFlags[i];
  // The XOR flips OFN_EXPLORER, so explorer style results unless the option at that flag's ordinal
  // was set.
  ofn.Flags ^= OFN_EXPLORER;  // the system has the new-style controls
  const bool explorer = (ofn.Flags & OFN_EXPLORER) != 0;

  std::string ext = FDefaultExt;
  // Default extension: FDefaultExt; for classic dialogs, the preset name's extension without its
  // dot; then the current filter's first extension.
  if (ext.empty() && !explorer) {
    ext = FileExt(FFileNameW);
    if (!ext.empty()) ext.erase(0, 1);
  }
  if (ext.empty()) ext = FirstExtension(FilterPatterns(FCurrentFilterIndex));
  fDefExtBuffer = Out(ext);
  ofn.lpstrDefExt = fDefExtBuffer.c_str();
  ofn.lpfnHook = explorer ? VXExplorerDialogHook : VXClassicDialogHook;
  if (!FTemplate.empty()) {
    ofn.Flags |= OFN_ENABLETEMPLATE;
    fTemplateBuffer = Out(FTemplate);
    ofn.lpTemplateName = fTemplateBuffer.c_str();
  }
  ofn.hwndOwner = Application ? Application->Handle() : VXOwnerWindowHandle(Owner());

  struct TEnd {
    TOpenVexlaneDialog* D;
    // Runs on every exit, throws included.
    ~TEnd() {
      D->OpenFileNameExShadow = nullptr;
      D->fAnsiRun = false;
    }
  } end{this};
  OPENFILENAMEW* used = &ofn;
  OPENFILENAMEW ex;
  // Except on Windows 98, the extended record carries the places-bar flag; afterwards its results
  // are copied back into ofn, keeping ofn's size, so the code below reads one record.
  if (VXGetGlobalSettings()->OpSys() != vxosWin98) {
    ex = ofn;
    ex.lStructSize = OPENFILENAME_SIZE_VERSION_500;
    ex.FlagsEx = ShowPlacesBar() ? 0 : OFN_EX_NOPLACESBAR;
    used = &ex;
    OpenFileNameExShadow = &ex;
  }
  const bool result = RunModal([&] { return SystemFunction(used); });
  if (used == &ex) {
    const DWORD size = ofn.lStructSize;
    ofn = ex;
    ofn.lStructSize = size;
  }
  if (result) {
    // On success, names are collected, the extension-different and read-only bits mirror the
    // returned flags, and the chosen filter is kept for the next run.
    CollectFileNames(ofn, Ansi);
    if (ofn.Flags & OFN_EXTENSIONDIFFERENT)
      FOptions |= VXOpenOptionBit(ofExtensionDifferent);
    else
      FOptions &= ~VXOpenOptionBit(ofExtensionDifferent);
    if (ofn.Flags & OFN_READONLY)
      FOptions |= VXOpenOptionBit(ofReadOnly);
    else
      FOptions &= ~VXOpenOptionBit(ofReadOnly);
    FFilterIndex = int32_t(ofn.nFilterIndex);
  }
  return result;
}

bool TOpenVexlaneDialog::Execute() {
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  // The larger template goes with the large preview size.
  FTemplate = FPreviewSize == vxspLarge ? "IDD_VXTEMPLATE2" : "IDD_VXTEMPLATE";
  // However the run ends: the end event, and the panels leave the dialog.
  struct TEnd {
    TOpenVexlaneDialog* D;
    // Fires the destroy event and detaches the panels however the run ends.
    ~TEnd() {
      if (D->OnDestroyCustomControls) D->OnDestroyCustomControls(D);
      D->DetachPanels();
    }
  } end{this};
  SetPreviewCaptions();
  fPreviewCheck->SetVisible(true);
  if (fAutoSetFilter) FFilter = BuildStrFilter(fAutoSetFilterFileType, false);
  const bool ansi = !VXGetGlobalSettings()->UnicodeOS();
  // Systems without Unicode get the ANSI function, and strings are converted both ways.
  return RunSystemDialog(ansi ? GetOpenFileNameA : GetOpenFileNameW, ansi);
}

std::vector<std::string> VXDialogFileNames(const TOpenVexlaneDialog& Dialog) {
  std::vector<std::string> names;
  if (TStrings* files = Dialog.Files())
    for (int i = 0; i < files->Count(); ++i) names.push_back(files->Strings(i));
  // Falls back to the single name when the Files list is empty.
  if (names.empty() && !Dialog.FileNameW().empty()) names.push_back(Dialog.FileNameW());
  return names;
}

// ---- the I/O component's open dialog ----

void VXApplyFileDialogSetup(TOpenVexlaneDialog& Dialog, const TVXFileDialogSetup& V) {
  // Auto filtering is only ever turned off here, and the given filter is used only then; sizing is
  // only ever added, and an empty title keeps the current one.
  Dialog.SetInitialDir(V.InitialDir);
  Dialog.SetFileName(V.FileName);
  Dialog.SetAlwaysAnimate(V.AlwaysAnimate);
  if (V.EnableSizing) Dialog.SetOptions(Dialog.Options() | VXOpenOptionBit(ofEnableSizing));
  if (!V.AutoSetFilter) {
    Dialog.SetAutoSetFilter(false);
    Dialog.SetFilter(V.Filter);
  }
  Dialog.SetAutoSetFilterFileType(V.AutoSetFilterFileType);
  Dialog.SetPreviewBorderStyle(V.PreviewBorderStyle);
  Dialog.SetFilterDefault(V.FilterDefault);
  Dialog.SetFilterIndex(V.FilterIndex);
  Dialog.SetAutoAdjustDPI(V.AutoAdjustDPI);
  Dialog.SetFilteredAdjustDPI(V.FilteredAdjustDPI);
  Dialog.SetExtendedFilters(V.ExtendedFilters);
  if (!V.Title.empty()) Dialog.SetTitle(V.Title);
}

namespace {

class TOpenDialogSeam final : public TVXIOFileDialog {
 public:
  // Adapts the open dialog to the I/O component's file-dialog interface, owning the dialog for its
  // whole life.
  explicit TOpenDialogSeam(TComponent* Owner) : fDialog(std::make_unique<TOpenVexlaneDialog>(Owner)) {}
  void Setup(const TVXFileDialogSetup& V) override {
    VXApplyFileDialogSetup(*fDialog, V);
    if (V.MultiSelect) fDialog->SetOptions(fDialog->Options() | VXOpenOptionBit(ofAllowMultiSelect));
    // The image to open must be there: a name that is not stays in the
    // dialog with the platform's message.
    fDialog->SetOptions(fDialog->Options() | VXOpenOptionBit(ofPathMustExist) | VXOpenOptionBit(ofFileMustExist));
  }
  bool Execute() override { return fDialog->Execute(); }
  std::string FileNameW() const override { return fDialog->FileNameW(); }
  int32_t SelectedFrame() const override { return fDialog->SelectedFrame(); }
  std::vector<std::string> FileNames() const override { return VXDialogFileNames(*fDialog); }

 private:
  std::unique_ptr<TOpenVexlaneDialog> fDialog;
};

}  // namespace

void VXRegisterOpenDialogSeam() {
  // Fills the I/O hooks' open-dialog factory, so each call makes a new adapter for the given
  // owner.
  VXIODialogHooks.CreateOpenDialog = [](TComponent* Owner) -> std::unique_ptr<TVXIOFileDialog> {
    return std::make_unique<TOpenDialogSeam>(Owner);
  };
}
