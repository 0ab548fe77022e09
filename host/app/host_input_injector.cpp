#include "host/app/host_input_injector.h"

#include <cerrno>

#include "host/app/edition_policy.h"
#include "host/app/os_facts.h"
#include "host/input/key_injector.h"
#include "platform/ipc/ipc.h"

namespace host {

using platform::input::KeyboardInput;
using platform::input::MouseInput;

input::InputMailslot::WriteStatus IpcInputMailslot::Write(const input::InputMailslotBytes& record, int* error) {
  errno = 0;
  const std::string_view message(reinterpret_cast<const char*>(record.data()), record.size());
  if (platform::ipc::GetIpc().WriteMailslot(name_, message)) return WriteStatus::kOk;
  if (error) *error = errno;
  // No reader at the slot is the case the injection falls back from.
  return (errno == ENOENT || errno == ECONNREFUSED) ? WriteStatus::kNoReader : WriteStatus::kWriteFailed;
}

HostInputInjector::HostInputInjector(platform::input::InputInjector& input, input::InputMailslot* mailslot,
                                     std::function<void(input::PointerEnvironment&)> environment)
    : input_(input),
      environment_(std::move(environment)),
      keyboard_(input::InputTargets{&input, mailslot}),
      pointer_(input::InputTargets{&input, mailslot}) {
  keyboard_.injector().set_older_rules(CurrentEdition().older_release);
}

void HostInputInjector::SetViewer(int viewer_type, int viewer_build) {
  viewer_type_ = viewer_type;
  viewer_build_ = viewer_build;
  std::lock_guard<std::mutex> g(mu_);
  keyboard_.SetViewerOS(viewer_type);
  keyboard_.SetViewerVersion(viewer_build);
}

void HostInputInjector::SendKeysymEvent(uint32_t keysym, bool down) {
  std::lock_guard<std::mutex> g(mu_);
  input::SendKeysymEvent(input_, keysym, down);
}

void HostInputInjector::ProcessKeyEvent(uint32_t keysym, bool down) {
  std::lock_guard<std::mutex> g(mu_);
  keyboard_.ProcessKeyEvent(keysym, down);
}

void HostInputInjector::ProcessKeyEventByLayout(uint32_t keysym, bool down) {
  std::lock_guard<std::mutex> g(mu_);
  keyboard_.ProcessKeyEventByLayout(keysym, down);
}

void HostInputInjector::InjectPointerEvent(const protocol::PointerEventRecord& record) {
  input::PointerEnvironment env;
  env.viewer_type = viewer_type_;
  env.viewer_version = viewer_build_;
  if (environment_) environment_(env);
  std::lock_guard<std::mutex> g(mu_);
  pointer_.InjectPointerEvent(record.button_mask, record.x, record.y, env);
}

void HostInputInjector::ReleaseModifierKeys() {
  std::lock_guard<std::mutex> g(mu_);
  input::ReleaseModifierKeys(input_, GetOsFacts().IsWinNTPlatform());
}

bool HostInputInjector::InjectUnicodeChar(char16_t ch, bool down) {
  KeyboardInput key;
  key.scan = static_cast<uint16_t>(ch);
  key.flags = platform::input::KEYEVENTF_UNICODE | (down ? 0 : platform::input::KEYEVENTF_KEYUP);
  std::lock_guard<std::mutex> g(mu_);
  return input_.SendKeyboardInput(key);
}

bool HostInputInjector::GetCursorPosition(int& x, int& y) {
  int32_t cx = 0, cy = 0;
  if (!input_.GetCursorPos(&cx, &cy)) return false;
  x = cx;
  y = cy;
  return true;
}

void HostInputInjector::MoveRelative(int dx, int dy) {
  std::lock_guard<std::mutex> g(mu_);
  input_.SendMouseInput(MouseInput{platform::input::MOUSEEVENTF_MOVE, dx, dy, 0});
}

}  // namespace host
