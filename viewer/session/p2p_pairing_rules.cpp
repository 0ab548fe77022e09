#include "viewer/session/p2p_pairing_rules.h"

#include "common/p2p/p2p_session_callback.h"

namespace viewer {

bool HostSupportsPairing(int32_t host_os, int32_t host_build) {
  switch (host_os) {
    case kHostOsWindows: return host_build >= 7672;
    case kHostOsMac: return host_build >= 7723;
    case kHostOsLinux: return host_build >= 4160;
    case kHostOsAndroid: return host_build >= 110;
    default: return true;
  }
}

uint8_t PairInfoMessageType(int32_t channel) {
  return channel == common::kP2PUsb ? 143 : channel == common::kP2PStylus ? 148 : 137;
}

uint8_t ConnectMessageType(int32_t channel) {
  return channel == common::kP2PUsb ? 144 : channel == common::kP2PStylus ? 150 : 139;
}

bool UsbChannelWanted(const UsbChannelFacts& f) {
  return f.usb_redirection_supported && f.host_os == kHostOsWindows && f.host_build >= 7686 && !f.instant &&
         f.local_windows_version >= 10.0 && f.main_connected;
}

}  // namespace viewer
