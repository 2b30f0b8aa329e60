/*
 * Loads the lighting colours and reflection textures of a track and answers which of them apply at
 * a given slice. One global table is rebuilt by EnvTable_Create; SelectSection then points
 * current_ at the matching entry, and the getters answer from that entry, with defaults or null
 * when there is none. The pointer refers into the sections vector, so changing the vector after
 * loading would leave it dangling.
 */
#include "game/common/render/env_table.h"

#include <cstring>
#include <string>

#include "game/common/app/install_paths.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "support/utility/param_file.h"

namespace {

constexpr int kTrackFolder = 6;
EnvTable* gEnvTable = nullptr;

EnvColour ReadColour(const ParamFile& f, const char* key, EnvColour def) {
  float d[4] = {def.a, def.r, def.g, def.b}, o[4];
  f.GetVector4(key, d, o);
  return EnvColour{o[0], o[1], o[2], o[3]};
}

}  // namespace

EnvTable::EnvTable(const char* name) : trackName(name ? name : "") {}

void EnvTable::ReadMap(const char* text, size_t length) {
  ParamFile f;
  f.Parse(text, length);
  ReadParams(f);
}

void EnvTable::ReadParams(ParamFile& f) {
  // Clearing comes before the header test, so a file without a header leaves zero colours and no
  // sections, not the defaults below.
  tint = ambient = interior = interiorDiffuse = lightDecal = EnvColour{};
  sections.clear();
  current_ = nullptr;
  if (f.Select("header") < 0) return;
  int32_t count = f.GetInt("count", 0);
  tint = ReadColour(f, "tint", {1, 1, 1, 1});
  ambient = ReadColour(f, "ambient", {1, 0.3f, 0.3f, 0.3f});
  interior = ReadColour(f, "interior", {1, 1, 1, 1});
  interiorDiffuse = ReadColour(f, "interiordiffuse", {1, 1, 1, 1});
  lightDecal = ReadColour(f, "lightdecal", {1, 1, 1, 1});
  // A parameter file holds at most ParamText::kMaxSections sections, which
  // bounds the useful count.
  if (count > ParamText::kMaxSections) count = ParamText::kMaxSections;
  static const char* const kKeys[3][2] = {{"texture1.open", "texture1.covered"},
                                          {"texture2.open", "texture2.covered"},
                                          {"texture3.open", "texture3.covered"}};
  for (int32_t i = 0; i < count; ++i) {
    char name[32];
    snprintf(name, sizeof name, "section%d", i);
    // Missing numbers are skipped, so an index in sections can differ from the number in the
    // file's section name.
    if (f.Select(name) < 0) continue;
    EnvSection s;
    s.startSlice = uint32_t(f.GetInt("startslice", 0));
    s.endSlice = uint32_t(f.GetInt("endslice", 0));
    for (int k = 0; k < 3; ++k) {
      s.open[k] = uint32_t(f.GetInt(kKeys[k][0], int32_t(kDefaultTexture)));
      s.covered[k] = uint32_t(f.GetInt(kKeys[k][1], int32_t(kDefaultTexture)));
    }
    s.textureSize = f.GetFloat("texturesize", kDefaultTextureSize);
    // The size divides the reflection's u scale: zero, negative or
    // not-a-number sizes take the default.
    if (!(s.textureSize > 0.0f)) s.textureSize = kDefaultTextureSize;
    s.aspect = f.GetFloat("aspect", 1.0f);
    sections.push_back(s);
  }
  // Taken after the last push_back, since growth of the vector moves its elements. The first
  // section serves until SelectSection is called.
  if (!sections.empty()) current_ = &sections[0];
}

// Both ends of a range count and the first match wins: with ranges 0-10 and 10-20, slice 10 picks
// the first. A slice outside every range clears the selection.
void EnvTable::SelectSection(uint32_t slice) {
  current_ = nullptr;
  for (const EnvSection& s : sections)
    if (s.startSlice <= slice && slice <= s.endSlice) {
      current_ = &s;
      return;
    }
}

Texture* EnvTable::GetTexture(bool covered, int k) const {
  if (!current_ || k < 0 || k > 2) return nullptr;
  return pool_.FindTexture(0, covered ? current_->covered[k] : current_->open[k]);
}

EnvTable* EnvTable_Get() { return gEnvTable; }

void EnvTable_Create(const char* trackName) {
  EnvTable_Destroy();
  gEnvTable = new EnvTable(trackName);
  // Frontend mode has to be set before this call; the table then exists but stays empty, with zero
  // colours.
  if (GfxOptions_Get().frontendMode) return;
  const char* track = gEnvTable->trackName.c_str();
  if (!DataPath_PlainName(track)) {
    KILN_ERROR("EnvTable_Create - track name \"%.64s\" is not a plain file name\n", track);
    return;
  }
  const char* folder = InstallPaths_Get(kTrackFolder);
  std::string base = std::string(folder ? folder : "") + track;
  if (DataPath_FileExists((base + ".env").c_str())) gEnvTable->Pool().LoadBank((base + ".env").c_str(), 0);
  ParamFile f;
  if (f.Load((base + ".map").c_str())) gEnvTable->ReadParams(f);
}

void EnvTable_Destroy() {
  delete gEnvTable;
  gEnvTable = nullptr;
}
