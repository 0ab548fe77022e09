#include "host/usb/usbip_names.h"

#include <cstdio>

namespace host {

std::string usbip_status_name(uint32_t status) {
  static const char* const kNames[] = {"ST_OK", "ST_NA", "ST_DEV_BUSY", "ST_DEV_ERR", "ST_NODEV", "ST_ERROR"};
  if (status < sizeof kNames / sizeof kNames[0]) return kNames[status];
  char text[128];
  std::snprintf(text, sizeof text, "Unknown %s code: %x", "op_code_status", status);
  return text;
}

std::string usbip_error_name(int code) {
  static const char* const kNames[] = {"ERR_GENERAL", "ERR_INVARG", "ERR_NETWORK", "ERR_VERSION",
                                       "ERR_PROTOCOL", "ERR_STATUS",  "ERR_EXIST",   "ERR_NOTEXIST",
                                       "ERR_DRIVER",  "ERR_PORTFULL", "ERR_ACCESS"};
  if (code <= -1 && code >= -11) return kNames[-code - 1];
  char text[128];
  std::snprintf(text, sizeof text, "Unknown %s code: %x", "err code", static_cast<unsigned>(code));
  return text;
}

}  // namespace host
