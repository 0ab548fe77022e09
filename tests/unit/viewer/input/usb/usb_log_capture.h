#pragma once
// Points the process's USB log at a file of the test's own and reads back what was written.
#include <fstream>
#include <sstream>
#include <string>

#include "common/usbip/usb_log.h"

namespace viewer::usb {

class UsbLogCapture {
 public:
  explicit UsbLogCapture(std::string path) : path_(std::move(path)) {
    usbip::DestroyUsbLoggerForTesting();
    usbip::CreateUsbLogger(path_, false);
  }
  ~UsbLogCapture() { usbip::DestroyUsbLoggerForTesting(); }
  std::string Text() {
    usbip::GetUsbLogger()->Flush();
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t Count(const std::string& needle) {
    const std::string t = Text();
    size_t n = 0;
    for (size_t at = t.find(needle); at != std::string::npos; at = t.find(needle, at + 1)) ++n;
    return n;
  }

 private:
  std::string path_;
};

}  // namespace viewer::usb
