/*
 * Implements TVXViewHost in memory, so processing tests can drive a component against a viewer
 * without a window. The calls that go through Note are recorded by name in log, for Count to
 * tally. Its state is public fields the test sets directly: layers (layer 0's bitmap is the
 * image), the mask and selected flag, poly, zoom and offsets for coordinate mapping, and plain
 * integers that the stream methods write and read in place of real layer and object data.
 * Registered bitmap-change handlers are kept by handle; ReplaceBitmap calls them with false, and
 * AnnounceDestruction calls them with true and then sets gone.
 */
#pragma once
// A viewer host for the processing tests: a bitmap, a 1- or 8-bit selection
// mask with a polygon, layers with GUIDs, vector objects, and a log of the
// calls the component makes. After AnnounceDestruction every further call
// fails the test.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/mask.h"
#include "core/streams.h"
#include "core/viewhost.h"
#include "gui/component.h"

class TFakeViewHost : public TComponent, public TVXViewHost {
 public:
  struct Layer {
    std::unique_ptr<TVXBitmap> bitmap;
    TVXLayerGUID guid{};
    int32_t property = 0;  // stands for the layer's properties
  };

  // Seeds one layer with an empty bitmap and the GUID of seed 1, so Image always has a layer 0.
  explicit TFakeViewHost(TVXViewHostKind Kind = vxvhImageView) : kind(Kind) {
    layers.push_back(Layer{std::make_unique<TVXBitmap>(), MakeGUID(1), 0});
  }

  // The image is layer 0's bitmap.
  TVXBitmap* Image() { return layers[0].bitmap.get(); }

  // A selection of the image's size.
  TVXMask* NewMask(int32_t bpp) {
    // Replaces any earlier mask. The size follows the image at call time, so the image's size must
    // be set first.
    mask = std::make_unique<TVXMask>();
    mask->AllocateBits(Image()->Width(), Image()->Height(), bpp);
    selected = true;
    return mask.get();
  }

  static TVXLayerGUID MakeGUID(uint8_t seed) {
    TVXLayerGUID g{};
    // Byte i is seed × 17 + i, truncated to 8 bits; seed 1 gives 17, 18, 19 and so on. 17 is odd,
    // so different seed bytes give different GUIDs.
    for (size_t i = 0; i < g.size(); ++i) g[i] = uint8_t(seed * 17 + i);
    return g;
  }

  // Calls every registered handler as a viewer being destroyed does.
  void AnnounceDestruction() {
    // Iterates over a copy because a handler may remove its own registration, which would erase
    // from the map during the loop.
    auto copy = handlers;
    for (auto& [h, reg] : copy) reg.first(reg.second, true);
    // gone is set only after the handlers ran, so calls they make while tearing down are still
    // allowed.
    gone = true;
  }
  // Replaces layer 0's bitmap object and tells the registered components.
  void ReplaceBitmap(std::unique_ptr<TVXBitmap> b) {
    layers[0].bitmap = std::move(b);
    auto copy = handlers;
    for (auto& [h, reg] : copy) reg.first(reg.second, false);
  }
  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : log) n += c == call;
    return n;
  }

  // ---- TVXViewHost ----
  TVXViewHostKind HostKind() const override { return kind; }
  // Each logged override notes the call first, then answers through the comma operator.
  TVXBitmap* VXBitmap() override { return Note("VXBitmap"), Image(); }
  TColor Background() const override { return Note("Background"), background; }
  void SetBackground(TColor Value) override { Note("SetBackground"), background = Value; }
  int32_t DpiX() const override { return Note("DpiX"), 150; }
  int32_t DpiY() const override { return Note("DpiY"), 120; }
  void Update() override { Note("Update"); }
  void ImageChange() override { Note("ImageChange"); }
  void* RegisterBitmapChangeEvent(TVXBitmapChangeEvent Handler, void* Owner) override {
    Note("Register");
    // Handles are increasing integers starting at 1, so a handle is never null.
    void* h = reinterpret_cast<void*>(++nextHandle);
    handlers[h] = {std::move(Handler), Owner};
    return h;
  }
  void RemoveBitmapChangeEvent(void* Handle) override {
    Note("Remove");
    handlers.erase(Handle);
  }
  void LockPaint() override { Note("LockPaint"), ++paintLock; }
  int32_t UnLockPaint() override {
    Note("UnLockPaint");
    // The lock depth never goes below 0. The remaining depth is returned.
    if (paintLock > 0) --paintLock;
    return paintLock;
  }
  bool LegacyBitmap() const override { return Note("LegacyBitmap"), legacy; }
  void SetLegacyBitmap(bool Value) override { Note("SetLegacyBitmap"), legacy = Value; }
  // The screen is the bitmap zoomed by zoom per cent and moved by the offsets.
  int32_t XBmp2Scr(int32_t x) const override { return Note("XBmp2Scr"), scrOffsetX + int32_t(x * zoom / 100); }
  int32_t YBmp2Scr(int32_t y) const override { return Note("YBmp2Scr"), scrOffsetY + int32_t(y * zoom / 100); }
  // The inverse of XBmp2Scr with integer truncation. For example, with zoom 200 and offset 10,
  // bitmap x = 5 maps to 20 and back to 5.
  int32_t XScr2Bmp(int32_t x) const override { return Note("XScr2Bmp"), int32_t((x - scrOffsetX) * 100 / zoom); }
  int32_t YScr2Bmp(int32_t y) const override { return Note("YScr2Bmp"), int32_t((y - scrOffsetY) * 100 / zoom); }
  TVXSelectionBase SelectionBase() const override { return Note("SelectionBase"), selectionBase; }
  double ZoomX() const override { return Note("ZoomX"), zoom; }
  void UpdateRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override {
    Note("UpdateRect");
    updateRects.push_back(TRect{x1, y1, x2, y2});
  }
  TVXMask* SelectionMask() override { return Note("SelectionMask"), mask.get(); }
  bool Selected() const override { return Note("Selected"), selected; }
  // The polygon calls are not noted and stay allowed after destruction.
  const TPoint* PolySelPoints() const override { return poly.empty() ? nullptr : poly.data(); }
  int32_t PolySelCount() const override { return int32_t(poly.size()); }
  // The selection as width, height, depth and one value a pixel.
  void SaveSelectionToStream(TStream* Stream) override {
    Note("SaveSelection");
    // Without a mask, the header is all zeros and no pixels follow.
    int32_t head[3] = {mask ? mask->Width() : 0, mask ? mask->Height() : 0, mask ? mask->BitsPerPixel() : 0};
    Stream->WriteBuffer(head, sizeof head);
    for (int32_t y = 0; y < head[1]; ++y)
      for (int32_t x = 0; x < head[0]; ++x) {
        // An 8-bit mask keeps the pixel's value; other depths store 1 for any set pixel.
        const uint8_t v = mask->GetPixel(x, y) ? (head[2] == 8 ? uint8_t(mask->GetPixel(x, y)) : 1) : 0;
        Stream->WriteBuffer(&v, 1);
      }
  }
  bool LoadSelectionFromStream(TStream* Stream, TVXResizeSelMode Mode) override {
    Note("LoadSelection");
    EXPECT_EQ(Mode, vxrsMoveToAdapt);
    int32_t head[3];
    Stream->ReadBuffer(head, sizeof head);
    mask = std::make_unique<TVXMask>();
    mask->AllocateBits(head[0], head[1], head[2]);
    for (int32_t y = 0; y < head[1]; ++y)
      for (int32_t x = 0; x < head[0]; ++x) {
        uint8_t v;
        Stream->ReadBuffer(&v, 1);
        if (v) mask->SetPixel(x, y, head[2] == 8 ? v : 1);
      }
    // Brings the mask's bounding rectangle in step after the pixels are written.
    mask->SyncRect();
    return true;
  }
  int32_t LayersCurrent() const override { return Note("LayersCurrent"), current; }
  int32_t LayersCount() const override { return int32_t(layers.size()); }
  TVXBitmap* LayerBitmap(int32_t Index) override {
    Note("LayerBitmap");
    return Index >= 0 && Index < int32_t(layers.size()) ? layers[size_t(Index)].bitmap.get() : nullptr;
  }
  TVXLayerGUID LayerGUID(int32_t Index) const override { return layers.at(size_t(Index)).guid; }
  // Record: length, GUID, property, and with FullBitmap the bitmap's raw dump.
  void LayerSaveInfo(int32_t Index, TStream* Stream, bool FullBitmap) override {
    Note("LayerSaveInfo");
    const Layer& l = layers.at(size_t(Index));
    TMemoryStream body;
    body.WriteBuffer(l.guid.data(), 16);
    body.WriteBuffer(&l.property, 4);
    if (FullBitmap) l.bitmap->SaveRAWToBufferOrStream(nullptr, &body, false);
    // The length counts its own 4 bytes: 4 + 16 + 4 = 24 without a bitmap. So LayerLoadInfo reads
    // a bitmap only when the length exceeds 24.
    const uint32_t length = uint32_t(body.Size() + 4);
    Stream->WriteBuffer(&length, 4);
    body.SetPosition(0);
    Stream->CopyFrom(&body, body.Size());
  }
  void LayerLoadInfo(int32_t Index, TStream* Stream) override {
    Note("LayerLoadInfo");
    Layer& l = layers.at(size_t(Index));
    const int64_t start = Stream->Position();
    uint32_t length;
    Stream->ReadBuffer(&length, 4);
    Stream->ReadBuffer(l.guid.data(), 16);
    Stream->ReadBuffer(&l.property, 4);
    if (length > 24) l.bitmap->LoadRAWFromBufferOrStream(nullptr, Stream);
    // Jumps to the record's end whatever the bitmap read consumed, so the next record starts at
    // the right place.
    Stream->SetPosition(start + length);
  }
  void LayersSaveToStream(TStream* Stream, int32_t Mode) override {
    Note("LayersSaveToStream");
    // Each stream call checks the Mode or index the component is expected to pass.
    EXPECT_EQ(Mode, -2);
    for (const Layer& l : layers) Stream->WriteBuffer(&l.property, 4);
  }
  bool LayersLoadFromStream(TStream* Stream) override {
    Note("LayersLoadFromStream");
    for (Layer& l : layers) Stream->ReadBuffer(&l.property, 4);
    return true;
  }
  void SaveToStreamVXV(TStream* Stream, int32_t ObjectIndex) override {
    Note("SaveToStreamVXV");
    EXPECT_EQ(ObjectIndex, -3);
    Stream->WriteBuffer(&objects, 4);
  }
  void LoadFromStreamVXV(TStream* Stream, int32_t ObjectIndex) override {
    Note("LoadFromStreamVXV");
    EXPECT_EQ(ObjectIndex, 0);
    Stream->ReadBuffer(&objects, 4);
  }
  void SaveToStreamAll(TStream* Stream, int32_t ObjectIndex) override {
    Note("SaveToStreamAll");
    EXPECT_EQ(ObjectIndex, -1);
    Stream->WriteBuffer(&objects, 4);
    for (const Layer& l : layers) Stream->WriteBuffer(&l.property, 4);
  }
  bool LoadFromStreamAll(TStream* Stream) override {
    Note("LoadFromStreamAll");
    Stream->ReadBuffer(&objects, 4);
    for (Layer& l : layers) Stream->ReadBuffer(&l.property, 4);
    return true;
  }

  TVXViewHostKind kind;
  std::vector<Layer> layers;
  int32_t current = 0;
  std::unique_ptr<TVXMask> mask;
  bool selected = false;
  std::vector<TPoint> poly;
  TColor background = 0;
  bool legacy = false;
  int32_t paintLock = 0;
  int32_t objects = 0;  // stands for the vector objects
  int32_t scrOffsetX = 0, scrOffsetY = 0;
  double zoom = 100;
  TVXSelectionBase selectionBase = vxsbBitmap;
  std::vector<TRect> updateRects;  // the rectangles asked to repaint
  // mutable because const overrides also log through Note.
  mutable std::vector<std::string> log;
  // Maps each handle to its handler and the owner passed back to it. The handler's flag is true on
  // destruction and false on a bitmap swap.
  std::map<void*, std::pair<TVXBitmapChangeEvent, void*>> handlers;
  bool gone = false;

 private:
  void Note(const char* call) const {
    // After AnnounceDestruction, every noted call adds a test failure but is still logged.
    if (gone) ADD_FAILURE() << "the component called " << call << " on a destroyed viewer";
    log.push_back(call);
  }
  intptr_t nextHandle = 0;
};
