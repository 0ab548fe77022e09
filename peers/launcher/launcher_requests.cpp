#include "peers/launcher/launcher_requests.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "base/ini.h"
#include "base/logger.h"
#include "peers/launcher/launcher_status.h"

namespace launcher {

namespace {
// The viewer saves the session's picture itself for this type; the stand-in has no screen grabber.
constexpr char kViewerTakesScreenshot[] = "3";

// The viewer names the host section the same way.
std::string IniSafeName(std::string out) {
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '[' || c == ']' || c == '=' || c == '\0') c = '_';
  if (!out.empty() && out.front() == ';') out.front() = '_';
  return out;
}

std::string Part(const std::vector<std::string>& parts, size_t i) { return i < parts.size() ? parts[i] : ""; }

std::tm SystemLocalNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return local;
}
}  // namespace

std::string ScreenshotFilePath(const std::string& settings_path, const std::tm& t) {
  const size_t slash = settings_path.rfind('/');
  const std::string folder =
      (slash == std::string::npos ? std::string(".") : settings_path.substr(0, slash)) + "/Screenshots";
  char name[64];
  std::snprintf(name, sizeof name, "Screenshot_%04d-%02d-%02d_%02d-%02d-%02d.png", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return folder + "/" + name;
}

std::vector<std::string> SplitStatus(const std::string& message) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = message.find('|', start);
    parts.push_back(message.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

RequestAction DecideRequest(const std::string& message) {
  const std::vector<std::string> parts = SplitStatus(message);
  const std::string& code = parts[0];
  const std::string host = Part(parts, 1);
  RequestAction a;
  if (code == "2024") {
    a.kind = RequestAction::Kind::kPrintScreen;
    a.print_screen_type = kViewerTakesScreenshot;
  } else if (code == "2003") {
    a.kind = RequestAction::Kind::kNotice;
    a.notice = "Screenshot of " + host + " saved as " + Part(parts, 2) + ".";
  } else if (code == "2028") {
    a.kind = RequestAction::Kind::kNotice;
    a.notice = "Chat with " + host +
               " cannot open: this host's chat runs in the product's launcher, and the launcher stand-in has no "
               "chat window.";
  } else if (code == "2025" || code == "1020") {
    a.kind = RequestAction::Kind::kNotice;
    a.notice = "The whiteboard for " + host +
               " cannot open: it runs in the product's launcher, and the launcher stand-in has no whiteboard.";
  } else if (code == "2033") {
    a.kind = RequestAction::Kind::kNotice;
    a.notice = "Share Screen: sharing this computer's screen with " + host +
               " is done by the product's launcher; the launcher stand-in cannot share a screen.";
  } else if (code == "87983") {
    a.kind = RequestAction::Kind::kNotice;
    a.notice = "Reconnecting as administrator is done by the product's launcher; the launcher stand-in "
               "cannot ask the host for administrator rights.";
  }
  return a;
}

LauncherRequests::LauncherRequests(platform::ipc::IpcSystem& ipc, std::string settings_path, std::string host_desc,
                                   std::string host_mac, std::function<void(const std::string&)> show_notice)
    : ipc_(ipc),
      settings_path_(std::move(settings_path)),
      host_desc_(std::move(host_desc)),
      host_mac_(std::move(host_mac)),
      show_notice_(std::move(show_notice)),
      local_now_(SystemLocalNow) {}

void LauncherRequests::OnStatus(const std::string& message) {
  const RequestAction a = DecideRequest(message);
  switch (a.kind) {
    case RequestAction::Kind::kRecordOnly:
      return;
    case RequestAction::Kind::kPrintScreen: {
      if (!base::WriteIniString(settings_path_, IniSafeName(host_mac_), "PrintScreenType", a.print_screen_type)) {
        base::WriteLog(1, "LAUNCHER : cannot write PrintScreenType to %s", settings_path_.c_str());
        return;
      }
      // The viewer saves at the full path given; without a folder for it the path stays empty and the
      // viewer takes its default one (the saved path comes back in 2003 either way).
      std::string path = ScreenshotFilePath(settings_path_, local_now_());
      const std::string folder = path.substr(0, path.rfind('/'));
      if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        base::WriteLog(1, "LAUNCHER : cannot make the screenshot folder %s", folder.c_str());
        path.clear();
      }
      if (!base::WriteIniString(settings_path_, IniSafeName(host_mac_), "PrintScreenFilePath", path)) {
        base::WriteLog(1, "LAUNCHER : cannot write PrintScreenFilePath to %s", settings_path_.c_str());
        return;
      }
      std::string error;
      if (!SignalLauncherEvent(ipc_, settings_path_, "print-screen", host_desc_, host_mac_, error))
        base::WriteLog(1, "LAUNCHER : screenshot request not passed on: %s", error.c_str());
      return;
    }
    case RequestAction::Kind::kNotice:
      base::WriteLog(1, "LAUNCHER : notice: %s", a.notice.c_str());
      if (show_notice_) show_notice_(a.notice);
      return;
  }
}

}  // namespace launcher
