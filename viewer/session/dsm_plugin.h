#pragma once
// A plug-in descriptor the message handler makes at initialisation and keeps. Nothing loads a plug-in
// through it; it carries the default descriptor texts only.
#include <mutex>
#include <string>

namespace viewer {

class CDSMPlugin {
 public:
  CDSMPlugin() = default;
  virtual ~CDSMPlugin() = default;
  CDSMPlugin(const CDSMPlugin&) = delete;
  CDSMPlugin& operator=(const CDSMPlugin&) = delete;

  const std::string& name() const { return name_; }
  const std::string& version() const { return version_; }
  const std::string& date() const { return date_; }
  const std::string& author() const { return author_; }
  const std::string& file_name() const { return file_name_; }
  bool loaded() const { return loaded_; }
  bool enabled() const { return enabled_; }

 private:
  std::mutex restore_mu_, transform_mu_;
  bool loaded_ = false;
  bool enabled_ = false;
  void* library_ = nullptr;
  void* buffer_ = nullptr;
  std::string name_ = "Unknown";
  std::string version_ = "0.0.0";
  std::string date_ = "12-12-2002";
  std::string author_ = "Someone";
  std::string file_name_ = "Plugin.dsm";
};

}  // namespace viewer
