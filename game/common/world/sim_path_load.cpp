// Reading the simulation path from a track pack's "SimD" and "SimT" items.
#include <cmath>
#include <vector>

#include "game/common/world/sim_path.h"
#include "game/common/world/wtree.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "support/utility/udata.h"

namespace {
// The item with exactly this tag, or null.
const UDataEntry* RootItem(const UDataEntry* root, uint32_t tag) {
  const UDataEntry* e = root->FindItem(tag);
  return (e && e != root->ItemsEnd()) ? e : nullptr;
}
}  // namespace

bool SimPath_Load(const UDataEntry* root) {
  SimPath* path = SimPath_Get();
  if (!path) path = SimPath_Create();
  path->Clear();
  const UDataEntry* simd = root ? RootItem(root, UDATA_TAGS("SimD")) : nullptr;
  if (!simd) {
    KILN_ERROR("SimPath_Load - Could not find sim data in data group\n");
    return false;
  }
  // The counts come from the pack: check them against the item sizes and
  // the 16-bit node numbers before reading anything.
  const uint32_t n = simd->Value();
  if (n == 0 || n > static_cast<uint32_t>(SimPath::kMaxNodes)) {
    KILN_ERROR("SimPath_Load - %u sim nodes, need 1 to %d\n", n, SimPath::kMaxNodes);
    return false;
  }
  if (static_cast<uint64_t>(n) * SimPathNode::kFileSize > simd->DataSize() || !simd->ItemData()) {
    KILN_ERROR("SimPath_Load - %u sim nodes do not fit the %u bytes of \"SimD\"\n", n,
               simd->DataSize());
    return false;
  }
  std::vector<SimPathNode> nodes(n);
  ByteReader r(simd->ItemData(), simd->DataSize());
  for (SimPathNode& node : nodes) node.Read(r);
  // Node positions place cars and size searches: each lies inside the world
  // and its frame and lanes are finite numbers.
  for (uint32_t i = 0; i < n; ++i) {
    const SimPathNode& node = nodes[i];
    const float frame[] = {node.up.x, node.up.y, node.up.z, node.forward.x, node.forward.y,
                           node.forward.z, node.right.x, node.right.y, node.right.z,
                           node.leftInner, node.rightInner, node.laneWidthLeft,
                           node.laneWidthRight};
    bool finite = true;
    for (float f : frame) finite = finite && std::isfinite(f);
    if (!World_PointInside(node.position.x, node.position.y, node.position.z) || !finite) {
      KILN_ERROR("SimPath_Load - sim node %u is not inside the world or not a number\n", i);
      return false;
    }
  }

  std::vector<int32_t> counts;
  if (const UDataEntry* simt = RootItem(root, UDATA_TAGS("SimT"))) {
    const uint32_t m = simt->Value();
    if (static_cast<uint64_t>(m) * 4 > simt->DataSize() || (m && !simt->ItemData())) {
      KILN_ERROR("SimPath_Load - %u sections do not fit the %u bytes of \"SimT\"\n", m,
                 simt->DataSize());
      return false;
    }
    ByteReader t(simt->ItemData(), simt->DataSize());
    counts.resize(m);
    for (int32_t& c : counts) c = t.i32();
    // One section covers every node; its count must say so.
    if (m == 1 && counts[0] != static_cast<int32_t>(n)) {
      KILN_ERROR("SimPath_Load - the one section of \"SimT\" has %d nodes, the path %u\n",
                 counts[0], n);
      return false;
    }
  }
  if (!r.ok()) return false;
  return path->Build(std::move(nodes), counts);
}
