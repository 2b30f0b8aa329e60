// The collision build from the world bundles: ground, roof and wall faces
// from the collidable bundles' article geometry, cylinder and box objects
// from their object definitions, and wall edges from the track's edge file
// or, without one, derived where ground faces meet wall faces.
//
// Where a primitive list's surface word lives: see world_collision_pack.h
// (the first word of the "mt" material the list names).  Every index read
// from the pack (lists, vertices, colours, materials) is checked; an
// article with a vertex outside the world is reported and left out.
#pragma once

#include <string>
#include <vector>

#include "game/common/world/wtree.h"

class UDataEntry;
class WWorldBundle;

// Appends the elements of one collidable bundle's articles.  With `walls`
// set, lists whose surface word has no bit outside 0xF0 are skipped.
// Vertices are copied (placed by the article's transform) into storage owned
// by `tree`.  Returns the number of elements appended.
size_t PCollideArticle_Extract(WWorldBundle* bundle, const UDataEntry* root, WTree* tree,
                               std::vector<WTreeElem*>* out, bool walls);
// The smallest-area plan rectangle over angles in 0.1 degree steps:
// corners (min x, min z), (min x, max z), (max x, max z), (max x, min z) in
// the article's frame, y = 0.  False with fewer than one point.
bool PCollideArticle_FitBox(const std::vector<Vec4>& vertices, Vec3 corners[4]);
// The index of the ground face's edge that the wall face shares (two
// vertices within 0.02 in x, y and z), or -1; 0 for the same face.
int BWorld_SharedEdge(const WTreeElem_Face* g, const WTreeElem_Face* w);
// Wall edges where ground faces meet wall faces in the leaves under node.
void BWorld_DeriveEdges(const WTreeNode* node, std::vector<WTreeElem*>* out);
// The whole build into `tree`: edges from `edgePath` (derived when it cannot
// be read), then the faces and objects of every collidable bundle.  The
// file's edges are filed while the tree entries they add stay within
// WorldCollision_EdgeEntryBudget of its wall count (the rest are left out
// with a warning) and until the program is interrupted.  Returns the number
// of edges filed.
size_t BWorld_LoadEdges(const std::vector<WWorldBundle*>& bundles, const UDataEntry* root,
                        WTree* tree, const std::string& edgePath);
