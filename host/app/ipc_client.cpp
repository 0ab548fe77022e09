#include "host/app/ipc_client.h"

#include <cerrno>

#include "base/logger.h"

namespace host {

bool CIPCClient::Connect() {
  const bool main_created = main_.Create();
  // A sound socket that could not be created shows as the sound connection's failure below.
  sound_.Create();
  if (!main_created) {
    last_error_ = main_.last_error();
    WriteLog(0, "IPC : Invalid Socket.");
    return false;
  }
  // Set before connecting, so they bound the session's sends and receives, not the connects.
  main_.SetTimeouts(kSocketTimeoutMs, kSocketTimeoutMs);
  if (sound_.valid()) sound_.SetTimeouts(kSocketTimeoutMs, kSocketTimeoutMs);

  if (main_port_ == 0 || !main_.ConnectLoopback(main_port_)) {
    last_error_ = main_port_ == 0 ? EINVAL : main_.last_error();
    WriteLog(0, "IPC : Main socket failed to connect server socket : Socket Error : %d", last_error_);
    return false;
  }
  WriteLog(0, "IPC : Main socket connected sucessfully.");
  if (sound_.valid() && sound_port_ != 0 && sound_.ConnectLoopback(sound_port_)) {
    WriteLog(0, "IPC : Sound socket connected sucessfully.");
  } else {
    last_error_ = sound_port_ == 0 ? EINVAL : sound_.last_error();
    WriteLog(0, "IPC : Sound socket failed to connect server socket : Socket Error : %d", last_error_);
  }
  return true;
}

bool CIPCClient::ConnectServiceSockets() {
  if (!main_.Create()) {
    last_error_ = main_.last_error();
    WriteLog(0, "INVALID SOCKET.. ");
    return false;
  }
  sound_.Create();
  main_.SetTimeouts(kSocketTimeoutMs, kSocketTimeoutMs);
  if (sound_.valid()) sound_.SetTimeouts(kSocketTimeoutMs, kSocketTimeoutMs);
  if (main_port_ == 0 || !main_.ConnectLoopback(main_port_)) {
    last_error_ = main_port_ == 0 ? EINVAL : main_.last_error();
    WriteLog(0, "SOCKET ERROR.. Main socket not connected");
    return false;
  }
  WriteLog(0, "Main socket connected.. ");
  if (sound_.valid() && sound_port_ != 0 && sound_.ConnectLoopback(sound_port_)) {
    WriteLog(0, "Sound socket connected.. ");
  } else {
    WriteLog(0, "Sound socket not connected.. ");
  }
  return true;
}

void CIPCClient::CloseAll() {
  main_.Close();
  sound_.Close();
  redirect_.Close();
}

}  // namespace host
