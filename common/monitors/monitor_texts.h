#pragma once
// The texts that describe the host's monitors to the viewer, built on demand from the inventory:
// resolution lists and coordinates (messages 18, 20, 92), the change notice (19), the numbered
// friendly names (21) and the computer name (76). Their separators and order are what the viewer
// parses; nothing is padded and every text ends with its last separator.
#include <cstdint>
#include <string>
#include <vector>

#include "common/monitors/adapter_store.h"

namespace host {

// The record has room for this many monitors; texts never describe more.
inline constexpr size_t kMaxRecordMonitors = 10;
inline constexpr int32_t kScreenAllInOne = 0;
inline constexpr int32_t kScreenAllSeparate = 100;

struct ResolutionItem {
  uint16_t width = 0;
  uint16_t height = 0;
  uint16_t mode_index = 0;
};

struct MonitorsInfoRecord {
  uint16_t count = 0;
  char device_names[kMaxRecordMonitors][100] = {};
  char friendly_names[kMaxRecordMonitors][100] = {};
  int16_t primary_index = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  int32_t top = 0;
  int32_t left = 0;
  std::vector<std::vector<ResolutionItem>> resolutions;
  char computer_name[65] = {};
};

// The distance from W to the next multiple of 32, or 0 when W is a multiple of 8.
uint32_t StridePad(uint32_t width);
// The host name as a 15-byte name buffer holds it: "Zovizuvo" when it was not read or does not fit.
std::string FitComputerName(const std::string& name, bool read_ok);

// Fills the record: every monitor's names and modes, and the size and origin of monitor `number`
// (1-based). `mode` 0 asks for all monitors in one picture, 1 … 99 one monitor, 100 separate windows.
void GetMonitorsInfo(AdapterStore& store, MonitorsInfoRecord& record, int32_t number, int32_t mode);

std::string GetMonitorsResolutionListStr(AdapterStore& store, int32_t screen_id);
// Count and attached flag of the last display change; resets the change type to 199.
std::string BuildMonitorChangeInfoStr(AdapterStore& store);
std::string BuildMonitorNameListStr(AdapterStore& store);

}  // namespace host
