#pragma once
// What a clipboard or drag permission question is about; the values are the ones the session's
// permission slot takes from its callers.
#include <cstdint>

namespace viewer {

enum class ClipboardKind : int32_t {
  kFilePaths = 1,        // file paths
  kFileDragDrop = 2,     // file lists and drag and drop
  kHostFilePaste = 3,    // host-to-viewer file copy-paste
  kContent = 4,          // clipboard text and data, in the direction the question names
  kClipboardFiles = 5,   // file copy-paste through the clipboard
};

}  // namespace viewer
