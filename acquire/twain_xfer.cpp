/*
 * Moves images from an opened TWAIN source into bitmaps, for a modal acquisition (VXTW_Acquire)
 * and a modeless one (VXTWAINAcquireOpen with TVXProxyWin). Both load and open the source manager,
 * open the source, set capabilities and enable it, then wait for messages; a transfer-ready event
 * leads to VXTW_XferReady for one image or VXTW_XferReadyMulti for a batch. Each page goes through
 * ImageInfo, which reads the image information and sizes the bitmap, and then Transfer, which
 * picks the memory, native or file transfer from r.TransferMode. All state lives in one tgrec
 * record. Its nState follows the TWAIN states (7 transferring, 6 transfers pending, 5 enabled),
 * transferdone and breakmodalloop end the modal loop, and fAborting stops further work.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "acquire/twain_caps.h"
#include "acquire/twain_engine.h"
#include "acquire/twain_params.h"
#include "acquire/twain_proxywin.h"
#include "core/bitmap.h"
#include "core/bitrows.h"
#include "core/dib.h"
#include "core/rowops.h"
#include "core/settings.h"
#include "core/textutils.h"
#include "core/vxdefs.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/vexlaneio.h"

namespace {

// TW_MEMORY flags: the application owns the block, and TheMem holds either a locked pointer or an
// unlocked handle.
constexpr uint32_t TWMF_APPOWNS = 0x0001;
constexpr uint32_t TWMF_POINTER = 0x0008;
constexpr uint32_t TWMF_HANDLE = 0x0010;
// A strip loop gives up after this many strips in a row that bring nothing.
constexpr int32_t kEmptyStripLimit = 16;
// A batch stops after this many failed transfers in a row.
constexpr int32_t kFailedTransferLimit = 3;

// Passed to the unload and proxy-destroy calls as their release flag, read from the global
// settings on each call.
bool ReleaseResources() { return VXGetGlobalSettings()->ReleaseTwainResources(); }

// Rounds to the nearest integer in the default rounding mode, so 299.6 dpi becomes 300 and a tie
// such as 300.5 becomes 300.
int32_t RoundDpi(const TW_FIX32& f) { return int32_t(std::nearbyint(FIX32ToFloat(f))); }

// Only images that CopyBuffer can place strip by strip: pixel types up to 2, chunky, uncompressed,
// at one of the five depths it converts. ImageInfo sends any other image to native transfer unless
// file transfer was chosen.
bool PlainImage(const TW_IMAGEINFO& i) {
  return i.PixelType <= 2 && !i.Planar && i.Compression == TWCP_NONE &&
         (i.BitsPerPixel == 1 || i.BitsPerPixel == 8 || i.BitsPerPixel == 16 || i.BitsPerPixel == 24 ||
          i.BitsPerPixel == 48);
}

// Depth and samples of the image as the bitmap holds it.
void PutDepth(TIOParamsVals* p, const TW_IMAGEINFO& i, bool Native) {
  // Any depth not matched here, 16 included, leaves the bits and samples of the parameters as they
  // were.
  if (i.BitsPerPixel >= 1 && i.BitsPerPixel <= 8) {
    p->SetBitsPerSample(i.BitsPerPixel);
    p->SetSamplesPerPixel(1);
  } else if (i.BitsPerPixel == 24) {
    p->SetBitsPerSample(8);
    p->SetSamplesPerPixel(3);
  } else if (i.BitsPerPixel == 48) {
    // Without the native format CopyBuffer reduces 48-bit data to 24-bit RGB, so each sample holds
    // 8 bits.
    p->SetBitsPerSample(Native ? 16 : 8);
    p->SetSamplesPerPixel(3);
  }
}

// Holds a strip copied while the image length is unknown. Record.Memory.TheMem points into Data,
// and moving the unique_ptr keeps that address, so a record stays valid for as long as its entry
// lives in the vector.
struct TStoredStrip {
  TW_IMAGEMEMXFER Record;
  std::unique_ptr<uint8_t[]> Data;
};

// The memory transfer of one image. Multi: the form of a batch.
void MemoryTransfer(tgrec& r, TW_IMAGEINFO& Info, bool Unknown, bool Multi, const std::string& Prefix,
                    std::string& Caption) {
  // Pulls strips until TWRC_XFERDONE, a cancel, a failure, an abort or the runaway limits. Strips
  // of a known size go straight into the bitmap; those of an unknown size are stored and replayed
  // once the size is known.
  VXTW_Log("  " + Prefix + " : buffered transfer mode");
  std::vector<TStoredStrip> stored;
  // per1 is percent per row: an ImageLength of 2000 gives 0.05, so a strip ending at row 1000
  // reports 50. A batch sets the same value after the setup call.
  if (!Multi && r.Progress && Info.ImageLength != 0) r.Progress->per1 = 100.0 / Info.ImageLength;
  TW_SETUPMEMXFER setup{};
  const bool setupOk = VXTW_DS(r, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup);
  VXTW_Log(setupOk ? "  " + Prefix + " : DAT_SETUPMEMXFER Ok" : "  " + Prefix + " : DAT_SETUPMEMXFER FAILED!");
  // If DAT_SETUPMEMXFER fails, Preferred keeps the 0 from the zero initialisation and becomes the
  // block size.
  const uint32_t size = setup.Preferred;
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size);
  if (Multi && r.Progress && Info.ImageLength != 0) r.Progress->per1 = 100.0 / Info.ImageLength;
  void* locked = nullptr;
  TW_IMAGEMEMXFER mx{};
  // The don't-care values ask the source to fill in every field of each strip it returns.
  mx.Compression = TWON_DONTCARE16;
  mx.BytesPerRow = mx.Columns = mx.Rows = mx.XOffset = mx.YOffset = mx.BytesWritten = TWON_DONTCARE32;
  mx.Memory.Length = size;
  // Handle mode hands the source the unlocked block. Pointer mode locks it once for the whole
  // transfer and unlocks it after the loop.
  if (r.TWParams->UseMemoryHandle()) {
    mx.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
    mx.Memory.TheMem = block;
  } else {
    locked = GlobalLock(block);
    mx.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
    mx.Memory.TheMem = locked;
  }
  const bool isHandle = r.TWParams->UseMemoryHandle();
  bool first = true;
  uint32_t firstY = 0;
  int32_t empty = 0;
  int64_t rows = 0;
  // If the block could not be allocated, no strip is requested at all.
  while (block) {
    VXTW_DS(r, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &mx);
    VXTW_Log(r.rc == TWRC_SUCCESS || r.rc == TWRC_XFERDONE ? "  " + Prefix + " : DAT_IMAGEMEMXFER Ok"
                                                           : "  " + Prefix + " : DAT_IMAGEMEMXFER FAILED! (image terminated?)");
    if (r.rc == TWRC_SUCCESS || r.rc == TWRC_XFERDONE) {
      VXTW_Log(r.rc == TWRC_SUCCESS ? "  " + Prefix + " : TWRC_SUCCESS begin" : "  " + Prefix + " : TWRC_XFERDONE begin");
      // In a batch, strips are rebased to the first strip's offset: a first YOffset of 120 and a
      // later one of 180 put the later strip at row 60.
      if (first) firstY = mx.YOffset;
      first = false;
      TW_IMAGEMEMXFER strip = mx;
      if (Multi) strip.YOffset = mx.YOffset - firstY;
      // A strip with no rows or no bytes counts toward kEmptyStripLimit, and any strip that brings
      // data resets the count.
      empty = (mx.Rows == 0 || mx.BytesWritten == 0) ? empty + 1 : 0;
      rows += mx.Rows;
      // The bitmap cannot be sized yet, so the strip is copied out of the shared block before the
      // next call overwrites it.
      if (Unknown) {
        TStoredStrip st;
        st.Record = strip;
        const uint32_t written = mx.BytesWritten;  // the record is packed
        // Clamped to the block size. At least one byte is allocated, so Data is never null even
        // for an empty strip.
        const uint32_t n = std::min(written, size);
        st.Data.reset(new uint8_t[n ? n : 1]);
        // In handle mode the block is locked only for this copy. In pointer mode the pointer
        // locked before the loop is reused.
        const auto* src = static_cast<const uint8_t*>(isHandle ? GlobalLock(block) : locked);
        if (src) std::memcpy(st.Data.get(), src, n);
        if (isHandle && src) GlobalUnlock(block);
        // The record now describes the private copy, so a later replay with IsHandle false reads
        // TheMem as a plain pointer.
        st.Record.BytesWritten = n;
        st.Record.Memory.Length = n;
        st.Record.Memory.TheMem = st.Data.get();
        stored.push_back(std::move(st));
      } else {
        CopyBuffer(r, r.fBitmap, Info, isHandle, strip);
      }
    }
    if (r.rc == TWRC_XFERDONE) {
      if (Multi) {
        // A batch page takes its caption from CAP_CAPTION, or an empty one. A single image clears
        // the file name of its parameters instead.
        if (!VXTW_GetCapString(r, CAP_CAPTION, Caption)) Caption.clear();
      } else if (r.IOParams) {
        r.IOParams->SetFileName("");
      }
      r.nState = 7;
      r.transferdone = true;
      // Now that the source has sent everything, ImageInfo runs again to learn the real size,
      // sizes the bitmap and the stored strips are replayed. If the size is still unknown, the
      // strips are dropped.
      if (Unknown) {
        bool stillUnknown = false;
        if (ImageInfo(r, Multi, Info, stillUnknown) && !stillUnknown)
          for (const TStoredStrip& st : stored) CopyBuffer(r, r.fBitmap, Info, false, st.Record);
        // Ends the transfer here, so the nState == 7 checks in the callers no longer issue a
        // second MSG_ENDXFER.
        if (r.nState == 7 && VXTW_DS(r, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &r.pendingXfers))
          r.nState = r.pendingXfers.Count != 0 ? 6 : 5;
      }
      break;
    }
    if (r.rc == TWRC_SUCCESS) {
      VXTW_Log("  " + Prefix + " : TWRC_SUCCESS or TWRC_XFERDONE end");
    } else if (r.rc == TWRC_CANCEL) {
      VXTW_Log("  " + Prefix + " : TWRC_CANCEL");
      // Ends the modal loop. The source stays in state 7 for the caller's end of transfer.
      r.breakmodalloop = true;
      r.nState = 7;
      if (r.bHideUI) r.fAborting = true;
      break;
    } else if (r.rc == TWRC_FAILURE) {
      VXTW_Log("  " + Prefix + " : TWRC_FAILURE");
      r.nState = 6;
      if (r.bHideUI) r.fAborting = true;
      // In a batch this raises the shared abort flag, which ends the page loop at its next check.
      if (Multi && r.Progress && r.Progress->Aborting) *r.Progress->Aborting = true;
      break;
    } else {
      // Any other return code counts as an empty strip, so a source that answers neither success
      // nor failure cannot keep the loop going forever.
      ++empty;
    }
    // A source that keeps sending nothing, or more rows than the image has.
    if (empty >= kEmptyStripLimit || (!Unknown && Info.ImageLength > 0 && rows > Info.ImageLength)) {
      VXTW_Log("  " + Prefix + " : TWRC_FAILURE");
      r.nState = 6;
      r.fAborting = r.fAborting || r.bHideUI;
      break;
    }
    if (r.Progress) {
      if (r.Progress->fOnProgress)
        r.Progress->fOnProgress(r.Progress->Sender, int32_t((int64_t(mx.YOffset) + mx.Rows) * r.Progress->per1));
      // Only a single image checks the abort flag between strips; a batch checks it before each
      // page.
      if (!Multi && r.Progress->Aborting && *r.Progress->Aborting) {
        r.nState = 7;
        if (r.bHideUI) r.fAborting = true;
        break;
      }
    }
  }
  // Releases the lock taken in pointer mode, then the block itself, in both modes.
  if (locked) GlobalUnlock(block);
  if (block) GlobalFree(block);
}

// A native or file transfer that did not end with TWRC_XFERDONE.
void TransferNotDone(tgrec& r, const std::string& Prefix) {
  // A cancel leaves state 7. Any other code, even one that is neither cancel nor failure, sets
  // state 6. Only a cancel or a failure with a hidden UI sets fAborting.
  if (r.rc == TWRC_CANCEL) {
    VXTW_Log("  " + Prefix + " : TWRC_CANCEL");
    r.breakmodalloop = true;
    r.nState = 7;
  } else {
    if (r.rc == TWRC_FAILURE) VXTW_Log("  " + Prefix + " : TWRC_FAILURE");
    r.nState = 6;
  }
  if (r.bHideUI && (r.rc == TWRC_CANCEL || r.rc == TWRC_FAILURE)) r.fAborting = true;
}

void NativeTransfer(tgrec& r, TW_IMAGEINFO& Info, bool Unknown, bool Multi, const std::string& Prefix,
                    std::string& Caption) {
  VXTW_Log("  " + Prefix + " : Native transfer mode");
  TW_HANDLE h = nullptr;
  // On success h receives a DIB that the application must free. It is freed below after the copy,
  // whether or not the copy worked.
  VXTW_DS(r, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &h);
  switch (r.rc) {
    case TWRC_XFERDONE: {
      VXTW_Log("  " + Prefix + " : TWRC_XFERDONE");
      bool copy = true;
      // An image of unknown size is copied only if a new ImageInfo now reports its size.
      if (Unknown) {
        bool still = false;
        copy = ImageInfo(r, Multi, Info, still) && !still;
      }
      // Gives a batch page an empty bitmap when ImageInfo allocated none.
      if (Multi && !r.fBitmap) r.fBitmap = new TVXBitmap();
      // A DIB that cannot be read is no transfer.
      r.transferdone = copy && r.fBitmap && VXCopyDIBToBitmap(h, r.fBitmap) != 0;
      if (Multi && !VXTW_GetCapString(r, CAP_CAPTION, Caption)) Caption.clear();
      if (h) GlobalFree(h);
      r.nState = 7;
      break;
    }
    default:
      TransferNotDone(r, Prefix);
      break;
  }
}

void FileTransfer(tgrec& r, TW_IMAGEINFO& Info, bool Unknown, bool Multi, const std::string& Prefix,
                  std::string& Caption) {
  VXTW_Log("  " + Prefix + " : File transfer mode");
  TW_SETUPFILEXFER fx{};
  // Takes the source's proposed setup, then replaces its file name with a newly created temp file.
  VXTW_DS(r, DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET, &fx);
  // Without a temp file nothing is transferred: all pending transfers are dropped and the
  // acquisition aborts.
  if (!VXTW_MakeTempFileName(fx.FileName)) {
    VXTW_AbortAllPendingXfers(r);
    r.fAborting = true;
    return;
  }
  // Kept before MSG_SET, so the file deleted at the end of this function, whatever the outcome, is
  // the one created here.
  const std::string name = fx.FileName;
  // Any format outside these four codes falls back to code 2. The file is loaded by the format
  // found from its name, not by this code.
  if (fx.Format != 0 && fx.Format != 2 && fx.Format != 4 && fx.Format != 7) fx.Format = 2;
  fx.VRefNum = 0;
  VXTW_DS(r, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &fx);
  VXTW_DS(r, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
  switch (r.rc) {
    case TWRC_XFERDONE:
      VXTW_Log("  " + Prefix + " : TWRC_XFERDONE");
      // A batch page of unknown size may have no bitmap yet; the loader then fills an empty one to
      // the file's own size.
      if (Unknown || !r.fBitmap) {
        bool still = false;
        if (Unknown) ImageInfo(r, Multi, Info, still);
        if (!r.fBitmap) r.fBitmap = new TVXBitmap();  // a batch page of unknown size
      }
      // A load that throws counts as no transfer, and the temp file is still deleted.
      try {
        auto io = TVexlaneIO::CreateFromBitmap(r.fBitmap);
        r.transferdone = io->LoadFromFileFormat(name, VXFindFileFormat(name, false));
      } catch (const std::exception& e) {
        VXTW_Log("  " + Prefix + " : exception! " + e.what());
        r.transferdone = false;
      }
      if (Multi && !VXTW_GetCapString(r, CAP_CAPTION, Caption)) Caption.clear();
      r.nState = 7;
      break;
    default:
      TransferNotDone(r, Prefix);
      break;
  }
  ::unlink(name.c_str());
}

void Transfer(tgrec& r, TW_IMAGEINFO& Info, bool Unknown, bool Multi, const std::string& Prefix, std::string& Caption) {
  // Any mode other than buffered or file, including the tmNative that ImageInfo may force, uses
  // native transfer.
  switch (r.TransferMode) {
    case tmBuffered: MemoryTransfer(r, Info, Unknown, Multi, Prefix, Caption); break;
    case tmFile: FileTransfer(r, Info, Unknown, Multi, Prefix, Caption); break;
    default: NativeTransfer(r, Info, Unknown, Multi, Prefix, Caption); break;
  }
}

// Ends what the source still holds from its true state, then disables it.
void EndPending(tgrec& r) {
  // Steps the source down in order: 7 ends the current transfer to 6 or 5, 6 resets the pending
  // transfers to 5, and only then is it disabled.
  if (r.nState == 7 && VXTW_DS(r, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &r.pendingXfers))
    r.nState = r.pendingXfers.Count != 0 ? 6 : 5;
  if (r.nState == 6 && VXTW_DS(r, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &r.pendingXfers)) r.nState = 5;
  VXTW_DisableSource(r);
}

}  // namespace

// Returns false after dropping all pending transfers when the information is missing, a dimension
// is zero or an exception occurs. A negative dimension sets Unknown and returns true without
// sizing anything.
bool ImageInfo(tgrec& r, bool Multi, TW_IMAGEINFO& Info, bool& Unknown) {
  const std::string prefix = Multi ? "VXTW_XferReadyMulti.ImageInfo" : "VXTW_XferReady.ImageInfo";
  VXTW_Log(prefix);
  Unknown = false;
  bool result = true;
  try {
    // A failed call leaves every field zero instead of stale values from an earlier page.
    std::memset(&Info, 0, sizeof(Info));
    if (!VXTW_DS(r, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &Info)) {
      VXTW_AbortAllPendingXfers(r);
      VXTW_Log(prefix + " : not available!");
      return false;
    }
    if (r.TransferMode != tmFile && !PlainImage(Info)) r.TransferMode = tmNative;
    // For a single image the parameters get the reported size even when it is negative, before the
    // unknown check below.
    if (!Multi && r.IOParams) {
      TIOParamsVals* p = r.IOParams;
      PutDepth(p, Info, r.NativePixelFormat);
      p->SetDpiX(RoundDpi(Info.XResolution));
      p->SetDpiY(RoundDpi(Info.YResolution));
      p->SetWidth(Info.ImageWidth);
      p->SetOriginalWidth(Info.ImageWidth);
      p->SetHeight(Info.ImageLength);
      p->SetOriginalHeight(Info.ImageLength);
      p->FreeColorMap();
    }
    if (Info.ImageWidth < 0 || Info.ImageLength < 0) {
      Unknown = true;
      return true;
    }
    if (Info.ImageWidth == 0 || Info.ImageLength == 0) {
      VXTW_AbortAllPendingXfers(r);
      return false;
    }
    // With the native format, depths 1, 8, 16 and 48 keep a matching bitmap and the rest become
    // 24-bit RGB. Otherwise only 1-bit stays 1-bit: 16-bit gray, for example, becomes vx24RGB and
    // CopyBuffer keeps one byte per sample.
    TVXPixelFormat fmt = vx24RGB;
    if (r.NativePixelFormat) {
      switch (Info.BitsPerPixel) {
        case 1: fmt = vx1g; break;
        case 8: fmt = vx8g; break;
        case 16: fmt = vx16g; break;
        case 48: fmt = vx48RGB; break;
        default: fmt = vx24RGB; break;
      }
    } else if (Info.BitsPerPixel == 1) {
      fmt = vx1g;
    }
    // A batch gets a fresh bitmap for each page.
    if (Multi) {
      delete r.fBitmap;
      r.fBitmap = new TVXBitmap();
      r.fBitmap->Allocate(Info.ImageWidth, Info.ImageLength, fmt);
    } else if (r.fBitmap && (r.fBitmap->Width() != Info.ImageWidth || r.fBitmap->Height() != Info.ImageLength ||
                             r.fBitmap->PixelFormat() != fmt)) {
      r.fBitmap->Allocate(Info.ImageWidth, Info.ImageLength, fmt);
    }
  } catch (const std::exception&) {
    VXTW_Log("  " + prefix + " : exception!");
    if (result) VXTW_AbortAllPendingXfers(r);
    result = false;
  }
  VXTW_Log("  " + prefix + " : end");
  return result;
}

// Copies one strip into the bitmap at its X and Y offsets, converting to the bitmap's format. It
// copies nothing when the format does not match the one ImageInfo chose for that depth.
void CopyBuffer(tgrec& r, TVXBitmap* Bitmap, const TW_IMAGEINFO& Info, bool IsHandle, const TW_IMAGEMEMXFER& Strip) {
  (void)r;
  VXTW_Log("CopyBuffer compression=" + std::to_string(Strip.Compression) + " BytesPerRow=" +
           std::to_string(Strip.BytesPerRow) + " Columns=" + std::to_string(Strip.Columns) +
           " Rows=" + std::to_string(Strip.Rows) + " XOffset=" + std::to_string(Strip.XOffset) +
           " YOffset=" + std::to_string(Strip.YOffset) + " BytesWritten=" + std::to_string(Strip.BytesWritten));
  if (!Bitmap || Bitmap->Width() <= 0) return;
  HGLOBAL h = IsHandle ? static_cast<HGLOBAL>(Strip.Memory.TheMem) : nullptr;
  // If locking fails, it returns before any unlock is due.
  const auto* src = static_cast<const uint8_t*>(IsHandle ? GlobalLock(h) : Strip.Memory.TheMem);
  if (!src) return;
  // Bytes the strip may use: no more than it wrote, its buffer holds and, in handle mode, the
  // global block really has.
  size_t avail = std::min<size_t>(Strip.BytesWritten, Strip.Memory.Length);
  if (IsHandle) avail = std::min(avail, GlobalSize(h));
  const int32_t bpp = Info.BitsPerPixel;
  const bool native = r.NativePixelFormat;
  // Offsets are read as signed 32-bit values, so one with the top bit set becomes negative and the
  // strip is skipped (X) or clipped (Y).
  const int64_t x0 = int32_t(Strip.XOffset);
  const int64_t width = Bitmap->Width();
  if (x0 >= 0 && x0 < width) {
    // Columns are clipped at the right edge: width 1000, x0 900 and 200 Columns give 100.
    const int32_t cols = int32_t(std::min<int64_t>(Strip.Columns, width - x0));
    size_t need = 0;
    switch (bpp) {
      // Bytes each row must supply: 100 one-bit columns need 13 bytes, and 100 48-bit columns need
      // 600.
      case 1: need = (size_t(cols) + 7) / 8; break;
      case 8: need = size_t(cols); break;
      case 16: need = size_t(cols) * 2; break;
      case 24: need = size_t(cols) * 3; break;
      case 48: need = size_t(cols) * 6; break;
      default: need = 0; break;
    }
    // The bitmap's own bytes per pixel for the depths it was made for.
    const TVXPixelFormat fmt = Bitmap->PixelFormat();
    const bool fits = bpp == 1   ? fmt == vx1g
                      : bpp == 8 ? (native ? fmt == vx8g : fmt == vx24RGB)
                      : bpp == 16 ? (native ? fmt == vx16g : fmt == vx24RGB)
                      : bpp == 24 ? fmt == vx24RGB
                      : bpp == 48 ? (native ? fmt == vx48RGB : fmt == vx24RGB)
                                  : false;
    // Only the rows that land on the bitmap are visited: those above it are
    // skipped at once and those below it end the strip, however many rows
    // the source declares.
    const int64_t y0 = int32_t(Strip.YOffset);
    // For example, y0 -5, Rows 20 and Height 10 give rows 5 up to 14 of the strip, landing on
    // bitmap rows 0 to 9.
    const int64_t first = std::max<int64_t>(0, -y0);
    const int64_t end = std::min<int64_t>(Strip.Rows, int64_t(Bitmap->Height()) - y0);
    for (int64_t row = first; need > 0 && fits && row < end; ++row) {
      const int64_t y = y0 + row;
      // The row's bytes must all be in the transfer (both factors are below
      // 2^32, so the product fits).
      const uint64_t at = uint64_t(row) * Strip.BytesPerRow;
      // A row whose bytes run past the available data ends the strip; the rows already copied
      // stay.
      if (at > avail || avail - at < need) break;
      const uint8_t* s = src + at;
      auto* d = static_cast<uint8_t*>(Bitmap->ScanLine(int32_t(y)));
      switch (bpp) {
        case 1:
          VXCopyBitRun(d, s, int32_t(x0), int32_t(need), cols, 0);
          break;
        case 8:
          if (native) {
            std::memcpy(d + x0, s, size_t(cols));
          } else {
            // A gray sample is written to all three channels of the RGB pixel.
            for (int32_t i = 0; i < cols; ++i) d[3 * (x0 + i)] = d[3 * (x0 + i) + 1] = d[3 * (x0 + i) + 2] = s[i];
          }
          break;
        case 16:
          if (native) {
            std::memcpy(d + 2 * x0, s, size_t(cols) * 2);
          } else {
            for (int32_t i = 0; i < cols; ++i)
              d[3 * (x0 + i)] = d[3 * (x0 + i) + 1] = d[3 * (x0 + i) + 2] = s[2 * i + 1];
          }
          break;
        case 24:
          VXCopySwapRBRow(d + 3 * x0, s, cols);
          break;
        default:  // 48
          if (native) {
            std::memcpy(d + 6 * x0, s, size_t(cols) * 6);
          } else {
            for (int32_t i = 0; i < cols; ++i) {
              // Takes the second byte of each 16-bit sample and writes the three channels in
              // reverse order: source bytes 5, 3 and 1 go to destination bytes 0, 1 and 2.
              d[3 * (x0 + i)] = s[6 * i + 5];
              d[3 * (x0 + i) + 1] = s[6 * i + 3];
              d[3 * (x0 + i) + 2] = s[6 * i + 1];
            }
          }
          break;
      }
    }
  }
  if (IsHandle) GlobalUnlock(h);
  VXTW_Log("CopyBuffer : Ok");
}

// The name is at most 254 characters, so the zeroed buffer always ends in a terminator. O_EXCL
// makes each accepted name a file newly created here and left empty for the source to write.
bool VXTW_MakeTempFileName(char (&FileName)[256]) {
  std::memset(FileName, 0, sizeof(FileName));
  auto take = [&](const std::string& name) {
    if (name.size() > 254) return false;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    std::memcpy(FileName, name.data(), name.size());
    return true;
  };
  // Tries up to 16 default temp names with ".bmp" added, then a fixed name in the temp path, then
  // the same name in the working directory.
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string base;
    VXGetDefaultTempFileName(base);
    ::unlink(base.c_str());  // the name is what was wanted; the file gets the ".bmp" one
    // A name too long for the buffer ends the attempts at once and goes to the fixed names.
    if (base.size() + 4 > 254) break;
    if (take(base + ".bmp")) return true;
  }
  const std::string path = VXGetGlobalSettings()->DefTempPath();
  return take(path + "vexlanetwain03.bmp") || take("vexlanetwain03.bmp");
}

// Transfers one image. Afterwards the modal loop is always ended and all pending transfers are
// dropped, so no second image is taken.
void VXTW_XferReady(tgrec& r) {
  VXTW_Log("VXTW_XferReady");
  TW_IMAGEINFO info{};
  bool unknown = false;
  if (!ImageInfo(r, false, info, unknown)) {
    r.fAborting = true;
    VXTW_Log("VXTW_XferReady : ABORTED, image info not available!");
    return;
  }
  std::string caption;
  Transfer(r, info, unknown, false, "VXTW_XferReady", caption);
  r.breakmodalloop = true;
  VXTW_AbortAllPendingXfers(r);
  VXTW_Log("  VXTW_XferReady : end");
}

void VXTW_XferReadyMulti(tgrec& r) {
  VXTW_Log("VXTW_XferReadyMulti");
  // Counts failed transfers in a row; a success resets it to 0.
  int32_t failed = 0;
  for (;;) {
    std::string caption;
    VXTW_Log("  VXTW_XferReadyMulti : getting another image");
    // The abort flag is checked before each page, and ending steps the source back down before
    // disabling it.
    if (r.Progress && r.Progress->Aborting && *r.Progress->Aborting) {
      VXTW_Log("VXTW_XferReadyMulti, ending : Aborting = true!");
      EndPending(r);
      return;
    }
    TW_IMAGEINFO info{};
    bool unknown = false;
    if (!ImageInfo(r, true, info, unknown) || r.fAborting) {
      VXTW_Log("VXTW_XferReadyMulti, ending : ABORTED, image info not available!");
      r.fAborting = true;
      EndPending(r);
      return;
    }
    r.transferdone = false;
    Transfer(r, info, unknown, true, "VXTW_XferReadyMulti", caption);
    failed = r.transferdone ? 0 : failed + 1;
    // A 1-bit page is inverted before the callback when BWToInvert is set.
    if (r.fBitmap && r.fBitmap->PixelFormat() == vx1g && r.BWToInvert) VXInvertBitmapRows(r.fBitmap);
    const int32_t dpiX = RoundDpi(info.XResolution), dpiY = RoundDpi(info.YResolution);
    // The bitmap is deleted just after the callback, so the callback must not keep the pointer.
    if (!r.fAborting && r.MultiCallBack && r.fBitmap) r.MultiCallBack(r.fBitmap, r.IOParams, dpiX, dpiY);
    delete r.fBitmap;
    r.fBitmap = nullptr;
    // The page's depth, resolution, size and caption reach IOParams only after the callback has
    // run.
    if (r.IOParams) {
      TIOParamsVals* p = r.IOParams;
      PutDepth(p, info, r.NativePixelFormat);
      p->SetDpiX(dpiX);
      p->SetDpiY(dpiY);
      p->SetWidth(info.ImageWidth);
      p->SetHeight(info.ImageLength);
      p->SetOriginalWidth(info.ImageWidth);
      p->SetOriginalHeight(info.ImageLength);
      p->FreeColorMap();
      p->SetFileName(caption);
    }
    // Skipped when the memory transfer of a page of unknown size has already ended the transfer.
    if (r.nState == 7 && VXTW_DS(r, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &r.pendingXfers))
      r.nState = r.pendingXfers.Count != 0 ? 6 : 5;
    // Goes on while the source has more pages and fewer than three transfers in a row failed:
    // after a first and second failure it continues, and after a third it stops.
    if (r.nState == 6 && failed < kFailedTransferLimit) continue;
    r.breakmodalloop = true;
    VXTW_AbortAllPendingXfers(r);
    VXTW_Log("  VXTW_XferReadyMulti : end");
    return;
  }
}

void VXTW_ModalEventLoop(tgrec& r) {
  VXTW_Log("VXTW_ModalEventLoop");
  r.breakmodalloop = false;
  bool quit = false;
  int quitCode = 0;
  MSG m;
  // Runs while the source is at least enabled and nothing has ended the acquisition. The hook gets
  // every message first.
  while (r.nState >= 5 && !r.transferdone && !r.breakmodalloop) {
    // GetMessageW returns 0 for WM_QUIT. Its exit code is saved so that it can be posted again
    // after the loop.
    if (!GetMessageW(&m, nullptr, 0, 0)) {
      quit = true;
      quitCode = int(m.wParam);
      break;
    }
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%04X", m.message & 0xFFFF);
    VXTW_Log(std::string("VXTW_ModalEventLoop : event.msg=$") + hex);
    if (!VXTW_MessageHook(r, m)) {
      // Exceptions thrown while a message is dispatched are discarded, so the loop keeps running.
      try {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      } catch (...) {
      }
    }
  }
  // Cleared so that the next loop does not end at once.
  r.breakmodalloop = false;
  // The application's quit request is its own: it goes back into the queue.
  if (quit) PostQuitMessage(quitCode);
  VXTW_Log("VXTW_ModalEventLoop : end");
}

bool VXTW_Acquire(TVXBitmap* Bitmap, bool MultiPage, TVXTwainParams* Params, TVXMultiCallBack MultiCallBack,
                  TIOParamsVals* IOParams, TProgressRec* Progress, PVXTwainShared Shared, HWND Window,
                  bool NativePixelFormat) {
  // Capabilities are read from the scanner first when the stored ones are not valid.
  if (!Params->CapabilitiesValid()) Params->GetFromScanner();
  tgrec r;
  TVXTwainOperation op(r, Shared, Window);
  // The operation guard may refuse entry, for example while another acquisition runs; nothing is
  // opened then.
  if (!op.Entered()) return false;
  r.NativePixelFormat = NativePixelFormat;
  r.modal = true;
  r.transferdone = false;
  r.closedsok = false;
  r.bHideUI = !Params->VisibleDialog();
  r.uionly = Params->ShowSettingsOnly();
  r.gmulti = MultiPage;
  r.TWParams = Params;
  VXTW_Log("VXTW_Acquire");
  r.IOParams = IOParams;
  // A batch makes a bitmap per page; the caller's is the destination of a
  // single image only.
  r.fBitmap = MultiPage ? nullptr : Bitmap;
  // Compatibility mode always uses file transfer.
  if (Params->CompatibilityMode()) Params->SetFileTransfer(true);
  r.TransferMode = Params->FileTransfer() ? tmFile : Params->BufferedTransfer() ? tmBuffered : tmNative;
  r.MultiCallBack = std::move(MultiCallBack);
  r.Progress = Progress;
  VXTW_SetAppIdentity(r);
  VXTW_ClearErrorDetail(r);
  HWND proxy = CreateProxyWindow(r);
  r.proxywnd = proxy;
  // Each failing step undoes the earlier ones in reverse order: source, then manager, then unload.
  bool ok = VXTW_LoadSourceManager(r);
  if (ok && !VXTW_OpenSourceManager(r, proxy)) {
    VXTW_UnloadSourceManager(r, ReleaseResources());
    ok = false;
  }
  if (ok && !VXTW_OpenSource(r)) {
    VXTW_CloseSourceManager(r, proxy);
    VXTW_UnloadSourceManager(r, ReleaseResources());
    ok = false;
  }
  if (ok) {
    VXTW_SetCapabilities(r);
    if (!VXTW_EnableSource(r, proxy)) {
      VXTW_CloseSource(r);
      VXTW_CloseSourceManager(r, proxy);
      VXTW_UnloadSourceManager(r, ReleaseResources());
      ok = false;
    }
  }
  if (!ok) {
    DestroyProxyWindow(r, proxy, ReleaseResources());
    if (MultiPage) {
      delete r.fBitmap;
      r.fBitmap = nullptr;
    }
    return false;
  }
  // The proxy window is disabled during the modal loop and enabled again even when the loop
  // throws.
  EnableWindow(proxy, FALSE);
  try {
    VXTW_ModalEventLoop(r);
  } catch (...) {
    EnableWindow(proxy, TRUE);
    throw;
  }
  EnableWindow(proxy, TRUE);
  // Teardown in TWAIN order: disable, close the source, close the manager, unload, then destroy
  // the window.
  VXTW_DisableSource(r);
  VXTW_CloseSource(r);
  VXTW_CloseSourceManager(r, proxy);
  VXTW_UnloadSourceManager(r, ReleaseResources());
  DestroyProxyWindow(r, proxy, ReleaseResources());
  if (MultiPage) {
    delete r.fBitmap;
    r.fBitmap = nullptr;
  } else if (Bitmap && Bitmap->PixelFormat() == vx1g && r.BWToInvert) {
    VXInvertBitmapRows(Bitmap);
  }
  VXTW_Log("  VXTW_Acquire : end");
  // Success is a transferred image, or a settings-only dialog the source closed with OK.
  return r.transferdone || (r.closedsok && r.uionly);
}

// ---------------------------------------------------------------------------
// Modeless acquisition.

TVXProxyWin::TVXProxyWin(TComponent* AOwner, tgrec* xgrec) : TWinControl(AOwner), grec(xgrec) {}

// grec is cleared first, so messages arriving during teardown are no longer passed to the hook.
// The record's ProxyWin is cleared before it is freed.
TVXProxyWin::~TVXProxyWin() {
  if (grec) {
    tgrec* r = grec;
    grec = nullptr;
    r->ProxyWin = nullptr;
    VXTWAINAcquireCloseRecord(r);
  }
}

void TVXProxyWin::WndProc(TMessage& Message) {
  if (grec) {
    VXTW_Log("TVXProxyWin.WndProc. Msg=" + std::to_string(Message.Msg) +
             " grec=" + std::to_string(reinterpret_cast<uintptr_t>(grec)) + " state=" + std::to_string(grec->nState));
  } else {
    VXTW_Log("TVXProxyWin.WndProc. Msg=" + std::to_string(Message.Msg) + " grec=0 grec no assigned!");
  }
  // Only an enabled source (state 5 or more) sees the window's messages. A message the hook
  // consumes skips the default handling.
  if (grec && grec->nState >= 5) {
    MSG m{};
    m.hwnd = HandleAllocated() ? Handle() : nullptr;
    m.message = Message.Msg;
    m.wParam = Message.WParam;
    m.lParam = Message.LParam;
    // The hook may free this window (the source asked to close): nothing of
    // it is touched afterwards.
    if (VXTW_MessageHook(*grec, m)) return;
  }
  TWinControl::WndProc(Message);
}

tgrec* VXTWAINAcquireOpen(TVXTwainParams* Params, PVXTwainShared Shared, TIOParamsVals* IOParams,
                          bool NativePixelFormat, TWinControl* Owner, TVXMultiCallBack MultiCallBack,
                          TVXTWCloseCallBack CloseCallBack) {
  // A modeless acquisition is always a batch with no progress record. The proxy window created
  // below owns the record.
  auto* r = new tgrec();
  VXTW_InitRecord(*r);
  r->transferdone = false;
  r->closedsok = false;
  r->bHideUI = !Params->VisibleDialog();
  r->TWParams = Params;
  r->NativePixelFormat = NativePixelFormat;
  r->PTwainShared = Shared;
  r->modal = false;
  r->IOParams = IOParams;
  r->TransferMode = Params->FileTransfer() ? tmFile : Params->BufferedTransfer() ? tmBuffered : tmNative;
  r->MultiCallBack = std::move(MultiCallBack);
  r->Progress = nullptr;
  r->gmulti = true;
  r->fclosecallback = std::move(CloseCallBack);
  VXTW_SetAppIdentity(*r);
  VXTW_ClearErrorDetail(*r);
  r->ProxyWin = new TVXProxyWin(Owner, r);
  if (Owner) r->ProxyWin->SetParent(Owner);
  // Reading the handle creates the window, which the source manager needs at open.
  HWND h = r->ProxyWin->Handle();
  bool ok = VXTW_LoadSourceManager(*r);
  if (ok && !VXTW_OpenSourceManager(*r, h)) {
    VXTW_UnloadSourceManager(*r, ReleaseResources());
    ok = false;
  }
  if (ok && !VXTW_OpenSource(*r)) {
    VXTW_CloseSourceManager(*r, h);
    VXTW_UnloadSourceManager(*r, ReleaseResources());
    ok = false;
  }
  if (ok) {
    VXTW_SetCapabilities(*r);
    if (!VXTW_EnableSource(*r, h)) {
      VXTW_CloseSource(*r);
      VXTW_CloseSourceManager(*r, h);
      VXTW_UnloadSourceManager(*r, ReleaseResources());
      ok = false;
    }
  }
  if (!ok) {
    TVXProxyWin* p = r->ProxyWin;
    r->ProxyWin = nullptr;
    delete p;  // closes what is left, frees the record, calls the close callback
    return nullptr;
  }
  VXTW_Log("VXTWAINAcquireOpen : result=  " + std::to_string(reinterpret_cast<uintptr_t>(r)));
  return r;
}

// Acts only on a record that still has its proxy window. The caller's pointer is cleared before
// the window is deleted, because deleting it frees the record.
void VXTWAINAcquireClose(tgrec*& Record) {
  VXTW_Log("VXTWAINAcquireClose : begin");
  if (Record && Record->ProxyWin) {
    TVXProxyWin* p = Record->ProxyWin;
    Record->ProxyWin = nullptr;
    Record = nullptr;
    delete p;
  }
  VXTW_Log("VXTWAINAcquireClose : end");
}

// Closes whatever is still open and frees the page bitmap and the record. The close callback is
// moved out first so it can run after the record is gone.
void VXTWAINAcquireCloseRecord(tgrec*& Record) {
  VXTW_Log("_VXTWAINAcquireClose : begin");
  if (Record) {
    tgrec& r = *Record;
    VXTW_DisableSource(r);
    VXTW_CloseSource(r);
    VXTW_CloseSourceManager(r, r.hwndSM);
    VXTW_UnloadSourceManager(r, true);
    TVXTWCloseCallBack cb = std::move(r.fclosecallback);
    delete r.fBitmap;
    delete Record;
    Record = nullptr;
    if (cb) cb();
  }
  VXTW_Log("_VXTWAINAcquireClose : end");
}
