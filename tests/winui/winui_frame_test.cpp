// A window's own frame under the mouse and the keyboard: what each part of
// it answers to WM_NCHITTEST, a drag of the caption or of a sizing frame
// driven through the input functions (the size held within the window's
// limits), the close box, Alt+F4, and handlers that end the drag midway.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win_syscolors.h"
#include "winui/display.h"
#include "winui/gdi.h"
#include "winui/headless.h"
#include "winui/win_icon.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_window.h"

namespace {

// What the tests' windows were told, and how they answer.
struct Log {
  std::vector<UINT> Msgs;           // the messages worth following, in order
  std::vector<WPARAM> SysCommands;  // WM_SYSCOMMAND's commands
  bool CaptionClient = false;       // the client area answers HTCAPTION
  MINMAXINFO* Limits = nullptr;     // the limits WM_GETMINMAXINFO gives (null: the defaults)
  bool DestroyOnMove = false;       // WM_MOVE destroys the window
  bool DestroyOnSize = false;       // WM_SIZE destroys the window
} gLog;

LRESULT CALLBACK FrameProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MOUSEMOVE:
    case WM_CLOSE:
    case WM_ENTERSIZEMOVE:
    case WM_EXITSIZEMOVE:
    case WM_DESTROY:
      gLog.Msgs.push_back(m);
      break;
    case WM_SYSCOMMAND:
      gLog.SysCommands.push_back(w);
      break;
    case WM_NCHITTEST:
      if (gLog.CaptionClient) {
        const LRESULT hit = DefWindowProcW(h, m, w, l);
        return hit == HTCLIENT ? HTCAPTION : hit;
      }
      break;
    case WM_GETMINMAXINFO:
      if (gLog.Limits) {
        auto* mm = reinterpret_cast<MINMAXINFO*>(l);
        mm->ptMinTrackSize = gLog.Limits->ptMinTrackSize;
        mm->ptMaxTrackSize = gLog.Limits->ptMaxTrackSize;
        return 0;
      }
      break;
    case WM_MOVE:
      if (gLog.DestroyOnMove) {
        gLog.DestroyOnMove = false;
        DestroyWindow(h);
        return 0;
      }
      break;
    case WM_SIZE:
      if (gLog.DestroyOnSize) {
        gLog.DestroyOnSize = false;
        DestroyWindow(h);
        return 0;
      }
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

uint32_t Packed(COLORREF c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }

class WinUIFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    VXHeadless::SetClock(100000);
    gLog = Log{};
    WNDCLASSEXW wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = "VXFrameTest";
    RegisterClassExW(&wc);
    wc.style = CS_NOCLOSE;
    wc.lpszClassName = "VXFrameNoClose";
    RegisterClassExW(&wc);
  }
  void TearDown() override {
    VXHeadless::Reset();
    UnregisterClassW("VXFrameTest", nullptr);
    UnregisterClassW("VXFrameNoClose", nullptr);
  }

  // A shown top-level window at (100, 50), 300 x 200.
  static HWND Make(DWORD Style, const char* Class = "VXFrameTest") {
    return CreateWindowExW(0, Class, "frame", Style | WS_VISIBLE, 100, 50, 300, 200, nullptr, nullptr, nullptr,
                           nullptr);
  }
  static RECT Rect(HWND h) {
    RECT r{};
    GetWindowRect(h, &r);
    return r;
  }
  // The left button at screen points: pressed at the first, moved through
  // the others, released at the last; each step handled before the next.
  static void Drag(const std::vector<POINT>& Path) {
    VXInputMouseButton(0, true, Path.front());
    VXHeadless::RunUntilIdle();
    for (size_t i = 1; i < Path.size(); ++i) {
      VXInputMouseMove(Path[i]);
      VXHeadless::RunUntilIdle();
    }
    VXInputMouseButton(0, false, Path.back());
    VXHeadless::RunUntilIdle();
  }
};

// A rectangle's sides, to compare and print.
std::vector<LONG> Sides(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

constexpr DWORD kSizable = WS_OVERLAPPED | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU;

// Each part of the frame answers its code, for the frames of the styles a
// window may have (the standard metrics: a sizing frame of 8, a border of
// 1, a caption of 23 whose buttons are 36 wide; corners reach 36 along
// the top and bottom and 22 along the sides beyond the frame).
TEST_F(WinUIFrame, EachPartOfTheFrameAnswersItsHitTestCode) {
  ASSERT_EQ(GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER), 8);
  ASSERT_EQ(GetSystemMetrics(SM_CYCAPTION), 23);
  ASSERT_EQ(GetSystemMetrics(SM_CXSIZE), 36);
  ASSERT_EQ(GetSystemMetrics(SM_CYSIZE), 22);
  ICONINFO ii{};
  ii.fIcon = TRUE;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = 16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  ii.hbmColor = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ii.hbmMask = CreateBitmap(16, 16, 1, 1, nullptr);
  HICON icon = CreateIconIndirect(&ii);
  ASSERT_NE(icon, nullptr);
  WNDCLASSEXW wc;
  wc.lpfnWndProc = FrameProc;
  wc.lpszClassName = "VXFrameIcon";
  wc.hIconSm = icon;
  RegisterClassExW(&wc);

  struct Case {
    const char* What;
    DWORD Style;
    const char* Class;
    int X, Y;  // window coordinates of a 300 x 200 window
    LRESULT Hit;
  };
  const Case cases[] = {
      {"sizing: top-left corner", kSizable, "VXFrameTest", 0, 0, HTTOPLEFT},
      {"sizing: the corner's end along the top", kSizable, "VXFrameTest", 8 + 36 - 1, 3, HTTOPLEFT},
      {"sizing: top", kSizable, "VXFrameTest", 8 + 36, 3, HTTOP},
      {"sizing: top-right corner", kSizable, "VXFrameTest", 300 - 8 - 36, 7, HTTOPRIGHT},
      {"sizing: the corner's end along the left", kSizable, "VXFrameTest", 3, 8 + 22 - 1, HTTOPLEFT},
      {"sizing: left", kSizable, "VXFrameTest", 3, 8 + 22, HTLEFT},
      {"sizing: right", kSizable, "VXFrameTest", 296, 100, HTRIGHT},
      {"sizing: bottom-left corner", kSizable, "VXFrameTest", 0, 200 - 8 - 22, HTBOTTOMLEFT},
      {"sizing: bottom", kSizable, "VXFrameTest", 150, 199, HTBOTTOM},
      {"sizing: bottom-right corner", kSizable, "VXFrameTest", 299, 192, HTBOTTOMRIGHT},
      {"sizing: caption", kSizable, "VXFrameTest", 150, 8, HTCAPTION},
      {"sizing: caption beside the close box", kSizable, "VXFrameTest", 300 - 8 - 36 - 1, 20, HTCAPTION},
      {"sizing: close box", kSizable, "VXFrameTest", 300 - 8 - 36, 20, HTCLOSE},
      {"sizing: client", kSizable, "VXFrameTest", 150, 8 + 23, HTCLIENT},
      {"sizing: beyond the right", kSizable, "VXFrameTest", 300, 100, HTNOWHERE},
      {"border: a corner does not size", WS_CAPTION | WS_SYSMENU, "VXFrameTest", 0, 0, HTBORDER},
      {"border: bottom", WS_CAPTION | WS_SYSMENU, "VXFrameTest", 150, 199, HTBORDER},
      {"border: caption", WS_CAPTION | WS_SYSMENU, "VXFrameTest", 100, 1, HTCAPTION},
      {"border: close box", WS_CAPTION | WS_SYSMENU, "VXFrameTest", 299 - 36, 12, HTCLOSE},
      {"border: client", WS_CAPTION | WS_SYSMENU, "VXFrameTest", 150, 24, HTCLIENT},
      {"no close box without WS_SYSMENU", WS_CAPTION, "VXFrameTest", 290, 12, HTCAPTION},
      {"a disabled close box still answers", WS_CAPTION | WS_SYSMENU, "VXFrameNoClose", 290, 12, HTCLOSE},
      {"the icon", kSizable, "VXFrameIcon", 8 + 35, 20, HTSYSMENU},
      {"caption after the icon", kSizable, "VXFrameIcon", 8 + 36, 20, HTCAPTION},
      {"no icon without WS_SYSMENU", WS_CAPTION | WS_THICKFRAME, "VXFrameIcon", 10, 20, HTCAPTION},
      {"sizing frame without a caption: top", WS_POPUP | WS_THICKFRAME, "VXFrameTest", 150, 7, HTTOP},
      {"sizing frame without a caption: client", WS_POPUP | WS_THICKFRAME, "VXFrameTest", 150, 8, HTCLIENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    HWND h = Make(c.Style, c.Class);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(100 + c.X, 50 + c.Y)), c.Hit);
    DestroyWindow(h);
  }

  // Under a window manager's frame the frame is the manager's: what is left
  // of the window's own answers no part of a caption or sizing frame.
  HWND h = Make(kSizable);
  const RECT extents{4, 30, 4, 4};
  VXSetWindowFrame(h, &extents);
  const RECT r = Rect(h);
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(r.left + 150, r.top + 10)), HTBORDER);
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(r.left + 1, r.top + 1)), HTBORDER);
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(r.left + 150, r.top + 31)), HTCLIENT);
  DestroyWindow(h);
  UnregisterClassW("VXFrameIcon", nullptr);
  DestroyIcon(icon);
  DeleteObject(ii.hbmColor);
  DeleteObject(ii.hbmMask);
}

// A drag of the caption moves the window by the drag, as one move with the
// mouse held by the window throughout; the window's client sees none of it.
TEST_F(WinUIFrame, ACaptionDragMovesTheWindowByTheDrag) {
  HWND h = Make(kSizable);
  Drag({{250, 60}, {260, 65}, {300, 140}, {230, 170}});
  EXPECT_EQ(Sides(Rect(h)), (std::vector<LONG>{80, 160, 380, 360}));
  EXPECT_EQ(gLog.Msgs, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
  EXPECT_EQ(gLog.SysCommands, (std::vector<WPARAM>{SC_MOVE + HTCAPTION}));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(VXFrameMouseWindow(), nullptr);
  // The next press on the client is the client's again.
  gLog.Msgs.clear();
  VXInputMouseButton(0, true, POINT{200, 250});
  VXInputMouseButton(0, false, POINT{200, 250});
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(gLog.Msgs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

  // A quick drag that arrived whole before the window read its press, the
  // pointer leaving the caption and the release falling on the client
  // area, moves it all the same, and ends.
  gLog.Msgs.clear();
  VXInputMouseButton(0, true, POINT{150, 170});
  VXInputMouseMove(POINT{190, 230});
  VXInputMouseButton(0, false, POINT{190, 230});
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(Sides(Rect(h)), (std::vector<LONG>{120, 220, 420, 420}));
  EXPECT_EQ(gLog.Msgs, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(VXFrameMouseWindow(), nullptr);
}

// A drag of a side or corner of a sizing frame moves that side or corner
// by the drag, the opposite one staying where it was, within the limits
// the window gives (WM_GETMINMAXINFO); a border that does not size, and the
// frame of a maximised window, do nothing.
TEST_F(WinUIFrame, ASidesOrCornersDragSizesTheWindowWithinItsLimits) {
  MINMAXINFO limits{};
  limits.ptMinTrackSize = POINT{200, 120};
  limits.ptMaxTrackSize = POINT{420, 260};
  struct Case {
    const char* What;
    DWORD Style;
    POINT From;  // window coordinates of a 300 x 200 window at (100, 50)
    int DX, DY;
    RECT Now;
  };
  const Case cases[] = {
      {"bottom-right corner", kSizable, {297, 197}, 50, 30, {100, 50, 450, 280}},
      {"right side, only across", kSizable, {297, 100}, -40, 25, {100, 50, 360, 250}},
      {"bottom side, only down", kSizable, {150, 197}, 30, -30, {100, 50, 400, 220}},
      {"left side", kSizable, {2, 100}, -30, 0, {70, 50, 400, 250}},
      {"top-left corner", kSizable, {2, 2}, 20, 30, {120, 80, 400, 250}},
      {"top-right corner", kSizable, {297, 2}, 10, -10, {100, 40, 410, 250}},
      {"bottom-left corner", kSizable, {2, 197}, -10, 10, {90, 50, 400, 260}},
      {"the least size holds the far side", kSizable, {2, 2}, 250, 250, {200, 130, 400, 250}},
      {"the largest size", kSizable, {297, 197}, 500, 500, {100, 50, 520, 310}},
      {"a border that does not size", WS_CAPTION | WS_SYSMENU, {299, 199}, 50, 50, {100, 50, 400, 250}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    gLog.Limits = nullptr;
    HWND h = Make(c.Style);
    gLog.Limits = &limits;
    gLog.Msgs.clear();
    const POINT from{100 + c.From.x, 50 + c.From.y};
    Drag({from, {from.x + c.DX / 2, from.y + c.DY / 2}, {from.x + c.DX, from.y + c.DY}});
    EXPECT_EQ(Sides(Rect(h)), Sides(c.Now));
    RECT client{};
    GetClientRect(h, &client);
    EXPECT_EQ(client.right, c.Now.right - c.Now.left - ((c.Style & WS_THICKFRAME) ? 16 : 2));
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(h);
  }
  // Maximised, the frame lies beyond the screen and sizes nothing.
  HWND h = Make(kSizable);
  ShowWindow(h, SW_MAXIMIZE);
  const RECT max = Rect(h);
  EXPECT_EQ(SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(max.right - 3, 400)), HTBORDER);
  Drag({{max.right - 3, 400}, {max.right - 103, 400}});
  EXPECT_EQ(Sides(Rect(h)), Sides(max));
}

// The close box: pressed, it shows sunk while the mouse is over it; let go
// over it, the window is asked to close (SC_CLOSE, then WM_CLOSE); let go
// elsewhere, nothing happens. A class that cannot be closed shows it
// disabled, and neither it nor Alt+F4 closes the window.
TEST_F(WinUIFrame, TheCloseBoxClosesOnlyWhenReleasedOverIt) {
  HWND h = Make(kSizable);
  // Window coordinates of the box: the caption's last 36, less 2 each side.
  const RECT box{300 - 8 - 2 - 34, 8 + 2, 300 - 8 - 2, 8 + 2 + 18};
  auto picture = [&](int X, int Y) {
    std::vector<uint32_t> px;
    int W = 0, H = 0;
    VXReadWindowPicture(h, W, H, px);
    return px[size_t(Y) * size_t(W) + size_t(X)];
  };
  const uint32_t raised = picture(box.left, box.top);
  EXPECT_EQ(raised, Packed(GetSysColor(COLOR_BTNHIGHLIGHT)));
  EXPECT_EQ(picture(box.right - 1, box.bottom - 1), Packed(GetSysColor(COLOR_3DDKSHADOW)));
  const POINT over{100 + box.left + 10, 50 + box.top + 8}, away{250, 150};
  VXInputMouseButton(0, true, over);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(picture(box.left, box.top), Packed(GetSysColor(COLOR_3DDKSHADOW)));
  EXPECT_EQ(VXFrameMouseWindow(), h);
  VXInputMouseMove(away);
  VXHeadless::RunUntilIdle();
  EXPECT_EQ(picture(box.left, box.top), raised);
  VXInputMouseButton(0, false, away);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(IsWindow(h));
  EXPECT_TRUE(gLog.SysCommands.empty());
  EXPECT_EQ(gLog.Msgs, std::vector<UINT>{});
  EXPECT_EQ(GetCapture(), nullptr);

  VXInputMouseButton(0, true, over);
  VXHeadless::RunUntilIdle();
  VXInputMouseMove(away);
  VXInputMouseMove(over);
  VXInputMouseButton(0, false, over);
  VXHeadless::RunUntilIdle();
  EXPECT_FALSE(IsWindow(h));
  ASSERT_EQ(gLog.SysCommands.size(), 1u);
  EXPECT_EQ(gLog.SysCommands[0] & 0xFFF0, SC_CLOSE);
  EXPECT_EQ(gLog.Msgs, (std::vector<UINT>{WM_CLOSE, WM_DESTROY}));
  EXPECT_EQ(VXFrameMouseWindow(), nullptr);

  // Disabled: a grey cross, and nothing closes it.
  gLog = Log{};
  HWND fixed = Make(kSizable, "VXFrameNoClose");
  h = fixed;
  // The cross's first stroke begins at the top-left of its 10 x 10 square.
  const int g = 10;
  EXPECT_EQ(picture((box.left + box.right - g) / 2, (box.top + box.bottom - g) / 2), Packed(GetSysColor(COLOR_GRAYTEXT)));
  VXInputMouseButton(0, true, over);
  VXInputMouseButton(0, false, over);
  VXHeadless::RunUntilIdle();
  SetFocus(fixed);
  VXHeadless::KeyDown(VK_MENU);
  VXHeadless::KeyDown(VK_F1 + 3);
  VXHeadless::KeyUp(VK_F1 + 3);
  VXHeadless::KeyUp(VK_MENU);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(IsWindow(fixed));
  EXPECT_TRUE(gLog.SysCommands.empty());
}

// Alt+F4 asks the top-level window of the focus to close, through the
// window's own close handling; F4 alone does nothing.
TEST_F(WinUIFrame, AltF4ClosesTheTopLevelWindowOfTheFocus) {
  HWND h = Make(kSizable);
  HWND child = CreateWindowExW(0, "VXFrameTest", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 20, h, nullptr, nullptr,
                               nullptr);
  SetFocus(child);
  VXHeadless::KeyDown(VK_F1 + 3);
  VXHeadless::KeyUp(VK_F1 + 3);
  VXHeadless::RunUntilIdle();
  EXPECT_TRUE(IsWindow(h));
  VXHeadless::KeyDown(VK_MENU);
  VXHeadless::KeyDown(VK_F1 + 3);
  VXHeadless::RunUntilIdle();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(gLog.SysCommands, (std::vector<WPARAM>{SC_CLOSE}));
  VXHeadless::KeyUp(VK_F1 + 3);
  VXHeadless::KeyUp(VK_MENU);
  VXHeadless::RunUntilIdle();
}

// A window that answers HTCAPTION for its client area is moved by a drag
// there, as by its caption.
TEST_F(WinUIFrame, AWindowAnsweringCaptionForItsClientIsMovedFromThere) {
  gLog.CaptionClient = true;
  HWND h = Make(WS_POPUP | WS_BORDER);
  Drag({{200, 150}, {210, 150}, {240, 190}});
  EXPECT_EQ(Sides(Rect(h)), (std::vector<LONG>{140, 90, 440, 290}));
  EXPECT_EQ(gLog.Msgs, (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
}

// A handler that destroys the window in the middle of a drag (its WM_MOVE
// or WM_SIZE) ends the drag: the mouse is free and the next press goes
// where it falls.
TEST_F(WinUIFrame, AWindowDestroyedDuringItsDragEndsTheDrag) {
  for (bool sizing : {false, true}) {
    SCOPED_TRACE(sizing ? "sizing" : "moving");
    gLog = Log{};
    HWND h = Make(kSizable);
    HWND other = CreateWindowExW(0, "VXFrameTest", "other", WS_POPUP | WS_VISIBLE, 600, 600, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    const POINT from = sizing ? POINT{397, 247} : POINT{250, 60};
    VXInputMouseButton(0, true, from);
    VXHeadless::RunUntilIdle();
    ASSERT_EQ(VXFrameMouseWindow(), h);
    (sizing ? gLog.DestroyOnSize : gLog.DestroyOnMove) = true;
    VXInputMouseMove(POINT{from.x + 20, from.y + 20});
    VXHeadless::RunUntilIdle();
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(VXFrameMouseWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    VXInputMouseMove(POINT{from.x + 40, from.y + 40});
    VXInputMouseButton(0, false, POINT{from.x + 40, from.y + 40});
    VXHeadless::RunUntilIdle();
    gLog.Msgs.clear();
    VXInputMouseButton(0, true, POINT{650, 650});
    VXInputMouseButton(0, false, POINT{650, 650});
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(gLog.Msgs, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));
    DestroyWindow(other);
  }
}

// Over the sides and corners of a sizing frame the cursor shows the
// sizing arrows (each a picture of its own, its hot spot in the middle);
// over the caption, the arrow.
TEST_F(WinUIFrame, TheSizingFrameShowsTheSizingArrows) {
  Make(kSizable);
  struct Case {
    POINT At;
    LPCWSTR Shape;
  };
  const Case cases[] = {{{398, 150}, IDC_SIZEWE},  {{250, 51}, IDC_SIZENS},    {{101, 51}, IDC_SIZENWSE},
                        {{399, 249}, IDC_SIZENWSE}, {{399, 51}, IDC_SIZENESW}, {{101, 249}, IDC_SIZENESW},
                        {{250, 65}, IDC_ARROW}};
  std::vector<std::vector<uint32_t>> pictures;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.At.x << ", " << c.At.y);
    VXInputMouseMove(c.At);
    VXHeadless::RunUntilIdle();
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.Shape));
    int W = 0, H = 0;
    POINT hot{};
    std::vector<uint32_t> px;
    ASSERT_TRUE(VXReadCursorPicture(GetCursor(), W, H, hot, px));
    if (c.Shape == IDC_ARROW) continue;
    EXPECT_EQ(hot.x, 16);
    EXPECT_EQ(hot.y, 16);
    EXPECT_EQ(px[16 * 32 + 16], 0xFFFFFFFFu);  // white at the middle, the outline black
    EXPECT_GT(std::count(px.begin(), px.end(), 0xFF000000u), 20);
    pictures.push_back(px);
  }
  EXPECT_NE(pictures[0], pictures[1]);
  EXPECT_NE(pictures[2], pictures[4]);
  EXPECT_NE(pictures[0], pictures[2]);
}

}  // namespace
