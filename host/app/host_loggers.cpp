#include "host/app/host_loggers.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>

#include "base/paths.h"
#include "base/process_exit.h"
#include "base/text.h"
#include "host/app/edition_policy.h"

namespace host {
namespace {

std::mutex g_mu;
// Process-wide and never destroyed: any thread may still log while the process ends.
std::atomic<base::ZAVLogger*> g_second_main{nullptr};
std::atomic<base::ZAVLogger*> g_stylus{nullptr};

void FlushStylusLogger() {
  if (base::ZAVLogger* l = g_stylus.load()) l->Flush();
}

std::string DataFolder() {
  return base::ReadDataFolder(base::GetExeDirectory(), std::string(CurrentEdition().path_file));
}

base::ZAVLogger* MakeHostLogger(std::string path, const char* error_name, bool echo_stdout,
                                std::string (*timestamp)() = &base::ZAVLogger::MakeLogTimestamp) {
  base::ZAVLogger::Options o;
  o.path = std::move(path);
  o.timestamp = timestamp;
  o.size_limit = base::ZAVLogger::kHostSizeLimit;
  o.echo_stdout = echo_stdout;
  o.error_name = error_name;
  return std::make_unique<base::ZAVLogger>(std::move(o)).release();
}

}  // namespace

void CreateLoggers() { CreateLoggersIn(DataFolder()); }

void CreateLoggersIn(const std::string& data_folder, bool echo_stdout) {
  const EditionPolicy& edition = CurrentEdition();
  base::LoggerConfig config;
  config.path_file = std::string(edition.path_file);
  config.size_limit = base::ZAVLogger::kHostSizeLimit;
  config.echo_stdout = echo_stdout;
  base::CreateLoggerAt(data_folder + std::string(edition.main_log), config);

  std::lock_guard<std::mutex> g(g_mu);
  if (!g_second_main.load()) {
    g_second_main = MakeHostLogger(data_folder + std::string(edition.second_main_log), "ZAVLogger", echo_stdout);
  }
}

void CreateStylusLogger(std::u16string_view file_name) { CreateStylusLoggerIn(DataFolder(), file_name); }

void CreateStylusLoggerIn(const std::string& data_folder, std::u16string_view file_name, bool echo_stdout) {
  std::lock_guard<std::mutex> g(g_mu);
  if (g_stylus.load()) return;
  if (file_name.empty()) {
    std::printf("Error::StylusLogger:  file_name_=null\n");
    return;
  }
  // The stylus writer is the USB writer underneath, and its open-failure line says so.
  g_stylus = MakeHostLogger(data_folder + base::WideToUtf8(file_name), "KVTUSBLogger", echo_stdout,
                            &FormatStylusLogTime);
  static bool hook = [] {
    base::ProcessExit::AddBeforeExit(FlushStylusLogger);
    std::atexit(FlushStylusLogger);
    return true;
  }();
  (void)hook;
}

void WriteStylusLog(int level, const char* format, ...) {
  base::ZAVLogger* l = g_stylus.load();
  if (!l) return;
  va_list args;
  va_start(args, format);
  l->FormatLogLine(level, format, args);
  va_end(args);
}

std::string FormatStylusLogTime() { return base::ZAVLogger::MakeLogTimestamp(); }

base::ZAVLogger* GetSecondMainLogger() { return g_second_main.load(); }
base::ZAVLogger* GetStylusLogger() { return g_stylus.load(); }

void DestroyHostLoggersForTesting() {
  base::DestroyLoggerForTesting();
  std::lock_guard<std::mutex> g(g_mu);
  std::unique_ptr<base::ZAVLogger>(g_second_main.exchange(nullptr)).reset();
  std::unique_ptr<base::ZAVLogger>(g_stylus.exchange(nullptr)).reset();
}

}  // namespace host
