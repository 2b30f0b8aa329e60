/*
 * Exercises a tagged binary pack format from the bytes on disk up to run-time entries. CrpWriter
 * builds packs in memory, UData_Validate checks their offsets and order, and lookups then walk the
 * 16-byte entries in place. UDataFile adds loading by copy, in place, by mapping or by unpacking,
 * and the last group makes entries that own heap data through handles. The handle count and the
 * captured errors are shared by the whole process, so tests compare against a starting count and
 * clear errors before provoking one.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "kiln/cmn/heap.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pack.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/pack_writer.h"

using testing_support::clear_errors;
using testing_support::error_contains;

namespace {

constexpr uint32_t kArti = UDATA_TAGS("Arti");
// Short tags are padded with spaces to four characters. An index takes the place of the lower 16
// bits, so index 5 in this family gives 0x74720005.
constexpr uint32_t kTr = UDATA_TAGS("tr");
constexpr uint32_t kName = UDATA_TAGS("Name");

// A small track-like pack:
//   root: children Arti x2, items SimD, Vis , CmAn (added out of order)
//   first Arti: children tr+0, tr+1, tr+5 (added out of order), items Name,
//   Base, and two "dz" items with the same tag.
std::vector<uint8_t> sample_pack(bool sort_items = true) {
  CrpWriter w;
  CrpNode& root = w.Root();
  root.sort_items = sort_items;
  CrpNode& a0 = root.AddChild(kArti);
  // The reference a0 is used again after this sibling is added, so the writer must keep nodes it
  // has handed out at a fixed address.
  root.AddChild(kArti).AddItem(kName).data.cstr("second");
  a0.AddChild(kTr, 5);
  a0.AddChild(kTr, 0);
  a0.AddChild(kTr, 1);
  a0.AddItem(kName).data.cstr("first");
  a0.AddItem(UDATA_TAGS("Base")).SetValue(7).data.u32(0xB0B0B0B0);
  a0.AddItem(UDATA_TAGS("dz"), 2).data.u32(1);
  a0.AddItem(UDATA_TAGS("dz"), 2).data.u32(2);
  // The same tag serves as a child and as an item in this node. The two groups are searched
  // separately, so neither lookup may find the other's entry.
  a0.AddItem(kTr, 0).data.f32(1.5f);
  root.AddItem(UDATA_TAGS("Vis ")).SetValue(3).data.u32(33);
  CrpItem& sim = root.AddItem(UDATA_TAGS("SimD"));
  sim.value = 4;
  // Each turn writes 8 bytes, a float and a big-endian word, so the item ends up with 32 bytes and
  // record 1 starts at byte 8.
  for (int i = 0; i < 4; ++i) {
    sim.data.f32(float(i));
    sim.data.u32be(0x01020304u + i);  // a big-endian field inside a record
  }
  root.AddItem(UDATA_TAGS("CmAn"));  // empty data
  std::vector<uint8_t> bytes;
  // ASSERT macros return without a value and cannot be used in a function that returns a vector,
  // hence EXPECT.
  EXPECT_TRUE(w.Build(&bytes));
  return bytes;
}

// Reads up to the first NUL, so it suits only items whose data was written as a terminated string.
std::string item_text(const UDataEntry* e) {
  return reinterpret_cast<const char*>(e->ItemData());
}

// The caller must make sure that 4 bytes are there. Going through ByteReader avoids a cast to a
// wider pointer type.
uint32_t read_u32(const uint8_t* p) {
  ByteReader r(p, 4);
  return r.u32();
}

}  // namespace

TEST(UDataTags, FirstCharacterOnTopAndLittleEndianOnDisk) {
  EXPECT_EQ(UDATA_TAGS("Name"), 0x4E616D65u);
  EXPECT_EQ(UDATA_TAG('R', 'M', 't', 'h'), 0x524D7468u);
  EXPECT_EQ(UDATA_TAGS("tr"), UDATA_TAG('t', 'r', ' ', ' '));
  EXPECT_EQ(UDATA_INDEXED(UDATA_TAGS("tr"), 5), 0x74720005u);
  char text[5];
  UData_TagText(UDATA_TAGS("SimD"), text);
  EXPECT_STREQ(text, "SimD");

  // A hand-made pack whose item tag bytes read e, m, a, N in the file is
  // found by the tag "Name".
  const uint8_t pack[] = {
      0, 0, 0, 0, 0x02, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,  // root: 1 item
      'e', 'm', 'a', 'N', 0x02, 3, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0,
      'a', 'b', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  // Traced by hand, the root's last word is 1, so its array starts one 16-byte entry on, at byte
  // 16. The item's second word holds size 3 above eight flag bits, and its last word is a byte
  // offset from the item itself: 16 + 16 = 32, where "ab" begins.
  ASSERT_TRUE(UData_Validate(pack, sizeof pack));
  UDataRef ref(UDataEntry::FromMemory(pack));
  ASSERT_NE(ref.GetName(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(ref.GetName()), "ab");

  // Our writer stores tags the same way.
  CrpWriter w;
  w.Root().AddItem(kName).data.cstr("ab");
  std::vector<uint8_t> built;
  ASSERT_TRUE(w.Build(&built));
  // The root takes the first 16 bytes and has no children, so its only item starts at byte 16,
  // lowest tag byte first.
  EXPECT_EQ(std::memcmp(built.data() + 16, "emaN", 4), 0);
}

TEST(UDataTags, GroupsSortByTagNumberNotByFileBytes) {
  // "Ab" + "zz" sorts before "Ba" + "aa" as a number, but its first file
  // byte ('z') is larger: a writer or search that compared file bytes would
  // miss one of them.
  CrpWriter w;
  w.Root().AddItem(UDATA_TAGS("Baaa")).data.u32(2);
  w.Root().AddItem(UDATA_TAGS("Abzz")).data.u32(1);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  ASSERT_TRUE(UData_Validate(bytes.data(), bytes.size()));
  const UDataEntry* root = UDataEntry::FromMemory(bytes.data());
  EXPECT_EQ(root->Items()[0].Tag(), UDATA_TAGS("Abzz"));
  EXPECT_EQ(read_u32(root->FindItem(UDATA_TAGS("Abzz"))->ItemData()), 1u);
  EXPECT_EQ(read_u32(root->FindItem(UDATA_TAGS("Baaa"))->ItemData()), 2u);
}

TEST(UDataLookups, ChildrenThenItemsAndEnds) {
  std::vector<uint8_t> bytes = sample_pack();
  // Lookups follow offsets and counts stored in the bytes, so the pack is validated before an
  // entry is read from it.
  ASSERT_TRUE(UData_Validate(bytes.data(), bytes.size()));
  const UDataEntry* root = UDataEntry::FromMemory(bytes.data());
  EXPECT_EQ(root->ChildCount(), 2u);
  EXPECT_EQ(root->ItemCount(), 3u);
  const UDataEntry* arr = root->GetData();
  // Children and items share one array with the children first: 2 children put the items at arr +
  // 2, and 3 items end at arr + 5.
  EXPECT_EQ(root->Items(), arr + 2);
  EXPECT_EQ(root->ItemsEnd(), arr + 5);
  // Items were added out of order and come back sorted.
  EXPECT_EQ(arr[2].Tag(), UDATA_TAGS("CmAn"));
  EXPECT_EQ(arr[3].Tag(), UDATA_TAGS("SimD"));
  EXPECT_EQ(arr[4].Tag(), UDATA_TAGS("Vis "));
  EXPECT_TRUE(root->Flags() & UDATA_SORTED);

  // A failed search returns the end of its group and not null, so callers must compare with
  // ItemsEnd or ChildrenEnd before they read the entry.
  EXPECT_EQ(root->FindItem(UDATA_TAGS("Nope")), root->ItemsEnd());
  EXPECT_EQ(root->FindChildRange(UDATA_TAGS("Nope")), root->ChildrenEnd());
  EXPECT_EQ(root->FindChildRange(kArti), arr);  // the first of equal tags
  EXPECT_EQ(root->CountChildren(kArti), 2u);

  const UDataEntry* sim = root->FindItem(UDATA_TAGS("SimD"));
  ASSERT_NE(sim, root->ItemsEnd());
  EXPECT_EQ(sim->Value(), 4u);
  EXPECT_EQ(sim->DataSize(), 32u);
  ByteReader r(sim->ItemData(), sim->DataSize());
  // Skipping the 8 bytes of record 0 lands on record 1, whose float is 1.0 and whose word is
  // 0x01020304 + 1.
  r.skip(8);
  EXPECT_EQ(r.f32(), 1.0f);
  EXPECT_EQ(r.u32be(), 0x01020305u);
  // Item data starts on a 16-byte boundary counted from the start of the pack, not from the
  // address of the buffer.
  EXPECT_EQ((sim->ItemData() - bytes.data()) % 16, 0);
  // An item without data is still found; its size of 0 is what tells a reader not to touch the
  // data.
  const UDataEntry* cam = root->FindItem(UDATA_TAGS("CmAn"));
  EXPECT_EQ(cam->DataSize(), 0u);

  // The second article's name: children keep the order they were added in
  // among equal tags.
  EXPECT_EQ(item_text(arr[1].FindItem(kName)), "second");
  EXPECT_EQ(item_text(arr[0].FindItem(kName)), "first");
}

TEST(UDataLookups, IndexedFamiliesCountAndRange) {
  std::vector<uint8_t> bytes = sample_pack();
  ASSERT_TRUE(UData_Validate(bytes.data(), bytes.size()));
  // The children come first in the root's array, so GetData points straight at the first "Arti"
  // node.
  const UDataEntry* art = UDataEntry::FromMemory(bytes.data())->GetData();
  const UDataEntry* kids = art->Children();
  // tr+0, tr+1, tr+5 sorted by index.
  EXPECT_EQ(kids[0].Index(), 0);
  EXPECT_EQ(kids[1].Index(), 1);
  EXPECT_EQ(kids[2].Index(), 5);
  EXPECT_EQ(art->CountChildren(kTr), 3u);
  // Counting takes the family tag with its padding. A tag that already carries an index matches
  // nothing, even though tr+1 exists.
  EXPECT_EQ(art->CountChildren(UDATA_INDEXED(kTr, 1)), 0u);  // family compare
  EXPECT_EQ(art->CountItems(UDATA_TAGS("dz")), 2u);

  // Both ends of the range are inclusive and the lowest index inside it wins: 2 to 9 finds tr+5 at
  // position 2, while 2 to 4 finds nothing. An expected -1 stands for ChildrenEnd.
  struct Case { int32_t index; uint32_t max; int expect; } cases[] = {
      {2, 9, 2}, {2, 4, -1}, {0, 0, 0}, {1, 5, 1}, {5, 5, 2}, {6, 0xFFFF, -1},
  };
  for (const Case& c : cases) {
    const UDataEntry* e = art->FindChildRange(kTr, c.index, c.max);
    if (c.expect < 0)
      EXPECT_EQ(e, art->ChildrenEnd()) << c.index << ".." << c.max;
    else
      EXPECT_EQ(e, kids + c.expect) << c.index << ".." << c.max;
  }
  // The item group has its own range search.
  const UDataEntry* dz = art->FindItemRange(UDATA_TAGS("dz"), 0, 9);
  ASSERT_NE(dz, art->ItemsEnd());
  EXPECT_EQ(dz->Index(), 2);
  EXPECT_EQ(read_u32(dz->ItemData()), 1u);  // first of two equal tags
  EXPECT_EQ(art->FindItemRange(UDATA_TAGS("dz"), 3, 9), art->ItemsEnd());

  UDataRef ref(art);
  EXPECT_EQ(ref.End(), art->ItemsEnd());
  // The getters of UDataRef report a miss as null, unlike the Find methods, which return an end
  // pointer. A negative index counts as a miss too.
  ASSERT_NE(ref.GetTransform(0), nullptr);
  float f;
  // Copying the bytes out avoids reading a float through a pointer of another type.
  std::memcpy(&f, ref.GetTransform(0), 4);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(ref.GetTransform(1), nullptr);
  EXPECT_EQ(ref.GetTransform(-1), nullptr);
  ASSERT_NE(ref.GetDzData(2), nullptr);
  EXPECT_EQ(ref.GetDzData(-1), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(ref.GetName()), "first");
}

TEST(UDataLookups, UnsortedItemsAreSearchedInArrayOrder) {
  // Only the root's items are left unsorted. Their order, "Vis ", "SimD", "CmAn", runs downwards,
  // so a binary search would miss entries; the cleared flag has to lead to a plain scan.
  std::vector<uint8_t> bytes = sample_pack(false);
  ASSERT_TRUE(UData_Validate(bytes.data(), bytes.size()));
  const UDataEntry* root = UDataEntry::FromMemory(bytes.data());
  EXPECT_FALSE(root->Flags() & UDATA_SORTED);
  EXPECT_EQ(root->Items()[0].Tag(), UDATA_TAGS("Vis "));  // as added
  for (uint32_t tag : {UDATA_TAGS("Vis "), UDATA_TAGS("SimD"), UDATA_TAGS("CmAn")}) {
    const UDataEntry* e = root->FindItem(tag);
    ASSERT_NE(e, root->ItemsEnd());
    EXPECT_EQ(e->Tag(), tag);
  }
}

TEST(UDataLookups, LowerBound) {
  CrpWriter w;
  for (uint32_t t : {10u, 20u, 20u, 20u, 30u}) w.Root().AddItem(t);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(w.Build(&bytes));
  const UDataEntry* items = UDataEntry::FromMemory(bytes.data())->Items();
  struct Case { uint32_t tag; uint32_t result; int pos; } cases[] = {
      {20, 20, 1}, {10, 10, 0}, {5, 10, 0}, {25, 30, 4}, {31, 0, 5}, {30, 30, 4},
  };
  for (const Case& c : cases) {
    // The pointer is moved by the call and must be reset for each case. It stops at the first
    // entry whose tag is not smaller, and that tag is returned: 25 stops at position 4 with 30,
    // and 31 runs to position 5 with 0.
    const UDataEntry* p = items;
    EXPECT_EQ(UData_LowerBound(p, 5, c.tag), c.result) << c.tag;
    EXPECT_EQ(p - items, c.pos) << c.tag;
  }
  const UDataEntry* p = items;
  EXPECT_EQ(UData_LowerBound(p, 0, 20), 0u);
  EXPECT_EQ(p, items);
}

namespace {

// Puts a 32-bit word into a built pack.
void poke(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Low byte first, as the pack stores its words. An offset outside the vector makes at() throw
  // instead of writing past the end.
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(UDataValidate, CorruptPacksAreRefused) {
  CrpWriter w;
  CrpNode& a = w.Root().AddChild(kArti);
  CrpItem& name = a.AddItem(kName);
  name.data.cstr("x");
  a.AddChild(kTr, 1);
  a.AddChild(kTr, 2);
  w.Root().AddItem(UDATA_TAGS("SimD")).data.zeros(32);
  std::vector<uint8_t> good;
  ASSERT_TRUE(w.Build(&good));
  ASSERT_TRUE(UData_Validate(good.data(), good.size()));
  // Positions exist only once Build has laid out the pack, so they are read after it.
  const size_t art = a.entry_offset, item = name.entry_offset;
  // One entry is 16 bytes, so this is the second child, tr+2. Giving it index 0 puts it after tr+1
  // and breaks the order.
  const size_t child2 = a.array_offset + 16;

  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
  } cases[] = {
      {"array past the end", 12, 1000},
      {"array before the start", art + 12, 0xFFFFFF00u},
      {"too many children", art + 4, (1000u << 5) | UDATA_RELATIVE},
      {"too many items", art + 8, 0x7FFFFFFF},
      {"item data past the end", item + 12, 0x100000},
      {"item data before the start", item + 12, 0x80000000u},
      {"item size past the end", item + 4, (0xFFFFFFu << 8) | UDATA_RELATIVE},
      {"owned flag in a file", item + 4, (2u << 8) | UDATA_RELATIVE | UDATA_OWNED},
      {"handle instead of offset", item + 4, 2u << 8},
      {"node reaching its own array again", art + 12, 0},
      {"children out of order", child2, UDATA_INDEXED(kTr, 0)},
  };
  // Each case spoils one word of a fresh copy. Within an entry, byte 4 holds flags with the child
  // count above bit 5 or the data size above bit 8, byte 8 the item count of a node, and byte 12
  // the offset. An offset is signed: 0xFFFFFF00 is -256 and points back before the buffer.
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    poke(bad, c.at, c.value);
    clear_errors();
    EXPECT_FALSE(UData_Validate(bad.data(), bad.size())) << c.what;
    EXPECT_TRUE(error_contains("UData_Validate - ")) << c.what;
    UDataFile f;
    EXPECT_FALSE(f.LoadFromMemory(bad.data(), bad.size())) << c.what;
    EXPECT_EQ(f.Base(), nullptr);
  }
  // Truncated packs.
  for (size_t n : {size_t(0), size_t(8), good.size() - 15, size_t(40)}) {
    clear_errors();
    EXPECT_FALSE(UData_Validate(good.data(), n)) << n;
  }
  // Two nodes sharing one array would be walked twice.
  std::vector<uint8_t> twice = good;
  // With offset 0, one child and no items, the root's array begins at the root itself. It becomes
  // its own child, and a walk without a check would never end.
  poke(twice, 12, 0);
  poke(twice, 0 + 4, (1u << 5) | UDATA_RELATIVE);
  poke(twice, 8, 0);
  EXPECT_FALSE(UData_Validate(twice.data(), twice.size()));
}

TEST(UDataFile, LoadsFromMemoryCopiedOrInPlace) {
  std::vector<uint8_t> bytes = sample_pack();
  UDataFile copied;
  ASSERT_TRUE(copied.LoadFromMemory(bytes.data(), bytes.size()));
  EXPECT_NE(copied.Base(), bytes.data());
  EXPECT_EQ(copied.Size(), bytes.size());
  EXPECT_GE(copied.AllocationSize(), bytes.size());
  EXPECT_FALSE(copied.Mapped());
  EXPECT_EQ(copied.Root()->CountChildren(kArti), 2u);
  EXPECT_EQ(copied.Lock(), copied.Base());
  EXPECT_TRUE(copied.Locked());
  EXPECT_EQ(copied.Root()->FindItem(UDATA_TAGS("SimD"))->Value(), 4u);
  // Unload reports 1 when it let go of a pack and 0 when none was loaded, so a second call does no
  // harm.
  EXPECT_EQ(copied.Unload(), 1);
  EXPECT_EQ(copied.Unload(), 0);
  EXPECT_EQ(copied.Base(), nullptr);

  UDataFile in_place;
  // With the last argument true the file uses the caller's bytes, so the vector must outlive it
  // and must not be resized meanwhile. No allocation is made, hence the size of 0.
  ASSERT_TRUE(in_place.LoadFromMemory(bytes.data(), bytes.size(), true));
  EXPECT_EQ(in_place.Base(), bytes.data());
  EXPECT_EQ(in_place.AllocationSize(), 0u);
  EXPECT_EQ(in_place.Lock(), bytes.data());  // in place: nothing to protect
  bytes[0] ^= 0;  // still writable
  EXPECT_EQ(in_place.Unload(), 1);

  clear_errors();
  UDataFile empty;
  EXPECT_FALSE(empty.LoadFromMemory(bytes.data(), 0));
  EXPECT_TRUE(error_contains("is empty"));
}

TEST(UDataFile, LoadsFilesMappedOrRead) {
  std::vector<uint8_t> bytes = sample_pack();
  const testing_support::TempDir dir("udata");
  const std::string path = (dir / "track.crp").string();
  ASSERT_TRUE(TOOLS_savebytes(path, bytes));

  UDataFile mapped;
  ASSERT_TRUE(mapped.Load(path.c_str(), true));
  EXPECT_TRUE(mapped.Mapped());
  // A mapped file needs no memory block of its own, so the allocation size stays 0 even though
  // Base is set.
  EXPECT_EQ(mapped.AllocationSize(), 0u);
  EXPECT_EQ(mapped.Lock(), mapped.Base());
  EXPECT_EQ(std::memcmp(mapped.Base(), bytes.data(), bytes.size()), 0);

  UDataFile read;
  ASSERT_TRUE(read.Load(path.c_str(), false));
  // The first entry of the root's array is the first "Arti" node, whose name is "first".
  EXPECT_STREQ(reinterpret_cast<const char*>(
                   UDataRef(read.Root()->GetData()).GetItemData(kName)),
               "first");

  clear_errors();
  UDataFile missing;
  EXPECT_FALSE(missing.Load((path + ".none").c_str(), false));
  EXPECT_TRUE(error_contains("unable to open"));
}

TEST(UDataRunTime, MakeSetCopyAndFreeOwnOnlyTheirData) {
  // The count is global and other tests may have left handles alive, so only differences from this
  // value are compared.
  size_t live = UData_LiveHandles();
  {
    UDataEntry e;
    const char text[] = "hello";
    ASSERT_TRUE(e.MakeItem(text, sizeof text, 9, UDATA_TAGS("mt"), 3));
    EXPECT_EQ(e.Tag(), UDATA_INDEXED(UDATA_TAGS("mt"), 3));
    // The size sits above the eight flag bits: "hello" with its NUL is 6 bytes, hence 6 << 8.
    EXPECT_EQ(e.Flags(), UDATA_OWNED | UDATA_INDEXEDTAG | (6u << 8));
    EXPECT_EQ(e.Value(), 9u);
    EXPECT_STREQ(reinterpret_cast<const char*>(e.ItemData()), "hello");
    EXPECT_EQ(UData_LiveHandles(), live + 1);

    // A smaller size reuses the block; a much larger one takes a new one.
    const uint8_t* before = e.ItemData();
    ASSERT_TRUE(e.SetData("hi", 3, 1));
    EXPECT_EQ(e.ItemData(), before);
    EXPECT_EQ(e.DataSize(), 3u);
    std::vector<uint8_t> big(1000, 0xAB);
    ASSERT_TRUE(e.SetData(big.data(), 1000, 2));
    EXPECT_EQ(e.DataSize(), 1000u);
    EXPECT_EQ(e.ItemData()[999], 0xAB);
    ASSERT_TRUE(e.SetData(big.data(), 10, 2));  // 990 bytes too large: new block
    EXPECT_EQ(e.DataSize(), 10u);
    EXPECT_TRUE(e.Flags() & UDATA_INDEXEDTAG);  // low flag bits kept
    // After three replacements there is still one handle, so each new block has taken the place of
    // the old one and not joined it.
    EXPECT_EQ(UData_LiveHandles(), live + 1);

    // Copying owned data duplicates it.
    UDataEntry c;
    ASSERT_TRUE(c.CopyFrom(e));
    EXPECT_NE(c.ItemData(), e.ItemData());
    EXPECT_EQ(std::memcmp(c.ItemData(), e.ItemData(), 10), 0);
    EXPECT_TRUE(c.Flags() & UDATA_OWNED);
    EXPECT_EQ(UData_LiveHandles(), live + 2);
    c.FreeData();
    e.FreeData();
    EXPECT_EQ(e.ItemData(), nullptr);
    EXPECT_EQ(UData_LiveHandles(), live);
  }

  // An entry referring to pack data: copying refers to the pack's bytes, and
  // neither SetData nor FreeData frees them.
  std::vector<uint8_t> bytes = sample_pack();
  ASSERT_TRUE(UData_Validate(bytes.data(), bytes.size()));
  const UDataEntry* sim =
      UDataEntry::FromMemory(bytes.data())->FindItem(UDATA_TAGS("SimD"));
  UDataEntry ref;
  // An offset in a pack counts from the entry's own address and would be wrong anywhere else. The
  // copy therefore drops UDATA_RELATIVE while still reaching the same bytes.
  ASSERT_TRUE(ref.CopyFrom(*sim));
  EXPECT_EQ(ref.ItemData(), sim->ItemData());
  EXPECT_FALSE(ref.Flags() & (UDATA_OWNED | UDATA_RELATIVE));
  EXPECT_EQ(ref.DataSize(), 32u);
  ASSERT_TRUE(ref.SetData("abc", 4, 0));
  EXPECT_TRUE(ref.Flags() & UDATA_OWNED);
  EXPECT_NE(ref.ItemData(), sim->ItemData());
  EXPECT_EQ(sim->DataSize(), 32u);  // the pack's entry is untouched
  ref.FreeData();
  EXPECT_EQ(UData_LiveHandles(), live);

  // Moving hands the handle over.
  UDataEntry a;
  ASSERT_TRUE(a.MakeItem("x", 2, 0, kName));
  UDataEntry b(std::move(a));
  // The source is left without data, so only b has something to free and the block is not released
  // twice.
  EXPECT_EQ(a.ItemData(), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(b.ItemData()), "x");
  b.FreeData();
  EXPECT_EQ(UData_LiveHandles(), live);

  clear_errors();
  UDataEntry too_big;
  // The size field has 24 bits, so 0xFFFFFF is the largest size and 1 << 24 is one too many. The
  // refusal must come before any copying, since the source vector is far shorter than the size
  // given.
  EXPECT_FALSE(too_big.MakeItem(bytes.data(), 1u << 24, 0, kName));
  EXPECT_TRUE(error_contains("does not fit"));
}

TEST(UDataRunTime, ShutdownFreesEverythingAndCanRunAgain) {
  UData_Init();
  UDataEntry e;
  ASSERT_TRUE(e.MakeItem("abc", 4, 0, kName));
  EXPECT_GE(UData_LiveHandles(), 1u);
  // The entry e is not freed first: shutdown takes its block along, and e must not be used for its
  // data afterwards.
  UData_Shutdown();
  EXPECT_EQ(UData_LiveHandles(), 0u);
  UData_Init();
  UDataEntry f;
  ASSERT_TRUE(f.MakeItem("de", 3, 0, kName));
  EXPECT_STREQ(reinterpret_cast<const char*>(f.ItemData()), "de");
  f.FreeData();
  UData_Shutdown();
}

TEST(UDataFile, PackedPacksAreUnpackedIntoPagesOfTheirOwn) {
  std::vector<uint8_t> plain = sample_pack();
  std::vector<uint8_t> packed = tools::pack_lz(plain.data(), plain.size());
  ASSERT_EQ(PACK_unpackedsize(packed.data(), packed.size()), plain.size());

  UDataFile f;
  // In-place use is asked for, but packed bytes cannot serve as a pack, so the file unpacks them
  // into its own memory.
  ASSERT_TRUE(f.LoadFromMemory(packed.data(), packed.size(), true));
  EXPECT_NE(f.Base(), packed.data());
  EXPECT_EQ(f.Size(), plain.size());
  const size_t page = MEM_pagesize();
  // Four bytes are added before rounding up to whole pages. With a pack of 1000 bytes and pages of
  // 4096, (1000 + 4 + 4095) / 4096 is 1, so one page is taken.
  EXPECT_EQ(f.AllocationSize(), (plain.size() + 4 + page - 1) / page * page);
  EXPECT_EQ(std::memcmp(f.Base(), plain.data(), plain.size()), 0);
  EXPECT_EQ(f.Lock(), f.Base());
  EXPECT_EQ(f.Root()->CountChildren(kArti), 2u);
  f.Unload();

  // Map-only loads cannot take a packed pack.
  auto h = std::make_unique<UFileHandler>();
  ASSERT_TRUE(h->OpenMemory(packed.data(), packed.size(), true));
  clear_errors();
  // The handler moves into the call and cannot be used again here. The refused load leaves f fit
  // for the loads that follow.
  EXPECT_FALSE(f.LoadFromHandler(std::move(h), true, "packed"));
  EXPECT_TRUE(error_contains("is packed"));

  const testing_support::TempDir dir("udatap");
  const std::string path = (dir / "packed.crp").string();
  ASSERT_TRUE(TOOLS_savebytes(path, packed));
  EXPECT_FALSE(f.Load(path.c_str(), true));
  ASSERT_TRUE(f.Load(path.c_str(), false));
  EXPECT_FALSE(f.Mapped());  // the mapping went with the packed source
  EXPECT_EQ(f.Size(), plain.size());
  f.Unload();

  // A damaged stream fails the load and holds nothing.
  std::vector<uint8_t> bad = packed;
  // Half a stream cannot yield the full unpacked size, so the load has to fail partway and give
  // back what it took.
  bad.resize(bad.size() / 2);
  clear_errors();
  EXPECT_FALSE(f.LoadFromMemory(bad.data(), bad.size()));
  EXPECT_EQ(f.Base(), nullptr);
}

TEST(UDataRunTime, BlocksComeFromTheMemoryInterfaceOnceItIsUp) {
  // MEM_init goes first and shutdown runs in reverse. Both entries are freed before that, while
  // the interface that supplied their blocks is still up.
  MEM_init();
  ASSERT_EQ(UMemory_Init(1 << 20, 0, 256, 256), 1);
  UDataEntry e;
  ASSERT_TRUE(e.MakeItem("abc", 4, 0, kName));
  EXPECT_NE(UMemory_Interface()->findblock(e.ItemData()), nullptr);
  EXPECT_EQ(UMemory_BlockSize(e.ItemData()) >= 4, true);
  UDataEntry c;
  ASSERT_TRUE(c.CopyFrom(e));
  EXPECT_NE(UMemory_Interface()->findblock(c.ItemData()), nullptr);
  c.FreeData();
  e.FreeData();
  UMemory_Shutdown();
  MEM_shutdown();
}
