// The print dialogs of one image: TfvxPrnForm1, a maximised window with its
// own Print button, and TfvxPrnForm2, a fixed dialog with OK, Cancel and an
// optional inches/centimetres switch. Both place the I/O component's image
// on the printer page by margins, position, print size and gamma, show the
// page as it will print and print it; they read and write the component's
// TIOPrintPreviewParams in the unit they show.
//
// The I/O component opens them through io/dialog_hooks.h; the dialogs
// library's start-up fills that seam (VXCreatePrintPreviewDialog).
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/buttons.h"
#include "gui/comctrls.h"
#include "gui/dialogs.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/imglist.h"
#include "gui/stdctrls.h"
#include "io/dialog_hooks.h"
#include "io/vexlaneio.h"

class TVexlaneView;
class TIOPrintPreviewParams;

// 2.54 for the centimetre units, 1 otherwise.
double VXMeasureUnitFactor(TVXDialogsMeasureUnit Unit);
// A length or gamma as the print dialogs write it: general format, 4
// significant digits.
std::string VXPrnFormat(double Value);
// The nine 16 x 16 pictograms of the placements (top left .. bottom right):
// a page frame with a dark block where the image sits.
void VXFillPositionImages(TCustomImageList* List);
// The placements of position row Row (-1 or out of range: centred).
TVXVerticalPos VXPrnVerticalPos(int Row);
TVXHorizontalPos VXPrnHorizontalPos(int Row);
// The size mode of print-size row Row (none or unknown: fit to page).
TVXSize VXPrnSize(int Row);
// A print job on the application's printer titled Title: Print runs between
// BeginDoc and EndDoc. When it fails (an image that cannot be read), the job
// is aborted before the failure goes on to the caller, so that the
// program's one printer is not left printing.
void VXPrnRunJob(const std::string& Title, const std::function<void()>& Print);

// What both one-image forms share.
class TVXPrnFormOne : public TForm {
 public:
  ~TVXPrnFormOne() override;

  // ---- set by the caller ----
  TVexlaneIO* io = nullptr;
  TVXDialogsMeasureUnit fDialogsMeasureUnit = vxduInches;
  std::string fTaskName;
  TIOPrintPreviewParams* fPrintPreviewParams = nullptr;
  bool PrintAnnotations = false;
  bool activating = false;

  // ---- controls ----
  TImage* Image1 = nullptr;  // the background picture (Form2)
  TPanel* Panel1 = nullptr;  // the control panel / button panel
  TLabel *lblTop, *lblLeft, *lblRight, *lblBottom;
  TEdit *Edit1, *Edit2, *Edit3, *Edit4;
  TUpDown *UpDown1, *UpDown2, *UpDown3, *UpDown4;
  TLabel* lblPosition;
  TComboBox* cmbPosition;
  TImageList* imlPositions;
  TLabel* lblSize;
  TComboBox* cmbPrintSize;
  TEdit *edtWidth, *edtHeight;
  TUpDown *updWidth, *updHeight;
  TLabel* lblGamma;
  TEdit* Edit7;
  TUpDown* UpDown7;
  TVexlaneView* VexlaneView1;
  TPrinterSetupDialog* PrinterSetupDialog1;
  TBitBtn* btnCancel;
  TBitBtn* btnSetup;
  TGroupBox* grpMargins;
  TGroupBox* grpOther;

  // ---- operations ----
  virtual void UpdateLanguage() = 0;
  void LoadParameters();
  void SaveParameters();
  // Sender the print (or OK) button prints; anything else previews.
  void PrintPreview(void* Sender);
  void cmbPrintSizeChange();
  void btnSetupClick();
  void UpDown1Click(TUDBtnType Button) { StepLength(Edit1, Button); }
  void UpDown2Click(TUDBtnType Button) { StepLength(Edit2, Button); }
  void UpDown3Click(TUDBtnType Button) { StepLength(Edit3, Button); }
  void UpDown4Click(TUDBtnType Button) { StepLength(Edit4, Button); }
  void UpDown7Click(TUDBtnType Button);
  void updWidthClick(TUDBtnType Button) { StepLength(edtWidth, Button); }
  void updHeightClick(TUDBtnType Button) { StepLength(edtHeight, Button); }
  double UnitFactor() const { return VXMeasureUnitFactor(fDialogsMeasureUnit); }
  // The button that prints: btnPrint or btnOK.
  virtual TControl* PrintButton() const = 0;
  // Previews made so far (each that reached PreviewPrintImage).
  int PreviewCount = 0;

 protected:
  explicit TVXPrnFormOne(TComponent* AOwner);
  // The controls at their places in the 96-ppi layout (Form2 uses its own
  // groups; the view, buttons and the printer-setup dialog are made here).
  void CreateControls(TWinControl* MarginsParent, TWinControl* SizeParent, TWinControl* OtherParent);
  // Fills the position rows and caption texts shared by both forms.
  void SharedLanguage(bool English, bool ReplaceSizeRows);
  std::string UnitWord() const;
  void StepLength(TEdit* Edit, TUDBtnType Button);
  // The common part of activation: glyphs, LoadParameters, default size row.
  void ActivateCommon();
  virtual bool PreviewAllowed() const { return true; }
  // The labels that go with the width and height edits.
  virtual std::vector<TControl*> SpecifiedSizeLabels() { return {}; }
  void EnableSpecifiedSize(bool On);
  virtual void AfterPrint() {}
};

class TfvxPrnForm1 : public TVXPrnFormOne {
 public:
  explicit TfvxPrnForm1(TComponent* AOwner = nullptr);
  ~TfvxPrnForm1() override;

  TBitBtn* btnPrint;
  TGroupBox* grpSize;
  TLabel* lblByX;

  void UpdateLanguage() override;
  void FormActivate();
  void FormClose();
  void FormResize();
  void SpeedButton12Click() { SetModalResult(mrCancel); }
  TControl* PrintButton() const override { return btnPrint; }

 protected:
  bool PreviewAllowed() const override;
  std::vector<TControl*> SpecifiedSizeLabels() override { return {lblByX}; }
  void AfterPrint() override { SetModalResult(mrOk); }

 private:
  // The control panel across the top, the preview below it.
  void LayOut();
};

class TfvxPrnForm2 : public TVXPrnFormOne {
 public:
  explicit TfvxPrnForm2(TComponent* AOwner = nullptr);
  ~TfvxPrnForm2() override;

  TBitBtn* btnOK;
  TGroupBox* GroupBox1;        // margins
  TGroupBox* grpSizeLocation;  // position and size
  TGroupBox* grpPreview;
  TLabel* lblMeasurement;
  TComboBox* ComboBox2;
  TLabel *lblWidth, *lblHeight, *lblWidthUnit, *lblHeightUnit;
  // The width and height controls under their names of this form.
  TEdit *Edit5, *Edit6;
  TUpDown *UpDown5, *UpDown6;

  void UpdateLanguage() override;
  void FormCreate();
  void FormActivate();
  void FormClose();
  void btnOKClick();
  void ComboBox2Change();
  void UpDown5Click(TUDBtnType Button) { updWidthClick(Button); }
  void UpDown6Click(TUDBtnType Button) { updHeightClick(Button); }
  TControl* PrintButton() const override { return btnOK; }

 protected:
  std::vector<TControl*> SpecifiedSizeLabels() override { return {lblWidth, lblHeight, lblWidthUnit, lblHeightUnit}; }

 private:
  void SetUnitCaptions();
};

// The print-preview dialog the I/O component's DoPrintPreviewDialog opens:
// TfvxPrnForm1 for vxdtMaxi, TfvxPrnForm2 for vxdtDialog.
std::unique_ptr<TVXIOPrintPreviewDialog> VXCreatePrintPreviewDialog(TVexlaneIO* Owner, TVXDialogType DialogType);
