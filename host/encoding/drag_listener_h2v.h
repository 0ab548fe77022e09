#pragma once
// The encoding object's side of a drag from the host to the viewer.

namespace host {

class IDragListnerH2V {
 public:
  virtual void SendDragPath() = 0;
  virtual bool IsP2PConnected() = 0;

 protected:
  ~IDragListnerH2V() = default;
};

}  // namespace host
