// The compression control (IAMVideoCompression) of the graph layer's video
// compressors: a quality from 0 to 1 (a negative value restores the
// default) and a key-frame rate; the rest of the interface is not offered.
// A compressor derives from it and forwards IUnknown (VXDS_FORWARD_UNKNOWN).
#pragma once

#include <atomic>

#include "acquire/dshow_api.h"

class TVXDSVideoCompression : public IVXAMVideoCompression {
 public:
  static constexpr double kDefaultQuality = 0.75;
  HRESULT put_KeyFrameRate(LONG r) override {
    fKeyFrameRate = r;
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
    if (key) *key = 15;
    if (p) *p = 0;
    if (quality) *quality = kDefaultQuality;
    if (caps) *caps = 0x1 | 0x2;  // CompressionCaps_CanQuality | CanCrunch
    return S_OK;
  }
  HRESULT OverrideKeyFrame(LONG) override { return E_NOTIMPL; }
  HRESULT OverrideFrameSize(LONG, LONG) override { return E_NOTIMPL; }

 protected:
  ~TVXDSVideoCompression() = default;
  std::atomic<LONG> fKeyFrameRate{15};
  std::atomic<double> fQuality{kDefaultQuality};
};
