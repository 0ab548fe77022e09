#include "platform/x11/x11_connection_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

#include "base/logger.h"
#include "base/process_exit.h"

namespace platform::x11 {
namespace {

std::atomic<int> g_exit_code{1};
std::atomic<bool> g_ending{false};

int OnConnectionLost(Display* dpy) {
  if (g_ending.exchange(true)) {
    for (;;) ::pause();  // another thread is ending the process
  }
  const std::string name = dpy && DisplayString(dpy) ? DisplayString(dpy) : "";
  const int code = g_exit_code.load();
  std::fprintf(stderr, "connection to X display %s lost; ending with code %d\n", name.c_str(), code);
  base::WriteLog(0, "X11: connection to display %s lost; ending with code %d", name.c_str(), code);
  base::ProcessExit::Exit(code);
}

}  // namespace

void EndProcessWhenDisplayLost(int exit_code) {
  g_exit_code.store(exit_code);
  // Ignored process-wide: programs we start get every signal's default back (the process layer spawns
  // them so), and every write we make ourselves reports a lost peer through its result.
  std::signal(SIGPIPE, SIG_IGN);
  XSetIOErrorHandler(OnConnectionLost);
}

}  // namespace platform::x11
