#include "host/app/resolution_info.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/ini.h"
#include "base/logger.h"
#include "base/text.h"
#include "host/app/edition_policy.h"

namespace host {
namespace {

constexpr const char* kGeneral = "General Settings";

std::vector<std::string> Split(const std::string& text, char sep, bool drop_empty) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(sep, start);
    std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!(drop_empty && piece.empty())) out.push_back(std::move(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

enum class NumberError { kNone, kNotNumber, kRange };

// The whole text as a decimal int32.
NumberError ParseInt(const std::string& s, int32_t& out) {
  if (s.empty()) return NumberError::kNotNumber;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  if (end == s.c_str() || *end != '\0') return NumberError::kNotNumber;
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return NumberError::kRange;
  out = static_cast<int32_t>(v);
  return NumberError::kNone;
}

}  // namespace

bool DecodeResolutionInfo(const std::string& text, std::vector<ResolutionRequest>& requests, int32_t& active,
                          int32_t default_monitor) {
  requests.clear();
  std::string error;
  do {
    if (text.empty()) {
      error = "Input resolution string is empty.";
      break;
    }
    std::vector<std::string> segments = Split(text, ';', true);
    if (segments.size() == 1 && segments[0].size() <= 2) {
      int32_t v = 0;
      if (ParseInt(segments[0], v) != NumberError::kNone) {
        error = "Failed to parse active monitor index: " + segments[0];
        break;
      }
      active = v > 0 ? v : 0;
      return true;
    }
    if (segments.size() < 2) {
      WriteLog(0, "MONITOR : Didnt received current monitor no so set primary monitor No : 1.");
      segments.push_back("1");
    }
    for (size_t i = 0; i + 1 < segments.size() && error.empty(); ++i) {
      const auto fields = Split(segments[i], '*', false);
      if (fields.size() != 4 && fields.size() != 3) {
        error = "Resolution segment does not have exactly 4 or 3 fields: " + segments[i];
        break;
      }
      int32_t v[4] = {0, 0, 0, 0};
      for (size_t f = 0; f < fields.size(); ++f) {
        if (ParseInt(fields[f], v[f]) != NumberError::kNone) error = "invalid number: " + fields[f];
      }
      if (!error.empty()) break;
      ResolutionRequest r;
      r.width = v[0];
      r.height = v[1];
      r.mode = fields.size() == 4 ? v[2] : 0;
      r.monitor_number = static_cast<uint32_t>(fields.size() == 4 ? v[3] : v[2]);
      requests.push_back(r);
    }
    if (!error.empty()) break;
    int32_t last = 0;
    if (ParseInt(segments.back(), last) != NumberError::kNone) {
      error = "Failed to parse active monitor index: " + segments.back();
      break;
    }
    active = last > 0 ? last : 0;
    return true;
  } while (false);
  WriteLog(0, "MONITOR : Exception : DecodeResolutionInfo error: %s", error.c_str());
  requests.clear();
  active = default_monitor;
  if (CurrentEdition().has_monitor_topology_keys) WriteLog(0, "LMA: doing activeMonitor = %d", active);
  return false;
}

std::string MonitorInfoToString(const MonitorInfo& info) {
  return std::to_string(info.width) + "|" + std::to_string(info.height) + "|" + std::to_string(info.depth) + "|" +
         info.device_name + "|" + std::to_string(info.x) + "|" + std::to_string(info.y) + "|" +
         std::to_string(info.refresh_rate);
}

bool StringToMonitorInfo(const std::string& piece, MonitorInfo& out) {
  out = MonitorInfo{};
  static const char* const kMissing[] = {"Width is missing.",    "Height is missing.",   "Depth is missing.",
                                         "Device name is missing.", "Offset X is missing.", "Offset Y is missing.",
                                         "Refresh Rate is missing."};
  const auto fields = Split(piece, '|', false);
  if (fields.size() < 7) {
    WriteLog(0, "RESOLUTION : Exception at StringToMonitorInfo, Error : %s", kMissing[fields.size()]);
    return false;
  }
  int32_t* const numbers[] = {&out.width, &out.height, &out.depth, nullptr, &out.x, &out.y, &out.refresh_rate};
  for (size_t i = 0; i < 7; ++i) {
    if (!numbers[i]) {
      CopyName(out.device_name, sizeof(out.device_name), fields[i]);
      continue;
    }
    switch (ParseInt(fields[i], *numbers[i])) {
      case NumberError::kNone: break;
      case NumberError::kNotNumber:
        WriteLog(0, "RESOLUTION : Invalid format: non-integer value found.");
        return false;
      case NumberError::kRange:
        WriteLog(0, "RESOLUTION : Invalid format: value out of range.");
        return false;
    }
  }
  return true;
}

std::string ReplaceActiveMonitor(const std::string& text, int32_t monitor) {
  const size_t last = text.rfind(';');
  if (last == std::string::npos || last == 0) return text;
  const size_t before = text.rfind(';', last - 1);
  if (before == std::string::npos) return text;
  return text.substr(0, before + 1) + std::to_string(monitor) + text.substr(last);
}

std::string SaveDefaultResolutionInfo(AdapterStore& store, const std::string& ini_path) {
  std::string text;
  int number = 1;
  for (MonitorInfo info : store.GetMonitorInfoList()) {
    if (info.width % 2) {
      WriteLog(0, "MONITOR : Width is not EVEN for monitor %d", number);
      info.width += 1;
    }
    if (info.height % 2) {
      WriteLog(0, "MONITOR : Height is not EVEN for monitor %d", number);
      info.height += 1;
    }
    WriteLog(0,
             "MONITOR : SaveDefaultResolutionInfo : Monitor No : %d, Name : %s, X_OffSet : %d, Y_OffSet %d, Width : "
             "%d, Height : %d, Depth : %d, Refresh Rate : %dHz",
             number, info.device_name, info.x, info.y, info.width, info.height, info.depth, info.refresh_rate);
    if (!text.empty()) text += "*";
    text += MonitorInfoToString(info);
    ++number;
  }
  WriteLog(0, "MONITOR : Monitor info saving in ini : %s", text.c_str());
  base::WriteIniString(ini_path, kGeneral, "ActualResolution", text);
  return text;
}

int ResetDefaultResolution(AdapterStore& store, const std::string& ini_path, const std::string& host_desc_path) {
  const std::string count =
      base::WideToUtf8(base::ReadIniStringWide(host_desc_path, CurrentEdition().connection_count_section, "count", u"", 32));
  WriteLog(0, "RESOLUTION : Resetting default resolution : viewer count : %s", count.c_str());
  const std::string text = base::ReadIniString(ini_path, kGeneral, "ActualResolution", "", kActualResolutionBuffer);
  if (count != "0" || text.empty()) {
    WriteLog(0, "RESOLUTION : Still [%s] machines are connected or resolution len : %d", count.c_str(),
             static_cast<int>(text.size()));
    return 0;
  }
  int restored = 0;
  uint32_t k = 0;
  for (const std::string& piece : Split(text, '*', true)) {
    MonitorInfo info;
    // A piece that does not parse restores nothing for its monitor rather than asking for a zero mode.
    if (StringToMonitorInfo(piece, info)) {
      const ResolutionRequest request{info.height, info.width, info.refresh_rate, k + 1};
      if (store.ChangeMonitorResolutionAndRate(request, info.device_name)) ++restored;
    }
    ++k;
  }
  base::WriteIniString(ini_path, kGeneral, "ActualResolution", "");
  return restored;
}

void UpdateRemoteResolutionMonitor(const std::string& ini_path, int32_t monitor) {
  const std::string text = base::ReadIniString(ini_path, kGeneral, "RemoteResolution", "", kRemoteResolutionBuffer);
  const std::string updated = ReplaceActiveMonitor(text, monitor);
  if (updated != text) base::WriteIniString(ini_path, kGeneral, "RemoteResolution", updated);
}

}  // namespace host
