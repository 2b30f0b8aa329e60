// Writer of ".crp" tagged data packs.
//
// Build a tree of nodes and items in memory, then Build() the bytes or
// WriteFile() them.  The reader side is support/utility/udata.h.
//
//   #include "tools/lib/crp_writer.h"
//
//   CrpWriter pack;                                   // root node, tag 0
//   CrpNode& root = pack.Root();
//
//   // A child node, and indexed children (family "tr" with index 0, 1 ...).
//   CrpNode& article = root.AddChild(UDATA_TAGS("Arti"));
//   CrpNode& piece3 = article.AddChild(UDATA_TAGS("pc"), 3);
//
//   // An item with a text, an item holding a record array, a raw block.
//   article.AddItem(UDATA_TAGS("Name")).data.cstr("bridge");
//   CrpItem& nodes = root.AddItem(UDATA_TAGS("SimD"));
//   nodes.value = node_count;                         // the item's value word
//   for (auto& n : path) { nodes.data.f32(n.x); nodes.data.u32(n.flags); }
//   root.AddItem(UDATA_TAGS("vt"), 0).SetBytes(vertices, vertex_bytes);
//
//   std::vector<uint8_t> bytes;
//   if (!pack.Build(&bytes)) ...                      // errors were reported
//   pack.WriteFile("/tmp/x/track.crp");               // temp file + rename
//
// Tags are numbers with the first character in the top byte: UDATA_TAGS
// ("Arti") == UDATA_TAG('A','r','t','i') == 0x41727469.  Entries are written
// little-endian, so in the file the tag's bytes read i, t, r, A.  An
// indexed entry (AddChild/AddItem with an index) gets the family's high
// half, the index in the low half, and the indexed flag.
//
// Item data is a ByteWriter: write records field by field, little-endian
// (u32, f32 ...) or big-endian where a format asks for it (u32be ...).
// Every item's data starts on a 16-byte boundary of the file.
//
// Children are always written sorted by tag (equal tags keep their order);
// items are sorted too unless the node's sort_items is cleared, in which
// case they keep the order they were added in and the node's sorted flag
// stays clear.  After Build() each node and item knows where it landed
// (entry_offset, data_offset), for tools and tests that patch a pack.
#pragma once

#include "tools/lib/save_bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "support/utility/udata.h"

struct CrpItem {
  uint32_t tag = 0;
  bool indexed = false;
  uint32_t value = 0;  // the item's value word (a count, a version ...)
  ByteWriter data;     // the item's bytes

  CrpItem& SetBytes(const void* p, size_t n) {
    data.buffer().assign(static_cast<const uint8_t*>(p),
                         static_cast<const uint8_t*>(p) + n);
    return *this;
  }
  CrpItem& SetValue(uint32_t v) {
    value = v;
    return *this;
  }

  // Filled by CrpWriter::Build.
  size_t entry_offset = 0;
  size_t data_offset = 0;
};

class CrpNode {
 public:
  uint32_t tag = 0;
  bool indexed = false;
  bool sort_items = true;

  // A child node with the tag; with an index, family member `index`.
  CrpNode& AddChild(uint32_t tag);
  CrpNode& AddChild(uint32_t family, uint16_t index);
  // An item with the tag; with an index, family member `index`.
  CrpItem& AddItem(uint32_t tag);
  CrpItem& AddItem(uint32_t family, uint16_t index);

  const std::vector<std::unique_ptr<CrpNode>>& Children() const { return children_; }
  const std::vector<std::unique_ptr<CrpItem>>& Items() const { return items_; }

  // Filled by CrpWriter::Build.
  size_t entry_offset = 0;
  size_t array_offset = 0;

 private:
  friend class CrpWriter;
  std::vector<std::unique_ptr<CrpNode>> children_;
  std::vector<std::unique_ptr<CrpItem>> items_;
};

class CrpWriter {
 public:
  CrpNode& Root() { return root_; }
  const CrpNode& Root() const { return root_; }

  // Lays the tree out and writes its bytes; false (with an error report)
  // when a count or a size does not fit its field.
  bool Build(std::vector<uint8_t>* out);
  // Builds and writes the file through a temporary name.
  bool WriteFile(const std::string& path);

 private:
  CrpNode root_;
};


// A few small packs covering the format's shapes (nested and indexed
// nodes, sorted and unsorted items, empty data, record arrays), used as
// fuzzing seeds and in tests.
std::vector<std::vector<uint8_t>> CrpWriter_SamplePacks();
