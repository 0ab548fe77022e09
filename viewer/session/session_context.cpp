#include "viewer/session/session_context.h"

#include <vector>

#include "common/protocol/channel.h"
#include "platform/ui/ui.h"
#include "viewer/session/zav_msg_handler.h"

namespace viewer {

SessionContext::SessionContext(SessionEnvironment environment, ToolBar& bar, SessionWindowState& state)
    : env(std::move(environment)),
      services(WithMinimalServices(env.services)),
      injected_clock(env.clock),
      stopwatch(env.clock),
      tool_bar(bar),
      window_state(state) {}

int SessionContext::WriteMsg(std::initializer_list<uint8_t> body, uint8_t type) {
  auto h = handler ? handler() : nullptr;
  if (!h) return -1;
  const std::vector<uint8_t> bytes(body);
  return h->WriteExactWithMsg(protocol::ByteView(bytes.data(), bytes.size()), type, true);
}

void SessionContext::PostToDisplay(ui::UINT msg, ui::WPARAM wp) {
  if (ui::HWND__* display = display_window.load()) ui::PostMessage(display, msg, wp, 0);
}

std::string SessionContext::ConnectionTypeText() {
  std::lock_guard<std::mutex> lock(text_mu);
  return connection_type_text;
}

void SessionContext::SetConnectionTypeText(const std::string& text) {
  std::lock_guard<std::mutex> lock(text_mu);
  connection_type_text = text;
}

}  // namespace viewer
