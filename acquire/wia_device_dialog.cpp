// The device manager's acquisition dialog.
#include "acquire/wia_device_dialog.h"

#include <algorithm>
#include <cmath>

#include "acquire/device_dialogs.h"
#include "core/textutils.h"

namespace {

// Returns the item's property storage with a reference the caller must Release, or null when the
// item is null or does not answer that interface.
IWiaPropertyStorage* StorageOf(IWiaItem* Item) {
  IWiaPropertyStorage* s = nullptr;
  if (!Item || Item->QueryInterface(IWiaPropertyStorage::kIID, reinterpret_cast<void**>(&s)) != S_OK) return nullptr;
  return s;
}

// One property as it reads; VT_EMPTY when absent. The caller clears it.
PROPVARIANT Read(IWiaItem* Item, PROPID Id) {
  PROPVARIANT v;
  // The storage is released as soon as the single read is done, so no reference outlives the call.
  if (IWiaPropertyStorage* s = StorageOf(Item)) {
    PROPSPEC p;
    p.propid = Id;
    // A failed read clears the variant to VT_EMPTY, so the callers' type checks fail instead of
    // reading a half-filled value.
    if (s->ReadMultiple(1, &p, &v) != S_OK) PropVariantClear(&v);
    s->Release();
  }
  return v;
}

// Value is left untouched when the property is absent or of another type, so callers set a default
// first, as ShowSource does with kind = -1 and yres = res.
bool ReadLong(IWiaItem* Item, PROPID Id, LONG& Value) {
  PROPVARIANT v = Read(Item, Id);
  const bool ok = v.vt == VT_I4 || v.vt == VT_UI4;
  if (ok) Value = v.lVal;
  PropVariantClear(&v);
  return ok;
}

// Gives an empty string when the property is missing or is not a wide string; the variant is
// always cleared before returning.
std::string ReadText(IWiaItem* Item, PROPID Id) {
  PROPVARIANT v = Read(Item, Id);
  std::string s = v.vt == VT_LPWSTR ? VXStr(v.pwszVal) : std::string();
  PropVariantClear(&v);
  return s;
}

// The valid values of a property: a list, or a range.
struct TValid {
  // At most one of the two flags is set; with neither, nothing about the valid values could be
  // read. Step starts at 1 so the modulo in ShowSource never divides by zero.
  bool IsList = false, IsRange = false;
  std::vector<LONG> List;
  LONG Min = 0, Max = 0, Step = 1;
};

// Reads the property's attributes and understands only a vector of 32-bit integers; when both flag
// bits are set, the list reading wins over the range.
TValid ReadValid(IWiaItem* Item, PROPID Id) {
  TValid out;
  IWiaPropertyStorage* s = StorageOf(Item);
  if (!s) return out;
  PROPSPEC p;
  p.propid = Id;
  ULONG flags = 0;
  PROPVARIANT v;
  if (s->GetPropertyAttributes(1, &p, &flags, &v) == S_OK && v.vt == (VT_VECTOR | VT_I4)) {
    const int32_t* e = v.cal.pElems;
    const ULONG n = v.cal.cElems;
    // A list holds a count and a nominal value before its values. The count is kept between 0 and
    // the number of elements after those two, so a device that claims 10 values in a 5-element
    // vector yields 3.
    if ((flags & WIA_PROP_LIST) && n > ULONG(WIA_LIST_COUNT)) {
      out.IsList = true;
      const ULONG count = std::min<ULONG>(ULONG(std::max(0, e[WIA_LIST_COUNT])), n > 2 ? n - 2 : 0);
      for (ULONG i = 0; i < count; ++i) out.List.push_back(e[WIA_LIST_VALUES + i]);
    } else if ((flags & WIA_PROP_RANGE) && n > ULONG(WIA_RANGE_MAX)) {
      out.IsRange = true;
      out.Min = e[WIA_RANGE_MIN];
      out.Max = e[WIA_RANGE_MAX];
      // A missing or non-positive step becomes 1, which keeps the resolution filter in ShowSource
      // well defined.
      out.Step = n > ULONG(WIA_RANGE_STEP) && e[WIA_RANGE_STEP] > 0 ? e[WIA_RANGE_STEP] : 1;
    }
  }
  PropVariantClear(&v);
  s->Release();
  return out;
}

// Writes one VT_I4 value and returns the storage's result, or E_NOINTERFACE without a storage;
// TakeChoice ignores the results.
HRESULT WriteLong(IWiaItem* Item, PROPID Id, LONG Value) {
  IWiaPropertyStorage* s = StorageOf(Item);
  if (!s) return E_NOINTERFACE;
  PROPSPEC p;
  p.propid = Id;
  PROPVARIANT v;
  v.vt = VT_I4;
  v.lVal = Value;
  const HRESULT hr = s->WriteMultiple(1, &p, &v, 2);
  s->Release();
  return hr;
}

// Yields 0 when the call fails, so none of the type bits tested by the callers match.
LONG ItemType(IWiaItem* Item) {
  LONG t = 0;
  Item->GetItemType(&t);
  return t;
}

// The item's children, each referenced.
std::vector<IWiaItem*> Children(IWiaItem* Item) {
  std::vector<IWiaItem*> out;
  IEnumWiaItem* e = nullptr;
  // A failed or missing enumerator gives an empty list rather than an error.
  if (Item->EnumChildItems(&e) != S_OK || !e) return out;
  IWiaItem* c = nullptr;
  // Items are fetched one at a time until the enumerator stops, with at most 100000 items kept;
  // each pointer carries a reference the caller must release.
  ULONG got = 0;
  while (out.size() < 100000 && e->Next(1, &c, &got) == S_OK && got == 1 && c) out.push_back(c);
  e->Release();
  return out;
}

// A camera's pictures, depth first, each referenced; Path names the folders
// on the way.
void CollectPictures(IWiaItem* Item, const std::string& Path, std::vector<std::pair<IWiaItem*, std::string>>& Out) {
  // Each child comes with a reference that is either moved into Out or released below, so nothing
  // leaks on any branch.
  for (IWiaItem* c : Children(Item)) {
    const LONG type = ItemType(c);
    // Names build up as slash-separated paths, e.g. folder "DCIM", subfolder "100A" and file
    // "P1.jpg" give "DCIM/100A/P1.jpg".
    const std::string name = Path + ReadText(c, WIA_IPA_ITEM_NAME);
    // A folder is walked first and then released by the else branch, since folders never pass the
    // image test.
    if (type & WiaItemTypeFolder) CollectPictures(c, name + "/", Out);
    // Only images that are neither folders nor marked deleted are kept.
    if ((type & WiaItemTypeImage) && !(type & WiaItemTypeFolder) && !(type & WiaItemTypeDeleted)) {
      Out.push_back({c, name});
    } else {
      c->Release();
    }
  }
}

// Any kind other than colour, greyscale or threshold is shown as dithered.
const char* KindName(LONG Kind) {
  switch (Kind) {
    case WIA_DATA_COLOR: return "Colour picture";
    case WIA_DATA_GRAYSCALE: return "Greyscale picture";
    case WIA_DATA_THRESHOLD: return "Black and white picture or text";
    default: return "Dithered picture";
  }
}

// Inches as the edits show them.
std::string Inches(double v) { return VXFormatFloat(2, false, v); }

}  // namespace

// The root itself is neither referenced nor stored; only the chosen children are kept, each with
// its own reference, in fEntries.
TVXWiaAcquireForm::TVXWiaAcquireForm(IWiaItem* Root, LONG Flags, LONG Intent) : TForm(nullptr), fIntent(Intent) {
  SetName("VXWiaAcquireForm");
  SetBorderIcons(VXBorderIconBit(biSystemMenu));
  SetPosition(poScreenCenter);
  SetColor(clBtnFace);
  SetClientSize(400, 290);
  // The device's name leads its root's full item name.
  std::string device = ReadText(Root, WIA_IPA_FULL_ITEM_NAME);
  // The text up to the first backslash is the device name, e.g. "Scanner A\Root" gives "Scanner
  // A"; without a backslash the whole name is kept.
  device = device.substr(0, device.find('\\'));
  // A scanner's sources (flatbed, feeder) are image items right below its
  // root; a camera keeps its pictures in folders.
  for (IWiaItem* c : Children(Root)) {
    const LONG type = ItemType(c);
    if ((type & WiaItemTypeImage) && !(type & WiaItemTypeFolder))
      fEntries.push_back({c, ReadText(c, WIA_IPA_ITEM_NAME)});
    else
      c->Release();
  }
  // Any non-folder image right below the root makes the device count as a scanner; only when there
  // is none are the root's children walked afresh for pictures.
  fScanner = !fEntries.empty();
  if (!fScanner) {
    std::vector<std::pair<IWiaItem*, std::string>> pictures;
    // The references taken by CollectPictures move into fEntries, and the destructor releases
    // them.
    CollectPictures(Root, "", pictures);
    for (auto& [item, name] : pictures) fEntries.push_back({item, name});
  }
  SetCaption(fScanner ? "Scan using " + device : "Get pictures from " + device);
  // The picture list overlaps the kind, resolution and area controls; in each mode only one of the
  // two sets stays visible.
  lblSource = VXMakeControl<TLabel>(this, this, "lblSource", 12, 12, 95, 13);
  cbxSource = VXMakeControl<TComboBox>(this, this, "cbxSource", 112, 8, 276, 21);
  cbxSource->SetStyle(csDropDownList);
  lbxPictures = VXMakeControl<TListBox>(this, this, "lbxPictures", 12, 30, 376, 210);
  // With the single-image flag, multi-select is off and PictureChosen falls back to the item
  // index.
  lbxPictures->SetMultiSelect((Flags & WIA_DEVICE_DIALOG_SINGLE_IMAGE) == 0);
  lblKind = VXMakeControl<TLabel>(this, this, "lblKind", 12, 44, 95, 13);
  lblKind->SetCaption("Picture type:");
  cbxKind = VXMakeControl<TComboBox>(this, this, "cbxKind", 112, 40, 276, 21);
  cbxKind->SetStyle(csDropDownList);
  lblResolution = VXMakeControl<TLabel>(this, this, "lblResolution", 12, 76, 95, 13);
  lblResolution->SetCaption("Resolution (DPI):");
  cbxResolution = VXMakeControl<TComboBox>(this, this, "cbxResolution", 112, 72, 100, 21);
  cbxResolution->SetStyle(csDropDownList);
  grpArea = VXMakeControl<TGroupBox>(this, this, "grpArea", 12, 106, 376, 92);
  grpArea->SetCaption("Area to scan (inches)");
  // A table drives the four label-and-edit pairs and writes each new edit back into its member
  // through the stored pointer.
  struct {
    const char* Caption;
    const char* Name;
    TEdit** Edit;
    int X, Y;
  } edits[] = {{"Left:", "edtLeft", &edtLeft, 12, 26},
               {"Top:", "edtTop", &edtTop, 196, 26},
               {"Width:", "edtWidth", &edtWidth, 12, 58},
               {"Height:", "edtHeight", &edtHeight, 196, 58}};
  for (auto& e : edits) {
    // The label's name swaps the first three characters of the edit's name, so "edtLeft" gives
    // "lblLeft".
    TLabel* l = VXMakeControl<TLabel>(this, grpArea, (std::string("lbl") + (e.Name + 3)).c_str(), e.X, e.Y + 4, 50, 13);
    l->SetCaption(e.Caption);
    *e.Edit = VXMakeControl<TEdit>(this, grpArea, e.Name, e.X + 56, e.Y, 90, 21);
  }
  VXAddDialogButtons(this, btnOK, btnCancel, fScanner ? "Scan" : "Get Pictures");
  // The OK button is widened and moved 20 pixels left so its longer caption fits.
  btnOK->SetBounds(btnOK->Left() - 20, btnOK->Top(), 95, 25);
  // In scanner mode the first source is chosen and its settings are loaded at once; every later
  // change of source loads them again.
  if (fScanner) {
    lblSource->SetCaption("Paper source:");
    lbxPictures->SetVisible(false);
    for (const TEntry& e : fEntries) cbxSource->Items()->Add(e.Name);
    cbxSource->SetItemIndex(0);
    cbxSource->OnChange = [this](void*) { ShowSource(); };
    ShowSource();
  } else {
    // Camera mode hides every scanner control, widens the label over the list, and checks OK again
    // on every click.
    lblSource->SetBounds(12, 10, 376, 13);
    lblSource->SetCaption("Pictures:");
    for (TControl* c : std::initializer_list<TControl*>{cbxSource, lblKind, cbxKind, lblResolution, cbxResolution,
                                                        grpArea})
      c->SetVisible(false);
    for (const TEntry& e : fEntries) lbxPictures->Items()->Add(e.Name);
    lbxPictures->OnClick = [this](void*) { UpdateOK(); };
  }
  // Called last so the OK button matches the state the controls were just given.
  UpdateOK();
}

// Each entry's single reference, taken in the constructor, is released once here.
TVXWiaAcquireForm::~TVXWiaAcquireForm() {
  DoDestroy();
  for (TEntry& e : fEntries) e.Item->Release();
}

// Fills the kind, resolution and area controls from the chosen source's current properties;
// nothing is written to the device here.
void TVXWiaAcquireForm::ShowSource() {
  const int i = cbxSource->ItemIndex();
  // No source chosen, or an index past the entries, leaves the controls as they are.
  if (i < 0 || size_t(i) >= fEntries.size()) return;
  IWiaItem* item = fEntries[size_t(i)].Item;
  // The kinds of picture the source offers; the intent's kind, else the
  // current one, chosen.
  fKinds = ReadValid(item, WIA_IPA_DATATYPE).List;
  cbxKind->Items()->Clear();
  for (LONG k : fKinds) cbxKind->Items()->Add(KindName(k));
  // Stays -1 when the data type cannot be read, which matches no listed kind.
  LONG kind = -1;
  ReadLong(item, WIA_IPA_DATATYPE, kind);
  // Colour is tested first, then greyscale, then text, so an intent of greyscale plus text wants
  // WIA_DATA_GRAYSCALE; without any of these the current kind is wanted.
  const LONG wanted = (fIntent & WIA_INTENT_IMAGE_TYPE_COLOR)       ? WIA_DATA_COLOR
                      : (fIntent & WIA_INTENT_IMAGE_TYPE_GRAYSCALE) ? WIA_DATA_GRAYSCALE
                      : (fIntent & WIA_INTENT_IMAGE_TYPE_TEXT)      ? WIA_DATA_THRESHOLD
                                                                    : kind;
  auto at = std::find(fKinds.begin(), fKinds.end(), wanted);
  if (at == fKinds.end()) at = std::find(fKinds.begin(), fKinds.end(), kind);
  // Falls back to the current kind, then to the first line; only an empty list leaves no
  // selection.
  cbxKind->SetItemIndex(at == fKinds.end() ? (fKinds.empty() ? -1 : 0) : int(at - fKinds.begin()));
  cbxKind->SetEnabled(!fKinds.empty());
  // The resolutions: the listed ones, or the usual ones inside a range.
  LONG res = 0;
  ReadLong(item, WIA_IPS_XRES, res);
  const TValid valid = ReadValid(item, WIA_IPS_XRES);
  fResolutions.clear();
  if (valid.IsList) {
    fResolutions = valid.List;
  } else if (valid.IsRange) {
    // E.g. a range of 50 to 1200 in steps of 50 keeps 100, 150, 200, 300, 400, 600 and 1200 but
    // drops 75 and 240, whose distance from 50 is not a multiple of 50.
    for (LONG r : {75, 100, 150, 200, 240, 300, 400, 600, 1200, 2400, 4800})
      if (r >= valid.Min && r <= valid.Max && (r - valid.Min) % valid.Step == 0) fResolutions.push_back(r);
    // The range's ends are always offered, so even a range that holds none of the usual values
    // gives two lines.
    fResolutions.push_back(valid.Min);
    fResolutions.push_back(valid.Max);
  }
  // The current resolution is added so it can be preselected; sorting and std::unique then drop
  // duplicates such as a current 300 already in the list.
  if (res > 0) fResolutions.push_back(res);
  std::sort(fResolutions.begin(), fResolutions.end());
  fResolutions.erase(std::unique(fResolutions.begin(), fResolutions.end()), fResolutions.end());
  cbxResolution->Items()->Clear();
  for (LONG r : fResolutions) cbxResolution->Items()->Add(std::to_string(r));
  const auto r = std::find(fResolutions.begin(), fResolutions.end(), res);
  // No line is chosen when the current resolution could not be read, since 0 is never in the list.
  cbxResolution->SetItemIndex(r == fResolutions.end() ? -1 : int(r - fResolutions.begin()));
  cbxResolution->SetEnabled(!fResolutions.empty());
  // The area in inches, from the pixels at the current resolution; the bed
  // is as large as the widest extent.
  LONG yres = res, x = 0, y = 0, w = 0, h = 0;
  // Without a vertical resolution the horizontal one is used.
  ReadLong(item, WIA_IPS_YRES, yres);
  // All four position and extent properties must read as integers before any area is shown.
  const bool area = res > 0 && yres > 0 && ReadLong(item, WIA_IPS_XPOS, x) && ReadLong(item, WIA_IPS_YPOS, y) &&
                    ReadLong(item, WIA_IPS_XEXTENT, w) && ReadLong(item, WIA_IPS_YEXTENT, h);
  const TValid wv = ReadValid(item, WIA_IPS_XEXTENT), hv = ReadValid(item, WIA_IPS_YEXTENT);
  // The bed size is the largest allowed extent over the resolution, e.g. a maximum of 2550 pixels
  // at 300 DPI gives 8.5 inches.
  fBedWidth = area && wv.IsRange ? double(wv.Max) / res : 0;
  fBedHeight = area && hv.IsRange ? double(hv.Max) / yres : 0;
  const bool hasArea = fBedWidth > 0 && fBedHeight > 0;
  // Without a bed size the edits are disabled and emptied, and TakeChoice then writes no area.
  for (TEdit* e : {edtLeft, edtTop, edtWidth, edtHeight}) e->SetEnabled(hasArea);
  grpArea->SetEnabled(hasArea);
  edtLeft->SetText(hasArea ? Inches(double(x) / res) : "");
  edtTop->SetText(hasArea ? Inches(double(y) / yres) : "");
  edtWidth->SetText(hasArea ? Inches(double(w) / res) : "");
  edtHeight->SetText(hasArea ? Inches(double(h) / yres) : "");
}

bool TVXWiaAcquireForm::PictureChosen(int Index) const {
  // With multi-select each line has its own selection; otherwise only the current line counts as
  // chosen.
  return lbxPictures->MultiSelect() ? lbxPictures->Selected(Index) : lbxPictures->ItemIndex() == Index;
}

void TVXWiaAcquireForm::UpdateOK() {
  // A scanner needs only a chosen source; for a camera the loop stops at the first chosen picture.
  bool any = fScanner && cbxSource->ItemIndex() >= 0;
  for (int i = 0; !fScanner && !any && i < lbxPictures->Items()->Count(); ++i) any = PictureChosen(i);
  btnOK->SetEnabled(any);
}

// The returned items each carry a reference of their own that the caller must release; the form
// keeps and later releases its own.
std::vector<IWiaItem*> TVXWiaAcquireForm::TakeChoice() {
  std::vector<IWiaItem*> out;
  if (!fScanner) {
    for (int i = 0; i < lbxPictures->Items()->Count(); ++i)
      if (PictureChosen(i)) {
        fEntries[size_t(i)].Item->AddRef();
        out.push_back(fEntries[size_t(i)].Item);
      }
    return out;
  }
  const int i = cbxSource->ItemIndex();
  if (i < 0 || size_t(i) >= fEntries.size()) return out;
  IWiaItem* item = fEntries[size_t(i)].Item;
  const int k = cbxKind->ItemIndex();
  // The kind and the resolution are written before the area, since the area's pixel values depend
  // on the resolution.
  if (k >= 0 && size_t(k) < fKinds.size()) WriteLong(item, WIA_IPA_DATATYPE, fKinds[size_t(k)]);
  const int r = cbxResolution->ItemIndex();
  if (r >= 0 && size_t(r) < fResolutions.size()) {
    // One resolution is written to both axes.
    WriteLong(item, WIA_IPS_XRES, fResolutions[size_t(r)]);
    WriteLong(item, WIA_IPS_YRES, fResolutions[size_t(r)]);
  }
  LONG xres = 0, yres = 0;
  // The resolutions are read back after writing, so the area is converted at whatever the device
  // accepted.
  if (fBedWidth > 0 && fBedHeight > 0 && ReadLong(item, WIA_IPS_XRES, xres) && ReadLong(item, WIA_IPS_YRES, yres) &&
      xres > 0 && yres > 0) {
    // The area as typed, kept on the bed; a box that does not read as a
    // number keeps the whole bed's edge.
    auto number = [](TEdit* e, double Default) { return double(VXStrToFloatDef(e->Text(), Default)); };
    // Left and top stay on the bed, and width and height fit into what is left, e.g. on an
    // 8.5-inch bed a left of 9 becomes 8.5 and the width then becomes 0, written as 1 pixel.
    const double left = std::clamp(number(edtLeft, 0), 0.0, fBedWidth);
    const double top = std::clamp(number(edtTop, 0), 0.0, fBedHeight);
    const double width = std::clamp(number(edtWidth, fBedWidth), 0.0, fBedWidth - left);
    const double height = std::clamp(number(edtHeight, fBedHeight), 0.0, fBedHeight - top);
    // From the corner first, so that no step leaves the bed.
    WriteLong(item, WIA_IPS_XPOS, 0);
    WriteLong(item, WIA_IPS_YPOS, 0);
    // Inches become pixels by rounding, e.g. 8.5 inches at 300 DPI gives 2550, and an extent never
    // drops below 1.
    WriteLong(item, WIA_IPS_XEXTENT, std::max<LONG>(1, LONG(std::llrint(width * xres))));
    WriteLong(item, WIA_IPS_YEXTENT, std::max<LONG>(1, LONG(std::llrint(height * yres))));
    WriteLong(item, WIA_IPS_XPOS, LONG(std::llrint(left * xres)));
    WriteLong(item, WIA_IPS_YPOS, LONG(std::llrint(top * yres)));
  }
  // The caller's reference; the form's own reference is still released by its destructor.
  item->AddRef();
  out.push_back(item);
  return out;
}

// The parent window is not used; the form is a local, so its references are dropped when this
// returns, after the chosen items have been given references of their own.
HRESULT VXWiaDeviceDialog(HWND, IWiaItem* Root, LONG Flags, LONG Intent, LONG* Count, IWiaItem*** Items) {
  // Both outputs are cleared before anything else, so every later return leaves them defined.
  if (!Count || !Items) return E_POINTER;
  *Count = 0;
  *Items = nullptr;
  if (!Root) return E_INVALIDARG;
  TVXWiaAcquireForm form(Root, Flags, Intent);
  // Nothing to choose returns S_FALSE without showing the form.
  if (!form.HasChoices() || form.ShowModal() != mrOk) return S_FALSE;
  const std::vector<IWiaItem*> chosen = form.TakeChoice();
  if (chosen.empty()) return S_FALSE;
  *Items = static_cast<IWiaItem**>(CoTaskMemAlloc(chosen.size() * sizeof(IWiaItem*)));
  std::copy(chosen.begin(), chosen.end(), *Items);
  *Count = LONG(chosen.size());
  return S_OK;
}
