// Writers of track scene and object data: ".scn" scene files (every element
// block, at the latest version or an older one the loader accepts),
// "animdefs.txt", the track spec file "Tr00.bin", and the "Vis " and "CmAn"
// items of a track pack.
//
//   tools::SceneWriter scene;
//   CTriggerElem start;  start.kind = kTriggerStart;  ...
//   scene.Add(start);             // version 5
//   scene.Add(camera, 2);         // an older camera block
//   scene.WriteFile(dir + "/track_FStart.scn");
//
// The block texts are formatted here from the elements' fields, apart from
// the elements' own writers, so a test can check one against the other.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/world/anim.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/track_spec.h"

class CSceneElem;
struct CrpNode;
struct CrpItem;

namespace tools {

class SceneWriter {
 public:
  // Appends the element's block at version (0: the latest of its kind).
  // False (nothing added) for a version the loader does not read.
  bool Add(const CSceneElem& element, int32_t version = 0);
  // Raw text (a stray word, a broken block) for tests of the reader.
  void AddText(const std::string& text) { text_ += text; }
  const std::string& Text() const { return text_; }
  bool WriteFile(const std::string& path) const;

 private:
  std::string text_;
};

// "animdefs.txt" text for the definitions.  Numbers are written the way the
// reader takes them (digits only): a value v is written as the whole number
// round(v), a velocity factor as round(1000 v).
std::string AnimDefsText(const std::vector<const ObjectDef*>& objects,
                         const std::vector<const AudioDef*>& audios);

// A spec record with the weather and night words set and the other bytes
// given by fill (kept by the reader as they are).
TrackSpecRecord TrackSpecMake(int16_t weather, int16_t night, uint8_t fill = 0);
// "Tr00.bin": a free word, the count, the records.
std::vector<uint8_t> TrackSpecFile(const std::vector<TrackSpecRecord>& records);

// A "Vis " item on the pack root: count and two points per segment.
struct VisSegmentPoints {
  Vec3 start, end;
};
CrpItem& AddVisItem(CrpNode& root, const std::vector<VisSegmentPoints>& segments);
// One "CmAn" item per camera track: 36 free bytes, the kept word, the key
// count and the 52-byte keys.
void AddCameraTrack(CrpNode& root, const std::vector<AnimKey>& keys, uint32_t kept = 0);
// The 52-byte key records of a track.
void WriteAnimKeys(const std::vector<AnimKey>& keys, std::vector<uint8_t>* out);

}  // namespace tools
