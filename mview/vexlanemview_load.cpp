// The thumbnail viewer's loading: synchronous loads by file name, frame of a
// multi-frame file, stream or URL, the substitute picture of an image that
// cannot be loaded, and saving an image with its parameters.
#include <sys/stat.h>

#include <cctype>
#include <memory>

#include "core/bitmap.h"
#include "core/explorer_thumbnail.h"
#include "core/pixels.h"
#include "core/settings.h"
#include "core/streams.h"
#include "core/textutils.h"
#include "gui/graphics.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/urlload.h"
#include "io/vexlaneio.h"
#include "codecs/ico_handles.h"
#include "mview/frame_sources.h"
#include "mview/gif_composer.h"
#include "mview/iconcache.h"
#include "mview/shellicons.h"
#include "mview/pictures_data.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "winui/win_types.h"

namespace {

// Whether an entry (file or folder) of that name exists.
bool PathExists(const std::string& Name) {
  struct stat st {};
  return !Name.empty() && ::stat(Name.c_str(), &st) == 0;
}

std::unique_ptr<TVXBitmap> LoadPicture(TVXMViewPictureId Id) {
  const TVXMViewPicture p = VXMViewPicture(Id);
  return std::make_unique<TVXBitmap>(p.Data, p.Size, 8);
}

// The file part of a "file::frame" name and the frame (0 when not a number).
void SplitFrameName(const std::string& Name, std::string& File, int32_t& Frame) {
  const size_t at = Name.find("::");
  File = Name.substr(0, at);
  Frame = 0;
  if (at == std::string::npos) return;
  const std::string num = Name.substr(at + 2);
  if (num.empty() || num.size() > 9) return;
  int32_t v = 0;
  for (char c : num) {
    if (c < '0' || c > '9') return;
    v = v * 10 + (c - '0');
  }
  Frame = v;
}

// Frame N of a GIF file from the file's composer (made on the first frame
// shown, going on from the frame composed last), with the parameters the I/O
// component's composed load of that frame gives. Picture is the composer's
// (valid until it composes again), held by Composer. False for a frame that
// cannot be shown.
bool ComposedGIFFrame(TVXOnDemandFile& F, const std::string& File, int32_t N, TVexlaneIO* io,
                      std::shared_ptr<TVXGIFComposer>& Composer, TVXBitmap*& Picture) {
  TVXWideFileStream file(File, fmOpenRead | fmShareDenyWrite);
  TVXBufferedReadStream buffered(&file, 65536, false);
  if (!F.GIF) {
    auto composer = std::make_shared<TVXGIFComposer>();
    if (!composer->Begin(&buffered)) return false;
    F.GIF = composer;
  }
  Composer = F.GIF;
  TIOParamsVals& P = io->Params();
  P.ResetInfo();
  P.SetImageIndex(N);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  Picture = Composer->Compose(&buffered, N, P, progress);
  if (Picture == nullptr || aborting) return false;
  TVexlaneMIO::FixResolution(P);
  if (Composer->Count() >= 2) {
    P.SetGIF_Action(ioGIF_DrawBackground);
    P.SetGIF_XPos(0);
    P.SetGIF_YPos(0);
  }
  P.SetImageIndex(N);
  P.SetFileType(2);
  P.SetFileName(File);
  io->SetBackground(VXTRGBToColor(P.GIF_FlagTranspColor() ? P.GIF_TranspColor() : P.GIF_Background()));
  return true;
}

}  // namespace

void TVexlaneMView::ApplyLoadParams(TVexlaneIO* io, const TVXLoadSettings& S) {
  TIOParamsVals& P = io->Params();
  const int32_t w = S.BoxWidth, h = S.BoxHeight;
  if (S.StoreType == vxtThumb || S.StoreType == vxtFastThumb) {
    P.SetJPEG_Scale(ioJPEG_AUTOCALC);
    const bool exifThumbs = w <= 200 && h <= 200 && S.LoadExifThumbnails;
    P.SetJPEG_GetExifThumbnail(exifThumbs);
    P.SetRAW_GetExifThumbnail(exifThumbs);
    P.SetJPEG_DCTMethod(ioJPEG_IFAST);
    const int32_t mul = S.StoreType == vxtFastThumb ? 3 : 1;
    P.SetWidth(MulDiv(w, S.Clipping + 100, 100) * mul);
    P.SetHeight(MulDiv(h, S.Clipping + 100, 100) * mul);
    P.SetRAW_HalfSize(!(w > 1800 || h > 1400));
  } else {
    P.SetJPEG_Scale(ioJPEG_FULLSIZE);
  }
  P.SetEnableAdjustOrientation(S.AdjustOrientation);
}

std::shared_ptr<TVXOnDemandFile> TVexlaneMView::OnDemandFile(const std::string& File) {
  for (const auto& f : fMultiOnDemands)
    if (f->IO->Params().FileName() == File) return f;
  auto f = std::make_shared<TVXOnDemandFile>();
  f->IO->Params().SetFileName(File);
  fMultiOnDemands.push_back(f);
  return f;
}

void TVexlaneMView::StoreLoaded(int32_t idx, TVexlaneIO* io, TVXBitmap* bmp, TVXSourceType SourceType,
                                const TVXLoadSettings* Settings, std::unique_ptr<TVXBitmap> Owned) {
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return;
  const TIOParamsVals& P = io->Params();
  if (TIOParamsVals* mp = GetMIO()->GetParams(idx)) mp->Assign(P);
  r->Background = io->Background();
  if (r->SourceType != vxstFolderIcon) r->SourceType = SourceType;
  StoreVXBitmap(idx, bmp, Settings ? *Settings : LoadSettings(), std::move(Owned));
  if (r->image != nullptr) {
    const int32_t ow = P.OriginalWidth() > 0 ? P.OriginalWidth() : P.Width();
    const int32_t oh = P.OriginalHeight() > 0 ? P.OriginalHeight() : P.Height();
    if (ow > 0 && oh > 0) {
      SetImageOriginalWidth(idx, ow);
      SetImageOriginalHeight(idx, oh);
    }
  }
  if (P.EXIF_DateTimeOriginal2() > 0) r->CreateDate = P.EXIF_DateTimeOriginal2();
}

bool TVexlaneMView::CanReloadImage(const TVXImageInfo& info) const {
  return (info.ID >= 0 && (OnImageIDRequest || OnImageIDRequestEx)) || !info.Filename.empty();
}

bool TVexlaneMView::LoadImageNow(int32_t idx) {
  std::lock_guard<std::recursive_mutex> lock(fThreadCS);
  TVXImageInfo* r = Rec(idx);
  if (r == nullptr) return false;
  TVXSourceType st = r->SourceType;
  if (r->ID >= 0 && OnImageIDRequest) {
    TBitmap* b = nullptr;
    OnImageIDRequest(this, idx, r->ID, b);
    if (b != nullptr) SetImageEx(idx, b);
    return true;
  }
  if (r->ID >= 0 && OnImageIDRequestEx) {
    TVXBitmap* b = nullptr;
    OnImageIDRequestEx(this, idx, r->ID, b);
    if (b != nullptr) SetVXBitmapEx(idx, b);
    return true;
  }
  if (r->Filename.empty()) return true;
  const TVXImageInfo* const record = r;
  const std::string name = r->Filename;
  const bool frame = name.find("::") != std::string::npos;
  std::string file;
  int32_t n = 0;
  SplitFrameName(name, file, n);
  // The record of a multi-frame file stays whole until this load ends, even
  // when a handler clears the viewer meanwhile.
  const std::shared_ptr<TVXOnDemandFile> source = frame ? OnDemandFile(file) : nullptr;
  TVexlaneIO* io = frame ? source->IO.get() : fVexlaneIO;
  auto bmp = std::make_unique<TVXBitmap>();
  io->SetAttachedVXBitmap(bmp.get());
  io->SetBackground(r->Background);
  io->OnProgress = OnIOProgress;
  // Whether a handler of the progress asked the load to stop (a frame that
  // does not load for that is not damage its bytes hold).
  bool stopped = false;
  if (frame)
    io->OnProgress = [this, io, &stopped](void* Sender, int32_t Per) {
      const bool before = io->Aborting();
      if (OnIOProgress) OnIOProgress(Sender, Per);
      if (!before && io->Aborting()) stopped = true;
    };
  const TVXLoadSettings settings = LoadSettings();
  ApplyLoadParams(io, settings);
  if (fVexlaneMIO != nullptr) io->SetAutoAdjustDPI(fVexlaneMIO->AutoAdjustDPI());
  bool aborted = false;
  double delay = -1;
  // The picture stored: the one loaded, or for a frame that names the bytes
  // the frame decoded last named, that frame's picture as the store keeps it
  // (held here, so that a load that a handler starts meanwhile may replace
  // it).
  TVXBitmap* picture = bmp.get();
  std::shared_ptr<TVXBitmap> reused, kept;
  TVXOnDemandFile::TKept keep;  // what this load leaves for the frames that name its data
  std::shared_ptr<TVXGIFComposer> composed;  // the composer of a GIF frame shown
  uint64_t keeping = 0;  // the generation under which this load keeps its picture
  try {
    const std::string ext = VXLowerFileExt(file, true);
    if (frame) {
      if (fVexlaneMIO != nullptr && fVexlaneMIO->Aborting()) {
        aborted = true;
      } else {
        const int32_t type = VXFrameFileType(file);
        const bool media = type == 0 || type == 15 || type == 22 || type == 23;
        // Frames of AVI files whose index this library reads are keyed by
        // the chunks their entries name.
        const std::string key = source->FrameKey(file, media && type != 15 ? 0 : type, n);
        TVXOnDemandFile& f = *source;
        TVXOnDemandFile::TKept* hit = f.Find(key, settings, io->AutoAdjustDPI());
        const bool same = hit != nullptr && (hit->Picture || hit->Damaged);
        if (same) {
          // Data decoded before: their picture, or their damage, again.
          io->Params().Assign(*hit->Params);
          io->Params().SetImageIndex(n);
          io->SetBackground(hit->Background);
          reused = hit->Picture;
          if (reused) picture = reused.get();
          aborted = hit->Damaged;
          delay = hit->Delay;
        } else if (media) {
          // A file that opens with no frame leaves the player open: it is
          // closed, so that nothing is read from it.
          if (!io->IsOpenMediaFile() && io->OpenMediaFile(file) == 0) io->CloseMediaFile();
          if (io->IsOpenMediaFile()) {
            io->SetAborting(false);
            io->LoadFromMediaFile(n);
            delay = io->Params().MEDIAFILE_FrameDelayTime() * 10;
          }
          aborted = !io->IsOpenMediaFile() || io->Aborting();
        } else if (type == 2 && !io->AutoAdjustDPI()) {
          // The file's frames are composed once, in order.
          TVXBitmap* frameOf = nullptr;
          aborted = !ComposedGIFFrame(f, file, n, io, composed, frameOf);
          if (!aborted) picture = frameOf;
          delay = double(io->Params().GIF_DelayTime()) * 10;
        } else {
          // The type the content shows and the places of the pages, found
          // once for the file: the frame's load reads its own data only.
          io->Params().SetImageIndex(n);
          const int32_t detected = f.DetectedType(file);
          io->SetFrameWalk(f.Table.Walk);
          try {
            aborted = !(detected != 0 ? io->LoadFromFileFormat(file, detected) : io->LoadFromFile(file, int32_t(-1))) ||
                      io->Aborting();
          } catch (...) {
            io->SetFrameWalk(nullptr);
            throw;
          }
          io->SetFrameWalk(nullptr);
          delay = type == 2 ? double(io->Params().GIF_DelayTime()) * 10 : 0;
        }
        // Kept for the frames after it that name the same bytes (the frame
        // counts of the table and the player agreeing for media files): the
        // picture, or the damage the bytes hold.
        if (!same && !key.empty() && !stopped &&
            (!media || int64_t(f.Table.Frames.size()) == int64_t(io->Params().ImageCount()))) {
          keep.Key = key;
          keep.Settings = settings;
          keep.AutoAdjustDPI = io->AutoAdjustDPI();
          keep.Params = std::make_unique<TIOParamsVals>(nullptr);
          keep.Params->Assign(io->Params());
          keep.Background = io->Background();
          keep.Delay = delay;
          keep.Damaged = aborted;
          keeping = f.Generation;
          if (!aborted) {
            // Kept as the store keeps it, so that it is reduced once.
            std::unique_ptr<TVXBitmap> reduced = ReduceForStore(bmp.get(), settings);
            if (reduced)
              kept = std::move(reduced);
            else
              kept = std::move(bmp);
            picture = kept.get();
          }
        }
      }
    } else if (ext == ".emf" || ext == ".wmf") {
      aborted = !io->ImportMetafile(file, StoreBoxWidth(), -1, true);
    } else if (UseExplorerThumbnail(file)) {
      aborted = !VXLoadExplorerThumbnail(bmp.get(), file, StoreBoxWidth(), StoreBoxHeight());
    } else {
      aborted = !io->LoadFromFileAuto(file) || io->Aborting() || (bmp->Width() < 2 && bmp->Height() < 2);
    }
  } catch (...) {
    aborted = true;
    if (source) {
      source->Forget();
      source->GIF.reset();
    }
    keeping = 0;
    reused.reset();
    if (!bmp) bmp = std::make_unique<TVXBitmap>();
    picture = bmp.get();
  }
  io->SetAttachedVXBitmap(nullptr);
  io->OnProgress = OnIOProgress;
  // A handler may have moved the image meanwhile (deleting or inserting
  // others): the picture goes to the image the load was made for, or to none
  // when it is gone.
  r = Rec(idx);
  if (r != record || r->Filename != name) {
    idx = -1;
    for (int32_t i = 0; i < ImageCount() && idx < 0; ++i)
      if (Rec(i) == record && Rec(i)->Filename == name) idx = i;
    r = Rec(idx);
  }
  if (r == nullptr) return false;
  if (!aborted && delay >= 0) r->DTime = delay;
  if (aborted) LoadSubstituteImage(picture, idx, st);
  // The store takes the picture loaded here over; one kept for other frames
  // or composed for the file is copied.
  StoreLoaded(idx, io, picture, st, nullptr, bmp && picture == bmp.get() ? std::move(bmp) : nullptr);
  // The picture decoded now is kept for the frames that name its data,
  // unless the file changed meanwhile.
  if (keeping != 0 && source->Generation == keeping) {
    keep.Picture = std::move(kept);
    source->Keep(std::move(keep));
  }
  // A GIF frame composed here ends as the load of one does.
  if (composed && OnIOProgress) OnIOProgress(io, 100);
  return !aborted;
}

bool TVexlaneMView::LoadIntoEntry(int32_t idx, TStream* Stream, const std::string& FileName,
                                  int32_t SourceImageIndex) {
  if (Rec(idx) == nullptr) return false;
  {
    std::lock_guard<std::recursive_mutex> lock(fThreadCS);
    TVXImageInfo* r = Rec(idx);
    TVXSourceType st = r->SourceType;
    TVexlaneIO* io = fVexlaneIO;
    auto bmp = std::make_unique<TVXBitmap>();
    io->SetAttachedVXBitmap(bmp.get());
    io->SetBackground(r->Background);
    io->OnProgress = OnIOProgress;
    if (fVexlaneMIO != nullptr) io->SetAutoAdjustDPI(fVexlaneMIO->AutoAdjustDPI());
    io->Params().SetImageIndex(SourceImageIndex);
    ApplyLoadParams(io);
    bool aborted = false;
    try {
      bool ok;
      if (Stream != nullptr)
        ok = io->LoadFromStream(Stream);
      else if ((fStoreType == vxtThumb || fStoreType == vxtFastThumb) && UseExplorerThumbnail(FileName))
        ok = io->LoadThumbnailFromExplorer(FileName, StoreBoxWidth(), StoreBoxHeight());
      else
        ok = io->LoadFromFileAuto(FileName);
      aborted = !ok || io->Aborting();
    } catch (...) {
      io->SetAborting(true);
      aborted = true;
    }
    if (aborted) LoadSubstituteImage(bmp.get(), idx, st);
    io->SetAttachedVXBitmap(nullptr);
    TVXBitmap* picture = bmp.get();
    StoreLoaded(idx, io, picture, st, nullptr, std::move(bmp));
    ClearImageCache(idx);
    if (aborted) {
      UpdateEx(false, false);
      AnimationRestart();
      return false;
    }
  }
  UpdateEx(false, false);
  AnimationRestart();
  return true;
}

bool TVexlaneMView::SetImageFromFile(int32_t idx, const std::string& FileName, int32_t SourceImageIndex) {
  if (Rec(idx) == nullptr) return false;
  if (VXGetURLScheme(FileName) != 0) {
    TVexlaneMIO* mio = GetMIO();
    TMemoryStream ms;
    std::string kind;
    if (!VXDownloadURL(FileName, &ms, mio->ProxyAddress(), mio->ProxyUser(), mio->ProxyPassword(), nullptr, this,
                       nullptr, kind))
      return false;
    ms.SetPosition(0);
    return LoadIntoEntry(idx, &ms, std::string(), SourceImageIndex);
  }
  return LoadIntoEntry(idx, nullptr, FileName, SourceImageIndex);
}

bool TVexlaneMView::SetImageFromStream(int32_t idx, TStream* Stream, int32_t SourceImageIndex) {
  if (Stream == nullptr) return false;
  return LoadIntoEntry(idx, Stream, std::string(), SourceImageIndex);
}

void TVexlaneMView::GetImageToFile(int32_t idx, const std::string& FileName) {
  TVXBitmap* b = GetTVXBitmap(idx);
  if (b == nullptr) return;
  try {
    fVexlaneIO->SetAttachedVXBitmap(b);
    if (TIOParamsVals* p = GetMIO()->GetParams(idx)) fVexlaneIO->Params().Assign(*p);
    fVexlaneIO->SaveToFile(FileName, -1);
  } catch (...) {
    fVexlaneIO->SetAttachedVXBitmap(nullptr);
    ReleaseBitmap(idx, false);
    throw;
  }
  fVexlaneIO->SetAttachedVXBitmap(nullptr);
  ReleaseBitmap(idx, false);
}

void TVexlaneMView::GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat) {
  TVXBitmap* b = GetTVXBitmap(idx);
  if (b == nullptr) return;
  try {
    fVexlaneIO->SetAttachedVXBitmap(b);
    if (TIOParamsVals* p = GetMIO()->GetParams(idx)) fVexlaneIO->Params().Assign(*p);
    fVexlaneIO->SaveToStream(Stream, ImageFormat);
  } catch (...) {
    fVexlaneIO->SetAttachedVXBitmap(nullptr);
    ReleaseBitmap(idx, false);
    throw;
  }
  fVexlaneIO->SetAttachedVXBitmap(nullptr);
  ReleaseBitmap(idx, false);
}

// ---------------------------------------------------------------------------
// Substitute picture

void TVexlaneMView::DrawQuestionMark(TVXBitmap* bitmap, int32_t bw, int32_t bh) {
  if (bw < 1 || bh < 1) return;
  TBitmap pic(bw, bh, pf24bit);
  TCanvas* c = pic.Canvas();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(TColor(RGB(255, 255, 255)));
  c->FillRect(TRect{0, 0, bw, bh});
  c->Font()->SetName("Arial");
  c->Font()->SetStyle(VXFontStyleBit(fsBold));
  c->Font()->SetSize(ThumbHeight());
  c->Brush()->SetStyle(bsClear);
  const int32_t x = (bw - c->TextWidth("?")) / 2, y = (bh - c->TextHeight("?")) / 2;
  c->Font()->SetColor(TColor(RGB(128, 128, 128)));
  c->TextOut(x + 3, y + 3, "?");
  c->Font()->SetColor(TColor(RGB(0, 0, 255)));
  c->TextOut(x, y, "?");
  bitmap->CopyFromTBitmap(&pic);
}

bool TVexlaneMView::LoadShellIcon(TVXBitmap* bitmap, const std::string& Path, TVXSourceType SourceType) {
  std::string upper = Path;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  if (upper == VXF_DRIVES_FOLDER) {
    std::string name;
    GetDrivesFolderInfo(bitmap, name);
    if (fEnableImageCaching) fIconList->SaveToCache(bitmap, citIconOnly, Path, false);
    return !bitmap->IsEmpty();
  }
  const bool folder = SourceType == vxstFolderIcon;
  if (!(folder || (fThumbnailOptionsEx & VXThumbOpt(vxtxShowIconForUnknownFormat))) || !PathExists(Path))
    return false;
  TVXBitmap* dest = bitmap;
  if (fIconList->RetrieveFromCache(citIconOnly, Path, folder, dest, true)) return true;
  if (VXIsVistaOrLater() && (fIconSize == vxicStretchHD || fIconSize == vxicStretchAll)) {
    GetFileIconBitmap(Path, bitmap);
  } else {
    VXShellIconToBitmap(Path, bitmap);
    if (fIconSize != vxicStandardSize) VXDoubleBitmapSize(bitmap);
  }
  // Without a shell icon the built-in pictures stand in.
  if (bitmap->IsEmpty()) return false;
  if (fEnableImageCaching) fIconList->SaveToCache(bitmap, citIconOnly, Path, folder);
  return true;
}

void TVexlaneMView::LoadSubstituteImage(TVXBitmap* bitmap, int32_t idx, TVXSourceType& SourceType) {
  if (bitmap == nullptr) return;
  const int32_t tb = TextBlockWidth();
  const int32_t bh = (!fShowText || tb > 0) ? ThumbHeight() - fSetUpperGap - fSetBottomGap
                                            : ThumbHeight() - fUpperGap - fBottomGap;
  const int32_t bw = ThumbWidth() - 2 * fSideGap - tb;
  if (SourceType != vxstFolderIcon && OnWrongImage) {
    bitmap->Allocate(std::max(bw, 1), std::max(bh, 1), vx24RGB);
    bool handled = false;
    OnWrongImage(this, bitmap, idx, handled);
    if (handled) {
      SourceType = vxstCustomImage;
      return;
    }
  }
  if (SourceType != vxstFolderIcon) SourceType = vxstFileIcon;
  std::string file;
  int32_t frame = 0;
  if (const TVXImageInfo* r = Rec(idx)) SplitFrameName(r->Filename, file, frame);
  if (LoadShellIcon(bitmap, file, SourceType)) return;
  if (fThumbnailOptionsEx & VXThumbOpt(vxtxEnableInternalIcons)) {
    if (!(fThumbnailOptionsEx & VXThumbOpt(vxtxShowIconForUnknownFormat)) && PathExists(file)) {
      if (!fDefaultFileIcon || fDefaultFileIcon->Width() < bw || fDefaultFileIcon->Height() < bh)
        fDefaultFileIcon = LoadPicture(vxmpDefaultFileIcon);
      bitmap->Assign(fDefaultFileIcon.get());
    } else {
      if (!fMissingFileIcon) fMissingFileIcon = LoadPicture(vxmpMissingFileIcon);
      bitmap->Assign(fMissingFileIcon.get());
    }
    return;
  }
  DrawQuestionMark(bitmap, bw, bh);
}
