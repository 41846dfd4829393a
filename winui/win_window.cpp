// Window classes, windows, geometry and subclassing.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <strings.h>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "platform/win_syscolors.h"
#include "winui/display.h"
#include "winui/win_gesture.h"
#include "winui/win_input.h"
#include "winui/win_metrics.h"
#include "winui/win_paint.h"
#include "winui/win_state.h"

namespace vxwin {

// The classes the system brings: "STATIC" (a plain window that draws
// nothing of its own).
static void AddSystemClasses(State& st) {
  auto rec = std::make_shared<WndClassRec>();
  rec->Name = "STATIC";
  rec->Info.lpfnWndProc = &DefWindowProcW;
  // Stored under the lowercase key that ClassKey produces, so a lookup of "Static" or "STATIC"
  // finds it, while GetClassNameW reports Name as written.
  st.Classes["static"] = rec;
}

State& S() {
  // Built once, on the first call, and never deleted, so the state stays valid while ThreadRun
  // destructors, which call S(), run at thread and process exit.
  static auto* s = [] {
    auto* st = new State();
    AddSystemClasses(*st);
    return st;
  }();
  return *s;
}

namespace {

// The threads that have a number and have not ended, under a lock of their
// own (taken last, after the window system's): only they can answer what is
// sent to their windows.
std::mutex gRunningLock;
// Heap-allocated and never freed, like the state, so threads ending late at exit can still erase
// themselves.
std::set<DWORD>& Running() {
  static auto* s = new std::set<DWORD>();
  return *s;
}

// Counts a thread as running from its first asking for its number until it
// ends.
struct ThreadRun {
  DWORD Id;
  // Runs on the thread's first ThisThread call, through the thread_local below.
  explicit ThreadRun(DWORD Number) : Id(Number) {
    std::lock_guard<std::mutex> g(gRunningLock);
    Running().insert(Id);
  }
  // Runs when the owning thread exits, as the thread_local in ThisThread is destroyed.
  ~ThreadRun() {
    {
      std::lock_guard<std::mutex> g(gRunningLock);
      Running().erase(Id);
    }
    // Whoever waits on this thread looks again.
    S().Wake.notify_all();
  }
};

}  // namespace

// Takes only gRunningLock, so it may be called while S().M is held, keeping the lock order given
// above.
bool ThreadRunning(DWORD Thread) {
  std::lock_guard<std::mutex> g(gRunningLock);
  return Running().count(Thread) != 0;
}

DWORD ThisThread() {
  // Numbers start at 1 and are never reused, so 0 never names a thread and can mean "no window" to
  // callers such as GetWindowThreadProcessId.
  static std::atomic<DWORD> next{1};
  thread_local const DWORD id = next.fetch_add(1);
  // Constructed together with the number, so a thread counts as running from the moment it first
  // has an id.
  thread_local const ThreadRun run(id);
  return id;
}

Queue& QueueOf(DWORD Thread) {
  // operator[] inserts an empty entry for an unknown thread, which is filled just below; callers
  // such as CreateWindowExW hold S().M here.
  auto& q = S().Queues[Thread];
  if (!q) {
    q = std::make_shared<Queue>();
    q->Thread = Thread;
  }
  return *q;
}

Window* Find(HWND h) {
  // The pointer stays valid only while the table keeps the entry, which DestroyWindow erases at
  // WM_NCDESTROY; callers use it under S().M.
  auto it = S().Windows.find(reinterpret_cast<uintptr_t>(h));
  return it == S().Windows.end() ? nullptr : it->second.get();
}

std::shared_ptr<Window> FindShared(HWND h) {
  // Unlike Find, the returned share keeps the window object alive after DestroyWindow has dropped
  // its table entry.
  auto it = S().Windows.find(reinterpret_cast<uintptr_t>(h));
  return it == S().Windows.end() ? nullptr : it->second;
}

int FrameX(const Window& w) {
  // A sizing frame is the frame metric plus the padded border; a thin border uses the border
  // metric; no border gives 0.
  if (w.Style & WS_THICKFRAME) return GetSystemMetrics(SM_CXFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  return (w.Style & WS_BORDER) ? GetSystemMetrics(SM_CXBORDER) : 0;
}

int FrameY(const Window& w) {
  if (w.Style & WS_THICKFRAME) return GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CXPADDEDBORDER);
  return (w.Style & WS_BORDER) ? GetSystemMetrics(SM_CYBORDER) : 0;
}

RECT FrameWidths(const Window& w) {
  // Extents set by VXSetWindowFrame replace the style-derived frame entirely, caption included.
  if (w.DisplayFrame) return w.FrameExtents;
  const int bx = FrameX(w), by = FrameY(w);
  // WS_CAPTION is two bits, so the caption height is added only when both are set; for example
  // frame 4, padding 4 and caption 23 give {8, 31, 8, 8}.
  const int top = (w.Style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
  return RECT{bx, by + top, bx, by};
}

RECT ClientInWindow(const Window& w) {
  // The result is relative to the window's own top-left corner, not the screen or the parent.
  int W = w.Rect.right - w.Rect.left, H = w.Rect.bottom - w.Rect.top;
  const RECT f = FrameWidths(w);
  int ex = 0, ey = 0;
  if (w.ExStyle & WS_EX_CLIENTEDGE) {
    ex = GetSystemMetrics(SM_CXEDGE);
    ey = GetSystemMetrics(SM_CYEDGE);
  }
  // Example: a 200x100 window with frame {8, 31, 8, 8}, no client edge and a vertical bar 17 wide
  // gives {8, 31, 175, 92}.
  RECT r{f.left + ex, f.top + ey, W - f.right - ex, H - f.bottom - ey};
  if (w.Style & WS_VSCROLL) r.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (w.Style & WS_HSCROLL) r.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  // A window smaller than its frame gets an empty client area at the frame's inner corner instead
  // of a negative one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

POINT ScreenOrigin(const Window& w) {
  // A top-level Rect is already in screen coordinates; a child's Rect is relative to its parent's
  // client area.
  POINT p{w.Rect.left, w.Rect.top};
  if (w.Parent) {
    // This recurses up through the parents; a parent handle that no longer resolves ends the walk
    // as if the window were top-level.
    if (Window* pw = Find(w.Parent)) {
      POINT c = ClientScreenOrigin(*pw);
      p.x += c.x;
      p.y += c.y;
    }
  }
  return p;
}

POINT ClientScreenOrigin(const Window& w) {
  POINT o = ScreenOrigin(w);
  RECT c = ClientInWindow(w);
  return POINT{o.x + c.left, o.y + c.top};
}

bool Visible(const Window& w) {
  const Window* p = &w;
  // A window counts as visible only when it and every ancestor have WS_VISIBLE; an unresolved
  // parent ends the walk.
  while (p) {
    if (!(p->Style & WS_VISIBLE)) return false;
    p = p->Parent ? Find(p->Parent) : nullptr;
  }
  return true;
}

LRESULT Call(HWND h, UINT Msg, WPARAM W, LPARAM L) {
  WNDPROC proc;
  {
    Lock l(S().M);
    LRESULT answer = 0;
    // A window owned by another thread gets the message on that thread, and its answer is returned
    // here.
    if (SendToWindowThread(l, h, Msg, W, L, nullptr, answer)) return answer;
    Window* w = Find(h);
    if (!w) return 0;
    // The procedure is copied under the lock and called after the lock is released, so it can call
    // back into functions that take S().M.
    proc = w->Proc;
  }
  // A null procedure falls back to the default handling; an unknown handle has already returned 0.
  return proc ? proc(h, Msg, W, L) : DefWindowProcW(h, Msg, W, L);
}

// Caller holds S().M. The client area's top-left pixels survive a resize; the rest of the new
// bitmap is left to be repainted.
static void ResizeSurface(Window& w) {
  RECT c = ClientInWindow(w);
  int cw = c.right - c.left, ch = c.bottom - c.top;
  // A surface that already matches the client size is kept, so the same bitmap and its contents
  // stay in place.
  if (w.Surface && w.Surface->Width == cw && w.Surface->Height == ch) return;
  auto nb = std::make_shared<vxgdi::Bitmap>();
  if (cw > 0 && ch > 0 && vxgdi::AllocBitmap(*nb, cw, ch, 32, true)) {
    if (w.Surface && w.Surface->Bits) {
      // Copies the overlap at 4 bytes a pixel; for example 100x50 to 80x60 copies 50 rows of 80
      // pixels.
      int mw = std::min(cw, w.Surface->Width), mh = std::min(ch, w.Surface->Height);
      for (int y = 0; y < mh; ++y) std::memcpy(nb->Row(y), w.Surface->Row(y), size_t(mw) * 4);
    }
  } else {
    // A zero-sized client area or a failed allocation still leaves a non-null 0x0 surface.
    nb->Width = nb->Height = 0;
  }
  w.Surface = nb;
}

// Compares the client size with the surface's size, not with an earlier Rect, so a surface left at
// 0x0 by a failed allocation is tried again on the next call.
void ClientChanged(HWND h, bool Moved) {
  int cw = 0, ch = 0;
  bool sizeChanged = false;
  std::shared_ptr<vxgdi::Bitmap> oldSurface, newSurface;
  {
    Lock l(S().M);
    Window* w = Find(h);
    if (!w) return;
    int ow = w->Surface ? w->Surface->Width : 0, oh = w->Surface ? w->Surface->Height : 0;
    RECT c = ClientInWindow(*w);
    cw = c.right - c.left;
    ch = c.bottom - c.top;
    sizeChanged = cw != ow || ch != oh;
    if (sizeChanged) {
      oldSurface = w->Surface;
      ResizeSurface(*w);
      newSurface = w->Surface;
      UINT cs = w->Class ? w->Class->Info.style : 0;
      // CS_HREDRAW or CS_VREDRAW invalidates the whole client area when that dimension changed.
      bool all = ((cs & CS_HREDRAW) && cw != ow) || ((cs & CS_VREDRAW) && ch != oh);
      if (all) {
        w->Update.SetRect(0, 0, cw, ch);
      } else {
        // What the old client area did not cover.
        vxgdi::Region add;
        add.SetRect(0, 0, cw, ch);
        vxgdi::Region old;
        old.SetRect(0, 0, ow, oh);
        // Only the newly exposed part is added; for example 100x50 to 120x50 adds the strip from x
        // 100 to 120.
        add.Subtract(old);
        w->Update.Union(add);
      }
      // Clips any update area left from before a shrink to the new client size.
      w->Update.IntersectRect(0, 0, cw, ch);
      w->Erase = true;
    }
  }
  if (sizeChanged) {
    // A DC handed out before (a canvas keeps one open) draws on the window
    // as it is now, as the window's own DCs do, not on the old picture.
    vxgdi::RebindWindowDCs(h, oldSurface, newSurface);
    NotifySurface(h);
    // These messages go out after the lock is released, so their handlers can call back into the
    // window functions.
    Call(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(cw, ch));
  }
  if (Moved) {
    POINT o;
    {
      Lock l(S().M);
      Window* w = Find(h);
      if (!w) return;
      RECT c = ClientInWindow(*w);
      // The position reported is the client origin in parent client coordinates, or in screen
      // coordinates for a top-level window.
      o = POINT{w->Rect.left + c.left, w->Rect.top + c.top};
    }
    Call(h, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
  }
}

void NotifySurface(HWND h) {
  if (IVXDisplay* d = VXCurrentDisplay()) d->SurfaceChanged(h);
}

}  // namespace vxwin

using namespace vxwin;

static std::string Lower(const char* s) {
  // A null name becomes an empty string; the unsigned char cast keeps std::tolower defined for
  // bytes above 127.
  std::string r = s ? s : "";
  for (char& c : r) c = char(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

static std::string ClassKey(LPCWSTR name) {
  // An integer name is keyed as "#" and its decimal value, for example MAKEINTRESOURCE(49152)
  // gives "#49152"; a text name is lowercased, so lookups ignore case.
  if (IS_INTRESOURCE(name)) return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
  return Lower(name);
}

ATOM RegisterClassExW(const WNDCLASSEXW* c) {
  // A null pointer, a wrong cbSize, or a missing name or procedure registers nothing and returns
  // 0, as does a name already taken.
  if (!c || c->cbSize != sizeof(WNDCLASSEXW) || !c->lpszClassName || !c->lpfnWndProc) return 0;
  Lock l(S().M);
  std::string key = ClassKey(c->lpszClassName);
  if (S().Classes.count(key)) return 0;
  auto rec = std::make_shared<WndClassRec>();
  rec->Name = IS_INTRESOURCE(c->lpszClassName) ? key : std::string(c->lpszClassName);
  rec->Info = *c;
  // The record keeps its own copy of the name in Name, so no pointer into the caller's strings is
  // stored.
  rec->Info.lpszClassName = nullptr;
  rec->Info.lpszMenuName = nullptr;
  S().Classes[key] = rec;
  // Comes from a counter that starts at 0xC000 and rises with each successful registration; the
  // value is not recorded in the class record.
  static ATOM next = 0xC000;
  return next++;
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  Lock l(S().M);
  std::string key = ClassKey(lpClassName);
  auto it = S().Classes.find(key);
  if (it == S().Classes.end()) return FALSE;
  // Any window still in the table counts, including one partway through DestroyWindow.
  for (auto& [h, w] : S().Windows)
    if (w->Class == it->second) return FALSE;  // still in use
  S().Classes.erase(it);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR lpszClass, WNDCLASSEXW* lpwcx) {
  Lock l(S().M);
  auto it = S().Classes.find(ClassKey(lpszClass));
  if (it == S().Classes.end() || !lpwcx) return FALSE;
  *lpwcx = it->second->Info;
  // The stored name pointer is null, so the caller's own pointer is given back; lpszMenuName stays
  // null.
  lpwcx->lpszClassName = lpszClass;
  return TRUE;
}

static int CopyText(const std::string& s, LPWSTR out, int max) {
  if (!out || max <= 0) return 0;
  // Truncates to max - 1 characters and always terminates; "Hello" into max 4 gives "Hel" and
  // returns 3.
  int n = std::min<int>(int(s.size()), max - 1);
  std::memcpy(out, s.data(), size_t(n));
  out[n] = 0;
  return n;
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w || !w->Class) return 0;
  return CopyText(w->Class->Name, lpClassName, nMaxCount);
}

HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X, int Y,
                     int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance, LPVOID lpParam) {
  HWND h;
  CREATESTRUCTW cs;
  {
    Lock l(S().M);
    // Each step under this lock sets up the record before any message is sent, so procedures
    // called later find a complete window.
    auto it = S().Classes.find(ClassKey(lpClassName));
    if (it == S().Classes.end()) return nullptr;
    if ((dwStyle & WS_CHILD) && !Find(hWndParent)) return nullptr;
    if (hWndParent && !Find(hWndParent)) return nullptr;
    auto w = std::make_shared<Window>();
    // Each window advances the counter by 2, so every handle is distinct.
    S().NextHwnd += 2;
    h = reinterpret_cast<HWND>(S().NextHwnd);
    w->H = h;
    w->Class = it->second;
    w->Proc = it->second->Info.lpfnWndProc;
    w->Style = dwStyle;
    w->ExStyle = dwExStyle;
    if (dwStyle & WS_CHILD) {
      w->Parent = hWndParent;
      w->Id = LONG_PTR(reinterpret_cast<uintptr_t>(hMenu));
    } else {
      w->Owner = hWndParent;
    }
    // A default X sets both coordinates to 0; a default width gives 640x480, and negative sizes
    // become 0 in Rect.
    if (X == CW_USEDEFAULT) X = Y = 0;
    if (nWidth == CW_USEDEFAULT) {
      nWidth = 640;
      nHeight = 480;
    }
    w->Rect = RECT{X, Y, X + std::max(0, nWidth), Y + std::max(0, nHeight)};
    // A resource-id title gives empty text.
    w->Text = lpWindowName && !IS_INTRESOURCE(lpWindowName) ? lpWindowName : "";
    w->Instance = hInstance;
    // Zero-filled, cbWndExtra bytes long, for GetWindowLongPtrW and SetWindowLongPtrW offsets.
    w->Extra.assign(size_t(std::max(0, it->second->Info.cbWndExtra)), 0);
    // The creating thread owns the window; calls from other threads are routed to it by
    // SendToWindowThread.
    w->Thread = ThisThread();
    w->Z = ++S().TopZ;  // a new window comes in front
    QueueOf(w->Thread);
    S().Windows[reinterpret_cast<uintptr_t>(h)] = w;
    // The front of Children is the top of the sibling order, so a new child starts above its
    // siblings; the parent was checked above.
    if (w->Parent) Find(w->Parent)->Children.insert(Find(w->Parent)->Children.begin(), h);
    // Gives the window a surface of its client size before WM_NCCREATE and WM_CREATE run.
    ResizeSurface(*w);
    RECT c = ClientInWindow(*w);
    if (w->Style & WS_VISIBLE) {
      w->Update.SetRect(0, 0, c.right - c.left, c.bottom - c.top);
      w->Erase = true;
    }
    cs.lpCreateParams = lpParam;
    cs.hInstance = hInstance;
    cs.hMenu = hMenu;
    cs.hwndParent = hWndParent;
    cs.x = w->Rect.left;
    cs.y = w->Rect.top;
    // These are the requested sizes after defaults but before clamping, so a width of -5 reaches
    // WM_CREATE as -5 while Rect has width 0.
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.style = LONG(dwStyle);
    cs.lpszName = lpWindowName;
    cs.lpszClass = lpClassName;
    cs.dwExStyle = dwExStyle;
  }
  // Sent without the lock; a zero answer undoes the creation. The default handling answers TRUE.
  if (!Call(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  if (Call(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  // A WM_CREATE handler may itself have destroyed the window.
  if (!IsWindow(h)) return nullptr;
  {
    Lock l(S().M);
    Window* w = Find(h);
    if (!w) return nullptr;
    RECT c = ClientInWindow(*w);
    LPARAM sz = MAKELPARAM(c.right - c.left, c.bottom - c.top);
    LPARAM pos = MAKELPARAM(w->Rect.left + c.left, w->Rect.top + c.top);
    bool vis = w->Style & WS_VISIBLE;
    // Values are read under the lock and the messages sent after it is released.
    l.unlock();
    Call(h, WM_SIZE, SIZE_RESTORED, sz);
    Call(h, WM_MOVE, 0, pos);
    if (vis) Call(h, WM_SHOWWINDOW, TRUE, 0);
  }
  NotifySurface(h);
  return IsWindow(h) ? h : nullptr;
}

static void CollectTree(HWND h, std::vector<HWND>& out) {
  // Caller holds S().M. The window comes first, then each subtree in Children order; DestroyWindow
  // relies on this order.
  out.push_back(h);
  Window* w = Find(h);
  if (!w) return;
  for (HWND c : w->Children) CollectTree(c, out);
}

BOOL DestroyWindow(HWND hWnd) {
  std::vector<HWND> tree;
  HWND lostFocus = nullptr, lostCapture = nullptr;
  {
    Lock l(S().M);
    // Another thread's window is destroyed by its own thread.
    LRESULT answer = 0;
    // On another thread's window the lambda runs there, and its result is returned as this call's
    // result.
    if (SendToWindowThread(l, hWnd, WM_NULL, 0, 0, [hWnd] { return LRESULT(DestroyWindow(hWnd)); }, answer))
      return BOOL(answer);
    Window* w = Find(hWnd);
    // Destroying makes a second call for the same window, for example from its WM_DESTROY handler,
    // return FALSE.
    if (!w || w->Destroying) return FALSE;
    CollectTree(hWnd, tree);
    for (HWND t : tree) {
      Find(t)->Destroying = true;
      if (S().Focus == t) lostFocus = t;
      if (S().Capture == t) lostCapture = t;
    }
    // Focus and capture are cleared before their messages go out, so the handlers already see
    // neither held by the dying tree.
    if (lostCapture) S().Capture = nullptr;
    if (lostFocus) S().Focus = nullptr;
  }
  if (lostCapture) Call(lostCapture, WM_CAPTURECHANGED, 0, 0);
  if (lostFocus) Call(lostFocus, WM_KILLFOCUS, 0, 0);
  {
    Lock l(S().M);
    Window* w = Find(hWnd);
    bool vis = w && (w->Style & WS_VISIBLE);
    l.unlock();
    // Only the root is told it is hidden; its descendants get no WM_SHOWWINDOW.
    if (vis) Call(hWnd, WM_SHOWWINDOW, FALSE, 0);
  }
  // WM_DESTROY from the window down, WM_NCDESTROY from the leaves up.
  for (HWND t : tree) Call(t, WM_DESTROY, 0, 0);
  // Children are removed before their parents. Each entry is unlinked from its parent, its timers
  // and Active and LastClickWnd references are dropped, and then it leaves the table.
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    Call(*it, WM_NCDESTROY, 0, 0);
    // Re-taken for each window after its WM_NCDESTROY, since the handler runs without the lock.
    Lock l(S().M);
    Window* w = Find(*it);
    if (!w) continue;
    if (w->Parent)
      if (Window* p = Find(w->Parent)) p->Children.erase(std::remove(p->Children.begin(), p->Children.end(), *it), p->Children.end());
    auto& timers = S().Timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(), [&](const Timer& t) { return t.Wnd == *it; }), timers.end());
    if (S().Active == *it) S().Active = nullptr;
    if (S().LastClickWnd == *it) S().LastClickWnd = nullptr;
    S().Windows.erase(reinterpret_cast<uintptr_t>(*it));
  }
  // Owned top-level windows go with their owner.
  std::vector<HWND> owned;
  {
    Lock l(S().M);
    // Owned windows are found only once the owner has left the table; each one is destroyed in
    // turn, along with its own tree and the windows it owns.
    for (auto& [k, w] : S().Windows)
      if (w->Owner == hWnd) owned.push_back(w->H);
  }
  for (HWND o : owned) DestroyWindow(o);
  if (IVXDisplay* d = VXCurrentDisplay()) d->WindowDestroyed(hWnd);
  // Threads waiting on a window's state check again now that it is gone.
  S().Wake.notify_all();
  return TRUE;
}

BOOL IsWindow(HWND hWnd) {
  Lock l(S().M);
  // A window partway through DestroyWindow still counts until its entry is erased.
  return Find(hWnd) != nullptr;
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  // Follows parent links only, never owner links; a window is not its own child.
  while (w && w->Parent) {
    if (w->Parent == hWndParent) return TRUE;
    w = Find(w->Parent);
  }
  return FALSE;
}

HWND GetParent(HWND hWnd) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  // A top-level window reports its owner, as with GWLP_HWNDPARENT.
  return w->Parent ? w->Parent : w->Owner;
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  Lock l(S().M);
  Window* w = Find(hWndChild);
  if (!w) return nullptr;
  if (hWndNewParent && !Find(hWndNewParent)) return nullptr;
  // Walks up from the new parent; if A is B's parent, SetParent(A, B) meets A on the way and
  // fails.
  for (HWND p = hWndNewParent; p; p = Find(p) ? Find(p)->Parent : nullptr)
    if (p == hWndChild) return nullptr;  // no cycles
  HWND old = w->Parent;
  if (old)
    if (Window* p = Find(old)) p->Children.erase(std::remove(p->Children.begin(), p->Children.end(), hWndChild), p->Children.end());
  // Rect is unchanged, so the same numbers now read as coordinates in the new parent's client
  // area.
  w->Parent = hWndNewParent;
  if (hWndNewParent) {
    Find(hWndNewParent)->Children.insert(Find(hWndNewParent)->Children.begin(), hWndChild);
    w->Style |= WS_CHILD;
  } else {
    w->Style &= ~WS_CHILD;
  }
  // A window with no earlier parent reports the desktop handle.
  return old ? old : GetDesktopWindow();
}

// Below the first handle the window table gives out, so never a window of its own.
HWND GetDesktopWindow() { return reinterpret_cast<HWND>(uintptr_t(0xFFFE)); }

BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam) {
  if (!lpfn) return FALSE;
  std::vector<HWND> found;
  {
    Lock l(S().M);
    // Top-level windows of that thread are collected under the lock, and the callback runs without
    // it, so it may create or destroy windows.
    for (auto& [k, w] : S().Windows)
      if (w->Thread == dwThreadId && !w->Parent && !w->Destroying) found.push_back(w->H);
  }
  if (found.empty()) return FALSE;
  for (HWND h : found) {
    // Windows destroyed by an earlier callback are skipped.
    if (!IsWindow(h)) continue;
    if (!lpfn(h, lParam)) break;
  }
  return TRUE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, DWORD* lpdwProcessId) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w) return 0;
  // Every window reports process 1.
  if (lpdwProcessId) *lpdwProcessId = 1;
  return w->Thread;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w) return nullptr;
  // GW_CHILD gives the first child, which is the topmost.
  if (uCmd == GW_CHILD) return w->Children.empty() ? nullptr : w->Children.front();
  if (uCmd == GW_OWNER) return w->Owner;
  std::vector<HWND> siblings;
  if (w->Parent) {
    siblings = Find(w->Parent)->Children;
  } else {
    // Top-level siblings come in the order the window table iterates, not by Z.
    for (auto& [k, x] : S().Windows)
      if (!x->Parent) siblings.push_back(x->H);
  }
  auto it = std::find(siblings.begin(), siblings.end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST:
      return siblings.front();
    case GW_HWNDLAST:
      return siblings.back();
    case GW_HWNDNEXT:
      return it + 1 < siblings.end() ? *(it + 1) : nullptr;
    case GW_HWNDPREV:
      return it > siblings.begin() ? *(it - 1) : nullptr;
  }
  return nullptr;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      return reinterpret_cast<LONG_PTR>(w->Proc);
    case GWLP_HINSTANCE:
      return reinterpret_cast<LONG_PTR>(w->Instance);
    case GWLP_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->Parent ? w->Parent : w->Owner);
    case GWLP_ID:
      return w->Id;
    case GWL_STYLE:
      // Going through LONG sign-extends a style with its top bit set, for example WS_POPUP.
      return LONG_PTR(LONG(w->Style));
    case GWL_EXSTYLE:
      return LONG_PTR(LONG(w->ExStyle));
    case GWLP_USERDATA:
      return w->UserData;
  }
  // A non-negative index is a byte offset into the extra bytes; memcpy allows unaligned offsets.
  // With 16 extra bytes and an 8-byte LONG_PTR, offsets 0 to 8 work and 9 gives 0.
  if (nIndex >= 0 && size_t(nIndex) + sizeof(LONG_PTR) <= w->Extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->Extra.data() + nIndex, sizeof v);
    return v;
  }
  return 0;
}

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR v) {
  bool frame = false;
  LONG_PTR old = 0;
  {
    Lock l(S().M);
    Window* w = Find(hWnd);
    if (!w) return 0;
    switch (nIndex) {
      case GWLP_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->Proc);
        // Call reads Proc afresh for each message, so the new procedure handles the next message;
        // the old one is returned for CallWindowProcW.
        w->Proc = reinterpret_cast<WNDPROC>(v);
        return old;
      case GWLP_HINSTANCE:
        old = reinterpret_cast<LONG_PTR>(w->Instance);
        w->Instance = reinterpret_cast<HINSTANCE>(v);
        return old;
      case GWLP_ID:
        old = w->Id;
        w->Id = v;
        return old;
      case GWLP_USERDATA:
        old = w->UserData;
        w->UserData = v;
        return old;
      case GWL_STYLE:
        old = LONG_PTR(LONG(w->Style));
        // Only the stored bits change here; the client area and the surface are not recomputed.
        w->Style = DWORD(v);
        frame = true;
        break;
      case GWL_EXSTYLE:
        old = LONG_PTR(LONG(w->ExStyle));
        w->ExStyle = DWORD(v);
        frame = true;
        break;
      default:
        if (nIndex >= 0 && size_t(nIndex) + sizeof(LONG_PTR) <= w->Extra.size()) {
          std::memcpy(&old, w->Extra.data() + nIndex, sizeof old);
          std::memcpy(w->Extra.data() + nIndex, &v, sizeof v);
        }
        return old;
    }
  }
  // A changed style takes effect on the frame at the next SetWindowPos with
  // SWP_FRAMECHANGED, as on the platform.
  (void)frame;
  return old;
}

// Both narrow to LONG, so a pointer-sized value loses its upper half.
LONG GetWindowLongW(HWND hWnd, int nIndex) { return LONG(GetWindowLongPtrW(hWnd, nIndex)); }
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG v) { return LONG(SetWindowLongPtrW(hWnd, nIndex, v)); }

LRESULT CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (!lpPrevWndFunc) return 0;
  // Runs on the calling thread directly, with no routing to the window's own thread.
  return lpPrevWndFunc(hWnd, Msg, wParam, lParam);
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  {
    Lock l(S().M);
    // An unknown handle gives FALSE. Otherwise the text goes through WM_SETTEXT, so a subclass can
    // see or change it.
    if (!Find(hWnd)) return FALSE;
  }
  return BOOL(Call(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // The buffer size travels in wParam; the answer is the number of characters copied.
  return int(Call(hWnd, WM_GETTEXT, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextLengthW(HWND hWnd) { return int(Call(hWnd, WM_GETTEXTLENGTH, 0, 0)); }

// Geometry.

BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  WINDOWPOS wp;
  {
    Lock l(S().M);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    wp.hwnd = hWnd;
    wp.hwndInsertAfter = hWndInsertAfter;
    // With SWP_NOMOVE or SWP_NOSIZE the current position or size fills in the fields that are not
    // being set.
    wp.x = (uFlags & SWP_NOMOVE) ? w->Rect.left : X;
    wp.y = (uFlags & SWP_NOMOVE) ? w->Rect.top : Y;
    wp.cx = (uFlags & SWP_NOSIZE) ? w->Rect.right - w->Rect.left : std::max(0, cx);
    wp.cy = (uFlags & SWP_NOSIZE) ? w->Rect.bottom - w->Rect.top : std::max(0, cy);
    wp.flags = uFlags;
  }
  // Sent without the lock; the handler may rewrite wp, and the values below are read back from it.
  Call(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  bool moved = false, sized = false, shown = false, hidden = false, raised = false;
  {
    Lock l(S().M);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    RECT nr{wp.x, wp.y, wp.x + std::max(0, wp.cx), wp.y + std::max(0, wp.cy)};
    moved = nr.left != w->Rect.left || nr.top != w->Rect.top;
    // Moved and sized are judged against the values after WM_WINDOWPOSCHANGING, so a handler that
    // restores the old rect makes neither true.
    sized = (nr.right - nr.left) != (w->Rect.right - w->Rect.left) || (nr.bottom - nr.top) != (w->Rect.bottom - w->Rect.top);
    w->Rect = nr;
    if (!(uFlags & SWP_NOZORDER) && w->Parent) {
      auto& ch = Find(w->Parent)->Children;
      ch.erase(std::remove(ch.begin(), ch.end(), hWnd), ch.end());
      // HWND_BOTTOM moves a child to the end; the top values move it to the front; any other
      // handle places it right after that sibling, or at the front when that handle is not a
      // sibling.
      if (hWndInsertAfter == HWND_BOTTOM) {
        ch.push_back(hWnd);
      } else if (hWndInsertAfter == HWND_TOP || hWndInsertAfter == HWND_TOPMOST ||
                 hWndInsertAfter == HWND_NOTOPMOST) {
        ch.insert(ch.begin(), hWnd);
      } else {
        auto it = std::find(ch.begin(), ch.end(), hWndInsertAfter);
        ch.insert(it == ch.end() ? ch.begin() : it + 1, hWnd);
      }
    }
    if ((uFlags & SWP_SHOWWINDOW) && !(w->Style & WS_VISIBLE)) {
      w->Style |= WS_VISIBLE;
      shown = true;
    }
    // A top-level window shown or placed on top comes in front of the
    // others (with the windows it owns).
    if (!w->Parent && !(uFlags & SWP_NOZORDER) && hWndInsertAfter != HWND_TOP && hWndInsertAfter != HWND_TOPMOST &&
        hWndInsertAfter != HWND_NOTOPMOST)
      PlaceTopLevel(*w, hWndInsertAfter);
    else if (!w->Parent && (shown || !(uFlags & SWP_NOZORDER)))
      raised = true;
    // Hiding is applied after the Z work, so SWP_SHOWWINDOW together with SWP_HIDEWINDOW leaves an
    // originally hidden window hidden.
    if ((uFlags & SWP_HIDEWINDOW) && (w->Style & WS_VISIBLE)) {
      w->Style &= ~WS_VISIBLE;
      hidden = true;
    }
    if (shown) {
      RECT c = ClientInWindow(*w);
      // A window that has just been shown is wholly invalid and erased.
      w->Update.SetRect(0, 0, c.right - c.left, c.bottom - c.top);
      w->Erase = true;
    }
  }
  if (raised) RaiseTopLevel(hWnd);
  if (shown) Call(hWnd, WM_SHOWWINDOW, TRUE, 0);
  if (hidden) Call(hWnd, WM_SHOWWINDOW, FALSE, 0);
  // The default handling of this message runs ClientChanged, so a procedure that keeps it from
  // DefWindowProcW gets no surface resize and no WM_SIZE or WM_MOVE.
  Call(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  // A display shows top-level windows; a child's change reaches it through
  // its parent's picture.
  if (IVXDisplay* d = VXCurrentDisplay()) {
    bool top = false;
    {
      Lock l(S().M);
      Window* w = Find(hWnd);
      top = w && !w->Parent;
    }
    if (top) {
      if (moved || sized) d->WindowMoved(hWnd);
      if (shown || hidden) d->WindowShown(hWnd, shown);
    } else if (shown || hidden || moved || sized) {
      if (HWND t = VXTopLevelWindow(hWnd)) d->SurfaceChanged(t);
    }
  }
  S().Wake.notify_all();
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  // A FALSE bRepaint adds SWP_NOREDRAW to wp.flags.
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight, SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

void VXSetWindowHints(HWND Wnd, const TVXWindowHints& Hints) {
  {
    Lock l(S().M);
    Window* w = Find(Wnd);
    if (!w) return;
    w->HasHints = true;
    w->Hints = Hints;
  }
  if (IVXDisplay* d = VXCurrentDisplay()) d->WindowHintsChanged(Wnd);
}

bool VXReadWindowHints(HWND Wnd, TVXWindowHints& Hints) {
  Lock l(S().M);
  Window* w = Find(Wnd);
  // A window with no hints, or an unknown handle, reads default hints.
  Hints = w && w->HasHints ? w->Hints : TVXWindowHints{};
  return w && w->HasHints;
}

void VXSetWindowFrame(HWND Wnd, const RECT* Extents) {
  RECT to{};
  {
    Lock l(S().M);
    Window* w = Find(Wnd);
    // Only top-level windows take a display frame.
    if (!w || w->Parent) return;
    const RECT was = FrameWidths(*w);
    // A null Extents goes back to the frame derived from the style bits; negative extents are
    // clamped to 0.
    w->DisplayFrame = Extents != nullptr;
    if (Extents)
      w->FrameExtents = RECT{std::max<LONG>(0, Extents->left), std::max<LONG>(0, Extents->top),
                             std::max<LONG>(0, Extents->right), std::max<LONG>(0, Extents->bottom)};
    const RECT now = FrameWidths(*w);
    // The area inside the frame stays where it is.
    to = RECT{w->Rect.left + was.left - now.left, w->Rect.top + was.top - now.top,
              w->Rect.right - was.right + now.right, w->Rect.bottom - was.bottom + now.bottom};
  }
  // Example: window (100,100,300,200) with frame {8,31,8,8} and new extents of 0 moves to
  // (108,131,292,192), so the client area keeps its screen place.
  SetWindowPos(Wnd, nullptr, to.left, to.top, std::max<LONG>(0, to.right - to.left),
               std::max<LONG>(0, to.bottom - to.top), SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  // Updates the surface even when the window procedure does not pass WM_WINDOWPOSCHANGED to
  // DefWindowProcW; it does nothing when the size already matches.
  ClientChanged(Wnd, false);
  if (IVXDisplay* d = VXCurrentDisplay()) d->SurfaceChanged(Wnd);
}

bool VXReadWindowFrame(HWND Wnd, RECT& Extents) {
  Lock l(S().M);
  Window* w = Find(Wnd);
  // The effective widths are filled in either way; the result tells only whether they came from
  // the display.
  Extents = w ? FrameWidths(*w) : RECT{0, 0, 0, 0};
  return w && w->DisplayFrame;
}

BOOL GetWindowRect(HWND hWnd, RECT* r) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w || !r) return FALSE;
  // Rect holds only the size here; the corner comes from ScreenOrigin, which adds the parents'
  // client origins.
  POINT o = ScreenOrigin(*w);
  *r = RECT{o.x, o.y, o.x + w->Rect.right - w->Rect.left, o.y + w->Rect.bottom - w->Rect.top};
  return TRUE;
}

BOOL GetClientRect(HWND hWnd, RECT* r) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w || !r) return FALSE;
  RECT c = ClientInWindow(*w);
  *r = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

BOOL ClientToScreen(HWND hWnd, POINT* p) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w || !p) return FALSE;
  POINT o = ClientScreenOrigin(*w);
  p->x += o.x;
  p->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hWnd, POINT* p) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  if (!w || !p) return FALSE;
  POINT o = ClientScreenOrigin(*w);
  p->x -= o.x;
  p->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT n) {
  Lock l(S().M);
  // A null handle stands for the screen, whose origin is 0,0.
  POINT a{0, 0}, b{0, 0};
  if (from) {
    Window* w = Find(from);
    if (!w) return 0;
    a = ClientScreenOrigin(*w);
  }
  if (to) {
    Window* w = Find(to);
    if (!w) return 0;
    b = ClientScreenOrigin(*w);
  }
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < n; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  // Packs dx in the low word and dy in the high word, so a negative offset survives as 16-bit
  // two's complement.
  return MAKELONG(WORD(dx), WORD(dy));
}

// The deepest visible child under a screen point, starting from w.
static HWND DeepestAt(HWND h, POINT screen) {
  // Children are scanned front to back, so the topmost one under the point wins. Tests use whole
  // window rects, frame included.
  Window* w = Find(h);
  if (!w) return nullptr;
  for (HWND c : w->Children) {
    Window* cw = Find(c);
    if (!cw || !(cw->Style & WS_VISIBLE)) continue;
    POINT o = ScreenOrigin(*cw);
    RECT r{o.x, o.y, o.x + cw->Rect.right - cw->Rect.left, o.y + cw->Rect.bottom - cw->Rect.top};
    if (PtInRect(&r, screen)) return DeepestAt(c, screen);
  }
  return h;
}

HWND WindowFromPoint(POINT Point) {
  Lock l(S().M);
  // The front-most top-level window there.
  Window* front = nullptr;
  for (auto& [k, w] : S().Windows) {
    // Skips any window with a lower Z than the current best, so the highest Z containing the point
    // remains; a top-level Rect is in screen coordinates.
    if (w->Parent || !(w->Style & WS_VISIBLE) || (front && front->Z > w->Z)) continue;
    RECT r = w->Rect;
    if (PtInRect(&r, Point)) front = w.get();
  }
  return front ? DeepestAt(front->H, Point) : nullptr;
}

HWND ChildWindowFromPoint(HWND hWndParent, POINT pt) {
  Lock l(S().M);
  Window* w = Find(hWndParent);
  if (!w) return nullptr;
  // pt is in the parent's client coordinates and must fall inside its client area; hidden children
  // still count.
  RECT c = ClientInWindow(*w);
  RECT cr{0, 0, c.right - c.left, c.bottom - c.top};
  if (!PtInRect(&cr, pt)) return nullptr;
  for (HWND ch : w->Children) {
    Window* cw = Find(ch);
    if (cw && PtInRect(&cw->Rect, pt)) return ch;
  }
  return hWndParent;
}

BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  bool was;
  bool place = false;
  RECT to{};
  {
    Lock l(S().M);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    was = w->Style & WS_VISIBLE;
    if (nCmdShow == SW_MAXIMIZE) {
      // The screen, or the parent's client area; the frame lies beyond it.
      RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
      if (Window* p = w->Parent ? Find(w->Parent) : nullptr) {
        RECT c = ClientInWindow(*p);
        area = RECT{0, 0, c.right - c.left, c.bottom - c.top};
      }
      // The restore rect is saved only on entering the maximized state, so maximizing twice keeps
      // the first one.
      if (!(w->Style & WS_MAXIMIZE)) w->Restore = w->Rect;
      w->Style |= WS_MAXIMIZE;
      const int fx = FrameX(*w), fy = FrameY(*w);
      to = RECT{area.left - fx, area.top - fy, area.right + fx, area.bottom + fy};
      place = true;
    } else if ((nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL) && (w->Style & WS_MAXIMIZE)) {
      w->Style &= ~WS_MAXIMIZE;
      to = w->Restore;
      place = true;
    }
  }
  if (place)
    SetWindowPos(hWnd, nullptr, to.left, to.top, to.right - to.left, to.bottom - to.top,
                 SWP_NOZORDER | SWP_FRAMECHANGED | SWP_SHOWWINDOW);
  bool show = nCmdShow != SW_HIDE;
  // The previous visibility is returned, and nothing else changes when it already matches.
  if (show == was) return was;
  SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                   (nCmdShow == SW_SHOWNA || nCmdShow == SW_SHOWNOACTIVATE ? SWP_NOACTIVATE : 0));
  if (!show) {
    // A hidden window loses the focus and the capture.
    HWND focus = GetFocus();
    // The focus also leaves when it sits on a descendant of the hidden window.
    if (focus && (focus == hWnd || IsChild(hWnd, focus))) SetFocus(nullptr);
    if (GetCapture() == hWnd) ReleaseCapture();
  }
  return was;
}

BOOL IsZoomed(HWND hWnd) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  return w && (w->Style & WS_MAXIMIZE) ? TRUE : FALSE;
}

// The active window stands in for the foreground window.
HWND GetForegroundWindow() { return GetActiveWindow(); }

BOOL SetForegroundWindow(HWND hWnd) {
  {
    Lock l(S().M);
    Window* w = Find(hWnd);
    // Only existing top-level windows qualify; success is judged by reading the active window
    // back.
    if (!w || w->Parent) return FALSE;
  }
  SetActiveWindow(hWnd);
  return GetActiveWindow() == hWnd;
}

BOOL IsWindowVisible(HWND hWnd) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  // Visible only when every ancestor is visible too.
  return w && Visible(*w);
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled;
  {
    Lock l(S().M);
    Window* w = Find(hWnd);
    if (!w) return FALSE;
    wasDisabled = w->Style & WS_DISABLED;
    // Already in the requested state: nothing changes and no WM_ENABLE is sent.
    if (bEnable == !wasDisabled) return wasDisabled;
    if (bEnable)
      w->Style &= ~WS_DISABLED;
    else
      w->Style |= WS_DISABLED;
  }
  if (!bEnable) {
    HWND focus = GetFocus();
    // Unlike hiding, only the focus on the window itself is dropped, not focus on a descendant.
    if (focus == hWnd) SetFocus(nullptr);
    if (GetCapture() == hWnd) ReleaseCapture();
  }
  Call(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  // Nonzero means the window was disabled before this call.
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  Lock l(S().M);
  Window* w = Find(hWnd);
  return w && !(w->Style & WS_DISABLED);
}

LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_WINDOWPOSCHANGED:
      // Keeps the surface and client area in step with the new rect and sends WM_SIZE and WM_MOVE.
      ClientChanged(hWnd, true);
      return 0;
    case WM_SETTEXT: {
      bool top;
      {
        Lock l(S().M);
        Window* w = Find(hWnd);
        if (!w) return FALSE;
        const char* s = reinterpret_cast<const char*>(lParam);
        w->Text = s ? s : "";
        top = !w->Parent;
      }
      // Only top-level text is shown by the display.
      if (IVXDisplay* d = VXCurrentDisplay(); d && top) d->WindowTextChanged(hWnd);
      return TRUE;
    }
    case WM_GETTEXT: {
      Lock l(S().M);
      Window* w = Find(hWnd);
      if (!w) return 0;
      // wParam is the buffer size in characters.
      return CopyText(w->Text, reinterpret_cast<char*>(lParam), int(wParam));
    }
    case WM_GETTEXTLENGTH: {
      Lock l(S().M);
      Window* w = Find(hWnd);
      return w ? LRESULT(w->Text.size()) : 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // An empty BeginPaint and EndPaint pair, with nothing drawn between them, is all a window
      // that paints nothing does.
      BeginPaint(hWnd, &ps);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH br;
      {
        Lock l(S().M);
        Window* w = Find(hWnd);
        br = w && w->Class ? w->Class->Info.hbrBackground : nullptr;
      }
      if (!br) return 0;
      RECT r;
      GetClientRect(hWnd, &r);
      // wParam carries the DC; returning 1 reports the background erased, and no class brush
      // leaves it to the caller with 0.
      FillRect(reinterpret_cast<HDC>(wParam), &r, br);
      return 1;
    }
    case WM_SETCURSOR: {
      // The parent decides first; then the class cursor in the client area.
      HWND parent = nullptr;
      HCURSOR cur = nullptr;
      {
        Lock l(S().M);
        Window* w = Find(hWnd);
        if (!w) return FALSE;
        parent = w->Parent;
        cur = w->Class ? w->Class->Info.hCursor : nullptr;
      }
      // The parent's own default handling asks its parent in turn, so the outermost ancestor that
      // answers decides.
      if (parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) return TRUE;
      const LRESULT hit = LOWORD(uintptr_t(lParam));
      if (hit == HTCLIENT) {
        // Uses the class cursor even when it is null.
        SetCursor(cur);
        return TRUE;
      }
      // The sides and corners of a sizing frame show the sizing arrows; the
      // rest of the frame and the bars the arrow.
      LPCWSTR shape = nullptr;
      switch (hit) {
        case HTLEFT:
        case HTRIGHT: shape = IDC_SIZEWE; break;
        case HTTOP:
        case HTBOTTOM: shape = IDC_SIZENS; break;
        case HTTOPLEFT:
        case HTBOTTOMRIGHT: shape = IDC_SIZENWSE; break;
        case HTTOPRIGHT:
        case HTBOTTOMLEFT: shape = IDC_SIZENESW; break;
        case HTCAPTION:
        case HTSYSMENU:
        case HTCLOSE:
        case HTBORDER:
        case HTHSCROLL:
        case HTVSCROLL: shape = IDC_ARROW; break;
      }
      if (!shape) return FALSE;
      SetCursor(LoadCursorW(nullptr, shape));
      return TRUE;
    }
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL: {
      // Unhandled wheel messages go up to the parent.
      HWND parent = GetParent(hWnd);
      // GetParent returns an owner for top-level windows; the IsChild check sends wheel messages
      // only to a true parent.
      if (parent && IsChild(parent, hWnd)) return SendMessageW(parent, Msg, wParam, lParam);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_SYSCOMMAND: {
      LRESULT r = 0;
      if (DefFrameMessage(hWnd, Msg, wParam, lParam, r)) return r;
      // The four low bits of the command are masked off before it is compared.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageW(hWnd, WM_CLOSE, 0, 0);
      return 0;
    }
    case WM_SYSKEYDOWN:
    case WM_CAPTURECHANGED: {
      LRESULT r = 0;
      // The frame result is returned whether or not the frame handled the message.
      DefFrameMessage(hWnd, Msg, wParam, lParam, r);
      return r;
    }
    case WM_GESTURE:
      // Unhandled gestures are closed here.
      CloseGestureInfoHandle(reinterpret_cast<HGESTUREINFO>(lParam));
      return 0;
    case WM_NCHITTEST:
    case WM_NCLBUTTONDOWN:
    case WM_NCMOUSEMOVE:
    case WM_NCLBUTTONUP: {
      LRESULT r = 0;
      // The frame answers first; otherwise the scroll-bar handling fills in r.
      if (DefFrameMessage(hWnd, Msg, wParam, lParam, r)) return r;
      DefBarMessage(hWnd, Msg, wParam, lParam, r);
      return r;
    }
    case WM_VXDISPLAYCALL: {
      // lParam names a queued call; an empty function means there is nothing to run.
      if (std::function<void()> call = TakeDisplayCall(lParam)) call();
      return 0;
    }
    case WM_MOUSEACTIVATE: {
      // A child's parent answers first.
      HWND parent = nullptr;
      {
        Lock l(S().M);
        Window* w = Find(hWnd);
        parent = w ? w->Parent : nullptr;
      }
      // A nonzero answer from the parent wins; otherwise the window is activated.
      if (const LRESULT r = parent ? SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam) : 0) return r;
      return MA_ACTIVATE;
    }
  }
  return 0;
}

HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  // Starts after the given child, or at the parent's first child, and walks toward the back of the
  // sibling order.
  HWND c = hWndChildAfter ? GetWindow(hWndChildAfter, GW_HWNDNEXT) : GetWindow(hWndParent, GW_CHILD);
  for (; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (lpszClass) {
      char name[256];
      GetClassNameW(c, name, sizeof name);
      // Class names are compared without regard to case; the title test below is exact.
      if (strcasecmp(name, lpszClass) != 0) continue;
    }
    if (lpszWindow) {
      const int n = GetWindowTextLengthW(c);
      std::string text(size_t(n) + 1, '\0');
      // Text is read through messages, so a subclass's WM_GETTEXT answer is what gets compared.
      GetWindowTextW(c, text.data(), n + 1);
      text.resize(size_t(n));
      if (text != lpszWindow) continue;
    }
    return c;
  }
  return nullptr;
}

UINT RegisterWindowMessageW(LPCWSTR lpString) {
  if (!lpString || !*lpString) return 0;
  static std::mutex m;
  static auto* names = new std::vector<std::string>();
  std::string key(lpString);
  // Names are lowercased, so "MyMsg" and "mymsg" get the same number.
  for (char& ch : key) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  std::lock_guard<std::mutex> l(m);
  // The number is 0xC000 plus the name's index; the first name gets 0xC000 and the next new one
  // 0xC001.
  for (size_t i = 0; i < names->size(); ++i)
    if ((*names)[i] == key) return UINT(0xC000 + i);
  // At most 0x4000 names, which keeps numbers at or below 0xFFFF; past that, 0 is returned.
  if (names->size() >= 0x4000) return 0;
  names->push_back(key);
  return UINT(0xC000 + names->size() - 1);
}
