/*
 * Builds trees of nodes and items with CrpWriter and checks the bytes three ways: raw 16-byte
 * entries at known offsets, UData_Validate, and lookups through UDataEntry and UDataFile. Build
 * sets each entry's and item's offset on the tree itself, so those fields are read only after it
 * succeeds. The last test covers failures, which report through the captured error log, and
 * writing to disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/crp_writer.h"

using testing_support::clear_errors;
using testing_support::error_contains;

namespace {

struct Entry {
  uint32_t tag, flags, count, data;
};

// Braced initialisers run left to right, so the four reads fill tag, flags, count and data in file
// order. With parentheses the order would be unspecified.
Entry entry_at(const std::vector<uint8_t>& b, size_t at) {
  ByteReader r(b.data(), b.size());
  r.seek(at);
  Entry e{r.u32(), r.u32(), r.u32(), r.u32()};
  EXPECT_TRUE(r.ok());
  return e;
}

}  // namespace

TEST(CrpWriter, LaysOutEntryArraysBreadthFirstThenAlignedData) {
  CrpWriter w;
  CrpNode& root = w.Root();
  // Bbbb goes in before Aaaa so that the offsets below show sorting by tag, not insertion order.
  // The references are used after later siblings are added, so adding must not move existing
  // nodes.
  CrpNode& b = root.AddChild(UDATA_TAGS("Bbbb"));
  CrpNode& a = root.AddChild(UDATA_TAGS("Aaaa"));
  CrpItem& x = root.AddItem(UDATA_TAGS("Xxxx")).SetValue(77);
  x.data.u8(1);
  CrpItem& y = a.AddItem(UDATA_TAGS("dz"), 4);
  y.data.u32(0x11223344);
  CrpNode& c = b.AddChild(UDATA_TAGS("pc"), 2);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));

  // root @0; root's array @16: Aaaa, Bbbb (sorted), Xxxx; Aaaa's array @64:
  // dz+4; Bbbb's array @80: pc+2; pc+2's (empty) array @96; data from 96.
  EXPECT_EQ(a.entry_offset, 16u);
  EXPECT_EQ(b.entry_offset, 32u);
  EXPECT_EQ(x.entry_offset, 48u);
  EXPECT_EQ(y.entry_offset, 64u);
  EXPECT_EQ(c.entry_offset, 80u);
  EXPECT_EQ(x.data_offset, 96u);
  // Data starts on 16-byte boundaries: the one byte of x at 96 pushes y to 112, and its four bytes
  // end at 116, padded to 128.
  EXPECT_EQ(y.data_offset, 112u);
  EXPECT_EQ(bytes.size(), 128u);

  Entry r = entry_at(bytes, 0);
  // For a node, flags hold the child count from bit 5 and count holds the items: two children and
  // one item here.
  EXPECT_EQ(r.flags, (2u << 5) | UDATA_RELATIVE | UDATA_SORTED);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.data, 1u);  // counted in entries
  Entry ex = entry_at(bytes, 48);
  EXPECT_EQ(ex.flags, (1u << 8) | UDATA_RELATIVE);
  EXPECT_EQ(ex.count, 77u);
  EXPECT_EQ(ex.data, 96u - 48u);  // counted in bytes
  Entry ey = entry_at(bytes, 64);
  // An indexed tag keeps two letters in the high half and the index in the low half: 0x64 'd',
  // 0x7A 'z', then 4.
  EXPECT_EQ(ey.tag, 0x647A0004u);
  EXPECT_EQ(ey.flags, (4u << 8) | UDATA_RELATIVE | UDATA_INDEXEDTAG);
  Entry ec = entry_at(bytes, 80);
  EXPECT_EQ(ec.flags & UDATA_INDEXEDTAG, UDATA_INDEXEDTAG);
  EXPECT_TRUE(UData_Validate(bytes.data(), bytes.size()));
}

TEST(CrpWriter, DeepAndWideTreesRoundTrip) {
  CrpWriter w;
  CrpNode* n = &w.Root();
  for (int depth = 0; depth < 50; ++depth) {
    // Indices go in from 19 down to 0, so finding 7 depends on the writer's sorting. At depth 3
    // that item holds 307.
    for (uint16_t i = 0; i < 20; ++i) n->AddItem(UDATA_TAGS("it"), 19 - i).data.u32(depth * 100 + (19 - i));
    n = &n->AddChild(UDATA_TAGS("Deep"));
    n->AddChild(UDATA_TAGS("Leaf"));
  }
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  ASSERT_TRUE(UData_Validate(bytes.data(), bytes.size()));
  const UDataEntry* e = UDataEntry::FromMemory(bytes.data());
  for (int depth = 0; depth < 50; ++depth) {
    ASSERT_EQ(e->CountItems(UDATA_TAGS("it")), 20u);
    const UDataEntry* it = e->FindItemRange(UDATA_TAGS("it"), 7, 7);
    ASSERT_NE(it, e->ItemsEnd());
    ByteReader r(it->ItemData(), it->DataSize());
    EXPECT_EQ(r.u32(), uint32_t(depth * 100 + 7));
    e = e->FindChildRange(UDATA_TAGS("Deep"));
    ASSERT_NE(e, nullptr);
  }
}

TEST(CrpWriter, RefusesSizesThatDoNotFitAndWritesFilesWhole) {
  CrpWriter w;
  // The item size sits above the low 8 bits of flags, leaving 24 bits, so 1 << 24 is the first
  // size that cannot fit.
  w.Root().AddItem(UDATA_TAGS("Big ")).data.zeros(1u << 24);
  std::vector<uint8_t> bytes;
  clear_errors();
  EXPECT_FALSE(w.Build(&bytes));
  EXPECT_TRUE(error_contains("CrpWriter::Build - item 'Big '"));

  CrpWriter ok;
  ok.Root().AddItem(UDATA_TAGS("Name")).data.cstr("pack");
  const testing_support::TempDir dir("crpw");
  const std::string path = (dir / "m.crp").string();
  ASSERT_TRUE(ok.WriteFile(path));
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  ASSERT_TRUE(ok.Build(&bytes));
  EXPECT_EQ(file, bytes);
  EXPECT_NE(access((path + ".tmp").c_str(), F_OK), 0);  // renamed away
  UDataFile pack;
  ASSERT_TRUE(pack.Load(path.c_str(), false));
  EXPECT_STREQ(reinterpret_cast<const char*>(UDataRef(pack.Root()).GetName()), "pack");
  pack.Unload();
  std::remove(path.c_str());
  // Drops earlier messages so that only the failed write can satisfy the next check.
  clear_errors();
  EXPECT_FALSE(ok.WriteFile((dir / "no/such/dir/m.crp").string()));
  EXPECT_TRUE(error_contains("TOOLS_savebytes - unable to create"));
}
