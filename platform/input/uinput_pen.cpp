#include "platform/input/uinput_pen.h"

#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/logger.h"

namespace platform::input {
namespace {

bool SetUpAxis(int fd, uint16_t code, int32_t min, int32_t max, int32_t resolution) {
  uinput_abs_setup a{};
  a.code = code;
  a.absinfo.minimum = min;
  a.absinfo.maximum = max;
  a.absinfo.resolution = resolution;
  return ioctl(fd, UI_SET_ABSBIT, code) == 0 && ioctl(fd, UI_ABS_SETUP, &a) == 0;
}

}  // namespace

std::unique_ptr<UinputPen> UinputPen::Open(int32_t width, int32_t height, const char* path) {
  const int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    WriteLog(0, "PEN : %s cannot be opened for writing (errno %d)", path, errno);
    return nullptr;
  }
  bool ok = ioctl(fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(fd, UI_SET_EVBIT, EV_ABS) == 0 &&
            ioctl(fd, UI_SET_EVBIT, EV_SYN) == 0 && ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_DIRECT) == 0;
  for (int key : {BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS}) ok = ok && ioctl(fd, UI_SET_KEYBIT, key) == 0;
  ok = ok && SetUpAxis(fd, ABS_X, 0, std::max(1, width - 1), 1) && SetUpAxis(fd, ABS_Y, 0, std::max(1, height - 1), 1) &&
       SetUpAxis(fd, ABS_PRESSURE, 0, static_cast<int32_t>(kMaxPenPressure), 0) &&
       SetUpAxis(fd, ABS_TILT_X, -90, 90, 0) && SetUpAxis(fd, ABS_TILT_Y, -90, 90, 0);
  uinput_setup setup{};
  setup.id.bustype = BUS_VIRTUAL;
  setup.id.vendor = 0x5A56;
  setup.id.product = 0x0001;
  std::strncpy(setup.name, kDeviceName, UINPUT_MAX_NAME_SIZE - 1);
  ok = ok && ioctl(fd, UI_DEV_SETUP, &setup) == 0 && ioctl(fd, UI_DEV_CREATE) == 0;
  if (!ok) {
    WriteLog(0, "PEN : the uinput tablet cannot be made (errno %d)", errno);
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<UinputPen>(new UinputPen(fd));
}

UinputPen::~UinputPen() {
  ioctl(fd_, UI_DEV_DESTROY);
  ::close(fd_);
}

bool UinputPen::Emit(uint16_t type, uint16_t code, int32_t value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  if (::write(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) return true;
  if (last_error_ == 0) last_error_ = static_cast<uint32_t>(errno);
  return false;
}

bool UinputPen::Inject(const PenPointerInput& in) {
  const bool up = in.pointer_flags & POINTER_FLAG_UP;
  const bool in_range = (in.pointer_flags & POINTER_FLAG_INRANGE) != 0;
  const bool touching = !up && (in.pointer_flags & POINTER_FLAG_INCONTACT);
  const bool eraser = in.pen_flags & PEN_FLAG_ERASER;
  const bool barrel = in.pen_flags & PEN_FLAG_BARREL;
  last_error_ = 0;
  bool ok = true;
  // A tool change goes through leaving range with the old tool.
  if (in_range_ && eraser != eraser_) {
    if (touching_) ok = Emit(EV_KEY, BTN_TOUCH, 0) && ok;
    ok = Emit(EV_KEY, eraser_ ? BTN_TOOL_RUBBER : BTN_TOOL_PEN, 0) && Emit(EV_SYN, SYN_REPORT, 0) && ok;
    in_range_ = touching_ = false;
  }
  ok = Emit(EV_ABS, ABS_X, in.x) && Emit(EV_ABS, ABS_Y, in.y) && ok;
  ok = Emit(EV_ABS, ABS_PRESSURE, touching ? static_cast<int32_t>(in.pressure) : 0) && ok;
  ok = Emit(EV_ABS, ABS_TILT_X, in.tilt_x) && Emit(EV_ABS, ABS_TILT_Y, in.tilt_y) && ok;
  if (in_range && !in_range_) ok = Emit(EV_KEY, eraser ? BTN_TOOL_RUBBER : BTN_TOOL_PEN, 1) && ok;
  if (barrel != barrel_) ok = Emit(EV_KEY, BTN_STYLUS, barrel ? 1 : 0) && ok;
  if (touching != touching_) ok = Emit(EV_KEY, BTN_TOUCH, touching ? 1 : 0) && ok;
  ok = Emit(EV_SYN, SYN_REPORT, 0) && ok;
  in_range_ = in_range;
  eraser_ = eraser;
  barrel_ = barrel;
  touching_ = touching;
  return ok;
}

}  // namespace platform::input
