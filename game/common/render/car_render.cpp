/*
 * Makes and frees, in a fixed order, what the cars of a race share. Setting up first drops the
 * pool, environment table and model cache of an earlier call, then builds them again and ends with
 * the shared paint; shutting down releases the paint first.
 */
#include "game/common/render/car_render.h"

#include <cstring>
#include <string>

#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/car_paint.h"
#include "game/common/render/env_table.h"
#include "game/common/render/model_cache.h"
#include "game/common/render/render_race.h"
#include "kiln/pc/datapath.h"

namespace {
constexpr int kCarFolder = 24;
constexpr int32_t kCarTextureClass = 3;
TexturePool* gCarPool = nullptr;
}  // namespace

TexturePool* CarRender_TexturePool() { return gCarPool; }

static void FreeAll() {
  delete gCarPool;
  gCarPool = nullptr;
  EnvTable_Destroy();
  ModelCache_Destroy();
}

void CarRender_Init() {
  APP_TRACE_CALL();
  FreeAll();
  ModelCache_Create();
  gCarPool = new TexturePool(TextureManager::Current(), kCarTextureClass);
  const char* folder = InstallPaths_Get(kCarFolder);
  const std::string bank = std::string(folder ? folder : "") + "carcmn.fsh";
  if (DataPath_FileExists(bank.c_str())) gCarPool->LoadBank(bank.c_str(), 0);
  // The buffer is one byte longer than trackName and starts zeroed, so a name that fills the whole
  // field still ends in a null.
  char track[sizeof gGameSetup.trackName + 1] = {};
  std::memcpy(track, gGameSetup.trackName, sizeof gGameSetup.trackName);
  EnvTable_Create(track);
  CarPaint_InitShared();
}

void CarRender_Shutdown() {
  APP_TRACE_CALL();
  CarPaint_ShutdownShared();
  FreeAll();
}
