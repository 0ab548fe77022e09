#pragma once
// The viewer's USB log (the writer is shared with the host's USB code).
#include "common/usbip/usb_log.h"

namespace viewer {
using usbip::CreateUsbLogger;
using usbip::DestroyUsbLoggerForTesting;
using usbip::GetUsbLogger;
using usbip::WriteUsbLog;
}  // namespace viewer
