#include "viewer/input/clipboard_monitor.h"

#include <algorithm>

#include "base/logger.h"
#include "common/clipboard/clipboard_codec.h"
#include "common/clipboard/clipboard_picture.h"
#include "common/protocol/protocol_limits.h"

namespace viewer {

using protocol::HostOs;
using ui::ClipFormat;

namespace {

constexpr const char* kCopyMarkers[] = {"H2VCopyPaste0987654321", "V2HCopyPaste0987654321"};

bool Has(const std::vector<ClipFormat>& formats, ClipFormat f) {
  return std::find(formats.begin(), formats.end(), f) != formats.end();
}

// iOS, Android and Linux hosts take no compressed item above 1,000,000 bytes, pictures included.
bool IsClipboardSizeAllowed(size_t compressed, const protocol::HostIdentity& host) {
  const bool small_items = host.os == HostOs::kIos || host.os == HostOs::kAndroid || host.os == HostOs::kLinux;
  return !small_items || compressed <= protocol::kMaxClipboardTextSend;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Local file paths of a text/uri-list, joined by '|'. Other schemes, and paths that cannot travel in
// a bar-separated list (a bar or a line break in them), are left out.
std::string FileListOf(std::string_view uris) {
  std::string out;
  size_t pos = 0;
  while (pos < uris.size()) {
    size_t eol = uris.find('\n', pos);
    if (eol == std::string_view::npos) eol = uris.size();
    std::string_view line = uris.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#' || line.rfind("file://", 0) != 0) continue;
    line.remove_prefix(7);
    if (line.rfind("localhost/", 0) == 0) line.remove_prefix(9);
    if (line.empty() || line[0] != '/') continue;  // another computer's file
    std::string path;
    bool ok = true;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '%' && i + 2 < line.size() && HexValue(line[i + 1]) >= 0 && HexValue(line[i + 2]) >= 0) {
        path.push_back(static_cast<char>(HexValue(line[i + 1]) * 16 + HexValue(line[i + 2])));
        i += 2;
      } else {
        path.push_back(line[i]);
      }
    }
    for (char c : path) ok = ok && c != '|' && c != '\n' && c != '\r' && c != '\0';
    if (!ok) {
      WriteLog(1, "CLIPBOARD : a copied path that cannot travel in the list is skipped");
      continue;
    }
    if (!out.empty()) out.push_back('|');
    out += path;
  }
  return out;
}

}  // namespace

ClipboardMonitor::ClipboardMonitor(std::unique_ptr<ui::Clipboard> clipboard, IClipboardWire& wire, base::Clock& clock)
    : clipboard_(std::move(clipboard)), wire_(wire), clock_(clock) {
  clipboard_->SetChangeHandler([this] {
    std::lock_guard<std::mutex> lock(mu_);
    settle_deadline_ = clock_.NowMs() + kSettleMs;
    cv_.notify_all();
  });
  thread_ = std::thread([this] { Run(); });
}

ClipboardMonitor::~ClipboardMonitor() {
  clipboard_->SetChangeHandler(nullptr);
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    cv_.notify_all();
  }
  thread_.join();
}

void ClipboardMonitor::Run() {
  std::unique_lock<std::mutex> lock(mu_);
  while (!stop_) {
    if (paste_job_) {
      auto job = std::move(paste_job_);
      paste_job_ = nullptr;
      lock.unlock();
      job();
      lock.lock();
      continue;
    }
    if (settle_deadline_ < 0) {
      clock_.WaitUntil(cv_, lock, INT64_MAX);
      continue;
    }
    if (clock_.NowMs() < settle_deadline_) {
      clock_.WaitUntil(cv_, lock, settle_deadline_);
      continue;
    }
    settle_deadline_ = -1;
    lock.unlock();
    OnClipboardUpdate();
    lock.lock();
  }
}

void ClipboardMonitor::OnClipboardUpdate() {
  std::lock_guard<std::mutex> lock(update_mu_);
  if (wire_.Reconnecting()) {
    WriteLog(1, "CLIPBOARD : Session in reconnection state so ignore clipboard update.");
    return;
  }
  SendUpdate(clipboard_->Formats());
}

void ClipboardMonitor::Announce() {
  if (wire_.Host().os != HostOs::kWindows || protocol_announced_) return;
  protocol_announced_ = true;
  wire_.SendProtocolAnnounce();
}

bool ClipboardMonitor::SendContentItem(const char* name, uint16_t format, const std::vector<uint8_t>& bytes,
                                       int level, size_t cap) {
  const protocol::HostIdentity host = wire_.Host();
  const bool text_like = format != static_cast<uint16_t>(protocol::ClipboardFormat::kJpeg);
  if (text_like && host.os == HostOs::kLinux && bytes.size() > protocol::kMaxClipboardTextSend) return false;
  const auto packed = clipboard::Compress(bytes, level);
  const size_t size = packed ? packed->size() : 0;
  // Nothing is cut: an item over its cap is not sent at all.
  if (!packed || size > cap || !IsClipboardSizeAllowed(size, host)) {
    WriteLog(1, "CLIPBOARD : %s : Failed due to Compress : Error : %d or Copression size is more than %s : %zu", name,
             packed ? 0 : -1, text_like ? "1mb" : "10mb", size);
    return false;
  }
  // A picture-only copy is announced too: a Windows host adds a picture to the copy it holds, and the
  // announcement is how it knows a new copy began.
  Announce();
  protocol::ClipboardHeader h;
  h.compressed_length = static_cast<uint32_t>(size);
  h.uncompressed_length = static_cast<uint32_t>(bytes.size());
  h.format = format;
  // A failure is the writer's to log: only it knows whether the data or an earlier piece was lost.
  wire_.SendItem(h, *packed);
  return true;
}

int ClipboardMonitor::FormatNumberOffered(const std::vector<ClipFormat>& formats, ClipFormat format) const {
  // Found as the owner offered it, whatever the choice of items left of it.
  return Has(formats, format) ? static_cast<int>(clipboard_->FormatNumber(format)) : 0;
}

void ClipboardMonitor::SendUpdate(const std::vector<ClipFormat>& formats) {
  ClipboardOffer o;
  o.unicode = Has(formats, ClipFormat::kText);
  o.html = Has(formats, ClipFormat::kHtml);
  o.rtf = Has(formats, ClipFormat::kRtf);
  o.bitmap = Has(formats, ClipFormat::kPng) || Has(formats, ClipFormat::kJpeg) || Has(formats, ClipFormat::kBmp);
  o.hdrop = Has(formats, ClipFormat::kUriList);
  if (o.hdrop && !wire_.Allowed(ClipboardKind::kFileDragDrop, false)) {
    WriteLog(1, "CLIPBOARD : Drag and Drop : Blocked.");
    return;
  }
  if ((o.unicode || o.bitmap || o.rtf || o.html) && !wire_.Allowed(ClipboardKind::kContent, true)) {
    WriteLog(1, "CLIPBOARD : Content copy paste : Blocked.");
    return;
  }
  const protocol::HostIdentity host = wire_.Host();
  if (UsesLegacyClipboard(host)) {
    SendClipboardLegacy(o, host);
    return;
  }
  o = ChooseClipboardItems(o, host);
  if (host.os == HostOs::kWindows && o.any()) protocol_announced_ = false;
  WriteLog(1, "CLIPBOARD :  UNICODETEXT : %d, BITMAP : %d, HDROP : %d, RTF : %d, HTML : %d, rtfFormate : %d, htmlFormate : %d",
           o.unicode, o.bitmap, o.hdrop, o.rtf, o.html, FormatNumberOffered(formats, ui::ClipFormat::kRtf),
           FormatNumberOffered(formats, ui::ClipFormat::kHtml));
  // Policy and the choice are logged with no connection too; only the senders need a handler.
  if (!wire_.HasHandler()) return;
  if (o.hdrop) SendFileDropList(o, host);
  if (o.unicode) SendUnicodeText(host);
  if (o.html) SendHtml(host);
  if (o.rtf) SendRtf();
  if (o.bitmap) SendBitmap(formats);
}

void ClipboardMonitor::SendClipboardLegacy(const ClipboardOffer& o, const protocol::HostIdentity& host) {
  std::vector<uint8_t> bytes;
  if (o.unicode && clipboard_->Read(ClipFormat::kText, bytes)) {
    wire_.SendOldText(clipboard::UpToZero(bytes));
  } else if (o.hdrop && host.build >= 740 && clipboard_->Read(ClipFormat::kUriList, bytes)) {
    const std::string list = FileListOf(clipboard::UpToZero(bytes));
    bool marker = false;
    for (const char* m : kCopyMarkers) marker = marker || list.find(m) != std::string::npos;
    if (!list.empty() && !marker) wire_.SendFileList(list);
  }
}

void ClipboardMonitor::SendFileDropList(const ClipboardOffer& o, const protocol::HostIdentity& host) {
  const bool skip = (host.os == HostOs::kMac && host.build < 759) || (host.os == HostOs::kLinux && host.build < 4120);
  std::vector<uint8_t> bytes;
  // Files copied together with a picture go as the picture.
  if (o.bitmap) {
    WriteLog(1, "CLIPBOARD : file list with a picture not sent");
  } else if (skip) {
    WriteLog(1, "CLIPBOARD : file list skipped for this host");
  } else if (clipboard_->Read(ClipFormat::kUriList, bytes)) {
    WriteLog(1, "CLIPBOARD : file list continues");
    const std::string list = FileListOf(clipboard::UpToZero(bytes));
    bool marker = false;
    for (const char* m : kCopyMarkers) marker = marker || list.find(m) != std::string::npos;
    if (!list.empty() && !marker) {
      WriteLog(1, "CLIPBOARD : copy initiated from the viewer");
      wire_.SendFileList(list);
    }
  }
}

void ClipboardMonitor::SendUnicodeText(const protocol::HostIdentity& host) {
  std::vector<uint8_t> bytes;
  if (!clipboard_->Read(ClipFormat::kText, bytes)) {
    WriteLog(1, "CLIPBOARD : Unicode : GetClipboardData failed during CF_UNICODETEXT copy.");
    return;
  }
  const std::string_view text = clipboard::UpToZero(bytes);
  const std::vector<uint8_t> wire = host.os == HostOs::kWindows ? clipboard::Utf8ToUtf16Le(text)
                                                                : std::vector<uint8_t>(text.begin(), text.end());
  SendContentItem("Unicode", static_cast<uint16_t>(protocol::ClipboardFormat::kUnicodeText), wire, 9,
                  protocol::kMaxClipboardTextSend);
}

void ClipboardMonitor::SendHtml(const protocol::HostIdentity& host) {
  std::vector<uint8_t> bytes;
  if (!clipboard_->Read(ClipFormat::kHtml, bytes)) {
    WriteLog(1, "CLIPBOARD : HTML : GetClipboardData failed at HTML Format");
    return;
  }
  const std::string_view html = clipboard::UpToZero(bytes);
  const std::string form = host.os == HostOs::kWindows ? clipboard::CfHtmlWrap(html) : std::string(html);
  SendContentItem("HTML", static_cast<uint16_t>(protocol::ClipboardFormat::kHtml),
                  std::vector<uint8_t>(form.begin(), form.end()), 9, protocol::kMaxClipboardTextSend);
}

void ClipboardMonitor::SendRtf() {
  std::vector<uint8_t> bytes;
  if (!clipboard_->Read(ClipFormat::kRtf, bytes)) {
    WriteLog(1, "CLIPBOARD : RTF : GetClipboardData failed at Rich Text Format");
    return;
  }
  const std::string_view rtf = clipboard::UpToZero(bytes);
  SendContentItem("RTF", static_cast<uint16_t>(protocol::ClipboardFormat::kRtf),
                  std::vector<uint8_t>(rtf.begin(), rtf.end()), -1, protocol::kMaxClipboardTextSend);
}

void ClipboardMonitor::SendBitmap(const std::vector<ClipFormat>& formats) {
  if (print_screen_pressed_.exchange(false)) return;
  std::vector<uint8_t> bytes;
  std::optional<clipboard::RgbPicture> picture;
  for (ClipFormat f : {ClipFormat::kPng, ClipFormat::kJpeg, ClipFormat::kBmp}) {
    if (!picture && Has(formats, f) && clipboard_->Read(f, bytes)) picture = clipboard::DecodePicture(bytes);
  }
  const auto jpeg = picture ? clipboard::EncodeJpeg(*picture) : std::nullopt;
  if (!jpeg) {
    WriteLog(1, "CLIPBOARD : Bitmap : picture could not be read");
    return;
  }
  SendContentItem("Bitmap", static_cast<uint16_t>(protocol::ClipboardFormat::kJpeg), *jpeg, 9,
                  protocol::kMaxClipboardData);
}

void ClipboardMonitor::SetClipboardFromHost(const clipboard::CompressedItem& item, const protocol::HostIdentity& host) {
  const bool windows = host.os == HostOs::kWindows;
  const auto data = windows ? clipboard::Uncompress(item.compressed, item.uncompressed)
                            : clipboard::Inflate(item.compressed, item.uncompressed);
  if (!data) {
    WriteLog(1, "CLIPBOARD : failed to uncompress content , retun error : %d", -3);
    return;
  }
  if (!wire_.Allowed(ClipboardKind::kContent, false)) {
    WriteLog(1, "CLIPBOARD : Content copy paste : Blocked.");
    return;
  }
  using F = protocol::ClipboardFormat;
  const auto format = static_cast<F>(item.format);
  std::lock_guard<std::mutex> lock(received_mu_);
  // From a Windows host only the text item starts a new clipboard; its other items join it.
  if (!windows || format == F::kText || format == F::kUnicodeText) received_.clear();
  switch (format) {
    case F::kText:
    case F::kUnicodeText: {
      const std::string text = windows ? clipboard::Utf16LeToUtf8(*data) : std::string(clipboard::UpToZero(*data));
      received_[ClipFormat::kText] = std::vector<uint8_t>(text.begin(), text.end());
      break;
    }
    case F::kPicture:
    case F::kJpeg: {
      const auto picture = clipboard::DecodePicture(*data);
      const auto png = picture ? clipboard::EncodePng(*picture) : std::nullopt;
      if (!png) {
        WriteLog(1, "CLIPBOARD : Bitmap : CImage load failed.");
        return;
      }
      received_[ClipFormat::kPng] = *png;
      break;
    }
    case F::kRtf:
    case F::kHtml: {
      std::string text(clipboard::UpToZero(*data));
      if (format == F::kHtml && windows) {
        if (auto html = clipboard::CfHtmlUnwrap(text)) text = *html;
      }
      if (host.os != HostOs::kWindows && host.os != HostOs::kLinux) {
        std::string crlf;
        for (char c : text) {
          if (c == '\n') crlf.push_back('\r');
          crlf.push_back(c);
        }
        text.swap(crlf);
      }
      received_[format == F::kHtml ? ClipFormat::kHtml : ClipFormat::kRtf] =
          std::vector<uint8_t>(text.begin(), text.end());
      break;
    }
    default:
      return;
  }
  if (clipboard_->Set(received_)) {
    written_ = true;
    return;
  }
  // Another program holds the clipboard: each kind's setter names it, the text one with the code of a
  // clipboard held elsewhere.
  constexpr int kClipboardHeldElsewhere = 5;
  switch (format) {
    case F::kText:
    case F::kUnicodeText:
      WriteLog(1, "CLIPBOARD : Unicode : Unable to open clipboard.");
      WriteLog(1, windows ? "CLIPBOARD : WIN SetClipUnicodeText : ZAV_CF_UNICODETEXT : retrun : %d"
                          : "CLIPBOARD : MAC|LIUX SetClipUnicodeText : ZAV_CF_UNICODETEXT : retrun : %d",
               kClipboardHeldElsewhere);
      break;
    case F::kPicture:
    case F::kJpeg:
      WriteLog(1, "CLIPBOARD : Bitmap : Unable to open clipboard.");
      break;
    default:
      WriteLog(1, "CLIPBOARD : Text : Unable to open clipboard.");
      break;
  }
}

void ClipboardMonitor::OnHostClipboardText(const std::string& text) {
  std::lock_guard<std::mutex> lock(received_mu_);
  received_.clear();
  received_[ClipFormat::kText] = std::vector<uint8_t>(text.begin(), text.end());
  if (clipboard_->Set(received_))
    written_ = true;
  else
    WriteLog(1, "CLIPBOARD : failed to Update clipboard.");
}

bool ClipboardMonitor::ClearIfWritten() {
  std::lock_guard<std::mutex> lock(received_mu_);
  if (!written_) return false;
  received_.clear();
  written_ = false;
  return clipboard_->Empty();
}

void ClipboardMonitor::EmptyLocalClipboard() {
  std::lock_guard<std::mutex> lock(received_mu_);
  received_.clear();
  if (!clipboard_->Empty()) WriteLog(1, "CLIPBOARD : EmptyClipboard extended error : %d", 0);
}

void ClipboardMonitor::OnHostFilesCopied(const std::string& paths) {
  if (host_files_handler_) host_files_handler_(paths);
}

void ClipboardMonitor::OfferHostFiles(std::function<void()> on_paste) {
  std::lock_guard<std::mutex> lock(received_mu_);
  received_.clear();
  auto render = [this, on_paste = std::move(on_paste)](ClipFormat) {
    std::lock_guard<std::mutex> l(mu_);
    if (!paste_job_) paste_job_ = on_paste;
    cv_.notify_all();
    // The files come through the paste helper, not through the clipboard.
    return std::vector<uint8_t>{};
  };
  clipboard_->Set({}, {ClipFormat::kUriList}, std::move(render));
}

}  // namespace viewer
