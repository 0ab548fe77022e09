#include "peers/notice/notice_window.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/process/process.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_constants.h"
#include "platform/ui/x11_backend.h"

namespace peers {

int ShowNoticeWindow(const std::string& text, const std::string& caption) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display || !ui::X11Backend::Open(display)) {
    std::fprintf(stderr, "no display for the notice: %s\n", text.c_str());
    return 1;
  }
  ui::SetBackendFactory(ui::X11Backend::Factory(display));
  ui::MessageBox(nullptr, text, caption, ui::MB_OK | ui::MB_ICONINFORMATION | ui::MB_TOPMOST);
  return 0;
}

NoticeShower::NoticeShower(std::string self) : self_(std::move(self)) {}

NoticeShower::~NoticeShower() {
  std::lock_guard<std::mutex> lock(mu_);
  if (pid_ > 0) platform::process::GetProcesses().EndProcess(pid_, 2'000);
}

void NoticeShower::Show(const std::string& text) {
  auto& processes = platform::process::GetProcesses();
  std::lock_guard<std::mutex> lock(mu_);
  if (pid_ > 0 && !processes.WaitForExit(pid_, 0).ended) processes.EndProcess(pid_, 2'000);
  const auto started = processes.Start(self_, {"--notice", text});
  pid_ = started.started ? started.pid : 0;
}

int NoticeShower::pid() const {
  std::lock_guard<std::mutex> lock(mu_);
  return pid_;
}

std::string OwnProgramPath(const std::string& fallback) {
  char self[4096];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, static_cast<size_t>(n)) : fallback;
}

}  // namespace peers
