#pragma once
// The viewer's client end of the launcher's status pipe: each status report is one write of
// "code|part|part..." with no length or terminator; the launcher shows it to the user.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/ipc/ipc.h"

namespace viewer {

// What a message may carry besides the caller's values.
struct PipeMessageContext {
  std::string host_desc;     // filled by the relay route before message 11
  std::string host_mac_id;
  bool attended = false;     // instant connection: the last part of message 2033
  bool host_desc_unicode = false;  // HOSTDESC_UNICODE: the last part of message 500
  unsigned long pid = 0;
};

// The message of each sending operation for a code, or nothing for codes it does not serve.
std::optional<std::string> BuildPipeMessage(int code, const std::string& text, int number,
                                            const PipeMessageContext& ctx);
std::optional<std::string> BuildTypedPipeMessage(int code, const std::string& text, const PipeMessageContext& ctx);
std::string BuildPipeMessageWithArgs(int code, const std::string& first, const std::string& second, int number,
                                     const PipeMessageContext& ctx);

class PipeClient {
 public:
  // A failed message is tried again on a fresh connection until this many failures in a row.
  static constexpr int kMaxRetries = 3;

  PipeClient();
  ~PipeClient();
  PipeClient(const PipeClient&) = delete;
  PipeClient& operator=(const PipeClient&) = delete;

  // "\\.\pipe\ZAV" + suffix.
  static std::string PipeName(const std::string& suffix);

  bool ConnectToPipe(const std::string& suffix);
  void SendMessageToPipe(int code, const std::string& text, int number = 0);
  void SendTypedPipeMessage(int code, const std::string& text);
  void SendPipeMessageWithArgs(int code, const std::string& first, const std::string& second, int number = 0);
  bool WritePipe(const std::string& message);
  void ClosePipe();

  void SetHostDesc(const std::string& desc);
  void SetHostMacID(const std::string& id);
  void SetAttended(bool attended);
  void SetHostDescUnicode(bool unicode);

  int RetryCounter();
  std::string PipeSuffix();
  int ConnectAttempts();  // every ConnectToPipe, first and retries

 private:
  PipeMessageContext Context();
  bool ConnectLocked(const std::string& suffix);
  bool WriteLocked(const std::string& message);

  // Senders come from the main, connection and listener threads; one lock keeps a reconnect from
  // replacing the handle under another sender's write. Every sender writes through WritePipe.
  std::mutex mu_;
  std::unique_ptr<platform::ipc::PipeConnection> m_hPipe;
  PipeMessageContext m_ctx;
  std::string m_PipeSuffix;
  int m_RetryCounter = 0;
  int m_ConnectAttempts = 0;
};

}  // namespace viewer
