// Tagged data packs: trees of 16-byte tagged entries used in place.
//
// A pack (".crp") is a block of 16-byte entries and data.  Its first entry is
// the root node.  Every entry is four little-endian 32-bit words:
//
//   0  tag    four characters, first character in the most significant byte
//             ("Name" is 0x4E616D65; in the file its bytes read e, m, a, N)
//   4  flags  bit 0 indexed, bit 1 relative, bit 2 owned, bit 3 sorted items;
//             a node keeps its child count in bits 5..31, an item its data
//             size in bits 8..31
//   8  count  a node's item count, or an item's free value word
//   12 data   relative entries: an offset from the entry itself (counted in
//             16-byte entries for a node's element array, in bytes for an
//             item's data); entries made at run time: a handle (see below)
//
// A node's element array holds first its children (sorted by tag), then its
// items (sorted by tag when bit 3 is set).  An indexed tag carries a 16-bit
// index in its low half; counts and family searches compare it as if that
// half were two blanks.
//
// Entries are read through accessors that decode the bytes little-endian, so
// an entry pointer may point straight into a loaded block.  A loaded block is
// checked once by UData_Validate (every array and data range inside the
// block, each entry reached once, groups sorted), after which lookups need no
// further checks.
//
// Run-time data: the 4-byte data field cannot hold a 64-bit address, so an
// entry made at run time (MakeItem, CopyFrom, SetData) keeps a handle into a
// process-wide table of data blocks.  Owned handles (flag bit 2) own their
// block, which FreeData frees; a handle without bit 2 only refers to data
// that lives elsewhere (for instance inside a loaded pack) and FreeData drops
// the reference without touching the data.
#pragma once

#include <cstddef>
#include <cstdint>

// Builds a tag from its four characters, first character on top.
constexpr uint32_t UDATA_TAG(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
         (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}
// Builds a tag from text of up to four characters, padded with blanks
// ("tr" gives "tr  ").
constexpr uint32_t UDATA_TAGS(const char* s) {
  uint32_t t = 0;
  int i = 0;
  for (; i < 4 && s[i]; ++i) t = (t << 8) | uint8_t(s[i]);
  for (; i < 4; ++i) t = (t << 8) | 0x20u;
  return t;
}
// The tag of family member `index`: the family's high half with the index.
constexpr uint32_t UDATA_INDEXED(uint32_t family, uint16_t index) {
  return (family & 0xFFFF0000u) | index;
}
// The four characters of a tag, in reading order, NUL-terminated.
void UData_TagText(uint32_t tag, char out[5]);

// Entry flag bits.
constexpr uint32_t UDATA_INDEXEDTAG = 0x1;
constexpr uint32_t UDATA_RELATIVE = 0x2;
constexpr uint32_t UDATA_OWNED = 0x4;
constexpr uint32_t UDATA_SORTED = 0x8;

class UDataEntry {
 public:
  static constexpr size_t kSize = 16;

  // The root node of a loaded (validated) pack: the block itself.
  static const UDataEntry* FromMemory(const void* block) {
    return static_cast<const UDataEntry*>(block);
  }

  uint32_t Tag() const { return word(0); }
  uint32_t Flags() const { return word(4); }
  uint32_t Count() const { return word(8); }   // node: items
  uint32_t Value() const { return word(8); }   // item: value word
  uint32_t DataField() const { return word(12); }

  uint32_t ChildCount() const { return Flags() >> 5; }
  uint32_t ItemCount() const { return Count(); }
  uint32_t DataSize() const { return Flags() >> 8; }
  bool IsIndexed() const { return Flags() & UDATA_INDEXEDTAG; }
  uint16_t Index() const { return static_cast<uint16_t>(Tag()); }
  // The tag as counts compare it: indexed tags with their low half blank.
  uint32_t FamilyTag() const {
    return IsIndexed() ? ((Tag() & 0xFFFF0000u) | 0x2020u) : Tag();
  }

  // Node: the element array (first child), or null.
  const UDataEntry* GetData() const;
  const UDataEntry* Children() const { return GetData(); }
  const UDataEntry* ChildrenEnd() const;
  const UDataEntry* Items() const { return ChildrenEnd(); }
  const UDataEntry* ItemsEnd() const;
  // Item: its data bytes, or null.
  const uint8_t* ItemData() const;

  uint32_t CountChildren(uint32_t tag) const;
  uint32_t CountItems(uint32_t tag) const;
  // The first child (item) of the tag's family whose index lies in
  // [index, maximum]; index -1 asks for exactly `tag`.  The end of the
  // children (items) when there is none; null when the node has no array.
  const UDataEntry* FindChildRange(uint32_t tag, int32_t index = -1,
                                   uint32_t maximum = 0xFFFF) const;
  const UDataEntry* FindItemRange(uint32_t tag, int32_t index = -1,
                                  uint32_t maximum = 0xFFFF) const;
  // The first item with the tag, or the end of the items.
  const UDataEntry* FindItem(uint32_t tag) const;

  // Run-time entries (made by the program, never inside a loaded pack).
  // All four return false after reporting an error when they fail.
  UDataEntry() = default;
  // Plain copies would share a data handle; moving hands it over.
  UDataEntry(const UDataEntry&) = delete;
  UDataEntry& operator=(const UDataEntry&) = delete;
  UDataEntry(UDataEntry&& other) noexcept;
  UDataEntry& operator=(UDataEntry&& other) noexcept;
  // Copies tag, flags (relative cleared), value and count; owned data is
  // duplicated, other data is referred to by its address (the element
  // array when `as_node`, else the item's data).
  bool CopyFrom(const UDataEntry& source, bool as_node = false);
  // An owned item holding a copy of `size` bytes; index -1 keeps `tag`,
  // otherwise the tag's family with the index (and the indexed flag).
  bool MakeItem(const void* data, uint32_t size, uint32_t value, uint32_t tag,
                int32_t index = -1);
  // Replaces the data with a copy of `size` bytes, reusing an owned block
  // when it is large enough and at most 256 bytes larger.  Data the entry
  // does not own is never freed.
  bool SetData(const void* data, uint32_t size, uint32_t value);
  // Frees owned data, drops a reference; the entry then has no data.
  void FreeData();

  // Raw access for writers and tests.
  void SetWords(uint32_t tag, uint32_t flags, uint32_t count, uint32_t data);

 private:
  uint32_t word(int at) const {
    return uint32_t(b_[at]) | (uint32_t(b_[at + 1]) << 8) |
           (uint32_t(b_[at + 2]) << 16) | (uint32_t(b_[at + 3]) << 24);
  }
  void setword(int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  const uint8_t* resolve(uint32_t scale) const;
  const UDataEntry* find_range(const UDataEntry* first, uint32_t count,
                               uint32_t tag, int32_t index,
                               uint32_t maximum, bool sorted) const;

  uint8_t b_[16] = {};
};
static_assert(sizeof(UDataEntry) == 16, "entries are 16 bytes");

// Binary search over `count` entries from `position` for the first entry
// whose tag is not below `tag`.  Returns the tag found when equal to `tag`
// (position on the first of equal tags); otherwise the position becomes the
// first greater entry and its tag is returned, or 0 at the array's end.
uint32_t UData_LowerBound(const UDataEntry*& position, uint32_t count,
                          uint32_t tag);

// A handle on one node for typed item lookups.
class UDataRef {
 public:
  UDataRef() = default;
  explicit UDataRef(const UDataEntry* node)
      : node_(node), end_(node ? node->ItemsEnd() : nullptr) {}
  const UDataEntry* Node() const { return node_; }
  const UDataEntry* End() const { return end_; }
  // Data of the item, null when absent.
  const uint8_t* GetItemData(uint32_t tag) const;
  const uint8_t* GetTransform(int32_t index) const;  // "tr" + index
  const uint8_t* GetName() const;                    // "Name"
  const uint8_t* GetDzData(int32_t index) const;     // "dz" + index

 private:
  const uint8_t* family_item(uint32_t family, int32_t index) const;
  const UDataEntry* node_ = nullptr;
  const UDataEntry* end_ = nullptr;
};

// Checks a whole pack: the root fits, every element array and item data
// range lies inside the block, each entry is reached once, children are
// sorted, sorted item groups are sorted, no entry claims owned or handle
// data.  Reports the first fault and returns false.
bool UData_Validate(const void* block, size_t size);

// Run-time data table (re-runnable; FreeAll frees every block still held).
void UData_Init();
void UData_Shutdown();
// Number of run-time data handles in use (for leak checks).
size_t UData_LiveHandles();
