// The file dialogs on a display: the standard controls a person uses, built
// into the platform's dialog window (its name box, shell view and places
// bar) around the caller's template child.
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>

#include "gui/ctrlpaint.h"
#include "gui/display_dialogs.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/makecontrol.h"
#include "gui/stdctrls.h"
#include "winui/win_filedlg.h"
#include "winui/win_input.h"

namespace {

using VXHeadless::TVXFileDialogRun;

// The shell view's commands that choose a view mode (two generations of
// the platform's ids): details, list; every other view command shows icons.
bool IsDetailsCommand(WPARAM c) { return c == 0x702C || c == 0x704B; }
bool IsListCommand(WPARAM c) { return c == 0x702B || c == 0x7051 || c == 0x7029 || c == 0x7050; }
bool IsViewCommand(WPARAM c) { return c >= 0x7029 && c <= 0x7051; }

enum TViewMode { vmList, vmDetails, vmIcons };

// The details view's columns, in their order, and what a header click
// sorts by.
enum TColumn { colName, colSize, colType, colDate };
constexpr const char* kColumnCaptions[] = {"Name", "Size", "Type", "Date modified"};
// The widths of the columns after the name (the name takes the rest).
constexpr int kColumnWidths[] = {0, 80, 110, 130};
constexpr int kHeaderHeight = 20;

struct TEntry {
  std::string Name;
  bool Folder = false;
  uint64_t Size = 0;
  time_t Modified = 0;
};

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Whether Name matches one of the ";"-separated patterns (any case).
bool Matches(const std::string& Name, const std::string& Patterns) {
  size_t i = 0;
  while (i <= Patterns.size()) {
    size_t e = Patterns.find(';', i);
    if (e == std::string::npos) e = Patterns.size();
    std::string p = Patterns.substr(i, e - i);
    p.erase(0, p.find_first_not_of(' '));
    while (!p.empty() && p.back() == ' ') p.pop_back();
    // "*.*" takes names without a dot too, as the platform's does.
    if (p == "*.*" || p == "*") return true;
    if (!p.empty() && fnmatch(Lower(p).c_str(), Lower(Name).c_str(), FNM_PERIOD) == 0) return true;
    i = e + 1;
  }
  return false;
}

std::string SizeText(uint64_t Bytes) {
  char b[32];
  if (Bytes < 1024)
    std::snprintf(b, sizeof b, "%llu bytes", static_cast<unsigned long long>(Bytes));
  else if (Bytes < 1024ull * 1024)
    std::snprintf(b, sizeof b, "%llu KB", static_cast<unsigned long long>((Bytes + 1023) / 1024));
  else
    std::snprintf(b, sizeof b, "%.1f MB", double(Bytes) / (1024.0 * 1024.0));
  return b;
}

std::string DateText(time_t T) {
  std::tm tm{};
  localtime_r(&T, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%d %H:%M", &tm);
  return b;
}

// The type column's text: a folder, or the extension's file kind.
std::string TypeText(const TEntry& E) {
  if (E.Folder) return "File folder";
  const size_t dot = E.Name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == E.Name.size()) return "File";
  std::string ext = E.Name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ext + " File";
}

// Text cut at a character boundary and ended by "..." so that it fits
// Width pixels on the canvas (only "..." or less when nothing else fits).
std::string FitText(TCanvas* C, const std::string& Text, int Width) {
  if (C->TextWidth(Text) <= Width) return Text;
  const std::string dots = "...";
  std::string cut = Text;
  while (!cut.empty()) {
    // Drop one UTF-8 character (its continuation bytes first).
    do cut.pop_back();
    while (!cut.empty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80);
    if (C->TextWidth(cut + dots) <= Width) return cut + dots;
  }
  return C->TextWidth(dots) <= Width ? dots : std::string();
}

// The details view's order: folders before files, each by the column, the
// name breaking ties (and deciding a name sort) without regard to case.
void SortEntries(std::vector<TEntry>& Entries, TColumn By, bool Descending) {
  auto cmp = [By, Descending](const TEntry& a, const TEntry& b) {
    if (a.Folder != b.Folder) return a.Folder;
    int c = 0;
    if (By == colSize && a.Size != b.Size) c = a.Size < b.Size ? -1 : 1;
    if (By == colType && c == 0) c = Lower(TypeText(a)).compare(Lower(TypeText(b)));
    if (By == colDate && a.Modified != b.Modified) c = a.Modified < b.Modified ? -1 : 1;
    if (c == 0) c = Lower(a.Name).compare(Lower(b.Name));
    if (c == 0) c = a.Name.compare(b.Name);
    return Descending ? c > 0 : c < 0;
  };
  std::stable_sort(Entries.begin(), Entries.end(), cmp);
}

std::string Parent(const std::string& Folder) {
  const size_t p = Folder.rfind('/');
  if (p == std::string::npos || Folder == "/") return Folder;
  return p == 0 ? std::string("/") : Folder.substr(0, p);
}

class TShownFileDialog {
 public:
  explicit TShownFileDialog(TVXFileDialogRun& Run) : fRun(Run), fOwner(std::make_unique<TComponent>(nullptr)) {}
  void Execute();

 private:
  void Build();
  // The controls in their places for the dialog's size now.
  void Place();
  void FillFolders();
  void FillFiles();
  void SetViewMode(TViewMode Mode);
  // The header (details view only) and the list in the shell view's area.
  void LayOutList();
  void SortBy(TColumn Column);
  // The header's captions, an arrow on the column sorted by.
  void ShowSortColumn();
  // The entries in their order into the list, keeping the chosen ones.
  void ShowEntries();
  void DrawEntry(int Index, const TRect& R, TOwnerDrawState State);
  void Open(int Index);   // a double click or Enter on an entry
  void Accept();          // Open or Save
  void SelectionChanged();
  // Tab and Shift+Tab between the controls, Escape, Enter.
  bool DialogKey(TWinControl* From, WORD& Key, TShiftState Shift);
  template <class T>
  T* Make(HWND Parent, const std::string& Name, int X, int Y, int W, int H) {
    T* c = new T(fOwner.get());
    c->SetName(Name);
    c->SetBounds(X, Y, W, H);
    c->SetParentWindow(Parent);
    // A control in a window of the platform makes its own window at once.
    c->HandleNeeded();
    return c;
  }
  template <class T>
  T* MakeIn(TWinControl* Parent, const std::string& Name, int X, int Y, int W, int H) {
    return VXMakeControl<T>(fOwner.get(), Parent, Name, X, Y, W, H);
  }

  TVXFileDialogRun& fRun;
  std::unique_ptr<TComponent> fOwner;
  TPanel* pnlTop = nullptr;
  TPanel* pnlBottom = nullptr;
  TComboBox* cbxFolder = nullptr;
  TButton* btnUp = nullptr;
  TComboBox* cbxView = nullptr;
  TListBox* lbxFiles = nullptr;
  TEdit* edtName = nullptr;
  TComboBox* cbxType = nullptr;
  TButton* btnOK = nullptr;
  TButton* btnCancel = nullptr;
  std::vector<TButton*> fPlaces;
  TPanel* fHeader[4] = {};
  TRect fListArea{};
  TColumn fSortColumn = colName;
  bool fSortDescending = false;
  std::vector<TWinControl*> fTabOrder;
  std::vector<TEntry> fEntries;
  std::vector<std::string> fFolderPaths;
  TViewMode fMode = vmList;
  bool fFilling = false;
};

// Where the shell view is in the dialog, and the standard area.
struct TStandardPlaces {
  RECT Area{}, View{};
  int ViewX = 0, ViewW = 0, ViewH = 0;
};

TStandardPlaces StandardPlaces(TVXFileDialogRun& Run) {
  TStandardPlaces p;
  p.Area = Run.StandardArea();
  if (HWND v = Run.ShellView()) {
    GetWindowRect(v, &p.View);
    MapWindowPoints(nullptr, Run.Window(), reinterpret_cast<POINT*>(&p.View), 2);
  } else {
    p.View = RECT{p.Area.left + 8, p.Area.top + 40, p.Area.right - 8, p.Area.bottom - 76};
  }
  p.ViewX = int(p.View.left - p.Area.left);
  p.ViewW = int(p.View.right - p.View.left);
  p.ViewH = int(p.View.bottom - p.View.top);
  return p;
}

void TShownFileDialog::Place() {
  const TStandardPlaces p = StandardPlaces(fRun);
  const int areaW = int(p.Area.right - p.Area.left), viewX = p.ViewX, viewW = p.ViewW;
  pnlTop->SetBounds(int(p.Area.left), int(p.Area.top), areaW, int(p.View.top - p.Area.top));
  // Beside the label even without a places bar under it.
  const int folderX = std::max(viewX, 96);
  cbxFolder->SetBounds(folderX, 8, viewX + viewW - 36 - 96 - folderX, 24);
  btnUp->SetBounds(viewX + viewW - 36 - 90, 7, 32, 25);
  cbxView->SetBounds(viewX + viewW - 90, 8, 90, 24);
  // The list (and in the details view its header) fills the view's area.
  const int listX = fRun.ShellView() ? 0 : int(p.View.left), listY = fRun.ShellView() ? 0 : int(p.View.top);
  fListArea = TRect{listX, listY, listX + viewW, listY + p.ViewH};
  LayOutList();
  // The rows under the view: the name and the type grow with it, Open or
  // Save and Cancel keep to the right.
  const int bottomTop = int(p.View.bottom);
  pnlBottom->SetBounds(int(p.Area.left), bottomTop, areaW, int(p.Area.bottom) - bottomTop);
  const int boxX = viewX + 96, boxW = viewW - 96 - 96, buttonX = viewX + viewW - 84;
  edtName->SetBounds(boxX, 10, boxW, 24);
  btnOK->SetBounds(buttonX, 9, 84, 26);
  cbxType->SetBounds(boxX, 42, boxW, 24);
  btnCancel->SetBounds(buttonX, 41, 84, 26);
  lbxFiles->Invalidate();
}

void TShownFileDialog::Build() {
  const HWND main = fRun.Window();
  const TStandardPlaces sp = StandardPlaces(fRun);
  const RECT area = sp.Area, view = sp.View;
  const int areaW = int(area.right - area.left);
  const int viewX = sp.ViewX, viewW = sp.ViewW, viewH = sp.ViewH;

  // The row above the view: the folder, Up and the view mode.
  pnlTop = Make<TPanel>(main, "pnlTop", int(area.left), int(area.top), areaW, int(view.top - area.top));
  pnlTop->SetBevelOuter(bvNone);
  pnlTop->SetCaption("");
  auto* lblLookIn = MakeIn<TLabel>(pnlTop, "lblLookIn", 8, 12, 80, 16);
  lblLookIn->SetCaption(fRun.IsSave() ? "Save in:" : "Look in:");
  // Beside the label even without a places bar under it.
  const int folderX = std::max(viewX, 96);
  cbxFolder = MakeIn<TComboBox>(pnlTop, "cbxFolder", folderX, 8, viewX + viewW - 36 - 96 - folderX, 24);
  cbxFolder->SetStyle(csDropDownList);
  cbxFolder->SetDropDownCount(12);
  cbxFolder->OnChange = [this](void*) {
    const int i = cbxFolder->ItemIndex();
    if (!fFilling && i >= 0 && size_t(i) < fFolderPaths.size()) fRun.ChangeFolder(fFolderPaths[size_t(i)]);
  };
  btnUp = MakeIn<TButton>(pnlTop, "btnUp", viewX + viewW - 36 - 90, 7, 32, 25);
  btnUp->SetCaption("Up");
  btnUp->OnClick = [this](void*) { fRun.ChangeFolder(Parent(fRun.Folder())); };
  cbxView = MakeIn<TComboBox>(pnlTop, "cbxView", viewX + viewW - 90, 8, 90, 24);
  cbxView->SetStyle(csDropDownList);
  for (const char* m : {"List", "Details", "Icons"}) cbxView->Items()->Add(m);
  cbxView->SetItemIndex(0);
  cbxView->OnChange = [this](void*) {
    if (!fFilling) SetViewMode(TViewMode(std::max(0, cbxView->ItemIndex())));
  };

  // The files and folders.
  HWND viewParent = fRun.ShellView() ? fRun.ShellView() : main;
  // The details view's column headers: a click sorts by the column, a
  // second click on it the other way round. Made before the list, which
  // so stays the view's first child.
  for (int i = 0; i < 4; ++i) {
    TPanel* h = Make<TPanel>(viewParent, std::string("hdr") + (i == 0 ? "Name" : i == 1 ? "Size" : i == 2 ? "Type" : "Date"),
                             0, 0, 10, kHeaderHeight);
    h->SetBevelOuter(bvRaised);
    h->SetAlignment(taLeftJustify);
    h->SetVisible(false);
    h->OnClick = [this, i](void*) { SortBy(TColumn(i)); };
    fHeader[i] = h;
  }
  ShowSortColumn();
  lbxFiles = Make<TListBox>(viewParent, "lbxFiles", fRun.ShellView() ? 0 : int(view.left),
                            fRun.ShellView() ? 0 : int(view.top), viewW, viewH);
  lbxFiles->SetStyle(lbOwnerDrawFixed);
  lbxFiles->SetItemHeight(18);
  lbxFiles->SetTabStop(true);
  lbxFiles->SetMultiSelect((fRun.Flags() & OFN_ALLOWMULTISELECT) != 0);
  lbxFiles->OnDrawItem = [this](void*, int Index, const TRect& R, TOwnerDrawState State) {
    DrawEntry(Index, R, State);
  };
  lbxFiles->OnClick = [this](void*) { SelectionChanged(); };
  lbxFiles->OnDblClick = [this](void*) { Open(lbxFiles->ItemIndex()); };
  fListArea = TRect{lbxFiles->Left(), lbxFiles->Top(), lbxFiles->Left() + viewW, lbxFiles->Top() + viewH};

  // The places bar.
  if (HWND bar = fRun.PlacesBar()) {
    RECT b{};
    GetClientRect(bar, &b);
    const char* home = std::getenv("HOME");
    const std::string h = home && *home ? home : "/";
    const std::pair<const char*, std::string> places[] = {
        {"Home", h}, {"Desktop", h + "/Desktop"}, {"Documents", h + "/Documents"}, {"Pictures", h + "/Pictures"},
        {"Computer", "/"}};
    int y = 0;
    for (const auto& [caption, path] : places) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      if (y + 40 > b.bottom) break;
      auto* p = Make<TButton>(bar, std::string("btnPlace") + caption, 0, y, int(b.right), 40);
      p->SetCaption(caption);
      p->SetTabStop(true);
      const std::string to = path;
      p->OnClick = [this, to](void*) { fRun.ChangeFolder(to); };
      fPlaces.push_back(p);
      y += 44;
    }
  }

  // The rows under the view: the name, the type, Open or Save, Cancel.
  const int bottomTop = int(view.bottom);
  pnlBottom = Make<TPanel>(main, "pnlBottom", int(area.left), bottomTop, areaW, int(area.bottom) - bottomTop);
  pnlBottom->SetBevelOuter(bvNone);
  pnlBottom->SetCaption("");
  const int boxX = viewX + 96, boxW = viewW - 96 - 96, buttonX = viewX + viewW - 84;
  auto* lblName = MakeIn<TLabel>(pnlBottom, "lblName", viewX, 14, 90, 16);
  lblName->SetCaption("File name:");
  edtName = MakeIn<TEdit>(pnlBottom, "edtName", boxX, 10, boxW, 24);
  {
    const int n = GetWindowTextLengthW(fRun.NameBox());
    std::string t(size_t(n) + 1, '\0');
    GetWindowTextW(fRun.NameBox(), t.data(), n + 1);
    t.resize(size_t(n));
    edtName->SetText(t);
  }
  edtName->OnChange = [this](void*) {
    if (!fFilling) fRun.TypeName(edtName->Text());
  };
  btnOK = MakeIn<TButton>(pnlBottom, "btnOK", buttonX, 9, 84, 26);
  btnOK->SetCaption(fRun.IsSave() ? "&Save" : "&Open");
  btnOK->SetDefault(true);
  btnOK->OnClick = [this](void*) { Accept(); };
  auto* lblType = MakeIn<TLabel>(pnlBottom, "lblType", viewX, 46, 90, 16);
  lblType->SetCaption(fRun.IsSave() ? "Save as type:" : "Files of type:");
  cbxType = MakeIn<TComboBox>(pnlBottom, "cbxType", boxX, 42, boxW, 24);
  cbxType->SetStyle(csDropDownList);
  for (const auto& [description, patterns] : fRun.Filters()) cbxType->Items()->Add(description);
  if (cbxType->Items()->Count() > 0)
    cbxType->SetItemIndex(std::clamp(fRun.FilterIndex(), 1, cbxType->Items()->Count()) - 1);
  cbxType->OnChange = [this](void*) {
    if (fFilling || cbxType->ItemIndex() < 0) return;
    fRun.SelectFilter(cbxType->ItemIndex() + 1);
    FillFiles();
  };
  btnCancel = MakeIn<TButton>(pnlBottom, "btnCancel", buttonX, 41, 84, 26);
  btnCancel->SetCaption("Cancel");
  btnCancel->OnClick = [this](void*) { fRun.Cancel(); };

  // The places bar comes between the row above the list and the list, as
  // its buttons stand on screen.
  fTabOrder = {edtName, cbxType, btnOK, btnCancel, cbxFolder, btnUp, cbxView};
  fTabOrder.insert(fTabOrder.end(), fPlaces.begin(), fPlaces.end());
  fTabOrder.push_back(lbxFiles);
  for (TWinControl* c : fTabOrder)
    c->OnKeyDown = [this, c](void*, WORD& Key, TShiftState Shift) {
      if (DialogKey(c, Key, Shift)) Key = 0;
    };

  TVXFileDialogRun::TWatch watch;
  watch.FolderChanged = [this] {
    FillFolders();
    FillFiles();
  };
  watch.NameChanged = [this] {
    const int n = GetWindowTextLengthW(fRun.NameBox());
    std::string t(size_t(n) + 1, '\0');
    GetWindowTextW(fRun.NameBox(), t.data(), n + 1);
    t.resize(size_t(n));
    if (edtName->Text() != t) {
      fFilling = true;
      edtName->SetText(t);
      fFilling = false;
    }
  };
  watch.ViewCommand = [this](WPARAM c) {
    if (!IsViewCommand(c)) return;
    SetViewMode(IsDetailsCommand(c) ? vmDetails : IsListCommand(c) ? vmList : vmIcons);
  };
  watch.LaidOut = [this] { Place(); };
  // The commands sent before the window was built.
  for (WPARAM c : fRun.ViewCommands()) watch.ViewCommand(c);
  fRun.Watch(std::move(watch));
  // The name box itself stays hidden: the edit box above shows its text.
  ShowWindow(fRun.NameBox(), SW_HIDE);
}

void TShownFileDialog::FillFolders() {
  fFilling = true;
  fFolderPaths.clear();
  cbxFolder->Items()->Clear();
  const std::string folder = fRun.Folder();
  // The folder and each folder above it, the root first.
  std::vector<std::string> chain;
  for (std::string f = folder;; f = Parent(f)) {
    chain.insert(chain.begin(), f);
    if (f == "/" || Parent(f) == f) break;
  }
  for (size_t i = 0; i < chain.size(); ++i) {
    const std::string& f = chain[i];
    const std::string name = f == "/" ? "/" : f.substr(f.rfind('/') + 1);
    cbxFolder->Items()->Add(std::string(i * 2, ' ') + name);
    fFolderPaths.push_back(f);
  }
  cbxFolder->SetItemIndex(int(chain.size()) - 1);
  btnUp->SetEnabled(folder != "/");
  fFilling = false;
}

void TShownFileDialog::FillFiles() {
  const std::string folder = fRun.Folder();
  const auto filters = fRun.Filters();
  const int fi = fRun.FilterIndex();
  const std::string patterns =
      fi >= 1 && size_t(fi) <= filters.size() ? filters[size_t(fi) - 1].second : std::string("*.*");
  const bool hidden = (fRun.Flags() & OFN_FORCESHOWHIDDEN) != 0;
  std::vector<TEntry> folders, files;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied, ec),
       end;
       !ec && it != end; it.increment(ec)) {
    TEntry e;
    e.Name = it->path().filename().string();
    if (e.Name.empty() || (e.Name[0] == '.' && !hidden)) continue;
    struct stat st;
    if (stat(it->path().c_str(), &st) != 0) continue;
    e.Folder = S_ISDIR(st.st_mode);
    e.Size = uint64_t(st.st_size);
    e.Modified = st.st_mtime;
    if (e.Folder)
      folders.push_back(e);
    else if (Matches(e.Name, patterns))
      files.push_back(e);
  }
  fEntries = folders;
  fEntries.insert(fEntries.end(), files.begin(), files.end());
  SortEntries(fEntries, fSortColumn, fSortDescending);
  lbxFiles->Items()->Clear();
  ShowEntries();
  lbxFiles->SetItemIndex(-1);
  lbxFiles->SetTopIndex(0);
}

void TShownFileDialog::ShowEntries() {
  // The chosen entries by name, chosen again at their new places.
  std::vector<std::string> chosen;
  std::string current;
  for (int i = 0; i < lbxFiles->Count(); ++i)
    if (lbxFiles->MultiSelect() ? lbxFiles->Selected(i) : i == lbxFiles->ItemIndex())
      chosen.push_back(lbxFiles->Items()->Strings(i));
  if (lbxFiles->ItemIndex() >= 0) current = lbxFiles->Items()->Strings(lbxFiles->ItemIndex());
  const int top = lbxFiles->TopIndex();
  lbxFiles->Items()->BeginUpdate();
  lbxFiles->Items()->Clear();
  for (const TEntry& e : fEntries) lbxFiles->Items()->Add(e.Name);
  lbxFiles->Items()->EndUpdate();
  lbxFiles->SetTopIndex(top);
  for (int i = 0; i < lbxFiles->Count(); ++i) {
    const std::string& name = fEntries[size_t(i)].Name;
    if (name == current) lbxFiles->SetItemIndex(i);
  }
  if (lbxFiles->MultiSelect())
    for (int i = 0; i < lbxFiles->Count(); ++i)
      if (std::find(chosen.begin(), chosen.end(), fEntries[size_t(i)].Name) != chosen.end()) lbxFiles->SetSelected(i, true);
  // The bar may have come or gone with the items: the header follows.
  if (fMode == vmDetails) LayOutList();
  lbxFiles->Invalidate();
}

void TShownFileDialog::ShowSortColumn() {
  for (int i = 0; i < 4; ++i)
    fHeader[i]->SetCaption(std::string(kColumnCaptions[i]) +
                           (i == int(fSortColumn) ? (fSortDescending ? " \xE2\x96\xBC" : " \xE2\x96\xB2") : ""));
}

void TShownFileDialog::SortBy(TColumn Column) {
  fSortDescending = Column == fSortColumn ? !fSortDescending : false;
  fSortColumn = Column;
  ShowSortColumn();
  SortEntries(fEntries, fSortColumn, fSortDescending);
  ShowEntries();
}

void TShownFileDialog::LayOutList() {
  const bool details = fMode == vmDetails;
  const int w = fListArea.Right - fListArea.Left;
  const int top = fListArea.Top + (details ? kHeaderHeight : 0);
  lbxFiles->SetBounds(fListArea.Left, top, w, std::max(0, fListArea.Bottom - top));
  // The header over the columns the rows draw (their right end is the
  // item's, inside the list's edge); the last one reaches over the bar.
  const int rowRight = lbxFiles->ItemRect(0).Right;
  int x = rowRight;
  for (int i = 3; i >= 0; --i) {
    const int cw = i == 0 ? x : std::min(x, kColumnWidths[i]);
    x -= cw;
    fHeader[i]->SetBounds(fListArea.Left + x, fListArea.Top, i == 3 ? w - x : cw, kHeaderHeight);
    fHeader[i]->SetVisible(details);
  }
}

void TShownFileDialog::SetViewMode(TViewMode Mode) {
  fMode = Mode;
  lbxFiles->SetItemHeight(Mode == vmIcons ? 36 : 18);
  fFilling = true;
  cbxView->SetItemIndex(int(Mode));
  fFilling = false;
  LayOutList();
  lbxFiles->Invalidate();
}

void TShownFileDialog::DrawEntry(int Index, const TRect& R, TOwnerDrawState State) {
  if (Index < 0 || size_t(Index) >= fEntries.size()) return;
  const TEntry& e = fEntries[size_t(Index)];
  TCanvas* c = lbxFiles->Canvas();
  const bool selected = (State & VXOwnerDrawBit(odSelected)) != 0;
  vxpaint::Fill(c, R, selected ? clHighlight : clWindow);
  // A folder: a tabbed yellow folder; a file: a page with a folded corner.
  const int s = fMode == vmIcons ? 32 : 16;
  const int x = R.Left + 2, y = R.Top + (R.Bottom - R.Top - s) / 2;
  c->Pen()->SetColor(clBlack);
  if (e.Folder) {
    c->Brush()->SetColor(TColor(0x4BC8F0));
    c->Rectangle(x, y + s / 4, x + s, y + s - 1);
    c->Rectangle(x, y + s / 8, x + s / 2, y + s / 4 + 1);
  } else {
    c->Brush()->SetColor(clWhite);
    const TPoint page[] = {{x + s / 8, y}, {x + s - s / 3, y}, {x + s - s / 8, y + s / 3},
                           {x + s - s / 8, y + s - 1}, {x + s / 8, y + s - 1}};
    c->Polygon(page);
  }
  const TColor text = selected ? clHighlightText : clWindowText;
  c->Font()->Assign(lbxFiles->Font());
  const int ty = R.Top + (R.Bottom - R.Top - c->TextHeight("Ag")) / 2;
  constexpr int kPad = 6;
  if (fMode != vmDetails) {
    vxpaint::Text(c, x + s + kPad, ty, FitText(c, e.Name, R.Right - (x + s + kPad) - 2), text);
    return;
  }
  // The columns as the header shows them; each text ends before the next
  // column, cut with "..." when it is longer.
  int right = R.Right;
  int at[4];
  for (int i = 3; i >= 1; --i) {
    right -= std::min(right - R.Left, kColumnWidths[i]);
    at[i] = right;
  }
  at[0] = R.Left;
  vxpaint::Text(c, x + s + kPad, ty, FitText(c, e.Name, at[1] - (x + s + kPad) - kPad), text);
  if (!e.Folder) {
    const std::string size = FitText(c, SizeText(e.Size), at[2] - at[1] - 2 * kPad);
    vxpaint::Text(c, at[2] - kPad - c->TextWidth(size), ty, size, text);
  }
  vxpaint::Text(c, at[2] + kPad, ty, FitText(c, TypeText(e), at[3] - at[2] - 2 * kPad), text);
  vxpaint::Text(c, at[3] + kPad, ty, FitText(c, DateText(e.Modified), R.Right - at[3] - kPad), text);
}

void TShownFileDialog::SelectionChanged() {
  std::vector<std::string> names;
  for (int i = 0; i < lbxFiles->Count(); ++i) {
    const bool on = lbxFiles->MultiSelect() ? lbxFiles->Selected(i) : i == lbxFiles->ItemIndex();
    if (on && !fEntries[size_t(i)].Folder) names.push_back(fEntries[size_t(i)].Name);
  }
  if (names.empty()) return;
  fRun.SelectFiles(names);
  fFilling = true;
  const int n = GetWindowTextLengthW(fRun.NameBox());
  std::string t(size_t(n) + 1, '\0');
  GetWindowTextW(fRun.NameBox(), t.data(), n + 1);
  t.resize(size_t(n));
  edtName->SetText(t);
  fFilling = false;
}

void TShownFileDialog::Open(int Index) {
  if (Index < 0 || size_t(Index) >= fEntries.size()) return;
  const TEntry e = fEntries[size_t(Index)];
  if (e.Folder) {
    fRun.ChangeFolder(e.Name);
    return;
  }
  SelectionChanged();
  Accept();
}

void TShownFileDialog::Accept() {
  fRun.TypeName(edtName->Text());
  // An open folder stays (a folder name opens it; a check or a prompt
  // refused): the box keeps the focus.
  if (!fRun.Accept() && !fRun.Done() && edtName->CanFocus()) edtName->SetFocus();
}

bool TShownFileDialog::DialogKey(TWinControl* From, WORD& Key, TShiftState Shift) {
  const bool dropped = (From == cbxFolder || From == cbxType || From == cbxView) &&
                       static_cast<TComboBox*>(From)->DroppedDown();
  if (Key == VK_ESCAPE && !dropped) {
    fRun.Cancel();
    return true;
  }
  if (Key == VK_RETURN && !dropped) {
    if (From == lbxFiles && lbxFiles->ItemIndex() >= 0 && fEntries[size_t(lbxFiles->ItemIndex())].Folder) {
      Open(lbxFiles->ItemIndex());
    } else if (From == btnCancel) {
      fRun.Cancel();
    } else if (From == btnUp) {
      btnUp->Click();
    } else if (std::find(fPlaces.begin(), fPlaces.end(), From) != fPlaces.end()) {
      static_cast<TButton*>(From)->Click();
    } else {
      Accept();
    }
    return true;
  }
  if (Key == VK_BACK && From == lbxFiles) {
    btnUp->Click();
    return true;
  }
  if (Key == VK_TAB) {
    const bool back = (Shift & VXShiftBit(ssShift)) != 0;
    auto it = std::find(fTabOrder.begin(), fTabOrder.end(), From);
    size_t i = it == fTabOrder.end() ? 0 : size_t(it - fTabOrder.begin());
    for (size_t n = 0; n < fTabOrder.size(); ++n) {
      i = back ? (i + fTabOrder.size() - 1) % fTabOrder.size() : (i + 1) % fTabOrder.size();
      if (fTabOrder[i]->CanFocus()) {
        fTabOrder[i]->SetFocus();
        break;
      }
    }
    return true;
  }
  return false;
}

void TShownFileDialog::Execute() {
  Build();
  FillFolders();
  FillFiles();
  // The program's forms wait while the person answers.
  std::vector<HWND> disabled;
  if (Screen)
    for (int i = 0; i < Screen->FormCount(); ++i) {
      TCustomForm* f = Screen->Forms(i);
      if (f->HandleAllocated() && IsWindowVisible(f->Handle()) && IsWindowEnabled(f->Handle())) {
        EnableWindow(f->Handle(), FALSE);
        disabled.push_back(f->Handle());
      }
    }
  // Shown only now, whole, with the name box taking the keys.
  ShowWindow(fRun.Window(), SW_SHOW);
  SetActiveWindow(fRun.Window());
  edtName->SetFocus();
  while (!fRun.Done()) {
    try {
      Application->HandleMessage();
    } catch (...) {
      Application->HandleException(nullptr);
    }
    if (Application->Terminated() && !fRun.Done()) fRun.Cancel();
  }
  fRun.Watch(TVXFileDialogRun::TWatch());
  for (HWND h : disabled)
    if (IsWindow(h)) EnableWindow(h, TRUE);
}

}  // namespace

void VXInstallDisplayFileDialog() {
  VXHeadless::SetDisplayFileDialog([](TVXFileDialogRun& Run) {
    TShownFileDialog d(Run);
    d.Execute();
  });
}
