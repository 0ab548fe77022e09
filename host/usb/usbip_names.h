#pragma once
// The client's result codes and the names its log lines give to reply statuses and error codes.
#include <cstdint>
#include <string>

namespace host {

inline constexpr int ERR_GENERAL = -1;
inline constexpr int ERR_INVARG = -2;
inline constexpr int ERR_NETWORK = -3;
inline constexpr int ERR_VERSION = -4;
inline constexpr int ERR_PROTOCOL = -5;
inline constexpr int ERR_STATUS = -6;
inline constexpr int ERR_EXIST = -7;
inline constexpr int ERR_NOTEXIST = -8;
inline constexpr int ERR_DRIVER = -9;
inline constexpr int ERR_PORTFULL = -10;
inline constexpr int ERR_ACCESS = -11;

// "ST_OK" ... "ST_ERROR", else "Unknown op_code_status code: %x".
std::string usbip_status_name(uint32_t status);
// "ERR_GENERAL" ... "ERR_ACCESS", else "Unknown err code: %x".
std::string usbip_error_name(int code);

}  // namespace host
