// The track's environment table: the colours that light the cars and the
// reflection (sky-map) textures of each stretch of track, read once per
// track from "<track>.map" (a parameter file) and "<track>.env" (a shape
// bank), both in the track's data folder.
//
// ".map": section "header" with "count" and the colours "tint", "ambient",
// "interior", "interiordiffuse", "lightdecal" ("%f,%f,%f,%f", a r g b);
// sections "section0" .. "section<count-1>" with "startslice", "endslice",
// "texture1.open" .. "texture3.covered" (a shape name read as a
// little-endian word, in decimal; default "ENV0"), "texturesize" (values not
// above 0 read as 6) and "aspect".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "game/common/render/tex_pool.h"

class ParamFile;
class Texture;

struct EnvColour {
  float a, r, g, b;
};

struct EnvSection {
  uint32_t startSlice = 0, endSlice = 0;
  uint32_t open[3] = {};
  uint32_t covered[3] = {};
  float textureSize = 6.0f;
  float aspect = 1.0f;
};

class EnvTable {
 public:
  static constexpr float kDefaultTextureSize = 6.0f;
  static constexpr uint32_t kDefaultTexture = 810962501u;  // "ENV0"

  explicit EnvTable(const char* trackName);
  // Reads the ".map" text (tests and tools); the colours take their file
  // defaults when it has a "header".
  void ReadMap(const char* text, size_t length);
  void ReadParams(ParamFile& file);

  // The first section whose slices hold the slice, else none.
  void SelectSection(uint32_t slice);
  const EnvSection* Current() const { return current_; }
  // Null without a current section or when the bank has no such shape.
  Texture* GetTexture(bool covered, int k) const;
  float GetTextureSize() const { return current_ ? current_->textureSize : kDefaultTextureSize; }
  float GetAspect() const { return current_ ? current_->aspect : 1.0f; }
  TexturePool& Pool() { return pool_; }

  EnvColour tint{}, ambient{}, interior{}, interiorDiffuse{}, lightDecal{};
  std::vector<EnvSection> sections;
  std::string trackName;

 private:
  TexturePool pool_{TextureManager::Current(), 2};
  const EnvSection* current_ = nullptr;
};

// The table of the current track, made by CarRender_Init and destroyed by
// CarRender_Shutdown; null otherwise.
EnvTable* EnvTable_Get();
// Outside the frontend it reads "<folder><track>.env" and "<folder><track>.map"
// from the track data folder; a track name that is not a plain file name is
// refused (reported) and gives an empty table.
void EnvTable_Create(const char* trackName);
void EnvTable_Destroy();
