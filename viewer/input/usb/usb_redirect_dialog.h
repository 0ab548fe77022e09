#pragma once
// What the USB Redirection dialog shows and does, apart from its window: the local list (devices free to
// share), the remote list (a header row with the host's description, then the shared device), the two
// arrows, the automatic-redirection toggle and its tooltip, the loader, and the box of devices that
// other viewers of this computer hold. It asks the session for everything through its callback and is
// called by the session's threads, so it keeps its state under its own lock and never calls the
// callback while holding it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "viewer/input/usb/local_usb_devices.h"
#include "viewer/input/usb/usb_redirect_control.h"

namespace viewer::usb {

class UsbDialogCallback {
 public:
  virtual ~UsbDialogCallback() = default;
  virtual void SaveAutoRedirectDevice(const std::string& bus_id) = 0;
  virtual std::vector<RedirectDeviceRecord> GetSharedDeviceList() = 0;
  virtual void StartBinding(const std::string& bus_id) = 0;
  virtual void StartUnbinding(const std::string& bus_id) = 0;
  virtual void FetchSharedDevices() = 0;
  virtual std::string GetHostDescription() = 0;
  virtual void OnDialogClosed() = 0;
};

struct DialogRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool operator==(const DialogRect&) const = default;
};

class UsbRedirectDialog final : public UsbRedirectView {
 public:
  static constexpr int kRowPoints = 28;
  static constexpr int kArrowWidth = 53, kArrowHeight = 40;
  static constexpr char kNoDeviceSelected[] = "No device selected.";

  // Until SetCallback nothing reaches a session.
  UsbRedirectDialog() = default;

  // The session's automatic choice: a non-empty bus id turns the toggle on and starts shared.
  void Init(const std::string& auto_redirect_bus_id) override;
  // Stores the session's callback and opens the dialog; the session then makes its window.
  void SetCallback(UsbDialogCallback& callback);
  // The dialog is shown: the local list is filled and, with an automatic choice, the remote list.
  void Open();

  // UsbRedirectView, called by the session.
  void SetLocalDevices(const std::vector<RedirectDeviceRecord>& devices) override;
  void ShowLoader() override;
  void HideLoader() override;
  void ResetShareState() override;
  void EnableWindow() override;
  void Close() override { Close(true); }
  void Close(bool end_dialog);

  // The user.
  void SelectLocal(int row);
  void SelectRemote(int row);
  void ClickShareArrow();
  void ClickUnshareArrow();
  void ClickRemoteToggle(int row);
  void DeviceChanged();

  // What the window shows. Local rows and the remote device row by product name; the remote list's
  // first row is the header (the host's description).
  std::vector<std::string> local_rows();
  std::vector<std::string> remote_rows();
  // The records behind the local rows, and the shared device rows after the remote header.
  std::vector<RedirectDeviceRecord> local_row_records();
  std::vector<RedirectDeviceRecord> remote_row_records();
  int local_selection();
  int remote_selection();
  bool shared();
  bool auto_redirect_on();
  std::string auto_redirect_bus_id();
  bool loader_shown();
  bool greyed();
  bool enabled();
  bool visible();
  // The last close asked for the dialog to be ended (code 1062), not only hidden.
  bool ended();
  bool share_arrow_grey();
  bool unshare_arrow_grey();
  std::string tooltip_text();
  // The devices other viewers of this computer hold (the box over the remote list); asks the session.
  std::vector<RedirectDeviceRecord> held_devices() { return callback_.load()->GetSharedDeviceList(); }
  // The last message box's text, empty when none was shown.
  std::string message();

  // Geometry in pixels.
  static int RowHeight(int dpi) { return (kRowPoints * dpi + 36) / 72; }
  static DialogRect ShareArrow(const DialogRect& local_list, int client_width);
  static DialogRect UnshareArrow(const DialogRect& local_list, int client_width);
  // The box of devices held elsewhere over the remote list, and where the remote list then lies.
  static DialogRect HeldBox(const DialogRect& remote_list, int row_height, size_t held);
  static DialogRect RemoteListBelowBox(const DialogRect& remote_list, const DialogRect& box);
  // Each pixel (B, G, R, A) becomes the grey of its colour's mean.
  static std::vector<uint8_t> MakeGrayBitmap(const std::vector<uint8_t>& bgra);

 private:
  // List 0, the local list, from the records (`arg` non-zero keeps the selection); a shared device that
  // has gone is returned for unbinding. List 1, the remote list, after moving local row `arg` (-1 none).
  std::optional<std::string> FillList(int list, int arg);
  std::optional<std::string> FillLocalLocked(bool keep_selection);
  void FillRemoteLocked(int local_row);
  // Copies the remote record of the remote list's selection (the header is row 0) as the selected one.
  void CheckRemoteSelection();

  static UsbDialogCallback& NoSession();
  std::atomic<UsbDialogCallback*> callback_{&NoSession()};
  std::mutex mu_;
  std::vector<RedirectDeviceRecord> local_, remote_;
  std::vector<int> local_rows_;   // item data: index into local_
  std::vector<int> remote_rows_;  // -1 the header, 0 the shared device
  int local_selection_ = -1, remote_selection_ = -1, last_valid_remote_ = -1;
  std::string auto_bus_id_;
  RedirectDeviceRecord selected_remote_;
  bool auto_on_ = false, shared_ = false, loader_shown_ = false, greyed_ = true, enabled_ = true,
       visible_ = false, ended_ = false;
  std::string message_;
};

}  // namespace viewer::usb
