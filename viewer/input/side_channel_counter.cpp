#include "viewer/input/side_channel_counter.h"

namespace viewer {

std::atomic<int32_t> SideChannelCounter::value_{0};

int32_t SideChannelCounter::Next() { return value_.fetch_add(1) + 1; }

int32_t SideChannelCounter::Current() { return value_.load(); }

}  // namespace viewer
