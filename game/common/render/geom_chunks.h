// Geometry chunks of a model article and the small cursors that find them.
//
// An article ('Arti' node of a model pack) holds its geometry as items:
// 'vt  ' vertices, 'nm  ', 'uv  ', 'df  ' streams, 'Base' (the article
// record), 'pr  ' pieces and 'ef  ' effects, each family indexed by the low
// 16 bits of its tag.  A cursor remembers the tag it found last, so the
// per-frame draws find their chunks without searching again.
#pragma once

#include <cstdint>

#include "support/utility/udata.h"

enum GeomChunkKind : int32_t {
  kGeomVertices = 0,
  kGeomNormals,
  kGeomUVs,
  kGeomDiffuse,
  kGeomBase,
  kGeomPieces,
  kGeomEffects,
  kGeomKindCount
};

// The family tag of a chunk kind (0-6); 0 for any other.
uint32_t GeomChunk_Tag(int32_t kind);

struct ChunkCursor {
  const UDataEntry* current = nullptr;
  uint32_t tag = 0;
  // The item with the tag (searched only when it differs from the last);
  // null when absent.
  const UDataEntry* Find(const UDataEntry* group, uint32_t tag);
  // The tag's low half replaced by the index (unless it is -1), then Find.
  const UDataEntry* FindIndexed(const UDataEntry* group, uint32_t kindTag, int32_t index);
};

class GeomChunkSet {
 public:
  explicit GeomChunkSet(const UDataEntry* article = nullptr) : article_(article) {}
  void Reset(const UDataEntry* article);
  const UDataEntry* Article() const { return article_; }
  // The chunk of a kind and index (index -1: the kind's current chunk).
  const UDataEntry* Find(int32_t kind, int32_t index);
  // The chunk's value word (its count), 0 when absent.
  uint32_t GetCount(int32_t kind, int32_t index);
  // The chunk's data and size in bytes; null when absent.
  const uint8_t* GetData(int32_t kind, int32_t index, uint32_t* size = nullptr);

 private:
  const UDataEntry* article_;
  ChunkCursor cursors_[kGeomKindCount];
};
