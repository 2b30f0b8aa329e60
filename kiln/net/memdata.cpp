// The same-machine link over POSIX shared memory.  Ring positions and attach
// words are 32-bit atomics in the shared block: the writer moves only the
// write position (publishing with release after the bytes), the reader only
// the read position.  The attach words change under the block's robust
// mutex; the semaphore only wakes the reader.
#include "kiln/net/memdata.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "kiln/cmn/error.h"
#include "kiln/cmn/synctask.h"
#include "kiln/cmn/thread.h"
#include "kiln/net/layer.h"

namespace {

// Header word offsets.
constexpr size_t kReaderOn = 0;
constexpr size_t kWriterOn = 4;
constexpr size_t kReaderBeat = 8;
constexpr size_t kWriterBeat = 12;
constexpr size_t kReadPos = 16;
constexpr size_t kWritePos = 20;
constexpr size_t kRingSize = 24;
constexpr size_t kRing = 28;
constexpr uint32_t kMagic = 0x4D454D44;  // marks a finished control area

// Lies behind the ring in the shared block, at an offset both processes compute from the ring
// size.
struct Control {
  pthread_mutex_t mutex;
  sem_t sem;
  uint32_t pid;
  uint32_t magic;
};

// Header and ring plus 3 bytes, rounded up to 16 for the mutex: a ring of 4096 puts the control
// area at 4128.
size_t control_offset(uint32_t S) { return (static_cast<size_t>(S) + 31 + 15) & ~size_t{15}; }
size_t block_size(uint32_t S) { return control_offset(S) + sizeof(Control); }

// One process's view of a one-way block. A device creates its own pipe and writes it, and attaches
// to the peer's pipe to read it.
struct Pipe {
  uint8_t* view = nullptr;
  size_t mapsize = 0;
  uint32_t S = 0;
  int32_t role = 0;  // 0 reader, 1 writer
  std::string name;
  bool named = false;  // the name still exists and is ours to remove

  std::atomic_ref<uint32_t> word(size_t off) const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(view + off));
  }
  bool hascontrol = true;  // false for a bare block handed to MEMDATA_drain
  Control* control() const { return reinterpret_cast<Control*>(view + control_offset(S)); }
  uint8_t* ring() const { return view + kRing; }
};

struct MemdataState {
  NetDevice* device = nullptr;
  Pipe peer;  // read side
  Pipe own;   // write side
  uint8_t allocated = 0;
  // The beat this side publishes, and below it the peer's beat as last seen; MEMDATA_poll compares
  // them to tell whether the peer still runs.
  uint32_t localbeat = 0;
  uint32_t lastbeat = 0;
  ThreadRecord reader;
  bool readerstarted = false;
  // pipe_write allows one writer at a time; this keeps the sending threads of this process apart.
  std::mutex sendlock;
  void (*savedclosed)(NetDevice*) = nullptr;
};

MemdataState* state_of(NetDevice* d) { return d ? static_cast<MemdataState*>(d->priv) : nullptr; }

void noop_closed(NetDevice*) {}

// Accepts letters, digits, underscore, hyphen and dot, up to 201 characters. A slash is refused
// because the name becomes part of a shared memory name that starts with one.
bool name_ok(const char* name) {
  if (!name || !*name) return false;
  size_t n = 0;
  for (const char* p = name; *p; ++p, ++n) {
    const char c = *p;
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                    c == '-' || c == '.';
    if (!ok || n > 200) return false;
  }
  return true;
}

void lock_attach(Control* c) {
  // If a process died holding the robust mutex, the next locker gets EOWNERDEAD and owns it. It
  // must be marked consistent, or the unlock would make it unusable for good. The attach words are
  // single stores, so nothing needs repair.
  if (pthread_mutex_lock(&c->mutex) == EOWNERDEAD) pthread_mutex_consistent(&c->mutex);
}

// A name left behind by a process that has died: its control area is
// finished and its creator is gone.
bool leftover_of_dead_process(const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDWR, 0600);
  if (fd < 0) return false;
  struct stat st{};
  bool dead = false;
  // A block too small for its header, or with a ring size that does not match its length, is
  // treated as still in use.
  if (fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(kRing)) {
    void* v = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    if (v != MAP_FAILED) {
      uint32_t S;
      std::memcpy(&S, static_cast<uint8_t*>(v) + kRingSize, 4);
      if (S >= MEMDATA_MINRING && S <= MEMDATA_MAXRING && static_cast<size_t>(st.st_size) >= block_size(S)) {
        const Control* c = reinterpret_cast<const Control*>(static_cast<uint8_t*>(v) + control_offset(S));
        // Signal 0 sends nothing and just probes for the process. ESRCH means it is gone, while a
        // permission error means it exists. Without the magic the creator may still be filling the
        // block, so the pid is not used.
        if (c->magic == kMagic && c->pid != 0 && kill(static_cast<pid_t>(c->pid), 0) != 0 && errno == ESRCH)
          dead = true;
      }
      munmap(v, static_cast<size_t>(st.st_size));
    }
  }
  close(fd);
  return dead;
}

// memdatacreate: the own pipe, as its writer.
bool pipe_create(Pipe* p, const std::string& name, uint32_t S) {
  // O_EXCL makes the creation fail when the name exists, so two writers cannot share a block. A
  // name left by a dead process is removed and tried once more.
  int fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  if (fd < 0 && errno == EEXIST && leftover_of_dead_process(name)) {
    shm_unlink(name.c_str());
    fd = shm_open(name.c_str(), O_CREAT | O_EXCL | O_RDWR, 0600);
  }
  if (fd < 0) return false;
  const size_t size = block_size(S);
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    shm_unlink(name.c_str());
    return false;
  }
  void* v = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // The mapping stays valid without the descriptor.
  close(fd);
  if (v == MAP_FAILED) {
    shm_unlink(name.c_str());
    return false;
  }
  p->view = static_cast<uint8_t*>(v);
  p->mapsize = size;
  p->S = S;
  p->role = 1;
  p->name = name;
  p->named = true;
  Control* c = p->control();
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  // Robust, so a process that dies holding the lock does not leave the other one blocked;
  // lock_attach handles that case.
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(&c->mutex, &a);
  pthread_mutexattr_destroy(&a);
  sem_init(&c->sem, 1, 0);
  c->pid = static_cast<uint32_t>(getpid());
  p->word(kReaderOn).store(0);
  p->word(kWriterOn).store(1);
  p->word(kReaderBeat).store(0);
  p->word(kWriterBeat).store(0);
  p->word(kReadPos).store(0);
  p->word(kWritePos).store(0);
  p->word(kRingSize).store(S);
  // Stored last with release. A reader that loads this value with acquire also sees the mutex,
  // semaphore and header words set up above.
  std::atomic_ref<uint32_t>(c->magic).store(kMagic, std::memory_order_release);
  return true;
}

// memdataattach: the peer's pipe, as its reader.
bool pipe_attach(Pipe* p, const std::string& name) {
  const int fd = shm_open(name.c_str(), O_RDWR, 0600);
  if (fd < 0) return false;
  struct stat st{};
  if (fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(kRing)) {
    close(fd);
    return false;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* v = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (v == MAP_FAILED) return false;
  // Filled in locally, so a failed attach leaves the caller's pipe empty and MEMDATA_open can
  // simply try again.
  Pipe q;
  q.view = static_cast<uint8_t*>(v);
  q.mapsize = size;
  q.S = q.word(kRingSize).load(std::memory_order_acquire);
  // The ring size is checked against the mapped length before control() computes an address from
  // it. Memory fresh from ftruncate is zero, so a block caught before its size is stored fails
  // here.
  bool ok = q.S >= MEMDATA_MINRING && q.S <= MEMDATA_MAXRING && size >= block_size(q.S);
  if (ok) ok = std::atomic_ref<uint32_t>(q.control()->magic).load(std::memory_order_acquire) == kMagic;
  if (ok) {
    Control* c = q.control();
    // Testing and setting the word under the mutex admits one reader; a second process finds 1 and
    // gives up.
    lock_attach(c);
    ok = q.word(kReaderOn).load() == 0;
    if (ok) q.word(kReaderOn).store(1);
    pthread_mutex_unlock(&c->mutex);
  }
  if (!ok) {
    munmap(v, size);
    return false;
  }
  q.role = 0;
  q.name = name;
  *p = q;
  return true;
}

// Clearing this side's attach word is how the peer learns of the end, at its next poll. The mutex
// and semaphore are not destroyed, as the peer may still have them mapped. A pipe without a view
// is left as it is.
void pipe_release(Pipe* p) {
  if (!p->view) return;
  Control* c = p->control();
  lock_attach(c);
  p->word(p->role == 1 ? kWriterOn : kReaderOn).store(0);
  pthread_mutex_unlock(&c->mutex);
  if (p->named) shm_unlink(p->name.c_str());
  munmap(p->view, p->mapsize);
  *p = Pipe{};
}

// True once this side reads the peer's pipe and the peer reads this one.
bool connected(const MemdataState* s) {
  return s->peer.view && s->own.word(kReaderOn).load() == 1 && s->own.word(kWriterOn).load() == 1;
}

// Messages start at arbitrary byte offsets, so the length word is put together bytewise: bytes 5,
// 1, 0, 0 give 261.
uint32_t get_le(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void put_le(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

enum class Peek { kNone, kMessage, kBad };

// memdataread: the next message of the peer's ring, checked against the
// ring's bounds and the write position.
Peek pipe_peek(Pipe* p, const uint8_t** data, uint32_t* length) {
  const uint32_t S = p->S;
  uint32_t r = p->word(kReadPos).load(std::memory_order_relaxed);
  const uint32_t w = p->word(kWritePos).load(std::memory_order_acquire);
  // Both positions come from shared memory and are checked before they index the ring.
  if (r >= S || w >= S) return Peek::kBad;
  if (r == w) return Peek::kNone;
  uint8_t* ring = p->ring();
  // No message starts in the last 4 bytes, and a zero length word marks the point where the writer
  // wrapped. In a ring of 64, position 60 wraps to 0 whatever its bytes are.
  if (r + 4 >= S || get_le(ring + r) == 0) {
    // Only a writer that has wrapped (read position ahead of the write
    // position) leaves the end of the ring unused; anywhere else a wrap
    // would send the reader round the same messages for ever.
    if (r < w) return Peek::kBad;
    r = 0;
    // Storing the wrapped position gives the unused end of the ring back to the writer at once.
    p->word(kReadPos).store(0, std::memory_order_release);
    if (r == w) return Peek::kNone;
  }
  const uint32_t L = get_le(ring + r);
  // Summed in 64 bits so that a length near 2^32 cannot wrap past the checks. A message must end
  // within the ring and, when the read position is behind the write position, at or before the
  // latter.
  const uint64_t end = static_cast<uint64_t>(r) + 4 + L;
  if (L == 0 || end > S || (r < w && end > w)) return Peek::kBad;
  *data = ring + r + 4;
  *length = L;
  return Peek::kMessage;
}

// Takes the length from pipe_peek. The release store hands the bytes to the writer for reuse, so
// the caller must be done with the data by then.
void pipe_consume(Pipe* p, uint32_t length) {
  uint32_t r = p->word(kReadPos).load(std::memory_order_relaxed);
  if (r + 4 >= p->S || get_le(p->ring() + r) == 0) r = 0;
  r += 4 + length;
  if (r >= p->S) r = 0;
  p->word(kReadPos).store(r, std::memory_order_release);
  // Takes back the post of one pipe_write; the try form does not block when the count is already
  // 0.
  if (p->hascontrol) sem_trywait(&p->control()->sem);
}

// memdataroom and memdatawrite (writer only; send lock held).  -1 when the
// reader's position is not one the ring can have.
int32_t pipe_write(Pipe* p, const void* data, uint32_t L) {
  const uint32_t S = p->S;
  const uint32_t r = p->word(kReadPos).load(std::memory_order_acquire);
  uint32_t w = p->word(kWritePos).load(std::memory_order_relaxed);
  if (r >= S || w >= S) return -1;
  const uint64_t need = 4 + static_cast<uint64_t>(L);
  uint8_t* ring = p->ring();
  if (w < r) {
    // Equal positions mean empty, so the write must stop short of the read position. With w 10 and
    // r 20, a length of 5 ends at 19 and fits; 6 would end at 20 and is refused.
    if (w + need >= r) return 0;
  } else if (w + need > S || (w + need == S && r == 0)) {
    // Does not fit before the end: wrap behind a zero length word, when it
    // fits before the read position.
    if (need >= r) return 0;
    // In a ring of 64 with w 50 and r 40, length 20 needs 24 bytes: a zero goes to 50, the message
    // to 0, and w becomes 24. With fewer than 4 bytes left no mark is needed, since the reader
    // wraps there by itself.
    if (w + 4 <= S) put_le(ring + w, 0);
    w = 0;
  }
  put_le(ring + w, L);
  std::memcpy(ring + w + 4, data, L);
  w += static_cast<uint32_t>(need);
  // A message may end exactly at the ring's end. That case was refused above for a read position
  // of 0, where the full ring would look empty.
  if (w >= S) w = 0;
  // Published after the bytes, so a reader that loads this position with acquire finds the whole
  // message.
  p->word(kWritePos).store(w, std::memory_order_release);
  if (p->hascontrol) sem_post(&p->control()->sem);
  return 1;
}

// Passes messages up straight from the ring until the device is no longer alive.
void reader_thread(void* arg) {
  NetDevice* d = static_cast<NetDevice*>(arg);
  MemdataState* s = state_of(d);
  Control* c = s->peer.control();
  while (d->alive.load() != 0) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // sem_timedwait takes an absolute time. The 100 ms limit makes the thread look at alive again
    // even if nobody posts. 950 ms plus 100 ms carries into the next second as 50 ms.
    ts.tv_nsec += 100 * 1000000L;
    if (ts.tv_nsec >= 1000000000L) {
      ts.tv_sec += 1;
      ts.tv_nsec -= 1000000000L;
    }
    // Waiting took one count, but pipe_consume takes one per message, so it is put back here.
    if (sem_timedwait(&c->sem, &ts) == 0) sem_post(&c->sem);
    while (d->alive.load() != 0) {
      const uint8_t* data = nullptr;
      uint32_t length = 0;
      const Peek k = pipe_peek(&s->peer, &data, &length);
      if (k == Peek::kNone) break;
      if (k == Peek::kBad) {
        KILN_WARNING("MEMDATA - BAD MESSAGE IN THE RING, LINK CLOSED");
        NETDEV_godown(d, nullptr);
        break;
      }
      // The message is consumed only after it was taken. A refused one stays in the ring and is
      // offered again after the sleep.
      if (LAYER_receive(d, data, static_cast<int32_t>(length))) {
        pipe_consume(&s->peer, length);
      } else {
        THREAD_sleep(10);
      }
    }
  }
}

void free_state(NetDevice* d, MemdataState* s) {
  // Copied out first because the destructor ends the state that holds it.
  const bool allocated = s->allocated;
  s->~MemdataState();
  if (allocated) {
    std::free(s);
    d->priv = nullptr;
  }
}

}  // namespace

// Runs the reader's parsing over a bare block without control area. Returns the number of messages
// taken, or -1 for a bad block or message; a take that returns 0 leaves its message in the ring,
// and a null take discards them.
int32_t MEMDATA_drain(uint8_t* block, size_t size, int32_t (*take)(void*, const uint8_t*, uint32_t), void* arg) {
  if (!block || size < kRing) return -1;
  Pipe p;
  p.view = block;
  p.mapsize = size;
  p.hascontrol = false;
  p.S = p.word(kRingSize).load();
  if (p.S < 8 || p.S > MEMDATA_MAXRING || size < kRing + static_cast<size_t>(p.S) + 3) return -1;
  int32_t count = 0;
  // Caps the loop at 2^20 messages even if the block keeps yielding more.
  for (int32_t guard = 0; guard < (1 << 20); ++guard) {
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    const Peek k = pipe_peek(&p, &data, &length);
    if (k == Peek::kNone) return count;
    if (k == Peek::kBad) return -1;
    if (take && !take(arg, data, length)) return count;
    pipe_consume(&p, length);
    ++count;
  }
  return count;
}

// The writer's counterpart to MEMDATA_drain: 1 when written, 0 when there is no room now, -1 when
// the block or length cannot work.
int32_t MEMDATA_fill(uint8_t* block, size_t size, const void* data, uint32_t length) {
  if (!block || size < kRing) return -1;
  Pipe p;
  p.view = block;
  p.mapsize = size;
  p.hascontrol = false;
  p.S = p.word(kRingSize).load();
  if (p.S < 8 || p.S > MEMDATA_MAXRING || size < kRing + static_cast<size_t>(p.S) + 3) return -1;
  if (length == 0 || static_cast<uint64_t>(length) + 8 > p.S) return -1;
  return pipe_write(&p, data, length);
}

std::string MEMDATA_pipename(const char* name, int32_t role, bool writes) {
  if (!name_ok(name)) return {};
  // The suffix names the pipe's writer. For channel game the server's own pipe and the pipe the
  // client reads are both /game_SERVERPipe, so the two sides meet.
  const bool server_side = (role == MEMDATA_SERVER) == writes;
  return std::string("/") + name + (server_side ? "_SERVER" : "_CLIENT") + "Pipe";
}

const NetDeviceOps MEMDATA_ops = {3, MEMDATA_open, MEMDATA_send, MEMDATA_cansend, MEMDATA_poll, MEMDATA_close};

int64_t MEMDATA_open(NetDevice* device, const void* nameptr, intptr_t size, intptr_t role) {
  if (!device) return static_cast<int64_t>(sizeof(MemdataState));
  const char* name = static_cast<const char*>(nameptr);
  const std::string ownname = MEMDATA_pipename(name, static_cast<int32_t>(role), true);
  const std::string peername = MEMDATA_pipename(name, static_cast<int32_t>(role), false);
  if (ownname.empty()) {
    KILN_ERROR("MEMDATA_open - BAD CHANNEL NAME\n");
    return 0;
  }
  if (size < MEMDATA_MINRING || size > MEMDATA_MAXRING || (role != MEMDATA_SERVER && role != MEMDATA_CLIENT)) {
    KILN_ERROR("MEMDATA_open - BAD RING SIZE %lld OR ROLE\n", static_cast<long long>(size));
    return 0;
  }
  bool allocated = false;
  void* block = device->priv;
  if (!block) {
    block = std::calloc(1, sizeof(MemdataState));
    if (!block) return 0;
    allocated = true;
  }
  MemdataState* s = new (block) MemdataState;
  s->device = device;
  s->allocated = allocated;
  device->priv = s;
  s->savedclosed = device->closed;
  device->closed = noop_closed;
  device->alive.store(0);

  bool up = false;
  // Creates the own pipe, then loops until both directions are attached. The peer may start later,
  // so a failed attach is repeated in the next round; waitabort or a negative SYNCTASK_run ends
  // the wait.
  if (pipe_create(&s->own, ownname, static_cast<uint32_t>(size))) {
    for (;;) {
      if (device->waitabort(device)) break;
      if (THREAD_iscurrent(THREAD_MAIN)) {
        if (SYNCTASK_run(0) < 0) break;
      } else {
        THREAD_sleep(0);
      }
      THREAD_sleep(10);
      if (s->peer.view) {
        if (connected(s)) {
          up = true;
          break;
        }
      } else {
        pipe_attach(&s->peer, peername);
      }
    }
  }
  device->closed = s->savedclosed;
  if (!up) {
    // Releasing is harmless for a pipe that was not created or attached, so every way of failing
    // comes through here.
    pipe_release(&s->own);
    pipe_release(&s->peer);
    free_state(device, s);
    return 0;
  }
  // The peer has attached: the name is no longer needed.
  shm_unlink(s->own.name.c_str());
  // Otherwise pipe_release would unlink the name again later, when another process may have
  // created a new block under it.
  s->own.named = false;
  s->localbeat = 0;
  s->lastbeat = 0;
  // Set before the thread starts, because reader_thread ends as soon as it finds alive at 0.
  device->alive.store(CONNpackettimeout.load());
  QUEUE_addhead(NETDEV_openlist(), device);
  s->readerstarted = THREAD_createarg(reader_thread, device, 0, 2, -1, &s->reader) != nullptr;
  if (!s->readerstarted) KILN_ERROR("MEMDATA_open - NO READER THREAD\n");
  return device->alive.load();
}

int64_t MEMDATA_deviceopen(NetDevice* device, const char* name, int32_t size, int32_t role) {
  if (device) {
    // Intervals left at zero become 1; those the caller set are kept.
    if (!device->ackinterval) device->ackinterval = 1;
    if (!device->nakinterval) device->nakinterval = 1;
    if (!device->rtxinterval) device->rtxinterval = 1;
    device->kind = NETKIND_MEMDATA;
  }
  return NETDEV_open(device, &MEMDATA_ops, name, size, role);
}

int32_t MEMDATA_send(NetDevice* device, const void* data, uint32_t lengthword) {
  MemdataState* s = state_of(device);
  if (!s || device->alive.load() == 0) return 0;
  const uint32_t L = lengthword & NET_LENGTHMASK;
  // The length word and payload must leave at least 4 bytes of the ring over: a ring of 4096 takes
  // up to 4088 bytes.
  if (L == 0 || static_cast<uint64_t>(L) + 8 > s->own.S) {
    KILN_ERROR("MEMDATA_send - BAD MESSAGE LENGTH %u, RING SIZE %u\n", L, s->own.S);
    return 0;
  }
  int32_t r;
  {
    std::lock_guard<std::mutex> hold(s->sendlock);
    r = pipe_write(&s->own, data, L);
  }
  if (r < 0) {
    KILN_ERROR("MEMDATA_send - BAD READ POSITION, LINK CLOSED\n");
    NETDEV_godown(device, nullptr);
    return 0;
  }
  return r;
}

// Asks whether the smallest message, 4 length bytes and 1 of payload, would fit, by the same rules
// as pipe_write. A longer one may still be refused by MEMDATA_send.
int32_t MEMDATA_cansend(NetDevice* device) {
  MemdataState* s = state_of(device);
  if (!s || device->alive.load() == 0) return 0;
  const uint32_t S = s->own.S;
  const uint32_t r = s->own.word(kReadPos).load(std::memory_order_acquire);
  const uint32_t w = s->own.word(kWritePos).load(std::memory_order_relaxed);
  if (r >= S || w >= S) return 0;
  if (w < r) return w + 5 < r ? 1 : 0;
  if (w + 5 < S || (w + 5 == S && r != 0)) return 1;
  return 5 < r ? 1 : 0;
}

int32_t MEMDATA_poll(NetDevice* device) {
  MemdataState* s = state_of(device);
  if (!s || !s->peer.view || !s->own.view) return 1;
  // If either side has cleared an attach word, the device goes down in this poll without waiting
  // for the countdown.
  const bool all = s->own.word(kReaderOn).load() && s->own.word(kWriterOn).load() &&
                   s->peer.word(kReaderOn).load() && s->peer.word(kWriterOn).load();
  if (all) {
    s->own.word(kWriterBeat).store(s->localbeat);
    s->peer.word(kReaderBeat).store(s->localbeat);
    const uint32_t seen = s->peer.word(kWriterBeat).load();
    s->localbeat += 1;
    // The peer's beat has not moved since the last poll, so the countdown drops by one, and the
    // expiry callback may extend it at 0. A changed beat restores the full CONNpackettimeout.
    if (seen == s->lastbeat) {
      if (device->alive.fetch_sub(1) - 1 <= 0) {
        const int32_t more = device->expiry(device);
        device->alive.store(more > 0 ? more : 0);
      }
    } else {
      s->lastbeat = seen;
      device->alive.store(CONNpackettimeout.load());
    }
  } else {
    device->alive.store(0);
  }
  if (device->alive.load() == 0) NETDEV_godown(device, nullptr);
  return 1;
}

int32_t MEMDATA_close(NetDevice* device) {
  MemdataState* s = state_of(device);
  if (!s) return 0;
  LockedQueue* open = NETDEV_openlist();
  // Held across the move so that another thread taking this lock does not find the device on
  // neither list.
  QUEUE_lock(open);
  if (QUEUE_remove(open, device)) {
    device->alive.store(0);
    QUEUE_addtail(NETDEV_closedlist(), device);
  }
  QUEUE_unlock(open);
  // The device was on neither list, so there is nothing to close and the state is left alone.
  if (!QUEUE_remove(NETDEV_closedlist(), device)) return 0;
  device->alive.store(0);
  if (s->readerstarted) {
    // Wakes the reader now instead of at its 100 ms limit. It must have ended before the pipes are
    // released, since it works in the peer's mapping.
    if (s->peer.view) sem_post(&s->peer.control()->sem);
    THREAD_waitend(&s->reader, 0);
  }
  // Noted before the releases, which clear both views.
  const bool released = s->own.view && s->peer.view;
  pipe_release(&s->own);
  pipe_release(&s->peer);
  free_state(device, s);
  return released ? 1 : 0;
}
