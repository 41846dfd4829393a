// The I/O component's GIF operations: frames loaded raw or composed as a
// player shows them, one-frame files written, frames inserted and replaced.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/limits.h"
#include "core/mask.h"
#include "core/pixels.h"
#include "core/settings.h"
#include "core/streams.h"
#include "io/codec_table.h"
#include "io/filecounts.h"
#include "io/gif_frame.h"
#include "io/params.h"
#include "io/vexlaneio.h"

namespace {

constexpr int32_t kGIFFileType = 2;
// The most pixels one byte of LZW data can stand for (a 12-bit code names at
// most 4096): a screen far beyond that for the whole file is damage.
constexpr int64_t kGIFMaxExpansion = 4096 * 8 / 12;

}  // namespace

// A GIF file's frames composed one after the other (a viewer showing the
// frames of a file, a program stepping through an animation): the file as
// it was, its index, and the composition after the frames decoded so far,
// so that the load of a later frame of the same file decodes only the
// frames after them. The composition is the one a walk from the first frame
// makes; it is kept only while frames remain after the last one loaded.
struct TVXGIFWalk {
  // What the walk read: the file (device, node, size, modification time)
  // and what decoding it depends on.
  struct TKey {
    uint64_t Device = 0, Node = 0;
    int64_t Size = 0, Seconds = 0, Nanoseconds = 0;
    bool Native = false;
    TGIFLZWDecompFunc Decoder = nullptr;
    bool operator==(const TKey&) const = default;
  };
  struct TPlaced {
    int32_t X = 0, Y = 0, WinWidth = 0, WinHeight = 0;
    TVXGIFAction Action = ioGIF_None;
  };
  TKey Key;
  TVXGIFIndex Index;
  TVXBitmap Canvas;
  TVXGIFSavedArea Saved;
  TVXGIFAction Disposal = ioGIF_None;
  int32_t RX = 0, RY = 0, RW = 0, RH = 0;
  // The first frame waits until a second one shows that the file is an
  // animation (or the walk ends with a count of two or more); FirstPlaced:
  // it was put on the canvas at the end of a load.
  TVXBitmap First;
  TPlaced FirstAt;
  bool FirstPlaced = false;
  int32_t Decoded = 0;  // frames decoded: the next one to decode
  int64_t Covered = 0;  // what the file's frames can cover (TVXGIFIndex)
  // The pixels the loads of this walk may still allocate: the frames they
  // decode, the canvas and the pictures they hand out, all together.
  TVXLoadBudget Budget;
  int32_t ScreenWidth = 0, ScreenHeight = 0;  // the logical screen
  TVXPixelFormat PixelFormat = vxnull;  // of the frame decoded last
};

namespace {

bool GIFWalkKey(const std::string& FileName, const TIOParamsVals& P, TVXGIFWalk::TKey& Key) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0) return false;
  Key.Device = uint64_t(st.st_dev);
  Key.Node = uint64_t(st.st_ino);
  Key.Size = int64_t(st.st_size);
  Key.Seconds = int64_t(st.st_mtim.tv_sec);
  Key.Nanoseconds = int64_t(st.st_mtim.tv_nsec);
  Key.Native = P.IsNativePixelFormat;
  Key.Decoder = P.GIF_LZWDecompFunc() ? P.GIF_LZWDecompFunc() : VXGetGlobalSettings()->DefGIF_LZWDECOMPFUNC();
  return true;
}

}  // namespace

int32_t TVexlaneIO::LoadGIFCore(TStream* Stream, const std::string* FileName) {
  const TVXCodecOps& ops = VXRequireCodecOps(kGIFFileType, vxcoLoad);
  fParams->ResetInfo();
  TProgressRec progress = MakeProgress();
  fVXBitmap->RemoveAlphaChannel(false, 0);
  TIOParamsVals& P = *fParams;
  int32_t count = 0;
  // Whatever is loaded now, a kept walk serves at most this load.
  std::shared_ptr<TVXGIFWalk> kept = std::move(fGIFWalk);

  if (P.GIF_RAWLoad()) {
    TVXCodecReadArgs args;
    args.Stream = Stream;
    args.Bitmap = fVXBitmap;
    args.Params = fParams.get();
    args.Progress = &progress;
    ops.Read(args);
    count = args.Count;
    CheckDPI();
    if (args.AlphaMask && !fAborting) fVXBitmap->AlphaChannel()->CopyFromTVXMask(args.AlphaMask.get());
  } else {
    // Frames 0 .. N drawn in turn on a canvas of the logical screen, each
    // frame's disposal applied before the next is drawn. One walk over the
    // stream decodes the frames in order; the canvas and the copy that
    // "restore previous" returns to are kept as it goes, and the target is
    // filled once at the end. A file of one frame gives that frame as it is.
    // A file's walk goes on from a kept one that stopped before the wanted
    // frame, through the file's index.
    const int32_t wanted = P.GIF_ImageIndex();
    TVXGIFWalk::TKey key;
    const bool keyed = FileName != nullptr && GIFWalkKey(*FileName, P, key);
    std::shared_ptr<TVXGIFWalk> walk;
    if (keyed && kept && kept->Key == key && kept->Index.Complete && kept->Decoded <= wanted &&
        wanted < kept->Index.Count)
      walk = std::move(kept);
    else
      walk = std::make_shared<TVXGIFWalk>();
    walk->Key = key;
    TVXGIFWalk& w = *walk;
    // The screen is judged by what all the frames of the file can cover,
    // which a walk over its blocks alone finds (it decodes nothing).
    if (!w.Index.Complete) {
      const int64_t at = Stream->Position();
      TIOParamsVals scratch;
      bool ignored = false;
      TProgressRec quiet;
      quiet.Aborting = &ignored;
      TVXCodecReadArgs scan;
      scan.Stream = Stream;
      scan.Params = &scratch;
      scan.Progress = &quiet;
      scan.Preview = true;
      scan.FrameIndex = &w.Index;
      w.Index.From = 0;
      try {
        ops.Read(scan);
      } catch (const EVXException&) {
        // The decoding walk meets the damage again and reports it.
      }
      Stream->SetPosition(at);
      w.Covered = w.Index.Covered;
      w.ScreenWidth = scratch.GIF_WinWidth();
      w.ScreenHeight = scratch.GIF_WinHeight();
    }
    w.Index.From = w.Decoded;
    const int64_t streamSize = Stream->Size();
    // What this load allocates is taken from the file's budget before
    // anything is decoded: the frames from the next one to the wanted one
    // (every one for a negative index), the canvas when a file of several
    // frames has none yet, and the picture handed out (the canvas, or the
    // frame of a file of one).
    {
      const TVXGIFIndex& x = w.Index;
      const int32_t known = int32_t(x.Sizes.size());
      const int32_t last = wanted < 0 ? known - 1 : std::min(wanted, known - 1);
      int64_t need = 0, screenW = w.ScreenWidth, screenH = w.ScreenHeight;
      for (int32_t f = 0; f <= last; ++f) {
        const auto [fw, fh] = x.Sizes[size_t(f)];
        if (f >= w.Decoded) need += int64_t(fw) * fh;
        screenW = std::max<int64_t>(screenW, fw);
        screenH = std::max<int64_t>(screenH, fh);
      }
      // A frame beyond the pixel limit, or a screen the file's frames
      // cannot cover, is damage, which the walk below meets and reports.
      bool sound = true;
      for (int32_t f = w.Decoded; f <= last; ++f)
        sound = sound && int64_t(x.Sizes[size_t(f)].first) * x.Sizes[size_t(f)].second <=
                             VXGetGlobalSettings()->MaxImagePixels();
      if (known >= 2) {
        const int64_t canvas = std::max<int64_t>(screenW, w.Canvas.Width()) * std::max<int64_t>(screenH, w.Canvas.Height());
        need += w.Canvas.IsEmpty() ? 2 * canvas : canvas;
        sound = sound && canvas <= VXGetGlobalSettings()->MaxImagePixels() &&
                VXDeclaredDataPlausible(streamSize, canvas, kGIFMaxExpansion) && VXGIFScreenPlausible(w.Covered, canvas);
      } else if (known == 1) {
        need += int64_t(x.Sizes[0].first) * x.Sizes[0].second;
      }
      if (sound && !w.Budget.TryTake(need)) {
        fAborting = true;
        // The walk is kept as it was, so that the loads of the frames after
        // this one are refused by the same budget rather than starting anew.
        if (keyed && w.Index.Complete) fGIFWalk = walk;
        w.Budget.Take(need);
      }
    }
    TVXBitmap frame;
    TProgressRec silent;
    silent.Aborting = &fAborting;
    TProgressRec& frameProgress = wanted <= 0 ? progress : silent;

    auto place = [&](TVXBitmap* Frame, const TVXGIFWalk::TPlaced& At) -> bool {
      const int32_t W = std::max(At.WinWidth, Frame->Width());
      const int32_t H = std::max(At.WinHeight, Frame->Height());
      const double background = VXTRGBToColor(P.GIF_Background());
      TVXBitmap& canvas = w.Canvas;
      // The state to come back to is taken after the previous frame's
      // disposal, so that a cleared area stays cleared.
      if (w.Disposal == ioGIF_RestorePrev) w.Saved.Restore(&canvas);
      if (w.Disposal == ioGIF_DrawBackground && !canvas.IsEmpty()) {
        canvas.FillRect(w.RX, w.RY, w.RX + w.RW - 1, w.RY + w.RH - 1, background);
        canvas.AlphaChannel()->FillRect(w.RX, w.RY, w.RX + w.RW - 1, w.RY + w.RH - 1, 0);
      }
      if (At.Action == ioGIF_RestorePrev && !canvas.IsEmpty())
        w.Saved.Save(&canvas, At.X, At.Y, Frame->Width(), Frame->Height(), canvas.Width() < W || canvas.Height() < H);
      if (canvas.IsEmpty()) {
        // A canvas the memory or the pixel limit cannot hold, or a screen far
        // beyond what the file's frames can cover, ends the load as damage
        // does.
        if (!VXDeclaredDataPlausible(streamSize, int64_t(W) * H, kGIFMaxExpansion) ||
            !VXGIFScreenPlausible(w.Covered, int64_t(W) * H) || !canvas.Allocate(W, H, vx24RGB))
          return false;
        // The background, transparent; a frame without transparency that
        // covers the whole canvas leaves nothing of it, and the fresh
        // storage is not written twice.
        const bool covered = At.X == 0 && At.Y == 0 && Frame->Width() == W && Frame->Height() == H &&
                             !Frame->HasAlphaChannel() && At.Action != ioGIF_RestorePrev;
        if (!covered) canvas.Fill(background);
        auto alpha = std::make_unique<TVXBitmap>();
        if (!alpha->Allocate(W, H, vx8g)) return false;
        (void)canvas.SetAlphaChannel(std::move(alpha));
        if (At.Action == ioGIF_RestorePrev) w.Saved.Save(&canvas, At.X, At.Y, Frame->Width(), Frame->Height(), false);
      }
      if (canvas.Width() < W || canvas.Height() < H)
        canvas.Resize(std::max(W, canvas.Width()), std::max(H, canvas.Height()), background, 255, vxhLeft, vxvTop);
      VXDrawGIFFrame(Frame, &canvas, At.X, At.Y);
      VXMergeGIFFrameAlpha(Frame, &canvas, At.X, At.Y);
      canvas.AlphaChannel()->SetFull(false);
      w.RX = At.X;
      w.RY = At.Y;
      w.RW = Frame->Width();
      w.RH = Frame->Height();
      w.Disposal = At.Action;
      return true;
    };

    TVXCodecReadArgs args;
    args.Stream = Stream;
    args.Bitmap = &frame;
    args.Params = fParams.get();
    args.Progress = &frameProgress;
    args.FrameIndex = &w.Index;
    args.OnFrame = [&]() -> bool {
      // The frame's transparency; an alpha channel kept from the frame
      // before is written over (its storage is there already).
      if (args.AlphaMask) {
        if (!frame.HasAlphaChannel()) (void)frame.SetAlphaChannel(std::make_unique<TVXBitmap>());
        frame.AlphaChannel()->CopyFromTVXMask(args.AlphaMask.get());
      } else {
        frame.RemoveAlphaChannel(false, 0);
      }
      w.PixelFormat = frame.PixelFormat();
      TVXGIFWalk::TPlaced at;
      at.X = P.GIF_XPos();
      at.Y = P.GIF_YPos();
      at.WinWidth = P.GIF_WinWidth();
      at.WinHeight = P.GIF_WinHeight();
      at.Action = P.GIF_Action();
      ++w.Decoded;
      bool ok = true;
      // The first frame of a file the index shows to be an animation goes
      // on the canvas at once; otherwise it waits (moved, not copied) until
      // a second frame shows that it is one.
      const bool animation = w.Index.Complete && w.Index.Count >= 2;
      if (w.Decoded == 1 && !animation) {
        frame.SwitchTo(&w.First);
        w.FirstAt = at;
      } else {
        if (w.Decoded == 2 && !w.FirstPlaced) ok = place(&w.First, w.FirstAt);
        ok = ok && place(&frame, at);
        if (w.Decoded == 1 && ok) w.FirstPlaced = true;
        if (!ok) fAborting = true;
      }
      if (OnProgress && streamSize > 0) DoProgress(this, int32_t(Stream->Position() * 100.0 / streamSize));
      return ok && !fAborting;
    };
    try {
      ops.Read(args);
    } catch (const EVXLoadLimitExceeded&) {
      fAborting = true;
      throw;
    } catch (const EVXException&) {
      fAborting = true;
    }
    count = args.Count;
    CheckDPI();
    try {
      // Only the first frame was composed (it was the one wanted, or the
      // next one was damaged) and the file has more: it is shown on the
      // canvas as in any animation.
      if (w.Decoded == 1 && count >= 2 && w.Canvas.IsEmpty()) {
        if (place(&w.First, w.FirstAt))
          w.FirstPlaced = true;
        else
          fAborting = true;
      }
    } catch (const EVXException&) {
      fAborting = true;
    }
    // Kept for the next frame of the file while frames follow the one
    // composed last.
    const bool keep =
        keyed && !fAborting && w.Index.Complete && w.Decoded == wanted + 1 && w.Decoded < w.Index.Count;
    // The picture handed out: a copy when the walk goes on, else the walk's
    // own, moved into the target where that gives what a copy gives (a
    // target whose copy would be in memory of its own, not virtual), so that
    // a screen-sized picture is not made twice.
    auto handOut = [&](TVXBitmap* Picture) {
      TVXBitmap* to = fVXBitmap;
      const bool inMemory = to->Location() == vxMemory ||
                            (to->Location() == vxFile && Picture->RowLen() * Picture->Height() <= to->MinFileSize());
      if (keep || !inMemory || Picture->Location() != vxMemory || to->EncapsulatedFromMemory() ||
          to->EncapsulatedFromTBitmap() || to->IsVirtual() || to->MemoryAllocator() != Picture->MemoryAllocator()) {
        to->Assign(Picture);
        return;
      }
      const double black = Picture->BlackValue(), white = Picture->WhiteValue();
      const int32_t contrast = Picture->Contrast();
      const bool offsets = Picture->EnableChannelOffset();
      int32_t offset[4];
      for (int32_t i = 0; i < 4; ++i) offset[i] = Picture->ChannelOffset(i);
      Picture->SwitchTo(to);
      to->SetBlackValue(black);
      to->SetWhiteValue(white);
      to->SetContrast(contrast);
      for (int32_t i = 0; i < 4; ++i) to->SetChannelOffset(i, offset[i]);
      to->SetEnableChannelOffset(offsets);
    };
    if (w.Decoded >= 1) {
      if (!w.Canvas.IsEmpty() && count >= 2) {
        P.SetGIF_Action(ioGIF_DrawBackground);
        P.SetGIF_XPos(0);
        P.SetGIF_YPos(0);
        handOut(&w.Canvas);
        if (fVXBitmap->PixelFormat() != w.PixelFormat) fVXBitmap->SetPixelFormat(w.PixelFormat);
      } else if (w.Decoded == 1 && count < 2 && !w.First.IsEmpty()) {
        // A file of one frame (a first frame put on the canvas at once is
        // no longer there: one that failed there is no picture).
        handOut(&w.First);
      }
    }
    P.SetImageIndex(wanted);
    if (keep) fGIFWalk = std::move(walk);
  }
  if (fAutoAdjustDPI) DoAutoAdjustDPI();
  SetBackground(VXTRGBToColor(P.GIF_FlagTranspColor() ? P.GIF_TranspColor() : P.GIF_Background()));
  P.SetFileType(kGIFFileType);
  P.SetFileName("");
  Update();
  return count;
}

int32_t TVexlaneIO::CountOperation(const std::function<int32_t()>& Body) {
  int32_t count = 0;
  OperationPattern(false, [&] {
    count = Body();
    return true;
  });
  return count;
}

int32_t TVexlaneIO::LoadFromFileGIF(const std::string& FileName) {
  if (AsyncStart(vxLoadSaveFileRetInt, &TVexlaneIO::LoadFromFileGIF, FileName)) return -1;
  const int32_t result = CountOperation([&] {
    TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    TVXBufferedReadStream buffered(&file, 65536, true);
    const int32_t count = LoadGIFCore(&buffered, &FileName);
    fParams->SetFileName(FileName);
    return count;
  });
  return fAborting ? -1 : result;
}

int32_t TVexlaneIO::LoadFromStreamGIF(TStream* Stream) {
  if (AsyncStart(vxLoadSaveStreamRetInt, &TVexlaneIO::LoadFromStreamGIF, Stream)) return -1;
  const int32_t result = CountOperation([&] { return LoadGIFCore(Stream); });
  return fAborting ? -1 : result;
}

void TVexlaneIO::SaveToFileGIF(const std::string& FileName) {
  if (AsyncStart(vxLoadSaveFile, &TVexlaneIO::SaveToFileGIF, FileName)) return;
  CodecSaveFile(FileName, kGIFFileType, vxscNone);
}

void TVexlaneIO::SaveToStreamGIF(TStream* Stream) {
  if (AsyncStart(vxLoadSaveStream, &TVexlaneIO::SaveToStreamGIF, Stream)) return;
  CodecSaveStream(Stream, kGIFFileType, vxscNone);
}

int32_t TVexlaneIO::InsertToFileGIF(const std::string& FileName) {
  if (AsyncStart(vxLoadSaveFileRetInt, &TVexlaneIO::InsertToFileGIF, FileName)) return -1;
  return CountOperation([&] {
    const TVXCodecOps& ops = VXRequireCodecOps(kGIFFileType, vxcoInsert);
    TIOParamsVals& P = *fParams;
    if (P.GIF_WinWidth() < fVXBitmap->Width() + P.GIF_XPos()) P.SetGIF_WinWidth(fVXBitmap->Width() + P.GIF_XPos());
    if (P.GIF_WinHeight() < fVXBitmap->Height() + P.GIF_YPos())
      P.SetGIF_WinHeight(fVXBitmap->Height() + P.GIF_YPos());
    TProgressRec progress = MakeProgress();
    const int32_t count = ops.InsertImage(FileName, fVXBitmap, P, progress);
    if (!fAborting)
      VXRequireCodecOps(kGIFFileType, vxcoUpdateHeader).UpdateHeader(FileName, 0, P.GIF_WinWidth(), P.GIF_WinHeight());
    return count;
  });
}

int32_t TVexlaneIO::ReplaceFileGIF(const std::string& FileName) {
  if (AsyncStart(vxLoadSaveFileRetInt, &TVexlaneIO::ReplaceFileGIF, FileName)) return -1;
  // The old frame goes only when the new one can be written: without an
  // encoder or an image the file stays as it is.
  const bool encoder = fParams->GIF_LZWCompFunc() || VXGetGlobalSettings()->DefGIF_LZWCOMPFUNC();
  if (!encoder || !fVXBitmap || fVXBitmap->IsEmpty()) {
    fAborting = true;
    DoFinishWork();
    return 0;
  }
  VXDeleteGIFFileFrame(FileName, fParams->GIF_ImageIndex());
  return InsertToFileGIF(FileName);
}
