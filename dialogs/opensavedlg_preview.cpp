// The open dialog's preview panel: the controls it places beside the
// system's own, the preview of the selected file (one image, or every frame
// of a multi-frame file as thumbnails that can play), the three description
// lines, the zoom list, the full-size window and the preview check box.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>

#include "core/settings.h"
#include "core/sysutils.h"
#include "core/textutils.h"
#include "core/winchores.h"
#include "core/icc.h"
#include "dialogs/form_builders.h"
#include "dialogs/opensavedlg.h"
#include "formats/wic.h"
#include "gui/buttons.h"
#include "gui/comctrls.h"
#include "gui/extctrls.h"
#include "gui/forms.h"
#include "gui/stdctrls.h"
#include "io/filecounts.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "platform/win_locale.h"
#include "vect/vexlanevect.h"
#include "words/words.h"

namespace {

// Words of the interface.
constexpr uint16_t kWordPreview = 0;
constexpr uint16_t kWordAdvanced = 45;
constexpr uint16_t kWordColors = 58;
constexpr uint16_t kWordAnimate = 87;
constexpr uint16_t kWordFile = 126;
constexpr uint16_t kWordMem = 127;
constexpr uint16_t kWordPixels = 139;
constexpr uint16_t kWordFrames = 140;
constexpr uint16_t kWordFit = 145;

std::string W(uint16_t Word) { return VXLocalizedMessage(Word); }

// The zoom list: Fit (0), then the percentages.
constexpr int32_t kZoomValues[] = {0, 25, 50, 75, 100, 125, 150, 175, 200, 300, 400};

// The buttons' 16 x 16 pictures at 8 bits per pixel, on a background of
// the bottom-left pixel's colour (drawn transparent): a magnifier over a
// page for the full-size window, a play triangle for the animation.
std::unique_ptr<TBitmap> MakeGlyph(const std::string& Name) {
  // Drawn at 24 bits per pixel and converted to 8 bits only after the last pixel is set.
  auto b = std::make_unique<TBitmap>(16, 16, pf24bit);
  TCanvas* c = b->Canvas();
  // The fill colour is the one written back into the bottom-left pixel below; the two must stay
  // equal for the background to be drawn transparent.
  c->Brush()->SetColor(TColor(0xFF00FF));
  c->FillRect(TRect{0, 0, 16, 16});
  // Any name other than this one draws the play triangle.
  if (Name == "IDB_PREVIEW") {
    c->Pen()->SetColor(TColor(0x808080));
    c->Brush()->SetColor(TColor(0xFFFFFF));
    c->Rectangle(1, 1, 11, 14);
    c->Pen()->SetColor(TColor(0x800000));
    c->Pen()->SetWidth(1);
    c->Brush()->SetColor(TColor(0xF0E0C0));
    c->Ellipse(4, 4, 12, 12);
    c->Pen()->SetWidth(2);
    c->MoveTo(11, 11);
    c->LineTo(15, 15);
  } else {
    c->Pen()->SetColor(TColor(0x006000));
    c->Brush()->SetColor(TColor(0x00A000));
    const TPoint tri[] = {{4, 2}, {13, 8}, {4, 14}};
    c->Polygon(tri);
  }
  // Rewrites the bottom-left pixel with the fill colour in case a shape reached it, since that
  // pixel decides which colour is drawn transparent.
  c->SetPixels(0, 15, TColor(0xFF00FF));
  b->SetPixelFormat(pf8bit);
  return b;
}

// A panel living in a window of the system dialog, which it can leave.
class TVXDialogPanel : public TPanel {
 public:
  using TPanel::TPanel;
  // Destroys only the panel's own window; the control object stays and can be given a new parent
  // window on the next show.
  void ReleaseWindow() { DestroyHandle(); }
};

// Creates a control of type T with the given owner, name and bounds; a null Parent leaves it
// without a parent, so that NotifyShow or PreviewFile can place it later.
template <class T>
T* NewControl(TComponent* Owner, TWinControl* Parent, const char* Name, int X, int Y, int W, int H) {
  T* c = new T(Owner);
  c->SetName(Name);
  if (Parent) c->SetParent(Parent);
  c->SetBounds(X, Y, W, H);
  return c;
}

// "a, b", or the one of them that is not empty.
std::string Join(const std::string& A, const std::string& B) {
  // Example: Join("", "24 bit colours") gives "24 bit colours", and Join("a", "b") gives "a, b".
  if (A.empty()) return B;
  if (B.empty()) return A;
  return A + ", " + B;
}

std::string Lower(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values,
  // which the C library does not accept.
  for (char& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Whether the name's extension (without its dot) is one of the
// comma-separated list.
bool InExtensionList(const std::string& Ext, const std::string& List) {
  // An empty extension never matches, even when the list has an empty item, as in "jpg,,png".
  if (Ext.empty()) return false;
  // Only the list is lowered here; the caller passes an extension that is already lowered, so
  // "JPG,Png" matches "png". Items are compared whole, without trimming.
  std::stringstream in(Lower(List));
  std::string item;
  while (std::getline(in, item, ','))
    if (item == Ext) return true;
  return false;
}

bool GIFReadable() {
  // Null when no format is registered under this number; the check is then false.
  const TVXFileFormatInfo* gif = VXFindFileFormatInfo(2);
  return gif && gif->ReadFunction;
}

// The settings' preview background on a viewer.
template <class V>
void PreviewBackground(V* Viewer) {
  // Only the colour comes from the settings here; the background style is set once, when the
  // viewers are created.
  Viewer->SetBackground(VXGetGlobalSettings()->PreviewImageBackgroundColor());
}

}  // namespace

// Builds every preview control once and with no parent window. The two panels get their windows in
// NotifyShow, the viewers go into the picture panel's window, and the progress bar is parented to
// whichever viewer is in use during PreviewFile.
void TOpenVexlaneDialog::CreatePreviewControls() {
  auto* settings = VXGetGlobalSettings();

  fInfoPanel = NewControl<TVXDialogPanel>(this, nullptr, "InfoPanel", 204, 5, 169, 200);
  fInfoPanel->SetCaption("");
  fInfoPanel->SetCtl3D(true);
  fInfoPanel->SetBevelOuter(bvNone);
  fInfoPanel->SetBorderWidth(6);
  fInfoLabel1 = NewControl<TLabel>(this, fInfoPanel, "InfoLabel1", 6, 6, 157, 23);
  fInfoLabel2 = NewControl<TLabel>(this, fInfoPanel, "InfoLabel2", 6, 29, 157, 23);
  for (TLabel* l : {fInfoLabel1, fInfoLabel2}) {
    l->SetCaption("");
    l->SetAutoSize(true);
  }
  // The same two x positions are chosen again in TSaveVexlaneDialog::Execute, which moves the
  // button on each run; both places must agree.
  if (ShowPlacesBar())
    fAdvancedButton = NewControl<TButton>(this, fInfoPanel, "AdvancedButton", 474, 0, 75, 23);
  else
    fAdvancedButton = NewControl<TButton>(this, fInfoPanel, "AdvancedButton", 333, 0, 75, 23);
  fAdvancedButton->SetEnabled(true);
  // Hidden here; the save dialog's Execute shows it only with an attached component and the
  // advanced option.
  fAdvancedButton->SetVisible(false);
  fPreviewCheck = NewControl<TCheckBox>(this, fInfoPanel, "PreviewCheck", 195, 0, 130, 23);
  fPreviewCheck->SetEnabled(true);
  // Checked by default, so previews load until the user clears it; hidden until Execute shows it
  // on runs with a preview.
  fPreviewCheck->SetChecked(true);
  fPreviewCheck->SetVisible(false);
  fPreviewCheck->OnClick = [this](void*) { PreviewCheckClick(); };

  fPicturePanel = NewControl<TVXDialogPanel>(this, nullptr, "PicturePanel", 204, 5, 233, 200);
  fPicturePanel->SetAlign(alLeft);
  fPicturePanel->SetCaption("");
  fPicturePanel->SetCtl3D(true);
  fPicturePanel->SetBevelOuter(bvNone);
  fPicturePanel->SetBorderWidth(6);
  fPicLabel1 = NewControl<TLabel>(this, fPicturePanel, "PicLabel1", 6, 260, 227, 23);
  fPicLabel2 = NewControl<TLabel>(this, fPicturePanel, "PicLabel2", 6, 283, 227, 23);
  fPicLabel3 = NewControl<TLabel>(this, fPicturePanel, "PicLabel3", 6, 306, 227, 23);
  for (TLabel* l : {fPicLabel1, fPicLabel2, fPicLabel3}) {
    l->SetCaption("");
    l->SetAutoSize(true);
  }
  // The entries are filled in NotifyShow, not here, together with fZoomValues, which maps each
  // entry index to its percentage.
  fZoomComboBox = NewControl<TComboBox>(this, fPicturePanel, "ZoomCombo", 6, 5, 70, 21);
  fZoomComboBox->SetStyle(csDropDownList);
  fZoomComboBox->SetHint("Zoom");
  fZoomComboBox->SetShowHint(true);
  fZoomComboBox->OnChange = [this](void*) { ApplyZoom(); };

  fPreviewButton = NewControl<TSpeedButton>(this, fPicturePanel, "PreviewButton", 85, 5, 23, 22);
  fPreviewButton->SetFlat(true);
  // Both speed buttons start disabled; PreviewFile enables them when a file loads.
  fPreviewButton->SetEnabled(false);
  fPreviewButton->SetGlyph(MakeGlyph("IDB_PREVIEW").get());
  fPreviewButton->SetShowHint(true);
  fPreviewButton->OnClick = [this](void*) { ShowFullSizePreview(); };
  fPlayButton = NewControl<TSpeedButton>(this, fPicturePanel, "PlayButton", 110, 5, 23, 22);
  fPlayButton->SetFlat(true);
  fPlayButton->SetEnabled(false);
  // Group index 1 with AllowAllUp makes the play button a toggle that can also be released with no
  // button down; PlayClick reads its Down state.
  fPlayButton->SetGroupIndex(1);
  fPlayButton->SetAllowAllUp(true);
  fPlayButton->SetGlyph(MakeGlyph("IDB_PLAY").get());
  fPlayButton->SetShowHint(true);
  fPlayButton->OnClick = [this](void*) { PlayClick(); };

  // The single-image viewer.
  fVexlaneView = NewControl<TVexlaneVect>(this, nullptr, "VexlaneView", 6, 36, 233, 217);
  TVexlaneVect* v = fVexlaneView;
  v->SetLegacyBitmap(false);
  v->SetCursor(crDefault);
  v->SetCtl3D(true);
  // The small viewer only scrolls; zooming is left to the combo box, and the full-size window also
  // allows mouse zoom.
  v->SetMouseInteract(TVXMouseInteract(1u << miScroll));
  v->SetBackground(settings->PreviewImageBackgroundColor());
  v->SetBackgroundStyle(settings->PreviewImageBackgroundStyle());
  v->SetBorderStyle(bsSingle);
  v->SetCenter(true);
  v->SetZoomFilter(settings->DefaultResampleFilter());
  v->SetDelayZoomFilter(false);
  v->SetEnableAlphaChannel(true);
  v->SetChessboardStyle(12, bsSolid);
  // The progress bar is created after both viewers, so the handler checks for null in case
  // progress is reported before the bar exists.
  v->SetOnProgress([this](void*, int32_t per) {
    if (fProgressBar) fProgressBar->SetPosition(per);
  });
  v->OnDblClick = [this](void*) { ShowFullSizePreview(); };
  v->IO()->Params().OutputICCProfile().Clear();

  // The thumbnail viewer.
  fVexlaneMView = NewControl<TVexlaneMView>(this, nullptr, "VexlaneMView", 6, 36, 233, 217);
  TVexlaneMView* m = fVexlaneMView;
  // Hidden until a multi-frame file is shown; the single viewer occupies the same bounds.
  m->SetVisible(false);
  m->SetCursor(crDefault);
  m->SetBorderStyle(bsSingle);
  m->SetCtl3D(true);
  // Scrolling plus selection; a selected thumbnail reaches FrameSelected through OnImageSelect
  // below.
  m->SetMouseInteract(TVXMMouseInteract((1u << mmiScroll) | (1u << mmiSelect)));
  m->SetScrollBars(ssHorizontal);
  m->SetKeyInteract(TVXMKeyInteract(1u << mkiMoveSelected));
  // PreviewFile restores these thumbnail sizes and borders before each multi-frame load, because
  // PlayClick enlarges them to fill the viewer.
  m->SetThumbWidth(175);
  m->SetThumbHeight(189);
  m->SetHorizBorder(4);
  m->SetVertBorder(4);
  m->SetBackground(settings->PreviewImageBackgroundColor());
  m->SetBackgroundStyle(settings->PreviewImageBackgroundStyle());
  m->SetEnableAlphaChannel(true);
  m->SetFillThumbnail(false);
  m->SetStyle(vxmsFlat);
  m->SetChessboardStyle(12, bsSolid);
  m->SoftShadow().Enabled = true;
  m->OnImageSelect = [this](void*, int32_t idx) { FrameSelected(idx); };
  m->SetOnProgress([this](void*, int32_t per) {
    if (fProgressBar) fProgressBar->SetPosition(per);
  });
  // Once all thumbnails are shown, AllDisplayed refreshes the description for the selected frame.
  m->OnAllDisplayed = [this](void*) { AllDisplayed(); };

  // The range 0 to 100 matches the percentage the viewers pass to their progress handlers.
  fProgressBar = NewControl<TProgressBar>(this, nullptr, "ProgressBar", 0, 90, 227, 19);
  fProgressBar->SetMin(0);
  fProgressBar->SetMax(100);
  fProgressBar->SetVisible(false);

  // The words come last, after every control they caption exists.
  SetPreviewCaptions();
}

// Execute calls this again on each run, so a change of the message language between runs reaches
// the captions.
void TOpenVexlaneDialog::SetPreviewCaptions() {
  fPreviewButton->SetHint(W(kWordPreview));
  fPreviewCheck->SetCaption(W(kWordPreview));
  fAdvancedButton->SetCaption(W(kWordAdvanced) + "...");
  fPlayButton->SetHint(W(kWordAnimate));
}

// Runs at the end of each save run, from Execute's end guard, so that the next NotifyShow can hand
// the panels a new dialog window.
void TOpenVexlaneDialog::DetachPanels() {
  // The dialog window took the panels' windows with it; a panel still
  // holding one lets it go rather than stand alone.
  for (TPanel* p : {fPicturePanel, fInfoPanel}) {
    if (p->HandleAllocated()) static_cast<TVXDialogPanel*>(p)->ReleaseWindow();
    // Cleared in every case, so no panel keeps pointing at the closed dialog's window.
    p->SetParentWindow(nullptr);
  }
  // Their windows went with the panel's.
  fVexlaneView->SetParentWindow(nullptr);
  fVexlaneMView->SetParentWindow(nullptr);
}

// Only the single-image viewer changes. Each style pairs a background style with a border, and
// only the default keeps the single border; a value outside the four cases is stored without
// changing the viewer.
void TOpenVexlaneDialog::SetPreviewBorderStyle(TVXDBorderStyle Value) {
  fPreviewBorderStyle = Value;
  switch (Value) {
    case vxpsDefault:
      fVexlaneView->SetBackgroundStyle(vxbsSolid);
      fVexlaneView->SetBorderStyle(bsSingle);
      break;
    case vxpsCropped:
      fVexlaneView->SetBackgroundStyle(vxbsCropped);
      fVexlaneView->SetBorderStyle(bsNone);
      break;
    case vxpsCropShadow:
      fVexlaneView->SetBackgroundStyle(vxbsCropShadow);
      fVexlaneView->SetBorderStyle(bsNone);
      break;
    case vxpsSoftShadow:
      fVexlaneView->SetBackgroundStyle(vxbsSoftShadow);
      fVexlaneView->SetBorderStyle(bsNone);
      break;
  }
}

void TOpenVexlaneDialog::SetPreviewSize(TVXPreviewSize Value) {
  // An unchanged size returns at once, so repeated calls do not reset the bounds or the label
  // alignment.
  if (Value == FPreviewSize) return;
  FPreviewSize = Value;
  // a widens the panel, labels and viewers, and b moves the labels down and makes the viewers
  // taller. Large gives a = 148 and b = 66, the default gives 0 and 0, and any other size gives 0
  // and 66.
  const int a = Value == vxspLarge ? 148 : 0;
  const int b = Value == vxspDefault ? 0 : 66;
  fPicturePanel->SetBounds(204, 5, 233 + a, 200);
  const int tops[] = {260, 283, 306};
  TLabel* labels[] = {fPicLabel1, fPicLabel2, fPicLabel3};
  for (int i = 0; i < 3; ++i) {
    // Example for the large size: the panel is 381 wide, the viewers are 381 x 283, and the labels
    // sit at tops 326, 349 and 372, right-justified.
    labels[i]->SetBounds(6, tops[i] + b, 227 + a, 23);
    labels[i]->SetAlignment(Value == vxspDefault ? taLeftJustify : taRightJustify);
  }
  fVexlaneView->SetBounds(6, 36, 233 + a, 217 + b);
  fVexlaneMView->SetBounds(6, 36, 233 + a, 217 + b);
}

// Both the read and the write go to the single-image viewer only.
TResampleFilter TOpenVexlaneDialog::ZoomFilter() const { return fVexlaneView->ZoomFilter(); }

void TOpenVexlaneDialog::SetZoomFilter(TResampleFilter Value) { fVexlaneView->SetZoomFilter(Value); }

// Runs when the system dialog shows. It sizes the panels from the dialog's client area and the
// placeholder rectangle, gives the panels and viewers their windows, refills the zoom list, resets
// playback, and then hands on to the base class.
void TOpenVexlaneDialog::NotifyShow() {
  RECT c{};
  GetClientRect(FHandle, &c);
  const TRect s = GetPlaceholderRect();
  if (fShowPreview) {
    // The panel reaches at least the placeholder's bottom, or further down when the third label,
    // placed by SetPreviewSize, lies lower.
    const int bottom = std::max<int>(s.Bottom, s.Top + fPicLabel3->Top() + fPicLabel3->Height());
    // The width runs from the placeholder's right edge to the right edge of the client area.
    fPicturePanel->SetBounds(s.Right, s.Top, int(c.right) - s.Right, bottom - s.Top);
    fPicturePanel->SetParentWindow(FHandle);
    // The panel's window must exist before its handle is passed to the viewers below.
    fPicturePanel->HandleNeeded();
    // The viewers live in the panel's window (they paint for a parent
    // window as they do on a form).
    fVexlaneView->SetParentWindow(fPicturePanel->Handle());
    fVexlaneMView->SetParentWindow(fPicturePanel->Handle());
    fVexlaneView->HandleNeeded();
    fVexlaneMView->HandleNeeded();
    // One run shows the eleven entries with Fit selected.
    fZoomComboBox->Items()->Clear();
    // Clearing both the entries and fZoomValues before refilling keeps them index-aligned on every
    // show, which GetZoomValue relies on.
    fZoomValues.clear();
    for (int32_t z : kZoomValues) {
      fZoomComboBox->Items()->Add(z == 0 ? W(kWordFit) : std::to_string(z) + "%");
      fZoomValues.push_back(z);
    }
    fZoomComboBox->SetItemIndex(0);
    PreviewBackground(fVexlaneView);
    fVexlaneView->SetCenter(true);
    fPlayButton->SetDown(false);
    fPlayButton->SetEnabled(false);
    fVexlaneMView->SetPlaying(false);
  }
  // Without the extended dialog there is no info panel; the picture labels and the zoom list are
  // hidden instead.
  if (ExtendedDialog()) {
    fInfoPanel->SetBounds(s.Left, s.Bottom, int(c.right), int(c.bottom));
    fInfoPanel->SetParentWindow(FHandle);
    fInfoPanel->HandleNeeded();
  } else {
    for (TLabel* l : {fPicLabel1, fPicLabel2, fPicLabel3}) l->SetVisible(false);
    fZoomComboBox->SetVisible(false);
  }
  // The base class runs only after the panels are placed.
  TVXCommonDialog::NotifyShow();
}

void TOpenVexlaneDialog::NotifyClose() {
  // After the base close, playback stops and both viewers are emptied, so no frame keeps animating
  // and no image is kept between runs.
  TVXCommonDialog::NotifyClose();
  fVexlaneMView->SetPlaying(false);
  fVexlaneMView->Clear();
  fVexlaneView->Blank();
  if (Application) Application->CancelHint();
}

// Previews the newly selected file and then raises OnSelectionChange, with or without a preview.
// When the preview fails, every label is cleared, the buttons and zoom list are disabled, and both
// viewers are emptied.
void TOpenVexlaneDialog::SelectionChanged() {
  // A call that arrives while an earlier one is still running returns at once, without raising
  // OnSelectionChange.
  if (m_blnInSelectionChange) return;
  if (!fShowPreview) {
    if (OnSelectionChange) OnSelectionChange(this);
    return;
  }
  m_blnInSelectionChange = true;
  // The flag is reset on every way out, including an exception thrown by OnSelectionChange.
  VXScopeEnd guard{[this] { m_blnInSelectionChange = false; }};
  // A percentage in the zoom list asks PreviewFile for a full-size load, so the zoom shows real
  // pixels.
  if (!PreviewFile(IsZoomPercentSelected())) {
    for (TLabel* l : {fInfoLabel1, fInfoLabel2, fPicLabel1, fPicLabel2, fPicLabel3}) l->SetCaption("");
    fPreviewButton->SetEnabled(false);
    fZoomComboBox->SetEnabled(false);
    fPlayButton->SetEnabled(false);
    fVexlaneView->Blank();
    fVexlaneMView->Clear();
  }
  if (OnSelectionChange) OnSelectionChange(this);
}

// Returns false when there is no existing file, or when the load fails or throws. It returns true
// after showing the parameters only, every frame as thumbnails, or one image. FullSize asks for
// the image at screen size rather than viewer size.
bool TOpenVexlaneDialog::PreviewFile(bool FullSize) {
  // 1. The name: with multi-selection the first of the quoted names typed.
  std::string name;
  if (Options() & VXOpenOptionBit(ofAllowMultiSelect)) {
    const std::string typed = GetTypedFileName();
    const std::string part = VXExtractFileNameW(typed);
    // Only typed text that starts with a quote is split. Example: for "a.jpg" "b.png" the loop
    // keeps a.jpg, stops at its closing quote, and the typed path is put in front.
    if (!part.empty() && part[0] == '"') {
      std::string first;
      bool quoted = false;
      for (char ch : part) {
        if (ch == '"') {
          quoted = !quoted;
          if (!quoted) break;
          continue;
        }
        // An unquoted space also ends the first name.
        if (!quoted && ch == ' ') break;
        first += ch;
      }
      if (!first.empty()) name = VXExtractFilePathW(typed) + first;
    }
  }
  // A single name, an unquoted name, or a name the loop left empty falls back to the dialog's file
  // name.
  if (name.empty()) name = FileNameW();

  // 2. An existing file, not a folder.
  std::error_code ec;
  // The error_code overload keeps is_directory from throwing for a path it cannot examine.
  const bool ok = !name.empty() && VXFileExistsW(name) && !std::filesystem::is_directory(name, ec);
  fPreviewButton->SetEnabled(ok);
  if (!ok) return false;
  // The image is assumed to be full size; only the reduced-size branch below clears this flag,
  // which makes ApplyZoom reload.
  FPreviewIsFullSize = true;
  auto* settings = VXGetGlobalSettings();
  try {
    fFileSize = VXFindFileSize(name);

    // 5. Only the parameters.
    if (!fPreviewCheck->Checked()) {
      TVexlaneIO* io = fVexlaneView->IO();
      if (OnPreviewFile)
        OnPreviewFile(this, fVexlaneView, name, true);
      else
        io->ParamsFromFile(name);
      fFrames = 1;
      ShowImageInfo(io->Params().FileType() != 0 ? &io->Params() : nullptr);
      return true;
    }

    // 6. Both viewers emptied under the hourglass.
    const TCursor oldCursor = Screen ? Screen->Cursor() : crDefault;
    if (Screen) Screen->SetCursor(crHourGlass);
    VXScopeEnd restoreCursor{[oldCursor] {
      if (Screen) Screen->SetCursor(oldCursor);
    }};
    PreviewBackground(fVexlaneView);
    PreviewBackground(fVexlaneMView);
    fVexlaneView->Blank();
    fVexlaneView->Repaint();
    fVexlaneMView->Clear();
    fVexlaneMView->Repaint();
    fPlayButton->SetDown(false);
    // The progress bar leaves the viewer however the preview ends.
    VXScopeEnd hideProgress{[this] {
      fProgressBar->SetVisible(false);
      fProgressBar->SetParent(nullptr);
    }};

    // 7. Multi-frame files.
    const std::string ext = VXLowerFileExt(name);
    // This is the extension without its dot, for the settings list; an empty extension stays
    // empty.
    const std::string bare = ext.empty() ? ext : ext.substr(1);
    const int32_t t = VXFindFileFormat(name, false);
    // Some file types count as multi-frame by type alone, and others only when their frame count
    // exceeds one. Any extension in the settings' list of extra multipage extensions also counts.
    const bool multi = t == 15 || (t == 2 && GIFReadable() && VXGetGIFFileImageCount(name) > 1) ||
                       (t == 1 && VXGetTIFFFilePageCount(name) > 1) || t == 19 ||
                       InExtensionList(bare, settings->PreviewAdditionalMultipageExts()) ||
                       (t == 28 && VXGetFileImageCount(name) > 1) ||
                       (t == 29 && VXIsWICAvailable() && VXGetFileImageCount(name) > 1);

    // A multi-frame file with ShowAllFrames off falls through to the single-image branch and shows
    // one image.
    if (multi && ShowAllFrames()) {
      // 8. Every frame as a thumbnail.
      TVexlaneMView* m = fVexlaneMView;
      // Resets the sizes that PlayClick may have enlarged for the previous file.
      m->SetThumbWidth(175);
      m->SetThumbHeight(189);
      m->SetHorizBorder(4);
      m->SetVertBorder(4);
      fPlayButton->SetEnabled(true);
      fZoomComboBox->SetEnabled(false);
      m->SetVisible(true);
      fVexlaneView->SetVisible(false);
      // The bar is parented to the viewer in use; the guard above detaches it again.
      fProgressBar->SetParent(m);
      fProgressBar->SetPosition(0);
      fProgressBar->SetVisible(true);
      fProgressBar->Repaint();
      TVexlaneMIO* mio = m->GetMIO();
      mio->SetAutoAdjustDPI(AutoAdjustDPI());
      mio->SetFilteredAdjustDPI(FilteredAdjustDPI());
      if (OnPreviewFile)
        OnPreviewFile(this, m, name, false);
      else
        m->LoadFromFileOnDemand(name, false);
      // The frame count comes from the loaded parameter list, and selecting the first frame lets
      // its description show.
      fFrames = mio->ParamsCount();
      m->SelectSeek(iskFirst);
      fPreviewButton->SetEnabled(true);
      fZoomComboBox->SetEnabled(false);
      if (fFrames > 0) ShowImageInfo(mio->GetParams(0));
      // Only .avi files and readable .gif files start playing by themselves. The button is set
      // down first because PlayClick reads its Down state.
      if (AlwaysAnimate() && (ext == ".avi" || (ext == ".gif" && GIFReadable()))) {
        fPlayButton->SetDown(true);
        PlayClick();
      }
    } else {
      // 9. One image.
      TVexlaneVect* v = fVexlaneView;
      fPlayButton->SetEnabled(false);
      fZoomComboBox->SetEnabled(true);
      v->SetVisible(true);
      fVexlaneMView->SetVisible(false);
      fProgressBar->SetParent(v);
      fProgressBar->SetPosition(0);
      fProgressBar->SetVisible(true);
      fProgressBar->Repaint();
      TVexlaneIO* io = v->IO();
      TIOParamsVals& p = io->Params();
      // A full-size load asks for the screen's dimensions and never uses embedded Exif thumbnails.
      // A reduced load asks for the viewer's size, may use those thumbnails, and is marked as not
      // full size.
      if (FullSize) {
        p.SetWidth(Screen ? Screen->Width() : GetSystemMetrics(SM_CXSCREEN));
        p.SetHeight(Screen ? Screen->Height() : GetSystemMetrics(SM_CYSCREEN));
        p.SetJPEG_Scale(ioJPEG_AUTOCALC);
        p.SetRAW_HalfSize(true);
        p.SetRAW_GetExifThumbnail(false);
        p.SetJPEG_GetExifThumbnail(false);
      } else {
        p.SetWidth(v->Width());
        p.SetHeight(v->Height());
        p.SetJPEG_Scale(ioJPEG_AUTOCALC);
        p.SetRAW_HalfSize(true);
        p.SetRAW_GetExifThumbnail(GetExifThumbnail());
        p.SetJPEG_GetExifThumbnail(GetExifThumbnail());
        FPreviewIsFullSize = false;
      }
      io->SetAutoAdjustDPI(AutoAdjustDPI());
      io->SetFilteredAdjustDPI(FilteredAdjustDPI());
      // Objects and layers left from the previous file are removed before loading.
      v->RemoveAllObjects();
      v->LayersClear();
      // When an OnPreviewFile handler is set, it loads the file instead of the built-in loader.
      if (OnPreviewFile) {
        OnPreviewFile(this, v, name, false);
      } else if (!io->LoadFromFileAuto(name)) {
        // A file the loader refused is not shown as if it were empty.
        return false;
      }
      // Frame count by the loaded file type; any other type counts as one frame.
      switch (p.FileType()) {
        case 15: fFrames = p.AVI_FrameCount(); break;
        case 2: fFrames = VXGetGIFFileImageCount(name); break;
        case 1: fFrames = VXGetTIFFFilePageCount(name); break;
        case 6: fFrames = VXGetICOFileImageCount(name); break;
        case 19: fFrames = VXGetDCXFileImageCount(name); break;
        case 28:
        case 29: fFrames = VXGetFileImageCount(name); break;
        default: fFrames = 1;
      }
      // For every type except 3, 20 and 4096, the loaded image counts as full size even after a
      // reduced request, so ApplyZoom will not reload it.
      if (p.FileType() != 3 && p.FileType() != 20 && p.FileType() != 4096) FPreviewIsFullSize = true;
      ShowImageInfo(&p);
      fPreviewButton->SetEnabled(true);
      fZoomComboBox->SetEnabled(true);
    }

    // 10.
    fProgressBar->SetVisible(false);
    // Applies the zoom list's choice to the single viewer; in the thumbnail branch the list is
    // disabled, but its selection is still applied.
    ApplyZoom();
  } catch (...) {
    // Any exception from loading or counting ends as false, which makes SelectionChanged clear the
    // preview.
    return false;
  }
  return true;
}

// Fills the three picture labels (type; size and colours; file and memory size). It fills the two
// info labels only when no preview is shown, and a null pointer empties all five.
void TOpenVexlaneDialog::ShowImageInfo(const TIOParamsVals* Params) {
  if (!Params) {
    for (TLabel* l : {fPicLabel1, fPicLabel3, fPicLabel2, fInfoLabel2, fInfoLabel1}) l->SetCaption("");
    return;
  }
  const TIOParamsVals& p = *Params;
  // Size and frames.
  std::string D;
  // The size part is left out when either dimension is 0 or less, and the frames part appears only
  // for more than one frame.
  if (p.OriginalWidth() > 0 && p.OriginalHeight() > 0)
    D = std::to_string(p.OriginalWidth()) + " x " + std::to_string(p.OriginalHeight()) + " " + W(kWordPixels);
  if (fFrames > 1) D = Join(D, std::to_string(fFrames) + " " + W(kWordFrames));

  // Colours: a count, or the bits of a pixel where no count fits 32 bits.
  const int64_t spp = p.SamplesPerPixel(), bps = p.BitsPerSample();
  const int64_t bits = spp * bps;
  std::string K;
  int64_t count = -1;
  // Examples: 1 sample of 8 bits gives 256 colours. 3 of 8 gives 2^24, shown as "16M" in English
  // and with thousands separators otherwise, and 4 of 8 is also counted as 2^24. 3 of 16 gives "48
  // bit", and 2 of 16 gives "32 bit".
  if (spp == 4 && bps == 8)
    count = int64_t(1) << 24;
  else if (spp == 3 && bps == 16)
    K = "48 bit";
  else if (bits >= 32 || bits < 0)
    K = std::to_string(bits) + " bit";
  else
    count = int64_t(1) << bits;
  if (count >= 0) {
    const TMsgLanguage lang = VXGetGlobalSettings()->MsgLanguage();
    // English means the English message language, or the system setting when the thread locale's
    // primary language is English.
    const bool english =
        lang == msEnglish || (lang == msSystem && PRIMARYLANGID(LANGIDFROMLCID(GetThreadLocale())) == LANG_ENGLISH);
    K = count == (int64_t(1) << 24) && english ? "16M" : VXFormatThousands(count);
  }
  K += " " + W(kWordColors);
  fPicLabel2->SetCaption(Join(D, K));

  // File and memory sizes (64-bit: large files and images keep their size).
  const int64_t rowBits = (spp == 1 && bps == 1) ? 1 : 24;
  // Negative dimensions count as 0, so the estimate is never negative.
  const int64_t w = std::max<int64_t>(0, p.OriginalWidth()), h = std::max<int64_t>(0, p.OriginalHeight());
  const int64_t mem = h * (((w * rowBits + 31) / 32) * 4);
  const std::string Z = VXFormatBytesKB(fFileSize, 1024) + " (" + W(kWordFile) + "), " + VXFormatBytesKB(mem, 1024) +
                        " (" + W(kWordMem) + ")";
  fPicLabel3->SetCaption(Z);
  // The info panel repeats the file data only when no preview panel shows it.
  fInfoLabel2->SetCaption(fShowPreview ? std::string() : Z);
  const std::string T = p.FileTypeStr();
  fPicLabel1->SetCaption(T);
  fInfoLabel1->SetCaption(fShowPreview ? std::string() : T);
}

// Returns the selected percentage, or -1 for Fit, for no selection, or for an index beyond
// fZoomValues; ApplyZoom treats -1 as auto-fit.
int32_t TOpenVexlaneDialog::GetZoomValue() const {
  if (!fZoomComboBox || !fVexlaneView) return -1;
  const int i = fZoomComboBox->ItemIndex();
  if (i < 0 || size_t(i) >= fZoomValues.size() || fZoomValues[size_t(i)] == 0) return -1;
  return fZoomValues[size_t(i)];
}

// Fit, or no valid choice, turns on auto-fit. A percentage first reloads a reduced preview at full
// size and then sets the zoom, with painting locked in between.
void TOpenVexlaneDialog::ApplyZoom() {
  if (!fZoomComboBox || !fVexlaneView) return;
  const int32_t z = GetZoomValue();
  if (z <= 0) {
    fVexlaneView->SetAutoFit(true);
    fVexlaneView->Update();
    return;
  }
  fVexlaneView->LockPaint();
  // Painting is unlocked on every exit, including an exception from the reload.
  VXScopeEnd unlock{[this] { fVexlaneView->UnLockPaint(); }};
  // The nested PreviewFile calls ApplyZoom again; its full-size load leaves FPreviewIsFullSize
  // true, so the inner call goes straight to the zoom and does not recurse further.
  if (!FPreviewIsFullSize && IsZoomPercentSelected()) PreviewFile(true);
  fVexlaneView->SetAutoFit(false);
  fVexlaneView->SetZoom(z);
}

// Opens a modal window holding a zoomable, scrollable copy of the current preview, sized to the
// image.
void TOpenVexlaneDialog::ShowFullSizePreview() {
  std::unique_ptr<TForm> form = std::make_unique<TForm>(this);
  form->SetName("PreviewForm");
  form->SetCaption(FileNameW());
  form->SetBorderStyle(bsSizeToolWin);
  form->SetKeyPreview(true);
  TForm* f = form.get();
  form->OnKeyPress = [f](void*, char16_t& Key) {
    // Key 27 is Escape, which closes the window; key preview lets the form see the key before the
    // viewer does.
    if (Key == 27) f->Close();
  };
  form->SetPosition(poScreenCenter);
  TVexlaneVect* v = new TVexlaneVect(form.get());
  v->SetName("VexlaneView");
  v->SetParent(form.get());
  v->SetAlign(alClient);
  v->SetCursor(crDefault);
  v->SetMouseInteract(TVXMouseInteract((1u << miZoom) | (1u << miScroll)));
  if (fVexlaneView->Visible()) {
    // A reduced single-image preview is reloaded at full size first, so the window gets the whole
    // image.
    if (!FPreviewIsFullSize) PreviewFile(true);
    v->Assign(fVexlaneView);
  } else if (fVexlaneMView->Visible() && fVexlaneMView->ImageCount() > 0) {
    TBitmap* b = fVexlaneMView->GetBitmap();
    if (b) v->Assign(b);
  }
  auto* settings = VXGetGlobalSettings();
  v->SetBackground(settings->PreviewImageBackgroundColor());
  v->SetBackgroundStyle(settings->PreviewImageBackgroundStyle());
  v->SetEnableAlphaChannel(true);
  v->SetCenter(true);
  v->SetScrollBars(ssBoth);
  const int sw = Screen ? Screen->Width() : GetSystemMetrics(SM_CXSCREEN);
  const int sh = Screen ? Screen->Height() : GetSystemMetrics(SM_CYSCREEN);
  const int iw = v->GetBitmap() ? v->GetBitmap()->Width() : 0;
  const int ih = v->GetBitmap() ? v->GetBitmap()->Height() : 0;
  // Width: 100 for a small image, the image's where it fits the screen,
  // else four fifths of the screen; the height likewise.
  int width = form->Width(), height = form->Height();
  int clientW = -1, clientH = -1;
  // Example on a 1920 x 1080 screen: a 3000 x 800 image gives an outer width of 1536 and a client
  // height of 800, and an 80 x 80 image gives a 100 x 100 window.
  if (iw <= 100)
    width = 100;
  else if (iw < sw)
    clientW = iw;
  else
    width = int(std::nearbyint(0.8 * sw));
  if (ih <= 100)
    height = 100;
  else if (ih < sh)
    clientH = ih;
  else
    height = int(std::nearbyint(0.8 * sh));
  form->SetBounds(form->Left(), form->Top(), width, height);
  // The client size is set after the outer bounds, so a dimension that fits the screen matches the
  // image exactly while the other keeps the value set above.
  if (clientW >= 0 || clientH >= 0)
    form->SetClientSize(clientW >= 0 ? clientW : form->ClientWidth(), clientH >= 0 ? clientH : form->ClientHeight());
  // Returns when the window closes; the unique_ptr then destroys the form.
  form->ShowModal();
}

// Starts or stops playback to match the toggle's Down state, and disables the full-size button
// while playing.
void TOpenVexlaneDialog::PlayClick() {
  const bool down = fPlayButton->Down();
  if (down) {
    auto* settings = VXGetGlobalSettings();
    // While playing, each thumbnail takes the viewer's size less the system edge on both sides,
    // with no borders. The sizes stay enlarged after release until PreviewFile restores them.
    fVexlaneMView->SetThumbWidth(fVexlaneMView->Width() - 2 * settings->EdgeX());
    fVexlaneMView->SetThumbHeight(fVexlaneMView->Height() - 2 * settings->EdgeY());
    fVexlaneMView->SetHorizBorder(0);
    fVexlaneMView->SetVertBorder(0);
  }
  fVexlaneMView->SetPlaying(down);
  fPreviewButton->SetEnabled(!down);
}

// Checking the box previews the current selection through SelectionChanged. Clearing it empties
// the labels and both viewers, resets the zoom to 100 and disables the zoom and full-size
// controls.
void TOpenVexlaneDialog::PreviewCheckClick() {
  if (fPreviewCheck->Checked()) {
    SelectionChanged();
    return;
  }
  ShowImageInfo(nullptr);
  fVexlaneView->Blank();
  PreviewBackground(fVexlaneView);
  fVexlaneView->SetZoom(100);
  fVexlaneMView->Clear();
  PreviewBackground(fVexlaneMView);
  fVexlaneMView->SetVisible(false);
  fPreviewButton->SetEnabled(false);
  fZoomComboBox->SetEnabled(false);
}

// Records the selected frame, storing a negative index as 0, and updates the description. A
// negative index clears the description, and an index past the last frame leaves it unchanged.
void TOpenVexlaneDialog::FrameSelected(int32_t Index) {
  SetSelectedFrame(Index < 0 ? 0 : Index);
  TVexlaneMIO* mio = fVexlaneMView->GetMIO();
  if (Index < mio->ParamsCount()) ShowImageInfo(Index >= 0 ? mio->GetParams(Index) : nullptr);
}

// Runs when every thumbnail is displayed and shows the selected frame's parameters; with no
// selection, or no parameters for it, the labels stay as they are.
void TOpenVexlaneDialog::AllDisplayed() {
  const int32_t sel = fVexlaneMView->SelectedImage();
  if (sel < 0) return;
  if (TIOParamsVals* p = fVexlaneMView->GetMIO()->GetParams(sel)) ShowImageInfo(p);
}
