// The session's side of the peer-to-peer channels: the ten callbacks every channel calls and the
// pairing calls go to its part; the relay latency report to the host stays here.
#include "base/ini.h"
#include "base/logger.h"
#include "viewer/session/helper_launches.h"
#include "viewer/session/zav_client_connection.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {
namespace {

constexpr uint8_t kMsgViewerProxyPingResult = 158;

protocol::ByteView Bytes(const std::string& s) {
  return protocol::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

void ZAVClientConnection::StartP2PConnection(int channel) { parts_.p2p.StartP2PConnection(channel); }
// The channel's name for the same question.
bool ZAVClientConnection::DisableP2P() { return parts_.p2p.IsP2PAllowed(); }
bool ZAVClientConnection::StartP2PRestartTimer(int32_t) { return parts_.p2p.StartP2PRestartTimer(); }
bool ZAVClientConnection::SendPairInfoToHost(const std::string& pair_info, int32_t channel) {
  return parts_.p2p.SendPairInfoToHost(pair_info, channel);
}
void ZAVClientConnection::P2PConnected(int32_t channel) { parts_.p2p.P2PConnected(channel); }
void ZAVClientConnection::SetChannelSession(int32_t channel, protocol::P2PChannel* session) {
  parts_.p2p.SetChannelSession(channel, session);
}
void ZAVClientConnection::processData(const uint8_t* data, size_t length, int32_t channel) {
  parts_.p2p.ProcessData(data, length, channel);
}
bool ZAVClientConnection::onP2PDisconnected(int32_t) { return parts_.p2p.OnP2PDisconnected(); }
void ZAVClientConnection::StopP2PListener() { parts_.p2p.StopP2PListener(); }
void ZAVClientConnection::startHostP2PConnect(int32_t channel) { parts_.p2p.StartHostP2PConnect(channel); }
void ZAVClientConnection::StartP2PListener() { parts_.p2p.StartP2PListener(); }
void ZAVClientConnection::SetChannelPairInfo(const std::string& pair_info, int32_t channel) {
  parts_.p2p.SetChannelPairInfo(pair_info, channel);
}
bool ZAVClientConnection::SendViewerPairInfoToHost(int32_t) { return parts_.p2p.SendViewerPairInfoToHost(); }
void ZAVClientConnection::SentViewerPairInfoIfNotSent() { parts_.p2p.SentViewerPairInfoIfNotSent(); }

// The best relay's latency as the probe helper measured it, for the launcher and the host.
void ZAVClientConnection::StartViewerProxyPingThread() {
  StartThread("StartViewerProxyPingThread", [this] {
    const std::string& ini = ctx_.facts.settings_path;
    base::WriteIniString(ini, "RegSettings", "tcpingproxy", "0");
    base::WriteLog(1, "LaunchTCPingExe");
    parts_.helpers.helper_launches().LaunchProxyLatency();
    clock().SleepMs(2000);
    const std::string result = base::ReadIniString(ini, "RegSettings", "tcpingproxy", "0", 200);
    base::WriteLog(1, "ZAVClientConnection::StartViewerProxyPingThread best proxy PING_RESULT from viewer : %s",
                   result.c_str());
    if (ctx_.pipe) ctx_.pipe->SendTypedPipeMessage(3005, ctx_.facts.host_desc + "|" + result);
    auto h = GetHandler();
    if (!h) return;
    uint8_t length[4];
    const uint32_t n = static_cast<uint32_t>(result.size());
    for (int i = 0; i < 4; ++i) length[i] = static_cast<uint8_t>(n >> (24 - 8 * i));
    if (h->WriteExactWithTwoParts(protocol::ByteView(length, 4), kMsgViewerProxyPingResult, Bytes(result), false) < 0)
      base::WriteLog(1, "ZAVClientConnection::StartViewerProxyPingThread sending ViewerProxyPingRes failed");
  });
}

}  // namespace viewer
