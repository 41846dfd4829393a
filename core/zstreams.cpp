// The zlib (RFC 1950) compression and decompression streams.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "core/zstreams.h"
#include "core/vxdefs.h"

namespace {
// Used as the output buffer size of both streams, the largest piece of input one Deflate call is
// given, and the most bytes taken from Source in one read; keeping every piece at 64 KiB keeps
// zlib's 32-bit avail_in and avail_out counters in range.
constexpr int64_t kZBufferSize = 65536;
}

struct TVXCompressionStream::TState {
  z_stream z{};
};

TVXCompressionStream::TVXCompressionStream(TStream* Dest, int32_t Level) : fDest(Dest), fBuffer(kZBufferSize) {
  fState = std::make_unique<TState>();
  // Window bits of 15 with no offset select the zlib wrapper (header and Adler-32 trailer), not
  // raw deflate or gzip; any failure to start raises instead of leaving a half-built stream.
  if (deflateInit2(&fState->z, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw EVXException("Compression stream: zlib could not be started");
}

TVXCompressionStream::~TVXCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A target that refuses the last bytes cannot be reported from here.
  }
  // Runs whether or not Finish succeeded, so zlib's state is released in every case.
  deflateEnd(&fState->z);
}

// Each round points zlib at the whole buffer and writes whatever it produced to Dest.
void TVXCompressionStream::Deflate(int Flush) {
  z_stream& z = fState->z;
  while (true) {
    z.next_out = fBuffer.data();
    z.avail_out = uInt(fBuffer.size());
    const int rc = deflate(&z, Flush);
    if (rc == Z_STREAM_ERROR) throw EVXException("Compression stream: zlib error");
    const int64_t produced = int64_t(fBuffer.size()) - int64_t(z.avail_out);
    if (produced > 0) fDest->WriteBuffer(fBuffer.data(), produced);
    // Finishing loops until zlib reports the end of the stream; otherwise it stops once all input
    // is taken and the buffer was not filled, because a full buffer means zlib may still hold
    // output.
    if (Flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) break;
  }
}

int64_t TVXCompressionStream::Write(const void* Buffer, int64_t Count) {
  if (fFinished) throw EWriteError("Compression stream: already finished");
  const uint8_t* p = static_cast<const uint8_t*>(Buffer);
  int64_t left = Count;
  while (left > 0) {
    // Splits a large Count so that avail_in, an unsigned int, never overflows; a Count of 0 or
    // less writes nothing.
    const int64_t n = std::min<int64_t>(left, kZBufferSize);
    fState->z.next_in = const_cast<Bytef*>(p);
    fState->z.avail_in = uInt(n);
    Deflate(Z_NO_FLUSH);
    p += n;
    left -= n;
  }
  // The position counts uncompressed bytes accepted, not bytes written to Dest.
  fPosition += Count;
  return Count;
}

void TVXCompressionStream::Finish() {
  if (fFinished) return;
  // Set before deflating so that, if Dest throws here, the destructor's Finish returns at once
  // instead of trying again.
  fFinished = true;
  fState->z.next_in = nullptr;
  fState->z.avail_in = 0;
  Deflate(Z_FINISH);
}

int64_t TVXCompressionStream::Read(void*, int64_t) {
  throw EReadError("Compression stream: cannot read");
}

int64_t TVXCompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  // A zero offset from the start or the current position only reports the position; every other
  // seek raises.
  if (Offset == 0 && Origin != soEnd) return fPosition;
  throw EStreamError("Compression stream: cannot seek");
}

struct TVXDecompressionStream::TState {
  z_stream z{};
};

TVXDecompressionStream::TVXDecompressionStream(TStream* Source) : fSource(Source), fBuffer(kZBufferSize) {
  fState = std::make_unique<TState>();
  if (inflateInit2(&fState->z, 15) != Z_OK) throw EVXException("Decompression stream: zlib could not be started");
}

TVXDecompressionStream::~TVXDecompressionStream() { inflateEnd(&fState->z); }

int64_t TVXDecompressionStream::Read(void* Buffer, int64_t Count) {
  z_stream& z = fState->z;
  uint8_t* out = static_cast<uint8_t*>(Buffer);
  int64_t done = 0;
  // Stops at Count, at the end of the zlib stream, or when Source runs dry.
  while (done < Count && !fEnded) {
    if (z.avail_in == 0) {
      const int64_t got = fSource->Read(fBuffer.data(), int64_t(fBuffer.size()));
      if (got <= 0) break;  // the source ended before the zlib stream did
      z.next_in = fBuffer.data();
      z.avail_in = uInt(got);
    }
    // Capped at 2^30 so avail_out fits its unsigned int.
    const int64_t want = std::min<int64_t>(Count - done, int64_t(1) << 30);
    z.next_out = out + done;
    z.avail_out = uInt(want);
    const int rc = inflate(&z, Z_NO_FLUSH);
    done += want - int64_t(z.avail_out);
    // Later Reads return 0. Source may by now have been read past the stream's end, because it is
    // read 64 KiB at a time.
    if (rc == Z_STREAM_END) {
      fEnded = true;
    } else if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_MEM_ERROR || rc == Z_STREAM_ERROR) {
      throw EReadError("Decompression stream: invalid compressed data");
    }
  }
  fPosition += done;
  return done;
}

int64_t TVXDecompressionStream::Write(const void*, int64_t) {
  throw EWriteError("Decompression stream: cannot write");
}

int64_t TVXDecompressionStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  if (Offset == 0 && Origin != soEnd) return fPosition;
  // Skipping forward reads and drops.
  if (Origin == soCurrent && Offset > 0) {
    // Reads into a 4 KiB scratch buffer and drops it; the position returned is short of the target
    // when the data ends early.
    uint8_t tmp[4096];
    int64_t left = Offset;
    while (left > 0) {
      const int64_t got = Read(tmp, std::min<int64_t>(left, sizeof tmp));
      if (got <= 0) break;
      left -= got;
    }
    return fPosition;
  }
  throw EStreamError("Decompression stream: cannot seek");
}
