// The shell port: the freedesktop readers behind it, the desktop's type
// names, icons, drives folder and video thumbnails, and the bare shell.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/win_com.h"
#include "platform/win_files.h"
#include "winui/ffmpeg.h"
#include "winui/gdi.h"
#include "winui/headless.h"
#include "winui/shell_desktop.h"
#include "winui/win_icon.h"
#include "winui/win_shell.h"

namespace {

// A path counts as present when stat succeeds, whatever kind of file it is.
bool Exists(const std::string& Path) {
  struct stat st {};
  return ::stat(Path.c_str(), &st) == 0;
}

bool HaveMimeDatabase() { return Exists("/usr/share/mime/globs2") && Exists("/usr/share/mime/image/png.xml"); }
bool HaveAdwaita() { return Exists("/usr/share/icons/Adwaita/index.theme"); }
// system returns 0 only when the shell ran ffmpeg and it exited with status 0.
bool HaveFFmpegProgram() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

// An unset or empty TMPDIR falls back to /tmp; the process id keeps parallel test processes' files
// apart.
std::string Temp(const std::string& Name) {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/vxshell_" + std::to_string(::getpid()) + "_" + Name;
}

// The 24-bit pixels of a bitmap handle, top-down 0xRRGGBB.
std::vector<uint32_t> Pixels(HBITMAP Bitmap, int& W, int& H) {
  // GetObjectW gives the bitmap's width and height, which size the DIB that GetDIBits fills.
  BITMAP info{};
  GetObjectW(Bitmap, sizeof info, &info);
  W = info.bmWidth;
  H = info.bmHeight;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = W;
  // The negative height asks GetDIBits for top-down rows, so row 0 of the buffer is the top of the
  // picture.
  bi.bmiHeader.biHeight = -H;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  // DIB rows are padded to a multiple of four bytes: a width of 5 gives 15 bytes, rounded up to
  // 16.
  const size_t stride = (size_t(W) * 3 + 3) & ~size_t(3);
  std::vector<uint8_t> rows(stride * size_t(H));
  HDC dc = CreateCompatibleDC(nullptr);
  GetDIBits(dc, Bitmap, 0, UINT(H), rows.data(), &bi, DIB_RGB_COLORS);
  DeleteDC(dc);
  std::vector<uint32_t> out;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = &rows[size_t(y) * stride + size_t(x) * 3];
      // A 24-bit DIB stores each pixel as blue, green, red, so p[2] is red and goes into the top
      // byte.
      out.push_back((uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
    }
  return out;
}

// In a fresh process: FFmpeg pointed at a missing soname, the video's
// thumbnail is its type's icon (48 x 48 for a 64 x 48 box) over white. 0
// when it is.
int IconWithoutFFmpeg(const std::string& Clip) {
  // Return codes: 1 if FFmpeg still loads, 2 if there is no bitmap, 3 for a wrong size or a
  // non-white corner, 4 if every pixel has blue of at least 200, 0 on success.
  VXFFmpegSetSoname("avformat", "libavformat-missing.so.0");
  if (VXFFmpegAvailable()) return 1;
  HBITMAP b = VXShellThumbnail(Clip, 64, 48);
  if (!b) return 2;
  int w = 0, h = 0;
  const std::vector<uint32_t> px = Pixels(b, w, h);
  DeleteObject(b);
  if (w != 48 || h != 48 || px[0] != 0xFFFFFF) return 3;
  // The icon's own picture, not a plain square.
  for (uint32_t p : px)
    if ((p & 255) < 200) return 0;
  return 4;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override { VXHeadless::Reset(); }
  void TearDown() override { VXHeadless::Reset(); }
};

}  // namespace

TEST(ShellDesktopReaders, GlobsPickLiteralsThenWeightThenLength) {
  const std::string globs =
      "# comment\n"
      "50:text/plain:*.txt\n"
      "50:text/x-readme:readme*\n"
      "80:text/x-makefile:makefile\n"
      "50:application/x-compressed-tar:*.tar.gz\n"
      "50:application/gzip:*.gz\n"
      "60:text/x-python:*.py\n"
      "40:text/x-low:*.py\n"
      "50:text/x-c++src:*.C:cs\n"
      "50:text/x-csrc:*.c\n"
      "bad line\n"
      "50:nosslash:*.zz\n"
      "x:text/plain:*.yy\n"
      "50::*.ww\n";
  const std::vector<TVXMimeGlob> g = VXParseMimeGlobs(globs);
  // Thirteen lines are not comments; the four malformed ones (no weight, a non-numeric weight, a
  // type without a slash, an empty type) are dropped, leaving nine.
  EXPECT_EQ(g.size(), 9u);
  struct Case {
    const char* Name;
    const char* Type;
  } cases[] = {
      {"/a/b/NOTES.TXT", "text/plain"},           {"notes.txt", "text/plain"},
      {"Makefile", "text/x-makefile"},            {"archive.tar.gz", "application/x-compressed-tar"},
      {"file.gz", "application/gzip"},            {"script.py", "text/x-python"},
      {"prog.C", "text/x-c++src"},                {"prog.c", "text/x-csrc"},
      {"README.md", "text/x-readme"},             {"picture.zz", ""},
      {"picture.yy", ""},                         {"", ""},
      {"/dir/", ""},
  };
  // The cases cover matching on the last path part only and ignoring case (NOTES.TXT), the
  // case-sensitive ":cs" pattern (prog.C against prog.c), the longer *.tar.gz beating *.gz at
  // equal weight, and weight 60 beating 40 for *.py; a name with no last part, or no matching
  // pattern, gives "".
  for (const Case& c : cases) EXPECT_EQ(VXMatchMimeGlobs(g, c.Name), c.Type) << c.Name;
}

TEST(ShellDesktopReaders, CommentAndThemeIndex) {
  const std::string xml =
      "<?xml version=\"1.0\"?>\n<mime-type type=\"a/b\">\n"
      "  <comment xml:lang=\"de\">Bild</comment>\n"
      "  <comments>not this</comments>\n"
      "  <comment>Tom &amp; Jerry &lt;clip&gt;</comment>\n"
      "  <comment>second</comment>\n</mime-type>\n";
  // The comment with an xml:lang attribute and the <comments> element are skipped; the first plain
  // <comment> wins and its entities are decoded.
  EXPECT_EQ(VXMimeTypeComment(xml), "Tom & Jerry <clip>");
  EXPECT_EQ(VXMimeTypeComment("<comment xml:lang=\"fr\">x</comment>"), "");
  EXPECT_EQ(VXMimeTypeComment("<comment>never closed"), "");

  std::vector<std::string> inherits;
  std::vector<TVXIconThemeDir> dirs;
  VXParseIconThemeIndex(
      "[Icon Theme]\nName=T\nInherits=base, hicolor\n"
      "Directories=16x16/apps,48x48/apps,48x48@2/apps,../escape,nosize,missing\n"
      "[16x16/apps]\nSize=16\nType=Fixed\n"
      "[48x48/apps]\nSize=48\n"
      "[48x48@2/apps]\nSize=48\nScale=2\n"
      "[../escape]\nSize=32\n"
      "[nosize]\nType=Fixed\n",
      inherits, dirs);
  // Inherits is split on commas and the space after each comma is trimmed.
  EXPECT_EQ(inherits, (std::vector<std::string>{"base", "hicolor"}));
  // Of the six listed directories, three are kept: "../escape" and "nosize" are dropped, and so is
  // "missing", which has no section.
  ASSERT_EQ(dirs.size(), 3u);
  EXPECT_EQ(dirs[0].Path, "16x16/apps");
  EXPECT_EQ(dirs[0].Size, 16);
  EXPECT_EQ(dirs[1].Path, "48x48/apps");
  EXPECT_EQ(dirs[2].Scale, 2);
}

TEST_F(ShellTest, TypeNamesComeFromTheMimeDatabase) {
  if (!HaveMimeDatabase()) GTEST_SKIP() << "shared-mime-info is not installed";
  struct Case {
    const char* Path;
    DWORD Attributes;
    const char* Type;
  } cases[] = {
      {"/nowhere/picture.png", 0, "PNG image"},
      {"/nowhere/PICTURE.PNG", 0, "PNG image"},
      {"/nowhere/notes.txt", 0, "plain text document"},
      {"/nowhere/some folder", FILE_ATTRIBUTE_DIRECTORY, "folder"},
  };
  for (const Case& c : cases) {
    SHFILEINFOW info;
    // SHGFI_USEFILEATTRIBUTES lets the type come from the name and attributes alone, so none of
    // these paths has to exist.
    ASSERT_NE(SHGetFileInfoW(c.Path, c.Attributes, &info, sizeof info, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES),
              0u)
        << c.Path;
    EXPECT_STREQ(info.szTypeName, c.Type) << c.Path;
  }
  // A folder on disk is one without being told.
  SHFILEINFOW info;
  ASSERT_NE(SHGetFileInfoW("/tmp", 0, &info, sizeof info, SHGFI_TYPENAME | SHGFI_DISPLAYNAME), 0u);
  EXPECT_STREQ(info.szTypeName, "folder");
  EXPECT_STREQ(info.szDisplayName, "tmp");
  // A name the database does not know has no type name.
  EXPECT_EQ(SHGetFileInfoW("/nowhere/file.qqqzz", 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  // A test's provider answers instead.
  VXSetShellTypeNameProvider([](const std::string& Name, bool Folder) {
    return Folder ? std::string() : "Type of " + Name;
  });
  ASSERT_NE(SHGetFileInfoW("x.png", 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  EXPECT_STREQ(info.szTypeName, "Type of x.png");
  // Long names are cut at the end of a whole character.
  VXSetShellTypeNameProvider([](const std::string&, bool) {
    std::string s;
    // szTypeName holds 80 characters in the Win32 layout, leaving 79 bytes before the terminator;
    // 79 would split the last two-byte "é", so the cut falls at 78.
    for (int i = 0; i < 40; ++i) s += "\xC3\xA9";  // 80 bytes of "é"
    return s;
  });
  ASSERT_NE(SHGetFileInfoW("x.png", 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  EXPECT_EQ(std::string(info.szTypeName).size(), 78u);
  VXSetShellTypeNameProvider(nullptr);
}

TEST_F(ShellTest, IconsOfTheThemeInEverySize) {
  if (!HaveMimeDatabase() || !HaveAdwaita()) GTEST_SKIP() << "shared-mime-info or adwaita-icon-theme is not installed";
  // The type's own icon, its generic icon, "<media>-x-generic".
  EXPECT_EQ(VXDesktopIconNames("text/plain"), (std::vector<std::string>{"text-plain", "text-x-generic"}));
  // text-plain has no file in the theme, so the generic name after it is the one found.
  EXPECT_EQ(VXDesktopFindIcon(VXDesktopIconNames("text/plain")), "text-x-generic");
  // The nearest size by ratio: 48 for 32 (no 32 would be nearer), 512 for 256.
  EXPECT_NE(VXDesktopIconFile("text-x-generic", 32).find("/32x32/"), std::string::npos);
  EXPECT_NE(VXDesktopIconFile("text-x-generic", 256).find("/512x512/"), std::string::npos);
  // A name with no file in any size gives an empty path.
  EXPECT_EQ(VXDesktopIconFile("no-such-icon-anywhere", 32), "");
  struct Case {
    const char* Path;
    DWORD Attributes;
    UINT Flags;
    int Side;
  } cases[] = {
      {"/nowhere/notes.txt", 0, SHGFI_LARGEICON, 32},
      {"/nowhere/notes.txt", 0, SHGFI_SMALLICON, 16},
      {"/nowhere/clip.avi", 0, SHGFI_LARGEICON, 32},
      {"/nowhere/unknown.qqqzz", 0, SHGFI_LARGEICON, 32},
      {"/nowhere/dir", FILE_ATTRIBUTE_DIRECTORY, SHGFI_LARGEICON, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    SHFILEINFOW info;
    // The unknown type and the folder still get an icon at the asked size, so every case reaches
    // the image checks.
    ASSERT_NE(SHGetFileInfoW(c.Path, c.Attributes, &info, sizeof info,
                             SHGFI_ICON | SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES | c.Flags),
              0u);
    vxwin::IconImage img;
    ASSERT_TRUE(vxwin::IconImageOf(info.hIcon, img));
    EXPECT_EQ(img.Width, c.Side);
    EXPECT_EQ(img.Height, c.Side);
    EXPECT_TRUE(img.OwnAlpha);
    DestroyIcon(info.hIcon);
    // The same index in the jumbo list is the icon at 256 x 256.
    HICON big = ImageList_GetIcon(SHGetImageList(SHIL_JUMBO), info.iIcon, ILD_IMAGE);
    ASSERT_TRUE(vxwin::IconImageOf(big, img));
    EXPECT_EQ(img.Width, 256);
    DestroyIcon(big);
  }
  // Files of one type share an index; a folder has another.
  SHFILEINFOW a, b, d;
  SHGetFileInfoW("a.txt", 0, &a, sizeof a, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
  SHGetFileInfoW("b.TXT", 0, &b, sizeof b, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
  SHGetFileInfoW("d", FILE_ATTRIBUTE_DIRECTORY, &d, sizeof d, SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES);
  EXPECT_EQ(a.iIcon, b.iIcon);
  EXPECT_NE(a.iIcon, d.iIcon);
  // An index past the end of the list gives no icon, and 7 is not an image list id this shell
  // knows.
  EXPECT_EQ(ImageList_GetIcon(SHGetImageList(SHIL_JUMBO), 100000, 0), nullptr);
  EXPECT_EQ(SHGetImageList(7), nullptr);
  EXPECT_EQ(ImageList_IconSize(SHGetImageList(SHIL_EXTRALARGE)), 48);
}

TEST_F(ShellTest, DrivesFolderByItemList) {
  LPITEMIDLIST pidl = nullptr;
  // Any folder id other than the drives folder fails here and leaves the item list unset.
  EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x0005, &pidl), E_INVALIDARG);
  EXPECT_EQ(pidl, nullptr);
  ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &pidl), S_OK);
  SHFILEINFOW info;
  // With SHGFI_PIDL the first argument is the item list itself, passed through the path parameter.
  ASSERT_NE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME),
            0u);
  EXPECT_STREQ(info.szDisplayName, "This PC");
  if (HaveAdwaita()) {
    ASSERT_NE(SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ICON), 0u);
    vxwin::IconImage img;
    ASSERT_TRUE(vxwin::IconImageOf(info.hIcon, img));
    EXPECT_EQ(img.Width, 32);
    DestroyIcon(info.hIcon);
    EXPECT_NE(VXDesktopIconFile("computer", 32), "");
  }
  ILFree(pidl);
}

TEST_F(ShellTest, BareShellKnowsNothingButTheTestsProviders) {
  VXHeadless::SetBareShell(true);
  SHFILEINFOW info;
  // In the bare shell the desktop's mime database and icons are not consulted, so type names,
  // icons and thumbnails all fail.
  EXPECT_EQ(SHGetFileInfoW("a.png", 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  EXPECT_EQ(SHGetFileInfoW("a.png", 0, &info, sizeof info, SHGFI_ICON), 0u);
  EXPECT_EQ(info.hIcon, nullptr);
  EXPECT_EQ(VXShellThumbnail("/tmp/a.avi", 64, 48), nullptr);
  int asked = 0;
  VXSetShellThumbnailProvider([&](const std::string&, int w, int h) -> HBITMAP {
    ++asked;
    return CreateBitmap(w, h, 1, 32, nullptr);
  });
  // The provider is asked exactly once and its bitmap comes back as the thumbnail.
  HBITMAP b = VXShellThumbnail("/tmp/a.avi", 64, 48);
  EXPECT_NE(b, nullptr);
  EXPECT_EQ(asked, 1);
  DeleteObject(b);
  VXSetShellThumbnailProvider(nullptr);
  // Reset brings the desktop back.
  VXHeadless::Reset();
  if (HaveMimeDatabase()) {
    EXPECT_NE(SHGetFileInfoW("a.png", 0, &info, sizeof info, SHGFI_TYPENAME), 0u);
  }
}

// A video that ffmpeg makes of one colour: its thumbnail is that colour, no
// larger than asked and with the frame's shape; files that are not videos or
// cannot be decoded have none.
TEST_F(ShellTest, VideoThumbnailsAreDecodedFrames) {
  if (!HaveMimeDatabase() || !HaveFFmpegProgram()) GTEST_SKIP() << "shared-mime-info or ffmpeg is not installed";
  ASSERT_TRUE(VXFFmpegAvailable());
  const std::string clip = Temp("clip.avi"), broken = Temp("broken.avi"), text = Temp("notes.txt");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=0x3080C0:s=160x120:d=0.2:r=10 -c:v mpeg4 -q:v 2 " +
                         clip + " > /dev/null 2>&1")
                            .c_str()),
            0);
  std::ofstream(broken) << "not a video at all";
  std::ofstream(text) << "text";
  struct Case {
    int W, H, ExpectW, ExpectH;
  } cases[] = {{64, 64, 64, 48}, {100, 30, 40, 30}, {400, 400, 160, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.W);
    HBITMAP b = VXShellThumbnail(clip, c.W, c.H);
    ASSERT_NE(b, nullptr);
    int w = 0, h = 0;
    const std::vector<uint32_t> px = Pixels(b, w, h);
    DeleteObject(b);
    EXPECT_EQ(w, c.ExpectW);
    EXPECT_EQ(h, c.ExpectH);
    int worst = 0;
    for (uint32_t p : px)
      worst = std::max({worst, std::abs(int(p >> 16) - 0x30), std::abs(int((p >> 8) & 255) - 0x80),
                        std::abs(int(p & 255) - 0xC0)});
    // Each channel may be off by 8 from the clip's colour, to allow for lossy encoding.
    EXPECT_LE(worst, 8);
  }
  EXPECT_EQ(VXShellThumbnail(broken, 64, 48), nullptr);
  EXPECT_EQ(VXShellThumbnail(text, 64, 48), nullptr);
  // A zero-sized box gives no thumbnail even for a video that decodes.
  EXPECT_EQ(VXShellThumbnail(clip, 0, 48), nullptr);

  std::remove(clip.c_str());
  std::remove(broken.c_str());
  std::remove(text.c_str());
}

// Without FFmpeg (its binding pointed at a missing soname, in a fresh
// process) a video's thumbnail is its type's icon over white.
TEST_F(ShellTest, VideoWithoutFFmpegShowsItsTypesIcon) {
  if (!HaveMimeDatabase() || !HaveAdwaita() || !HaveFFmpegProgram())
    GTEST_SKIP() << "shared-mime-info, adwaita-icon-theme or ffmpeg is not installed";
  const std::string clip = Temp("clip2.avi");
  ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i color=c=0x3080C0:s=160x120:d=0.2:r=10 -c:v mpeg4 " + clip +
                         " > /dev/null 2>&1")
                            .c_str()),
            0);
  // The threadsafe style runs the death test in a newly started copy of the test binary, so the
  // missing soname is set before FFmpeg is first loaded there and never affects this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::exit(IconWithoutFFmpeg(clip)), ::testing::ExitedWithCode(0), "");
  std::remove(clip.c_str());
}
