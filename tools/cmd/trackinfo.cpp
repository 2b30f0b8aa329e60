// trackinfo DIR NAME
// Loads "<DIR>/<NAME>.crp" with its side files and prints the sim path's
// node, section and junction counts, the collision face and wall edge
// counts, and the lap length.
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/common/world/sim_path.h"
#include "game/common/world/world_collision_pack.h"
#include "kiln/cmn/error.h"
#include "support/utility/udata_file.h"
#include "tools/lib/trackgen.h"
#include "tools/lib/tool_help.h"

int main(int argc, char** argv) {
  if (Tool_Help(argc, argv, "usage: trackinfo DIR NAME\n")) return 0;
  if (!Tool_KnownOptions(argc, argv, 1, "trackinfo", "usage: trackinfo DIR NAME\n", {})) return 2;
  Tool_InstallErrorPrinter("trackinfo");
  if (argc != 3) {
    std::fprintf(stderr, "usage: trackinfo DIR NAME\n");
    return 2;
  }
  // The name is checked before it is joined to the folder, since base is the common stem of the
  // .crp, .jnc and .edg paths.
  const std::string name = argv[2];
  if (!TrackGen_ValidName(name)) {
    std::fprintf(stderr, "trackinfo: '%s' is not a plain track name\n", name.c_str());
    return 2;
  }
  const std::string base = (std::filesystem::path(argv[1]) / name).string();
  UDataFile pack;
  if (!pack.Load((base + ".crp").c_str(), false)) {
    std::fprintf(stderr, "trackinfo: cannot load %s.crp\n", base.c_str());
    return 1;
  }
  pack.Lock();
  // The path loader and the face extraction both read from this root, so pack has to stay loaded
  // until both are done.
  const UDataEntry* root = pack.Root();
  SimPath_Create();
  if (!SimPath_Load(root)) return 1;
  SimPath* path = SimPath_Get();
  // The junction file is optional: a false result only drops the note from the junctions line
  // below.
  const bool weights = path->LoadJunctionFile(base + ".jnc");

  WTree tree(8192, 15);
  std::vector<WTreeElem*> all;
  WorldCollision_ExtractFaces(root, &tree, &all, false);
  size_t ground = 0, walls = 0;
  // A face counts as ground when any of the low four bits of its surface is set, otherwise as a
  // wall: 0x21 is ground, 0x20 a wall. The cast relies on the list holding nothing but faces,
  // which is why edges get a list of their own.
  for (WTreeElem* e : all) ((static_cast<WTreeElem_Face*>(e)->surface & 0xF) ? ground : walls)++;
  std::vector<WTreeElem*> edges;
  // A missing edge file is not an error either; the run goes on and the edges line says so.
  const bool haveEdges = WorldCollision_ReadEdgeFile(base + ".edg", &edges);
  tree.InsertAll(all);
  tree.InsertAll(edges);

  std::printf("track %s\n", name.c_str());
  std::printf("nodes %d\n", path->nodeCount);
  std::printf("sections %d\n", path->SectionCount());
  std::printf("junctions %zu%s\n", path->junctions.size(), weights ? " (weights from .jnc)" : "");
  std::printf("faces %zu (ground %zu, walls %zu)\n", all.size(), ground, walls);
  std::printf("edges %zu%s\n", edges.size(), haveEdges ? "" : " (no .edg file)");
  std::printf("lap length %d nodes\n", path->lapLength);
  // path points at the shared sim path, so this has to come after the last print that reads it.
  SimPath_Destroy();
  return 0;
}
