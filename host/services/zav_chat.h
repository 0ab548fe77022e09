#pragma once
// The host's chat window (dialog 101): the conversation with the viewer's user, at the top right of
// the work area, on a UI thread of its own. The receiver's thread never touches the window: its
// calls are queued for the window's thread, texts that come before the window exists wait for it,
// and closing joins the thread. What the host's user types, and the typing and close codes, go to the
// viewer through the chat queue. Chat texts are typed text: never logged.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <array>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "common/chat/chat_text.h"
#include "platform/ui/resource_table.h"
#include "host/app/host_interfaces.h"
#include "platform/ui/dialog.h"

namespace host {

inline constexpr int kChatDialog = 101;
inline constexpr int kChatHistory = 1001;
inline constexpr int kChatInput = 1004;
inline constexpr int kChatSend = 1003;
inline constexpr int kChatTyping = 1008;
inline constexpr int kChatLabels = 100234;
inline constexpr ui::COLORREF kChatOwnLabelColour = 294612;      // red 212, green 126, blue 4
inline constexpr ui::COLORREF kChatViewerLabelColour = 7905826;  // red 34, green 162, blue 120

// Dialog 101 in the user-interface language (a Windows language id with its sub-language, or its
// primary id), else English.
ui::DialogTemplate ChatWindowTemplate(int primary_language, int sub_language);

struct ZAVChatDeps {
  // ZAVVideoEncoding::QueueChatMessage: a text, or the control texts "-2", "-5", "-6".
  std::function<void(const std::string&)> queue;
  std::string settings_path;  // where [ConnectedMachine] Viewer names a viewer that came without one
  int primary_language = 9;
  int sub_language = 1;
  // The program that owns the top-level window at a screen point ("" when unknown); the placement
  // steps left past the host program's own windows.
  std::function<std::string(int x, int y)> program_at;
  std::string self_label = "You";  // beside the host user's own lines (the edition chooses)
  // The module whose icon 102 is the window's small icon; null: none.
  const ui::ResourceTable* icon_module = nullptr;
  // From the viewer's language library: the three steps of the typing indicator and the title, whose
  // "%s" is the viewer's name. Empty texts show as empty.
  std::array<std::string, 3> typing_texts;
  std::string title_format;
};

// The window title from the library's title text and the viewer's name.
std::string ChatTitle(const std::string& format, const std::string& viewer_name);

class ZAVChat final : public IChatWindow {
 public:
  explicit ZAVChat(ZAVChatDeps deps);
  ~ZAVChat() override;  // ends the window and joins its thread
  ZAVChat(const ZAVChat&) = delete;
  ZAVChat& operator=(const ZAVChat&) = delete;

  // ---- IChatWindow (the receiver's thread) ----
  void Open(const std::string& viewer_name) override { DisplayChatStatus(nullptr, nullptr, viewer_name); }
  void Close() override;  // CloseChatWindow and join
  void SetViewerTyping(int code) override;
  void AppendChatMessage(const std::string& text, const std::string& sender) override;

  void DisplayChatStatus(void* instance, ui::HWND insert_after, const std::string& viewer_name);
  void ShowChatWindow(bool restore);
  void CloseChatWindow();

  bool running() const { return running_.load(); }
  ui::HWND window() const { return window_.load(); }
  std::string viewer_name() const;

  static ui::INT_PTR DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  // Places the dialog at the work area's top right (see PlaceLeft); nothing before the dialog knows
  // its object.
  static void PlaceChatWindow(ui::HWND h);
  // The character format of the history's selection.
  static void SetCharFormat(ui::HWND rich, bool bold, bool italic, int height, const char* face, ui::COLORREF colour);
  static std::string ReplaceCurlyQuotes(const std::string& text) { return chat::ReplaceCurlyQuotes(text); }
  // The left edge for a window of `width` at the work area's top right, 60 pixels further left for
  // each window of the host program found there.
  static int PlaceLeft(const ui::RECT& work, int width, const std::function<std::string(int, int)>& program_at);

 private:
  struct Entry {
    std::string text, label;
    ui::COLORREF colour = 0;
  };
  void DialogThread();
  void OnInit(ui::HWND h);
  void Drain();
  void Append(const Entry& e);  // the window's thread
  void OnSend();
  void OnInputChanged();
  void OnTimer();
  void OnClose();

  ZAVChatDeps deps_;
  std::string sender_label_;
  mutable std::mutex name_mu_;
  std::string viewer_name_;
  int typing_phase_ = 1;
  std::atomic<bool> running_{false};
  std::atomic<bool> viewer_typing_{false};
  std::atomic<ui::HWND> window_{nullptr};
  ui::UINT_PTR timer_ = 0;
  std::mutex mu_;
  std::deque<Entry> pending_;
  bool close_pending_ = false;
  enum class ShowPending { kNone, kRestore, kMinimise };
  ShowPending show_pending_ = ShowPending::kNone;
  std::thread thread_;
};

}  // namespace host
