/*
 * Turns the articles of a car model into a sorted list of pieces for one detail level, then poses,
 * deforms and draws them. Build picks the articles that match the car's switches and gives a
 * writable vertex buffer to pieces that animate or can be dented. The Apply methods rewrite those
 * buffers from the article's chunks, and Draw hands them to the materials in place of the stored
 * vertices. Switches, channel positions, wheel values and damage live in the car state that car_
 * points to, so they have to be up to date before the methods that read them run.
 */
#include "game/common/render/r3d_lod.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/common/render/model_materials.h"
#include "game/common/render/r3d_lod_lights.h"
#include "game/common/world/track_spec.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/renderstate.h"

namespace {

constexpr uint32_t kOverrideVertices = 0x76740001;  // 'vt' index 1: the piece's own vertices
constexpr uint32_t kOverrideDamageOff = 0x246E0001;
constexpr uint8_t kDoorKindA = 6, kDoorKindB = 7;
const uint32_t kDamageZones = UDATA_TAGS("dz");
const uint32_t kTransforms = UDATA_TAGS("tr");

uint32_t U32(const uint8_t* p, size_t at) {
  ByteReader r(p + at, 4);
  return r.u32();
}
uint16_t U16(const uint8_t* p, size_t at) {
  ByteReader r(p + at, 2);
  return r.u16();
}

// An index above 0xFFFF is refused because the tag holds 16 bits; cut down, 0x10001 would find
// item 1. The tag of the result is compared as well, so an entry counts only if it is exactly the
// one asked for.
const UDataEntry* Item(const UDataEntry* article, uint32_t family, uint32_t index) {
  if (index > 0xFFFF) return nullptr;
  const uint32_t tag = UDATA_INDEXED(family, uint16_t(index));
  const UDataEntry* e = article->FindItem(tag);
  return e && e != article->ItemsEnd() && e->Tag() == tag ? e : nullptr;
}

// A 'vt' chunk that holds `count` vertices of 16 bytes, or null.
const uint8_t* Vertices(const UDataEntry* article, uint32_t index, uint32_t count) {
  const UDataEntry* e = Item(article, UDATA_TAGS("vt"), index);
  if (!e || !e->ItemData() || e->DataSize() < uint64_t(count) * 16) return nullptr;
  return e->ItemData();
}

// On failure the output is left untouched, so the caller has to supply its own default, as
// PieceMatrix does with the identity.
bool Transform(const UDataEntry* article, uint32_t index, Matrix4* out) {
  const UDataEntry* e = Item(article, kTransforms, index);
  if (!e || !e->ItemData() || e->DataSize() < 64) return false;
  ByteReader r(e->ItemData(), 64);
  for (float& f : out->m) f = r.f32();
  return true;
}

float RoundHalfEven(float v) { return std::nearbyint(v); }

// Calls f(record) for every light effect of the article ('ef  ' items
// whose kind is 5), with the bytes from the record on; `size` is what the
// item holds from there.
template <class F>
void ForEachLight(const UDataEntry* article, F f) {
  const uint32_t ef = UDATA_TAGS("ef");
  for (const UDataEntry* e = article->Items(); e && e != article->ItemsEnd(); ++e) {
    if (e->FamilyTag() != ef || !e->ItemData() || e->DataSize() < 4) continue;
    if (U32(e->ItemData(), 0) != CarFlareRecord::kEffectKind) continue;
    // An item shorter than the record offset is reported with size 0, since the unsigned
    // subtraction would otherwise wrap to a huge size.
    const uint64_t size = e->DataSize();
    f(e->ItemData() + CarFlareRecord::kEffectOffset,
      size > CarFlareRecord::kEffectOffset ? size - CarFlareRecord::kEffectOffset : 0);
  }
}

// The twin's matrix: the rotation transposed and the translation's x
// negated.
Matrix4 Mirrored(const Matrix4& m) {
  Matrix4 t = m;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[4 * r + c] = m.m[4 * c + r];
  t.m[12] = -m.m[12];
  return t;
}

}  // namespace

void R3DCarState::SetVertexAnimLength(int c, float n) {
  if (c < 0 || c >= kChannels) return;
  Channel& ch = channels[c];
  ch.length = n;
  if (ch.fraction > n) {
    ch.fraction = n;
    ch.changed = true;
  }
}

void R3DCarState::SetLight(int32_t light, bool on, float intensity) {
  if (light < 0 || light >= kLights) return;
  lightSwitches[light] = on ? 1 : 0;
  lightIntensities[light] = intensity;
}

// Counts the half periods that have passed: at a rate of 60, tick 75 gives 75 / 30 = 2. A rate
// below 2 would make the divisor zero, so it yields phase 0.
int64_t R3DCarState::BlinkPhase(int64_t ticks, int64_t rate) { return rate >= 2 ? ticks / (rate / 2) : 0; }

void R3DCarState::SetVertexAnimPosition(int c, float p) {
  if (c < 0 || c >= kChannels) return;
  Channel& ch = channels[c];
  if (p < 0) p = 0;
  if (p > ch.length) p = ch.length;
  // An unchanged position returns before the changed flag is set, which spares the pieces on this
  // channel a new blend.
  if (float(ch.frame) + ch.fraction == p) return;
  // Subtracting a half and rounding acts as a floor, except that whole positions may fall on
  // either side. 2.3 gives frame 2 and fraction 0.3, 2.0 gives frame 2 and fraction 0, but 3.0
  // rounds 2.5 to frame 2 with fraction 1. Both forms blend to the same pose, and position 0 gives
  // frame 0, not -1.
  ch.frame = int32_t(RoundHalfEven(p - 0.5f));
  ch.fraction = p - float(ch.frame);
  ch.next = ch.frame + 1;
  ch.changed = true;
}

// Looks for the first bad number in an article and rejects the whole article with one warning. The
// drawing and damage code uses these numbers as array indices, mostly without testing them again,
// so a new field used as an index needs its check here.
bool R3DCarLOD::CheckArticle(const UDataEntry* article, const uint8_t* b, uint32_t size, uint32_t v,
                             uint32_t vertexCount) {
  const int8_t wheel = int8_t(b[72]);
  const uint8_t kind = b[75], channel = b[77], light = b[80];
  const char* why = nullptr;
  if (wheel < -1 || wheel > 3) why = "wheel number";
  else if (kind != 0 && kind != kDoorKindA && kind != kDoorKindB && kind >= R3DCarState::kFiles) why = "animation file";
  else if (channel >= R3DCarState::kChannels) why = "animation channel";
  else if (light >= R3DCarState::kLights) why = "light number";
  if (!why)
    ForEachLight(article, [&](const uint8_t* d, uint64_t bytes) {
      CarFlareRecord f;
      if (why) return;
      if (!CarFlareRecord::Read(d, bytes, &f)) why = "light record";
      else if (!CarFlareType_Get(f.type)) why = "flare type";
      else if (f.twinLight >= R3DCarState::kLights) why = "twin light number";
    });
  if (!why) {
    // Damage-zone list: N, N records {zone, vertex count, first index},
    // then the vertex index array.
    const UDataEntry* dz = Item(article, kDamageZones, v);
    if (dz && dz->ItemData()) {
      const uint8_t* d = dz->ItemData();
      const uint64_t bytes = dz->DataSize();
      const uint64_t n = bytes >= 4 ? U32(d, 0) : 0;
      // The sums are done in 64 bits so that a huge count cannot wrap. With n = 2 the index array
      // starts at byte 28; a chunk of 40 bytes then holds 3 indices, so first 1 with count 2 fits
      // and count 3 does not.
      const uint64_t table = 4 + 12 * n;
      if (bytes < 4 || table > bytes) {
        why = "damage-zone count";
      } else {
        const uint64_t indices = (bytes - table) / 4;
        for (uint64_t i = 0; i < n && !why; ++i) {
          const uint32_t zone = U32(d, 4 + 12 * i), count = U32(d, 8 + 12 * i), first = U32(d, 12 + 12 * i);
          if (zone >= uint32_t(R3DCarState::kZones)) why = "damage zone";
          else if (uint64_t(first) + count > indices) why = "damage-zone range";
          else
            for (uint32_t k = 0; k < count && !why; ++k)
              if (U32(d, table + 4 * (uint64_t(first) + k)) >= vertexCount) why = "damage-zone vertex";
        }
      }
    }
  }
  (void)size;
  if (why) {
    KILN_WARNING("R3DCarLOD::Build - article skipped: bad %s\n", why);
    return false;
  }
  return true;
}

// Works in two steps: collect one matching entry per article, then sort and create the pieces. The
// car's switches and detail setting are read here, so a later change to them does not alter which
// pieces exist or which have buffers until Build runs again.
void R3DCarLOD::Build(const UDataEntry* root) {
  Clear();
  if (!root) return;
  struct Candidate {
    const UDataEntry* article;
    const uint8_t* base;
    uint32_t baseSize;
    uint32_t entry;
    int8_t key;
  };
  std::vector<Candidate> found;
  const uint32_t arti = UDATA_TAGS("Arti"), baseTag = UDATA_TAGS("Base");
  for (const UDataEntry* a = root->Children(); a && a != root->ChildrenEnd(); ++a) {
    if (a->FamilyTag() != arti) continue;
    const UDataEntry* be = a->FindItem(baseTag);
    if (!be || be == a->ItemsEnd() || be->Tag() != baseTag || !be->ItemData()) continue;
    const uint8_t* b = be->ItemData();
    const uint32_t size = be->DataSize();
    if (size < kBaseEntries) {
      KILN_WARNING("R3DCarLOD::Build - article skipped: its record of %u bytes is too short\n", size);
      continue;
    }
    // The end entry is exclusive.
    const uint32_t first = U32(b, 8), end = U32(b, 12);
    if (first > end || kBaseEntries + uint64_t(kEntryBytes) * end > size) {
      KILN_WARNING("R3DCarLOD::Build - article skipped: entries %u to %u lie outside its record\n", first, end);
      continue;
    }
    if (b[68] >= R3DCarState::kSwitches) {
      KILN_WARNING("R3DCarLOD::Build - article skipped: bad switch number %u\n", unsigned(b[68]));
      continue;
    }
    // The article belongs to one setting of one switch, and is dropped without a warning while the
    // switch stands at another value.
    if (car_->switches[b[68]] != int32_t(b[69])) continue;
    // The first entry with this LOD's number wins, so an article adds at most one piece; an empty
    // range adds none.
    for (uint32_t e = first; e < end; ++e) {
      if (U16(b, kBaseEntries + kEntryBytes * e + 8) != uint32_t(number_)) continue;
      found.push_back(Candidate{a, b, size, e, int8_t(b[70])});
      break;
    }
  }
  // The key is signed, so negative keys come first. The sort is stable because articles with equal
  // keys must keep their order in the tree, which is also the order they are drawn in.
  std::stable_sort(found.begin(), found.end(), [](const Candidate& x, const Candidate& y) { return x.key < y.key; });
  for (const Candidate& c : found) {
    const uint8_t* b = c.base;
    const uint8_t* entry = b + kBaseEntries + kEntryBytes * c.entry;
    LODPiece p;
    p.article = c.article;
    p.chunks.Reset(c.article);
    p.base = b;
    p.baseFlags = U32(b, 0);
    p.hasPieces = entry[0];
    p.hasEffects = entry[1];
    p.firstPiece = U16(entry, 4);
    p.endPiece = U16(entry, 6);
    p.vertexChunk = U16(entry, 8);
    p.sortKey = int8_t(b[70]);
    p.wheel = int8_t(b[72]);
    p.animKind = b[75];
    p.channel = b[77];
    p.flags = b[78];
    p.light = b[80];
    p.inside = b[81];
    p.hiddenOutside = b[82];
    // A missing vertex chunk is allowed and counts as 0 vertices; a chunk that is present but too
    // small for its own count drops the article.
    const UDataEntry* vt = Item(c.article, UDATA_TAGS("vt"), p.vertexChunk);
    const uint32_t count = vt ? vt->Value() : 0;
    if (vt && !Vertices(c.article, p.vertexChunk, count)) {
      KILN_WARNING("R3DCarLOD::Build - article skipped: %u vertices do not fit their chunk\n", count);
      continue;
    }
    if (!CheckArticle(c.article, b, c.baseSize, p.vertexChunk, count)) continue;
    const uint8_t* verts = vt ? vt->ItemData() : nullptr;
    auto copy = [&] {
      p.buffer.resize(size_t(count) * 4);
      ByteReader r(verts, uint64_t(count) * 16);
      for (float& f : p.buffer) f = r.f32();
    };
    if (p.channel != 0 && verts) {
      copy();
      uint32_t& frames = p.frames;
      // The base chunk is frame 0 and later frames follow at steps of kFrameStep; counting stops
      // at the first one that is missing or too short.
      frames = 1;
      while (Vertices(c.article, p.vertexChunk + kFrameStep * frames, count)) ++frames;
      // Pieces on one channel share its length, which grows to the longest of them: with pieces of
      // 3 and 5 frames it becomes 5, and the shorter piece holds its last frame from there on.
      if (car_->channels[p.channel].length < float(frames)) {
        car_->SetVertexAnimLength(p.channel, float(frames));
        car_->SetVertexAnimPosition(p.channel, 0);
      }
    } else if ((p.flags & kDeformable) && car_->carDetail > 0 && verts) {
      // Damage is written into the buffer, so a deformable piece needs its own copy. Without one,
      // ApplyDamage skips the piece and Draw sets no vertex override.
      copy();
    }
    if (p.wheel >= 0) wheelSlots_[p.wheel] = c.article;
    pieces_.push_back(std::move(p));
  }
}

void R3DCarLOD::Clear() {
  pieces_.clear();
  for (auto& w : wheelSlots_) w = nullptr;
}

void R3DCarLOD::PieceMatrix(const LODPiece& p, float out[16]) {
  Matrix4 m;
  if (!Transform(p.article, p.vertexChunk, &m)) m.SetIdentity();
  // The stack top takes the transform, then the wheel offset, then the
  // rotation, each multiplied in front: M = R x W x T.
  if (p.wheel >= 0) {
    Matrix4 t;
    const Vec3& w = car_->wheelValues[p.wheel];
    t.SetTranslation(w.x, w.y, w.z);
    m.PreMultiply(t);
  }
  if (p.animKind == kDoorKindA || p.animKind == kDoorKindB) {
    Vec3 axis = car_->doorAxis;
    // The second door kind turns about the same axis with x negated. The position's y is in whole
    // turns, so 0.25 is a rotation of 90 degrees.
    if (p.animKind == kDoorKindB) axis.x = -axis.x;
    Matrix4 r;
    r.SetRotation(car_->filePositions[p.animKind].y * 360.0f, axis.x, axis.y, axis.z);
    m.PreMultiply(r);
  } else if (p.animKind != 0) {
    const Vec3& f = car_->filePositions[p.animKind];
    Matrix4 rx, ry, rz;
    rx.SetRotation(f.x * 360.0f, 1, 0, 0);
    ry.SetRotation(f.y * 360.0f, 0, 1, 0);
    rz.SetRotation(f.z * 360.0f, 0, 0, 1);
    // Rotations do not commute, so the order x, y, z is part of the pose and must not be changed.
    rx.PostMultiply(ry);
    rx.PostMultiply(rz);
    m.PreMultiply(rx);
  }
  std::memcpy(out, m.m, sizeof m.m);
}

void R3DCarLOD::Draw(MatrixStack* stack, uint32_t mask, bool interior) {
  MaterialSet* set = car_->materials;
  if (!set) return;
  // The first pass draws geometry whose flag bit 16 is clear, the second that with the bit set, so
  // the latter comes after the first-pass geometry of every piece. A piece takes part in the
  // second pass only if bit 0 of its base flags is set.
  for (uint32_t pass = 0; pass < 2; ++pass) {
    for (LODPiece& p : pieces_) {
      if (pass == 1 && !(p.baseFlags & 1)) continue;
      if (!interior && p.hiddenOutside) continue;
      if (interior && !p.inside) continue;
      // Only the upper four bits select a piece: flags 0x21 and mask 0x11 share just bit 0, so the
      // piece is skipped.
      if ((p.flags & mask & 0xF0) == 0) continue;
      if (stack) {
        Matrix4 m;
        PieceMatrix(p, m.m);
        // The tests that skip a piece stand before this push, and the continues below only leave
        // the geometry loop, so each push meets its pop. A piece test added after this point would
        // unbalance the stack.
        stack->Push();
        stack->Modify()->PreMultiply(m);
      }
      if (p.hasPieces) {
        for (uint32_t i = p.firstPiece; i < p.endPiece; ++i) {
          uint32_t size = 0;
          const uint8_t* pr = p.chunks.GetData(kGeomPieces, int32_t(i), &size);
          if (!pr || size < 8) continue;
          if (((U32(pr, 0) >> 16) & 1) != pass) continue;
          ModelMaterial* mat = set->Get(U32(pr, 4) & 0xFFFF);
          if (!mat) continue;
          const int32_t count = int32_t(p.chunks.GetCount(kGeomPieces, -1));
          if (!p.buffer.empty()) {
            mat->SetOverride(kOverrideVertices, p.buffer.data(), uint32_t(p.buffer.size() * 4));
            if ((p.damaged && car_->frontend) || car_->tiny) mat->SetOverride(kOverrideDamageOff, nullptr, 0);
          }
          mat->Draw(count, &p.chunks, pr, size);
        }
      }
      if (stack) stack->Pop();
    }
  }
}

void R3DCarLOD::DrawLightFlares(const Matrix4& world) {
  RenderState* rs = RenderState::Current();
  // Depth writes stay off for the whole loop and are set to 1 at the end, whatever they were
  // before; an early return in between would leave them off.
  if (rs) rs->SetDepthWrite(0);
  const bool night = !car_->frontend && TrackSpec_Current().Night() > 0;
  for (const LODPiece& p : pieces_) {
    if (!p.hasEffects) continue;
    Matrix4 piece;
    PieceMatrix(p, piece.m);
    ForEachLight(p.article, [&](const uint8_t* d, uint64_t bytes) {
      CarFlareRecord f;
      if (!CarFlareRecord::Read(d, bytes, &f)) return;  // checked at build
      auto one = [&](const CarFlareRecord& r, const Matrix4& local, int32_t light) {
        Matrix4 m = local;
        m.PostMultiply(world);
        CarLightFlare_Draw(r, car_->groundHeight, m, car_->lightIntensities[light]);
        if (night && r.beam) CarLightBeam_Draw(r, m, world);
      };
      // The light and its twin have separate switches, so either can be drawn without the other.
      // The twin uses its own intensity and the mirrored piece matrix.
      if (car_->lightSwitches[p.light]) one(f, piece, p.light);
      if ((f.flags & CarFlareRecord::kTwin) && f.twinLight < R3DCarState::kLights && car_->lightSwitches[f.twinLight])
        one(f.Twin(), Mirrored(piece), f.twinLight);
    });
  }
  if (rs) rs->SetDepthWrite(1);
}

void R3DCarLOD::GetBounds(float mn[3], float mx[3]) {
  // The box starts at the origin and only grows, so it contains the origin: vertices with x from 2
  // to 5 give 0 to 5. It is measured on the stored vertices with the article's transform, without
  // wheel offsets, rotations, animation or damage.
  for (int i = 0; i < 3; ++i) mn[i] = mx[i] = 0.0f;
  for (LODPiece& p : pieces_) {
    const UDataEntry* vt = Item(p.article, UDATA_TAGS("vt"), p.vertexChunk);
    const uint32_t count = vt ? vt->Value() : 0;
    const uint8_t* v = count ? Vertices(p.article, p.vertexChunk, count) : nullptr;
    if (!v) continue;
    Matrix4 t;
    const bool has = Transform(p.article, p.vertexChunk, &t);
    ByteReader r(v, uint64_t(count) * 16);
    for (uint32_t i = 0; i < count; ++i) {
      // Braced initialisers are evaluated left to right, so the three reads arrive as x, y, z; the
      // read after them steps over the fourth float of the vertex.
      float in[3] = {r.f32(), r.f32(), r.f32()}, out[3];
      r.f32();
      if (has) t.TransformPoint(in, out);
      else std::memcpy(out, in, sizeof in);
      for (int k = 0; k < 3; ++k) {
        mn[k] = std::fmin(mn[k], out[k]);
        mx[k] = std::fmax(mx[k], out[k]);
      }
    }
  }
}

// Blends each animated piece between two stored frames into its buffer. The changed flag is read
// but not cleared, so that all pieces on the channel see it.
void R3DCarLOD::ApplyVertexAnimation() {
  for (LODPiece& p : pieces_) {
    if (p.channel == 0 || p.buffer.empty()) continue;
    const R3DCarState::Channel& ch = car_->channels[p.channel];
    if (!ch.changed) continue;
    const uint32_t count = uint32_t(p.buffer.size() / 4);
    if (ch.frame < 0 || ch.next < 0 || p.frames == 0) continue;
    // A channel at its length (one past the last frame) shows the last
    // frame: the piece ends its move in its end pose whichever positions
    // the frames drawn sampled.
    const uint64_t last = p.frames - 1;
    // With 4 frames, position 2.25 blends frames 2 and 3 by 0.25, while position 3.5 asks for
    // frames 3 and 4, which both become 3.
    const uint8_t* a = Vertices(p.article, p.vertexChunk + kFrameStep * std::min<uint64_t>(ch.frame, last), count);
    const uint8_t* b = Vertices(p.article, p.vertexChunk + kFrameStep * std::min<uint64_t>(ch.next, last), count);
    if (!a || !b) continue;  // a frame the piece does not have
    ByteReader ra(a, uint64_t(count) * 16), rb(b, uint64_t(count) * 16);
    for (uint32_t i = 0; i < count; ++i) {
      for (int k = 0; k < 3; ++k) {
        const float x = ra.f32(), y = rb.f32();
        p.buffer[4 * i + k] = x + ch.fraction * (y - x);
      }
      ra.f32();
      rb.f32();
    }
  }
}

void R3DCarLOD::ApplyDamage() {
  if (car_->carDetail <= 0) return;
  for (LODPiece& p : pieces_) {
    if (!(p.flags & kDeformable) || p.buffer.empty()) continue;
    p.damaged = false;
    const uint32_t count = uint32_t(p.buffer.size() / 4);
    const uint8_t* u = Vertices(p.article, p.vertexChunk, count);
    const uint8_t* d = Vertices(p.article, p.vertexChunk + uint64_t(kDamageChunk), count);
    const UDataEntry* dz = Item(p.article, kDamageZones, p.vertexChunk);
    if (!u) continue;
    auto vertex = [&](const uint8_t* base, uint32_t i, int k) { return U32(base, 16 * uint64_t(i) + 4 * k); };
    auto flt = [](uint32_t w) {
      float f;
      std::memcpy(&f, &w, 4);
      return f;
    };
    // With no damage chunk or no zone list there is nothing to blend, so the undamaged vertices
    // are put back.
    if (!d || !dz) {
      for (uint32_t i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) p.buffer[4 * i + k] = flt(vertex(u, i, k));
      continue;
    }
    // The list was checked when the LOD was built.
    const uint8_t* z = dz->ItemData();
    const uint32_t n = U32(z, 0);
    const uint64_t table = 4 + 12 * uint64_t(n);
    for (uint32_t r = 0; r < n; ++r) {
      const uint32_t zone = U32(z, 4 + 12 * r), vcount = U32(z, 8 + 12 * r), first = U32(z, 12 + 12 * r);
      if (!car_->damageChanged[zone]) continue;
      // Damage of 25 gives t = 0.5 and damage of 50 or more the full offset; the piece counts as
      // damaged only above 0.5.
      float t = car_->visibleDamage[zone] * 0.02f;
      if (t > 1.0f) {
        t = 1.0f;
        p.damaged = true;
      }
      if (t > 0.5f) p.damaged = true;
      for (uint32_t k = 0; k < vcount; ++k) {
        const uint32_t i = U32(z, table + 4 * (uint64_t(first) + k));
        // The damage chunk holds offsets, not positions. They are added to the undamaged vertex,
        // not to the buffer, so repeated calls do not pile up; where two changed zones share a
        // vertex, the later one decides.
        for (int c = 0; c < 3; ++c) p.buffer[4 * i + c] = flt(vertex(u, i, c)) + t * flt(vertex(d, i, c));
        p.buffer[4 * i + 3] = 1.0f;
      }
    }
  }
}

// Copies the wheel heights into the y of the wheel offsets that PieceMatrix reads, so it has to
// run before drawing. On a mirrored car wheels 0 and 1 swap heights, as do 2 and 3; wheels without
// an article in this LOD are left alone.
void R3DCarLOD::UpdateWheels() {
  static const int kMirrored[4] = {1, 0, 3, 2};
  for (int i = 0; i < 4; ++i)
    if (wheelSlots_[i]) car_->wheelValues[i].y = car_->wheelHeights[car_->mirrored ? kMirrored[i] : i];
}
