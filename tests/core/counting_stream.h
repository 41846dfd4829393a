// A memory stream over bytes that counts what is read from it, for tests
// that bound how often a reader goes over its input.
#pragma once
#include <algorithm>
#include <cstdint>

#include "core/streams.h"

class TCountingStream : public TVXMemStream {
 public:
  using TVXMemStream::TVXMemStream;
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = TVXMemStream::Read(Buffer, Count);
    BytesRead += std::max<int64_t>(n, 0);
    return n;
  }
  int64_t BytesRead = 0;
};
