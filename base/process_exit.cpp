#include "base/process_exit.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace base {
namespace {

std::mutex g_exit_mu;
std::vector<std::function<void()>>& Actions() {
  static auto* actions = new std::vector<std::function<void()>>();  // outlives static destructors
  return *actions;
}
std::atomic<int> g_test_depth{0};
std::atomic<bool> g_test_exited{false};
std::atomic<int> g_test_code{0};

}  // namespace

void ProcessExit::AddBeforeExit(std::function<void()> action) {
  std::lock_guard<std::mutex> g(g_exit_mu);
  Actions().push_back(std::move(action));
}

void ProcessExit::RunBeforeExit() {
  std::vector<std::function<void()>> actions;
  {
    std::lock_guard<std::mutex> g(g_exit_mu);
    actions = Actions();
  }
  for (auto it = actions.rbegin(); it != actions.rend(); ++it) (*it)();
}

void ProcessExit::Exit(int code) {
  if (g_test_depth.load() > 0) {
    g_test_code = code;
    g_test_exited = true;
    throw ExitRequested{code};
  }
  RunBeforeExit();
  std::_Exit(code);
}

ScopedTestExit::ScopedTestExit() {
  g_test_exited = false;
  g_test_code = 0;
  ++g_test_depth;
}
ScopedTestExit::~ScopedTestExit() { --g_test_depth; }
bool ScopedTestExit::exited() const { return g_test_exited.load(); }
int ScopedTestExit::code() const { return g_test_code.load(); }

}  // namespace base
