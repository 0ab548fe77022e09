#include "platform/ui/animated_gif.h"

#include "platform/ui/gdi.h"
#include "platform/ui/image_resources.h"

namespace ui {

Surface FlattenOnto(const Surface& src, COLORREF background) {
  Surface out(src.width(), src.height());
  const int bg[3] = {GetBValue(background), GetGValue(background), GetRValue(background)};
  for (int y = 0; y < src.height(); ++y) {
    const uint8_t* s = src.Row(y);
    uint8_t* d = out.Row(y);
    for (int x = 0; x < src.width(); ++x, s += 4, d += 4) {
      const int a = s[3];
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((s[c] * a + bg[c] * (255 - a) + 127) / 255);
      d[3] = 255;
    }
  }
  return out;
}

bool AnimatedGif::LoadFromResource(uint32_t id, std::string_view type, const ResourceTable& module) {
  image_ = LoadImageResourceAsImage(id, type, module);
  return image_ && ReadFrameDelays();
}

bool AnimatedGif::ReadFrameDelays() {
  delays_.clear();
  if (!image_ || image_->frame_delays().empty()) return false;
  delays_ = image_->frame_delays();
  return true;
}

bool AnimatedGif::NextFrame() {
  if (!image_ || canvas_->empty() || delays_.empty()) return false;
  current_ = static_cast<uint32_t>((current_ + 1) % delays_.size());
  image_->SelectActiveFrame(current_);
  return RenderFrame();
}

bool AnimatedGif::RenderFrame() {
  if (canvas_->empty()) return false;
  FillSurfaceRect(*canvas_, canvas_->Bounds(), RGB(255, 255, 255));
  if (!image_) return true;
  const Surface flat = FlattenOnto(image_->ActiveFrame(), RGB(255, 255, 255));
  return StretchCopy(*canvas_, canvas_->Bounds(), flat, flat.Bounds());
}

void AnimatedGif::DrawTo(HDC hdc) const {
  if (canvas_->empty()) return;
  HDC src = CreateSurfaceDC(canvas_);
  BitBlt(hdc, 0, 0, canvas_->width(), canvas_->height(), src, 0, 0);
  DeleteDC(src);
}

void AnimatedGif::SetCanvasSize(int width, int height) { canvas_ = std::make_shared<Surface>(width, height); }

AnimatedGif::Size AnimatedGif::GetImageSize() const {
  if (!image_) return {};
  return {image_->width(), image_->height()};
}

uint32_t AnimatedGif::GetFrameDelay(size_t index) const { return index < delays_.size() ? delays_[index] : 0; }

}  // namespace ui
