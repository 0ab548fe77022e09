#pragma once
// The USB log: a file of its own in the data folder, with the same writer as the main log but a larger
// size limit (a file past 5 MiB is cut to its last 512 KiB). Both programs' USB code logs here.
#include <cstdarg>
#include <cstdint>
#include <string>

#include "base/logger.h"

namespace usbip {

inline constexpr uint64_t kUsbLogSizeLimit = 5'242'880;

// The main log's writer with the USB log's own file, size limit and name in its error lines.
class KVTUSBLogger final : public base::ZAVLogger {
 public:
  KVTUSBLogger(const std::string& full_path, bool echo_stdout);

 private:
  void WriterThread();
};

// The USB log's time stamp: "%d/%d/%d  %d:%d:%d:%d" (day, month, year, hour, minute, second, millisecond).
std::string FormatUsbLogTime();

// Creates the USB log at `full_path` once; later calls do nothing. An empty path only prints the
// writer's error line.
void CreateUsbLogger(const std::string& full_path, bool echo_stdout = true);
// printf-style into the USB log; nothing before CreateUsbLogger. The level is not written.
void WriteUsbLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats one line into the USB log's queue; nothing before CreateUsbLogger.
void AppendUsbLogLine(int level, const char* format, va_list args);
base::ZAVLogger* GetUsbLogger();
// Flushes and removes the USB log, so a test can create another.
void DestroyUsbLoggerForTesting();

}  // namespace usbip
