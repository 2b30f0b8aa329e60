#include "kiln/pc/regstore.h"

#include <fcntl.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "kiln/cmn/error.h"
#include "kiln/pc/posix_io.h"
#include "kiln/pc/save_file.h"

struct RegStoreKey {
  std::string folder;
  struct Value {
    std::string name;
    uint32_t type;
    std::string data;
  };
  std::vector<Value> values;
};

namespace {

std::recursive_mutex& StoreLock() {
  static std::recursive_mutex m;
  return m;
}

std::string& RootSetting() {
  static std::string root;
  return root;
}

const char kValuesFile[] = "values.reg";

// Percent-encodes the bytes that would break a line "type name=data".
std::string Encode(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x20 || c >= 0x7F || c == '%' || c == '=') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

bool Decode(const std::string& s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out.push_back(s[i]);
      continue;
    }
    if (i + 2 >= s.size()) return false;
    char* end = nullptr;
    const std::string hex = s.substr(i + 1, 2);
    const long v = std::strtol(hex.c_str(), &end, 16);
    if (*end) return false;
    out.push_back(static_cast<char>(v));
    i += 2;
  }
  return true;
}

// The key's folder, or empty when the path has an unusable part.
std::string FolderOf(const char* path) {
  if (!path) return {};
  std::vector<std::string> parts;
  std::string part;
  for (const char* p = path;; ++p) {
    if (*p == '\\' || *p == '/' || *p == 0) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      if (!*p) break;
    } else {
      part.push_back(*p);
    }
  }
  if (!parts.empty() && strcasecmp(parts[0].c_str(), "SOFTWARE") == 0) parts.erase(parts.begin());
  if (parts.empty()) return {};
  std::string folder = REGSTORE_root();
  for (const std::string& p : parts) {
    if (p == "." || p == "..") return {};
    folder += "/" + p;
  }
  return folder;
}

// A settings file larger than this is not ours: what follows is not read.
constexpr int64_t kMaxValuesFile = 1 << 20;

enum class LoadResult {
  kMissing,     // no file: the key does not exist
  kRead,        // every line read
  kDamaged,     // some lines could not be read; the others are in the key
  kUnreadable,  // a file is there but cannot be read (not a regular file, no permission)
};

// Reads one line "type name=data" into v; false when it is damaged.
bool ReadLine(const std::string& line, RegStoreKey::Value& v) {
  const size_t sp = line.find(' ');
  const size_t eq = sp == std::string::npos ? sp : line.find('=', sp);
  if (eq == std::string::npos) return false;
  const std::string type = line.substr(0, sp);
  if (type == "dword") v.type = REGSTORE_DWORD;
  else if (type == "string") v.type = REGSTORE_STRING;
  else if (!type.empty() && type.size() <= 9 && type.find_first_not_of("0123456789") == std::string::npos)
    v.type = static_cast<uint32_t>(std::strtoul(type.c_str(), nullptr, 10));
  else return false;
  if (!Decode(line.substr(sp + 1, eq - sp - 1), v.name) || v.name.empty() ||
      !Decode(line.substr(eq + 1), v.data))
    return false;
  return v.type != REGSTORE_DWORD || v.data.size() == 4;
}

// Reads the key's file.  `bytes` gets what was read, `reason` what was wrong.
// `whole` tells whether `bytes` is all of the file.
LoadResult Load(RegStoreKey& key, std::string* bytes, std::string* reason, bool* whole) {
  const std::string path = key.folder + "/" + kValuesFile;
  // Opened without waiting, so a pipe in its place cannot hang the program.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return LoadResult::kMissing;
    *reason = std::strerror(errno);
    return LoadResult::kUnreadable;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *reason = "it is not a regular file";
    return LoadResult::kUnreadable;
  }
  const int64_t size = st.st_size;
  *whole = size <= kMaxValuesFile;
  bytes->resize(static_cast<size_t>(std::min<int64_t>(size, kMaxValuesFile)));
  int error = 0;
  const int64_t got = POSIXIO_readall(fd, bytes->data(), int64_t(bytes->size()), 0, &error);
  ::close(fd);
  if (got != int64_t(bytes->size())) {
    *reason = std::strerror(error ? error : EIO);
    return LoadResult::kUnreadable;
  }
  int32_t bad = 0, first = 0, number = 0;
  size_t start = 0;
  while (start < bytes->size()) {
    // Lines end with LF, CR LF or CR (a file edited elsewhere); the writer
    // escapes both in names and values.
    size_t stop = bytes->find_first_of("\r\n", start);
    const bool ended = stop != std::string::npos;
    if (!ended) stop = bytes->size();
    const std::string line = bytes->substr(start, stop - start);
    start = stop + 1;
    if (ended && (*bytes)[stop] == '\r' && start < bytes->size() && (*bytes)[start] == '\n') ++start;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    RegStoreKey::Value v;
    // A last line without its line end was cut: what reads is kept, but the
    // file is damaged all the same.
    if (ReadLine(line, v)) key.values.push_back(std::move(v));
    else if (!bad++) first = number;
    if (!ended && !bad++) first = number;
  }
  if (size > kMaxValuesFile) {
    *reason = "it is larger than " + std::to_string(kMaxValuesFile) + " bytes";
    return LoadResult::kDamaged;
  }
  if (bad) {
    *reason = std::to_string(bad) + (bad == 1 ? " line" : " lines") + " cannot be read, the first line " +
              std::to_string(first);
    return LoadResult::kDamaged;
  }
  return LoadResult::kRead;
}

// A name beside the file for its damaged bytes that holds nothing yet
// ("values.reg.bad", then ".bad2" .. ".bad9"; the last is reused).
std::string AsideName(const std::string& path) {
  std::string name = path + ".bad";
  for (int i = 2; i <= 9; ++i) {
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0) break;
    name = path + ".bad" + std::to_string(i);
  }
  return name;
}

bool Save(const RegStoreKey& key);

// Opens the key's file.  A damaged file keeps its bytes aside and is written
// again with every entry that could be read; an unreadable one is moved
// aside, so the key counts as missing.  `refused` tells that an unreadable
// file could not be moved: nothing may be saved over it then.
RegStoreKey* OpenKey(const char* path, bool* refused) {
  *refused = false;
  const std::string folder = FolderOf(path);
  if (folder.empty()) return nullptr;
  auto* key = new RegStoreKey{folder, {}};
  std::string bytes, reason;
  bool whole = true;
  struct stat st;
  const LoadResult result = Load(*key, &bytes, &reason, &whole);
  const std::string file = folder + "/" + kValuesFile;
  if (result == LoadResult::kMissing) {
    delete key;
    return nullptr;
  }
  if (result == LoadResult::kUnreadable) {
    delete key;
    const std::string aside = AsideName(file);
    if (std::rename(file.c_str(), aside.c_str()) == 0) {
      KILN_WARNING("REGSTORE_openkey - the settings file %s cannot be read (%s); it is kept as %s and the "
                   "settings start again",
                   file.c_str(), reason.c_str(), aside.c_str());
    } else {
      *refused = true;
      KILN_WARNING("REGSTORE_openkey - the settings file %s cannot be read (%s) nor moved aside; the settings "
                   "are not saved",
                   file.c_str(), reason.c_str());
    }
    return nullptr;
  }
  if (result == LoadResult::kDamaged) {
    const std::string aside = AsideName(file);
    // A second name for the file keeps all its bytes (a file over the bound
    // was read only in part); where links cannot be made, a copy of what was
    // read, when that is all of it.
    if (::lstat(aside.c_str(), &st) == 0) std::remove(aside.c_str());  // the ninth, reused
    bool kept = ::link(file.c_str(), aside.c_str()) == 0;
    if (!kept && whole)
      kept = SAVEFILE_write("REGSTORE_openkey", aside, bytes.data(), static_cast<int64_t>(bytes.size()));
    // The readable entries are written back only once the damaged bytes are
    // safe beside them.
    const bool rewritten = kept && Save(*key);
    KILN_WARNING("REGSTORE_openkey - the settings file %s is damaged (%s); %zu entries are kept%s", file.c_str(),
                 reason.c_str(), key->values.size(),
                 kept ? (rewritten ? (" and the damaged file is kept as " + aside).c_str() : "")
                      : "; the damaged file could not be copied aside");
  }
  return key;
}

bool MakeFolders(const std::string& folder) {
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i == folder.size() || folder[i] == '/') {
      const std::string sub = folder.substr(0, i);
      if (mkdir(sub.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

bool Save(const RegStoreKey& key) {
  std::ostringstream text;
  text << "# Corvane settings\n";
  for (const auto& v : key.values) {
    const char* type = v.type == REGSTORE_DWORD ? "dword" : v.type == REGSTORE_STRING ? "string" : nullptr;
    if (type) text << type;
    else text << v.type;
    text << ' ' << Encode(v.name) << '=' << Encode(v.data) << '\n';
  }
  const std::string s = text.str();
  return SAVEFILE_write("REGSTORE_save", key.folder + "/" + kValuesFile, s.data(), static_cast<int64_t>(s.size()));
}

}  // namespace

void REGSTORE_setroot(const char* root) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  RootSetting() = root ? root : "";
}

std::string REGSTORE_root() {
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  if (!RootSetting().empty()) return RootSetting();
  // $XDG_CONFIG_HOME/corvane, else <home>/.config/corvane with the home
  // from $HOME or the password database; never the current folder.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
    return std::string(xdg) + "/corvane";
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h == '/') home = h;
  if (home.empty())
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
      home = pw->pw_dir;
  if (home.empty()) home = "/nonexistent";
  return home + "/.config/corvane";
}

RegStoreKey* REGSTORE_openkey(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  bool refused = false;
  return OpenKey(path, &refused);
}

RegStoreKey* REGSTORE_createkey(const char* path, bool* created) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  if (created) *created = false;
  bool refused = false;
  if (RegStoreKey* key = OpenKey(path, &refused)) return key;
  const std::string folder = FolderOf(path);
  if (refused) {
    KILN_ERROR("REGSTORE_createkey - the settings file in %s cannot be read; it is left as it is\n", folder.c_str());
    return nullptr;
  }
  if (folder.empty()) {
    KILN_ERROR("REGSTORE_createkey - %s is not a key path\n", path ? path : "(null)");
    return nullptr;
  }
  auto* key = new RegStoreKey{folder, {}};
  if (!MakeFolders(folder)) {
    const int err = errno;
    KILN_ERROR("REGSTORE_createkey - cannot create the settings folder %s: %s\n", folder.c_str(),
               std::strerror(err));
    delete key;
    return nullptr;
  }
  if (!Save(*key)) {  // a warning already: the settings keep their defaults
    delete key;
    return nullptr;
  }
  if (created) *created = true;
  return key;
}

void REGSTORE_closekey(RegStoreKey* key) { delete key; }

int32_t REGSTORE_queryvalue(RegStoreKey* key, const char* name, uint32_t* type, void* data,
                            uint32_t* size) {
  if (!key || !name || !size) return REGSTORE_BADKEY;
  for (const auto& v : key->values) {
    if (strcasecmp(v.name.c_str(), name) != 0) continue;
    if (type) *type = v.type;
    const uint32_t room = *size;
    *size = static_cast<uint32_t>(v.data.size());
    if (v.data.size() > room) return REGSTORE_MOREDATA;
    if (data && !v.data.empty()) std::memcpy(data, v.data.data(), v.data.size());
    return REGSTORE_OK;
  }
  return REGSTORE_MISSING;
}

bool REGSTORE_setvalue(RegStoreKey* key, const char* name, uint32_t type, const void* data,
                       uint32_t size) {
  if (!key || !name) return false;
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  const std::string bytes(static_cast<const char*>(data), data ? size : 0);
  bool found = false;
  for (auto& v : key->values) {
    if (strcasecmp(v.name.c_str(), name) == 0) {
      v.type = type;
      v.data = bytes;
      found = true;
      break;
    }
  }
  if (!found) key->values.push_back({name, type, bytes});
  // A settings file that cannot be saved is a warning (the one save path's):
  // the value holds in memory for this run.
  return Save(*key);
}
