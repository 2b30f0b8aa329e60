/*
 * Keeps a table of open files, reached through negative handles, and turns names with drive
 * letters, backslashes and any letter case into system paths. A file is served through its
 * descriptor, a mapping of it, or memory the caller supplies; reads and writes pick the way by
 * whether the slot has a view. Opening resolves the name, claims a slot and fills it in under the
 * lock of the name's drive, and later transfers take that same lock. The table, the drives and the
 * folder listings have locks of their own, and failures leave an errno value per thread.
 */
#include "kiln/pc/posixfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/pc/posix_io.h"

namespace {

// Per thread, so a failure on one thread cannot replace the code another is about to read.
thread_local int32_t t_lasterror = 0;

// Three forms exist: a descriptor alone, a descriptor with its own mapping (view set, mapped
// true), and caller's memory (fd -1, mapped false). Only the second has a view to unmap.
struct FileSlot {
  uint8_t inuse = 0;
  uint8_t drive = 0;
  // Atomic because fileabortread clears it without the drive lock while fileread is looping.
  std::atomic<uint8_t> readbusy{0};
  int fd = -1;
  uint32_t flags = 0;
  int32_t transfer = FILE_DEFAULTTRANSFER;
  bool mapped = false;  // view is our own mapping (munmap on close)
  uint8_t* view = nullptr;
  int64_t position = 0;
  int64_t size = 0;
};

// Guards the claiming and giving back of slots, and the replacing of the whole table.
std::mutex g_tablelock;
std::unique_ptr<FileSlot[]> g_slots;
int32_t g_slotcount = 0;
// One lock per drive number; every call on an open file of that drive runs
// under it.
std::recursive_mutex g_drivelocks[32];

// ---- names -------------------------------------------------------------

std::mutex g_pathlock;
// Folder for each letter, 'A' at index 0; an empty string means the drive is not set. g_pathlock
// guards this and the listings.
std::string g_drives[26];

struct Listing {
  struct timespec mtime {};
  std::vector<std::string> names;  // sorted byte-wise
};
std::map<std::string, Listing> g_listings;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The name in folder dir that equals part without regard to case; empty when
// none.  Folder listings are cached and read again when the folder changes.
std::string find_caseblind(const std::string& dir, const std::string& part) {
  // An empty dir comes from a relative name whose first part is being matched, so the current
  // folder is searched.
  const std::string key = dir.empty() ? std::string(".") : dir;
  struct stat st;
  if (::stat(key.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  std::lock_guard<std::mutex> hold(g_pathlock);
  auto it = g_listings.find(key);
  if (it == g_listings.end() || !same_time(it->second.mtime, st.st_mtim)) {
    Listing l;
    l.mtime = st.st_mtim;
    if (DIR* d = ::opendir(key.c_str())) {
      while (struct dirent* e = ::readdir(d)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        l.names.emplace_back(e->d_name);
      }
      ::closedir(d);
    }
    // The order decides between names that differ only in case: byte-wise, "DATA" comes before
    // "Data" and "data", so it wins whatever order readdir gives.
    std::sort(l.names.begin(), l.names.end());
    it = g_listings.insert_or_assign(key, std::move(l)).first;
  }
  for (const std::string& n : it->second.names)
    if (::strcasecmp(n.c_str(), part.c_str()) == 0) return n;
  return {};
}

// Handles are the complement of the slot index: -1 is slot 0, -3 is slot 2. Zero and positive
// values are never handles, so 0 can stand for no file.
FileSlot* slot_of(int32_t handle) {
  if (handle >= 0 || !g_slots) return nullptr;
  int64_t index = ~static_cast<int64_t>(handle);
  if (index >= g_slotcount) return nullptr;
  FileSlot* s = &g_slots[index];
  return s->inuse ? s : nullptr;
}

// Looks the handle up and takes its drive lock; sets EBADF for a bad handle.
struct SlotGuard {
  FileSlot* slot = nullptr;
  std::unique_lock<std::recursive_mutex> hold;
  explicit SlotGuard(int32_t handle) {
    t_lasterror = 0;
    FileSlot* s = slot_of(handle);
    if (!s) {
      t_lasterror = EBADF;
      return;
    }
    // Held until the guard goes out of scope, so the calling function's whole body runs under it.
    // The lock is recursive, so a thread that has called filelock gets through.
    hold = std::unique_lock<std::recursive_mutex>(g_drivelocks[s->drive & 31]);
    if (!s->inuse) {  // closed while we waited for the lock
      t_lasterror = EBADF;
      return;
    }
    slot = s;
  }
};

// Called with the slot's drive lock held. The unmapping needs size, so it comes before the fields
// are cleared; caller's memory is left alone because mapped is false for it.
void release_slot(FileSlot* s) {
  if (s->mapped && s->view) ::munmap(s->view, static_cast<size_t>(s->size));
  if (s->fd >= 0) ::close(s->fd);
  s->fd = -1;
  s->view = nullptr;
  s->mapped = false;
  s->flags = 0;
  s->position = 0;
  s->size = 0;
  s->readbusy.store(0);
  // inuse is cleared last and under the table lock, so filealloc cannot hand out a slot that is
  // still being emptied. The order is drive lock, then table lock; taking them the other way round
  // elsewhere could deadlock.
  std::lock_guard<std::mutex> hold(g_tablelock);
  s->inuse = 0;
}

}  // namespace

int32_t FILE_lasterror() { return t_lasterror; }
void FILE_setlasterror(int32_t code) { t_lasterror = code; }

// ---- the table ------------------------------------------------------------

void fileinit(int32_t slotcount) {
  // An existing table is closed first, so handles given out before this call no longer count.
  fileshutdown();
  if (slotcount <= 0) slotcount = 64;
  std::lock_guard<std::mutex> hold(g_tablelock);
  g_slots = std::make_unique<FileSlot[]>(static_cast<size_t>(slotcount));
  g_slotcount = slotcount;
}

void fileshutdown() {
  std::unique_ptr<FileSlot[]> slots;
  int32_t count;
  {
    std::lock_guard<std::mutex> hold(g_tablelock);
    // Moved out under the lock, the files are then closed from the local copy, while slot_of
    // already finds no table.
    slots = std::move(g_slots);
    count = g_slotcount;
    g_slotcount = 0;
  }
  if (!slots) return;
  for (int32_t i = 0; i < count; ++i) {
    FileSlot& s = slots[i];
    if (!s.inuse) continue;
    if (s.mapped && s.view) ::munmap(s.view, static_cast<size_t>(s.size));
    if (s.fd >= 0) ::close(s.fd);
  }
}

bool fileready() {
  std::lock_guard<std::mutex> hold(g_tablelock);
  return g_slots != nullptr;
}

// Claims the lowest free slot and makes the table on first use. A full table is reported by
// returning the slot count, which is no valid index; callers must compare before indexing.
int32_t filealloc() {
  if (!fileready()) fileinit(0);
  std::lock_guard<std::mutex> hold(g_tablelock);
  for (int32_t i = 0; i < g_slotcount; ++i) {
    FileSlot& s = g_slots[i];
    if (!s.inuse) {
      s.inuse = 1;
      s.drive = 0;
      s.readbusy.store(0);
      s.fd = -1;
      s.flags = 0;
      s.transfer = FILE_DEFAULTTRANSFER;
      s.mapped = false;
      s.view = nullptr;
      s.position = 0;
      s.size = 0;
      return i;
    }
  }
  return g_slotcount;
}

// ---- opening ----------------------------------------------------------------

bool fileopen(const char* name, uint32_t flags, int32_t transfersize, int32_t* handle) {
  t_lasterror = 0;
  if (handle) *handle = 0;
  std::string path;
  if (!name || !PATH_resolve(name, &path)) {
    t_lasterror = ENOENT;
    return false;
  }
  int32_t index = filealloc();
  FileSlot* s;
  {
    std::lock_guard<std::mutex> hold(g_tablelock);
    if (index >= g_slotcount) {
      t_lasterror = EMFILE;
      return false;
    }
    s = &g_slots[index];
  }
  // The number is 1 for 'A' up to 26 for 'Z', and 0 for names without a letter, which all share
  // lock 0.
  const int drive = getdrivenumber(name) & 31;
  std::lock_guard<std::recursive_mutex> hold(g_drivelocks[drive]);
  s->drive = static_cast<uint8_t>(drive);
  s->flags = flags;

  const bool wr = (flags & FILEOPEN_WRITE) != 0;
  const bool rd = (flags & FILEOPEN_READ) != 0;
  int oflags = O_CLOEXEC;
  oflags |= wr ? (rd ? O_RDWR : O_WRONLY) : O_RDONLY;
  const bool create = flags & FILEOPEN_CREATE, trunc = flags & FILEOPEN_TRUNCATE;
  // Both flags create the file or empty an existing one. Create alone fails when the file exists,
  // and truncate alone fails when it does not.
  if (create && trunc) oflags |= O_CREAT | O_TRUNC;
  else if (create) oflags |= O_CREAT | O_EXCL;
  else if (trunc) oflags |= O_TRUNC;
  // Creating or emptying without the write flag still opens the descriptor for both directions.
  // The slot's flags stay as given, so filewrite goes on refusing such a handle.
  if ((create || trunc) && !wr) oflags = (oflags & ~O_ACCMODE) | O_RDWR;

  // Opened without waiting: a pipe in a file's place would otherwise hold
  // the open (and the device thread) until a writer came.  Only regular
  // files are kept, below; the flag is cleared for them.
  int fd = ::open(path.c_str(), oflags | O_NONBLOCK, 0644);
  if (fd < 0) {
    int e = errno;
    release_slot(s);
    t_lasterror = e;
    return false;
  }
  struct stat st;
  const bool statted = ::fstat(fd, &st) == 0;
  const int staterror = statted ? 0 : errno;
  if (!statted || !S_ISREG(st.st_mode)) {
    // The mode means something only when fstat succeeded.
    int e = !statted ? (staterror ? staterror : EIO) : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    release_slot(s);
    t_lasterror = e;
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (flags & FILEOPEN_SEQUENTIAL) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  s->fd = fd;
  // Transfer size: 16384 when none is wanted, else the wanted size raised to
  // whole 2048-byte sectors.
  constexpr int32_t sector = 2048;
  // For example 5000 becomes (5000 + 2047) / 2048 = 3 sectors, which is 6144 bytes.
  if (transfersize <= 0) s->transfer = FILE_DEFAULTTRANSFER;
  else if (transfersize <= sector) s->transfer = sector;
  else s->transfer = (transfersize + sector - 1) / sector * sector;
  s->size = st.st_size;
  s->position = 0;
  if (flags & FILEOPEN_MAP) {
    void* m = MAP_FAILED;
    // mmap refuses a length of zero, so an empty file is not mapped.
    if (s->size > 0)
      m = ::mmap(nullptr, static_cast<size_t>(s->size), PROT_READ | (wr ? PROT_WRITE : 0),
                 MAP_SHARED, fd, 0);
    // A failed mapping does not fail the open: the flag is dropped and the file is served through
    // its descriptor, which fileinfo then shows.
    if (m == MAP_FAILED) {
      s->flags &= ~FILEOPEN_MAP;
    } else {
      s->view = static_cast<uint8_t*>(m);
      s->mapped = true;
    }
  }
  if (handle) *handle = ~index;
  return true;
}

// Opens a block of memory as a read-only file. The memory stays the caller's and must outlive the
// handle, since reads copy straight from it. Without the write flag filewrite refuses the handle,
// so the const_cast below leads to no store.
bool fileopenmem(const void* address, int64_t size, int32_t drive, int32_t transfersize,
                 int32_t* handle) {
  t_lasterror = 0;
  if (handle) *handle = 0;
  if ((!address && size) || size < 0) {
    t_lasterror = EINVAL;
    return false;
  }
  int32_t index = filealloc();
  std::lock_guard<std::mutex> hold(g_tablelock);
  if (index >= g_slotcount) {
    t_lasterror = EMFILE;
    return false;
  }
  FileSlot* s = &g_slots[index];
  s->drive = static_cast<uint8_t>(drive & 31);
  s->fd = -1;
  s->flags = FILEOPEN_READ | FILEOPEN_MAP;
  // Taken as given, without the rounding to sectors that fileopen does.
  s->transfer = transfersize > 0 ? transfersize : FILE_DEFAULTTRANSFER;
  s->view = static_cast<uint8_t*>(const_cast<void*>(address));
  s->mapped = false;
  s->size = size;
  s->position = 0;
  if (handle) *handle = ~index;
  return true;
}

// ---- reading and writing ------------------------------------------------------

int64_t fileread(int32_t handle, void* buffer, int64_t length) {
  // Copies in pieces of the slot's transfer size so that an abort can take effect between them:
  // 40000 bytes at 16384 go as 16384, 16384 and 7232. An aborted read returns what it has so far;
  // an error returns 0 and sets the last error.
  SlotGuard g(handle);
  FileSlot* s = g.slot;
  if (!s) return 0;
  if (length <= 0 || !buffer) return 0;
  if (s->position > s->size) s->position = s->size;
  // Only a view needs the cut, to keep memcpy inside it: at position 90 of 100, a request for 64
  // becomes 10. A descriptor finds its end by itself, and the file may have grown.
  if (s->view) length = std::min(length, s->size - s->position);
  s->readbusy.store(1);
  int64_t total = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (length > 0 && s->readbusy.load()) {
    int64_t piece = std::min<int64_t>(s->transfer, length);
    int64_t got;
    if (s->view) {
      std::memcpy(out, s->view + s->position, static_cast<size_t>(piece));
      got = piece;
      std::this_thread::yield();
    } else {
      int err = 0;
      got = POSIXIO_readall(s->fd, out, piece, s->position, &err);
      if (err != 0) {
        t_lasterror = err;
        total = 0;
        break;
      }
    }
    s->position += got;
    if (s->position > s->size) s->size = s->position;  // the file grew meanwhile
    out += got;
    total += got;
    // A short piece without an error is the end of the file, so the last error stays 0.
    if (got < piece) break;
    length -= got;
  }
  s->readbusy.store(0);
  return total;
}

int64_t filewrite(int32_t handle, const void* buffer, int64_t length) {
  SlotGuard g(handle);
  FileSlot* s = g.slot;
  if (!s) return 0;
  if (length <= 0 || !buffer) return 0;
  // Also turns away memory files, which are opened without the write flag.
  if (!(s->flags & FILEOPEN_WRITE)) {
    t_lasterror = EBADF;
    return 0;
  }
  // A mapping cannot grow, so a write reaching past its end is cut there and returns fewer bytes.
  // Through a descriptor the file is extended instead, and size follows below.
  if (s->view) length = std::min(length, s->size - s->position);
  int64_t total = 0;
  auto* in = static_cast<const uint8_t*>(buffer);
  while (length > 0) {
    int64_t piece = std::min<int64_t>(s->transfer, length);
    int64_t got;
    if (s->view) {
      std::memcpy(s->view + s->position, in, static_cast<size_t>(piece));
      got = piece;
      std::this_thread::yield();
    } else {
      int err = 0;
      got = POSIXIO_writeall(s->fd, in, piece, s->position, &err);
      if (err != 0) {
        t_lasterror = err;
        total = 0;
        break;
      }
    }
    s->position += got;
    if (s->position > s->size) s->size = s->position;
    in += got;
    total += got;
    if (got < piece) break;
    length -= got;
  }
  return total;
}

int32_t fileseek(int32_t handle, int64_t offset) {
  SlotGuard g(handle);
  if (!g.slot) return 0;
  // Seeking cannot leave the file: with a size of 100, 250 lands on 100 and -5 on 0. Growing it
  // takes filewrite or filesetend.
  g.slot->position = std::clamp<int64_t>(offset, 0, g.slot->size);
  return 1;
}

int64_t filetell(int32_t handle) {
  t_lasterror = 0;
  FileSlot* s = slot_of(handle);
  if (!s) {
    t_lasterror = EBADF;
    return 0;
  }
  return s->position;
}

int32_t filesetend(int32_t handle, int64_t offset) {
  SlotGuard g(handle);
  FileSlot* s = g.slot;
  if (!s) return 0;
  // Views have a fixed length, so they are refused. These refusals leave the last error at 0,
  // unlike a failing ftruncate.
  if (s->view || s->fd < 0 || offset < 0) return 0;
  if (::ftruncate(s->fd, offset) != 0) {
    t_lasterror = errno;
    return 0;
  }
  s->size = offset;
  // The position moves to the new end as well, whether the file was shortened or extended.
  s->position = offset;
  return 1;
}

int32_t fileclose(int32_t handle) {
  SlotGuard g(handle);
  if (!g.slot) return 0;
  // Runs under the drive lock, so a read or write in progress on that drive finishes first.
  release_slot(g.slot);
  return 1;
}

int32_t fileinfo(int32_t handle, uint32_t* flags, int32_t* transfersize, int64_t* size) {
  SlotGuard g(handle);
  if (!g.slot) return 0;
  if (flags) *flags = g.slot->flags;
  if (transfersize) *transfersize = g.slot->transfer;
  if (size) *size = g.slot->size;
  return 1;
}

// Takes no drive lock on purpose: fileread holds it throughout, so waiting for it would let the
// abort in only after the read was over. The result is 1 when a read was running, else 0; the read
// stops before its next piece.
int32_t fileabortread(int32_t handle) {
  t_lasterror = 0;
  FileSlot* s = slot_of(handle);
  if (!s) {
    t_lasterror = EBADF;
    return 0;
  }
  return s->readbusy.exchange(0);
}

int32_t filedrive(int32_t handle) {
  t_lasterror = 0;
  FileSlot* s = slot_of(handle);
  if (!s) {
    t_lasterror = EBADF;
    return 0;
  }
  return s->drive;
}

const uint8_t* fileaddress(int32_t handle) {
  t_lasterror = 0;
  FileSlot* s = slot_of(handle);
  if (!s) {
    t_lasterror = EBADF;
    return nullptr;
  }
  // Null with a last error of 0 means that the file has no view; a bad handle gives null with
  // EBADF.
  return s->view;
}

// Counts open memory files whose start lies within the given block, so its owner can tell whether
// it is still in use. Mapped files are passed over by their descriptor. The handle in except is
// not counted; 0 excludes none, as ~i is never 0.
int32_t filememusers(const void* address, int64_t size, int32_t except) {
  const auto* lo = static_cast<const uint8_t*>(address);
  std::lock_guard<std::mutex> hold(g_tablelock);
  int32_t n = 0;
  for (int32_t i = 0; i < g_slotcount; ++i) {
    const FileSlot& s = g_slots[i];
    if (s.inuse && s.fd < 0 && s.view && s.view >= lo && s.view < lo + size && ~i != except) ++n;
  }
  return n;
}

// Holds up other threads' transfers on every file of the same drive, not just this one. The holder
// can still use its files, as the lock is recursive, but needs one fileunlock for each filelock,
// on the same thread.
int32_t filelock(int32_t handle) {
  FileSlot* s = slot_of(handle);
  if (!s) {
    t_lasterror = EBADF;
    return 0;
  }
  g_drivelocks[s->drive & 31].lock();
  return 1;
}

// The drive is found through the handle, so unlock before closing: after fileclose the handle is
// bad and the lock would stay held.
int32_t fileunlock(int32_t handle) {
  FileSlot* s = slot_of(handle);
  if (!s) {
    t_lasterror = EBADF;
    return 0;
  }
  g_drivelocks[s->drive & 31].unlock();
  return 1;
}

int32_t filedelete(const char* name) {
  t_lasterror = 0;
  std::string path;
  if (!name || !PATH_resolve(name, &path)) {
    t_lasterror = ENOENT;
    return 0;
  }
  if (::unlink(path.c_str()) != 0) {
    t_lasterror = errno;
    return 0;
  }
  return 1;
}

// ---- names and drives ----------------------------------------------------------

void PATH_setdrive(char letter, const char* folder) {
  int c = std::toupper(static_cast<unsigned char>(letter));
  if (c < 'A' || c > 'Z') return;
  std::lock_guard<std::mutex> hold(g_pathlock);
  // A null or empty folder removes the drive.
  g_drives[c - 'A'] = folder ? folder : "";
}

void PATH_reset() {
  std::lock_guard<std::mutex> hold(g_pathlock);
  for (std::string& d : g_drives) d.clear();
  g_listings.clear();
}

void PATH_flushcache() {
  std::lock_guard<std::mutex> hold(g_pathlock);
  g_listings.clear();
}

// A name that does not exist still succeeds, with its unmatched parts kept as given, so that files
// can be created through it. False means an empty name, a drive that is not set, or a path that is
// too long. With D set to /srv/d, "D:\Data\a.txt" is first turned into /srv/d/Data/a.txt.
bool PATH_resolve(const char* name, std::string* out) {
  if (!name || !*name) return false;
  std::string p = name;
  if (p.size() >= 2 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':') {
    std::string folder;
    {
      std::lock_guard<std::mutex> hold(g_pathlock);
      folder = g_drives[std::toupper(static_cast<unsigned char>(p[0])) - 'A'];
    }
    if (folder.empty()) return false;
    std::string rest = p.substr(2);
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.erase(0, 1);
    if (folder.back() != '/' && folder.back() != '\\') folder += '/';
    p = folder + rest;
  }
  // No name longer than the system's path limit can be opened: such a name
  // is refused before it is walked.
  if (p.size() >= PATH_MAX) return false;
  std::replace(p.begin(), p.end(), '\\', '/');
  struct stat st;
  // A name that exists as spelled skips the walk. lstat lets a link count even when its target is
  // gone.
  if (::lstat(p.c_str(), &st) == 0) {
    *out = p;
    return true;
  }
  // Walk folder by folder, matching each part without regard to case.  The
  // result grows in place, so the walk is linear in the name's length.
  std::string cur = p[0] == '/' ? "/" : "";
  cur.reserve(p.size() + 1);
  size_t i = 0;
  bool lost = false;  // a part was found in no case: the rest is kept as given
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    const std::string_view part(p.data() + i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (!cur.empty() && cur.back() != '/') cur += '/';
    // Marks where the part starts, so a match replaces that part alone: for "/srv/d/" it is 7, and
    // "data" after it can become "Data".
    const size_t dirEnd = cur.size();
    cur.append(part);
    // Once a part is missing nothing below it can exist, so later parts cost no more lookups. ".."
    // is not a name to match and passes through.
    if (!lost && part != ".." && ::lstat(cur.c_str(), &st) != 0) {
      std::string match = find_caseblind(cur.substr(0, dirEnd), std::string(part));
      if (!match.empty()) cur.replace(dirEnd, std::string::npos, match);
      else lost = true;
    }
  }
  // The walk drops separators at the end, so one is put back when the name had it.
  if (p.back() == '/' && !cur.empty() && cur.back() != '/') cur += '/';
  *out = cur.empty() ? p : cur;
  return true;
}

// An existing path comes from realpath, with links and ".." worked out. Otherwise an absolute path
// is used as it is and a relative one is joined to the current folder. When it returns 0 for a
// non-null name, the buffer holds that name, cut to 259 characters or to the buffer.
int32_t getfullpath(const char* name, char* buffer, size_t buffersize) {
  if (!buffer || buffersize == 0) return 0;
  buffer[0] = 0;
  std::string path;
  if (!name || !PATH_resolve(name, &path)) {
    if (name) std::snprintf(buffer, buffersize, "%.259s", name);
    return 0;
  }
  std::string full;
  if (char* r = ::realpath(path.c_str(), nullptr)) {
    full = r;
    std::free(r);
  } else if (!path.empty() && path[0] == '/') {
    full = path;
  } else {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
      std::snprintf(buffer, buffersize, "%.259s", name);
      return 0;
    }
    full = std::string(cwd) + "/" + path;
  }
  if (full.size() + 1 > buffersize) {
    std::snprintf(buffer, buffersize, "%.259s", name);
    return 0;
  }
  std::memcpy(buffer, full.c_str(), full.size() + 1);
  return 1;
}

// Cuts a path after its root: "C:\dir\f" gives "C:\" and "/usr/lib" gives "/". A path without a
// separator is copied whole. The result can be as long as FILE_PATHMAX with its terminator, so the
// buffer must hold that much.
void getroot(const char* path, char* buffer) {
  if (!buffer) return;
  char p[FILE_PATHMAX];
  std::snprintf(p, sizeof p, "%s", path ? path : "");
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  size_t n = std::strlen(p);
  size_t cut = n;
  size_t i = 0;
  for (; i + 1 < n; ++i)
    if (sep(p[i]) && sep(p[i + 1])) break;
  if (i + 1 < n) {
    // "\\server\share\": past the two separators, the server and its
    // separator, then the share and its separator.
    size_t k = i + 2;
    while (k < n && !sep(p[k])) ++k;
    if (k < n) ++k;
    while (k < n && !sep(p[k])) ++k;
    if (k < n) ++k;
    // "\\srv\share\x" is cut to "\\srv\share\"; if the share or its separator is missing, the cut
    // falls at the end of the text.
    cut = k;
  } else {
    for (size_t k = 0; k < n; ++k)
      if (sep(p[k])) {
        cut = k + 1;
        break;
      }
  }
  p[cut] = 0;
  std::memcpy(buffer, p, cut + 1);
}

int32_t getdrive(const char* name) {
  if (name && std::strchr(name, '|')) return 0;
  if (!name) return 0;  // the current folder has no drive letter here
  if (std::strlen(name) >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
    return std::toupper(static_cast<unsigned char>(name[0]));
  return 0;
}

int32_t getdrivenumber(const char* name) {
  int32_t d = getdrive(name);
  // 'A' is 65, so the letters give 1 to 26 and 0 is left for no drive.
  return d ? d - 64 : 0;
}

// Bit 0 is drive A: with A and C set the mask is 5.
uint32_t getdrivemask() {
  std::lock_guard<std::mutex> hold(g_pathlock);
  uint32_t mask = 0;
  for (int i = 0; i < 26; ++i)
    if (!g_drives[i].empty()) mask |= 1u << i;
  return mask;
}

// A name with a letter answers with that letter if the drive is set, else 0. Other names are made
// absolute and compared with each drive's real folder, and the first letter that contains them
// wins.
int32_t getdriveletter(const char* name, char* root) {
  char full[PATH_MAX];
  if (!getfullpath(name, full, sizeof full)) {
    if (!::getcwd(full, sizeof full)) full[0] = 0;
  }
  if (root) getroot(full, root);
  int32_t d = getdrive(name);
  if (d) {
    if (getdrivemask() & (1u << (d - 'A'))) return d;
    return 0;
  }
  // Copied so that realpath, which goes to the disk, runs without g_pathlock held.
  std::string drives[26];
  {
    std::lock_guard<std::mutex> hold(g_pathlock);
    for (int i = 0; i < 26; ++i) drives[i] = g_drives[i];
  }
  for (int i = 0; i < 26; ++i) {
    if (drives[i].empty()) continue;
    char dfull[PATH_MAX];
    char* r = ::realpath(drives[i].c_str(), dfull);
    if (!r) continue;
    size_t n = std::strlen(dfull);
    // The character after the prefix must end the path or a folder name, or a drive at /srv/d
    // would also claim /srv/data.
    if (std::strncmp(full, dfull, n) == 0 && (full[n] == 0 || full[n] == '/')) return 'A' + i;
  }
  return 0;
}

uint64_t getfreespace(const char* root) {
  std::string path;
  if (!root || !*root) path = ".";
  else if (!PATH_resolve(root, &path)) return 0;
  struct statvfs v;
  if (::statvfs(path.c_str(), &v) != 0) return 0;
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Widening both first
  // keeps the product in 64 bits.
  return static_cast<uint64_t>(v.f_bavail) * static_cast<uint64_t>(v.f_frsize);
}

int32_t setdirectory(const char* path) {
  std::string p;
  if (!path || !PATH_resolve(path, &p) || ::chdir(p.c_str()) != 0)
    return KILN_ERROR("setdirectory - FAILED ON '%s'\n", path ? path : "");
  return 1;
}

int32_t getdirectory(char* buffer) {
  if (!buffer) return 0;
  // The length is fixed here, so the caller's buffer must have at least 512 bytes.
  if (!::getcwd(buffer, 512)) {
    buffer[0] = 0;
    return KILN_ERROR("getdirectory - FAILED TO FETCH, OR WAS TOO LONG (%d CHAR).\n",
                      errno == ERANGE ? 512 : 0);
  }
  return static_cast<int32_t>(std::strlen(buffer));
}
