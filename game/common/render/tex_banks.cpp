/*
 * Holds the two shared texture pools in file-level pointers and fills each from its bank file. The
 * getters lend plain pointers, which go stale at the next load or free. TexBanks_Start and
 * TexBanks_Free only trace the call and pass it on.
 */
#include "game/common/render/tex_banks.h"

#include <cstdio>
#include <memory>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/render/render_services.h"
#include "game/common/render/tex_pool.h"

namespace {

constexpr int32_t kSharedBankClass = 4;
constexpr int kInstallPathShared = 27;

std::unique_ptr<TexturePool> gCommon, gParticles;

std::unique_ptr<TexturePool> LoadPool(const char* file) {
  auto pool = std::make_unique<TexturePool>(TextureManager::Current(), kSharedBankClass);
  const char* folder = InstallPaths_Get(kInstallPathShared);
  char path[2048];
  std::snprintf(path, sizeof path, "%s%s", folder ? folder : "", file);
  pool->LoadBank(path, 0);
  return pool;
}

}  // namespace

void SharedBanks_Load() {
  // Both old pools go before either new one is made, so old and new textures are never held
  // together.
  SharedBanks_Free();
  gCommon = LoadPool("common.fsh");
  gParticles = LoadPool("particle.fsh");
}

void SharedBanks_Free() {
  gParticles.reset();
  gCommon.reset();
}

TexturePool* SharedBanks_Common() { return gCommon.get(); }
TexturePool* SharedBanks_Particles() { return gParticles.get(); }

// The renderer's race set-up and de-init call the banks by these names.
void TexBanks_Start() {
  APP_TRACE_CALL();
  SharedBanks_Load();
}
void TexBanks_Free() {
  APP_TRACE_CALL();
  SharedBanks_Free();
}
