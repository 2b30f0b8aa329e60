/*
 * Turns plain descriptions into fixed-layout binary records and hangs them on a pack tree as
 * tagged items. Methods and materials are built in a buffer of their own and then stored, while an
 * article's pieces and lights are written straight into their items. The parts refer to each other
 * by value: a material names its method by text, and a piece gives its material by number. Nothing
 * here checks that such a target exists, so the caller must keep them consistent.
 */
#include "tools/lib/model_writer.h"

#include <cstring>

#include "game/common/render/model_materials.h"

namespace {

// Writes exactly 16 bytes, zero padded. The last byte stays zero, so names that differ only after
// 15 characters become equal.
void Name16(ByteWriter& w, const std::string& name) {
  char buf[16] = {};
  std::strncpy(buf, name.c_str(), sizeof buf - 1);
  w.bytes(buf, sizeof buf);
}

// Constant entries and their data area; offsets count from the area.
void Constants(ByteWriter& entries, ByteWriter& area, const std::vector<ModelConstant>& cs) {
  for (const ModelConstant& c : cs) {
    entries.u32(c.stream);
    // The offset is taken before the bytes are appended, and the stored length leaves out the
    // padding. Constants of 6 and 4 bytes get offsets 0 and 8 with lengths 6 and 4.
    entries.u32(static_cast<uint32_t>(area.buffer().size()));
    entries.u32(static_cast<uint32_t>(c.bytes.size()));
    entries.u32(0);
    area.bytes(c.bytes.data(), c.bytes.size());
    while (area.buffer().size() % 4) area.u8(0);
  }
}

}  // namespace

std::vector<uint8_t> ModelWriter_MethodRecord(const ModelMethodDesc& m) {
  ByteWriter w;
  Name16(w, m.name);
  w.u32(static_cast<uint32_t>(m.groups.size()));
  w.u32(static_cast<uint32_t>(m.layers.size()));
  w.u32(static_cast<uint32_t>(m.constants.size()));
  for (const ModelMethodGroup& g : m.groups) {
    w.u32(g.first);
    w.u32(g.count);
    w.u32(g.flags);
    w.u32(0);
  }
  for (const ModelMethodLayer& l : m.layers) {
    w.u32(l.stream);
    w.u32(l.factory);
    w.u32(l.id);
    w.u32(l.variantMask);
  }
  // Entries and data grow side by side but are written one after the other. With one group, two
  // layers and one constant the data starts at 28 + 16 + 32 + 16 = 92, and offsets count from
  // there.
  ByteWriter entries, area;
  Constants(entries, area, m.constants);
  w.bytes(entries.buffer().data(), entries.buffer().size());
  w.bytes(area.buffer().data(), area.buffer().size());
  return w.buffer();
}

CrpItem& ModelWriter_AddMethod(CrpNode& root, const ModelMethodDesc& m) {
  std::vector<uint8_t> rec = ModelWriter_MethodRecord(m);
  return root.AddItem(kTagRMth).SetBytes(rec.data(), rec.size());
}

std::vector<uint8_t> ModelWriter_MaterialRecord(const ModelMaterialDesc& m) {
  ByteWriter w;
  w.u32(m.word0);
  w.u32(0);
  // Two counts share the word: 2 textures and 3 constants give 0x00030002. More than 65535
  // textures would spill into the constant count.
  w.u32(static_cast<uint32_t>(m.textures.size()) | static_cast<uint32_t>(m.constants.size()) << 16);
  w.u32(m.variant);
  Name16(w, m.method);
  for (const ModelTextureRef& t : m.textures) {
    w.u32(t.stream);
    w.u32(t.bankTag);
    // Exactly four characters, without a terminator, which keeps the entry at 44 bytes.
    w.bytes(t.name, 4);
    w.u32(t.stage);
    for (int32_t s : t.states) w.i32(s);
  }
  ByteWriter entries, area;
  Constants(entries, area, m.constants);
  w.bytes(entries.buffer().data(), entries.buffer().size());
  w.bytes(area.buffer().data(), area.buffer().size());
  return w.buffer();
}

// The material's number is stored as the item's index and not in the record.
CrpItem& ModelWriter_AddMaterial(CrpNode& root, const ModelMaterialDesc& m) {
  std::vector<uint8_t> rec = ModelWriter_MaterialRecord(m);
  return root.AddItem(UDATA_TAGS("mt"), m.index).SetBytes(rec.data(), rec.size());
}

// A 48-byte header with the stream count at byte 40, then 16 bytes a stream, so a piece with one
// stream takes 64 bytes.
void ModelWriter_PieceRecord(ByteWriter& w, const ModelPieceDesc& p) {
  w.u32(uint32_t(p.primType) | uint32_t(p.methodFlags) << 16);
  w.u32(uint32_t(p.material) | uint32_t(p.priority) << 16);
  for (float c : p.centre) w.f32(c);
  w.zeros(20);
  w.u32(static_cast<uint32_t>(p.streams.size()));
  w.u32(0);
  for (const ModelStreamRef& s : p.streams) {
    w.u32(s.stream);
    w.u32(s.offset);
    w.u16(s.size);
    w.u16(s.kind);
    w.u16(s.index);
    w.u16(0);
  }
}

void ModelWriter_CarLightEffect(ByteWriter& w, const ModelCarLight& l) {
  w.u32(5);  // a car light
  w.u32(0);
  for (float f : l.position) w.f32(f);
  for (float f : l.a) w.f32(f);
  // Pads the three floats to four; without it the later fields would shift and the record would
  // fall short of 80 bytes.
  w.f32(0);
  for (float f : l.b) w.f32(f);
  w.f32(0);
  for (float f : l.fourth) w.f32(f);
  w.u32(l.colours[0]);
  w.u32(l.colours[1]);
  w.u8(l.flags);
  w.zeros(3);
  w.u8(l.type);
  w.u8(0);
  w.u8(l.twinLight);
  w.u8(l.beam);
}

CrpNode& ModelWriter_AddArticle(CrpNode& root, const ModelArticleDesc& a) {
  CrpNode& art = root.AddChild(UDATA_TAGS("Arti"));
  // Base is finished before another item is added, so this reference is not used after the
  // article's item list grows again.
  ByteWriter& b = art.AddItem(UDATA_TAGS("Base")).data;
  b.u32(a.flags);
  b.u32(0);
  b.u32(0);  // first LOD entry
  b.u32(static_cast<uint32_t>(a.lods.size()));  // end entry (exclusive)
  // 16 bytes are written so far; this pads to byte 68, where the car fields start.
  b.zeros(68 - 16);
  b.u8(a.switchNumber);
  b.u8(a.switchValue);
  b.u8(static_cast<uint8_t>(a.sortKey));
  b.u8(0);
  // The cast keeps the bit pattern, so a wheel of -1 is stored as 0xFF.
  b.u8(static_cast<uint8_t>(a.wheel));
  b.u8(0);
  b.u8(0);
  b.u8(a.animKind);
  b.u8(0);
  b.u8(a.channel);
  b.u8(a.pieceFlags);
  b.u8(0);
  b.u8(a.light);
  b.u8(a.inside);
  b.u8(a.hiddenOutside);
  b.zeros(100 - 83);
  // Each entry takes 12 bytes, so level i starts at 100 + 12 * i. endPiece is exclusive: pieces 2
  // to 4 are stored as 2 and 5.
  for (const ModelLODEntry& e : a.lods) {
    b.u8(e.hasPieces);
    b.u8(e.hasEffects);
    b.u8(0);
    b.u8(0);
    b.u16(e.firstPiece);
    b.u16(e.endPiece);
    b.u16(e.vertexChunk);
    b.u16(e.far);
  }
  for (const ModelArticleDesc::Chunk& c : a.vertexChunks) {
    CrpItem& vt = art.AddItem(UDATA_TAGS("vt"), c.index);
    for (float f : c.vertices) vt.data.f32(f);
    // Four floats make a vertex, so 12 floats give 3; the list should hold whole vertices, as the
    // division drops a remainder.
    vt.value = static_cast<uint32_t>(c.vertices.size() / 4);
  }
  for (const ModelArticleDesc::Piece& p : a.pieces) {
    CrpItem& pr = art.AddItem(UDATA_TAGS("pr"), p.index);
    ModelWriter_PieceRecord(pr.data, p.desc);
    pr.value = p.vertexCount;
  }
  for (const ModelCarLight& l : a.lights) ModelWriter_CarLightEffect(art.AddItem(UDATA_TAGS("ef"), l.index).data, l);
  return art;
}
