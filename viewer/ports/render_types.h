#pragma once
// How decoded video reaches the screen: the hardware renderer (11; 9 is only ever logged) or GDI.
#include <cstdint>

namespace viewer {

inline constexpr int32_t kRenderStretchBlt = 0;
inline constexpr int32_t kRenderDirectX9 = 9;
inline constexpr int32_t kRenderDirectX11 = 11;

}  // namespace viewer
