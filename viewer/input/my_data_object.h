#pragma once
// The data of a drag out of the session display: one empty virtual file whose name is a marker. Where
// the user drops it, the helper programs find the marker and take that folder as the destination.
#include <cstdint>
#include <string>

#include "platform/ui/drag_drop.h"

namespace viewer::DragDropLibrary {

class myDataObject {
 public:
  // `mode` 1-8 chooses the marker; the display windows use 1.
  explicit myDataObject(int32_t mode) : mode_(mode) {}
  int32_t mode() const { return mode_; }
  // The marker of the mode; empty for a mode outside 1-8.
  std::string FileName() const;
  ui::DraggedFile File() const { return {FileName(), {}}; }

 private:
  int32_t mode_;
};

}  // namespace viewer::DragDropLibrary
