#include "tests/support/pulse_server.h"

#include <cstdlib>
#include <filesystem>

#include "tests/support/run_command.h"

namespace zvtest {

PulseServer::PulseServer(PulseServerOptions options) : options_(std::move(options)) {
  const std::string socket = dir_.File("native");
  server_ = "unix:" + socket;
  std::filesystem::create_directories(dir_.File("runtime"));
  ChildOptions child;
  child.env = {{"HOME", dir_.path()},
               {"XDG_RUNTIME_DIR", dir_.File("runtime")},
               {"PULSE_RUNTIME_PATH", dir_.File("runtime")},
               {"XDG_CONFIG_HOME", dir_.path()}};
  child.unset_env = {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "PULSE_SERVER"};
  child.output_file = dir_.File("pulseaudio.log");
  const std::string sink = "module-null-sink sink_name=" + options_.sink_name + " rate=" +
                           std::to_string(options_.sink_rate) + " channels=" + std::to_string(options_.sink_channels) +
                           " format=" + options_.sink_format;
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                               "--use-pid-file=no", "--disable-shm=yes", "--log-target=stderr",
                               "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1", "-L", sink},
      child);
  if (!daemon_->ok()) return;
  if (options_.set_environment) {
    if (const char* v = std::getenv("PULSE_SERVER")) had_env_ = true, previous_env_ = v;
    setenv("PULSE_SERVER", server_.c_str(), 1);
  }
  ok_ = WaitUntil([&] { return std::filesystem::exists(socket) && Tool({"pactl", "info"}) == 0; }, 20'000);
}

PulseServer::~PulseServer() {
  if (options_.set_environment) {
    if (had_env_) setenv("PULSE_SERVER", previous_env_.c_str(), 1);
    else unsetenv("PULSE_SERVER");
  }
  if (daemon_) daemon_->Stop(3'000);
}

int PulseServer::Tool(const std::vector<std::string>& argv) const {
  std::vector<std::string> full = {"/usr/bin/env", "PULSE_SERVER=" + server_};
  full.insert(full.end(), argv.begin(), argv.end());
  return RunCommand(full).exit_code;
}

}  // namespace zvtest
