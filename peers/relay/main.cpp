// zv-relay: the stand-in for the relay, the broker and the web service, over TLS on loopback.
//   zv-relay --cert PEM --key PEM --secrets FILE [--listen 127.0.0.1] [--port N] [--best-proxy HOST[:PORT]]
//            [--reject-machine ID]... [--busy-machine ID]... [--record FILE] [--probe-bytes N] [--log FILE]
// Prints "RELAY PORT <n>" once it listens; runs until SIGTERM or SIGINT.
#include <fcntl.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "base/logger.h"
#include "peers/relay/relay_server.h"

namespace {

// The signal goes down a pipe the main thread reads: a server thread may be the one that takes it,
// and a flag set there never woke the main thread's pause().
int g_signals[2] = {-1, -1};
void OnSignal(int sig) {
  const char c = static_cast<char>(sig);
  if (write(g_signals[1], &c, 1) < 0) {}
}

int Usage() {
  std::fprintf(stderr,
               "usage: zv-relay --cert PEM --key PEM --secrets FILE [--listen ADDRESS] [--port N] "
               "[--best-proxy HOST[:PORT]] [--reject-machine ID]... [--busy-machine ID]... [--record FILE] [--probe-bytes N] [--web-status N] [--log FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  relay::RelayOptions options;
  std::string log;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string value = argv[++i];
    if (arg == "--cert") options.cert_file = value;
    else if (arg == "--key") options.key_file = value;
    else if (arg == "--secrets") options.secrets_file = value;
    else if (arg == "--listen") options.listen = value;
    else if (arg == "--port") options.port = std::atoi(value.c_str());
    else if (arg == "--best-proxy") options.best_proxy = value;
    else if (arg == "--reject-machine") options.rejecting_hosts.insert(value);
    else if (arg == "--busy-machine") options.busy_machines.insert(value);
    else if (arg == "--record") options.record_file = value;
    else if (arg == "--web-status") options.web_status = std::atoi(value.c_str());
    else if (arg == "--probe-bytes") options.probe_bytes = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    else if (arg == "--log") log = value;
    else return Usage();
  }
  if (options.cert_file.empty() || options.key_file.empty() || options.secrets_file.empty()) return Usage();
  if (!log.empty()) base::CreateLoggerAt(log, {.echo_stdout = false});
  relay::RelaySecrets secrets;
  std::string error;
  if (!secrets.Load(options.secrets_file, error)) {
    std::fprintf(stderr, "zv-relay: %s\n", error.c_str());
    return 1;
  }
  if (pipe2(g_signals, O_CLOEXEC) != 0) return 1;
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
  relay::RelayServer server(options, secrets);
  if (!server.Start(error)) {
    std::fprintf(stderr, "zv-relay: %s\n", error.c_str());
    return 1;
  }
  std::printf("RELAY PORT %d\n", server.port());
  std::fflush(stdout);
  char sig = 0;
  while (read(g_signals[0], &sig, 1) < 0 && errno == EINTR) {}
  server.Stop();
  return 0;
}
