// The sample tables of an MP4 / QuickTime file held to the bytes that carry
// them, before FFmpeg's demuxer opens the file. The demuxer allocates (and
// fills) room for as many entries as a table declares, before it reads
// them: a table of a few bytes declaring hundreds of millions of entries
// costs gigabytes and seconds. A table whose entries are in the file fits
// its atom, so a file whose tables do not is damaged and is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct AVIOContext;
struct TVXFFmpegApi;

// Reads N bytes at Offset into Out; false when they are not all there.
using TVXMovRead = std::function<bool(int64_t Offset, uint8_t* Out, size_t N)>;

// Walks the atoms of a file of Size bytes (as the demuxer does, from the
// first byte) and checks every sample table's declared count: the entries
// of a table must fit its atom (an atom reaches no further than its parent
// and the file), and samples of one size declared without a table (and
// fragments' runs that list nothing for each sample, counted as a byte
// each), summed over every track and fragment, may take at most
// kVXMovSamplesPerByte times the file's bytes (samples a table lists count
// a byte each as well). False,
// with the reason in Error, when a table declares more.
bool VXMovTablesFit(const TVXMovRead& Read, int64_t Size, std::string* Error = nullptr);

// Sound stored in units of one byte counts the samples of its compressed
// packets (GSM: 160 in 33 bytes), so the bound allows many samples a byte.
constexpr int64_t kVXMovSamplesPerByte = 64;

// The same through FFmpeg's reading of an input: when FFmpeg's probe takes
// the input for MP4 / QuickTime, its atoms are checked. The input is left
// at its start. True for any other input and for one that cannot be read
// again from its start (a stream without seeking).
bool VXFFmpegMovTablesFit(const TVXFFmpegApi* f, AVIOContext* Input, const char* Url, std::string* Error = nullptr);

// The same for an input named by Url (a file or a URL FFmpeg's own I/O
// opens); true when FFmpeg's I/O cannot open it (a device, a sequence of
// pictures named by a pattern), which is left to the demuxer.
bool VXFFmpegMovTablesFit(const TVXFFmpegApi* f, const std::string& Url, std::string* Error = nullptr);
