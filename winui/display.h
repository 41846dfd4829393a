// The display behind the window system. Window surfaces and input pass
// through this interface: the headless display (the default) keeps
// nothing and takes input from the test driver; a display on a real screen
// would show the surfaces and feed the input functions below.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "winui/win_types.h"

class IVXDisplay {
 public:
  virtual ~IVXDisplay() = default;
  // A window's client surface was made, resized or drawn on.
  virtual void SurfaceChanged(HWND /*Wnd*/) {}
  virtual void WindowDestroyed(HWND /*Wnd*/) {}
  // The cursor shape to show (VXReadCursorPicture gives its picture).
  virtual void CursorChanged(HCURSOR /*Cursor*/) {}
  // A top-level window was shown or hidden.
  virtual void WindowShown(HWND /*Wnd*/, bool /*Visible*/) {}
  // A top-level window was moved or resized (GetWindowRect).
  virtual void WindowMoved(HWND /*Wnd*/) {}
  // A top-level window's text changed (its title).
  virtual void WindowTextChanged(HWND /*Wnd*/) {}
  // A top-level window's hints for a window manager changed
  // (VXSetWindowHints), or its size limits (WM_GETMINMAXINFO) may have.
  virtual void WindowHintsChanged(HWND /*Wnd*/) {}
  // A top-level window came in front of the program's other windows
  // (activated, shown, or placed on top).
  virtual void WindowRaised(HWND /*Wnd*/) {}
  // A top-level window became the active window (GetActiveWindow): the
  // keyboard's input goes to it.
  virtual void WindowActivated(HWND /*Wnd*/) {}
  // Whether a window manager raises and activates the top-level window
  // itself (a press on it, a request to bring it up): the window system
  // then leaves that to the manager. Without one (headless, or a display
  // without a manager) the window system's own frame does it: a press in a
  // window that is not the active one asks it (WM_MOUSEACTIVATE) and
  // activates and raises it; a press on a window that waits for a modal one
  // brings that one to the front.
  virtual bool ManagerActivates(HWND /*Wnd*/) { return false; }
};

// What a top-level window is to a window manager, for a display that has
// one, and to the window system's own frame: the class library says it for
// its forms and pop-ups. A pop-up (a drop-down list, a menu, a tool tip) is
// placed and shown by the program alone, without a frame, and takes no
// activation; the others get the manager's frame and the functions given.
// A window's size limits are its answer to WM_GETMINMAXINFO.
enum TVXWindowRole : uint8_t { wrNormal, wrDialog, wrDropDown, wrPopupMenu, wrTooltip };
struct TVXWindowHints {
  TVXWindowRole Role = wrNormal;
  bool Modal = false;       // its owner waits for it
  HWND Owner = nullptr;     // the window it belongs to (null: none)
  bool Sizeable = true;     // a person may resize it
  bool CanMinimize = true, CanMaximize = true, CanClose = true;
};
void VXSetWindowHints(HWND Wnd, const TVXWindowHints& Hints);
// False, with the defaults, for a window that has none.
bool VXReadWindowHints(HWND Wnd, TVXWindowHints& Hints);

// A top-level window's own size limits: what its answer to
// WM_GETMINMAXINFO changed of the platform's defaults (window sizes; 0
// where it kept the default). Asked on the window's thread.
struct TVXWindowLimits {
  int MinWidth = 0, MinHeight = 0, MaxWidth = 0, MaxHeight = 0;
};
TVXWindowLimits VXReadWindowLimits(HWND Wnd);

// The window that a disabled top-level window waits for: the front-most
// visible, enabled modal window (VXSetWindowHints) or window it owns; null
// when there is none or Wnd is enabled.
HWND VXModalWindowOf(HWND Wnd);
// Brings the window that Wnd waits for (VXModalWindowOf) to the front as
// the active window, with the focus; false when Wnd waits for none. On the
// window's thread.
bool VXShowModalWindowOf(HWND Wnd);
// A display's request to close a top-level window (its window manager's
// close box, another program's close request): a disabled window is left
// as it is, the window it waits for brought to the front
// (VXShowModalWindowOf); any other is sent WM_CLOSE. True when it was. On
// the window's thread.
bool VXWindowCloseRequest(HWND Wnd);

// Sent by a display to an open pop-up when a click falls outside it (on
// another program, the desktop, or another window of this one): the pop-up
// closes.
constexpr UINT WM_CANCELMODE = 0x001F;

// A top-level window whose frame a display's window manager draws: Extents
// holds the frame's widths (left, top, right, bottom). The window's own
// border and caption are then neither drawn nor counted: the area inside
// the frame (the client area with its edge and scroll bars) keeps its
// place and size on the screen, and the window's rectangle becomes that
// area grown by the extents (GetWindowRect, GetClientRect, ClientToScreen,
// WM_MOVE and WM_SIZE follow). Null gives the window its own frame back.
void VXSetWindowFrame(HWND Wnd, const RECT* Extents);
// The extents set, or the widths of the window's own frame (border and
// caption); true when they are a display's.
bool VXReadWindowFrame(HWND Wnd, RECT& Extents);

// The current display (null: headless). Not owned.
IVXDisplay* VXCurrentDisplay();
void VXSetDisplay(IVXDisplay* Display);

// Runs Call later on the thread that owns Wnd, inside its message loop: a
// display's event thread hands over what must run on the window's thread
// (moves, activation, repaints). Nothing runs when the window is gone.
void VXCallOnWindowThread(HWND Wnd, std::function<void()> Call);
// The same, once the thread's queue holds nothing else for it: after its
// posted messages, input, paint and timers. For the checks a display runs
// on its own (a comparison of a window's picture with what it shows), which
// must never go ahead of the window's own paint and input.
void VXCallOnWindowThreadWhenIdle(HWND Wnd, std::function<void()> Call);

// Displays a program can open by name: the factory answers a display that
// it opened (kept for the life of the process), or null when it cannot.
using TVXDisplayFactory = IVXDisplay* (*)();
void VXRegisterDisplay(const char* Name, TVXDisplayFactory Factory);
// With VEXLANE_DISPLAY set to a registered name, opens that display and
// makes it current; a display that does not open (or an unknown name) leaves
// the program headless with one line on stderr. True when a display opened.
// The library's start-up calls it once.
bool VXOpenDisplayFromEnvironment();

// Input from the display, in screen coordinates. Button: 0 left, 1 right,
// 2 middle (the physical buttons).
void VXInputMouseButton(int Button, bool Down, POINT ScreenPt);
void VXInputMouseMove(POINT ScreenPt);
void VXInputWheel(int Delta, POINT ScreenPt, bool Horizontal);
void VXInputKey(int VirtualKey, bool Down);
// A key of a display that composes its characters itself (an input method
// with Shift, AltGr and dead keys): the key message when VirtualKey is not
// 0, then, for a press, a WM_CHAR for each unit of Text. TranslateMessage
// makes no second character of such a key message.
void VXInputKeyText(int VirtualKey, bool Down, const std::u16string& Text);
// A character from an input method, to the focus window (WM_CHAR).
void VXInputChar(char16_t Ch);
// The modifier keys as the keyboard has them now, whatever key events the
// program saw: a release while another program had the focus (a window
// manager's Alt+Tab) is no longer held. Known says what the display knows:
// a side (vxmLShift ...) as given; a modifier without its sides (vxmShift
// ...: one of its keys is held or none is) keeps the side held, else takes
// the left one; a lock (vxmCapsLock ...) on or off. The device state
// (GetAsyncKeyState) follows at once; the state of the messages read
// (GetKeyState, GetKeyboardState) follows once the input before this call
// has been read. A display calls it when one of its windows gets the focus
// and with each key and mouse event.
enum : uint32_t {
  vxmShift = 1u << 0, vxmControl = 1u << 1, vxmAlt = 1u << 2,
  vxmLShift = 1u << 3, vxmRShift = 1u << 4, vxmLControl = 1u << 5, vxmRControl = 1u << 6,
  vxmLAlt = 1u << 7, vxmRAlt = 1u << 8,
  vxmCapsLock = 1u << 9, vxmNumLock = 1u << 10, vxmScrollLock = 1u << 11,
};
void VXInputModifiers(uint32_t Known, uint32_t State);
// The mouse left the program's windows (for another program's window or
// the desktop) at ScreenPt: until the next mouse input none of its windows
// is under the mouse (VXMouseOverProgram), and the window it was over gets
// WM_MOUSELEAVE.
void VXInputMouseLeave(POINT ScreenPt);
constexpr UINT WM_MOUSELEAVE = 0x02A3;
// False once a display said that the mouse left the program's windows,
// until the next mouse input.
bool VXMouseOverProgram();
// The next Count GetAsyncKeyState polls of the physical left button see it
// down (a button held while a loop polls it) and later ones see it up, until
// the next button input; a negative Count ends the script.
void VXInputHoldButtonForPolls(int Count);

// The window whose own frame the mouse holds (its caption or sizing frame
// dragged, its close box pressed); null when none. Such a window moves or
// changes size under the pointer: a display gives the pointer's place on the
// screen as it is, rather than as seen from the window's last place.
HWND VXFrameMouseWindow();

// The pixels of a window's client surface, top-down rows of packed
// 0x00RRGGBB; false for no window.
bool VXReadSurface(HWND Wnd, int& Width, int& Height, std::vector<uint32_t>& Pixels);

// The whole picture of a top-level window as a display shows it, top-down
// rows of packed 0x00RRGGBB: its frame (border, client edge, caption), its
// client surface with its scroll bars, and every visible child window with
// its own frame and bars, in z-order, each clipped to its parent's client
// area. False for no window.
bool VXReadWindowPicture(HWND Wnd, int& Width, int& Height, std::vector<uint32_t>& Pixels);
// The part Part (window coordinates, top-left 0,0) of that picture, as
// Part's width x height pixels: what lies outside the window is
// COLOR_BTNFACE. Only that part is drawn, however large the window.
bool VXReadWindowPicturePart(HWND Wnd, const RECT& Part, std::vector<uint32_t>& Pixels);
// The picture of the desktop: the virtual screen (SM_XVIRTUALSCREEN ..
// SM_CYVIRTUALSCREEN) in the desktop colour (COLOR_DESKTOP) with every
// visible top-level window composed over it as VXReadWindowPicture draws
// it, from the back to the front (a window comes in front when it is made,
// shown or activated).
void VXReadDesktopPicture(int& Width, int& Height, std::vector<uint32_t>& Pixels);
// The picture of a cursor as a display shows it: top-down rows of
// 0xAARRGGBB (alpha 0 where the screen shows through) and its hot spot.
// False for no cursor.
bool VXReadCursorPicture(HCURSOR Cursor, int& Width, int& Height, POINT& HotSpot, std::vector<uint32_t>& Pixels);

// The top-level window that holds Wnd (Wnd itself for a top-level window).
HWND VXTopLevelWindow(HWND Wnd);
