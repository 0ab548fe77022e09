#include "host/services/host_file_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <vector>

#include "base/logger.h"
#include "common/filetransfer/listing_records.h"
#include "common/filetransfer/transfer_names.h"
#include "host/app/service_sender.h"

namespace host {
namespace {

using filetransfer::Bytes;
using filetransfer::MakeMessage;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

void Send(ServiceSender& sender, const filetransfer::Message& m) { sender.WriteWhole(m.Serialize()); }

std::string DayMonthYear(const struct timespec& t) {
  struct tm tm{};
  const time_t s = t.tv_sec;
  gmtime_r(&s, &tm);
  char b[64];
  std::snprintf(b, sizeof b, "%d/%d/%d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);
  return b;
}

// $XDG_<NAME>_DIR from the user's user-dirs file, else $HOME/<fallback>.
std::string XdgUserDir(const char* key, const char* fallback) {
  const char* home = std::getenv("HOME");
  const std::string home_dir = home && *home ? home : "/";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string file = (config && *config == '/' ? std::string(config) : home_dir + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  const std::string wanted = std::string("XDG_") + key + "_DIR=";
  while (std::getline(in, line)) {
    if (line.rfind(wanted, 0) != 0) continue;
    std::string v = line.substr(wanted.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    if (v.rfind("$HOME", 0) == 0) v = home_dir + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return home_dir + "/" + fallback;
}

}  // namespace

std::optional<std::string> LocalPathOf(std::string_view wire) {
  if (wire.size() < 2 || (wire[0] != 'C' && wire[0] != 'c') || wire[1] != ':') return std::nullopt;
  std::string local(wire.substr(2));
  if (local.empty() || local[0] != '\\') local.insert(local.begin(), '\\');
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
}

std::string WirePathOf(std::string_view local) {
  std::string wire = "C:";
  wire += local;
  std::replace(wire.begin() + 2, wire.end(), '/', '\\');
  if (wire.size() == 2) wire += '\\';
  return wire;
}

uint64_t FileTimeOf(const struct timespec& t) {
  return (static_cast<uint64_t>(t.tv_sec) + 11644473600ull) * 10'000'000ull + static_cast<uint64_t>(t.tv_nsec) / 100;
}

Bytes ListingEntry(const std::string& name, const struct stat& st, bool non_windows) {
  const bool folder = S_ISDIR(st.st_mode);
  if (non_windows) {
    filetransfer::RecordEntry r;
    r.kind = folder ? filetransfer::RecordEntry::kFolder : filetransfer::RecordEntry::kFile;
    // Linux keeps no creation time in stat: the last change of the entry stands for it.
    r.created = DayMonthYear(st.st_ctim);
    r.second_date = DayMonthYear(st.st_atim);
    r.name = name;
    r.size_text = folder ? "0" : filetransfer::FormatFileSize(static_cast<uint64_t>(st.st_size));
    return r.Serialize();
  }
  filetransfer::FindDataEntry e;
  e.attributes = folder ? filetransfer::FindDataEntry::kDirectoryAttribute : 0x20;  // archive, as NTFS files carry
  e.creation_time = FileTimeOf(st.st_ctim);
  e.access_time = FileTimeOf(st.st_atim);
  e.write_time = FileTimeOf(st.st_mtim);
  e.size = folder ? 0 : static_cast<uint64_t>(st.st_size);
  e.name = name;
  return e.Serialize();
}

bool GetSpecialFolderPath(int id, std::string& path) {
  switch (id) {
    case kSpecialDesktop: path = XdgUserDir("DESKTOP", "Desktop"); return true;
    case kSpecialMyDocuments: path = XdgUserDir("DOCUMENTS", "Documents"); return true;
    default: return false;  // network shortcuts have no place on this system
  }
}

std::string ResolveSpecialFolder(const std::string& wire_path, int* failed_id) {
  int id = -1;
  if (StartsWithNoCase(wire_path, std::string_view("My Documents").substr(0, 11))) id = kSpecialMyDocuments;
  if (StartsWithNoCase(wire_path, "Desktop")) id = kSpecialDesktop;
  if (StartsWithNoCase(wire_path, "Network Favorites")) id = kSpecialNetHood;
  if (id < 0) return wire_path;
  std::string local;
  if (!GetSpecialFolderPath(id, local) || local.empty()) {
    if (failed_id) *failed_id = id;
    return {};
  }
  std::string wire = WirePathOf(local);
  if (wire.back() != '\\') wire += '\\';
  return wire;
}

void FetchAndSendDirContent(bool non_windows, ServiceSender& sender, const std::string& request) {
  WriteLog(0, "FetchAndSendDirContent start %s", request.c_str());
  int failed_id = 0;
  std::string wire = ResolveSpecialFolder(request, &failed_id);
  const bool special_failed = wire.empty();
  if (special_failed) WriteLog(0, "Short Error True %d %s", failed_id, request.c_str());
  if (!wire.empty() && wire.back() != '\\') wire += '\\';
  const std::optional<std::string> local = special_failed ? std::nullopt : LocalPathOf(wire);
  DIR* dir = local ? ::opendir(local->c_str()) : nullptr;
  if (!dir) {
    Send(sender, MakeMessage(filetransfer::kDirectoryPacket, filetransfer::kListingFolderOrEntry, 0));
    WriteLog(0, "ZAV : Desktop : FT : Fetch Failed (%s) %d %d", wire.c_str(), errno, special_failed ? 1 : 0);
    return;
  }
  const bool root = *local == "/";
  std::vector<std::string> names;
  while (const dirent* d = ::readdir(dir)) {
    const std::string name = d->d_name;
    if (name == "." || (name == ".." && root)) continue;
    names.push_back(name);
  }
  filetransfer::SortListingNames(names);
  Send(sender, filetransfer::MakeTextMessage(filetransfer::kDirectoryPacket, filetransfer::kListingFolderOrEntry,
                                             non_windows ? 1 : 0, wire));
  size_t sent = 0;
  for (const std::string& name : names) {
    struct stat st{};
    // A link shows what it points to, as a Windows listing shows a junction's target; a broken one shows itself.
    if (::fstatat(dirfd(dir), name.c_str(), &st, 0) != 0 &&
        ::fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    const Bytes entry = ListingEntry(name, st, non_windows);
    Send(sender, MakeMessage(filetransfer::kDirectoryPacket, filetransfer::kListingFolderOrEntry, 0, entry));
    ++sent;
  }
  ::closedir(dir);
  Send(sender, MakeMessage(filetransfer::kDirectoryPacket, filetransfer::kListingEnd, non_windows && sent == 0 ? 1 : 0));
  WriteLog(0, "FetchAndSendDirContent end");
}

void FetchAndSendDrivesList(bool non_windows, ServiceSender& sender) {
  WriteLog(0, "FetchAndSendDrivesList start");
  Bytes text;
  if (non_windows) {
    text = filetransfer::ToBytes("C:\\$");
  } else {
    text = filetransfer::SerializeWindowsDrives({{"C:", 'l'}});
  }
  Send(sender, MakeMessage(filetransfer::kDirectoryPacket, filetransfer::kDriveList, 0, text));
  WriteLog(0, "FetchAndSendDrivesList end");
}

}  // namespace host
