// The profile's "accessor" section: L, then one entry per accessor in name
// order (its name, a NUL, the bytes of its Save).  Entries carry no length
// of their own, so an entry ends where its kind's bytes end; the loader
// reads them through a reader that holds exactly the L bytes, so no kind
// can read past the section and the profile's reader always ends after it.
// Every entry is read before any is applied: a refused section changes no
// accessor.
#include <functional>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_accessor.h"
#include "kiln/cmn/error.h"

bool AccessorRegistry_SaveSection(ByteWriter& out) {
  ByteWriter entries;
  for (FEAccessor* a : AccessorRegistry_InOrder()) {
    entries.cstr(a->GetName());
    a->Save(entries);
  }
  if (entries.size() > size_t(INT32_MAX)) {
    KILN_ERROR("AccessorRegistry_SaveSection - %zu bytes of entries do not fit a section", entries.size());
    return false;
  }
  out.i32(static_cast<int32_t>(entries.size()));
  out.bytes(entries.buffer().data(), entries.size());
  return true;
}

bool AccessorRegistry_ReadSection(ByteReader& in, std::function<void()>* apply) {
  const int32_t length = in.i32();
  if (!in.ok()) {
    KILN_ERROR("AccessorRegistry_LoadSection - the section's length is missing");
    return false;
  }
  if (length <= 0) return true;
  if (uint64_t(length) > in.remaining()) {
    KILN_ERROR("AccessorRegistry_LoadSection - the section claims %d bytes but %zu follow it", length,
               in.remaining());
    in.seek(in.size());
    return false;
  }
  // The entries are read through a reader of their own, and the profile's
  // reader is past them already, whatever they hold.
  ByteReader entries(in.view(size_t(length)), size_t(length));
  size_t unknown = 0;
  std::string firstUnknown;
  std::vector<std::function<void()>> sets;
  while (entries.remaining() > 0) {
    const size_t at = entries.pos();
    // The whole name: a cut one could name another accessor, which would
    // then read bytes that are not its own.
    const std::string name = entries.cstr();
    if (!entries.ok()) {
      KILN_ERROR("AccessorRegistry_LoadSection - the name at offset %zu has no end inside the section", at);
      return false;
    }
    FEAccessor* a = AccessorRegistry_Find(name.c_str());
    if (!a) {
      if (unknown++ == 0) firstUnknown = name;
      continue;
    }
    std::function<void()> set;
    if (!a->Read(entries, &set) || !entries.ok()) {
      KILN_ERROR("AccessorRegistry_LoadSection - the entry of \"%s\" at offset %zu does not fit in the section",
                 name.c_str(), at);
      return false;
    }
    if (set) sets.push_back(std::move(set));
  }
  if (unknown) {
    KILN_WARNING("AccessorRegistry_LoadSection - %zu entries under names no accessor has were skipped (first \"%s\")",
                 unknown, firstUnknown.c_str());
  }
  // In the entries' order, as each may depend on one set before it.
  *apply = [sets = std::move(sets)] {
    for (const std::function<void()>& set : sets) set();
  };
  return true;
}

bool AccessorRegistry_LoadSection(ByteReader& in) {
  std::function<void()> apply;
  if (!AccessorRegistry_ReadSection(in, &apply)) return false;
  if (apply) apply();
  return true;
}
