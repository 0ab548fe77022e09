#include "peers/launcher/viewer_launch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"

namespace launcher {
namespace {

std::string B64(const std::string& text) { return base::Base64Encode(text); }

bool MakeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) return true;
  struct stat st {};
  return errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The field's text on the line: a marker in place of a secret, nothing in place of nothing.
std::string Marked(const std::string& text, const char* secret) {
  return text.empty() ? std::string() : platform::process::SecretMarker(secret);
}

}  // namespace

std::vector<std::string> BuildViewerArguments(const ViewerLaunch& l) {
  return {
      B64(l.topic),
      B64(l.host_mac),
      Marked(B64(l.host_key), kHostKeySecret),
      B64(l.host_desc),
      B64("1"),  // an account the relay route serves
      B64("0"),  // no proxy
      l.relay.empty() ? "" : B64(l.relay),  // the broker: the relay stand-in plays it too
      B64(l.host_ip),
      B64(l.host_desc),
      B64(l.sound ? "1" : "0"),
      B64(l.host_version),
      B64(l.host_os_detail),
      B64("1"),  // admin mode
      Marked(l.access_token, kAccessTokenSecret),
      kLanDirect,
      B64(l.host_os_username),
      Marked(B64(l.host_os_password), kHostOsPasswordSecret),
  };
}

std::vector<platform::process::ChildSecret> ViewerSecrets(const ViewerLaunch& l) {
  std::vector<platform::process::ChildSecret> secrets;
  for (auto [name, text] : {std::pair<const char*, std::string>{kHostKeySecret, B64(l.host_key)},
                            {kAccessTokenSecret, l.access_token},
                            {kHostOsPasswordSecret, B64(l.host_os_password)}})
    if (!text.empty()) secrets.push_back({name, text});
  return secrets;
}

std::vector<SettingsEntry> ViewerSettings(const ViewerLaunch& l) {
  std::vector<SettingsEntry> entries = {
      {"Network Settings", "EnableLan", l.relay.empty() || l.lan_first ? "1" : "0"},
      // The viewer speaks at the Windows host's version; beside another host it stays the product's.
      {"General Settings", "ProductVersion", l.host_os == kHostOsWindows ? l.host_version : std::string(kHostVersion)},
      // The file-transfer reachability probe stays on this machine.
      {"General Settings", "FTProbeTarget", "127.0.0.1"},
      {l.host_desc, "HostOS", l.host_os},
      {l.host_desc, "Attended", "0"},
  };
  if (!l.pipe_suffix.empty()) entries.push_back({"General Settings", "Pipe", l.pipe_suffix});
  if (!l.relay.empty()) {
    entries.push_back({"General Settings", "proxyurl", l.relay});
    entries.push_back({"Network Settings", "RelayCAFile", l.relay_ca});
    // A reconnection takes the access token from here.
    entries.push_back({"AT", "ViewerAT", l.access_token});
  }
  return entries;
}

bool PrepareViewerFolder(const std::string& viewer_path, const std::string& data_folder, const ViewerLaunch& launch) {
  const size_t slash = viewer_path.rfind('/');
  if (slash == std::string::npos || data_folder.empty() || data_folder.front() != '/') {
    base::WriteLog(1, "LAUNCHER : viewer %s or data folder %s is not an absolute path", viewer_path.c_str(),
                   data_folder.c_str());
    return false;
  }
  if (!MakeFolder(data_folder)) {
    base::WriteLog(1, "LAUNCHER : cannot create data folder %s: %s", data_folder.c_str(), std::strerror(errno));
    return false;
  }
  const std::string folder = data_folder.back() == '/' ? data_folder : data_folder + "/";
  const std::string path_file = viewer_path.substr(0, slash + 1) + "Path.ini";
  {
    std::ofstream out(path_file, std::ios::trunc);
    out << "[Path]\npath=" << folder << "\n";
    if (!out.flush()) {
      base::WriteLog(1, "LAUNCHER : cannot write %s", path_file.c_str());
      return false;
    }
  }
  const std::string settings = folder + "ZAVSettings.ini";
  for (const auto& e : ViewerSettings(launch)) {
    if (!base::WriteIniString(settings, e.section, e.key, e.value)) {
      base::WriteLog(1, "LAUNCHER : cannot write [%s] %s to %s", e.section.c_str(), e.key.c_str(), settings.c_str());
      return false;
    }
  }
  return true;
}

bool ReadSecretFile(const std::string& path, const std::string& what, std::string& value, std::string& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = what + " " + path + (errno == ENOENT ? " not found" : ": " + std::string(std::strerror(errno)));
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = what + " " + path + (S_ISDIR(st.st_mode) ? " is a folder" : " is not a regular file");
    return false;
  }
  // What the file holds grants a session on someone's desktop.
  if (st.st_mode & 077) {
    error = what + " " + path + " is readable by others; make it 0600";
    return false;
  }
  std::ifstream in(path);
  if (!in) {
    error = what + " " + path + " cannot be read: " + std::strerror(errno);
    return false;
  }
  std::getline(in, value);
  if (!value.empty() && value.back() == '\r') value.pop_back();
  if (value.empty()) {
    error = what + " " + path + " is empty";
    return false;
  }
  return true;
}

bool ReadKeyFile(const std::string& path, std::string& key, std::string& error) {
  if (ReadSecretFile(path, "key file", key, error)) return true;
  if (error == "key file " + path + " is empty") error = "key file " + path + " holds no key";
  return false;
}

}  // namespace launcher
