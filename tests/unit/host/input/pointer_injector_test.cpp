// Pointer injection against the recording fake: the pointer events the host would inject for the
// viewer's pointer records, as flags, coordinates and wheel data.
#include "host/input/pointer_injector.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fake_mailslot.h"
#include "log_capture.h"
#include "platform/input/fake_input.h"

namespace host::input {
namespace {

using platform::input::FakeInput;
using platform::input::RecordedInput;

constexpr uint32_t ABS = platform::input::MOUSEEVENTF_ABSOLUTE;
constexpr uint32_t MOVE = platform::input::MOUSEEVENTF_MOVE;
constexpr uint32_t LDOWN = platform::input::MOUSEEVENTF_LEFTDOWN;
constexpr uint32_t LUP = platform::input::MOUSEEVENTF_LEFTUP;
constexpr uint32_t RDOWN = platform::input::MOUSEEVENTF_RIGHTDOWN;
constexpr uint32_t MDOWN = platform::input::MOUSEEVENTF_MIDDLEDOWN;
constexpr uint32_t XDOWN = platform::input::MOUSEEVENTF_XDOWN;
constexpr uint32_t XUP = platform::input::MOUSEEVENTF_XUP;
constexpr uint32_t WHEEL = platform::input::MOUSEEVENTF_WHEEL;
constexpr uint32_t HWHEEL = platform::input::MOUSEEVENTF_HWHEEL;

std::string Mouse(uint32_t flags, int32_t dx, int32_t dy, int32_t data) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "mouse %#x %d %d %d", flags, dx, dy, data);
  return buf;
}
std::string Cursor(int32_t x, int32_t y) { return "cursor " + std::to_string(x) + " " + std::to_string(y); }

std::vector<std::string> Describe(const std::vector<RecordedInput>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    if (e.kind == RecordedInput::Kind::kMouse) out.push_back(Mouse(e.mouse.flags, e.mouse.dx, e.mouse.dy, e.mouse.data));
    if (e.kind == RecordedInput::Kind::kSetCursor) out.push_back(Cursor(e.x, e.y));
  }
  return out;
}

PointerEnvironment OneMonitor(int32_t w = 1920, int32_t h = 1080, int32_t type = 11, int32_t version = 7800) {
  PointerEnvironment env;
  env.viewer_type = type;
  env.viewer_version = version;
  env.attached_monitor_count = 1;
  env.selected_monitor = {0, 0, w, h};
  return env;
}

PointerEnvironment SecondOfTwo(bool cursor_new) {
  PointerEnvironment env = OneMonitor();
  env.attached_monitor_count = 2;
  env.selected_monitor = {1920, 0, 1280, 1024};
  env.cursor_new = cursor_new;
  return env;
}

struct PointerRecord {
  uint8_t mask;
  uint16_t x, y;
};

struct Case {
  const char* name;
  PointerEnvironment env;
  std::vector<PointerRecord> records;
  std::vector<std::string> expected;
};

TEST(PointerInjectorTest, Cases) {
  const int32_t cx = 960 * 65535 / 1920, cy = 540 * 65535 / 1080;  // 32767, 32767
  const Case cases[] = {
      {"left down once, then movement, then left up", OneMonitor(),
       {{1, 960, 540}, {1, 960, 540}, {0, 960, 540}},
       {Mouse(ABS | LDOWN | MOVE, cx, cy, 0), Mouse(ABS | MOVE, cx, cy, 0), Mouse(ABS | LUP | MOVE, cx, cy, 0)}},
      {"centre of a 1920x1080 monitor", OneMonitor(), {{0, 960, 540}}, {Mouse(ABS | MOVE, 32767, 32767, 0)}},
      {"corners", OneMonitor(), {{0, 0, 0}, {0, 1919, 1079}},
       {Mouse(ABS | MOVE, 0, 0, 0), Mouse(ABS | MOVE, 65500, 65474, 0)}},
      {"past the edge stays on the edge", OneMonitor(), {{0, 4000, 60000}},
       {Mouse(ABS | MOVE, 65535, 65535, 0)}},
      {"viewer 14 build 585: mask 5 is a horizontal wheel step", OneMonitor(1920, 1080, 14, 585),
       {{5, 960, 540}}, {Mouse(ABS | MOVE | HWHEEL, cx, cy, 120)}},
      {"viewer 14 build 584: mask 5 is left and right", OneMonitor(1920, 1080, 14, 584),
       {{5, 960, 540}}, {Mouse(ABS | LDOWN | RDOWN | MOVE, cx, cy, 0)}},
      {"viewer 13 build 840: wheel codes", OneMonitor(1920, 1080, 13, 840),
       {{3, 0, 0}, {12, 0, 0}, {20, 0, 0}, {8, 0, 0}, {16, 0, 0}, {1, 0, 0}},
       {Mouse(ABS | MOVE | HWHEEL, 0, 0, -120), Mouse(ABS | MOVE | WHEEL, 0, 0, 120),
        Mouse(ABS | MOVE | WHEEL, 0, 0, -120), Mouse(ABS | MOVE | WHEEL, 0, 0, 120),
        Mouse(ABS | MOVE | WHEEL, 0, 0, -120), Mouse(ABS | LDOWN | MOVE, 0, 0, 0)}},
      {"viewer 13 build 839: mask 3 is left and middle", OneMonitor(1920, 1080, 13, 839),
       {{3, 0, 0}}, {Mouse(ABS | LDOWN | MDOWN | MOVE, 0, 0, 0)}},
      {"both wheel bits: -120 wins", OneMonitor(), {{24, 0, 0}}, {Mouse(ABS | MOVE | WHEEL, 0, 0, -120)}},
      {"X button pressed and left released in one record", OneMonitor(),
       {{1, 960, 540}, {32, 960, 540}},
       {Mouse(ABS | LDOWN | MOVE, cx, cy, 0), Mouse(ABS | XDOWN, 960, 540, 1),
        Mouse(ABS | XDOWN | LUP | MOVE, cx, cy, 0)}},
      {"second X button down and up", OneMonitor(), {{64, 0, 0}, {0, 0, 0}},
       {Mouse(ABS | XDOWN, 0, 0, 2), Mouse(ABS | XDOWN | MOVE, 0, 0, 0), Mouse(ABS | XUP, 0, 0, 2),
        Mouse(ABS | XUP | MOVE, 0, 0, 0)}},
      {"second of two monitors, cursor placed then buttons", SecondOfTwo(false),
       {{0, 10, 20}, {1, 10, 20}},
       {Cursor(1930, 20), Mouse(MOVE, 0, 0, 0), Cursor(1930, 20), Mouse(LDOWN | MOVE, 0, 0, 0)}},
      {"second of two monitors with relative moves", SecondOfTwo(true),
       {{0, 10, 20}, {0, 110, 70}},
       {Mouse(MOVE, 1930, 20, 0), Mouse(MOVE, 100, 50, 0)}},
      {"monitor without width: buttons without a move", OneMonitor(0, 1080), {{1, 10, 10}, {8, 10, 10}},
       {Mouse(LDOWN, 0, 0, 0), Mouse(LUP | WHEEL, 0, 0, 120)}},
      {"monitor without height: buttons without a move", OneMonitor(1920, 0), {{4, 10, 10}},
       {Mouse(RDOWN, 0, 0, 0)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeInput input;
    std::atomic<bool> blocked{false};
    PointerInjector injector(InputTargets{&input, nullptr, &blocked});
    for (const auto& r : c.records) injector.InjectPointerEvent(r.mask, r.x, r.y, c.env);
    EXPECT_EQ(Describe(input.events()), c.expected);
  }
}

TEST(PointerInjectorTest, ZeroSizedMonitorIsLogged) {
  zvtest::LogCapture log;
  FakeInput input;
  PointerInjector injector(InputTargets{&input, nullptr, nullptr});
  injector.InjectPointerEvent(0, 1, 1, OneMonitor(0, 0));
  EXPECT_TRUE(log.Contains("MOUSE : selected monitor has no size (0x0), pointer not moved"));
}

TEST(PointerInjectorTest, BlockedInputGoesToTheMailslot) {
  FakeInput input;
  FakeMailslot mailslot;
  std::atomic<bool> blocked{true};
  PointerInjector injector(InputTargets{&input, &mailslot, &blocked});
  PointerEnvironment env = OneMonitor();
  env.has_to_shift_desktop = true;
  env.desktop_state = 1;
  injector.InjectPointerEvent(1, 960, 540, env);
  injector.InjectPointerEvent(0, 960, 540, env);
  PointerEnvironment two = SecondOfTwo(false);
  injector.InjectPointerEvent(4, 10, 20, two);
  PointerEnvironment relative = SecondOfTwo(true);
  injector.InjectPointerEvent(0, 10, 20, relative);

  EXPECT_EQ(Describe(input.events()), (std::vector<std::string>{Cursor(1930, 20)}));
  const std::vector<InputMailslotRecord> expected = {
      MakePointerMailslotRecord(true, 1, 32767, 32767, ABS | LDOWN | MOVE, 0),
      MakePointerMailslotRecord(true, 1, 32767, 32767, ABS | LUP | MOVE, 0),
      MakePointerMailslotRecord(false, 2, 0, 0, RDOWN | MOVE, 0),
      // The cursor is where the previous placement left it.
      MakePointerMailslotRecord(false, 2, 0, 0, platform::input::MOUSEEVENTF_RIGHTUP | MOVE, 0),
  };
  EXPECT_EQ(mailslot.records, expected);
}

TEST(PointerInjectorTest, BlockedInputWithoutReaderFallsBackToDirectInjection) {
  zvtest::LogCapture log;
  FakeInput input;
  FakeMailslot mailslot;
  mailslot.reader_present = false;
  std::atomic<bool> blocked{true};
  PointerInjector injector(InputTargets{&input, &mailslot, &blocked});
  injector.InjectPointerEvent(1, 960, 540, OneMonitor());
  injector.InjectPointerEvent(0, 10, 20, SecondOfTwo(true));
  EXPECT_EQ(Describe(input.events()),
            (std::vector<std::string>{Mouse(ABS | LDOWN | MOVE, 32767, 32767, 0),
                                      Mouse(LUP | MOVE, 1930 - 960, 20 - 540, 0)}));
  EXPECT_EQ(log.Count("CreateFile failed with error 2"), 2u);
}

}  // namespace
}  // namespace host::input
