#pragma once
// Which hosts take part in peer-to-peer pairing and which message numbers each channel uses.
#include <cstdint>

namespace viewer {

// Host OS codes that have a minimum build for pairing.
inline constexpr int32_t kHostOsWindows = 1, kHostOsMac = 2, kHostOsAndroid = 4, kHostOsLinux = 6;

// False for a Windows host below build 7672, Mac below 7723, Linux below 4160, Android below 110.
bool HostSupportsPairing(int32_t host_os, int32_t host_build);

// The viewer's pairing text: 137 main, 143 USB, 148 stylus.
uint8_t PairInfoMessageType(int32_t channel);
// The announcement of a connect attempt: 139 main, 144 USB, 150 stylus.
uint8_t ConnectMessageType(int32_t channel);
inline constexpr uint8_t kMsgRestartP2P = 138;

// Whether a connected main channel brings up the USB channel.
struct UsbChannelFacts {
  bool usb_redirection_supported = true;
  int32_t host_os = kHostOsWindows;
  int32_t host_build = 0;
  bool instant = false;
  double local_windows_version = 10.0;
  bool main_connected = false;
};
bool UsbChannelWanted(const UsbChannelFacts& f);

}  // namespace viewer
