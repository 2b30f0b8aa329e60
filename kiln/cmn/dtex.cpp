// Dynamic textures: pool, types, format choice, allocation phases and the
// least-recently-used hand-over of driver textures.
#include "kiln/cmn/dtex.h"

#include <cstdio>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/print.h"
#include "kiln/cmn/driver_backend.h"

namespace {

// One row per format number. bits is the stored size of a texel and need not equal the channel
// sum: format 8 lists 4 alpha bits but stores 8, and format 12 stores 4 bits for channels of 5, 6
// and 5.
struct FormatInfo {
  const char* name;
  int32_t a, r, g, b, bits;
};
constexpr FormatInfo kFormats[18] = {
    {"TEXTURE_NA", 0, 0, 0, 0, 0},          {"TEXTURE_INDEX_4", 0, 0, 0, 0, 4},
    {"TEXTURE_INDEX_8", 0, 0, 0, 0, 8},     {"TEXTURE_ARGB_1555", 1, 5, 5, 5, 16},
    {"TEXTURE_RGB_565", 0, 5, 6, 5, 16},    {"TEXTURE_RGB_888", 0, 8, 8, 8, 24},
    {"TEXTURE_ARGB_8888", 8, 8, 8, 8, 32},  {"TEXTURE_ARGB_4444", 4, 4, 4, 4, 16},
    {"TEXTURE_ALPHAINTENSITY_44", 4, 0, 0, 0, 8}, {"TEXTURE_ALPHAINDEX_88", 8, 0, 0, 0, 16},
    {"TEXTURE_YUV_8888", 0, 5, 6, 5, 16},   {"TEXTURE_RGB_555", 0, 5, 5, 5, 16},
    {"TEXTURE_TEX_565", 0, 5, 6, 5, 4},     {"TEXTURE_TEX_4565", 4, 5, 6, 5, 8},
    {"TEXTURE_MPEG_555", 0, 5, 5, 5, 16},   {"TEXTURE_MPEG_888", 0, 8, 8, 8, 24},
    {"TEXTURE_MPEG_4888", 4, 8, 8, 8, 28},  {"TEXTURE_MPEG_8888", 8, 8, 8, 8, 32}};
// Alpha bits of the CLUT types 0-8.
constexpr int32_t kClutAlpha[9] = {0, 0, 0, 0, 8, 4, 1, 0, 0};

// Preference lists (zero-terminated).
int32_t g_list2[] = {2, 7, 6, 3, 4, 11, 5, 0};
const int32_t kList1[] = {1, 2, 7, 6, 3, 4, 11, 5, 0};
const int32_t kList3[] = {3, 7, 6, 11, 4, 5, 0};
const int32_t kList4[] = {4, 11, 3, 5, 7, 6, 0};
const int32_t kList5[] = {5, 4, 11, 3, 7, 6, 0};
const int32_t kList6[] = {6, 7, 3, 5, 4, 11, 0};
const int32_t kList7[] = {7, 6, 3, 4, 11, 5, 0};
const int32_t kList8[] = {8, 7, 6, 3, 4, 11, 5, 0};
const int32_t kList9[] = {9, 7, 6, 3, 4, 11, 5, 0};
const int32_t kList11[] = {11, 3, 4, 5, 7, 6, 0};
const int32_t kList12[] = {12, 4, 11, 3, 5, 7, 6, 0};
const int32_t kList13[] = {13, 7, 6, 3, 4, 11, 5, 0};
const int32_t kList14[] = {14, 0}, kList15[] = {15, 0}, kList16[] = {16, 0}, kList17[] = {17, 0};
const int32_t kEmpty[] = {0};
// Indexed by source format number; the place of a stored format in the list is its base score. The
// empty lists of 0 and 10 give the not-found score of 20 for every destination.
const int32_t* const kDefaultLists[18] = {kEmpty, kList1, g_list2, kList3, kList4, kList5, kList6, kList7, kList8,
                                          kList9, kEmpty, kList11, kList12, kList13, kList14, kList15, kList16, kList17};
const int32_t* g_lists[18];
bool g_listsset = false;

// Rows are source CLUT types, best match first. Rows 0 and 7 are empty, so position answers 20 for
// them. Row 8 names seven types, and its eighth element is zero by initialisation, which ends the
// row.
const int32_t kClutLists[9][8] = {{0},
                                  {1, 2, 6, 3, 5, 4, 0},
                                  {2, 1, 6, 3, 5, 4, 0},
                                  {3, 4, 2, 1, 6, 5, 0},
                                  {4, 5, 6, 3, 2, 1, 0},
                                  {5, 4, 6, 2, 1, 3, 0},
                                  {6, 5, 4, 1, 2, 3, 0},
                                  {0},
                                  {8, 2, 1, 6, 3, 5, 4}};

// DTEX_shutdown resets the pool, types, textures and selection; the size, the hook and the wrapper
// switch outlive it.
struct State {
  void* memory = nullptr;
  size_t memsize = 0;
  // -1 means no pool. A valid id stays below 16, because pool_alloc puts the 0x10 flag right
  // beside it.
  int32_t pool = -1;
  // Where DTEX_initdefault starts. A successful DTEX_init stores its size here, so a size reached
  // by shrinking is the starting point next time.
  int64_t size = DTEX_DEFAULTSIZE;
  int32_t types = 0;
  int32_t textures = 0;
  bool allocated = false;
  bool wrappers = false;
  DtexUploadHook hook = nullptr;
  // A driver handle or a texture address, whichever was selected last. DTEX_destroy clears it when
  // it names the texture being freed.
  uintptr_t current = 0;
  // Refreshed by about(). format_word and clut_word read this field without fetching, so about()
  // has to run before them.
  const QuarryDescription* about = nullptr;
  int32_t shutdowns = 0;
  DtexType type[DTEX_MAXTYPES] = {};
};
State g;

const int32_t* const* lists() {
  if (!g_listsset) {
    for (int i = 0; i < 18; ++i) g_lists[i] = kDefaultLists[i];
    g_listsset = true;
  }
  return g_lists;
}

bool palettised(uint32_t code) { return code == 1 || code == 2 || code == 9; }
int32_t number(uint32_t code) { return static_cast<int32_t>(code & 0xFF); }
int32_t format_alpha(uint32_t code) { return number(code) < 18 ? kFormats[number(code)].a : 0; }
int32_t format_bits(int32_t f) { return f >= 0 && f < 18 ? kFormats[f].bits : 0; }

// The bound driver's description, fetched on every use: a kept copy would
// point into a driver library that may have been closed since.
const QuarryDescription* about() { return g.about = QUARRY_about(); }

// Flag word of a format / CLUT type in the description (0 outside).
uint32_t format_word(int32_t f) {
  const QuarryDescription* d = g.about;
  // Numbers start at 1 and the count itself is still valid: with a count of 3 the formats are 1, 2
  // and 3.
  if (!d || !d->texture_formats || f < 1 || f > d->texture_format_count) return 0;
  return d->texture_formats[f];
}
uint32_t clut_word(int32_t c) {
  const QuarryDescription* d = g.about;
  if (!d || !d->clut_types || c < 1 || c > d->clut_type_count) return 0;
  return d->clut_types[c];
}

// Index of the value in a zero-terminated list, used as a penalty: 0 is the best match and 20
// means absent or no list. The limit bounds the scan should the terminator be missing.
int32_t position(const int32_t* list, int32_t value, int32_t limit = 32) {
  if (!list) return 20;
  for (int32_t i = 0; i < limit && list[i]; ++i)
    if (list[i] == value) return i;
  return 20;
}

// Bytes of the top level plus the number of smaller levels in bits 0-7 of mip, each a quarter of
// the one before. Width 256 in format 3 (16 bits) with 2 levels: 131072 + 32768 + 8192 = 172032.
// The division truncates, so a top level of 8 bytes goes on with 2 and then 0.
int32_t type_bytes(int32_t width, int32_t format, int32_t mip) {
  int64_t level = int64_t{width} * width * format_bits(format) / 8;
  int64_t total = level;
  for (int32_t n = mip & 0xFF; n > 0; --n) {
    level /= 4;
    total += level;
  }
  return static_cast<int32_t>(total);
}

uint32_t driver_tfree(uint32_t handle) {
  QuarryEntries& q = QUARRY_entries();
  return q.tfree && handle ? static_cast<uint32_t>(q.tfree(handle)) : 0;
}

// Each end is patched by the neighbour if there is one, else by the list's head or tail pointer. A
// texture outside the list, with null links, changes nothing.
void res_unlink(DtexType& t, DtexTexture* x) {
  if (x->resprev) x->resprev->resnext = x->resnext;
  else if (t.reshead == x) t.reshead = x->resnext;
  if (x->resnext) x->resnext->resprev = x->resprev;
  else if (t.restail == x) t.restail = x->resprev;
  x->resnext = x->resprev = nullptr;
}
void res_pushhead(DtexType& t, DtexTexture* x) {
  x->resprev = nullptr;
  x->resnext = t.reshead;
  if (t.reshead) t.reshead->resprev = x;
  t.reshead = x;
  if (!t.restail) t.restail = x;
}
bool res_member(const DtexType& t, const DtexTexture* x) {
  for (const DtexTexture* r = t.reshead; r; r = r->resnext)
    if (r == x) return true;
  return false;
}

// The name points into the texture itself, so the result is good only as long as the texture
// lives.
DtexSlotInfo slot(DtexTexture* x) {
  return DtexSlotInfo{g.type[x->type].width, x->srcformat, x->name, x};
}

// True while the pool table still names our pool under its id: the memory's
// shutdown empties the table (and a later pool may take the id) without
// telling us.
bool pool_ours() {
  // Tests the address of the name, not its text: a pool of ours has its name stored inside our own
  // pages, so a name elsewhere belongs to another pool that now holds the id.
  const char* name = g.pool >= 0 ? MEM_poolname(g.pool) : nullptr;
  const char* start = static_cast<const char*>(g.memory);
  return name && start && name >= start && name < start + g.memsize;
}

void* pool_alloc(const char* name, int64_t size, bool top) {
  // A pool the memory's shutdown took away: its textures went with it, and
  // a new pool is made on our own pages.
  if (g.pool >= 0 && !pool_ours()) DTEX_shutdown();
  if (g.pool < 0 && !DTEX_initdefault()) return nullptr;
  // The pool id fills the low four bits and the flag sits above them: id 5 with top set gives
  // 0x15.
  return MEM_alloc(name, size, static_cast<uint32_t>(g.pool) | (top ? 0x10u : 0u));
}

// Finds or makes the type; -1 when 32 are in use (reported).
int32_t find_type(int32_t width, int32_t format, int32_t clut, int32_t mip) {
  // The whole mip word is compared, so two textures that differ only in the stage bits get
  // separate types. An index stays valid until DTEX_shutdown, as types are not removed one by one;
  // textures rely on that by storing it.
  for (int32_t i = 0; i < g.types; ++i) {
    const DtexType& t = g.type[i];
    if (t.width == width && t.format == format && t.clut == clut && t.mip == mip) return i;
  }
  if (g.types >= DTEX_MAXTYPES) {
    PRINT_printf(6,
                 "[DTEXTURE] dtexture Error too many different texture types used\n Try using more textures of the "
                 "same width/mipmap levels/ pixel format\n");
    KILN_ERROR("DTEX_create - too many different texture types (%d): width %d format %d clut %d mip 0x%x\n",
               DTEX_MAXTYPES, width, format, clut, mip);
    return -1;
  }
  // The reset leaves all three allocation parameters at 0, so phases 0-2 of DTEX_allocvram add
  // nothing for this type until DTEX_settypeparam sets them.
  DtexType& t = g.type[g.types];
  t = DtexType{};
  t.width = width;
  t.format = format;
  t.clut = clut;
  t.mip = mip;
  t.bytes = type_bytes(width, format, mip);
  return g.types++;
}

// Sends a texture to a new driver texture; false when the driver refuses.
bool upload(DtexTexture* x) {
  if (x->handle) {
    // Already resident: a second driver texture would leak and the texture
    // would be linked twice.
    KILN_ERROR("[DTEX] Error - trying to upload a texture thats already uploaded.\n Texture %.8s.\n", x->name);
    return true;
  }
  DtexType& t = g.type[x->type];
  QuarryEntries& q = QUARRY_entries();
  // A driver without talloc counts as a refusal, just like a returned handle of 0.
  const uint32_t h = q.talloc ? q.talloc(t.width, t.width, t.format, t.clut, t.mip) : 0;
  if (!h) return false;
  x->handle = h;
  if (g.hook) {
    const DtexSlotInfo in = slot(x);
    g.hook(&in, nullptr);
  }
  // Sent whatever DTEX_CURRENT says, because the driver texture is new. DTEX_freevram can
  // therefore leave that flag set.
  if (q.tupdate) q.tupdate(h, x->texels, (x->flags & DTEX_HASCLUT) ? x->clut : nullptr);
  x->flags |= DTEX_CURRENT;
  res_pushhead(t, x);
  return true;
}

// Makes a texture resident, most recently used and up to date. A resident one only moves to the
// head of its type's list; another takes the handle of the tail. Texels are sent only when
// DTEX_CURRENT is clear, so selecting an unchanged resident texture costs no upload.
void touch(DtexTexture* x) {
  if (!x || !g.allocated) return;
  DtexType& t = g.type[x->type];
  if (x->handle) {
    if (t.reshead != x) {
      res_unlink(t, x);
      res_pushhead(t, x);
    }
  } else {
    DtexTexture* tail = t.restail;
    // Nothing of this type is resident, so there is no handle to take over. The texture keeps
    // handle 0, and DTEX_select then passes 0 to the driver.
    if (!tail) return;
    // The hook runs before the handle moves, so it still sees the outgoing texture as resident and
    // the incoming one as not.
    if (g.hook) {
      const DtexSlotInfo in = slot(x), out = slot(tail);
      g.hook(&in, &out);
    }
    x->handle = tail->handle;
    tail->handle = 0;
    res_unlink(t, tail);
    res_pushhead(t, x);
    // The driver texture still holds the texels of the old tail, so a full update must follow. The
    // tail may keep its own flag: it is cleared here when that texture takes over a handle again.
    x->flags &= ~DTEX_CURRENT;
  }
  if (!(x->flags & DTEX_CURRENT)) {
    QuarryEntries& q = QUARRY_entries();
    // Nothing stays selected while the texels are replaced; DTEX_select sets the texture again
    // after this returns.
    if (q.settexture) q.settexture(0);
    if (q.tupdate) q.tupdate(x->handle, x->texels, (x->flags & DTEX_HASCLUT) ? x->clut : nullptr);
    x->flags |= DTEX_CURRENT;
  }
}

}  // namespace

// ---- Pool ----------------------------------------------------------------------

int32_t DTEX_init(int64_t size) {
  if (size == 0) {
    g.size = DTEX_DEFAULTSIZE;
    return 0;
  }
  if (size < 0) return 0;
  // The old pool goes before the new pages are requested. A failure further down therefore leaves
  // no pool and no textures, and the shutdown count has risen all the same.
  DTEX_shutdown();
  size_t bytes = static_cast<size_t>(size);
  // The size is passed by address and the value after the call is kept in memsize, which pool_ours
  // uses as the extent of our pages.
  void* mem = MEM_pagealloc(&bytes);
  if (!mem) return 0;
  const int32_t id = MEM_freepoolid();
  // An id of 16 or more would run into the 0x10 flag in pool_alloc, so it is turned down like a
  // failed pool creation and the pages go back.
  if (id >= 16 || MEM_createpool(id, "DTEX", mem, bytes, 64, 64, 0, 0, 0, 0, 0, 0) == 0) {
    MEM_pagefree(mem);
    return 0;
  }
  g.memory = mem;
  g.memsize = bytes;
  g.pool = id;
  g.size = size;
  return 1;
}

// Retries with 256 KB less each time and gives up once a size of 512 KB or below has failed. From
// the default the tries are 12 MB, 11.75 MB and so on down to 512 KB; a starting size under 512 KB
// gets a single try.
int32_t DTEX_initdefault() {
  int64_t size = g.size > 0 ? g.size : DTEX_DEFAULTSIZE;
  for (;;) {
    if (DTEX_init(size)) return 1;
    if (size <= 512 * 1024) return 0;
    size -= 256 * 1024;
  }
}

int32_t DTEX_shutdowncount() { return g.shutdowns; }

// Textures are not freed one by one; they vanish with the pages, so every DtexTexture pointer is
// dead afterwards. DTEX_freevram has to come first, because it walks texture structs that live in
// those pages.
void DTEX_shutdown() {
  DTEX_freevram();
  ++g.shutdowns;
  for (int32_t i = 0; i < g.types; ++i) g.type[i] = DtexType{};
  if (g.pool >= 0) {
    // Another module's pool may hold the id now: only ours is destroyed.
    if (pool_ours()) MEM_destroypool(g.pool);
    // The pages are ours whether or not the pool table still knows the pool, so they are released
    // in both cases.
    MEM_pagefree(g.memory);
  }
  g.pool = -1;
  g.memory = nullptr;
  g.memsize = 0;
  g.types = g.textures = 0;
  g.allocated = false;
  g.current = 0;
}

// ---- Formats ---------------------------------------------------------------------

const char* DTEX_formatname(int32_t f) { return f >= 0 && f < 18 ? kFormats[f].name : kFormats[0].name; }

// Adds up penalties: the place in the source's preference list, 20 for lost alpha, 20 for a format
// the driver does not prefer, 10 for expanding a palettised source, and the same kind of penalties
// for the CLUT when both sides are palettised. Bit 8 of a source code must be read before bits
// 8-11 are masked off.
int32_t DtexFormatScore(uint32_t sf, uint32_t sc, uint32_t df, uint32_t dc) {
  about();
  const bool keepalpha = !(sf & 0x100), keepclutalpha = !(sc & 0x100);
  sf &= ~0xF00u;
  sc &= ~0xF00u;
  df &= ~0xF00u;
  dc &= ~0xF00u;
  const bool sp = palettised(sf), dp = palettised(df);
  // Impossible pairs: a direct-colour source cannot become palettised, and a palettised side needs
  // a CLUT type.
  if (!sp && dp) return 10000;
  if (sp && sc == 0) return 10000;
  if (sp && dp && dc == 0) return 10000;
  const int32_t src = number(sf), dst = number(df);
  int32_t score = src < 18 ? position(lists()[src], dst) : 20;
  // Format 6 stored as 4, with 4 preferred by the driver: place 4 in kList6 plus 20 for the lost
  // alpha makes 24. With bit 8 set in the source code the alpha is not charged and the score is 4.
  if (format_alpha(sf) && keepalpha && (format_alpha(df) == 0 || (format_word(dst) & QUARRY_FORMAT_NOALPHA)))
    score += 20;
  if (!(format_word(dst) & QUARRY_FORMAT_PREFERRED)) score += 20;
  // Format 2 with a CLUT stored as 7, preferred by the driver: place 1 in g_list2 plus 10 makes
  // 11. The CLUT has no counterpart in the result, so its penalties are skipped.
  if (sp && !dp) return score + 10;
  if (!sp) return score;
  const int32_t scn = number(sc), dcn = number(dc);
  score += scn < 9 ? position(kClutLists[scn], dcn, 8) : 20;
  const int32_t salpha = scn < 9 ? kClutAlpha[scn] : 0, dalpha = dcn < 9 ? kClutAlpha[dcn] : 0;
  if (salpha && keepclutalpha && (dalpha == 0 || (clut_word(dcn) & QUARRY_FORMAT_NOALPHA))) score += 20;
  if (!(clut_word(dcn) & QUARRY_FORMAT_PREFERRED)) score += 20;
  return score;
}

void DTEX_chooseformat(uint32_t format, uint32_t clut, int32_t* outformat, int32_t* outclut) {
  *outformat = 0;
  *outclut = 0;
  // Format 0, a missing driver or no possible pair leaves both results at 0.
  if ((format & 0xFF) == 0) return;
  const QuarryDescription* d = about();
  if (!d) return;
  // Starting at the impossible score keeps impossible pairs from being chosen. The strict
  // comparison below lets the lowest format number, then the lowest CLUT type, win a tie.
  int32_t best = 10000;
  // The caps match the tables here, which end at format 17 and CLUT type 8, even if the driver
  // describes more.
  const int32_t nf = d->texture_format_count < 17 ? d->texture_format_count : 17;
  const int32_t nc = d->clut_type_count < 8 ? d->clut_type_count : 8;
  for (int32_t i = 1; i <= nf; ++i) {
    if (!format_word(i)) continue;
    const bool pal = palettised(static_cast<uint32_t>(i));
    // A palettised format is tried with every CLUT type the driver offers; the others run once,
    // with type 0.
    for (int32_t j = pal ? 1 : 0; j <= (pal ? nc : 0); ++j) {
      if (pal && !clut_word(j)) continue;
      const int32_t s = DtexFormatScore(format, clut, static_cast<uint32_t>(i), static_cast<uint32_t>(j));
      if (s < best) {
        best = s;
        *outformat = i;
        *outclut = j;
      }
    }
  }
}

// Asks with CLUT type 0, which is impossible for a palettised source, so formats 1, 2 and 9 answer
// 0 here.
int32_t DTEX_queryformat(uint32_t format) {
  int32_t f, c;
  DTEX_chooseformat(format, 0, &f, &c);
  return f;
}

// Changes the first choice for source format 2. When off, format 4 takes place 0 and format 2 is
// no longer listed, scoring 20. It has no effect while DTEX_setformatlist has another list in
// place for format 2, and textures already created keep their format.
void DTEX_setpalettised(int32_t on) { g_list2[0] = on ? 2 : 4; }

void DTEX_setformatlist(int32_t format, const int32_t* list) {
  if (format < 0 || format >= 18) return;
  // Forces the first fill now; otherwise a later first use would overwrite the list set below with
  // the default.
  lists();
  g_lists[format] = list ? list : kDefaultLists[format];
}

// ---- Textures ----------------------------------------------------------------------

DtexTexture* DTEX_create(int32_t width, int32_t height, uint32_t format, uint32_t clut, int32_t mip,
                         const char* name) {
  about();
  if (width <= 0 || width != height || (width & (width - 1)) || width > 4096) return nullptr;
  // This allocation must precede find_type: it may shut down and rebuild the pool, which empties
  // the type table. By the time the texel block is requested the pool exists, so the type index
  // holds.
  auto* x = static_cast<DtexTexture*>(pool_alloc(name, sizeof(DtexTexture), true));
  if (!x) return nullptr;
  std::memset(x, 0, sizeof *x);
  for (int i = 0; i < 8 && name && name[i]; ++i) x->name[i] = name[i];
  x->srcformat = format;
  x->srcclut = clut;
  int32_t f, c;
  DTEX_chooseformat(format, clut, &f, &c);
  const int32_t ti = find_type(width, f, c, mip);
  if (ti < 0) {
    MEM_free(x);
    return nullptr;
  }
  DtexType& t = g.type[ti];
  x->type = ti;
  x->block = static_cast<Shape*>(pool_alloc(name, int64_t{t.bytes} + 19, false));
  if (!x->block) {
    MEM_free(x);
    return nullptr;
  }
  SHAPE_setheader(x->block, TEXTURE_toshapetype(f), width, height);
  SHAPE_wr32(SHAPE_bytes(x->block) + 12, static_cast<uint32_t>(mip & 15) << 28);  // bits 13 and 15 start at 0
  x->texels = SHAPE_pixels(x->block);
  if (t.format == 1 || t.format == 2) {
    x->clut = static_cast<uint8_t*>(pool_alloc(name, 1024, false));
    if (!x->clut) {
      MEM_free(x->block);
      MEM_free(x);
      return nullptr;
    }
    std::memset(x->clut, 0, 1024);
  }
  // Linked in only after every allocation has succeeded, so the failure paths above have no list
  // to repair.
  x->next = t.head;
  t.head = x;
  x->serial = t.count;
  ++t.count;
  ++g.textures;
  return x;
}

void DTEX_settexels(DtexTexture* x, const void* pixels, const void* clut) {
  if (!x) return;
  const DtexType& t = g.type[x->type];
  if (pixels) {
    const int32_t bits = format_bits(t.format);
    // Texels over all mip levels, from the byte total: 172032 bytes at 16 bits give 86016, which
    // is 65536 + 16384 + 4096.
    const int32_t count = bits ? static_cast<int32_t>(int64_t{t.bytes} * 8 / bits) : 0;
    const uint32_t sf = x->srcformat & 0xFF, sc = x->srcclut & 0xFF;
    int32_t ok = 0;
    if (count > 0 && (sf != static_cast<uint32_t>(t.format) || sc != static_cast<uint32_t>(t.clut)))
      ok = TEXTURE_converttype(static_cast<int32_t>(sf), static_cast<int32_t>(sc), t.format, t.clut, pixels, x->texels,
                               clut, x->clut, count);
    if (!ok) {
      // Widens 4-bit alpha and 4-bit intensity to 4444 when the converter did not handle the pair.
      // The byte moves up to fill alpha and red, and the intensity nibble times 17 fills green and
      // blue: 0xA5 becomes 0xA555.
      if (sf == 8 && t.format == 7) {
        const auto* in = static_cast<const uint8_t*>(pixels);
        for (int32_t i = 0; i < count; ++i) SHAPE_wr16(x->texels + 2 * i, in[i] * 256 + (in[i] & 15) * 17);
      } else if (sf == static_cast<uint32_t>(t.format) && sc == static_cast<uint32_t>(t.clut)) {
        std::memcpy(x->texels, pixels, static_cast<size_t>(t.bytes));
        if (clut && x->clut) std::memcpy(x->clut, clut, 1024);
      }
    }
    if (clut && x->clut) x->flags |= DTEX_HASCLUT;
  }
  x->flags |= DTEX_TEXELS;
  x->flags &= ~DTEX_CURRENT;
}

// Hands out pointers into the texture, not copies. After writing through texels, call
// DTEX_invalidate so that the next selection sends them.
int32_t DTEX_getinfo(const DtexTexture* x, DtexInfo* info) {
  if (!x || !info) return 0;
  info->serial = x->serial;
  info->block = x->block;
  info->texels = x->texels;
  info->clut = (x->flags & DTEX_HASCLUT) ? x->clut : nullptr;
  info->format = g.type[x->type].format;
  info->srcformat = x->srcformat;
  return 1;
}

// Makes no driver call; the texels go out when touch next sees the texture.
void DTEX_invalidate(DtexTexture* x) {
  if (!x) return;
  x->flags |= DTEX_TEXELS;
  x->flags &= ~DTEX_CURRENT;
}

// Expects a live pointer, since the type is read from the texture before the list is searched;
// pointers from before a DTEX_shutdown must not come here.
void DTEX_destroy(DtexTexture* x) {
  if (!x || x->type < 0 || x->type >= g.types) return;
  DtexType& t = g.type[x->type];
  // link addresses the pointer that leads to x, so the head and an inner texture are unlinked by
  // the same assignment.
  DtexTexture** link = &t.head;
  while (*link && *link != x) link = &(*link)->next;
  if (!*link) {
    KILN_ERROR("DTEX - DTEX_destroy error, texture not in list\n");
    return;
  }
  *link = x->next;
  // A resident texture leaves the residency list (and the selection) first;
  // its driver texture goes back to the driver.
  if (res_member(t, x)) res_unlink(t, x);
  if (g.current == reinterpret_cast<uintptr_t>(x)) g.current = 0;
  // The handle is given up, not passed to a waiting texture, so the type has one driver texture
  // fewer until the next DTEX_allocvram.
  if (x->handle) driver_tfree(x->handle);
  --t.count;
  --g.textures;
  MEM_free(x->block);
  MEM_free(x->clut);
  MEM_free(x);
}

// ---- Video memory ------------------------------------------------------------------

int32_t DTEX_vramallocated() { return g.allocated ? 1 : 0; }

// Deals out driver textures in rounds, at most one per type and pass, so that no type fills video
// memory before the others have had a turn. Phase -1 gives each type one, phases 0-2 give up to
// param[phase] more, and later phases one more each until every type is finished or refused.
// Returns -1 also when there are no textures or every first upload is refused.
int32_t DTEX_allocvram() {
  if (g.allocated) return -1;
  const int32_t n = g.types;
  DtexTexture* cursor[DTEX_MAXTYPES];
  bool done[DTEX_MAXTYPES];
  int32_t remaining = 0;
  for (int32_t i = 0; i < n; ++i) {
    cursor[i] = g.type[i].head;
    done[i] = cursor[i] == nullptr;
    if (!done[i]) ++remaining;
  }
  int32_t phase = -1, pass = 0, refusals = 0;
  while (remaining > 0) {
    bool acted = false;
    for (int32_t i = 0; i < n; ++i) {
      if (done[i]) continue;
      if (!cursor[i]) {
        done[i] = true;
        --remaining;
        continue;
      }
      // One type with 5 textures and parameters 2, 0, 0: phase -1 uploads one, phase 0 two, phases
      // 1 and 2 none, phases 3 and 4 one each. The pass that finds the list finished still
      // advances the phase, so the result is 5.
      const int32_t limit = (phase >= 0 && phase <= 2) ? g.type[i].param[phase] : 1;
      if (limit > pass) {
        acted = true;
        if (upload(cursor[i])) {
          cursor[i] = cursor[i]->next;
        } else {
          ++refusals;
          // A refusal ends the type for this run. Its remaining textures have no handle and share
          // the driver textures already dealt out, through touch.
          done[i] = true;
          --remaining;
        }
      }
    }
    ++pass;
    // A pass without any upload attempt means each type has used up its limit or its textures, so
    // the next phase starts counting from pass 0.
    if (!acted) {
      pass = 0;
      ++phase;
    }
  }
  g.allocated = true;
  // A type is refused at most once, so this holds only when every type was refused. Only those
  // whose first texture got nothing are reported.
  if (n > 0 && refusals >= n)
    for (int32_t i = 0; i < n; ++i)
      if (g.type[i].head && !g.type[i].head->handle) KILN_ERROR("D3D Error - Not enough texture memory.\n");
  return phase;
}

// treset drops the driver textures in one call, so handles are just forgotten, not freed singly.
// Textures, texels and types stay, ready for another DTEX_allocvram.
void DTEX_freevram() {
  if (!g.allocated) return;
  QuarryEntries& q = QUARRY_entries();
  if (q.treset) q.treset();
  for (int32_t i = 0; i < g.types; ++i) {
    DtexType& t = g.type[i];
    t.reshead = t.restail = nullptr;
    for (DtexTexture* x = t.head; x; x = x->next) {
      x->handle = 0;
      x->resnext = x->resprev = nullptr;
    }
  }
  g.allocated = false;
  g.current = 0;
}

void DTEX_selecthandle(uint32_t handle) {
  QuarryEntries& q = QUARRY_entries();
  if (q.settexture) q.settexture(handle);
  g.current = handle;
}

// Small values, null included, are passed on as driver handles. Before allocation the driver gets
// 0, because no texture has a handle yet.
void DTEX_select(DtexTexture* x) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(x);
  if (v <= QUARRY_SMALL_HANDLES) {
    DTEX_selecthandle(static_cast<uint32_t>(v));
    return;
  }
  QuarryEntries& q = QUARRY_entries();
  if (!g.allocated) {
    if (q.settexture) q.settexture(0);
    return;
  }
  touch(x);
  if (q.settexture) q.settexture(x->handle);
  g.current = v;
}

int32_t DTEX_isresident(const DtexTexture* x) { return x && x->handle ? 1 : 0; }

// Moves a resident texture to the tail, making it the next to give up its driver texture. With the
// order A, B, C, demoting A gives B, C, A. No driver call is made, so the selection is unaffected.
void DTEX_demote(DtexTexture* x) {
  if (!x || !x->handle) return;
  DtexType& t = g.type[x->type];
  if (t.restail == x || !res_member(t, x)) return;
  res_unlink(t, x);
  x->resprev = t.restail;
  x->resnext = nullptr;
  if (t.restail) t.restail->resnext = x;
  t.restail = x;
  if (!t.reshead) t.reshead = x;
}

void DTEX_settypeparam(int32_t index, int32_t value, int32_t width, int32_t height, uint32_t format, uint32_t clut,
                       int32_t mip) {
  if (index < 0 || index > 2 || width <= 0 || width != height || (width & (width - 1))) return;
  int32_t f, c;
  // Goes through the same format choice as DTEX_create, so the same request reaches the same type,
  // which is made here if no texture has used it yet. DTEX_shutdown, which DTEX_init runs too,
  // discards the parameters.
  DTEX_chooseformat(format, clut, &f, &c);
  const int32_t ti = find_type(width, f, c, mip);
  if (ti >= 0) g.type[ti].param[index] = value;
}

void DTEX_setuploadhook(DtexUploadHook hook) { g.hook = hook; }

// Per type, reports the textures without a driver texture first, then the resident ones from least
// to most recently used. The links are read after fn returns, so fn must not destroy, select or
// demote textures, and the info it gets lasts only for the call.
void DTEX_enumerate(void (*fn)(const DtexSlotInfo*, void*), void* user) {
  if (!fn) return;
  for (int32_t i = 0; i < g.types; ++i) {
    for (DtexTexture* x = g.type[i].head; x; x = x->next)
      if (!x->handle) {
        const DtexSlotInfo s = slot(x);
        fn(&s, user);
      }
    for (DtexTexture* x = g.type[i].restail; x; x = x->resprev) {
      const DtexSlotInfo s = slot(x);
      fn(&s, user);
    }
  }
}

void DTEX_printinfo() {
  PRINT_printf(6, "Dynamic Texture manager current info\n");
  PRINT_printf(6, "------------------------------------\n\n");
  int64_t ram = 0, vram = 0;
  for (int32_t i = 0; i < g.types; ++i) {
    const DtexType& t = g.type[i];
    PRINT_printf(6, "Texture Slot Type %d Info \n", i);
    PRINT_printf(6, "Number textures in this list %d \n", t.count);
    PRINT_printf(6, "Width %d Format %s ClutType %d Bytes %d Mips %d Stage %d\n", t.width, DTEX_formatname(t.format),
                 t.clut, t.bytes, t.mip & 0xFF, (t.mip >> 16) & 0xFF);
    PRINT_printf(6, "-------------------------------------------------------\n");
    int32_t resident = 0;
    for (const DtexTexture* x = t.head; x; x = x->next) {
      // The name is not terminated when it uses all 8 characters, hence the precision in the
      // format.
      PRINT_printf(6, "Texture number %4d name %.8s currently ", x->serial, x->name);
      PRINT_printf(6, x->handle ? "In VRAM\n" : "Not In VRAM\n");
      if (x->handle) ++resident;
    }
    PRINT_printf(6, "Total VRAM Slots of this type %d\n", resident);
    PRINT_printf(6, "Total RAM for this type %lld currently loaded in video mem %lld\n",
                 static_cast<long long>(int64_t{t.count} * t.bytes), static_cast<long long>(int64_t{resident} * t.bytes));
    PRINT_printf(6, "-------------------------------------------------------\n\n");
    ram += int64_t{t.count} * t.bytes;
    vram += int64_t{resident} * t.bytes;
  }
  PRINT_printf(6, "Total RAM overall %lld currently loaded in video mem %lld\n", static_cast<long long>(ram),
               static_cast<long long>(vram));
}

// DTEX_allocvram starts at each head, so right after it a head without a handle means the whole
// type got nothing. This also marks the memory as allocated, which makes a later DTEX_allocvram
// return -1 until DTEX_freevram.
void DTEX_checkvram() {
  g.allocated = true;
  for (int32_t i = 0; i < g.types; ++i)
    if (g.type[i].head && !g.type[i].head->handle) KILN_ERROR("D3D Error - Not enough texture memory.\n");
}

void DTEX_preload() {}

// ---- Wrappers ------------------------------------------------------------------------

void DTEX_enable() { g.wrappers = true; }
void DTEX_disable() { g.wrappers = false; }

// The result is a texture address with the wrappers on and a driver handle with them off, so it
// must be used under the setting it was made with. 0 means failure in both.
uintptr_t DTEX_talloc(int32_t w, int32_t h, uint32_t format, uint32_t clut, int32_t mip) {
  if (g.wrappers) return reinterpret_cast<uintptr_t>(DTEX_create(w, h, format, clut, mip, "QUARRY"));
  QuarryEntries& q = QUARRY_entries();
  return q.talloc ? q.talloc(w, h, static_cast<int32_t>(format), static_cast<int32_t>(clut), mip) : 0;
}

void DTEX_tupdate(uintptr_t texture, const void* pixels, const void* clut) {
  if (g.wrappers) {
    DTEX_settexels(reinterpret_cast<DtexTexture*>(texture), pixels, clut);
    return;
  }
  QuarryEntries& q = QUARRY_entries();
  if (q.tupdate) q.tupdate(static_cast<uint32_t>(texture), pixels, clut);
}

void DTEX_settexture(uintptr_t texture) {
  if (g.wrappers) {
    // The first selection hands out driver textures for everything created so far. A texture
    // created later gets none of its own and can only take one over from its type.
    if (!g.allocated) DTEX_allocvram();
    DTEX_select(reinterpret_cast<DtexTexture*>(texture));
    return;
  }
  QuarryEntries& q = QUARRY_entries();
  if (q.settexture) q.settexture(static_cast<uint32_t>(texture));
}

// With the wrappers on this goes further than a driver reset: the pool goes too, and every texture
// from DTEX_talloc with it.
void DTEX_treset() {
  if (g.wrappers) {
    DTEX_shutdown();
    return;
  }
  QuarryEntries& q = QUARRY_entries();
  if (q.treset) q.treset();
}

// ---- Shapes ----------------------------------------------------------------------------

Shape* DTEX_halveshape(const Shape* s) {
  if (!s) return nullptr;
  const uint8_t t = SHAPE_type(s) & 0x7F;
  int32_t bytes;
  switch (t) {
    case 3: case 66: case 80: case 104: case 126: case 81: case 120: case 82: case 109: bytes = 2; break;
    case 5: case 106: case 125: bytes = 4; break;
    default: return nullptr;
  }
  // Keeps the first texel of every 2 x 2 block, without averaging. An odd last column or row is
  // dropped: 5 x 3 becomes 2 x 1.
  const int32_t w = SHAPE_width(s) / 2, h = SHAPE_height(s) / 2;
  Shape* out = SHAPE_create(w, h, bytes * 8, 0);
  if (!out) return nullptr;
  // Copies the full type byte, including the top bit that the switch above masks off.
  SHAPE_bytes(out)[0] = SHAPE_type(s);
  // Rows are read at the shape's own row length: padding odd widths to an
  // even count would read past the last row.
  const int64_t srow = int64_t{SHAPE_width(s)} * bytes;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      std::memcpy(SHAPE_pixels(out) + (int64_t{y} * w + x) * bytes, SHAPE_pixels(s) + 2 * y * srow + 2 * int64_t{x} * bytes,
                  static_cast<size_t>(bytes));
  return out;
}

int32_t DTEX_typecount() { return g.types; }
const DtexType* DTEX_type(int32_t i) { return i >= 0 && i < g.types ? &g.type[i] : nullptr; }
int32_t DTEX_texturecount() { return g.textures; }
