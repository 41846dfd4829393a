// The graph's saved form: the text of the platform's graph files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acquire/dshow_graph.h"
#include "platform/utf.h"
#include "platform/win_com_enum.h"

namespace {

// The graph's parts in UTF-16LE: text and the raw bytes of format blocks
// and of the filters' own saved data.
class TGraphText {
 public:
  void Text(const std::string& s) {
    for (char16_t c : VXUTF8ToUTF16(s)) {
      fBytes.push_back(uint8_t(c));
      fBytes.push_back(uint8_t(c >> 8));
    }
  }
  // Each UTF-16 code unit goes in low byte first, which gives UTF-16LE; for example 'A' (0x41)
  // becomes the bytes 41 00.
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    fBytes.insert(fBytes.end(), b, b + n);
  }
  // The bytes are appended unchanged and not widened, so format blocks and filter data sit as
  // plain bytes among the UTF-16 text, each after its written byte count.
  const std::vector<uint8_t>& Bytes() const { return fBytes; }

 private:
  std::vector<uint8_t> fBytes;
};

// The number is written as four zero-padded decimal digits, so 1 gives "0001" and 12 gives "0012";
// numbers above 9999 just get more digits.
std::string Number(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", n);
  return buf;
}

struct TFilterRow {
  TVXComRef<IVXBaseFilter> Filter;
  std::string Name;
};

// The filter's own saved data, when it saves any.
std::vector<uint8_t> FilterData(IVXBaseFilter* Filter) {
  // Returns empty when the filter has no IPersistStream, the memory stream cannot be made, Save
  // fails or the read fails.
  TVXComPtr<IPersistStream> persist;
  if (FAILED(Filter->QueryInterface(IPersistStream::kIID, reinterpret_cast<void**>(&persist))) || !persist) return {};
  TVXComPtr<IStream> memory(SHCreateMemStream(nullptr, 0));
  if (!memory || FAILED(persist->Save(memory.Get(), FALSE))) return {};
  uint64_t size = 0;
  // The size is found by seeking to the end, then the stream is rewound because Save leaves the
  // position after the data.
  memory->Seek(0, STREAM_SEEK_END, &size);
  memory->Seek(0, STREAM_SEEK_SET, nullptr);
  std::vector<uint8_t> data(static_cast<size_t>(size));
  ULONG read = 0;
  if (size && FAILED(memory->Read(data.data(), ULONG(size), &read))) return {};
  // Trims the buffer to the bytes actually read, in case fewer came back than the size.
  data.resize(read);
  return data;
}

}  // namespace

HRESULT VXDSWriteGraph(IVXFilterGraph* Graph, IStream* Stream) {
  if (!Graph || !Stream) return E_POINTER;
  std::vector<TFilterRow> filters;
  TVXComPtr<IVXEnumFilters> list;
  if (FAILED(Graph->EnumFilters(&list)) || !list) return E_FAIL;
  IVXBaseFilter* f = nullptr;
  ULONG n = 0;
  // All filters are collected first so the numbers in CONNECTIONS and CLOCK match the order of the
  // FILTERS lines; the loop stops at the first answer of Next other than S_OK.
  while (list->Next(1, &f, &n) == S_OK && f) {
    TFilterRow row{TVXComRef<IVXBaseFilter>(f), {}};
    f->Release();  // the row holds its own reference
    FILTER_INFO info;
    if (SUCCEEDED(f->QueryFilterInfo(&info))) {
      row.Name = info.achName;
      // QueryFilterInfo hands back a referenced graph pointer, which is released here; when it
      // fails the row keeps an empty name.
      if (info.pGraph) info.pGraph->Release();
    }
    filters.push_back(row);
  }
  // Gives the filter's 1-based number as in FILTERS, or 0 for a filter outside the list.
  auto indexOf = [&](IVXBaseFilter* Filter) {
    for (size_t i = 0; i < filters.size(); ++i)
      if (filters[i].Filter.Get() == Filter) return int(i) + 1;
    return 0;
  };
  // Gives an empty string when QueryId fails, and frees the id's task memory.
  auto pinId = [](IVXPin* Pin) {
    LPWSTR id = nullptr;
    std::string s;
    if (SUCCEEDED(Pin->QueryId(&id)) && id) s = id;
    CoTaskMemFree(id);
    return s;
  };

  TGraphText out;
  out.Text("0003\r\nFILTERS\r\n");
  // For example, a second filter "Tee" that saves no data yields `0002 "Tee" <class> 0 ` and then
  // CR LF.
  for (size_t i = 0; i < filters.size(); ++i) {
    CLSID clsid{};
    filters[i].Filter.Get()->GetClassID(&clsid);
    const std::vector<uint8_t> data = FilterData(filters[i].Filter.Get());
    out.Text(Number(int(i) + 1) + " \"" + filters[i].Name + "\" " + VXGUIDToString(clsid) + " " +
             std::to_string(data.size()) + " ");
    out.Raw(data.data(), data.size());
    out.Text("\r\n");
  }
  out.Text("CONNECTIONS\r\n");
  // Only output pins are read, so each connection is written once, from its upstream side.
  for (size_t i = 0; i < filters.size(); ++i) {
    TVXComPtr<IVXEnumPins> pins;
    if (FAILED(filters[i].Filter.Get()->EnumPins(&pins)) || !pins) continue;
    IVXPin* p = nullptr;
    while (pins->Next(1, &p, &n) == S_OK && p) {
      TVXComPtr<IVXPin> pin(p);
      PIN_DIRECTION dir;
      IVXPin* peer = nullptr;
      if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(&peer)) || !peer)
        continue;
      TVXComPtr<IVXPin> to(peer);
      PIN_INFO info;
      int target = 0;
      if (SUCCEEDED(to->QueryPinInfo(&info)) && info.pFilter) {
        target = indexOf(info.pFilter);
        info.pFilter->Release();
      }
      AM_MEDIA_TYPE mt;
      // A connection is skipped when the peer's filter is not in the list or the media type cannot
      // be read.
      if (target == 0 || FAILED(pin->ConnectionMediaType(&mt))) continue;
      out.Text(Number(int(i) + 1) + " \"" + pinId(pin.Get()) + "\" " + Number(target) + " \"" + pinId(to.Get()) +
               "\" 0x00000000 " + VXGUIDToString(mt.majortype) + " " + VXGUIDToString(mt.subtype) + " " +
               std::to_string(mt.bFixedSizeSamples ? 1 : 0) + " " + std::to_string(mt.bTemporalCompression ? 1 : 0) +
               " " + std::to_string(mt.lSampleSize) + " " + VXGUIDToString(mt.formattype) + " " +
               std::to_string(mt.cbFormat) + " ");
      // The byte count is written even when the pointer is null, but the bytes follow only when
      // both are present.
      if (mt.cbFormat && mt.pbFormat) out.Raw(mt.pbFormat, mt.cbFormat);
      out.Text("\r\n");
      // Releases the format block that ConnectionMediaType filled in.
      FreeMediaType(mt);
    }
  }
  // The clock, when a filter of the graph gives it.
  TVXComPtr<IVXMediaFilter> media;
  // The graph's sync source is compared by pointer with each filter's IVXReferenceClock and the
  // first match is written; there is no CLOCK line when the graph has no clock or no listed filter
  // is that clock.
  IVXReferenceClock* clock = nullptr;
  if (SUCCEEDED(Graph->QueryInterface(IVXMediaFilter::kIID, reinterpret_cast<void**>(&media))) && media &&
      SUCCEEDED(media->GetSyncSource(&clock)) && clock) {
    TVXComPtr<IVXReferenceClock> held(clock);
    for (size_t i = 0; i < filters.size(); ++i) {
      IVXReferenceClock* own = nullptr;
      if (SUCCEEDED(filters[i].Filter.Get()->QueryInterface(IVXReferenceClock::kIID, reinterpret_cast<void**>(&own))) && own) {
        const bool same = own == clock;
        own->Release();
        if (same) {
          out.Text("CLOCK 1 " + Number(int(i) + 1) + "\r\n");
          break;
        }
      }
    }
  }
  out.Text("END\r\n");
  ULONG written = 0;
  // The whole text goes out in one Write, whose HRESULT is the result; the written count is not
  // checked.
  return Stream->Write(out.Bytes().data(), ULONG(out.Bytes().size()), &written);
}
