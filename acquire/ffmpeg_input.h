// A media input opened through FFmpeg with its best video stream's decoder
// ready, as the media back end and the source reader read it: a file or
// URL, an input device named "format:device" (lavfi:testsrc2,
// video4linux2:/dev/video0), or a reader of the caller's bytes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "winui/ffmpeg_api.h"

struct TVXFFmpegInput {
  // The caller's bytes: Opaque is handed to both callbacks as FFmpeg's
  // custom I/O does.
  struct TReader {
    void* Opaque = nullptr;
    int (*Read)(void* Opaque, uint8_t* Buf, int N) = nullptr;
    int64_t (*Seek)(void* Opaque, int64_t Offset, int Whence) = nullptr;
  };

  explicit TVXFFmpegInput(const TVXFFmpegApi* Api) : f(Api) {}
  ~TVXFFmpegInput();
  TVXFFmpegInput(const TVXFFmpegInput&) = delete;
  TVXFFmpegInput& operator=(const TVXFFmpegInput&) = delete;

  // Opens Url (or Reader's bytes, when given) with the demuxer options, finds
  // the best video stream and opens its decoder on one thread. A stream of
  // no size, or larger than the library's pixel and memory limits, is
  // refused, and the decoder refuses a later frame that declares such a
  // size (the frame is passed over before anything is made for it). False on
  // any failure; OpenError then holds FFmpeg's answer when the input itself
  // could not be opened.
  bool Open(const std::string& Url, const TReader* Reader,
            const std::vector<std::pair<std::string, std::string>>& Options = {});

  const TVXFFmpegApi* f;
  AVIOContext* IO = nullptr;
  AVFormatContext* Format = nullptr;
  AVCodecContext* Codec = nullptr;
  const AVCodec* Decoder = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  int Stream = -1;
  int OpenError = 0;
};

// The most pixels a frame may declare: the library's pixel limit and its
// load limit, and no more than the memory holds for the decoded frame and
// its copies.
int64_t VXFFmpegFramePixelLimit();

// FFmpeg's survey of an opened input's streams (avformat_find_stream_info),
// which decodes their first frames: each on one thread and held to the
// pixel limit, as the frames read later are. FFmpeg's answer.
int VXFFmpegSurveyStreams(const TVXFFmpegApi* f, AVFormatContext* Format);
