#include "peers/demo-desktop/demo_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "peers/demo-desktop/scene_drawing.h"
#include "platform/ui/text_renderer.h"

namespace zvdemo {
namespace {

using ui::RECT;
using ui::RGB;

constexpr int kMargin = 40;
constexpr int kTop = 80;  // the clock stamp sits above this line
constexpr int kButtonWidth = 220;
constexpr int kButtonHeight = 64;
constexpr int kGap = 30;
constexpr int kMotionPeriod = 256;  // the pattern repeats every this many pixels across
constexpr int kMotionStep = 8;      // pixels the pattern scrolls per frame

constexpr ui::COLORREF kBackground = RGB(30, 42, 56);
constexpr ui::COLORREF kPanel = RGB(46, 62, 82);
constexpr ui::COLORREF kText = RGB(236, 240, 244);
constexpr ui::COLORREF kButtonColours[] = {RGB(64, 106, 170), RGB(56, 150, 88), RGB(186, 76, 66), RGB(196, 152, 40)};

const char* const kButtonNames[] = {"Alpha", "Beta", "Gamma"};

void PopUtf8Char(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

// Drops whole characters from the front until at most `max_bytes` remain.
void TrimFront(std::string& s, size_t max_bytes) {
  if (s.size() <= max_bytes) return;
  size_t cut = s.size() - max_bytes;
  while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
  s.erase(0, cut);
}

}  // namespace

DemoScene::DemoScene(SceneKind kind, int width, int height) : kind_(kind), width_(width), height_(height) {
  title_ = {kMargin, kTop, width - 400, kTop + 70};
  clock_ = {width - 360, kTop, width - kMargin, kTop + 70};
  const int content_top = kTop + 90;
  int buttons_top;
  if (kind == SceneKind::kTyping) {
    buttons_top = height - kMargin - kButtonHeight;
    field_ = {kMargin, content_top, width - kMargin, buttons_top - kGap};
    content_ = field_;
  } else {
    content_ = {kMargin, content_top, width - kMargin, content_top + height * 38 / 100};
    buttons_top = content_.bottom + kGap;
    field_ = {kMargin, buttons_top + kButtonHeight + kGap, width - kMargin, buttons_top + 2 * kButtonHeight + kGap};
  }
  if (kind != SceneKind::kMotion && kind != SceneKind::kEveryPixel) {
    int x = kMargin;
    for (const char* name : kButtonNames) {
      buttons_.push_back({name, RECT{x, buttons_top, x + kButtonWidth, buttons_top + kButtonHeight}, 0});
      x += kButtonWidth + kGap;
    }
  }
}

std::vector<std::string> DemoScene::LayoutLines() const {
  std::vector<std::string> lines = {"ready " + std::to_string(width_) + " " + std::to_string(height_)};
  for (const auto& b : buttons_)
    lines.push_back("button " + b.name + " " + std::to_string(b.rect.left) + " " + std::to_string(b.rect.top) + " " +
                    std::to_string(b.rect.Width()) + " " + std::to_string(b.rect.Height()));
  return lines;
}

std::string DemoScene::Click(int x, int y, int button_number) {
  std::string name = "none";
  for (size_t i = 0; i < buttons_.size(); ++i) {
    const RECT& r = buttons_[i].rect;
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
      name = buttons_[i].name;
      if (button_number == 1) {
        ++buttons_[i].clicks;
        buttons_dirty_.push_back(i);
      }
      break;
    }
  }
  return "click " + std::to_string(x) + " " + std::to_string(y) + " " + name + " " + std::to_string(button_number);
}

std::string DemoScene::Wheel(int direction) { return direction > 0 ? "wheel +1" : "wheel -1"; }

std::string DemoScene::Key(const KeyInput& key) {
  if (!key.text.empty()) {
    typed_ += key.text;
    TrimFront(typed_, kMaxTypedBytes);
    field_dirty_ = true;
    return "key " + key.text;
  }
  if (key.name.empty()) return "";
  if (key.name == "BackSpace") {
    PopUtf8Char(typed_);
    field_dirty_ = true;
  } else if (key.name == "Return" || key.name == "KP_Enter") {
    // The typing area starts a new line; the one-line field starts over.
    if (kind_ == SceneKind::kTyping)
      typed_ += "\n";
    else
      typed_.clear();
    TrimFront(typed_, kMaxTypedBytes);
    field_dirty_ = true;
  }
  return "key <" + key.name + ">";
}

std::vector<ui::RECT> DemoScene::Render(ui::Surface& s, int64_t frame, const std::string& clock_text) {
  std::vector<RECT> changed;
  if (full_) {
    full_ = false;
    field_dirty_ = false;
    buttons_dirty_.clear();
    DrawBackground(s);
    switch (kind_) {
      case SceneKind::kMotion:
        DrawMotion(s, frame);
        break;
      case SceneKind::kEveryPixel:
        DrawEveryPixel(s, frame);
        break;
      case SceneKind::kDemo:
        DrawTitle(s);
        DrawClock(s, clock_text);
        DrawAnimation(s, frame);
        DrawField(s);
        break;
      case SceneKind::kStatic:
        DrawTitle(s);
        DrawStaticPicture(s);
        DrawField(s);
        break;
      case SceneKind::kTyping:
        DrawTitle(s);
        DrawTypingArea(s);
        break;
    }
    for (const auto& b : buttons_) DrawButton(s, b);
    changed.push_back(s.Bounds());
    return changed;
  }
  if (kind_ == SceneKind::kMotion) {
    DrawMotion(s, frame);
    changed.push_back(s.Bounds());
  }
  if (kind_ == SceneKind::kEveryPixel) {
    DrawEveryPixel(s, frame);
    changed.push_back(s.Bounds());
  }
  if (kind_ == SceneKind::kDemo) {
    if (clock_text != shown_clock_) {
      DrawClock(s, clock_text);
      changed.push_back(clock_);
    }
    DrawAnimation(s, frame);
    changed.push_back(content_);
  }
  for (size_t i : buttons_dirty_) {
    DrawButton(s, buttons_[i]);
    changed.push_back(buttons_[i].rect);
  }
  buttons_dirty_.clear();
  if (field_dirty_ && kind_ != SceneKind::kMotion && kind_ != SceneKind::kEveryPixel) {
    if (kind_ == SceneKind::kTyping)
      DrawTypingArea(s);
    else
      DrawField(s);
    changed.push_back(field_);
  }
  field_dirty_ = false;
  return changed;
}

void DemoScene::DrawBackground(ui::Surface& s) { ui::FillSurfaceRect(s, s.Bounds(), kBackground); }

void DemoScene::DrawTitle(ui::Surface& s) {
  const char* title = kind_ == SceneKind::kDemo     ? "Zovizuvo demo desktop"
                      : kind_ == SceneKind::kStatic ? "Zovizuvo static scene"
                                                    : "Typing: type anywhere";
  DrawText(s, SceneFont(44, true), title, title_.left, title_.top + 52, kText, title_);
}

void DemoScene::DrawClock(ui::Surface& s, const std::string& text) {
  ui::FillSurfaceRect(s, clock_, kPanel);
  DrawText(s, SceneFont(44), text, clock_.left + 24, clock_.top + 52, kText, clock_);
  shown_clock_ = text;
}

void DemoScene::DrawAnimation(ui::Surface& s, int64_t frame) {
  ui::FillSurfaceRect(s, content_, kPanel);
  constexpr int kRadius = 40;
  const int bx = content_.left + kRadius + Bounce(frame * 9, content_.Width() - 2 * kRadius - 1);
  const int by = content_.top + kRadius + Bounce(frame * 6, content_.Height() - 2 * kRadius - 40);
  FillCircle(s, bx, by, kRadius, RGB(240, 190, 60), content_);
  // A bar sweeping along the bottom edge.
  constexpr int kBarWidth = 160;
  const int bar_x = content_.left + Bounce(frame * 14, content_.Width() - kBarWidth);
  ui::FillSurfaceRect(s, RECT{bar_x, content_.bottom - 28, bar_x + kBarWidth, content_.bottom - 8},
                      RGB(90, 200, 230));
}

void DemoScene::DrawStaticPicture(ui::Surface& s) {
  ui::FillSurfaceRect(s, content_, kPanel);
  const ui::COLORREF bars[] = {RGB(220, 40, 40),  RGB(40, 180, 60),  RGB(40, 80, 220),
                               RGB(230, 210, 40), RGB(40, 200, 210), RGB(200, 50, 190)};
  const int half = content_.Width() / 2;
  const int bar_w = half / 6;
  for (int i = 0; i < 6; ++i)
    ui::FillSurfaceRect(s, RECT{content_.left + i * bar_w, content_.top, content_.left + (i + 1) * bar_w, content_.bottom},
                        bars[i]);
  // A grey ramp under the bars.
  for (int i = 0; i < 16; ++i) {
    const uint8_t v = static_cast<uint8_t>(i * 17);
    const int x0 = content_.left + i * (6 * bar_w) / 16, x1 = content_.left + (i + 1) * (6 * bar_w) / 16;
    ui::FillSurfaceRect(s, RECT{x0, content_.bottom - 40, x1, content_.bottom}, RGB(v, v, v));
  }
  const RECT panel{content_.left + half + kGap, content_.top, content_.right, content_.bottom};
  ui::FillSurfaceRect(s, panel, RGB(250, 250, 246));
  const ui::Font body = SceneFont(26);
  const char* lines[] = {"Nothing on this screen moves.", "Text, shapes and colour areas",
                         "for comparing what the viewer shows", "with what the host has."};
  int y = panel.top + 44;
  for (const char* line : lines) {
    DrawText(s, body, line, panel.left + 24, y, RGB(20, 20, 24), panel);
    y += 38;
  }
  const int cy = std::min<int>(panel.bottom - 50, y + 40);
  FillCircle(s, panel.left + 80, cy, 36, RGB(220, 40, 40), panel);
  FillCircle(s, panel.left + 180, cy, 36, RGB(40, 180, 60), panel);
  FillCircle(s, panel.left + 280, cy, 36, RGB(40, 80, 220), panel);
}

void DemoScene::DrawButton(ui::Surface& s, const SceneButton& b) {
  ui::FillSurfaceRect(s, b.rect, kButtonColours[b.clicks % 4]);
  const std::string label = b.name + " " + std::to_string(b.clicks);
  const ui::Font font = SceneFont(28, true);
  const int x = b.rect.left + (b.rect.Width() - TextWidth(font, label)) / 2;
  DrawText(s, font, label, x, b.rect.top + 43, kText, b.rect);
}

void DemoScene::DrawField(ui::Surface& s) {
  ui::FillSurfaceRect(s, field_, RGB(250, 250, 246));
  const ui::Font font = SceneFont(30);
  const std::string label = "Typed: ";
  const int label_w = TextWidth(font, label);
  DrawText(s, font, label, field_.left + 16, field_.top + 43, RGB(110, 110, 120), field_);
  // The end of what was typed, as much as fits.
  std::string shown = typed_;
  const int room = field_.Width() - label_w - 48;
  while (!shown.empty() && TextWidth(font, shown) > room) {
    size_t cut = 1;
    while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) ++cut;
    shown.erase(0, cut);
  }
  const int x = field_.left + 16 + label_w;
  DrawText(s, font, shown, x, field_.top + 43, RGB(20, 20, 24), field_);
  const int caret_x = x + TextWidth(font, shown) + 2;
  ui::FillSurfaceRect(s, RECT{caret_x, field_.top + 14, caret_x + 3, field_.bottom - 14}, RGB(20, 20, 24));
}

void DemoScene::DrawTypingArea(ui::Surface& s) {
  ui::FillSurfaceRect(s, field_, RGB(250, 250, 246));
  const ui::Font font = SceneFont(28);
  auto& renderer = ui::TextRenderer::ForThisThread();
  const int pad = 20;
  const int line_h = renderer.LineHeight(font);
  auto lines = renderer.Layout(font, typed_, field_.Width() - 2 * pad, true);
  const int fit = std::max(1, (field_.Height() - 2 * pad) / std::max(1, line_h));
  const size_t first = lines.size() > static_cast<size_t>(fit) ? lines.size() - fit : 0;
  const int ascent = renderer.Ascent(font);
  int y = field_.top + pad;
  for (size_t i = first; i < lines.size(); ++i, y += line_h)
    renderer.DrawLine(s, font, lines[i].text, field_.left + pad, y + ascent, RGB(20, 20, 24), field_);
  const int caret_x = field_.left + pad + (lines.empty() ? 0 : lines.back().width) + 2;
  const int caret_y = y - line_h;
  ui::FillSurfaceRect(s, RECT{caret_x, caret_y + 4, caret_x + 14, caret_y + line_h - 2}, RGB(40, 90, 200));
}

void DemoScene::DrawMotion(ui::Surface& s, int64_t frame) {
  const int tex_w = width_ + kMotionPeriod;
  if (motion_texture_.empty()) {
    motion_texture_.resize(static_cast<size_t>(tex_w) * height_ * 4);
    for (int y = 0; y < height_; ++y) {
      uint8_t* p = motion_texture_.data() + static_cast<size_t>(y) * tex_w * 4;
      for (int x = 0; x < tex_w; ++x, p += 4) {
        // Every term repeats across within kMotionPeriod, so any offset modulo it continues seamlessly.
        p[0] = ((x ^ y) & 0x40) ? 220 : 50;
        p[1] = static_cast<uint8_t>((2 * x - y) & 0xFF);
        p[2] = static_cast<uint8_t>((x + y) & 0xFF);
        p[3] = 255;
      }
    }
  }
  const int offset = static_cast<int>((frame * kMotionStep) % kMotionPeriod);
  for (int y = 0; y < height_ && y < s.height(); ++y)
    std::memcpy(s.Row(y), motion_texture_.data() + (static_cast<size_t>(y) * tex_w + offset) * 4,
                static_cast<size_t>(std::min(width_, s.width())) * 4);
  const RECT all = s.Bounds();
  const ui::COLORREF colours[] = {RGB(255, 255, 255), RGB(10, 10, 10), RGB(255, 60, 60), RGB(60, 255, 90),
                                  RGB(70, 110, 255)};
  for (int i = 0; i < 5; ++i) {
    const int r = 50 + 15 * i;
    const int x = r + Bounce(frame * (5 + 3 * i) + i * 400, width_ - 2 * r);
    const int y = r + Bounce(frame * (4 + 2 * i) + i * 250, height_ - 2 * r);
    FillCircle(s, x, y, r, colours[i], all);
  }
  const std::string label = "frame " + std::to_string(frame);
  const ui::Font font = SceneFont(56, true);
  const RECT box{width_ / 2 - 220, height_ / 2 - 50, width_ / 2 + 220, height_ / 2 + 40};
  ui::FillSurfaceRect(s, box, RGB(20, 20, 20));
  DrawText(s, font, label, box.left + 30, box.top + 68, RGB(255, 255, 255), box);
}

void DemoScene::DrawEveryPixel(ui::Surface& s, int64_t frame) {
  // Waves running different ways over each colour, as a video or a dragged photo would: the picture
  // is no translation of the last one (an encoder finds no cheap motion), and the colour term that
  // grows with the frame count changes every pixel every frame.
  constexpr int kPeriod = 1024;
  if (wave_.empty()) {
    wave_.resize(kPeriod);
    for (int i = 0; i < kPeriod; ++i)
      wave_[static_cast<size_t>(i)] =
          static_cast<uint8_t>(std::lround(63.5 + 63.5 * std::sin(2.0 * 3.14159265358979 * i / kPeriod)));
  }
  const uint8_t* w = wave_.data();
  const int t = static_cast<int>(frame % (kPeriod * 16));
  const int w_px = std::min(width_, s.width()), h_px = std::min(height_, s.height());
  constexpr int kMask = kPeriod - 1;
  for (int y = 0; y < h_px; ++y) {
    uint8_t* p = s.Row(y);
    const int ry = w[(y * 2 + t * 5) & kMask], gy = w[(y * 3 - t * 7) & kMask], by = w[(y + t * 3) & kMask];
    for (int x = 0; x < w_px; ++x, p += 4) {
      p[0] = static_cast<uint8_t>(by + w[(x * 2 - y + t * 9) & kMask] + t);
      p[1] = static_cast<uint8_t>(gy + w[(x + t * 6) & kMask]);
      p[2] = static_cast<uint8_t>(ry + w[(x * 3 + y - t * 4) & kMask]);
      p[3] = 255;
    }
  }
  const std::string label = "frame " + std::to_string(frame);
  const ui::Font font = SceneFont(56, true);
  const RECT box{width_ / 2 - 220, height_ / 2 - 50, width_ / 2 + 220, height_ / 2 + 40};
  ui::FillSurfaceRect(s, box, RGB(20, 20, 20));
  DrawText(s, font, label, box.left + 30, box.top + 68, RGB(255, 255, 255), box);
}

}  // namespace zvdemo
