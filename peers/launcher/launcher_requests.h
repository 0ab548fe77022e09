#pragma once
// What the launcher does when the viewer asks it for something over the status pipe. The product's
// launcher takes screenshots, shows the chat and the whiteboard and reconnects as administrator; the
// stand-in has the screenshot only (through the viewer's print-screen event) and says on screen why
// the others do not open.
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "platform/ipc/ipc.h"

namespace launcher {

struct RequestAction {
  enum class Kind { kRecordOnly, kPrintScreen, kNotice };
  Kind kind = Kind::kRecordOnly;
  std::string print_screen_type;  // kPrintScreen: the host section's "PrintScreenType"
  std::string notice;             // kNotice: the text shown to the user
};

// The message's parts: the code first, then each part after a bar.
std::vector<std::string> SplitStatus(const std::string& message);
RequestAction DecideRequest(const std::string& message);

// Where a screenshot taken at local time `local` is saved: "Screenshots" beside the settings file,
// "Screenshot_" + date and time + ".png".
std::string ScreenshotFilePath(const std::string& settings_path, const std::tm& local);

// Acts on each message: a screenshot request writes its type and the file's full path in the host
// section and sets the print-screen event the viewer waits on; a notice goes to `show_notice`.
class LauncherRequests {
 public:
  LauncherRequests(platform::ipc::IpcSystem& ipc, std::string settings_path, std::string host_desc,
                   std::string host_mac, std::function<void(const std::string&)> show_notice);
  void OnStatus(const std::string& message);
  // Local time for the screenshot's name; the system's by default.
  void SetLocalTime(std::function<std::tm()> now) { local_now_ = std::move(now); }

 private:
  platform::ipc::IpcSystem& ipc_;
  const std::string settings_path_, host_desc_, host_mac_;
  const std::function<void(const std::string&)> show_notice_;
  std::function<std::tm()> local_now_;
};

}  // namespace launcher
