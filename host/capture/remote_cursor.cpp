#include "host/capture/remote_cursor.h"

#include <algorithm>
#include <cstring>

#include "base/logger.h"
#include "host/capture/system_cursor_icons.h"
#include "platform/display/display.h"

namespace host {

using base::WriteLog;
using cursor::CursorShapeMessage;
using cursor::WindowsCursorPicture;

namespace {

constexpr int kScaledSide = 32;
constexpr int kHookWaitMs = 500;

// The system arrow as an icon file (kind 4 or 5).
CursorShapeMessage ArrowIcon(uint8_t kind) {
  CursorShapeMessage m;
  m.first = SystemCursorIconFile(106);
  m.record.kind = kind;
  m.record.byte1 = kind == cursor::kKindIconWindows ? 1 : 0;
  m.record.width = m.record.height = kScaledSide;
  m.record.first_length = static_cast<uint32_t>(m.first.size());
  return m;
}

}  // namespace

RemoteCursor::Thread RemoteCursor::ChooseThread(int viewer_type, int sync_mode, bool wide, bool tall) {
  if (sync_mode != 1 && sync_mode != 2) {
    WriteLog(0, "RemoteCursor : SetCursor status NOT received , Viewer Type %d", viewer_type);
    return Thread::kNone;
  }
  if (sync_mode == 1 && wide && tall) {
    WriteLog(0, "RemoteCursor :: RemoteCursor thread not started [%d] due to monitor supports 4K", sync_mode);
    return Thread::kNone;
  }
  if (viewer_type == 11 || viewer_type == 6) {
    WriteLog(0, "RemoteCursor : WIN : Mouse capture thread started, Viewer Type %d", viewer_type);
    return Thread::kWindows;
  }
  if (viewer_type >= 12 && viewer_type <= 16) {
    WriteLog(0, "RemoteCursor : Cross Platform MACCursor|WEBCursor|IOSCursor|ANDRIODCursor : Mouse capture thread "
                "started, Viewer Type %d", viewer_type);
    return Thread::kCrossPlatform;
  }
  WriteLog(0, "RemoteCursor :: RemoteCursor thread not started due to Viewer Type : %d", viewer_type);
  return Thread::kNone;
}

CursorMetrics RemoteCursor::InitCursorMetrics(platform::ICursorWatch* watch) {
  CursorMetrics m;
  display::DisplayTopology topology;
  if (auto* system = display::GetDisplaySystem(); system && system->GetTopology(topology)) {
    for (const auto& monitor : topology.monitors) {
      if (!monitor.primary && topology.monitors.size() > 1) continue;
      for (const auto& mode : monitor.modes) {
        m.wide |= mode.width > 1920;
        m.tall |= mode.height > 1080;
      }
      break;
    }
  }
  if (watch) m.system_width = m.system_height = watch->SystemCursorSize();
  WriteLog(0, "RemoteCursor : Monitor supports %s, Mask_W : %d & Mask_H : %d, Color_W : %d & Color_H : %d, "
              "SystemMetrics X : %d & Y : %d", m.wide && m.tall ? "4K" : "2K", kScaledSide, kScaledSide, kScaledSide,
           kScaledSide, m.system_width, m.system_height);
  return m;
}

RemoteCursor::RemoteCursor(platform::ICursorWatch& watch, int sync_mode, CursorMetrics metrics)
    : watch_(watch), sync_mode_(sync_mode), metrics_(metrics) {}

RemoteCursor::~RemoteCursor() { Stop(); }

void RemoteCursor::Start(Thread kind, std::function<int()> frame_sleep_ms) {
  if (kind == Thread::kNone || cursor_thread_.joinable()) return;
  hook_thread_ = std::thread(&RemoteCursor::HookThread, this);
  cursor_thread_ = std::thread([this, kind, sleep = std::move(frame_sleep_ms)] {
    while (!stop_.load()) {
      CursorThread(kind);
      ++rounds_;
      if (stop_.load()) break;
      // Nothing is sent before the hook's next notice, so the thread sleeps until it comes; only a read
      // that failed is tried again after the frame pause.
      if (changed_.load()) stop_event_.Wait(sleep ? sleep() : 10);
      else notice_event_.Wait(kHookWaitMs);
    }
  });
}

void RemoteCursor::Stop() {
  stop_ = true;
  stop_event_.Set();
  notice_event_.Set();
  watch_.Wake();
  // A wake can come just before the hook starts waiting; its wait's time-out ends it at worst.
  for (std::thread* t : {&hook_thread_, &cursor_thread_})
    if (t->joinable()) t->join();
}

std::optional<CursorShapeMessage> RemoteCursor::TakePending() {
  std::lock_guard<std::mutex> g(pending_mu_);
  std::optional<CursorShapeMessage> out = std::move(pending_);
  pending_.reset();
  return out;
}

std::optional<cursor::CursorShapeRecord> RemoteCursor::PeekPending() {
  std::lock_guard<std::mutex> g(pending_mu_);
  if (!pending_) return std::nullopt;
  return pending_->record;
}

void RemoteCursor::Queue(CursorShapeMessage message) {
  std::lock_guard<std::mutex> g(pending_mu_);
  pending_ = std::move(message);
}

void RemoteCursor::HookThread() {
  while (!stop_.load()) {
    uint32_t serial = 0;
    if (watch_.WaitForChange(kHookWaitMs, serial)) {
      latest_serial_ = serial;
      changed_ = true;
      notice_event_.Set();
    }
  }
}

// One round: nothing but two atomic reads unless the shape changed. Returns to the caller's pause.
void RemoteCursor::CursorThread(Thread kind) {
  while (!stop_.load()) {
    // The serial of the last notice, not the image's: the notice may come after the image was read.
    const uint32_t notified = latest_serial_.load();
    if (!changed_.load() && notified == last_sent_) return;
    changed_ = false;
    last_sent_ = notified;
    // The notice of a shape already read (the first round reads the shape there is) reads nothing.
    if (notified != 0 && notified == last_image_serial_) return;
    platform::CursorPicture shape;
    if (!watch_.GetShape(shape)) {
      // Seen on Xvfb under load: XFixes answered no image just after a change. The notice is not
      // spent on it; the next round reads again, or the viewer would keep the old shape until the
      // cursor changes once more.
      if (log_read_failure_) {
        WriteLog(0, "Exception : RemoteCursor : GetHIconInfo : GetIconInfoEx creation failed");
        log_read_failure_ = false;
      }
      changed_ = true;
      return;
    }
    last_image_serial_ = shape.image.serial;
    const auto& img = shape.image;
    if (img.width <= 0 || img.height <= 0) return;
    WindowsCursorPicture picture = cursor::FromXCursor(img.width, img.height, img.argb);
    std::optional<CursorShapeMessage> m =
        kind == Thread::kWindows
            ? BuildWindowsMessage(std::move(picture), img.hot_x, img.hot_y)
            : BuildCrossPlatformMessage(std::move(picture), img.hot_x, img.hot_y, SystemCursorIdForName(shape.name));
    if (!m) return;
    Queue(std::move(*m));
    // A new shape goes on to the next round at once, as a change may have come meanwhile.
  }
}

void RemoteCursor::ScaleIfNeeded(WindowsCursorPicture& p, int& hot_x, int& hot_y) {
  const int height = p.has_colour ? p.height : p.height / 2;
  if (!cursor::NeedsCursorScaling(metrics_.wide, metrics_.tall, metrics_.system_width, metrics_.system_height, p.width,
                                  height))
    return;
  if (!scaler_.Prepare(p.width, height, kScaledSide, kScaledSide)) {
    metrics_.wide = metrics_.tall = false;
    scaler_.Free();
    WriteLog(0, "Exception : RemoteCursor : CreateContext Failed :: No Scalling :: Moving to regular flow.");
    return;
  }
  hot_x = cursor::ScaleHotspot(metrics_.system_width, hot_x);
  hot_y = cursor::ScaleHotspot(metrics_.system_height, hot_y);
  const size_t half = static_cast<size_t>(p.width) * height * 4;
  std::vector<uint8_t> first, second;
  bool ok;
  if (p.has_colour) {
    ok = scaler_.Scale(p.mask, first) & scaler_.Scale(p.colour, second);
    p.mask = std::move(first);
    p.colour = std::move(second);
    p.height = kScaledSide;
  } else {
    std::vector<uint8_t> and_half(p.mask.begin(), p.mask.begin() + std::min(half, p.mask.size()));
    std::vector<uint8_t> xor_half(p.mask.begin() + std::min(half, p.mask.size()), p.mask.end());
    ok = scaler_.Scale(and_half, first) & scaler_.Scale(xor_half, second);
    p.mask = std::move(first);
    p.mask.insert(p.mask.end(), second.begin(), second.end());
    p.height = 2 * kScaledSide;
  }
  p.width = kScaledSide;
  if (!ok) {
    metrics_.wide = metrics_.tall = false;
    scaler_.Free();
    WriteLog(0, "Exception : RemoteCursor : CursorScaling Failed :: No Scalling :: Moving to regular flow.");
  }
}

std::optional<CursorShapeMessage> RemoteCursor::BuildWindowsMessage(WindowsCursorPicture p, int hot_x, int hot_y) {
  const int height = p.has_colour ? p.height : p.height / 2;
  const size_t block = static_cast<size_t>(p.width) * static_cast<size_t>(height) * 4;
  if (p.width <= 0 || height <= 0) return std::nullopt;
  if (block > cursor::kMaxCursorBlock) {
    CursorShapeMessage arrow = ArrowIcon(cursor::kKindIconWindows);
    arrow.record.byte10 = 1;
    return arrow;
  }
  ScaleIfNeeded(p, hot_x, hot_y);
  CursorShapeMessage m;
  const size_t scaled_block = static_cast<size_t>(p.width) * (p.has_colour ? p.height : p.height / 2) * 4;
  if (p.has_colour) {
    m.first = std::move(p.mask);
    m.second = std::move(p.colour);
  } else {
    // A monochrome cursor: the AND half is the mask, the XOR half stands in the colour's place.
    m.first.assign(p.mask.begin(), p.mask.begin() + std::min(scaled_block, p.mask.size()));
    m.second.assign(p.mask.begin() + std::min(scaled_block, p.mask.size()), p.mask.end());
  }
  m.first.resize(scaled_block);
  m.second.resize(scaled_block);
  auto& r = m.record;
  r.kind = cursor::kKindPixels;
  r.byte1 = 0;
  r.hotspot_x = static_cast<uint16_t>(hot_x);
  r.hotspot_y = static_cast<uint16_t>(hot_y);
  r.width = static_cast<uint16_t>(p.width);
  r.height = static_cast<uint16_t>(p.has_colour ? p.height : p.height / 2);
  r.byte10 = 1;  // the mask's plane count
  r.first_length = static_cast<uint32_t>(m.first.size());
  r.second_length = static_cast<uint32_t>(m.second.size());
  return m;
}

std::optional<CursorShapeMessage> RemoteCursor::BuildCrossPlatformMessage(WindowsCursorPicture p, int hot_x, int hot_y,
                                                                          int system_cursor_id) {
  if (const SystemCursorIcon* row = FindSystemCursor(system_cursor_id)) {
    p = SystemCursorPicture(row->icon_id);
    hot_x = row->hotspot_x;
    hot_y = row->hotspot_y;
  }
  if (p.width <= 0 || p.height <= 0) return std::nullopt;
  ScaleIfNeeded(p, hot_x, hot_y);
  if (!p.has_colour) {
    const size_t half = static_cast<size_t>(p.width) * static_cast<size_t>(p.height / 2) * 4;
    const std::span<const uint8_t> all(p.mask);
    const auto and_half = all.first(std::min(half, all.size()));
    const auto xor_half = all.subspan(and_half.size());
    bool and_white = false, and_ok = false, xor_white = false, xor_ok = false;
    cursor::CheckBitmapColours(and_half, and_white, and_ok);
    cursor::CheckBitmapColours(xor_half, xor_white, xor_ok);
    if (and_ok && xor_ok) {
      // Neither half mixes black and white: nothing a viewer could draw, so the arrow goes instead.
      CursorShapeMessage arrow = ArrowIcon(cursor::kKindIconOther);
      arrow.record.byte10 = sync_mode_ == 2 ? (session_locked_.load() ? 2 : 0) : 1;
      return arrow;
    }
    // A monochrome cursor becomes the picture its AND and XOR halves draw (inverted pixels black).
    const cursor::ArgbPicture argb = cursor::ToArgb(p.width, p.height, true, {}, p.mask);
    std::vector<uint32_t> premultiplied(argb.argb);
    for (uint32_t& v : premultiplied) if ((v >> 24) == 0) v = 0;
    p = cursor::FromXCursor(argb.width, argb.height, premultiplied);
  } else {
    bool white = false, ok = false;
    cursor::CheckBitmapColours(p.mask, white, ok);
    // White in the mask and no black: a cursor drawn only by inversion, which an icon cannot do. It
    // is made visible with black and white swapped; the inverting pixels are opaque, the rest stays
    // transparent. An X cursor with no inverting pixel under such a mask is a hidden (blank) cursor,
    // which stays blank rather than turning into a white square.
    bool inverts_any = false;
    std::vector<bool> inverts(p.colour.size() / 4);
    for (size_t i = 0; i < inverts.size(); ++i) inverts_any |= (inverts[i] = cursor::IsWhite(&p.colour[i * 4]));
    if (white && ok && inverts_any) {
      using cursor::kRgbBlack, cursor::kRgbBlue, cursor::kRgbWhite;
      p.colour = cursor::ReplaceBitmapColour(
          cursor::ReplaceBitmapColour(cursor::ReplaceBitmapColour(p.colour, kRgbWhite, kRgbBlue), kRgbBlack, kRgbWhite),
          kRgbBlue, kRgbBlack);
      p.mask = cursor::ReplaceBitmapColour(p.mask, kRgbWhite, kRgbBlack);
      for (size_t i = 0; i < inverts.size(); ++i) {
        if (inverts[i])
          p.colour[i * 4 + 3] = 0xFF;
        else
          std::memset(&p.colour[i * 4], 0, 4);  // premultiplied on the viewer's side: transparent is zero
      }
    }
  }
  cursor::DibBitmap colour, mask;
  cursor::ToIconBitmaps(p, colour, mask);
  CursorShapeMessage m;
  m.first = cursor::BuildIconFile(colour, mask);
  if (m.first.size() > cursor::kMaxCursorBlock) {
    m = ArrowIcon(cursor::kKindIconOther);
    hot_x = hot_y = 0;
    p.width = p.height = kScaledSide;
    system_cursor_id = kCursorArrow;
  }
  auto& r = m.record;
  r.kind = cursor::kKindIconOther;
  r.byte1 = 0;
  r.hotspot_x = static_cast<uint16_t>(hot_x);
  r.hotspot_y = static_cast<uint16_t>(hot_y);
  r.width = static_cast<uint16_t>(p.width);
  r.height = static_cast<uint16_t>(p.height);
  r.byte10 = sync_mode_ == 2 ? ((system_cursor_id == kCursorIBeam || session_locked_.load()) ? 2 : 0) : 1;
  r.first_length = static_cast<uint32_t>(m.first.size());
  r.second_length = 0;
  return m;
}

}  // namespace host
