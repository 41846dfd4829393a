// The object clipboard: objects exchanged between layers with their
// pictures, memo formats, polylines and angles; offsets; the image fallback;
// a failing clipboard; the block read by an independent reader; damaged
// blocks.
#include <filesystem>
#include <fstream>
#include <string>

#include "core/byteorder.h"
#include "core/rowops.h"
#include "platform/win_memory.h"
#include "proc/proc.h"
#include "vect_fixture.h"
#include "winui/win_clipboard.h"

namespace {

namespace fs = std::filesystem;

void PutOnClipboard(const std::vector<uint8_t>& Block) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  HGLOBAL m = GlobalAlloc(GMEM_MOVEABLE, Block.size());
  if (!Block.empty()) {
    std::memcpy(GlobalLock(m), Block.data(), Block.size());
    GlobalUnlock(m);
  }
  SetClipboardData(VXVectClipboardFormat(), m);
  CloseClipboard();
}

std::vector<uint8_t> ClipboardBlock() {
  std::vector<uint8_t> r;
  if (!OpenClipboard(nullptr)) return r;
  HGLOBAL h = static_cast<HGLOBAL>(GetClipboardData(VXVectClipboardFormat()));
  if (h) {
    r.resize(GlobalSize(h));
    if (!r.empty()) {
      std::memcpy(r.data(), GlobalLock(h), r.size());
      GlobalUnlock(h);
    }
  }
  CloseClipboard();
  return r;
}

void EmptyTheClipboard() {
  OpenClipboard(nullptr);
  EmptyClipboard();
  CloseClipboard();
}

class VectClipboardTest : public VectTest {
 protected:
  void SetUp() override {
    VectTest::SetUp();
    EmptyTheClipboard();
  }
  void TearDown() override {
    vxclip::SetFailures(false);
    EmptyTheClipboard();
    VectTest::TearDown();
  }

  // Objects with pictures, a memo with formats and its picture, a bitmap
  // object without a picture, a polyline and an angle; all selected.
  TVexlaneVect* Source() {
    TVexlaneVect* v = NewVect();
    pic1 = Picture(12, 9, 30, true);
    pic2 = Picture(7, 7, 200, false);
    const int32_t b = v->AddNewObject(vxkBITMAP, TRect{10, 20, 50, 60}, 0, true);
    v->SetObjBitmap(b, pic1.get());
    const int32_t memo = v->AddNewObject(vxkMEMO, TRect{100, 100, 220, 180}, 0, true);
    v->SetObjText(memo, u"ab\ncd");
    TVXVObject* m = v->GetObjRecord(memo);
    m->TextFormat = {TVXCharInfo{3, "DejaVu Serif", -13, TFontStyles(1u << fsBold), 0x0000FF, 0xFFFFFF, 1, vxjCenter},
                     TVXCharInfo{3, "DejaVu Sans", -20, 0, 0x00FF00, 0, 0, vxjRight}};
    m->TextFormatRef = std::vector<int32_t>{0, 0, 1, 1, 1, 0};
    v->SetObjMemoHasBitmap(memo, true);
    v->SetObjBitmap(memo, pic2.get());
    const int32_t empty = v->AddNewObject(vxkBITMAP, TRect{5, 5, 15, 15}, 0, true);
    v->SetObjBitmap(empty, nullptr);
    const int32_t poly = v->AddNewObject(vxkPOLYLINE, TRect{}, 0x00FF00, true);
    v->SetObjPolylinePoints(poly, {{3, 4}, {100, 9}, {60, 80}});
    const int32_t angle = v->AddNewObject(vxkANGLE, TRect{}, 0, true);
    v->SetObjAnglePoints(angle, {{10, 10}, {40, 40}, {90, 15}});
    for (int i = 0; i < v->ObjectsCount(); ++i) v->AddSelObject(v->GetObjFromIndex(i));
    return v;
  }

  std::unique_ptr<TVXBitmap> pic1, pic2;
};

// Pastes into Dest are the copies of Source's objects shifted by (dx, dy).
void ExpectCopies(TVexlaneVect* Src, TVexlaneVect* Dest, int First, int dx, int dy) {
  for (int i = 0; i < Src->ObjectsCount(); ++i) {
    SCOPED_TRACE("object " + std::to_string(i));
    const TVXVObject& a = *Src->GetObjRecord(Src->GetObjFromIndex(i));
    const int32_t hb = Dest->GetObjFromIndex(First + i);
    ASSERT_GE(hb, 0);
    const TVXVObject& b = *Dest->GetObjRecord(hb);
    EXPECT_EQ(b.Kind, a.Kind);
    EXPECT_EQ(b.x1, a.x1 + dx);
    EXPECT_EQ(b.y1, a.y1 + dy);
    EXPECT_EQ(b.x2, a.x2 + dx);
    EXPECT_EQ(b.y2, a.y2 + dy);
    EXPECT_EQ(b.PenColor, a.PenColor);
    EXPECT_EQ(b.PolyPoints, a.PolyPoints);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(b.AnglePoints[k].X, a.AnglePoints[k].X + (a.Kind == vxkANGLE ? dx : 0));
      EXPECT_EQ(b.AnglePoints[k].Y, a.AnglePoints[k].Y + (a.Kind == vxkANGLE ? dy : 0));
    }
    EXPECT_EQ(b.Text, a.Text);
    EXPECT_EQ(b.TextFormatRef, a.TextFormatRef);
    ASSERT_EQ(b.TextFormat.size(), a.TextFormat.size());
    for (size_t f = 0; f < a.TextFormat.size(); ++f) {
      EXPECT_EQ(b.TextFormat[f].name, a.TextFormat[f].name);
      EXPECT_EQ(b.TextFormat[f].height, a.TextFormat[f].height);
      EXPECT_EQ(b.TextFormat[f].color, a.TextFormat[f].color);
    }
    TVXBitmap* pa = Src->GetObjBitmap(Src->GetObjFromIndex(i));
    TVXBitmap* pb = Dest->GetObjBitmap(hb);
    ASSERT_EQ(pa == nullptr, pb == nullptr);
    if (pa) {
      EXPECT_TRUE(VXBitmapsEqual(pa, pb));
      EXPECT_EQ(pa->HasAlphaChannel(), pb->HasAlphaChannel());
      if (pa->HasAlphaChannel()) {
        EXPECT_TRUE(VXBitmapsEqual(pa->AlphaChannel(), pb->AlphaChannel()));
      }
    }
  }
}

TEST_F(VectClipboardTest, TwoLayersExchangeObjects) {
  TVexlaneVect* a = Source();
  EXPECT_FALSE(a->ObjIsClipboardAvailable(false));
  a->ObjCopyToClipboard();
  EXPECT_TRUE(a->ObjIsClipboardAvailable(false));
  EXPECT_EQ(a->ObjectsCount(), 5);

  TVexlaneVect* b = NewVect();
  b->ObjPasteFromClipboard(10, 10);
  ASSERT_EQ(b->ObjectsCount(), 5);
  ExpectCopies(a, b, 0, 10, 10);
  EXPECT_EQ(b->SelObjectsCount(), 5);  // the pasted objects are the selection

  // Again with the same offsets: replaces the selection, so the second copy
  // lies where the first was.
  b->ObjPasteFromClipboard(10, 10);
  ASSERT_EQ(b->ObjectsCount(), 5);
  ExpectCopies(a, b, 0, 10, 10);
  // Without a selection the copies go on top of the first.
  b->UnSelAllObjects();
  b->ObjPasteFromClipboard(10, 10);
  ASSERT_EQ(b->ObjectsCount(), 10);
  ExpectCopies(a, b, 5, 10, 10);

  // (-1, 5): in place.
  TVexlaneVect* c = NewVect();
  c->ObjPasteFromClipboard(-1, 5);
  ASSERT_EQ(c->ObjectsCount(), 5);
  ExpectCopies(a, c, 0, 0, 0);

  // And back: cut from b reaches a.
  b->UnSelAllObjects();
  b->AddSelObject(b->GetObjFromIndex(0));
  b->ObjCutToClipboard();
  EXPECT_EQ(b->ObjectsCount(), 9);
  a->UnSelAllObjects();
  a->ObjPasteFromClipboard(-1, -1);
  ASSERT_EQ(a->ObjectsCount(), 6);
  EXPECT_EQ(a->GetObjLeft(a->GetObjFromIndex(5)), 20);
  EXPECT_TRUE(VXBitmapsEqual(a->GetObjBitmap(a->GetObjFromIndex(5)), pic1.get()));
  // Identical pictures are shared in the layer.
  EXPECT_EQ(a->GetObjRecord(a->GetObjFromIndex(5))->BitmapIdx, a->GetObjRecord(a->GetObjFromIndex(0))->BitmapIdx);
}

TEST_F(VectClipboardTest, AnImageBecomesABitmapObject) {
  TVexlaneVect* v = NewVect();
  v->VXBitmap()->Allocate(600, 600, vx24RGB);
  v->VXBitmap()->Fill(0);
  v->Update();
  EXPECT_FALSE(v->ObjIsClipboardAvailable(true));
  auto image = Picture(400, 300, 77, false);
  {
    TVexlaneProc p;
    p.SetAttachedVXBitmap(image.get());
    ASSERT_TRUE(p.CopyToClipboard(false));
    p.SetAttachedVXBitmap(nullptr);
  }
  EXPECT_FALSE(v->ObjIsClipboardAvailable(false));
  EXPECT_TRUE(v->ObjIsClipboardAvailable(true));
  const int32_t old = v->AddNewObject(vxkBOX, TRect{1, 1, 5, 5}, 0, true);
  v->AddSelObject(old);
  v->ObjPasteFromClipboard(-1, -1);
  ASSERT_EQ(v->ObjectsCount(), 1);  // it replaced the selected box
  const int32_t h = v->GetObjFromIndex(0);
  EXPECT_EQ(v->GetObjKind(h), vxkBITMAP);
  TRect r;
  v->GetObjRect(h, r);
  EXPECT_EQ(r.Left, 150);
  EXPECT_EQ(r.Top, 150);
  EXPECT_EQ(r.Right, 450);
  EXPECT_EQ(r.Bottom, 450);
  ASSERT_NE(v->GetObjBitmap(h), nullptr);
  EXPECT_TRUE(VXBitmapsEqual(v->GetObjBitmap(h), image.get()));
  EXPECT_TRUE(v->IsSelObject(h));
  // With offsets: the template's rectangle moved by them.
  v->UnSelAllObjects();
  v->ObjPasteFromClipboard(7, 3);
  ASSERT_EQ(v->ObjectsCount(), 2);
  v->GetObjRect(v->GetObjFromIndex(1), r);
  EXPECT_EQ(r.Left, 7);
  EXPECT_EQ(r.Top, 3);
  EXPECT_EQ(r.Right, 70);
  EXPECT_EQ(r.Bottom, 66);
}

TEST_F(VectClipboardTest, AFailingClipboardLeavesTheObjects) {
  TVexlaneVect* a = Source();
  a->SetObjAutoUndo(true);
  vxclip::SetFailures(true);
  a->ObjCutToClipboard();
  EXPECT_EQ(a->ObjectsCount(), 5);
  EXPECT_EQ(a->SelObjectsCount(), 5);
  EXPECT_FALSE(a->ObjIsClipboardAvailable(false));
  vxclip::SetFailures(false);
  // Cut with undo: the step restores what was cut.
  a->ObjCutToClipboard();
  EXPECT_EQ(a->ObjectsCount(), 0);
  a->ObjUndo();
  EXPECT_EQ(a->ObjectsCount(), 5);
}

// A reader written from the stream's record tables and the clipboard
// block's layout (tests/vect/vxv_reader.py --clipboard) finds every record
// and a PNG after exactly those that name a picture.
TEST_F(VectClipboardTest, AnIndependentReaderFindsRecordsAndPictures) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
  TVexlaneVect* a = Source();
  a->ObjCopyToClipboard();
  const std::vector<uint8_t> block = ClipboardBlock();
  EXPECT_EQ(block, a->ObjClipboardBlock());
  const fs::path dir = fs::temp_directory_path() / ("vect_clip_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "block.bin", out = dir / "block.txt";
  {
    std::ofstream f(file, std::ios::binary);
    f.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
  }
  const std::string cmd = "python3 " + std::string(VX_SOURCE_DIR) + "/tests/vect/vxv_reader.py --clipboard " +
                          file.string() + " > " + out.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream f(out);
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 5u);
  const int kinds[] = {5, 10, 5, 8, 9};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(lines[i]);
    const int32_t h = a->GetSelObjects(int32_t(i));
    EXPECT_NE(lines[i].find("\"handle\": " + std::to_string(h) + ","), std::string::npos);
    EXPECT_NE(lines[i].find("\"kind\": " + std::to_string(kinds[i]) + ","), std::string::npos);
    const bool png = lines[i].find("\"png\": 0") == std::string::npos;
    EXPECT_EQ(png, i < 2);  // the picture-less bitmap object carries none
  }
  EXPECT_NE(lines[2].find("\"bitmap\": [-1, 0]"), std::string::npos);
  EXPECT_NE(lines[3].find("\"points\": [[3, 4], [100, 9], [60, 80]]"), std::string::npos);
  EXPECT_NE(lines[4].find("\"anglepoints\": [[10, 10], [40, 40], [90, 15]]"), std::string::npos);
  EXPECT_NE(lines[1].find("\"name\": \"DejaVu Serif\""), std::string::npos);
}

// Offsets that would carry a pasted coordinate past the 32-bit range hold it
// at the range's end, for the box and for an angle's points alike.
TEST_F(VectClipboardTest, OffsetsNearTheIntegerLimitStayWithinIt) {
  TVexlaneVect* a = NewVect();
  const int32_t line = a->AddNewObject(vxkLINE, TRect{INT32_MAX - 5, INT32_MIN + 5, INT32_MAX - 1, INT32_MIN + 9}, 0);
  const int32_t angle = a->AddNewObject(vxkANGLE, TRect{}, 0);
  a->SetObjAnglePoints(angle, {{INT32_MAX - 4, 0}, {INT32_MAX - 8, 4}, {INT32_MAX - 2, INT32_MIN + 3}});
  a->AddSelObject(line);
  a->AddSelObject(angle);
  PutOnClipboard(a->ObjClipboardBlock());
  TVexlaneVect* b = NewVect();
  b->ObjPasteFromClipboard(10, -20);
  ASSERT_EQ(b->ObjectsCount(), 2);
  const TVXVObject& l = *b->GetObjRecord(b->GetObjFromIndex(0));
  EXPECT_EQ(l.x1, INT32_MAX);
  EXPECT_EQ(l.x2, INT32_MAX);
  EXPECT_EQ(l.y1, INT32_MIN);
  EXPECT_EQ(l.y2, INT32_MIN);
  const TVXVObject& g = *b->GetObjRecord(b->GetObjFromIndex(1));
  EXPECT_EQ(g.AnglePoints[0].X, INT32_MAX);
  EXPECT_EQ(g.AnglePoints[0].Y, -20);
  EXPECT_EQ(g.AnglePoints[1].X, INT32_MAX);
  EXPECT_EQ(g.AnglePoints[2].Y, INT32_MIN);
}

// An image pasted with offsets near both ends of the range: the template's
// rectangle moved by them holds at the range's ends, as a block's does.
TEST_F(VectClipboardTest, AnImagePastedWithOffsetsNearTheLimitsStaysWithinThem) {
  TVexlaneVect* v = NewVect();
  auto image = Picture(8, 6, 5, false);
  struct TCase {
    TRect Template;
    int32_t OffsetX, OffsetY;
    TRect Expected;
  };
  const TCase cases[] = {
      {TRect{10, 20, 30, 40}, INT32_MAX - 15, INT32_MAX - 25, TRect{INT32_MAX - 5, INT32_MAX - 5, INT32_MAX, INT32_MAX}},
      {TRect{-10, -20, 30, 40}, INT32_MIN + 5, INT32_MIN + 100,
       TRect{INT32_MIN, INT32_MIN + 80, INT32_MIN + 35, INT32_MIN + 140}},
      {TRect{0, 0, 1, 1}, INT32_MAX, INT32_MIN, TRect{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 1}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.OffsetX) + ", " + std::to_string(c.OffsetY));
    {
      TVexlaneProc p;
      p.SetAttachedVXBitmap(image.get());
      ASSERT_TRUE(p.CopyToClipboard(false));
      p.SetAttachedVXBitmap(nullptr);
    }
    v->RemoveAllObjects();
    v->SetObjRect(-1, c.Template, false);
    v->ObjPasteFromClipboard(c.OffsetX, c.OffsetY);
    ASSERT_EQ(v->ObjectsCount(), 1);
    const TVXVObject& o = *v->GetObjRecord(v->GetObjFromIndex(0));
    EXPECT_EQ(o.Kind, vxkBITMAP);
    EXPECT_EQ((TRect{o.x1, o.y1, o.x2, o.y2}), c.Expected);
  }
}

// Damaged blocks: every truncation, hostile counts and a broken picture
// paste what lies whole before the damage, and nothing after it.
TEST_F(VectClipboardTest, DamagedBlocksPasteWhatIsWhole) {
  TVexlaneVect* a = Source();
  const std::vector<uint8_t> good = a->ObjClipboardBlock();
  TVexlaneVect* b = NewVect();
  int last = 0;
  for (size_t len = 0; len <= good.size(); ++len) {
    PutOnClipboard(std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(len)));
    b->RemoveAllObjects();
    b->ObjPasteFromClipboard(-1, -1);
    const int n = b->ObjectsCount();
    ASSERT_LE(n, 5) << len;
    ASSERT_GE(n, last) << len;  // a longer prefix never pastes fewer
    last = n;
  }
  EXPECT_EQ(last, 5);

  struct Case {
    const char* what;
    int32_t count;
    size_t cut;  // bytes removed from the end
    int expect;
  } cases[] = {{"huge count", 0x7FFFFFFF, 0, 5},
               {"negative count", -3, 0, 0},
               {"fewer records", 2, 0, 2},
               {"zero", 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    VXPutLE32(bad.data(), uint32_t(c.count));
    bad.resize(bad.size() - c.cut);
    PutOnClipboard(bad);
    b->RemoveAllObjects();
    b->ObjPasteFromClipboard(-1, -1);
    EXPECT_EQ(b->ObjectsCount(), c.expect);
  }

  // A picture that is not a PNG: its object comes without it, and nothing
  // after it is read.
  std::vector<uint8_t> bad = good;
  const uint8_t sig[4] = {0x89, 'P', 'N', 'G'};
  auto at = std::search(bad.begin(), bad.end(), sig, sig + 4);
  ASSERT_NE(at, bad.end());
  *(at + 1) = 'X';
  PutOnClipboard(bad);
  b->RemoveAllObjects();
  b->ObjPasteFromClipboard(-1, -1);
  ASSERT_EQ(b->ObjectsCount(), 1);
  EXPECT_EQ(b->GetObjBitmap(b->GetObjFromIndex(0)), nullptr);
}

}  // namespace
