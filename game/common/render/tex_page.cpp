/*
 * Lets the game draw into textures at run time and paints overlays on them by value. A page gets
 * its texture from its pool in Init and, when editable, keeps a pristine window of the texels;
 * BeginDraw locks the texture and restores those texels, and EndDraw must follow to unlock it and
 * put the old window back. TexturePageIndex::Build sorts a bank's overlays into groups by page,
 * and Apply redraws each group's page within one such pair. A page filled from another borrows
 * that page's texture and pristine window, so the other page has to outlive it.
 */
#include "game/common/render/tex_page.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/render/tex_pool.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/shape.h"
#include "library/bmgl2/include/texture.h"

namespace {

// The depth code WINDOW_new takes for a window of this pixel type.
int32_t DepthOf(const DrawWindow* w) {
  // The bit count alone would not do: 565, 1555 and 4444 are all 16 bits wide.
  switch (w->type) {
    case SHAPE_TYPE_565: return 565;
    case SHAPE_TYPE_1555: return 1555;
    case SHAPE_TYPE_4444: return 4444;
    case SHAPE_TYPE_8888: return 8888;
    case SHAPE_TYPE_888: return 888;
    default: return w->bits;
  }
}

// Draws `shape` at (x, y) into `window`, then selects what was current.
void DrawInto(DrawWindow* window, const Shape* shape) {
  WindowState state;
  // SHAPE_draw goes to the current window, so the selection is changed only for this one draw.
  WINDOW_savestate(&state);
  WINDOW_set(window);
  SHAPE_draw(shape, 0, 0);
  WINDOW_restorestate(&state);
}

// Textures are square: an oblong window's pixels stretched over a square
// window of its longer side (each texel the page pixel under it), so the
// page's coordinates, 0 to 1 across either way, find the same pixels.
// Null for a square window (used as it is) or when no window was made.
DrawWindow* SquareCopy(const DrawWindow* source) {
  const int32_t w = source->width, h = source->height;
  if (w == h || w <= 0 || h <= 0 || source->pixels == nullptr) return nullptr;
  // A 256 x 128 window becomes 256 x 256: columns map to themselves and each row is used twice, so
  // output row 3 reads source row 1.
  const int32_t side = std::max(w, h);
  DrawWindow* square = WINDOW_new(side, side, DepthOf(source), 0);
  // Pixels are copied as raw bytes, so the new window must store them at the same size as the
  // source.
  if (square == nullptr || square->pixels == nullptr || square->storagebits != source->storagebits) {
    WINDOW_kill(square);
    return nullptr;
  }
  const int64_t bytes = source->storagebits / 8;
  for (int64_t y = 0; y < side; ++y) {
    const uint8_t* row = source->pixels + (y * h / side) * source->pitch;
    uint8_t* out = square->pixels + y * square->pitch;
    for (int64_t x = 0; x < side; ++x) std::memcpy(out + x * bytes, row + (x * w / side) * bytes, size_t(bytes));
  }
  return square;
}

}  // namespace

// ---- Pages ----------------------------------------------------------------------------

void TexturePage::Release() {
  // A shared page's pristine window belongs to the page it came from and is only forgotten here.
  // The texture is the pool's and is left alone. Nothing is unlocked or reselected either, so a
  // drawing in progress needs EndDraw first.
  if (!shared) {
    WINDOW_kill(drawing);
    WINDOW_kill(pristine);
  }
  drawing = nullptr;
  pristine = nullptr;
}

// Copies the texels back out of the texture rather than from the source window, because the pool
// may have halved or converted them. If the lock fails, pristine stays null and BeginDraw starts
// from whatever the texture holds.
void TexturePage::BuildPristine(int32_t depth) {
  Shape* texels = nullptr;
  if (texture == nullptr || !texture->Lock(nullptr, &texels) || texels == nullptr) return;
  pristine = WINDOW_new(SHAPE_width(texels), SHAPE_height(texels), depth, 0);
  if (pristine != nullptr) DrawInto(pristine, texels);
  texture->Unlock();
}

bool TexturePage::Init(DrawWindow* source, bool edit) {
  // Has to run before shared is cleared, since Release uses the old value to tell whether the
  // windows are this page's to kill.
  Release();
  shared = 0;
  editable = edit ? 1 : 0;
  texture = nullptr;
  if (source == nullptr || source->shape == nullptr || pool == nullptr) return false;
  sourceWidth = source->width;
  sourceHeight = source->height;
  DrawWindow* square = SquareCopy(source);
  // When the pool already holds a texture (0, name), MakeTexture ignores the shape and returns
  // that texture or a clone with these states. A new one is prepared for the pool's class, while
  // Reload uses budgetClass; if the two classes give different widths, Reload's texels are
  // refused.
  texture = pool->MakeTexture((square ? square : source)->shape, 0, name, states, 0, true, 0);
  WINDOW_kill(square);
  if (texture == nullptr) return false;
  textureWidth = texture->Width();
  textureHeight = texture->Height();
  if (editable) BuildPristine(DepthOf(source));
  return true;
}

void TexturePage::Reload(DrawWindow* source) {
  if (texture == nullptr || source == nullptr || source->shape == nullptr) return;
  DrawWindow* square = SquareCopy(source);
  TexturePool_ReloadTexture(texture, (square ? square : source)->shape, name, budgetClass);
  WINDOW_kill(square);
  sourceWidth = source->width;
  sourceHeight = source->height;
  // A shared page's copy is its owner's, rebuilt by the owner.
  if (editable && !shared) {
    WINDOW_kill(pristine);
    pristine = nullptr;
    BuildPristine(DepthOf(source));
  }
}

void TexturePage::TakeFields(const TexturePage& page) {
  // Drops this page's own windows while shared still describes them. pool and shared are not taken
  // over; Assign sets shared afterwards.
  Release();
  sourceWidth = page.sourceWidth;
  sourceHeight = page.sourceHeight;
  textureWidth = page.textureWidth;
  textureHeight = page.textureHeight;
  pristine = page.pristine;
  editable = page.editable;
  texture = page.texture;
  budgetClass = page.budgetClass;
  name = page.name;
  states = page.states;
  drawing = nullptr;
}

void TexturePage::CopyFrom(const TexturePage& page) { Assign(page, page.name); }

void TexturePage::Assign(const TexturePage& page, uint32_t newName) {
  // Without this test, TakeFields would release the very windows it is about to copy.
  if (&page == this) {
    name = newName;
    return;
  }
  TakeFields(page);
  name = newName;
  // The copy added here lives in the pool only, where FindTexture can find it by the new name;
  // this page's texture stays the other page's.
  if (pool != nullptr && texture != nullptr && pool->FindTexture(0, name) == nullptr)
    pool->AddTexture(texture, 0, name, states, 0, true);
  shared = 1;
}

DrawWindow* TexturePage::BeginDraw() {
  // A second BeginDraw closes the first, so the texture is not locked twice and saved_ keeps a
  // single outer selection.
  if (drawing != nullptr) EndDraw();
  Shape* texels = nullptr;
  if (texture == nullptr || !texture->Lock(nullptr, &texels) || texels == nullptr) return nullptr;
  drawing = WINDOW_fromshape(texels, 0);
  if (drawing == nullptr) {
    texture->Unlock();
    return nullptr;
  }
  WINDOW_savestate(&saved_);
  WINDOW_set(drawing);
  if (pristine != nullptr) SHAPE_draw(pristine->shape, 0, 0);
  return drawing;
}

void TexturePage::EndDraw() {
  if (drawing == nullptr) return;
  // The window lies over the locked texels, so it goes before the unlock.
  WINDOW_kill(drawing);
  drawing = nullptr;
  WINDOW_restorestate(&saved_);
  if (texture != nullptr) texture->Unlock();
}

// ---- Overlay index ---------------------------------------------------------------------

int32_t TexturePageIndex::FadeOpacity(float value) {
  // 10 gives 35 and 72 gives 252; from about 72.9 upwards the result stays at 255.
  const float o = value * 3.5f;
  if (!(o < 255.0f)) return 255;  // also for NaN
  return o <= 0.0f ? 0 : static_cast<int32_t>(std::lround(o));
}

int32_t TexturePageIndex::Build(const ShapeBank* bank, const int32_t* filter, int32_t filterCount) {
  groups_.clear();
  struct Kept {
    int32_t page;
    TexturePageOverlay overlay;
  };
  // Collected flat first and grouped after the sort, because the bank may list the pages in any
  // order.
  std::vector<Kept> kept;
  const int32_t n = bank != nullptr ? SHAPE_count(bank) : 0;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t word = 0;
    SHAPE_entryname(bank, i, &word);
    const Shape* shape = SHAPE_index(bank, i);
    uint8_t c[4];
    bool digits = true;
    for (int k = 0; k < 4; ++k) {
      // The first character is the lowest byte. "0312" reads as p = 3, variant 1, slot 2, and a
      // filter keeps it only if filter[3] is 1.
      c[k] = static_cast<uint8_t>(word >> (8 * k));
      digits = digits && c[k] >= '0' && c[k] <= '9';
    }
    if (!digits || shape == nullptr) {
      KILN_WARNING("TexturePageIndex::Build - overlay %d is named %02x %02x %02x %02x: page, variant and slot "
                   "must be four digits; skipped\n",
                   i, c[0], c[1], c[2], c[3]);
      continue;
    }
    const int32_t p = (c[0] - '0') * 10 + (c[1] - '0');
    const int32_t variant = c[2] - '0';
    const int32_t slot = c[3] - '0';
    if (filter != nullptr) {
      if (p >= filterCount) {
        KILN_WARNING("TexturePageIndex::Build - overlay %.4s names page %d; the filter has %d pages; skipped\n",
                     reinterpret_cast<const char*>(c), p, filterCount);
        continue;
      }
      if (filter[p] != variant) continue;
    }
    // The page drawn on comes from the hot spot, not from p, which only chooses the filter entry.
    const int32_t page = SHAPE_hotx(shape);
    if (page < 0 || page >= kMaxPages) {
      KILN_WARNING("TexturePageIndex::Build - overlay %.4s draws on page %d (0-%d); skipped\n",
                   reinterpret_cast<const char*>(c), page, kMaxPages - 1);
      continue;
    }
    // The shape is kept by pointer, so the bank must stay loaded for as long as Apply may use this
    // index.
    kept.push_back({page, {shape, static_cast<float>(SHAPE_hoty(shape)), slot}});
  }
  // A stable sort keeps the bank's order within a page, and later overlays are drawn over earlier
  // ones.
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.page < b.page; });
  for (const Kept& k : kept) {
    if (groups_.empty() || groups_.back().page != k.page) groups_.push_back(Group{k.page, {}});
    groups_.back().entries.push_back(k.overlay);
  }
  return static_cast<int32_t>(kept.size());
}

void TexturePageIndex::Apply(TexturePage* pages, int32_t pageCount, const float values[kSlots]) const {
  if (pages == nullptr || values == nullptr) return;
  // Pages with a group are redrawn even when no overlay passes its test, which clears old damage
  // once the values drop. Pages without a group are not touched.
  for (const Group& g : groups_) {
    if (g.page >= pageCount) {
      KILN_WARNING("TexturePageIndex::Apply - overlays of page %d; the object has %d pages\n", g.page, pageCount);
      continue;
    }
    TexturePage& page = pages[g.page];
    if (page.BeginDraw() == nullptr) continue;
    for (const TexturePageOverlay& e : g.entries) {
      const float v = values[e.slot];
      const int32_t x = SHAPE_posx(e.shape), y = SHAPE_posy(e.shape);
      // The comparison is strict: with threshold 40 a value of 40 draws nothing and 41 draws the
      // overlay at full strength. With threshold 0 a value of 10 fades it in at opacity 35.
      if (e.threshold > 0.0f) {
        if (v > e.threshold) SHAPE_draw(e.shape, x, y);
      } else if (v > 0.0f) {
        SHAPE_drawfade(e.shape, x, y, FadeOpacity(v));
      }
    }
    page.EndDraw();
  }
}
