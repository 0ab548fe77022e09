#include "viewer/app/viewer_startup.h"

#include <mutex>

#include "base/base64.h"
#include "base/ini.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/text.h"

namespace viewer {

StartupPaths ResolveStartupPaths(std::string_view program_path) {
  StartupPaths p;
  const size_t slash = program_path.rfind('/');
  // Without the program's folder there is no path file to read: the product folder serves, as for a
  // missing one.
  if (slash != std::string_view::npos) p.program_folder = std::string(program_path.substr(0, slash));
  p.data_folder = base::ReadDataFolder(p.program_folder, "Path.ini");
  p.settings_path = p.data_folder + "ZAVSettings.ini";
  p.host_desc_ini_path = p.data_folder + "HostDesc.ini";
  return p;
}

std::u16string CleanForFileName(std::u16string text) {
  for (char16_t& c : text) {
    switch (c) {
      case u'\\': case u'/': case u':': case u'?': case u'"': case u'<': case u'>': case u'|': case u'*':
        c = u' ';
        break;
      default:
        break;
    }
  }
  return text;
}

namespace {

std::u16string Cut(std::u16string text, size_t units) {
  if (text.size() > units) text.resize(units);
  return text;
}

}  // namespace

HostDescription HostDescForLogNames(const LaunchLine& launch, const ViewerCommandLine& fields,
                                    const StartupPaths& paths) {
  HostDescription d;
  if (launch.IsHostDescUnicode) {
    const std::string section = base::WideToUtf8(Cut(base::Utf8ToWide(fields.HostMacID), kMaxHostMacIDUnits));
    d.unicode = base::ReadIniStringWide(paths.host_desc_ini_path, section, "HostDesc", {}, 512);
    if (base::ReadIniString(paths.settings_path, "General Settings", "zip_launch", "", 64) == "1") {
      d.unicode = Cut(base::Utf8ToWide(base::Base64DecodeToString(fields.HostDesc)), kMaxHostDescUnits);
    }
    d.for_file_names = CleanForFileName(d.unicode);
  } else {
    std::string_view field = fields.HostDesc;
    d.for_file_names = base::Utf8ToWide(field.substr(0, kMaxHostDescUnits));
    d.for_file_names = CleanForFileName(d.for_file_names);
  }
  return d;
}

std::string UsbLogFileName(std::u16string_view description) {
  return "ZovizuvoUSBViewer_" + base::WideToUtf8(description) + ".txt";
}

std::string MainLogFileName(std::u16string_view description) {
  return "ZovizuvoViewer_" + base::WideToUtf8(description) + ".txt";
}

std::vector<std::string> StartupLogLines(const std::string& mutex_name, const LaunchLine& launch,
                                         const ViewerCommandLine& fields) {
  const std::string rule(79, '#');
  std::vector<std::string> lines = {
      rule,
      "<-----------------MAIN : Zovizuvo Client Application Started.------------------>",
      rule,
      "MAIN : Mutex : [   " + mutex_name + "   ]",
  };
  for (std::string& line : CommandLineLogLines(launch, fields)) lines.push_back(std::move(line));
  lines.push_back(sizeof(void*) == 8 ? "CLIENT MACHINE TYPE : 64 bit machine" : "CLIENT MACHINE TYPE : 32 bit machine");
  return lines;
}

StartupSettings ReadStartupSettings(const std::string& settings_path) {
  StartupSettings s;
  s.debug = base::ReadIniString(settings_path, "General Settings", "debug_viewer", "", 8) == "1";
  WriteLog(0, s.debug ? "DEBUG : Enabled debug Mode." : "DEBUG : Disabled debug Mode.");
  s.crash_dumps = base::ReadIniString(settings_path, "General Settings", "crashdump_viewer", "", 8) == "1";
  return s;
}

namespace {
std::mutex g_desc_mu;
std::u16string g_unicode_host_desc;
}  // namespace

std::u16string GetUnicodeHostDesc() {
  std::lock_guard<std::mutex> lock(g_desc_mu);
  return g_unicode_host_desc;
}

void SetUnicodeHostDesc(std::u16string text) {
  std::lock_guard<std::mutex> lock(g_desc_mu);
  g_unicode_host_desc = Cut(std::move(text), 1023);
}

}  // namespace viewer
