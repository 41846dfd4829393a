// The I/O component's loads of the library's own files (vector objects,
// layers, layers and objects): into a matching viewer, or merged into a plain
// image.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/layer.h"
#include "core/settings.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "tests/view/layers_bytes.h"
#include "vect_fixture.h"
#include "view/vexlaneview.h"

namespace {

namespace fs = std::filesystem;

fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("vect_iolib_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// Equal size, format and pixels (and alpha channels when either has one).
::testing::AssertionResult SameImage(TVXBitmap* a, TVXBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height() || a->PixelFormat() != b->PixelFormat())
    return ::testing::AssertionFailure() << a->Width() << "x" << a->Height() << "/" << int(a->PixelFormat())
                                         << " vs " << b->Width() << "x" << b->Height() << "/"
                                         << int(b->PixelFormat());
  const size_t row = size_t(a->Width()) * 3;
  for (int y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->Scanline(y), b->Scanline(y), row) != 0)
      return ::testing::AssertionFailure() << "row " << y << " differs";
  return ::testing::AssertionSuccess();
}

class VectIOLibraryTest : public VectTest {
 protected:
  // Objects of several kinds, within (0,0)-(150,120).
  TVexlaneVect* WithObjects() {
    TVexlaneVect* v = NewVect();
    v->AddNewObject(vxkLINE, TRect{5, 6, 70, 80}, 0x0000FF, true);
    v->AddNewObject(vxkELLIPSE, TRect{10, 10, 50, 40}, 0xFF0000, true);
    const int32_t box = v->AddNewObject(vxkBOX, TRect{60, 50, 149, 119}, 0x00FF00, true);
    v->SetObjBrushStyle(box, bsSolid);
    v->SetObjBrushColor(box, 0x336699);
    return v;
  }

  // Layers with a patterned background and objects on top.
  TVexlaneVect* WithLayers() {
    TVexlaneVect* v = WithObjects();
    auto bg = Picture(120, 90, 3, false);
    v->VXBitmap()->Assign(bg.get());
    v->Update();
    const int32_t l = v->LayersAdd(30, 20, vx24RGB, 40, 25);
    v->LayerBitmap(l)->Fill(0x00FF00);
    return v;
  }

  fs::path dir = TempDir();
};

TEST_F(VectIOLibraryTest, AnObjectsFileLoadsIntoABareComponentAsTheObjectsDrawnOverWhite) {
  TVexlaneVect* src = WithObjects();
  const std::string file = (dir / "objs.vxv").string();
  src->SaveToFileVXV(file, -3);
  const TRect ext = src->ObjectsExtents();

  TVXBitmap ref;
  ref.Allocate(ext.Right, ext.Bottom, vx24RGB);
  ref.Fill(0xFFFFFF);
  src->DrawObjectsToBitmap(&ref, true, true);

  for (int32_t type : {-1, 25}) {
    TVXBitmap target;
    target.Allocate(7, 5, vx8g);
    auto io = TVexlaneIO::CreateFromBitmap(&target);
    const bool ok = type < 0 ? io->LoadFromFile(file, -1) : io->LoadFromFileFormat(file, type);
    ASSERT_TRUE(ok) << type;
    EXPECT_EQ(io->Params().FileType(), 25);
    EXPECT_TRUE(SameImage(&target, &ref)) << type;
    // Somewhere the objects are not, the image is white.
    EXPECT_EQ(target.Pixels(ext.Right - 1, 1), (TRGB{255, 255, 255}));
  }
}

TEST_F(VectIOLibraryTest, AnObjectsFileLoadsIntoAnAttachedVectorViewerAsObjectsOverATransparentImage) {
  TVexlaneVect* src = WithObjects();
  const std::string file = (dir / "objs.vxv").string();
  src->SaveToFileVXV(file, -3);
  const TRect ext = src->ObjectsExtents();

  TVexlaneVect* dst = NewVect();
  dst->AddNewObject(vxkBOX, TRect{1, 1, 5, 5}, 0, true);
  ASSERT_TRUE(dst->IO()->LoadFromFile(file, -1));
  EXPECT_EQ(dst->IO()->Params().FileType(), 25);
  EXPECT_EQ(Save(dst), Save(src));
  TVXBitmap* b = dst->VXBitmap();
  ASSERT_EQ(b->Width(), ext.Right);
  ASSERT_EQ(b->Height(), ext.Bottom);
  ASSERT_TRUE(b->HasAlphaChannel());
  for (int y = 0; y < b->Height(); ++y)
    for (int x = 0; x < b->Width(); ++x) {
      ASSERT_EQ(b->Pixels(x, y), (TRGB{255, 255, 255})) << x << "," << y;
      ASSERT_EQ(static_cast<uint8_t*>(b->AlphaChannel()->Scanline(y))[x], 0) << x << "," << y;
    }
}

// Objects whose extents give no image (left of and above the origin) or too
// large an image load nothing, in a bare component and in a viewer.
TEST_F(VectIOLibraryTest, ObjectsWithoutAUsableImageSizeLoadAsFalseAndChangeNothing) {
  TVexlaneVect* neg = NewVect();
  neg->AddNewObject(vxkBOX, TRect{-50, -40, -10, -5}, 0xFF, true);
  TVexlaneVect* big = NewVect();
  big->AddNewObject(vxkBOX, TRect{0, 0, 20000, 20000}, 0xFF, true);
  const std::string negFile = (dir / "neg.vxv").string(), bigFile = (dir / "big.vxv").string();
  neg->SaveToFileVXV(negFile, -3);
  big->SaveToFileVXV(bigFile, -3);

  TVXVexlaneGlobalSettings* st = VXGetGlobalSettings();
  const int64_t oldLimit = st->MaxImagePixels();
  st->SetMaxImagePixels(10000 * 10000);
  for (const std::string& file : {negFile, bigFile}) {
    SCOPED_TRACE(file);
    TVXBitmap target;
    target.Allocate(7, 5, vx24RGB);
    target.Fill(0x123456);
    TVXBitmap before;
    before.Assign(&target);
    auto io = TVexlaneIO::CreateFromBitmap(&target);
    EXPECT_FALSE(io->LoadFromFile(file, -1));
    EXPECT_TRUE(io->Aborting());
    EXPECT_TRUE(SameImage(&target, &before));

    TVexlaneVect* v = NewVect();
    v->AddNewObject(vxkLINE, TRect{1, 2, 30, 40}, 0xFF00, true);
    auto pic = Picture(33, 22, 9, false);
    v->VXBitmap()->Assign(pic.get());
    const auto objects = Save(v);
    EXPECT_FALSE(v->IO()->LoadFromFile(file, -1));
    EXPECT_TRUE(v->IO()->Aborting());
    EXPECT_EQ(Save(v), objects);
    EXPECT_TRUE(SameImage(v->VXBitmap(), pic.get()));
  }
  st->SetMaxImagePixels(oldLimit);
}

// Layers files and All files written through their viewers: into a bare
// component merged as the viewer merges them, into a viewer as they were.
TEST_F(VectIOLibraryTest, LayersAndAllFilesLoadMergedOrIntoTheirViewers) {
  TVexlaneVect* src = WithLayers();
  const std::string lyr = (dir / "x.lyr").string(), all = (dir / "x.all").string();
  src->IO()->SaveToFile(lyr, -1);
  src->IO()->SaveToFile(all, -1);

  struct Case {
    std::string file;
    int32_t type;
    bool objects;
  };
  for (const Case& c : {Case{lyr, 26, false}, Case{all, 27, true}}) {
    SCOPED_TRACE(c.file);
    // The viewer's own merge.
    TVexlaneVect* ref = NewVect();
    ASSERT_TRUE(c.objects ? ref->LoadFromFileAll(c.file) : ref->LayersLoadFromFile(c.file));
    ASSERT_EQ(ref->LayersCount(), 2);
    ref->LayersMergeAll();
    if (c.objects) ref->CopyObjectsToBack(true, true);

    TVXBitmap target;
    auto io = TVexlaneIO::CreateFromBitmap(&target);
    ASSERT_TRUE(io->LoadFromFile(c.file, -1));
    EXPECT_EQ(io->Params().FileType(), c.type);
    EXPECT_TRUE(SameImage(&target, ref->VXBitmap()));

    // Into a viewer: the layers (and objects) come back.
    TVexlaneVect* back = NewVect();
    ASSERT_TRUE(back->IO()->LoadFromFile(c.file, -1));
    EXPECT_EQ(back->IO()->Params().FileType(), c.type);
    ASSERT_EQ(back->LayersCount(), 2);
    for (int32_t l = 0; l < 2; ++l) EXPECT_TRUE(SameImage(back->LayerBitmap(l), src->LayerBitmap(l))) << l;
    if (c.objects) {
      EXPECT_EQ(Save(back), Save(src));
    }
  }

  // A plain single-image viewer takes a layers file as its own.
  auto* view = new TVexlaneView(Form.get());
  view->SetParent(Form.get());
  ASSERT_TRUE(view->IO()->LoadFromFile(lyr, -1));
  EXPECT_EQ(view->LayersCount(), 2);
}

// The stream forms work only through a matching viewer.
TEST_F(VectIOLibraryTest, StreamLoadsNeedAMatchingViewer) {
  TVexlaneVect* src = WithLayers();
  TMemoryStream objs, layers, all;
  src->SaveToStreamVXV(&objs, -3);
  src->LayersSaveToStream(&layers, -1);
  src->SaveToStreamAll(&all, -1);
  struct Case {
    TMemoryStream* stream;
    int32_t type;
  };
  for (const Case& c : {Case{&objs, 25}, Case{&layers, 26}, Case{&all, 27}}) {
    SCOPED_TRACE(c.type);
    TVXBitmap target;
    target.Allocate(3, 3, vx24RGB);
    auto io = TVexlaneIO::CreateFromBitmap(&target);
    c.stream->SetPosition(0);
    EXPECT_FALSE(io->LoadFromStreamFormat(c.stream, c.type));
    EXPECT_EQ(io->Params().FileType(), c.type);
    EXPECT_EQ(target.Width(), 3);

    TVexlaneVect* v = NewVect();
    c.stream->SetPosition(0);
    EXPECT_TRUE(v->IO()->LoadFromStreamFormat(c.stream, c.type));
    EXPECT_EQ(v->IO()->Params().FileType(), c.type);
    if (c.type != 26) {
      EXPECT_EQ(Save(v), Save(src));
    }
    if (c.type != 25) {
      EXPECT_EQ(v->LayersCount(), 2);
    }
  }
}

// A layer's image is read by the I/O component, whose content detection
// finds the library's own streams too: a layers stream whose image is the
// stream itself (68 bytes: header, one block, the image at position 0) was
// read without end; one holding another layers stream, an objects stream or
// a layers-and-objects stream as a layer's image is refused as well, in a
// plain viewer and in a vector-object viewer.
TEST_F(VectIOLibraryTest, ALayersImageHoldsNoLayersOrObjectsStream) {
  TVexlaneVect* src = WithLayers();
  const int64_t after = TLayersBytes::AfterBlocks(1);
  enum TInner { vxItself, vxLayers, vxObjects, vxAll };
  struct Case {
    const char* What;
    int32_t Compression;  // 0: by content
    TInner Inner;
  } cases[] = {{"itself by content", 0, vxItself},  {"itself as layers", 26, vxItself},
               {"itself by content (metafile)", 9, vxItself}, {"layers by content", 0, vxLayers},
               {"layers", 26, vxLayers},           {"objects by content", 0, vxObjects},
               {"objects", 25, vxObjects},         {"layers and objects by content", 0, vxAll},
               {"layers and objects", 27, vxAll}};
  TVXBitmap img(4, 3, vx24RGB);
  img.Fill(0x336699);
  for (const Case& c : cases) {
    for (const bool vect : {false, true}) {
      SCOPED_TRACE(std::string(c.What) + (vect ? " into objects" : ""));
      // The inner stream written where it lies: its positions are absolute.
      TLayersBytes b(2, c.Compression, {c.Inner == vxItself ? 0 : after});
      TMemoryStream s;
      s.WriteBuffer(b.b.data(), int64_t(b.b.size()));
      if (c.Inner == vxLayers) src->LayersSaveToStream(&s, -1);
      if (c.Inner == vxObjects) src->SaveToStreamVXV(&s, -3);
      if (c.Inner == vxAll) src->SaveToStreamAll(&s, -1);
      TVexlaneView* v = nullptr;
      if (vect) {
        v = WithObjects();
      } else {
        v = new TVexlaneView(Form.get());
        v->SetParent(Form.get());
      }
      const std::vector<uint8_t> objects = vect ? Save(static_cast<TVexlaneVect*>(v)) : std::vector<uint8_t>{};
      s.SetPosition(0);
      try {
        v->LayersLoadFromStream(&s);
        ADD_FAILURE() << "read";
      } catch (const EVXException& e) {
        EXPECT_STREQ(e.what(), "Damaged layers stream");
      }
      EXPECT_FALSE(TVexlaneView::ReadingLayerImage());
      EXPECT_EQ(v->LayersCount(), 1);
      if (vect) {
        EXPECT_EQ(Save(static_cast<TVexlaneVect*>(v)), objects);
      }
      // The viewer reads a sound stream afterwards.
      TMemoryStream good;
      src->LayersSaveToStream(&good, -1);
      good.SetPosition(0);
      EXPECT_TRUE(v->LayersLoadFromStream(&good));
      EXPECT_EQ(v->LayersCount(), 2);
    }
  }
}

}  // namespace
