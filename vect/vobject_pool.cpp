// The store of vector-object records: every TVXVObject made with new lives in
// a slot of a slab of 2 MiB, addressed by its slot's address (a record's slab
// is its address rounded down to the slab size). A layer of many objects (a
// drawing of hundreds of thousands of small boxes) fills its records one
// after the other, and page faults dominate that: a slab beyond the first is
// marked for large pages, one fault per 2 MiB instead of one per 4 KiB. The
// first slab keeps small pages, so that a few objects cost a few pages.
//
// Freed slots go on their slab's free list; a slab left empty is unmapped
// unless it is the only empty one (kept for the next records, so that
// adding and deleting one object at the edge of a slab does not map and
// unmap it every time).
//
// Under the address sanitizer the records come from the ordinary heap, where
// the sanitizer sees overruns and uses after free.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>

#include "vect/vobject.h"

#if defined(__SANITIZE_ADDRESS__)
#define VX_VOBJECT_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VX_VOBJECT_HEAP 1
#endif
#endif

namespace {

constexpr size_t kSlabSize = 2 * 1048576;
constexpr size_t kSlot = (sizeof(TVXVObject) + 15) & ~size_t(15);

struct TSlab {
  TSlab* Prev = nullptr;  // in the list of slabs with a free slot
  TSlab* Next = nullptr;
  void* Free = nullptr;  // freed slots, linked through their first bytes
  uint32_t Bump = 0;     // slots never given out start here
  uint32_t Live = 0;
  bool Listed = false;
};

constexpr size_t kFirstSlot = (sizeof(TSlab) + 63) & ~size_t(63);
constexpr uint32_t kSlots = uint32_t((kSlabSize - kFirstSlot) / kSlot);
static_assert(kSlots > 1000, "a slab holds many records");

class TPool {
 public:
  void* Take() {
    std::lock_guard<std::mutex> lock(fLock);
    TSlab* s = fOpen;
    if (!s) {
      s = Map();
      if (!s) throw std::bad_alloc();
      Link(s);
    }
    void* p;
    if (s->Free) {
      p = s->Free;
      s->Free = *static_cast<void**>(p);
    } else {
      p = reinterpret_cast<uint8_t*>(s) + kFirstSlot + size_t(s->Bump) * kSlot;
      ++s->Bump;
    }
    if (s->Live++ == 0 && s == fSpare) fSpare = nullptr;
    if (!s->Free && s->Bump == kSlots) Unlink(s);
    return p;
  }

  void Give(void* p) {
    std::lock_guard<std::mutex> lock(fLock);
    TSlab* s = reinterpret_cast<TSlab*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kSlabSize - 1));
    *static_cast<void**>(p) = s->Free;
    s->Free = p;
    if (!s->Listed) Link(s);
    if (--s->Live > 0) return;
    if (!fSpare) {
      fSpare = s;
      return;
    }
    Unlink(s);
    Unmap(s);
  }

  size_t Slabs() {
    std::lock_guard<std::mutex> lock(fLock);
    return fMapped;
  }

 private:
  // A slab on a slab-size boundary: mapped with a slab to spare, whose part
  // before the boundary and after the slab goes back at once.
  TSlab* Map() {
    void* base = mmap(nullptr, 2 * kSlabSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return nullptr;
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    const uintptr_t at = (b + kSlabSize - 1) & ~uintptr_t(kSlabSize - 1);
    if (at > b) munmap(base, at - b);
    if (b + 2 * kSlabSize > at + kSlabSize) munmap(reinterpret_cast<void*>(at + kSlabSize), b + 2 * kSlabSize - at - kSlabSize);
#ifdef MADV_HUGEPAGE
    if (fMapped > 0) (void)madvise(reinterpret_cast<void*>(at), kSlabSize, MADV_HUGEPAGE);
#endif
    ++fMapped;
    return new (reinterpret_cast<void*>(at)) TSlab;
  }

  void Unmap(TSlab* s) {
    --fMapped;
    munmap(s, kSlabSize);
  }

  void Link(TSlab* s) {
    s->Prev = nullptr;
    s->Next = fOpen;
    if (fOpen) fOpen->Prev = s;
    fOpen = s;
    s->Listed = true;
  }

  void Unlink(TSlab* s) {
    if (s->Prev) s->Prev->Next = s->Next;
    else fOpen = s->Next;
    if (s->Next) s->Next->Prev = s->Prev;
    s->Prev = s->Next = nullptr;
    s->Listed = false;
  }

  std::mutex fLock;
  TSlab* fOpen = nullptr;   // slabs with a free slot, the latest first
  TSlab* fSpare = nullptr;  // the one empty slab kept
  size_t fMapped = 0;
};

// Never destroyed: records of static layers may outlive any other static.
TPool& Pool() {
  static TPool* pool = new TPool;
  return *pool;
}

}  // namespace

void* TVXVObject::operator new(std::size_t Size) {
#ifdef VX_VOBJECT_HEAP
  return ::operator new(Size);
#else
  if (Size != sizeof(TVXVObject)) return ::operator new(Size);
  return Pool().Take();
#endif
}

void TVXVObject::operator delete(void* P, std::size_t Size) noexcept {
  if (!P) return;
#ifdef VX_VOBJECT_HEAP
  (void)Size;
  ::operator delete(P);
#else
  if (Size != sizeof(TVXVObject)) return ::operator delete(P);
  Pool().Give(P);
#endif
}

size_t VXVObjectSlabs() {
#ifdef VX_VOBJECT_HEAP
  return 0;
#else
  return Pool().Slabs();
#endif
}
