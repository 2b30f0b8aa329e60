/*
 * Runs the set-up word reader and the settings store on arbitrary bytes by writing the input to
 * files in a temporary folder and calling the program's own readers. The fuzz entries return 1 for
 * accepted input and 0 for refused input or when the files cannot be made, and they abort when a
 * checked rule is broken. Both work on process-wide state, so they put back or reset what they
 * changed before returning. The seed functions produce starting inputs in the same two formats.
 */
#include "tools/lib/setup_fuzz.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/common/app/app_cmdline.h"
#include "game/common/app/app_main.h"
#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/setup_stream.h"
#include "game/common/app/setup_text.h"
#include "kiln/pc/datapath.h"
#include "kiln/pc/regstore.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// A temporary folder for the process (ending in '/'), removed at exit.
const std::string& TempFolder() {
  static const std::string* folder = [] {
    // mkdtemp writes the final name over the X's, so this must be a writable array. The static
    // initialiser runs once, and a failure leaves an empty string, which the callers test for. The
    // string is not deleted, so the exit handler can still read it.
    char pattern[] = "/tmp/corvane-setupfuzz-XXXXXX";
    auto* s = new std::string(mkdtemp(pattern) ? std::string(pattern) + "/" : "");
    if (!s->empty())
      std::atexit([] {
        std::error_code ec;
        fs::remove_all(*folder, ec);
      });
    return s;
  }();
  return *folder;
}

bool WriteFile(const std::string& path, const void* data, size_t size) {
  // A new file each time: truncating the old one makes the file system
  // write it out first.
  std::remove(path.c_str());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // An empty input skips fwrite, so data may be null when size is 0.
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

Bytes ReadFile(const std::string& path) {
  Bytes b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[4096];
  // Stops at the end of the file or at a read error, and returns what was read up to then.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// ---- set-up words ---------------------------------------------------------

// The data roots on the set-up folder for one run, as they were after it.
class SetupRoots {
 public:
  // The old install root is copied before it is replaced, so the destructor can put it back; when
  // no roots were set before, the destructor shuts the paths down instead.
  explicit SetupRoots(const std::string& root) : had_(DataPaths_RootsSet()) {
    if (had_) previous_ = DataPath_InstallRoot();
    DataPaths_SetRoots(root.c_str(), "");
  }
  ~SetupRoots() {
    if (had_) DataPaths_SetRoots(previous_.c_str(), "");
    else DataPaths_Shutdown();
  }

 private:
  bool had_;
  std::string previous_;
};

}  // namespace

int SETUP_fuzzwords(const uint8_t* data, size_t size) {
  const std::string& temp = TempFolder();
  if (temp.empty()) return 0;
  const std::string root = temp + "words/";
  std::error_code ec;
  fs::create_directories(root, ec);
  const std::string in(reinterpret_cast<const char*>(data), size);
  // Without a newline find returns npos, and the minimum turns that into the input's size, so the
  // whole input is the command line and the file is empty. For "a\nb" nl is 1, the line is "a" and
  // the file is "b".
  const size_t nl = std::min(in.find('\n'), in.size());
  std::string line = in.substr(0, nl);
  const std::string file = nl < in.size() ? in.substr(nl + 1) : std::string();
  if (!WriteFile(root + "fe.txt", file.data(), file.size())) return 0;

  // Applying the stream writes to these globals, so they are saved here and restored at the end;
  // otherwise one input would affect the result of the next.
  const GameSetupBlock savedBlock = gGameSetup;
  const int32_t savedSwitch = App_FrontendSwitch();
  int accepted = 0;
  {
    SetupRoots roots(root);
    const char* words[kAppMaxWords];
    const int count = App_SplitCommandLine(line.data(), words);
    FEDataStream stream = GameSetup_BuildStream(count, words);
    // The builder only ever makes streams the check passes.
    if (GameSetup_CheckStream(stream.words.data(), stream.words.size()) < 0) std::abort();
    // A stream of one word has no record in it, so it does not count as accepted.
    accepted = stream.words.size() > 1 ? 1 : 0;
    GameSetup_ClearBlock();
    GameSetup_ApplyStream(stream.words.data(), stream.words.size());
    GameSetup_RemoveDuplicates(stream);
    // Removing duplicates changes the stream, so it has to pass the check a second time.
    if (GameSetup_CheckStream(stream.words.data(), stream.words.size()) < 0) std::abort();
    (void)GameSetup_FormatStream(stream);
  }
  gGameSetup = savedBlock;
  App_FrontendSwitch() = savedSwitch;
  return accepted;
}

std::vector<Bytes> SETUP_wordseeds() {
  // A line of every kind of key, in the file and on the command line, with
  // the car form, comments, an include and an import.
  const SetupKey* first[7] = {};
  for (const SetupKey* k = GameSetup_KeyTable(); k->code != 0; ++k) {
    const int kind = int(GameSetup_KindOfCode(k->code));
    // Keeps the first key of each kind, passing over codes up to 7. The table ends at code 0.
    if (!first[kind] && k->code > 7) first[kind] = k;
  }
  // A kind without a key in the table falls back to NUMCARS, so the seed line still has a name.
  auto name = [&](SetupKind kind) { return std::string(first[int(kind)] ? first[int(kind)]->name : "NUMCARS"); };
  const std::string file =
      "# Sample race\n"
      "NUMCARS = 3\nNUM_LAPS = 0x3\nTRACK_NAME = stadium\n" +
      name(SetupKind::Integer) + " = -12\n" + name(SetupKind::String) + " = some text\n" +
      name(SetupKind::IntList) + " = 1, 2,3 , 0x10\n" + name(SetupKind::Binding) + " = Key, SC_UP\n" +
      name(SetupKind::Binding) + " = Analog, 1, 2, 3, 4\n"
      "CAR[0 to 2]" + name(SetupKind::CarInteger) + " = 2\n"
      "CAR[1].TYPE = refcar\n"
      "CAR[3]" + name(SetupKind::CarString) + " = driver\n"
      "CAR[0]" + name(SetupKind::CarIntList) + " = 4,5,6\n"
      "@missing\nIMPORT = other.txt\n";
  const std::string words = "FE=0 NUMCARS=2 CAR[0to1].AIDRIVE=1 LOCKSIM=1";
  std::vector<Bytes> seeds;
  // The four seeds cover line and file together, the line alone, the file alone after an empty
  // line, and a line without a newline.
  for (const std::string& s : {words + "\n" + file, words + "\n", "\n" + file, std::string("NUM_LAPS=5")})
    seeds.emplace_back(s.begin(), s.end());
  return seeds;
}

// ---- settings ------------------------------------------------------------------

namespace {

// The key's path for the store, and below it the matching folder on disk. The two must agree, or
// the values.reg written by the fuzz entry is not the one that gets opened.
std::string KeyPath() { return std::string("SOFTWARE\\") + kRegistryCompany + "\\" + kRegistryProduct; }
std::string KeyFolder(const std::string& root) {
  return root + "/" + kRegistryCompany + "/" + kRegistryProduct;
}

// Every default-table value's type and bytes, "-" for one that is missing.
std::vector<std::string> Snapshot() {
  std::vector<std::string> out;
  RegStoreKey* key = REGSTORE_openkey(KeyPath().c_str());
  for (int32_t n = 0; n < kRegValueCount; ++n) {
    std::vector<char> buf(4096);
    uint32_t type = 0, got = uint32_t(buf.size());
    const int32_t r = REGSTORE_queryvalue(key, Registry_Defaults()[n].name, &type, buf.data(), &got);
    // The type is put before the bytes, so a value whose type changed compares as different even
    // when its bytes are the same.
    out.push_back(r == REGSTORE_OK ? std::to_string(type) + ":" + std::string(buf.data(), got)
                                   : "-" + std::to_string(r));
  }
  REGSTORE_closekey(key);
  return out;
}

}  // namespace

int SETUP_fuzzsettings(const uint8_t* data, size_t size) {
  const std::string& temp = TempFolder();
  if (temp.empty()) return 0;
  const std::string root = temp + "settings";
  std::error_code ec;
  // Clears what the previous input left, so each run starts with values.reg alone.
  fs::remove_all(root, ec);
  fs::create_directories(KeyFolder(root), ec);
  if (ec || !WriteFile(KeyFolder(root) + "/values.reg", data, size)) return 0;
  REGSTORE_setroot(root.c_str());
  int accepted = 0;
  {
    VLXRegistryManager settings;
    accepted = settings.Open() ? 1 : 0;
    char text[kRegistryTextMax + 1];
    for (int32_t n = 0; n < kRegValueCount; ++n) {
      if (Registry_Defaults()[n].isText) {
        settings.GetString(n, text);
        // The text must end within the buffer: a NUL is required somewhere in its kRegistryTextMax
        // + 1 bytes.
        if (std::memchr(text, 0, sizeof text) == nullptr) std::abort();
      } else {
        (void)settings.GetDword(n);
      }
    }
    settings.Close();
    (void)settings.GetLanguage();
  }
  // Changing one setting keeps every other one as it read.
  const std::vector<std::string> before = Snapshot();
  if (RegStoreKey* key = REGSTORE_openkey(KeyPath().c_str())) {
    // The bytes are in little-endian order, so this port is 0x1234, or 4660.
    const uint8_t port[4] = {0x34, 0x12, 0, 0};
    REGSTORE_setvalue(key, Registry_Defaults()[kRegGamePort].name, REGSTORE_DWORD, port, 4);
    REGSTORE_closekey(key);
    // Snapshot opens the key anew, so the comparison covers what a later reader would get, not
    // what the handle above held.
    const std::vector<std::string> after = Snapshot();
    for (int32_t n = 0; n < kRegValueCount; ++n)
      if (n != kRegGamePort && before[size_t(n)] != after[size_t(n)]) std::abort();
  }
  REGSTORE_setroot(nullptr);
  return accepted;
}

std::vector<Bytes> SETUP_settingseeds() {
  // Written by the store itself: the defaults, then texts that need its
  // escapes and a number of another width.
  std::vector<Bytes> seeds;
  const std::string& temp = TempFolder();
  if (temp.empty()) return seeds;
  const std::string root = temp + "seeds";
  std::error_code ec;
  fs::remove_all(root, ec);
  REGSTORE_setroot(root.c_str());
  {
    VLXRegistryManager settings;
    settings.Open();
  }
  seeds.push_back(ReadFile(KeyFolder(root) + "/values.reg"));
  if (RegStoreKey* key = REGSTORE_openkey(KeyPath().c_str())) {
    const char address[] = "lobby=one%two\n\x7f.invalid";
    // sizeof counts the closing NUL, so this text is stored with it, unlike the six bytes of the
    // next value.
    REGSTORE_setvalue(key, "Primary Address", REGSTORE_STRING, address, sizeof address);
    REGSTORE_setvalue(key, "Language", REGSTORE_STRING, "German", 6);  // no NUL
    const uint8_t wide[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Eight bytes are given under a type that is four bytes wide elsewhere here, and the value
    // below uses a type number of its own with three bytes.
    REGSTORE_setvalue(key, "Game Port", REGSTORE_DWORD, wide, 8);
    REGSTORE_setvalue(key, "Extra", 7, wide, 3);
    REGSTORE_closekey(key);
  }
  seeds.push_back(ReadFile(KeyFolder(root) + "/values.reg"));
  REGSTORE_setroot(nullptr);
  fs::remove_all(root, ec);
  return seeds;
}
