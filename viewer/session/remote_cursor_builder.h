#pragma once
// The viewer's end of message 59: each shape the host sends is turned into a cursor on a short-lived
// builder thread (scaled to the local cursor size where the display needs it) and handed to the session,
// which shows it over its window. A shape that cannot be built sends the session back to its default
// cursor. Builders end before the builder goes.
#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/ui/ui_thread.h"
#include "viewer/ports/host_message_writer.h"
#include "common/cursor/cursor_scaler.h"
#include "common/cursor/icon_file.h"
#include "common/protocol/host_message_reader.h"
#include "platform/ui/ui_backend.h"

namespace viewer {

class ScreenUpdateSink;

class RemoteCursorBuilder {
 public:
  struct Built {
    cursor::ArgbPicture picture;
    int hot_x = 0, hot_y = 0;
  };
  using DragMetrics = CursorDragMetrics;

  RemoteCursorBuilder() = default;
  ~RemoteCursorBuilder();
  RemoteCursorBuilder(const RemoteCursorBuilder&) = delete;
  RemoteCursorBuilder& operator=(const RemoteCursorBuilder&) = delete;

  void InitRemoteCursorMetrics(const ui::CursorMetrics& metrics);
  // One message 59 as a listener read it: kept, and a builder started that hands the cursor to `sink`
  // (none in view-only mode).
  void OnCursorMessage(const protocol::HostMessage& message, ScreenUpdateSink* sink);
  // The picture a message describes, scaled as the local cursor size asks; nothing when no cursor can
  // be made of it.
  std::optional<Built> BuildCursor(const protocol::CursorShapeHeader& header, std::span<const uint8_t> colour,
                                   std::span<const uint8_t> mask);
  // Local files dragged over the viewer's window.
  void SetDragOver(bool over) { drag_over_ = over; }
  DragMetrics drag_metrics();
  // Waits for every builder.
  void JoinBuilders();

 private:
  struct Builder {
    ui::WorkerThread thread;
    std::atomic<bool> done{false};
  };
  // The builder thread's body: builds the kept shape and hands it to the session.
  void processcursorImage(ScreenUpdateSink* sink);
  bool CreateCursorScaler(int width, int height, int cx, int cy) { return scaler_.Prepare(width, height, cx, cy); }
  bool ScaleCursorBits(std::span<const uint8_t> bits, std::vector<uint8_t>& scaled) { return scaler_.Scale(bits, scaled); }
  void FreeCursorScaler() { scaler_.Free(); }
  void LogOnce(std::atomic<bool>& flag, const char* line);

  std::mutex cursor_mutex_;  // the received shape, and each build
  protocol::CursorShapeHeader header_;
  protocol::Bytes colour_bits_, mask_bits_;
  ui::CursorMetrics metrics_;
  int last_scaler_size_ = 0;
  cursor::CursorScaler scaler_;
  std::atomic<bool> drag_over_{false};
  DragMetrics drag_;
  std::atomic<bool> logged_colour_{false}, logged_failure_{false};

  std::mutex builders_mu_;
  std::list<Builder> builders_;
};

}  // namespace viewer
