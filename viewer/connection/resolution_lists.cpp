#include "viewer/connection/resolution_lists.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/logger.h"
#include "common/protocol/framing.h"
#include "viewer/connection/relay_messages.h"

namespace viewer {

bool ReadMutipleResolutions(protocol::ByteStream& data) {
  uint8_t header[8];
  if (protocol::ReadExact(data, header) <= 0) {
    base::WriteLog(1, "ReadMutipleResolutions(): Read failed");
    return true;
  }
  const uint32_t length = base::ReadBE32(header), type = base::ReadBE32(header + 4);
  base::WriteLog(1, "ReadMutipleResolutions(): Type received : %d, Length received : %d\n", static_cast<int>(type),
                 static_cast<int>(length));
  if (length == 0) {
    base::WriteLog(1, "ReadMutipleResolutions(): No Multiple Resolution Received from host");
    return true;
  }
  if (length > kResolutionTextMax) {
    base::WriteLog(1, "ReadMutipleResolutions(): length %u past its cap of %zu", length, kResolutionTextMax);
    return false;
  }
  std::string text(length, '\0');
  // A text that did not come whole is parsed as far as it came: its area starts zeroed.
  protocol::ReadExact(data, std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), length));
  text.resize(std::strlen(text.c_str()));
  base::WriteLog(1, "ReadMutipleResolutions(): Data Received : %s\n", text.c_str());
  ResolutionLists::Get().SetScreenResolutionList(text);
  return true;
}

bool ReadMutipleResolutions(IRelayMessages& channel) {
  constexpr int32_t kHeaderLimitS = 120, kTextLimitS = 20;
  const auto header = channel.ReceiveBinary(kHeaderLimitS);
  if (!header || header->size() < 8) {
    base::WriteLog(1, "ReadMutipleResolutions(): Read failed");
    return false;
  }
  const uint32_t length = base::ReadBE32(header->data()), type = base::ReadBE32(header->data() + 4);
  base::WriteLog(1, "ReadMutipleResolutions(): Type received : %d, Length received : %d\n", static_cast<int>(type),
                 static_cast<int>(length));
  bool ok = true;
  if (length == 0) {
    base::WriteLog(1, "ReadMutipleResolutions(): No Multiple Resolution Received from host");
  } else if (length > kResolutionTextMax) {
    base::WriteLog(1, "ReadMutipleResolutions(): length %u past its cap of %zu", length, kResolutionTextMax);
    ok = false;
  } else if (auto text = channel.ReceiveString(kTextLimitS)) {
    // The text message stands for itself; the announced length only caps it.
    if (text->size() > kResolutionTextMax) text->resize(kResolutionTextMax);
    ResolutionLists::Get().SetScreenResolutionList(*text, kResolutionTokensParsed);
  } else {
    base::WriteLog(1, "ReadMutipleResolutions(): Read failed");
    ok = false;
  }
  base::WriteLog(1, "Reading Multiple Resoltuions END");
  return ok;
}

}  // namespace viewer
