// The single-instance guard's lock file.
#pragma once

#include <cstdint>
#include <string>

// The lock-file name for an instance name: letters, digits, '.', '-' and
// '_' kept, anything else '_', at most 64 characters, never starting with
// '.' (so no path can be formed from it).
std::string INSTANCE_sanitise(const char* name);
// The folder: $XDG_RUNTIME_DIR when it is an absolute path to a folder,
// else /tmp (where the name also carries the user id).
std::string INSTANCE_lockpath(const char* name);
// Takes the lock without waiting: 1 taken (held for the life of the
// process), 0 another process holds it, -1 the file could not be made.
int32_t INSTANCE_trylock(const char* name);
