#include "viewer/windows/remote_resolution.h"

#include <vector>

namespace viewer {
namespace {

std::vector<std::string> Tokens(const std::string& value) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t semi; (semi = value.find(';', start)) != std::string::npos; start = semi + 1)
    out.push_back(value.substr(start, semi - start));
  return out;
}

bool IsMonitorToken(const std::string& token) { return token.find('*') == std::string::npos; }

// A stored value cut by the reader's buffer would lose its newest tokens; the oldest go first instead.
std::string Capped(std::string value) {
  while (value.size() > kRemoteResolutionMax) {
    const size_t semi = value.find(';');
    value = semi == std::string::npos ? std::string() : value.substr(semi + 1);
  }
  return value;
}

}  // namespace

RemoteResolutionResult UpdateRemoteResolution(const std::string& stored_in, const RemoteResolutionChange& c) {
  const std::string stored = stored_in.find("NA") != std::string::npos ? std::string() : stored_in;
  RemoteResolutionResult r;
  if (c.resolution.empty()) {
    if (!c.switch_pending) {
      r.refusal = "Not allowed to save monitor no";
      return r;
    }
    std::vector<std::string> tokens = Tokens(stored);
    if (!tokens.empty() && IsMonitorToken(tokens.back())) tokens.pop_back();
    for (const std::string& t : tokens) r.value += t + ";";
    r.value += std::to_string(c.monitor) + ";";
  } else {
    if (c.instant || (c.host_os != 1 && c.host_os != 2) || c.switch_pending) {
      r.refusal = "Not allowed to save resolution info";
      return r;
    }
    const std::string screen = std::to_string(c.monitor);
    for (const std::string& t : Tokens(stored)) {
      if (IsMonitorToken(t) || t.substr(t.rfind('*') + 1) == screen) continue;
      r.value += t + ";";
    }
    r.value += c.resolution + screen + ";";
  }
  r.value = Capped(std::move(r.value));
  r.store = true;
  return r;
}

}  // namespace viewer
