// The object definition table: "animdefs.txt" of the track folder.
//
// For an object id (four characters carried by each article) the table gives
// the object's collision shape, mass, radius, sound kind and flags and the
// animation pieces that play when it is triggered or knocked; audio sections
// give the sounds of animated objects.
//
// File format notes (kept as the data was made for them):
// - The file is reduced before parsing: only letters (lower-cased), digits
//   and ':' ';' '=' '{' '}' are kept; "//" starts a comment to the line end.
//   So "." and "-" vanish and every number reads as its digits only: "2.5"
//   reads 25 and "-3" reads 3.  Data files rely on this (a velocity factor
//   of 500 means 0.5).
// - Blocks are "section:anim{...}" and "section:audio{...}"; other blocks
//   are skipped whole (nested braces counted).  Entries are "key=value;".
// - At most 16 pieces and 4 speeds per anim section and 8 sounds per audio
//   section; further ones are ignored with a warning.
// - A tag shorter than four characters is padded with zero bytes.
// - A section that runs to the end of the file is kept, with a printed
//   warning; files over kMaxFileBytes are refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct PieceDef {
  uint32_t baseGroup = 0;
  uint32_t quatGroup = 0;
  uint32_t vertGroup = 0;
  uint32_t properties = 0;  // 1 loop, 8 directed, 0x10 land-flat
  float playbackRate = 1.0f;
};

struct ObjectDef {
  static constexpr int kMaxPieces = 16;
  static constexpr int kMaxSpeeds = 4;
  uint32_t tag = 0;
  float mass = 0;
  float radius = 0.5f;
  int32_t audioType = 0;
  int32_t collideType = 0;  // 1 cylinder, 2 box, 3 smackable
  uint8_t driveThrough = 0;
  uint8_t triggerable = 0;
  uint8_t dynamicLight = 0;
  int32_t pieceCount = 0;
  std::unique_ptr<PieceDef> pieces[kMaxPieces];
  int32_t speedCount = 0;
  float speeds[kMaxSpeeds] = {};
  int32_t piecesPerSpeed[kMaxSpeeds] = {};
  float velocityFactor = 0;
  int32_t frameTickOffset = 0;
  int32_t ticksPerVertFrame = 8;
};

struct SoundDef {
  int16_t patchId = 0;
  float range = 0;
  float fadeIn = 0;
  int16_t trigger = 0;
  int16_t fadeOut = 0;
  int16_t minRepeat = 0;
  int16_t randomRepeat = 0;
  int16_t volume = 0;
};

struct AudioDef {
  static constexpr int kMaxSounds = 8;
  uint32_t tag = 0;
  int32_t soundCount = 0;
  std::unique_ptr<SoundDef> sounds[kMaxSounds];
};

// The word of a tag: its first four characters upper-cased, first character
// in the low byte; a shorter text is padded with zeros.
uint32_t AnimDefs_TagWord(const char* text);

class AnimDefs {
 public:
  // Reads the file through the data paths; a missing file leaves the table
  // without lists.  False when the file was missing or refused.
  bool Load(const char* name);
  // Parses file bytes (the reduction and the sections).
  void Parse(const std::string& bytes);

  // Null for tag 0 or no list; else the definition with that tag, or the
  // file's first definition.
  const ObjectDef* FindObject(uint32_t tag) const;
  const AudioDef* FindAudio(uint32_t tag) const;

  bool HasLists() const { return hasLists_; }
  const std::vector<std::unique_ptr<ObjectDef>>& Objects() const { return objects_; }
  const std::vector<std::unique_ptr<AudioDef>>& Audios() const { return audios_; }

  // Files larger than this are refused.
  static constexpr size_t kMaxFileBytes = 4u << 20;

 private:
  bool hasLists_ = false;
  std::vector<std::unique_ptr<ObjectDef>> objects_;
  std::vector<std::unique_ptr<AudioDef>> audios_;
};

void AnimDefs_Create();
void AnimDefs_Destroy();
AnimDefs* AnimDefs_Get();

// The reduced text of a file (exposed for tests).
std::string AnimDefs_Reduce(const std::string& bytes);
