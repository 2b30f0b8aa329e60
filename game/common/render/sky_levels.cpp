/*
 * Builds and draws the sky's layers from a text description: blocks picked by detail level become
 * dome levels, drifting cloud patches or the horizon band. SkyLevel_Create chooses the class,
 * whose constructor takes its fields by position from a token cursor, so token order is the file
 * format. Dome and cloud levels hold values for two states, and Update mixes them by a blend
 * fraction before moving texture coordinates on. Cloud colours come from 16 x 16 maps with one
 * pixel per dome grid point, which a flash can brighten for a while. Draw hands RenderBatch the
 * visible tiles, patches or band segments.
 */
#include "game/common/render/sky_levels.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/common/app/app_print.h"
#include "game/common/app/install_paths.h"
#include "game/common/render/render_batch.h"
#include "game/common/render/render_context.h"
#include "game/common/render/render_frame.h"
#include "game/common/render/sky_manager.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/math_rand.h"
#include "kiln/cmn/shape.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/quarry.h"

namespace {

constexpr float kTurn = 6.28318530717958647692f;
constexpr int32_t kGrid = 15;       // quads per dome side
constexpr int32_t kPoints = 16;     // points per dome side
// 15 quads per side split into 3 x 3 tiles of 5 x 5 quads; at 4 indices a quad that makes the 100
// of kTileIndices.
constexpr int32_t kTileQuads = 5;   // quads per tile side
constexpr int32_t kTileIndices = 100;
constexpr int32_t kPrimitiveQuads = 4;
// Turns wind speed into texture repeats per tick: a speed of 4 gives 0.001, one whole repeat in
// 1000 ticks.
constexpr float kWindScale = 0.00025f;
constexpr float kRateScale = 0.0002f;
// The dome grid is 15 quads wide, so a patch cell with a larger step could never fit inside it.
constexpr int32_t kMaxSteps = 15;

// Returned by reference when tokens run out, so it has to outlive the call.
const std::string kEmpty;

// f = 0 gives the first state and f = 1 the second.
float Mix(const float v[2], float f) { return (1.0f - f) * v[0] + f * v[1]; }
// floor rather than truncation keeps negative input in range: -0.25 becomes 0.75.
float Wrap01(float x) { return x - std::floor(x); }
uint32_t Lround(float x) { return static_cast<uint32_t>(std::lround(x)); }
bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The velocity of a wind of `speed` blowing toward `degrees`.
void WindVelocity(float speed, float degrees, float out[2]) {
  // The angle is negated: 0 degrees gives a velocity along +v, 90 degrees one along -u.
  // SkyLevel_FreeClouds::Spawn picks its edge to match these signs.
  const float a = -degrees / 360.0f * kTurn;
  out[0] = std::sin(a) * speed * kWindScale;
  out[1] = std::cos(a) * speed * kWindScale;
}

// A 32-bit ARGB image's first w x h pixels, when the shape is one and is
// at least that large.
bool ReadArgb(const Shape* s, int32_t w, int32_t h, uint32_t* out) {
  // A false return leaves `out` untouched, so the caller has to fill it.
  if (s == nullptr || SHAPE_type(s) != SHAPE_TYPE_8888 || SHAPE_width(s) < w || SHAPE_height(s) < h)
    return false;
  const uint8_t* p = SHAPE_pixels(s);
  // Rows are stepped by the image's own width, while `out` is packed w to a row; a larger image
  // gives its first w x h corner.
  const size_t row = static_cast<size_t>(SHAPE_width(s)) * 4u;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* q = p + static_cast<size_t>(y) * row + static_cast<size_t>(x) * 4u;
      // The fourth byte lands in bits 24-31, which the cloud maps read as alpha.
      out[y * w + x] = static_cast<uint32_t>(q[0]) | static_cast<uint32_t>(q[1]) << 8 |
                       static_cast<uint32_t>(q[2]) << 16 | static_cast<uint32_t>(q[3]) << 24;
    }
  return true;
}

Texture* TableTexture(SkyTextureTable* t, const std::string& name, bool* converts) {
  *converts = false;
  // No table and an unknown name both give null with *converts false.
  if (t == nullptr) return nullptr;
  const int32_t e = t->Find(name.c_str());
  if (e < 0) return nullptr;
  *converts = t->ConvertsToFormat345(e);
  return t->GetTexture(e);
}

// The offsets a spark is drawn from, by flash level.
const int8_t* SparkOffsets(int32_t level) {
  static int8_t tables[3][32];
  static bool made = false;
  if (!made) {
    // The runs of each table must add up to 32: the array has that size, and AnimateSparks indexes
    // it with a random number masked by 31.
    auto fill = [](int8_t* t, std::initializer_list<std::pair<int, int>> runs) {
      int k = 0;
      for (auto [value, count] : runs)
        for (int i = 0; i < count; ++i) t[k++] = static_cast<int8_t>(value);
    };
    // Level 0 scatters sparks up to two cells from the flash, level 1 up to one, and level 2 keeps
    // them on the flash cell.
    fill(tables[0], {{0, 8}, {1, 6}, {2, 2}, {0, 8}, {-1, 6}, {-2, 2}});
    fill(tables[1], {{0, 8}, {1, 5}, {0, 11}, {-1, 5}, {0, 3}});
    fill(tables[2], {{0, 32}});
    made = true;
  }
  return tables[std::clamp(level, 0, 2)];
}

}  // namespace

// ---- Description ----------------------------------------------------------------------------

int32_t SkyMode_Flags(std::string_view m) {
  // Names are matched whole and in lower case, which Parse has already made of the text. A water
  // row is its dry flag plus 512, as 514 = 512 + 2.
  struct Row {
    const char* name;
    int32_t flags;
  };
  static const Row kModes[] = {
      {"basic", 2},        {"multinormal", 4},          {"multiadditive", 8},
      {"multiattenuate", 16}, {"multimodulate", 32},    {"freecloud", 64},
      {"config", 1},       {"basicwater", 514},         {"multinormalwater", 516},
      {"multiadditivewater", 520}, {"multiattenuatewater", 528}, {"multimodulatewater", 544},
      {"additive", 256}};
  for (const Row& r : kModes)
    if (m == r.name) return r.flags;
  return kSkyModeUnknown;
}

const char* SkyDetail_Name(int32_t detail) {
  static const char* kNames[4] = {"low", "medium", "high", "amazing"};
  return kNames[std::clamp(detail, 0, 3)];
}

// Splits the text into tokens, then records where the fields of each fitting block start. Spaces
// inside a token are kept, since just tabs and line ends separate tokens; this is what lets "noise
// 2.5" be one field. A token starting with '#' is dropped.
void SkyDescription::Parse(std::string_view text, int32_t detail, const char* source) {
  entries.clear();
  tokens.clear();
  std::string lowered(text);
  for (char& ch : lowered) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  size_t p = 0;
  while (p < lowered.size()) {
    while (p < lowered.size() && (lowered[p] == '\t' || lowered[p] == '\n' || lowered[p] == '\r' ||
                                  lowered[p] == ' '))
      ++p;
    if (p >= lowered.size()) break;
    const size_t start = p;
    while (p < lowered.size() && lowered[p] != '\t' && lowered[p] != '\n' && lowered[p] != '\r') ++p;
    std::string t = lowered.substr(start, p - start);
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (!t.empty() && t[0] != '#') tokens.push_back(std::move(t));
  }
  const std::string name = SkyDetail_Name(detail);
  bool reported = false;
  const int32_t n = static_cast<int32_t>(tokens.size());
  // A block is a "begin" token, a header, a mode and then its fields. Nothing stores where the
  // fields end, so a level must read exactly as many as its mode has, or it runs on into the next
  // block.
  for (int32_t k = 0; k < n;) {
    if (tokens[static_cast<size_t>(k)].compare(0, 5, "begin") != 0) {
      ++k;
      continue;
    }
    const std::string& header = k + 1 < n ? tokens[static_cast<size_t>(k + 1)] : kEmpty;
    const std::string& mode = k + 2 < n ? tokens[static_cast<size_t>(k + 2)] : kEmpty;
    // A substring test, so one header can name several detail levels.
    const bool applies = header.find(name) != std::string::npos || header.find("all") != std::string::npos;
    if (applies) {
      if (static_cast<int32_t>(entries.size()) < kMaxEntries) {
        // The min keeps a block cut off by the end of the text at a valid position, from which the
        // cursor reads empty strings.
        entries.push_back({SkyMode_Flags(mode), std::min(k + 3, n)});
      } else if (!reported) {
        KILN_WARNING("SkyDescription_Read - %s: more than %d blocks apply; the first %d are used",
                     source, kMaxEntries, kMaxEntries);
        reported = true;
      }
    }
    // Steps over the header and mode of skipped blocks too; the search for the next "begin" then
    // passes over the fields.
    k += 3;
  }
}

const std::string& SkyDescription::Cursor::Next() {
  // Past the end the cursor stays put and gives "", so missing number fields read as 0 and missing
  // names as empty.
  if (at_ < 0 || at_ >= static_cast<int32_t>(d_->tokens.size())) return kEmpty;
  return d_->tokens[static_cast<size_t>(at_++)];
}

float SkyDescription::Cursor::Float() {
  const std::string& t = Next();
  const double v = std::atof(t.c_str());
  // The test is made on the float, since a value such as 1e39 is finite as a double but not as a
  // float. Text without a number gives 0 from atof with no warning.
  if (std::isfinite(static_cast<float>(v))) return static_cast<float>(v);
  KILN_WARNING("SkyDescription - \"%s\" is not a finite number; 0 is used", t.c_str());
  return 0.0f;
}

void SkyDescription_Read(SkyDescription* d, const char* skyName, int32_t detail) {
  std::vector<uint8_t> bytes;
  std::string path;
  // A missing file is not told to the hook; it parses as empty text and so gives no levels.
  const bool found = SkyFile_Load(skyName, "txt", &bytes, &path, false);
  d->Parse(found ? std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())
                 : std::string_view(),
           detail, path.c_str());
}

// ---- Noise and sources ------------------------------------------------------------------------

float SkyNoise(float x, float y, float z) {
  // Gradient noise: the eight corners of the unit cell around the point each get a hashed table
  // entry, whose slope and offset give a value, and the eight values are blended smoothly.
  const float* g = Noise_Floats();
  const uint16_t* perm = Noise_Permutation();
  constexpr int32_t kMask = kNoisePermutation - 1;
  // The shift makes coordinates above -10000 positive, so the truncation below acts as floor.
  // Floats near 10000 are about 0.001 apart, which limits how fine the fractions are.
  x += 10000.0f;
  y += 10000.0f;
  z += 10000.0f;
  const int32_t ix = static_cast<int32_t>(x), iy = static_cast<int32_t>(y), iz = static_cast<int32_t>(z);
  const float fx = x - static_cast<float>(ix), fy = y - static_cast<float>(iy),
              fz = z - static_cast<float>(iz);
  // The smooth curve has zero slope at 0 and 1, so cells join without creases; 0.25 becomes
  // 0.15625.
  const float sx = fx * fx * (3.0f - 2.0f * fx), sy = fy * fy * (3.0f - 2.0f * fy),
              sz = fz * fz * (3.0f - 2.0f * fz);
  float v[2][2][2];
  for (int a = 0; a < 2; ++a) {
    const uint32_t hx = perm[(ix + a) & kMask];
    for (int b = 0; b < 2; ++b) {
      const uint32_t hxy = perm[(static_cast<uint32_t>(iy + b) & kMask) ^ hx];
      for (int c = 0; c < 2; ++c) {
        // Hashes are chained x, y, z. The index goes up to 255 and three entries beyond it are
        // read, so the table needs at least 259 floats.
        const uint32_t k = perm[(static_cast<uint32_t>(iz + c) & kMask) ^ hxy] & 0xFFu;
        const float dx = fx - static_cast<float>(a), dy = fy - static_cast<float>(b),
                    dz = fz - static_cast<float>(c);
        v[a][b][c] = g[k + 1] * dx + g[k + 2] * dy + g[k + 3] * dz + 0.5f * g[k];
      }
    }
  }
  auto lerp = [](float p, float q, float t) { return p + (q - p) * t; };
  const float x00 = lerp(v[0][0][0], v[1][0][0], sx), x10 = lerp(v[0][1][0], v[1][1][0], sx);
  const float x01 = lerp(v[0][0][1], v[1][0][1], sx), x11 = lerp(v[0][1][1], v[1][1][1], sx);
  return lerp(lerp(x00, x10, sy), lerp(x01, x11, sy), sz);
}

SkyMapSource_Texture::SkyMapSource_Texture(SkyTextureTable* table, const std::string& name)
    : name_(name) {
  if (table == nullptr || name == "none") return;
  const int32_t e = table->Find(name.c_str());
  if (e >= 0) hasPixels_ = ReadArgb(table->GetShape(e), 16, 16, values_.data());
  // An unknown name or an unfit image ends as zeros: black with alpha 0.
  if (!hasPixels_) values_.fill(0);
}

SkyMapSource_Noise::SkyMapSource_Noise(const std::string& token) {
  // The number starts at the seventh character, so a separator is needed: "noise 2.5" gives 2.5,
  // while "noise2.5" would give 0.5.
  speed_ = token.size() > 6 ? static_cast<float>(std::atof(token.c_str() + 6)) : 0.0f;
  // A random start on the x axis gives two noise sources different patterns.
  offset_ = MATH_frand() * 100.0f;
  hasPixels_ = true;
  Fill(0.0f);
}

void SkyMapSource_Noise::Fill(float t) {
  int32_t k = 0;
  for (int32_t i = 0; i < 16; ++i)
    for (int32_t j = 0; j < 16; ++j, ++k) {
      // k runs on through all 256 pixels instead of restarting on each row, so the next row starts
      // 4.8 units further along x, besides its 0.3 step in y.
      const float n = SkyNoise((static_cast<float>(k) + offset_) * 0.3f, static_cast<float>(i) * 0.3f,
                               t * speed_);
      // Noise 0 becomes 127 and 0.5 becomes 178. The result sits in the low byte, where
      // SkyCloudMap::Blend looks for alpha.
      const int32_t v = static_cast<int32_t>((n * 0.8f + 1.0f) * 127.5f);
      values_[static_cast<size_t>(k)] = static_cast<uint32_t>(std::clamp(v, 0, 255));
    }
  ++fills_;
}

void SkyMapSource_Noise::Update(float t) {
  // t is the blend fraction handed down by SkyCloudMap::Blend, not a clock, so the pattern shifts
  // as the blend does. Slower sources keep the pattern made in the constructor.
  if (speed_ > 0.1f) Fill(t);
}

std::unique_ptr<SkyMapSource> SkyMapSource_FromAlphaToken(SkyTextureTable* table,
                                                          const std::string& token) {
  if (StartsWith(token, "noise")) return std::make_unique<SkyMapSource_Noise>(token);
  // Null tells the cloud map to take alpha from its colour images instead.
  if (token == "none" || token.empty()) return nullptr;
  return std::make_unique<SkyMapSource_Texture>(table, token);
}

// ---- Cloud map -------------------------------------------------------------------------------

SkyCloudMap::SkyCloudMap(SkyTextureTable* table, const std::string& mapA, const std::string& mapB,
                         std::unique_ptr<SkyMapSource> alphaA, std::unique_ptr<SkyMapSource> alphaB)
    : texA_(std::make_unique<SkyMapSource_Texture>(table, mapA)),
      alphaA_(std::move(alphaA)),
      alphaB_(std::move(alphaB)) {
  // Equal names leave texB_ null, which the other methods read as "one image, nothing to blend".
  if (mapB != mapA) texB_ = std::make_unique<SkyMapSource_Texture>(table, mapB);
  // A map with one image gets no other fill than this, since Blend returns early for it.
  output_ = texA_->Values();
}

void SkyCloudMap::Blend(float f) {
  if (alphaA_) alphaA_->Update(f);
  if (alphaB_) alphaB_->Update(f);
  if (!texB_) return;
  // Weights in 1/65536 units; f must lie in 0-1, as a negative weight would wrap to a huge
  // unsigned one. With f = 0.25 they are 16384 and 49152, so 200 in B and 100 in A mix to 125.
  const uint32_t a = Lround(f * 65536.0f), b = Lround((1.0f - f) * 65536.0f);
  const auto& A = texA_->Values();
  const auto& B = texB_->Values();
  for (size_t p = 0; p < output_.size(); ++p) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      // The products are 64-bit, and the cap at 255 covers weights whose rounding adds up to a
      // little over 65536.
      const uint64_t ch = (a * static_cast<uint64_t>((B[p] >> shift) & 0xFFu) +
                           b * static_cast<uint64_t>((A[p] >> shift) & 0xFFu)) >> 16;
      out |= static_cast<uint32_t>(std::min<uint64_t>(ch, 255)) << shift;
    }
    uint64_t alpha;
    // With two alpha sources their low bytes are mixed, with just alphaA_ it holds for both
    // states, and otherwise the top bytes of the colour images are mixed.
    if (alphaA_ && alphaB_) {
      alpha = (a * static_cast<uint64_t>(alphaB_->Values()[p] & 0xFFu) +
               b * static_cast<uint64_t>(alphaA_->Values()[p] & 0xFFu)) >> 16;
    } else if (alphaA_) {
      alpha = alphaA_->Values()[p] & 0xFFu;
    } else {
      alpha = (a * static_cast<uint64_t>(B[p] >> 24) + b * static_cast<uint64_t>(A[p] >> 24)) >> 16;
    }
    output_[p] = out | static_cast<uint32_t>(std::min<uint64_t>(alpha, 255)) << 24;
  }
}

bool SkyCloudMap::IsOpaque() const {
  auto opaque = [](const SkyMapSource_Texture& t) {
    if (!t.HasPixels()) return false;
    for (uint32_t v : t.Values())
      if ((v >> 24) != 0xFFu) return false;
    return true;
  };
  // With one image the alpha sources are never applied, so that image alone decides.
  if (!texB_) return opaque(*texA_);
  // An alpha source counts as not opaque without a look at its values, which noise can change
  // later.
  if (alphaA_) return false;
  return opaque(*texA_) && opaque(*texB_);
}

void SkyCloudMap::Update(float f, int32_t n) {
  // While sparks run the blend is frozen. Each update starts again from saved_, because sparks add
  // to output_ and would otherwise pile up from one update to the next.
  if (sparksActive_) {
    output_ = saved_;
    AnimateSparks(n);
    return;
  }
  SkyFlash* flash = SkyFlash_Get();
  if (flash == nullptr || !flash->Active()) {
    Blend(f);
    return;
  }
  // This update just sets the sparks up and keeps the last blended map; the first pixels brighten
  // on a later update.
  StartSparks();
}

// Needs an active flash, which Update has checked, and an output_ still free of sparks, since it
// becomes the copy put back at the end.
void SkyCloudMap::StartSparks() {
  float x = 0, y = 0;
  const SkyFlashShape* shape = nullptr;
  SkyFlash_Get()->Current(&x, &y, &shape, &flashLevel_);
  cellX_ = std::clamp(static_cast<int32_t>(x), 0, 15);
  cellY_ = std::clamp(static_cast<int32_t>(y), 0, 15);
  saved_ = output_;
  remaining_ = shape->duration;
  sparkCount_ = std::clamp(shape->sparks, 0, kSparks);
  perTick_ = shape->perTick;
  for (Spark& s : sparks_) {
    const float r1 = MATH_frand(), r2 = MATH_frand();
    const float p = r1 * static_cast<float>(shape->peak);
    s.peak = static_cast<int32_t>(std::lround(p));
    // The step carries a spark to its peak and back in a random part of the flash: peak 100, r2 =
    // 0.5, duration 20 and rate 1 give 200 / 10 = 20 a step. The divisor is at least 2 and the
    // step at least 1, so a spark cannot stand still.
    s.step = static_cast<int32_t>(std::lround(
        std::max(p * 2.0f / std::max(r2 * static_cast<float>(remaining_) * shape->rate, 2.0f), 1.0f)));
    s.caps[0] = s.caps[1] = s.caps[2] = 255;
    // A negative brightness marks a spark as idle. A fading spark that drops below 0 gets the same
    // mark and can start again on another pixel.
    s.brightness = -1;
    s.pixel = -1;
  }
  sparksActive_ = true;
}

void SkyCloudMap::AnimateSparks(int32_t n) {
  // Counts updates, not ticks: n has no part in it.
  --remaining_;
  const SkyLightMap* light = SkyLightMap_Get();
  const int8_t* offsets = SparkOffsets(flashLevel_);
  int32_t started = 0, finished = 0;
  for (int32_t k = 0; k < sparkCount_; ++k) {
    Spark& s = sparks_[static_cast<size_t>(k)];
    // When the time is up even lit sparks end at once, so `finished` reaches sparkCount_ in this
    // update.
    if (remaining_ <= 0) {
      s.brightness = 0;
      ++finished;
      continue;
    }
    if (s.brightness >= 0) {
      // At the peak the step turns negative. With peak 100 and step 20 the brightness goes 20, 40
      // ... 100, 80 and on down.
      if (s.brightness >= s.peak) s.step = -std::abs(s.step);
      s.brightness += s.step;
      if (s.brightness >= 0 && s.pixel >= 0) {
        uint32_t& px = output_[static_cast<size_t>(s.pixel)];
        uint32_t out = px & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
          const int shift = 16 - 8 * c;
          const int64_t v = static_cast<int64_t>((px >> shift) & 0xFFu) +
                            static_cast<int64_t>(n) * s.brightness;
          // The caps hold each channel at the light map's colour for this offset, or at 255 when
          // there is no light map.
          out |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, std::min(s.caps[c], 255))) << shift;
        }
        px = out;
      }
      continue;
    }
    // Limits new sparks to perTick_ for each elapsed tick, so a flash builds up instead of
    // lighting at once.
    if (started < n * perTick_) {
      int32_t dx = 0, dy = 0;
      // Draws again while the offset falls off the 16 x 16 map. After 64 misses it is 0, 0: the
      // flash cell itself, which StartSparks clamped into the map.
      for (int tries = 0; tries < 64; ++tries) {
        dx = offsets[MATH_rand() & 31];
        dy = offsets[MATH_rand() & 31];
        if (cellX_ + dx >= 0 && cellX_ + dx <= 15 && cellY_ + dy >= 0 && cellY_ + dy <= 15) break;
        dx = dy = 0;
      }
      if (light != nullptr) {
        const auto& e = light->At(dx, dy);
        s.caps[0] = e[1];
        s.caps[1] = e[2];
        s.caps[2] = e[3];
      }
      s.pixel = (cellY_ + dy) * 16 + (cellX_ + dx);
      s.brightness = 0;
      s.step = std::abs(s.step);
      ++started;
    } else {
      // An idle spark with no start left counts as finished. The flash therefore also ends early
      // when no spark is lit and none may start.
      ++finished;
    }
  }
  // Done: the map as it was before the flash (a map whose two states are
  // one image is never blended again, so it must not keep the sparks).
  if (finished >= sparkCount_) {
    sparksActive_ = false;
    output_ = saved_;
  }
}

// ---- Scrollers ------------------------------------------------------------------------------

Scroller_BasicSky::Scroller_BasicSky(const SkyScrollParams& p) {
  SkyQuadIndex_Build(indices_.data());
  // One layer is kept even for an empty list, so UV data exists for layer 0.
  layers_.resize(std::clamp<size_t>(p.layers.size(), 1, 3));
  for (size_t k = 0; k < layers_.size() && k < p.layers.size(); ++k) {
    Layer& l = layers_[k];
    const SkyScrollLayerParams& q = p.layers[k];
    for (int s = 0; s < 2; ++s) {
      // Tiling is the number of grid quads per texture repeat: 5 gives a step of 0.2, three
      // repeats across the 15 quads. Zero would divide, so it becomes a step of 1.
      l.uStep[s] = q.uTiling[s] != 0.0f ? 1.0f / q.uTiling[s] : 1.0f;
      l.vStep[s] = q.vTiling[s] != 0.0f ? 1.0f / q.vTiling[s] : 1.0f;
      WindVelocity(q.windSpeed[s], q.windDir[s], l.velocity[s]);
    }
    // Decided once from both states: a layer calm in the first state still scrolls if the second
    // has wind.
    l.scrolls = q.windSpeed[0] > 0.25f || q.windSpeed[1] > 0.25f;
    l.curUStep = l.uStep[0];
    l.curVStep = l.vStep[0];
    l.curVel[0] = l.velocity[0][0];
    l.curVel[1] = l.velocity[0][1];
  }
  for (int s = 0; s < 2; ++s) {
    parallax_[s] = p.parallax[s] != 0.0f ? 1.0f / p.parallax[s] : 0.0f;
    turbSpeed_[s] = p.turbSpeed[s] / 180.0f;
    turbAmp_[s] = p.turbAmp[s];
  }
  cameraRelative_ = p.parallax[0] > 1.0f || p.parallax[1] > 1.0f;
  turbulence_ = p.turbSpeed[0] > 0.01f || p.turbSpeed[1] > 0.01f;
  curParallax_ = parallax_[0];
  curTurbSpeed_ = turbSpeed_[0];
  curTurbAmp_ = turbAmp_[0];
  // NextRandom reads from this pool, so it has to be filled before the loop below.
  DrawRandoms();
  for (Layer& l : layers_)
    for (size_t i = 0; i < l.pert.size(); ++i) {
      l.pert[i] = NextRandom() * 2.0f * curTurbAmp_ - curTurbAmp_;
      l.target[i] = l.pert[i];
    }
  // Makes the coordinates valid before the first Update, as the dome level takes them right after
  // construction.
  Turbulence(1);
  Rebuild();
}

void Scroller_BasicSky::DrawRandoms() {
  for (float& r : randoms_) r = MATH_frand();
}

float Scroller_BasicSky::NextRandom() {
  // Walks a ring of 12 numbers, so values repeat every 12 calls until DrawRandoms refills it.
  randomIndex_ = (randomIndex_ + 1) % 12;
  return randoms_[randomIndex_];
}

// Lets every texture coordinate wander: a random target within +-amp is drawn now and then, and
// the velocity is nudged toward it, never set to reach it, which gives a soft swing around the
// target.
void Scroller_BasicSky::Turbulence(int32_t n) {
  DrawRandoms();
  const int32_t before = clock_;
  clock_ += n;
  // Comparing quotients catches the crossing of a multiple of 32 for any n: 30 + 4 = 34 goes from
  // 0 to 1.
  const bool retarget = before / 32 != clock_ / 32;
  const bool steer = before / 4 != clock_ / 4;
  const float speed = curTurbSpeed_, amp = curTurbAmp_;
  const float c = static_cast<float>(n) * 4.0f * static_cast<float>(n) * speed / 30.0f;
  for (Layer& l : layers_)
    for (size_t i = 0; i < l.pert.size(); ++i) {
      if (retarget) l.target[i] = NextRandom() * 2.0f * amp - amp;
      if (steer) {
        l.vel[i] += l.pert[i] < l.target[i] ? c : -c;
        // The speed limit stops the nudges from adding up without bound while the target stays on
        // one side.
        l.vel[i] = std::clamp(l.vel[i], -std::fabs(speed), std::fabs(speed));
      }
      l.pert[i] += static_cast<float>(n) * l.vel[i];
    }
}

void Scroller_BasicSky::Update(const float o[2], float f, int32_t n) {
  bool moved = false;
  curParallax_ = Mix(parallax_, f);
  curTurbSpeed_ = Mix(turbSpeed_, f);
  curTurbAmp_ = Mix(turbAmp_, f);
  for (Layer& l : layers_) {
    l.curUStep = Mix(l.uStep, f);
    l.curVStep = Mix(l.vStep, f);
    l.curVel[0] = (1.0f - f) * l.velocity[0][0] + f * l.velocity[1][0];
    l.curVel[1] = (1.0f - f) * l.velocity[0][1] + f * l.velocity[1][1];
    if (l.scrolls) {
      // Whole texture repeats look the same, so the offset is wrapped to 0-1 and keeps its
      // precision however long the sky runs.
      l.offset[0] = Wrap01(l.offset[0] + static_cast<float>(n) * l.curVel[0]);
      l.offset[1] = Wrap01(l.offset[1] + static_cast<float>(n) * l.curVel[1]);
      moved = true;
    }
    if (cameraRelative_) {
      // The camera shift is scaled by the same step as the tiling, so it is a distance in grid
      // quads. u runs against the first axis, hence the minus sign on cam[0].
      const float b = o[0] * curParallax_ * l.curUStep;
      const float d = o[1] * curParallax_ * l.curVStep;
      l.cam[0] = -(b - std::floor(b));
      l.cam[1] = d - std::floor(d);
      moved = true;
    }
  }
  if (turbulence_) {
    Turbulence(n);
    moved = true;
  }
  if (moved) Rebuild();
}

// Coordinates are rebuilt from their parts instead of being added to, so rounding errors do not
// collect in uv.
void Scroller_BasicSky::Rebuild() {
  for (Layer& l : layers_)
    for (int32_t row = 0; row < kPoints; ++row)
      for (int32_t col = 0; col < kPoints; ++col) {
        const size_t i = static_cast<size_t>(row * kPoints + col) * 2u;
        l.uv[i] = static_cast<float>(col) * l.curUStep + l.pert[i] + l.offset[0] + l.cam[0];
        l.uv[i + 1] = static_cast<float>(row) * l.curVStep + l.pert[i + 1] + l.offset[1] + l.cam[1];
      }
}

Scroller_FreeClouds::Scroller_FreeClouds(const Kind& k, int32_t x, int32_t y)
    : x_(x), y_(y), sx_(std::clamp(k.stepX, 1, kMaxSteps)), sy_(std::clamp(k.stepY, 1, kMaxSteps)) {
  // A patch is 2 x 2 cells and its fraction is kept between -1 and 0. At 0 the texture's 0-1
  // square covers the first cell, at -0.95 almost the second. Patches on the high side thus start
  // with the cloud in the outer cell, so one spawned at that edge drifts in.
  fx_ = x > 7 ? -0.95f : 0.0f;
  fy_ = y > 7 ? -0.95f : 0.0f;
  for (int s = 0; s < 2; ++s) {
    invScale_[s] = k.scale[s] != 0.0f ? 1.0f / k.scale[s] : 0.0f;
    WindVelocity(k.windSpeed[s], k.windDir[s], velocity_[s]);
  }
  // Either state is enough to turn wind or camera motion on.
  wind_ = !(k.windSpeed[0] < 1.0f && k.windSpeed[1] < 1.0f);
  camera_ = !(k.scale[0] < 1.0f && k.scale[1] < 1.0f);
  Rebuild();
}

void Scroller_FreeClouds::Update(const float o[2], float f, int32_t n) {
  const float inv = Mix(invScale_, f);
  const float vx = (1.0f - f) * velocity_[0][0] + f * velocity_[1][0];
  const float vy = (1.0f - f) * velocity_[0][1] + f * velocity_[1][1];
  if (camera_) {
    // A last position of 0, 0 stands for "none yet": the first update just records the place, so
    // the patch does not jump by the whole camera position.
    if (last_[0] != 0.0f || last_[1] != 0.0f) {
      fx_ += (o[0] - last_[0]) * inv;
      fy_ += (o[1] - last_[1]) * inv;
    }
    last_[0] = o[0];
    last_[1] = o[1];
  }
  if (wind_) {
    fx_ += static_cast<float>(n) * vx;
    fy_ += static_cast<float>(n) * vy;
  }
  if (!camera_ && !wind_) return;
  // Moves the patch one cell and takes the same amount off the fraction, so the picture stays
  // where it is: at fx_ = 0.1 a point in column 0 becomes column 1 with fraction -0.9, and its u
  // is 0.1 both times.
  if (fx_ > 0.0f) {
    x_ -= sx_;
    fx_ -= 1.0f;
  } else if (fx_ < -1.0f) {
    x_ += sx_;
    fx_ += 1.0f;
  }
  if (fy_ > 0.0f) {
    y_ -= sy_;
    fy_ -= 1.0f;
  } else if (fy_ < -1.0f) {
    y_ += sy_;
    fy_ += 1.0f;
  }
  // Far outside the grid a patch has left for good; keep its cell bounded.
  x_ = std::clamp(x_, -64, 64);
  y_ = std::clamp(y_, -64, 64);
  Rebuild();
}

void Scroller_FreeClouds::Rebuild() {
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t col = 0; col < 3; ++col) {
      uv_[static_cast<size_t>(row * 3 + col) * 2] = static_cast<float>(col) + fx_;
      uv_[static_cast<size_t>(row * 3 + col) * 2 + 1] = static_cast<float>(row) + fy_;
    }
  // Stays true when none of the four cells lies wholly on the dome; SkyLevel_FreeClouds::Update
  // then frees the patch.
  left_ = true;
  for (int32_t qr = 0; qr < 2; ++qr)
    for (int32_t qc = 0; qc < 2; ++qc) {
      const int32_t x = x_ + qc * sx_, y = y_ + qr * sy_;
      uint8_t* q = &indices_[static_cast<size_t>(qr * 2 + qc) * 4];
      if (x >= 0 && y >= 0 && x + sx_ <= kGrid && y + sy_ <= kGrid) {
        // Grid points are 16 to a row, and the bounds test above keeps the largest index at 16 *
        // 15 + 15 = 255, which still fits a byte.
        q[0] = static_cast<uint8_t>(16 * y + x);
        q[1] = static_cast<uint8_t>(16 * y + x + sx_);
        q[2] = static_cast<uint8_t>(16 * (y + sy_) + x + sx_);
        q[3] = static_cast<uint8_t>(16 * (y + sy_) + x);
        left_ = false;
      } else {
        // Four equal indices make a quad without area, so a patch always passes 16 indices and a
        // cell off the grid draws nothing.
        q[0] = q[1] = q[2] = q[3] = 0;
      }
    }
}

// ---- Geometry -------------------------------------------------------------------------------

void SkyDomeGrid_Build(const SkyConfig& c, bool water, float out[256 * 4]) {
  const float size = c.F(water ? kSkyWWaterSize : kSkyWDomeSize);
  const float curvature = c.F(water ? kSkyWWaterCurvature : kSkyWDomeCurvature);
  const float height = c.F(water ? kSkyWWaterHeight : kSkyWDomeHeight);
  const float rotation = c.F(water ? kSkyWWaterRotation : kSkyWDomeRotation);
  // Water has no scale word in the block, so its scale is fixed at 1.
  const float scale = water ? 1.0f : c.F(kSkyWDomeScale);
  const float s = size / static_cast<float>(kGrid);
  for (int32_t i = 0; i < kPoints; ++i)
    for (int32_t j = 0; j < kPoints; ++j) {
      // u falls with the column and v rises with the row: for size 300 the step is 20, u goes from
      // 150 to -150 and v from -150 to 150.
      const float u = static_cast<float>(kGrid) * s / 2.0f - static_cast<float>(j) * s;
      const float v = -static_cast<float>(kGrid) * s / 2.0f + static_cast<float>(i) * s;
      SkyDome_Point(u, v, rotation, height, curvature, scale, out + (i * kPoints + j) * 4);
    }
}

// Writes the quads tile by tile, not row by row, so tile t is the run of 100 indices at t * 100
// and can be drawn alone. Tile 4 starts with the quad 85, 86, 102, 101.
void SkyQuadIndex_Build(uint8_t out[900]) {
  int32_t k = 0;
  for (int32_t tr = 0; tr < 3; ++tr)
    for (int32_t tc = 0; tc < 3; ++tc)
      for (int32_t r = tr * kTileQuads; r < (tr + 1) * kTileQuads; ++r)
        for (int32_t c = tc * kTileQuads; c < (tc + 1) * kTileQuads; ++c) {
          out[k++] = static_cast<uint8_t>(r * 16 + c);
          out[k++] = static_cast<uint8_t>(r * 16 + c + 1);
          out[k++] = static_cast<uint8_t>((r + 1) * 16 + c + 1);
          out[k++] = static_cast<uint8_t>((r + 1) * 16 + c);
        }
}

// ---- Dome levels ----------------------------------------------------------------------------

SkyLevel_Dome::SkyLevel_Dome(const SkyDescription& d, const SkyDescEntry& e,
                             const SkyLevelContext& ctx)
    : SkyLevel_Base(e.flags), ctx_(ctx), water_((e.flags & kSkyModeWater) != 0),
      multi_((e.flags & 0x3C) != 0) {
  SkyDescription::Cursor c(&d, e.firstToken);
  name_ = c.Next();
  // Any name that begins with "no" sets the flag.
  if (StartsWith(name_, "no")) flags_ |= SkyManager::kLevelFlagBeforeSun;
  SkyScrollParams p;
  if (!multi_) {
    std::string maps[2], alpha[2], texture;
    ReadBasic(c, &p, maps, alpha, &texture);
    maps_.push_back(std::make_unique<SkyCloudMap>(
        ctx.textures, maps[0], maps[1], SkyMapSource_FromAlphaToken(ctx.textures, alpha[0]),
        SkyMapSource_FromAlphaToken(ctx.textures, alpha[1])));
    Pass pass;
    bool converts = false;
    if (texture == "flat") {
      pass.states[1] = 0;
    } else {
      pass.texture = TableTexture(ctx.textures, texture, &converts);
      if (maps_[0]->IsOpaque() && converts) pass.states[1] = 0;
    }
    passes_.push_back(pass);
  } else {
    const int32_t blendMode = (e.flags & 4) ? 0 : (e.flags & 8) ? 1 : (e.flags & 16) ? 2 : 3;
    std::string maps[2][3];
    p.layers.resize(3);
    // Each state is 18 tokens in this order, and the three texture names follow after both states.
    // The reads may not be moved or skipped.
    for (int s = 0; s < 2; ++s) {
      for (int k = 0; k < 3; ++k) maps[s][k] = c.Next();
      for (int k = 0; k < 3; ++k) p.layers[static_cast<size_t>(k)].uTiling[s] = c.Float();
      for (int k = 0; k < 3; ++k) p.layers[static_cast<size_t>(k)].vTiling[s] = c.Float();
      p.parallax[s] = c.Float();
      for (int k = 0; k < 3; ++k) p.layers[static_cast<size_t>(k)].windSpeed[s] = c.Float();
      for (int k = 0; k < 3; ++k) p.layers[static_cast<size_t>(k)].windDir[s] = c.Float();
      p.turbSpeed[s] = c.Float();
      p.turbAmp[s] = c.Float();
    }
    // The first "none" among the first state's maps ends the list: "a", "none", "c" gives one map.
    int32_t k = 0;
    while (k < 3 && maps[0][k] != "none") ++k;
    for (int32_t i = 0; i < k; ++i)
      maps_.push_back(std::make_unique<SkyCloudMap>(ctx.textures, maps[0][i], maps[1][i], nullptr,
                                                    nullptr));
    std::vector<SkyScrollLayerParams> used;
    for (int t = 0; t < 3; ++t) {
      const std::string texture = c.Next();
      if (texture == "none" || texture.empty()) continue;
      // A pass needs its own cloud map: passes past the colour maps are not made.
      const int32_t j = static_cast<int32_t>(passes_.size());
      if (j >= k) continue;
      Pass pass;
      pass.states[2] = blendMode;
      pass.map = j;
      bool converts = false;
      if (texture == "flat") {
        pass.states[1] = 0;
      } else {
        pass.texture = TableTexture(ctx.textures, texture, &converts);
        if (maps_[static_cast<size_t>(j)]->IsOpaque() && converts) pass.states[1] = 0;
      }
      passes_.push_back(pass);
      used.push_back(p.layers[static_cast<size_t>(j)]);
    }
    // The scroller still needs a layer when no pass was made; BuildBatch then makes no batch and
    // Draw does nothing.
    if (used.empty()) used.push_back(SkyScrollLayerParams{});
    p.layers = used;
  }
  scroller_ = std::make_unique<Scroller_BasicSky>(p);
  mixLimit_ = multi_ ? 0.4f : 0.5f;
  centreLimit_ = multi_ ? 0.35f : 0.4f;
  // BuildBatch hands over the grid, indices, scroller coordinates and map output, so all four must
  // be ready before it.
  SkyQuadIndex_Build(quads_);
  Rebuild();
  BuildBatch();
}

SkyLevel_Dome::~SkyLevel_Dome() = default;

void SkyLevel_Dome::ReadBasic(SkyDescription::Cursor& c, SkyScrollParams* p, std::string maps[2],
                              std::string alpha[2], std::string* texture) {
  p->layers.resize(1);
  SkyScrollLayerParams& l = p->layers[0];
  for (int s = 0; s < 2; ++s) {
    maps[s] = c.Next();
    alpha[s] = c.Next();
    const std::string t = c.Next();
    // The second state's texture token is read and dropped; it has to be consumed to keep the
    // later fields in place.
    if (s == 0) *texture = t;
    l.uTiling[s] = c.Float();
    l.vTiling[s] = c.Float();
    p->parallax[s] = c.Float();
    l.windSpeed[s] = c.Float();
    l.windDir[s] = c.Float();
    p->turbSpeed[s] = c.Float();
    p->turbAmp[s] = c.Float();
  }
}

void SkyLevel_Dome::BuildBatch() {
  if (passes_.empty()) return;
  batch_ = RenderBatch::InitTwoTexture(0, kPrimitiveQuads, static_cast<int32_t>(passes_.size()),
                                       grid_, quads_, 256, kTileIndices);
  for (size_t j = 0; j < passes_.size(); ++j) {
    Pass& pass = passes_[j];
    batch_->SetupTwoTexturePass(static_cast<int32_t>(j), pass.texture,
                                scroller_->UV(static_cast<int32_t>(j)), pass.states, quads_,
                                kTileIndices, maps_[static_cast<size_t>(pass.map)]->Output(), quads_,
                                kTileIndices, 0);
  }
}

// Reads the configuration again through ctx_, so the block must live as long as the level.
void SkyLevel_Dome::Rebuild() { SkyDomeGrid_Build(*ctx_.config, water_, grid_); }

void SkyLevel_Dome::Update(const float dome[2], const float water[2], float blend, int32_t ticks) {
  for (auto& m : maps_) m->Update(blend, ticks);
  scroller_->Update(water_ ? water : dome, blend, ticks);
}

// Steep views show every tile. Otherwise a tile counts when one of eight points on its border lies
// inside the wedge that Draw put in planes_. planes_ is not set for steep views, so the first test
// must stay the same as the one in Draw.
bool SkyLevel_Dome::TileVisible(int32_t t, float g) const {
  const float a = multi_ ? std::fabs(g) : g;
  if (a >= mixLimit_) return true;
  if (t == 4 && a > centreLimit_) return true;
  // Corners and edge midpoints in the plane (a dome point's plane position
  // is linear in the grid, so a midpoint is the mean of its corners).
  const int32_t r0 = (t / 3) * kTileQuads, c0 = (t % 3) * kTileQuads;
  const int32_t r1 = r0 + kTileQuads, c1 = c0 + kTileQuads;
  const int32_t pairs[8][4] = {{r0, c0, r0, c0}, {r0, c1, r0, c1}, {r1, c0, r1, c0}, {r1, c1, r1, c1},
                               {r0, c0, r0, c1}, {r0, c0, r1, c0}, {r1, c0, r1, c1}, {r0, c1, r1, c1}};
  for (const auto& q : pairs) {
    const float* p = grid_ + (q[0] * kPoints + q[1]) * 4;
    const float* s = grid_ + (q[2] * kPoints + q[3]) * 4;
    const float x = (p[0] + s[0]) * 0.5f, z = (p[2] + s[2]) * 0.5f;
    // A point is in view when it is behind both normals. For a forward vector of zero length the
    // normals are zero too, and every tile passes.
    if (x * planes_[0] + z * planes_[1] <= 0.0f && x * planes_[2] + z * planes_[3] <= 0.0f) return true;
  }
  return false;
}

void SkyLevel_Dome::Draw(GameRenderView* view, const float d[3], float) {
  tilesDrawn_ = 0;
  if (!batch_) return;
  const float g = view ? view->matrix.b[7] : d[1];
  const float a = multi_ ? std::fabs(g) : g;
  if (a < mixLimit_) {
    const float fov = view ? view->fov : 45.0f;
    // A quarter turn is added because these are normals, not edges: fov 45 gives 0.125 + 0.25 =
    // 0.375 turns, normals at +-135 degrees and so a wedge of 45 degrees to each side. The lower
    // limit makes that at least 37.5 degrees.
    const float half = (std::max(fov / 360.0f, 0.104166664f) + 0.25f) * kTurn;
    float fx = d[0], fz = d[2];
    const float len = std::sqrt(fx * fx + fz * fz);
    if (len > 0.0f) {
      fx /= len;
      fz /= len;
    }
    // Normals of the two side half-planes: forward turned by +-half.
    planes_[0] = fx * std::cos(half) + fz * std::sin(half);
    planes_[1] = -fx * std::sin(half) + fz * std::cos(half);
    planes_[2] = fx * std::cos(half) - fz * std::sin(half);
    planes_[3] = fx * std::sin(half) + fz * std::cos(half);
  }
  // Untextured passes over cloud maps whose every vertex is at least half
  // opaque can never fail the sky's alpha test: drawn without it (the same
  // pixels), the driver keeps to its plain colour loops.
  bool alphaTest = false;
  for (const Pass& pass : passes_) {
    if (pass.texture != nullptr) alphaTest = true;
    const uint32_t* colours = maps_[static_cast<size_t>(pass.map)]->Output();
    for (int32_t k = 0; k < 256 && !alphaTest; ++k) alphaTest = (colours[k] >> 24) < 0x80u;
  }
  if (!alphaTest) QUARRY_setstate(SkyManager::kStateAlphaRef, 0);
  for (int32_t t = 0; t < 9; ++t) {
    if (!TileVisible(t, g)) continue;
    uint8_t* idx = quads_ + t * kTileIndices;
    // Positions, texture coordinates and cloud colours are indexed separately, so all of these
    // must move to the same tile before the draw.
    batch_->SetSecondStream(idx, kTileIndices);
    for (int32_t j = 0; j < static_cast<int32_t>(passes_.size()); ++j) {
      batch_->SetPassExtraA(j, idx, kTileIndices);
      batch_->SetPassExtraB(j, idx, kTileIndices);
    }
    batch_->Draw(kTileIndices);
    ++tilesDrawn_;
  }
  // Puts the state back for whatever is drawn next.
  if (!alphaTest) QUARRY_setstate(SkyManager::kStateAlphaRef, SkyManager::kAlphaRef);
}

// ---- Free clouds ----------------------------------------------------------------------------

SkyLevel_FreeClouds::SkyLevel_FreeClouds(const SkyDescription& d, const SkyDescEntry& e,
                                         const SkyLevelContext& ctx)
    : SkyLevel_Base(e.flags), ctx_(ctx) {
  SkyDescription::Cursor c(&d, e.firstToken);
  std::string maps[2], alpha[2];
  float scale[2], speed[2];
  // Eight tokens per state, then three groups of texture and two steps.
  for (int s = 0; s < 2; ++s) {
    maps[s] = c.Next();
    alpha[s] = c.Next();
    scale[s] = c.Float();
    speed[s] = c.Float();
    windDir_[s] = c.Float();
    for (int k = 0; k < 3; ++k) rate_[s][k] = c.Float();
  }
  map_ = std::make_unique<SkyCloudMap>(ctx.textures, maps[0], maps[1],
                                       SkyMapSource_FromAlphaToken(ctx.textures, alpha[0]),
                                       SkyMapSource_FromAlphaToken(ctx.textures, alpha[1]));
  if (map_->IsOpaque()) states_[1] = 0;
  SkyDomeGrid_Build(*ctx.config, false, grid_);
  // Indices into the patch's own 3 x 3 coordinates, starting 0, 1, 4, 3, in the same cell order as
  // Scroller_FreeClouds::Rebuild writes its grid indices.
  for (int32_t r = 0, k = 0; r < 2; ++r)
    for (int32_t col = 0; col < 2; ++col) {
      quads_[k++] = static_cast<uint8_t>(r * 3 + col);
      quads_[k++] = static_cast<uint8_t>(r * 3 + col + 1);
      quads_[k++] = static_cast<uint8_t>((r + 1) * 3 + col + 1);
      quads_[k++] = static_cast<uint8_t>((r + 1) * 3 + col);
    }
  // Kinds without a texture take no part: the textured ones are gathered first.
  float rates[2][3] = {};
  for (int32_t k = 0; k < 3; ++k) {
    const std::string texture = c.Next();
    // Read before the "none" test so that a skipped kind still consumes its tokens.
    const int32_t sx = c.Int(), sy = c.Int();
    if (texture == "none" || texture.empty()) continue;
    bool converts = false;
    Texture* tex = TableTexture(ctx.textures, texture, &converts);
    Scroller_FreeClouds::Kind& kind = kind_[kinds_];
    for (int s = 0; s < 2; ++s) {
      kind.scale[s] = scale[s];
      kind.windSpeed[s] = speed[s];
      kind.windDir[s] = windDir_[s];
      // The rates move along with the kinds: without this a rate would belong to the wrong kind
      // once one before it was skipped.
      rates[s][kinds_] = rate_[s][k];
    }
    kind.stepX = std::clamp(sx, 1, kMaxSteps);
    kind.stepY = std::clamp(sy, 1, kMaxSteps);
    batch_[kinds_] = RenderBatch::InitTwoTexture(0, kPrimitiveQuads, 1, grid_, nullptr, 256, 16);
    batch_[kinds_]->SetupTwoTexturePass(0, tex, nullptr, states_, quads_, 16, map_->Output(),
                                        nullptr, 16, 0);
    ++kinds_;
  }
  std::memcpy(rate_, rates, sizeof rate_);
  float sum = 0;
  for (int32_t k = 0; k < kinds_; ++k) sum += rate_[0][k];
  int32_t made = 0;
  for (int32_t k = 0; k < kinds_ && sum > 0.0f; ++k) {
    // Shares about 15 starting patches out by the first state's rates; the parts are cut to whole
    // numbers, so rates 2, 1, 1 give 7, 3 and 3. A sum of 0 starts with none.
    const int32_t want = static_cast<int32_t>(rate_[0][k] / sum * 15.0f);
    for (int32_t i = 0; i < want && made < kSlots; ++i) {
      const int32_t x = static_cast<int32_t>(MATH_frand() * 16.0f);
      const int32_t y = static_cast<int32_t>(MATH_frand() * 16.0f);
      slots_[made] = std::make_unique<Scroller_FreeClouds>(kind_[k], x, y);
      slotKind_[made] = k;
      ++made;
    }
  }
}

SkyLevel_FreeClouds::~SkyLevel_FreeClouds() = default;

int32_t SkyLevel_FreeClouds::Patches() const {
  int32_t n = 0;
  for (const auto& s : slots_) n += s ? 1 : 0;
  return n;
}

void SkyLevel_FreeClouds::Rebuild() { SkyDomeGrid_Build(*ctx_.config, false, grid_); }

void SkyLevel_FreeClouds::Spawn(int32_t k, float f) {
  const Scroller_FreeClouds::Kind& kind = kind_[k];
  // Picks the edge the wind blows in from. Direction 90 gives e = 1.5 and a start at x = -sx, and
  // the negative u velocity from WindVelocity then carries the patch toward higher x.
  const float e = (Mix(windDir_, f) + 45.0f) / 90.0f;
  const float r = MATH_frand();
  const int32_t sx = kind.stepX, sy = kind.stepY;
  int32_t x, y;
  if (e < 1.0f) {
    // Along the edge the start is random but on the grid: with sx = 5 it is 0 to 10.
    x = static_cast<int32_t>(static_cast<float>(kGrid - sx + 1) * r);
    y = kGrid - sy;
  } else if (e < 2.0f) {
    x = -sx;
    y = static_cast<int32_t>(static_cast<float>(kGrid - sy + 1) * r);
  } else if (e < 3.0f) {
    x = static_cast<int32_t>(static_cast<float>(kGrid - sx + 1) * r);
    y = -sy;
  } else {
    x = kGrid - sx;
    y = static_cast<int32_t>(static_cast<float>(kGrid - sy + 1) * r);
  }
  // Takes the first free slot; Update calls this just when there is one.
  for (int32_t s = 0; s < kSlots; ++s)
    if (!slots_[s]) {
      slots_[s] = std::make_unique<Scroller_FreeClouds>(kind, x, y);
      slotKind_[s] = k;
      return;
    }
}

void SkyLevel_FreeClouds::Update(const float dome[2], const float[2], float f, int32_t n) {
  map_->Update(f, n);
  for (auto& s : slots_) {
    if (!s) continue;
    s->Update(dome, f, n);
    // Freed before the spawn loop, so a slot emptied now can be filled in the same update.
    if (s->Left()) s.reset();
  }
  for (int32_t k = 0; k < kinds_; ++k) {
    const float rate = ((1.0f - f) * rate_[0][k] + f * rate_[1][k]) * kRateScale;
    // A chance per update that grows with the elapsed ticks: rate 50 is 0.01 a tick, so two ticks
    // give 2 in 100.
    if (Patches() < kSlots && MATH_frand() < static_cast<float>(n) * rate) Spawn(k, f);
  }
}

void SkyLevel_FreeClouds::Draw(GameRenderView*, const float[3], float) {
  tilesDrawn_ = 0;
  for (int32_t s = 0; s < kSlots; ++s) {
    if (!slots_[s]) continue;
    RenderBatch* b = batch_[slotKind_[s]].get();
    if (b == nullptr) continue;
    // Patches of one kind share a batch, so coordinates and indices are set again before each
    // draw. The coordinate indices stay the constructor's quads_, as they count the nine patch
    // points and not the grid.
    b->SetPassUV(0, slots_[s]->UV());
    b->SetSecondStream(slots_[s]->Indices(), 16);
    b->SetPassExtraB(0, slots_[s]->Indices(), 16);
    b->Draw(16);
    ++tilesDrawn_;
  }
}

// ---- Horizon ----------------------------------------------------------------------------------

SkyHorizon::SkyHorizon(const SkyLevelContext& ctx)
    : SkyLevel_Base(SkyManager::kLevelFlagHorizon), ctx_(ctx) {
  SkyTextureTable* t = ctx.textures;
  if (t == nullptr) return;
  const int32_t hz = t->Find("hzcl");
  char name[8];
  std::snprintf(name, sizeof name, "hor%d", std::clamp(ctx.detail, 0, 3));
  int32_t band = t->Find(name);
  if (band < 0) band = t->Find("horz");
  // Without the 16 x 2 colour image or a band texture batch_ stays null, and Draw then shows no
  // horizon.
  if (hz < 0 || band < 0 || !ReadArgb(t->GetShape(hz), 16, 2, hzcl_)) return;
  Rebuild();
  batch_ = std::make_unique<RenderBatch>(0, kPrimitiveQuads, 1, pos_.data(), 128);
  batch_->SetupPass(0, t->GetTexture(band), uv_.data(), states_, colours_.data(), 1);
}

SkyHorizon::~SkyHorizon() = default;

void SkyHorizon::Rebuild() {
  const SkyConfig& c = *ctx_.config;
  const float start = c.F(kSkyWHorizonRotation);
  const float bottom = c.F(kSkyWHorizonBottom), top = bottom + c.F(kSkyWHorizonHeight);
  // At least 1, since both counts are divided by below.
  const int32_t columns = std::clamp(c.I(kSkyWHorizonColumns), 1, 256);
  const int32_t rows = std::clamp(c.I(kSkyWHorizonRows), 1, 256);
  float px[17], pz[17];
  for (int32_t k = 0; k <= 16; ++k) {
    // The modulo gives point 16 exactly the angle of point 0, so the ring closes without a gap.
    const float a = (start + static_cast<float>(k % 16) / 16.0f) * kTurn;
    px[k] = 400.0f * std::sin(a);
    pz[k] = 400.0f * std::cos(a);
  }
  // The ring of 16 segments is stored twice, so a run that passes the end, such as 13 to 18, is
  // still one contiguous range for Draw.
  for (int32_t q = 0; q < 32; ++q) {
    const int32_t k = q % 16;
    const int32_t cell = c.Byte(kSkyHorizonSegmentsByte + 2 * k);
    const bool mirror = c.Byte(kSkyHorizonSegmentsByte + 2 * k + 1) != 0;
    // Cells are numbered along the rows: cell 5 of a texture with 4 columns is column 1, row 1.
    const int32_t column = cell % columns, row = cell / columns;
    float u0 = static_cast<float>(column) / static_cast<float>(columns);
    float u1 = static_cast<float>(column + 1) / static_cast<float>(columns);
    if (mirror) std::swap(u0, u1);
    // The small inset keeps v inside the cell: row 1 of 2 runs from 0.505 to 0.99.
    const float v0 = (static_cast<float>(row) + 0.01f) / static_cast<float>(rows);
    const float v1 = (static_cast<float>(row) + 0.98f) / static_cast<float>(rows);
    // The second modulo handles a negative start: -3 gives 13.
    const int32_t e = ((c.I(kSkyWHorizonColourStart) + k) % 16 + 16) % 16;
    const int32_t e1 = (e + 1) % 16;
    const float corner[4][3] = {{px[k], top, pz[k]}, {px[k + 1], top, pz[k + 1]},
                                {px[k + 1], bottom, pz[k + 1]}, {px[k], bottom, pz[k]}};
    const float uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    // The image's first row colours the top edge and its second the bottom. Neighbouring segments
    // share the column between them, so the colours run on without a step.
    const uint32_t col[4] = {hzcl_[e], hzcl_[e1], hzcl_[16 + e1], hzcl_[16 + e]};
    for (int32_t v = 0; v < 4; ++v) {
      const size_t i = static_cast<size_t>(q * 4 + v);
      pos_[i * 4] = corner[v][0];
      pos_[i * 4 + 1] = corner[v][1];
      pos_[i * 4 + 2] = corner[v][2];
      pos_[i * 4 + 3] = 1.0f;
      uv_[i * 2] = uv[v][0];
      uv_[i * 2 + 1] = uv[v][1];
      colours_[i] = col[v];
    }
  }
}

void SkyHorizon::Segments(float heading, int32_t* first, int32_t* count) const {
  // Takes an eighth of a turn to each side of the heading, plus a segment of margin at both ends.
  // A relative heading of 0.5 gives first 5 and count 6; 0 gives first 13 and count 6, which
  // reaches into the second copy of the ring.
  const float a = Wrap01(heading - ctx_.config->F(kSkyWHorizonRotation));
  const int32_t b = static_cast<int32_t>(std::lround((a - 0.125f) * 16.0f));
  *first = b - 1 < 0 ? b - 1 + 16 : b - 1;
  *count = static_cast<int32_t>(std::lround((a + 0.125f) * 16.0f)) - b + 2;
  *first = std::clamp(*first, 0, 15);
  *count = std::clamp(*count, 0, 32 - *first);
}

void SkyHorizon::Draw(GameRenderView*, const float[3], float heading) {
  tilesDrawn_ = 0;
  if (!batch_) return;
  int32_t first = 0, count = 0;
  Segments(heading, &first, &count);
  if (count <= 0) return;
  // Four vertices per segment: 16 position floats, 8 texture coordinates and 4 colours, so the
  // three offsets must move together.
  batch_->SetPositions(&pos_[static_cast<size_t>(first) * 16], count * 4);
  batch_->SetPassUV(0, &uv_[static_cast<size_t>(first) * 8]);
  batch_->SetPassColours(0, &colours_[static_cast<size_t>(first) * 4]);
  batch_->Draw(-1);
  tilesDrawn_ = count;
}

std::unique_ptr<SkyLevel_Base> SkyLevel_Create(const SkyDescription& d, const SkyDescEntry& e,
                                               const SkyLevelContext& ctx) {
  // The water bit is taken off for the dome modes, while free clouds need an exact match and so
  // have no water form. Other modes, "config" among them, give null, which the caller has to
  // expect.
  const int32_t base = e.flags & ~kSkyModeWater;
  if (base == kSkyModeBasic || base == 4 || base == 8 || base == 16 || base == 32)
    return std::make_unique<SkyLevel_Dome>(d, e, ctx);
  if (e.flags == kSkyModeFreeCloud) return std::make_unique<SkyLevel_FreeClouds>(d, e, ctx);
  if (e.flags == kSkyModeAdditive) App_Print("Additive mode no longer supported...use multiadditive\n");
  return nullptr;
}
