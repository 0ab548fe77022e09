#pragma once
// The host's files as a Windows host speaks of them: drive "C:" is the file-system root and names
// travel as their bytes. Folder listings, the drives list and the wire forms of paths.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

#include "common/filetransfer/file_transfer_message.h"

namespace host {

class ServiceSender;

// "C:\home\a.txt" -> "/home/a.txt" ("C:" or "C:\" -> "/"); nothing for another drive or a form that is
// not a drive path.
std::optional<std::string> LocalPathOf(std::string_view wire_path);
// "/home/a.txt" -> "C:\home\a.txt".
std::string WirePathOf(std::string_view local_path);

// Windows file time of a stat time: (s + 11644473600) x 10^7 + ns / 100.
uint64_t FileTimeOf(const struct timespec& t);

// A folder listing's entry in the client's form (find data, or the record form for a non-Windows
// client).
filetransfer::Bytes ListingEntry(const std::string& name, const struct stat& st, bool non_windows);

// Shell special-folder identifiers as a Windows 10 host chooses them.
inline constexpr int kSpecialDesktop = 0;
inline constexpr int kSpecialMyDocuments = 5;
inline constexpr int kSpecialNetHood = 19;

// The local path of a special folder from the XDG user folders; false when it has no local place.
bool GetSpecialFolderPath(int id, std::string& path);

// Special folders ("My Documents", "Desktop", "Network Favorites") resolved with GetSpecialFolderPath;
// any other text is returned as it is. Empty when a named special folder has no local place, with its
// identifier in `failed_id`.
std::string ResolveSpecialFolder(const std::string& wire_path, int* failed_id = nullptr);

// The listing of a folder as answers with content type 2, parameter 1, ending with parameter 0; a
// folder that cannot be read gives the single empty answer.
void FetchAndSendDirContent(bool non_windows, ServiceSender& sender, const std::string& wire_path);
// The drives list: one fixed drive, C:.
void FetchAndSendDrivesList(bool non_windows, ServiceSender& sender);

}  // namespace host
