#pragma once
// The USB Redirection dialog's window (template 151): the two owner-drawn lists, their headers and the
// share and take-back arrows, drawn from the dialog's rules (UsbRedirectDialog), to which the user's
// clicks go. The session's threads change the rules, never the window: a timer on the window's thread
// refreshes the lists when what the rules show has changed.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_table.h"
#include "platform/ui/surface.h"
#include "viewer/input/usb/usb_redirect_dialog.h"

namespace viewer::usb {

inline constexpr int kUsbDialogTemplate = 151;
inline constexpr int kUsbLocalList = 1072, kUsbRemoteList = 1073;

ui::DialogTemplate UsbRedirectDialogTemplate();

class UsbRedirectWindow {
 public:
  // Creates the window, modeless, on the calling thread (which must serve its messages), centred
  // under `owner` when there is one.
  UsbRedirectWindow(UsbRedirectDialog& rules, const ui::ResourceTable* images, ui::HWND owner);
  ~UsbRedirectWindow();
  UsbRedirectWindow(const UsbRedirectWindow&) = delete;
  UsbRedirectWindow& operator=(const UsbRedirectWindow&) = delete;

  ui::HWND window() const { return window_; }
  // Where the arrows are, in client coordinates (for clicks).
  ui::RECT share_arrow() const;
  ui::RECT unshare_arrow() const;
  // Refills the lists from the rules now (the timer does it when something changed).
  void Refresh();

 private:
  struct Shown {
    std::vector<RedirectDeviceRecord> local, remote;
    int local_selection = -1, remote_selection = -1;
    bool shared = false, greyed = true, auto_on = false, visible = false;
    bool operator==(const Shown&) const;
  };
  static ui::INT_PTR DialogProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  void OnInit(ui::HWND h);
  void OnPaint();
  void OnDrawItem(const ui::DRAWITEMSTRUCT& dis);
  void OnClick(int x, int y);
  Shown Read();
  ui::RECT ListRect(int id) const;
  void DrawImage(ui::HDC dc, const ui::Surface* image, int x, int y, bool grey);

  UsbRedirectDialog& rules_;
  const ui::ResourceTable* images_;
  ui::HWND window_ = nullptr;
  Shown shown_;
  std::unique_ptr<ui::Surface> share_, unshare_, device_, auto_on_, auto_off_;
  std::string host_description_;
};

}  // namespace viewer::usb
