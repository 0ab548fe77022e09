#pragma once
// What the windows and the input sender use of a connection's message handler: the sends they make and
// the two host facts they draw pointers with. The handler implements it, so neither includes the
// handler. Its writers take the handler's send lock; any thread may call them.
#include <cstdint>

#include "common/protocol/records.h"

namespace viewer {

struct CursorDragMetrics {
  int width = 0, height = 0, hot_x = 0, hot_y = 0;
};

struct SessionPointerOffset {
  int x = 0, y = 0;
  bool operator==(const SessionPointerOffset&) const = default;
};

class IHostMessageWriter {
 public:
  virtual int WriteExactWithMsg(protocol::ByteView body, uint8_t type, bool use_p2p) = 0;
  virtual int WriteOneByteMsg(uint8_t type, bool use_p2p) = 0;
  virtual int SendSessionAlive() = 0;
  virtual int SendSoundSessionAlive() = 0;
  virtual int SendKeyEvent(const protocol::KeyEventRecord& record) = 0;
  virtual int SendPointerEvent(const protocol::PointerEventRecord& record) = 0;
  // The host is dragging out of its screen and waits for the local drop.
  virtual bool h2v_drag_pending() const = 0;
  // Non-zero only while a drag cursor the host drew for local files is shown.
  virtual CursorDragMetrics DragCursorMetrics() = 0;
  // The offset a pointer in the session window takes on the host's picture, from the host's monitor
  // table as the handler holds it and the window's own origin correction.
  virtual SessionPointerOffset PointerOrigin(bool multiple_window_mode, int correction_x, int correction_y) = 0;

 protected:
  ~IHostMessageWriter() = default;
};

}  // namespace viewer
