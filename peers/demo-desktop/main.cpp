// zv-demo-desktop: something to look at and to click on the host's X display.
//   zv-demo-desktop --display NAME [--scene demo|static|typing|motion|everypixel] [--stamp] [--events FILE] [--fps N]
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "peers/demo-desktop/clock_stamp.h"
#include "peers/demo-desktop/demo_options.h"
#include "peers/demo-desktop/demo_scene.h"
#include "peers/demo-desktop/demo_window.h"
#include "peers/demo-desktop/events_log.h"

namespace {

std::string WallClockText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// SIGINT and SIGTERM arrive on a descriptor, so the frame loop ends between frames.
int StopSignalFd() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0) return -1;
  return signalfd(-1, &set, SFD_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = zvdemo::ParseDemoOptions(std::vector<std::string>(argv + 1, argv + argc), &error);
  if (!options) {
    std::fprintf(stderr,
                 "zv-demo-desktop: %s\nusage: zv-demo-desktop --display NAME [--scene demo|static|typing|motion|everypixel] "
                 "[--stamp] [--events FILE] [--fps N]\n",
                 error.c_str());
    return 2;
  }
  const int stop_fd = StopSignalFd();
  if (stop_fd < 0) {
    std::perror("zv-demo-desktop: signalfd");
    return 1;
  }
  zvdemo::EventsLog events;
  if (!events.Open(options->events_path)) return 1;
  auto window = zvdemo::DemoWindow::Open(options->display);
  if (!window) return 1;

  zvdemo::DemoScene scene(options->scene, window->width(), window->height());
  ui::Surface frame(window->width(), window->height());
  const ui::RECT stamp_rect{0, 0, zvstamp::kStampWidthPx, zvstamp::kStampHeightPx};
  const bool stamp = options->stamp && zvstamp::kStampWidthPx <= frame.width() && zvstamp::kStampHeightPx <= frame.height();
  if (options->stamp && !stamp) std::fprintf(stderr, "zv-demo-desktop: the screen is too small for the clock stamp\n");

  auto present = [&](int64_t frame_index) {
    std::vector<ui::RECT> changed = scene.Render(frame, frame_index, WallClockText());
    if (stamp) {
      // Taken last, so the stamp says when this frame went to the screen.
      zvstamp::DrawStamp(frame.bits(), frame.width(), frame.height(), frame.stride(), 0, 0, zvstamp::MonotonicMicros());
      changed.push_back(stamp_rect);
    }
    window->Present(frame, changed);
  };

  present(0);
  // One write, so a reader that sees "ready" sees the whole layout with it.
  std::string layout;
  for (const std::string& line : scene.LayoutLines()) layout += (layout.empty() ? "" : "\n") + line;
  events.Write(layout);

  const int64_t period_ns = 1'000'000'000 / options->fps;
  int64_t frame_index = 1;
  auto now_ns = [] { return static_cast<int64_t>(zvstamp::MonotonicMicros()) * 1000; };
  int64_t next_ns = now_ns() + period_ns;
  for (;;) {
    zvdemo::DemoInput input;
    while (window->NextInput(input)) {
      switch (input.kind) {
        case zvdemo::DemoInput::Kind::kClick:
          events.Write(scene.Click(input.x, input.y, input.button));
          break;
        case zvdemo::DemoInput::Kind::kWheel:
          events.Write(scene.Wheel(input.direction));
          break;
        case zvdemo::DemoInput::Kind::kKey:
          if (std::string line = scene.Key(input.key); !line.empty()) events.Write(line);
          break;
        case zvdemo::DemoInput::Kind::kExpose:
          window->Present(frame, {frame.Bounds()});
          break;
        case zvdemo::DemoInput::Kind::kNone:
          break;
      }
    }
    int64_t now = now_ns();
    if (now >= next_ns) {
      present(frame_index++);
      next_ns += period_ns;
      // After a stall, carry on from now rather than rushing to catch up.
      if (next_ns < now) next_ns = now + period_ns;
      // A machine too slow for the rate never waits below: the stop is looked for after each frame.
      pollfd stop = {stop_fd, POLLIN, 0};
      if (poll(&stop, 1, 0) > 0 && (stop.revents & POLLIN)) break;
      continue;
    }
    pollfd fds[2] = {{window->fd(), POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int64_t wait_ns = next_ns - now;
    const timespec timeout{static_cast<time_t>(wait_ns / 1'000'000'000), static_cast<long>(wait_ns % 1'000'000'000)};
    if (ppoll(fds, 2, &timeout, nullptr) > 0 && (fds[1].revents & POLLIN)) break;
  }
  close(stop_fd);
  return 0;
}
