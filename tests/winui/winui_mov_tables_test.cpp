// MP4 / QuickTime sample tables held to their atoms and the file: atom
// trees made here, one table each, at the most entries the bytes hold and
// one more.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <initializer_list>
#include <string>
#include <vector>

#include "winui/ffmpeg_mov.h"

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Words(std::initializer_list<uint32_t> W) {
  TBytes b;
  for (uint32_t w : W)
    for (int i = 3; i >= 0; --i) b.push_back(uint8_t(w >> (8 * i)));
  return b;
}
TBytes Cat(std::initializer_list<TBytes> Parts) {
  TBytes b;
  for (const TBytes& p : Parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
TBytes Atom(const char* Type, const TBytes& Body) {
  return Cat({Words({uint32_t(Body.size() + 8)}), TBytes(Type, Type + 4), Body});
}
// An atom with a 64-bit size.
TBytes LargeAtom(const char* Type, const TBytes& Body) {
  return Cat({Words({1}), TBytes(Type, Type + 4), Words({0, uint32_t(Body.size() + 16)}), Body});
}
// An atom whose size word is 0: it reaches the end of its parent.
TBytes OpenAtom(const char* Type, const TBytes& Body) { return Cat({Words({0}), TBytes(Type, Type + 4), Body}); }

// A movie of one track holding Table in its sample table, and Tail after.
TBytes Movie(const TBytes& Table, const TBytes& Tail = {}) {
  const TBytes stbl = Atom("stbl", Table);
  return Cat({Atom("ftyp", TBytes{'i', 's', 'o', 'm', 0, 0, 2, 0}),
              Atom("moov", Atom("trak", Atom("mdia", Atom("minf", stbl)))), Tail});
}

bool Fits(const TBytes& File, std::string* Error = nullptr) {
  const TVXMovRead read = [&](int64_t Offset, uint8_t* Out, size_t N) {
    if (Offset < 0 || uint64_t(Offset) + N > File.size()) return false;
    std::memcpy(Out, File.data() + Offset, N);
    return true;
  };
  return VXMovTablesFit(read, int64_t(File.size()), Error);
}

}  // namespace

TEST(MovTables, EntriesMustFitTheirAtom) {
  struct TCase {
    const char* Name;
    TBytes Fitting, OneMore;
  };
  const TBytes two = Words({7, 8});
  const TCase cases[] = {
      {"chunk offsets", Movie(Atom("stco", Words({0, 2, 1, 2}))), Movie(Atom("stco", Words({0, 3, 1, 2})))},
      {"64-bit chunk offsets", Movie(Atom("co64", Words({0, 1, 0, 1}))), Movie(Atom("co64", Words({0, 2, 0, 1})))},
      {"times", Movie(Atom("stts", Words({0, 1, 5, 1}))), Movie(Atom("stts", Words({0, 2, 5, 1})))},
      {"time offsets", Movie(Atom("ctts", Words({0, 1, 5, 1}))), Movie(Atom("ctts", Words({0, 2, 5, 1})))},
      {"sync samples", Movie(Atom("stss", Words({0, 2, 1, 3}))), Movie(Atom("stss", Words({0, 3, 1, 3})))},
      {"partial syncs", Movie(Atom("stps", Words({0, 1, 1}))), Movie(Atom("stps", Words({0, 2, 1})))},
      {"chunks", Movie(Atom("stsc", Words({0, 1, 1, 1, 1}))), Movie(Atom("stsc", Words({0, 2, 1, 1, 1})))},
      {"sizes", Movie(Atom("stsz", Words({0, 0, 2, 9, 9}))), Movie(Atom("stsz", Words({0, 0, 3, 9, 9})))},
      // Five 4-bit sizes take three bytes.
      {"compact sizes", Movie(Atom("stz2", Cat({Words({0, 4, 5}), TBytes{1, 2, 3}}))),
       Movie(Atom("stz2", Cat({Words({0, 4, 7}), TBytes{1, 2, 3}})))},
      {"sample groups", Movie(Atom("sbgp", Cat({Words({0, 0x72617020, 1}), two}))),
       Movie(Atom("sbgp", Cat({Words({0, 0x72617020, 2}), two})))},
      // Version 1 has a grouping parameter before the count.
      {"sample groups, version 1", Movie(Atom("sbgp", Cat({Words({0x01000000, 0x72617020, 9, 1}), two}))),
       Movie(Atom("sbgp", Cat({Words({0x01000000, 0x72617020, 9, 2}), two})))},
      // A fragment's run with a data offset, and a duration and a size for
      // each sample.
      {"fragment run", Atom("moof", Atom("traf", Atom("trun", Words({0x301, 2, 0, 10, 0, 10, 0})))),
       Atom("moof", Atom("traf", Atom("trun", Words({0x301, 3, 0, 10, 0, 10, 0}))))},
      // Each entry: a 32-bit time and offset, a fragment number of 2 bytes
      // and run and sample numbers of one.
      {"fragment index", Atom("mfra", Atom("tfra", Cat({Words({0, 1, 0x10, 1, 5, 6}), TBytes{1, 0, 1, 1}}))),
       Atom("mfra", Atom("tfra", Cat({Words({0, 1, 0x10, 2, 5, 6}), TBytes{1, 0, 1, 1}})))},
      {"in an atom of 64-bit size", Movie(LargeAtom("stco", Words({0, 1, 1}))),
       Movie(LargeAtom("stco", Words({0, 2, 1})))},
      {"in an atom reaching the end", Movie(OpenAtom("stco", Words({0, 1, 1}))),
       Movie(OpenAtom("stco", Words({0, 2, 1})))},
      // An atom declaring more bytes than its parent holds ends with it.
      {"in an atom longer than its parent",
       Movie(Cat({Words({64}), TBytes{'s', 't', 'c', 'o'}, Words({0, 1, 1})})),
       Movie(Cat({Words({64}), TBytes{'s', 't', 'c', 'o'}, Words({0, 2, 1})}), Atom("free", TBytes(64, 0)))},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    EXPECT_TRUE(Fits(c.Fitting, &error)) << error;
    EXPECT_FALSE(Fits(c.OneMore, &error));
    EXPECT_NE(error.find("declares"), std::string::npos) << error;
  }
}

// Samples of one size have no table: they may take at most 64 times the
// file's bytes (sound counts the samples of its compressed units); so may a
// fragment's run that lists nothing for each sample, a byte a sample.
TEST(MovTables, SamplesWithoutATableAreHeldToTheFile) {
  const TBytes small = Movie(Atom("stsz", Words({0, 4, 0})));
  const uint32_t most = uint32_t(small.size()) * uint32_t(kVXMovSamplesPerByte);
  EXPECT_TRUE(Fits(Movie(Atom("stsz", Words({0, 4, most / 4})))));
  EXPECT_FALSE(Fits(Movie(Atom("stsz", Words({0, 4, most / 4 + 1})))));
  const TBytes run = Atom("moof", Atom("traf", Atom("trun", Words({0, 0}))));
  const uint32_t runMost = uint32_t(run.size()) * uint32_t(kVXMovSamplesPerByte);
  EXPECT_TRUE(Fits(Atom("moof", Atom("traf", Atom("trun", Words({0, runMost}))))));
  EXPECT_FALSE(Fits(Atom("moof", Atom("traf", Atom("trun", Words({0, runMost + 1}))))));
}

// A table too short for its own count is damaged; a second movie atom and
// atoms the demuxer does not read as lists are passed over, as the demuxer
// passes over them.
TEST(MovTables, ShortTablesAndAtomsTheDemuxerSkips) {
  EXPECT_FALSE(Fits(Movie(Atom("stco", Words({0})))));
  const TBytes hostile = Atom("stco", Words({0, 1000}));
  EXPECT_TRUE(Fits(Cat({Movie(Atom("stco", Words({0, 0}))), Atom("moov", Atom("trak", hostile))})));
  EXPECT_TRUE(Fits(Movie(Atom("stsd", hostile))));
  EXPECT_FALSE(Fits(Movie(hostile)));
}

// The demuxer indexes the samples of every track and fragment: the bound of
// 64 a byte holds for all of them together, so that many tables each just
// within it (tracks of one sample size, fragments' runs) are refused before
// the demuxer makes their entries.
TEST(MovTables, SamplesAreCountedOverAllTracksAndFragments) {
  // Each case's tables declare Parts x Share of the bound, the bound taken
  // from a file of the same layout and the same size.
  struct TCase {
    const char* Name;
    int Parts;
    bool Fragments;
    uint32_t Percent;  // of the bound, each table
    bool Fits;
  };
  const TCase cases[] = {
      {"two tracks at 60 %", 2, false, 60, false}, {"two tracks at 45 %", 2, false, 45, true},
      {"eight tracks at 15 %", 8, false, 15, false}, {"two runs at 60 %", 2, true, 60, false},
      {"two runs at 45 %", 2, true, 45, true},       {"one run at 100 %", 1, true, 100, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto make = [&](uint32_t Count) {
      TBytes file = Atom("ftyp", TBytes{'i', 's', 'o', 'm', 0, 0, 2, 0});
      TBytes tracks;
      for (int i = 0; i < c.Parts; ++i) {
        if (c.Fragments)
          file = Cat({file, Atom("moof", Atom("traf", Atom("trun", Words({0, Count}))))});
        else
          tracks = Cat({tracks, Atom("trak", Atom("mdia", Atom("minf", Atom("stbl", Atom("stsz", Words({0, 1, Count}))))))});
      }
      return c.Fragments ? file : Cat({file, Atom("moov", tracks)});
    };
    const uint64_t bound = uint64_t(make(0).size()) * uint64_t(kVXMovSamplesPerByte);
    std::string error;
    EXPECT_EQ(Fits(make(uint32_t(bound * c.Percent / 100)), &error), c.Fits) << error;
    if (!c.Fits) {
      EXPECT_NE(error.find("with the tables before it"), std::string::npos) << error;
    }
  }
}

// Found files: 16 tracks, or 16 fragments' runs, each table just within the
// bound on its own.
TEST(MovTables, FoundFilesOfManyTablesEachWithinTheBound) {
  for (const char* name : {"costly-16-tracks-8k.mp4", "costly-16-runs-8k.mp4"}) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(VX_TEST_DATA_DIR) + "/costly/" + name, std::ios::binary);
    const TBytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(file.size(), 8192u);
    std::string error;
    EXPECT_FALSE(Fits(file, &error));
    EXPECT_NE(error.find("with the tables before it"), std::string::npos) << error;
  }
}
