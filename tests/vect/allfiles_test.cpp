// Layers and objects in one file ("All"), and objects kept in a TIFF tag,
// checked with libtiff's tools and Pillow.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/byteorder.h"
#include "core/layer.h"
#include "core/rowops.h"
#include "core/settings.h"
#include "io/fileformats.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "vect_fixture.h"

namespace {

namespace fs = std::filesystem;

// One folder per process id, so test programs running side by side keep apart; create_directories
// leaves an existing folder alone, so every call in one run returns the same folder and later
// writes overwrite earlier files of the same name.
fs::path TempDir() {
  fs::path d = fs::temp_directory_path() / ("vect_all_" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

// Reads the whole file as raw bytes through istreambuf_iterator; a file that cannot be opened
// gives an empty vector instead of an error.
std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Truncates and writes the bytes as they are; the tests use it to put deliberately broken streams
// on disk for the file-format probe.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Asks the shell's command -v, whose exit status is 0 only when the name is found; its output is
// thrown away.
bool HaveTool(const std::string& Name) { return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0; }

// Collects the command's standard output in 4096-byte chunks until fread returns 0. The exit
// status from pclose goes to *Rc only when Rc is given; if popen fails the output is empty and *Rc
// keeps its old value, which is why callers preset it to -1.
std::string Shell(const std::string& Cmd, int* Rc = nullptr) {
  std::string out;
  FILE* p = popen(Cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int rc = pclose(p);
  if (Rc) *Rc = rc;
  return out;
}

class VectAllTest : public VectTest {
 protected:
  // A viewer with a patterned background, one more layer and three objects,
  // one of them holding a picture.
  TVexlaneVect* Filled() {
    // The background is layer 0 and the added layer is layer 1; the objects end up at indexes 0
    // (line), 1 (ellipse) and 2 (the picture), the order the reload test relies on.
    TVexlaneVect* v = NewVect();
    auto bg = Picture(120, 90, 3, false);
    v->VXBitmap()->Assign(bg.get());
    v->Update();
    // The added layer is placed at 40, 25, the position the reload test reads back through PosX
    // and PosY.
    const int32_t l = v->LayersAdd(30, 20, vx24RGB, 40, 25);
    v->LayerBitmap(l)->Fill(0x00FF00);
    v->AddNewObject(vxkLINE, TRect{5, 6, 70, 80}, 0x0000FF, true);
    v->AddNewObject(vxkELLIPSE, TRect{10, 10, 50, 40}, 0xFF0000, true);
    const int32_t b = v->AddNewObject(vxkBITMAP, TRect{60, 5, 100, 45}, 0, true);
    auto pic = Picture(8, 6, 90, true);
    v->SetObjBitmap(b, pic.get());
    return v;
  }

  // Saves the whole viewer to memory and copies the bytes out, so the next test can patch the
  // leading position field and feed the result to the probe and the loader.
  static std::vector<uint8_t> All(TVexlaneVect* v) {
    TMemoryStream m;
    v->SaveToStreamAll(&m, -1);
    const uint8_t* p = static_cast<const uint8_t*>(m.Memory());
    return std::vector<uint8_t>(p, p + m.Size());
  }

  // The objects as the object block writes them: equal blocks, equal objects.
  static std::vector<uint8_t> Objects(TVexlaneVect* v) { return Save(v, -3); }
};

TEST_F(VectAllTest, AnAllFileReloadsTheLayersAndTheObjects) {
  TVexlaneVect* a = Filled();
  const fs::path file = TempDir() / "scene.all";
  a->SaveToFileAll(file.string(), -1);
  const std::vector<uint8_t> bytes = ReadFile(file);
  ASSERT_GT(bytes.size(), 40u);
  // The stream starts with a little-endian 32-bit offset of the object part, followed by the
  // 13-letter layers magic in bytes 4 to 16.
  const int32_t pos = int32_t(VXGetLE32(bytes.data()));
  EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 17), "VEXLANELAYERS");
  // The offset must point past the magic and leave room for the object part's "VXV" marker before
  // the end of the file.
  ASSERT_GT(pos, 17);
  ASSERT_LT(size_t(pos) + 4, bytes.size());
  EXPECT_EQ(std::string(bytes.begin() + pos, bytes.begin() + pos + 3), "VXV");
  EXPECT_EQ(VXFindFileFormat(file.string(), false), 27);

  TVexlaneVect* b = NewVect();
  // A placeholder object, so that finding exactly three objects after loading shows the load
  // replaced the objects instead of appending to them.
  b->AddNewObject(vxkBOX, TRect{1, 1, 2, 2}, 0, true);  // replaced by the file's
  ASSERT_TRUE(b->LoadFromFileAll(file.string()));
  EXPECT_EQ(b->IO()->Params().FileType(), 27);
  EXPECT_EQ(b->IO()->Params().FileName(), file.string());
  ASSERT_EQ(b->LayersCount(), 2);
  EXPECT_TRUE(VXBitmapsEqual(b->LayerBitmap(0), a->LayerBitmap(0)));
  EXPECT_TRUE(VXBitmapsEqual(b->LayerBitmap(1), a->LayerBitmap(1)));
  EXPECT_EQ(b->Layers(1)->PosX(), 40);
  EXPECT_EQ(b->Layers(1)->PosY(), 25);
  ASSERT_EQ(b->ObjectsCount(), 3);
  // Comparing the saved object blocks compares every object field in one step.
  EXPECT_EQ(Objects(b), Objects(a));
  ASSERT_NE(b->GetObjBitmap(b->GetObjFromIndex(2)), nullptr);
  EXPECT_TRUE(VXBitmapsEqual(b->GetObjBitmap(b->GetObjFromIndex(2)), a->GetObjBitmap(a->GetObjFromIndex(2))));

  // A viewer with only its background still writes both parts.
  TVexlaneVect* c = NewVect();
  c->VXBitmap()->Allocate(7, 5, vx24RGB);
  c->VXBitmap()->Fill(0x112233);
  c->AddNewObject(vxkBOX, TRect{1, 1, 4, 3}, 0xFF, true);
  TMemoryStream m;
  // The block starts at offset 3 here, so the probe and the loader must work from the stream's
  // current position and not from its start.
  m.WriteBuffer("pre", 3);  // the block need not start the stream
  c->SaveToStreamAll(&m, -1);
  m.SetPosition(3);
  TVexlaneVect* d = NewVect();
  ASSERT_TRUE(d->IsVxvAllStream(&m));
  // The probe leaves the stream where it found it, so the loader can start at the same place.
  EXPECT_EQ(m.Position(), 3);
  ASSERT_TRUE(d->LoadFromStreamAll(&m));
  // Only the background layer exists in c, so one layer is expected after loading.
  EXPECT_EQ(d->LayersCount(), 1);
  EXPECT_TRUE(VXBitmapsEqual(d->VXBitmap(), c->VXBitmap()));
  EXPECT_EQ(Objects(d), Objects(c));
}

// Stored positions outside the stream are refused by the probe and the
// loader, the stream position and the layer unchanged.
TEST_F(VectAllTest, StoredPositionsOutsideTheStreamAreRefused) {
  TVexlaneVect* a = Filled();
  const std::vector<uint8_t> good = All(a);
  const int32_t pos = int32_t(VXGetLE32(good.data()));
  struct Case {
    const char* what;
    int64_t value;
  } cases[] = {{"beyond the end", int64_t(good.size()) + 1},
               {"far beyond", 0x7FFFFFFF},
               {"negative", -5},
               {"inside the position field", 2},
               {"in the layers part, no block there", pos - 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bad = good;
    // Overwrites the position field; the int32_t then uint32_t casts keep the two's-complement bit
    // pattern, so -5 is stored as -5.
    VXPutLE32(bad.data(), uint32_t(int32_t(c.value)));
    TVXMemStream s(bad.data(), int64_t(bad.size()));
    EXPECT_FALSE(VXIsVxvAllStream(&s));
    // A refused probe leaves the position at 0, where the stream started.
    EXPECT_EQ(s.Position(), 0);
    TVexlaneVect* b = NewVect();
    b->AddNewObject(vxkBOX, TRect{1, 1, 2, 2}, 0, true);
    // Only values above the stream size or below 4 are checked against the loader; the value pos -
    // 8 lies inside the stream, so only the probe is checked for it.
    if (c.value > int64_t(bad.size()) || c.value < 4) {
      EXPECT_FALSE(b->LoadFromStreamAll(&s));
      EXPECT_EQ(s.Position(), 0);
      // A refused load keeps the placeholder object and the single background layer.
      EXPECT_EQ(b->ObjectsCount(), 1);
      EXPECT_EQ(b->LayersCount(), 1);
    }
    const fs::path file = TempDir() / "bad.all";
    WriteFile(file, bad);
    EXPECT_NE(VXFindFileFormat(file.string(), false), 27);
  }
  // Another layers magic: refused, nothing changed.
  std::vector<uint8_t> bad = good;
  // Byte 4 is the first letter of the layers magic.
  bad[4] = 'X';
  TVXMemStream s(bad.data(), int64_t(bad.size()));
  EXPECT_FALSE(VXIsVxvAllStream(&s));
  TVexlaneVect* b = NewVect();
  b->AddNewObject(vxkBOX, TRect{1, 1, 2, 2}, 0, true);
  EXPECT_FALSE(b->LoadFromStreamAll(&s));
  EXPECT_EQ(b->ObjectsCount(), 1);
  // The whole good stream is type 27, not a bare layers stream.
  const fs::path file = TempDir() / "good.all";
  WriteFile(file, good);
  EXPECT_EQ(VXFindFileFormat(file.string(), false), 27);
  // An empty file name must return false, not throw, for EXPECT_FALSE to pass.
  EXPECT_FALSE(b->LoadFromFileAll(""));
}

// ---------------------------------------------------------------------------
// TIFF tag

class VectTiffTagTest : public VectAllTest {
 protected:
  void SetUp() override {
    VectAllTest::SetUp();
    // GTEST_SKIP in SetUp also skips the test body.
    if (!HaveTool("tiffcp") || !HaveTool("tiffdump") || !HaveTool("tiffcmp"))
      GTEST_SKIP() << "libtiff-tools (tiffcp, tiffdump, tiffcmp) are not installed";
    Dir = TempDir() / "tiff";
    fs::create_directories(Dir);
    // Three pages of different sizes, made by Pillow and joined by tiffcp.
    const std::string py = "/usr/bin/python3 -c \"from PIL import Image\n"
                           "for i,(w,h) in enumerate([(20,10),(33,17),(8,40)]):\n"
                           " Image.new('RGB',(w,h),(40*i,90,200-i)).save('" +
                           (Dir / "p").string() + "%d.tif' % i)\"";
    if (std::system(py.c_str()) != 0) GTEST_SKIP() << "python3 with Pillow is not installed";
    Original = Dir / "orig.tif";
    const std::string cp = "tiffcp " + (Dir / "p0.tif").string() + " " + (Dir / "p1.tif").string() + " " +
                           (Dir / "p2.tif").string() + " " + Original.string();
    // tiffcp joins the three single-page files into one file of three pages.
    ASSERT_EQ(std::system(cp.c_str()), 0);
    Work = Dir / "work.tif";
    // Saves go into a copy, so Original stays as it was for tiffcmp to compare against.
    fs::copy_file(Original, Work, fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    // The second test changes the global tag number; setting it back here keeps that change from
    // reaching later tests.
    VXGetGlobalSettings()->SetObjectsTIFFTag(40101);
    VectAllTest::TearDown();
  }
  // tiffdump's lines about a tag, one string per directory.
  std::vector<std::string> DumpPages(const fs::path& File) {
    // Splits tiffdump's output at each "Directory": each piece runs to the next occurrence or to
    // the end of the output.
    const std::string out = Shell("tiffdump " + File.string());
    std::vector<std::string> pages;
    size_t at = 0;
    while ((at = out.find("Directory", at)) != std::string::npos) {
      const size_t next = out.find("Directory", at + 1);
      pages.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
      // Moving one past the match stops find from returning the same place again.
      at = at + 1;
    }
    return pages;
  }
  fs::path Dir, Original, Work;
};

TEST_F(VectTiffTagTest, ObjectsGoIntoATagOfOnePageAndComeBack) {
  TVexlaneVect* a = Filled();
  // Page index 1 is the second of the three pages.
  a->SaveObjectsToTIFF(Work.string(), 1);
  const std::vector<uint8_t> block = Objects(a);

  const std::vector<std::string> pages = DumpPages(Work);
  ASSERT_EQ(pages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // tiffdump prints the tag's number, its hex form, its type and its byte count; a count equal
    // to the block size shows the whole object block went into the tag.
    const bool has = pages[size_t(i)].find("40101 (0x9ca5) BYTE (1) " + std::to_string(block.size()) + "<") !=
                     std::string::npos;
    EXPECT_EQ(has, i == 1) << pages[size_t(i)];
  }
  int rc = -1;
  // tiffcmp exits with 0 only when the image data of the pages match.
  Shell("tiffcmp " + Original.string() + " " + Work.string(), &rc);
  EXPECT_EQ(rc, 0) << "the images changed";

  // Pillow reads the tag's bytes: the object block.
  const fs::path got = Dir / "tag.bin";
  // tag_v2 can give the value as bytes or as a sequence of numbers; both are written out as bytes.
  const std::string py = "/usr/bin/python3 -c \"from PIL import Image\nim=Image.open('" + Work.string() +
                         "')\nim.seek(1)\nv=im.tag_v2[40101]\nopen('" + got.string() +
                         "','wb').write(v if isinstance(v,bytes) else bytes(v))\"";
  ASSERT_EQ(std::system(py.c_str()), 0);
  EXPECT_EQ(ReadFile(got), block);

  TVexlaneVect* b = NewVect();
  b->LoadObjectsFromTIFF(Work.string(), 1);
  EXPECT_EQ(Objects(b), block);
  // A page without the tag keeps what is there.
  b->LoadObjectsFromTIFF(Work.string(), 0);
  b->LoadObjectsFromTIFF(Work.string(), 2);
  EXPECT_EQ(Objects(b), block);

  // Saving again replaces the tag (one tag, the new block).
  a->RemoveObject(a->GetObjFromIndex(0));
  a->SaveObjectsToTIFF(Work.string(), 1);
  b->LoadObjectsFromTIFF(Work.string(), 1);
  ASSERT_EQ(b->ObjectsCount(), 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(b->GetObjKind(b->GetObjFromIndex(i)), a->GetObjKind(a->GetObjFromIndex(i)));
    EXPECT_EQ(b->GetObjLeft(b->GetObjFromIndex(i)), a->GetObjLeft(a->GetObjFromIndex(i)));
  }
  const std::vector<std::string> again = DumpPages(Work);
  ASSERT_EQ(again.size(), 3u);
  size_t count = 0;
  // Counts occurrences of the tag in page 1's dump; ++at steps past each match.
  for (size_t at = 0; (at = again[1].find("40101 (0x9ca5)", at)) != std::string::npos; ++at) ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(VectTiffTagTest, AnotherTagNumberFromTheSettings) {
  TVexlaneVect* a = Filled();
  // Saved under the default number 40101 before the setting changes.
  a->SaveObjectsToTIFF(Work.string(), 0);  // default tag on page 0
  VXGetGlobalSettings()->SetObjectsTIFFTag(40200);
  a->RemoveObject(a->GetObjFromIndex(2));
  a->SaveObjectsToTIFF(Work.string(), 2);  // the new number on page 2
  const std::vector<std::string> pages = DumpPages(Work);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_NE(pages[2].find("40200 (0x9d08) BYTE (1)"), std::string::npos) << pages[2];
  EXPECT_EQ(pages[2].find("40101"), std::string::npos);

  TVexlaneVect* b = NewVect();
  // Loading looks up the current tag number, so the block saved under 40101 on page 0 is not found
  // and nothing is loaded.
  b->LoadObjectsFromTIFF(Work.string(), 0);  // saved under 40101: not found now
  EXPECT_EQ(b->ObjectsCount(), 0);
  b->LoadObjectsFromTIFF(Work.string(), 2);
  ASSERT_EQ(b->ObjectsCount(), 2);
  // With the picture at index 2 removed, index 1 is still the ellipse.
  EXPECT_EQ(b->GetObjKind(b->GetObjFromIndex(1)), vxkELLIPSE);
  // A file that is not a TIFF raises; the file is left as it was.
  const fs::path junk = Dir / "junk.tif";
  WriteFile(junk, {1, 2, 3, 4, 5});
  EXPECT_THROW(a->SaveObjectsToTIFF(junk.string(), 0), EVXException);
  EXPECT_EQ(ReadFile(junk), (std::vector<uint8_t>{1, 2, 3, 4, 5}));
  // The file has pages 0 to 2 only, so page 3 raises.
  EXPECT_THROW(a->SaveObjectsToTIFF(Work.string(), 3), EVXException);  // no such page
}

}  // namespace
