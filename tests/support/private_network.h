#pragma once
// Moves the calling process into a network namespace of its own with only loopback up, so that a test
// can bind fixed ports without meeting another run of itself or a demo on the same machine. Programs
// it starts afterwards inherit the namespace; X displays stay reachable through their socket files.
#include <string>

namespace zvtest {

// False (and nothing changed) where namespaces cannot be made, e.g. without the privilege.
bool EnterPrivateNetwork();

// Moves the calling thread into a mount namespace of its own and mounts `private_folder` over `path`
// (created when missing), so that what a system tool writes to a fixed folder of the machine (cups-pdf's
// ~/PDF) lands in the test's own; programs started from this thread afterwards see the same. False where
// namespaces cannot be made.
bool MountPrivateFolderOver(const std::string& path, const std::string& private_folder);

}  // namespace zvtest
