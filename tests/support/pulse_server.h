#pragma once
// A private PulseAudio daemon for one test: its own runtime folder and socket, no autospawn, no
// session bus, and one null sink as the default sink, whose monitor is the system sound. While it
// runs, PULSE_SERVER names it in this process's environment (and so in every child started after).
#include <memory>
#include <string>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace zvtest {

struct PulseServerOptions {
  std::string sink_name = "zvsink";
  int sink_rate = 48000;
  int sink_channels = 2;
  std::string sink_format = "s16le";  // the sink's own sample format ("float32le": a float device)
  bool set_environment = true;  // PULSE_SERVER in this process
};

class PulseServer {
 public:
  explicit PulseServer(PulseServerOptions options = {});
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool ok() const { return ok_; }
  // "unix:/path/native", the value for PULSE_SERVER.
  const std::string& server() const { return server_; }
  const std::string& sink() const { return options_.sink_name; }
  std::string monitor() const { return options_.sink_name + ".monitor"; }
  // Runs a PulseAudio tool (pactl, parec, pacat) against this server; its exit code.
  int Tool(const std::vector<std::string>& argv) const;

 private:
  PulseServerOptions options_;
  TempDir dir_;
  std::string server_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ok_ = false;
  std::string previous_env_;
  bool had_env_ = false;
};

}  // namespace zvtest
