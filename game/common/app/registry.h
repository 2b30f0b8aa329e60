// Machine settings: ten typed values under the product's settings key
// (kept by the settings store, kiln/pc/regstore.h).  A value that is missing
// is written with its default the first time it is read.
#pragma once

#include <cstdint>

struct RegStoreKey;

// Value numbers of the default-value table.
enum RegistryValue : int32_t {
  kRegQuarryDriver = 0,         // text "dx"
  kRegD3DDevice = 1,            // number 0
  kRegQuarryResolution = 2,     // text "640x480"
  kRegHardwareAcceleration = 3, // number 1
  kRegTripleBuffer = 4,         // number 0
  kRegLanguage = 5,             // text "English"
  kRegPrimaryAddress = 6,       // text: the lobby server's host name
  kRegClientVersion = 7,        // text "0.0"
  kRegServerVersion = 8,        // text "0.0"
  kRegGamePort = 9,             // number 9400: the port of Internet games
  kRegLanPort = 10,             // number 1106: the port LAN games are looked for on
  kRegValueCount = 11,
};

constexpr int kRegistryTextMax = 255;   // GetString's buffer holds 256 bytes
constexpr int kRegistryKeyPathMax = 256;

extern const char kRegistryCompany[];  // "Brightmoor"
extern const char kRegistryProduct[];  // this edition's product key

struct RegistryDefault {
  const char* name;
  bool isText;
  const char* text;
  uint32_t number;
};
const RegistryDefault* Registry_Defaults();  // kRegValueCount rows

class RegistryManager {
 public:
  RegistryManager(const char* company, const char* product);
  // Opens the key, creating it with the defaults when missing.  True when
  // an existing key was opened, false when it was created or cannot be
  // opened at all; IsOpen() tells whether a key is open.
  virtual bool Open();
  // Closes a key left open.
  virtual ~RegistryManager();
  // Writes all the rows into the open key.
  virtual void WriteDefaults();

  void Close();
  bool IsOpen() const { return keyOpen_; }
  const char* KeyPath() const { return keyPath_; }

  // The text of value n into out (kRegistryTextMax + 1 bytes), always
  // NUL-terminated; the empty text when it cannot be read.
  void GetString(int32_t n, char* out);
  // The number of value n; its default when it can neither be read nor
  // written.
  uint32_t GetDword(int32_t n);

 protected:
  // Opens (or, with create, creates) the key of one product name.
  bool OpenKey(const char* product, bool create, bool* created);
  void WriteRow(int32_t n);

  const char* company_;
  const char* product_;
  char keyPath_[kRegistryKeyPathMax + 1] = {};
  bool keyOpen_ = false;
  RegStoreKey* key_ = nullptr;
};

class VLXRegistryManager : public RegistryManager {
 public:
  VLXRegistryManager(const char* company = kRegistryCompany,
                     const char* product = kRegistryProduct);
  // Uses the first of this edition's key and the keys of the two earlier
  // editions that exists (no defaults written); else opens or creates this
  // edition's key as RegistryManager::Open does.
  bool Open() override;
  // Opens, reads "Language" and closes: "English" 0, "French" 1, "German" 2,
  // "Italian" 3, "Spanish" 4, "Swedish" 5, "PortBrzl" 6 (exact letter case),
  // anything else 0.
  int32_t GetLanguage();
};
