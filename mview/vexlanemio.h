// TVexlaneMIO: the multi-frame I/O component of a thumbnail viewer. Beside
// the viewer's images it keeps one I/O parameter object per image, so that
// what a reader learned about a frame travels with that image; the list
// follows every insert, delete, move, swap and group move of the viewer
// through its bitmap-change callback. It also holds the shared conventions of
// the multi-frame loads and saves: progress per frame, the abort flag, the
// insertion position, the resolution fix-up and square pixels.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/vxdefs.h"
#include "gui/component.h"
#include "gui/graphics_types.h"
#include "io/acquire_hooks.h"
#include "io/dialog_hooks.h"
#include "io/vexlaneio.h"

class TBitmap;
class TCanvas;
class TFont;
class TIOParamsVals;
class TPrinter;
class TVXBitmap;
class TVXView;
class TVexlaneMView;
class TIOPrintPreviewParams;
class TStream;
struct TVXGIFIndex;

// Image-index codes for groups of images.
constexpr int32_t VXM_ALL_IMAGES = -7;
constexpr int32_t VXM_SELECTED_IMAGES = -9;

// Weighs what showing every frame of the GIF at the stream's position
// allocates, before anything is decoded: each frame, and for an animation
// the canvas (the logical screen, widened to the largest frame) and a
// picture of its size for every frame; for a file of one frame, the frame
// and its picture. Raises EVXLoadLimitExceeded when that is more than
// MaxLoadPixels. A file whose frames or screen are damage (beyond the pixel
// limit, a screen its data or frames cannot cover) is left to the reads
// that meet the damage. Index is filled by a walk over the stream's blocks;
// the stream's position is kept.
void VXWeighGIFFrames(TStream* Stream, TVXGIFIndex& Index);

class TVexlaneMIO : public TComponent {
 public:
  using TNotifyEvent = std::function<void(void* Sender)>;
  using TVXAcquireBitmapEvent =
      std::function<void(void* Sender, TVXBitmap* ABitmap, int32_t DpiX, int32_t DpiY, bool& Handled)>;
  using TVXAfterAcquireBitmapEvent = std::function<void(void* Sender, int32_t index)>;
  using TVXDoPreviewsEvent = std::function<void(void* Sender, bool& Handled)>;

  explicit TVexlaneMIO(TComponent* Owner = nullptr);
  ~TVexlaneMIO() override;
  TVexlaneMIO(const TVexlaneMIO&) = delete;
  TVexlaneMIO& operator=(const TVexlaneMIO&) = delete;

  // ---- attachment ----
  TVexlaneMView* AttachedMView() const { return fVexlaneMView; }
  // Only a thumbnail viewer: another viewer raises EVXException "Invalid
  // class typecast" and leaves the component as it was. Parameter objects
  // are added until there are as many as the viewer has images; surplus ones
  // stay.
  void SetAttachedMView(TVXView* Value);

  // ---- parameter list ----
  // nullptr outside 0 .. ParamsCount() - 1.
  TIOParamsVals* GetParams(int32_t idx) const;
  int32_t ParamsCount() const { return int32_t(fParams.size()); }
  // Image 0's compression options copied into every other image's.
  void DuplicateCompressionInfo();
  // The viewer's Update, then its ImageChange.
  void Update();

  // ---- progress and aborting ----
  bool Aborting() const { return fAborting; }
  void SetAborting(bool Value);
  // OnProgress with 100, then OnFinishWork.
  virtual void DoFinishWork();
  // The progress of frame i (from 0) of n, after it is done: trunc(i x (100 /
  // n)).
  void DoFrameProgress(int32_t i, int32_t n);
  // Where a load inserts its first frame: the selected image, else the end.
  int32_t InsertionIndex() const;
  // A resolution below 2 in Params becomes the settings' default.
  static void FixResolution(TIOParamsVals& Params);
  // With AutoAdjustDPI, Bitmap is made square-pixelled by Params' resolution
  // (FilteredAdjustDPI: resampled with a filter), Params following it.
  void AdjustSquarePixels(TVXBitmap* Bitmap, TIOParamsVals& Params);
  const std::string& LoadingFileName() const { return fLoadingFileName; }
  const std::string& LastFilename() const { return fLastFilename; }
  // Marks the start and the end of a load of FileName.
  void BeginFileLoad(const std::string& FileName);
  void EndFileLoad();

  // ---- acquisition (mview/vexlanemio_acquire.cpp) ----
  // Through the acquisition library (io/acquire_hooks.h), whose objects the
  // component owns, made on first use: without that library these raise
  // EVXException naming it (Acquire answers false instead).
  TVXAcquireParams* AcquireParams();
  TVXTwainParams* TwainParams();
  TVXDcimAcquire* DCIMParams();
  // The WIA client, made on first use; its progress goes to OnProgress, and
  // setting Aborting stops its transfer.
  virtual TVXWia* GetWIAParams();
  TVXWia* WIAParams() { return GetWIAParams(); }
  // Connects the front end to the component's TWAIN parameters and camera
  // folders, and with bIncludeWIA to its WIA client.
  void InitializeAcquireSource(bool bIncludeWIA);
  // The user picks a source among Apis (empty: all three).
  bool SelectAcquireSource(TVXAcquireApis Apis);
  // By interface and index (32-bit integer) or name (string).
  bool SetAcquireSource(TVXAcquireApi Api, const TVXVariant& Location);
  TVXAcquireSource SelectedAcquireSource();
  // Every page the selected source gives becomes an image of the viewer,
  // inserted in their order from the selected image on (else at the end).
  // True at once, doing nothing, while a modeless acquisition is open;
  // never raises: a failure answers false.
  bool Acquire();
  // A modeless TWAIN acquisition through the viewer's window: its pages
  // are inserted as Acquire inserts them, on the thread that runs the
  // viewer's message loop, until TwainAcquireClose or the source closes
  // (DoAcquireClose). False without a viewer, while one is open, or when
  // the source cannot be opened.
  bool TwainAcquireOpen();
  bool AcquireOpen() { return TwainAcquireOpen(); }
  void TwainAcquireClose();
  void AcquireClose() { TwainAcquireClose(); }
  // One acquired page: OnAcquireBitmap first; unless it took the page
  // (Handled), or without a viewer, an empty image is inserted, IOParams
  // pointed at its parameters (which the acquisition then fills), the page
  // stored in it (with square pixels under AutoAdjustDPI) with a delay of
  // 100 ms, and OnAfterAcquireBitmap told its index.
  virtual void DoAcquireBitmap(TVXBitmap* ABitmap, TIOParamsVals*& IOParams, int32_t DpiX, int32_t DpiY);
  // The source ended the modeless acquisition: OnAcquireClose.
  virtual void DoAcquireClose();

  // ---- dialogs (mview/vexlanemio_dialogs.cpp) ----
  // The save-parameters preview dialog (pages pp) on the viewer's current
  // image with the parameters of image idx; VXM_ALL_IMAGES shows image 0's
  // and afterwards copies its compression options to every image,
  // VXM_SELECTED_IMAGES takes the selected image (the frame shown in
  // mdSingle). True when OnDoPreviews took over (Handled) or the dialog
  // closed with OK; false without an image to show, for an index past the
  // images, or when pp leaves no page. Raises EVXException when the
  // dialogs library is not linked.
  bool DoPreviews(int32_t idx = VXM_ALL_IMAGES, TPreviewParams pp = ppAUTO);
  // The open dialog; the chosen name (with MultiSelect every chosen name,
  // joined by "|"), or "" when cancelled. A non-empty Filter is shown as
  // given; an empty Title keeps the dialog's own. Raises EVXException when
  // the dialogs library is not linked.
  std::string ExecuteOpenDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                bool MultiSelect, const std::string& Title, const std::string& Filter,
                                int32_t DefaultFilter, int32_t LimitToFileType);
  // With no folder, name, extended filters or filter, and filter index 0.
  std::string ExecuteOpenDialog(const std::string& Title = "", int32_t DefaultFilter = 0,
                                int32_t LimitToFileType = -1, bool AlwaysAnimate = false, bool MultiSelect = false);
  // The save dialog attached to this component: it lists the formats that
  // hold several frames, and its options button opens DoPreviews.
  std::string ExecuteSaveDialog(const std::string& InitialDir, const std::string& InitialFileName,
                                bool AlwaysAnimate, int32_t FilterIndex, const std::string& ExtendedFilters,
                                const std::string& Title, const std::string& Filter, int32_t DefaultFilter,
                                int32_t LimitToFileType);
  std::string ExecuteSaveDialog(const std::string& Title = "", int32_t DefaultFilter = 0,
                                int32_t LimitToFileType = -1, bool AlwaysAnimate = false);

  // ---- multi-frame loads (mview/vexlanemio_load.cpp) ----
  // Every frame becomes an image of the viewer, inserted from the insertion
  // position on; false without a viewer or when the file is damaged (the
  // frames before the damage stay).
  bool LoadFromFile(const std::string& FileName, bool bCheckUnknown = true);
  bool LoadFromFileFormat(const std::string& FileName, int32_t FileFormat);
  bool LoadFromFileAuto(const std::string& FileName);
  // Names separated by "|"; with LoadWhenViewed each becomes an empty image
  // that the viewer loads when it shows it.
  void LoadFromFiles(const std::string& FileName, bool AutoDetect, bool LoadWhenViewed);
  bool LoadFromURL(const std::string& URL);
  bool LoadFromStream(TStream* Stream);
  bool LoadFromStreamFormat(TStream* Stream, int32_t FileFormat);
  void LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format = 0);
  bool LoadFromFileGIF(const std::string& FileName);
  bool LoadFromStreamGIF(TStream* Stream);
  bool LoadFromFileTIFF(const std::string& FileName);
  bool LoadFromStreamTIFF(TStream* Stream);
  bool LoadFromFileICO(const std::string& FileName);
  bool LoadFromStreamICO(TStream* Stream);
  bool LoadFromFileDCX(const std::string& FileName);
  bool LoadFromStreamDCX(TStream* Stream);
  bool LoadFromFileDICOM(const std::string& FileName);
  bool LoadFromStreamDICOM(TStream* Stream);
  bool LoadFromFileAVI(const std::string& FileName);
  // Every frame of a video through the acquisition library's media player;
  // false, with Aborting set, without FFmpeg or that library, or for a file
  // the player cannot open.
  bool LoadFromMediaFile(const std::string& FileName);

  // ---- multi-frame saves (mview/vexlanemio_save.cpp) ----
  // All images, or the selected ones with SelectedOnly, as the frames of one
  // file; Aborting tells a failure. The format comes from the extension;
  // one that holds a single image writes nothing.
  void SaveToFile(const std::string& FileName, bool SelectedOnly = false);
  void SaveToFileGIF(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamGIF(TStream* Stream, bool SelectedOnly = false);
  void SaveToFileTIFF(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamTIFF(TStream* Stream, bool SelectedOnly = false);
  void SaveToFileICO(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamICO(TStream* Stream, bool SelectedOnly = false);
  void SaveToFileDCX(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamDCX(TStream* Stream, bool SelectedOnly = false);
  void SaveToFileDICOM(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamDICOM(TStream* Stream, bool SelectedOnly = false);
  void SaveToFilePS(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamPS(TStream* Stream, bool SelectedOnly = false);
  void SaveToFilePDF(const std::string& FileName, bool SelectedOnly = false);
  void SaveToStreamPDF(TStream* Stream, bool SelectedOnly = false);
  // Codec: a four-character code ("DIB ", "MJPG"), empty to ask the
  // compression dialog. Neither clears Aborting nor calls DoFinishWork.
  void SaveToFileAVI(const std::string& FileName, const std::string& Codec, bool SelectedOnly = false);

  // ---- printing (thumbsheets.cpp); lengths in inches ----
  // Image ImageIndex at (x, y) in Width x Height on PrtCanvas, at the
  // image's own resolution.
  void PrintImagePos(int32_t ImageIndex, TCanvas* PrtCanvas, double x, double y, double Width, double Height,
                     double GammaCorrection);
  // Whole images, one per page, placed as the I/O component's PrintImage
  // places them (PrtCanvas nullptr: the printer's canvas). ImageIndex
  // VXM_ALL_IMAGES prints every image, VXM_SELECTED_IMAGES the selected ones
  // (the frame shown in mdSingle). The printer starts a new page before
  // every image but the first; the caller starts and ends the document.
  void PrintImage(int32_t ImageIndex, TCanvas* PrtCanvas, double MarginLeft, double MarginTop, double MarginRight,
                  double MarginBottom, TVXVerticalPos VerticalPos, TVXHorizontalPos HorizontalPos, TVXSize Size,
                  double SpecWidth, double SpecHeight, double GammaCorrection);
  // Opens the multi-image print dialog on the attached viewer's images with
  // PrintPreviewParams (PrintThumbnails set first with ThumbnailPrinting).
  // With ResetPrinter the current printer is selected again first; without a
  // printer the message box "The Print Preview could not be displayed
  // because a printer has not been configured on this computer." is shown
  // and the answer is false. True when the dialog printed.
  bool DoPrintPreviewDialog(const std::string& TaskName = "", bool PrintAnnotations = false,
                            const std::string& Caption = "", bool ThumbnailPrinting = false);
  // Sheets of Columns x Rows cells on the printer, a new page after every
  // full sheet; the caller starts and ends the document. Without a printer
  // raises EVXException "No printer is configured".
  void PrintImages(int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace, bool PrintSelected,
                   double MarginLeft, double MarginTop, double MarginRight, double MarginBottom, bool DrawBox,
                   bool DrawText, bool DrawShadow, TColor BoxColor);
  // Sheet iPageNo (from 0) of the printer's page (PrinterObj nullptr: the
  // application's printer) drawn without texts into DestBitmap, scaled to fit
  // MaxBitmapWidth - 5 x MaxBitmapHeight - 5, with the margins dotted in
  // silver. A page of no pixels or a maximum below 6 leaves it unchanged.
  void PreviewPrintImages(TBitmap* DestBitmap, int32_t MaxBitmapWidth, int32_t MaxBitmapHeight,
                          TPrinter* PrinterObj, int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace,
                          bool PrintSelected, double MarginLeft, double MarginTop, double MarginRight,
                          double MarginBottom, bool DrawBox, bool DrawText, bool DrawShadow, TColor BoxColor,
                          int32_t iPageNo);
  // Sheets of iImageWidth x iImageHeight pixels (lengths in pixels) saved as
  // image files of the type of sFilename's extension: sheet iPageNo into
  // sFilename, or with iPageNo < 0 every sheet, the second and later ones
  // named with "_2", "_3", ... before the extension. Raises EVXException
  // "Unable to save to <name>" when a sheet cannot be written (the sheets
  // before it stay).
  void PrintImagesToFile(const std::string& sFilename, int32_t iJpegQuality, int32_t iImageWidth,
                         int32_t iImageHeight, int32_t iColumns, int32_t iRows, int32_t iHorzSpace,
                         int32_t iVertSpace, bool bPrintSelectedOnly, int32_t iHorzMargin, int32_t iVertMargin,
                         bool bDrawBox, bool bDrawText, bool bDrawShadow, TColor BackgroundColor, TColor BoxColor,
                         int32_t iPageNo);

  // ---- properties ----
  bool SimplifiedParamsDialogs() const { return fSimplifiedParamsDialogs; }
  void SetSimplifiedParamsDialogs(bool Value) { fSimplifiedParamsDialogs = Value; }
  TIOPreviewsParams PreviewsParams() const { return fPreviewsParams; }
  void SetPreviewsParams(TIOPreviewsParams Value) { fPreviewsParams = Value; }
  TFont* PreviewFont() const { return fPreviewFont.get(); }
  bool PreviewFontEnabled() const { return fPreviewFontEnabled; }
  void SetPreviewFontEnabled(bool Value) { fPreviewFontEnabled = Value; }
  bool AutoAdjustDPI() const { return fAutoAdjustDPI; }
  void SetAutoAdjustDPI(bool Value) { fAutoAdjustDPI = Value; }
  bool FilteredAdjustDPI() const { return fFilteredAdjustDPI; }
  void SetFilteredAdjustDPI(bool Value) { fFilteredAdjustDPI = Value; }
  TVXDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TVXDitherMethod Value) { fDefaultDitherMethod = Value; }
  bool ResetPrinter() const { return fResetPrinter; }
  void SetResetPrinter(bool Value) { fResetPrinter = Value; }
  TVXDialogsMeasureUnit DialogsMeasureUnit() const { return fDialogsMeasureUnit; }
  void SetDialogsMeasureUnit(TVXDialogsMeasureUnit Value) { fDialogsMeasureUnit = Value; }
  bool NativePixelFormat() const { return fNativePixelFormat; }
  void SetNativePixelFormat(bool Value) { fNativePixelFormat = Value; }
  TResampleFilter PrintingFilterOnSubsampling() const { return fPrintingFilterOnSubsampling; }
  void SetPrintingFilterOnSubsampling(TResampleFilter Value) { fPrintingFilterOnSubsampling = Value; }
  bool AllowMalformedPages() const { return fAllowMalformedPages; }
  void SetAllowMalformedPages(bool Value) { fAllowMalformedPages = Value; }
  int32_t TwainNextToInsert() const { return fTwainNextToInsert; }
  const std::string& ProxyAddress() const { return fProxyAddress; }
  void SetProxyAddress(const std::string& Value) { fProxyAddress = Value; }
  const std::string& ProxyUser() const { return fProxyUser; }
  void SetProxyUser(const std::string& Value) { fProxyUser = Value; }
  const std::string& ProxyPassword() const { return fProxyPassword; }
  void SetProxyPassword(const std::string& Value) { fProxyPassword = Value; }
  std::string VexlaneVersion() const { return "6.0.0"; }
  void SetVexlaneVersion(const std::string&) {}
  TIOPrintPreviewParams* PrintPreviewParams() const { return fPrintPreviewParams.get(); }

  // ---- events ----
  TVXProgressEvent OnProgress;
  TVXAcquireBitmapEvent OnAcquireBitmap;
  TNotifyEvent OnAcquireClose;
  TVXAfterAcquireBitmapEvent OnAfterAcquireBitmap;
  TNotifyEvent OnFinishWork;
  TVXDoPreviewsEvent OnDoPreviews;

 protected:
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  struct TSheetState;
  // The sheets' layout: sheets from PageNo on (one sheet with OnePage, no
  // page break then) on Canvas at DpiX x DpiY dots per inch.
  void DoPrintImages(TCanvas* Canvas, int32_t DpiX, int32_t DpiY, double PageWidth, double PageHeight, bool OnePage,
                     int32_t Columns, int32_t Rows, double HorizSpace, double VertSpace, bool PrintSelected,
                     double MarginLeft, double MarginTop, double MarginRight, double MarginBottom, bool DrawBox,
                     bool DrawText, bool DrawShadow, TColor BoxColor, int32_t PageNo);
  // Image idx in the next cell of the sheet.
  void PrintImageCell(TSheetState& State, int32_t idx);
  void BitmapChange(bool Destroying);
  // The acquisition objects, made on the first call.
  TVXIOAcquisition& Acquisition();
  // What the engines call with each page: DoAcquireBitmap.
  TVXIOPageReceiver PageReceiver();
  void InsertParams(int32_t idx);
  void Detach();
  // The frame loops of mview/vexlanemio_load.cpp and _save.cpp.
  bool LoadPages(TStream* Stream, int32_t FileType);
  bool LoadFileWith(const std::string& FileName, bool (TVexlaneMIO::*StreamLoad)(TStream*));
  void SaveFrames(TStream* Stream, int32_t FileType, bool SelectedOnly);
  void SaveFileWith(const std::string& FileName, bool SelectedOnly,
                    void (TVexlaneMIO::*StreamSave)(TStream*, bool));

  TVexlaneMView* fVexlaneMView = nullptr;
  void* fVexlaneMViewBitmapChangeHandle = nullptr;
  std::vector<TIOParamsVals*> fParams;  // owned
  bool fSimplifiedParamsDialogs = true;
  TIOPreviewsParams fPreviewsParams{};
  std::unique_ptr<TFont> fPreviewFont;
  bool fPreviewFontEnabled = false;
  int32_t fTwainNextToInsert = 0;
  bool fAutoAdjustDPI = false;
  bool fFilteredAdjustDPI = false;
  TVXDitherMethod fDefaultDitherMethod = vxThreshold;
  bool fResetPrinter = true;
  TVXDialogsMeasureUnit fDialogsMeasureUnit = vxduInches;
  bool fNativePixelFormat = false;
  TResampleFilter fPrintingFilterOnSubsampling = rfFastLinear;
  std::string fLoadingFileName;
  std::string fLastFilename;
  bool fAllowMalformedPages = false;
  // The acquisition objects (null until first used), and the state record
  // of an open modeless acquisition.
  std::unique_ptr<TVXIOAcquisition> fAcquisition;
  void* fgrec = nullptr;
  // A page of the running acquisition failed.
  bool fPageFailed = false;
  std::string fProxyAddress, fProxyUser, fProxyPassword;
  std::unique_ptr<TIOPrintPreviewParams> fPrintPreviewParams;
  bool fAborting = false;
};
