// Window calls made from a thread other than the window's: each runs the
// window procedure on the window's own thread and returns its answer, two
// threads calling into each other's windows both get through, and a window
// that goes, or a thread that ends, while a call waits leaves no caller
// hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winui/headless.h"
#include "winui/win_input.h"
#include "winui/win_state.h"
#include "winui/win_window.h"

namespace {

// What a procedure answered and on which thread.
struct Answered {
  HWND Wnd;
  UINT Msg;
  DWORD Thread;
};
std::mutex gLogLock;
std::vector<Answered> gLog;

std::vector<Answered> Log() {
  std::lock_guard<std::mutex> g(gLogLock);
  return gLog;
}

// The messages a window's procedure answers in these tests.
constexpr UINT kWhichThread = WM_USER + 1;   // answers the thread it runs on
constexpr UINT kAskBack = WM_USER + 2;       // sends kWhichThread to the window in lParam, answers its answer
constexpr UINT kDestroySelf = WM_USER + 3;   // destroys its window, then writes into *lParam
constexpr UINT kSomethingElse = WM_USER + 4;

LRESULT CALLBACK ProbeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_NCHITTEST && m != WM_SETCURSOR && m != WM_ERASEBKGND && m != WM_PAINT) {
    std::lock_guard<std::mutex> g(gLogLock);
    gLog.push_back({h, m, GetCurrentThreadId()});
  }
  switch (m) {
    case kWhichThread:
      return LRESULT(GetCurrentThreadId());
    case kAskBack:
      return SendMessageW(reinterpret_cast<HWND>(l), kWhichThread, 0, 0);
    case kDestroySelf:
      DestroyWindow(h);
      *reinterpret_cast<int*>(l) = 7;
      return 7;
  }
  return DefWindowProcW(h, m, w, l);
}

// This thread's messages until its queue gets the thread message WM_APP.
void PumpUntilDone() {
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (!m.hwnd && m.message == WM_APP) return;
    DispatchMessageW(&m);
  }
}

// Whether a message that another thread sent waits in Thread's queue.
bool SentWaits(DWORD Thread) {
  vxwin::Lock l(vxwin::S().M);
  return !vxwin::QueueOf(Thread).Sent.empty();
}

void WaitUntil(const std::function<bool()>& Holds) {
  while (!Holds()) std::this_thread::yield();
}

class WinUIThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    VXHeadless::Reset();
    WNDCLASSEXW wc;
    wc.lpfnWndProc = ProbeProc;
    wc.lpszClassName = "VXThreadProbe";
    RegisterClassExW(&wc);
    main = GetCurrentThreadId();
    std::lock_guard<std::mutex> g(gLogLock);
    gLog.clear();
  }
  void TearDown() override {
    VXHeadless::Reset();
    UnregisterClassW("VXThreadProbe", nullptr);
  }
  static HWND Make(const char* Text, DWORD Style, HWND Parent = nullptr) {
    return CreateWindowExW(0, "VXThreadProbe", Text, Style, 10, 20, 120, 80, Parent, nullptr, nullptr, nullptr);
  }
  // Runs Call on a second thread while this one reads its queue; Call's
  // answer.
  LRESULT FromWorker(const std::function<LRESULT()>& Call) {
    LRESULT answer = 0;
    std::thread worker([&] {
      answer = Call();
      PostThreadMessageW(main, WM_APP, 0, 0);
    });
    PumpUntilDone();
    worker.join();
    return answer;
  }

  DWORD main = 0;
};

}  // namespace

TEST_F(WinUIThreads, EachCallOnAWindowOfAnotherThreadRunsItsProcedureThereAndReturnsItsAnswer) {
  struct Case {
    const char* Name;
    std::function<LRESULT(HWND Top, HWND Child)> Call;  // made on the worker
    LRESULT Want;                                        // kMainThread: the main thread's number
    std::vector<UINT> Answered;                          // by the procedures, each at least once
    std::function<bool(HWND Top, HWND Child)> After;     // the windows as the call left them
  };
  constexpr LRESULT kMainThread = -2;
  const Case cases[] = {
      {"SendMessageW", [](HWND t, HWND) { return SendMessageW(t, kWhichThread, 0, 0); }, kMainThread, {kWhichThread},
       nullptr},
      {"SetWindowTextW", [](HWND t, HWND) { return LRESULT(SetWindowTextW(t, "from the worker")); }, TRUE,
       {WM_SETTEXT},
       [](HWND t, HWND) {
         char s[64] = {};
         GetWindowTextW(t, s, 64);
         return std::string(s) == "from the worker";
       }},
      {"GetWindowTextW",
       [](HWND t, HWND) {
         char s[64] = {};
         const int n = GetWindowTextW(t, s, 64);
         return std::string(s) == "main's text" ? LRESULT(n) : -1;
       },
       11, {WM_GETTEXT}, nullptr},
      {"GetWindowTextLengthW", [](HWND t, HWND) { return LRESULT(GetWindowTextLengthW(t)); }, 11,
       {WM_GETTEXTLENGTH}, nullptr},
      {"SetWindowPos", [](HWND t, HWND) { return LRESULT(SetWindowPos(t, nullptr, 5, 6, 200, 100, SWP_NOZORDER)); },
       TRUE, {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE},
       [](HWND t, HWND) {
         RECT r{};
         GetClientRect(t, &r);
         return r.right == 200 && r.bottom == 100;
       }},
      {"MoveWindow", [](HWND t, HWND) { return LRESULT(MoveWindow(t, 7, 8, 150, 90, TRUE)); }, TRUE,
       {WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE},
       [](HWND t, HWND) {
         RECT r{};
         GetWindowRect(t, &r);
         return r.left == 7 && r.top == 8 && r.right == 157 && r.bottom == 98;
       }},
      {"ShowWindow", [](HWND t, HWND) { return LRESULT(ShowWindow(t, SW_HIDE)); }, TRUE, {WM_SHOWWINDOW},
       [](HWND t, HWND) { return !IsWindowVisible(t); }},
      {"EnableWindow", [](HWND, HWND c) { return LRESULT(EnableWindow(c, FALSE)); }, FALSE, {WM_ENABLE},
       [](HWND, HWND c) { return !IsWindowEnabled(c); }},
      {"SetFocus", [](HWND t, HWND c) { return LRESULT(SetFocus(c) == t); }, TRUE, {WM_KILLFOCUS, WM_SETFOCUS},
       [](HWND, HWND c) { return GetFocus() == c; }},
      {"DestroyWindow", [](HWND t, HWND) { return LRESULT(DestroyWindow(t)); }, TRUE, {WM_DESTROY, WM_NCDESTROY},
       [](HWND t, HWND c) { return !IsWindow(t) && !IsWindow(c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    HWND top = Make("main's text", WS_OVERLAPPED | WS_VISIBLE);
    HWND child = Make("", WS_CHILD | WS_VISIBLE, top);
    ASSERT_TRUE(top && child);
    SetFocus(top);
    VXHeadless::RunUntilIdle();
    {
      std::lock_guard<std::mutex> g(gLogLock);
      gLog.clear();
    }
    const LRESULT got = FromWorker([&] { return c.Call(top, child); });
    EXPECT_EQ(got, c.Want == kMainThread ? LRESULT(main) : c.Want);
    const std::vector<Answered> log = Log();
    for (UINT m : c.Answered)
      EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const Answered& a) { return a.Msg == m; }))
          << "message " << std::hex << m << " not answered";
    for (const Answered& a : log) EXPECT_EQ(a.Thread, main) << "message " << std::hex << a.Msg;
    if (c.After) {
      EXPECT_TRUE(c.After(top, child));
    }
    DestroyWindow(top);
  }
}

// Each thread sends to the other's window at the same moment, and the
// procedure answering one sends back across: neither waits for the other
// to read its queue.
TEST_F(WinUIThreads, TwoThreadsSendingToEachOthersWindowsBothGetTheirAnswers) {
  HWND mine = Make("main", WS_OVERLAPPED);
  std::atomic<HWND> theirs{nullptr};
  std::atomic<int> ready{0};
  std::atomic<bool> mainDone{false};
  LRESULT theirAnswer = 0, theirAskBack = 0;
  DWORD worker = 0;
  std::thread t([&] {
    worker = GetCurrentThreadId();
    theirs = Make("worker", WS_OVERLAPPED);
    ++ready;
    WaitUntil([&] { return ready == 2; });
    theirAnswer = SendMessageW(mine, kWhichThread, 0, 0);
    // Answered on this thread, through this thread's window and back.
    theirAskBack = SendMessageW(mine, kAskBack, 0, reinterpret_cast<LPARAM>(theirs.load()));
    // This thread still answers until the main thread has its answer.
    while (!mainDone) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
      std::this_thread::yield();
    }
    DestroyWindow(theirs);
  });
  WaitUntil([&] { return ready == 1; });
  ++ready;
  const LRESULT myAnswer = SendMessageW(theirs, kWhichThread, 0, 0);
  const LRESULT myAskBack = SendMessageW(theirs, kAskBack, 0, reinterpret_cast<LPARAM>(mine));
  mainDone = true;
  t.join();
  EXPECT_EQ(myAnswer, LRESULT(worker));
  EXPECT_EQ(myAskBack, LRESULT(main));
  EXPECT_EQ(theirAnswer, LRESULT(main));
  EXPECT_EQ(theirAskBack, LRESULT(worker));
  for (const Answered& a : Log()) EXPECT_EQ(a.Thread, a.Wnd == mine ? main : worker) << std::hex << a.Msg;
}

// A call waiting on another thread's window: the window destroyed before
// its thread took the call (no answer, the procedure never sees it), the
// window's procedure destroying it while answering (the caller waits for
// the end of the procedure, which still writes where the message points),
// and the window's thread ending before it read its queue (the caller
// answers itself).
TEST_F(WinUIThreads, ACallWaitingOnAWindowThatGoesOrAThreadThatEndsReturns) {
  {
    SCOPED_TRACE("window destroyed before its thread read the call");
    HWND h = Make("main", WS_OVERLAPPED);
    std::atomic<LRESULT> got{-1};
    std::thread t([&] { got = SetWindowTextW(h, "never"); });
    WaitUntil([&] { return SentWaits(main); });
    {
      std::lock_guard<std::mutex> g(gLogLock);
      gLog.clear();
    }
    DestroyWindow(h);
    t.join();
    EXPECT_EQ(got, FALSE);
    for (const Answered& a : Log()) EXPECT_NE(a.Msg, UINT(WM_SETTEXT));
    EXPECT_FALSE(SentWaits(main));
  }
  {
    SCOPED_TRACE("window destroyed by its procedure while answering");
    HWND h = Make("main", WS_OVERLAPPED);
    int written = 0;
    const LRESULT got = FromWorker([&] {
      // Where the procedure writes lies on this thread's stack.
      int here = 0;
      const LRESULT r = SendMessageW(h, kDestroySelf, 0, reinterpret_cast<LPARAM>(&here));
      written = here;
      return r;
    });
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(got, 7);
    EXPECT_EQ(written, 7);
  }
  {
    SCOPED_TRACE("the window's thread ends before reading its queue");
    std::atomic<HWND> h{nullptr};
    DWORD owner = 0;
    std::thread t([&] {
      owner = GetCurrentThreadId();
      h = Make("worker", WS_OVERLAPPED);
      WaitUntil([&] { return SentWaits(owner); });
    });
    WaitUntil([&] { return h.load() != nullptr; });
    {
      std::lock_guard<std::mutex> g(gLogLock);
      gLog.clear();
    }
    EXPECT_EQ(SendMessageW(h, kWhichThread, 0, 0), LRESULT(main));
    t.join();
    // Its window stays, answered by whoever calls.
    EXPECT_TRUE(SetWindowTextW(h, "after"));
    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    const std::vector<Answered> log = Log();
    EXPECT_FALSE(log.empty());
    for (const Answered& a : log) EXPECT_EQ(a.Thread, main) << std::hex << a.Msg;
  }
}
