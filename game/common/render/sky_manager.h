// The sky of the current track: its texture table (the track's sky shape
// bank), configuration and value tracks, the levels built from its
// description with the horizon last, fog from the atmosphere track, the
// views' clear colour, the thunder flashes and the light map that colours
// them.  The race views call Sky_Draw once per view with a sky and
// Sky_DrawSun for the main view.  Main thread only.
//
// The sky-on flag (the race's "I_HORIZON" key: SkyManager::EnableHorizon /
// DisableHorizon, the same as SetOn / SetOff) lives beside the manager and
// survives its re-creation for each loaded track.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/common/render/sky_config.h"

class GameRenderView;
class SkyLevel_Base;
class SunFlares;
class Texture;
class TextureManager;
struct Shape;
struct ShapeBank;

// ---- Texture table ------------------------------------------------------------------------

// 40 entries of {shape, name, texture} over the sky bank, filled on first
// use; textures are made from their shapes when first asked for.
class SkyTextureTable {
 public:
  static constexpr int32_t kEntries = 40;

  SkyTextureTable(TextureManager* manager, const ShapeBank* bank);
  ~SkyTextureTable();
  SkyTextureTable(const SkyTextureTable&) = delete;
  SkyTextureTable& operator=(const SkyTextureTable&) = delete;

  // The entry of that name (filled from the bank on first use); -1 when the
  // bank has no such shape or the table is full.
  int32_t Find(const char* name);
  const Shape* GetShape(int32_t entry) const;
  // The entry's texture, made from its shape on first use (null without a
  // texture manager or shape).
  Texture* GetTexture(int32_t entry);
  // Whether the entry's shape converts to texture format 3, 4 or 5.
  bool ConvertsToFormat345(int32_t entry) const;
  // Rebinds to a new bank: every filled entry finds its shape again by name
  // and its texture is reloaded from it.
  void Rebind(const ShapeBank* bank);
  const ShapeBank* Bank() const { return bank_; }

 private:
  struct Entry {
    const Shape* shape = nullptr;
    char name[6] = {};
    Texture* texture = nullptr;
  };
  TextureManager* manager_;
  const ShapeBank* bank_;
  std::array<Entry, kEntries> entries_{};
  int32_t used_ = 0;
};

// ---- Light map and flashes ------------------------------------------------------------------

// 7 x 7 {alpha, red, green, blue} entries by offsets -3..3, from the bank's
// 7 x 7 image "ltmp" (else all 255).
struct SkyLightMap {
  std::array<std::array<int32_t, 4>, 49> entry;
  SkyLightMap();
  void Fill(const Shape* ltmp);
  const std::array<int32_t, 4>& At(int32_t dx, int32_t dy) const {
    return entry[static_cast<size_t>((dx + 3) * 7 + (dy + 3))];
  }
};

struct SkyFlashShape {
  int32_t duration, sparks;
  float rate;
  int32_t peak, perTick;
};

class SkyFlash {
 public:
  static const SkyFlashShape kShapes[5];

  explicit SkyFlash(const SkyConfig* config) : config_(config) {}
  // Advances the sky clock by n; ends an active flash once its end time has
  // passed, else may start one when the storm amount s is at least 0.04.
  void Update(float storm, int32_t n);
  // The flash's cell, one of its level's three shapes (equal chance) and
  // its level.
  void Current(float* cellX, float* cellY, const SkyFlashShape** shape, int32_t* level) const;
  bool Active() const { return active_; }
  int32_t Clock() const { return clock_; }
  int32_t Start() const { return start_; }
  int32_t End() const { return end_; }
  int32_t Level() const { return level_; }

 private:
  void Begin(int32_t level);
  const SkyConfig* config_;
  bool active_ = false;
  int32_t clock_ = 0, start_ = 0, end_ = 0, level_ = 0;
  float cellX_ = 0, cellY_ = 0;
};

// ---- Manager ------------------------------------------------------------------------------

class SkyManager {
 public:
  static constexpr int32_t kMaxLevels = 10;
  static constexpr int32_t kLevelFlagBeforeSun = 0x400;
  static constexpr int32_t kLevelFlagHorizon = 0x80;
  // The driver's alpha-test threshold state, and its value while the sky
  // draws.
  static constexpr uint32_t kStateAlphaRef = 36;
  static constexpr int32_t kAlphaRef = 10;

  // Loads "<name>" through the configuration, description and the current
  // texture table (SkyTexture_Table; none: no textured levels).
  explicit SkyManager(const char* name);
  ~SkyManager();
  SkyManager(const SkyManager&) = delete;
  SkyManager& operator=(const SkyManager&) = delete;

  // One view: advance (Update), then DrawLevels.
  void Update(int32_t tickCount);
  void DrawLevels(GameRenderView* view);
  // Fog from the atmosphere track: A for the sky, B for the world.
  void ApplyFog(bool b);

  float RainAmount();
  float SnowAmount();
  float StormAmount();
  float BlendValue();
  uint32_t FogColourA(bool force);
  // 0xFFRRGGBB for the view being drawn (the mirror half while `mirror`).
  uint32_t BackgroundColour(bool mirror);

  // The sky-on flag (global, survives re-creation).
  void SetOn();
  void SetOff();
  static bool On();
  static void ResetOn();  // on, as at start (tests)
  // The race's horizon key: the calls that change the flag.
  void EnableHorizon();
  void DisableHorizon();
  bool HorizonEnabled() const { return On(); }

  // The sun on the sky dome relative to the camera; false when none.
  bool SunPoint(float out[4]) const;
  // The sun and its lens flares, made with the manager (never null).
  SunFlares& Sun() { return *sun_; }

  // The track's simulation-path node the lookups use.
  int32_t CurrentNode() const { return node_; }
  void SetCurrentNode(int32_t node) { node_ = node; }
  // The camera position of the last draw (x, y, z).
  void SetCameraPosition(float x, float y, float z);
  int32_t LastSkyTicks() const { return lastTicks_; }

  SkyConfig& Config() { return file_.block; }
  SkyFlash& Flash() { return *flash_; }
  const SkyLightMap& LightMap() const { return *light_; }
  SkyBlendTrack& Blend() { return *blend_; }
  SkyAtmosphereTrack& Atmosphere() { return *atmosphere_; }
  SkyHiddenTrack& Hidden() { return *hidden_; }
  int32_t LevelCount() const { return static_cast<int32_t>(levels_.size()); }
  SkyLevel_Base* Level(int32_t k) const { return levels_[static_cast<size_t>(k)].get(); }
  int32_t BackgroundRecord() const { return background_; }
  bool FogOn() const { return fogOn_; }

 private:
  void ChooseBackground(int32_t detail);
  void SetPathNodes();
  void DrawLevel(SkyLevel_Base* level, GameRenderView* view, const float d[3], float heading,
                 bool others);

 public:
  // The camera position and node of a view's eye.
  void Follow(const GameRenderView* view);

 private:

  SkyConfigFile file_;
  std::unique_ptr<SkyLightMap> light_;
  std::unique_ptr<SkyFlash> flash_;
  std::unique_ptr<SunFlares> sun_;
  std::unique_ptr<SkyBlendTrack> blend_;
  std::unique_ptr<SkyAtmosphereTrack> atmosphere_;
  std::unique_ptr<SkyHiddenTrack> hidden_;
  std::vector<std::unique_ptr<SkyLevel_Base>> levels_;
  float camera_[3] = {0, 0, 0};
  int32_t node_ = 0;
  int32_t lastTickCount_ = 0;
  bool firstUpdate_ = true;
  int32_t lastTicks_ = 0;
  int32_t background_ = 0;
  bool fogOn_ = false;
};

// The sky detail 0-3 (setup key "SKYRENDERING", clamped).
int32_t Sky_Detail();
// The sky ticks of a gap of n game ticks: 1 for 1, else n / 2, at most 64.
int32_t Sky_TicksForGap(int32_t gap);

// The current manager: the track's sky, or an idle one (default
// configuration, no levels) outside a race.
SkyManager* SkyManager_Get();
// The sky texture table (null before Sky_Create).
SkyTextureTable* SkyTexture_Table();
// The texture of a four-character key (first character in the high byte)
// in the sky texture table; null without a table or such a shape.  The
// flare table resolves its sprites here before the common pool.
Texture* SkyTextureTable_Find(uint32_t key);
// The light map, flash and sun of the current manager (null outside a
// race).
const SkyLightMap* SkyLightMap_Get();
SkyFlash* SkyFlash_Get();
SunFlares* Sky_Sun();

// Creates the sky for `name` (the bank "Sky\<name>.fsh", else
// "Sky\default.fsh"; with reload the previous bank is freed and the table
// rebound); replaces the manager.
void Sky_Create(const char* name, bool reload);
void Sky_Free();
// The sun position of the current sky in world space around `eye` (the
// dome point added to it); false when the sky has no sun.
bool Sky_SunPosition(const float eye[3], float out[3]);
// The views' clear colour: the sky's background colour for the view being
// drawn (the mirror's half while the race camera's mirror flag is set);
// the setup's sky colour (SKYRED, SKYGREEN, SKYBLUE) when no sky is loaded.
uint32_t Sky_ClearColour();
// The sky's track node (the weather reads it).
int32_t Sky_CurrentNode();
// Follows the view's camera (position and track node) whether or not the
// sky is drawn, so the atmosphere values (rain, snow, fog) follow the
// camera with the sky switched off too.  The race views call it per view.
void Sky_FollowView(GameRenderView* view);
