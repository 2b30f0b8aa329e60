// The frontend services: texts from the string banks and the FE language,
// the frontend heap and its leak report, the screen metrics, machine
// profile and feature switches, the resource cache, and the font loader.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/common/base/fe_font.h"
#include "frontend/common/base/fe_heap.h"
#include "frontend/common/base/fe_machine.h"
#include "frontend/common/base/fe_resource_cache.h"
#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/base/fe_strings.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "kiln/cmn/mem.h"
#include "library/bmgl2/include/textfont.h"
#include "tests/frontend/common/fe_folder.h"
#include "tools/lib/embedded_files.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/loc_writer.h"

namespace {

using testing_support::error_contains;
using testing_support::errors;
using testing_support::warning_contains;
using testing_support::warnings;

// A global, not a fixture member, because FEStrings_SetLanguageSource is handed the plain function
// SourceLanguage, which has no object to read from. A test sets it before it loads a bank.
int32_t gSourceLanguage = 0;
int32_t SourceLanguage() { return gSourceLanguage; }

// The services under test keep their state in globals, so SetUp and TearDown bring each test back
// to a known start: a folder of its own, language 0, no bank, no cache, no heap and a default
// probe.
class FEServicesTest : public testing::Test, protected FEFolder {
 protected:
  void SetUp() override {
    MakeFolder();
    FEStrings_SetLanguageSource(SourceLanguage);
    gSourceLanguage = 0;
  }
  void TearDown() override {
    // The cache goes before the heap. A cached font has its blocks in the FE heap's pool, so
    // FEFont_Free must run while that pool exists; the other way round, the heap would also report
    // the cached fonts as leaks.
    FEResourceCache_Free();
    FEStrings_Free();
    FEHeap_Destroy();
    FEStrings_SetLanguageSource(nullptr);
    // A default probe replaces the one a test may have set, so later tests do not read
    // gFreeTexture, gPhysical and gShading by accident.
    FEMachine_SetProbe(FEMachineProbe{});
    FreeFolder();
  }

  // A bank of seven languages whose id 5 reads "five/<language>", with an
  // entry 0 of its own, and ids 9 and 1700.
  static std::vector<uint8_t> MainBank() {
    LocWriter w(true);
    for (int l = 0; l < kFELanguageCount; ++l)
      w.AddLanguage({"zero", "five/" + std::to_string(l), "nine", "%d,%03d"});
    // AddId pairs an id with a position in the language's list: id 5 takes string 1,
    // "five/<language>", and id 1700 string 3. The ids are sparse, so id and position must not be
    // confused; the bank patching further down relies on id 5 being string 1.
    w.AddId(0, 0);
    w.AddId(5, 1);
    w.AddId(9, 2);
    w.AddId(1700, 3);
    std::vector<uint8_t> out;
    EXPECT_TRUE(w.Build(&out));
    return out;
  }
  // A second bank of one language: id 5 again (the first bank's wins) and id 6.
  static std::vector<uint8_t> ExtraBank() {
    LocWriter w(true);
    w.AddLanguage({"other five", "six"});
    w.AddId(5, 0);
    w.AddId(6, 1);
    std::vector<uint8_t> out;
    EXPECT_TRUE(w.Build(&out));
    return out;
  }
};

// ---- FE strings.

TEST_F(FEServicesTest, StringsComeFromTheFirstBankHoldingTheId) {
  Write("text", "FEStrings.loc", MainBank());
  Write("text", "extra.loc", ExtraBank());
  // Language 2 is chosen because the main bank has it and the extra bank, with language 0 alone,
  // does not. One setting thus covers both the normal read and the fallback.
  gSourceLanguage = 2;
  ASSERT_TRUE(FEStrings_Load());
  ASSERT_TRUE(FEStrings_LoadBank(Rel("text", "extra.loc").c_str()));
  struct Case {
    int32_t id;
    const char* text;
  } cases[] = {
      {0, ""},          // the empty text although the bank has an entry 0
      {5, "five/2"},    // the first bank, in the FE language
      {6, "six"},       // only the second bank has it
      {1700, "%d,%03d"},
      {77, "Not Found"},
      {-1, "Not Found"},
      {INT_MAX, "Not Found"},
  };
  for (const Case& c : cases) EXPECT_STREQ(FEStrings_Get(c.id), c.text) << c.id;
  EXPECT_TRUE(errors().empty());
  // The second bank has one language: it stays in it, with a warning.
  EXPECT_TRUE(warning_contains("has no language 2"));
}

TEST_F(FEServicesTest, LanguageOutsideTheSevenIsFoldedIn) {
  Write("text", "FEStrings.loc", MainBank());
  struct Case {
    // `read` is what the source returns, `kept` what the strings settle on. The folding is not a
    // modulo: 100 modulo 7 would be 2, yet 0 is expected. Values above 6 go to 0 and negative ones
    // to 6.
    int32_t read, kept;
  } cases[] = {{0, 0}, {3, 3}, {6, 6}, {7, 0}, {100, 0}, {INT_MAX, 0}, {-1, 6}, {INT_MIN, 6}};
  for (const Case& c : cases) {
    gSourceLanguage = c.read;
    ASSERT_TRUE(FEStrings_Load());
    EXPECT_EQ(FEStrings_GetLanguage(), c.kept) << c.read;
    EXPECT_EQ(std::string(FEStrings_Get(5)), "five/" + std::to_string(c.kept)) << c.read;
    // Each round ends with no bank loaded, so the text compared in the next one comes from its own
    // load.
    FEStrings_Free();
  }
}

// One string whose offset leaves the bank reads as empty (not "Not Found"
// from a later bank, not an error); the bank's other strings stay, and
// the load says so once.
TEST_F(FEServicesTest, AStringOutsideTheBankReadsEmpty) {
  std::vector<uint8_t> bank = MainBank();
  // The language count is read from bytes 12 and 13, low byte first. The shift binds tighter than
  // the |, so no parentheses are needed.
  const uint32_t languages = bank[12] | bank[13] << 8;
  for (uint32_t l = 0; l < languages; ++l) {
    // From byte 16 on there is one four-byte section offset for each language. Only the low two
    // bytes are read, which holds as long as this small test bank stays under 65536 bytes.
    const size_t section = size_t(bank[16 + 4 * l]) | size_t(bank[17 + 4 * l]) << 8;
    // A section's string offsets start 16 bytes in, four bytes each, so string 1 has its offset at
    // section + 20.
    const size_t slot = section + 16 + 4 * 1;  // string 1: id 5
    // Writes the offset low byte first, as F0 FF FF 7F. The value is still positive as a signed
    // 32-bit number, so it tests the upper bound and not a check for negative offsets.
    for (size_t k = 0; k < 4; ++k) bank[slot + k] = uint8_t(0x7FFFFFF0u >> (8 * k));
  }
  Write("text", "FEStrings.loc", bank);
  Write("text", "extra.loc", ExtraBank());
  gSourceLanguage = 0;
  ASSERT_TRUE(FEStrings_Load());
  ASSERT_TRUE(FEStrings_LoadBank(Rel("text", "extra.loc").c_str()));
  // The warning names the id, 5, and not the string's position in the bank, which is 1.
  EXPECT_TRUE(warning_contains("string(s) of language 0 do not lie inside the bank (the first is 5)"));
  EXPECT_STREQ(FEStrings_Get(5), "");
  EXPECT_STREQ(FEStrings_Get(65536 + 5), "");  // the bank finds ids by their low 16 bits
  EXPECT_STREQ(FEStrings_Get(9), "nine");
  EXPECT_STREQ(FEStrings_Get(6), "six");
  EXPECT_TRUE(errors().empty());
}

TEST_F(FEServicesTest, UnreadableBanksLeaveTheTextsNotFound) {
  const std::vector<uint8_t> good = MainBank();
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    // False leaves the file absent, which tells "missing" apart from "empty", a file that exists
    // with no bytes.
    bool write;
  } cases[] = {
      {"missing", {}, false},
      {"empty", {}, true},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12), true},
      {"cut in the strings", std::vector<uint8_t>(good.begin(), good.end() - 40), true},
  };
  // The heap is created only so that its block count can show whether a failed load gave back what
  // it had allocated.
  ASSERT_GE(FEHeap_Create(), 0);
  for (const Case& c : cases) {
    // Takes away the previous case's file. In the first round there is none, and remove then just
    // returns false.
    std::filesystem::remove(Abs("text", "FEStrings.loc"));
    if (c.write) Write("text", "FEStrings.loc", c.bytes);
    testing_support::clear_warnings();
    EXPECT_FALSE(FEStrings_Load()) << c.what;
    EXPECT_TRUE(warning_contains("FEStrings")) << c.what;
    EXPECT_TRUE(errors().empty()) << c.what;
    EXPECT_STREQ(FEStrings_Get(5), "Not Found") << c.what;
    EXPECT_EQ(FEHeap_InUse().blocks, 0) << c.what;
  }
}

TEST_F(FEServicesTest, SampleBankHoldsEveryIdInEveryLanguage) {
  ASSERT_TRUE(tools::FETextWriter_WriteSample(Abs("text", "FEStrings.loc").string()));
  for (int32_t language = 0; language < kFELanguageCount; ++language) {
    gSourceLanguage = language;
    // The bank is loaded anew for each language, after the source has changed, and freed at the
    // end of the round.
    ASSERT_TRUE(FEStrings_Load());
    for (const tools::FETextString& s : tools::FETextWriter_SampleStrings())
      EXPECT_EQ(FEStrings_Get(s.id), s.texts.at(static_cast<size_t>(language))) << s.id << " in " << language;
    FEStrings_Free();
  }
  EXPECT_TRUE(warnings().empty());
}

// The traffic choosers' items in the sample bank say what they bring: the
// first item, which brings no traffic car, "No traffic", then more.
TEST_F(FEServicesTest, SampleTrafficItemsReadInTheOrderOfTheirCars) {
  ASSERT_TRUE(tools::FETextWriter_WriteSample(Abs("text", "FEStrings.loc").string()));
  gSourceLanguage = 0;
  ASSERT_TRUE(FEStrings_Load());
  const char* expected[] = {"No traffic", "Light traffic", "Traffic", "Heavy traffic"};
  for (int32_t i = 0; i < 4; ++i) EXPECT_STREQ(FEStrings_Get(kTrackTrafficIds[i]), expected[i]) << i;
  FEStrings_Free();
}

// ---- The frontend heap.

TEST_F(FEServicesTest, HeapDestroyReportsWhatWasNeverFreed) {
  // Numbers 0 and 1 are not expected here: as selectors, FEHeap_Resolve takes them for pool 0 and
  // for the frontend heap.
  const int32_t pool = FEHeap_Create();
  ASSERT_GE(pool, 2);
  EXPECT_EQ(FEHeap_Get(), pool);
  EXPECT_STREQ(MEM_poolname(pool), "FEMemor");  // the pool table keeps 7 characters
  void* kept = MEM_alloc("screen", 1000, static_cast<uint32_t>(pool));
  void* freed = MEM_alloc("control", 64, static_cast<uint32_t>(pool));
  void* leaked = MEM_alloc("event", 64, static_cast<uint32_t>(pool));
  ASSERT_TRUE(kept && freed && leaked);
  EXPECT_EQ(MEM_findblock(kept), kept);
  MEM_free(freed);
  EXPECT_EQ(FEHeap_InUse().blocks, 2);
  // The blocks left are `kept` and `leaked`, 1000 + 64 = 1064 bytes as asked for. The check is "at
  // least", so the allocator may count more than the requested size.
  EXPECT_GE(FEHeap_InUse().bytes, 1064);
  FEHeap_Destroy();
  EXPECT_TRUE(warning_contains("FEHeap_Destroy - 2 blocks")) << (warnings().empty() ? "" : warnings()[0]);
  EXPECT_EQ(FEHeap_Get(), -1);
  EXPECT_EQ(MEM_poolname(pool), nullptr);

  // A run that frees everything ends quietly, and the heap can be made again.
  testing_support::clear_warnings();
  ASSERT_GE(FEHeap_Create(), 2);
  MEM_free(MEM_alloc("screen", 100, static_cast<uint32_t>(FEHeap_Get())));
  FEHeap_Destroy();
  EXPECT_TRUE(warnings().empty());
}

TEST_F(FEServicesTest, HeapSelectors) {
  const int32_t pool = FEHeap_Create();
  ASSERT_GE(pool, 2);
  struct Case {
    int32_t selector, pool;
  } cases[] = {{0, 0}, {1, pool}, {5, 5}, {pool, pool}};
  for (const Case& c : cases) EXPECT_EQ(FEHeap_Resolve(c.selector), c.pool) << c.selector;
}

// ---- Screen metrics, machine profile and switches.

int64_t gFreeTexture = 0;
uint64_t gPhysical = 0;
bool gShading = true;
// The lambdas capture nothing and read the globals at each call, so a test can install the probe
// once and then change the readings case by case.
FEMachineProbe TestProbe() {
  FEMachineProbe p;
  p.freeTextureBytes = [] { return gFreeTexture; };
  p.physicalBytes = [] { return gPhysical; };
  p.shadedTranslucency = [] { return gShading; };
  return p;
}

TEST_F(FEServicesTest, CardIsFullOnlyAboveFourMillionBytesAndNotMarkedLowEnd) {
  FEMachine_SetProbe(TestProbe());
  struct Case {
    int64_t freeTexture;
    int32_t lowEndKey;
    // The limit is decimal and exclusive: 4000000 bytes is still lite, 4000001 is not. A low-end
    // key of 1 makes even a card with 64 MB free lite, and a negative reading counts as lite too.
    bool lite;
  } cases[] = {
      {4000000, 0, true},  {4000001, 0, false}, {64 << 20, 0, false},
      {64 << 20, 1, true}, {0, 0, true},         {-1, 0, true},
  };
  for (const Case& c : cases) {
    // Both inputs are in place before FEScreen_SetMetrics, so the answer is this case's whether
    // they are read there or when FEMachine_IsLite asks.
    gFreeTexture = c.freeTexture;
    gGameSetup.feLowEndCard = c.lowEndKey;
    FEScreen_SetMetrics(640, 480, 800, 600, 16);
    EXPECT_EQ(FEMachine_IsLite(), c.lite) << c.freeTexture << " " << c.lowEndKey;
  }
  EXPECT_EQ(FEScreen_GetWidth(), 640.0f);
  EXPECT_EQ(FEScreen_GetHeight(), 480.0f);
  EXPECT_EQ(FEScreen_GetWidth2(), 800.0f);
  EXPECT_EQ(FEScreen_GetHeight2(), 600.0f);
  EXPECT_EQ(FEScreen_GetDepth(), 16);
}

TEST_F(FEServicesTest, LowMemoryBelowThirtyThreeMegabytes) {
  FEMachine_SetProbe(TestProbe());
  struct Case {
    uint64_t bytes;
    bool low;
  } cases[] = {{32ull << 20, true}, {34603007, true}, {34603008, false}, {64ull << 20, false}, {0, true}};
  // Thirty-three megabytes are 33 * 1048576 = 34603008 bytes. That exact amount is no longer low,
  // one byte less is; a reading of 0 counts as low.
  for (const Case& c : cases) {
    gPhysical = c.bytes;
    EXPECT_EQ(FEMachine_IsLowMemory(), c.low) << c.bytes;
  }
  gShading = false;
  EXPECT_TRUE(FEMachine_NoShading());
  // Also puts the global back to its starting value, which SetUp does not do.
  gShading = true;
  EXPECT_FALSE(FEMachine_NoShading());
}

TEST_F(FEServicesTest, EachSwitchIsOnWhileOnlyItsOwnKeyIsZero) {
  struct Switch {
    const char* key;
    int32_t GameSetupBlock::*field;
    bool (*on)();
  } switches[] = {
      {"FEBIGOLOVALENABLED", &GameSetupBlock::feBigOvalEnabled, FEConfig_BigOvalOn},
      {"FEMOVIESENABLED", &GameSetupBlock::feMoviesEnabled, FEConfig_MoviesOn},
      {"FEDEBUGPRINTSENABLED", &GameSetupBlock::feDebugPrintsEnabled, FEConfig_DebugPrintsOn},
      {"FEHEADERTEXTENABLED", &GameSetupBlock::feHeaderTextEnabled, FEConfig_HeaderTextOn},
      {"FEZBUFFERCLEARENABLED", &GameSetupBlock::feZBufferClearEnabled, FEConfig_DepthClearOn},
      {"FETRANSITIONSENABLED", &GameSetupBlock::feTransitionsEnabled, FEConfig_TransitionsOn},
      {"FEFADESENABLED", &GameSetupBlock::feFadesEnabled, FEConfig_FadesOn},
      {"FEALPHAENABLED", &GameSetupBlock::feAlphaEnabled, FEConfig_AlphaOn},
  };
  for (const Switch& s : switches) {
    // Every key is turned off first, then one alone is set to 0. A switch that read a neighbour's
    // field would answer wrongly in the check of all pairs below. This also clears the 2 left by
    // the round before.
    for (const Switch& other : switches) gGameSetup.*other.field = 1;
    gGameSetup.*s.field = 0;
    for (const Switch& other : switches) EXPECT_EQ(other.on(), &other == &s) << s.key << " on, asking " << other.key;
    gGameSetup.*s.field = 2;  // any value but 0 turns it off
    EXPECT_FALSE(s.on()) << s.key;
  }
}

// ---- The resource cache.

struct Loaded {
  std::string name;
  int32_t argument;
};
std::vector<std::string> gLoads, gFrees;
// A fixed array keeps the addresses handed out by FakeLoad valid, where a growing vector could
// move them. It allows eight successful loads in one test.
Loaded gResources[8];
int gResourceCount = 0;

void* FakeLoad(const char* name, int32_t argument) {
  // Logged before the outcome is decided, so failed loads are counted as well.
  gLoads.push_back(name);
  if (std::strstr(name, "missing")) return nullptr;
  gResources[gResourceCount] = {name, argument};
  return &gResources[gResourceCount++];
}
// Only logs the name. The slot itself stays intact, so a test may still use the address after the
// last release.
void FakeFree(void* resource) { gFrees.push_back(static_cast<Loaded*>(resource)->name); }

class FEResourceCacheTest : public FEServicesTest {
 protected:
  void SetUp() override {
    // The override hides the base SetUp, so it must be called here. The logs are cleared at the
    // start because the base TearDown frees the cache, which can add names to gFrees after a
    // test's body has ended.
    FEServicesTest::SetUp();
    gLoads.clear();
    gFrees.clear();
    gResourceCount = 0;
    FEResourceCache_Create();
  }
};

TEST_F(FEResourceCacheTest, NamesDifferingInCaseShareOneLoad) {
  void* a = FEResourceCache_Acquire("Art/Univers7B.ffn", 42, FakeLoad, FakeFree);
  // The name alone decides a hit: the different argument 43 is ignored, and the resource keeps the
  // 42 it was loaded with. The loader is given the name in lower case.
  void* b = FEResourceCache_Acquire("art/univers7b.ffn", 43, FakeLoad, FakeFree);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(gLoads, std::vector<std::string>{"art/univers7b.ffn"});
  EXPECT_EQ(static_cast<Loaded*>(a)->argument, 42);
  EXPECT_EQ(FEResourceCache_References(a), 2);
  FEResourceCache_Release(a);
  EXPECT_TRUE(gFrees.empty());
  FEResourceCache_Release(b);
  EXPECT_EQ(gFrees, std::vector<std::string>{"art/univers7b.ffn"});
  EXPECT_EQ(FEResourceCache_References(a), 0);
  // Gone: the next acquire loads again.
  EXPECT_NE(FEResourceCache_Acquire("art/univers7b.ffn", 0, FakeLoad, FakeFree), nullptr);
  EXPECT_EQ(gLoads.size(), 2u);
}

TEST_F(FEResourceCacheTest, FailedLoadsAndUnknownReleasesLeaveNoTrace) {
  EXPECT_EQ(FEResourceCache_Acquire("missing.ffn", 0, FakeLoad, FakeFree), nullptr);
  EXPECT_EQ(FEResourceCache_Acquire("missing.ffn", 0, FakeLoad, FakeFree), nullptr);
  EXPECT_EQ(gLoads.size(), 2u);  // nothing was cached for the failure
  void* a = FEResourceCache_Acquire("a.ffn", 0, FakeLoad, FakeFree);
  // A resource the cache never handed out: releasing it must neither call the free function nor
  // lower another resource's count.
  Loaded stranger;
  FEResourceCache_Release(&stranger);
  FEResourceCache_Release(nullptr);
  EXPECT_EQ(FEResourceCache_References(a), 1);
  EXPECT_TRUE(gFrees.empty());
  EXPECT_EQ(FEResourceCache_Acquire(nullptr, 0, FakeLoad, FakeFree), nullptr);
  EXPECT_EQ(FEResourceCache_Acquire("b.ffn", 0, nullptr, FakeFree), nullptr);
  EXPECT_EQ(FEResourceCache_Acquire("b.ffn", 0, FakeLoad, nullptr), nullptr);
  // Three errors in all, matching the three acquires refused for a null name, a null loader and a
  // null free function.
  EXPECT_EQ(errors().size(), 3u);
}

TEST_F(FEResourceCacheTest, FreeingTheCacheFreesWhatIsStillHeld) {
  FEResourceCache_Acquire("a.ffn", 0, FakeLoad, FakeFree);
  FEResourceCache_Acquire("b.ffn", 0, FakeLoad, FakeFree);
  FEResourceCache_Acquire("b.ffn", 0, FakeLoad, FakeFree);
  FEResourceCache_Free();
  // Each resource is freed once, in the order acquired, although b.ffn had two references.
  EXPECT_EQ(gFrees, (std::vector<std::string>{"a.ffn", "b.ffn"}));
  EXPECT_TRUE(warning_contains("b.ffn was still held (2 references)"));
  EXPECT_TRUE(errors().empty());
}

// ---- The font loader.

TEST_F(FEServicesTest, FontLoadsIntoTheHeapAndFreesWhole) {
  const std::vector<uint8_t> ffn = EmbeddedFont("hudfont2.ffn");
  ASSERT_FALSE(ffn.empty());
  Write("art", "Univers8b.ffn", ffn);
  // The heap comes first because its pool number is the argument that the cache passes on to
  // FEFont_Load.
  ASSERT_GE(FEHeap_Create(), 2);
  FEResourceCache_Create();
  // Marks the textures as uploaded, so the check after the load can show that loading a font
  // clears that mark.
  FEShapeCache_UploadTextures();
  auto* font = static_cast<FEFont*>(
      FEResourceCache_Acquire(Rel("art", "Univers8b.ffn").c_str(), FEHeap_Get(), FEFont_Load, FEFont_Free));
  ASSERT_NE(font, nullptr);
  EXPECT_FALSE(FEShapeCache_TexturesUploaded());  // made textures: the sheets' copies were dropped
  EXPECT_EQ(font->size, static_cast<int64_t>(ffn.size()));
  EXPECT_EQ(std::memcmp(font->data, ffn.data(), ffn.size()), 0);
  // Both the FEFont block and its copy of the file must come from the frontend pool; otherwise the
  // block count of 0 after the release would prove nothing about them.
  EXPECT_EQ(MEM_flags(font) & MEM_POOLMASK, static_cast<uint32_t>(FEHeap_Get()));
  EXPECT_EQ(MEM_flags(font->data) & MEM_POOLMASK, static_cast<uint32_t>(FEHeap_Get()));
  ASSERT_NE(font->font, nullptr);
  ASSERT_NE(font->font->Font(), nullptr);
  float x = 0, y = 0, w = 0, h = 0;
  font->font->GetExtent("Wide text", &x, &y, &w, &h);
  EXPECT_GT(w, 20.0f);
  // This is the only reference, so the release runs FEFont_Free at once.
  FEResourceCache_Release(font);
  EXPECT_EQ(FEHeap_InUse().blocks, 0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(FEServicesTest, FontsThatCannotBeReadLeaveNothingBehind) {
  ASSERT_GE(FEHeap_Create(), 2);
  FEResourceCache_Create();
  const std::vector<FfnDamage> damaged = ffn_damaged();
  ASSERT_FALSE(damaged.empty());
  Write("art", "damaged.ffn", damaged[0].bytes);
  Write("art", "empty.ffn", {});
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"art/none.ffn", "cannot read the font art/none.ffn"},
      {"art/damaged.ffn", "art/damaged.ffn is not a font"},
      {"art/empty.ffn", "art/empty.ffn"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the message found belongs to this file.
    testing_support::clear_errors();
    EXPECT_EQ(FEResourceCache_Acquire(c.file, FEHeap_Get(), FEFont_Load, FEFont_Free), nullptr) << c.file;
    EXPECT_TRUE(error_contains(c.message)) << c.file << ": " << (errors().empty() ? "" : errors().back());
    // A load that fails halfway has to give back what it had already allocated, since the cache
    // keeps no entry through which it could be freed later.
    EXPECT_EQ(FEHeap_InUse().blocks, 0) << c.file;
  }
}

}  // namespace
