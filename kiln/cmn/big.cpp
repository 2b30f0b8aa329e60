/*
 * Finds entries in a BIG directory held in memory and keeps one default archive open through
 * installed hooks. An entry lookup goes through walk, which has layout_of decode the header and
 * then steps over the entries in order, because names vary in length and an entry cannot be
 * reached directly. Lookups that return data hand the offset and size found to entry_data, which
 * checks them against the archive size. The lookups keep no state between calls. The default
 * archive's name, id and hooks are shared under one lock, and an open hook must be installed
 * before BIG_setdefault can open anything.
 */
#include "kiln/cmn/big.h"

#include <cstring>
#include <mutex>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"

namespace {

struct Layout {
  int32_t kind = 0;
  size_t first = 0;      // offset of the first entry
  size_t fieldbytes = 0;  // bytes of offset + size before the name
  uint32_t headerlength = 0;
  uint32_t count = 0;
};

// A null, short or unknown block gives a Layout of zeros, so kind 0 is the one failure test
// callers need.
Layout layout_of(const void* dir, size_t size) {
  Layout l;
  const uint8_t* p = static_cast<const uint8_t*>(dir);
  if (!p) return l;
  if (size >= 6 && p[0] == 0xC0 && p[1] == 0xFB) {
    ByteReader r(p, size);
    r.skip(2);
    l.kind = 1;
    // The stored field leaves out 4 bytes: a stored 16 gives a header length of 20, so entries
    // starting at bytes 6 to 19 are walked.
    l.headerlength = r.u16be() + 4u;
    l.count = r.u16be();
    l.first = 6;
    l.fieldbytes = 6;
  } else if (size >= 16 && std::memcmp(p, "BIGF", 4) == 0) {
    ByteReader r(p, size);
    r.skip(8);
    l.kind = 2;
    l.count = r.u32be();
    l.headerlength = r.u32be();
    l.first = 16;
    l.fieldbytes = 8;
  }
  return l;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Lengths are compared first because neither side is read up to a NUL; "data" matches "DATA" but
// not "data2".
bool same_name(std::string_view a, const char* b, size_t blen) {
  if (a.size() != blen) return false;
  for (size_t i = 0; i < blen; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The walk behind every lookup.  With has_name the entry whose name matches
// is found, else entry number `number`.
const char* walk(const void* dir, size_t size, bool has_name, std::string_view name,
                 int32_t number, uint32_t* offset, uint32_t* entrysize) {
  if (offset) *offset = 0;
  if (entrysize) *entrysize = 0;
  Layout l = layout_of(dir, size);
  if (!l.kind) return nullptr;
  if (!has_name && number < 0) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(dir);
  // Entries are walked while they start below the header length; each must
  // end (its name's NUL included) inside the block.
  const size_t limit = l.headerlength < size ? l.headerlength : size;
  size_t pos = l.first;
  int32_t index = 0;
  while (pos < limit) {
    const void* nul = nullptr;
    // pos is below size here, so size - pos cannot wrap. Without this test the search length could
    // wrap to a huge count: with 6 bytes left in a kind 1 block nothing remains for the name, and
    // the entry is reported.
    if (size - pos > l.fieldbytes)
      nul = std::memchr(p + pos + l.fieldbytes, 0, size - pos - l.fieldbytes);
    if (!nul) {
      KILN_ERROR("BIG_findentry - directory entry at byte %zu runs past the block (%zu bytes)\n",
                 pos, size);
      return nullptr;
    }
    ByteReader r(p + pos, l.fieldbytes);
    uint32_t off, len;
    if (l.kind == 1) {
      off = r.u24be();
      len = r.u24be();
    } else {
      off = r.u32be();
      len = r.u32be();
    }
    const char* ename = reinterpret_cast<const char*>(p + pos + l.fieldbytes);
    const size_t namelen = static_cast<const char*>(nul) - ename;
    bool match = has_name ? same_name(name, ename, namelen) : index == number;
    if (match) {
      if (offset) *offset = off;
      if (entrysize) *entrysize = len;
      return ename;
    }
    // Steps over the fields, the name and its NUL. A kind 1 entry named "a.bin" takes 6 + 5 + 1 =
    // 12 bytes, so the first starts at byte 6 and the second at 18.
    pos += l.fieldbytes + namelen + 1;
    ++index;
  }
  return nullptr;
}

// Takes the result of walk: a null ename means nothing was found. The size is zeroed first, so
// both failures leave 0 with the null pointer.
const uint8_t* entry_data(const void* archive, size_t archivesize, const char* ename,
                          uint32_t off, uint32_t len, uint32_t* entrysize) {
  if (entrysize) *entrysize = 0;
  if (!ename) return nullptr;
  if (!BIG_entryfits(off, len, archivesize)) {
    KILN_ERROR("BIG_entrynamed - entry %s (offset %u, size %u) lies outside the archive (%zu bytes)\n",
               ename, off, len, archivesize);
    return nullptr;
  }
  if (entrysize) *entrysize = len;
  return static_cast<const uint8_t*>(archive) + off;
}

const uint8_t* named(const void* archive, size_t archivesize, std::string_view name,
                     uint32_t* entrysize) {
  uint32_t off = 0, len = 0;
  const char* e = walk(archive, archivesize, true, name, 0, &off, &len);
  return entry_data(archive, archivesize, e, off, len, entrysize);
}

// Default archive.
std::recursive_mutex g_lock;
char g_name[BIG_NAMEMAX];
int32_t g_id = 0;
BigArchiveHooks g_hooks = {nullptr, nullptr};
constexpr int32_t kPriority = 100;

// The caller must hold g_lock. The id and name are cleared whatever the hook returns, so the same
// id is not closed twice.
void close_default() {
  if (g_id != 0 && g_hooks.close) g_hooks.close(g_id, kPriority);
  g_id = 0;
  g_name[0] = 0;
}

}  // namespace

int32_t BIG_kind(const void* dir, size_t size) { return layout_of(dir, size).kind; }

uint32_t BIG_headerlength(const void* dir, size_t size) {
  return layout_of(dir, size).headerlength;
}

uint32_t BIG_entrycount(const void* dir, size_t size) { return layout_of(dir, size).count; }

const char* BIG_findentry(const void* dir, size_t size, const char* name, int32_t number,
                          uint32_t* offset, uint32_t* entrysize) {
  return walk(dir, size, name != nullptr, name ? std::string_view(name) : std::string_view(),
              number, offset, entrysize);
}

const char* BIG_locateentry(const void* dir, size_t size, const char* name, int32_t number,
                            uint32_t* offset, uint32_t* entrysize) {
  return BIG_findentry(dir, size, name, number, offset, entrysize);
}

uint32_t BIG_offsetof(const void* dir, size_t size, const char* name) {
  // A null name has to stop here, since BIG_findentry would take it as a lookup by number and give
  // the offset of entry 0.
  if (!name) return 0;
  uint32_t off = 0;
  BIG_findentry(dir, size, name, 0, &off, nullptr);
  return off;
}

bool BIG_entryfits(uint32_t offset, uint32_t entrysize, size_t archivesize) {
  // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
  // seem to fit.
  return static_cast<uint64_t>(offset) + entrysize <= archivesize;
}

const uint8_t* BIG_entrynamed(const void* archive, size_t archivesize, const char* name,
                              uint32_t* entrysize) {
  if (!name) {
    if (entrysize) *entrysize = 0;
    return nullptr;
  }
  return named(archive, archivesize, name, entrysize);
}

const uint8_t* BIG_entryat(const void* archive, size_t archivesize, int32_t number,
                           uint32_t* entrysize) {
  uint32_t off = 0, len = 0;
  const char* e = walk(archive, archivesize, false, {}, number, &off, &len);
  return entry_data(archive, archivesize, e, off, len, entrysize);
}

char* BIG_entryname(const void* dir, size_t size, int32_t number, char* buffer,
                    size_t buffersize) {
  if (!buffer || buffersize == 0) return nullptr;
  buffer[0] = 0;
  const char* e = BIG_findentry(dir, size, nullptr, number, nullptr, nullptr);
  if (!e) return nullptr;
  size_t n = std::strlen(e);  // terminated inside the directory (checked by the walk)
  // The NUL needs room too, so an 8-character name needs a buffer of at least 9 bytes.
  if (n >= buffersize) return nullptr;
  std::memcpy(buffer, e, n + 1);
  return buffer;
}

// Empty names count: "a,,b" holds three names and an empty list one. The result may exceed
// outcount, and a null out just counts.
int32_t BIG_locatemany(const void* archive, size_t archivesize, const char* list,
                       const uint8_t** out, size_t outcount) {
  if (!list) return 0;
  // The list is split into views of the caller's text; nothing is written
  // into it.
  std::string_view rest(list);
  int32_t n = 0;
  for (;;) {
    size_t comma = rest.find(',');
    std::string_view name = rest.substr(0, comma);
    if (out && static_cast<size_t>(n) < outcount) out[n] = named(archive, archivesize, name, nullptr);
    ++n;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return n;
}

bool BIG_splitname(std::string_view name, std::string_view* archive, std::string_view* entry) {
  size_t bar = name.find('|');
  if (bar == std::string_view::npos) return false;
  if (archive) *archive = name.substr(0, bar);
  if (entry) *entry = name.substr(bar + 1);
  return true;
}

void BIG_setarchivehooks(const BigArchiveHooks* hooks) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  g_hooks = hooks ? *hooks : BigArchiveHooks{nullptr, nullptr};
}

// The old archive is closed before the new name is checked, so a refused name or a failed open
// leaves no default archive.
const char* BIG_setdefault(const char* name) {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  close_default();
  if (name) {
    const size_t len = std::strlen(name);
    const bool add_ext = std::strchr(name, '.') == nullptr;
    // A 255-character name without a point needs 255 + 4 + 1 = 260 bytes and just fits; one of 256
    // is refused.
    const size_t need = len + (add_ext ? 4 : 0) + 1;
    if (need > BIG_NAMEMAX) {
      KILN_ERROR("BIG_setdefault - archive name too long (%zu bytes, at most %zu): %.60s...\n",
                 need - 1, BIG_NAMEMAX - 1, name);
      return nullptr;
    }
    std::memcpy(g_name, name, len + 1);
    if (add_ext) std::memcpy(g_name + len, ".viv", 5);
    g_id = g_hooks.open ? g_hooks.open(g_name, kPriority) : 0;
    if (g_id == 0) g_name[0] = 0;
  }
  // BIG_defaultname takes g_lock again while it is held here, which is why the mutex is recursive.
  return BIG_defaultname();
}

const char* BIG_defaultname() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  return g_id != 0 ? g_name : nullptr;
}

void BIG_shutdown() {
  std::lock_guard<std::recursive_mutex> hold(g_lock);
  // Must come before the hooks are cleared, as close_default calls the close hook.
  close_default();
  g_hooks = {nullptr, nullptr};
}
