#pragma once
// An HTTP/1.1 request head as the relay reads it: request line, headers and the query's fields.
#include <map>
#include <optional>
#include <string>

#include "common/websocket/conn_ctx.h"

namespace relay {

struct HttpRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // after '?', undecoded
  std::map<std::string, std::string> headers;  // names in lower case
  std::string Header(const std::string& lower_name) const;
  // The value of `name` in a "k=v&k=v" text (the query or a form body), undecoded.
  static std::string Field(const std::string& text, const std::string& name);
};

inline constexpr size_t kMaxRequestLine = 8 * 1024;
inline constexpr size_t kMaxRequestHead = 16 * 1024;
inline constexpr size_t kMaxRequestBody = 64 * 1024;

enum class HeadError { kNone, kTimedOutOrClosed, kLineTooLong, kHeadTooLong, kMalformed };

// Reads up to the blank line (a request line of at most kMaxRequestLine bytes, at most kMaxRequestHead
// bytes in all) and parses it; `error` says why there is none.
std::optional<HttpRequest> ReadRequestHead(websocket::ConnCtx& ctx, const websocket::Deadline& deadline,
                                           HeadError* error = nullptr);
std::optional<HttpRequest> ParseRequestHead(const std::string& head);

}  // namespace relay
