// The blocking, name-based face of the KILN file system.
//
// Synchronous wrappers queue one file-system operation, wait for it and
// collect its result.  High-level calls do a whole job on a named file as one
// FILESYS_atomic on the device that serves the name: the open at the call's
// priority P (100), every following step at P - 1.  Each comes in a reporting
// form (failures go through the library error callback) and a quiet form.
//
// Loads allocate from the memory pools (MEM_alloc) and name the block after
// the file.  A load that gets fewer bytes than the file's size fails: the
// block is freed and null (or 0) returned.
#pragma once

#include <cstdint>

#include "kiln/cmn/filesys.h"

// Bytes of a BIG archive read first by FILE_loadbigheader.
constexpr int64_t FILE_BIGHEADERREAD = 2704;
// Largest piece of one read or write operation of a transfer.
constexpr int64_t FILE_TRANSFERPIECE = 8192;

// ---- synchronous wrappers ---------------------------------------------------------

bool FILE_open(const char* name, int32_t mode, int32_t priority, int32_t* file);
int64_t FILE_read(int32_t file, int64_t offset, void* buffer, int64_t length, int32_t priority);
int64_t FILE_write(int32_t file, int64_t offset, const void* buffer, int64_t length,
                   int32_t priority);
int32_t FILE_close(int32_t file, int32_t priority);
int64_t FILE_handlesize(int32_t file, int32_t priority);
int32_t FILE_setend(int32_t file, int64_t length, int32_t priority);
int32_t FILE_checkexists(const char* name, int32_t priority);
int32_t FILE_delete(const char* name, int32_t priority);
bool FILE_openarchive(const char* name, int32_t priority, int32_t ignored, int32_t* archiveid);
int32_t FILE_closearchive(int32_t archiveid, int32_t priority);
int32_t FILE_exists(const char* name);

using FileQueueFunction = uint32_t (*)(int32_t file, int64_t offset, void* buffer, int64_t length,
                                       int32_t priority, void* userdata);
// Moves length bytes in pieces of at most 8192, each queued by the
// completion of the one before; stops at the first piece that fails or moves
// less than asked.  Returns the bytes moved.
int64_t FILE_transfer(int32_t file, int64_t offset, void* buffer, int64_t length,
                      int32_t priority, FileQueueFunction queue);

// ---- high-level calls ----------------------------------------------------------------

int64_t FILE_size(const char* name);
int64_t FILE_sizequiet(const char* name);
void* FILE_load(const char* name, uint32_t memflags);
void* FILE_loadquiet(const char* name, uint32_t memflags);
// maximum <= 0: the whole file.  Returns the bytes read (the file's size when
// it is smaller than the maximum).
int64_t FILE_loadat(const char* name, void* buffer, int64_t maximum);
int64_t FILE_loadatquiet(const char* name, void* buffer, int64_t maximum);
// The caller's buffer must hold the whole file (callers check FILE_size);
// FILE_loadintocap refuses files larger than the capacity.
void* FILE_loadinto(const char* name, void* buffer);
void* FILE_loadintoquiet(const char* name, void* buffer);
void* FILE_loadintocap(const char* name, void* buffer, int64_t capacity, bool report);
int32_t FILE_scatterload(int32_t count, const char* const* names, void** results,
                         uint32_t memflags);
int32_t FILE_scatterloadquiet(int32_t count, const char* const* names, void** results,
                              uint32_t memflags);
void* FILE_loadbigheader(const char* name, uint32_t memflags);
void* FILE_loadbigheaderquiet(const char* name, uint32_t memflags);
// Saves replace the file whole through the platform's one save path
// (filesave); a save that fails is a warning (none for the quiet form) and
// leaves the file as it was.  1 when saved.
int32_t FILE_save(const char* name, const void* buffer, int64_t length);
int32_t FILE_savequiet(const char* name, const void* buffer, int64_t length);
int32_t FILE_savefile(const char* name, const void* buffer, int64_t length);
