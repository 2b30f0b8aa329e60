/*
 * Brings a track into memory as the one running world and takes it down again. Load opens the
 * pack, reads the optional extras, lets BuildBundles make the bundles and the quadtree, then loads
 * the simulation path and installs the collision tree. Much of this is linked by raw pointers into
 * the pack and the bundles, so Unload follows a fixed order. While the track runs, Update re-files
 * movable articles in the quadtree.
 */
#include "game/common/world/bworld.h"

#include <algorithm>
#include <dirent.h>

#include "game/common/app/app_print.h"
#include "game/common/app/install_paths.h"
#include "game/common/audio/audio_game.h"
#include "game/common/app/race_session.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/sim/car_props.h"
#include "game/common/world/anim.h"
#include "game/common/world/anim_defs.h"
#include "game/common/world/scene_elem.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/scene_objects.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/skid_marks.h"
#include "game/common/world/world_animatable.h"
#include "game/common/world/world_collide_articles.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/synctask.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"

namespace {
BWorld* gWorld = nullptr;
// The texture class of the track world's materials.
constexpr int32_t kWorldTextureClass = 0;
}

BWorld* BWorld_Get() { return gWorld; }

BWorld::BWorld() = default;

BWorld::~BWorld() {
  if (Loaded()) Unload();
  Free();
}

std::vector<WWorldBundle*> BWorld::Bundles() const {
  std::vector<WWorldBundle*> out;
  for (const auto& kv : bundles) out.push_back(kv.second.get());
  return out;
}

void BWorld::Free() {
  // The car simulation must not keep bodies that die with the bundles.
  if (!smackBodies.empty()) PropVehicles_SetBodies({});
  smackBodies.clear();
  vis.Clear();
}

// Users go before what they point to: the simulation's bodies and the collision tree before the
// bundles, and the pack last, since root points into it. The bundle members are plain aliases of
// what the bundles map owns, so they are nulled with it.
void BWorld::Unload() {
  Free();
  if (quadtree) quadtree->Clear();
  // The collision tree's faces point into the bundles' placed vertices and
  // the world installs the tree for the locators: it goes first.
  WorldCollision_SetTree(nullptr);
  tree.reset();
  SceneObjects_Destroy();
  bundles.clear();
  instanceBundle = nullptr;
  sceneBundle = nullptr;
  animBundle = nullptr;
  lineBundle = nullptr;
  if (pathMade_) SimPath_Destroy();
  pathMade_ = false;
  AnimDefs_Destroy();
  CamAnimManager_Destroy();
  Scene_Unload();
  root = nullptr;
  materials.reset();
  // Needs the pack's base address, so it must run before the pack is released.
  if (pack) LayerPacks_Remove(pack->Base());
  pack.reset();
  trackPath.clear();
  trackName.clear();
}

// The old track is unloaded before the new file is opened, so a failed load leaves no track at
// all.
bool BWorld::Load(const std::string& path, const std::string& name) {
  if (Loaded()) Unload();
  auto file = std::make_unique<UDataFile>();
  if (!file->Load((path + ".crp").c_str(), false)) {
    KILN_ERROR("BWorld::Load - cannot load the track %s.crp\n", path.c_str());
    return false;
  }
  file->Lock();
  pack = std::move(file);
  root = pack->Root();
  // The track's animated texture coordinates sway by their place in it.
  LayerPacks_Add(pack->Base(), pack->Size());
  materials = std::make_unique<MaterialSet>(kWorldTextureClass);
  materials->Load(root);
  trackPath = path;
  trackName = name;

  CamAnimManager_Create(&gRace.tick, 1.0f / 64.0f);
  AnimDefs_Create();
  {
    // The camera tracks, the scene and the animation definitions are the
    // track's extras: the race runs without any of them that is refused.
    KilnWarningScope extras;
    CamAnimManager_Get()->Load(root);
    Scene_LoadForRace(trackName.c_str());
    // path must end in name: "tracks/abc" with "abc" gives "tracks/", where animdefs.txt is looked
    // for.
    const std::string folder = path.substr(0, path.size() - name.size());
    AnimDefs_Get()->Load((folder + "animdefs.txt").c_str());
  }
  tree = std::make_unique<WTree>(kWorldHalfSize, kWorldTreeLevels);
  BuildBundles();

  SimPath_Create();
  // Set before the path is loaded, so that the Unload on failure also destroys it.
  pathMade_ = true;
  if (!SimPath_Load(root)) {
    KILN_ERROR("BWorld::Load - the track %s has no simulation path; the race cannot run on it\n",
               path.c_str());
    Unload();
    return false;
  }
  SimPath_Get()->LoadJunctionFile(path + ".jnc");
  WorldCollision_SetTree(tree.get());
  return true;
}

bool BWorld::BuildBundles() {
  const uint32_t arti = UDATA_TAGS("Arti");
  std::vector<const UDataEntry*> articles;
  const UDataEntry* first = root->FindChildRange(arti);
  const UDataEntry* end = root->ChildrenEnd();
  for (const UDataEntry* a = first; a && a < end && a->Tag() == arti; ++a) articles.push_back(a);
  const uint32_t n = static_cast<uint32_t>(articles.size());
  // Points into the local vector, so the array is gone once this method returns.
  const UDataEntry** slots = articles.empty() ? nullptr : articles.data();

  std::vector<QuadArticleRef> refs;
  // Materials are set before Build runs, and the bundles map takes ownership under the serial.
  // Only bundles with takesArticles shape the quadtree's extent and splits; the scene bundle
  // doesn't, yet it is registered in the tree further down like the others.
  auto add = [&](std::unique_ptr<WWorldBundle> b, bool takesArticles) {
    WWorldBundle* raw = b.get();
    raw->materials = materials.get();
    raw->Build(slots, n);
    if (takesArticles)
      for (uint32_t i = 0; i < raw->Count(); ++i) refs.push_back({raw, i});
    bundles[raw->serial] = std::move(b);
    return raw;
  };

  auto scene = std::make_unique<WSceneBundle>();
  int geometry = 0;
  for (CSceneElem* e : Scene_GetElements())
    if (dynamic_cast<CGeomElem*>(e)) ++geometry;
  scene->noGeometryElements = geometry == 0;
  scene->geometryElements = geometry;
  sceneBundle = static_cast<WSceneBundle*>(add(std::move(scene), false));
  SceneObjects_Create(sceneBundle);
  Scene_PlaceObjects();
  instanceBundle = static_cast<WInstanceBundle*>(add(std::make_unique<WInstanceBundle>(), true));
  animBundle = static_cast<WAnimBundle*>(add(std::make_unique<WAnimBundle>(), true));
  add(std::make_unique<WMidGroundBundle>(), true);
  add(std::make_unique<WStaticBundle>(), true);

  quadtree = std::make_unique<ArticleQuadtree>();
  quadtree->Build(refs);
  auto line = std::make_unique<WLineBundle>(quadtree.get());
  lineBundle = line.get();
  line->materials = materials.get();
  bundles[line->serial] = std::move(line);

  for (WWorldBundle* b : Bundles()) {
    // Must precede registration, because RegisterArticle copies the flags into the cell entries.
    b->CompleteFlags();
    b->RegisterArticles(quadtree.get());
  }
  edgeCount = BWorld_LoadEdges(Bundles(), root, tree.get(), trackPath + ".edg");

  // Music preload: bounded, so a stream that never moves cannot hang the load.
  for (int pass = 0; pass < kMusicWaitPasses &&
                     AudioMusic_GetStreamPosition() < AudioMusic_GetPreloadTarget();
       ++pass)
    SYNCTASK_run(0);

  vis.Load(root);
  // Scene bodies go in first, so when the kMaxSmackBodies limit is reached it is instance bodies
  // that are left out.
  AddSmackBodies(sceneBundle->GetAnimatableList());
  AddSmackBodies(instanceBundle->GetAnimatableList());
  PropVehicles_SetBodies(smackBodies);
  return true;
}

void BWorld::AddSmackBodies(const std::vector<SmackBody*>* list) {
  if (!list) return;
  for (SmackBody* b : *list) {
    if (smackBodies.size() >= kMaxSmackBodies) return;
    smackBodies.push_back(b);
  }
}

void BWorld::UpdateAnimatables() {
  if (instanceBundle && instanceBundle->animatable) instanceBundle->animatable->Update();
  if (sceneBundle && sceneBundle->animatable) sceneBundle->animatable->Update();
}

// Re-files on frames 8, 16 and so on, so a moving article can stay in its old cell for a few
// frames. FrustumCuller::Cull calls this, so frame advances with each cull of a loaded world.
void BWorld::Update() {
  ++frame;
  if (frame % 8 == 0 && quadtree)
    for (WWorldBundle* b : Bundles())
      if (b->movable) b->RegisterArticles(quadtree.get());
}

void BWorld::ResetForRestart() {
  for (WWorldBundle* b : Bundles())
    if (b->animatable) b->animatable->ResetAll();
  if (sceneBundle) sceneBundle->HideTriggerable();
}

std::vector<std::string> BWorld_ListTracks() {
  std::vector<std::string> out;
  const char* prefix = InstallPaths_Get(6);
  std::string folder = prefix ? prefix : "";
  DIR* d = opendir(folder.empty() ? "." : folder.c_str());
  if (d) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      // The size test drops a file named just ".crp"; "abc.crp" is listed as "abc". The match is
      // case-sensitive.
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".crp") == 0) out.push_back(n.substr(0, n.size() - 4));
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  if (out.empty()) KILN_ERROR("No *.crp files in %s\n", folder.c_str());
  return out;
}

// folder is joined to name as it stands, so it must bring its own trailing separator. After a
// failed load the world object remains, without a track.
bool BWorld_LoadFrom(const std::string& folder, const std::string& name) {
  if (!gWorld) gWorld = new BWorld;
  return gWorld->Load(folder + name, name);
}

void BWorld_Destroy() {
  // The pointer is cleared after the delete, so BWorld_Get still returns the world while its
  // destructor unloads the track.
  delete gWorld;
  gWorld = nullptr;
}
