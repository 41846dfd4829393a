// The thumbnail viewer's painting: the back buffer, the background and
// wallpaper, the pass over the visible cells (loading what they miss,
// dropping undecodable files, releasing far images, telling when all are
// shown), the text macros and the single-cell repaint and reload.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/bitmap.h"
#include "core/textutils.h"
#include "core/virtualimagelist.h"
#include "gui/graphics.h"
#include "mview/animation.h"
#include "mview/vexlanemview.h"
#include "view/background.h"
#include "winui/gdi.h"
#include "winui/win_metrics.h"
#include "winui/win_paint.h"
#include "winui/win_types.h"
#include "winui/win_window.h"

// ---------------------------------------------------------------------------
// Paint, the back buffer and the background

void TVexlaneMView::Paint() {
  // Paint always raises the after-event with vxaePaint, even when PaintToCanvas returned early
  // without drawing anything.
  PaintToCanvas(Canvas());
  if (OnAfterEvent) OnAfterEvent(this, vxaePaint);
}

void TVexlaneMView::PaintToCanvas(TCanvas* DestCanvas) {
  // Nothing is drawn while a paint lock is held, before the window handle exists, or without a
  // destination canvas.
  if (fLockPaint > 0 || !HandleAllocated() || DestCanvas == nullptr) return;
  const int32_t cw = ClientWidth(), ch = ClientHeight();
  // A client area with no width or height would need an empty back buffer, so the paint ends here.
  if (cw <= 0 || ch <= 0) return;
  // The back buffer is created on first use and kept for later paints. Its location is set to
  // vxTBitmap, the storage whose VclBitmap() canvas the copy at the end reads from.
  if (!fBackBuffer) {
    fBackBuffer = std::make_unique<TVXBitmap>();
    fBackBuffer->SetLocation(vxTBitmap);
  }
  // The buffer is reallocated when its size or pixel format differs from the client area and
  // 24-bit RGB, for example after a resize from 800x600 to 1024x768. The new buffer holds nothing
  // until it is drawn.
  const bool fresh =
      fBackBuffer->Width() != cw || fBackBuffer->Height() != ch || fBackBuffer->PixelFormat() != vx24RGB;
  if (fresh) fBackBuffer->Allocate(cw, ch, vx24RGB);
  // While fLockUpdate is nonzero, neither branch draws, and the buffer's previous content is
  // copied to the screen unchanged. Without an animation layout, every paint makes a full pass
  // over the cells and then draws the mouse selection rectangle over them.
  if (fLockUpdate == 0 && fAnimation) {
    // The layout draws only when something changed; a back buffer made
    // anew holds nothing yet.
    if (fAnimation->NeedRefresh() || fresh) {
      PaintBackground(fBackBuffer.get());
      fAnimation->Display(fBackBuffer.get());
    }
  } else if (fLockUpdate == 0) {
    PaintTo(fBackBuffer.get());
    if (fDrawMouseSelection) DrawSelectionRectangle(fBackBuffer.get());
  }
  HDC dst = DestCanvas->Handle();
  HDC src = fBackBuffer->VclBitmap()->Canvas()->Handle();
  const int bits = GetDeviceCaps(nullptr, BITSPIXEL);
  const bool remote = GetSystemMetrics(SM_REMOTESESSION) != 0;
  // At 24 bits or more, or in a remote session, the buffer is copied as it is. At lower depths, a
  // same-size StretchBlt in HALFTONE mode lets GDI reduce the 24-bit image to the display's
  // colours.
  if (bits >= 24 || remote) {
    BitBlt(dst, 0, 0, cw, ch, src, 0, 0, SRCCOPY);
  } else {
    SetStretchBltMode(dst, HALFTONE);
    StretchBlt(dst, 0, 0, cw, ch, src, 0, 0, cw, ch, SRCCOPY);
  }
}

// Fills all of Dest from the background style, colour, chessboard, gradient and wallpaper
// settings. The design-mode state is passed first so the renderer can tell when the control is
// being designed.
void TVexlaneMView::PaintBackground(TVXBitmap* Dest) {
  TBitmap* pb = Dest->VclBitmap();
  VXRenderBackground(InState(csDesigning), pb->Canvas(), pb, fBackgroundStyle, fBackGround, 0, 0, Dest->Width(),
                     Dest->Height(), 0, 0, 0, 0, fChessboardSize, fChessboardBrushStyle, fGradientEndColor,
                     fWallPaper.get(), fWallPaperStyle);
}

// ---------------------------------------------------------------------------
// The pass over the cells

void TVexlaneMView::PaintTo(TVXBitmap* DestBitmap) {
  // A missing or empty destination is left untouched.
  if (DestBitmap == nullptr || DestBitmap->Width() < 1 || DestBitmap->Height() < 1) return;
  // The background goes down first so that the cells are drawn over it.
  PaintBackground(DestBitmap);
  // A paint that restarts after dropping an undecodable file keeps what the
  // first attempt found missing.
  bool before = fAllDisplayed;
  // The loop normally runs once. It runs again only after an undecodable image has been deleted,
  // because the deletion shifts every later index.
  for (;;) {
    const int32_t count = ImageCount();
    // In mdSingle only the current frame's cell is visited; otherwise every image is.
    const int32_t n = fDisplayMode == mdSingle && count > 0 ? 1 : count;
    int32_t index = 0;
    // Playing or single mode starts at fFrame, clamped to the list: fFrame 7 with 5 images becomes
    // 4, and with no images it becomes 0. The index wraps to 0 after the last image, so all n
    // cells are visited from that start.
    if (fPlaying || fDisplayMode == mdSingle) {
      fFrame = std::clamp(fFrame, 0, std::max(count - 1, 0));
      index = fFrame;
    }
    fAllDisplayed = true;
    // first becomes the first visible index. last becomes the index before the first invisible
    // cell that follows the visible run, and stays count - 1 if there is no such cell.
    int32_t first = -1, last = count - 1, drawn = 0;
    if (fThreadPoolSize != 0) RefreshLoadVisibility();
    fPaintPass = true;
    const bool progress = OnDrawProgress && n > 1;
    bool restart = false;
    for (int32_t j = 0; j < n; ++j) {
      // The percentage is taken over the cells visited: j 25 of n 100 reports 25, together with
      // the index about to be drawn.
      if (progress) OnDrawProgress(this, int32_t(double(j) / n * 100), index);
      if (IsVisible(index)) {
        if (first == -1) first = index;
        if (HoldsNoPicture(index)) {
          before = false;
          // Visible images are queued in drawing order; the selected one,
          // and any the loaders refuse, load at once.
          const bool queued = index != fSelectedItem && fThreadPoolSize != 0 && RequestBackgroundLoad(index, drawn);
          if (!queued && !LoadImageNow(index) && fRemoveCorrupted) {
            DeleteImage(index);
            restart = true;
            break;
          }
        }
        const bool sel = (index == fSelectedItem || (fEnableMultiSelect && IsSelected(index))) &&
                         fVisibleSelection && fDisplayMode == mdGrid;
        // A queued image still has no picture at this point, so the pass is not counted as all
        // displayed.
        if (HoldsNoPicture(index)) fAllDisplayed = false;
        DrawCell(index, sel, DestBitmap);
        ++drawn;
      } else if (first != -1 && last == count - 1) {
        last = index - 1;
      }
      if (++index >= count) index = 0;
    }
    fPaintPass = false;
    if (restart) continue;
    // Images beyond the last visible one are queued ahead only when background loaders exist and
    // there are images past it.
    if (fLookAhead > 0 && fThreadPoolSize > 0 && last + 1 < count) QueueLookAhead(last, count);
    // A negative fMaintainInvisibleImages keeps every loaded image.
    if (fMaintainInvisibleImages >= 0) ReleaseFarImages(first, last);
    if (progress) OnDrawProgress(this, 100, 0);
    break;
  }
  // OnAllDisplayed fires only when this paint completes a display that the previous state or this
  // pass found incomplete.
  if (fAllDisplayed && !before && OnAllDisplayed) OnAllDisplayed(this);
}

bool TVexlaneMView::HoldsNoPicture(int32_t idx) {
  // The check is made under fThreadCS, the lock held around image and cache changes elsewhere. A
  // missing record counts as not lacking a picture.
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  const TVXImageInfo* r = Rec(idx);
  return r != nullptr && r->image == nullptr && r->cacheImage == nullptr;
}

void TVexlaneMView::ReleaseFarImages(int32_t first, int32_t last) {
  // The kept window spans m images on each side of first..last: first 10, last 19 and m 5 keep
  // 5..24. With nothing visible, first is -1 and last is count - 1, so every image is kept.
  const int32_t m = std::max(fLookAhead, fMaintainInvisibleImages);
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  for (int32_t i = 0; i < ImageCount(); ++i) {
    if (i >= first - m && i <= last + m) continue;
    TVXImageInfo* r = Rec(i);
    // Only decoded images that can be reloaded are freed; cache images stay.
    if (r->image == nullptr || !CanReloadImage(*r)) continue;
    // The selected image's lent bitmap stays valid while it is held.
    if (fSelectedBitmap != nullptr && i == fSelectedBitmapIdx) continue;
    fImageList->Delete(r->image);
    r->image = nullptr;
  }
}

// ---------------------------------------------------------------------------
// Text macros

namespace {

std::string Upper(const std::string& S) {
  std::string u = S;
  // Each character is cast to unsigned char so that toupper stays defined for bytes above 127.
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

std::string Join(const std::string& A, const std::string& B) {
  // Two non-empty parts are joined as "A, B"; an empty part is left out together with the comma.
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A + ", " + B;
}

std::string DateText(double D, bool WithTime) {
  // The negated test also rejects NaN, so any date below 1.0 or not a number gives empty text.
  if (!(D >= 1.0)) return std::string();
  return WithTime ? VXDateToStr(D) + " " + VXTimeToStr(D) : VXDateToStr(D);
}

}  // namespace

std::string TVexlaneMView::ExpandMacro(int32_t idx, const std::string& Text) {
  // Only a text beginning with '$' can be a macro. It is matched case-insensitively as a whole,
  // and an unknown macro or a missing record returns the text unchanged.
  if (Text.empty() || Text[0] != '$') return Text;
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return Text;
  const std::string m = Upper(Text);
  auto sizeText = [&]() {
    // A FileSize of 0 means not yet known, so FileDetails is asked to fill it in. A size that is
    // still not positive gives empty text.
    if (r->FileSize == 0) FileDetails(*r);
    return r->FileSize > 0 ? VXFormatFileSize(r->FileSize) : std::string();
  };
  auto dims = [&]() {
    // An unknown width (0 or less) gives empty dimensions.
    const int32_t w = GetImageOriginalWidth(idx);
    return w > 0 ? std::to_string(w) + " x " + std::to_string(GetImageOriginalHeight(idx)) : std::string();
  };
  if (m == "$VXM_FILENAME$") return VXGetDisplayName(r->Filename, true);
  if (m == "$VXM_FILENAMENOEXT$") {
    const std::string name = VXGetDisplayName(r->Filename, true);
    // Only the last extension is cut: "a.b.jpg" becomes "a.b".
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
  }
  if (m == "$VXM_FILEPATH$") {
    // The result keeps the trailing separator, and a drive colon counts as one. A bare name gives
    // empty text.
    const size_t at = r->Filename.find_last_of("/\\:");
    return at == std::string::npos ? std::string() : r->Filename.substr(0, at + 1);
  }
  if (m == "$VXM_IMAGE_DIMENSIONS$") {
    const std::string d = dims();
    // The result reads like "640 x 480 x 24bit"; unknown dimensions stay empty, without the bit
    // count.
    return d.empty() ? d : d + " x " + std::to_string(GetImageBitCount(idx)) + "bit";
  }
  if (m == "$VXM_IMAGE_DIM_AND_SIZE$") return Join(dims(), sizeText());
  if (m == "$VXM_FILESIZE$") return sizeText();
  if (m == "$VXM_FILECREATEDATE$") return DateText(ImageCreateDate(idx), false);
  if (m == "$VXM_FILECREATEDATETIME$") return DateText(ImageCreateDate(idx), true);
  if (m == "$VXM_FILECREATEDATE_AND_SIZE$") return Join(DateText(ImageCreateDate(idx), false), sizeText());
  if (m == "$VXM_FILEEDITDATE$") return DateText(ImageEditDate(idx), false);
  if (m == "$VXM_FILEEDITDATETIME$") return DateText(ImageEditDate(idx), true);
  if (m == "$VXM_FILEEDITDATE_AND_SIZE$") return Join(DateText(ImageEditDate(idx), false), sizeText());
  if (m == "$VXM_FILETYPE$") return GetImageFileTypeName(idx);
  return Text;
}

// ---------------------------------------------------------------------------
// One image again

void TVexlaneMView::UpdateImage(int32_t idx, bool KeepCache) {
  const TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  // Unless the cache is kept, the cached thumbnail is dropped and the layout is redone.
  if (!KeepCache) {
    ClearImageCache(idx);
    UpdateEx(false, false);
  }
  if (!HandleAllocated()) return;
  // The whole window is validated first, so that after the restart only the cell invalidated below
  // is repainted.
  ValidateRect(Handle(), nullptr);
  AnimationRestart();
  // The record is fetched again because the update and the animation restart may have changed the
  // list.
  r = Rec(idx);
  if (r == nullptr) return;
  // The cell's rectangle in client coordinates is its layout position minus the scroll offset,
  // with the thumbnail's size.
  RECT rc{r->X - fViewX, r->Y - fViewY, r->X - fViewX + ThumbWidth(), r->Y - fViewY + ThumbHeight()};
  InvalidateRect(Handle(), &rc, FALSE);
}

void TVexlaneMView::ReloadImage(int32_t idx) {
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    TVXImageInfo* r = Rec(idx);
    // Images that cannot be reloaded are left as they are.
    if (r == nullptr || !CanReloadImage(*r)) return;
    if (r->image != nullptr) {
      // The selected item's lent bitmap is forgotten before the image it refers to is deleted.
      if (idx == fSelectedItem) ForgetSelectedBitmap();
      fImageList->Delete(r->image);
      r->image = nullptr;
    }
    ClearImageCache(idx);
  }
  // Update runs after the lock is released; the repaint it causes finds the image missing and
  // loads it again.
  Update();
}
