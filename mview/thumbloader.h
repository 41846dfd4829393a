// TVXStarter: the thumbnail viewer's dispatcher thread. It sleeps on an
// auto-reset event until a request, a completion or a cancellation signals
// it, then runs rounds of the viewer's dispatch (reap finished loaders, abort
// the ones whose image left the view, drop such requests, start loaders up to
// the pool size) until there is nothing left to do.
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class TVexlaneMView;

// An auto-reset event: one Signal releases one Wait; a Signal with nobody
// waiting is kept until the next Wait.
class TVXAutoResetEvent {
 public:
  void Signal() {
    {
      std::lock_guard<std::mutex> lock(fMutex);
      fSignalled = true;
    }
    fCV.notify_one();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(fMutex);
    fCV.wait(lock, [this] { return fSignalled; });
    fSignalled = false;
  }

 private:
  std::mutex fMutex;
  std::condition_variable fCV;
  bool fSignalled = false;
};

class TVXStarter {
 public:
  explicit TVXStarter(TVexlaneMView* mview);
  // Terminates and joins the thread.
  ~TVXStarter();
  TVXStarter(const TVXStarter&) = delete;
  TVXStarter& operator=(const TVXStarter&) = delete;

  void Resume() { resumeEvent.Signal(); }
  // Tells the thread to end, wakes it and waits for it.
  void Terminate();
  bool Terminated() const { return fTerminated; }

 private:
  void Execute();

  TVexlaneMView* mview;
  TVXAutoResetEvent resumeEvent;
  std::atomic<bool> fTerminated{false};
  std::thread fThread;
};
