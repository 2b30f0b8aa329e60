/*
 * Decodes the binary records of articles and sorts the articles into bundles that answer for
 * bounds, transforms and flags by index. The Build methods walk an entry array given by the
 * caller; except for the scene bundle, they set the entries they take to null, so with one array
 * the order of the Build calls decides which bundle gets an article. A Build fills the articles,
 * then reads their Base records, then creates the drawable. Vectors such as placements, records
 * and bases_ share the index of articles and have to stay in step with it.
 */
#include "game/common/world/world_bundle.h"

#include <algorithm>
#include <cmath>

#include "game/common/render/r_drawable.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/world_animatable.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "support/utility/udata.h"

namespace {
uint32_t gNextSerial = 1;

bool Finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}  // namespace

// ---- article records ----

const UDataEntry* Article_Item(const UDataEntry* art, uint32_t tag) {
  // Null in gives null out, so callers can pass an article unchecked. The end position also counts
  // as not found.
  if (!art) return nullptr;
  const UDataEntry* e = art->FindItem(tag);
  return (e && e != art->ItemsEnd()) ? e : nullptr;
}

const UDataEntry* Article_IndexedItem(const UDataEntry* art, uint32_t family, uint16_t index) {
  if (!art) return nullptr;
  const UDataEntry* e = art->FindItemRange(family, index, index);
  if (!e || e == art->ItemsEnd() || !e->IsIndexed() || e->Index() != index) return nullptr;
  return e;
}

// Reads three words at byte 0, then from byte 20 min, max and centre, the radius at 60 and the
// object id at 68. out is written only on success, so a value preset by the caller survives a
// failure.
bool Article_ReadBase(const UDataEntry* art, ArticleBase* out) {
  const UDataEntry* base = Article_Item(art, UDATA_TAGS("Base"));
  if (!base || !base->ItemData()) return false;
  ByteReader r(base->ItemData(), base->DataSize());
  ArticleBase b;
  b.flags = r.u32();
  b.collisionPiece = r.u32();
  b.quadPiece = r.u32();
  r.seek(20);
  // Braced lists read left to right (function arguments would not).
  b.min = Vec3{r.f32(), r.f32(), r.f32()};
  b.max = Vec3{r.f32(), r.f32(), r.f32()};
  b.centre = Vec3{r.f32(), r.f32(), r.f32()};
  r.u32();
  b.radius = r.f32();
  r.u32();
  b.objectId = r.u32();
  // One ok() test after all the reads covers a record that is too short. Infinite or NaN values
  // are refused here, before they can spread into boxes, spheres and hulls.
  if (!r.ok() || !Finite(b.min) || !Finite(b.max) || !Finite(b.centre) || !std::isfinite(b.radius))
    return false;
  *out = b;
  return true;
}

bool Article_ReadPiece(const UDataEntry* art, uint32_t n, ArticlePiece* out) {
  const UDataEntry* base = Article_Item(art, UDATA_TAGS("Base"));
  if (!base || !base->ItemData()) return false;
  ByteReader r(base->ItemData(), base->DataSize());
  // Piece entries take 12 bytes each from byte 100, so piece 2 starts at 124. The 64-bit constant
  // keeps a large n from wrapping round to a small offset.
  if (!r.seek(100 + 12ull * n)) return false;
  ArticlePiece p;
  p.hasGeometry = r.u8();
  r.skip(3);
  p.firstList = r.u16();
  p.endList = r.u16();
  p.vertexSet = r.u16();
  if (!r.ok()) return false;
  *out = p;
  return true;
}

bool Article_ReadTransform(const UDataEntry* art, AnimMatrix* out) {
  if (!art) return false;
  UDataRef ref(art);
  const uint8_t* tr = ref.GetTransform(0);
  const UDataEntry* item = Article_IndexedItem(art, UDATA_TAGS("tr"), 0);
  // The reader below is told it has 64 bytes, so the item's size has to be checked first.
  if (!tr || !item || item->DataSize() < 64) return false;
  ByteReader r(tr, 64);
  float m[16];
  for (float& f : m) f = r.f32();
  // The floats form rows of four: the first three of rows 0 to 2 are the rotation, elements 12 to
  // 14 the translation. The fourth column is dropped, though a non-finite value in it still fails
  // the article. By then out has already been changed.
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < 3; ++c) out->rotation.m[row * 3 + c] = m[row * 4 + c];
  out->translation = V3(m[12], m[13], m[14]);
  for (float f : m)
    if (!std::isfinite(f)) return false;
  return true;
}

bool Article_ReadVertices(const UDataEntry* art, uint16_t index, std::vector<Vec4>* out) {
  const UDataEntry* vt = Article_IndexedItem(art, UDATA_TAGS("vt"), index);
  out->clear();
  if (!vt || !vt->ItemData()) return false;
  const uint64_t count = vt->Value();
  // A vertex takes 16 bytes, so 10 vertices need 160. The test comes before resize so that a count
  // the data cannot back allocates nothing; out is then left empty.
  if (count * 16 > vt->DataSize()) {
    KILN_ERROR("Article_ReadVertices - %llu vertices do not fit their chunk\n",
               static_cast<unsigned long long>(count));
    return false;
  }
  ByteReader r(vt->ItemData(), vt->DataSize());
  out->resize(count);
  for (Vec4& v : *out) v = Vec4{r.f32(), r.f32(), r.f32(), r.f32()};
  return true;
}

// Without an Anim item the words stay as the caller set them, hence the zeros at the call sites.
// StartRow uses w0 as a key count.
bool Article_AnimWords(const UDataEntry* art, uint32_t* w0, uint32_t* w1) {
  const UDataEntry* anim = Article_Item(art, UDATA_TAGS("Anim"));
  if (!anim || !anim->ItemData()) return false;
  ByteReader r(anim->ItemData(), anim->DataSize());
  *w0 = r.u32();
  *w1 = r.u32();
  return r.ok();
}

AnimMatrix AnimMatrix_Identity() {
  AnimMatrix m{};
  m.rotation = Mat3{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  return m;
}

// Points are row vectors: p times the rotation, plus the translation. The matrix rows are
// therefore the images of the x, y and z axes.
Vec3 AnimMatrix_Apply(const AnimMatrix& m, const Vec3& p) {
  const float* r = m.rotation.m;
  return V3(p.x * r[0] + p.y * r[3] + p.z * r[6] + m.translation.x,
            p.x * r[1] + p.y * r[4] + p.z * r[7] + m.translation.y,
            p.x * r[2] + p.y * r[5] + p.z * r[8] + m.translation.z);
}

// The product applies a first, then b. Pure translations (1, 0, 0) and (0, 0, 5) give (1, 0, 5).
// If b also turns, it turns a's offset, which is why that goes through AnimMatrix_Apply.
AnimMatrix AnimMatrix_Multiply(const AnimMatrix& a, const AnimMatrix& b) {
  AnimMatrix o{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += a.rotation.m[i * 3 + k] * b.rotation.m[k * 3 + j];
      o.rotation.m[i * 3 + j] = s;
    }
  o.translation = AnimMatrix_Apply(b, a.translation);
  return o;
}

// ---- WWorldBundle ----

WWorldBundle::WWorldBundle(uint32_t kind) : kindTag(kind), serial(gNextSerial++) {}
WWorldBundle::~WWorldBundle() = default;

// Bundles made after this repeat the serials of earlier ones, so serials identify a bundle only
// among those made since the last reset.
void WWorldBundle::ResetSerials() { gNextSerial = 1; }

// The fallback is an empty box at the origin, so the corner and sphere code needs no special case
// for it.
void WWorldBundle::GetBounds(uint32_t, Vec3* mn, Vec3* mx) const {
  *mn = V3(0, 0, 0);
  *mx = V3(0, 0, 0);
}

void WWorldBundle::GetCorners(uint32_t i, Vec4 out[8]) const {
  Vec3 a, b;
  GetBounds(i, &a, &b);
  // Corners 0 to 3 run round the rectangle at the lowest z, 4 to 7 the same way round at the
  // highest.
  const Vec3 c[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                     {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
  const AnimMatrix m = transformed ? GetTransform(i) : AnimMatrix_Identity();
  for (int k = 0; k < 8; ++k) {
    const Vec3 p = transformed ? AnimMatrix_Apply(m, c[k]) : c[k];
    out[k] = Vec4{p.x, p.y, p.z, 1.0f};
  }
}

// The radius is half the box diagonal: a box from (0, 0, 0) to (2, 4, 4) gives centre (1, 2, 2)
// and radius 3. Unlike GetCorners, this applies no transform.
void WWorldBundle::GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const {
  Vec3 a, b;
  GetBounds(i, &a, &b);
  *centre = (a + b) * 0.5f;
  *radius = Length(b - *centre);
}

// Belongs after Build, which supplies the articles and the drawable. Bits are only added, so flags
// a Build has already set, such as those of mid-ground articles, stay.
void WWorldBundle::CompleteFlags() {
  for (uint32_t i = 0; i < articles.size(); ++i) {
    if (transformed) articles[i].flags |= 1;
    if (drawable) articles[i].flags |= drawable->GetFlags(i);
  }
}

// ---- WArticleBundle ----

void WArticleBundle::ReadBases() {
  // Defaults go in first, so an article whose record fails still has an entry and the indexes keep
  // matching.
  bases_.assign(articles.size(), ArticleBase{});
  for (size_t i = 0; i < articles.size(); ++i)
    if (!Article_ReadBase(articles[i].article, &bases_[i]))
      KILN_ERROR("WArticleBundle - article %zu has no readable Base record\n", i);
}

uint32_t WArticleBundle::Build(const UDataEntry** entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    // Takes whatever is still in the array without looking at its flags, so a bundle that selects
    // its articles has to be built earlier if it uses the same array.
    if (!entries[i]) continue;
    articles.push_back({0, entries[i]});
    entries[i] = nullptr;
  }
  ReadBases();
  drawable = std::make_unique<RDrawArticleBundle>(this);
  return Count();
}

void WArticleBundle::GetBounds(uint32_t i, Vec3* mn, Vec3* mx) const {
  if (i >= bases_.size()) return WWorldBundle::GetBounds(i, mn, mx);
  *mn = bases_[i].min;
  *mx = bases_[i].max;
}

void WArticleBundle::GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const {
  if (i >= bases_.size()) return WWorldBundle::GetBoundingSphere(centre, radius, i);
  *centre = bases_[i].centre;
  *radius = bases_[i].radius;
  // The Base record holds the sphere in the article's own frame, so a bundle with transforms has
  // to move the centre into the world.
  if (transformed) {
    const AnimMatrix m = GetTransform(i);
    *centre = AnimMatrix_Apply(m, *centre);
    float best = 0;
    for (int c = 0; c < 3; ++c) {
      const float v = *radius * m.rotation.m[c] + *radius * m.rotation.m[3 + c] +
                      *radius * m.rotation.m[6 + c];
      best = c == 0 ? v : std::max(best, v);
    }
    *radius = best;
  }
}

// ---- WInstanceBundle ----

WInstanceBundle::WInstanceBundle() {
  transformed = 1;
  movable = 1;
}

uint32_t WInstanceBundle::Build(const UDataEntry** entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    const UDataEntry* e = entries[i];
    AnimMatrix tr;
    // An entry without a readable transform is not taken and stays in the array.
    if (!e || !Article_ReadTransform(e, &tr)) continue;
    ArticleBase base;
    Article_ReadBase(e, &base);
    Placement p;
    p.objectId = base.objectId;
    // Flag 0x8000 marks a template. It is kept apart from the articles, without its transform, and
    // is looked up by object id.
    if (base.flags & 0x8000) {
      templates.push_back({0, e});
      templatePlacements.push_back(p);
    } else {
      uint32_t w0 = 0, w1 = 0;
      // With a nonzero first Anim word the transform read above is not used and the placement
      // keeps its defaults.
      if (!(Article_AnimWords(e, &w0, &w1) && w0 != 0)) {
        p.rotation = tr.rotation;
        p.position = tr.translation;
      }
      articles.push_back({0, e});
      placements.push_back(p);
    }
    entries[i] = nullptr;
  }
  ReadBases();
  drawable = std::make_unique<RDrawAnimArticleBundle>(this);
  // Has to follow the loop: the constructor sizes its rows by the articles, reads the placements
  // by index and searches the templates.
  animatable = std::make_unique<WAnimatableBundle>(this);
  collidable = 1;
  return Count();
}

AnimMatrix WInstanceBundle::GetTransform(uint32_t i) const {
  // A row with a current animation, finished or not, takes its matrix from there, with the
  // placement already multiplied in. Column -1 selects the current animation.
  if (animatable && animatable->HasAnim(i)) return animatable->GetTransform(i, -1, false);
  AnimMatrix m;
  if (i >= placements.size()) return AnimMatrix_Identity();
  m.rotation = placements[i].rotation;
  m.translation = placements[i].position;
  return m;
}

void WInstanceBundle::GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const {
  const UDataEntry* art = Article(i);
  float extra = 0;
  if (animatable && animatable->HasAnim(i)) {
    // The sphere follows what the row shows, which can be a piece's article. While the animation
    // runs its progress widens the sphere: radius 2 and progress 3 give 5 before the matrix is
    // applied.
    const AnimRow& row = animatable->rows[i];
    if (row.current.article) art = row.current.article;
    if (row.currentAnim && row.currentAnim->state == kAnimRunning)
      extra = row.currentAnim->GetProgress();
  }
  ArticleBase b;
  // If the shown article's record cannot be read, the one cached by ReadBases stands in.
  if (!Article_ReadBase(art, &b)) b = i < bases_.size() ? bases_[i] : ArticleBase{};
  *centre = b.centre;
  *radius = b.radius + extra;
  const AnimMatrix m = GetTransform(i);
  *centre = AnimMatrix_Apply(m, *centre);
  float best = 0;
  for (int c = 0; c < 3; ++c) {
    const float v = *radius * (m.rotation.m[c] + m.rotation.m[3 + c] + m.rotation.m[6 + c]);
    best = c == 0 ? v : std::max(best, v);
  }
  *radius = best;
}

// Among duplicate ids the first template wins. The -1 for none can go straight into
// GetTemplateArticle, which answers it with null; StartRow relies on that.
int WInstanceBundle::FindTemplate(uint32_t id) const {
  for (size_t t = 0; t < templatePlacements.size(); ++t)
    if (templatePlacements[t].objectId == id) return static_cast<int>(t);
  return -1;
}

const UDataEntry* WInstanceBundle::GetTemplateArticle(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= templates.size()) return nullptr;
  return templates[static_cast<size_t>(index)].article;
}

const std::vector<SmackBody*>* WInstanceBundle::GetAnimatableList() const {
  // The list belongs to the animatable face, so the pointer is good only as long as that lives;
  // before it is made the answer is null.
  return animatable ? &animatable->bodyList : nullptr;
}

// ---- WSceneBundle ----

uint32_t WSceneBundle::Build(const UDataEntry** entries, uint32_t n) {
  const AnimDefs* defs = AnimDefs_Get();
  for (uint32_t i = 0; i < n; ++i) {
    const UDataEntry* e = entries[i];
    AnimMatrix tr;
    ArticleBase base;
    // Only templates are gathered, and their entries are not set to null, so another bundle can
    // still take them.
    if (!e || !Article_ReadTransform(e, &tr) || !Article_ReadBase(e, &base) || !(base.flags & 0x8000))
      continue;
    Placement p;
    p.objectId = base.objectId;
    const ObjectDef* def = defs ? defs->FindObject(base.objectId) : nullptr;
    if (def) p.triggerable = def->triggerable;
    templates.push_back({0, e});
    templatePlacements.push_back(p);
  }
  // The slots are made up front, geometryElements being clamped to the range 0 to kMaxObjects, so
  // -3 gives 0. Without templates there is nothing to put in a slot, hence none are made.
  int slots = noGeometryElements ? kMaxObjects : std::min(std::max(geometryElements, 0), kMaxObjects);
  if (templates.empty()) slots = 0;
  articles.assign(static_cast<size_t>(slots), BundleArticle{});
  placements.assign(static_cast<size_t>(slots), Placement{});
  // The slots need an article before ReadBases runs, which would otherwise report each of them as
  // unreadable.
  ClearObjects();
  ReadBases();
  drawable = std::make_unique<RDrawAnimArticleBundle>(this);
  return Count();
}

// Fills the next free slot and returns its index, or -1 when there are no templates or no slots
// left. An unknown id gets template 0, and the slot then carries that template's object id, not
// the one asked for.
int WSceneBundle::AddObject(uint32_t id, const Vec3& position, const Mat3& rotation) {
  if (templates.empty()) return -1;
  int t = FindTemplate(id);
  if (t < 0) t = 0;
  if (placed >= static_cast<int>(articles.size()) || placed >= kMaxObjects) return -1;
  const size_t s = static_cast<size_t>(placed);
  articles[s].article = templates[static_cast<size_t>(t)].article;
  placements[s].objectId = templatePlacements[static_cast<size_t>(t)].objectId;
  placements[s].triggerable = templatePlacements[static_cast<size_t>(t)].triggerable;
  placements[s].rotation = rotation;
  placements[s].position = position;
  // The slot may have held another article, so its cached record is read again. During the first
  // Build bases_ is still empty and ReadBases does this later.
  if (s < bases_.size()) Article_ReadBase(articles[s].article, &bases_[s]);
  ++placed;
  return placed - 1;
}

void WSceneBundle::ClearObjects() {
  // AddObject writes at placed, so counting from 0 parks a default object high up in every slot.
  // Setting it back to 0 afterwards lets real objects overwrite the parked ones.
  placed = 0;
  const Mat3 id{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  for (size_t s = 0; s < articles.size(); ++s) AddObject(ObjectId("DFLT"), V3(0, 9999, 0), id);
  placed = 0;
}

// The Hidden test is there so that a repeated call does not lift an object twice.
void WSceneBundle::HideTriggerable() {
  for (Placement& p : placements)
    if (p.triggerable && !Hidden(p)) p.position.y += kHideLift;
}

// Compares x and z exactly, so position must hold the very values the object was placed with; y is
// left out because hiding has raised it. All matching objects with this id come back, not just the
// first.
int WSceneBundle::ShowOnly(uint32_t id, const Vec3& position) {
  HideTriggerable();
  for (Placement& p : placements)
    if (p.triggerable && p.position.x == position.x && p.position.z == position.z &&
        p.objectId == id && Hidden(p))
      p.position.y -= kHideLift;
  return 0;
}

// Objects should be placed before the first call, since the rows take their definitions and bodies
// from the placements as they stand then. The face is made before the hiding below, so that the
// lift does not enter the bodies' positions.
void WSceneBundle::MakeFaces() {
  // Made once: the car simulation holds the face's smackable bodies.
  if (!animatable) animatable = std::make_unique<WAnimatableBundle>(this);
  collidable = 1;
  HideTriggerable();
}

// ---- WAnimBundle ----

WAnimBundle::WAnimBundle() {
  transformed = 1;
  movable = 1;
}

uint32_t WAnimBundle::Build(const UDataEntry** entries, uint32_t n) {
  const AnimDefs* defs = AnimDefs_Get();
  for (uint32_t i = 0; i < n; ++i) {
    const UDataEntry* e = entries[i];
    const UDataEntry* anqt = Article_Item(e, UDATA_TAGS("Anqt"));
    if (!e || !anqt) continue;
    articles.push_back({0, e});
    entries[i] = nullptr;
    Record rec;
    // An article whose keys fail to decode is reported but still gets its record, which keeps
    // records and articles in step.
    if (!AnimKeys_Decode(anqt->ItemData(), anqt->DataSize(), anqt->Value(), &rec.keys))
      KILN_ERROR("WAnimBundle::Build - an animated article's keys do not fit its data\n");
    rec.anim = std::make_unique<QuatAnim>(static_cast<int32_t>(rec.keys.size()),
                                          rec.keys.empty() ? nullptr : rec.keys.data(), 0,
                                          kAnimLoop, 0.1f, 0.0f);
    rec.anim->Start();
    // Moving the record leaves the key buffer where it is, so the address given to QuatAnim above
    // still points at the keys.
    records.push_back(std::move(rec));
  }
  ReadBases();
  // Runs after ReadBases because the audio id is the object id of the Base record. With id 0 no
  // audio definition is looked up.
  for (size_t i = 0; i < records.size(); ++i) {
    records[i].audioId = bases_[i].objectId;
    const AudioDef* audio = (defs && records[i].audioId) ? defs->FindAudio(records[i].audioId) : nullptr;
    if (!audio) continue;
    for (int s = 0; s < audio->soundCount && s < AudioDef::kMaxSounds; ++s) {
      const SoundDef* d = audio->sounds[s].get();
      if (!d) continue;
      records[i].sounds.push_back({static_cast<uint16_t>(d->patchId), d->range, d->fadeIn,
                                   static_cast<uint16_t>(d->trigger), static_cast<uint16_t>(d->fadeOut),
                                   static_cast<uint16_t>(d->minRepeat),
                                   static_cast<uint16_t>(d->randomRepeat),
                                   static_cast<uint16_t>(d->volume)});
    }
  }
  drawable = std::make_unique<RDrawAnimArticleBundle>(this);
  return Count();
}

AnimMatrix WAnimBundle::GetTransform(uint32_t i) const {
  AnimMatrix m = AnimMatrix_Identity();
  // An article without keys, or an index past the end, stays at the identity.
  if (i < records.size() && records[i].anim && !records[i].keys.empty())
    records[i].anim->Evaluate(&m, nullptr);
  return m;
}

// ---- WMidGroundBundle ----

uint32_t WMidGroundBundle::Build(const UDataEntry** entries, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    ArticleBase b;
    // Either bit of 0x6000 qualifies an article. Below, 0x2000 decides the draw flag, also when
    // both bits are set.
    if (!entries[i] || !Article_ReadBase(entries[i], &b) || !(b.flags & 0x6000)) continue;
    articles.push_back({(b.flags & 0x2000) ? 0x400000u : 0x20u, entries[i]});
    entries[i] = nullptr;
  }
  ReadBases();
  drawable = std::make_unique<RDrawArticleBundle>(this);
  return Count();
}

void WMidGroundBundle::GetCorners(uint32_t i, Vec4 out[8]) const {
  WArticleBundle::GetCorners(i, out);
  Vec3 a, b;
  GetBounds(i, &a, &b);
  // Corners move away from the middle of the box by a factor of 2.25: with the centre at x 10, a
  // corner at 14 goes to 19.
  const Vec3 c = (a + b) * 0.5f;
  for (int k = 0; k < 8; ++k) {
    out[k].x = c.x + (out[k].x - c.x) * 2.25f;
    out[k].y = c.y + (out[k].y - c.y) * 2.25f;
    out[k].z = c.z + (out[k].z - c.z) * 2.25f;
  }
}

void WMidGroundBundle::GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const {
  // The sphere grows by the same 2.25 but is never smaller than 200: a radius of 100 becomes 225,
  // while 50 gives 112.5 and is raised to 200.
  WArticleBundle::GetBoundingSphere(centre, radius, i);
  *radius = std::max(2.25f * *radius, 200.0f);
}
