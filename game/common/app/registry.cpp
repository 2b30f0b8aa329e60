/*
 * Reads and writes the machine settings in the settings store through a table of default values,
 * whose row number is the value number callers pass. A manager holds at most one open key;
 * opening, reading and closing all work on that handle. A read that fails writes the row's default
 * into the open key and asks once more, so the store repairs itself as it is used. The derived
 * manager looks for existing keys under several product names before it creates one.
 */
#include "game/common/app/registry.h"

#include <cstdio>
#include <cstring>

#include "kiln/cmn/error.h"
#include "kiln/pc/regstore.h"

const char kRegistryCompany[] = "Brightmoor";
const char kRegistryProduct[] = "Velorix - Corvane Farwind - Online Beta Demo";

namespace {

// "Primary Address": a name under the reserved ".invalid" domain, which
// never resolves, until a lobby server exists.
const RegistryDefault kDefaults[kRegValueCount] = {
    {"Quarry Driver", true, "dx", 0},
    {"D3D Device", false, nullptr, 0},
    {"Quarry Resolution", true, "640x480", 0},
    {"Hardware Acceleration", false, nullptr, 1},
    {"Triple Buffer", false, nullptr, 0},
    {"Language", true, "English", 0},
    {"Primary Address", true, "lobby.corvane.invalid", 0},
    {"Client Version", true, "0.0", 0},
    {"Server Version", true, "0.0", 0},
    {"Game Port", false, nullptr, 9400},
    {"LAN Port", false, nullptr, 1106},
};

const char* const kEarlierProducts[] = {"Velorix - Corvane 2000", "Velorix - Corvane"};

}  // namespace

const RegistryDefault* Registry_Defaults() { return kDefaults; }

RegistryManager::RegistryManager(const char* company, const char* product)
    : company_(company), product_(product) {}

RegistryManager::~RegistryManager() { Close(); }

// Clears the handle and the flag together, so a second call does nothing; OpenKey and the
// destructor rely on that.
void RegistryManager::Close() {
  if (key_) REGSTORE_closekey(key_);
  key_ = nullptr;
  keyOpen_ = false;
}

// Closes the old key first so its handle is not lost. keyPath_ keeps the path tried even when
// opening fails.
bool RegistryManager::OpenKey(const char* product, bool create, bool* created) {
  Close();
  std::snprintf(keyPath_, sizeof keyPath_, "SOFTWARE\\%s\\%s", company_, product);
  if (created) *created = false;
  key_ = create ? REGSTORE_createkey(keyPath_, created) : REGSTORE_openkey(keyPath_);
  keyOpen_ = key_ != nullptr;
  return keyOpen_;
}

bool RegistryManager::Open() {
  bool created = false;
  if (!OpenKey(product_, true, &created)) return false;
  if (created) WriteDefaults();
  return !created;
}

void RegistryManager::WriteRow(int32_t n) {
  const RegistryDefault& row = kDefaults[n];
  if (row.isText) {
    // The stored size counts the NUL: "dx" is stored as 3 bytes.
    REGSTORE_setvalue(key_, row.name, REGSTORE_STRING, row.text,
                      static_cast<uint32_t>(std::strlen(row.text) + 1));
  } else {
    uint8_t bytes[4];
    // Lowest byte first, whatever the machine's byte order: 9400 (0x24B8) becomes B8 24 00 00,
    // which GetDword puts together again.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(row.number >> (8 * i));
    REGSTORE_setvalue(key_, row.name, REGSTORE_DWORD, bytes, 4);
  }
}

void RegistryManager::WriteDefaults() {
  if (!key_) return;
  for (int32_t n = 0; n < kRegValueCount; ++n) WriteRow(n);
}

void RegistryManager::GetString(int32_t n, char* out) {
  if (!out) return;
  out[0] = 0;
  if (n < 0 || n >= kRegValueCount || !key_) return;
  char buf[kRegistryTextMax];
  uint32_t size = sizeof buf;
  int32_t r = REGSTORE_queryvalue(key_, kDefaults[n].name, nullptr, buf, &size);
  if (r == REGSTORE_MISSING) {
    WriteRow(n);
    // The query takes the room in size and returns the length there, so it is set again before the
    // second try.
    size = sizeof buf;
    r = REGSTORE_queryvalue(key_, kDefaults[n].name, nullptr, buf, &size);
  }
  if (r != REGSTORE_OK || size > kRegistryTextMax) return;
  std::memcpy(out, buf, size);
  // size is at most 255 here, so the NUL lands within the 256 bytes the caller must provide.
  out[size] = 0;  // a stored text may lack its NUL
}

uint32_t RegistryManager::GetDword(int32_t n) {
  if (n < 0 || n >= kRegValueCount) return 0;
  const auto query = [&](uint32_t& value) {
    uint8_t bytes[4];
    uint32_t size = 4;
    if (REGSTORE_queryvalue(key_, kDefaults[n].name, nullptr, bytes, &size) != REGSTORE_OK ||
        size != 4)
      return false;
    value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
  };
  uint32_t value = 0;
  if (key_ && query(value)) return value;
  // Unlike GetString, any failed read rewrites the row, also a value that is there but is not 4
  // bytes long.
  if (key_) {
    WriteRow(n);
    if (query(value)) return value;
  }
  return kDefaults[n].number;
}

VLXRegistryManager::VLXRegistryManager(const char* company, const char* product)
    : RegistryManager(company, product) {}

bool VLXRegistryManager::Open() {
  if (OpenKey(product_, false, nullptr)) return true;
  // When an earlier product's key is used, defaults for missing values are written into that key
  // too.
  for (const char* earlier : kEarlierProducts)
    if (OpenKey(earlier, false, nullptr)) return true;
  return RegistryManager::Open();
}

int32_t VLXRegistryManager::GetLanguage() {
  // Closes the key at the end even if the caller had it open. If no key opens, the text stays
  // empty and English is returned.
  Open();
  char text[kRegistryTextMax + 1];
  GetString(kRegLanguage, text);
  Close();
  static const char* const kNames[] = {"English", "French", "German", "Italian",
                                       "Spanish", "Swedish", "PortBrzl"};
  for (int32_t i = 0; i < 7; ++i)
    if (std::strcmp(text, kNames[i]) == 0) return i;
  return 0;
}
