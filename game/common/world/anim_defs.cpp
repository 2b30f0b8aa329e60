/*
 * Turns a text file of nested sections into object and audio definitions and looks them up by tag.
 * Load checks the file size, Parse reduces the text to lower-case letters, digits and five
 * punctuation marks, and the parser walks that string once. Its section methods each take an index
 * just behind an opening brace and return the index just behind what they consumed, which is how
 * control passes between levels. Unknown entries and blocks are skipped, and items over a limit
 * are read but dropped. The definitions belong to the AnimDefs object, so pointers from a lookup
 * last only until the next parse, load or destroy.
 */
#include "game/common/world/anim_defs.h"

#include <vector>

#include "game/common/app/app_print.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

AnimDefs* gDefs = nullptr;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// The lightest smackable object: the smallest mass the reduced text gives
// other than 0 (numbers read as their digits).
constexpr float kMinSmackableMass = 1.0f;

// Named takes the first row whose name begins the value, so the order of rows matters wherever one
// name is the start of another.
struct Names {
  const char* name;
  int32_t value;
};
constexpr Names kCollideTypes[] = {{"ksmackable", 3}, {"kcylinder", 1}, {"kbox", 2}};
// Longer names before the names they begin with ("kaudwoodbox", "kaudwood").
constexpr Names kAudioTypes[] = {
    {"kaudsign", 0},  {"kaudmetalsign", 1}, {"kaudglass", 2},   {"kaudwoodbox", 3},
    {"kaudpylon", 4}, {"kaudtree", 5},      {"kaudbush", 6},    {"kaudcarbody", 7},
    {"kaudwood", 8},  {"kaudsnow", 9},      {"kaudice", 10},    {"kaudearth", 11},
    {"kaudrock", 12}};

// Parser over the reduced text.
class Parser {
 public:
  // Only a reference to the text is kept, so the string must outlive the parser; a temporary would
  // leave it dangling.
  Parser(const std::string& s, AnimDefs* defs, std::vector<std::unique_ptr<ObjectDef>>* objects,
         std::vector<std::unique_ptr<AudioDef>>* audios)
      : s_(s), n_(s.size()), objects_(objects), audios_(audios) {
    (void)defs;
  }

  void Run() {
    size_t p = 0;
    while (p < n_) {
      if (At(p, "section:anim")) {
        p += 12;
        // Spaces are already gone, so the brace must follow the keyword directly. Otherwise
        // parsing ends here, and the sections read so far are kept.
        if (p >= n_ || s_[p] != '{') return;
        p = Anim(p + 1);
      } else if (At(p, "section:audio")) {
        p += 13;
        if (p >= n_ || s_[p] != '{') return;
        p = Audio(p + 1);
      } else {
        // Anything else at the top level is dropped together with the next whole block. This moves
        // past p or to the end, so the loop finishes.
        p = SkipBlock(p);
      }
    }
  }

 private:
  bool At(size_t p, const char* kw) const {
    size_t i = 0;
    for (; kw[i]; ++i)
      if (p + i >= n_ || s_[p + i] != kw[i]) return false;
    return true;
  }

  // Over the next "{" and to just behind its matching "}"; the end when
  // there is none.
  size_t SkipBlock(size_t p) const {
    // Counting depth lets nested blocks pass: for "a{b{c}d}e" the result is 8, the index of the e.
    size_t b = s_.find('{', p);
    if (b == std::string::npos) return n_;
    int64_t depth = 0;
    for (size_t i = b; i < n_; ++i) {
      if (s_[i] == '{') ++depth;
      if (s_[i] == '}' && --depth == 0) return i + 1;
    }
    return n_;
  }

  // Past an unknown entry: behind the next ';', else at the next '}', else
  // the end.
  size_t SkipEntry(size_t p) const {
    // Callers test for '}' at p first, so the result lies beyond p and their loops keep moving.
    size_t semi = s_.find(';', p);
    if (semi != std::string::npos) return semi + 1;
    size_t brace = s_.find('}', p);
    return brace != std::string::npos ? brace : n_;
  }

  // A keyword entry at p: the value's range and the position behind its
  // ';'.  False when the keyword does not match or no ';' follows.
  bool Entry(size_t p, const char* kw, size_t* vs, size_t* ve, size_t* next) const {
    // This is a prefix match, so in the callers' chains the first keyword that fits takes the
    // entry.
    if (!At(p, kw)) return false;
    size_t semi = s_.find(';', p);
    if (semi == std::string::npos) return false;
    // For "tag=tree;" at 0 the value range is 4 to 8 and next is 9. With no '=' at all the value
    // starts right behind the keyword, so "mass5;" reads as 5.
    size_t q = p + std::char_traits<char>::length(kw);
    if (q < semi && s_[q] == '=') {
      ++q;
    } else {
      // "drivethrough=": the text may continue the keyword with letters.
      size_t r = q;
      while (r < semi && IsLetter(s_[r])) ++r;
      if (r < semi && s_[r] == '=') q = r + 1;
    }
    *vs = q;
    *ve = semi;
    *next = semi + 1;
    return true;
  }

  int32_t Int(size_t vs, size_t ve) const {
    int64_t v = 0;
    // Signs and decimal points were removed earlier, so "-3" reads as 3 and "1.5" as 15. Clamping
    // at each step keeps the product well inside int64_t however many digits follow.
    for (size_t i = vs; i < ve && IsDigit(s_[i]); ++i) v = std::min<int64_t>(v * 10 + (s_[i] - '0'), 2147483647);
    return static_cast<int32_t>(v);
  }
  float Float(size_t vs, size_t ve) const {
    double v = 0;
    // Reads whole numbers only, capped so that the result still fits a float.
    for (size_t i = vs; i < ve && IsDigit(s_[i]); ++i) v = std::min(v * 10 + (s_[i] - '0'), 1e30);
    return static_cast<float>(v);
  }
  uint32_t Tag(size_t vs, size_t ve) const {
    char text[5] = {};
    // Characters past the fourth are ignored, so tags that differ only later become the same word.
    for (size_t i = 0; i < 4 && vs + i < ve; ++i) text[i] = s_[vs + i];
    return AnimDefs_TagWord(text);
  }
  bool Begins(size_t vs, size_t ve, const char* name) const {
    size_t len = std::char_traits<char>::length(name);
    // Entry never returns a start beyond the end, so the unsigned subtraction cannot wrap.
    return ve - vs >= len && s_.compare(vs, len, name) == 0;
  }
  template <size_t N>
  bool Named(size_t vs, size_t ve, const Names (&table)[N], int32_t* out) const {
    for (const Names& e : table) {
      if (Begins(vs, ve, e.name)) {
        *out = e.value;
        return true;
      }
    }
    // With no match the output is untouched, so an unknown name leaves the field at its previous
    // value.
    return false;
  }

  size_t Anim(size_t p) {
    auto def = std::make_unique<ObjectDef>();
    bool warnedPieces = false, warnedSpeeds = false, closed = false;
    size_t vs, ve, nx;
    while (p < n_) {
      // Nested sections are tested before the entries, since SkipEntry would cut into one at its
      // first semicolon.
      if (At(p, "section:piece")) {
        p += 13;
        PieceDef piece;
        // A piece without a brace is still stored, with its default values.
        if (p < n_ && s_[p] == '{') p = Piece(p + 1, &piece);
        if (def->pieceCount < ObjectDef::kMaxPieces) {
          def->pieces[def->pieceCount++] = std::make_unique<PieceDef>(piece);
          // Pieces count towards the latest speed read, so the file's order matters. The sequence
          // piece, speed, piece, speed, piece gives counts of 2 and 1, because a piece ahead of
          // any speed shares slot 0 with the first speed.
          def->piecesPerSpeed[def->speedCount > 0 ? def->speedCount - 1 : 0]++;
        } else if (!warnedPieces) {
          App_Print("AnimDefs::Load - more than %d pieces in one anim section; the rest are ignored\n",
                    ObjectDef::kMaxPieces);
          warnedPieces = true;
        }
        continue;
      }
      if (s_[p] == '}') {
        ++p;
        closed = true;
        break;
      }
      if (Entry(p, "tag", &vs, &ve, &nx)) {
        def->tag = Tag(vs, ve);
      } else if (Entry(p, "speed", &vs, &ve, &nx)) {
        if (def->speedCount < ObjectDef::kMaxSpeeds) {
          def->speeds[def->speedCount++] = Float(vs, ve);
        } else if (!warnedSpeeds) {
          App_Print("AnimDefs::Load - more than %d speeds in one anim section; the rest are ignored\n",
                    ObjectDef::kMaxSpeeds);
          warnedSpeeds = true;
        }
      } else if (Entry(p, "collidetype", &vs, &ve, &nx)) {
        Named(vs, ve, kCollideTypes, &def->collideType);
      } else if (Entry(p, "audiotype", &vs, &ve, &nx)) {
        Named(vs, ve, kAudioTypes, &def->audioType);
      } else if (Entry(p, "mass", &vs, &ve, &nx)) {
        def->mass = Float(vs, ve);
      } else if (Entry(p, "velocityfactor", &vs, &ve, &nx)) {
        // The lost decimal point is made up for here: "0.850" arrives as 0850, reads as 850 and
        // becomes 0.85. The text needs exactly three decimals; "0.85" would become 0.085.
        def->velocityFactor = Float(vs, ve) * 0.001f;
      } else if (Entry(p, "frametickoffset", &vs, &ve, &nx)) {
        def->frameTickOffset = Int(vs, ve);
      } else if (Entry(p, "tickspervertframe", &vs, &ve, &nx)) {
        def->ticksPerVertFrame = Int(vs, ve);
      } else if (Entry(p, "radius", &vs, &ve, &nx)) {
        def->radius = Float(vs, ve);
      } else if (Entry(p, "triggerable", &vs, &ve, &nx)) {
        def->triggerable = Int(vs, ve) != 0;
      } else if (Entry(p, "drivethru", &vs, &ve, &nx) ||
                 Entry(p, "drivethrough", &vs, &ve, &nx)) {
        def->driveThrough = Int(vs, ve) != 0;
      } else if (Entry(p, "dynamiclight", &vs, &ve, &nx)) {
        def->dynamicLight = Int(vs, ve) != 0;
      } else {
        nx = SkipEntry(p);
      }
      p = nx;
    }
    if (!closed) App_Print("AnimDefs::Load - an anim section runs to the end of the file\n");
    // Checked only after the whole section is read, because mass and collidetype may come in
    // either order.
    if (def->collideType == 3 && !(def->mass >= kMinSmackableMass)) {
      // The prop a smackable becomes divides by its mass.
      const char tag[5] = {static_cast<char>(def->tag), static_cast<char>(def->tag >> 8),
                           static_cast<char>(def->tag >> 16), static_cast<char>(def->tag >> 24), 0};
      KILN_WARNING("AnimDefs::Load - smackable object \"%s\" has mass %g; set to %g\n", tag,
                   static_cast<double>(def->mass), static_cast<double>(kMinSmackableMass));
      def->mass = kMinSmackableMass;
    }
    objects_->push_back(std::move(def));
    return p;
  }

  size_t Piece(size_t p, PieceDef* piece) {
    size_t vs, ve, nx;
    while (p < n_) {
      // Returns behind the piece's own brace, so the enclosing section does not mistake it for its
      // end.
      if (s_[p] == '}') return p + 1;
      if (Entry(p, "basegroup", &vs, &ve, &nx)) {
        piece->baseGroup = Tag(vs, ve);
      } else if (Entry(p, "quatgroup", &vs, &ve, &nx)) {
        piece->quatGroup = Tag(vs, ve);
      } else if (Entry(p, "vertgroup", &vs, &ve, &nx)) {
        piece->vertGroup = Tag(vs, ve);
      } else if (Entry(p, "playbackrate", &vs, &ve, &nx)) {
        piece->playbackRate = Float(vs, ve);
      } else if (Entry(p, "properties", &vs, &ve, &nx)) {
        // Each entry sets at most one flag, as only the start of the value is compared; several
        // entries add up. The bits equal the AnimTrackFlags values for loop, land-flat and
        // directed.
        if (Begins(vs, ve, "loop")) piece->properties |= 1;
        if (Begins(vs, ve, "landflat")) piece->properties |= 0x10;
        if (Begins(vs, ve, "directed")) piece->properties |= 8;
      } else {
        nx = SkipEntry(p);
      }
      p = nx;
    }
    return p;
  }

  size_t Audio(size_t p) {
    auto def = std::make_unique<AudioDef>();
    bool warned = false, closed = false;
    size_t vs, ve, nx;
    while (p < n_) {
      if (At(p, "section:sound")) {
        p += 13;
        SoundDef sound;
        // A sound over the limit is still parsed, because p has to get past its block.
        if (p < n_ && s_[p] == '{') p = Sound(p + 1, &sound);
        if (def->soundCount < AudioDef::kMaxSounds) {
          def->sounds[def->soundCount++] = std::make_unique<SoundDef>(sound);
        } else if (!warned) {
          App_Print("AnimDefs::Load - more than %d sounds in one audio section; the rest are ignored\n",
                    AudioDef::kMaxSounds);
          warned = true;
        }
        continue;
      }
      if (s_[p] == '}') {
        ++p;
        closed = true;
        break;
      }
      if (Entry(p, "tag", &vs, &ve, &nx)) {
        def->tag = Tag(vs, ve);
      } else {
        nx = SkipEntry(p);
      }
      p = nx;
    }
    if (!closed) App_Print("AnimDefs::Load - an audio section runs to the end of the file\n");
    audios_->push_back(std::move(def));
    return p;
  }

  size_t Sound(size_t p, SoundDef* sd) {
    size_t vs, ve, nx;
    while (p < n_) {
      if (s_[p] == '}') return p + 1;
      if (Entry(p, "patchid", &vs, &ve, &nx)) {
        // The int16_t fields hold 0 to 32767 here, since no minus sign reaches the parser; larger
        // numbers do not survive the cast.
        sd->patchId = static_cast<int16_t>(Int(vs, ve));
      } else if (Entry(p, "range", &vs, &ve, &nx)) {
        sd->range = Float(vs, ve);
      } else if (Entry(p, "fadein", &vs, &ve, &nx)) {
        sd->fadeIn = Float(vs, ve);
      } else if (Entry(p, "trigger", &vs, &ve, &nx)) {
        sd->trigger = static_cast<int16_t>(Int(vs, ve));
      } else if (Entry(p, "fadeout", &vs, &ve, &nx)) {
        sd->fadeOut = static_cast<int16_t>(Int(vs, ve));
      } else if (Entry(p, "minrepeat", &vs, &ve, &nx)) {
        sd->minRepeat = static_cast<int16_t>(Int(vs, ve));
      } else if (Entry(p, "randomrepeat", &vs, &ve, &nx)) {
        sd->randomRepeat = static_cast<int16_t>(Int(vs, ve));
      } else if (Entry(p, "volume", &vs, &ve, &nx)) {
        sd->volume = static_cast<int16_t>(Int(vs, ve));
      } else {
        nx = SkipEntry(p);
      }
      p = nx;
    }
    return p;
  }

  const std::string& s_;
  const size_t n_;
  std::vector<std::unique_ptr<ObjectDef>>* objects_;
  std::vector<std::unique_ptr<AudioDef>>* audios_;
};

}  // namespace

uint32_t AnimDefs_TagWord(const char* text) {
  uint32_t w = 0;
  // The first character lands in the lowest byte: "tree" gives 0x45455254, the same as "TREE".
  // Shorter text leaves the upper bytes zero, so "ab" gives 0x4241.
  for (int i = 0; i < 4 && text[i]; ++i)
    w |= static_cast<uint32_t>(static_cast<uint8_t>(Upper(text[i]))) << (8 * i);
  return w;
}

std::string AnimDefs_Reduce(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    // Comments must go now: once the slashes are dropped, their words would run into the entries.
    // "Mass = 12; // heavy" leaves "mass=12;".
    if (c == '/' && i + 1 < in.size() && in[i + 1] == '/') {
      while (i < in.size() && in[i] != '\n') ++i;
      continue;
    }
    if (IsLetter(c)) {
      out.push_back((c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c);
    } else if (IsDigit(c) || c == ':' || c == ';' || c == '=' || c == '{' || c == '}') {
      out.push_back(c);
    }
  }
  return out;
}

void AnimDefs::Parse(const std::string& bytes) {
  objects_.clear();
  audios_.clear();
  // Set even if the text holds no sections; it tells a parsed but empty set from one that was not
  // loaded.
  hasLists_ = true;
  const std::string reduced = AnimDefs_Reduce(bytes);
  Parser(reduced, this, &objects_, &audios_).Run();
}

bool AnimDefs::Load(const char* name) {
  // Reset ahead of the checks, so after a failed load lookups give null and not the previous
  // file's data.
  hasLists_ = false;
  objects_.clear();
  audios_.clear();
  if (!name || !name[0]) return false;
  const int64_t size = DataPath_FileSizeQuiet(name);
  if (size < 0) return false;
  if (static_cast<uint64_t>(size) > kMaxFileBytes) {
    KILN_ERROR("AnimDefs::Load - %s has %lld bytes, more than %zu: refused\n", name,
               static_cast<long long>(size), kMaxFileBytes);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!DataPath_LoadBytes(name, &bytes)) return false;
  // The size was asked for in a separate call, so the limit is applied again to the bytes really
  // read.
  if (bytes.size() > kMaxFileBytes) {
    KILN_ERROR("AnimDefs::Load - %s is larger than %zu bytes: refused\n", name, kMaxFileBytes);
    return false;
  }
  Parse(std::string(bytes.begin(), bytes.end()));
  return true;
}

const ObjectDef* AnimDefs::FindObject(uint32_t tag) const {
  if (tag == 0 || !hasLists_) return nullptr;
  for (const auto& d : objects_)
    if (d->tag == tag) return d.get();
  // An unknown tag falls back to the first object in the file, so a non-null result need not carry
  // the requested tag. Among duplicates the earliest wins.
  return objects_.empty() ? nullptr : objects_.front().get();
}

const AudioDef* AnimDefs::FindAudio(uint32_t tag) const {
  if (tag == 0 || !hasLists_) return nullptr;
  for (const auto& d : audios_)
    if (d->tag == tag) return d.get();
  // Audio has no such fallback; callers must be ready for null.
  return nullptr;
}

void AnimDefs_Create() {
  // A second call keeps the existing instance and its loaded definitions.
  if (!gDefs) gDefs = new AnimDefs;
}

void AnimDefs_Destroy() {
  delete gDefs;
  gDefs = nullptr;
}

// Null before AnimDefs_Create and after AnimDefs_Destroy.
AnimDefs* AnimDefs_Get() { return gDefs; }
