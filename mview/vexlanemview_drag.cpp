// Dragging images out of the thumbnail viewer: the control's drag, and the
// timer that scrolls the grid while the pointer rests near an edge during
// the drag, a little faster every few steps.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "gui/extctrls.h"
#include "mview/vexlanemview.h"
#include "winui/gdi.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_window.h"

namespace {

constexpr uint32_t kDragScrollInterval = 250;
// How close to an edge the pointer scrolls the grid.
constexpr int32_t kDragScrollMargin = 30;
// The steps that speed the scrolling up, one in five.
constexpr int32_t kDragScrollSpeedUps = 50;

}  // namespace

void TVexlaneMView::VXBeginDrag(bool Immediate, int32_t Threshold) {
  fDragging = true;
  BeginDrag(Immediate, Threshold);
  fDragging = Dragging();
  if (fDragScrollTimer == nullptr) {
    fDragScrollTimer = new TTimer(this);
    fDragScrollTimer->SetEnabled(false);
    fDragScrollTimer->OnTimer = [this](void*) { DragScrollTick(); };
  }
  fDragScrollTimer->SetEnabled(false);
  fDragScrollTimer->SetInterval(kDragScrollInterval);
  fDragScrollCount = 0;
  fDragScrollTimer->SetEnabled(true);
}

void TVexlaneMView::VXEndDrag() {
  EndDrag(true);
  fDragging = false;
  if (fDragScrollTimer != nullptr) fDragScrollTimer->SetEnabled(false);
}

void TVexlaneMView::DragScrollTick() {
  if (!Dragging()) {
    fDragScrollTimer->SetEnabled(false);
    return;
  }
  if (!HandleAllocated()) return;
  POINT p;
  if (!GetCursorPos(&p)) return;
  ::ScreenToClient(Handle(), &p);
  const int32_t w = Width(), h = Height();
  if (p.x < 0 || p.x > w || p.y < 0 || p.y > h) return;
  const bool vertical = fCurrentGridWidth != 0 && ClientHeight() < fVHeight;
  const bool horizontal = fCurrentGridWidth != -1 && ClientWidth() < fVWidth;
  const int32_t vx = fViewX, vy = fViewY;
  if (vertical && p.x > 0 && p.x < w) {
    const int32_t line = fVScrollBarParams.LineStep();
    const int32_t step = line == -1 ? ThumbHeight() - fVertBorder : line;
    const int32_t bar = (GetWindowLongW(Handle(), GWL_STYLE) & LONG(WS_HSCROLL)) != 0 ? GetSystemMetrics(SM_CYHSCROLL) : 0;
    if (p.y < kDragScrollMargin)
      SetViewY(int32_t(std::max<int64_t>(int64_t(vy) - step, INT32_MIN)));
    else if (p.y > h - bar - kDragScrollMargin)
      SetViewY(int32_t(std::min<int64_t>(int64_t(vy) + step, INT32_MAX)));
  } else if (horizontal && p.y > 0 && p.y < h) {
    const int32_t line = fHScrollBarParams.LineStep();
    const int32_t step = line == -1 ? ThumbWidth() - fHorizBorder : line;
    if (p.x < kDragScrollMargin)
      SetViewX(int32_t(std::max<int64_t>(int64_t(vx) - step, INT32_MIN)));
    else if (p.x > w - kDragScrollMargin)
      SetViewX(int32_t(std::min<int64_t>(int64_t(vx) + step, INT32_MAX)));
  }
  if (fViewX != vx || fViewY != vy) {
    // The user holds the drag at the edge: the scroll is theirs.
    const bool oldUser = fUserAction;
    fUserAction = true;
    DoViewChange(0);
    fUserAction = oldUser;
    if (fDragScrollCount < kDragScrollSpeedUps) {
      ++fDragScrollCount;
      if (fDragScrollCount % 5 == 0)
        fDragScrollTimer->SetInterval(uint32_t(MulDiv(int(fDragScrollTimer->Interval()), 3, 4)));
    }
  } else {
    fDragScrollTimer->SetEnabled(false);
    fDragScrollTimer->SetInterval(kDragScrollInterval);
    fDragScrollCount = 0;
    fDragScrollTimer->SetEnabled(true);
  }
}
