#pragma once
// The auto-login banner: when the host's session is locked and its account logs in by itself, a slim
// popup over the session window offers Login (message 140 to the host) and a close button. It runs on
// the thread that opens it, with that thread's own message loop; other threads only post to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/ui/resource_table.h"
#include "platform/ui/ui_types.h"

namespace viewer {

inline constexpr char kAutoLoginWindowClass[] = "CustomDialog";
inline constexpr int kAutoLoginLoginButton = 1;
inline constexpr int kAutoLoginCloseButton = 2;
inline constexpr uint8_t kMsgAutoLogin = 140;

// Whether Login may ask this host to log in (and whether the banner shows for it at all).
bool HostTakesAutoLogin(int32_t host_os, int32_t host_version);

class ZAVAutoLoginWin {
 public:
  // `send_one_byte` writes a message of one type byte with no body to the host.
  ZAVAutoLoginWin(std::function<void(uint8_t)> send_one_byte, int32_t host_version, int32_t host_os,
                  int32_t host_win_major, int32_t host_win_minor, const ui::ResourceTable& images);
  ZAVAutoLoginWin(const ZAVAutoLoginWin&) = delete;
  ZAVAutoLoginWin& operator=(const ZAVAutoLoginWin&) = delete;

  // Opens the banner (or restores it) and serves this thread's messages until the banner is gone.
  void IntializeChat(void* instance, ui::HWND owner, const std::string& user_name);
  void SetHostUsername(const std::string& name);
  void ShowAutoLoginWin();
  void CloseAutoLoginWin();

  ui::HWND window() const { return window_.load(); }
  bool running() const { return running_.load(); }
  // How many times the banner was opened: a caller that saw the count before asking can tell the banner
  // it asked for, closed already, from one not yet opened.
  int opens() const { return opens_.load(); }

 private:
  static ui::LRESULT Proc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
  static ui::LRESULT ButtonProc(ui::HWND hwnd, ui::UINT msg, ui::WPARAM wParam, ui::LPARAM lParam);
  void Paint(ui::HWND hwnd);
  void PaintButton(ui::HWND button);
  void OnCommand(int id);

  std::function<void(uint8_t)> send_one_byte_;
  std::atomic<ui::HWND> owner_{nullptr};
  std::atomic<bool> running_{false};
  std::atomic<int> opens_{0};
  std::atomic<ui::HWND> window_{nullptr};
  void* instance_ = nullptr;
  const int32_t host_version_, host_os_, host_win_major_, host_win_minor_;
  const ui::ResourceTable& images_;
  std::mutex name_mu_;
  std::string user_name_;
};

}  // namespace viewer
