/*
 * Decides how many textures of each size and format the dynamic-texture pool may hold, and how
 * each texture class is prepared. One file-level value, the detail level, picks the row for both,
 * so it has to be set before a set-up or a class look-up. TexBudget_Setup tries the track's file
 * first: its bytes pass through TexBudget_ReadDtx and TexBudget_DtxParams, which move counts
 * between sizes by the halving flags of the class table. Without that file the level's built-in
 * rows are installed.
 */
#include "game/common/render/tex_budget.h"

#include <cstdio>
#include <vector>

#include "game/common/app/install_paths.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"

namespace {

int32_t gLevel = 0;

// Rows: level, then class.
constexpr TexClassInfo kClassTable[kTexLevels][kTexClasses] = {
    {{16, 0x0F, 0x20, 0}, {16, 0x07, 0x08, 0}, {16, 0x0F, 0, 0}, {16, 0x0F, 0, 0}, {16, 0, 0, 0}, {16, 0, 0, 0}},
    {{16, 0x07, 0x26, 0}, {16, 0, 0x08, 0}, {16, 0x07, 0x12, 0}, {16, 0, 0x12, 0}, {16, 0, 0x12, 0}, {16, 0, 0, 0}},
    {{16, 0, 0x26, 0}, {16, 0, 0x08, 0}, {16, 0, 0x12, 0}, {16, 0, 0x12, 0}, {16, 0, 0x12, 0}, {16, 0, 0, 0}},
    {{32, 0, 0x06, 0}, {32, 0, 0x08, 0}, {16, 0, 0, 0}, {16, 0, 0, 0}, {16, 0, 0x12, 0}, {16, 0, 0, 0}},
};

// A built-in budget row.
struct BudgetRow {
  int16_t width;
  uint8_t format;
  uint8_t mipmapped;
  // phase0 and phase1 are the counts passed to DTEX_settypeparam with index 0 and index 1. A zero
  // count makes no call; only the last four frontend rows use index 1.
  uint8_t phase0;
  uint8_t phase1;
};

const std::vector<BudgetRow> kLevelRows[3] = {
    {{128, 2, 0, 4, 0}, {16, 3, 0, 4, 0}, {16, 7, 0, 3, 0}, {32, 3, 0, 18, 0}, {32, 7, 0, 27, 0},
     {64, 3, 0, 52, 0}, {64, 7, 0, 24, 0}, {128, 3, 0, 24, 0}, {128, 7, 0, 11, 0}, {256, 3, 0, 0, 0},
     {256, 7, 0, 0, 0}},
    {{128, 2, 0, 4, 0}, {16, 3, 0, 2, 0}, {16, 7, 0, 3, 0}, {32, 3, 0, 4, 0}, {32, 7, 0, 17, 0},
     {64, 3, 0, 18, 0}, {64, 7, 0, 10, 0}, {128, 3, 0, 76, 0}, {128, 7, 0, 28, 0}, {256, 7, 0, 2, 0}},
    {{128, 2, 0, 4, 0}, {16, 3, 1, 2, 0}, {16, 7, 1, 3, 0}, {32, 3, 1, 4, 0}, {32, 7, 1, 17, 0},
     {64, 3, 1, 18, 0}, {64, 7, 1, 10, 0}, {128, 3, 1, 72, 0}, {128, 7, 1, 24, 0}, {256, 3, 1, 24, 0},
     {256, 7, 1, 4, 0}},
};

const std::vector<BudgetRow> kFrontendRows = {
    {128, 2, 0, 4, 0},  {16, 3, 0, 1, 0},    {16, 7, 0, 1, 0},    {32, 3, 0, 1, 0},
    {32, 7, 0, 1, 0},   {64, 3, 0, 1, 0},    {64, 7, 0, 1, 0},    {128, 7, 0, 1, 0},
    {256, 3, 0, 16, 32}, {256, 2, 0, 16, 32}, {256, 4, 0, 16, 32}, {256, 7, 0, 16, 32}};

// The ".dtx" table: {width, format, mip-mapped, counts of classes 0-4, base}.
// Class 0's counts come from the file; record 9's class 2 and 3 counts
// follow the level.
struct DtxRecord {
  int32_t width;
  int32_t format;
  int32_t mipmapped;
  int32_t counts[5];
  // Goes into the plain sum whatever the classes ask for.
  int32_t base;
};
constexpr DtxRecord kDtxTable[kDtxRecords] = {
    {128, 2, 0, {0, 0, 0, 0, 0}, 3},  {16, 3, 1, {0, 0, 0, 0, 0}, 0},
    {16, 7, 1, {0, 0, 0, 0, 2}, 0},   {32, 3, 1, {0, 0, 0, 0, 0}, 0},
    {32, 7, 1, {0, 3, 0, 0, 6}, 1},   {64, 3, 1, {0, 0, 0, 0, 0}, 0},
    {64, 7, 1, {0, 0, 14, 2, 6}, 2},  {128, 3, 1, {0, 0, 7, 1, 0}, 0},
    {128, 7, 1, {0, 0, 0, 0, 0}, 6},  {256, 3, 1, {0, 0, 21, 3, 0}, 0},
    {256, 7, 1, {0, 1, 0, 0, 0}, 0},
};

int32_t Log2(int32_t width) {
  int32_t n = 0;
  while (width > 1) {
    width >>= 1;
    ++n;
  }
  return n;
}

bool Frontend() { return GfxOptions_Get().frontendMode != 0; }

void InstallRows(const std::vector<BudgetRow>& rows) {
  const bool mips = GfxCaps_Get().mipmapsUsable != 0;
  for (const BudgetRow& r : rows) {
    // A mip-mapped row gets log2(width) - 1 levels below its top one: 128 gives 6, which ends at a
    // 2-texel level. Without usable mipmaps every row gets 0.
    const int32_t levels = r.mipmapped && mips ? Log2(r.width) - 1 : 0;
    const uint32_t clut = r.format == 2 ? 4 : 0;
    if (r.phase0) DTEX_settypeparam(0, r.phase0, r.width, r.width, r.format, clut, levels);
    if (r.phase1) DTEX_settypeparam(1, r.phase1, r.width, r.width, r.format, clut, levels);
  }
}

// The size flag a class tests for records of this width, and for records
// of half this width (the shapes that halve into it).
uint8_t OwnBit(int32_t width) { return width == 16 ? 0 : TexBudget_HalveBit(width); }

}  // namespace

uint8_t TexBudget_HalveBit(int32_t width) {
  switch (width) {
    case 512: return kTexHalve512;
    case 256: return kTexHalve256;
    case 128: return kTexHalve128;
    case 64: return kTexHalve64;
    case 32: return kTexHalve32;
    // Width 16 has no flag, so shapes that small are never halved.
    default: return 0;
  }
}

void TexBudget_SetDetail() {
  int32_t level = GfxDefault_TextureDetail();
  // Level 3 is the row that gives classes 0 and 1 a depth of 32, which a shallower display cannot
  // show.
  if (level == 3 && GameDisplayMode_Get().depth < 32) level = 2;
  TexBudget_SetLevel(level);
}

void TexBudget_SetLevel(int32_t level) { gLevel = level < 0 ? 0 : level > 3 ? 3 : level; }
int32_t TexBudget_Level() { return gLevel; }

TexClassInfo TexBudget_ClassInfo(int32_t cls) {
  // Class 5 has no size flags and no options at any level, so nothing is halved, copied or
  // mip-mapped while the frontend runs.
  if (Frontend() || cls < 0 || cls >= kTexClasses) cls = kTexClassFrontend;
  return kClassTable[gLevel][cls];
}

void TexBudget_Setup(const char* trackName) {
  DTEX_setpalettised(1);
  if (TexBudget_LoadDtx(trackName)) return;
  // There are built-in rows for levels 0 to 2 only, so the test also keeps the index inside the
  // array.
  if (gLevel < 3) InstallRows(kLevelRows[gLevel]);
}

void TexBudget_SetupFrontend() { InstallRows(kFrontendRows); }

void TexBudget_ReadDtx(const uint8_t* data, size_t size, uint8_t counts[kDtxRecords]) {
  for (int32_t k = 0; k < kDtxRecords; ++k)
    counts[k] = data != nullptr && static_cast<size_t>(k) < size ? data[k] : 0;
}

void TexBudget_DtxParams(const uint8_t fileCounts[kDtxRecords], TexDtxParam out[kDtxRecords]) {
  // The sums are worked out on a local copy, because the file's counts and the two level-dependent
  // ones are written into it.
  DtxRecord table[kDtxRecords];
  for (int32_t k = 0; k < kDtxRecords; ++k) table[k] = kDtxTable[k];
  // These counts must be settled before the sums below, since record 7 reads record 9's counts
  // when a class halves 256-wide shapes.
  const bool halve2 = TexBudget_ClassInfo(2).sizeFlags & kTexHalve256;
  const bool halve3 = TexBudget_ClassInfo(3).sizeFlags & kTexHalve256;
  table[9].counts[2] = halve2 ? 14 : 21;
  table[9].counts[3] = halve3 ? 2 : 3;
  for (int32_t k = 0; k < kDtxRecords; ++k) table[k].counts[0] = fileCounts[k];

  for (int32_t k = 0; k < kDtxRecords; ++k) {
    const DtxRecord& r = table[k];
    int32_t mipSum = 0, plainSum = r.base;
    // Record 0 takes no class counts, so its plain sum is its base, 3, whatever the file's first
    // byte holds.
    if (k >= 1) {
      const uint8_t own = OwnBit(r.width);
      // A halved shape needs a slot in the record of half its width. At level 1 class 2 halves
      // both 256 and 128: record 7 (128 wide) leaves out its own 7, which go to record 5, and
      // takes record 9's 14. Class 3 halves nothing there and adds 1, so record 7's mip sum is the
      // file's count 9 plus 15.
      const uint8_t twice = TexBudget_HalveBit(r.width * 2);
      for (int32_t i = 0; i < 5; ++i) {
        const TexClassInfo d = TexBudget_ClassInfo(i);
        // A class that makes mip levels draws on the mip-mapped allocation of the record; the
        // others share the plain one with the base.
        int32_t& sum = (d.options & kTexOptMips) && r.mipmapped ? mipSum : plainSum;
        if (!(own && (d.sizeFlags & own))) sum += r.counts[i];
        // Shapes twice this wide that the class halves land here too; they
        // are of the same format two records on.
        if (twice && (d.sizeFlags & twice) && k + 2 < kDtxRecords) sum += table[k + 2].counts[i];
      }
    }
    out[k] = TexDtxParam{r.width, r.format, r.format == 2 ? 4 : 0, r.mipmapped ? Log2(r.width) - 1 : 0,
                         mipSum, plainSum};
  }
}

bool TexBudget_LoadDtx(const char* trackName) {
  if (trackName == nullptr || trackName[0] == '\0') return false;
  if (!DataPath_PlainName(trackName)) {
    KILN_ERROR("TexBudget_LoadDtx - track name '%.64s' is not a plain file name\n", trackName);
    return false;
  }
  const char* folder = InstallPaths_Get(6);
  char path[2048];
  std::snprintf(path, sizeof path, "%s%s.dtx", folder ? folder : "", trackName);
  // The file system may not be up yet when the budget is read, so it is started here before the
  // file is looked for.
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  if (!DataPath_FileExists(path)) return false;
  // Only the first eleven bytes are read; a shorter file gives fewer.
  uint8_t bytes[kDtxRecords] = {};
  // A failed read gives no bytes and so zero class-0 counts; the table's own counts are still
  // installed and the result is true.
  const int64_t got = DataPath_LoadFileAt(path, bytes, kDtxRecords);
  uint8_t counts[kDtxRecords];
  TexBudget_ReadDtx(bytes, got > 0 ? static_cast<size_t>(got) : 0, counts);
  TexDtxParam params[kDtxRecords];
  TexBudget_DtxParams(counts, params);
  // Unlike the built-in rows, zero sums are passed on too, so each record sets both of its types.
  // Record 0 has no mips, so its two calls differ only in the count: 0, then 3.
  for (const TexDtxParam& p : params) {
    DTEX_settypeparam(0, p.mipSum, p.width, p.width, static_cast<uint32_t>(p.format),
                      static_cast<uint32_t>(p.clut), p.mips);
    DTEX_settypeparam(0, p.plainSum, p.width, p.width, static_cast<uint32_t>(p.format),
                      static_cast<uint32_t>(p.clut), 0);
  }
  return true;
}
