#pragma once
// Desktop-duplication capture for the software path and the hardware encoders: it walks the outputs
// of the desktop, waits for the next change of the selected monitor (or of every monitor, monitor 0)
// within a shared 20 ms budget, reads only the changed rectangles into one persistent BGRA picture
// (the "shared texture"), optionally draws the cursor, tells whether the desktop is black, and
// converts the picture to YUV 4:2:0 for the encoders. All calls come from the owner's capture thread;
// only the two delivery flags are set from other threads.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "platform/capture/capture.h"
#include "platform/capture/desktop_duplication.h"
#include "platform/gpu/amf_runtime.h"
#include "platform/gpu/gpu_device.h"

namespace host {

// Results of CaptureFrame.
enum CaptureCode : int {
  kCaptureFrameReady = 0,
  kCaptureAcquireFailed = 1,
  kCaptureRotationFailed = 2,
  kCaptureAccessLost = 3,
  kCaptureNoChange = 5,
  kCaptureRecreated = 6,
  kCaptureBlackScreen = 7,
};

// The caller's snapshot of the cursor: showing with its image, or hidden (then the arrow is drawn).
struct CursorRecord {
  bool showing = false;
  platform::CursorImage image;  // position always; pixels and hotspot when showing
};

struct AttachedMonitorRecord {
  int width = 0;
  int height = 0;
  int left = 0;
  int top = 0;
};

struct CaptureOutputEntry {
  int index = 0;  // 1-based among the attached outputs
  int output = 0; // the duplication's own output number
  std::string monitor_name;
  platform::CaptureRect rect;
};

struct CapturedFrame {
  const platform::BgraFrame* texture = nullptr;  // the shared picture; owned by the capture
  bool presented = false;
  size_t dirty_rects = 0;
};

struct DuplicationDeps {
  platform::IDesktopDuplication* duplication = nullptr;  // the "factory"; null: duplication unavailable
  std::function<std::unique_ptr<gpu::Device>()> make_device;  // null: the memory device
  base::Clock* clock = nullptr;  // null: the process clock
  // The older release never looks for black frames: a black desktop is encoded like any other.
  bool black_check = true;
};

class DuplicationCapture {
 public:
  static constexpr int kTableRows = 100;
  static constexpr int kBudgetMs = 20;

  explicit DuplicationCapture(DuplicationDeps deps);
  ~DuplicationCapture();
  DuplicationCapture(const DuplicationCapture&) = delete;
  DuplicationCapture& operator=(const DuplicationCapture&) = delete;

  // The output walk: 0 success, 1 no output could be duplicated, 2 no device.
  int InitializeDx(int init_flag, int* adapter_count, bool debug_log);
  // Chooses the monitor and creates the picture and the converter: 0, or -1 (a failure is counted).
  int Initialize(int monitor, const std::string& monitor_name, bool draw_cursor, int connection_type, int offset_x,
                 int offset_y);
  // Logs a monitor the output list does not hold; the one device stays chosen.
  void SetDeviceAndContext(int monitor);
  std::vector<CaptureOutputEntry> GetOutputs(int monitor);
  platform::CaptureRect GetOutputsRect();
  int CaptureFrame(CapturedFrame* frame, const CursorRecord* cursor, bool* no_new_frame, bool force, int* elapsed_ms,
                   bool* presented);
  void ReleaseFrame() {}
  // Message 127 on the way: the next capture draws the cursor, or takes the drawn one away.
  void SetDrawCursor(bool draw) { draw_cursor_ = draw; }
  // The NVIDIA path's form (DDAImpl): its own texts for the device and the release, its picture
  // made and logged as TempFrame, and a black check that logs only its verdict after ten black
  // frames, not each frame's result.
  void SetNvidiaForm(bool on) { nvidia_form_ = on; }
  void ReleaseDirectXDevice();
  // The converter with the conversion programs it compiled (the NVIDIA path has none to release).
  void ReleaseYUVShaders();
  // The picture, the converter with its surface, and the cursor's saved pixels.
  void ReleaseYUVSurface();

  // Conversion: the changed parts of the picture into the YUV surface (0, or 1 on failure), then one
  // of the copies out of it.
  int DrawFrame();
  // Names what the YUV surface now holds: it changes whenever a conversion or a new surface changes
  // the surface, and is never the same for two surfaces (0 is never used). A caller that kept a copy
  // under the same number need not copy again.
  uint64_t surface_version() const { return surface_version_; }
  // The version before the last conversion, and the rectangles that conversion changed (empty: all).
  uint64_t previous_version() const { return previous_version_; }
  const std::vector<gpu::PixelRect>& converted_rects() const { return converted_; }
  // With `holds_version` the version the planes already hold: when that is the surface as it was
  // before the last conversion, only the rectangles that conversion changed are copied.
  bool CopyToYUV(uint8_t* const planes[3], const int linesizes[3], int width, int height,
                 uint64_t holds_version = 0);
  // The YUV surface in place as three planes of a width x height picture (the chroma planes side by
  // side in its rows), by the size rule of CopyToYUV and within the surface. They stay valid until the
  // next DrawFrame or Initialize or the capture's end, which write or free them.
  bool ConvertedPlanes(const uint8_t* planes[3], int linesizes[3], int width, int height);
  void CopyFrameToNV12(uint8_t* y, uint8_t* uv, int pitch);
  // The AMD encoder's input: luma into plane 0, interleaved chroma into plane 1, both stepped by
  // plane 0's pitch. The first argument is not used.
  void CopyFrameToNV12Texture(const void* unused, gpu::AmfSurface* surface);
  bool IsBlackFrame() const;

  gpu::Device* GetDevice() const { return device_.get(); }
  const platform::BgraFrame* GetCapturedTexture() const { return &picture_; }
  int GetAdapterNumber() const { return adapter_number_; }
  const AttachedMonitorRecord& table_row(int k) const { return table_[static_cast<size_t>(k)]; }
  int monitor_count() const { return monitor_count_; }
  // Real time the last CaptureFrame spent waiting for changes (not working), for stage timing.
  int64_t last_wait_us() const { return last_wait_us_; }

  // Shared with the owner and other threads, as the product's members are; the count is read by the
  // encoding thread while the capture thread adds to it.
  std::atomic<int> m_failureCount{0};
  bool m_firstFrame = true;
  std::atomic<bool> m_monitorSwitched{false};
  std::atomic<bool> m_alwaysDeliver{false};

 private:
  base::Clock& clock() const { return clock_ ? *clock_ : base::GetClock(); }
  // The picture and the converter for the chosen monitor, then the cursor's place in it: 0, or 1.
  int CreateCaptureResources();
  int CreateYUVSurface();
  void CreateCursorPlace();
  // The NVIDIA path's detail line after a failure; X has no system message text, so it says what failed.
  static void LogDirectXError(const char* detail);
  bool ResetDuplication(const CaptureOutputEntry& entry, int i);
  void ComposeRect(const CaptureOutputEntry& entry, int dest_x, int dest_y, const platform::CaptureRect& r);
  void AddDirty(int x, int y, int w, int h);
  void RestoreUnderCursor();
  bool DrawCursor(const CursorRecord& cursor, int origin_x, int origin_y);
  void EndPlanesLent();
  // A picture of a x b for the screen the surface shows: the screen's size or one more each way
  // (`within_surface`: and no larger than the surface). A refusal is logged and counted.
  bool AcceptsPictureSize(int a, int b, bool within_surface);
  // The YUV surface mapped for reading; a failure is logged and counted.
  bool MapSurface(const uint8_t** data, int* pitch);

  platform::IDesktopDuplication* duplication_;
  std::function<std::unique_ptr<gpu::Device>()> make_device_;
  base::Clock* clock_;
  std::unique_ptr<gpu::Device> device_;
  std::unique_ptr<gpu::YuvConverter> converter_;
  std::vector<CaptureOutputEntry> outputs_;
  std::vector<AttachedMonitorRecord> table_ = std::vector<AttachedMonitorRecord>(kTableRows + 1);
  int monitor_count_ = 0;
  int min_left_ = 0, min_top_ = 0;
  int adapter_number_ = -1;
  bool debug_log_ = false;
  int monitor_ = 1;
  std::string monitor_name_;
  std::atomic<bool> draw_cursor_{false};
  int connection_type_ = 0;
  int offset_x_ = 0, offset_y_ = 0;
  platform::CaptureRect picture_rect_;  // desktop rectangle the picture shows (unrounded size)
  platform::BgraFrame picture_;
  // Where the duplication can keep it, the picture's pixels are its shared picture.
  std::unique_ptr<platform::ISharedPicture> shared_;
  std::vector<gpu::PixelRect> dirty_;
  bool convert_all_ = true;
  uint64_t surface_version_ = 0;
  bool lent_mapped_ = false;  // ConvertedPlanes keeps the surface mapped for its reader
  // The version before the last conversion and what that conversion changed (empty: everything).
  uint64_t previous_version_ = 0;
  std::vector<gpu::PixelRect> converted_;
  // The picture starts empty and an output's changes are kept since its own last frame, which may
  // be long past (another monitor was shown): the first frame reads the outputs whole.
  bool read_whole_ = true;
  int black_counter_ = 1;
  bool black_check_ = true;
  bool nvidia_form_ = false;
  // Pixels under the drawn cursor, put back before the next change is composed.
  platform::CaptureRect under_rect_;
  std::vector<uint8_t> under_pixels_;
  int last_cursor_x_ = -1, last_cursor_y_ = -1;
  uint32_t last_cursor_serial_ = 0;
  bool last_cursor_showing_ = false;
  int64_t last_wait_us_ = 0;
};

}  // namespace host
