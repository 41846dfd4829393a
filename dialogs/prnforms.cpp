// The print dialogs of one image: the shared controls, loading and saving of
// the print settings, the print-or-preview routine, the up-down steps, the
// two forms' own layouts, and the form the I/O component opens.
#include "dialogs/prnforms.h"
#include "dialogs/form_builders.h"
#include "dialogs/prnform_parts.h"

#include <algorithm>
#include <cmath>

#include "core/bitmap.h"
#include "core/dialogbg.h"
#include "core/settings.h"
#include "core/sysutils.h"
#include "core/textutils.h"
#include "core/vxdefs.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/annotations.h"
#include "io/params.h"
#include "io/printparams.h"
#include "vect/vexlanevect.h"
#include "view/vexlaneview.h"
#include "words/words.h"

namespace {

// Looks up the dialogs' text with index i through VXLocalizedMessage; the indexes used below are
// passed through unchanged.
std::string W(uint16_t i) { return VXLocalizedMessage(i); }

}  // namespace

// The factor between inches, which the printing calls take, and the unit the edits show:
// PrintPreview divides an edit's value by it and LoadParameters multiplies by it, so 5.08 in a
// centimetre edit prints as 5.08 / 2.54 = 2 inches.
double VXMeasureUnitFactor(TVXDialogsMeasureUnit Unit) {
  return Unit == vxduCm || Unit == vxduSelectableDefCm ? 2.54 : 1.0;
}

std::string VXPrnFormat(double Value) { return VXFloatToStrF(Value, ffGeneral, 4, 0); }

// The list is sized to 16 x 16 first, then one bitmap is added per placement in row order, so the
// list index r is the same as the position row r that the combo box draws.
void VXFillPositionImages(TCustomImageList* List) {
  List->SetWidth(16);
  List->SetHeight(16);
  for (int r = 0; r < 9; ++r) {
    TBitmap b(16, 16, pf24bit);
    TCanvas* c = b.Canvas();
    c->Brush()->SetColor(clWhite);
    c->FillRect(TRect{0, 0, 16, 16});
    c->Pen()->SetColor(TColor(0x808080));
    c->Pen()->SetWidth(1);
    c->Brush()->SetStyle(bsClear);
    c->Rectangle(1, 1, 15, 15);
    // A 5 x 5 block at the near edge, the middle or the far edge.
    const int col = r % 3, row = r / 3;
    const int x = 3 + col * 4 - (col == 2 ? 1 : 0) + (col == 1 ? 0 : 0);
    const int y = 3 + row * 4 - (row == 2 ? 1 : 0);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(TColor(0x804000));
    c->FillRect(TRect{x, y, x + 5, y + 5});
    List->Add(&b, nullptr);
  }
}

// Rows are read as a 3 x 3 grid, top row first: row 5 is centred vertically and, in
// VXPrnHorizontalPos, placed right; -1 and rows above 8 fall through to centre.
TVXVerticalPos VXPrnVerticalPos(int Row) {
  if (Row >= 0 && Row <= 2) return vxvpTop;
  if (Row >= 6 && Row <= 8) return vxvpBottom;
  return vxvpCenter;
}

TVXHorizontalPos VXPrnHorizontalPos(int Row) {
  if (Row == 0 || Row == 3 || Row == 6) return vxhpLeft;
  if (Row == 2 || Row == 5 || Row == 8) return vxhpRight;
  return vxhpCenter;
}

// The cases follow the order of cmbPrintSize's rows: Normal, Fit to page, Stretch to page, Fill
// page, Specified size. Row 1, -1 and any other row give fit to page.
TVXSize VXPrnSize(int Row) {
  switch (Row) {
    case 0: return vxsNormal;
    case 2: return vxsFitToPageStretch;
    case 3: return vxsFillPage;
    case 4: return vxsSpecifiedSize;
    default: return vxsFitToPage;
  }
}

// BeginDoc runs before the try, so a failure there is not aborted. EndDoc is reached only when
// Print returns normally; the bare rethrow passes the original exception on after Abort.
void VXPrnRunJob(const std::string& Title, const std::function<void()>& Print) {
  Printer()->SetTitle(Title);
  Printer()->BeginDoc();
  try {
    Print();
  } catch (...) {
    if (Printer()->Printing()) Printer()->Abort();
    throw;
  }
  Printer()->EndDoc();
}

// ---- shared ----

TVXPrnFormOne::TVXPrnFormOne(TComponent* AOwner) : TForm(AOwner) {
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetCaption("Print");
}

TVXPrnFormOne::~TVXPrnFormOne() = default;

// Every control that changes the page calls PrintPreview with itself as Sender, so a change always
// previews and never prints. The print-size combo goes through cmbPrintSizeChange so that the
// width and height controls are enabled or disabled first.
void TVXPrnFormOne::CreateControls(TWinControl* MP, TWinControl* SP, TWinControl* OP) {
  VXPrnCreateMarginRows(this, MP,
                        TVXPrnMarginRows{{&lblTop, &lblLeft, &lblRight, &lblBottom},
                                         {&Edit1, &Edit2, &Edit3, &Edit4},
                                         {&UpDown1, &UpDown2, &UpDown3, &UpDown4}},
                        [this](void* s) { PrintPreview(s); });

  lblPosition = VXFormLabel(this, SP, "lblPosition", 8, 20, 60, "Position:");
  cmbPosition = VXPrnCreatePositionCombo(this, SP, 72, 16, 120, imlPositions);
  cmbPosition->OnChange = [this](void* s) { PrintPreview(s); };

  lblSize = VXFormLabel(this, SP, "lblSize", 8, 48, 60, "Print Size:");
  cmbPrintSize = VXPreviewControl<TComboBox>(this, SP, "cmbPrintSize", 72, 44, 120, 21);
  cmbPrintSize->SetStyle(csDropDownList);
  for (const char* s : {"Normal", "Fit to page", "Stretch to page", "Fill page", "Specified size"})
    cmbPrintSize->Items()->Add(s);
  cmbPrintSize->OnChange = [this](void*) { cmbPrintSizeChange(); };

  edtWidth = VXPreviewControl<TEdit>(this, SP, "edtWidth", 72, 72, 40, 21);
  // These defaults match the fallbacks that SaveParameters uses for empty width and height edits.
  edtWidth->SetText("6");
  updWidth = VXPreviewControl<TUpDown>(this, SP, "updWidth", 112, 72, 16, 21);
  edtHeight = VXPreviewControl<TEdit>(this, SP, "edtHeight", 140, 72, 40, 21);
  edtHeight->SetText("4");
  updHeight = VXPreviewControl<TUpDown>(this, SP, "updHeight", 180, 72, 16, 21);
  for (TUpDown* u : {updWidth, updHeight}) {
    // The wide range keeps the up-downs from limiting anything; the click handlers do the
    // stepping, through StepLength.
    u->SetMin(-32000);
    u->SetMax(32000);
  }
  edtWidth->OnChange = [this](void* s) { PrintPreview(s); };
  edtHeight->OnChange = [this](void* s) { PrintPreview(s); };
  updWidth->OnClick = [this](void*, TUDBtnType b) { updWidthClick(b); };
  updHeight->OnClick = [this](void*, TUDBtnType b) { updHeightClick(b); };

  lblGamma = VXFormLabel(this, OP, "lblGamma", 8, 20, 100, "Gamma correction:");
  Edit7 = VXPreviewControl<TEdit>(this, OP, "Edit7", 118, 16, 40, 21);
  Edit7->SetText("1");
  UpDown7 = VXPreviewControl<TUpDown>(this, OP, "UpDown7", 158, 16, 16, 21);
  UpDown7->SetMin(-32000);
  UpDown7->SetMax(32000);
  Edit7->OnChange = [this](void* s) { PrintPreview(s); };
  UpDown7->OnClick = [this](void*, TUDBtnType b) { UpDown7Click(b); };

  // The view belongs to the form; each form's constructor gives it its parent and its place.
  VexlaneView1 = new TVexlaneView(this);
  VexlaneView1->SetName("VexlaneView1");
  VexlaneView1->SetLegacyBitmap(true);
  VexlaneView1->SetBackground(clBtnFace);
  VexlaneView1->SetBackgroundStyle(vxbsSoftShadow);
  VexlaneView1->SetBorderStyle(bsNone);

  PrinterSetupDialog1 = new TPrinterSetupDialog(this);
  PrinterSetupDialog1->SetName("PrinterSetupDialog1");
  // Row 1, fit to page, is chosen only after the rows exist, since an index needs the item to be
  // there.
  cmbPrintSize->SetItemIndex(1);
}

std::string TVXPrnFormOne::UnitWord() const { return VXPrnUnitWord(fDialogsMeasureUnit); }

// When ReplaceSizeRows is false, the English size rows built in CreateControls stay as they are.
// When it is true, they are rebuilt from the localized words in the same order, so the row numbers
// keep their meaning for VXPrnSize.
void TVXPrnFormOne::SharedLanguage(bool English, bool ReplaceSizeRows) {
  SetCaption(W(91));
  btnCancel->SetCaption(W(4));
  btnSetup->SetCaption(W(104) + "...");
  VXPrnMarginCaptions({lblTop, lblLeft, lblRight, lblBottom});
  grpMargins->SetCaption(" " + W(92) + " (" + UnitWord() + ") ");
  lblPosition->SetCaption(W(96) + ":");
  lblSize->SetCaption(English ? std::string("Print Size:") : W(97) + ":");
  if (ReplaceSizeRows) {
    // Clearing the items drops the selection, so the index is saved and put back afterwards.
    const int keep = cmbPrintSize->ItemIndex();
    cmbPrintSize->Items()->Clear();
    for (uint16_t w : {98, 99, 100, 431, 101}) cmbPrintSize->Items()->Add(W(w));
    cmbPrintSize->SetItemIndex(keep);
  }
  VXPrnPositionRows(cmbPosition);
  grpOther->SetCaption(" " + W(146) + " ");
}

// Glyphs are cleared on every TBitBtn the form owns when the global setting turns them off. Row 1
// is restored when LoadParameters left no size row chosen, for example with a stored size outside
// the list.
void TVXPrnFormOne::ActivateCommon() {
  if (!VXGetGlobalSettings()->UseButtonGlyphsInDialogs())
    for (int i = 0; i < ComponentCount(); ++i)
      if (auto* b = dynamic_cast<TBitBtn*>(Components(i))) b->SetGlyph(nullptr);
  LoadParameters();
  if (cmbPrintSize->ItemIndex() < 0) cmbPrintSize->SetItemIndex(1);
}

// Enum values are used directly as row indexes, so the enums' order must match the combo rows. A
// stored width or height above 0 is shown unchanged. Otherwise it is worked out from the image:
// 1200 pixels at 300 dpi gives 4 inches, which shows as 10.16 in a centimetre unit.
void TVXPrnFormOne::LoadParameters() {
  if (!fPrintPreviewParams) return;
  const TIOPrintPreviewParams& p = *fPrintPreviewParams;
  VXPrnShowMargins(p, {Edit1, Edit2, Edit3, Edit4});
  cmbPosition->SetItemIndex(int(p.Position()));
  cmbPrintSize->SetItemIndex(int(p.Size()));
  EnableSpecifiedSize(cmbPrintSize->ItemIndex() == 4);
  if (p.Width() > 0)
    edtWidth->SetText(VXPrnFormat(p.Width()));
  else if (io && io->Params().DpiX() > 0)
    edtWidth->SetText(VXPrnFormat(double(io->VXBitmap()->Width()) / io->Params().DpiX() * UnitFactor()));
  if (p.Height() > 0)
    edtHeight->SetText(VXPrnFormat(p.Height()));
  else if (io && io->Params().DpiY() > 0)
    edtHeight->SetText(VXPrnFormat(double(io->VXBitmap()->Height()) / io->Params().DpiY() * UnitFactor()));
  Edit7->SetText(VXPrnFormat(p.Gamma()));
}

// A row outside the list leaves the stored position or size as it was. For any size other than
// specified, -1 is stored, and LoadParameters then works the width and height out from the image
// again.
void TVXPrnFormOne::SaveParameters() {
  if (!fPrintPreviewParams) return;
  TIOPrintPreviewParams& p = *fPrintPreviewParams;
  VXPrnStoreMargins(p, {Edit1, Edit2, Edit3, Edit4});
  const int pos = cmbPosition->ItemIndex();
  if (pos >= 0 && pos <= 8) p.SetPosition(TIOPrintPreviewPosition(pos));
  const int size = cmbPrintSize->ItemIndex();
  if (size >= 0 && size <= 4) p.SetSize(TIOPrintPreviewSize(size));
  if (size == 4) {
    p.SetWidth(VXPrnValue(edtWidth, 6));
    p.SetHeight(VXPrnValue(edtHeight, 4));
  } else {
    p.SetWidth(-1);
    p.SetHeight(-1);
  }
  p.SetGamma(VXPrnValue(Edit7, 1));
}

// Returns while activating, so the edits that LoadParameters or ComboBox2Change fill do not each
// start a preview. All lengths are turned into inches before they reach the I/O calls.
void TVXPrnFormOne::PrintPreview(void* Sender) {
  if (activating || !io || !PreviewAllowed()) return;
  const int pos = cmbPosition->ItemIndex();
  const TVXVerticalPos vpos = VXPrnVerticalPos(pos);
  const TVXHorizontalPos hpos = VXPrnHorizontalPos(pos);
  const TVXSize size = VXPrnSize(cmbPrintSize->ItemIndex());
  const double f = UnitFactor();
  const double mTop = VXPrnValue(Edit1, 0) / f, mLeft = VXPrnValue(Edit2, 0) / f, mRight = VXPrnValue(Edit3, 0) / f,
               mBottom = VXPrnValue(Edit4, 0) / f;
  // Empty size edits count as 1, and a zero size becomes 0.001, so the size passed on is never 0.
  double specW = VXPrnValue(edtWidth, 1) / f, specH = VXPrnValue(edtHeight, 1) / f;
  if (specW == 0) specW = 0.001;
  if (specH == 0) specH = 0.001;
  const double gamma = VXPrnValue(Edit7, 1);

  const TCursor oldCursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  // The old cursor is put back when the function ends, whether it returns or throws.
  VXScopeEnd restore{[&] { Screen->SetCursor(oldCursor); }};

  TVexlaneIO* src = io;
  std::unique_ptr<TVexlaneVect> temp;
  // The marks are painted into a copy, never into io's own bitmap. The DPI and the subsampling
  // filter are copied too, so that the copy prints at the same size and quality. src points into
  // temp, which lives until the function ends.
  if (PrintAnnotations) {
    temp = std::make_unique<TVexlaneVect>(nullptr);
    temp->GetVXBitmap()->Assign(io->VXBitmap());
    VXPrnFlattenMarks(&io->Params(), temp.get());
    temp->Update();
    temp->IO()->Params().SetDpiX(io->Params().DpiX());
    temp->IO()->Params().SetDpiY(io->Params().DpiY());
    temp->IO()->SetPrintingFilterOnSubsampling(io->PrintingFilterOnSubsampling());
    src = temp->IO();
  }

  // Only the form's print button (btnPrint or btnOK) prints; any other sender, including the form
  // itself, draws the preview into the view's bitmap.
  if (Sender == static_cast<void*>(PrintButton())) {
    VXPrnRunJob(fTaskName, [&] {
      src->PrintImage(Printer()->Canvas(), mLeft, mTop, mRight, mBottom, vpos, hpos, size, specW, specH, gamma);
    });
    // Not reached when the job throws, so a failed print leaves Form1 open.
    AfterPrint();
  } else {
    src->PreviewPrintImage(VexlaneView1->GetBitmap(), VexlaneView1->Width(), VexlaneView1->Height(), Printer(),
                           mLeft, mTop, mRight, mBottom, vpos, hpos, size, specW, specH, gamma);
    ++PreviewCount;
    VexlaneView1->Update();
    VexlaneView1->Fit();
  }
}

// Row 4 is the specified-size row, the only one that uses the width and height edits.
void TVXPrnFormOne::cmbPrintSizeChange() {
  const bool specified = cmbPrintSize->ItemIndex() == 4;
  EnableSpecifiedSize(specified);
  PrintPreview(cmbPrintSize);
}

// Each form supplies the labels that belong to the width and height edits, so they are enabled and
// disabled with them.
void TVXPrnFormOne::EnableSpecifiedSize(bool On) {
  for (TControl* c : std::initializer_list<TControl*>{edtWidth, edtHeight, updWidth, updHeight}) c->SetEnabled(On);
  for (TControl* c : SpecifiedSizeLabels()) c->SetEnabled(On);
}

void TVXPrnFormOne::btnSetupClick() {
  PrinterSetupDialog1->Execute();
  // The preview is drawn through Printer(), so it is made again after the setup dialog, whatever
  // the dialog returned.
  PrintPreview(this);
}

// Margins, width and height all step the same way, through VXPrnStepLength.
void TVXPrnFormOne::StepLength(TEdit* Edit, TUDBtnType Button) { VXPrnStepLength(Edit, Button); }

void TVXPrnFormOne::UpDown7Click(TUDBtnType Button) { VXPrnStepGamma(Edit7, Button); }

// ---- TfvxPrnForm1 ----

namespace {

// Every button made here is 25 pixels high.
TBitBtn* MakeButton(TComponent* Owner, TWinControl* Parent, const char* Name, int L, int T_, int Wd,
                    const std::string& Caption) {
  TBitBtn* b = VXPreviewControl<TBitBtn>(Owner, Parent, Name, L, T_, Wd, 25);
  b->SetCaption(Caption);
  return b;
}

}  // namespace

TfvxPrnForm1::TfvxPrnForm1(TComponent* AOwner) : TVXPrnFormOne(AOwner) {
  SetName("fvxPrnForm1");
  SetPosition(poScreenCenter);
  SetBorderStyle(bsSizeable);
  SetClientSize(760, 520);
  Panel1 = VXPreviewControl<TPanel>(this, this, "Panel1", 0, 0, 760, 130);
  Panel1->SetAlign(alTop);
  grpMargins = VXPreviewControl<TGroupBox>(this, Panel1, "grpMargins", 8, 4, 140, 120);
  grpMargins->SetCaption(" Margins (inches) ");
  grpSize = VXPreviewControl<TGroupBox>(this, Panel1, "grpSize", 156, 4, 210, 120);
  grpSize->SetCaption(" Size ");
  grpOther = VXPreviewControl<TGroupBox>(this, Panel1, "grpOther", 374, 4, 184, 120);
  grpOther->SetCaption(" Other ");
  // The shared controls are made in the three groups first, and the lines below move some of them
  // for this form's layout.
  CreateControls(grpMargins, grpSize, grpOther);
  // The position sits in the Other group here.
  lblPosition->SetParent(grpOther);
  lblPosition->SetBounds(8, 52, 60, 13);
  cmbPosition->SetParent(grpOther);
  cmbPosition->SetBounds(8, 68, 166, 22);
  // With the position gone to the Other group, the size combo moves to the top of its group, and
  // the width and height row moves up to 48.
  lblSize->SetTop(20);
  cmbPrintSize->SetTop(16);
  for (TControl* c : std::initializer_list<TControl*>{edtWidth, updWidth, edtHeight, updHeight}) c->SetTop(48);
  lblByX = VXFormLabel(this, grpSize, "lblByX", 131, 52, 8, "x");
  btnPrint = MakeButton(this, Panel1, "btnPrint", 568, 10, 120, "Print");
  btnPrint->OnClick = [this](void* s) { PrintPreview(s); };
  btnCancel = MakeButton(this, Panel1, "btnCancel", 568, 42, 120, "Cancel");
  btnCancel->SetCancel(true);
  // Cancel only sets mrCancel, so FormClose does not save.
  btnCancel->OnClick = [this](void*) { SpeedButton12Click(); };
  btnSetup = MakeButton(this, Panel1, "btnSetup", 568, 74, 120, "Print Setup...");
  btnSetup->OnClick = [this](void*) { btnSetupClick(); };
  VexlaneView1->SetParent(this);
  VexlaneView1->SetAlign(alClient);
  // A bit mask of the interactions allowed on the view: zoom and scroll.
  VexlaneView1->SetMouseInteract(TVXMouseInteract((1u << miZoom) | (1u << miScroll)));
  OnActivate = [this](void*) { FormActivate(); };
  OnResize = [this](void*) { FormResize(); };
  OnClose = [this](void*, TCloseAction&) { FormClose(); };
}

TfvxPrnForm1::~TfvxPrnForm1() { DoDestroy(); }

// In English the size rows built in CreateControls are kept; in any other language they are
// replaced.
void TfvxPrnForm1::UpdateLanguage() {
  const bool english = VXPrnEnglishLanguage();
  SharedLanguage(english, !english);
  btnPrint->SetCaption(W(91));
  Edit1->SetHint(W(106));
  Edit2->SetHint(W(105));
  Edit3->SetHint(W(107));
  Edit4->SetHint(W(108));
  grpSize->SetCaption(" " + W(97) + " ");
  cmbPrintSize->SetHint(W(109));
  edtWidth->SetHint(W(31));
  edtHeight->SetHint(W(32));
  lblGamma->SetCaption(W(102) + ":");
  Edit7->SetHint(W(102));
}

// activating is set only around ActivateCommon, so loading the settings makes no previews; one
// preview follows, once the layout has been done.
void TfvxPrnForm1::FormActivate() {
  Application->ProcessMessages();
  activating = true;
  ActivateCommon();
  activating = false;
  LayOut();
  PrintPreview(this);
}

void TfvxPrnForm1::FormClose() {
  // After a print, AfterPrint has set mrOk, so the settings are saved then too.
  if (ModalResult() != mrCancel) SaveParameters();
}

// No preview is drawn while the form is narrower or lower than 100 pixels.
bool TfvxPrnForm1::PreviewAllowed() const {
  return const_cast<TfvxPrnForm1*>(this)->Width() > 99 && const_cast<TfvxPrnForm1*>(this)->Height() > 99;
}

void TfvxPrnForm1::LayOut() {
  Panel1->SetBounds(0, 0, ClientWidth(), Panel1->Height());
  // The view takes the client area below the panel, and its height is never below 0.
  VexlaneView1->SetBounds(0, Panel1->Height(), ClientWidth(), std::max(0, ClientHeight() - Panel1->Height()));
}

void TfvxPrnForm1::FormResize() {
  LayOut();
  PrintPreview(this);
}

// ---- TfvxPrnForm2 ----

TfvxPrnForm2::TfvxPrnForm2(TComponent* AOwner) : TVXPrnFormOne(AOwner) {
  SetName("fvxPrnForm2");
  SetBorderStyle(bsDialog);
  SetBorderIcons(VXBorderIconBit(biSystemMenu));
  SetPosition(poScreenCenter);
  SetClientSize(603, 378);
  Image1 = VXPreviewControl<TImage>(this, this, "Image1", 0, 0, 603, 378);
  Image1->SetAlign(alClient);
  GroupBox1 = VXPreviewControl<TGroupBox>(this, this, "GroupBox1", 8, 4, 200, 120);
  GroupBox1->SetCaption(" Margins (inches) ");
  // grpMargins points at this group as well, so the shared code (SharedLanguage) can set its
  // caption.
  grpMargins = GroupBox1;
  grpSizeLocation = VXPreviewControl<TGroupBox>(this, this, "grpSizeLocation", 8, 128, 200, 104);
  grpSizeLocation->SetCaption(" Size and Location ");
  grpOther = VXPreviewControl<TGroupBox>(this, this, "grpOther", 8, 236, 200, 90);
  grpOther->SetCaption(" Other ");
  grpPreview = VXPreviewControl<TGroupBox>(this, this, "grpPreview", 216, 4, 379, 322);
  grpPreview->SetCaption(" Preview ");
  CreateControls(GroupBox1, grpSizeLocation, grpOther);
  // The width and height controls are renamed, and the Edit5, Edit6, UpDown5 and UpDown6 fields
  // point at the same objects as edtWidth and friends.
  edtWidth->SetName("Edit5");
  edtHeight->SetName("Edit6");
  updWidth->SetName("UpDown5");
  updHeight->SetName("UpDown6");
  Edit5 = edtWidth;
  Edit6 = edtHeight;
  UpDown5 = updWidth;
  UpDown6 = updHeight;
  lblWidth = VXFormLabel(this, grpSizeLocation, "lblWidth", 8, 76, 40, "Width:");
  lblWidthUnit = VXFormLabel(this, grpSizeLocation, "lblWidthUnit", 0, 90, 30, "inches");
  lblHeight = VXFormLabel(this, grpSizeLocation, "lblHeight", 0, 76, 40, "Height:");
  lblHeightUnit = VXFormLabel(this, grpSizeLocation, "lblHeightUnit", 0, 90, 30, "inches");
  edtWidth->SetBounds(48, 72, 40, 21);
  updWidth->SetBounds(88, 72, 16, 21);
  lblWidthUnit->SetBounds(48, 94, 40, 13);
  lblHeight->SetBounds(108, 76, 40, 13);
  edtHeight->SetBounds(148, 72, 30, 21);
  updHeight->SetBounds(178, 72, 16, 21);
  lblHeightUnit->SetBounds(148, 94, 40, 13);
  // The group grows to 112 to fit the unit labels at 94, and the Other group moves down by the
  // same 8 pixels.
  grpSizeLocation->SetHeight(112);
  grpOther->SetTop(244);
  lblMeasurement = VXFormLabel(this, grpOther, "lblMeasurement", 6, 48, 80, "Measurement:");
  ComboBox2 = VXPreviewControl<TComboBox>(this, grpOther, "ComboBox2", 110, 44, 80, 21);
  ComboBox2->SetStyle(csDropDownList);
  ComboBox2->Items()->Add("Inches");
  ComboBox2->Items()->Add("cm");
  ComboBox2->OnChange = [this](void*) { ComboBox2Change(); };
  VexlaneView1->SetParent(grpPreview);
  VexlaneView1->SetBounds(8, 16, 363, 300);
  Panel1 = VXPreviewControl<TPanel>(this, this, "Panel1", 0, 336, 603, 42);
  Panel1->SetBevelOuter(bvNone);
  btnSetup = MakeButton(this, Panel1, "btnSetup", 8, 8, 110, "Printer Setup");
  btnSetup->OnClick = [this](void*) { btnSetupClick(); };
  btnOK = MakeButton(this, Panel1, "btnOK", 420, 8, 80, "OK");
  btnOK->SetDefault(true);
  btnOK->OnClick = [this](void*) { btnOKClick(); };
  btnCancel = MakeButton(this, Panel1, "btnCancel", 508, 8, 80, "Cancel");
  btnCancel->SetCancel(true);
  // Cancel closes through its ModalResult alone, so FormClose does not save.
  btnCancel->SetModalResult(mrCancel);
  OnActivate = [this](void*) { FormActivate(); };
  OnClose = [this](void*, TCloseAction&) { FormClose(); };
  FormCreate();
}

TfvxPrnForm2::~TfvxPrnForm2() { DoDestroy(); }

void TfvxPrnForm2::FormCreate() {
  // Only kinds 1 and 2 paint a background; any other kind keeps the view's colour and leaves
  // Image1 empty.
  if (VXDialogBackgroundKind == 1) {
    VexlaneView1->SetBackground(clWhite);
    VXFillStripesBitmap(Image1->Picture()->Bitmap(), Image1->Width(), Image1->Height());
  } else if (VXDialogBackgroundKind == 2) {
    VexlaneView1->SetBackground(TColor(0xC0C0C0));
    VXFillBrushedMetalBitmap(Image1->Picture()->Bitmap(), Image1->Width(), Image1->Height());
  }
}

void TfvxPrnForm2::SetUnitCaptions() {
  GroupBox1->SetCaption(" " + W(92) + " (" + UnitWord() + ") ");
  lblWidthUnit->SetCaption(UnitWord());
  lblHeightUnit->SetCaption(UnitWord());
}

// Always rebuilds the size rows. Only the first measurement row is localized ("cm" stays), and the
// chosen row is kept across the change.
void TfvxPrnForm2::UpdateLanguage() {
  SharedLanguage(VXPrnEnglishLanguage(), true);
  btnOK->SetCaption(W(3));
  grpSizeLocation->SetCaption(" " + W(109) + " ");
  lblWidth->SetCaption(W(31) + ":");
  lblHeight->SetCaption(W(32) + ":");
  lblGamma->SetCaption(W(102) + ":");
  grpPreview->SetCaption(" " + W(0) + " ");
  lblMeasurement->SetCaption(W(121) + ":");
  const int keep = ComboBox2->ItemIndex();
  ComboBox2->Items()->SetStrings(0, W(93));
  ComboBox2->SetItemIndex(keep);
  SetUnitCaptions();
}

void TfvxPrnForm2::FormActivate() {
  Application->ProcessMessages();
  activating = true;
  ActivateCommon();
  // The switch is shown only for the two selectable units. If setting its row runs
  // ComboBox2Change, the unit already matches, so that call returns at once.
  const bool selectable = fDialogsMeasureUnit == vxduSelectableDefInches || fDialogsMeasureUnit == vxduSelectableDefCm;
  lblMeasurement->SetVisible(selectable);
  ComboBox2->SetVisible(selectable);
  if (selectable) ComboBox2->SetItemIndex(fDialogsMeasureUnit == vxduSelectableDefCm ? 1 : 0);
  activating = false;
  // The Other group ends below its last shown control; the preview follows
  // it down and the buttons come right after.
  const int last = selectable ? ComboBox2->Top() + ComboBox2->Height() : Edit7->Top() + Edit7->Height();
  // The group's left padding (6) is also used below its last control. With the switch shown: 44 +
  // 21 + 6 = 71, so the bottom is 244 + 71 = 315, the preview group is 311 high, the view 289, the
  // panel top 317 and the client height 359.
  grpOther->SetHeight(last + lblMeasurement->Left());
  const int bottom = grpOther->Top() + grpOther->Height();
  grpPreview->SetHeight(bottom - grpPreview->Top());
  VexlaneView1->SetHeight(grpPreview->Height() - VexlaneView1->Top() - 6);
  Panel1->SetTop(bottom + 2);
  SetClientSize(ClientWidth(), Panel1->Top() + Panel1->Height());
  Image1->SetBounds(0, 0, ClientWidth(), ClientHeight());
  PrintPreview(this);
}

void TfvxPrnForm2::FormClose() {
  if (ModalResult() != mrCancel) SaveParameters();
}

void TfvxPrnForm2::btnOKClick() {
  // Saves, then prints with btnOK as sender. When the print throws, mrOk is not set and the dialog
  // stays open.
  SaveParameters();
  PrintPreview(btnOK);
  SetModalResult(mrOk);
}

void TfvxPrnForm2::ComboBox2Change() {
  // Only a real change of unit converts anything; choosing the current unit returns at once.
  const TVXDialogsMeasureUnit unit = ComboBox2->ItemIndex() == 1 ? vxduSelectableDefCm : vxduSelectableDefInches;
  if (unit == fDialogsMeasureUnit) return;
  // k converts from the old unit: from centimetres it is 1 / 2.54 (15.24 gives 6), from inches it
  // is 2.54 (1 gives 2.54). The gamma edit is not converted.
  const double k = VXMeasureUnitFactor(fDialogsMeasureUnit) > 1 ? 0.3937007874015748 : 2.54;
  fDialogsMeasureUnit = unit;
  const bool wasActivating = activating;
  // The six edits are rewritten with previews held back, the old flag is restored, and then one
  // preview is drawn for the new values.
  activating = true;
  for (TEdit* e : {Edit1, Edit2, Edit3, Edit4, edtWidth, edtHeight}) e->SetText(VXPrnFormat(VXPrnValue(e, 0) * k));
  activating = wasActivating;
  SetUnitCaptions();
  PrintPreview(ComboBox2);
}

// ---- what the I/O component sees ----

namespace {

class TVXPrintPreviewForm : public TVXIOPrintPreviewDialog {
 public:
  // vxdtMaxi gives Form1; any other type gives Form2.
  explicit TVXPrintPreviewForm(TVXDialogType Type) {
    if (Type == vxdtMaxi)
      fForm = std::make_unique<TfvxPrnForm1>(nullptr);
    else
      fForm = std::make_unique<TfvxPrnForm2>(nullptr);
  }
  void Setup(const TVXPrintPreviewSetup& v) override {
    TVXPrnFormOne* f = fForm.get();
    f->io = v.IO;
    f->fDialogsMeasureUnit = v.MeasureUnit;
    // Runs after the unit is set, because the unit word in the captions reads it.
    f->UpdateLanguage();
    f->Font()->Assign(v.Font ? v.Font : VXGetDefaultDialogFont());
    f->fTaskName = v.TaskName;
    if (auto* f1 = dynamic_cast<TfvxPrnForm1*>(f)) {
      // Maximised: the whole screen from its top-left corner.
      f1->SetBounds(0, 0, Screen->Width(), Screen->Height());
    }
    f->fPrintPreviewParams = v.PrintPreviewParams;
    f->PrintAnnotations = v.PrintAnnotations;
    // Set last, because UpdateLanguage sets its own caption; an empty Caption falls back to text
    // 91.
    f->SetCaption(v.Caption.empty() ? VXLocalizedMessage(91) : v.Caption);
  }
  // The form stays owned by fForm; the pointer is valid only while this object lives.
  void* Form() override { return fForm.get(); }
  // True only when the form closes with mrOk, after a print or after OK.
  bool ShowModal() override { return fForm->ShowModal() == mrOk; }

 private:
  std::unique_ptr<TVXPrnFormOne> fForm;
};

}  // namespace

// Each call makes a new dialog, and that dialog owns its form.
std::unique_ptr<TVXIOPrintPreviewDialog> VXCreatePrintPreviewDialog(TVexlaneIO*, TVXDialogType DialogType) {
  return std::make_unique<TVXPrintPreviewForm>(DialogType);
}
