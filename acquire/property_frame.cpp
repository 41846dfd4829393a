// The platform's property frame and its pages.
#include "acquire/property_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "acquire/device_dialogs.h"
#include "acquire/dshow_graph.h"
#include "acquire/vxds_tables.h"

namespace {

// Layout in pixels: rows 32 high and columns 380 wide. A page with more than 12 settings splits
// into two columns.
constexpr int kRowHeight = 32, kColumnWidth = 380, kRowsPerColumn = 12, kMargin = 8;

// Interfaces the page's settings hold for as long as they live.
template <class T>
std::shared_ptr<T> Hold(T* p) {
  // The shared_ptr releases the interface when the last setting holding it goes away; a null
  // pointer is tolerated.
  return std::shared_ptr<T>(p, [](T* q) {
    if (q) q->Release();
  });
}

template <class T>
std::shared_ptr<T> Ask(IUnknown* Object) {
  T* p = nullptr;
  // Gives null when the object is null or lacks the interface. Otherwise the result owns the
  // reference that QueryInterface returned.
  if (!Object || Object->QueryInterface(T::kIID, reinterpret_cast<void**>(&p)) != S_OK) return nullptr;
  return Hold(p);
}

// The settings of an IVXControlSet.
void AddControls(TVXPropertyPage& Page, IUnknown* Object) {
  std::shared_ptr<IVXControlSet> set = Ask<IVXControlSet>(Object);
  LONG n = 0;
  if (!set || set->GetControlCount(&n) != S_OK) return;
  for (LONG i = 0; i < n; ++i) {
    TVXPageSetting s;
    // A control whose info cannot be read is skipped, and the others keep their own index i.
    if (set->GetControlInfo(i, &s.Info) != S_OK) continue;
    // Get and Set capture the shared set and the index, so the interface lives as long as the
    // setting does.
    s.Get = [set, i](int32_t& v) {
      LONG l = 0;
      if (set->GetControlValue(i, &l) != S_OK) return false;
      v = l;
      return true;
    };
    s.Set = [set, i](int32_t v) { return set->SetControlValue(i, v) == S_OK; };
    Page.Settings.push_back(std::move(s));
  }
}

// A capture pin's formats, the object's own or its filter's first output
// pin that has them.
std::shared_ptr<IVXAMStreamConfig> StreamConfigOf(IUnknown* Object) {
  if (auto sc = Ask<IVXAMStreamConfig>(Object)) return sc;
  auto filter = Ask<IVXBaseFilter>(Object);
  IVXEnumPins* e = nullptr;
  if (!filter || filter->EnumPins(&e) != S_OK || !e) return nullptr;
  std::shared_ptr<IVXAMStreamConfig> found;
  IVXPin* pin = nullptr;
  ULONG got = 0;
  // Walks the pins one at a time until an output pin answers. Each pin is released after the
  // query, while found keeps its own reference.
  while (!found && e->Next(1, &pin, &got) == S_OK && got == 1 && pin) {
    PIN_DIRECTION d = PINDIR_INPUT;
    if (pin->QueryDirection(&d) == S_OK && d == PINDIR_OUTPUT) found = Ask<IVXAMStreamConfig>(pin);
    pin->Release();
  }
  e->Release();
  return found;
}

void AddStreamFormat(TVXPropertyPage& Page, IUnknown* Object) {
  std::shared_ptr<IVXAMStreamConfig> sc = StreamConfigOf(Object);
  int count = 0, size = 0;
  // Needs at least one capability and a caps block large enough for VIDEO_STREAM_CONFIG_CAPS.
  if (!sc || sc->GetNumberOfCapabilities(&count, &size) != S_OK || count <= 0 ||
      size_t(size) < sizeof(VIDEO_STREAM_CONFIG_CAPS))
    return;
  // Each capability's media type, kept for setting it.
  auto types = std::make_shared<std::vector<TVXDSMediaType>>();
  TVXPageSetting s;
  s.Info.Name = "Output format";
  s.Info.Kind = vxckChoice;
  std::vector<BYTE> caps(static_cast<size_t>(size), 0);
  // At most 1024 capabilities are read and failed ones are skipped. A choice's value is therefore
  // its place in types, not the capability index.
  for (int i = 0; i < count && i < 1024; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    if (sc->GetStreamCaps(i, &mt, caps.data()) != S_OK || !mt) continue;
    const VIDEOINFOHEADER* vih = VXDSVideoInfo(*mt);
    std::string text = VXDSSubTypeName(mt->subtype);
    if (vih) {
      // The height is shown without its sign, since a negative height only marks top-down rows.
      text += (text.empty() ? "" : ", ") + std::to_string(vih->bmiHeader.biWidth) + " x " +
              std::to_string(std::abs(vih->bmiHeader.biHeight));
      if (vih->AvgTimePerFrame > 0) {
        char rate[32];
        // AvgTimePerFrame is in 100 ns units: 333333 gives 1e7 / 333333, which is shown as 30 fps.
        std::snprintf(rate, sizeof rate, ", %.4g fps", 1e7 / double(vih->AvgTimePerFrame));
        text += rate;
      }
    }
    s.Info.Choices.push_back({int32_t(types->size()), text});
    types->push_back(TVXDSMediaType(*mt));
    DeleteMediaType(mt);
  }
  if (types->empty()) return;
  s.Info.Min = 0;
  s.Info.Max = int32_t(types->size()) - 1;
  // The current format is the capability of its subtype and size.
  s.Get = [sc, types](int32_t& v) {
    AM_MEDIA_TYPE* cur = nullptr;
    if (sc->GetFormat(&cur) != S_OK || !cur) return false;
    const VIDEOINFOHEADER* c = VXDSVideoInfo(*cur);
    bool found = false;
    // The first capability with the same subtype, width and unsigned height wins. Frame rate is
    // not compared, so formats that differ only in rate all show as the first of them.
    for (size_t i = 0; i < types->size() && !found; ++i) {
      const AM_MEDIA_TYPE& t = (*types)[i].Get();
      const VIDEOINFOHEADER* h = VXDSVideoInfo(t);
      if (IsEqualGUID(t.subtype, cur->subtype) && c && h && c->bmiHeader.biWidth == h->bmiHeader.biWidth &&
          std::abs(c->bmiHeader.biHeight) == std::abs(h->bmiHeader.biHeight)) {
        v = int32_t(i);
        found = true;
      }
    }
    DeleteMediaType(cur);
    return found;
  };
  s.Set = [sc, types](int32_t v) {
    if (v < 0 || size_t(v) >= types->size()) return false;
    // Passes a copy of the stored type, so the list entry stays as it was.
    TVXDSMediaType t = (*types)[size_t(v)];
    return sc->SetFormat(&t.Get()) == S_OK;
  };
  Page.Settings.push_back(std::move(s));
}

void AddCompression(TVXPropertyPage& Page, IUnknown* Object) {
  if (std::shared_ptr<IVXAMVideoCompression> vc = Ask<IVXAMVideoCompression>(Object)) {
    LONG caps = 0;
    vc->GetInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &caps);
    double q = 0;
    // Quality is offered only when the caps bit is set and the current value can be read. caps
    // stays 0 when GetInfo fails.
    if ((caps & 0x1) && vc->get_Quality(&q) == S_OK) {  // CompressionCaps_CanQuality
      TVXPageSetting s;
      s.Info = {"Quality", vxckRange, 0, 100, 1, 75, {}};
      s.Get = [vc](int32_t& v) {
        double d = 0;
        if (vc->get_Quality(&d) != S_OK) return false;
        // Quality 0 to 1 maps to 0 to 100, rounded: 0.755 gives 76. Set divides by 100 again, so
        // 75 gives 0.75.
        v = int32_t(std::llrint(d * 100));
        return true;
      };
      s.Set = [vc](int32_t v) { return vc->put_Quality(v / 100.0) == S_OK; };
      Page.Settings.push_back(std::move(s));
    }
    LONG k = 0;
    if (vc->get_KeyFrameRate(&k) == S_OK) {
      TVXPageSetting s;
      // A key frame every 0 to 300 frames, 15 by default.
      s.Info = {"Key frame interval", vxckRange, 0, 300, 1, 15, {}};
      s.Get = [vc](int32_t& v) {
        LONG l = 0;
        if (vc->get_KeyFrameRate(&l) != S_OK) return false;
        v = l;
        return true;
      };
      s.Set = [vc](int32_t v) { return vc->put_KeyFrameRate(v) == S_OK; };
      Page.Settings.push_back(std::move(s));
    }
  }
  // The codec's own options.
  AddControls(Page, Object);
}

std::string ConnectorName(LONG Type) {
  switch (Type) {
    case PhysConn_Video_Tuner: return "Video Tuner";
    case PhysConn_Video_Composite: return "Video Composite";
    case PhysConn_Video_SVideo: return "Video SVideo";
    case PhysConn_Video_VideoDecoder: return "Video Decoder";
    case PhysConn_Audio_Tuner: return "Audio Tuner";
    case PhysConn_Audio_Line: return "Audio Line";
    case PhysConn_Audio_AudioDecoder: return "Audio Decoder";
    // Unknown connector types show their number, such as "Connector 9".
    default: return "Connector " + std::to_string(Type);
  }
}

// Each output of a crossbar: the inputs it can be routed to.
void AddCrossbar(TVXPropertyPage& Page, IUnknown* Object) {
  std::shared_ptr<IVXAMCrossbar> xb = Ask<IVXAMCrossbar>(Object);
  LONG outs = 0, ins = 0;
  if (!xb || xb->get_PinCounts(&outs, &ins) != S_OK) return;
  // At most 64 outputs and 64 inputs are examined.
  for (LONG o = 0; o < outs && o < 64; ++o) {
    LONG related = 0, type = 0;
    if (xb->get_CrossbarPinInfo(FALSE, o, &related, &type) != S_OK) continue;
    TVXPageSetting s;
    s.Info.Name = ConnectorName(type) + " input";
    s.Info.Kind = vxckChoice;
    // Only inputs this output can be routed to become choices, each valued by its input index.
    for (LONG i = 0; i < ins && i < 64; ++i) {
      LONG r = 0, t = 0;
      if (xb->CanRoute(o, i) == S_OK && xb->get_CrossbarPinInfo(TRUE, i, &r, &t) == S_OK)
        s.Info.Choices.push_back({int32_t(i), ConnectorName(t)});
    }
    if (s.Info.Choices.empty()) continue;
    s.Get = [xb, o](int32_t& v) {
      LONG in = -1;
      // Gives the index of the routed input. An index not among the choices shows as an empty
      // selection.
      if (xb->get_IsRoutedTo(o, &in) != S_OK) return false;
      v = in;
      return true;
    };
    s.Set = [xb, o](int32_t v) { return xb->Route(o, v) == S_OK; };
    Page.Settings.push_back(std::move(s));
  }
}

void AddTuner(TVXPropertyPage& Page, IUnknown* Object) {
  std::shared_ptr<IVXAMTuner> tuner = Ask<IVXAMTuner>(Object);
  LONG lo = 0, hi = 0;
  if (!tuner || tuner->ChannelMinMax(&lo, &hi) != S_OK || hi < lo) return;
  TVXPageSetting s;
  // From lo to hi in steps of 1, with the lowest channel as the default.
  s.Info = {"Channel", vxckRange, int32_t(lo), int32_t(hi), 1, int32_t(lo), {}};
  s.Get = [tuner](int32_t& v) {
    LONG c = 0, vs = 0, as = 0;
    if (tuner->get_Channel(&c, &vs, &as) != S_OK) return false;
    v = c;
    return true;
  };
  // Only the main channel is set; the sub-channels are left at their defaults.
  s.Set = [tuner](int32_t v) { return tuner->put_Channel(v, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT) == S_OK; };
  Page.Settings.push_back(std::move(s));
}

// A track bar's value as the setting's number: 125 with two decimals is
// "1.25".
std::string ValueText(int32_t Value, int32_t Decimals) {
  if (Decimals <= 0) return std::to_string(Value);
  // Works on the magnitude in 64 bits, so the most negative value does not overflow.
  std::string digits = std::to_string(std::abs(int64_t(Value)));
  // Pads so that at least one digit comes before the point: 5 with two decimals becomes "005" and
  // then "0.05".
  if (digits.size() <= size_t(Decimals)) digits.insert(0, size_t(Decimals) + 1 - digits.size(), '0');
  digits.insert(digits.size() - size_t(Decimals), ".");
  return (Value < 0 ? "-" : "") + digits;
}

}  // namespace

// Picks the settings by the page's class ID. An unknown ID gives an untitled page without
// settings.
TVXPropertyPage VXMakePropertyPage(const GUID& Page, IUnknown* Object) {
  TVXPropertyPage p;
  if (IsEqualGUID(Page, CLSID_VideoProcAmpPropertyPage)) {
    p.Title = "Device Settings";
    AddControls(p, Object);
  } else if (IsEqualGUID(Page, CLSID_VideoStreamConfigPropertyPage)) {
    p.Title = "Stream Format";
    AddStreamFormat(p, Object);
  } else if (IsEqualGUID(Page, CLSID_VideoCompressionPropertyPage)) {
    p.Title = "Compression";
    AddCompression(p, Object);
  } else if (IsEqualGUID(Page, CLSID_CrossbarFilterPropertyPage)) {
    p.Title = "Crossbar";
    AddCrossbar(p, Object);
  } else if (IsEqualGUID(Page, CLSID_TVTunerFilterPropertyPage)) {
    p.Title = "TV Tuner";
    AddTuner(p, Object);
  }
  return p;
}

// ---- the frame ----

TVXPropertyFrameForm::TVXPropertyFrameForm(const std::string& Caption, std::vector<TVXPropertyPage> Pages)
    : TForm(nullptr) {
  SetName("VXPropertyFrameForm");
  SetCaption(Caption.empty() ? "Properties" : Caption);
  SetBorderIcons(VXBorderIconBit(biSystemMenu));
  SetPosition(poScreenCenter);
  SetColor(clBtnFace);
  // As large as the largest page: a column of rows, two when many.
  size_t most = 1;
  // Sized for the page with the most settings, and at least one row.
  for (const TVXPropertyPage& p : Pages) most = std::max(most, p.Settings.size());
  // More than 12 settings use two columns: 20 settings give 10 rows.
  const int columns = most > size_t(kRowsPerColumn) ? 2 : 1;
  const int rows = int((most + size_t(columns) - 1) / size_t(columns));
  const int pageWidth = columns * kColumnWidth + 2 * kMargin, pageHeight = rows * kRowHeight + 2 * kMargin;
  // Leaves room for the tabs above the page and the button row below it.
  SetClientSize(pageWidth + 2 * kMargin + 4, pageHeight + 30 + 45 + kMargin);
  pgcPages = VXMakeControl<TPageControl>(this, this, "pgcPages", kMargin, kMargin, pageWidth + 4, pageHeight + 30);
  VXAddDialogButtons(this, btnOK, btnCancel);
  for (TVXPropertyPage& p : Pages) AddPage(p);
  if (pgcPages->PageCount() > 0) pgcPages->SetActivePageIndex(0);
  // Closing any way other than OK puts back the values the rows read when they were made.
  OnClose = [this](void*, TCloseAction&) {
    if (ModalResult() != mrOk) Revert();
  };
}

TVXPropertyFrameForm::~TVXPropertyFrameForm() { DoDestroy(); }

void TVXPropertyFrameForm::AddPage(TVXPropertyPage& Page) {
  // The page's index, used in control names so they stay unique across pages.
  const int index = int(fRows.size());
  TTabSheet* sheet = new TTabSheet(this);
  sheet->SetName("tabPage" + std::to_string(index));
  sheet->SetPageControl(pgcPages);
  sheet->SetCaption(Page.Title);
  fRows.emplace_back();
  std::vector<std::unique_ptr<TRow>>& rows = fRows.back();
  // Matches the constructor's layout: a long page is split in half, so 13 settings put 7 rows in
  // the first column.
  const int perColumn = Page.Settings.size() > size_t(kRowsPerColumn)
                            ? int((Page.Settings.size() + 1) / 2)
                            : kRowsPerColumn;
  // While this is set, changes that Show makes to controls do not reach Changed and so never write
  // to the object.
  fFilling = true;
  for (size_t i = 0; i < Page.Settings.size(); ++i) {
    // Each row lives on the heap, so the pointer its handlers capture stays valid while rows
    // grows.
    auto row = std::make_unique<TRow>();
    TRow* r = row.get();
    // The setting is moved out of Page, leaving moved-from entries behind.
    r->Setting = std::move(Page.Settings[i]);
    const TVXControlInfo& info = r->Setting.Info;
    // Rows fill the first column from top to bottom, then the second.
    const int x = kMargin + int(i) / perColumn * kColumnWidth, y = kMargin + int(i) % perColumn * kRowHeight;
    const std::string name = "p" + std::to_string(index) + "r" + std::to_string(i);
    if (info.Kind == vxckSwitch) {
      r->Switch = VXMakeControl<TCheckBox>(this, sheet, ("chk" + name).c_str(), x, y + 6, kColumnWidth - 20, 17);
      r->Switch->SetCaption(info.Name);
      r->Switch->OnClick = [this, r](void*) { Changed(*r); };
    } else {
      r->Caption = VXMakeControl<TLabel>(this, sheet, ("lbl" + name).c_str(), x, y + 8, 140, 13);
      r->Caption->SetCaption(info.Name + ":");
      if (info.Kind == vxckChoice) {
        r->Choice = VXMakeControl<TComboBox>(this, sheet, ("cbx" + name).c_str(), x + 145, y + 4, kColumnWidth - 165, 21);
        r->Choice->SetStyle(csDropDownList);
        for (const auto& c : info.Choices) r->Choice->Items()->Add(c.second);
        r->Choice->OnChange = [this, r](void*) { Changed(*r); };
      } else {
        r->Slider = VXMakeControl<TTrackBar>(this, sheet, ("trk" + name).c_str(), x + 140, y, 175, 28);
        const int32_t step = std::max(1, info.Step);
        // The track bar counts steps, not values: Min 0, Max 100 and Step 5 give positions 0 to
        // 20.
        r->Slider->SetMax(int((int64_t(info.Max) - info.Min) / step));
        r->Slider->SetTickStyle(tsNone);
        r->Slider->OnChange = [this, r](void*) { Changed(*r); };
        r->Value = VXMakeControl<TLabel>(this, sheet, ("val" + name).c_str(), x + 320, y + 8, 50, 13);
      }
    }
    // The hint goes on the caption, slider, switch or choice, whichever the row has; the value
    // label gets none.
    if (!info.Hint.empty())
      for (TControl* c : std::initializer_list<TControl*>{r->Caption, r->Slider, r->Switch, r->Choice})
        if (c) {
          c->SetHint(info.Hint);
          c->SetShowHint(true);
        }
    // The value read now is what Revert restores. A setting without Get, or whose Get fails, is
    // never reverted.
    r->HasOriginal = r->Setting.Get && r->Setting.Get(r->Original);
    Show(*r);
    rows.push_back(std::move(row));
  }
  fFilling = false;
}

// The row shows the setting's value.
void TVXPropertyFrameForm::Show(TRow& Row) {
  // Starts from the value read at opening, used as is when there is no Get. A failing Get shows
  // the default instead.
  int32_t v = Row.Original;
  if (Row.Setting.Get && !Row.Setting.Get(v)) v = Row.Setting.Info.Default;
  const TVXControlInfo& info = Row.Setting.Info;
  // Restores the caller's fFilling afterwards, so a call made during AddPage leaves it set.
  const bool filling = fFilling;
  fFilling = true;
  if (Row.Switch) Row.Switch->SetChecked(v != 0);
  if (Row.Choice) {
    int at = -1;
    for (size_t i = 0; i < info.Choices.size(); ++i)
      if (info.Choices[i].first == v) at = int(i);
    Row.Choice->SetItemIndex(at);
  }
  if (Row.Slider) {
    // Min -10, Step 2 and value 4 put the slider at position 7.
    Row.Slider->SetPosition(int((int64_t(v) - info.Min) / std::max(1, info.Step)));
    Row.Value->SetCaption(ValueText(v, info.Decimals));
  }
  fFilling = filling;
}

// A person changed a row: the object takes the value at once; a value it
// refuses leaves the row showing what the object has.
void TVXPropertyFrameForm::Changed(TRow& Row) {
  if (fFilling || !Row.Setting.Set) return;
  const TVXControlInfo& info = Row.Setting.Info;
  int32_t v = 0;
  if (Row.Switch) v = Row.Switch->Checked() ? 1 : 0;
  if (Row.Choice) {
    const int i = Row.Choice->ItemIndex();
    // With no selection the object is left unchanged.
    if (i < 0 || size_t(i) >= info.Choices.size()) return;
    v = info.Choices[size_t(i)].first;
  }
  // Turns the position back into a value: position 7 with Min -10 and Step 2 gives 4.
  if (Row.Slider) v = int32_t(info.Min + int64_t(Row.Slider->Position()) * std::max(1, info.Step));
  // The result is not checked, because Show reads the value back and so shows what the object
  // kept.
  Row.Setting.Set(v);
  Show(Row);
}

void TVXPropertyFrameForm::Revert() {
  // Backwards first (a control that an automatic mode holds comes back
  // before its mode does), then forwards for what that left out.
  for (int pass = 0; pass < 2; ++pass)
    for (auto& page : fRows)
      for (size_t k = 0; k < page.size(); ++k) {
        TRow& r = *page[pass == 0 ? page.size() - 1 - k : k];
        int32_t now = 0;
        // Skips rows with no original value, rows without Set and rows already at their original.
        // A row whose Get fails is still set.
        if (!r.HasOriginal || !r.Setting.Set || (r.Setting.Get && r.Setting.Get(now) && now == r.Original)) continue;
        r.Setting.Set(r.Original);
      }
  // Every row is shown afterwards, since one Set may have moved other settings.
  for (auto& page : fRows)
    for (auto& r : page) Show(*r);
}

TVXPropertyFrameForm::TRow* TVXPropertyFrameForm::FindRow(int Page, const std::string& Name) {
  // An index out of range gives null; otherwise the first row whose setting has that name is
  // returned.
  if (Page < 0 || size_t(Page) >= fRows.size()) return nullptr;
  for (auto& r : fRows[size_t(Page)])
    if (r->Setting.Info.Name == Name) return r.get();
  return nullptr;
}

HRESULT OleCreatePropertyFrame(HWND, UINT, UINT, LPCWSTR lpszCaption, ULONG cObjects, IUnknown** ppUnk, ULONG cPages,
                               const GUID* pPageClsID, uint32_t, DWORD, void*) {
  // Nonzero counts with null arrays are refused.
  if ((cObjects && !ppUnk) || (cPages && !pPageClsID)) return E_POINTER;
  // The pages show the first object.
  std::vector<TVXPropertyPage> pages;
  // Every page shows only the first object, and with no objects no pages are made.
  for (ULONG i = 0; i < cPages && cObjects > 0; ++i) {
    TVXPropertyPage p = VXMakePropertyPage(pPageClsID[i], ppUnk[0]);
    if (!p.Settings.empty()) pages.push_back(std::move(p));
  }
  // Pages without settings are left out; when none remain, no frame opens.
  if (pages.empty()) return E_FAIL;  // nothing to show
  TVXPropertyFrameForm frame(VXStr(lpszCaption), std::move(pages));
  // The frame runs modally and is destroyed on return. Cancel reverts through OnClose and gives
  // S_FALSE.
  return frame.ShowModal() == mrOk ? S_OK : S_FALSE;
}
