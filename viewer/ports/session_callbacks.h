#pragma once
// The session's seven small interfaces: the broker's proxy choice, chat, abort, file-transfer hand-offs,
// peer-to-peer channel events, USB redirection and pen capture. Declared in table order.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/p2p/p2p_session_callback.h"
#include "common/protocol/channel.h"

namespace viewer {

class IOnBestProxy {
 public:
  virtual void OnBestProxy(const std::string& proxy) = 0;  // 0
 protected:
  ~IOnBestProxy() = default;
};

// Chat control codes; any other code carries a line of chat text.
inline constexpr int32_t kChatOpen = -4;
inline constexpr int32_t kChatClose = -2;
inline constexpr int32_t kChatPartnerTyping = -5;
inline constexpr int32_t kChatPartnerStopped = -6;

class IOnChatMessage {
 public:
  virtual void OnChatMessage(int32_t code, const std::string& text) = 0;  // 0
 protected:
  ~IOnChatMessage() = default;
};

class IOnAbortConnection {
 public:
  virtual void OnAbortConnection() = 0;   // 0
  virtual void OnDisconnectViewer() = 0;  // 1
 protected:
  ~IOnAbortConnection() = default;
};

class IFileTransferStatus {
 public:
  virtual bool OnTransferStatus(int32_t status, const std::string& text) = 0;  // 0
  virtual void StartRemotePrintThread() = 0;                                  // 1
  virtual void OnCopyPasteUtility() = 0;                                      // 2
  virtual void StartCopyFilesToHostThread() = 0;                              // 3
  virtual void StartPasteToHostThread() = 0;                                  // 4
 protected:
  ~IFileTransferStatus() = default;
};

// Peer-to-peer channel numbers and events: shared with the channel class.
using common::kP2PMain;
using common::kP2PUsb;
using common::kP2PStylus;
using common::IP2PSessionCallback;

class IUSBRedirectCallback {
 public:
  virtual std::u16string GetHostDescriptionW() = 0;                                 // 0
  virtual std::vector<std::string> GetSharedDeviceList() = 0;                       // 1
  virtual void StartBinding(const std::string& bus_id) = 0;                         // 2
  virtual void StartUnbinding(const std::string& bus_id) = 0;                       // 3
  virtual void SetUsbInfo(const std::string& first, const std::string& second) = 0; // 4
  virtual void FetchSharedDevices() = 0;                                            // 5
  virtual std::string GetHostDescription() = 0;                                     // 6
  virtual void OnDialogClosed() = 0;                                                // 7
 protected:
  ~IUSBRedirectCallback() = default;
};

inline constexpr size_t kPenEventRecordSize = 22;

class IPenCapure {
 public:
  virtual void OnPenEvent(const std::array<uint8_t, kPenEventRecordSize>& record) = 0;  // 0
  virtual void OnStylusAttached(bool attached) = 0;                                      // 1
 protected:
  ~IPenCapure() = default;
};

}  // namespace viewer
