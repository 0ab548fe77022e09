// The session's arguments from the parsed launch.
#include "viewer/session/session_args.h"

#include "viewer/app/command_line.h"

namespace viewer {

std::string ExtractJsonValue(const std::string& text, const std::string& key) {
  const std::string quoted = "\"" + key + "\"";
  const size_t at = text.find(quoted);
  if (at == std::string::npos) return "";
  const size_t colon = text.find(':', at + quoted.size());
  if (colon == std::string::npos) return "";
  const size_t start = colon + 1;
  if (start < text.size() && text[start] == '"') {
    const size_t end = text.find('"', start + 1);
    return text.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  }
  const size_t end = text.find_first_of(",}", start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

ZAVClientConnectionArgs MakeSessionArgs(const LaunchLine& launch, const ViewerCommandLine& f,
                                        const std::string& data_folder, bool debug) {
  ZAVClientConnectionArgs a;
  a.ProxyTopic = f.ProxyTopic;
  a.HostMacID = f.HostMacID;
  a.HostDesc = f.HostDesc;
  a.HostKey = f.HostKey;
  a.UdpServerAddress = f.UdpServerAddress;
  a.Proxy = f.Proxy != 0;
  a.IsNewAcc = f.IsNewAcc != 0;
  a.AccessToken = f.AccessToken;
  a.scriptHostDesc = f.scriptHostDesc;
  a.HostIp = f.HostIp;
  a.EnableSound = f.EnableSound;
  a.hostVersion = f.hostVersion;
  a.HostOSDetail = f.HostOSDetail;
  a.IsLANorTCP = f.IsLANorTCP;
  a.HostOsUsername = f.HostOsUsername;
  a.HostOsPassword = f.CommandTail;
  a.IsHostDescUnicode = launch.IsHostDescUnicode;
  a.IsFromWeb = launch.IsFromWeb;
  a.IsInstant = launch.IsInstant;
  a.Debug = debug;
  a.OwnerTopicId = f.OwnerTopicId;
  a.IsAdminMode = f.IsAdminMode != 0;
  a.HostDescIniPath = data_folder + "HostDesc.ini";
  return a;
}

ZAVClientConnectionArgs MakeSessionArgs(const ViewerSessionArgs& args) {
  LaunchLine launch;
  launch.IsHostDescUnicode = args.IsHostDescUnicode;
  launch.IsFromWeb = args.IsFromWeb;
  launch.IsInstant = args.IsInstant;
  ZAVClientConnectionArgs a = MakeSessionArgs(launch, args.fields, "", args.debug);
  a.HostDescIniPath = args.HostDescIniPath;
  a.HostDescUnicode = args.HostDescUnicode;
  return a;
}

}  // namespace viewer
