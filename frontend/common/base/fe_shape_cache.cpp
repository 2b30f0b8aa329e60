// The shape-sheet cache; see fe_shape_cache.h.
#include "frontend/common/base/fe_shape_cache.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/base/fe_error.h"
#include "game/common/app/activation.h"
#include "game/common/render/render_context.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/dtex.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Prefers the render context's manager and falls back to the current one. The result can be null,
// so code here that calls a method on it tests it first.
TextureManager* Textures() {
  if (GameRenderContext* c = GameRenderContext::Get())
    if (c->Textures()) return c->Textures();
  return TextureManager::Current();
}

// A texture goes back through the manager when there is one and is deleted directly otherwise.
// Null is accepted, so a failed creation can be passed in.
void DestroyTexture(Texture* texture) {
  if (!texture) return;
  if (TextureManager* tm = Textures())
    tm->DestroyTexture(texture);
  else
    delete texture;
}

// Owns its page textures and shapes. The count starts at 1 for the load that builds the sheet.
// Copying is disabled because two copies would each destroy the same pages.
struct Sheet {
  std::vector<Texture*> pages;  // in the order they were made
  int32_t references = 1;
  std::vector<std::unique_ptr<FEShape>> shapes;  // bank order
  Sheet() = default;
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;
  ~Sheet() {
    for (Texture* page : pages) DestroyTexture(page);
  }
};

// The sheets are keyed by lower-cased name, so lookups must go through LowerCase.
struct Cache {
  std::map<std::string, std::unique_ptr<Sheet>> sheets;
  StateBlock stages;  // every page texture's stage values: all 0
};

std::unique_ptr<Cache> gCache;
// Kept outside Cache because textures from FEShape_FromShape are uploaded and unloaded too, even
// when no cache exists.
bool gUploaded = false;

std::string LowerCase(const char* name) {
  std::string key(name ? name : "");
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The pointer stays owned by the cache and is good until the sheet's last release.
Sheet* FindSheet(const char* name) {
  if (!gCache || !name) return nullptr;
  auto it = gCache->sheets.find(LowerCase(name));
  return it == gCache->sheets.end() ? nullptr : it->second.get();
}

// The page depth a shape type needs; 0 for a type a page cannot take.
int32_t PageDepth(const Shape* shape) {
  // Each case pairs a type code with the same code plus 0x80, so both give the same depth.
  switch (SHAPE_type(shape)) {
    case 0x6D: case 0xED: return 4444;
    case 0x78: case 0xF8: return 16;
    case 0x7B: case 0xFB: {
      // Palettised: drawn into a page of its palette's depth.
      const uint8_t* clut = SHAPE_clut(shape);
      // The attached palette begins with a shape header of its own, which is why it can be read as
      // a Shape. Without a palette the result is 0, which BuildPage reports as an invalid type.
      return clut ? SHAPE_bitdepth(reinterpret_cast<const Shape*>(clut)) : 0;
    }
    case 0x7D: case 0xFD: return 32;
    case 0x7E: case 0xFE: return 15;
    default: return 0;
  }
}

struct BankFree {
  void operator()(ShapeBank* bank) const { MEM_free(bank); }
};
struct WindowKill {
  // The window is deselected before it is killed, so the drawing code is not left with a destroyed
  // window as its target.
  void operator()(DrawWindow* window) const {
    WINDOW_deselect();
    WINDOW_kill(window);
  }
};
using BankPtr = std::unique_ptr<ShapeBank, BankFree>;
using WindowPtr = std::unique_ptr<DrawWindow, WindowKill>;

// The unpacked form of a shape for the time it is drawn.
class Unpacked {
 public:
  explicit Unpacked(const Shape* shape) : packed_(shape), shape_(SHAPE_unpack(shape)) {}
  ~Unpacked() {
    // SHAPE_unpack can hand back the shape it was given. That one belongs to the bank, so just a
    // separate unpacked copy is freed here.
    if (shape_ && shape_ != packed_) MEM_free(shape_);
  }
  Unpacked(const Unpacked&) = delete;
  Unpacked& operator=(const Unpacked&) = delete;
  const Shape* get() const { return shape_; }

 private:
  const Shape* packed_;
  Shape* shape_;
};

// A sheet's shapes placed page by page: each 256 x 256 cell of the area
// that holds shapes is drawn into a window of one depth and becomes a
// texture.  Broken sheets end in FEError.
class SheetBuilder {
 public:
  // The name and bank are kept as pointers, so both must outlive the builder. The shapes vector
  // gets its full size now, so a shape's bank index is also its index in the sheet.
  SheetBuilder(const char* name, const ShapeBank* bank)
      : name_(name), bank_(bank), count_(SHAPE_count(bank)), placed_(static_cast<size_t>(count_), false) {
    sheet_ = std::make_unique<Sheet>();
    sheet_->shapes.resize(static_cast<size_t>(count_));
  }

  std::unique_ptr<Sheet> Build() {
    int32_t left = count_;
    // Goes down each page column in turn and stops once all shapes are placed. A sheet with few
    // shapes near the origin skips most of the 64 cells.
    for (int32_t c = 0; c < kFEShapePagesAcross && left > 0; ++c)
      for (int32_t r = 0; r < kFEShapePagesAcross && left > 0; ++r) left -= BuildPage(c, r);
    // What remains lies outside the area or is a bank entry that gave no shape. The message names
    // the lowest such index.
    if (left > 0) {
      int32_t first = -1;
      for (int32_t i = 0; i < count_ && first < 0; ++i)
        if (!placed_[static_cast<size_t>(i)]) first = i;
      FEError("Could not place all shapes in %s (i.e. shape %d) (is something outside of %dx%d?)", name_, first,
              kFEShapeAreaSize, kFEShapeAreaSize);
    }
    return std::move(sheet_);
  }

 private:
  // Places the shapes of page column c, row r; answers how many.
  int32_t BuildPage(int32_t c, int32_t r) {
    const int32_t px = c * kFEShapePageSize, py = r * kFEShapePageSize;
    WindowPtr window;
    int32_t depth = 0, placed = 0;
    for (int32_t i = 0; i < count_; ++i) {
      const Shape* shape = SHAPE_index(bank_, i);
      if (!shape) continue;
      const int32_t x = SHAPE_posx(shape), y = SHAPE_posy(shape);
      // The shape's top left corner alone decides its page, with the far edge excluded: x 255
      // belongs to column 0 and x 256 to column 1.
      if (x < px || x >= px + kFEShapePageSize || y < py || y >= py + kFEShapePageSize) continue;
      const int32_t need = PageDepth(shape);
      if (need == 0) FEError("%s: shape %d has invalid type %d", name_, i, SHAPE_type(shape));
      // The first shape found on the page fixes its depth, and the others must match it because
      // they share one window.
      if (depth == 0) depth = need;
      if (need != depth) FEError("%s: shape %d changes has bpp %d on a %d bpp area", name_, i, need, depth);
      placed_[static_cast<size_t>(i)] = true;
      ++placed;
      const int64_t width = SHAPE_width(shape), height = SHAPE_height(shape);
      // The sums are 64-bit so a huge size cannot wrap. Ending exactly on the edge is allowed: x
      // 200 with width 56 reaches 256 and fits, width 57 does not.
      if (x + width > px + kFEShapePageSize || y + height > py + kFEShapePageSize)
        FEError("%s: shape %d overlaps %2.2f, %2.2f", name_, i, double(px + kFEShapePageSize),
                double(py + kFEShapePageSize));
      // The window is made on the first shape, so an empty cell costs neither a window nor a
      // texture.
      if (!window) window = NewPage(depth);
      {
        // The block ends the unpacked copy's life right after drawing, so at most one is held at a
        // time.
        Unpacked pixels(shape);
        if (!pixels.get()) FEError("%s: shape %d cannot be unpacked", name_, i);
        SHAPE_draw(pixels.get(), x - px, y - py);
      }
      // The shape has no texture yet; AddPageTexture fills it in once the whole page is drawn.
      sheet_->shapes[static_cast<size_t>(i)] = MakeShape(shape, i, x - px, y - py);
    }
    // The texture is made from the window's pixels, so this must come before the window is killed
    // on return.
    if (window) AddPageTexture(window.get(), c + kFEShapePagesAcross * r);
    return placed;
  }

  // Selects the new window and leaves it selected, so the SHAPE_draw calls that follow land on
  // this page. It is cleared first because shapes need not cover all of it.
  WindowPtr NewPage(int32_t depth) {
    WindowPtr window(WINDOW_new(kFEShapePageSize, kFEShapePageSize, depth, 0));
    if (!window) FEError("%s: no memory for a %d bpp page", name_, depth);
    WINDOW_set(window.get());
    WINDOW_clear(WINDOW_argbtopixel(0));
    return window;
  }

  // Here x and y are relative to the page. A 64 pixel wide shape at area x 300 is at 44 on column
  // 1, giving uLeft 44/256 = 0.171875 and uRight 108/256 = 0.421875. A centre of 10 becomes an
  // offset of -10.
  std::unique_ptr<FEShape> MakeShape(const Shape* shape, int32_t index, int32_t x, int32_t y) const {
    auto s = std::make_unique<FEShape>();
    s->width = SHAPE_width(shape);
    s->height = SHAPE_height(shape);
    const float page = static_cast<float>(kFEShapePageSize);
    s->uLeft = static_cast<float>(x) / page;
    s->uRight = static_cast<float>(x + s->width) / page;
    s->vTop = static_cast<float>(y) / page;
    s->vBottom = static_cast<float>(y + s->height) / page;
    s->xOffset = -SHAPE_hotx(shape);
    s->yOffset = -SHAPE_hoty(shape);
    if (const char* text = SHAPE_findattachment(shape))
      std::snprintf(s->attachment, sizeof s->attachment, "%s", text);
    uint32_t name = 0;
    // The four characters are packed with the first in the low byte: 0x64636261 gives "abcd". The
    // fifth byte of the name stays zero and ends the string.
    if (SHAPE_entryname(bank_, index, &name))
      for (int k = 0; k < 4; ++k) s->name[k] = static_cast<char>((name >> (8 * k)) & 0xFF);
    return s;
  }

  void AddPageTexture(DrawWindow* window, int32_t page) {
    FEShapeCache_UnloadTextures();
    char texname[20];
    // Pages are numbered across the rows, 0 to 63: column 2, row 1 is 2 + 8 * 1 = 10, named
    // "fesh10".
    std::snprintf(texname, sizeof texname, "fesh%02d", page);
    Texture* texture = Texture::CreateFromShape(window->shape, Textures(), 0, texname);
    if (!texture) FEError("%s: page %d cannot be made a texture", name_, page);
    sheet_->pages.push_back(texture);
    texture->SetStageStates(gCache->stages);
    // Shapes of earlier pages already have their texture, so those without one are exactly the
    // shapes just drawn on this page.
    for (auto& s : sheet_->shapes)
      if (s && !s->texture) s->texture = texture;
  }

  const char* name_;
  const ShapeBank* bank_;
  int32_t count_;
  std::vector<bool> placed_;
  std::unique_ptr<Sheet> sheet_;
};

}  // namespace

void FEShapeCache_Init() {
  DTEX_setpalettised(1);
  gCache = std::make_unique<Cache>();
  // These values are set once and then applied to each page texture, and to textures of
  // FEShape_FromShape while the cache exists.
  gCache->stages.InitTexture();
  gCache->stages.SetSlot0(0);
  gCache->stages.SetSlot1(0);
  gCache->stages.SetSlot3(0);
  gCache->stages.SetTiling(0);
  gUploaded = false;
  if (TextureManager* tm = Textures()) tm->Unload();
}

void FEShapeCache_Shutdown() {
  if (!gCache) return;
  // Each pass drops one reference of the first sheet, so a sheet held three times takes three
  // passes. The loop ends because the last release erases the sheet.
  while (!gCache->sheets.empty()) {
    const std::string name = gCache->sheets.begin()->first;
    FEShapeCache_Release(name.c_str());
  }
  gCache.reset();
}

void FEShapeCache_Load(const char* name) {
  if (!name || !*name) {
    KILN_WARNING("FEShapeCache_Load - no sheet name\n");
    return;
  }
  // Runs before the lookup, so even a load that just adds a reference drops the video-memory
  // copies; UploadTextures must run again before drawing.
  FEShapeCache_UnloadTextures();
  if (!gCache) FEShapeCache_Init();
  const std::string key = LowerCase(name);
  auto it = gCache->sheets.find(key);
  if (it != gCache->sheets.end()) {
    ++it->second->references;
    return;
  }
  // The bank is needed just while the sheet is built. The FEShapes copy their sizes, names and
  // texts, and the pixels live on in the page textures, so it is freed on return.
  BankPtr bank;
  {
    // A sheet that is missing or damaged leaves its shapes undrawn: the
    // reader's refusal is a warning.
    KilnWarningScope optional;
    bank.reset(DataPath_LoadShapeFile(name, 0));
  }
  if (!bank) {
    KILN_WARNING("FEShapeCache_Load - cannot load the sheet %s\n", name);
    return;
  }
  std::unique_ptr<Sheet> sheet = SheetBuilder(name, bank.get()).Build();
  gCache->sheets.emplace(key, std::move(sheet));
  WINDOW_deselect();
}

void FEShapeCache_Release(const char* name) {
  if (!gCache || !name) return;
  auto it = gCache->sheets.find(LowerCase(name));
  if (it == gCache->sheets.end()) return;
  // The textures stay uploaded while references remain; the unload below is needed just when page
  // textures are about to be destroyed.
  if (--it->second->references > 0) return;
  FEShapeCache_UnloadTextures();
  gCache->sheets.erase(it);
}

int32_t FEShapeCache_References(const char* name) {
  const Sheet* sheet = FindSheet(name);
  return sheet ? sheet->references : 0;
}

int32_t FEShapeCache_PageCount(const char* name) {
  const Sheet* sheet = FindSheet(name);
  return sheet ? static_cast<int32_t>(sheet->pages.size()) : 0;
}

int32_t FEShapeCache_GetShapeCount(const char* name) {
  const Sheet* sheet = FindSheet(name);
  return sheet ? static_cast<int32_t>(sheet->shapes.size()) : 0;
}

// The shape belongs to the sheet: do not free it, and do not use it after the sheet's last
// release.
FEShape* FEShapeCache_GetShape(const char* name, int32_t index) {
  Sheet* sheet = FindSheet(name);
  if (!sheet || index < 0 || static_cast<size_t>(index) >= sheet->shapes.size()) return nullptr;
  return sheet->shapes[static_cast<size_t>(index)].get();
}

FEShape* FEShapeCache_FindShape(const char* name, const char* shapeName) {
  Sheet* sheet = FindSheet(name);
  if (!sheet || !shapeName) return nullptr;
  // Comparing five bytes includes the terminator, so "abcde" does not match "abcd". Case counts
  // here, unlike in sheet names; of equal names the lowest index wins.
  for (auto& s : sheet->shapes)
    if (s && std::strncmp(s->name, shapeName, sizeof s->name) == 0) return s.get();
  return nullptr;
}

// Cheap to call per frame, as the flag skips repeated uploads. The functions here that make
// textures unload first, which clears the flag, so the next call uploads the new ones too.
void FEShapeCache_UploadTextures() {
  App_WaitWhileInactive();
  if (gUploaded) return;
  if (TextureManager* tm = Textures()) tm->Upload();
  gUploaded = true;
}

void FEShapeCache_UnloadTextures() {
  // The wait comes before the flag test, so callers are held while the application is inactive
  // even when nothing is uploaded.
  App_WaitWhileInactive();
  if (!gUploaded) return;
  if (TextureManager* tm = Textures()) tm->Unload();
  gUploaded = false;
}

bool FEShapeCache_TexturesUploaded() { return gUploaded; }

FEShape* FEShape_FromShape(const Shape* shape, const char* textureName) {
  if (!shape) return nullptr;
  FEShapeCache_UnloadTextures();
  Texture* texture = Texture::CreateFromShape(shape, Textures(), 0, textureName);
  // A texture object can exist without its Dtex; it is of no use for drawing, so it is destroyed
  // and reported like a failed creation.
  if (!texture || !texture->Dtex()) {
    DestroyTexture(texture);
    KILN_WARNING("FEShape_FromShape - a %dx%d shape cannot be made a texture\n", SHAPE_width(shape),
                 SHAPE_height(shape));
    return nullptr;
  }
  // Works without a cache as well; the texture then keeps the stage values it was created with.
  if (gCache) texture->SetStageStates(gCache->stages);
  auto* s = new FEShape();
  s->texture = texture;
  s->uLeft = 0, s->uRight = 1, s->vTop = 0, s->vBottom = 1;
  s->width = SHAPE_width(shape);
  s->height = SHAPE_height(shape);
  s->xOffset = SHAPE_hotx(shape);
  s->yOffset = SHAPE_hoty(shape);
  if (const char* text = SHAPE_findattachment(shape)) std::snprintf(s->attachment, sizeof s->attachment, "%s", text);
  return s;
}

// Meant for shapes from FEShape_FromShape. A sheet's shape shares its page texture with others and
// is owned by the sheet, so freeing it here would destroy both twice.
void FEShape_Free(FEShape* shape) {
  if (!shape) return;
  FEShapeCache_UnloadTextures();
  DestroyTexture(shape->texture);
  delete shape;
}
