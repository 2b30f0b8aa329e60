// The texture budget: the class descriptor table that steers how textures
// are prepared at each texture detail level, and the DTEX allocation
// parameters (how many driver textures each texture type may hold), built
// in by level or read from a per-track ".dtx" file.  Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// One descriptor: {depth, size flags, options, 0}.
struct TexClassInfo {
  uint8_t depth;      // 16: 16-bit sources prefer 1555 and 32-bit ones steer to 16 bits
  uint8_t sizeFlags;  // kTexHalve* bits: shapes of that width are halved once
  uint8_t options;    // kTexOpt* bits
  uint8_t zero;
};

constexpr int32_t kTexLevels = 4;
constexpr int32_t kTexClasses = 6;
constexpr int32_t kTexClassFrontend = 5;  // every look-up while the frontend runs

// Size flags: the shape width each bit halves.
constexpr uint8_t kTexHalve512 = 0x01, kTexHalve256 = 0x02, kTexHalve128 = 0x04,
                  kTexHalve64 = 0x08, kTexHalve32 = 0x10;
// Options.
constexpr uint8_t kTexOptMips = 0x02;        // make mip levels
constexpr uint8_t kTexOptStoredMips = 0x04;  // halve by the shape's own stored levels; stage entry 3 = 1
constexpr uint8_t kTexOptPreload = 0x08;     // preload (no effect)
constexpr uint8_t kTexOptCopy = 0x10;        // work on a copy of the shape
constexpr uint8_t kTexOptAlpha1 = 0x20;      // 1-bit alpha for 32-bit shapes with hot-spot x 0

// The size flag that halves shapes of this width (0 for other widths).
uint8_t TexBudget_HalveBit(int32_t width);

// The texture detail level 0-3: the recommended level of the graphics
// options (GfxDefault_TextureDetail), 3 lowered to 2 when the recorded
// display depth is below 32 bits.
void TexBudget_SetDetail();
// Sets the level directly (clamped to 0-3); for the set-up and tests.
void TexBudget_SetLevel(int32_t level);
int32_t TexBudget_Level();

// The descriptor of `cls` (of class 5 while the frontend runs) at the
// current level; a class outside 0-5 reads class 5.
TexClassInfo TexBudget_ClassInfo(int32_t cls);

// At game start-up and every race start: DTEX_setpalettised(1), then the
// track's ".dtx" budget when it loads, else the built-in rows of the level
// (none at level 3).
void TexBudget_Setup(const char* trackName);
// The frontend's own twelve rows.
void TexBudget_SetupFrontend();
// The per-track budget from install path 6 + trackName + ".dtx"; false
// (nothing installed) when the file does not exist or the name is not a
// plain file name.
bool TexBudget_LoadDtx(const char* trackName);

// ---- The ".dtx" records ----------------------------------------------------------------
constexpr int32_t kDtxRecords = 11;

// The class-0 counts of records 0-10: the file's first eleven bytes; a
// shorter file's missing bytes count 0 (bytes past the eleventh are not
// read).
void TexBudget_ReadDtx(const uint8_t* data, size_t size, uint8_t counts[kDtxRecords]);

// What one record installs: two DTEX_settypeparam calls (index 0) of
// {width, format, CLUT, mips} with the mip sum, then {.., 0 mips} with the
// plain sum.
struct TexDtxParam {
  int32_t width;
  int32_t format;
  int32_t clut;
  int32_t mips;  // log2(width) - 1 when the record is mip-mapped, else 0
  int32_t mipSum;
  int32_t plainSum;
};
// The eleven records' parameters for these class-0 counts at the current
// level and frontend mode.
void TexBudget_DtxParams(const uint8_t counts[kDtxRecords], TexDtxParam out[kDtxRecords]);
