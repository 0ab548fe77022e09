#pragma once
// Per-frame stage times for the whole-session benchmark: one line of whole numbers per frame, written to
// the file that [Advanced Settings] "StageTimesFile" names. Off unless that key is set; callers hold a
// null pointer then and pay one branch. Add() only appends to memory under the writer's own mutex; a
// flusher thread of its own writes the lines out, so no product thread waits on the disk. The programs
// end through base::ProcessExit without unwinding, so an open file also flushes before that exit.
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace timing {

inline constexpr const char* kStageTimesSection = "Advanced Settings";
inline constexpr const char* kStageTimesKey = "StageTimesFile";

class StageTimesFile {
 public:
  // Lines held in memory before the flusher writes them (about a second of frames at 60 fps).
  static constexpr size_t kFlushBytes = 4096;
  // A file that stops taking lines (full disk) must not grow memory without end.
  static constexpr size_t kMaxPendingBytes = 4 << 20;

  // Creates (truncates) `path` and writes `columns` as a "# " header line. Null when it cannot be opened.
  static std::shared_ptr<StageTimesFile> Open(const std::string& path, std::string_view columns);
  // The file named by the settings key in `settings_ini`; null when the key is absent or empty.
  static std::shared_ptr<StageTimesFile> OpenFromSettings(const std::string& settings_ini, std::string_view columns);

  ~StageTimesFile();  // writes what is left
  StageTimesFile(const StageTimesFile&) = delete;
  StageTimesFile& operator=(const StageTimesFile&) = delete;

  // One line: the values separated by spaces.
  void Add(std::initializer_list<int64_t> values);
  // Writes every line added so far before it returns.
  void Flush();
  int64_t lines_dropped() const;

  // CLOCK_MONOTONIC in microseconds: the scale of the time stamp drawn on the host screen, shared by
  // every process on the machine.
  static int64_t NowUs();

 private:
  explicit StageTimesFile(std::FILE* file);
  void FlusherLoop();
  void WriteOut(std::string& chunk);

  std::FILE* file_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::string pending_;
  bool stop_ = false;
  bool flush_requested_ = false;
  uint64_t written_generation_ = 0, requested_generation_ = 0;
  int64_t dropped_ = 0;
  std::mutex file_mu_;  // the file is written by the flusher and by the final flush
  std::thread flusher_;
};

}  // namespace timing
