// The FFmpeg functions the library calls, looked up at run time
// (winui/ffmpeg.h). Include only in the files that make the calls.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "winui/ffmpeg.h"

// The one list of bound functions as an X-macro: each entry gives the library key (a key of
// gSonames in ffmpeg.cpp) and the function's name, and a macro passed as X turns each entry into
// code. It is expanded twice: into a member of TVXFFmpegApi below, and in ffmpeg.cpp's Bind into a
// dlsym lookup of the name in that library's handle, where one missing function makes the whole
// binding fail. To call another FFmpeg function, add an entry here with the library that exports
// it; the headers included above must declare it, since its type is taken from that declaration.
// Both expansions read the same list, so the table and the binding cannot disagree about which
// functions exist.
#define VX_FFMPEG_FUNCTIONS(X)              \
  X(avformat, avformat_alloc_context)       \
  X(avformat, avformat_open_input)          \
  X(avformat, avformat_find_stream_info)    \
  X(avformat, avformat_close_input)         \
  X(avformat, av_find_best_stream)          \
  X(avformat, av_read_frame)                \
  X(avformat, av_seek_frame)                \
  X(avformat, av_find_input_format)         \
  X(avformat, avio_alloc_context)           \
  X(avformat, avformat_alloc_output_context2) \
  X(avformat, avformat_new_stream)          \
  X(avformat, avio_open)                    \
  X(avformat, avio_closep)                  \
  X(avformat, avio_seek)                    \
  X(avformat, avio_read)                    \
  X(avformat, avio_size)                    \
  X(avformat, av_probe_input_buffer2)       \
  X(avformat, avformat_write_header)        \
  X(avformat, av_interleaved_write_frame)   \
  X(avformat, av_write_trailer)             \
  X(avformat, avformat_free_context)        \
  X(avformat, avformat_query_codec)         \
  X(avformat, av_guess_format)              \
  X(avcodec, avcodec_find_decoder)          \
  X(avcodec, avcodec_alloc_context3)        \
  X(avcodec, avcodec_parameters_to_context) \
  X(avcodec, avcodec_open2)                 \
  X(avcodec, avcodec_free_context)          \
  X(avcodec, avcodec_send_packet)           \
  X(avcodec, avcodec_receive_frame)         \
  X(avcodec, avcodec_flush_buffers)         \
  X(avcodec, av_packet_alloc)               \
  X(avcodec, av_packet_free)                \
  X(avcodec, av_packet_unref)               \
  X(avcodec, av_new_packet)                 \
  X(avcodec, av_codec_iterate)              \
  X(avcodec, av_codec_is_encoder)           \
  X(avcodec, avcodec_find_encoder_by_name)  \
  X(avcodec, avcodec_send_frame)            \
  X(avcodec, avcodec_receive_packet)        \
  X(avcodec, avcodec_parameters_from_context) \
  X(avcodec, av_parser_init)                \
  X(avcodec, av_parser_parse2)              \
  X(avcodec, av_parser_close)               \
  X(avcodec, avcodec_descriptor_get)        \
  X(avutil, av_frame_alloc)                 \
  X(avutil, av_frame_free)                  \
  X(avutil, av_frame_unref)                 \
  X(avutil, av_malloc)                      \
  X(avutil, av_free)                        \
  X(avutil, av_dict_set)                    \
  X(avutil, av_dict_free)                   \
  X(avutil, av_log_set_level)               \
  X(avutil, av_get_pix_fmt)                 \
  X(avutil, av_get_pix_fmt_name)            \
  X(avutil, av_image_get_buffer_size)       \
  X(avutil, av_image_fill_arrays)           \
  X(avutil, av_image_copy_to_buffer)        \
  X(avutil, av_frame_get_buffer)            \
  X(avutil, av_channel_layout_default)      \
  X(avutil, av_channel_layout_copy)         \
  X(avutil, av_channel_layout_compare)      \
  X(avutil, av_channel_layout_uninit)       \
  X(avutil, av_opt_next)                    \
  X(avutil, av_opt_set_double)              \
  X(swscale, sws_getContext)                \
  X(swscale, sws_scale)                     \
  X(swscale, sws_freeContext)               \
  X(swresample, swr_alloc_set_opts2)        \
  X(swresample, swr_init)                   \
  X(swresample, swr_free)                   \
  X(swresample, swr_get_out_samples)        \
  X(swresample, swr_convert)                \
  X(avdevice, avdevice_register_all)

// The function table: one pointer for each entry of VX_FFMPEG_FUNCTIONS, named as the FFmpeg
// function, so code calls f->avcodec_open2(...) where it would call avcodec_open2(...). Its types
// come from the headers compiled against, while the code called is that of the libraries opened by
// soname at run time.
struct TVXFFmpegApi {
// decltype(&::name) takes the pointer type from FFmpeg's global declaration; the :: qualification
// names that global function, not the member of the same name. Each member starts null, so a table
// that was never bound holds no pointers to call.
#define VX_FFMPEG_MEMBER(lib, name) decltype(&::name) name = nullptr;
  // One member for each entry of the list, in the list's order.
  VX_FFMPEG_FUNCTIONS(VX_FFMPEG_MEMBER)
#undef VX_FFMPEG_MEMBER
};
