#include "platform/ui/dialog_template_parser.h"

#include <string>

#include "base/text.h"
#include "platform/ui/ui_constants.h"

namespace ui {
namespace {

// Little-endian reads that fail (and stay failed) past the end.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> d) : d_(d) {}
  bool ok() const { return ok_; }
  uint16_t U16() {
    if (!Need(2)) return 0;
    const uint16_t v = static_cast<uint16_t>(d_[at_] | (d_[at_ + 1] << 8));
    at_ += 2;
    return v;
  }
  uint32_t U32() {
    const uint32_t lo = U16();
    return lo | (static_cast<uint32_t>(U16()) << 16);
  }
  int16_t S16() { return static_cast<int16_t>(U16()); }
  uint8_t U8() {
    if (!Need(1)) return 0;
    return d_[at_++];
  }
  std::string Sz() {
    std::u16string s;
    for (uint16_t c = U16(); ok_ && c != 0; c = U16()) s.push_back(static_cast<char16_t>(c));
    return base::WideToUtf8(s);
  }
  // A name or a number (0xFFFF and the number); `ordinal` is 0 for a name.
  std::string SzOrOrd(uint16_t* ordinal) {
    *ordinal = 0;
    const size_t start = at_;
    const uint16_t first = U16();
    if (first == 0) return {};
    if (first == 0xFFFF) {
      *ordinal = U16();
      return {};
    }
    at_ = start;
    return Sz();
  }
  void AlignDword() { at_ = (at_ + 3) & ~size_t{3}; }
  void Skip(size_t n) {
    if (Need(n)) at_ += n;
  }

 private:
  bool Need(size_t n) {
    if (!ok_ || d_.size() - at_ < n || at_ > d_.size()) ok_ = false;
    return ok_;
  }
  std::span<const uint8_t> d_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace

std::optional<DialogTemplate> ParseDialogTemplate(std::span<const uint8_t> data) {
  Reader r(data);
  DialogTemplate t;
  const uint16_t version = r.U16(), signature = r.U16();
  const bool extended = version == 1 && signature == 0xFFFF;
  uint16_t count = 0;
  if (extended) {
    r.U32();  // help id
    t.ex_style = r.U32();
    t.style = r.U32();
  } else {
    t.style = version | (static_cast<DWORD>(signature) << 16);
    t.ex_style = r.U32();
  }
  count = r.U16();
  t.x = r.S16(), t.y = r.S16(), t.cx = r.S16(), t.cy = r.S16();
  if (!r.ok() || count > kMaxDialogItems) return std::nullopt;
  uint16_t ordinal = 0;
  t.menu = r.SzOrOrd(&ordinal);
  if (ordinal) t.menu = "#" + std::to_string(ordinal);
  t.window_class = r.SzOrOrd(&ordinal);
  if (ordinal) t.window_class = "#" + std::to_string(ordinal);
  t.title = r.Sz();
  if (t.style & DS_SETFONT) {  // DS_SHELLFONT includes it
    t.point_size = r.U16();
    if (extended) {
      t.weight = r.U16();
      t.italic = r.U8() != 0;
      r.U8();  // character set
    }
    t.font_face = r.Sz();
  }
  for (uint16_t i = 0; i < count && r.ok(); ++i) {
    r.AlignDword();
    DialogItemTemplate item;
    if (extended) {
      r.U32();  // help id
      item.ex_style = r.U32();
      item.style = r.U32();
    } else {
      item.style = r.U32();
      item.ex_style = r.U32();
    }
    item.x = r.S16(), item.y = r.S16(), item.cx = r.S16(), item.cy = r.S16();
    item.id = extended ? r.U32() : r.U16();
    item.window_class = r.SzOrOrd(&item.class_ordinal);
    uint16_t text_ordinal = 0;
    item.text = r.SzOrOrd(&text_ordinal);
    if (text_ordinal) item.text = "#" + std::to_string(text_ordinal);
    // The plain layout counts the count's own two bytes.
    uint16_t extra = r.U16();
    if (!extended) extra = extra >= 2 ? static_cast<uint16_t>(extra - 2) : 0;
    if (extra) {
      item.creation_data.reserve(extra);
      for (uint16_t k = 0; k < extra && r.ok(); ++k) item.creation_data.push_back(r.U8());
    }
    t.items.push_back(std::move(item));
  }
  if (!r.ok()) return std::nullopt;
  return t;
}

}  // namespace ui
