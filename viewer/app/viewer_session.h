#pragma once
// What start-up needs of the one session object: it is created from the parsed command line, started
// once, asked to open the main peer-to-peer channel, and read again on the exit path. The session
// object itself lives in viewer/session and implements this.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ui_types.h"
#include "viewer/app/command_line.h"

namespace viewer {

// The session object's construction arguments (the command-line fields, the marker-word flags, the
// debug flag and the HostDesc.ini path).
struct ViewerSessionArgs {
  ViewerCommandLine fields;
  bool IsHostDescUnicode = false;
  bool IsFromWeb = false;
  bool IsInstant = false;
  bool debug = false;
  std::string HostDescIniPath;
  std::u16string HostDescUnicode;  // read at start-up when IsHostDescUnicode
};

class IViewerSession {
 public:
  virtual ~IViewerSession() = default;
  // Creates the session's windows and starts its connection thread; runs on the main thread, which
  // then becomes the windows' thread.
  virtual void StartSession() = 0;
  // Opens peer-to-peer channel `channel` (0: the main channel) once the library is bound.
  virtual void StartP2PConnection(int channel) = 0;
  // The session's frame window (null before StartSession made it, or after it was destroyed): keys go
  // through the accelerator table with it, and close requests from outside go to it. Any thread may ask.
  virtual ui::HWND FrameWindow() const = 0;
  // True when closing the frame stopped a running recording, whose file then needs a moment to be
  // finished by its own thread.
  virtual bool RecordingStoppedOnClose() const = 0;
};

// Start-up creates the session through this; null means the session could not be made.
using ViewerSessionFactory = std::function<std::unique_ptr<IViewerSession>(const ViewerSessionArgs&)>;

}  // namespace viewer
