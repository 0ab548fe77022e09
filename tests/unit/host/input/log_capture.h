#pragma once
// Sends the process log to a temporary file for one test and reads it back.
#include <string>

#include "base/logger.h"
#include "tests/support/temp_dir.h"

namespace zvtest {

class LogCapture {
 public:
  // `size_limit`: the file is cut to its tail past it, as the product's log is; a test that floods the
  // log and then looks for its first lines needs more room.
  explicit LogCapture(uint64_t size_limit = base::LoggerConfig{}.size_limit) {
    base::LoggerConfig config;
    config.echo_stdout = false;
    config.size_limit = size_limit;
    base::CreateLoggerAt(dir_.File("test.log"), config);
  }
  ~LogCapture() { base::DestroyLoggerForTesting(); }
  std::string Text() {
    base::GetLogger()->Flush();
    return ReadFileBytes(dir_.File("test.log"));
  }
  bool Contains(const std::string& line) { return Text().find(line) != std::string::npos; }
  size_t Count(const std::string& line) {
    const std::string text = Text();
    size_t n = 0;
    for (size_t pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++n;
    return n;
  }

 private:
  TempDir dir_;
};

}  // namespace zvtest
