#pragma once
// What a stand-in started under a helper's name records of its start, beside the program (owner-only),
// so a test can read the arguments it got and tell that its secrets arrived whole without seeing them.
#include <string>

#include "platform/process/secret_channel.h"

namespace helpers {

// <folder>/<name>.<pid>.args: every argument followed by a NUL, as /proc/<pid>/cmdline holds them.
bool RecordArguments(const std::string& folder, const std::string& name, int argc, char** argv);
// <folder>/<name>.<pid>.secrets: for each argument that is a secret marker, "<index> <sha-256 of the
// secret>" ("-" when it did not arrive). Nothing is written when no argument is a marker.
bool RecordSecretDigests(const std::string& folder, const std::string& name, int argc, char** argv,
                         const platform::process::ReceivedSecrets& secrets);

}  // namespace helpers
