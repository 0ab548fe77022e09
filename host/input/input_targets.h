#pragma once
// What the host's key and pointer injection write to: the desktop's input, the input mailslot, and
// the block flag that chooses between them.
#include <atomic>

#include "host/input/input_mailslot_record.h"
#include "platform/input/input.h"

namespace host::input {

// True while remote input is blocked on the host: key and pointer events go to the input mailslot
// first. Written by the block-input command, read by the injecting threads.
extern std::atomic<bool> mBlockInput;

struct InputTargets {
  platform::input::InputInjector* input = nullptr;
  InputMailslot* mailslot = nullptr;                 // null: every mailslot write fails
  const std::atomic<bool>* block_input = &mBlockInput;

  bool blocked() const { return block_input && block_input->load(); }
};

// The process's injector for the calls that name none (the session-end key release).
void SetProcessInputInjector(platform::input::InputInjector* input);
platform::input::InputInjector* GetProcessInputInjector();

}  // namespace host::input
