#pragma once
// The program-wide file logger. Callers format and time-stamp on their own thread and queue the line;
// one writer thread per logger appends it to the file and keeps the file under its size limit by
// cutting it to its tail. Callers never wait for the disk.
#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace base {

class ZAVLogger {
 public:
  static constexpr size_t kMaxText = 2047;     // bytes of formatted text in one line
  static constexpr size_t kMaxQueued = 1000;   // lines waiting; one more is dropped
  static constexpr uint64_t kViewerSizeLimit = 3'145'728;
  static constexpr uint64_t kHostSizeLimit = 5'242'880;
  static constexpr uint64_t kTailKept = 524'288;

  struct Options {
    std::string path;                       // full path of the log file
    uint64_t size_limit = kViewerSizeLimit; // a file larger than this is cut before the next line
    uint64_t tail_kept = kTailKept;
    bool echo_stdout = true;                // the product copies every line to standard output
    bool start_writer = true;               // tests hold the writer back to fill the queue
    std::string error_name = "ZAVLogger";   // the writer's name in its open-failure line
    std::string (*timestamp)() = &MakeLogTimestamp;  // a second logger stamps with its own call
  };

  explicit ZAVLogger(Options options);
  ~ZAVLogger();  // writes what is queued, then stops the writer
  ZAVLogger(const ZAVLogger&) = delete;
  ZAVLogger& operator=(const ZAVLogger&) = delete;

  void FormatLogLine(int level, const char* format, va_list args);
  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Queues a finished text (time stamp and line end are added). False when the queue was full.
  bool QueueText(std::string_view text);

  void StartWriter();
  // Writes what is queued, stops the writer and closes the file; later lines are dropped. The object
  // stays usable, so a thread that still holds it may go on logging.
  void Retire();
  // Blocks until the writer has opened the file and every line queued before the call is in it.
  void Flush();
  size_t QueuedCount();
  const std::string& path() const { return options_.path; }

  // "%d/%d/%d  %d:%d:%d:%d": day, month, year, hour, minute, second, millisecond in local time.
  static std::string MakeLogTimestamp();

 protected:
  // The writer's loop, for a second logger whose thread runs it under its own name.
  void LogWriterThread();
  // Starts the writer with `body`, which must run LogWriterThread; StartWriter uses the loop itself.
  void StartWriterWith(std::function<void()> body);

 private:
  // The writer's first step; false (after a line on standard output) when the file is not open.
  bool OpenLogFile();
  void WriteLine(const std::string& line);
  void CutToTail();

  const Options options_;
  std::mutex mu_;
  std::condition_variable cv_;       // lines queued or stop asked
  std::condition_variable idle_cv_;  // the writer finished a batch
  std::deque<std::string> queue_;
  uint64_t queued_total_ = 0;        // lines ever queued
  uint64_t written_total_ = 0;       // lines ever written (or given up on)
  bool stop_ = false;
  bool file_opened_ = false;         // the writer has opened (or failed to open) the file
  int fd_ = -1;
  // The writer's own: lines the file refused since its last good write, and why.
  uint64_t lines_lost_ = 0;
  int lost_error_ = 0;
  std::thread writer_;
};

// Which path file names the data folder, and the size rule, for the process's main logger.
struct LoggerConfig {
  std::string path_file = "Path.ini";
  // The folder whose path file names the data folder; empty: the running program's own.
  std::string program_folder{};
  uint64_t size_limit = ZAVLogger::kViewerSizeLimit;
  bool echo_stdout = true;
};

// Creates the process's main logger for `file_name` in the data folder named by the path file beside
// the program (config.program_folder when given). Later calls do nothing. Queued lines are written when
// the process exits normally.
void CreateLogger(const std::string& file_name, const LoggerConfig& config = {});
// As CreateLogger, with the log's full path given (tests, and hosts that resolved it themselves).
void CreateLoggerAt(const std::string& full_path, const LoggerConfig& config = {});
ZAVLogger* GetLogger();
// Removes the process logger, so a test can create another. The old one is retired, not freed: a thread
// the test left running may still be inside it.
void DestroyLoggerForTesting();

// printf-style; does nothing before CreateLogger. The level is not written.
void WriteLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace base

using base::WriteLog;
