#pragma once
// Carries one live session between the viewer's sockets and the host: viewer messages to the host
// (converted where the service's form differs), host messages and sound to the viewer, and a
// keep-alive to the host whenever the viewer has been quiet, so the host's silence rule never ends a
// live session. Run returns when either side has gone; it then tells the host that the session ended.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "common/protocol/socket_stream.h"
#include "peers/session-service/host_link.h"
#include "peers/session-service/viewer_message_reader.h"

namespace session_service {

class SessionRelay {
 public:
  using DescriptionPart = std::function<void(const HostOutput&)>;

  // `viewer_sound` may be null.
  SessionRelay(protocol::SocketStream& viewer, protocol::SocketStream* viewer_sound, HostLink& host,
               base::Clock& clock = base::GetClock());
  ~SessionRelay();
  // Starts reading the host and keeping it alive. What the host writes for the viewer waits until Run;
  // the parts of its screen description (76, 92) go to `on_description` as they come.
  void StartHost(DescriptionPart on_description);
  // Relays until either side goes, then tells the host that the session ended.
  void Run();
  // Ends the relay from another thread, or one that never ran.
  void Stop();
  // The host clipboard's owner (copy-paste mode 3); set before Run.
  void SetClipboardAgent(class HostClipboardAgent* agent) { clipboard_ = agent; }
  // The host is the older release, which reads its own forms; set before Run.
  void SetOlderHost(bool older) { older_host_ = older; }
  // The viewer's sticky-note command (message 113) is the service's own: the host program never reads
  // it. Called on the relay's thread for each; set before Run.
  void SetOnStickyNote(std::function<void()> on_sticky_note) { on_sticky_note_ = std::move(on_sticky_note); }
  // Each viewer message passed on to the host, once written there; on the relay's thread. Set before Run.
  void SetOnHostCommand(std::function<void(const ViewerMessage&)> on_host_command) {
    on_host_command_ = std::move(on_host_command);
  }
  // Messages of the service's own for the viewer, written together.
  bool WriteViewer(const std::vector<protocol::Bytes>& messages);

  // The file-transfer viewer's connection. The session's viewer announces it (message 14 "1") before
  // it starts that program; one announced connection may then join this session. True when it may
  // (the relay then stays until ServeFileTransfer has returned).
  bool TakeFileTransferSlot();
  // Carries the file-transfer viewer's messages to the host and the host's file-transfer messages
  // (except print jobs, which stay with the session's viewer) back, until either side goes.
  void ServeFileTransfer(protocol::SocketStream& ft);
  // A taken slot whose connection failed before it was served.
  void ReleaseFileTransferSlot();
  bool file_transfer_expected() const { return ft_expected_.load(); }

 private:
  void ViewerToHost();
  void HostToViewer();
  // A message for the viewer, held back until the viewer is open; false when the viewer is gone.
  bool ToViewer(protocol::Bytes wire);
  void HostSoundToViewer();
  void DrainViewerSound();
  void KeepAlive();
  bool WriteHost(protocol::ByteView message);
  // The viewer's lock-on-session-end choice the host passed on from the channel (u32 LE state), back to
  // the host in the service link's form; false when the host could not be written.
  bool PassForwardedLockOnSessionEnd(const protocol::Bytes& wire);
  // A host message 7 for the file-transfer viewer: true when one is attached and took it.
  bool ToFileTransferViewer(const protocol::Bytes& wire);
  void Finish();
  void JoinAll();

  protocol::SocketStream& viewer_;
  protocol::SocketStream* viewer_sound_;
  HostLink& host_;
  base::Clock& clock_;
  DescriptionPart on_description_;
  HostClipboardAgent* clipboard_ = nullptr;
  bool older_host_ = false;
  std::function<void()> on_sticky_note_;
  std::function<void(const ViewerMessage&)> on_host_command_;

  std::mutex viewer_write_mu_;  // also the gate: messages wait in pending_ until the viewer is open
  bool viewer_open_ = false;
  std::vector<protocol::Bytes> pending_;
  std::thread to_viewer_, keep_alive_, to_host_, sound_out_, sound_in_;
  bool ended_ = false;

  std::mutex host_write_mu_;
  std::mutex state_mu_;
  std::condition_variable state_cv_;
  int64_t last_host_write_ms_ = 0;
  std::atomic<bool> stopping_{false};
  // The host said it records (its size message); only then does the viewer's recording stop reach it,
  // as message 240 to an idle host would start a recording.
  std::atomic<bool> host_recording_{false};
  // The host announced a print job (67); the viewer learns of it from the next frame, sent as 66.
  bool print_job_announced_ = false;  // the host reader's thread only
  // What crossed the service, so a route change (the host's notice 73) can say what went which way.
  // The file-transfer viewer: announced by the session's viewer, then attached while it is served.
  std::atomic<bool> ft_expected_{false};
  std::mutex ft_mu_;
  std::condition_variable ft_cv_;
  bool ft_serving_ = false;
  protocol::SocketStream* ft_stream_ = nullptr;
  std::atomic<uint64_t> frames_to_viewer_{0}, others_to_viewer_{0}, input_to_host_{0}, others_to_host_{0};
};

}  // namespace session_service
