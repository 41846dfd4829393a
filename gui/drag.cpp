// Dragging controls: the drag waits for the mouse to pass the threshold,
// then asks the control under the mouse whether it takes the drag, and ends
// with a drop on release or a cancel on Escape or a lost capture.
#include "gui/drag.h"

#include <cstdlib>

#include "gui/forms.h"
#include "winui/win_input.h"

namespace {

// Threshold used when Begin gets a negative one: the drag turns active once the mouse has moved
// this many pixels from the start along either axis.
constexpr int kDefaultThreshold = 5;

}  // namespace

// All state is static, so there is one drag for the whole program. fControl is non-null from Begin
// until Done or Destroyed, whether or not the threshold has been passed, and BeginDrag and
// Dragging read it directly.
class TVXDragManager {
 public:
  static void Begin(TControl* Source, bool Immediate, int Threshold);
  static void DragTo(const TPoint& Pos);
  static void Done(bool Drop);
  static bool Message(TWinControl* Control, TMessage& Message);
  static void Destroyed(TControl* Control);

  static inline TControl* fControl = nullptr;  // the dragged control
  static inline void* fSource = nullptr;       // what the targets are told
  // The window given the mouse capture. Message takes mouse messages only for the control whose
  // handle equals it.
  static inline HWND fCapture = nullptr;
  static inline TPoint fStart{0, 0}, fPos{0, 0};
  static inline int fThreshold = kDefaultThreshold;
  static inline bool fActive = false;  // the threshold was passed
  // Set while Done runs, so that Done calls and messages arriving from within the target's
  // callbacks are ignored instead of ending the drag twice.
  static inline bool fEnding = false;
  // The control last sent dsDragEnter. It is null before the threshold is passed and after a
  // destroyed target is forgotten.
  static inline TControl* fTarget = nullptr;

 private:
  // The target's answer for the drag at fPos (false without a target).
  static bool Over(TDragState State);
};

// The target gets fPos in its own client coordinates. accept starts false, so a target that never
// sets it refuses the drag.
bool TVXDragManager::Over(TDragState State) {
  if (!fTarget) return false;
  const TPoint p = fTarget->ScreenToClient(fPos);
  bool accept = false;
  fTarget->DragOver(fSource, p.X, p.Y, State, accept);
  return accept;
}

void TVXDragManager::Begin(TControl* Source, bool Immediate, int Threshold) {
  POINT p;
  GetCursorPos(&p);
  // The press that led to the drag ends here; the drag takes the mouse.
  if (Source->fLButtonDown) {
    const TPoint c = Source->ScreenToClient(TPoint{p.x, p.y});
    // Handlers run by this release may start a drag of their own, which the check below detects.
    Source->Perform(WM_LBUTTONUP, 0, MAKELPARAM(c.X, c.Y));
    if (fControl) return;  // a drag began meanwhile
  }
  void* object = nullptr;
  // OnStartDrag may fill object; when it leaves it null, the source control itself is what targets
  // are told about.
  Source->DoStartDrag(object);
  if (fControl) return;
  // The capture needs a window: the source itself if it has one, else its parent. A control with
  // neither cannot be dragged.
  TWinControl* w = dynamic_cast<TWinControl*>(Source);
  if (!w) w = Source->Parent();
  if (!w) return;
  fControl = Source;
  fSource = object ? object : Source;
  fStart = fPos = TPoint{p.x, p.y};
  fThreshold = Threshold < 0 ? kDefaultThreshold : Threshold;
  fActive = false;
  fTarget = nullptr;
  // fCapture is cleared before SetCapture, so a WM_CAPTURECHANGED sent to the window losing the
  // capture matches no capture window and is not taken as a cancel.
  fCapture = nullptr;
  SetCapture(w->Handle());
  fCapture = w->Handle();
  // Immediate skips the threshold and reports the start point to the target under the mouse at
  // once.
  if (Immediate) {
    fActive = true;
    DragTo(fStart);
  }
}

void TVXDragManager::DragTo(const TPoint& Pos) {
  if (!fControl) return;
  // Example: threshold 5 and start (100,100). A move to (104,97) is ignored because 4 < 5 and 3 <
  // 5, while (105,100) activates the drag. Once active, every move goes through.
  if (!fActive && std::abs(Pos.X - fStart.X) < fThreshold && std::abs(Pos.Y - fStart.Y) < fThreshold) return;
  fActive = true;
  fPos = Pos;
  TControl* t = FindDragTarget(Pos, false);
  // When the target changes, the old one gets leave and the new one enter before the move. Any
  // callback may end the drag, through EndDrag or by destroying the source, so fControl is
  // rechecked after each.
  if (t != fTarget) {
    Over(dsDragLeave);
    if (!fControl) return;
    fTarget = t;
    Over(dsDragEnter);
    if (!fControl) return;
  }
  const bool accept = Over(dsDragMove);
  if (!fControl) return;
  // The cursor shows the source's DragCursor while the target accepts, and crNoDrop otherwise.
  if (Screen) ::SetCursor(Screen->Cursors(accept ? fControl->DragCursor() : crNoDrop));
}

void TVXDragManager::Done(bool Drop) {
  if (!fControl || fEnding) return;
  fEnding = true;
  // Copies are taken because the manager is cleared before DragDrop and DoEndDrag run, so those
  // callbacks can begin a new drag.
  TControl* source = fControl;
  void* object = fSource;
  TControl* target = fActive ? fTarget : nullptr;
  const TPoint pos = fPos;
  bool accepted = false;
  if (target) {
    fTarget = target;
    // A drop asks the target once more at the last position and drops only if it accepts. A
    // refused drop and a cancel both send dsDragLeave instead.
    accepted = Drop && Over(dsDragMove);
    if (!accepted) Over(dsDragLeave);
  }
  // Capture is released only if the drag's window still holds it; after WM_CAPTURECHANGED it has
  // already gone.
  if (fCapture && GetCapture() == fCapture) ReleaseCapture();
  fControl = nullptr;
  fSource = nullptr;
  fCapture = nullptr;
  fTarget = nullptr;
  fActive = false;
  fEnding = false;
  if (Screen) ::SetCursor(Screen->Cursors(crDefault));
  // at stays (0,0) unless the drop happens, so a cancelled drag reports a null target at 0,0.
  TPoint at{0, 0};
  if (accepted) {
    at = target->ScreenToClient(pos);
    target->DragDrop(object, at.X, at.Y);
  }
  source->DoEndDrag(accepted ? target : nullptr, at.X, at.Y);
}

bool TVXDragManager::Message(TWinControl* Control, TMessage& Message) {
  if (!fControl || fEnding) return false;
  const UINT m = Message.Msg;
  // Escape is checked before the capture window, because key messages go to the focused window,
  // which need not hold the capture.
  if (m == WM_KEYDOWN && Message.WParam == VK_ESCAPE) {
    Done(false);
    Message.Result = 0;
    return true;
  }
  if (!Control->fHandle || Control->fHandle != fCapture) return false;
  switch (m) {
    case WM_MOUSEMOVE: {
      // Mouse coordinates arrive in the capture window's client space, and DragTo works in screen
      // coordinates.
      POINT p{GET_X_LPARAM(Message.LParam), GET_Y_LPARAM(Message.LParam)};
      ::ClientToScreen(fCapture, &p);
      DragTo(TPoint{p.x, p.y});
      break;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      Done(true);
      break;
    // Losing the capture to another window cancels the drag.
    case WM_CAPTURECHANGED:
      Done(false);
      break;
    // Other button messages are swallowed during the drag, so controls under the mouse do not
    // react to them.
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK:
      break;
    default:
      return false;
  }
  Message.Result = 0;
  return true;
}

// A destroyed target is forgotten without dsDragLeave. A destroyed source ends the drag with no
// DragDrop or DoEndDrag call. State is cleared before ReleaseCapture, so the WM_CAPTURECHANGED it
// sends finds no drag.
void TVXDragManager::Destroyed(TControl* Control) {
  if (Control == fTarget) fTarget = nullptr;
  if (Control != fControl) return;
  const HWND capture = fCapture;
  fControl = nullptr;
  fSource = nullptr;
  fCapture = nullptr;
  fTarget = nullptr;
  fActive = false;
  if (capture && GetCapture() == capture) ReleaseCapture();
}

bool VXDragMessage(TWinControl* Control, TMessage& Message) { return TVXDragManager::Message(Control, Message); }

void VXDragControlDestroyed(TControl* Control) { TVXDragManager::Destroyed(Control); }

// ---------------------------------------------------------------------------
// TControl

void TControl::BeginDrag(bool Immediate, int Threshold) {
  // A call made during any drag, even another control's, is ignored.
  if (TVXDragManager::fControl) return;
  TVXDragManager::Begin(this, Immediate, Threshold);
}

bool TControl::Dragging() const { return TVXDragManager::fControl == this; }

void TControl::EndDrag(bool Drop) {
  if (Dragging()) TVXDragManager::Done(Drop);
}

void TControl::DragOver(void* Source, int X, int Y, TDragState State, bool& Accept) {
  // A control with an OnDragOver handler accepts unless the handler says otherwise; one without a
  // handler refuses every drag.
  Accept = static_cast<bool>(OnDragOver);
  if (auto handler = OnDragOver) handler(this, Source, X, Y, State, Accept);
}

void TControl::DragDrop(void* Source, int X, int Y) {
  if (auto handler = OnDragDrop) handler(this, Source, X, Y);
}

void TControl::DoStartDrag(void*& DragObject) {
  if (auto handler = OnStartDrag) handler(this, DragObject);
}

void TControl::DoEndDrag(void* Target, int X, int Y) {
  if (auto handler = OnEndDrag) handler(this, Target, X, Y);
}
