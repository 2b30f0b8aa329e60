/*
 * Grows a tree of nodes and items in memory and flattens it into an entry table followed by data
 * blocks. Build first gives each entry its place, then each data block, and only then writes
 * bytes, because an entry stores distances to places that must already be fixed. The offsets are
 * kept in the tree itself, so a second Build after an edit recomputes them.
 */
#include "tools/lib/crp_writer.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "kiln/cmn/error.h"

// The node lives behind a unique_ptr, so the returned reference stays valid when later additions
// make the vector grow.
CrpNode& CrpNode::AddChild(uint32_t t) {
  children_.push_back(std::make_unique<CrpNode>());
  children_.back()->tag = t;
  return *children_.back();
}

CrpNode& CrpNode::AddChild(uint32_t family, uint16_t index) {
  CrpNode& n = AddChild(UDATA_INDEXED(family, index));
  n.indexed = true;
  return n;
}

CrpItem& CrpNode::AddItem(uint32_t t) {
  items_.push_back(std::make_unique<CrpItem>());
  items_.back()->tag = t;
  return *items_.back();
}

CrpItem& CrpNode::AddItem(uint32_t family, uint16_t index) {
  CrpItem& i = AddItem(UDATA_INDEXED(family, index));
  i.indexed = true;
  return i;
}

namespace {

// One node with its elements in written order. All later passes walk these lists, so they agree on
// the order without sorting again.
struct Placed {
  CrpNode* node;
  std::vector<CrpNode*> children;  // in file order
  std::vector<CrpItem*> items;     // in file order
  size_t array_index;
};

template <class T>
std::vector<T*> ordered(const std::vector<std::unique_ptr<T>>& v, bool sort) {
  std::vector<T*> out;
  out.reserve(v.size());
  for (auto& p : v) out.push_back(p.get());
  // The sort moves borrowed pointers only; the tree's own vectors keep the order of adding.
  if (sort)
    std::stable_sort(out.begin(), out.end(),
                     [](const T* a, const T* b) { return a->tag < b->tag; });
  return out;
}

}  // namespace

// On failure *out is left as it was, though offsets in the tree may already have been rewritten.
bool CrpWriter::Build(std::vector<uint8_t>* out) {
  // Entries first, breadth first: each node's element array is contiguous.
  std::vector<Placed> placed;
  std::deque<CrpNode*> queue{&root_};
  root_.entry_offset = 0;
  // Index of the next free entry; the root holds 0. A root with two children and one item puts
  // them at 1, 2 and 3, and the first child's own array then starts at 4.
  size_t next = 1;
  while (!queue.empty()) {
    CrpNode* n = queue.front();
    queue.pop_front();
    Placed p{n, ordered(n->children_, true), ordered(n->items_, n->sort_items),
             next};
    char tt[5];
    UData_TagText(n->tag, tt);
    // The child count shares the flags word from bit 5 upwards, which leaves it 27 bits.
    if (p.children.size() >= (1u << 27)) {
      KILN_ERROR("CrpWriter::Build - node '%s' has %zu children\n", tt,
                 p.children.size());
      return false;
    }
    if (p.items.size() > 0xFFFFFFFFu) {
      KILN_ERROR("CrpWriter::Build - node '%s' has %zu items\n", tt,
                 p.items.size());
      return false;
    }
    n->array_offset = next * UDataEntry::kSize;
    for (size_t i = 0; i < p.children.size(); ++i) {
      p.children[i]->entry_offset = (next + i) * UDataEntry::kSize;
      queue.push_back(p.children[i]);
    }
    for (size_t i = 0; i < p.items.size(); ++i)
      p.items[i]->entry_offset = (next + p.children.size() + i) * UDataEntry::kSize;
    next += p.children.size() + p.items.size();
    placed.push_back(std::move(p));
  }

  // Then the data blocks, each on a 16-byte boundary.
  size_t cursor = next * UDataEntry::kSize;
  for (Placed& p : placed) {
    for (CrpItem* it : p.items) {
      char tt[5];
      UData_TagText(it->tag, tt);
      // The data size sits above the low 8 bits of the flags word, so 24 bits are left for it.
      if (it->data.size() > 0xFFFFFFu) {
        KILN_ERROR("CrpWriter::Build - item '%s' holds %zu bytes, more than "
                   "an entry can size\n",
                   tt, it->data.size());
        return false;
      }
      it->data_offset = cursor;
      // Rounds up to 16: 20 bytes take 32, and an empty item takes none, so it shares its offset
      // with the next block.
      cursor += (it->data.size() + 15) / 16 * 16;
    }
  }
  // Keeping the whole pack below 2 GiB also means that the distances cast to 32 bits below lose
  // nothing.
  if (cursor > 0x7FFFFFFFu) {
    KILN_ERROR("CrpWriter::Build - pack of %zu bytes is too large\n", cursor);
    return false;
  }

  ByteWriter w;
  w.buffer().reserve(cursor);
  auto entry = [&](uint32_t tag, uint32_t flags, uint32_t count, uint32_t data) {
    w.u32(tag);
    w.u32(flags);
    w.u32(count);
    w.u32(data);
  };
  auto node_entry = [&](const Placed& p) {
    const CrpNode* n = p.node;
    uint32_t flags = UDATA_RELATIVE |
                     static_cast<uint32_t>(p.children.size() << 5) |
                     (n->sort_items ? UDATA_SORTED : 0) |
                     (n->indexed ? UDATA_INDEXEDTAG : 0);
    // A node's link counts entries, not bytes: a child at entry 1 whose array starts at entry 4
    // stores 3. Items below store a byte distance from their own entry.
    uint32_t rel = static_cast<uint32_t>((n->array_offset - n->entry_offset) /
                                         UDataEntry::kSize);
    entry(n->tag, flags, static_cast<uint32_t>(p.items.size()), rel);
  };
  // Entry order: root, then each placed node's element array.
  node_entry(placed[0]);
  // Children were queued and placed in the same order in which this loop meets them, so a running
  // index finds each child's record without a search.
  size_t child_cursor = 1;  // placed index of the next child node
  for (const Placed& p : placed) {
    for (size_t i = 0; i < p.children.size(); ++i)
      node_entry(placed[child_cursor++]);
    for (const CrpItem* it : p.items) {
      uint32_t flags = UDATA_RELATIVE | (it->indexed ? UDATA_INDEXEDTAG : 0) |
                       static_cast<uint32_t>(it->data.size() << 8);
      entry(it->tag, flags, it->value,
            static_cast<uint32_t>(it->data_offset - it->entry_offset));
    }
  }
  for (const Placed& p : placed) {
    for (const CrpItem* it : p.items) {
      // This padding has to reproduce the rounding used for data_offset above, or the stored
      // distances would miss their blocks.
      w.pad_to(16);
      w.bytes(it->data.buffer().data(), it->data.size());
    }
  }
  w.pad_to(16);
  *out = std::move(w.buffer());
  return true;
}

bool CrpWriter::WriteFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  if (!Build(&bytes)) return false;
  return TOOLS_savebytes(path, bytes);
}

std::vector<std::vector<uint8_t>> CrpWriter_SamplePacks() {
  std::vector<std::vector<uint8_t>> out;
  auto add = [&](CrpWriter& w) {
    std::vector<uint8_t> b;
    // A pack that fails to build is left out of the result.
    if (w.Build(&b)) out.push_back(std::move(b));
  };
  {
    CrpWriter w;  // just a root
    add(w);
  }
  {
    CrpWriter w;  // a track-like tree
    CrpNode& root = w.Root();
    for (int a = 0; a < 3; ++a) {
      CrpNode& art = root.AddChild(UDATA_TAGS("Arti"));
      art.AddItem(UDATA_TAGS("Name")).data.cstr("article");
      CrpItem& base = art.AddItem(UDATA_TAGS("Base"));
      base.data.u32(a);
      base.data.f32(1.0f);
      art.AddItem(UDATA_TAGS("tr"), 0).data.zeros(64);
      for (uint16_t p = 0; p < 3; ++p) art.AddItem(UDATA_TAGS("vt"), p).data.zeros(12 * (p + 1));
    }
    CrpItem& sim = root.AddItem(UDATA_TAGS("SimD"));
    sim.value = 2;
    sim.data.zeros(160);
    root.AddItem(UDATA_TAGS("Vis ")).data.zeros(24);
    add(w);
  }
  {
    CrpWriter w;  // deep nesting, indexed children, unsorted items
    CrpNode* n = &w.Root();
    for (int d = 0; d < 6; ++d) {
      // Even depths write "aa" before "zz"; odd depths keep "zz" first.
      n->sort_items = d % 2 == 0;
      n->AddItem(UDATA_TAGS("zz")).data.u8(1);
      n->AddItem(UDATA_TAGS("aa")).data.u8(2);
      // Index 7 is added before index 2, so the writer has to swap the two; the nesting goes on
      // from child 2.
      n->AddChild(UDATA_TAGS("pc"), 7);
      n = &n->AddChild(UDATA_TAGS("pc"), 2);
    }
    add(w);
  }
  return out;
}
