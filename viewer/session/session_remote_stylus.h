#pragma once
// The session's remote stylus: the channel object wired to the session's connection, toolbars,
// peer-to-peer channel and settings, the display window's pen reader, and the test setting that
// replays a recorded pen.
//
// Threads: the channel is made once, on first use, by whichever thread asks; the pen reader's thread
// queues pen messages under pen_mu_ and the display window's thread takes them; the replay runs on a
// session thread. The session object owns the part, forwards its stylus calls and, closing, stops the
// channel and the reader before the connections go; the monitor windows reach the channel through
// the session.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "viewer/input/xi2_pen_reader.h"
#include "viewer/session/remote_stylus_channel.h"

namespace viewer {

class SessionThreads;
class ZAVClientConnection;
struct SessionContext;

class SessionRemoteStylus {
 public:
  // `ctx`, `session` and `threads` outlive the part.
  SessionRemoteStylus(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads);
  SessionRemoteStylus(const SessionRemoteStylus&) = delete;
  SessionRemoteStylus& operator=(const SessionRemoteStylus&) = delete;

  RemoteStylusChannel& channel();
  bool PenOwnsPointer();
  void OnPenInput(const std::function<bool(int x, int y, int* host_x, int* host_y)>& to_host);
  void OnEnableRemoteStylus();
  // After the stylus websocket closed and at every first frame.
  void RestartRemoteStylusChannel();
  // A pen message of the display window; false when the stylus does not take it (it stays a mouse).
  bool OnPenMessage(uint32_t message, uint32_t host_x, uint32_t host_y, const PenInfo& info);
  void StopPenReader();

 private:
  void StartPenReplay();
  void PlayPenReplay(const std::string& path);
  std::shared_ptr<Xi2PenReader> PenReader();

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  std::once_flag once_;
  std::unique_ptr<RemoteStylusChannel> stylus_;
  // The local pen over the display window, from the first switch-on; stopped before the channel goes.
  std::mutex pen_mu_;
  std::shared_ptr<Xi2PenReader> pen_reader_;         // guarded by pen_mu_
  std::vector<Xi2PenReader::PenMessage> pen_input_;  // guarded by pen_mu_
};

}  // namespace viewer
