#pragma once
// Choice of the encoded frame size from the captured and the viewer's sizes, and the mapping of a
// viewer's monitor-switch request to a monitor number.
#include <cstdint>
#include <optional>

namespace host {

struct EncodeSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const EncodeSize&) const = default;
};

// The first row of the encode size table that holds the target (the viewer's size where it is known
// and smaller than the capture, else the capture); none when no row fits.
std::optional<EncodeSize> ChooseEncodeSize(uint32_t capture_w, uint32_t capture_h, uint32_t viewer_w,
                                           uint32_t viewer_h);

// The monitor a switch request (two values of the message) asks for; none when it asks for nothing.
std::optional<int32_t> MapSwitchRequest(int32_t viewer_type, int32_t a, int32_t b);

}  // namespace host
