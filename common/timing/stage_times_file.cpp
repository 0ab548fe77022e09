#include "common/timing/stage_times_file.h"

#include <time.h>

#include <cinttypes>

#include "base/ini.h"
#include "base/logger.h"
#include "base/process_exit.h"

namespace timing {

std::shared_ptr<StageTimesFile> StageTimesFile::Open(const std::string& path, std::string_view columns) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    base::WriteLog(0, "Stage times file %s could not be opened", path.c_str());
    return nullptr;
  }
  std::fprintf(f, "# %.*s\n", static_cast<int>(columns.size()), columns.data());
  std::fflush(f);
  std::shared_ptr<StageTimesFile> file(new StageTimesFile(f));
  base::ProcessExit::AddBeforeExit([weak = std::weak_ptr<StageTimesFile>(file)] {
    if (auto alive = weak.lock()) alive->Flush();
  });
  return file;
}

std::shared_ptr<StageTimesFile> StageTimesFile::OpenFromSettings(const std::string& settings_ini,
                                                                 std::string_view columns) {
  const std::string path = base::ReadIniString(settings_ini, kStageTimesSection, kStageTimesKey, "", 1024);
  if (path.empty()) return nullptr;
  base::WriteLog(0, "Stage times go to %s", path.c_str());
  return Open(path, columns);
}

StageTimesFile::StageTimesFile(std::FILE* file) : file_(file) {
  flusher_ = std::thread([this] { FlusherLoop(); });
}

StageTimesFile::~StageTimesFile() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_all();
  flusher_.join();
  std::string rest;
  {
    std::lock_guard lock(mu_);
    rest.swap(pending_);
  }
  WriteOut(rest);
  std::fclose(file_);
}

void StageTimesFile::Add(std::initializer_list<int64_t> values) {
  char line[32 * 24];
  size_t n = 0;
  for (int64_t v : values) {
    if (n + 24 > sizeof(line)) break;
    n += static_cast<size_t>(std::snprintf(line + n, sizeof(line) - n, n ? " %" PRId64 : "%" PRId64, v));
  }
  line[n++] = '\n';
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    if (pending_.size() + n > kMaxPendingBytes) {
      ++dropped_;
      return;
    }
    pending_.append(line, n);
    wake = pending_.size() >= kFlushBytes;
  }
  if (wake) cv_.notify_one();
}

void StageTimesFile::Flush() {
  std::unique_lock lock(mu_);
  const uint64_t target = ++requested_generation_;
  flush_requested_ = true;
  cv_.notify_all();
  // The flusher always answers a request, and it leaves its loop only after answering the last one.
  cv_.wait(lock, [&] { return written_generation_ >= target || stop_; });
}

int64_t StageTimesFile::lines_dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

int64_t StageTimesFile::NowUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

void StageTimesFile::FlusherLoop() {
  std::unique_lock lock(mu_);
  while (true) {
    cv_.wait(lock, [&] { return stop_ || flush_requested_ || pending_.size() >= kFlushBytes; });
    const uint64_t answering = requested_generation_;
    flush_requested_ = false;
    std::string chunk;
    chunk.swap(pending_);
    lock.unlock();
    WriteOut(chunk);
    lock.lock();
    written_generation_ = answering;
    cv_.notify_all();
    if (stop_) return;
  }
}

void StageTimesFile::WriteOut(std::string& chunk) {
  if (chunk.empty()) return;
  std::lock_guard lock(file_mu_);
  if (std::fwrite(chunk.data(), 1, chunk.size(), file_) != chunk.size() || std::fflush(file_) != 0)
    base::WriteLog(0, "Stage times: writing %zu bytes failed", chunk.size());
}

}  // namespace timing
