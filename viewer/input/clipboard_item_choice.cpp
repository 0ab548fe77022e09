#include "viewer/input/clipboard_item_choice.h"

namespace viewer {

using protocol::HostOs;

bool UsesLegacyClipboard(const protocol::HostIdentity& h) {
  return (h.os == HostOs::kWindows && h.build <= 7639) || (h.os == HostOs::kMac && h.build <= 7627) ||
         (h.os == HostOs::kAndroid && h.build <= 145) || h.os == HostOs::kIos;
}

ClipboardOffer ChooseClipboardItems(ClipboardOffer o, const protocol::HostIdentity& h) {
  if (h.os == HostOs::kWindows) {
    if (o.rtf) o.html = false;
    else if (o.bitmap) o.hdrop = false;
    return o;
  }
  if (h.os == HostOs::kLinux && o.bitmap) o.bitmap = o.rtf = o.unicode = o.html = false;
  const bool small = h.os == HostOs::kIos || h.os == HostOs::kAndroid || h.os == HostOs::kLinux;
  if (o.html) {
    o.rtf = false;
    if (small) o.html = false;
    if (h.os == HostOs::kMac) o.bitmap = o.unicode = false;
  } else if (o.rtf) {
    if (small) o.rtf = false;
    o.bitmap = false;
  } else if (o.unicode) {
    o.rtf = o.bitmap = o.html = false;
  } else if (o.bitmap) {
    o.rtf = o.unicode = o.html = false;
  }
  return o;
}

}  // namespace viewer
