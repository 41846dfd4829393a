// The file dialog's list on the X11 display under Xvfb, used as a person
// uses it with xdotool: its scroll bar dragged over a folder of 2,000
// files, a range chosen with Shift+click, the details view sorted by a
// header click, and the places buttons reached with Tab.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "winui/win_filedlg.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_scroll.h"
#include "winui/win_window.h"
#include "tests/x11/x11_person_fixture.h"

namespace {

class X11FileList : public XvfbPersonTest {
 protected:
  X11FileList() : XvfbPersonTest("x11_file_list") {}

  // Whether Done came to hold within 20 s (a sanitizer build on a loaded
  // machine is slow, a plain one quick).
  template <class F>
  static bool WaitUntil(F Done) {
    for (int i = 0; i < 1000; ++i) {
      if (Done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Done();
  }
  static std::string TextOf(HWND h) {
    char text[256] = {};
    GetWindowTextW(h, text, int(sizeof text));
    return text;
  }
  static bool EndsWith(const std::string& S, const std::string& End) {
    return S.size() >= End.size() && S.compare(S.size() - End.size(), End.size(), End) == 0;
  }
  // The column header whose caption begins with Caption (an arrow follows
  // on the column sorted by).
  static HWND HeaderOf(HWND View, const std::string& Caption) {
    for (HWND h = GetWindow(View, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
      char text[256] = {};
      GetWindowTextW(h, text, int(sizeof text));
      if (std::string(text).rfind(Caption, 0) == 0) return h;
    }
    return nullptr;
  }
  // The names an open dialog answered: one path, or the folder and names.
  static std::vector<std::string> Answer(const std::vector<char>& Buffer) {
    std::vector<std::string> names;
    for (size_t i = 0; i < Buffer.size() && Buffer[i]; i += names.back().size() + 1) names.emplace_back(&Buffer[i]);
    return names;
  }
};

constexpr int kRowHeight = 18;
// The arrows the sorted column's header shows after its caption.
const std::string kUp = " \xE2\x96\xB2", kDown = " \xE2\x96\xBC";

}  // namespace

TEST_F(X11FileList, TwoThousandFilesScrollByTheBarAndShiftClickTakesARange) {
  for (int i = 0; i < 2000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.pic", i);
    std::ofstream(dir + "/" + name) << "x";
  }
  int top = -1;
  bool barShown = false;
  TDesktopPerson person([&] {
    HWND dlg = WaitForWindow("Open");
    HWND list = dlg ? ListOf(dlg) : nullptr;
    if (!list) return;
    barShown = (GetWindowLongW(list, GWL_STYLE) & WS_VSCROLL) != 0;
    RECT r{}, c{};
    GetWindowRect(list, &r);
    GetClientRect(list, &c);
    const int cxv = GetSystemMetrics(SM_CXVSCROLL);
    const int x = r.right - cxv / 2;
    // The thumb from the top of the track down past its end.
    XDo("mousemove --sync " + std::to_string(x) + " " + std::to_string(r.top + cxv + 2) + " mousedown 1");
    for (int y = r.top + cxv + 20; y < r.bottom + 20; y += 20) XDo("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    XDo("mouseup 1");
    Settle();
    Shot(dlg, "file_list_scrolled");
    // The rows in view within the edge of two pixels: the last ones.
    top = 2000 - (int(c.bottom) - 4) / kRowHeight;
    // A plain click, another plain click (which replaces it), then the
    // range to the third row.
    const int rowX = r.left + 60, row0 = r.top + 2 + kRowHeight / 2;
    ClickAt(rowX, row0 + 5 * kRowHeight);
    ClickAt(rowX, row0);
    ClickAt(rowX, row0 + 2 * kRowHeight, "shift");
    Shot(dlg, "file_list_range");
    Keys(dlg, "Return");
  });
  std::vector<char> file(65536, '\0');
  OPENFILENAMEW ofn =
      FileDialog(file, "Pictures\0*.pic\0", dir, OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST);
  const BOOL ok = GetOpenFileNameW(&ofn);
  EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
  EXPECT_TRUE(barShown);
  ASSERT_TRUE(ok) << CommDlgExtendedError();
  ASSERT_GT(top, 1900);
  std::vector<std::string> want{dir};
  for (int i = top; i < top + 3; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%04d.pic", i);
    want.push_back(name);
  }
  EXPECT_EQ(Answer(file), want);
}

TEST_F(X11FileList, AHeaderClickSortsTheDetailsView) {
  // Sizes and dates in other orders than the names'.
  WriteFile(dir + "/a.pic", 300, 1600000000);
  WriteFile(dir + "/b.pic", 10, 1500000000);
  WriteFile(dir + "/c.pic", 5000, 1400000000);
  std::filesystem::create_directories(dir + "/sub");
  struct Case {
    const char* Header;
    int Clicks;
    const char* First;  // the first file, after the folder
  };
  const Case cases[] = {
      {"Size", 1, "b.pic"}, {"Size", 2, "c.pic"}, {"Date modified", 1, "c.pic"}, {"Name", 1, "c.pic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Header) + " x" + std::to_string(c.Clicks));
    std::string failed;
    TDesktopPerson person([&] {
      HWND dlg = WaitForWindow("Open");
      HWND list = dlg ? ListOf(dlg) : nullptr;
      HWND header = list ? HeaderOf(GetParent(list), c.Header) : nullptr;
      if (!header) {
        failed = "no dialog with that header";
        return;
      }
      // The view box: List, then Details. The header is where it shows
      // once the dialog has taken the keys and laid out the view, not
      // before.
      Keys(dlg, "Tab Tab Tab Tab Tab Tab Down");
      if (!WaitUntil([&] { return IsWindowVisible(header) != FALSE; })) {
        failed = "the details view did not show its header";
        return;
      }
      RECT h{};
      GetWindowRect(header, &h);
      XDo("mousemove --sync " + std::to_string((h.left + h.right) / 2) + " " + std::to_string((h.top + h.bottom) / 2));
      // Each click is handled once the column shows its new arrow (up on
      // the first click on another column, the other way on each further
      // one); a further click waits out the double-click time after it,
      // as a person's second single click does.
      for (int i = 0; i < c.Clicks; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(GetDoubleClickTime() + 100));
        const std::string arrow = EndsWith(TextOf(header), kUp) ? kDown : kUp;
        XDo("click 1");
        if (!WaitUntil([&] { return TextOf(header) == c.Header + arrow; })) {
          failed = "click " + std::to_string(i + 1) + " left the header at \"" + TextOf(header) + "\"";
          return;
        }
      }
      std::string shot = std::string("file_list_details_") + c.Header + std::to_string(c.Clicks);
      std::replace(shot.begin(), shot.end(), ' ', '_');
      Shot(dlg, shot);
      RECT r{};
      GetWindowRect(list, &r);
      ClickAt(r.left + 60, r.top + 2 + kRowHeight + kRowHeight / 2);
      Keys(dlg, "Return");
    });
    std::vector<char> file(4096, '\0');
    OPENFILENAMEW ofn = FileDialog(file, "All files\0*.*\0", dir, OFN_EXPLORER | OFN_FILEMUSTEXIST);
    const BOOL ok = GetOpenFileNameW(&ofn);
    EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
    EXPECT_EQ(failed, "");
    ASSERT_TRUE(ok) << CommDlgExtendedError();
    EXPECT_EQ(std::string(file.data()), dir + "/" + c.First);
  }
}

TEST_F(X11FileList, TabReachesThePlacesButtons) {
  const std::string home = dir + "/home";
  std::filesystem::create_directories(home);
  WriteFile(home + "/h.pic", 1, 1500000000);
  WriteFile(dir + "/other.pic", 1, 1500000000);
  const char* oldHome = std::getenv("HOME");
  const std::string keep = oldHome ? oldHome : "";
  setenv("HOME", home.c_str(), 1);
  TDesktopPerson person([&] {
    HWND dlg = WaitForWindow("Open");
    HWND list = dlg ? ListOf(dlg) : nullptr;
    if (!list) return;
    // From the name box past the type, Open, Cancel, the folder, Up and
    // the view box to the first place: Home.
    Keys(dlg, "Tab Tab Tab Tab Tab Tab Tab Return");
    Settle();
    Shot(dlg, "file_list_home");
    RECT r{};
    GetWindowRect(list, &r);
    ClickAt(r.left + 60, r.top + 2 + kRowHeight / 2);
    Keys(dlg, "Return");
  });
  std::vector<char> file(4096, '\0');
  OPENFILENAMEW ofn = FileDialog(file, "Pictures\0*.pic\0", dir, OFN_EXPLORER | OFN_FILEMUSTEXIST);
  const BOOL ok = GetOpenFileNameW(&ofn);
  if (oldHome)
    setenv("HOME", keep.c_str(), 1);
  else
    unsetenv("HOME");
  EXPECT_FALSE(person.Join()) << "the call still waited when the person had finished";
  ASSERT_TRUE(ok) << CommDlgExtendedError();
  EXPECT_EQ(std::string(file.data()), home + "/h.pic");
}
