// Timers and the image control.
#include "gui/extctrls.h"
#include <algorithm>

#include "gui/ctrlpaint.h"

// ---------------------------------------------------------------------------
// Timer

namespace {
// One class name for every timer's hidden window, registered the first time it is missing.
const char* const kTimerClass = "VXTimerWindow";
}

// The window exists from construction. A system timer runs only while the timer is enabled with a
// non-zero interval.
TTimer::TTimer(TComponent* AOwner) : TComponent(AOwner) { UpdateTimer(); }

void TTimer::MakeWindow() {
  WNDCLASSEXW info;
  if (!GetClassInfoExW(nullptr, kTimerClass, &info)) {
    WNDCLASSEXW wc;
    wc.lpfnWndProc = &TTimer::TimerWndProc;
    wc.lpszClassName = kTimerClass;
    RegisterClassExW(&wc);
  }
  // A zero-size popup that is never shown; it only receives WM_TIMER.
  fWindow = CreateWindowExW(0, kTimerClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!fWindow) throw EOutOfResources("Error creating window");
  // The user data points back at the timer, so TimerWndProc can find it.
  SetWindowLongPtrW(fWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

TTimer::~TTimer() {
  fEnabled = false;
  if (fWindow && IsWindow(fWindow)) {
    KillTimer(fWindow, 1);
    // The link is cleared before DestroyWindow, so a WM_TIMER still on its way finds no timer.
    SetWindowLongPtrW(fWindow, GWLP_USERDATA, 0);
    DestroyWindow(fWindow);
  }
}

LRESULT CALLBACK TTimer::TimerWndProc(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
  if (Msg == WM_TIMER) {
    // A window with no timer linked ignores WM_TIMER.
    if (auto* t = reinterpret_cast<TTimer*>(GetWindowLongPtrW(Wnd, GWLP_USERDATA))) t->Timer();
    return 0;
  }
  return DefWindowProcW(Wnd, Msg, WParam, LParam);
}

void TTimer::UpdateTimer() {
  // The window goes when the window system is reset: a new one is made.
  if (!fWindow || !IsWindow(fWindow)) MakeWindow();
  // The timer is always killed first, so a new interval or re-enabling restarts the count from
  // zero. The interval is in milliseconds, under timer id 1.
  KillTimer(fWindow, 1);
  if (fInterval != 0 && fEnabled)
    if (!SetTimer(fWindow, 1, fInterval, nullptr)) throw EOutOfResources("Not enough timers available");
}

void TTimer::SetEnabled(bool v) {
  // Setting the current value again skips UpdateTimer and does not restart the count.
  if (v == fEnabled) return;
  fEnabled = v;
  UpdateTimer();
}

void TTimer::SetInterval(uint32_t v) {
  if (v == fInterval) return;
  fInterval = v;
  UpdateTimer();
}

void TTimer::Timer() {
  // A WM_TIMER queued before the timer was disabled is dropped here.
  if (fEnabled && OnTimer) OnTimer(this);
}

// ---------------------------------------------------------------------------
// Image

TImage::TImage(TComponent* AOwner) : TGraphicControl(AOwner), fPicture(std::make_unique<TPicture>()) {
  // A new image is 105 by 105 at its current position.
  fControlStyle |= VXStyleBit(csReplicatable);
  SetBoundsFields(Left(), Top(), 105, 105);
  // Any change to the picture repaints the control. fPicture is owned by the image, so the
  // callback cannot outlive it.
  fPicture->OnChange = [this](void*) { Invalidate(); };
}

TImage::~TImage() = default;

void TImage::SetStretch(bool v) {
  if (v == fStretch) return;
  fStretch = v;
  Invalidate();
}

void TImage::SetCenter(bool v) {
  if (v == fCenter) return;
  fCenter = v;
  Invalidate();
}

TCanvas* TImage::Canvas() {
  TBitmap* b = fPicture->Bitmap();
  // An empty picture gets a 24-bit bitmap of the control's size, so drawing on the canvas has
  // pixels to draw on.
  if (b->Empty()) {
    b->SetPixelFormat(pf24bit);
    b->SetSize(Width(), Height());
  }
  return b->Canvas();
}

// Stretch wins over Center. A centred picture larger than the control gets a negative offset: a
// 205-wide picture in a 105-wide control gives x = -50 and is cut off on both sides.
TRect TImage::DestRect() {
  int w = fPicture->Width(), h = fPicture->Height();
  if (fStretch) return TRect{0, 0, Width(), Height()};
  if (fCenter) {
    int x = (Width() - w) / 2, y = (Height() - h) / 2;
    return TRect{x, y, x + w, y + h};
  }
  return TRect{0, 0, w, h};
}

void TImage::Paint() {
  // With a natural-size rectangle, StretchDraw draws the picture unscaled. Nothing is drawn
  // without a graphic.
  if (TGraphic* g = fPicture->Graphic()) TGraphicControl::Canvas()->StretchDraw(DestRect(), g);
}

// ---------------------------------------------------------------------------
// Panels and splitters


TPanel::TPanel(TComponent* AOwner) : TCustomControl(AOwner) {
  // A panel holds child controls and paints all of its area.
  fControlStyle = (fControlStyle | VXStyleBit(csAcceptsControls) | VXStyleBit(csOpaque)) & ~VXStyleBit(csSetCaption);
  SetBoundsFields(0, 0, 185, 41);
}

void TPanel::SetBevelOuter(TBevelCut v) {
  fBevelOuter = v;
  Invalidate();
}

void TPanel::SetBevelInner(TBevelCut v) {
  fBevelInner = v;
  Invalidate();
}

void TPanel::SetBevelWidth(int v) {
  // Bevel width is kept at 1 or more, border width at 0 or more.
  fBevelWidth = std::max(1, v);
  Invalidate();
}

void TPanel::SetBorderWidth(int v) {
  fBorderWidth = std::max(0, v);
  Invalidate();
}

void TPanel::SetAlignment(TAlignment v) {
  fAlignment = v;
  Invalidate();
}

void TPanel::Paint() {
  using namespace vxpaint;
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  Fill(c, r, Color());
  // Each bevel line draws a frame and shrinks r by one pixel, so the caption centres in what is
  // left. Example: a 185x41 panel with one raised outer line leaves a 183x39 rectangle inset by 1.
  auto bevel = [&](TBevelCut cut) {
    if (cut == bvNone) return;
    for (int i = 0; i < fBevelWidth; ++i) {
      // Lowered and raised swap the two colours.
      if (cut == bvLowered) Frame3D(c, r, clBtnShadow, clBtnHighlight);
      if (cut == bvRaised) Frame3D(c, r, clBtnHighlight, clBtnShadow);
      r = Inner(r, 1);
    }
  };
  bevel(fBevelOuter);
  r = Inner(r, fBorderWidth);
  bevel(fBevelInner);
  // Accelerator markers are removed before measuring and drawing.
  const std::string text = VXStripAccelChars(Caption());
  if (text.empty()) return;
  c->Font()->Assign(Font());
  const TSize sz = c->TextExtent(text);
  // The caption is centred unless alignment puts it 2 pixels inside the left or right edge;
  // vertically it is always centred.
  int x = r.Left + ((r.Right - r.Left) - sz.cx) / 2;
  if (fAlignment == taLeftJustify) x = r.Left + 2;
  if (fAlignment == taRightJustify) x = r.Right - 2 - sz.cx;
  vxpaint::Text(c, x, r.Top + ((r.Bottom - r.Top) - sz.cy) / 2, text, TextColor(this, Font()->Color()));
}

TSplitter::TSplitter(TComponent* AOwner) : TGraphicControl(AOwner) {
  // A splitter has no click events, paints opaque in its parent's colour, and starts left-aligned
  // and 3 pixels wide.
  fControlStyle = (fControlStyle & ~VXStyleBit(csClickEvents)) | VXStyleBit(csOpaque);
  fParentColor = true;
  SetAlign(alLeft);
  SetBoundsFields(0, 0, 3, 100);
  SetCursor(crHSplit);
}

void TSplitter::SetBeveled(bool v) {
  fBeveled = v;
  Invalidate();
}

// A top- or bottom-aligned splitter moves along Y.
bool TSplitter::Vertical() const { return Align() == alTop || Align() == alBottom; }

TControl* TSplitter::Neighbour(bool Before) {
  if (!Parent()) return nullptr;
  const bool v = Vertical();
  for (int i = 0; i < Parent()->ControlCount(); ++i) {
    TControl* c = Parent()->Controls(i);
    if (c == this || !c->Visible()) continue;
    // Touching the edge and overlapping along it.
    if (!v) {
      // Example: a splitter with Left 100 and Width 3 has its before neighbour ending at 100 and
      // its after neighbour starting at 103.
      const bool touches = Before ? c->Left() + c->Width() == Left() : c->Left() == Left() + Width();
      if (touches && c->Top() < Top() + Height() && c->Top() + c->Height() > Top()) return c;
    } else {
      const bool touches = Before ? c->Top() + c->Height() == Top() : c->Top() == Top() + Height();
      if (touches && c->Left() < Left() + Width() && c->Left() + c->Width() > Left()) return c;
    }
  }
  return nullptr;
}

TControl* TSplitter::FindControl() {
  // Left, top, none and client alignment look at the neighbour before the splitter; right and
  // bottom look at the one after it.
  return Neighbour(Align() == alLeft || Align() == alTop || Align() == alNone || Align() == alClient);
}

void TSplitter::MoveBy(int Delta) {
  const bool v = Vertical();
  auto len = [v](const TRect& r) { return v ? r.Bottom - r.Top : r.Right - r.Left; };
  // Both neighbours keep at least MinSize; without one, the parent's edge
  // limits the move.
  int lo = -(1 << 30), hi = 1 << 30;
  // Example: with MinSize 30, a 100-wide before neighbour gives lo = -70, and a 200-wide after
  // neighbour gives hi = 170.
  if (fBefore) lo = fMinSize - len(fStartBefore);
  if (fAfter) hi = len(fStartAfter) - fMinSize;
  // With no neighbour on a side, the splitter may not pass the parent's client edge on that side.
  if (!fBefore) lo = -(v ? fStartSelf.Top : fStartSelf.Left);
  if (!fAfter && Parent()) hi = (v ? Parent()->ClientHeight() - fStartSelf.Bottom : Parent()->ClientWidth() - fStartSelf.Right);
  // When the neighbours are already below MinSize the range is empty and nothing moves.
  if (lo > hi) return;
  Delta = std::clamp(Delta, lo, hi);
  const bool sizedBefore = Align() == alLeft || Align() == alTop;
  TControl* sized = sizedBefore ? fBefore : fAfter;
  // OnCanResize may refuse or change the new size. Delta is then taken from the size the handler
  // returns.
  if (sized && OnCanResize) {
    int newSize = sizedBefore ? len(fStartBefore) + Delta : len(fStartAfter) - Delta;
    bool accept = true;
    OnCanResize(this, newSize, accept);
    if (!accept) return;
    Delta = sizedBefore ? newSize - len(fStartBefore) : len(fStartAfter) - newSize;
  }
  // Every move is measured from the layout saved at the press, so moves do not add up.
  const TRect s = fStartSelf;
  if (fBefore) {
    const TRect b = fStartBefore;
    if (v)
      fBefore->SetBounds(b.Left, b.Top, b.Right - b.Left, b.Bottom - b.Top + Delta);
    else
      fBefore->SetBounds(b.Left, b.Top, b.Right - b.Left + Delta, b.Bottom - b.Top);
  }
  if (fAfter) {
    const TRect a = fStartAfter;
    if (v)
      fAfter->SetBounds(a.Left, a.Top + Delta, a.Right - a.Left, a.Bottom - a.Top - Delta);
    else
      fAfter->SetBounds(a.Left + Delta, a.Top, a.Right - a.Left - Delta, a.Bottom - a.Top);
  }
  if (v)
    SetBounds(s.Left, s.Top + Delta, s.Right - s.Left, s.Bottom - s.Top);
  else
    SetBounds(s.Left + Delta, s.Top, s.Right - s.Left, s.Bottom - s.Top);
}

void TSplitter::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  // Neighbours and their rectangles are saved at the press. The press point is kept in parent
  // coordinates because the splitter itself moves while dragging.
  fBefore = Neighbour(true);
  fAfter = Neighbour(false);
  fStartBefore = fBefore ? fBefore->BoundsRect() : TRect{0, 0, 0, 0};
  fStartAfter = fAfter ? fAfter->BoundsRect() : TRect{0, 0, 0, 0};
  fStartSelf = BoundsRect();
  fDownAt = Vertical() ? Y + Top() : X + Left();
  fDragging = true;
}

void TSplitter::MouseMove(TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  // Example: pressed at parent x 101, the mouse at parent x 121 gives Delta 20.
  if (fDragging) MoveBy((Vertical() ? Y + Top() : X + Left()) - fDownAt);
}

void TSplitter::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !fDragging) return;
  fDragging = false;
  // OnMoved fires only when a left-button drag ends.
  if (auto handler = OnMoved) handler(this);
}

void TSplitter::Paint() {
  using namespace vxpaint;
  const TRect r = ClientRect();
  Fill(Canvas(), r, Color());
  if (fBeveled) Frame3D(Canvas(), r, clBtnHighlight, clBtnShadow);
}
