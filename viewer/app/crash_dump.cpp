#include "viewer/app/crash_dump.h"

#include <mutex>
#include <thread>

#include "base/logger.h"
#include "base/paths.h"
#include "base/process_exit.h"
#include "platform/process/crash_report.h"

namespace viewer {

namespace {

std::mutex g_mu;
std::string g_app_type = "crash_dump";
bool g_normal_dump = true;

// The pruning thread of start-up; joined before the process goes rather than left detached.
struct PruneThread {
  std::mutex mu;
  std::thread thread;
  ~PruneThread() { Join(); }
  void Join() {
    std::lock_guard<std::mutex> g(mu);
    if (thread.joinable()) thread.join();
  }
};
PruneThread& Pruner() {
  static PruneThread pruner;
  return pruner;
}

}  // namespace

void SetCrashDumpAppType(std::string_view text) {
  if (text.empty()) return;
  std::lock_guard<std::mutex> g(g_mu);
  g_app_type = std::string(text);
  platform::process::SetCrashHandlerAppType(text);
}

std::string CrashDumpAppType() {
  std::lock_guard<std::mutex> g(g_mu);
  return g_app_type;
}

CrashDumpSettings::CrashDumpSettings(std::string_view app_type, bool normal_dump) {
  std::string product = base::GetProductDataFolder();
  if (!product.empty()) m_DumpBaseFolder = product;
  SetCrashDumpAppType(app_type);
  {
    std::lock_guard<std::mutex> g(g_mu);
    g_normal_dump = normal_dump;
  }
  platform::process::InstallCrashHandler(m_DumpBaseFolder + "/CrashDump", CrashDumpAppType(), !normal_dump);
  {
    PruneThread& pruner = Pruner();
    std::lock_guard<std::mutex> g(pruner.mu);
    if (!pruner.thread.joinable()) {
      pruner.thread = std::thread([folder = m_DumpBaseFolder] { PruneCrashDumps(folder); });
      base::ProcessExit::AddBeforeExit([] { WaitForCrashDumpPruning(); });
    }
  }
  WriteLog(0, "CRASH : Dump Path : %s , AppType : %s", product.c_str(), std::string(app_type).c_str());
}

void PruneCrashDumps(const std::string& base_folder) {
  try {
    platform::process::PruneCrashReports(base_folder + "/CrashDump", CrashDumpAppType(), 5);
  } catch (...) {
    // Pruning is housekeeping; a failure leaves files behind and nothing else.
  }
}

void WaitForCrashDumpPruning() { Pruner().Join(); }

}  // namespace viewer
