#include "viewer/input/usb/usb_redirect_dialog.h"

#include "common/usbip/usb_log.h"

namespace viewer::usb {

using Lock = std::lock_guard<std::mutex>;

void UsbRedirectDialog::Init(const std::string& auto_redirect_bus_id) {
  Lock g(mu_);
  auto_bus_id_ = auto_redirect_bus_id;
  auto_on_ = !auto_bus_id_.empty();
  if (auto_on_) {
    greyed_ = false;
    shared_ = true;
  }
}

UsbDialogCallback& UsbRedirectDialog::NoSession() {
  class None final : public UsbDialogCallback {
   public:
    void SaveAutoRedirectDevice(const std::string&) override {}
    std::vector<RedirectDeviceRecord> GetSharedDeviceList() override { return {}; }
    void StartBinding(const std::string&) override {}
    void StartUnbinding(const std::string&) override {}
    void FetchSharedDevices() override {}
    std::string GetHostDescription() override { return {}; }
    void OnDialogClosed() override {}
  };
  static None none;
  return none;
}

void UsbRedirectDialog::SetCallback(UsbDialogCallback& callback) {
  callback_.store(&callback);
  Open();
}

void UsbRedirectDialog::Open() {
  std::optional<std::string> gone;
  {
    Lock g(mu_);
    visible_ = true;
    ended_ = false;
    gone = FillList(0, 1);
    if (!auto_bus_id_.empty()) FillList(1, -1);
  }
  if (gone) callback_.load()->StartUnbinding(*gone);
}

std::optional<std::string> UsbRedirectDialog::FillList(int list, int arg) {
  if (list == 0) return FillLocalLocked(arg != 0);
  FillRemoteLocked(arg);
  return std::nullopt;
}

void UsbRedirectDialog::CheckRemoteSelection() {
  const size_t index = static_cast<size_t>(remote_selection_ - 1);
  selected_remote_ = remote_selection_ >= 1 && index < remote_.size() ? remote_[index] : RedirectDeviceRecord{};
}

std::optional<std::string> UsbRedirectDialog::FillLocalLocked(bool keep_selection) {
  const int previous = local_selection_;
  local_rows_.clear();
  bool shared_present = false;
  std::optional<size_t> automatic;
  for (size_t i = 0; i < local_.size(); ++i) {
    if (!remote_.empty() && remote_.front().product_name == local_[i].product_name) {
      shared_present = true;
    } else if (local_[i].bus_id != auto_bus_id_) {
      local_rows_.push_back(static_cast<int>(i));
    } else if (!auto_bus_id_.empty()) {
      automatic = i;
    }
  }
  std::optional<std::string> gone;
  if (!remote_.empty() && !shared_present) {
    // The shared device was unplugged: it is taken back.
    gone = remote_.front().bus_id;
    if (auto_bus_id_ == *gone) auto_bus_id_.clear();
    remote_.erase(remote_.begin());
    remote_rows_.clear();
    shared_ = false;
    last_valid_remote_ = -1;
  }
  if (!auto_bus_id_.empty() && automatic) remote_.push_back(local_[*automatic]);
  local_selection_ = keep_selection && previous < static_cast<int>(local_rows_.size()) ? previous : -1;
  return gone;
}

void UsbRedirectDialog::FillRemoteLocked(int local_row) {
  if (local_row >= 0 && local_row < static_cast<int>(local_rows_.size())) {
    local_rows_.erase(local_rows_.begin() + local_row);
    local_selection_ = -1;
  }
  remote_rows_ = {-1};
  if (!remote_.empty()) remote_rows_.push_back(0);
}

void UsbRedirectDialog::SetLocalDevices(const std::vector<RedirectDeviceRecord>& devices) {
  Lock g(mu_);
  local_ = devices;
}

void UsbRedirectDialog::ShowLoader() {
  Lock g(mu_);
  if (loader_shown_) return;
  usbip::WriteUsbLog(1, " ========================================================================SHOW_LOADER");
  greyed_ = true;
  loader_shown_ = true;
  enabled_ = false;
}

void UsbRedirectDialog::HideLoader() {
  Lock g(mu_);
  if (!loader_shown_) return;
  usbip::WriteUsbLog(1, " ========================================================================HIDE_LOADER");
  greyed_ = false;
  loader_shown_ = false;
  enabled_ = true;
}

void UsbRedirectDialog::ResetShareState() {
  Lock g(mu_);
  shared_ = false;
}

void UsbRedirectDialog::EnableWindow() {
  Lock g(mu_);
  enabled_ = true;
}

void UsbRedirectDialog::Close(bool end_dialog) {
  callback_.load()->OnDialogClosed();
  {
    Lock g(mu_);
    visible_ = false;
    ended_ = end_dialog;
  }
  HideLoader();
}

void UsbRedirectDialog::SelectLocal(int row) {
  Lock g(mu_);
  local_selection_ = row >= 0 && row < static_cast<int>(local_rows_.size()) ? row : -1;
}

void UsbRedirectDialog::SelectRemote(int row) {
  Lock g(mu_);
  if (row < 0 || row >= static_cast<int>(remote_rows_.size())) return;
  if (remote_rows_[row] == -1) {
    remote_selection_ = last_valid_remote_;  // the header row cannot be chosen
    return;
  }
  remote_selection_ = row;
  last_valid_remote_ = row;
}

void UsbRedirectDialog::ClickShareArrow() {
  std::string bus_id;
  {
    Lock g(mu_);
    if (shared_ || !enabled_) return;
    RedirectDeviceRecord record;
    const int row = local_selection_;
    if (row >= 0) record = local_[local_rows_[row]];
    remote_ = {record};
    if (row >= 0) FillList(1, row);
    if (record.vendor_id.empty()) return;
    shared_ = true;
    bus_id = record.bus_id;
  }
  callback_.load()->StartBinding(bus_id);
}

void UsbRedirectDialog::ClickUnshareArrow() {
  std::string bus_id;
  std::optional<std::string> gone;
  {
    Lock g(mu_);
    if (!shared_ || !enabled_ || remote_selection_ < 1) return;
    const size_t index = static_cast<size_t>(remote_selection_ - 1);  // the header is row 0
    CheckRemoteSelection();
    const RedirectDeviceRecord selected = selected_remote_;
    if (selected.vendor_id.empty()) message_ = kNoDeviceSelected;
    if (index >= remote_.size()) return;
    shared_ = false;
    enabled_ = false;  // the session's unbinding enables the window again
    bus_id = selected.bus_id;
    if (auto_bus_id_ == bus_id) auto_bus_id_.clear();
    remote_.erase(remote_.begin() + static_cast<long>(index));
    remote_rows_.clear();
    gone = FillList(0, 1);
    last_valid_remote_ = -1;
    remote_selection_ = -1;
  }
  callback_.load()->StartUnbinding(bus_id);
  if (gone) callback_.load()->StartUnbinding(*gone);
}

void UsbRedirectDialog::ClickRemoteToggle(int row) {
  std::optional<std::string> save;
  {
    Lock g(mu_);
    if (row <= 0 || row >= static_cast<int>(remote_rows_.size())) return;  // the header swallows it
    remote_selection_ = row;
    last_valid_remote_ = row;
    auto_on_ = !auto_on_;
    const size_t index = static_cast<size_t>(row - 1);
    if (!auto_on_) save = std::string();
    else if (index < remote_.size()) save = remote_[index].bus_id;
  }
  if (save) callback_.load()->SaveAutoRedirectDevice(*save);
}

void UsbRedirectDialog::DeviceChanged() {
  callback_.load()->FetchSharedDevices();
  std::optional<std::string> gone;
  {
    Lock g(mu_);
    gone = FillList(0, 0);
  }
  if (gone) callback_.load()->StartUnbinding(*gone);
}

std::vector<std::string> UsbRedirectDialog::local_rows() {
  Lock g(mu_);
  std::vector<std::string> out;
  for (int i : local_rows_) out.push_back(local_[i].product_name);
  return out;
}

std::vector<std::string> UsbRedirectDialog::remote_rows() {
  std::vector<std::string> out;
  std::vector<int> rows;
  {
    Lock g(mu_);
    rows = remote_rows_;
    for (int i : rows)
      if (i >= 0) out.push_back(remote_[i].product_name);
  }
  if (!rows.empty()) out.insert(out.begin(), callback_.load()->GetHostDescription());
  return out;
}

std::vector<RedirectDeviceRecord> UsbRedirectDialog::local_row_records() {
  Lock g(mu_);
  std::vector<RedirectDeviceRecord> out;
  for (int i : local_rows_) out.push_back(local_[static_cast<size_t>(i)]);
  return out;
}

std::vector<RedirectDeviceRecord> UsbRedirectDialog::remote_row_records() {
  Lock g(mu_);
  std::vector<RedirectDeviceRecord> out;
  for (int i : remote_rows_)
    if (i >= 0) out.push_back(remote_[static_cast<size_t>(i)]);
  return out;
}

int UsbRedirectDialog::local_selection() { Lock g(mu_); return local_selection_; }
int UsbRedirectDialog::remote_selection() { Lock g(mu_); return remote_selection_; }
bool UsbRedirectDialog::shared() { Lock g(mu_); return shared_; }
bool UsbRedirectDialog::auto_redirect_on() { Lock g(mu_); return auto_on_; }
std::string UsbRedirectDialog::auto_redirect_bus_id() { Lock g(mu_); return auto_bus_id_; }
bool UsbRedirectDialog::loader_shown() { Lock g(mu_); return loader_shown_; }
bool UsbRedirectDialog::greyed() { Lock g(mu_); return greyed_; }
bool UsbRedirectDialog::enabled() { Lock g(mu_); return enabled_; }
bool UsbRedirectDialog::visible() { Lock g(mu_); return visible_; }
bool UsbRedirectDialog::ended() { Lock g(mu_); return ended_; }
bool UsbRedirectDialog::share_arrow_grey() { Lock g(mu_); return shared_ || local_selection_ < 0; }
bool UsbRedirectDialog::unshare_arrow_grey() { Lock g(mu_); return !shared_ || remote_selection_ < 0; }
std::string UsbRedirectDialog::tooltip_text() {
  Lock g(mu_);
  return auto_on_ ? "Disable Auto Redirect" : "Enable Auto Redirect";
}
std::string UsbRedirectDialog::message() { Lock g(mu_); return message_; }

DialogRect UsbRedirectDialog::ShareArrow(const DialogRect& local_list, int client_width) {
  const int left = (client_width - kArrowWidth) / 2;
  const int top = local_list.top + (local_list.height() - 85) / 2;
  return {left, top, left + kArrowWidth, top + kArrowHeight};
}

DialogRect UsbRedirectDialog::UnshareArrow(const DialogRect& local_list, int client_width) {
  DialogRect r = ShareArrow(local_list, client_width);
  r.top = r.bottom + 5;
  r.bottom = r.top + kArrowHeight;
  return r;
}

DialogRect UsbRedirectDialog::HeldBox(const DialogRect& remote_list, int row_height, size_t held) {
  return {remote_list.left, remote_list.top, remote_list.right,
          remote_list.top + 2 * row_height * static_cast<int>(held) + 1};
}

DialogRect UsbRedirectDialog::RemoteListBelowBox(const DialogRect& remote_list, const DialogRect& box) {
  return {remote_list.left, box.bottom - 1, remote_list.right, box.bottom - 1 + remote_list.height() - box.height()};
}

std::vector<uint8_t> UsbRedirectDialog::MakeGrayBitmap(const std::vector<uint8_t>& bgra) {
  std::vector<uint8_t> out = bgra;
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    const uint8_t grey = static_cast<uint8_t>((out[i] + out[i + 1] + out[i + 2]) / 3);
    out[i] = out[i + 1] = out[i + 2] = grey;
  }
  return out;
}

}  // namespace viewer::usb
