// Pens, brushes, fonts, the canvas, bitmaps and pictures.
#include "gui/graphics.h"

#include <algorithm>
#include <cstring>

#include "platform/utf.h"
#include "platform/win_syscolors.h"
#include "winui/gdi_font.h"
#include "winui/win_metrics.h"

// Keeps only the low 24 bits of what ColorToRGB answers, so the high byte of a TColor never
// reaches a GDI COLORREF.
COLORREF VXColorToRGB(TColor Color) { return COLORREF(ColorToRGB(Color)) & 0xFFFFFFu; }

void TGraphicsObject::Changed() {
  // The handler is copied before it is called, so the call still runs even if the handler replaces
  // OnChange.
  if (auto handler = OnChange) handler(this);
}

// ---------------------------------------------------------------------------
// Pen

int VXPenModeToROP2(TPenMode Mode) {
  // Indexed by the ordinal of TPenMode: ordinal n takes entry n of this table.
  static const int rop[16] = {R2_BLACK,       R2_WHITE,       R2_NOP,         R2_NOT,
                              R2_COPYPEN,     R2_NOTCOPYPEN,  R2_MERGEPENNOT, R2_MASKPENNOT,
                              R2_MERGENOTPEN, R2_MASKNOTPEN,  R2_MERGEPEN,    R2_NOTMERGEPEN,
                              R2_MASKPEN,     R2_NOTMASKPEN,  R2_XORPEN,      R2_NOTXORPEN};
  unsigned m = unsigned(Mode);
  // Any ordinal of 16 or more falls back to plain copy drawing.
  return m < 16 ? rop[m] : R2_COPYPEN;
}

TPen::~TPen() {
  // The pen owns the GDI pen it made; no handle means nothing was ever made or it was dropped as
  // stale.
  if (fHandle) DeleteObject(fHandle);
}

// The handle is remade on its next use, after the canvas has let go of it.
void TPen::Touch() {
  fStale = true;
  Changed();
}

void TPen::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  Touch();
}

void TPen::SetMode(TPenMode v) {
  if (v == fMode) return;
  fMode = v;
  // Changed without Touch keeps the GDI pen, yet the canvas's OnChange handler still puts the pen
  // out of its DC, so the next drawing call applies the new ROP2.
  Changed();  // the mode is a state of the DC, not of the pen object
}

void TPen::SetStyle(TPenStyle v) {
  if (v == fStyle) return;
  fStyle = v;
  Touch();
}

void TPen::SetWidth(int v) {
  // Negative widths are clamped to 0 before the duplicate check, so setting -3 on a pen of width 0
  // does nothing.
  if (v < 0) v = 0;
  if (v == fWidth) return;
  fWidth = v;
  Touch();
}

HPEN TPen::Handle() {
  // The stale handle is deleted here, not in Touch, because by now any canvas holding it has put
  // it out of its DC through OnChange.
  if (fStale && fHandle) {
    DeleteObject(fHandle);
    fHandle = nullptr;
  }
  fStale = false;
  // Made lazily from style, width and colour; style is passed as its ordinal to CreatePen.
  if (!fHandle) fHandle = CreatePen(int(fStyle), fWidth, VXColorToRGB(fColor));
  return fHandle;
}

void TPen::Assign(TPersistent* Source) {
  auto* p = dynamic_cast<TPen*>(Source);
  if (!p) return TPersistent::Assign(Source);
  fColor = p->fColor;
  fMode = p->fMode;
  fStyle = p->fStyle;
  fWidth = p->fWidth;
  // One Touch for all four fields, so listeners hear of a whole Assign once.
  Touch();
}

// ---------------------------------------------------------------------------
// Brush

// A brush's handle is its own unless it is the stock null brush, whatever
// the style is now (a brush turned clear still holds the one it made).
static void FreeBrushHandle(HBRUSH h) {
  // Deleting a stock object is never done, so the shared null brush is compared and skipped.
  if (h && h != GetStockObject(NULL_BRUSH)) DeleteObject(h);
}

TBrush::~TBrush() { FreeBrushHandle(fHandle); }

void TBrush::Touch() {
  fStale = true;
  Changed();
}

void TBrush::SetColor(TColor v) {
  // A clear brush takes any colour, even its current one, because giving it a colour also turns it
  // solid.
  if (v == fColor && fStyle != bsClear) return;
  fColor = v;
  if (fStyle == bsClear) {
    if (fHandle) {
      // The stock null brush is not ours to delete.
      fHandle = nullptr;
    }
    fStyle = bsSolid;
  }
  Touch();
}

void TBrush::SetStyle(TBrushStyle v) {
  if (v == fStyle) return;
  // When leaving bsClear the handle is the stock null brush, so it is dropped without being
  // deleted.
  if (fStyle == bsClear) fHandle = nullptr;  // stock object
  fStyle = v;
  Touch();
}

HBRUSH TBrush::Handle() {
  // Same lazy scheme as the pen: a stale handle is freed only when a new one is asked for.
  if (fStale && fHandle) {
    FreeBrushHandle(fHandle);
    fHandle = nullptr;
  }
  fStale = false;
  if (!fHandle) {
    switch (fStyle) {
      case bsSolid:
        fHandle = CreateSolidBrush(VXColorToRGB(fColor));
        break;
      case bsClear:
        fHandle = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        break;
      default:
        // Hatched styles follow bsHorizontal in the same order as the HS_ constants, so
        // bsHorizontal gives HS_HORIZONTAL and the next style ordinal gives HS_HORIZONTAL + 1.
        fHandle = CreateHatchBrush(int(fStyle) - int(bsHorizontal) + HS_HORIZONTAL, VXColorToRGB(fColor));
        break;
    }
  }
  return fHandle;
}

void TBrush::Assign(TPersistent* Source) {
  auto* b = dynamic_cast<TBrush*>(Source);
  if (!b) return TPersistent::Assign(Source);
  // The old handle is freed at once rather than marked stale, before the fields are copied.
  FreeBrushHandle(fHandle);
  fHandle = nullptr;
  fColor = b->fColor;
  fStyle = b->fStyle;
  Touch();
}

// ---------------------------------------------------------------------------
// Font

TFont::~TFont() {
  if (fHandle) DeleteObject(fHandle);
}

void TFont::Touch() {
  fStale = true;
  Changed();
}

void TFont::SetName(const std::string& v) {
  // An empty name is ignored, so the font always keeps some face name.
  if (v == fName || v.empty()) return;
  fName = v;
  Touch();
}

void TFont::SetHeight(int v) {
  if (v == fHeight) return;
  fHeight = v;
  Touch();
}

// Height is in pixels and negative for a character height; at 96 pixels per inch a height of -16
// gives MulDiv(-16, 72, 96) = -12, so Size answers 12.
int TFont::Size() const { return -MulDiv(fHeight, 72, fPixelsPerInch); }

// The inverse of Size: SetSize(12) at 96 pixels per inch sets the height to -MulDiv(12, 96, 72) =
// -16.
void TFont::SetSize(int v) { SetHeight(-MulDiv(v, fPixelsPerInch, 72)); }

void TFont::SetColor(TColor v) {
  if (v == fColor) return;
  fColor = v;
  // The colour is not part of the GDI font, so no new handle is needed; the canvas sets the text
  // colour on each drawing call.
  Changed();  // the text colour is a state of the DC
}

void TFont::SetStyle(TFontStyles v) {
  if (v == fStyle) return;
  fStyle = v;
  Touch();
}

void TFont::SetCharset(TFontCharset v) {
  if (v == fCharset) return;
  fCharset = v;
  Touch();
}

void TFont::SetPitch(TFontPitch v) {
  if (v == fPitch) return;
  fPitch = v;
  Touch();
}

HFONT TFont::Handle() {
  if (fStale && fHandle) {
    DeleteObject(fHandle);
    fHandle = nullptr;
  }
  fStale = false;
  if (!fHandle) {
    LOGFONTW lf;
    lf.lfHeight = fHeight;
    // Each style bit picks one LOGFONT field: bold sets the weight, the others their byte flags.
    lf.lfWeight = (fStyle & VXFontStyleBit(fsBold)) ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = (fStyle & VXFontStyleBit(fsItalic)) ? 1 : 0;
    lf.lfUnderline = (fStyle & VXFontStyleBit(fsUnderline)) ? 1 : 0;
    lf.lfStrikeOut = (fStyle & VXFontStyleBit(fsStrikeOut)) ? 1 : 0;
    lf.lfCharSet = fCharset;
    // 1 and 2 are the GDI fixed and variable pitch values; 0 leaves the pitch to the font mapper.
    lf.lfPitchAndFamily = fPitch == fpFixed ? 1 : fPitch == fpVariable ? 2 : 0;
    std::u16string face = VXUTF8ToUTF16(fName);
    // The face name is cut to LF_FACESIZE - 1 UTF-16 units.
    size_t n = std::min<size_t>(face.size(), LF_FACESIZE - 1);
    std::copy_n(face.begin(), n, lf.lfFaceName);
    fHandle = CreateFontIndirectW(&lf);
  }
  return fHandle;
}

void TFont::Assign(TPersistent* Source) {
  auto* f = dynamic_cast<TFont*>(Source);
  if (!f) return TPersistent::Assign(Source);
  fName = f->fName;
  fHeight = f->fHeight;
  fColor = f->fColor;
  fStyle = f->fStyle;
  fCharset = f->fCharset;
  fPitch = f->fPitch;
  // Pixels per inch is copied too, so Size reads the same on both fonts for equal heights.
  fPixelsPerInch = f->fPixelsPerInch;
  Touch();
}

// ---------------------------------------------------------------------------
// Canvas

TCanvas::TCanvas() : fPen(std::make_unique<TPen>()), fBrush(std::make_unique<TBrush>()), fFont(std::make_unique<TFont>()) {
  // A changed object is put out of the DC at once (its handle may be
  // remade) and selected again before the next drawing call.
  fPen->OnChange = [this](void*) {
    // Selecting a stock pen frees the canvas's pen from the DC, so the pen may delete its handle
    // on its next Handle call; the cleared bit makes RequiredState select the new one.
    if (fState & stPen) {
      SelectObject(fHandle, GetStockObject(BLACK_PEN));
      fState &= ~unsigned(stPen);
    }
  };
  fBrush->OnChange = [this](void*) {
    if (fState & stBrush) {
      // Same as the pen, using the stock null brush as the placeholder.
      SelectObject(fHandle, GetStockObject(NULL_BRUSH));
      fState &= ~unsigned(stBrush);
    }
  };
  fFont->OnChange = [this](void*) {
    if (fState & stFont) {
      // Same again for the font, with the stock system font.
      SelectObject(fHandle, GetStockObject(SYSTEM_FONT));
      fState &= ~unsigned(stFont);
    }
  };
}

// Putting the handle to null deselects pen, brush and font from the DC before those objects are
// destroyed with the canvas.
TCanvas::~TCanvas() { SetHandle(nullptr); }

HDC TCanvas::Handle() {
  RequiredState(stHandle);
  return fHandle;
}

// On a new DC only stHandle is set, so pen, brush and font are selected lazily into it by
// RequiredState.
void TCanvas::SetHandle(HDC Value) {
  if (Value == fHandle) return;
  if (fHandle) DeselectHandles();
  fHandle = Value;
  fState = Value ? unsigned(stHandle) : 0u;
}

void TCanvas::DeselectHandles() {
  if (!fHandle) return;
  if (fState & stPen) SelectObject(fHandle, GetStockObject(BLACK_PEN));
  if (fState & stBrush) SelectObject(fHandle, GetStockObject(NULL_BRUSH));
  if (fState & stFont) SelectObject(fHandle, GetStockObject(SYSTEM_FONT));
  // The objects stay alive; only the DC stops holding them.
  fState &= ~unsigned(stPen | stBrush | stFont);
}

// State is a set of st bits; only the missing ones are selected, so repeated calls cost little.
void TCanvas::RequiredState(unsigned State) {
  if (!fHandle) {
    // CreateHandle is virtual; a canvas that cannot supply a DC leaves fHandle null and drawing
    // raises EInvalidOperation.
    CreateHandle();
    if (!fHandle) throw EInvalidOperation("Canvas does not allow drawing");
    fState |= stHandle;
  }
  unsigned need = State & ~fState;
  if (need & stPen) {
    SelectObject(fHandle, fPen->Handle());
    fState |= stPen;
  }
  if (need & stBrush) {
    SelectObject(fHandle, fBrush->Handle());
    // Hatched and clear brushes leave the gaps (of hatches and styled
    // lines) alone; a solid brush fills them with its colour.
    if (fBrush->Style() == bsSolid) {
      SetBkColor(fHandle, VXColorToRGB(fBrush->Color()));
      SetBkMode(fHandle, OPAQUE);
    } else {
      // For a non-solid brush the background is set to the inverted colour, for example red
      // 0x0000FF gives 0xFFFF00, with the transparent mode making it unseen.
      SetBkColor(fHandle, ~VXColorToRGB(fBrush->Color()) & 0xFFFFFFu);
      SetBkMode(fHandle, TRANSPARENT);
    }
    fState |= stBrush;
  }
  if (need & stFont) {
    SelectObject(fHandle, fFont->Handle());
    fState |= stFont;
  }
  // Mode and colours are states of the DC: set on every call.
  if (State & stPen) SetROP2(fHandle, VXPenModeToROP2(fPen->Mode()));
  if (State & stFont) SetTextColor(fHandle, VXColorToRGB(fFont->Color()));
}

// Changing and Changed bracket each drawing call, so listeners such as a bitmap's canvas learn of
// every change.
void TCanvas::Changing() {
  if (auto handler = OnChanging) handler(this);
}

void TCanvas::Changed() {
  if (auto handler = OnChange) handler(this);
}

TPoint TCanvas::PenPos() {
  RequiredState(stHandle);
  POINT p;
  // Reads the DC's current position, which MoveTo, LineTo and TextOut move.
  GetCurrentPositionEx(fHandle, &p);
  return TPoint{p.x, p.y};
}

void TCanvas::MoveTo(int X, int Y) {
  RequiredState(stHandle);
  MoveToEx(fHandle, X, Y, nullptr);
}

void TCanvas::LineTo(int X, int Y) {
  Changing();
  // Lines also need the brush so the gaps of styled pens get the background set up for the brush
  // style.
  RequiredState(stHandle | stPen | stBrush);
  ::LineTo(fHandle, X, Y);
  Changed();
}

static std::vector<POINT> ToPOINTs(std::span<const TPoint> Points) {
  std::vector<POINT> p(Points.size());
  // Copies each TPoint into a GDI POINT; an empty span gives an empty vector.
  for (size_t i = 0; i < Points.size(); ++i) p[i] = POINT{Points[i].X, Points[i].Y};
  return p;
}

void TCanvas::Polyline(std::span<const TPoint> Points) {
  Changing();
  RequiredState(stHandle | stPen | stBrush);
  auto p = ToPOINTs(Points);
  ::Polyline(fHandle, p.data(), int(p.size()));
  Changed();
}

void TCanvas::Polygon(std::span<const TPoint> Points) {
  Changing();
  RequiredState(stHandle | stPen | stBrush);
  auto p = ToPOINTs(Points);
  ::Polygon(fHandle, p.data(), int(p.size()));
  Changed();
}

void TCanvas::Rectangle(int X1, int Y1, int X2, int Y2) {
  Changing();
  RequiredState(stHandle | stPen | stBrush);
  ::Rectangle(fHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::Ellipse(int X1, int Y1, int X2, int Y2) {
  Changing();
  RequiredState(stHandle | stPen | stBrush);
  ::Ellipse(fHandle, X1, Y1, X2, Y2);
  Changed();
}

void TCanvas::RoundRect(int X1, int Y1, int X2, int Y2, int X3, int Y3) {
  Changing();
  RequiredState(stHandle | stPen | stBrush);
  ::RoundRect(fHandle, X1, Y1, X2, Y2, X3, Y3);
  Changed();
}

void TCanvas::Arc(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  Changing();
  RequiredState(stHandle | stPen | stBrush);
  ::Arc(fHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Changed();
}

void TCanvas::Pie(int X1, int Y1, int X2, int Y2, int X3, int Y3, int X4, int Y4) {
  Changing();
  RequiredState(stHandle | stPen | stBrush);
  ::Pie(fHandle, X1, Y1, X2, Y2, X3, Y3, X4, Y4);
  Changed();
}

TCanvasOrientation TCanvas::CanvasOrientation() {
  // Without the right-to-left reading flag the DC is not even asked; with it, only right alignment
  // (the TA_CENTER mask covers left, right and centre bits) answers right-to-left.
  if (!(fTextFlags & ETO_RTLREADING)) return coLeftToRight;
  RequiredState(stHandle);
  UINT align = GetTextAlign(fHandle);
  return align != GDI_ERROR && (align & TA_CENTER) == TA_RIGHT ? coRightToLeft : coLeftToRight;
}

TSize TCanvas::TextExtent(const std::string& Text) {
  RequiredState(stHandle | stFont);
  SIZE sz;
  if (!GetTextExtentPoint32W(fHandle, Text.c_str(), int(Text.size()), &sz)) return TSize{};
  return TSize{sz.cx, sz.cy};
}

void TCanvas::TextOut(int X, int Y, const std::string& Text) {
  Changing();
  RequiredState(stHandle | stFont | stBrush);
  int width = TextWidth(Text);
  // In right-to-left output the text is anchored at its right edge, so X moves past the width plus
  // one pixel.
  if (CanvasOrientation() == coRightToLeft) X += width + 1;
  ExtTextOutW(fHandle, X, Y, UINT(fTextFlags), nullptr, Text.c_str(), int(Text.size()), nullptr);
  // The pen is left at the end of the text, so a following LineTo continues from there.
  MoveToEx(fHandle, X + width, Y, nullptr);
  Changed();
}

void TCanvas::TextRect(const TRect& Rect, int X, int Y, const std::string& Text) {
  Changing();
  RequiredState(stHandle | stFont | stBrush);
  UINT options = UINT(fTextFlags) | ETO_CLIPPED;
  // A clear brush leaves the rectangle's background untouched; any other style paints it.
  if (fBrush->Style() != bsClear) options |= ETO_OPAQUE;
  if (CanvasOrientation() == coRightToLeft) X += TextWidth(Text) + 1;
  RECT r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  // The rectangle takes the brush's colour whatever its style.
  COLORREF bk = SetBkColor(fHandle, VXColorToRGB(fBrush->Color()));
  ExtTextOutW(fHandle, X, Y, options, &r, Text.c_str(), int(Text.size()), nullptr);
  // The background colour set by RequiredState for the brush style is restored afterwards.
  SetBkColor(fHandle, bk);
  Changed();
}

void TCanvas::FillRect(const TRect& R) {
  Changing();
  RequiredState(stHandle | stBrush);
  RECT r{R.Left, R.Top, R.Right, R.Bottom};
  ::FillRect(fHandle, &r, fBrush->Handle());
  Changed();
}

void TCanvas::FrameRect(const TRect& R) {
  Changing();
  RequiredState(stHandle | stBrush);
  RECT r{R.Left, R.Top, R.Right, R.Bottom};
  ::FrameRect(fHandle, &r, fBrush->Handle());
  Changed();
}

TColor TCanvas::Pixels(int X, int Y) {
  RequiredState(stHandle);
  // GetPixel's COLORREF is handed back as a TColor unchanged.
  return TColor(GetPixel(fHandle, X, Y));
}

void TCanvas::SetPixels(int X, int Y, TColor Value) {
  Changing();
  RequiredState(stHandle | stPen);
  // The colour is converted like any other TColor, so its high byte is dropped.
  SetPixel(fHandle, X, Y, VXColorToRGB(Value));
  Changed();
}

TRect TCanvas::ClipRect() {
  RequiredState(stHandle);
  RECT r;
  // The box is in the DC's logical coordinates.
  GetClipBox(fHandle, &r);
  return TRect{r.left, r.top, r.right, r.bottom};
}

void TCanvas::Draw(int X, int Y, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  // Draw is StretchDraw at the graphic's own size, so nothing is scaled.
  StretchDraw(TRect{X, Y, X + Graphic->Width(), Y + Graphic->Height()}, Graphic);
}

void TCanvas::StretchDraw(const TRect& R, TGraphic* Graphic) {
  if (!Graphic || Graphic->Empty()) return;
  Changing();
  RequiredState(stHandle);
  // Monochrome device sources take these two colours.
  SetBkColor(fHandle, VXColorToRGB(fBrush->Color()));
  SetTextColor(fHandle, VXColorToRGB(fFont->Color()));
  // Clearing the brush bit makes the next brush use run RequiredState again, which resets the
  // background colour and mode overwritten here.
  fState &= ~unsigned(stBrush);  // the brush's background colour is set again when needed
  Graphic->Draw(this, R);
  Changed();
}

void TCanvas::CopyRect(const TRect& Dest, TCanvas* Canvas, const TRect& Source) {
  if (!Canvas) return;
  Changing();
  RequiredState(stHandle | stBrush | stFont);
  // The source canvas must have a DC too; RequiredState on it may create one.
  Canvas->RequiredState(stHandle | stBrush);
  // Stretches Source onto Dest with the canvas's copy mode as the raster operation.
  StretchBlt(fHandle, Dest.Left, Dest.Top, Dest.Right - Dest.Left, Dest.Bottom - Dest.Top, Canvas->fHandle,
             Source.Left, Source.Top, Source.Right - Source.Left, Source.Bottom - Source.Top, fCopyMode);
  Changed();
}

// ---------------------------------------------------------------------------
// Graphics

void TGraphic::SetModified(bool v) {
  // Setting true goes through Changed and so notifies; setting false only clears the flag,
  // silently.
  if (v)
    Changed();
  else
    fModified = false;
}

void TGraphic::Changed() {
  // The flag is set before the handler runs, so a handler already sees the graphic as modified.
  fModified = true;
  if (auto handler = OnChange) handler(this);
}

// The canvas of a bitmap draws on the bitmap's memory DC; what it draws
// changes the bitmap.
class TBitmapCanvas : public TCanvas {
 public:
  // The canvas does not own the bitmap; the bitmap owns the canvas.
  explicit TBitmapCanvas(TBitmap* Owner) : fBitmap(Owner) {}
  // Deselects pen, brush and font from the memory DC before the bitmap frees that DC.
  ~TBitmapCanvas() override { SetHandle(nullptr); }

 protected:
  // The DC is made only when drawing first needs it.
  void CreateHandle() override { SetHandle(fBitmap->MemoryDC()); }
  void Changed() override {
    TCanvas::Changed();
    // Any drawing on the canvas marks the bitmap modified and fires its OnChange.
    fBitmap->Changed();
  }

 private:
  TBitmap* fBitmap;
};

namespace {

int FormatBits(TPixelFormat f) {
  switch (f) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      // 15-bit pixels are stored in 16 bits too, with BI_RGB, which GDI reads as five bits per
      // channel.
      return 16;
    case pf24bit:
      return 24;
    case pf32bit:
      return 32;
    default: {
      // For any other format the device depth is taken when it is one of the listed sizes;
      // otherwise 32.
      int b = GetDeviceCaps(nullptr, BITSPIXEL);
      return (b == 1 || b == 4 || b == 8 || b == 16 || b == 24) ? b : 32;
    }
  }
}

// The colour table a new bitmap of that depth starts with: black and
// white; the 16 standard colours; a grey ramp.
std::vector<RGBQUAD> DefaultPalette(int Bits) {
  std::vector<RGBQUAD> p;
  if (Bits == 1) {
    p = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
  } else if (Bits == 4) {
    static const TColor vga[16] = {clBlack, clMaroon, clGreen,  clOlive, clNavy, clPurple, clTeal,    clGray,
                                   clSilver, clRed,   clLime,   clYellow, clBlue, clFuchsia, clAqua, clWhite};
    // RGBQUAD stores blue, green, red, so the channels are taken in that order from each colour.
    for (TColor c : vga) p.push_back(RGBQUAD{GetBValue(c), GetGValue(c), GetRValue(c), 0});
  } else if (Bits == 8) {
    for (int i = 0; i < 256; ++i) p.push_back(RGBQUAD{BYTE(i), BYTE(i), BYTE(i), 0});
  }
  return p;
}

}  // namespace

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int Width, int Height, TPixelFormat Format) {
  SetPixelFormat(Format);
  SetSize(Width, Height);
}

TBitmap::~TBitmap() {
  // Order matters: the canvas deselects its objects, then the DC gives the bitmap back, then the
  // bitmap is deleted.
  fCanvas.reset();
  FreeMemoryDC();
  if (fHandle) DeleteObject(fHandle);
}

int TBitmap::BitsPerPixel() const { return FormatBits(fPixelFormat); }

// Rows are padded to whole 32-bit words: width 10 at 24 bits gives (240 + 31) / 32 * 4 = 32 bytes.
size_t TBitmap::RowBytes() const { return ((size_t(fWidth) * size_t(BitsPerPixel()) + 31) / 32) * 4; }

HDC TBitmap::MemoryDC() {
  if (!fDC) {
    fDC = CreateCompatibleDC(nullptr);
    // The DC's original bitmap is kept in fOldBitmap so it can be put back before the DC is
    // deleted.
    if (fHandle) fOldBitmap = SelectObject(fDC, fHandle);
  }
  return fDC;
}

void TBitmap::FreeMemoryDC() {
  if (!fDC) return;
  // The canvas forgets the DC first, putting its objects out of it; it gets a new DC on its next
  // drawing call.
  if (fCanvas) fCanvas->SetHandle(nullptr);
  if (fOldBitmap) SelectObject(fDC, fOldBitmap);
  DeleteDC(fDC);
  fDC = nullptr;
  fOldBitmap = nullptr;
}

void TBitmap::Recreate(int W, int H, TPixelFormat F, const TBitmap* CopyFrom) {
  // Both throws come before any field changes, so a failed call leaves the bitmap as it was.
  if (W < 0 || H < 0) throw EInvalidGraphicOperation("Invalid bitmap size");
  int bits = FormatBits(F);
  HBITMAP nh = nullptr;
  uint8_t* nbits = nullptr;
  std::vector<RGBQUAD> pal;
  // An existing palette of the right size is kept; otherwise the default for that depth is used.
  if (bits <= 8) pal = fPalette.size() == (size_t(1) << bits) ? fPalette : DefaultPalette(bits);
  // A zero width or height makes no DIB: the bitmap ends with no handle and no bits.
  if (W > 0 && H > 0) {
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* bmi = reinterpret_cast<BITMAPINFO*>(info.data());
    bmi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi->bmiHeader.biWidth = W;
    bmi->bmiHeader.biHeight = H;  // bottom-up
    bmi->bmiHeader.biPlanes = 1;
    bmi->bmiHeader.biBitCount = WORD(bits);
    bmi->bmiHeader.biCompression = F == pf16bit ? BI_BITFIELDS : BI_RGB;
    if (F == pf16bit) {
      // pf16bit uses explicit 5-6-5 masks for red, green and blue.
      const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
      std::memcpy(bmi->bmiColors, masks, sizeof(masks));
    } else if (bits <= 8) {
      bmi->bmiHeader.biClrUsed = DWORD(pal.size());
      std::memcpy(bmi->bmiColors, pal.data(), pal.size() * sizeof(RGBQUAD));
    }
    void* p = nullptr;
    nh = CreateDIBSection(nullptr, bmi, DIB_RGB_COLORS, &p, nullptr, 0);
    if (!nh || !p) {
      if (nh) DeleteObject(nh);
      throw EOutOfResources("Out of system resources");
    }
    nbits = static_cast<uint8_t*>(p);
    size_t row = ((size_t(W) * size_t(bits) + 31) / 32) * 4;
    // New pixels start as zero bytes before any copy.
    std::memset(nbits, 0, row * size_t(H));
  }
  // The own DC lets go of the old bitmap, which the copy selects elsewhere.
  if (fDC && fHandle && fOldBitmap) SelectObject(fDC, fOldBitmap);
  // The shared part of the old pixels, converted by a block transfer.
  if (nh && CopyFrom && CopyFrom->fHandle) {
    HDC src = CreateCompatibleDC(nullptr);
    HGDIOBJ so = SelectObject(src, CopyFrom->fHandle);
    HDC dst = CreateCompatibleDC(nullptr);
    HGDIOBJ dob = SelectObject(dst, nh);
    // Only the overlap is copied from the top-left: growing 10x10 to 20x5 copies 10x5 pixels; the
    // rest stays zero.
    BitBlt(dst, 0, 0, std::min(W, CopyFrom->fWidth), std::min(H, CopyFrom->fHeight), src, 0, 0, SRCCOPY);
    SelectObject(dst, dob);
    DeleteDC(dst);
    SelectObject(src, so);
    DeleteDC(src);
  }
  if (fHandle) DeleteObject(fHandle);
  fHandle = nh;
  fBits = nbits;
  fWidth = W;
  fHeight = H;
  fPixelFormat = F;
  fPalette = pal;
  if (fDC && fHandle) {
    HGDIOBJ old = SelectObject(fDC, fHandle);
    // fOldBitmap keeps the DC's first bitmap, so it is only set when none was recorded.
    if (!fOldBitmap) fOldBitmap = old;
  }
}

void TBitmap::SetSize(int NewWidth, int NewHeight) {
  // Same size does nothing; a change keeps the overlapping pixels because the bitmap copies from
  // itself.
  if (NewWidth == fWidth && NewHeight == fHeight) return;
  Recreate(NewWidth, NewHeight, fPixelFormat, this);
  Changed();
}

void TBitmap::SetPixelFormat(TPixelFormat v) {
  if (v == pfCustom) throw EInvalidGraphicOperation("Invalid pixel format");
  if (v == fPixelFormat) return;
  // Recreating from itself converts the pixels to the new depth through the block transfer.
  Recreate(fWidth, fHeight, v, this);
  Changed();
}

void* TBitmap::ScanLine(int Row) {
  if (!fBits || Row < 0 || Row >= fHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  // The DIB is bottom-up, so row 0 is last in memory: with height 4, row 0 starts at 3 * RowBytes.
  return fBits + size_t(fHeight - 1 - Row) * RowBytes();
}

TCanvas* TBitmap::Canvas() {
  if (!fCanvas) {
    // Made on first use; it stays for the life of the bitmap.
    fCanvas = std::make_unique<TBitmapCanvas>(this);
  }
  return fCanvas.get();
}

// Bitmaps of more than 8 bits answer an empty palette.
std::vector<RGBQUAD> TBitmap::Palette() const { return BitsPerPixel() <= 8 ? fPalette : std::vector<RGBQUAD>{}; }

void TBitmap::SetPalette(std::span<const RGBQUAD> Entries) {
  int bits = BitsPerPixel();
  if (bits > 8) return;
  // At most 2^bits entries are used: 20 entries on a 4-bit bitmap use the first 16, while 3
  // entries replace only the first 3.
  size_t n = std::min(Entries.size(), size_t(1) << bits);
  std::vector<RGBQUAD> pal = fPalette.size() == (size_t(1) << bits) ? fPalette : DefaultPalette(bits);
  std::copy_n(Entries.begin(), n, pal.begin());
  fPalette = pal;
  // With pixels present, the DIB's own colour table is updated through the memory DC.
  if (fHandle) SetDIBColorTable(MemoryDC(), 0, UINT(fPalette.size()), fPalette.data());
  Changed();
}

void TBitmap::Assign(TPersistent* Source) {
  if (!Source) {
    // A null source empties the bitmap.
    SetSize(0, 0);
    return;
  }
  auto* b = dynamic_cast<TBitmap*>(Source);
  if (!b) return TGraphic::Assign(Source);
  if (b == this) return;
  // The palette is copied first so Recreate, seeing the right size, keeps it instead of the
  // default.
  fPalette = b->fPalette;
  Recreate(b->fWidth, b->fHeight, b->fPixelFormat, nullptr);
  // Both bitmaps now share size and format, so the raw rows can be copied byte for byte.
  if (fBits && b->fBits) std::memcpy(fBits, b->fBits, RowBytes() * size_t(fHeight));
  Changed();
}

void TBitmap::Draw(TCanvas* ACanvas, const TRect& R) {
  if (Empty() || !ACanvas) return;
  HDC dst = ACanvas->Handle();
  // The stretch mode is set only for this blit and restored.
  int oldMode = SetStretchBltMode(dst, COLORONCOLOR);
  // The source is the bitmap's own memory DC, reached through its canvas.
  StretchBlt(dst, R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top, Canvas()->Handle(), 0, 0, fWidth, fHeight,
             ACanvas->CopyMode());
  SetStretchBltMode(dst, oldMode);
}

// ---------------------------------------------------------------------------
// Picture

TPicture::~TPicture() = default;

void TPicture::Changed() {
  // Fired for every graphic replacement and, through Take's hook, for every change of the graphic.
  if (auto handler = OnChange) handler(this);
}

void TPicture::Take(std::unique_ptr<TGraphic> G) {
  fGraphic = std::move(G);
  // The picture owns the graphic and forwards its changes as its own.
  if (fGraphic) fGraphic->OnChange = [this](void*) { Changed(); };
  Changed();
}

void TPicture::SetGraphic(TGraphic* Value) {
  // A null value removes the graphic and still notifies.
  if (!Value) return Take(nullptr);
  if (Value == fGraphic.get()) return;
  if (auto* b = dynamic_cast<TBitmap*>(Value)) {
    // The picture stores its own copy, so the caller keeps ownership of Value.
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(b);
    return Take(std::move(copy));
  }
  // Only bitmaps are accepted; any other graphic class raises.
  throw EInvalidGraphicOperation("Unsupported graphic class");
}

TBitmap* TPicture::Bitmap() {
  auto* b = dynamic_cast<TBitmap*>(fGraphic.get());
  if (!b) {
    // A picture holding no bitmap gets a new empty one, replacing any other graphic.
    auto nb = std::make_unique<TBitmap>();
    b = nb.get();
    Take(std::move(nb));
  }
  return b;
}

void TPicture::Assign(TPersistent* Source) {
  if (!Source) return SetGraphic(nullptr);
  // Another picture passes its graphic through SetGraphic, so a bitmap is copied, not shared.
  if (auto* p = dynamic_cast<TPicture*>(Source)) return SetGraphic(p->Graphic());
  if (auto* g = dynamic_cast<TGraphic*>(Source)) return SetGraphic(g);
  TPersistent::Assign(Source);
}
