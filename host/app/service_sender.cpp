#include "host/app/service_sender.h"

#include <vector>

#include "base/byte_order.h"
#include "base/logger.h"

namespace host {
namespace {

std::vector<uint8_t> Assemble(uint8_t type, const void* body, size_t size) {
  std::vector<uint8_t> message(1 + size);
  message[0] = type;
  if (size > 0) std::copy_n(static_cast<const uint8_t*>(body), size, message.begin() + 1);
  return message;
}

}  // namespace

uint32_t ServiceSender::RowPadding(uint32_t width) {
  if (width % 8 == 0) return 0;
  return ((width + 31) / 32) * 32 - width;
}

bool ServiceSender::WriteWhole(protocol::ByteView message) { return WriteWhole({message}); }

bool ServiceSender::WriteWhole(std::initializer_list<protocol::ByteView> parts) {
  if (failed_.load()) return false;
  bool ok = false;
  size_t size = 0;
  for (const auto& part : parts) size += part.size();
  const int type = parts.size() > 0 && !parts.begin()->empty() ? (*parts.begin())[0] : -1;
  {
    std::lock_guard<std::mutex> lock(m_sendLock);
    ok = socket_ != nullptr && socket_->valid() && socket_->WriteExactParts(parts);
  }
  if (ok) return true;
  if (!failed_.exchange(true)) {
    WriteLog(0, "SERVICE_LINK : Write of protocol %d (%zu bytes) failed : Error : %d, ending session.", type, size,
             socket_ ? socket_->last_error() : -1);
    if (socket_) socket_->Shutdown();
    if (on_failed_) on_failed_();
  }
  return false;
}

void ServiceSender::CloseSocket() {
  std::lock_guard<std::mutex> lock(m_sendLock);
  failed_ = true;
  if (socket_) socket_->Shutdown();
}

int ServiceSender::SendRawToService(const void* data, size_t size) {
  if (WriteWhole({static_cast<const uint8_t*>(data), size})) return 1;
  WriteLog(0, "Client: ====Error: Send : Failed : %d.\n", socket_ ? socket_->last_error() : -1);
  return -1;
}

int ServiceSender::SendByteToService(uint8_t type) {
  const uint8_t byte = type;
  return SendRawToService(&byte, 1);
}

int ServiceSender::SendMsgWithDataToService(const void* data, size_t size, uint8_t type) {
  // Type and body go in one write, so a failure cannot leave half a message for the service to
  // read out of step; it is the type byte's failure that is reported.
  const auto message = Assemble(type, data, size);
  if (WriteWhole(message)) return 1;
  WriteLog(0, "SendMsgWithDataToService ;;;;;send failed : %d.\n", socket_ ? socket_->last_error() : -1);
  return -1;
}

bool ServiceSender::SendMessageToService(std::string_view text, uint8_t type, bool big_endian) {
  // The length counts the bytes before the first NUL, as the text is sent.
  const std::string_view sent = text.substr(0, text.find('\0'));
  if (sent.empty()) {
    WriteLog(0, "SEND_MESSAGE : Exception occurred for Protocol : %d : %s", type, "Input string is empty.");
    return false;
  }
  WriteLog(0, "SEND_MESSAGE : Sending protocol : %d with message : %.*s", type, static_cast<int>(sent.size()),
           sent.data());
  std::vector<uint8_t> message(5 + sent.size());
  message[0] = type;
  const auto length = static_cast<uint32_t>(sent.size());
  if (big_endian) {
    base::WriteBE32(&message[1], length);
  } else {
    base::WriteLE32(&message[1], length);
  }
  std::copy(sent.begin(), sent.end(), message.begin() + 5);
  if (IP2PRoute* p2p = p2p_.load(); p2p != nullptr && p2p->IsP2PActive()) {
    p2p->WriteToChannel(message);  // counted as sent whatever the channel reports
    return true;
  }
  if (socket_ == nullptr || !socket_->valid()) {
    WriteLog(0, "SEND_MESSAGE : Exception occurred for Protocol : %d : %s", type,
             "Send failed, due to socket is NULL or UDP not connected.");
    return false;
  }
  if (!WriteWhole(message)) {
    WriteLog(0, "SEND_MESSAGE : Exception occurred for Protocol : %d : %s", type, "Send failed at protocol");
    return false;
  }
  return true;
}

bool ServiceSender::SendCurrentMonitorData(uint32_t width, uint32_t height) {
  uint8_t message[13];
  message[0] = 17;
  base::WriteBE32(&message[1], width);
  base::WriteBE32(&message[5], height);
  base::WriteBE32(&message[9], RowPadding(width));
  if (IP2PRoute* p2p = p2p_.load(); p2p != nullptr && p2p->IsP2PActive()) {
    WriteLog(0, "MONITOR : UDP : Send Current Monitor data to Viewer");
    return p2p->WriteToChannel(message);
  }
  WriteLog(0, "MONITOR : TCP / LAN : Send Current Monitor data to Viewer");
  return WriteWhole(message);
}

bool ServiceSender::SendRelaunchRequest(bool winlogon) {
  const uint8_t message[2] = {199, static_cast<uint8_t>(winlogon ? 1 : 0)};
  const bool ok = WriteWhole(message);
  if (ok) WriteLog(0, "RELAUNCH_BHS Sent to service");
  return ok;
}

}  // namespace host
