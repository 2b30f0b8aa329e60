#include "game/common/hud/hud_gauge_assets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "game/common/app/install_paths.h"
#include "game/common/app/race_session.h"
#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_batch.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/render/render_context.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"
#include "kiln/cmn/blit.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/loc.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"
#include "library/bmgl2/include/textfont.h"
#include "library/bmgl2/include/texture.h"

namespace {

constexpr int32_t kHudFolderEntry = 28;
constexpr int32_t kMissionGameType = 9;
const char kLineHeightSample[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct FontEntry {
  std::vector<uint8_t> image;
  std::unique_ptr<TextFont> font;
};

struct SheetEntry {
  std::vector<uint8_t> bytes;
  Texture* texture = nullptr;
  int32_t id = 0;
};

std::map<std::string, FontEntry>& Fonts() {
  static std::map<std::string, FontEntry> fonts;
  return fonts;
}
std::map<std::string, SheetEntry>& Sheets() {
  static std::map<std::string, SheetEntry> sheets;
  return sheets;
}
std::map<const HGraphicVisual*, std::string>& SheetOf() {
  static std::map<const HGraphicVisual*, std::string> of;
  return of;
}
int32_t gNextTextureId = 0;
bool gReduced = false;

std::string HudPath(const char* name) {
  const char* dir = InstallPaths_Get(kHudFolderEntry);
  return std::string(dir ? dir : "") + name;
}

TextureManager* Textures() {
  GameRenderContext* c = GameRenderContext::Get();
  return c ? c->Textures() : nullptr;
}

TextFont* FindFont(const char* name) {
  if (!name || !*name) return nullptr;
  auto& fonts = Fonts();
  auto it = fonts.find(name);
  if (it != fonts.end()) return it->second.font.get();
  FontEntry e;
  if (!DataPath_LoadBytes(HudPath(name).c_str(), &e.image) || e.image.empty()) {
    KILN_ERROR("HTextVisual - cannot read the HUD font %s", name);
    fonts.emplace(name, FontEntry{});
    return nullptr;
  }
  e.font = std::make_unique<TextFont>(e.image.data(), static_cast<int64_t>(e.image.size()), Textures());
  if (!e.font->Font()) e.font.reset();
  TextFont* f = e.font.get();
  fonts.emplace(name, std::move(e));
  return f;
}

uint32_t Rd32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Image `i`'s shape inside the sheet when its pixels lie whole in it.
const Shape* SheetShape(const std::vector<uint8_t>& b, uint32_t i) {
  if (b.size() < 16) return nullptr;
  const uint64_t count = Rd32(b.data() + 8);
  const uint64_t entry = 16 + uint64_t{i} * 8;
  if (i >= count || entry + 8 > b.size()) return nullptr;
  const uint64_t at = Rd32(b.data() + entry + 4);
  if (at < 16 || at + 16 > b.size()) return nullptr;
  const Shape* s = reinterpret_cast<const Shape*>(b.data() + at);
  const int64_t w = SHAPE_width(s), h = SHAPE_height(s);
  if (w < 0 || h < 0 || SHAPE_typebits(SHAPE_type(s)) <= 0 || SHAPE_isclut(SHAPE_type(s))) return nullptr;
  const int64_t rows = SHAPE_typerowbytes(SHAPE_type(s), w);
  if (rows < 0 || at + 16 + static_cast<uint64_t>(rows) * static_cast<uint64_t>(h) > b.size()) return nullptr;
  return s;
}

// Packs the sheet (or image `only`) into a size x size texture as its
// authors laid it out.
Texture* MakeTexture(const char* name, const std::vector<uint8_t>& b, int32_t size, int32_t only) {
  TextureManager* tm = Textures();
  if (!tm) return nullptr;
  DrawWindow* w = WINDOW_new(size, size, 32, 0);
  if (!w) return nullptr;
  WINDOW_set(w);
  WINDOW_clear(WINDOW_argbtopixel(0));
  const uint32_t count = Rd32(b.data() + 8);
  for (uint32_t i = 0; i < count; ++i) {
    if (only >= 0 && i != static_cast<uint32_t>(only)) continue;
    if (const Shape* s = SheetShape(b, i)) SHAPE_drawtransparent(s);
  }
  char label[32];
  std::snprintf(label, sizeof label, "HUD:%s", name);
  Texture* t = Texture::CreateFromShape(w->shape, tm, 0, label);
  WINDOW_deselect();
  WINDOW_kill(w);
  return t;
}

}  // namespace

// ---- text visuals ----

HTextVisual::HTextVisual(const char* fontName, uint32_t c, uint32_t second, int32_t x, int32_t y, int32_t w,
                         int32_t h, int32_t alignment, bool widthCache)
    : HVisual(x, y, w, h),
      colour(c),
      secondColour(second),
      font_(FindFont(fontName)),
      alignment_(alignment),
      widthCache_(widthCache) {}

void HTextVisual::Measure(const char* text, float* left, float* top, float* width, float* lineHeight) {
  float l = 0, t = 0, wd = 0, h = 0, lh = 0;
  if (font_ && text) {
    font_->GetExtent(text, &l, &t, &wd, &h);
    float a = 0, b = 0, c = 0;
    font_->GetExtent(kLineHeightSample, &a, &b, &c, &lh);
  }
  if (left) *left = l;
  if (top) *top = t;
  if (width) *width = wd;
  if (lineHeight) *lineHeight = lh;
}

float HudText_Width(HTextVisual& visual, const char* text) {
  float l = 0, t = 0, w = 0, h = 0;
  visual.Measure(text, &l, &t, &w, &h);
  return w;
}

float HudText_LineHeight(HTextVisual& visual, const char* text) {
  float l = 0, t = 0, w = 0, h = 0;
  visual.Measure(text, &l, &t, &w, &h);
  return h;
}

void HTextVisual::DrawText(const char* text, bool immediate, float sx, float sy) {
  if (!text) return;
  float x = static_cast<float>(x_);
  if (alignment_ == kTextAlignRight) {
    if (cachedWidth_ == 0 || !widthCache_) cachedWidth_ = HudText_Width(*this, text);
    x = static_cast<float>(static_cast<int32_t>(x - cachedWidth_));
  }
  const float y = static_cast<float>(y_);
  if (immediate) {
    if (!font_) return;
    font_->SetColour(HudLayout_IsOpaque() ? colour | 0xFF000000u : colour);
    font_->SetScale(sx, sy);
    font_->Draw(x, y, text);
    font_->SetScale(1.0f, 1.0f);
    return;
  }
  const float at[4] = {x, y, 0.0f, 1.0f};
  HudBatch_AddText(text, colour, at, font_, sx, sy);
}

// ---- sheets ----

HGraphicVisual* HudGauge_NewGraphic(const char* sheet, int32_t image, int32_t x, int32_t y, int32_t w, int32_t h,
                                    bool drawDirect, bool centred, bool oneImage) {
  auto& sheets = Sheets();
  auto it = sheets.find(sheet);
  if (it == sheets.end()) {
    SheetEntry e;
    const std::string path = HudPath(sheet) + ".fsh";
    if (!DataPath_LoadBytes(path.c_str(), &e.bytes)) KILN_ERROR("HudGauge_NewGraphic - cannot read %s", path.c_str());
    e.id = gNextTextureId++;
    it = sheets.emplace(sheet, std::move(e)).first;
  }
  SheetEntry& e = it->second;
  HudSheetImage img;
  if (e.bytes.empty() || !HudSheet_Inspect(e.bytes.data(), e.bytes.size(), image, oneImage, &img)) {
    img = HudSheetImage{};
  } else if (!e.texture) {
    e.texture = MakeTexture(sheet, e.bytes, img.textureSize, oneImage ? image : -1);
  }
  HGraphicVisual* v = new HGraphicVisual(img, e.texture, e.id, x, y, w, h, drawDirect, centred);
  SheetOf()[v] = sheet;
  return v;
}

Texture* HudGauge_Texture(const HGraphicVisual* visual) {
  auto v = SheetOf().find(visual);
  if (v == SheetOf().end()) return nullptr;
  auto it = Sheets().find(v->second);
  return it == Sheets().end() ? nullptr : it->second.texture;
}

bool HudGauge_ReplaceImage(const HGraphicVisual* visual, const uint8_t* image, size_t bytes, int32_t size) {
  Texture* t = HudGauge_Texture(visual);
  if (!t || !image || bytes < 16) return false;
  // A copy, with its centre cleared so it lands at the window's corner.
  std::vector<uint8_t> copy(image, image + bytes);
  SHAPE_wr16(copy.data() + 8, 0);
  SHAPE_wr16(copy.data() + 10, 0);
  DrawWindow* w = WINDOW_new(size, size, 16, 0);
  if (!w) return false;
  WINDOW_set(w);
  WINDOW_clear(WINDOW_argbtopixel(0));
  drawtransparent(reinterpret_cast<const Shape*>(copy.data()), 0, 0);
  t->Reload(w->shape);
  WINDOW_deselect();
  WINDOW_kill(w);
  return true;
}

void HudGaugeAssets_Release() {
  for (auto& [name, e] : Sheets()) delete e.texture;
  Sheets().clear();
  SheetOf().clear();
  Fonts().clear();
  gNextTextureId = 0;
}

int32_t HudGaugeAssets_SheetCount() { return static_cast<int32_t>(Sheets().size()); }

// ---- race values ----

bool HudGauge_PanelOpen() { return HudManager_PanelOpen(); }

Car_tObj* HudGauge_LocalCar() {
  const int32_t i = gGameSetup.localCar;
  if (i < 0 || i >= gCarLists.allCount || i >= kCarMaxSetupCars) return nullptr;
  return gCarLists.all[i];
}

int32_t HudGauge_RacerCount() {
  const int32_t n = gCarLists.racerCount;
  return n < 0 ? 0 : (n > kCarMaxSetupCars ? kCarMaxSetupCars : n);
}

Car_tObj* HudGauge_Racer(int32_t i) { return i >= 0 && i < HudGauge_RacerCount() ? gCarLists.racers[i] : nullptr; }

int32_t HudGauge_RaceTick() { return gRace.tick; }

const char* HudGauge_Text(int32_t id) {
  const LocStringBank* bank = HudLayout_GetTextBank();
  const char* s = bank ? LOC_getstring(bank, id) : nullptr;
  return s ? s : "";
}

bool HudGauge_MissionDamageExceeded() {
  if (gGameSetup.feGameType != kMissionGameType || gGameSetup.factoryDriverDamageLimit == -1) return false;
  const Car_tObj* car = HudGauge_LocalCar();
  if (!car) return false;
  // The zones summed, truncating after each addition.
  int64_t sum = 0;
  for (float z : car->damageZones) {
    const float next = static_cast<float>(sum) + (std::isfinite(z) ? z : 0.0f);
    sum = static_cast<int64_t>(std::clamp(next, -1.0e12f, 1.0e12f));
  }
  return sum / 10 > gGameSetup.factoryDriverDamageLimit;
}

float HudGauge_DisplayedSpeed(const Car_tObj* car) {
  return car && car->planarSpeed > 0.0f ? car->planarSpeed : 0.0f;
}

bool HudGauge_NightTrack() { return gGameSetup.time != 0; }
void HudGauge_SetReducedLook(bool reduced) { gReduced = reduced; }
bool HudGauge_ReducedLook() { return gReduced; }
