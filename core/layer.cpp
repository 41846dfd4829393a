/*
 * Represents one image layer: a bitmap, which the layer deletes when fFreeBitmapOnDestroy is set,
 * together with placement, visibility, magnification, rendering and identity settings. Assign
 * copies settings and pixels into this layer's own bitmap. Swap copies the other layer's pixels
 * here, frees them there, exchanges most settings and then tells the owners. SaveInfo writes a
 * length-prefixed record and can put a raw image after the fixed fields. LoadInfo reads it back
 * through a bounds-checked reader and changes the layer only after every fixed field has parsed,
 * so the two must keep the same field order.
 */
#include "core/layer.h"

#include "core/byteorder.h"

#include <cmath>
#include <cstring>
#include <random>

#include "core/bitmap.h"
#include "core/geometry.h"
#include "core/streams.h"

TVXLayerGUID VXNewLayerGUID() {
  // Each thread gets its own generator, seeded once from the system's random device, so no locking
  // is needed and threads never share a sequence.
  thread_local std::mt19937_64 gen{std::random_device{}()};
  TVXLayerGUID g;
  for (size_t i = 0; i < g.size(); i += 8) {
    const uint64_t r = gen();
    // Byte i+k takes bits 8k..8k+7 of the draw, so each 64-bit draw fills eight consecutive bytes,
    // low byte first.
    for (size_t k = 0; k < 8; ++k) g[i + k] = uint8_t(r >> (8 * k));
  }
  // Version 4 (random) in the platform's byte order.
  g[7] = uint8_t((g[7] & 0x0F) | 0x40);
  // The top two bits of byte 8 become binary 10, the RFC 4122 variant; its other six bits stay
  // random.
  g[8] = uint8_t((g[8] & 0x3F) | 0x80);
  return g;
}

// Starts with a new, empty bitmap of its own; whether the destructor deletes it follows
// fFreeBitmapOnDestroy.
TVXLayer::TVXLayer() : fBitmap(new TVXBitmap()), fGUID(VXNewLayerGUID()) {}

TVXLayer::TVXLayer(TVXBitmap* Bitmap) : fBitmap(Bitmap), fGUID(VXNewLayerGUID()) {}

// With JustAssign the template pointer itself is used. Otherwise a new bitmap takes only the
// template's location, size and pixel format, not its pixels, and stays empty when the template is
// null or empty.
TVXLayer::TVXLayer(TVXViewHost* Owner, TVXBitmap* TemplateBitmap, bool JustAssign)
    : fOwner(Owner), fGUID(VXNewLayerGUID()) {
  if (JustAssign) {
    fBitmap = TemplateBitmap;
  } else {
    fBitmap = new TVXBitmap();
    if (TemplateBitmap != nullptr && !TemplateBitmap->IsEmpty()) {
      fBitmap->SetLocation(TemplateBitmap->Location());
      fBitmap->Allocate(TemplateBitmap->Width(), TemplateBitmap->Height(), TemplateBitmap->PixelFormat());
    }
  }
}

TVXLayer::~TVXLayer() {
  if (fFreeBitmapOnDestroy) delete fBitmap;
}

void TVXLayer::SetBitmap(TVXBitmap* Value) {
  // Setting the pointer already held returns here, so a bitmap that is being kept is not deleted.
  if (Value == fBitmap) return;
  // The old bitmap is deleted only when this layer owns it; the new one is then owned under the
  // same flag.
  if (fFreeBitmapOnDestroy) delete fBitmap;
  fBitmap = Value;
}

void TVXLayer::SetUserData(const void* Data, int32_t Length) {
  // A null pointer or a length of 0 or less clears the user data instead of copying.
  if (Data == nullptr || Length <= 0) {
    fUserData.clear();
    return;
  }
  const auto* p = static_cast<const uint8_t*>(Data);
  fUserData.assign(p, p + Length);
}

void TVXLayer::SetCachedLayerMask(std::unique_ptr<TVXBitmap> Value) { fCachedLayerMask = std::move(Value); }

void TVXLayer::SetRotate(double Value) {
  // Whole multiples of 360 degrees, negative ones included, are stored as 0: 720 or -360 give 0,
  // while 90 or 360.5 are kept. NaN and infinities fail isfinite and are kept as given.
  if (std::isfinite(Value) && Value == std::trunc(Value) && std::fmod(Value, 360.0) == 0)
    fRotate = 0;
  else
    fRotate = Value;
}

int32_t TVXLayer::Width() const {
  // A non-zero resized size overrides the bitmap's own; 0 means not resized, and a layer with no
  // bitmap reports 0.
  if (fResizedWidth != 0) return fResizedWidth;
  return fBitmap ? fBitmap->Width() : 0;
}

int32_t TVXLayer::Height() const {
  if (fResizedHeight != 0) return fResizedHeight;
  return fBitmap ? fBitmap->Height() : 0;
}

void TVXLayer::SetDefaults() {
  // Resets display and placement state. The bitmap, GUID, owner, name, resample filter settings
  // and feathering are left as they are, and ownership of the current bitmap is switched on.
  fResizedWidth = fResizedHeight = 0;
  fRotate = 0;
  fCachedLayerMask.reset();
  fVisible = true;
  fVisibleBox = true;
  fTransparency = 255;
  fOpacity = 1.0;
  fPosX = fPosY = 0;
  fClientAreaBox = TRect{0, 0, 0, 0};
  fCropped = false;
  fLocked = false;
  fSelectable = true;
  fMagnify = TVXLayerMagnification{};
  fOperation = vxlNormal;
  fUserData.clear();
  fFreeBitmapOnDestroy = true;
  fIsMask = false;
  fDrawingInfo = TVXDrawingInfo{};
  fDrawOuter = false;
  fRotateCenterX = fRotateCenterY = 0.5;
}

void TVXLayer::Assign(const TVXLayer& Source) {
  // Copying onto itself returns at once. Pixels are copied into this layer's existing bitmap only
  // when both layers have one. The GUID, owner, rotation and its centre, drawing info, cached mask
  // and ownership flag stay this layer's own.
  if (&Source == this) return;
  fResizedWidth = Source.fResizedWidth;
  fResizedHeight = Source.fResizedHeight;
  if (fBitmap != nullptr && Source.fBitmap != nullptr) fBitmap->Assign(Source.fBitmap);
  fVisible = Source.fVisible;
  fVisibleBox = Source.fVisibleBox;
  fSelectable = Source.fSelectable;
  fTransparency = Source.fTransparency;
  fOpacity = Source.fOpacity;
  fPosX = Source.fPosX;
  fPosY = Source.fPosY;
  fClientAreaBox = Source.fClientAreaBox;
  fCropped = Source.fCropped;
  fLocked = Source.fLocked;
  fMagnify = Source.fMagnify;
  fOperation = Source.fOperation;
  fUserData = Source.fUserData;
  fResampleFilter = Source.fResampleFilter;
  fUseResampleFilter = Source.fUseResampleFilter;
  fName = Source.fName;
  fIsMask = Source.fIsMask;
  fDrawOuter = Source.fDrawOuter;
  fAlphaEdgeFeathering = Source.fAlphaEdgeFeathering;
}

void TVXLayer::Swap(TVXLayer& Other) {
  if (&Other == this) return;
  // Pixels move one way only: this bitmap gets a copy of the other's image, and the other's image
  // is then freed. The bitmap objects themselves stay with their layers.
  if (fBitmap != nullptr && Other.fBitmap != nullptr) {
    fBitmap->Assign(Other.fBitmap);
    Other.fBitmap->FreeImage(true);
  }
  std::swap(fResizedWidth, Other.fResizedWidth);
  std::swap(fResizedHeight, Other.fResizedHeight);
  std::swap(fVisible, Other.fVisible);
  std::swap(fVisibleBox, Other.fVisibleBox);
  std::swap(fSelectable, Other.fSelectable);
  std::swap(fTransparency, Other.fTransparency);
  std::swap(fOpacity, Other.fOpacity);
  std::swap(fPosX, Other.fPosX);
  std::swap(fPosY, Other.fPosY);
  std::swap(fCropped, Other.fCropped);
  std::swap(fLocked, Other.fLocked);
  VXExchangeMagnification(fMagnify, Other.fMagnify);
  std::swap(fOperation, Other.fOperation);
  std::swap(fUserData, Other.fUserData);
  std::swap(fResampleFilter, Other.fResampleFilter);
  std::swap(fUseResampleFilter, Other.fUseResampleFilter);
  std::swap(fName, Other.fName);
  std::swap(fIsMask, Other.fIsMask);
  std::swap(fDrawOuter, Other.fDrawOuter);
  std::swap(fFreeBitmapOnDestroy, Other.fFreeBitmapOnDestroy);
  std::swap(fGUID, Other.fGUID);
  std::swap(fAlphaEdgeFeathering, Other.fAlphaEdgeFeathering);
  // The image now lives in this layer's bitmap: an owner that showed the
  // other one's follows it.
  if (fOwner != nullptr) fOwner->LayerImageMoved(&Other, this);
  // The second owner is told only when it differs from the first, so a shared owner hears of the
  // move once.
  if (Other.fOwner != nullptr && Other.fOwner != fOwner) Other.fOwner->LayerImageMoved(&Other, this);
}

// ---------------------------------------------------------------------------
// The layer record

namespace {

using TRecordWriter = TVXByteWriter;

// Reads fields from an in-memory record. Every read passes through Take, which throws before a
// read would pass the end, so a short or damaged record fails instead of reading past the buffer.
class TRecordReader {
 public:
  TRecordReader(const uint8_t* p, size_t n) : fP(p), fLeft(n) {}
  const uint8_t* Take(size_t n) {
    if (n > fLeft) throw EVXException("Damaged layer record");
    const uint8_t* p = fP;
    fP += n;
    fLeft -= n;
    return p;
  }
  uint8_t U8() { return *Take(1); }
  bool Bool() { return U8() != 0; }
  int32_t I32() {
    const uint8_t* p = Take(4);
    // Little-endian: p[0] is the lowest byte. The value is built unsigned and converted last, so
    // the top bit becomes the sign and bytes FF FF FF FF give -1.
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
  }
  double F64() {
    const uint8_t* p = Take(8);
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= uint64_t(p[i]) << (8 * i);
    double v;
    std::memcpy(&v, &u, 8);
    return v;
  }
  size_t Left() const { return fLeft; }
  const uint8_t* Here() const { return fP; }

 private:
  const uint8_t* fP;
  size_t fLeft;
};

}  // namespace

void TVXLayer::SaveInfo(TStream* Stream, bool SaveBitmap) {
  // The fixed fields are built in memory first, and the image, if any, is written straight to the
  // stream after them. The total length is therefore only known afterwards, and the stream must
  // allow seeking back.
  TRecordWriter w;
  // The length counts these four bytes too; LoadInfo subtracts them.
  w.I32(0);  // length, patched below
  w.Bytes(fGUID.data(), fGUID.size());
  w.I32(fResizedWidth);
  w.I32(fResizedHeight);
  w.U8(fVisible);
  w.U8(fVisibleBox);
  w.U8(fSelectable);
  w.I32(fTransparency);
  w.F64(fOpacity);
  w.I32(fPosX);
  w.I32(fPosY);
  w.I32(fClientAreaBox.Left);
  w.I32(fClientAreaBox.Top);
  w.I32(fClientAreaBox.Right);
  w.I32(fClientAreaBox.Bottom);
  w.U8(fCropped);
  w.U8(fLocked);
  w.U8(fMagnify.Enabled);
  // Zero padding; LoadInfo skips exactly these 7 bytes and the 6 after Source, so their sizes must
  // match there.
  w.Zeros(7);
  w.F64(fMagnify.Rate);
  w.U8(uint8_t(fMagnify.Style));
  w.U8(uint8_t(fMagnify.Source));
  w.Zeros(6);
  w.U8(uint8_t(fOperation));
  // A layer without user data writes 0, so that the record matches its
  // length field.
  w.I32(int32_t(fUserData.size()));
  if (!fUserData.empty()) w.Bytes(fUserData.data(), fUserData.size());
  w.U8(uint8_t(fResampleFilter));
  w.U8(fUseResampleFilter);
  w.I32(int32_t(fName.size()));
  w.Bytes(fName.data(), fName.size());
  w.U8(fIsMask);
  w.U8(fDrawOuter);
  w.F64(fRotate);
  w.F64(fRotateCenterX);
  w.F64(fRotateCenterY);
  w.I32(fAlphaEdgeFeathering);
  const bool withImage = SaveBitmap && fBitmap != nullptr;
  // The flag tells LoadInfo whether raw image bytes follow; a null bitmap writes 0 even when
  // SaveBitmap is true.
  w.U8(withImage);
  const int64_t start = Stream->Position();
  Stream->WriteBuffer(w.b.data(), int64_t(w.b.size()));
  if (withImage) fBitmap->SaveRAWToBufferOrStream(nullptr, Stream, false);
  const int64_t end = Stream->Position();
  const int64_t length = end - start;
  // The length field holds 32 bits, so a record longer than INT32_MAX bytes cannot be described.
  if (length > INT32_MAX) throw EVXException("The layer is too large for its record");
  uint8_t len[4];
  for (int i = 0; i < 4; ++i) len[i] = uint8_t(uint32_t(length) >> (8 * i));
  Stream->SetPosition(start);
  Stream->WriteBuffer(len, 4);
  Stream->SetPosition(end);
}

void TVXLayer::LoadInfo(TStream* Stream) {
  const int64_t start = Stream->Position();
  const int64_t available = Stream->Size() - start;
  uint8_t head[4];
  if (available < 4 || Stream->Read(head, 4) != 4) throw EVXException("Damaged layer record");
  const int64_t length =
      int64_t(uint32_t(head[0]) | (uint32_t(head[1]) << 8) | (uint32_t(head[2]) << 16) | (uint32_t(head[3]) << 24));
  // The length includes its own four bytes, so a value below 4 cannot be valid; it may not exceed
  // the bytes left in the stream either.
  if (length < 4 || length > available) throw EVXException("Damaged layer record");
  std::vector<uint8_t> rec(size_t(length - 4));
  Stream->ReadBuffer(rec.data(), int64_t(rec.size()));
  TRecordReader r(rec.data(), rec.size());

  TVXLayerGUID guid;
  std::memcpy(guid.data(), r.Take(guid.size()), guid.size());
  const int32_t rw = r.I32(), rh = r.I32();
  const bool visible = r.Bool(), visibleBox = r.Bool(), selectable = r.Bool();
  const int32_t transparency = r.I32();
  const double opacity = r.F64();
  const int32_t px = r.I32(), py = r.I32();
  TRect box;
  box.Left = r.I32();
  box.Top = r.I32();
  box.Right = r.I32();
  box.Bottom = r.I32();
  const bool cropped = r.Bool(), locked = r.Bool();
  TVXLayerMagnification mag;
  mag.Enabled = r.Bool();
  r.Take(7);
  mag.Rate = r.F64();
  const uint8_t style = r.U8(), source = r.U8();
  // Out-of-range codes fall back: a style above vxmEllipse becomes vxmRectangle, and a source
  // above vxmCanvas becomes vxmCanvas.
  mag.Style = style <= uint8_t(vxmEllipse) ? TVXMagnifyStyle(style) : vxmRectangle;
  mag.Source = source <= uint8_t(vxmCanvas) ? TVXMagnifySource(source) : vxmCanvas;
  r.Take(6);
  const uint8_t op = r.U8();
  const int32_t userLen = r.I32();
  // A negative length is refused before the size_t cast, which would turn it into a huge count.
  if (userLen < 0 || size_t(userLen) > r.Left()) throw EVXException("Damaged layer record");
  const uint8_t* user = r.Take(size_t(userLen));
  std::vector<uint8_t> userData(user, user + userLen);
  const uint8_t filter = r.U8();
  const bool useFilter = r.Bool();
  const int32_t nameLen = r.I32();
  if (nameLen < 0 || size_t(nameLen) > r.Left()) throw EVXException("Damaged layer record");
  const uint8_t* name = r.Take(size_t(nameLen));
  const bool isMask = r.Bool(), drawOuter = r.Bool();
  const double rotate = r.F64(), rcx = r.F64(), rcy = r.F64();
  const int32_t feather = r.I32();
  const bool withImage = r.Bool();

  // Everything read: the layer takes it.
  fGUID = guid;
  fResizedWidth = rw;
  fResizedHeight = rh;
  fVisible = visible;
  fVisibleBox = visibleBox;
  fSelectable = selectable;
  fTransparency = transparency;
  fOpacity = opacity;
  fPosX = px;
  fPosY = py;
  fClientAreaBox = box;
  fCropped = cropped;
  fLocked = locked;
  fMagnify = mag;
  // Unknown operation or filter codes become vxlNormal and rfNone.
  fOperation = op < VXRenderOperationCount ? TVXRenderOperation(op) : vxlNormal;
  fUserData = std::move(userData);
  fResampleFilter = filter < VXResampleFilterCount ? TResampleFilter(filter) : rfNone;
  fUseResampleFilter = useFilter;
  fName.assign(reinterpret_cast<const char*>(name), size_t(nameLen));
  fIsMask = isMask;
  fDrawOuter = drawOuter;
  fRotate = rotate;
  fRotateCenterX = rcx;
  fRotateCenterY = rcy;
  fAlphaEdgeFeathering = feather;
  // The image takes the rest of the record, as counted by the length field. When the record
  // carries an image but the layer has no bitmap, those bytes are skipped by the seek below. A
  // failed load throws after the settings above are already taken.
  if (withImage && fBitmap != nullptr) {
    if (!fBitmap->LoadRAWFromBufferOrStream(r.Here(), nullptr, int64_t(r.Left())))
      throw EVXException("Damaged layer record");
  }
  // Seeks past the whole declared record, so trailing bytes this reader does not parse are skipped
  // and the next record starts in place.
  Stream->SetPosition(start + length);
}
