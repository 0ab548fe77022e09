// The session's peer-to-peer channels: the callbacks every channel calls, the pairing messages to the
// host, the start of the channels and the main channel's hand-over between connections.
#include "viewer/session/session_p2p.h"

#include "base/ini.h"
#include "base/logger.h"
#include "common/p2p/p2p_session.h"
#include "common/usbip/usb_log.h"
#include "viewer/commands/zav_connection_type_dlg.h"
#include "viewer/ports/connection_type.h"
#include "viewer/ports/session_services.h"
#include "viewer/session/p2p_pairing_rules.h"
#include "viewer/session/session_context.h"
#include "viewer/session/session_permissions.h"
#include "viewer/session/session_threads.h"
#include "viewer/session/session_usb_redirection.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"
#include "viewer/windows/session_window_host.h"

namespace viewer {
namespace {

bool OnLanRoute() { return CConnection::getInstance()->getConnectionType() == kConnectionLan; }

protocol::ByteView Bytes(const std::string& s) {
  return protocol::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

SessionP2P::SessionP2P(SessionContext& ctx, ZAVClientConnection& session, SessionThreads& threads,
                       SessionUsbRedirection& usb, SessionPermissions& permissions, ZAVConnectionTypeDlg& connection_info,
                       const std::atomic<bool>& relay_attempt_active)
    : ctx_(ctx),
      session_(session),
      threads_(threads),
      usb_(usb),
      permissions_(permissions),
      connection_info_(connection_info),
      relay_attempt_active_(relay_attempt_active) {}

void SessionP2P::StartP2PConnection(int channel) { ctx_.services.p2p->StartP2PConnection(session_, channel); }

bool SessionP2P::IsP2PConnected() {
  common::P2PSession* main = ctx_.services.p2p->Channel(kP2PMain);
  return main && main->IsP2PConnected();
}

bool SessionP2P::IsP2PAllowed() {
  return base::ReadIniString(ctx_.facts.settings_path, "General Settings", "disable_p2p", "", 8) != "1";
}

bool SessionP2P::StartP2PRestartTimer() {
  return base::ReadIniString(ctx_.facts.settings_path, "General Settings", "p2p_restart", "", 8) == "1";
}

bool SessionP2P::SendPairInfoToHost(const std::string& pair_info, int32_t channel) {
  if (OnLanRoute() || !IsP2PAllowed()) return false;
  if (!HostSupportsPairing(ctx_.facts.host_os, ctx_.facts.host_version_number)) {
    base::WriteLog(1, "UDP_CONNECTION : SendPairInfoToHost in this host version[%d] P2P  is not supported so not sending 137",
                   ctx_.facts.host_version_number);
    return false;
  }
  // The text carries the library's credential: only its size is logged.
  base::WriteLog(1,
                 "UDP_CONNECTION::SendPairInfoToHost CHANNEL ==%d  sending protocol 137 with viewer pairinfo to host to "
                 "start holepunching =<%zu bytes>",
                 channel, pair_info.size());
  auto h = session_.GetHandler();
  if (!h) return false;
  uint8_t length[4];
  const uint32_t n = static_cast<uint32_t>(pair_info.size());
  for (int i = 0; i < 4; ++i) length[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
  if (h->WriteExactWithTwoParts(protocol::ByteView(length, 4), PairInfoMessageType(channel), Bytes(pair_info), false) < 0) {
    base::WriteLog(1, "UDP_CONNECTION : SendPairInfoToHost failed");
    return false;
  }
  return true;
}

void SessionP2P::P2PConnected(int32_t channel) {
  base::WriteLog(1, "ZAVClientConnection::P2PConnected UDP connected CHANNEL_TYPE=%d", channel);
  if (channel == kP2PUsb) usb_.StartReplay();
  if (channel != kP2PMain) return;
  const bool main_connected = IsP2PConnected();
  if (main_connected) connection_info_.UpdateConnectionTypeToDlg("UDP CONNECTION");
  if (auto h = session_.GetHandler()) h->SetP2PActive(true);
  UsbChannelFacts usb;
  usb.usb_redirection_supported = permissions_.usb_redirection_available().load();
  usb.host_os = ctx_.facts.host_os;
  usb.host_build = ctx_.facts.host_version_number;
  usb.instant = ctx_.facts.instant;
  usb.local_windows_version = ctx_.facts.local_windows_version;
  usb.main_connected = main_connected;
  if (UsbChannelWanted(usb)) StartP2PConnectionThread(kP2PUsb);
}

void SessionP2P::SetChannelSession(int32_t channel, protocol::P2PChannel* session) {
  if (channel == kP2PUsb || channel == kP2PStylus) {
    std::lock_guard<std::mutex> lock(mu_);
    (channel == kP2PUsb ? usb_p2p_ : stylus_p2p_) = session;
    return;
  }
  auto h = session_.GetHandler();
  if (!h) return;
  // The handler shares the channel, so a replacement cannot free it under the handler's readers.
  std::shared_ptr<common::P2PSession> owner = ctx_.services.p2p->SharedChannel(kP2PMain);
  if (session && owner.get() != session) {
    base::WriteLog(1, "P2P : a main channel that is no longer the session's reports itself connected: ignored");
    return;
  }
  // The reader is still waiting for its event: the channel is handed over before it wakes.
  h->SetP2PSessionCallback(session, std::move(owner));
  h->StartHostMsgListenerFromP2P();
}

void SessionP2P::ProcessData(const uint8_t* data, size_t length, int32_t channel) {
  if (channel == kP2PUsb || channel == kP2PStylus) {
    std::lock_guard<std::mutex> lock(mu_);
    (channel == kP2PUsb ? usb_block_ : stylus_block_) = {data, length};
    return;
  }
  // The main channel's blocks go to the handler's reader as ReadData's answer.
  if (ctx_.facts.debug && session_.GetHandler())
    base::WriteLog(1, "ZAVClientConnection::processData p2p_read_msg data length:=%s", std::to_string(length).c_str());
}

bool SessionP2P::OnP2PDisconnected() {
  if (!HostSupportsPairing(ctx_.facts.host_os, ctx_.facts.host_version_number)) {
    base::WriteLog(1, "ZAVClientConnection::onP2PDisconnected P2P  in this host version[%d] not supported so not sending 138",
                   ctx_.facts.host_version_number);
    return false;
  }
  base::WriteLog(1, "ZAVClientConnection::onP2PDisconnected sending  138 to host to restart p2p channel");
  auto h = session_.GetHandler();
  if (!h) {
    base::WriteLog(1, "ZAVClientConnection::onP2PDisconnected m_zavMsgHandler null");
    return false;
  }
  h->SetP2PActive(false);
  if (h->WriteOneByteMsg(kMsgRestartP2P, false) < 0) {
    base::WriteLog(1, "ZAVClientConnection::onP2PDisconnected SendPairInfoToHost  138 failed===1");
    return false;
  }
  base::WriteLog(1, "ZAVClientConnection::onP2PDisconnected 138 sent to host  after viewer disconnected");
  return true;
}

void SessionP2P::StopP2PListener() {
  if (auto h = session_.GetHandler()) h->StopP2PListenerThread();
}

void SessionP2P::StartHostP2PConnect(int32_t channel) {
  const uint8_t type = ConnectMessageType(channel);
  if (auto h = session_.GetHandler()) {
    base::WriteLog(1, "ZAVClientConnection::startHostP2PConnect sending protocol %d", type);
    h->WriteOneByteMsg(type, false);
  }
}

void SessionP2P::StartP2PListener() {
  if (auto h = session_.GetHandler()) h->StartP2PListenerThread();
}

void SessionP2P::SetChannelPairInfo(const std::string& pair_info, int32_t channel) {
  if (common::P2PSession* c = ctx_.services.p2p->Channel(channel)) c->OnHostpairinfo(pair_info);
}

bool SessionP2P::SendViewerPairInfoToHost() {
  if (OnLanRoute() || !IsP2PAllowed()) return false;
  if (!HostSupportsPairing(ctx_.facts.host_os, ctx_.facts.host_version_number)) {
    base::WriteLog(1,
                   "ZAVClientConnection::SendViewerPairInfoToHost in this host version[%d] P2P  is not supported so not "
                   "sending 137",
                   ctx_.facts.host_version_number);
    return false;
  }
  common::P2PSession* main = ctx_.services.p2p->Channel(kP2PMain);
  if (!main) return false;
  if (main->IsP2PConnected()) {
    // The channel kept from the lost connection: it is this connection's now, both ways.
    base::WriteLog(1, "ZAVClientConnection::SendViewerPairInfoToHost the main channel is connected already");
    if (auto h = session_.GetHandler()) h->HoldP2PWrites(false);
    P2PConnected(kP2PMain);
    return true;
  }
  threads_.Start("StartSendPairInfoToHostThread", [this] { StartSendPairInfoToHostThread(kP2PMain); });
  return true;
}

void SessionP2P::SentViewerPairInfoIfNotSent() {
  // The same marks as the display window's startup tick, which sends the quality message.
  SessionWindowState& state = ctx_.window_state;
  std::lock_guard<std::mutex> lock(state.first_frame_mutex);
  if (state.timer_8888_ran && !state.pair_info_sent) {
    state.pair_info_sent = true;
    base::WriteLog(1, "ZAVClientConnection : quality msg already sent before first frame recdeived so send viewer pairinfo now");
    SendViewerPairInfoToHost();
    return;
  }
  base::WriteLog(1, "ZAVClientConnection : SentViewerPairInfoIfNotSent pair info already sent");
}

void SessionP2P::StartSendPairInfoToHostThread(int32_t channel) {
  common::P2PSession* c = ctx_.services.p2p->Channel(channel);
  if (!c) return;
  if (channel == kP2PMain) {
    const std::string text = c->LocalPairInfo();
    if (text != " ") {
      SendPairInfoToHost(text, kP2PMain);
      return;
    }
  }
  c->SetSendPairInfo(true);
  // The USB and stylus channels are followed in the USB log, with the rest of their set-up.
  if (channel == kP2PMain)
    base::WriteLog(1, "ZAVClientConnection::MAIN StartSendPairInfoToHostThread viewer side holepunching not yet done or viewer pairinfo empty");
  else
    usbip::WriteUsbLog(1, "%s",
                       channel == kP2PUsb ? "ZAVClientConnection::USB StartSendPairInfoToHostThread viewer side holepunching not yet done or viewer pairinfo empty"
                                          : "REMOTE_STYLUS: StartSendPairInfoToHostThread viewer side holepunching not yet done or viewer pairinfo empty");
  c->ClearHolePunchInProgress();
  c->startHolePunching();
}

void SessionP2P::StartP2PConnectionThread(int32_t channel) {
  ctx_.services.p2p->StartP2PConnection(session_, channel);
  threads_.Start("StartSendPairInfoToHostThread", [this, channel] { StartSendPairInfoToHostThread(channel); });
}

protocol::P2PChannel* SessionP2P::ChannelSession(int32_t channel) {
  std::lock_guard<std::mutex> lock(mu_);
  return channel == kP2PUsb ? usb_p2p_ : channel == kP2PStylus ? stylus_p2p_ : nullptr;
}

bool SessionP2P::IsUsbP2PConnected() {
  std::lock_guard<std::mutex> lock(mu_);
  return usb_p2p_ != nullptr && usb_p2p_->IsConnected();
}

bool SessionP2P::IsStylusP2PConnected() {
  std::lock_guard<std::mutex> lock(mu_);
  return stylus_p2p_ && stylus_p2p_->IsConnected();
}

bool SessionP2P::WriteStylusP2P(protocol::ByteView record) {
  std::lock_guard<std::mutex> lock(mu_);
  if (!stylus_p2p_ || !stylus_p2p_->IsConnected()) return false;
  stylus_p2p_->WriteData(record);
  return true;
}

void SessionP2P::UsbP2PChannel(protocol::P2PChannel*& channel, std::shared_ptr<const void>& owner) {
  // Under the lock the channel is still the session's: a replacement forgets it here first.
  std::lock_guard<std::mutex> lock(mu_);
  channel = usb_p2p_;
  if (channel) {
    std::shared_ptr<common::P2PSession> shared = ctx_.services.p2p->SharedChannel(kP2PUsb);
    if (shared.get() == channel) owner = std::move(shared);
  }
}

std::pair<const uint8_t*, size_t> SessionP2P::ChannelBlock(int32_t channel) {
  std::lock_guard<std::mutex> lock(mu_);
  return channel == kP2PUsb ? usb_block_ : channel == kP2PStylus ? stylus_block_ : std::pair<const uint8_t*, size_t>{};
}

void SessionP2P::AttachMainChannel(ZAVMsgHandler& handler) {
  std::shared_ptr<ZAVMsgHandler> outage;
  {
    std::lock_guard<std::mutex> lock(mu_);
    outage = outage_reader_;
  }
  if (outage && outage.get() != &handler) {
    // The lost connection's reader lets go after the message it reads, so the new reader starts on a
    // message boundary. One that does not let go in time is cut off with the channel, and the new
    // connection pairs a fresh one.
    outage->KeepP2PReadingThroughLoss(false);
    if (!outage->WaitP2PReaderEnded(kKeptChannelReaderWaitMs)) {
      base::WriteLog(1, "P2P : the kept main channel's reader did not let go in time; a new channel is paired");
      DetachMainP2PChannel();
      StartP2PConnection(kP2PMain);
    } else if (outage->P2PReadFailed()) {
      // The host it was paired with is gone (a restarted host never had it): the channel goes, even
      // while it still reports itself connected, and the new connection pairs its own.
      base::WriteLog(1, "P2P : the kept main channel broke off with its host; a new channel is paired");
      DetachMainP2PChannel();
      StartP2PConnection(kP2PMain);
    } else {
      TakeOutageReader();
      outage->SetP2PActive(false);
      outage->SetP2PSessionCallback(nullptr);
    }
  }
  std::shared_ptr<common::P2PSession> shared = ctx_.services.p2p->SharedChannel(kP2PMain);
  common::P2PSession* main = shared.get();
  if (!main) return;
  handler.SetP2PSessionCallback(main, std::move(shared));
  handler.StartP2PListenerThread();
  if (!main->IsP2PConnected()) return;
  // The host sends on the channel kept from the lost connection: it is read from the start. What the
  // viewer sends keeps to the relay until the point where a fresh channel would have been paired, as
  // the host's service expects the connection's start-up messages (SendViewerPairInfoToHost).
  base::WriteLog(1, "P2P : the kept main channel carries the new connection");
  handler.AdoptCarryingChannel();
  handler.HoldP2PWrites(true);
  handler.SetP2PActive(true);
  SetChannelSession(kP2PMain, main);
}

std::shared_ptr<ZAVMsgHandler> SessionP2P::TakeOutageReader() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::move(outage_reader_);
}

bool SessionP2P::MainChannelCarriesSession() {
  common::P2PSession* main = ctx_.services.p2p->Channel(kP2PMain);
  if (!main || !main->IsP2PConnected()) return false;
  {
    // Kept from an earlier loss (a repeated loss report of the same outage comes here too).
    std::lock_guard<std::mutex> lock(mu_);
    if (outage_reader_) return true;
  }
  auto h = session_.GetHandler();
  return relay_attempt_active_.load() && h && h->p2p_active();
}

void SessionP2P::KeepMainChannelReading() {
  auto h = session_.GetHandler();
  if (!h || !h->P2PReaderRunning()) return;
  h->KeepP2PReadingThroughLoss(true);
  std::lock_guard<std::mutex> lock(mu_);
  if (!outage_reader_) outage_reader_ = std::move(h);
}

bool SessionP2P::HoldMainChannelForNextConnection() {
  common::P2PSession* main = ctx_.services.p2p->Channel(kP2PMain);
  std::shared_ptr<ZAVMsgHandler> outage;
  {
    std::lock_guard<std::mutex> lock(mu_);
    outage = outage_reader_;
  }
  if (outage) {
    if (main && main->IsP2PConnected() && outage->P2PReaderRunning() && !outage->P2PReadFailed()) {
      base::WriteLog(1, "P2P : the main channel still carries the session and is read until the next connection");
      return true;
    }
    base::WriteLog(1, "P2P : the main channel carries nothing more and goes with the connection");
    DetachMainP2PChannel();
    return false;
  }
  auto h = session_.GetHandler();
  // The stopped reader ends after the next message on the channel: one arriving in time shows that the
  // channel still carries the host's messages, and leaves the stream at a message boundary for the next reader.
  if (main && h && h->WaitP2PReaderEnded(kKeptChannelReaderWaitMs) && !h->P2PReadFailed() && main->IsP2PConnected()) {
    h->SetP2PActive(false);
    h->SetP2PSessionCallback(nullptr);
    base::WriteLog(1, "P2P : the main channel still carries the session and waits for the next connection");
    return true;
  }
  base::WriteLog(1, "P2P : the main channel carries nothing more and goes with the connection");
  DetachMainP2PChannel();
  return false;
}

void SessionP2P::EndKeptChannelReading() {
  bool kept = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    kept = outage_reader_ != nullptr;
  }
  if (kept) DetachMainP2PChannel();
}

bool SessionP2P::KeptChannelReading() {
  std::lock_guard<std::mutex> lock(mu_);
  return outage_reader_ != nullptr;
}

void SessionP2P::DetachMainP2PChannel() {
  std::shared_ptr<ZAVMsgHandler> outage = TakeOutageReader();
  common::P2PSession* main = ctx_.services.p2p->Channel(kP2PMain);
  // The reader blocked on the stream is released by the channel's close, then let go of. (Without a
  // main channel, the one a lost connection's reader still reads was closed with the others.)
  if (main) main->stop();
  for (const auto& h : {outage, main ? session_.GetHandler() : nullptr}) {
    if (!h) continue;
    h->KeepP2PReadingThroughLoss(false);
    h->StopP2PListenerThread();
    h->SetP2PSessionCallback(nullptr);
  }
  ctx_.services.p2p->DetachMainChannel();
}

}  // namespace viewer
