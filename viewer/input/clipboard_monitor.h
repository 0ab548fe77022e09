#pragma once
// Watches the viewer computer's clipboard and sends its content to the host; puts the host's
// clipboard on it. A burst of changes within 200 ms becomes one update. What the monitor itself puts
// on the clipboard is never sent back (the platform clipboard does not report our own changes).
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "common/protocol/records.h"
#include "platform/ui/clipboard.h"
#include "viewer/input/clipboard_item_choice.h"
#include "viewer/input/print_screen_watch.h"
#include "viewer/ports/clipboard_kind.h"
#include "viewer/ports/host_clipboard_receiver.h"

namespace viewer {

// What the monitor needs of the session and its current message handler.
class IClipboardWire {
 public:
  virtual ~IClipboardWire() = default;
  virtual bool HasHandler() = 0;
  virtual protocol::HostIdentity Host() = 0;
  virtual bool Reconnecting() = 0;
  virtual bool Allowed(ClipboardKind kind, bool local_to_remote) = 0;
  virtual int SendProtocolAnnounce() = 0;                                         // 204
  virtual int SendItem(const protocol::ClipboardHeader& header, protocol::ByteView data) = 0;  // 112
  virtual int SendOldText(std::string_view text) = 0;                             // 112, older hosts
  virtual int SendFileList(std::string_view paths) = 0;                           // 35
};

class ClipboardMonitor final : public IHostClipboardReceiver {
 public:
  static constexpr int64_t kSettleMs = 200;

  ClipboardMonitor(std::unique_ptr<ui::Clipboard> clipboard, IClipboardWire& wire,
                   base::Clock& clock = base::GetClock());
  ~ClipboardMonitor() override;
  ClipboardMonitor(const ClipboardMonitor&) = delete;
  ClipboardMonitor& operator=(const ClipboardMonitor&) = delete;

  // The update of one settled change: reads, chooses and sends the items.
  void OnClipboardUpdate();
  // A picture copied by the PrintScreen key is not sent.
  void MarkPrintScreen() { print_screen_pressed_ = true; }
  // What tells MarkPrintScreen of the key; kept, and ended first, with the monitor.
  void SetPrintScreenWatch(std::unique_ptr<PrintScreenWatch> watch) { print_screen_watch_ = std::move(watch); }
  // Files copied on the host: a paste here asks for them (`on_paste` runs on the monitor's thread).
  void OfferHostFiles(std::function<void()> on_paste);

  void SetClipboardFromHost(const clipboard::CompressedItem& item, const protocol::HostIdentity& host) override;
  void OnHostClipboardText(const std::string& text) override;
  void EmptyLocalClipboard() override;
  void OnHostFilesCopied(const std::string& paths) override;
  // Empties the local clipboard when what it holds was put there from the host; true when emptied.
  bool ClearIfWritten();
  // What the session does with the host's copied files (offers them with OfferHostFiles).
  void SetHostFilesHandler(std::function<void(const std::string&)> handler) { host_files_handler_ = std::move(handler); }

 private:
  void Run();
  void SendUpdate(const std::vector<ui::ClipFormat>& formats);
  // Older hosts: the text in the old form, or the file list.
  void SendClipboardLegacy(const ClipboardOffer& o, const protocol::HostIdentity& host);
  void SendFileDropList(const ClipboardOffer& o, const protocol::HostIdentity& host);
  void SendUnicodeText(const protocol::HostIdentity& host);
  void SendHtml(const protocol::HostIdentity& host);
  void SendRtf();
  // The number the clipboard registered an offered format under; 0 when it is not offered.
  int FormatNumberOffered(const std::vector<ui::ClipFormat>& formats, ui::ClipFormat format) const;
  void SendBitmap(const std::vector<ui::ClipFormat>& formats);
  bool SendContentItem(const char* name, uint16_t format, const std::vector<uint8_t>& bytes, int level, size_t cap);
  void Announce();

  std::unique_ptr<ui::Clipboard> clipboard_;
  IClipboardWire& wire_;
  base::Clock& clock_;
  std::atomic<bool> print_screen_pressed_{false};
  bool protocol_announced_ = false;
  std::mutex update_mu_;  // held for a whole update

  // What the host's items of the current transfer put on the clipboard.
  std::mutex received_mu_;
  ui::ClipboardContent received_;
  bool written_ = false;  // the clipboard holds what the host sent; under received_mu_

  std::mutex mu_;
  std::condition_variable cv_;
  int64_t settle_deadline_ = -1;  // -1: no change waiting
  std::function<void()> paste_job_;
  bool stop_ = false;
  std::function<void(const std::string&)> host_files_handler_;
  std::thread thread_;
  std::unique_ptr<PrintScreenWatch> print_screen_watch_;
};

}  // namespace viewer
