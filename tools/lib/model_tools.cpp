/*
 * Loads a car pack into an R3DCar without a race, either to print what it holds or to run its
 * rendering steps on raw bytes. Both routes create the method cache, build the car on a Holder
 * record in an inner scope, load from memory, and destroy the cache once that scope has closed.
 * The listing walks the pack's own items first, then swaps in a counting error callback, so
 * reported errors affect the exit code. The fuzz route binds pieces and applies damage, animation
 * and lights level by level.
 */
#include "tools/lib/model_tools.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "game/common/app/setup_block.h"
#include "game/common/render/model_materials.h"
#include "game/common/render/r3d_car.h"
#include "game/common/render/r3d_lod_lights.h"
#include "game/common/sim/car.h"
#include "game/common/world/track_spec.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/mem.h"
#include "support/utility/udata_file.h"
#include "tools/lib/car_light_writer.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/model_writer.h"

namespace {

// Stops at a zero byte, at 16 bytes or at the end of the data, whichever comes first, so a name
// filling its whole field needs no terminator.
std::string Text16(const uint8_t* p, size_t size) {
  return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), size < 16 ? size : 16));
}

std::string Name4(uint32_t w) {
  char c[5] = {};
  std::memcpy(c, &w, 4);
  // The two range tests together catch bytes from 0x80 up whether char is signed or not. The fifth
  // byte stays zero and ends the text.
  for (int i = 0; i < 4; ++i)
    if (c[i] && (c[i] < 32 || c[i] > 126)) c[i] = '?';
  return c;
}

// A car record for loading a pack outside a race.
struct Holder {
  // Declared before the car, which holds a raw pointer to it, so it is destroyed after the car.
  std::unique_ptr<GameSetupCar> setup = std::make_unique<GameSetupCar>();
  std::unique_ptr<Car_tObj> car = std::make_unique<Car_tObj>();
  Holder() {
    for (int32_t& g : setup->geomConfig) g = -1;
    car->setup = setup.get();
  }
};

// Errors reported while the model loads: counted, then handed on to the
// callback that was installed.
std::atomic<int32_t> gLoadErrors{0};
KilnErrorCallback gOuterError = nullptr;

// Variadic arguments cannot be handed straight to another variadic function, so the message is
// formatted here, cut to 1023 characters. It goes on through "%s" so that percent signs in it are
// not read as formats. With no outer callback the error is only counted.
int32_t CountError(const char* format, ...) {
  gLoadErrors.fetch_add(1);
  if (!gOuterError) return 0;
  char text[1024];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  return gOuterError("%s", text);
}

}  // namespace

// Returns 2 for wrong arguments, 1 for an unreadable or failing pack, else 0. Items are listed
// before the load, so a pack that then fails still shows them.
int KILNTOOL_model(int argc, char** argv, FILE* out) {
  if (argc != 1) {
    std::fprintf(stderr, "usage: kilntool model <file.crp>\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  UDataFile pack;
  if (!pack.Load(argv[0], false)) {
    std::fprintf(stderr, "kilntool: %s is not a readable pack\n", argv[0]);
    return 1;
  }
  const UDataEntry* root = pack.Root();
  for (const UDataEntry* e = root->Items(); e != root->ItemsEnd(); ++e) {
    const uint8_t* d = e->ItemData();
    const uint32_t size = e->DataSize();
    // 28 bytes cover the 16-byte name and the three counts after it; a shorter record is passed
    // over.
    if (e->Tag() == kTagRMth && d && size >= 28) {
      ByteReader r(d + 16, 12);
      const uint32_t g = r.u32(), l = r.u32(), c = r.u32();
      std::fprintf(out, "method \"%s\": %u groups, %u layers, %u constants\n", Text16(d, size).c_str(), g, l, c);
    } else if (e->FamilyTag() == UDATA_TAGS("mt") && d && size >= 32) {
      ByteReader r(d + 8, 8);
      const uint32_t counts = r.u32(), variant = r.u32();
      std::string tex;
      // The low half of counts is the number of 44-byte texture entries from byte 32. A count
      // larger than the record stops at the last whole entry: with size 120 and a count of 3,
      // entries end at 76, 120 and 164, so two are read. The 64-bit sum cannot wrap.
      for (uint32_t t = 0; t < (counts & 0xFFFF) && 32 + 44 * uint64_t(t + 1) <= size; ++t) {
        uint32_t name;
        std::memcpy(&name, d + 32 + 44 * t + 8, 4);
        tex += " \"" + Name4(name) + "\"";
      }
      std::fprintf(out, "material %u: method \"%s\", variant %u, %u constants, textures%s\n", e->Index(),
                   Text16(d + 16, size - 16).c_str(), variant, counts >> 16, tex.empty() ? " none" : tex.c_str());
    }
  }
  uint32_t articles = 0;
  // Articles are numbered in file order; children with another tag use up no number.
  for (const UDataEntry* a = root->Children(); a && a != root->ChildrenEnd(); ++a) {
    if (a->FamilyTag() != UDATA_TAGS("Arti")) continue;
    std::fprintf(out, "article %u: %u pieces, %u vertex chunks\n", articles++, a->CountItems(UDATA_TAGS("pr")),
                 a->CountItems(UDATA_TAGS("vt")));
  }
  // The model's textures and shapes live in the memory pools.
  if (!MEM_poolname(0)) MEM_initramsize(64u << 20);
  bool loaded = false;
  // Cleared so that a second call in the same process starts from zero.
  gLoadErrors = 0;
  gOuterError = KILN_seterrorcallback(&CountError);
  MethodCache_Create();
  {
    // The record comes before the car so that it outlives it, and both are gone before the method
    // cache is destroyed.
    Holder h;
    R3DCar car(h.car.get(), 24, 14, 2);
    loaded = car.LoadFromMemory(pack.Base(), pack.Size());
    if (loaded) {
      for (int32_t i = 0; i < car.LodCount(); ++i) {
        uint32_t pieces = 0;
        // An empty or reversed range adds nothing; a plain subtraction would shrink or wrap the
        // total.
        for (LODPiece& p : car.Lod(i)->Pieces()) pieces += p.endPiece > p.firstPiece ? p.endPiece - p.firstPiece : 0;
        std::fprintf(out, "LOD %d: %d articles, %u pieces\n", i + 1, car.Lod(i)->IsBuilt(), pieces);
      }
      std::fprintf(out, "contact points %d, window points %d\n", car.contactPointCount, car.windowPointCount);
    }
  }
  MethodCache_Destroy();
  KILN_seterrorcallback(gOuterError);
  // A load can return true and still have reported errors, so both are checked.
  if (!loaded || gLoadErrors.load() > 0) {
    std::fprintf(stderr, "kilntool: %s did not load as a model\n", argv[0]);
    return 1;
  }
  return 0;
}

namespace {

// Every light of the LOD on, drawn in a view 10 units in front of the car
// at night (nothing reaches a display: there is no camera).
void LightsInView(R3DCar* car, R3DCarLOD* lod) {
  CarLightView view;
  view.camera.Identity();
  view.viewProjection.SetIdentity();
  view.depthFactor = 1.0f;
  // A non-null address with no texture behind it: it may be compared or passed along, never read
  // through.
  view.texture = [](const char*) { return reinterpret_cast<Texture*>(uintptr_t(16)); };
  CarLights_SetView(&view);
  for (int32_t i = 0; i < R3DCarState::kLights; ++i) car->State().SetLight(i, true, 1.0f);
  // The track spec is shared state, so its night setting is saved here and put back after the
  // draw.
  const int16_t night = TrackSpec_Current().Night();
  TrackSpec_Current().SetNight(1);
  Matrix4 world;
  world.SetTranslation(0, 0, 10);
  lod->DrawLightFlares(world);
  TrackSpec_Current().SetNight(night);
  // The view is a local, so the pointer to it must be withdrawn before returning.
  CarLights_SetView(nullptr);
  CarLights_TakeDrawn();
}

}  // namespace

int MODEL_fuzz(const uint8_t* data, size_t size) {
  MethodCache_Create();
  int accepted = 0;
  {
    Holder h;
    R3DCar car(h.car.get(), 24, 14, 2);
    if (car.LoadFromMemory(data, size)) {
      accepted = 1;
      for (int32_t i = 0; i < car.LodCount(); ++i) {
        R3DCarLOD* lod = car.Lod(i);
        for (LODPiece& p : lod->Pieces()) {
          for (uint32_t k = p.firstPiece; k < p.endPiece; ++k) {
            uint32_t prSize = 0;
            const uint8_t* pr = p.chunks.GetData(kGeomPieces, int32_t(k), &prSize);
            // The material number sits in the second word, so a piece needs at least 8 bytes to be
            // bound.
            if (!pr || prSize < 8) continue;
            // Only the low half of the word is the material: 0x00020005 selects material 5, the 2
            // being the priority.
            ByteReader r(pr + 4, 4);
            if (ModelMaterial* m = car.Materials().Get(r.u32() & 0xFFFF))
              m->Bind(int32_t(p.chunks.GetCount(kGeomPieces, -1) & 0x1FF), &p.chunks, pr, prSize);
          }
        }
        float mn[3], mx[3];
        lod->GetBounds(mn, mx);
        // This state belongs to the car, not to the level, so it is set again before each level's
        // ApplyDamage.
        car.State().damageChanged[3] = true;
        car.State().visibleDamage[3] = 60;
        lod->ApplyDamage();
        car.State().SetVertexAnimPosition(2, 1.5f);
        lod->ApplyVertexAnimation();
        LightsInView(&car, lod);
      }
    }
  }
  MethodCache_Destroy();
  return accepted;
}

std::vector<std::vector<uint8_t>> MODEL_seeds() {
  // The reference car, and a pack of its head and tail lights alone.
  CrpWriter lights;
  CarLightWriter_AddLights(lights.Root(), -2.25f, 2.25f, 0.6f, 0.6f);
  std::vector<uint8_t> lit;
  lights.Build(&lit);
  return {tools::ReferenceCarModelPack(), lit};
}
