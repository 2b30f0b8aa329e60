// Saving a player's file: the one way the program puts a whole file on disk
// (profiles and their list, HUD layouts, track records, settings, replays,
// screenshots, the applied set-up's text).
//
// The bytes go to a temporary file in the target's own folder, made new
// with O_CREAT | O_EXCL | O_NOFOLLOW: a link or anything else already at
// the temporary name is never opened, followed or removed; the next free
// name is taken instead ("<name>.tmp", then "<name>.tmp1" .. "<name>.tmp99").
// Once every byte is written and on disk, the temporary file is renamed over
// the target in that same folder.  A rename replaces what stands at the
// target's name itself: a link there is replaced, its target left as it
// was; a folder there makes the save fail.  The new file takes the mode
// (permission bits) of the regular file it replaces, else 0666 less the
// umask; no other file's mode is changed.
// So nothing outside the target's folder is written or changed, and a save
// that fails at any step removes its own temporary file and leaves the old
// file whole.
//
// A failed save is something the program goes on after: SAVEFILE_write
// prints a warning naming the file and the reason, and keeps the failure
// for the player to be told (SAVEFILE_takefailure, which the frontend shows
// as a message); a file that fails again before it is saved is not kept
// again, so the player is told of each file once.  Thread-safe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

// Writes length bytes to path as above.  False on failure (the warning
// names `who`, the calling function).
bool SAVEFILE_write(const char* who, const std::string& path, const void* bytes, int64_t length);
// The same without a warning or a kept failure; *error (optional) becomes
// the errno of the failure, else 0.
bool SAVEFILE_writequiet(const std::string& path, const void* bytes, int64_t length, int* error);

// Files written bit by bit (dumps, captures, number files) that are put in
// place by a rename: the temporary file is made new and exclusive as
// SAVEFILE_write makes its own ("<path>.tmp", "<path>.tmp1" ..; a link or
// anything already there is never opened nor removed), with the given mode
// less the umask.  Null, with errno set, when none could be made;
// *temporary is its path.  SAVEFILE_puttemporary renames it over path (in
// the same folder), or removes it when `keep` is false or the rename fails.
FILE* SAVEFILE_opentemporary(const std::string& path, std::string* temporary, mode_t mode = 0666);
bool SAVEFILE_puttemporary(const std::string& temporary, const std::string& path, bool keep = true);
// A file written while it grows (a log read after a killed run): whatever
// stands at path is unlinked (a link goes, its target stays; a folder stays
// and the open fails), then path is made new and exclusive.  Null, with
// errno set, on failure.
FILE* SAVEFILE_opennew(const std::string& path, mode_t mode = 0666);

// The failures SAVEFILE_write kept since the last take: the first file's
// name (its last part), the reason, and how many files failed in all.
struct SaveFileFailure {
  std::string file;
  std::string reason;
  int32_t count = 0;
};
// Moves the kept failures into *out and forgets them; false when there
// were none.
bool SAVEFILE_takefailure(SaveFileFailure* out);
// The message the player is shown for a failure.
std::string SAVEFILE_message(const SaveFileFailure& failure);

// Tests only: a check run after the temporary file is written and closed
// and before it is renamed; false fails the save there (EIO).  Null
// removes it.
using SaveFileRenameCheck = bool (*)(const std::string& temporaryPath);
void SAVEFILE_setrenamecheck(SaveFileRenameCheck check);
