// A stand-in for the launcher's end of the status pipe, for tests. Usage:
//   fake_launcher SUFFIX RECORD_FILE READY_EVENT
// Serves "\\.\pipe\ZAV" + SUFFIX, sets READY_EVENT once it listens, and appends to RECORD_FILE a line
// "connect" for every connection and "<length>:<bytes>" for every message, until it is ended.
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ipc/ipc.h"

using namespace platform::ipc;

namespace {

void Append(int fd, const std::string& line) {
  std::string out = line + "\n";
  if (::write(fd, out.data(), out.size()) != static_cast<ssize_t>(out.size())) ::_exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 90;
  int record = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  auto server = GetIpc().CreatePipeServer(std::string("\\\\.\\pipe\\ZAV") + argv[1]);
  auto ready = GetIpc().OpenEvent(argv[3]);
  if (record < 0 || !server || !ready) return 2;
  ready->Set();
  std::vector<std::unique_ptr<PipeConnection>> clients;
  for (;;) {
    if (auto c = server->Accept(clients.empty() ? -1 : 5)) {
      Append(record, "connect");
      clients.push_back(std::move(c));
    }
    for (size_t i = 0; i < clients.size();) {
      std::string message;
      int r = clients[i]->Read(message, 0);
      if (r == 1) {
        Append(record, std::to_string(message.size()) + ":" + message);
        continue;
      }
      if (r == 0) {
        clients.erase(clients.begin() + static_cast<long>(i));
        continue;
      }
      ++i;
    }
  }
}
