// Writer of the material chunks of model packs (".crp"): render methods
// ('RMth'), materials ('mt  ') and piece records ('pr  '), in the layouts
// game/common/render/model_materials.h reads.
//
//   CrpWriter pack;
//   ModelMethodDesc m{"lit", {{0, 2, 0}}, {{0x76740000, 1, 7, 0}, {0, 0, 0, 0}}, {}};
//   ModelWriter_AddMethod(pack.Root(), m);
//   ModelMaterialDesc mat;
//   mat.index = 0; mat.method = "lit";
//   mat.textures.push_back(ModelTextureRef{2, UDATA_INDEXED(UDATA_TAGS("sf"), 0), "body"});
//   ModelWriter_AddMaterial(pack.Root(), mat);
//   ModelPieceDesc p{4, 0, 0, {{0x76740000, 0, 16, 0, 0}}};
//   ModelWriter_PieceRecord(article.AddItem(UDATA_TAGS("pr"), 0).data, p);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kiln/cmn/bytes.h"
#include "tools/lib/crp_writer.h"

struct ModelMethodGroup {
  uint32_t first = 0, count = 0, flags = 0;
};
struct ModelMethodLayer {
  uint32_t stream = 0, factory = 0, id = 0, variantMask = 0;
};
struct ModelConstant {
  uint32_t stream = 0;
  std::vector<uint8_t> bytes;
};
struct ModelMethodDesc {
  std::string name;  // at most 15 characters
  std::vector<ModelMethodGroup> groups;
  std::vector<ModelMethodLayer> layers;
  std::vector<ModelConstant> constants;
};
struct ModelTextureRef {
  uint32_t stream = 0;
  uint32_t bankTag = 0;     // tag of the 'sf  '/'sn  ' item, with its index
  char name[5] = "";        // four-character shape name
  int32_t states[7] = {0, 1, 0, 0, 0, 0, 0};  // texture defaults
  uint32_t stage = 0;       // 1: made for the second texture stage
};
struct ModelMaterialDesc {
  uint16_t index = 0;
  uint32_t word0 = 0;       // the first word (the world keeps its surface word there)
  uint32_t variant = 0;
  std::string method;
  std::vector<ModelTextureRef> textures;
  std::vector<ModelConstant> constants;
};
struct ModelStreamRef {
  uint32_t stream = 0, offset = 0;
  uint16_t size = 0, kind = 0, index = 0;
};
struct ModelPieceDesc {
  uint16_t primType = 4;
  uint16_t methodFlags = 0;
  uint16_t material = 0;
  std::vector<ModelStreamRef> streams;
  float centre[3] = {0, 0, 0};
  uint16_t priority = 0;
};

// The 'RMth' record bytes, and the item holding them.
std::vector<uint8_t> ModelWriter_MethodRecord(const ModelMethodDesc& m);
CrpItem& ModelWriter_AddMethod(CrpNode& root, const ModelMethodDesc& m);
std::vector<uint8_t> ModelWriter_MaterialRecord(const ModelMaterialDesc& m);
CrpItem& ModelWriter_AddMaterial(CrpNode& root, const ModelMaterialDesc& m);
void ModelWriter_PieceRecord(ByteWriter& w, const ModelPieceDesc& p);

// A car light: an 'ef  ' effect of kind 5 holding the 80-byte flare record
// of game/common/render/r3d_lod_lights.h.
struct ModelCarLight {
  uint16_t index = 0;                   // the 'ef  ' item's index
  float position[4] = {0, 0, 0, 1};
  float a[3] = {0, 0.2f, 0};            // its length sizes the flare
  float b[3] = {0.2f, 0, 0};            // the stretch axis
  float fourth[4] = {0, 0, 0, 0};
  uint32_t colours[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
  uint8_t flags = 0;                    // 8: a mirrored twin
  uint8_t type = 0;
  uint8_t twinLight = 0;
  uint8_t beam = 0;
};
void ModelWriter_CarLightEffect(ByteWriter& w, const ModelCarLight& light);

// An article of a car model: its 'Base' record (car bytes 68-82 and LOD
// entries from byte 100), vertex chunks ('vt  ', 16 bytes a vertex), piece
// records ('pr  ', value = the draw's vertex count), light effects
// ('ef  '; give the LOD entry hasEffects) and optional extra items (such
// as 'uv  ', 'dz  ' or 'tr  ').
struct ModelLODEntry {
  uint8_t hasPieces = 1, hasEffects = 0;
  uint16_t firstPiece = 0, endPiece = 0, vertexChunk = 0, far = 0;
};
struct ModelArticleDesc {
  uint32_t flags = 0;
  uint8_t switchNumber = 0, switchValue = 0;
  int8_t sortKey = 0, wheel = -1;
  uint8_t animKind = 0, channel = 0, pieceFlags = 0x10, light = 0, inside = 0, hiddenOutside = 0;
  std::vector<ModelLODEntry> lods;
  struct Chunk {
    uint16_t index;
    std::vector<float> vertices;  // x, y, z, w per vertex
  };
  std::vector<Chunk> vertexChunks;
  struct Piece {
    uint16_t index;
    uint32_t vertexCount;
    ModelPieceDesc desc;
  };
  std::vector<Piece> pieces;
  std::vector<ModelCarLight> lights;
};
CrpNode& ModelWriter_AddArticle(CrpNode& root, const ModelArticleDesc& a);
