// A scanner's own dialog.
#include "acquire/scanner_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "gui/makecontrol.h"

namespace {

// Vertical pitch of one option row in pixels; with the 384-pixel-high page control made in the
// constructor, Build fits (384 - 20) / 26 = 14 rows on one tab.
constexpr int kRowHeight = 26;

std::string NumberText(double v, bool Whole) {
  char b[32];
  std::snprintf(b, sizeof b, Whole ? "%.0f" : "%.6g", v);
  return b;
}

}  // namespace

// The controls are made before Build, which fills fRows from the device's options; Refresh must
// come after Build because it only walks fRows to load values and enabled states.
TVXScannerOptionsForm::TVXScannerOptionsForm(TVXScanDevice& Device, bool SettingsOnly)
    : TForm(nullptr), fDevice(Device) {
  SetName("VXScannerOptionsForm");
  SetCaption(Device.ProductName());
  SetBorderStyle(bsDialog);
  SetBorderIcons(VXBorderIconBit(biSystemMenu));
  SetPosition(poScreenCenter);
  SetColor(clBtnFace);
  SetClientSize(640, 440);
  lbxGroups = VXMakeControl<TListBox>(this, this, "lbxGroups", 8, 8, 150, 384);
  pgcOptions = VXMakeControl<TPageControl>(this, this, "pgcOptions", 166, 8, 466, 384);
  btnOK = VXMakeControl<TButton>(this, this, "btnOK", 640 - 166, 440 - 35, 75, 25);
  btnOK->SetCaption(SettingsOnly ? "OK" : "Scan");
  btnOK->SetDefault(true);
  btnOK->SetModalResult(mrOk);
  btnCancel = VXMakeControl<TButton>(this, this, "btnCancel", 640 - 85, 440 - 35, 75, 25);
  btnCancel->SetCaption("Cancel");
  btnCancel->SetCancel(true);
  btnCancel->SetModalResult(mrCancel);
  // What was typed and not yet taken goes to the device before the form
  // closes with OK.
  OnCloseQuery = [this](void*, bool& CanClose) {
    // With Cancel, typed text is never applied; VXShowScannerDialog then restores the device's
    // earlier settings.
    if (ModalResult() == mrOk) ApplyTyped();
    CanClose = true;
  };
  lbxGroups->OnClick = [this](void*) {
    // List item i and tab i match because newPage adds one list entry for each tab sheet, in the
    // same order.
    if (lbxGroups->ItemIndex() >= 0) pgcOptions->SetActivePageIndex(lbxGroups->ItemIndex());
  };
  Build();
  Refresh();
}

TVXScannerOptionsForm::~TVXScannerOptionsForm() { DoDestroy(); }

// First row whose option has that name; options Build skipped (groups, more than four values) give
// null.
TControl* TVXScannerOptionsForm::OptionControl(const std::string& Name) const {
  for (const TRow& r : fRows)
    if (r.Option.Name == Name) return r.Control;
  return nullptr;
}

void TVXScannerOptionsForm::Build() {
  const std::vector<TVXScanOption> options = fDevice.Options();
  // Controls tell of changes while they are made (an up-down sets its
  // box's text), before their row is in fRows: nothing is applied then.
  fUpdating = true;
  TTabSheet* page = nullptr;
  std::string group = "Options";
  int part = 1;
  int row = 0;
  // Rows one tab can hold; a group longer than this continues on further tabs.
  const int perPage = (pgcOptions->Height() - 20) / kRowHeight;
  auto newPage = [&](const std::string& Title) {
    page = new TTabSheet(this);
    page->SetName("tabGroup" + std::to_string(pgcOptions->PageCount()));
    page->SetPageControl(pgcOptions);
    page->SetCaption(Title);
    page->SetTabVisible(false);
    lbxGroups->Items()->Add(Title);
    row = 0;
  };
  for (const TVXScanOption& o : options) {
    if (o.Kind == TVXScanOption::okGroup) {
      group = o.Title;
      part = 1;
      // Clearing page makes the next option open a tab titled with the group; options before any
      // group fall under "Options".
      page = nullptr;
      continue;
    }
    // Numbers of more than a few values (tables) are not for a form.
    if (o.Count > 4) continue;
    // A new tab is opened for the first option of a group, or when the tab is full; continuation
    // tabs are numbered, so a 30-option group "Geometry" gives "Geometry", "Geometry (2)" and
    // "Geometry (3)".
    if (!page || row >= perPage) newPage(page ? group + " (" + std::to_string(++part) + ")" : group);
    TRow r;
    r.Option = o;
    const int y = 10 + row * kRowHeight;
    const std::string id = std::to_string(o.Index);
    if (o.Kind != TVXScanOption::okBool && o.Kind != TVXScanOption::okButton) {
      r.Caption = VXMakeControl<TLabel>(this, page, "lblOption" + id, 8, y + 3, 10, 13);
      r.Caption->SetCaption(o.Title + (o.Unit.empty() ? "" : " (" + o.Unit + ")") + ":");
    }
    // Handlers capture the row's index, not a pointer, because later push_back calls may move
    // fRows' elements.
    const size_t at = fRows.size();
    if (o.Kind == TVXScanOption::okBool) {
      auto* c = VXMakeControl<TCheckBox>(this, page, "chkOption" + id, 8, y, 400, 17);
      c->SetCaption(o.Title);
      c->OnClick = [this, at, c](void*) {
        if (!fUpdating) Apply(fRows[at], c->Checked() ? "1" : "0");
      };
      r.Control = c;
    } else if (o.Kind == TVXScanOption::okButton) {
      auto* b = VXMakeControl<TButton>(this, page, "btnOption" + id, 8, y, 200, 23);
      b->SetCaption(o.Title);
      // The text is empty because SetOption presses a button whatever the text.
      b->OnClick = [this, at](void*) { Apply(fRows[at], ""); };
      r.Control = b;
    } else if (!o.List.empty() && o.Count == 1) {
      auto* c = VXMakeControl<TComboBox>(this, page, "cbxOption" + id, 240, y, 200, 21);
      c->SetStyle(csDropDownList);
      for (const std::string& v : o.List) c->Items()->Add(v);
      c->OnChange = [this, at, c](void*) {
        if (!fUpdating && c->ItemIndex() >= 0) Apply(fRows[at], c->Items()->Strings(c->ItemIndex()));
      };
      r.Control = c;
    } else {
      // A spin box only for one whole number whose bounds fit the up-down's int minimum and
      // maximum.
      const bool spin = o.Kind == TVXScanOption::okInt && o.HasRange && o.Count == 1 && o.Min >= -1e9 && o.Max <= 1e9;
      // A range that is not a spin box is written after its box.
      const bool rangeText = o.HasRange && !spin;
      // Widths keep the right edges aligned: 184 plus the 16-pixel up-down makes 200; 110 leaves
      // room for the range label at x 356.
      auto* e = VXMakeControl<TEdit>(this, page, "edtOption" + id, 240, y, spin ? 184 : rangeText ? 110 : 200, 21);
      e->OnChange = [this, at](void*) {
        // Typing only marks the row; the value goes to the device when the box is left or the form
        // is confirmed.
        if (!fUpdating) fRows[at].Dirty = true;
      };
      e->OnExit = [this, at, e](void*) {
        if (fRows[at].Dirty) Apply(fRows[at], e->Text());
      };
      if (spin) {
        auto* u = VXMakeControl<TUpDown>(this, page, "udOption" + id, 424, y, 16, 21);
        u->SetMin(int(o.Min));
        u->SetMax(int(o.Max));
        // Quant 0 (any value) or a fraction steps by 1; Quant 50 steps by 50.
        u->SetIncrement(o.Quant >= 1 ? int(o.Quant) : 1);
        u->SetThousands(false);
        u->SetAssociate(e);
        // An arrow click applies at once, since the up-down has already written the new text into
        // the box.
        u->OnClick = [this, at, e](void*, TUDBtnType) {
          if (!fUpdating) Apply(fRows[at], e->Text());
        };
        r.Spin = u;
      }
      if (rangeText) {
        auto* l = VXMakeControl<TLabel>(this, page, "lblRange" + id, 240 + 116, y + 3, 10, 13);
        l->SetCaption(NumberText(o.Min, false) + ".." + NumberText(o.Max, false));
      }
      r.Control = e;
    }
    r.Control->SetHint(o.Description);
    fRows.push_back(r);
    ++row;
  }
  fUpdating = false;
  if (pgcOptions->PageCount() > 0) {
    lbxGroups->SetItemIndex(0);
    pgcOptions->SetActivePageIndex(0);
  }
  // The first option that can be changed has the focus.
  for (const TRow& r : fRows) {
    // Focus goes only to a control on the first tab, the one shown; with no rows the loop does
    // nothing.
    auto* w = dynamic_cast<TWinControl*>(r.Control);
    if (w && w->Parent() == pgcOptions->Pages(0) && r.Option.Active && r.Option.Settable) {
      SetActiveControl(w);
      break;
    }
  }
}

// The device's values and states into the controls.
void TVXScannerOptionsForm::Refresh() {
  // Rows are matched to options by Index; an option the device no longer lists leaves its control
  // disabled.
  const std::vector<TVXScanOption> options = fDevice.Options();
  fUpdating = true;
  for (TRow& r : fRows) {
    auto found = std::find_if(options.begin(), options.end(),
                              [&](const TVXScanOption& o) { return o.Index == r.Option.Index; });
    if (found == options.end()) {
      r.Control->SetEnabled(false);
      continue;
    }
    r.Option = *found;
    const bool on = r.Option.Active && r.Option.Settable;
    r.Control->SetEnabled(on);
    if (r.Caption) r.Caption->SetEnabled(on);
    if (r.Spin) r.Spin->SetEnabled(on);
    if (auto* c = dynamic_cast<TCheckBox*>(r.Control)) {
      c->SetChecked(r.Option.Value == "1");
    } else if (auto* c = dynamic_cast<TComboBox*>(r.Control)) {
      // An item matches by exact text or, for non-text options, by equal numeric value ("300"
      // matches "300.0"); the last match wins, and -1 leaves no item selected.
      int at = -1;
      for (size_t i = 0; i < r.Option.List.size(); ++i) {
        const std::string& v = r.Option.List[i];
        if (v == r.Option.Value ||
            (r.Option.Kind != TVXScanOption::okText && !r.Option.Value.empty() &&
             std::strtod(v.c_str(), nullptr) == std::strtod(r.Option.Value.c_str(), nullptr)))
          at = int(i);
      }
      c->SetItemIndex(at);
    } else if (auto* e = dynamic_cast<TEdit*>(r.Control)) {
      // A box being typed in keeps what was typed.
      if (!r.Dirty || !e->Focused()) {
        e->SetText(r.Option.Value);
        r.Dirty = false;
      }
    }
  }
  fUpdating = false;
}

void TVXScannerOptionsForm::Apply(TRow& Row, const std::string& Value) {
  // Clearing Dirty first lets the following Refresh overwrite even the focused box with the
  // device's value.
  Row.Dirty = false;
  fDevice.SetOption(Row.Option.Index, Value);
  // One option can change others (and their states): every value is read
  // again, so a refused or rounded value shows what the device holds.
  Refresh();
}

void TVXScannerOptionsForm::ApplyTyped() {
  // Refresh never adds or removes rows, so the indices stay valid while each Apply reloads
  // everything.
  for (size_t i = 0; i < fRows.size(); ++i)
    if (fRows[i].Dirty)
      if (auto* e = dynamic_cast<TEdit*>(fRows[i].Control)) Apply(fRows[i], e->Text());
}

bool VXShowScannerDialog(TVXScanDevice& Device, bool SettingsOnly) {
  // No form is shown for a device with no options.
  if (Device.Options().empty()) return false;
  // Taken before the form opens so Cancel can restore it; only a device that owns its settings is
  // given them back.
  const std::vector<uint8_t> before = Device.Settings();
  TVXScannerOptionsForm form(Device, SettingsOnly);
  if (form.ShowModal() == mrOk) return true;
  if (Device.OwnsSettings()) Device.ApplySettings(before.data(), before.size());
  return false;
}
