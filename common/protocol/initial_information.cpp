#include "common/protocol/initial_information.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace protocol {

namespace {

struct LevelRow {
  int level;
  char digit;
  size_t length;
  int32_t windows_w7;  // first Windows build when the host runs Windows 7 or later (0: none)
  int32_t windows_any; // first Windows build on any Windows version (0: none)
  int32_t mac;
  int32_t android;     // -1: any build
  bool ios;
};

// In the order the viewer tests them.
constexpr LevelRow kLevels[] = {
    {14, '5', 2040, 7691, 0, 7738, 0, false}, {13, '4', 2030, 7678, 0, 7729, 119, false},
    {12, '3', 1965, 7674, 0, 7725, 111, false}, {11, '2', 1964, 7668, 0, 7717, 0, false},
    {10, '1', 1863, 7655, 0, 7710, 0, false},   {9, '9', 1606, 7653, 0, 0, 0, false},
    {8, '8', 1556, 7650, 0, 0, 0, false},       {7, '7', 1555, 7649, 0, 0, 0, false},
    {6, '6', 1555, 7648, 0, 7634, -1, true},    {5, '5', 1055, 7646, 0, 0, 0, false},
    {4, '4', 1054, 7644, 0, 7630, 0, false},    {3, '3', 1052, 7643, 0, 7629, 0, false},
    {2, '2', 900, 0, 7633, 7625, 0, false},     {1, '1', 389, 0, 7625, 7618, 0, false},
};

bool Meets(const LevelRow& row, const HostIdentity& host) {
  switch (host.os) {
    case HostOs::kWindows:
      if (row.windows_w7 && IsWindowsAbove60(host) && host.build >= row.windows_w7) return true;
      return row.windows_any && host.build >= row.windows_any;
    case HostOs::kMac: return row.mac && host.build >= row.mac;
    case HostOs::kAndroid: return row.android == -1 || (row.android > 0 && host.build >= row.android);
    case HostOs::kIos: return row.ios;
    case HostOs::kLinux: return false;
  }
  return false;
}

// Field places in the level-14 layout.
enum Offset : size_t {
  kConnectionType = 0, kViewerProxy = 1, kBlankHostScreen = 129, kSyncRemoteCursor = 130,
  kDragAndDrop = 131, kCpEnabled = 132, kFirstName = 133, kProxyTopic = 261, kHostOsName = 389,
  kHostOsPass = 645, kResolution = 772, kVideoFormat = 900, kWinAutoLogin = 901, kBrowserId = 902,
  kAccountEmail = 952, kFixed1052 = 1052, kReconnectCount = 1053, kUnicodeInputMode = 1054,
  kAccessToken = 1055, kFixed1555 = 1555, kViewerRes = 1556, kViewerId = 1812, kFixed1862 = 1862,
  kHostDesc = 1863, kReconnectAsAdmin = 1963, kPrinter = 1964, kViewerVersion = 1965,
  kSupportedCodec = 2029, kLogoutTimeout = 2032, kLockscreenTimeout = 2036,
};

class Writer {
 public:
  explicit Writer(Bytes& out) : out_(out) {}
  void Byte(size_t at, uint8_t v) {
    if (at < out_.size()) out_[at] = v;
  }
  void Text(size_t at, size_t width, const std::string& text) {
    if (at + width > out_.size()) return;
    std::memcpy(&out_[at], text.data(), std::min(text.size(), width - 1));
  }
  void Be32(size_t at, int32_t v) {
    if (at + 4 <= out_.size()) base::WriteBE32(&out_[at], static_cast<uint32_t>(v));
  }

 private:
  Bytes& out_;
};

class Reader {
 public:
  explicit Reader(ByteView in) : in_(in) {}
  bool ok() const { return ok_; }
  void Byte(size_t at, uint8_t& v) {
    if (at < in_.size()) v = in_[at];
  }
  void Fixed(size_t at) {
    if (at < in_.size() && in_[at] != 1) ok_ = false;
  }
  void Text(size_t at, size_t width, std::string& text) {
    if (at + width > in_.size()) return;
    const auto* begin = in_.data() + at;
    const auto* end = std::find(begin, begin + width, uint8_t{0});
    if (end == begin + width) ok_ = false;  // no terminating zero inside the field
    text.assign(begin, end);
  }
  void Be32(size_t at, int32_t& v) {
    if (at + 4 <= in_.size()) v = static_cast<int32_t>(base::ReadBE32(&in_[at]));
  }

 private:
  ByteView in_;
  bool ok_ = true;
};

// One list of the fields for both directions.
template <class Io, class Info>
void Fields(Io& io, Info& info, uint8_t& instant) {
  io.Byte(kConnectionType, instant);
  io.Text(kViewerProxy, 128, info.viewer_proxy);
  io.Byte(kBlankHostScreen, info.blank_host_screen);
  io.Byte(kSyncRemoteCursor, info.sync_remote_cursor);
  io.Byte(kDragAndDrop, info.drag_and_drop);
  io.Byte(kCpEnabled, info.cp_enabled);
  io.Text(kFirstName, 128, info.first_name);
  io.Text(kProxyTopic, 128, info.proxy_topic);
  io.Text(kHostOsName, 256, info.host_os_name);
  io.Text(kHostOsPass, 127, info.host_os_pass);
  io.Text(kResolution, 128, info.resolution);
  io.Byte(kVideoFormat, info.video_format);
  io.Byte(kWinAutoLogin, info.win_auto_login);
  io.Text(kBrowserId, 50, info.browser_id);
  io.Text(kAccountEmail, 100, info.account_email);
  io.Byte(kReconnectCount, info.reconnect_count);
  io.Byte(kUnicodeInputMode, info.unicode_input_mode);
  io.Text(kAccessToken, 500, info.viewer_access_token);
  io.Text(kViewerRes, 50, info.viewer_res);
  io.Text(kViewerId, 50, info.viewer_id);
  io.Text(kHostDesc, 100, info.host_desc);
  io.Byte(kReconnectAsAdmin, info.reconnect_as_admin);
  io.Byte(kPrinter, info.printer);
  io.Text(kViewerVersion, 64, info.viewer_version);
  io.Byte(kSupportedCodec, info.supported_codec);
  io.Be32(kLogoutTimeout, info.logout_timeout);
  io.Be32(kLockscreenTimeout, info.lockscreen_timeout);
}

}  // namespace

InitialInfoLevel InitialInfoLevelFor(const HostIdentity& host) {
  for (const auto& row : kLevels)
    if (Meets(row, host)) return {row.level, row.digit, row.length};
  return {0, 0, 132};
}

InitialInfoLevel InitialInfoLevelForDigit(char digit, const InitialInfoLevel& own) {
  for (const auto& row : kLevels)
    if (row.level < own.level && row.digit == digit) return {row.level, row.digit, row.length};
  return {0, 0, 132};
}

Bytes InitialInformation::Serialize(size_t length) const {
  Bytes out(length, 0);
  Writer w(out);
  uint8_t connection_type = instant ? 1 : 0;
  auto copy = *this;
  Fields(w, copy, connection_type);
  w.Byte(kFixed1052, 1);
  w.Byte(kFixed1555, 1);
  w.Byte(kFixed1862, 1);
  return out;
}

std::optional<InitialInformation> InitialInformation::Parse(ByteView bytes) {
  if (bytes.size() > kInitialInfoMaxLength) return std::nullopt;
  InitialInformation info;
  Reader r(bytes);
  uint8_t connection_type = 0;
  Fields(r, info, connection_type);
  r.Fixed(kFixed1052);
  r.Fixed(kFixed1555);
  r.Fixed(kFixed1862);
  if (!r.ok()) return std::nullopt;
  info.instant = connection_type == 1;
  return info;
}

}  // namespace protocol
