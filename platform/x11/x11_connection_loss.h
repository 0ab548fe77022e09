#pragma once
// A program whose X server goes away ends with a log line and an exit code. Xlib's default answer is
// exit() on every thread whose connection notices the loss, each one running the process's exit
// handlers while the others do the same and the rest of the program still runs, which crashes.
namespace platform::x11 {

// Installs the process-wide handler: the first connection to fail logs which display was lost and ends
// the process through base::ProcessExit with `exit_code`; any other that fails meanwhile waits for the
// end. Xlib ends the process itself if its handler returns, so this one never does. SIGPIPE is ignored
// from here on: Xlib's write to a server that has gone raises it before the handler can run.
void EndProcessWhenDisplayLost(int exit_code);

}  // namespace platform::x11
