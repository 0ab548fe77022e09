#include "platform/ui/text_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <map>

#include "base/logger.h"

namespace ui {

namespace {

int PixelSize(const Font& f) { return std::max(1, std::abs(f.height)); }

// One font configuration for the process, owned here rather than fontconfig's implicit global, so it
// is released at exit.
struct FcConfigFree {
  void operator()(FcConfig* c) const { FcConfigDestroy(c); }
};
FcConfig* SharedFontConfig() {
  static std::unique_ptr<FcConfig, FcConfigFree> config(FcInitLoadConfigAndFonts());
  return config.get();
}

}  // namespace

std::u32string DecodeUtf8(std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;  // a broken byte is skipped, never guessed at
      continue;
    }
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    i += ok ? n : 1;
    if (ok) out.push_back(cp);
  }
  return out;
}

struct TextRenderer::Impl {
  FT_Library library = nullptr;
  struct FaceEntry {
    FT_Face face = nullptr;
    std::string file;
  };
  std::map<std::string, FaceEntry> faces;  // by face name, weight and size

  FaceEntry* Get(const Font& font) {
    const std::string key = font.face + "/" + std::to_string(font.weight) + "/" + std::to_string(PixelSize(font));
    auto it = faces.find(key);
    if (it != faces.end()) return it->second.face ? &it->second : nullptr;
    FaceEntry entry;
    entry.file = Match(font);
    if (library && !entry.file.empty() && FT_New_Face(library, entry.file.c_str(), 0, &entry.face) == 0) {
      FT_Set_Pixel_Sizes(entry.face, 0, static_cast<FT_UInt>(PixelSize(font)));
    } else {
      entry.face = nullptr;
      WriteLog(1, "TextRenderer: no font for face %s", font.face.c_str());
    }
    auto& slot = faces[key] = entry;
    return slot.face ? &slot : nullptr;
  }

  static std::string Match(const Font& font) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.face.c_str()));
    FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(font.weight));
    FcPatternAddDouble(pat, FC_PIXEL_SIZE, PixelSize(font));
    FcConfig* config = SharedFontConfig();
    if (!config) {
      FcPatternDestroy(pat);
      return {};
    }
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pat, &result);
    std::string file;
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) file = reinterpret_cast<char*>(path);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pat);
    return file;
  }

  int Advance(FT_Face face, char32_t cp) {
    if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT) != 0) return 0;
    return static_cast<int>(face->glyph->advance.x >> 6);
  }
};

TextRenderer& TextRenderer::ForThisThread() {
  thread_local TextRenderer renderer;
  return renderer;
}

TextRenderer::TextRenderer() : impl_(std::make_unique<Impl>()) {
  if (FT_Init_FreeType(&impl_->library) != 0) {
    impl_->library = nullptr;
    WriteLog(1, "TextRenderer: FT_Init_FreeType failed");
  }
}

TextRenderer::~TextRenderer() {
  for (auto& [k, f] : impl_->faces) {
    if (f.face) FT_Done_Face(f.face);
  }
  if (impl_->library) FT_Done_FreeType(impl_->library);
}

std::string TextRenderer::FaceFile(const Font& font) {
  auto* f = impl_->Get(font);
  return f ? f->file : std::string();
}

int TextRenderer::LineHeight(const Font& font) {
  auto* f = impl_->Get(font);
  if (!f) return PixelSize(font);
  // The face's rounded line spacing can be a pixel short of its rounded ascent and descent, which cut
  // the descenders' last row in controls sized to one line.
  return std::max(static_cast<int>(f->face->size->metrics.height >> 6), Ascent(font) + Descent(font));
}

int TextRenderer::Ascent(const Font& font) {
  auto* f = impl_->Get(font);
  if (!f) return PixelSize(font);
  return static_cast<int>(f->face->size->metrics.ascender >> 6);
}

int TextRenderer::Descent(const Font& font) {
  auto* f = impl_->Get(font);
  if (!f) return 0;
  return static_cast<int>(-f->face->size->metrics.descender >> 6);
}

std::vector<TextRenderer::Line> TextRenderer::Layout(const Font& font, std::string_view utf8, int max_width, bool wrap) {
  std::vector<Line> lines;
  auto* f = impl_->Get(font);
  const std::u32string text = DecodeUtf8(utf8);
  Line cur;
  size_t last_space = std::u32string::npos;
  int width_at_space = 0;
  for (char32_t cp : text) {
    if (cp == U'\r') continue;
    if (cp == U'\n') {
      lines.push_back(cur);
      cur = Line{};
      last_space = std::u32string::npos;
      continue;
    }
    const int adv = f ? impl_->Advance(f->face, cp) : 0;
    if (wrap && max_width > 0 && cur.width + adv > max_width && !cur.text.empty() && cp != U' ') {
      if (last_space != std::u32string::npos) {
        Line head{cur.text.substr(0, last_space), width_at_space};
        std::u32string rest = cur.text.substr(last_space + 1);
        lines.push_back(head);
        cur = Line{rest, 0};
        for (char32_t c : rest) cur.width += f ? impl_->Advance(f->face, c) : 0;
      } else {
        lines.push_back(cur);
        cur = Line{};
      }
      last_space = std::u32string::npos;
    }
    if (cp == U' ') last_space = cur.text.size(), width_at_space = cur.width;
    cur.text.push_back(cp);
    cur.width += adv;
  }
  lines.push_back(cur);
  return lines;
}

TextRenderer::Line TextRenderer::EndEllipsis(const Font& font, Line line, int max_width) {
  if (line.width <= max_width) return line;
  auto* f = impl_->Get(font);
  if (!f) return line;
  const int dots = 3 * impl_->Advance(f->face, U'.');
  while (!line.text.empty() && line.width + dots > max_width) {
    line.width -= impl_->Advance(f->face, line.text.back());
    line.text.pop_back();
  }
  line.text += U"...";
  line.width += dots;
  return line;
}

void TextRenderer::DrawLine(Surface& s, const Font& font, const std::u32string& text, int x, int baseline_y,
                            COLORREF color, const RECT& clip) {
  auto* f = impl_->Get(font);
  if (!f) return;
  const RECT c = IntersectRects(ClipToSurface(s, clip), s.Bounds());
  if (c.Empty()) return;
  const int cr = GetRValue(color), cg = GetGValue(color), cb = GetBValue(color);
  int pen = x;
  for (char32_t cp : text) {
    if (FT_Load_Char(f->face, cp, FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot g = f->face->glyph;
    const FT_Bitmap& bm = g->bitmap;
    const int gx = pen + g->bitmap_left, gy = baseline_y - g->bitmap_top;
    for (unsigned row = 0; row < bm.rows; ++row) {
      const int y = gy + static_cast<int>(row);
      if (y < c.top || y >= c.bottom) continue;
      uint8_t* dst = s.Row(y);
      for (unsigned col = 0; col < bm.width; ++col) {
        const int px = gx + static_cast<int>(col);
        if (px < c.left || px >= c.right) continue;
        const int a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col];
        if (!a) continue;
        uint8_t* p = dst + px * 4;
        p[0] = static_cast<uint8_t>((cb * a + p[0] * (255 - a)) / 255);
        p[1] = static_cast<uint8_t>((cg * a + p[1] * (255 - a)) / 255);
        p[2] = static_cast<uint8_t>((cr * a + p[2] * (255 - a)) / 255);
        p[3] = 0xFF;
      }
    }
    pen += static_cast<int>(g->advance.x >> 6);
  }
}

}  // namespace ui
