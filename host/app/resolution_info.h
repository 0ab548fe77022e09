#pragma once
// The resolution texts of the host: the viewer's requested resolutions ("w*h*rate*monitor;…;active"),
// the saved monitor modes restored when the last viewer leaves ("w|h|depth|name|x|y|rate*…"), and
// the rewrite of the captured monitor in RemoteResolution.
#include <string>
#include <vector>

#include "common/monitors/adapter_store.h"

namespace host {

// Longest texts read back from the settings file.
inline constexpr size_t kRemoteResolutionBuffer = 256;
inline constexpr size_t kActualResolutionBuffer = 2048;

bool DecodeResolutionInfo(const std::string& text, std::vector<ResolutionRequest>& requests, int32_t& active,
                          int32_t default_monitor);

std::string MonitorInfoToString(const MonitorInfo& info);
// False (and a log line) when a field is missing, not a number or out of range; `out` starts all zero.
bool StringToMonitorInfo(const std::string& piece, MonitorInfo& out);

// The text with the segment between its last two ";" replaced by `monitor`; unchanged with fewer
// than two ";".
std::string ReplaceActiveMonitor(const std::string& text, int32_t monitor);

// Writes every monitor's current mode to [General Settings] ActualResolution.
std::string SaveDefaultResolutionInfo(AdapterStore& store, const std::string& ini_path);
// Restores the saved modes when no viewer is connected any more (the edition's connection count of
// HostDesc.ini is "0"), then empties the key. Returns how many monitors were restored.
int ResetDefaultResolution(AdapterStore& store, const std::string& ini_path, const std::string& host_desc_path);
void UpdateRemoteResolutionMonitor(const std::string& ini_path, int32_t monitor);

}  // namespace host
