#pragma once
// Every exit of a process goes through here, so exit paths can be tested and queued log lines are
// written before the process goes.
#include <functional>

namespace base {

// Thrown by the test form of Exit so that the code after an exit never runs. It is deliberately not a
// std::exception, so the product's "Exception in ..." handlers do not swallow it.
struct ExitRequested {
  int code;
};

class ProcessExit {
 public:
  // Runs the registered before-exit actions, then ends the process with `code` (or, under a
  // ScopedTestExit, records it and throws ExitRequested).
  [[noreturn]] static void Exit(int code);

  // Actions that must run before the process goes (flushing loggers). Run in reverse order.
  static void AddBeforeExit(std::function<void()> action);
  static void RunBeforeExit();
};

// While alive, ProcessExit::Exit records the code and throws ExitRequested instead of exiting.
class ScopedTestExit {
 public:
  ScopedTestExit();
  ~ScopedTestExit();
  ScopedTestExit(const ScopedTestExit&) = delete;
  ScopedTestExit& operator=(const ScopedTestExit&) = delete;

  bool exited() const;
  int code() const;
};

}  // namespace base
