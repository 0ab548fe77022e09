#include "viewer/windows/window_frame_list.h"

#include "viewer/windows/window_frame_handler.h"

namespace viewer {

WindowFrameList& WindowFrameList::Instance() {
  static WindowFrameList list;
  return list;
}

void WindowFrameList::ResetForTests() {
  std::vector<std::unique_ptr<WindowFrameHandler>> old;
  {
    std::lock_guard lock(mu_);
    old.swap(frames_);
  }
}

}  // namespace viewer
