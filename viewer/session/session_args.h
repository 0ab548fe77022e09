#pragma once
// What start-up hands the session object: the launch's fields, flags and settings path, in the order
// start-up passes them.
#include <string>

#include "viewer/app/viewer_session.h"

namespace viewer {

struct ViewerCommandLine;
struct LaunchLine;

// The constructor's arguments, in the order start-up passes them.
struct ZAVClientConnectionArgs {
  std::string ProxyTopic;          // relay topic
  std::string HostMacID;
  std::string HostDesc;
  std::string HostKey;
  std::string UdpServerAddress;
  bool Proxy = false;
  bool IsNewAcc = false;
  std::string AccessToken;
  std::string scriptHostDesc;
  std::string HostIp;
  std::string EnableSound;
  std::string hostVersion;
  std::string HostOSDetail;
  std::string IsLANorTCP;
  std::string HostOsUsername;
  std::string HostOsPassword;
  bool IsHostDescUnicode = false;
  bool IsFromWeb = false;
  bool IsInstant = false;
  bool Debug = false;
  std::string OwnerTopicId;
  bool IsAdminMode = false;
  std::string HostDescIniPath;
  std::u16string HostDescUnicode;  // the description read at start-up when IsHostDescUnicode
};

// The arguments from the parsed command line ([General Settings] debug_viewer decides the debug flag).
ZAVClientConnectionArgs MakeSessionArgs(const LaunchLine& launch, const ViewerCommandLine& fields,
                                        const std::string& data_folder, bool debug);
// The same from what start-up hands its session factory.
ZAVClientConnectionArgs MakeSessionArgs(const ViewerSessionArgs& args);

// The value of `key` in a flat JSON text, read as the product does (no white space skipped).
std::string ExtractJsonValue(const std::string& text, const std::string& key);

}  // namespace viewer
