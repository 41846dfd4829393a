// Decoded sound through FFmpeg.
#include "acquire/ffmpeg_audio.h"

#include <cmath>
#include <cstring>

#include "acquire/ffmpeg_input.h"
#include "winui/ffmpeg_api.h"
#include "winui/ffmpeg_mov.h"

// The destructor frees each FFmpeg object only if it was allocated, so an Open that fails part way
// cleans up when its reader is dropped.
struct TVXFFmpegAudioReader::TState {
  const TVXFFmpegApi* f = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int Stream = -1;
  double TimeBase = 0;
  // Next counts from the stream's start, or from the last Seek's time, by the samples handed out;
  // it ignores the packets' timestamps.
  int64_t Next = 0;  // the sample frame the next block starts at
  // Draining is set once the demuxer has ended and the decoder has been sent its flush packet.
  // Ended is set after a drain has given everything it had.
  bool Draining = false, Ended = false;
  ~TState() {
    if (Frame) f->av_frame_free(&Frame);
    if (Packet) f->av_packet_free(&Packet);
    if (Codec) f->avcodec_free_context(&Codec);
    if (Format) f->avformat_close_input(&Format);
  }
};

namespace {

int16_t FromFloat(double v) {
  // v is scaled by 32768, rounded and clamped: 1.0 gives 32768, which clamps to 32767, and -1.0
  // gives -32768.
  const long r = std::lrint(v * 32768.0);
  return int16_t(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
}

}  // namespace

bool TVXFFmpegAudioReader::ToS16(int Format, const uint8_t* const* Planes, int Channels, int Count,
                                 std::vector<uint8_t>& Out) {
  const AVSampleFormat format = AVSampleFormat(Format);
  // In a planar format each channel has its own plane, indexed by sample. In an interleaved format
  // all channels share Planes[0], indexed by sample times Channels plus channel.
  const bool planar = format == AV_SAMPLE_FMT_U8P || format == AV_SAMPLE_FMT_S16P || format == AV_SAMPLE_FMT_S32P ||
                      format == AV_SAMPLE_FMT_FLTP || format == AV_SAMPLE_FMT_DBLP;
  const size_t at = Out.size();
  // Samples are appended to Out; for an unknown format the growth is undone, leaving Out as it
  // was.
  Out.resize(at + size_t(Count) * size_t(Channels) * 2);
  uint8_t* o = Out.data() + at;
  for (int i = 0; i < Count; ++i)
    for (int c = 0; c < Channels; ++c) {
      const uint8_t* plane = Planes[planar ? c : 0];
      const size_t k = planar ? size_t(i) : size_t(i) * size_t(Channels) + size_t(c);
      int16_t v;
      switch (format) {
        case AV_SAMPLE_FMT_U8:
        case AV_SAMPLE_FMT_U8P:
          // Unsigned 8-bit samples are centred on 0x80, so 0x00 gives -32768 and 0xFF gives 32512.
          v = int16_t((int(plane[k]) - 0x80) * 256);
          break;
        case AV_SAMPLE_FMT_S16:
        case AV_SAMPLE_FMT_S16P:
          std::memcpy(&v, plane + k * 2, 2);
          break;
        case AV_SAMPLE_FMT_S32:
        case AV_SAMPLE_FMT_S32P: {
          int32_t x;
          std::memcpy(&x, plane + k * 4, 4);
          // Only the top 16 bits are kept.
          v = int16_t(x >> 16);
          break;
        }
        case AV_SAMPLE_FMT_FLT:
        case AV_SAMPLE_FMT_FLTP: {
          float x;
          std::memcpy(&x, plane + k * 4, 4);
          v = FromFloat(double(x));
          break;
        }
        case AV_SAMPLE_FMT_DBL:
        case AV_SAMPLE_FMT_DBLP: {
          double x;
          std::memcpy(&x, plane + k * 8, 8);
          v = FromFloat(x);
          break;
        }
        default:
          Out.resize(at);
          return false;
      }
      // Samples are written little-endian whatever the host's byte order.
      o[0] = uint8_t(v & 0xFF);
      o[1] = uint8_t((v >> 8) & 0xFF);
      o += 2;
    }
  return true;
}

std::unique_ptr<TVXFFmpegAudioReader> TVXFFmpegAudioReader::Open(const std::string& Url) {
  const TVXFFmpegApi* api = VXFFmpeg();
  if (!api) return nullptr;
  std::unique_ptr<TVXFFmpegAudioReader> r(new TVXFFmpegAudioReader);
  r->f = std::make_unique<TState>();
  TState& s = *r->f;
  s.f = api;
  // Each early return drops r, and its TState frees whatever had been made so far.
  if (!VXFFmpegMovTablesFit(api, Url)) return nullptr;
  if (api->avformat_open_input(&s.Format, Url.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (VXFFmpegSurveyStreams(api, s.Format) < 0) return nullptr;
  const AVCodec* decoder = nullptr;
  s.Stream = api->av_find_best_stream(s.Format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
  if (s.Stream < 0 || !decoder) return nullptr;
  AVStream* st = s.Format->streams[s.Stream];
  s.Codec = api->avcodec_alloc_context3(decoder);
  if (!s.Codec || api->avcodec_parameters_to_context(s.Codec, st->codecpar) < 0) return nullptr;
  s.Codec->thread_count = 1;
  if (api->avcodec_open2(s.Codec, decoder, nullptr) < 0) return nullptr;
  r->fChannels = s.Codec->ch_layout.nb_channels;
  r->fRate = s.Codec->sample_rate;
  // Only 1 to 8 channels and 1000 to 384000 Hz are accepted.
  if (r->fChannels < 1 || r->fChannels > 8 || r->fRate < 1000 || r->fRate > 384000) return nullptr;
  s.TimeBase = av_q2d(st->time_base);
  if (st->duration > 0)
    r->fDuration = int64_t(std::llrint(double(st->duration) * s.TimeBase * 1e7));
  else if (s.Format->duration > 0)
    r->fDuration = s.Format->duration * 10;  // AV_TIME_BASE is 1e6
  s.Packet = api->av_packet_alloc();
  s.Frame = api->av_frame_alloc();
  if (!s.Packet || !s.Frame) return nullptr;
  return r;
}

TVXFFmpegAudioReader::~TVXFFmpegAudioReader() = default;

bool TVXFFmpegAudioReader::Read(std::vector<uint8_t>& Samples, int64_t& First) {
  TState& s = *f;
  Samples.clear();
  for (;;) {
    // Decoded frames are taken before any more packets are read, which keeps FFmpeg's send/receive
    // order.
    const int r = s.f->avcodec_receive_frame(s.Codec, s.Frame);
    if (r == 0) {
      const bool ok = s.Frame->ch_layout.nb_channels == fChannels && s.Frame->sample_rate == fRate &&
                      ToS16(s.Frame->format, s.Frame->extended_data, fChannels, s.Frame->nb_samples, Samples);
      const int count = s.Frame->nb_samples;
      s.f->av_frame_unref(s.Frame);
      // A frame whose channels or rate differ from those at Open, or whose format is unknown, is
      // dropped and decoding goes on.
      if (!ok || count <= 0) continue;
      First = s.Next;
      s.Next += count;
      return true;
    }
    // Any result other than EAGAIN, including the decoder's end after a drain, ends reading.
    if (r != AVERROR(EAGAIN) || s.Ended) return false;
    if (s.Draining) {
      s.Ended = true;
      return false;
    }
    if (s.f->av_read_frame(s.Format, s.Packet) < 0) {
      // At the end of the input, a null packet flushes the decoder, and its last frames come out
      // through receive.
      s.Draining = true;
      s.f->avcodec_send_packet(s.Codec, nullptr);
      continue;
    }
    // Packets of other streams are dropped unsent.
    if (s.Packet->stream_index == s.Stream) s.f->avcodec_send_packet(s.Codec, s.Packet);
    s.f->av_packet_unref(s.Packet);
  }
}

bool TVXFFmpegAudioReader::Seek(int64_t Time) {
  TState& s = *f;
  if (Time < 0 || s.TimeBase <= 0) return false;
  // Time goes from 100 ns units into the stream's time base: 5 s, which is 50000000, at 1/44100
  // gives 220500.
  const int64_t ts = int64_t(std::llrint(double(Time) / 1e7 / s.TimeBase));
  if (s.f->av_seek_frame(s.Format, s.Stream, ts, AVSEEK_FLAG_BACKWARD) < 0) return false;
  // Flushing drops the frames decoded before the seek, and clearing the flags lets reading go on
  // past an earlier end.
  s.f->avcodec_flush_buffers(s.Codec);
  s.Draining = s.Ended = false;
  // After a seek, the sample count restarts from Time itself: 2.5 s at 48000 Hz gives 120000.
  s.Next = int64_t(std::llrint(double(Time) / 1e7 * fRate));
  return true;
}
