// The sky's levels: the description file ("Sky\<name>.txt") cut into
// blocks per sky detail, the colour and alpha sources of the cloud maps
// (16 x 16 ARGB, one word per dome vertex), the gradient noise, the
// scrollers that move the domes' texture coordinates and the cloud patches,
// and the level classes (basic and multi-layer domes, free clouds, the
// horizon band).  Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game/common/render/sky_config.h"

class GameRenderView;
class RenderBatch;
class SkyFlash;
class SkyTextureTable;
class Texture;
struct SkyLightMap;

// ---- Description ----------------------------------------------------------------------------

// Mode flags of a block.
constexpr int32_t kSkyModeConfig = 1, kSkyModeBasic = 2, kSkyModeMulti = 4,
                  kSkyModeFreeCloud = 64, kSkyModeAdditive = 256, kSkyModeWater = 512,
                  kSkyModeUnknown = 2048;
int32_t SkyMode_Flags(std::string_view mode);

struct SkyDescEntry {
  int32_t flags = 0;
  int32_t firstToken = 0;
};

// The applicable blocks (at most 20) of a description, with the tokens.
class SkyDescription {
 public:
  static constexpr int32_t kMaxEntries = 20;

  // Cuts `text` (lowered first) into tokens and keeps the blocks whose
  // header holds the detail's name or "all".
  void Parse(std::string_view text, int32_t detail, const char* source = "");
  std::vector<SkyDescEntry> entries;
  std::vector<std::string> tokens;

  // Reads an entry's parameters in order; comments ("#...") are skipped;
  // past the last token the answer is "".
  class Cursor {
   public:
    Cursor(const SkyDescription* d, int32_t at) : d_(d), at_(at) {}
    const std::string& Next();
    // A token that is not a finite number reads as 0, with a warning.
    float Float();
    int32_t Int() { return std::atoi(Next().c_str()); }

   private:
    const SkyDescription* d_;
    int32_t at_;
  };
};
// "<track folder>Sky\<name>.txt", else "Sky\default.txt"; with neither the
// description is empty.
void SkyDescription_Read(SkyDescription* d, const char* skyName, int32_t detail);
// The detail names for SKYRENDERING 0-3.
const char* SkyDetail_Name(int32_t detail);

// ---- Noise and sources ------------------------------------------------------------------------

// Gradient noise over the renderer's noise tables (Noise_InitTables).
float SkyNoise(float x, float y, float z);

class SkyMapSource {
 public:
  static constexpr int32_t kCells = 256;
  virtual ~SkyMapSource() = default;
  virtual void Update(float value) = 0;
  // The source's 256 words (ARGB for images, 0-255 for noise).
  const std::array<uint32_t, kCells>& Values() const { return values_; }
  bool HasPixels() const { return hasPixels_; }

 protected:
  std::array<uint32_t, kCells> values_{};
  bool hasPixels_ = false;
};

class SkyMapSource_Texture : public SkyMapSource {
 public:
  // The first 16 x 16 pixels of a 32-bit ARGB image of the sky bank; a
  // missing or unusable image leaves the source without pixels (zeros).
  SkyMapSource_Texture(SkyTextureTable* table, const std::string& name);
  void Update(float) override {}
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

class SkyMapSource_Noise : public SkyMapSource {
 public:
  // `token` is "noise", one separator and the speed.
  explicit SkyMapSource_Noise(const std::string& token);
  void Update(float t) override;
  void Fill(float t);
  float Speed() const { return speed_; }
  int32_t Fills() const { return fills_; }

 private:
  float speed_ = 0, offset_ = 0;
  int32_t fills_ = 0;
};

// An alpha source from its token: "noise..." a noise map, "none" none,
// any other name an image of the bank.
std::unique_ptr<SkyMapSource> SkyMapSource_FromAlphaToken(SkyTextureTable* table,
                                                          const std::string& token);

// ---- Cloud map -------------------------------------------------------------------------------

class SkyCloudMap {
 public:
  static constexpr int32_t kSparks = 200;

  // Texture sources of states 0 and 1 (the same name makes one source) and
  // the alpha sources (either may be null).
  SkyCloudMap(SkyTextureTable* table, const std::string& mapA, const std::string& mapB,
              std::unique_ptr<SkyMapSource> alphaA, std::unique_ptr<SkyMapSource> alphaB);
  void Blend(float f);
  void Update(float f, int32_t ticks);
  bool IsOpaque() const;
  const uint32_t* Output() const { return output_.data(); }
  bool SparksActive() const { return sparksActive_; }
  SkyMapSource* AlphaA() const { return alphaA_.get(); }

 private:
  struct Spark {
    int32_t peak = 0, brightness = -1, pixel = -1, step = 0;
    int32_t caps[3] = {255, 255, 255};
  };
  void StartSparks();
  void AnimateSparks(int32_t n);

  std::unique_ptr<SkyMapSource_Texture> texA_, texB_;  // texB_ null: one source for both
  std::unique_ptr<SkyMapSource> alphaA_, alphaB_;
  std::array<uint32_t, 256> output_{}, saved_{};
  std::array<Spark, kSparks> sparks_{};
  int32_t cellX_ = 0, cellY_ = 0, remaining_ = 0, sparkCount_ = 0, perTick_ = 0, flashLevel_ = 0;
  bool sparksActive_ = false;
};

// ---- Scrollers ------------------------------------------------------------------------------

struct SkyScrollLayerParams {
  float uTiling[2] = {1, 1}, vTiling[2] = {1, 1}, windSpeed[2] = {0, 0}, windDir[2] = {0, 0};
};
struct SkyScrollParams {
  std::vector<SkyScrollLayerParams> layers;  // 1-3
  float parallax[2] = {0, 0}, turbSpeed[2] = {0, 0}, turbAmp[2] = {0, 0};
};

class Scroller_BasicSky {
 public:
  explicit Scroller_BasicSky(const SkyScrollParams& p);
  void Update(const float offsets[2], float f, int32_t n);
  // Sub-layer k's 256 {u, v} pairs.
  const float* UV(int32_t k) const { return layers_[static_cast<size_t>(k)].uv.data(); }
  bool Scrolls(int32_t k) const { return layers_[static_cast<size_t>(k)].scrolls; }
  int32_t Layers() const { return static_cast<int32_t>(layers_.size()); }
  const uint8_t* Indices() const { return indices_.data(); }

 private:
  struct Layer {
    std::array<float, 512> uv{};
    float offset[2] = {0, 0}, cam[2] = {0, 0};
    std::array<float, 512> pert{}, vel{}, target{};
    float uStep[2] = {1, 1}, vStep[2] = {1, 1}, velocity[2][2] = {{0, 0}, {0, 0}};
    float curUStep = 1, curVStep = 1, curVel[2] = {0, 0};
    bool scrolls = false;
  };
  void Turbulence(int32_t n);
  void Rebuild();
  void DrawRandoms();
  float NextRandom();

  std::vector<Layer> layers_;
  float parallax_[2] = {0, 0}, turbSpeed_[2] = {0, 0}, turbAmp_[2] = {0, 0};
  float curParallax_ = 0, curTurbSpeed_ = 0, curTurbAmp_ = 0;
  bool cameraRelative_ = false, turbulence_ = false;
  float randoms_[13] = {};
  int32_t randomIndex_ = 0;
  int32_t clock_ = 0;
  std::array<uint8_t, 900> indices_{};
};

class Scroller_FreeClouds {
 public:
  struct Kind {
    float scale[2] = {1, 1}, windSpeed[2] = {0, 0}, windDir[2] = {0, 0};
    int32_t stepX = 1, stepY = 1;
  };
  Scroller_FreeClouds(const Kind& kind, int32_t x, int32_t y);
  void Update(const float offsets[2], float f, int32_t n);
  bool Left() const { return left_; }
  const float* UV() const { return uv_.data(); }
  const uint8_t* Indices() const { return indices_.data(); }
  int32_t X() const { return x_; }
  int32_t Y() const { return y_; }

 private:
  void Rebuild();
  int32_t x_, y_, sx_, sy_;
  float fx_ = 0, fy_ = 0;
  // The 3 x 3 coordinates first; the rest stays zero so that a pass may
  // read the stream as long as the dome grid's.
  std::array<float, 512> uv_{};
  std::array<uint8_t, 16> indices_{};
  bool left_ = false;
  float last_[2] = {0, 0};
  float invScale_[2], velocity_[2][2];
  bool wind_, camera_;
};

// ---- Levels -------------------------------------------------------------------------------------

// The dome grid of 16 x 16 points (n = 15) from the sky or water dome words.
void SkyDomeGrid_Build(const SkyConfig& c, bool water, float out[256 * 4]);
// The 3 x 3 tiles of 5 x 5 quads (900 indices), tile by tile.
void SkyQuadIndex_Build(uint8_t out[900]);

struct SkyLevelContext {
  SkyTextureTable* textures = nullptr;
  SkyConfig* config = nullptr;
  int32_t detail = 0;
};

class SkyLevel_Base {
 public:
  explicit SkyLevel_Base(int32_t flags) : flags_(flags) {}
  virtual ~SkyLevel_Base() = default;
  virtual void Update(const float dome[2], const float water[2], float blend, int32_t ticks) = 0;
  virtual void Draw(GameRenderView* view, const float direction[3], float heading) = 0;
  virtual void Rebuild() = 0;
  int32_t Flags() const { return flags_; }
  // Tiles drawn by the last Draw (dome levels; tests).
  int32_t TilesDrawn() const { return tilesDrawn_; }
  void ClearDrawn() { tilesDrawn_ = 0; }

 protected:
  int32_t flags_;
  float planes_[4] = {0, 0, 0, 0};
  int32_t tilesDrawn_ = 0;
};

// A dome level: basic (one sub-layer) or multi (up to three passes).
class SkyLevel_Dome : public SkyLevel_Base {
 public:
  SkyLevel_Dome(const SkyDescription& d, const SkyDescEntry& e, const SkyLevelContext& ctx);
  ~SkyLevel_Dome() override;
  void Update(const float dome[2], const float water[2], float blend, int32_t ticks) override;
  void Draw(GameRenderView* view, const float direction[3], float heading) override;
  void Rebuild() override;
  int32_t Passes() const { return static_cast<int32_t>(passes_.size()); }
  SkyCloudMap* CloudMap(int32_t k) const { return maps_[static_cast<size_t>(k)].get(); }
  Scroller_BasicSky* Scroller() const { return scroller_.get(); }
  const int32_t* StateBlock(int32_t pass) const { return passes_[static_cast<size_t>(pass)].states; }
  bool Multi() const { return multi_; }
  // Whether tile t (0-8) is drawn for forward vertical g and the planes.
  bool TileVisible(int32_t t, float g) const;

 private:
  struct Pass {
    int32_t states[6] = {1, 2, 0, 0, 0, -1};
    Texture* texture = nullptr;
    int32_t map = 0;
  };
  void ReadBasic(SkyDescription::Cursor& c, SkyScrollParams* p, std::string maps[2],
                 std::string alpha[2], std::string* texture);
  void BuildBatch();

  const SkyLevelContext ctx_;
  bool water_, multi_;
  std::string name_;
  std::vector<std::unique_ptr<SkyCloudMap>> maps_;
  std::vector<Pass> passes_;
  std::unique_ptr<Scroller_BasicSky> scroller_;
  float grid_[256 * 4];
  uint8_t quads_[900];
  std::unique_ptr<RenderBatch> batch_;
  float mixLimit_, centreLimit_;
};

class SkyLevel_FreeClouds : public SkyLevel_Base {
 public:
  static constexpr int32_t kSlots = 15;
  SkyLevel_FreeClouds(const SkyDescription& d, const SkyDescEntry& e, const SkyLevelContext& ctx);
  ~SkyLevel_FreeClouds() override;
  void Update(const float dome[2], const float water[2], float blend, int32_t ticks) override;
  void Draw(GameRenderView* view, const float direction[3], float heading) override;
  void Rebuild() override;
  int32_t Kinds() const { return kinds_; }
  int32_t Patches() const;
  SkyCloudMap* CloudMap() const { return map_.get(); }

 private:
  void Spawn(int32_t kind, float f);
  const SkyLevelContext ctx_;
  std::unique_ptr<SkyCloudMap> map_;
  Scroller_FreeClouds::Kind kind_[3];
  float rate_[2][3] = {};
  float windDir_[2] = {0, 0};
  int32_t kinds_ = 0;
  float grid_[256 * 4];
  uint8_t quads_[16];
  int32_t states_[6] = {1, 2, 0, 0, 0, -1};
  std::unique_ptr<RenderBatch> batch_[3];
  int32_t slotKind_[kSlots] = {};
  std::unique_ptr<Scroller_FreeClouds> slots_[kSlots];
};

class SkyHorizon : public SkyLevel_Base {
 public:
  SkyHorizon(const SkyLevelContext& ctx);
  ~SkyHorizon() override;
  void Update(const float[2], const float[2], float, int32_t) override {}
  void Draw(GameRenderView* view, const float direction[3], float heading) override;
  void Rebuild() override;
  bool Usable() const { return batch_ != nullptr; }
  // The segments of a heading: first segment and count.
  void Segments(float heading, int32_t* first, int32_t* count) const;
  const float* Positions() const { return pos_.data(); }
  const float* UVs() const { return uv_.data(); }
  const uint32_t* Colours() const { return colours_.data(); }

 private:
  const SkyLevelContext ctx_;
  std::array<float, 128 * 4> pos_{};
  std::array<float, 128 * 2> uv_{};
  std::array<uint32_t, 128> colours_{};
  uint32_t hzcl_[32] = {};
  int32_t states_[6] = {1, 2, 0, 0, 0, -1};
  std::unique_ptr<RenderBatch> batch_;
};

// The levels of a description entry (none for modes that make none; the
// "additive" mode prints that it is no longer supported).
std::unique_ptr<SkyLevel_Base> SkyLevel_Create(const SkyDescription& d, const SkyDescEntry& e,
                                               const SkyLevelContext& ctx);
