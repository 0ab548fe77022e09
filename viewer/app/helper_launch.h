#pragma once
// Starting one of the product's helper programs from the viewer's program folder. The helper keeps
// its product file name; its command line is a list of words, handed over as the argument vector
// (argv[0] is the program's absolute path, then every word in order, empty words kept) and never
// through a shell. The console user's session is the viewer's own here: the helper runs under the
// viewer's account with the viewer's environment, which is the product's "no user token" path.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process/process.h"

namespace viewer {

struct HelperStart {
  std::string program_folder;      // absolute; the file is looked for only here
  std::string file_name;           // the helper's file name, such as "KVTFTViewer.exe"
  std::vector<std::string> words;  // the command-line words after the file name
  bool hidden = false;             // no window of its own
  bool raise_window = false;       // raise its first window to the top once started (if it has one)
  bool wait = false;               // wait for it to end
  int64_t wait_timeout_ms = -1;    // with `wait`: negative waits without limit
  // The console-session step's two log lines: the session id (a "%d" in the text takes it) and the
  // missing user token. Empty: not logged.
  std::string console_log;
  std::string no_token_log;
  // Secrets the words name by marker; they travel in the program's environment.
  std::vector<platform::process::ChildSecret> secrets;
};

struct HelperStartResult {
  bool started = false;
  int pid = 0;
  int error = 0;  // errno of a failed start
  platform::process::ExitStatus exit;
};

// The absolute path of a helper: the program folder, "/" and the file name; empty when the folder is
// not absolute or the name is not a plain file name.
std::string HelperProgramPath(const std::string& program_folder, const std::string& file_name);

HelperStartResult StartHelperProgram(const HelperStart& start);

// A command line for a log: the file name and the words, with the words at `secret_words` (0-based
// indexes into `words`) shown as "***".
std::string HelperCommandLineForLog(const std::string& file_name, const std::vector<std::string>& words,
                                    const std::vector<size_t>& secret_words);

}  // namespace viewer
