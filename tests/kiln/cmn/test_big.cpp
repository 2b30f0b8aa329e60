/*
 * Checks name and number lookups over two archive directory layouts, kind 1 and kind 2, named
 * after what BIG_kind returns. The directory tests build bare headers by hand, so that counts and
 * lengths can disagree with the bytes that follow. The archive tests use tools::big_write instead,
 * which adds entry data for the returned pointers to reach. The last test puts fake open and close
 * hooks under the default archive and counts the calls; the counters and the default outlive a
 * single call, so it clears them first and ends with BIG_shutdown.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kiln/cmn/big.h"
#include "kiln/cmn/bytes.h"
#include "tests/common/error_capture.h"

namespace {

// Offset and size are written as given and need not describe real data, because the hand-built
// blocks end after the directory.
struct E { uint32_t off, size; std::string name; };

// A hand-built directory (no entry data): header fields as given.
std::vector<uint8_t> kind1(uint16_t lenfield, uint16_t count, const std::vector<E>& es) {
  // Kind 1 is big-endian: 2 marker bytes, a 16-bit length and a 16-bit count, then entries of
  // 3-byte offset, 3-byte size and NUL-terminated name. An entry therefore takes 7 bytes plus its
  // name.
  ByteWriter w;
  w.u8(0xC0); w.u8(0xFB); w.u16be(lenfield); w.u16be(count);
  for (const E& e : es) { w.u24be(e.off); w.u24be(e.size); w.cstr(e.name); }
  return w.buffer();
}

// Kind 2 has a 16-byte header with the count at byte 8 and the header length at byte 12. Its
// entries use 4-byte fields, so one takes 9 bytes plus its name.
std::vector<uint8_t> kind2(uint32_t header, uint32_t count, const std::vector<E>& es) {
  ByteWriter w;
  w.bytes("BIGF", 4); w.u32be(0x12345678); w.u32be(count); w.u32be(header);
  for (const E& e : es) { w.u32be(e.off); w.u32be(e.size); w.cstr(e.name); }
  return w.buffer();
}

}  // namespace

TEST(BigDirectory, KindsHeaderLengthsAndCounts) {
  auto a = kind1(0x0010, 3, {{20, 1, "A"}});
  EXPECT_EQ(BIG_kind(a.data(), a.size()), 1);
  // The kind 1 length field leaves out 4 bytes: 0x0010 is 16, reported as 20. The count below
  // comes back as stored, 3, although one entry was written.
  EXPECT_EQ(BIG_headerlength(a.data(), a.size()), 20u);
  EXPECT_EQ(BIG_entrycount(a.data(), a.size()), 3u);
  auto b = kind2(40, 2, {{40, 5, "x"}});
  EXPECT_EQ(BIG_kind(b.data(), b.size()), 2);
  EXPECT_EQ(BIG_headerlength(b.data(), b.size()), 40u);
  EXPECT_EQ(BIG_entrycount(b.data(), b.size()), 2u);
  const uint8_t junk[16] = {'B', 'I', 'G', 'X'};
  EXPECT_EQ(BIG_kind(junk, sizeof junk), 0);
  EXPECT_EQ(BIG_headerlength(junk, sizeof junk), 0u);
  EXPECT_EQ(BIG_entrycount(junk, sizeof junk), 0u);
  // Starting at 7 makes it visible that a failed lookup sets both outputs to 0 instead of leaving
  // them alone.
  uint32_t off = 7, size = 7;
  EXPECT_EQ(BIG_findentry(junk, sizeof junk, "a", 0, &off, &size), nullptr);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(size, 0u);
  // Too short to hold a header: neither kind.
  EXPECT_EQ(BIG_kind(a.data(), 5), 0);
  // 5 and 15 are each one byte less than the fixed header of their kind.
  EXPECT_EQ(BIG_kind(b.data(), 15), 0);
}

TEST(BigDirectory, WalkStopsAtTheHeaderLength) {
  // Header length 20 covers the 6-byte header and two 7-byte entries; the
  // third entry lies past it and is not seen, whatever the count says.
  auto d = kind1(0x0010, 3, {{100, 1, "A"}, {101, 2, "B"}, {103, 3, "C"}});
  // With one-letter names kind1 writes 8 bytes per entry, so they start at bytes 6, 14 and 22. B
  // starts before byte 20 and is found; C starts after it.
  uint32_t off = 0, size = 0;
  EXPECT_NE(BIG_findentry(d.data(), d.size(), "b", 0, &off, &size), nullptr);
  EXPECT_EQ(off, 101u);
  EXPECT_EQ(size, 2u);
  testing_support::clear_errors();
  EXPECT_EQ(BIG_findentry(d.data(), d.size(), "C", 0, &off, &size), nullptr);
  EXPECT_EQ(off, 0u);
  // A name that is not there is an ordinary result, not a reported error.
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST(BigDirectory, LookupsByNameIgnoreCaseAndByNumberIgnoreNames) {
  for (int kind : {1, 2}) {
    std::vector<E> es = {{64, 3, "CARS\\Bmw.viv"}, {80, 9, "readme.TXT"}, {96, 0, "empty"}};
    size_t hl = (kind == 1 ? 6 : 16);
    // The names add up to 27 characters, so the header is 6 + 21 + 27 = 54 bytes for kind 1 and 16
    // + 27 + 27 = 70 for kind 2. Kind 1 then stores 50, since its field leaves out 4.
    for (auto& e : es) hl += (kind == 1 ? 7 : 9) + e.name.size();
    auto d = kind == 1 ? kind1(static_cast<uint16_t>(hl - 4), 3, es)
                       : kind2(static_cast<uint32_t>(hl), 3, es);
    SCOPED_TRACE(kind);
    uint32_t off = 0, size = 0;
    const char* n = BIG_locateentry(d.data(), d.size(), "cars\\BMW.VIV", 0, &off, &size);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "CARS\\Bmw.viv");
    EXPECT_EQ(off, 64u);
    EXPECT_EQ(size, 3u);
    // A null name selects by number, counted from 0; either output pointer may be null.
    n = BIG_findentry(d.data(), d.size(), nullptr, 1, &off, nullptr);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, "readme.TXT");
    EXPECT_EQ(off, 80u);
    EXPECT_EQ(BIG_findentry(d.data(), d.size(), nullptr, 3, &off, &size), nullptr);
    EXPECT_EQ(BIG_findentry(d.data(), d.size(), nullptr, -1, nullptr, nullptr), nullptr);
    // The whole name has to match: a leading part such as "readme" finds nothing.
    EXPECT_EQ(BIG_findentry(d.data(), d.size(), "readme", 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(BIG_offsetof(d.data(), d.size(), "EMPTY"), 96u);
    EXPECT_EQ(BIG_offsetof(d.data(), d.size(), nullptr), 0u);

    char buf[32] = "junk";
    EXPECT_EQ(BIG_entryname(d.data(), d.size(), 2, buf, sizeof buf), buf);
    EXPECT_STREQ(buf, "empty");
    std::strcpy(buf, "junk");
    // On failure the buffer is emptied, so a caller that ignores the null result does not read the
    // old text.
    EXPECT_EQ(BIG_entryname(d.data(), d.size(), 3, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf, "");
    char small[4] = "abc";
    // The first name needs 13 bytes with its NUL. It is refused rather than cut to fit the 4-byte
    // buffer.
    EXPECT_EQ(BIG_entryname(d.data(), d.size(), 0, small, sizeof small), nullptr);
    EXPECT_STREQ(small, "");
  }
}

TEST(BigDirectory, CorruptDirectoriesAreRefusedWithinTheirBlock) {
  // This block is 16 + 8 + 5 = 29 bytes long. The cases below patch its big-endian header length
  // at bytes 12 to 15 and then shorten a copy.
  auto d = kind2(0, 1, {{0, 0, "name"}});
  // Header length past the block, name cut off by the block's end.
  {
    auto cut = d;
    cut[14] = 0x10;  // 4096
    cut.resize(cut.size() - 2);  // drops "e\0"
    testing_support::clear_errors();
    EXPECT_EQ(BIG_findentry(cut.data(), cut.size(), "zzz", 0, nullptr, nullptr), nullptr);
    EXPECT_TRUE(testing_support::error_contains("BIG_findentry - directory entry at byte 16"));
  }
  // Entry fields cut off by the block's end.
  {
    auto cut = d;
    cut[15] = 40;
    // Leaves 5 of the 8 bytes of offset and size, while the header length of 40 still promises an
    // entry.
    cut.resize(16 + 5);
    testing_support::clear_errors();
    EXPECT_EQ(BIG_findentry(cut.data(), cut.size(), nullptr, 0, nullptr, nullptr), nullptr);
    EXPECT_TRUE(testing_support::error_contains("runs past the block"));
  }
  // Header length of 0xFFFFFFFF on a tiny block: bounded by the block.
  {
    auto cut = kind2(0xFFFFFFFF, 1, {});
    testing_support::clear_errors();
    EXPECT_EQ(BIG_findentry(cut.data(), cut.size(), "a", 0, nullptr, nullptr), nullptr);
  }
}

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

#include "tools/lib/big_writer.h"

TEST(BigArchive, EntriesOfAnArchiveInMemory) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    auto a = tools::big_write(kind, {{"Track.crp", bytes_of("track")},
                                     {"car.fsh", bytes_of("car!")},
                                     {"Empty", {}}});
    ASSERT_FALSE(a.empty());
    uint32_t size = 0;
    const uint8_t* p = BIG_entrynamed(a.data(), a.size(), "CAR.FSH", &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), "car!");
    p = BIG_entryat(a.data(), a.size(), 0, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p), size), "track");
    // An empty entry still gives a non-null pointer, which tells it apart from a number past the
    // last entry.
    EXPECT_NE(BIG_entryat(a.data(), a.size(), 2, &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(BIG_entryat(a.data(), a.size(), 3, &size), nullptr);
    EXPECT_EQ(BIG_entrynamed(a.data(), a.size(), "missing", nullptr), nullptr);
    EXPECT_EQ(BIG_entrynamed(a.data(), a.size(), nullptr, nullptr), nullptr);
  }
}

TEST(BigArchive, LocateManyLeavesTheListAloneAndMarksMissingNames) {
  auto a = tools::big_write(2, {{"a.txt", bytes_of("A")}, {"b.txt", bytes_of("B")}});
  // A writable array, so that splitting the list in place would show in the comparison with the
  // copy.
  char list[] = "B.TXT,nothing,a.txt";
  const std::string before = list;
  const uint8_t* out[3] = {};
  // The result counts the names in the list, not the entries found: "nothing" is counted too.
  EXPECT_EQ(BIG_locatemany(a.data(), a.size(), list, out, 3), 3);
  EXPECT_EQ(std::string(list), before);
  ASSERT_NE(out[0], nullptr);
  EXPECT_EQ(*out[0], 'B');
  EXPECT_EQ(out[1], nullptr);
  ASSERT_NE(out[2], nullptr);
  EXPECT_EQ(*out[2], 'A');
  // More names than slots: the extra names are counted, not stored.
  const uint8_t* one[1] = {};
  EXPECT_EQ(BIG_locatemany(a.data(), a.size(), "a.txt,b.txt", one, 1), 2);
  EXPECT_NE(one[0], nullptr);
}

TEST(BigArchive, EntryOutsideTheArchiveIsRefused) {
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    auto a = tools::big_write(kind, {{"x", bytes_of("0123456789")}});
    testing_support::clear_errors();
    // Cut the archive short: the entry's data now runs past its end.
    EXPECT_EQ(BIG_entrynamed(a.data(), a.size() - 1, "x", nullptr), nullptr);
    EXPECT_TRUE(testing_support::error_contains("lies outside the archive"));
    EXPECT_NE(BIG_entrynamed(a.data(), a.size(), "x", nullptr), nullptr);
  }
  // Offset plus size must not wrap at 32 bits. The first sum is 0x100000000, which is within 2^33;
  // the second would wrap to 0xFFFFFFFE and wrongly seem to fit.
  EXPECT_TRUE(BIG_entryfits(0xFFFFFFFF, 1, size_t{1} << 33));
  EXPECT_FALSE(BIG_entryfits(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF));
}

TEST(BigArchive, ArchiveEntryNamesSplitAtTheFirstBar) {
  std::string_view archive, entry;
  ASSERT_TRUE(BIG_splitname("data/cars.viv|Bmw|x.fsh", &archive, &entry));
  EXPECT_EQ(archive, "data/cars.viv");
  EXPECT_EQ(entry, "Bmw|x.fsh");
  // An empty archive part still counts as a split; without a bar the result is false.
  ASSERT_TRUE(BIG_splitname("|any.fsh", &archive, &entry));
  EXPECT_EQ(archive, "");
  EXPECT_EQ(entry, "any.fsh");
  EXPECT_FALSE(BIG_splitname("plain/path.txt", &archive, &entry));
}

namespace {

std::vector<std::string> g_opened;
int g_closed = 0;
int32_t fake_open(const char* name, int32_t priority) {
  EXPECT_EQ(priority, 100);
  g_opened.emplace_back(name);
  // Success is a negative id, so code that took ids below 0 for failures would break here; 0 is
  // the failed open.
  return std::string(name).find("missing") == std::string::npos ? -5 : 0;
}
int32_t fake_close(int32_t id, int32_t) {
  EXPECT_EQ(id, -5);
  ++g_closed;
  return 1;
}

}  // namespace

TEST(BigDefault, OpensWithExtensionClosesAndRefusesLongNames) {
  g_opened.clear();
  g_closed = 0;
  // With no file system hooked in nothing can be opened.
  BIG_shutdown();
  EXPECT_EQ(BIG_setdefault("cars"), nullptr);

  BigArchiveHooks hooks = {&fake_open, &fake_close};
  BIG_setarchivehooks(&hooks);
  EXPECT_STREQ(BIG_setdefault("cars"), "cars.viv");
  EXPECT_STREQ(BIG_defaultname(), "cars.viv");
  // The new archive replaces the old one, which is closed once. A name that already has an
  // extension is passed on unchanged.
  EXPECT_STREQ(BIG_setdefault("data/tracks.big"), "data/tracks.big");
  EXPECT_EQ(g_closed, 1);
  EXPECT_EQ(BIG_setdefault("missing"), nullptr);  // open failed: none left open
  EXPECT_EQ(g_closed, 2);
  EXPECT_EQ(BIG_defaultname(), nullptr);
  // Null opens nothing, and as the failed open left no default, there is nothing to close either.
  EXPECT_EQ(BIG_setdefault(nullptr), nullptr);
  EXPECT_EQ(g_closed, 2);
  EXPECT_EQ((std::vector<std::string>{"cars.viv", "data/tracks.big", "missing.viv"}), g_opened);

  // 255 characters + ".viv" + NUL = 260 fits; one more does not.
  std::string name(255, 'n');
  EXPECT_NE(BIG_setdefault(name.c_str()), nullptr);
  testing_support::clear_errors();
  name += 'n';
  EXPECT_EQ(BIG_setdefault(name.c_str()), nullptr);
  EXPECT_TRUE(testing_support::error_contains("BIG_setdefault - archive name too long"));
  EXPECT_EQ(g_closed, 3);  // the earlier default was still closed
  EXPECT_EQ(BIG_defaultname(), nullptr);
  // With a point no extension is added: 259 characters fit.
  EXPECT_NE(BIG_setdefault((std::string(257, 'p') + ".x").c_str()), nullptr);
  // Closes the default opened just above, the fourth close.
  BIG_shutdown();
  EXPECT_EQ(g_closed, 4);
  EXPECT_EQ(BIG_defaultname(), nullptr);
}
