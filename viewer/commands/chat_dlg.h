#pragma once
// The viewer's chat dialog (105): the conversation, an input box and the partner's typing indicator.
// It runs modally on the thread that opens it; the session's listener thread hands it the host's
// lines, typing notices and close through the dialog's own queue, so nothing touches the window from
// another thread. Texts are typed text: they are never logged.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace viewer {

inline constexpr int kChatDialog = 105;
inline constexpr int kChatSendButton = 1006;
inline constexpr int kChatInput = 1007;
inline constexpr int kChatConversation = 1009;
inline constexpr int kChatTypingLabel = 1059;
inline constexpr unsigned kChatTypingTimer = 9999;

// The language library's dialog 105 (`library_template`, as LoadDialogTemplate finds it) when it reads
// as a dialog template; else the English one built in.
ui::DialogTemplate ChatDialogTemplate(const std::optional<std::vector<uint8_t>>& library_template = std::nullopt);

class ChatDlg {
 public:
  struct Sender {
    std::function<void(int32_t code)> code;             // a control code as message 11
    std::function<void(const std::string& text)> text;  // a line as message 11
  };
  // `sender` may be empty: the dialog then works but sends nothing.
  ChatDlg(Sender sender, std::string settings_path, int32_t host_version, int32_t host_os, int32_t host_win_major,
          int32_t host_win_minor);
  ~ChatDlg();
  ChatDlg(const ChatDlg&) = delete;
  ChatDlg& operator=(const ChatDlg&) = delete;

  // Opens the dialog (or restores it when it is open) and returns when it ends.
  void IntializeChat(void* instance, ui::HWND owner, const std::string& host_desc);
  // ---- any thread ----
  void AppendChatText(const std::string& text);
  void SetPartnerTyping(int32_t code);
  void CloseChatDlg();
  void SendChatClose();

  bool running() const { return running_.load(); }
  ui::HWND window() const { return window_.load(); }

 private:
  static ui::INT_PTR DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  void OnInit(ui::HWND h);
  void Drain();  // the dialog's thread: takes what other threads queued
  void AddEntry(const std::string& name, uint32_t colour, const std::string& text);
  void OnSend();
  void SendTypingState();
  void OnTimer();
  void OnClose();

  Sender sender_;
  const std::string settings_path_;
  const int32_t host_version_, host_os_, host_win_major_, host_win_minor_;
  std::atomic<bool> partner_typing_{false};
  std::atomic<bool> running_{false};
  std::atomic<ui::HWND> window_{nullptr};
  std::string host_desc_;   // the dialog's thread
  std::string local_name_;  // the dialog's thread
  int typing_step_ = 1;
  ui::UINT_PTR timer_ = 0;
  std::mutex mu_;
  std::deque<std::string> pending_;  // host lines waiting for the dialog's thread
  bool close_pending_ = false;
};

}  // namespace viewer
