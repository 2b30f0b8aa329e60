// Texture pages: editable textures of 3D objects (car paint and decals)
// that the game redraws at run time, and the overlay index that draws
// damage overlays onto them from a car's ten zone values.  Main thread only.
//
// The owner fills budgetClass, name, pool (the texture pool of its material
// set) and states before Init:
//
//   TexturePage page;
//   page.budgetClass = 3; page.name = TexPool_Name("PNT0");
//   page.pool = &carPool; page.states = &stages;
//   page.Init(sourceWindow, true);       // keeps a pristine copy
//   DrawWindow* w = page.BeginDraw();     // the pristine texels, selected
//   ... draw into w ...
//   page.EndDraw();                       // texels sent at the next selection
#pragma once

#include <cstdint>
#include <vector>

#include "kiln/cmn/drawwin.h"

class Texture;
class TexturePool;
struct Shape;
struct ShapeBank;
struct StateBlock;

class TexturePage {
 public:
  TexturePage() = default;
  ~TexturePage() { Release(); }
  TexturePage(const TexturePage&) = delete;
  TexturePage& operator=(const TexturePage&) = delete;

  // Makes the page's texture from the source window's shape through the
  // pool (owner 0, the page's name and states, not preloaded); with
  // `editable` keeps a pristine copy of the texels as loaded.  An oblong
  // source is stretched over a square texture of its longer side (textures
  // are square).  False when the page has no pool, the source no shape, or
  // no texture was made.
  bool Init(DrawWindow* source, bool editable);
  // Reloads the texture's texels from the window's shape (prepared for the
  // page's class, an oblong one stretched square as Init does); an
  // editable page rebuilds its pristine copy.
  void Reload(DrawWindow* source);
  // Take the other page's fields (Assign gives them another name), keeping
  // this page's pool: when the pool has no texture (0, name), a copy of the
  // page's texture is added under it with the page's states.  The windows
  // stay the other page's: this page draws into its texture.
  void CopyFrom(const TexturePage& page);
  void Assign(const TexturePage& page, uint32_t newName);
  // Locks the texture and selects a window over its texels, drawn over with
  // the pristine copy when the page keeps one; null when it cannot lock.
  DrawWindow* BeginDraw();
  // Kills the drawing window, unlocks the texture and selects the window
  // that was current before BeginDraw.
  void EndDraw();
  // Kills the pristine and drawing windows unless they are another page's.
  void Release();

  // Filled by the owner.
  int32_t budgetClass = 0;
  uint32_t name = 0;
  TexturePool* pool = nullptr;
  const StateBlock* states = nullptr;

  int32_t sourceWidth = 0, sourceHeight = 0;
  int32_t textureWidth = 0, textureHeight = 0;
  DrawWindow* pristine = nullptr;
  uint8_t editable = 0;
  uint8_t shared = 0;
  Texture* texture = nullptr;
  DrawWindow* drawing = nullptr;

 private:
  void TakeFields(const TexturePage& page);
  void BuildPristine(int32_t depth);
  WindowState saved_{};
};

// One overlay: drawn at its position word's (x, y) when values[slot] > threshold
// (threshold > 0), or faded in by values[slot] when threshold <= 0.
struct TexturePageOverlay {
  const Shape* shape = nullptr;
  float threshold = 0.0f;
  int32_t slot = 0;  // 0-9
};

class TexturePageIndex {
 public:
  static constexpr int32_t kSlots = 10;
  static constexpr int32_t kMaxPages = 100;  // two decimal digits

  struct Group {
    int32_t page = 0;
    std::vector<TexturePageOverlay> entries;
  };

  // Indexes every shape of the bank: name characters 1-2 = page digits p,
  // 3 = variant digit v, 4 = value slot s.  With a filter (filterCount
  // entries, by p), shapes whose v differs from filter[p] are skipped.
  // Each kept shape is an overlay of page = its hot-spot x, threshold = its
  // hot-spot y.  A name whose characters are not digits, a page (hot-spot
  // x) outside 0-99 or a p past the filter is reported and skipped.
  // Returns the number of overlays kept.
  int32_t Build(const ShapeBank* bank, const int32_t* filter, int32_t filterCount);
  // Redraws each group's page (of pageCount pages) from its pristine copy
  // and draws its overlays by the ten values.  Groups whose page is not in
  // the array are skipped.
  void Apply(TexturePage* pages, int32_t pageCount, const float values[kSlots]) const;
  void Clear() { groups_.clear(); }
  const std::vector<Group>& Groups() const { return groups_; }

  // The fade opacity of a value: nearest integer to value x 3.5, at most 255.
  static int32_t FadeOpacity(float value);

 private:
  std::vector<Group> groups_;
};
