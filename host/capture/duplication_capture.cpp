#include "host/capture/duplication_capture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "base/logger.h"
#include "host/capture/frame_cursor.h"

namespace host {
namespace {

int Even(int v) { return (v + 1) & ~1; }

uint64_t NextSurfaceVersion() {
  static std::atomic<uint64_t> counter{0};
  return ++counter;
}

int64_t SteadyUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

DuplicationCapture::DuplicationCapture(DuplicationDeps deps)
    : duplication_(deps.duplication),
      make_device_(std::move(deps.make_device)),
      clock_(deps.clock),
      black_check_(deps.black_check) {}

DuplicationCapture::~DuplicationCapture() {
  ReleaseYUVShaders();
  ReleaseYUVSurface();
  device_.reset();
}

int DuplicationCapture::InitializeDx(int /*init_flag*/, int* adapter_count, bool debug_log) {
  debug_log_ = debug_log;
  m_firstFrame = true;
  m_monitorSwitched = false;
  if (!duplication_) {
    WriteLog(0, nvidia_form_ ? "DIRECTX : Failed to CreateDXGIFactory1 : Error : %d" : "DIRECTX : Failed to CreateDXGIFactory1 %d",
             -1);
    if (nvidia_form_) LogDirectXError("the display cannot be reached");
    return 1;
  }
  outputs_.clear();
  monitor_count_ = 0;
  min_left_ = min_top_ = 0;
  if (adapter_count) *adapter_count = 0;
  std::vector<platform::DuplicationOutput> found;
  if (!duplication_->GetOutputs(found)) {
    WriteLog(0, "DIRECTX : IDXGIOutput is null %d", 0);
    return 1;
  }
  // A desktop without attached outputs makes no device: the walk succeeds with no adapter counted.
  if (found.empty()) return 0;
  // One X screen is one adapter with every monitor attached to it.
  for (const auto& o : found) {
    WriteLog(0, "DIRECTX : Display attached to desktop %s", o.name.c_str());
    if (monitor_count_ > kTableRows - 1) {
      WriteLog(0, "DIRECTX : no of monitors > %d", kTableRows);
      continue;
    }
    AttachedMonitorRecord& row = table_[static_cast<size_t>(++monitor_count_)];
    row = {o.rect.width, o.rect.height, o.rect.x, o.rect.y};
    min_top_ = std::min(min_top_, o.rect.y);
    min_left_ = std::min(min_left_, o.rect.x);
    WriteLog(0, "DIRECTX : Monitor: %d, L: %d, R: %d, T: %d, B: %d, W: %d, H: %d, minH: %d, minW: %d", monitor_count_,
             o.rect.x, o.rect.x + o.rect.width, o.rect.y, o.rect.y + o.rect.height, o.rect.width, o.rect.height,
             min_top_, min_left_);
  }
  // One attempt stands for the driver types Direct3D would try: the device is GL or memory.
  if (nvidia_form_) WriteLog(0, "DIRECTX :  driver : %d", 0);
  if (!device_) device_ = make_device_ ? make_device_() : gpu::MakeMemoryDevice();
  if (!device_) {
    if (nvidia_form_) {
      WriteLog(0, "DIRECTX : Failed to D3D11CreateDevice : Error : %d", -1);
      LogDirectXError("no graphics device could be made");
    } else {
      WriteLog(0, "DIRECTX : Failed to create device in InitializeDx : %d", 0);
    }
    return 2;
  }
  if (nvidia_form_) {
    // A GL device's context is its own.
    WriteLog(0, "DIRECTX : InitializeDevice : Device : %p , Context:  %p", static_cast<void*>(device_.get()),
             static_cast<void*>(device_.get()));
    WriteLog(0, "DIRECTX : No of Attached Outputs : %d", static_cast<int>(found.size()));
  } else {
    WriteLog(0, "DIRECTX : SUCCEEDED to Create Device, Device item : %d", device_->is_gl() ? 0 : 3);
  }
  int last_recorded = -1;
  for (size_t i = 0; i < found.size(); ++i) {
    WriteLog(0, "DIRECTX : Total No of Monitors attached in this device : %d", static_cast<int>(found.size()));
    // The output is duplicated: the one duplication serves every output it listed.
    if (nvidia_form_) WriteLog(0, "DIRECTX : FindClosestMatchingMode Success");
    outputs_.push_back(CaptureOutputEntry{static_cast<int>(i) + 1, static_cast<int>(i), found[i].name, found[i].rect});
    if (last_recorded != 1) {
      last_recorded = adapter_number_ = 1;
      if (adapter_count) ++*adapter_count;
      WriteLog(0, "DIRECTX : Adapter No :  %d", adapter_number_);
    }
    // Every output is read through the one duplication and drawn into the one picture.
    WriteLog(0,
             "DIRECTX : Index : %d,Device : %p, context : %p, outputDuplication : %p , spDXGIOutput1 : %p , "
             "cursorsurf : %p, Monitor_Name : %s",
             outputs_.back().index, static_cast<void*>(device_.get()), static_cast<void*>(device_.get()),
             static_cast<void*>(duplication_), static_cast<void*>(duplication_), static_cast<void*>(&picture_),
             found[i].name.c_str());
  }
  return 0;
}

void DuplicationCapture::LogDirectXError(const char* detail) { WriteLog(0, "DIRECTX : Exception : %s", detail); }

void DuplicationCapture::SetDeviceAndContext(int monitor) {
  // One X screen is one adapter: every listed monitor, and all of them, share its device.
  if (monitor == 0 || (monitor >= 1 && monitor <= static_cast<int>(outputs_.size()))) return;
  WriteLog(0, "DIRECTX : SetDeviceAndContext : Exception while reading list, Monitor no : %d, Monitor list size : %d",
           monitor, static_cast<int>(outputs_.size()));
}

std::vector<CaptureOutputEntry> DuplicationCapture::GetOutputs(int monitor) {
  if (monitor == 0) return outputs_;
  if (monitor >= 1 && monitor <= static_cast<int>(outputs_.size())) return {outputs_[static_cast<size_t>(monitor - 1)]};
  WriteLog(0, "DIRECTX : Exception while reading list, Monitor no : %d, Monitor list size : %d", monitor,
           static_cast<int>(outputs_.size()));
  return {};
}

platform::CaptureRect DuplicationCapture::GetOutputsRect() {
  bool any = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  for (const auto& e : GetOutputs(monitor_)) {
    if (!any) {
      x0 = e.rect.x, y0 = e.rect.y, x1 = e.rect.x + e.rect.width, y1 = e.rect.y + e.rect.height;
      any = true;
      continue;
    }
    x0 = std::min(x0, e.rect.x), y0 = std::min(y0, e.rect.y);
    x1 = std::max(x1, e.rect.x + e.rect.width), y1 = std::max(y1, e.rect.y + e.rect.height);
  }
  return {x0, y0, x1 - x0, y1 - y0};
}

int DuplicationCapture::Initialize(int monitor, const std::string& monitor_name, bool draw_cursor,
                                   int connection_type, int offset_x, int offset_y) {
  monitor_ = monitor;
  monitor_name_ = monitor_name;
  offset_x_ = offset_x;
  offset_y_ = offset_y;
  draw_cursor_ = draw_cursor;
  connection_type_ = connection_type;
  SetDeviceAndContext(monitor);
  if (CreateCaptureResources() != 0) {
    ++m_failureCount;
    return -1;
  }
  WriteLog(0,
           "DIRECTX : Initialising : OffsetX : %d , OffsetY : %d , Connection Type : %d, Monitor No : %d, Monitor "
           "Name : %s, Cursor : %d",
           offset_x, offset_y, connection_type, monitor, monitor_name.c_str(), draw_cursor ? 1 : 0);
  return 0;
}

int DuplicationCapture::CreateCaptureResources() {
  // The NVIDIA path makes its cursor's place before its picture, the others after their surfaces.
  if (nvidia_form_) CreateCursorPlace();
  if (CreateYUVSurface() != 0) return 1;
  if (!nvidia_form_) CreateCursorPlace();
  return 0;
}

void DuplicationCapture::CreateCursorPlace() {
  // The cursor is drawn into the picture itself, over pixels kept aside to put back.
  under_pixels_.clear();
  last_cursor_x_ = last_cursor_y_ = -1;
  WriteLog(0, "DIRECTX : ShowRemoteCursor : Create cursor shared texture SUCCEEDED");
}

int DuplicationCapture::CreateYUVSurface() {
  ReleaseYUVSurface();
  picture_rect_ = GetOutputsRect();
  const int w = Even(picture_rect_.width), h = Even(picture_rect_.height);
  converter_ = device_ ? device_->CreateYuvConverter() : nullptr;
  if (!converter_ || w <= 0 || h <= 0 || !converter_->Create(w, h)) {
    WriteLog(0, nvidia_form_ ? "DIRECTX : Failed to create shared texture for frame" : "Failed to create shared texture");
    return 1;
  }
  shared_.reset();
  shared_ = duplication_ ? duplication_->CreateSharedPicture(w, h) : nullptr;
  if (shared_) {
    std::vector<uint8_t>().swap(picture_.pixels);
    picture_.external = shared_->data();
    picture_.width = w;
    picture_.height = h;
    picture_.stride = shared_->stride();
  } else {
    picture_.Resize(w, h);
    std::memset(picture_.data(), 0, static_cast<size_t>(picture_.stride) * h);
  }
  dirty_.clear();
  convert_all_ = true;
  surface_version_ = NextSurfaceVersion();
  read_whole_ = true;
  if (nvidia_form_) WriteLog(0, "DIRECTX : TempFrame : Create frame with %d Height : %d shared texture SUCCEEDED", w, h);
  // The black check reads the picture itself, which now exists; without the check there is nothing to set up.
  if (black_check_) WriteLog(0, "DIRECTX : Created InitializeBlackFrameIdentifier Successfully.");
  return 0;
}

void DuplicationCapture::ReleaseYUVShaders() {
  EndPlanesLent();
  converter_.reset();
  if (!nvidia_form_) WriteLog(0, "DIRECTX : Successfully released YUV shaders");
}

void DuplicationCapture::ReleaseYUVSurface() {
  EndPlanesLent();
  converter_.reset();
  // The shared picture goes with the surface; a picture of our own keeps its memory for the next one.
  shared_.reset();
  picture_.external = nullptr;
  picture_.width = picture_.height = picture_.stride = 0;
  picture_rect_ = {};
  under_pixels_.clear();
  // The NVIDIA path has no YUV surface: its picture goes unannounced.
  if (!nvidia_form_) WriteLog(0, "DIRECTX : Successfully released YUV surface");
}

void DuplicationCapture::AddDirty(int x, int y, int w, int h) {
  if (!convert_all_) dirty_.push_back({x, y, w, h});
}

void DuplicationCapture::ComposeRect(const CaptureOutputEntry& e, int dest_x, int dest_y,
                                     const platform::CaptureRect& r) {
  // Clip to the output and to the picture; a rectangle outside both is dropped.
  int x = std::max(0, r.x), y = std::max(0, r.y);
  int x1 = std::min(r.x + r.width, e.rect.width), y1 = std::min(r.y + r.height, e.rect.height);
  x1 = std::min(x1, picture_.width - dest_x);
  y1 = std::min(y1, picture_.height - dest_y);
  x = std::max(x, -dest_x);
  y = std::max(y, -dest_y);
  if (x1 <= x || y1 <= y) return;
  uint8_t* dst = picture_.data() + static_cast<size_t>(picture_.stride) * (dest_y + y) +
                 static_cast<size_t>(dest_x + x) * 4;
  const platform::CaptureRect src{e.rect.x + x, e.rect.y + y, x1 - x, y1 - y};
  const platform::CaptureResult res =
      shared_ ? shared_->Read(src, dest_x + x, dest_y + y) : duplication_->Read(src, dst, picture_.stride);
  if (res != platform::CaptureResult::kOk)
    WriteLog(0, "DIRECTX : reading %dx%d at %d,%d failed %d", src.width, src.height, src.x, src.y, static_cast<int>(res));
  AddDirty(dest_x + x, dest_y + y, x1 - x, y1 - y);
}

bool DuplicationCapture::ResetDuplication(const CaptureOutputEntry& entry, int i) {
  if (!duplication_->ResetOutput(entry.output)) {
    WriteLog(0, "DIRECTX : Reset IDXGIOutputDuplication Failed to duplicate output %d", i);
    return false;
  }
  std::vector<platform::DuplicationOutput> now;
  if (duplication_->GetOutputs(now) && entry.output < static_cast<int>(now.size()))
    outputs_[static_cast<size_t>(i - 1)].rect = now[static_cast<size_t>(entry.output)].rect;
  WriteLog(0, "DIRECTX : Created new IDXGIOutputDuplication interface : %p for monitor no [%d]",
           static_cast<void*>(duplication_), i);
  return true;
}

bool DuplicationCapture::IsBlackFrame() const {
  return gpu::IsBlackBgra(picture_.data(), picture_.stride, picture_.width, picture_.height);
}

int DuplicationCapture::CaptureFrame(CapturedFrame* frame, const CursorRecord* cursor, bool* no_new_frame,
                                     bool force, int* elapsed_ms, bool* presented) {
  if (no_new_frame) *no_new_frame = false;
  const std::vector<CaptureOutputEntry> entries = GetOutputs(monitor_);
  int budget = kBudgetMs;
  int i = 0;
  bool delivered = false, last_timed_out = false, restored = false;
  std::vector<platform::CaptureRect> rects;
  last_wait_us_ = 0;
  for (const CaptureOutputEntry& e : entries) {
    ++i;
    const int64_t t0 = clock().NowMs();
    const int64_t wait_start_us = SteadyUs();
    // A whole read waits for nothing; the acquire only drops the changes the read covers.
    const platform::AcquireStatus status = duplication_->AcquireNextFrame(e.output, read_whole_ ? 0 : budget, rects);
    last_wait_us_ += SteadyUs() - wait_start_us;
    const int elapsed = static_cast<int>(clock().NowMs() - t0);
    if (presented) *presented = status == platform::AcquireStatus::kFrame;
    if (elapsed_ms) *elapsed_ms += elapsed;

    // The check looks at the picture as the previous composition left it.
    if (black_check_ && black_counter_ <= 10) {
      if (black_counter_ == 10) {
        black_counter_ = 1;
        WriteLog(0, "DIRECTX : AcquireNextFrame giving All 10 frames ar BlackScreen.");
        return kCaptureBlackScreen;
      }
      if (IsBlackFrame()) {
        if (!nvidia_form_)
          WriteLog(0, "DIRECTX : AcquireNextFrame giving BlackScreen : Frame count [%d].", black_counter_);
        ++black_counter_;
      } else {
        if (!nvidia_form_)
          WriteLog(0, "DIRECTX : AcquireNextFrame No Blackscreen : Frame count [%d].", black_counter_);
        black_check_ = false;
        black_counter_ = 1;
      }
    }

    if (status == platform::AcquireStatus::kAccessLost)
      return ResetDuplication(e, i) ? kCaptureRecreated : kCaptureAccessLost;
    if (status == platform::AcquireStatus::kFailed) {
      WriteLog(0, "DIRECTX : Failed to acquire next frame in DUPLICATIONMANAGER %d", i);
      if (nvidia_form_) LogDirectXError("the output could not be read");
      return kCaptureAcquireFailed;
    }
    budget = elapsed < budget ? budget - elapsed : 1;
    if (status == platform::AcquireStatus::kTimeout && !read_whole_) {
      last_timed_out = true;
      continue;
    }
    last_timed_out = false;
    if (read_whole_) rects.assign(1, {0, 0, e.rect.width, e.rect.height});
    if (debug_log_) WriteLog(0, "DEBUG : Captured frame SUCCESS using DirectX.");
    if (!restored) {
      RestoreUnderCursor();
      restored = true;
    }
    int dest_x = 0, dest_y = 0;
    if (monitor_ == 0) {
      // Each output lands at its place relative to the left-most and top-most; outputs beyond the
      // table's rows have no place and are not composed.
      if (i > kTableRows) continue;
      const AttachedMonitorRecord& row = table_[static_cast<size_t>(i)];
      dest_x = row.left - min_left_;
      dest_y = row.top - min_top_;
    }
    for (const auto& r : rects) ComposeRect(e, dest_x, dest_y, r);
    if (frame) frame->dirty_rects += rects.size();
    delivered = true;
  }

  read_whole_ = false;

  // A cursor no longer drawn leaves the picture as the desktop is.
  if ((!draw_cursor_ || !cursor) && !under_pixels_.empty()) {
    RestoreUnderCursor();
    delivered = true;
  }
  // A cursor that moved or changed shape is a change of its own, as a pointer update is.
  if (draw_cursor_ && cursor && !entries.empty()) {
    const bool moved = cursor->image.x != last_cursor_x_ || cursor->image.y != last_cursor_y_ ||
                       cursor->showing != last_cursor_showing_ ||
                       (cursor->showing && cursor->image.serial != last_cursor_serial_);
    if (delivered || moved) {
      if (!restored) RestoreUnderCursor();
      const int origin_x = monitor_ == 0 ? picture_rect_.x : offset_x_;
      const int origin_y = monitor_ == 0 ? picture_rect_.y : offset_y_;
      if (!DrawCursor(*cursor, origin_x, origin_y)) {
        // The NVIDIA path's single-monitor overlay names itself; its all-monitors one does not.
        const char* tag = nvidia_form_ && monitor_ != 0 ? "DIRECTX : " : "";
        WriteLog(0, cursor->showing ? "%sException : ShowRemoteCursor : CURSOR_SHOWING : Failed DrowIconEx"
                                    : "%sException : ShowRemoteCursor : CURSOR_SUPPRESSED : Failed DrowIconEx",
                 tag);
      }
      delivered = true;
    }
  }
  if (frame) frame->texture = &picture_;
  if (delivered) return kCaptureFrameReady;
  if (m_firstFrame || force || m_monitorSwitched.load() || m_alwaysDeliver.load() || connection_type_ == 1) {
    if (no_new_frame) *no_new_frame = false;
    m_monitorSwitched = false;
    return kCaptureFrameReady;
  }
  if (no_new_frame) *no_new_frame = i > 0 && last_timed_out;
  return kCaptureNoChange;
}

void DuplicationCapture::RestoreUnderCursor() {
  if (under_pixels_.empty()) return;
  const platform::CaptureRect& r = under_rect_;
  for (int y = 0; y < r.height; ++y)
    std::memcpy(picture_.data() + static_cast<size_t>(picture_.stride) * (r.y + y) + static_cast<size_t>(r.x) * 4,
                under_pixels_.data() + static_cast<size_t>(r.width) * 4 * y, static_cast<size_t>(r.width) * 4);
  AddDirty(r.x, r.y, r.width, r.height);
  under_pixels_.clear();
}

bool DuplicationCapture::DrawCursor(const CursorRecord& cursor, int origin_x, int origin_y) {
  last_cursor_x_ = cursor.image.x;
  last_cursor_y_ = cursor.image.y;
  last_cursor_serial_ = cursor.image.serial;
  last_cursor_showing_ = cursor.showing;
  const bool image = cursor.showing && cursor.image.width > 0 && cursor.image.height > 0 &&
                     cursor.image.argb.size() >= static_cast<size_t>(cursor.image.width) * cursor.image.height;
  if (cursor.showing && !image) return false;
  // A hidden cursor is the arrow with its top-left corner at the position, as the full grab draws it.
  const platform::CursorImage& pic = image ? cursor.image : SystemArrowImage();
  const int cx = cursor.image.x - (image ? cursor.image.hot_x : 0) - origin_x;
  const int cy = cursor.image.y - (image ? cursor.image.hot_y : 0) - origin_y;
  const int x0 = std::max(0, cx), y0 = std::max(0, cy);
  const int x1 = std::min(picture_.width, cx + pic.width), y1 = std::min(picture_.height, cy + pic.height);
  if (x1 <= x0 || y1 <= y0) return true;  // off this picture
  under_rect_ = {x0, y0, x1 - x0, y1 - y0};
  under_pixels_.resize(static_cast<size_t>(under_rect_.width) * under_rect_.height * 4);
  for (int y = y0; y < y1; ++y)
    std::memcpy(under_pixels_.data() + static_cast<size_t>(under_rect_.width) * 4 * (y - y0),
                picture_.data() + static_cast<size_t>(picture_.stride) * y + static_cast<size_t>(x0) * 4,
                static_cast<size_t>(under_rect_.width) * 4);
  DrawCursorOnFrame(picture_, cursor.image, cursor.showing, origin_x, origin_y);
  AddDirty(under_rect_.x, under_rect_.y, under_rect_.width, under_rect_.height);
  return true;
}

int DuplicationCapture::DrawFrame() {
  EndPlanesLent();
  if (!converter_) {
    WriteLog(0, "Failed to create shader resource when drawing a frame");
    return 1;
  }
  if (convert_all_) {
    previous_version_ = surface_version_;
    surface_version_ = NextSurfaceVersion();
    converted_.clear();
    if (!converter_->Convert(picture_.data(), picture_.stride, {})) return 1;
    convert_all_ = false;
  } else if (!dirty_.empty()) {
    previous_version_ = surface_version_;
    surface_version_ = NextSurfaceVersion();
    converted_.swap(dirty_);
    if (!converter_->Convert(picture_.data(), picture_.stride, converted_)) return 1;
  }
  dirty_.clear();
  return 0;
}

bool DuplicationCapture::MapSurface(const uint8_t** data, int* pitch) {
  if (converter_ && converter_->Map(data, pitch)) return true;
  WriteLog(0, "MAP FAILED at COPY(YUV) %s", "the surface cannot be read");
  ++m_failureCount;
  return false;
}

bool DuplicationCapture::AcceptsPictureSize(int a, int b, bool within_surface) {
  const int w = picture_rect_.width, h = picture_rect_.height;
  // Planes read in place cannot reach past the surface, which is the screen rounded up to even.
  const bool outside = within_surface && (a > converter_->width() || b > converter_->height());
  if ((a != w && a != w + 1) || (b != h && b != h + 1) || outside) {
    WriteLog(0, "IGNORING PREV FRAME W:%d H:%d aW:%d aH:%d", a, b, w, h);
    ++m_failureCount;
    return false;
  }
  return true;
}

bool DuplicationCapture::CopyToYUV(uint8_t* const planes[3], const int linesizes[3], int a, int b,
                                   uint64_t holds_version) {
  const uint8_t* data = nullptr;
  int pitch = 0;
  if (!MapSurface(&data, &pitch)) return false;
  struct Unmapper {
    gpu::YuvConverter* c;
    ~Unmapper() { c->Unmap(); }
  } unmap{converter_.get()};
  if (!planes || !planes[0]) {
    WriteLog(0, "Picture Frame not initialized yet. ");
    return false;
  }
  if (!AcceptsPictureSize(a, b, false)) return false;
  if (linesizes[0] < a) {
    WriteLog(0, "Picture Frame and screen resolution donot match");
    a = linesizes[0];
  }
  // Never read past the surface: a size one above an even screen stays inside its padding rows.
  const int surface_rows = converter_->height() * 3 / 2;
  const int copy = std::min(a, pitch);
  const int luma_rows = std::min(b, converter_->height());
  const uint8_t* chroma = data + static_cast<size_t>(pitch) * converter_->height();
  const int half = std::min(a / 2, pitch / 2);
  const int chroma_rows = std::min(b / 2, surface_rows - converter_->height());
  // Areas of the planes to copy, in luma samples, with even edges as the conversion widens them.
  std::vector<gpu::PixelRect> areas;
  if (holds_version != 0 && holds_version == previous_version_ && !converted_.empty()) {
    for (const gpu::PixelRect& r : converted_) {
      const int x0 = std::max(0, r.x & ~1), y0 = std::max(0, r.y & ~1);
      const int x1 = std::min(copy, (r.x + r.width + 1) & ~1), y1 = std::min(luma_rows, (r.y + r.height + 1) & ~1);
      if (x1 > x0 && y1 > y0) areas.push_back({x0, y0, x1 - x0, y1 - y0});
    }
  } else {
    areas.push_back({0, 0, copy, luma_rows});
  }
  for (const gpu::PixelRect& area : areas) {
    for (int r = area.y; r < area.y + area.height; ++r)
      std::memcpy(planes[0] + static_cast<size_t>(linesizes[0]) * r + area.x,
                  data + static_cast<size_t>(pitch) * r + area.x, static_cast<size_t>(area.width));
    const int cx = area.x / 2, cw = std::min(half - cx, (area.width + 1) / 2);
    const int c_end = area.height == luma_rows ? chroma_rows : std::min(chroma_rows, (area.y + area.height + 1) / 2);
    for (int r = area.y / 2; r < c_end && cw > 0; ++r) {
      const uint8_t* row = chroma + static_cast<size_t>(pitch) * r;
      if (planes[1])
        std::memcpy(planes[1] + static_cast<size_t>(linesizes[1]) * r + cx, row + cx, static_cast<size_t>(cw));
      if (planes[2])
        std::memcpy(planes[2] + static_cast<size_t>(linesizes[2]) * r + cx, row + pitch / 2 + cx,
                    static_cast<size_t>(cw));
    }
  }
  return true;
}

void DuplicationCapture::EndPlanesLent() {
  if (lent_mapped_ && converter_) converter_->Unmap();
  lent_mapped_ = false;
}

bool DuplicationCapture::ConvertedPlanes(const uint8_t* planes[3], int linesizes[3], int a, int b) {
  EndPlanesLent();
  const uint8_t* data = nullptr;
  int pitch = 0;
  if (!MapSurface(&data, &pitch)) return false;
  lent_mapped_ = true;
  if (!AcceptsPictureSize(a, b, true)) return false;
  const uint8_t* chroma = data + static_cast<size_t>(pitch) * converter_->height();
  planes[0] = data;
  planes[1] = chroma;
  planes[2] = chroma + pitch / 2;
  linesizes[0] = linesizes[1] = linesizes[2] = pitch;
  return true;
}

void DuplicationCapture::CopyFrameToNV12(uint8_t* y, uint8_t* uv, int pitch) {
  const uint8_t* data = nullptr;
  int src_pitch = 0;
  if (!converter_ || !converter_->Map(&data, &src_pitch)) {
    WriteLog(0, "MAP FAILED at COPY(NV12) %s", "the surface cannot be read");
    return;
  }
  const int w = picture_rect_.width, h = picture_rect_.height;
  for (int r = 0; r < h; ++r)
    std::memcpy(y + static_cast<size_t>(pitch) * r, data + static_cast<size_t>(src_pitch) * r, static_cast<size_t>(w));
  const uint8_t* chroma = data + static_cast<size_t>(src_pitch) * converter_->height();
  for (int r = 0; r < h / 2; ++r) {
    const uint8_t* u = chroma + static_cast<size_t>(src_pitch) * r;
    const uint8_t* v = u + src_pitch / 2;
    uint8_t* out = uv + static_cast<size_t>(pitch) * r;
    for (int p = 0; p < w / 2; ++p) {
      out[2 * p] = u[p];
      out[2 * p + 1] = v[p];
    }
  }
  converter_->Unmap();
}

void DuplicationCapture::CopyFrameToNV12Texture(const void* /*unused*/, gpu::AmfSurface* surface) {
  gpu::AmfPlane* y = surface ? surface->GetPlaneAt(0) : nullptr;
  gpu::AmfPlane* uv = surface ? surface->GetPlaneAt(1) : nullptr;
  if (!y || !uv) return;
  CopyFrameToNV12(y->data, uv->data, y->pitch);
}

void DuplicationCapture::ReleaseDirectXDevice() {
  if (nvidia_form_) {
    WriteLog(0, "NVIDIA : DDAImpl : ReleaseDirectXDevice : clear D3D.");
    for (size_t i = 0; i < outputs_.size(); ++i) WriteLog(0, "NVIDIA : release device at DDAImpl 2.");
  } else {
    WriteLog(0, "DIRECTX : releasing all directx objects using ReleaseDirectXDevice.");
  }
  EndPlanesLent();
  converter_.reset();
  device_.reset();
  if (nvidia_form_) {
    outputs_.clear();
    monitor_count_ = 0;
    offset_x_ = offset_y_ = 0;
    draw_cursor_ = false;
  } else {
    WriteLog(0, "Reset Capture");
  }
}

}  // namespace host
