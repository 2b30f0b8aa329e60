/*
 * Loads model files on first request, hands the same block to later callers and counts the uses,
 * so each Acquire that returned a block needs one Release. A file's layer pack is registered when
 * it loads and removed before its memory goes.
 */
#include "game/common/render/model_cache.h"

#include "game/common/render/r_custom_layers.h"
#include "kiln/cmn/error.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/datapath.h"
#include "support/utility/udata_file.h"

namespace {
ModelCache* gModelCache = nullptr;
}  // namespace

ModelCache::ModelCache() = default;
ModelCache::~ModelCache() {
  // Runs before files_ itself is destroyed, so each pack is removed while its base pointer still
  // refers to a loaded file.
  for (auto& [name, e] : files_) LayerPacks_Remove(e.file->Base());
}

const uint8_t* ModelCache::Acquire(const char* name) {
  if (!name) return nullptr;
  auto it = files_.find(name);
  if (it == files_.end()) {
    // A missing (or empty) file is the caller's to handle: it loads a fallback.
    if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
    if (DataPath_FileSizeQuiet(name) <= 0) return nullptr;
    auto file = std::make_unique<UDataFile>();
    if (!file->Load(name, false)) return nullptr;
    it = files_.emplace(name, Entry{std::move(file), 0}).first;
    it->second.file->Lock();
    // Its animated texture coordinates sway by their place in the pack.
    LayerPacks_Add(it->second.file->Base(), it->second.file->Size());
  }
  // A new entry starts at 0, so the first caller makes it 1; two Acquires and one Release leave 1
  // and the file stays loaded.
  ++it->second.uses;
  return it->second.file->Lock();
}

void ModelCache::Release(const uint8_t* block) {
  for (auto it = files_.begin(); it != files_.end(); ++it) {
    if (it->second.file->Lock() != block) continue;
    if (--it->second.uses <= 0) {
      LayerPacks_Remove(it->second.file->Base());
      files_.erase(it);
    }
    return;
  }
  KILN_ERROR("ModelCache::Release - Could not find file to close\n");
}

int32_t ModelCache::Uses(const char* name) const {
  auto it = files_.find(name);
  return it == files_.end() ? 0 : it->second.uses;
}

ModelCache* ModelCache_Get() { return gModelCache; }

void ModelCache_Create() {
  delete gModelCache;
  gModelCache = new ModelCache;
}

void ModelCache_Destroy() {
  delete gModelCache;
  gModelCache = nullptr;
}
