// The CLIPBOARD selection over an XCB connection of its own, served and
// read on a thread of its own. The windows' thread hands it what it copied
// (Publish, which waits only until the selection is owned; the images are
// made when asked for) and asks it for what another program holds (which
// waits a bounded time); requests from other programs are
// answered on this thread, large answers in increments (INCR).
#include "x11/x11_clipboard.h"

#include "platform/utf.h"
#include "winui/win_clipboard.h"
#include "x11/clipboard_images.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// How long another program may stay silent: an owner asked for its
// selection, a requestor in the middle of an increment transfer.
constexpr auto kAnswerWait = std::chrono::seconds(2);
constexpr auto kRequestorWait = std::chrono::seconds(10);
// The longest a whole paste may take, and the most it may bring.
constexpr auto kFetchWait = std::chrono::seconds(60);
constexpr size_t kMostReceived = size_t(256) << 20;
// Answers above this go in increments of it.
constexpr size_t kChunk = 256 * 1024;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// An answer that goes to a requestor in increments.
struct TOutgoing {
  xcb_window_t Window = 0;
  xcb_atom_t Property = 0, Type = 0;
  std::shared_ptr<const Bytes> Data;
  size_t Offset = 0;
  bool Ended = false;  // the closing empty increment was sent
  Clock::time_point Last;
};

class TX11Clipboard : public IVXSharedClipboard {
 public:
  ~TX11Clipboard() override {
    fStop = true;
    Wake();
    if (fThread.joinable()) fThread.join();
    if (fC) xcb_disconnect(fC);
    if (fWake >= 0) close(fWake);
  }

  bool Start(const std::string& Name) {
    int screenNumber = 0;
    fC = xcb_connect(Name.empty() ? nullptr : Name.c_str(), &screenNumber);
    if (!fC || xcb_connection_has_error(fC)) return false;
    const xcb_setup_t* setup = xcb_get_setup(fC);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return false;
    fWin = xcb_generate_id(fC);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(fC, XCB_COPY_FROM_PARENT, fWin, it.data->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    const char* names[] = {"CLIPBOARD", "TARGETS",    "TIMESTAMP", "INCR",         "UTF8_STRING",
                           "TEXT",      "text/plain;charset=utf-8", "image/png", "image/bmp", "VX_TIME"};
    xcb_atom_t* slots[] = {&fClipboard, &fTargets, &fTimestamp, &fIncr,     &fUTF8,
                           &fText,      &fPlainUTF8, &fPNG,     &fBMP,      &fTimeProperty};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
      cookies[i] = xcb_intern_atom(fC, 0, uint16_t(std::strlen(names[i])), names[i]);
    xcb_intern_atom_cookie_t propCookies[std::size(fProperties)];
    for (size_t i = 0; i < std::size(fProperties); ++i) {
      const std::string name = "VX_CLIPBOARD_" + std::to_string(i);
      propCookies[i] = xcb_intern_atom(fC, 0, uint16_t(name.size()), name.c_str());
    }
    bool ok = true;
    for (size_t i = 0; i < std::size(names); ++i) {
      XcbPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(fC, cookies[i], nullptr));
      ok = ok && r;
      *slots[i] = r ? r->atom : XCB_NONE;
    }
    for (size_t i = 0; i < std::size(fProperties); ++i) {
      XcbPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(fC, propCookies[i], nullptr));
      ok = ok && r;
      fProperties[i] = r ? r->atom : XCB_NONE;
    }
    if (!ok) return false;
    // Requests of at most the server's largest size, increments included.
    const size_t most = size_t(xcb_get_maximum_request_length(fC)) * 4;
    fChunk = std::min(kChunk, most > 1024 ? most - 512 : 512);
    fWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fWake < 0) return false;
    xcb_flush(fC);
    fThread = std::thread([this] { Loop(); });
    return true;
  }

  // ---- the windows' thread ----
  // Returns once the selection is ours (a round trip to the server): a
  // program pasted into right after the copy gets what was copied.
  void Publish(std::shared_ptr<const TVXSharedClipboardContent> Content) override {
    Ask([this, Content] {
      Own(Content);
      return true;
    });
  }

  bool ForeignFormats(std::vector<UINT>& Formats) override {
    auto r = Ask([this] { return Foreign(); });
    if (!r || !*r) return false;
    Formats = **r;
    return true;
  }

  bool FetchForeign(UINT Format, std::vector<uint8_t>& Data) override {
    auto r = Ask([this, Format] { return Fetch(Format); });
    if (!r || !*r) return false;
    Data = std::move(**r);
    return true;
  }

 private:
  // Runs Job on the clipboard's thread; false when that thread has ended.
  bool Post(std::function<void()> Job) {
    {
      std::lock_guard g(fJobsLock);
      if (fEnded) return false;
      fJobs.push_back(std::move(Job));
    }
    Wake();
    return true;
  }
  // Job's result; none when the thread ended before it ran. Every wait of
  // the thread is bounded, so this is too.
  template <class F>
  auto Ask(F Job) -> std::optional<decltype(Job())> {
    using R = decltype(Job());
    auto result = std::make_shared<std::promise<R>>();
    auto future = result->get_future();
    if (!Post([result, Job]() mutable { result->set_value(Job()); })) return std::nullopt;
    try {
      return future.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // the thread ended with the job unrun
    }
  }
  void Wake() {
    if (fWake < 0) return;
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(fWake, &one, sizeof one);
  }

  // ---- the clipboard's thread ----
  void Loop() {
    while (!fStop && !xcb_connection_has_error(fC)) {
      for (;;) {
        std::function<void()> job;
        {
          std::lock_guard g(fJobsLock);
          if (fJobs.empty()) break;
          job = std::move(fJobs.front());
          fJobs.pop_front();
        }
        job();
      }
      while (xcb_generic_event_t* e = xcb_poll_for_event(fC)) {
        XcbPtr<xcb_generic_event_t> owned(e);
        Dispatch(e);
      }
      xcb_flush(fC);
      DropSilentRequestors();
      pollfd p[2] = {{xcb_get_file_descriptor(fC), POLLIN, 0}, {fWake, POLLIN, 0}};
      poll(p, 2, 100);
      if (p[1].revents & POLLIN) {
        uint64_t n;
        [[maybe_unused]] ssize_t r = read(fWake, &n, sizeof n);
      }
    }
    // Jobs left unrun answer their askers as failed.
    std::deque<std::function<void()>> left;
    {
      std::lock_guard g(fJobsLock);
      fEnded = true;
      left.swap(fJobs);
    }
  }

  // Handles the events until one satisfies Wanted (returned) or Deadline
  // passes (null), answering requests meanwhile.
  template <class F>
  XcbPtr<xcb_generic_event_t> WaitFor(F Wanted, Clock::time_point Deadline) {
    for (;;) {
      xcb_flush(fC);
      while (xcb_generic_event_t* e = xcb_poll_for_event(fC)) {
        XcbPtr<xcb_generic_event_t> owned(e);
        if (Wanted(e)) return owned;
        Dispatch(e);
      }
      const auto now = Clock::now();
      if (fStop || xcb_connection_has_error(fC) || now >= Deadline) return nullptr;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - now).count();
      pollfd p{xcb_get_file_descriptor(fC), POLLIN, 0};
      poll(&p, 1, int(std::clamp<int64_t>(left, 1, 50)));
    }
  }

  void Dispatch(const xcb_generic_event_t* e) {
    switch (e->response_type & 0x7F) {
      case 0: {  // an error: a requestor window that went away
        const auto* err = reinterpret_cast<const xcb_generic_error_t*>(e);
        if (err->error_code == XCB_WINDOW) DropTransfers(err->resource_id);
        break;
      }
      case XCB_SELECTION_REQUEST: Serve(*reinterpret_cast<const xcb_selection_request_event_t*>(e)); break;
      case XCB_SELECTION_CLEAR: {
        const auto* c = reinterpret_cast<const xcb_selection_clear_event_t*>(e);
        if (c->selection == fClipboard && c->owner == fWin) Disown();
        break;
      }
      case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        if (p->state == XCB_PROPERTY_DELETE)
          for (TOutgoing& t : fOutgoing)
            if (t.Window == p->window && t.Property == p->atom) {
              SendNext(t);
              break;
            }
        fOutgoing.erase(std::remove_if(fOutgoing.begin(), fOutgoing.end(), [](const TOutgoing& t) { return t.Ended; }),
                        fOutgoing.end());
        break;
      }
      case XCB_DESTROY_NOTIFY:
        DropTransfers(reinterpret_cast<const xcb_destroy_notify_event_t*>(e)->window);
        break;
    }
  }

  // -- owning the selection --
  void Own(std::shared_ptr<const TVXSharedClipboardContent> Content) {
    fContent = std::move(Content);
    fPNGBytes.reset();
    fBMPBytes.reset();
    fImageTried = false;
    const xcb_timestamp_t t = ServerTime();
    xcb_set_selection_owner(fC, fWin, fClipboard, t);
    XcbPtr<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(fC, xcb_get_selection_owner(fC, fClipboard), nullptr));
    fOwner = r && r->owner == fWin;
    fOwnedSince = t;
    if (!fOwner) Disown();
  }
  void Disown() {
    fOwner = false;
    fContent.reset();
    fPNGBytes.reset();
    fBMPBytes.reset();
  }
  // The server's time now: that of a change to a property of our window.
  xcb_timestamp_t ServerTime() {
    xcb_change_property(fC, XCB_PROP_MODE_APPEND, fWin, fTimeProperty, XCB_ATOM_STRING, 8, 0, "");
    auto e = WaitFor(
        [this](const xcb_generic_event_t* e) {
          if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
          const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
          return p->window == fWin && p->atom == fTimeProperty;
        },
        Clock::now() + kAnswerWait);
    return e ? reinterpret_cast<const xcb_property_notify_event_t*>(e.get())->time : XCB_CURRENT_TIME;
  }

  void Serve(const xcb_selection_request_event_t& R) {
    // A requestor of the old convention names no property: the target's.
    const xcb_atom_t property = R.property != XCB_NONE ? R.property : R.target;
    const bool ours = fOwner && fContent && R.selection == fClipboard && R.owner == fWin &&
                      (R.time == XCB_CURRENT_TIME || int32_t(R.time - fOwnedSince) >= 0);
    const bool answered = ours && Answer(R.requestor, property, R.target);
    xcb_selection_notify_event_t n;
    std::memset(&n, 0, sizeof n);
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = R.time;
    n.requestor = R.requestor;
    n.selection = R.selection;
    n.target = R.target;
    n.property = answered ? property : XCB_NONE;  // None: refused
    xcb_send_event(fC, 0, R.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
    xcb_flush(fC);
  }

  bool Answer(xcb_window_t Requestor, xcb_atom_t Property, xcb_atom_t Target) {
    const TVXSharedClipboardContent& c = *fContent;
    if (Target == fTargets) {
      std::vector<xcb_atom_t> targets{fTargets, fTimestamp};
      if (c.HasDIB) targets.insert(targets.end(), {fPNG, fBMP});
      if (c.HasText) targets.insert(targets.end(), {fUTF8, fPlainUTF8, XCB_ATOM_STRING, fText});
      xcb_change_property(fC, XCB_PROP_MODE_REPLACE, Requestor, Property, XCB_ATOM_ATOM, 32, uint32_t(targets.size()),
                          targets.data());
      return true;
    }
    if (Target == fTimestamp) {
      const uint32_t t = fOwnedSince;
      xcb_change_property(fC, XCB_PROP_MODE_REPLACE, Requestor, Property, XCB_ATOM_INTEGER, 32, 1, &t);
      return true;
    }
    if (c.HasText && (Target == fUTF8 || Target == fPlainUTF8 || Target == fText)) {
      auto utf8 = std::make_shared<Bytes>();
      const std::string s = VXUTF16ToUTF8(c.Text);
      for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) utf8->push_back(uint8_t(s[i]));
      return Put(Requestor, Property, Target == fText ? fUTF8 : Target, std::move(utf8));
    }
    if (c.HasText && Target == XCB_ATOM_STRING) {
      auto latin1 = std::make_shared<Bytes>();
      for (size_t i = 0; i < c.Text.size(); ++i) {
        const char16_t u = c.Text[i];
        if (u == u'\r' && i + 1 < c.Text.size() && c.Text[i + 1] == u'\n') continue;
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < c.Text.size()) ++i;  // a pair is one character
        latin1->push_back(u <= 0xFF ? uint8_t(u) : uint8_t('?'));
      }
      return Put(Requestor, Property, XCB_ATOM_STRING, std::move(latin1));
    }
    if (c.HasDIB && (Target == fPNG || Target == fBMP)) {
      // Made once for all the requests of this content.
      if (!fImageTried) {
        fImageTried = true;
        Bytes png, bmp;
        if (VXDIBToPNG(c.DIB.data(), c.DIB.size(), png)) fPNGBytes = std::make_shared<Bytes>(std::move(png));
        if (VXDIBToBMP(c.DIB.data(), c.DIB.size(), bmp)) fBMPBytes = std::make_shared<Bytes>(std::move(bmp));
      }
      const auto& bytes = Target == fPNG ? fPNGBytes : fBMPBytes;
      return bytes && Put(Requestor, Property, Target, bytes);
    }
    return false;
  }

  // Data of 8-bit units as Property of Requestor, in increments when large.
  bool Put(xcb_window_t Requestor, xcb_atom_t Property, xcb_atom_t Type, std::shared_ptr<const Bytes> Data) {
    if (Data->size() <= fChunk) {
      xcb_change_property(fC, XCB_PROP_MODE_REPLACE, Requestor, Property, Type, 8, uint32_t(Data->size()),
                          Data->data());
      return true;
    }
    if (Data->size() > UINT32_MAX) return false;
    // The requestor deletes the property for each next increment.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(fC, Requestor, XCB_CW_EVENT_MASK, &events);
    const uint32_t total = uint32_t(Data->size());
    xcb_change_property(fC, XCB_PROP_MODE_REPLACE, Requestor, Property, fIncr, 32, 1, &total);
    fOutgoing.erase(std::remove_if(fOutgoing.begin(), fOutgoing.end(),
                                   [&](const TOutgoing& t) { return t.Window == Requestor && t.Property == Property; }),
                    fOutgoing.end());
    fOutgoing.push_back(TOutgoing{Requestor, Property, Type, std::move(Data), 0, false, Clock::now()});
    return true;
  }
  void SendNext(TOutgoing& T) {
    const size_t n = std::min(fChunk, T.Data->size() - T.Offset);
    xcb_change_property(fC, XCB_PROP_MODE_REPLACE, T.Window, T.Property, T.Type, 8, uint32_t(n),
                        T.Data->data() + T.Offset);
    T.Offset += n;
    T.Last = Clock::now();
    if (n == 0) {
      T.Ended = true;
      StopWatching(T.Window);
    }
    xcb_flush(fC);
  }
  // The requestor's window went away, or it stopped taking increments.
  void DropTransfers(xcb_window_t Window) {
    const auto before = fOutgoing.size();
    fOutgoing.erase(std::remove_if(fOutgoing.begin(), fOutgoing.end(),
                                   [&](const TOutgoing& t) { return t.Window == Window; }),
                    fOutgoing.end());
    if (fOutgoing.size() != before) StopWatching(Window);
  }
  void DropSilentRequestors() {
    const auto now = Clock::now();
    for (size_t i = 0; i < fOutgoing.size();)
      if (now - fOutgoing[i].Last > kRequestorWait)
        DropTransfers(fOutgoing[i].Window);
      else
        ++i;
  }
  void StopWatching(xcb_window_t Window) {
    for (const TOutgoing& t : fOutgoing)
      if (t.Window == Window && !t.Ended) return;
    const uint32_t none = 0;
    xcb_change_window_attributes(fC, Window, XCB_CW_EVENT_MASK, &none);
  }

  // -- reading another program's selection --
  // The owner when another program holds the selection, else 0.
  xcb_window_t ForeignOwner() {
    XcbPtr<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(fC, xcb_get_selection_owner(fC, fClipboard), nullptr));
    return r && r->owner != XCB_NONE && r->owner != fWin ? r->owner : 0;
  }

  std::optional<std::vector<UINT>> Foreign() {
    fForeignTargets.reset();
    const xcb_window_t owner = ForeignOwner();
    if (!owner) return std::nullopt;
    std::vector<UINT> formats;
    // An owner that did not answer is not waited for again: nothing to be
    // had from it until another program takes the selection.
    if (owner == fSilentOwner) return formats;
    fSilentOwner = 0;
    Bytes bytes;
    xcb_atom_t type = XCB_NONE;
    switch (Receive(fTargets, bytes, type)) {
      case kSilent:
        fSilentOwner = owner;
        return formats;
      case kRefused:
        // An owner that names no targets is asked for text.
        formats.push_back(CF_UNICODETEXT);
        return formats;
      case kReceived: break;
    }
    std::vector<xcb_atom_t> targets;
    if (type == XCB_ATOM_ATOM)
      for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        xcb_atom_t a;
        std::memcpy(&a, &bytes[i], 4);
        targets.push_back(a);
      }
    auto has = [&](xcb_atom_t a) { return std::find(targets.begin(), targets.end(), a) != targets.end(); };
    if (has(fPNG) || has(fBMP)) formats.push_back(CF_DIB);
    if (has(fUTF8) || has(fPlainUTF8) || has(XCB_ATOM_STRING)) formats.push_back(CF_UNICODETEXT);
    fForeignTargets = std::move(targets);
    return formats;
  }

  std::optional<Bytes> Fetch(UINT Format) {
    if (!ForeignOwner()) return std::nullopt;
    std::vector<xcb_atom_t> order;
    if (Format == CF_DIB)
      order = {fPNG, fBMP};
    else if (Format == CF_UNICODETEXT)
      order = {fUTF8, fPlainUTF8, XCB_ATOM_STRING};
    for (xcb_atom_t target : order) {
      if (fForeignTargets && std::find(fForeignTargets->begin(), fForeignTargets->end(), target) ==
                                 fForeignTargets->end())
        continue;
      Bytes bytes, out;
      xcb_atom_t type = XCB_NONE;
      const TReceived got = Receive(target, bytes, type);
      if (got == kSilent) break;  // asking it again would wait as long again
      if (got == kRefused) continue;
      if (target == fPNG ? VXPNGToDIB(bytes.data(), bytes.size(), out)
          : target == fBMP ? VXBMPToDIB(bytes.data(), bytes.size(), out)
                           : TextBlock(bytes, target == XCB_ATOM_STRING, out))
        return out;
    }
    return std::nullopt;
  }

  // UTF-8 (or Latin-1) text as CF_UNICODETEXT: UTF-16LE, lines ending in
  // CR LF, with its terminator.
  static bool TextBlock(const Bytes& In, bool Latin1, Bytes& Out) {
    std::u16string text;
    if (Latin1)
      text.assign(In.begin(), In.end());
    else
      text = VXUTF8ToUTF16(std::string(In.begin(), In.end()));
    Out.clear();
    auto put = [&](char16_t u) {
      Out.push_back(uint8_t(u));
      Out.push_back(uint8_t(u >> 8));
    };
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == 0) break;
      if (text[i] == u'\n' && (i == 0 || text[i - 1] != u'\r')) put(u'\r');
      put(text[i]);
    }
    put(0);
    return true;
  }

  // Target of the selection into Data (its type into Type). Refused: the
  // owner answered None (or sent more than a paste may bring); silent: it
  // did not answer within the bounded time (or its server went away).
  enum TReceived { kReceived, kRefused, kSilent };
  TReceived Receive(xcb_atom_t Target, Bytes& Data, xcb_atom_t& Type) {
    // Each request its own property, so that a late answer to an earlier
    // one that was given up is not taken for this one's.
    const xcb_atom_t prop = fProperties[fNextProperty++ % std::size(fProperties)];
    xcb_delete_property(fC, fWin, prop);
    xcb_convert_selection(fC, fWin, fClipboard, Target, prop, XCB_CURRENT_TIME);
    const auto start = Clock::now();
    auto e = WaitFor(
        [&](const xcb_generic_event_t* e) {
          if ((e->response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
          const auto* n = reinterpret_cast<const xcb_selection_notify_event_t*>(e);
          return n->requestor == fWin && n->selection == fClipboard && n->target == Target &&
                 (n->property == prop || n->property == XCB_NONE);
        },
        start + kAnswerWait);
    if (!e) return kSilent;
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(e.get())->property == XCB_NONE) return kRefused;
    if (!ReadProperty(prop, Data, Type)) return kRefused;
    if (Type != fIncr) return kReceived;
    // In increments: each deletion asks for the next; an empty one ends.
    Data.clear();
    for (;;) {
      auto next = WaitFor(
          [&](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return p->window == fWin && p->atom == prop && p->state == XCB_PROPERTY_NEW_VALUE;
          },
          std::min(Clock::now() + kAnswerWait, start + kFetchWait));
      Bytes chunk;
      if (!next) {
        xcb_delete_property(fC, fWin, prop);
        return kSilent;
      }
      if (!ReadProperty(prop, chunk, Type)) return kRefused;
      if (chunk.empty()) return kReceived;
      if (chunk.size() > kMostReceived - Data.size()) {
        xcb_delete_property(fC, fWin, prop);
        return kRefused;
      }
      Data.insert(Data.end(), chunk.begin(), chunk.end());
    }
  }
  // Reads and deletes a property of our window; false when it is larger
  // than a paste may bring or cannot be read.
  bool ReadProperty(xcb_atom_t Property, Bytes& Data, xcb_atom_t& Type) {
    XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
        fC, xcb_get_property(fC, 1, fWin, Property, XCB_GET_PROPERTY_TYPE_ANY, 0, uint32_t(kMostReceived / 4)),
        nullptr));
    if (!r || r->bytes_after != 0) {
      xcb_delete_property(fC, fWin, Property);
      return false;
    }
    const auto* v = static_cast<const uint8_t*>(xcb_get_property_value(r.get()));
    Data.assign(v, v + xcb_get_property_value_length(r.get()));
    Type = r->type;
    xcb_flush(fC);
    return true;
  }

  xcb_connection_t* fC = nullptr;
  xcb_window_t fWin = 0;
  xcb_atom_t fClipboard = 0, fTargets = 0, fTimestamp = 0, fIncr = 0, fUTF8 = 0, fText = 0, fPlainUTF8 = 0, fPNG = 0,
             fBMP = 0, fTimeProperty = 0;
  xcb_atom_t fProperties[8] = {};
  size_t fChunk = kChunk;
  int fWake = -1;
  std::thread fThread;
  std::atomic<bool> fStop{false};
  std::mutex fJobsLock;
  std::deque<std::function<void()>> fJobs;  // under fJobsLock
  bool fEnded = false;                      // under fJobsLock

  // The clipboard's thread only.
  std::shared_ptr<const TVXSharedClipboardContent> fContent;
  bool fOwner = false;
  xcb_timestamp_t fOwnedSince = 0;
  bool fImageTried = false;
  std::shared_ptr<const Bytes> fPNGBytes, fBMPBytes;
  std::vector<TOutgoing> fOutgoing;
  std::optional<std::vector<xcb_atom_t>> fForeignTargets;
  unsigned fNextProperty = 0;
  xcb_window_t fSilentOwner = 0;  // an owner that let a request go unanswered
};

}  // namespace

bool VXX11StartClipboard(const std::string& Name) {
  auto clipboard = std::make_shared<TX11Clipboard>();
  if (!clipboard->Start(Name)) return false;
  VXSetSharedClipboard(std::move(clipboard));
  return true;
}

void VXX11StopClipboard() { VXSetSharedClipboard(nullptr); }
