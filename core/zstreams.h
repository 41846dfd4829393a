#pragma once
// The zlib (RFC 1950) compression and decompression streams over another
// stream, for data written or read in one zlib stream.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/streams.h"

// A zlib (RFC 1950) stream written into Dest through a 64 KiB buffer:
// deflate at Level (-1 the default), window 15, memory level 8, default
// strategy. Finish (or destruction) writes the rest; Dest is not closed.
// Write only; the position is the count of bytes written.
class TVXCompressionStream : public TStream {
 public:
  explicit TVXCompressionStream(TStream* Dest, int32_t Level = -1);
  ~TVXCompressionStream() override;
  TVXCompressionStream(const TVXCompressionStream&) = delete;
  TVXCompressionStream& operator=(const TVXCompressionStream&) = delete;
  int64_t Read(void* Buffer, int64_t Count) override;  // raises EReadError
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  bool SizeKnown() const override { return false; }
  void Finish();

 private:
  struct TState;
  void Deflate(int Flush);
  TStream* fDest;
  std::unique_ptr<TState> fState;
  std::vector<uint8_t> fBuffer;
  int64_t fPosition = 0;
  bool fFinished = false;
};

// Reads the zlib stream at Source's position, taking at most 64 KiB of
// Source at a time. Damaged data raises EReadError; a Source that ends early
// gives a short read. Read only; seeking goes forward only.
class TVXDecompressionStream : public TStream {
 public:
  explicit TVXDecompressionStream(TStream* Source);
  ~TVXDecompressionStream() override;
  TVXDecompressionStream(const TVXDecompressionStream&) = delete;
  TVXDecompressionStream& operator=(const TVXDecompressionStream&) = delete;
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;  // raises EWriteError
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
  bool SizeKnown() const override { return false; }

 private:
  struct TState;
  TStream* fSource;
  std::unique_ptr<TState> fState;
  std::vector<uint8_t> fBuffer;
  int64_t fPosition = 0;
  bool fEnded = false;
};
