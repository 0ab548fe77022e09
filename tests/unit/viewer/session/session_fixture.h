#pragma once
// A viewer installation in a temporary folder: the program folder with Path.ini naming the data
// folder, and ZAVSettings.ini there. Named objects go to an in-process fake.
#include <filesystem>
#include <memory>
#include <string>

#include "base/ini.h"
#include "platform/ipc/fake_ipc.h"
#include "tests/support/temp_dir.h"
#include "viewer/session/zav_client_connection.h"

namespace zvtest {

class SessionFixture {
 public:
  SessionFixture() : ipc_override_(ipc_) {
    const std::string bin = dir_.path() + "/bin";
    data_ = dir_.path() + "/data/";
    std::filesystem::create_directories(bin);
    std::filesystem::create_directories(data_);
    base::WriteIniString(bin + "/Path.ini", "Path", "path", data_);
    exe_dir_ = bin;
  }
  std::string settings() const { return data_ + "ZAVSettings.ini"; }
  std::string host_desc_ini() const { return data_ + "HostDesc.ini"; }  // the launcher's, beside the settings
  void Set(const std::string& section, const std::string& key, const std::string& value) const {
    base::WriteIniString(settings(), section, key, value);
  }
  std::string Get(const std::string& section, const std::string& key) const {
    return base::ReadIniString(settings(), section, key, "<none>", 4096);
  }
  viewer::SessionEnvironment Env(viewer::SessionServices services = {}) const {
    viewer::SessionEnvironment env;
    env.exe_dir = exe_dir_;
    env.services = std::move(services);
    return env;
  }
  static viewer::ZAVClientConnectionArgs Args() {
    viewer::ZAVClientConnectionArgs a;
    a.ProxyTopic = "topic-1";
    a.OwnerTopicId = "topic-1";
    a.HostMacID = "00-11-22-33-44-55";
    a.HostDesc = "Office PC";
    a.HostKey = "4242";
    a.hostVersion = "7.8.0.0";
    a.HostOSDetail = "10.0";
    a.HostIp = "192.168.1.20";
    return a;
  }
  platform::ipc::FakeIpc& ipc() { return ipc_; }

 private:
  TempDir dir_;
  platform::ipc::FakeIpc ipc_;
  platform::ipc::ScopedIpcOverride ipc_override_;
  std::string exe_dir_, data_;
};

}  // namespace zvtest
