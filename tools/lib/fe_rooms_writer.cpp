#include "tools/lib/fe_rooms_writer.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "kiln/cmn/error.h"
#include "tools/lib/car_paint_writer.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/model_writer.h"
#include "tools/lib/save_bytes.h"

namespace fs = std::filesystem;

namespace tools {

namespace {

constexpr uint32_t kStall = 0xFF5A6478u, kStallFloor = 0xFF9098A8u, kStallEnd = 0xFF8C3030u;
constexpr uint32_t kWall = 0xFF707868u, kPillar = 0xFF505050u, kStage = 0xFFB09040u, kScreen = 0xFF202840u;
constexpr uint32_t kTrackFloor = 0xFF406040u, kTrackWall = 0xFF808890u;

RoomBox Box(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t argb) {
  return RoomBox{{x0, y0, z0}, {x1, y1, z1}, argb};
}

// The shape name of material m: "c000" upwards.
void ShapeName(int m, char out[5]) {
  char text[16];
  std::snprintf(text, sizeof text, "c%03d", m % 1000);
  std::memcpy(out, text, 5);
}

// The six faces of a box, as the reference car's body: corners picked from
// lo (0) or hi (1) per axis, with one outward normal per face.
constexpr int kFaces[6][4][3] = {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                 {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
                                 {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}};
constexpr float kNormals[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};

}  // namespace

std::vector<std::string> FeRoomsWriter_ModelNames() {
  return {"dealer2a", "dealer2b", "dealer2c", "garage", "factory", "victory", "track", "trackwall"};
}

namespace {
std::vector<RoomBox> SceneBoxes(const std::string& name);
}  // namespace

std::vector<RoomBox> FeRoomsWriter_Boxes(const std::string& name) {
  std::vector<RoomBox> boxes = SceneBoxes(name);
  // The floors on part switch 0, each box above them on one of its own
  // from 1 (the last ones share the last switch).
  int32_t next = 1;
  for (RoomBox& b : boxes) {
    b.partSwitch = b.hi[1] > 0.0f ? next : 0;
    if (b.hi[1] > 0.0f && next < kRoomPartSwitches - 1) ++next;
  }
  return boxes;
}

namespace {
std::vector<RoomBox> SceneBoxes(const std::string& name) {
  if (name.compare(0, 7, "dealer2") == 0 && name.size() == 8 && name[7] >= 'a' && name[7] <= 'c') {
    // A stall 8.5 wide (the row's step) and 6 deep behind the car.
    std::vector<RoomBox> b = {Box(-4.2f, -0.1f, -3.0f, 4.2f, -0.01f, 3.0f, kStallFloor),
                              Box(-4.2f, 0.0f, 3.0f, 4.2f, 3.0f, 3.3f, kStall)};
    if (name[7] == 'a') b.push_back(Box(-4.5f, 0.0f, -3.0f, -4.2f, 3.0f, 3.3f, kStall));
    if (name[7] == 'c') b.push_back(Box(4.2f, 0.0f, -3.0f, 4.5f, 3.0f, 3.3f, kStallEnd));
    return b;
  }
  if (name == "garage")
    return {Box(-8.0f, -0.1f, -8.0f, 8.0f, -0.01f, 8.0f, kGarageFloorColour), Box(-8.0f, 0.0f, 6.0f, 8.0f, 4.0f, 6.3f, kWall),
            Box(-8.3f, 0.0f, -8.0f, -8.0f, 4.0f, 6.3f, kWall)};
  if (name == "factory")
    return {Box(-10.0f, -0.1f, -10.0f, 10.0f, -0.01f, 10.0f, 0xFF8A8A80u), Box(-10.0f, 0.0f, 7.0f, 10.0f, 6.0f, 7.3f, kWall),
            Box(-5.0f, 0.0f, 4.0f, -4.5f, 6.0f, 4.5f, kPillar), Box(4.5f, 0.0f, 4.0f, 5.0f, 6.0f, 4.5f, kPillar)};
  if (name == "victory") {
    // The picture: the movie's 64 x 48 in the 64 x 64 page, 4 by 3 metres.
    RoomBox picture = Box(-2.0f, 1.0f, 4.9f, 2.0f, 4.0f, 5.0f, kScreen);
    picture.page = 5;
    picture.uv[3] = 0.75f;
    return {Box(-4.0f, -0.3f, -4.0f, 4.0f, -0.01f, 4.0f, kStage), Box(-6.0f, 0.0f, 5.0f, 6.0f, 5.0f, 5.2f, kScreen),
            picture};
  }
  if (name == "track") return {Box(-12.0f, -0.1f, -12.0f, 12.0f, -0.01f, 12.0f, kTrackFloor)};
  if (name == "trackwall") {
    // The wall stands above the camera's eye (3.2 over the floor at the
    // end of the way in).
    std::vector<RoomBox> b = {Box(-3.0f, 0.0f, 3.0f, 3.0f, 4.8f, 3.2f, kTrackWall)};
    // Three panels on the wall's inner side, slots 0, 1 and 2 from left,
    // 4 by 3, their middles at eye height.
    const int32_t pages[3] = {1, 3, 2};
    for (int i = 0; i < 3; ++i) {
      const float x = -1.4f + 1.4f * float(i);
      b.push_back(Box(x - 0.6f, 2.75f, 2.95f, x + 0.6f, 3.65f, 3.0f, kTrackWall));
      b.back().page = pages[i];
    }
    return b;
  }
  return {};
}
}  // namespace

std::vector<uint8_t> FeRoomsWriter_Pack(const std::vector<RoomBox>& boxes) {
  CrpWriter pack;
  CrpNode& root = pack.Root();
  // The lit method of the reference car's body: positions, normals,
  // colours, UVs, the texture, the state block and the object light layer
  // (variant bit 0), which shades each face by the room's light.
  const uint32_t kVt = 0x76740001, kNm = 0x6E6D0001, kDf = 0x64660001, kUv = 0x75760001, kTex = 2, kStates = 3;
  const uint32_t kLite = 0x4C495445;
  ModelMethodDesc method;
  method.name = "room";
  method.groups = {{0, 8, 0}};
  method.layers = {{kVt, 1, 7, 0},  {kNm, 5, 6, 0},     {kDf, 6, 0, 0},        {kUv, 3, 0, 0},
                   {kTex, 4, 0, 0}, {kStates, 8, 0, 0}, {kLite, 33028, 0, 1}, {0, 0, 0, 0}};
  ByteWriter states;
  for (int32_t v : {1, 2, 0, 0, 0, -1, 0}) states.i32(v);
  method.constants = {{kStates, states.buffer()}};
  ModelWriter_AddMethod(root, method);

  // One solid shape and one material per box.
  FshWriter bank;
  for (size_t m = 0; m < boxes.size(); ++m) {
    char name[5];
    ShapeName(int(m), name);
    std::vector<uint8_t> px;
    for (int i = 0; i < 16; ++i)
      for (int k = 0; k < 4; ++k) px.push_back(uint8_t(boxes[m].argb >> (8 * k)));
    bank.Add(name, 0x7D, 4, 4, px);
  }
  const std::vector<uint8_t> sf = bank.Build();
  root.AddItem(UDATA_TAGS("sf"), 0).SetBytes(sf.data(), sf.size());
  for (size_t m = 0; m < boxes.size(); ++m) {
    ModelMaterialDesc d;
    d.index = uint16_t(m);
    d.method = "room";
    d.variant = 1;
    ByteWriter lite;
    lite.f32(1.0f);
    lite.f32(0.6f);
    lite.i32(0);
    d.constants = {{kLite, lite.buffer()}};
    ModelTextureRef t;
    t.stream = kTex;
    if (boxes[m].page > 0) {
      // The model's texture page: bank tag 0, named by the page's index.
      t.bankTag = 0;
      std::memset(t.name, 0, sizeof t.name);
      t.name[0] = char(boxes[m].page - 1);
    } else {
      t.bankTag = UDATA_INDEXED(UDATA_TAGS("sf"), 0);
      ShapeName(int(m), t.name);
    }
    d.textures.push_back(t);
    ModelWriter_AddMaterial(root, d);
  }

  // Every box in every level of detail, one article each (as the
  // reference car's body): its vertex chunk, one quad-list piece, and its
  // normals, colours and UVs.
  for (uint16_t lod = 1; lod <= 7; ++lod)
    for (size_t b = 0; b < boxes.size(); ++b) {
      ModelArticleDesc a;
      // Floors (under the ground) are pieces of kind 0x40: drawn by the
      // normal pass, left out of the floor reflection (kinds 0x10, 0x20),
      // whose mirror image would stand above the ground.
      a.pieceFlags = boxes[b].hi[1] <= 0.0f ? 0x40 : 0x20;
      if (boxes[b].partSwitch >= 0) {
        a.switchNumber = uint8_t(boxes[b].partSwitch);
        a.switchValue = 1;
      }
      a.lods = {{1, 0, 0, 1, lod, 1000}};
      a.vertexChunks.push_back({lod, {}});
      for (const auto& f : kFaces)
        for (const auto& c : f)
          for (int k = 0; k < 4; ++k)
            a.vertexChunks.back().vertices.push_back(k < 3 ? (c[k] ? boxes[b].hi[k] : boxes[b].lo[k]) : 1.0f);
      ModelArticleDesc::Piece piece;
      piece.index = 0;
      piece.vertexCount = 24;
      piece.desc.primType = 4;
      piece.desc.material = uint16_t(b);
      piece.desc.streams = {{kVt, 0, 16, 0, lod}, {kNm, 0, 24 * 16, 1, lod}, {kDf, 0, 4, 3, lod}, {kUv, 0, 8, 2, lod}};
      a.pieces.push_back(piece);
      CrpNode& art = ModelWriter_AddArticle(root, a);
      CrpItem& nm = art.AddItem(UDATA_TAGS("nm"), lod);
      for (const auto& n : kNormals)
        for (int c = 0; c < 4; ++c) {
          for (float v : n) nm.data.f32(v);
          nm.data.f32(0.0f);
        }
      CrpItem& df = art.AddItem(UDATA_TAGS("df"), lod);
      CrpItem& uv = art.AddItem(UDATA_TAGS("uv"), lod);
      // Corners 0-3 of a face run along its bottom, then back along its
      // top; the picture reads left to right on the side turned towards the
      // rooms' cameras (local -z, which the draw's turn brings round).
      const float* r = boxes[b].uv;
      const float corner[4][2] = {{r[2], r[3]}, {r[0], r[3]}, {r[0], r[1]}, {r[2], r[1]}};
      for (int i = 0; i < 24; ++i) {
        df.data.u32(0xFFFFFFFFu);
        uv.data.f32(boxes[b].page > 0 ? corner[i % 4][0] : 0.5f);
        uv.data.f32(boxes[b].page > 0 ? corner[i % 4][1] : 0.5f);
      }
      nm.value = df.value = uv.value = 24;
    }
  std::vector<uint8_t> out;
  if (!pack.Build(&out)) {
    KILN_ERROR("FeRoomsWriter_Pack - the pack of %zu boxes could not be built\n", boxes.size());
    out.clear();
  }
  return out;
}

std::string FeRoomsWriter_Settings(const std::string& name) {
  int32_t size = 0;
  std::vector<int32_t> pages;
  if (name == "victory") size = 64, pages = {5};
  else if (name == "trackwall") size = kWallPictureSize, pages = {1, 2, 3};
  if (pages.empty()) return {};
  std::string t = "[header]\nnumtpages = " + std::to_string(pages.back()) + "\nnumfiles = 0\n";
  for (int32_t p : pages)
    t += "\n[tpage" + std::to_string(p) + ".details]\nwidth = " + std::to_string(size) +
         "\nheight = " + std::to_string(size) + "\nbpp = 1555\ndamage = 1\n";
  return t;
}

uint32_t FeRoomsWriter_WallPictureColour(int32_t picture, bool right) {
  static const uint32_t kLeft[5] = {0xFFD02020u, 0xFF20A0D0u, 0xFFE0C020u, 0xFF30B040u, 0xFFA040C0u};
  static const uint32_t kRight[5] = {0xFF2040D0u, 0xFFF08020u, 0xFF6030A0u, 0xFFE0E0E0u, 0xFF20C0A0u};
  const int32_t k = picture >= 0 && picture < 5 ? picture : 0;
  return right ? kRight[k] : kLeft[k];
}

uint32_t FeRoomsWriter_WallLabelColour(bool reversed) { return reversed ? 0xFFFFE000u : 0xFFFFFFFFu; }

std::vector<uint8_t> FeRoomsWriter_WallSheet() {
  FshWriter bank;
  auto put = [](std::vector<uint8_t>& px, uint32_t argb) {
    for (int k = 0; k < 4; ++k) px.push_back(uint8_t(argb >> (8 * k)));
  };
  for (int32_t k = 0; k < 5; ++k) {
    std::vector<uint8_t> px;
    for (int32_t y = 0; y < kWallPictureSize; ++y)
      for (int32_t x = 0; x < kWallPictureSize; ++x) put(px, FeRoomsWriter_WallPictureColour(k, x >= kWallPictureSize / 2));
    bank.Add("pic" + std::to_string(k), 0x7D, kWallPictureSize, kWallPictureSize, px);
  }
  for (int32_t k = 5; k <= 6; ++k) {
    std::vector<uint8_t> px;
    for (int32_t y = 0; y < kWallLabelHeight; ++y)
      for (int32_t x = 0; x < kWallLabelWidth; ++x)
        put(px, x == 0 || x == kWallLabelWidth - 1 ? 0u : FeRoomsWriter_WallLabelColour(k == 6));
    FshShape& s = bank.Add(k == 5 ? "fwd " : "rev ", 0x7D, kWallLabelWidth, kWallLabelHeight, px);
    s.posx = kWallLabelX;
    s.posy = kWallLabelY;
  }
  return bank.Build();
}

bool FeRoomsWriter_WriteWallSheets(const std::string& trackArtDir) {
  std::error_code ec;
  fs::create_directories(trackArtDir, ec);
  const std::vector<uint8_t> sheet = FeRoomsWriter_WallSheet();
  for (const TrackListEntry& t : ListWriter_SampleTracks()) {
    const std::string name(t.wallName, strnlen(t.wallName, sizeof t.wallName));
    if (!TOOLS_savebytes((fs::path(trackArtDir) / (name + ".fsh")).string(), sheet)) return false;
  }
  return true;
}

bool FeRoomsWriter_WriteSampleFiles(const std::string& modelDir, const std::string& carDir) {
  std::error_code ec;
  fs::create_directories(modelDir, ec);
  fs::create_directories(carDir, ec);
  for (const std::string& name : FeRoomsWriter_ModelNames()) {
    const std::vector<uint8_t> pack = FeRoomsWriter_Pack(FeRoomsWriter_Boxes(name));
    if (pack.empty() || !TOOLS_savebytes((fs::path(modelDir) / (name + ".crp")).string(), pack)) return false;
    const std::string settings = FeRoomsWriter_Settings(name);
    if (!settings.empty() && !TOOLS_savebytes((fs::path(modelDir) / (name + ".tpg")).string(),
                                              std::vector<uint8_t>(settings.begin(), settings.end())))
      return false;
  }
  // The placeholder car shown for a model that is not installed: the
  // reference car's model under its own name, with its paint settings.
  const std::string tpg = CarPaintWriter_TpgText(CarPaintWriter_RefcarPaint());
  const std::vector<uint8_t> car = ReferenceCarModelPack();
  // Its settings under both names a car is loaded by: with ".crp" and,
  // as the menus load it, without.
  const std::vector<uint8_t> settings(tpg.begin(), tpg.end());
  return !car.empty() && TOOLS_savebytes((fs::path(carDir) / "postship.crp").string(), car) &&
         TOOLS_savebytes((fs::path(carDir) / "postship.crp.tpg").string(), settings) &&
         TOOLS_savebytes((fs::path(carDir) / "postship.tpg").string(), settings);
}

}  // namespace tools
