#include "viewer/app/close_request_watcher.h"

#include "base/logger.h"

namespace viewer {

CloseRequestWatcher::CloseRequestWatcher()
    : watcher_({0, "MAIN : cannot watch close signals", "MAIN : close watcher stop", "MAIN : close watcher poll"}) {}

bool CloseRequestWatcher::Start(std::function<void()> on_close) {
  return watcher_.Start([on_close = std::move(on_close)](int signo, int pid) {
    WriteLog(0, "MAIN : close requested by signal %d from process %d", signo, pid);
    on_close();
  });
}

}  // namespace viewer
