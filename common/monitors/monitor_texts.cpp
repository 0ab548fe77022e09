#include "common/monitors/monitor_texts.h"

#include <unistd.h>

#include <cstring>
#include <exception>

#include "base/logger.h"

namespace host {
namespace {

// The host's computer name buffer holds 15 bytes with its terminator.
constexpr size_t kComputerNameBuffer = 15;
// The viewer build from which the encoder-size item is part of the monitor text.
constexpr int32_t kEncoderItemViewerType = 11;
constexpr int32_t kEncoderItemAfterBuild = 7695;

std::string ListOf(const MonitorsInfoRecord& record, size_t index, int32_t monitor_number) {
  if (index >= record.resolutions.size() || record.resolutions[index].empty()) return "NA";
  std::string out;
  for (const ResolutionItem& item : record.resolutions[index]) {
    if (!out.empty()) out += ",";
    out += std::to_string(item.width) + "*" + std::to_string(item.height) + "*" + std::to_string(item.mode_index) +
           "*" + std::to_string(monitor_number);
  }
  return out;
}

bool WantsEncoderItem(AdapterStore& store) {
  return store.ViewerType() == kEncoderItemViewerType && store.ViewerVersion() > kEncoderItemAfterBuild;
}

std::string ReadComputerName() {
  char name[256] = {};
  const bool ok = gethostname(name, sizeof(name) - 1) == 0;
  return FitComputerName(name, ok);
}

// `done` is cleared where the text ends before the closing log line: a monitor the host does not have.
std::string BuildResolutionList(AdapterStore& store, int32_t screen_id, bool& done) {
  MonitorsInfoRecord record;
  const int32_t screens = store.GetOutputScreenCount();
  // Never describe more monitors than the record holds.
  const int32_t n = std::min<int32_t>(screens, static_cast<int32_t>(kMaxRecordMonitors));
  std::string text;
  if (screen_id == kScreenAllInOne && n >= 1) {
    for (int32_t m = 1; m <= n; ++m) {
      GetMonitorsInfo(store, record, m, 0);
      if (m == 1) {
        const display::MonitorRect virt = store.GetVirtualScreen();
        const uint32_t vw = static_cast<uint32_t>(virt.width), vh = static_cast<uint32_t>(virt.height);
        text += std::to_string(n) + "||0||" + std::to_string(vw) + "*" + std::to_string(vh) + "*" +
                std::to_string(StridePad(vw)) + "||";
        if (WantsEncoderItem(store)) text += "0*0||";
      }
      text += ListOf(record, static_cast<size_t>(m - 1), m) + "||";
    }
    return text;
  }
  if (screen_id == kScreenAllSeparate) {
    for (int32_t m = 1; m <= n; ++m) {
      GetMonitorsInfo(store, record, m, kScreenAllSeparate);
      text += std::to_string(record.left) + "*" + std::to_string(record.top) + "*" + std::to_string(record.width) +
              "*" + std::to_string(record.height) + "||";
    }
    for (int32_t m = 1; m <= n && m <= record.count; ++m) text += std::string(record.friendly_names[m - 1]) + "||";
    return text;
  }
  if (screen_id > 0) {
    GetMonitorsInfo(store, record, screen_id, screen_id);
    if (screen_id > record.count) {
      WriteLog(0, "MONITOR_INFO : Invalid monitor index");
      done = false;
      return {};
    }
    const uint32_t w = record.width, h = record.height;
    std::pair<int32_t, int32_t> enc{0, 0};
    if (w >= 3840 || h >= 2160) enc = store.EncoderSize();
    text += std::to_string(record.count) + "||" + std::to_string(screen_id) + "||" + std::to_string(w) + "*" +
            std::to_string(h) + "*" + std::to_string(StridePad(w)) + "||";
    if (WantsEncoderItem(store)) text += std::to_string(enc.first) + "*" + std::to_string(enc.second) + "||";
    const size_t index = static_cast<size_t>(screen_id - 1);
    text += ListOf(record, index, screen_id) + "||";
    WriteLog(0, "MONITOR_INFO : Sending Monitor No : %d resolution Info and Total supported resolutions : %d",
             screen_id, index < record.resolutions.size() ? static_cast<int>(record.resolutions[index].size()) : 0);
    return text;
  }
  WriteLog(0, "MONITOR_INFO : received screenId is invalid : %d", screen_id);
  return {};
}

}  // namespace

uint32_t StridePad(uint32_t width) {
  if (width % 8 == 0) return 0;
  return ((width + 31) / 32) * 32 - width;
}

std::string FitComputerName(const std::string& name, bool read_ok) {
  if (!read_ok || name.empty() || name.size() >= kComputerNameBuffer) return "Zovizuvo";
  return name;
}

void GetMonitorsInfo(AdapterStore& store, MonitorsInfoRecord& record, int32_t number, int32_t mode) {
  try {
    record = MonitorsInfoRecord{};
    DesktopRect rect;
    // The index is taken as 8 bits, as the inventory's rectangle lookup takes it: 0 asks for index 255.
    if (store.GetOutputScreenRect(static_cast<uint8_t>(number - 1), rect)) {
      record.width = static_cast<uint16_t>(rect.right - rect.left);
      record.height = static_cast<uint16_t>(rect.bottom - rect.top);
      record.top = rect.top;
      record.left = rect.left;
      if (mode > 0 && mode < kScreenAllSeparate) store.SetCurrentMonitorSize(record.width, record.height);
    }
    const std::vector<MonitorRecord> records = store.GetMonitorRecords();
    const size_t count = std::min(records.size(), kMaxRecordMonitors);
    record.count = static_cast<uint16_t>(count);
    for (size_t i = 0; i < count; ++i) {
      CopyName(record.device_names[i], sizeof(record.device_names[i]), records[i].device_name);
      CopyName(record.friendly_names[i], sizeof(record.friendly_names[i]), records[i].friendly_name);
      if (mode > 0 && mode < kScreenAllSeparate) {
        WriteLog(0, "MONITOR_INFO : Monitor %d Name: %s , Total supported resolutions : %d", static_cast<int>(i + 1),
                 records[i].device_name, static_cast<int>(records[i].modes.size()));
      }
      for (const DisplayMode& m : records[i].modes) {
        if (record.resolutions.size() <= i) record.resolutions.resize(i + 1);
        record.resolutions[i].push_back({m.width, m.height, static_cast<uint16_t>(m.index)});
      }
    }
    const std::string name = ReadComputerName();
    store.SetComputerNameStr(name);
    CopyName(record.computer_name, sizeof(record.computer_name), name);
    record.primary_index = store.GetPrimaryMonitorIndex();
  } catch (const std::exception& e) {
    WriteLog(0, "MONITOR_INFO : Exception in GetMonitorsInfo - Error : %s", e.what());
  } catch (...) {
    WriteLog(0, "MONITOR_INFO : Unknown exception occurred in GetMonitorsInfo");
  }
}

std::string GetMonitorsResolutionListStr(AdapterStore& store, int32_t screen_id) {
  std::lock_guard<std::mutex> lock(store.TextLock());
  WriteLog(0, "MONITOR_INFO : GetMonitorsResolutionListStr :: Start. ScreenID=%d", screen_id);
  std::string text;
  bool done = true;
  try {
    text = BuildResolutionList(store, screen_id, done);
  } catch (const std::exception& e) {
    WriteLog(0, "MONITOR_INFO : Exception - Error : %s", e.what());
    return {};
  } catch (...) {
    WriteLog(0, "MONITOR_INFO : Unknown exception occurred in GetMonitorsResolutionListStr");
    return {};
  }
  if (done) WriteLog(0, "MONITOR_INFO : GetMonitorsResolutionListStr : Done.");
  return text;
}

std::string BuildMonitorChangeInfoStr(AdapterStore& store) {
  std::string text = std::to_string(store.GetMonitorCount()) + "||" +
                     (store.GetDisplayChangeType() == kChangeAttached ? "1" : "0") + "||";
  store.SetDisplayChangeType(kChangeLayoutOnly);
  return text;
}

std::string BuildMonitorNameListStr(AdapterStore& store) {
  MonitorsInfoRecord record;
  GetMonitorsInfo(store, record, 1, kScreenAllSeparate);
  std::string text;
  const int32_t n = store.GetOutputScreenCount();
  for (int32_t i = 1; i <= n && i <= record.count; ++i) {
    text += std::to_string(i) + "-" + record.friendly_names[i - 1] + "|";
  }
  return text;
}

}  // namespace host
