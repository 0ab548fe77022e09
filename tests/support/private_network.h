#pragma once
// Moves the calling process into a network namespace of its own with only loopback up, so that a test
// can bind fixed ports without meeting another run of itself or a demo on the same machine. Programs
// it starts afterwards inherit the namespace; X displays stay reachable through their socket files.
namespace zvtest {

// False (and nothing changed) where namespaces cannot be made, e.g. without the privilege.
bool EnterPrivateNetwork();

}  // namespace zvtest
