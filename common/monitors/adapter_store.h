#pragma once
// The host's one inventory of graphics adapters, the monitors attached to the desktop and their
// modes. It decides after every display change whether monitors were plugged in, unplugged or only
// rearranged, records plug and unplug events in the settings file, and switches monitor resolutions.
// Lock order: the text lock (monitor texts) before the inventory lock, never the reverse.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/display/display.h"

namespace host {

// Display change types the viewer is told about.
inline constexpr int32_t kChangeLayoutOnly = 199;
inline constexpr int32_t kChangeAttached = 200;
inline constexpr int32_t kChangeDetached = 201;

// Modes below this size are never offered to the viewer.
inline constexpr uint32_t kMinModeWidth = 800;
inline constexpr uint32_t kMinModeHeight = 600;

inline constexpr uint8_t kNoPrimaryMonitor = 255;

struct DesktopRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// Mode index is the position in the monitor's own mode list; no two entries of one monitor share a size.
struct DisplayMode {
  int32_t index = 0;
  uint16_t width = 0;
  uint16_t height = 0;
  bool operator==(const DisplayMode&) const = default;
};

struct MonitorRecord {
  char device_name[32] = {};
  char friendly_name[64] = {};
  DesktopRect rect;
  uint8_t orientation = 0;
  uint64_t monitor_handle = 0;  // 0 when no adapter drives the monitor
  uint32_t depth = 0;
  uint8_t is_dxgi = 0;          // 1 when built from an adapter's output
  uint32_t refresh_rate = 0;
  std::vector<DisplayMode> modes;
};

// The 60-byte monitor record the encoding object copies field by field.
struct MonitorInfo {
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  char device_name[32] = {};
  int32_t x = 0;
  int32_t y = 0;
  int32_t refresh_rate = 0;
  int32_t is_above_1080p = 0;
};
static_assert(sizeof(MonitorInfo) == 60);

// One graphics adapter with the outputs it drives, in the system's order.
struct AdapterEntry {
  display::AdapterDesc desc;
  std::vector<std::string> outputs;  // device names
};

struct OutputScreen {
  int32_t adapter_index = -1;  // -1 for an entry of the headless path
  MonitorRecord record;
};

struct MonitorTopology {
  int32_t count = 0;
  std::vector<std::string> sorted_names;
  std::vector<std::pair<int32_t, std::string>> numbered_names;  // (1-based position, device name)
};

// The first four fields of the resolution request body.
struct ResolutionRequest {
  int32_t height = 0;
  int32_t width = 0;
  int32_t mode = 0;              // SetScreenResolution: logged only; ChangeMonitorResolutionAndRate: refresh Hz
  uint32_t monitor_number = 0;   // 1-based
};

// Names joined with ", "; "NA" for none.
std::string JoinMonitorNames(const std::vector<std::string>& names);
// The monitor's own product name (UTF-8), "Monitor" when it names none.
std::string GetMonitorFriendlyName(const display::MonitorDesc& monitor);
// One name per monitor of the desktop, in the system's own monitor order (not the adapter order).
std::vector<std::string> EnumerateMonitorFriendlyNames(const display::DisplayTopology& topology);
// Copies at most size − 1 bytes and a terminating zero.
void CopyName(char* dest, size_t size, const std::string& src);

class AdapterStore {
 public:
  // `system` may be null: nothing can be enumerated then, as on a host whose display cannot be reached.
  explicit AdapterStore(display::DisplaySystem* system);
  ~AdapterStore();
  AdapterStore(const AdapterStore&) = delete;
  AdapterStore& operator=(const AdapterStore&) = delete;

  // The process's store over the installed display system, built on first use.
  static AdapterStore& GetInstance();

  std::vector<AdapterEntry> EnumerateAdapters();
  bool IsHeadlessMachine() const { return m_isHeadless.load(); }
  int32_t GetMonitorCount() const { return m_monitorCount.load(); }
  int32_t GetDisplayChangeType() const { return m_displayChangeType.load(); }
  void SetDisplayChangeType(int32_t type) { m_displayChangeType.store(type); }
  int32_t GetOutputScreenCount();
  // Copy of one output screen; false when the index is outside the inventory.
  bool GetOutputScreen(size_t index, OutputScreen& out);
  bool GetOutputScreenRect(uint8_t index, DesktopRect& out);
  std::vector<MonitorRecord> GetMonitorRecords();
  std::vector<MonitorInfo> GetMonitorInfoList();
  uint8_t GetPrimaryMonitorIndex();
  bool GetMonitorCurrentMode(uint8_t monitor_number, uint16_t& width, uint16_t& height);
  // Bounding rectangle of every monitor, as the system reports it now.
  display::MonitorRect GetVirtualScreen();
  void ClearAdapterData(const std::string& reason);
  void SaveTopologySnapshot(const std::string& current_monitor_name, const std::string& ini_path,
                            int32_t current_monitor_number);
  bool ConsumeDetachedMonitorMatched();
  void SetViewerTypeAndVersion(int32_t viewer_type, int32_t viewer_version);
  int32_t ViewerType() const { return m_viewerType.load(); }
  int32_t ViewerVersion() const { return m_viewerVersion.load(); }
  void UpdateEncoderSize(uint32_t width, uint32_t height, bool& size_is_new);
  std::pair<int32_t, int32_t> EncoderSize();
  std::string GetComputerNameStr();
  void SetComputerNameStr(const std::string& name);
  void SetCurrentMonitorSize(uint32_t width, uint32_t height);

  // The standard edition's rule: no topology snapshot; a change is classified by the monitor count.
  void SetClassifyByCount(bool on);
  // Set when a mode change asked for at the start was applied; read and cleared by the change handler.
  bool ConsumeResolutionApplied() { return m_resolutionApplied.exchange(false); }

  // Flags of the last display change, read and cleared by the encoding object.
  std::atomic<bool> m_isMonitorAttached{false};
  std::atomic<bool> m_isCurrentMonitorDetached{false};
  std::atomic<bool> m_isMonitorDetached{false};

  // Resolution changes.
  bool SetScreenResolution(const ResolutionRequest& request);
  bool ChangeMonitorResolutionAndRate(const ResolutionRequest& request, const std::string& device_name);

  std::mutex& TextLock() { return m_textLock; }

 private:
  bool ChangeScreenResolution(const ResolutionRequest& request);  // may throw; SetScreenResolution catches
  void EnsureLocked();  // builds the inventory when empty; inventory lock held
  void BuildLocked();
  void CompareTopologyLocked();
  MonitorTopology BuildTopology() const;  // callers hold the inventory lock
  display::DisplaySystem* system() const { return system_; }

  display::DisplaySystem* system_;
  std::mutex m_inventoryLock;
  std::mutex m_textLock;
  std::vector<AdapterEntry> m_adapters;
  std::vector<OutputScreen> outputScreens;
  std::vector<MonitorInfo> m_monitorInfos;
  std::atomic<int32_t> m_monitorCount{0};
  std::string m_machineName;
  std::atomic<bool> m_isHeadless{false};
  uint32_t m_currentWidth = 0;
  uint32_t m_currentHeight = 0;
  std::atomic<int32_t> m_displayChangeType{kChangeLayoutOnly};
  int32_t m_encoderWidth = 0;
  int32_t m_encoderHeight = 0;
  std::atomic<int32_t> m_viewerType{0};
  std::atomic<int32_t> m_viewerVersion{0};
  MonitorTopology m_topologySnapshot;
  bool m_isTopologySnapshotPending = false;
  std::string m_currentMonitorNameBeforeChange;
  int32_t m_currentMonitorNumberBeforeChange = 0;
  std::string m_iniFilePath;
  bool m_resumeOnDetachedMonitor = false;
  std::atomic<bool> m_classifyByCount{false};
  int32_t m_previousMonitorCount = 0;  // inventory lock held
  std::atomic<bool> m_resolutionApplied{false};
};

}  // namespace host
