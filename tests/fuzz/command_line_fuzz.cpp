// Feeds arbitrary text to both command-line readers: the viewer's (marker words, fields, the fault
// check, the wipe of its secrets) and the host's (the service's cutting rules, the typed values, the
// wipe of the relay topic). The text is also split at blanks into an argument vector, as it arrives.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/app/host_command_line.h"
#include "viewer/app/command_line.h"

namespace {

void WipeBoth(const std::string& text) {
  std::vector<std::string> storage = {"program"};
  for (size_t start = 0; start <= text.size();) {
    const size_t blank = std::min(text.find(' ', start), text.size());
    storage.push_back(text.substr(start, blank - start));
    start = blank + 1;
  }
  for (int which = 0; which < 2; ++which) {
    std::vector<std::string> copy = storage;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::span<char* const> args(argv.data(), copy.size());
    if (which == 0) viewer::WipeSecretArguments(args);
    else host::WipeSecretArguments(args);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Arguments cannot hold a NUL; the first byte picks the description's encoding flag.
  std::string text(reinterpret_cast<const char*>(data), size);
  std::erase(text, '\0');
  const bool unicode = !text.empty() && (text[0] & 1);

  viewer::IsProbeCommandLine(text);
  const viewer::LaunchLine launch = viewer::CutMarkerWords(text);
  viewer::ParseCommandLine(launch.line, unicode);
  viewer::FindCommandLineFault(launch.line, unicode);

  bool had_blank = false;
  const host::HostCommandLine host_line = host::ParseHostCommandLine(text, &had_blank);
  host::CommandLineFields fields;
  host::CommandLineSpans spans;
  host::ParseCommandLine(text, fields, &spans);
  for (size_t k = 0; k < spans.size(); ++k) {
    // Every field is the piece of the line its span names.
    if (std::string_view(text).substr(spans[k].first, spans[k].second) != fields[k]) __builtin_trap();
  }
  (void)host_line;
  WipeBoth(text);
  return 0;
}
