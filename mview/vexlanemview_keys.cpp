// The thumbnail viewer's keyboard and seeking: moving the selection with the
// arrow and page keys, seek requests (also from the wheel), and scrolling
// so that the selected image comes into view.
#include <algorithm>

#include "mview/vexlanemview.h"
#include "winui/win_input.h"

namespace {

// Tests a single modifier in the shift set.
bool Has(TShiftState Shift, TShiftStateItem Item) { return (Shift & VXShiftBit(Item)) != 0; }

}  // namespace

void TVexlaneMView::ScrollSelectionIntoView() {
  // Nothing scrolls while painting or updating is locked, or while the control has no parent.
  if (fLockPaint > 0 || fLockUpdate > 0 || !HasParent()) return;
  // A multi-selection in progress (keys or a dragged range) keeps the view.
  if (fMultiSelecting || (fMDown && fEnableMultiSelect)) return;
  const TVXImageInfo* r = Rec(fSelectedItem);
  if (r == nullptr) return;
  const int32_t w = ThumbWidth(), h = ThumbHeight(), cw = ClientWidth(), ch = ClientHeight();
  int32_t x = fViewX, y = fViewY;
  // The first column or row snaps to 0 so the border before it shows. Otherwise the view moves
  // just enough to show the cell: with X 500, width 100, view 200 and client width 300, the right
  // edge is at 400, which is more than 300, so x becomes 300.
  if (r->col == 0)
    x = 0;
  else if (r->X < fViewX)
    x = r->X;
  else if (r->X + w - fViewX > cw)
    x = r->X + w - cw;
  if (r->row == 0)
    y = 0;
  else if (r->Y < fViewY)
    y = r->Y;
  else if (r->Y + h - fViewY > ch)
    y = r->Y + h - ch;
  SetViewXY(x, y);
}

int32_t TVexlaneMView::Seek(TVXIOSeekDestination Destination) {
  const int32_t n = ImageCount();
  if (n == 0) return -1;
  // With no selection (-1), Prior and Next both land on 0 because of the clamps below. A
  // destination not listed keeps the current index.
  const int32_t cur = fDisplayMode == mdSingle ? fFrame : fSelectedItem;
  int32_t idx = cur;
  switch (Destination) {
    case vxioSeekFirst: idx = 0; break;
    case vxioSeekPrior: idx = std::max(0, cur - 1); break;
    case vxioSeekNext: idx = std::min(n - 1, cur + 1); break;
    case vxioSeekLast: idx = n - 1; break;
  }
  if (fDisplayMode == mdSingle) {
    SetVisibleFrame(idx);
  } else {
    SetSelectedImage(idx);
    ScrollSelectionIntoView();
  }
  return idx;
}

void TVexlaneMView::SelectSeek(TVXSeek pos) {
  const int32_t n = ImageCount();
  if (n == 0) return;
  // Clears the remembered hover index and position, so the next hover check does not match the old
  // ones.
  fHoverCheckLastIdx = -1;
  fHoverCheckLastPos.X = -1;
  const int32_t g = CalcGridWidth();
  const int32_t w = ThumbWidth(), h = ThumbHeight(), cw = ClientWidth(), ch = ClientHeight();
  // The images of one page, at most all of them (a grid as wide as the
  // count, or cells set far smaller than the window, would overflow).
  const int32_t page =
      int32_t(std::clamp<int64_t>(int64_t(g) * ((ch - fVertBorder) / std::max(1, h + fVertBorder)), 0, n));
  const int32_t S = fSelectedItem;
  // The selection after the move, when it is an image and not wholly shown.
  auto hidden = [&]() -> const TVXImageInfo* {
    const TVXImageInfo* r = Rec(fSelectedItem);
    return r != nullptr && GetImageVisibility(fSelectedItem) != 2 ? r : nullptr;
  };
  auto upScroll = [&]() {
    if (const TVXImageInfo* r = hidden()) {
      SetViewY(r->Y - fVertBorder);
      // The view is scrolled vertically first, and horizontally only if the image is still not
      // wholly shown.
      if (hidden() != nullptr) SetViewX(r->X - fHorizBorder);
    }
  };
  auto downScroll = [&]() {
    if (const TVXImageInfo* r = hidden()) {
      SetViewY(r->Y + h + fVertBorder - ch);
      if (hidden() != nullptr) SetViewX(r->X + w + fHorizBorder - cw);
    }
  };
  switch (pos) {
    case iskLeft:
      if (S < 0) return;
      SetSelectedImage(S - 1);
      if (const TVXImageInfo* r = hidden()) SetViewXY(r->X - fHorizBorder, r->Y - fVertBorder);
      break;
    case iskRight:
      // With no selection (-1), Right selects image 0.
      if (S < -1) return;
      SetSelectedImage(S + 1);
      if (const TVXImageInfo* r = hidden())
        SetViewXY(r->X + w + fHorizBorder - cw, r->Y + h + fVertBorder - ch);
      break;
    case iskUp:
      if (S < 0) return;
      // With a grid width of 0, Up and Down step one image, like Left and Right. Otherwise they
      // step one grid row and stay put at the first or last row.
      if (fCurrentGridWidth == 0)
        SetSelectedImage(S - 1);
      else if (S - g >= 0)
        SetSelectedImage(S - g);
      upScroll();
      break;
    case iskDown:
      if (S < -1) return;
      if (fCurrentGridWidth == 0)
        SetSelectedImage(S + 1);
      else if (int64_t(S) + g < n)
        SetSelectedImage(S + g);
      downScroll();
      break;
    case iskFirst:
      SetSelectedImage(0);
      if (hidden() != nullptr) SetViewXY(0, 0);
      break;
    case iskLast:
      SetSelectedImage(n - 1);
      downScroll();
      break;
    case iskPagDown:
      if (S < -1) return;
      SetSelectedImage(std::min(S + page, n - 1));
      downScroll();
      break;
    case iskPagUp:
      if (S < 0) return;
      SetSelectedImage(std::max(S - page, 0));
      upScroll();
      break;
  }
}

void TVexlaneMView::CenterFrame() {
  const TVXImageInfo* r = Rec(fFrame);
  if (r == nullptr) return;
  // Centers the frame's cell in the client area. For example, with a client width of 800, cell
  // width 200 and X 1000, view x becomes 700.
  SetViewXY(r->X - (ClientWidth() - ThumbWidth()) / 2, r->Y - (ClientHeight() - ThumbHeight()) / 2);
}

void TVexlaneMView::KeyDown(WORD& Key, TShiftState Shift) {
  TVXView::KeyDown(Key, Shift);
  const bool oldUser = fUserAction;
  fUserAction = true;
  // Key navigation needs the mkiMoveSelected bit and no playback; with animation on, the key goes
  // to AnimationKey instead.
  if (!fPlaying && (fKeyInteract & (1u << mkiMoveSelected)) != 0 && fAnimation) {
    AnimationKey(Key);
  } else if (!fPlaying && (fKeyInteract & (1u << mkiMoveSelected)) != 0) {
    bool allow = true;
    // The handler can veto the move by clearing allow.
    if (OnSelectionChanging && !fDestroying) OnSelectionChanging(this, allow);
    if (allow) {
      const bool oldMulti = fMultiSelecting, oldInclusive = fSelectInclusive;
      const bool keys = Has(Shift, ssCtrl) || Has(Shift, ssShift);
      // Ctrl or Shift with multi-select extends the selection inclusively during this one seek.
      // The flags are restored afterwards.
      if (fEnableMultiSelect && keys) {
        fMultiSelecting = true;
        fSelectInclusive = true;
      }
      bool mapped = true;
      TVXSeek pos = iskLeft;
      switch (Key) {
        case VK_PRIOR: pos = iskPagUp; break;
        case VK_NEXT: pos = iskPagDown; break;
        case VK_END: pos = iskLast; break;
        case VK_HOME: pos = iskFirst; break;
        case VK_LEFT: pos = iskLeft; break;
        case VK_UP: pos = iskUp; break;
        case VK_RIGHT: pos = iskRight; break;
        case VK_DOWN: pos = iskDown; break;
        default: mapped = false; break;
      }
      if (mapped) {
        try {
          SelectSeek(pos);
          DoViewChange(0);
        } catch (...) {
          fMultiSelecting = oldMulti;
          fSelectInclusive = oldInclusive;
          fUserAction = oldUser;
          throw;
        }
      }
      fMultiSelecting = oldMulti;
      fSelectInclusive = oldInclusive;
      if (mapped) {
        // fPriorHSIDX follows the selection except on Shift moves, so across those it keeps the
        // index from before the Shift move.
        if (fEnableMultiSelect && !Has(Shift, ssShift)) fPriorHSIDX = fSelectedItem;
        UpdateEx(false, false);
      }
    }
  }
  fUserAction = oldUser;
  // Fires after every key down, whether or not the key moved anything.
  if (OnAfterEvent) OnAfterEvent(this, vxaeKeyDown);
}

void TVexlaneMView::KeyUp(WORD& Key, TShiftState Shift) {
  TVXView::KeyUp(Key, Shift);
  if (OnAfterEvent) OnAfterEvent(this, vxaeKeyUp);
}

void TVexlaneMView::CMWantSpecialKey(TMessage& Message) {
  TVXView::CMWantSpecialKey(Message);
  // Claims Page Up, Page Down, End, Home and the arrow keys for the control, so they reach KeyDown
  // instead of dialog navigation.
  if (Message.WParam >= VK_PRIOR && Message.WParam <= VK_DOWN) Message.Result = 1;
}

void TVexlaneMView::WMSetFocus(TMessage& Message) {
  TVXView::WMSetFocus(Message);
  // Repaints the whole control when it gains focus, as WMKillFocus does when it loses it.
  Invalidate();
}

void TVexlaneMView::WMKillFocus(TMessage& Message) {
  TVXView::WMKillFocus(Message);
  Invalidate();
}
