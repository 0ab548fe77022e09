#pragma once
// The host side of one session as the service sees it: what the host writes, sorted into messages for
// the viewer and notices for the service, and a writer for whole messages to the host. The loopback
// implementation starts the real host; tests put an in-process host in its place.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/protocol/framing.h"
#include "common/protocol/records.h"
#include "peers/session-service/host_command_line_builder.h"

namespace session_service {

struct HostOutput {
  enum class Kind {
    kForViewer,     // relayed unchanged
    kComputerName,  // 76: the desktop name of the screen description
    kDisplayText,   // 92: the display text of the screen description
    kRecording,     // 240: 0, width, height when the host starts recording; else the decode time reached
    kDragNotice,    // 120 alone: the host's user began a drag; the viewer gets its paths from the service
    kNotice,        // for the service only (route state, statistics and the like)
    // 204 alone, or 112 with the clipboard header and its bytes: the viewer's clipboard that came to the
    // host on the peer-to-peer channel and that the host passes to the clipboard's owner, the service
    kViewerClipboard,
  };
  Kind kind = Kind::kForViewer;
  uint8_t type = 0;
  protocol::Bytes wire;  // the whole message as the host wrote it
  std::string text;      // 76 and 92
  // A kViewerClipboard 112: its header as the reader parsed it (its bytes follow it in `wire`, whole).
  std::optional<protocol::ClipboardHeader> clipboard_header;
};

class HostLink {
 public:
  virtual ~HostLink() = default;
  // The next whole message from the host's main socket; a status other than kOk ends the session.
  virtual protocol::ReadStatus ReadHostOutput(HostOutput& out) = 0;
  // One whole message to the host's main socket. Callers serialise their writes.
  virtual bool WriteToHost(protocol::ByteView message) = 0;
  // Bytes of the host's sound socket as they come; 0 or less when it ended or there is none.
  virtual long ReadHostSound(std::span<uint8_t> buffer) = 0;
  // Bytes of the viewer's sound socket (its microphone packets) to the host's redirect port; false when
  // there is no such socket or it failed.
  virtual bool WriteHostRedirect(protocol::ByteView) { return false; }
  // The host's microphone receiver connected its redirect port, or may still (it does so once the host's
  // session runs), so its virtual microphone can play. Never waits.
  virtual bool HasMicrophone() const { return false; }
  // The paths of the drag the host's user began, as the host keeps them for its viewer (UTF-8, '|'
  // between paths); empty when there are none.
  virtual std::string DragPaths() { return {}; }
  // Ends the host's session: releases blocked reads and stops the host. Safe more than once.
  virtual void Close() = 0;
};

class HostStarter {
 public:
  virtual ~HostStarter() = default;
  // Starts a host for one session with the command line built from `params` (its ports are the
  // starter's to fill); nothing when the host could not be started or did not connect.
  virtual std::unique_ptr<HostLink> Start(HostLaunchParams params) = 0;
};

}  // namespace session_service
