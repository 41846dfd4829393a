// The save dialog: the writable formats, the typed name's extension
// following the filter, the advanced button that opens the save-parameters
// dialog for the attached component, and the component's parameters put
// back when the user cancels.
#include <cctype>
#include <memory>

#include "core/settings.h"
#include "core/textutils.h"
#include "core/winchores.h"
#include "dialogs/opensavedlg.h"
#include "gui/stdctrls.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "view/vexlaneview.h"

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The extension of a path's name without its dot; empty for none.
std::string BareExt(const std::string& Path) {
  // Only the name part is searched, so a dot in a folder name is ignored. Example: "pic.v2.png"
  // gives "png", and "name." gives an empty string.
  const std::string name = VXExtractFileNameW(Path);
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The pattern list's first extension with its dot ("*.jpg;*.jpeg" gives
// ".jpg"); empty when it holds wild cards beyond the leading one, so that
// no name gets ".*".
std::string FirstExtension(const std::string& Patterns) {
  // Example: "*.*" gives ".*", which holds a wild card, so the result is empty; "*.jpg" alone
  // gives ".jpg".
  const size_t dot = Patterns.find('.');
  if (dot == std::string::npos) return std::string();
  std::string e = Patterns.substr(dot);
  const size_t semi = e.find(';');
  if (semi != std::string::npos) e.resize(semi);
  if (e.size() < 2 || e.find_first_of("*?") != std::string::npos) return std::string();
  return e;
}

// True for a multi-image I/O component or a thumbnail viewer; AdvancedClick and Execute send both
// down the multi-frame path.
bool IsMultiFrame(TComponent* C) { return dynamic_cast<TVexlaneMIO*>(C) || dynamic_cast<TVexlaneMView*>(C); }

}  // namespace

TSaveVexlaneDialog::TSaveVexlaneDialog(TComponent* AOwner) : TOpenVexlaneDialog(AOwner) {
  fShowPreview = true;
  std::string f = "JPEG Bitmap (JPG)|*.jpg";
  const TVXFileFormatInfo* gif = VXFindFileFormatInfo(2);
  // The GIF entry is added only when the format registered under this number has a write function.
  if (gif && gif->WriteFunction) f += "|CompuServe Bitmap (GIF)|*.gif";
  f +=
      "|TIFF Bitmap (TIF)|*.tif|PaintBrush (PCX)|*.pcx|Portable Network Graphics (PNG)|*.png"
      "|Windows Bitmap (BMP)|*.bmp|OS/2 Bitmap (BMP)|*.bmp|Targa Bitmap (TGA)|*.tga"
      "|Portable PixMap (PXM)|*.pxm|Portable PixMap (PPM)|*.ppm|Portable GreyMap (PGM)|*.pgm"
      "|Portable Bitmap (PBM)|*.pbm|JPEG2000 (JP2)|*.jp2|JPEG2000 Code Stream (J2K)|*.j2k"
      "|Multipage PCX (DCX)|*.dcx";
  SetFilter(f);
  // The timer calls UpdateAdvancedState every 100 ms when enabled; it starts disabled, and
  // Execute's end guard disables it again.
  fWatchTimer = new TTimer(this);
  fWatchTimer->SetEnabled(false);
  fWatchTimer->SetInterval(100);
  fWatchTimer->OnTimer = [this](void*) { UpdateAdvancedState(); };
  // Only the save dialog gives the advanced button a click handler.
  fAdvancedButton->OnClick = [this](void*) { AdvancedClick(); };
}

TSaveVexlaneDialog::~TSaveVexlaneDialog() {
  // Drops the free notification, so the attached component no longer refers to this dialog.
  if (fAttachedVexlaneIO) fAttachedVexlaneIO->RemoveFreeNotification(this);
  delete fWatchTimer;
  fWatchTimer = nullptr;
}

// Accepts only an I/O component, a multi-frame component or a view; null, or any other component,
// leaves the current attachment unchanged.
void TSaveVexlaneDialog::SetAttachedVexlaneIO(TComponent* Value) {
  if (!Value) return;
  if (!dynamic_cast<TVexlaneIO*>(Value) && !IsMultiFrame(Value) && !dynamic_cast<TVexlaneView*>(Value)) return;
  // Switching to another component releases the old one's notification; attaching the same one
  // again only registers again.
  if (fAttachedVexlaneIO && fAttachedVexlaneIO != Value) fAttachedVexlaneIO->RemoveFreeNotification(this);
  fAttachedVexlaneIO = Value;
  // With this notification, Notification below clears the pointer when the component is freed.
  Value->FreeNotification(this);
}

void TSaveVexlaneDialog::Notification(TComponent* AComponent, TOperation Operation) {
  TOpenVexlaneDialog::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == fAttachedVexlaneIO) fAttachedVexlaneIO = nullptr;
}

// Finds the parameters page and file type for the current choice. It uses the typed name's
// extension, or else the default extension; when neither matches a format, it uses the text after
// the last dot of the selected filter's pattern. Both outputs stay 0 when nothing matches.
void TSaveVexlaneDialog::GetCurrentDialogPage(TPreviewParams& Page, int32_t& FileType) const {
  Page = 0;
  FileType = 0;
  const std::string typed = BareExt(FileNameW());
  const TVXFileFormatInfo* info = nullptr;
  if (!typed.empty())
    info = VXFindFileFormatInfoByExtension(Lower(typed));
  else if (!DefaultExt().empty())
    info = VXFindFileFormatInfoByExtension(Lower(DefaultExt()));
  // Example: with no typed extension and no default extension, the filter "*.png" gives "png".
  if (!info && !fSelType.empty()) {
    const size_t dot = fSelType.rfind('.');
    if (dot != std::string::npos) info = VXFindFileFormatInfoByExtension(Lower(fSelType.substr(dot + 1)));
  }
  if (!info) return;
  Page = info->DialogPage;
  FileType = info->FileType;
}

void TSaveVexlaneDialog::UpdateAdvancedState() {
  TPreviewParams page = 0;
  int32_t type = 0;
  GetCurrentDialogPage(page, type);
  // Only a plain I/O component has its file type set here; the button is enabled exactly when a
  // page exists.
  if (auto* io = dynamic_cast<TVexlaneIO*>(fAttachedVexlaneIO)) io->Params().SetFileType(type);
  fAdvancedButton->SetEnabled(page != 0);
}

void TSaveVexlaneDialog::AdvancedClick() {
  if (!fAttachedVexlaneIO) return;
  TPreviewParams page = 0;
  int32_t type = 0;
  GetCurrentDialogPage(page, type);
  // A format with no parameters page does nothing.
  if (page == 0) return;
  if (auto* io = dynamic_cast<TVexlaneIO*>(fAttachedVexlaneIO)) {
    io->Params().SetFileType(type);
    io->DoPreviews(page);
  } else if (IsMultiFrame(fAttachedVexlaneIO)) {
    // The options of a multi-frame file are those of every frame.
    auto* mio = dynamic_cast<TVexlaneMIO*>(fAttachedVexlaneIO);
    if (!mio) mio = static_cast<TVexlaneMView*>(fAttachedVexlaneIO)->GetMIO();
    // The chosen options go to every frame of the component.
    mio->DoPreviews(VXM_ALL_IMAGES, page);
  } else if (auto* view = dynamic_cast<TVexlaneView*>(fAttachedVexlaneIO)) {
    view->IO()->Params().SetFileType(type);
    view->IO()->DoPreviews(page);
  }
}

void TSaveVexlaneDialog::TypeChanged() {
  UpdateTypedExtension();
  UpdateAdvancedState();
  TOpenVexlaneDialog::TypeChanged();
}

void TSaveVexlaneDialog::UpdateTypedExtension() {
  // Without a window no dialog is showing, so there is no edit box to change.
  if (!FHandle) return;
  std::string n = VXExtractFileNameW(GetCurrentSpec());
  // An empty box stays empty: a bare extension would name a hidden file.
  if (n.empty()) return;
  const size_t dot = n.find('.');
  // Everything from the first dot on is replaced. Example: "my.photo.png" with the filter "*.jpg"
  // becomes "my.jpg", while a filter with wild cards leaves just "my".
  if (dot != std::string::npos) n.resize(dot);
  n += FirstExtension(fSelType);
  const std::string text = fAnsiRun ? VXUTF8ToAnsi(n) : n;
  // CDM_SETCONTROLTEXT goes to the system dialog, the parent of this child window, and edt1 is its
  // file name box; an ANSI run needs ANSI text.
  SendMessageW(GetParent(FHandle), CDM_SETCONTROLTEXT, WPARAM(edt1), reinterpret_cast<LPARAM>(text.c_str()));
}

// Runs the system save dialog once and returns whether the user confirmed; on cancel, the attached
// component's parameters are restored.
bool TSaveVexlaneDialog::Execute() {
  // 1. Where the attached component's parameters are kept during the run.
  TIOParamsVals kept(nullptr);
  if (OnCreateCustomControls) OnCreateCustomControls(this);
  // However the run ends: the end event, the panels leave the dialog, the
  // poll stops.
  struct TEnd {
    TSaveVexlaneDialog* D;
    // Runs at every exit after this point, including the early return when a multi-frame component
    // has no first frame.
    ~TEnd() {
      if (D->OnDestroyCustomControls) D->OnDestroyCustomControls(D);
      D->fWatchTimer->SetEnabled(false);
      D->DetachPanels();
    }
  } end{this};
  const bool preview = (fExOptions & VXSaveDlgOptBit(sdShowPreview)) != 0;
  fShowPreview = preview;
  // Without a preview one template is used; with a preview, the large size picks its own template.
  if (!preview)
    FTemplate = "IDD_VXTEMPLATE1";
  else
    FTemplate = PreviewSize() == vxspLarge ? "IDD_VXTEMPLATE2" : "IDD_VXTEMPLATE";
  if (AutoSetFilter()) SetFilter(BuildStrFilter(AutoSetFilterFileType(), IsMultiFrame(fAttachedVexlaneIO)));
  // Visible only with an attached component and the advanced option.
  fAdvancedButton->SetVisible(fAttachedVexlaneIO && (fExOptions & VXSaveDlgOptBit(sdShowAdvanced)));
  SetPreviewCaptions();
  fAdvancedButton->SetBounds(ShowPlacesBar() ? 474 : 333, 0, 75, 23);
  fPreviewCheck->SetVisible(preview);

  // 8. The parameters that Cancel puts back.
  TIOParamsVals* target = nullptr;
  if (auto* io = dynamic_cast<TVexlaneIO*>(fAttachedVexlaneIO)) {
    target = &io->Params();
  } else if (IsMultiFrame(fAttachedVexlaneIO)) {
    auto* mio = dynamic_cast<TVexlaneMIO*>(fAttachedVexlaneIO);
    if (!mio) mio = static_cast<TVexlaneMView*>(fAttachedVexlaneIO)->GetMIO();
    // A multi-frame component keeps the first frame's parameters; when there are none, the run
    // ends with false before the dialog opens.
    target = mio->GetParams(0);
    if (!target) return false;
  } else if (auto* view = dynamic_cast<TVexlaneView*>(fAttachedVexlaneIO)) {
    target = &view->IO()->Params();
  }
  if (target) kept.Assign(*target);

  UpdateAdvancedState();
  // The ANSI function is used when the settings report a non-Unicode system.
  const bool ansi = !VXGetGlobalSettings()->UnicodeOS();
  const bool result = RunSystemDialog(ansi ? GetSaveFileNameA : GetSaveFileNameW, ansi);
  // Any false result, cancel included, puts back the parameters kept before the run.
  if (!result && target) target->Assign(kept);
  const std::string name = FileNameW();
  // A name without an extension gets the selected filter's first extension; for example, "photo"
  // with "*.png" becomes "photo.png".
  if (!name.empty() && BareExt(name).empty()) SetFileNameW(name + FirstExtension(fSelType));
  return result;
}

// ---- the I/O component's save dialog ----

namespace {

// Adapts the save dialog to the I/O component's file-dialog interface; it owns the dialog and
// forwards each call to it.
class TSaveDialogSeam final : public TVXIOFileDialog {
 public:
  explicit TSaveDialogSeam(TComponent* Owner) : fDialog(std::make_unique<TSaveVexlaneDialog>(Owner)) {}
  void Setup(const TVXFileDialogSetup& V) override {
    VXApplyFileDialogSetup(*fDialog, V);
    fDialog->SetAttachedVexlaneIO(V.AttachedVexlaneIO);
    fDialog->SetShowFormats(V.ShowFormats);
  }
  bool Execute() override { return fDialog->Execute(); }
  std::string FileNameW() const override { return fDialog->FileNameW(); }
  int32_t SelectedFrame() const override { return fDialog->SelectedFrame(); }
  std::vector<std::string> FileNames() const override { return VXDialogFileNames(*fDialog); }

 private:
  std::unique_ptr<TSaveVexlaneDialog> fDialog;
};

}  // namespace

void VXRegisterSaveDialogSeam() {
  // Installs a factory in the hooks, so that CreateSaveDialog returns this adapter around a new
  // save dialog.
  VXIODialogHooks.CreateSaveDialog = [](TComponent* Owner) -> std::unique_ptr<TVXIOFileDialog> {
    return std::make_unique<TSaveDialogSeam>(Owner);
  };
}
