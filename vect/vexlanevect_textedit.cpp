// Texts and memos edited where they stand: the single-line editor over a
// text object, the rich-text control over a memo (working on the memo's own
// text and formats until the edit ends), their placing as the view scrolls
// and zooms, the layer's keys and focus, and the memo's formatted text.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/canvas.h"
#include "platform/utf.h"
#include "vect/extended.h"
#include "vect/textcontrol.h"
#include "vect/vexlanevect.h"
#include "winui/gdi.h"
#include "winui/gdi_text.h"
#include "winui/win_paint.h"

namespace {

// The pixels a memo's box spans from a to b, both included (an integer even
// for a box across the whole integer range).
int32_t MemoExtent(int32_t a, int32_t b) {
  // The difference is taken in 64 bits, so it cannot overflow before the clamp. For example, a = 0
  // and b = 63 give 64, and a = INT32_MIN with b = INT32_MAX gives 2^32, which is held to
  // INT32_MAX.
  return int32_t(std::min<int64_t>(std::abs(int64_t(b) - a) + 1, INT32_MAX));
}

// A weight of 700 or more counts as bold, so a weight of 600 adds no bold bit. Each of the italic,
// underline and strike-out flags adds its own bit.
TFontStyles StylesOf(const LOGFONTW& lf) {
  TFontStyles s = 0;
  if (lf.lfWeight >= 700) s |= VXFontStyleBit(fsBold);
  if (lf.lfItalic) s |= VXFontStyleBit(fsItalic);
  if (lf.lfUnderline) s |= VXFontStyleBit(fsUnderline);
  if (lf.lfStrikeOut) s |= VXFontStyleBit(fsStrikeOut);
  return s;
}

// Counting stops at the first zero or at LF_FACESIZE, whichever comes first, so a face name that
// fills the whole array is read no further than its end.
std::string FaceOf(const LOGFONTW& lf) {
  size_t n = 0;
  while (n < LF_FACESIZE && lf.lfFaceName[n]) ++n;
  return VXUTF16ToUTF8(std::u16string(lf.lfFaceName, n));
}

}  // namespace

// The font is created with the info object, so callers can set it at once without checking for
// null.
TVXMemoEditCharInfo::TVXMemoEditCharInfo() : Font(std::make_unique<TFont>()) {}
TVXMemoEditCharInfo::~TVXMemoEditCharInfo() = default;

// Both editors are made once, hidden and without a parent. StartTextEdit later gives them this
// view as parent and shows them. The cursor callback checks OnTextEditCursorMoved at each move, so
// a handler set after creation still gets called.
void TVexlaneVect::CreateTextEditors() {
  fTextEdit = std::make_unique<TVXEdit>(nullptr);
  fTextEdit->SetVisible(false);
  fTextEdit->SetCtl3D(false);
  fMemoEdit = std::make_unique<TVXTextControl>(nullptr);
  fMemoEdit->SetVisible(false);
  fMemoEdit->OnCursorMoved = [this](void* Sender) {
    if (OnTextEditCursorMoved) OnTextEditCursorMoved(Sender);
  };
}

// The stored limit and both editors' limits are set together, so the next edit keeps to the same
// maximum whichever editor it uses.
void TVexlaneVect::SetMaxTextLength(int32_t Value) {
  fMaxTextLength = Value;
  fTextEdit->SetMaxLength(Value);
  fMemoEdit->SetMaxLength(Value);
}

// Returning early on the current value keeps an edit in progress from being restarted. Before a
// new edit starts, interactions are cancelled and the edited object becomes the only selection.
void TVexlaneVect::SetObjTextEditMode(int32_t Value) {
  if (Value == fTextEditing) return;
  CancelInteracts();
  UnSelAllObjects();
  // -1 ends the edit in progress and starts none (the template is never
  // edited).
  if (Value < 0) {
    fTextEditing = -1;
    Update();
    return;
  }
  AddSelObject(Value);
  if (OnSelectObject) OnSelectObject(this);
  fTextEditing = ResolveHandle(Value);
  StartTextEdit();
  Update();
}

// A handle that names a non-editable object, or one that is neither text nor memo, resets
// fTextEditing to -1, so the later checks see no edit in progress.
void TVexlaneVect::StartTextEdit() {
  if (fTextEditing < 0) return;
  TVXVObject& o = *GetObjRecord(fTextEditing);
  if (!o.TextEditable || (o.Kind != vxkTEXT && o.Kind != vxkMEMO)) {
    fTextEditing = -1;
    return;
  }
  if (o.Kind == vxkTEXT) {
    TVXEdit* e = fTextEdit.get();
    e->SetParent(this);
    PlaceTextEditor();
    e->OnKeyDown = [this](void* Sender, WORD& Key, TShiftState Shift) { TextEditKeyDown(Sender, Key, Shift); };
    e->OnChange = [this](void*) { TextEditChange(); };
    // This is kept for Escape, which puts this text back in the editor.
    fTextEditOld = o.Text.value_or(u"");
    // While this flag is set, TextEditChange ignores the change events that SetText raises, so
    // loading the text does not resize the object.
    fTextEditLoading = true;
    e->SetText(VXUTF16ToUTF8(fTextEditOld));
    fTextEditLoading = false;
    e->Show();
    if (e->CanFocus()) e->SetFocus();
    if (OnActivateTextEdit) OnActivateTextEdit(this);
    if (OnTextEdit) OnTextEdit(this, fTextEditing, e);
    return;
  }
  TVXTextControl* m = fMemoEdit.get();
  m->SetUnderBuffer(BackBuffer());
  m->SetParent(this);
  PlaceTextEditor();
  m->OnKeyDown = [this](void* Sender, WORD& Key, TShiftState Shift) { MemoEditKeyDown(Sender, Key, Shift); };
  // The memo's text and both format lists move into the control and are emptied in the record.
  // Until EndTextEdit takes them back, the control alone holds them.
  m->SetText(std::move(o.Text));
  o.Text.reset();
  m->SetTextFormat(std::move(o.TextFormat));
  o.TextFormat.clear();
  m->SetTextFormatRef(std::move(o.TextFormatRef));
  o.TextFormatRef.reset();
  // Init runs after the text and formats are in place, since it works on what the control holds.
  m->Init();
  m->Show();
  if (m->CanFocus()) m->SetFocus();
  if (OnActivateTextEdit) OnActivateTextEdit(this);
  if (OnTextEdit) OnTextEdit(this, fTextEditing, m);
}

void TVexlaneVect::EndTextEdit(bool Destroying) {
  // A handle out of range or an empty slot ends nothing.
  if (fTextEditing < 0 || fTextEditing >= int32_t(fObjHeap.size()) || !fObjHeap[size_t(fTextEditing)]) return;
  TVXVObject& o = *fObjHeap[size_t(fTextEditing)];
  // The text is committed only while the editor is parented here and visible; otherwise the method
  // returns without moving focus or reporting a change.
  if (o.Kind == vxkTEXT && fTextEdit->Parent() == this && fTextEdit->Visible()) {
    o.Text = VXUTF8ToUTF16(fTextEdit->Text());
    // The pixel width is turned back into object units by the zoom. For example, 200 px at zoom
    // 200 gives x2 = x1 + 100.
    if (!Destroying && o.TextAutoSize) o.x2 = o.x1 + int32_t(EditTextWidth() / (ZoomX() / 100));
    fTextEdit->OnChange = nullptr;
    fTextEdit->Hide();
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  } else if (o.Kind == vxkMEMO && fMemoEdit->Parent() == this && fMemoEdit->Visible()) {
    fMemoEdit->RemoveUnreferenced();
    // The height is read while the control still holds the text, before TakeText empties it.
    if (!Destroying && o.TextAutoSize) o.y2 = o.y1 + int32_t(fMemoEdit->ClientHeight() / (ZoomY() / 100));
    o.Text = fMemoEdit->TakeText();
    o.TextFormat = fMemoEdit->TakeTextFormat();
    o.TextFormatRef = fMemoEdit->TakeTextFormatRef();
    fMemoEdit->Hide();
    if (OnDeactivateTextEdit) OnDeactivateTextEdit(this);
  } else {
    return;
  }
  // During destruction, focus and the change notification are skipped, just as the auto-size step
  // above is.
  if (!Destroying) {
    if (CanFocus()) SetFocus();
    DoVectorialChanged();
  }
}

// The width is measured with the view canvas set to the editor's font. Without a canvas it is 0.
int32_t TVexlaneVect::EditTextWidth() {
  TCanvas* c = Canvas();
  if (!c) return 0;
  c->Font()->Assign(fTextEdit->Font());
  return c->TextWidth(fTextEdit->Text());
}

void TVexlaneVect::TextEditChange() {
  // Changes made while loading, or with no edit in progress, are ignored.
  if (fTextEditLoading || fTextEditing < 0) return;
  TVXVObject& o = *GetObjRecord(fTextEditing);
  if (!o.TextAutoSize) return;
  const int32_t w = EditTextWidth();
  TCanvas* c = Canvas();
  // One "M" of extra room is added to the object's box but not to the editor. For example, w = 120
  // and m = 10 at zoom 200 give x2 = x1 + 65.
  const int32_t m = c ? c->TextWidth("M") : 0;
  fTextEdit->SetWidth(w);
  o.x2 = o.x1 + int32_t((w + m) / (ZoomX() / 100));
  Update();
}

void TVexlaneVect::TextEditKeyDown(void* Sender, WORD& Key, TShiftState Shift) {
  // The application's handler runs first and may change or clear Key before it is tested here.
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_RETURN) {
    // Zeroing Key keeps the editor from also handling Enter or Escape.
    Key = 0;
    CancelInteracts();
    DoVectorialChanged();
  } else if (Key == VK_ESCAPE) {
    Key = 0;
    // The edit's own changes undone: the text it started with.
    fTextEditLoading = true;
    fTextEdit->SetText(VXUTF16ToUTF8(fTextEditOld));
    fTextEditLoading = false;
    CancelInteracts();
  }
}

void TVexlaneVect::MemoEditKeyDown(void* Sender, WORD& Key, TShiftState Shift) {
  // Enter is not intercepted here, so it reaches the rich-text control. Escape is consumed and
  // hands over to CancelInteracts; no earlier text is put back here.
  if (OnTextKeyDown) OnTextKeyDown(Sender, Key, Shift);
  if (Key == VK_ESCAPE) {
    Key = 0;
    CancelInteracts();
  }
}

void TVexlaneVect::PlaceTextEditor() {
  if (fTextEditing < 0 || fTextEditing >= int32_t(fObjHeap.size()) || !fObjHeap[size_t(fTextEditing)]) return;
  const TVXVObject& o = *fObjHeap[size_t(fTextEditing)];
  const TVXLayer* L = ObjLayer(o);
  // Corners map through the object's own layer when it has one, and through the view otherwise.
  auto mx = [&](int32_t x) { return L ? ConvXBmp2Scr(L, x) : XBmp2Scr(x); };
  auto my = [&](int32_t y) { return L ? ConvYBmp2Scr(L, y) : YBmp2Scr(y); };
  const int32_t left = mx(o.x1), top = my(o.y1);
  const int32_t width = mx(o.x2) - left, height = my(o.y2) - top;
  LOGFONTW lf{};
  if (o.LogFont) lf = *o.LogFont;
  if (o.Kind == vxkTEXT) {
    TVXEdit* e = fTextEdit.get();
    e->SetBounds(left, top, width, height);
    e->Font()->SetColor(o.PenColor);
    // A brush that is not solid shows the view background behind the text.
    e->SetColor(o.BrushStyle != bsSolid ? Background() : o.BrushColor);
    // A nonzero lfHeight is scaled by the zoom, so -16 at zoom 150 becomes -24. A zero lfHeight
    // uses the box's screen height instead.
    e->Font()->SetHeight(lf.lfHeight != 0 ? int32_t(lf.lfHeight * ZoomY() / 100) : height);
    e->Font()->SetName(FaceOf(lf));
    e->Font()->SetStyle(StylesOf(lf));
  } else if (o.Kind == vxkMEMO) {
    TVXTextControl* m = fMemoEdit.get();
    // One pixel is added to each side because the memo's box includes both edges, as MemoExtent
    // counts them.
    m->SetBounds(left, top, width + 1, height + 1);
    m->SetMarginLeft(o.MemoMarginLeft);
    m->SetMarginTop(o.MemoMarginTop);
    m->SetMarginRight(o.MemoMarginRight);
    m->SetMarginBottom(o.MemoMarginBottom);
    SetupMemoControl(*m, o);
    // The fonts set in SetupMemoControl keep their unscaled heights; the control applies the zoom.
    m->SetZoom(ZoomY() / 100);
    m->Update();
  }
}

// The editor and RenderMemo both set the control's look from the record through this method, so an
// edited memo and a drawn memo agree.
void TVexlaneVect::SetupMemoControl(TVXTextControl& m, const TVXVObject& o) {
  LOGFONTW lf{};
  if (o.LogFont) lf = *o.LogFont;
  m.DefaultFont()->SetName(FaceOf(lf));
  m.DefaultFont()->SetStyle(StylesOf(lf));
  m.DefaultFont()->SetColor(o.PenColor);
  m.DefaultFont()->SetHeight(lf.lfHeight);
  m.DefaultFontBrush()->SetColor(o.BrushColor);
  m.DefaultFontBrush()->SetStyle(o.MemoCharsBrushStyle);
  m.SetDefaultAlign(o.TextAlign);
  m.Brush()->SetColor(o.BrushColor);
  m.Brush()->SetStyle(o.BrushStyle);
  m.SetIsFontLocked(o.FontLocked);
  m.SetAutoSize(o.TextAutoSize);
  m.SetGlobalLineSpace(o.LineSpace);
  m.BorderPen()->SetColor(o.MemoBorderColor);
  m.BorderPen()->SetStyle(o.MemoBorderStyle);
  m.SetGlobalFixedHeight(o.MemoFixedHeight);
}

// A temporary control borrows the record's text and formats by move, paints them, and hands them
// back, so the record holds them again after the call.
void TVexlaneVect::RenderMemo(TVXVObject& o, TVXCanvas& C, int32_t X1, int32_t Y1, double Zoom, bool MaskMode) {
  TVXTextControl m(nullptr);
  m.SetText(std::move(o.Text));
  m.SetTextFormat(std::move(o.TextFormat));
  m.SetTextFormatRef(std::move(o.TextFormatRef));
  m.SetZoom(Zoom);
  m.SetMarginLeft(o.MemoMarginLeft);
  m.SetMarginTop(o.MemoMarginTop);
  m.SetMarginRight(o.MemoMarginRight);
  m.SetMarginBottom(o.MemoMarginBottom);
  SetupMemoControl(m, o);
  // In mask mode the default colours are forced and drawing goes to alpha.
  m.SetForceDefaultColors(MaskMode);
  m.SetIsDrawingAlpha(MaskMode);
  m.SetWriteFormattedString(fMemoWriteFormattedString == &o);
  m.Init();
  m.PaintTo(&C, X1, Y1, MemoExtent(o.x1, o.x2), MemoExtent(o.y1, o.y2));
  o.Text = m.TakeText();
  o.TextFormat = m.TakeTextFormat();
  o.TextFormatRef = m.TakeTextFormatRef();
  // The formatted string is kept only for the object that GetMemoFormattedString marked.
  if (fMemoWriteFormattedString == &o) fMemoFormattedString = m.FormattedString();
}

std::u16string TVexlaneVect::GetMemoFormattedString(int32_t hobj) {
  TVXVObject& o = *GetObjRecord(hobj);
  // A non-memo object returns an empty string, because the buffer is cleared first.
  fMemoFormattedString.clear();
  if (o.Kind == vxkMEMO) {
    const int32_t w = MemoExtent(o.x1, o.x2), h = MemoExtent(o.y1, o.y2);
    // The memo is painted at zoom 1 only to produce its formatted string. The bitmap is at least
    // 2×2 and one pixel larger than the box, so 64×64 gives 65×65.
    TBitmap scratch(std::max(2, w + 1), std::max(2, h + 1));
    TVXCanvas c(scratch.Canvas(), false, false);
    // The mark is set around the render and cleared after it, so ordinary drawing never writes the
    // string.
    fMemoWriteFormattedString = &o;
    RenderMemo(o, c, 0, 0, 1.0, false);
    fMemoWriteFormattedString = nullptr;
  }
  return fMemoFormattedString;
}

void TVexlaneVect::StretchTextRect(int32_t hobj) {
  TVXVObject& o = *GetObjRecord(hobj);
  // Only straight text with a font is resized. A curved text or one without a LogFont is left as
  // it is.
  if (o.Kind != vxkTEXT || o.CurvedLen() > 0 || !o.LogFont) return;
  HDC dc = GetDC(nullptr);
  LOGFONTW lf = *o.LogFont;
  static const uint8_t kQuality[] = {4, 5, 6, 0, 1, 3, 2};
  // The table follows the enum's order, giving the quality bytes listed by VXFontQualityByte. A
  // value past vxfqProof gives 0.
  lf.lfQuality = o.FontQuality <= vxfqProof ? kQuality[o.FontQuality] : 0;
  HFONT f = CreateFontIndirectW(&lf);
  HGDIOBJ old = SelectObject(dc, f);
  const std::string s = VXUTF16ToUTF8(o.Text.value_or(u""));
  SIZE sz{};
  GetTextExtentPoint32W(dc, s.c_str(), int(s.size()), &sz);
  // The old object is selected back before the font is deleted, because GDI must not delete a font
  // that is still selected into a DC.
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC(nullptr, dc);
  // The box becomes the text's extent in unzoomed pixels, from the top-left corner.
  o.x2 = o.x1 + sz.cx;
  o.y2 = o.y1 + sz.cy;
  Changed(hobj);
}

TVXMemoEditCharInfo* TVexlaneVect::MemoEditingGetCharInfo() {
  // The caller owns the returned object. Its fields keep their defaults unless a memo is being
  // edited in a visible editor.
  auto* info = new TVXMemoEditCharInfo();
  if (IsEditMode() && fMemoEdit->Visible()) {
    const TVXCharInfo& c = fMemoEdit->InsertingCharInfo();
    info->Font->SetName(c.name);
    info->Font->SetHeight(c.height);
    info->Font->SetStyle(c.style);
    info->Font->SetColor(c.color);
    info->Align = c.align;
  }
  return info;
}

void TVexlaneVect::MemoEditingSetCharInfo(TVXMemoEditCharInfo* Info) {
  if (!Info || !IsEditMode() || !fMemoEdit->Visible()) return;
  fMemoEdit->SetXFont(Info->Font.get());
  // The alignment is inserted only when it differs from the current one, which avoids a needless
  // insert.
  if (Info->Align != fMemoEdit->InsertingCharInfo().align) fMemoEdit->InsertAlign(Info->Align);
  fMemoEdit->Update();
  // Focus returns to the memo so typing goes on there after the character info is set.
  if (fMemoEdit->CanFocus()) fMemoEdit->SetFocus();
}

void TVexlaneVect::KeyDown(WORD& Key, TShiftState Shift) {
  if (Key == VK_ESCAPE) {
    // Escape has three cases: it finishes an automatic polyline, it ends only a text edit during a
    // manual polyline, and otherwise it cancels interactions.
    if (fInserting == vxkPOLYLINE && fPolylineEndingMode != vxemManual) {
      // Escape finishes the polyline being drawn.
      EndPolylineInsertion();
      Update();
    } else if (fInserting == vxkPOLYLINE) {
      // Only the program ends a polyline drawn in the manual mode.
      if (fTextEditing != -1) {
        EndTextEdit(false);
        fTextEditing = -1;
        Update();
      }
    } else {
      CancelInteracts();
    }
  } else if (Key == VK_F1 + 1 && Shift == 0 && SelObjectsCount() > 0) {
    const int32_t h = GetSelObjects(0);
    const TVXVObjectKind k = GetObjRecord(h)->Kind;
    if (k == vxkTEXT || k == vxkMEMO) {
      CancelInteracts();
      fTextEditing = h;
      StartTextEdit();
      Update();
    }
  }
  TVexlaneView::KeyDown(Key, Shift);
  // A single selected extended object sees the key too.
  if (Key != 0 && SelObjectsCount() == 1) {
    TVXVObject& o = *GetObjRecord(GetSelObjects(0));
    if (o.Kind == vxkEXTENDED && o.extendedObject.Ptr) o.extendedObject.Ptr->KeyDown(Key, Shift);
  }
}

// Answering WM_GETDLGCODE this way keeps a dialog from taking arrows and characters for
// navigation, so they reach the view.
void TVexlaneVect::WndProc(TMessage& Message) {
  if (Message.Msg == WM_GETDLGCODE) {
    Message.Result = DLGC_WANTARROWS | DLGC_WANTCHARS;
    return;
  }
  TVexlaneView::WndProc(Message);
}

void TVexlaneVect::WMSetFocus(TMessage& Message) {
  // The base handler runs first, then focus passes to the active editor so that keys go there.
  TVexlaneView::WMSetFocus(Message);
  if (fTextEditing < 0 || fTextEditing >= int32_t(fObjHeap.size()) || !fObjHeap[size_t(fTextEditing)]) return;
  const TVXVObjectKind k = fObjHeap[size_t(fTextEditing)]->Kind;
  if (k == vxkMEMO && fMemoEdit->Visible() && fMemoEdit->CanFocus())
    fMemoEdit->SetFocus();
  else if (k == vxkTEXT && fTextEdit->Visible() && fTextEdit->CanFocus())
    fTextEdit->SetFocus();
}
