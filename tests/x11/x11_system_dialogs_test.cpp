// The platform's message box and file dialogs on the X11 display under
// Xvfb, answered as a person answers them: xdotool keys and clicks on the
// X window while the program waits in the call.
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/dialogs.h"
#include "gui/forms.h"
#include "platform/win_resource.h"
#include "winui/gdi.h"
#include "winui/win_dialog.h"
#include "winui/win_filedlg.h"
#include "winui/win_input.h"
#include "winui/win_msgbox.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"
#include "tests/x11/x11_person_fixture.h"

namespace {

class X11SystemDialogs : public XvfbPersonTest {
 protected:
  X11SystemDialogs() : XvfbPersonTest("x11_dialogs") {}
};

// The button of a shown box with that caption.
HWND ButtonOf(HWND Box, const char* Caption) { return FindWindowExW(Box, nullptr, nullptr, Caption); }

}  // namespace

TEST_F(X11SystemDialogs, AMessageBoxIsAnsweredWithEachOfItsButtons) {
  struct Case {
    UINT Type;
    const char* Act;  // "key ...", "click <caption>" or "close" then keys
    int Answer;
  };
  const Case cases[] = {
      {MB_YESNO | MB_ICONQUESTION, "key Return", IDYES},
      {MB_YESNO | MB_DEFBUTTON2, "key Return", IDNO},
      {MB_YESNO, "key Tab Return", IDNO},
      {MB_YESNO, "key n", IDNO},
      // Escape and the close box answer nothing on a box without Cancel.
      {MB_YESNO | MB_DEFBUTTON2, "key Escape Tab Return", IDYES},
      {MB_YESNO | MB_DEFBUTTON2, "close", IDYES},
      {MB_OKCANCEL, "key Escape", IDCANCEL},
      {MB_OKCANCEL, "key space", IDOK},
      {MB_OK | MB_ICONINFORMATION, "key Escape", IDOK},
      {MB_YESNOCANCEL, "click &No", IDNO},
      {MB_YESNOCANCEL | MB_ICONWARNING, "close", IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_ICONERROR, "click &Ignore", IDIGNORE},
      {MB_ABORTRETRYIGNORE, "key Escape Tab Return", IDRETRY},
      {MB_RETRYCANCEL | MB_ICONWARNING, "key Return", IDRETRY},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Act);
    const std::string caption = "Question " + std::to_string(++n);
    TDesktopPerson person([&] {
      HWND box = WaitForWindow(caption);
      if (!box) return;
      const std::string act = c.Act;
      if (act.rfind("click ", 0) == 0) {
        Click(ButtonOf(box, act.c_str() + 6));
      } else if (act == "close") {
        SendClose(VXX11WindowOf(box));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (IsWindowVisible(box)) Keys(box, "Tab Return");
      } else {
        Keys(box, act.substr(4));
      }
    });
    const int answer = MessageBoxW(nullptr, "Do you want to go on?", caption.c_str(), c.Type);
    EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
    EXPECT_EQ(answer, c.Answer);
  }
}

TEST_F(X11SystemDialogs, AMessageBoxWrapsItsTextAndShowsItsIcon) {
  const std::string text =
      "The Print Preview could not be displayed because the printer reported an error. Check that a printer is "
      "installed and try again.\nSecond paragraph.";
  std::atomic<int> width{0}, height{0}, colours{0};
  TDesktopPerson person([&] {
    HWND box = WaitForWindow("Preview");
    if (!box) return;
    RECT r{};
    GetWindowRect(box, &r);
    width = int(r.right - r.left);
    height = int(r.bottom - r.top);
    Shot(box, "message_box");
    int w = 0, h = 0;
    std::vector<uint32_t> px = GrabWindow(VXX11WindowOf(box), w, h);
    std::sort(px.begin(), px.end());
    colours = int(std::unique(px.begin(), px.end()) - px.begin());
    Keys(box, "Return");
  });
  EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), "Preview", MB_OK | MB_ICONERROR), IDOK);
  EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
  // Broken into lines no wider than a box, several lines high; the icon's
  // colours and the text's.
  EXPECT_GT(width.load(), 200);
  EXPECT_LT(width.load(), 560);
  EXPECT_GT(height.load(), 120);
  EXPECT_GT(colours.load(), 6);
}

namespace {

// The template child of the open dialog: the placeholder of the standard
// controls and, right of it, a preview control the hook paints in the
// colour the selected file names (six hex digits).
constexpr int kPreviewId = 200;
std::vector<std::string> gNotes;
COLORREF gPreviewColour = 0;

void Word(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void DWord(std::vector<uint8_t>& b, uint32_t v) {
  Word(b, uint16_t(v));
  Word(b, uint16_t(v >> 16));
}
void Control(std::vector<uint8_t>& b, uint32_t Style, int X, int Y, int W, int H, int Id) {
  while (b.size() % 4) b.push_back(0);
  DWord(b, Style);
  DWord(b, 0);
  for (int v : {X, Y, W, H}) Word(b, uint16_t(v));
  Word(b, uint16_t(Id));
  Word(b, 0xFFFF);
  Word(b, 0x0082);  // static
  Word(b, 0);
  Word(b, 0);
}
const std::vector<uint8_t>& PreviewTemplate() {
  static const std::vector<uint8_t> t = [] {
    std::vector<uint8_t> b;
    DWord(b, 0x54000440);  // child, visible, clip siblings, control parent, font
    DWord(b, 0);
    Word(b, 2);
    for (int v : {0, 0, 340, 150}) Word(b, uint16_t(v));
    Word(b, 0);
    Word(b, 0);
    Word(b, 0);
    Word(b, 8);
    for (char c : std::string("Helv")) Word(b, uint16_t(c));
    Word(b, 0);
    Control(b, 0x50000000, 0, 0, 260, 150, 1119);
    Control(b, 0x50000000, 266, 10, 64, 64, kPreviewId);
    return b;
  }();
  return t;
}

UINT_PTR PreviewHook(HWND h, UINT Msg, WPARAM, LPARAM l) {
  if (Msg != WM_NOTIFY) return 0;
  const auto* n = reinterpret_cast<const OFNOTIFYW*>(l);
  HWND dlg = GetParent(h);
  char path[4096] = {};
  SendMessageW(dlg, CDM_GETFILEPATH, sizeof path, reinterpret_cast<LPARAM>(path));
  switch (n->hdr.code) {
    // Not shown yet: a person sees the dialog (and types into it) only once
    // its controls are made.
    case CDN_INITDONE: gNotes.push_back(IsWindowVisible(dlg) ? "initdone, shown" : "initdone"); break;
    case CDN_FOLDERCHANGE: {
      char folder[4096] = {};
      SendMessageW(dlg, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder));
      gNotes.push_back(std::string("folder ") + folder);
      break;
    }
    case CDN_TYPECHANGE: gNotes.push_back("type " + std::to_string(n->lpOFN->nFilterIndex)); break;
    case CDN_FILEOK: gNotes.push_back(std::string("fileok ") + path); break;
    case CDN_SELCHANGE: {
      gNotes.push_back(std::string("sel ") + path);
      std::ifstream f(path);
      std::string hex;
      f >> hex;
      const unsigned long v = std::strtoul(hex.c_str(), nullptr, 16);
      gPreviewColour = RGB((v >> 16) & 255, (v >> 8) & 255, v & 255);
      HWND preview = GetDlgItem(h, kPreviewId);
      RECT r{};
      GetClientRect(preview, &r);
      HDC dc = GetDC(preview);
      HBRUSH br = CreateSolidBrush(gPreviewColour);
      FillRect(dc, &r, br);
      DeleteObject(br);
      ReleaseDC(preview, dc);
      break;
    }
  }
  return 0;
}

std::string ReadFile(const std::string& Path) {
  std::ifstream f(Path);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

TEST_F(X11SystemDialogs, APersonOpensAFileInASubfolderAndItsPreviewShows) {
  std::filesystem::create_directories(dir + "/pictures");
  WriteFile(dir + "/pictures/orange.pic", "FF8000\n");
  WriteFile(dir + "/pictures/notes.txt", "not a picture\n");
  WriteFile(dir + "/top.pic", "0000FF\n");
  RegisterResource(RT_DIALOG, "VXTESTPREVIEW", PreviewTemplate().data(), PreviewTemplate().size());
  gNotes.clear();
  std::atomic<uint32_t> shown{0};
  TDesktopPerson person([&] {
    HWND dlg = WaitForWindow("Open picture");
    if (!dlg) return;
    Shot(dlg, "open_dialog");
    HWND list = ListOf(dlg);
    if (!list) return;
    // The folder first, then top.pic: into the folder with a double click.
    RECT r{};
    GetWindowRect(list, &r);
    ClickAt(r.left + 40, r.top + 9, "", 2);
    if (!WaitUntil([&] { return DialogPath(dlg, CDM_GETFOLDERPATH) == dir + "/pictures"; })) return;
    // Only the picture shows under its filter, in the first row, under the
    // pointer: one click selects it.
    XDo("click 1");
    if (!WaitUntil([&] { return DialogPath(dlg, CDM_GETFILEPATH) == dir + "/pictures/orange.pic"; })) return;
    HWND preview = nullptr;
    for (HWND c = GetWindow(dlg, GW_CHILD); c && !preview; c = GetWindow(c, GW_HWNDNEXT))
      preview = GetDlgItem(c, kPreviewId);
    if (preview) {
      // The middle of the preview as the server shows it, once it shows the
      // picture's colour.
      RECT p{}, d{};
      GetWindowRect(preview, &p);
      GetWindowRect(dlg, &d);
      const int x = (p.left + p.right) / 2 - d.left, y = (p.top + p.bottom) / 2 - d.top;
      WaitUntil([&] {
        int w = 0, h = 0;
        const std::vector<uint32_t> px = GrabWindow(VXX11WindowOf(dlg), w, h);
        if (x >= 0 && y >= 0 && x < w && y < h) shown = px[size_t(y) * size_t(w) + size_t(x)];
        return shown == 0xFF8000u;
      });
    }
    Shot(dlg, "open_dialog_preview");
    Keys(dlg, "Return");
  });
  std::vector<char> file(1024, '\0');
  OPENFILENAMEW ofn = FileDialog(file, "Pictures\0*.pic\0All files\0*.*\0", dir,
                                 OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_FILEMUSTEXIST);
  ofn.nFilterIndex = 1;
  ofn.lpstrTitle = "Open picture";
  ofn.lpfnHook = PreviewHook;
  ofn.lpTemplateName = "VXTESTPREVIEW";
  const BOOL ok = GetOpenFileNameW(&ofn);
  EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
  ASSERT_TRUE(ok) << CommDlgExtendedError();
  const std::string chosen = dir + "/pictures/orange.pic";
  EXPECT_EQ(std::string(file.data()), chosen);
  EXPECT_EQ(gNotes, (std::vector<std::string>{"initdone", "folder " + dir, "folder " + dir + "/pictures",
                                              "sel " + chosen, "fileok " + chosen}));
  EXPECT_EQ(shown.load(), 0xFF8000u);
}

TEST_F(X11SystemDialogs, SavingOverAFileAsksAndNoKeepsIt) {
  WriteFile(dir + "/report.txt", "old\n");
  struct Case {
    const char* Keys;  // in the box that asks
    bool Saved;
  };
  // Yes and No in the question; No leaves the dialog open, then Escape.
  const Case cases[] = {{"n", false}, {"Tab Return", false}, {"y", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    std::atomic<bool> asked{false};
    TDesktopPerson person([&] {
      HWND dlg = WaitForWindow("Save report");
      if (!dlg) return;
      XDo("windowfocus --sync " + Id(dlg) + " type --delay 20 report");
      Keys(dlg, "Return");
      HWND box = WaitForWindow("Save report", dlg);
      if (!box) return;
      asked = true;
      Shot(box, "overwrite_prompt");
      Keys(box, c.Keys);
      if (!c.Saved) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Keys(dlg, "Escape");
      }
    });
    std::vector<char> file(1024, '\0');
    OPENFILENAMEW ofn = FileDialog(file, "Text\0*.txt\0", dir, OFN_EXPLORER | OFN_OVERWRITEPROMPT);
    ofn.lpstrTitle = "Save report";
    ofn.lpstrDefExt = "txt";
    const BOOL ok = GetSaveFileNameW(&ofn);
    EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
    EXPECT_TRUE(asked.load());
    EXPECT_EQ(ok != FALSE, c.Saved);
    if (ok) {
      EXPECT_EQ(std::string(file.data()), dir + "/report.txt");
      WriteFile(file.data(), "new\n");
    }
    EXPECT_EQ(ReadFile(dir + "/report.txt"), c.Saved ? "new\n" : "old\n");
    WriteFile(dir + "/report.txt", "old\n");
  }
}

TEST_F(X11SystemDialogs, TheOpenDialogTakesATypedPathAndEscapeChangesNothing) {
  const std::string sub = dir + "/a folder.d/ünïcode";
  std::filesystem::create_directories(sub);
  WriteFile(sub + "/my photo.v2.png", "x");
  struct Case {
    std::string Typed;  // empty: Escape
    bool OK;
  };
  GiveKeysTo({"udiaeresis", "idiaeresis"});
  const Case cases[] = {{sub + "/my photo.v2.png", true}, {"", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    std::string seen;  // in the box the keys went to, before Enter
    TDesktopPerson person([&] {
      HWND dlg = WaitForWindow("Open");
      if (!dlg) return;
      if (c.Typed.empty()) {
        Keys(dlg, "Escape");
        return;
      }
      XDo("windowfocus --sync " + Id(dlg) + " type --delay 15 '" + c.Typed + "'");
      // The person reads the name back before pressing Enter.
      for (int i = 0; i < 200 && seen != c.Typed; ++i) {
        char text[1024] = {};
        GetWindowTextW(GetFocus(), text, int(sizeof text));
        seen = text;
        if (seen != c.Typed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      Keys(dlg, "Return");
    });
    TOpenDialog d(nullptr);
    d.SetFilter("Pictures (*.png)|*.png|All files|*.*");
    d.SetInitialDir(dir);
    d.SetFileName("unchanged");
    d.SetOptions(VXOpenOptionBit(ofFileMustExist));
    const bool ok = d.Execute();
    EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
    if (c.OK) EXPECT_EQ(seen, c.Typed);
    EXPECT_EQ(ok, c.OK);
    EXPECT_EQ(d.FileName(), c.OK ? c.Typed : std::string("unchanged"));
  }
}

namespace {

// A window below Parent (at any depth) with that text.
HWND Descendant(HWND Parent, const char* Text) {
  for (HWND c = GetWindow(Parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char t[256] = {};
    GetWindowTextW(c, t, int(sizeof t));
    if (std::string(t) == Text) return c;
    if (HWND d = Descendant(c, Text)) return d;
  }
  return nullptr;
}

// A window's rectangle in its top-level window's client pixels.
RECT InClient(HWND Top, HWND W) {
  RECT r{};
  GetWindowRect(W, &r);
  MapWindowPoints(nullptr, Top, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

}  // namespace

// Made larger, the file dialog's list takes the room, the buttons keep to
// the bottom right and the template's panel to the right; made smaller than
// it first was, it keeps that first size.
TEST_F(X11SystemDialogs, AResizedFileDialogLaysOutAgain) {
  for (int i = 0; i < 30; ++i) WriteFile(dir + "/picture" + std::to_string(i) + ".pic", "00FF00\n");
  RegisterResource(RT_DIALOG, "VXTESTPREVIEW", PreviewTemplate().data(), PreviewTemplate().size());
  gNotes.clear();
  struct TLayout {
    RECT Client{}, List{}, Open{}, Cancel{}, Name{}, Preview{};
  };
  TLayout first, grown, details, shrunk;
  auto Read = [](HWND dlg) {
    TLayout l;
    GetClientRect(dlg, &l.Client);
    if (HWND list = ListOf(dlg)) l.List = InClient(dlg, list);
    if (HWND b = Descendant(dlg, "&Open")) l.Open = InClient(dlg, b);
    if (HWND b = Descendant(dlg, "Cancel")) l.Cancel = InClient(dlg, b);
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
      if (HWND p = GetDlgItem(c, kPreviewId)) l.Preview = InClient(dlg, p);
    return l;
  };
  // Waits until the dialog's client area is no longer Old's, then until
  // its list fills the room (the dialog lays its controls out on its own
  // thread, slowly on a loaded machine) and the last of them, the buttons,
  // have moved with it.
  auto Resized = [&Read, &first](HWND dlg, const RECT& Old) {
    for (int i = 0; i < 200; ++i) {
      RECT c{};
      GetClientRect(dlg, &c);
      if (c.right != Old.right || c.bottom != Old.bottom) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    for (int i = 0; i < 100; ++i) {
      const TLayout now = Read(dlg);
      const int dx = int(now.Client.right - first.Client.right);
      if (now.List.right - now.List.left == first.List.right - first.List.left + dx &&
          now.Cancel.left == first.Cancel.left + dx && now.Open.left == first.Open.left + dx)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  TDesktopPerson person([&] {
    HWND dlg = WaitForWindow("Open picture");
    if (!dlg) return;
    first = Read(dlg);
    RECT w{};
    GetWindowRect(dlg, &w);
    XDo("windowsize --sync " + Id(dlg) + " " + std::to_string(w.right - w.left + 260) + " " +
        std::to_string(w.bottom - w.top + 190));
    Resized(dlg, first.Client);
    grown = Read(dlg);
    Shot(dlg, "open_dialog_resized");
    // A change of view after the resize keeps the list in the room it took
    // (the details view's header above it).
    if (HWND view = ViewOf(dlg)) PostMessageW(view, WM_COMMAND, 0x702C, 0);
    for (int i = 0; i < 100; ++i) {
      details = Read(dlg);
      if (details.List.top != grown.List.top) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    XDo("windowsize --sync " + Id(dlg) + " 300 200");
    Resized(dlg, grown.Client);
    shrunk = Read(dlg);
    Shot(dlg, "open_dialog_shrunk");
    Keys(dlg, "Escape");
  });
  std::vector<char> file(1024, '\0');
  OPENFILENAMEW ofn =
      FileDialog(file, "Pictures\0*.pic\0", dir, OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_ENABLESIZING);
  ofn.nFilterIndex = 1;
  ofn.lpstrTitle = "Open picture";
  ofn.lpfnHook = PreviewHook;
  ofn.lpTemplateName = "VXTESTPREVIEW";
  EXPECT_FALSE(GetOpenFileNameW(&ofn));
  EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
  const int dx = int(grown.Client.right - first.Client.right), dy = int(grown.Client.bottom - first.Client.bottom);
  ASSERT_GT(dx, 200);
  ASSERT_GT(dy, 150);
  ASSERT_GT(first.List.right, 0) << "no list found";
  ASSERT_GT(first.Cancel.right, 0) << "no Cancel button found";
  // The list grows by all of it.
  EXPECT_EQ(grown.List.right - grown.List.left, first.List.right - first.List.left + dx);
  EXPECT_EQ(grown.List.bottom - grown.List.top, first.List.bottom - first.List.top + dy);
  // The buttons keep their distance from the bottom right corner.
  for (const auto& [before, after] : {std::pair{first.Open, grown.Open}, std::pair{first.Cancel, grown.Cancel}}) {
    EXPECT_EQ(after.left - before.left, dx);
    EXPECT_EQ(after.top - before.top, dy);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
  }
  // The template's panel stays right of the standard controls.
  EXPECT_EQ(grown.Preview.left - first.Preview.left, dx);
  EXPECT_EQ(grown.Preview.top, first.Preview.top);
  EXPECT_GE(grown.Preview.left, grown.List.right);
  // In the details view the list keeps the grown room under its header.
  EXPECT_GT(details.List.top, grown.List.top);
  EXPECT_EQ(details.List.left, grown.List.left);
  EXPECT_EQ(details.List.right, grown.List.right);
  EXPECT_EQ(details.List.bottom, grown.List.bottom);
  // Smaller than at first: the first layout.
  EXPECT_EQ(shrunk.Client.right, first.Client.right);
  EXPECT_EQ(shrunk.Client.bottom, first.Client.bottom);
  EXPECT_EQ(shrunk.List.right - shrunk.List.left, first.List.right - first.List.left);
  EXPECT_EQ(shrunk.Cancel.left, first.Cancel.left);
}
