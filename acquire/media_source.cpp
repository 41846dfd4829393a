// The media back end: the simulated source and the FFmpeg source.
#include "acquire/media_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "acquire/dshow_graph.h"
#include "acquire/ffmpeg_input.h"
#include "core/settings.h"
#include "winui/ffmpeg_api.h"

namespace {

size_t Stride(int Width) { return (size_t(Width) * 3 + 3) & ~size_t(3); }

class TSimSource : public TVXMediaSource {
 public:
  TSimSource(int Frames, int Width, int Height, double Rate) : fFrames(Frames), fW(Width), fH(Height), fRate(Rate) {}
  int Width() const override { return fW; }
  int Height() const override { return fH; }
  double FrameRate() const override { return fRate; }
  int64_t FrameCount() const override { return fFrames; }
  int64_t Duration() const override { return int64_t(std::llrint(fFrames * 1e7 / fRate)); }
  bool FrameExact() const override { return true; }
  std::vector<TVXMediaStreamInfo> Streams() const override { return {{true, "rawvideo", fW, fH}}; }
  bool ReadFrame(std::vector<uint8_t>& Bits, int64_t& Index) override {
    if (fNext >= fFrames) return false;
    Index = fNext++;
    Bits = VXDSDrawFrame(Index, fW, fH);
    return true;
  }
  bool Seek(int64_t Index) override {
    if (Index < 0 || Index >= fFrames) return false;
    fNext = Index;
    return true;
  }
  // The generated frames are DIB rows: that is their native layout too.
  bool SetPixelFormat(const std::string& Name) override { return Name.empty() || Name == "native"; }
  std::string PixelFormat() const override { return "bgr24"; }

 private:
  int64_t fFrames;
  int fW, fH;
  double fRate;
  int64_t fNext = 0;
};

// Reads from memory for the fuzz target and in-memory clips.
struct TMemoryInput {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
  static int Read(void* opaque, uint8_t* buf, int n) {
    auto* m = static_cast<TMemoryInput*>(opaque);
    const size_t left = m->Size - m->Pos;
    if (left == 0) return AVERROR_EOF;
    const size_t k = std::min(left, size_t(n));
    std::memcpy(buf, m->Data + m->Pos, k);
    m->Pos += k;
    return int(k);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* m = static_cast<TMemoryInput*>(opaque);
    if (whence == AVSEEK_SIZE) return int64_t(m->Size);
    int64_t base = (whence & 3) == SEEK_SET ? 0 : (whence & 3) == SEEK_CUR ? int64_t(m->Pos) : int64_t(m->Size);
    const int64_t to = base + offset;
    if (to < 0 || to > int64_t(m->Size)) return -1;
    m->Pos = size_t(to);
    return to;
  }
};

// The decoding of one opened input, frame after frame: packets of the video
// stream go to the decoder until it gives a frame. A frame the decoder
// cannot make (damage, or a size beyond the limits) is passed over, as the
// ffmpeg program passes it over.
struct TDecoding {
  bool Ended = false, Draining = false;
  // A decoder that answers errors without taking input is given up.
  static constexpr int kMaxErrorsInARow = 64;
  bool Next(const TVXFFmpegApi* f, TVXFFmpegInput& In) {
    int errors = 0;
    for (;;) {
      const int r = f->avcodec_receive_frame(In.Codec, In.Frame);
      if (r == 0) return true;
      if (r == AVERROR_EOF || Ended) {
        Ended = true;
        return false;
      }
      if (r != AVERROR(EAGAIN)) {
        if (++errors > kMaxErrorsInARow) return false;
        continue;
      }
      if (Draining) {
        Ended = true;
        return false;
      }
      const int rr = f->av_read_frame(In.Format, In.Packet);
      if (rr < 0) {
        Draining = true;
        f->avcodec_send_packet(In.Codec, nullptr);
        continue;
      }
      errors = 0;
      if (In.Packet->stream_index == In.Stream) f->avcodec_send_packet(In.Codec, In.Packet);
      f->av_packet_unref(In.Packet);
    }
  }
};

class TFFmpegSource : public TVXMediaSource {
 public:
  explicit TFFmpegSource(const TVXFFmpegApi* Api) : f(Api) {}
  ~TFFmpegSource() override {
    if (fSws) f->sws_freeContext(fSws);
  }
  int Error = 0;
  bool Open(const std::string& Url, const TMemoryInput* Memory, const TVXMediaOptions& Options) {
    fUrl = Url;
    fOptions = Options;
    fFromMemory = Memory != nullptr;
    TVXFFmpegInput::TReader reader;
    if (Memory) {
      fMemory = *Memory;
      reader = {&fMemory, &TMemoryInput::Read, &TMemoryInput::Seek};
    }
    if (!fIn->Open(Url, Memory ? &reader : nullptr, Options)) {
      Error = fIn->OpenError;
      return false;
    }
    AVStream* st = fIn->Format->streams[fIn->Stream];
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* codec = fIn->Decoder;
    fW = par->width;
    fH = par->height;
    fTimeBase = av_q2d(st->time_base);
    const AVRational r = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    fRate = r.den > 0 && r.num > 0 ? av_q2d(r) : 0;
    fConstant = st->avg_frame_rate.num > 0 && av_cmp_q(st->avg_frame_rate, st->r_frame_rate) == 0;
    fStart = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    if (st->duration > 0)
      fDuration = int64_t(std::llrint(st->duration * fTimeBase * 1e7));
    else if (fIn->Format->duration > 0)
      fDuration = fIn->Format->duration * 10;  // AV_TIME_BASE is 1e6
    if (st->nb_frames > 0)
      fCount = st->nb_frames;
    else if (fRate > 0 && fDuration > 0)
      fCount = int64_t(std::llrint(fDuration / 1e7 * fRate));
    fCodecName = codec->name ? codec->name : "";
    // A file or memory (not a device or a stream) is read once more, by a
    // second opening, before its frames are given: a file that does not
    // store its frame count is counted, and its first frames tell whether
    // the frames' timestamps give their indices.
    const AVIOContext* pb = fIn->Format->pb;
    const bool local = Memory || Url.find("://") == std::string::npos || Url.compare(0, 7, "file://") == 0;
    fRewindable = local && !(fIn->Format->iformat->flags & AVFMT_NOFILE) && pb && (pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (fRewindable) {
      TMemoryInput again{fMemory.Data, fMemory.Size};
      TVXFFmpegInput::TReader readAgain{&again, &TMemoryInput::Read, &TMemoryInput::Seek};
      TVXFFmpegInput survey(f);
      // Where the rate is not constant the stored count is counted again:
      // AVI stores its length in ticks of its time base, which is finer
      // than the frames where B-frames were muxed in.
      if (survey.Open(Url, Memory ? &readAgain : nullptr, Options) && survey.Stream == fIn->Stream)
        Survey(survey, st->nb_frames <= 0 || !fConstant);
    }
    return true;
  }
  int Width() const override { return fW; }
  int Height() const override { return fH; }
  double FrameRate() const override { return fRate; }
  int64_t FrameCount() const override { return fCount; }
  int64_t Duration() const override { return fDuration; }
  // Numbered by order, frames are exact positions whatever the rate.
  bool FrameExact() const override { return (fConstant || fOrdered) && fCount > 0 && fRate > 0; }
  std::vector<TVXMediaStreamInfo> Streams() const override {
    std::vector<TVXMediaStreamInfo> out;
    for (unsigned i = 0; i < fIn->Format->nb_streams; ++i) {
      const AVCodecParameters* p = fIn->Format->streams[i]->codecpar;
      TVXMediaStreamInfo s;
      s.Video = p->codec_type == AVMEDIA_TYPE_VIDEO;
      const AVCodec* c = f->avcodec_find_decoder(p->codec_id);
      s.Codec = c && c->name ? c->name : "";
      s.Width = p->width;
      s.Height = p->height;
      out.push_back(s);
    }
    return out;
  }
  bool ReadFrame(std::vector<uint8_t>& Bits, int64_t& Index) override {
    if (!fPlaced) return false;
    const int64_t next = fPending ? fDecoded : fDecoded + 1;
    if (!Decode()) return false;
    // Frames that differ from those read from the start before: read from
    // the start to this one.
    if (fDesync && !(SeekToStart() && Forward(next) && Decode())) return Lost();
    Index = fDecoded;
    if (fNative) return Copy(Bits);
    if (fTarget != AV_PIX_FMT_NONE) return ConvertPlanes(Bits);
    return Convert(Bits);
  }
  bool SetPixelFormat(const std::string& Name) override {
    if (Name.empty() || Name == "native") {
      fNative = !Name.empty();
      fTarget = AV_PIX_FMT_NONE;
      return true;
    }
    const AVPixelFormat target = f->av_get_pix_fmt(Name.c_str());
    if (target == AV_PIX_FMT_NONE || f->av_image_get_buffer_size(target, fW, fH, 1) <= 0) return false;
    fNative = false;
    fTarget = target;
    return true;
  }
  std::string PixelFormat() const override {
    const int format = fNative ? fIn->Codec->pix_fmt : fTarget != AV_PIX_FMT_NONE ? fTarget : AV_PIX_FMT_BGR24;
    const char* name = f->av_get_pix_fmt_name(AVPixelFormat(format));
    return name ? name : "";
  }
  // The frame after the one read decodes forward; any other goes back to a
  // key frame before it and decodes up to it. A seek that finds no frame
  // leaves the place unknown, so that the next one seeks again.
  bool Seek(int64_t Index) override {
    if (Index < 0) return Lost();
    if (fPlaced && fPending && Index == fDecoded) return true;
    if (fPlaced && !fPending && Index == fDecoded + 1) return Forward(Index) || Recover(Index);
    return fOrdered ? SeekByOrder(Index) : SeekByTime(Index);
  }

 private:
  // The first frames decoded to see whether timestamps give indices.
  static constexpr int kSurveyedFrames = 4;

  // The second opening read: its video packets counted when Count (every
  // packet the decoder keeps makes one frame), and its first frames
  // decoded. Frames are numbered by their timestamps when the rate is
  // constant and these give the first frames' indices; where they do not
  // (B-frames in AVI, whose packets do not carry them: the decoder's frames
  // carry guesses from the decoding order, one frame late), the frames are
  // numbered by their order in the stream. So are they where the counted
  // packets' timestamps do not give the indices 0 to the count less one
  // (frames lost in the middle of a file): by time, positions below the
  // count would not reach the last frames.
  void Survey(TVXFFmpegInput& In, bool Count) {
    int64_t packets = 0;
    std::vector<int64_t> placed;  // the counted packets' indices by time
    bool stamped = true;
    int frames = 0, failed = 0;  // frames given, packets the decoder could not make one of
    bool byTime = fConstant && fRate > 0;
    const auto failure = [](int r) { return r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_EOF; };
    // The frames the decoder gives for what it was sent; each of them must
    // have the index its timestamp gives, frames it could not make counted.
    const auto check = [&] {
      for (int r = 0, tries = 0; byTime && frames < kSurveyedFrames && r != AVERROR(EAGAIN) && r != AVERROR_EOF &&
                                 tries < TDecoding::kMaxErrorsInARow;
           ++tries) {
        r = f->avcodec_receive_frame(In.Codec, In.Frame);
        if (r == 0) byTime = IndexByTime(In.Frame->best_effort_timestamp) == frames++ + failed;
        failed += failure(r);
      }
    };
    while (f->av_read_frame(In.Format, In.Packet) >= 0) {
      const AVPacket* p = In.Packet;
      const bool video = p->stream_index == In.Stream;
      if (video && p->size > 0 && !(p->flags & AV_PKT_FLAG_DISCARD)) {
        ++packets;
        if (Count && stamped) {
          const int64_t at = p->pts == AV_NOPTS_VALUE ? -1 : IndexByTime(p->pts);
          stamped = at >= 0;
          placed.push_back(at);
        }
      }
      if (video && byTime && frames < kSurveyedFrames) failed += failure(f->avcodec_send_packet(In.Codec, p));
      f->av_packet_unref(In.Packet);
      check();
      if (!Count && (!byTime || frames >= kSurveyedFrames)) break;
    }
    if (byTime && frames < kSurveyedFrames) {
      f->avcodec_send_packet(In.Codec, nullptr);
      check();
    }
    if (byTime && Count && stamped && packets > 0) {
      std::sort(placed.begin(), placed.end());
      for (size_t i = 0; i < placed.size() && byTime; ++i) byTime = placed[i] == int64_t(i);
    }
    fOrdered = !byTime;
    if (Count && packets > 0) fCount = packets;
  }
  // The index a timestamp gives (on the stream's time base from its start),
  // -1 without one.
  int64_t IndexByTime(int64_t Stamp) const {
    if (Stamp == AV_NOPTS_VALUE || fRate <= 0) return -1;
    return int64_t(std::llrint((Stamp - fStart) * fTimeBase * fRate));
  }
  bool Lost() {
    fPlaced = fPending = fDesync = false;
    return false;
  }
  // After decoding from a key frame gave other frames than reading from
  // the start did: from the start.
  bool Recover(int64_t Index) {
    if (!fDesync) return Lost();
    return (SeekToStart() && Forward(Index)) || Lost();
  }
  // Decodes up to frame Index (kept for the next ReadFrame); false at the
  // end, or when the frames differ from those read from the start before.
  bool Forward(int64_t Index) {
    while (Decode()) {
      if (fDesync) return false;
      if (fDecoded >= Index) {
        fPending = true;
        // Numbered by order, a later frame means the frames came otherwise.
        if (fOrdered && fDecoded > Index) {
          fDesync = true;
          fPending = false;
          return false;
        }
        return true;
      }
    }
    return false;
  }
  // By time: the key frame before the frame's time, checked by its
  // timestamp; where the demuxer lands elsewhere, from the start.
  bool SeekByTime(int64_t Index) {
    if (fRate <= 0) return Lost();
    const int64_t ts = fStart + int64_t(std::llrint(Index / fRate / fTimeBase));
    if (f->av_seek_frame(fIn->Format, fIn->Stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
      if (!SeekToStart()) return Lost();
    } else {
      Restart(false);
      // Some demuxers (MPEG program streams) land past the key frame before
      // the wanted frame: the decoder then starts at a later key frame, or
      // with a frame it cannot complete, or near the end with nothing left
      // to decode. The frame is decoded from the start of the file instead.
      if (!Decode() || fDecoded > Index || !fIn->Frame->key_frame) {
        if (!SeekToStart()) return Lost();
      } else {
        fPending = true;
      }
    }
    return Forward(Index) || Recover(Index);
  }
  // By order: forward from the decoder's place, or from the last key frame
  // at or before the frame that reading from the start has met (its
  // timestamp names it when the decoder lands there), or from the start.
  bool SeekByOrder(int64_t Index) {
    if (fCount > 0 && Index >= fCount) return Lost();
    int64_t key = -1;
    for (auto k = fKeys.rbegin(); k != fKeys.rend() && key < 0; ++k) {
      const auto named = fKeyAt.find(fStamps[size_t(*k)]);
      if (*k <= Index && named != fKeyAt.end() && named->second == *k) key = *k;
    }
    const int64_t at = fPending ? fDecoded : fDecoded + 1;
    if (fPlaced && at <= Index && key < at) return Forward(Index) || Recover(Index);
    if (key > 0 && f->av_seek_frame(fIn->Format, fIn->Stream, fStamps[size_t(key)], AVSEEK_FLAG_BACKWARD) >= 0) {
      Restart(false);
      fLanding = true;
      if (Forward(Index)) return true;
    }
    return (SeekToStart() && Forward(Index)) || Lost();
  }

  // The decoder emptied, nothing pending; FromStart: at the start of the
  // file.
  void Restart(bool FromStart) {
    f->avcodec_flush_buffers(fIn->Codec);
    fDecoding = TDecoding();
    fPending = fDesync = fLanding = false;
    fPlaced = true;
    fFromStart = FromStart;
    fDecoded = -1;
  }
  // Back to the start: the input opened anew. A seek cannot be trusted
  // with it: by time some demuxers (MPEG program streams) land past the
  // first key frame, and by bytes others (AVI) go on numbering their
  // packets from where they were.
  bool SeekToStart() {
    if (!fRewindable) return false;
    auto in = std::make_unique<TVXFFmpegInput>(f);
    TVXFFmpegInput::TReader reader{&fMemory, &TMemoryInput::Read, &TMemoryInput::Seek};
    fMemory.Pos = 0;
    if (!in->Open(fUrl, fFromMemory ? &reader : nullptr, fOptions) || in->Stream != fIn->Stream) return false;
    fIn = std::move(in);
    Restart(true);
    return true;
  }
  // One more decoded frame into fIn->Frame (or the pending one), numbered.
  bool Decode() {
    if (fPending) {
      fPending = false;
      return true;
    }
    if (!fDecoding.Next(f, *fIn)) return false;
    Number();
    return true;
  }
  // The decoded frame's index: by its timestamp (the next index without
  // one), or by its order in the stream. By order, the frames read from the
  // start are noted (timestamp, key frame), and the frames after a key frame
  // that a seek went to must be those noted.
  void Number() {
    const int64_t stamp = fIn->Frame->best_effort_timestamp;
    int64_t index = fDecoded + 1;
    if (!fOrdered) {
      if (const int64_t byTime = IndexByTime(stamp); byTime >= 0) index = byTime;
      fDecoded = index;
      return;
    }
    if (fLanding) {
      fLanding = false;
      const auto k = fKeyAt.find(stamp);
      if (k == fKeyAt.end() || k->second < 0 || !fIn->Frame->key_frame) {
        fDesync = true;
        return;
      }
      index = k->second;
    }
    fDecoded = index;
    if (index < int64_t(fStamps.size())) {
      if (fStamps[size_t(index)] == stamp) return;
      if (!fFromStart) {
        fDesync = true;
        return;
      }
      // Read from the start again, the frames came otherwise: noted anew.
      fStamps.resize(size_t(index));
      while (!fKeys.empty() && fKeys.back() >= index) fKeys.pop_back();
      fKeyAt.clear();
      for (int64_t k : fKeys) Note(k, fStamps[size_t(k)]);
    }
    if (index == int64_t(fStamps.size())) {
      fStamps.push_back(stamp);
      if (fIn->Frame->key_frame && stamp != AV_NOPTS_VALUE) {
        fKeys.push_back(index);
        Note(index, stamp);
      }
    }
  }
  // A key frame's timestamp names it when no other key frame has it.
  void Note(int64_t Index, int64_t Stamp) {
    const auto [k, added] = fKeyAt.emplace(Stamp, Index);
    if (!added) k->second = -1;
  }
  // The scaler from the frame's format to Target (made again when either
  // changes).
  bool Scaler(AVPixelFormat Target) {
    if (fIn->Frame->width != fW || fIn->Frame->height != fH) return false;
    if (!fSws || fSwsFormat != fIn->Frame->format || fSwsTarget != Target) {
      if (fSws) f->sws_freeContext(fSws);
      fSws = f->sws_getContext(fW, fH, AVPixelFormat(fIn->Frame->format), fW, fH, Target, SWS_BICUBIC, nullptr, nullptr,
                               nullptr);
      fSwsFormat = fIn->Frame->format;
      fSwsTarget = Target;
    }
    return fSws != nullptr;
  }
  // The decoded frame as it is, packed.
  bool Copy(std::vector<uint8_t>& Bits) {
    if (fIn->Frame->width != fW || fIn->Frame->height != fH) return false;
    const AVPixelFormat format = AVPixelFormat(fIn->Frame->format);
    const int size = f->av_image_get_buffer_size(format, fW, fH, 1);
    if (size <= 0) return false;
    Bits.resize(size_t(size));
    return f->av_image_copy_to_buffer(Bits.data(), size, fIn->Frame->data, fIn->Frame->linesize, format, fW, fH, 1) == size;
  }
  // The frame converted to fTarget, packed; the scaler writes into padded
  // planes first, as it may write past a row's end.
  bool ConvertPlanes(std::vector<uint8_t>& Bits) {
    if (!Scaler(fTarget)) return false;
    const int padded = f->av_image_get_buffer_size(fTarget, fW, fH, 64);
    const int size = f->av_image_get_buffer_size(fTarget, fW, fH, 1);
    if (padded <= 0 || size <= 0) return false;
    fScratch.resize(size_t(padded) + 64);
    uint8_t* planes[4] = {};
    int linesizes[4] = {};
    if (f->av_image_fill_arrays(planes, linesizes, fScratch.data(), fTarget, fW, fH, 64) < 0) return false;
    if (f->sws_scale(fSws, fIn->Frame->data, fIn->Frame->linesize, 0, fH, planes, linesizes) != fH) return false;
    Bits.resize(size_t(size));
    return f->av_image_copy_to_buffer(Bits.data(), size, planes, linesizes, fTarget, fW, fH, 1) == size;
  }
  bool Convert(std::vector<uint8_t>& Bits) {
    if (!Scaler(AV_PIX_FMT_BGR24)) return false;
    // swscale may write a little past a row's end: convert into a padded
    // top-down buffer, then lay the rows bottom-up.
    const size_t stride = Stride(fW);
    const int linesize = int(FFALIGN(size_t(fW) * 3, 64));
    fScratch.resize(size_t(linesize) * size_t(fH) + 64);
    uint8_t* dst[4] = {fScratch.data(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {linesize, 0, 0, 0};
    if (f->sws_scale(fSws, fIn->Frame->data, fIn->Frame->linesize, 0, fH, dst, dstStride) != fH) return false;
    Bits.resize(stride * size_t(fH));
    for (int y = 0; y < fH; ++y) {
      uint8_t* row = Bits.data() + stride * size_t(fH - 1 - y);
      std::memcpy(row, fScratch.data() + size_t(linesize) * y, size_t(fW) * 3);
      std::memset(row + size_t(fW) * 3, 0, stride - size_t(fW) * 3);
    }
    return true;
  }

  const TVXFFmpegApi* f;
  TMemoryInput fMemory{nullptr, 0};
  std::unique_ptr<TVXFFmpegInput> fIn = std::make_unique<TVXFFmpegInput>(f);
  // What the input was opened from, to open it again when it is a file or
  // memory (rewindable), not a device or a stream.
  std::string fUrl;
  TVXMediaOptions fOptions;
  bool fFromMemory = false, fRewindable = false;
  SwsContext* fSws = nullptr;
  int fSwsFormat = -1;
  AVPixelFormat fSwsTarget = AV_PIX_FMT_NONE;
  AVPixelFormat fTarget = AV_PIX_FMT_NONE;  // a named layout
  bool fNative = false;
  int fW = 0, fH = 0;
  double fTimeBase = 0, fRate = 0;
  bool fConstant = false;
  TDecoding fDecoding;
  // The decoder's place: fDecoded is the index of the frame in fIn->Frame
  // (-1 before the first), pending when the next ReadFrame gives it; none
  // after a seek that failed.
  bool fPlaced = true, fPending = false;
  // Frames numbered by their order in the stream, not by their timestamps.
  bool fOrdered = false;
  // Read from the start since the last seek; the next frame is the key
  // frame a seek by order went to; the frames after such a key frame
  // differ from those read from the start.
  bool fFromStart = true, fLanding = false, fDesync = false;
  int64_t fStart = 0, fDuration = 0, fCount = -1, fDecoded = -1;
  // The frames met reading from the start: timestamps by index, the key
  // frames' indices, and the key frame each timestamp names (-1: several).
  std::vector<int64_t> fStamps, fKeys;
  std::unordered_map<int64_t, int64_t> fKeyAt;
  std::string fCodecName;
  std::vector<uint8_t> fScratch;
};

std::unique_ptr<TVXMediaSource> Open(const std::string& Url, const TMemoryInput* Memory, int* Error,
                                     const TVXMediaOptions& Options = {}) {
  if (Error) *Error = 0;
  const TVXFFmpegApi* api = VXFFmpeg();
  if (!api) return nullptr;
  auto s = std::make_unique<TFFmpegSource>(api);
  if (!s->Open(Url, Memory, Options)) {
    if (Error) *Error = s->Error;
    return nullptr;
  }
  return s;
}

}  // namespace

std::unique_ptr<TVXMediaSource> VXNewSimMediaSource(int Frames, int Width, int Height, double Rate) {
  return std::make_unique<TSimSource>(Frames, Width, Height, Rate);
}

std::unique_ptr<TVXMediaSource> VXOpenMediaSource(const std::string& Url, int* Error,
                                                  const TVXMediaOptions& Options) {
  return Open(Url, nullptr, Error, Options);
}

int VXMediaBusyError() { return AVERROR(EBUSY); }

std::unique_ptr<TVXMediaSource> VXOpenMediaMemory(const uint8_t* Data, size_t Size) {
  if (!Data || Size == 0) return nullptr;
  TMemoryInput m{Data, Size};
  return Open("", &m, nullptr);
}
