// What the print dialogs of one image and the multi-image print dialog
// share: the margins rows and the position list they build, the steps of
// their up-downs, the margins they show and store, their texts in the
// dialogs' language, and the copy of an image with its Wang marks painted in.
#pragma once
#include <array>
#include <functional>
#include <string>

#include "gui/comctrls.h"
#include "gui/imglist.h"
#include "gui/stdctrls.h"
#include "io/dialog_hooks.h"

class TIOParamsVals;
class TIOPrintPreviewParams;
class TVexlaneVect;

// Whether the dialogs speak English (chosen, or the system's language).
bool VXPrnEnglishLanguage();
// The number an edit holds, Default when it holds none.
double VXPrnValue(TEdit* Edit, double Default);
// "cm" for the centimetre units, the word for inches otherwise.
std::string VXPrnUnitWord(TVXDialogsMeasureUnit Unit);

// A length edit one margins increment up or down, not below the least margin.
void VXPrnStepLength(TEdit* Edit, TUDBtnType Button);
// A gamma edit 0.1 up or down, not below 0.
void VXPrnStepGamma(TEdit* Edit, TUDBtnType Button);

// The margins group's four rows (top, left, right, bottom): a caption, an
// edit showing 1 that runs Changed, and an up-down that steps the edit.
struct TVXPrnMarginRows {
  std::array<TLabel**, 4> Labels;
  std::array<TEdit**, 4> Edits;
  std::array<TUpDown**, 4> Ups;
};
void VXPrnCreateMarginRows(TComponent* Owner, TWinControl* Parent, const TVXPrnMarginRows& Rows,
                           const std::function<void(void*)>& Changed);
// The four rows' captions in the dialogs' language.
void VXPrnMarginCaptions(const std::array<TLabel*, 4>& Labels);
// The margins of P into the four edits, and back (an edit holding no number
// stores 1).
void VXPrnShowMargins(const TIOPrintPreviewParams& P, const std::array<TEdit*, 4>& Edits);
void VXPrnStoreMargins(TIOPrintPreviewParams& P, const std::array<TEdit*, 4>& Edits);

// The position list at (L, T), W wide: an owner-drawn combo box showing the
// nine placements' pictograms (made into Images) beside their texts.
TComboBox* VXPrnCreatePositionCombo(TComponent* Owner, TWinControl* Parent, int L, int T, int W,
                                    TImageList*& Images);
// The nine placements' rows in the dialogs' language, the chosen row kept.
void VXPrnPositionRows(TComboBox* Combo);

// With Wang marks in Params, paints them into V's image (made 24-bit) as
// vector objects that are removed again; V's image is the caller's copy.
void VXPrnFlattenMarks(TIOParamsVals* Params, TVexlaneVect* V);
