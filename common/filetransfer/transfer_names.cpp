#include "common/filetransfer/transfer_names.h"

#include <algorithm>

#include <cstdio>
#include <sys/stat.h>

namespace filetransfer {

std::string MakeReceiveName(std::string_view name, bool prefix_archives) {
  if (name.starts_with(kUnpackPrefix)) return std::string(name);
  if (name.starts_with(kFolderArchivePrefix) && !prefix_archives) return std::string(name);
  return std::string(kReceivingPrefix) + std::string(name);
}

std::string StripReceivePrefix(std::string_view path) {
  std::string s(path);
  const auto at = s.find(kReceivingPrefix);
  if (at != std::string::npos) s.erase(at, kReceivingPrefix.size());
  return s;
}

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string FormatDateText(std::time_t utc) {
  std::tm t{};
  gmtime_r(&utc, &t);
  char b[64];
  std::snprintf(b, sizeof b, "%2.2d/%2.2d/%4.4d %2.2d:%2.2d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
                t.tm_hour, t.tm_min);
  return b;
}

std::optional<std::time_t> ParseDateText(std::string_view s) {
  // Exactly "MM/DD/YYYY hh:mm": anything else leaves the file's times alone.
  if (s.size() != 16 || s[2] != '/' || s[5] != '/' || s[10] != ' ' || s[13] != ':') return std::nullopt;
  auto num = [&](size_t at, size_t n, int& out) {
    out = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      out = out * 10 + (s[i] - '0');
    }
    return true;
  };
  int mon, day, year, hour, min;
  if (!num(0, 2, mon) || !num(3, 2, day) || !num(6, 4, year) || !num(11, 2, hour) || !num(14, 2, min))
    return std::nullopt;
  if (mon < 1 || mon > 12 || day < 1 || day > 31 || year < 1601 || hour > 23 || min > 59) return std::nullopt;
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = min;
  const std::time_t v = timegm(&t);
  std::tm back{};
  gmtime_r(&v, &back);
  if (back.tm_mday != day || back.tm_mon != mon - 1) return std::nullopt;  // 31 February and the like
  return v;
}

PathAndDate SplitPathAndDate(std::string_view body) {
  PathAndDate r;
  const auto comma = body.rfind(',');
  if (comma == std::string_view::npos) {
    r.path = std::string(body);
    return r;
  }
  r.path = std::string(body.substr(0, comma));
  r.date = std::string(body.substr(comma + 1));
  return r;
}

std::string FormatFileSize(uint64_t size) {
  char b[64];
  constexpr uint64_t kK = 1024, kM = kK * 1024, kG = kM * 1024;
  if (size <= kK) {
    std::snprintf(b, sizeof b, "%u bytes", static_cast<unsigned>(size));
  } else if (size <= kM) {
    std::snprintf(b, sizeof b, "%u.%2.2lu KB", static_cast<unsigned>(size / kK),
                  static_cast<unsigned long>(size % kK * 100 / kK));
  } else if (size <= kG) {
    std::snprintf(b, sizeof b, "%u.%2.2lu MB", static_cast<unsigned>(size / kM),
                  static_cast<unsigned long>(size % kM * 100 / kM));
  } else {
    std::snprintf(b, sizeof b, "%u.%2.2lu GB", static_cast<unsigned>(size / kG),
                  static_cast<unsigned long>(size % kG * 100 / kG));
  }
  return b;
}

void SortListingNames(std::vector<std::string>& names) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if ((a == "..") != (b == "..")) return a == "..";
    return a < b;
  });
}

bool GetFileSize64(const std::string& path, uint64_t& size) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  size = static_cast<uint64_t>(st.st_size);
  return true;
}

std::string FormatStatus(const char* format, const std::string& a, const std::string& b, const std::string& c) {
  char buf[1400];
  std::snprintf(buf, sizeof buf, format, a.c_str(), b.c_str(), c.c_str());
  return buf;
}

}  // namespace filetransfer
