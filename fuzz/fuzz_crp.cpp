// Fuzz target: tagged data packs.  Loads the input as a pack (the loader's
// whole-tree check) and, when it is accepted, walks every node with every
// lookup.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kiln/cmn/error.h"
#include "support/utility/udata.h"
#include "support/utility/udata_file.h"

namespace {

// Swallows the library's error messages, since rejected input is the normal case here.
int32_t quiet(const char*, ...) { return 0; }

// Volatile, so the compiler has to keep each store and the lookup that feeds it.
volatile uint32_t sink;

// Recurses through the children and stops below depth 200, so a deeply nested pack cannot exhaust
// the stack.
void walk(const UDataEntry* node, int depth) {
  if (depth > 200) return;
  const UDataEntry* kids = node->Children();
  if (!kids) return;
  for (const UDataEntry* it = node->Items(); it < node->ItemsEnd(); ++it) {
    const uint8_t* d = it->ItemData();
    uint32_t n = it->DataSize();
    // Touching the first and last byte makes a data size that overruns the pack show up as a bad
    // read under a sanitizer.
    if (d && n) sink = d[0] + d[n - 1];
    sink = node->CountItems(it->FamilyTag());
    sink = node->FindItem(it->Tag()) != nullptr;
    sink = node->FindItemRange(it->Tag(), it->Index(), it->Index()) != nullptr;
  }
  UDataRef ref(node);
  sink = ref.GetName() != nullptr;
  sink = ref.GetTransform(0) != nullptr;
  sink = ref.GetDzData(-1) != nullptr;
  for (const UDataEntry* c = kids; c < node->ChildrenEnd(); ++c) {
    sink = node->CountChildren(c->FamilyTag());
    sink = node->FindChildRange(c->Tag(), c->Index(), 0xFFFF) != nullptr;
    const UDataEntry* p = kids;
    sink = UData_LowerBound(p, node->ChildCount(), c->Tag());
    walk(c, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  KILN_seterrorcallback(quiet);
  UDataFile pack;
  // A pack the loader turns down ends the run early; the walk relies on its tree check.
  if (!pack.LoadFromMemory(data, size, true)) return 0;
  walk(pack.Root(), 0);
  return 0;
}
