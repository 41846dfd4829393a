// TVXFileBuffer: the temporary-file (or memory) store of rows.

#include "core/filebuffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/settings.h"
#include "core/streams.h"
#include "core/streamutils.h"
#include "core/textutils.h"
#include "core/vxdefs.h"

namespace {
// Caps the staging buffer of a store-to-store copy, so a copy of any length holds at most this
// many bytes in memory at once.
constexpr int64_t kCopyChunk = 1048576;

void RemoveFile(const std::string& name) {
  // An empty name means no file was ever named; the result of std::remove is ignored, so a file
  // that is already gone is not an error.
  if (!name.empty()) std::remove(name.c_str());
}
}  // namespace

TVXFileBuffer::TVXFileBuffer() = default;

TVXFileBuffer::~TVXFileBuffer() {
  try {
    DeAllocate();
  } catch (...) {
    // A failing write-back while destroying cannot be reported.
  }
}

int64_t TVXFileBuffer::Size() const { return fSimFile ? fSimFile->Size() : 0; }

bool TVXFileBuffer::AllocateFile(int64_t InSize, const std::string& Descriptor, bool UseDisk) {
  // Reallocating first drops the previous store and its mappings without writing them back, so
  // pointers from earlier Map calls must not be used after this.
  if (IsAllocated()) DeAllocate();
  if (InSize < 0) return false;
  try {
    std::string path = VXGetGlobalSettings()->DefTempPath();
    // An empty DefTempPath falls back to the system folder; otherwise a trailing '/' is added so
    // the generated name is joined as a path component.
    if (path.empty())
      path = VXGetSystemTempPath();
    else if (path.back() != '/')
      path += '/';
    VXGetTempFileName(Descriptor, path, fFileName);
    if (UseDisk) {
      fSimFile = std::make_unique<TVXTemporaryFileStream>(fFileName);
    } else {
      RemoveFile(fFileName);  // the name is kept, the file is not used
      fSimFile = std::make_unique<TMemoryStream>();
    }
    // SetSize may leave the store shorter without raising; the size check catches that and
    // DeAllocate deletes the file.
    fSimFile->SetSize(InSize);
    if (fSimFile->Size() != InSize) {
      DeAllocate();
      return false;
    }
    return true;
  } catch (...) {
    // The store cannot be had: no file is left behind.
    fMapped.clear();
    fSimFile.reset();
    RemoveFile(fFileName);
    return false;
  }
}

void TVXFileBuffer::ReAllocateFile(int64_t NewSize) {
  if (!fSimFile) throw EVXException("The file buffer is not allocated");
  fSimFile->SetSize(NewSize);
}

void TVXFileBuffer::DeAllocate() {
  if (!IsAllocated()) return;
  // fMapped owns every heap copy, so each is freed here before the stream is closed.
  for (TMapping& m : fMapped) std::free(m.Data);
  fMapped.clear();
  fSimFile.reset();
  RemoveFile(fFileName);
}

void* TVXFileBuffer::Map(int64_t InPos, int64_t InSize, TVXDataAccess DataAccess) {
  // The size must fit in size_t for calloc.
  if (InPos < 0 || InSize < 0 || uint64_t(InSize) > SIZE_MAX) return nullptr;
  // calloc zero-fills, which supplies the zeros for unread bytes; a size of 0 still gets one byte,
  // so the returned pointer is non-null and UnMap or Discard can find it.
  uint8_t* data = static_cast<uint8_t*>(std::calloc(InSize == 0 ? 1 : size_t(InSize), 1));
  if (!data) return nullptr;
  if (fSimFile && (DataAccess & vxdRead) && InSize > 0) {
    // Bytes beyond the end of the store stay zero.
    const int64_t size = fSimFile->Size();
    // With a store of 100 bytes, InPos 90 and InSize 20 give avail 10 and leave bytes 10..19 of
    // the copy at zero; InPos 120 gives avail 0.
    const int64_t avail = InPos < size ? std::min(InSize, size - InPos) : 0;
    if (avail > 0) {
      fSimFile->SetPosition(InPos);
      int64_t done = 0;
      // Read may return fewer bytes than asked, so it is repeated until avail is reached or a read
      // yields nothing.
      while (done < avail) {
        const int64_t n = fSimFile->Read(data + done, avail - done);
        if (n <= 0) break;
        done += n;
      }
    }
  }
  fMapped.push_back(TMapping{InPos, InSize, data, DataAccess});
  return data;
}

void TVXFileBuffer::Release(size_t index) {
  // The entry is copied before the erase, which would invalidate a reference to it.
  TMapping m = fMapped[index];
  fMapped.erase(fMapped.begin() + std::ptrdiff_t(index));
  // Freer frees the copy even when WriteBuffer raises; the entry is already erased, so a failed
  // write-back leaves no dangling entry.
  struct Freer {
    uint8_t* p;
    ~Freer() { std::free(p); }
  } freer{m.Data};
  // The whole copy is written at its original position, including bytes that were zero past the
  // old end, so the store can grow here.
  if ((m.Access & vxdWrite) && fSimFile && m.Size > 0) {
    fSimFile->SetPosition(m.Pos);
    fSimFile->WriteBuffer(m.Data, m.Size);
  }
}

void TVXFileBuffer::UnMap(void* ptr) {
  for (size_t i = 0; i < fMapped.size(); ++i) {
    if (fMapped[i].Data == ptr) {
      Release(i);
      return;
    }
  }
  throw EVXException("List index out of bounds: the address is not mapped");
}

void TVXFileBuffer::Discard(void* ptr) {
  for (size_t i = 0; i < fMapped.size(); ++i) {
    if (fMapped[i].Data == ptr) {
      std::free(fMapped[i].Data);
      fMapped.erase(fMapped.begin() + std::ptrdiff_t(i));
      return;
    }
  }
  throw EVXException("List index out of bounds: the address is not mapped");
}

void TVXFileBuffer::Write(int64_t InPos, const void* Data, int64_t Size) {
  if (!fSimFile || InPos < 0 || Size <= 0) return;
  fSimFile->SetPosition(InPos);
  fSimFile->WriteBuffer(Data, Size);
}

void TVXFileBuffer::UnMapAll() {
  // Releasing from the back means erase never shifts the remaining entries; where ranges overlap,
  // the earliest mapping is written last and its bytes win.
  if (!IsAllocated()) return;
  while (!fMapped.empty()) Release(fMapped.size() - 1);
}

void TVXFileBuffer::CopyTo(TVXFileBuffer* Dest, int64_t InPos, int64_t InSize) {
  if (!Dest || !IsAllocated() || !Dest->IsAllocated() || InPos < 0 || InSize <= 0) return;
  // Flushing both sides first means the copy reads current bytes and no later write-back
  // overwrites the copied range in Dest.
  UnMapAll();
  Dest->UnMapAll();
  // A 300-byte copy allocates 300 bytes; a copy of 1 MiB plus 1 byte runs in two chunks through a
  // 1 MiB buffer.
  std::vector<uint8_t> buf(size_t(std::min(InSize, kCopyChunk)));
  fSimFile->SetPosition(InPos);
  Dest->fSimFile->SetPosition(InPos);
  int64_t left = InSize;
  while (left > 0) {
    const int64_t n = std::min(left, kCopyChunk);
    const int64_t got = fSimFile->Read(buf.data(), n);
    // A short read zero-fills the rest of the chunk, so Dest always receives n bytes: with a
    // source of 100 bytes, InPos 80 and InSize 50, 20 bytes are read and 30 zeros follow.
    if (got < n) std::memset(buf.data() + std::max<int64_t>(got, 0), 0, size_t(n - std::max<int64_t>(got, 0)));
    Dest->fSimFile->WriteBuffer(buf.data(), n);
    left -= n;
  }
}

void TVXFileBuffer::CopyTo(TStream* Dest, int64_t InPos, int64_t InSize) {
  // Only this buffer's mappings are flushed; InPos and InSize are passed on unchecked, and
  // VXCopyStreamRange decides how they are handled.
  if (!Dest || !IsAllocated()) return;
  UnMapAll();
  fSimFile->SetPosition(InPos);
  VXCopyStreamRange(Dest, fSimFile.get(), InSize);
}
