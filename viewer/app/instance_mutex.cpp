#include "viewer/app/instance_mutex.h"

#include <cerrno>

#include "base/logger.h"

namespace viewer {

std::string SingleInstanceMutexName(const std::string& proxy_topic, const std::string& host_mac_id) {
  return "Global\\ZovizuvoViewer_" + proxy_topic + host_mac_id;
}

SingleInstance TakeSingleInstanceMutex(const std::string& proxy_topic, const std::string& host_mac_id) {
  SingleInstance s;
  s.name = SingleInstanceMutexName(proxy_topic, host_mac_id);
  s.mutex = platform::ipc::GetIpc().CreateMutex(s.name, &s.already_running);
  if (!s.mutex) {
    // Without the mutex the viewer still runs, as it would if the name were free.
    WriteLog(0, "IPC : cannot create mutex %s : %d", s.name.c_str(), errno);
    s.already_running = false;
  }
  if (s.already_running) WriteLog(0, "MAIN : [   %s   ] Already running so ignore", s.name.c_str());
  return s;
}

std::unique_ptr<platform::ipc::NamedMutex> CreateProductMutex() {
  auto mutex = platform::ipc::GetIpc().CreateMutex("ZAVProductInitialise");
  if (!mutex) WriteLog(0, "IPC : cannot create mutex ZAVProductInitialise : %d", errno);
  return mutex;
}

}  // namespace viewer
