#pragma once
// The session's peer-to-peer channels: the answers to what every channel asks of the session, the
// pairing messages to the host, the start of each channel, the main channel handed to a connection's
// handler (and kept for the next connection while it still carries the session), and the USB and
// stylus channels as they were handed over, with their last received blocks.
//
// Threads: the library calls in on its own threads; the pairing runs on session threads; the
// connection thread attaches the main channel and OnDisconnect keeps or detaches it. mu_ guards the
// USB and stylus channels and their blocks (a replacement forgets a channel under it first). The
// session object owns the part and forwards its channel callbacks to it; the USB and stylus parts
// reach their channels through it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/protocol/channel.h"

namespace viewer {

class SessionPermissions;
class SessionThreads;
class SessionUsbRedirection;
class ZAVClientConnection;
class ZAVConnectionTypeDlg;
class ZAVMsgHandler;
struct SessionContext;

class SessionP2P {
 public:
  // Every reference outlives the part; `relay_attempt_active` is the session's mark that the current
  // attempt's connection goes over the relay.
  SessionP2P(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads, SessionUsbRedirection& usb,
             SessionPermissions& permissions, ZAVConnectionTypeDlg& connection_info,
             const std::atomic<bool>& relay_attempt_active);
  SessionP2P(const SessionP2P&) = delete;
  SessionP2P& operator=(const SessionP2P&) = delete;

  // A fresh channel `channel` (0 main), without its pairing.
  void StartP2PConnection(int channel);
  // Gives a fresh channel `channel` and starts its pairing (USB when the main channel connects).
  void StartP2PConnectionThread(int32_t channel);
  bool IsP2PConnected();
  // [General Settings] disable_p2p: false only when it reads exactly "1".
  bool IsP2PAllowed();
  bool StartP2PRestartTimer();

  // What the channels ask of the session.
  bool SendPairInfoToHost(const std::string& pair_info, int32_t channel);
  void P2PConnected(int32_t channel);
  void SetChannelSession(int32_t channel, protocol::P2PChannel* session);
  void ProcessData(const uint8_t* data, size_t length, int32_t channel);
  bool OnP2PDisconnected();
  void StopP2PListener();
  void StartHostP2PConnect(int32_t channel);
  void StartP2PListener();

  // The host's pairing text for channel `channel`.
  void SetChannelPairInfo(const std::string& pair_info, int32_t channel);
  bool SendViewerPairInfoToHost();
  // The host's reader saw the relay's start-up before the first frame: the pairing goes now unless
  // the display window's startup tick sent it already.
  void SentViewerPairInfoIfNotSent();

  // The host's USB or stylus channel as handed over when it connected, and its last received block.
  protocol::P2PChannel* ChannelSession(int32_t channel);
  std::pair<const uint8_t*, size_t> ChannelBlock(int32_t channel);
  bool IsStylusP2PConnected();
  // False when the stylus peer-to-peer channel is not connected.
  bool WriteStylusP2P(protocol::ByteView record);
  // Whether the USB peer-to-peer channel is connected; and the channel with its owner, under the lock
  // a replacement takes.
  bool IsUsbP2PConnected();
  void UsbP2PChannel(protocol::P2PChannel*& channel, std::shared_ptr<const void>& owner);

  // A new connection's handler reads the main channel; a lost one lets go of it first.
  void AttachMainChannel(ZAVMsgHandler& handler);
  void DetachMainP2PChannel();
  // On a loss: the relay connection's session travels on the main channel (or on the channel kept
  // from an earlier loss, still connected).
  bool MainChannelCarriesSession();
  // Before the tear-down of a connection whose session the channel carries: its handler's reader of
  // the channel goes on through the loss, showing the host's pictures until the next connection.
  void KeepMainChannelReading();
  // After the tear-down: keeps the channel, connected, for the next connection, read by the lost
  // connection's handler until then; without that reader, when the reader ended within
  // kKeptChannelReaderWaitMs (unread until then). Otherwise it goes as DetachMainP2PChannel lets it go.
  bool HoldMainChannelForNextConnection();
  // At the session's end: a lost connection's reader still on the kept channel ends, with the channel.
  void EndKeptChannelReading();
  // A lost connection's reader goes on drawing the host's pictures from the channel.
  bool KeptChannelReading();
  static constexpr int64_t kKeptChannelReaderWaitMs = 3000;

 private:
  void StartSendPairInfoToHostThread(int32_t channel);

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionThreads& threads_;
  SessionUsbRedirection& usb_;
  SessionPermissions& permissions_;
  ZAVConnectionTypeDlg& connection_info_;
  const std::atomic<bool>& relay_attempt_active_;
  std::mutex mu_;
  protocol::P2PChannel* usb_p2p_ = nullptr;     // guarded by mu_
  protocol::P2PChannel* stylus_p2p_ = nullptr;  // guarded by mu_
  std::pair<const uint8_t*, size_t> usb_block_{nullptr, 0}, stylus_block_{nullptr, 0};  // guarded by mu_
  // The lost connection's handler that reads the kept main channel until the next connection takes it.
  std::shared_ptr<ZAVMsgHandler> outage_reader_;  // guarded by mu_
  std::shared_ptr<ZAVMsgHandler> TakeOutageReader();
};

}  // namespace viewer
