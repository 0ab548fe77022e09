#pragma once
// Draws text into BGRA surfaces: fonts are matched by face name through fontconfig (the same matching
// Xft does for the X11 backend), glyphs rendered with FreeType and blended in the text colour.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/gdi.h"
#include "platform/ui/surface.h"

namespace ui {

// The code points of UTF-8 text; broken bytes are skipped, never guessed at.
std::u32string DecodeUtf8(std::string_view s);

class TextRenderer {
 public:
  // One per thread: FreeType faces are not shared between threads.
  static TextRenderer& ForThisThread();
  ~TextRenderer();

  struct Line {
    std::u32string text;
    int width = 0;
  };
  // Splits into lines that fit `max_width` at word boundaries (no limit when `wrap` is false).
  std::vector<Line> Layout(const Font& font, std::string_view utf8, int max_width, bool wrap);
  // A line wider than `max_width` loses characters from its end until it fits with "..." after it.
  Line EndEllipsis(const Font& font, Line line, int max_width);
  int LineHeight(const Font& font);
  int Ascent(const Font& font);
  int Descent(const Font& font);  // below the baseline, positive
  // Draws one line with its baseline at `baseline_y`, clipped to `clip`.
  void DrawLine(Surface& s, const Font& font, const std::u32string& text, int x, int baseline_y, COLORREF color,
                const RECT& clip);
  // Face file chosen for a font (empty when fontconfig found nothing).
  std::string FaceFile(const Font& font);

 private:
  TextRenderer();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ui
