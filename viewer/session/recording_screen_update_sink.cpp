#include "viewer/session/recording_screen_update_sink.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

extern "C" {
#include <libavutil/frame.h>
}

namespace viewer {

void RecordingScreenUpdateSink::Add(std::string line) {
  std::lock_guard lock(mu_);
  trace_.push_back(std::move(line));
  cv_.notify_all();
}

std::vector<std::string> RecordingScreenUpdateSink::Trace() const {
  std::lock_guard lock(mu_);
  return trace_;
}

std::vector<std::string> RecordingScreenUpdateSink::TraceOf(const std::string& prefix) const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& l : trace_)
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  return out;
}

void RecordingScreenUpdateSink::Clear() {
  std::lock_guard lock(mu_);
  trace_.clear();
}

bool RecordingScreenUpdateSink::WaitFor(const std::string& prefix, size_t count, int timeout_ms) const {
  std::unique_lock lock(mu_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    size_t n = 0;
    for (const auto& l : trace_) n += l.rfind(prefix, 0) == 0;
    return n >= count;
  });
}

void RecordingScreenUpdateSink::KeepPicture(const AVFrame& f) {
  std::lock_guard lock(mu_);
  picture_w_ = f.width;
  picture_h_ = f.height;
  std::vector<uint8_t> picture(static_cast<size_t>(f.width) * f.height * 4);
  for (int y = 0; y < f.height; ++y)
    std::copy_n(f.data[0] + static_cast<ptrdiff_t>(y) * f.linesize[0], f.width * 4,
                picture.begin() + static_cast<ptrdiff_t>(y) * f.width * 4);
  pictures_.push_back(std::move(picture));
}

std::vector<uint8_t> RecordingScreenUpdateSink::LastPicture(int* width, int* height) const {
  std::lock_guard lock(mu_);
  *width = picture_w_;
  *height = picture_h_;
  return pictures_.empty() ? std::vector<uint8_t>() : pictures_.back();
}

std::vector<std::vector<uint8_t>> RecordingScreenUpdateSink::Pictures() const {
  std::lock_guard lock(mu_);
  return pictures_;
}

void RecordingScreenUpdateSink::UpdateVideoBitmap(const AVFrame& bgra, int byte_count, int line_size) {
  KeepPicture(bgra);
  if (on_video_bitmap) on_video_bitmap(bgra, byte_count, line_size);
  Add("UpdateVideoBitmap(" + std::to_string(bgra.width) + "x" + std::to_string(bgra.height) + "," +
      std::to_string(byte_count) + "," + std::to_string(line_size) + ")");
}

void RecordingScreenUpdateSink::UpdateVideoBitmapRows(BgraRowSource& rows) {
  if (on_video_rows) {
    on_video_rows(rows);
    Add("UpdateVideoBitmapRows(" + std::to_string(rows.width()) + "x" + std::to_string(rows.height()) + ")");
    return;
  }
  if (const zvff::FramePtr whole = WholeBgraPicture(rows))
    UpdateVideoBitmap(*whole, whole->linesize[0] * whole->height, whole->linesize[0]);
}

void RecordingScreenUpdateSink::RenderFrame(const AVFrame& frame, int byte_count) {
  Add("RenderFrame(" + std::to_string(frame.width) + "x" + std::to_string(frame.height) + "," +
      std::to_string(byte_count) + ")");
}

void RecordingScreenUpdateSink::RenderToAllMonitorWindows(const AVFrame& frame) {
  Add("RenderToAllMonitorWindows(" + std::to_string(frame.width) + "x" + std::to_string(frame.height) + ")");
}

void RecordingScreenUpdateSink::UpdateDecodeType(int decoder, bool state) {
  Add("UpdateDecodeType(" + std::to_string(decoder) + "," + (state ? "true" : "false") + ")");
}

int RecordingScreenUpdateSink::DecodeWithIntel(const uint8_t*, size_t size, int* width, int* height) {
  Add("DecodeWithIntel(" + std::to_string(size) + ")");
  *width = answers.intel_width;
  *height = answers.intel_height;
  return answers.intel_result;
}

void RecordingScreenUpdateSink::ReinitializeDecoders(int width, int height, int profile, bool force) {
  Add("ReinitializeDecoders(" + std::to_string(width) + "," + std::to_string(height) + "," + std::to_string(profile) +
      "," + (force ? "true" : "false") + ")");
  if (on_reinitialize) on_reinitialize(width, height);
}

void RecordingScreenUpdateSink::OnMonitorChanged(int width, int height) {
  Add("OnMonitorChanged(" + std::to_string(width) + "," + std::to_string(height) + ")");
}

void RecordingScreenUpdateSink::ParseResolutionList(const std::string& list, int count) {
  Add("ParseResolutionList(" + list + "," + std::to_string(count) + ")");
}

void RecordingScreenUpdateSink::UpdateMonitorChangeInfoToIni(int monitor, const std::string& entry) {
  Add("UpdateMonitorChangeInfoToIni(" + std::to_string(monitor) + "," + entry + ")");
}

void RecordingScreenUpdateSink::SetChannelPairInfo(const std::string& info, int channel) {
  Add("SetChannelPairInfo(" + info + "," + std::to_string(channel) + ")");
}

void RecordingScreenUpdateSink::SetRDPMenuItem(const std::vector<std::string>& sessions) {
  std::string joined;
  for (const auto& s : sessions) joined += (joined.empty() ? "" : "|") + s;
  Add("SetRDPMenuItem(" + joined + ")");
}

void RecordingScreenUpdateSink::SendSystemLockStatusAndUsernameToSuite(bool lock, bool auth, const std::string& m) {
  Add(std::string("SendSystemLockStatusAndUsernameToSuite(") + (lock ? "true" : "false") + "," +
      (auth ? "true" : "false") + "," + m + ")");
}

void RecordingScreenUpdateSink::OnChatMessage(int32_t code, const std::string& text) {
  Add("OnChatMessage(" + std::to_string(code) + "," + text + ")");
}

}  // namespace viewer
