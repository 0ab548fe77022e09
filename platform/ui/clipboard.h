#pragma once
// The computer's clipboard as the clipboard code uses it: read what the current owner offers, take
// ownership with content of our own (served until another program takes it), empty it, and hear of
// changes made by other programs. Our own changes are never reported back, so nothing a session puts
// on the clipboard is echoed to the other side.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ui {

enum class ClipFormat {
  kText,     // UTF-8
  kHtml,     // text/html bytes
  kRtf,      // text/rtf bytes
  kPng,
  kJpeg,
  kBmp,
  kUriList,  // text/uri-list, one file URI a line
};

using ClipboardContent = std::map<ClipFormat, std::vector<uint8_t>>;

class Clipboard {
 public:
  using ChangeHandler = std::function<void()>;
  // A format offered without its bytes: asked for its bytes only when a program pastes it.
  using DelayedRender = std::function<std::vector<uint8_t>(ClipFormat)>;

  virtual ~Clipboard() = default;
  // The formats the current owner offers, empty when nobody owns the clipboard.
  virtual std::vector<ClipFormat> Formats() = 0;
  // The bytes of one format; false when the owner offers it not or does not answer in time.
  virtual bool Read(ClipFormat format, std::vector<uint8_t>& out) = 0;
  // Takes ownership with this content (and the delayed formats, answered by `render`).
  virtual bool Set(const ClipboardContent& content, const std::vector<ClipFormat>& delayed = {},
                   DelayedRender render = nullptr) = 0;
  virtual bool Empty() = 0;
  // Called on the clipboard's own thread when another program changed the clipboard.
  virtual void SetChangeHandler(ChangeHandler handler) = 0;
  // True when the system tells of each new owner; false when changes are found by polling the owner.
  virtual bool HearsOwnerChanges() const = 0;
  // The number the window system registered the format under (on X, the atom of its preferred name);
  // 0 when it has none.
  virtual uint32_t FormatNumber(ClipFormat format) const = 0;
};

// The clipboard the window system's own controls copy to (the rich-text control's Ctrl+C): made by the
// factory on the first copy and kept for the process, as the clipboard serves what it holds until
// another program takes it. Chosen in the program's main with the backend; without one copying does
// nothing.
void SetControlClipboardFactory(std::function<std::unique_ptr<Clipboard>()> factory);
Clipboard* ControlClipboard();

// The X11 CLIPBOARD selection of `display`, on a connection and thread of its own. Null when the
// display cannot be opened. Its hidden window takes `window_name` as its name and class when one is given.
std::unique_ptr<Clipboard> CreateX11Clipboard(const std::string& display, const std::string& window_name = "");

}  // namespace ui
