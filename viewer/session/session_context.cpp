#include "viewer/session/session_context.h"

namespace viewer {

SessionContext::SessionContext(SessionEnvironment environment, ToolBar& bar, SessionWindowState& state)
    : env(std::move(environment)),
      services(WithMinimalServices(env.services)),
      injected_clock(env.clock),
      stopwatch(env.clock),
      tool_bar(bar),
      window_state(state) {}

}  // namespace viewer
