// The open dialog's preview panel over the headless system dialog, on a
// folder of generated files: thumbnails of a multi-frame GIF and its play
// button, frame 0 alone, the description lines (colours by depth and
// language, the memory formula), the JPEG read scaled and again at screen
// size, the extra multi-page extensions, damaged files, the preview box
// cleared, and the lines against identify. With VX_OPENDLG_SHOT=<dir> the
// dialog is also written as PNG files as it shows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/settings.h"
#include "core/startup.h"
#include "dialogs/opensavedlg.h"
#include "gui/buttons.h"
#include "gui/comctrls.h"
#include "gui/formdriver.h"
#include "gui/stdctrls.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemio.h"
#include "mview/vexlanemview.h"
#include "vect/vexlanevect.h"
#include "core/textutils.h"
#include "winui/headless.h"
#include "winui/win_paint.h"
#include "winui/win_window.h"
#include "winui/win_filedlg.h"
#include "words/words.h"

namespace {

namespace fs = std::filesystem;
namespace D = VXFormDriver;
using VXHeadless::TVXFileDialogRun;

// Appends V as four bytes, most significant first, the byte order PNG uses for chunk lengths,
// image sizes and CRCs.
void Put32(std::string& S, uint32_t V) {
  for (int i = 3; i >= 0; --i) S += char((V >> (8 * i)) & 0xFF);
}

// Writes one PNG chunk: the length of Data alone, then the four-letter type and Data, then a
// CRC-32 taken over the type and Data together.
void Chunk(std::string& Out, const char* Type, const std::string& Data) {
  Put32(Out, uint32_t(Data.size()));
  // The type and the data are joined because the CRC must cover both, while the length written
  // before them counts only the data.
  std::string body = std::string(Type, 4) + Data;
  Out += body;
  Put32(Out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG of Width x Height: colour type (0 grey, 2 RGB) and bit depth as
// given, rows of a simple pattern.
void WritePNG(const std::string& Path, int Width, int Height, int ColorType, int Depth) {
  // Only colour types 0 and 2 are handled: RGB has three samples per pixel and anything else is
  // treated as a single grey sample.
  const int channels = ColorType == 2 ? 3 : 1;
  // Bits per row are rounded up to whole bytes. For example, mono.png at 100 pixels of 1 bit gives
  // (100 + 7) / 8 = 13 bytes, and rgb48.png at 30 pixels of 3 × 16 bits gives 180 bytes.
  const size_t rowBytes = (size_t(Width) * channels * Depth + 7) / 8;
  std::string raw;
  for (int y = 0; y < Height; ++y) {
    // Each row starts with filter byte 0, so the bytes after it are the samples exactly as
    // written.
    raw += '\0';
    // Each sample byte is (i * 7 + y * 13) mod 256, so neighbouring rows differ and the compressed
    // data is not trivial.
    for (size_t i = 0; i < rowBytes; ++i) raw += char((i * 7 + size_t(y) * 13) & 0xFF);
  }
  // compressBound gives the worst-case output size. compress then lowers n to the real length, and
  // the resize below cuts the buffer to that.
  uLongf n = compressBound(uLong(raw.size()));
  std::string z(n, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &n, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  z.resize(n);
  // This is the fixed eight-byte signature that every PNG file begins with.
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  Put32(ihdr, uint32_t(Width));
  Put32(ihdr, uint32_t(Height));
  ihdr += char(Depth);
  ihdr += char(ColorType);
  // The compression, filter and interlace methods are all 0, so the image is not interlaced.
  ihdr += std::string(3, '\0');
  Chunk(png, "IHDR", ihdr);
  Chunk(png, "IDAT", z);
  // IEND carries no data, so its length is 0 and its CRC covers only the type.
  Chunk(png, "IEND", "");
  // The temporary stream writes the bytes and closes the file at the end of the statement, before
  // any test reads it.
  std::ofstream(Path, std::ios::binary) << png;
}

// A 24-bit picture with some detail.
std::unique_ptr<TVXBitmap> Picture(int W, int H) {
  // Each row holds three bytes per pixel. The first byte ramps with x, the second ramps with y,
  // and the third alternates 200/40 over an 8×8 checkerboard; for example, x=8, y=0 gives (1+0)&1
  // = 1, so the value is 200.
  auto b = std::make_unique<TVXBitmap>();
  b->Allocate(W, H, vx24RGB);
  for (int y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(b->ScanLine(y));
    for (int x = 0; x < W; ++x) {
      row[3 * x] = uint8_t(x * 255 / W);
      row[3 * x + 1] = uint8_t(y * 255 / H);
      row[3 * x + 2] = uint8_t(((x / 8 + y / 8) & 1) ? 200 : 40);
    }
  }
  return b;
}

// The dialog window and its child windows, parents before children, as the
// screen shows them.
void Shot(HWND Top, const std::string& Name) {
  // Without the environment variable nothing is drawn or written, so normal test runs leave no
  // files behind.
  const char* dir = std::getenv("VX_OPENDLG_SHOT");
  if (!dir) return;
  RECT w;
  GetWindowRect(Top, &w);
  // The capture bitmap has the size of the whole window rectangle. Each window's client area is
  // placed at its offset from the window's top-left corner.
  TBitmap b(w.right - w.left, w.bottom - w.top, pf24bit);
  std::function<void(HWND)> put = [&](HWND H) {
    // Returning here also skips every child of a hidden window.
    if (!IsWindowVisible(H)) return;
    POINT o{0, 0};
    // The screen position of the client origin, minus the window's top-left corner, gives where
    // this client area lands in the capture.
    ClientToScreen(H, &o);
    RECT c;
    GetClientRect(H, &c);
    HDC dc = GetDC(H);
    BitBlt(b.Canvas()->Handle(), o.x - w.left, o.y - w.top, c.right, c.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(H, dc);
    // The bottom-most child first, so that those above cover it.
    HWND first = GetWindow(H, GW_CHILD);
    if (!first) return;
    // Because put recurses, each child's own children are copied right after it and so cover it,
    // just as they do on screen.
    for (HWND ch = GetWindow(first, GW_HWNDLAST); ch; ch = GetWindow(ch, GW_HWNDPREV)) put(ch);
  };
  // The invalidate-and-update-now pass, followed by Settle, makes every window paint before GetDC
  // reads its pixels.
  RedrawWindow(Top, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  D::Settle();
  put(Top);
  TVXBitmap out;
  out.Allocate(b.Width(), b.Height(), vx24RGB);
  // Rows are copied one at a time, width × 3 bytes each, into a 24-bit TVXBitmap so that
  // TVexlaneIO can save it as PNG.
  for (int y = 0; y < out.Height(); ++y) std::memcpy(out.ScanLine(y), b.ScanLine(y), size_t(out.Width()) * 3);
  TVexlaneIO::CreateFromBitmap(&out)->SaveToFilePNG(std::string(dir) + "/" + Name + ".png");
}

// The image folder is built once for the whole suite. Each test gets a new dialog that opens in
// that folder with English messages, and TearDown undoes the settings that tests change.
class OpenPreview : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The library guard lives for the whole suite and is deleted only after the folder is removed.
    gLibrary = new TVXLibraryGuard;
    char tmpl[] = "/tmp/vxopenpreviewXXXXXX";
    // mkdtemp fills in the XXXXXX part of tmpl. Assigning the result to gFolder copies the path
    // before tmpl goes out of scope.
    gFolder = mkdtemp(tmpl);
    // A 3-frame GIF, made by the multi-frame component.
    {
      TVexlaneMView mv;
      for (int i = 0; i < 3; ++i) {
        // Every frame is 40 × 30, which matches the "40 x 30 pixels, 3 frames" line the tests
        // expect.
        auto p = Picture(40 + 0 * i, 30);
        mv.InsertImage(i, p.get());
      }
      mv.GetMIO()->SaveToFileGIF(gFolder + "/anim.gif");
    }
    {
      // The same 640×480 picture is saved as a JPEG, used for the scaled-read tests, and as a
      // single-frame GIF.
      auto p = Picture(640, 480);
      auto io = TVexlaneIO::CreateFromBitmap(p.get());
      io->SaveToFileJpeg(gFolder + "/photo.jpg");
      io->SaveToFileGIF(gFolder + "/single.gif");
    }
    // These give the colour cases: 8-bit RGB, 16-bit RGB, 1-bit grey and 8-bit grey.
    WritePNG(gFolder + "/rgb24.png", 50, 20, 2, 8);
    WritePNG(gFolder + "/rgb48.png", 30, 12, 2, 16);
    WritePNG(gFolder + "/mono.png", 100, 10, 0, 1);
    WritePNG(gFolder + "/grey.png", 16, 8, 0, 8);
    // The copy has the same content but an upper-case extension, to test the multi-page extension
    // match regardless of case.
    fs::copy_file(gFolder + "/rgb24.png", gFolder + "/extra.PNG");
    // bad.png has a valid signature followed by 40 bytes of 0x7f and no real chunks.
    std::string bad = "\x89PNG\r\n\x1a\n";
    bad += std::string(40, '\x7f');
    std::ofstream(gFolder + "/bad.png", std::ios::binary) << bad;
    // The empty subfolder serves both as a selection that is a folder and as the target of
    // ChangeFolder.
    fs::create_directory(gFolder + "/sub");
  }
  static void TearDownTestSuite() {
    // This deletes the temporary folder together with every generated file in it.
    fs::remove_all(gFolder);
    delete gLibrary;
    gLibrary = nullptr;
  }
  void SetUp() override {
    // Headless state and the clock are cleared before each test, so windows and timers do not
    // carry over from earlier tests.
    VXHeadless::Reset();
    VXHeadless::SetClock(0);
    D::Reset();
    VXGetGlobalSettings()->SetUnicodeOS(true);
    // English messages make literal expectations such as "Fit", "pixels" and "Colors" match.
    VXGetGlobalSettings()->SetMsgLanguage(msEnglish);
    fD = std::make_unique<TOpenVexlaneDialog>();
    fD->SetInitialDir(gFolder);
  }
  void TearDown() override {
    fD.reset();
    // These lines restore the language and the multi-page list, which ColourPartByDepthAndLanguage
    // and ExtraMultipageExtensionsInAnyCaseShowThumbnails change.
    VXGetGlobalSettings()->SetMsgLanguage(msSystem);
    VXGetGlobalSettings()->SetPreviewAdditionalMultipageExts("mpg,mpeg,wmv,avi");
    D::Reset();
    VXHeadless::Reset();
  }
  // Runs the dialog with Script, then cancels it.
  void Run(const std::function<void(TVXFileDialogRun&)>& Script) {
    // Script runs while the dialog is open. The Cancel that follows closes it, so Execute returns
    // and the test continues after Run.
    VXHeadless::OnFileDialog([&](TVXFileDialogRun& run) {
      Script(run);
      run.Cancel();
    });
    fD->Execute();
  }
  // Picture label 2 holds the size, frame and colour line, and label 3 the file and memory sizes.
  std::string Line(int i) const { return fD->PicLabel(i)->Caption(); }
  // The thumbnail viewer loads the frames it shows in the background; the
  // description follows once all are displayed.
  void WaitForThumbnails() {
    // The wait is at most 500 rounds of 10 ms plus settling. On timeout it returns silently, and
    // the caller's expectations then fail.
    for (int i = 0; i < 500; ++i) {
      D::Settle();
      // Repainting between two settles displays frames that were loaded in the background, after
      // which the description gets written.
      fD->PreviewMView()->Repaint();
      D::Settle();
      // " x " only appears once the size part, such as "40 x 30 pixels", has been written.
      if (Line(2).find(" x ") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  static inline TVXLibraryGuard* gLibrary = nullptr;
  static inline std::string gFolder;
  std::unique_ptr<TOpenVexlaneDialog> fD;
};

TEST_F(OpenPreview, PanelsTakeTheirPlacesBesideAndBelowTheSystemControls) {
  Run([&](TVXFileDialogRun& run) {
    // The picture panel runs from the placeholder's right edge to the client's right edge. Its
    // bottom is the lower of the placeholder bottom and the last label's bottom; label 3's Top is
    // relative to the panel, hence the s.Top offset.
    const TRect s = fD->GetPlaceholderRect();
    RECT c;
    GetClientRect(fD->Handle(), &c);
    TPanel* pic = fD->PicturePanel();
    EXPECT_EQ(pic->ParentWindow(), fD->Handle());
    EXPECT_EQ(pic->Left(), s.Right);
    EXPECT_EQ(pic->Top(), s.Top);
    EXPECT_EQ(pic->Left() + pic->Width(), c.right);
    TLabel* last = fD->PicLabel(3);
    EXPECT_EQ(pic->Top() + pic->Height(), std::max<int>(s.Bottom, s.Top + last->Top() + last->Height()));
    EXPECT_EQ(fD->InfoPanel()->Top(), s.Bottom);
    EXPECT_EQ(fD->InfoPanel()->Left(), s.Left);
    // The zoom list: eleven entries, Fit chosen.
    TComboBox* zoom = fD->ZoomComboBox();
    // ASSERT ends the script here on a wrong count, so Strings(8) is never read out of range.
    ASSERT_EQ(zoom->Items()->Count(), 11);
    EXPECT_EQ(zoom->Items()->Strings(0), "Fit");
    // Index 8 is the 200% entry that JpegIsReadScaledAndAgainAtScreenSizeForAPercentage selects.
    EXPECT_EQ(zoom->Items()->Strings(8), "200%");
    EXPECT_EQ(zoom->ItemIndex(), 0);
    EXPECT_TRUE(fD->PreviewCheckBox()->Visible());
    // With nothing selected, both the play button and the full-size preview button are off.
    EXPECT_FALSE(fD->PlayButton()->Enabled());
    EXPECT_FALSE(fD->PreviewButton()->Enabled());
    Shot(run.Window(), "empty");
  });
  // A second run shows the same eleven entries.
  Run([&](TVXFileDialogRun&) { EXPECT_EQ(fD->ZoomComboBox()->Items()->Count(), 11); });
  // Once Execute has returned, the picture panel has no parent window.
  EXPECT_EQ(fD->PicturePanel()->ParentWindow(), nullptr);
}

TEST_F(OpenPreview, MultiFrameGifShowsThumbnailsOrFrameZero) {
  // Both settings run on the same dialog object, so the second pass also checks that the first
  // pass leaves nothing behind.
  for (bool all : {true, false}) {
    SCOPED_TRACE(all);
    fD->SetShowAllFrames(all);
    Run([&](TVXFileDialogRun& run) {
      run.SelectFiles({"anim.gif"});
      if (all) WaitForThumbnails();
      EXPECT_EQ(fD->PreviewMView()->Visible(), all);
      EXPECT_EQ(fD->PreviewView()->Visible(), !all);
      EXPECT_EQ(fD->PlayButton()->Enabled(), all);
      // The zoom list is enabled only in the single-frame view.
      EXPECT_EQ(fD->ZoomComboBox()->Enabled(), !all);
      EXPECT_TRUE(fD->PreviewButton()->Enabled());
      EXPECT_EQ(fD->PreviewFrames(), 3);
      // The frame count appears in both modes, so it comes from the file and not from the
      // thumbnails shown.
      EXPECT_EQ(Line(2), "40 x 30 pixels, 3 frames, 256 Colors");
      EXPECT_FALSE(Line(1).empty());
      if (all) {
        EXPECT_EQ(fD->PreviewMView()->ImageCount(), 3);
        EXPECT_EQ(fD->PreviewMView()->ThumbWidth(), 175);
        EXPECT_EQ(fD->PreviewMView()->ThumbHeight(), 189);
        Shot(run.Window(), "gif-thumbnails");
        // Play: the thumbnails take the viewer less the edges.
        D::Click(fD->PlayButton());
        // After the play click, the play button stays down while the thumbnails play.
        EXPECT_TRUE(fD->PlayButton()->Down());
        EXPECT_TRUE(fD->PreviewMView()->Playing());
        // The full-size preview button is disabled while playing and comes back when play stops.
        EXPECT_FALSE(fD->PreviewButton()->Enabled());
        const int ex = VXGetGlobalSettings()->EdgeX(), ey = VXGetGlobalSettings()->EdgeY();
        EXPECT_EQ(fD->PreviewMView()->ThumbWidth(), fD->PreviewMView()->Width() - 2 * ex);
        EXPECT_EQ(fD->PreviewMView()->ThumbHeight(), fD->PreviewMView()->Height() - 2 * ey);
        // While playing there is no horizontal border between the thumbnails.
        EXPECT_EQ(fD->PreviewMView()->HorizBorder(), 0);
        D::Click(fD->PlayButton());
        EXPECT_FALSE(fD->PreviewMView()->Playing());
        EXPECT_TRUE(fD->PreviewButton()->Enabled());
        // A frame chosen with the keys becomes the selected frame.
        D::Key(fD->PreviewMView(), VK_RIGHT);
        // The right arrow, pressed while frame 0 is selected, moves the selection to frame 1.
        EXPECT_EQ(fD->SelectedFrame(), 1);
      } else {
        // The single viewer holds image index 0, the first frame.
        EXPECT_EQ(fD->PreviewView()->IO()->Params().ImageIndex(), 0);
        Shot(run.Window(), "gif-frame0");
      }
    });
    // Closing stops and empties the viewers.
    EXPECT_FALSE(fD->PreviewMView()->Playing());
    EXPECT_EQ(fD->PreviewMView()->ImageCount(), 0);
  }
}

TEST_F(OpenPreview, ColourPartByDepthAndLanguage) {
  // line2 marks the places of localized words with "C".
  struct Case {
    const char* file;
    TMsgLanguage lang;
    std::string line2;  // with "C" for the language's word 58
  };
  // English writes "pixels" and "16M", while German uses its own word for pixels and the full
  // count 16,777,216. 16-bit RGB shows as "48 bit", and 1-bit grey as 2 colours.
  const Case cases[] = {
      {"rgb24.png", msEnglish, "50 x 20 pixels, 16M C"},
      {"rgb24.png", msGerman, "50 x 20 C, 16,777,216 C"},
      {"rgb48.png", msEnglish, "30 x 12 pixels, 48 bit C"},
      {"mono.png", msEnglish, "100 x 10 pixels, 2 C"},
      {"grey.png", msGerman, "16 x 8 C, 256 C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(int(c.lang)));
    VXGetGlobalSettings()->SetMsgLanguage(c.lang);
    std::string want = c.line2;
    // Each "C" stands for the word of that place: pixels (139) after the
    // size in German, colours (58) at the end.
    const std::string colors = VXLocalizedMessage(58), pixels = VXLocalizedMessage(139);
    // The check that colors differs from "Colors" makes the German case test a real translation.
    if (c.lang == msGerman) {
      EXPECT_NE(colors, "Colors");
      // For German rgb24, "50 x 20 C, 16,777,216 C" becomes "50 x 20 <pixels>, 16,777,216 C". Any
      // capital C in the pixels word lies before the end, so the rfind below still finds the
      // trailing placeholder.
      want.replace(want.find(" C,"), 2, " " + pixels);
    }
    want.replace(want.rfind('C'), 1, colors);
    Run([&](TVXFileDialogRun& run) {
      run.SelectFiles({c.file});
      EXPECT_EQ(Line(2), want);
    });
  }
}

TEST_F(OpenPreview, FileAndMemorySizes) {
  Run([&](TVXFileDialogRun& run) {
    run.SelectFiles({"mono.png"});
    const int64_t size = int64_t(fs::file_size(gFolder + "/mono.png"));
    // 10 rows of 16 bytes: 100 pixels of one bit padded to 32-bit words.
    EXPECT_EQ(Line(3), std::to_string(size) + " bytes (File), 160 bytes (Mem)");
    // PreviewFileSize equals the size on disk.
    EXPECT_EQ(fD->PreviewFileSize(), size);
    // With the preview, the info panel's lines stay empty.
    EXPECT_EQ(fD->InfoLabel(1)->Caption(), "");
    EXPECT_EQ(fD->InfoLabel(2)->Caption(), "");
    run.SelectFiles({"photo.jpg"});
    // 640 x 480 at 24 bits: 921,600 bytes, 900 KB.
    EXPECT_EQ(Line(3).substr(Line(3).find(", ")), ", 900 KB (Mem)");
  });
}

TEST_F(OpenPreview, JpegIsReadScaledAndAgainAtScreenSizeForAPercentage) {
  Run([&](TVXFileDialogRun& run) {
    run.SelectFiles({"photo.jpg"});
    TVexlaneVect* v = fD->PreviewView();
    EXPECT_FALSE(fD->PreviewIsFullSize());
    ASSERT_NE(v->VXBitmap(), nullptr);
    EXPECT_LT(v->VXBitmap()->Width(), 640);
    EXPECT_EQ(Line(2), "640 x 480 pixels, 16M Colors");
    EXPECT_TRUE(fD->ZoomComboBox()->Enabled());
    Shot(run.Window(), "jpeg-fit");
    // Choosing a percentage makes the dialog read the file again at full size.
    D::Select(fD->ZoomComboBox(), 8);  // 200%
    EXPECT_TRUE(fD->PreviewIsFullSize());
    EXPECT_EQ(v->VXBitmap()->Width(), 640);
    EXPECT_DOUBLE_EQ(v->ZoomX(), 200.0);
    // A new selection with the percentage chosen reads full size at once.
    run.SelectFiles({"rgb24.png"});
    run.SelectFiles({"photo.jpg"});
    EXPECT_TRUE(fD->PreviewIsFullSize());
    EXPECT_EQ(v->VXBitmap()->Width(), 640);
    D::Select(fD->ZoomComboBox(), 0);  // Fit again
    run.SelectFiles({"photo.jpg"});
    // Once Fit is chosen again, a new selection is read reduced.
    EXPECT_FALSE(fD->PreviewIsFullSize());
  });
}

TEST_F(OpenPreview, ExtraMultipageExtensionsInAnyCaseShowThumbnails) {
  // "pNg" has to match the file's ".PNG", so the extension comparison ignores case.
  VXGetGlobalSettings()->SetPreviewAdditionalMultipageExts("bmp,pNg");
  Run([&](TVXFileDialogRun& run) {
    run.SelectFiles({"extra.PNG"});
    WaitForThumbnails();
    EXPECT_TRUE(fD->PreviewMView()->Visible());
    EXPECT_TRUE(fD->PlayButton()->Enabled());
    // A single-frame file in the list still goes to the thumbnail viewer, with a count of 1.
    EXPECT_EQ(fD->PreviewFrames(), 1);
    EXPECT_EQ(Line(2), "50 x 20 pixels, 16M Colors");
    // The changed list applies from the next selection onward, even inside the open dialog.
    VXGetGlobalSettings()->SetPreviewAdditionalMultipageExts("bmp");
    run.SelectFiles({"rgb24.png"});
    EXPECT_FALSE(fD->PreviewMView()->Visible());
  });
}

TEST_F(OpenPreview, DamagedFolderOrMissingEmptiesTheLinesAndDisablesButtons) {
  // Each name is a different failure: a damaged file, a folder and a file that does not exist.
  for (const char* name : {"bad.png", "sub", "nothing.png"}) {
    SCOPED_TRACE(name);
    int events = 0;
    // The handler and its counter are replaced on every pass. Each of the two SelectFiles calls
    // raises one event, which gives the count of 2 checked below.
    fD->OnSelectionChange = [&](void*) { ++events; };
    Run([&](TVXFileDialogRun& run) {
      // A good file is chosen first, so the lines are filled before the failing selection has to
      // clear them.
      run.SelectFiles({"rgb24.png"});
      ASSERT_FALSE(Line(2).empty());
      run.SelectFiles({name});
      for (int i = 1; i <= 3; ++i) EXPECT_EQ(Line(i), "");
      EXPECT_FALSE(fD->PreviewButton()->Enabled());
      EXPECT_FALSE(fD->ZoomComboBox()->Enabled());
      EXPECT_FALSE(fD->PlayButton()->Enabled());
      EXPECT_TRUE(fD->PreviewView()->IsEmpty());
      EXPECT_EQ(fD->PreviewMView()->ImageCount(), 0);
    });
    EXPECT_EQ(events, 2);
  }
}

TEST_F(OpenPreview, AChangeOfFolderDropsThePreviewOfTheOldFolder) {
  Run([&](TVXFileDialogRun& run) {
    run.SelectFiles({"rgb24.png"});
    ASSERT_FALSE(fD->PreviewView()->IsEmpty());
    ASSERT_TRUE(run.ChangeFolder("sub"));
    // The folder change also clears the name box.
    EXPECT_EQ(run.NameText(), "");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(Line(i), "");
    EXPECT_TRUE(fD->PreviewView()->IsEmpty());
    EXPECT_FALSE(fD->PreviewButton()->Enabled());
  });
}

TEST_F(OpenPreview, ClearedPreviewBoxReadsTheParametersOnly) {
  Run([&](TVXFileDialogRun& run) {
    run.SelectFiles({"anim.gif"});
    ASSERT_TRUE(fD->PreviewMView()->Visible());
    D::Click(fD->PreviewCheckBox());
    EXPECT_FALSE(fD->PreviewCheckBox()->Checked());
    EXPECT_EQ(Line(2), "");
    EXPECT_FALSE(fD->PreviewMView()->Visible());
    EXPECT_FALSE(fD->PreviewButton()->Enabled());
    run.SelectFiles({"photo.jpg"});
    EXPECT_EQ(Line(2), "640 x 480 pixels, 16M Colors");
    EXPECT_FALSE(Line(1).empty());
    EXPECT_TRUE(fD->PreviewView()->IsEmpty());
    EXPECT_EQ(fD->InfoLabel(1)->Caption(), "");
    // A GIF's frames are not counted without the preview.
    run.SelectFiles({"anim.gif"});
    EXPECT_EQ(Line(2), "40 x 30 pixels, 256 Colors");
    // Checked again: the preview comes back.
    D::Click(fD->PreviewCheckBox());
    // Checking the box again reloads the current selection into the thumbnails.
    EXPECT_TRUE(fD->PreviewMView()->Visible());
    WaitForThumbnails();
    EXPECT_EQ(Line(2), "40 x 30 pixels, 3 frames, 256 Colors");
  });
}

TEST_F(OpenPreview, OwnPreviewEventFillsTheViewers) {
  std::vector<std::pair<std::string, bool>> calls;
  fD->OnPreviewFile = [&](void*, TComponent* Viewer, const std::string& Name, bool ParamsOnly) {
    calls.emplace_back(VXExtractFileNameW(Name), ParamsOnly);
    if (auto* v = dynamic_cast<TVexlaneVect*>(Viewer)) {
      v->IO()->Params().SetFileType(8);
      v->IO()->Params().SetOriginalWidth(7);
      v->IO()->Params().SetOriginalHeight(5);
    }
  };
  Run([&](TVXFileDialogRun& run) {
    run.SelectFiles({"rgb24.png"});
    // Only the first 14 characters, "7 x 5 pixels, ", are compared.
    EXPECT_EQ(Line(2).substr(0, 14), "7 x 5 pixels, ");
    D::Click(fD->PreviewCheckBox());
    run.SelectFiles({"grey.png"});
  });
  // There are exactly two calls: unchecking the box does not call the handler, and the selection
  // made after unchecking passes ParamsOnly as true.
  EXPECT_EQ(calls, (std::vector<std::pair<std::string, bool>>{{"rgb24.png", false}, {"grey.png", true}}));
}

TEST_F(OpenPreview, FullSizeWindowShowsTheImageAtItsSize) {
  Run([&](TVXFileDialogRun& run) {
    run.SelectFiles({"photo.jpg"});
    bool shown = false;
    // The handler runs when the full-size form is shown as a modal window.
    D::OnModal([&](TCustomForm* F) {
      shown = true;
      EXPECT_EQ(F->Name(), "PreviewForm");
      EXPECT_EQ(F->Caption(), gFolder + "/photo.jpg");
      auto* v = dynamic_cast<TVexlaneVect*>(F->FindComponent("VexlaneView"));
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->VXBitmap()->Width(), 640);
      // The client area equals the image size, 640 × 480.
      EXPECT_EQ(F->ClientWidth(), 640);
      EXPECT_EQ(F->ClientHeight(), 480);
      D::Key(nullptr, VK_ESCAPE);
      EXPECT_FALSE(F->Visible());
      // Close runs only if Escape failed, so the modal loop still ends and the test does not hang.
      if (F->Visible()) F->Close();
    });
    D::Click(fD->PreviewButton());
    EXPECT_TRUE(shown);
    // The dialog's viewer now holds the full reading too.
    EXPECT_TRUE(fD->PreviewIsFullSize());
  });
}

TEST_F(OpenPreview, LinesAgreeWithIdentify) {
  // The tool is looked for only at this fixed path; the test is skipped when it is missing.
  if (!fs::exists("/usr/bin/identify")) GTEST_SKIP() << "identify (ImageMagick) is not installed";
  for (const char* name : {"anim.gif", "photo.jpg", "rgb48.png", "mono.png"}) {
    SCOPED_TRACE(name);
    // The format prints one line per frame, so the number of lines read gives the frame count.
    const std::string cmd = "/usr/bin/identify -format '%w %h\\n' '" + gFolder + "/" + name + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    int w = 0, h = 0, frames = 0, fw = 0, fh = 0;
    // The loop keeps the first frame's size and counts every line; a single image leaves frames at
    // 1, which means no frames part in the expected line.
    while (std::fscanf(p, "%d %d", &w, &h) == 2) {
      if (frames++ == 0) {
        fw = w;
        fh = h;
      }
    }
    pclose(p);
    Run([&](TVXFileDialogRun& run) {
      run.SelectFiles({name});
      // The test waits only when the thumbnail viewer is shown, since only then is the frame part
      // written later.
      if (fD->PreviewMView()->Visible()) WaitForThumbnails();
      std::string want = std::to_string(fw) + " x " + std::to_string(fh) + " pixels";
      if (frames > 1) want += ", " + std::to_string(frames) + " frames";
      // Only the size and frame part is compared, because the colour wording differs from the
      // tool's output.
      EXPECT_EQ(Line(2).substr(0, want.size()), want);
      EXPECT_EQ(fD->PreviewFrames(), frames);
    });
  }
}

}  // namespace
