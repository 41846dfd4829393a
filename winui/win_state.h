// Internal state of the window system: windows, classes, queues, timers and
// input state, under one lock. Window procedures are never called with the
// lock held.
#pragma once
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <functional>

#include "winui/display.h"
#include "winui/gdi_internal.h"
#include "winui/win_window.h"

namespace vxwin {

// A call handed to the window's thread (VXCallOnWindowThread): LPARAM is the
// call's number, which the default window procedure takes and runs.
constexpr UINT WM_VXDISPLAYCALL = 0x03FE;
// The pending call of that number, taken out of the pending calls (empty when
// there is none).
std::function<void()> TakeDisplayCall(LPARAM Id);
// Posts a message that the window's thread takes only when nothing else
// waits for it: after its posted messages, input, quit, paint and timers.
BOOL PostIdleMessage(HWND h, UINT Msg, WPARAM W, LPARAM L);

struct WndClassRec {
  std::string Name;
  WNDCLASSEXW Info;
};

struct ScrollBar {
  int Min = 0;
  int Max = 100;
  UINT Page = 0;
  int Pos = 0;
  int TrackPos = 0;
  UINT Disabled = 0;  // ESB_DISABLE_... arrows
  bool Flat = false;
};

struct Window {
  HWND H = nullptr;
  std::shared_ptr<WndClassRec> Class;
  WNDPROC Proc = nullptr;
  DWORD Style = 0;
  DWORD ExStyle = 0;
  HWND Parent = nullptr;
  HWND Owner = nullptr;
  std::vector<HWND> Children;  // top of the z-order first
  RECT Rect;                   // in the parent's client coordinates (screen for top-level windows)
  std::string Text;
  LONG_PTR UserData = 0;
  LONG_PTR Id = 0;
  HINSTANCE Instance = nullptr;
  std::vector<uint8_t> Extra;
  DWORD Thread = 0;
  vxgdi::Region Update;  // client coordinates
  bool Erase = false;
  bool InternalPaint = false;
  std::shared_ptr<vxgdi::Bitmap> Surface;
  ScrollBar HBar, VBar;
  bool FlatBars = false;
  bool Destroying = false;
  std::map<std::string, uintptr_t> Props;
  RECT Restore;  // the rectangle before SW_MAXIMIZE
  // For a display: what the window is to a window manager, and the frame
  // the manager draws for it (VXSetWindowHints, VXSetWindowFrame).
  bool HasHints = false;
  TVXWindowHints Hints;
  bool DisplayFrame = false;
  RECT FrameExtents;
  // A top-level window's place among the others: the highest is in front.
  int64_t Z = 0;
};

// A message (or, with Run, a call) that another thread hands to the
// window's thread and waits on: Taken once that thread has begun answering
// it, Done once it has answered.
struct SentMsg {
  HWND Wnd = nullptr;
  UINT Msg = 0;
  WPARAM W = 0;
  LPARAM L = 0;
  std::function<LRESULT()> Run;
  LRESULT Result = 0;
  bool Taken = false;
  bool Done = false;
};

struct Queue {
  DWORD Thread = 0;
  std::deque<MSG> Posted;
  std::deque<MSG> Input;
  std::deque<MSG> Idle;  // PostIdleMessage's, taken last
  std::deque<std::shared_ptr<SentMsg>> Sent;
  bool Quit = false;
  int QuitCode = 0;
  int InSend = 0;  // answering a message sent from another thread
  DWORD MsgTime = 0;
};

struct Timer {
  HWND Wnd = nullptr;
  UINT_PTR Id = 0;
  UINT Interval = 0;
  uint64_t Due = 0;
  TIMERPROC Proc = nullptr;
  DWORD Thread = 0;
};

struct State {
  std::recursive_mutex M;
  std::condition_variable_any Wake;
  std::map<uintptr_t, std::shared_ptr<Window>> Windows;
  std::map<std::string, std::shared_ptr<WndClassRec>> Classes;
  std::map<DWORD, std::shared_ptr<Queue>> Queues;
  std::vector<Timer> Timers;
  uintptr_t NextHwnd = 0x10000;
  int64_t TopZ = 0;  // the highest Z given to a top-level window
  UINT_PTR NextTimerId = 0x7FF0;
  HWND Capture = nullptr;
  HWND Focus = nullptr;
  HWND Active = nullptr;
  POINT Cursor;
  HCURSOR CursorShape = nullptr;
  int CursorCount = 0;
  BYTE Keys[256] = {};   // logical state (read messages)
  BYTE Async[256] = {};  // device state now
  // A display said the mouse left the program's windows (VXInputMouseLeave).
  bool MouseAway = false;
  UINT DoubleClickTime = 500;
  // The last button press, for double clicks.
  HWND LastClickWnd = nullptr;
  int LastClickButton = -1;
  DWORD LastClickTime = 0;
  POINT LastClickPt;
  bool LastWasDouble = false;
  // A scroll bar held by the mouse (the default handling of a press on it):
  // the window, which bar, the part pressed (SB_LINEUP, SB_LINEDOWN,
  // SB_PAGEUP, SB_PAGEDOWN, or SB_THUMBTRACK for the thumb) and, for the
  // thumb, where in it the mouse took it.
  HWND BarWnd = nullptr;
  int BarKind = 0;  // SB_HORZ or SB_VERT
  int BarPart = 0;
  int ThumbGrip = 0;
  // The window whose own frame the mouse holds (the default handling of a
  // press on it): the part held (HTCAPTION to move it, HTLEFT ..
  // HTBOTTOMRIGHT to size it, HTCLOSE for its close box), where the press
  // was (screen) and the window's rectangle then; for the close box,
  // whether the mouse is over it (the box drawn pressed).
  HWND FrameWnd = nullptr;
  LRESULT FramePart = 0;
  POINT FrameFrom;
  RECT FrameRect;
  bool CloseDown = false;
};

// The hit-test code of a screen point for a window (lock held): its client
// area, a scroll bar, a part of its own frame (FrameHit), or nowhere.
LRESULT HitTest(const Window& w, POINT Screen);
// The part of the window's own frame at a screen point inside the window
// but outside its client area and bars (lock held): the caption, its icon
// and close box, a side or corner of a sizing frame, else HTBORDER.
LRESULT FrameHit(const Window& w, POINT Screen);
// The caption band in window coordinates (empty without a caption of the
// window's own), the close box's place in it (empty without WS_SYSMENU)
// and the icon the caption shows at its left (null for none); lock held.
RECT CaptionBand(const Window& w);
RECT CloseBoxRect(const Window& w);
HICON CaptionIcon(const Window& w);
// Whether the window's close box shows pressed (the mouse holds it and is
// over it) or disabled (CS_NOCLOSE); lock held.
bool CloseBoxPressed(const Window& w);
bool CloseBoxDisabled(const Window& w);
// The hit-test code the mouse's messages to h keep while the mouse holds
// h's frame (0 when it holds none of h's); lock held.
LRESULT FrameHeldPart(HWND h);
// The default handling of the mouse on the window's own frame, of the
// commands that move and size it by the mouse (SC_MOVE, SC_SIZE), of the
// loss of the capture during such a drag and of Alt+F4 (lock not held):
// true when Msg was handled, with its Result.
bool DefFrameMessage(HWND h, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result);
// The screen rectangle of a window's bar (SB_HORZ or SB_VERT); empty when it
// has none (lock held).
RECT BarRect(const Window& w, int Kind);
// The default handling of WM_NCHITTEST and of the mouse on a scroll bar
// (lock not held): true when Msg was handled, with its Result.
bool DefBarMessage(HWND h, UINT Msg, WPARAM wParam, LPARAM lParam, LRESULT& Result);

State& S();
using Lock = std::unique_lock<std::recursive_mutex>;

DWORD ThisThread();
// Whether the thread of that number is still running (any lock or none).
bool ThreadRunning(DWORD Thread);
Queue& QueueOf(DWORD Thread);  // made on first use; lock held
Window* Find(HWND h);          // lock held; null for no window
std::shared_ptr<Window> FindShared(HWND h);

// Geometry (lock held): the client rectangle in window coordinates, the
// window's origin on the screen and its client origin on the screen.
RECT ClientInWindow(const Window& w);
// The width and height of the window's outer frame (sizing frame or border).
int FrameX(const Window& w);
int FrameY(const Window& w);
// The widths of the frame around the area inside it, left, top, right and
// bottom: the border and caption, or a display's frame.
RECT FrameWidths(const Window& w);
POINT ScreenOrigin(const Window& w);
POINT ClientScreenOrigin(const Window& w);
bool Visible(const Window& w);  // itself and every ancestor

// Calls the window procedure (lock not held); 0 for no window. For a
// window of another thread the message is sent there (SendToWindowThread).
LRESULT Call(HWND h, UINT Msg, WPARAM W, LPARAM L);

// Answers the messages other threads sent to this thread's windows (lock
// not held): whether there were any.
bool AnswerSentMessages();
// For a window of another thread that is still running: hands the message
// (or Run, to be called in its place) to that thread, waits for its answer
// while answering what other threads send to this one, and returns true
// with the answer in Result (0 when the window went before its thread took
// the message). False, having sent nothing, for a window of this thread, or
// of a thread that has ended (or ends before taking the message): the
// caller then answers it itself. Lock held (once) on entry and on return.
bool SendToWindowThread(Lock& l, HWND h, UINT Msg, WPARAM W, LPARAM L, std::function<LRESULT()> Run,
                        LRESULT& Result);

// Re-reads the client size after a change of frame, bars or rectangle:
// resizes the surface, invalidates what the class asks for and sends
// WM_SIZE when the client size changed (lock not held).
void ClientChanged(HWND h, bool Moved);

// Posts an input message to the window's thread.
void PostInput(HWND h, UINT Msg, WPARAM W, LPARAM L, POINT ScreenPt);

// An input record, above every message number, that sets the modifier
// keys of the logical key state where it lies in the queue: wParam the
// state, lParam what is known (VXInputModifiers). It is never handed out.
constexpr UINT kModifiersRecord = 0x10000;
// Sets the modifiers of a key state from such a record (lock held).
void ApplyModifiers(BYTE* Keys, uint32_t Known, uint32_t State);
// A key of a key state goes down or up as a key message with that key data
// says (lock held): each press flips the key's toggle bit; a modifier's
// side follows from the key data and the modifier is down while a side is.
void SetKeyState(BYTE* Keys, int VirtualKey, bool Down, LPARAM KeyData);

// The display behind the surfaces (headless by default).
void NotifySurface(HWND h);

// The order of the top-level windows (win_activate.cpp). PlaceTopLevel
// puts a top-level window in front of the others (HWND_TOP), behind them
// (HWND_BOTTOM) or right behind another (lock held); RaiseTopLevel puts it
// in front with the windows it owns in front of it, and tells the display
// what it raised; with Tell, even when they were in front already (another
// program's windows may not be). Lock not held.
void PlaceTopLevel(Window& w, HWND After);
void RaiseTopLevel(HWND h, bool Tell = false);
// The window system's own activation by the mouse (win_activate.cpp; lock
// not held). A press Msg (a client mouse message) at the hit-test code Hit
// in h, as its thread takes it: activates h's top-level window unless it is
// the active one, a window manager does it, or the window answers
// WM_MOUSEACTIVATE otherwise; true when the press is dropped. A press on a
// disabled window at a screen point (input, any thread): the window its
// top-level window waits for comes to the front.
bool MouseActivate(HWND h, LRESULT Hit, UINT Msg);
void PressOnDisabled(POINT Screen);

}  // namespace vxwin

// The parts of a scroll bar lying in Bar (its arrow buttons, square, at its
// ends; the track between them; the thumb on the track, empty when the bar
// cannot scroll).
struct VXScrollBarParts {
  RECT Arrow1, Arrow2, Track, Thumb;
};
VXScrollBarParts VXScrollBarLayout(const RECT& Bar, bool Horizontal, const vxwin::ScrollBar& B);

namespace vxwin {

}  // namespace vxwin
