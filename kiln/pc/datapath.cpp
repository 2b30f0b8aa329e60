/*
 * Turns relative data file names into paths under two roots, the installation folder and the CD,
 * and passes them to the file layer. Reads go through resolve, which checks the name and tries the
 * installation folder before the CD; saves, deletes and attribute changes stay in the installation
 * folder. Until DataPaths_Init or DataPaths_SetRoots has run, and again after DataPaths_Shutdown,
 * resolve passes names on unchanged. The root strings are shared by all threads under one mutex,
 * while the set flag and the missing-file hook are atomics.
 */
#include "kiln/pc/datapath.h"

#include "kiln/cmn/shape.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "kiln/cmn/error.h"
#include "kiln/cmn/file.h"
#include "kiln/cmn/file_pack.h"
#include "kiln/cmn/filesys.h"
#include "kiln/pc/posixfile.h"

namespace {

// Guards g_install, g_cd and g_mounts. It is not recursive, so code holding it must not call
// install_root, cd_root or find_cd_root.
std::mutex g_lock;
// Kept apart from the strings because an empty installation root is a valid setting: names are
// then relative to the working directory.
std::atomic<bool> g_rootsset{false};
std::string g_install;
std::string g_cd;
std::atomic<DataPathMissingFileHook> g_hook{nullptr};
std::string g_mounts = "/proc/mounts";  // the mount table the CD search reads

// Returns a copy, so the caller can go on using the text after the lock is released while another
// thread sets new roots.
std::string install_root() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_install;
}
std::string cd_root() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_cd;
}

// The program's own file name (after the last separator of /proc/self/exe).
std::string program_file_name() {
  char path[PATH_MAX];
  // readlink writes no terminator, so one byte is held back for it.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  path[n] = 0;
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// The first iso9660 or udf mount holding a file of the program's name.
std::string find_cd_root() {
  // The environment variable wins over the search and is not checked against the disk; only a
  // missing final slash is added.
  if (const char* env = std::getenv("CORVANE_CD_ROOT")) {
    std::string r = env;
    if (!r.empty() && r.back() != '/') r += '/';
    return r;
  }
  const std::string program = program_file_name();
  if (program.empty()) return {};
  std::string table;
  {
    std::lock_guard<std::mutex> hold(g_lock);
    table = g_mounts;
  }
  std::ifstream mounts(table);
  std::string line;
  while (std::getline(mounts, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    // The table separates its fields by blanks, which is why a blank inside a mount point has to
    // be escaped.
    if (!(fields >> device >> point >> type)) continue;
    if (type != "iso9660" && type != "udf") continue;
    // Mount points escape blanks as octal (\040).
    std::string decoded;
    for (size_t i = 0; i < point.size(); ++i) {
      // Turns /mnt/My\040Disc into "/mnt/My Disc": 040 octal is 32, the space. The bound makes
      // sure three characters follow the backslash.
      if (point[i] == '\\' && i + 3 < point.size() && std::isdigit(static_cast<unsigned char>(point[i + 1]))) {
        decoded += static_cast<char>(std::strtol(point.substr(i + 1, 3).c_str(), nullptr, 8));
        i += 3;
      } else {
        decoded += point[i];
      }
    }
    if (decoded.empty() || decoded.back() != '/') decoded += '/';
    std::string candidate;
    struct stat st;
    if (PATH_resolve((decoded + program).c_str(), &candidate) && ::stat(candidate.c_str(), &st) == 0)
      return decoded;
  }
  return {};
}

// True for names that could leave a root: empty, starting with a separator, carrying a drive such
// as C:, or having ".." as a whole component. "maps/../x" is caught, "a..b/x" is not. Both slashes
// count as separators.
bool absolute_or_escaping(std::string_view name) {
  if (name.empty()) return true;
  if (name[0] == '/' || name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  size_t i = 0;
  // Running up to and including the size lets a name with a final slash end in an empty component;
  // substr accepts that position.
  while (i <= name.size()) {
    size_t j = name.find_first_of("/\\", i);
    if (j == std::string_view::npos) j = name.size();
    if (name.substr(i, j - i) == "..") return true;
    i = j + 1;
  }
  return false;
}

// Returns false so that callers can report and fail in one statement.
bool refuse(const char* function, const char* name) {
  KILN_ERROR("%s - refused file name %s\n", function, name ? name : "(null)");
  return false;
}

// True when the file exists as a regular file: only regular files are data
// files (the file layer opens nothing else).  Something else in its place that is no folder (a pipe, a device)
// is a warning, and the file counts as missing.
bool found(const char* function, const std::string& candidate) {
  if (FILE_checkexists(candidate.c_str(), FILE_DEFAULTPRIORITY)) return true;
  if (candidate.find('|') != std::string::npos) return false;  // archive entries are no files
  std::string disk;
  struct stat st;
  if (PATH_resolve(candidate.c_str(), &disk) && ::stat(disk.c_str(), &st) == 0 && !S_ISREG(st.st_mode) &&
      !S_ISDIR(st.st_mode))
    KILN_WARNING("%s - %s is not a regular file; it counts as missing", function, candidate.c_str());
  return false;
}

// Checks the name and resolves it against the roots.  A refused name is
// reported; a name found in neither root goes to the hook.
bool resolve(const char* function, const char* name, std::string* out) {
  if (!g_rootsset.load() && name && *name) {
    // During start-up names are used as given.
    *out = name;
    return true;
  }
  if (!DataPath_NameSafe(name)) return refuse(function, name);
  std::string candidate = install_root() + name;
  // The installation folder comes first, so an installed file hides the CD's file of the same
  // name.
  if (found(function, candidate)) {
    *out = candidate;
    return true;
  }
  const std::string cd = cd_root();
  if (!cd.empty()) {
    candidate = cd + name;
    if (found(function, candidate)) {
      *out = candidate;
      return true;
    }
  }
  // The hook is loaded once into a local, so the pointer tested is the pointer called even when
  // another thread swaps it.
  if (DataPathMissingFileHook hook = g_hook.load()) hook(name, DATAPATH_MISSING);
  return false;
}

// The name in the installation folder, for saves and deletes.
bool install_name(const char* function, const char* name, std::string* out) {
  // Archive entries are refused here because only whole files are written or deleted. The start-up
  // exception of resolve does not apply: names are checked even before the roots are set.
  if (!DataPath_NameSafe(name) || std::strchr(name, '|')) return refuse(function, name);
  *out = install_root() + name;
  return true;
}

}  // namespace

void DataPaths_Init() {
  // The search takes g_lock itself, so it has to finish before the lock is taken here; the other
  // order would deadlock.
  std::string cd = find_cd_root();
  std::lock_guard<std::mutex> hold(g_lock);
  g_install.clear();
  g_cd = cd;
  g_rootsset.store(true);
}

// Only the next CD search reads the new table; a CD root already found stays. Null or empty text
// restores the system's table.
void DataPaths_SetMountsFile(const char* path) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_mounts = path && *path ? path : "/proc/mounts";
}

// Names are appended to the roots as they are, so a root that is not empty must end with a slash:
// "/opt/kiln" and "a.dat" would give "/opt/kilna.dat". Null counts as an empty root, and an empty
// CD root switches the CD step off.
void DataPaths_SetRoots(const char* installroot, const char* cdroot) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_install = installroot ? installroot : "";
  g_cd = cdroot ? cdroot : "";
  g_rootsset.store(true);
}

// The hook and the mount table setting survive a shutdown.
void DataPaths_Shutdown() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_install.clear();
  g_cd.clear();
  g_rootsset.store(false);
}

bool DataPaths_RootsSet() { return g_rootsset.load(); }

const char* DataPath_InstallRoot() {
  // One copy for each thread: the returned pointer holds until the same thread calls again.
  static thread_local std::string copy;
  copy = install_root();
  return copy.c_str();
}

// Returns the previous hook, so a caller can put it back later.
DataPathMissingFileHook DataPath_SetMissingFileHook(DataPathMissingFileHook hook) {
  return g_hook.exchange(hook);
}

DataPathMissingFileHook DataPath_GetMissingFileHook() { return g_hook.load(); }

bool DataPath_NameSafe(const char* name) {
  if (!name || !*name) return false;
  std::string_view n(name);
  // Archive entry names: the archive part names the file on disk.
  if (size_t bar = n.find('|'); bar != std::string_view::npos) {
    // With no archive named there is no disk path to check; a lone "|" is refused because it names
    // no entry.
    if (bar == 0) return n.size() > 1;  // "|entry": every open archive
    n = n.substr(0, bar);
  }
  return !absolute_or_escaping(n);
}

// Stricter than DataPath_NameSafe: one component of 1 to 63 ASCII letters, digits, '_', '-' or
// '.', with no dot in front and no two dots in a row. "save.1" passes; ".save", "a..b" and "a/b"
// do not.
bool DataPath_PlainName(const char* name) {
  if (!name || !name[0] || name[0] == '.') return false;
  const size_t n = strlen(name);
  if (n > 63) return false;
  for (size_t i = 0; i < n; ++i) {
    const char c = name[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-' || c == '.';
    if (!ok) return false;
  }
  return strstr(name, "..") == nullptr;
}

void* DataPath_LoadFile(const char* name, uint32_t memflags) {
  std::string path;
  return resolve("DataPath_LoadFile", name, &path) ? FILE_load(path.c_str(), memflags) : nullptr;
}

ShapeBank* DataPath_LoadShapeFile(const char* name, uint32_t memflags) {
  char file[4096];
  // The name is turned into a file name first, so the safety check and the search see the text
  // that is really opened.
  SHAPE_filename(name, file, sizeof file);
  std::string path;
  if (!resolve("DataPath_LoadShapeFile", file, &path)) {
    // A missing picture is drawn as nothing: the callers go on without it.
    KILN_WARNING("DataPath_LoadShapeFile - UNABLE TO LOAD FILE %s\n", file);
    return nullptr;
  }
  return SHAPE_loadfile(path.c_str(), memflags, 1);
}

void* DataPath_LoadFileQuiet(const char* name, uint32_t memflags) {
  std::string path;
  return resolve("DataPath_LoadFileQuiet", name, &path) ? FILE_loadquiet(path.c_str(), memflags)
                                                         : nullptr;
}

void* DataPath_LoadPackedFile(const char* name, uint32_t memflags) {
  std::string path;
  return resolve("DataPath_LoadPackedFile", name, &path)
             ? FILE_loadpackquiet(path.c_str(), memflags)
             : nullptr;
}

int64_t DataPath_LoadFileAt(const char* name, void* buffer, int64_t maximum) {
  std::string path;
  return resolve("DataPath_LoadFileAt", name, &path)
             ? FILE_loadatquiet(path.c_str(), buffer, maximum)
             : 0;
}

int32_t DataPath_FileExists(const char* name) {
  std::string path;
  return resolve("DataPath_FileExists", name, &path) ? FILE_exists(path.c_str()) : 0;
}

int64_t DataPath_FileSize(const char* name) {
  std::string path;
  return resolve("DataPath_FileSize", name, &path) ? FILE_size(path.c_str()) : 0;
}

// True with an empty vector means the file exists and is empty; on failure the vector is empty as
// well, so callers must look at the result.
bool DataPath_LoadBytes(const char* name, std::vector<uint8_t>* out) {
  out->clear();
  if (!FILESYS_ready()) FILESYS_init(0, 0, 0);
  // Existence is asked first because the size call gives 0 for a name it cannot resolve, which
  // would pass for an empty file.
  const int64_t size = DataPath_FileExists(name) ? DataPath_FileSizeQuiet(name) : -1;
  if (size < 0) return false;
  out->resize(static_cast<size_t>(size));
  // Each call resolves the name again, so the file may have changed since it was measured; a count
  // other than the measured size fails the load.
  if (size && DataPath_LoadFileAt(name, out->data(), size) != size) {
    out->clear();
    return false;
  }
  return true;
}

int64_t DataPath_FileSizeQuiet(const char* name) {
  std::string path;
  return resolve("DataPath_FileSizeQuiet", name, &path) ? FILE_sizequiet(path.c_str()) : 0;
}

void* DataPath_LoadBigHeader(const char* name, uint32_t memflags) {
  std::string path;
  return resolve("DataPath_LoadBigHeader", name, &path)
             ? FILE_loadbigheader(path.c_str(), memflags)
             : nullptr;
}

void* DataPath_LoadBigHeaderQuiet(const char* name, uint32_t memflags) {
  std::string path;
  return resolve("DataPath_LoadBigHeaderQuiet", name, &path)
             ? FILE_loadbigheaderquiet(path.c_str(), memflags)
             : nullptr;
}

int32_t DataPath_OpenFile(const char* name, int32_t mode, int32_t priority, int32_t* file) {
  // Cleared before any check, so a refused or missing name leaves 0 in the caller's handle.
  if (file) *file = 0;
  std::string path;
  if (!(mode & FILEMODE_READ)) {
    // Opens that may write go to the installation folder only.
    if (!install_name("DataPath_OpenFile", name, &path)) return 0;
  } else if (!resolve("DataPath_OpenFile", name, &path)) {
    return 0;
  }
  return FILE_open(path.c_str(), mode, priority, file) ? 1 : 0;
}

FILE* DataPath_FOpen(const char* name, const char* mode) {
  if (!mode) return nullptr;
  // A '+' counts as writing, so "r+b" stays in the installation folder while "rb" may also find
  // the file on the CD.
  const bool writes = std::strpbrk(mode, "wa+") != nullptr;
  std::string path;
  if (writes) {
    if (!install_name("DataPath_FOpen", name, &path)) return nullptr;
  } else if (!resolve("DataPath_FOpen", name, &path)) {
    return nullptr;
  }
  if (path.find('|') != std::string::npos) return nullptr;  // archive entries are not files
  std::string disk;
  if (!PATH_resolve(path.c_str(), &disk)) return nullptr;
  return std::fopen(disk.c_str(), mode);
}

bool DataPath_ResolvePath(const char* name, std::string* text) {
  if (!text) return false;
  // Emptied first, so no old path is left in it when the name is refused or missing.
  text->clear();
  std::string path;
  if (!resolve("DataPath_ResolvePath", name, &path)) return false;
  *text = path;
  return true;
}

int32_t DataPath_SaveFile(const char* name, const void* buffer, int64_t length) {
  std::string path;
  return install_name("DataPath_SaveFile", name, &path) ? FILE_save(path.c_str(), buffer, length)
                                                        : 0;
}

int32_t DataPath_SaveFileQuiet(const char* name, const void* buffer, int64_t length) {
  // The same test as install_name, written out here because install_name would report the refusal
  // as an error.
  if (!DataPath_NameSafe(name) || std::strchr(name, '|')) return 0;
  return FILE_savequiet((install_root() + name).c_str(), buffer, length);
}

// Bit 0 of the attributes means read-only. Setting it removes every write bit (0664 becomes 0444);
// clearing it gives back only the owner's (0444 becomes 0644), so the group's write bit does not
// return.
bool DataPath_SetFileAttributes(const char* name, uint32_t attributes) {
  std::string path, disk;
  if (!install_name("DataPath_SetFileAttributes", name, &path)) return false;
  if (!PATH_resolve(path.c_str(), &disk)) return false;
  // Only a file of its own at the name itself: a link there is not followed
  // and a file with other names (a hard link to a file elsewhere) is left
  // as it is, so no file outside the folder changes its mode.
  const int fd = ::open(disk.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // The checks and the change use the same descriptor, so the file that was checked is the one
  // changed even if the name is replaced meanwhile. The non-blocking open keeps a pipe of that
  // name from hanging the call before it is rejected here.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
  if (ok) {
    mode_t m = st.st_mode & 07777;
    if (attributes & 1) m &= ~static_cast<mode_t>(0222);
    else m |= S_IWUSR;
    ok = ::fchmod(fd, m) == 0;
  }
  ::close(fd);
  return ok;
}

// Only the installed file is removed. If the CD holds the same name, later reads find that one.
int32_t DataPath_DeleteFile(const char* name, int32_t priority) {
  std::string path;
  return install_name("DataPath_DeleteFile", name, &path) ? FILE_delete(path.c_str(), priority)
                                                          : 0;
}

// Returns the bytes the whole text needs with its terminator, whatever size was passed: "/mnt/cd/"
// gives 9. A result above size means the text was cut; null text just asks for the size.
int32_t DataPath_GetCdRoot(char* text, int32_t size) {
  const std::string cd = cd_root();
  if (text && size > 0) std::snprintf(text, static_cast<size_t>(size), "%s", cd.c_str());
  return static_cast<int32_t>(cd.size()) + 1;
}
