// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once
// jackd keeps its servers in a registry of eight slots in shared memory. A server killed before it
// could sign out keeps its slot, and jackd frees a dead server's slot only for a server of the same
// name. Our test servers have a name each, so every test server a crash or a time-out killed cost a
// slot for good, until jackd refused to start at all ("Too many servers already active").
#include <string>

namespace jacktest
{
// jackd's own registry.
inline constexpr const char* jackRegistryPath = "/dev/shm/jack-shm-registry";

// Frees the slots of dead servers whose names begin with `namePrefix`, under the registry's lock,
// and leaves every other slot alone. A registry laid out otherwise than this JACK's is not
// touched. Returns how many slots it freed.
int reclaimDeadServers(const std::string& registryPath, const std::string& namePrefix);
} // namespace jacktest
