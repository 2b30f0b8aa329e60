// World bundles: the track's articles ("Arti" children of the track pack),
// sorted by kind.  Each bundle owns a set of articles and answers, per
// article index, where the article is (its transform), how big it is (bounds,
// corners, bounding sphere) and which chunks it has.  A bundle may have a
// drawable face (the renderer's), a collidable face (the collision build) and
// an animatable face (world_animatable.h).
//
// The world offers every article to the bundles in a fixed order; a bundle
// takes an article by nulling its slot in the array it is given, so a later
// bundle sees only what earlier ones left:
//   scene (takes none: copies the scene-object templates), instance ("tr" 0),
//   anim ("Anqt"), mid-ground ("Base" flags 0x2000 or 0x4000), static (rest).
//
// Ids.  An article's object id is "Base" word 17, four characters in memory
// order (least significant byte first: "SIGN" reads 'S' in the low byte), the
// same order as an object definition's tag word (AnimDefs_TagWord).  Pack
// tags are the other way round: their first character is the most
// significant byte (UDATA_TAGS).  The two are never compared with each other.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "game/common/world/anim.h"
#include "kiln/cmn/vec_ops.h"

class UDataEntry;
class WAnimatableBundle;
class RDrawableBundle;
class MaterialSet;
class ArticleQuadtree;
struct QuadNode;
struct SmackBody;

// An object id from four characters in memory order (LSB first).
constexpr uint32_t ObjectId(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) | (uint32_t(uint8_t(s[1])) << 8) |
         (uint32_t(uint8_t(s[2])) << 16) | (uint32_t(uint8_t(s[3])) << 24);
}

// The fields of an article's "Base" record that the world reads.
struct ArticleBase {
  uint32_t flags = 0;
  uint32_t collisionPiece = 0;  // word 1: piece of the collision geometry
  uint32_t quadPiece = 0;       // word 2: piece whose vertices size the quadtree
  Vec3 min{}, max{};            // words 5-7, 8-10
  Vec3 centre{};                // words 11-13
  float radius = 0;             // word 15
  uint32_t objectId = 0;        // word 17 (LSB-first characters)
};

// The piece descriptor at 100 + 12 n of the "Base" record.
struct ArticlePiece {
  uint8_t hasGeometry = 0;
  uint16_t firstList = 0, endList = 0;
  uint16_t vertexSet = 0;
};

// False when the article has no readable "Base" record or a number in it is
// not finite.
bool Article_ReadBase(const UDataEntry* article, ArticleBase* out);
// False when piece n lies outside the record.
bool Article_ReadPiece(const UDataEntry* article, uint32_t n, ArticlePiece* out);
// The article's item with that (unindexed) tag, or null.
const UDataEntry* Article_Item(const UDataEntry* article, uint32_t tag);
// Item family + index, or null.
const UDataEntry* Article_IndexedItem(const UDataEntry* article, uint32_t family, uint16_t index);
// The placement matrix of "tr" 0 (rows of rotation, then the translation);
// false when the article has none or it is short.
bool Article_ReadTransform(const UDataEntry* article, AnimMatrix* out);
// The vertices of "vt" set `index`: x, y, z, w floats; false when missing
// or when its count does not fit its data.
bool Article_ReadVertices(const UDataEntry* article, uint16_t index, std::vector<Vec4>* out);
// The first two words of the "Anim" item (false without one).
bool Article_AnimWords(const UDataEntry* article, uint32_t* w0, uint32_t* w1);

AnimMatrix AnimMatrix_Identity();
Vec3 AnimMatrix_Apply(const AnimMatrix& m, const Vec3& p);
AnimMatrix AnimMatrix_Multiply(const AnimMatrix& a, const AnimMatrix& b);  // a then b

struct Placement {
  Vec3 position{};
  Mat3 rotation{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  uint32_t objectId = 0;
  uint8_t triggerable = 0;
};

struct BundleArticle {
  uint32_t flags = 0;
  const UDataEntry* article = nullptr;
};

// Where the quadtree filed a movable article, and the centre it filed.
struct BundleCellRecord {
  QuadNode* cell = nullptr;
  Vec3 centre{};
};

enum : uint32_t { kBundleKindArticle = 0x41727469u /* "Arti" */, kBundleKindLine = 12345 };

class WWorldBundle {
 public:
  explicit WWorldBundle(uint32_t kindTag);
  virtual ~WWorldBundle();
  WWorldBundle(const WWorldBundle&) = delete;
  WWorldBundle& operator=(const WWorldBundle&) = delete;

  // Takes the articles it wants (nulls their slots); returns its count.
  virtual uint32_t Build(const UDataEntry** entries, uint32_t n) = 0;
  // The eight box corners (w = 1), transformed when the bundle is.
  virtual void GetCorners(uint32_t i, Vec4 out[8]) const;
  virtual void GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const;
  virtual void GetBounds(uint32_t i, Vec3* mn, Vec3* mx) const;
  virtual AnimMatrix GetTransform(uint32_t i) const { (void)i; return AnimMatrix_Identity(); }
  virtual bool IsArticleBundle() const { return false; }

  // Bit 0 for a transformed bundle, then the faces' flag words.
  void CompleteFlags();
  // Files every article in the quadtree (see article_quadtree.h).
  void RegisterArticles(ArticleQuadtree* tree);
  void RegisterArticle(uint32_t i, ArticleQuadtree* tree);

  uint32_t Count() const { return static_cast<uint32_t>(articles.size()); }
  const UDataEntry* Article(uint32_t i) const { return i < articles.size() ? articles[i].article : nullptr; }

  uint8_t transformed = 0;
  uint8_t movable = 0;
  std::unique_ptr<RDrawableBundle> drawable;
  uint8_t collidable = 0;  // the collision build extracts this bundle's faces
  std::unique_ptr<WAnimatableBundle> animatable;
  std::vector<BundleArticle> articles;
  std::vector<BundleCellRecord> cells;
  uint32_t kindTag;
  uint32_t serial;
  MaterialSet* materials = nullptr;  // the track's set, given by the world's load

  // The serial counter starts at 1 again (tests).
  static void ResetSerials();
};

class WArticleBundle : public WWorldBundle {
 public:
  WArticleBundle() : WWorldBundle(kBundleKindArticle) {}
  uint32_t Build(const UDataEntry** entries, uint32_t n) override;  // takes every entry
  void GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const override;
  void GetBounds(uint32_t i, Vec3* mn, Vec3* mx) const override;
  bool IsArticleBundle() const override { return true; }
  // The "Base" record of article i (zeros when it has none).
  const ArticleBase& Base(uint32_t i) const { return bases_[i]; }

 protected:
  // Reads the "Base" records of the taken articles.
  void ReadBases();
  std::vector<ArticleBase> bases_;
};

class WInstanceBundle : public WArticleBundle {
 public:
  WInstanceBundle();
  uint32_t Build(const UDataEntry** entries, uint32_t n) override;
  AnimMatrix GetTransform(uint32_t i) const override;
  void GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const override;

  int FindTemplate(uint32_t objectId) const;
  const UDataEntry* GetTemplateArticle(int index) const;
  const std::vector<SmackBody*>* GetAnimatableList() const;

  std::vector<BundleArticle> templates;
  std::vector<Placement> templatePlacements;
  std::vector<Placement> placements;  // one per article
};

class WSceneBundle : public WInstanceBundle {
 public:
  static constexpr int kMaxObjects = 64;
  static constexpr float kHideLift = 10000.0f;

  uint32_t Build(const UDataEntry** entries, uint32_t n) override;
  int AddObject(uint32_t objectId, const Vec3& position, const Mat3& rotation);
  void ClearObjects();
  void HideTriggerable();
  int ShowOnly(uint32_t objectId, const Vec3& position);
  // The animatable and collidable faces; then every triggerable slot hides.
  void MakeFaces();
  static bool Hidden(const Placement& p) { return p.position.y > 8000.0f; }

  uint8_t noGeometryElements = 0;
  int geometryElements = 0;  // set by the world before Build
  int placed = 0;
};

class WAnimBundle : public WArticleBundle {
 public:
  struct SoundState {
    uint16_t patchId = 0;
    float range = 0, fadeIn = 0;
    uint16_t trigger = 0, fadeOut = 0, minRepeat = 0, randomRepeat = 0, volume = 0;
  };
  struct Record {
    std::unique_ptr<QuatAnim> anim;
    std::vector<AnimKey> keys;
    std::vector<SoundState> sounds;
    uint32_t audioId = 0;
  };

  WAnimBundle();
  uint32_t Build(const UDataEntry** entries, uint32_t n) override;
  AnimMatrix GetTransform(uint32_t i) const override;

  std::vector<Record> records;
};

class WMidGroundBundle : public WArticleBundle {
 public:
  uint32_t Build(const UDataEntry** entries, uint32_t n) override;
  void GetCorners(uint32_t i, Vec4 out[8]) const override;
  void GetBoundingSphere(Vec3* centre, float* radius, uint32_t i) const override;
};

class WStaticBundle : public WArticleBundle {
 public:
  uint32_t Build(const UDataEntry** entries, uint32_t n) override {
    const uint32_t got = WArticleBundle::Build(entries, n);
    collidable = 1;
    return got;
  }
};
