// The viewer over the shell: type names, the shell's icons as substitute
// pictures (with the icon cache and the icon sizes), the drives folder, and
// thumbnails the shell makes of video files.
#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/explorer_thumbnail.h"
#include "core/settings.h"
#include "platform/win_com.h"
#include "mview/iconcache.h"
#include "mview/shellicons.h"
#include "mview_fixture.h"
#include "winui/gdi.h"
#include "winui/win_icon.h"
#include "winui/win_shell.h"

namespace {

bool Exists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0;
}
bool HaveMimeDatabase() { return Exists("/usr/share/mime/globs2"); }
bool HaveAdwaita() { return Exists("/usr/share/icons/Adwaita/index.theme"); }

// A W x H bitmap handle of one colour (24 bits).
HBITMAP SolidHandle(int W, int H, uint8_t R, uint8_t G, uint8_t B) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = W;
  bi.bmiHeader.biHeight = H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP b = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  const size_t stride = (size_t(W) * 3 + 3) & ~size_t(3);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint8_t* p = static_cast<uint8_t*>(bits) + size_t(y) * stride + size_t(x) * 3;
      p[0] = B;
      p[1] = G;
      p[2] = R;
    }
  return b;
}

// A Side x Side icon of one opaque colour.
HICON SolidIcon(int Side, uint32_t RGB) {
  vxwin::IconImage img;
  img.Width = img.Height = Side;
  img.OwnAlpha = true;
  img.Pixels.assign(size_t(Side) * size_t(Side), 0xFF000000u | RGB);
  img.AndMask.assign(img.Pixels.size(), 0);
  return vxwin::AddIconImage(std::move(img));
}

class MViewShellTest : public MViewTest {
 protected:
  void TearDown() override {
    VXSetShellThumbnailProvider(nullptr);
    VXSetShellIconProvider(nullptr);
    for (const std::string& f : files_) std::remove(f.c_str());
    MViewTest::TearDown();
  }
  // A scratch file that no reader can decode.
  std::string Junk(const std::string& Name) {
    const std::string f = MViewTempPath(Name);
    std::ofstream(f) << "nothing any reader takes";
    files_.push_back(f);
    return f;
  }
  std::vector<std::string> files_;
};

}  // namespace

TEST_F(MViewShellTest, TypeNamesOfTheImagesFiles) {
  if (!HaveMimeDatabase()) GTEST_SKIP() << "shared-mime-info is not installed";
  TVexlaneMView* v = NewMView();
  const int png = v->AppendImage(MViewTempPath("photo.png"), true, vxdtNone, vxdtNone, vxdtNone, false);
  const int none = v->AppendImage();
  EXPECT_EQ(v->GetImageFileTypeName(png), "PNG image");
  EXPECT_EQ(v->GetImageFileTypeName(none), "");
  EXPECT_EQ(v->GetImageFileTypeName(-1), "");
  EXPECT_EQ(v->GetImageFileTypeName(5), "");
  delete v;
}

TEST_F(MViewShellTest, ExplorerThumbnailExtensions) {
  for (const char* n : {"a.avi", "B.MP4", "c.mts", "d.Mov"}) EXPECT_TRUE(UseExplorerThumbnail(n)) << n;
  for (const char* n : {"a.png", "b", "avi", "c.avi.txt"}) EXPECT_FALSE(UseExplorerThumbnail(n)) << n;
  TVXVexlaneGlobalSettings* s = VXGetGlobalSettings();
  const std::string old = s->MViewExplorerThumbnailExts();
  s->SetMViewExplorerThumbnailExts("*.XYZ;");
  EXPECT_TRUE(UseExplorerThumbnail("clip.xyz"));
  EXPECT_FALSE(UseExplorerThumbnail("clip.avi"));
  s->SetMViewExplorerThumbnailExts(old);
  // Systems before NT 5 have no shell thumbnails.
  const TVXOpSys os = s->OpSys();
  s->SetOpSys(vxosWin98);
  EXPECT_FALSE(UseExplorerThumbnail("a.avi"));
  s->SetOpSys(vxosWin2000);
  EXPECT_TRUE(UseExplorerThumbnail("a.avi"));
  s->SetOpSys(os);
}

// Thumbnails of the shell for video files: taken when wider than 10
// pixels, otherwise the load fails and the substitute is shown; a store
// type without thumbnails decodes the file itself.
TEST_F(MViewShellTest, ShellThumbnailsOrTheSubstitute) {
  const std::string clip = Junk("clip.avi");
  int width = 64;
  int asked = 0;
  VXSetShellThumbnailProvider([&](const std::string& Name, int w, int h) -> HBITMAP {
    ++asked;
    EXPECT_EQ(Name, clip);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 100);
    return SolidHandle(width, 48, 10, 200, 30);
  });
  struct Case {
    int Width;
    bool ByFile;  // SetImageFromFile, else LoadImageNow
    TVXStoreType Store;
    bool Asked, Loaded;
  } cases[] = {
      {64, false, vxtNormal, true, true}, {8, false, vxtNormal, true, false}, {11, false, vxtThumb, true, true},
      {10, false, vxtThumb, true, false}, {64, true, vxtThumb, true, true},  {8, true, vxtThumb, true, false},
      {64, true, vxtFastThumb, true, true}, {64, true, vxtNormal, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + (c.ByFile ? " by file" : " now") + " store " + std::to_string(c.Store));
    TVexlaneMView* v = NewMView();
    v->SetThumbnailOptionsEx(0);
    v->SetStoreType(c.Store);
    const int i = v->AppendImage(clip, true, vxdtNone, vxdtNone, vxdtNone, false);
    width = c.Width;
    asked = 0;
    const bool ok = c.ByFile ? v->SetImageFromFile(i, clip) : v->LoadImageNow(i);
    EXPECT_EQ(ok, c.Loaded);
    EXPECT_EQ(asked, c.Asked ? 1 : 0);
    TVXBitmap b;
    v->CopyToVXBitmap(i, &b);
    if (c.Loaded) {
      EXPECT_EQ(v->ImageSourceType(i), vxstDefault);
      EXPECT_EQ(b.Width(), c.Width);
      EXPECT_EQ(b.Height(), 48);
      EXPECT_EQ(b.Pixels(c.Width / 2, 20), (TRGB{30, 200, 10}));
    } else {
      // The question mark, blue on white, of the cell's image box.
      EXPECT_EQ(v->ImageSourceType(i), vxstFileIcon);
      EXPECT_EQ(b.Width(), 100);
      bool blue = false, white = false;
      for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
          blue = blue || b.Pixels(x, y) == TRGB{255, 0, 0};
          white = white || b.Pixels(x, y) == TRGB{255, 255, 255};
        }
      EXPECT_TRUE(blue && white);
    }
    delete v;
  }
}

// With vxtxShowIconForUnknownFormat an existing file that cannot be decoded
// shows the shell's icon: the 256 x 256 list's for vxicStretchHD and
// vxicStretchAll, the large icon doubled for vxicDoubleSize or as it is for
// vxicStandardSize. Icons are kept in the icon cache by extension.
TEST_F(MViewShellTest, ShellIconsStandForUndecodableFiles) {
  std::vector<std::string> asked;
  VXSetShellIconProvider([&](const std::string& Name) -> HICON {
    asked.push_back(Name);
    return SolidIcon(20, 0x4060A0);
  });
  const std::string a = Junk("a.qqq"), b = Junk("b.QQQ");
  struct Case {
    TVXVexlaneMViewIconSize Size;
    int Side;
  } cases[] = {{vxicStandardSize, 20}, {vxicDoubleSize, 40}, {vxicStretchHD, 20}, {vxicStretchAll, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    TVexlaneMView* v = NewMView();
    v->SetThumbnailOptionsEx(VXThumbOpt(vxtxShowIconForUnknownFormat));
    v->SetIconSize(c.Size);
    const int i = v->AppendImage(a, true, vxdtNone, vxdtNone, vxdtNone, false);
    const int j = v->AppendImage(b, true, vxdtNone, vxdtNone, vxdtNone, false);
    asked.clear();
    EXPECT_FALSE(v->LoadImageNow(i));
    EXPECT_FALSE(v->LoadImageNow(j));
    // The second file of the extension comes from the cache.
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(v->IconList()->Keys(), (std::vector<std::string>{".QQQ~I"}));
    for (int k : {i, j}) {
      TVXBitmap pic;
      v->CopyToVXBitmap(k, &pic);
      EXPECT_EQ(v->ImageSourceType(k), vxstFileIcon);
      EXPECT_EQ(pic.Width(), c.Side);
      EXPECT_EQ(pic.Height(), c.Side);
      EXPECT_EQ(pic.Pixels(c.Side - 1, c.Side - 1), (TRGB{0xA0, 0x60, 0x40}));
    }
    // A size change empties the icon cache.
    v->SetIconSize(c.Size == vxicStandardSize ? vxicDoubleSize : vxicStandardSize);
    EXPECT_EQ(v->IconList()->Count(), 0);
    delete v;
  }
  // Without the option, for a missing file, or without caching: no icon,
  // or an icon asked each time.
  TVexlaneMView* v = NewMView();
  v->SetThumbnailOptionsEx(0);
  const int i = v->AppendImage(a, true, vxdtNone, vxdtNone, vxdtNone, false);
  const int m = v->AppendImage(MViewTempPath("missing.qqq"), true, vxdtNone, vxdtNone, vxdtNone, false);
  asked.clear();
  v->LoadImageNow(i);
  EXPECT_TRUE(asked.empty());
  v->SetThumbnailOptionsEx(VXThumbOpt(vxtxShowIconForUnknownFormat));
  v->LoadImageNow(m);
  EXPECT_TRUE(asked.empty());
  v->SetEnableImageCaching(false);
  v->LoadImageNow(i);
  v->LoadImageNow(i);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(v->IconList()->Count(), 0);
  delete v;
}

// The default shell's extra-large icon of a ".txt" file is adwaita's
// text-x-generic picture scaled to 256 x 256, with its alpha.
TEST_F(MViewShellTest, ExtraLargeIconOfATextFileIsAdwaitas) {
  if (!HaveMimeDatabase() || !HaveAdwaita()) GTEST_SKIP() << "shared-mime-info or adwaita-icon-theme is not installed";
  const std::string probe = MViewRunPython("import PIL\n", "");
  if (probe.rfind("FAILED", 0) == 0) GTEST_SKIP() << "python3-pil is not installed";
  const std::string txt = Junk("notes.txt");
  TVXBitmap icon;
  GetFileIconBitmap(txt, &icon);
  ASSERT_EQ(icon.Width(), 256);
  ASSERT_EQ(icon.Height(), 256);
  ASSERT_TRUE(icon.HasAlphaChannel());
  const std::string raw = MViewTempPath("ref.rgba");
  files_.push_back(raw);
  const std::string out = MViewRunPython(
      "import sys, glob\n"
      "from PIL import Image\n"
      "files = glob.glob('/usr/share/icons/Adwaita/*/mimetypes/text-x-generic.png')\n"
      "best = max(files, key=lambda f: Image.open(f).size[0])\n"
      "im = Image.open(best).convert('RGBA').resize((256, 256), Image.LANCZOS)\n"
      "open(sys.argv[1], 'wb').write(im.tobytes())\n",
      raw);
  ASSERT_EQ(out, "");
  std::ifstream f(raw, std::ios::binary);
  std::vector<uint8_t> ref((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(ref.size(), size_t(256 * 256 * 4));
  // Colours compared as they show (over black, by their alpha), and the alpha.
  double colour = 0, alpha = 0;
  int opaque = 0;
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const uint8_t* r = &ref[(size_t(y) * 256 + size_t(x)) * 4];
      const TRGB p = icon.Pixels(x, y);
      const int a = icon.Alpha(x, y);
      if (a == 255) ++opaque;
      alpha += std::abs(a - r[3]);
      colour += (std::abs(p.r * a - r[0] * r[3]) + std::abs(p.g * a - r[1] * r[3]) + std::abs(p.b * a - r[2] * r[3])) /
                (3.0 * 255);
    }
  EXPECT_LE(alpha / (256 * 256), 8);
  EXPECT_LE(colour / (256 * 256), 8);
  EXPECT_GT(opaque, 256 * 256 / 4);
}

// The drives folder's entry shows the shell's computer icon and its name.
TEST_F(MViewShellTest, DrivesFolderEntry) {
  std::string name;
  GetDrivesFolderInfo(nullptr, name);
  EXPECT_EQ(name, "This PC");
  EXPECT_EQ(VXGetDisplayName("VXF_DRIVES_FOLDER", false), "This PC");
  if (!HaveAdwaita()) GTEST_SKIP() << "adwaita-icon-theme is not installed";
  TVexlaneMView* v = NewMView();
  const int i = v->AppendImage("vxf_drives_folder", true, vxdtNone, vxdtNone, vxdtNone, false);
  EXPECT_FALSE(v->LoadImageNow(i));
  TVXBitmap pic;
  v->CopyToVXBitmap(i, &pic);
  EXPECT_EQ(pic.Width(), 256);
  EXPECT_EQ(pic.Height(), 256);
  EXPECT_TRUE(pic.HasAlphaChannel());
  EXPECT_EQ(v->ImageSourceType(i), vxstFileIcon);
  delete v;
  // A bare shell has no icon: the question mark stands in.
  VXHeadless::SetBareShell(true);
  v = NewMView();
  v->SetThumbnailOptionsEx(0);
  const int j = v->AppendImage("VXF_DRIVES_FOLDER", true, vxdtNone, vxdtNone, vxdtNone, false);
  v->LoadImageNow(j);
  v->CopyToVXBitmap(j, &pic);
  EXPECT_EQ(pic.Width(), 100);
  delete v;
}

TEST_F(MViewShellTest, DoublingKeepsEveryPixel) {
  TVXBitmap b(3, 2, vx24RGB);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) b.SetPixels(x, y, TRGB{uint8_t(x * 40), uint8_t(y * 90), 7});
  VXDoubleBitmapSize(&b);
  ASSERT_EQ(b.Width(), 6);
  ASSERT_EQ(b.Height(), 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(b.Pixels(x, y), (TRGB{uint8_t(x / 2 * 40), uint8_t(y / 2 * 90), 7}));
}

// A video that ffmpeg makes of one colour shows that colour in its cell.
TEST_F(MViewShellTest, VideoCellShowsItsFrame) {
  if (!HaveMimeDatabase() || std::system("ffmpeg -version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "shared-mime-info or ffmpeg is not installed";
  const std::string clip = MViewTempPath("solid.mp4");
  files_.push_back(clip);
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=0xC04020:s=320x180:d=0.2:r=10 -c:v mpeg4 " + clip +
                         " > /dev/null 2>&1")
                            .c_str()),
            0);
  TVexlaneMView* v = NewMView();
  v->SetStoreType(vxtThumb);
  const int i = v->AppendImage(clip, true, vxdtNone, vxdtNone, vxdtNone, false);
  ASSERT_TRUE(v->LoadImageNow(i));
  TVXBitmap pic;
  v->CopyToVXBitmap(i, &pic);
  EXPECT_EQ(pic.Width(), 100);
  EXPECT_LE(pic.Height(), 57);
  EXPECT_GE(pic.Height(), 56);
  const TRGB p = pic.Pixels(50, pic.Height() / 2);
  EXPECT_NEAR(p.r, 0xC0, 8);
  EXPECT_NEAR(p.g, 0x40, 8);
  EXPECT_NEAR(p.b, 0x20, 8);
  delete v;
}

// The shell thumbnail runs with COM initialised for the calling thread,
// and the thread's COM is as it was afterwards, whatever the answer.
TEST_F(MViewShellTest, ExplorerThumbnailBalancesCOM) {
  const std::string clip = Junk("com.avi");
  int during = -1;
  int width = 40;
  VXSetShellThumbnailProvider([&](const std::string&, int, int) -> HBITMAP {
    during = VXOleInitCount();
    if (width < 0) throw std::runtime_error("shell");
    return width ? SolidHandle(width, 30, 1, 2, 3) : nullptr;
  });
  const int before = VXOleInitCount();
  struct Case {
    int Width;
    bool Result;
    int KeptWidth;  // the bitmap's width afterwards
  } cases[] = {{40, true, 40}, {10, false, 10}, {0, false, 5}, {-1, false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Width);
    TVXBitmap b(5, 5, vx24RGB);
    width = c.Width;
    during = -1;
    EXPECT_EQ(VXLoadExplorerThumbnail(&b, clip, 64, 48), c.Result);
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(VXOleInitCount(), before);
    EXPECT_EQ(b.Width(), c.KeptWidth);
  }
  EXPECT_FALSE(VXLoadExplorerThumbnail(nullptr, clip, 64, 48));
}
