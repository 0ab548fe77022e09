#pragma once
// Caps on every length the USB/IP exchange reads from a peer. A URB's data and descriptors are checked
// against these before anything is allocated; a URB past them ends the forwarding.
#include <cstddef>
#include <cstdint>

namespace usbip {

// One URB's data plus descriptors on every route: the peer-to-peer channel reads at most this much in
// one call, so no route may carry more than it can.
inline constexpr size_t kMaxUrbBody = 5'242'880;
// Isochronous packets of one URB; high-speed isochronous transfers stay far below this.
inline constexpr int32_t kMaxIsoPackets = 1024;
// The forwarding buffer each side starts with.
inline constexpr size_t kInitialForwardBuffer = 1024;

}  // namespace usbip
