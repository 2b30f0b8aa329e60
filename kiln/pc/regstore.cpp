#include "kiln/pc/regstore.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "kiln/cmn/error.h"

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

bool Load(RegStoreKey& key) {
  std::ifstream in(key.folder + "/" + kValuesFile, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t sp = line.find(' ');
    const size_t eq = line.find('=', sp == std::string::npos ? 0 : sp);
    if (sp == std::string::npos || eq == std::string::npos) continue;
    RegStoreKey::Value v;
    const std::string type = line.substr(0, sp);
    v.type = type == "dword" ? REGSTORE_DWORD : type == "string" ? REGSTORE_STRING
                                                                 : static_cast<uint32_t>(std::strtoul(type.c_str(), nullptr, 10));
    if (!Decode(line.substr(sp + 1, eq - sp - 1), v.name) || !Decode(line.substr(eq + 1), v.data))
      continue;
    key.values.push_back(std::move(v));
  }
  return true;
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
  const std::string path = key.folder + "/" + kValuesFile;
  const std::string temp = path + ".tmp" + std::to_string(static_cast<long>(getpid()));
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) return false;
  const std::string s = text.str();
  const bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
  if (std::fclose(f) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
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
  const std::string folder = FolderOf(path);
  if (folder.empty()) return nullptr;
  auto* key = new RegStoreKey{folder, {}};
  if (!Load(*key)) {
    delete key;
    return nullptr;
  }
  return key;
}

RegStoreKey* REGSTORE_createkey(const char* path, bool* created) {
  std::lock_guard<std::recursive_mutex> lock(StoreLock());
  if (created) *created = false;
  if (RegStoreKey* key = REGSTORE_openkey(path)) return key;
  const std::string folder = FolderOf(path);
  if (folder.empty()) {
    KILN_ERROR("REGSTORE_createkey - %s is not a key path\n", path ? path : "(null)");
    return nullptr;
  }
  auto* key = new RegStoreKey{folder, {}};
  if (!MakeFolders(folder) || !Save(*key)) {
    const int err = errno;
    KILN_ERROR("REGSTORE_createkey - cannot create the settings folder %s: %s\n", folder.c_str(),
               std::strerror(err));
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
  if (!Save(*key)) {
    const int err = errno;
    KILN_ERROR("REGSTORE_setvalue - cannot save %s in the settings folder %s: %s\n", name,
               key->folder.c_str(), std::strerror(err));
    return false;
  }
  return true;
}
