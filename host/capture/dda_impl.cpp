#include "host/capture/dda_impl.h"

#include "base/logger.h"

namespace host {

DDAImpl::DDAImpl(DuplicationDeps deps) : deps_(std::move(deps)) {}

DDAImpl::~DDAImpl() { Cleanup(); }

int DDAImpl::InitializeDevice(int monitor, int, int* adapter_count, bool debug_log, AttachedMonitorRecord* record) {
  if (adapter_count) *adapter_count = 0;
  chosen_device_ = nullptr;
  capture_ = std::make_unique<DuplicationCapture>(deps_);
  capture_->SetNvidiaForm(true);
  if (capture_->InitializeDx(1, adapter_count, debug_log) != 0) {
    capture_.reset();
    return -1;
  }
  output_count_ = capture_->monitor_count();
  if (record) {
    *record = AttachedMonitorRecord{};
    if (monitor >= 1 && monitor <= DuplicationCapture::kTableRows) *record = capture_->table_row(monitor);
  }
  return 0;
}

int DDAImpl::Initialize(int monitor, const std::string& monitor_name, bool draw_cursor, int connection_type,
                        int offset_x, int offset_y) {
  if (!capture_) return -1;
  SetDeviceAndContext(monitor);
  if (!chosen_device_) {
    WriteLog(0, "DIRECTX : Failed to create shared texture for frame");
    return -1;
  }
  return capture_->Initialize(monitor, monitor_name, draw_cursor, connection_type, offset_x, offset_y) != 0 ? -1 : 0;
}

void DDAImpl::SetDeviceAndContext(int monitor) {
  chosen_device_ = nullptr;
  if (!capture_) return;
  if (monitor == 0 || (monitor >= 1 && monitor <= output_count_)) {
    chosen_device_ = capture_->GetDevice();
    return;
  }
  WriteLog(0, "DIRECTX : SetDeviceAndContext : Exception while reading list, Monitor no : %d, Monitor list size : %d",
           monitor, output_count_);
}

std::vector<CaptureOutputEntry> DDAImpl::GetOutputs(int monitor) {
  if (!capture_ || monitor < 0 || monitor > output_count_) {
    WriteLog(0, "DIRECTX : capture source %d not available , Total no monitors : %d", monitor, output_count_);
    return {};
  }
  return capture_->GetOutputs(monitor);
}

platform::CaptureRect DDAImpl::GetOutputsRect() { return capture_ ? capture_->GetOutputsRect() : platform::CaptureRect{}; }

int DDAImpl::AcquireFrame(CapturedFrame* frame, const CursorRecord* cursor, bool* no_new_frame, bool force,
                          int* elapsed_ms) {
  if (!capture_) return kCaptureAcquireFailed;
  const int r = capture_->CaptureFrame(frame, cursor, no_new_frame, force, elapsed_ms, nullptr);
  return r == kCaptureRotationFailed ? kCaptureAcquireFailed : r;
}

void DDAImpl::ReleaseFrame() {
  if (capture_) capture_->ReleaseFrame();
}

void DDAImpl::Cleanup() {
  WriteLog(0, "NVIDIA : DDAImpl : Cleanup : clear D3D.");
  if (capture_) {
    capture_->ReleaseDirectXDevice();
  } else {
    WriteLog(0, "NVIDIA : DDAImpl : ReleaseDirectXDevice : clear D3D.");
  }
  if (chosen_device_) WriteLog(0, "NVIDIA : release device at DDAImpl 1.");
  chosen_device_ = nullptr;
  capture_.reset();
  output_count_ = 0;
}

gpu::Device* DDAImpl::GetDevice() const { return chosen_device_; }

const platform::BgraFrame* DDAImpl::GetSharedTexture() const {
  return capture_ ? capture_->GetCapturedTexture() : nullptr;
}

}  // namespace host
