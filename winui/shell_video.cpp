// Video thumbnails: the first frame of a file decoded through the FFmpeg
// binding and reduced into the asked box.
#include <algorithm>
#include <cstring>
#include <vector>

#include "winui/ffmpeg_api.h"
#include "winui/ffmpeg_mov.h"
#include "winui/gdi.h"
#include "winui/shell_desktop.h"

namespace {

// Frees what the decoding holds, however it ends.
struct TDecode {
  const TVXFFmpegApi* F;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  SwsContext* Sws = nullptr;
  explicit TDecode(const TVXFFmpegApi* Api) : F(Api) {}
  ~TDecode() {
    if (Sws) F->sws_freeContext(Sws);
    if (Frame) F->av_frame_free(&Frame);
    if (Packet) F->av_packet_free(&Packet);
    if (Codec) F->avcodec_free_context(&Codec);
    if (Format) F->avformat_close_input(&Format);
  }
};

// Packets read before giving up on a first frame.
constexpr int kMaxPackets = 2000;

}  // namespace

HBITMAP VXDesktopVideoThumbnail(const std::string& FileName, int Width, int Height, bool& FFmpegMissing) {
  FFmpegMissing = false;
  if (Width < 1 || Height < 1 || FileName.empty()) return nullptr;
  const TVXFFmpegApi* f = VXFFmpeg();
  if (!f) {
    FFmpegMissing = true;
    return nullptr;
  }
  TDecode d(f);
  if (!VXFFmpegMovTablesFit(f, FileName)) return nullptr;
  if (f->avformat_open_input(&d.Format, FileName.c_str(), nullptr, nullptr) < 0) return nullptr;
  if (f->avformat_find_stream_info(d.Format, nullptr) < 0) return nullptr;
  const AVCodec* codec = nullptr;
  const int stream = f->av_find_best_stream(d.Format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || !codec) return nullptr;
  d.Codec = f->avcodec_alloc_context3(codec);
  if (!d.Codec || f->avcodec_parameters_to_context(d.Codec, d.Format->streams[stream]->codecpar) < 0 ||
      f->avcodec_open2(d.Codec, codec, nullptr) < 0)
    return nullptr;
  d.Packet = f->av_packet_alloc();
  d.Frame = f->av_frame_alloc();
  if (!d.Packet || !d.Frame) return nullptr;
  bool got = false, draining = false;
  for (int n = 0; !got && n < kMaxPackets; ++n) {
    if (!draining) {
      const int r = f->av_read_frame(d.Format, d.Packet);
      if (r < 0) {
        draining = true;
        f->avcodec_send_packet(d.Codec, nullptr);
      } else {
        const bool ours = d.Packet->stream_index == stream;
        if (ours) f->avcodec_send_packet(d.Codec, d.Packet);
        f->av_packet_unref(d.Packet);
        if (!ours) continue;
      }
    }
    const int r = f->avcodec_receive_frame(d.Codec, d.Frame);
    if (r == 0) got = true;
    else if (draining) break;
  }
  if (!got) return nullptr;
  const int sw = d.Frame->width, sh = d.Frame->height;
  if (sw < 1 || sh < 1) return nullptr;
  // The frame's shape on screen (its pixels' aspect), fitted into the box and
  // never enlarged.
  double shownW = sw;
  const AVRational sar = d.Frame->sample_aspect_ratio;
  if (sar.num > 0 && sar.den > 0) shownW = double(sw) * sar.num / sar.den;
  const double scale = std::min({1.0, double(Width) / shownW, double(Height) / sh});
  const int tw = std::clamp(int(shownW * scale + 0.5), 1, Width);
  const int th = std::clamp(int(sh * scale + 0.5), 1, Height);
  d.Sws = f->sws_getContext(sw, sh, AVPixelFormat(d.Frame->format), tw, th, AV_PIX_FMT_BGR24, SWS_AREA, nullptr,
                            nullptr, nullptr);
  if (!d.Sws) return nullptr;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = tw;
  bi.bmiHeader.biHeight = th;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 24;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) return nullptr;
  // The scaler writes into rows of its own (aligned, with room to spare at
  // the end, as its vector code may write past a row); they are copied
  // into the section after.
  const int rowBytes = (tw * 3 + 63) & ~31;
  std::vector<uint8_t> rows(size_t(rowBytes) * size_t(th) + 64);
  uint8_t* dst[4] = {rows.data(), nullptr, nullptr, nullptr};
  const int dstStride[4] = {rowBytes, 0, 0, 0};
  if (f->sws_scale(d.Sws, d.Frame->data, d.Frame->linesize, 0, sh, dst, dstStride) != th) {
    DeleteObject(bmp);
    return nullptr;
  }
  const size_t stride = (size_t(tw) * 3 + 3) & ~size_t(3);
  for (int y = 0; y < th; ++y)
    std::memcpy(static_cast<uint8_t*>(bits) + size_t(th - 1 - y) * stride, rows.data() + size_t(y) * size_t(rowBytes),
                size_t(tw) * 3);
  return bmp;
}
