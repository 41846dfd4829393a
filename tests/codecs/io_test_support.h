/*
 * Supplies the fixtures for tests that drive TVexlaneIO across threads. MakePNG builds small
 * encoded images, and THeldStream lets a test park a reader at a chosen byte offset, then release
 * it, slow it down or make it throw. TRecordingHost stands in for a viewer and logs each call with
 * the thread it arrived on, and TEventLog collects the OnProgress and OnFinishWork callbacks.
 * THeldStream, TRecordingHost and TEventLog each guard their shared state with one mutex, so the
 * test thread can inspect them while worker threads call in. WaitForReader exists so a test can
 * know a worker has reached the hold before it calls Open.
 */
#pragma once
// Helpers for the I/O component's request-thread and viewer tests: a viewer
// host that records every call with the calling thread, streams that hold a
// reader back or fail, and small PNG images.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/bitmap.h"
#include "core/streams.h"
#include "core/viewhost.h"
#include "io/vexlaneio.h"

namespace iotest {

// A PNG of Width x Height, 24-bit, made by the component's own writer.
inline std::vector<uint8_t> MakePNG(int32_t Width, int32_t Height) {
  // Pixel bytes follow x*7+y truncated to a byte, so rows differ: row 0 starts 0,7,14 and row 1
  // starts 1,8,15.
  TVXBitmap b;
  b.Allocate(Width, Height, vx24RGB);
  for (int32_t y = 0; y < Height; ++y) {
    auto* row = static_cast<uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < Width * 3; ++x) row[x] = uint8_t(x * 7 + y);
  }
  // The PNG is written into a memory stream and its buffer is copied out, so the returned vector
  // stays valid after ms is destroyed.
  TVexlaneIO io;
  io.SetAttachedVXBitmap(&b);
  TMemoryStream ms;
  io.SaveToStreamPNG(&ms);
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(p, p + ms.Size());
}

// A read-only stream over bytes whose reads beyond HoldAt wait until Open()
// and then take DelayPerRead each; with Fail, those reads raise instead.
class THeldStream : public TStream {
 public:
  // HoldAt is a byte offset. Any read whose end would pass it blocks: with HoldAt 100 and pos 96,
  // a 4-byte read goes through and a 5-byte read waits.
  THeldStream(std::vector<uint8_t> Bytes, int64_t HoldAt) : data(std::move(Bytes)), holdAt(HoldAt) {}
  // open is never reset, so every reader held now and every later read past HoldAt goes on, paying
  // DelayPerRead or throwing.
  void Open() {
    std::lock_guard<std::mutex> l(m);
    open = true;
    cv.notify_all();
  }
  // True once a reader waits at the hold.
  bool WaitForReader(std::chrono::milliseconds Limit) {
    // waiting is set by the first reader at the hold and never cleared, so after that this returns
    // true at once; false means Limit ran out first.
    std::unique_lock<std::mutex> l(m);
    return cv.wait_for(l, Limit, [&] { return waiting; });
  }
  int64_t Read(void* Buffer, int64_t Count) override {
    if (pos + Count > holdAt) {
      std::unique_lock<std::mutex> l(m);
      // The flag is set and notified before the wait so WaitForReader wakes up; both directions
      // share one cv, hence notify_all.
      waiting = true;
      cv.notify_all();
      cv.wait(l, [&] { return open; });
      // Fail and DelayPerRead are read only after release, so a test may set them at any time
      // before Open.
      if (Fail) throw EVXException("the medium went away");
      if (DelayPerRead.count()) std::this_thread::sleep_for(DelayPerRead);
    }
    // Clamps to what remains: at or past the end, n is 0, nothing is copied and pos stays where it
    // is.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>(Count, int64_t(data.size()) - pos));
    if (n) std::memcpy(Buffer, data.data() + pos, size_t(n));
    pos += n;
    return n;
  }
  // Writes are refused by reporting 0 bytes written.
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    // There is no bound check, so a Seek past the end is kept and later reads return 0; any origin
    // other than the first two counts from the size, e.g. Seek(-4, soEnd) on 10 bytes gives 6.
    pos = Origin == soBeginning ? Offset : Origin == soCurrent ? pos + Offset : int64_t(data.size()) + Offset;
    return pos;
  }
  bool Fail = false;
  std::chrono::milliseconds DelayPerRead{0};

 private:
  std::vector<uint8_t> data;
  int64_t holdAt;
  int64_t pos = 0;
  std::mutex m;
  std::condition_variable cv;
  bool open = false, waiting = false;
};

// A viewer host recording its calls (name, argument, calling thread).
class TRecordingHost : public TVXViewHost {
 public:
  // One recorded call: Arg is the call's numeric argument or 0, and Thread lets a test check which
  // thread the component used.
  struct Call {
    std::string Name;
    int64_t Arg = 0;
    std::thread::id Thread;
  };
  // Parent is what HasParent reports; the host owns its bitmap, which starts empty.
  explicit TRecordingHost(TVXViewHostKind Kind, bool Parent = true) : kind(Kind), parent(Parent) {
    bitmap = std::make_unique<TVXBitmap>();
  }
  // Returns a copy taken under the lock, so callers can iterate while other threads keep
  // recording.
  std::vector<Call> Calls() const {
    std::lock_guard<std::mutex> l(m);
    return calls;
  }
  std::vector<Call> CallsNamed(const std::string& Name) const {
    std::vector<Call> out;
    for (const Call& c : Calls())
      if (c.Name == Name) out.push_back(c);
    return out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Call& c : Calls()) out.push_back(c.Name);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(m);
    calls.clear();
  }
  // Replaces the bitmap object (or announces destruction) as a viewer does.
  void ReplaceBitmap() {
    // The new bitmap is in place before any handler runs, so a handler calling VXBitmap sees it.
    // The handler list is a snapshot taken under the lock, so handlers run without m held and may
    // register or remove during the loop.
    bitmap = std::make_unique<TVXBitmap>();
    for (auto& [h, reg] : Handlers()) reg.first(reg.second, false);
  }
  void AnnounceDestruction() {
    // Passes true to each handler and leaves the bitmap as it is.
    for (auto& [h, reg] : Handlers()) reg.first(reg.second, true);
  }
  size_t Registrations() const {
    std::lock_guard<std::mutex> l(m);
    return handlers.size();
  }

  TVXViewHostKind HostKind() const override { return kind; }
  TVXBitmap* VXBitmap() override { return bitmap.get(); }
  TColor Background() const override { return background; }
  // Logs the new value as Arg, then stores it; the comma operator only sequences the two.
  void SetBackground(TColor Value) override { Note("SetBackground", Value), background = Value; }
  int32_t DpiX() const override { return 150; }
  int32_t DpiY() const override { return 120; }
  void Update() override { Note("Update"); }
  void ImageChange() override { Note("ImageChange"); }
  void* RegisterBitmapChangeEvent(TVXBitmapChangeEvent Handler, void* Owner) override {
    std::lock_guard<std::mutex> l(m);
    // Handles are a running count cast to a pointer, starting at 1, so none is null and none
    // repeats within one host; registering is not recorded as a call.
    void* h = reinterpret_cast<void*>(++next);
    handlers.push_back({h, {std::move(Handler), Owner}});
    return h;
  }
  void RemoveBitmapChangeEvent(void* Handle) override {
    // Note takes m itself, so it runs before the guard is taken; the reverse order would self-lock
    // the non-recursive mutex. An unknown handle is still logged and leaves the list unchanged.
    Note("Remove");
    std::lock_guard<std::mutex> l(m);
    std::erase_if(handlers, [&](const auto& e) { return e.first == Handle; });
  }
  bool HasParent() const override { return parent; }
  void HandleNeededOnMainThread() override { Note("HandleNeeded"); }
  void PostMessage(uint32_t Msg, uintptr_t WParam, void*) override {
    // The message number goes into the name, so tests can filter by message: Msg 1024 with WParam
    // 7 is logged as Post1024 with Arg 7.
    Note("Post" + std::to_string(Msg), int64_t(WParam));
  }
  void LockUpdate() override { Note("LockUpdate"); }
  void UnLockUpdateEx() override { Note("UnLockUpdateEx"); }
  // Both values are packed into one Arg as X*10000+Y, so SetDPI(300, 200) logs 3000200; this stays
  // unambiguous while Y is below 10000.
  void SetDPI(int32_t X, int32_t Y) override { Note("SetDPI", int64_t(X) * 10000 + Y); }
  void SetDpiX(int32_t Value) override { Note("SetDpiX", Value); }
  void SetDpiY(int32_t Value) override { Note("SetDpiY", Value); }
  void LayersSaveToFile(const std::string&, int32_t Compression) override { Note("LayersSaveToFile", Compression); }
  void SaveToFileAll(const std::string&, int32_t Compression) override { Note("SaveToFileAll", Compression); }

  // Public so a test can inspect or swap the bitmap directly; ReplaceBitmap does the swap and also
  // notifies.
  std::unique_ptr<TVXBitmap> bitmap;
  TColor background = 0x123456;

 private:
  using Registration = std::pair<void*, std::pair<TVXBitmapChangeEvent, void*>>;
  std::vector<Registration> Handlers() {
    std::lock_guard<std::mutex> l(m);
    return handlers;
  }
  // m and calls are mutable so that this const member can record.
  void Note(const std::string& Name, int64_t Arg = 0) const {
    std::lock_guard<std::mutex> l(m);
    calls.push_back({Name, Arg, std::this_thread::get_id()});
  }
  TVXViewHostKind kind;
  bool parent;
  mutable std::mutex m;
  mutable std::vector<Call> calls;
  std::vector<Registration> handlers;
  // The last handle number given out; numbers are never reused.
  intptr_t next = 0;
};

// Values an event received and the threads it ran on.
struct TEventLog {
  // Callbacks may come from any thread, so each append happens under m; threads gets one entry per
  // progress report and per finish, in arrival order.
  std::mutex m;
  std::vector<int32_t> progress;
  std::vector<std::thread::id> threads;
  int finished = 0;
  void Attach(TVexlaneIO& io) {
    // Attaching replaces any handlers already set on io. The lambdas capture this, so the log must
    // outlive io's use of them.
    io.OnProgress = [this](void*, int32_t per) {
      std::lock_guard<std::mutex> l(m);
      progress.push_back(per);
      threads.push_back(std::this_thread::get_id());
    };
    io.OnFinishWork = [this](void*) {
      std::lock_guard<std::mutex> l(m);
      ++finished;
      threads.push_back(std::this_thread::get_id());
    };
  }
};

}  // namespace iotest
