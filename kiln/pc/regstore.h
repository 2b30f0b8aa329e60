// Settings store: typed values (texts and 32-bit numbers) under key paths
// such as "SOFTWARE\Company\Product", kept in files of our own.
//
// A key is a folder below the store's root, named by the key path's parts
// ("SOFTWARE" left out), holding one file "values.reg" with a line per
// value.  Every change rewrites that file under a temporary name and
// renames it, so a crash never leaves a half-written store.  The root is
// $XDG_CONFIG_HOME/corvane (else ~/.config/corvane, the home from $HOME or
// the password database; never the current folder) unless REGSTORE_setroot
// names another.  A folder that cannot be made or written is reported once
// per failing call, naming the folder and the system's reason.
//
// A damaged "values.reg" (a line that does not read, a cut last line, more
// than 1 MiB) is never lost: opening the key warns, copies the file's bytes
// to "values.reg.bad" (".bad2" .. ".bad9" when that exists) and writes the
// file again with every entry that could be read.  A file that cannot be
// read at all (not a regular file, no permission) is moved aside the same
// way and the key counts as missing; when it cannot be moved, creating the
// key fails instead of saving over it.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t REGSTORE_STRING = 1;
constexpr uint32_t REGSTORE_DWORD = 4;

// Results of REGSTORE_queryvalue.
constexpr int32_t REGSTORE_OK = 0;
constexpr int32_t REGSTORE_MISSING = -1;
constexpr int32_t REGSTORE_MOREDATA = -2;
constexpr int32_t REGSTORE_BADKEY = -3;

struct RegStoreKey;

// Sets the root folder (null or empty: the default).  Tests point it at a
// temporary folder.
void REGSTORE_setroot(const char* root);
std::string REGSTORE_root();

// Opens an existing key; null when it does not exist or the path is not a
// plain key path.
RegStoreKey* REGSTORE_openkey(const char* path);
// Opens a key, creating it (empty) when missing; null when it cannot be
// created (reported: an error for a folder that cannot be made, a warning
// for a file that cannot be saved).  created (optional) tells whether it was made now.
RegStoreKey* REGSTORE_createkey(const char* path, bool* created = nullptr);
void REGSTORE_closekey(RegStoreKey* key);

// Copies a value's bytes into data, which holds *size bytes; *size becomes
// the value's size and type (optional) its type.  REGSTORE_MOREDATA when
// the value is larger than *size (nothing copied).
int32_t REGSTORE_queryvalue(RegStoreKey* key, const char* name, uint32_t* type, void* data,
                            uint32_t* size);
// Sets a value and saves the key through the one save path
// (kiln/pc/save_file.h).  False when it cannot be saved (a warning, kept
// for the player to be told); the value holds in memory.
bool REGSTORE_setvalue(RegStoreKey* key, const char* name, uint32_t type, const void* data,
                       uint32_t size);
