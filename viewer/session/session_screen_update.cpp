#include "viewer/session/session_screen_update.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "base/ini.h"
#include "base/logger.h"
#include "platform/ui/message_box.h"
#include "platform/ui/ui_constants.h"

namespace viewer {

// On no window of the session's: the picture thread asks, and the session's windows belong to its UI thread.
void SessionScreenUpdate::ShowSessionFailure(const std::string& text) {
  ui::MessageBox(nullptr, text, "Zovizuvo", ui::MB_OK | ui::MB_TOPMOST | ui::MB_ICONERROR);
}

void SessionScreenUpdate::UpdateVideoBitmap(const AVFrame& bgra, int byte_count, int line_size) {
  s_.UpdateVideoBitmap(bgra.data[0], static_cast<size_t>(byte_count), line_size, true);
}

void SessionScreenUpdate::UpdateVideoBitmapRows(BgraRowSource& rows) {
  if (bitmap_rows_) {
    bitmap_rows_->UpdateVideoBitmapRows(rows);
    return;
  }
  if (const zvff::FramePtr whole = WholeBgraPicture(rows))
    UpdateVideoBitmap(*whole, whole->linesize[0] * whole->height, whole->linesize[0]);
}

// The session's slots take frames as the product passes them; they only read them.
void SessionScreenUpdate::RenderFrame(const AVFrame& frame, int byte_count) {
  s_.RenderFrame(const_cast<AVFrame*>(&frame), static_cast<size_t>(byte_count), false);
}

void SessionScreenUpdate::RenderToAllMonitorWindows(const AVFrame& frame) {
  s_.RenderToAllMonitorWindows(const_cast<AVFrame*>(&frame));
}

void SessionScreenUpdate::OnSessionIdReceived(const std::string& session_id) {
  s_.GetIniPath(session_id);
}

void SessionScreenUpdate::OpenFileTransferWindow() {
  if (FileTransferRoute* r = ft_route_.load()) r->OpenFileTransferWindow();
  else WriteLog(1, "PROTOCOL : open file transfer window requested without a file-transfer route");
}

void SessionScreenUpdate::SendFileTransferPacketMessage(const protocol::HostMessage& message) {
  if (FileTransferRoute* r = ft_route_.load()) r->OnFileTransferMessage(message);
  else WriteLog(1, "FILE_TRANSFER : message 7 of %zu bytes without a file-transfer route", message.data.size());
}

StreamParameters SessionScreenUpdate::PlayerParameters(int width, int height, const std::array<int32_t, 8>& p) {
  StreamParameters s;
  s.width = width;
  s.height = height;
  s.p = {p[6], p[7], p[0], p[1], p[3], p[2], p[5], p[4]};
  return s;
}

}  // namespace viewer
