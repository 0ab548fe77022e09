#include "viewer/session/session_connection_state.h"

#include <utility>

#include "base/logger.h"
#include "viewer/session/session_context.h"

namespace viewer {

SessionConnectionState::SessionConnectionState(SessionContext& ctx)
    : ctx_(ctx), best_proxy_event_(base::ResetKind::kAuto, false, ctx.env.clock) {}

void SessionConnectionState::NoteRouteFailure(int attempt, const std::string& route, const std::string& reason) {
  base::WriteLog(0, "CONNECTION : attempt %d : %s failed : %s", attempt, route.c_str(), reason.c_str());
  route_failures_.Note(attempt, route, reason);
}

std::string SessionConnectionState::unicode_input_mode() {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  return unicode_input_mode_;
}

void SessionConnectionState::SetUnicodeInputMode(std::string mode) {
  std::lock_guard<std::mutex> lock(ctx_.text_mu);
  unicode_input_mode_ = std::move(mode);
}

void SessionConnectionState::SetSocketRecord(std::unique_ptr<SocketRecord> record) {
  std::lock_guard<std::mutex> lock(socket_record_mu_);
  socket_record_ = std::move(record);
}

bool SessionConnectionState::HasSocketRecord() {
  std::lock_guard<std::mutex> lock(socket_record_mu_);
  return socket_record_ != nullptr;
}

void SessionConnectionState::FreeSocketRecordSSL() {
  std::lock_guard<std::mutex> lock(socket_record_mu_);
  if (socket_record_) FreeSSL(*socket_record_);
}

}  // namespace viewer
