// The compression control (IAMVideoCompression) of the graph layer's video
// compressors: a quality from 0 to 1 and a key-frame rate (frames from one
// key frame to the next, 0 for the first frame only; a negative quality or
// rate restores the default); the rest of the interface is not offered.
// A compressor derives from it and forwards IUnknown (VXDS_FORWARD_UNKNOWN).
#pragma once

#include <atomic>

#include "acquire/dshow_api.h"

class TVXDSVideoCompression : public IVXAMVideoCompression {
 public:
  static constexpr double kDefaultQuality = 0.75;
  static constexpr LONG kDefaultKeyFrameRate = 15;
  HRESULT put_KeyFrameRate(LONG r) override {
    fKeyFrameRate = r < 0 ? kDefaultKeyFrameRate : r;
    return S_OK;
  }
  HRESULT get_KeyFrameRate(LONG* r) override {
    if (!r) return E_POINTER;
    *r = fKeyFrameRate;
    return S_OK;
  }
  HRESULT put_PFramesPerKeyFrame(LONG) override { return E_NOTIMPL; }
  HRESULT get_PFramesPerKeyFrame(LONG*) override { return E_NOTIMPL; }
  HRESULT put_Quality(double q) override {
    if (q > 1) return E_INVALIDARG;
    fQuality = q < 0 ? kDefaultQuality : q;
    return S_OK;
  }
  HRESULT get_Quality(double* q) override {
    if (!q) return E_POINTER;
    *q = fQuality;
    return S_OK;
  }
  HRESULT put_WindowSize(uint64_t) override { return E_NOTIMPL; }
  HRESULT get_WindowSize(uint64_t*) override { return E_NOTIMPL; }
  HRESULT GetInfo(LPWSTR, int*, LPWSTR, int*, LONG* key, LONG* p, double* quality, LONG* caps) override {
    if (key) *key = kDefaultKeyFrameRate;
    if (p) *p = 0;
    if (quality) *quality = kDefaultQuality;
    if (caps) *caps = 0x1 | 0x2;  // CompressionCaps_CanQuality | CanCrunch
    return S_OK;
  }
  HRESULT OverrideKeyFrame(LONG) override { return E_NOTIMPL; }
  HRESULT OverrideFrameSize(LONG, LONG) override { return E_NOTIMPL; }

 protected:
  ~TVXDSVideoCompression() = default;
  std::atomic<LONG> fKeyFrameRate{kDefaultKeyFrameRate};
  std::atomic<double> fQuality{kDefaultQuality};
};
