// The choosing dialogs a person answers on a display.
#include "gui/display_pickers.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/comctrls.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/graphics.h"
#include "gui/makecontrol.h"
#include "gui/stdctrls.h"
#include "platform/utf.h"
#include "winui/gdi_font.h"
#include "winui/gdi_printers.h"

namespace {

// The top of the scale that hue, luminance and saturation share. Saturation and luminance run from
// 0 to 240. Hue wraps at 240, so the boxes take hue only up to 239.
constexpr int kHLSMax = 240;
constexpr int kRGBMax = 255;

// Packs red into the low byte, green into the next and blue into bits 16 to 23, which is the
// COLORREF layout; RedOf, GreenOf and BlueOf undo it. For example, MakeRGB(1, 2, 3) gives
// 0x030201.
COLORREF MakeRGB(int R, int G, int B) { return COLORREF(R) | COLORREF(G) << 8 | COLORREF(B) << 16; }
int RedOf(COLORREF C) { return int(C & 0xFF); }
int GreenOf(COLORREF C) { return int(C >> 8 & 0xFF); }
int BlueOf(COLORREF C) { return int(C >> 16 & 0xFF); }

// Gives one channel's level on the 0..240 scale for a hue, where N1 is the channel's floor and N2
// its peak. In the first sixth of the circle it ramps from N1 up to N2, rounding by adding
// kHLSMax/12 before dividing by 40. It holds N2 up to half way, ramps back down by two thirds and
// holds N1 after that. For example, with N1=0, N2=240 and Hue=20, it returns (4800+20)/40 = 120.
int HueToRGB(int N1, int N2, int Hue) {
  // A single turn of wrapping is enough, because callers pass a hue in 0..240 shifted by at most a
  // third of the circle (80).
  if (Hue < 0) Hue += kHLSMax;
  if (Hue > kHLSMax) Hue -= kHLSMax;
  if (Hue < kHLSMax / 6) return N1 + ((N2 - N1) * Hue + kHLSMax / 12) / (kHLSMax / 6);
  if (Hue < kHLSMax / 2) return N2;
  if (Hue < kHLSMax * 2 / 3) return N1 + ((N2 - N1) * (kHLSMax * 2 / 3 - Hue) + kHLSMax / 12) / (kHLSMax / 6);
  return N1;
}

// The OK (default) and Cancel buttons in the bottom right corner.
void AddButtons(TCustomForm* Form, TButton*& OK, TButton*& Cancel) {
  // The buttons are placed from the client size as it is now, so this must run after PrepareDialog
  // has sized the form. OK's right edge is at w-91, which leaves a 6-pixel gap before Cancel;
  // Cancel ends 10 pixels from the right edge and both end 10 pixels above the bottom.
  const int w = Form->ClientWidth(), h = Form->ClientHeight();
  OK = VXMakeControl<TButton>(Form, Form, "btnOK", w - 166, h - 35, 75, 25);
  OK->SetCaption("OK");
  OK->SetDefault(true);
  // The VXRun functions below compare ShowModal's result with mrOk, so only this button leads to
  // an answer being written back.
  OK->SetModalResult(mrOk);
  Cancel = VXMakeControl<TButton>(Form, Form, "btnCancel", w - 85, h - 35, 75, 25);
  Cancel->SetCaption("Cancel");
  Cancel->SetCancel(true);
  Cancel->SetModalResult(mrCancel);
}

TLabel* AddLabel(TCustomForm* Form, const std::string& Name, const std::string& Caption, int X, int Y) {
  TLabel* l = VXMakeControl<TLabel>(Form, Form, Name, X, Y, 10, 13);
  l->SetCaption(Caption);
  return l;
}

// The client size is set last, after the border style, because AddButtons later lays out from
// ClientWidth and ClientHeight.
void PrepareDialog(TCustomForm* Form, const std::string& Name, const std::string& Caption, int W, int H) {
  Form->SetName(Name);
  Form->SetCaption(Caption);
  Form->SetBorderStyle(bsDialog);
  Form->SetBorderIcons(VXBorderIconBit(biSystemMenu));
  Form->SetPosition(poScreenCenter);
  Form->SetColor(clBtnFace);
  Form->SetClientSize(W, H);
}

// The number an edit holds; false when it holds none.
bool EditNumber(TCustomEdit* Edit, int& Value) {
  // Only all-digit text of 1 to 6 characters is taken, so std::stoi never sees a sign, a space or
  // a value beyond 999999, and it cannot throw. For example, "007" gives 7, while "", "-5" and
  // "12a" give false and leave Value untouched.
  const std::string t = Edit->Text();
  if (t.empty() || t.size() > 6 || !std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); }))
    return false;
  Value = std::stoi(t);
  return true;
}

// ---------------------------------------------------------------------------
// Colour

// The basic colours, red, green and blue, row by row.
constexpr uint32_t kBasicColors[48] = {
    0xFF8080, 0xFFFF80, 0x80FF80, 0x00FF80, 0x80FFFF, 0x0080FF, 0xFF80C0, 0xFF80FF,  //
    0xFF0000, 0xFFFF00, 0x80FF00, 0x00FF40, 0x00FFFF, 0x0080C0, 0x8080C0, 0xFF00FF,  //
    0x804040, 0xFF8040, 0x00FF00, 0x008080, 0x004080, 0x8080FF, 0x800040, 0xFF0080,  //
    0x800000, 0xFF8000, 0x008000, 0x008040, 0x0000FF, 0x0000A0, 0x800080, 0x8000FF,  //
    0x400000, 0x804000, 0x004000, 0x004040, 0x000080, 0x000040, 0x400040, 0x400080,  //
    0x000000, 0x808000, 0x808040, 0x808080, 0x408080, 0xC0C0C0, 0x400040, 0xFFFFFF};

// The table holds each colour with red in its high byte, and this reorders it into COLORREF form.
// For example, 0x123456 becomes MakeRGB(0x12, 0x34, 0x56), which is 0x563412. The index must be in
// 0..47.
COLORREF BasicColor(int i) {
  const uint32_t v = kBasicColors[i];
  return MakeRGB(int(v >> 16), int(v >> 8 & 0xFF), int(v & 0xFF));
}

// A block of swatches that takes the focus: the arrow keys move the
// chosen swatch (OnMove with its index), the focused one is framed.
class TSwatchGrid : public TCustomControl {
 public:
  // It is a tab stop, so Tab can reach the grid and the arrow keys then work on it.
  explicit TSwatchGrid(TComponent* Owner) : TCustomControl(Owner) { SetTabStop(true); }
  // The defaults of 8 columns and 48 cells fit the basic grid; the custom grid sets 8 columns and
  // 16 cells.
  void SetShape(int Columns, int Count) {
    fColumns = Columns;
    fCount = Count;
  }
  std::function<void(int Index)> OnMove;
  int Current() const { return fCurrent; }
  // A value of -1 means no swatch is current, and Paint then draws no frame. The grid repaints
  // only when the index really changes.
  void SetCurrent(int i) {
    if (i == fCurrent) return;
    fCurrent = i;
    Invalidate();
  }
  // A swatch's place in the grid.
  static TRect Cell(int Index, int Columns) {
    // Cells are 28 pixels apart across and 22 down, each 24 by 18 pixels, with a 2-pixel margin so
    // the focus frame drawn 2 pixels outside still fits. For example, index 9 in 8 columns is
    // column 1, row 1, giving {30, 24, 54, 42}.
    const int x = 2 + (Index % Columns) * 28, y = 2 + (Index / Columns) * 22;
    return TRect{x, y, x + 24, y + 18};
  }

 protected:
  void Dispatch(TMessage& Message) override {
    // Answering WM_GETDLGCODE with DLGC_WANTARROWS makes the arrow keys reach KeyDown, instead of
    // the dialog taking them to move the focus.
    if (Message.Msg == WM_GETDLGCODE) {
      Message.Result = DLGC_WANTARROWS;
      return;
    }
    TCustomControl::Dispatch(Message);
    // The frame is drawn only while the grid has the focus, so gaining or losing the focus must
    // repaint it.
    if (Message.Msg == WM_SETFOCUS || Message.Msg == WM_KILLFOCUS) Invalidate();
  }
  void KeyDown(WORD& Key, TShiftState Shift) override {
    TCustomControl::KeyDown(Key, Shift);
    // The row count rounds up, so 48 cells in 8 columns give 6 rows and 16 give 2. With no current
    // swatch (-1), moving starts from cell 0.
    const int rows = (fCount + fColumns - 1) / fColumns;
    int i = std::max(0, fCurrent), col = i % fColumns, row = i / fColumns;
    switch (Key) {
      // Left and right wrap within the row, and up and down wrap within the column.
      case VK_LEFT: col = (col + fColumns - 1) % fColumns; break;
      case VK_RIGHT: col = (col + 1) % fColumns; break;
      case VK_UP: row = (row + rows - 1) % rows; break;
      case VK_DOWN: row = (row + 1) % rows; break;
      // Any other key is left as it is for the base class and the form.
      default: return;
    }
    // Setting Key to 0 consumes the arrow key so nothing else acts on it.
    Key = 0;
    // The min keeps the index inside the count when the last row is shorter than the others.
    i = std::min(fCount - 1, row * fColumns + col);
    SetCurrent(i);
    // The handler runs after SetCurrent, so it sees the new current swatch, and only when one is
    // set.
    if (auto handler = OnMove) handler(i);
  }
  void Paint() override {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(TRect{0, 0, Width(), Height()});
    // Only the background is drawn when no swatch is current or the grid lacks the focus.
    if (fCurrent < 0 || !Focused()) return;
    const TRect r = Cell(fCurrent, fColumns);
    c->Brush()->SetColor(clWindowText);
    c->FrameRect(TRect{r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2});
  }

 private:
  int fColumns = 8, fCount = 48;
  int fCurrent = -1;
};

// The custom colour part: hue across and saturation up in the field (at
// the middle luminance), the luminance of that hue and saturation in the
// bar beside it; a cross and an arrow show where the colour is.
class TSpectrum : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  // These place the cross. The owning form sets them through ShowPointers; a click does not change
  // them but reports through OnPoint.
  int Hue = 0, Sat = 0;
  std::function<void(int Hue, int Sat)> OnPoint;
  static constexpr int kW = 180, kH = 150;
  // Maps x in 0..179 to a hue in 0..239; for example, x=90 gives 21510/179 = 120. SatAt maps the
  // top row to 240 and the bottom row (149) to 0, so y=75 gives 240-120 = 120.
  static int HueAt(int X) { return std::clamp(X, 0, kW - 1) * (kHLSMax - 1) / (kW - 1); }
  static int SatAt(int Y) { return kHLSMax - std::clamp(Y, 0, kH - 1) * kHLSMax / (kH - 1); }

 protected:
  void Paint() override {
    // The field depends on nothing but its size, so it is computed once on the first paint and
    // cached. Every pixel has the middle luminance, 120.
    if (!fField) {
      fField = std::make_unique<TBitmap>(kW, kH, pf24bit);
      for (int y = 0; y < kH; ++y) {
        auto* row = static_cast<uint8_t*>(fField->ScanLine(y));
        for (int x = 0; x < kW; ++x) {
          const COLORREF c = VXColorHLSToRGB(HueAt(x), kHLSMax / 2, SatAt(y));
          // A 24-bit scan line holds blue, green and red in that order, so the COLORREF channels
          // are written in reverse.
          row[x * 3] = uint8_t(BlueOf(c));
          row[x * 3 + 1] = uint8_t(GreenOf(c));
          row[x * 3 + 2] = uint8_t(RedOf(c));
        }
      }
    }
    TCanvas* c = Canvas();
    c->Draw(0, 0, fField.get());
    // This inverts HueAt and SatAt to find the cross. For example, Hue 120 gives x = 120*179/239 =
    // 89, and Sat 120 gives y = 120*149/240 = 74.
    const int x = Hue * (kW - 1) / (kHLSMax - 1), y = (kHLSMax - Sat) * (kH - 1) / kHLSMax;
    c->Pen()->SetColor(clBlack);
    c->Pen()->SetWidth(2);
    // Each of the four arms stops 3 pixels short of the centre, so the colour being pointed at
    // stays visible. The pen is drawn 2 wide and then set back to 1.
    c->MoveTo(x - 9, y);
    c->LineTo(x - 3, y);
    c->MoveTo(x + 3, y);
    c->LineTo(x + 9, y);
    c->MoveTo(x, y - 9);
    c->LineTo(x, y - 3);
    c->MoveTo(x, y + 3);
    c->LineTo(x, y + 9);
    c->Pen()->SetWidth(1);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    // A click takes the focus and starts a drag, and the point under the button is reported at
    // once.
    if (CanFocus()) SetFocus();
    fDragging = true;
    Point(X, Y);
  }
  void MouseMove(TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseMove(Shift, X, Y);
    // Moves are reported only while a drag started here and the left button is still held.
    if (fDragging && (Shift & VXShiftBit(ssLeft))) Point(X, Y);
  }
  // The colour is where the button is let go.
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (fDragging && Button == mbLeft) Point(X, Y);
    fDragging = false;
  }

 private:
  // HueAt and SatAt clamp, so dragging outside the control reports the values at the field's edge.
  void Point(int X, int Y) {
    if (auto handler = OnPoint) handler(HueAt(X), SatAt(Y));
  }
  std::unique_ptr<TBitmap> fField;
  bool fDragging = false;
};

// A column kBarW pixels wide shows each luminance, with white at the top and black at the bottom,
// for the current hue and saturation. The arrow to its right points at Lum. The form makes the
// control 10 pixels wider than the column to hold the arrow.
class TLuminanceBar : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
  static constexpr int kBarW = 14, kH = 150;
  int Hue = 0, Sat = 0, Lum = 0;
  std::function<void(int Lum)> OnPoint;
  // Works like SatAt: the top row gives 240, the bottom row gives 0, and y=75 gives 120.
  static int LumAt(int Y) { return kHLSMax - std::clamp(Y, 0, kH - 1) * kHLSMax / (kH - 1); }

 protected:
  void Paint() override {
    TCanvas* c = Canvas();
    c->Brush()->SetColor(clBtnFace);
    c->FillRect(TRect{0, 0, Width(), Height()});
    // The bar is repainted row by row on every paint, since its colours follow Hue and Sat.
    // Nothing is cached, unlike the spectrum.
    for (int y = 0; y < kH; ++y) {
      c->Brush()->SetColor(TColor(VXColorHLSToRGB(Hue, LumAt(y), Sat)));
      c->FillRect(TRect{0, y, kBarW, y + 1});
    }
    const int y = (kHLSMax - Lum) * (kH - 1) / kHLSMax;
    c->Brush()->SetColor(clBlack);
    c->Pen()->SetColor(clBlack);
    // A triangle with its tip 1 pixel right of the column, 7 pixels deep and 10 pixels high,
    // centred on the luminance's row.
    const TPoint arrow[] = {{kBarW + 1, y}, {kBarW + 8, y - 5}, {kBarW + 8, y + 5}};
    c->Polygon(arrow);
  }
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    fDragging = true;
    // Unlike the spectrum, a click here reports the luminance without taking the focus.
    if (auto handler = OnPoint) handler(LumAt(Y));
  }
  void MouseMove(TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseMove(Shift, X, Y);
    if (fDragging && (Shift & VXShiftBit(ssLeft)) && OnPoint) OnPoint(LumAt(Y));
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override {
    TCustomControl::MouseUp(Button, Shift, X, Y);
    if (fDragging && Button == mbLeft && OnPoint) OnPoint(LumAt(Y));
    fDragging = false;
  }

 private:
  bool fDragging = false;
};

// The colour dialog keeps one colour (fColor) and its hue, luminance and saturation (fH, fL, fS).
// Swatches, the spectrum, the bar and both sets of boxes all lead to Show, which rewrites the
// boxes that were not being typed in, the sample and both pointers. While Show writes, fUpdating
// keeps the boxes' OnChange handlers from feeding the text back in.
class TColorForm : public TForm {
 public:
  // fCustom points at the caller's 16 custom colours. AddCustom writes into that array directly,
  // so what it adds stays there whatever the dialog's answer.
  explicit TColorForm(CHOOSECOLORW& cc) : TForm(nullptr), fCustom(cc.lpCustColors) {
    PrepareDialog(this, "VXColorForm", "Color", 520, 310);
    // The colour starts black unless CC_RGBINIT is set; the mask clears the top byte.
    fColor = (cc.Flags & CC_RGBINIT) ? cc.rgbResult & 0xFFFFFF : 0;
    AddLabel(this, "lblBasic", "&Basic colors:", 8, 8);
    // The grid is 8 cells of 28 pixels by 6 cells of 22 pixels, which fits Cell's layout.
    grdBasic = VXMakeControl<TSwatchGrid>(this, this, "grdBasic", 6, 24, 8 * 28, 6 * 22);
    grdBasic->SetShape(8, 48);
    for (int i = 0; i < 48; ++i) {
      // Each swatch is a panel placed inside the grid at its Cell rectangle, so the frame the grid
      // paints lands around it. The panels take no focus; the grid does.
      TPanel* p = Swatch(grdBasic, "pnlBasic" + std::to_string(i), TSwatchGrid::Cell(i, 8), BasicColor(i));
      p->OnClick = [this, i](void*) { PickBasic(i); };
      fBasic.push_back(p);
    }
    // The arrow keys pick the colour they move to, just as a click on the swatch does.
    grdBasic->OnMove = [this](int i) { PickBasic(i); };
    AddLabel(this, "lblCustom", "&Custom colors:", 8, 164);
    grdCustom = VXMakeControl<TSwatchGrid>(this, this, "grdCustom", 6, 180, 8 * 28, 2 * 22);
    grdCustom->SetShape(8, 16);
    for (int i = 0; i < 16; ++i) {
      TPanel* p = Swatch(grdCustom, "pnlCustom" + std::to_string(i), TSwatchGrid::Cell(i, 8), 0);
      p->OnClick = [this, i](void*) { PickCustom(i); };
      fCustomPanels.push_back(p);
    }
    grdCustom->OnMove = [this](int i) { PickCustom(i); };
    btnAddCustom = VXMakeControl<TButton>(this, this, "btnAddCustom", 8, 236, 220, 25);
    btnAddCustom->SetCaption("&Add to Custom Colors");
    btnAddCustom->OnClick = [this](void*) { AddCustom(); };

    pbxSpectrum = VXMakeControl<TSpectrum>(this, this, "pbxSpectrum", 248, 26, TSpectrum::kW, TSpectrum::kH);
    // The spectrum changes only hue and saturation, keeping the current luminance. The bar below
    // changes only luminance, keeping hue and saturation.
    pbxSpectrum->OnPoint = [this](int Hue, int Sat) { PointTo(Hue, fL, Sat); };
    pbxLuminance = VXMakeControl<TLuminanceBar>(this, this, "pbxLuminance", 438, 26, TLuminanceBar::kBarW + 10,
                                                TLuminanceBar::kH);
    pbxLuminance->OnPoint = [this](int Lum) { PointTo(fH, Lum, fS); };
    pnlColor = VXMakeControl<TPanel>(this, this, "pnlColor", 248, 186, 90, 46);
    pnlColor->SetBevelOuter(bvLowered);
    AddLabel(this, "lblColorSolid", "Color|Solid", 248, 236);
    const char* hls[3] = {"Hue:", "Sat:", "Lum:"};
    const char* rgb[3] = {"Red:", "Green:", "Blue:"};
    for (int i = 0; i < 3; ++i) {
      AddLabel(this, std::string("lbl") + (i == 0 ? "Hue" : i == 1 ? "Sat" : "Lum"), hls[i], 346, 189 + i * 26);
      fHLS[i] = VXMakeControl<TEdit>(this, this, std::string("edt") + (i == 0 ? "Hue" : i == 1 ? "Sat" : "Lum"), 378,
                                      186 + i * 26, 40, 21);
      AddLabel(this, std::string("lbl") + (i == 0 ? "Red" : i == 1 ? "Green" : "Blue"), rgb[i], 428, 189 + i * 26);
      fRGB[i] = VXMakeControl<TEdit>(this, this, std::string("edt") + (i == 0 ? "Red" : i == 1 ? "Green" : "Blue"),
                                      470, 186 + i * 26, 40, 21);
    }
    // Each box holds digits only, at most 3 of them, and every keystroke recomputes the colour.
    // Leaving a box puts right any text that is not a usable number. The csDestroying check keeps
    // this from running when the focus leaves because the form is being torn down.
    for (int i = 0; i < 3; ++i) {
      fHLS[i]->SetNumbersOnly(true);
      fHLS[i]->SetMaxLength(3);
      fHLS[i]->OnChange = [this, i](void*) { FromHLS(i); };
      fHLS[i]->OnExit = [this](void*) {
        if (!InState(csDestroying)) CorrectBoxes();
      };
      fRGB[i]->SetNumbersOnly(true);
      fRGB[i]->SetMaxLength(3);
      fRGB[i]->OnChange = [this, i](void*) { FromRGB(i); };
      fRGB[i]->OnExit = [this](void*) {
        if (!InState(csDestroying)) CorrectBoxes();
      };
    }
    AddButtons(this, btnOK, btnCancel);
    // OK first makes the boxes show the values in use, so the boxes agree with the colour Color()
    // returns.
    btnOK->OnClick = [this](void*) { CorrectBoxes(); };
    // The order matters. Show fills both sets of boxes and the pointers before any swatch is
    // marked. If the starting colour is found more than once in the basic table, the last match
    // becomes current, because the loop does not stop at the first.
    ShowCustom();
    Show(fColor, true, true);
    for (int i = 0; i < 48; ++i)
      if (BasicColor(i) == fColor) grdBasic->SetCurrent(i);
    MarkChosen();
  }
  ~TColorForm() override { DoDestroy(); }

  // The chosen colour in COLORREF form, with the top byte always clear.
  COLORREF Color() const { return fColor; }

  TSwatchGrid* grdBasic;
  TSwatchGrid* grdCustom;
  TButton* btnAddCustom;
  TSpectrum* pbxSpectrum;
  TLuminanceBar* pbxLuminance;
  TPanel* pnlColor;
  TButton* btnOK;
  TButton* btnCancel;

 private:
  // Each swatch is owned by the form but has the grid as its parent, so it takes the grid's
  // coordinates.
  TPanel* Swatch(TWinControl* Grid, const std::string& Name, const TRect& R, COLORREF C) {
    TPanel* p = VXMakeControl<TPanel>(this, Grid, Name, R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
    p->SetBevelOuter(bvLowered);
    p->SetColor(TColor(C));
    p->SetTabStop(false);
    return p;
  }

  void ShowCustom() {
    // The top byte of the caller's entries is masked off before painting.
    for (int i = 0; i < 16; ++i) fCustomPanels[size_t(i)]->SetColor(TColor(fCustom[i] & 0xFFFFFF));
  }

  // The swatches of the current colour are raised.
  void MarkChosen() {
    // Every basic swatch equal to the colour is raised. A custom swatch is raised by slot instead:
    // the clicked one stays raised after the colour is changed elsewhere, until AddCustom clears
    // the slot.
    for (int i = 0; i < 48; ++i)
      fBasic[size_t(i)]->SetBevelOuter(BasicColor(i) == fColor ? bvRaised : bvLowered);
    for (int i = 0; i < 16; ++i)
      fCustomPanels[size_t(i)]->SetBevelOuter(i == fCustomSlot ? bvRaised : bvLowered);
  }

  void PickBasic(int i) {
    grdBasic->SetCurrent(i);
    // The grid takes the focus, so the arrow keys carry on from the clicked swatch.
    if (grdBasic->CanFocus() && !grdBasic->Focused()) grdBasic->SetFocus();
    Pick(BasicColor(i), -1);
  }
  void PickCustom(int i) {
    grdCustom->SetCurrent(i);
    if (grdCustom->CanFocus() && !grdCustom->Focused()) grdCustom->SetFocus();
    // Remembering the slot makes the next "Add to Custom Colors" overwrite this box.
    Pick(fCustom[i] & 0xFFFFFF, i);
  }

  void Pick(COLORREF C, int CustomSlot) {
    // A basic pick passes -1, which leaves any earlier custom slot chosen.
    if (CustomSlot >= 0) fCustomSlot = CustomSlot;
    Show(C, true, true);
    MarkChosen();
  }

  // A point in the field or the bar: hue, luminance and saturation as
  // pointed at, the colour they make.
  void PointTo(int Hue, int Lum, int Sat) {
    // The pointed hue, luminance and saturation are kept exactly as given rather than recomputed
    // from the RGB. A trip through RGB could shift them, and a grey would lose its hue. So Show
    // writes only the RGB boxes, and the HLS boxes are filled here from the pointed values.
    const COLORREF c = VXColorHLSToRGB(Hue, Lum, Sat);
    fH = Hue;
    fL = Lum;
    fS = Sat;
    Show(c, true, false);
    fUpdating = true;
    fHLS[0]->SetText(std::to_string(fH));
    fHLS[1]->SetText(std::to_string(fS));
    fHLS[2]->SetText(std::to_string(fL));
    fUpdating = false;
    ShowPointers();
    MarkChosen();
  }

  void ShowPointers() {
    // The spectrum is repainted only when the cross moves. The bar is always repainted, since its
    // arrow follows luminance and its colours follow hue and saturation.
    if (pbxSpectrum->Hue != fH || pbxSpectrum->Sat != fS) {
      pbxSpectrum->Hue = fH;
      pbxSpectrum->Sat = fS;
      pbxSpectrum->Invalidate();
    }
    pbxLuminance->Hue = fH;
    pbxLuminance->Sat = fS;
    pbxLuminance->Lum = fL;
    pbxLuminance->Invalidate();
  }

  // The colour in the swatch and the boxes (those asked for).
  void Show(COLORREF C, bool WriteRGB, bool WriteHLS) {
    fColor = C & 0xFFFFFF;
    // Guards the boxes' OnChange: without it, each SetText below would call FromRGB or FromHLS and
    // overwrite the values being shown.
    fUpdating = true;
    if (WriteRGB) {
      fRGB[0]->SetText(std::to_string(RedOf(fColor)));
      fRGB[1]->SetText(std::to_string(GreenOf(fColor)));
      fRGB[2]->SetText(std::to_string(BlueOf(fColor)));
    }
    if (WriteHLS) {
      // When asked, fH, fL and fS are recomputed from the RGB; otherwise the caller's values
      // stand.
      VXColorRGBToHLS(fColor, fH, fL, fS);
      fHLS[0]->SetText(std::to_string(fH));
      fHLS[1]->SetText(std::to_string(fS));
      fHLS[2]->SetText(std::to_string(fL));
    }
    fUpdating = false;
    pnlColor->SetColor(TColor(fColor));
    ShowPointers();
  }

  // A box holding more than its largest value shows the largest, the
  // value used.
  void ShowUsed(TEdit* Edit, int Value) {
    const std::string t = std::to_string(Value);
    if (Edit->Text() == t) return;
    fUpdating = true;
    Edit->SetText(t);
    // The caret goes to the end of the replaced text, so typing carries on after it.
    Edit->SetSelStart(int(t.size()));
    fUpdating = false;
  }

  // A box that holds no number (a paste brings in anything) shows the
  // value used again, one past its largest shows the largest: when the
  // person leaves it and when they answer.
  void CorrectBoxes() {
    // The largest accepted values are 239 for hue and 240 for saturation and luminance; every RGB
    // box takes up to 255.
    const int most[3] = {kHLSMax - 1, kHLSMax, kHLSMax};
    const int rgb[3] = {RedOf(fColor), GreenOf(fColor), BlueOf(fColor)};
    const int hls[3] = {fH, fS, fL};
    for (int i = 0; i < 3; ++i) {
      CorrectBox(fRGB[i], rgb[i], kRGBMax);
      CorrectBox(fHLS[i], hls[i], most[i]);
    }
  }
  void CorrectBox(TEdit* Edit, int Used, int Most) {
    int v;
    // For example, with Most at 255, "300" becomes 255, "" or "12a" shows the value in use again,
    // and "200" stays as it is.
    const bool number = EditNumber(Edit, v);
    if (number && v <= Most) return;
    ShowUsed(Edit, number ? Most : Used);
  }

  void FromRGB(int Changed) {
    if (fUpdating) return;
    int v[3];
    // Nothing happens until the changed box holds a number. Above 255, that box is rewritten to
    // 255. Then all three boxes must hold numbers, so a half-typed entry elsewhere changes
    // nothing.
    if (!EditNumber(fRGB[Changed], v[Changed])) return;
    if (v[Changed] > kRGBMax) ShowUsed(fRGB[Changed], kRGBMax);
    for (int i = 0; i < 3; ++i)
      if (!EditNumber(fRGB[i], v[i])) return;
    // The min also covers the other two boxes, which may hold more than 255 from a paste. The RGB
    // boxes keep their text, and only the HLS boxes are rewritten.
    Show(MakeRGB(std::min(v[0], 255), std::min(v[1], 255), std::min(v[2], 255)), false, true);
    MarkChosen();
  }

  void FromHLS(int Changed) {
    if (fUpdating) return;
    const int most[3] = {kHLSMax - 1, kHLSMax, kHLSMax};
    int v[3];
    if (!EditNumber(fHLS[Changed], v[Changed])) return;
    if (v[Changed] > most[Changed]) ShowUsed(fHLS[Changed], most[Changed]);
    for (int i = 0; i < 3; ++i)
      if (!EditNumber(fHLS[i], v[i])) return;
    // Hue, saturation and luminance are kept as typed, clamped to their largest values, and only
    // the RGB boxes are rewritten from them.
    fH = std::min(v[0], most[0]);
    fS = std::min(v[1], most[1]);
    fL = std::min(v[2], most[2]);
    Show(VXColorHLSToRGB(fH, fL, fS), true, false);
    MarkChosen();
  }

  // The colour goes into the chosen custom box (the next one in turn when
  // none was clicked).
  void AddCustom() {
    // For example, after slot 5 was clicked, the colour goes to slot 5 and the next Add without a
    // click goes to slot 6. The clicked slot is then forgotten.
    const int slot = fCustomSlot >= 0 ? fCustomSlot : fNextSlot;
    fCustom[slot] = fColor;
    fNextSlot = (slot + 1) % 16;
    fCustomSlot = -1;
    ShowCustom();
    MarkChosen();
  }

  COLORREF* fCustom;
  COLORREF fColor = 0;
  int fH = 0, fL = 0, fS = 0;  // as typed or pointed at
  int fCustomSlot = -1;
  int fNextSlot = 0;
  bool fUpdating = false;
  std::vector<TPanel*> fBasic, fCustomPanels;
  TEdit* fHLS[3] = {};
  TEdit* fRGB[3] = {};
};

// ---------------------------------------------------------------------------
// Font

constexpr int kSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// A style's index has bit 1 for bold and bit 0 for italic. The constructor builds it that way and
// Answer and UpdateSample read it that way.
const char* const kStyles[] = {"Regular", "Italic", "Bold", "Bold Italic"};
struct TNamedColor {
  const char* Name;
  uint32_t RGB;
};
// The index of a colour here is its index in the colour box, and "Custom" may follow at 16. The
// values are red-first, as in the basic table.
constexpr TNamedColor kFontColors[] = {
    {"Black", 0x000000}, {"Maroon", 0x800000}, {"Green", 0x008000}, {"Olive", 0x808000},
    {"Navy", 0x000080},  {"Purple", 0x800080}, {"Teal", 0x008080},  {"Gray", 0x808080},
    {"Silver", 0xC0C0C0}, {"Red", 0xFF0000},   {"Lime", 0x00FF00},  {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},  {"Fuchsia", 0xFF00FF}, {"Aqua", 0x00FFFF}, {"White", 0xFFFFFF}};

COLORREF NamedColor(int i) {
  const uint32_t v = kFontColors[i].RGB;
  return MakeRGB(int(v >> 16), int(v >> 8 & 0xFF), int(v & 0xFF));
}

// Lowers byte by byte with std::tolower, and the family match compares names in that form.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The font dialog fills its lists from the caller's LOGFONT. On OK, Answer writes back a copy of
// that LOGFONT with only the fields the dialog controls changed.
class TFontForm : public TForm {
 public:
  // Only with CF_EFFECTS are the effects shown and strikeout, underline and colour written back.
  explicit TFontForm(CHOOSEFONTW& cf) : TForm(nullptr), fEffects(cf.Flags & CF_EFFECTS) {
    PrepareDialog(this, "VXFontForm", "Font", 470, 340);
    const LOGFONTW& lf = *cf.lpLogFont;
    AddLabel(this, "lblFamily", "Font:", 8, 8);
    lbxFamily = VXMakeControl<TListBox>(this, this, "lbxFamily", 8, 26, 200, 150);
    AddLabel(this, "lblStyle", "Font style:", 216, 8);
    lbxStyle = VXMakeControl<TListBox>(this, this, "lbxStyle", 216, 26, 130, 150);
    AddLabel(this, "lblSize", "Size:", 354, 8);
    edtSize = VXMakeControl<TEdit>(this, this, "edtSize", 354, 26, 108, 21);
    edtSize->SetNumbersOnly(true);
    edtSize->SetMaxLength(4);
    lbxSize = VXMakeControl<TListBox>(this, this, "lbxSize", 354, 50, 108, 126);

    const std::vector<std::string> families = VXFonts::Families();
    size_t n = 0;
    while (n < size_t(LF_FACESIZE) && lf.lfFaceName[n]) ++n;
    const std::string want = Lower(VXUTF16ToUTF8(std::u16string(lf.lfFaceName, n)));
    // With no family matching the face name, the first one is chosen; -1 only when there are no
    // families at all.
    int chosen = families.empty() ? -1 : 0;
    for (size_t i = 0; i < families.size(); ++i) {
      lbxFamily->Items()->Add(families[i]);
      if (Lower(families[i]) == want) chosen = int(i);
    }
    lbxFamily->SetItemIndex(chosen);
    for (const char* s : kStyles) lbxStyle->Items()->Add(s);
    // A weight of 700 or more counts as bold.
    lbxStyle->SetItemIndex((lf.lfWeight >= 700 ? 2 : 0) + (lf.lfItalic ? 1 : 0));
    for (int s : kSizes) lbxSize->Items()->Add(std::to_string(s));
    int points = 10;
    // The height is taken as pixels at 96 per inch, whatever its sign, and turned into points, at
    // least 1. For example, -13 gives 9.75, so 10 points, and -16 gives 12. A height of 0 keeps 10
    // points.
    if (lf.lfHeight != 0) points = std::max(1, int(std::lround(std::abs(lf.lfHeight) * 72.0 / 96.0)));
    edtSize->SetText(std::to_string(points));
    // Highlights the list line when the size is one of kSizes, and otherwise clears it.
    SelectSizeLine(points);

    grpEffects = VXMakeControl<TGroupBox>(this, this, "grpEffects", 8, 184, 200, 110);
    grpEffects->SetCaption("Effects");
    chkStrikeOut = VXMakeControl<TCheckBox>(this, grpEffects, "chkStrikeOut", 10, 20, 180, 17);
    chkStrikeOut->SetCaption("Strikeout");
    chkStrikeOut->SetChecked(lf.lfStrikeOut != 0);
    chkUnderline = VXMakeControl<TCheckBox>(this, grpEffects, "chkUnderline", 10, 42, 180, 17);
    chkUnderline->SetCaption("Underline");
    chkUnderline->SetChecked(lf.lfUnderline != 0);
    lblColor = VXMakeControl<TLabel>(this, grpEffects, "lblColor", 10, 66, 40, 13);
    lblColor->SetCaption("Color:");
    cbxColor = VXMakeControl<TComboBox>(this, grpEffects, "cbxColor", 56, 62, 134, 21);
    cbxColor->SetStyle(csDropDownList);
    cbxColor->SetDropDownCount(16);
    // The last list colour equal to the caller's is chosen. If none matches, Black is compared,
    // fails, and "Custom" at index 16 keeps the caller's colour.
    int colour = 0;
    for (int i = 0; i < 16; ++i) {
      cbxColor->Items()->Add(kFontColors[i].Name);
      if (NamedColor(i) == (cf.rgbColors & 0xFFFFFF)) colour = i;
    }
    fCustomColor = cf.rgbColors & 0xFFFFFF;
    if (NamedColor(colour) != fCustomColor) {
      // A colour of the record outside the list stays chosen as "Custom".
      cbxColor->Items()->Add("Custom");
      colour = 16;
    }
    cbxColor->SetItemIndex(colour);
    // Without CF_EFFECTS the whole group is hidden, and UpdateSample and Answer ignore its
    // controls.
    grpEffects->SetVisible(fEffects);

    grpSample = VXMakeControl<TGroupBox>(this, this, "grpSample", 216, 184, 246, 110);
    grpSample->SetCaption("Sample");
    pnlSample = VXMakeControl<TPanel>(this, grpSample, "pnlSample", 8, 18, 230, 84);
    pnlSample->SetBevelOuter(bvNone);
    pnlSample->SetCaption("AaBbYyZz");
    // The sample's font is its own, so changing it does not follow or alter the form's font.
    pnlSample->SetParentFont(false);

    AddButtons(this, btnOK, btnCancel);
    lbxFamily->OnClick = [this](void*) { UpdateSample(); };
    lbxStyle->OnClick = [this](void*) { UpdateSample(); };
    // Picking a size from the list copies it into the box under fUpdating, so the box's OnChange
    // does not run its own handling.
    lbxSize->OnClick = [this](void*) {
      const int i = lbxSize->ItemIndex();
      if (i < 0) return;
      fUpdating = true;
      edtSize->SetText(lbxSize->Items()->Strings(i));
      fUpdating = false;
      UpdateSample();
    };
    // Typing selects the matching list line, or clears it for a size the list lacks.
    edtSize->OnChange = [this](void*) {
      if (fUpdating) return;
      int v = 0;
      if (EditNumber(edtSize, v)) SelectSizeLine(v);
      UpdateSample();
    };
    chkStrikeOut->OnClick = [this](void*) { UpdateSample(); };
    chkUnderline->OnClick = [this](void*) { UpdateSample(); };
    cbxColor->OnChange = [this](void*) { UpdateSample(); };
    // A copy of the caller's LOGFONT; the fields the dialog does not show, such as the character
    // set, pass through unchanged into the answer.
    fStart = lf;
    UpdateSample();
    SetActiveControl(lbxFamily);
  }
  ~TFontForm() override { DoDestroy(); }

  // The size in points typed or chosen (0: none).
  int Points() {
    // Only 1 to 1638 points count; anything else gives 0, which disables OK and makes Answer fail.
    int v = 0;
    return EditNumber(edtSize, v) && v > 0 && v <= 1638 ? v : 0;
  }

  bool Answer(CHOOSEFONTW& cf) {
    const int points = Points();
    // A false result makes VXRunFontForm return FALSE even after OK, and the caller's record stays
    // as it was.
    if (points <= 0 || lbxFamily->ItemIndex() < 0) return false;
    LOGFONTW lf = fStart;
    // A negative height asks for character height. For example, 12 points at 96 per inch gives
    // -16.
    lf.lfHeight = -int(std::lround(points * 96.0 / 72.0));
    lf.lfWidth = 0;
    const int style = std::max(0, lbxStyle->ItemIndex());
    lf.lfWeight = style >= 2 ? 700 : 400;
    // lfItalic is 1 for Italic (1) and Bold Italic (3).
    lf.lfItalic = style % 2;
    if (fEffects) {
      lf.lfStrikeOut = chkStrikeOut->Checked();
      lf.lfUnderline = chkUnderline->Checked();
    }
    // The name is cleared first and then copied up to LF_FACESIZE - 1 units, so a terminator
    // always remains.
    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), 0);
    const std::u16string face = VXUTF8ToUTF16(lbxFamily->Items()->Strings(lbxFamily->ItemIndex()));
    std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
    *cf.lpLogFont = lf;
    // CHOOSEFONT gives the size in tenths of a point, so 12 points is 120.
    cf.iPointSize = points * 10;
    if (fEffects) cf.rgbColors = ChosenColor();
    return true;
  }

  TListBox* lbxFamily;
  TListBox* lbxStyle;
  TEdit* edtSize;
  TListBox* lbxSize;
  TGroupBox* grpEffects;
  TCheckBox* chkStrikeOut;
  TCheckBox* chkUnderline;
  TLabel* lblColor;
  TComboBox* cbxColor;
  TGroupBox* grpSample;
  TPanel* pnlSample;
  TButton* btnOK;
  TButton* btnCancel;

 private:
  COLORREF ChosenColor() const {
    const int i = cbxColor->ItemIndex();
    // "Custom" (16), or no selection at all, gives the caller's starting colour.
    return i >= 0 && i < 16 ? NamedColor(i) : fCustomColor;
  }

  void SelectSizeLine(int Points) {
    const auto* at = std::find(std::begin(kSizes), std::end(kSizes), Points);
    lbxSize->SetItemIndex(at == std::end(kSizes) ? -1 : int(at - std::begin(kSizes)));
  }

  void UpdateSample() {
    TFont* f = pnlSample->Font();
    if (lbxFamily->ItemIndex() >= 0) f->SetName(lbxFamily->Items()->Strings(lbxFamily->ItemIndex()));
    // The sample shows sizes up to what its box holds.
    const int points = Points();
    // The sample never goes above 40 points, nor below 1 when the size is invalid. For example, 72
    // points is drawn at 40, which is a height of -53.
    f->SetHeight(-int(std::lround(std::clamp(points, 1, 40) * 96.0 / 72.0)));
    const int style = std::max(0, lbxStyle->ItemIndex());
    TFontStyles s = 0;
    if (style >= 2) s |= VXFontStyleBit(fsBold);
    if (style % 2) s |= VXFontStyleBit(fsItalic);
    if (fEffects && chkUnderline->Checked()) s |= VXFontStyleBit(fsUnderline);
    if (fEffects && chkStrikeOut->Checked()) s |= VXFontStyleBit(fsStrikeOut);
    f->SetStyle(s);
    f->SetColor(fEffects ? TColor(ChosenColor()) : clWindowText);
    // OK is enabled only when Answer can succeed: a valid size and a chosen family.
    btnOK->SetEnabled(points > 0 && lbxFamily->ItemIndex() >= 0);
    pnlSample->Invalidate();
  }

  bool fEffects;
  bool fUpdating = false;
  COLORREF fCustomColor = 0;
  LOGFONTW fStart{};
};

// ---------------------------------------------------------------------------
// Printer setup

int TenthsMM(double Inches) { return int(std::lround(Inches * 254)); }

// The print setup dialog works on its own copy of the request. Each change of printer refills the
// paper and source lists from that printer's definition, and Answer reads the choices back as
// tenths of a millimetre and a 1-based source.
class TPrinterSetupForm : public TForm {
 public:
  TPrinterSetupForm(const TVXPrinterSetupRequest& Request) : TForm(nullptr), fRequest(Request) {
    PrepareDialog(this, "VXPrinterSetupForm", "Print Setup", 400, 190);
    AddLabel(this, "lblPrinter", "&Name:", 12, 18);
    cbxPrinter = VXMakeControl<TComboBox>(this, this, "cbxPrinter", 90, 14, 298, 21);
    cbxPrinter->SetStyle(csDropDownList);
    // The request's printer is chosen when it is in the list, and the first printer otherwise.
    int at = 0;
    for (size_t i = 0; i < Request.Printers.size(); ++i) {
      cbxPrinter->Items()->Add(Request.Printers[i]);
      if (Request.Printers[i] == Request.Printer) at = int(i);
    }
    cbxPrinter->SetItemIndex(at);
    lblPaper = AddLabel(this, "lblPaper", "Si&ze:", 12, 52);
    cbxPaper = VXMakeControl<TComboBox>(this, this, "cbxPaper", 90, 48, 298, 21);
    cbxPaper->SetStyle(csDropDownList);
    cbxPaper->SetDropDownCount(12);
    lblSource = AddLabel(this, "lblSource", "&Source:", 12, 86);
    cbxSource = VXMakeControl<TComboBox>(this, this, "cbxSource", 90, 82, 298, 21);
    cbxSource->SetStyle(csDropDownList);
    AddLabel(this, "lblOrientation", "&Orientation:", 12, 120);
    cbxOrientation = VXMakeControl<TComboBox>(this, this, "cbxOrientation", 90, 116, 160, 21);
    cbxOrientation->SetStyle(csDropDownList);
    cbxOrientation->Items()->Add("Portrait");
    cbxOrientation->Items()->Add("Landscape");
    cbxOrientation->SetItemIndex(Request.Orientation == poLandscape ? 1 : 0);
    AddButtons(this, btnOK, btnCancel);
    cbxPrinter->OnChange = [this](void*) { ShowPrinter(); };
    ShowPrinter();
    SetActiveControl(cbxPrinter);
  }
  ~TPrinterSetupForm() override { DoDestroy(); }

  void Answer(TVXPrinterSetupAnswer& A) const {
    const int i = cbxPrinter->ItemIndex();
    // The printer is taken from the list, falling back to the request's own name when none is
    // chosen.
    A.Printer = i >= 0 ? fRequest.Printers[size_t(i)] : fRequest.Printer;
    A.Orientation = cbxOrientation->ItemIndex() == 1 ? poLandscape : poPortrait;
    const int p = cbxPaper->ItemIndex();
    // The paper fields of the answer are written only when a paper is chosen; otherwise they keep
    // whatever they held.
    if (p >= 0 && size_t(p) < fPapers.size()) {
      // Inches become tenths of a millimetre; for example, 8.5 inches gives 2159.
      A.PaperWidth = TenthsMM(fPapers[size_t(p)].Width);
      A.PaperLength = TenthsMM(fPapers[size_t(p)].Height);
    }
    // The source is the 1-based place in the printer's list, so the third source gives 3. It is 0
    // when the printer lists no sources.
    A.Source = fSources > 0 ? std::max(0, cbxSource->ItemIndex()) + 1 : 0;
  }

  TComboBox* cbxPrinter;
  TLabel* lblPaper;
  TComboBox* cbxPaper;
  TLabel* lblSource;
  TComboBox* cbxSource;
  TComboBox* cbxOrientation;
  TButton* btnOK;
  TButton* btnCancel;

 private:
  // The chosen printer's papers and sources, the one in use chosen: the
  // request's for the printer it names, else the printer's own.
  void ShowPrinter() {
    const int i = cbxPrinter->ItemIndex();
    vxgdi::TPrinterDef def;
    // An unknown printer leaves def as it was built, which gives an empty paper list.
    const bool known = i >= 0 && vxgdi::FindPrinter(cbxPrinter->Items()->Strings(i), def);
    // The request's paper and source apply only to the printer it names. Switching to another
    // printer shows that printer's own defaults.
    const bool requested = known && def.Name == fRequest.Printer;
    fPapers = def.Papers;
    // A known printer that lists no papers still offers its own default paper as the only choice.
    if (known && fPapers.empty()) fPapers.push_back(vxgdi::TPaperDef{def.PaperName, def.PaperWidth, def.PaperHeight});
    int w = TenthsMM(def.PaperWidth), h = TenthsMM(def.PaperHeight);
    if (requested && fRequest.PaperWidth > 0 && fRequest.PaperLength > 0) {
      w = fRequest.PaperWidth;
      h = fRequest.PaperLength;
    }
    cbxPaper->Items()->Clear();
    int at = fPapers.empty() ? -1 : 0;
    for (size_t k = 0; k < fPapers.size(); ++k) {
      cbxPaper->Items()->Add(vxgdi::PaperCaption(fPapers[k]));
      // A paper matches when both sides are within 2 tenths of a millimetre, which absorbs
      // rounding. The last match wins, and with no match the first paper is chosen.
      if (std::abs(TenthsMM(fPapers[k].Width) - w) <= 2 && std::abs(TenthsMM(fPapers[k].Height) - h) <= 2)
        at = int(k);
    }
    cbxPaper->SetItemIndex(at);
    // The paper box and its label are usable only when there is more than one paper to choose.
    cbxPaper->SetEnabled(fPapers.size() > 1);
    lblPaper->SetEnabled(fPapers.size() > 1);
    cbxSource->Items()->Clear();
    fSources = int(def.Sources.size());
    int source = 0;
    for (size_t k = 0; k < def.Sources.size(); ++k) {
      cbxSource->Items()->Add(SourceCaption(def.Sources[k]));
      if (def.Sources[k] == def.Source) source = int(k);
    }
    // The request's source is 1-based and is used only when it falls within this printer's list.
    if (requested && fRequest.Source > 0 && fRequest.Source <= fSources) source = fRequest.Source - 1;
    // With no sources, a single placeholder item shows, and Answer reports source 0.
    if (fSources == 0) cbxSource->Items()->Add("Automatically select");
    cbxSource->SetItemIndex(source);
    cbxSource->SetEnabled(fSources > 1);
    lblSource->SetEnabled(fSources > 1);
  }
  // "main-roll" as "Main roll".
  static std::string SourceCaption(std::string S) {
    for (char& c : S)
      if (c == '-' || c == '_') c = ' ';
    if (!S.empty()) S[0] = char(std::toupper(static_cast<unsigned char>(S[0])));
    return S;
  }
  TVXPrinterSetupRequest fRequest;
  std::vector<vxgdi::TPaperDef> fPapers;
  int fSources = 0;
};

// ---------------------------------------------------------------------------
// Compression options

class TCompressionForm : public TForm {
 public:
  // The compressor list is read once when the form is built, and both the box's items and Answer
  // use it by index.
  explicit TCompressionForm(const AVICOMPRESSOPTIONS& Options) : TForm(nullptr), fCompressors(VXAVICompressors()) {
    PrepareDialog(this, "VXCompressionForm", "Video Compression", 360, 150);
    AddLabel(this, "lblCompressor", "Compressor:", 12, 16);
    cbxCompressor = VXMakeControl<TComboBox>(this, this, "cbxCompressor", 100, 12, 248, 21);
    cbxCompressor->SetStyle(csDropDownList);
    int at = 0;
    for (size_t i = 0; i < fCompressors.size(); ++i) {
      cbxCompressor->Items()->Add(fCompressors[i].Name);
      // Handlers are compared with case ignored; with no match the first compressor is chosen.
      if (LowerFourCC(fCompressors[i].Handler) == LowerFourCC(Options.fccHandler)) at = int(i);
    }
    cbxCompressor->SetItemIndex(at);
    lblQuality = AddLabel(this, "lblQuality", "Compression quality:", 12, 52);
    trkQuality = VXMakeControl<TTrackBar>(this, this, "trkQuality", 100, 70, 200, 30);
    trkQuality->SetMin(1);
    trkQuality->SetMax(100);
    trkQuality->SetFrequency(10);
    trkQuality->SetPageSize(10);
    const DWORD q = Options.dwQuality;
    // No compressor chosen yet (an empty record): the compressor's default.
    const bool byDefault = q == DWORD(-1) || q > 10000 || Options.fccHandler == 0;
    trkQuality->SetPosition(byDefault ? 75 : std::clamp(int((q + 50) / 100), 1, 100));
    lblQualityValue = AddLabel(this, "lblQualityValue", "", 308, 78);
    AddButtons(this, btnOK, btnCancel);
    cbxCompressor->OnChange = [this](void*) { Update(); };
    trkQuality->OnChange = [this](void*) { Update(); };
    Update();
    SetActiveControl(cbxCompressor);
  }
  ~TCompressionForm() override { DoDestroy(); }

  void Answer(AVICOMPRESSOPTIONS& Options) const {
    const TVXAVICompressor& c = fCompressors[size_t(std::max(0, cbxCompressor->ItemIndex()))];
    Options.fccType = streamtypeVIDEO;
    Options.fccHandler = c.Handler;
    // The slider goes back multiplied by 100, so 76 gives 7600. A compressor without a quality
    // setting gets -1.
    Options.dwQuality = c.HasQuality ? DWORD(trkQuality->Position()) * 100 : DWORD(-1);
    // A key frame interval of 0 is always written.
    Options.dwKeyFrameEvery = 0;
  }

  TComboBox* cbxCompressor;
  TLabel* lblQuality;
  TTrackBar* trkQuality;
  TLabel* lblQualityValue;
  TButton* btnOK;
  TButton* btnCancel;

 private:
  static DWORD LowerFourCC(DWORD v) {
    DWORD r = 0;
    // Lowers each of the four bytes on its own, so 'XVID' and 'xvid' compare equal.
    for (int i = 0; i < 4; ++i) r |= DWORD(std::tolower(int(v >> (8 * i) & 0xFF))) << (8 * i);
    return r;
  }
  // The slider and its label are usable only for a compressor with a quality setting, and the
  // number beside the slider is shown only then.
  void Update() {
    const int i = cbxCompressor->ItemIndex();
    const bool q = i >= 0 && fCompressors[size_t(i)].HasQuality;
    trkQuality->SetEnabled(q);
    lblQuality->SetEnabled(q);
    lblQualityValue->SetCaption(q ? std::to_string(trkQuality->Position()) : "");
  }
  std::vector<TVXAVICompressor> fCompressors;
};

}  // namespace

// Computes HLS on the 0..240 scale in integers, rounding each division. For example, pure red
// (255, 0, 0) gives L = 61455/510 = 120, S = 61327/255 = 240 and Hue = bd - gd = 40 - 40 = 0.
void VXColorRGBToHLS(COLORREF Color, int& Hue, int& Luminance, int& Saturation) {
  const int r = RedOf(Color), g = GreenOf(Color), b = BlueOf(Color);
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  // The luminance is (max + min) / 2 on the 240 scale, rounded by adding kRGBMax before dividing
  // by 2*kRGBMax.
  Luminance = ((mx + mn) * kHLSMax + kRGBMax) / (2 * kRGBMax);
  if (mx == mn) {
    Saturation = 0;
    Hue = kHLSMax * 2 / 3;  // no hue: the dialog's custom
    return;
  }
  // Saturation divides the spread by max + min when the colour is dark or middle, and by its
  // distance from white when it is light, each rounded.
  if (Luminance <= kHLSMax / 2)
    Saturation = ((mx - mn) * kHLSMax + (mx + mn) / 2) / (mx + mn);
  else
    Saturation = ((mx - mn) * kHLSMax + (2 * kRGBMax - mx - mn) / 2) / (2 * kRGBMax - mx - mn);
  const int d = mx - mn;
  // Each channel's distance from the maximum, scaled to one sixth of the circle (40) and rounded.
  const int rd = ((mx - r) * (kHLSMax / 6) + d / 2) / d;
  const int gd = ((mx - g) * (kHLSMax / 6) + d / 2) / d;
  const int bd = ((mx - b) * (kHLSMax / 6) + d / 2) / d;
  // Red, green and blue centre the hue at 0, 80 and 160.
  if (r == mx)
    Hue = bd - gd;
  else if (g == mx)
    Hue = kHLSMax / 3 + rd - bd;
  else
    Hue = 2 * kHLSMax / 3 + gd - rd;
  // Brings the hue into 0..239.
  if (Hue < 0) Hue += kHLSMax;
  if (Hue >= kHLSMax) Hue -= kHLSMax;
}

// Clamps every input to 0..240 first, so values out of range from the boxes or pointers cannot
// give wrong channels.
COLORREF VXColorHLSToRGB(int Hue, int Luminance, int Saturation) {
  Hue = std::clamp(Hue, 0, kHLSMax);
  Luminance = std::clamp(Luminance, 0, kHLSMax);
  Saturation = std::clamp(Saturation, 0, kHLSMax);
  if (Saturation == 0) {
    // A grey: for example, luminance 120 gives (30600+120)/240 = 128 on each channel.
    const int v = (Luminance * kRGBMax + kHLSMax / 2) / kHLSMax;
    return MakeRGB(v, v, v);
  }
  // m2 is the peak level and m1 the floor (2L - m2). For example, L=120 and S=240 give m2 =
  // 57720/240 = 240 and m1 = 0.
  const int m2 = Luminance <= kHLSMax / 2 ? (Luminance * (kHLSMax + Saturation) + kHLSMax / 2) / kHLSMax
                                          : Luminance + Saturation - (Luminance * Saturation + kHLSMax / 2) / kHLSMax;
  const int m1 = 2 * Luminance - m2;
  // Each channel is rescaled from the 240 scale to 0..255, rounded and clamped.
  auto channel = [&](int h) { return std::clamp((HueToRGB(m1, m2, h) * kRGBMax + kHLSMax / 2) / kHLSMax, 0, 255); };
  // Red is taken a third of the circle ahead of the hue and blue a third behind. For example, with
  // Hue 0 and the values above, red is HueToRGB at 80, which is 240 and becomes 255; green at 0
  // gives 0; blue at -80, wrapped to 160, gives m1 (0). The result is (255, 0, 0).
  return MakeRGB(channel(Hue + kHLSMax / 3), channel(Hue), channel(Hue - kHLSMax / 3));
}

BOOL VXRunColorForm(CHOOSECOLORW& cc) {
  // The dialog needs the caller's custom colours array; without one nothing is shown.
  if (!cc.lpCustColors) return FALSE;
  TColorForm form(cc);
  // On any answer but OK, rgbResult is left untouched.
  if (form.ShowModal() != mrOk) return FALSE;
  cc.rgbResult = form.Color();
  return TRUE;
}

BOOL VXRunFontForm(CHOOSEFONTW& cf) {
  if (!cf.lpLogFont) return FALSE;
  TFontForm form(cf);
  // The && means Answer runs only after OK, so a cancelled dialog leaves the LOGFONT untouched.
  return form.ShowModal() == mrOk && form.Answer(cf) ? TRUE : FALSE;
}

bool VXRunPrinterSetupForm(const TVXPrinterSetupRequest& Request, TVXPrinterSetupAnswer& Answer) {
  // With no printers, nothing is shown and no answer is written.
  if (Request.Printers.empty()) return false;
  TPrinterSetupForm form(Request);
  if (form.ShowModal() != mrOk) return false;
  form.Answer(Answer);
  return true;
}

BOOL VXRunCompressionForm(AVICOMPRESSOPTIONS& Options) {
  // Options is rewritten only after OK.
  TCompressionForm form(Options);
  if (form.ShowModal() != mrOk) return FALSE;
  form.Answer(Options);
  return TRUE;
}

// Registers the colour, font and compression forms as the dialogs shown on a display.
void VXInstallDisplayPickers() {
  SetChooseColorDisplayDialog(VXRunColorForm);
  SetChooseFontDisplayDialog(VXRunFontForm);
  VXSetAVISaveOptionsDisplayDialog(VXRunCompressionForm);
}
