/*
 * Finds the geometry chunks of one article by kind and index, keeping one cursor per kind.
 * GetCount and GetData go through Find and so can move that cursor too. Cursors compare tags, not
 * articles, so a switch to another article has to go through Reset.
 */
#include "game/common/render/geom_chunks.h"

namespace {
const uint32_t kTags[kGeomKindCount] = {UDATA_TAGS("vt"), UDATA_TAGS("nm"), UDATA_TAGS("uv"),
                                        UDATA_TAGS("df"), UDATA_TAGS("Base"), UDATA_TAGS("pr"),
                                        UDATA_TAGS("ef")};
}  // namespace

uint32_t GeomChunk_Tag(int32_t kind) { return kind >= 0 && kind < kGeomKindCount ? kTags[kind] : 0; }

const UDataEntry* ChunkCursor::Find(const UDataEntry* group, uint32_t want) {
  if (!group) return nullptr;
  // A null result is searched again on the next call, even for the same tag.
  if (want != tag || !current) {
    tag = want;
    const UDataEntry* e = group->FindItem(want);
    current = (e && e != group->ItemsEnd() && e->Tag() == want) ? e : nullptr;
  }
  return current;
}

const UDataEntry* ChunkCursor::FindIndexed(const UDataEntry* group, uint32_t kindTag, int32_t index) {
  uint32_t want = index == -1 ? kindTag : UDATA_INDEXED(kindTag, uint16_t(index));
  return Find(group, want);
}

void GeomChunkSet::Reset(const UDataEntry* article) {
  article_ = article;
  for (ChunkCursor& c : cursors_) c = ChunkCursor{};
}

const UDataEntry* GeomChunkSet::Find(int32_t kind, int32_t index) {
  if (kind < 0 || kind >= kGeomKindCount || !article_) return nullptr;
  ChunkCursor& c = cursors_[kind];
  // No search happens here: the answer is what the last indexed lookup of this kind found, null
  // after a miss or Reset.
  if (index == -1) return c.current;
  return c.FindIndexed(article_, kTags[kind], index);
}

uint32_t GeomChunkSet::GetCount(int32_t kind, int32_t index) {
  const UDataEntry* e = Find(kind, index);
  return e ? e->Value() : 0;
}

const uint8_t* GeomChunkSet::GetData(int32_t kind, int32_t index, uint32_t* size) {
  const UDataEntry* e = Find(kind, index);
  if (size) *size = e ? e->DataSize() : 0;
  return e ? e->ItemData() : nullptr;
}
