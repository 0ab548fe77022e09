#pragma once
// The user's own folders (the shell's known folders Desktop and Documents), as the XDG user-dirs file
// names them.
#include <cstdint>
#include <string>

namespace platform::system {

enum class UserFolder { kDesktop, kDocuments };

// XDG_DESKTOP_DIR / XDG_DOCUMENTS_DIR of $XDG_CONFIG_HOME/user-dirs.dirs (else ~/.config), with
// "$HOME" expanded; without an entry, $HOME/Desktop or $HOME/Documents. Empty when there is no home.
// The folder is not created.
std::string GetUserFolder(UserFolder which);

// Free bytes of the volume holding `path` for this user; -1 when it cannot be read.
int64_t FreeBytes(const std::string& path);

}  // namespace platform::system
