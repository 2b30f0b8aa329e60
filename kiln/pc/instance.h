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

// The raise channel beside the lock: a datagram socket the instance holding
// the lock listens on ("<lock path>.raise"), and a second copy of the same
// name tells it to bring its window to the front.
// Listens (called by the lock's holder; a stale socket of an ended holder
// is replaced): true when listening.
bool INSTANCE_listen(const char* name);
// True when a raise was asked since the last call (never waits).
bool INSTANCE_takeraise();
// Asks the holder of the lock to raise its window: true when the request
// was delivered.
bool INSTANCE_askraise(const char* name);
// Stops listening (the socket's file is removed).
void INSTANCE_stoplistening();
