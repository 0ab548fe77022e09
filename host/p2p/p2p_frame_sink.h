#pragma once
// The encoding object's way out while the session may move between the service socket and the main
// peer-to-peer channel: every frame, cursor shape and clipboard text goes on the channel while the link says it
// carries the session, otherwise to the service socket as before. After a frame on the channel the
// lock state goes to the viewer when it changed.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "common/protocol/video_frame_message.h"
#include "host/encoding/encoding_host.h"
#include "host/encoding/video_frame_sink.h"
#include "host/p2p/p2p_viewer_link.h"

namespace host {

class P2PFrameSink final : public IVideoFrameSink, public IServiceLink {
 public:
  static constexpr uint8_t kVideoFrameType = 64;
  static constexpr uint8_t kCursorShapeType = 59;
  static constexpr uint8_t kHostClipboardTextType = 111;

  P2PFrameSink(IVideoFrameSink& service_frames, IServiceLink& service_messages)
      : service_frames_(service_frames), service_messages_(service_messages) {}

  // Set before the session's messages flow, cleared before the link goes: clearing waits for a write
  // in progress on the link.
  void SetLink(P2PViewerLink* link) {
    std::lock_guard<std::mutex> g(link_mu_);
    link_ = link;
  }
  // What message 140 needs after each frame on the channel.
  void SetLockStateSource(std::string settings_path, std::function<std::string()> user_name) {
    settings_path_ = std::move(settings_path);
    user_name_ = std::move(user_name);
  }

  // The command line's remote-cursor sync mode: it gives the cursor record's form (16 bytes in mode 1).
  void SetCursorSyncMode(int mode) { cursor_sync_mode_ = mode; }

  bool SendVideoFrame(const VideoFrame& frame) override;
  // Only the service socket fails a frame; the channel's failures move the route back instead.
  int LastSendError() const override { return service_frames_.LastSendError(); }
  bool SendMsgWithDataToService(uint8_t type, const void* data, size_t size) override;

 private:
  IVideoFrameSink& service_frames_;
  IServiceLink& service_messages_;
  std::mutex link_mu_;  // held while the link is used
  P2PViewerLink* link_ = nullptr;
  std::string settings_path_;
  std::function<std::string()> user_name_;
  std::atomic<int> cursor_sync_mode_{2};
  std::mutex writer_mu_;
  protocol::VideoFrameWriter writer_;
};

}  // namespace host
