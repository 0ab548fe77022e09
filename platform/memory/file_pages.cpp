#include "platform/memory/file_pages.h"

#include <sys/mman.h>

#include <charconv>
#include <fstream>
#include <iterator>
#include <string>

namespace platform::memory {

namespace {

// "Name:   123..." -> 123; false when the line is not that field.
bool FieldNumber(std::string_view line, std::string_view name, size_t& value) {
  if (line.size() <= name.size() || line.substr(0, name.size()) != name || line[name.size()] != ':') return false;
  line.remove_prefix(name.size() + 1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return std::from_chars(line.data(), line.data() + line.size(), value).ec == std::errc();
}

// smaps gives sizes in kB.
bool FieldBytes(std::string_view line, std::string_view name, size_t& bytes) {
  if (!FieldNumber(line, name, bytes)) return false;
  bytes *= 1024;
  return true;
}

struct Header {
  uintptr_t start = 0, end = 0;
  bool clean_candidate = false;  // private, not writable, a file that still exists
};

// "start-end perms offset dev inode   path"; false when the line is not a mapping's first line.
bool ParseHeader(std::string_view line, Header& h) {
  const size_t dash = line.find('-');
  const size_t space = line.find(' ');
  if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) return false;
  if (std::from_chars(line.data(), line.data() + dash, h.start, 16).ec != std::errc() ||
      std::from_chars(line.data() + dash + 1, line.data() + space, h.end, 16).ec != std::errc())
    return false;
  const std::string_view perms = line.substr(space + 1, 4);
  if (perms.size() != 4) return false;
  // The path is the sixth field; anonymous mappings have none, special ones are in brackets.
  size_t at = space + 1;
  for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
    at = line.find(' ', at);
    if (at != std::string_view::npos) at = line.find_first_not_of(' ', at);
  }
  std::string_view path = at == std::string_view::npos ? std::string_view() : line.substr(at);
  constexpr std::string_view kDeleted = " (deleted)";
  const bool deleted = path.size() >= kDeleted.size() && path.substr(path.size() - kDeleted.size()) == kDeleted;
  h.clean_candidate = perms[0] == 'r' && perms[1] == '-' && perms[3] == 'p' && !path.empty() && path.front() == '/' &&
                      !deleted;
  return true;
}

// The process's threads (/proc/self/status); 0 when unknown.
size_t ThreadCount() {
  std::ifstream in("/proc/self/status");
  std::string line;
  size_t threads = 0;
  while (std::getline(in, line))
    if (FieldNumber(line, "Threads", threads)) return threads;
  return 0;
}

}  // namespace

std::vector<CleanFileMapping> CleanFileMappings(std::string_view smaps) {
  std::vector<CleanFileMapping> out;
  Header h;
  bool have = false;
  size_t rss = 0, anonymous = SIZE_MAX, locked = 0;
  auto finish = [&] {
    if (have && h.clean_candidate && rss > 0 && anonymous == 0 && locked == 0) out.push_back({h.start, h.end, rss});
  };
  while (!smaps.empty()) {
    const size_t nl = smaps.find('\n');
    const std::string_view line = smaps.substr(0, nl);
    smaps.remove_prefix(nl == std::string_view::npos ? smaps.size() : nl + 1);
    Header next;
    if (ParseHeader(line, next)) {
      finish();
      h = next;
      have = true;
      rss = 0;
      anonymous = SIZE_MAX;  // a mapping whose own pages are not reported is never taken as clean
      locked = 0;
      continue;
    }
    size_t v = 0;
    if (FieldBytes(line, "Rss", v))
      rss = v;
    else if (FieldBytes(line, "Anonymous", v))
      anonymous = v;
    else if (FieldBytes(line, "Locked", v))
      locked = v;
  }
  finish();
  return out;
}

ReleasedFilePages ReleaseCleanFilePages() {
  ReleasedFilePages released;
  if (ThreadCount() != 1) {
    released.refused = true;
    return released;
  }
  std::ifstream in("/proc/self/smaps");
  if (!in) return released;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const CleanFileMapping& m : CleanFileMappings(text)) {
    // On a private file mapping without pages of its own this only unmaps pages of the file's cache.
    if (::madvise(reinterpret_cast<void*>(m.start), m.end - m.start, MADV_DONTNEED) != 0) continue;
    ++released.mappings;
    released.bytes += m.resident_bytes;
  }
  return released;
}

}  // namespace platform::memory
