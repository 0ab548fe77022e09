#include "common/protocol/peer_identity.h"

namespace protocol {

namespace {

struct Threshold {
  int32_t key;
  int32_t first_build;
};

// The one table of host generations. Other features gate on their own builds below.
constexpr Threshold kNewerHost[] = {
    {static_cast<int32_t>(HostOs::kWindows), 7678}, {static_cast<int32_t>(HostOs::kMac), 7729},
    {static_cast<int32_t>(HostOs::kAndroid), 115},  {static_cast<int32_t>(HostOs::kIos), 789},
    {static_cast<int32_t>(HostOs::kLinux), 4176},
};

// The host's table of current viewers (same generations, seen from the other side).
constexpr Threshold kCurrentViewer[] = {
    {11, 7678}, {12, 7729}, {13, 789}, {14, 558}, {16, 4176},
};

int32_t Lookup(const Threshold* table, size_t n, int32_t key) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].key == key) return table[i].first_build;
  return 0;
}

}  // namespace

int32_t NewerHostFirstBuild(HostOs os) {
  return Lookup(kNewerHost, std::size(kNewerHost), static_cast<int32_t>(os));
}

bool IsNewerHost(const HostIdentity& host) {
  const int32_t first = NewerHostFirstBuild(host.os);
  return first > 0 && host.build >= first;
}

bool IsWindowsAbove60(const HostIdentity& host) {
  return host.win_major > 6 || (host.win_major == 6 && host.win_minor > 0);
}

bool SessionAliveHasBody(const HostIdentity& host) { return !IsNewerHost(host); }

bool HostSendsShortVideoHeader(const HostIdentity& host) {
  switch (host.os) {
    case HostOs::kAndroid:
      if (host.build >= 119 && host.os_detail_number >= 29) return true;
      break;
    case HostOs::kLinux:
      if (host.build >= 400) return true;
      break;
    case HostOs::kMac:
      if (host.build > 7628) return true;
      break;
    default:
      break;
  }
  return host.build >= 7643 && IsWindowsAbove60(host);
}

bool HostSendsNewSoundForm(const HostIdentity& host) {
  switch (host.os) {
    case HostOs::kAndroid:
      if (host.build >= 119 && host.os_detail_number >= 29) return true;
      break;
    case HostOs::kLinux:
      if (host.build >= 400) return true;
      break;
    case HostOs::kMac:
      if (host.build >= 7629) return true;
      break;
    default:
      break;
  }
  return host.build >= 7643 && IsWindowsAbove60(host);
}

bool ViewerSendsNewClipboardForm(const HostIdentity& host) {
  switch (host.os) {
    case HostOs::kWindows: return host.build >= 7640;
    case HostOs::kMac: return host.build >= 7628;
    case HostOs::kAndroid: return host.build >= 146;
    case HostOs::kLinux: return true;
    case HostOs::kIos: return false;
  }
  return false;
}

bool HostSendsNewClipboardForm(const HostIdentity& host) {
  switch (host.os) {
    case HostOs::kWindows: return host.build >= 7640 && IsWindowsAbove60(host);
    case HostOs::kMac: return host.build >= 7628;
    case HostOs::kLinux: return host.build >= 310;
    default: return false;
  }
}

bool HostTakesDragNotices(const HostIdentity& host) {
  return (host.os == HostOs::kWindows && host.build > 7612) || (host.os == HostOs::kMac && host.build > 768);
}

ViewerMsg DragHandOffType(const HostIdentity& host) {
  return host.os == HostOs::kMac ? ViewerMsg::kDragHandOffMac : ViewerMsg::kDragHandOff;
}

ViewerMsg PasteType(const HostIdentity& host) {
  return host.os == HostOs::kMac ? ViewerMsg::kPasteMac : ViewerMsg::kPaste;
}

bool HostTakesLayoutKeyKind(const HostIdentity& host) {
  return host.os == HostOs::kWindows && host.build > 7644;
}

bool HostTakesViewerInfo(const HostIdentity& host) {
  return host.os == HostOs::kWindows && host.build >= 7696;
}

int32_t CurrentViewerFirstBuild(int32_t viewer_type) {
  return Lookup(kCurrentViewer, std::size(kCurrentViewer), viewer_type);
}

bool IsCurrentViewer(const ViewerIdentity& viewer) {
  const int32_t first = CurrentViewerFirstBuild(viewer.type);
  return first > 0 && viewer.build >= first;
}

bool HostReadsSessionAliveBody(const ViewerIdentity& viewer) { return !IsCurrentViewer(viewer); }

bool HostReadsNewClipboardForm(int32_t content_copy_paste_field) { return content_copy_paste_field >= 3; }

}  // namespace protocol
