// Multi-frame loads and saves of the thumbnail viewer's I/O component:
// GIF frames composed as ImageMagick coalesces them, page loops, AVI frames,
// lists of names, progress and aborting, and every multi-frame save checked
// with the Debian tools that read those formats.
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/limits.h"
#include "core/settings.h"
#include "core/streams.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/multiframe_save.h"
#include "mview/vexlanemio.h"
#include "mview_fixture.h"
#include "tests/codecs/gif_screens.h"
#include "winui/avifile.h"
#include "winui/ffmpeg.h"

namespace {

// Builds an animated GIF for a seed: every frame encoded by Pillow as a
// one-frame GIF, then given its own offset, disposal, delay, transparency and
// (after the first) its own colour table. Arguments: seed, output, and
// optionally the delays (which also fix the frame count). Prints the frame
// count, width and height of the logical screen.
const char* kMakeGIF = R"PY(# Animated GIF of a seeded random layout: each frame encoded by Pillow as a
# one-frame GIF, then placed with its own offset, disposal, delay,
# transparency and colour table.
import io, random, struct, sys
from PIL import Image

def parse(data):
    # -> (colour table bytes, transparent index or None, LZW block bytes)
    flags = data[10]
    pos = 13
    table = b""
    if flags & 0x80:
        n = 3 * (2 << (flags & 7))
        table = data[pos:pos + n]
        pos += n
    transp = None
    while True:
        b = data[pos]
        if b == 0x21:
            label = data[pos + 1]
            p = pos + 2
            if label == 0xF9:
                if data[p + 1] & 1:
                    transp = data[p + 4]
            while data[p] != 0:
                p += data[p] + 1
            pos = p + 1
        elif b == 0x2C:
            lflags = data[pos + 9]
            p = pos + 10
            if lflags & 0x80:
                n = 3 * (2 << (lflags & 7))
                table = data[p:p + n]
                p += n
            start = p
            p += 1
            while data[p] != 0:
                p += data[p] + 1
            return table, transp, data[start:p + 1]
        else:
            raise SystemExit("unexpected block")

def table_bits(table):
    n = len(table) // 3
    bits = 0
    while (2 << bits) < n:
        bits += 1
    return bits

def main():
    seed, out = int(sys.argv[1]), sys.argv[2]
    delays = [int(d) for d in sys.argv[3].split(",")] if len(sys.argv) > 3 else None
    rnd = random.Random(seed)
    W, H = rnd.randint(12, 30), rnd.randint(12, 30)
    nframes = len(delays) if delays else rnd.randint(2, 6)
    frames = []
    for k in range(nframes):
        w, h = rnd.randint(2, W), rnd.randint(2, H)
        x, y = rnd.randint(0, W - w), rnd.randint(0, H - h)
        ncol = rnd.choice([2, 4, 16])
        pal = [rnd.randrange(256) for _ in range(3 * ncol)]
        im = Image.new("P", (w, h))
        im.putpalette(pal + [0] * (768 - len(pal)))
        im.putdata([rnd.randrange(ncol) for _ in range(w * h)])
        buf = io.BytesIO()
        opts = {}
        if rnd.random() < 0.6:
            opts["transparency"] = rnd.randrange(ncol)
        im.save(buf, "GIF", optimize=False, **opts)
        table, transp, lzw = parse(buf.getvalue())
        disposal = rnd.choice([0, 1, 2, 3]) if k != 0 or rnd.random() < 0.8 else 3
        delay = delays[k] if delays else rnd.choice([0, 3, 5, 10])
        frames.append((x, y, w, h, table, transp, lzw, disposal, delay))
    gtable = frames[0][4]
    bg = rnd.randrange(len(gtable) // 3)
    outb = bytearray(b"GIF89a")
    outb += struct.pack("<HHBBB", W, H, 0x80 | (7 << 4) | table_bits(gtable), bg, 0)
    outb += gtable
    outb += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for k, (x, y, w, h, table, transp, lzw, disposal, delay) in enumerate(frames):
        packed = (disposal << 2) | (1 if transp is not None else 0)
        outb += struct.pack("<BBBBHBB", 0x21, 0xF9, 4, packed, delay, transp or 0, 0)
        local = k > 0
        flags = (0x80 | table_bits(table)) if local else 0
        outb += struct.pack("<BHHHHB", 0x2C, x, y, w, h, flags)
        if local:
            outb += table
        outb += lzw
    outb += b"\x3B"
    open(out, "wb").write(outb)
    print(nframes, W, H)

main()
)PY";


int64_t FileSize(const std::string& Name) {
  struct stat st {};
  return ::stat(Name.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

int CountOf(const std::string& Text, const std::string& What) {
  int n = 0;
  for (size_t p = Text.find(What); p != std::string::npos; p = Text.find(What, p + 1)) ++n;
  return n;
}

// A bitmap of W x H seeded noise.
std::unique_ptr<TVXBitmap> Noise(int W, int H, uint32_t Seed) {
  std::mt19937 rng(Seed);
  auto b = std::make_unique<TVXBitmap>(W, H, vx24RGB);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) b->SetPixels(x, y, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
  return b;
}

class MIOFramesTest : public MViewMIOTest {
 protected:
  // Appends the images of a seeded set: 24-bit noise of one size.
  void FillNoise(int Count, int W, int H) {
    for (int i = 0; i < Count; ++i) {
      auto b = Noise(W, H, uint32_t(i + 1));
      View->AppendImage(b.get());
    }
  }
};

}  // namespace

TEST(MIOFileTypes, ExtensionsAndSaveTypes) {
  const std::pair<const char*, int> cases[] = {
      {"a.tif", 1},   {"A.TIFF", 1}, {"x/y.fax", 1}, {"b.g3f", 1},  {"b.g3n", 1},   {"c.gif", 2}, {"d.ico", 6},
      {"e.avi", 15},  {"f.ps", 17},  {"f.EPS", 17},  {"g.pdf", 18}, {"h.dcx", 19},  {"i.dcm", 28}, {"i.dicom", 28},
      {"i.dic", 28},  {"i.v2", 28},  {"j.png", 0},   {"noext", 0},  {"dir.gif/x", 0}};
  for (const auto& [name, type] : cases) EXPECT_EQ(GetMultiFormatFromExt(name), type) << name;
  for (int t = 0; t < 40; ++t) {
    const bool multi = t == 1 || t == 2 || t == 6 || t == 15 || t == 17 || t == 18 || t == 19 || t == 28;
    EXPECT_EQ(VXIsMultiFrameSaveFileType(t), multi) << t;
  }
}

// Each composed frame equals ImageMagick's coalesced frame in RGB wherever
// that frame is not transparent, and is transparent where it is.
TEST_F(MIOFramesTest, GIFFramesEqualCoalescedFrames) {
  if (!HaveTool("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
  const std::string py = MViewTempPath("mkgif.py");
  std::ofstream(py) << kMakeGIF;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const std::string gif = MViewTempPath("s.gif"), png = MViewTempPath("c");
    int n = 0, W = 0, H = 0;
    std::istringstream(Shell("/usr/bin/python3 " + py + " " + std::to_string(seed) + " " + gif)) >> n >> W >> H;
    ASSERT_GE(n, 2);
    Shell("/usr/bin/convert " + gif + " -coalesce PNG32:" + png + "_%d.png");
    TVexlaneMIO* mio = NewMIO();
    ASSERT_TRUE(mio->LoadFromFile(gif));
    ASSERT_EQ(View->ImageCount(), n);
    for (int k = 0; k < n; ++k) {
      SCOPED_TRACE(testing::Message() << "frame " << k);
      TVXBitmap got, want;
      View->CopyToVXBitmap(k, &got);
      const std::string ref = png + "_" + std::to_string(k) + ".png";
      ASSERT_TRUE(TVexlaneIO::CreateFromBitmap(&want)->LoadFromFilePNG(ref));
      std::remove(ref.c_str());
      ASSERT_EQ(got.Width(), W);
      ASSERT_EQ(got.Height(), H);
      ASSERT_EQ(want.Width(), W);
      ASSERT_EQ(want.Height(), H);
      int bad = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int wa = want.HasAlphaChannel() ? want.AlphaChannel()->Pixels_vx8(x, y) : 255;
          const int ga = got.HasAlphaChannel() ? got.AlphaChannel()->Pixels_vx8(x, y) : 255;
          if (wa == 0) {
            bad += ga != 0;
          } else {
            const TRGB a = got.Pixels(x, y), b = want.Pixels(x, y);
            bad += a.r != b.r || a.g != b.g || a.b != b.b;
          }
        }
      EXPECT_EQ(bad, 0);
      const TIOParamsVals* p = mio->GetParams(k);
      EXPECT_EQ(p->GIF_Action(), ioGIF_DrawBackground);
      EXPECT_EQ(p->GIF_XPos(), 0);
      EXPECT_EQ(p->GIF_YPos(), 0);
      EXPECT_EQ(p->FileType(), 2);
      EXPECT_EQ(p->FileName(), gif);
    }
    EXPECT_EQ(Finished, 1);
    EXPECT_EQ(mio->LastFilename(), gif);
    delete View;
    Finished = 0;
  }
  std::remove(py.c_str());
}

// Delays: hundredths become milliseconds, a 0 repeats the last delay, a
// first 0 gives 100 ms. One frame alone keeps its own size and format.
TEST_F(MIOFramesTest, GIFDelaysAndOneFrame) {
  const std::string py = MViewTempPath("mkgif.py"), gif = MViewTempPath("d.gif");
  std::ofstream(py) << kMakeGIF;
  const struct {
    const char* Delays;
    std::vector<double> Want;
  } cases[] = {{"5,0,0", {50, 50, 50}}, {"0,7,0", {100, 70, 70}}, {"2,0,9", {20, 20, 90}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Delays);
    Shell("/usr/bin/python3 " + py + " 7 " + gif + " " + c.Delays);
    TVexlaneMIO* mio = NewMIO();
    ASSERT_TRUE(mio->LoadFromFileGIF(gif));
    ASSERT_EQ(View->ImageCount(), int(c.Want.size()));
    for (int k = 0; k < View->ImageCount(); ++k) EXPECT_EQ(View->ImageDelayTime(k), c.Want[size_t(k)]) << k;
    delete View;
  }
  for (bool native : {false, true}) {
    Shell("/usr/bin/python3 " + py + " 3 " + gif + " 4");
    TVexlaneMIO* mio = NewMIO();
    mio->SetNativePixelFormat(native);
    ASSERT_TRUE(mio->LoadFromFile(gif));
    ASSERT_EQ(View->ImageCount(), 1);
    TVXBitmap got;
    View->CopyToVXBitmap(0, &got);
    const TIOParamsVals* p = mio->GetParams(0);
    // The frame's own size, not the logical screen's.
    EXPECT_EQ(got.Width(), p->Width());
    EXPECT_EQ(got.Height(), p->Height());
    EXPECT_TRUE(got.Width() < p->GIF_WinWidth() || got.Height() < p->GIF_WinHeight());
    EXPECT_EQ(got.PixelFormat(), native ? vx8p : vx24RGB);
    EXPECT_EQ(View->ImageDelayTime(0), 40);
    delete View;
  }
  std::remove(py.c_str());
  std::remove(gif.c_str());
}

namespace {

using giftest::LimitMessage;
using giftest::LoadLimit;

// A GIF of an SW x SH screen and frames of the sizes given at (0, 0); each
// frame's data codes one pixel of colour 1, the rest decodes as colour 0.
std::vector<uint8_t> SmallDataFrames(int SW, int SH, const std::vector<std::pair<int, int>>& Frames,
                                     int CommentBytes = -1) {
  return giftest::FramesOnScreen(SW, SH, Frames, giftest::TFrameData::OnePixel, CommentBytes);
}

}  // namespace

// The viewer holds a picture of the canvas's size for every frame of an
// animation, so a file's frames are weighed together before anything is
// decoded: each frame, the canvas (the screen, widened to the largest
// frame) and a picture of it per frame; a file of one frame its frame and
// the picture. The same whether the component loads the file or the viewer
// shows its frames on demand (each frame then loaded in turn by one
// component). One pixel less is refused with the error naming the limit and
// the viewer left empty; the limit raised to it lets every frame load.
TEST_F(MIOFramesTest, GIFFramesAreHeldToTheLoadLimit) {
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    int64_t Need;
    int Count;
  } cases[] = {
      {"small frames on a larger screen", SmallDataFrames(300, 300, {{10, 10}, {10, 10}, {10, 10}}),
       3 * 100 + 4 * 90000, 3},
      {"frames wider and taller than the screen", SmallDataFrames(10, 10, {{20, 5}, {5, 30}}), 100 + 150 + 3 * 600,
       2},
      {"one frame", SmallDataFrames(40, 40, {{10, 10}}), 2 * 100, 1},
  };
  const std::string gif = MViewTempPath("limit.gif");
  for (const auto& c : cases) {
    std::ofstream(gif, std::ios::binary).write(reinterpret_cast<const char*>(c.File.data()), c.File.size());
    for (const bool onDemand : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (onDemand ? ", frames on demand" : ", component"));
      auto load = [&](TVexlaneMIO* mio) {
        if (!onDemand) return mio->LoadFromFileGIF(gif);
        View->LoadFromFileOnDemand(gif);
        bool all = View->ImageCount() > 0;
        for (int32_t i = 0; i < View->ImageCount(); ++i) all = View->LoadImageNow(i) && all;
        return all;
      };
      {
        LoadLimit limit(c.Need - 1);
        TVexlaneMIO* mio = NewMIO();
        try {
          load(mio);
          ADD_FAILURE() << "loaded within a limit one pixel short";
        } catch (const EVXLoadLimitExceeded& e) {
          EXPECT_EQ(e.what(), LimitMessage(c.Need, c.Need - 1));
        }
        EXPECT_EQ(View->ImageCount(), 0);
        delete View;
      }
      LoadLimit limit(c.Need);
      TVexlaneMIO* mio = NewMIO();
      EXPECT_TRUE(load(mio));
      EXPECT_EQ(View->ImageCount(), c.Count);
      delete View;
    }
  }
  std::remove(gif.c_str());
}

// A found file: 20 frames of 1000 x 1000 (23 data bytes each) on a
// 6200 x 6200 screen, 900 bytes. Its frames would claim 21 screens: refused
// under the default limit before any frame is decoded or composed, by the
// component and by the viewer showing its frames.
TEST_F(MIOFramesTest, FoundFileOfManyFramesOnALargeScreenIsRefused) {
  ASSERT_EQ(VXGetGlobalSettings()->MaxLoadPixels(), int64_t(1) << 28);
  const std::string file = std::string(VX_TEST_DATA_DIR) + "/costly/costly-20-frames-of-1mpx-on-38mpx.gif";
  for (const bool onDemand : {false, true}) {
    SCOPED_TRACE(onDemand ? "frames on demand" : "component");
    TVexlaneMIO* mio = NewMIO();
    try {
      if (onDemand)
        View->LoadFromFileOnDemand(file);
      else
        mio->LoadFromFile(file);
      ADD_FAILURE() << "loaded";
    } catch (const EVXLoadLimitExceeded& e) {
      EXPECT_EQ(e.what(), LimitMessage(20 * 1000000 + int64_t(21) * 6200 * 6200, int64_t(1) << 28));
    }
    EXPECT_EQ(View->ImageCount(), 0);
    delete View;
  }
}

TEST_F(MIOFramesTest, WithoutViewerLoadsReturnFalse) {
  TVexlaneMIO mio;
  int finished = 0;
  mio.OnFinishWork = [&](void*) { ++finished; };
  const std::string gif = MViewTempPath("nv.gif");
  const std::string py = MViewTempPath("mkgif.py");
  std::ofstream(py) << kMakeGIF;
  Shell("/usr/bin/python3 " + py + " 2 " + gif);
  TVXWideFileStream f(gif, fmOpenRead);
  EXPECT_FALSE(mio.LoadFromStream(&f));
  EXPECT_FALSE(mio.LoadFromMediaFile(gif));
  EXPECT_FALSE(mio.LoadFromFileAVI(gif));
  mio.SaveToStreamTIFF(&f);
  EXPECT_EQ(finished, 1);  // the save's DoFinishWork only
  std::remove(py.c_str());
  std::remove(gif.c_str());
}

// Every multi-frame save of a seeded set, read back by the Debian tools.
TEST_F(MIOFramesTest, SavesReadByDebianTools) {
  TVexlaneMIO* mio = NewMIO();
  FillNoise(3, 40, 30);
  const int delays[] = {7, 12, 20};
  for (int i = 0; i < 3; ++i) mio->GetParams(i)->SetGIF_DelayTime(delays[i]);
  View->SetImageDelayTime(0, 40);
  const std::string base = MViewTempPath("save");

  if (HaveTool("/usr/bin/gifsicle")) {
    mio->SaveToFile(base + ".gif");
    EXPECT_FALSE(mio->Aborting());
    const std::string info = Shell("/usr/bin/gifsicle --info " + base + ".gif");
    EXPECT_EQ(ReadFile(base + ".gif").substr(0, 6), "GIF89a");
    EXPECT_NE(info.find("3 images"), std::string::npos) << info;
    EXPECT_NE(info.find("loop forever"), std::string::npos) << info;
    EXPECT_NE(info.find("delay 0.07s"), std::string::npos) << info;
    EXPECT_NE(info.find("delay 0.12s"), std::string::npos) << info;
    EXPECT_NE(info.find("delay 0.20s"), std::string::npos) << info;
  }
  if (HaveTool("/usr/bin/tiffinfo")) {
    mio->SaveToFile(base + ".tif");
    EXPECT_FALSE(mio->Aborting());
    const std::string info = Shell("/usr/bin/tiffinfo " + base + ".tif");
    EXPECT_EQ(CountOf(info, "TIFF Directory at offset"), 3) << info;
    EXPECT_EQ(CountOf(info, "Image Width: 40 Image Length: 30"), 3) << info;
  }
  if (HaveTool("/usr/bin/identify")) {
    mio->SaveToFile(base + ".dcx");
    EXPECT_FALSE(mio->Aborting());
    const std::string info = Shell("/usr/bin/identify " + base + ".dcx");
    EXPECT_EQ(CountOf(info, "DCX 40x30"), 3) << info;
  }
  if (HaveTool("/usr/bin/pdfinfo")) {
    mio->SaveToFile(base + ".pdf");
    EXPECT_FALSE(mio->Aborting());
    const std::string info = Shell("/usr/bin/pdfinfo " + base + ".pdf");
    const size_t at = info.find("Pages:");
    ASSERT_NE(at, std::string::npos) << info;
    EXPECT_EQ(std::atoi(info.c_str() + at + 6), 3) << info;
  }
  if (HaveTool("/usr/bin/gs")) {
    mio->SaveToFile(base + ".ps");
    EXPECT_FALSE(mio->Aborting());
    const std::string info = Shell("/usr/bin/gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=bbox " + base + ".ps");
    EXPECT_EQ(CountOf(info, "%%BoundingBox"), 3) << info;
  }
  if (HaveTool("/usr/bin/dcmdump")) {
    mio->SaveToFile(base + ".dcm");
    EXPECT_FALSE(mio->Aborting());
    const std::string info = Shell("/usr/bin/dcmdump " + base + ".dcm");
    EXPECT_NE(info.find("(0028,0008) IS [3]"), std::string::npos) << info;
  }
  if (HaveTool("/usr/bin/ffprobe")) {
    mio->SaveToFileAVI(base + ".avi", "DIB ");
    EXPECT_FALSE(mio->Aborting());
    const std::string info = Shell("/usr/bin/ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                                   "stream=nb_read_frames,r_frame_rate,width,height -of csv=p=0 " +
                                   base + ".avi");
    EXPECT_NE(info.find("40,30,25/1,3"), std::string::npos) << info;
  }
  for (const char* ext : {".gif", ".tif", ".dcx", ".pdf", ".ps", ".dcm", ".avi"}) std::remove((base + ext).c_str());
  EXPECT_EQ(Finished, 6);  // every save but the AVI's
}

// Icons: every size listed; more frames than the size table holds write
// nothing.
TEST_F(MIOFramesTest, IconSaveSizesAndTooManyFrames) {
  if (!HaveTool("/usr/bin/icotool")) GTEST_SKIP() << "icotool is not installed";
  TVexlaneMIO* mio = NewMIO();
  const int sizes[] = {16, 24, 32, 48};
  for (int s : sizes) {
    auto b = Noise(s, s, uint32_t(s));
    View->AppendImage(b.get());
  }
  const std::string ico = MViewTempPath("i.ico");
  mio->SaveToFile(ico);
  EXPECT_FALSE(mio->Aborting());
  const std::string info = Shell("/usr/bin/icotool -l " + ico);
  for (int s : sizes)
    EXPECT_NE(info.find("--width=" + std::to_string(s) + " --height=" + std::to_string(s)), std::string::npos)
        << info;
  EXPECT_EQ(CountOf(info, "--icon"), 4) << info;
  std::remove(ico.c_str());
  FillNoise(13, 16, 16);
  ASSERT_EQ(View->ImageCount(), 17);
  mio->SaveToFile(ico);
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(FileSize(ico), -1);
}

// An extension of a one-image format writes nothing and fires no event.
TEST_F(MIOFramesTest, SaveWithSingleImageExtensionDoesNothing) {
  TVexlaneMIO* mio = NewMIO();
  FillNoise(2, 8, 8);
  int progress = 0;
  mio->OnProgress = [&](void*, int32_t) { ++progress; };
  const std::string png = MViewTempPath("n.png");
  mio->SaveToFile(png);
  EXPECT_EQ(FileSize(png), -1);
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(Finished, 0);
  EXPECT_FALSE(mio->Aborting());
  mio->SaveToFile("  ");
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(Finished, 0);
}

// DICOM frames must share one layout: an 8-bit palette image after a 24-bit
// one is refused, and the stream is closed before the error leaves.
TEST_F(MIOFramesTest, DicomSaveRefusesPaletteImage) {
  TVexlaneMIO* mio = NewMIO();
  FillNoise(1, 12, 10);
  TVXBitmap pal(12, 10, vx8p);
  View->AppendImage(&pal);
  FillNoise(1, 12, 10);
  TMemoryStream out;
  try {
    mio->SaveToStreamDICOM(&out);
    FAIL() << "no exception";
  } catch (const EVXException& e) {
    EXPECT_STREQ(e.what(), "DICOM saving: unsupported pixel format");
  }
  EXPECT_EQ(Finished, 1);
  // The closed file holds the first frame.
  ASSERT_GT(out.Size(), 132 + 12 * 10 * 3);
  EXPECT_EQ(std::string(static_cast<const char*>(out.Memory()) + 128, 4), "DICM");
  if (HaveTool("/usr/bin/dcmdump")) {
    const std::string dcm = MViewTempPath("p.dcm");
    out.SaveToFile(dcm);
    const std::string info = Shell("/usr/bin/dcmdump " + dcm);
    EXPECT_NE(info.find("(7fe0,0010)"), std::string::npos) << info;
    std::remove(dcm.c_str());
  }
  // Different sizes are refused too.
  delete View;
  Finished = 0;
  mio = NewMIO();
  FillNoise(1, 12, 10);
  FillNoise(1, 10, 10);
  TMemoryStream out2;
  EXPECT_THROW(
      {
        try {
          mio->SaveToStreamDICOM(&out2);
        } catch (const EVXException& e) {
          EXPECT_STREQ(e.what(), "DICOM saving: different images");
          throw;
        }
      },
      EVXException);
  EXPECT_EQ(Finished, 1);
}

namespace {

// Points the strips of page Page (from 0) of a classic TIFF past its end.
const char* kDamageTIFFPage = R"PY(
import struct, sys
path, page = sys.argv[1], int(sys.argv[2])
d = bytearray(open(path, "rb").read())
e = "<" if d[:2] == b"II" else ">"
ifd = struct.unpack(e + "I", d[4:8])[0]
for _ in range(page):
    n = struct.unpack(e + "H", d[ifd:ifd + 2])[0]
    ifd = struct.unpack(e + "I", d[ifd + 2 + 12 * n:ifd + 6 + 12 * n])[0]
n = struct.unpack(e + "H", d[ifd:ifd + 2])[0]
for i in range(n):
    at = ifd + 2 + 12 * i
    tag, typ, count = struct.unpack(e + "HHI", d[at:at + 8])
    if tag == 273:
        size = 2 if typ == 3 else 4
        fmt = e + ("H" if size == 2 else "I")
        big = 0xFFF0 if size == 2 else 0x7FFFFFF0
        if count * size <= 4:
            for k in range(count):
                d[at + 8 + k * size:at + 8 + (k + 1) * size] = struct.pack(fmt, big)
        else:
            off = struct.unpack(e + "I", d[at + 8:at + 12])[0]
            for k in range(count):
                d[off + k * size:off + (k + 1) * size] = struct.pack(fmt, big)
        open(path, "wb").write(d)
        print("damaged")
)PY";

}  // namespace

// Pages: a damaged third page of five ends the load after two pages, or
// stays with AllowMalformedPages; a DCX of no pages loads nothing and
// succeeds.
TEST_F(MIOFramesTest, PageLoopsDamagedAndEmpty) {
  const std::string tif = MViewTempPath("five.tif");
  {
    TVexlaneMIO* mio = NewMIO();
    FillNoise(5, 20, 16);
    mio->SaveToFileTIFF(tif);
    ASSERT_FALSE(mio->Aborting());
    delete View;
  }
  ASSERT_EQ(MViewRunPython(kDamageTIFFPage, tif + " 2"), "damaged\n");
  for (bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    Finished = 0;
    TVexlaneMIO* mio = NewMIO();
    mio->SetAllowMalformedPages(allow);
    EXPECT_EQ(mio->LoadFromFile(tif), allow);
    EXPECT_EQ(View->ImageCount(), allow ? 5 : 2);
    EXPECT_EQ(mio->ParamsCount(), View->ImageCount());
    EXPECT_EQ(Finished, 1);
    // The pages that loaded are the images that were saved.
    auto first = Noise(20, 16, 1);
    TVXBitmap got;
    View->CopyToVXBitmap(1, &got);
    auto second = Noise(20, 16, 2);
    EXPECT_EQ(got.Pixels(3, 4).r, second->Pixels(3, 4).r);
    EXPECT_EQ(mio->GetParams(1)->FileType(), 1);
    EXPECT_EQ(mio->GetParams(1)->ImageIndex(), 1);
    delete View;
  }
  std::remove(tif.c_str());

  // A DCX of zero pages: its magic and a table that ends at once.
  const uint8_t dcx[] = {0xB1, 0x68, 0xDE, 0x3A, 0, 0, 0, 0};
  Finished = 0;
  TVexlaneMIO* mio = NewMIO();
  TVXMemStream in(dcx, sizeof dcx);
  EXPECT_TRUE(mio->LoadFromStreamDCX(&in));
  EXPECT_EQ(View->ImageCount(), 0);
  EXPECT_EQ(Finished, 1);
  mio->LoadFromBuffer(dcx, sizeof dcx, 19);
  EXPECT_EQ(View->ImageCount(), 0);
  EXPECT_FALSE(mio->Aborting());
}

// The frames of an uncompressed AVI are ffmpeg's own decoding of it, 40 ms
// apart at 25 frames per second; an AVI whose video this layer cannot decode
// goes to the media player, which answers as for a file it cannot open.
TEST_F(MIOFramesTest, AVIFramesEqualFFmpegDecode) {
  if (!HaveTool("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string avi = MViewTempPath("v.avi"), raw = MViewTempPath("v.rgb");
  Shell("/usr/bin/ffmpeg -y -v error -f lavfi -i testsrc2=size=48x36:rate=25 -frames:v 6 -c:v rawvideo "
        "-pix_fmt bgr24 " + avi);
  Shell("/usr/bin/ffmpeg -y -v error -i " + avi + " -f rawvideo -pix_fmt rgb24 " + raw);
  const std::string pixels = ReadFile(raw);
  ASSERT_EQ(pixels.size(), size_t(6 * 48 * 36 * 3));
  TVexlaneMIO* mio = NewMIO();
  ASSERT_TRUE(mio->LoadFromFile(avi));
  ASSERT_EQ(View->ImageCount(), 6);
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    TVXBitmap got;
    View->CopyToVXBitmap(k, &got);
    ASSERT_EQ(got.Width(), 48);
    ASSERT_EQ(got.Height(), 36);
    int bad = 0;
    for (int y = 0; y < 36; ++y)
      for (int x = 0; x < 48; ++x) {
        const uint8_t* w = reinterpret_cast<const uint8_t*>(pixels.data()) + ((size_t(k) * 36 + y) * 48 + x) * 3;
        const TRGB g = got.Pixels(x, y);
        bad += g.r != w[0] || g.g != w[1] || g.b != w[2];
      }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(View->ImageDelayTime(k), 40);
    EXPECT_EQ(mio->GetParams(k)->GIF_DelayTime(), 40);
    EXPECT_EQ(mio->GetParams(k)->FileType(), 15);
  }
  EXPECT_EQ(Finished, 1);

  // MPEG-4 video in an AVI file.
  Shell("/usr/bin/ffmpeg -y -v error -f lavfi -i testsrc2=size=48x36:rate=25 -frames:v 3 -c:v mpeg4 " + avi);
  Finished = 0;
  EXPECT_FALSE(mio->LoadFromFileAVI(avi));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(View->ImageCount(), 6);
  EXPECT_EQ(Finished, 1);
  std::remove(avi.c_str());
  std::remove(raw.c_str());
}

// Lists of names, loading when viewed, and an abort asked by a progress
// handler.
TEST_F(MIOFramesTest, ListsAndAborting) {
  const std::string dir = MViewTempPath("list");
  ::mkdir(dir.c_str(), 0755);
  const std::string gif = dir + "/a.gif", tif = dir + "/b.tif";
  {
    TVexlaneMIO* mio = NewMIO();
    FillNoise(3, 10, 8);
    mio->SaveToFile(gif);
    mio->SaveToFile(tif);
    delete View;
  }
  TVexlaneMIO* mio = NewMIO();
  mio->LoadFromFiles(gif + " | " + tif + "|", false, false);
  ASSERT_EQ(View->ImageCount(), 6);
  EXPECT_EQ(View->ImageBottomText(0), "a.gif");
  EXPECT_EQ(View->ImageBottomText(3), "b.tif");
  EXPECT_EQ(mio->GetParams(3)->FileName(), tif);
  EXPECT_EQ(mio->GetParams(4)->FileType(), 1);
  delete View;

  // Loaded when viewed: an appended image that names frame 0 of the file.
  mio = NewMIO();
  FillNoise(2, 4, 4);
  View->SelectImage(0);
  mio->LoadFromFiles(tif + "|" + dir + "/missing.gif", false, true);
  ASSERT_EQ(View->ImageCount(), 4);
  EXPECT_EQ(View->ImageFileName(2), tif + "::0");
  EXPECT_EQ(View->ImageBottomText(2), "b.tif");
  EXPECT_EQ(View->ImageFileName(3), dir + "/missing.gif::0");
  EXPECT_EQ(View->ImageBottomText(0), "");
  EXPECT_EQ(mio->GetParams(2)->FileType(), 0);
  delete View;

  // A progress handler that aborts at the second frame.
  Finished = 0;
  mio = NewMIO();
  std::vector<int> reports;
  mio->OnProgress = [&](void* Sender, int32_t per) {
    reports.push_back(per);
    if (reports.size() == 2) static_cast<TVexlaneMIO*>(Sender)->SetAborting(true);
  };
  EXPECT_FALSE(mio->LoadFromFile(tif));
  EXPECT_EQ(View->ImageCount(), 2);
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(reports, (std::vector<int>{0, 33, 100}));
  delete View;

  // An empty name and a list with an empty piece.
  Finished = 0;
  mio = NewMIO();
  EXPECT_FALSE(mio->LoadFromFile(" "));
  EXPECT_TRUE(mio->Aborting());
  mio->LoadFromFiles(gif + "||" + gif, false, false);
  EXPECT_EQ(View->ImageCount(), 6);
  std::remove(gif.c_str());
  std::remove(tif.c_str());
  ::rmdir(dir.c_str());
}

// Formats of one image go to the viewer, one image each; a file it cannot
// read is a failed load.
TEST_F(MIOFramesTest, SingleImageFormatsThroughTheViewer) {
  TVexlaneMIO* mio = NewMIO();
  const std::string png = MViewTempPath("one.png"), bad = MViewTempPath("bad.png");
  auto b = Noise(9, 7, 5);
  TVexlaneIO::CreateFromBitmap(b.get())->SaveToFile(png, -1);
  std::ofstream(bad) << "not a picture";
  EXPECT_TRUE(mio->LoadFromFile(png));
  ASSERT_EQ(View->ImageCount(), 1);
  EXPECT_EQ(Finished, 1);
  TVXBitmap got;
  View->CopyToVXBitmap(0, &got);
  EXPECT_EQ(got.Width(), 9);
  EXPECT_EQ(got.Pixels(2, 3).g, b->Pixels(2, 3).g);
  EXPECT_FALSE(mio->LoadFromFile(bad, false));
  EXPECT_TRUE(mio->Aborting());
  const std::string data = ReadFile(png);
  mio->LoadFromBuffer(data.data(), int64_t(data.size()));
  EXPECT_FALSE(mio->Aborting());
  EXPECT_EQ(View->ImageCount(), 3);
  std::remove(png.c_str());
  std::remove(bad.c_str());
}

// A multi-frame DICOM file of pydicom's test set (installed with it): the
// RGB frames equal pydicom's own decoding.
TEST_F(MIOFramesTest, PydicomMultiFrameFiles) {
  const std::string dir = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
  if (FileSize(dir + "SC_rgb_rle_2frame.dcm") < 0) GTEST_SKIP() << "pydicom's test files are not installed";
  const std::string raw = MViewTempPath("dcm.rgb");
  const std::string printed = MViewRunPython(
      "import sys, pydicom\n"
      "a = pydicom.dcmread(sys.argv[1]).pixel_array\n"
      "open(sys.argv[2], 'wb').write(a.tobytes())\n"
      "print(a.shape[0], a.shape[2], a.shape[1])\n",
      dir + "SC_rgb_rle_2frame.dcm " + raw);
  int n = 0, W = 0, H = 0;
  std::istringstream(printed) >> n >> W >> H;
  ASSERT_EQ(n, 2) << printed;
  const std::string pixels = ReadFile(raw);
  ASSERT_EQ(pixels.size(), size_t(n) * W * H * 3);
  TVexlaneMIO* mio = NewMIO();
  EXPECT_TRUE(mio->LoadFromFileDICOM(dir + "SC_rgb_rle_2frame.dcm"));
  ASSERT_EQ(View->ImageCount(), n);
  for (int k = 0; k < n; ++k) {
    TVXBitmap got;
    View->CopyToVXBitmap(k, &got);
    ASSERT_EQ(got.Width(), W);
    ASSERT_EQ(got.Height(), H);
    int bad = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const uint8_t* w = reinterpret_cast<const uint8_t*>(pixels.data()) + ((size_t(k) * H + y) * W + x) * 3;
        const TRGB g = got.Pixels(x, y);
        bad += g.r != w[0] || g.g != w[1] || g.b != w[2];
      }
    EXPECT_EQ(bad, 0) << k;
  }
  std::remove(raw.c_str());
}

// Loads by URL over a loopback server: multi-frame formats from memory,
// other formats through a temporary file; a failed download fails the load.
TEST_F(MIOFramesTest, LoadFromURL) {
  const std::string dir = MViewTempPath("www");
  ::mkdir(dir.c_str(), 0755);
  {
    TVexlaneMIO* mio = NewMIO();
    FillNoise(2, 10, 8);
    mio->SaveToFile(dir + "/a.gif");
    TVexlaneIO::CreateFromBitmap(Noise(6, 5, 9).get())->SaveToFile(dir + "/b.png", -1);
    delete View;
  }
  const std::string portFile = dir + "/port";
  const std::string pid = Shell(
      "cd '" + dir + "' && /usr/bin/python3 -c '"
      "import http.server, socketserver, sys\n"
      "class Q(http.server.SimpleHTTPRequestHandler):\n"
      "    def log_message(self, *a): pass\n"
      "s = socketserver.TCPServer((\"127.0.0.1\", 0), Q)\n"
      "open(sys.argv[1] + \".tmp\", \"w\").write(str(s.server_address[1]))\n"
      "import os; os.rename(sys.argv[1] + \".tmp\", sys.argv[1])\n"
      "s.serve_forever()' '" + portFile + "' > /dev/null 2>&1 & echo $!");
  std::string port;
  for (int i = 0; i < 500 && port.empty(); ++i) {
    ::usleep(10000);
    port = ReadFile(portFile);
  }
  ASSERT_FALSE(port.empty()) << "the loopback server did not start";
  const std::string url = "http://127.0.0.1:" + port + "/";
  Finished = 0;
  TVexlaneMIO* mio = NewMIO();
  EXPECT_TRUE(mio->LoadFromFile(url + "a.gif"));
  EXPECT_EQ(View->ImageCount(), 2);
  EXPECT_EQ(mio->GetParams(1)->FileName(), url + "a.gif");
  EXPECT_TRUE(mio->LoadFromURL(url + "b.png"));
  ASSERT_EQ(View->ImageCount(), 3);
  EXPECT_EQ(View->GetImageWidth(2), 6);
  EXPECT_EQ(mio->LoadingFileName(), "");
  Finished = 0;
  EXPECT_FALSE(mio->LoadFromURL(url + "missing.gif"));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(View->ImageCount(), 3);
  Shell("kill " + pid);
  for (const char* f : {"/a.gif", "/b.png", "/port"}) std::remove((dir + f).c_str());
  ::rmdir(dir.c_str());
}

// Saves of the selected images only.
TEST_F(MIOFramesTest, SelectedOnlySaves) {
  TVexlaneMIO* mio = NewMIO();
  FillNoise(4, 12, 9);
  View->SetEnableMultiSelect(true);
  View->SetMultiSelecting(true);
  View->SelectImage(1);
  View->SelectImage(3);
  View->SetMultiSelecting(false);
  ASSERT_EQ(View->MultiSelectedImagesCount(), 2);
  const std::string tif = MViewTempPath("sel.tif");
  mio->SaveToFile(tif, true);
  EXPECT_FALSE(mio->Aborting());
  delete View;
  mio = NewMIO();
  EXPECT_TRUE(mio->LoadFromFile(tif));
  ASSERT_EQ(View->ImageCount(), 2);
  TVXBitmap got;
  View->CopyToVXBitmap(1, &got);
  EXPECT_EQ(got.Pixels(5, 5).b, Noise(12, 9, 4)->Pixels(5, 5).b);
  std::remove(tif.c_str());
}

// Without the acquisition library (this program does not link it) there is
// no media player: a media file is one the component cannot open.
TEST_F(MIOFramesTest, MediaFileWithoutPlayer) {
  TVexlaneMIO* mio = NewMIO();
  const std::string mpg = MViewTempPath("np.mpg");
  std::ofstream(mpg) << "whatever";
  EXPECT_FALSE(mio->LoadFromFile(mpg));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(Finished, 1);
  EXPECT_EQ(View->ImageCount(), 0);
  std::remove(mpg.c_str());
}

// A logical screen beyond what the file and the library's limits allow ends
// the load before the canvas is made.
TEST_F(MIOFramesTest, GIFScreenBeyondLimits) {
  const std::string py = MViewTempPath("mkgif.py"), gif = MViewTempPath("big.gif");
  std::ofstream(py) << kMakeGIF;
  Shell("/usr/bin/python3 " + py + " 5 " + gif + " 3,3");
  std::string data = ReadFile(gif);
  ASSERT_GT(data.size(), 10u);
  TVexlaneMIO* mio = NewMIO();
  // Frames of at most 30 x 30 pixels on a screen of 300 x 300, with the
  // library's pixel limit between the two.
  data[6] = data[8] = char(300 & 255);
  data[7] = data[9] = char(300 >> 8);
  TVXVexlaneGlobalSettings* settings = VXGetGlobalSettings();
  const int64_t limit = settings->MaxImagePixels();
  settings->SetMaxImagePixels(5000);
  mio->LoadFromBuffer(data.data(), int64_t(data.size()), 2);
  settings->SetMaxImagePixels(limit);
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(View->ImageCount(), 0);
  EXPECT_EQ(mio->ParamsCount(), 0);
  EXPECT_EQ(Finished, 1);
  // The same screen within the limit.
  Finished = 0;
  mio->LoadFromBuffer(data.data(), int64_t(data.size()), 2);
  EXPECT_FALSE(mio->Aborting());
  ASSERT_EQ(View->ImageCount(), 2);
  EXPECT_EQ(View->GetImageWidth(1), 300);
  std::remove(py.c_str());
  std::remove(gif.c_str());
}

// The thumbnail viewer's frames: a logical screen past a megapixel and far
// beyond what the file's frames can cover ends the load before the canvas
// is made, however many bytes the file holds besides; a smaller screen loads.
TEST_F(MIOFramesTest, GIFScreenBeyondWhatTheFramesCover) {
  for (const int side : {2048, 1024}) {
    SCOPED_TRACE(side);
    // Two frames of a pixel after 600 bytes of comment.
    const std::vector<uint8_t> data = SmallDataFrames(side, side, {{1, 1}, {1, 1}}, 600);
    TVexlaneMIO* mio = NewMIO();
    Finished = 0;
    mio->LoadFromBuffer(data.data(), int64_t(data.size()), 2);
    EXPECT_EQ(mio->Aborting(), side == 2048);
    ASSERT_EQ(View->ImageCount(), side == 2048 ? 0 : 2);
    if (side == 1024) {
      EXPECT_EQ(View->GetImageWidth(1), 1024);
    }
    EXPECT_EQ(Finished, 1);
  }
}

// An AVI stream that states no rate shows its frames 100 ms apart.
TEST_F(MIOFramesTest, AVIWithoutRate) {
  if (!HaveTool("/usr/bin/ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  const std::string avi = MViewTempPath("r0.avi");
  Shell("/usr/bin/ffmpeg -y -v error -f lavfi -i testsrc2=size=16x12:rate=25 -frames:v 3 -c:v rawvideo "
        "-pix_fmt bgr24 " + avi);
  std::string data = ReadFile(avi);
  const size_t strh = data.find("strh");
  ASSERT_NE(strh, std::string::npos);
  // dwRate of the stream header (after type, handler, flags, priority,
  // language, initial frames and scale).
  for (int i = 0; i < 4; ++i) data[strh + 8 + 24 + size_t(i)] = 0;
  std::ofstream(avi, std::ios::binary) << data;
  TVexlaneMIO* mio = NewMIO();
  ASSERT_TRUE(mio->LoadFromFileAVI(avi));
  ASSERT_EQ(View->ImageCount(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(View->ImageDelayTime(k), 100);
  std::remove(avi.c_str());
}
