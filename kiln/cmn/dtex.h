// Dynamic textures: the library's texture manager.
//
// Every texture lives in system memory, in a pool of its own ("DTEX"), as a
// Shape-like texel block.  Textures of equal width, stored format, CLUT type
// and mip word form a texture type (at most DTEX_MAXTYPES).  Driver textures
// are handed out per type by DTEX_allocvram, in phases; a selected texture
// without one takes over the driver texture of its type's least recently
// used texture and its texels are sent again.  DTEX also picks, for each
// requested format, the best format the driver offers (DtexFormatScore).
//
// Calling order: create and settexels (any number) -> DTEX_allocvram ->
// DTEX_select per draw; DTEX_freevram before a display change and
// DTEX_allocvram after; DTEX_shutdown at the end.  Drawing thread only.
//
// Format codes: bits 0-7 the format number (0-17); bit 8: the source's alpha
// need not be kept; bits 8-11 are cleared before a code is compared or
// stored; bit 31 is a shape flag that table look-ups ignore.
#pragma once

#include <cstdint>

#include "kiln/cmn/shape.h"

constexpr int32_t DTEX_MAXTYPES = 32;
constexpr int64_t DTEX_DEFAULTSIZE = 12582912;  // 12 MB

// Texture flags.
constexpr uint32_t DTEX_TEXELS = 1;   // texels set or changed
constexpr uint32_t DTEX_CURRENT = 2;  // the driver copy is current
constexpr uint32_t DTEX_HASCLUT = 8;  // a CLUT was stored

struct DtexTexture {
  DtexTexture* next;     // in the type's list (newest first)
  int32_t type;
  DtexTexture* resnext;  // towards the least recently used
  DtexTexture* resprev;
  uint32_t handle;       // driver texture, 0 = none
  Shape* block;          // texel block (a Shape header + all mip levels)
  uint8_t* texels;
  uint8_t* clut;         // 1024 bytes, or null
  int32_t serial;
  uint32_t srcformat, srcclut;
  uint32_t flags;
  char name[8];          // NUL-padded, not terminated at 8 characters
};

struct DtexType {
  int32_t count;    // textures of the type (also the serial source)
  int32_t mip;      // mip levels in bits 0-7, stage in bits 16-23
  int32_t format;   // stored format
  int32_t clut;     // stored CLUT type
  int32_t width;    // height equals width
  int32_t bytes;    // all mip levels
  int32_t param[3]; // allocation parameters
  DtexTexture* head;
  DtexTexture* reshead;  // most recently used
  DtexTexture* restail;  // least recently used
};

struct DtexSlotInfo {
  int32_t width;
  uint32_t srcformat;
  const char* name;  // 8 bytes, not always terminated
  DtexTexture* texture;
};

struct DtexInfo {
  int32_t serial;
  Shape* block;
  uint8_t* texels;
  uint8_t* clut;  // only when a CLUT was stored
  int32_t format;
  uint32_t srcformat;
};

// Pool: size 0 only sets the default size and answers 0.
int32_t DTEX_init(int64_t size);
int32_t DTEX_initdefault();
void DTEX_shutdown();
// Raised by every DTEX_shutdown (users compare it to know their textures went).
int32_t DTEX_shutdowncount();

// Null for width 0, width != height, a width that is not a power of 2, a
// 33rd texture type (reported) or no memory.
DtexTexture* DTEX_create(int32_t width, int32_t height, uint32_t format, uint32_t clut, int32_t mip,
                         const char* name);
void DTEX_settexels(DtexTexture* texture, const void* pixels, const void* clut);
int32_t DTEX_getinfo(const DtexTexture* texture, DtexInfo* info);
void DTEX_invalidate(DtexTexture* texture);
void DTEX_destroy(DtexTexture* texture);

// Returns the last allocation phase, or -1 when already allocated.
int32_t DTEX_allocvram();
void DTEX_freevram();
int32_t DTEX_vramallocated();
// Selects a texture (values up to 16 are driver handles, passed on as they are).
void DTEX_select(DtexTexture* texture);
void DTEX_selecthandle(uint32_t handle);

void DTEX_setpalettised(int32_t on);
// Replaces a source format's zero-terminated preference list (the caller
// keeps it alive; null restores the built-in one).
void DTEX_setformatlist(int32_t format, const int32_t* list);
void DTEX_settypeparam(int32_t index, int32_t value, int32_t width, int32_t height, uint32_t format,
                       uint32_t clut, int32_t mip);
using DtexUploadHook = void (*)(const DtexSlotInfo* incoming, const DtexSlotInfo* evicted);
void DTEX_setuploadhook(DtexUploadHook hook);
int32_t DTEX_queryformat(uint32_t format);
// The chosen stored format and CLUT type for a request.
void DTEX_chooseformat(uint32_t format, uint32_t clut, int32_t* outformat, int32_t* outclut);
// Score of storing (srcformat, srcclut) as (dstformat, dstclut) under the
// bound driver: lower is better, 10000 impossible.
int32_t DtexFormatScore(uint32_t srcformat, uint32_t srcclut, uint32_t dstformat, uint32_t dstclut);

int32_t DTEX_isresident(const DtexTexture* texture);
void DTEX_demote(DtexTexture* texture);
void DTEX_enumerate(void (*fn)(const DtexSlotInfo* info, void* user), void* user);
void DTEX_printinfo();
void DTEX_checkvram();
void DTEX_preload();

// Driver-style wrappers: through DTEX after DTEX_enable, else straight to
// the driver.
void DTEX_enable();
void DTEX_disable();
uintptr_t DTEX_talloc(int32_t width, int32_t height, uint32_t format, uint32_t clut, int32_t mip);
void DTEX_tupdate(uintptr_t texture, const void* pixels, const void* clut);
void DTEX_settexture(uintptr_t texture);
void DTEX_treset();

Shape* DTEX_halveshape(const Shape* shape);

// Introspection for tests and reports.
int32_t DTEX_typecount();
const DtexType* DTEX_type(int32_t index);
int32_t DTEX_texturecount();
// Name of a texture format (0-17), "TEXTURE_NA" outside.
const char* DTEX_formatname(int32_t format);
