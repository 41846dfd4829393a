// Settings of devices and codecs for their property pages.
#include "acquire/control_set.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// A switch takes 0 or 1, a choice only one of its listed values, and a range a value between Min
// and Max that lies on the step grid counted from Min.
bool VXControlAccepts(const TVXControlInfo& Info, int32_t Value) {
  switch (Info.Kind) {
    case vxckSwitch:
      return Value == 0 || Value == 1;
    case vxckChoice:
      for (const auto& c : Info.Choices)
        if (c.first == Value) return true;
      return false;
    default:
      // The subtraction is done in 64 bits so it cannot overflow. Example: Min 0, Max 255, Step 5
      // accepts 10 but refuses 12, since 12 % 5 = 2; a Step of 1 or less accepts every value in
      // range.
      return Value >= Info.Min && Value <= Info.Max &&
             (Info.Step <= 1 || (int64_t(Value) - Info.Min) % Info.Step == 0);
  }
}

HRESULT TVXControlTable::Count(LONG* Count) const {
  if (!Count) return E_POINTER;
  *Count = LONG(Controls.size());
  return S_OK;
}

HRESULT TVXControlTable::Info(LONG Index, TVXControlInfo* Info) const {
  if (!Info) return E_POINTER;
  if (Index < 0 || size_t(Index) >= Controls.size()) return E_INVALIDARG;
  *Info = Controls[size_t(Index)].Info;
  return S_OK;
}

HRESULT TVXControlTable::Get(LONG Index, LONG* Value) const {
  if (!Value) return E_POINTER;
  if (Index < 0 || size_t(Index) >= Controls.size()) return E_INVALIDARG;
  *Value = Controls[size_t(Index)].Value;
  return S_OK;
}

// The value is checked before it is stored, so a refused value leaves the old one in place.
HRESULT TVXControlTable::Set(LONG Index, LONG Value) {
  if (Index < 0 || size_t(Index) >= Controls.size()) return E_INVALIDARG;
  TControl& c = Controls[size_t(Index)];
  if (!VXControlAccepts(c.Info, Value)) return E_INVALIDARG;
  c.Value = Value;
  return S_OK;
}

// With duplicate names, the first control in the table wins.
bool TVXControlTable::ValueOf(const std::string& Name, int32_t& Value) const {
  for (const TControl& c : Controls)
    if (c.Info.Name == Name) {
      Value = c.Value;
      return true;
    }
  return false;
}

// ---- video4linux2 ----

namespace {

// Bounds on what a driver may list, against one that never ends a list.
constexpr int kMaxControls = 256, kMaxMenuItems = 64;

// Repeats a call that a signal interrupted (EINTR); any other failure is returned as it is.
int Ioctl(int Fd, unsigned long Request, void* Arg) {
  int r;
  do r = ::ioctl(Fd, Request, Arg);
  while (r < 0 && errno == EINTR);
  return r;
}

// The node open for the moment.
class TNode {
 public:
  // Non-blocking open, so a busy device does not stall the caller. A failed open leaves -1, which
  // the destructor does not close.
  explicit TNode(const std::string& Path) : fFd(::open(Path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}
  ~TNode() {
    if (fFd >= 0) ::close(fFd);
  }
  int Fd() const { return fFd; }

 private:
  int fFd;
};

// Driver names are fixed-size arrays that may lack a terminator, so the length is bounded by the
// array size.
std::string Text(const uint8_t* Bytes, size_t Size) {
  const char* s = reinterpret_cast<const char*>(Bytes);
  return std::string(s, strnlen(s, Size));
}

// Reads errno, so it must follow the failing open or ioctl directly. Permission errors become
// E_ACCESSDENIED and everything else E_FAIL.
HRESULT FromErrno() { return errno == EACCES || errno == EPERM ? E_ACCESSDENIED : E_FAIL; }

}  // namespace

TVXV4L2Controls::TVXV4L2Controls(std::string Path) : fPath(std::move(Path)) {}

void TVXV4L2Controls::List() {
  if (fListed) return;
  TNode node(fPath);
  // fListed is set only once the node opens, so a node that cannot be opened is listed again on
  // the next call.
  if (node.Fd() < 0) return;  // tried again next time
  fListed = true;
  // With the next-control flag, the driver answers the first control whose ID is above the one
  // given; the flag alone starts at the first control.
  uint32_t id = V4L2_CTRL_FLAG_NEXT_CTRL;
  for (int n = 0; n < kMaxControls; ++n) {
    v4l2_queryctrl q{};
    q.id = id;
    if (Ioctl(node.Fd(), VIDIOC_QUERYCTRL, &q) < 0) break;
    id = q.id | V4L2_CTRL_FLAG_NEXT_CTRL;
    // Skipped controls have already advanced id, so the walk goes on past them.
    if (q.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) continue;
    TVXControlInfo info;
    info.Name = Text(q.name, sizeof q.name);
    info.Min = q.minimum;
    info.Max = q.maximum;
    // A driver's step of 0 is treated as 1, meaning any value in range.
    info.Step = q.step > 0 ? q.step : 1;
    info.Default = q.default_value;
    switch (q.type) {
      case V4L2_CTRL_TYPE_INTEGER:
        info.Kind = vxckRange;
        break;
      case V4L2_CTRL_TYPE_BOOLEAN:
        info.Kind = vxckSwitch;
        break;
      case V4L2_CTRL_TYPE_MENU:
      case V4L2_CTRL_TYPE_INTEGER_MENU:
        info.Kind = vxckChoice;
        // Menu indices are probed from minimum to maximum, keeping at most kMaxMenuItems entries.
        for (int32_t v = q.minimum; v <= q.maximum && int(info.Choices.size()) < kMaxMenuItems; ++v) {
          v4l2_querymenu m{};
          m.id = q.id;
          m.index = uint32_t(v);
          // Drivers may leave indices out of a menu; those are skipped rather than ending the
          // list.
          if (Ioctl(node.Fd(), VIDIOC_QUERYMENU, &m) < 0) continue;  // a gap in the menu
          // A plain menu entry is shown by its name, an integer-menu entry by its number.
          info.Choices.push_back({v, q.type == V4L2_CTRL_TYPE_MENU ? Text(m.name, sizeof m.name)
                                                                   : std::to_string(static_cast<long long>(m.value))});
        }
        break;
      default:
        // Leaves the loop body before the push, so these controls never reach fControls.
        continue;  // buttons, strings, classes: not settings of a page
    }
    fControls.push_back({q.id, info});
  }
}

HRESULT TVXV4L2Controls::Count(LONG* Count) {
  if (!Count) return E_POINTER;
  List();
  *Count = LONG(fControls.size());
  return S_OK;
}

HRESULT TVXV4L2Controls::Info(LONG Index, TVXControlInfo* Info) {
  if (!Info) return E_POINTER;
  List();
  if (Index < 0 || size_t(Index) >= fControls.size()) return E_INVALIDARG;
  *Info = fControls[size_t(Index)].second;
  return S_OK;
}

HRESULT TVXV4L2Controls::Get(LONG Index, LONG* Value) {
  if (!Value) return E_POINTER;
  List();
  if (Index < 0 || size_t(Index) >= fControls.size()) return E_INVALIDARG;
  TNode node(fPath);
  v4l2_control c{};
  c.id = fControls[size_t(Index)].first;
  // Opens the node for this one read; if the open fails, the error reported is the open's own
  // errno.
  if (node.Fd() < 0 || Ioctl(node.Fd(), VIDIOC_G_CTRL, &c) < 0) return FromErrno();
  *Value = c.value;
  return S_OK;
}

HRESULT TVXV4L2Controls::Set(LONG Index, LONG Value) {
  List();
  if (Index < 0 || size_t(Index) >= fControls.size()) return E_INVALIDARG;
  // The value is checked against the listed control before the node is opened, so a refused value
  // never reaches the driver.
  if (!VXControlAccepts(fControls[size_t(Index)].second, Value)) return E_INVALIDARG;
  TNode node(fPath);
  v4l2_control c{};
  c.id = fControls[size_t(Index)].first;
  c.value = Value;
  if (node.Fd() < 0 || Ioctl(node.Fd(), VIDIOC_S_CTRL, &c) < 0) return FromErrno();
  return S_OK;
}
