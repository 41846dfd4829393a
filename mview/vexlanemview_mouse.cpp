// The thumbnail viewer's mouse: hit tests, selecting by click, Ctrl and
// Shift clicks, dragging a range or a region (scrolling on while the
// pointer is held beyond an edge), dragging the view, the hint of the image
// under the pointer, and the cells' checkboxes.
#include <algorithm>
#include <cstdlib>

#include "core/bitmap.h"
#include "gui/forms.h"
#include "gui/graphics.h"
#include "mview/animation.h"
#include "mview/vexlanemview.h"
#include "winui/gdi.h"
#include "words/words.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_paint.h"
#include "winui/win_framectl.h"
#include "winui/win_window.h"

namespace {

// The private message the viewer posts itself while a drag scrolls it.
constexpr UINT kDragScrollMessage = 0x1F5D;

// Clamps a cell pitch (thumbnail size plus border) to at least 1 so the grid divisions never
// divide by zero; 0 and -5 both become 1.
int32_t Divisor(int32_t d) { return d < 1 ? 1 : d; }

// Tests one shift-state item by masking the state with the bit VXShiftBit gives for it.
bool Has(TShiftState Shift, TShiftStateItem Item) { return (Shift & VXShiftBit(Item)) != 0; }

}  // namespace

// ---------------------------------------------------------------------------
// Hit tests

void TVexlaneMView::CentringOffsets(int32_t& cx, int32_t& cy) {
  // Both offsets stay zero unless the view is in grid mode with the centred-column option set.
  cx = cy = 0;
  if (fDisplayMode != mdGrid || (fThumbnailOptionsEx & VXThumbOpt(vxtxCenterThumbnailColumn)) == 0) return;
  const int32_t w = ThumbWidth(), h = ThumbHeight();
  // One column is centred by the thumbnail width alone. Wider grids are centred by the whole grid
  // width, clamped at 0 so a grid wider than the client is not pushed left. With client 500, thumb
  // 100, border 10 and 3 columns, (500 - 330) / 2 gives 85.
  if (fCurrentGridWidth == 1)
    cx = (ClientWidth() - w) / 2;
  else if (fCurrentGridWidth != 0)
    cx = std::max(0, (ClientWidth() - CalcGridWidth() * (w + fHorizBorder)) / 2);
  // A grid width of zero is a single row (HitTest forces row 0), so that row is centred vertically
  // instead.
  if (fCurrentGridWidth == 0) cy = (ClientHeight() - h) / 2;
}

// Returns the image index under a point, or -1. With clientCoords the point is in client
// coordinates, otherwise in grid coordinates (the view offset already added). With checkBounds the
// point must lie inside the thumbnail rather than in the border gap around it.
int32_t TVexlaneMView::HitTest(int32_t x, int32_t y, bool clientCoords, bool checkBounds) {
  // In single mode the whole view shows the current frame, so any point hits it while it has a
  // record.
  if (fDisplayMode == mdSingle) return Rec(fFrame) != nullptr ? fFrame : -1;
  // A layout's cards lie in client coordinates.
  if (fAnimation)
    return fAnimation->FindImageAt(clientCoords ? x : int32_t(int64_t(x) - fViewX),
                                   clientCoords ? y : int32_t(int64_t(y) - fViewY));
  // An animation layout has returned above, so from here the answer is computed from the grid.
  const int32_t n = ImageCount();
  if (n == 0) return -1;
  const int32_t w = ThumbWidth(), h = ThumbHeight();
  int32_t cx, cy;
  CentringOffsets(cx, cy);
  // Grid coordinates are client coordinates plus the view offset.
  const int32_t gx = clientCoords ? x + fViewX : x, gy = clientCoords ? y + fViewY : y;
  // A point right of the grid maps to the last column. Integer division truncates toward zero, so
  // a point up to one pitch left of the centring offset still lands in column 0. With w 100,
  // border 10 and cx 0, gx 250 gives column 2.
  const int32_t col = std::min((gx - cx) / Divisor(w + fHorizBorder), CalcGridWidth() - 1);
  int32_t row = std::min((gy - cy) / Divisor(h + fVertBorder), CalcGridHeight() - 1);
  if (fCurrentGridWidth == 0) row = 0;
  // The row-major index can exceed the image count in the last, partly filled row.
  int32_t idx = ImageAtGridPos(row, col);
  if (idx < 0) return -1;
  // Past the last image, only region selection maps the point to the last image, so a region
  // dragged into the empty tail still reaches it.
  if (idx >= n) {
    if ((fMultiSelectionOptions & VXMultiOpt(vxmoRegion)) == 0) return -1;
    idx = n - 1;
  }
  if (checkBounds) {
    const TVXImageInfo* r = Rec(idx);
    // Record positions are in grid coordinates, so they are shifted to the caller's coordinate
    // system before comparing.
    const int32_t x1 = clientCoords ? r->X - fViewX : r->X, y1 = clientCoords ? r->Y - fViewY : r->Y;
    if (x < x1 || x > x1 + w - 1 || y < y1 || y > y1 + h - 1) return -1;
  }
  return idx;
}

int32_t TVexlaneMView::ImageAtPos(int32_t x, int32_t y, bool checkBounds) { return HitTest(x, y, true, checkBounds); }

// Column range is not checked here; HitTest clamps the column before calling.
int32_t TVexlaneMView::ImageAtGridPos(int32_t row, int32_t col) { return col + row * CalcGridWidth(); }

// Reports every hit to the OnImageAtPos handler, a miss (-1) included.
int32_t TVexlaneMView::PointerHit(int32_t x, int32_t y, bool checkBounds) {
  int32_t idx = HitTest(x, y, true, checkBounds);
  if (OnImageAtPos) OnImageAtPos(this, idx, x, y);
  return idx;
}

// Gives the index a dropped item would take. The column may equal the grid width, meaning after
// the row's last cell, and the result is capped at the image count so points past the end append.
// With g 4, row 1 and col 6, col becomes 4 and the index 8, or the count if smaller.
int32_t TVexlaneMView::InsertingPoint(int32_t x, int32_t y) {
  int32_t cx, cy;
  CentringOffsets(cx, cy);
  int32_t col = (x + fViewX - cx) / Divisor(ThumbWidth() + fHorizBorder);
  const int32_t row = (y + fViewY - cy) / Divisor(ThumbHeight() + fVertBorder);
  const int32_t g = CalcGridWidth();
  if (g > 0 && col > g) col = g;
  return std::min(col + row * g, ImageCount());
}

// ---------------------------------------------------------------------------
// Selecting with the mouse

bool TVexlaneMView::AllowSelectionChange() {
  // Selection changes are allowed unless the handler vetoes; the handler is not asked while the
  // view is being destroyed.
  bool allow = true;
  if (OnSelectionChanging && !fDestroying) OnSelectionChanging(this, allow);
  return allow;
}

// Linear search of the multi-selection list.
bool TVexlaneMView::IsListed(int32_t idx) const {
  return std::find(fMultiSelectedImages.begin(), fMultiSelectedImages.end(), idx) != fMultiSelectedImages.end();
}

void TVexlaneMView::SelectAtPoint(int32_t x, int32_t y, TShiftState Shift) {
  // The old mode is restored at the end; Shift or Ctrl makes this call add to the selection.
  const bool oldMulti = fMultiSelecting;
  const bool shift = Has(Shift, ssShift);
  if (shift || Has(Shift, ssCtrl)) fMultiSelecting = true;
  const bool region = (fMultiSelectionOptions & VXMultiOpt(vxmoRegion)) != 0;
  // Point selection is used when region selection is off, or when the point is still the press
  // point, that is a click without a drag.
  if (!region || (x == fHSX1 && y == fHSY1)) {
    const int32_t idx = PointerHit(x, y, fCheckThumbBoundsOnSelect);
    if (idx >= 0) {
      const int32_t s = fSelectedItem;
      // A Shift range runs from the currently selected image to the hit, and only when that image
      // has a record.
      if (fEnableMultiSelect && shift && (idx != s || fMultiSelecting) && Rec(s) != nullptr) {
        if ((fMultiSelectionOptions & VXMultiOpt(vxmoRegionOnShift)) != 0) {
          // The range is the grid rectangle spanned by the two images. With one at row 0, column 3
          // and the other at row 2, column 1, rows 0 to 2 and columns 1 to 3 are covered.
          const int32_t r1 = std::min(GetImageRow(s), GetImageRow(idx)), r2 = std::max(GetImageRow(s), GetImageRow(idx));
          const int32_t c1 = std::min(GetImageCol(s), GetImageCol(idx)), c2 = std::max(GetImageCol(s), GetImageCol(idx));
          for (int32_t r = r1; r <= r2; ++r)
            for (int32_t c = c1; c <= c2; ++c) {
              const int32_t i = ImageAtGridPos(r, c);
              // Both ends are skipped here, since idx is selected below and s already is, and
              // listed images are not selected a second time.
              if (i != s && i != idx && Rec(i) != nullptr && !IsListed(i)) SelectCore(i);
            }
        } else if (idx != s) {
          // Otherwise the range runs in index order, excluding both ends.
          const int32_t step = idx > s ? 1 : -1;
          for (int32_t i = s + step; i != idx; i += step)
            if (!IsListed(i)) SelectCore(i);
        }
      }
      SelectCore(idx);
      if (fVisibleSelection) UpdateEx(false, false);
      CallBitmapChangeEvents();
    }
  } else {
    if (!fMultiSelecting) ClearSelection();
    // The press point uses the view offset at press time and the current point the current offset,
    // both in grid coordinates, so scrolling during the drag stretches the region.
    const int32_t px = fHSVX1 + fHSX1, py = fHSVY1 + fHSY1, qx = x + fViewX, qy = y + fViewY;
    const int32_t left = std::max(0, std::min(px, qx)), top = std::max(0, std::min(py, qy));
    const int32_t right = std::max(px, qx), bottom = std::max(py, qy);
    const int32_t w = ThumbWidth(), h = ThumbHeight();
    // Every image met is added to what is selected.
    const bool oldInclusive = fSelectInclusive;
    fMultiSelecting = true;
    fSelectInclusive = true;
    // Scans the region in grid pixels. A hit jumps the scan past that cell, and a miss (HitTest
    // checks bounds, so gaps miss) advances one pixel.
    for (int32_t row = top; row <= bottom;) {
      int32_t rowEnd = row + 1;
      for (int32_t col = left; col <= right;) {
        int32_t i = HitTest(col, row, false, true);
        if (OnImageAtPos) OnImageAtPos(this, i, col, row);
        const TVXImageInfo* r = Rec(i);
        if (r == nullptr) {
          ++col;
          continue;
        }
        if (!IsSelected(i)) SelectCore(i);
        // With thumbnails 100 wide and border 10, a hit at X 0 moves the scan to column pixel 110.
        col = std::max(col + 1, r->X + w + fHorizBorder);
        // The next scan row starts below the lowest hit cell in this row, or one pixel down if
        // nothing was hit.
        rowEnd = std::max(row + 1, r->Y + h + fVertBorder);
      }
      row = rowEnd;
    }
    fSelectInclusive = oldInclusive;
    if (fVisibleSelection) UpdateEx(false, false);
    CallBitmapChangeEvents();
  }
  fMultiSelecting = oldMulti;
}

void TVexlaneMView::WMLButtonDblClk(TMessage& Message) {
  // Flagged so the next MouseDown only clears it and skips the press handling, so a double-click
  // starts no new selection or drag.
  fDoubleClicking = true;
  TVXView::WMLButtonDblClk(Message);
}

void TVexlaneMView::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVXView::MouseDown(Button, Shift, X, Y);
  const bool oldUser = fUserAction;
  // Marks the changes below as user actions; the old value is restored before returning.
  fUserAction = true;
  if (fDoubleClicking) {
    fDoubleClicking = false;
  } else {
    if (CanFocus()) SetFocus();
    // The press point and the view offset at press time feed the region rectangle, view dragging
    // and the edge-scroll thresholds.
    fHSX1 = X;
    fHSY1 = Y;
    fHSVX1 = fViewX;
    fHSVY1 = fViewY;
    fHSIDX = PointerHit(X, Y, fCheckThumbBoundsOnSelect);
    // Whether the press lies on a selected image: inside its cell, so that
    // a press in the gap beside one is no press on it.
    fHSIDXSelected = IsSelected(fCheckThumbBoundsOnSelect ? fHSIDX : PointerHit(X, Y, true));
    const bool keys = Has(Shift, ssCtrl) || Has(Shift, ssShift);
    // Pressing a selected image without Ctrl or Shift records it, so MouseUp can reduce the
    // selection to it when drag optimisation held the change back.
    fSelectIdxOnMouseUp = IsSelected(fHSIDX) && !keys ? fHSIDX : -1;
    fLHSIDX = fHSIDX;
    // Kept in grid coordinates with the bounds check, as MouseMove compares against it the same
    // way.
    FLastRegionIdx = HitTest(X + fViewX, Y + fViewY, false, true);
    fHaveMultiselected = false;
    fMDown = true;
    fChangedSel = false;
    const bool onUp = (fMultiSelectionOptions & VXMultiOpt(vxmoSelectOnMouseUp)) != 0;
    // A right press on an unselected image, outside a layout, acts as a plain left press.
    if (!fAnimation && (fMultiSelectionOptions & VXMultiOpt(vxmoSelectOnRightClick)) != 0 &&
        Button == mbRight && fHSIDX >= 0 && !IsSelected(fHSIDX)) {
      Button = mbLeft;
      Shift &= ~(VXShiftBit(ssShift) | VXShiftBit(ssCtrl) | VXShiftBit(ssAlt));
    }
    const bool layoutPress = fAnimation && Button == mbLeft;
    // Checkboxes react only to left presses outside a layout, and only when selection is not
    // deferred to the release.
    const int32_t box = Button == mbLeft && !onUp && !layoutPress ? CheckboxAtPos(X, Y) : -1;
    if (layoutPress) {
      AnimationPress(X, Y);
    } else if (box >= 0) {
      ToggleCheckbox(box);
    } else if (!onUp && Button == mbLeft && (fMouseInteract & (1u << mmiSelect)) != 0) {
      const int32_t idx = PointerHit(X, Y, fCheckThumbBoundsOnSelect);
      if (AllowSelectionChange()) {
        // Shift rebuilds the selection from the prior anchor (image 0 if none) to the pointer.
        if (Has(Shift, ssShift) && fEnableMultiSelect) {
          const bool oldMulti = fMultiSelecting, oldInclusive = fSelectInclusive;
          fMultiSelecting = false;
          fSelectInclusive = true;
          ClearSelection();
          SetSelectedImage(fPriorHSIDX < 0 ? 0 : fPriorHSIDX);
          fMultiSelecting = oldMulti;
          SelectAtPoint(X, Y, Shift);
          fSelectInclusive = oldInclusive;
          fHaveMultiselected = true;
        } else if (IsSelected(idx)) {
          fPriorHSIDX = idx;
          if (Has(Shift, ssCtrl) && (fMultiSelectionOptions & VXMultiOpt(vxmoOptimizeForDragging)) != 0 &&
              MultiSelectedImagesCount() > 1)
            UnSelectImage(idx);
        } else {
          fPriorHSIDX = idx;
          SelectAtPoint(X, Y, Shift);
        }
      }
    }
  }
  fUserAction = oldUser;
  if (OnAfterEvent) OnAfterEvent(this, vxaeMouseDown);
}

void TVexlaneMView::EdgeScroll(int32_t x, int32_t y) {
  const int32_t cw = ClientWidth(), ch = ClientHeight(), vx = fViewX, vy = fViewY;
  // The vertical overshoot sets a minimum step: a third of the distance above the top or half the
  // distance below the bottom, at least 10. The horizontal overshoot then sets the step, at least
  // that minimum. With y -30 and x -60 the minimum is 10 and the step 20, which both axes use.
  const int32_t a = y < 0 ? std::max(std::abs(y) / 3, 10) : std::max(std::max(0, y - ch) / 2, 10);
  const int32_t step = x < 0 ? std::max(std::abs(x) / 3, a) : std::max(std::max(0, x - cw) / 2, a);
  int32_t nx = vx, ny = vy;
  // Edges act only after the pointer has moved more than 10 pixels from the press, so a press near
  // an edge does not scroll at once; each edge zone is 20 pixels wide.
  if (std::abs(fHSY1 - y) > 10) {
    if (y < 20 && vy > 0)
      ny = vy - step;
    else if (y > ch - 20 && ch < fVHeight && vy < fVHeight)
      ny = vy + step;
  }
  if (std::abs(fHSX1 - x) > 10) {
    if (x < 20 && vx > 0)
      nx = vx - step;
    else if (x > cw - 20 && cw < fVWidth && vx < fVWidth)
      nx = vx + step;
  }
  if (nx == vx && ny == vy) return;
  SetViewXY(nx, ny);
  if (fViewX == vx && fViewY == vy) return;  // held at the end of the grid
  DoViewChange(0);
  // Posting to itself keeps the scroll going while the pointer rests. The message replays
  // MouseMove, which calls EdgeScroll again, until the button is released or the view stops
  // moving.
  if (HandleAllocated()) ::PostMessageW(Handle(), kDragScrollMessage, 0, 0);
  if (!fTrackMouseSelection) Repaint();
}

void TVexlaneMView::DragScrollMessage() {
  // GetKeyState is negative while the button is held, so a released button ends the scrolling
  // loop.
  if (!HandleAllocated() || GetKeyState(VK_LBUTTON) >= 0) return;
  POINT p;
  if (!GetCursorPos(&p)) return;
  ::ScreenToClient(Handle(), &p);
  MouseMove(0, p.x, p.y);
}

void TVexlaneMView::Dispatch(TMessage& Message) {
  if (Message.Msg == kDragScrollMessage) {
    DragScrollMessage();
    return;
  }
  TVXView::Dispatch(Message);
}

void TVexlaneMView::MouseMove(TShiftState Shift, int X, int Y) {
  TVXView::MouseMove(Shift, X, Y);
  const bool oldUser = fUserAction;
  fUserAction = true;
  fLastMouseMoveX = X;
  fLastMouseMoveY = Y;
  // The starting hint is kept so the hint is only reset when its text actually changes.
  const std::string hint0 = Hint();
  std::string hint = hint0;
  // A layout with a scrollbar takes every move through AnimationMove.
  if (fAnimation && fAnimation->ShowScrollbar()) {
    AnimationMove(X, Y);
    fUserAction = oldUser;
    return;
  }
  // Dragging from a selected image with drag optimisation must not reselect, so the selection is
  // left alone.
  bool allow = !(fHSIDXSelected && (fMultiSelectionOptions & VXMultiOpt(vxmoOptimizeForDragging)) != 0);
  if (MouseCapture() && fMDown) {
    if (fAnimation) {
      // A layout takes no range, region or view dragging.
    } else if ((fMouseInteract & (1u << mmiSelect)) != 0 && fEnableMultiSelect) {
      // lh ignores thumbnail bounds so any cell counts; rh checks bounds, matching how
      // FLastRegionIdx was taken.
      const int32_t lh = HitTest(X + fViewX, Y + fViewY, false, false);
      const int32_t rh = HitTest(X + fViewX, Y + fViewY, false, true);
      const bool region = (fMultiSelectionOptions & VXMultiOpt(vxmoRegion)) != 0;
      // Reselects only when the pointer reaches a new cell or, in region mode, a new bounded hit.
      const bool moved = (lh != -1 && lh != fLHSIDX) || (region && rh != FLastRegionIdx);
      if (allow && moved) allow = AllowSelectionChange();
      if (allow && moved) {
        fLHSIDX = lh;
        FLastRegionIdx = rh;
        const bool oldMulti = fMultiSelecting, oldInclusive = fSelectInclusive;
        fMultiSelecting = Has(Shift, ssCtrl);
        fSelectInclusive = true;
        if (!fMultiSelecting) ClearSelection();
        // Re-anchors at the pressed image, then forces Shift so SelectAtPoint selects the range or
        // region to the pointer. Ctrl keeps the earlier selection.
        SetSelectedImage(fHSIDX < 0 ? 0 : fHSIDX);
        fMultiSelecting = oldMulti;
        SelectAtPoint(X, Y, Shift | VXShiftBit(ssShift));
        fSelectInclusive = oldInclusive;
        fHaveMultiselected = true;
      }
      // Edge scrolling applies only when drag-scrolling the view is off.
      if ((fMouseInteract & (1u << mmiScroll)) == 0) EdgeScroll(X, Y);
      if (fTrackMouseSelection && allow) {
        fDrawMouseSelection = true;
        Repaint();
      }
    }
    if (!fAnimation && (fMouseInteract & (1u << mmiScroll)) != 0 && (X != fHSX1 || Y != fHSY1)) {
      // The view follows the pointer. Pressed at y 100 with view 0 and now at 60, the view moves
      // to 40.
      SetViewXY(fHSVX1 + fHSX1 - X, fHSVY1 + fHSY1 - Y);
      DoViewChange(0);
    }
  } else if (!MouseCapture() && fShowThumbnailHint && fDisplayMode != mdSingle) {
    // The hint shows the image under a free pointer.
    hint = ThumbnailHintText(HitTest(X + fViewX, Y + fViewY, false, true));
  }
  // An X of -1 means no position is stored yet.
  if (fHoverCheckLastPos.X == -1) fHoverCheckLastPos = TPoint{X, Y};
  // A layout shows no cells, so no cell's checkbox either.
  if (fCheckboxes == vxcbShowOnHover && fLockPaint == 0 && !fAnimation &&
      (std::abs(X - fHoverCheckLastPos.X) > 10 || std::abs(Y - fHoverCheckLastPos.Y) > 10)) {
    const int32_t idx = ImageAtPos(X, Y, true);
    if (idx != fHoverCheckLastIdx) {
      // The previous cell is invalidated so its checkbox is repainted.
      if (const TVXImageInfo* r = Rec(fHoverCheckLastIdx)) {
        if (HandleAllocated()) {
          RECT rc{r->X - fViewX, r->Y - fViewY, r->X - fViewX + ThumbWidth(), r->Y - fViewY + ThumbHeight()};
          InvalidateRect(Handle(), &rc, FALSE);
        }
      }
      fHoverCheckLastIdx = idx;
      if (const TVXImageInfo* r = Rec(idx))
        DrawCheckbox(nullptr, TRect{r->X, r->Y, r->X + ThumbWidth(), r->Y + ThumbHeight()}, idx, true, true);
    }
  }
  // Cancelling the shown hint lets the new text appear.
  if (hint != hint0) {
    if (Application) Application->CancelHint();
    SetHint(hint);
  }
  fUserAction = oldUser;
}

void TVexlaneMView::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TVXView::MouseUp(Button, Shift, X, Y);
  const bool oldUser = fUserAction;
  fUserAction = true;
  if (fTrackMouseSelection) {
    fDrawMouseSelection = false;
    Repaint();
  }
  // A release acts only if the press began in this view, and never while playing.
  const bool press = fMDown;
  fMDown = false;
  // A layout's slider is dragged only while a button is held.
  fAnimSliderDragging = false;
  const bool onUp = (fMultiSelectionOptions & VXMultiOpt(vxmoSelectOnMouseUp)) != 0;
  if (press && !fPlaying) {
    if (!fAnimation && (fMultiSelectionOptions & VXMultiOpt(vxmoSelectOnRightClick)) != 0 &&
        Button == mbRight && fHSIDX >= 0 && !IsSelected(fHSIDX)) {
      Button = mbLeft;
      Shift &= ~(VXShiftBit(ssShift) | VXShiftBit(ssCtrl) | VXShiftBit(ssAlt));
    }
    // With a layout a release only ends the slider's dragging (above).
    if (Button == mbLeft && !fAnimation) {
      const int32_t box = CheckboxAtPos(X, Y);
      // With selection deferred to the release, a drag that already selected skips the click
      // selection.
      if (onUp) {
        if (box >= 0)
          ToggleCheckbox(box);
        else if (!fHaveMultiselected && (fMouseInteract & (1u << mmiSelect)) != 0 && AllowSelectionChange())
          SelectAtPoint(X, Y, Shift);
      } else if (!fChangedSel && box < 0) {
        const bool allow =
            !(fHSIDXSelected && (fMultiSelectionOptions & VXMultiOpt(vxmoOptimizeForDragging)) != 0);
        if (allow) {
          if (AllowSelectionChange()) SelectAtPoint(X, Y, Shift);
        } else if (fSelectIdxOnMouseUp >= 0) {
          ClearSelection();
          SetSelectedImage(fSelectIdxOnMouseUp);
        }
      }
      // Applies the final view-drag position for the release point.
      if ((fMouseInteract & (1u << mmiScroll)) != 0 && (X != fHSX1 || Y != fHSY1)) {
        SetViewXY(fHSVX1 + fHSX1 - X, fHSVY1 + fHSY1 - Y);
        DoViewChange(0);
      }
    }
  }
  fUserAction = oldUser;
  if (OnAfterEvent) OnAfterEvent(this, vxaeMouseUp);
}

std::string TVexlaneMView::ThumbnailHintText(int32_t idx) {
  const TVXImageInfo* r = Rec(idx);
  // No record or an empty file name gives an empty hint.
  if (r == nullptr || r->Filename.empty()) return "";
  const std::string name = r->Filename;
  std::string s;
  // Each extra line is added only when its macro expands to a non-empty value, after a CRLF.
  auto line = [&](uint16_t Word, const char* Macro) {
    const std::string value = ExpandMacro(idx, Macro);
    if (!value.empty()) s += "\r\n" + VXLocalizedMessage(Word) + ": " + value;
  };
  // Image kind 2 shows just the name under message 392; other kinds get the display name and four
  // more lines.
  if (GetImageKind(idx) == 2) {
    s = VXLocalizedMessage(392) + ": " + name;
  } else {
    s = VXLocalizedMessage(126) + ": " + VXGetDisplayName(name, false);
    line(392, "$VXM_FILEPATH$");
    line(393, "$VXM_IMAGE_DIMENSIONS$");
    line(394, "$VXM_FILETYPE$");
    line(97, "$VXM_FILESIZE$");
  }
  line(395, "$VXM_FILECREATEDATE$");
  line(396, "$VXM_FILEEDITDATE$");
  return s;
}

void TVexlaneMView::DrawSelectionRectangle(TVXBitmap* Dest) {
  const TRect r = MouseSelectionRect();
  const int32_t x1 = std::max(0, r.Left), y1 = std::max(0, r.Top);
  const int32_t x2 = std::min(Dest->Width(), r.Right), y2 = std::min(Dest->Height(), r.Bottom);
  // The fill is clipped to the bitmap, and nothing is drawn if the clip is empty; the frame uses
  // the unclipped rectangle.
  if (x2 <= x1 || y2 <= y1) return;
  const TColor color = TColor(RGB(79, 102, 133));
  // Half-transparent inside, an opaque one-pixel frame.
  TVXBitmap fill(x2 - x1, y2 - y1, vx24RGB);
  fill.Fill(color);
  fill.RenderToTVXBitmapEx(Dest, x1, y1, x2 - x1, y2 - y1, 0, 0, x2 - x1, y2 - y1, false, 128, rfNone, vxlNormal, 1);
  TCanvas* c = Dest->Canvas();
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetMode(pmCopy);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(color);
  c->Brush()->SetStyle(bsClear);
  c->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

TRect TVexlaneMView::MouseSelectionRect() const {
  // The press point moves into current client coordinates, so the rectangle stays anchored to
  // content while scrolling. Pressed at 50 with view 0, it sits at 20 once the view reaches 30.
  const int32_t x1 = fHSX1 + fHSVX1 - fViewX, y1 = fHSY1 + fHSVY1 - fViewY;
  return TRect{std::min(x1, fLastMouseMoveX), std::min(y1, fLastMouseMoveY), std::max(x1, fLastMouseMoveX),
               std::max(y1, fLastMouseMoveY)};
}

// ---------------------------------------------------------------------------
// Checkboxes

void TVexlaneMView::SetCheckboxes(TVXMCheckboxType Value) {
  // Repaints only on a real change.
  if (Value == fCheckboxes) return;
  fCheckboxes = Value;
  Invalidate();
}

void TVexlaneMView::SetCheckboxPos(TVXMCheckboxPos Value) {
  if (Value == fCheckboxPos) return;
  fCheckboxPos = Value;
  Invalidate();
}

bool TVexlaneMView::Checked(int32_t idx) const {
  const TVXImageInfo* r = Rec(idx);
  return r != nullptr && r->Checked;
}

void TVexlaneMView::SetChecked(int32_t idx, bool Value) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr || r->Checked == Value) return;
  r->Checked = Value;
  // -1 marks the count as not yet taken; otherwise it is kept in step.
  if (fCheckedCount >= 0) fCheckedCount += Value ? 1 : -1;
  DrawCheckbox(nullptr, TRect{r->X, r->Y, r->X + ThumbWidth(), r->Y + ThumbHeight()}, idx, true, true);
}

int32_t TVexlaneMView::CheckedCount() {
  // Counted lazily on first request, then cached.
  if (fCheckedCount == -1) {
    fCheckedCount = 0;
    for (const auto& r : fImageInfo)
      if (r->Checked) ++fCheckedCount;
  }
  return fCheckedCount;
}

void TVexlaneMView::SetCheckboxParams(int32_t iHorzMargin, int32_t iVertMargin, TBitmap* CustomCheckedImage,
                                      TBitmap* CustomUncheckedImage) {
  fCheckboxMargins = TPoint{iHorzMargin, iVertMargin};
  // The caller's bitmaps are copied into owned ones. A null drops the custom picture, so
  // MakeCheckboxPictures makes the default again.
  auto keep = [](std::unique_ptr<TBitmap>& Dest, TBitmap* Source) {
    if (Source == nullptr) {
      Dest.reset();
      return;
    }
    Dest = std::make_unique<TBitmap>();
    Dest->Assign(Source);
  };
  keep(fCheckedBitmap, CustomCheckedImage);
  keep(fUncheckedBitmap, CustomUncheckedImage);
  Invalidate();
}

void TVexlaneMView::CheckAll() {
  // Paint is locked around the loop, so the per-item drawing in SetChecked is held back and one
  // Invalidate repaints everything.
  LockPaint();
  for (int32_t i = 0; i < ImageCount(); ++i) SetChecked(i, true);
  NPUnLockPaint();
  Invalidate();
}

void TVexlaneMView::UncheckAll() {
  LockPaint();
  for (int32_t i = 0; i < ImageCount(); ++i) SetChecked(i, false);
  NPUnLockPaint();
  Invalidate();
}

void TVexlaneMView::MakeCheckboxPictures() {
  // Only the classic frame control draws: visual styles are never active
  // (no theme opens).
  if (HTHEME theme = OpenThemeData(HandleAllocated() ? Handle() : nullptr, u"BUTTON")) CloseThemeData(theme);
  auto make = [](std::unique_ptr<TBitmap>& Dest, bool Checked) {
    // Existing pictures, custom ones included, are kept.
    if (Dest) return;
    // Sized by the system menu-check metrics.
    const int32_t w = GetSystemMetrics(SM_CXMENUCHECK), h = GetSystemMetrics(SM_CYMENUCHECK);
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(w, h);
    RECT r{0, 0, w, h};
    DrawFrameControl(b->Canvas()->Handle(), &r, DFC_BUTTON, DFCS_BUTTONCHECK | (Checked ? DFCS_CHECKED : 0));
    Dest = std::move(b);
  };
  make(fCheckedBitmap, true);
  make(fUncheckedBitmap, false);
}

bool TVexlaneMView::CheckboxRect(int32_t idx, const TRect& Cell, TRect& R) {
  (void)idx;
  // No rectangle until the pictures exist; both pictures are placed by the checked picture's size.
  if (!fCheckedBitmap) return false;
  const int32_t bw = fCheckedBitmap->Width(), bh = fCheckedBitmap->Height();
  const bool right = fCheckboxPos == vxcpTopRight || fCheckboxPos == vxcpBottomRight;
  const bool bottom = fCheckboxPos == vxcpBottomLeft || fCheckboxPos == vxcpBottomRight;
  // Placed from the chosen corner inward by the margins. A cell right edge of 200, width 13 and
  // margin 4 give x 183.
  const int32_t x = right ? Cell.Right - bw - fCheckboxMargins.X : Cell.Left + fCheckboxMargins.X;
  const int32_t y = bottom ? Cell.Bottom - bh - fCheckboxMargins.Y : Cell.Top + fCheckboxMargins.Y;
  R = TRect{x, y, x + bw, y + bh};
  return true;
}

void TVexlaneMView::DrawCheckbox(TCanvas* Canvas, const TRect& R, int32_t idx, bool Shown, bool ClientCoords) {
  // Nothing is drawn while paint is locked or when checkboxes are off.
  if (fCheckboxes == vxcbNone || fLockPaint > 0) return;
  const TVXImageInfo* rec = Rec(idx);
  if (rec == nullptr) return;
  MakeCheckboxPictures();
  TRect box;
  if (!CheckboxRect(idx, R, box)) return;
  if (ClientCoords) {
    // In client mode the box is shifted by the view offset and skipped entirely when it lies
    // outside the client.
    box = TRect{box.Left - fViewX, box.Top - fViewY, box.Right - fViewX, box.Bottom - fViewY};
    if (box.Right <= 0 || box.Bottom <= 0 || box.Left >= ClientWidth() || box.Top >= ClientHeight()) return;
  }
  TBitmap* picture = nullptr;
  // An unchecked box is drawn only when shown or in always mode.
  if (rec->Checked)
    picture = fCheckedBitmap.get();
  else if (Shown || fCheckboxes == vxcbAlways)
    picture = fUncheckedBitmap.get();
  if (picture == nullptr) return;
  // Without a canvas, the control's own canvas is used, which needs a window handle.
  if (Canvas == nullptr) {
    if (!HandleAllocated()) return;
    Canvas = this->Canvas();
  }
  Canvas->Draw(box.Left, box.Top, picture);
}

int32_t TVexlaneMView::CheckboxAtPos(int32_t x, int32_t y) {
  if (fCheckboxes == vxcbNone || !fCheckedBitmap) return -1;
  const int32_t idx = ImageAtPos(x, y, true);
  const TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return -1;
  TRect box;
  if (!CheckboxRect(idx, TRect{r->X, r->Y, r->X + ThumbWidth(), r->Y + ThumbHeight()}, box)) return -1;
  // The box is in grid coordinates, so the client point is shifted before testing.
  const int32_t gx = x + fViewX, gy = y + fViewY;
  return gx >= box.Left && gx < box.Right && gy >= box.Top && gy < box.Bottom ? idx : -1;
}

void TVexlaneMView::ToggleCheckbox(int32_t idx) {
  // The new state is worked out before the handler is told and applied after it.
  bool b = !Checked(idx);
  if (OnCheckboxClick) OnCheckboxClick(this, idx, b);
  SetChecked(idx, b);
}
