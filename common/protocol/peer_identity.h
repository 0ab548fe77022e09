#pragma once
// What each program knows of the other and the wire forms it picks from that. The viewer decides by
// the host's operating system, build and Windows version; the host decides by the viewer type and
// build from its command line. Every threshold lives here, once, so that the pairs of decisions can be
// checked against each other.
#include <cstdint>

#include "common/protocol/message_types.h"

namespace protocol {

enum class HostOs : int32_t { kWindows = 1, kMac = 2, kIos = 3, kAndroid = 4, kLinux = 6 };

struct HostIdentity {
  HostOs os = HostOs::kWindows;
  int32_t build = 0;
  int32_t win_major = 0;  // 0 when unknown
  int32_t win_minor = 0;
  int32_t os_detail_number = 0;  // leading number of the host's OS details (Android API level)
};

// Viewer types as the host's command line names them.
enum class ViewerType : int32_t { kWeb = 5, kWindows = 11, kMac = 12, kIos = 13, kAndroid = 14, kWebPaced = 15, kLinux = 16 };

struct ViewerIdentity {
  int32_t type = 11;
  int32_t build = 0;
};

// The identities the two programs announce whatever they run on: the Windows viewer and the Windows
// host, both at product version 7.8.0.0.
inline constexpr ViewerIdentity kProductViewer{11, 7800};
inline constexpr HostIdentity kProductHost{HostOs::kWindows, 7800, 10, 0, 0};

// ---- The viewer's rules about the host ----

// First build of each host OS that counts as a newer host; 0 for an OS with no newer generation.
int32_t NewerHostFirstBuild(HostOs os);
bool IsNewerHost(const HostIdentity& host);
// Windows version newer than 6.0.
bool IsWindowsAbove60(const HostIdentity& host);

// Session alive: a newer host gets the bare type byte; older hosts the two-byte body 60, 'r'.
bool SessionAliveHasBody(const HostIdentity& host);
// The 16-byte video-frame header (else the 48-byte packet-list header).
bool HostSendsShortVideoHeader(const HostIdentity& host);
// The 16-byte sound-frame header (else the 48-byte media-packet header).
bool HostSendsNewSoundForm(const HostIdentity& host);
// Message 112 in the compressed form with a ClipboardHeader (else the older length + text form).
bool ViewerSendsNewClipboardForm(const HostIdentity& host);
// Message 111 from the host in the compressed form.
bool HostSendsNewClipboardForm(const HostIdentity& host);
// Drag enter, drag leave and drag finished (192, 193, 202).
bool HostTakesDragNotices(const HostIdentity& host);
ViewerMsg DragHandOffType(const HostIdentity& host);  // 114 for a Mac host, else 116
ViewerMsg PasteType(const HostIdentity& host);        // 168 for a Mac host, else 115
// Key records of kind 5 (layout-aware) instead of 4.
bool HostTakesLayoutKeyKind(const HostIdentity& host);
// Message 173 (viewer mode).
bool HostTakesViewerInfo(const HostIdentity& host);

// ---- The host's rules about the viewer ----

// First build of each viewer type that counts as current; 0 when the type is never current.
int32_t CurrentViewerFirstBuild(int32_t viewer_type);
bool IsCurrentViewer(const ViewerIdentity& viewer);
// The host reads the two body bytes of message 60 from viewers that are not current.
bool HostReadsSessionAliveBody(const ViewerIdentity& viewer);
// The host reads message 112 in the compressed form when the command line's content copy-paste field
// is 3 or more.
bool HostReadsNewClipboardForm(int32_t content_copy_paste_field);

}  // namespace protocol
