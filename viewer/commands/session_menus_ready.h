#pragma once
// Set by the session's menu set-up at its end; each monitor window's menu set-up waits for it. It
// starts set, and the session resets it when it starts in the multiple-window mode.
#include "base/event.h"

namespace viewer {
base::Event& MenuReadyEvent();
}  // namespace viewer
