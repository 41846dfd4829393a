// The rich-text control's layout and painting (word wrap, per-character
// formats, alignment and justification, selection, caret, zoom, automatic
// height) and its two clipboard formats.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/winchores.h"
#include "platform/utf.h"
#include "vect/textcontrol.h"
#include "winui/gdi_text.h"
#include "winui/win_caret.h"
#include "winui/win_clipboard.h"

namespace {

// Turns one UTF-16 unit into UTF-8 for the canvas text calls. Each unit is converted alone, so the
// two halves of a surrogate pair are never converted together.
std::string Utf8Of(char16_t Ch) {
  if (Ch >= 0xD800 && Ch <= 0xDFFF) Ch = 0xFFFD;  // a lone half of a pair
  return VXUTF16ToUTF8(std::u16string(1, Ch));
}

// The unit a character is measured and drawn as: control codes as a blank.
char16_t Shown(char16_t Ch) { return (Ch < 31 || Ch == 127) ? u' ' : Ch; }

}  // namespace

// Fills the back buffer before the text is drawn. With a brush that is not solid and a picture
// underneath, the part of the picture under the control (taken at the control's Left and Top) is
// copied first. A brush that is not clear then fills over it, so a hatched brush is drawn on top
// of that picture.
void TVXTextControl::PaintBackground() {
  if (!fBackbuf || fBackbuf->Width() <= 0 || fBackbuf->Height() <= 0) return;
  TCanvas* c = fBackbuf->Canvas();
  if (fBrush->Style() != bsSolid && fUnderBuffer && !fUnderBuffer->Empty()) {
    const TRect src{Left(), Top(), Left() + fBackbuf->Width(), Top() + fBackbuf->Height()};
    c->CopyRect(TRect{0, 0, fBackbuf->Width(), fBackbuf->Height()}, fUnderBuffer->Canvas(), src);
  }
  if (fBrush->Style() != bsClear) {
    c->Brush()->SetColor(fBrush->Color());
    c->Brush()->SetStyle(fBrush->Style());
    c->FillRect(TRect{0, 0, fBackbuf->Width(), fBackbuf->Height()});
  }
}

void TVXTextControl::Paint() {
  // fPainting blocks re-entry. PaintTo may call SetHeight, and that can ask for another paint
  // while this one is still running.
  if (!Visible() || !Parent() || fPainting) return;
  fPainting = true;
  // The caret is destroyed here and made again below, because PaintTo may change its height: every
  // line gives it that line's height.
  DestroyCaret();
  const int w = std::max(0, ClientWidth()), h = std::max(0, ClientHeight());
  if (fBackbuf->Width() != w || fBackbuf->Height() != h) fBackbuf->SetSize(w, h);
  if (w > 0 && h > 0) {
    PaintBackground();
    {
      TVXCanvas c(fBackbuf->Canvas(), false, true);
      // PaintTo takes the box in unzoomed pixels. For example, a 200-pixel-wide client at zoom 2
      // is passed as 100.
      PaintTo(&c, 0, 0, int32_t(w / fZoom), int32_t(h / fZoom));
    }
    Canvas()->Draw(0, 0, fBackbuf.get());
  }
  // A caret needs a window handle, so none is made for a control without one.
  if (HandleAllocated()) {
    CreateCaret(Handle(), nullptr, 0, fCaretH);
    SetCaretPos(fCaretX, fCaretY);
    ShowCaret(Handle());
  }
  fPainting = false;
}

// Picks the format for character i. A locked font uses the defaults, an empty text uses the
// inserting format, and otherwise character i's reference is used. Index fTextLength (the end)
// takes the last character's format: with length 5, i = 5 reads character 4.
void TVXTextControl::ApplyFormat(TVXCanvas* C, int32_t i) {
  TVXCharInfo def;
  const TVXCharInfo* info;
  if (fFontLocked) {
    DefaultCharInfo(def);
    info = &def;
  } else if (fTextLength <= 0) {
    info = &fInsertingCharInfo;
  } else {
    info = &fCharInfo[size_t((*fCharRef)[size_t(std::min(i, fTextLength - 1))])];
  }
  TFont* f = C->Font();
  // Each font property is set only when it differs from the current one.
  if (f->Name() != info->name) f->SetName(info->name);
  if (f->Height() != info->height) f->SetHeight(info->height);
  if (f->Style() != info->style) f->SetStyle(info->style);
  // When default colours are forced, neither colour is touched. fCurBrushColor then keeps the box
  // brush colour that PaintTo set.
  if (!fForceDefaultColors) {
    if (f->Color() != info->color) f->SetColor(info->color);
    fCurBrushColor = info->brushColor;
  }
  fCurBrushStyle = TBrushStyle(info->brushStyle);
}

// Width and height are cached per index, and 0 means not measured yet. The end index reads the
// string's terminator, which Shown turns into a blank, so the last line still gets a height.
void TVXTextControl::MeasureChar(TVXCanvas* C, int32_t i, int32_t& W, int32_t& H, int32_t& IL, int32_t& D) {
  ApplyFormat(C, i);
  const size_t k = size_t(i);
  if (fcache_w[k] == 0) {
    const TSize s = C->GDICanvas()->TextExtent(Utf8Of(Shown(Unit(i))));
    // The caches are 16-bit, so measures are clamped to 65535.
    fcache_w[k] = uint16_t(std::clamp<int32_t>(s.cx, 0, 65535));
  }
  if (fcache_h[k] == 0) {
    if (fFixedHeight != 0) {
      fcache_h[k] = uint16_t(std::clamp<int32_t>(std::abs(fFixedHeight), 0, 65535));
      fcache_InternalLeading[k] = fcache_Descent[k] = 0;
    } else {
      C->GDICanvas()->TextExtent(std::string());  // the font into the device context
      TEXTMETRICW tm;
      // If the metrics cannot be read, the height stays 0 and is measured again the next time.
      if (GetTextMetricsW(C->Handle(), &tm)) {
        fcache_h[k] = uint16_t(std::clamp<int32_t>(std::abs(tm.tmHeight), 0, 65535));
        fcache_InternalLeading[k] = std::abs(tm.tmInternalLeading);
        fcache_Descent[k] = std::abs(tm.tmDescent);
      }
    }
  }
  W = fcache_w[k];
  H = fcache_h[k];
  IL = fcache_InternalLeading[k];
  D = fcache_Descent[k];
}

void TVXTextControl::DrawGlyph(TVXCanvas* C, int32_t X, int32_t Y, char16_t Ch, int32_t Index, const TRect& Clip) {
  // The selection is the half-open range [fSelStart, fSelStop). Selected glyphs have both colours
  // inverted, for example black 0x000000 drawn as white 0xFFFFFF, and they are always opaque so
  // the inverted background shows.
  const bool selected = Index >= fSelStart && Index < fSelStop;
  COLORREF fg = VXColorToRGB(C->Font()->Color());
  COLORREF bg = VXColorToRGB(fCurBrushColor);
  bool opaque = fCurBrushStyle == bsSolid;
  if (selected) {
    fg = ~fg & 0xFFFFFFu;
    bg = ~bg & 0xFFFFFFu;
    opaque = true;
  }
  TCanvas* g = C->GDICanvas();
  g->TextExtent(std::string());  // the font into the device context
  const HDC dc = C->Handle();
  SetTextColor(dc, fg);
  SetBkColor(dc, bg);
  SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
  const RECT r{Clip.Left, Clip.Top, Clip.Right, Clip.Bottom};
  const std::string s = Utf8Of(Shown(Ch));
  ExtTextOutW(dc, X, Y, ETO_CLIPPED, &r, s.c_str(), int(s.size()), nullptr);
}

void TVXTextControl::PaintTo(TVXCanvas* DestCanvas, int32_t DestX, int32_t DestY, int32_t NonZoomDestWidth,
                             int32_t NonZoomDestHeight) {
  const int32_t W0 = NonZoomDestWidth, H0 = NonZoomDestHeight;
  // A box of one pixel or less draws nothing, because the text area (the box less 2) would have no
  // width.
  if (W0 <= 1 || H0 <= 1 || !DestCanvas) return;
  const double Z = fZoom;
  // A box, place or zoom beyond what any canvas shows (a damaged object)
  // paints nothing: the layout's coordinates then all stay well inside the
  // integers.
  constexpr double kMost = double(1 << 29);
  // The negated test also rejects a zoom that is NaN.
  if (!(Z > 0 && Z * W0 <= kMost && Z * H0 <= kMost) || W0 > kMost || H0 > kMost || std::abs(double(DestX)) > kMost ||
      std::abs(double(DestY)) > kMost)
    return;
  // Margins are parts of the box, in percent.
  auto margin = [](double m) { return m >= 0 ? std::min(m, 100.0) : 0.0; };
  // Each margin is kept within 0 to 100 percent. For example, a left margin of 10 on W0 = 200
  // gives left = 21.
  const double marginLeft = margin(fMarginLeft), marginTop = margin(fMarginTop);
  const double marginRight = margin(fMarginRight), marginBottom = margin(fMarginBottom);
  TVXCanvas* C = DestCanvas;
  const bool zoomed = Z != 1.0;
  fFormattedString.clear();
  fGlyphs.clear();
  if (zoomed) fGlyphs.reserve(size_t(fTextLength + 1) * 10);
  // Every cache has an entry per character and one for the terminator.
  if (fcache_w.size() < size_t(fTextLength) + 1) {
    const size_t n = size_t(fTextLength) + 1;
    fcache_h.resize(n, 0);
    fcache_w.resize(n, 0);
    fcache_InternalLeading.resize(n, 0);
    fcache_Descent.resize(n, 0);
    fposxarray.resize(n, -1);
    fposyarray.resize(n, -1);
  }

  // The box.
  C->Pen()->SetWidth(1);
  // The box is drawn at the zoomed size, rounded to whole pixels. After that, fCurBrushColor and
  // fCurBrushStyle start from the box brush.
  C->Font()->SetColor(fDefaultFont->Color());
  C->Pen()->SetColor(fForceDefaultColors ? fDefaultFont->Color() : fBorderPen->Color());
  C->Pen()->SetStyle(fBorderPen->Style());
  C->Pen()->SetMode(pmCopy);
  C->Brush()->SetColor(fBrush->Color());
  C->Brush()->SetStyle(fBrush->Style());
  if (fBrush->Style() != bsClear || fBorderPen->Style() != psClear)
    C->Rectangle(DestX, DestY, DestX + int32_t(std::nearbyint(Z * W0)), DestY + int32_t(std::nearbyint(Z * H0)));
  C->Pen()->SetStyle(psSolid);
  fCurBrushColor = fBrush->Color();
  fCurBrushStyle = fBrush->Style();

  const int32_t left = int32_t(W0 * marginLeft / 100) + 1;
  const int32_t top = int32_t(H0 * marginTop / 100) + 1;
  // For example, W0 = 200 with a left margin of 10 and a right margin of 5 gives 200 - 10 - 20 - 2
  // = 168.
  const int32_t textW = int32_t(W0 - W0 * marginRight / 100 - W0 * marginLeft / 100) - 2;
  const int32_t textH = int32_t(H0 - H0 * marginBottom / 100 - H0 * marginTop / 100) - 2;
  // The clip rectangle is the text area in zoomed destination pixels.
  const TRect clip{int32_t(left * Z + DestX), int32_t(top * Z + DestY), int32_t(left * Z + DestX + Z * textW),
                   int32_t(top * Z + DestY + Z * textH)};
  const HDC dc = C->Handle();
  const UINT oldAlign = GetTextAlign(dc);
  // Glyphs are placed by their baseline. The old alignment is restored on both exits below.
  SetTextAlign(dc, TA_BASELINE);

  // Only a control that is shown in a parent resizes itself; a hidden renderer never does.
  const bool resizes = fAutoSize && Visible() && Parent();
  bool processed = false;
  bool stopped = false;  // painting stops (the control was resized)
  int32_t lineD = 0;
  const int32_t len = fTextLength;
  const int32_t caret = fInsertPos;
  auto addLine = [&] {
    if (fWriteFormattedString) fFormattedString.push_back(u'\n');
  };

  if (len > 0) {
    int32_t lineStart = 0;
    int32_t y = 0;
    bool done = false;
    // Each line takes two passes. The first finds where the line breaks and its height, leading
    // and descent. The second places and draws the characters with the alignment offset.
    while (!done) {
      // Measuring pass.
      int32_t x = 0, natural = 0, lineH = 0, lineIL = 0;
      lineD = 0;
      double factor = 1.0;
      int32_t breakAt = -1;  // first character of the next line
      bool endText = false, wrapped = false;
      // The loop reaches index len, so the end is measured and counts toward the last line's
      // height.
      for (int32_t i = lineStart;; ++i) {
        fposxarray[size_t(i)] = left + x;
        fposyarray[size_t(i)] = top + y;
        int32_t w, h, il, d;
        MeasureChar(C, i, w, h, il, d);
        processed = true;
        lineH = std::max(lineH, h);
        lineIL = std::max(lineIL, il);
        lineD = std::max(lineD, d);
        if (i >= len) {
          endText = true;
          breakAt = len;
          break;
        }
        const char16_t ch = Unit(i);
        if (ch == u'\n') {
          // A caret after the newline goes to the start of the next line, one line height lower.
          if (caret > i) {
            fCaretX = left;
            fCaretY = top + y + lineH;
            fCaretH = lineH;
          } else if (i == 0 && caret == 0) {
            fCaretX = left;
            fCaretY = top;
            fCaretH = lineH;
          }
          breakAt = i + 1;
          break;
        }
        // Wrapping goes back to the nearest blank after the line start and breaks after it; with
        // no blank, the word is cut at i. For example, in "ab cd" overflowing at i = 4, the blank
        // is 2 and breakAt becomes 3.
        if (x + w + 2 >= textW) {
          int32_t blank = -1;
          for (int32_t j = i - 1; j >= lineStart; --j)
            if (Unit(j) == u' ') {
              blank = j;
              break;
            }
          breakAt = blank < 0 ? i : blank + 1;
          wrapped = true;
          break;
        }
        natural += w;
        x = int32_t(natural * factor);
      }
      // When not even one character fits, the whole layout ends and the rest of the text is not
      // drawn.
      if (wrapped && breakAt == lineStart) break;  // not even one character fits

      // The line's alignment offset, from its last character a.
      int32_t a = endText ? len : breakAt - 1;
      if (a >= len) --a;
      if (a >= 0 && Unit(a) == u'\n') --a;
      if (a >= 0 && Unit(a) == u' ') --a;
      if (a < 0) a = 0;
      TVXAlignment align;
      if (fFontLocked)
        align = fDefaultAlign;
      else if (len <= 0)
        align = fInsertingCharInfo.align;
      else
        align = fCharInfo[size_t((*fCharRef)[size_t(std::min(a, len - 1))])].align;
      // Measured from the text area's left edge, so that margins do not
      // shorten right, centred and justified lines.
      const int32_t lineEnd = fposxarray[size_t(a)] - left + fcache_w[size_t(a)];
      int32_t offset = 0;
      switch (align) {
        case vxjRight:
          // For example, textW 168 and lineEnd 100 give a right offset of 67, and a centred offset
          // of 34.
          offset = textW - lineEnd - 1;
          break;
        case vxjCenter:
          offset = (textW - lineEnd) / 2;
          break;
        case vxjJustify: {
          const char16_t next = Unit(a + 1);
          // A line that ends a paragraph (followed by the end or a newline) is not stretched.
          // Otherwise, for example, lineEnd 99 in textW 168 gives a factor of 1.68, applied to
          // each character's unscaled x.
          const bool endsParagraph =
              next == 0 || next == u'\n' || (a + 2 >= len && Unit(a + 2) == 0);
          if (!endsParagraph && fposxarray[size_t(a)] + fcache_w[size_t(a)] != -1 && lineEnd + 1 > 0)
            factor = double(textW) / double(lineEnd + 1);
          break;
        }
        default:
          break;
      }

      // Drawing pass.
      x = offset;
      natural = offset;
      int32_t prevEnd = x;
      int32_t next = -1;
      for (int32_t i = lineStart;; ++i) {
        fposxarray[size_t(i)] = left + x;
        fposyarray[size_t(i)] = top + y;
        int32_t w, h, il, d;
        MeasureChar(C, i, w, h, il, d);
        if (i >= len) {
          done = true;
          break;
        }
        const char16_t ch = Unit(i);
        if (ch == u'\n') {
          if (caret > i) {
            fCaretX = left;
            fCaretY = top + y + lineH;
            fCaretH = lineH;
          } else if (i == 0 && caret == 0) {
            fCaretX = left;
            fCaretY = top;
            fCaretH = lineH;
          }
          if (i == len - 1)
            done = true;
          else
            next = i + 1;
          break;
        }
        // The character at breakAt is not drawn here; it starts the next line.
        if (wrapped && i == breakAt) {
          next = i;
          break;
        }
        // Drawing the character.
        const int32_t X = DestX + left + x;
        const int32_t Y = DestY + top + y + lineH - lineIL;
        // With justification, each widened gap is filled pixel by pixel with blanks in character
        // i's format, so backgrounds and selection stay unbroken.
        if (factor != 1.0 && x != natural) {
          for (int32_t col = prevEnd; col < x; ++col) {
            if (zoomed)
              fGlyphs.push_back(TGlyph{DestX + left + col, Y, u' ', i});
            else
              DrawGlyph(C, DestX + left + col, Y, u' ', i, clip);
          }
        }
        // When zoomed, glyphs are only collected here and are drawn at the zoomed size after the
        // layout.
        if (zoomed)
          fGlyphs.push_back(TGlyph{X, Y, ch, i});
        else
          DrawGlyph(C, X, Y, ch, i, clip);
        if (fWriteFormattedString) {
          // The formatted string ends at the first glyph below the text area, so it holds only the
          // shown text. addLine separates its lines with '\n'.
          if (DestY + top + textH < Y) {
            done = true;
            break;
          }
          fFormattedString.push_back(ch);
        }
        // With automatic height, a glyph reaching below the area sets a taller height in zoomed
        // pixels and stops this painting.
        if (Y + lineD > DestY + top + textH && resizes) {
          SetHeight(int32_t((Y + lineD + lineH) * Z));
          stopped = true;
          done = true;
          break;
        }
        // A caret at i sits at i's left edge. Any caret after i moves to i's right edge, so a
        // caret at the end follows the last character.
        if (i == caret) {
          fCaretX = left + x;
          fCaretY = top + y;
          fCaretH = lineH;
        } else if (i < caret) {
          fCaretX = left + x + w;
          fCaretY = top + y;
          fCaretH = lineH;
        }
        natural += w;
        prevEnd = x + w;
        x = int32_t(natural * factor);
      }
      if (done) break;
      addLine();
      // Lines advance by their height plus the global line spacing.
      y += lineH + fLineSpace;
      lineStart = next;
    }
  }
  if (stopped) {
    SetTextAlign(dc, oldAlign);
    return;
  }
  // When nothing was measured, the caret takes its height from the font height of the format
  // ApplyFormat picks.
  if (!processed) {
    fCaretX = left;
    fCaretY = top;
    ApplyFormat(C, 0);
    fCaretH = C->Font()->Height();
  }

  if (zoomed) {
    // Each glyph is drawn with its format's height times Z, clamped so it stays an integer. Its
    // place is scaled from the destination corner: x = DestX + 21 at Z = 2 becomes DestX + 42.
    for (size_t g = 0; g < fGlyphs.size(); ++g) {
      const TGlyph& gl = fGlyphs[g];
      ApplyFormat(C, gl.index);
      const int32_t hgt = fFontLocked ? fDefaultFont->Height()
                          : len > 0   ? fCharInfo[size_t((*fCharRef)[size_t(std::min(gl.index, len - 1))])].height
                                      : fInsertingCharInfo.height;
      C->Font()->SetHeight(int32_t(std::clamp(hgt * Z, -kMost, kMost)));
      const int32_t zx = DestX + int32_t((gl.x - DestX) * Z);
      const int32_t zy = DestY + int32_t((gl.y - DestY) * Z);
      // The gap to the next glyph on the same row is filled with blanks one blank-width apart, so
      // scaled positions leave no holes.
      if (g + 1 < fGlyphs.size() && fGlyphs[g + 1].y == gl.y) {
        const int32_t nx = DestX + int32_t((fGlyphs[g + 1].x - DestX) * Z);
        const int32_t blank = std::max(1, C->GDICanvas()->TextWidth(" "));
        for (int32_t bx = zx; bx < nx; bx += blank) DrawGlyph(C, bx, zy, u' ', gl.index, clip);
      }
      DrawGlyph(C, zx, zy, gl.ch, gl.index, clip);
    }
    // After zooming, positions and the caret are in zoomed pixels, measured from the box's corner;
    // a -1 entry stays -1.
    for (int32_t i = 0; i <= len; ++i) {
      if (fposxarray[size_t(i)] != -1) fposxarray[size_t(i)] = int32_t(fposxarray[size_t(i)] * Z);
      if (fposyarray[size_t(i)] != -1) fposyarray[size_t(i)] = int32_t(fposyarray[size_t(i)] * Z);
    }
    fCaretX = int32_t(fCaretX * Z);
    fCaretY = int32_t(fCaretY * Z);
    fCaretH = int32_t(fCaretH * Z);
  }
  // With automatic height, the control also grows when the caret's bottom passes the zoomed text
  // area.
  if (resizes && int32_t(textH * Z) < fCaretY + fCaretH) SetHeight(fCaretY + fCaretH + lineD);
  // The caret index gets the caret's coordinates, so PosX(InsertPos) and PosY(InsertPos) match the
  // caret.
  if (caret >= 0 && caret <= len) {
    fposxarray[size_t(caret)] = fCaretX;
    fposyarray[size_t(caret)] = fCaretY;
  }
  SetTextAlign(dc, oldAlign);
}

// ---- clipboard ----

void TVXTextControl::CopyToClipboard() {
  // With nothing selected, the clipboard is left as it was.
  if (fSelStart >= fSelStop || !fText) return;
  if (!VXOpenClipboard()) return;
  EmptyClipboard();
  // The selection is cut off at the text's length.
  const int32_t n = std::min(fSelStop, fTextLength) - fSelStart;
  if (n > 0) {
    std::u16string text;
    for (int32_t i = fSelStart; i < fSelStart + n; ++i) {
      // Each newline becomes CR LF in the plain text: "a\nb" becomes "a\r\nb".
      if (Unit(i) == u'\n') text.push_back(u'\r');
      text.push_back(Unit(i));
    }
    text.push_back(0);
    // The block keeps the string's own terminator too: it ends with two zeros.
    const size_t bytes = (text.size() + 1) * 2;
    if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, bytes)) {
      auto* p = static_cast<uint8_t*>(GlobalLock(h));
      for (size_t k = 0; k < text.size(); ++k) {
        p[2 * k] = uint8_t(text[k]);
        p[2 * k + 1] = uint8_t(text[k] >> 8);
      }
      GlobalUnlock(h);
      // If the clipboard does not take the block, it is freed here.
      if (!SetClipboardData(CF_UNICODETEXT, h)) GlobalFree(h);
    }
    // The private block holds n 2-byte units, then 2 bytes, then n format records of
    // VXCharInfoSize bytes. For n = 3, the records start at byte 8.
    const size_t priv = size_t(VXCharInfoSize + 2) * size_t(n) + 2;
    if (HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, priv)) {
      auto* p = static_cast<uint8_t*>(GlobalLock(h));
      for (int32_t k = 0; k < n; ++k) {
        const char16_t u = Unit(fSelStart + k);
        p[2 * k] = uint8_t(u);
        p[2 * k + 1] = uint8_t(u >> 8);
        TVXCharInfo info;
        GetCharInfo(fSelStart + k, info);
        VXCharInfoToBytes(info, p + 2 * size_t(n) + 2 + size_t(VXCharInfoSize) * size_t(k));
      }
      GlobalUnlock(h);
      if (!SetClipboardData(VXTextMemoClipboardFormat(), h)) GlobalFree(h);
    }
  }
  CloseClipboard();
}

// The private format is tried first and keeps each character's format; otherwise plain text is
// pasted.
void TVXTextControl::PasteFromClipboard() {
  if (!VXOpenClipboard()) return;
  bool done = false;
  const UINT fmt = VXTextMemoClipboardFormat();
  // A format identifier of 0 (before start-up) skips the private format.
  if (fmt && IsClipboardFormatAvailable(fmt)) {
    HGLOBAL h = static_cast<HGLOBAL>(GetClipboardData(fmt));
    const size_t size = GlobalSize(h);
    if (const auto* p = static_cast<const uint8_t*>(h ? GlobalLock(h) : nullptr)) {
      // n units before the first zero, all within the block; the records
      // after them must fit too, else the plain text is used.
      size_t n = 0;
      while (2 * n + 1 < size && (p[2 * n] | p[2 * n + 1]) != 0) ++n;
      // The private data is used only when a zero unit lies within the block and all n records
      // fit: n = 3 needs 3 × (VXCharInfoSize + 2) + 2 bytes.
      if (2 * n + 1 < size && size_t(VXCharInfoSize + 2) * n + 2 <= size) {
        for (size_t k = 0; k < n; ++k) {
          // Each unit is typed with its own record as the inserting format. The last record stays
          // the inserting format after the paste.
          fInsertingCharInfo = VXCharInfoFromBytes(p + 2 * n + 2 + size_t(VXCharInfoSize) * k);
          AddChar(char16_t(p[2 * k] | (p[2 * k + 1] << 8)));
        }
        done = true;
      }
      GlobalUnlock(h);
    }
  }
  if (!done && IsClipboardFormatAvailable(CF_UNICODETEXT)) {
    HGLOBAL h = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT));
    // An odd trailing byte is ignored.
    const size_t units = GlobalSize(h) / 2;
    if (const auto* p = static_cast<const uint8_t*>(h ? GlobalLock(h) : nullptr)) {
      for (size_t k = 0; k < units; ++k) {
        const char16_t u = char16_t(p[2 * k] | (p[2 * k + 1] << 8));
        if (u == 0) break;
        // Dropping CR turns CR LF back into the control's single newline.
        if (u != u'\r') AddChar(u);
      }
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
}
