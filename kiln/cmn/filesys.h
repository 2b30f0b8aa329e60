// The KILN file system: file devices, their operation queues and threads.
//
// All file input and output runs on file devices: one worker thread per
// device, each working through a queue of file operations ordered by priority
// (0 most urgent, 255 least) and, within one priority, by age.  The device of
// a name is its drive number (0 for archive entry names "archive|entry" and
// for names without a drive letter); the device of an open file is the drive
// recorded for it.
//
// A caller allocates an operation, fills and queues it (the FILE_queue...
// calls do both and return the operation's handle), and later collects its
// result with FILESYS_completeop exactly once.  It may wait for it, attach a
// completion function, cancel it or change its priority while it waits.
// FILESYS_atomic runs a whole job on a device with a priority ceiling: while
// it runs the device starts only operations at least as urgent as the job.
//
// Archives (BIG files) opened into the file system are mapped; their entries
// then open like files, read only, under "archive|entry" (the archive part
// byte for byte as it was opened, the entry part in any case), under "|entry"
// (every open archive, oldest first) and under a plain name that is missing
// on disk.
#pragma once

#include <atomic>
#include <cstdint>

#include "kiln/cmn/file_platform.h"

// Operation codes.
enum : int32_t {
  FILEOP_OPEN = 0,
  FILEOP_CLOSE = 1,
  FILEOP_READ = 2,
  FILEOP_WRITE = 3,
  FILEOP_SIZE = 4,
  FILEOP_SETEND = 5,
  FILEOP_EXISTS = 6,
  FILEOP_DELETE = 7,
  FILEOP_NOP = 8,
  FILEOP_OPENARCHIVE = 9,
  FILEOP_CLOSEARCHIVE = 10,
};

// Operation flags.
constexpr uint32_t FILEOP_OWNSNAME = 1;
constexpr uint32_t FILEOP_CANCELLED = 2;
constexpr uint32_t FILEOP_HASCALLBACK = 4;
constexpr uint32_t FILEOP_CALLBACKRAN = 8;

// Open modes (of FILE_queueopen / FILE_open).
constexpr int32_t FILEMODE_READ = 1;      // read only; archive entries may answer
constexpr int32_t FILEMODE_CREATE = 2;    // without READ: create
constexpr int32_t FILEMODE_TRUNCATE = 4;  // without READ: empty an existing file
constexpr int32_t FILEMODE_MAP = 8;       // map the whole file
constexpr int32_t FILEMODE_NOBUFFER = 16;
constexpr int32_t FILEMODE_SEQUENTIAL = 32;
constexpr int32_t FILEMODE_SAVE = FILEMODE_CREATE | FILEMODE_TRUNCATE;

constexpr int32_t FILE_DEFAULTPRIORITY = 100;
constexpr int32_t FILESYS_DEVICES = 32;

using FileOpCallback = void (*)(uint32_t handle, int32_t status, void* userdata);
using FileAtomicFunction = int64_t (*)(int32_t priority, void* argument);

struct ArchiveRecord;

// One file operation.  The link is the first word (the queues link through
// it).  Fields other than the handle and the status are read and written
// under the device's queue lock or by the thread that owns the operation.
struct FileOp {
  FileOp* link = nullptr;
  std::atomic<uint32_t> handle{0};  // device | serial << 5; 0 while free
  int32_t code = 0;
  uint32_t flags = 0;
  std::atomic<int8_t> status{0};  // 0 not done, 1 done, -2 failed
  uint8_t priority = 0;
  int8_t where = 0;  // 0 free, 1 pending, 2 current, 3 completed
  int32_t error = 0;
  int32_t file = 0;
  void* userdata = nullptr;
  FileOpCallback callback = nullptr;
  int64_t mode = 0;    // open mode, file offset, size result, existence result
  int64_t length = 0;  // bytes asked for, then bytes moved; new end of a set end
  void* ptr = nullptr;  // owned name, caller's buffer or ArchiveRecord
};

// ---- set-up -----------------------------------------------------------------

// Sets the file system up (file-table size, 0 = 64; ignored; operation count,
// 0 = 64).  Does nothing and returns 1 when it is already set up.
int32_t FILESYS_init(int32_t filetablesize, int32_t ignored, int32_t opcount);
// Closes every archive, stops the device threads, frees the records and the
// file table.  May run many times.
void FILESYS_shutdown();
bool FILESYS_ready();
// Number of operation records of the pool (for tests).
int32_t FILESYS_opcount();

// ---- operations ---------------------------------------------------------------

FileOp* FILE_allocateop(int32_t code, int32_t priority, void* userdata, int32_t device);
uint32_t FILE_queueop(FileOp* op);
int32_t FILE_startdevice(int32_t device);

uint32_t FILE_queueopen(const char* name, int32_t mode, int32_t priority, void* userdata);
uint32_t FILE_queueclose(int32_t file, int32_t priority, void* userdata);
uint32_t FILE_queueread(int32_t file, int64_t offset, void* buffer, int64_t length,
                        int32_t priority, void* userdata);
uint32_t FILE_queuewrite(int32_t file, int64_t offset, const void* buffer, int64_t length,
                         int32_t priority, void* userdata);
uint32_t FILE_queuesize(int32_t file, int32_t priority, void* userdata);
uint32_t FILE_queuesetend(int32_t file, int64_t length, int32_t priority, void* userdata);
uint32_t FILE_queueexists(const char* name, int32_t priority, void* userdata);
uint32_t FILE_queuedelete(const char* name, int32_t priority, void* userdata);
uint32_t FILE_queuenop(int32_t device, int32_t priority, void* userdata);
uint32_t FILE_queueopenarchive(const char* name, int32_t priority, int32_t ignored,
                               void* userdata);
uint32_t FILE_queueclosearchive(int32_t archiveid, int32_t priority, void* userdata);

// 0 waiting or running, 1 done, -2 failed, -1 cancelled, -3 no such operation.
int32_t FILESYS_opstatus(uint32_t handle);
// Waits until the operation has been carried out (or cancelled); returns
// FILESYS_opstatus.  -3 at once for 0 or a device that is not running.  The
// main thread pumps the task list while it waits.
int32_t FILESYS_waitop(uint32_t handle);
// Collects a finished operation's result and returns its record to the pool.
int64_t FILESYS_completeop(uint32_t handle);
void FILESYS_callbackop(uint32_t handle, FileOpCallback function);
void FILESYS_cancelop(uint32_t handle);
uint32_t FILESYS_setoppriority(uint32_t handle, int32_t priority);
int32_t FILESYS_operror(uint32_t handle);
int32_t FILESYS_opdevice(uint32_t handle);
void* FILESYS_opuserdata(uint32_t handle);
// 1 while the device is carrying the operation out (0 while it waits).
int32_t FILESYS_oprunning(uint32_t handle);

// Runs function(priority, argument) exclusively on the device with the
// device's ceiling set to priority.  0 (reported) when the file system is not
// set up, the device is out of range, or the priority is less urgent than the
// device's current ceiling.
int64_t FILESYS_atomic(FileAtomicFunction function, int32_t device, int32_t priority,
                       void* argument);

// Opens a name as the device threads do: a disk file, or an entry of an open
// archive (when archives are allowed).  Returns the file handle or 0.
int32_t FILESYS_openpath(const char* name, uint32_t openflags, bool archives);

// ---- path and drive services --------------------------------------------------

int32_t FILE_fullpath(const char* name, char* buffer);  // buffer of 260 bytes
int32_t FILE_setdirectory(const char* path);
int32_t FILE_getdirectory(char* buffer);  // 512 bytes
int32_t FILE_namedevice(const char* name);
int32_t FILE_handledevice(int32_t file);
const uint8_t* FILE_handleaddress(int32_t file);
uint32_t FILE_drivemask();
int32_t FILE_driveletter(const char* name, char* root);
int32_t FILE_drive(const char* name);
uint64_t FILE_freespace(const char* root);

// The open archives (for tests and tools): count, and the mapped directory
// and size of the archive with the given id (null when none).
int32_t FILESYS_archivecount();
const uint8_t* FILESYS_archivebase(int32_t archiveid, int64_t* size);
