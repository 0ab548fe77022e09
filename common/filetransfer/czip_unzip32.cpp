#include "common/filetransfer/czip_unzip32.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "base/logger.h"
#include "common/filetransfer/confined_folder.h"
#include "common/filetransfer/transfer_names.h"

namespace filetransfer {
namespace {

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

std::vector<std::string> SplitEntry(const std::string& name) {
  std::vector<std::string> parts;
  std::string cur;
  for (char c : name) {
    if (c == '/') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c);
    }
  }
  parts.push_back(cur);  // empty for a folder entry "a/b/"
  return parts;
}

bool IsLinkEntry(zip_t* z, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, i, 0, &opsys, &attr) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

// An entry lands inside the destination when every component is a plain name; only a folder entry
// may end with an empty component.
bool IsConfinedEntry(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  const auto parts = SplitEntry(name);
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool last = i + 1 == parts.size();
    if (last && parts[i].empty() && i > 0) continue;
    if (!IsPlainName(parts[i])) return false;
  }
  return true;
}

class FolderWalker {
 public:
  FolderWalker(zip_t* z, std::string pattern, bool level) : z_(z), pattern_(std::move(pattern)), level_(level) {}

  bool Walk(const std::string& dir, const std::string& prefix) {
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0) return false;
    // Links are followed as zip does; a folder seen before (a link cycle) is not entered again.
    if (!seen_.insert({st.st_dev, st.st_ino}).second) return true;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
    if (!d) return false;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d.get())) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    for (const auto& n : names) {
      const std::string path = dir + "/" + n;
      if (::stat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        if (zip_dir_add(z_, (prefix + n).c_str(), ZIP_FL_ENC_GUESS) < 0) return false;
        ++entries_;
        if (!Walk(path, prefix + n + "/")) return false;
      } else if (S_ISREG(st.st_mode)) {
        if (!Matches(n)) continue;
        zip_source_t* src = zip_source_file(z_, path.c_str(), 0, -1);
        if (!src) return false;
        const zip_int64_t idx = zip_file_add(z_, (prefix + n).c_str(), src, ZIP_FL_ENC_GUESS);
        if (idx < 0) {
          zip_source_free(src);
          return false;
        }
        zip_set_file_compression(z_, static_cast<zip_uint64_t>(idx), level_ ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 level_ ? 1 : 0);
        zip_file_set_mtime(z_, static_cast<zip_uint64_t>(idx), st.st_mtime, 0);
        ++entries_;
      }
    }
    return true;
  }
  int entries() const { return entries_; }

 private:
  bool Matches(const std::string& name) const {
    if (pattern_ == "*.*" || pattern_ == "*") return true;
    return ::fnmatch(pattern_.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
  }

  zip_t* z_;
  std::string pattern_;
  bool level_;
  int entries_ = 0;
  std::set<std::pair<dev_t, ino_t>> seen_;
};

bool WriteEntry(zip_t* z, zip_uint64_t i, const ConfinedFolder& folder, const std::string& name) {
  std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> f(zip_fopen_index(z, i, 0), zip_fclose);
  if (!f) return false;
  const int fd = folder.CreateReplacing(name);
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (;;) {
    const zip_int64_t n = zip_fread(f.get(), buf, sizeof buf);
    if (n < 0) ok = false;
    if (n <= 0) break;
    for (zip_int64_t off = 0; off < n;) {
      const ssize_t w = ::write(fd, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        ok = false;
        break;
      }
      off += w;
    }
    if (!ok) break;
  }
  zip_stat_t st;
  if (ok && zip_stat_index(z, i, 0, &st) == 0 && (st.valid & ZIP_STAT_MTIME)) {
    const timespec times[2] = {{st.mtime, 0}, {st.mtime, 0}};
    ::futimens(fd, times);
  }
  ::close(fd);
  return ok;
}

}  // namespace

bool CZipUnZip32::ZipFolder(const std::string& root, const std::string& file_spec, const std::string& archive,
                            bool level_flag) {
  const auto sep = file_spec.find_last_of("/\\");
  const std::string pattern = sep == std::string::npos ? file_spec : file_spec.substr(sep + 1);
  int err = 0;
  ZipPtr z(zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err));
  if (!z) {
    WriteLog(1, "ZIP : cannot create %s (libzip error %d)", archive.c_str(), err);
    return false;
  }
  FolderWalker walker(z.get(), pattern.empty() ? "*.*" : pattern, level_flag);
  if (!walker.Walk(root, "") || walker.entries() == 0) {
    WriteLog(1, "ZIP : nothing archived from %s", root.c_str());
    return false;  // the guard discards the archive unwritten
  }
  zip_t* raw = z.release();
  if (zip_close(raw) != 0) {
    WriteLog(1, "ZIP : cannot write %s: %s", archive.c_str(), zip_strerror(raw));
    zip_discard(raw);
    ::unlink(archive.c_str());
    return false;
  }
  return true;
}

bool CZipUnZip32::UnzipArchive(const std::string& destination, const std::string& archive) {
  int err = 0;
  ZipPtr z(zip_open(archive.c_str(), ZIP_RDONLY, &err));
  if (!z) {
    WriteLog(1, "ZIP : cannot open %s (libzip error %d)", archive.c_str(), err);
    return false;
  }
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  std::vector<std::string> names;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (!n || !IsConfinedEntry(n) || IsLinkEntry(z.get(), static_cast<zip_uint64_t>(i))) {
      WriteLog(1, "ZIP : %s has an entry outside its folder; not unpacked", archive.c_str());
      return false;
    }
    names.emplace_back(n);
  }
  ::mkdir(destination.c_str(), 0755);
  ConfinedFolder root(destination);
  if (!root.ok()) return false;
  bool ok = true;
  for (size_t i = 0; i < names.size(); ++i) {
    const auto parts = SplitEntry(names[i]);
    // Walk the folders one component at a time, so a link already in the destination is not followed.
    std::vector<std::unique_ptr<ConfinedFolder>> chain;
    const ConfinedFolder* cur = &root;
    for (size_t p = 0; p + 1 < parts.size() && cur->ok(); ++p) {
      chain.push_back(std::make_unique<ConfinedFolder>(*cur, parts[p], true));
      cur = chain.back().get();
    }
    if (!cur->ok()) {
      ok = false;
      continue;
    }
    if (parts.back().empty()) continue;  // a folder entry
    if (WriteEntry(z.get(), i, *cur, parts.back()))
      WriteLog(1, "ZIP : wrote %s/%s", destination.c_str(), names[i].c_str());
    else
      ok = false;
  }
  return ok;
}

}  // namespace filetransfer
