// Drawing shared by the standard controls.
#include "gui/ctrlpaint.h"

#include <algorithm>

#include "gui/controls.h"
#include "platform/utf.h"
#include "winui/gdi_text.h"

namespace vxpaint {

// A rectangle with no area draws nothing and leaves the brush alone; otherwise the brush's colour
// and style are saved and put back around the fill, so callers can keep their own brush settings.
void Fill(TCanvas* C, const TRect& R, TColor Color) {
  if (R.Right <= R.Left || R.Bottom <= R.Top) return;
  const TColor oldColor = C->Brush()->Color();
  const TBrushStyle oldStyle = C->Brush()->Style();
  C->Brush()->SetColor(Color);
  C->FillRect(R);
  C->Brush()->SetColor(oldColor);
  C->Brush()->SetStyle(oldStyle);
}

// The bottom-right colour owns three corners: the top strip stops at Right-1 and the left strip at
// Bottom-1. For R {0,0,4,4}, the top strip covers x 0..2, and pixel (3,0) comes from the right
// strip.
void Frame3D(TCanvas* C, TRect R, TColor TopLeft, TColor BottomRight) {
  if (R.Right - R.Left < 1 || R.Bottom - R.Top < 1) return;
  Fill(C, TRect{R.Left, R.Top, R.Right - 1, R.Top + 1}, TopLeft);
  Fill(C, TRect{R.Left, R.Top, R.Left + 1, R.Bottom - 1}, TopLeft);
  Fill(C, TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom}, BottomRight);
  Fill(C, TRect{R.Right - 1, R.Top, R.Right, R.Bottom}, BottomRight);
}

// Two one-pixel frames, the outer on R and the inner on Inner(R, 1). Sunken puts the dark shades
// top-left; raised puts the highlight there.
void Edge(TCanvas* C, const TRect& R, bool Sunken) {
  if (Sunken) {
    Frame3D(C, R, clBtnShadow, clBtnHighlight);
    Frame3D(C, Inner(R, 1), cl3DDkShadow, cl3DLight);
  } else {
    Frame3D(C, R, clBtnHighlight, cl3DDkShadow);
    Frame3D(C, Inner(R, 1), cl3DLight, clBtnShadow);
  }
}

// Nothing is clamped: with By over half the size the result is inverted, e.g. {0,0,3,3} by 2 gives
// {2,2,1,1}, which Fill then skips.
TRect Inner(const TRect& R, int By) { return TRect{R.Left + By, R.Top + By, R.Right - By, R.Bottom - By}; }

TColor TextColor(TControl* Control, TColor Normal) { return Control->Enabled() ? Normal : clGrayText; }

// An empty string returns before the canvas is touched. The brush goes clear so only the glyphs
// are drawn, and the font colour is restored afterwards.
void Text(TCanvas* C, int X, int Y, const std::string& S, TColor Color) {
  if (S.empty()) return;
  const TBrushStyle oldStyle = C->Brush()->Style();
  const TColor oldColor = C->Font()->Color();
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetColor(Color);
  C->TextOut(X, Y, S);
  C->Font()->SetColor(oldColor);
  // The style is set back only when it differs, since it was just set to bsClear.
  if (oldStyle != bsClear) C->Brush()->SetStyle(oldStyle);
}

// Builds the shown text by dropping marks; letter is the byte offset in it of the first marked
// character. For example, "Save &As" shows "Save As" with letter 5, and "R&&D" shows "R&D" with
// nothing underlined.
void AccelText(TCanvas* C, int X, int Y, const std::string& Caption, TColor Color) {
  std::string shown;
  size_t letter = std::string::npos;
  for (size_t i = 0; i < Caption.size(); ++i) {
    if (Caption[i] == '&') {
      // A lone '&' at the very end is dropped and ends the scan.
      if (i + 1 >= Caption.size()) break;
      ++i;
      if (Caption[i] != '&' && letter == std::string::npos) letter = shown.size();
    }
    shown += Caption[i];
  }
  Text(C, X, Y, shown, Color);
  if (letter == std::string::npos) return;
  // end is moved past one whole UTF-8 character, so a multibyte letter is underlined in full.
  size_t end = letter;
  VXNextUTF8(shown, end);
  // The underline runs from the width of the text before the letter to the width through it.
  const int left = X + C->TextWidth(shown.substr(0, letter)), right = X + C->TextWidth(shown.substr(0, end));
  TEXTMETRICW tm;
  // Without the font's metrics the text stays drawn but gets no underline.
  if (!GetTextMetricsW(C->Handle(), &tm)) return;
  // The line below the letter, a pixel under the baseline.
  const int y = Y + tm.tmAscent + 1;
  Fill(C, TRect{left, y, right, y + 1}, Color);
}

// Offsets use integer halves, e.g. width 100 and text 30 put X at Left+35; text larger than R
// starts left of or above it.
void CentredText(TCanvas* C, const TRect& R, const std::string& S, TColor Color) {
  const TSize sz = C->TextExtent(S);
  Text(C, R.Left + ((R.Right - R.Left) - sz.cx) / 2, R.Top + ((R.Bottom - R.Top) - sz.cy) / 2, S, Color);
}

// State 0 is unchecked, 1 checked, 2 grayed. The inside (Inner with its default two pixels) is
// filled before the edge is drawn over the border.
void CheckBox(TCanvas* C, int X, int Y, int State, bool Enabled) {
  const TRect box{X, Y, X + 13, Y + 13};
  Fill(C, Inner(box), Enabled && State != 2 ? clWindow : clBtnFace);
  Edge(C, box, true);
  if (State == 0) return;
  const TColor mark = !Enabled || State == 2 ? clGrayText : clWindowText;
  // The tick: a short stroke down to (X+5, Y+9), then up to the right; three
  // pixels thick.
  for (int t = 0; t < 3; ++t) {
    // Short stroke: three pixels down-right from (X+3, Y+5+t).
    for (int i = 0; i < 3; ++i) C->SetPixels(X + 3 + i, Y + 5 + i + t, mark);
    // Long stroke: five pixels up-right from (X+6, Y+6+t); with t = 0 it ends at (X+10, Y+2).
    for (int i = 0; i < 5; ++i) C->SetPixels(X + 6 + i, Y + 6 - i + t, mark);
  }
}

// Size is a third of the smaller side, at least 1. Row i is 2i+1 pixels across, and the rows are
// shifted back by size/2 to centre the shape. With R 12 x 12, size is 4 and cx = cy = 6, so an up
// arrow fills rows 4..7, 1, 3, 5 and 7 pixels wide. Any Dir other than 0..2 points right.
void Arrow(TCanvas* C, const TRect& R, int Dir, TColor Color) {
  const int w = R.Right - R.Left, h = R.Bottom - R.Top;
  const int size = std::max(1, std::min(w, h) / 3);
  const int cx = R.Left + w / 2, cy = R.Top + h / 2;
  for (int i = 0; i < size; ++i) {
    // Row i of the triangle, from its tip.
    switch (Dir) {
      case 0:
        Fill(C, TRect{cx - i, cy - size / 2 + i, cx + i + 1, cy - size / 2 + i + 1}, Color);
        break;
      case 1:
        Fill(C, TRect{cx - i, cy + size / 2 - i, cx + i + 1, cy + size / 2 - i + 1}, Color);
        break;
      case 2:
        Fill(C, TRect{cx - size / 2 + i, cy - i, cx - size / 2 + i + 1, cy + i + 1}, Color);
        break;
      default:
        Fill(C, TRect{cx + size / 2 - i, cy - i, cx + size / 2 - i + 1, cy + i + 1}, Color);
        break;
    }
  }
}

// Every other pixel of the outline is set, starting at Left and Top, in clWindowText.
void FocusRect(TCanvas* C, const TRect& R) {
  const TColor c = clWindowText;
  for (int x = R.Left; x < R.Right; x += 2) {
    C->SetPixels(x, R.Top, c);
    C->SetPixels(x, R.Bottom - 1, c);
  }
  for (int y = R.Top; y < R.Bottom; y += 2) {
    C->SetPixels(R.Left, y, c);
    C->SetPixels(R.Right - 1, y, c);
  }
}

}  // namespace vxpaint
