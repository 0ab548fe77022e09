#pragma once
// The encoding object's two ways out over the main service socket: the video frame message (64) and
// its own small messages. Both write through the service sender, so every writer of that socket
// shares its one send lock and a frame never interleaves with another message.
#include <cstdint>
#include <functional>
#include <mutex>

#include "common/protocol/video_frame_message.h"
#include "host/app/service_sender.h"
#include "host/encoding/encoding_host.h"
#include "host/encoding/video_frame_sink.h"
#include "host/older/older_video_frame.h"

namespace host {

class ServiceFrameSink final : public IVideoFrameSink {
 public:
  static constexpr uint8_t kVideoFrameType = 64;

  // `older_form_b`: the older release writes form B with its own 72-byte header.
  explicit ServiceFrameSink(ServiceSender& sender, bool older_form_b = false)
      : sender_(sender), older_form_b_(older_form_b) {}
  // Called after a frame was dropped for its size, so the next one can be a key frame.
  void SetDroppedFrameHandler(std::function<void()> handler) { on_dropped_ = std::move(handler); }

  // The header as the form asks, then the data block, as one message. A frame too large for any header
  // is dropped with a log line (the link stays up); false only when the link failed.
  bool SendVideoFrame(const VideoFrame& frame) override;
  int LastSendError() const override { return sender_.last_error(); }

 private:
  ServiceSender& sender_;
  const bool older_form_b_;
  std::function<void()> on_dropped_;
  std::mutex writer_mu_;  // the writers' buffers are reused from frame to frame
  protocol::VideoFrameWriter writer_;
  older::OlderFormBWriter older_writer_;
};

// The encoding object's statistics and notices, in the sender's argument order.
class ServiceLink final : public IServiceLink {
 public:
  explicit ServiceLink(ServiceSender& sender) : sender_(sender) {}
  bool SendMsgWithDataToService(uint8_t type, const void* data, size_t size) override {
    return sender_.SendMsgWithDataToService(data, size, type) == 1;
  }

 private:
  ServiceSender& sender_;
};

}  // namespace host
