// The capture-device registry and the system device enumerator over it.
#include "acquire/capture_devices.h"

#include <atomic>
#include <mutex>

#include "platform/win_com_enum.h"

#include "acquire/dshow_audio.h"
#include "acquire/dshow_codecs.h"
#include "acquire/v4l2_devices.h"
#include "acquire/vxds_tables.h"

namespace {

std::mutex gLock;
std::vector<TVXCaptureDevice> gDevices;
// Atomic because VXCaptureDevices reads it without taking gLock; it starts true, so the machine's
// devices are listed unless switched off.
std::atomic<bool> gMachineListed{true};

constexpr HRESULT kNotImplemented = E_NOTIMPL;

class TPropertyBag : public TVXComObject<IPropertyBag> {
 public:
  explicit TPropertyBag(std::string Name) : fName(std::move(Name)) {}
  HRESULT Read(LPCWSTR name, VARIANT* v, IErrorLog*) override {
    if (!name || !v) return E_POINTER;
    // Only "FriendlyName" is answered; any other property name gives E_INVALIDARG.
    if (std::string(name) != "FriendlyName") return E_INVALIDARG;
    return InitPropVariantFromString(fName.c_str(), v);
  }
  // The devices' properties are fixed.
  HRESULT Write(LPCWSTR, VARIANT*) override { return E_ACCESSDENIED; }

 private:
  std::string fName;
};

class TDeviceMoniker : public TVXComObject<IMoniker> {
 public:
  TDeviceMoniker(TVXCaptureDevice Device, int Index) : fDevice(std::move(Device)), fIndex(Index) {}
  HRESULT GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = CLSID_CDeviceMoniker;
    return S_OK;
  }
  HRESULT IsDirty() override { return S_FALSE; }
  HRESULT Load(IStream*) override { return kNotImplemented; }
  HRESULT Save(IStream*, BOOL) override { return kNotImplemented; }
  HRESULT GetSizeMax(uint64_t*) override { return kNotImplemented; }
  // A new filter of the device.
  HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The factory's new filter carries one reference. QueryInterface adds the caller's, and the
    // Release below drops the factory's, so the caller ends up owning the only one. A device with
    // no factory, or a factory that gives null, yields E_FAIL.
    IUnknown* filter = fDevice.Create ? fDevice.Create() : nullptr;
    if (!filter) return E_FAIL;
    const HRESULT hr = filter->QueryInterface(riid, ppv);
    filter->Release();
    return hr;
  }
  HRESULT BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The bag's creating reference is dropped right after QueryInterface, so a failed query frees
    // it and a successful one leaves the caller the sole owner.
    auto* bag = new TPropertyBag(fDevice.FriendlyName);
    const HRESULT hr = bag->QueryInterface(riid, ppv);
    bag->Release();
    return hr;
  }
  HRESULT Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) override {
    if (!reduced) return E_POINTER;
    // The reduced moniker is this one, with a reference added for the caller.
    AddRef();
    *reduced = this;
    return MK_S_REDUCED_TO_SELF;
  }
  HRESULT ComposeWith(IMoniker*, BOOL, IMoniker** out) override {
    if (out) *out = nullptr;
    return MK_E_NEEDGENERIC;
  }
  HRESULT Enum(BOOL, IEnumMoniker** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;  // no sub-monikers
    return S_OK;
  }
  HRESULT IsEqual(IMoniker* other) override {
    // Equality is by category and index alone; friendly names are not compared, and a moniker of
    // any other class is never equal.
    auto* o = dynamic_cast<TDeviceMoniker*>(other);
    return o && o->fDevice.Category == fDevice.Category && o->fIndex == fIndex ? S_OK : S_FALSE;
  }
  HRESULT Hash(DWORD* h) override {
    if (!h) return E_POINTER;
    *h = DWORD(fDevice.Category) * 65599u + DWORD(fIndex);
    return S_OK;
  }
  HRESULT IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return kNotImplemented; }
  HRESULT Inverse(IMoniker** out) override {
    if (out) *out = nullptr;
    return MK_E_NOINVERSE;
  }
  HRESULT CommonPrefixWith(IMoniker*, IMoniker** out) override {
    if (out) *out = nullptr;
    return MK_E_NOPREFIX;
  }
  HRESULT RelativePathTo(IMoniker*, IMoniker** out) override {
    if (out) *out = nullptr;
    return kNotImplemented;
  }
  // "@device:sw:<category index>\<n>\<friendly name>".
  HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPWSTR* out) override {
    if (!out) return E_POINTER;
    *out = VXCoTaskStrDup("@device:sw:" + std::to_string(int(fDevice.Category)) + "\\" + std::to_string(fIndex) +
                          "\\" + fDevice.FriendlyName);
    return *out ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT ParseDisplayName(IBindCtx*, IMoniker*, LPCWSTR, ULONG*, IMoniker** out) override {
    if (out) *out = nullptr;
    return kNotImplemented;
  }
  HRESULT IsSystemMoniker(DWORD* kind) override {
    if (!kind) return E_POINTER;
    *kind = MKSYS_NONE;
    return S_FALSE;
  }

 private:
  TVXCaptureDevice fDevice;
  int fIndex;
};

struct TMonikerItem {
  TVXCaptureDevice Device;
  int Index;
};

class TEnumMoniker : public TVXComEnum<TEnumMoniker, IEnumMoniker, TMonikerItem, IMoniker*> {
 public:
  using TVXComEnum::TVXComEnum;
  static bool Hand(const TMonikerItem& Item, IMoniker*& Out) {
    // Each fetched moniker is created fresh, and its creating reference goes to the caller.
    Out = new TDeviceMoniker(Item.Device, Item.Index);
    return true;
  }
};

class TCreateDevEnum : public TVXComObject<ICreateDevEnum> {
 public:
  HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    TVXCaptureCategory c;
    // An unknown category GUID and a category with no devices both answer S_FALSE with *out left
    // null.
    if (!VXCaptureCategoryOf(category, c)) return S_FALSE;
    std::vector<TVXCaptureDevice> devices = VXCaptureDevices(c);
    if (devices.empty()) return S_FALSE;
    std::vector<TMonikerItem> items;
    // The index is the device's position in this enumeration's list. Machine devices follow the
    // added ones, so the same device can get another index in a later enumeration if the list
    // changed.
    for (size_t i = 0; i < devices.size(); ++i) items.push_back({devices[i], int(i)});
    *out = new TEnumMoniker(std::move(items));
    return S_OK;
  }
};

// Factory of the registered class: every creation makes a new enumerator and keeps only the
// reference the caller asked for.
HRESULT CreateDevEnum(REFIID riid, void** ppv) {
  auto* e = new TCreateDevEnum;
  const HRESULT hr = e->QueryInterface(riid, ppv);
  e->Release();
  return hr;
}

}  // namespace

void VXAddCaptureDevice(const TVXCaptureDevice& Device) {
  std::lock_guard<std::mutex> guard(gLock);
  gDevices.push_back(Device);
}

void VXClearCaptureDevices() {
  std::lock_guard<std::mutex> guard(gLock);
  gDevices.clear();
}

std::vector<TVXCaptureDevice> VXCaptureDevices(TVXCaptureCategory Category) {
  // Only the added devices are copied under gLock; the machine is probed after the lock is
  // released.
  std::vector<TVXCaptureDevice> out;
  {
    std::lock_guard<std::mutex> guard(gLock);
    for (const TVXCaptureDevice& d : gDevices)
      if (d.Category == Category) out.push_back(d);
  }
  // The machine's cameras, sound inputs and encoders, as they are now.
  std::vector<TVXCaptureDevice> machine;
  // Video inputs always include the machine's cameras, whatever VXSetMachineDevicesListed set.
  // Sound inputs and compressors come from the machine only while listing is on.
  if (Category == vxccVideoInput)
    machine = VXMachineVideoInputs();
  else if (gMachineListed && Category == vxccAudioInput)
    machine = VXMachineAudioInputs();
  else if (gMachineListed)
    machine = VXMachineCompressors(Category);
  for (TVXCaptureDevice& d : machine) out.push_back(std::move(d));
  return out;
}

void VXSetMachineDevicesListed(bool Listed) { gMachineListed = Listed; }

bool VXCaptureCategoryOf(const GUID& Category, TVXCaptureCategory& Out) {
  const struct {
    const GUID* Guid;
    TVXCaptureCategory Category;
  } table[] = {{&CLSID_VideoInputDeviceCategory, vxccVideoInput},
               {&CLSID_AudioInputDeviceCategory, vxccAudioInput},
               {&CLSID_VideoCompressorCategory, vxccVideoCompressor},
               {&CLSID_AudioCompressorCategory, vxccAudioCompressor}};
  // Linear search over the four category rows; on no match Out is left unchanged.
  for (const auto& row : table)
    if (IsEqualGUID(Category, *row.Guid)) {
      Out = row.Category;
      return true;
    }
  return false;
}

void VXRegisterSystemDeviceEnum() {
  VXRegisterComClass(CLSID_SystemDeviceEnum, &CreateDevEnum, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER);
}

void VXUnregisterSystemDeviceEnum() { VXUnregisterComClass(CLSID_SystemDeviceEnum); }
