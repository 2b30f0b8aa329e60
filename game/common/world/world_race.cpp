// STAND-IN track world; see world_race.h.
#include "game/common/world/world_race.h"

#include <memory>
#include <string>
#include <vector>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/world/scene_trigger.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/world_collision_pack.h"
#include "game/common/world/wtree.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "support/utility/udata_file.h"

namespace {
std::unique_ptr<UDataFile> gPack;
std::unique_ptr<WTree> gTree;
bool gPathMade = false;

void Free() {
  WorldCollision_SetTree(nullptr);
  gTree.reset();
  if (gPathMade) SimPath_Destroy();
  gPathMade = false;
  gPack.reset();
}
}  // namespace

bool BWorld_Init() {
  AppTrace_Add("BWorld_Init");
  Free();
  char name[sizeof(gGameSetup.trackName) + 1] = {};
  for (size_t i = 0; i < sizeof(gGameSetup.trackName) && gGameSetup.trackName[i]; ++i)
    name[i] = gGameSetup.trackName[i];
  if (!name[0]) return false;
  // The track name comes from set-up text and the network: a plain name.
  if (!DataPath_PlainName(name)) {
    KILN_ERROR("BWorld_Init - track name \"%s\" is not a plain file name\n", name);
    return false;
  }
  const char* prefix = InstallPaths_Get(6);
  const std::string base = std::string(prefix ? prefix : "") + name;
  auto pack = std::make_unique<UDataFile>();
  if (!pack->Load((base + ".crp").c_str(), false)) {
    KILN_ERROR("BWorld_Init - cannot load the track %s.crp\n", base.c_str());
    return false;
  }
  pack->Lock();
  SimPath_Create();
  gPathMade = true;
  if (!SimPath_Load(pack->Root())) {
    KILN_ERROR("BWorld_Init - the track %s has no simulation path\n", base.c_str());
    Free();
    return false;
  }
  SimPath_Get()->LoadJunctionFile(base + ".jnc");
  auto tree = std::make_unique<WTree>(kWorldHalfSize, kWorldTreeLevels);
  std::vector<WTreeElem*> faces, edges;
  WorldCollision_ExtractFaces(pack->Root(), tree.get(), &faces, true);
  WorldCollision_ReadEdgeFile(base + ".edg", &edges);
  tree->InsertAll(faces);
  tree->InsertAll(edges);
  WorldCollision_SetTree(tree.get());
  gPack = std::move(pack);
  gTree = std::move(tree);
  return true;
}

void BWorld_DeInit() {
  AppTrace_Add("BWorld_DeInit");
  Free();
}

bool BWorld_Loaded() { return gTree != nullptr; }

void BWorld_ResetForRestart() { AppTrace_Add("BWorld_ResetForRestart"); }
void SkidMarks_FadeAll() { AppTrace_Add("SkidMarks_FadeAll"); }
void Triggers_UpdateAll() {
  AppTrace_Add("Triggers_UpdateAll");
  Trigger_UpdateAll();
}
