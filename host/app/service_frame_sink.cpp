#include "host/app/service_frame_sink.h"

namespace host {

bool ServiceFrameSink::SendVideoFrame(const VideoFrame& frame) {
  if (frame.payload_size < 0 || frame.packet_count < 0) return true;
  protocol::EncodedFrame encoded;
  encoded.payload = {frame.payload, static_cast<size_t>(frame.payload_size)};
  encoded.pts = frame.pts;
  if (frame.packet_sizes) encoded.packet_sizes = {frame.packet_sizes, static_cast<size_t>(frame.packet_count)};
  const uint8_t type = kVideoFrameType;
  std::unique_lock<std::mutex> g(writer_mu_);
  if (older_form_b_ && frame.form == protocol::VideoFrameForm::kWebViewer) {
    if (older_writer_.Frame(encoded.payload))
      return sender_.WriteWhole({protocol::ByteView(&type, 1), older_writer_.header(), older_writer_.data()});
  } else if (writer_.Frame(frame.form, encoded)) {
    return sender_.WriteWhole({protocol::ByteView(&type, 1), writer_.header(), writer_.data()});
  }
  // Dropped (logged by the writer); the link itself is fine.
  g.unlock();
  if (on_dropped_) on_dropped_();
  return true;
}

}  // namespace host
