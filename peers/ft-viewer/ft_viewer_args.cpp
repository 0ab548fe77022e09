#include "peers/ft-viewer/ft_viewer_args.h"

#include <cstdlib>

#include "base/base64.h"

namespace ftviewer {
namespace {

std::optional<int32_t> Number(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || v < 0 || v > 0x7FFFFFFF) return std::nullopt;
  return static_cast<int32_t>(v);
}


}  // namespace

std::optional<FTViewerArgs> ParseFTViewerArgs(const std::vector<std::string>& words,
                                              const platform::process::ReceivedSecrets& secrets) {
  if (words.size() != 15) return std::nullopt;
  // A marker stands for the word the secret would have been, base64 where that word is.
  std::vector<std::string> w;
  for (const auto& word : words) {
    const auto resolved = secrets.Resolve(word);
    if (!resolved) return std::nullopt;
    w.push_back(*resolved);
  }
  FTViewerArgs a;
  a.host_address = base::Base64Decode(w[0]);
  const auto port = Number(base::Base64Decode(w[1]));
  const auto op = Number(base::Base64Decode(w[2]));
  const auto kind = Number(base::Base64Decode(w[3]));
  if (!port || *port > 65535 || !op || !kind) return std::nullopt;
  a.port = *port;
  a.operation = *op;
  a.kind = *kind;
  a.proxy_topic = base::Base64Decode(w[4]);
  a.host_mac_id = base::Base64Decode(w[5]);
  // Given as Unicode text on the viewer's command line it comes plain, else base64; plain text that
  // happens to decode is taken as given only when decoding fails.
  const std::string desc = base::Base64Decode(w[6]);
  a.host_desc = desc.empty() && !w[6].empty() ? w[6] : desc;
  a.host_key = base::Base64Decode(w[7]);
  a.host_version = base::Base64Decode(w[8]);
  a.udp_server = base::Base64Decode(w[9]);
  a.script_host_desc = base::Base64Decode(w[10]);
  a.access_token = w[11];
  a.best_proxy = base::Base64Decode(w[12]);
  a.host_os_username = base::Base64Decode(w[13]);
  a.command_tail = base::Base64Decode(w[14]);
  return a;
}

std::string IniSection(std::string out) {
  for (char& c : out)
    if (c == '\r' || c == '\n' || c == '[' || c == ']' || c == '=' || c == '\0') c = '_';
  if (!out.empty() && out.front() == ';') out.front() = '_';
  return out;
}

bool IsFileTransferOperation(const FTViewerArgs& args) { return args.operation == 0 || args.operation == 2; }

}  // namespace ftviewer
