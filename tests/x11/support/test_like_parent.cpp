// Stands in for a test program: starts what whole-session tests start through the shared helpers (an X
// server, a program in a process group of its own that starts one more, a program in a process view
// of its own where one can be made), prints each one's process id on a line, then "ready", and waits
// to be ended from outside.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/xvfb_server.h"

int main() {
  zvtest::XvfbServer x(320, 200);
  if (!x.ok()) return 1;
  zvtest::ChildProcess plain(std::vector<std::string>{"sleep", "600"});
  zvtest::ChildOptions capture;
  capture.capture_stdout = true;
  // The grandchild stays in its parent's group; its id comes back on the parent's output.
  zvtest::ChildProcess parent({"sh", "-c", "sleep 600 & echo $!; wait"}, capture);
  const std::string grandchild = parent.ReadLine(20'000);
  zvtest::ChildOptions view;
  view.own_process_view = true;
  zvtest::ChildProcess in_view({"/bin/sleep", "600"}, view);
  if (!plain.ok() || !parent.ok() || grandchild.empty()) return 1;
  std::printf("%d\n%d\n%d\n%s\n", static_cast<int>(x.pid()), static_cast<int>(plain.pid()),
              static_cast<int>(parent.pid()), grandchild.c_str());
  if (in_view.ok()) std::printf("%d\n", static_cast<int>(in_view.pid()));
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) ::pause();
}
