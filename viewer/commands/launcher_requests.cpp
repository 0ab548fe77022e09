#include "viewer/commands/launcher_requests.h"

#include <algorithm>
#include <cctype>

#include "base/byte_order.h"

namespace viewer {

std::vector<KeyStroke> PrintScreenKeys(const std::string& type, int32_t host_os) {
  if (type != "1" && type != "4") return {};
  std::vector<uint32_t> keys;
  if (host_os == 2) keys = {0xFFE9, 0xFFE3, 0xFFE1, 0x33};  // Alt (Cmd), Control, Shift, "3"
  else if (host_os == 1) keys = {0xFF61};                    // Print
  std::vector<KeyStroke> out;
  for (uint32_t k : keys) out.push_back({k, true});
  for (uint32_t k : keys) out.push_back({k, false});
  return out;
}

std::vector<uint8_t> BigEndianLength(size_t n) {
  std::vector<uint8_t> b(4);
  base::WriteBE32(b.data(), static_cast<uint32_t>(n));
  return b;
}

std::vector<uint8_t> LittleEndianLength(size_t n) {
  std::vector<uint8_t> b(4);
  base::WriteLE32(b.data(), static_cast<uint32_t>(n));
  return b;
}

std::vector<uint8_t> WhiteboardLength(const std::string& text) {
  return BigEndianLength(std::min(text.size(), kWhiteboardTextCap));
}

std::optional<int> WhiteboardTool(const std::string& text) {
  static const std::string kKey = "\"tool\":\"";
  const size_t at = text.find(kKey);
  if (at == std::string::npos) return std::nullopt;
  size_t i = at + kKey.size();
  if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  int v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && v < 100000; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace viewer
