// The file platform: the open-file table and path services that the KILN
// file system (filesys.cpp, file_api.cpp) runs on.  kiln/pc/posixfile.cpp
// fills it over POSIX.
//
// The file device's platform layer: a table of open files behind small
// negative handles, over POSIX open/pread/pwrite/ftruncate/mmap.
//
// Data file names may use '\' or '/' between folders and are matched without
// regard to case: a name that does not exist as written is looked up folder
// by folder, case-blind, in cached folder listings (PATH_resolve).  A name may
// start with a drive letter and a colon ("D:\data\x.viv") when that letter
// has been given a folder with PATH_setdrive; other names have no drive
// (drive number 0).
//
// Every call on an open file runs under the lock of the file's drive, sets
// this thread's last error to 0 when it starts, and leaves the errno of a
// failing system call there (FILE_lasterror).  A handle that is not an open
// slot sets the last error to EBADF and gives 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Open flags of fileopen.
constexpr uint32_t FILEOPEN_READ = 0x1;
constexpr uint32_t FILEOPEN_WRITE = 0x2;
constexpr uint32_t FILEOPEN_SHAREREAD = 0x4;
constexpr uint32_t FILEOPEN_SHAREWRITE = 0x8;
constexpr uint32_t FILEOPEN_CREATE = 0x10;
constexpr uint32_t FILEOPEN_TRUNCATE = 0x20;
constexpr uint32_t FILEOPEN_NOBUFFER = 0x100;
constexpr uint32_t FILEOPEN_SEQUENTIAL = 0x200;
constexpr uint32_t FILEOPEN_WRITETHROUGH = 0x400;
constexpr uint32_t FILEOPEN_MAP = 0x800;

constexpr int32_t FILE_DEFAULTTRANSFER = 16384;
constexpr size_t FILE_PATHMAX = 260;

// This thread's last error of the file layer (an errno value, 0 for none).
int32_t FILE_lasterror();
void FILE_setlasterror(int32_t code);

// Creates the table of slotcount slots (0 means 64), shutting an existing one
// down first.
void fileinit(int32_t slotcount);
// Closes every open slot and frees the table (may run many times).
void fileshutdown();
bool fileready();
// Index of the first free slot, marked in use; the slot count when none is
// free.
int32_t filealloc();

// Opens regular files only, and never waits: a pipe, device or folder in
// the file's place fails (EINVAL, EISDIR or the open's own error).
bool fileopen(const char* name, uint32_t flags, int32_t transfersize, int32_t* handle);
// A read-only file over [address, address + size) with the given drive.
bool fileopenmem(const void* address, int64_t size, int32_t drive, int32_t transfersize,
                 int32_t* handle);
int64_t fileread(int32_t handle, void* buffer, int64_t length);
int64_t filewrite(int32_t handle, const void* buffer, int64_t length);
int32_t fileseek(int32_t handle, int64_t offset);
int64_t filetell(int32_t handle);
// Sets the end of an unmapped disk file at offset and moves the position
// there; 0 for mapped and memory files.
int32_t filesetend(int32_t handle, int64_t offset);
int32_t fileclose(int32_t handle);
int32_t fileinfo(int32_t handle, uint32_t* flags, int32_t* transfersize, int64_t* size);
// Clears the read-busy flag (stopping a read after its current piece) and
// returns what it was.
int32_t fileabortread(int32_t handle);
int32_t filedrive(int32_t handle);
// The mapped view or memory range of the file, null when not mapped.
const uint8_t* fileaddress(int32_t handle);
// Number of open memory files (other than the one given) whose range starts
// in [address, address + size).
int32_t filememusers(const void* address, int64_t size, int32_t except);
int32_t filelock(int32_t handle);
int32_t fileunlock(int32_t handle);
// 1 when the file was removed.
int32_t filedelete(const char* name);
// Saves a whole file at a path of this system through the platform's one
// save path (kiln/pc/save_file.h); a failure is a warning naming `who`, or
// quiet when it is null.  1 when saved.
int32_t filesave(const char* who, const char* path, const void* buffer, int64_t length);

// Path and drive services.
int32_t getfullpath(const char* name, char* buffer, size_t buffersize);
void getroot(const char* path, char* buffer);
int32_t getdriveletter(const char* name, char* root);
int32_t getdrive(const char* name);
int32_t getdrivenumber(const char* name);
uint64_t getfreespace(const char* root);
int32_t setdirectory(const char* path);
int32_t getdirectory(char* buffer);  // 512 bytes
// Bit n set for each drive letter ('A' + n) that has a folder.
uint32_t getdrivemask();

// Gives drive letter (A-Z, either case) a folder; null or "" forgets it.
void PATH_setdrive(char letter, const char* folder);
// Forgets every drive folder and the cached folder listings.
void PATH_reset();
// Turns a data file name into a path of this system: drive letter mapped,
// '\' turned to '/', and each folder and the file name matched case-blind
// against the folder's listing when the name does not exist as written.  A
// last part that exists in no case is kept as written (so that new files can
// be created).  Returns false for an empty name, a name of PATH_MAX bytes or
// more, or a drive letter without a folder.  The walk is linear in the
// name's length.
bool PATH_resolve(const char* name, std::string* out);
// Drops the cached folder listings.
void PATH_flushcache();
