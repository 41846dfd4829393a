// The multi-image print dialog: its controls, the thumbnail list filled from
// the caller's viewer, loading and saving of the print settings with the
// stored dialog size, the delayed preview of one image or of a sheet, page
// navigation, printing one image per page or as sheets, and the form the
// multi-image I/O component opens.
#include "dialogs/prnform3.h"
#include "dialogs/form_builders.h"
#include "dialogs/prnform_parts.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/sysutils.h"
#include "core/textutils.h"
#include "core/vxdefs.h"
#include "gui/graphics.h"
#include "gui/printers.h"
#include "io/annotations.h"
#include "io/params.h"
#include "io/printparams.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "vect/vexlanevect.h"
#include "view/vexlaneview.h"
#include "words/words.h"

namespace {

// Shorthand for a localized word.
std::string W(uint16_t i) { return VXLocalizedMessage(i); }


// The whole text must be a number. "12" gives 12, "12a" or an empty box gives Default, and
// "5000000000" gives 2147483647.
int ParseInt(TEdit* E, int Default) {
  const std::string t = E->Text();
  try {
    size_t used = 0;
    const long long v = std::stoll(t, &used);
    // Beyond the 32-bit range a count holds at its end.
    if (used == t.size()) return int(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
  } catch (const std::exception&) {
  }
  return Default;
}

// A word's %d placeholders filled in order.
std::string FillCounts(std::string Text, std::initializer_list<int> Values) {
  for (int v : Values) {
    const size_t p = Text.find("%d");
    if (p == std::string::npos) break;
    Text.replace(p, 2, std::to_string(v));
  }
  return Text;
}

// A 16 x 21 up-down placed beside a box but not associated with it; its OnClick handlers step the
// box's text themselves.
TUpDown* MakeUpDown(TComponent* Owner, TWinControl* Parent, const char* Name, int L, int T_, int Min, int Max) {
  TUpDown* u = VXPreviewControl<TUpDown>(Owner, Parent, Name, L, T_, 16, 21);
  u->SetMin(Min);
  u->SetMax(Max);
  return u;
}

// LayOut keeps the top panel at this height; the left column's starting width is taken from here.
constexpr int kTopPanel = 130, kLeftPanel = 183;

}  // namespace

TfvxPrnForm3::TfvxPrnForm3(TComponent* AOwner) : TForm(AOwner) {
  SetName("fvxPrnForm3");
  SetBorderStyle(bsSizeable);
  SetPosition(poScreenCenter);
  SetBounds(0, 0, 872, 460);
  Font()->SetName("Tahoma");
  Font()->SetHeight(-11);
  SetCaption("Print");
  CreateControls();
  OnActivate = [this](void*) { FormActivate(); };
  OnResize = [this](void*) { FormResize(); };
  OnClose = [this](void*, TCloseAction&) { FormClose(); };
  OnDestroy = [this](void*) { FormDestroy(); };
  FormCreate();
}

TfvxPrnForm3::~TfvxPrnForm3() { DoDestroy(); }

void TfvxPrnForm3::SetDialogCaption(const std::string& v) {
  fDialogCaption = v;
  SetCaption(v);
}

void TfvxPrnForm3::CreateControls() {
  Panel1 = VXPreviewControl<TPanel>(this, this, "Panel1", 0, 0, 872, kTopPanel);
  grpMargins = VXPreviewControl<TGroupBox>(this, Panel1, "grpMargins", 8, 4, 140, 120);
  grpMargins->SetCaption(" Margins (inches) ");
  // Every margin box schedules a delayed preview when it changes.
  VXPrnCreateMarginRows(this, grpMargins,
                        TVXPrnMarginRows{{&lblTop, &lblLeft, &lblRight, &lblBottom},
                                         {&Edit1, &Edit2, &Edit3, &Edit4},
                                         {&UpDown1, &UpDown2, &UpDown3, &UpDown4}},
                        [this](void*) { DelayedPrintPreview(); });

  grpSize = VXPreviewControl<TGroupBox>(this, Panel1, "grpSize", 156, 4, 210, 120);
  grpSize->SetCaption(" Size ");
  lblSize = VXFormLabel(this, grpSize, "lblSize", 8, 20, 60, "Print Size:");
  cmbPrintSize = VXPreviewControl<TComboBox>(this, grpSize, "cmbPrintSize", 72, 16, 128, 21);
  cmbPrintSize->SetStyle(csDropDownList);
  for (const char* s : {"Normal", "Fit to page", "Stretch to page", "Fill page", "Specified size", "Thumbnails"})
    cmbPrintSize->Items()->Add(s);
  cmbPrintSize->OnChange = [this](void*) { cmbPrintSizeChange(); };
  edtWidth = VXPreviewControl<TEdit>(this, grpSize, "edtWidth", 72, 48, 40, 21);
  edtWidth->SetText("6");
  updWidth = MakeUpDown(this, grpSize, "updWidth", 112, 48, -32000, 32000);
  lblByX = VXFormLabel(this, grpSize, "lblByX", 131, 52, 8, "x");
  edtHeight = VXPreviewControl<TEdit>(this, grpSize, "edtHeight", 140, 48, 40, 21);
  edtHeight->SetText("4");
  updHeight = MakeUpDown(this, grpSize, "updHeight", 180, 48, -32000, 32000);
  edtThumbnailColumns = VXPreviewControl<TEdit>(this, grpSize, "edtThumbnailColumns", 72, 80, 40, 21);
  edtThumbnailColumns->SetText("6");
  updThumbnailColumns = MakeUpDown(this, grpSize, "updThumbnailColumns", 112, 80, 0, 1000);
  lblThumbnailsByX = VXFormLabel(this, grpSize, "lblThumbnailsByX", 131, 84, 8, "x");
  edtThumbnailRows = VXPreviewControl<TEdit>(this, grpSize, "edtThumbnailRows", 140, 80, 40, 21);
  edtThumbnailRows->SetText("4");
  updThumbnailRows = MakeUpDown(this, grpSize, "updThumbnailRows", 180, 80, 0, 1000);
  // Every change to these four boxes restarts the 750 ms preview delay.
  for (TEdit* e : {edtWidth, edtHeight, edtThumbnailColumns, edtThumbnailRows})
    e->OnChange = [this](void*) { DelayedPrintPreview(); };
  updWidth->OnClick = [this](void*, TUDBtnType b) { VXPrnStepLength(edtWidth, b); };
  updHeight->OnClick = [this](void*, TUDBtnType b) { VXPrnStepLength(edtHeight, b); };
  updThumbnailColumns->OnClick = [this](void*, TUDBtnType b) { updThumbnailColumnsClick(b); };
  updThumbnailRows->OnClick = [this](void*, TUDBtnType b) { updThumbnailRowsClick(b); };

  grpOther = VXPreviewControl<TGroupBox>(this, Panel1, "grpOther", 374, 4, 184, 120);
  grpOther->SetCaption(" Other ");
  lblGamma = VXFormLabel(this, grpOther, "lblGamma", 8, 20, 100, "Gamma correction:");
  Edit7 = VXPreviewControl<TEdit>(this, grpOther, "Edit7", 118, 16, 40, 21);
  Edit7->SetText("1");
  UpDown7 = MakeUpDown(this, grpOther, "UpDown7", 158, 16, -32000, 32000);
  Edit7->OnChange = [this](void*) { DelayedPrintPreview(); };
  UpDown7->OnClick = [this](void*, TUDBtnType b) { VXPrnStepGamma(Edit7, b); };
  lblPosition = VXFormLabel(this, grpOther, "lblPosition", 8, 52, 60, "Position:");
  cmbPosition = VXPrnCreatePositionCombo(this, grpOther, 8, 68, 166, imlPositions);
  cmbPosition->OnChange = [this](void*) { DelayedPrintPreview(); };

  // This group sits exactly over grpOther, and UpdateSizeControls shows only one of the two.
  grpThumbnailsOther = VXPreviewControl<TGroupBox>(this, Panel1, "grpThumbnailsOther", 374, 4, 184, 120);
  grpThumbnailsOther->SetCaption(" Other ");
  grpThumbnailsOther->SetVisible(false);
  lblStyle = VXFormLabel(this, grpThumbnailsOther, "lblStyle", 8, 20, 60, "Style:");
  cmbThumbnailStyle = VXPreviewControl<TComboBox>(this, grpThumbnailsOther, "cmbThumbnailStyle", 72, 16, 100, 21);
  cmbThumbnailStyle->SetStyle(csDropDownList);
  for (const char* s : {"Flat", "Soft Shadow", "Border"}) cmbThumbnailStyle->Items()->Add(s);
  cmbThumbnailStyle->OnChange = [this](void*) { DelayedPrintPreview(); };
  lblSpacing = VXFormLabel(this, grpThumbnailsOther, "lblSpacing", 8, 52, 60, "Spacing:");
  edtThumbnailSpacing = VXPreviewControl<TEdit>(this, grpThumbnailsOther, "edtThumbnailSpacing", 72, 48, 50, 21);
  edtThumbnailSpacing->SetText("1");
  updThumbnailSpacing = MakeUpDown(this, grpThumbnailsOther, "updThumbnailSpacing", 122, 48, -32000, 32000);
  edtThumbnailSpacing->OnChange = [this](void*) { DelayedPrintPreview(); };
  updThumbnailSpacing->OnClick = [this](void*, TUDBtnType b) { VXPrnStepLength(edtThumbnailSpacing, b); };

  btnPrint = VXPreviewControl<TBitBtn>(this, Panel1, "btnPrint", 568, 10, 120, 25);
  btnPrint->SetCaption("Print");
  // The button passes itself as Sender, and PrintPreview prints only when Sender is btnPrint. The
  // timer passes its own sender, so a timer tick only previews.
  btnPrint->OnClick = [this](void* s) { PrintPreview(s); };
  btnCancel = VXPreviewControl<TBitBtn>(this, Panel1, "btnCancel", 568, 42, 120, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->OnClick = [this](void*) { btnCancelClick(); };
  btnSetup = VXPreviewControl<TBitBtn>(this, Panel1, "btnSetup", 568, 74, 120, 25);
  btnSetup->SetCaption("Print Setup...");
  btnSetup->OnClick = [this](void*) { btnSetupClick(); };

  pnlLeft = VXPreviewControl<TPanel>(this, this, "pnlLeft", 0, kTopPanel, kLeftPanel, 300);
  pnlLeft->SetBevelOuter(bvNone);
  cmbPrintSelector = VXPreviewControl<TComboBox>(this, pnlLeft, "cmbPrintSelector", 2, 2, kLeftPanel - 4, 21);
  cmbPrintSelector->SetStyle(csDropDownList);
  cmbPrintSelector->Items()->Add("Print All");
  cmbPrintSelector->Items()->Add("Print Selected");
  cmbPrintSelector->OnChange = [this](void*) { DelayedPrintPreview(); };
  VexlaneMView1 = VXPreviewControl<TVexlaneMView>(this, pnlLeft, "VexlaneMView1", 0, 26, kLeftPanel, 270);
  VexlaneMView1->SetStoreType(vxtThumb);
  VexlaneMView1->SetThumbWidth(150);
  VexlaneMView1->SetThumbHeight(150);
  VexlaneMView1->SetHorizBorder(8);
  VexlaneMView1->SetVertBorder(4);
  VexlaneMView1->SetBottomGap(5);
  VexlaneMView1->SetTextMargin(0);
  VexlaneMView1->SetGridWidth(1);
  VexlaneMView1->SetStyle(vxmsFlat);
  VexlaneMView1->SetEnableMultiSelect(true);
  VexlaneMView1->SetThumbnailsBorderWidth(1);
  VexlaneMView1->SetThumbnailsBorderColor(TColor(0xC0C0C0));
  // Any mouse release in the thumbnail list reloads the selected image and schedules a preview.
  VexlaneMView1->OnMouseUp = [this](void*, TMouseButton, TShiftState, int, int) { VexlaneMView1MouseUp(); };
  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->SetName("PopupMenu1");
  Add1 = new TMenuItem(PopupMenu1);
  Add1->SetName("Add1");
  Add1->SetCaption("Zoom In");
  Add1->OnClick = [this](void*) { Add1Click(); };
  Delete1 = new TMenuItem(PopupMenu1);
  Delete1->SetName("Delete1");
  Delete1->SetCaption("Zoom Out");
  Delete1->OnClick = [this](void*) { Delete1Click(); };
  PopupMenu1->Items()->Add(Add1);
  PopupMenu1->Items()->Add(Delete1);
  VexlaneMView1->SetPopupMenu(PopupMenu1);

  // The minimum size matches the 120-pixel floor that LayOut applies to the left panel.
  Splitter1 = VXPreviewControl<TSplitter>(this, this, "Splitter1", kLeftPanel, kTopPanel, 3, 300);
  Splitter1->SetMinSize(120);

  VexlaneView1 = VXPreviewControl<TVexlaneView>(this, this, "VexlaneView1", kLeftPanel + 3, kTopPanel, 600, 300);
  VexlaneView1->SetLegacyBitmap(true);
  VexlaneView1->SetBackground(clBtnFace);
  VexlaneView1->SetBackgroundStyle(vxbsSoftShadow);
  VexlaneView1->SetMouseInteract(TVXMouseInteract((1u << miZoom) | (1u << miScroll)));
  // The page buttons are children of the preview view, and UpdateSizeControls anchors them to its
  // bottom corners.
  btnPrevious = VXPreviewControl<TBitBtn>(this, VexlaneView1, "btnPrevious", 8, 260, 75, 25);
  btnPrevious->SetCaption("Previous");
  btnPrevious->SetVisible(false);
  btnPrevious->OnClick = [this](void*) { btnPreviousClick(); };
  btnNext = VXPreviewControl<TBitBtn>(this, VexlaneView1, "btnNext", 500, 260, 75, 25);
  btnNext->SetCaption("Next");
  btnNext->SetVisible(false);
  btnNext->OnClick = [this](void*) { btnNextClick(); };

  tmrUpdatePreview = new TTimer(this);
  tmrUpdatePreview->SetName("tmrUpdatePreview");
  tmrUpdatePreview->SetEnabled(false);
  tmrUpdatePreview->SetInterval(750);
  tmrUpdatePreview->OnTimer = [this](void* s) { PrintPreview(s); };
  PrinterSetupDialog1 = new TPrinterSetupDialog(this);
  PrinterSetupDialog1->SetName("PrinterSetupDialog1");
  // These indices pick "Fit to page", "Soft Shadow" and "Print All"; UpdateLanguage keeps the
  // indices when it refills the lists.
  cmbPrintSize->SetItemIndex(1);
  cmbThumbnailStyle->SetItemIndex(1);
  cmbPrintSelector->SetItemIndex(0);
}

void TfvxPrnForm3::FormCreate() {
  // vx is the form's own off-screen holder for the single image being previewed or printed;
  // FormDestroy frees it.
  vx = new TVexlaneVect(nullptr);
  vx->Blank();
  // The columns and rows take the places of the width and height.
  edtThumbnailColumns->SetTop(edtWidth->Top());
  updThumbnailColumns->SetTop(updWidth->Top());
  lblThumbnailsByX->SetTop(lblByX->Top());
  edtThumbnailRows->SetTop(edtHeight->Top());
  updThumbnailRows->SetTop(updHeight->Top());
  grpThumbnailsOther->SetBounds(grpOther->Left(), grpOther->Top(), grpOther->Width(), grpOther->Height());
  UpdateSizeControls();
}

void TfvxPrnForm3::FormDestroy() {
  delete vx;
  vx = nullptr;
}

void TfvxPrnForm3::UpdateLanguage() {
  const bool english = VXPrnEnglishLanguage();
  SetCaption(W(91));
  Edit1->SetHint(W(106));
  Edit2->SetHint(W(105));
  Edit3->SetHint(W(107));
  Edit4->SetHint(W(108));
  cmbPrintSize->SetHint(W(109));
  Edit7->SetHint(W(102));
  VXPrnMarginCaptions({lblTop, lblLeft, lblRight, lblBottom});
  // For English the built-in size list stays; otherwise the list is refilled in the same order,
  // and the kept index still points to the same mode.
  if (!english) {
    const int keep = cmbPrintSize->ItemIndex();
    cmbPrintSize->Items()->Clear();
    for (uint16_t w : {98, 99, 100, 431, 101, 157}) cmbPrintSize->Items()->Add(W(w));
    cmbPrintSize->SetItemIndex(keep);
  }
  // Clearing the list drops its selection, so the index is saved first and set again.
  const int sel = cmbPrintSelector->ItemIndex();
  cmbPrintSelector->Items()->Clear();
  cmbPrintSelector->Items()->Add(W(129));
  cmbPrintSelector->Items()->Add(W(130));
  cmbPrintSelector->SetItemIndex(sel);
  VXPrnPositionRows(cmbPosition);
  btnPrint->SetCaption(W(91));
  btnSetup->SetCaption(W(104));
  btnCancel->SetCaption(W(4));
  grpSize->SetCaption(" " + W(97) + " ");
  grpOther->SetCaption(" " + W(146) + " ");
  grpThumbnailsOther->SetCaption(" " + W(146) + " ");
  lblGamma->SetCaption(W(102) + ":");
  lblPosition->SetCaption(W(96) + ":");
  lblSize->SetCaption(english ? std::string("Print Size:") : W(97) + ":");
  edtWidth->SetHint(W(31));
  edtHeight->SetHint(W(32));
  edtThumbnailColumns->SetHint(W(147));
  edtThumbnailRows->SetHint(W(148));
  cmbThumbnailStyle->SetHint(W(149));
  lblStyle->SetCaption(W(149) + ":");
  edtThumbnailSpacing->SetHint(W(150));
  lblSpacing->SetCaption(W(150) + ":");
  btnPrevious->SetCaption(W(155));
  btnNext->SetCaption(W(156));
}

void TfvxPrnForm3::UpdateSizeControls() {
  // Row 4 ("Specified size") is the only row that enables width and height. Row 5 ("Thumbnails")
  // hides them and grpOther, and shows the column, row, style, spacing and page controls.
  const int row = cmbPrintSize->ItemIndex();
  for (TControl* c : std::initializer_list<TControl*>{edtWidth, edtHeight, updWidth, updHeight, lblByX})
    c->SetEnabled(row == 4);
  const bool thumbs = row == 5;
  for (TControl* c : std::initializer_list<TControl*>{edtThumbnailColumns, edtThumbnailRows, updThumbnailColumns,
                                                      updThumbnailRows, lblThumbnailsByX, grpThumbnailsOther,
                                                      btnPrevious, btnNext})
    c->SetVisible(thumbs);
  for (TControl* c : std::initializer_list<TControl*>{edtWidth, edtHeight, updWidth, updHeight, lblByX})
    c->SetVisible(!thumbs);
  grpOther->SetVisible(!thumbs);
  // The page buttons are placed 8 pixels in from the bottom-left and bottom-right corners of the
  // preview view on every call.
  btnPrevious->SetBounds(8, VexlaneView1->Height() - 8 - btnPrevious->Height(), btnPrevious->Width(),
                         btnPrevious->Height());
  btnNext->SetBounds(VexlaneView1->Width() - 8 - btnNext->Width(), VexlaneView1->Height() - 8 - btnNext->Height(),
                     btnNext->Width(), btnNext->Height());
}

// Places the panels by hand below a top panel of fixed height. With a client size of 872 x 430 and
// a left width of 183, h is 300 and the preview gets 686 x 300 at x = 186.
void TfvxPrnForm3::LayOut() {
  const int h = std::max(0, ClientHeight() - kTopPanel);
  Panel1->SetBounds(0, 0, ClientWidth(), kTopPanel);
  // The left width follows the splitter but never drops below 120; every height and the preview
  // width are clamped at zero.
  const int lw = std::max(pnlLeft->Width(), 120);
  pnlLeft->SetBounds(0, kTopPanel, lw, h);
  cmbPrintSelector->SetWidth(lw - 4);
  VexlaneMView1->SetBounds(0, 26, lw, std::max(0, h - 26));
  Splitter1->SetBounds(lw, kTopPanel, 3, h);
  VexlaneView1->SetBounds(lw + 3, kTopPanel, std::max(0, ClientWidth() - lw - 3), h);
}

void TfvxPrnForm3::FormResize() {
  LayOut();
  pnlLeft->Invalidate();
  UpdateSizeControls();
  // Each resize schedules a preview at the new view size instead of rendering while the window is
  // being dragged.
  DelayedPrintPreview();
}

void TfvxPrnForm3::LoadParameters() {
  // Without a parameter object the controls keep their built-in values.
  if (!fPrintPreviewParams) return;
  const TIOPrintPreviewParams& p = *fPrintPreviewParams;
  VXPrnShowMargins(p, {Edit1, Edit2, Edit3, Edit4});
  cmbPosition->SetItemIndex(int(p.Position()));
  // Thumbnail printing is stored as its own flag and is shown as the combo's sixth row.
  cmbPrintSize->SetItemIndex(p.PrintThumbnails() ? 5 : int(p.Size()));
  UpdateSizeControls();
  // Only positive sizes are shown, since SaveParameters stores −1 when no size was specified.
  if (p.Width() > 0) edtWidth->SetText(VXPrnFormat(p.Width()));
  if (p.Height() > 0) edtHeight->SetText(VXPrnFormat(p.Height()));
  Edit7->SetText(VXPrnFormat(p.Gamma()));
  edtThumbnailColumns->SetText(std::to_string(p.ThumbnailColumns()));
  edtThumbnailRows->SetText(std::to_string(p.ThumbnailRows()));
  cmbThumbnailStyle->SetItemIndex(int(p.ThumbnailStyle()));
  edtThumbnailSpacing->SetText(VXPrnFormat(p.ThumbnailSpacing()));
  // A stored size is used only from 300 x 200 upward, which ignores the −1 that FormClose writes
  // for an unchanged size. The window is then clamped to the screen and centred, so a stored 2000
  // x 1200 on a 1920 x 1080 screen opens at 0,0 with full-screen size.
  if (p.DlgWidth() > 299 && p.DlgHeight() > 199) {
    SetClientSize(p.DlgWidth(), p.DlgHeight());
    const int w = std::min(Width(), Screen->Width()), h = std::min(Height(), Screen->Height());
    SetBounds(std::max(0, (Screen->Width() - w) / 2), std::max(0, (Screen->Height() - h) / 2), w, h);
  }
}

void TfvxPrnForm3::SaveParameters() {
  if (!fPrintPreviewParams) return;
  TIOPrintPreviewParams& p = *fPrintPreviewParams;
  VXPrnStoreMargins(p, {Edit1, Edit2, Edit3, Edit4});
  const int pos = cmbPosition->ItemIndex();
  if (pos >= 0 && pos <= 8) p.SetPosition(TIOPrintPreviewPosition(pos));
  const int size = cmbPrintSize->ItemIndex();
  // When printing thumbnails, the stored Size is left as it was and only the flag changes.
  if (size == 5) {
    p.SetPrintThumbnails(true);
  } else {
    p.SetPrintThumbnails(false);
    if (size >= 0 && size <= 4) p.SetSize(TIOPrintPreviewSize(size));
  }
  // Width and height are stored only for a specified size; any other size writes −1.
  if (p.Size() == psSpecifiedSize) {
    p.SetWidth(VXPrnValue(edtWidth, 6));
    p.SetHeight(VXPrnValue(edtHeight, 4));
  } else {
    p.SetWidth(-1);
    p.SetHeight(-1);
  }
  p.SetGamma(VXPrnValue(Edit7, 1));
  // Columns default to 4 and rows to 5 when the box does not hold a whole number.
  p.SetThumbnailColumns(ParseInt(edtThumbnailColumns, 4));
  p.SetThumbnailRows(ParseInt(edtThumbnailRows, 5));
  const int style = cmbThumbnailStyle->ItemIndex();
  if (style >= 0 && style <= 2) p.SetThumbnailStyle(TIOPrintPreviewThumbnailStyle(style));
  p.SetThumbnailSpacing(VXPrnValue(edtThumbnailSpacing, 0.1));
}

void TfvxPrnForm3::FormActivate() {
  const TCursor oldCursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  // The guard puts the cursor back on every exit from the activation.
  VXScopeEnd restore{[&] { Screen->SetCursor(oldCursor); }};
  Application->ProcessMessages();
  VexlaneMView1->LockUpdate();
  // PrintPreview returns while this is set, so filling the thumbnail list cannot start a preview
  // before the source images are all loaded.
  fActivating = true;
  if (!VXGetGlobalSettings()->UseButtonGlyphsInDialogs())
    for (TBitBtn* b : {btnPrint, btnCancel, btnSetup}) b->SetGlyph(nullptr);
  // The parameters load before the client size is recorded. FormClose therefore stores a size only
  // when the user changes it after the stored size was applied.
  LoadParameters();
  fOriginalDlgWidth = ClientWidth();
  fOriginalDlgHeight = ClientHeight();
  LayOut();
  UpdateSizeControls();
  VexlaneMView1->SetFillThumbnail(false);
  VexlaneMView1->SetModernStyling(false, 0, 0);
  VexlaneMView1->SetSideGap(6);
  VexlaneMView1->SetBackground(clBtnFace);
  VexlaneMView1->SetGradientEndColor(TColor(0x808080));
  VexlaneMView1->SetThumbnailDisplayFilter(rfLanczos3);
  VexlaneMView1->SetThumbnailsBorderColor(TColor(0xC0C0C0));
  srcview = mio ? mio->AttachedMView() : nullptr;
  if (srcview) {
    // The thumbnails are appended in srcview's order, so an index in VexlaneMView1 also indexes
    // srcview and mio in LoadImage and PrintPreview.
    for (int32_t i = 0; i < srcview->ImageCount(); ++i) {
      const int32_t item = VexlaneMView1->AppendImage();
      if (TVXBitmap* b = srcview->GetTVXBitmap(i)) {
        VexlaneMView1->SetVXBitmapEx(item, b);
        srcview->ReleaseBitmap(i, false);
      }
      std::string text = srcview->ImageTopText(i);
      if (text.empty()) text = srcview->ImageBottomText(i);
      // The caption falls back from the top text to the bottom text to a number; the third image
      // with neither text shows "Image 3".
      if (text.empty()) text = "Image " + std::to_string(i + 1);
      VexlaneMView1->SetImageTopText(item, text);
      // Annotation parameters are copied so thumbnail sheets printed through this list carry the
      // marks.
      if (PrintAnnotations) {
        TIOParamsVals* from = mio->GetParams(i);
        TIOParamsVals* to = VexlaneMView1->GetMIO()->GetParams(item);
        if (from && to) to->Assign(*from);
      }
    }
    if (VexlaneMView1->ImageCount() > 0) VexlaneMView1->SetSelectedImage(0);
    if (srcview->MultiSelectedImagesCount() > 0) VexlaneMView1->CopySelection(srcview);
  }
  cmbPrintSelector->SetItemIndex(0);
  fActivating = false;
  // Called after fActivating is cleared, so the delayed preview it starts is allowed to render.
  LoadSelected();
  grpMargins->SetCaption(" " + W(92) + " (" + VXPrnUnitWord(fDialogsMeasureUnit) + ") ");
  VexlaneMView1->UnLockUpdate();
}

void TfvxPrnForm3::LoadSelected() {
  if (VexlaneMView1->SelectedImage() >= 0) LoadImage(VexlaneMView1->SelectedImage());
  DelayedPrintPreview();
}

bool TfvxPrnForm3::LoadImage(int32_t Index) {
  // An index outside srcview blanks vx and returns false. The print loop skips such an index
  // without starting a new page.
  if (!srcview || Index < 0 || Index >= srcview->ImageCount()) {
    vx->Blank();
    return false;
  }
  bool loaded = false;
  // For a list that does not keep the images in memory, the full image is read from its file when
  // that file exists. A load that aborts falls back to srcview's copy.
  if (srcview->StoreType() != vxtNormal) {
    const std::string name = srcview->ImageFileName(Index);
    std::error_code ec;
    if (!name.empty() && std::filesystem::exists(name, ec)) {
      vx->IO()->LoadFromFile(name, -1);
      loaded = !vx->IO()->Aborting();
    }
  }
  if (!loaded) srcview->CopyToVXBitmap(Index, vx->GetVXBitmap());
  // The marks are painted into vx's copy; the caller's image is not touched.
  if (PrintAnnotations && mio) VXPrnFlattenMarks(mio->GetParams(Index), vx);
  vx->Update();
  return true;
}

// Restarting the timer means a run of edits gives one preview 750 ms after the last edit.
void TfvxPrnForm3::DelayedPrintPreview() {
  tmrUpdatePreview->SetEnabled(false);
  tmrUpdatePreview->SetEnabled(true);
}

void TfvxPrnForm3::cmbPrintSizeChange() {
  UpdateSizeControls();
  DelayedPrintPreview();
}

void TfvxPrnForm3::VexlaneMView1MouseUp() { LoadSelected(); }

void TfvxPrnForm3::Add1Click() {
  // Each click grows or shrinks the thumbnails by 20 pixels in both directions.
  VexlaneMView1->SetThumbWidth(VexlaneMView1->ThumbWidth() + 20);
  VexlaneMView1->SetThumbHeight(VexlaneMView1->ThumbHeight() + 20);
}

void TfvxPrnForm3::Delete1Click() {
  VexlaneMView1->SetThumbWidth(VexlaneMView1->ThumbWidth() - 20);
  VexlaneMView1->SetThumbHeight(VexlaneMView1->ThumbHeight() - 20);
}

void TfvxPrnForm3::btnNextClick() {
  // The index is not checked here; PrintPreview clamps it to the sheet range before drawing.
  ++fThumbnailPageIndex;
  DelayedPrintPreview();
}

void TfvxPrnForm3::btnPreviousClick() {
  --fThumbnailPageIndex;
  DelayedPrintPreview();
}

void TfvxPrnForm3::btnSetupClick() {
  PrinterSetupDialog1->Execute();
  // The printer or paper may have changed, so the preview is rebuilt.
  DelayedPrintPreview();
}

void TfvxPrnForm3::StepCount(TEdit* Edit, TUDBtnType Button) {
  // Steps by one with a floor of 1. "1" stepped down stays 1, and "abc" stepped up becomes 1,
  // since the default 0 plus 1 is 1.
  Edit->SetText(std::to_string(std::max(ParseInt(Edit, 0) + (Button == btNext ? 1 : -1), 1)));
}

void TfvxPrnForm3::PrintPreview(void* Sender) {
  // Returns while the list is filling, when there is nothing to show, or when the window is 99
  // pixels or less in either direction.
  if (fActivating || VexlaneMView1->ImageCount() == 0 || Width() <= 99 || Height() <= 99) return;
  // The timer is switched off so the preview runs once per delay.
  tmrUpdatePreview->SetEnabled(false);
  const int pos = cmbPosition->ItemIndex();
  const TVXVerticalPos vpos = VXPrnVerticalPos(pos);
  const TVXHorizontalPos hpos = VXPrnHorizontalPos(pos);
  const bool thumbs = cmbPrintSize->ItemIndex() == 5;
  const TVXSize size = thumbs ? vxsFitToPage : VXPrnSize(cmbPrintSize->ItemIndex());
  // Every length is divided by UnitFactor() to turn the entered unit into the one the print calls
  // take.
  const double f = UnitFactor();
  const double mTop = VXPrnValue(Edit1, 0) / f, mLeft = VXPrnValue(Edit2, 0) / f, mRight = VXPrnValue(Edit3, 0) / f,
               mBottom = VXPrnValue(Edit4, 0) / f;
  double specW = VXPrnValue(edtWidth, 1) / f, specH = VXPrnValue(edtHeight, 1) / f;
  // A zero specified size becomes 0.001 so the image keeps a nonzero size.
  if (specW == 0) specW = 0.001;
  if (specH == 0) specH = 0.001;
  const double gamma = VXPrnValue(Edit7, 1);
  // Columns or rows below 1 count as 1, here as in the sheets themselves.
  const int columns = std::max(ParseInt(edtThumbnailColumns, 4), 1);
  const int rows = std::max(ParseInt(edtThumbnailRows, 5), 1);
  const double spacing = VXPrnValue(edtThumbnailSpacing, 1) / f;
  // Style 1 draws a shadow, style 2 a box, and style 0 neither.
  const bool drawBox = cmbThumbnailStyle->ItemIndex() == 2, drawShadow = cmbThumbnailStyle->ItemIndex() == 1;
  const bool drawText = fPrintPreviewParams ? fPrintPreviewParams->ThumbnailShowText() : true;
  const TColor boxColor = TColor(0x808080);
  const bool all = cmbPrintSelector->ItemIndex() == 0;

  const TCursor oldCursor = Screen->Cursor();
  Screen->SetCursor(crHourGlass);
  VXScopeEnd restore{[&] { Screen->SetCursor(oldCursor); }};

  if (Sender == static_cast<void*>(btnPrint)) {
    // Printing reads the same control values as the preview. Sheets print through mio, and single
    // images print one per page with the DPI of each image's own parameters.
    VXPrnRunJob(fTaskName, [&] {
      if (thumbs) {
        // For "Print Selected", the dialog's selection is copied into srcview so that mio's
        // selected-only sheet printing uses it.
        if (!all) srcview->CopySelection(VexlaneMView1);
        mio->PrintImages(columns, rows, spacing, spacing, !all, mLeft, mTop, mRight, mBottom, drawBox, drawText,
                         drawShadow, boxColor);
      } else {
        std::vector<int32_t> indices;
        if (all) {
          for (int32_t i = 0; i < srcview->ImageCount(); ++i) indices.push_back(i);
        } else {
          for (int32_t i = 0; i < VexlaneMView1->MultiSelectedImagesCount(); ++i)
            indices.push_back(VexlaneMView1->GetMultiSelectedImages(i));
        }
        int printed = 0;
        for (int32_t idx : indices) {
          if (!LoadImage(idx)) continue;
          // A new page starts before every printed image except the first; skipped indices do not
          // count.
          if (printed++ > 0) Printer()->NewPage();
          if (TIOParamsVals* p = mio->GetParams(idx)) {
            vx->IO()->Params().SetDpiX(p->DpiX());
            vx->IO()->Params().SetDpiY(p->DpiY());
          }
          vx->IO()->SetPrintingFilterOnSubsampling(mio->PrintingFilterOnSubsampling());
          vx->IO()->PrintImage(Printer()->Canvas(), mLeft, mTop, mRight, mBottom, vpos, hpos, size, specW, specH,
                               gamma);
        }
      }
    });
    // The loop left the last printed image in vx, so the selected one is reloaded before the
    // dialog closes with mrOk.
    LoadSelected();
    SetModalResult(mrOk);
    return;
  }

  // k is the number of images in scope: all of srcview, or the multi-selected thumbnails.
  const int32_t k = all ? srcview->ImageCount() : VexlaneMView1->MultiSelectedImagesCount();
  if (thumbs) {
    const int64_t perSheet = int64_t(columns) * rows;
    // The sheet count rounds up, with the product computed in 64 bits. For 25 images on 4 x 5
    // sheets of 20, pages = (25 + 19) / 20 = 2.
    const int32_t pages = int32_t((k + perSheet - 1) / perSheet);
    if (fThumbnailPageIndex < 0) fThumbnailPageIndex = 0;
    if (fThumbnailPageIndex > pages - 1) fThumbnailPageIndex = pages - 1;
    btnPrevious->SetEnabled(fThumbnailPageIndex > 0);
    btnNext->SetEnabled(fThumbnailPageIndex < pages - 1);
    SetCaption(fDialogCaption + " (" + FillCounts(W(153), {fThumbnailPageIndex + 1, pages}) + ")");
    VexlaneMView1->GetMIO()->PreviewPrintImages(VexlaneView1->GetBitmap(), VexlaneView1->Width(),
                                                VexlaneView1->Height(), Printer(), columns, rows, spacing, spacing,
                                                !all, mLeft, mTop, mRight, mBottom, drawBox, drawText, drawShadow,
                                                boxColor, fThumbnailPageIndex);
  } else if (vx->IsEmpty()) {
    VexlaneView1->Blank();
  } else {
    SetCaption(fDialogCaption + " (" + FillCounts(W(154), {k}) + ")");
    // The single-image preview uses the DPI stored for the selected image, as the print loop does
    // for each image.
    if (TIOParamsVals* p = mio->GetParams(VexlaneMView1->SelectedImage())) {
      vx->IO()->Params().SetDpiX(p->DpiX());
      vx->IO()->Params().SetDpiY(p->DpiY());
    }
    vx->IO()->SetPrintingFilterOnSubsampling(mio->PrintingFilterOnSubsampling());
    vx->IO()->PreviewPrintImage(VexlaneView1->GetBitmap(), VexlaneView1->Width(), VexlaneView1->Height(), Printer(),
                                mLeft, mTop, mRight, mBottom, vpos, hpos, size, specW, specH, gamma);
  }
  // One more preview has been drawn, whether a sheet, a blank or a single image.
  ++PreviewCount;
  VexlaneView1->Update();
  VexlaneView1->Fit();
}

void TfvxPrnForm3::FormClose() {
  // Parameters are saved on any close other than Cancel; the stored dialog size is reset either
  // way.
  if (ModalResult() != mrCancel) SaveParameters();
  if (!fPrintPreviewParams) return;
  fPrintPreviewParams->SetDlgWidth(-1);
  fPrintPreviewParams->SetDlgHeight(-1);
  // Each dimension is stored only when it differs from the size recorded at activation; otherwise
  // −1 stays, and LoadParameters leaves the size alone next time.
  if (ClientWidth() != fOriginalDlgWidth) fPrintPreviewParams->SetDlgWidth(ClientWidth());
  if (ClientHeight() != fOriginalDlgHeight) fPrintPreviewParams->SetDlgHeight(ClientHeight());
}

// ---- what the multi-image I/O component sees ----

namespace {

// Owns the print form and is the interface through which the multi-image I/O component sets it up
// and shows it.
class TVXMultiPrintPreviewForm : public TVXIOMultiPrintPreviewDialog {
 public:
  TVXMultiPrintPreviewForm() : fForm(std::make_unique<TfvxPrnForm3>(nullptr)) {}
  void Setup(const TVXMultiPrintPreviewSetup& v) override {
    TfvxPrnForm3* f = fForm.get();
    f->mio = v.MIO;
    // The caller's font is used when given, otherwise the default dialog font.
    f->Font()->Assign(v.Font ? v.Font : VXGetDefaultDialogFont());
    f->fTaskName = v.TaskName;
    f->fDialogsMeasureUnit = v.MeasureUnit;
    f->fPrintPreviewParams = v.PrintPreviewParams;
    f->PrintAnnotations = v.PrintAnnotations;
    f->SetDialogCaption(v.Caption.empty() ? VXLocalizedMessage(91) : v.Caption);
    f->UpdateLanguage();
    // UpdateLanguage set the caption to the localized print word, so the chosen dialog caption is
    // applied again.
    f->SetCaption(f->DialogCaption());
  }
  void* Form() override { return fForm.get(); }
  // True only for mrOk, which PrintPreview sets after a print job.
  bool ShowModal() override { return fForm->ShowModal() == mrOk; }

 private:
  std::unique_ptr<TfvxPrnForm3> fForm;
};

}  // namespace

std::unique_ptr<TVXIOMultiPrintPreviewDialog> VXCreateMultiPrintPreviewDialog(TVexlaneMIO*) {
  return std::make_unique<TVXMultiPrintPreviewForm>();
}
