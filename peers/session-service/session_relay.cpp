#include "peers/session-service/session_relay.h"

#include <algorithm>
#include <string>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/service_messages.h"
#include "peers/session-service/host_clipboard_agent.h"
#include "peers/session-service/relay_conversions.h"
#include "peers/session-service/viewer_message_reader.h"

namespace session_service {

namespace {
constexpr uint8_t kFtLockStatusRequest = 251;
constexpr uint8_t kStickyNote = 113;
constexpr uint8_t kForwardedLockOnSessionEnd = static_cast<uint8_t>(protocol::ServiceNotice::kForwardedLockOnSessionEnd);
}  // namespace

SessionRelay::SessionRelay(protocol::SocketStream& viewer, protocol::SocketStream* viewer_sound, HostLink& host,
                           base::Clock& clock)
    : viewer_(viewer), viewer_sound_(viewer_sound), host_(host), clock_(clock) {}

SessionRelay::~SessionRelay() {
  Stop();
  JoinAll();
  // A file-transfer viewer being served uses this relay until its loop has seen the shutdown.
  std::unique_lock<std::mutex> lock(ft_mu_);
  ft_cv_.wait(lock, [this] { return !ft_serving_; });
}

bool SessionRelay::TakeFileTransferSlot() {
  std::lock_guard<std::mutex> lock(ft_mu_);
  if (stopping_ || ft_serving_ || !ft_expected_.exchange(false)) return false;
  ft_serving_ = true;
  return true;
}

void SessionRelay::ServeFileTransfer(protocol::SocketStream& ft) {
  {
    std::lock_guard<std::mutex> lock(ft_mu_);
    ft_stream_ = &ft;
    if (stopping_) ft.Shutdown();
  }
  WriteLog(0, "SERVICE : relay : file-transfer viewer joined the session");
  protocol::StreamPieceSource source(ft);
  ViewerMessage message;
  while (!stopping_) {
    const auto status = ReadViewerMessage(source, message);
    if (status != protocol::ReadStatus::kOk) {
      WriteLog(0, "SERVICE : relay : file-transfer viewer ended (%s)", protocol::ReadStatusName(status));
      break;
    }
    // Only file transfer passes; the program has no business with the rest of the session.
    if (message.type != 7) continue;
    auto converted = older_host_ ? ConvertViewerMessageForOlderHost(message) : ConvertViewerMessageForHost(message);
    if (converted && !WriteHost(*converted)) break;
  }
  std::lock_guard<std::mutex> lock(ft_mu_);
  ft_stream_ = nullptr;
  ft_serving_ = false;
  ft_cv_.notify_all();
}

void SessionRelay::ReleaseFileTransferSlot() {
  std::lock_guard<std::mutex> lock(ft_mu_);
  ft_serving_ = false;
  ft_cv_.notify_all();
}

bool SessionRelay::ToFileTransferViewer(const protocol::Bytes& wire) {
  // Print jobs (15, 17, 18, 19) are the session viewer's own window.
  if (wire.size() < 3 || (wire[2] >= 15 && wire[2] <= 19)) return false;
  std::lock_guard<std::mutex> lock(ft_mu_);
  if (!ft_stream_) return false;
  if (protocol::WriteExact(*ft_stream_, wire) < 0) ft_stream_->Shutdown();
  return true;
}

bool SessionRelay::WriteHost(protocol::ByteView message) {
  std::lock_guard<std::mutex> lock(host_write_mu_);
  // The host's silence ends when the write starts: marked before it, so a keep-alive never follows
  // a message the host has already been given.
  {
    std::lock_guard<std::mutex> state(state_mu_);
    last_host_write_ms_ = clock_.NowMs();
  }
  state_cv_.notify_all();
  return host_.WriteToHost(message);
}

bool SessionRelay::WriteViewer(const std::vector<protocol::Bytes>& messages) {
  std::lock_guard<std::mutex> lock(viewer_write_mu_);
  for (const auto& m : messages) {
    if (!viewer_open_) pending_.push_back(m);
    else if (protocol::WriteExact(viewer_, m) < 0) return false;
  }
  return true;
}

void SessionRelay::Finish() {
  if (stopping_.exchange(true)) return;
  state_cv_.notify_all();
  viewer_.Shutdown();
  if (viewer_sound_) viewer_sound_->Shutdown();
  std::lock_guard<std::mutex> lock(ft_mu_);
  if (ft_stream_) ft_stream_->Shutdown();
}

void SessionRelay::Stop() { Finish(); }

void SessionRelay::ViewerToHost() {
  protocol::StreamPieceSource source(viewer_);
  ViewerMessage message;
  for (;;) {
    const auto status = ReadViewerMessage(source, message);
    if (status != protocol::ReadStatus::kOk) {
      WriteLog(0, "SERVICE : relay : viewer side ended (%s)", protocol::ReadStatusName(status));
      break;
    }
    if (clipboard_ && clipboard_->TakeViewerMessage(message)) continue;
    // The viewer asks whether a user is logged on to take file transfer (251); the host ignores that
    // message on this socket, so the service answers: the host runs in its user's desktop session.
    if (message.type == kFtLockStatusRequest) {
      WriteLog(0, "SERVICE : relay : file-transfer lock state asked, the user is logged on");
      if (!ToViewer({kFtLockStatusRequest, 1})) break;
      continue;
    }
    if (message.type == kStickyNote) {
      WriteLog(0, "SERVICE : relay : sticky note asked by the viewer");
      if (on_sticky_note_) on_sticky_note_();
      continue;
    }
    // Message 14 "1" comes right before the viewer starts its file-transfer viewer; "0" withdraws it.
    if (message.type == 14 && message.wire.size() >= 2) ft_expected_ = message.wire[1] == '1' || message.wire[1] == 1;
    auto converted = older_host_ ? ConvertViewerMessageForOlderHost(message) : ConvertViewerMessageForHost(message);
    if (converted && message.type == 240 && !host_recording_.exchange(false)) {
      WriteLog(0, "SERVICE : relay : recording stop not passed, the host does not record");
      converted.reset();
    }
    ++(message.type == 4 || message.type == 5 ? input_to_host_ : others_to_host_);
    if (converted && !WriteHost(*converted)) {
      WriteLog(1, "SERVICE : relay : write to host failed, type %d", message.type);
      break;
    }
    if (converted && on_host_command_) on_host_command_(message);
  }
  Finish();
}

bool SessionRelay::ToViewer(protocol::Bytes wire) {
  std::lock_guard<std::mutex> lock(viewer_write_mu_);
  if (!viewer_open_) {
    pending_.push_back(std::move(wire));
    return true;
  }
  return protocol::WriteExact(viewer_, wire) >= 0;
}

void SessionRelay::HostToViewer() {
  HostOutput out;
  for (;;) {
    const auto status = host_.ReadHostOutput(out);
    if (status != protocol::ReadStatus::kOk) {
      WriteLog(0, "SERVICE : relay : host side ended (%s)", protocol::ReadStatusName(status));
      break;
    }
    if (out.kind == HostOutput::Kind::kForViewer) {
      // A Windows host's print notice to its viewer is 66 followed by one frame, which the viewer reads
      // as a frame; the 67 the host gives the service is not for the viewer.
      if (out.type == kHostPrintJobReady) {
        WriteLog(0, "SERVICE : relay : print job announced, the next frame goes as 66");
        print_job_announced_ = true;
        continue;
      }
      if (out.type == 64 && print_job_announced_) {
        out.wire[0] = kViewerPrintJobFrame;
        print_job_announced_ = false;
      }
      if (out.type == 7 && ToFileTransferViewer(out.wire)) continue;
      ++(out.type == 64 ? frames_to_viewer_ : others_to_viewer_);
      if (!ToViewer(std::move(out.wire))) break;
    } else if (out.kind == HostOutput::Kind::kDragNotice) {
      // On this socket the host only says that its user began a drag; the viewer reads the paths in
      // the message, as a peer-to-peer host sends them.
      const std::string paths = host_.DragPaths();
      if (paths.empty()) {
        WriteLog(1, "SERVICE : relay : the host's drag names no paths; not passed on");
        continue;
      }
      protocol::Bytes wire(5 + paths.size());
      wire[0] = out.type;
      base::WriteLE32(&wire[1], static_cast<uint32_t>(paths.size()));
      std::copy(paths.begin(), paths.end(), wire.begin() + 5);
      ++others_to_viewer_;
      if (!ToViewer(std::move(wire))) break;
    } else if (out.kind == HostOutput::Kind::kViewerClipboard) {
      // The host gives the item without the viewer's version byte.
      ViewerMessage message{out.type, out.wire, std::nullopt};
      if (out.type == protocol::ToByte(protocol::ViewerMsg::kCopyPaste)) {
        message.wire.insert(message.wire.begin() + 1, 1);
        // Type, version, header, then the bytes the host-output reader took whole.
        if (out.clipboard_header)
          message.clipboard = ViewerClipboardItem{*out.clipboard_header, 2 + protocol::ClipboardHeader::kSize};
      }
      if (!clipboard_ || !clipboard_->TakeViewerMessage(message))
        WriteLog(1, "SERVICE : relay : the viewer's clipboard %d from the host's channel has no owner here", out.type);
    } else if (out.kind == HostOutput::Kind::kRecording) {
      if (out.wire.size() == 13) host_recording_ = true;
      WriteLog(0, "SERVICE : relay : host recording message (%zu bytes)", out.wire.size());
    } else if (out.kind == HostOutput::Kind::kComputerName || out.kind == HostOutput::Kind::kDisplayText) {
      if (on_description_) on_description_(out);
    } else {
      WriteLog(0, "SERVICE : relay : host notice %d (%zu bytes)", out.type, out.wire.size());
      if (out.type == kForwardedLockOnSessionEnd && out.wire.size() == 5 && !PassForwardedLockOnSessionEnd(out.wire))
        break;
      if (out.type == 73 && out.wire.size() == 5) {
        WriteLog(0,
                 "SERVICE : relay : peer-to-peer route %u: so far %llu frames and %llu other messages to the viewer, "
                 "%llu input events and %llu other messages to the host",
                 static_cast<unsigned>(base::ReadLE32(&out.wire[1])),
                 static_cast<unsigned long long>(frames_to_viewer_.load()),
                 static_cast<unsigned long long>(others_to_viewer_.load()),
                 static_cast<unsigned long long>(input_to_host_.load()),
                 static_cast<unsigned long long>(others_to_host_.load()));
      }
    }
  }
  Finish();
}

// The host keeps the lock-on-session-end choice that its shutdown decides by, but on the channel it
// only passes the viewer's 124 on: it gets the message the viewer's 124 becomes on the service route.
bool SessionRelay::PassForwardedLockOnSessionEnd(const protocol::Bytes& wire) {
  const ViewerMessage as_relayed{kForwardedLockOnSessionEnd,
                                 {kForwardedLockOnSessionEnd, static_cast<uint8_t>(base::ReadLE32(&wire[1]) == 1)},
                                 std::nullopt};
  WriteLog(0, "SERVICE : relay : lock on session end %d from the peer-to-peer channel", as_relayed.wire[1]);
  if (!WriteHost(as_relayed.wire)) return false;
  if (on_host_command_) on_host_command_(as_relayed);
  return true;
}

void SessionRelay::HostSoundToViewer() {
  std::vector<uint8_t> buffer(64 * 1024);
  for (;;) {
    const long n = host_.ReadHostSound(buffer);
    if (n <= 0 || stopping_) break;
    if (protocol::WriteExact(*viewer_sound_, {buffer.data(), static_cast<size_t>(n)}) < 0) break;
  }
}

// The viewer's sound socket carries its microphone packets (message 99) for the host's redirect port;
// it is read to the end whatever becomes of them, so the viewer's writes never stall.
void SessionRelay::DrainViewerSound() {
  std::vector<uint8_t> buffer(16 * 1024);
  bool to_host = true;
  for (;;) {
    const long n = viewer_sound_->Receive(buffer);
    if (n <= 0) break;
    if (to_host) to_host = host_.WriteHostRedirect({buffer.data(), static_cast<size_t>(n)});
  }
}

void SessionRelay::KeepAlive() {
  std::unique_lock<std::mutex> lock(state_mu_);
  while (!stopping_) {
    const int64_t deadline = last_host_write_ms_ + kKeepAliveIdleMs;
    if (clock_.NowMs() < deadline) {
      clock_.WaitUntil(state_cv_, lock, deadline);
      continue;
    }
    lock.unlock();
    const uint8_t keep_alive[] = {kServiceKeepAlive};
    const bool ok = WriteHost(keep_alive);
    lock.lock();
    if (!ok) break;
  }
}

void SessionRelay::StartHost(DescriptionPart on_description) {
  on_description_ = std::move(on_description);
  {
    std::lock_guard<std::mutex> state(state_mu_);
    last_host_write_ms_ = clock_.NowMs();
  }
  to_viewer_ = std::thread([this] { HostToViewer(); });
  keep_alive_ = std::thread([this] { KeepAlive(); });
}

void SessionRelay::Run() {
  if (!to_viewer_.joinable()) StartHost(nullptr);
  {
    // What the host wrote while the viewer was still being answered goes next, in order.
    std::lock_guard<std::mutex> lock(viewer_write_mu_);
    // A Windows service tells the viewer the virtual microphone is there (97 "1"); the viewer then
    // redirects its microphone again where the user left it on for this host.
    if (viewer_sound_ && host_.HasMicrophone()) {
      const uint8_t mic_available[] = {kViewerMicOption, '1'};
      if (protocol::WriteExact(viewer_, mic_available) < 0) Finish();
      else WriteLog(0, "SERVICE : relay : microphone offered to the viewer");
    }
    for (const auto& message : pending_) {
      if (protocol::WriteExact(viewer_, message) < 0) {
        Finish();
        break;
      }
    }
    pending_.clear();
    viewer_open_ = true;
  }
  to_host_ = std::thread([this] { ViewerToHost(); });
  if (viewer_sound_) {
    sound_out_ = std::thread([this] { HostSoundToViewer(); });
    sound_in_ = std::thread([this] { DrainViewerSound(); });
  }
  to_host_.join();
  JoinAll();
}

void SessionRelay::JoinAll() {
  if (ended_) return;
  ended_ = true;
  Finish();
  if (to_host_.joinable()) to_host_.join();
  if (keep_alive_.joinable()) keep_alive_.join();
  // The viewer is gone or the host went quiet for good: tell the host, then release its readers.
  {
    const uint8_t end[] = {kServiceSessionEnd};
    std::lock_guard<std::mutex> lock(host_write_mu_);
    host_.WriteToHost(end);
  }
  host_.Close();
  if (to_viewer_.joinable()) to_viewer_.join();
  if (sound_out_.joinable()) sound_out_.join();
  if (sound_in_.joinable()) sound_in_.join();
}

}  // namespace session_service
