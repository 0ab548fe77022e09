#pragma once
// The session's chat dialog: made when the connection's host is known, its lines and typing notices
// written through the connection's handler, and the host's chat messages shown in it.
//
// Threads: the dialog is made on the connection thread or on first use by whichever thread asks; the
// host's messages come on the handler's listener thread. mu_ guards the dialog. The session object
// owns the part and forwards its chat slots; the commands' own chat dialog, when there is one, takes
// the host's messages instead.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "viewer/commands/chat_dlg.h"

namespace viewer {

class ZAVClientConnection;
struct SessionContext;

class SessionChat {
 public:
  // `ctx` and `session` outlive the part.
  SessionChat(SessionContext& ctx, ZAVClientConnection& session) : ctx_(ctx), session_(session) {}
  SessionChat(const SessionChat&) = delete;
  SessionChat& operator=(const SessionChat&) = delete;

  // The dialog, made on first use while a connection has a handler; null before.
  std::shared_ptr<ChatDlg> Dialog();
  // A new dialog for the connection's host.
  void Init();
  void Close();
  // The session window's close: the dialog ends and the host hears the chat closed.
  void CloseAndTellHost();
  void OnChatMessage(int32_t code, const std::string& text);

 private:
  std::shared_ptr<ChatDlg> Make();  // mu_ held

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  std::mutex mu_;
  std::shared_ptr<ChatDlg> dialog_;
};

}  // namespace viewer
