// Parameter files: INI-style text with one selected section at a time and
// typed getters.  Model settings (".tpg"), "packages.ini" and the track's
// environment maps (".map") are read through it.
//
// Format: a line whose first non-blank character is '[' opens a section
// named by the text up to the first ']' (blanks trimmed; a '[' line without
// ']' opens nothing).  A body line "key = value ; comment" makes an entry;
// lines without '=' are skipped.  Names and keys compare exactly; the first
// of two equal names wins.  At most 700 sections and 100 entries a section
// are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Vec3;

struct ParamText {
  static constexpr int kMaxSections = 700;
  static constexpr int kMaxEntries = 100;

  std::string text;                       // the copy the scan works on
  std::vector<std::string> sectionNames;
  std::vector<size_t> sectionBodies;      // offset of each section's body
  int32_t selected = -1;
  std::vector<std::pair<std::string, std::string>> entries;  // of the selected section
};

ParamText* ParamText_Create(const char* text, size_t length);
void ParamText_Free(ParamText* text);
int32_t ParamText_GetSectionCount(const ParamText* text);
int32_t ParamText_FindSection(const ParamText* text, const char* name);
void ParamText_SelectSection(ParamText* text, int32_t index);
// The section's index, or -1 (the previous selection stays).
int32_t ParamText_SelectSectionByName(ParamText* text, const char* name);
// The value text of the selected section's key, or null.
const char* ParamText_GetValue(const ParamText* text, const char* key);

class ParamFile {
 public:
  ParamFile() = default;
  ~ParamFile() { Free(); }
  ParamFile(const ParamFile&) = delete;
  ParamFile& operator=(const ParamFile&) = delete;

  // Reads and parses the file through the data path; false when it cannot
  // be read (nothing is held then).
  bool Load(const char* name);
  bool Parse(const char* text, size_t length);
  void Free();
  bool Loaded() const { return text_ != nullptr; }
  ParamText* Text() { return text_; }

  // Selects a section by name: its index, or -1 (selection unchanged).
  int32_t Select(const char* name) { return text_ ? ParamText_SelectSectionByName(text_, name) : -1; }
  int32_t GetInt(const char* key, int32_t def) const;
  bool GetBool(const char* key, bool def) const { return GetInt(key, def ? 1 : 0) != 0; }
  float GetFloat(const char* key, float def) const;
  // "%f,%f,%f": components that cannot be read keep the default's.
  void GetVector3(const char* key, const float def[3], float out[3]) const;
  void GetVector4(const char* key, const float def[4], float out[4]) const;

 private:
  const char* Value(const char* key) const { return text_ ? ParamText_GetValue(text_, key) : nullptr; }
  ParamText* text_ = nullptr;
};
