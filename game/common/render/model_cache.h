// The model cache: model packs (".crp") shared between the objects that
// show them.  Each file is loaded once and counted; the last release unloads
// it.  Names are whole file names, compared byte by byte (case matters).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

class UDataFile;

class ModelCache {
 public:
  ModelCache();
  ~ModelCache();  // unloads every file still held
  ModelCache(const ModelCache&) = delete;
  ModelCache& operator=(const ModelCache&) = delete;

  // The loaded, validated pack (its root entry is the block), or null when
  // the file cannot be loaded.
  const uint8_t* Acquire(const char* name);
  // Drops one use of the block; "Could not find file to close" when the
  // cache does not hold it.
  void Release(const uint8_t* block);
  size_t Count() const { return files_.size(); }
  int32_t Uses(const char* name) const;

 private:
  struct Entry {
    std::unique_ptr<UDataFile> file;
    int32_t uses = 0;
  };
  std::map<std::string, Entry> files_;
};

// The cache of the car renderer, made by CarRender_Init and destroyed by
// CarRender_Shutdown; null otherwise.
ModelCache* ModelCache_Get();
void ModelCache_Create();
void ModelCache_Destroy();
