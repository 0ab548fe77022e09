#pragma once
// The host's log files in its data folder: the main log that WriteLog writes, a second main-log file that
// is created and never written (other tools of the product look for it), and the stylus log.
#include <cstdarg>
#include <string>
#include <string_view>

#include "base/logger.h"

namespace host {

// Creates the main log and the second main log in the data folder that the edition's path file beside the
// program names. Later calls create nothing.
void CreateLoggers();
// As CreateLoggers, in `data_folder` (which carries its own trailing "/"; empty: the current folder).
void CreateLoggersIn(const std::string& data_folder, bool echo_stdout = true);

// The stylus log, once; later calls do nothing. An empty name only prints the writer's error line.
void CreateStylusLogger(std::u16string_view file_name);
void CreateStylusLoggerIn(const std::string& data_folder, std::u16string_view file_name, bool echo_stdout = true);
// printf-style into the stylus log; nothing before CreateStylusLogger. The level is not written.
void WriteStylusLog(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string FormatStylusLogTime();

base::ZAVLogger* GetSecondMainLogger();
base::ZAVLogger* GetStylusLogger();
// Flushes and removes all three, so a test can create them again.
void DestroyHostLoggersForTesting();

}  // namespace host
