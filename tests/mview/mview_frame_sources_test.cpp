// Every frame of a multi-frame file through the thumbnail viewer (frames on
// demand) and its multi-frame component: frames that name the same bytes are
// decoded once and shown as loaded alone; what the viewer keeps of all the
// frames is weighed against MaxLoadPixels before any is shown; the found
// costly files are refused or loaded; handlers that change the viewer during
// such a load.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iterator>

#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "io/acquire_hooks.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/frame_sources.h"
#include "mview/vexlanemio.h"
#include "mview_fixture.h"
#include "tests/codecs/gif_screens.h"
#include "tests/core/counting_stream.h"
#include "winui/ffmpeg.h"

namespace {

using giftest::LimitMessage;
using giftest::LoadLimit;
using TBytes = std::vector<uint8_t>;

void Put16(TBytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }
void Put32(TBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A W x H picture of seeded noise.
std::unique_ptr<TVXBitmap> Noise(int W, int H, uint32_t Seed) {
  std::mt19937 rng(Seed);
  auto b = std::make_unique<TVXBitmap>(W, H, vx24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixels(x, y, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  return b;
}

TBytes PngOf(TVXBitmap* Picture) {
  TVexlaneIO io;
  io.SetAttachedVXBitmap(Picture);
  TMemoryStream ms;
  io.SaveToStreamPNG(&ms);
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return TBytes(p, p + ms.Size());
}

// An icon whose entry k shows picture Of[k] of Pictures (PNGs of noise), each
// picture's bytes stored once; with Alike, the pictures are the same bytes
// stored at places of their own.
TBytes IconOf(const std::vector<int>& Of, int Pictures, int Side, bool Alike = false) {
  std::vector<TBytes> pngs;
  for (int i = 0; i < Pictures; ++i) pngs.push_back(PngOf(Noise(Side, Side, uint32_t(Alike ? 1 : i + 1)).get()));
  TBytes b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, uint32_t(Of.size()));
  std::vector<uint32_t> at;
  uint32_t pos = uint32_t(6 + 16 * Of.size());
  for (const TBytes& p : pngs) {
    at.push_back(pos);
    pos += uint32_t(p.size());
  }
  for (int k : Of) {
    b.insert(b.end(), {0, 0, 0, 0});
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, uint32_t(pngs[size_t(k)].size()));
    Put32(b, at[size_t(k)]);
  }
  for (const TBytes& p : pngs) b.insert(b.end(), p.begin(), p.end());
  return b;
}

// A TIFF whose page k is the 8-bit grey strip Of[k] of Strips (seeded noise
// of Side x Side), each strip stored once: pages of one strip have the same
// directory. With Alike, the strips are the same bytes at places of their own.
TBytes TiffOf(const std::vector<int>& Of, int Strips, int Side, bool Alike = false) {
  TBytes b = {'I', 'I', 42, 0, 0, 0, 0, 0};
  std::vector<uint32_t> at;
  std::mt19937 rng(7);
  for (int s = 0; s < Strips; ++s) {
    if (Alike) rng.seed(7);
    at.push_back(uint32_t(b.size()));
    for (int i = 0; i < Side * Side; ++i) b.push_back(uint8_t(rng()));
  }
  uint32_t link = 4;
  for (int k : Of) {
    if (b.size() & 1) b.push_back(0);
    const uint32_t ifd = uint32_t(b.size());
    for (int i = 0; i < 4; ++i) b[link + size_t(i)] = uint8_t(ifd >> (8 * i));
    const uint32_t e[][4] = {{256, 3, 1, uint32_t(Side)}, {257, 3, 1, uint32_t(Side)}, {258, 3, 1, 8},
                             {259, 3, 1, 1},           {262, 3, 1, 1},           {273, 4, 1, at[size_t(k)]},
                             {277, 3, 1, 1},           {278, 3, 1, uint32_t(Side)},
                             {279, 4, 1, uint32_t(Side * Side)}};
    Put16(b, 9);
    for (const auto& x : e) {
      Put16(b, x[0]);
      Put16(b, x[1]);
      Put32(b, x[2]);
      if (x[1] == 3) {
        Put16(b, x[3]);
        Put16(b, 0);
      } else {
        Put32(b, x[3]);
      }
    }
    link = uint32_t(b.size());
    Put32(b, 0);
  }
  return b;
}

void WriteFile(const std::string& Name, const TBytes& Bytes) {
  std::ofstream(Name, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// The format, size, rows and alpha of a bitmap, to compare pictures exactly.
std::string Pixels(TVXBitmap& B) {
  std::string o = std::to_string(int(B.PixelFormat())) + "/" + std::to_string(B.Width()) + "x" +
                  std::to_string(B.Height()) + ":";
  for (int y = 0; y < B.Height(); ++y) o.append(static_cast<const char*>(B.GetScanLine(y)), size_t(B.RowLen()));
  if (B.HasAlphaChannel())
    for (int y = 0; y < B.Height(); ++y)
      o.append(static_cast<const char*>(B.AlphaChannel()->GetScanLine(y)), size_t(B.Width()));
  return o;
}

// Frame k of a file as a component of its own loads it.
std::string OwnLoad(const std::string& File, int32_t Index) {
  TVexlaneIO own;
  own.Params().SetImageIndex(Index);
  if (!own.LoadFromFileAuto(File)) return "not loaded";
  return Pixels(*own.VXBitmap());
}

std::string Shown(TVexlaneMView* v, int32_t Index) {
  TVXBitmap b;
  v->CopyToVXBitmap(Index, &b);
  return Pixels(b);
}

std::string Found(const std::string& Name) { return std::string(VX_TEST_DATA_DIR) + "/costly/" + Name; }

// How many times the viewer's I/O progress reports an end (100) while one
// frame of the file loads alone: a decoding's count of ends.
int EndsOfOneLoad(const std::string& File) {
  TVexlaneMView v(nullptr);
  int ends = 0;
  v.OnIOProgress = [&](void*, int32_t per) { ends += per == 100; };
  v.LoadImageNow(v.AppendImage(File + "::0"));
  return ends;
}

class MViewFramesTest : public MViewMIOTest {};

}  // namespace

// Icon entries and TIFF pages that name the same data: shown frame by frame
// or loaded by the component, each entry is the picture its frame is when
// loaded alone, with its parameters; the viewer decodes the frames of the
// same data once in whatever order they come (one load reports its end for
// each decoding): frames at the same place, and frames whose data are equal
// bytes at places of their own. The component reads the shared bytes once
// for a run.
TEST_F(MViewFramesTest, FramesThatNameTheSameBytesAreDecodedOnce) {
  const std::vector<int> of = {0, 0, 0, 1, 1, 0, 0};
  struct {
    const char* Name;
    const char* Ext;
    TBytes File;
    int32_t FileType;
    int Decoded;
  } cases[] = {
      {"icon entries", ".ico", IconOf(of, 2, 64), 6, 2},
      {"TIFF pages", ".tif", TiffOf(of, 2, 128), 1, 2},
      {"icon entries of equal bytes", ".ico", IconOf(of, 2, 64, true), 6, 1},
      {"TIFF pages of equal strips", ".tif", TiffOf(of, 2, 128, true), 1, 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = MViewTempPath(std::string("shared") + c.Ext);
    WriteFile(file, c.File);
    std::vector<std::string> own;
    for (size_t k = 0; k < of.size(); ++k) own.push_back(OwnLoad(file, int32_t(k)));
    if (c.Decoded == 2) {
      ASSERT_NE(own[0], own[3]);
    }

    // Frames on demand.
    const int ends = EndsOfOneLoad(file);
    ASSERT_GT(ends, 0);
    TVexlaneMView* v = NewMView();
    int loads = 0;
    v->OnIOProgress = [&](void*, int32_t per) { loads += per == 100; };
    v->LoadFromFileOnDemand(file);
    ASSERT_EQ(v->ImageCount(), int32_t(of.size()));
    for (int32_t k = 0; k < v->ImageCount(); ++k) ASSERT_TRUE(v->LoadImageNow(k)) << k;
    EXPECT_EQ(loads, c.Decoded * ends);
    for (int32_t k = 0; k < v->ImageCount(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(Shown(v, k) == own[size_t(k)]);
      EXPECT_EQ(v->GetMIO()->GetParams(k)->FileType(), c.FileType);
      EXPECT_EQ(v->GetMIO()->GetParams(k)->ImageIndex(), k);
      EXPECT_EQ(v->GetImageOriginalWidth(k), c.FileType == 6 ? 64 : 128);
    }
    // Again, out of order: still each frame's own picture, decoded before.
    for (int32_t k : {3, 0, 6, 4}) {
      v->ReloadImage(k);
      ASSERT_TRUE(v->LoadImageNow(k));
      EXPECT_TRUE(Shown(v, k) == own[size_t(k)]) << k;
    }
    EXPECT_EQ(loads, c.Decoded * ends);
    delete v;

    // The component over the bytes.
    TVexlaneMIO* mio = NewMIO();
    TCountingStream in(c.File.data(), int64_t(c.File.size()));
    ASSERT_TRUE(mio->LoadFromStream(&in));
    ASSERT_EQ(View->ImageCount(), int32_t(of.size()));
    for (int32_t k = 0; k < View->ImageCount(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_TRUE(Shown(View, k) == own[size_t(k)]);
      EXPECT_EQ(mio->GetParams(k)->FileType(), c.FileType);
    }
    // Three runs read the shared bytes three times, and the walk that finds
    // the frames' data reads each piece once (with the directories, under
    // three times the file); decoding each of the seven frames would read
    // the file three and a half times over.
    if (c.Decoded == 2) {
      EXPECT_LT(in.BytesRead, 3 * int64_t(c.File.size()));
    }
    delete View;
    std::remove(file.c_str());
  }
}

// What the viewer keeps of all the frames is weighed before any is shown:
// each picture whole in the normal store, each reduced to its cell in a
// store of thumbnails. One pixel short refuses the file with the limit's
// error and leaves the viewer as it was; the limit met loads every frame.
TEST_F(MViewFramesTest, TheFramesAreWeighedTogetherBeforeAnyIsShown) {
  const std::vector<int> of = {0, 0, 1, 0};
  const std::string ico = MViewTempPath("weighed.ico"), tif = MViewTempPath("weighed.tif");
  WriteFile(ico, IconOf(of, 2, 64));
  WriteFile(tif, TiffOf(of, 2, 256));
  struct {
    const char* Name;
    std::string File;
    TVXStoreType Store;
    int64_t Need;
  } cases[] = {
      {"icon, whole pictures", ico, vxtNormal, 4 * 64 * 64},
      {"TIFF, whole pictures", tif, vxtNormal, 4 * 256 * 256},
  };
  for (auto& c : cases) {
    for (const bool onDemand : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (onDemand ? ", frames on demand" : ", component"));
      auto load = [&](TVexlaneMIO* mio) {
        View->SetStoreType(c.Store);
        if (!onDemand) return mio->LoadFromFile(c.File);
        View->LoadFromFileOnDemand(c.File);
        bool all = View->ImageCount() > 0;
        for (int32_t i = 0; i < View->ImageCount(); ++i) all = View->LoadImageNow(i) && all;
        return all;
      };
      {
        LoadLimit limit(c.Need - 1);
        TVexlaneMIO* mio = NewMIO();
        View->AppendImage(MViewSolid(4, 4, TRGB{1, 2, 3}).get());
        try {
          load(mio);
          ADD_FAILURE() << "loaded within a limit one pixel short";
        } catch (const EVXLoadLimitExceeded& e) {
          EXPECT_EQ(e.what(), LimitMessage(c.Need, c.Need - 1));
        }
        EXPECT_EQ(View->ImageCount(), 1);
        delete View;
      }
      LoadLimit limit(c.Need);
      TVexlaneMIO* mio = NewMIO();
      EXPECT_TRUE(load(mio));
      EXPECT_EQ(View->ImageCount(), 4);
      delete View;
    }
  }
  // A store of thumbnails keeps each of the 256 x 256 pages reduced to a
  // cell: within the pixels of one page (what loading one takes) all four
  // load, where the normal store is refused.
  for (const TVXStoreType store : {vxtThumb, vxtNormal}) {
    SCOPED_TRACE(store == vxtThumb ? "thumbnails" : "normal");
    LoadLimit limit(256 * 256);
    TVexlaneMIO* mio = NewMIO();
    View->SetStoreType(store);
    TVXFrameTable table;
    ASSERT_TRUE(VXReadFileFrameTable(tif, 1, table));
    ASSERT_EQ(table.Frames.size(), 4u);
    if (store == vxtThumb) {
      ASSERT_LE(VXStoredFramePixels(table, View->LoadSettings()), 256 * 256);
      EXPECT_TRUE(mio->LoadFromFile(tif));
      EXPECT_EQ(View->ImageCount(), 4);
      EXPECT_EQ(View->GetImageOriginalWidth(2), 256);
    } else {
      EXPECT_THROW(mio->LoadFromFile(tif), EVXLoadLimitExceeded);
      EXPECT_EQ(View->ImageCount(), 0);
    }
    delete View;
  }
  std::remove(ico.c_str());
  std::remove(tif.c_str());
}

// The found costly files under the default limit, every frame through the
// viewer and through its component: refused with the limit's error before
// the viewer changes (what every frame would keep: 200 icon entries and 40
// TIFF pages naming one picture, 1150 AVI index entries naming one frame),
// or loaded (a DICOM file whose NumberOfFrames says 1,000,000 with data for
// one, GIF frames composed on a large screen).
TEST_F(MViewFramesTest, FoundCostlyFilesAreRefusedOrLoaded) {
  ASSERT_EQ(VXGetGlobalSettings()->MaxLoadPixels(), int64_t(1) << 28);
  const struct {
    const char* File;
    int64_t Need;  // 0: loads
    int32_t Count;
  } cases[] = {
      {"costly-dicom-16sq-1m-frames.dcm", 0, 1},
      {"costly-ico-200-entries-one-2000sq-png.ico", 200 * int64_t(2000 * 2000), 0},
      {"costly-tiff-g4-40-pages-10000sq.tif", 40 * int64_t(10000 * 10000), 0},
      {"costly-avi-mjpeg-1150-entries-one-frame.avi", 1150 * int64_t(1000 * 1000), 0},
      {"costly-10-frames-of-1mpx-on-19mpx.gif", 0, 10},
      {"costly-gif-5-frames-of-1mpx-on-3100sq.gif", 0, 5},
  };
  for (const auto& c : cases) {
    for (const bool onDemand : {true, false}) {
      SCOPED_TRACE(std::string(c.File) + (onDemand ? ", frames on demand" : ", component"));
      TVexlaneMIO* mio = NewMIO();
      const std::string file = Found(c.File);
      try {
        bool all = true;
        if (onDemand) {
          View->LoadFromFileOnDemand(file);
          for (int32_t i = 0; i < View->ImageCount(); ++i) all = View->LoadImageNow(i) && all;
        } else {
          all = mio->LoadFromFile(file);
        }
        EXPECT_EQ(c.Need, 0) << "loaded";
        EXPECT_TRUE(all);
        EXPECT_EQ(View->ImageCount(), c.Count);
      } catch (const EVXLoadLimitExceeded& e) {
        EXPECT_EQ(e.what(), LimitMessage(c.Need, int64_t(1) << 28));
        EXPECT_EQ(View->ImageCount(), 0);
      }
      delete View;
    }
  }
}

// The same files where the viewer can keep them: the icon entries, TIFF
// pages and AVI frames in a store of thumbnails, each run of frames of the
// same bytes decoded once and every entry the same picture (the pages white;
// the icon's PNG ends early, so that every entry shows the same substitute,
// the damage found once); the DICOM frame and the GIF frames as loaded alone.
TEST_F(MViewFramesTest, FoundCostlyFilesShownWhereTheViewerCanKeepThem) {
  // Loads of files report their end (the media player's frames do not).
  const struct {
    const char* File;
    int32_t Count, Width;
    bool Loads, White;
    int Decoded;  // -1: not reported
  } thumbs[] = {
      {"costly-ico-200-entries-one-2000sq-png.ico", 200, 0, false, false, 1},
      {"costly-tiff-g4-40-pages-10000sq.tif", 40, 10000, true, true, 1},
      {"costly-avi-mjpeg-1150-entries-one-frame.avi", 1150, 1000, true, false, -1},
  };
  for (const auto& c : thumbs) {
    SCOPED_TRACE(c.File);
    // AVI frames come from the media player, which the acquisition library
    // brings (and FFmpeg).
    if (std::string(c.File).find(".avi") != std::string::npos &&
        (VXIOAcquireHooks.CreateMediaPlayer == nullptr || !VXFFmpegAvailable()))
      continue;
    const int ends = EndsOfOneLoad(Found(c.File));
    TVexlaneMView* v = NewMView();
    v->SetStoreType(vxtThumb);
    int loads = 0;
    v->OnIOProgress = [&](void*, int32_t per) { loads += per == 100; };
    v->LoadFromFileOnDemand(Found(c.File));
    ASSERT_EQ(v->ImageCount(), c.Count);
    for (int32_t i = 0; i < c.Count; ++i) ASSERT_EQ(v->LoadImageNow(i), c.Loads) << i;
    if (c.Decoded >= 0) {
      EXPECT_EQ(loads, c.Decoded * ends);
    }
    const std::string first = Shown(v, 0);
    for (int32_t i = 1; i < c.Count; ++i) ASSERT_TRUE(Shown(v, i) == first) << i;
    if (c.Loads) {
      EXPECT_EQ(v->GetImageOriginalWidth(c.Count - 1), c.Width);
    }
    if (c.White) {
      TVXBitmap b;
      v->CopyToVXBitmap(0, &b);
      ASSERT_GT(b.Width(), 0);
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) ASSERT_EQ(b.Pixels(x, y), (TRGB{255, 255, 255})) << x << "," << y;
    }
    delete v;
  }
  for (const char* name : {"costly-dicom-16sq-1m-frames.dcm", "costly-gif-5-frames-of-1mpx-on-3100sq.gif"}) {
    SCOPED_TRACE(name);
    TVexlaneMView* v = NewMView();
    v->LoadFromFileOnDemand(Found(name));
    for (int32_t i = 0; i < v->ImageCount(); ++i) {
      ASSERT_TRUE(v->LoadImageNow(i));
      EXPECT_TRUE(Shown(v, i) == OwnLoad(Found(name), i)) << i;
    }
    delete v;
  }
}

// Files whose frames name two pieces of data in turn (so no frame names the
// data of the one before): through the I/O component each frame loads alone
// as itself; through the viewer every entry is its frame's picture, and each
// piece of data is decoded once in the pass (the TIFF's two strips are the
// same bytes: once in all).
TEST_F(MViewFramesTest, FramesNamingTwoPiecesOfDataInTurnAreDecodedOncePerPiece) {
  ASSERT_EQ(VXGetGlobalSettings()->MaxLoadPixels(), int64_t(1) << 28);
  const struct {
    const char* File;
    int32_t Count;
    int Decoded;
    int32_t Width, Height[2];
  } cases[] = {
      {"costly-ico-500-entries-two-256sq-pngs.ico", 500, 2, 256, {256, 255}},
      {"costly-tiff-g4-300-pages-two-strips-64sq.tif", 300, 1, 64, {64, 64}},
      {"costly-dcx-511-pages-two-512x500.dcx", 511, 2, 512, {500, 499}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string file = Found(c.File);
    std::string own[2];
    for (int k = 0; k < 2; ++k) {
      TVexlaneIO io;
      io.Params().SetImageIndex(k);
      ASSERT_TRUE(io.LoadFromFile(file, -9));
      EXPECT_EQ(io.VXBitmap()->Width(), c.Width);
      EXPECT_EQ(io.VXBitmap()->Height(), c.Height[k]);
      EXPECT_EQ(io.Params().ImageCount(), c.Count);
      own[k] = Pixels(*io.VXBitmap());
    }
    const int ends = EndsOfOneLoad(file);
    ASSERT_GT(ends, 0);
    TVexlaneMView* v = NewMView();
    int loads = 0;
    v->OnIOProgress = [&](void*, int32_t per) { loads += per == 100; };
    v->LoadFromFileOnDemand(file);
    ASSERT_EQ(v->ImageCount(), c.Count);
    for (int32_t i = 0; i < c.Count; ++i) ASSERT_TRUE(v->LoadImageNow(i)) << i;
    EXPECT_EQ(loads, c.Decoded * ends);
    for (int32_t i : {0, 1, 2, 3, c.Count / 2, c.Count - 2, c.Count - 1}) {
      EXPECT_TRUE(Shown(v, i) == own[i % 2]) << i;
      EXPECT_EQ(v->GetMIO()->GetParams(i)->ImageIndex(), i);
      EXPECT_EQ(v->GetMIO()->GetParams(i)->ImageCount(), c.Count);
      EXPECT_EQ(v->GetImageOriginalHeight(i), c.Height[i % 2]);
    }
    delete v;
  }
}

// The found single pictures at the default limit, through the I/O component
// and through the viewer: a Huffman JPEG whose bytes are nearly all comments
// is damage (its scan cannot code the frame), a progressive JPEG whose scans
// pass over 64 Mpx again and again is refused with the limit's error (the
// viewer's frame is not loaded), and the HD Photo picture and the metafiles
// (at a cap of 800 pixels a side) are shown as they load alone.
TEST_F(MViewFramesTest, FoundSinglePicturesAreRefusedOrShownAsLoadedAlone) {
  ASSERT_EQ(VXGetGlobalSettings()->MaxLoadPixels(), int64_t(1) << 28);
  const int32_t cap = VXGetGlobalSettings()->MaxImageEMFSize();
  VXGetGlobalSettings()->SetMaxImageEMFSize(800);
  // A frame of 8192 x 8192 without subsampling: the picture, a coefficient
  // a sample and 8 pixels for every block of the 18 passes of its scans.
  const int64_t blocks = int64_t(1024) * 1024;
  const struct {
    const char* File;
    int64_t Need;  // refused with the limit's error; 0: not
    bool Loads;
    int32_t Width, Height;
  } cases[] = {
      {"costly-jpeg-huffman-16384x16383-8200b.jpg", 0, false, 0, 0},
      {"costly-jpeg-arith-progressive-16-passes-8192sq.jpg", int64_t(8192) * 8192 + 3 * 64 * blocks + 8 * 18 * blocks,
       false, 0, 0},
      {"costly-jxr-flat-4096x2048.jxr", 0, true, 4096, 2048},
      {"costly-emf-8000sq-40-rects.emf", 0, true, 800, 800},
      {"costly-wmf-8000sq-40-rects.wmf", 0, true, 800, 800},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string file = Found(c.File);
    if (!c.Loads) {
      // (What loads, loads through the component as OwnLoad below.)
      TVexlaneIO io;
      try {
        EXPECT_FALSE(io.LoadFromFile(file, -9));
        EXPECT_EQ(c.Need, 0) << "not refused";
      } catch (const EVXLoadLimitExceeded& e) {
        EXPECT_EQ(e.what(), LimitMessage(c.Need, int64_t(1) << 28));
      }
    }
    TVexlaneMView* v = NewMView();
    v->LoadFromFileOnDemand(file);
    ASSERT_EQ(v->ImageCount(), 1);
    EXPECT_EQ(v->LoadImageNow(0), c.Loads);
    if (c.Loads) {
      EXPECT_EQ(v->GetImageOriginalWidth(0), c.Width);
      EXPECT_EQ(v->GetImageOriginalHeight(0), c.Height);
      EXPECT_TRUE(Shown(v, 0) == OwnLoad(file, 0));
    }
    delete v;
  }
  VXGetGlobalSettings()->SetMaxImageEMFSize(cap);
}

namespace {

// The content of the viewer's image store ("ILIST"), through the descriptor
// the process holds (the file's name goes when it is made); empty when none.
std::string StoreContent(const std::string& Dir) {
  for (int fd = 0; fd < 1024; ++fd) {
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (std::string(target).rfind(Dir + "ILIST-", 0) != 0) continue;
    std::ifstream f(link, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return "";
}

bool AllZero(const std::string& Bytes) { return Bytes.find_first_not_of('\0') == std::string::npos; }

}  // namespace

// A picture loaded through the viewer is the one it stores: kept in memory,
// nothing written to the store's file while it stays, nor when it is
// replaced, deleted or cleared. Only pictures that must
// leave memory (more than ImageCacheSize) go to the file, and read back as
// loaded.
TEST_F(MViewFramesTest, TheViewerKeepsTheLoadedPictureWithoutWritingIt) {
  auto* settings = VXGetGlobalSettings();
  const std::string saved = settings->DefTempPath();
  char tmpl[] = "/tmp/vxmviewstore-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = std::string(tmpl) + "/";
  settings->SetDefTempPath(dir);
  std::vector<std::string> files, own;
  for (uint32_t i = 0; i < 3; ++i) {
    files.push_back(MViewTempPath("kept" + std::to_string(i) + ".png"));
    WriteFile(files.back(), PngOf(Noise(300 + int(i), 200, i + 1).get()));
    own.push_back(OwnLoad(files.back(), 0));
  }
  TVexlaneMView* v = NewMView();
  v->SetImageCacheSize(1);
  v->AppendImage(files[0]);  // loaded at once
  std::string store = StoreContent(dir);
  ASSERT_FALSE(store.empty());
  EXPECT_TRUE(AllZero(store));
  EXPECT_TRUE(Shown(v, 0) == own[0]);
  // Another one, and the first loaded again (the old picture replaced):
  // nothing written.
  v->AppendImage(files[1]);
  v->ReloadImage(0);
  ASSERT_TRUE(v->LoadImageNow(0));
  EXPECT_TRUE(AllZero(StoreContent(dir)));
  // A third in memory sends the least recently used one to the file.
  v->AppendImage(files[2]);
  EXPECT_FALSE(AllZero(StoreContent(dir)));
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(Shown(v, i) == own[size_t(i)]) << i;
  store = StoreContent(dir);
  v->DeleteImage(2);
  v->DeleteImage(1);
  EXPECT_TRUE(StoreContent(dir) == store);
  v->Clear();
  EXPECT_TRUE(AllZero(StoreContent(dir)));
  delete v;
  settings->SetDefTempPath(saved);
  for (const std::string& f : files) std::remove(f.c_str());
  rmdir(dir.c_str());
}

// Handlers that change the viewer while the frames of a file load one by
// one (from the end of a frame's decoding): an entry deleted before the one
// loading, one inserted there, the viewer cleared. Nothing crashes, and each
// entry that names a frame shows that frame's picture, the reused one too;
// so too in the component's page loop.
TEST_F(MViewFramesTest, HandlersChangingTheViewerDuringALoadOfFrames) {
  const std::vector<int> of = {0, 0, 1, 1, 0};
  const std::string file = MViewTempPath("handlers.ico");
  WriteFile(file, IconOf(of, 2, 32));
  std::vector<std::string> own;
  for (size_t k = 0; k < of.size(); ++k) own.push_back(OwnLoad(file, int32_t(k)));
  enum TAction { kDelete, kInsert, kClear };
  for (const TAction action : {kDelete, kInsert, kClear}) {
    SCOPED_TRACE(action);
    TVexlaneMView* v = NewMView();
    v->LoadFromFileOnDemand(file);
    int ends = 0;
    v->OnIOProgress = [&](void*, int32_t per) {
      if (per != 100 || ++ends != 2) return;
      if (action == kDelete) v->DeleteImage(0);
      if (action == kInsert) v->InsertImageEx(0);
      if (action == kClear) v->Clear();
    };
    // Entries 0 to 4 in turn (by name: the list changes under the loads).
    for (size_t k = 0; k < of.size(); ++k) {
      const std::string name = file + "::" + std::to_string(k);
      int32_t at = -1;
      for (int32_t i = 0; i < v->ImageCount(); ++i)
        if (v->ImageFileName(i) == name) at = i;
      if (at >= 0) v->LoadImageNow(at);
    }
    int shown = 0;
    for (int32_t i = 0; i < v->ImageCount(); ++i) {
      const std::string name = v->ImageFileName(i);
      if (name.empty() || v->ImageInfo(i)->image == nullptr) continue;
      const size_t k = size_t(std::stoi(name.substr(name.rfind("::") + 2)));
      EXPECT_TRUE(Shown(v, i) == own[k]) << i << " " << name;
      ++shown;
    }
    EXPECT_EQ(v->ImageCount(), action == kClear ? 0 : action == kDelete ? 4 : 6);
    EXPECT_EQ(shown, action == kClear ? 0 : action == kDelete ? 4 : 5);
    delete v;
  }
  // The component's page loop, the handler of its progress acting after the
  // second page: the pages loaded after it are still each their own
  // picture (deleted: page 0; cleared: pages 0 and 1), and the parameter
  // list stays in step with the images.
  for (const TAction action : {kDelete, kInsert, kClear}) {
    SCOPED_TRACE(action);
    TVexlaneMIO* mio = NewMIO();
    int reports = 0;
    mio->OnProgress = [&](void*, int32_t) {
      if (++reports != 2) return;
      if (action == kDelete) View->DeleteImage(0);
      if (action == kInsert) View->InsertImageEx(0);
      if (action == kClear) View->Clear();
    };
    EXPECT_TRUE(mio->LoadFromFile(file));
    EXPECT_EQ(mio->ParamsCount(), View->ImageCount());
    int first = 0, second = 0;
    for (int32_t i = 0; i < View->ImageCount(); ++i) {
      if (View->ImageInfo(i)->image == nullptr) continue;
      const std::string p = Shown(View, i);
      first += p == own[0];
      second += p == own[2];
      EXPECT_TRUE(p == own[0] || p == own[2]) << i;
    }
    EXPECT_EQ(first, action == kInsert ? 3 : action == kDelete ? 2 : 1);
    EXPECT_EQ(second, 2);
    delete View;
  }
  std::remove(file.c_str());
}
