#include "viewer/session/remote_cursor_builder.h"

#include <cstring>

#include "base/logger.h"
#include "common/cursor/cursor_pictures.h"
#include "common/protocol/protocol_limits.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui.h"
#include "viewer/ports/screen_update_sink.h"

namespace viewer {

using base::WriteLog;

namespace {
constexpr int kIconSize = 32;  // the size the icon-file image is chosen for
}

RemoteCursorBuilder::~RemoteCursorBuilder() { JoinBuilders(); }

void RemoteCursorBuilder::InitRemoteCursorMetrics(const ui::CursorMetrics& m) {
  std::lock_guard<std::mutex> g(cursor_mutex_);
  metrics_ = m;
  last_scaler_size_ = 0;
  WriteLog(1, "RemoteCursor : Monitor supports %s, Mask_W : %d & Mask_H : %d, Color_W : %d & Color_H : %d, "
              "SystemMetrics X : %d & Y : %d", m.wide && m.tall ? "4K" : "2K", m.cursor_size, m.cursor_size,
           m.cursor_size, m.cursor_size, m.cursor_size, m.cursor_size);
}

void RemoteCursorBuilder::LogOnce(std::atomic<bool>& flag, const char* line) {
  if (!flag.exchange(true)) WriteLog(1, "%s", line);
}

RemoteCursorBuilder::DragMetrics RemoteCursorBuilder::drag_metrics() {
  std::lock_guard<std::mutex> g(cursor_mutex_);
  return drag_;
}

void RemoteCursorBuilder::OnCursorMessage(const protocol::HostMessage& m, ScreenUpdateSink* sink) {
  {
    std::lock_guard<std::mutex> g(cursor_mutex_);
    header_ = m.cursor.value_or(protocol::CursorShapeHeader{});
    colour_bits_ = m.colour_bits;
    mask_bits_ = m.data;
  }
  std::lock_guard<std::mutex> g(builders_mu_);
  for (auto it = builders_.begin(); it != builders_.end();) {
    if (it->done.load()) {
      it->thread.join();
      it = builders_.erase(it);
    } else {
      ++it;
    }
  }
  Builder& b = builders_.emplace_back();
  b.thread = ui::WorkerThread([this, sink, &b] {
    processcursorImage(sink);
    b.done = true;
  });
}

void RemoteCursorBuilder::JoinBuilders() {
  std::list<Builder> all;
  {
    std::lock_guard<std::mutex> g(builders_mu_);
    all.splice(all.end(), builders_);
  }
  for (Builder& b : all) b.thread.join();
}

std::optional<RemoteCursorBuilder::Built> RemoteCursorBuilder::BuildCursor(const protocol::CursorShapeHeader& h,
                                                                          std::span<const uint8_t> colour,
                                                                          std::span<const uint8_t> mask) {
  Built out;
  out.hot_x = h.hotspot_x;
  out.hot_y = h.hotspot_y;
  if (h.kind == protocol::CursorShapeHeader::kKindColour) {
    int w = h.width, ht = h.height;
    const size_t need = static_cast<size_t>(w) * static_cast<size_t>(ht) * 4;
    // The blocks fill buffers of the host's block size that start zeroed: what a block leaves out
    // reads as 0, and only a picture larger than those buffers is no cursor.
    if (w == 0 || ht == 0 || need > protocol::kMaxCursorBits) {
      LogOnce(logged_colour_, "RemoteCursor : Color bitmap NULL");
      return std::nullopt;
    }
    std::vector<uint8_t> c(colour.begin(), colour.end()), mk(mask.begin(), mask.end());
    const int cx = metrics_.cursor_size, cy = metrics_.cursor_size;
    if (cursor::IsCursorScalingRequired(metrics_.wide, metrics_.tall, cx, cy, w, ht)) {
      if (!CreateCursorScaler(w, ht, cx, cy)) {
        metrics_.wide = metrics_.tall = false;
        FreeCursorScaler();
        WriteLog(1, "RemoteCursor : CreateContext Failed :: No Scalling :: Moving to regular flow.");
      } else {
        if (cx + cy != last_scaler_size_) {
          WriteLog(1, "RemoteCursor : Screen DPI changed form %d to %d", last_scaler_size_ / 2, (cx + cy) / 2);
          last_scaler_size_ = cx + cy;
        }
        out.hot_x = cursor::ScaleCursorHotspot(cx, out.hot_x);
        out.hot_y = cursor::ScaleCursorHotspot(cy, out.hot_y);
        std::vector<uint8_t> sc, sm;
        const bool ok = ScaleCursorBits(c, sc) & ScaleCursorBits(mk, sm);
        c = std::move(sc);
        mk = std::move(sm);
        w = cx;
        ht = cy;
        if (!ok) {
          metrics_.wide = metrics_.tall = false;
          FreeCursorScaler();
          WriteLog(1, "RemoteCursor : CursorScaling Failed :: No Scalling :: Moving to regular flow.");
        }
      }
    }
    {
      DragMetrics none;
      drag_ = none;
    }
    out.picture = cursor::ToArgb(w, ht, h.mask_only, c, mk);
    return out;
  }
  if (h.kind == 4 || h.kind == 5) {
    auto icon = cursor::ParseIconFile(mask, kIconSize);
    if (!icon) {
      WriteLog(1, "RemoteCursor : CreateIconFromResourceEx :  Failde");
      return std::nullopt;
    }
    if (drag_over_.load()) drag_ = DragMetrics{h.width, h.height, h.hotspot_x, h.hotspot_y};
    out.picture = std::move(*icon);
    return out;
  }
  return std::nullopt;
}

void RemoteCursorBuilder::processcursorImage(ScreenUpdateSink* sink) {
  ui::HCURSOR cursor = nullptr;
  {
    std::lock_guard<std::mutex> g(cursor_mutex_);
    if (auto built = BuildCursor(header_, colour_bits_, mask_bits_)) {
      ui::Surface picture(built->picture.width, built->picture.height);
      if (!picture.empty()) {
        std::memcpy(picture.bits(), built->picture.argb.data(), built->picture.argb.size() * 4);
        cursor = ui::CreateCursorFromPicture(picture, ui::POINT{built->hot_x, built->hot_y});
      }
      // One flag for both creation-failure lines: whichever comes first is the one written.
      if (!cursor && header_.kind == protocol::CursorShapeHeader::kKindColour)
        LogOnce(logged_failure_, "Exception : RemoteCursor : CreateIcon failde.");
    }
    if (!cursor) {
      LogOnce(logged_failure_, "RemoteCursor : HCURSOR creation failed");
      drag_ = DragMetrics{};
    }
  }
  // A cursor the session does not take is not kept.
  if (sink && !sink->IsViewOnlyPolicy()) {
    sink->SetRemoteCursorShape(cursor != nullptr, cursor);
  } else if (cursor) {
    ui::DestroyCursor(cursor);
  }
}

}  // namespace viewer
