// Snapshots: written as a reader made from the format sees them, old
// versions read, plain and compressed, the extra-parameter callbacks, and
// damaged snapshots that load or raise.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "core/streams.h"
#include "core/zstreams.h"
#include "io/params.h"
#include "mview/vexlanemio.h"
#include "mview_fixture.h"

namespace {

// A reader and an old-version writer made from the format's description.
const char* kSnapshotPy = R"PY(import struct, sys, zlib, json

def i32(b, o): return struct.unpack_from("<i", b, o)[0], o + 4

def skip_store(b, o):
    n, o = i32(b, o)
    assert n == 16 and b[o:o + 16] == b"VIRTUALIMAGELIST", "store magic"
    o += 16 + 1
    count, o = i32(b, o)
    total = 0
    for i in range(max(count, 0)):
        total += struct.unpack_from("<q", b, o + i * 56 + 8)[0]
    return o + max(count, 0) * 56 + total, max(count, 0)

def wstr(b, o):
    n, o = i32(b, o)
    return b[o:o + 2 * n].decode("utf-16-le"), o + 2 * n

def parse(path):
    b = open(path, "rb").read()
    n, o = i32(b, 0)
    assert n == 13 and b[4:17] == b"MVIEWSNAPSHOT"
    version, flag = b[17], b[18]
    assert version == 8
    body = zlib.decompress(b[19:]) if flag == 1 else b[19:]
    o = 0
    out = {"compressed": flag}
    for k in ["ThumbWidth", "ThumbHeight", "UpperGap", "BottomGap", "SideGap", "TextMargin"]:
        out[k], o = i32(body, o)
    out["StoreType"] = body[o]; o += 1
    o, out["ilist"] = skip_store(body, o)
    cache = body[o]; o += 1
    out["cache"] = cache
    if cache == 1:
        o, out["icache"] = skip_store(body, o)
    count, o = i32(body, o)
    recs = []
    for i in range(count):
        r = {}
        r["image"], o = i32(body, o)
        if cache == 1:
            r["cacheImage"], o = i32(body, o)
        r["Background"], o = i32(body, o)
        r["Filename"], o = wstr(body, o)
        r["ID"], o = i32(body, o)
        r["DTime"] = struct.unpack_from("<d", body, o)[0]; o += 8
        r["tag"], o = i32(body, o)
        r["TopText"], o = wstr(body, o)
        r["InfoText"], o = wstr(body, o)
        r["BottomText"], o = wstr(body, o)
        r["Checked"] = body[o]; o += 1
        r["params"] = body[o]; o += 1
        assert r["params"] == 0
        recs.append(r)
    assert o == len(body), "trailing bytes"
    out["records"] = recs
    return out

EMPTY_STORE = struct.pack("<i", 16) + b"VIRTUALIMAGELIST" + b"\x01" + struct.pack("<i", 0)

def astr(s): return struct.pack("<i", len(s)) + s
def wpack(s):
    e = s.encode("utf-16-le")
    return struct.pack("<i", len(e) // 2) + e
def oldtext(s):
    return b"\x01" + wpack(s) + b"\x00" + struct.pack("<ii", 7, 9) + astr(b"Arial") + b"\x00\x01" + struct.pack("<i", 3) + b"\x00\x00\x01"

RECORDS = [
    ("caf\u00e9.png", 11, 40, 5, "top \u00e9", "info", "bottom", 1),
    ("b.jpg", 12, 125, -3, "", "i2", "\u6f22\u5b57", 0),
    ("c", 13, 0, 7, "t3", "", "", 1),
]

def write(version, compressed):
    body = struct.pack("<ii", 120, 90)
    if version >= 3: body += struct.pack("<ii", 6, 8)
    if version >= 7: body += struct.pack("<ii", 3, 2)
    if version >= 4: body += b"\x01"
    body += EMPTY_STORE + b"\x00" + struct.pack("<i", len(RECORDS))
    for (fn, ident, delay, tag, top, info, bottom, checked) in RECORDS:
        body += struct.pack("<ii", -1, 0x123456)
        body += astr(fn.encode("cp1252")) if version == 1 else wpack(fn)
        body += struct.pack("<i", ident)
        body += struct.pack("<i", delay) if version < 5 else struct.pack("<d", delay + 0.5)
        if version >= 6: body += struct.pack("<i", tag)
        for t in (top, info, bottom):
            body += oldtext(t) if version <= 7 else wpack(t)
        if version >= 7: body += bytes([checked])
        if version >= 4: body += b"\x00"
    head = struct.pack("<i", 13) + b"MVIEWSNAPSHOT" + bytes([version, 1 if compressed else 0])
    return head + (zlib.compress(body) if compressed else body)

if __name__ == "__main__":
    if sys.argv[1] == "parse":
        d = parse(sys.argv[2])
        print("H %d %d %d %d %d %d %d %d %d %d" % (d["ThumbWidth"], d["ThumbHeight"], d["UpperGap"], d["BottomGap"],
              d["SideGap"], d["TextMargin"], d["StoreType"], d["cache"], d["ilist"], d.get("icache", -1)))
        for r in d["records"]:
            hx = lambda s: s.encode("utf-8").hex() or "-"
            print("R %d %d %d %s %d %.17g %d %s %s %s %d" % (r["image"], r.get("cacheImage", -2), r["Background"],
                  hx(r["Filename"]), r["ID"], r["DTime"], r["tag"], hx(r["TopText"]), hx(r["InfoText"]),
                  hx(r["BottomText"]), r["Checked"]))
    elif sys.argv[1] == "write":
        for v in (1, 4, 6, 7, 8):
            for c in (0, 1):
                open("%s_v%d_%d.bin" % (sys.argv[2], v, c), "wb").write(write(v, c))
)PY";

// Renders bytes as lowercase hex in the same form the Python reader prints its strings, which is
// the hex of each string's UTF-8 or "-" when empty. The "-" keeps one token per field so the
// parsed stream stays aligned. For "café" the result is 636166c3a9.
std::string Hex(const std::string& s) {
  if (s.empty()) return "-";
  std::string h;
  char b[3];
  // Iterating as unsigned char keeps a byte such as 0xc3 from sign-extending into ffffffc3. The
  // three-byte buffer holds two digits and the terminator.
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

// Copies all Size() bytes from the start of the memory stream, whatever its current position.
std::string Bytes(TMemoryStream& m) { return std::string(static_cast<const char*>(m.Memory()), size_t(m.Size())); }

// A viewer with loaded images, names never loaded, texts, tags, delays and
// checked states.
void FillSeeded(TVexlaneMView* v, std::mt19937& rng) {
  // Seeded ranges: thumb width 80 to 119, height 70 to 109, upper and bottom gaps 0 to 8, side gap
  // and text margin 0 to 4.
  v->SetThumbWidth(80 + int(rng() % 40));
  v->SetThumbHeight(70 + int(rng() % 40));
  v->SetUpperGap(int(rng() % 9));
  v->SetBottomGap(int(rng() % 9));
  v->SetSideGap(int(rng() % 5));
  v->SetTextMargin(int(rng() % 5));
  // One to six images. About one in three is added by a path under /nowhere, so it has a name but
  // never an image. The rest are solid bitmaps from 5 x 4 up to 34 x 33.
  const int n = 1 + int(rng() % 6);
  // The texts cover empty, plain ASCII, a two-byte UTF-8 character and two three-byte characters,
  // so every string field goes through the format's UTF-16 storage.
  const char* texts[] = {"", "plain", "caf\xc3\xa9", "\xe6\xbc\xa2\xe5\xad\x97", "$VXM_FILENAME$"};
  for (int i = 0; i < n; ++i) {
    int idx;
    if (rng() % 3 == 0) {
      idx = v->AppendImage("/nowhere/never_" + std::to_string(i) + ".png", true, vxdtNone, vxdtNone, vxdtNone,
                           false);
    } else {
      auto b = MViewSolid(5 + int(rng() % 30), 4 + int(rng() % 30), TRGB{uint8_t(rng()), uint8_t(rng()), 9});
      idx = v->AppendImage(b.get());
      // The "f" prefix keeps every loaded image's file name non-empty.
      v->SetImageFileName(idx, std::string("f") + texts[rng() % 5]);
    }
    v->SetImageTopText(idx, texts[rng() % 5]);
    v->SetImageInfoText(idx, texts[rng() % 5]);
    v->SetImageBottomText(idx, texts[rng() % 5]);
    // Tags run from -500 to 499 and IDs from 0 to 49. The delay is a multiple of 0.25 up to
    // 224.75, which a double holds exactly.
    v->SetImageTag(idx, int(rng() % 1000) - 500);
    v->SetImageID(idx, int(rng() % 50));
    v->SetImageDelayTime(idx, double(rng() % 900) / 4.0);
    // Only the low 24 bits are kept as the background colour.
    v->SetImageBackground(idx, TColor(rng() & 0xFFFFFF));
    v->SetChecked(idx, rng() & 1);
  }
}

}  // namespace

TEST_F(MViewTest, SnapshotsReadByAnIndependentReaderGiveEveryField) {
  // A fixed seed makes every round's viewer reproducible.
  std::mt19937 rng(8);
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    auto* v = NewMView();
    FillSeeded(v, rng);
    if (round % 2) v->Paint();  // cell bitmaps for the cache store
    for (bool compressed : {false, true}) {
      for (bool cache : {false, true}) {
        SCOPED_TRACE(std::string(compressed ? "compressed" : "plain") + (cache ? " cache" : ""));
        TMemoryStream m;
        // Each of the four combinations of compression and cache store is saved, written to disk
        // and parsed by the Python reader. The reader asserts the magic, version 8, the store
        // layout and that no bytes trail the last record.
        v->SaveSnapshot(&m, cache, compressed, false);
        const std::string path = MViewTempPath("snap.bin");
        std::ofstream(path, std::ios::binary) << Bytes(m);
        const std::string out = MViewRunPython(kSnapshotPy, "parse " + path);
        // The runner's output starting with FAILED marks a script that did not finish. Anything
        // else is the reader's printed lines.
        ASSERT_EQ(out.rfind("FAILED", 0), std::string::npos) << out;
        std::istringstream in(out);
        std::string tag;
        // The header line holds tag H, the six cell sizes, the store type, the cache flag, the
        // image store's entry count, and the cache store's count or -1 when no cache store was
        // written.
        int tw, th, ug, bg, sg, tm, st, cf, il, ic;
        in >> tag >> tw >> th >> ug >> bg >> sg >> tm >> st >> cf >> il >> ic;
        EXPECT_EQ(tw, v->ThumbWidth());
        EXPECT_EQ(th, v->ThumbHeight());
        EXPECT_EQ(ug, v->UpperGap());
        EXPECT_EQ(bg, v->BottomGap());
        EXPECT_EQ(sg, v->SideGap());
        EXPECT_EQ(tm, v->TextMargin());
        EXPECT_EQ(st, int(v->StoreType()));
        EXPECT_EQ(cf, cache ? 1 : 0);
        std::set<int> seen;
        for (int i = 0; i < v->ImageCount(); ++i) {
          const TVXImageInfo* r = v->ImageInfo(i);
          std::string R, fn, top, info, bottom, dtime;
          // One R line per record in viewer order: image index, cache index, background, hex name,
          // ID, delay, tag, three hex texts and checked.
          int img, cimg, back, id, t, checked;
          in >> R >> img >> cimg >> back >> fn >> id >> dtime >> t >> top >> info >> bottom >> checked;
          ASSERT_EQ(R, "R") << out;
          // -1 means the record has no stored image. Any other index must be below the store's
          // count and unique, so no two records share one stored image.
          EXPECT_EQ(img == -1, r->image == nullptr) << i;
          if (img >= 0) {
            EXPECT_LT(img, il);
            EXPECT_TRUE(seen.insert(img).second);
          }
          // The reader prints -2 when the cache flag is 0, since it never reads a cache index
          // then.
          if (cache)
            EXPECT_EQ(cimg == -1, r->cacheImage == nullptr) << i;
          else
            EXPECT_EQ(cimg, -2);
          EXPECT_EQ(back, int(r->Background));
          EXPECT_EQ(fn, Hex(r->Filename));
          EXPECT_EQ(id, r->ID);
          char d[64];
          // %.17g gives enough digits to round-trip a double, and Python prints with the same
          // format, so the text comparison is exact.
          std::snprintf(d, sizeof d, "%.17g", r->DTime);
          EXPECT_EQ(dtime, d);
          EXPECT_EQ(t, r->tag);
          EXPECT_EQ(top, Hex(r->TopText));
          EXPECT_EQ(info, Hex(r->InfoText));
          EXPECT_EQ(bottom, Hex(r->BottomText));
          EXPECT_EQ(checked, r->Checked ? 1 : 0);
        }
        std::string rest;
        // No tokens may remain: the reader found exactly ImageCount records.
        EXPECT_FALSE(in >> rest) << rest;
        std::remove(path.c_str());
      }
    }
    // The compressed header equals the plain one but for its flag.
    TMemoryStream plain, packed;
    // The header is 19 bytes: a 4-byte length 13, the 13-byte magic, the version byte at offset 17
    // and the compression flag at offset 18.
    v->SaveSnapshot(&plain, true, false, true);
    v->SaveSnapshot(&packed, true, true, true);
    std::string a = Bytes(plain).substr(0, 19), b = Bytes(packed).substr(0, 19);
    EXPECT_EQ(a[18], 0);
    EXPECT_EQ(b[18], 1);
    a[18] = b[18];
    EXPECT_EQ(a, b);
    delete v;
  }
}

TEST_F(MViewTest, SnapshotsComeBackWithImagesParametersAndTheCallbacksPlace) {
  // Each of the four combinations fills a fresh viewer. Painting first gives loaded images their
  // cache bitmaps.
  std::mt19937 rng(81);
  for (bool compressed : {false, true}) {
    for (bool cache : {false, true}) {
      auto* v = NewMView();
      FillSeeded(v, rng);
      v->Paint();
      TVexlaneMIO* mio = v->GetMIO();
      // A distinct JPEG quality per image (10, 11, ...) shows that each record's parameters return
      // to the same index.
      for (int i = 0; i < v->ImageCount(); ++i) mio->GetParams(i)->SetJPEG_Quality(10 + i);
      TMemoryStream m;
      // On save the callback gets the viewer as sender and version 8, and it appends four bytes.
      // The load callback must consume exactly those four bytes for the rest to parse.
      v->SaveSnapshotEx(&m, cache, compressed, true, [&](void* Sender, TStream* S, int32_t Version) {
        EXPECT_EQ(Sender, v);
        EXPECT_EQ(Version, 8);
        S->WriteBuffer("XTRA", 4);
      });
      m.SetPosition(0);
      auto* w = NewMView();
      // w starts with one image, so the load must replace what the viewer held rather than add to
      // it.
      w->AppendImage();
      std::string extra(4, '\0');
      int32_t seenVersion = -1;
      ASSERT_TRUE(w->LoadSnapshotEx(&m, [&](void*, TStream* S, int32_t Version) {
        seenVersion = Version;
        S->ReadBuffer(extra.data(), 4);
      }));
      EXPECT_EQ(seenVersion, 8);
      EXPECT_EQ(extra, "XTRA");
      ASSERT_EQ(w->ImageCount(), v->ImageCount());
      EXPECT_EQ(w->ThumbWidth(), v->ThumbWidth());
      EXPECT_EQ(w->SideGap(), v->SideGap());
      for (int i = 0; i < v->ImageCount(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w->ImageFileName(i), v->ImageFileName(i));
        EXPECT_EQ(w->ImageTopText(i), v->ImageTopText(i));
        EXPECT_EQ(w->ImageTag(i), v->ImageTag(i));
        EXPECT_EQ(w->Checked(i), v->Checked(i));
        EXPECT_EQ(w->ImageDelayTime(i), v->ImageDelayTime(i));
        EXPECT_EQ(w->GetMIO()->GetParams(i)->JPEG_Quality(), 10 + i);
        EXPECT_EQ(w->ImageInfo(i)->image == nullptr, v->ImageInfo(i)->image == nullptr);
        if (v->ImageInfo(i)->image != nullptr) {
          EXPECT_EQ(w->GetImageWidth(i), v->GetImageWidth(i));
          // Each GetTVXBitmap is paired with ReleaseBitmap. Pixel (1, 1) exists because every
          // solid image is at least 5 x 4.
          TVXBitmap* a = v->GetTVXBitmap(i);
          TVXBitmap* b = w->GetTVXBitmap(i);
          ASSERT_TRUE(a && b);
          EXPECT_EQ(a->Pixels(1, 1).r, b->Pixels(1, 1).r);
          EXPECT_EQ(a->Pixels(1, 1).g, b->Pixels(1, 1).g);
          v->ReleaseBitmap(i, false);
          w->ReleaseBitmap(i, false);
        }
        // Every restored record reports the default source type.
        EXPECT_EQ(w->ImageInfo(i)->SourceType, vxstDefault);
      }
      EXPECT_EQ(w->GetLastOp(), 0);
      delete w;
      delete v;
    }
  }
  // An empty viewer: header, stores, flag and count 0.
  auto* e = NewMView();
  // An empty viewer still writes the header, the image store, the cache flag and a count of 0.
  // Loading it into a viewer with two images leaves none and takes the thumb width 77.
  e->SetThumbWidth(77);
  TMemoryStream m;
  e->SaveSnapshot(&m, false, false, false);
  m.SetPosition(0);
  auto* f = NewMView();
  Fill(f, 2);
  ASSERT_TRUE(f->LoadSnapshot(&m));
  EXPECT_EQ(f->ImageCount(), 0);
  EXPECT_EQ(f->ThumbWidth(), 77);
  // Another magic: false and nothing changed.
  TMemoryStream bad;
  // This is the 19-byte header with a different last magic byte, version 8 and flag 0. The load
  // returns false and f keeps the single image Fill gave it.
  bad.WriteBuffer("\x0d\0\0\0MVIEWSNAPSHOX\x08\0", 19);
  bad.SetPosition(0);
  Fill(f, 1);
  EXPECT_FALSE(f->LoadSnapshot(&bad));
  EXPECT_EQ(f->ImageCount(), 1);
  // Through a file.
  const std::string path = MViewTempPath("snap.vxs");
  Fill(e, 3);
  // The same round trip through a file path, saved compressed.
  e->SaveSnapshot(path, false, true, true);
  EXPECT_TRUE(f->LoadSnapshot(path));
  EXPECT_EQ(Tags(f), Tags(e));
  std::remove(path.c_str());
  delete f;
  delete e;
}

TEST_F(MViewTest, OldSnapshotVersionsLoadTheirFields) {
  // The Python writer makes each old version, plain and compressed, as base_vN_C.bin with the same
  // three records. Its stores are empty, so every image stays null.
  const std::string base = MViewTempPath("old");
  const std::string out = MViewRunPython(kSnapshotPy, "write " + base);
  ASSERT_EQ(out, "") << out;
  struct Rec {
    std::string fn;
    int id, delay, tag;
    std::string top, info, bottom;
    bool checked;
  };
  // The expected records are in UTF-8. Version 1 stores the name as single-byte cp1252, so the
  // loader must turn é from one byte into c3 a9.
  const std::vector<Rec> recs = {{"caf\xc3\xa9.png", 11, 40, 5, "top \xc3\xa9", "info", "bottom", true},
                                 {"b.jpg", 12, 125, -3, "", "i2", "\xe6\xbc\xa2\xe5\xad\x97", false},
                                 {"c", 13, 0, 7, "t3", "", "", true}};
  for (int version : {1, 4, 6, 7, 8}) {
    for (int compressed : {0, 1}) {
      SCOPED_TRACE("version " + std::to_string(version) + (compressed ? " compressed" : ""));
      const std::string path = base + "_v" + std::to_string(version) + "_" + std::to_string(compressed) + ".bin";
      auto* v = NewMView();
      // Versions before 7 carry no side gap, so the 1 set here must survive the load.
      v->SetSideGap(1);
      ASSERT_TRUE(v->LoadSnapshot(path));
      EXPECT_EQ(v->ThumbWidth(), 120);
      EXPECT_EQ(v->UpperGap(), version >= 3 ? 6 : 0);
      EXPECT_EQ(v->SideGap(), version >= 7 ? 3 : 1);
      // From version 4 the writer stores store-type byte 1, which must load as vxtThumb. Older
      // files give vxtNormal.
      EXPECT_EQ(v->StoreType(), version >= 4 ? vxtThumb : vxtNormal);
      ASSERT_EQ(v->ImageCount(), 3);
      for (int i = 0; i < 3; ++i) {
        const Rec& r = recs[size_t(i)];
        EXPECT_EQ(v->ImageFileName(i), r.fn);
        EXPECT_EQ(v->ImageID(i), r.id);
        // Delays were 32-bit integers before version 5 and doubles (delay + 0.5) after. For the
        // second record that is 125 against 125.5.
        EXPECT_EQ(v->ImageDelayTime(i), version < 5 ? double(r.delay) : r.delay + 0.5);
        EXPECT_EQ(v->ImageTag(i), version >= 6 ? r.tag : 0);
        // Versions up to 7 wrap each text with extra fields around the string, and only the string
        // itself must come back.
        EXPECT_EQ(v->ImageTopText(i), r.top);
        EXPECT_EQ(v->ImageInfoText(i), r.info);
        EXPECT_EQ(v->ImageBottomText(i), r.bottom);
        EXPECT_EQ(v->Checked(i), version >= 7 && r.checked);
        EXPECT_EQ(v->ImageBackground(i), TColor(0x123456));
        EXPECT_EQ(v->ImageInfo(i)->image, nullptr);
      }
      delete v;
      std::remove(path.c_str());
    }
  }
}

TEST_F(MViewTest, DamagedSnapshotsLoadOrRaise) {
  std::mt19937 rng(1234);
  auto* v = NewMView();
  FillSeeded(v, rng);
  for (bool compressed : {false, true}) {
    TMemoryStream m;
    v->SaveSnapshot(&m, true, compressed, true);
    const std::string good = Bytes(m);
    std::vector<std::string> inputs;
    // About 300 truncations stepping 1 + size/300 bytes, from the empty input up to just short of
    // the whole snapshot.
    for (size_t cut = 0; cut < good.size(); cut += 1 + good.size() / 300) inputs.push_back(good.substr(0, cut));
    for (int k = 0; k < 300; ++k) {
      std::string s = good;
      // Flips one random bit of one random byte, 300 times.
      s[rng() % s.size()] ^= char(1u << (rng() % 8));
      inputs.push_back(s);
    }
    // Counts and lengths far beyond the data.
    for (size_t at : {size_t(19), size_t(23), good.size() - 40}) {
      std::string s = good;
      // Only in the plain form are these offsets body fields: 19 and 23 are thumb width and
      // height. The bytes ff ff ff 7f are 0x7fffffff little-endian.
      if (!compressed && at + 4 <= s.size()) {
        s[at] = s[at + 1] = s[at + 2] = char(0xff);
        s[at + 3] = 0x7f;
        inputs.push_back(s);
      }
    }
    // Any input may load, return false or raise EVXException; any other exception type fails the
    // test. In every case the image list and the per-image parameter list must keep equal length.
    for (const std::string& s : inputs) {
      auto* w = NewMView();
      TVXMemStream in(s.data(), int64_t(s.size()));
      try {
        w->LoadSnapshot(&in);
      } catch (const EVXException&) {
      }
      EXPECT_EQ(w->GetMIO()->ParamsCount(), w->ImageCount());
      delete w;
    }
  }
  delete v;
}

namespace {

// The snapshot with its body compressed, made from a plain one whose body
// may hold any bytes.
std::string Compressed(const std::string& Plain) {
  // Copies the plain 19-byte header, then compresses the rest through TVXCompressionStream. Finish
  // and the end of the inner scope complete that stream before m is read.
  TMemoryStream m;
  m.WriteBuffer(Plain.data(), 19);
  {
    TVXCompressionStream z(&m);
    z.WriteBuffer(Plain.data() + 19, int64_t(Plain.size() - 19));
    z.Finish();
  }
  std::string s = Bytes(m);
  // Byte 18 is the compression flag. Editing the plain body and compressing afterwards lets a
  // damaged field reach the parser behind a valid zlib stream.
  s[18] = 1;
  return s;
}

int64_t PeakKiB() {
  // This is the process's peak resident set size. On Linux ru_maxrss is in kilobytes and never
  // falls, so a difference measures growth.
  struct rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

}  // namespace

TEST_F(MViewTest, RecordsNamingOneStoredImageTwiceEndTheLoad) {
  // Three loaded images without names or texts: each record then takes 42
  // bytes, 46 with its cache index, at the end of the snapshot.
  auto* v = NewMView();
  // With an empty name and texts every record has a fixed size. Image index 4, background 4, empty
  // name 4, ID 4, delay 8, tag 4, texts 3 x 4, checked 1 and parameters byte 1 make 42 bytes.
  for (int i = 0; i < 3; ++i) {
    auto b = MViewSolid(6, 5, TRGB{uint8_t(40 * i), 0, 0});
    const int idx = v->AppendImage(b.get());
    v->SetImageFileName(idx, "");
    v->SetImageTopText(idx, "");
    v->SetImageInfoText(idx, "");
    v->SetImageBottomText(idx, "");
  }
  // Painting gives each record a cache image, so the cache index refers to a stored entry too.
  v->Paint();
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(v->ImageInfo(i)->image, nullptr);
    ASSERT_NE(v->ImageInfo(i)->cacheImage, nullptr);
  }
  struct Case {
    bool cache;
    size_t field;  // 0 the image index, 4 the cache index
  };
  for (const Case& c : {Case{false, 0}, Case{true, 0}, Case{true, 4}}) {
    for (bool compressed : {false, true}) {
      SCOPED_TRACE(std::string(c.cache ? "cache" : "no cache") + " field " + std::to_string(c.field) +
                   (compressed ? " compressed" : ""));
      TMemoryStream m;
      // The snapshot is always saved plain and without parameters so the fixed offsets hold.
      // Compression is applied after editing.
      v->SaveSnapshot(&m, c.cache, false, false);
      std::string s = Bytes(m);
      // Records sit at the end: with three of 42 bytes, the first begins 126 bytes before the end,
      // right after the 4-byte count 3.
      const size_t rec = c.cache ? 46 : 42, first = s.size() - 3 * rec;
      ASSERT_EQ(std::memcmp(s.data() + first - 4, "\x03\0\0\0", 4), 0);  // the count
      // The third record names the first one's image.
      std::memcpy(&s[first + 2 * rec + c.field], &s[first + c.field], 4);
      if (compressed) s = Compressed(s);
      auto* w = NewMView();
      TVXMemStream in(s.data(), int64_t(s.size()));
      // The load raises on the third record and keeps the first two, with their parameters in
      // step.
      EXPECT_THROW(w->LoadSnapshot(&in), EVXException);
      EXPECT_EQ(w->ImageCount(), 2);
      EXPECT_EQ(w->GetMIO()->ParamsCount(), w->ImageCount());
      // No two kept records may hold the same image or cache handle.
      std::set<const void*> held;
      for (int i = 0; i < w->ImageCount(); ++i) {
        for (const void* h : {w->ImageInfo(i)->image, w->ImageInfo(i)->cacheImage}) {
          if (h != nullptr) {
            EXPECT_TRUE(held.insert(h).second) << i;
          }
        }
      }
      // Deleting records one by one leaves the others' images readable.
      while (w->ImageCount() > 0) {
        // After each deletion and repaint, every remaining image must still report its original
        // width 6.
        w->DeleteImage(0);
        for (int i = 0; i < w->ImageCount(); ++i) EXPECT_EQ(w->GetImageOriginalWidth(i), 6);
        w->Paint();
      }
      delete w;
    }
  }
  delete v;
}

TEST_F(MViewTest, HugeCountsAndLengthsAnywhereInPlainOrCompressedBodiesEndTheLoad) {
  // A small viewer with every kind of record field and parameter streams.
  auto* v = NewMView();
  // Two loaded images with names, a top text, tags 5 and 6 and one checked, plus a record by a
  // path that never loads.
  for (int i = 0; i < 2; ++i) {
    auto b = MViewSolid(3, 2, TRGB{uint8_t(90 * i), 7, 9});
    const int idx = v->AppendImage(b.get());
    v->SetImageFileName(idx, "f" + std::to_string(i));
    v->SetImageTopText(idx, "t");
    v->SetImageTag(idx, 5 + i);
    v->SetChecked(idx, i == 1);
  }
  v->AppendImage("/nowhere/n.png", true, vxdtNone, vxdtNone, vxdtFilename, false);
  v->Paint();
  TMemoryStream m;
  v->SaveSnapshot(&m, true, false, true);
  const std::string good = Bytes(m);
  // Every place among the cell fields and the first store's header, and
  // seeded places further on (stores, records, parameter streams).
  std::vector<size_t> places;
  // Every offset in the first 60 body bytes, plus 100 seeded offsets beyond them. The upper bound
  // leaves room for the 4 bytes written.
  for (size_t at = 19; at < 19 + 60; ++at) places.push_back(at);
  std::mt19937 rng(123);
  for (int k = 0; k < 100; ++k) places.push_back(19 + 60 + rng() % (good.size() - 19 - 60 - 4));
  // One viewer serves all loads, so each failed or partial load must leave it usable for the next.
  auto* w = NewMView();
  const int64_t before = PeakKiB();
  int loaded = 0, raised = 0;
  // Each value is written little-endian. 0x7fffffff is the largest int32, 0x00100000 is 1048576
  // and 0xfffffff0 reads as -16 signed. 3 values x 160 places x 2 forms make 960 loads.
  for (uint32_t value : {0x7fffffffu, 0x00100000u, 0xfffffff0u}) {
    for (size_t at : places) {
      std::string s = good;
      for (int k = 0; k < 4; ++k) s[at + size_t(k)] = char(value >> (8 * k));
      for (bool compressed : {false, true}) {
        const std::string in = compressed ? Compressed(s) : s;
        TVXMemStream st(in.data(), int64_t(in.size()));
        try {
          if (w->LoadSnapshot(&st)) ++loaded;
        } catch (const EVXException&) {
          ++raised;
        }
        // After every load, whether kept or raised, the parameter list matches the image list.
        ASSERT_EQ(w->GetMIO()->ParamsCount(), w->ImageCount()) << at;
      }
    }
  }
  // Both loaded and raised must occur, so both paths ran. Peak growth must stay under 512 MiB,
  // while a count of 0x7fffffff store entries at 56 bytes each would claim about 120 GB.
  EXPECT_GT(raised, 0);
  EXPECT_GT(loaded, 0);
  // No value was taken as a size to allocate: the peak grew by far less
  // than any of them claims.
  EXPECT_LT(PeakKiB() - before, int64_t(512) * 1024);
  delete w;
  delete v;
}
