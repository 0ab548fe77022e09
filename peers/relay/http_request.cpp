#include "peers/relay/http_request.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace relay {

std::string HttpRequest::Header(const std::string& lower_name) const {
  const auto it = headers.find(lower_name);
  return it == headers.end() ? std::string() : it->second;
}

std::string HttpRequest::Field(const std::string& text, const std::string& name) {
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = std::min(text.find('&', pos), text.size());
    const std::string pair = text.substr(pos, end - pos);
    const size_t eq = pair.find('=');
    if (pair.substr(0, eq) == name) return eq == std::string::npos ? std::string() : pair.substr(eq + 1);
    pos = end + 1;
  }
  return {};
}

std::optional<HttpRequest> ParseRequestHead(const std::string& head) {
  std::istringstream in(head);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::istringstream first(line);
  HttpRequest r;
  std::string target, version;
  first >> r.method >> target >> version;
  if (r.method.empty() || target.empty() || target[0] != '/' || version.rfind("HTTP/1.", 0) != 0) return std::nullopt;
  const size_t q = target.find('?');
  r.path = target.substr(0, q);
  if (q != std::string::npos) r.query = target.substr(q + 1);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    const size_t b = value.find_first_not_of(" \t");
    value = b == std::string::npos ? std::string() : value.substr(b);
    r.headers[name] = value;
  }
  return r;
}

std::optional<HttpRequest> ReadRequestHead(websocket::ConnCtx& ctx, const websocket::Deadline& deadline,
                                           HeadError* error) {
  auto fail = [error](HeadError e) -> std::optional<HttpRequest> {
    if (error) *error = e;
    return std::nullopt;
  };
  std::string head;
  bool in_first_line = true;
  while (head.size() < kMaxRequestHead) {
    uint8_t b = 0;
    if (!ctx.ReadByte(b, deadline)) return fail(HeadError::kTimedOutOrClosed);
    head.push_back(static_cast<char>(b));
    if (b == '\n') in_first_line = false;
    if (in_first_line && head.size() > kMaxRequestLine) return fail(HeadError::kLineTooLong);
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) {
      auto parsed = ParseRequestHead(head);
      if (!parsed) return fail(HeadError::kMalformed);
      if (error) *error = HeadError::kNone;
      return parsed;
    }
  }
  return fail(HeadError::kHeadTooLong);
}

}  // namespace relay
