#pragma once
// The acquisition library as the I/O layer reaches it.
//
// Scanners, cameras and the media player (TVXDirectShow over FFmpeg) live in
// the acquisition library, above the I/O layer. Its start-up fills
// VXIOAcquireHooks; an empty slot means that the library is not linked.
//
// Acquisition: each I/O component gets one TVXIOAcquisition, made on first
// use, that owns its acquisition objects (the API-neutral front end, the
// TWAIN parameters, the camera folders, the WIA client) and its players
// for the viewer (DirectShow, the Media Foundation source reader), and
// offers the engines' calls that the component's operations are made of.
//
// The media player: the I/O component reads frames of media files through
// it, and so does the multi-frame I/O component of the thumbnail viewer.
// Driving it follows the player's own steps: set the input file, enable the
// sample grabber, connect, pause; read the duration in time units (100 ns)
// and, with the frame format, in frames; seek, grab, disconnect.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/variant.h"
#include "core/vxdefs.h"
#include "winui/win_types.h"

class TComponent;
class TVXBitmap;
class TVXDirectShow;
class TIOParamsVals;
class TVXViewHost;
class TVXAcquireParams;
class TVXTwainParams;
class TVXDcimAcquire;
class TVXWia;
class TVXMediaFoundationSourceReader;

// ---- acquisition sources ----

enum TVXAcquireApi : uint8_t { vxaTwain, vxaWIA, vxaDCIM, vxaNone };
// A set of interfaces: bit (1 << api). The empty set stands for all three.
using TVXAcquireApis = uint8_t;
constexpr TVXAcquireApis VXAcquireApiBit(TVXAcquireApi Api) { return TVXAcquireApis(1u << unsigned(Api)); }
constexpr TVXAcquireApis VXAllAcquireApis =
    VXAcquireApiBit(vxaTwain) | VXAcquireApiBit(vxaWIA) | VXAcquireApiBit(vxaDCIM);

enum TVXAcquireDeviceType : uint8_t { vxadUnknown, vxadScanner, vxadCamera, vxadDrive, vxadDevice };

// One source of one interface; the empty source (nothing found) is
// vxaNone, -1, "", vxadUnknown.
struct TVXAcquireSource {
  TVXAcquireApi Api = vxaNone;
  int32_t Location = -1;  // the index in the interface's own list
  std::string Name;
  TVXAcquireDeviceType DeviceType = vxadUnknown;
};

// One page of a modeless acquisition: the page's bitmap and resolution; the
// receiver may point IOParams at the record that is to receive the page's
// values.
using TVXIOPageReceiver =
    std::function<void(TVXBitmap* Bitmap, TIOParamsVals*& IOParams, int32_t DpiX, int32_t DpiY)>;

// The acquisition objects of one I/O component.
class TVXIOAcquisition {
 public:
  TVXIOAcquisition() = default;
  // Frees every object it made.
  virtual ~TVXIOAcquisition() = default;
  TVXIOAcquisition(const TVXIOAcquisition&) = delete;
  TVXIOAcquisition& operator=(const TVXIOAcquisition&) = delete;

  virtual TVXAcquireParams* AcquireParams() = 0;
  virtual TVXTwainParams* TwainParams() = 0;
  virtual TVXDcimAcquire* DCIMParams() = 0;
  // The WIA client, made on the first call with Progress as its progress
  // event (percent; answers whether to continue).
  virtual TVXWia* WIAParams(const std::function<bool(int32_t Percent)>& Progress) = 0;
  // The aborting flags of the front end and of the camera folders.
  virtual void SetAborting(bool Value) = 0;
  // Gives the front end the TWAIN parameters and the camera folders, and
  // Wia when not null.
  virtual void AttachEngines(TVXWia* Wia) = 0;
  virtual bool SelectSource(TVXAcquireApis Apis) = 0;
  virtual bool SetSource(TVXAcquireApi Api, const TVXVariant& Location) = 0;
  virtual TVXAcquireSource SelectedSource() = 0;
  virtual TVXAcquireApi SelectedSourceApi() = 0;
  // One image from the selected source into Bitmap and Params.
  virtual bool Acquire(TVXBitmap* Bitmap, TIOParamsVals* Params, const TVXProgressEvent& OnProgress,
                       bool NativePixelFormat) = 0;
  // Every page the selected source gives, each handed to Page as it comes.
  virtual bool AcquirePages(const TVXIOPageReceiver& Page, const TVXProgressEvent& OnProgress,
                            bool NativePixelFormat) = 0;
  // Modeless TWAIN: frees the resources of an earlier use and clears the
  // last error; opens an acquisition whose source window belongs to the
  // viewer's window (its state record, null when it could not be opened),
  // pages going to Page and the end to Close; closes one (Record cleared).
  virtual void ResetTwain() = 0;
  virtual void* TwainAcquireOpen(TIOParamsVals* Params, bool NativePixelFormat, TVXViewHost* Viewer,
                                 TVXIOPageReceiver Page, std::function<void()> Close) = 0;
  virtual void TwainAcquireClose(void*& Record) = 0;
  // The players for the viewer, made on the first call; with a viewer that
  // has a window their notifications go to it (DirectShow: 8025 for a new
  // frame, 8026 for an event; the source reader: 8030).
  virtual TVXDirectShow* DShowParams(TVXViewHost* Viewer) = 0;
  // The DirectShow player made so far, or null; makes none.
  virtual TVXDirectShow* DShowParamsMade() = 0;
  virtual TVXMediaFoundationSourceReader* MediaFoundationSourceReader(TVXViewHost* Viewer) = 0;
  // The viewer's window was made anew: the players made so far notify it.
  virtual void ViewerHandleRecreated(TVXViewHost* Viewer) = 0;
};

// The player's position and duration unit: time (100 ns) or frames.
enum TVXIOPlayerTimeFormat : uint8_t { vxptTime, vxptFrame };

class TVXIOMediaPlayer {
 public:
  TVXIOMediaPlayer() = default;
  // Disconnects and frees the player.
  virtual ~TVXIOMediaPlayer() = default;
  TVXIOMediaPlayer(const TVXIOMediaPlayer&) = delete;
  TVXIOMediaPlayer& operator=(const TVXIOMediaPlayer&) = delete;

  // The file to play (before Connect).
  virtual void SetFileInput(const std::string& FileName) = 0;
  virtual void SetEnableSampleGrabber(bool Value) = 0;
  // Builds the playback graph; a file that cannot be played leaves the
  // player unconnected (its duration is 0 then).
  virtual void Connect() = 0;
  virtual void Pause() = 0;
  virtual void SetTimeFormat(TVXIOPlayerTimeFormat Value) = 0;
  // In the current time format; a source that cannot count frames answers in
  // time units whatever the format.
  virtual int64_t Duration() = 0;
  // 100-ns units, 0 when unknown.
  virtual int64_t GetAverageTimePerFrame() = 0;
  // Seeks to Value in the current time format.
  virtual void SetPosition(int64_t Value) = 0;
  // The current frame into DestBitmap as vx24RGB.
  virtual void GetSample(TVXBitmap* DestBitmap, bool Resample) = 0;
  virtual void GetCurrentVideoFormat(int32_t& Width, int32_t& Height, std::string& Format) = 0;
  virtual void Disconnect() = 0;
  // The acquisition library's object underneath.
  virtual TVXDirectShow* DirectShow() = 0;
};

// What the image viewer asks of a DirectShow player: its I/O component's
// own, or the one that a video message to its window carries. A message can
// outlive its player, so each call first checks that the player still
// exists and otherwise does nothing (answering false, or leaving the sizes
// as they were).
struct TVXIOViewerPlayerCalls {
  bool (*Connected)(TVXDirectShow* DS) = nullptr;
  // RenderVideo is set and the graph is not stopped.
  bool (*DrawsVideo)(TVXDirectShow* DS) = nullptr;
  void (*RepaintVideo)(TVXDirectShow* DS, HWND Window, HDC DC) = nullptr;
  void (*GetVideoRenderNativeSize)(TVXDirectShow* DS, int32_t& Width, int32_t& Height) = nullptr;
  void (*SetVideoRenderRect)(TVXDirectShow* DS, const RECT& Src, const RECT& Dst) = nullptr;
  // One queued graph event; false when none is queued.
  bool (*GetEventCode)(TVXDirectShow* DS, int32_t& Event) = nullptr;
  void (*SetAcceptNextFrame)(TVXDirectShow* DS, bool Value) = nullptr;
  void (*SetEndOfStream)(TVXDirectShow* DS, bool Value) = nullptr;
};

struct TVXIOAcquireHooks {
  // A new media player, or null when the acquisition library is not linked.
  std::unique_ptr<TVXIOMediaPlayer> (*CreateMediaPlayer)() = nullptr;
  // The acquisition objects of the I/O component Owner.
  std::unique_ptr<TVXIOAcquisition> (*CreateAcquisition)(TComponent* Owner) = nullptr;
  // Empty while the acquisition library is not linked.
  TVXIOViewerPlayerCalls ViewerPlayer;
};
extern TVXIOAcquireHooks VXIOAcquireHooks;

// A new media player, or acquisition objects; both raise EVXException
// naming the acquisition library when it is not linked.
std::unique_ptr<TVXIOMediaPlayer> VXIOCreateMediaPlayer();
std::unique_ptr<TVXIOAcquisition> VXIOCreateAcquisition(TComponent* Owner);
