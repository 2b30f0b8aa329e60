// The loaded track world: one object, made at race start-up and freed at
// race tear-down, that owns everything read from the track's pack
// ("<track path>.crp"): the pack, the world bundles of its articles, the
// article quadtree, the collision tree, the visibility segments and the
// smackable bodies the car simulation drives.  Loading also brings up the
// camera tracks, the scene files, the object definitions ("animdefs.txt")
// and the simulation path with its junction weights.
//
// Load order: pack, camera tracks, scene, object definitions, collision
// tree, bundles (scene, instance, anim, mid-ground, static; quadtree; skid
// marks), flags and quadtree filing, collision faces and edges, music
// preload wait, visibility, smackable bodies, simulation path.  Unload
// undoes it in the reverse order of dependence: the collision tree (whose
// faces point at the pack) and the bundles go before the pack.
//
// A load that cannot complete (no pack, or a pack without a simulation
// path) is reported and leaves the world without a track: the race is
// refused rather than run on a half-loaded world.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/common/world/article_quadtree.h"
#include "game/common/world/track_spec.h"
#include "game/common/world/world_bundle.h"
#include "game/common/world/wtree.h"

class MaterialSet;
class UDataFile;
class UDataEntry;
class WLineBundle;
struct SmackBody;

class BWorld {
 public:
  static constexpr size_t kMaxSmackBodies = 125;
  // Passes of the task list that the music preload wait runs at most.
  static constexpr int kMusicWaitPasses = 2048;

  BWorld();
  ~BWorld();
  BWorld(const BWorld&) = delete;
  BWorld& operator=(const BWorld&) = delete;

  // `path` is the track folder followed by the track name, no extension;
  // `trackName` the bare name (the scene files are found by it).  False
  // (reported) when the pack or its simulation path cannot be loaded; the
  // world then holds nothing.
  bool Load(const std::string& path, const std::string& trackName);
  void Unload();
  bool Loaded() const { return root != nullptr; }
  // Once a drawn frame: movable articles filed again every eighth frame.
  void Update();
  // Once an odd race tick: the animated rows of the instance and scene
  // bundles (finished animations stop, a starting one sounds).
  void UpdateAnimatables();
  void ResetForRestart();
  void AddSmackBodies(const std::vector<SmackBody*>* list);

  // Bundles in creation order (the map's order).
  std::vector<WWorldBundle*> Bundles() const;

  std::string trackPath;
  std::string trackName;
  const UDataEntry* root = nullptr;
  std::unique_ptr<UDataFile> pack;
  // The track's materials ('RMth', 'mt  ', 'sf  '/'sn  ' of the pack's
  // root; texture class 0); every bundle points at it.  Freed with the pack.
  std::unique_ptr<MaterialSet> materials;
  std::unique_ptr<ArticleQuadtree> quadtree;
  std::map<uint32_t, std::unique_ptr<WWorldBundle>> bundles;
  WInstanceBundle* instanceBundle = nullptr;
  WSceneBundle* sceneBundle = nullptr;
  WAnimBundle* animBundle = nullptr;
  WLineBundle* lineBundle = nullptr;
  std::unique_ptr<WTree> tree;
  VisSegments vis;
  std::vector<SmackBody*> smackBodies;
  size_t edgeCount = 0;
  uint32_t frame = 0;

 private:
  bool BuildBundles();
  void Free();
  bool pathMade_ = false;
};

BWorld* BWorld_Get();
// Track names in the track folder ("*.crp" without the extension), in byte
// order; reported when there is none.
std::vector<std::string> BWorld_ListTracks();
// Loads a track from an explicit folder (tools and tests); the world is made
// when missing.  `folder` ends with '/' or is empty.
bool BWorld_LoadFrom(const std::string& folder, const std::string& name);
// Frees the world and clears the global pointer.
void BWorld_Destroy();
