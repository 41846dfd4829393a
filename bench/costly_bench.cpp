// Inputs whose cost could far exceed their size: each is made here at two
// sizes (the second about twice the first) and read as its reader reads it.
// Prints, per input, both sizes in bytes and times in milliseconds and the
// growth of the time against the growth of the size (about 1 when the cost
// follows the input, far more when it multiplies; the crossing bars make a
// region of a quarter of their count squared rectangles, so there 2 follows
// the result's size); the last line reads
// "costly: worst <ms> ms for <n> KB (<input>)".
//
//   bench_costly [runs] [name]   best of runs (default 3) for each input,
//                                only those whose name holds name if given
//   bench_costly seeds DIR       writes the larger input of each with a reader
//                                of its own as the fuzz
//                                seed DIR/<target>/<file> (fuzz/seeds holds
//                                them); the metafile's seed is smaller (60
//                                bars: the import tests flip its every bit),
//                                and so are the module's (64 icons), the
//                                old-style JPEG page's (400 strips), the
//                                tiled page's (2048 rows), the region's
//                                (250 bars), the object block's (64
//                                objects) and the JPEG 2000 stream's of
//                                missing tiles (2048 tiles): a fuzzer grows
//                                its inputs to its largest seed's size
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "bench_util.h"
#include "acquire/media_source.h"
#include "acquire/twain_engine.h"
#include "core/bitmap.h"
#include "core/limits.h"
#include "core/resextract.h"
#include "core/startup.h"
#include "core/streams.h"
#include "core/zstreams.h"
#include "formats/dicom.h"
#include "formats/jpeg2000.h"
#include "formats/psd.h"
#include "core/layer.h"
#include "formats/tiff_pages.h"
#include "formats/tiffhandler.h"
#include "io/params.h"
#include "io/vexlaneio.h"
#include "mview/vexlanemview.h"
#include "vect/vexlanevect.h"
#include "view/vexlaneview.h"
#include "winui/gdi.h"
#include "winui/metafile.h"

namespace {

using TBytes = std::vector<uint8_t>;

void Put16(TBytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(TBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void Set32(TBytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void Append(TBytes& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }

// DICOM: sequences nested Depth deep, each of a defined length that covers
// only the header of its one item, an item of undefined length that never
// ends (explicit little-endian).
TBytes NestedDicom(int Depth) {
  const auto element = [](uint16_t g, uint16_t e, const char* vr, const TBytes& v) {
    TBytes b;
    Put16(b, g);
    Put16(b, e);
    Append(b, vr);
    if (std::strcmp(vr, "SQ") == 0) {
      Put16(b, 0);
      Put32(b, 8);
    } else {
      Put16(b, uint32_t(v.size()));
    }
    b.insert(b.end(), v.begin(), v.end());
    return b;
  };
  std::function<TBytes(int)> nest = [&](int d) -> TBytes {
    if (d == 0) return element(0x10, 0x10, "PN", {'A', 'B'});
    TBytes item;
    Put16(item, 0xFFFE);
    Put16(item, 0xE000);
    Put32(item, 0xFFFFFFFF);
    const TBytes inner = nest(d - 1);
    item.insert(item.end(), inner.begin(), inner.end());
    TBytes out = element(0x08, 0x1115, "SQ", item);
    const TBytes tail = element(0x10, 0x20, "LO", {'X', 'Y'});
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
  };
  TBytes f(128, 0);
  Append(f, "DICM");
  const std::string ts("1.2.840.10008.1.2.1\0", 20);
  const TBytes meta = element(2, 0x10, "UI", TBytes(ts.begin(), ts.end()));
  f.insert(f.end(), meta.begin(), meta.end());
  const TBytes body = nest(Depth);
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

// A little-endian TIFF directory of (code, type, count, value) entries at the
// end of B; the link to the next directory is 0. Returns its position.
struct TEntry {
  uint16_t Code, Type;
  uint32_t Count, Value;
};
uint32_t AddIFD(TBytes& B, std::vector<TEntry> E) {
  std::sort(E.begin(), E.end(), [](const TEntry& a, const TEntry& b) { return a.Code < b.Code; });
  if (B.size() & 1) B.push_back(0);
  const uint32_t at = uint32_t(B.size());
  Put16(B, uint32_t(E.size()));
  for (const TEntry& e : E) {
    Put16(B, e.Code);
    Put16(B, e.Type);
    Put32(B, e.Count);
    if (e.Type == 3 && e.Count == 1) {
      Put16(B, e.Value);
      Put16(B, 0);
    } else {
      Put32(B, e.Value);
    }
  }
  Put32(B, 0);
  return at;
}
TBytes TiffHeader() { return TBytes{'I', 'I', 42, 0, 8, 0, 0, 0}; }
uint32_t AddLongs(TBytes& B, const std::vector<uint32_t>& V) {
  if (B.size() & 1) B.push_back(0);
  const uint32_t at = uint32_t(B.size());
  for (uint32_t v : V) Put32(B, v);
  return at;
}

// TIFF: one page whose EXIF directory links four times (the EXIF, GPS,
// interoperability and SubIFDs tags) to the same sub-directory, which links
// four times to the next, Levels deep.
TBytes SharedSubDirectories(int Levels) {
  TBytes b = TiffHeader();
  const size_t page = b.size();
  b.resize(page + 2 + 4 * 12 + 4, 0);  // room for the page
  uint32_t below = AddIFD(b, {{0x0100, 3, 1, 1}});
  for (int level = 0; level < Levels; ++level)
    below = AddIFD(b, {{330, 4, 1, below}, {34665, 4, 1, below}, {34853, 4, 1, below}, {40965, 4, 1, below}});
  TBytes first;
  AddIFD(first, {{256, 3, 1, 1}, {257, 3, 1, 1}, {258, 3, 1, 8}, {34665, 4, 1, below}});
  std::copy(first.begin(), first.end(), b.begin() + long(page));
  return b;
}

// TIFF: old-style JPEG page of Strips strips of one row each, whose shared
// interchange stream is a whole 256 x 256 progressive picture.
TBytes OldJpegStrips(const TBytes& Jpeg, int Strips) {
  TBytes b = TiffHeader();
  b.resize(64, 0);
  const uint32_t jpeg = uint32_t(b.size());
  b.insert(b.end(), Jpeg.begin(), Jpeg.end());
  const uint32_t offsets = AddLongs(b, std::vector<uint32_t>(size_t(Strips), jpeg));
  const uint32_t counts = AddLongs(b, std::vector<uint32_t>(size_t(Strips), 1));
  const uint32_t bits = AddLongs(b, {0x00080008, 0x00000008});
  const uint32_t ifd = AddIFD(b, {{256, 4, 1, 256},
                                  {257, 4, 1, uint32_t(Strips)},
                                  {258, 3, 3, bits},
                                  {259, 3, 1, 6},
                                  {262, 3, 1, 6},
                                  {273, 4, uint32_t(Strips), offsets},
                                  {277, 3, 1, 3},
                                  {278, 4, 1, 1},
                                  {279, 4, uint32_t(Strips), counts},
                                  {513, 4, 1, jpeg},
                                  {514, 4, 1, uint32_t(Jpeg.size())}});
  Set32(b, 4, ifd);
  return b;
}

// TIFF: a 16-pixel-wide RGB page Rows high in LZW tiles of 16 rows and
// 65536 columns, every tile the same few bytes.
TBytes WideTiles(int Rows) {
  TBytes b = TiffHeader();
  const uint32_t data = uint32_t(b.size());
  const uint8_t lzw[] = {0x80, 0x00, 0x20, 0x20};  // clear, then end of information
  b.insert(b.end(), lzw, lzw + sizeof lzw);
  const uint32_t tiles = uint32_t((Rows + 15) / 16);
  const uint32_t offsets = AddLongs(b, std::vector<uint32_t>(tiles, data));
  const uint32_t counts = AddLongs(b, std::vector<uint32_t>(tiles, uint32_t(sizeof lzw)));
  const uint32_t bits = AddLongs(b, {0x00080008, 0x00000008});
  const uint32_t ifd = AddIFD(b, {{256, 4, 1, 16},
                                  {257, 4, 1, uint32_t(Rows)},
                                  {258, 3, 3, bits},
                                  {259, 3, 1, 5},
                                  {262, 3, 1, 2},
                                  {277, 3, 1, 3},
                                  {322, 4, 1, 65536},
                                  {323, 4, 1, 16},
                                  {324, 4, tiles, offsets},
                                  {325, 4, tiles, counts}});
  Set32(b, 4, ifd);
  return b;
}

// RGNDATA of Bars horizontal and Bars vertical bars crossing one another.
TBytes CrossingBars(int Bars) {
  TBytes b;
  const uint32_t n = uint32_t(2 * Bars);
  Put32(b, 32);
  Put32(b, 1);  // RDH_RECTANGLES
  Put32(b, n);
  Put32(b, n * 16);
  for (int i = 0; i < 4; ++i) Put32(b, 0);
  const int32_t extent = 4 * Bars;
  for (int i = 0; i < Bars; ++i) {
    for (int32_t v : {0, 4 * i, extent, 4 * i + 2}) Put32(b, uint32_t(v));
    for (int32_t v : {4 * i, 0, 4 * i + 2, extent}) Put32(b, uint32_t(v));
  }
  return b;
}

// An enhanced metafile selecting the crossing bars as its clip region.
TBytes ClipMetafile(int Bars) {
  const TBytes rgn = CrossingBars(Bars);
  TBytes b;
  // EMR_HEADER
  Put32(b, 1);
  Put32(b, 88);
  for (int32_t v : {0, 0, 4 * Bars, 4 * Bars}) Put32(b, uint32_t(v));        // bounds
  for (int32_t v : {0, 0, 100 * Bars, 100 * Bars}) Put32(b, uint32_t(v));    // frame (0.01 mm)
  Put32(b, 0x464D4520);
  Put32(b, 0x10000);
  Put32(b, 0);  // bytes, set below
  Put32(b, 3);
  Put16(b, 1);
  Put16(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  for (int32_t v : {4 * Bars, 4 * Bars, 40 * Bars, 40 * Bars}) Put32(b, uint32_t(v));  // device, mm
  // EMR_EXTSELECTCLIPRGN, RGN_COPY
  Put32(b, 75);
  Put32(b, uint32_t(16 + rgn.size()));
  Put32(b, uint32_t(rgn.size()));
  Put32(b, 5);
  b.insert(b.end(), rgn.begin(), rgn.end());
  // EMR_EOF
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(b, v);
  Set32(b, 48, uint32_t(b.size()));
  return b;
}

// An enhanced metafile combining Bars bars, one clip record each, into its
// clip region by exclusive or: horizontal and vertical bars in turn, so the
// region becomes a chequerboard.
TBytes ClipRecordsMetafile(int Bars) {
  TBytes b;
  const int32_t extent = 4 * Bars;
  // EMR_HEADER
  Put32(b, 1);
  Put32(b, 88);
  // A frame of 64 reference pixels (4 a millimetre), whose bars reach far
  // beyond it.
  for (int32_t v : {0, 0, 64, 64}) Put32(b, uint32_t(v));      // bounds
  for (int32_t v : {0, 0, 1600, 1600}) Put32(b, uint32_t(v));  // frame (0.01 mm)
  Put32(b, 0x464D4520);
  Put32(b, 0x10000);
  Put32(b, 0);  // bytes, set below
  Put32(b, uint32_t(Bars + 2));
  Put16(b, 1);
  Put16(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  for (int32_t v : {1000, 1000, 250, 250}) Put32(b, uint32_t(v));  // device, mm
  for (int i = 0; i < Bars; ++i) {
    // EMR_EXTSELECTCLIPRGN, RGN_XOR, one rectangle
    Put32(b, 75);
    Put32(b, 16 + 48);
    Put32(b, 48);
    Put32(b, 3);
    for (uint32_t v : {32u, 1u, 1u, 16u, 0u, 0u, 0u, 0u}) Put32(b, v);
    const int32_t at = 4 * (i / 2);
    const bool across = i % 2 == 0;
    for (int32_t v : {across ? 0 : at, across ? at : 0, across ? extent : at + 2, across ? at + 2 : extent})
      Put32(b, uint32_t(v));
  }
  // EMR_EOF
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(b, v);
  Set32(b, 48, uint32_t(b.size()));
  return b;
}

// A PE module (data only) holding Icons icon resources and groups of eight
// frames naming them, group i icons 8i + 1 to 8i + 8, behind as many types of
// no resource as there are groups. With SharedFrames, the Groups groups are
// one directory of SharedFrames entries instead, each group's data the same
// bytes.
TBytes IconModule(int Icons, int Groups = 0, int SharedFrames = 0) {
  if (SharedFrames == 0) Groups = Icons / 8;
  TBytes f(0x200, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Set32(f, 0x3C, 0x80);
  const size_t pe = 0x80;
  std::memcpy(&f[pe], "PE\0\0", 4);
  f[pe + 4] = 0x4C;  // i386
  f[pe + 5] = 0x01;
  f[pe + 6] = 1;     // one section
  f[pe + 20] = 224;  // optional header size
  const size_t opt = pe + 24;
  f[opt] = 0x0B;
  f[opt + 1] = 0x01;
  Set32(f, opt + 92, 16);  // data directories
  const uint32_t rva = 0x1000;
  Set32(f, opt + 96 + 16, rva);
  const size_t sec = opt + 224;
  std::memcpy(&f[sec], ".rsrc", 5);
  // The resource section: root, the two types' name directories, one
  // language directory and data entry per resource, then the data.
  TBytes r;
  const auto dir = [&](uint32_t Entries) {
    const uint32_t at = uint32_t(r.size());
    r.resize(r.size() + 16 + 8 * size_t(Entries), 0);
    r[at + 14] = uint8_t(Entries);
    r[at + 15] = uint8_t(Entries >> 8);
    return at;
  };
  const auto entry = [&](uint32_t Dir, uint32_t Index, uint32_t Id, uint32_t Target) {
    Set32(r, Dir + 16 + 8 * Index, Id);
    Set32(r, Dir + 16 + 8 * Index + 4, Target);
  };
  // Types of no resource stand before the icons and groups, as many as groups.
  const uint32_t root = dir(uint32_t(Groups + 2));
  const uint32_t none = dir(0);
  for (int i = 0; i < Groups; ++i) entry(root, uint32_t(i), uint32_t(1000 + i), none | 0x80000000u);
  const uint32_t icons = dir(uint32_t(Icons)), groups = dir(uint32_t(Groups));
  entry(root, uint32_t(Groups), 3, icons | 0x80000000u);
  entry(root, uint32_t(Groups + 1), 14, groups | 0x80000000u);
  std::vector<uint32_t> dataEntries;
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < (k == 0 ? Icons : Groups); ++i) {
      const uint32_t lang = dir(1);
      entry(k == 0 ? icons : groups, uint32_t(i), uint32_t(i + 1), lang | 0x80000000u);
      const uint32_t data = uint32_t(r.size());
      r.resize(r.size() + 16, 0);
      entry(lang, 0, 0x409, data);
      dataEntries.push_back(data);
    }
  uint32_t shared = 0;
  if (SharedFrames > 0) {
    shared = uint32_t(r.size());
    r.resize(r.size() + 6 + 14 * size_t(SharedFrames), 0);
    r[shared + 2] = 1;
    r[shared + 4] = uint8_t(SharedFrames);
    r[shared + 5] = uint8_t(SharedFrames >> 8);
    for (int j = 0; j < SharedFrames; ++j) {
      const size_t e = shared + 6 + 14 * size_t(j);
      r[e] = r[e + 1] = 16;
      r[e + 12] = uint8_t(j + 1);
      r[e + 13] = uint8_t((j + 1) >> 8);
    }
  }
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < (k == 0 ? Icons : Groups); ++i) {
      const uint32_t at = uint32_t(r.size());
      if (k == 1 && SharedFrames > 0) {
        const uint32_t d = dataEntries[size_t(Icons + i)];
        Set32(r, d, rva + shared);
        Set32(r, d + 4, 6 + 14 * uint32_t(SharedFrames));
        continue;
      }
      if (k == 0) {
        r.resize(r.size() + 40, 0);  // a bitmap header
        Set32(r, at, 40);
      } else {
        r.resize(r.size() + 6 + 8 * 14, 0);
        r[at + 2] = 1;
        r[at + 4] = 8;
        for (int j = 0; j < 8; ++j) {
          const size_t e = at + 6 + 14 * size_t(j);
          const int id = 8 * i + j + 1;
          r[e] = r[e + 1] = 16;
          r[e + 12] = uint8_t(id);
          r[e + 13] = uint8_t(id >> 8);
        }
      }
      const uint32_t d = dataEntries[size_t(k == 0 ? i : Icons + i)];
      Set32(r, d, rva + at);
      Set32(r, d + 4, uint32_t(r.size()) - at);
    }
  while (r.size() % 0x200) r.push_back(0);
  Set32(f, opt + 96 + 20, uint32_t(r.size()));
  Set32(f, sec + 8, uint32_t(r.size()));
  Set32(f, sec + 12, rva);
  Set32(f, sec + 16, uint32_t(r.size()));
  Set32(f, sec + 20, 0x200);
  Set32(f, opt + 56, rva + uint32_t(r.size()));  // image size
  f.insert(f.end(), r.begin(), r.end());
  return f;
}

// A J2K code stream whose size marker declares W x H pixels in tiles of
// TileW x TileH over the data of a flat 64 x 64 picture.
TBytes J2KDeclaring(uint32_t W, uint32_t H, uint32_t TileW, uint32_t TileH) {
  TVXBitmap bmp;
  bmp.Allocate(64, 64, vx24RGB);
  bmp.Fill(0x808080);
  TMemoryStream ms;
  TIOParamsVals params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  VXWriteJpeg2000Stream(&ms, &bmp, params, progress, 1);
  TBytes b(static_cast<const uint8_t*>(ms.Memory()), static_cast<const uint8_t*>(ms.Memory()) + ms.Size());
  // SIZ: FF51, Lsiz, Rsiz, Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz.
  for (size_t i = 0; i + 24 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0x51) {
      const std::pair<size_t, uint32_t> fields[] = {{i + 6, W}, {i + 10, H}, {i + 22, TileW}, {i + 26, TileH}};
      for (const auto& [at, v] : fields)
        for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
      break;
    }
  return b;
}

// The J2K code stream of J2KDeclaring made Bytes long by a comment in its
// main header.
TBytes J2KPadded(uint32_t W, uint32_t H, uint32_t TileW, uint32_t TileH, size_t Bytes) {
  TBytes b = J2KDeclaring(W, H, TileW, TileH);
  for (size_t i = 0; i + 4 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0x51) {
      const size_t end = i + 2 + size_t(b[i + 2] << 8 | b[i + 3]);
      const size_t text = Bytes > b.size() + 6 ? std::min<size_t>(Bytes - b.size() - 6, 65531) : 0;
      TBytes com = {0xFF, 0x64, uint8_t((text + 4) >> 8), uint8_t(text + 4), 0, 1};
      com.insert(com.end(), text, 'c');
      b.insert(b.begin() + std::ptrdiff_t(end), com.begin(), com.end());
      break;
    }
  return b;
}

// An MP4 file of one video track of one sample whose chunk-offset table
// declares Entries entries in an atom holding one, padded to Bytes with a
// free atom: the demuxer would make room for every declared entry and read
// up to the end of the file.
// Tracks: Tracks video tracks of one chunk, each sample-size table
// declaring Samples samples of one byte; or, with Runs, one track and Runs
// movie fragments, each run declaring Samples samples that take the
// fragment's defaults. Padded to Bytes with a free atom.
TBytes Mp4ManyTables(int Tracks, int Runs, uint32_t Samples, size_t Bytes);

TBytes Mp4DeclaringChunks(uint32_t Entries, size_t Bytes) { return Mp4ManyTables(-int(Entries), 0, 0, Bytes); }

// Entries below 0 in Tracks: one track whose chunk-offset table declares
// -Tracks entries (Mp4DeclaringChunks).
TBytes Mp4ManyTables(int Tracks, int Runs, uint32_t Samples, size_t Bytes) {
  const uint32_t Entries = Tracks < 0 ? uint32_t(-int64_t(Tracks)) : 1;
  const int trackCount = Tracks < 0 || Runs > 0 ? 1 : Tracks;
  const auto be = [](TBytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
  };
  const auto atom = [&](const char* Type, const TBytes& Body) {
    TBytes a;
    be(a, uint32_t(Body.size() + 8));
    a.insert(a.end(), Type, Type + 4);
    a.insert(a.end(), Body.begin(), Body.end());
    return a;
  };
  const auto words = [&](std::initializer_list<uint32_t> W) {
    TBytes b;
    for (uint32_t w : W) be(b, w);
    return b;
  };
  const auto cat = [](std::initializer_list<TBytes> Parts) {
    TBytes b;
    for (const TBytes& p : Parts) b.insert(b.end(), p.begin(), p.end());
    return b;
  };
  TBytes entry = words({0, 1});  // reserved, data reference 1
  entry.resize(24, 0);            // pre-defined and reserved
  entry.insert(entry.end(), {0, 64, 0, 48});  // 64 x 48
  const TBytes rest = words({0x480000, 0x480000, 0});
  entry.insert(entry.end(), rest.begin(), rest.end());
  entry.insert(entry.end(), {0, 1});  // one frame a sample
  entry.resize(entry.size() + 32, 0);  // compressor name
  entry.insert(entry.end(), {0, 24, 0xFF, 0xFF});
  const TBytes stbl = atom(
      "stbl", cat({atom("stsd", cat({words({0, 1}), atom("mp4v", entry)})), atom("stts", words({0, 1, 1, 1})),
                   atom("stsc", words({0, 1, 1, 1, 1})),
                   atom("stsz", Tracks > 0 && Runs == 0 ? words({0, 1, Samples}) : words({0, 0, 1, 16})),
                   atom("stco", words({0, Entries, 0}))}));
  TBytes hdlr = words({0, 0});
  hdlr.insert(hdlr.end(), {'v', 'i', 'd', 'e'});
  hdlr.resize(hdlr.size() + 13, 0);
  const TBytes mdia = atom(
      "mdia", cat({atom("mdhd", words({0, 0, 0, 25, 1, 0})), atom("hdlr", hdlr),
                   atom("minf", cat({atom("vmhd", words({1, 0, 0})),
                                     atom("dinf", atom("dref", cat({words({0, 1}), atom("url ", words({1}))}))),
                                     stbl}))}));
  TBytes tkhd = words({3, 0, 0, 1, 0, 1});
  tkhd.resize(tkhd.size() + 52, 0);
  tkhd.insert(tkhd.end(), {0, 64, 0, 0, 0, 48, 0, 0});
  TBytes mvhd = words({0, 0, 0, 25, 1, 0x10000, 0x1000000});
  mvhd.resize(mvhd.size() + 72, 0);
  TBytes tracks;
  for (int t = 0; t < trackCount; ++t) {
    TBytes own = tkhd;
    for (int k = 0; k < 4; ++k) own[12 + size_t(k)] = uint8_t(uint32_t(t + 1) >> (24 - 8 * k));  // track ID
    tracks = cat({tracks, atom("trak", cat({atom("tkhd", own), mdia}))});
  }
  const TBytes mvex = Runs > 0 ? atom("mvex", atom("trex", words({0, 1, 1, 1, 1, 0}))) : TBytes{};
  TBytes f = cat({atom("ftyp", cat({TBytes{'i', 's', 'o', 'm'}, words({0x200}), TBytes{'i', 's', 'o', 'm'}})),
                  atom("moov", cat({atom("mvhd", mvhd), tracks, mvex}))});
  for (int r = 0; r < Runs; ++r)
    f = cat({f, atom("moof", cat({atom("mfhd", words({0, uint32_t(r + 1)})),
                                  atom("traf", cat({atom("tfhd", words({0x020000, 1})), atom("trun", words({0, Samples}))}))}))});
  f = cat({f, atom("mdat", TBytes(16, 0))});
  if (Bytes > f.size() + 8) f = cat({f, atom("free", TBytes(Bytes - f.size() - 8, 0))});
  return f;
}

// A GIF of Frames frames of one pixel (and a comment making it Bytes long)
// on a logical screen of about 40000 pixels a byte: within what the whole
// file could code, far beyond what its frames cover.
TBytes ScreenGif(int Frames, size_t Bytes) {
  const uint32_t side = uint32_t(std::sqrt(double(Bytes) * 40000));
  TBytes f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(side), uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8),
              0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  const size_t frames = size_t(Frames) * 23 + 1;
  size_t text = Bytes > f.size() + frames + 3 ? Bytes - f.size() - frames - 3 : 0;
  f.insert(f.end(), {0x21, 0xFE});
  while (text > 0) {
    const size_t n = std::min<size_t>(text, 255);
    f.push_back(uint8_t(n));
    f.insert(f.end(), n, 'c');
    text -= std::min(text, n + 1);
  }
  f.push_back(0);
  for (int i = 0; i < Frames; ++i)
    f.insert(f.end(), {0x21, 0xF9, 4, 0x04, 1, 0, 0, 0, 0x2C, uint8_t(i & 3), 0, uint8_t((i >> 2) & 3), 0, 1, 0, 1, 0, 0,
                       2, 2, 0x4C, 0x01, 0});
  f.push_back(0x3B);
  return f;
}

// A GIF of two frames as large as its Side x Side screen, each with just the
// image data a frame of that size needs to be taken as whole (a byte for
// every 43680 pixels: 2730 for a code of 12 bits, times sixteen).
TBytes ScreenSizedFramesGif(uint32_t Side) {
  TBytes f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(Side), uint8_t(Side >> 8), uint8_t(Side), uint8_t(Side >> 8),
              0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  const size_t data = size_t((uint64_t(Side) * Side + 43679) / 43680);
  for (int i = 0; i < 2; ++i) {
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(Side), uint8_t(Side >> 8), uint8_t(Side), uint8_t(Side >> 8), 0, 2});
    for (size_t left = data; left > 0;) {
      const size_t n = std::min<size_t>(left, 255);
      f.push_back(uint8_t(n));
      f.insert(f.end(), n, 0);  // codes of index 0
      left -= n;
    }
    f.push_back(0);
  }
  f.push_back(0x3B);
  return f;
}

// A GIF of Frames frames of 1000 x 1000 (each with the 23 bytes of image
// data a frame that large needs) on the largest screen the whole file
// allows (43680 pixels a byte of it): every frame the thumbnail viewer
// shows is a picture of the whole screen.
TBytes LargeFramesOnLargestScreenGif(int Frames) {
  TBytes frames;
  for (int i = 0; i < Frames; ++i) {
    frames.insert(frames.end(), {0x21, 0xF9, 4, 0x04, 1, 0, 0, 0, 0x2C, 0, 0, 0, 0, 0xE8, 3, 0xE8, 3, 0, 2, 21});
    frames.insert(frames.end(), 21, 0);
    frames.push_back(0);
  }
  const size_t bytes = 19 + frames.size() + 1;
  const uint32_t side = std::min<uint32_t>(65535, uint32_t(std::sqrt(double(bytes) * 43680)));
  TBytes f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(side), uint8_t(side >> 8), uint8_t(side), uint8_t(side >> 8),
              0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  f.insert(f.end(), frames.begin(), frames.end());
  f.push_back(0x3B);
  return f;
}

// A GIF animation of Frames frames of one pixel (23 bytes each): each frame
// shown in the thumbnail viewer once read and composed every frame before it.
TBytes ManyFrameGif(int Frames) {
  TBytes f = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
  for (int i = 0; i < Frames; ++i)
    f.insert(f.end(), {0x21, 0xF9, 4, 0x04, 1, 0, 0, 0, 0x2C, uint8_t(i & 3), 0, uint8_t((i >> 2) & 3), 0, 1, 0, 1, 0, 0,
                       2, 2, 0x4C, 0x01, 0});
  f.push_back(0x3B);
  return f;
}

// An object block (version "U") of Count small boxes in its compressed
// section: about 90 bytes a record, which compress a thousandfold.
TBytes ManySmallObjects(int Count) {
  TBytes record;
  Put32(record, 0);  // handle
  for (uint32_t v : {1u, 2u, 30u, 40u}) Put32(record, v);
  record.push_back(2);  // box
  record.push_back(0);  // aspect ratio
  record.push_back(0);  // blend operation
  Put32(record, 0);     // layer
  record.push_back(0);  // shadow off, radius, offsets
  for (int i = 0; i < 8; ++i) record.push_back(0);
  Put32(record, 0), Put32(record, 0);
  Put32(record, 0), record.push_back(0), record.push_back(0), record.push_back(0);  // intensity, colour
  Put32(record, 0);  // name
  Put32(record, 0), Put32(record, 0xFF);  // ID, pen colour
  record.push_back(0), Put32(record, 1);  // pen style, width
  Put32(record, 0), record.push_back(1);  // brush colour, clear
  record.push_back(0x0B);  // selectable, moveable, visible
  Put32(record, 255), record.push_back(0), record.push_back(0);  // transparency, highlight, font quality
  Put32(record, 0);     // user data
  record.push_back(1);  // text editable
  TMemoryStream section;
  {
    TVXCompressionStream z(&section);
    const uint32_t n = uint32_t(Count);
    const uint8_t count[4] = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
    z.Write(count, 4);
    for (int i = 0; i < Count; ++i) z.Write(record.data(), int64_t(record.size()));
  }
  TBytes b;
  Append(b, "VXVU");
  Put32(b, 0);
  for (int i = 0; i < 6; ++i) b.push_back(0);
  b.push_back(0xF0), b.push_back(0x3F);  // scale 1.0
  Put32(b, 0);  // no pictures
  const auto* z = static_cast<const uint8_t*>(section.Memory());
  b.insert(b.end(), z, z + section.Size());
  return b;
}

TBytes SmallJpeg() {
  TVXBitmap bmp;
  bmp.Allocate(256, 256, vx24RGB);
  vxbench::PaintPhoto(bmp);
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  io.Params().SetJPEG_Quality(90);
  io.Params().SetJPEG_Progressive(true);
  TMemoryStream ms;
  io.SaveToStreamJpeg(&ms);
  return TBytes(static_cast<const uint8_t*>(ms.Memory()), static_cast<const uint8_t*>(ms.Memory()) + ms.Size());
}

// A layers stream of Layers layers that all name one zlib-compressed image
// of 2000 x 2000 pixels (12 MB decoded, 12 KB stored).
TBytes LayersNamingOneImage(int Layers) {
  TVXBitmap bmp;
  bmp.Allocate(2000, 2000, vx24RGB);
  bmp.Fill(0);
  TMemoryStream raw;
  bmp.SaveRAWToBufferOrStream(nullptr, &raw, true);
  uLongf len = compressBound(uLong(raw.Size()));
  TBytes z(len);
  compress2(z.data(), &len, static_cast<const Bytef*>(raw.Memory()), uLong(raw.Size()), Z_DEFAULT_COMPRESSION);
  z.resize(len);
  TBytes b;
  Append(b, "VEXLANELAYERS");
  Put32(b, 2);                   // version
  Put32(b, uint32_t(-1));        // zlib images
  Put32(b, uint32_t(Layers));
  const uint32_t image = uint32_t(25 + 43 * Layers);
  for (int i = 0; i < Layers; ++i) {
    const size_t at = b.size();
    b.resize(at + 35, 0);       // the version-2 fields
    b[at] = 1;                  // visible
    Set32(b, at + 2, 255);      // transparency
    Put32(b, image);            // the image's position
    Put32(b, 0);
  }
  Put32(b, uint32_t(z.size()));
  b.insert(b.end(), z.begin(), z.end());
  return b;
}

void LoadTIFF(const TBytes& f) {
  TVXBitmap bmp;
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  TVXMemStream in(f.data(), int64_t(f.size()));
  io.LoadFromStreamTIFF(&in);
}

// A TWAIN memory strip as a source hands it over: the image's width and
// height, then the strip's Columns, Rows, YOffset and BytesPerRow (32 bits
// each, little-endian) and its bytes. The strip declares 2^31 rows above the
// image and then the image's rows, all reading its one row of bytes (no row
// length): only the image's rows may cost anything.
TBytes SkippedRowsStrip(int Width) {
  TBytes b;
  const uint32_t height = 64;
  Put32(b, uint32_t(Width));
  Put32(b, height);
  Put32(b, uint32_t(Width));
  Put32(b, 0x80000000u + height);
  Put32(b, 0x80000000u);  // YOffset -2^31
  Put32(b, 0);
  for (int x = 0; x < Width; ++x) b.push_back(uint8_t(x));
  return b;
}

void CopyStrip(const TBytes& f) {
  if (f.size() < 24) return;
  auto u32 = [&](size_t at) {
    return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 | uint32_t(f[at + 3]) << 24;
  };
  TVXBitmap bmp;
  bmp.Allocate(int32_t(u32(0)), int32_t(u32(4)), vx8g);
  tgrec r;
  VXTW_InitRecord(r);
  r.NativePixelFormat = true;
  TW_IMAGEINFO info{};
  info.BitsPerPixel = 8;
  TW_IMAGEMEMXFER s{};
  s.Columns = u32(8);
  s.Rows = u32(12);
  s.YOffset = u32(16);
  s.BytesPerRow = u32(20);
  s.BytesWritten = uint32_t(f.size() - 24);
  s.Memory.TheMem = const_cast<uint8_t*>(f.data() + 24);
  s.Memory.Length = s.BytesWritten;
  CopyBuffer(r, &bmp, info, false, s);
}

// An interlaced RGBA PNG of Side x Side whose image data is the start of
// its rows (all zero), deflated until it holds about Bytes and cut there;
// and an icon whose one entry is such a file.
void PutPngChunk(TBytes& f, const char* Type, const TBytes& Data) {
  auto be32 = [&](uint32_t v) {
    for (int i = 3; i >= 0; --i) f.push_back(uint8_t(v >> (8 * i)));
  };
  be32(uint32_t(Data.size()));
  const size_t at = f.size();
  f.insert(f.end(), Type, Type + 4);
  f.insert(f.end(), Data.begin(), Data.end());
  be32(uint32_t(crc32(0, f.data() + at, uInt(f.size() - at))));
}

TBytes PngRowsCut(uint32_t Side, size_t Bytes) {
  TBytes ihdr;
  for (int k = 0; k < 2; ++k)
    for (int i = 3; i >= 0; --i) ihdr.push_back(uint8_t(Side >> (8 * i)));
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 1});
  z_stream z{};
  deflateInit(&z, 9);
  TBytes data, rows(size_t(Side * 4 + 1) * 64, 0), out(65536);
  auto put = [&](const TBytes& In, int Flush) {
    z.next_in = const_cast<Bytef*>(In.data());
    z.avail_in = uInt(In.size());
    do {
      z.next_out = out.data();
      z.avail_out = uInt(out.size());
      deflate(&z, Flush);
      data.insert(data.end(), out.begin(), out.end() - z.avail_out);
    } while (z.avail_out == 0);
  };
  while (data.size() < Bytes) put(rows, Z_NO_FLUSH);
  put({}, Z_SYNC_FLUSH);
  deflateEnd(&z);
  TBytes f = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutPngChunk(f, "IHDR", ihdr);
  PutPngChunk(f, "IDAT", data);
  PutPngChunk(f, "IEND", {});
  return f;
}

TBytes IconOfPng(const TBytes& Png) {
  TBytes f = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
  Put32(f, uint32_t(Png.size()));
  Put32(f, 22);
  f.insert(f.end(), Png.begin(), Png.end());
  return f;
}

// Loads the bytes through the I/O component (PNG or icon).
void LoadPngOrIcon(const TBytes& f, bool Icon) {
  TVXMemStream in(f.data(), int64_t(f.size()));
  TVexlaneIO io;
  try {
    if (Icon)
      io.LoadFromStreamICO(&in);
    else
      io.LoadFromStreamPNG(&in);
  } catch (const EVXLoadLimitExceeded&) {
    // Refused by the load limit.
  }
}

struct TCase {
  const char* Name;
  const char* Seed;  // target/file under fuzz/seeds (none: no reader of its own)
  int SeedSize;      // the seed's argument of Make when not the larger input's
  std::function<TBytes(int)> Make;  // the input at step 1 and 2 (about twice as large)
  std::function<void(const TBytes&)> Read;
};

// ---- The BMP, PCX, Targa, PNM, WBMP, JPEG, metafile and composed GIF
// loads. Step 1 is a file of about 50 KB, step 2 about 100 KB, each
// declaring as large a picture as its data may pass for (twice as many
// pixels at step 2) within the default load limit; each is loaded through
// the I/O component as its type.

// An RLE8 BMP of Side x Side whose Bytes of data draw full rows of white in
// runs of 255 pixels (an end of line after each row) and end there.
TBytes RleBmp(size_t Bytes) {
  const uint32_t side = uint32_t(std::sqrt(double(Bytes) * 2048 * 0.97));
  TBytes row;
  for (uint32_t x = 0; x < side; x += 255) row.insert(row.end(), {uint8_t(std::min<uint32_t>(255, side - x)), 1});
  row.insert(row.end(), {0, 0});
  TBytes data;
  while (data.size() + row.size() <= Bytes) data.insert(data.end(), row.begin(), row.end());
  TBytes b = {'B', 'M'};
  const uint32_t off = 14 + 40 + 256 * 4;
  Put32(b, off + uint32_t(data.size()));
  Put32(b, 0);
  Put32(b, off);
  for (uint32_t v : {40u, side, side}) Put32(b, v);
  Put16(b, 1);
  Put16(b, 8);
  for (uint32_t v : {1u, uint32_t(data.size()), 2835u, 2835u, 256u, 0u}) Put32(b, v);
  Put32(b, 0);
  Put32(b, 0x00FFFFFF);
  b.resize(off, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

// A run-length PCX of Planes planes of Bits (1 x 4: sixteen colours, 8 x 1:
// the palette at the end) whose Bytes of data are runs of 63 bytes of 0xFF;
// index 0 is grey, so the rows past the data take its colour.
TBytes RlePcx(size_t Bytes, int Bits, int Planes) {
  const double perPixel = double(Bits) * Planes / 8;
  uint32_t side = uint32_t(std::sqrt(double(Bytes) * 512 / perPixel));
  side -= side % 16;
  TBytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = uint8_t(Bits);
  const uint32_t bounds[6] = {0, 0, side - 1, side - 1, 72, 72};
  for (int i = 0; i < 6; ++i) b[4 + 2 * i] = uint8_t(bounds[i]), b[5 + 2 * i] = uint8_t(bounds[i] >> 8);
  for (int i = 0; i < 48; ++i) b[16 + i] = i < 3 ? 90 : 255;
  b[65] = uint8_t(Planes);
  const uint32_t line = (side * uint32_t(Bits) + 15) / 16 * 2;
  b[66] = uint8_t(line), b[67] = uint8_t(line >> 8), b[68] = 1;
  for (size_t i = 0; i < Bytes / 2; ++i) b.insert(b.end(), {0xFF, 0xFF});
  if (Bits == 8) {
    b.push_back(12);
    for (int i = 0; i < 768; ++i) b.push_back(i < 3 ? 90 : 255);
  }
  return b;
}

// A run-length colour-mapped Targa whose map has an alpha byte (so the load
// makes an alpha mask), Bytes of runs of 128 pixels.
TBytes RleTga(size_t Bytes) {
  const uint32_t side = uint32_t(std::sqrt(double(Bytes) * 2048));
  TBytes b = {0, 1, 9};
  Put16(b, 0);
  Put16(b, 256);
  b.push_back(32);
  for (uint32_t v : {0u, 0u, side, side}) Put16(b, v);
  b.push_back(8);
  b.push_back(8);
  for (int i = 0; i < 256; ++i) b.insert(b.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 128});
  for (size_t i = 0; i < Bytes / 2; ++i) b.insert(b.end(), {0xFF, 7});
  return b;
}

// A binary PBM (P4) or a WBMP of Bytes of pixel data, as large as sixteen
// times its data (what a truncated file may declare).
TBytes BitsFile(size_t Bytes, bool Wbmp) {
  uint32_t side = uint32_t(std::sqrt(double(Bytes) * 16 * 8));
  side -= side % 8;
  TBytes b;
  if (Wbmp) {
    b = {0, 0};
    for (uint32_t v : {side, side}) {
      TBytes groups;
      do {
        groups.insert(groups.begin(), uint8_t((v & 0x7F) | (groups.empty() ? 0 : 0x80)));
        v >>= 7;
      } while (v != 0);
      b.insert(b.end(), groups.begin(), groups.end());
    }
  } else {
    Append(b, "P4\n" + std::to_string(side) + " " + std::to_string(side) + "\n");
  }
  b.insert(b.end(), Bytes, 0x55);
  return b;
}

// A JPEG of Side x Side pixels: the library's 16 x 16 picture with its
// frame header changed and as much coded data as the reader asks of such a
// frame (zero bytes, a byte for every 16 blocks, at the end of its last
// scan), the least a file declaring that frame may hold.
TBytes DeclaredJpeg(const TBytes& Small, uint32_t Side) {
  TBytes j = Small;
  int64_t blocks = 0;
  for (size_t i = 2; i + 9 < j.size();) {
    if (j[i + 1] == 0xC0 || j[i + 1] == 0xC2) {
      j[i + 5] = uint8_t(Side >> 8), j[i + 6] = uint8_t(Side), j[i + 7] = uint8_t(Side >> 8), j[i + 8] = uint8_t(Side);
      // The blocks of every component: its share of the largest sampling.
      const int n = j[i + 9];
      int hmax = 1, vmax = 1;
      for (int c = 0; c < n; ++c) {
        hmax = std::max(hmax, j[i + 11 + 3 * c] >> 4);
        vmax = std::max(vmax, j[i + 11 + 3 * c] & 15);
      }
      for (int c = 0; c < n; ++c) {
        const int64_t h = j[i + 11 + 3 * c] >> 4, v = j[i + 11 + 3 * c] & 15;
        blocks += (int64_t(Side) * h + 8 * hmax - 1) / (8 * hmax) * ((int64_t(Side) * v + 8 * vmax - 1) / (8 * vmax));
      }
      break;
    }
    i += 2 + (size_t(j[i + 2]) << 8 | j[i + 3]);
  }
  size_t eoi = j.size();
  while (eoi >= 2 && !(j[eoi - 2] == 0xFF && j[eoi - 1] == 0xD9)) --eoi;
  j.insert(j.begin() + std::ptrdiff_t(eoi - 2), size_t(blocks / 16 + 64), 0);
  return j;
}

TBytes SmallJpegOf(bool Progressive, bool Subsampled) {
  TVXBitmap bmp;
  bmp.Allocate(16, 16, vx24RGB);
  vxbench::PaintPhoto(bmp);
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  io.Params().SetJPEG_Progressive(Progressive);
  io.Params().SetJPEG_CromaSubsampling(Subsampled ? ioJPEG_HIGH : ioJPEG_NONE);
  TMemoryStream ms;
  io.SaveToStreamJpeg(&ms);
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  TBytes j(p, p + ms.Size());
  size_t soi = 0;
  while (soi + 1 < j.size() && !(j[soi] == 0xFF && j[soi + 1] == 0xD8)) ++soi;
  return TBytes(j.begin() + std::ptrdiff_t(soi), j.end());
}

// A flat 16 x 16 picture as cjpeg codes it with arithmetic coding (Options
// besides), its frame then set to Side x Side; empty when /usr/bin/cjpeg is
// missing or cannot code arithmetically. Such a frame holds a few bytes of
// data whatever its size: the limit alone holds it.
TBytes ArithmeticJpeg(const char* Options, uint32_t Side) {
  const std::string base = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                           "/vx-bench-costly-arith-" + std::to_string(getpid());
  {
    FILE* ppm = std::fopen((base + ".ppm").c_str(), "wb");
    if (!ppm) return {};
    std::fprintf(ppm, "P6\n16 16\n255\n");
    for (int i = 0; i < 16 * 16 * 3; ++i) std::fputc(128, ppm);
    std::fclose(ppm);
  }
  const std::string cmd = "/usr/bin/cjpeg -arithmetic -sample 1x1 " + std::string(Options) + " -outfile " + base +
                          ".jpg " + base + ".ppm 2>/dev/null";
  TBytes j;
  if (std::system(cmd.c_str()) == 0) {
    if (FILE* in = std::fopen((base + ".jpg").c_str(), "rb")) {
      for (int c; (c = std::fgetc(in)) != EOF;) j.push_back(uint8_t(c));
      std::fclose(in);
    }
  }
  std::remove((base + ".ppm").c_str());
  std::remove((base + ".jpg").c_str());
  for (size_t i = 2; i + 9 < j.size();) {
    if (j[i + 1] == 0xC9 || j[i + 1] == 0xCA) {
      j[i + 5] = uint8_t(Side >> 8), j[i + 6] = uint8_t(Side), j[i + 7] = uint8_t(Side >> 8), j[i + 8] = uint8_t(Side);
      return j;
    }
    i += 2 + (size_t(j[i + 2]) << 8 | j[i + 3]);
  }
  return {};
}

// A flat grey HD Photo picture of W x H as the library writes it.
TBytes FlatHdPhoto(int32_t W, int32_t H) {
  TVXBitmap bmp;
  bmp.Allocate(W, H, vx24RGB);
  for (int32_t y = 0; y < H; ++y) std::memset(bmp.ScanLine(y), 128, size_t(W) * 3);
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  TMemoryStream ms;
  io.SaveToStreamHDP(&ms);
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return TBytes(p, p + ms.Size());
}

void LoadHdPhoto(const TBytes& f) {
  TVXMemStream in(f.data(), int64_t(f.size()));
  TVXBitmap bmp;
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  io.LoadFromStreamHDP(&in);
}

// An enhanced metafile of Side x Side pixels (at 96 dpi) of Count
// rectangles, each over all of it (the default pen and brush).
TBytes RectanglesMetafile(int32_t Side, int Count) {
  TBytes b;
  Put32(b, 1);
  Put32(b, 88);
  for (int32_t v : {0, 0, Side - 1, Side - 1}) Put32(b, uint32_t(v));                  // bounds
  for (int32_t v : {0, 0, Side * 2540 / 96, Side * 2540 / 96}) Put32(b, uint32_t(v));  // frame
  Put32(b, 0x464D4520);
  Put32(b, 0x10000);
  Put32(b, 0);  // bytes, set below
  Put32(b, uint32_t(Count + 2));
  Put16(b, 1);
  Put16(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  for (int32_t v : {960, 960, 254, 254}) Put32(b, uint32_t(v));  // device, mm
  for (int i = 0; i < Count; ++i)
    for (int32_t v : {43, 24, -1, -1, Side + 1 + i, Side + 1}) Put32(b, uint32_t(v));
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(b, v);
  Set32(b, 48, uint32_t(b.size()));
  return b;
}

// An enhanced metafile of Side x Side pixels (at 96 dpi) drawing one
// rectangle over all of it, padded by a comment to Bytes.
TBytes SizedMetafile(int32_t Side, size_t Bytes) {
  TBytes b;
  Put32(b, 1);
  Put32(b, 88);
  for (int32_t v : {0, 0, Side - 1, Side - 1}) Put32(b, uint32_t(v));                        // bounds
  for (int32_t v : {0, 0, Side * 2540 / 96, Side * 2540 / 96}) Put32(b, uint32_t(v));        // frame
  Put32(b, 0x464D4520);
  Put32(b, 0x10000);
  Put32(b, 0);  // bytes, set below
  Put32(b, 4);
  Put16(b, 1);
  Put16(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, 0);
  for (int32_t v : {960, 960, 254, 254}) Put32(b, uint32_t(v));  // device, mm
  // EMR_RECTANGLE over the picture, then EMR_GDICOMMENT as padding.
  for (int32_t v : {43, 24, -1, -1, Side + 1, Side + 1}) Put32(b, uint32_t(v));
  const size_t pad = Bytes > b.size() + 32 ? (Bytes - b.size() - 32) / 4 * 4 : 0;
  Put32(b, 70);
  Put32(b, uint32_t(12 + pad));
  Put32(b, uint32_t(pad));
  b.insert(b.end(), pad, 0);
  for (uint32_t v : {14u, 20u, 0u, 16u, 20u}) Put32(b, v);
  Set32(b, 48, uint32_t(b.size()));
  return b;
}

// The LZW codes (2-bit code size) of Pixels pixels of index 2: strings one
// pixel longer each until the table is full, then its longest one again.
TBytes LzwRun(uint64_t Pixels) {
  std::vector<std::pair<uint32_t, int>> codes = {{4, 3}, {2, 3}};
  uint64_t done = 1;
  int width = 3;
  uint32_t next = 6, limit = 8, k = 6;
  bool full = false;
  while (done < Pixels) {
    if (!full) {
      codes.emplace_back(k, width);
      done += k - 4;
      if (++next >= limit) {
        if (width < 12)
          ++width, limit <<= 1;
        else
          full = true;
      }
      ++k;
    } else {
      codes.emplace_back(4095, 12);
      done += 4091;
    }
  }
  codes.emplace_back(5, width);
  TBytes data;
  uint64_t bits = 0;
  int have = 0;
  for (const auto& [c, w] : codes) {
    bits |= uint64_t(c) << have;
    have += w;
    for (; have >= 8; have -= 8, bits >>= 8) data.push_back(uint8_t(bits));
  }
  if (have > 0) data.push_back(uint8_t(bits));
  return data;
}

// Two frames as large as the Side x Side screen, every pixel coded (index 2
// of a four-colour table): the frames, the canvas and the picture of a
// composed load of frame 1.
TBytes CodedFramesGif(uint32_t Side) {
  TBytes f = {'G', 'I', 'F', '8', '9', 'a', uint8_t(Side), uint8_t(Side >> 8), uint8_t(Side), uint8_t(Side >> 8),
              0x81, 0, 0, 0, 0, 0, 255, 255, 255, 10, 90, 200, 200, 90, 10};
  const TBytes lzw = LzwRun(uint64_t(Side) * Side);
  for (int i = 0; i < 2; ++i) {
    f.insert(f.end(), {0x2C, 0, 0, 0, 0, uint8_t(Side), uint8_t(Side >> 8), uint8_t(Side), uint8_t(Side >> 8), 0, 2});
    for (size_t at = 0; at < lzw.size(); at += 255) {
      const size_t n = std::min<size_t>(255, lzw.size() - at);
      f.push_back(uint8_t(n));
      f.insert(f.end(), lzw.begin() + std::ptrdiff_t(at), lzw.begin() + std::ptrdiff_t(at + n));
    }
    f.push_back(0);
  }
  f.push_back(0x3B);
  return f;
}

// Loads a file through the I/O component as its type (GIF: frame 1
// composed), a refusal by the load limit included.
void LoadAs(const TBytes& f, int32_t Type) {
  TVXMemStream in(f.data(), int64_t(f.size()));
  TVXBitmap bmp;
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  try {
    if (Type == 2) {
      io.Params().SetGIF_ImageIndex(1);
      io.LoadFromStreamGIF(&in);
    } else {
      io.LoadFromStreamFormat(&in, Type);
    }
  } catch (const EVXLoadLimitExceeded&) {
    std::printf("  (refused by the load limit)\n");
  }
}

// The group and frame of the last 16 icons of a module written to Scratch.
void FindIconGroups(const TBytes& f, const std::string& Scratch) {
  FILE* out = std::fopen(Scratch.c_str(), "wb");
  if (!out) return;
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  TVXResourceExtractor x(Scratch);
  const int32_t icons = x.IndexOfType("Icon");
  int32_t gt = -1, gi = -1, gf = -1;
  for (int32_t n = std::max(0, x.NamesCount(icons) - 16); n < x.NamesCount(icons); ++n)
    x.GetGroupAndFrame(icons, n, gt, gi, gf);
  std::remove(Scratch.c_str());
}

// ---- TIFF and PSD: pages and layers whose declared size outgrows their data.

// TIFF: one bilevel Group 4 page of Side x Side pixels, every row white and
// coded in one bit (a vertical code against the white row above).
TBytes WhiteGroup4Page(uint32_t Side) {
  TBytes strip((Side + 24 + 7) / 8, 0);
  for (uint32_t i = 0; i < Side; ++i) strip[i >> 3] = uint8_t(strip[i >> 3] | (0x80 >> (i & 7)));
  for (uint32_t k : {Side + 11, Side + 23}) strip[k >> 3] = uint8_t(strip[k >> 3] | (0x80 >> (k & 7)));
  TBytes b = TiffHeader();
  const uint32_t data = uint32_t(b.size());
  b.insert(b.end(), strip.begin(), strip.end());
  const uint32_t ifd = AddIFD(b, {{256, 4, 1, Side},
                                  {257, 4, 1, Side},
                                  {258, 3, 1, 1},
                                  {259, 3, 1, 4},
                                  {262, 3, 1, 0},
                                  {273, 4, 1, data},
                                  {277, 3, 1, 1},
                                  {278, 4, 1, Side},
                                  {279, 4, 1, uint32_t(strip.size())}});
  Set32(b, 4, ifd);
  return b;
}

// TIFF: an 8-bit grey page of 4096 x 65536 pixels (the most the default
// load limit allows at that width) in one Deflate strip whose data hold
// only Rows rows of noise: refused as damaged once its data end, far short
// of a sixteenth of its rows.
TBytes DeflateEndingEarly(int Rows) {
  std::vector<uint8_t> raw(size_t(Rows) * 4096);
  uint32_t x = 12345;
  for (uint8_t& v : raw) {
    x = x * 1103515245u + 12345u;
    v = uint8_t(x >> 24);
  }
  uLongf n = compressBound(uLong(raw.size()));
  TBytes z(n);
  compress2(z.data(), &n, raw.data(), uLong(raw.size()), 6);
  z.resize(n);
  TBytes b = TiffHeader();
  const uint32_t data = uint32_t(b.size());
  b.insert(b.end(), z.begin(), z.end());
  const uint32_t ifd = AddIFD(b, {{256, 4, 1, 4096},
                                  {257, 4, 1, 65536},
                                  {258, 3, 1, 8},
                                  {259, 3, 1, 8},
                                  {262, 3, 1, 1},
                                  {273, 4, 1, data},
                                  {277, 3, 1, 1},
                                  {278, 4, 1, 65536},
                                  {279, 4, 1, uint32_t(z.size())}});
  Set32(b, 4, ifd);
  return b;
}

// PSD: one layer of 512 x 512 pixels in PackBits (rows of one value) whose
// red channel is listed Entries times more, each time with its compression
// word alone (big-endian).
TBytes LayerChannelsWithoutData(int Entries) {
  TBytes b;
  auto be16 = [&](uint32_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  };
  auto be32 = [&](uint32_t v) {
    be16(v >> 16);
    be16(v & 0xFFFF);
  };
  auto patch32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
  };
  const uint32_t side = 512;
  // A channel: compression 1, the rows' byte counts, each row four runs of 128.
  const uint32_t channel = 2 + 2 * side + 8 * side;
  Append(b, "8BPS");
  be16(1);
  be32(0);
  be16(0);
  be16(3);
  be32(1);
  be32(1);
  be16(8);
  be16(3);
  be32(0);  // colour mode data
  be32(0);  // image resources
  const size_t section = b.size();
  be32(0);
  const size_t info = b.size();
  be32(0);
  be16(1);  // one layer
  be32(0);
  be32(0);
  be32(side);
  be32(side);
  be16(uint16_t(3 + Entries));
  for (int c = 0; c < 3; ++c) {
    be16(uint16_t(c));
    be32(channel);
  }
  for (int e = 0; e < Entries; ++e) {
    be16(0);
    be32(2);
  }
  Append(b, "8BIMnorm");
  b.insert(b.end(), {255, 0, 0, 0});
  be32(12);  // extra data: no mask, no blending ranges, an empty name
  be32(0);
  be32(0);
  b.insert(b.end(), {0, 0, 0, 0});
  for (int c = 0; c < 3; ++c) {
    be16(1);
    for (uint32_t y = 0; y < side; ++y) be16(8);
    for (uint32_t y = 0; y < side; ++y)
      for (int k = 0; k < 4; ++k) b.insert(b.end(), {0x81, uint8_t(40 * c)});
  }
  for (int e = 0; e < Entries; ++e) be16(0);
  patch32(info, uint32_t(b.size() - info - 4));
  patch32(section, uint32_t(b.size() - section - 4));
  be16(0);  // the merged image: raw, one pixel
  b.insert(b.end(), {1, 2, 3});
  return b;
}

// A TIFF page through the I/O component, refused or not.
void LoadTIFFWithinLimit(const TBytes& f) {
  try {
    LoadTIFF(f);
  } catch (const EVXLoadLimitExceeded&) {
    // Refused by the load limit, before anything is decoded.
  }
}

void ReadPSDLayers(const TBytes& f) {
  TVXMemStream in(f.data(), int64_t(f.size()));
  TVXBitmap bmp;
  TIOParamsVals params;
  TVXLayerList layers;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  VXReadPSDStream(&in, &bmp, params, progress, true, &layers);
}

}  // namespace

void PlayMetafile(const TBytes& f) {
  HENHMETAFILE m = SetEnhMetaFileBits(UINT(f.size()), f.data());
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 64;
  bi.bmiHeader.biHeight = 64;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  void* bits = nullptr;
  HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bm);
  RECT rc{0, 0, 64, 64};
  if (m) PlayEnhMetaFile(dc, m, &rc);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bm);
  if (m) DeleteEnhMetaFile(m);
}

void ReadJ2K(const TBytes& f) {
  TVXMemStream in(f.data(), int64_t(f.size()));
  TVXBitmap bmp;
  TIOParamsVals params;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  VXReadJpeg2000Stream(&in, &bmp, params, progress, false);
}

// ---- The frames of multi-frame files through a thumbnail viewer of
// thumbnails (frames on demand): frames that name the same bytes decode once,
// a declared frame count counts only the frames the data holds.
namespace {

// A file of these bytes under the scratch name with Ext, every frame of it
// shown by a viewer of thumbnails; a refusal by the load limit ends it.
void ThumbnailsOfFrames(const TBytes& f, const std::string& Scratch, const char* Ext) {
  const std::string file = Scratch + Ext;
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) return;
  std::fwrite(f.data(), 1, f.size(), out);
  std::fclose(out);
  {
    TVexlaneMView v(nullptr);
    v.SetStoreType(vxtThumb);
    try {
      v.LoadFromFileOnDemand(file);
      for (int32_t i = 0; i < v.ImageCount(); ++i) v.LoadImageNow(i);
    } catch (const EVXLoadLimitExceeded&) {
      std::printf("  (refused by the load limit)\n");
    }
  }
  std::remove(file.c_str());
}

// DICOM: 16 x 16 grey frames, NumberOfFrames 1000000, data for Frames.
TBytes DicomDeclaringMillionFrames(int Frames) {
  TBytes b(128, 0);
  Append(b, "DICM");
  const auto element = [&](uint16_t g, uint16_t e, const char* vr, const TBytes& v) {
    Put16(b, g);
    Put16(b, e);
    Append(b, vr);
    if (std::strcmp(vr, "OB") == 0) {
      Put16(b, 0);
      Put32(b, uint32_t(v.size()));
    } else {
      Put16(b, uint32_t(v.size()));
    }
    b.insert(b.end(), v.begin(), v.end());
  };
  const std::string ts("1.2.840.10008.1.2.1\0", 20);
  element(2, 0x10, "UI", TBytes(ts.begin(), ts.end()));
  element(0x28, 0x02, "US", {1, 0});
  element(0x28, 0x04, "CS", {'M', 'O', 'N', 'O', 'C', 'H', 'R', 'O', 'M', 'E', '2', ' '});
  element(0x28, 0x08, "IS", {'1', '0', '0', '0', '0', '0', '0', ' '});
  element(0x28, 0x10, "US", {16, 0});
  element(0x28, 0x11, "US", {16, 0});
  element(0x28, 0x100, "US", {8, 0});
  element(0x28, 0x101, "US", {8, 0});
  element(0x7FE0, 0x10, "OB", TBytes(size_t(Frames) * 256, 0x80));
  return b;
}

// A flat Side x Side picture in the format of Save.
TBytes FlatPicture(int Side, void (TVexlaneIO::*Save)(TStream*)) {
  TVXBitmap bmp;
  bmp.Allocate(Side, Side, vx24RGB);
  bmp.Fill(0);
  TVexlaneIO io(nullptr);
  io.SetAttachedVXBitmap(&bmp);
  TMemoryStream ms;
  (io.*Save)(&ms);
  return TBytes(static_cast<const uint8_t*>(ms.Memory()), static_cast<const uint8_t*>(ms.Memory()) + ms.Size());
}

// An icon of Entries entries that all point at one PNG.
TBytes IconEntriesNamingOnePng(int Entries, const TBytes& Png) {
  TBytes b;
  Put16(b, 0);
  Put16(b, 1);
  Put16(b, uint32_t(Entries));
  for (int i = 0; i < Entries; ++i) {
    Put32(b, 0);
    Put16(b, 1);
    Put16(b, 32);
    Put32(b, uint32_t(Png.size()));
    Put32(b, uint32_t(6 + 16 * Entries));
  }
  b.insert(b.end(), Png.begin(), Png.end());
  return b;
}

// A bilevel TIFF of Pages pages of Side x Side that all name one CCITT G4
// strip of white rows (each row one bit).
TBytes G4PagesNamingOneStrip(int Pages, int Side) {
  TBytes strip(size_t(Side + 24 + 7) / 8, 0);
  const auto set = [&](int bit) { strip[size_t(bit) >> 3] |= uint8_t(0x80 >> (bit & 7)); };
  for (int i = 0; i < Side; ++i) set(i);  // V0 against the white row above
  set(Side + 11);                          // two EOLs: the end of the page
  set(Side + 23);
  TBytes b = TiffHeader();
  b.insert(b.end(), strip.begin(), strip.end());
  uint32_t link = 4;
  for (int p = 0; p < Pages; ++p) {
    const uint32_t at = AddIFD(b, {{256, 4, 1, uint32_t(Side)},
                                   {257, 4, 1, uint32_t(Side)},
                                   {258, 3, 1, 1},
                                   {259, 3, 1, 4},
                                   {262, 3, 1, 0},
                                   {273, 4, 1, 8},
                                   {277, 3, 1, 1},
                                   {278, 4, 1, uint32_t(Side)},
                                   {279, 4, 1, uint32_t(strip.size())}});
    Set32(b, link, at);
    link = uint32_t(b.size()) - 4;
  }
  return b;
}

// An AVI of Entries index entries that all name one Motion-JPEG frame of
// Side x Side.
TBytes AviEntriesNamingOneFrame(int Entries, const TBytes& Jpeg, int Side) {
  const auto fourcc = [](TBytes& b, const char* f) { b.insert(b.end(), f, f + 4); };
  TBytes strl;
  fourcc(strl, "strl");
  fourcc(strl, "strh");
  Put32(strl, 56);
  fourcc(strl, "vids");
  fourcc(strl, "MJPG");
  for (int i = 0; i < 3; ++i) Put32(strl, 0);  // flags, priority and language, initial frames
  Put32(strl, 1);                              // scale
  Put32(strl, 25);                             // rate
  Put32(strl, 0);
  Put32(strl, uint32_t(Entries));
  Put32(strl, uint32_t(Jpeg.size()));
  Put32(strl, uint32_t(-1));
  Put32(strl, 0);
  for (int i = 0; i < 2; ++i) Put32(strl, 0);  // the frame rectangle
  fourcc(strl, "strf");
  Put32(strl, 40);
  Put32(strl, 40);
  Put32(strl, uint32_t(Side));
  Put32(strl, uint32_t(Side));
  Put16(strl, 1);
  Put16(strl, 24);
  fourcc(strl, "MJPG");
  Put32(strl, uint32_t(Side * Side * 3));
  for (int i = 0; i < 4; ++i) Put32(strl, 0);
  TBytes hdrl;
  fourcc(hdrl, "hdrl");
  fourcc(hdrl, "avih");
  Put32(hdrl, 56);
  Put32(hdrl, 40000);
  for (int i = 0; i < 2; ++i) Put32(hdrl, 0);
  Put32(hdrl, 0x10);  // an index
  Put32(hdrl, uint32_t(Entries));
  Put32(hdrl, 0);
  Put32(hdrl, 1);
  Put32(hdrl, uint32_t(Jpeg.size()));
  Put32(hdrl, uint32_t(Side));
  Put32(hdrl, uint32_t(Side));
  for (int i = 0; i < 4; ++i) Put32(hdrl, 0);
  fourcc(hdrl, "LIST");
  Put32(hdrl, uint32_t(strl.size()));
  hdrl.insert(hdrl.end(), strl.begin(), strl.end());
  TBytes movi;
  fourcc(movi, "movi");
  fourcc(movi, "00dc");
  Put32(movi, uint32_t(Jpeg.size()));
  movi.insert(movi.end(), Jpeg.begin(), Jpeg.end());
  if (Jpeg.size() & 1) movi.push_back(0);
  TBytes b;
  fourcc(b, "RIFF");
  Put32(b, 0);
  fourcc(b, "AVI ");
  fourcc(b, "LIST");
  Put32(b, uint32_t(hdrl.size()));
  b.insert(b.end(), hdrl.begin(), hdrl.end());
  fourcc(b, "LIST");
  Put32(b, uint32_t(movi.size()));
  b.insert(b.end(), movi.begin(), movi.end());
  fourcc(b, "idx1");
  Put32(b, uint32_t(16 * Entries));
  for (int i = 0; i < Entries; ++i) {
    fourcc(b, "00dc");
    Put32(b, 0x10);
    Put32(b, 4);  // from the "movi" four-character code
    Put32(b, uint32_t(Jpeg.size()));
  }
  Set32(b, 4, uint32_t(b.size() - 8));
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TVXLibraryGuard library;
  const TBytes jpeg = SmallJpeg();
  const TBytes baselineJpeg = SmallJpegOf(false, true), progressiveJpeg = SmallJpegOf(true, false);
  const std::string scratch = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") +
                              "/vx-bench-costly-" + std::to_string(getpid()) + ".dll";
  // Every frame of a GIF file through the thumbnail viewer.
  const auto thumbnailsOfGif = [&](const TBytes& f) {
    const std::string file = scratch + ".gif";
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) return;
    std::fwrite(f.data(), 1, f.size(), out);
    std::fclose(out);
    TVexlaneMView v(nullptr);
    try {
      v.LoadFromFileOnDemand(file);
      for (int32_t i = 0; i < v.ImageCount(); ++i) v.LoadImageNow(i);
    } catch (const EVXLoadLimitExceeded&) {
      // Refused by the load limit.
    }
    std::remove(file.c_str());
  };
  const TCase cases[] = {
      {"dicom nesting", "dicom/nested_short_sequences.dcm", 0,
       [](int s) { return NestedDicom(12 * s); },
       [](const TBytes& f) {
         TVXMemStream in(f.data(), int64_t(f.size()));
         TVXBitmap bmp;
         TIOParamsVals params(nullptr);
         bool aborting = false;
         TProgressRec progress;
         progress.Aborting = &aborting;
         VXReadDicomStream(&in, params, &bmp, false, progress);
       }},
      {"tiff shared sub-directories", "tiffhandler/shared_subdirectories.tif", 0,
       [](int s) { return SharedSubDirectories(4 * s); },
       [](const TBytes& f) {
         TVXMemStream in(f.data(), int64_t(f.size()));
         TMemoryStream out;
         TIOParamsVals params;
         params.SetEXIF_Artist("bench");
         VXInjectEXIFIntoTIFF(&in, &out, "", "", 0, params);
         if (out.Size() > int64_t(f.size()) * 64 + 65536)
           std::printf("  (EXIF injection wrote %lld bytes from %zu)\n", static_cast<long long>(out.Size()), f.size());
       }},
      {"tiff old-style jpeg strips", "tiff/oldjpeg_whole_stream.tif", 400,
       [&](int s) { return OldJpegStrips(jpeg, s > 2 ? s : 2000 * s); },
       LoadTIFF},
      {"tiff wide tiles", "tiff/tiles_wider_than_image.tif", 2048,
       [](int s) { return WideTiles(s > 2 ? s : 8192 * s); },
       LoadTIFF},
      {"region of rectangles", "gdi_inputs/region_crossing_bars.bin", 1,
       [](int s) { return CrossingBars(250 * s); },
       [](const TBytes& f) {
         HRGN r = ExtCreateRegion(nullptr, DWORD(f.size()), reinterpret_cast<const RGNDATA*>(f.data()));
         if (r) DeleteObject(r);
       }},
      {"metafile clip region", "metafile/clip_region_bars.emf", 60,
       [](int s) { return ClipMetafile(s > 2 ? s : 250 * s); },
       PlayMetafile},
      {"metafile clip records", "metafile/clip_records_xor.emf", 60,
       [](int s) { return ClipRecordsMetafile(s > 2 ? s : 250 * s); },
       PlayMetafile},
      {"module icon groups", "pe_resources/icon_groups.dll", 64,
       [](int s) { return IconModule(s > 2 ? s : 512 * s); },
       [&](const TBytes& f) { FindIconGroups(f, scratch); }},
      {"module shared icon groups", "pe_resources/shared_icon_groups.dll", 40,
       [](int s) { return s > 2 ? IconModule(16, s, 64) : IconModule(16, 750 * s, 2000); },
       [&](const TBytes& f) { FindIconGroups(f, scratch); }},
      {"gif frames in thumbnails", "gif/one_pixel_frames.gif", 40,
       [](int s) { return ManyFrameGif(s > 2 ? s : 1000 * s); },
       thumbnailsOfGif},
      {"layers naming one image", "layers_stream/layers_one_image.lyr", 4,
       [](int s) { return LayersNamingOneImage(s > 2 ? s : 60 * s); },
       [](const TBytes& f) {
         TVXMemStream in(f.data(), int64_t(f.size()));
         TVexlaneView v(nullptr);
         try {
           v.LayersLoadFromStream(&in);
         } catch (const std::exception&) {
           // Refused as damaged.
         }
       }},
      {"twain memory strips", nullptr, 0, [](int s) { return SkippedRowsStrip(4096 * s); }, CopyStrip},
      {"vxv small objects", "vxv/many_small_objects.vxv", 64,
       [](int s) { return ManySmallObjects(s > 2 ? s : 100000 * s); },
       [](const TBytes& f) {
         TVexlaneVect vect(nullptr);
         TVXMemStream in(f.data(), int64_t(f.size()));
         if (!vect.LoadFromStreamVXV(&in, false)) std::printf("  (the object block did not load whole)\n");
       }},
      {"jpeg 2000 declared size", "jpeg2000/declares_425_mpixels.j2k", 0,
       [](int s) {
         const uint32_t side = s == 1 ? 14577 : 20616;
         return J2KDeclaring(side, side, side, side);
       },
       ReadJ2K},
      {"jpeg 2000 tiles of a pixel", "jpeg2000/declares_65535_tiles.j2k", 0,
       [](int s) { return J2KDeclaring(255, s == 1 ? 128 : 257, 1, 1); },
       ReadJ2K},
      {"jpeg 2000 missing tiles", "jpeg2000/missing_tiles.j2k", 1,
       [](int s) {
         // 2048 or 4096 tiles in an eighth of the bytes their tile-parts take.
         const uint32_t tiles = 2048u * uint32_t(s);
         return J2KPadded(203, 16 * tiles, 203, 16, tiles * 17 / 8);
       },
       ReadJ2K},
      {"jpeg 2000 declared samples", "jpeg2000/declares_60000_samples_a_byte.j2k", 0,
       [](int s) {
         const size_t bytes = 2200 * size_t(s);
         const uint32_t side = uint32_t(std::sqrt(double(bytes) * 60000 / 3));
         return J2KPadded(side, side, side, side, bytes);
       },
       ReadJ2K},
      {"mp4 declared chunk table", "mf_reader/declares_chunks.mp4", 0,
       [](int s) { return Mp4DeclaringChunks(50000000u * uint32_t(s), 2048 * size_t(s)); },
       [](const TBytes& f) {
         if (VXOpenMediaMemory(f.data(), f.size())) std::printf("  (the file opened)\n");
       }},
      {"gif screen", "gif/screen_over_two_pixels.gif", 0,
       [](int s) { return ScreenGif(2, 2650 * size_t(s)); },
       [](const TBytes& f) {
         TVXMemStream in(f.data(), int64_t(f.size()));
         TVexlaneIO io;
         io.Params().SetGIF_ImageIndex(1);
         io.LoadFromStreamGIF(&in);
       }},
      {"gif screen in thumbnails", "gif/screen_over_frames.gif", 0,
       [](int s) { return ScreenGif(25 * s, 585 * size_t(s)); },
       thumbnailsOfGif},
      {"gif screen-sized frames", nullptr, 0, [](int s) { return ScreenSizedFramesGif(s == 1 ? 10600 : 15000); },
       [](const TBytes& f) {
         TVXMemStream in(f.data(), int64_t(f.size()));
         TVexlaneIO io;
         io.Params().SetGIF_ImageIndex(1);
         try {
           io.LoadFromStreamGIF(&in);
         } catch (const EVXLoadLimitExceeded&) {
           // Refused by the load limit.
         }
       }},
      {"gif large frames in thumbnails", nullptr, 0, [](int s) { return LargeFramesOnLargestScreenGif(20 * s); },
       thumbnailsOfGif},
      {"jpeg 2000 flat samples", nullptr, 0,
       [](int s) {
         // The side the sample budget allowed: 2^25 samples and 16384 a
         // byte, in 3 components.
         const size_t bytes = 10000 * size_t(s);
         const uint32_t side = uint32_t(std::sqrt((double(bytes) * 16384) / 3));
         return J2KPadded(side, side, side, side, bytes);
       },
       [](const TBytes& f) {
         try {
           ReadJ2K(f);
         } catch (const EVXLoadLimitExceeded&) {
           // Refused by the load limit.
         }
       }},
      {"mp4 many tracks", nullptr, 0,
       [](int s) { return Mp4ManyTables(16 * s, 0, 64u * 8192u * uint32_t(s), 8192 * size_t(s)); },
       [](const TBytes& f) {
         if (VXOpenMediaMemory(f.data(), f.size())) std::printf("  (the file opened)\n");
       }},
      {"mp4 many fragments", nullptr, 0,
       [](int s) { return Mp4ManyTables(1, 16 * s, 64u * 8192u * uint32_t(s), 8192 * size_t(s)); },
       [](const TBytes& f) {
         if (VXOpenMediaMemory(f.data(), f.size())) std::printf("  (the file opened)\n");
       }},
      // TIFF and PSD: the Group 4 pages of 23000 and 46000 pixels a side
      // (refused by the default load limit), a Deflate page whose data end
      // after a few rows, a layer whose channel is listed again without data.
      {"tiff g4 white pages", nullptr, 0,
       [](int s) { return WhiteGroup4Page(23000u * uint32_t(s)); }, LoadTIFFWithinLimit},
      {"tiff deflate ending early", nullptr, 0, [](int s) { return DeflateEndingEarly(4 * s); },
       LoadTIFFWithinLimit},
      {"psd channels without data", nullptr, 0,
       [](int s) { return LayerChannelsWithoutData(8000 * s); }, ReadPSDLayers},
      // Frames of multi-frame files in a viewer of thumbnails.
      {"dicom declared frames", nullptr, 0, [](int s) { return DicomDeclaringMillionFrames(200 * s); },
       [&](const TBytes& f) { ThumbnailsOfFrames(f, scratch, ".dcm"); }},
      {"icon entries naming one png", nullptr, 0,
       [](int s) {
         static const TBytes png = FlatPicture(2000, &TVexlaneIO::SaveToStreamPNG);
         const int entries = 200 * s + (s - 1) * int(png.size() / 16);
         return IconEntriesNamingOnePng(entries, png);
       },
       [&](const TBytes& f) { ThumbnailsOfFrames(f, scratch, ".ico"); }},
      {"tiff pages naming one strip", nullptr, 0,
       [](int s) { return G4PagesNamingOneStrip(s == 1 ? 20 : 50, 10000); },
       [&](const TBytes& f) { ThumbnailsOfFrames(f, scratch, ".tif"); }},
      {"avi entries naming one frame", nullptr, 0,
       [](int s) {
         static const TBytes jpeg = FlatPicture(1000, &TVexlaneIO::SaveToStreamJpeg);
         const int entries = 400 * s + (s - 1) * int(jpeg.size() / 16);
         return AviEntriesNamingOneFrame(entries, jpeg, 1000);
       },
       [&](const TBytes& f) { ThumbnailsOfFrames(f, scratch, ".avi"); }},
      // PNG files whose image data ends early cost what they hold: an
      // 8500 x 8500 interlaced RGBA picture with 22 and 45 KB of its rows,
      // alone and as an icon's entry.
      {"png rows cut short", nullptr, 0, [](int s) { return PngRowsCut(8500, 22500 * size_t(s)); },
       [](const TBytes& f) { LoadPngOrIcon(f, false); }},
      {"ico png entry cut short", nullptr, 0, [](int s) { return IconOfPng(PngRowsCut(8500, 22500 * size_t(s))); },
       [](const TBytes& f) { LoadPngOrIcon(f, true); }},
      // The BMP, PCX, Targa, PNM, WBMP, JPEG, metafile and composed GIF loads.
      {"bmp rle rows", nullptr, 0, [](int s) { return RleBmp(50000 * size_t(s)); },
       [](const TBytes& f) { LoadAs(f, 5); }},
      {"pcx planes past the data", nullptr, 0, [](int s) { return RlePcx(50000 * size_t(s), 1, 4); },
       [](const TBytes& f) { LoadAs(f, 4); }},
      {"pcx 8 bits past the data", nullptr, 0, [](int s) { return RlePcx(50000 * size_t(s), 8, 1); },
       [](const TBytes& f) { LoadAs(f, 4); }},
      {"targa rle with alpha", nullptr, 0, [](int s) { return RleTga(50000 * size_t(s)); },
       [](const TBytes& f) { LoadAs(f, 11); }},
      {"pbm past the data", nullptr, 0, [](int s) { return BitsFile(50000 * size_t(s), false); },
       [](const TBytes& f) { LoadAs(f, 12); }},
      {"wbmp past the data", nullptr, 0, [](int s) { return BitsFile(50000 * size_t(s), true); },
       [](const TBytes& f) { LoadAs(f, 16); }},
      {"jpeg declared frame", nullptr, 0,
       [&](int s) { return DeclaredJpeg(baselineJpeg, s == 1 ? 11585 : 16384); },
       [](const TBytes& f) { LoadAs(f, 3); }},
      {"jpeg progressive frame", nullptr, 0,
       [&](int s) { return DeclaredJpeg(progressiveJpeg, s == 1 ? 4832 : 6832); },
       [](const TBytes& f) { LoadAs(f, 3); }},
      // Arithmetic-coded frames of a few bytes (twice the pixels, the same
      // bytes: the growth is the time's), a flat HD Photo picture and a
      // metafile whose records each paint the whole picture.
      {"jpeg arithmetic frame", nullptr, 0, [](int s) { return ArithmeticJpeg("", s == 1 ? 8192 : 11585); },
       [](const TBytes& f) { LoadAs(f, 3); }},
      {"jpeg arithmetic progressive", nullptr, 0,
       [](int s) { return ArithmeticJpeg("-progressive", s == 1 ? 4096 : 5793); },
       [](const TBytes& f) { LoadAs(f, 3); }},
      {"hd photo flat picture", nullptr, 0, [](int s) { return FlatHdPhoto(4096, s == 1 ? 2048 : 4096); },
       [](const TBytes& f) { LoadHdPhoto(f); }},
      {"metafile records", nullptr, 0, [](int s) { return RectanglesMetafile(4000, 20 * s); },
       [](const TBytes& f) { LoadAs(f, 10); }},
      {"metafile at its size", nullptr, 0,
       [](int s) { return SizedMetafile(s == 1 ? 4000 : 5657, 50000 * size_t(s)); },
       [](const TBytes& f) { LoadAs(f, 10); }},
      {"gif composed frames", nullptr, 0, [](int s) { return CodedFramesGif(s == 1 ? 5792 : 8192); },
       [](const TBytes& f) { LoadAs(f, 2); }},
  };
  if (argc == 3 && std::string(argv[1]) == "seeds") {
    for (const TCase& c : cases) {
      if (!c.Seed) continue;
      const TBytes b = c.Make(c.SeedSize ? c.SeedSize : 2);  // 1 and 2: the bench's sizes
      const std::string path = std::string(argv[2]) + "/" + c.Seed;
      FILE* out = std::fopen(path.c_str(), "wb");
      if (!out || std::fwrite(b.data(), 1, b.size(), out) != b.size()) {
        std::fprintf(stderr, "bench_costly: cannot write %s\n", path.c_str());
        return 1;
      }
      std::fclose(out);
    }
    return 0;
  }
  double worst = 0, worstKB = 0;
  std::string worstName;
  for (const TCase& c : cases) {
    if (argc > 2 && std::strstr(c.Name, argv[2]) == nullptr) continue;
    const TBytes a = c.Make(1), b = c.Make(2);
    const double ta = 1000 * vxbench::BestTime(runs, [&] { c.Read(a); });
    const double tb = 1000 * vxbench::BestTime(runs, [&] { c.Read(b); });
    const double growth = (tb / std::max(ta, 1e-3)) / (double(b.size()) / double(a.size()));
    std::printf("%-28s %7zu B %9.2f ms, %7zu B %9.2f ms, time/size growth %.2f\n", c.Name, a.size(), ta, b.size(), tb,
                growth);
    std::fflush(stdout);
    if (tb > worst) {
      worst = tb;
      worstKB = double(b.size()) / 1024;
      worstName = c.Name;
    }
  }
  std::printf("costly: worst %.1f ms for %.1f KB (%s)\n", worst, worstKB, worstName.c_str());
  return 0;
}
