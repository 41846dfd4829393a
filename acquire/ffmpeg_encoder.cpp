// Encoding through FFmpeg.
#include "acquire/ffmpeg_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "winui/ffmpeg_api.h"

namespace {

// Pixel formats the scaler gives an encoder, in order of preference.
const AVPixelFormat kPixelFormats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGR24,  AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,
                                       AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_RGB24,   AV_PIX_FMT_BGRA,
                                       AV_PIX_FMT_RGBA,    AV_PIX_FMT_YUYV422, AV_PIX_FMT_UYVY422,  AV_PIX_FMT_NV12,
                                       AV_PIX_FMT_GRAY8,   AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV411P};
const AVSampleFormat kSampleFormats[] = {AV_SAMPLE_FMT_S16,  AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP, AV_SAMPLE_FMT_FLT,
                                         AV_SAMPLE_FMT_S32,  AV_SAMPLE_FMT_S32P, AV_SAMPLE_FMT_U8,   AV_SAMPLE_FMT_U8P,
                                         AV_SAMPLE_FMT_DBL,  AV_SAMPLE_FMT_DBLP};

int64_t To100ns(int64_t v, AVRational tb) { return int64_t(std::llrint(double(v) * tb.num * 1e7 / tb.den)); }

// One 16-bit sample as the encoder's format wants it.
void PutSample(AVSampleFormat f, uint8_t* at, int16_t v) {
  switch (f) {
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      std::memcpy(at, &v, 2);
      break;
    case AV_SAMPLE_FMT_FLT:
    case AV_SAMPLE_FMT_FLTP: {
      const float x = float(v) / 32768.0f;
      std::memcpy(at, &x, 4);
      break;
    }
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP: {
      const double x = double(v) / 32768.0;
      std::memcpy(at, &x, 8);
      break;
    }
    case AV_SAMPLE_FMT_S32:
    case AV_SAMPLE_FMT_S32P: {
      const int32_t x = int32_t(uint32_t(int32_t(v)) << 16);
      std::memcpy(at, &x, 4);
      break;
    }
    default:  // unsigned 8 bits
      *at = uint8_t((v >> 8) + 128);
      break;
  }
}

int SampleBytes(AVSampleFormat f) {
  switch (f) {
    case AV_SAMPLE_FMT_U8:
    case AV_SAMPLE_FMT_U8P:
      return 1;
    case AV_SAMPLE_FMT_S16:
    case AV_SAMPLE_FMT_S16P:
      return 2;
    case AV_SAMPLE_FMT_DBL:
    case AV_SAMPLE_FMT_DBLP:
      return 8;
    default:
      return 4;
  }
}

bool Planar(AVSampleFormat f) {
  return f == AV_SAMPLE_FMT_U8P || f == AV_SAMPLE_FMT_S16P || f == AV_SAMPLE_FMT_S32P || f == AV_SAMPLE_FMT_FLTP ||
         f == AV_SAMPLE_FMT_DBLP;
}

bool Holds(const TVXFFmpegApi* f, AVCodecID Id) {
  for (const char* name : {"avi", "asf"})
    if (const AVOutputFormat* of = f->av_guess_format(name, nullptr, nullptr))
      if (f->avformat_query_codec(of, Id, FF_COMPLIANCE_NORMAL) == 1) return true;
  return false;
}

// Key frames so far apart that only the first is one (encoders that cap
// the distance make it their longest).
constexpr int kFirstKeyFrameOnly = 1 << 30;

bool FullRange(AVCodecID Id) { return Id == AV_CODEC_ID_MJPEG || Id == AV_CODEC_ID_LJPEG; }

// A planar YUV format's full-range twin (the scaler's way to fill the full
// range), or the format itself.
AVPixelFormat FullRangeFormat(AVPixelFormat Format) {
  switch (Format) {
    case AV_PIX_FMT_YUV420P: return AV_PIX_FMT_YUVJ420P;
    case AV_PIX_FMT_YUV422P: return AV_PIX_FMT_YUVJ422P;
    case AV_PIX_FMT_YUV444P: return AV_PIX_FMT_YUVJ444P;
    default: return Format;
  }
}

bool PlanarYuv(AVPixelFormat Format) {
  return FullRangeFormat(Format) != Format || Format == AV_PIX_FMT_YUVJ420P || Format == AV_PIX_FMT_YUVJ422P ||
         Format == AV_PIX_FMT_YUVJ444P;
}

bool TakesRate(const AVCodec* c, int Rate) {
  if (!c->supported_samplerates) return true;
  for (const int* r = c->supported_samplerates; *r; ++r)
    if (*r == Rate) return true;
  return false;
}

bool IsOpenMax(const char* Name) {
  const size_t n = std::strlen(Name);
  return n > 4 && std::strcmp(Name + n - 4, "_omx") == 0;
}

}  // namespace

int TVXFFmpegEncoder::InputFormat(const AVCodec* Codec, bool Video) {
  if (Video) {
    if (!Codec->pix_fmts) return AV_PIX_FMT_YUV420P;
    // JPEG's colours span the full range (its encoders take limited-range
    // YUV only as a non-standard extension): its first planar YUV format,
    // filled over the full range.
    if (FullRange(Codec->id))
      for (const AVPixelFormat* p = Codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (PlanarYuv(*p)) return *p;
    for (AVPixelFormat want : kPixelFormats)
      for (const AVPixelFormat* p = Codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == want) return want;
    return -1;
  }
  if (!Codec->sample_fmts) return AV_SAMPLE_FMT_S16;
  for (AVSampleFormat want : kSampleFormats)
    for (const AVSampleFormat* p = Codec->sample_fmts; *p != AV_SAMPLE_FMT_NONE; ++p)
      if (*p == want) return want;
  return -1;
}

std::vector<TVXFFmpegEncoder::TInfo> TVXFFmpegEncoder::List(bool Video) {
  std::vector<TInfo> out;
  const TVXFFmpegApi* f = VXFFmpeg();
  if (!f) return out;
  void* it = nullptr;
  while (const AVCodec* c = f->av_codec_iterate(&it)) {
    if (!f->av_codec_is_encoder(c) || c->type != (Video ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO)) continue;
    // Encoders of hardware, and those that may be backed by it (Intel's
    // Quick Sync ones), are not offered: they open only on that hardware,
    // and a failed open of a Quick Sync encoder loses its frame queue.
    if (c->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID)) continue;
    // OpenMAX IL encoders hand the frames to a vendor's hardware core; FFmpeg
    // does not mark them as hardware, but they never open without one.
    if (IsOpenMax(c->name)) continue;
    // SVT-AV1 never returns from closing (or ending) a stream it was given
    // no frame of, as a compressor's encoder is when its settings change or
    // the graph is built and taken down without running.
    if (std::strcmp(c->name, "libsvtav1") == 0) continue;
    if (InputFormat(c, Video) < 0 || !Holds(f, c->id)) continue;
    if (!Video && !TakesRate(c, 44100)) continue;
    out.push_back({c->name, c->long_name && *c->long_name ? c->long_name : c->name});
  }
  return out;
}

// The bit rate, the quality and the encoder's own options into its context
// before it opens; false when it refuses an option.
bool TVXFFmpegEncoder::Apply(AVCodecContext* Context, const TVXEncoderSettings& Settings) {
  const TVXFFmpegApi* f = VXFFmpeg();
  if (Settings.BitRate > 0) {
    Context->bit_rate = Settings.BitRate;
  } else if (Settings.Quality >= 0 && Context->codec_type == AVMEDIA_TYPE_VIDEO) {
    const double q = std::min(Settings.Quality, 1.0);
    if (const AVOption* crf = RateFactor(Context->codec)) {
      // The rate factor's usual scale: 0 (lossless) to 51.
      const double v = std::clamp(std::nearbyint((1 - q) * 51), std::max(crf->min, 0.0), crf->max);
      if (f->av_opt_set_double(Context->priv_data, crf->name, v, 0) < 0) return false;
    } else {
      Context->flags |= AV_CODEC_FLAG_QSCALE;
      Context->global_quality = int(FF_QP2LAMBDA * (31 - 30 * q));
    }
  }
  for (const auto& [name, value] : Settings.Options)
    if (!Context->priv_data || f->av_opt_set_double(Context->priv_data, name.c_str(), value, 0) < 0) return false;
  return true;
}

std::unique_ptr<TVXFFmpegEncoder> TVXFFmpegEncoder::OpenVideo(const std::string& Codec, int Width, int Height,
                                                              int64_t FrameTime, const TVXEncoderSettings& Settings,
                                                              bool GlobalHeader) {
  const TVXFFmpegApi* f = VXFFmpeg();
  if (!f || Width <= 0 || Height <= 0) return nullptr;
  const AVCodec* c = f->avcodec_find_encoder_by_name(Codec.c_str());
  const int format = c ? InputFormat(c, true) : -1;
  if (format < 0) return nullptr;
  std::unique_ptr<TVXFFmpegEncoder> e(new TVXFFmpegEncoder);
  e->fVideo = true;
  e->fCtx = f->avcodec_alloc_context3(c);
  if (!e->fCtx) return nullptr;
  AVCodecContext* x = e->fCtx;
  x->width = Width;
  x->height = Height;
  x->pix_fmt = AVPixelFormat(format);
  if (FullRange(c->id)) x->color_range = AVCOL_RANGE_JPEG;
  // Frames per second in thousandths, as a reduced fraction.
  const int64_t milli = std::max<int64_t>(1, std::llrint(1e10 / double(FrameTime > 0 ? FrameTime : 400000)));
  const int64_t g = std::gcd(milli, int64_t(1000));
  x->time_base = AVRational{int(1000 / g), int(milli / g)};
  x->framerate = AVRational{x->time_base.den, x->time_base.num};
  x->gop_size = Settings.KeyFrameRate > 0 ? Settings.KeyFrameRate : kFirstKeyFrameOnly;
  x->thread_count = 1;
  if (GlobalHeader) x->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (!Apply(x, Settings) || f->avcodec_open2(x, c, nullptr) < 0) return nullptr;
  e->fSws = f->sws_getContext(Width, Height, AV_PIX_FMT_BGR24, Width, Height,
                              x->color_range == AVCOL_RANGE_JPEG ? FullRangeFormat(x->pix_fmt) : x->pix_fmt,
                              SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!e->fSws) return nullptr;
  return e;
}

std::unique_ptr<TVXFFmpegEncoder> TVXFFmpegEncoder::OpenAudio(const std::string& Codec, int Rate, int Channels,
                                                              const TVXEncoderSettings& Settings, bool GlobalHeader) {
  const TVXFFmpegApi* f = VXFFmpeg();
  if (!f || Rate <= 0 || Channels < 1 || Channels > 8) return nullptr;
  const AVCodec* c = f->avcodec_find_encoder_by_name(Codec.c_str());
  const int format = c ? InputFormat(c, false) : -1;
  if (format < 0 || !TakesRate(c, Rate)) return nullptr;
  std::unique_ptr<TVXFFmpegEncoder> e(new TVXFFmpegEncoder);
  e->fCtx = f->avcodec_alloc_context3(c);
  if (!e->fCtx) return nullptr;
  AVCodecContext* x = e->fCtx;
  x->sample_rate = Rate;
  x->sample_fmt = AVSampleFormat(format);
  f->av_channel_layout_default(&x->ch_layout, Channels);
  x->time_base = AVRational{1, Rate};
  x->thread_count = 1;
  if (GlobalHeader) x->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (!Apply(x, Settings) || f->avcodec_open2(x, c, nullptr) < 0) return nullptr;
  e->fChannels = Channels;
  e->fFrameSize = x->frame_size > 0 ? x->frame_size : 1024;
  return e;
}

TVXFFmpegEncoder::~TVXFFmpegEncoder() {
  const TVXFFmpegApi* f = VXFFmpeg();
  if (fSws) f->sws_freeContext(fSws);
  if (fCtx) f->avcodec_free_context(&fCtx);
}

void TVXFFmpegEncoder::Drain(const TVXPacketSink& Sink) {
  const TVXFFmpegApi* f = VXFFmpeg();
  AVPacket* p = f->av_packet_alloc();
  if (!p) return;
  while (f->avcodec_receive_packet(fCtx, p) == 0) {
    TVXEncodedPacket out;
    out.Data.assign(p->data, p->data + p->size);
    out.Pts = To100ns(p->pts, fCtx->time_base);
    out.Dts = To100ns(p->dts == AV_NOPTS_VALUE ? p->pts : p->dts, fCtx->time_base);
    out.Duration = To100ns(p->duration, fCtx->time_base);
    out.Key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    f->av_packet_unref(p);
    Sink(out);
  }
  f->av_packet_free(&p);
}

void TVXFFmpegEncoder::EncodeVideo(const std::vector<uint8_t>& Dib, int64_t Start, const TVXPacketSink& Sink) {
  const TVXFFmpegApi* f = VXFFmpeg();
  const int w = fCtx->width, h = fCtx->height;
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  if (!fVideo || Dib.size() < stride * size_t(h)) return;
  AVFrame* frame = f->av_frame_alloc();
  if (!frame) return;
  frame->format = fCtx->pix_fmt;
  frame->width = w;
  frame->height = h;
  if (f->av_frame_get_buffer(frame, 0) == 0) {
    // DIB rows are bottom-up: the scaler reads them from the last row up.
    const uint8_t* src[4] = {Dib.data() + stride * size_t(h - 1), nullptr, nullptr, nullptr};
    const int srcStride[4] = {-int(stride), 0, 0, 0};
    f->sws_scale(fSws, src, srcStride, 0, h, frame->data, frame->linesize);
    const AVRational tb = fCtx->time_base;
    int64_t pts = int64_t(std::llrint(double(Start) * tb.den / (1e7 * tb.num)));
    if (pts <= fLastPts) pts = fLastPts + 1;
    fLastPts = pts;
    frame->pts = pts;
    // A constant quantizer is taken from each frame.
    if (fCtx->flags & AV_CODEC_FLAG_QSCALE) frame->quality = fCtx->global_quality;
    if (f->avcodec_send_frame(fCtx, frame) == 0) Drain(Sink);
  }
  f->av_frame_free(&frame);
}

void TVXFFmpegEncoder::SendAudioFrame(const uint8_t* Samples, int Count, const TVXPacketSink& Sink) {
  const TVXFFmpegApi* f = VXFFmpeg();
  AVFrame* frame = f->av_frame_alloc();
  if (!frame) return;
  frame->format = fCtx->sample_fmt;
  frame->nb_samples = Count;
  frame->sample_rate = fCtx->sample_rate;
  f->av_channel_layout_default(&frame->ch_layout, fChannels);
  if (f->av_frame_get_buffer(frame, 0) == 0) {
    const AVSampleFormat fmt = fCtx->sample_fmt;
    const int bytes = SampleBytes(fmt);
    for (int i = 0; i < Count; ++i)
      for (int c = 0; c < fChannels; ++c) {
        int16_t v;
        std::memcpy(&v, Samples + (size_t(i) * size_t(fChannels) + size_t(c)) * 2, 2);
        uint8_t* at = Planar(fmt) ? frame->extended_data[c] + size_t(i) * size_t(bytes)
                                  : frame->extended_data[0] + (size_t(i) * size_t(fChannels) + size_t(c)) * size_t(bytes);
        PutSample(fmt, at, v);
      }
    frame->pts = fSamples;
    fSamples += Count;
    if (f->avcodec_send_frame(fCtx, frame) == 0) Drain(Sink);
  }
  f->av_frame_free(&frame);
}

void TVXFFmpegEncoder::EncodeAudio(const uint8_t* Samples, size_t Bytes, const TVXPacketSink& Sink) {
  if (fVideo) return;
  fPending.insert(fPending.end(), Samples, Samples + Bytes);
  const size_t frameBytes = size_t(fFrameSize) * size_t(fChannels) * 2;
  size_t at = 0;
  while (fPending.size() - at >= frameBytes) {
    SendAudioFrame(fPending.data() + at, fFrameSize, Sink);
    at += frameBytes;
  }
  fPending.erase(fPending.begin(), fPending.begin() + std::ptrdiff_t(at));
}

void TVXFFmpegEncoder::Flush(const TVXPacketSink& Sink) {
  const TVXFFmpegApi* f = VXFFmpeg();
  if (!fVideo && !fPending.empty()) {
    // A short last frame where the encoder takes one, else filled with
    // silence.
    const int count = int(fPending.size() / (size_t(fChannels) * 2));
    const bool small = (fCtx->codec->capabilities &
                        (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    if (!small) fPending.resize(size_t(fFrameSize) * size_t(fChannels) * 2, 0);
    SendAudioFrame(fPending.data(), small ? count : fFrameSize, Sink);
    fPending.clear();
  }
  if (f->avcodec_send_frame(fCtx, nullptr) == 0) Drain(Sink);
}
