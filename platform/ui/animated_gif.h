#pragma once
// Plays an animated picture frame by frame onto a canvas of the owner's size (the CONNECTING overlay):
// each frame is composed once, over white and scaled to the whole canvas, and painted from there.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/image.h"
#include "platform/ui/resource_table.h"
#include "platform/ui/surface.h"
#include "platform/ui/ui_types.h"

namespace ui {

class AnimatedGif {
 public:
  struct Size {
    int width = 0;
    int height = 0;
  };

  // Replaces the picture; true when one was loaded and it has frame delays (false for a still picture,
  // which then never plays).
  bool LoadFromResource(uint32_t id, std::string_view type, const ResourceTable& module);
  bool ReadFrameDelays();
  // Advances to the next frame (cycling) and renders it; false without a picture, canvas or delays.
  bool NextFrame();
  // Draws the current frame into the canvas; false without a canvas.
  bool RenderFrame();
  // Paints the canvas unscaled at (0, 0).
  void DrawTo(HDC hdc) const;
  void SetCanvasSize(int width, int height);
  Size GetImageSize() const;
  // Hundredths of a second; 0 for an index past the end.
  uint32_t GetFrameDelay(size_t index) const;

  uint32_t current_frame() const { return current_; }
  const Surface& canvas() const { return *canvas_; }

 private:
  std::unique_ptr<Image> image_;
  std::vector<uint32_t> delays_;
  std::shared_ptr<Surface> canvas_ = std::make_shared<Surface>();
  uint32_t current_ = 0;
};

// `src` (straight alpha) flattened onto an opaque colour.
Surface FlattenOnto(const Surface& src, COLORREF background);

}  // namespace ui
