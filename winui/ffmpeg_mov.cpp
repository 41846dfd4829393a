// MP4 / QuickTime sample tables against the bytes that carry them.
#include "winui/ffmpeg_mov.h"

#include <algorithm>
#include <cstring>

#include "winui/ffmpeg_api.h"

namespace {

constexpr uint32_t Tag(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint32_t(uint8_t(s[3]));
}

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

std::string Name(uint32_t Type) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) {
    const char c = char(Type >> (24 - 8 * i));
    s[size_t(i)] = c >= 0x20 && c < 0x7F ? c : '?';
  }
  return s;
}

// The atoms the demuxer reads as lists of atoms.
bool IsContainer(uint32_t Type) {
  static constexpr uint32_t kContainers[] = {Tag("trak"), Tag("mdia"), Tag("minf"), Tag("stbl"), Tag("edts"),
                                             Tag("dinf"), Tag("mvex"), Tag("moof"), Tag("traf"), Tag("tref"),
                                             Tag("udta"), Tag("wave"), Tag("ilst"), Tag("sinf"), Tag("schi"),
                                             Tag("mfra")};
  return std::find(std::begin(kContainers), std::end(kContainers), Type) != std::end(kContainers);
}

// The demuxer refuses atoms nested deeper than this.
constexpr int kMostDepth = 12;

class TWalk {
 public:
  TWalk(const TVXMovRead& Read, int64_t Size) : fRead(Read), fSize(Size) {}
  std::string Error;

  // The atoms from Start up to End (the parent's end).
  bool Level(int64_t Start, int64_t End, int Depth) {
    if (Depth > kMostDepth) return true;
    int64_t at = Start;
    while (End - at >= 8) {
      uint8_t h[16];
      if (!fRead(at, h, 8)) return true;
      int64_t size = Be32(h);
      uint32_t type = Be32(h + 4);
      int64_t head = 8;
      if (size == 1) {
        if (End - at < 16 || !fRead(at + 8, h + 8, 8)) return true;
        const uint64_t large = uint64_t(Be32(h + 8)) << 32 | Be32(h + 12);
        if (large > uint64_t(INT64_MAX)) return true;
        size = int64_t(large);
        head = 16;
      } else if (size == 0) {
        size = End - at;  // up to the end of the parent
      }
      if (size < head) return true;  // the demuxer reads no further on this level
      const int64_t body = at + head;
      const int64_t length = std::min(size - head, End - body);
      if (type == Tag("hoov")) type = Tag("moov");
      if (!Atom(type, body, length, Depth)) return false;
      at = body + length;
    }
    return true;
  }

 private:
  const TVXMovRead& fRead;
  const int64_t fSize;
  bool fSeenMovie = false;
  unsigned __int128 fSampleBytes = 0;  // of the samples counted so far

  bool Refuse(uint32_t Type, const std::string& Why) {
    Error = "the '" + Name(Type) + "' table " + Why;
    return false;
  }

  bool Atom(uint32_t Type, int64_t Body, int64_t Length, int Depth) {
    if (Type == Tag("moov")) {
      // A second movie atom is passed over by the demuxer.
      if (fSeenMovie) return true;
      fSeenMovie = true;
      return Level(Body, Body + Length, Depth + 1);
    }
    if (IsContainer(Type)) return Level(Body, Body + Length, Depth + 1);
    if (Type == Tag("meta")) return Meta(Body, Length, Depth);
    return Table(Type, Body, Length);
  }

  // The demuxer looks for the handler atom four bytes at a time (the atom
  // has a version word in MP4 files and none in QuickTime ones) and reads
  // the list from there.
  bool Meta(int64_t Body, int64_t Length, int Depth) {
    for (int64_t p = Body; Body + Length - p > 4; p += 4) {
      uint8_t t[4];
      if (!fRead(p, t, 4)) return true;
      if (Be32(t) == Tag("hdlr")) return Level(p - 4, Body + Length, Depth + 1);
    }
    return true;
  }

  // Entries of Each bytes after Head bytes (the count is the last word of
  // the head).
  bool Entries(uint32_t Type, int64_t Length, int64_t Head, uint64_t Count, int64_t Each) {
    const uint64_t need = uint64_t(Head) + Count * uint64_t(Each);
    if (need <= uint64_t(Length)) return true;
    return Refuse(Type, "declares " + std::to_string(Count) + " entries of " + std::to_string(Each) +
                            " bytes in an atom of " + std::to_string(Length) + " bytes");
  }
  // Count samples of Each bytes (at least one) in the file. The demuxer
  // makes an index entry for every sample of every track and fragment, so
  // the bound holds for all of them together, not for each table alone.
  bool Samples(uint32_t Type, uint64_t Count, uint64_t Each) {
    const unsigned __int128 bytes = (unsigned __int128)Count * std::max<uint64_t>(Each, 1);
    const unsigned __int128 most = (unsigned __int128)fSize * kVXMovSamplesPerByte;
    if (bytes > most)
      return Refuse(Type, "declares " + std::to_string(Count) + " samples of " + std::to_string(Each) +
                              " bytes in a file of " + std::to_string(fSize) + " bytes");
    fSampleBytes += bytes;
    if (fSampleBytes <= most) return true;
    return Refuse(Type, "declares " + std::to_string(Count) + " samples of " + std::to_string(Each) +
                            " bytes, which with the tables before it make " + ToString(fSampleBytes) +
                            " bytes of samples in a file of " + std::to_string(fSize) + " bytes");
  }
  static std::string ToString(unsigned __int128 v) {
    std::string s;
    do {
      s.insert(s.begin(), char('0' + int(v % 10)));
      v /= 10;
    } while (v != 0);
    return s;
  }

  bool Table(uint32_t Type, int64_t Body, int64_t Length) {
    int64_t head = 0;  // the bytes up to and with the count
    if (Type == Tag("stco") || Type == Tag("co64") || Type == Tag("stss") || Type == Tag("stps") ||
        Type == Tag("stts") || Type == Tag("ctts") || Type == Tag("stsc") || Type == Tag("senc") ||
        Type == Tag("trun"))
      head = 8;  // the least; more for some flags of a run
    else if (Type == Tag("stsz") || Type == Tag("stz2") || Type == Tag("sbgp"))
      head = 12;  // the least; more for a version of the groups
    else if (Type == Tag("tfra"))
      head = 16;
    else
      return true;
    uint8_t h[24] = {};
    if (Length < head || !fRead(Body, h, size_t(std::min<int64_t>(Length, sizeof h))))
      return Refuse(Type, "is cut short (" + std::to_string(std::max<int64_t>(Length, 0)) + " bytes)");
    const uint8_t version = h[0];
    const uint32_t flags = Be32(h) & 0xFFFFFF;
    if (Type == Tag("stco") || Type == Tag("stss") || Type == Tag("stps"))
      return Entries(Type, Length, 8, Be32(h + 4), 4);
    if (Type == Tag("co64") || Type == Tag("stts") || Type == Tag("ctts"))
      return Entries(Type, Length, 8, Be32(h + 4), 8);
    if (Type == Tag("stsc")) return Entries(Type, Length, 8, Be32(h + 4), 12);
    if (Type == Tag("stsz")) {
      // Samples of one size have no table.
      if (Be32(h + 4) != 0) return Samples(Type, Be32(h + 8), Be32(h + 4));
      return Entries(Type, Length, 12, Be32(h + 8), 4) && Samples(Type, Be32(h + 8), 1);
    }
    if (Type == Tag("stz2")) {
      const int bits = h[7];
      const uint64_t count = Be32(h + 8);
      const uint64_t need = 12 + (count * uint64_t(bits) + 7) / 8;
      if (need <= uint64_t(Length)) return true;
      return Refuse(Type, "declares " + std::to_string(count) + " entries of " + std::to_string(bits) +
                              " bits in an atom of " + std::to_string(Length) + " bytes");
    }
    if (Type == Tag("sbgp")) {
      // Version 1 has a grouping parameter before the count.
      if (version == 1) {
        if (Length < 16) return Refuse(Type, "is cut short (" + std::to_string(Length) + " bytes)");
        return Entries(Type, Length, 16, Be32(h + 12), 8);
      }
      return Entries(Type, Length, 12, Be32(h + 8), 8);
    }
    if (Type == Tag("trun")) {
      const uint64_t count = Be32(h + 4);
      const int64_t optional = 4 * ((flags & 0x1) != 0) + 4 * ((flags & 0x4) != 0);
      const int64_t each = 4 * (((flags & 0x100) != 0) + ((flags & 0x200) != 0) + ((flags & 0x400) != 0) +
                                ((flags & 0x800) != 0));
      // A run whose samples take the fragment's defaults lists nothing for
      // each sample.
      if (each == 0) return Samples(Type, count, 1) && Entries(Type, Length, 8 + optional, 0, 0);
      return Entries(Type, Length, 8 + optional, count, each) && Samples(Type, count, 1);
    }
    if (Type == Tag("senc")) {
      // The encryption of each sample: its vector (of a size given
      // elsewhere, possibly none) and with flag 2 a count of sub-samples.
      const uint64_t count = Be32(h + 4);
      if (flags & 0x2) return Entries(Type, Length, 8, count, 2);
      return Samples(Type, count, 1);
    }
    // tfra: track, the field lengths, the count; each entry a time and an
    // offset (64-bit in version 1) and the three numbers in their lengths.
    const uint32_t lengths = Be32(h + 8);
    const int64_t each = (version == 1 ? 16 : 8) + int64_t((lengths >> 4) & 3) + int64_t((lengths >> 2) & 3) +
                         int64_t(lengths & 3) + 3;
    return Entries(Type, Length, 16, Be32(h + 12), each);
  }
};

}  // namespace

bool VXMovTablesFit(const TVXMovRead& Read, int64_t Size, std::string* Error) {
  if (Error) Error->clear();
  if (Size <= 0) return true;
  TWalk walk(Read, Size);
  if (walk.Level(0, Size, 0)) return true;
  if (Error) *Error = walk.Error;
  return false;
}

bool VXFFmpegMovTablesFit(const TVXFFmpegApi* f, AVIOContext* Input, const char* Url, std::string* Error) {
  if (Error) Error->clear();
  if (!f || !Input || !(Input->seekable & AVIO_SEEKABLE_NORMAL)) return true;
  const AVInputFormat* format = nullptr;
  bool fits = true;
  if (f->av_probe_input_buffer2(Input, &format, Url, nullptr, 0, 0) >= 0 && format && format->name &&
      std::strncmp(format->name, "mov,", 4) == 0) {
    const int64_t size = f->avio_size(Input);
    const TVXMovRead read = [&](int64_t Offset, uint8_t* Out, size_t N) {
      return f->avio_seek(Input, Offset, SEEK_SET) == Offset && f->avio_read(Input, Out, int(N)) == int(N);
    };
    fits = VXMovTablesFit(read, size, Error);
  }
  f->avio_seek(Input, 0, SEEK_SET);
  return fits;
}

bool VXFFmpegMovTablesFit(const TVXFFmpegApi* f, const std::string& Url, std::string* Error) {
  if (Error) Error->clear();
  AVIOContext* input = nullptr;
  if (!f || f->avio_open(&input, Url.c_str(), AVIO_FLAG_READ) < 0) return true;
  const bool fits = VXFFmpegMovTablesFit(f, input, Url.c_str(), Error);
  f->avio_closep(&input);
  return fits;
}
