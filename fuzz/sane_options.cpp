// A SANE scanner's device over a SANE library whose answers come from the
// input: option descriptors of any type, unit, size, capabilities and
// constraint (ranges, word lists, string lists) with their values, and the
// frames of the scans (parameters and read chunks). The device reads every
// capability, sets some, reads and sets the scan frame, writes its settings
// and applies them again, and scans what the feeder holds. The library is
// held to SANE's rules (a value is size bytes, strings end with a NUL, lists
// are as long as they say); everything within them is the input's.
//
// Input: records. 'O' type, unit, size (signed 32-bit), capabilities,
// constraint type, name (a length byte and the bytes, or a byte 0x80 + n
// for the n-th well-known name), a value word count and the words (32-bit),
// then the constraint: a range's three words, a word list's count byte and
// words, or a string list's count byte and strings (a length byte and the
// bytes each). 'P' format, last frame, bytes per line, pixels per line,
// lines and depth (signed 32-bit but the first two, bytes): a frame begins.
// 'R' a 16-bit length and the bytes: a chunk of the frame's data. 'N' the
// device opens with that status byte instead of GOOD.
#include <sane/sane.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acquire/sane_device.h"
#include "acquire/twain_types.h"

namespace {

struct TOption {
  SANE_Option_Descriptor D{};
  std::string Name;
  std::vector<SANE_Word> Value;   // as many words as the size holds (strings: bytes in the words)
  SANE_Range Range{};
  std::vector<SANE_Word> Words;   // word list: count first
  std::vector<std::string> Strings;
  std::vector<SANE_String_Const> StringPtrs;
};

struct TFrame {
  SANE_Parameters P{};
  std::vector<std::vector<uint8_t>> Chunks;
};

struct TScanner {
  SANE_Status OpenStatus = SANE_STATUS_GOOD;
  std::vector<std::unique_ptr<TOption>> Options;  // option 0 is the count
  std::vector<TFrame> Frames;
  size_t Frame = 0;      // the frame that start began
  size_t Chunk = 0;      // the next chunk of it
  bool Started = false;
};

TScanner* gScanner = nullptr;
int gHandle = 0;

const char* const kNames[] = {"resolution", "x-resolution", "y-resolution", "mode",      "depth",
                              "source",     "brightness",   "contrast",     "threshold", "tl-x",
                              "tl-y",       "br-x",         "br-y",         "preview"};

SANE_Status Open(SANE_String_Const, SANE_Handle* h) {
  if (gScanner->OpenStatus != SANE_STATUS_GOOD) return gScanner->OpenStatus;
  *h = &gHandle;
  return SANE_STATUS_GOOD;
}
void Close(SANE_Handle) {}

const SANE_Option_Descriptor* Descriptor(SANE_Handle, SANE_Int o) {
  if (o < 0 || size_t(o) >= gScanner->Options.size()) return nullptr;
  return &gScanner->Options[size_t(o)]->D;
}

// A value is exactly the option's size in bytes, in both directions.
SANE_Status Control(SANE_Handle, SANE_Int o, SANE_Action a, void* v, SANE_Int* info) {
  if (o < 0 || size_t(o) >= gScanner->Options.size() || !v) return SANE_STATUS_INVAL;
  TOption& opt = *gScanner->Options[size_t(o)];
  // A button has no value: its size means nothing and the value given is
  // not read (the device passes a word of its own).
  const size_t bytes = opt.D.size > 0 && opt.D.type != SANE_TYPE_BUTTON ? size_t(opt.D.size) : 0;
  if (a == SANE_ACTION_GET_VALUE) {
    std::vector<uint8_t> b(bytes, 0);
    const size_t have = std::min(bytes, opt.Value.size() * sizeof(SANE_Word));
    if (have) std::memcpy(b.data(), opt.Value.data(), have);
    if (opt.D.type == SANE_TYPE_STRING && bytes) b[bytes - 1] = 0;
    if (bytes) std::memcpy(v, b.data(), bytes);
    return SANE_STATUS_GOOD;
  }
  if (a == SANE_ACTION_SET_VALUE) {
    if (!SANE_OPTION_IS_SETTABLE(opt.D.cap)) return SANE_STATUS_INVAL;
    opt.Value.assign((bytes + sizeof(SANE_Word) - 1) / sizeof(SANE_Word), 0);
    if (bytes) std::memcpy(opt.Value.data(), v, bytes);
    if (info) *info = SANE_INFO_RELOAD_OPTIONS | SANE_INFO_INEXACT;
    return SANE_STATUS_GOOD;
  }
  return SANE_STATUS_UNSUPPORTED;
}

SANE_Status GetParameters(SANE_Handle, SANE_Parameters* p) {
  if (gScanner->Frame >= gScanner->Frames.size()) return SANE_STATUS_INVAL;
  *p = gScanner->Frames[gScanner->Frame].P;
  return SANE_STATUS_GOOD;
}

SANE_Status Start(SANE_Handle) {
  if (gScanner->Started) ++gScanner->Frame;
  gScanner->Started = true;
  gScanner->Chunk = 0;
  return gScanner->Frame < gScanner->Frames.size() ? SANE_STATUS_GOOD : SANE_STATUS_NO_DOCS;
}

SANE_Status Read(SANE_Handle, SANE_Byte* buf, SANE_Int max, SANE_Int* len) {
  *len = 0;
  if (gScanner->Frame >= gScanner->Frames.size()) return SANE_STATUS_EOF;
  TFrame& f = gScanner->Frames[gScanner->Frame];
  if (gScanner->Chunk >= f.Chunks.size()) return SANE_STATUS_EOF;
  const std::vector<uint8_t>& c = f.Chunks[gScanner->Chunk++];
  const size_t n = std::min<size_t>(c.size(), max > 0 ? size_t(max) : 0);
  if (n) std::memcpy(buf, c.data(), n);
  *len = SANE_Int(n);
  return SANE_STATUS_GOOD;
}

void Cancel(SANE_Handle) {}

int32_t I32(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// Reads the input's records into the scanner, up to the first damaged one.
void Parse(TScanner& s, const uint8_t* data, size_t size) {
  size_t at = 0;
  auto left = [&] { return size - at; };
  while (at < size) {
    const uint8_t kind = data[at++];
    if (kind == 'O' && left() >= 10) {
      auto o = std::make_unique<TOption>();
      o->D.type = SANE_Value_Type(data[at] % 6);
      o->D.unit = SANE_Unit(data[at + 1] % 7);
      o->D.size = I32(data + at + 2);
      o->D.cap = data[at + 6];
      o->D.constraint_type = SANE_Constraint_Type(data[at + 7] % 4);
      const uint8_t nameByte = data[at + 8];
      at += 9;
      if (nameByte & 0x80) {
        o->Name = kNames[(nameByte & 0x7F) % (sizeof kNames / sizeof kNames[0])];
      } else {
        const size_t n = std::min<size_t>(nameByte, left());
        o->Name.assign(reinterpret_cast<const char*>(data + at), n);
        o->Name = o->Name.c_str();  // a C string ends at its NUL
        at += n;
      }
      o->D.name = o->Name.c_str();
      o->D.title = o->D.desc = "";
      if (left() < 1) return;
      const size_t words = std::min<size_t>(data[at++], left() / 4);
      for (size_t i = 0; i < words; ++i, at += 4) o->Value.push_back(I32(data + at));
      switch (o->D.constraint_type) {
        case SANE_CONSTRAINT_RANGE:
          if (left() < 12) return;
          o->Range = SANE_Range{I32(data + at), I32(data + at + 4), I32(data + at + 8)};
          at += 12;
          o->D.constraint.range = &o->Range;
          break;
        case SANE_CONSTRAINT_WORD_LIST: {
          if (left() < 1) return;
          const size_t n = std::min<size_t>(data[at++], left() / 4);
          o->Words.push_back(SANE_Word(n));
          for (size_t i = 0; i < n; ++i, at += 4) o->Words.push_back(I32(data + at));
          o->D.constraint.word_list = o->Words.data();
          break;
        }
        case SANE_CONSTRAINT_STRING_LIST: {
          if (left() < 1) return;
          const size_t n = data[at++];
          for (size_t i = 0; i < n && left() >= 1; ++i) {
            const size_t len = std::min<size_t>(data[at], left() - 1);
            std::string str(reinterpret_cast<const char*>(data + at + 1), len);
            o->Strings.push_back(str.c_str());
            at += 1 + len;
          }
          for (const std::string& str : o->Strings) o->StringPtrs.push_back(str.c_str());
          o->StringPtrs.push_back(nullptr);
          o->D.constraint.string_list = o->StringPtrs.data();
          break;
        }
        default:
          break;
      }
      s.Options.push_back(std::move(o));
    } else if (kind == 'P' && left() >= 18) {
      TFrame f;
      f.P.format = SANE_Frame(data[at] % 6);
      f.P.last_frame = data[at + 1] & 1;
      f.P.bytes_per_line = I32(data + at + 2);
      f.P.pixels_per_line = I32(data + at + 6);
      f.P.lines = I32(data + at + 10);
      f.P.depth = I32(data + at + 14);
      at += 18;
      s.Frames.push_back(std::move(f));
    } else if (kind == 'R' && left() >= 2 && !s.Frames.empty()) {
      const size_t n = std::min<size_t>(size_t(data[at] | data[at + 1] << 8), left() - 2);
      s.Frames.back().Chunks.emplace_back(data + at + 2, data + at + 2 + n);
      at += 2 + n;
    } else if (kind == 'N' && left() >= 1) {
      s.OpenStatus = SANE_Status(data[at++] % 12);
    } else {
      return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TScanner scanner;
  gScanner = &scanner;
  // Option 0: the number of options, as SANE has it.
  auto count = std::make_unique<TOption>();
  count->D.name = "";
  count->D.type = SANE_TYPE_INT;
  count->D.size = sizeof(SANE_Word);
  count->D.cap = SANE_CAP_SOFT_DETECT;
  scanner.Options.push_back(std::move(count));
  Parse(scanner, data, size);
  scanner.Options[0]->Value = {SANE_Word(scanner.Options.size())};

  TVXSaneApi api;
  api.open = Open;
  api.close = Close;
  api.get_option_descriptor = Descriptor;
  api.control_option = Control;
  api.get_parameters = GetParameters;
  api.start = Start;
  api.read = Read;
  api.cancel = Cancel;
  {
    std::unique_ptr<TVXScanDevice> d = VXSaneScanDevice(api, TVXSaneDeviceInfo{"fuzz:0", "Fuzz", "Model", "flatbed"});
    if (d->Open() == TWCC_SUCCESS) {
      for (uint16_t cap : {ICAP_XRESOLUTION, ICAP_YRESOLUTION, ICAP_BRIGHTNESS, ICAP_CONTRAST, ICAP_THRESHOLD,
                           ICAP_PIXELTYPE, ICAP_BITDEPTH, CAP_FEEDERENABLED, CAP_DUPLEXENABLED, CAP_DUPLEX,
                           ICAP_PHYSICALWIDTH, ICAP_PHYSICALHEIGHT}) {
        uint16_t con = 0;
        std::vector<uint8_t> c;
        d->GetCapability(cap, con, c);
      }
      // One value of each kind: the device reads the container it is given.
      const uint8_t one[6] = {TWTY_UINT16, 0, 2, 0, 0, 0};
      const uint8_t fix[6] = {TWTY_FIX32, 0, 44, 1, 0, 0x80};
      for (uint16_t cap : {ICAP_PIXELTYPE, ICAP_BITDEPTH, CAP_FEEDERENABLED, CAP_DUPLEXENABLED})
        d->SetCapability(cap, TWON_ONEVALUE, one, sizeof one);
      for (uint16_t cap : {ICAP_XRESOLUTION, ICAP_BRIGHTNESS, ICAP_THRESHOLD})
        d->SetCapability(cap, TWON_ONEVALUE, fix, sizeof fix);
      double frame[4] = {0, 0, 0, 0};
      if (d->GetFrame(frame) == TWCC_SUCCESS) d->SetFrame(frame);
      const std::vector<uint8_t> settings = d->Settings();
      d->ApplySettings(settings.data(), settings.size());
      // The device's own dialog: its options listed, each set back to the
      // value shown (a button pressed).
      for (const TVXScanOption& o : d->Options())
        if (o.Kind != TVXScanOption::okGroup) d->SetOption(o.Index, o.Value);
      for (int page = 0; page < 4 && d->PagesWaiting() > 0; ++page) {
        TVXScanFrame f;
        if (!d->ScanPage(f)) break;
        if (f.FailRC == 0 && f.Pixels.size() != f.RowBytes() * size_t(f.Height)) __builtin_trap();
      }
      d->Close();
    }
  }
  gScanner = nullptr;
  return 0;
}
