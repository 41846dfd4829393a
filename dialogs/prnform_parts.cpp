// What the print dialogs share (see dialogs/prnform_parts.h).
#include "dialogs/prnform_parts.h"

#include <algorithm>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/sysutils.h"
#include "core/textutils.h"
#include "dialogs/form_builders.h"
#include "dialogs/prnforms.h"
#include "io/annotations.h"
#include "io/params.h"
#include "io/printparams.h"
#include "vect/vexlanevect.h"
#include "words/words.h"

namespace {

// Shorthand for a localized message by index.
std::string W(uint16_t i) { return VXLocalizedMessage(i); }

}  // namespace

// True when the message language is English, or follows the system and the system format settings
// report the primary language compared here.
bool VXPrnEnglishLanguage() {
  const TMsgLanguage lang = VXGetGlobalSettings()->MsgLanguage();
  return lang == msEnglish || (lang == msSystem && VXFormatSettings().PrimaryLanguage == 9);
}

// Parses the edit's text as a number; empty or unparsable text yields Default.
double VXPrnValue(TEdit* Edit, double Default) { return double(VXStrToFloatDef(Edit->Text(), Default)); }

// Both centimetre settings give the literal "cm"; every other unit gives localized message 93.
std::string VXPrnUnitWord(TVXDialogsMeasureUnit Unit) {
  return Unit == vxduCm || Unit == vxduSelectableDefCm ? std::string("cm") : W(93);
}

// Steps by the global margins increment and clamps at the global minimum; unparsable text counts
// as 0, so with increment 0.1 and minimum 0 it becomes 0.1 on Next.
void VXPrnStepLength(TEdit* Edit, TUDBtnType Button) {
  const TVXVexlaneGlobalSettings* s = VXGetGlobalSettings();
  const double step = Button == btNext ? s->PrintDialogMarginsIncrement() : -s->PrintDialogMarginsIncrement();
  Edit->SetText(VXPrnFormat(std::max(VXPrnValue(Edit, 0) + step, s->PrintDialogMarginsMinValue())));
}

// Steps gamma by 0.1 without going below 0; e.g. 0.05 on Previous becomes 0.
void VXPrnStepGamma(TEdit* Edit, TUDBtnType Button) {
  Edit->SetText(VXPrnFormat(std::max(VXPrnValue(Edit, 0) + (Button == btNext ? 0.1 : -0.1), 0.0)));
}

// Writes each new control through the pointers in Rows, so the caller's fields are set once this
// returns.
void VXPrnCreateMarginRows(TComponent* Owner, TWinControl* Parent, const TVXPrnMarginRows& Rows,
                           const std::function<void(void*)>& Changed) {
  static const char* const kLabels[4] = {"lblTop", "lblLeft", "lblRight", "lblBottom"};
  static const char* const kCaptions[4] = {"Top:", "Left:", "Right:", "Bottom:"};
  static const char* const kEdits[4] = {"Edit1", "Edit2", "Edit3", "Edit4"};
  static const char* const kUps[4] = {"UpDown1", "UpDown2", "UpDown3", "UpDown4"};
  for (int i = 0; i < 4; ++i) *Rows.Labels[i] = VXFormLabel(Owner, Parent, kLabels[i], 8, 20 + 24 * i, 40, kCaptions[i]);
  for (int i = 0; i < 4; ++i) {
    // Rows are 24 pixels apart, each edit 4 pixels above its label.
    const int top = 16 + 24 * i;
    TEdit* e = VXPreviewControl<TEdit>(Owner, Parent, kEdits[i], 56, top, 50, 21);
    e->SetText("1");
    e->OnChange = Changed;
    TUpDown* u = VXPreviewControl<TUpDown>(Owner, Parent, kUps[i], 106, top, 16, 21);
    // The up-down's own range stays wide; the real step and lower bound come from VXPrnStepLength
    // on click.
    u->SetMin(-32000);
    u->SetMax(32000);
    // Capturing the edit makes each up-down step only its own row.
    u->OnClick = [e](void*, TUDBtnType b) { VXPrnStepLength(e, b); };
    *Rows.Edits[i] = e;
    *Rows.Ups[i] = u;
  }
}

void VXPrnMarginCaptions(const std::array<TLabel*, 4>& Labels) {
  // Same order as Labels: top, left, right, bottom.
  const uint16_t words[4] = {30, 29, 94, 95};
  for (int i = 0; i < 4; ++i) Labels[i]->SetCaption(W(words[i]) + ":");
}

void VXPrnShowMargins(const TIOPrintPreviewParams& P, const std::array<TEdit*, 4>& Edits) {
  const double m[4] = {P.MarginTop(), P.MarginLeft(), P.MarginRight(), P.MarginBottom()};
  for (int i = 0; i < 4; ++i) Edits[i]->SetText(VXPrnFormat(m[i]));
}

// Unparsable margin text is stored as 1.
void VXPrnStoreMargins(TIOPrintPreviewParams& P, const std::array<TEdit*, 4>& Edits) {
  P.SetMarginTop(VXPrnValue(Edits[0], 1));
  P.SetMarginLeft(VXPrnValue(Edits[1], 1));
  P.SetMarginRight(VXPrnValue(Edits[2], 1));
  P.SetMarginBottom(VXPrnValue(Edits[3], 1));
}

TComboBox* VXPrnCreatePositionCombo(TComponent* Owner, TWinControl* Parent, int L, int T, int W,
                                    TImageList*& Images) {
  // The list is owned by Owner and handed back through Images.
  TImageList* images = new TImageList(Owner);
  images->SetName("imlPositions");
  VXFillPositionImages(images);
  Images = images;
  TComboBox* c = VXPreviewControl<TComboBox>(Owner, Parent, "cmbPosition", L, T, W, 22);
  c->SetStyle(csOwnerDrawFixed);
  c->SetItemHeight(16);
  c->SetDropDownCount(9);
  c->OnDrawItem = [c, images](void*, int Index, const TRect& R, TOwnerDrawState) {
    // Skips indexes outside the item list, such as -1.
    if (Index < 0 || Index >= c->Items()->Count()) return;
    const RECT r{R.Left, R.Top, R.Right, R.Bottom};
    VXDrawListItemWithImage(c, r, c->Items()->Strings(Index), Index, images);
  };
  return c;
}

void VXPrnPositionRows(TComboBox* Combo) {
  // Rebuilding the localized captions keeps the chosen position.
  const int keep = Combo->ItemIndex();
  Combo->Items()->Clear();
  // Nine items, matching the drop-down count set on the combo.
  for (uint16_t w = 110; w <= 118; ++w) Combo->Items()->Add(W(w));
  Combo->SetItemIndex(keep);
}

void VXPrnFlattenMarks(TIOParamsVals* Params, TVexlaneVect* V) {
  // Returns without params, annotations or objects; otherwise copies the objects into V, makes its
  // bitmap 24-bit RGB, burns them into the image and removes them.
  if (!Params || !Params->HasImagingAnnot() || Params->ImagingAnnot().ObjectsCount() == 0) return;
  Params->ImagingAnnot().CopyToTVexlaneVect(V);
  V->GetVXBitmap()->SetPixelFormat(vx24RGB);
  V->CopyObjectsToBack(false, true);
  V->RemoveAllObjects();
}
