#pragma once
// The USB Redirection dialog's window (template 151): the two owner-drawn lists, their headers and the
// share and take-back arrows, drawn from the dialog's rules (UsbRedirectDialog), to which the user's
// clicks go. The session's threads change the rules, never the window: a timer on the window's thread
// refreshes the lists when what the rules show has changed.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_table.h"
#include "platform/ui/surface.h"
#include "viewer/commands/connecting_gif_overlay.h"
#include "viewer/input/usb/usb_redirect_dialog.h"

namespace viewer::usb {

inline constexpr int kUsbDialogTemplate = 151;
inline constexpr int kUsbLocalList = 1072, kUsbRemoteList = 1073;

ui::DialogTemplate UsbRedirectDialogTemplate();

class UsbRedirectWindow {
 public:
  // A language string by number (194 to 198); empty when the library has none.
  using Texts = std::function<std::string(int number)>;
  // Creates the window, modeless, on the calling thread (which must serve its messages), centred
  // under `owner` when there is one.
  UsbRedirectWindow(UsbRedirectDialog& rules, const ui::ResourceTable* images, ui::HWND owner, Texts texts = nullptr);
  ~UsbRedirectWindow();
  UsbRedirectWindow(const UsbRedirectWindow&) = delete;
  UsbRedirectWindow& operator=(const UsbRedirectWindow&) = delete;

  ui::HWND window() const { return window_; }
  // Where the arrows are, in client coordinates (for clicks).
  ui::RECT share_arrow() const;
  ui::RECT unshare_arrow() const;
  // Refills the lists from the rules now (the timer does it when something changed).
  void Refresh();
  // Where the remote device row's automatic-redirection toggle is, in the remote list's coordinates.
  ui::RECT toggle_rect() const;
  // The tooltip's text now (empty while the pointer is not over the toggle), and the loader's window.
  std::string tooltip_text() const { return tip_text_; }
  ui::HWND loader() const { return loader_.dialog(); }
  // The box of devices held elsewhere, in client coordinates; empty while there is none.
  ui::RECT held_box() const { return held_box_; }

 private:
  struct Shown {
    std::vector<RedirectDeviceRecord> local, remote, held;
    int local_selection = -1, remote_selection = -1;
    bool shared = false, greyed = true, auto_on = false, visible = false, loader = false, enabled = true;
    bool operator==(const Shown&) const;
  };
  static ui::INT_PTR UsbRedirectionDialog(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  static ui::LRESULT RemoteListSubclassProc(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  ui::LRESULT OnRemoteList(ui::HWND h, ui::UINT msg, ui::WPARAM wp, ui::LPARAM lp);
  void SetTipText(const std::string& text);
  void PlaceHeldBox();
  void DrawHeldBox(ui::HDC dc);
  std::string Text(int number, const char* fallback) const;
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
  std::unique_ptr<ui::Surface> share_, unshare_, device_, device_auto_, auto_on_, auto_off_, local_header_,
      remote_header_;
  std::string host_description_;
  Texts texts_;
  ui::HWND tip_ = nullptr;
  std::string tip_text_;
  ui::WNDPROC remote_proc_ = nullptr;  // the remote list's own procedure
  ui::RECT remote_home_{};             // the remote list's place in the template
  ui::RECT held_box_{};
  ConnectingGifOverlay loader_;
};

}  // namespace viewer::usb
