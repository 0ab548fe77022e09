#pragma once
// A folder that received names are created in: every name is one plain component, opened relative to
// the folder's own descriptor without following links, so nothing a peer names lands outside it.
#include <string>
#include <string_view>

namespace filetransfer {

class ConfinedFolder {
 public:
  // Opens an existing folder (the path itself is the local user's choice and may be a link).
  explicit ConfinedFolder(const std::string& path);
  // A sub-folder of `parent`, made when missing; a link in its place is refused.
  ConfinedFolder(const ConfinedFolder& parent, std::string_view name, bool create);
  ~ConfinedFolder();
  ConfinedFolder(const ConfinedFolder&) = delete;
  ConfinedFolder& operator=(const ConfinedFolder&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Opens `name` for reading and writing, created when missing (content kept); -1 for a name that is
  // not plain, a link or anything but a regular file. `existed` tells whether it was there before.
  int OpenForReceive(std::string_view name, bool* existed) const;
  // Opens `name` for writing, replacing a file (or a link, which is removed, not followed).
  int CreateReplacing(std::string_view name) const;
  // Renames within the folder, replacing the target; plain names only.
  bool Rename(std::string_view from, std::string_view to) const;
  // Removes a file or link (never what a link points to).
  bool Remove(std::string_view name) const;
  bool Exists(std::string_view name) const;

 private:
  int fd_ = -1;
};

}  // namespace filetransfer
