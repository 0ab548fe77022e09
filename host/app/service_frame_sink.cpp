#include "host/app/service_frame_sink.h"

namespace host {

bool ServiceFrameSink::SendVideoFrame(const VideoFrame& frame) {
  if (frame.payload_size < 0 || frame.packet_count < 0) return true;
  protocol::EncodedFrame encoded;
  encoded.payload = {frame.payload, static_cast<size_t>(frame.payload_size)};
  encoded.pts = frame.pts;
  if (frame.packet_sizes) encoded.packet_sizes = {frame.packet_sizes, static_cast<size_t>(frame.packet_count)};
  std::lock_guard<std::mutex> g(writer_mu_);
  if (!writer_.Frame(frame.form, encoded)) return true;  // logged by the writer
  const uint8_t type = kVideoFrameType;
  return sender_.WriteWhole({protocol::ByteView(&type, 1), writer_.header(), writer_.data()});
}

}  // namespace host
