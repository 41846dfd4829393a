// TfvxPrnForm3: printing the images of a thumbnail viewer, one image per
// page (margins, position, print size, gamma, as the one-image dialogs) or
// as sheets of thumbnails (columns x rows, spacing, style), all images or
// the selected ones. The list on the left holds copies of the viewer's
// images; the page on the right follows 750 ms after the last change, with
// Previous and Next through the sheets.
//
// The multi-image I/O component opens it through io/dialog_hooks.h; the
// dialogs library's start-up fills that seam (VXCreateMultiPrintPreviewDialog).
#pragma once
#include <memory>
#include <string>

#include "dialogs/prnforms.h"
#include "gui/menus.h"

class TVexlaneMIO;
class TVexlaneMView;
class TVexlaneVect;

class TfvxPrnForm3 : public TForm {
 public:
  explicit TfvxPrnForm3(TComponent* AOwner = nullptr);
  ~TfvxPrnForm3() override;

  // ---- set by the caller ----
  TVexlaneMIO* mio = nullptr;
  std::string fTaskName;
  TVXDialogsMeasureUnit fDialogsMeasureUnit = vxduInches;
  bool PrintAnnotations = false;
  TIOPrintPreviewParams* fPrintPreviewParams = nullptr;
  const std::string& DialogCaption() const { return fDialogCaption; }
  void SetDialogCaption(const std::string& v);

  // ---- controls ----
  TPanel* Panel1;  // the top panel
  TGroupBox *grpMargins, *grpSize, *grpOther, *grpThumbnailsOther;
  TLabel *lblTop, *lblLeft, *lblRight, *lblBottom;
  TEdit *Edit1, *Edit2, *Edit3, *Edit4;
  TUpDown *UpDown1, *UpDown2, *UpDown3, *UpDown4;
  TLabel *lblSize, *lblByX, *lblThumbnailsByX;
  TComboBox* cmbPrintSize;
  TEdit *edtWidth, *edtHeight;
  TUpDown *updWidth, *updHeight;
  TEdit *edtThumbnailColumns, *edtThumbnailRows;
  TUpDown *updThumbnailColumns, *updThumbnailRows;
  TLabel *lblPosition, *lblGamma;
  TComboBox* cmbPosition;
  TImageList* imlPositions;
  TEdit* Edit7;
  TUpDown* UpDown7;
  TLabel *lblStyle, *lblSpacing;
  TComboBox* cmbThumbnailStyle;
  TEdit* edtThumbnailSpacing;
  TUpDown* updThumbnailSpacing;
  TBitBtn *btnPrint, *btnCancel, *btnSetup;
  TPanel* pnlLeft;
  TComboBox* cmbPrintSelector;
  TVexlaneMView* VexlaneMView1;
  TPopupMenu* PopupMenu1;
  TMenuItem *Add1, *Delete1;  // "Zoom In", "Zoom Out"
  TSplitter* Splitter1;
  TVexlaneView* VexlaneView1;
  TBitBtn *btnPrevious, *btnNext;
  TTimer* tmrUpdatePreview;
  TPrinterSetupDialog* PrinterSetupDialog1;

  // ---- state ----
  TVexlaneMView* srcview = nullptr;
  TVexlaneVect* vx = nullptr;
  bool fActivating = false;
  int32_t fThumbnailPageIndex = 0;
  int32_t fOriginalDlgWidth = 0, fOriginalDlgHeight = 0;
  // Previews made so far (each that drew a page or blanked the view).
  int PreviewCount = 0;

  // ---- operations ----
  void UpdateLanguage();
  void LoadParameters();
  void SaveParameters();
  void FormCreate();
  void FormActivate();
  void FormResize();
  void FormClose();
  void FormDestroy();
  void PrintPreview(void* Sender);
  void DelayedPrintPreview();
  void cmbPrintSizeChange();
  void VexlaneMView1MouseUp();
  void Add1Click();
  void Delete1Click();
  void btnCancelClick() { SetModalResult(mrCancel); }
  void btnNextClick();
  void btnPreviousClick();
  void btnSetupClick();
  void updThumbnailColumnsClick(TUDBtnType Button) { StepCount(edtThumbnailColumns, Button); }
  void updThumbnailRowsClick(TUDBtnType Button) { StepCount(edtThumbnailRows, Button); }
  // Loads image Index of the caller's viewer into vx; false when it cannot
  // be printed.
  bool LoadImage(int32_t Index);
  double UnitFactor() const { return VXMeasureUnitFactor(fDialogsMeasureUnit); }

 private:
  void CreateControls();
  void UpdateSizeControls();
  void LayOut();
  void StepCount(TEdit* Edit, TUDBtnType Button);
  void LoadSelected();
  std::string fDialogCaption;
};

// The print-preview dialog the multi-image I/O component's
// DoPrintPreviewDialog opens.
std::unique_ptr<TVXIOMultiPrintPreviewDialog> VXCreateMultiPrintPreviewDialog(TVexlaneMIO* Owner);
