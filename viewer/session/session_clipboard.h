#pragma once
// The session's clipboard: the clipboard monitor and the wire it sends through (the current message
// handler), the host's copied files offered for a paste here, the Clipboard Sync switches, Send
// Clipboard as Keystrokes, and the texts of the files copied on the viewer and dropped on its
// windows that the helper programs are given. Whether a copy goes to the host at all is
// SessionPermissions::ClipboardAllowed, which the wire asks for each item; a VPN session starts no
// monitor (the session's start-up decides).
//
// Threads: the monitor is made on the main thread as the session starts and runs its own threads
// until EndMonitor; the host's items reach it on the handler's listener threads. The switches run on
// the window thread. helper_text_mu_ guards the two path texts, which any thread reads and writes. The
// session object owns the part and forwards its clipboard overrides; the drop targets, the monitor
// windows and the helpers' hand-offs reach the path texts through it.
#include <memory>
#include <mutex>
#include <string>

namespace viewer {

class ClipboardMonitor;
class IClipboardWire;
class IHostClipboardReceiver;
class SessionPermissions;
class ZAVClientConnection;
struct SessionContext;

class SessionClipboard {
 public:
  // `ctx`, `session` and `permissions` outlive the part.
  SessionClipboard(SessionContext& ctx, ZAVClientConnection& session, SessionPermissions& permissions);
  ~SessionClipboard();
  SessionClipboard(const SessionClipboard&) = delete;
  SessionClipboard& operator=(const SessionClipboard&) = delete;

  // Started with the session, for the life of the process (the local clipboard is one).
  void StartClipboardMonitor();
  // Ends the monitor and its threads; called once the listeners that hand it the host's clipboard
  // have stopped.
  void EndMonitor();
  // Empties the local clipboard when this connection's host put what it holds there.
  bool ClearClipboardIfOwned();
  // The monitor as the route set-ups hand it to each message handler; null without one.
  IHostClipboardReceiver* Receiver();

  // Files copied on the viewer ("|"-separated) and files dropped on its windows, for the helpers.
  void SetV2HCopiedFilePaths(std::string paths);
  std::string GetV2HCopiedFilePaths();
  void SetDroppedPaths(std::string paths);
  std::string GetDroppedPaths();

  void OnBlockV2HClipboard();
  void OnBlockH2VClipboard();
  void OnSendClipboardAsKeystrokes();
  // Message 141: the first 100 UTF-16 units of `text` for the host to type.
  void SendKeystrokeText(const std::u16string& text);

 private:
  void OnHostFilesCopied();
  // The local clipboard's text; empty when it holds none or stays busy.
  std::u16string ReadClipboardText();

  SessionContext& ctx_;
  ZAVClientConnection& session_;
  SessionPermissions& permissions_;
  std::unique_ptr<IClipboardWire> clipboard_wire_;
  std::unique_ptr<ClipboardMonitor> clipboard_monitor_;
  std::mutex helper_text_mu_;
  std::string v2h_copied_paths_, dropped_paths_;
};

}  // namespace viewer
