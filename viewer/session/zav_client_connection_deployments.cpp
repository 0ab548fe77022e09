// The session's deployment and connection-time calls, forwarded to SessionDeployments.
#include <utility>

#include "viewer/session/zav_client_connection.h"

namespace viewer {

void ZAVClientConnection::ApplyStartupDeployments() { deployments_.ApplyStartupDeployments(); }
void ZAVClientConnection::NoteProxyReplyTime() { deployments_.NoteProxyReplyTime(); }
CustomerTexts ZAVClientConnection::customer_texts() { return deployments_.customer_texts(); }
void ZAVClientConnection::SetCustomerTexts(CustomerTexts texts) { deployments_.SetCustomerTexts(std::move(texts)); }

}  // namespace viewer
