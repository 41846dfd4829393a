// Filling from a folder, loading frames on demand, sorting, moving single
// images and groups, setting every text and removing blank pages.
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "core/dircontent.h"
#include "io/params.h"
#include "mview/vexlanemio.h"
#include "mview_fixture.h"

namespace {

// A folder of pictures, a hidden picture, a text file, a picture with a
// foreign extension, upper-case extensions and a subfolder.
const char* kMakeFolder = R"PY(
import os, sys
from PIL import Image
d = sys.argv[1]
os.makedirs(d + "/sub", exist_ok=True)
Image.new("RGB", (8, 6), (200, 10, 10)).save(d + "/a.png")
Image.new("RGB", (10, 4), (10, 200, 10)).save(d + "/B.JPG", "JPEG")
Image.new("RGB", (5, 5), (10, 10, 200)).save(d + "/c.gif")
Image.new("RGB", (4, 4), (9, 9, 9)).save(d + "/.h.png")
Image.new("RGB", (3, 7), (50, 60, 70)).save(d + "/pic.dat", "PNG")
Image.new("RGB", (6, 6), (1, 2, 3)).save(d + "/D.PNG")
open(d + "/notes.txt", "w").write("not a picture")
)PY";

// One row of the model for each name the folder script writes; a file is accepted by its extension
// alone when readableExt holds, or when detection is on and detected holds.
struct Entry {
  std::string name;
  bool folder, hidden, readableExt, detected;
  std::string ext;  // lower case, without the dot
};

// The fill test dereferences the result of find_if over this table, so every name the enumeration
// returns must have a row here.
const std::vector<Entry> kEntries = {
    {"a.png", false, false, true, true, "png"},     {"B.JPG", false, false, true, true, "jpg"},
    {"c.gif", false, false, true, true, "gif"},     {".h.png", false, true, true, true, "png"},
    {"pic.dat", false, false, false, true, "dat"},  {"D.PNG", false, false, true, true, "png"},
    {"notes.txt", false, false, false, false, "txt"}, {"sub", true, false, false, false, ""},
};

class MViewFolderTest : public MViewTest {
 protected:
  void SetUp() override {
    MViewTest::SetUp();
    Dir = MViewTempPath("dir");
    // Removes what an earlier run left, so the script starts from an empty folder and the
    // enumeration sees only its own entries.
    std::system(("rm -rf " + Dir).c_str());
    const std::string r = MViewRunPython(kMakeFolder, Dir);
    // MViewRunPython returns an empty string on success and the script's error text otherwise; a
    // failed ASSERT in SetUp stops the test before it runs without a folder.
    ASSERT_EQ(r, "") << r;
  }
  void TearDown() override {
    // Files that tests add to Dir, such as the TIFF and GIF below, go with the folder, so no later
    // test sees them.
    std::system(("rm -rf " + Dir).c_str());
    MViewTest::TearDown();
  }
  std::string Dir;
};

}  // namespace

TEST_F(MViewFolderTest, FillAcceptsExactlyWhatTheFlagsAndListsAllow) {
  // A fixed seed makes all 48 rounds repeat exactly, so a failing round can be found again by its
  // SCOPED_TRACE number.
  std::mt19937 rng(125);
  for (int round = 0; round < 48; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const bool hidden = rng() & 1, folders = rng() & 1, unknown = (rng() % 4) == 0, detect = rng() & 1;
    const bool onDemand = (rng() % 3) != 0;
    const int limit = int(rng() % 4) - 1;  // -1, 0, 1, 2
    // The entries with blanks and upper case check that the viewer trims and lower-cases the lists
    // the same way split does.
    const char* filters[] = {"", "jpg,png", "png", " GIF , dat"};
    const char* excludes[] = {"", "png", "jpg,txt", "gif"};
    const std::string filter = filters[rng() % 4], exclude = excludes[rng() % 4];
    std::set<std::string> refused;
    // Each entry is refused with a chance of one in five; a refused entry is still offered to
    // OnImageAdd but must not be added.
    for (const Entry& e : kEntries)
      if (rng() % 5 == 0) refused.insert(e.name);

    // The model walks the enumeration's own order.
    std::vector<std::string> order;
    // The model follows the enumeration's own order with the same folder and hidden flags, so
    // expected, got, asked and offered can be compared element by element.
    TVXDirContent::PopulateStrings(Dir + "/*", order, true, folders, hidden);
    // Appending a comma flushes the last item; blanks are removed and empty items dropped, so "
    // GIF , dat" gives {"gif","dat"} and "" gives an empty list.
    auto split = [](std::string s) {
      std::vector<std::string> v;
      std::string cur;
      s += ',';
      for (char c : s) {
        if (c == ',') {
          cur.erase(std::remove(cur.begin(), cur.end(), ' '), cur.end());
          std::transform(cur.begin(), cur.end(), cur.begin(), ::tolower);
          if (!cur.empty()) v.push_back(cur);
          cur.clear();
        } else {
          cur += c;
        }
      }
      return v;
    };
    const auto fl = split(filter), ex = split(exclude);
    auto in = [](const std::vector<std::string>& l, const std::string& s) {
      return std::find(l.begin(), l.end(), s) != l.end();
    };
    std::vector<std::string> expected;
    std::vector<std::string> offered;
    for (const std::string& n : order) {
      const Entry& e = *std::find_if(kEntries.begin(), kEntries.end(), [&](const Entry& x) { return x.name == n; });
      // Folders are accepted whatever the filter and exclude lists say.
      bool accept = e.folder;
      // A file needs one reading rule (unknown, detection with a detectable file, or a readable
      // extension), must not be excluded, and must match the filter unless the filter is empty.
      // For example, pic.dat with filter " GIF , dat" passes only when unknown or detect is on.
      if (!e.folder)
        accept = (unknown || (detect && e.detected) || e.readableExt) && !in(ex, e.ext) && (fl.empty() || in(fl, e.ext));
      if (!accept) continue;
      // The limit counts added images, not offered ones, so a refused entry does not use it up.
      // With limit 1, the first allowed entry fills it and the next accepted entry ends the loop
      // without being offered.
      if (limit >= 0 && int(expected.size()) >= limit) break;
      offered.push_back(n);
      if (!refused.count(n)) expected.push_back(Dir + "/" + n);
    }

    auto* v = NewMView();
    int finished = 0;
    // The finish event is expected once for a load that is not on demand, and never for an
    // on-demand load.
    v->SetOnFinishWork([&](void*) { ++finished; });
    std::vector<std::string> asked;
    v->OnImageAdd = [&](void*, int32_t idx, const std::string& f, bool bFolder, bool bHidden, int64_t, double, double,
                        bool& allow) {
      // Refused entries are never added, so the index passed for a new entry equals the current
      // count.
      EXPECT_EQ(idx, v->ImageCount());
      // Strips Dir and the slash so the handler works with the bare names used by kEntries and
      // refused.
      const std::string n = f.substr(Dir.size() + 1);
      asked.push_back(n);
      EXPECT_EQ(bFolder, n == "sub");
      EXPECT_EQ(bHidden, n == ".h.png");
      allow = !refused.count(n);
    };
    v->FillFromDirectory(Dir, limit, unknown, exclude, detect, filter, false, onDemand, vxdtNone, vxdtNone,
                         vxdtFilename, hidden, folders);
    std::vector<std::string> got;
    for (int i = 0; i < v->ImageCount(); ++i) got.push_back(v->ImageFileName(i));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(asked, offered);
    EXPECT_EQ(finished, onDemand ? 0 : 1);
    // The fill leaves the last image selected; for an empty result this is 0 - 1 = -1.
    EXPECT_EQ(v->SelectedImage(), v->ImageCount() - 1);
    for (int i = 0; i < v->ImageCount(); ++i) {
      const bool isSub = got[size_t(i)] == Dir + "/sub";
      // Only the subfolder gets the folder-icon source type; every other entry is a file.
      EXPECT_EQ(v->ImageSourceType(i) == vxstFolderIcon, isSub) << got[size_t(i)];
      if (!isSub) {
        // The size must equal the file's size on disk even when frames are loaded on demand.
        struct stat st{};
        ::stat(got[size_t(i)].c_str(), &st);
        EXPECT_EQ(v->ImageFileSize(i), int64_t(st.st_size));
      }
    }
    TVXVexlaneMViewSortBy by;
    bool asc, cs;
    // After a fill the last sort is recorded as ascending by file name.
    v->ProbeLastSort(by, asc, cs);
    EXPECT_EQ(by, vxsbFilename);
    EXPECT_TRUE(asc);
    // The handlers capture this round's locals by reference, so they are detached before the
    // viewer is deleted and before the locals go out of scope.
    v->OnImageAdd = nullptr;
    v->SetOnFinishWork(nullptr);
    delete v;
  }
}

TEST_F(MViewFolderTest, AFolderSortsFirstByNameAndLastDescendingAndProgressRises) {
  auto* v = NewMView();
  std::vector<int> progress;
  v->SetOnProgress([&](void*, int32_t per) { progress.push_back(per); });
  // Hidden files are off and folders are on, with no detection and no unknown types. This leaves
  // out .h.png, pic.dat and notes.txt, and the load is immediate rather than on demand.
  v->FillFromDirectory(Dir, -1, false, "", false, "", false, false, vxdtNone, vxdtNone, vxdtFilename, false, true);
  ASSERT_EQ(v->ImageCount(), 5);  // a, B, c, D and sub
  ASSERT_FALSE(progress.empty());
  // Progress starts at 0, never falls and stays at or below 100.
  EXPECT_EQ(progress.front(), 0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_LE(progress.back(), 100);
  // Loaded at once: the pictures have their sizes.
  for (int i = 0; i < v->ImageCount(); ++i)
    if (v->ImageFileName(i) == Dir + "/a.png") {
      // 8 is the width the script gave a.png, which is only known once the picture was read.
      EXPECT_EQ(v->GetImageOriginalWidth(i), 8);
    }

  // The folder comes before every file. The case-insensitive order of the files is a, B, c, D, so
  // D.PNG is last at index 4.
  v->Sort(vxsbFilename, true, false);
  EXPECT_EQ(v->ImageFileName(0), Dir + "/sub");
  EXPECT_EQ(v->ImageFileName(1), Dir + "/a.png");
  EXPECT_EQ(v->ImageFileName(4), Dir + "/D.PNG");
  // In ordinal order upper-case letters come before lower-case ones, so B.JPG and D.PNG precede
  // a.png and B.JPG takes index 1.
  v->Sort(vxsbFilename, true, true);  // ordinal: upper case first
  EXPECT_EQ(v->ImageFileName(1), Dir + "/B.JPG");
  // Descending reverses the files and also moves the folder to the end.
  v->Sort(vxsbFilename, false, false);
  EXPECT_EQ(v->ImageFileName(4), Dir + "/sub");
  EXPECT_EQ(v->ImageFileName(0), Dir + "/D.PNG");
  // The drives folder is the first of the folders.
  v->SetSelectedImage(v->AppendImage(VXF_DRIVES_FOLDER, true, vxdtNone, vxdtNone, vxdtNone, false));
  // ImageInfo returns a const pointer, so a cast is needed to mark the appended drives entry as a
  // folder; sorted by size, it is then placed ahead of sub.
  const_cast<TVXImageInfo*>(v->ImageInfo(v->ImageCount() - 1))->SourceType = vxstFolderIcon;
  v->Sort(vxsbFileSize, true, false);
  EXPECT_EQ(v->ImageFileName(0), VXF_DRIVES_FOLDER);
  EXPECT_EQ(v->ImageFileName(1), Dir + "/sub");
  v->SetOnProgress(nullptr);
  delete v;
}

TEST_F(MViewFolderTest, SortKeysOrderAsTheirModelAndKeepTheSelectedPosition) {
  // Files with repeated sizes, modification times and extensions.
  struct F {
    std::string name;
    int size;
    long mtime;
    std::string top;
  };
  // Sizes and modification times repeat (10, 20, 30 twice each; two times twice), so ties must
  // fall back to the lower-cased full path. The top texts mix case and are all different.
  const std::vector<F> files = {{"k.png", 30, 1000000000, "Delta"}, {"e.JPG", 10, 1000000020, "alpha"},
                                {"m.jpg", 30, 1000000020, "charlie"}, {"b.gif", 20, 1000000000, "Bravo"},
                                {"z.png", 10, 1000000040, "echo"},   {"a.bmp", 20, 1000000060, "foxtrot"}};
  // The files go in a subfolder of Dir, so the fixture's pictures are not among them.
  const std::string d = Dir + "/s";
  ::mkdir(d.c_str(), 0755);
  for (const F& f : files) {
    const std::string p = d + "/" + f.name;
    std::ofstream(p) << std::string(size_t(f.size), 'x');
    // utime sets both the access time and the modification time to f.mtime, which the edit-date
    // key reads.
    struct utimbuf t{f.mtime, f.mtime};
    ::utime(p.c_str(), &t);
  }
  auto* v = NewMView();
  std::mt19937 rng(7);
  std::vector<F> shuffled = files;
  // Appending in a shuffled order means a correct result cannot come from the insertion order.
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  for (const F& f : shuffled) {
    const int i = v->AppendImage(d + "/" + f.name, true, vxdtNone, vxdtNone, vxdtNone, false);
    v->SetImageTopText(i, f.top);
  }
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
  };
  // The extension keeps its dot and is lower-cased, so e.JPG and m.jpg share ".jpg".
  auto ext = [&](const F& f) { return lower(f.name.substr(f.name.rfind('.'))); };
  const std::string base = d + "/";
  using Less = std::function<bool(const F&, const F&)>;
  // For example, ascending by size with name ties gives e.JPG, z.png (10), a.bmp, b.gif (20),
  // k.png, m.jpg (30); by extension it gives .bmp, .gif, then e and m, then k and z.
  const std::vector<std::pair<TVXVexlaneMViewSortBy, Less>> cases = {
      {vxsbFileSize,
       [&](const F& a, const F& b) {
         return a.size != b.size ? a.size < b.size : lower(base + a.name) < lower(base + b.name);
       }},
      {vxsbEditDate,
       [&](const F& a, const F& b) {
         return a.mtime != b.mtime ? a.mtime < b.mtime : lower(base + a.name) < lower(base + b.name);
       }},
      {vxsbTopText, [&](const F& a, const F& b) { return lower(a.top) < lower(b.top); }},
      {vxsbFileExtension,
       [&](const F& a, const F& b) {
         return ext(a) != ext(b) ? ext(a) < ext(b) : lower(base + a.name) < lower(base + b.name);
       }},
      {vxsbFilename, [&](const F& a, const F& b) { return lower(a.name) < lower(b.name); }},
  };
  for (const auto& [key, less] : cases) {
    for (bool asc : {true, false}) {
      SCOPED_TRACE(std::to_string(int(key)) + (asc ? " ascending" : " descending"));
      // Index 2 is selected before each sort and must still be selected afterwards: the sort keeps
      // the position, not the image.
      v->SetSelectedImage(2);
      v->Sort(key, asc, false);
      std::vector<F> want = files;
      std::sort(want.begin(), want.end(), less);
      // Descending is the exact reverse of the ascending model, including the order of ties.
      if (!asc) std::reverse(want.begin(), want.end());
      std::vector<std::string> got, exp;
      for (int i = 0; i < v->ImageCount(); ++i) got.push_back(v->ImageFileName(i));
      for (const F& f : want) exp.push_back(base + f.name);
      EXPECT_EQ(got, exp);
      EXPECT_EQ(v->SelectedImage(), 2);
      TVXVexlaneMViewSortBy by;
      bool a, cs;
      v->ProbeLastSort(by, a, cs);
      EXPECT_EQ(by, key);
      EXPECT_EQ(a, asc);
    }
  }
  // Top text case-sensitive: ordinal order puts upper case first.
  v->Sort(vxsbTopText, true, true);
  // The upper-case texts Bravo and Delta come before every lower-case one.
  EXPECT_EQ(v->ImageTopText(0), "Bravo");
  EXPECT_EQ(v->ImageTopText(1), "Delta");
  EXPECT_EQ(v->ImageTopText(2), "alpha");

  // A caller's comparison: by tag, descending; the key reads custom.
  for (int i = 0; i < v->ImageCount(); ++i) v->SetImageTag(i, (i * 7) % 6);
  // Tags (i*7)%6 for i = 0..5 are 0..5, since 7 leaves remainder 1. The comparison returns tag(b)
  // - tag(a), which the check below expects to give descending tags.
  v->Sort([v](int32_t a, int32_t b) { return v->ImageTag(b) - v->ImageTag(a); });
  for (int i = 0; i + 1 < v->ImageCount(); ++i) EXPECT_GE(v->ImageTag(i), v->ImageTag(i + 1));
  TVXVexlaneMViewSortBy by;
  bool a, cs;
  v->ProbeLastSort(by, a, cs);
  // A caller's comparison is recorded as the custom key.
  EXPECT_EQ(by, vxsbCustom);
  delete v;
}

TEST_F(MViewTest, SortingByNameWithoutPathDoesNotFallBackToTheFullName) {
  auto* v = NewMView();
  v->AppendImage("/d1/x.png", true, vxdtNone, vxdtNone, vxdtNone, false);
  v->AppendImage("/d2/x.png", true, vxdtNone, vxdtNone, vxdtNone, false);
  // The two compare equal: the sort's exchange of equal items is left to show.
  v->Sort(vxsbFilenameWithoutPath, true, false);
  // The file names without path are equal and no tie-breaker applies, and the expected result has
  // the second path first.
  EXPECT_EQ(v->ImageFileName(0), "/d2/x.png");
  // With the fallback of the file-size key they keep the full-name order.
  v->SetImageFileSize(0, 5);
  v->SetImageFileSize(1, 5);
  v->Sort(vxsbFileSize, true, false);
  EXPECT_EQ(v->ImageFileName(0), "/d1/x.png");
  // An empty viewer sorts to nothing.
  auto* e = NewMView();
  // Sorting with no images must not fail and must leave the count at 0.
  e->Sort(vxsbFilename, true, false);
  EXPECT_EQ(e->ImageCount(), 0);
  delete e;
  delete v;
}

TEST_F(MViewTest, SortingCarriesEachImagesParameterSet) {
  auto* v = NewMView();
  Fill(v, 7);
  TVexlaneMIO* mio = v->GetMIO();
  std::mt19937 rng(9);
  for (int i = 0; i < 7; ++i) {
    v->SetImageTopText(i, std::string(1, char('a' + rng() % 26)) + std::to_string(i));
    mio->GetParams(i)->SetJPEG_Quality(v->ImageTag(i));
  }
  auto check = [&] {
    ASSERT_EQ(mio->ParamsCount(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(mio->GetParams(i)->JPEG_Quality(), v->ImageTag(i)) << i;
  };
  for (bool asc : {true, false}) {
    SCOPED_TRACE(asc);
    v->Sort(vxsbTopText, asc, false);
    for (int i = 0; i + 1 < 7; ++i)
      EXPECT_EQ(v->ImageTopText(i) < v->ImageTopText(i + 1), asc) << v->ImageTopText(i);
    check();
  }
  // Sorting by tag ascending brings back Fill's order, and the parameter sets must follow.
  v->Sort([v](int32_t a, int32_t b) { return v->ImageTag(a) - v->ImageTag(b); });
  EXPECT_EQ(Tags(v), (std::vector<int>{100, 101, 102, 103, 104, 105, 106}));
  check();
  delete v;
}

namespace {

// A model of a single move and of a group move over tags, the
// multi-selection and the selected image.
struct MoveModel {
  // The tags in display order; the tags are unique, so find locates each item.
  std::vector<int> items;  // tags
  // Multi-selected indices in the order they were selected, as the viewer reports them.
  std::vector<int> multi;
  int selected = -1;
  // Models MoveImage. A negative or out-of-range source, a negative destination, or a destination
  // equal to the source changes nothing; a destination at or past the count moves the item to the
  // end.
  void Move(int idx, int dest) {
    const int count = int(items.size());
    if (idx < 0 || idx >= count || dest < 0 || idx == dest) return;
    // Where the moved item ends up: dest itself, or the last index when dest is at or past the
    // count.
    const int fin = dest < count ? dest : count - 1;
    for (int& a : multi) {
      if (a == idx) {
        a = fin;
      } else {
        // Any other selected index first shifts down if it was past the removed item, then up if
        // it is at or after the insertion point. For example, with 4 items, idx 0, dest 2 and
        // selected index 3: removal gives 2, and insertion at 2 gives 3.
        const int b = a > idx ? a - 1 : a;
        a = b >= dest ? b + 1 : b;
      }
    }
    const int e = items[size_t(idx)];
    items.erase(items.begin() + idx);
    if (dest < count)
      items.insert(items.begin() + dest, e);
    else
      items.push_back(e);
    // With a multi-selection the selected image becomes its first entry; without one the selected
    // index is left unchanged.
    if (!multi.empty()) selected = multi.front();
  }
  // Models MoveSelectedImagesTo: before may range from 0 to the count inclusive, and any other
  // value changes nothing.
  void MoveGroup(int before, bool displayOrder) {
    const int count = int(items.size());
    if (before < 0 || before > count) return;
    // In display order the group moves sorted by index; otherwise it moves in selection order.
    if (displayOrder) std::sort(multi.begin(), multi.end());
    std::vector<int> group = multi;
    // With no multi-selection, the selected image moves alone, and the model leaves the
    // multi-selection empty afterwards.
    const bool single = group.empty() && selected >= 0;
    if (single) group.push_back(selected);
    if (group.empty()) return;
    // Emptied slots stay in place as -1 until the end, so before keeps counting the original
    // positions. Example: tags 100..103, group {0,2}, before 1 gives [-1,100,102,101,-1,103], and
    // removing the -1 slots gives 100,102,101,103.
    std::vector<int> slots(items.begin(), items.end());  // -1 marks an emptied slot
    std::vector<int> tags;
    for (int g : group) tags.push_back(items[size_t(g)]);
    int at = before;
    for (int t : tags) {
      auto cur = std::find(slots.begin(), slots.end(), t);
      *cur = -1;
      // The insertion point is clamped to the slot count, so before equal to the count appends the
      // item.
      slots.insert(slots.begin() + std::min<size_t>(size_t(at), slots.size()), t);
      ++at;
    }
    slots.erase(std::remove(slots.begin(), slots.end(), -1), slots.end());
    items = slots;
    // Reads back the new index of each moved tag in group order; the first becomes the selected
    // image.
    for (size_t k = 0; k < group.size(); ++k)
      group[k] = int(std::find(items.begin(), items.end(), tags[k]) - items.begin());
    selected = group.front();
    multi = single ? std::vector<int>{} : group;
  }
};

}  // namespace

TEST_F(MViewTest, SeededMovesKeepOrderSelectionAndParameterSetsAsTheModel) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto* v = NewMView();
    v->SetEnableMultiSelect(true);
    // Between 2 and 8 images in each round.
    const int n = 2 + int(rng() % 7);
    Fill(v, n);
    TVexlaneMIO* mio = v->GetMIO();
    ASSERT_EQ(mio->ParamsCount(), n);
    // The qualities equal Fill's tags, so after every step row i of the parameter sets must hold
    // image i's tag.
    for (int i = 0; i < n; ++i) mio->GetParams(i)->SetJPEG_Quality(100 + i);
    MoveModel m;
    for (int i = 0; i < n; ++i) m.items.push_back(100 + i);
    // A random selection, with or without a multi-selection.
    if (rng() & 1) {
      v->BeginSelectImages();
      std::set<int> chosen;
      const int k = 1 + int(rng() % 3);
      // Repeated draws collapse in the set, giving 1 to 3 indices. The shuffle makes the selection
      // order differ from index order, which matters when the group does not move in display
      // order.
      for (int j = 0; j < k; ++j) chosen.insert(int(rng() % n));
      std::vector<int> order(chosen.begin(), chosen.end());
      std::shuffle(order.begin(), order.end(), rng);
      for (int i : order) v->SelectImage(i);
      v->EndSelectImages();
    } else {
      v->SetSelectedImage(int(rng() % n));
    }
    m.multi = v->MultiSelectedImagesList();
    m.selected = v->SelectedImage();
    for (int step = 0; step < 6; ++step) {
      if (rng() & 1) {
        // idx ranges from 0 to n and dest from -1 to n+1, so out-of-range sources, negative
        // destinations and destinations past the end all occur.
        const int idx = int(rng() % (n + 1)) - 0, dest = int(rng() % (n + 3)) - 1;
        v->MoveImage(idx, dest);
        m.Move(idx, dest);
      } else {
        // before ranges from -1 to n+1, covering both rejected values.
        const int before = int(rng() % (n + 3)) - 1;
        const bool disp = rng() & 1;
        v->MoveSelectedImagesTo(before, disp);
        m.MoveGroup(before, disp);
      }
      ASSERT_EQ(Tags(v), m.items) << "step " << step;
      ASSERT_EQ(v->MultiSelectedImagesList(), m.multi) << "step " << step;
      if (!m.multi.empty()) {
        ASSERT_EQ(v->SelectedImage(), m.selected) << "step " << step;
      }
      m.selected = v->SelectedImage();
      ASSERT_EQ(mio->ParamsCount(), n);
      for (int i = 0; i < n; ++i) ASSERT_EQ(mio->GetParams(i)->JPEG_Quality(), v->ImageTag(i)) << "step " << step;
    }
    delete v;
  }
}

TEST_F(MViewTest, MovesOfTheExamples) {
  auto* v = NewMView();
  v->SetEnableMultiSelect(true);
  Fill(v, 3);
  v->BeginSelectImages();
  v->SelectImage(0);
  v->EndSelectImages();
  // Destination 5 is past the count of 3, so image 0 moves to the end, and the multi-selection and
  // selected index follow it to 2.
  v->MoveImage(0, 5);
  EXPECT_EQ(Tags(v), (std::vector<int>{101, 102, 100}));
  EXPECT_EQ(v->MultiSelectedImagesList(), std::vector<int>{2});
  EXPECT_EQ(v->SelectedImage(), 2);
  EXPECT_EQ(v->GetLastOp(), 0);  // reported, then reset

  // Without a multi-selection the selected position stays.
  auto* s = NewMView();
  // No multi-selection here: image 1 moves to index 3, giving 100,102,103,101, and the selected
  // index stays at 1.
  Fill(s, 4);
  s->SetSelectedImage(1);
  s->MoveImage(1, 3);
  EXPECT_EQ(Tags(s), (std::vector<int>{100, 102, 103, 101}));
  EXPECT_EQ(s->SelectedImage(), 1);
  s->MoveImage(7, 0);   // out of range
  s->MoveImage(0, -1);  // negative destination
  EXPECT_EQ(Tags(s), (std::vector<int>{100, 102, 103, 101}));

  // Parameter sets A, B, C, D; images 0 and 2 moved before 1.
  auto* g = NewMView();
  g->SetEnableMultiSelect(true);
  Fill(g, 4);
  TVexlaneMIO* mio = g->GetMIO();
  for (int i = 0; i < 4; ++i) mio->GetParams(i)->SetJPEG_Quality(10 + i);  // A B C D
  g->BeginSelectImages();
  g->SelectImage(0);
  g->SelectImage(2);
  g->EndSelectImages();
  // Tags move as traced in MoveGroup, and the qualities 10,12,11,13 show the parameter sets moved
  // with their images. The group now sits at 0 and 1, with 0 selected.
  g->MoveSelectedImagesTo(1, false);
  EXPECT_EQ(Tags(g), (std::vector<int>{100, 102, 101, 103}));
  std::vector<int> q;
  for (int i = 0; i < 4; ++i) q.push_back(mio->GetParams(i)->JPEG_Quality());
  EXPECT_EQ(q, (std::vector<int>{10, 12, 11, 13}));
  EXPECT_EQ(g->MultiSelectedImagesList(), (std::vector<int>{0, 1}));
  EXPECT_EQ(g->SelectedImage(), 0);
  // An insertion point beyond the count changes nothing.
  g->MoveSelectedImagesTo(5, false);
  // 5 is greater than the count of 4, so the call is rejected.
  EXPECT_EQ(Tags(g), (std::vector<int>{100, 102, 101, 103}));
  // A single selection moves alone and stays a single selection.
  auto* one = NewMView();
  Fill(one, 3);
  // before 3 equals the count, so image 0 moves to the end and the selection follows it to index
  // 2.
  one->SetSelectedImage(0);
  one->MoveSelectedImagesTo(3, false);
  EXPECT_EQ(Tags(one), (std::vector<int>{101, 102, 100}));
  EXPECT_EQ(one->SelectedImage(), 2);
  EXPECT_EQ(one->MultiSelectedImagesList(), std::vector<int>{2});
  delete one;
  delete g;
  delete s;
  delete v;
}

TEST_F(MViewTest, RemoveBlankPagesTakesTheRunOrEveryBlankPage) {
  // W = white (blank), R = a page with content (half red).
  auto make = [&](const std::string& pattern) {
    auto* v = NewMView();
    for (size_t i = 0; i < pattern.size(); ++i) {
      // Every page starts white; the top 10 of the 20 rows of an R page are then painted, so it
      // counts as content.
      auto b = MViewSolid(20, 20, TRGB{255, 255, 255});
      if (pattern[i] == 'R')
        for (int y = 0; y < 10; ++y)
          for (int x = 0; x < 20; ++x) b->SetPixels(x, y, TRGB{0, 0, 255});
      // Each tag is the page's position in the pattern, so left lists the original positions that
      // remain.
      v->SetImageTag(v->AppendImage(b.get()), int(i));
    }
    return v;
  };
  struct Case {
    std::string pattern;
    bool complete, ltr;
    int removed;
    std::vector<int> left;
  };
  // Without complete, only the run of blank pages at the reading start goes: from the front for
  // left to right ("WW" gives 2) and from the back otherwise ("WRWWW" loses 3). With complete,
  // every blank page goes.
  const std::vector<Case> cases = {
      {"WWRWRW", false, true, 2, {2, 3, 4, 5}},  {"WWRWRW", true, true, 4, {2, 4}},
      {"WWRWRW", false, false, 1, {0, 1, 2, 3, 4}}, {"WRWWW", false, false, 3, {0, 1}},
      {"WRWWW", true, false, 4, {1}},              {"RW", false, true, 0, {0, 1}},
      {"WWW", false, true, 3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + (c.complete ? " complete" : "") + (c.ltr ? " ltr" : " rtl"));
    auto* v = make(c.pattern);
    EXPECT_EQ(v->RemoveBlankPages(0.1, c.complete, c.ltr), c.removed);
    EXPECT_EQ(Tags(v), c.left);
    delete v;
  }
}

TEST_F(MViewTest, SetAllTextGivesEveryImageTheMacros) {
  auto* v = NewMView();
  Fill(v, 3);
  v->SetImageTopText(1, "old");
  // Every image gets the default macros, replacing the earlier "old" top text; vxdtNone leaves the
  // info text empty.
  v->SetAllText(vxdtFileSize, vxdtNone, vxdtFilename);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(v->ImageTopText(i), VXDefaultTextMacro(vxdtFileSize));
    EXPECT_EQ(v->ImageInfoText(i), "");
    EXPECT_EQ(v->ImageBottomText(i), VXDefaultTextMacro(vxdtFilename));
  }
  EXPECT_FALSE(VXDefaultTextMacro(vxdtFilename).empty());
  // The update lock is balanced again when SetAllText returns.
  EXPECT_EQ(v->UpdateLocked(), 0);
  delete v;
}

TEST_F(MViewFolderTest, LoadFromFileOnDemandNamesEachPageAndLoadsItWhenShown) {
  const std::string t = Dir + "/pages.tif";
  const std::string r = MViewRunPython(R"PY(
import sys, subprocess
from PIL import Image
d = sys.argv[1]
names = []
for i, (w, h) in enumerate([(9, 5), (4, 11), (7, 7)]):
    n = "%s/p%d.tif" % (d, i)
    Image.new("RGB", (w, h), (30 * i, 0, 0)).save(n)
    names.append(n)
subprocess.check_call(["tiffcp"] + names + [d + "/pages.tif"])
)PY",
                                       Dir);
  ASSERT_EQ(r, "") << r;
  auto* v = NewMView();
  // The two filled images are replaced, not kept: the count after loading with false is 3, not 5.
  Fill(v, 2);
  v->LoadFromFileOnDemand(t, false);
  ASSERT_EQ(v->ImageCount(), 3);
  const int widths[] = {9, 4, 7};
  for (int i = 0; i < 3; ++i) {
    // Each page is named by the file path, "::" and its zero-based page index.
    EXPECT_EQ(v->ImageFileName(i), t + "::" + std::to_string(i));
    EXPECT_EQ(v->ImageInfo(i)->image, nullptr);  // nothing read yet
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(v->LoadImageNow(i));
    EXPECT_EQ(v->GetImageOriginalWidth(i), widths[i]);
  }
  // Loading with true appends the same three pages after the first three.
  v->LoadFromFileOnDemand(t, true);
  EXPECT_EQ(v->ImageCount(), 6);
  EXPECT_EQ(v->ImageFileName(5), t + "::2");
  EXPECT_EQ(v->PaintLocked(), 0);
  // The appended pages are read when the viewer paints their cells (at
  // once, without loader threads).
  v->SetThreadPoolSize(0);
  v->SetThumbWidth(60);
  v->SetThumbHeight(60);
  for (int i = 3; i < 6; ++i) ASSERT_EQ(v->ImageInfo(i)->image, nullptr);
  v->Paint();
  for (int i = 3; i < 6; ++i) {
    ASSERT_TRUE(v->IsVisible(i));
    EXPECT_EQ(v->GetImageOriginalWidth(i), widths[i - 3]) << i;
    TVXBitmap b;
    v->CopyToVXBitmap(i, &b);
    ASSERT_GT(b.Width(), 0);
    // The script gave page k a red value of 30*k, so page i-3 must show that value at its first
    // pixel.
    EXPECT_EQ(b.Pixels(0, 0).r, 30 * (i - 3)) << i;
  }
  delete v;
}

// A handler of the insertion's events that deletes images while the viewer
// fills: the fill goes on with the record where it now stands, or ends when
// the record itself went; the multi-frame component's parameter sets stay in
// step with the images.
TEST_F(MViewFolderTest, HandlersThatDeleteImagesDuringAFill) {
  // The GIF is written into Dir, so it is also one of the five pictures the folder fill finds.
  const std::string gif = Dir + "/frames.gif";
  const std::string r = MViewRunPython(R"PY(
import sys
from PIL import Image
frames = [Image.new("P", (6, 4), i) for i in range(4)]
frames[0].save(sys.argv[1], save_all=True, append_images=frames[1:])
)PY",
                                       gif);
  ASSERT_EQ(r, "") << r;
  const struct {
    const char* name;
    std::function<void(TVexlaneMView*, int)> handler;  // at the second insertion
    // The counts left after the handler runs at the second insertion: Clear leaves nothing;
    // deleting the new image ends the fill with only the first image; deleting image 0 leaves one
    // fewer than the total.
    int folderImages, frameImages;  // left (the folder holds 5 pictures, the GIF 4 frames)
  } cases[] = {
      {"clears the viewer", [](TVexlaneMView* v, int) { v->Clear(); }, 0, 0},
      {"deletes the new image", [](TVexlaneMView* v, int idx) { v->DeleteImage(idx); }, 1, 1},
      {"deletes the first image", [](TVexlaneMView* v, int) { v->DeleteImage(0); }, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool frames : {false, true}) {
      SCOPED_TRACE(frames ? "frames" : "folder");
      auto* v = NewMView();
      TVexlaneMIO* mio = v->GetMIO();
      int created = 0;
      // Only the second creation triggers the case's handler; other creations just count.
      v->OnCreateImage = [&](void*, int idx) {
        if (++created == 2) c.handler(v, idx);
      };
      if (frames)
        v->LoadFromFileOnDemand(gif, false);
      else
        v->FillFromDirectory(Dir);
      // The handler is detached before the checks, so Clear or DeleteImage cannot run again.
      v->OnCreateImage = nullptr;
      EXPECT_EQ(v->ImageCount(), frames ? c.frameImages : c.folderImages);
      // The multi-frame component's parameter sets must keep the same count as the images after
      // deletions during the fill.
      EXPECT_EQ(mio->ParamsCount(), v->ImageCount());
      EXPECT_EQ(v->PaintLocked(), 0);
      for (int i = 0; i < v->ImageCount(); ++i) {
        const std::string name = v->ImageFileName(i);
        if (frames) {
          EXPECT_EQ(name.substr(0, gif.size() + 2), gif + "::") << i;
        } else {
          struct stat st {};
          // Each remaining folder image must name an existing file with the size on disk.
          ASSERT_EQ(::stat(name.c_str(), &st), 0) << name;
          EXPECT_EQ(v->ImageFileSize(i), int64_t(st.st_size)) << name;
        }
      }
      delete v;
    }
  }
}
