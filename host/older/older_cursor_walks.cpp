#include "host/older/older_cursor_walks.h"

namespace host::older {

void OlderCursorWalks::KeyFrameStep() {
  if (deps_.request_repeat_frame) deps_.request_repeat_frame();
  if (deps_.request_key_frame) deps_.request_key_frame();
}

void OlderCursorWalks::SendKeyFrameDuringP2PSwitch() {
  KeyFrameStep();
  Start([this] {
    if (deps_.switch_in_progress) deps_.switch_in_progress(true);
    KeyFrameStep();
    if (deps_.continuous_frames) deps_.continuous_frames(true);
    RunMouseWalk(*deps_.cursor, deps_.monitor(), *deps_.clock, stop_, WalkForm::kSender);
    // Once more at the end, so the picture after the walk is a key frame too; the flags the walk set
    // are cleared also when it was cut short.
    if (!stop_.load()) KeyFrameStep();
    if (deps_.continuous_frames) deps_.continuous_frames(false);
    if (deps_.switch_in_progress) deps_.switch_in_progress(false);
  });
}

void OlderCursorWalks::StartMoseMove() {
  Start([this] {
    if (deps_.switch_in_progress) deps_.switch_in_progress(true);
    if (!deps_.encode_type || deps_.encode_type() != 3) {
      KeyFrameStep();
      // Left set at the end: the grabber clears it once no switch is in progress.
      if (deps_.continuous_frames) deps_.continuous_frames(true);
    }
    RunMouseWalk(*deps_.cursor, deps_.monitor(), *deps_.clock, stop_, WalkForm::kReceiver);
    if (deps_.switch_in_progress) deps_.switch_in_progress(false);
  });
}

void OlderCursorWalks::Start(std::function<void()> body) {
  std::lock_guard<std::mutex> g(lock_);
  if (stop_.load() || !deps_.cursor || !deps_.clock || !deps_.monitor) return;
  // Walks that have ended are joined here, so a long session does not keep their threads.
  for (auto it = walks_.begin(); it != walks_.end();) {
    if ((*it)->done.load()) {
      (*it)->thread.join();
      it = walks_.erase(it);
    } else {
      ++it;
    }
  }
  auto walk = std::make_unique<Walk>();
  Walk* w = walk.get();
  ++started_;
  w->thread = std::thread([body = std::move(body), w] {
    body();
    w->done.store(true);
  });
  walks_.push_back(std::move(walk));
}

void OlderCursorWalks::Stop() {
  std::list<std::unique_ptr<Walk>> walks;
  {
    std::lock_guard<std::mutex> g(lock_);
    stop_.store(true);
    walks.swap(walks_);
  }
  for (auto& w : walks) w->thread.join();
}

}  // namespace host::older
