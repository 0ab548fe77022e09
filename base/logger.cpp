#include "base/logger.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

#include "base/fd_write.h"
#include "base/path_file.h"
#include "base/paths.h"
#include "base/process_exit.h"

namespace base {
namespace {

}  // namespace

ZAVLogger::ZAVLogger(Options options) : options_(std::move(options)) {
  if (options_.start_writer) StartWriter();
}

ZAVLogger::~ZAVLogger() { Retire(); }

void ZAVLogger::Retire() {
  StartWriter();  // a writer held back still drains the queue
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stop_) return;
    stop_ = true;
  }
  cv_.notify_all();
  writer_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void ZAVLogger::StartWriter() {
  StartWriterWith([this] { LogWriterThread(); });
}

void ZAVLogger::StartWriterWith(std::function<void()> body) {
  std::lock_guard<std::mutex> g(mu_);
  if (!writer_.joinable() && !stop_) writer_ = std::thread(std::move(body));
}

std::string ZAVLogger::MakeLogTimestamp() {
  struct timeval tv {};
  ::gettimeofday(&tv, nullptr);
  struct tm t {};
  ::localtime_r(&tv.tv_sec, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d/%d/%d  %d:%d:%d:%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900, t.tm_hour,
                t.tm_min, t.tm_sec, static_cast<int>(tv.tv_usec / 1000));
  return buf;
}

void ZAVLogger::FormatLogLine(int, const char* format, va_list args) {
  char text[kMaxText + 1];
  std::vsnprintf(text, sizeof text, format, args);  // cuts at 2047 bytes
  QueueText(text);
}

void ZAVLogger::Log(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatLogLine(level, format, args);
  va_end(args);
}

bool ZAVLogger::QueueText(std::string_view text) {
  if (text.size() > kMaxText) text = text.substr(0, kMaxText);
  std::string line = options_.timestamp();
  line += " : ";
  line += text;
  line += "\r\n";
  {
    std::lock_guard<std::mutex> g(mu_);
    if (stop_ || queue_.size() >= kMaxQueued) return false;
    queue_.push_back(std::move(line));
    ++queued_total_;
  }
  cv_.notify_one();
  return true;
}

size_t ZAVLogger::QueuedCount() {
  std::lock_guard<std::mutex> g(mu_);
  return queue_.size();
}

void ZAVLogger::Flush() {
  std::unique_lock<std::mutex> lock(mu_);
  const uint64_t target = queued_total_;
  if (!writer_.joinable()) return;
  idle_cv_.wait(lock, [&] { return (file_opened_ && written_total_ >= target) || stop_; });
}

bool ZAVLogger::OpenLogFile() {
  if (options_.path.empty()) {
    std::printf("Error::%s:  file_name_=null\n", options_.error_name.c_str());
    return false;
  }
  fd_ = ::open(options_.path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd_ < 0) std::printf("Error::%s:CreateFile() error=%d\n", options_.error_name.c_str(), errno);
  return fd_ >= 0;
}

void ZAVLogger::LogWriterThread() {
  OpenLogFile();
  std::unique_lock<std::mutex> lock(mu_);
  file_opened_ = true;
  idle_cv_.notify_all();
  for (;;) {
    cv_.wait(lock, [&] { return !queue_.empty() || stop_; });
    if (queue_.empty()) break;  // stop asked and nothing left
    std::string line = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    WriteLine(line);
    lock.lock();
    ++written_total_;
    if (queue_.empty()) idle_cv_.notify_all();
  }
  idle_cv_.notify_all();
}

void ZAVLogger::WriteLine(const std::string& line) {
  if (options_.echo_stdout) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }
  CutToTail();
  if (fd_ < 0) return;
  // A full disk or a size limit loses the lines that follow without a trace in the log itself, so
  // the loss is said where it can be seen: once on standard error when it starts, and in the log
  // (with the count) once it can be written again.
  if (lines_lost_ > 0) {
    char note[160];
    std::snprintf(note, sizeof note, "ZAV : LOG : %llu lines were lost: the log could not be written (error %d, %s)",
                  static_cast<unsigned long long>(lines_lost_), lost_error_, std::strerror(lost_error_));
    const std::string text = options_.timestamp() + " : " + note + "\r\n";
    if (!WriteAll(fd_, text.data(), text.size())) {
      ++lines_lost_;
      return;
    }
    std::fprintf(stderr, "Error::%s: %s is written again; %llu lines were lost\n", options_.error_name.c_str(),
                 options_.path.c_str(), static_cast<unsigned long long>(lines_lost_));
    lines_lost_ = 0;
  }
  errno = 0;
  if (WriteAll(fd_, line.data(), line.size())) return;
  lost_error_ = errno ? errno : EIO;
  if (lines_lost_++ == 0)
    std::fprintf(stderr, "Error::%s:WriteFile() error=%d (%s): %s is not written; its lines are lost until it can be "
                 "written again\n", options_.error_name.c_str(), lost_error_, std::strerror(lost_error_),
                 options_.path.c_str());
}

// Another process may share the file, so the size is the file's, read before every line. The kept
// tail starts after a line end, so the cut file holds whole lines only.
void ZAVLogger::CutToTail() {
  struct stat st {};
  if (::stat(options_.path.c_str(), &st) != 0) return;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size <= options_.size_limit) return;
  int in = ::open(options_.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return;
  const uint64_t keep = std::min<uint64_t>(options_.tail_kept, size);
  std::string tail(keep, '\0');
  ssize_t got = ::pread(in, tail.data(), keep, static_cast<off_t>(size - keep));
  ::close(in);
  if (got <= 0) return;
  tail.resize(static_cast<size_t>(got));
  if (keep < size) {
    size_t first_end = tail.find('\n');
    tail.erase(0, first_end == std::string::npos ? tail.size() : first_end + 1);
  }
  int out = ::open(options_.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) return;
  WriteAll(out, tail.data(), tail.size());
  ::close(out);
}

namespace {
std::mutex g_logger_mu;
std::atomic<ZAVLogger*> g_logger{nullptr};

void FlushProcessLogger() {
  if (ZAVLogger* l = g_logger.load()) l->Flush();
}
}  // namespace

void CreateLoggerAt(const std::string& full_path, const LoggerConfig& config) {
  std::lock_guard<std::mutex> g(g_logger_mu);
  if (g_logger.load()) return;
  ZAVLogger::Options o;
  o.path = full_path;
  o.size_limit = config.size_limit;
  o.echo_stdout = config.echo_stdout;
  // A log past the process's file-size limit must fail its write, which the logger reports, rather
  // than end the program.
  ::signal(SIGXFSZ, SIG_IGN);
  g_logger.store(new ZAVLogger(o));  // lives until the process ends, as every thread may log
  for (const std::string& line : TakePendingPathFileProblems()) WriteLog(0, "%s", line.c_str());
  static bool hooks = [] {
    ProcessExit::AddBeforeExit(FlushProcessLogger);
    std::atexit(FlushProcessLogger);
    return true;
  }();
  (void)hooks;
}

void CreateLogger(const std::string& file_name, const LoggerConfig& config) {
  const std::string program_folder = config.program_folder.empty() ? GetExeDirectory() : config.program_folder;
  CreateLoggerAt(ReadDataFolder(program_folder, config.path_file) + file_name, config);
}

ZAVLogger* GetLogger() { return g_logger.load(); }

void DestroyLoggerForTesting() {
  std::lock_guard<std::mutex> g(g_logger_mu);
  ZAVLogger* old = g_logger.exchange(nullptr);
  if (!old) return;
  old->Retire();
  static auto* retired = new std::vector<ZAVLogger*>;  // reachable, never freed
  retired->push_back(old);
}

void WriteLog(int level, const char* format, ...) {
  ZAVLogger* l = g_logger.load();
  if (!l) return;
  va_list args;
  va_start(args, format);
  l->FormatLogLine(level, format, args);
  va_end(args);
}

}  // namespace base
