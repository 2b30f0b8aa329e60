/*
 * Gives each article of a bundle a row that can be set moving, and turns that motion into a world
 * matrix. The constructor settles whether a row stays idle, starts moving at once or gets a
 * SmackBody with a hull. Trigger hands an idle row to StartRow, which picks pieces by the size of
 * the impulse, fetches their keys and stores the new animations in the row. Update then reacts to
 * the state of the current animation, and ResetAll undoes what may be undone. States hold raw
 * pointers into the row's owned list, and Prune deletes only animations that none of them names
 * any more.
 */
#include "game/common/world/world_animatable.h"

#include <algorithm>
#include <cmath>

#include "game/common/audio/audio_game.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/geom_util.h"
#include "game/common/world/track_locator.h"
#include "game/common/world/world_bundle.h"
#include "kiln/cmn/error.h"
#include "support/utility/udata.h"

namespace {
constexpr float kPi = 3.14159265358979f;

AnimMatrix PlacementMatrix(const Placement& p) {
  AnimMatrix m;
  m.rotation = p.rotation;
  m.translation = p.position;
  return m;
}
}  // namespace

// Row i stands for article i and placement i of the owner, so the owner's articles, placements and
// templates have to be complete before this runs.
WAnimatableBundle::WAnimatableBundle(WInstanceBundle* o) : owner(o) {
  const AnimDefs* defs = AnimDefs_Get();
  rows.resize(owner->Count());
  for (uint32_t i = 0; i < rows.size(); ++i) {
    AnimRow& row = rows[i];
    const Placement& pl = owner->placements[i];
    row.def = defs ? defs->FindObject(pl.objectId) : nullptr;
    row.dynamicLight = row.def ? row.def->dynamicLight : 0;
    // At least one state even without a definition, because state 0 is filled unconditionally
    // below.
    row.capacity = row.def && row.def->pieceCount > 0 ? row.def->pieceCount : 1;
    row.states.assign(static_cast<size_t>(row.capacity), AnimRowState{});
    row.states[0].article = owner->Article(i);
    row.states[0].tag = pl.objectId;
    row.current = row.states[0];

    ArticleBase base;
    if (!row.def || !Article_ReadBase(owner->Article(i), &base) || (base.flags & 0x40)) continue;
    const int t = owner->FindTemplate(pl.objectId);
    const UDataEntry* tArt = owner->GetTemplateArticle(t);
    if (!tArt) continue;
    // Types other than 3 get no body. If the template's second Anim word is nonzero the row starts
    // moving here; the zero impulse exceeds no positive speed limit, so StartRow plays piece 0
    // alone.
    if (row.def->collideType != 3) {
      uint32_t w0 = 0, w1 = 0;
      if (Article_AnimWords(tArt, &w0, &w1) && w1 != 0 && !row.currentAnim)
        Trigger(i, V3(0, 0, 0));
      continue;
    }
    // The rows of the placement's matrix carry its scale: a row (0, 2, 0) gives 2 for that axis.
    const Vec3 scale = V3(Length(V3(pl.rotation.m[0], pl.rotation.m[1], pl.rotation.m[2])),
                          Length(V3(pl.rotation.m[3], pl.rotation.m[4], pl.rotation.m[5])),
                          Length(V3(pl.rotation.m[6], pl.rotation.m[7], pl.rotation.m[8])));
    const std::vector<Vec3> hull =
        pl.objectId == ObjectId("SIGN") ? SignHull(tArt, scale) : GeneralHull(tArt);
    auto body = std::make_unique<SmackBody>(SmackBody::Make(
        hull.data(), static_cast<int>(hull.size()), pl.rotation, pl.position, row.def->mass,
        row.def->audioType));
    // bodies owns the body and bodyList only points at it; the address stays fixed while the
    // vectors grow.
    SmackBody* b = body.get();
    bodies.push_back(std::move(body));
    bodyList.push_back(b);
    row.shade = 0xFFFFFFFFu;
    // State 0 and currentAnim get separate SmackAnim objects over one shared body.
    row.states[0] = {Keep(row, std::make_unique<SmackAnim>(b)),
                     row.dynamicLight ? tArt : owner->Article(i), nullptr, nullptr, b,
                     row.def->tag};
    row.current = row.states[0];
    row.currentAnim = Keep(row, std::make_unique<SmackAnim>(b));
  }
}

WAnimatableBundle::~WAnimatableBundle() = default;

// The returned pointer survives growth of the owned list and is valid until Prune drops the
// animation.
Anim* WAnimatableBundle::Keep(AnimRow& row, std::unique_ptr<Anim> a) {
  row.owned.push_back(std::move(a));
  return row.owned.back().get();
}

// Decodes an article's keys once and answers from the cache afterwards. A missing item or a failed
// decode is cached as an empty list, which StartRow refuses. Nodes of a std::map do not move, so
// the returned pointer stays valid when other articles are added.
const std::vector<AnimKey>* WAnimatableBundle::Keys(const UDataEntry* article) {
  auto it = keys_.find(article);
  if (it != keys_.end()) return &it->second;
  std::vector<AnimKey>& k = keys_[article];
  const UDataEntry* anqt = Article_Item(article, UDATA_TAGS("Anqt"));
  if (anqt && !AnimKeys_Decode(anqt->ItemData(), anqt->DataSize(), anqt->Value(), &k)) k.clear();
  return &k;
}

// Splits the collision piece's vertices at half height and takes a plan hull of each half. The
// results are flattened onto the top and bottom of the bounds, whatever height the vertices had.
// An unreadable record gives an empty hull.
std::vector<Vec3> WAnimatableBundle::GeneralHull(const UDataEntry* article) {
  std::vector<Vec3> out;
  ArticleBase base;
  ArticlePiece piece;
  std::vector<Vec4> verts;
  if (!Article_ReadBase(article, &base) || !Article_ReadPiece(article, base.collisionPiece, &piece) ||
      !Article_ReadVertices(article, piece.vertexSet, &verts))
    return out;
  // Bounds from y 0 to 4 split at 2; a vertex at exactly 2 goes to the lower half.
  const float mid = (base.min.y + base.max.y) * 0.5f;
  std::vector<Vec4> up, low;
  for (const Vec4& v : verts) (v.y > mid ? up : low).push_back(v);
  std::vector<Vec4> hu(up.size() + 1), hl(low.size() + 1);
  int nu = up.empty() ? 0 : GeomUtil_ConvexHullXZ(static_cast<int>(up.size()), up.data(), hu.data());
  const int nl =
      low.empty() ? 0 : GeomUtil_ConvexHullXZ(static_cast<int>(low.size()), low.data(), hl.data());
  if (nu > 0) {
    Vec3 mn, mx;
    GeomUtil_Bounds(hu.data(), nu, &mn, &mx);
    // A top narrower than 0.1 both ways shrinks to its middle: x from 1.00 to 1.04 and z from 0 to
    // 0.06 become the single point (1.02, 0.03).
    if (mx.x - mn.x < 0.1f && mx.z - mn.z < 0.1f) {
      hu[0] = Vec4{(mn.x + mx.x) * 0.5f, 0, (mn.z + mx.z) * 0.5f, 1};
      nu = 1;
    }
  }
  // Upper points go in first, so the limit cuts lower points before upper ones.
  for (int k = 0; k < nu && out.size() < SmackBody::kMaxHullPoints; ++k)
    out.push_back(V3(hu[k].x, base.max.y, hu[k].z));
  for (int k = 0; k < nl && out.size() < SmackBody::kMaxHullPoints; ++k)
    out.push_back(V3(hl[k].x, base.min.y, hl[k].z));
  return out;
}

std::vector<Vec3> WAnimatableBundle::SignHull(const UDataEntry* article, const Vec3& scale) {
  std::vector<Vec3> out;
  ArticleBase base;
  ArticlePiece piece;
  std::vector<Vec4> verts;
  if (!Article_ReadBase(article, &base) || !Article_ReadPiece(article, base.collisionPiece, &piece) ||
      !Article_ReadVertices(article, piece.vertexSet, &verts) || verts.empty())
    return out;
  // Turned 90 degrees about x, the board lies in the ground plane.
  for (Vec4& v : verts) {
    const Vec3 s = V3(v.x * scale.x, v.y * scale.y, v.z * scale.z);
    // The hull routine works in x and z, so (x, y, z) becomes (x, -z, y): the board's outline then
    // lies in plan and its thickness in y.
    v = Vec4{s.x, -s.z, s.y, 1};
  }
  std::vector<Vec4> hull(verts.size() + 1);
  const int n = GeomUtil_ConvexHullXZ(static_cast<int>(verts.size()), verts.data(), hull.data());
  std::vector<Vec3> pts;
  // Each outline point is doubled across the board; after the turn back, the -0.15 copy of a point
  // at z 0 lies at z 0.15.
  for (float side : {-0.15f, 0.15f})
    for (int k = 0; k < n; ++k) pts.push_back(V3(hull[k].x, hull[k].y + side, hull[k].z));
  // Turned back: y from the turned z, z from minus the turned y.
  float lowest = 1e30f;
  for (Vec3& p : pts) {
    p = V3(p.x, p.z, -p.y);
    lowest = std::min(lowest, p.y);
  }
  bool front = false, back = false;
  for (const Vec3& p : pts) {
    if (out.size() >= SmackBody::kMaxHullPoints) break;
    // Points within 0.1 of the lowest height pass once per side. A rectangular board from y 0 to 2
    // arrives with eight points: the four upper ones stay, plus one lower point in front and one
    // behind, which leaves six.
    if (p.y - lowest <= 0.1f) {
      bool& seen = p.z > 0.001f ? front : back;
      if (seen) continue;
      seen = true;
    }
    out.push_back(p);
  }
  return out;
}

int WAnimatableBundle::Trigger(uint32_t row, const Vec3& impulse) {
  if (row >= rows.size()) return 2;
  // A finished row answers 0 as well, because currentAnim stays set until ResetAll clears it.
  if (rows[row].currentAnim) return 0;
  return StartRow(row, impulse) ? 1 : 2;
}

// Looks at the definition only, not at the articles and keys StartRow also needs, so 1 does not
// promise that a Trigger succeeds.
int WAnimatableBundle::WouldTrigger(uint32_t row) const {
  if (row >= rows.size()) return 2;
  if (rows[row].currentAnim) return 0;
  const ObjectDef* def = rows[row].def;
  return def && def->pieceCount > 0 ? 1 : 2;
}

bool WAnimatableBundle::StartRow(uint32_t r, const Vec3& I) {
  AnimRow& row = rows[r];
  const ObjectDef* def = row.def;
  if (!def || def->pieceCount <= 0) return false;
  const float s = Length(I);
  // k counts the speed limits the impulse exceeds; an impulse equal to a limit does not exceed it.
  int k = 0;
  while (k < def->speedCount && k < ObjectDef::kMaxSpeeds && s > def->speeds[k]) ++k;
  // Pieces are stored group after group. With speeds {5, 10} and piecesPerSpeed {1, 3}, an impulse
  // of 12 gives k = 2, first = 1 and count = 3, so pieces 1 to 3 play. An impulse of 3 gives k = 0
  // and piece 0 alone.
  int first = 0, count = 1;
  if (k > 0) {
    for (int g = 0; g < k - 1; ++g) first += def->piecesPerSpeed[g];
    count = def->piecesPerSpeed[k - 1];
  }
  const Placement& pl = owner->placements[r];
  // The impulse in the object's frame: times the transposed rotation.
  const float* m = pl.rotation.m;
  const Vec3 local = V3(I.x * m[0] + I.y * m[1] + I.z * m[2], I.x * m[3] + I.y * m[4] + I.z * m[5],
                        I.x * m[6] + I.y * m[7] + I.z * m[8]);
  // The heading as a fraction of a turn, from -0.5 to 0.5: an impulse along local +x gives 0.25, a
  // zero impulse 0.
  const float spin = std::atan2(local.x, local.z) / (2.0f * kPi);
  const Vec3 drift = local * def->velocityFactor;
  int d = 0;
  for (int p = first; p < first + count && p < def->pieceCount && p < ObjectDef::kMaxPieces; ++p) {
    const PieceDef* piece = def->pieces[p].get();
    if (!piece || d >= row.capacity) break;
    const UDataEntry* baseArt = owner->GetTemplateArticle(owner->FindTemplate(piece->baseGroup));
    // From the second piece on, this fallback is the first piece's article, since row.current is
    // replaced at d == 0.
    if (!baseArt) baseArt = row.current.article;
    const UDataEntry* quatArt = owner->GetTemplateArticle(owner->FindTemplate(piece->quatGroup));
    AnimRowState& st = row.states[static_cast<size_t>(d)];
    st = {nullptr, baseArt, quatArt, quatArt, nullptr, piece->baseGroup};
    uint32_t w0 = 0, w1 = 0;
    if (!Article_AnimWords(quatArt, &w0, &w1) || (w0 == 0 && w1 == 0)) return false;
    // A nonzero second word means the keys come from the base article, whose own words then
    // replace w0 and w1.
    const uint8_t keepFlag = w1 != 0 ? 1 : 0;
    const UDataEntry* keyArt = keepFlag ? baseArt : quatArt;
    if (keepFlag && !Article_AnimWords(baseArt, &w0, &w1)) return false;
    const std::vector<AnimKey>* keys = Keys(keyArt);
    // The stated count is limited to the keys really decoded, so the animation is not told of more
    // than the list holds.
    const int32_t keyCount = static_cast<int32_t>(std::min<uint64_t>(w0, keys->size()));
    if (keyCount <= 0) return false;
    // Rate 2 turns the 0.1 below into 0.05. Zero and negative rates count as 1, which also keeps
    // the division defined.
    const float rate = piece->playbackRate > 0 ? piece->playbackRate : 1.0f;
    auto make = [&]() {
      auto a = std::make_unique<QuatAnim>(keyCount, keys->data(), keepFlag, piece->properties,
                                          0.1f / rate, spin);
      a->track.drift = drift;
      a->Start();
      return a;
    };
    st.anim = Keep(row, make());
    ++row.activeStates;
    // The first piece gets a second animation with the same settings as currentAnim, the one
    // Update follows. row.current is copied after st.anim is set, so its anim is the state's own.
    if (d == 0) {
      row.currentAnim = Keep(row, make());
      row.current = st;
    }
    ++d;
  }
  return true;
}

Anim* WAnimatableBundle::GetAnim(uint32_t r, int column) const {
  if (r >= rows.size()) return nullptr;
  if (column < 0) return rows[r].currentAnim;
  if (static_cast<size_t>(column) >= rows[r].states.size()) return nullptr;
  return rows[r].states[static_cast<size_t>(column)].anim;
}

// The animation acts first, in the object's frame, and the placement then carries the result into
// the world. In the other order the animation would swing the placed position about the world
// origin.
AnimMatrix WAnimatableBundle::GetTransform(uint32_t r, int column, bool identity) const {
  AnimMatrix a = AnimMatrix_Identity();
  Anim* anim = GetAnim(r, column);
  if (anim && !identity) anim->Evaluate(&a, nullptr);
  if (r >= owner->placements.size()) return a;
  return AnimMatrix_Multiply(a, PlacementMatrix(owner->placements[r]));
}

// Deletes the row's animations that no state and not the current one use.
static void Prune(AnimRow& row) {
  // row.current.anim counts as a use too: StopStates can blank state 0 while current still points
  // at its animation, and deleting that would leave the pointer dangling.
  auto used = [&](const Anim* a) {
    if (a == row.currentAnim || a == row.current.anim) return true;
    for (const AnimRowState& st : row.states)
      if (st.anim == a) return true;
    return false;
  };
  std::erase_if(row.owned, [&](const std::unique_ptr<Anim>& a) { return !used(a.get()); });
}

void WAnimatableBundle::StopStates(AnimRow& row) {
  for (int s = 0; s < row.activeStates && s < static_cast<int>(row.states.size()); ++s) {
    AnimRowState& st = row.states[static_cast<size_t>(s)];
    // Animations marked keep are left alone. Emptying a state without a body is what lets Prune
    // delete its animation.
    if (!st.anim || st.anim->keep) continue;
    if (st.body) st.anim->Stop();
    else st = AnimRowState{};
  }
  row.activeStates = 0;
  Prune(row);
}

void WAnimatableBundle::Update() {
  for (uint32_t i = 0; i < rows.size(); ++i) {
    AnimRow& row = rows[i];
    Anim* a = row.currentAnim;
    if (!a) continue;
    // currentAnim stays set, so the row goes on refusing Trigger. This repeats on each Update of a
    // finished row, but with activeStates at 0 there is nothing left to stop.
    if (a->state == kAnimFinished) StopStates(row);
    else if (a->state == kAnimStopped) row.sounding = nullptr;
    else if (!row.sounding) {
      // The first running frame: the object's sound is the nearest emitter
      // that plays on a trigger.
      row.started = 1;
      // Also marks the sound as triggered: while it is set this branch is not entered again, and a
      // stopped animation clears it so that the next run sounds anew.
      row.sounding = row.current.article;
      Vec3 c;
      float r;
      owner->GetBoundingSphere(&c, &r, i);
      AudioTrack_TriggerNearest(c, r);
    }
    // Lit objects take the shade of the ground under them while they move.
    if (row.dynamicLight && (row.shade == 0xFFFFFFFFu || a->state == kAnimRunning) &&
        a->IsRunning()) {
      AnimMatrix m;
      a->Evaluate(&m, nullptr);
      Vec3 c;
      float r;
      owner->GetBoundingSphere(&c, &r, i);
      float argb[4];
      TrackLocator().ShadeAtPoint(c, argb);
      // Truncates, so 0.5 gives 127. The values {1, 0.5, 0.5, 0.5} pack to 0xFF7F7F7F, the first
      // in the top byte.
      auto channel = [](float v) { return static_cast<uint32_t>(v * 255.0f) & 0xFF; };
      row.shade = channel(argb[0]) << 24 | channel(argb[1]) << 16 | channel(argb[2]) << 8 |
                  channel(argb[3]);
    }
  }
}

void WAnimatableBundle::ResetAll() {
  for (AnimRow& row : rows) {
    row.sounding = nullptr;
    if (!row.currentAnim) continue;
    StopStates(row);
    if (row.currentAnim->keep) continue;
    // A smack row keeps its currentAnim and is only stopped, so its body stays in use after a
    // reset.
    if (row.current.body) {
      row.currentAnim->Stop();
      continue;
    }
    // Both pointers are cleared before state 0 is refilled from current and before Prune runs;
    // left set, they would keep the old animations in the owned list.
    row.currentAnim = nullptr;
    row.current.anim = nullptr;
    row.states[0] = row.current;
    Prune(row);
  }
}
