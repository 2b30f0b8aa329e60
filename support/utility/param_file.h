// Parameter files: INI-style text with one selected section at a time and
// typed getters.  Layouts (".lay"), control and screen templates (".ctr",
// ".scr"), model settings (".tpg"), "packages.ini" and the track's
// environment maps (".map") are read through it.
//
// Format: a line whose first non-blank character is '[' opens a section
// named by the text up to the first ']' (blanks trimmed; a '[' line without
// ']' opens nothing but still ends the section before it).  The text's first
// line opens a section only when its very first character is '['.  A body
// line "key = value ; comment" makes an entry (a ';' before the '=' belongs
// to the key); lines without '=' are skipped.  Lines end with LF, CR LF or
// CR.  Names and keys compare exactly; the first of two equal names wins.
// At most 700 sections (the scan stops at the 700th header) and 100 entries
// a section are read; the reader reports nothing for the rest (the layout
// cache judges a page's layout against these limits and tells its damage).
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

// 3 when the text starts with a UTF-8 byte-order mark (EF BB BF), else 0.
size_t Param_ByteOrderMarkSize(const char* text, size_t length);
// Copies and scans the text; a UTF-8 byte-order mark at its start is read as
// nothing.
ParamText* ParamText_Create(const char* text, size_t length);
void ParamText_Free(ParamText* text);
int32_t ParamText_GetSectionCount(const ParamText* text);
int32_t ParamText_FindSection(const ParamText* text, const char* name);
void ParamText_SelectSection(ParamText* text, int32_t index);
// The section's index, or -1 (the previous selection stays).
int32_t ParamText_SelectSectionByName(ParamText* text, const char* name);
// Index of the selected section's first entry with that key, or -1.
int32_t ParamText_FindKey(const ParamText* text, const char* key);
// The value text of the selected section's key, or null.
const char* ParamText_GetValue(const ParamText* text, const char* key);
// The value text of entry number `index` of the selected section, or null
// when there is no such entry.
const char* ParamText_GetValueAt(const ParamText* text, int32_t index);

// Text utilities of the runtime's comma-separated lists and attribute texts.
// 0 for an empty text, else 1 + the separators at positions 1 and after.
int32_t Param_CountFields(const std::string& text, char separator);
// Field n (from 0), untrimmed; empty when n is not below the field count.
std::string Param_GetField(const std::string& text, int32_t n, char separator);
// The fields of Param_GetField in one pass, at most `limit` of them; `cut`
// (optional) tells whether fields were left over.
std::vector<std::string> Param_SplitFields(const std::string& text, char separator, int32_t limit,
                                          bool* cut);
// A list is a comma-separated value of the selected section: a control's
// "parts" and "states", a state's "parts", a data part's
// "attributes.value".  Its names are taken in order, untrimmed; an absent
// key gives the empty list.  A list holds at most kParamMaxListNames names
// (each names a section or an entry, and a text has at most 700 sections):
// a longer one is cut there with one warning.
constexpr int32_t kParamMaxListNames = 700;
std::vector<std::string> Param_GetList(const ParamText* text, const char* key);
// "0x" or "0X" and at least one hexadecimal digit, nothing else.
bool Param_ParseHex(const char* text, uint32_t* out);
// Hexadecimal by Param_ParseHex, otherwise decimal as ParamFile::GetInt.
int32_t Param_ParseInt(const char* text);
std::string Param_IntToText(int32_t value);                   // "%d"
std::string Param_PointToText(int32_t x, int32_t y);          // "%d,%d"
std::string Param_HexToText(uint32_t value);                  // "0x%08x"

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
