#pragma once
// Where the listeners hand file transfer: the host's print-job announcement and every message 7, read
// whole. The session implements it and takes both to its window thread.
namespace protocol {
struct HostMessage;
}

namespace viewer {

class FileTransferRoute {
 public:
  virtual void OpenFileTransferWindow() = 0;
  virtual void OnFileTransferMessage(const protocol::HostMessage& message) = 0;

 protected:
  ~FileTransferRoute() = default;
};

}  // namespace viewer
