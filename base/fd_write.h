#pragma once
// Writing a whole buffer to a descriptor: a write may take only part, and a signal may cut it short.
#include <cstddef>

namespace base {

// False when the descriptor refuses more (an error or a write of nothing).
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace base
