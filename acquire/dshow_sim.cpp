// Test driver of the DirectShow graph layer.
#include "acquire/dshow_sim.h"

#include <algorithm>

#include "acquire/capture_devices.h"
#include "acquire/dshow_dvd.h"
#include "acquire/dshow_graph.h"
#include "acquire/v4l2_devices.h"
#include "acquire/vxds_tables.h"
#include "core/dictionary.h"
#include "core/vxdefs.h"

namespace VXDShowSim {

namespace {

// Every description error throws EVXException with the "VXDShowSim: " prefix.
[[noreturn]] void Bad(const std::string& Why) { throw EVXException("VXDShowSim: " + Why); }

// Registers a device under the category and name; MediaUrl stays empty for devices without a URL.
void AddDevice(TVXCaptureCategory Category, const std::string& Name, TVXFilterFactory Factory,
               const std::string& MediaUrl = {}) {
  TVXCaptureDevice d;
  d.MediaUrl = MediaUrl;
  d.Category = Category;
  d.FriendlyName = Name;
  d.Create = std::move(Factory);
  VXAddCaptureDevice(d);
}

}  // namespace

// Empties the device list, the device folder, the machine listing, the simulation state and the
// RenderStream log, then registers the navigator through VXDSRegisterDVDNavigator; the simulated
// navigator comes only from UseSimulatedDVDNavigator.
void Reset() {
  VXClearCaptureDevices();
  VXSetVideoDeviceFolder("");
  VXSetMachineDevicesListed(false);
  VXDSSimReset();
  VXDSClearRenderStreamLog();
  VXDSRegisterDVDNavigator();
}

void UseSimulatedDVDNavigator() { VXDSRegisterSimulatedDVDNavigator(); }
void ListMachineDevices() { VXSetMachineDevicesListed(true); }

// Any fault throws through Bad before AddDevice runs, so a description that fails part way
// registers nothing.
void AddVideoInput(const std::string& Json) {
  TVXDictionary d(31);
  if (!d.Parse(Json)) Bad("the description is not JSON");
  TVXDSSimVideoInput device;
  device.Name = d.GetString("Name", false);
  if (TVXDictionaryList* caps = d.HasKey("Caps", false) ? d.GetList("Caps", false) : nullptr)
    for (int32_t i = 0; i < caps->Count(); ++i) {
      auto* c = dynamic_cast<TVXDictionary*>(caps->Items(i));
      if (!c) Bad("capability " + std::to_string(i) + " is not an object");
      TVXDSSimCaps row;
      const std::string subtype = c->GetString("SubType", false);
      row.SubType = VXDSSubTypeFromName(subtype);
      // The name goes to a GUID and back and must come back equal, which rejects names
      // VXDSSubTypeName does not know.
      if (VXDSSubTypeName(row.SubType) != subtype) Bad("\"" + subtype + "\" is not a video subtype");
      row.Width = c->GetInteger("Width", false);
      row.Height = c->GetInteger("Height", false);
      if (row.Width <= 0 || row.Height <= 0) Bad("a capability needs a positive size");
      // BitRate and Standards are optional and become 0 when absent.
      row.BitRate = c->HasKey("BitRate", false) ? DWORD(c->GetInteger("BitRate", false)) : 0;
      row.Standards = c->HasKey("Standards", false) ? uint32_t(c->GetInteger("Standards", false)) : 0;
      device.Caps.push_back(row);
    }
  if (TVXDictionaryList* controls = d.HasKey("Controls", false) ? d.GetList("Controls", false) : nullptr)
    for (int32_t i = 0; i < controls->Count(); ++i) {
      auto* c = dynamic_cast<TVXDictionary*>(controls->Items(i));
      if (!c || !c->HasKey("Name", false)) Bad("control " + std::to_string(i) + " is not an object with a name");
      // Reads an optional integer key, giving def when the key is absent.
      auto number = [&](const char* key, int32_t def) { return c->HasKey(key, false) ? c->GetInteger(key, false) : def; };
      TVXControlTable::TControl row;
      row.Info.Name = c->GetString("Name", false);
      // Kind defaults to "range" when absent.
      const std::string kind = c->HasKey("Kind", false) ? c->GetString("Kind", false) : "range";
      if (kind == "switch") {
        row.Info.Kind = vxckSwitch;
        row.Info.Max = 1;
      } else if (kind == "choice") {
        row.Info.Kind = vxckChoice;
        TVXDictionaryList* names = c->HasKey("Choices", false) ? c->GetList("Choices", false) : nullptr;
        if (!names) Bad("choice control " + row.Info.Name + " needs \"Choices\"");
        // Choices are numbered by position: three names get values 0, 1 and 2 and Max 2; an empty
        // list leaves Max at -1.
        for (int32_t k = 0; k < names->Count(); ++k) {
          auto* n = dynamic_cast<TVXDictionaryValueWideString*>(names->Items(k));
          if (!n) Bad("choices are names");
          row.Info.Choices.push_back({k, n->value});
        }
        row.Info.Max = names->Count() - 1;
      } else if (kind == "range") {
        row.Info.Min = number("Min", 0);
        row.Info.Max = number("Max", 255);
        // A Step of zero or less becomes 1.
        row.Info.Step = std::max(1, number("Step", 1));
      } else {
        Bad("\"" + kind + "\" is no kind of control");
      }
      // Default falls back to Min and Value to Default; for example a range with Min 10 and no
      // Default or Value gets 10 for both, which VXControlAccepts then checks.
      row.Info.Default = number("Default", row.Info.Min);
      row.Value = number("Value", row.Info.Default);
      if (!VXControlAccepts(row.Info, row.Value)) Bad("control " + row.Info.Name + " holds a value it does not take");
      device.Controls.push_back(std::move(row));
    }
  // A missing flag counts as false.
  auto flag = [&](const char* key) { return d.HasKey(key, false) && d.GetBoolean(key, false); };
  device.Crossbar = flag("Crossbar");
  device.Tuner = flag("Tuner");
  device.Busy = flag("Busy");
  // The lambda keeps its own copy of the description, so each creation builds a fresh input from
  // it.
  AddDevice(vxccVideoInput, device.Name, [device]() { return VXDSNewVideoInput(device); });
}

// The "lavfi:"-prefixed graph serves both as the factory's source and as the device's MediaUrl.
void AddLavfiVideoInput(const std::string& Name, const std::string& Graph) {
  const std::string url = "lavfi:" + Graph;
  AddDevice(
      vxccVideoInput, Name, [Name, url]() { return VXDSNewLiveVideoInput(Name, url); }, url);
}

void AddAudioInput(const std::string& Name) {
  AddDevice(vxccAudioInput, Name, [Name]() { return VXDSNewAudioInput(Name); });
}

// The name only labels the device; the factory passes true for a video compressor and false for an
// audio one.
void AddVideoCodec(const std::string& Name) {
  AddDevice(vxccVideoCompressor, Name, []() { return VXDSNewCompressor(true); });
}

void AddAudioCodec(const std::string& Name) {
  AddDevice(vxccAudioCompressor, Name, []() { return VXDSNewCompressor(false); });
}

// A clip may have zero frames, but its size and rate must be positive.
void AddClip(const std::string& FileName, int Frames, int Width, int Height, double Rate, bool Stall) {
  if (Frames < 0 || Width <= 0 || Height <= 0 || Rate <= 0) Bad("a clip needs frames, a size and a rate");
  TVXDSSimClip c;
  c.FileName = FileName;
  c.Frames = Frames;
  c.Width = Width;
  c.Height = Height;
  c.Rate = Rate;
  c.Stall = Stall;
  VXDSSimAddClip(c);
}

int DeliverFrames(const std::string& Name, int Count) { return VXDSSimDeliverFrames(Name, Count); }
std::vector<std::string> Log() { return VXDSRenderStreamLog(); }
std::vector<std::string> DVDCalls() { return VXDSSimDVDCalls(); }
TVXDSSimDisc& Disc() { return VXDSSimDisc(); }
std::vector<std::string> GraphFilters() { return VXDSNewestGraphFilters(); }

bool DeviceFormat(const std::string& Name, std::string& SubType, int& Width, int& Height, uint32_t& SampleSize) {
  AM_MEDIA_TYPE mt;
  // Returns false when the simulation reports no format for the name.
  if (!VXDSSimDeviceFormat(Name, mt)) return false;
  SubType = VXDSSubTypeName(mt.subtype);
  const VIDEOINFOHEADER* vih = VXDSVideoInfo(mt);
  // Width and Height come from the VIDEOINFOHEADER, Height with the sign stored there, and both
  // are 0 when the type has no such header.
  Width = vih ? vih->bmiHeader.biWidth : 0;
  Height = vih ? vih->bmiHeader.biHeight : 0;
  SampleSize = mt.lSampleSize;
  // The media type is freed once its fields are copied out.
  FreeMediaType(mt);
  return true;
}

int RenderedFrames() { return VXDSSimRenderedFrames(); }

bool ControlValue(const std::string& Device, const std::string& Control, int32_t& Value) {
  return VXDSSimControlValue(Device, Control, Value);
}

}  // namespace VXDShowSim
