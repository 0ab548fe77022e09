#pragma once
// The viewer's two named mutexes: the single-instance mutex, one per host and relay topic, and the
// product mutex "ZAVProductInitialise" that tells the product's other programs a viewer is loaded.
#include <memory>
#include <string>

#include "platform/ipc/ipc.h"

namespace viewer {

struct SingleInstance {
  std::string name;
  std::unique_ptr<platform::ipc::NamedMutex> mutex;  // hold for the life of the process
  bool already_running = false;
};

// "Global\ZovizuvoViewer_" + ProxyTopic + HostMacID.
std::string SingleInstanceMutexName(const std::string& proxy_topic, const std::string& host_mac_id);

// Creates the single-instance mutex. `already_running` when another live viewer holds it for the same
// topic and host; then "MAIN : [   %s   ] Already running so ignore" is logged and the caller exits.
SingleInstance TakeSingleInstanceMutex(const std::string& proxy_topic, const std::string& host_mac_id);

// Creates (not owned) "ZAVProductInitialise"; the caller keeps it until the process ends.
std::unique_ptr<platform::ipc::NamedMutex> CreateProductMutex();

}  // namespace viewer
