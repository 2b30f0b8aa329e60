// world_probe DIR NAME
// Loads the track NAME from the folder DIR the way a race does (pack, scene
// files, object definitions, bundles, quadtree, collision tree, visibility,
// path) and prints the loaded world's counts.
#include <cstdarg>
#include <cstdio>
#include <string>
#include <typeinfo>

#include "game/common/app/install_paths.h"
#include "game/common/world/bworld.h"
#include "game/common/world/scene_file.h"
#include "game/common/world/sim_path.h"
#include "game/common/world/anim.h"
#include "game/common/world/skid_marks.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"
#include "tools/lib/trackgen.h"
#include "tools/lib/tool_help.h"

namespace {
// Error callback for the library: passes the message on to stderr, so the counts on stdout stay
// apart from it.
int32_t PrintError(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stderr, format, ap);
  va_end(ap);
  return 0;
}

// Names a bundle by its run-time class. The first cast that succeeds decides, so a class derived
// from another one in this list must be tested before its base. A bundle that matches none is
// "other".
const char* KindName(const WWorldBundle* b) {
  if (dynamic_cast<const WSceneBundle*>(b)) return "scene";
  if (dynamic_cast<const WInstanceBundle*>(b)) return "instance";
  if (dynamic_cast<const WAnimBundle*>(b)) return "anim";
  if (dynamic_cast<const WMidGroundBundle*>(b)) return "midground";
  if (dynamic_cast<const WStaticBundle*>(b)) return "static";
  if (dynamic_cast<const WLineBundle*>(b)) return "line";
  return "other";
}
}  // namespace

// Exit codes: 2 for a wrong command line or track name, 1 when the track does not load, 0 once the
// counts are printed.
int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: world_probe DIR NAME\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "world_probe", "usage: world_probe DIR NAME\n", {})) return 2;
  KILN_seterrorcallback(&PrintError);
  if (argc != 3) {
    std::fprintf(stderr, "usage: world_probe DIR NAME\n");
    return 2;
  }
  const std::string name = argv[2];
  if (!TrackGen_ValidName(name)) {
    std::fprintf(stderr, "world_probe: '%s' is not a plain track name\n", name.c_str());
    return 2;
  }
  std::string dir = argv[1];
  // The root has to end in a separator: "data" becomes "data/", while "data/" and an empty name
  // stay as they are.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The data roots and the install paths are set up before the load. DIR is the only root given;
  // the CD root stays empty.
  DataPaths_SetRoots(dir.c_str(), "");
  InstallPaths_Parse("D00\nD01\nD02\nD03\nD04\nD05\nD06\n");
  if (!BWorld_LoadFrom("", name)) {
    std::fprintf(stderr, "world_probe: cannot load the track %s from %s\n", name.c_str(), dir.c_str());
    // The world is destroyed after a failed load too.
    BWorld_Destroy();
    return 1;
  }
  // w, and the path fetched further down, are borrowed from the loaded world and must not be used
  // after BWorld_Destroy.
  const BWorld* w = BWorld_Get();
  std::printf("track %s\n", name.c_str());
  for (const WWorldBundle* b : w->Bundles())
    std::printf("bundle %u %s articles %u\n", b->serial, KindName(b), b->Count());
  std::printf("quadtree nodes %zu\n", w->quadtree->NodeCount());
  // A track may come without a line bundle; the skid line is then left out.
  if (w->lineBundle)
    std::printf("skid cells %u at level %d\n", w->lineBundle->Count(), w->lineBundle->lineLevel);
  size_t faces = 0, edges = 0, objects = 0;
  for (const WTreeElem* e : w->tree->Elements())
    (e->kind == kElemFace ? faces : e->kind == kElemEdge ? edges : objects)++;
  std::printf("faces %zu\nedges %zu\nobjects %zu\n", faces, edges, objects);
  // No SimPath_Create is needed here, as the world load has already set the path up.
  const SimPath* path = SimPath_Get();
  std::printf("path nodes %d\nsections %d\njunctions %zu\nlap length %d nodes\n", path->nodeCount,
              path->SectionCount(), path->junctions.size(), path->lapLength);
  // The trigger count is the sum of two separate lists, the placement triggers and the tick
  // triggers.
  std::printf("scene elements %zu\ncameras %d\ntriggers %zu\n", Scene_GetElements().size(),
              Scene_CameraCount(), Scene_GetPlacementTriggers().size() + Scene_GetTickTriggers().size());
  std::printf("camera tracks %zu\nvisibility segments %d\nsmackable bodies %zu\n",
              CamAnimManager_Get() ? CamAnimManager_Get()->TrackCount() : 0, w->vis.Count(),
              w->smackBodies.size());
  // Taken down in the reverse order of the set-up: the world first, then the install paths, then
  // the data paths.
  BWorld_Destroy();
  InstallPaths_Free();
  DataPaths_Shutdown();
  return 0;
}
