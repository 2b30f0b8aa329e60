// The animatable face of an instance or scene bundle: one row per article,
// with the article's object definition, the animations that play when a car
// hits it and, for smackable objects, the SmackBody the car simulation
// drives.
//
// A row is idle (no current animation), animating or finished.  Trigger
// moves an idle row to animating; Update stops the states of a finished row
// (which then stays finished until ResetAll); ResetAll returns rows to idle,
// except kept and smack animations.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "game/common/world/anim.h"
#include "game/common/world/smack_body.h"

class UDataEntry;
class WInstanceBundle;
struct ObjectDef;

struct AnimRowState {
  Anim* anim = nullptr;  // owned by the row (see AnimRow::owned)
  const UDataEntry* article = nullptr;
  const UDataEntry* quatArticle = nullptr;
  const UDataEntry* vertexArticle = nullptr;
  SmackBody* body = nullptr;
  uint32_t tag = 0;
};

struct AnimRow {
  const ObjectDef* def = nullptr;
  uint8_t started = 0;
  const UDataEntry* sounding = nullptr;
  uint32_t shade = 0xFFFFFFFFu;
  uint8_t dynamicLight = 0;
  int activeStates = 0;
  int capacity = 1;
  AnimRowState current;
  std::vector<AnimRowState> states;
  Anim* currentAnim = nullptr;
  std::vector<std::unique_ptr<Anim>> owned;  // every animation the row made
};

class WAnimatableBundle {
 public:
  explicit WAnimatableBundle(WInstanceBundle* owner);
  ~WAnimatableBundle();

  // 0: the row is animating already; 1: animations started; 2: none could.
  int Trigger(uint32_t row, const Vec3& impulse);
  // Trigger's answer without starting anything: 0 animating, 1 the row's
  // object definition has pieces to knock over, 2 not.
  int WouldTrigger(uint32_t row) const;
  Anim* GetAnim(uint32_t row, int column) const;
  bool HasAnim(uint32_t row) const { return row < rows.size() && rows[row].currentAnim; }
  // The animation's matrix (identity with `identity`) followed by the row's
  // placement.
  AnimMatrix GetTransform(uint32_t row, int column, bool identity) const;
  void Update();
  void ResetAll();
  uint32_t FlagWord() const { return 2048; }

  WInstanceBundle* owner;
  std::vector<AnimRow> rows;
  std::vector<std::unique_ptr<SmackBody>> bodies;
  std::vector<SmackBody*> bodyList;  // in row order, handed to the car simulation

  // Hull of a smackable article: the upper and lower plan hulls of its
  // piece's vertices, at most SmackBody::kMaxHullPoints points.
  static std::vector<Vec3> GeneralHull(const UDataEntry* article);
  // Hull of a flat board ("SIGN" objects): the board's outline, scaled by
  // the placement's scale, 0.15 to either side of its plane; of the points
  // on its lowest edge one on each side remains.
  static std::vector<Vec3> SignHull(const UDataEntry* article, const Vec3& scale);

 private:
  bool StartRow(uint32_t row, const Vec3& impulse);
  void StopStates(AnimRow& row);
  Anim* Keep(AnimRow& row, std::unique_ptr<Anim> a);
  const std::vector<AnimKey>* Keys(const UDataEntry* article);
  std::map<const UDataEntry*, std::vector<AnimKey>> keys_;
};
