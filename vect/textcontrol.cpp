// The rich-text control: text and format model, keys, mouse, caret and
// selection. Layout, painting and the clipboard are in textcontrol_paint.cpp.
#include "vect/textcontrol.h"

#include <algorithm>
#include <cmath>

#include "core/settings.h"
#include "core/winchores.h"
#include "platform/utf.h"
#include "platform/win_sound.h"
#include "winui/win_caret.h"
#include "winui/win_fontdlg.h"

namespace {

// Buffers grow in 256-byte blocks: room for Units entries of Size bytes.
template <typename V>
void GrowByBlocks(V& Buffer, size_t Units) {
  // b is the number of bytes needed. Storage is reserved up to the next 256-byte multiple strictly
  // above b, whenever the capacity holds fewer blocks than that. For char16_t and 200 units, b is
  // 400, so 512 bytes (256 entries) are reserved; 256 units (512 bytes) already call for 768.
  const size_t b = Units * sizeof(typename V::value_type);
  const size_t a = Buffer.capacity() * sizeof(typename V::value_type);
  if (a == 0 || a / 256 < b / 256 + 1) Buffer.reserve(((b / 256 + 1) * 256) / sizeof(typename V::value_type));
}

// Every field except refcount is compared, so two records that differ only in use count are the
// same format.
bool SameFormat(const TVXCharInfo& A, const TVXCharInfo& B) {
  return A.name == B.name && A.height == B.height && A.style == B.style && A.color == B.color &&
         A.brushColor == B.brushColor && A.brushStyle == B.brushStyle && A.align == B.align;
}

}  // namespace

TVXTextControl::TVXTextControl(TComponent* Owner)
    : TCustomControl(Owner),
      fDefaultFont(std::make_unique<TFont>()),
      fDefaultFontBrush(std::make_unique<TBrush>()),
      fBorderPen(std::make_unique<TPen>()),
      fBrush(std::make_unique<TBrush>()) {
  fBackbuf = std::make_unique<TBitmap>();
  fBackbuf->SetPixelFormat(pf24bit);
  SetControlStyle(ControlStyle() | VXStyleBit(csDoubleClicks) | VXStyleBit(csCaptureMouse));
  SetTabStop(true);
  // Each cache holds one entry per character plus one for the position after the end. An empty
  // text therefore starts with a single entry.
  fcache_h.assign(1, 0);
  fcache_w.assign(1, 0);
  fcache_InternalLeading.assign(1, 0);
  fcache_Descent.assign(1, 0);
  fposxarray.assign(1, -1);
  fposyarray.assign(1, -1);
  DefaultCharInfo(fInsertingCharInfo);
}

TVXTextControl::~TVXTextControl() = default;

void TVXTextControl::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  // Without these class styles, a resize does not repaint the whole window; WMSize calls Update
  // instead.
  Params.ClassStyle &= ~(CS_HREDRAW | CS_VREDRAW);
}

void TVXTextControl::DefaultCharInfo(TVXCharInfo& Info) const {
  // A default record counts no users yet. Callers set refcount themselves or let SetCharInfo
  // count.
  Info.refcount = 0;
  Info.name = fDefaultFont->Name();
  Info.height = fDefaultFont->Height();
  Info.style = fDefaultFont->Style();
  Info.color = fDefaultFont->Color();
  Info.brushColor = fDefaultFontBrush->Color();
  Info.brushStyle = uint8_t(fDefaultFontBrush->Style());
  Info.align = fDefaultAlign;
}

void TVXTextControl::Init() {
  fInsertPos = 0;
  ClearSelection();
  fTextLength = fText ? int32_t(fText->size()) : 0;
  // A table or references that do not fit the text (from outside) are made
  // anew rather than indexed past their ends.
  bool refsFit = fCharRef && int32_t(fCharRef->size()) >= fTextLength;
  if (refsFit && !fCharInfo.empty())
    for (int32_t i = 0; i < fTextLength; ++i)
      if ((*fCharRef)[size_t(i)] < 0 || (*fCharRef)[size_t(i)] >= int32_t(fCharInfo.size())) refsFit = false;
  if (fCharInfo.empty() || !refsFit) {
    // A table that does not fit is dropped whole. Every character then points at record 0, which
    // is added only for non-empty text.
    if (!fCharInfo.empty() && !refsFit) fCharInfo.clear();
    if (!fCharRef) fCharRef.emplace();
    fCharRef->assign(size_t(fTextLength), 0);
    if (fTextLength > 0) {
      TVXCharInfo info;
      DefaultCharInfo(info);
      info.refcount = fTextLength;
      fCharInfo.push_back(info);
    }
  }
  // References longer than the text are cut to its length, so indices past the end are never
  // counted below.
  if (fCharRef->size() > size_t(fTextLength)) fCharRef->resize(size_t(fTextLength));
  // Counts handed over (from a file) may fall short of the characters that
  // use a record; a record must count them all, or dropping unreferenced
  // records would take one still in use.
  std::vector<int32_t> used(fCharInfo.size(), 0);
  for (int32_t r : *fCharRef) ++used[size_t(r)];
  for (size_t r = 0; r < fCharInfo.size(); ++r) fCharInfo[r].refcount = std::max(fCharInfo[r].refcount, used[r]);
  // Cached sizes and positions from the old text are discarded, and the inserting format returns
  // to the default.
  ResetCaches();
  DefaultCharInfo(fInsertingCharInfo);
  PaintBackground();
}

void TVXTextControl::ResetCaches() {
  // A position of -1 means not laid out; LayOut paints when it finds one.
  const size_t n = size_t(fTextLength) + 1;
  fcache_h.assign(n, 0);
  fcache_w.assign(n, 0);
  fcache_InternalLeading.assign(n, 0);
  fcache_Descent.assign(n, 0);
  fposxarray.assign(n, -1);
  fposyarray.assign(n, -1);
}

void TVXTextControl::FitToText() {
  fTextLength = fText ? int32_t(fText->size()) : 0;
  fInsertPos = std::clamp(fInsertPos, 0, fTextLength);
  // The caret and selection are clamped to the new length, and an empty selection is cleared.
  SetSelection(fSelStart, fSelStop);
  if (fSelStart == fSelStop) ClearSelection();
  // Missing references are padded with record 0, and that record's count grows by the number
  // added. With 10 characters and 7 references, 3 zeros are appended and 3 are added to the count.
  if (fCharRef && !fCharInfo.empty() && fCharRef->size() < size_t(fTextLength)) {
    fCharInfo[0].refcount += fTextLength - int32_t(fCharRef->size());
    fCharRef->resize(size_t(fTextLength), 0);
  }
  ResetCaches();
  Invalidate();
}

// ---- the lent buffers ----

void TVXTextControl::SetText(std::optional<std::u16string> v) {
  fText = std::move(v);
  // References past the new text's end are let go, as if their characters
  // were deleted (taking the text keeps them: they go with it).
  const size_t n = fText ? fText->size() : 0;
  if (fCharRef && fCharRef->size() > n) {
    for (size_t i = n; i < fCharRef->size(); ++i) {
      const int32_t r = (*fCharRef)[i];
      if (r >= 0 && size_t(r) < fCharInfo.size() && fCharInfo[size_t(r)].refcount > 0) --fCharInfo[size_t(r)].refcount;
    }
    fCharRef->resize(n);
  }
  FitToText();
}

std::optional<std::u16string> TVXTextControl::TakeText() {
  auto v = std::exchange(fText, std::nullopt);
  FitToText();
  return v;
}

// Like the other setters, this only fits lengths to the text. The references handed in must index
// the current table, since GetCharInfo reads through them unchecked.
void TVXTextControl::SetTextFormatRef(std::optional<std::vector<int32_t>> v) {
  fCharRef = std::move(v);
  FitToText();
}

std::optional<std::vector<int32_t>> TVXTextControl::TakeTextFormatRef() {
  auto v = std::exchange(fCharRef, std::nullopt);
  FitToText();
  return v;
}

void TVXTextControl::SetTextFormat(std::vector<TVXCharInfo> v) {
  fCharInfo = std::move(v);
  FitToText();
}

std::vector<TVXCharInfo> TVXTextControl::TakeTextFormat() {
  auto v = std::exchange(fCharInfo, {});
  FitToText();
  return v;
}

void TVXTextControl::Update() {
  // Every position, including the one after the end, is marked for layout before the window is
  // invalidated.
  InvalidateLayout(0, fTextLength + 1);
  Invalidate();
}

void TVXTextControl::InvalidateLayout(int32_t Index, int32_t Count) {
  // The range is cut to the caches' size and a negative start to 0. Index 5 with Count 10 on
  // caches of 8 clears positions 5 to 7.
  const int32_t end = std::min<int32_t>(int32_t(fcache_h.size()), Index + Count);
  for (int32_t i = std::max(0, Index); i < end; ++i) {
    fcache_h[size_t(i)] = fcache_w[size_t(i)] = 0;
    fcache_InternalLeading[size_t(i)] = fcache_Descent[size_t(i)] = 0;
    fposxarray[size_t(i)] = fposyarray[size_t(i)] = -1;
  }
}

void TVXTextControl::SetSelection(int32_t Start, int32_t Stop) {
  // Both ends are clamped and then ordered. Start 9 and Stop -3 on a 5-character text give 0 to 5.
  fSelStart = std::clamp(Start, 0, fTextLength);
  fSelStop = std::clamp(Stop, 0, fTextLength);
  if (fSelStop < fSelStart) std::swap(fSelStart, fSelStop);
}

// ---- format table ----

int32_t TVXTextControl::FindCharInfo(const TVXCharInfo& Info) const {
  // The search is linear and returns the first equal record.
  for (size_t r = 0; r < fCharInfo.size(); ++r)
    if (SameFormat(fCharInfo[r], Info)) return int32_t(r);
  return -1;
}

void TVXTextControl::SetCharInfo(int32_t Index, const TVXCharInfo& Info) {
  // An equal record is reused; otherwise the format is appended with a count of 0. Either way the
  // chosen record gains one user. Index must already have a reference slot.
  int32_t r = FindCharInfo(Info);
  if (r < 0) {
    fCharInfo.push_back(Info);
    fCharInfo.back().refcount = 0;
    r = int32_t(fCharInfo.size()) - 1;
  }
  (*fCharRef)[size_t(Index)] = r;
  ++fCharInfo[size_t(r)].refcount;
}

void TVXTextControl::GetCharInfo(int32_t Index, TVXCharInfo& Info) const {
  // On an empty text Info is left as it was.
  if (fTextLength <= 0) return;
  // Because of this clamp, callers that pass fInsertPos - 1 with the caret at 0 read character 0.
  Index = std::clamp(Index, 0, fTextLength - 1);
  Info = fCharInfo[size_t((*fCharRef)[size_t(Index)])];
}

void TVXTextControl::RemoveUnreferenced() {
  if (!fCharRef) return;
  // Records are walked from the top down, so erasing one never shifts a record not yet visited.
  // Removing record 1 of 3 turns references to 2 into 1.
  for (int32_t r = int32_t(fCharInfo.size()) - 1; r >= 0; --r) {
    if (fCharInfo[size_t(r)].refcount != 0) continue;
    fCharInfo.erase(fCharInfo.begin() + r);
    for (int32_t& ref : *fCharRef)
      if (ref > r) --ref;
  }
}

// ---- insertion and deletion ----

void TVXTextControl::GrowCaches() {
  // The caches are reserved for the current length plus the end position, using the same 256-byte
  // blocks as the text.
  const size_t n = size_t(fTextLength) + 1;
  GrowByBlocks(fcache_h, n);
  GrowByBlocks(fcache_w, n);
  GrowByBlocks(fcache_InternalLeading, n);
  GrowByBlocks(fcache_Descent, n);
  GrowByBlocks(fposxarray, n);
  GrowByBlocks(fposyarray, n);
}

void TVXTextControl::AddChar(char16_t Key) {
  // At the limit the control beeps and inserts nothing. A limit of 0 or less means no limit.
  if (fMaxLength > 0 && fTextLength >= fMaxLength) {
    MessageBeep(0x40);  // MB_ICONASTERISK
    return;
  }
  if (!fText) {
    fText.emplace();
    fText->reserve(2);
  }
  if (!fCharRef) fCharRef.emplace();
  if (fCharRef->empty()) fCharRef->reserve(2);
  GrowByBlocks(*fText, size_t(fTextLength) + 2);
  GrowByBlocks(*fCharRef, size_t(fTextLength) + 1);
  const size_t at = size_t(fInsertPos);
  fText->insert(fText->begin() + ptrdiff_t(at), Key);
  // This 0 is a placeholder. SetCharInfo then stores the real record and counts the character.
  fCharRef->insert(fCharRef->begin() + ptrdiff_t(at), 0);
  SetCharInfo(fInsertPos, fInsertingCharInfo);
  // New cache entries are inserted at the caret as not laid out.
  fcache_h.insert(fcache_h.begin() + ptrdiff_t(at), 0);
  fcache_w.insert(fcache_w.begin() + ptrdiff_t(at), 0);
  fcache_InternalLeading.insert(fcache_InternalLeading.begin() + ptrdiff_t(at), 0);
  fcache_Descent.insert(fcache_Descent.begin() + ptrdiff_t(at), 0);
  fposxarray.insert(fposxarray.begin() + ptrdiff_t(at), -1);
  fposyarray.insert(fposyarray.begin() + ptrdiff_t(at), -1);
  ++fTextLength;
  GrowCaches();
  // Every position from the new character to the end is marked, since all of them may move.
  InvalidateLayout(fInsertPos, fTextLength + 1 - fInsertPos);
  ++fInsertPos;
}

int32_t TVXTextControl::DeleteChar(int32_t Index) {
  // An index outside the text, such as the caret at the end under Delete, changes nothing and is
  // returned as given.
  if (Index < 0 || Index >= fTextLength) return Index;
  TVXCharInfo& info = fCharInfo[size_t((*fCharRef)[size_t(Index)])];
  // The record only loses a user; records with no users stay until RemoveUnreferenced.
  if (info.refcount > 0) --info.refcount;
  const auto at = ptrdiff_t(Index);
  fText->erase(fText->begin() + at);
  fCharRef->erase(fCharRef->begin() + at);
  fcache_h.erase(fcache_h.begin() + at);
  fcache_w.erase(fcache_w.begin() + at);
  fcache_InternalLeading.erase(fcache_InternalLeading.begin() + at);
  fcache_Descent.erase(fcache_Descent.begin() + at);
  fposxarray.erase(fposxarray.begin() + at);
  fposyarray.erase(fposyarray.begin() + at);
  --fTextLength;
  InvalidateLayout(Index, fTextLength + 1 - Index);
  return Index;
}

void TVXTextControl::DeleteSelection() {
  if (fSelStart >= fSelStop) return;
  // Deleting from the last character down keeps the lower indices valid while the loop runs.
  for (int32_t i = fSelStop - 1; i >= fSelStart; --i) DeleteChar(i);
  fInsertPos = std::min(fSelStart, fTextLength);
  ClearSelection();
}

// ---- caret movement ----

bool TVXTextControl::CharLeft() {
  // The result tells Backspace whether there is a character to delete.
  if (fInsertPos <= 0) return false;
  --fInsertPos;
  return true;
}

bool TVXTextControl::CharRight() {
  if (fInsertPos >= fTextLength) return false;
  ++fInsertPos;
  return true;
}

// Units below 33 (control characters and space) count as gaps. In "ab cd" with the caret at 4, p
// steps to 3, then back to the space at 2, then forward to 3, the start of "cd".
void TVXTextControl::WordLeft() {
  int32_t p = fInsertPos;
  do {
    --p;
  } while (p >= 1 && Unit(p) < 33);
  while (p > 0 && Unit(p) > 32) --p;
  if (p < 0) p = 0;
  if (Unit(p) <= 32 && p < fTextLength) ++p;
  // An empty text keeps the caret at 0 (the clamp's upper end would be -1).
  fInsertPos = std::max(0, std::min(p, fTextLength - 1));
}

// From 0 in "ab cd" the caret stops at 2, the space after "ab". From 2, p reaches 5 but is held at
// 4, the last character.
void TVXTextControl::WordRight() {
  int32_t p = fInsertPos;
  do {
    ++p;
  } while (Unit(p) < 33 && p < fTextLength);
  while (p < fTextLength && Unit(p) > 32) ++p;
  fInsertPos = std::max(0, std::min(p, fTextLength - 1));
}

void TVXTextControl::LayOut() {
  // Positions are scanned up to the end and the caches' size. Paint is called at the first one
  // still at -1, and the caret moves below read the positions after this.
  const int32_t n = std::min(fTextLength + 1, int32_t(fposyarray.size()));
  for (int32_t i = 0; i < n; ++i)
    if (fposyarray[size_t(i)] == -1) {
      Paint();
      return;
    }
}

// The caret steps back over its line and then forward onto it again; the
// step forward only follows a step back, so that a caret whose line is not
// laid out stays where it is instead of leaving the text.
void TVXTextControl::MoveLineStart() {
  LayOut();
  const int32_t from = fInsertPos;
  while (fInsertPos > 0 && fposyarray[size_t(fInsertPos)] >= fCaretY) --fInsertPos;
  // Because of the guard, a caret that never moved is left where it is.
  if (fInsertPos > 0 && fInsertPos < from) ++fInsertPos;
}

void TVXTextControl::MoveLineEnd() {
  LayOut();
  const int32_t from = fInsertPos;
  while (fInsertPos < fTextLength && fposyarray[size_t(fInsertPos)] == fCaretY) ++fInsertPos;
  if (fInsertPos < fTextLength && fInsertPos > from) --fInsertPos;
}

void TVXTextControl::MoveLineUp() {
  LayOut();
  int32_t i = fInsertPos;
  while (i > 0 && fposyarray[size_t(i)] >= fCaretY) --i;
  // If the walk did not leave the caret's y, the caret is on the first line and stays put.
  if (fposyarray[size_t(fInsertPos)] == fposyarray[size_t(i)]) return;
  fInsertPos = i;
  while (fInsertPos > 0 && fposxarray[size_t(fInsertPos)] > fCaretX) --fInsertPos;
  const int32_t n = fInsertPos + 1;
  if (n <= fTextLength && fposyarray[size_t(n)] == fposyarray[size_t(fInsertPos)] &&
      std::abs(fposxarray[size_t(n)] - fCaretX) < std::abs(fposxarray[size_t(fInsertPos)] - fCaretX))
    fInsertPos = n;
  // If the choice fell onto another line, the caret goes to i, the last position of the line
  // above.
  if (fposyarray[size_t(fInsertPos)] != fposyarray[size_t(i)]) fInsertPos = i;
}

void TVXTextControl::MoveLineDown() {
  LayOut();
  int32_t i = fInsertPos;
  while (i < fTextLength && fposyarray[size_t(i)] == fCaretY) ++i;
  // A caret on the last line has no y to move to and stays.
  if (fposyarray[size_t(fInsertPos)] == fposyarray[size_t(i)]) return;
  fInsertPos = i;
  while (fInsertPos < fTextLength && fposxarray[size_t(fInsertPos)] < fCaretX) ++fInsertPos;
  const int32_t p = fInsertPos - 1;
  if (p >= 0 && fposyarray[size_t(p)] == fposyarray[size_t(fInsertPos)] &&
      std::abs(fposxarray[size_t(p)] - fCaretX) < std::abs(fposxarray[size_t(fInsertPos)] - fCaretX))
    fInsertPos = p;
  if (fposyarray[size_t(fInsertPos)] != fposyarray[size_t(i)]) fInsertPos = i;
}

void TVXTextControl::MoveToPoint(int32_t X, int32_t Y) {
  LayOut();
  int32_t c = 0;
  while (c < fTextLength && fposyarray[size_t(c)] < Y) ++c;
  if (fposyarray[size_t(c)] >= Y) --c;
  while (c >= 0 && X < fposxarray[size_t(c)] - 1) --c;
  if (c < 0) c = 0;
  fInsertPos = c;
  // Text typed next takes the format of the character before the caret.
  GetCharInfo(fInsertPos - 1, fInsertingCharInfo);
}

void TVXTextControl::ExtendSelection(int32_t OldPos, bool Shifted) {
  if (!Shifted) {
    ClearSelection();
    return;
  }
  // A stop of 0 is taken as no selection, so a new one spans the old and new caret positions.
  if (fSelStop == 0) {
    fSelStart = OldPos;
    fSelStop = fInsertPos;
  } else if (OldPos < fInsertPos) {
    if (fSelStop < fInsertPos)
      fSelStop = fInsertPos;
    else
      fSelStart = fInsertPos;
  } else {
    if (fInsertPos < fSelStart)
      fSelStart = fInsertPos;
    else
      fSelStop = fInsertPos;
  }
  if (fSelStop < fSelStart) std::swap(fSelStart, fSelStop);
}

// ---- formatting ----

template <typename F>
void TVXTextControl::ChangeSelection(F Change, bool ChangeInserting) {
  if (fSelStart < fSelStop) {
    // Each selected character's format is read, changed and stored again. SetCharInfo finds or
    // appends the record holding the new format.
    for (int32_t i = fSelStart; i < fSelStop && i < fTextLength; ++i) {
      TVXCharInfo info;
      GetCharInfo(i, info);
      Change(info);
      SetCharInfo(i, info);
    }
    InvalidateLayout(fSelStart, fTextLength + 1 - fSelStart);
  }
  if (ChangeInserting) Change(fInsertingCharInfo);
}

void TVXTextControl::IncreaseFontSize() {
  ChangeSelection([](TVXCharInfo& i) {
    // The height moves one step away from zero and keeps its sign, so -12 becomes -13.
    i.height += i.height < 0 ? -1 : 1;
    if (i.height == 0) i.height = 1;
  });
}

void TVXTextControl::DecreaseFontSize() {
  ChangeSelection([](TVXCharInfo& i) {
    // The height moves one step toward zero. A height of -1 or 1 reaching 0 becomes 1, so -1 flips
    // to 1.
    if (i.height < 0)
      ++i.height;
    else if (i.height > 0)
      --i.height;
    if (i.height == 0) i.height = 1;
  });
}

void TVXTextControl::SetXFont(TFont* Fnt) {
  // The name, height, style and colour are replaced. Background and alignment stay as they were.
  ChangeSelection([Fnt](TVXCharInfo& i) {
    i.name = Fnt->Name();
    i.height = Fnt->Height();
    i.style = Fnt->Style();
    i.color = Fnt->Color();
  });
}

void TVXTextControl::SetXBackColor(TColor Bk) {
  ChangeSelection([Bk](TVXCharInfo& i) { i.brushColor = Bk; });
}

void TVXTextControl::ToggleStyle(int Style) {
  // Style is the bit's position within TFontStyles.
  const TFontStyles bit = TFontStyles(1u << unsigned(Style));
  if (fSelStart < fSelStop && fTextLength > 0) {
    TVXCharInfo first;
    GetCharInfo(fSelStart, first);
    // The whole selection receives the first character's style with the bit flipped. With the
    // first character bold and the next italic, toggling bold leaves both without any style.
    const TFontStyles s = TFontStyles(first.style ^ bit);
    ChangeSelection([s](TVXCharInfo& i) { i.style = s; }, false);
  } else {
    // Without a selection, only the format of text typed next changes.
    fInsertingCharInfo.style = TFontStyles(fInsertingCharInfo.style ^ bit);
  }
}

void TVXTextControl::InsertAlign(TVXAlignment Align) {
  // The paragraph runs from after the previous line feed (unit 10) to the next one. A caret
  // between two line feeds changes only the inserting format.
  int32_t from = std::min(fInsertPos, fTextLength);
  while (from > 0 && Unit(from - 1) != 10) --from;
  int32_t to = std::min(fInsertPos, fTextLength);
  while (to < fTextLength && Unit(to) != 10) ++to;
  for (int32_t i = from; i < to; ++i) {
    TVXCharInfo info;
    GetCharInfo(i, info);
    info.align = Align;
    SetCharInfo(i, info);
  }
  if (from < to) InvalidateLayout(from, fTextLength + 1 - from);
  fInsertingCharInfo.align = Align;
}

// ---- keys ----

void TVXTextControl::KeyDown(WORD& Key, TShiftState Shift) {
  // The caret before the key is kept for ExtendSelection below.
  const int32_t old = fInsertPos;
  const bool ctrl = Shift & VXShiftBit(ssCtrl);
  const bool shifted = Shift & VXShiftBit(ssShift);
  bool moved = false;
  switch (Key) {
    case VK_BACK:
      if (fSelStart < fSelStop)
        DeleteSelection();
      else if (CharLeft())
        DeleteChar(fInsertPos);
      Update();
      break;
    case VK_RETURN:
      AddChar(u'\n');
      Update();
      break;
    case VK_END:
      if (ctrl)
        fInsertPos = fTextLength;
      else
        MoveLineEnd();
      moved = true;
      break;
    case VK_HOME:
      if (ctrl)
        fInsertPos = 0;
      else
        MoveLineStart();
      moved = true;
      break;
    case VK_LEFT:
      if (ctrl)
        WordLeft();
      else
        CharLeft();
      moved = true;
      break;
    case VK_RIGHT:
      if (ctrl)
        WordRight();
      else
        CharRight();
      moved = true;
      break;
    case VK_UP:
      MoveLineUp();
      moved = true;
      break;
    case VK_DOWN:
      MoveLineDown();
      moved = true;
      break;
    case VK_INSERT:
      // When insert mode is off, KeyPress overwrites the character at the caret.
      fInsMode = !fInsMode;
      break;
    case VK_DELETE:
      if (fSelStart < fSelStop)
        DeleteSelection();
      else
        DeleteChar(fInsertPos);
      Update();
      break;
    case VK_F1:
      if (shifted) {
        DecreaseFontSize();
        Update();
      }
      break;
    // Virtual-key codes for function keys are consecutive, so this is F2: Shift+F2 enlarges while
    // Shift+F1 shrinks.
    case VK_F1 + 1:
      if (shifted) {
        IncreaseFontSize();
        Update();
      }
      break;
    default:
      break;
  }
  // The inserting format and selection change only when the caret really moved.
  if (moved && fInsertPos != old) {
    GetCharInfo(fInsertPos - 1, fInsertingCharInfo);
    ExtendSelection(old, shifted);
    Update();
  }

  // The key and its modifiers are packed as a shortcut and matched against the settings table.
  // Only the first match acts, since the loop breaks after it.
  TShortCut sc = TShortCut(Key);
  if (shifted) sc |= scShift;
  if (ctrl) sc |= scCtrl;
  if (Shift & VXShiftBit(ssAlt)) sc |= scAlt;
  const auto& table = VXGetGlobalSettings()->MemoShortCuts;
  for (int k = 0; k < VXMemoShortCutCount; ++k) {
    if (table[size_t(k)] != sc) continue;
    switch (TVXMemoShortCut(k)) {
      case vxsLEFTALIGN:
      case vxsCENTERALIGN:
      case vxsRIGHTALIGN:
      case vxsJUSTIFIED: {
        // The array is indexed by k itself, so these four shortcuts must have the values 0 to 3 in
        // this order.
        static const TVXAlignment aligns[] = {vxjLeft, vxjCenter, vxjRight, vxjJustify};
        InsertAlign(aligns[k]);
        Update();
        break;
      }
      case vxsCOPY:
        CopyToClipboard();
        break;
      case vxsCUT:
        CopyToClipboard();
        DeleteSelection();
        Update();
        break;
      case vxsPASTE:
        // A paste replaces any selection.
        DeleteSelection();
        PasteFromClipboard();
        Update();
        break;
      case vxsFONTSELECT:
        // A locked font blocks the dialog. The dialog starts from the format of text typed next.
        if (!fFontLocked) {
          LOGFONTW lf{};
          lf.lfHeight = fInsertingCharInfo.height;
          lf.lfWeight = (fInsertingCharInfo.style & VXFontStyleBit(fsBold)) ? 700 : 400;
          lf.lfItalic = (fInsertingCharInfo.style & VXFontStyleBit(fsItalic)) ? 1 : 0;
          lf.lfUnderline = (fInsertingCharInfo.style & VXFontStyleBit(fsUnderline)) ? 1 : 0;
          lf.lfStrikeOut = (fInsertingCharInfo.style & VXFontStyleBit(fsStrikeOut)) ? 1 : 0;
          const std::u16string face = VXUTF8ToUTF16(fInsertingCharInfo.name);
          // The face name is cut to LF_FACESIZE - 1 units, so the zero from lf{} stays as its
          // terminator.
          std::copy_n(face.begin(), std::min<size_t>(face.size(), LF_FACESIZE - 1), lf.lfFaceName);
          CHOOSEFONTW cf;
          cf.hwndOwner = HandleAllocated() ? Handle() : nullptr;
          cf.lpLogFont = &lf;
          cf.Flags = CF_SCREENFONTS | CF_INITTOLOGFONTSTRUCT | CF_EFFECTS;
          cf.rgbColors = VXColorToRGB(fInsertingCharInfo.color);
          // Only a confirmed dialog changes anything. SetXFont applies the chosen font to the
          // selection and to the inserting format.
          if (ChooseFontW(&cf)) {
            TFont f;
            size_t n = 0;
            while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
            f.SetName(VXUTF16ToUTF8(std::u16string(lf.lfFaceName, n)));
            f.SetHeight(lf.lfHeight);
            TFontStyles s = 0;
            if (lf.lfWeight >= 700) s |= VXFontStyleBit(fsBold);
            if (lf.lfItalic) s |= VXFontStyleBit(fsItalic);
            if (lf.lfUnderline) s |= VXFontStyleBit(fsUnderline);
            if (lf.lfStrikeOut) s |= VXFontStyleBit(fsStrikeOut);
            f.SetStyle(s);
            f.SetColor(TColor(cf.rgbColors));
            SetXFont(&f);
          }
          Update();
        }
        break;
      case vxsBOLD:
      case vxsITALIC:
      case vxsUNDERLINE:
        // The offset from vxsBOLD is the style bit passed to ToggleStyle.
        ToggleStyle(k - vxsBOLD);
        Update();
        break;
      case vxsBACKCOLORSELECT:
        if (!fFontLocked) {
          TColor c = fInsertingCharInfo.brushColor;
          if (VXColorDialog(c)) SetXBackColor(c);
          Update();
        }
        break;
    }
    break;
  }
  // The base handler runs for every key, after the control's own handling.
  TCustomControl::KeyDown(Key, Shift);
}

void TVXTextControl::KeyPress(char16_t& Key) {
  // Control characters and DEL insert nothing, since Backspace and Return are handled in KeyDown.
  // In overwrite mode, a caret at the end deletes nothing.
  if (Key >= 32 && Key != 127) {
    DeleteSelection();
    if (!fInsMode) DeleteChar(fInsertPos);
    AddChar(Key);
  }
  Paint();
}

void TVXTextControl::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETDLGCODE: {
      TCustomControl::WndProc(Message);
      const WORD key = WORD(Message.WParam);
      // Tab and the navigation keys from Page Up to Down are claimed, so dialog navigation does
      // not take them from the control.
      if (key == VK_TAB || (key >= VK_PRIOR && key <= VK_DOWN)) {
        Message.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS;
        WORD k = key;
        TCustomControl::KeyUp(k, KeyDataToShiftState(Message.LParam));
      }
      return;
    }
    case WM_CHAR: {
      char16_t key = char16_t(Message.WParam);
      KeyPress(key);
      Message.Result = 0;
      return;
    }
    case WM_CUT:
    case WM_COPY:
    // Cut, copy and paste messages become the configured shortcut and run through KeyDown, so they
    // act exactly like the keys.
    case WM_PASTE: {
      const auto& table = VXGetGlobalSettings()->MemoShortCuts;
      const TShortCut sc = table[Message.Msg == WM_CUT ? vxsCUT : Message.Msg == WM_COPY ? vxsCOPY : vxsPASTE];
      WORD key = WORD(sc & 0xFF);
      TShiftState s = 0;
      if (sc & scShift) s |= VXShiftBit(ssShift);
      if (sc & scCtrl) s |= VXShiftBit(ssCtrl);
      if (sc & scAlt) s |= VXShiftBit(ssAlt);
      KeyDown(key, s);
      return;
    }
    default:
      TCustomControl::WndProc(Message);
  }
}

void TVXTextControl::WMSize(TMessage& Message) {
  TCustomControl::WMSize(Message);
  // A new size means a new layout, so every position is marked again.
  Update();
}

// The background is not erased here; the result of 0 reports that.
void TVXTextControl::WMEraseBkgnd(TMessage& Message) { Message.Result = 0; }

void TVXTextControl::WMKillFocus(TMessage& Message) {
  HideCaret(HandleAllocated() ? Handle() : nullptr);
  DestroyCaret();
  TCustomControl::WMKillFocus(Message);
}

// ---- mouse ----

void TVXTextControl::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (!Focused() && CanFocus()) SetFocus();
  // Shift-click first places the caret at the previous press point and then at the new one. The
  // selection spans between them, and the new point becomes the press point.
  if (Shift & VXShiftBit(ssShift)) {
    MoveToPoint(fMouseDownX, fMouseDownY);
    const int32_t remembered = fInsertPos;
    MoveToPoint(X, Y);
    if (fInsertPos != remembered) {
      ExtendSelection(remembered, true);
      Update();
    }
    fMouseDownX = X;
    fMouseDownY = Y;
  } else {
    fMouseDownX = X;
    fMouseDownY = Y;
    ClearSelection();
    MoveToPoint(X, Y);
  }
  Update();
  DoCursorMoved();
}

void TVXTextControl::MouseMove(TShiftState Shift, int X, int Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  // Moves count only while the left button is down. The selection is rebuilt each time from the
  // press point to the current point.
  if (!(Shift & VXShiftBit(ssLeft))) return;
  ClearSelection();
  MoveToPoint(fMouseDownX, fMouseDownY);
  const int32_t remembered = fInsertPos;
  MoveToPoint(X, Y);
  if (fInsertPos != remembered) {
    ExtendSelection(remembered, true);
    Update();
  }
  DoCursorMoved();
}

void TVXTextControl::WMLButtonDblClk(TMessage& Message) {
  TCustomControl::WMLButtonDblClk(Message);
  if (fTextLength <= 0) return;
  ClearSelection();
  WordLeft();
  const int32_t start = fInsertPos;
  WordRight();
  // The end steps back over trailing gaps. With the caret at 1 in "ab cd", start is 0, WordRight
  // gives 2, p falls back to 1, and 0 to 2 ("ab") is selected.
  int32_t p = fInsertPos;
  while (p > start && Unit(p) < 33) --p;
  fInsertPos = std::min(p + 1, fTextLength);
  GetCharInfo(fInsertPos - 1, fInsertingCharInfo);
  ExtendSelection(start, true);
  Update();
}

void TVXTextControl::DoCursorMoved() {
  if (OnCursorMoved) OnCursorMoved(this);
}

// ---- TVXEdit ----

void TVXEdit::WndProc(TMessage& Message) {
  // This is the same dialog-code handling as TVXTextControl::WndProc, for the edit control.
  if (Message.Msg == WM_GETDLGCODE) {
    TEdit::WndProc(Message);
    const WORD key = WORD(Message.WParam);
    if (key == VK_TAB || (key >= VK_PRIOR && key <= VK_DOWN)) {
      Message.Result |= DLGC_WANTARROWS | DLGC_WANTTAB | DLGC_WANTCHARS;
      WORD k = key;
      TEdit::KeyUp(k, KeyDataToShiftState(Message.LParam));
    }
    return;
  }
  TEdit::WndProc(Message);
}

void TVXEdit::KeyPress(char16_t& Key) {
  // A tab character is cleared before the base handler sees it, so it is never inserted.
  if (Key == u'\t') Key = 0;
  TEdit::KeyPress(Key);
}
