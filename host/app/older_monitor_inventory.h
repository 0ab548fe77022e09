#pragma once
// The older release's own monitor inventory: the monitor table (entry 0 the virtual screen, 1..100 the
// monitors, primary first, sizes made even), the geometry table behind message 20, the default modes in
// ActualResolution, the refresh rates and the per-monitor resolution lists of [ResList]/[ResCount] with
// their cache, and the monitor messages it writes itself. The display devices come from the display
// system: device name = output name, mode index = place in the output's mode list.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display/display.h"

namespace host {

inline constexpr int kOlderMaxMonitors = 100;
// The most items a resolution list read back from the settings file may hold: every listed mode of
// every monitor, with room to spare. A larger count there is damage, not a list.
inline constexpr int kOlderMaxListItems = 100 * 1000;

struct OlderMonitorEntry {
  int32_t width = 0, height = 0, depth = 0;
  std::string device_name;
  int32_t x = 0, y = 0, refresh_hz = 0;
};

struct OlderGeometryEntry {
  int32_t left = 0, top = 0, height = 0, width = 0;
  std::string device_name;
  std::string friendly_name;
};

struct OlderResolutionItem {
  int32_t height = 0, width = 0, mode = 0, monitor = 0;
};

// Width padding as the viewer expects it: 0 on a multiple of 8, else up to the next multiple of 32.
int32_t OlderWidthPadding(int32_t width);
// "w*h*mode*monitor" items joined by ",".
std::string OlderListText(const std::vector<OlderResolutionItem>& items);
// RemoteResolution with monitor m's entries dropped and `entry` (may be empty) put before the rest.
std::string UpdatedRemoteResolution(const std::string& stored, int monitor, const std::string& entry);

// The messages, type byte first; lengths big-endian except 91's.
std::vector<uint8_t> OlderMessage17(int32_t width, int32_t height);
std::vector<uint8_t> OlderTextMessage(uint8_t type, const std::string& text);  // 18, 20, 92
// Message 75 up to the computer name: the type and the six dimension fields.
std::vector<uint8_t> OlderDimensionBlock(const std::array<int32_t, 6>& dimensions);
// The body tail of messages 75 and 76: the name's length (BE) and the name.
std::vector<uint8_t> OlderMachineNameTail(const std::string& computer_name);
std::vector<uint8_t> OlderMessage91(const std::string& text);
// The computer name as a 16-byte buffer holds it; "Zovizuvo" when it does not fit or cannot be read.
std::string OlderComputerName(const std::string& system_name);

class OlderMonitorInventory {
 public:
  OlderMonitorInventory(display::DisplaySystem* system, std::string settings_path)
      : system_(system), settings_path_(std::move(settings_path)) {
    EmptyCache();
  }

  int CollectDisplayDevices();
  // Refreshes the monitor table; the primary monitor's depth.
  int UpdateAllMonitorsInfo();
  void SaveMonitorRefreshRates();
  // Fills the default modes and writes ActualResolution when it is empty; `signout_relaunch` skips it
  // and raises the resolution-changing flag instead.
  void SaveDefaultResolutionInfo(bool signout_relaunch = false);
  // The start-up's monitor steps: the inventory, the default modes, the modes a previous session set
  // (RemoteResolution's entries; the last may be the selected monitor alone) unless relaunched after a
  // sign-out, all skipped for launch type 2. Returns the selected monitor, within 0..count.
  int StartUp(std::vector<std::string> entries, bool relaunch_state, int launch_type);
  // Fills the geometry table (count at most 100) and gives message 20's text.
  std::string MonitorInfoText();

  // The all-monitor list written to [ResList] and [ResCount]; true when it has an item.
  bool GetScreenresolutions();
  // Message 91's list at start-up: when the monitors list nothing, the list ResCount and ResList kept
  // is read back, and failing that the monitors are listed once more.
  void ListAllForStartUp();
  // Monitor m's list (cached; with `record`, RemoteResolution gets m's current mode). A monitor number
  // outside 1..count is refused.
  bool GetScreenresolutions(int monitor, std::string& text, int& count, bool record);
  // The all-monitor list read back from [ResList] res1..res`count`, and the monitors' names of
  // [ResList] Monitor%dName into the default-mode slots. False for a count the list cannot hold.
  bool ReadResolutionFromIni(int count);
  // -1 when the entry is not cached (or the number is outside the cache).
  bool GetCachedScreenResolutions(int monitor, std::string& text, int& count);
  int CachedCount(int monitor);
  void EmptyCache();

  // Message 18's text for monitor n (0: all), with the cache first; empty for a refused n.
  // Whose lines accompany each list: the sign-out start-up's, the viewer's switch's or the display
  // change's (which records each monitor's new mode).
  enum class ListLogs { kSignOut, kSwitch, kDisplayChange };
  std::string MonitorSwitchText(int monitor, int count, ListLogs logs);
  // Message 92's text for the current monitor and the capture width's padding.
  std::string StartupText(int current_monitor, int32_t capture_width);

  // Sets monitor m (1 = primary) to the listed mode `mode`; a size of 0 or less means its current one.
  // A monitor or mode outside the lists changes nothing.
  void ApplyResolutionChange(int32_t height, int32_t width, int32_t mode, int32_t monitor);
  // With [multiple_conn] count exactly "0": every monitor back to its ActualResolution mode at its
  // stored rate, then ActualResolution emptied.
  void RestoreDefaultResolution();
  bool resolution_changing() const { return resolution_changing_.load(); }
  // The encoding object's resolution-changing flag, which the encoders read: every change of the
  // flag here reaches it.
  void SetResolutionChangingSink(std::function<void(bool)> sink) { resolution_changing_sink_ = std::move(sink); }
  // The dispatcher raises the flag before it asks for a change.
  void SetResolutionChanging(bool changing);

  int monitor_count();
  OlderMonitorEntry entry(int k);
  std::vector<OlderGeometryEntry> geometry();
  std::vector<OlderResolutionItem> all_items();
  int default_mode(int k);
  std::string default_name(int k);
  const std::string& settings_path() const { return settings_path_; }

 private:
  // The modes of a monitor that count: 32 bpp, with `min_size` 800x600 or more, the first index of
  // each size.
  static std::vector<display::DisplayMode> ListedModes(const display::MonitorDesc& monitor, bool min_size);
  // Monitors in monitor-number order: primary first.
  std::vector<display::MonitorDesc> Ordered(display::DisplayTopology* topology = nullptr);
  bool ListForLocked(int monitor, std::vector<OlderResolutionItem>& items);
  // One monitor of the system's walk into the geometry table; called under the lock.
  void MonitorInfoEnumProc(const display::MonitorDesc& monitor);

  std::atomic<bool> resolution_changing_{false};
  std::function<void(bool)> resolution_changing_sink_;
  display::DisplaySystem* system_;
  std::string settings_path_;
  std::mutex mu_;
  std::array<OlderMonitorEntry, kOlderMaxMonitors + 1> table_{};
  int count_ = 0;
  std::array<OlderGeometryEntry, kOlderMaxMonitors> geometry_{};
  int geometry_count_ = 0;
  std::array<int32_t, kOlderMaxMonitors + 1> default_modes_{};
  std::array<std::string, kOlderMaxMonitors + 1> default_names_{};
  std::vector<OlderResolutionItem> all_items_;
  struct CacheEntry {
    std::string text;
    int count = -1;
  };
  std::array<CacheEntry, kOlderMaxMonitors + 1> cache_{};
};

}  // namespace host
