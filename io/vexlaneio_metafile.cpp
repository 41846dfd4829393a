// The I/O component's metafile operations: import at a size (with an alpha
// channel where the picture drew nothing), merge over the target, and the
// parameters-only reader.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "core/bitmap.h"
#include "core/dibbitmap.h"
#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "gui/graphics.h"
#include "gui/metafile.h"
#include "io/iothread.h"
#include "io/params.h"
#include "io/vexlaneio.h"

namespace {

constexpr int32_t kWMFFileType = 9, kEMFFileType = 10;
constexpr int32_t kMergeCap = 16000;
// Red 3, green 2, blue 1: the colour no picture is expected to draw.
constexpr COLORREF kKeyColor = 66051;

// Loads the metafile at the stream's position: its declared size must be
// there and be a size the library may hold. False for anything else.
bool LoadMeta(TStream* Stream, TMetafile& Meta) {
  uint8_t head[64] = {};
  int64_t start = Stream->Position();
  int64_t got = Stream->Read(head, sizeof head);
  if (got <= 0) return false;
  int64_t remaining = Stream->Size() - start;
  int64_t size = TMetafile::DeclaredSize(head, size_t(got), remaining);
  if (size < 18 || size > remaining || !VXStorageSizeAllowed(size)) return false;
  Stream->Seek(start, soBeginning);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (Stream->Read(bytes.data(), size) != size) return false;
  try {
    Meta.LoadFromBuffer(bytes.data(), bytes.size());
  } catch (const EInvalidGraphicOperation&) {
    return false;
  }
  return true;
}

bool LoadMetaFile(const std::string& FileName, TMetafile& Meta) {
  try {
    TVXWideFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
    return LoadMeta(&file, Meta);
  } catch (const std::exception&) {
    return false;
  }
}

// The size a request gives a metafile of W x H (64-bit: no product
// overflows), then capped at Cap keeping the aspect ratio.
void MetaSize(int64_t& W, int64_t& H, int32_t Width, int32_t Height, int64_t Cap) {
  const int64_t mw = W, mh = H;
  if (Width > 0 || Height > 0) {
    if (Width >= 1 && Height >= 1) {
      W = Width;
      H = Height;
    } else if (Width < 0) {
      W = mh ? int64_t(Height) * mw / mh : 0;
      H = Height;
    } else if (Height < 0) {
      H = mw ? mh * int64_t(Width) / mw : 0;
      W = Width;
    }
  }
  if (Cap > 0 && (W > Cap || H > Cap)) {
    if (W < H) {
      W = H ? W * Cap / H : 0;
      H = Cap;
    } else {
      H = W ? H * Cap / W : 0;
      W = Cap;
    }
  }
}

void FillAndPlay(TVXDibbitmap& Dib, TMetafile* Meta, COLORREF Fill, bool Paint) {
  TCanvas canvas;
  canvas.SetHandle(Dib.GetHDC());
  if (Paint) {
    canvas.Brush()->SetStyle(bsSolid);
    canvas.Brush()->SetColor(TColor(Fill));
    canvas.FillRect(TRect{0, 0, Dib.Width(), Dib.Height()});
  }
  canvas.Draw(0, 0, Meta);
  canvas.SetHandle(nullptr);
}

// A device context over a picture's rows: a section over the picture's own
// memory when its rows are one block laid out as a section's are, so that
// the picture is drawn where it is handed out; else a section of its own,
// copied into the picture afterwards.
class TDrawTarget {
 public:
  ~TDrawTarget() {
    if (fDC) {
      SelectObject(fDC, fOld);
      DeleteDC(fDC);
    }
    if (fOver) DeleteObject(fOver);
  }
  // Over Picture's rows (vx24RGB); false when they are not one block.
  bool Over(TVXBitmap& Picture) {
    const int32_t w = Picture.Width(), h = Picture.Height();
    if (Picture.Location() != vxMemory || Picture.FragmentsCount() != 0 || !Picture.Memory() || w < 1 || h < 1)
      return false;
    const int64_t stride = (int64_t(w) * 24 + 31) / 32 * 4;
    if (Picture.RowLen() != stride) return false;
    auto* top = static_cast<uint8_t*>(Picture.ScanLine(0));
    auto* bottom = static_cast<uint8_t*>(Picture.ScanLine(h - 1));
    const bool topDown = top <= bottom;
    if ((topDown ? bottom - top : top - bottom) != stride * (h - 1)) return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = topDown ? -h : h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    fOver = VXCreateDIBSectionOver(&bi, topDown ? top : bottom);
    if (!fOver) return false;
    fDC = CreateCompatibleDC(nullptr);
    if (!fDC) return false;
    fOld = SelectObject(fDC, fOver);
    return true;
  }
  bool OwnSection(int32_t W, int32_t H) { return fSection.AllocateBits(uint32_t(W), uint32_t(H), 24); }
  HDC DC() const { return fDC ? fDC : fSection.GetHDC(); }
  bool Separate() const { return !fDC; }
  TVXDibbitmap& Section() { return fSection; }

 private:
  HBITMAP fOver = nullptr;
  HDC fDC = nullptr;
  HGDIOBJ fOld = nullptr;
  TVXDibbitmap fSection;
};

// Fills the target with Fill and plays the metafile onto it, weighing what
// its records paint; the load is refused with the limit's error when they
// paint more than the limit allows.
void FillAndPlayWithin(HDC DC, int32_t W, int32_t H, TMetafile* Meta, COLORREF Fill, TVXMetafilePlay& Play) {
  TCanvas canvas;
  canvas.SetHandle(DC);
  canvas.Brush()->SetStyle(bsSolid);
  canvas.Brush()->SetColor(TColor(Fill));
  canvas.FillRect(TRect{0, 0, W, H});
  // The colours a canvas's drawing of a graphic sets.
  SetBkColor(DC, Fill);
  SetTextColor(DC, VXColorToRGB(canvas.Font()->Color()));
  canvas.SetHandle(nullptr);
  RECT r{0, 0, W, H};
  VXPlayEnhMetaFile(DC, Meta->Handle(), &r, Play);
  if (Play.Stopped) throw EVXLoadLimitExceeded(Play.Painted, Play.Budget);
}

// The key colour as the rows hold it (blue, green, red).
constexpr uint8_t kKeyB = 1, kKeyG = 2, kKeyR = 3;

}  // namespace

bool TVexlaneIO::ImportMetaFile(TMetafile* meta, int32_t Width, int32_t Height, bool WithAlpha) {
  fAborting = false;
  if (!meta || meta->Width() == 0 || meta->Height() == 0) {
    fAborting = true;
    return false;
  }
  if (Width == 0 || Height == 0 || !MakeConsistentBitmap(TVXPixelFormatSet{})) return false;
  fParams->ResetInfo();
  int64_t w = meta->Width(), h = meta->Height();
  MetaSize(w, h, Width, Height, VXGetGlobalSettings()->MaxImageEMFSize());
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX) {
    fAborting = true;
    return false;
  }
  // The picture is drawn once, where it is handed out, and its records are
  // weighed as they are drawn. What the load allocates is taken from the
  // limit before any of it exists: the picture and its alpha channel (a
  // picture that cannot be drawn in place takes a section of its size
  // besides).
  TVXLoadBudget budget;
  {
    const int64_t need = w * h * (WithAlpha ? 2 : 1);
    if (!budget.TryTake(need)) {
      fAborting = true;
      budget.Take(need);
    }
  }
  // A platform bitmap keeps its location: it is drawn in a section and
  // copied, as anything that cannot be drawn in place.
  const bool inPlace = fVXBitmap->Location() != vxTBitmap;
  TVXBitmap picture;
  TVXBitmap& target = inPlace ? picture : *fVXBitmap;
  if (inPlace) {
    picture.SetMinFileSize(fVXBitmap->MinFileSize());
    picture.SetMemoryAllocator(fVXBitmap->MemoryAllocator());
  }
  TDrawTarget draw;
  if (!target.Allocate(int32_t(w), int32_t(h), vx24RGB)) {
    fAborting = true;
    return false;
  }
  if (!inPlace || !draw.Over(target)) {
    const int64_t need = w * h;
    if (!budget.TryTake(need)) {
      fAborting = true;
      budget.Take(need);
    }
    if (!draw.OwnSection(int32_t(w), int32_t(h))) {
      fAborting = true;
      return false;
    }
  }
  meta->SetWidth(int(w));
  meta->SetHeight(int(h));
  fParams->SetFileName("");
  fParams->SetFileType(meta->Enhanced() ? kEMFFileType : kWMFFileType);
  fParams->SetBitsPerSample(8);
  fParams->SetSamplesPerPixel(3);
  fParams->SetWidth(int32_t(w));
  fParams->SetHeight(int32_t(h));
  fParams->SetOriginalWidth(int32_t(w));
  fParams->SetOriginalHeight(int32_t(h));
  fParams->SetDpiX(VXGetGlobalSettings()->DefaultDPIX());
  fParams->SetDpiY(VXGetGlobalSettings()->DefaultDPIY());
  fParams->FreeColorMap();
  ApplyDPIToView(fParams->DpiX(), fParams->DpiY());

  // What the records may paint: as much as the limit allows pictures.
  TVXMetafilePlay play;
  play.Budget = VXGetGlobalSettings()->MaxLoadPixels();
  const COLORREF background = VXColorToRGB(Background());
  const int32_t W = int32_t(w), H = int32_t(h);
  auto rowOf = [&](int32_t y) -> uint8_t* {
    return static_cast<uint8_t*>(draw.Separate() ? draw.Section().Scanline(y) : target.ScanLine(y));
  };
  std::unique_ptr<TVXBitmap> alpha;
  try {
    if (!WithAlpha) {
      FillAndPlayWithin(draw.DC(), W, H, meta, background, play);
    } else {
      // Drawn on the key colour: where the key stays, the picture drew
      // nothing. Where no record mixed with what was under it, the picture
      // on the background is the same but for those pixels, which take the
      // background: one drawing gives both. A picture that mixes (its text
      // is smoothed into what is under it) is drawn again on the background.
      alpha = std::make_unique<TVXBitmap>();
      alpha->SetMinFileSize(target.MinFileSize());
      if (!alpha->Allocate(W, H, vx8g)) {
        fAborting = true;
        return false;
      }
      FillAndPlayWithin(draw.DC(), W, H, meta, RGB(kKeyR, kKeyG, kKeyB), play);
      const bool again = play.ReadsDestination;
      const uint8_t bg[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
      bool full = true;
      for (int32_t y = 0; y < H; ++y) {
        uint8_t* p = rowOf(y);
        uint8_t* a = static_cast<uint8_t*>(alpha->ScanLine(y));
        for (int32_t x = 0; x < W; ++x, p += 3) {
          const bool key = p[0] == kKeyB && p[1] == kKeyG && p[2] == kKeyR;
          a[x] = key ? 0 : 255;
          if (key) {
            full = false;
            if (!again) std::memcpy(p, bg, 3);
          }
        }
      }
      alpha->SetFull(full);
      if (again) FillAndPlayWithin(draw.DC(), W, H, meta, background, play);
    }
  } catch (const EVXLoadLimitExceeded&) {
    fAborting = true;
    throw;
  }
  if (draw.Separate()) {
    for (int32_t y = 0; y < H; ++y) std::memcpy(target.ScanLine(y), draw.Section().Scanline(y), size_t(W) * 3);
  }
  if (inPlace) picture.SwitchTo(fVXBitmap);
  fVXBitmap->RemoveAlphaChannel(false, 0);
  if (alpha) std::unique_ptr<TVXBitmap> none = fVXBitmap->SetAlphaChannel(std::move(alpha));
  fVXBitmap->SetFull(false);
  bool result = !fAborting;
  Update();
  return result;
}

bool TVexlaneIO::ImportMetafile(const std::string& FileName, int32_t Width, int32_t Height, bool WithAlpha) {
  if (AsyncStartWanted()) {
    TVXIOThread::CreateImportMetaFileRetBool(
        this, [this](const std::string& f, int32_t w, int32_t h, bool a) { return ImportMetafile(f, w, h, a); },
        FileName, Width, Height, WithAlpha);
    return true;
  }
  bool result = false;
  TMetafile meta;
  if (LoadMetaFile(FileName, meta)) {
    try {
      result = ImportMetaFile(&meta, Width, Height, WithAlpha);
    } catch (const EVXLoadLimitExceeded&) {
      DoFinishWork();
      throw;
    }
    fParams->SetFileName(FileName);
  } else {
    fAborting = true;
  }
  DoFinishWork();
  return result;
}

bool TVexlaneIO::ImportMetafile(TStream* Stream, int32_t Width, int32_t Height, bool WithAlpha) {
  bool result = false;
  TMetafile meta;
  if (Stream && LoadMeta(Stream, meta)) {
    try {
      result = ImportMetaFile(&meta, Width, Height, WithAlpha);
    } catch (const EVXLoadLimitExceeded&) {
      DoFinishWork();
      throw;
    }
    fParams->SetFileName("");
  } else {
    fAborting = true;
  }
  DoFinishWork();
  return result;
}

void TVexlaneIO::MergeMetafile(const std::string& FileName, int32_t x, int32_t y, int32_t Width, int32_t Height) {
  fAborting = false;
  if (Width == 0 || Height == 0 || !MakeConsistentBitmap(TVXPixelFormatSet{})) {
    DoFinishWork();
    return;
  }
  TMetafile meta;
  if (!LoadMetaFile(FileName, meta)) {
    fAborting = true;
    DoFinishWork();
    return;
  }
  int64_t w = meta.Width(), h = meta.Height();
  MetaSize(w, h, Width, Height, 0);
  if (w <= 0 || h <= 0) {
    fAborting = true;
    DoFinishWork();
    return;
  }
  MetaSize(w, h, -1, -1, kMergeCap);
  meta.SetWidth(int(w));
  meta.SetHeight(int(h));
  // The section is one pixel narrower and shorter than the picture's size;
  // a picture of one pixel's width or height merges nothing.
  TVXDibbitmap dib;
  if (w > 1 && h > 1 && dib.AllocateBits(uint32_t(w - 1), uint32_t(h - 1), 24)) {
    fVXBitmap->CopyToTDibBitmap(&dib, x, y, dib.Width(), dib.Height());
    FillAndPlay(dib, &meta, 0, false);
    fVXBitmap->MergeFromTDibBitmap(&dib, x, y);
  }
  Update();
  DoFinishWork();
}

void TVexlaneIO::ReadMetafileParams(TStream* Stream, TProgressRec& Progress) {
  TMetafile meta;
  if (!LoadMeta(Stream, meta)) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  fParams->SetFileName("");
  fParams->SetFileType(meta.Enhanced() ? kEMFFileType : kWMFFileType);
  fParams->SetBitsPerSample(8);
  fParams->SetSamplesPerPixel(3);
  fParams->SetWidth(meta.Width());
  fParams->SetHeight(meta.Height());
  fParams->SetOriginalWidth(meta.Width());
  fParams->SetOriginalHeight(meta.Height());
  fParams->SetDpiX(VXGetGlobalSettings()->DefaultDPIX());
  fParams->SetDpiY(VXGetGlobalSettings()->DefaultDPIY());
  fParams->FreeColorMap();
}
