/*
 * Reads and builds trees of tagged 16-byte entries, each made of a tag, flags, a count and a data
 * word. In a stored pack the data word is a displacement from the entry itself; in entries built
 * at run time it is a handle into a table shared by the process and guarded by a lock. A node's
 * data is one array with its children first and its items after them, and the lookups search one
 * of these two parts. UData_Validate checks a whole stored pack for the bounds and tag order the
 * lookups rely on, so it belongs before them.
 */
#include "support/utility/udata.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "kiln/cmn/error.h"

// ---------------------------------------------------------------------------
// Run-time data handles.  Handle h names slot h - 1; 0 is "no data".

namespace {

// What a handle stands for: either a malloc block the slot owns, or a borrowed pointer with
// capacity 0 that is not freed on release.
struct DataSlot {
  void* ptr = nullptr;
  uint32_t capacity = 0;  // bytes of an owned block
  bool owned = false;
  bool used = false;
};

// live counts the slots in use, and free_list holds the indexes of those that were released. The
// lock is taken inside each helper, not across a sequence of them.
struct HandleTable {
  std::recursive_mutex lock;
  std::vector<DataSlot> slots;
  std::vector<uint32_t> free_list;
  size_t live = 0;
};

// Built on first use, so entries can be made before UData_Init and static initialisation order
// does not matter.
HandleTable& table() {
  static HandleTable t;
  return t;
}

// Registers a pointer and returns its handle, or 0 when the table is full; the caller then still
// has to free the block. The slot released last is reused first, so an old handle value can later
// name different data.
uint32_t handle_new(void* ptr, uint32_t capacity, bool owned) {
  HandleTable& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  uint32_t index;
  if (!t.free_list.empty()) {
    index = t.free_list.back();
    t.free_list.pop_back();
  } else {
    // The limit keeps index + 1 from wrapping to 0, the value for "no data".
    if (t.slots.size() >= 0xFFFFFFF0u) return 0;
    index = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  t.slots[index] = DataSlot{ptr, capacity, owned, true};
  ++t.live;
  return index + 1;
}

// Copies the slot out; false for an unknown handle.
bool handle_get(uint32_t h, DataSlot* out) {
  HandleTable& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  if (h == 0 || h > t.slots.size() || !t.slots[h - 1].used) return false;
  *out = t.slots[h - 1];
  return true;
}

// Replaces the slot as a whole without freeing the old pointer; SetData frees that itself. An
// unknown handle is ignored.
void handle_set(uint32_t h, const DataSlot& s) {
  HandleTable& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  if (h && h <= t.slots.size() && t.slots[h - 1].used) t.slots[h - 1] = s;
}

// Drops a handle, freeing its block only when the slot owns it.
void handle_release(uint32_t h) {
  HandleTable& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  if (h == 0 || h > t.slots.size() || !t.slots[h - 1].used) return;
  DataSlot& s = t.slots[h - 1];
  if (s.owned) std::free(s.ptr);
  // Clearing the slot resets used, so releasing the same handle again before it is reused does
  // nothing.
  s = DataSlot{};
  t.free_list.push_back(h - 1);
  --t.live;
}

// A "UData" block of `size` bytes (at least one, so a handle always has a
// distinct address).
void* udata_alloc(uint32_t size) { return std::malloc(size ? size : 1); }

}  // namespace

void UData_Init() {
  HandleTable& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  (void)t;
}

// Frees owned blocks and leaves borrowed pointers alone. Entries that still hold handles must not
// be used afterwards, as new handles start again from 1.
void UData_Shutdown() {
  HandleTable& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  for (DataSlot& s : t.slots)
    if (s.used && s.owned) std::free(s.ptr);
  t.slots.clear();
  t.slots.shrink_to_fit();
  t.free_list.clear();
  t.live = 0;
}

size_t UData_LiveHandles() {
  HandleTable& t = table();
  std::lock_guard<std::recursive_mutex> g(t.lock);
  return t.live;
}

void UData_TagText(uint32_t tag, char out[5]) {
  // The highest byte comes first: 0x4E616D65 gives "Name".
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(tag >> (24 - 8 * i));
  out[4] = 0;
}

// ---------------------------------------------------------------------------
// Lookups.

const uint8_t* UDataEntry::resolve(uint32_t scale) const {
  uint32_t d = DataField();
  if (Flags() & UDATA_RELATIVE) {
    // The displacement is signed and counts from this entry's own address, in units of `scale`: a
    // field of 3 means 48 bytes on for an entry array and 3 bytes on for item bytes. Zero points
    // at the entry itself, not at null.
    int64_t off = static_cast<int64_t>(static_cast<int32_t>(d)) * scale;
    return b_ + off;
  }
  // An entry without data is normal and gives null quietly; an unknown handle is reported.
  if (d == 0) return nullptr;
  DataSlot s;
  if (!handle_get(d, &s)) {
    KILN_ERROR("UDataEntry::GetData - unknown data handle %u\n", d);
    return nullptr;
  }
  return static_cast<const uint8_t*>(s.ptr);
}

const UDataEntry* UDataEntry::GetData() const {
  return reinterpret_cast<const UDataEntry*>(resolve(kSize));
}

// The end of the children is also the first item, since both lie in one array.
const UDataEntry* UDataEntry::ChildrenEnd() const {
  const UDataEntry* a = GetData();
  return a ? a + ChildCount() : nullptr;
}

const UDataEntry* UDataEntry::ItemsEnd() const {
  const UDataEntry* a = ChildrenEnd();
  return a ? a + ItemCount() : nullptr;
}

const uint8_t* UDataEntry::ItemData() const { return resolve(1); }

// Binary search in entries sorted by tag. It moves `position` to the first entry whose tag is not
// below `tag`, or to the end, and returns that entry's tag, or 0 at the end. With tags 10, 20, 30
// a search for 20 stops at the second and one for 25 at the third. A count of 0 leaves `position`
// as it was.
uint32_t UData_LowerBound(const UDataEntry*& position, uint32_t count,
                          uint32_t tag) {
  if (count == 0) return 0;
  const UDataEntry* lo = position;
  const UDataEntry* end = position + count;
  uint32_t n = count;
  while (n > 0) {
    uint32_t half = n / 2;
    const UDataEntry* mid = lo + half;
    // Entries up to mid are dropped only when mid is too small, so among equal tags the first is
    // found.
    if (mid->Tag() < tag) {
      lo = mid + 1;
      n -= half + 1;
    } else {
      n = half;
    }
  }
  position = lo;
  return lo < end ? lo->Tag() : 0;
}

// Two kinds of search share this. A negative index asks for the exact tag; otherwise the upper 16
// bits must match and the lower 16 must lie from index to maximum. No match gives the end of the
// range, not null, so callers have to compare with the end.
const UDataEntry* UDataEntry::find_range(const UDataEntry* first,
                                         uint32_t count, uint32_t tag,
                                         int32_t index, uint32_t maximum,
                                         bool sorted) const {
  const UDataEntry* end = first + count;
  if (index < 0) {
    if (!sorted) {
      for (const UDataEntry* e = first; e < end; ++e)
        if (e->Tag() == tag) return e;
      return end;
    }
    const UDataEntry* pos = first;
    UData_LowerBound(pos, count, tag);
    return (pos < end && pos->Tag() == tag) ? pos : end;
  }
  uint32_t family = tag >> 16;
  uint32_t low = static_cast<uint32_t>(index) & 0xFFFFu;
  auto accept = [&](const UDataEntry* e) {
    uint32_t t = e->Tag();
    return (t >> 16) == family && (t & 0xFFFFu) >= low &&
           (t & 0xFFFFu) <= maximum;
  };
  if (!sorted) {
    // Unsorted entries give the first match in storage order, which need not be the one with the
    // lowest index.
    for (const UDataEntry* e = first; e < end; ++e)
      if (accept(e)) return e;
    return end;
  }
  const UDataEntry* pos = first;
  // The search lands on the lowest index not below the one asked for. For family 0x7472, index 5
  // and maximum 9, an entry 0x74720007 is taken; accept turns down an index above 9 or another
  // family.
  UData_LowerBound(pos, count, (family << 16) | low);
  return (pos < end && accept(pos)) ? pos : end;
}

const UDataEntry* UDataEntry::FindChildRange(uint32_t tag, int32_t index,
                                             uint32_t maximum) const {
  const UDataEntry* a = GetData();
  if (!a) return nullptr;
  // Children are searched as sorted whatever the flags say, which is why UData_Validate insists on
  // their order. Null means the node has no array, the children's end that nothing matched.
  return find_range(a, ChildCount(), tag, index, maximum, true);
}

const UDataEntry* UDataEntry::FindItemRange(uint32_t tag, int32_t index,
                                            uint32_t maximum) const {
  const UDataEntry* a = GetData();
  if (!a) return nullptr;
  // Items may be stored unsorted; the binary search is used only when the node's flag promises
  // order.
  return find_range(a + ChildCount(), ItemCount(), tag, index, maximum,
                    (Flags() & UDATA_SORTED) != 0);
}

const UDataEntry* UDataEntry::FindItem(uint32_t tag) const {
  // Index -1 selects the exact-tag search, where the maximum plays no part.
  return FindItemRange(tag, -1, 0);
}

uint32_t UDataEntry::CountChildren(uint32_t tag) const {
  const UDataEntry* a = GetData();
  if (!a) return 0;
  uint32_t n = 0;
  for (const UDataEntry* e = a, *end = a + ChildCount(); e < end; ++e)
    n += e->FamilyTag() == tag;
  return n;
}

uint32_t UDataEntry::CountItems(uint32_t tag) const {
  const UDataEntry* a = GetData();
  if (!a) return 0;
  uint32_t n = 0;
  for (const UDataEntry* e = a + ChildCount(), *end = e + ItemCount();
       e < end; ++e)
    n += e->FamilyTag() == tag;
  return n;
}

// ---------------------------------------------------------------------------
// Run-time entries.

UDataEntry::UDataEntry(UDataEntry&& other) noexcept {
  std::memcpy(b_, other.b_, sizeof b_);
  // Clearing the source leaves a single holder of the handle, so the block is not released twice.
  std::memset(other.b_, 0, sizeof other.b_);
}

UDataEntry& UDataEntry::operator=(UDataEntry&& other) noexcept {
  if (this != &other) {
    // The handle held so far is released before its number is overwritten, or its slot would stay
    // in use.
    FreeData();
    std::memcpy(b_, other.b_, sizeof b_);
    std::memset(other.b_, 0, sizeof other.b_);
  }
  return *this;
}

void UDataEntry::SetWords(uint32_t tag, uint32_t flags, uint32_t count,
                          uint32_t data) {
  setword(0, tag);
  setword(4, flags);
  setword(8, count);
  setword(12, data);
}

// Releases a handle but leaves relative data alone, since that is part of a larger block. Tag,
// count and the size bits of the flags stay as they were.
void UDataEntry::FreeData() {
  uint32_t d = DataField();
  if (!(Flags() & UDATA_RELATIVE) && d != 0) handle_release(d);
  setword(12, 0);
  setword(4, Flags() & ~(UDATA_OWNED | UDATA_RELATIVE));
}

// Makes this entry an item with its own copy of the bytes. The new block and handle are ready
// before the old data goes, so a failure leaves the entry unchanged and `data` may point into the
// entry's present block.
bool UDataEntry::MakeItem(const void* data, uint32_t size, uint32_t value,
                          uint32_t tag, int32_t index) {
  // The size is kept in the flags above the low eight bits, which leaves it 24 bits.
  if (size > 0xFFFFFFu) {
    KILN_ERROR("UDataEntry::MakeItem - size %u does not fit an entry\n", size);
    return false;
  }
  if (!data && size) {
    KILN_ERROR("UDataEntry::MakeItem - no data for %u bytes\n", size);
    return false;
  }
  void* block = udata_alloc(size);
  if (!block) {
    KILN_ERROR("UDataEntry::MakeItem - out of memory for %u bytes\n", size);
    return false;
  }
  if (size) std::memcpy(block, data, size);
  uint32_t h = handle_new(block, size, true);
  if (!h) {
    std::free(block);
    KILN_ERROR("UDataEntry::MakeItem - no free data handle\n");
    return false;
  }
  FreeData();
  uint32_t flags = UDATA_OWNED | (size << 8);
  // A negative index keeps the tag as given; otherwise the index, cut to 16 bits, is combined into
  // it.
  if (index >= 0) {
    tag = UDATA_INDEXED(tag, static_cast<uint16_t>(index));
    flags |= UDATA_INDEXEDTAG;
  }
  SetWords(tag, flags, value, h);
  return true;
}

// Replaces an item's bytes and value while keeping its tag and the low flag bits. An owned block
// is reused or exchanged behind the same handle; any other entry gets a new handle of its own.
bool UDataEntry::SetData(const void* data, uint32_t size, uint32_t value) {
  if (size > 0xFFFFFFu) {
    KILN_ERROR("UDataEntry::SetData - size %u does not fit an entry\n", size);
    return false;
  }
  if (!data && size) {
    KILN_ERROR("UDataEntry::SetData - no data for %u bytes\n", size);
    return false;
  }
  uint32_t flags = Flags();
  uint32_t d = DataField();
  DataSlot s;
  bool own = (flags & UDATA_OWNED) && !(flags & UDATA_RELATIVE) &&
             handle_get(d, &s) && s.owned;
  // Reuse needs enough room and at most 256 bytes of slack. A block of 1000 bytes takes 800 in
  // place, but 700 gets a new block, so large blocks do not linger behind small data.
  if (own && s.capacity >= size && s.capacity - size <= 256) {
    // memmove, because the new bytes may come from this very block.
    if (size) std::memmove(s.ptr, data, size);
  } else {
    void* block = udata_alloc(size);
    if (!block) {
      KILN_ERROR("UDataEntry::SetData - out of memory for %u bytes\n", size);
      return false;
    }
    if (size) std::memcpy(block, data, size);  // before the old block goes
    if (own) {
      std::free(s.ptr);
      s.ptr = block;
      s.capacity = size;
      handle_set(d, s);
    } else {
      // Whatever the entry pointed at is not ours to free: a reference
      // handle is dropped, relative data is left where it lies.
      if (!(flags & UDATA_RELATIVE) && d != 0) handle_release(d);
      d = handle_new(block, size, true);
      if (!d) {
        std::free(block);
        // The old data has been given up by now, so the entry is left without any.
        setword(12, 0);
        setword(4, flags & ~(UDATA_OWNED | UDATA_RELATIVE));
        KILN_ERROR("UDataEntry::SetData - no free data handle\n");
        return false;
      }
    }
  }
  setword(4, ((flags & 0xFFu) & ~UDATA_RELATIVE) | UDATA_OWNED | (size << 8));
  setword(8, value);
  setword(12, d);
  return true;
}

// Owned data is copied in depth. Anything else becomes a borrowed handle to the source's bytes,
// which must then outlive this entry. as_node must tell what the source is, because it sets the
// unit of a relative displacement.
bool UDataEntry::CopyFrom(const UDataEntry& source, bool as_node) {
  if (&source == this) return true;
  uint32_t sflags = source.Flags();
  uint32_t h = 0;
  // A displacement holds only at the source's own address, so the copy refers to its data by
  // handle instead.
  uint32_t flags = sflags & ~UDATA_RELATIVE;
  DataSlot s;
  bool sown = (sflags & UDATA_OWNED) && !(sflags & UDATA_RELATIVE) &&
              handle_get(source.DataField(), &s) && s.owned;
  if (sown) {
    uint32_t size = source.DataSize();
    if (size > s.capacity) size = s.capacity;
    void* block = udata_alloc(size);
    if (!block) {
      KILN_ERROR("UDataEntry::CopyFrom - out of memory for %u bytes\n", size);
      return false;
    }
    if (size) std::memcpy(block, s.ptr, size);
    flags = (flags & 0xFFu) | (size << 8);
    h = handle_new(block, size, true);
    if (!h) {
      std::free(block);
      KILN_ERROR("UDataEntry::CopyFrom - no free data handle\n");
      return false;
    }
  } else {
    flags &= ~UDATA_OWNED;
    const void* p = source.resolve(as_node ? kSize : 1);
    // A source without data gives no pointer and the copy keeps handle 0, which is not an error.
    if (p && !(h = handle_new(const_cast<void*>(p), 0, false))) {
      KILN_ERROR("UDataEntry::CopyFrom - no free data handle\n");
      return false;
    }
  }
  // Taken before FreeData, since the source may lie inside the block this entry is about to
  // release.
  uint32_t tag = source.Tag();
  uint32_t count = source.Count();
  FreeData();
  SetWords(tag, flags, count, h);
  return true;
}

// ---------------------------------------------------------------------------
// Node handles.

const uint8_t* UDataRef::GetItemData(uint32_t tag) const {
  if (!node_) return nullptr;
  const UDataEntry* e = node_->FindItem(tag);
  // Two kinds of failure: null when the node has no array, the end of the items when no tag
  // matched.
  if (!e || e == end_) return nullptr;
  return e->ItemData();
}

const uint8_t* UDataRef::family_item(uint32_t family, int32_t index) const {
  // 0x2020 is two ASCII spaces, so -1 asks for the family's entry without a number, whose tag is
  // the two letters padded with blanks.
  if (index == -1) return GetItemData(UDATA_INDEXED(family, 0x2020));
  return GetItemData(UDATA_INDEXED(family, static_cast<uint16_t>(index)));
}

const uint8_t* UDataRef::GetTransform(int32_t index) const {
  return family_item(UDATA_TAGS("tr"), index);
}

const uint8_t* UDataRef::GetName() const {
  return GetItemData(UDATA_TAGS("Name"));
}

const uint8_t* UDataRef::GetDzData(int32_t index) const {
  return family_item(UDATA_TAGS("dz"), index);
}

// ---------------------------------------------------------------------------
// Whole-pack validation.

bool UData_Validate(const void* block, size_t size) {
  const uint8_t* base = static_cast<const uint8_t*>(block);
  if (!base || size < UDataEntry::kSize) {
    KILN_ERROR("UData_Validate - pack of %zu bytes has no root entry\n", size);
    return false;
  }
  if (size > 0xFFFFFFFFu) {
    KILN_ERROR("UData_Validate - pack of %zu bytes is too large\n", size);
    return false;
  }
  // Bytes past the last whole entry cannot hold an entry, but item data may still lie there.
  const int64_t entries = static_cast<int64_t>(size / UDataEntry::kSize);
  const int64_t bytes = static_cast<int64_t>(size);
  auto at = [&](int64_t i) {
    return reinterpret_cast<const UDataEntry*>(base + i * UDataEntry::kSize);
  };
  // One mark for each entry. An entry reached a second time fails the pack, which rules out cycles
  // and shared subtrees and also guarantees that the walk ends, as no entry is queued twice.
  std::vector<uint8_t> seen(static_cast<size_t>(entries), 0);
  // An explicit stack instead of recursion, so a deeply nested pack cannot exhaust the call stack.
  std::vector<int64_t> nodes{0};
  seen[0] = 1;
  char tt[5];
  while (!nodes.empty()) {
    int64_t n = nodes.back();
    nodes.pop_back();
    const UDataEntry* node = at(n);
    uint32_t flags = node->Flags();
    int64_t children = node->ChildCount();
    int64_t items = node->ItemCount();
    UData_TagText(node->Tag(), tt);
    // Ownership refers to a run-time handle, which means nothing in a stored pack.
    if (flags & UDATA_OWNED) {
      KILN_ERROR("UData_Validate - node '%s' at %lld claims owned data\n", tt,
                 static_cast<long long>(n * 16));
      return false;
    }
    int64_t first;
    if (flags & UDATA_RELATIVE) {
      // Counted in entries from the node itself, as GetData does: node 2 with a field of 3 has its
      // array at entry 5.
      first = n + static_cast<int32_t>(node->DataField());
    } else if (node->DataField() == 0 && children + items == 0) {
      continue;
    } else {
      KILN_ERROR("UData_Validate - node '%s' at %lld has no relative array\n",
                 tt, static_cast<long long>(n * 16));
      return false;
    }
    // The count is compared with the room left after first. An empty array may start exactly at
    // the end of the pack.
    if (first < 0 || first > entries || children + items > entries - first) {
      KILN_ERROR("UData_Validate - node '%s' at %lld: %lld entries at entry "
                 "%lld lie outside the pack\n",
                 tt, static_cast<long long>(n * 16),
                 static_cast<long long>(children + items),
                 static_cast<long long>(first));
      return false;
    }
    for (int64_t i = first; i < first + children + items; ++i) {
      if (seen[i]) {
        KILN_ERROR("UData_Validate - entry at %lld is reached twice\n",
                   static_cast<long long>(i * 16));
        return false;
      }
      seen[i] = 1;
      const UDataEntry* e = at(i);
      bool is_child = i < first + children;
      // Children must be in tag order in any node, items only under the sorted flag. The first of
      // each part has no predecessor to compare with, and equal tags are allowed.
      bool check_order = is_child ? i > first
                                  : (flags & UDATA_SORTED) && i > first + children;
      if (check_order && at(i - 1)->Tag() > e->Tag()) {
        UData_TagText(e->Tag(), tt);
        KILN_ERROR("UData_Validate - %s '%s' at %lld is out of tag order\n",
                   is_child ? "child" : "item", tt,
                   static_cast<long long>(i * 16));
        return false;
      }
      if (is_child) {
        // A child is a node itself; its flags and array are checked when it comes off the stack.
        nodes.push_back(i);
        continue;
      }
      uint32_t iflags = e->Flags();
      int64_t len = e->DataSize();
      UData_TagText(e->Tag(), tt);
      if (iflags & UDATA_OWNED) {
        KILN_ERROR("UData_Validate - item '%s' at %lld claims owned data\n",
                   tt, static_cast<long long>(i * 16));
        return false;
      }
      if (iflags & UDATA_RELATIVE) {
        // Item displacements count in bytes from the item, as ItemData reads them: item 5 lies at
        // byte 80, so a field of 32 points at byte 112.
        int64_t off = i * 16 + static_cast<int32_t>(e->DataField());
        if (off < 0 || off > bytes || len > bytes - off) {
          KILN_ERROR("UData_Validate - item '%s' at %lld: %lld bytes at %lld "
                     "lie outside the pack\n",
                     tt, static_cast<long long>(i * 16),
                     static_cast<long long>(len), static_cast<long long>(off));
          return false;
        }
      } else if (e->DataField() != 0 || len != 0) {
        // Without the relative flag the data word would be read as a handle, so only an item with
        // no data and no length may lack it.
        KILN_ERROR("UData_Validate - item '%s' at %lld has no relative data\n",
                   tt, static_cast<long long>(i * 16));
        return false;
      }
    }
  }
  return true;
}
