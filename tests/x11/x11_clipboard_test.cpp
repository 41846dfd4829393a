// The clipboard shared with other programs through the X CLIPBOARD
// selection, against xclip under Xvfb: images copied here come out of
// xclip as PNG and BMP with the same pixels (a large one in increments),
// images and text put there with xclip paste here equal, refusals answer
// None, a requestor that vanishes in the middle of a transfer and an owner
// that never answers hold nothing up. And the conversions between the
// clipboard's DIBs and the PNG and BMP files, on small DIBs made here.
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/startup.h"
#include "proc/proc.h"
#include "tests/x11/x11_fixture.h"
#include "winui/win_clipboard.h"
#include "x11/clipboard_images.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}
void WriteFile(const std::string& Name, const Bytes& B) {
  std::ofstream f(Name, std::ios::binary);
  f.write(reinterpret_cast<const char*>(B.data()), std::streamsize(B.size()));
}
std::string Temp(const std::string& Name) { return testing::TempDir() + "/clip_" + std::to_string(getpid()) + "_" + Name; }

// Every pixel of A and B, as vx24RGB, equal (and their sizes).
void ExpectSamePixels(TVXBitmap& A, TVXBitmap& B) {
  ASSERT_EQ(A.Width(), B.Width());
  ASSERT_EQ(A.Height(), B.Height());
  int diffs = 0;
  for (int32_t y = 0; y < A.Height(); ++y)
    for (int32_t x = 0; x < A.Width(); ++x)
      if (!(A.Pixels(x, y) == B.Pixels(x, y)) && diffs++ < 3)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") differs";
  EXPECT_EQ(diffs, 0);
}

// A picture of W x H: noise (which compresses badly: a large PNG) or bands.
void MakePicture(TVXBitmap& B, int32_t W, int32_t H, bool Noise) {
  ASSERT_TRUE(B.Allocate(W, H, vx24RGB));
  std::mt19937 rng(7);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      B.SetPixels(x, y,
                  Noise ? TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())}
                        : TRGB{uint8_t(x * 40), uint8_t(y * 60), uint8_t(x == y ? 255 : 17)});
}

class X11Clipboard : public XvfbTest {
 protected:
  void SetUp() override {
    if (access("/usr/bin/xclip", X_OK) != 0) GTEST_SKIP() << "xclip is not installed";
    XvfbTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Library = std::make_unique<TVXLibraryGuard>();
  }
  void TearDown() override {
    Library.reset();
    XvfbTest::TearDown();
  }
  // xclip's exit status; its output (-o) into Out.
  static int XclipOut(const std::string& Target, const std::string& Out) {
    return WEXITSTATUS(std::system(("/usr/bin/xclip -display " + display + " -selection clipboard -t '" + Target +
                                    "' -o > " + Out + " 2>/dev/null")
                                       .c_str()));
  }
  // xclip takes the selection with File's bytes as Target and serves them
  // from the background until another program takes it.
  static void XclipIn(const std::string& Target, const std::string& File) {
    ASSERT_EQ(std::system(("/usr/bin/xclip -display " + display + " -selection clipboard -t '" + Target + "' -i " +
                           File + " >/dev/null 2>&1")
                              .c_str()),
              0);
  }
  // Waits until this process sees another program's Format.
  static bool WaitForForeign(UINT Format) {
    for (int i = 0; i < 100; ++i) {
      if (OpenClipboard(nullptr)) {
        const bool there = IsClipboardFormatAvailable(Format);
        CloseClipboard();
        if (there) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  static void PutText(const std::u16string& Text) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, (Text.size() + 1) * 2);
    auto* p = static_cast<uint8_t*>(GlobalLock(h));
    for (size_t k = 0; k <= Text.size(); ++k) {
      const char16_t u = k < Text.size() ? Text[k] : 0;
      p[2 * k] = uint8_t(u);
      p[2 * k + 1] = uint8_t(u >> 8);
    }
    GlobalUnlock(h);
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, h));
    CloseClipboard();
  }
  // The clipboard's text, without its terminator.
  static std::u16string GetText() {
    std::u16string out;
    if (!OpenClipboard(nullptr)) return out;
    if (HGLOBAL h = static_cast<HGLOBAL>(GetClipboardData(CF_UNICODETEXT))) {
      const auto* p = static_cast<const uint8_t*>(GlobalLock(h));
      for (size_t k = 0; k + 1 < GlobalSize(h); k += 2) {
        const char16_t u = char16_t(p[k] | p[k + 1] << 8);
        if (!u) break;
        out += u;
      }
      GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
  }
  std::unique_ptr<TVXLibraryGuard> Library;
};

TEST_F(X11Clipboard, AnImageCopiedHereComesOutOfXclipWithItsPixels) {
  struct Case {
    const char* name;
    int32_t w, h;
    bool noise;
    TVXPixelFormat format;
    const char* target;
  } cases[] = {
      {"small colour PNG", 7, 5, false, vx24RGB, "image/png"},
      {"palette PNG", 6, 3, false, vx8p, "image/png"},
      {"black and white PNG", 9, 4, false, vx1g, "image/png"},
      {"small BMP", 7, 5, false, vx24RGB, "image/bmp"},
      // Far above an answer's size in one piece: in increments.
      {"large PNG", 700, 500, true, vx24RGB, "image/png"},
      {"large BMP", 700, 500, true, vx24RGB, "image/bmp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXBitmap source;
    MakePicture(source, c.w, c.h, c.noise);
    if (c.format != vx24RGB) source.SetPixelFormat(c.format);
    ASSERT_TRUE(TVexlaneProc::CreateFromBitmap(&source)->CopyToClipboard(false));
    const std::string out = Temp(std::string("out.") + (c.target[6] == 'p' ? "png" : "bmp"));
    ASSERT_EQ(XclipOut(c.target, out), 0);
    if (c.noise) {
      EXPECT_GT(ReadFile(out).size(), size_t(512) << 10);
    }
    TVXBitmap got;
    ASSERT_TRUE(got.Read(out));
    source.SetPixelFormat(vx24RGB);
    got.SetPixelFormat(vx24RGB);
    ExpectSamePixels(source, got);
  }
}

TEST_F(X11Clipboard, AnImagePutThereWithXclipPastesWithItsPixels) {
  struct Case {
    const char* name;
    int32_t w, h;
    bool noise;
    const char* file;
    const char* target;
  } cases[] = {
      {"small PNG", 7, 5, false, "in.png", "image/png"},
      {"small BMP", 7, 5, false, "in.bmp", "image/bmp"},
      {"large PNG, in increments", 700, 500, true, "in.png", "image/png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The selection is ours, holding no image, until xclip takes it.
    PutText(u"x");
    TVXBitmap source;
    MakePicture(source, c.w, c.h, c.noise);
    const std::string file = Temp(c.file);
    ASSERT_TRUE(source.Write(file));
    XclipIn(c.target, file);
    ASSERT_TRUE(WaitForForeign(CF_DIB));
    TVXBitmap got;
    ASSERT_TRUE(got.Allocate(1, 1, vx24RGB));
    TVexlaneProc::CreateFromBitmap(&got)->PasteFromClipboard();
    ExpectSamePixels(source, got);
  }
}

TEST_F(X11Clipboard, TextGoesBothWaysWithItsCharacters) {
  // Lines end in CR LF here and in LF on the desktop.
  const std::u16string here = u"Grüße – 日本 \U0001F642\r\nzweite Zeile";
  const std::string utf8 = "Grüße – 日本 \xF0\x9F\x99\x82\nzweite Zeile";
  PutText(here);
  // Served once the copy returns.
  const std::string out = Temp("text");
  for (const char* target : {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(XclipOut(target, out), 0);
    const Bytes got = ReadFile(out);
    EXPECT_EQ(std::string(got.begin(), got.end()), utf8);
  }
  // Latin-1: what it cannot hold is a question mark, the pair one of them.
  ASSERT_EQ(XclipOut("STRING", out), 0);
  const Bytes latin1 = ReadFile(out);
  EXPECT_EQ(std::string(latin1.begin(), latin1.end()), "Gr\xFC\xDF" "e ? ?? ?\nzweite Zeile");

  WriteFile(out, Bytes(utf8.begin(), utf8.end()));
  XclipIn("UTF8_STRING", out);
  ASSERT_TRUE(WaitForForeign(CF_UNICODETEXT));
  EXPECT_TRUE(GetText() == here);
}

TEST_F(X11Clipboard, TargetsNameWhatIsHeldAndOthersAreRefused) {
  TVXBitmap source;
  MakePicture(source, 4, 4, false);
  ASSERT_TRUE(TVexlaneProc::CreateFromBitmap(&source)->CopyToClipboard(false));
  const std::string out = Temp("targets");
  ASSERT_EQ(XclipOut("TARGETS", out), 0);
  const Bytes t = ReadFile(out);
  EXPECT_EQ(std::string(t.begin(), t.end()), "TARGETS\nTIMESTAMP\nimage/png\nimage/bmp\n");
  EXPECT_NE(XclipOut("UTF8_STRING", out), 0);
  EXPECT_NE(XclipOut("image/jpeg", out), 0);
  // The timestamp is a 32-bit integer.
  ASSERT_EQ(XclipOut("TIMESTAMP", out), 0);
  EXPECT_FALSE(ReadFile(out).empty());

  PutText(u"abc");
  ASSERT_EQ(XclipOut("TARGETS", out), 0);
  const Bytes u = ReadFile(out);
  EXPECT_EQ(std::string(u.begin(), u.end()), "TARGETS\nTIMESTAMP\nUTF8_STRING\ntext/plain;charset=utf-8\nSTRING\nTEXT\n");
  EXPECT_NE(XclipOut("image/png", out), 0);
}

// A client of the test's own on the server, speaking XCB.
struct TXcbClient {
  xcb_connection_t* C = nullptr;
  xcb_window_t Win = 0;
  explicit TXcbClient(const std::string& Name) {
    int screen = 0;
    C = xcb_connect(Name.c_str(), &screen);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(C)).data;
    Win = xcb_generate_id(C);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(C, XCB_COPY_FROM_PARENT, Win, s->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(C);
  }
  ~TXcbClient() {
    if (C) xcb_disconnect(C);
  }
  xcb_atom_t Atom(const char* Name) {
    auto* r = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }
  // The next event of Type (within 5 s); null otherwise.
  xcb_generic_event_t* Next(uint8_t Type) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(C)) {
        if ((e->response_type & 0x7F) == Type) return e;
        std::free(e);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
  }
};

TEST_F(X11Clipboard, ARequestorThatVanishesInTheMiddleOfATransferHoldsNothingUp) {
  TVXBitmap source;
  MakePicture(source, 700, 500, true);
  ASSERT_TRUE(TVexlaneProc::CreateFromBitmap(&source)->CopyToClipboard(false));
  {
    TXcbClient gone(display);
    const xcb_atom_t prop = gone.Atom("GOT"), incr = gone.Atom("INCR");
    xcb_convert_selection(gone.C, gone.Win, gone.Atom("CLIPBOARD"), gone.Atom("image/png"), prop, XCB_CURRENT_TIME);
    xcb_flush(gone.C);
    xcb_generic_event_t* n = gone.Next(XCB_SELECTION_NOTIFY);
    ASSERT_TRUE(n);
    std::free(n);
    auto* r = xcb_get_property_reply(gone.C, xcb_get_property(gone.C, 1, gone.Win, prop, 0, 0, 16), nullptr);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->type, incr);
    std::free(r);
    // One increment taken, then the requestor goes away with its window.
    xcb_flush(gone.C);
    xcb_generic_event_t* first = gone.Next(XCB_PROPERTY_NOTIFY);
    std::free(first);
  }
  // Another program is served in full straight away.
  const std::string out = Temp("after.png");
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(XclipOut("image/png", out), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  TVXBitmap got;
  ASSERT_TRUE(got.Read(out));
  got.SetPixelFormat(vx24RGB);
  ExpectSamePixels(source, got);
}

TEST_F(X11Clipboard, AnOwnerThatNeverAnswersIsWaitedForABoundedTime) {
  TXcbClient silent(display);
  xcb_set_selection_owner(silent.C, silent.Win, silent.Atom("CLIPBOARD"), XCB_CURRENT_TIME);
  // A round trip: the server has made it the owner before the program asks
  // (requests of two connections keep no order between them).
  std::free(xcb_get_selection_owner_reply(silent.C, xcb_get_selection_owner(silent.C, silent.Atom("CLIPBOARD")),
                                          nullptr));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  CloseClipboard();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // It is not waited for again: a copy here takes the selection back
  // without the wait an unanswered request costs (2 s; the bound leaves the
  // rest to a loaded machine) and serves it.
  const auto copy = std::chrono::steady_clock::now();
  PutText(u"back");
  EXPECT_LT(std::chrono::steady_clock::now() - copy, std::chrono::milliseconds(1900));
  const std::string out = Temp("back");
  ASSERT_EQ(XclipOut("UTF8_STRING", out), 0);
  const Bytes b = ReadFile(out);
  EXPECT_EQ(std::string(b.begin(), b.end()), "back");
}

// ---- the conversions (no server) ----

// A packed DIB of 3 x 2 pixels at BitCount (1, 4, 8: a table of 4 colours;
// 24, 32), bottom-up or top-down; Expected gets its pixels top-down as
// 0xRRGGBB.
Bytes SmallDIB(int BitCount, bool TopDown, std::vector<uint32_t>& Expected) {
  const uint32_t colours[4] = {0x102030, 0xF0E0D0, 0x00FF00, 0x123456};
  const int index[2][3] = {{0, 1, 2}, {3, 1, 0}};  // [row from the top][x]
  const int tableCount = BitCount <= 8 ? 4 : 0;
  const int row = (3 * BitCount + 31) / 32 * 4;
  Bytes d(40 + size_t(tableCount) * 4 + size_t(row) * 2, 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, 3);
  put32(8, TopDown ? uint32_t(-2) : 2u);
  d[12] = 1;
  d[14] = uint8_t(BitCount);
  put32(32, uint32_t(tableCount));
  for (int i = 0; i < tableCount; ++i) put32(40 + size_t(i) * 4, colours[i]);
  Expected.clear();
  for (int y = 0; y < 2; ++y) {
    uint8_t* r = d.data() + 40 + tableCount * 4 + (TopDown ? y : 1 - y) * row;
    for (int x = 0; x < 3; ++x) {
      const int i = index[y][x];
      Expected.push_back(colours[i]);
      if (BitCount >= 24) {
        uint8_t* p = r + x * (BitCount / 8);
        p[0] = uint8_t(colours[i]);
        p[1] = uint8_t(colours[i] >> 8);
        p[2] = uint8_t(colours[i] >> 16);
      } else {
        const int bit = x * BitCount;
        r[bit / 8] |= uint8_t(i << (8 - BitCount - bit % 8));
      }
    }
  }
  return d;
}

TEST(X11ClipboardImages, DIBsOfEachDepthBecomePNGsOfTheirPixels) {
  TVXLibraryGuard library;
  for (int bits : {4, 8, 24, 32})
    for (bool topDown : {false, true}) {
      SCOPED_TRACE(std::to_string(bits) + (topDown ? " bits, top-down" : " bits, bottom-up"));
      std::vector<uint32_t> want;
      const Bytes dib = SmallDIB(bits, topDown, want);
      Bytes png;
      ASSERT_TRUE(VXDIBToPNG(dib.data(), dib.size(), png));
      const std::string file = Temp("conv.png");
      WriteFile(file, png);
      TVXBitmap got;
      ASSERT_TRUE(got.Read(file));
      got.SetPixelFormat(vx24RGB);
      ASSERT_EQ(got.Width(), 3);
      ASSERT_EQ(got.Height(), 2);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
          const TRGB p = got.Pixels(x, y);
          EXPECT_EQ(uint32_t(p.r) << 16 | uint32_t(p.g) << 8 | p.b, want[size_t(y) * 3 + size_t(x)]) << x << ", " << y;
        }
    }
}

TEST(X11ClipboardImages, DIBsThatDoNotAddUpAreRefused) {
  std::vector<uint32_t> want;
  const Bytes good = SmallDIB(24, false, want);
  struct Case {
    const char* name;
    size_t at;      // byte to change
    uint32_t value;  // as 32 bits at `at`
    size_t size;    // the block's size (0: whole)
  } cases[] = {
      {"rows cut short", 0, 40, 40 + 8},
      {"header only", 0, 40, 40},
      {"header larger than the block", 0, 4000, 0},
      {"header too small", 0, 12, 0},
      {"no width", 4, 0, 0},
      {"negative width", 4, uint32_t(-3), 0},
      {"beyond the pixel limit", 4, 0x7FFFFFFF, 0},
      {"2-bit pixels", 14, 2, 0},
      {"run-length coded", 16, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes d = good;
    for (int i = 0; i < 4 && c.at + i < d.size(); ++i)
      d[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
    const size_t size = c.size ? c.size : d.size();
    Bytes png;
    EXPECT_FALSE(VXDIBToPNG(d.data(), size, png));
  }
}

TEST(X11ClipboardImages, PNGsAndBMPsBecomePackedDIBs) {
  TVXLibraryGuard library;
  TVXBitmap source;
  MakePicture(source, 5, 3, false);
  // A BMP whose rows lie further on than its header and table end.
  std::vector<uint32_t> want;
  const Bytes dib = SmallDIB(8, false, want);
  Bytes bmp;
  ASSERT_TRUE(VXDIBToBMP(dib.data(), dib.size(), bmp));
  Bytes gapped(bmp.begin(), bmp.begin() + 14 + 40 + 16);
  gapped.insert(gapped.end(), 10, 0xEE);
  gapped.insert(gapped.end(), bmp.begin() + 14 + 40 + 16, bmp.end());
  gapped[10] = uint8_t(14 + 40 + 16 + 10);
  Bytes back;
  ASSERT_TRUE(VXBMPToDIB(gapped.data(), gapped.size(), back));
  EXPECT_TRUE(back == dib);
  // Offsets outside the file, a table past the rows: refused.
  for (uint32_t off : {uint32_t(gapped.size()), uint32_t(14 + 40), 0xFFFFFFF0u}) {
    Bytes bad = gapped;
    for (int i = 0; i < 4; ++i) bad[10 + size_t(i)] = uint8_t(off >> (8 * i));
    EXPECT_FALSE(VXBMPToDIB(bad.data(), bad.size(), back)) << off;
  }
  // A PNG with transparent pixels lies over white.
  TVXBitmap alpha;
  ASSERT_TRUE(alpha.Allocate(2, 1, vx24RGB));
  alpha.SetPixels(0, 0, TRGB{0, 0, 255});
  alpha.SetPixels(1, 0, TRGB{0, 0, 255});
  alpha.SetAlpha(0, 0, 255);
  alpha.SetAlpha(1, 0, 0);
  const std::string file = Temp("alpha.png");
  ASSERT_TRUE(alpha.Write(file));
  const Bytes png = ReadFile(file);
  Bytes d;
  ASSERT_TRUE(VXPNGToDIB(png.data(), png.size(), d));
  ASSERT_EQ(d.size(), size_t(40 + 8));
  EXPECT_EQ(d[40 + 0], 0);    // red: B G R
  EXPECT_EQ(d[40 + 2], 255);
  EXPECT_EQ(d[40 + 3], 255);  // white
  EXPECT_EQ(d[40 + 4], 255);
  EXPECT_EQ(d[40 + 5], 255);
  // A damaged PNG gives nothing.
  Bytes cut(png.begin(), png.begin() + long(png.size() / 2));
  EXPECT_FALSE(VXPNGToDIB(cut.data(), cut.size(), d));
}

}  // namespace
