#include "tools/lib/car_writer.h"
#include "tools/lib/list_writer.h"
#include "tools/lib/flare_writer.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/common/app/setup_block.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "tools/lib/ai_writer.h"
#include "tools/lib/car_door_writer.h"
#include "tools/lib/car_light_writer.h"
#include "tools/lib/car_paint_writer.h"
#include "tools/lib/crp_writer.h"
#include "tools/lib/fe_art.h"
#include "tools/lib/fe_carscreens_shop.h"
#include "tools/lib/fe_carscreens_parts.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_career_layout.h"
#include "tools/lib/fe_menus.h"
#include "tools/lib/fe_rooms_writer.h"
#include "tools/lib/fe_script_writer.h"
#include "tools/lib/fe_mp_layout.h"
#include "tools/lib/fe_knockout_layout.h"
#include "tools/lib/fe_layout_writer.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/ffn_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/pack_writer.h"
#include "tools/lib/hud_art.h"
#include "tools/lib/hud_gauge_writer.h"
#include "tools/lib/model_writer.h"
#include "tools/lib/night_writer.h"
#include "tools/lib/hud_writer.h"
#include "tools/lib/key_writer.h"
#include "tools/lib/loading_art.h"
#include "tools/lib/mad_writer.h"
#include "tools/lib/scene_writer.h"
#include "tools/lib/sky_writer.h"
#include "tools/lib/snd_sample_sounds.h"
#include "tools/lib/particle_writer.h"
#include "tools/lib/tex_writer.h"
#include "tools/lib/trackgen.h"

namespace fs = std::filesystem;

namespace tools {

namespace {
void SetText(char* field, size_t width, const char* text) {
  memset(field, 0, width);
  strncpy(field, text, width - 1);
}
}  // namespace

CarSpecs ReferenceCarSpecs() {
  CarSpecs s{};
  s.mass = 1400.0f;
  s.wheelbase = 2600.0f;
  s.induction = 0;
  s.gearCount = 6;
  s.shiftTime = 10;
  s.driveForceScale = 100.0f;
  s.frontDriveShare = 40.0f;
  const float ratios[8] = {-3.3f, 0.0f, 3.3f, 2.2f, 1.6f, 1.25f, 1.0f, 0.83f};
  memcpy(s.gearRatio, ratios, sizeof ratios);
  s.finalDrive = 3.5f;
  s.tyreWidth = 225.0f;
  s.tyreAspect = 45.0f;
  s.rimDiameter = 17.0f;
  s.topSpeed = 150.0f;
  s.maxRpm = 7000.0f;
  s.engineBrakeScale = 30.0f;
  const float torque[21] = {200, 230, 260, 290, 320, 345, 365, 380, 392, 398, 400,
                            395, 385, 370, 350, 320, 280, 240, 200, 150, 100};
  memcpy(s.torque, torque, sizeof torque);
  s.frontWeightShare = 50.0f;
  s.grip = 1.0f;
  s.cgHeight = 50.0f;
  s.steeringLock = 16.0f;
  s.toe = 0.0f;
  s.brakeForce = 10.0f;
  s.brakeBias = 60.0f;
  s.frontDownforce = 2.0f;
  s.rearDownforce = 2.0f;
  s.pitchDamping = 80.0f;
  s.rollDamping = 80.0f;
  s.pitchStiffness = 1.0f;
  s.rideHeight = 100.0f;
  s.suspensionTravel = 200.0f;
  s.pitchCompliance = 10.0f;
  // The body's lean into a turn: at 4 a full-lock turn leans it about 5
  // degrees; at 10 it leant some 14 degrees with its inside wheels in the
  // air, and from about 30 full lock rolled it over.
  s.rollCompliance = 4.0f;
  s.rollStiffness = 1.0f;
  s.pitchLimit = 0.2f;
  s.rollLimit = 0.2f;
  s.aiLookAheadScale = 1.0f;
  s.aiSteerGain = 1.6f;
  s.aiCornerScale = 1.0f;
  return s;
}

AISpecs ReferenceAISpecs() {
  AISpecs a{};
  // Look-ahead: 2 nodes at rest, 2.5 more per 5 m/s.  Corner speeds for the
  // curve sum c (degrees) at entry round(c / 3): 105 m/s straight on, falling
  // by 3.15 per entry to 39 (these are reached on roads 12 m wide; narrower
  // roads scale them down).
  for (int i = 0; i < 24; ++i) {
    const float f = static_cast<float>(i);
    a.lookAhead[i] = 3.0f + 2.5f * f + 0.2f * f * f;
  }
  for (int i = 0; i < 40; ++i) a.cornerSpeed[i] = std::fmax(31.5f, std::fmin(81.0f, 99.0f - 4.5f * static_cast<float>(i)));
  return a;
}

std::vector<uint8_t> CarSimBytes(const CarSpecs& s) {
  ByteWriter w;
  CarSpecs_Write(s, w);
  return w.buffer();
}

std::vector<uint8_t> CarAisBytes(const AISpecs& a) {
  ByteWriter w;
  AISpecs_Write(a, w);
  return w.buffer();
}

Parts_tCarParts MakeCarPart(int16_t number, int16_t type, const char* name) {
  Parts_tCarParts p;
  CarParts_Clear(&p);
  p.number = number;
  p.type = type;
  SetText(p.name, sizeof p.name, name);
  return p;
}

std::vector<uint8_t> CarPartsBytes(const std::vector<Parts_tCarParts>& parts) {
  ByteWriter w;
  for (const Parts_tCarParts& p : parts) CarParts_WriteRecord(p, w);
  return w.buffer();
}

std::vector<Parts_tCarParts> SampleCarParts() {
  std::vector<Parts_tCarParts> v;
  Parts_tCarParts engine = MakeCarPart(100, kPartEngine, "Turbo");
  for (int i = 0; i < 21; ++i) engine.torque[i] = 30.0f;
  engine.weight = 25.0f;
  engine.zones[1] = 1;
  v.push_back(engine);
  Parts_tCarParts brakes = MakeCarPart(101, kPartBrakes, "Sport Brakes");
  brakes.valueP = 1.4f;
  brakes.zones[0] = brakes.zones[2] = 1;
  v.push_back(brakes);
  Parts_tCarParts box = MakeCarPart(102, kPartGearbox, "Gear Box");
  box.gearCount = 5;
  box.shiftTime = 4;
  box.valueP = 3.7f;
  const float r[8] = {-3.0f, 0.0f, 3.0f, 2.0f, 1.4f, 1.1f, 0.9f, 0.0f};
  memcpy(box.gearRatio, r, sizeof r);
  v.push_back(box);
  Parts_tCarParts tyres = MakeCarPart(103, kPartTyres, "Race Tyres");
  tyres.valueP = 1.2f;
  tyres.valueQ = 1.1f;
  tyres.tyreClass = 2;
  tyres.configCount = 2;
  tyres.config[0][0] = 0;
  tyres.config[0][1] = 5;
  tyres.config[0][2] = 3;
  tyres.config[1][0] = 1;
  tyres.config[1][1] = 7;
  tyres.config[1][2] = 9;
  v.push_back(tyres);
  Parts_tCarParts wing = MakeCarPart(104, kPartAero, "Rear Wing");
  wing.valueP = 10.0f;
  wing.valueQ = 40.0f;
  wing.drag = 2.0f;
  v.push_back(wing);
  Parts_tCarParts body = MakeCarPart(105, kPartBody, "Body");
  v.push_back(body);
  // The reference car's own engine, fitted when it is new.
  v.push_back(MakeCarPart(106, kPartEngine, "Engine (Standard)"));
  // Market values: base price, first year sold, display-name string, label.
  struct Market {
    int32_t price;
    int16_t year;
    const char* label;
  };
  const Market market[] = {{2500, 1950, "Stage 2"}, {800, 1948, "Sport"}, {1200, 1949, "Close Ratio"},
                           {400, 1950, "Race"},     {600, 1952, "Aero"},  {1500, 1948, ""},
                           {1000, 1950, "Stock"}};
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].basePrice = market[i].price;
    v[i].year = market[i].year;
    v[i].nameId = static_cast<int32_t>(kSamplePartNameBase + i);
    SetText(v[i].label, sizeof v[i].label, market[i].label);
  }
  return v;
}

std::vector<Vec3> ReferenceContactPoints() {
  return {
      // Wheels (lowest): front left, front right, rear left, rear right.
      {-0.8f, 0.0f, 1.3f}, {0.8f, 0.0f, 1.3f}, {-0.8f, 0.0f, -1.3f}, {0.8f, 0.0f, -1.3f},
      // Bottom corners of the body.
      {-0.9f, 0.25f, 2.25f}, {0.9f, 0.25f, 2.25f}, {-0.9f, 0.25f, -2.25f}, {0.9f, 0.25f, -2.25f},
      // Waist line.
      {-0.9f, 0.7f, 2.1f}, {0.9f, 0.7f, 2.1f}, {-0.9f, 0.75f, -2.1f}, {0.9f, 0.75f, -2.1f},
      // Roof.
      {-0.7f, 1.3f, 0.6f}, {0.7f, 1.3f, 0.6f}, {-0.7f, 1.3f, -0.9f}, {0.7f, 1.3f, -0.9f},
  };
}

std::vector<uint8_t> CarModelPack(const std::vector<Vec3>& points, uint32_t switchNumber, int32_t required) {
  CrpWriter pack;
  CrpItem& item = pack.Root().AddItem(UDATA_TAG('B', 'n', 'd', 'P'));
  item.SetValue(static_cast<uint32_t>(points.size()));
  item.data.u32(switchNumber);
  item.data.i32(required);
  for (const Vec3& p : points) {
    item.data.f32(p.x);
    item.data.f32(p.y);
    item.data.f32(p.z);
    item.data.f32(0.0f);
  }
  std::vector<uint8_t> out;
  if (!pack.Build(&out)) out.clear();
  return out;
}

namespace {

// A 4 x 4 shape of one 32-bit colour.
void SolidShape(FshWriter& w, const char* name, uint32_t argb) {
  std::vector<uint8_t> px;
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) px.push_back(uint8_t(argb >> (8 * k)));
  w.Add(name, 0x7D, 4, 4, px);
}

// The reference car's body and wheels.  The wheels stand inside the
// body's width and length (the tyres' outer faces flush with the sides),
// so the level of detail the physics takes its half extents from is the
// body's box.
constexpr float kBodyHalfWidth = 0.9f;
constexpr float kBodyFloor = 0.3f;
constexpr float kBodyMiddle[3] = {0.0f, (kBodyFloor + 1.3f) * 0.5f, 0.0f};
constexpr float kBodyHalf[3] = {kBodyHalfWidth, (1.3f - kBodyFloor) * 0.5f, 2.25f};
constexpr float kWheelRadius = 0.33f;
constexpr float kTyreWidth = 0.2f;
constexpr float kAxleX = kBodyHalfWidth - kTyreWidth * 0.5f, kAxleZ = 1.3f;
constexpr int kWheelSides = 8;

// Wheel `wheel` (front left, front right, rear left, rear right) of LOD
// `lod`: an eight-sided tyre around the axle (x), its vertices about the
// hub and a 'tr' placing the hub; it turns with its model file (1-4: spin
// about x, steer about y) and rides on its wheel offset.  The tread is
// near black, the two faces a lighter hub grey, through the unlit
// stripe material.
// The lamp pass transforms the body's positions again into 40-byte
// vertices (two texture coordinates each): every piece of the body method
// names its position chunk a second time under this stream id.
constexpr uint32_t kLampPassVt = 0x76740002;

void AddWheel(CrpNode& root, uint16_t lod, int8_t wheel) {
  const uint32_t kVt = 0x76740001, kNm = 0x6E6D0001, kDf = 0x64660001, kUv = 0x75760001;
  float ring[kWheelSides][2];  // (y, z) round the axle
  for (int i = 0; i < kWheelSides; ++i) {
    const double a = (i + 0.5) * 2.0 * 3.14159265358979 / kWheelSides;
    ring[i][0] = static_cast<float>(kWheelRadius * std::cos(a));
    ring[i][1] = static_cast<float>(kWheelRadius * std::sin(a));
  }
  const float hw = kTyreWidth * 0.5f;
  struct V {
    float p[3], n[3];
    uint32_t colour;
  };
  std::vector<V> quads;
  const uint32_t kTread = 0xFF181818u, kHub = 0xFF8C8C8Cu;
  for (int i = 0; i < kWheelSides; ++i) {
    const int j = (i + 1) % kWheelSides;
    const float ny = ring[i][0] + ring[j][0], nz = ring[i][1] + ring[j][1];
    const float nl = std::sqrt(ny * ny + nz * nz);
    const float n[3] = {0.0f, ny / nl, nz / nl};
    const float corners[4][3] = {{-hw, ring[i][0], ring[i][1]},
                                 {hw, ring[i][0], ring[i][1]},
                                 {hw, ring[j][0], ring[j][1]},
                                 {-hw, ring[j][0], ring[j][1]}};
    for (const auto& c : corners) quads.push_back({{c[0], c[1], c[2]}, {n[0], n[1], n[2]}, kTread});
  }
  // Each face an octagon in three quads.
  const int capQuads[3][4] = {{0, 1, 2, 3}, {0, 3, 4, 7}, {4, 5, 6, 7}};
  for (float side : {-hw, hw}) {
    for (const auto& q : capQuads)
      for (int k : q) quads.push_back({{side, ring[k][0], ring[k][1]}, {side < 0 ? -1.0f : 1.0f, 0, 0}, kHub});
  }
  const uint32_t count = static_cast<uint32_t>(quads.size());
  ModelArticleDesc a;
  a.pieceFlags = 0x20;
  a.wheel = wheel;
  a.animKind = static_cast<uint8_t>(1 + wheel);
  a.lods = {{1, 0, 0, 1, lod, 1000}};
  a.vertexChunks.push_back({lod, {}});
  for (const V& v : quads) a.vertexChunks.back().vertices.insert(a.vertexChunks.back().vertices.end(),
                                                                 {v.p[0], v.p[1], v.p[2], 1.0f});
  ModelArticleDesc::Piece piece;
  piece.index = 0;
  piece.vertexCount = count;
  piece.desc.primType = 4;
  piece.desc.material = 1;
  piece.desc.streams = {{kVt, 0, static_cast<uint16_t>(count * 16), 0, lod},
                        {kLampPassVt, 0, static_cast<uint16_t>(count * 16), 0, lod},
                        {kNm, 0, static_cast<uint16_t>(count * 16), 1, lod},
                        {kDf, 0, 4, 3, lod},
                        {kUv, 0, 8, 2, lod}};
  a.pieces.push_back(piece);
  CrpNode& art = ModelWriter_AddArticle(root, a);
  CrpItem& nm = art.AddItem(UDATA_TAGS("nm"), lod);
  CrpItem& df = art.AddItem(UDATA_TAGS("df"), lod);
  CrpItem& uv = art.AddItem(UDATA_TAGS("uv"), lod);
  for (const V& v : quads) {
    for (float f : v.n) nm.data.f32(f);
    nm.data.f32(0.0f);
    df.data.u32(v.colour);
    uv.data.f32(0.5f);
    uv.data.f32(0.5f);
  }
  nm.value = df.value = uv.value = count;
  // The hub's place: left wheels (0, 2) at -x, front wheels (0, 1) at +z.
  ByteWriter& tr = art.AddItem(UDATA_TAGS("tr"), lod).data;
  const float hub[3] = {wheel % 2 == 0 ? -kAxleX : kAxleX, kWheelRadius, wheel < 2 ? kAxleZ : -kAxleZ};
  for (int i = 0; i < 16; ++i) tr.f32(i < 12 ? (i % 5 == 0 ? 1.0f : 0.0f) : (i == 15 ? 1.0f : hub[i - 12]));
}

// A 32 x 32 shape whose texel at (u, v), both -1 .. 1 across it, is f(u, v).
template <class F>
void PaintedShape(FshWriter& w, const char* name, F f) {
  constexpr int kSize = 32;
  std::vector<uint8_t> px;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const uint32_t c = f((2.0f * float(x) + 1.0f) / kSize - 1.0f, (2.0f * float(y) + 1.0f) / kSize - 1.0f);
      for (int k = 0; k < 4; ++k) px.push_back(uint8_t(c >> (8 * k)));
    }
  w.Add(name, 0x7D, kSize, kSize, px);
}

uint32_t Grey(float level) {
  const uint32_t g = uint32_t(std::lround(std::fmin(std::fmax(level, 0.0f), 1.0f) * 255.0f));
  return 0xFF000000u | g << 16 | g << 8 | g;
}

uint32_t Rgb(float r, float g, float b) {
  auto c = [](float f) { return uint32_t(std::lround(std::fmin(std::fmax(f, 0.0f), 1.0f) * 255.0f)); };
  return 0xFF000000u | c(r) << 16 | c(g) << 8 | c(b);
}

// The chrome's environment as the view-space normals map it (v grows
// with the normal's height), added over the paint: mostly dark, so a red
// body stays red, with the sharp lines a polished body mirrors: a dim
// horizon line (a flat side or end, its normal level, mirrors the line
// whole, so a bright one would wash it pale), a pale blue sky that fades
// towards the zenith with a long sheen across it, the dark ground and the
// sun's hot spot up to the right; brighter from level to level.
uint32_t ChromeTexel(float u, float up, float level) {
  const float v = -up;
  float r = 0.02f, g = 0.02f, b = 0.03f;  // the ground
  if (v < 0) {
    const float sky = 0.3f + 0.15f * std::fmax(0.0f, 1.0f + v * 1.6f);
    r = 0.6f * sky;
    g = 0.75f * sky;
    b = sky;
  }
  // A sheen across the sky from the sun's side: the long highlight a roof
  // and a bonnet carry.
  if (v < 0) {
    const float sheen = std::fmax(0.0f, 1.0f - std::fabs(0.6f * u + v + 0.6f) / 0.16f) * 0.45f;
    r += sheen;
    g += sheen;
    b += sheen;
  }
  const float line = 0.2f * std::fmax(0.0f, 1.0f - std::fabs(v + 0.03f) / 0.07f);
  const float du = u - 0.45f, dv = v + 0.55f;
  const float spot = std::fmax(0.0f, 1.0f - 7.0f * std::sqrt(du * du + dv * dv));
  const float sun = spot * spot;
  return Rgb((r + line + sun) * level, (g + line + 0.95f * sun) * level, (b + line + 0.8f * sun) * level);
}

// A 32 x 32 white shape whose alpha at (u, v), both -1 .. 1 across it, is
// f(u, v) (0 .. 1).
template <class F>
void GlowShape(FshWriter& w, const char* name, F f) {
  constexpr int kSize = 32;
  std::vector<uint8_t> px;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const float a = f((2.0f * float(x) + 1.0f) / kSize - 1.0f, (2.0f * float(y) + 1.0f) / kSize - 1.0f);
      const uint32_t c = uint32_t(std::lround(std::fmin(std::fmax(a, 0.0f), 1.0f) * 255.0f)) << 24 | 0xFFFFFFu;
      for (int k = 0; k < 4; ++k) px.push_back(uint8_t(c >> (8 * k)));
    }
  w.Add(name, 0x7D, kSize, kSize, px);
}

// A soft edge: t (1 in the middle, 0 at the rim) eased, 0 outside.
float Soft(float t) {
  t = std::fmin(std::fmax(t, 0.0f), 1.0f);
  return t * t;
}

// A thin spike: `across` from its line, `along` from the middle (fading to
// nothing at 0.9, inside the shape's edge), half width `width` at the middle.
float Spike(float across, float along, float width) {
  const float fade = std::fmax(0.0f, 1.0f - along / 0.9f);
  const float w = width * (0.4f + 0.6f * fade);
  return across < w ? (1.0f - across / w) * fade : 0.0f;
}

}  // namespace

std::vector<uint8_t> CarCommonBank() {
  FshWriter w;
  // The chrome's reflections (levels 1 to 3, brighter each) in the race and,
  // dimmer, in the showroom; the ground shadow a translucent black and the
  // rest plain grey.
  PaintedShape(w, "SPC1", [](float u, float v) { return ChromeTexel(u, v, 0.6f); });
  PaintedShape(w, "SPC2", [](float u, float v) { return ChromeTexel(u, v, 0.8f); });
  PaintedShape(w, "SPC3", [](float u, float v) { return ChromeTexel(u, v, 1.0f); });
  PaintedShape(w, "FEDU", [](float u, float v) { return ChromeTexel(u, v, 0.3f); });
  PaintedShape(w, "FE  ", [](float u, float v) { return ChromeTexel(u, v, 0.4f); });
  PaintedShape(w, "FESH", [](float u, float v) { return ChromeTexel(u, v, 0.5f); });
  // The shadow's pixels are a packed block (a packed shape).
  std::vector<uint8_t> shadow;
  for (int i = 0; i < 16; ++i)
    for (int k = 0; k < 4; ++k) shadow.push_back(uint8_t(0x90000000u >> (8 * k)));
  w.AddPacked("SHAD", 0x7D, 4, 4, shadow);
  // The light flares: white, their shape in the alpha (the flare's own
  // colour tints them), every one clear at its square's edges.  "CARG" and
  // "FEGL" a round glow fading from the middle, "SPIK" a star of thin
  // spikes, "GLNT" the sun's glint off the body: a bright core with a long
  // cross.
  GlowShape(w, "CARG", [](float u, float v) { return Soft(1.0f - std::sqrt(u * u + v * v)); });
  GlowShape(w, "FEGL", [](float u, float v) { return Soft(1.0f - std::sqrt(u * u + v * v)); });
  GlowShape(w, "SPIK", [](float u, float v) {
    const float r = std::sqrt(u * u + v * v);
    // Four spikes along the axes, four shorter ones along the diagonals.
    const float d1 = std::fabs(u - v) * 0.7071f, d2 = std::fabs(u + v) * 0.7071f;
    const float axes = std::fmax(Spike(std::fabs(v), std::fabs(u), 0.1f), Spike(std::fabs(u), std::fabs(v), 0.1f));
    const float diagonals = std::fmax(Spike(d1, r * 1.4f, 0.08f), Spike(d2, r * 1.4f, 0.08f));
    return std::fmax(1.2f - 3.5f * r, std::fmax(axes, 0.7f * diagonals));
  });
  GlowShape(w, "GLNT", [](float u, float v) {
    const float r = std::sqrt(u * u + v * v);
    const float cross = std::fmax(Spike(std::fabs(v), std::fabs(u), 0.06f), Spike(std::fabs(u), std::fabs(v), 0.06f));
    return std::fmax(1.3f - 3.0f * r, cross);
  });
  return w.Build();
}

std::vector<uint8_t> PackedCarCommonBank() {
  const std::vector<uint8_t> bank = CarCommonBank();
  return pack_lz(bank.data(), bank.size());
}

std::vector<uint8_t> StadiumEnvBank(bool night) {
  FshWriter w;
  // What the car's roof and sides mirror from above: the open sky with
  // bands of cloud across it (they slide over the body as the car moves),
  // at night a dark sky with faint bands; under cover a dark roof with lamp
  // rows.
  // The clouds are narrow bands over a dark sky, so that between them the
  // paint shows as it is, and dim enough that a side turned from the sun
  // (its paint at half strength) stays its colour under one.
  PaintedShape(w, "ENV0", [night](float, float v) {
    const float c = 0.5f + 0.5f * std::cos(v * 9.42f);
    const float cloud = c * c * (night ? 0.1f : 0.15f);
    const float sky = night ? 0.0f : 0.03f;
    return Rgb(sky + cloud, sky + cloud, 1.5f * sky + 1.05f * cloud);
  });
  PaintedShape(w, "ENVC", [](float u, float) { return Grey(std::fabs(std::sin(u * 12.57f)) > 0.9f ? 0.7f : 0.02f); });
  return w.Build();
}

std::string StadiumEnvMap() {
  // One section over the whole loop; shape names as little-endian words.
  // The sample tracks' pre-lit shade is 0.5: the ambient share keeps a
  // car face turned from the sun at about half its paint's strength, and
  // the tint lights a face the sun falls on towards full.
  return "[header]\ncount = 1\ntint = 1,2,2,2\nambient = 1,0.96,0.96,0.96\n"
         "interior = 1,0.8,0.8,0.8\ninteriordiffuse = 1,1,1,1\nlightdecal = 1,1,1,1\n\n"
         "[section0]\nstartslice = 0\nendslice = 65535\n"
         "texture1.open = 810962501\ntexture1.covered = 1129729605\n"
         "texture2.open = 810962501\ntexture2.covered = 1129729605\n"
         "texture3.open = 810962501\ntexture3.covered = 1129729605\n"
         "texturesize = 6\naspect = 1\n";
}

std::vector<uint8_t> ReferenceCarModelPack() {
  CrpWriter pack;
  CrpNode& root = pack.Root();
  const std::vector<Vec3> points = ReferenceContactPoints();
  CrpItem& bndp = root.AddItem(UDATA_TAG('B', 'n', 'd', 'P'));
  bndp.SetValue(static_cast<uint32_t>(points.size()));
  bndp.data.u32(0xFFFFFFFFu);
  bndp.data.i32(-1);
  for (const Vec3& p : points) {
    bndp.data.f32(p.x);
    bndp.data.f32(p.y);
    bndp.data.f32(p.z);
    bndp.data.f32(0.0f);
  }
  const Vec3 windows[4] = {{-0.7f, 1.0f, 0.7f}, {0.7f, 1.0f, 0.7f}, {0.7f, 1.25f, 0.3f}, {-0.7f, 1.25f, 0.3f}};
  CrpItem& wndo = root.AddItem(UDATA_TAG('W', 'n', 'd', 'o'));
  wndo.SetValue(4);
  wndo.data.u32(0xFFFFFFFFu);
  wndo.data.i32(-1);
  for (const Vec3& p : windows) {
    wndo.data.f32(p.x);
    wndo.data.f32(p.y);
    wndo.data.f32(p.z);
    wndo.data.f32(1.0f);
  }
  // Streams: positions, normals, colours and UVs are chunk tags ('vt',
  // 'nm', 'df', 'uv' index 1, so a car's own vertex copy can stand in for
  // 'vt'); the texture, the state block and the light record ('LITE':
  // intensity, diffuse factor, colour index) are small ids and tags.  The
  // lit variant (bit 0) adds the object light layer, which colours each
  // vertex from the car's lighting record and the light direction.
  //
  // Every piece also takes a specular highlight from the sun (shown with
  // "SPECULAR" on and in replays), at the lowest of the three levels: a
  // face turned to mirror the sun lights as a whole, so a brighter level
  // would turn it white.
  // Three more passes, drawn over the vertices the first one placed and
  // added to it, are the chrome (pass groups of feature bit 1: any car
  // chrome setting but off): the environment reflection (the track's
  // ambient light times the view-mapped specular texture), the sky overhead sliding over the
  // body (from the track's environment map, given with full chrome), and
  // the light of the nearest track lamp projected from above (also full
  // chrome only).  A texture pass whose texture the lighting leaves out
  // (the mirror, less chrome) is skipped.
  //
  // The lamp's pass draws two textures over 40-byte vertices (its group
  // has the wide-vertex flag and transforms the positions again): stage 0
  // the piece's own texture (the paint page) times its own colours, stage 1
  // the lamp's projected glow (a second-stage texture) times that, so the
  // light a lamp lays on a car is the paint lit, never the glow's cream
  // over it.  The paint's UVs (id 12) and texture (id 14) are the first
  // pass's layers; without a lamp the pass is skipped.
  const uint32_t kVt = 0x76740001, kNm = 0x6E6D0001, kDf = 0x64660001, kUv = 0x75760001, kTex = 2, kStates = 3;
  const uint32_t kLite = 0x4C495445;
  const uint32_t kSpecLevel = 4, kChromeLite = 5, kChromeLevel = 6, kChromeStates = 7, kWhite = 8, kSkyLevel = 9,
                 kSkyStates = 10, kLampStates = 11, kLampOps = 12, kNoSpecular = 13;
  constexpr uint32_t kChromeBit = 2, kWideVertices = 4;
  ModelMethodDesc body;
  body.name = "body";
  body.layers = {{kVt, 1, 7, 0},        {kNm, 5, 6, 0},         {kDf, 6, 0, 0},          {kUv, 3, 12, 0},
                 {kTex, 4, 14, 0},      {kStates, 8, 0, 0},     {kLite, 33028, 0, 1},    {kSpecLevel, 33029, 0, 0},
                 {0, 0, 0, 0},
                 // The reflection: the object light's base colour (the
                 // track's ambient light under the car) times the specular
                 // texture.
                 {kChromeLite, 33028, 0, 0}, {kChromeLevel, 33024, 0, 0}, {kChromeStates, 8, 0, 0}, {0, 0, 0, 0},
                 // The sky: 32773 white colours, 33025 sky map.
                 {kWhite, 32773, 0, 0}, {kSkyLevel, 33025, 0, 0}, {kSkyStates, 8, 0, 0}, {0, 0, 0, 0},
                 // The lamp: the positions into 40-byte vertices, 32774
                 // the piece's own colours opaque, no highlight, 33026 the
                 // lamp's projected texture (stage 1), drawn with two
                 // textures.
                 {kLampPassVt, 2, 7, 0}, {0, 32774, 0, 0}, {kNoSpecular, 19, 0, 0}, {0, 33026, 15, 0},
                 {kLampStates, 8, 0, 0}, {kLampOps, 18, 0, 0}};
  body.groups = {{0, 9, 0}, {9, 4, kChromeBit}, {13, 4, kChromeBit}, {17, 6, kChromeBit | kWideVertices}};
  auto words = [](std::initializer_list<int32_t> values) {
    ByteWriter w;
    for (int32_t v : values) w.i32(v);
    return w.buffer();
  };
  auto level = [](float f) {
    ByteWriter w;
    w.f32(f);
    return w.buffer();
  };
  ByteWriter chromeLightWords;
  chromeLightWords.f32(1.05f);
  chromeLightWords.f32(0.0f);
  chromeLightWords.i32(0);
  const std::vector<uint8_t> chromeLight = chromeLightWords.buffer();
  // The passes after the first add their colour to it (blend mode 1).
  const std::vector<uint8_t> added = words({1, 2, 1, 0, 0, -1, 0});
  body.constants = {{kStates, words({1, 2, 0, 0, 0, -1, 0})},
                    {kSpecLevel, level(0.0f)},
                    {kChromeLite, chromeLight},
                    {kChromeLevel, level(0.5f)},
                    {kChromeStates, added},
                    {kSkyLevel, level(0.0f)},
                    {kSkyStates, added},
                    {kLampStates, added},
                    // Stage 0 paint times colours, stage 1 twice the glow
                    // times that (the pass's alpha is the glow's strength
                    // again, so the pool's middle lights the paint up to
                    // twice over and its rim hardly at all).
                    {kLampOps, words({8, 4})},
                    {kNoSpecular, std::vector<uint8_t>(4 * 252, 0)}};
  ModelWriter_AddMethod(root, body);
  // Model file 0's paint bank: the body's band shapes, painted into the
  // car's page 1 ("refcar.crp.tpg").
  std::vector<uint8_t> sf = CarPaintWriter_RefcarBank();
  root.AddItem(UDATA_TAGS("sf"), 0).SetBytes(sf.data(), sf.size());
  // The spoiler's file (23) paints its wing page (3).
  sf = CarPaintWriter_RefcarWingBank();
  root.AddItem(UDATA_TAGS("sf"), kRefCarWingFile).SetBytes(sf.data(), sf.size());
  for (uint16_t m = 0; m < 3; ++m) {
    ModelMaterialDesc d;
    d.index = m;
    d.method = "body";
    if (m != 1) {
      // The body is lit: its own colour at the track's ambient share,
      // brightening where the light falls square on a face.
      d.variant = 1;
      ByteWriter lite;
      lite.f32(1.0f);
      lite.f32(0.6f);
      lite.i32(0);
      d.constants = {{kLite, lite.buffer()}};
    }
    // The body takes the painted page 1 (bank tag 0, the page's name 0),
    // the wing (material 2) page 3 (name 2); the stripe material the
    // bank's grey "strp" shape.
    ModelTextureRef t;
    t.stream = kTex;
    t.bankTag = m != 1 ? 0 : UDATA_INDEXED(UDATA_TAGS("sf"), 0);
    if (m != 1) std::memset(t.name, 0, 4);
    else std::memcpy(t.name, "strp", 4);
    if (m == 2) t.name[0] = 2;
    d.textures.push_back(t);
    ModelWriter_AddMaterial(root, d);
  }
  // The body box: the contact points' box above the wheels (its floor at
  // the height of the body's lowest contact points), six faces as a quad
  // list.
  // Shown while geometry switch `sw` holds `value` (the box: switch 0 at
  // 0, always).
  auto addBody = [&](const std::vector<BodyCorner>& corners, uint16_t lod, uint8_t sw, uint8_t value) {
    const uint32_t n = static_cast<uint32_t>(corners.size());
    ModelArticleDesc a;
    a.switchNumber = sw;
    a.switchValue = value;
    // Deformable: damage pushes its corners in (CarWriter_BodyDamage).
    a.pieceFlags = 0x20 | 8;
    a.lods = {{1, 0, 0, 1, lod, 1000}};
    a.vertexChunks.push_back({lod, {}});
    for (const BodyCorner& c : corners)
      for (int k = 0; k < 4; ++k) a.vertexChunks.back().vertices.push_back(k < 3 ? c.at[k] : 1.0f);
    const BodyDamage damage = CarWriter_BodyDamage(corners);
    a.vertexChunks.push_back({static_cast<uint16_t>(lod + 0x8000), damage.displacement});
    ModelArticleDesc::Piece piece;
    piece.index = 0;
    piece.vertexCount = n;
    piece.desc.primType = 4;
    piece.desc.material = 0;
    piece.desc.streams = {{kVt, 0, static_cast<uint16_t>(n * 16), 0, lod},
                          {kLampPassVt, 0, static_cast<uint16_t>(n * 16), 0, lod},
                          {kNm, 0, static_cast<uint16_t>(n * 16), 1, lod},
                          {kDf, 0, 4, 3, lod},
                          {kUv, 0, 8, 2, lod}};
    a.pieces.push_back(piece);
    a.lods[0].firstPiece = 0;
    a.lods[0].endPiece = 1;
    CrpNode& art = ModelWriter_AddArticle(root, a);
    art.AddItem(UDATA_TAGS("dz"), lod).SetBytes(damage.zones.data(), damage.zones.size());
    // One outward normal per face, on each of its four corners.
    CrpItem& nm = art.AddItem(UDATA_TAGS("nm"), lod);
    for (uint32_t f = 0; f + 4 <= n; f += 4) {
      float mid[3] = {}, normal[3] = {};
      for (uint32_t i = f; i < f + 4; ++i)
        for (int k = 0; k < 3; ++k) mid[k] += corners[i].at[k] * 0.25f;
      // The face's middle lies on the box's side along one axis.
      int axis = 0;
      for (int k = 1; k < 3; ++k)
        if (std::fabs(mid[k] - kBodyMiddle[k]) / kBodyHalf[k] > std::fabs(mid[axis] - kBodyMiddle[axis]) / kBodyHalf[axis])
          axis = k;
      normal[axis] = mid[axis] > kBodyMiddle[axis] ? 1.0f : -1.0f;
      for (int c = 0; c < 4; ++c) {
        for (float v : normal) nm.data.f32(v);
        nm.data.f32(0.0f);
      }
    }
    nm.value = n;
    CrpItem& df = art.AddItem(UDATA_TAGS("df"), lod);
    CrpItem& uv = art.AddItem(UDATA_TAGS("uv"), lod);
    for (const BodyCorner& c : corners) {
      df.data.u32(0xFFFFFFFFu);
      uv.data.f32(c.u);
      uv.data.f32(c.v);
    }
    df.value = uv.value = n;
    return piece.desc;
  };
  // The body box: the contact points' box above the wheels (its floor at
  // the height of the body's lowest contact points), six faces as a quad
  // list.
  const std::vector<BodyCorner> box = CarWriter_BodyCorners(), doored = CarDoorWriter_SidesIn(box);
  for (uint16_t lod = 1; lod <= 7; ++lod) {
    // LOD 1's sides stand in under its doors.
    const std::vector<BodyCorner>& corners = lod == 1 ? doored : box;
    const bool near = lod <= kRefCarSpoilerLods;
    const ModelPieceDesc desc = addBody(corners, lod, near ? kRefcarOpenSwitch : 0, 0);
    if (near) {
      // The open body style's: the box without its roof, the cockpit, the
      // folding top and the driver (in the suit of switch 56's value).
      std::vector<BodyCorner> open;
      float top = 0;
      for (const BodyCorner& c : corners) top = std::fmax(top, c.at[1]);
      for (size_t f = 0; f + 4 <= corners.size(); f += 4) {
        bool roof = true;
        for (size_t i = f; i < f + 4; ++i) roof = roof && corners[i].at[1] == top;
        if (!roof) open.insert(open.end(), corners.begin() + long(f), corners.begin() + long(f + 4));
      }
      addBody(open, lod, kRefcarOpenSwitch, 1);
      CarDoorWriter_AddOpenTop(root, corners, lod, desc, 1, kRefcarOpenSwitch);
      CarDoorWriter_AddDriver(root, lod, desc, 1, kRefcarSuitSwitch, 1, kRefcarSuits[0], kRefcarHelmets[0]);
      CarDoorWriter_AddDriver(root, lod, desc, 1, kRefcarSuitSwitch, 2, kRefcarSuits[1], kRefcarHelmets[1]);
    }
    for (int8_t w = 0; w < 4; ++w) AddWheel(root, lod, w);
    // The doors, on the LOD the menus' rooms and the near cars draw.
    if (lod == 1) CarDoorWriter_AddDoors(root, corners, lod, desc, 1);
    if (lod == 1) CarDoorWriter_AddLids(root, corners, lod, desc, 1);
    if (lod <= kRefCarSpoilerLods) CarDoorWriter_AddSpoiler(root, corners, lod, desc, 2, 1, kRefcarSpoilerSwitch);
    if (lod <= kRefCarSpoilerLods) CarDoorWriter_AddPopUpLights(root, corners, lod, desc, 1);
  }
  // The head and tail lights on the body's ends (their flares, the
  // headlights' beams at night, their glow on a wet road).
  CarLightWriter_AddLights(root, -2.25f, 2.25f, kRefCarLightHeight, kRefCarLightX);
  std::vector<uint8_t> out;
  if (!pack.Build(&out)) out.clear();
  return out;
}

BodyDamage CarWriter_BodyDamage(const std::vector<BodyCorner>& corners) {
  BodyDamage out;
  float half[3] = {};
  for (const BodyCorner& c : corners)
    for (int k = 0; k < 3; ++k) half[k] = std::fmax(half[k], std::fabs(c.at[k]));
  const float top = half[1];
  // Every corner moves in towards the middle, the roof's down.
  for (const BodyCorner& c : corners) {
    out.displacement.push_back(c.at[0] > 0 ? -kBodyDent[0] : kBodyDent[0]);
    out.displacement.push_back(c.at[1] == top ? -kBodyDent[1] : 0.0f);
    out.displacement.push_back(c.at[2] > 0 ? -kBodyDent[2] : kBodyDent[2]);
    out.displacement.push_back(0.0f);
  }
  // The zones around the car (the car's front is the model's -z, its
  // right the model's -x): 0 front right, 1 front, 2 front left, 3 right,
  // 4 rear left, 5 rear, 6 rear right, 7 left, 8 the roof.
  auto listed = [&](int zone, uint32_t i) {
    const float x = corners[i].at[0], y = corners[i].at[1], z = corners[i].at[2];
    switch (zone) {
      case 0: return z < 0 && x < 0;
      case 1: return z < 0;
      case 2: return z < 0 && x > 0;
      case 3: return x < 0;
      case 4: return z > 0 && x > 0;
      case 5: return z > 0;
      case 6: return z > 0 && x < 0;
      case 7: return x > 0;
      default: return y == top;
    }
  };
  std::vector<uint32_t> indices;
  ByteWriter w;
  w.u32(9);
  for (int zone = 0; zone < 9; ++zone) {
    const uint32_t first = static_cast<uint32_t>(indices.size());
    for (uint32_t i = 0; i < corners.size(); ++i)
      if (listed(zone, i)) indices.push_back(i);
    w.u32(static_cast<uint32_t>(zone));
    w.u32(static_cast<uint32_t>(indices.size()) - first);
    w.u32(first);
  }
  for (uint32_t i : indices) w.u32(i);
  out.zones = w.buffer();
  return out;
}

std::vector<BodyCorner> CarWriter_BodyCorners() {
  const float lo[3] = {-kBodyHalfWidth, kBodyFloor, -2.25f}, hi[3] = {kBodyHalfWidth, 1.3f, 2.25f};
  // Each face's four corners, its first edge a row of the page.
  const int faces[6][4][3] = {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                              {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
                              {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}};
  // The page's first row is its top (the licence plate's and race number's
  // texts are drawn downwards into it), so each face takes v = 0 along its
  // upper edge and u = 0 along its left edge as a viewer outside sees it:
  // the sides upright, the roof read from behind the car as the chase
  // camera sees it (its top at the model's -z end, which the race draws at
  // the car's front: the model is drawn turned about the car), the floor
  // from below with the same top.
  // Model space is left-handed (x, y up, z): a viewer looking along d with
  // `up` upright has the right hand up x d.
  static const float kReadUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, -1}};
  static const float kOutward[6][3] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  std::vector<BodyCorner> out;
  for (int n = 0; n < 6; ++n) {
    const float* up = kReadUp[n];
    const float look[3] = {-kOutward[n][0], -kOutward[n][1], -kOutward[n][2]};
    const float right[3] = {up[1] * look[2] - up[2] * look[1], up[2] * look[0] - up[0] * look[2],
                            up[0] * look[1] - up[1] * look[0]};
    for (int i = 0; i < 4; ++i) {
      BodyCorner c;
      for (int k = 0; k < 3; ++k) c.at[k] = faces[n][i][k] ? hi[k] : lo[k];
      // Each corner is at the low (0) or high (1) end of every axis; along
      // an axis that runs backwards the low end is 1.
      float across = 0, along = 0;
      for (int k = 0; k < 3; ++k) {
        const float end = faces[n][i][k] ? 1.0f : 0.0f;
        across += right[k] < 0 ? -right[k] * (1.0f - end) : right[k] * end;
        along += up[k] < 0 ? -up[k] * (1.0f - end) : up[k] * end;
      }
      c.u = across;
      c.v = 1.0f - along;
      out.push_back(c);
    }
  }
  return out;
}

void SetReferenceSetupCar(GameSetupCar* c) {
  c->type = 0;
  c->carClass = 1;
  c->transmission = 1;
  c->frontDownforce = 50 << 16;
  c->rearDownforce = 50 << 16;
  c->brakeBias = 50 << 16;
  c->shockRate = 1 << 16;
  c->suspensionTravel = 0;
  c->frontTirePressure = 30 << 16;
  c->rearTirePressure = 30 << 16;
  c->rideHeight = 100 << 16;
  c->finalRatio = 0;
  c->reverseRatio = 0;
  for (int32_t& g : c->gearRatio) g = 0;
  c->skillSlow = c->skillMedium = c->skillFast = c->skillDefault = 1 << 16;
  c->skillRangeSlow = c->skillRangeMedium = c->skillRangeFast = c->skillRangeDefault = 0;
  SetText(c->fileName, sizeof c->fileName, kRefCarModel);
  SetText(c->specName, sizeof c->specName, kRefCarName);
  SetText(c->aiSpecName, sizeof c->aiSpecName, kRefCarName);
}

namespace {

bool Save(const fs::path& p, const std::vector<uint8_t>& bytes) { return TOOLS_savebytes(p.string(), bytes); }

bool SaveText(const fs::path& p, const std::string& text) {
  return TOOLS_savebytes(p.string(), std::vector<uint8_t>(text.begin(), text.end()));
}

std::string CarLines(int car, int cls, int pos) {
  std::string c = "CAR[" + std::to_string(car) + "]";
  std::string s;
  s += c + ".TYPE = 0\n";
  s += c + ".CLASS = " + std::to_string(cls) + "\n";
  s += c + ".TRANSMISSION = 1\n";
  s += c + ".FILENAME = " + kRefCarModel + "\n";
  s += c + ".SPECNAME = " + kRefCarName + "\n";
  s += c + ".AISPECNAME = " + kRefCarName + "\n";
  s += c + ".STARTINGPOS = " + std::to_string(pos) + "\n";
  s += c + ".RIDEHEIGHT = 100,0\n";
  s += c + ".FRONTDOWNFORCE = 50,0\n";
  s += c + ".REARDOWNFORCE = 50,0\n";
  s += c + ".BRAKEBIAS = 50,0\n";
  s += c + ".SHOCKRATE = 1,0\n";
  s += c + ".FRONTTIREPRESSURE = 30,0\n";
  s += c + ".REARTIREPRESSURE = 30,0\n";
  for (const char* k : {".SKILLSLOW", ".SKILLMEDIUM", ".SKILLFAST", ".SKILLDEFAULT"}) s += c + k + " = 1,0\n";
  // Paint: colours 0xFFB01010 (red) or 0xFF10A010 (green), 0xFF1040C0
  // (blue), white and dark grey; package 2 puts colour 0 into bands 0-8
  // and colour 1 into bands 9-17; race numbers 7 and 12.
  s += c + (car == 0 ? ".COLORCONFIG = -5238768,-15712064,-1,-14671840\n"
                     : ".COLORCONFIG = -15687664,-15712064,-1,-14671840\n");
  s += c + ".STRIPEPACKAGE = 1\n";
  s += c + ".RACENUMBER = " + (car == 0 ? "7" : "12") + "\n";
  // The player's cameras, in the order F9 steps through them: the near
  // chase view first, then the far one, the bumper and the driver's seat.
  if (cls == 1) s += c + ".CAMERA = 2,5,0,1\n";
  return s;
}

}  // namespace

bool WriteSampleDataFolder(const std::string& dirName) {
  std::error_code ec;
  fs::create_directories(dirName, ec);
  fs::path dir = fs::absolute(dirName, ec);
  if (ec) {
    KILN_ERROR("WriteSampleDataFolder - cannot make %s\n", dirName.c_str());
    return false;
  }
  for (const char* sub : {"sim", "ai", "tracks", "cars", "lists", "save", "fonts", "art", "trackart", "hud", "text", "movies", "models"}) fs::create_directories(dir / sub, ec);
  if (ec) {
    KILN_ERROR("WriteSampleDataFolder - cannot make the folders of %s\n", dirName.c_str());
    return false;
  }

  std::string install;
  for (int i = 0; i < 60; ++i) {
    char tag[8];
    snprintf(tag, sizeof tag, "D%02d", i);
    std::string prefix;
    switch (i) {
      case 2: case 4: prefix = "ai/"; break;
      case 3: prefix = "sim/"; break;
      case 6: case 17: prefix = "tracks/"; break;
      case 24: prefix = "cars/"; break;
      case 35: prefix = "movies/"; break;
      case 38: prefix = "showcase/"; break;
      case 39: prefix = "chronicle/"; break;
      case 36: prefix = kFeSampleTemplateDir; break;
      case 37: prefix = "art/"; break;
      case 41: prefix = kFeSampleLayoutDir; break;
      case 40: prefix = "text/"; break;
      case 28: prefix = "hud/"; break;
      case 30: case 31: prefix = "sound/"; break;
      case 42: prefix = "lists/"; break;
      case 43: prefix = "models/"; break;
      case 44: prefix = "trackart/"; break;
      case 48: prefix = "save/"; break;
      default: break;
    }
    install += std::string(tag) + prefix + "\n";
  }

  std::string fe;
  fe += "# Sample race: the stadium loop, the reference car against one computer car.\n";
  fe += "FE = 0\n";
  fe += "TRACK_NAME = stadium\n";
  fe += "NUM_LAPS = 3\n";
  fe += "RACE_TYPE = 0\n";
  fe += "NUMCARS = 2\n";
  fe += "LOCAL_CAR = 0\n";
  fe += "NUMPLAYERRACECARS = 1\n";
  fe += "RAND_SEED = 1\n";
  fe += "MUSICLEVEL = 100\nSFXLEVEL = 127\nENGINELEVEL = 127\nSPEECHLEVEL = 127\nAMBIENTLEVEL = 127\n";
  // The brightness the options screen starts from (100: colours as drawn);
  // without it the set-up block holds 0 and the window shows the floor, 0.25.
  fe += "GAMMACORRECTION = 100\n";
  // Effects at their highest: skid marks, weather drops and particles.
  fe += "SPECIALFX = 3\n";
  // The update check runs before going online (this build's service finds
  // nothing).
  fe += "TAVERLIN = 1\n";
  // The dials' scales, as the sample faces are drawn.
  fe += HudArt_DialSetupLines();
  fe += CarLines(0, 1, 0);
  fe += CarLines(1, 2, 1);

  // The stadium by day and its wet night (its own track: dark faces lit by
  // the headlights, a rain sky), each with its AI data, render keyframes,
  // texture budget, environment map and cop file; the farmland circuit
  // that the frontend's track list offers, on the stadium's ribbon; and the
  // autobahn, the same ribbon with a roof over part of its start straight
  // (the track whose name turns on the autobahn's grip and squeal rules);
  // and the skid pad, the ring the derby is raced on; and the quarry run,
  // the stadium's loop with a bypass beside its far straight (a fork and a
  // rejoin, the computer drivers choosing by the junction file's weights).
  for (const char* name : {"stadium", "stadium_night", "farmland", "autobahn", "Skidpad", "quarry"}) {
    TrackGenModel track;
    if (!TrackGen_Make(name, &track) || !TrackGen_WriteFiles(track, (dir / "tracks").string()) ||
        !WriteAIDataFiles((dir / "ai").string(), (dir / "tracks").string(), track) ||
        !KeyWriter_WriteTrack((dir / "tracks").string(), name, KeyWriter_SamplePairs(),
                              KeyWriter_SamplePairs()) ||
        !TexWriter_WriteSampleFiles(dir.string(), (dir / "tracks").string(), name) ||
        !Save(dir / "tracks" / (std::string(name) + ".env"), StadiumEnvBank(track.night)) ||
        !SaveText(dir / "tracks" / (std::string(name) + ".map"), StadiumEnvMap()) ||
        !WriteCopFile((dir / (std::string(name) + ".cop")).string(), SampleCopEntries(track)))
      return false;
  }
  // The night's sky: the dark clear colour and horizon with rain, no dome
  // (the sampledata tool adds one).
  {
    const std::string none = "# A plain sky: the clear colour and the horizon only.\n";
    fs::create_directories(dir / "tracks" / "Sky", ec);
    if (!Save(dir / "tracks" / "Sky" / "stadium_night.bin", SkyWriter_Build(SkyWriter_SampleNightConfig())) ||
        !SaveText(dir / "tracks" / "Sky" / "stadium_night.txt", none) ||
        !Save(dir / "tracks" / "Sky" / "stadium_night.fsh", SkyWriter_SampleNightBank()))
      return false;
  }
  // The track folder's shared files: a spec per weather and time (dry day,
  // dry night, wet day, wet night) and the object definitions.
  std::vector<TrackSpecRecord> specs;
  for (int16_t weather = 0; weather < 2; ++weather)
    for (int16_t night = 0; night < 2; ++night) specs.push_back(TrackSpecMake(weather, night));
  if (!Save(dir / "tracks" / "Tr00.bin", TrackSpecFile(specs)) ||
      !SaveText(dir / "tracks" / "animdefs.txt", TrackGen_ObjectDefsText()))
    return false;

  if (!ParticleWriter_WriteSampleFiles(dir.string())) return false;
  // The headlight pattern and the wet-night set-up.
  // The wet night has a police car on the grid behind the player's, its
  // beacon turning (a night race starts every car with its lights on).
  if (!NightWriter_WriteSampleFiles(dir.string(), fe + "NUMCARS = 3\nCOPS = 1\n" + CarLines(2, 8, 2)))
    return false;
  if (!FlareWriter_WriteSampleFiles(dir.string())) return false;
  // Skill test 1 of the stadium: the car alone, from the test's start gate
  // through the checkpoints to the finish.
  if (!SaveText(dir / "fe_skilltest.txt",
                "# The stadium's skill test: start at its gate, pass the checkpoints, finish.\n" + fe +
                    "RACE_TYPE = 4\nSCENENUMBER = 1\nNUMCARS = 1\nNUMPLAYERRACECARS = 1\n"))
    return false;
  // The patrol: the sample race with the player's car a police car, a
  // traffic car and a computer police car, the cops switched on.
  if (!SaveText(dir / "fe_patrol.txt",
                "# The sample race in a police car of your own, with traffic and a computer police car.\n" +
                    fe + "NUMCARS = 4\nCOPS = 1\nCAR[0].CLASS = HumanCop\n" + CarLines(2, 4, 2) +
                    CarLines(3, 8, 3)))
    return false;
  // A factory mission on the stadium: one lap alone, inside 70 seconds, each
  // cone knocked over adding five seconds to the time and more than two
  // failing it, as does a car whose mean damage passes 5; the verdict comes
  // from the first mission giver, in one of the HUD texts' two messages of
  // each kind.
  if (!SaveText(dir / "fe_mission.txt",
                "# A factory mission: one lap of the stadium inside the time limit, the cones left standing.\n" + fe +
                    "NUMCARS = 1\nNUMPLAYERRACECARS = 1\nNUM_LAPS = 1\nFEGAME_TYPE = 9\n"
                    "FACTORYDRIVERTIMELIMIT = 70\nFACTORYDRIVERTCONEPENALTY = 5\nFACTORYDRIVERCONEIMIT = 2\n"
                    "FACTORYDRIVERDAMAGELIMIT = 5\nFACTORYDRIVERMINRANK = 0\nFACTORYDRIVERCHARACTER = 0\n"
                    "FACTORYDRIVERPASSID1 = 18200\nFACTORYDRIVERPASSID2 = 18201\n"
                    "FACTORYDRIVERFAILID1 = 18202\nFACTORYDRIVERFAILID2 = 18203\n"))
    return false;
  // The autobahn race: the sample race on the track "autobahn".
  if (!SaveText(dir / "fe_autobahn.txt",
                "# The sample race on the autobahn: the stadium's loop with a roof over its start straight.\n" +
                    fe + "TRACK_NAME = autobahn\n"))
    return false;
  // The quarry run: the sample race on the track "quarry".
  if (!SaveText(dir / "fe_quarry.txt",
                "# The sample race on the quarry run: the stadium's loop with a bypass beside its far straight.\n" +
                    fe + "TRACK_NAME = quarry\n"))
    return false;
  // The start-up movies.
  if (!MadWriteStartupMovies((dir / "movies").string())) return false;
  // The loading screen's backdrops, bars, overlays and the track's picture.
  if (!LoadingArt_WriteFiles((dir / "art").string(), (dir / "trackart").string(), "stadium") ||
      !LoadingArt_WriteFiles((dir / "art").string(), (dir / "trackart").string(), "farmland") ||
      !LoadingArt_WriteFiles((dir / "art").string(), (dir / "trackart").string(), "autobahn") ||
      !LoadingArt_WriteFiles((dir / "art").string(), (dir / "trackart").string(), "quarry"))
    return false;
  // The frontend's texts, fonts and art.
  if (!FETextWriter_WriteSample((dir / "text" / "FEStrings.loc").string()) ||
      !FEArt_WriteSampleFiles((dir / "art").string()))
    return false;
  // The HUD: its text table, the pointer picture, the layout templates and the default layout
  // files made from them.
  const HudFiles hud = HudWriter_Templates();
  if (!HudWriter_WriteText((dir / "hud" / "hud.loc").string()) ||
      !HudWriter_WritePointer((dir / "hud" / "Pointer.fsh").string()) ||
      !HudWriter_WriteMedalSheets((dir / "hud").string()) ||
      !HudWriter_WritePanelSheets((dir / "hud").string()) ||
      !HudWriter_Write(hud, (dir / "lists" / "vlx5-1.hud").string(), (dir / "lists" / "vlx5-2.hud").string()) ||
      !HudWriter_Write(hud, (dir / "save" / "XXhud1XX.hud").string(), (dir / "save" / "XXhud2XX.hud").string()))
    return false;

  // The gauges' placeholder sheets and fonts, and the player's picture.
  if (!HudGaugeWriter_WriteFolder((dir / "hud").string()) ||
      !HudGaugeWriter_WriteTypefaceFonts((dir / "hud").string()) || !HudArt_WriteSheets((dir / "hud").string()) ||
      !Save(dir / "save" / "pic16.fsh", HudGaugeWriter_Picture(0xFFFF8000u)))
    return false;

  const std::vector<uint8_t> sim = CarSimBytes(ReferenceCarSpecs());
  const std::vector<uint8_t> ais = CarAisBytes(ReferenceAISpecs());
  const std::vector<uint8_t> model = ReferenceCarModelPack();
  // The frontend's sample templates and layout.
  if (!FeLayoutWriter_WriteSampleFiles(dir.string()) || !FEControls_WriteSampleFiles(dir.string()) ||
      !FEMenus_WriteSampleFiles(dir.string()) || !FECarScreensShop_WriteSampleFiles(dir.string()) ||
      !FECarScreensParts_WriteSampleFiles(dir.string()) || !FECareer_WriteSampleFiles(dir.string()) ||
      !FEMpLayout_WriteSampleFiles(dir.string()) || !FEKnockout_WriteSampleFiles(dir.string()))
    return false;
  // The rooms' scene models and the placeholder car.
  if (!FeRoomsWriter_WriteSampleFiles((dir / "models").string(), (dir / "cars").string()) ||
      !FeRoomsWriter_WriteWallSheets((dir / "trackart").string()))
    return false;
  // A single race from the menus, as a frontend script (FESCRIPT=singlerace.fes).
  if (!FEScriptWriter_WriteSampleFiles(dir.string())) return false;
  // The face picture of the demo's player, found by the profile's name.
  if (!Save(dir / (std::string(kFEArtSampleFaceName) + ".jpg"), FEArt_SampleFaceJpeg())) return false;

  return WriteSoundSampleData(dir.string()) && SaveText(dir / "install.txt", install) && SaveText(dir / "fe.txt", fe) &&
         Save(dir / "sim" / "refcar.sim", sim) && Save(dir / "sim" / "default.sim", sim) &&
         Save(dir / "ai" / "refcar.ais", ais) && Save(dir / "ai" / "default.ais", ais) &&
         Save(dir / "lists" / "vlx5.prt", CarPartsBytes(SampleCarParts())) &&
         ListWriter_WriteFolder((dir / "lists").string()) && !model.empty() &&
         Save(dir / "cars" / kRefCarModel, model) && Save(dir / "fonts" / "sample.ffn", ffn_samples()[0].bytes) &&
         Save(dir / "cars" / "license.ffn", ffn_car_fonts()[0].bytes) &&
         Save(dir / "cars" / "racedecal.ffn", ffn_car_fonts()[1].bytes) &&
         Save(dir / "cars" / "carcmn.fsh", PackedCarCommonBank()) &&
         CarPaintWriter_WriteSampleFiles((dir / "cars").string()) &&
         SaveText(dir / "cars" / (std::string(kRefCarModel) + ".tpg"),
                  CarPaintWriter_TpgText(CarPaintWriter_RefcarPaint())) &&
         // The menus load a car by its model code, without ".crp", and
         // read the settings of that name.
         SaveText(dir / "cars" / (fs::path(kRefCarModel).stem().string() + ".tpg"),
                  CarPaintWriter_TpgText(CarPaintWriter_RefcarPaint())) &&
         true;
}

std::vector<CopFileEntry> SampleCopEntries(const TrackGenModel& track) {
  // Cops every 20 nodes (120 m) round most of the loop, by turns: one
  // waiting off the road on the outer verge, facing the race's way, that
  // drives back on towards the node 6 ahead once an offender comes near
  // (within the offender's speed times 3 s, 20 m at least); one parked
  // beside the road; one on the road, moving.
  std::vector<CopFileEntry> entries;
  const int32_t count = static_cast<int32_t>(track.nodes.size());
  for (int32_t node = 40, k = 0; node < 300; node += 20, ++k) {
    CopFileEntry e;
    e.node = node;
    if (k % 3 != 0 || node + 6 >= count) {
      e.type = 1;
      e.moving = k % 3 == 1 ? 0 : 1;
      entries.push_back(e);
      continue;
    }
    const SimPathNode& n = track.nodes[static_cast<size_t>(node)];
    const Vec3 next = track.nodes[static_cast<size_t>(node + 1)].position;
    Vec3 ahead{next.x - n.position.x, 0, next.z - n.position.z};
    const float len = std::sqrt(ahead.x * ahead.x + ahead.z * ahead.z);
    if (len > 0) ahead = Vec3{ahead.x / len, 0, ahead.z / len};
    e.type = 3;
    e.direction = 0;
    const Vec3 at = n.position + n.right * TrackGenModel::kVergeOffset;
    e.position[0] = at.x;
    e.position[1] = at.y + kCopWaitHeight;
    e.position[2] = at.z;
    const float rows[9] = {n.right.x, n.right.y, n.right.z, 0, 1, 0, ahead.x, 0, ahead.z};
    std::copy(rows, rows + 9, e.orientation);
    e.speedKmh = 90;
    e.releaseFactor = 3;
    e.driveToNode = node + 6;
    entries.push_back(e);
  }
  return entries;
}

}  // namespace tools
