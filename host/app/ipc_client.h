#pragma once
// The host's loopback sockets to the session service: the main socket (viewer messages and everything
// the host sends back), the sound socket (the host's sound frames) and a place for the microphone
// redirect socket, which the receiver connects itself and this class only closes.
#include <cstdint>

#include "host/app/service_socket.h"

namespace host {

class CIPCClient {
 public:
  // Send and receive time-out of both sockets until their users set their own.
  static constexpr int kSocketTimeoutMs = 120;

  CIPCClient() = default;
  CIPCClient(const CIPCClient&) = delete;
  CIPCClient& operator=(const CIPCClient&) = delete;

  // Ports from the command line; 0 is no port.
  void SetPorts(uint16_t main_port, uint16_t sound_port) {
    main_port_ = main_port;
    sound_port_ = sound_port;
  }

  // Creates both sockets and connects them. True when the main socket is connected; a sound socket
  // that does not connect is only logged and stays unconnected.
  bool Connect();
  // The older release's form of Connect, with its own log lines: main to P, sound to P + 10.
  bool ConnectServiceSockets();
  // Closes main, sound and redirect socket in that order, each that is open; safe in any state and
  // more than once.
  void CloseAll();

  ServiceSocket& main_socket() { return main_; }
  ServiceSocket& sound_socket() { return sound_; }
  ServiceSocket& redirect_socket() { return redirect_; }
  // The error of the last failed step of Connect.
  int last_error() const { return last_error_; }

 private:
  ServiceSocket main_;
  ServiceSocket sound_;
  ServiceSocket redirect_;
  uint16_t main_port_ = 0;
  uint16_t sound_port_ = 0;
  int last_error_ = 0;
};

}  // namespace host
