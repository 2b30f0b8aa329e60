/*
 * Turns visible articles into render bucket entries, then draws those entries when the buckets
 * hand them back. Submit passes an index and a squared distance to SubmitArticle, which files an
 * entry holding the face, a 16-bit article index, a key and sometimes a raw pointer to one of the
 * article's items. DrawBucketEntry and DrawSecondPass later work from that entry alone, so the
 * face and the article data must stay alive until the buckets are drawn. The faces share a global
 * list, an optional target override and one lazily built batch for skid strips, none of them
 * guarded by a lock.
 */
#include "game/common/render/r_drawable.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/common/app/app_trace.h"
#include "game/common/render/geom_chunks.h"
#include "game/common/render/gfx_options.h"
#include "game/common/render/light_flares.h"
#include "game/common/render/light_registry.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/particles.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/r_drawable_links.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_batch.h"
#include "game/common/render/render_services.h"
#include "game/common/render/tex_banks.h"
#include "game/common/render/tex_pool.h"
#include "game/common/world/anim.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/skid_marks.h"
#include "game/common/world/world_animatable.h"
#include "game/common/world/world_bundle.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/renderstate.h"
#include "support/utility/udata.h"

namespace {

RDrawableBundle* gFirst = nullptr;
// Kept apart from gTarget so that an override with null buckets still counts: RDrawable_Target
// then fails instead of falling back to the render context.
bool gOverride = false;
RDrawableTarget gTarget;

// Both the offset of the first LOD entry and the smallest "Base" size DrawableLOD_Choose accepts.
constexpr size_t kLodTable = 100;
constexpr size_t kLodEntry = 12;
constexpr size_t kLodCountAt = 12;
constexpr uint32_t kPieceTransparent = 1u << 16;
constexpr uint32_t kPieceSorted = 1u << 17;
constexpr uint32_t kPieceTransparentFx = 1u << 18;
constexpr uint32_t kPieceCutOut = 1u << 20;
constexpr size_t kPieceHeader = 20;  // words 0-4: type and flags, material, centre
constexpr uint32_t kEffectFlare = 2, kEffectEmitter = 3, kEffectLamp = 4;
constexpr size_t kEffectPayload = 8;
// A lamp's texture: bank tag and shape name at bytes 24 and 28 of the chunk.
constexpr size_t kLampBank = 24, kLampName = 28;
// The stream keys a vertex-animated piece overrides: 'vt' 1 and 'Am' 1.
constexpr uint32_t kOverrideVertices = 0x76740001u;
constexpr uint32_t kOverrideColour = 0x416D0001u;
// A bucket entry's sub-index holds the article index.
constexpr uint32_t kMaxArticleIndex = 0xFFFF;

const UDataEntry* BaseOf(const UDataEntry* article) { return Article_Item(article, UDATA_TAGS("Base")); }

// Reads through ByteReader, so the address needs no alignment. The caller must already have
// checked that the record reaches at + 4 bytes.
uint32_t Word(const uint8_t* p, size_t at) {
  ByteReader r(p + at, 4);
  return r.u32();
}
float Float(const uint8_t* p, size_t at) {
  ByteReader r(p + at, 4);
  return r.f32();
}

// Calls f(entry) for every "ef" item of an article with index >= first.
template <class F>
void ForEachEffect(const UDataEntry* article, uint32_t first, F f) {
  if (!article) return;
  const uint32_t ef = UDATA_TAGS("ef");
  // A null item list ends the loop at once. Items under 8 bytes are passed over, so f can read the
  // kind word and take kEffectPayload off the size without wrapping.
  for (const UDataEntry* e = article->Items(); e && e != article->ItemsEnd(); ++e)
    if (e->FamilyTag() == ef && e->IsIndexed() && e->Index() >= first && e->ItemData() &&
        e->DataSize() >= kEffectPayload)
      f(e);
}

uint32_t EffectKind(const UDataEntry* ef) { return Word(ef->ItemData(), 0); }

// The key of an emitter effect of an article of this face (its place among
// the article's items numbers the effect); false past the key's 16 bits.
bool EmitterKey(const RDrawableBundle& face, uint32_t article, const UDataEntry* owner,
                const UDataEntry* ef, uint64_t* key) {
  // The effect number is a pointer difference, so ef must point into this owner's item array. An
  // item filed from another article is refused here.
  if (!face.bundle || !owner || ef < owner->Items() || ef >= owner->ItemsEnd()) return false;
  const uint64_t effect = static_cast<uint64_t>(ef - owner->Items());
  // DrawableEmitter_Key masks both numbers to 16 bits. Without this test article 0x10000 would
  // take the key of article 0 and share its particle system.
  if (article > 0xFFFF || effect > 0xFFFF) return false;
  *key = DrawableEmitter_Key(face.bundle->serial, article, static_cast<uint32_t>(effect));
  return true;
}

Matrix4 ToMatrix4(const AnimMatrix& m) {
  Matrix4 out;
  const float t[3] = {m.translation.x, m.translation.y, m.translation.z};
  out.SetFromMat3(m.rotation.m, t);
  return out;
}

void DrawEffectFlare(const UDataEntry* ef) {
  FlareInstance f;
  if (FlareInstance::Read(ef->ItemData() + kEffectPayload, ef->DataSize() - kEffectPayload, &f)) DrawFlare(f);
}

// Skid strips: drawn within 100 units of the camera in the ground plane,
// with a depth bias of -80000 x the depth factor over the nearer end's
// squared distance, held to -10 .. -1.
constexpr float kStripReachSq = 10000.0f;
// With a depth factor of 1, a nearer end 100 units away gives -80000 / 10000 = -8, and the -10
// limit takes hold from a squared distance of 8000 downwards.
constexpr double kStripBias = -80000.0;
constexpr int32_t kStripPrimitive = 9;
// Sizes the shared uv array, so it also caps how many vertices of a strip are drawn.
constexpr int32_t kMaxStripVertices = 192;

// The batch is set up with pointers to this struct's own uv and state arrays. Holding it through
// gStrips keeps those addresses fixed while the owning pointer moves or resets.
struct StripDrawing {
  std::unique_ptr<RenderBatch> batch;
  StateBlock states;
  float uv[2 * kMaxStripVertices];
  StripDrawing() {
    states.InitMaterial();
    // Vertices 0 to 3 get (0,0), (1,0), (0,1), (1,1), and vertex 4 starts again at (0,0). So u
    // switches across each pair and v runs back and forth from one pair to the next.
    for (int i = 0; i < kMaxStripVertices; ++i) {
      uv[2 * i] = (i & 1) ? 1.0f : 0.0f;
      uv[2 * i + 1] = (i & 2) ? 1.0f : 0.0f;
    }
    batch = std::make_unique<RenderBatch>(0, kStripPrimitive, 1, nullptr, 0);
    batch->SetupPass(0, nullptr, uv, states.v, nullptr, 0);
  }
};
std::unique_ptr<StripDrawing> gStrips;
int32_t gStripsDrawn = 0;

// The distance part of a bucket key.
float KeyDistance(uint64_t key) { return static_cast<float>(static_cast<uint32_t>(key)); }

}  // namespace

// ---- helpers ----------------------------------------------------------------------------

bool DrawableLOD_Choose(const UDataEntry* article, float distanceSq, DrawableLOD* out) {
  const UDataEntry* base = BaseOf(article);
  // The size test also keeps the subtraction in the count limit below from wrapping.
  if (!base || !base->ItemData() || base->DataSize() < kLodTable) return false;
  ByteReader r(base->ItemData(), base->DataSize());
  r.seek(kLodCountAt);
  // The stored count is held to the entries that fit: a 130-byte record has room for (130 - 100) /
  // 12 = 2, even if it claims 5.
  const uint64_t count = std::min<uint64_t>(r.u32(), (base->DataSize() - kLodTable) / kLodEntry);
  r.seek(kLodTable);
  for (uint64_t i = 0; i < count; ++i) {
    DrawableLOD lod;
    lod.hasPieces = r.u8();
    lod.hasEffects = r.u8();
    r.skip(2);
    lod.first = r.u16();
    lod.end = r.u16();
    lod.vertexChunk = r.u16();
    lod.far = r.u16();
    if (!r.ok()) return false;
    // Converted to float before squaring, since 65535 squared does not fit a signed 32-bit int.
    const float far = static_cast<float>(lod.far);
    // The comparison is strict, so a far distance of 100 does not cover a squared distance of
    // 10000 and the search goes on to the next entry. The first match wins, which relies on the
    // near-to-far order.
    if (far * far > distanceSq) {
      *out = lod;
      return true;
    }
  }
  // Past the last far distance the article has no LOD, and *out is left as it was.
  return false;
}

// Each addend is a separate bit that the starting value lacks, so adding works like OR. For
// example, w = 0x13 gives 10 + 0x40 + 4 = 78.
uint32_t DrawableFlags_FromBase(uint32_t w) {
  uint32_t f = (w & 1) ? 10 : 2;
  if (w & (1u << 1)) f += 0x40;
  if (w & (1u << 4)) f += 4;
  if (w & (1u << 3)) f += 16;
  if (w & (1u << 11)) f += 128;
  if (w & (1u << 6)) f += 0x200;
  if (w & (1u << 12)) f += 0x400;
  return f;
}

uint64_t DrawableEmitter_Key(uint32_t bundleSerial, uint32_t article, uint32_t effect) {
  // Serial 1, article 2 and effect 3 give 0x0000000100020003. Larger numbers are cut to 16 bits,
  // so callers check the range first, as EmitterKey does.
  return uint64_t(bundleSerial) << 32 | uint64_t(article & 0xFFFF) << 16 | (effect & 0xFFFF);
}

uint32_t DrawableKey_Distance(float d) {
  // Written as a negation so that NaN becomes 0 along with zero and negative distances.
  if (!(d > 0.0f)) return 0;
  // As a float this limit is 2^32. The next float below it still fits 32 bits, so the conversion
  // after this test cannot overflow.
  if (d >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(std::llround(static_cast<double>(d)));
}

bool RDrawable_Target(RDrawableTarget* out) {
  // The override wins even while a view is current.
  if (gOverride) {
    *out = gTarget;
    return out->buckets != nullptr;
  }
  GameRenderContext* ctx = GameRenderContext::Get();
  GameRenderView* view = ctx ? ctx->CurrentView() : nullptr;
  // Without a current view *out is not written, so callers must test the result before using the
  // target.
  if (!view) return false;
  out->buckets = &ctx->Buckets();
  out->eye = V3(view->matrix.p[0], view->matrix.p[1], view->matrix.p[2]);
  return true;
}

void RDrawable_OverrideTarget(const RDrawableTarget* t) {
  gOverride = t != nullptr;
  gTarget = t ? *t : RDrawableTarget{};
}

// ---- RDrawableBundle ---------------------------------------------------------------------

RDrawableBundle::RDrawableBundle(WWorldBundle* b) : bundle(b), drawnThisFrame(b ? b->Count() : 0) {
  next = gFirst;
  gFirst = this;
}

RDrawableBundle::~RDrawableBundle() {
  // Walks the links rather than the nodes, so the head of the list and a face in the middle are
  // unlinked by the same assignment.
  for (RDrawableBundle** p = &gFirst; *p; p = &(*p)->next)
    if (*p == this) {
      *p = next;
      break;
    }
  // The strip batch is shared by all faces, so it is released with the last one. RDrawLineBundle
  // builds it again on demand.
  if (!gFirst) gStrips.reset();
}

void RDrawableBundle::Submit(uint32_t index, float distanceSq) {
  submitted.push_back(index);
  // A bucket entry has 16 bits for the index. Cast unchecked, 0x10000 would be filed as article 0,
  // so such an index is recorded in submitted but not filed.
  if (index > kMaxArticleIndex) return;
  SubmitArticle(index, distanceSq);
}

// Leaves the entry's data pointer unset. A face that uses this filing has to find everything again
// from the sub-index and the key when it draws.
void RDrawableBundle::SubmitArticle(uint32_t index, float distanceSq) {
  RDrawableTarget t;
  if (!RDrawable_Target(&t)) return;
  RBucketEntry e;
  e.drawable = this;
  e.flag = 1;
  e.subIndex = static_cast<uint16_t>(index);
  e.key = DrawableKey_Distance(distanceSq);
  t.buckets->AddTransparent(e);
}

void RDrawableBundle::DrawBucketEntry(int32_t, void*) {}

void RDrawableBundle::GetBounds(uint32_t index, Vec3* centre, float* radius) const {
  *centre = V3(0, 0, 0);
  *radius = 0;
  if (bundle) bundle->GetBoundingSphere(centre, radius, index);
}

uint32_t RDrawableBundle::GetFlags(uint32_t) const { return 0; }

void RDrawableBundle::ClearVisibility() {
  const size_t n = bundle ? bundle->Count() : 0;
  // assign also resizes, so the bytes follow the bundle's current article count, not the count at
  // construction.
  drawnThisFrame.assign(n, 0);
  submitted.clear();
}

void RDrawableBundle_ClearAllVisibility() {
  for (RDrawableBundle* b = gFirst; b; b = b->next) b->ClearVisibility();
}

RDrawableBundle* RDrawableBundle_First() { return gFirst; }

// The view argument is not used: every face is cleared, whichever view has ended.
void Bundles_EndView(GameRenderView*) {
  APP_TRACE_CALL();
  RDrawableBundle_ClearAllVisibility();
}

// ---- RDrawArticleBundle -------------------------------------------------------------------

RDrawArticleBundle::RDrawArticleBundle(WWorldBundle* b) : RDrawableBundle(b) {
  const uint32_t n = b ? b->Count() : 0;
  // One chunk set per article, in bundle order, so the article index is also the index into
  // chunks_.
  chunks_.reserve(n);
  for (uint32_t i = 0; i < n; ++i) chunks_.emplace_back(b->Article(i));
}

GeomChunkSet* RDrawArticleBundle::Chunks(uint32_t index) {
  if (index >= chunks_.size()) return nullptr;
  // Scene slots change article when objects are placed: follow them.
  const UDataEntry* art = bundle ? bundle->Article(index) : nullptr;
  // Reset only when the article pointer has changed, so an unchanged slot keeps its cursors
  // between calls.
  if (chunks_[index].Article() != art) chunks_[index].Reset(art);
  return &chunks_[index];
}

uint32_t RDrawArticleBundle::GetFlags(uint32_t index) const {
  // The type test must come before the static_cast, which checks nothing itself.
  if (!bundle || !bundle->IsArticleBundle() || index >= bundle->Count()) return 0;
  return DrawableFlags_FromBase(static_cast<const WArticleBundle*>(bundle)->Base(index).flags);
}

void RDrawArticleBundle::SubmitArticle(uint32_t index, float d) {
  GeomChunkSet* chunks = Chunks(index);
  if (!chunks || !chunks->Article()) return;
  DrawableLOD lod;
  // The LOD is chosen by the article's distance, while its pieces are keyed by their own. Beyond
  // the last LOD neither pieces nor effects are filed.
  if (!DrawableLOD_Choose(chunks->Article(), d, &lod)) return;
  RDrawableTarget t;
  if (!RDrawable_Target(&t)) return;
  RBucketEntry e;
  // One entry is reused for the whole article: face and sub-index stay, while data and key are
  // rewritten before each filing.
  e.drawable = this;
  e.subIndex = static_cast<uint16_t>(index);
  const uint32_t articleKey = DrawableKey_Distance(d);
  const bool fx = GfxOptions_Get().transparentEffects;
  if (lod.hasPieces)
    for (uint32_t c = lod.first; c < lod.end; ++c) {
      const UDataEntry* pr = chunks->Find(kGeomPieces, static_cast<int32_t>(c));
      if (!pr || !pr->ItemData() || pr->DataSize() < kPieceHeader) continue;
      const uint8_t* p = pr->ItemData();
      const uint32_t flags = Word(p, 0), w1 = Word(p, 4);
      const Vec3 centre = V3(Float(p, 8), Float(p, 12), Float(p, 16));
      const Vec3 to = centre - t.eye;
      // The piece's centre is measured against the eye without any transform, so pieces of one
      // large article can sort apart from each other.
      const uint32_t key = DrawableKey_Distance(Dot(to, to));
      // The const is dropped only to fit the entry's data field. The draw methods cast it back to
      // const.
      e.data = const_cast<UDataEntry*>(pr);
      // Tested first, so a sorted piece goes to the sorted bucket whatever other flags it has. A
      // second word of 0x00020005 means priority 2 and material 5.
      if (flags & kPieceSorted) {
        e.key = RenderBuckets_Key(w1 >> 16, key);
        t.buckets->AddSorted(e);
        continue;
      }
      // The tests run in order and the first match files the piece once. A piece with none of
      // these flags, or with only the effects flag while the option is off, goes into no bucket.
      e.key = key;
      if (flags & kPieceTransparent) t.buckets->AddTransparent(e);
      else if (flags & kPieceCutOut) t.buckets->AddCutOut(e);
      else if ((flags & kPieceTransparentFx) && fx) t.buckets->AddTransparent(e);
    }
  if (lod.hasEffects)
    ForEachEffect(chunks->Article(), 0, [&](const UDataEntry* ef) {
      // The filter index is 0, so all of the article's effects are filed, not just those from the
      // LOD's first chunk on. They carry the article's distance as key, having no centre of their
      // own here.
      e.data = const_cast<UDataEntry*>(ef);
      e.key = articleKey;
      t.buckets->AddSecondPass(e);
    });
}

// The entry's data is the "pr" item filed by SubmitArticle. Its size is checked again before the
// material number in the low half of word 1 is read.
void RDrawArticleBundle::DrawBucketEntry(int32_t index, void* p) {
  const RBucketEntry* e = static_cast<const RBucketEntry*>(p);
  const UDataEntry* pr = e ? static_cast<const UDataEntry*>(e->data) : nullptr;
  if (!pr || !pr->ItemData() || pr->DataSize() < kPieceHeader) return;
  MaterialSet* set = DrawableLinks_WorldMaterials();
  ModelMaterial* m = set ? set->Get(Word(pr->ItemData(), 4) & 0xFFFF) : nullptr;
  GeomChunkSet* chunks = Chunks(static_cast<uint32_t>(index));
  if (!m || !chunks) return;
  // Set before Draw, so the key of this entry is the current one while the material draws.
  CurrentDrawKey = e->key;
  m->Draw(static_cast<int32_t>(pr->Value()), chunks, pr->ItemData(), pr->DataSize());
}

void RDrawArticleBundle::DrawSecondPass(int32_t index, void* p) {
  const RBucketEntry* e = static_cast<const RBucketEntry*>(p);
  const UDataEntry* ef = e ? static_cast<const UDataEntry*>(e->data) : nullptr;
  if (!ef || !ef->ItemData() || ef->DataSize() < kEffectPayload) return;
  const uint8_t* data = ef->ItemData();
  const size_t size = ef->DataSize();
  switch (EffectKind(ef)) {
    case kEffectFlare:
      DrawEffectFlare(ef);
      break;
    case kEffectEmitter:
      if (GfxOptions_Get().particleBudget != 0) {
        GeomChunkSet* chunks = Chunks(static_cast<uint32_t>(index));
        uint64_t key;
        // If the slot's article has changed since filing, ef lies outside the new article's items
        // and EmitterKey returns false, so key is read only when it was written.
        if (chunks && EmitterKey(*this, static_cast<uint32_t>(index), chunks->Article(), ef, &key))
          ParticleSystems_TouchEmitter(key, data + kEffectPayload, size - kEffectPayload,
                                       KeyDistance(e->key), false);
      }
      break;
    case kEffectLamp:
      // The record starts after the 8-byte header, so the chunk must hold both before the registry
      // is handed a pointer into it.
      if (GfxOptions_Get().transparentEffects && size >= kEffectPayload + LightRegistry::kRecordBytes)
        if (LightRegistry* reg = LightRegistry_Get()) {
          MaterialSet* set = DrawableLinks_WorldMaterials();
          // With no material set the texture is null, and the lamp is still added.
          Texture* tex = set ? set->FindTexture(Word(data, kLampBank), Word(data, kLampName)) : nullptr;
          reg->Add(data + kEffectPayload, tex);
        }
      break;
    default:
      break;
  }
}

// ---- RDrawAnimArticleBundle ---------------------------------------------------------------

RDrawAnimArticleBundle::RDrawAnimArticleBundle(WWorldBundle* b) : RDrawArticleBundle(b) {}

void RDrawAnimArticleBundle::DrawBucketEntry(int32_t index, void* p) {
  const RBucketEntry* e = static_cast<const RBucketEntry*>(p);
  const uint32_t i = static_cast<uint32_t>(index);
  if (!e || !bundle || i >= bundle->Count()) return;
  const UDataEntry* art = bundle->Article(i);
  DrawableLOD lod;
  // The distance comes back from the key, rounded to a whole number: 9999.6 was filed as 10000 and
  // no longer falls within a far distance of 100. This LOD serves only as a visibility test, since
  // DrawPieces chooses again for each geometry.
  if (!DrawableLOD_Choose(art, KeyDistance(e->key), &lod)) return;
  CurrentDrawKey = e->key;
  const AnimMatrix placed = bundle->transformed ? bundle->GetTransform(i) : AnimMatrix_Identity();
  WAnimatableBundle* anim = bundle->animatable.get();
  // An article without animation is drawn once from its own geometry, with an all-ones colour and
  // no vertex frames.
  if (!anim || !anim->HasAnim(i)) {
    DrawPieces(*e, placed, art, nullptr, 0xFFFFFFFFu, 0);
    return;
  }
  AnimRow& row = anim->rows[i];
  const AnimDefs* defs = AnimDefs_Get();
  // At least one state is tried, but never more than exist: with 3 states, 0 active gives 1 and 5
  // active gives 3.
  const size_t parts = std::min<size_t>(std::max(row.activeStates, 1), row.states.size());
  for (size_t k = 0; k < parts; ++k) {
    const AnimRowState& st = row.states[k];
    if (!st.article) continue;
    // A state with no animation of its own stays at the article's plain placement.
    const AnimMatrix m = st.anim ? anim->GetTransform(i, static_cast<int>(k), false) : placed;
    const ObjectDef* def = defs ? defs->FindObject(st.tag) : nullptr;
    // Without an object definition the tick count is 0, which turns vertex blending off in
    // DrawPieces.
    DrawPieces(*e, m, st.article, st.vertexArticle, row.shade, def ? def->ticksPerVertFrame : 0);
  }
  if (row.current.article) {
    const AnimMatrix m = anim->GetTransform(i, -1, true);
    DrawEffects(*e, m, row.current.article, row.started != 0);
    // Cleared after DrawEffects has received it, so one start of the article restarts its emitters
    // on one draw and not on each later one.
    row.started = 0;
  }
}

void RDrawAnimArticleBundle::DrawPieces(const RBucketEntry& e, const AnimMatrix& matrix,
                                        const UDataEntry* geometry, const UDataEntry* vertexSource,
                                        uint32_t colour, int32_t ticksPerFrame) {
  DrawableLOD lod;
  // Returns before the model matrix is pushed, so Push and Pop stay paired.
  if (!DrawableLOD_Choose(geometry, KeyDistance(e.key), &lod)) return;
  Camera* cam = Camera::Current();
  if (cam) {
    cam->Model().Push();
    cam->Model().Modify()->PreMultiply(ToMatrix4(matrix));
  }
  GeomChunkSet chunks(geometry);
  // The vertices: the LOD's chunk, or two frames of the source blended.
  std::vector<Vec4> blended;
  void* vertices = nullptr;
  uint32_t frames = 0, w0 = 0;
  const CamAnimManager* clock = CamAnimManager_Get();
  // The tick and frame counts are both divisors below, so each must be above 0.
  if (vertexSource && ticksPerFrame > 0 && Article_AnimWords(vertexSource, &w0, &frames) && frames > 0) {
    const int64_t c = clock ? clock->Now() : 0;
    const int64_t q = c / ticksPerFrame;
    // Adding frames before the second remainder keeps the index in 0 .. frames - 1 even for a
    // negative clock. With 10 ticks a frame and 4 frames, clock 35 gives q = 3, so a = 3, b wraps
    // to 0 and f = 0.5.
    const uint32_t a = static_cast<uint32_t>(((q % frames) + frames) % frames);
    const uint32_t b = static_cast<uint32_t>((((q + 1) % frames) + frames) % frames);
    const float f = static_cast<float>(c) / static_cast<float>(ticksPerFrame) - static_cast<float>(q);
    std::vector<Vec4> va, vb;
    const uint16_t base = lod.vertexChunk;
    // The chunk number puts the frame above the low four bits: vertex chunk 1 at frame 3 is 0x31.
    // If either frame cannot be read, the LOD's own vertices are used instead.
    if (Article_ReadVertices(vertexSource, static_cast<uint16_t>(base | (a << 4)), &va) &&
        Article_ReadVertices(vertexSource, static_cast<uint16_t>(base | (b << 4)), &vb)) {
      // Frames of unequal length are cut to the shorter. Positions are interpolated, while w is
      // taken from the first frame unblended.
      blended.resize(std::min(va.size(), vb.size()));
      for (size_t k = 0; k < blended.size(); ++k)
        blended[k] = Vec4{va[k].x + (vb[k].x - va[k].x) * f, va[k].y + (vb[k].y - va[k].y) * f,
                          va[k].z + (vb[k].z - va[k].z) * f, va[k].w};
      // Points into blended, which is declared outside this block and must not be resized before
      // the pieces are drawn.
      vertices = blended.data();
    }
  }
  uint32_t vtSize = 0;
  const uint8_t* vt = chunks.GetData(kGeomVertices, lod.vertexChunk, &vtSize);
  // Counted in bytes, 16 for each four-float vertex, to be compared with what each piece needs.
  const uint64_t available = vertices ? blended.size() * 16 : vtSize;
  if (!vertices) vertices = const_cast<uint8_t*>(vt);
  MaterialSet* set = DrawableLinks_WorldMaterials();
  if (lod.hasPieces && set)
    for (uint32_t c = lod.first; c < lod.end; ++c) {
      const UDataEntry* pr = chunks.Find(kGeomPieces, static_cast<int32_t>(c));
      if (!pr || !pr->ItemData() || pr->DataSize() < kPieceHeader) continue;
      ModelMaterial* m = set->Get(Word(pr->ItemData(), 4) & 0xFFFF);
      if (!m) continue;
      // Widened before multiplying so that a large vertex count cannot wrap and pass the size
      // test. 100 vertices need 1600 bytes.
      const uint64_t bytes = uint64_t(pr->Value()) * 16;
      // A piece that needs more vertices than are available gets no vertex override, but is still
      // drawn.
      if (vertices && bytes <= available) m->SetOverride(kOverrideVertices, vertices, static_cast<uint32_t>(bytes));
      m->SetOverride(kOverrideColour, &colour, 4);
      m->Draw(static_cast<int32_t>(pr->Value()), &chunks, pr->ItemData(), pr->DataSize());
    }
  if (lod.hasEffects)
    ForEachEffect(geometry, lod.first, [](const UDataEntry* ef) {
      // Flares are drawn while the article's matrix is still pushed. Emitters are left to
      // DrawEffects, which runs once per article rather than once per state.
      if (EffectKind(ef) == kEffectFlare) DrawEffectFlare(ef);
    });
  if (cam) cam->Model().Pop();
}

void RDrawAnimArticleBundle::DrawEffects(const RBucketEntry& e, const AnimMatrix& matrix,
                                         const UDataEntry* geometry, bool start) {
  DrawableLOD lod;
  if (!DrawableLOD_Choose(geometry, KeyDistance(e.key), &lod)) return;
  const Matrix4 m4 = ToMatrix4(matrix);
  Camera* cam = Camera::Current();
  if (cam) {
    cam->Model().Push();
    cam->Model().Modify()->PreMultiply(m4);
  }
  // The top of the stack combines the matrix already there with the article's own. Without a
  // camera the article's matrix is used alone.
  const Matrix4& top = cam ? cam->Model().Top() : m4;
  ForEachEffect(geometry, lod.first, [&](const UDataEntry* ef) {
    if (EffectKind(ef) != kEffectEmitter || GfxOptions_Get().particleBudget == 0) return;
    uint64_t key;
    if (!EmitterKey(*this, e.subIndex, geometry, ef, &key)) return;
    const uint8_t* src = ef->ItemData() + kEffectPayload;
    // The emitter is touched on each draw to keep its system alive. The system it returns is then
    // moved to the article's present place.
    RParticleSystem* system =
        ParticleSystems_TouchEmitter(key, src, ef->DataSize() - kEffectPayload, KeyDistance(e.key), true);
    if (!system) return;
    // The emitter and its floor move with the article.
    const float in[3] = {Float(src, 0), Float(src, 4), Float(src, 8)};
    float out[3];
    top.TransformPoint(in, out);
    // The floor shifts by the emitter's change in height: moved from y = 2 to y = 7, a floor at 0
    // becomes 5. The position is set before Restart, so a restarted system begins at the new
    // place.
    system->SetEmitterPosition(V3(out[0], out[1], out[2]), Float(src, 12) + (out[1] - in[1]));
    if (start) system->Restart();
  });
  if (cam) cam->Model().Pop();
}

// ---- RDrawLineBundle ----------------------------------------------------------------------

RDrawLineBundle::RDrawLineBundle(WLineBundle* b) : RDrawableBundle(b) {}

// The index is a cell number. This face keeps the default filing, so the entry carries no item
// pointer and the strips are read from the bundle here.
void RDrawLineBundle::DrawBucketEntry(int32_t index, void*) {
  WLineBundle* lines = static_cast<WLineBundle*>(bundle);
  const uint32_t i = static_cast<uint32_t>(index);
  if (!lines || i >= lines->lineCells.size() || !lines->lineCells[i].ring) return;
  GameRenderContext* ctx = GameRenderContext::Get();
  RDrawableTarget t;
  // Must return before depth writing is switched off, because the old value is restored only at
  // the end.
  if (!RDrawable_Target(&t)) return;
  if (!gStrips) gStrips = std::make_unique<StripDrawing>();
  RenderState* rs = RenderState::Current();
  const int32_t depthWrite = rs ? rs->DepthWrite() : 1;
  if (rs) rs->SetDepthWrite(0);
  Texture* texture = nullptr;
  // With marks off, or no common pool, the texture stays null and the strips are still drawn.
  if (SkidMarks_On())
    if (TexturePool* pool = SharedBanks_Common()) texture = pool->FindTexture(0, TexPool_Name("SKDP"));
  for (int k = 0; k < WLineCell::kRingSize; ++k) {
    WLineStrip& s = lines->lineCells[i].ring[k];
    // The lowest of the strip's count, both array sizes and the uv capacity, so no array is read
    // past its end.
    const int n = std::min<int>({s.Count(), static_cast<int>(s.vertices.size()),
                                 static_cast<int>(s.colours.size()), kMaxStripVertices});
    if (s.State() == kStripFree || n <= 2) continue;
    auto ground = [&](const Vec4& v) {
      const float dx = v.x - t.eye.x, dz = v.z - t.eye.z;
      return dx * dx + dz * dz;
    };
    const float d1 = ground(s.vertices[0]), d2 = ground(s.vertices[static_cast<size_t>(n - 1)]);
    // Both ends must be in reach: a strip from 50 to 150 units away is skipped. The negated form
    // also skips a strip whose distance is NaN.
    if (!(d1 <= kStripReachSq && d2 <= kStripReachSq)) continue;
    // The small floor avoids a division by zero when the eye is directly above an end.
    const double nearest = std::max(static_cast<double>(std::min(d1, d2)), 1e-6);
    const double bias = std::nearbyint(kStripBias * (ctx ? ctx->DepthFactor() : 1.0f) / nearest);
    // Rounded and clamped first, so the state value is a whole number from -10 to -1 and a strip
    // always gets some bias.
    gStrips->states.v[4] = static_cast<int32_t>(std::clamp(bias, -10.0, -1.0));
    RenderBatch& b = *gStrips->batch;
    // All strips share one batch, so positions, colours, texture and states are set again before
    // each draw.
    b.SetPositions(s.vertices.data(), n);
    b.SetPassUV(0, gStrips->uv);
    b.SetPassColours(0, s.colours.data());
    b.SetPassTexture(0, texture, 0);
    b.SetPassStateBlock(0, gStrips->states.v);
    b.Draw(-1);
    ++gStripsDrawn;
  }
  // Puts back the value read before the loop, so later drawing does not inherit disabled depth
  // writes.
  if (rs) rs->SetDepthWrite(depthWrite);
}

int32_t RDrawLineBundle_TakeStripsDrawn() {
  const int32_t n = gStripsDrawn;
  gStripsDrawn = 0;
  return n;
}
