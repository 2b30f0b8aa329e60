// The frontend's resource cache; see fe_resource_cache.h.
#include "frontend/common/base/fe_resource_cache.h"

#include <cctype>
#include <map>
#include <string>

#include "kiln/cmn/error.h"

namespace {

// The free function comes from the acquire that loaded the resource; those passed by later
// acquires of the same name are not kept.
struct Entry {
  void* resource = nullptr;
  int32_t references = 0;
  FEResourceFree free = nullptr;
};

std::map<std::string, Entry>* gCache = nullptr;

// The cast to unsigned char matters: tolower is undefined for negative values other than EOF,
// which a plain char above 127 can become.
std::string LowerCase(const char* name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// Release and References know the pointer, not the name, so this scans the whole map. The caller
// must have checked that gCache exists.
std::map<std::string, Entry>::iterator FindResource(const void* resource) {
  for (auto it = gCache->begin(); it != gCache->end(); ++it)
    if (it->second.resource == resource) return it;
  return gCache->end();
}

}  // namespace

void FEResourceCache_Create() {
  FEResourceCache_Free();
  gCache = new std::map<std::string, Entry>();
}

void FEResourceCache_Free() {
  if (!gCache) return;
  for (auto& [name, entry] : *gCache) {
    KILN_WARNING("FEResourceCache_Free - %s was still held (%d references)\n", name.c_str(), entry.references);
    entry.free(entry.resource);
  }
  delete gCache;
  gCache = nullptr;
}

void* FEResourceCache_Acquire(const char* name, int32_t argument, FEResourceLoad load, FEResourceFree free) {
  if (!name || !*name || !load || !free) {
    KILN_ERROR("FEResourceCache_Acquire - a resource needs a name, a load and a free function\n");
    return nullptr;
  }
  if (!gCache) gCache = new std::map<std::string, Entry>();
  const std::string key = LowerCase(name);
  auto it = gCache->find(key);
  // A hit ignores argument, load and free: a name first loaded with argument 12 gives that same
  // resource when asked for with 16.
  if (it != gCache->end()) {
    ++it->second.references;
    return it->second.resource;
  }
  void* resource = load(key.c_str(), argument);
  if (!resource) return nullptr;
  gCache->emplace(key, Entry{resource, 1, free});
  return resource;
}

void FEResourceCache_Release(void* resource) {
  if (!gCache || !resource) return;
  auto it = FindResource(resource);
  if (it == gCache->end()) return;
  if (--it->second.references > 0) return;
  // Copied because erase destroys the entry. Erasing first also means the cache no longer lists
  // the resource while its free function runs.
  const Entry entry = it->second;
  gCache->erase(it);
  entry.free(entry.resource);
}

int32_t FEResourceCache_References(const void* resource) {
  if (!gCache || !resource) return 0;
  auto it = FindResource(resource);
  return it == gCache->end() ? 0 : it->second.references;
}
