// The machine's video4linux2 cameras in the capture-device registry.
#include "acquire/v4l2_devices.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "acquire/dshow_filters.h"
#include "winui/ffmpeg.h"

namespace {

// Lists the video4linux2 capture nodes of a folder and turns each into a capture-device registry
// entry. gLock guards the folder and the installed query; VXListV4L2Devices copies both under it,
// then scans the folder for video<N> names, sorts them by number and asks each node through the
// query or through QueryNode. QueryNode opens the node and runs VXReadV4L2Node over an ioctl that
// retries on EINTR. VXReadV4L2Node walks formats, then frame sizes per format, then frame
// intervals per size, each walk capped by a fixed count.
std::mutex gLock;
std::string gFolder = "/dev";
TVXV4L2Query gQuery;

// Bounds on what a driver may list, against one that never ends a list.
constexpr uint32_t kMaxFormats = 64, kMaxSizes = 256, kMaxIntervals = 64;
// The largest frame side a camera is taken to have: a size the driver lists
// beyond it (or empty) is no size the camera can give.
constexpr uint32_t kMaxSide = 16384;

// Both sides must lie in 1..kMaxSide, so a stepwise minimum of 0x0 is dropped while 640x480 is
// kept.
bool UsableSize(uint32_t Width, uint32_t Height) {
  return Width > 0 && Height > 0 && Width <= kMaxSide && Height <= kMaxSide;
}

int Ioctl(int Fd, unsigned long Request, void* Arg) {
  int r;
  // A request interrupted by a signal is repeated, so a listing loop does not stop early at an
  // index the driver would have answered.
  do r = ::ioctl(Fd, Request, Arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// Returns frames per second, the inverse of the driver's seconds-per-frame interval, so 1/30 gives
// 30.0. The best over all listed intervals wins; 0 when none is listed or every fraction has a
// zero part.
double FastestRate(const TVXV4L2Ioctl& Ioctl, uint32_t Format, int Width, int Height) {
  double best = 0;
  for (uint32_t i = 0; i < kMaxIntervals; ++i) {
    v4l2_frmivalenum iv{};
    iv.index = i;
    iv.pixel_format = Format;
    iv.width = uint32_t(Width);
    iv.height = uint32_t(Height);
    if (Ioctl(VIDIOC_ENUM_FRAMEINTERVALS, &iv) < 0) break;
    // For stepwise and continuous ranges the shortest interval, and so the fastest rate, is
    // stepwise.min.
    const v4l2_fract f = iv.type == V4L2_FRMIVAL_TYPE_DISCRETE ? iv.discrete : iv.stepwise.min;
    if (f.numerator > 0 && f.denominator > 0) best = std::max(best, double(f.denominator) / f.numerator);
    // A non-discrete answer describes the whole range at index 0, so no further index is asked.
    if (iv.type != V4L2_FRMIVAL_TYPE_DISCRETE) break;
  }
  return best;
}

}  // namespace

bool VXReadV4L2Node(const TVXV4L2Ioctl& Ioctl, TVXV4L2Device& Device) {
  v4l2_capability cap{};
  bool ok = Ioctl(VIDIOC_QUERYCAP, &cap) == 0;
  if (ok) {
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
    // covers the whole physical device and could report capture for a node that does not capture.
    const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    ok = (caps & V4L2_CAP_VIDEO_CAPTURE) != 0;
  }
  if (ok) {
    const char* card = reinterpret_cast<const char*>(cap.card);
    // card need not end in a null within its array, so strnlen bounds the copy.
    Device.Card.assign(card, strnlen(card, sizeof cap.card));
    for (uint32_t f = 0; f < kMaxFormats; ++f) {
      v4l2_fmtdesc desc{};
      desc.index = f;
      desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // The driver answers an index past its last format with an error, which ends the list;
      // kMaxFormats ends it otherwise.
      if (Ioctl(VIDIOC_ENUM_FMT, &desc) < 0) break;
      for (uint32_t s = 0; s < kMaxSizes; ++s) {
        v4l2_frmsizeenum size{};
        size.index = s;
        size.pixel_format = desc.pixelformat;
        if (Ioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
        if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
          const uint32_t w = size.discrete.width, h = size.discrete.height;
          if (UsableSize(w, h))
            Device.Sizes.push_back(
                {desc.pixelformat, int(w), int(h), FastestRate(Ioctl, desc.pixelformat, int(w), int(h))});
          // Discrete sizes come one per index, so the loop moves on to the next index.
          continue;
        }
        // A range: its smallest and largest sizes.
        for (const auto& [w, h] : {std::pair{size.stepwise.min_width, size.stepwise.min_height},
                                   std::pair{size.stepwise.max_width, size.stepwise.max_height}})
          if (UsableSize(w, h))
            Device.Sizes.push_back(
                {desc.pixelformat, int(w), int(h), FastestRate(Ioctl, desc.pixelformat, int(w), int(h))});
        // A range is the only answer, at index 0, so the size loop ends here; a range of 160x120
        // to 1920x1080 adds two entries.
        break;
      }
    }
  }
  return ok;
}

namespace {

bool QueryNode(const std::string& Path, TVXV4L2Device& Device) {
  // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
  const int fd = ::open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  // The descriptor stays open for all of VXReadV4L2Node's requests and is closed afterwards,
  // whatever it returns.
  const bool ok = VXReadV4L2Node([fd](unsigned long Request, void* Arg) { return Ioctl(fd, Request, Arg); }, Device);
  ::close(fd);
  return ok;
}

// "video12" -> 12; -1 for other names.
int NodeNumber(const std::string& Name) {
  // At least one character must follow "video", so a bare "video" and names such as "vbi0" give
  // -1.
  if (Name.size() <= 5 || Name.compare(0, 5, "video") != 0) return -1;
  int n = 0;
  for (size_t i = 5; i < Name.size(); ++i) {
    // Any non-digit rejects the whole name, as in "video0p". Checking n before each multiply keeps
    // it at most 1000009, so it cannot overflow int.
    if (Name[i] < '0' || Name[i] > '9' || n > 100000) return -1;
    n = n * 10 + (Name[i] - '0');
  }
  return n;
}

}  // namespace

void VXSetVideoDeviceFolder(const std::string& Folder) {
  std::lock_guard<std::mutex> guard(gLock);
  gFolder = Folder;
}

std::string VXVideoDeviceFolder() {
  std::lock_guard<std::mutex> guard(gLock);
  return gFolder;
}

void VXSetV4L2Query(TVXV4L2Query Query) {
  std::lock_guard<std::mutex> guard(gLock);
  gQuery = std::move(Query);
}

std::vector<TVXV4L2Device> VXListV4L2Devices() {
  std::string folder;
  TVXV4L2Query query;
  {
    std::lock_guard<std::mutex> guard(gLock);
    folder = gFolder;
    // The copies let a later change of folder or query leave this listing alone, and the nodes are
    // opened without holding gLock.
    query = gQuery;
  }
  std::vector<TVXV4L2Device> out;
  if (folder.empty()) return out;
  std::vector<std::pair<int, std::string>> nodes;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing; an error ends the scan
  // with the nodes found so far.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const int n = NodeNumber(it->path().filename().string());
    if (n >= 0) nodes.emplace_back(n, it->path().string());
  }
  // Pairs sort by node number first, so video2 comes before video10, which a sort by name would
  // not give.
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) {
    TVXV4L2Device d;
    d.Path = node.second;
    if (query ? query(d.Path, d) : QueryNode(d.Path, d)) {
      // Path is set again because the query gets the device by reference and may have changed it.
      d.Path = node.second;
      out.push_back(std::move(d));
    }
  }
  return out;
}

std::string VXV4L2FormatName(uint32_t FourCC) {
  switch (FourCC) {
    case V4L2_PIX_FMT_YUYV: return "yuyv422";
    case V4L2_PIX_FMT_UYVY: return "uyvy422";
    case V4L2_PIX_FMT_YVYU: return "yvyu422";
    case V4L2_PIX_FMT_YUV420: return "yuv420p";
    // YVU420 is given the same FFmpeg name as YUV420.
    case V4L2_PIX_FMT_YVU420: return "yuv420p";
    case V4L2_PIX_FMT_NV12: return "nv12";
    case V4L2_PIX_FMT_GREY: return "gray";
    case V4L2_PIX_FMT_RGB24: return "rgb24";
    case V4L2_PIX_FMT_BGR24: return "bgr24";
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG: return "mjpeg";
    case V4L2_PIX_FMT_H264: return "h264";
    default: return "";
  }
}

std::vector<TVXCaptureDevice> VXMachineVideoInputs() {
  std::vector<TVXCaptureDevice> out;
  const std::vector<TVXV4L2Device> devices = VXListV4L2Devices();
  // The node scan still runs first, but nothing is returned while FFmpeg is unavailable.
  if (devices.empty() || !VXFFmpegAvailable()) return out;
  for (const TVXV4L2Device& d : devices) {
    TVXCaptureDevice c;
    c.Category = vxccVideoInput;
    c.FriendlyName = d.Card;
    // The lambda holds its own copy of the device, so the entry's Create still works after the
    // listing is gone.
    c.Create = [d]() { return VXDSNewV4L2VideoInput(d); };
    // The URL names the node for FFmpeg's video4linux2 input, as in video4linux2:/dev/video0.
    c.MediaUrl = "video4linux2:" + d.Path;
    out.push_back(std::move(c));
  }
  return out;
}
