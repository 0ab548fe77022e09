#pragma once
// The host's key and pointer injection as the receive loop calls it: the keyboard processor and the
// pointer injector of the input part on the desktop's input, with the input mailslot for the time
// remote input is blocked. Where the pointer lands comes from the monitor table.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "host/app/host_interfaces.h"
#include "host/input/input_mailslot_record.h"
#include "host/input/pointer_injector.h"
#include "host/input/remote_keyboard.h"
#include "platform/input/input.h"

namespace host {

// The input mailslot over the named-object layer: one record per datagram, to the slot's reader.
class IpcInputMailslot final : public input::InputMailslot {
 public:
  explicit IpcInputMailslot(std::string name) : name_(std::move(name)) {}
  WriteStatus Write(const input::InputMailslotBytes& record, int* error) override;

 private:
  const std::string name_;
};

class HostInputInjector final : public IInputInjector {
 public:
  // `environment` fills in, at each pointer event, what the monitor table and the encoding object know.
  HostInputInjector(platform::input::InputInjector& input, input::InputMailslot* mailslot,
                    std::function<void(input::PointerEnvironment&)> environment);

  void SetViewer(int viewer_type, int viewer_build) override;
  void SendKeysymEvent(uint32_t keysym, bool down) override;
  void ProcessKeyEvent(uint32_t keysym, bool down) override;
  void ProcessKeyEventByLayout(uint32_t keysym, bool down) override;
  void InjectPointerEvent(const protocol::PointerEventRecord& record) override;
  void ReleaseModifierKeys() override;
  void SetInputBlocked(bool blocked) override { input::mBlockInput = blocked; }
  bool BlockInput(bool block) override { return input_.BlockInput(block); }
  bool InjectUnicodeChar(char16_t ch, bool down) override;
  bool GetCursorPosition(int& x, int& y) override;
  void MoveRelative(int dx, int dy) override;

 private:
  platform::input::InputInjector& input_;
  std::function<void(input::PointerEnvironment&)> environment_;
  std::atomic<int> viewer_type_{0}, viewer_build_{0};
  // The keyboard and pointer keep state between events; the loop and the keystroke thread both inject.
  std::mutex mu_;
  input::RemoteKeyboard keyboard_;
  input::PointerInjector pointer_;
};

}  // namespace host
