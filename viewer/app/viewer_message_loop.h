#pragma once
// The main thread's message loop as start-up sees it: one call that runs until the quit message, the
// accelerator table it translates with, and the two ways the loop is asked to end.
#include "viewer/app/viewer_session.h"

namespace viewer {

class IViewerMessageLoop {
 public:
  virtual ~IViewerMessageLoop() = default;
  // Loads the program's accelerator table; false when it is missing (the loop then runs without).
  virtual bool LoadAccelerators() = 0;
  // Puts the quit message into the main thread's queue (start-up's own failure paths).
  virtual void PostQuit() = 0;
  // The session whose frame close requests go to, from the moment it exists (before Run).
  virtual void SetSession(IViewerSession* session) = 0;
  // A request from outside the process to close, from any thread: the session's frame is asked to
  // close, which ends the loop as a user's close would; without a frame, quit. Every modal dialog
  // of the process is ended first, as no one is there to answer it.
  virtual void RequestClose() = 0;
  // Runs on the main thread until the quit message; `session` may be null.
  virtual void Run(IViewerSession* session) = 0;
};

}  // namespace viewer
