/*
 * Formats scene elements and object definitions as text, and track spec records and pack items as
 * bytes. SceneWriter::Add picks a formatter by the element's dynamic type, lets it fill a scratch
 * block and joins that block to the scene text if the version was accepted; WriteFile then saves
 * the collected text. The element formatters build on the same three helpers for formatted text,
 * the block head and the name line. The pack functions add their items straight to the root node
 * the caller passes.
 */
#include "tools/lib/scene_writer.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "game/common/audio/audio_elem.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_trigger.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "tools/lib/crp_writer.h"

namespace tools {

namespace {

// The attribute lets the compiler check the arguments against the format: parameter 2 is the
// format and parameter 3 the first value.
void Append(std::string* s, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* s, const char* format, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  // vsnprintf returns the length of the full text, not of what fitted, so the copy is clamped: a
  // 1500-character text returns 1500 and 1023 characters are appended. A negative result appends
  // nothing.
  if (n > 0) s->append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

// Starts a block with its keyword and version, the position and, unless switched off, the nine
// rotation values in three tab-separated groups.
void Head(std::string* s, const CSceneElem& e, const char* keyword, int32_t version,
          bool rotation = true) {
  Append(s, "%s %d\n", keyword, version);
  const Vec3& p = e.Position();
  Append(s, "%f %f %f\n", p.x, p.y, p.z);
  if (!rotation) return;
  const float* r = e.Rotation().m;
  Append(s, "%f %f %f\t%f %f %f\t%f %f %f\n", r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7],
         r[8]);
}

void Name(std::string* s, const CSceneElem& e) { Append(s, "%s\n", e.GetName()); }

// The version is checked before anything is written. Only version 4 has the direction field, and
// version 1 has no target line.
bool Camera(std::string* s, const CCameraElem& c, int32_t v) {
  if (v < 1 || v > 4) return false;
  Head(s, c, "CAMERA_ELEMENT", v);
  Append(s, "%d %f %d\n", c.liftOn, c.lift, c.keepOrientation);
  if (v == 4) {
    Append(s, "%d %d %d %d %d %f %d %f %f\n", c.usePosition, c.switchMode, c.mode, c.useRange,
           c.direction, c.range, c.useFov, c.fov, c.param);
  } else {
    Append(s, "%d %d %d %d %f %d %f %f\n", c.usePosition, c.switchMode, c.mode, c.useRange,
           c.range, c.useFov, c.fov, c.param);
  }
  if (v == 2) {
    // Version 2 holds the target as values 4 to 6 of a seven-value line; the others are written as
    // zeros.
    Append(s, "%d %f %f %f %f %f %f\n", 0, 0.0, 0.0, c.target.x, c.target.y, c.target.z, 0.0);
  } else if (v >= 3) {
    Append(s, "%f %f %f\n", c.target.x, c.target.y, c.target.z);
  }
  Name(s, c);
  return true;
}

// Version 5 writes a float scale per axis and an unsigned object id; older versions write the id
// as signed, so 0xFFFFFFFF comes out as -1.
bool Geom(std::string* s, const CGeomElem& g, int32_t v) {
  if (v < 1 || v > 5) return false;
  Head(s, g, "GEOM_ELEMENT", v);
  if (v == 5) {
    Append(s, "%d %u %d %d %d %d %d %f %f %f\n", g.active, g.objectId, g.reserved1, g.reserved2,
           g.reserved3, g.snapToGround, g.alignToGround, g.scale.x, g.scale.y, g.scale.z);
  } else {
    if (v >= 3) Append(s, "%d ", g.active);
    Append(s, "%d %d %d %d %d %d", static_cast<int32_t>(g.objectId), g.reserved1, g.reserved2,
           g.reserved3, g.snapToGround, g.alignToGround);
    // Version 4 keeps one whole-number scale taken from x, so 1.4 is written as 1 and y and z are
    // lost. Versions 1 to 3 carry no scale.
    if (v == 4) Append(s, " %d", static_cast<int32_t>(std::lround(g.scale.x)));
    Append(s, "\n");
  }
  if (v >= 2) Name(s, g);
  return true;
}

// The first line is left open after maxSpeed because its tail grows with the version: 3 adds
// reservedB and the camera and geom indices, 4 adds fixedSound and acrossRoad, 5 adds once.
bool Trigger(std::string* s, const CTriggerElem& t, int32_t v) {
  if (v < 1 || v > 5) return false;
  Head(s, t, "TRIGGER_ELEMENT", v);
  Append(s, "%d %d %f %f %f %f %f", t.kind, t.shape, t.radius, t.length, t.width, t.minSpeed,
         t.maxSpeed);
  if (v <= 2) {
    Append(s, " %d %d %d %d\n", t.sequence, t.reservedA, t.audioIndex, t.reservedC);
  } else if (v == 3) {
    Append(s, " %d %d %d %d %d %d %d\n", t.sequence, t.reservedA, t.audioIndex, t.reservedB,
           t.cameraIndex, t.geomIndex, t.reservedC);
  } else {
    Append(s, " %d %d %d %d %d %d %d %d %d", t.sequence, t.reservedA, t.audioIndex, t.reservedB,
           t.cameraIndex, t.geomIndex, t.reservedC, t.fixedSound, t.acrossRoad);
    if (v == 5) Append(s, " %d", t.once);
    Append(s, "\n");
  }
  Append(s, "%f %f %f\t%f %f %f\n", t.gateEnd0.x, t.gateEnd0.y, t.gateEnd0.z, t.gateEnd1.x,
         t.gateEnd1.y, t.gateEnd1.z);
  Append(s, "%d %f %f %f\t%d %f %f %f\n", t.movingMode, t.movingDir.x, t.movingDir.y,
         t.movingDir.z, t.facingMode, t.facingDir.x, t.facingDir.y, t.facingDir.z);
  if (v >= 2) Name(s, t);
  return true;
}

bool Particle(std::string* s, const CParticleElem& p, int32_t v) {
  if (v != 1) return false;
  Head(s, p, "PARTICLE_ELEMENT", 1);
  Append(s, "%d\n", p.system);
  Name(s, p);
  return true;
}

// The only block without a rotation line. The name comes in with version 2, the volume with 3 and
// radiusDisplay with 4.
bool Audio(std::string* s, const CAudioElem& a, int32_t v) {
  if (v < 1 || v > 4) return false;
  Head(s, a, "AUDIO_ELEMENT", v, false);
  const AudioEmitterParams& p = a.params;
  Append(s, "%d %d %f %f %d %d %d %d %d %d", p.playMode, p.bankId, p.radius, p.innerRadius,
         p.period, p.randomPeriod, p.repeats, p.randomRepeats, p.nextStart, p.voiceSlot);
  if (v >= 3) Append(s, " %d", p.volume);
  if (v >= 4) Append(s, " %d", a.radiusDisplay);
  Append(s, "\n");
  if (v >= 2) Name(s, a);
  return true;
}

}  // namespace

// Version 0 is replaced by the latest version of the matched type before the formatter sees it, so
// the formatters get a real number to check.
bool SceneWriter::Add(const CSceneElem& e, int32_t version) {
  std::string block;
  bool ok = false;
  if (auto* c = dynamic_cast<const CCameraElem*>(&e)) {
    ok = Camera(&block, *c, version ? version : CCameraElem::kVersion);
  } else if (auto* g = dynamic_cast<const CGeomElem*>(&e)) {
    ok = Geom(&block, *g, version ? version : CGeomElem::kVersion);
  } else if (auto* t = dynamic_cast<const CTriggerElem*>(&e)) {
    ok = Trigger(&block, *t, version ? version : CTriggerElem::kVersion);
  } else if (auto* p = dynamic_cast<const CParticleElem*>(&e)) {
    ok = Particle(&block, *p, version ? version : CParticleElem::kVersion);
  } else if (auto* a = dynamic_cast<const CAudioElem*>(&e)) {
    ok = Audio(&block, *a, version ? version : CAudioElem::kVersion);
  }
  // An element that matches none of the types also ends here, as ok is still false. The message
  // prints the version as it was passed in, so it shows 0 when the default was asked for.
  if (!ok) {
    KILN_ERROR("SceneWriter::Add - version %d is not a version of this element\n", version);
    return false;
  }
  text_ += block;
  return true;
}

bool SceneWriter::WriteFile(const std::string& path) const {
  return TOOLS_savebytes(path, std::vector<uint8_t>(text_.begin(), text_.end()));
}

// ---- animdefs.txt --------------------------------------------------------------

namespace {
// Reads the tag from its low byte up and stops at the first zero byte: 0x64636261 gives "abcd" and
// 0x6261 gives "ab".
std::string TagText(uint32_t tag) {
  std::string s;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(tag >> (8 * i));
    if (!c) break;
    s.push_back(c);
  }
  return s;
}
// Rounds to the nearest whole number with halves away from zero, so 2.5 becomes 3.
long Whole(float v) { return std::lround(v); }
// Returns null for other values, and AnimDefsText then leaves the line out.
const char* CollideName(int32_t v) {
  switch (v) {
    case 1: return "kCylinder";
    case 2: return "kBox";
    case 3: return "kSmackable";
    default: return nullptr;
  }
}
const char* AudioName(int32_t v) {
  static const char* names[] = {"kAudSign",    "kAudMetalSign", "kAudGlass", "kAudWoodbox",
                                "kAudPylon",   "kAudTree",      "kAudBush",  "kAudCarBody",
                                "kAudWood",    "kAudSnow",      "kAudIce",   "kAudEarth",
                                "kAudRock"};
  // The bound must match the length of the table, whose order gives each name its number.
  return v >= 0 && v < 13 ? names[v] : nullptr;
}
}  // namespace

std::string AnimDefsText(const std::vector<const ObjectDef*>& objects,
                         const std::vector<const AudioDef*>& audios) {
  std::string s = "// object definitions\n";
  for (const ObjectDef* d : objects) {
    Append(&s, "section:anim\n{\n");
    Append(&s, "  tag = \"%s\";\n", TagText(d->tag).c_str());
    Append(&s, "  mass = %ld;\n  radius = %ld;\n", Whole(d->mass), Whole(d->radius));
    if (const char* n = AudioName(d->audioType)) Append(&s, "  audiotype = %s;\n", n);
    if (const char* n = CollideName(d->collideType)) Append(&s, "  collidetype = %s;\n", n);
    Append(&s, "  drivethru = %d;\n  triggerable = %d;\n  dynamicLight = %d;\n", d->driveThrough,
           d->triggerable, d->dynamicLight);
    // The factor is scaled before rounding, so 0.25 is written as 250.
    Append(&s, "  velocityfactor = %ld;\n", Whole(d->velocityFactor * 1000.0f));
    Append(&s, "  frameTickOffset = %d;\n  ticksPerVertFrame = %d;\n", d->frameTickOffset,
           d->ticksPerVertFrame);
    // Pieces follow the speed they belong to.
    int32_t piece = 0;
    // At least one pass is made, so an object without speeds still gets the pieces counted in
    // piecesPerSpeed[0]; just its speed line is skipped.
    const int32_t speeds = std::max(d->speedCount, 1);
    for (int32_t sp = 0; sp < speeds; ++sp) {
      if (sp < d->speedCount) Append(&s, "  speed = %ld;\n", Whole(d->speeds[sp]));
      // The piece index runs on across the speeds: with piecesPerSpeed 2 and 1, the first speed
      // takes pieces 0 and 1 and the second takes piece 2. pieceCount caps the total, so counts
      // that add up to more cannot read past the pieces.
      for (int32_t k = 0; k < d->piecesPerSpeed[sp] && piece < d->pieceCount; ++k, ++piece) {
        const PieceDef& p = *d->pieces[piece];
        Append(&s, "  section:piece\n  {\n");
        Append(&s, "    basegroup = %s;\n    quatgroup = %s;\n    vertgroup = %s;\n",
               TagText(p.baseGroup).c_str(), TagText(p.quatGroup).c_str(),
               TagText(p.vertGroup).c_str());
        // Each flag gets a line of its own, so a value of 9 writes both LOOP and DIRECTED. Other
        // bits are not written.
        if (p.properties & 1) Append(&s, "    properties = LOOP;\n");
        if (p.properties & 8) Append(&s, "    properties = DIRECTED;\n");
        if (p.properties & 0x10) Append(&s, "    properties = LANDFLAT;\n");
        Append(&s, "    playbackrate = %ld;\n  }\n", Whole(p.playbackRate));
      }
    }
    Append(&s, "}\n");
  }
  for (const AudioDef* a : audios) {
    Append(&s, "section:audio\n{\n  tag = %s;\n", TagText(a->tag).c_str());
    for (int32_t i = 0; i < a->soundCount; ++i) {
      const SoundDef& d = *a->sounds[i];
      Append(&s,
             "  section:sound\n  {\n    PatchID = %d;\n    Range = %ld;\n    FadeIn = %ld;\n"
             "    Trigger = %d;\n    FadeOut = %d;\n    MinRepeat = %d;\n    RandomRepeat = %d;\n"
             "    Volume = %d;\n  }\n",
             d.patchId, Whole(d.range), Whole(d.fadeIn), d.trigger, d.fadeOut, d.minRepeat,
             d.randomRepeat, d.volume);
    }
    Append(&s, "}\n");
  }
  return s;
}

// ---- track spec ----------------------------------------------------------------

TrackSpecRecord TrackSpecMake(int16_t weather, int16_t night, uint8_t fill) {
  TrackSpecRecord r;
  // The fill has to come first, or it would wipe the weather and night words set below.
  for (uint8_t& b : r.bytes) b = fill;
  r.SetWeather(weather);
  r.SetNight(night);
  return r;
}

std::vector<uint8_t> TrackSpecFile(const std::vector<TrackSpecRecord>& records) {
  ByteWriter w;
  // Two 4-byte words precede the records, so the first record starts at byte 8.
  w.u32(0);
  w.i32(static_cast<int32_t>(records.size()));
  for (const TrackSpecRecord& r : records) w.bytes(r.bytes, sizeof r.bytes);
  return w.buffer();
}

// ---- pack items ----------------------------------------------------------------

CrpItem& AddVisItem(CrpNode& root, const std::vector<VisSegmentPoints>& segments) {
  CrpItem& item = root.AddItem(UDATA_TAGS("Vis "));
  // The segment count goes in the item's value and the data holds just the points, 24 bytes a
  // segment: three segments give value 3 and 72 bytes.
  item.value = static_cast<uint32_t>(segments.size());
  for (const VisSegmentPoints& s : segments) {
    for (const Vec3& p : {s.start, s.end}) {
      item.data.f32(p.x);
      item.data.f32(p.y);
      item.data.f32(p.z);
    }
  }
  return item;
}

void WriteAnimKeys(const std::vector<AnimKey>& keys, std::vector<uint8_t>* out) {
  ByteWriter w;
  for (const AnimKey& k : keys) {
    for (float f : k.quat) w.f32(f);
    w.f32(k.position.x);
    w.f32(k.position.y);
    w.f32(k.position.z);
    // This zero word between position and scale and the 8 zero bytes at the end bring the key to
    // 52 bytes: 16 + 12 + 4 + 12 + 8.
    w.u32(0);
    w.f32(k.scale.x);
    w.f32(k.scale.y);
    w.f32(k.scale.z);
    w.zeros(8);
  }
  // Appends rather than replaces, which AddCameraTrack relies on: its header is already in the
  // same buffer.
  out->insert(out->end(), w.buffer().begin(), w.buffer().end());
}

void AddCameraTrack(CrpNode& root, const std::vector<AnimKey>& keys, uint32_t kept) {
  CrpItem& item = root.AddItem(UDATA_TAGS("CmAn"));
  item.value = 0;
  // The header takes 36 + 4 + 4 = 44 bytes before the keys, so a track of two keys is 148 bytes
  // long.
  item.data.zeros(36);
  item.data.u32(kept);
  item.data.i32(static_cast<int32_t>(keys.size()));
  WriteAnimKeys(keys, &item.data.buffer());
}

}  // namespace tools
