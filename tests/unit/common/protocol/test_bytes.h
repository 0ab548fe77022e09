#pragma once
#include <initializer_list>
#include <string_view>
#include <vector>

#include "common/protocol/channel.h"

namespace protocol::testing {
inline Bytes B(std::initializer_list<int> v) {
  Bytes b;
  for (int x : v) b.push_back(static_cast<uint8_t>(x));
  return b;
}
inline Bytes S(std::string_view s) { return Bytes(s.begin(), s.end()); }
template <typename A>
Bytes ToBytes(const A& a) { return Bytes(a.begin(), a.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
}  // namespace protocol::testing
