/*
 * Implements an in-process TWAIN source manager. VXTWDSMEntry takes every triplet, lets a scripted
 * fault answer it or passes it to Dispatch, and logs the result. Dispatch sends triplets with no
 * destination to ManagerTriplet, which opens and closes the manager, lists sources and opens or
 * closes them. Triplets for an open source go to SourceTriplet, which answers control data and
 * hands image triplets to ImageTriplet. All state lives in one TManager reached through G() and
 * guarded by its mutex; each TSource holds its device, script, state, event queue and the page
 * being transferred.
 */
#include "acquire/twain_dsm.h"

#include "acquire/device_dialogs.h"
#include "acquire/scanner_dialog.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/bitmap.h"
#include "io/vexlaneio.h"
#include "platform/win_fpu.h"
#include "winui/display.h"
#include "winui/win_window.h"

namespace {

// The control word the engine sets around every call; a source refuses
// triplets made under any other (as drivers that depend on it misbehave).
constexpr uint16_t kSourceControlWord = 0x133F;

// One installed source. It is created by AddSource and owned by TManager::Sources for as long as
// the manager keeps it.
struct TSource {
  TW_IDENTITY Identity{};
  std::unique_ptr<TVXScanDevice> Device;
  TVXTwainSourceScript Script;
  // Only MSG_OPENDS, MSG_CLOSEDS, the user-interface, event and pending-transfer triplets and the
  // transfers move this value; Dispatch refuses any source triplet while it is below 4.
  int32_t State = 3;  // 3 closed, 4 open, 5 enabled, 6 transfer ready, 7 transferring
  // Condition code of this source's last triplet, which DAT_STATUS reports. It is kept apart from
  // the manager's own code.
  uint16_t LastCC = TWCC_SUCCESS;
  // TWAIN messages waiting for the application. Each posted window message lets MSG_PROCESSEVENT
  // pop one of them in FIFO order.
  std::deque<uint16_t> Events;
  // Window given by MSG_ENABLEDS; Post sends VX_TWAIN_EVENT_MESSAGE there.
  HWND Parent = nullptr;
  // Bytes for DAT_CUSTOMDSDATA when the device does not own its settings; AddSource seeds them
  // from the script.
  std::vector<uint8_t> CustomData;
  // The page being transferred.
  bool HasPage = false;
  TVXScanFrame Page;
  // First row of the page not yet sent by a memory transfer.
  int32_t NextRow = 0;
  // Count of memory-transfer calls on this page, compared with the script's CancelAtStrip and
  // FailAtStrip.
  int32_t Strip = 0;
  // Set once the page is fully sent or cancelled. A further memory transfer is then refused, and
  // ImageLength stops reading -1.
  bool PageDone = false;
  std::string FileName = "TWAIN.TMP";
  // Replaced by the script's FileFormat each time the source opens; MSG_SET of DAT_SETUPFILEXFER
  // changes it afterwards.
  uint16_t FileFormat = 2;
  // Whether the application asked for the dialog; a failed page then also posts MSG_CLOSEDSREQ.
  bool ShowUI = false;
};

// A scripted answer for one triplet, matched by the blank-separated names that VXTWDSMEntry
// builds.
struct TFault {
  std::string Triplet;
  uint16_t RC = TWRC_FAILURE;
  uint16_t CC = TWCC_BUMMER;
  // Uses still left: -1 answers forever, a positive count drops by one per use, and 0 is spent and
  // skipped.
  int32_t Times = -1;
};

// The manager's whole state, shared by the entry point and the VXTwainManager functions.
struct TManager {
  // It is recursive because MSG_OPENDSM, run under this lock, calls AddSource, which locks it
  // again.
  std::recursive_mutex M;
  std::vector<std::unique_ptr<TSource>> Sources;
  int32_t State = 2;  // 2 loaded, 3 open
  HWND Parent = nullptr;
  uint16_t LastCC = TWCC_SUCCESS;
  // Pre-incremented by AddSource, so the first source gets Id 2; Id 1 is what MSG_OPENDSM writes
  // into the application's identity.
  uint32_t NextId = 1;
  // Position of the next source that MSG_GETNEXT returns.
  size_t EnumPos = 0;
  // Id picked in the selection dialog. 0 matches no source, so DefaultSource falls back to the
  // first one.
  uint32_t DefaultId = 0;
  std::vector<TFault> Faults;
  bool EnableCheckStatus = false;
  // One line per triplet, appended by VXTWDSMEntry.
  std::vector<std::string> Trace;
  // Devices found on the system, added once after the sources installed
  // before the manager first opens.
  std::vector<std::unique_ptr<TVXScanDevice>> (*Provider)() = nullptr;
  // Keeps the provider to one call per open; SetDeviceProvider and Reset clear it.
  bool Provided = false;
};

// The manager is allocated once and never deleted, so it is never destroyed when the program
// exits.
TManager& G() {
  static auto* m = new TManager();
  return *m;
}

// Fills the whole 34-byte field with zeros and copies at most 33 characters, so the result is
// always terminated. A 40-character name keeps only its first 33.
void CopyStr32(char (&Dest)[34], const std::string& Text) {
  std::memset(Dest, 0, sizeof(Dest));
  std::memcpy(Dest, Text.data(), std::min(Text.size(), sizeof(Dest) - 1));
}

// Reads up to the first zero byte, and never more than the 34 bytes, even when the field holds no
// terminator.
std::string Str32(const char (&Src)[34]) { return std::string(Src, strnlen(Src, sizeof(Src))); }

TSource* FindId(TManager& g, uint32_t Id) {
  for (auto& s : g.Sources)
    if (s->Identity.Id == Id) return s.get();
  return nullptr;
}

// Uses the source chosen in the dialog if it is still installed, otherwise the first one added. It
// returns null only when there are no sources.
TSource* DefaultSource(TManager& g) {
  if (g.Sources.empty()) return nullptr;
  if (TSource* s = FindId(g, g.DefaultId)) return s;
  return g.Sources.front().get();
}

// Answers with a condition code kept for DAT_STATUS.
uint16_t Fail(uint16_t& Keep, uint16_t CC) {
  // Stores the code where DAT_STATUS will read it, so every failure path is one expression.
  Keep = CC;
  return TWRC_FAILURE;
}

void PostTo(TSource& s) {
  // The window message carries no data. The TWAIN message itself waits in the source's Events
  // queue.
  PostMessageW(s.Parent, VX_TWAIN_EVENT_MESSAGE, 0, 0);
}

void Post(TSource& s, uint16_t TWMessage) {
  // The message is queued before the window message is posted, so the MSG_PROCESSEVENT it triggers
  // finds it.
  s.Events.push_back(TWMessage);
  PostTo(s);
}

// ---------------------------------------------------------------------------
// Triplets for the source manager itself (no destination).

uint16_t ManagerTriplet(TManager& g, TW_IDENTITY* pOrigin, uint32_t DG, uint16_t DAT, uint16_t MSG, TW_MEMREF pData) {
  // The manager accepts only DG_CONTROL triplets; image triplets need a destination source.
  if (DG != DG_CONTROL) return Fail(g.LastCC, TWCC_BADPROTOCOL);
  // DAT_STATUS is checked before LastCC is cleared, so it reports the code of the previous
  // triplet.
  if (DAT == DAT_STATUS) {
    if (MSG != MSG_GET || !pData) return Fail(g.LastCC, TWCC_BADPROTOCOL);
    auto* st = static_cast<TW_STATUS*>(pData);
    st->ConditionCode = g.LastCC;
    st->Reserved = 0;
    return TWRC_SUCCESS;
  }
  // Every other triplet starts from success, so a stale failure code is never reported after a
  // success.
  g.LastCC = TWCC_SUCCESS;
  if (DAT == DAT_PARENT) {
    if (MSG == MSG_OPENDSM) {
      if (g.State != 2) return Fail(g.LastCC, TWCC_SEQERROR);
      g.State = 3;
      // pData points to the parent HWND. When it is null the parent stays null.
      g.Parent = pData ? *static_cast<HWND*>(pData) : nullptr;
      // Devices from the provider are added on the first open only. Sources added earlier
      // therefore come first in the enumeration.
      if (g.Provider && !g.Provided) {
        g.Provided = true;
        for (auto& d : g.Provider()) VXTwainManager::AddSource(std::move(d));
      }
      if (pOrigin) pOrigin->Id = 1;
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_CLOSEDSM) {
      // The manager cannot close while any source is open (state 4 or higher).
      if (g.State != 3) return Fail(g.LastCC, TWCC_SEQERROR);
      for (auto& s : g.Sources)
        if (s->State > 3) return Fail(g.LastCC, TWCC_SEQERROR);
      g.State = 2;
      g.Parent = nullptr;
      return TWRC_SUCCESS;
    }
    return Fail(g.LastCC, TWCC_BADPROTOCOL);
  }
  if (DAT != DAT_IDENTITY) return Fail(g.LastCC, TWCC_BADPROTOCOL);
  if (g.State != 3) return Fail(g.LastCC, TWCC_SEQERROR);
  auto* id = static_cast<TW_IDENTITY*>(pData);
  if (!id) return Fail(g.LastCC, TWCC_BADVALUE);
  switch (MSG) {
    // GETFIRST restarts the enumeration and then shares GETNEXT's code. With three sources,
    // GETFIRST and two GETNEXTs succeed, and the next GETNEXT answers TWRC_ENDOFLIST without
    // setting a failure code.
    case MSG_GETFIRST:
      g.EnumPos = 0;
      [[fallthrough]];
    case MSG_GETNEXT:
      if (g.EnumPos >= g.Sources.size()) return TWRC_ENDOFLIST;
      *id = g.Sources[g.EnumPos++]->Identity;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT: {
      TSource* s = DefaultSource(g);
      if (!s) return Fail(g.LastCC, TWCC_NODS);
      *id = s->Identity;
      return TWRC_SUCCESS;
    }
    case MSG_USERSELECT: {
      // The manager's own dialog: the installed sources, the default one
      // chosen; the choice becomes the default.
      if (g.Sources.empty()) return Fail(g.LastCC, TWCC_NODS);
      std::vector<TVXDeviceChoice> lines;
      int selected = 0;
      for (auto& s : g.Sources) {
        // Marks the default source's row as preselected in the dialog.
        if (s.get() == DefaultSource(g)) selected = int(lines.size());
        const std::string name = Str32(s->Identity.ProductName);
        std::string upper = name;
        for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
        // Names are compared in upper case: a name with CAM but no SCAN gets flag 1. "WebCam" gets
        // 1; "CamScanner" and "Flatbed" get 0.
        lines.push_back({name, upper.find("CAM") != std::string::npos && upper.find("SCAN") == std::string::npos ? 1 : 0});
      }
      const int chosen = VXChooseDevice("Select Source", "Sources:", lines, selected);
      // A negative index from the dialog is a cancel: the default and *id stay unchanged.
      if (chosen < 0) return TWRC_CANCEL;
      *id = g.Sources[size_t(chosen)]->Identity;
      g.DefaultId = id->Id;
      return TWRC_SUCCESS;
    }
    case MSG_OPENDS: {
      // The source is found by a nonzero Id first, then by ProductName, then falls back to the
      // default source.
      TSource* s = nullptr;
      if (id->Id != 0) {
        s = FindId(g, id->Id);
      } else if (id->ProductName[0] != 0) {
        const std::string name = Str32(id->ProductName);
        // The loop does not stop at a match, so when two sources share a name the later one is
        // opened.
        for (auto& c : g.Sources)
          if (Str32(c->Identity.ProductName) == name) s = c.get();
      } else {
        s = DefaultSource(g);
      }
      if (!s) return Fail(g.LastCC, TWCC_NODS);
      if (s->State != 3) return Fail(g.LastCC, TWCC_SEQERROR);
      // The device may refuse to open; its condition code is passed on, and the source stays in
      // state 3.
      if (const uint16_t cc = s->Device->Open(); cc != TWCC_SUCCESS) return Fail(g.LastCC, cc);
      s->State = 4;
      s->LastCC = TWCC_SUCCESS;
      // Events and any page left from an earlier session are dropped, so the new session starts
      // empty.
      s->Events.clear();
      s->HasPage = false;
      s->FileFormat = s->Script.FileFormat;
      *id = s->Identity;
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS: {
      // Closing looks up the source by Id only, and only from state 4; an enabled source must be
      // disabled first.
      TSource* s = FindId(g, id->Id);
      if (!s) return Fail(g.LastCC, TWCC_NODS);
      if (s->State != 4) return Fail(g.LastCC, TWCC_SEQERROR);
      s->Device->Close();
      s->State = 3;
      s->Events.clear();
      s->HasPage = false;
      return TWRC_SUCCESS;
    }
    default:
      return Fail(g.LastCC, TWCC_BADPROTOCOL);
  }
}

// ---------------------------------------------------------------------------
// Triplets for an open source.

bool InStates(const TSource& s, int32_t Low, int32_t High) { return s.State >= Low && s.State <= High; }

TW_FIX32 DoubleToFix32(double v);
uint16_t ImageTriplet(TSource& s, uint16_t DAT, uint16_t MSG, TW_MEMREF pData);

// Copies the bytes into a new zero-filled moveable block; an empty vector gives an empty block.
// The function returns null if the allocation fails.
HGLOBAL BlockOf(const std::vector<uint8_t>& bytes) {
  HGLOBAL h = GlobalAlloc(GHND, bytes.size());
  if (h && !bytes.empty()) {
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
  }
  return h;
}

// Capabilities the source answers itself: the page's caption, and the pixel
// flavour of a source that keeps TWPF_VANILLA.
bool OwnCapability(TSource& s, uint16_t MSG, TW_CAPABILITY* cap, uint16_t& rc) {
  // Any of the three get messages is answered the same way, from the current value.
  const bool get = MSG == MSG_GET || MSG == MSG_GETCURRENT || MSG == MSG_GETDEFAULT;
  // The caption is answered only while a page is held. It is built as a one-value container: a
  // type word, two more bytes, then a 256-byte zero-padded string of at most 255 characters.
  if (cap->Cap == CAP_CAPTION && get && s.HasPage) {
    std::vector<uint8_t> b(2 + 256, 0);
    b[0] = uint8_t(TWTY_STR255);
    std::memcpy(b.data() + 2, s.Page.Caption.data(), std::min<size_t>(s.Page.Caption.size(), 255));
    cap->ConType = TWON_ONEVALUE;
    cap->hContainer = BlockOf(b);
    rc = TWRC_SUCCESS;
    return true;
  }
  // A Vanilla source claims ICAP_PIXELFLAVOR itself: gets answer the fixed container shown, and
  // MSG_SET succeeds without reaching the device. Any other message falls through to the device
  // with rc already set.
  if (cap->Cap == ICAP_PIXELFLAVOR && s.Script.Vanilla) {
    if (get) {
      cap->ConType = TWON_ONEVALUE;
      cap->hContainer = BlockOf({uint8_t(TWTY_UINT16), 0, 1, 0, 0, 0});
    }
    rc = TWRC_SUCCESS;
    return get || MSG == MSG_SET;
  }
  return false;
}

// The two capabilities above are tried first; every other capability goes to the device, with get
// messages allowed in states 4 to 7 and MSG_SET only in state 4.
uint16_t CapabilityTriplet(TSource& s, uint16_t MSG, TW_CAPABILITY* cap) {
  if (!cap) return Fail(s.LastCC, TWCC_BADVALUE);
  uint16_t own = TWRC_FAILURE;
  if (InStates(s, 4, 7) && OwnCapability(s, MSG, cap, own)) return own;
  switch (MSG) {
    case MSG_GET:
    case MSG_GETCURRENT:
    case MSG_GETDEFAULT: {
      // The state is checked here again because OwnCapability is skipped outside states 4 to 7.
      if (!InStates(s, 4, 7)) return Fail(s.LastCC, TWCC_SEQERROR);
      uint16_t conType = 0;
      std::vector<uint8_t> bytes;
      const uint16_t cc = s.Device->GetCapability(cap->Cap, conType, bytes);
      if (cc != TWCC_SUCCESS) return Fail(s.LastCC, cc);
      // The block is sized to the device's container bytes, and the caller's TW_CAPABILITY
      // receives the handle.
      HGLOBAL h = GlobalAlloc(GHND, bytes.size());
      if (!h) return Fail(s.LastCC, TWCC_LOWMEMORY);
      if (!bytes.empty()) {
        std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
        GlobalUnlock(h);
      }
      cap->ConType = conType;
      cap->hContainer = h;
      return TWRC_SUCCESS;
    }
    case MSG_SET: {
      if (s.State != 4) return Fail(s.LastCC, TWCC_SEQERROR);
      if (!cap->hContainer) return Fail(s.LastCC, TWCC_BADVALUE);
      const size_t size = GlobalSize(cap->hContainer);
      // The container is passed to the device while it is locked. If the lock fails the device
      // sees a null pointer with size 0.
      const auto* p = static_cast<const uint8_t*>(GlobalLock(cap->hContainer));
      const uint16_t cc = s.Device->SetCapability(cap->Cap, cap->ConType, p, p ? size : 0);
      if (p) GlobalUnlock(cap->hContainer);
      if (cc != TWCC_SUCCESS) return Fail(s.LastCC, cc);
      return TWRC_SUCCESS;
    }
    default:
      return Fail(s.LastCC, TWCC_CAPBADOPERATION);
  }
}

// Adds the fraction as sixteenths of 65536ths: Whole 2 with Frac 32768 gives 2.5.
double Fix32ToDouble(const TW_FIX32& f) { return f.Whole + f.Frac / 65536.0; }

TW_FIX32 DoubleToFix32(double v) {
  // Rounds to the nearest 1/65536. For 2.5, n is 163840, giving Whole 2 and Frac 32768. For -1.25,
  // n is -81920, giving Whole -2 and Frac 49152, which Fix32ToDouble reads back as -1.25.
  const int32_t n = int32_t(v * 65536.0 + (v >= 0 ? 0.5 : -0.5));
  TW_FIX32 f;
  f.Whole = int16_t(n >> 16);
  f.Frac = uint16_t(n & 0xFFFF);
  return f;
}

uint16_t SourceTriplet(TManager& g, TSource& s, uint32_t DG, uint16_t DAT, uint16_t MSG, TW_MEMREF pData) {
  // Bit 6 of the word is reserved and reads as 1 whatever was written.
  if ((VXGet8087CW() | 0x0040) != (kSourceControlWord | 0x0040)) return Fail(s.LastCC, TWCC_BUMMER);
  // As with the manager, DAT_STATUS keeps the previous code and every other triplet starts from
  // success.
  if (!(DG == DG_CONTROL && DAT == DAT_STATUS)) s.LastCC = TWCC_SUCCESS;
  if (DG == DG_CONTROL) {
    switch (DAT) {
      case DAT_STATUS: {
        if (MSG != MSG_GET || !pData) return Fail(s.LastCC, TWCC_BADPROTOCOL);
        auto* st = static_cast<TW_STATUS*>(pData);
        st->ConditionCode = s.LastCC;
        st->Reserved = 0;
        return TWRC_SUCCESS;
      }
      case DAT_CAPABILITY:
        return CapabilityTriplet(s, MSG, static_cast<TW_CAPABILITY*>(pData));
      case DAT_USERINTERFACE: {
        auto* ui = static_cast<TW_USERINTERFACE*>(pData);
        // Both enable messages require state 4, move to state 5 and keep the parent window before
        // any message is posted, since Post sends to s.Parent.
        if (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY) {
          if (s.State != 4) return Fail(s.LastCC, TWCC_SEQERROR);
          if (!ui) return Fail(s.LastCC, TWCC_BADVALUE);
          s.State = 5;
          s.Parent = reinterpret_cast<HWND>(ui->hParent);
          s.ShowUI = ui->ShowUI != 0;
          // The source's own dialog: on a display a person answers a
          // device's dialog of its options; otherwise it answers as
          // scripted. Without it the pages waiting are offered at once.
          const bool uiOnly = MSG == MSG_ENABLEDSUIONLY;
          // The interactive dialog is shown only when a display exists and the device has options.
          // Otherwise a requested dialog is answered from Script.UI, and without one, waiting
          // pages are announced at once.
          if ((ui->ShowUI || uiOnly) && VXCurrentDisplay() && !s.Device->Options().empty()) {
            // A dismissed dialog asks to be closed; in UI-only mode, accepting posts MSG_CLOSEDSOK
            // instead of offering pages.
            if (!VXShowScannerDialog(*s.Device, uiOnly))
              Post(s, MSG_CLOSEDSREQ);
            else if (uiOnly)
              Post(s, MSG_CLOSEDSOK);
            else if (s.Device->PagesWaiting() > 0)
              Post(s, MSG_XFERREADY);
          } else if (ui->ShowUI || uiOnly) {
            if (s.Script.UI == "cancel")
              Post(s, MSG_CLOSEDSREQ);
            else if (s.Script.UI == "settingsok" || MSG == MSG_ENABLEDSUIONLY)
              Post(s, MSG_CLOSEDSOK);
            else if (s.Device->PagesWaiting() > 0)
              Post(s, MSG_XFERREADY);
          } else if (s.Device->PagesWaiting() > 0) {
            Post(s, MSG_XFERREADY);
          }
          // The source is enabled either way; TWRC_CHECKSTATUS is only the scripted answer code.
          return g.EnableCheckStatus ? TWRC_CHECKSTATUS : TWRC_SUCCESS;
        }
        if (MSG == MSG_DISABLEDS) {
          if (s.State != 5) return Fail(s.LastCC, TWCC_SEQERROR);
          s.State = 4;
          // Queued messages are dropped, so nothing from the enabled session reaches the
          // application after it disables the source.
          s.Events.clear();
          return TWRC_SUCCESS;
        }
        return Fail(s.LastCC, TWCC_BADPROTOCOL);
      }
      case DAT_EVENT: {
        if (MSG != MSG_PROCESSEVENT) return Fail(s.LastCC, TWCC_BADPROTOCOL);
        if (!InStates(s, 5, 7)) return Fail(s.LastCC, TWCC_SEQERROR);
        auto* ev = static_cast<TW_EVENT*>(pData);
        if (!ev) return Fail(s.LastCC, TWCC_BADVALUE);
        ev->TWMessage = MSG_NULL;
        const auto* msg = static_cast<const ::MSG*>(ev->pEvent);
        // A window message other than VX_TWAIN_EVENT_MESSAGE, or an empty queue, is left to the
        // application with TWMessage set to MSG_NULL.
        if (!msg || msg->message != VX_TWAIN_EVENT_MESSAGE || s.Events.empty()) return TWRC_NOTDSEVENT;
        ev->TWMessage = s.Events.front();
        s.Events.pop_front();
        // Taking MSG_XFERREADY is what moves an enabled source to state 6; later messages leave
        // the state alone.
        if (ev->TWMessage == MSG_XFERREADY && s.State == 5) s.State = 6;
        return TWRC_DSEVENT;
      }
      case DAT_PENDINGXFERS: {
        auto* px = static_cast<TW_PENDINGXFERS*>(pData);
        if (!px) return Fail(s.LastCC, TWCC_BADVALUE);
        if (MSG == MSG_GET) {
          if (!InStates(s, 4, 7)) return Fail(s.LastCC, TWCC_SEQERROR);
          // The count includes the page currently held; it is capped at 0xFFFF.
          px->Count = uint16_t(std::min(0xFFFF, s.Device->PagesWaiting() + (s.HasPage ? 1 : 0)));
          return TWRC_SUCCESS;
        }
        if (MSG == MSG_ENDXFER) {
          if (!InStates(s, 6, 7)) return Fail(s.LastCC, TWCC_SEQERROR);
          // A held page, or one already being transferred, is dropped. In state 6 with nothing
          // scanned, the next device page is scanned into a discarded frame, so the offered page
          // is skipped.
          if (s.HasPage || s.State == 7) {
            s.HasPage = false;
          } else {
            TVXScanFrame skipped;  // the page offered is not wanted
            s.Device->ScanPage(skipped);
          }
          px->Count = uint16_t(std::min(0xFFFF, s.Device->PagesWaiting()));
          // Stays ready (state 6) while pages remain, otherwise goes back to enabled (state 5).
          // With 2 pages waiting, Count becomes 2 and the state 6.
          s.State = px->Count ? 6 : 5;
          return TWRC_SUCCESS;
        }
        if (MSG == MSG_RESET) {
          if (s.State != 6) return Fail(s.LastCC, TWCC_SEQERROR);
          // Discards every waiting page and the held one; only allowed before a transfer starts.
          s.Device->DropPages();
          s.HasPage = false;
          px->Count = 0;
          s.State = 5;
          return TWRC_SUCCESS;
        }
        return Fail(s.LastCC, TWCC_BADPROTOCOL);
      }
      case DAT_SETUPMEMXFER:
      case DAT_SETUPFILEXFER:
        return ImageTriplet(s, DAT, MSG, pData);
      case DAT_CUSTOMDSDATA: {
        auto* cd = static_cast<TW_CUSTOMDSDATA*>(pData);
        if (!cd) return Fail(s.LastCC, TWCC_BADVALUE);
        if (s.State != 4) return Fail(s.LastCC, TWCC_SEQERROR);
        // A device that owns its settings answers MSG_GET through CustomData (refreshed here, then
        // copied out below) and takes MSG_SET directly.
        if (s.Device->OwnsSettings()) {
          if (MSG == MSG_GET) s.CustomData = s.Device->Settings();
          if (MSG == MSG_SET) {
            const size_t size = GlobalSize(cd->hData);
            // A length beyond the block's size is refused before anything is read from it.
            if (cd->InfoLength > size) return Fail(s.LastCC, TWCC_BADVALUE);
            const auto* p = static_cast<const uint8_t*>(GlobalLock(cd->hData));
            const uint16_t cc = s.Device->ApplySettings(p, p ? cd->InfoLength : 0);
            if (p) GlobalUnlock(cd->hData);
            return cc == TWCC_SUCCESS ? TWRC_SUCCESS : Fail(s.LastCC, cc);
          }
        }
        if (MSG == MSG_GET) {
          // An empty store is answered with length 0 and a null handle.
          cd->InfoLength = uint32_t(s.CustomData.size());
          cd->hData = nullptr;
          if (!s.CustomData.empty()) {
            cd->hData = GlobalAlloc(GHND, s.CustomData.size());
            if (!cd->hData) return Fail(s.LastCC, TWCC_LOWMEMORY);
            std::memcpy(GlobalLock(cd->hData), s.CustomData.data(), s.CustomData.size());
            GlobalUnlock(cd->hData);
          }
          return TWRC_SUCCESS;
        }
        if (MSG == MSG_SET) {
          const size_t size = GlobalSize(cd->hData);
          if (cd->InfoLength > size) return Fail(s.LastCC, TWCC_BADVALUE);
          const auto* p = static_cast<const uint8_t*>(GlobalLock(cd->hData));
          // The stored bytes are replaced by the first InfoLength bytes of the block; a failed
          // lock stores nothing.
          s.CustomData.assign(p, p + (p ? cd->InfoLength : 0));
          if (p) GlobalUnlock(cd->hData);
          return TWRC_SUCCESS;
        }
        return Fail(s.LastCC, TWCC_BADPROTOCOL);
      }
      default:
        return Fail(s.LastCC, TWCC_BADPROTOCOL);
    }
  }
  // Every image triplet except the layout goes to ImageTriplet.
  if (DG == DG_IMAGE && DAT != DAT_IMAGELAYOUT) return ImageTriplet(s, DAT, MSG, pData);
  if (DG == DG_IMAGE && DAT == DAT_IMAGELAYOUT) {
    auto* lay = static_cast<TW_IMAGELAYOUT*>(pData);
    if (!lay) return Fail(s.LastCC, TWCC_BADVALUE);
    // The four values are left, top, right and bottom, in that order, for both the device and the
    // Fix32 conversion.
    double f[4] = {0, 0, 0, 0};
    if (MSG == MSG_GET) {
      if (!InStates(s, 4, 6)) return Fail(s.LastCC, TWCC_SEQERROR);
      const uint16_t cc = s.Device->GetFrame(f);
      if (cc != TWCC_SUCCESS) return Fail(s.LastCC, cc);
      lay->Frame.Left = DoubleToFix32(f[0]);
      lay->Frame.Top = DoubleToFix32(f[1]);
      lay->Frame.Right = DoubleToFix32(f[2]);
      lay->Frame.Bottom = DoubleToFix32(f[3]);
      // The device reports a frame only, so document, page and frame numbers are always 1.
      lay->DocumentNumber = lay->PageNumber = lay->FrameNumber = 1;
      return TWRC_SUCCESS;
    }
    if (MSG == MSG_SET) {
      if (s.State != 4) return Fail(s.LastCC, TWCC_SEQERROR);
      f[0] = Fix32ToDouble(lay->Frame.Left);
      f[1] = Fix32ToDouble(lay->Frame.Top);
      f[2] = Fix32ToDouble(lay->Frame.Right);
      f[3] = Fix32ToDouble(lay->Frame.Bottom);
      const uint16_t cc = s.Device->SetFrame(f);
      if (cc != TWCC_SUCCESS) return Fail(s.LastCC, cc);
      return TWRC_SUCCESS;
    }
    return Fail(s.LastCC, TWCC_BADPROTOCOL);
  }
  return Fail(s.LastCC, TWCC_BADPROTOCOL);
}

// ---------------------------------------------------------------------------
// Transfers of the source's pages.

constexpr uint32_t kTWMF_POINTER = 0x0008;
constexpr uint32_t kTWMF_HANDLE = 0x0010;

// Scans the next device page only when none is held and returns false when the device gives none.
// It restarts the strip counters, so each page's transfers begin at row 0.
bool EnsurePage(TSource& s) {
  if (s.HasPage) return true;
  if (!s.Device->ScanPage(s.Page)) return false;
  // A Vanilla source inverts every 1-bit byte, so its data reads with 0 as white.
  if (s.Script.Vanilla && s.Page.BitsPerPixel == 1)
    for (uint8_t& b : s.Page.Pixels) b = uint8_t(~b);
  s.HasPage = true;
  s.NextRow = 0;
  s.Strip = 0;
  s.PageDone = false;
  return true;
}

// The page as a library bitmap: 16-bit samples keep their high bytes.
void PageToBitmap(const TVXScanFrame& p, TVXBitmap& b) {
  // 1-bit pages become 1-bit gray, 8- and 16-bit pages become 8-bit gray, and the rest become
  // 24-bit RGB.
  const int32_t bpp = p.BitsPerPixel;
  b.Allocate(p.Width, p.Height, bpp == 1 ? vx1g : (bpp == 8 || bpp == 16) ? vx8g : vx24RGB);
  const size_t rb = p.RowBytes();
  for (int32_t y = 0; y < p.Height; ++y) {
    const uint8_t* src = p.Pixels.data() + size_t(y) * rb;
    auto* dst = static_cast<uint8_t*>(b.ScanLine(y));
    // A 1-bit row is copied as RowBytes packed bytes; other depths go pixel by pixel over Width.
    for (int32_t x = 0; x < (bpp == 1 ? int32_t(rb) : p.Width); ++x) {
      switch (bpp) {
        case 1: dst[x] = src[x]; break;
        case 8: dst[x] = src[x]; break;
        // Takes the second byte of each two-byte sample.
        case 16: dst[x] = src[2 * x + 1]; break;
        case 24:
          // Each three-byte pixel is written in reversed byte order.
          dst[3 * x] = src[3 * x + 2];
          dst[3 * x + 1] = src[3 * x + 1];
          dst[3 * x + 2] = src[3 * x];
          break;
        default:  // 48
          // Takes the second byte of each of the three two-byte samples, in reversed sample order.
          dst[3 * x] = src[6 * x + 5];
          dst[3 * x + 1] = src[6 * x + 3];
          dst[3 * x + 2] = src[6 * x + 1];
          break;
      }
    }
  }
}

// A packed DIB (header, colour table, bottom-up rows) of 1, 8 or 24 bits.
HGLOBAL PageToDIB(const TVXScanFrame& p) {
  // An empty DIB or a failed allocation gives null, which the native transfer reports as
  // TWCC_LOWMEMORY.
  const std::vector<uint8_t> dib = VXScanFrameDIB(p);
  if (dib.empty()) return nullptr;
  HGLOBAL h = GlobalAlloc(GHND, dib.size());
  if (!h) return nullptr;
  std::memcpy(GlobalLock(h), dib.data(), dib.size());
  GlobalUnlock(h);
  return h;
}

// The transfer of a page whose scan broke off: a cancelled scan ends the
// page; a failed one drops it, and a source whose dialog was asked for asks
// to be closed (there is no dialog to try again from).
uint16_t PageFailure(TSource& s) {
  // A cancelled page goes to state 7 and counts as finished, so the application ends it with
  // MSG_ENDXFER.
  if (s.Page.FailRC == TWRC_CANCEL) {
    s.State = 7;
    s.PageDone = true;
    return TWRC_CANCEL;
  }
  s.HasPage = false;
  s.State = 6;
  if (s.ShowUI) Post(s, MSG_CLOSEDSREQ);
  // A failure code of 0 is reported as TWCC_BUMMER.
  return Fail(s.LastCC, s.Page.FailCC ? s.Page.FailCC : TWCC_BUMMER);
}

// Maps a TWAIN file format to the file type passed to SaveToFile. Every format not listed, 2
// included, is written as BMP.
int32_t FileTypeOf(uint16_t Format) {
  switch (Format) {
    case 0: return 1;  // TWFF_TIFF
    case 4: return 3;  // TWFF_JFIF
    case 7: return 8;  // TWFF_PNG
    default: return 5;  // TWFF_BMP
  }
}

// Only the file transfer may come without pData, since it writes to the file set up earlier.
uint16_t ImageTriplet(TSource& s, uint16_t DAT, uint16_t MSG, TW_MEMREF pData) {
  if (!pData && DAT != DAT_IMAGEFILEXFER) return Fail(s.LastCC, TWCC_BADVALUE);
  switch (DAT) {
    case DAT_SETUPFILEXFER: {
      auto* f = static_cast<TW_SETUPFILEXFER*>(pData);
      if (!InStates(s, 4, 6)) return Fail(s.LastCC, TWCC_SEQERROR);
      if (MSG == MSG_GET) {
        std::memset(f->FileName, 0, sizeof(f->FileName));
        // The name is cut to 255 characters and zero-padded.
        std::memcpy(f->FileName, s.FileName.data(), std::min<size_t>(s.FileName.size(), 255));
        f->Format = s.FileFormat;
        f->VRefNum = 0;
        return TWRC_SUCCESS;
      }
      if (MSG == MSG_SET) {
        // The name is read up to its terminator or the end of the field.
        s.FileName.assign(f->FileName, strnlen(f->FileName, sizeof(f->FileName)));
        s.FileFormat = f->Format;
        return TWRC_SUCCESS;
      }
      return Fail(s.LastCC, TWCC_BADPROTOCOL);
    }
    case DAT_SETUPMEMXFER: {
      if (MSG != MSG_GET) return Fail(s.LastCC, TWCC_BADPROTOCOL);
      if (!InStates(s, 4, 6)) return Fail(s.LastCC, TWCC_SEQERROR);
      auto* m = static_cast<TW_SETUPMEMXFER*>(pData);
      // In state 6 the next page is scanned here so its row size can be reported. Without a page
      // the sizes use 64 bytes per row. For 100-byte rows, 40 rows and 16-row strips: min 100, max
      // 4000, preferred 1600.
      const size_t rb = s.HasPage || (s.State == 6 && EnsurePage(s)) ? s.Page.RowBytes() : 64;
      m->MinBufSize = uint32_t(rb);
      m->MaxBufSize = uint32_t(rb * size_t(std::max(1, s.Page.Height)));
      m->Preferred = uint32_t(rb * size_t(std::max(1, s.Script.StripRows)));
      return TWRC_SUCCESS;
    }
    case DAT_IMAGEINFO: {
      if (MSG != MSG_GET) return Fail(s.LastCC, TWCC_BADPROTOCOL);
      if (!InStates(s, 6, 7)) return Fail(s.LastCC, TWCC_SEQERROR);
      if (!EnsurePage(s)) return Fail(s.LastCC, TWCC_BUMMER);
      // A failed scan that produced no width is reported as a failure; a failed page that still
      // has a width gets its information answered.
      if (s.Page.FailRC != TWRC_SUCCESS && s.Page.Width <= 0) return PageFailure(s);
      auto* ii = static_cast<TW_IMAGEINFO*>(pData);
      std::memset(ii, 0, sizeof(*ii));
      const TVXScanFrame& p = s.Page;
      ii->XResolution = DoubleToFix32(p.XResolution);
      ii->YResolution = DoubleToFix32(p.YResolution);
      ii->ImageWidth = p.Width;
      // With unknown length, -1 is answered until the page is done, then the real height.
      ii->ImageLength = (s.Script.UnknownLength || p.UnknownLength) && !s.PageDone ? -1 : p.Height;
      const int16_t spp = (p.BitsPerPixel == 24 || p.BitsPerPixel == 48) ? 3 : 1;
      ii->SamplesPerPixel = spp;
      // 48 bits gives 3 samples of 16 bits each; 8 bits gives 1 sample of 8.
      for (int i = 0; i < spp; ++i) ii->BitsPerSample[i] = int16_t(p.BitsPerPixel / spp);
      ii->BitsPerPixel = int16_t(p.BitsPerPixel);
      // The Force string changes only what is reported; the pixels sent stay the same.
      ii->Planar = s.Script.Force == "planar" ? 1 : 0;
      ii->PixelType = s.Script.Force == "palette" ? int16_t(TWPT_PALETTE)
                      : p.BitsPerPixel == 1   ? int16_t(TWPT_BW)
                      : spp == 3              ? int16_t(TWPT_RGB)
                                              : int16_t(TWPT_GRAY);
      ii->Compression = s.Script.Force == "compressed" ? 1 : TWCP_NONE;
      return TWRC_SUCCESS;
    }
    case DAT_IMAGEMEMXFER: {
      if (MSG != MSG_GET) return Fail(s.LastCC, TWCC_BADPROTOCOL);
      // A finished page cannot be sent again until MSG_ENDXFER drops it.
      if (!InStates(s, 6, 7) || (s.HasPage && s.PageDone)) return Fail(s.LastCC, TWCC_SEQERROR);
      if (!EnsurePage(s)) return Fail(s.LastCC, TWCC_BUMMER);
      if (s.Page.FailRC != TWRC_SUCCESS) return PageFailure(s);
      // Strips are counted from 0, so CancelAtStrip 2 cancels the third call for a page.
      if (s.Strip == s.Script.CancelAtStrip) {
        s.State = 7;
        s.PageDone = true;
        return TWRC_CANCEL;
      }
      // The failing strip is counted, so the next call goes on with the same rows.
      if (s.Strip == s.Script.FailAtStrip) {
        s.State = 6;
        s.Strip++;
        return Fail(s.LastCC, TWCC_BUMMER);
      }
      auto* mx = static_cast<TW_IMAGEMEMXFER*>(pData);
      size_t room = mx->Memory.Length;
      uint8_t* dst = nullptr;
      HGLOBAL locked = nullptr;
      // A handle is locked and its room limited to the block's size; a raw pointer is trusted for
      // Memory.Length bytes.
      if (mx->Memory.Flags & kTWMF_HANDLE) {
        locked = static_cast<HGLOBAL>(mx->Memory.TheMem);
        dst = static_cast<uint8_t*>(GlobalLock(locked));
        room = std::min(room, GlobalSize(locked));
      } else if (mx->Memory.Flags & kTWMF_POINTER) {
        dst = static_cast<uint8_t*>(mx->Memory.TheMem);
      }
      const size_t rb = s.Page.RowBytes();
      // Rows sent are the smallest of the strip size, the rows left and the whole rows that fit.
      // With 16-row strips, 40 rows of 100 bytes and room for 1000 bytes, each call sends 10 rows.
      const int32_t rows = int32_t(std::min<size_t>({size_t(std::max(1, s.Script.StripRows)),
                                                     size_t(s.Page.Height - s.NextRow), rb ? room / rb : 0}));
      // A missing buffer, or one smaller than a single row, is refused after the handle is
      // unlocked.
      if (!dst || rows <= 0) {
        if (locked) GlobalUnlock(locked);
        return Fail(s.LastCC, TWCC_BADVALUE);
      }
      std::memcpy(dst, s.Page.Pixels.data() + size_t(s.NextRow) * rb, size_t(rows) * rb);
      if (locked) GlobalUnlock(locked);
      mx->Compression = TWCP_NONE;
      mx->BytesPerRow = uint32_t(rb);
      mx->Columns = uint32_t(s.Page.Width);
      mx->Rows = uint32_t(rows);
      mx->XOffset = 0;
      // Offsets count from the script's first offset, so the strip starting at row 16 with
      // FirstYOffset 5 reports 21.
      mx->YOffset = uint32_t(s.Script.FirstYOffset + s.NextRow);
      mx->BytesWritten = uint32_t(size_t(rows) * rb);
      s.State = 7;
      s.NextRow += rows;
      s.Strip++;
      // TWRC_SUCCESS means more strips follow; the strip reaching the last row answers
      // TWRC_XFERDONE.
      if (s.NextRow < s.Page.Height) return TWRC_SUCCESS;
      s.PageDone = true;
      return TWRC_XFERDONE;
    }
    case DAT_IMAGENATIVEXFER:
    case DAT_IMAGEFILEXFER: {
      if (MSG != MSG_GET) return Fail(s.LastCC, TWCC_BADPROTOCOL);
      // Whole-page transfers start only in state 6; a page begun as memory strips cannot switch to
      // one.
      if (s.State != 6) return Fail(s.LastCC, TWCC_SEQERROR);
      if (!EnsurePage(s)) return Fail(s.LastCC, TWCC_BUMMER);
      if (s.Page.FailRC != TWRC_SUCCESS) return PageFailure(s);
      if (s.Script.CancelAtStrip == 0) {
        s.State = 7;
        s.PageDone = true;
        return TWRC_CANCEL;
      }
      // Unlike the memory path, this failure neither changes the state nor counts a strip, so it
      // repeats on every call.
      if (s.Script.FailAtStrip == 0) return Fail(s.LastCC, TWCC_BUMMER);
      if (DAT == DAT_IMAGENATIVEXFER) {
        HGLOBAL h = PageToDIB(s.Page);
        if (!h) return Fail(s.LastCC, TWCC_LOWMEMORY);
        *static_cast<TW_HANDLE*>(pData) = h;
      } else {
        try {
          TVXBitmap b;
          PageToBitmap(s.Page, b);
          TVexlaneIO::CreateFromBitmap(&b)->SaveToFile(s.FileName, FileTypeOf(s.FileFormat));
        } catch (const std::exception&) {
          return Fail(s.LastCC, TWCC_OPERATIONERROR);
        }
      }
      s.State = 7;
      s.PageDone = true;
      return TWRC_XFERDONE;
    }
    default:
      return Fail(s.LastCC, TWCC_BADPROTOCOL);
  }
}

uint16_t Dispatch(TManager& g, TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, uint32_t DG, uint16_t DAT, uint16_t MSG,
                  TW_MEMREF pData) {
  // A null destination means the triplet is for the manager itself.
  if (!pDest) return ManagerTriplet(g, pOrigin, DG, DAT, MSG, pData);
  if (g.State != 3) return Fail(g.LastCC, TWCC_SEQERROR);
  TSource* s = FindId(g, pDest->Id);
  // An Id matching no installed source is a bad destination; a source that exists but is closed is
  // a sequence error.
  if (!s) return Fail(g.LastCC, TWCC_BADDEST);
  if (s->State < 4) return Fail(g.LastCC, TWCC_SEQERROR);
  return SourceTriplet(g, *s, DG, DAT, MSG, pData);
}

}  // namespace

uint16_t VXTWDSMEntry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, uint32_t DG, uint16_t DAT, uint16_t MSG,
                      TW_MEMREF pData) {
  TManager& g = G();
  std::lock_guard<std::recursive_mutex> l(g.M);
  // Builds the key that faults match and that the trace records, e.g. "DG_CONTROL DAT_IDENTITY
  // MSG_OPENDS".
  const std::string triplet = VXTWDGName(DG) + " " + VXTWDATName(DAT) + " " + VXTWMSGName(MSG);
  uint16_t rc = TWRC_FAILURE;
  bool scripted = false;
  // The first live matching fault answers the triplet without dispatching it, so no state changes.
  // With Times 2, two calls fail this way and the third is dispatched.
  for (TFault& f : g.Faults) {
    if (f.Times == 0 || f.Triplet != triplet) continue;
    if (f.Times > 0) f.Times--;
    rc = f.RC;
    TSource* s = pDest ? FindId(g, pDest->Id) : nullptr;
    (s ? s->LastCC : g.LastCC) = f.CC;
    scripted = true;
    break;
  }
  if (!scripted) rc = Dispatch(g, pOrigin, pDest, DG, DAT, MSG, pData);
  // Every triplet is logged, faulted ones included, with its return code in decimal.
  g.Trace.push_back(triplet + " " + std::to_string(rc));
  return rc;
}

namespace VXTwainManager {

uint32_t AddSource(std::unique_ptr<TVXScanDevice> Device, const TVXTwainSourceScript& Script) {
  // A null device adds nothing and answers 0, which no source ever has.
  if (!Device) return 0;
  TManager& g = G();
  std::lock_guard<std::recursive_mutex> l(g.M);
  auto s = std::make_unique<TSource>();
  TW_IDENTITY& id = s->Identity;
  // Ids are never reused, even after Reset.
  id.Id = ++g.NextId;
  id.Version.MajorNum = 1;
  id.Version.MinorNum = 0;
  id.Version.Language = TWLG_USERLOCALE;
  id.Version.Country = TWCY_USA;
  // The three name fields come from the device, each cut to 33 characters.
  CopyStr32(id.Version.Info, "1.0");
  id.ProtocolMajor = 1;
  id.ProtocolMinor = 9;
  id.SupportedGroups = DG_CONTROL | DG_IMAGE;
  CopyStr32(id.Manufacturer, Device->Manufacturer());
  CopyStr32(id.ProductFamily, Device->ProductFamily());
  CopyStr32(id.ProductName, Device->ProductName());
  s->Device = std::move(Device);
  s->Script = Script;
  s->CustomData = Script.Settings;
  g.Sources.push_back(std::move(s));
  return id.Id;
}

// Clearing Provided makes the next MSG_OPENDSM call the new provider.
void SetDeviceProvider(std::vector<std::unique_ptr<TVXScanDevice>> (*Provider)()) {
  std::lock_guard<std::recursive_mutex> l(G().M);
  G().Provider = Provider;
  G().Provided = false;
}

void Reset() {
  TManager& g = G();
  std::lock_guard<std::recursive_mutex> l(g.M);
  // Destroying the sources also destroys their devices. The provider itself stays set and is asked
  // again on the next open.
  g.Sources.clear();
  g.Provided = false;
  g.State = 2;
  g.Parent = nullptr;
  g.LastCC = TWCC_SUCCESS;
  g.EnumPos = 0;
  g.DefaultId = 0;
  g.Faults.clear();
  g.EnableCheckStatus = false;
  g.Trace.clear();
}

void AddFault(const std::string& Triplet, uint16_t ReturnCode, uint16_t ConditionCode, int32_t Times) {
  std::lock_guard<std::recursive_mutex> l(G().M);
  G().Faults.push_back(TFault{Triplet, ReturnCode, ConditionCode, Times});
}

void SetEnableCheckStatus(bool On) {
  std::lock_guard<std::recursive_mutex> l(G().M);
  G().EnableCheckStatus = On;
}

void AnnouncePages() {
  TManager& g = G();
  std::lock_guard<std::recursive_mutex> l(g.M);
  for (auto& s : g.Sources)
    if (s->State == 5 && s->Device->PagesWaiting() > 0) Post(*s, MSG_XFERREADY);
}

bool PostEvent(uint16_t TWMessage) {
  TManager& g = G();
  std::lock_guard<std::recursive_mutex> l(g.M);
  // Only the first source found in state 5 or higher gets the message.
  for (auto& s : g.Sources)
    if (s->State >= 5) {
      s->Events.push_back(TWMessage);
      PostTo(*s);
      return true;
    }
  return false;
}

std::vector<std::string> Triplets() {
  std::lock_guard<std::recursive_mutex> l(G().M);
  // Returns a copy, so later triplets do not change the caller's list.
  return G().Trace;
}

void ClearTriplets() {
  std::lock_guard<std::recursive_mutex> l(G().M);
  G().Trace.clear();
}

}  // namespace VXTwainManager
