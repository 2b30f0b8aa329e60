// tsan: archives read through the file device's thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "kiln/cmn/async.h"
#include "kiln/cmn/big.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/loc.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/stream.h"
#include "kiln/pc/datapath.h"
#include "support/utility/udata_file.h"
#include "tests/kiln/files_fixture.h"
#include "tools/lib/big_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/loc_writer.h"
#include "tools/lib/pack_writer.h"

using namespace files_test;

namespace {

class ArchiveTest : public FileSystemTest {};

std::string block_text(void* block) {
  std::string s(static_cast<const char*>(block), static_cast<size_t>(MEM_size(block)));
  MEM_free(block);
  return s;
}

}  // namespace

// Entries of an open archive open like files: "archive|entry" (archive part
// byte for byte, entry in any case), "|entry" and plain names missing on
// disk; only for reading.
TEST_F(ArchiveTest, EntriesOpenThroughTheFileSystem) {
  write_file(dir_ / "a.viv", tools::big_write(2, {{"Shared.txt", {'A'}}, {"onlya.txt", {'a', 'a'}}}));
  write_file(dir_ / "b.viv", tools::big_write(1, {{"shared.txt", {'B'}}, {"inner.viv",
      tools::big_write(2, {{"deep.txt", {'d', 'e', 'e', 'p'}}})}}));
  const std::string a = dir_ / "a.viv", b = dir_ / "b.viv";
  int32_t ida = 0, idb = 0;
  ASSERT_TRUE(FILE_openarchive(a.c_str(), 100, 0, &ida));
  ASSERT_TRUE(FILE_openarchive(b.c_str(), 100, 0, &idb));
  EXPECT_EQ(ida, -1);
  EXPECT_EQ(idb, -2);
  EXPECT_EQ(FILESYS_archivecount(), 2);

  EXPECT_EQ(block_text(FILE_load((b + "|SHARED.TXT").c_str(), 0)), "B");
  EXPECT_EQ(block_text(FILE_load("|shared.txt", 0)), "A");  // oldest first
  EXPECT_EQ(block_text(FILE_load("onlya.txt", 0)), "aa");   // missing on disk
  EXPECT_EQ(FILE_loadquiet((b + "|onlya.txt").c_str(), 0), nullptr);
  // The archive part must match byte for byte.
  std::string upper = b;
  upper.back() = 'V';
  EXPECT_EQ(FILE_loadquiet((upper + "|shared.txt").c_str(), 0), nullptr);
  EXPECT_EQ(FILE_namedevice((b + "|shared.txt").c_str()), 0);
  // Entries open for reading only.
  int32_t f = 0;
  EXPECT_FALSE(FILE_open((b + "|shared.txt").c_str(), FILEMODE_SAVE, 100, &f));
  EXPECT_EQ(FILE_savequiet((b + "|shared.txt").c_str(), "x", 1), 0);

  // An archive inside an archive; the archive part of a name ends at its
  // first bar, so the inner archive's entries are reached by "|entry".
  int32_t idc = 0;
  ASSERT_TRUE(FILE_openarchive((b + "|inner.viv").c_str(), 100, 0, &idc));
  EXPECT_EQ(block_text(FILE_load("|deep.txt", 0)), "deep");

  // An archive with an entry still open stays open.
  int32_t entry = 0;
  ASSERT_TRUE(FILE_open((a + "|onlya.txt").c_str(), FILEMODE_READ, 100, &entry));
  EXPECT_EQ(FILE_closearchive(ida, 100), 0);
  EXPECT_TRUE(testing_support::error_contains("has open entries"));
  EXPECT_EQ(FILE_closearchive(idb, 100), 0);  // the inner archive is one of its entries
  FILE_close(entry, 100);
  EXPECT_EQ(FILE_closearchive(idc, 100), 1);
  EXPECT_EQ(FILE_closearchive(ida, 100), 1);
  EXPECT_EQ(FILE_closearchive(ida, 100), 0);
  EXPECT_EQ(FILE_loadquiet("onlya.txt", 0), nullptr);
  EXPECT_EQ(FILESYS_archivecount(), 1);

  // Not an archive, or missing: the open fails and leaves nothing behind.
  write_text(dir_ / "text.viv", "not an archive");
  EXPECT_FALSE(FILE_openarchive((dir_ / "text.viv").c_str(), 100, 0, &f));
  EXPECT_FALSE(FILE_openarchive((dir_ / "none.viv").c_str(), 100, 0, &f));
  EXPECT_EQ(f, 0);
  EXPECT_EQ(FILESYS_archivecount(), 1);
}

// An entry whose offset and size reach past the archive's end is refused.
TEST_F(ArchiveTest, EntryOutsideTheArchiveIsRefused) {
  auto bytes = tools::big_write(2, {{"ok.txt", {'o', 'k'}}, {"bad.txt", {'b'}}});
  // Patch bad.txt's size (big-endian, after its offset) to run past the end.
  uint32_t off = 0, size = 0;
  const char* name = BIG_findentry(bytes.data(), bytes.size(), "bad.txt", 0, &off, &size);
  ASSERT_NE(name, nullptr);
  const size_t field = static_cast<size_t>(name - reinterpret_cast<const char*>(bytes.data())) - 4;
  bytes[field] = 0;
  bytes[field + 1] = 1;
  bytes[field + 2] = 0;
  bytes[field + 3] = 0;
  write_file(dir_ / "bad.viv", bytes);
  int32_t id = 0;
  ASSERT_TRUE(FILE_openarchive((dir_ / "bad.viv").c_str(), 100, 0, &id));
  EXPECT_EQ(block_text(FILE_load((dir_ / "bad.viv|ok.txt").c_str(), 0)), "ok");
  testing_support::clear_errors();
  EXPECT_EQ(FILE_loadquiet((dir_ / "bad.viv|bad.txt").c_str(), 0), nullptr);
  EXPECT_TRUE(testing_support::error_contains("lies outside archive"));
}

TEST_F(ArchiveTest, DefaultArchive) {
  write_file(dir_ / "gamedata.viv", tools::big_write(2, {{"x.txt", {'x'}}}));
  const std::string stem = dir_ / "gamedata";
  ASSERT_NE(BIG_setdefault(stem.c_str()), nullptr);
  EXPECT_EQ(std::string(BIG_defaultname()), stem + ".viv");
  EXPECT_EQ(block_text(FILE_load("x.txt", 0)), "x");
  EXPECT_EQ(BIG_setdefault(nullptr), nullptr);
  EXPECT_EQ(FILESYS_archivecount(), 0);
  EXPECT_EQ(BIG_setdefault((dir_ / "missing.viv").c_str()), nullptr);
  EXPECT_EQ(BIG_defaultname(), nullptr);
}

// The whole road: an archive holding a packed pack and a string bank is
// opened into the file system; the pack loads unpacked through UDataFile;
// a file only on the CD resolves through the data paths; an asynchronous
// load and a two-tap stream run over files of the temporary tree.
TEST_F(ArchiveTest, IntegrationInATemporaryTree) {
  const std::string install = dir_.root() + "install/", cd = dir_.root() + "cd/";
  DataPaths_SetRoots(install.c_str(), cd.c_str());

  CrpWriter crp;
  CrpNode& art = crp.Root().AddChild(UDATA_TAGS("Arti"));
  art.AddItem(UDATA_TAGS("Name")).data.cstr("hill climb");
  art.AddItem(UDATA_TAGS("tr"), 2).data.f32(1.5f);
  std::vector<uint8_t> crpbytes;
  ASSERT_TRUE(crp.Build(&crpbytes));
  const auto packed = tools::pack_lz(crpbytes.data(), crpbytes.size());
  ASSERT_FALSE(packed.empty());
  LocWriter loc;
  loc.AddLanguage({"Start", "Options"});
  loc.AddLanguage({"Depart", "Choix"});
  std::vector<uint8_t> locbytes;
  ASSERT_TRUE(loc.Build(&locbytes));
  write_file(install + "pack.viv",
             tools::big_write(2, {{"track.crp", packed}, {"hud.loc", locbytes}}));
  write_text(cd + "Data/cdonly.txt", "from the cd");

  int32_t id = 0;
  ASSERT_TRUE(FILE_openarchive((install + "pack.viv").c_str(), 100, 0, &id));
  // Data names are relative to the roots; the installation root followed by
  // the archive's name is the name the archive was opened under.
  const std::string entry = "pack.viv|track.crp";

  UDataFile pack;
  ASSERT_TRUE(pack.Load(entry.c_str(), false));
  EXPECT_FALSE(pack.Mapped());  // unpacked into pages of its own
  EXPECT_EQ(pack.Size(), crpbytes.size());
  const UDataEntry* a = pack.Root()->FindChildRange(UDATA_TAGS("Arti"));
  ASSERT_NE(a, nullptr);
  UDataRef ref(a);
  EXPECT_STREQ(reinterpret_cast<const char*>(ref.GetName()), "hill climb");
  const uint8_t* tr = ref.GetTransform(2);
  ASSERT_NE(tr, nullptr);
  float v;
  std::memcpy(&v, tr, 4);
  EXPECT_EQ(v, 1.5f);
  EXPECT_EQ(pack.Lock(), pack.Base());
  UDataFile maponly;
  EXPECT_FALSE(maponly.Load(entry.c_str(), true));  // packed: not in place

  void* locblock = DataPath_LoadFile("pack.viv|HUD.LOC", 0);
  ASSERT_NE(locblock, nullptr);
  LocStringBank bank;
  ASSERT_TRUE(LOC_open(&bank, locblock, static_cast<size_t>(MEM_size(locblock))));
  LOC_setstate(&bank, LOC_STATE_LANGUAGE, 1);
  EXPECT_STREQ(LOC_getstring(&bank, 1), "Choix");
  MEM_free(locblock);

  std::string resolved;
  ASSERT_TRUE(DataPath_ResolvePath("DATA\\CDONLY.TXT", &resolved));
  EXPECT_EQ(resolved, cd + "DATA\\CDONLY.TXT");
  void* cdfile = DataPath_LoadFile("data/cdonly.txt", 0);
  ASSERT_NE(cdfile, nullptr);
  EXPECT_EQ(block_text(cdfile), "from the cd");

  initasync(4, 8192, 0);
  const auto big = pattern_bytes(50000, 11);
  write_file(install + "async.bin", big);
  uint32_t req = asyncloadfile((install + "async.bin").c_str(), 0);
  int64_t status = 0;
  for (int i = 0; i < 20000 && (status = asyncstatus(req)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  EXPECT_EQ(status, 50000);
  void* got = asyncbuffer(req);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(std::memcmp(got, big.data(), big.size()), 0);
  MEM_free(got);
  closeasync();

  constexpr uint32_t kVid = 0x56494430, kAud = 0x41554430, kEnd = 0x454E4430;
  ByteWriter chunks;
  int vids = 0, auds = 0;
  for (int i = 0; i < 120; ++i) {
    const uint32_t type = i % 4 == 0 ? kAud : kVid;
    (type == kAud ? auds : vids)++;
    chunks.u32(type);
    chunks.u32(8 + 1000);
    for (int k = 0; k < 1000; ++k) chunks.u8(static_cast<uint8_t>(i));
  }
  chunks.u32(kEnd);
  chunks.u32(8);
  write_file(install + "movie.chk", chunks.buffer());
  std::vector<uint8_t> block(STREAM_overhead(2, 2, 2) + 30000);
  StreamTap* t1 = STREAM_create(2, 2, 2, block.data(), block.size());
  ASSERT_NE(t1, nullptr);
  StreamTap* t2 = STREAM_taphandle(t1, 2);
  STREAM_setfilter(t1, 1, 0xFFFFFFFF, kAud, 2);
  STREAM_setfilter(t1, 2, 0, 0, 1);
  ASSERT_NE(STREAM_queuefile(t1, (install + "movie.chk").c_str(), 0, kEnd), 0u);
  int gotv = 0, gota = 0, ends = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(STREAM_isendofstream(t1) && STREAM_isendofstream(t2)) &&
         std::chrono::steady_clock::now() < deadline) {
    while (const uint8_t* c = STREAM_get(t1)) {
      ByteReader r(c, 8);
      (r.u32() == kVid ? gotv : ends)++;
      STREAM_release(t1, c);
    }
    while (const uint8_t* c = STREAM_get(t2)) {
      ++gota;
      STREAM_release(t2, c);
    }
    std::this_thread::yield();
  }
  EXPECT_EQ(gotv, vids);
  EXPECT_EQ(gota, auds);
  EXPECT_EQ(ends, 1);
  STREAM_destroy(t1);
}
