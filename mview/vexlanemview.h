// TVexlaneMView: the thumbnail viewer. It holds a list of images, one record
// (TVXImageInfo) per image in display order, whose pixels live in two image
// stores: "ILIST" keeps the images themselves, "ICACHE" the drawn cell bitmaps.
// Images are inserted, appended, split from a grid picture, deleted, selected
// and loaded by file name, stream or URL; the multi-frame I/O component
// (TVexlaneMIO) keeps one parameter set per image in step with the list
// through the bitmap-change callbacks and the last-operation report.
//
// Visible images load in the background (thumbloader.h: a dispatcher thread
// feeding up to ThreadPoolSize loaders), or synchronously on the calling
// thread (LoadImageNow); both under the loader lock fThreadCS, a recursive
// mutex that every read of a record's store handles holds.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/softshadow.h"
#include "core/vxdefs.h"
#include "gui/graphics.h"
#include "io/vexlaneio.h"
#include "proc/transition_hooks.h"
#include "view/background.h"
#include "view/gestures.h"
#include "view/viewparams.h"
#include "view/vxview.h"

class TBitmap;
class TCanvas;
class TFont;
class TPicture;
class TStream;
class TTimer;
class TVXBitmap;
class TVXVirtualImageList;
class TVexlaneIO;
class TVexlaneProc;
class TVexlaneMIO;
class TVXCachedIconList;
class TVXTransitionEffects;
struct GESTUREINFO;
class TVXStarter;
class TVexlaneView;
class TVXAnimation;
struct TVXOnDemandFile;

// What a cell shows.
enum TVXSourceType : uint8_t { vxstDefault, vxstFileIcon, vxstFolderIcon, vxstCustomImage };
// How images enter "ILIST" (see SetVXBitmapEx).
enum TVXStoreType : uint8_t { vxtNormal, vxtThumb, vxtFastThumb };
// Cell styles.
enum TVXMStyle : uint8_t { vxmsFlat, vxmsACD, vxmsFlatAndWide };
enum TVXMDisplayMode : uint8_t { mdGrid, mdSingle };
// Which text of a cell.
enum TVXMTextPos : uint8_t { vxmtpTop, vxmtpBottom, vxmtpInfo };
// Which end of a text too long for its cell survives.
enum TVXMTruncSide : uint8_t { vxmtsLeft, vxmtsRight };
// The size shell icons are drawn at.
enum TVXVexlaneMViewIconSize : uint8_t { vxicStandardSize, vxicDoubleSize, vxicStretchHD, vxicStretchAll };
// What just ended when OnAfterEvent fires.
enum TVXAfterEvent : uint8_t { vxaeMouseDown, vxaeMouseUp, vxaeKeyDown, vxaeKeyUp, vxaePaint };
// The default texts of a cell inserted by file name.
enum TVXVexlaneMViewDefaultText : uint8_t {
  vxdtNone,
  vxdtFilename,
  vxdtFilenameNoExt,
  vxdtFilePath,
  vxdtImageDimensions,
  vxdtImageDimAndSize,
  vxdtFileSize,
  vxdtFileCreateDate,
  vxdtFileCreateDateTime,
  vxdtFileCreateDateAndSize,
  vxdtFileEditDate,
  vxdtFileEditDateTime,
  vxdtFileEditDateAndSize,
  vxdtFileType
};
// Options of the thumbnails (bit 0 first).
enum TVXMThumbnailOptionsExItem : uint8_t {
  vxtxCenterThumbnailColumn,
  vxtxShowIconForUnknownFormat,
  vxtxShowIconWhileLoading,
  vxtxShowShadowForIcons,
  vxtxShowShadowForFolders,
  vxtxEnableInternalIcons,
  vxtxStretchSmallImages
};
using TVXMThumbnailOptionsEx = uint8_t;
constexpr TVXMThumbnailOptionsEx VXThumbOpt(TVXMThumbnailOptionsExItem i) { return TVXMThumbnailOptionsEx(1u << i); }
// What the mouse and the keys do (bit 0 first).
enum TVXMMouseInteractItems : uint8_t { mmiScroll, mmiSelect };
using TVXMMouseInteract = uint8_t;
enum TVXMKeyInteractItems : uint8_t { mkiMoveSelected };
using TVXMKeyInteract = uint8_t;
// Multi-selection options (bit 0 first).
enum TVXMMultiSelectionOption : uint8_t {
  vxmoRegion,
  vxmoSelectOnMouseUp,
  vxmoLeaveOneSelected,
  vxmoRegionOnShift,
  vxmoOptimizeForDragging,
  vxmoSelectOnRightClick
};
using TVXMMultiSelectionOptions = uint8_t;
constexpr TVXMMultiSelectionOptions VXMultiOpt(TVXMMultiSelectionOption o) {
  return TVXMMultiSelectionOptions(1u << o);
}

// Checkboxes of the cells: never, while the pointer is over the cell (and
// on the selected cell), always; and where in the cell they sit.
enum TVXMCheckboxType : uint8_t { vxcbNone, vxcbShowOnHover, vxcbAlways };
enum TVXMCheckboxPos : uint8_t { vxcpTopLeft, vxcpTopRight, vxcpBottomLeft, vxcpBottomRight };
// Moves of the selection (SelectSeek).
enum TVXSeek : uint8_t { iskLeft, iskRight, iskUp, iskDown, iskFirst, iskLast, iskPagDown, iskPagUp };

// The thumbnail viewer's touch gestures: a pinch zooms the cells, a pan
// scrolls the grid. Both start switched off.
class TVXMViewerGestures {
 public:
  TVXMViewerGestures();
  TVXMViewerGestures(const TVXMViewerGestures&) = delete;
  TVXMViewerGestures& operator=(const TVXMViewerGestures&) = delete;
  TVXGesturePanOptions* Pan() { return &fPan; }
  TVXGestureZoomOptions* Zoom() { return &fZoom; }
  bool Enabled() const { return fPan.Enabled() || fZoom.Enabled(); }

 private:
  TVXGesturePanOptions fPan;
  TVXGestureZoomOptions fZoom;
};

// Sort keys.
enum TVXVexlaneMViewSortBy : uint8_t {
  vxsbFilename,
  vxsbTopText,
  vxsbBottomText,
  vxsbInfoText,
  vxsbImageSize,
  vxsbFilenameWithoutPath,
  vxsbFileExtension,
  vxsbFileSize,
  vxsbCreateDate,
  vxsbEditDate,
  vxsbFileType,
  vxsbCustom,
  vxsbNone
};

// The drives folder's entry name, shown under the drives folder's own name.
constexpr const char* VXF_DRIVES_FOLDER = "VXF_DRIVES_FOLDER";

// The grid's pixel limits. Cell sides (at any zoom), borders, gaps and the
// text block are kept within VXM_MAX_CELL_EXTENT, cell positions and the grid
// extent within VXM_MAX_GRID_EXTENT, so that a position plus a few sides and
// borders never leaves 32 bits, whatever a caller or a damaged snapshot sets.
constexpr int32_t VXM_MAX_CELL_EXTENT = 1 << 24;
constexpr int32_t VXM_MAX_GRID_EXTENT = 1 << 30;
// A side, border or gap brought within +-VXM_MAX_CELL_EXTENT (NaN gives 0).
int32_t VXClampCellExtent(double v);
// The drives folder's display name.
std::string VXDrivesFolderDisplayName();

// The part of Text after its last "/", "\" or ":"; with bStripLnk a final
// ".LNK" (any case) is removed; the drives folder's entry name becomes its
// display name; an empty result gives Text itself.
std::string VXGetDisplayName(const std::string& Text, bool bStripLnk);
// The macro text of a default-text choice ("" for vxdtNone).
std::string VXDefaultTextMacro(TVXVexlaneMViewDefaultText Choice);

class TVexlaneMView;

// The settings a load and its reduction to the cell follow, taken on the
// user-interface thread so that loader threads never read the viewer's
// settings while they change: the cell's image area, the store type, the
// stretching of small images, the clipping, the reduction filter and what
// the decoders are asked for.
struct TVXLoadSettings {
  int32_t BoxWidth = 0, BoxHeight = 0;
  TVXStoreType StoreType = vxtThumb;
  bool ResampleOnMinor = false;
  int32_t Clipping = 0;
  TResampleFilter Filter = rfNone;
  bool LoadExifThumbnails = true, AdjustOrientation = false;
  bool operator==(const TVXLoadSettings&) const = default;
};

// One image of the viewer. Texts may hold macros, expanded when drawn.
struct TVXImageInfo {
  TVexlaneMView* parent = nullptr;
  void* image = nullptr;       // "ILIST" handle; nullptr while not loaded
  void* cacheImage = nullptr;  // "ICACHE" handle; nullptr when none
  int32_t X = 0, Y = 0;        // cell origin in grid coordinates (layout)
  int32_t row = 0, col = 0;
  TColor Background = 0;
  std::string Filename;        // "file::n" names frame n of a multi-frame file
  int32_t ID = -1;
  double DTime = 0;            // display time, ms
  std::string TopText, BottomText, InfoText;
  TRect internalrect{0, 0, 0, 0};
  int32_t tag = 0;
  void* userPointer = nullptr;
  TVXSourceType SourceType = vxstDefault;
  bool Checked = false;
  double CreateDate = 0, EditDate = 0;
  int64_t FileSize = 0;  // 0 not known, -1 looked up and not available
  int32_t FileTypeIndex = 0;
};

class TVexlaneMView : public TVXView {
 public:
  using TVXImageEvent = std::function<void(void* Sender, int32_t idx)>;
  using TVXImageIDRequestEvent = std::function<void(void* Sender, int32_t Index, int32_t ID, TBitmap*& Bitmap)>;
  using TVXImageIDRequestExEvent = std::function<void(void* Sender, int32_t Index, int32_t ID, TVXBitmap*& Bitmap)>;
  using TVXWrongImageEvent = std::function<void(void* Sender, TVXBitmap* OutBitmap, int32_t idx, bool& Handled)>;
  using TVXAcquireBitmapEvent =
      std::function<void(void* Sender, TVXBitmap* ABitmap, int32_t DpiX, int32_t DpiY, bool& Handled)>;
  using TVXSelectionChangingEvent = std::function<void(void* Sender, bool& bAllow)>;
  using TVXViewChangeEvent = std::function<void(void* Sender, int32_t Change)>;
  using TVXDrawProgressEvent = std::function<void(void* Sender, int32_t per, int32_t idx)>;
  using TVXImageDrawEvent =
      std::function<void(void* Sender, int32_t idx, int32_t Left, int32_t Top, TCanvas* Canvas)>;
  using TVXImageDraw2Event = std::function<void(void* Sender, int32_t idx, int32_t Left, int32_t Top,
                                                const TRect& ImageRect, TCanvas* Canvas)>;
  using TVXImageDrawExEvent = std::function<void(void* Sender, int32_t idx, int32_t Left, int32_t Top,
                                                 TVXBitmap* Dest, TRect& ThumbRect)>;
  using TVXGetTextEvent = std::function<void(void* Sender, int32_t Index, TVXMTextPos Position, std::string& Text)>;
  using TVXGetTextExEvent =
      std::function<void(void* Sender, int32_t Index, TVXMTextPos Position, std::string& Text, TFont* Font,
                         TBrushStyle& BackgroundStyle, TColor& BackgroundColor, TVXMTruncSide& TruncSide)>;
  using TVXAfterEventEvent = std::function<void(void* Sender, TVXAfterEvent Event)>;

  explicit TVexlaneMView(TComponent* Owner = nullptr);
  ~TVexlaneMView() override;

  TVXViewHostKind HostKind() const override { return vxvhMView; }

  // ---- base control ----
  void Assign(TVexlaneMView* Source) { (void)Source; }
  void SetBackground(TColor Value) override;
  // The selected image's bitmap, fetched once and held until the selection
  // moves; nullptr without a selection.
  TVXBitmap* GetVXBitmap() override;
  TBitmap* GetBitmap() override;
  // The viewer as a whole has no alpha channel.
  TVXBitmap* GetAlphaChannel() override { return nullptr; }
  bool GetHasAlphaChannel() override { return false; }
  void RemoveAlphaChannel(bool Merge) override { (void)Merge; }
  void LockPaint() override;
  int32_t UnLockPaint() override;
  int32_t NPUnLockPaint() override;
  // The base's callbacks, then the last operation goes back to 0.
  void CallBitmapChangeEvents() override;
  // An attached component reads the selected image (the viewer's own DPI).
  void Update() override;

  // ---- virtual slots ----
  virtual void SetOnFinishWork(TNotifyEvent Value);
  virtual TNotifyEvent GetOnFinishWork() const { return fOnFinishWork; }
  virtual void SetOnAcquireBitmap(TVXAcquireBitmapEvent Value);
  virtual TVXAcquireBitmapEvent GetOnAcquireBitmap() const { return fOnAcquireBitmap; }
  virtual TVexlaneMIO* GetMIO();
  virtual TVexlaneProc* GetProc();
  virtual void SetScrollBars(TScrollStyle Value);
  virtual void DoViewChange(int32_t Change);
  virtual void SetMouseInteract(TVXMMouseInteract Value) { fMouseInteract = Value; }
  virtual void SetKeyInteract(TVXMKeyInteract Value) { fKeyInteract = Value; }
  virtual void SetOnProgress(TVXProgressEvent Value);
  virtual TVXProgressEvent GetOnProgress() const { return fOnProgress; }
  // Clears the queue and the look-ahead, aborts every running loader and
  // waits up to about a second for the pool to empty.
  virtual void StopBackgroundLoads();
  // Fills bitmap with the picture shown for an image that cannot be loaded.
  virtual void LoadSubstituteImage(TVXBitmap* bitmap, int32_t idx, TVXSourceType& SourceType);
  virtual void DoImageSelect(int32_t idx);
  virtual void DoImageDeselect(int32_t idx);
  void LockUpdate() override { ++fLockUpdate; }
  // Lowers the update lock (never below 0); at 0 the layout is updated with
  // the cell bitmaps dropped. The count left.
  virtual int32_t UnLockUpdate();
  void UnLockUpdateEx() override { UnLockUpdate(); }

  TVexlaneMIO* MIO() { return GetMIO(); }
  TVexlaneProc* Proc() { return GetProc(); }
  // The viewer's own single-image I/O component (loads by name and stream,
  // saves of one image); it receives OnAcquireBitmap.
  TVexlaneIO* ViewerIO() const { return fVexlaneIO; }

  // ---- image access ----
  int32_t ImageCount() const { return int32_t(fImageInfo.size()); }
  int32_t GetImageWidth(int32_t idx);
  int32_t GetImageHeight(int32_t idx);
  int32_t GetImageOriginalWidth(int32_t idx);
  int32_t GetImageOriginalHeight(int32_t idx);
  void SetImageOriginalWidth(int32_t idx, int32_t Value);
  void SetImageOriginalHeight(int32_t idx, int32_t Value);
  int32_t GetImageBitCount(int32_t idx);
  int32_t GetImageX(int32_t idx) const;
  int32_t GetImageY(int32_t idx) const;
  int32_t GetImageRow(int32_t idx) const;
  int32_t GetImageCol(int32_t idx) const;
  // Loads the image when it is not loaded and copies it into bmp. Nothing
  // out of range or when nothing can be loaded.
  void CopyToVXBitmap(int32_t idx, TVXBitmap* bmp);
  // The store's bitmap of the image (loaded when needed), lent until
  // ReleaseBitmap; nullptr out of range or when it cannot be loaded.
  TVXBitmap* GetTVXBitmap(int32_t idx);
  TBitmap* GetBitmap(int32_t idx);
  // Hands the lent bitmap back (written back with saveChanges) and clears the
  // image's cell bitmap. Nothing out of range or when none is lent.
  void ReleaseBitmap(int32_t idx, bool saveChanges);
  void SetVXBitmapEx(int32_t idx, TVXBitmap* srcImage);
  void SetVXBitmap(int32_t idx, TVXBitmap* srcImage);
  void SetImageEx(int32_t idx, TBitmap* srcImage);
  void SetImage(int32_t idx, TBitmap* srcImage);
  void SetImage(int32_t idx, int32_t width, int32_t height, TVXPixelFormat PixelFormat);
  // The inclusive rectangle (clipped at the right and bottom edges).
  void SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetImageRect(int32_t idx, TVXBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void UpdateEx(bool bUpdateCache, bool bRespositionSelection);
  void Clear();
  void ClearImageCache(int32_t idx);
  // Every cell bitmap dropped, and the icon cache emptied.
  void ClearCache();
  void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);

  // ---- list operations ----
  int32_t InsertImage(int32_t Idx);
  int32_t InsertImage(int32_t Idx, TStream* Stream);
  int32_t InsertImage(int32_t Idx, TVXBitmap* Bitmap);
  int32_t InsertImage(int32_t Idx, TBitmap* Bitmap);
  int32_t InsertImage(int32_t Idx, int32_t Width, int32_t Height, TVXPixelFormat PixelFormat);
  int32_t InsertImage(int32_t Idx, const std::string& FileName);
  int32_t InsertImage(int32_t Idx, const std::string& FileName, bool LoadOnDemand,
                      TVXVexlaneMViewDefaultText DefaultTopText, TVXVexlaneMViewDefaultText DefaultInfoText,
                      TVXVexlaneMViewDefaultText DefaultBottomText, bool bSelectIt);
  // Inserts without touching the selection; the index the record got (-1
  // when a handler of its events deleted it).
  int32_t InsertImageEx(int32_t idx);
  int32_t AppendImage();
  int32_t AppendImage(TStream* Stream);
  int32_t AppendImage(TVXBitmap* Bitmap);
  int32_t AppendImage(TBitmap* Bitmap);
  int32_t AppendImage(int32_t Width, int32_t Height, TVXPixelFormat PixelFormat);
  int32_t AppendImage2(int32_t Width, int32_t Height, TVXPixelFormat PixelFormat) {
    return AppendImage(Width, Height, PixelFormat);
  }
  int32_t AppendImage(const std::string& FileName);
  int32_t AppendImage(const std::string& FileName, bool LoadOnDemand, TVXVexlaneMViewDefaultText DefaultTopText,
                      TVXVexlaneMViewDefaultText DefaultInfoText, TVXVexlaneMViewDefaultText DefaultBottomText,
                      bool bSelectIt);
  // Cuts SourceGrid into cellWidth x cellHeight images, row by row; at most
  // maxCount when above 0. The number appended (0 for a cell side below 1).
  int32_t AppendSplit(TVXBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount);
  // False when idx is out of range.
  bool DeleteImage(int32_t idx);
  void DeleteSelectedImages();

  // ---- per-image properties ----
  std::string ImageFileName(int32_t idx) const;
  void SetImageFileName(int32_t idx, const std::string& Value);
  int32_t ImageID(int32_t idx) const;
  void SetImageID(int32_t idx, int32_t Value);
  std::string ImageTopText(int32_t idx) const;
  void SetImageTopText(int32_t idx, const std::string& Value);
  std::string ImageBottomText(int32_t idx) const;
  void SetImageBottomText(int32_t idx, const std::string& Value);
  std::string ImageInfoText(int32_t idx) const;
  void SetImageInfoText(int32_t idx, const std::string& Value);
  TColor ImageBackground(int32_t idx) const;
  void SetImageBackground(int32_t idx, TColor Value);
  int32_t ImageTag(int32_t idx) const;
  void SetImageTag(int32_t idx, int32_t Value);
  void* ImageUserPointer(int32_t idx) const;
  void SetImageUserPointer(int32_t idx, void* Value);
  double ImageDelayTime(int32_t idx) const;
  void SetImageDelayTime(int32_t idx, double Value);
  double ImageCreateDate(int32_t idx);
  void SetImageCreateDate(int32_t idx, double Value);
  double ImageEditDate(int32_t idx);
  void SetImageEditDate(int32_t idx, double Value);
  int64_t ImageFileSize(int32_t idx) const;
  void SetImageFileSize(int32_t idx, int64_t Value);
  TVXSourceType ImageSourceType(int32_t idx) const;
  // The shell's type name of the image's file; empty out of range or
  // without a file name.
  std::string GetImageFileTypeName(int32_t idx) const;
  // 2 a folder, 0 a file a registered format reads, 1 anything else (and 0
  // out of range).
  int32_t GetImageKind(int32_t idx) const;
  // The record of idx (nullptr out of range).
  const TVXImageInfo* ImageInfo(int32_t idx) const;

  // ---- loading ----
  // Synchronous load of image idx; false when it failed (the image then
  // holds its substitute).
  bool LoadImageNow(int32_t idx);
  bool CanReloadImage(const TVXImageInfo& info) const;
  // Loads FileName (or an http, https or ftp address) into image idx;
  // SourceImageIndex picks the frame of a multi-frame file.
  bool SetImageFromFile(int32_t idx, const std::string& FileName, int32_t SourceImageIndex = 0);
  bool SetImageFromStream(int32_t idx, TStream* Stream, int32_t SourceImageIndex = 0);
  // Saves image idx with its parameters (file type from the extension).
  void GetImageToFile(int32_t idx, const std::string& FileName);
  void GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat);
  // The I/O components kept open for the frames of multi-frame files.
  int32_t MultiOnDemandsCount() const { return int32_t(fMultiOnDemands.size()); }

  // ---- selection ----
  int32_t SelectedImage() const { return fSelectedItem; }
  void SetSelectedImage(int32_t idx);
  void SelectImage(int32_t idx);
  void UnSelectImage(int32_t idx);
  void ToggleSelectImage(int32_t idx);
  void DeSelect();
  void BeginSelectImages();
  void EndSelectImages();
  bool IsSelected(int32_t idx) const;
  int32_t GetMultiSelectedImages(int32_t index) const;
  int32_t MultiSelectedImagesCount() const;
  std::vector<int32_t> MultiSelectedImagesList() const;
  void MultiSelectSortList();
  void SelectAll();
  void CopySelection(TVexlaneMView* SourceMView);
  bool EnableMultiSelect() const { return fEnableMultiSelect; }
  void SetEnableMultiSelect(bool Value);
  TVXMMultiSelectionOptions MultiSelectionOptions() const { return fMultiSelectionOptions; }
  void SetMultiSelectionOptions(TVXMMultiSelectionOptions Value) { fMultiSelectionOptions = Value; }
  // Selecting adds to the multi-selection (a Ctrl gesture) while set.
  void SetMultiSelecting(bool Value) { fMultiSelecting = Value; }
  bool MultiSelecting() const { return fMultiSelecting; }
  // Selection and deselection events fire only while a user action runs.
  void SetUserAction(bool Value) { fUserAction = Value; }

  // ---- last list operation (read by bitmap-change listeners) ----
  int32_t GetLastOp() const { return fLastImOp; }
  int32_t GetLastOpIdx() const { return fLastImIdx; }
  int32_t GetLastOpP1() const { return fLastImP1; }
  std::vector<int32_t> GetLastOpGroup() const { return fLastImGroup; }

  // ---- grid and view ----
  // Columns: GridWidth -1 as many as the client width holds (at least 1
  // with images), 0 every image in one row, n > 0 n columns.
  int32_t CalcGridWidth();
  // Rows (0 without images or columns).
  int32_t CalcGridHeight();
  int32_t MaximumViewX();
  int32_t MaximumViewY();
  int32_t ViewX() const { return fViewX; }
  int32_t ViewY() const { return fViewY; }
  // The view position, clamped to 0 .. MaximumViewX() and MaximumViewY();
  // the scroll bars follow. SetViewXY does nothing before the control has
  // a parent.
  void SetViewX(int32_t Value);
  void SetViewY(int32_t Value);
  void SetViewXY(int32_t x, int32_t y);
  void CenterSelected();
  void DisplayImageAt(int32_t idx, int32_t x, int32_t y);
  // The cell overlaps the control.
  bool IsVisible(int32_t idx);
  // 0 not visible, 1 partly, 2 wholly in the client area.
  int32_t GetImageVisibility(int32_t idx);
  int32_t VWidth() const { return fVWidth; }
  int32_t VHeight() const { return fVHeight; }
  double RXScroll() const { return fRXScroll; }
  double RYScroll() const { return fRYScroll; }
  void SetGridWidth(int32_t Value);
  void SetDisplayMode(TVXMDisplayMode Value);
  void SetStyle(TVXMStyle Value);
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value);
  // Zooms the cells (per cent) keeping the columns and scaling the view; 0,
  // negative and non-finite values are ignored.
  void SetZoom(double Value);

  // ---- settings ----
  TVXStoreType StoreType() const { return fStoreType; }
  void SetStoreType(TVXStoreType Value);
  // The cell width (the text block included) and height at the current zoom.
  int32_t ThumbWidth() const;
  int32_t ThumbHeight() const;
  void SetThumbWidth(int32_t Value);
  void SetThumbHeight(int32_t Value);
  void SetThumbnailSize(int32_t width, int32_t height);
  double Zoom() const { return fZoom; }
  int32_t HorizBorder() const { return fHorizBorder; }
  void SetHorizBorder(int32_t Value);
  int32_t VertBorder() const { return fVertBorder; }
  void SetVertBorder(int32_t Value);
  TVXMStyle Style() const { return fStyle; }
  TVXMDisplayMode DisplayMode() const { return fDisplayMode; }
  int32_t GridWidth() const { return fGridWidth; }
  // The text block of vxmsFlatAndWide (0 in the other styles).
  int32_t TextBlockWidth() const;
  int32_t UpperGap() const { return fUpperGap; }
  int32_t BottomGap() const { return fBottomGap; }
  int32_t SideGap() const { return fSideGap; }
  int32_t TextMargin() const { return fTextMargin; }
  TFont* TopTextFont() const { return fTopTextFont.get(); }
  TFont* BottomTextFont() const { return fBottomTextFont.get(); }
  TFont* InfoTextFont() const { return fInfoTextFont.get(); }
  bool ShowText() const { return fShowText; }
  // Bit vxtxStretchSmallImages of ThumbnailOptionsEx.
  bool EnableResamplingOnMinor() const { return (fThumbnailOptionsEx & VXThumbOpt(vxtxStretchSmallImages)) != 0; }
  void SetEnableResamplingOnMinor(bool Value);
  int32_t ThumbnailClipping() const { return fThumbnailClipping; }
  void SetThumbnailClipping(int32_t Value);
  TResampleFilter ThumbnailResampleFilter() const { return fThumbnailResampleFilter; }
  void SetThumbnailResampleFilter(TResampleFilter Value) { fThumbnailResampleFilter = Value; }
  TResampleFilter ThumbnailDisplayFilter() const { return fThumbnailDisplayFilter; }
  bool EnableImageCaching() const { return fEnableImageCaching; }
  void SetEnableImageCaching(bool Value);
  int32_t ImageCacheSize() const { return fImageCacheSize; }
  void SetImageCacheSize(int32_t Value);
  bool ImageCacheUseDisk() const { return fImageCacheUseDisk; }
  void SetImageCacheUseDisk(bool Value);
  TVXMThumbnailOptionsEx ThumbnailOptionsEx() const { return fThumbnailOptionsEx; }
  void SetThumbnailOptionsEx(TVXMThumbnailOptionsEx Value) { fThumbnailOptionsEx = Value; }
  bool SelectedImageAlwaysVisible() const { return fSelectedImageAlwaysVisible; }
  // Switched on, it scrolls the selection into view at once.
  void SetSelectedImageAlwaysVisible(bool Value) {
    fSelectedImageAlwaysVisible = Value;
    if (Value) ScrollSelectionIntoView();
  }
  bool EnableLoadEXIFThumbnails() const { return fEnableLoadEXIFThumbnails; }
  void SetEnableLoadEXIFThumbnails(bool Value) { fEnableLoadEXIFThumbnails = Value; }
  bool EnableAdjustOrientation() const { return fEnableAdjustOrientation; }
  void SetEnableAdjustOrientation(bool Value) { fEnableAdjustOrientation = Value; }
  TScrollStyle ScrollBars() const { return fScrollBars; }
  // The platform's flat scroll bars: switched on, both bars get the range
  // 0 .. 65535 and are hidden until the next layout update shows those
  // needed.
  bool FlatScrollBars() const { return fFlatScrollBars; }
  void SetFlatScrollBars(bool Value);
  TVXMMouseInteract MouseInteract() const { return fMouseInteract; }
  TVXMKeyInteract KeyInteract() const { return fKeyInteract; }
  bool VisibleSelection() const { return fVisibleSelection; }
  int32_t SelectionWidth() const { return fSelectionWidth; }
  int32_t SelectionWidthNoFocus() const { return fSelectionWidthNoFocus; }
  bool SelectionAntialiased() const { return fSelectionAntialiased; }
  TColor SelectionColor() const { return fSelectionColor; }
  TColor ThumbnailsBackground() const { return fThumbnailsBackground; }
  TColor ThumbnailsBackgroundSelected() const { return fThumbnailsBackgroundSelected; }
  TColor ThumbnailsBorderColor() const { return fThumbnailsBorderColor; }
  int32_t ThumbnailsBorderWidth() const { return fThumbnailsBorderWidth; }
  TColor ThumbnailsInternalBorderColor() const { return fThumbnailsInternalBorderColor; }
  // The soft shadow behind images; the icon cache notices changes of its
  // enabling and radius at its next lookup.
  const TVXVSoftShadow& SoftShadow() const { return fSoftShadow; }
  TVXVSoftShadow& SoftShadow() { return fSoftShadow; }
  // The icon cache (capacity 50).
  TVXCachedIconList* IconList() const { return fIconList.get(); }
  TVXScrollBarParams& HScrollBarParams() { return fHScrollBarParams; }
  TVXScrollBarParams& VScrollBarParams() { return fVScrollBarParams; }
  TVXMouseWheelParams& MouseWheelParams() { return fMouseWheelParams; }
  int32_t ThreadPoolSize() const { return fThreadPoolSize; }
  // 0: no background loading, painting loads visible images at once.
  void SetThreadPoolSize(int32_t Value) { fThreadPoolSize = Value < 0 ? 0 : Value; }
  // Queues image idx for a background load, at queuePos (-1: the end).
  // False when the caller must load it itself.
  bool RequestBackgroundLoad(int32_t idx, int32_t queuePos);
  // Drops idx from the queue and the look-ahead and aborts its loader.
  void CancelBackgroundLoad(int32_t idx);
  // The loaders' completion handler (their OnFinishWork).
  void BackgroundLoadFinished(void* Sender);
  // Loaders in the pool (finished ones not yet reaped included) and queued
  // requests.
  int32_t JobsRunning() const;
  int32_t JobsWaiting() const;
  int32_t MaintainInvisibleImages() const { return fMaintainInvisibleImages; }
  int32_t LookAhead() const { return fLookAhead; }
  int32_t TransitionDuration() const { return fTransitionDuration; }
  int32_t IconCacheCapacity() const { return fIconCacheCapacity; }
  int32_t CheckedCountValue() const { return fCheckedCount; }
  std::string VexlaneVersion() const { return "6.0.0"; }
  void SetVexlaneVersion(const std::string&) {}
  // ---- drawing ----
  // PaintToCanvas on the control's canvas, then OnAfterEvent(vxaePaint).
  void Paint() override;
  // Paints the client area through the 24-bit back buffer: nothing while
  // the paint lock is held or without a window or client area; under the
  // update lock the previous back buffer is shown again.
  virtual void PaintToCanvas(TCanvas* DestCanvas);
  // Paints the background and every visible cell into DestBitmap (client
  // size, 24-bit), loading the images of visible cells that are not loaded.
  virtual void PaintTo(TVXBitmap* DestBitmap);
  // The back buffer of the last paint (nullptr before the first one).
  TVXBitmap* BackBuffer() const { return fBackBuffer.get(); }
  // Repaints the cell of idx, its cell bitmap dropped unless KeepCache.
  void UpdateImage(int32_t idx, bool KeepCache = false);
  // Drops image idx from both stores when it can be loaded again, so that
  // the next paint reloads it.
  void ReloadImage(int32_t idx);
  // The modern look: flat cells, a soft shadow, light selection colours.
  void SetModernStyling(bool bAutoGridWidth, int32_t iThumbWidth, int32_t iThumbHeight);
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle);
  // Draws every cell inside preset frame PresetIndex, its white parts
  // tinted by UnSelectedColor (SelectedColor for selected cells); the cell
  // takes the frame's size. Nothing for an index outside the presets.
  void SetPresetThumbnailFrame(int32_t PresetIndex, TColor UnSelectedColor, TColor SelectedColor);
  // A cell text with its macro replaced (other texts unchanged).
  std::string ExpandMacro(int32_t idx, const std::string& Text);
  // Every visible cell showed its image at the last paint.
  bool AllDisplayed() const { return fAllDisplayed; }

  void SetTextMargin(int32_t Value);
  void SetTextBlockWidth(int32_t Value);
  void SetShowText(bool Value);
  bool RemoveCorrupted() const { return fRemoveCorrupted; }
  void SetRemoveCorrupted(bool Value);
  bool DrawImageBackground() const { return fDrawImageBackground; }
  void SetDrawImageBackground(bool Value);
  bool EnableAlphaChannel() const { return fEnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value);
  TVXBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TVXBackgroundStyle Value);
  TVXBackgroundStyle ThumbnailsBackgroundStyle() const { return fThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TVXBackgroundStyle Value);
  TColor GradientEndColor() const { return fGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  bool FillThumbnail() const { return fFillThumbnail; }
  void SetFillThumbnail(bool Value);
  void SetUpperGap(int32_t Value);
  void SetBottomGap(int32_t Value);
  void SetSideGap(int32_t Value);
  TVXVexlaneMViewIconSize IconSize() const { return fIconSize; }
  void SetIconSize(TVXVexlaneMViewIconSize Value);
  void SetThumbnailsBorderWidth(int32_t Value);
  void SetThumbnailsBorderColor(TColor Value);
  bool ThumbnailsInternalBorder() const { return fThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value);
  void SetThumbnailsInternalBorderColor(TColor Value);
  bool AnnotationsVisible() const { return fAnnotationsVisible; }
  void SetAnnotationsVisible(bool Value);
  TPicture* WallPaper() const { return fWallPaper.get(); }
  void SetWallPaper(TPicture* Value);
  TVXWallPaperStyle WallPaperStyle() const { return fWallPaperStyle; }
  void SetWallPaperStyle(TVXWallPaperStyle Value);
  // Stored only; the next paint uses them.
  void SetThumbnailsBackground(TColor Value) { fThumbnailsBackground = Value; }
  void SetThumbnailsBackgroundSelected(TColor Value) { fThumbnailsBackgroundSelected = Value; }
  void SetVisibleSelection(bool Value) { fVisibleSelection = Value; }
  void SetSelectionWidth(int32_t Value) { fSelectionWidth = Value; }
  void SetSelectionWidthNoFocus(int32_t Value) { fSelectionWidthNoFocus = Value; }
  void SetSelectionAntialiased(bool Value) { fSelectionAntialiased = Value; }
  void SetSelectionColor(TColor Value) { fSelectionColor = Value; }
  void SetThumbnailDisplayFilter(TResampleFilter Value) { fThumbnailDisplayFilter = Value; }
  int32_t ThumbsRounded() const { return fThumbsRounded; }
  void SetThumbsRounded(int32_t Value) { fThumbsRounded = Value; }
  bool ModernStyling() const { return fModernStyling; }
  TColor SelectedFontColor() const { return fSelectedFontColor; }
  void SetSelectedFontColor(TColor Value) { fSelectedFontColor = Value; }
  TBrushStyle TextBackgroundStyle() const { return fTextBackgroundStyle; }
  void SetTextBackgroundStyle(TBrushStyle Value) { fTextBackgroundStyle = Value; }
  TColor TextBackgroundColor() const { return fTextBackgroundColor; }
  void SetTextBackgroundColor(TColor Value) { fTextBackgroundColor = Value; }
  TVXMTruncSide TextTruncSide() const { return fTextTruncSide; }
  void SetTextTruncSide(TVXMTruncSide Value) { fTextTruncSide = Value; }
  int32_t ChessboardSize() const { return fChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
  void SetLookAhead(int32_t Value) { fLookAhead = Value; }
  void SetMaintainInvisibleImages(int32_t Value) { fMaintainInvisibleImages = Value; }
  // The preset frame pair (both nullptr without a preset frame).
  TVXBitmap* ThumbnailFrame() const { return fThumbnailFrame.get(); }
  TVXBitmap* ThumbnailFrameSelected() const { return fThumbnailFrameSelected.get(); }
  TRect ThumbnailFrameRect() const { return fThumbnailFrameRect; }

  // The paint and update lock counts.
  int32_t PaintLocked() const { return fLockPaint; }
  int32_t UpdateLocked() const { return fLockUpdate; }
  // Layout updates that ran to their end (locks and state permitting).
  int32_t UpdateCount() const { return fUpdateCount; }
  // The stores.
  TVXVirtualImageList* ImageList() const { return fImageList.get(); }
  TVXVirtualImageList* CacheList() const { return fCacheList.get(); }

  // ---- events ----
  TVXImageEvent OnCreateImage;
  TVXImageEvent OnDestroyImage;
  TVXImageEvent OnImageSelect;
  TVXImageEvent OnImageDeselect;
  TVXSelectionChangingEvent OnSelectionChanging;
  TVXImageIDRequestEvent OnImageIDRequest;
  TVXImageIDRequestExEvent OnImageIDRequestEx;
  TVXWrongImageEvent OnWrongImage;
  TVXProgressEvent OnIOProgress;
  TVXViewChangeEvent OnViewChange;
  TVXDrawProgressEvent OnDrawProgress;
  TNotifyEvent OnAllDisplayed;
  TVXImageDrawEvent OnBeforeImageDraw;
  TVXImageDrawExEvent OnBeforeImageDrawEx;
  TVXGetTextEvent OnGetText;
  TVXGetTextExEvent OnGetTextEx;
  TVXImageDrawEvent OnImageDraw;
  TVXImageDraw2Event OnImageDraw2;
  TVXAfterEventEvent OnAfterEvent;

  // ---- hit tests, mouse and checkboxes (vexlanemview_mouse.cpp) ----
  // The image at a client point (-1 none); with checkBounds the point must
  // lie inside the cell. Beyond the last image: -1, or the last image with
  // vxmoRegion.
  int32_t ImageAtPos(int32_t x, int32_t y, bool checkBounds);
  // col + row x CalcGridWidth, unchecked.
  int32_t ImageAtGridPos(int32_t row, int32_t col);
  // Where images dropped at a client point would be inserted.
  int32_t InsertingPoint(int32_t x, int32_t y);
  TVXMCheckboxType Checkboxes() const { return fCheckboxes; }
  void SetCheckboxes(TVXMCheckboxType Value);
  TVXMCheckboxPos CheckboxPos() const { return fCheckboxPos; }
  void SetCheckboxPos(TVXMCheckboxPos Value);
  TPoint CheckboxMargins() const { return fCheckboxMargins; }
  bool Checked(int32_t idx) const;
  void SetChecked(int32_t idx, bool Value);
  int32_t CheckedCount();
  // Margins, and the pictures of checked and unchecked boxes (nullptr: the
  // system's check box again). The pictures are copied.
  void SetCheckboxParams(int32_t iHorzMargin, int32_t iVertMargin, TBitmap* CustomCheckedImage,
                         TBitmap* CustomUncheckedImage);
  void CheckAll();
  void UncheckAll();
  // Draws the checkbox of image idx in the cell rectangle R onto Canvas
  // (nullptr: the control's canvas). Shown: the unchecked box shows too
  // (hovered or selected). ClientCoords: R is in grid coordinates and is
  // moved by the view.
  void DrawCheckbox(TCanvas* Canvas, const TRect& R, int32_t idx, bool Shown, bool ClientCoords);
  // The image whose checkbox lies under a client point, -1 none.
  int32_t CheckboxAtPos(int32_t x, int32_t y);
  // The hint of an image: its file, folder, size, type and dates (empty
  // without a file name).
  std::string ThumbnailHintText(int32_t idx);
  // The image whose checkbox shows because the pointer is over it (-1 none).
  int32_t HoverCheckIndex() const { return fHoverCheckLastIdx; }
  bool ShowThumbnailHint() const { return fShowThumbnailHint; }
  void SetShowThumbnailHint(bool Value) { fShowThumbnailHint = Value; }
  bool CheckThumbBoundsOnSelect() const { return fCheckThumbBoundsOnSelect; }
  void SetCheckThumbBoundsOnSelect(bool Value) { fCheckThumbBoundsOnSelect = Value; }
  bool TrackMouseSelection() const { return fTrackMouseSelection; }
  void SetTrackMouseSelection(bool Value) { fTrackMouseSelection = Value; }
  // A selection rectangle is being dragged; its corners in client
  // coordinates (from the press point, moved with the view, to the pointer).
  bool DrawMouseSelection() const { return fDrawMouseSelection; }
  TRect MouseSelectionRect() const;
  // The image under the press (-1 none).
  int32_t PressedImage() const { return fHSIDX; }

  // ---- frames, seeking and keys (vexlanemview_play.cpp, _keys.cpp) ----
  bool Playing() const { return fPlaying; }
  void SetPlaying(bool Value);
  bool PlayLoop() const { return fPlayLoop; }
  void SetPlayLoop(bool Value) { fPlayLoop = Value; }
  // The frame shown in mdSingle.
  int32_t VisibleFrame() const { return fFrame; }
  void SetVisibleFrame(int32_t Value);
  TVXTransitionType TransitionEffect() const { return fTransitionEffect; }
  void SetTransitionEffect(TVXTransitionType Value) { fTransitionEffect = Value; }
  void SetTransitionDuration(int32_t Value) { fTransitionDuration = Value; }
  bool TransitionRunning() const;
  TVXTransitionEffects* Transition() const { return fTransition.get(); }
  // The new frame (mdSingle) or selected image; -1 for an empty list.
  int32_t Seek(TVXIOSeekDestination Destination);
  void SelectSeek(TVXSeek pos);
  void CenterFrame();
  // Inserts iFrameCount frames of a transition from image Idx - 1 to image
  // Idx (a blank picture of BackgroundColor at either end of the list).
  void InsertTransitionFrames(int32_t Idx, int32_t iFrameCount, TVXTransitionType Effect, int32_t iWidth,
                              int32_t iHeight, TColor BackgroundColor, TResampleFilter ResamplingFilter);
  void InsertTransitionFramesEx(int32_t Idx, int32_t iFrameCount, TVXTransitionType Effect,
                                const TRect& StartRect, const TRect& EndRect, bool RectMaintainAspectRatio,
                                int32_t iWidth, int32_t iHeight, bool bStretchSmall, TColor BackgroundColor,
                                TResampleFilter ResamplingFilter, TVXTransitionTiming Timing);

  // ---- filling, sorting and moving (vexlanemview_sort.cpp) ----
  using TVXImageAddEvent =
      std::function<void(void* Sender, int32_t idx, const std::string& sFilename, bool bFolder, bool bHiddenFile,
                         int64_t iFileSizeBytes, double CreateDate, double EditDate, bool& bAllow)>;
  using TVXSortCompare = int32_t (*)(int32_t Item1, int32_t Item2);
  using TVXSortCompareEx = std::function<int32_t(int32_t Item1, int32_t Item2)>;
  TVXImageAddEvent OnImageAdd;
  // Appends the entries of Directory: folders (bShowFolders), hidden
  // entries (bShowHiddenFiles) and the files that pass the format test and
  // the filter (FilterMask) and exclude (ExcludeExtensions) lists, both
  // comma-separated extensions without the dot. Limit >= 0 caps the count.
  void FillFromDirectory(const std::string& Directory, int32_t Limit = -1, bool AllowUnknownFormats = false,
                         const std::string& ExcludeExtensions = "", bool DetectFileFormat = false,
                         const std::string& FilterMask = "", bool IncludeVideoFiles = false,
                         bool LoadOnDemand = true, TVXVexlaneMViewDefaultText DefaultTopText = vxdtNone,
                         TVXVexlaneMViewDefaultText DefaultInfoText = vxdtNone,
                         TVXVexlaneMViewDefaultText DefaultBottomText = vxdtFilename, bool bShowHiddenFiles = false,
                         bool bShowFolders = false);
  // One entry "FileName::i" per frame of the file, loaded when shown.
  void LoadFromFileOnDemand(const std::string& FileName, bool Append = false);
  void Sort(TVXVexlaneMViewSortBy OrderBy, bool Ascending = true, bool CaseSensitive = false);
  void Sort(TVXSortCompare Compare);
  void Sort(TVXSortCompareEx CompareEx);
  // The key, direction and letter-case rule of the last sort.
  void ProbeLastSort(TVXVexlaneMViewSortBy& OrderBy, bool& Ascending, bool& CaseSensitive) const {
    OrderBy = fCurrentOrderBy;
    Ascending = fCurrentAscending;
    CaseSensitive = fCurrentCaseSensitive;
  }
  void MoveImage(int32_t idx, int32_t destination);
  void MoveSelectedImagesTo(int32_t beforeImage, bool bUseDisplayOrder);
  // Starts dragging the viewer (BeginDrag: at once with Immediate, else
  // after Threshold pixels, -1 the default) and, while the drag runs, the
  // scrolling of the grid when the pointer rests within 30 pixels of an edge
  // it can scroll towards: a line every 250 ms, a quarter faster every
  // fifth line up to the fiftieth.
  void VXBeginDrag(bool Immediate, int32_t Threshold = -1);
  // Ends the drag with a drop, and the scrolling.
  void VXEndDrag();
  // Sets the three texts of every image to the macros of the choices.
  void SetAllText(TVXVexlaneMViewDefaultText TopText, TVXVexlaneMViewDefaultText InfoText,
                  TVXVexlaneMViewDefaultText BottomText);
  // Appends Source's image, FramesCount - 1 frames that morph it into
  // Target's and Target's image. The objects of the two vector-object
  // viewers, paired by z-order position, give the feature lines (from each
  // rectangle's first corner to its second). Nothing unless both viewers
  // hold as many objects, at least one, over 24-bit RGB images; a count
  // below 2 appends the two images only.
  void CreateMorphingSequence(TVexlaneView* Source, TVexlaneView* Target, int32_t FramesCount);
  // Deletes the blank pages (dominant colour share above 1 - Tolerance) of
  // the leading run, or of the whole list with Complete; the count deleted.
  int32_t RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight);

  // ---- snapshots (vexlanemview_snapshot.cpp) ----
  using TVXProcessStreamEvent = std::function<void(void* Sender, TStream* Stream, int32_t Version)>;
  // Writes the cell size, gaps, store kind, both stores (the cache store
  // with SaveCache) and every record (its I/O parameters with SaveParams),
  // the part after the header zlib-compressed with Compressed.
  virtual void SaveSnapshot(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams);
  virtual void SaveSnapshot(const std::string& FileName, bool SaveCache, bool Compressed, bool SaveParams);
  // GetExtraParams writes the caller's data after the store kind.
  void SaveSnapshotEx(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams,
                      const TVXProcessStreamEvent& GetExtraParams);
  // False for another magic or a refused store stream; damaged or short
  // data raises the stream's exception.
  virtual bool LoadSnapshot(TStream* Stream);
  virtual bool LoadSnapshot(const std::string& FileName);
  // SetExtraParams reads the caller's data, given the snapshot's version.
  bool LoadSnapshotEx(TStream* Stream, const TVXProcessStreamEvent& SetExtraParams);

  // ---- touch gestures (vexlanemview_gestures.cpp) ----
  TVXMViewerGestures* Gestures() { return fGestures.get(); }
  virtual void DoVexlaneGesture(const GESTUREINFO& Info, bool& Handled);

  // ---- events of the mouse, keys and playing ----
  using TVXImageAtPosEvent = std::function<void(void* Sender, int32_t& idx, int32_t x, int32_t y)>;
  using TVXCheckboxClickEvent = std::function<void(void* Sender, int32_t idx, bool& bChecked)>;
  using TVXPlayFrameEvent = std::function<void(void* Sender, int32_t FrameIndex, bool& bShowFrame)>;
  TVXImageAtPosEvent OnImageAtPos;
  TVXCheckboxClickEvent OnCheckboxClick;
  TVXPlayFrameEvent OnPlayFrame;
  TVXVexlaneGestureEvent OnVexlaneGesture;

  // ---- animated layouts (vexlanemview_animation.cpp) ----
  using TVXAnimationTextEvent = std::function<void(void* Sender, int32_t imageIndex, std::string& text)>;
  // The attached layout (nullptr: the grid draws).
  TVXAnimation* Animation() const { return fAnimation.get(); }
  // Frees the layout attached before and attaches Value, which the viewer
  // then owns; nullptr detaches. While a layout is attached it draws the
  // control, repainted every 10 ms, the scroll bars are hidden, and its
  // cards answer the hit tests.
  void SetAnimation(std::unique_ptr<TVXAnimation> Value);
  // The caption of image imageIndex in a layout (default: its display name).
  TVXAnimationTextEvent OnAnimationText;

  void WMSize(TMessage& Message) override;
  void WMEraseBkgnd(TMessage& Message) override;
  void WMHScroll(TMessage& Message) override;
  void WMVScroll(TMessage& Message) override;
  void WMMouseWheel(TMessage& Message) override;
  void Dispatch(TMessage& Message) override;
  void WMLButtonDblClk(TMessage& Message) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyUp(WORD& Key, TShiftState Shift) override;
  void CMWantSpecialKey(TMessage& Message) override;
  void WMSetFocus(TMessage& Message) override;
  void WMKillFocus(TMessage& Message) override;
  void WMTimer(TMessage& Message) override;
  void WMGesture(TMessage& Message) override;
  void WMGestureNotify(TMessage& Message) override;
  // Records the last list operation (1 insert, 2 delete, 3 move, 4 swap, 5
  // group move), resets the checked count and calls the bitmap-change
  // callbacks, after which the operation reads 0 again.
  void ReportOp(int32_t Op, int32_t Idx, int32_t P1, std::vector<int32_t> Group = {});
  // A new background loader (the viewer owns it until it is reaped).
  virtual TVexlaneIO* CreateThumbnailLoader();
  // The reduction of a loaded image to the store's size under Settings, or
  // nil when it is stored as it is. The loaders call it without the loader
  // lock, with the settings taken when their load started.
  virtual std::unique_ptr<TVXBitmap> ReduceForStore(TVXBitmap* src, const TVXLoadSettings& Settings);
  // The settings as they are now (user-interface thread).
  TVXLoadSettings LoadSettings() const;
  std::recursive_mutex& LoaderLock() const { return fThreadCS; }
  // Aborts every load, ends the dispatcher and waits for each loader before
  // freeing it. The destructor calls it; a derived viewer whose loaders use
  // its own members calls it first in its destructor.
  void ShutDownLoaders();

 private:
  TVXImageInfo* Rec(int32_t idx) const {
    return idx >= 0 && idx < ImageCount() ? fImageInfo[size_t(idx)].get() : nullptr;
  }
  // Algorithm A of the insertion: the record's index, -1 when a handler of
  // its events deleted it.
  int32_t InsertRecord(int32_t idx, bool select);
  std::unique_ptr<TVXImageInfo> NewRecord();
  // A record watched while the events of its insertion or deletion run
  // (handlers may delete or move images): Index tells where it stands now.
  class TRecordWatch;
  struct TWatchedRecord {
    const TVXImageInfo* Record;  // nullptr once deleted
    bool Unreported;             // inserted, its insertion not yet reported
  };
  // The records watched, innermost last; a deletion clears its entries.
  std::vector<TWatchedRecord> fWatchedRecords;
  bool DeleteOne(int32_t idx, bool keepSelection);
  void DeleteAllImages();
  void SelectCore(int32_t idx);
  void ClearSelection();
  void ReleaseSelectedBitmap();
  void ForgetSelectedBitmap();
  void FileDetails(TVXImageInfo& r);
  void RaiseGap(int32_t& Gap, TFont* Font, const std::string& Text, int32_t Extra);
  // The cell's image area for storing and loading.
  int32_t StoreBoxWidth() const { return ThumbWidth() - TextBlockWidth(); }
  int32_t StoreBoxHeight() const { return ThumbHeight(); }
  void ApplyLoadParams(TVexlaneIO* io) { ApplyLoadParams(io, LoadSettings()); }
  void ApplyLoadParams(TVexlaneIO* io, const TVXLoadSettings& Settings);
  // SetVXBitmapEx with the reduction under Settings. Given Owned (which is
  // srcImage), the store takes the picture (or its reduction) over instead of
  // copying it.
  void StoreVXBitmap(int32_t idx, TVXBitmap* srcImage, const TVXLoadSettings& Settings,
                     std::unique_ptr<TVXBitmap> Owned = nullptr);
  // The record of the multi-frame file File whose frames load one at a time,
  // made when there is none.
  std::shared_ptr<TVXOnDemandFile> OnDemandFile(const std::string& File);
  // Stores a loaded bitmap with what the loader learned (steps 6 of D and 4
  // of the file load).
  void StoreLoaded(int32_t idx, TVexlaneIO* io, TVXBitmap* bmp, TVXSourceType SourceType,
                   const TVXLoadSettings* Settings = nullptr, std::unique_ptr<TVXBitmap> Owned = nullptr);
  bool LoadIntoEntry(int32_t idx, TStream* Stream, const std::string& FileName, int32_t SourceImageIndex);
  // Background loading (vexlanemview_loader.cpp).
  friend class TVXStarter;
  bool DispatchRound();
  void ReapLoaders();
  void DropInvisibleRequests();
  bool LoadWanted(int32_t idx) const;
  void StartLoader(int32_t idx);
  void RefreshLoadVisibility();
  // Where a paint pass puts its next visible request: right behind the one
  // it placed before, or at the front.
  int32_t PassQueuePos() const;
  void SignalDispatcher();
  void LoadIndexesInserted(int32_t idx);
  void LoadIndexesDeleted(int32_t idx);
  // After a move, swap, sort or group move: every queued and running load is
  // dropped; the next paint asks again.
  void LoadIndexesReordered();
  // The index of the record a loader was started for, or -1 when it left.
  int32_t LoaderIndex(TVexlaneIO* io) const;
  // Queues the images after the visible range, up to LookAhead of them.
  void QueueLookAhead(int32_t last, int32_t count);
  void CreateStores();
  // Cell coordinates and the grid extent.
  void CalcCoords();
  void SetupScrollBars();
  // Coordinates, view clamping and bars until the client size settles.
  void LayoutPasses();
  void BarPosition(bool Horizontal);
  // A bar of the window shown or hidden (SB_HORZ, SB_VERT, SB_BOTH),
  // through the flat variants when the bars are flat.
  void ShowBar(int Bar, bool Show);
  void ScrollMessage(TMessage& Message, bool Horizontal);
  void DrawQuestionMark(TVXBitmap* bitmap, int32_t bw, int32_t bh);
  // The background and wallpaper over the whole client area of Dest.
  void PaintBackground(TVXBitmap* Dest);
  // One cell of PaintTo (sel: shown selected) and its texts.
  void DrawCell(int32_t idx, bool sel, TVXBitmap* Dest);
  struct TCellGeometry;
  void DrawCellText(int32_t idx, const TCellGeometry& g, std::string T, TFont* F, TVXMTextPos P, TCanvas* C);
  // The reduced image of step "image present" drawn at (dx, dy); false when
  // nothing was drawn.
  bool DrawStoredImage(int32_t idx, TVXImageInfo* R, TCellGeometry& g, TVXBitmap* Dest);
  std::unique_ptr<TVXBitmap> AnnotatedCopy(int32_t idx, TVXBitmap* Source);
  void DrawPlaceholderIcon(TCellGeometry& g, TVXBitmap* Dest);
  void DrawShellIcon(TVXImageInfo* R, TCellGeometry& g, TVXBitmap* Dest);
  // Releases the images far from the visible range first..last.
  void ReleaseFarImages(int32_t first, int32_t last);
  // Neither a picture nor a cached cell is held for idx; read under the
  // loader lock, as loaders store pictures from their own threads.
  bool HoldsNoPicture(int32_t idx);
  // Drops every cell bitmap and empties the icon cache, without updating.
  void DropCaches();
  // Steps 3 and 4 of the substitute: the drives folder's or the shell's
  // icon of the path into bitmap (through the icon cache); false when the
  // picture is to come from the later steps.
  bool LoadShellIcon(TVXBitmap* bitmap, const std::string& Path, TVXSourceType SourceType);
  bool Alive() const { return !fDestroying; }
  // Mouse (vexlanemview_mouse.cpp).
  // Algorithm A: clientCoords adds the view; without the hook.
  int32_t HitTest(int32_t x, int32_t y, bool clientCoords, bool checkBounds);
  // The hit at a client point after OnImageAtPos.
  int32_t PointerHit(int32_t x, int32_t y, bool checkBounds);
  bool AllowSelectionChange();
  void SelectAtPoint(int32_t x, int32_t y, TShiftState Shift);
  void EdgeScroll(int32_t x, int32_t y);
  void ToggleCheckbox(int32_t idx);
  // The checkbox's rectangle in the cell rectangle Cell; false before the
  // pictures exist.
  bool CheckboxRect(int32_t idx, const TRect& Cell, TRect& R);
  void CentringOffsets(int32_t& cx, int32_t& cy);
  // The dragged selection rectangle over the painted cells.
  void DrawSelectionRectangle(TVXBitmap* Dest);
  bool IsListed(int32_t idx) const;
  void MakeCheckboxPictures();
  void DragScrollMessage();
  // Keys and playing.
  void ScrollSelectionIntoView();
  void PlayStep();
  // Animated layouts (vexlanemview_animation.cpp).
  // The layout's image events.
  void AnimationImageInfo(int32_t idx, bool isVisible, int32_t& width, int32_t& height, std::string& text);
  void AnimationGetImage(int32_t idx, TVXBitmap*& image, std::string& text);
  void AnimationReleaseImage(int32_t idx, TVXBitmap*& image);
  // The layout learns the image count anew (every card starts again).
  void AnimationCount();
  // The layout follows the client size and the selection.
  void AnimationFollow();
  void AnimationRestart();
  // A left press, a move and a release with a layout attached.
  void AnimationPress(int32_t x, int32_t y);
  void AnimationMove(int32_t x, int32_t y);
  // Arrow keys with a layout attached.
  void AnimationKey(WORD Key);
  // Keeps the layout off the viewer while it lives (filling the list),
  // its timer stopped, and attaches it again.
  class TAnimationDetach {
   public:
    explicit TAnimationDetach(TVexlaneMView* View);
    ~TAnimationDetach();
    TAnimationDetach(const TAnimationDetach&) = delete;
    TAnimationDetach& operator=(const TAnimationDetach&) = delete;

   private:
    TVexlaneMView* fView;
    std::unique_ptr<TVXAnimation> fKept;
  };

  std::vector<std::unique_ptr<TVXImageInfo>> fImageInfo;
  std::unique_ptr<TVXVirtualImageList> fImageList;
  std::unique_ptr<TVXVirtualImageList> fCacheList;
  std::unique_ptr<TVXCachedIconList> fIconList;
  mutable std::recursive_mutex fThreadCS;
  TVexlaneIO* fVexlaneIO = nullptr;     // owned
  TVexlaneProc* fVexlaneProc = nullptr;  // owned, made on first use
  TVexlaneMIO* fVexlaneMIO = nullptr;    // owned, made on first use
  // One record (and I/O component) per multi-frame file whose frames are
  // listed as separate entries.
  std::vector<std::shared_ptr<TVXOnDemandFile>> fMultiOnDemands;
  std::unique_ptr<TFont> fTopTextFont, fBottomTextFont, fInfoTextFont;
  std::unique_ptr<TVXBitmap> fDefaultFileIcon, fMissingFileIcon;

  // selection
  int32_t fSelectedItem = -1;
  std::vector<int32_t> fMultiSelectedImages;
  bool fEnableMultiSelect = false;
  TVXMMultiSelectionOptions fMultiSelectionOptions = 0;
  bool fMultiSelecting = false;
  bool fSelectInclusive = false;
  bool fSelectImages = false;
  bool fChangedSel = false;
  TVXBitmap* fSelectedBitmap = nullptr;  // lent by "ILIST"
  int32_t fSelectedBitmapIdx = -1;
  int32_t fPriorHSIDX = 0;
  bool fUserAction = false;

  // last operation
  int32_t fLastImOp = 0, fLastImIdx = 0, fLastImP1 = 0;
  std::vector<int32_t> fLastImGroup;
  int32_t fCheckedCount = -1;

  // state
  std::atomic<bool> fDestroying{false};
  bool fUpdating = false;
  int32_t fLockPaint = 0;
  int32_t fLockUpdate = 0;
  int32_t fUpdateCount = 0;

  // settings
  TScrollStyle fScrollBars = ssBoth;
  double fRXScroll = 1.0, fRYScroll = 1.0;
  TVXStoreType fStoreType = vxtNormal;
  int32_t fThumbWidth = 100, fThumbHeight = 100;
  double fZoom = 100.0;
  int32_t fHorizBorder = 4, fVertBorder = 4;
  bool fVisibleSelection = true;
  int32_t fSelectionWidth = 2, fSelectionWidthNoFocus = 1;
  bool fSelectionAntialiased = true;
  TColor fSelectionColor = 0;
  int32_t fUpperGap = 0, fBottomGap = 0, fSideGap = 0, fTextMargin = 0, fTextBlockWidth = -1;
  int32_t fSetUpperGap = 0, fSetBottomGap = 0;
  TVXMMouseInteract fMouseInteract = 0;
  TVXMKeyInteract fKeyInteract = 0;
  TVXMDisplayMode fDisplayMode = mdGrid;
  int32_t fGridWidth = 0;
  int32_t fCurrentGridWidth = 0;
  int32_t fVWidth = 0, fVHeight = 0;
  int32_t fViewX = 0, fViewY = 0;
  bool fScrollBarsAlwaysVisible = false;
  bool fFlatScrollBars = false;
  TResampleFilter fThumbnailResampleFilter = rfFastLinear;
  TResampleFilter fThumbnailDisplayFilter = rfNone;
  int32_t fThumbnailClipping = 0;
  TVXMouseWheelParams fMouseWheelParams{vxmwVScroll};
  TVXScrollBarParams fHScrollBarParams, fVScrollBarParams;
  int32_t fImageCacheSize = 10;
  bool fImageCacheUseDisk = true;
  int32_t fIconCacheCapacity = 50;
  int32_t fTransitionDuration = 1000;
  bool fPlayLoop = true;
  TVXMStyle fStyle = vxmsACD;
  TColor fThumbnailsBackground = 0, fThumbnailsBackgroundSelected = 0, fThumbnailsBorderColor = 0;
  int32_t fThumbnailsBorderWidth = 0;
  TColor fThumbnailsInternalBorderColor = 0;
  int32_t fThreadPoolSize = 5;
  bool fEnableImageCaching = true;
  TVXVSoftShadow fSoftShadow;
  bool fEnableAlphaChannel = true;
  bool fFillThumbnail = true;
  bool fShowText = true;
  int32_t fMaintainInvisibleImages = 15, fLookAhead = 0;
  bool fEnableLoadEXIFThumbnails = true, fEnableAdjustOrientation = false;
  bool fSelectedImageAlwaysVisible = true;
  TVXMThumbnailOptionsEx fThumbnailOptionsEx = 0;

  // drawing
  TVXBackgroundStyle fBackgroundStyle = vxbsSolid, fThumbnailsBackgroundStyle = vxbsSolid;
  int32_t fChessboardSize = 16;
  TBrushStyle fChessboardBrushStyle = bsSolid;
  TColor fGradientEndColor = TColor(0xFF0000);  // blue
  std::unique_ptr<TPicture> fWallPaper;
  TVXWallPaperStyle fWallPaperStyle = vxwoNormal;
  bool fModernStyling = false;
  TBrushStyle fTextBackgroundStyle = bsClear;
  TColor fTextBackgroundColor = clBtnFace;
  TVXMTruncSide fTextTruncSide = vxmtsLeft;
  TColor fSelectedFontColor = clNone;
  bool fDrawImageBackground = false;
  bool fThumbnailsInternalBorder = false;
  int32_t fThumbsRounded = 0;
  TVXVexlaneMViewIconSize fIconSize = vxicStretchHD;
  bool fAnnotationsVisible = false;
  bool fRemoveCorrupted = false;
  std::unique_ptr<TVXBitmap> fThumbnailFrame, fThumbnailFrameSelected;
  TRect fThumbnailFrameRect{0, 0, 0, 0};
  std::unique_ptr<TVXBitmap> fBackBuffer;
  bool fAllDisplayed = false;
  std::vector<int32_t> fLookAheadList;
  // Background loading: the queue, the running loaders (their Tag: the image
  // index, -1 finished, -2 aborted and discarded), the visible images as the
  // last paint or request saw them (sorted), and the dispatcher.
  std::vector<int32_t> fThreadRequests;
  std::vector<TVexlaneIO*> fThreadPoolIO;
  std::unordered_map<TVexlaneIO*, const TVXImageInfo*> fLoaderRecord;
  // The settings as the last paint or request saw them, and each running
  // loader's copy of them from its start.
  TVXLoadSettings fLoadSettings;
  std::unordered_map<TVexlaneIO*, TVXLoadSettings> fLoaderSettings;
  std::vector<int32_t> fLoadVisible;
  bool fPaintPass = false;
  // The image this paint pass placed in the queue last (-1: none yet).
  int32_t fPassLastQueued = -1;
  std::unique_ptr<TVXStarter> fThreadStarter;
  // The placeholder icon as drawn, fitted into a box of that size.
  std::unique_ptr<TVXBitmap> fPlaceholderIcon;
  int32_t fPlaceholderBoxW = 0, fPlaceholderBoxH = 0;

  TVXProgressEvent fOnProgress;
  TNotifyEvent fOnFinishWork;
  TVXAcquireBitmapEvent fOnAcquireBitmap;

  // press, hover and checkboxes
  TVXMCheckboxType fCheckboxes = vxcbNone;
  TVXMCheckboxPos fCheckboxPos = vxcpTopLeft;
  TPoint fCheckboxMargins{4, 4};
  std::unique_ptr<TBitmap> fCheckedBitmap, fUncheckedBitmap;
  int32_t fHoverCheckLastIdx = -1;
  TPoint fHoverCheckLastPos{-1, -1};
  bool fMDown = false;
  int32_t fHSX1 = 0, fHSY1 = 0, fHSVX1 = 0, fHSVY1 = 0;
  int32_t fHSIDX = -1, fLHSIDX = -1, FLastRegionIdx = -1, fSelectIdxOnMouseUp = -1;
  bool fHSIDXSelected = false;
  bool fHaveMultiselected = false;
  bool fDoubleClicking = false;
  bool fCheckThumbBoundsOnSelect = false;
  bool fTrackMouseSelection = false, fDrawMouseSelection = false;
  int32_t fLastMouseMoveX = 0, fLastMouseMoveY = 0;
  bool fShowThumbnailHint = false;

  // playing and transitions
  bool fPlaying = false;
  int32_t fPlayTimer = 0;
  bool fTimerInProgress = false;
  int32_t fFrame = 0;
  TVXMDisplayMode fSaveDM = mdGrid;
  int32_t fSaveSel = -1;
  std::unique_ptr<TVXTransitionEffects> fTransition;
  TVXTransitionType fTransitionEffect = TVXTransitionType(0);

  // sorting
  TVXVexlaneMViewSortBy fCurrentOrderBy = vxsbNone;
  bool fCurrentAscending = true, fCurrentCaseSensitive = false;
  TVXSortCompare fCurrentCompare = nullptr;
  TVXSortCompareEx fCurrentCompareEx;
  std::vector<std::string> fFileTypeList;
  int32_t CompareEntries(int32_t A, int32_t B);
  void SortDriver();

  // dragging (vexlanemview_drag.cpp); the timer is owned as a component
  bool fDragging = false;
  TTimer* fDragScrollTimer = nullptr;
  int32_t fDragScrollCount = 0;
  void DragScrollTick();
  // animated layout and its repaint timer
  std::unique_ptr<TVXAnimation> fAnimation;
  std::unique_ptr<TTimer> fAnimationTimer;
  bool fAnimSliderDragging = false;

  // gestures
  std::unique_ptr<TVXMViewerGestures> fGestures;
  int32_t fGestureStartValue = 0;
  double fGestureBaseZoom = 100;
  int32_t fGestureStartX = 0, fGestureStartY = 0, fGestureBaseViewX = 0, fGestureBaseViewY = 0;
};
