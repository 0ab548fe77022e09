#include "peers/session-service/host_clipboard_agent.h"

#include <algorithm>

#include "base/logger.h"
#include "common/clipboard/clipboard_codec.h"
#include "common/clipboard/clipboard_picture.h"
#include "common/protocol/protocol_limits.h"

namespace session_service {

using protocol::ClipboardFormat;
using ui::ClipFormat;

HostClipboardAgent::HostClipboardAgent(std::unique_ptr<ui::Clipboard> clipboard, ViewerWriter to_viewer)
    : clipboard_(std::move(clipboard)), to_viewer_(std::move(to_viewer)) {
  clipboard_->SetChangeHandler([this] { SendHostClipboard(); });
}

HostClipboardAgent::~HostClipboardAgent() { clipboard_->SetChangeHandler(nullptr); }

bool HostClipboardAgent::TakeViewerMessage(const ViewerMessage& message) {
  if (message.type == 204) {  // a new copy: the following 112 bodies are its items, compressed
    std::lock_guard<std::mutex> lock(mu_);
    new_copy_ = true;
    return true;
  }
  if (message.type != 112) return false;
  // Only a 112 the reader took whole carries its item: its bounds were checked there.
  if (!message.clipboard) return true;
  const protocol::ClipboardHeader* header = &message.clipboard->header;
  const auto bytes = clipboard::Uncompress(message.ClipboardData(), header->uncompressed_length);
  if (!bytes) {
    WriteLog(1, "SERVICE : clipboard item from the viewer could not be uncompressed");
    return true;
  }
  std::lock_guard<std::mutex> lock(mu_);
  const auto format = static_cast<ClipboardFormat>(header->format);
  // The items after one announcement are one copy; what an earlier copy left is no longer offered.
  if (new_copy_ || format == ClipboardFormat::kUnicodeText || format == ClipboardFormat::kText) {
    received_.clear();
    new_copy_ = false;
  }
  switch (format) {
    case ClipboardFormat::kText:
    case ClipboardFormat::kUnicodeText: {
      const std::string text = clipboard::Utf16LeToUtf8(*bytes);
      received_[ClipFormat::kText] = std::vector<uint8_t>(text.begin(), text.end());
      break;
    }
    case ClipboardFormat::kHtml: {
      const std::string cf(clipboard::UpToZero(*bytes));
      const std::string html = clipboard::CfHtmlUnwrap(cf).value_or(cf);
      received_[ClipFormat::kHtml] = std::vector<uint8_t>(html.begin(), html.end());
      break;
    }
    case ClipboardFormat::kRtf: {
      const std::string_view rtf = clipboard::UpToZero(*bytes);
      received_[ClipFormat::kRtf] = std::vector<uint8_t>(rtf.begin(), rtf.end());
      break;
    }
    case ClipboardFormat::kPicture:
    case ClipboardFormat::kJpeg: {
      const auto picture = clipboard::DecodePicture(*bytes);
      const auto png = picture ? clipboard::EncodePng(*picture) : std::nullopt;
      if (!png) {
        WriteLog(1, "SERVICE : clipboard picture from the viewer could not be read");
        return true;
      }
      received_[ClipFormat::kPng] = *png;
      break;
    }
    default:
      return true;
  }
  if (!clipboard_->Set(received_)) WriteLog(1, "SERVICE : host clipboard could not be set");
  return true;
}

std::vector<protocol::Bytes> HostClipboardAgent::ItemMessages(uint16_t format, const std::vector<uint8_t>& bytes,
                                                              size_t cap) {
  const auto packed = clipboard::Compress(bytes, 9);
  if (!packed || packed->size() > cap) {
    WriteLog(1, "SERVICE : host clipboard item %u not sent, %zu bytes packed", format, packed ? packed->size() : 0);
    return {};
  }
  const auto size = static_cast<uint32_t>(bytes.size());
  if (packed->size() <= kChunkSize) return {clipboard::NewFormMessage(111, format, *packed, size)};
  return clipboard::ChunkedMessages(111, format, *packed, size, kChunkSize);
}

void HostClipboardAgent::SendHostClipboard() {
  const std::vector<ClipFormat> formats = clipboard_->Formats();
  auto has = [&](ClipFormat f) { return std::find(formats.begin(), formats.end(), f) != formats.end(); };
  std::vector<std::vector<protocol::Bytes>> items;
  auto add = [&](std::vector<protocol::Bytes> messages) {
    if (!messages.empty()) items.push_back(std::move(messages));
  };
  std::vector<uint8_t> bytes;
  if (has(ClipFormat::kText) && clipboard_->Read(ClipFormat::kText, bytes))
    add(ItemMessages(static_cast<uint16_t>(ClipboardFormat::kUnicodeText),
                     clipboard::Utf8ToUtf16Le(clipboard::UpToZero(bytes)), protocol::kMaxClipboardTextSend));
  if (has(ClipFormat::kHtml) && clipboard_->Read(ClipFormat::kHtml, bytes)) {
    const std::string cf = clipboard::CfHtmlWrap(clipboard::UpToZero(bytes));
    add(ItemMessages(static_cast<uint16_t>(ClipboardFormat::kHtml), std::vector<uint8_t>(cf.begin(), cf.end()),
                     protocol::kMaxClipboardTextSend));
  }
  if (has(ClipFormat::kRtf) && clipboard_->Read(ClipFormat::kRtf, bytes)) {
    const std::string_view rtf = clipboard::UpToZero(bytes);
    add(ItemMessages(static_cast<uint16_t>(ClipboardFormat::kRtf), std::vector<uint8_t>(rtf.begin(), rtf.end()),
                     protocol::kMaxClipboardTextSend));
  }
  for (ClipFormat f : {ClipFormat::kPng, ClipFormat::kJpeg, ClipFormat::kBmp}) {
    if (!has(f) || !clipboard_->Read(f, bytes)) continue;
    const auto picture = clipboard::DecodePicture(bytes);
    const auto jpeg = picture ? clipboard::EncodeJpeg(*picture) : std::nullopt;
    if (jpeg) add(ItemMessages(static_cast<uint16_t>(ClipboardFormat::kJpeg), *jpeg, protocol::kMaxClipboardData));
    break;
  }
  if (items.empty()) return;
  // A Windows viewer adds a host's HTML, RTF and picture items to what its clipboard holds, so the
  // change itself (203) goes first: the new copy replaces every format of the old one.
  items.front().insert(items.front().begin(), protocol::Bytes{kHostClipboardChanged});
  for (const auto& item : items) to_viewer_(item);
}

}  // namespace session_service
