#include "viewer/app/pipe_client.h"

#include <unistd.h>

#include <cerrno>

#include "base/logger.h"

namespace viewer {

namespace {

std::string Join(int code, std::initializer_list<std::string> parts) {
  std::string m = std::to_string(code);
  for (const auto& p : parts) {
    m += '|';
    m += p;
  }
  return m;
}

// Codes whose message is the caller's text followed by one fixed word.
const char* FixedText(int code) {
  switch (code) {
    case 1001: case 1999: case 2000: case 2001: case 2002: return "Connecting...";
    case 1002: return "Authenticated";
    case 1004: return "Authenticating...";
    case 1006: return "Authentication failed...";
    case 1007: return "Retrying connection...";
    case 1011: return "Cancelling connection...";
    case 1014: return "Unable to Connect";
    case 1015: return "Incorrect Key";
    case 1016: return "Error from receive ssl data";
    case 1017: return "Unable to establish connection to remote machine, try after some time";
    case 1018: return "Connection Disconnected";
    case 1019: return "Computer Disconnected";
    case 1021: return "Invalid key. Please try again after 2 mins";
    case 3001: return "BHS";
    case 3002: return "BRI";
    case 3003: return "RedirectMic";
    case 3004: return "RedirectUSB";
    default: return nullptr;
  }
}

bool TextOnly(int code) {
  switch (code) {
    case 1030: case 1031: case 1032: case 1033: case 2006: case 2007: case 2008: case 2025: case 2027:
    case 2028: case 2029: case 2030: case 2031: case 2032: case 3006:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<std::string> BuildPipeMessage(int code, const std::string& text, int number,
                                            const PipeMessageContext& ctx) {
  const std::string pid = std::to_string(ctx.pid);
  if (const char* fixed = FixedText(code)) return Join(code, {text, fixed});
  if (TextOnly(code)) return Join(code, {text});
  switch (code) {
    case 240: return std::string("240");
    case 500: return Join(code, {text, std::to_string(number), ctx.host_desc_unicode ? "1" : "0"});
    case 1020: return Join(code, {text, "Viewer Whiteboard", pid});
    case 2005: return Join(code, {text, std::to_string(number), pid});
    case 2024: return Join(code, {text, pid});
    case 2033: return Join(code, {text, ctx.host_mac_id, ctx.attended ? "ATTENDED" : "UNATTENDED"});
    default: return std::nullopt;  // codes without a row produce nothing
  }
}

std::optional<std::string> BuildTypedPipeMessage(int code, const std::string& text, const PipeMessageContext& ctx) {
  switch (code) {
    case 10: case 3005: case 87983: return Join(code, {text});
    case 11: return Join(code, {text, ctx.host_desc});
    case 2070: return Join(code, {"Your Partner has closed the session"});
    default: return std::nullopt;
  }
}

std::string BuildPipeMessageWithArgs(int code, const std::string& first, const std::string& second, int number,
                                     const PipeMessageContext& ctx) {
  if (code == 2005) return Join(code, {first, std::to_string(number), std::to_string(ctx.pid)});
  return Join(code, {first, second});
}

PipeClient::PipeClient() { m_ctx.pid = static_cast<unsigned long>(::getpid()); }
PipeClient::~PipeClient() = default;

std::string PipeClient::PipeName(const std::string& suffix) { return "\\\\.\\pipe\\ZAV" + suffix; }

bool PipeClient::ConnectToPipe(const std::string& suffix) {
  std::lock_guard<std::mutex> g(mu_);
  return ConnectLocked(suffix);
}

bool PipeClient::ConnectLocked(const std::string& suffix) {
  m_PipeSuffix = suffix;
  ++m_ConnectAttempts;
  std::string name = PipeName(suffix);
  WriteLog(0, "%s", name.c_str());
  m_hPipe.reset();  // a broken connection is never written again
  m_hPipe = platform::ipc::GetIpc().ConnectPipe(name);
  if (!m_hPipe) {
    WriteLog(0, "ZAV : error in connecting to pipe : %d", errno);
    return false;
  }
  WriteLog(0, "ZAV: connecting to pipe success");
  return true;
}

void PipeClient::SendMessageToPipe(int code, const std::string& text, int number) {
  auto message = BuildPipeMessage(code, text, number, Context());
  if (!message) return;
  WritePipe(*message);
  if (code == 1031) WriteLog(0, "ZAV: MessageNo==1031 send = %s", message->c_str());
  if (code == 2024) WriteLog(0, "ZAV: MessageNo==2024 send = %s", message->c_str());
}

void PipeClient::SendTypedPipeMessage(int code, const std::string& text) {
  if (auto message = BuildTypedPipeMessage(code, text, Context())) WritePipe(*message);
}

void PipeClient::SendPipeMessageWithArgs(int code, const std::string& first, const std::string& second, int number) {
  WritePipe(BuildPipeMessageWithArgs(code, first, second, number, Context()));
}

PipeMessageContext PipeClient::Context() {
  std::lock_guard<std::mutex> g(mu_);
  return m_ctx;
}

bool PipeClient::WritePipe(const std::string& message) {
  std::lock_guard<std::mutex> g(mu_);
  return WriteLocked(message);
}

bool PipeClient::WriteLocked(const std::string& message) {
  for (;;) {
    int64_t written = m_hPipe ? m_hPipe->Write(message) : -1;
    if (written == static_cast<int64_t>(message.size())) {
      m_RetryCounter = 0;
      return true;
    }
    // The connection request (10, 11) carries the host's account password: only its code is logged.
    const bool request = message.rfind("10|", 0) == 0 || message.rfind("11|", 0) == 0;
    WriteLog(0, "ZAV: ERROR in writing data to pipe for %s", request ? message.substr(0, 2).c_str() : message.c_str());
    const int noted = m_RetryCounter++;
    if (noted >= kMaxRetries) return false;  // the message is lost
    ConnectLocked(m_PipeSuffix);
  }
}

void PipeClient::ClosePipe() {
  std::lock_guard<std::mutex> g(mu_);
  m_hPipe.reset();
  m_RetryCounter = kMaxRetries;
  WriteLog(0, "ZAV: closed the pipe handle");
}

void PipeClient::SetHostDesc(const std::string& desc) {
  std::lock_guard<std::mutex> g(mu_);
  m_ctx.host_desc = desc;
}
void PipeClient::SetHostMacID(const std::string& id) {
  std::lock_guard<std::mutex> g(mu_);
  m_ctx.host_mac_id = id;
}
void PipeClient::SetAttended(bool attended) {
  std::lock_guard<std::mutex> g(mu_);
  m_ctx.attended = attended;
}
void PipeClient::SetHostDescUnicode(bool unicode) {
  std::lock_guard<std::mutex> g(mu_);
  m_ctx.host_desc_unicode = unicode;
}
int PipeClient::RetryCounter() {
  std::lock_guard<std::mutex> g(mu_);
  return m_RetryCounter;
}
std::string PipeClient::PipeSuffix() {
  std::lock_guard<std::mutex> g(mu_);
  return m_PipeSuffix;
}
int PipeClient::ConnectAttempts() {
  std::lock_guard<std::mutex> g(mu_);
  return m_ConnectAttempts;
}

}  // namespace viewer
