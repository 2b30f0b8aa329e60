/*
 * Turns INI-style text into section and key lookups. A first scan copies the text and records each
 * section's name and body offset; selecting a section then parses its body into the entry list
 * that the key lookups search. ParamFile owns one such text, fills it from a file or from memory,
 * and converts values to numbers on request. Values are handed out as pointers into the entry
 * list, so selecting a section or freeing the text ends their life. The field and number helpers
 * work on plain strings and need no parsed text.
 */
#include "support/utility/param_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file_platform.h"
#include "kiln/cmn/filesys.h"
#include "kiln/cmn/fstream.h"
#include "kiln/pc/datapath.h"

namespace {

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool LineEnd(char c) { return c == '\r' || c == '\n'; }

// Strips spaces and tabs from both ends; a string of nothing else becomes empty.
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

// Offset of the first non-blank character from `p`, skipping blank lines.
size_t SkipBlanks(const std::string& t, size_t p) {
  while (p < t.size() && Blank(t[p])) ++p;
  return p;
}

// Gives the offset of the line's terminator, or the text size on the last line, so callers can
// take a substring without a further check.
size_t LineStop(const std::string& t, size_t p) {
  while (p < t.size() && !LineEnd(t[p])) ++p;
  return p;
}

}  // namespace

size_t Param_ByteOrderMarkSize(const char* text, size_t length) {
  return text && length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
                 static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF
             ? 3
             : 0;
}

// The caller owns the result and returns it through ParamText_Free. Null text gives an object
// without sections, and text after an embedded NUL is dropped. No section is selected yet, so key
// lookups find nothing until one is.
ParamText* ParamText_Create(const char* text, size_t length) {
  ParamText* pt = new ParamText;
  // A UTF-8 byte-order mark some editors write first is read as nothing.
  const size_t mark = Param_ByteOrderMarkSize(text, length);
  if (text) pt->text.assign(text + mark, strnlen(text + mark, length - mark));
  const std::string& t = pt->text;
  size_t p = 0;
  bool first = true;
  while (p < t.size()) {
    size_t stop = LineStop(t, p);
    size_t q = p;
    while (q < stop && (t[q] == ' ' || t[q] == '\t')) ++q;
    // The text's first line opens a section only when its very first
    // character is '['; later header lines may be indented.
    bool header = q < stop && t[q] == '[' && (!first || q == 0);
    first = false;
    if (header) {
      // The ']' is looked for on this line only: a search to the end of the
      // text for every '[' line would make many such lines quadratic.
      const void* found = memchr(t.data() + q, ']', stop - q);
      if (found) {
        const size_t close = size_t(static_cast<const char*>(found) - t.data());
        // With 700 names stored, the next header ends the scan.
        if (int32_t(pt->sectionNames.size()) >= ParamText::kMaxSections) break;
        pt->sectionNames.push_back(Trim(t.substr(q + 1, close - q - 1)));
        // The body offset is the end of the header line, so whatever follows the ']' there is not
        // taken for an entry.
        pt->sectionBodies.push_back(stop);
      }
    }
    p = stop;
    // CR and LF are skipped in this order, so CR LF counts as one line end and a lone CR or LF
    // works too.
    if (p < t.size() && t[p] == '\r') ++p;
    if (p < t.size() && t[p] == '\n') ++p;
  }
  return pt;
}

void ParamText_Free(ParamText* text) { delete text; }

int32_t ParamText_GetSectionCount(const ParamText* text) { return int32_t(text->sectionNames.size()); }

int32_t ParamText_FindSection(const ParamText* text, const char* name) {
  // A null name stands for the current selection, which is -1 before the first one.
  if (!name) return text->selected;
  for (size_t i = 0; i < text->sectionNames.size(); ++i)
    if (text->sectionNames[i] == name) return int32_t(i);
  return -1;
}

// Parses the body afresh at each call, replacing the entries of the section before. An index out
// of range changes nothing.
void ParamText_SelectSection(ParamText* text, int32_t index) {
  if (index < 0 || index >= ParamText_GetSectionCount(text)) return;
  text->selected = index;
  text->entries.clear();
  const std::string& t = text->text;
  size_t p = text->sectionBodies[size_t(index)];
  while (p < t.size()) {
    p = SkipBlanks(t, p);
    // Any line starting with '[' ends the body, even one that was not recorded as a section.
    if (p >= t.size() || t[p] == '[') break;
    size_t stop = LineStop(t, p);
    std::string line = t.substr(p, stop - p);
    p = stop;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    // The comment is looked for in the value part alone: "a = 5 ; x" gives key "a" and value "5".
    size_t semi = value.find(';');
    if (semi != std::string::npos) value.resize(semi);
    if (int32_t(text->entries.size()) >= ParamText::kMaxEntries) break;
    text->entries.emplace_back(Trim(line.substr(0, eq)), Trim(value));
  }
}

int32_t ParamText_SelectSectionByName(ParamText* text, const char* name) {
  int32_t i = ParamText_FindSection(text, name);
  if (i >= 0) ParamText_SelectSection(text, i);
  return i;
}

int32_t ParamText_FindKey(const ParamText* text, const char* key) {
  if (!key) return -1;
  // A linear scan from the front, which is what makes the first of two equal keys win.
  for (size_t i = 0; i < text->entries.size(); ++i)
    if (text->entries[i].first == key) return int32_t(i);
  return -1;
}

// A missing key arrives as index -1 and comes back as null. The pointer is valid until a section
// is selected or the text is freed.
const char* ParamText_GetValue(const ParamText* text, const char* key) {
  return ParamText_GetValueAt(text, ParamText_FindKey(text, key));
}

const char* ParamText_GetValueAt(const ParamText* text, int32_t index) {
  if (index < 0 || size_t(index) >= text->entries.size()) return nullptr;
  return text->entries[size_t(index)].second.c_str();
}

int32_t Param_CountFields(const std::string& text, char separator) {
  if (text.empty()) return 0;
  int32_t n = 1;
  // Starts at 1 because a separator at position 0 is part of field 0: ",a,b" has two fields, ",a"
  // and "b", while "a,,b" has three.
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i] == separator) ++n;
  return n;
}

std::string Param_GetField(const std::string& text, int32_t n, char separator) {
  if (n < 0 || n >= Param_CountFields(text, separator)) return std::string();
  // Field 0 starts at position 0 even when the text starts with a separator.
  size_t start = 0;
  // The count check above ensures that a separator is found for each step, so find cannot fail
  // here. For ",a,b" and n = 1 the search from 1 stops at 2 and the field starts at 3.
  for (int32_t k = 0; k < n; ++k) start = text.find(separator, start == 0 ? 1 : start) + 1;
  size_t stop = text.find(separator, start == 0 ? 1 : start);
  if (stop == std::string::npos) stop = text.size();
  return text.substr(start, stop - start);
}

std::vector<std::string> Param_SplitFields(const std::string& text, char separator, int32_t limit,
                                          bool* cut) {
  std::vector<std::string> out;
  if (cut) *cut = false;
  if (text.empty()) return out;
  // One pass: each field starts after the separator that ended the one
  // before; a separator at position 0 belongs to field 0.
  size_t start = 0;
  while (true) {
    // Tested before a field is taken, so a text with exactly `limit` fields is not reported as
    // cut. "a,b,c" with limit 2 yields "a" and "b" and sets cut.
    if (int64_t(out.size()) >= int64_t(limit)) {
      if (cut) *cut = true;
      break;
    }
    size_t stop = text.find(separator, start == 0 ? 1 : start);
    if (stop == std::string::npos) {
      // A trailing separator reaches this with start at the text size and adds an empty last
      // field.
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return out;
}

std::vector<std::string> Param_GetList(const ParamText* text, const char* key) {
  const char* value = text && key ? ParamText_GetValue(text, key) : nullptr;
  if (!value) return {};
  bool cut = false;
  std::vector<std::string> names = Param_SplitFields(value, ',', kParamMaxListNames, &cut);
  if (cut)
    KILN_WARNING("Param_GetList - the list \"%.64s\" holds more than %d names; the rest are ignored", key,
                 kParamMaxListNames);
  return names;
}

// No sign, blank or trailing character is accepted, and *out is written on success only.
bool Param_ParseHex(const char* text, uint32_t* out) {
  if (!text || strlen(text) <= 2 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) return false;
  uint32_t v = 0;
  for (const char* p = text + 2; *p; ++p) {
    int d;
    if (*p >= '0' && *p <= '9') d = *p - '0';
    else if (*p >= 'a' && *p <= 'f') d = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') d = *p - 'A' + 10;
    else return false;
    v = (v << 4) | uint32_t(d);  // more than eight digits keep the low ones
  }
  if (out) *out = v;
  return true;
}

static int32_t ParseDecimal(const char* v) {
  // Leading blanks, a sign, digits; out-of-range values clamp.
  long long n = strtoll(v, nullptr, 10);
  // strtoll itself saturates, so even longer digit strings reach these limits: "3000000000" gives
  // 2147483647. Text without a number gives 0.
  if (n > INT32_MAX) n = INT32_MAX;
  if (n < INT32_MIN) n = INT32_MIN;
  return int32_t(n);
}

int32_t Param_ParseInt(const char* text) {
  if (!text) return 0;
  uint32_t hex = 0;
  // The 32 bits are reinterpreted as signed: "0xFFFFFFFF" gives -1. Text that fails the strict
  // test, such as "0x1G", falls to the decimal reader and gives 0.
  if (Param_ParseHex(text, &hex)) return int32_t(hex);
  return ParseDecimal(text);
}

std::string Param_IntToText(int32_t value) { return std::to_string(value); }

std::string Param_PointToText(int32_t x, int32_t y) { return std::to_string(x) + "," + std::to_string(y); }

std::string Param_HexToText(uint32_t value) {
  char b[16];
  snprintf(b, sizeof b, "0x%08x", value);
  return b;
}

bool ParamFile::Load(const char* name) {
  // The old text goes first, so after a failed load Loaded() is false.
  Free();
  // The name is found in the data folders (quietly: a missing file is only
  // false), then read whole through a buffered stream.
  std::string found, path;
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  if (!name || !DataPath_FileExists(name) || !DataPath_ResolvePath(name, &found)) return false;
  // When the path cannot be resolved further, the one found in the data folders is opened as it
  // is.
  if (!PATH_resolve(found.c_str(), &path)) path = found;
  FileStream* in = FSTREAM_openread(path.c_str());
  if (!in) return false;
  std::vector<uint8_t> bytes;
  uint8_t piece[FSTREAM_BUFFER];
  for (int64_t n; (n = FSTREAM_read(in, piece, sizeof piece)) > 0;) bytes.insert(bytes.end(), piece, piece + n);
  // A read that stopped early would otherwise parse as a shorter but valid file. The size has to
  // be asked for before the stream is closed.
  const bool whole = static_cast<int64_t>(bytes.size()) == FSTREAM_size(in);
  FSTREAM_close(in);
  return whole && Parse(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool ParamFile::Parse(const char* text, size_t length) {
  // The held text is freed before the new one is copied, so `text` must not point into this
  // object's own text.
  Free();
  text_ = ParamText_Create(text, length);
  return true;
}

void ParamFile::Free() {
  // Harmless when nothing is held, since deleting null does nothing.
  ParamText_Free(text_);
  text_ = nullptr;
}

// The default is for an absent key; a key whose value is not a number gives 0.
int32_t ParamFile::GetInt(const char* key, int32_t def) const {
  const char* v = Value(key);
  if (!v) return def;
  return ParseDecimal(v);  // decimal only: "0x10" reads as 0
}

float ParamFile::GetFloat(const char* key, float def) const {
  const char* v = Value(key);
  return v ? strtof(v, nullptr) : def;
}

// Fills out with the defaults, then overwrites from the front until a component cannot be read.
// With defaults 9,9,9, "1,2" gives 1,2,9 and "1,,3" gives 1,9,9.
static void ReadFloats(const char* v, int n, const float* def, float* out) {
  for (int i = 0; i < n; ++i) out[i] = def[i];
  if (!v) return;
  const char* p = v;
  for (int i = 0; i < n; ++i) {
    char* end = nullptr;
    float f = strtof(p, &end);
    // strtof leaves end at p when there is no number, which also covers the end of the text.
    if (end == p) return;
    out[i] = f;
    p = end;
    while (*p == ' ' || *p == '\t') ++p;
    // The last component needs no comma after it, and text behind it is ignored.
    if (i + 1 < n) {
      if (*p != ',') return;
      ++p;
    }
  }
}

void ParamFile::GetVector3(const char* key, const float def[3], float out[3]) const {
  ReadFloats(Value(key), 3, def, out);
}

void ParamFile::GetVector4(const char* key, const float def[4], float out[4]) const {
  ReadFloats(Value(key), 4, def, out);
}
