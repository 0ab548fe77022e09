#pragma once
// Where the Linux backend keeps its named objects: one folder per user that only that user can enter,
// and file names made from the product's object names so that no name can reach outside the folder.
#include <string>
#include <string_view>

namespace platform::ipc {

// $XDG_RUNTIME_DIR/zovizuvo when XDG_RUNTIME_DIR is an absolute path, else /tmp/zovizuvo-<uid>.
std::string RuntimeDirectoryPath();

// Creates the folder (mode 0700) when missing and checks that it is a real folder owned by this user
// and closed to others. Empty (errno set, line logged) when it is not fit for use.
std::string EnsureRuntimeDirectory();

// The namespace part of a product name: "Global\", "Local\", "\\.\pipe\" and "\\.\mailslot\" are cut
// (Windows compares these without regard to case).
std::string_view StripNamespace(std::string_view name);

// A file name for an object name: letters, digits, '-', '_' and '.' stay, every other byte becomes
// "%XX", and a leading '.' is escaped too, so the map is one-to-one and never yields "..", a separator
// or a hidden file. A result longer than `max_len` is cut and ends with a hash of the whole name.
std::string SanitiseObjectName(std::string_view name, size_t max_len = 200);

enum class ObjectKind { kEvent, kMutex, kPipe, kMailslot };

// Full path of the object's file in `dir`. Socket paths are kept within sun_path.
std::string ObjectPath(const std::string& dir, ObjectKind kind, std::string_view name);

}  // namespace platform::ipc
