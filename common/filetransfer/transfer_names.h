#pragma once
// The texts of file transfer that both programs share: the temporary and archive name conventions,
// the date text that travels after a path, the size text of the lists, and the rules a received name
// must meet before it touches the file system.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace filetransfer {

inline constexpr std::string_view kFolderArchivePrefix = "!RAHDIR-";  // a folder travelling as a zip
inline constexpr std::string_view kUnpackPrefix = "!RUD-";            // an archive the receiver unpacks
inline constexpr std::string_view kReceivingPrefix = "!KVTPFT-";      // a file still being received

// "!KVTPFT-" + name, except a "!RUD-" name, and a "!RAHDIR-" name when `prefix_archives` is clear.
std::string MakeReceiveName(std::string_view name, bool prefix_archives);
// Removes the first "!KVTPFT-" from a path.
std::string StripReceivePrefix(std::string_view path);

// A name that may be created inside a folder: not empty, not "." or "..", no "/" or "\" and no NUL.
bool IsPlainName(std::string_view name);

// A folder's names in the order the lists show them: ".." first, as a Windows listing gives it, then the
// rest in byte order (so a "!KVTPFT-" partial does not stand above the way up).
void SortListingNames(std::vector<std::string>& names);

// "%2.2d/%2.2d/%4.4d %2.2d:%2.2d" (month, day, year, hour, minute) of a UTC time.
std::string FormatDateText(std::time_t utc);
// The UTC time (seconds 0) of a well-formed date text; nothing for anything else.
std::optional<std::time_t> ParseDateText(std::string_view text);

// A path body "path,date": the parts around the last ",". Without a "," the date is empty.
struct PathAndDate {
  std::string path;
  std::string date;
};
PathAndDate SplitPathAndDate(std::string_view body);

// "%u bytes", "%u.%2.2lu KB", "MB" or "GB"; a limit itself stays in the lower unit.
std::string FormatFileSize(uint64_t size);

// The 64-bit size of the file a path names; false when no file is found there.
bool GetFileSize64(const std::string& path, uint64_t& size);

// A status line from a printf format and up to three texts, cut where the product's 1400-byte line
// buffer ends.
std::string FormatStatus(const char* format, const std::string& a, const std::string& b, const std::string& c = {});

}  // namespace filetransfer
