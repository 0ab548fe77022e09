#include "host/p2p/p2p_frame_sink.h"

#include "base/logger.h"

namespace host {

bool P2PFrameSink::SendVideoFrame(const VideoFrame& frame) {
  std::unique_lock<std::mutex> hold(link_mu_);
  P2PViewerLink* link = link_;
  if (!link || !link->IsP2PActive()) {
    hold.unlock();
    return service_frames_.SendVideoFrame(frame);
  }
  if (frame.payload_size < 0 || frame.packet_count < 0) return true;
  protocol::EncodedFrame encoded;
  encoded.payload = {frame.payload, static_cast<size_t>(frame.payload_size)};
  encoded.pts = frame.pts;
  if (frame.packet_sizes) encoded.packet_sizes = {frame.packet_sizes, static_cast<size_t>(frame.packet_count)};
  {
    std::lock_guard<std::mutex> g(writer_mu_);
    if (!writer_.Frame(frame.form, encoded)) return true;  // logged by the writer
    const auto header = writer_.header();
    const auto data = writer_.data();
    // A channel that drops mid-frame is not the session's end: the link moves it back to the service.
    link->SendToViewerP2P(header.data(), static_cast<int64_t>(header.size()), kVideoFrameType, data.data(),
                          static_cast<int64_t>(data.size()));
  }
  if (!settings_path_.empty()) link->SendLockStateToViewer(settings_path_, 0, user_name_ ? user_name_() : "");
  return true;
}

bool P2PFrameSink::SendMsgWithDataToService(uint8_t type, const void* data, size_t size) {
  {
    std::lock_guard<std::mutex> hold(link_mu_);
    if (type == kCursorShapeType && link_ && link_->IsP2PActive()) {
      link_->SendCursorShapeToViewerP2P(static_cast<const uint8_t*>(data), static_cast<int64_t>(size),
                                        cursor_sync_mode_.load());
      return true;
    }
    if (type == kHostClipboardTextType && link_ && link_->IsP2PActive()) {
      link_->SendToViewerP2P(nullptr, 0, type, static_cast<const uint8_t*>(data), static_cast<int64_t>(size));
      return true;
    }
  }
  return service_messages_.SendMsgWithDataToService(type, data, size);
}

}  // namespace host
