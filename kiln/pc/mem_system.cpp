// System half of the memory module: whole pages, page protection, memory
// status and the debug break, over mmap and /proc.
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"

namespace {

std::mutex g_pagelock;
// Sizes of the page blocks handed out, so that a free needs only the pointer.
std::unordered_map<void*, size_t>& pageblocks() {
  static auto* m = new std::unordered_map<void*, size_t>;
  return *m;
}

std::mutex g_meminfolock;
std::string g_meminfofile;  // empty: the system's

// A value in kB from /proc/meminfo (or the file tests set), or -1 when absent.
int64_t meminfo(const char* key) {
  std::string path;
  {
    std::lock_guard<std::mutex> lk(g_meminfolock);
    path = g_meminfofile.empty() ? "/proc/meminfo" : g_meminfofile;
  }
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return -1;
  char line[256];
  int64_t value = -1;
  const size_t kl = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    if (!std::strncmp(line, key, kl) && line[kl] == ':') {
      long long v = 0;
      if (std::sscanf(line + kl + 1, "%lld", &v) == 1 && v >= 0) value = v;
      break;
    }
  }
  std::fclose(f);
  return value;
}
uint64_t kbytes(int64_t kb) { return uint64_t(kb) * 1024; }
bool sysinfo_(struct sysinfo* si) { return sysinfo(si) == 0; }

}  // namespace

size_t MEM_pagesize() {
  static const size_t page = [] {
    long p = sysconf(_SC_PAGESIZE);
    return p > 0 ? size_t(p) : size_t(4096);
  }();
  return page;
}

void* MEM_pagealloc(size_t* size) {
  if (!size) return nullptr;
  const size_t page = MEM_pagesize();
  if (*size > SIZE_MAX - page) return nullptr;
  size_t rounded = (*size + page - 1) / page * page;
  if (rounded == 0) rounded = page;
  *size = rounded;
  void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  std::lock_guard<std::mutex> lk(g_pagelock);
  pageblocks()[p] = rounded;
  return p;
}

void MEM_pagefree(void* p) {
  if (!p) return;
  size_t size = 0;
  {
    std::lock_guard<std::mutex> lk(g_pagelock);
    auto it = pageblocks().find(p);
    if (it == pageblocks().end()) {
      KILN_ERROR("MEM_pagefree - %p did not come from MEM_pagealloc\n", p);
      return;
    }
    size = it->second;
    pageblocks().erase(it);
  }
  munmap(p, size);
}

int32_t MEM_protect(void* address, size_t length, int32_t readonly) {
  const size_t page = MEM_pagesize();
  length = length / page * page;
  if (length == 0) return 1;
  if (reinterpret_cast<uintptr_t>(address) % page != 0 ||
      mprotect(address, length, readonly ? PROT_READ : PROT_READ | PROT_WRITE) != 0) {
    KILN_ERROR("MEM_protect - cannot change %zu bytes at %p\n", length, address);
    return 0;
  }
  return 1;
}

void MEM_setmeminfofile(const char* path) {
  std::lock_guard<std::mutex> lk(g_meminfolock);
  g_meminfofile = path ? path : "";
}

// Each figure comes from the memory status file, with the system call as
// the fallback where the file lacks it.
uint64_t MEM_totalphys() {
  const int64_t kb = meminfo("MemTotal");
  if (kb >= 0) return kbytes(kb);
  struct sysinfo si;
  return sysinfo_(&si) ? uint64_t(si.totalram) * si.mem_unit : 0;
}

uint64_t MEM_availphys() {
  const int64_t kb = meminfo("MemAvailable");
  if (kb >= 0) return kbytes(kb);
  struct sysinfo si;
  return sysinfo_(&si) ? uint64_t(si.freeram) * si.mem_unit : 0;
}

uint64_t MEM_availpagefile() {
  // What can still be committed: available memory plus free swap.
  const int64_t kb = meminfo("SwapFree");
  uint64_t swap = 0;
  if (kb >= 0) {
    swap = kbytes(kb);
  } else {
    struct sysinfo si;
    swap = sysinfo_(&si) ? uint64_t(si.freeswap) * si.mem_unit : 0;
  }
  return MEM_availphys() + swap;
}

uint64_t MEM_usablephys() {
  const uint64_t total = MEM_totalphys();
  const int64_t kb = meminfo("Mlocked");
  const uint64_t locked = kb >= 0 ? kbytes(kb) : 6291456u;
  return total > locked ? total - locked : 0;
}

int32_t SYS_debuggerpresent() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  int32_t tracer = 0;
  while (std::fgets(line, sizeof line, f)) {
    if (!std::strncmp(line, "TracerPid:", 10)) {
      tracer = std::atoi(line + 10);
      break;
    }
  }
  std::fclose(f);
  return tracer != 0 ? 1 : 0;
}

namespace {
std::atomic<int32_t>& debugswitch() {
  static std::atomic<int32_t> on{0};
  return on;
}
}  // namespace

void SYS_setdebugswitch(int32_t on) { debugswitch() = on ? 1 : 0; }

int32_t SYS_debugbreak() {
  if (debugswitch().load()) std::raise(SIGTRAP);
  return 0;
}
