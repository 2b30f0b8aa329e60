// BIG archives: one file holding many entries, with a directory of entry
// names, offsets and sizes at its start.
//
// Two directory layouts exist, told apart by their first bytes (all numbers
// big-endian, offsets from the first byte of the archive):
//   kind 1: 0xC0 0xFB, u16 header length - 4, u16 entry count, then entries
//           of {u24 offset, u24 size, name NUL};
//   kind 2: "BIGF", u32 (unused), u32 entry count, u32 header length, then
//           entries of {u32 offset, u32 size, name NUL}.
// The header length covers the header and the whole directory.  Entries are
// walked from the first while the entry starts below the header length.
//
// Every call takes the number of readable bytes of the block it is given
// (a directory alone or a whole archive) and never reads past it; the walk
// also stops at the header length.  A directory entry cut off by the block's
// end is reported as corrupt and ends the walk.  Calls that return data of
// an archive in memory also require the entry to lie inside the archive.
//
// Entry names compare without regard to case (ASCII).  File names may name an
// archive entry as "archive|entry"; BIG_splitname takes such a name apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// Size of the default archive's name buffer, terminating NUL included.
constexpr size_t BIG_NAMEMAX = 260;

// 1 (kind 1), 2 (kind 2) or 0 (neither, or too short to tell).
int32_t BIG_kind(const void* dir, size_t size);
// Header length (header and directory); 0 for neither kind.
uint32_t BIG_headerlength(const void* dir, size_t size);
// Entry count field of the header; 0 for neither kind.  The walk does not
// use it.
uint32_t BIG_entrycount(const void* dir, size_t size);

// Finds an entry by name (case-blind) or, when name is null, by number (from
// 0 in directory order).  Returns the address of the entry's name inside the
// directory, or null; offset and entrysize (each may be null) get the entry's
// offset and size, or 0 and 0 when not found.
const char* BIG_findentry(const void* dir, size_t size, const char* name, int32_t number,
                          uint32_t* offset, uint32_t* entrysize);
// The same lookup under the name the rest of the system calls.
const char* BIG_locateentry(const void* dir, size_t size, const char* name, int32_t number,
                            uint32_t* offset, uint32_t* entrysize);
// The entry's offset, 0 when the name is null or missing.
uint32_t BIG_offsetof(const void* dir, size_t size, const char* name);

// True when an entry of the given offset and size lies inside an archive of
// archivesize bytes.
bool BIG_entryfits(uint32_t offset, uint32_t entrysize, size_t archivesize);

// Data of an entry of a whole archive held in memory, or null (missing, or
// lying outside the archive, which is reported).  entrysize may be null.
const uint8_t* BIG_entrynamed(const void* archive, size_t archivesize, const char* name,
                              uint32_t* entrysize = nullptr);
const uint8_t* BIG_entryat(const void* archive, size_t archivesize, int32_t number,
                           uint32_t* entrysize = nullptr);

// Copies entry number's name into buffer (of buffersize bytes) and returns
// the buffer; when missing (or too long for the buffer) the buffer is set
// empty and null returned.
char* BIG_entryname(const void* dir, size_t size, int32_t number, char* buffer, size_t buffersize);

// Fills out[i] with BIG_entrynamed of the i-th name of a comma-separated
// list (null when missing), for at most outcount names.  The list is not
// written to.  Returns the number of names in the list.
int32_t BIG_locatemany(const void* archive, size_t archivesize, const char* list,
                       const uint8_t** out, size_t outcount);

// Takes "archive|entry" apart at the first bar.  Returns false (and leaves
// the outputs alone) when the name has no bar.  An empty archive part means
// every open archive.
bool BIG_splitname(std::string_view name, std::string_view* archive, std::string_view* entry);

// The default archive, opened into the file system.  Until the file system
// installs its archive calls with BIG_setarchivehooks no archive can be
// opened.
struct BigArchiveHooks {
  // Opens the archive; returns its id (nonzero) or 0 on failure.
  int32_t (*open)(const char* name, int32_t priority);
  // Closes an archive opened by open.
  int32_t (*close)(int32_t id, int32_t priority);
};
void BIG_setarchivehooks(const BigArchiveHooks* hooks);

// Closes the default archive and opens the named one (".viv" appended when
// the name holds no point); null only closes.  A name that does not fit the
// 260-byte buffer with its extension is refused.  Returns BIG_defaultname.
const char* BIG_setdefault(const char* name);
// The default archive's name, or null when none is open.
const char* BIG_defaultname();
// Closes the default archive and forgets the hooks (may run many times).
void BIG_shutdown();
