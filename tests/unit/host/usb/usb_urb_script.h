#pragma once
// The scripted URBs, under the names the host's tests use.
#include "platform/usb/scripted_urbs.h"

namespace host {

using Bytes = std::vector<uint8_t>;
using platform::usb::EveryKindOfUrb;
using platform::usb::Pattern;
using platform::usb::Reply;
using platform::usb::Submit;

}  // namespace host
