#include "viewer/ports/connection_type.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "base/logger.h"

namespace viewer {

namespace {
std::atomic<CConnection*> g_current{nullptr};
std::mutex g_mu;  // serialises record creation; readers use the atomic pointer
// Every record made lives until the process ends.
std::vector<std::unique_ptr<CConnection>>& Records() {
  static auto* records = new std::vector<std::unique_ptr<CConnection>>();
  return *records;
}

template <class T>
CConnection* Make() {
  Records().push_back(std::make_unique<T>());
  return Records().back().get();
}

void CopyText(std::array<char, kConnectionTextSize>& to, const std::string& from) {
  to.fill('\0');
  std::memcpy(to.data(), from.data(), std::min(from.size(), kConnectionTextSize - 1));
}
}  // namespace

CConnection* CConnection::getInstance() {
  std::lock_guard<std::mutex> lock(g_mu);
  if (CConnection* c = g_current.load()) return c;
  CConnection* c = Make<CWebSocketConnection>();
  c->setConnectionType(kConnectionWebSocket);
  base::WriteLog(1, "ZAV : getInstance : returned NULL - in");
  g_current.store(c);
  return c;
}

CConnection* CConnection::getInstanceForType(int32_t type) {
  std::lock_guard<std::mutex> lock(g_mu);
  CConnection* c = g_current.load();
  if (c && c->getConnectionType() == type) {
    c->setConnectionType(type);
    return c;
  }
  c = type == kConnectionLan ? Make<ClanConnection>() : Make<CWebSocketConnection>();
  g_current.store(c);
  c->setConnectionType(type);
  return c;
}

int CConnection::resetInstance() {
  g_current.store(nullptr);
  return 1;
}

int CConnection::setHostAndPort(const std::string& host, int32_t port) {
  CopyText(host_, host);
  port_ = port;
  return 1;
}

int CConnection::setBestProxy(const std::string& proxy) {
  CopyText(best_proxy_, proxy);
  return 1;
}

std::array<char, kConnectionTextSize> CConnection::getHostAddress() const {
  const CConnection* c = g_current.load();
  return (c ? c : this)->host_;
}

int32_t CConnection::getPort() const {
  const CConnection* c = g_current.load();
  return (c ? c : this)->port_;
}

std::string CConnection::best_proxy() const { return best_proxy_.data(); }

int CWebSocketConnection::setConnectionType(int32_t type) {
  type_ = type;
  base::WriteLog(1, "m_contype:TCP:%d", type);
  return 1;
}

int32_t CWebSocketConnection::getConnectionType() {
  base::WriteLog(1, "m_contype - return tcp::%d", type_);
  return type_;
}

int ClanConnection::setConnectionType(int32_t type) {
  type_ = type;
  base::WriteLog(1, "m_contype:LAN:%d", type);
  return 1;
}

int32_t ClanConnection::getConnectionType() {
  base::WriteLog(1, "m_contype - return::%d", type_);
  return type_;
}

}  // namespace viewer
