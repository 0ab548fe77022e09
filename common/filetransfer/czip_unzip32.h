#pragma once
// Packs a folder into a zip archive before it is sent and unpacks a received archive into a folder.
// Both programs use it. Archives are what `zip -r` makes and `unzip` reads; an archive with an entry
// that would land outside the destination (absolute, "..", or a symbolic link) is not unpacked at all.
#include <string>

namespace filetransfer {

class CZipUnZip32 {
 public:
  CZipUnZip32() = default;
  virtual ~CZipUnZip32() = default;

  // Archives every file under `root` that matches the pattern of `file_spec` (its last component;
  // "*.*" is every file), recursing into sub-folders, hidden files included, entries named relative
  // to `root`. Compression level 1 when `level_flag`, stored otherwise. False when nothing could be
  // archived or the archive cannot be written (no partial archive is left).
  bool ZipFolder(const std::string& root, const std::string& file_spec, const std::string& archive,
                 bool level_flag);

  // Extracts every entry into `destination` (made when missing), replacing existing files without a
  // question. False, with nothing written, for an unreadable archive or one with a hostile entry.
  bool UnzipArchive(const std::string& destination, const std::string& archive);
};

}  // namespace filetransfer
