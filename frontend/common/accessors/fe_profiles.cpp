#include "frontend/common/accessors/fe_profiles.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <utility>

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_caraccessor.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/accessors/fe_savemodules.h"
#include "frontend/common/base/fe_listfile.h"
#include "frontend/common/cars/fe_face.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "frontend/common/cars/fe_tracklist.h"
#include "frontend/common/controls/fe_menu.h"
#include "game/common/app/install_paths.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/sim/car_data.h"
#include "kiln/cmn/bytes.h"
#include "kiln/cmn/debug_output.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLastNameFile = "player.lst";
constexpr const char* kProfileExtension = ".sav";
// The lock file of a profile a copy of the game holds.
constexpr const char* kLockExtension = ".lock";
// The default HUD files and the shared copies made from them.
constexpr const char* kDefaultHud[2] = {"vlx5-1.hud", "vlx5-2.hud"};
constexpr const char* kSharedHud[2] = {"XXhud1XX.hud", "XXhud2XX.hud"};
constexpr const char* kPlayerHudSuffix[2] = {"1.hud", "2.hud"};

FEProfileFolders gFolders;
// The base names of the profiles refused this run whose file may still lie
// under that name: nothing is saved over them.
std::set<std::string> gRefused;
// What the player is told about the last refused profile, until taken.
std::string gRefusal;
// The profile this copy holds: its base name and its locked file (fd -1:
// none, or a lock that could not be taken for another reason than another
// copy's, a read-only folder).
struct HeldProfile {
  std::string base;
  fs::path lock;
  int fd = -1;
};
HeldProfile gHeld;
// The names a refused profile's file is kept under: the first free one.
constexpr const char* kKeptSuffix = ".bad";
constexpr int kKeptNames = 10;

std::string SaveFolder() {
  if (!gFolders.saveFolder.empty()) return gFolders.saveFolder;
  const char* dir = InstallPaths_Get(kInstallPathSave);
  return dir ? dir : "";
}

std::string ListFolder() {
  if (!gFolders.listFolder.empty()) return gFolders.listFolder;
  const char* dir = CarData_Folder(kCarDataLists);
  return dir ? dir : "";
}

// The file's path on disk: a folder path as FEListFile_Replace sees it.
std::string SavePath(const std::string& file) { return SaveFolder() + file; }
fs::path DiskPath(const std::string& path) { return fs::path(FEListFile_FullPath(path)); }
std::string ProfilePath(const std::string& base) { return SavePath(base + kProfileExtension); }

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(DiskPath(path), ec);
}

// Reads a whole file of at most `maximum` bytes.
enum class ReadResult { kOk, kMissing, kTooLarge, kFailed };
ReadResult ReadWhole(const std::string& path, size_t maximum, std::vector<uint8_t>* out) {
  out->clear();
  std::error_code ec;
  const fs::path disk = DiskPath(path);
  if (!fs::is_regular_file(disk, ec)) return ReadResult::kMissing;
  const uintmax_t size = fs::file_size(disk, ec);
  if (ec) return ReadResult::kFailed;
  if (size > maximum) return ReadResult::kTooLarge;
  out->resize(static_cast<size_t>(size));
  std::ifstream f(disk, std::ios::binary);
  if (!f || (size && !f.read(reinterpret_cast<char*>(out->data()), static_cast<std::streamsize>(size)))) {
    out->clear();
    return ReadResult::kFailed;
  }
  return ReadResult::kOk;
}

// A section name from a file, printable for a report.
std::string Printable(const std::string& name) {
  std::string s;
  for (char c : name.substr(0, 40)) s += (c >= 32 && c < 127) ? c : '?';
  return s;
}

bool WriteLastName(const std::string& base) {
  return FEListFile_Replace(SavePath(kLastNameFile), std::vector<uint8_t>(base.begin(), base.end()));
}

std::string BaseName(const std::string& name, int32_t number) {
  return number == -1 ? name : std::to_string(number) + name;
}

// The player's name a base name stands for: the base without its digit.
std::string PlayerOf(const std::string& base) { return base == kFEDefaultProfile ? base : base.substr(1); }

// Both the base name and the player's name in it make paths (the profile
// and the player's HUD files).
bool BaseIsSafe(const std::string& base) {
  return FEProfiles_NameIsSafe(base) && FEProfiles_NameIsSafe(PlayerOf(base));
}

fs::path LockPath(const std::string& base) { return DiskPath(SavePath(base + kLockExtension)); }

// Opens the lock file (made when missing) and locks it: the descriptor, or
// -1 with errno EWOULDBLOCK when another copy holds it (any other errno: no
// lock could be had).  The lock is taken on the file the name names once
// locked: a holder that let go removed its file, perhaps between the open
// and the lock here.
int TakeLock(const fs::path& path) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int e = errno;
      ::close(fd);
      errno = e == EAGAIN ? EWOULDBLOCK : e;
      return -1;
    }
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino)
      return fd;
    ::close(fd);
  }
  errno = EAGAIN;
  return -1;
}

// Lets go of a lock: the file goes while it is still locked, so a copy that
// opens the name afterwards makes a new one.
void DropLock(HeldProfile* h) {
  if (h->fd >= 0) {
    ::unlink(h->lock.c_str());
    ::close(h->fd);
  }
  *h = HeldProfile{};
}

// The held profile is of the save folder in use: one of another folder
// (the install paths changed since) is let go.
void ForgetHeldElsewhere() {
  if (!gHeld.base.empty() && gHeld.lock != LockPath(gHeld.base)) DropLock(&gHeld);
}

// Renames `from` to `to` unless `to` exists; errno set on failure.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link never replaces either.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  return ::unlink(from.c_str()) == 0;
}

// A profile that could not be loaded: its file is renamed to the first
// free one of "<base>.sav.bad", "<base>.sav.bad1" .. "<base>.sav.bad9", so
// no later save can replace its bytes; when no rename is possible it stays
// where it is and nothing is saved under its name this run.  Either way the
// player is told (FEProfiles_TakeRefusal) and a warning printed.
void KeepRefused(const std::string& base, const char* why) {
  const std::string file = base + kProfileExtension;
  const fs::path disk = DiskPath(ProfilePath(base));
  std::string kept;
  for (int i = 0; i < kKeptNames && kept.empty(); ++i) {
    const std::string name = file + kKeptSuffix + (i ? std::to_string(i) : std::string());
    if (RenameNoReplace(disk, disk.parent_path() / name)) {
      kept = name;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (kept.empty()) {
    gRefused.insert(base);
    KILN_WARNING("FEProfiles_Load - the profile %s %s; it stays as it is and nothing is saved over it",
                 file.c_str(), why);
    gRefusal = "The file " + file + " " + why + ". It was not changed.";
    return;
  }
  gRefused.erase(base);  // a file saved under the name now replaces nothing of it
  KILN_WARNING("FEProfiles_Load - the profile %s %s; its bytes are kept in %s", file.c_str(), why, kept.c_str());
  gRefusal = "The file " + file + " " + why + ". It is kept as " + kept + ".";
}

// Reads a HUD file a player's file may start from: false, with a warning,
// when it cannot be read or is no HUD file (empty, cut, foreign bytes).
bool ReadHudTemplate(int which, const std::string& path, std::vector<uint8_t>* bytes) {
  if (ReadWhole(path, kFEListFileMaxBytes, bytes) != ReadResult::kOk) {
    KILN_WARNING("FEProfiles_Create - cannot read the HUD template %s", path.c_str());
    return false;
  }
  std::string why;
  if (!HudLayout_TemplateFits(which + 1, bytes->data(), bytes->size(), &why)) {
    KILN_WARNING("FEProfiles_Create - the HUD template %s is damaged (%s)", path.c_str(), why.c_str());
    return false;
  }
  return true;
}

// The player's HUD file (and the shared copy) from the template.  Without a
// sound template the player's file starts as the shared copy, which is left
// as it is; without either the player gets no file of his own and the HUD
// reads the shared one as it stands.  Only a failed write is a failure.
bool CopyHud(int which, const std::string& player) {
  std::vector<uint8_t> bytes;
  const std::string source = ListFolder() + kDefaultHud[which];
  if (ReadHudTemplate(which, source, &bytes))
    return FEListFile_Replace(SavePath(player + kPlayerHudSuffix[which]), bytes) &&
           FEListFile_Replace(SavePath(kSharedHud[which]), bytes);
  const std::string shared = SavePath(kSharedHud[which]);
  if (!ReadHudTemplate(which, shared, &bytes)) {
    KILN_WARNING("FEProfiles_Create - neither %s nor %s is a HUD file; the player's HUD has no file of its own",
                 source.c_str(), shared.c_str());
    return true;
  }
  KILN_WARNING("FEProfiles_Create - the player's HUD starts from %s", shared.c_str());
  return FEListFile_Replace(SavePath(player + kPlayerHudSuffix[which]), bytes);
}

}  // namespace

void FEProfiles_SetFolders(const FEProfileFolders& folders) {
  DropLock(&gHeld);
  gFolders = folders;
  gRefused.clear();
  gRefusal.clear();
}

std::string FEProfiles_TakeRefusal() { return std::exchange(gRefusal, std::string()); }

bool FEProfiles_NameIsSafe(const std::string& name) {
  if (name.empty() || name.size() > kFEProfileMaxNameLength || name[0] == '.') return false;
  if (name.find("..") != std::string::npos) return false;
  for (unsigned char c : name)
    if (c < 32 || c == 127 || c == '/' || c == '\\') return false;
  return true;
}

bool FEProfiles_Build(std::vector<uint8_t>* out) {
  out->clear();
  ByteWriter w;
  auto section = [&w](const char* name) { w.bytes(name, std::strlen(name) + 1); };
  for (const FESaveModule* m : FESaveModules_SaveOrder()) {
    section(m->name);
    if (!m->saver || !m->saver(w)) {
      KILN_WARNING("FEProfiles_Save - the module %s could not be saved", m->name);
      return false;
    }
    if (w.size() > kFEProfileMaxBytes) {
      KILN_WARNING("FEProfiles_Save - the profile passes %zu bytes at the module %s", kFEProfileMaxBytes, m->name);
      return false;
    }
    char line[96];
    std::snprintf(line, sizeof line, "%06zu saved to module %s, \n", w.size(), m->name);
    SYS_debugoutput(line);
  }
  section(kFEAccessorSectionName);
  if (!FESaveModules_AccessorSection().save(w)) {
    KILN_WARNING("FEProfiles_Save - the accessor section could not be saved");
    return false;
  }
  if (w.size() > kFEProfileMaxBytes) {
    KILN_WARNING("FEProfiles_Save - the profile passes %zu bytes in the accessor section", kFEProfileMaxBytes);
    return false;
  }
  *out = std::move(w.buffer());
  return true;
}

bool FEProfiles_Apply(const uint8_t* data, size_t size) {
  // The writer always writes the accessor section: an empty file is a save
  // that never completed.
  if (size == 0) {
    KILN_WARNING("FEProfiles_Load - the profile is empty");
    return false;
  }
  ByteReader in(data, size);
  const FEAccessorSection accessor = FESaveModules_AccessorSection();
  // A refused section leaves the program running: the loaders' reports are
  // warnings here.
  KilnWarningScope survivable;
  // Every section is read before any is applied, in the file's order.
  std::vector<FESaveModuleApply> applies;
  std::set<std::string> read;
  while (in.pos() < in.size()) {
    const size_t at = in.pos();
    const std::string name = in.cstr();
    if (!in.ok()) {
      KILN_WARNING("FEProfiles_Load - the profile ends inside a section name at byte %zu", at);
      return false;
    }
    FESaveModuleApply apply;
    bool whole = false;
    if (name == kFEAccessorSectionName) {
      whole = accessor.load(in, &apply);
    } else if (const FESaveModule* m = FESaveModules_Find(name)) {
      if (!m->loader) {
        KILN_WARNING("FEProfiles_Load - the section %s has no loader", m->name);
        return false;
      }
      whole = m->loader(in, &apply);
    } else {
      KILN_WARNING("FEProfiles_Load - unknown section \"%s\" at byte %zu", Printable(name).c_str(), at);
      return false;
    }
    if (!whole || !in.ok()) {
      KILN_WARNING("FEProfiles_Load - the section %s at byte %zu is cut short or damaged", Printable(name).c_str(),
                   at);
      return false;
    }
    read.insert(name);
    if (apply) applies.push_back(std::move(apply));
  }
  // The writer writes every section: a file without one was cut short at a
  // section's end.
  std::vector<const char*> wanted;
  for (const FESaveModule* m : FESaveModules_SaveOrder()) wanted.push_back(m->name);
  wanted.push_back(kFEAccessorSectionName);
  for (const char* name : wanted) {
    if (!read.count(name)) {
      KILN_WARNING("FEProfiles_Load - the profile lacks the section %s: it is cut short or damaged", name);
      return false;
    }
  }
  for (const FESaveModuleApply& apply : applies) apply();
  return true;
}

bool FEProfiles_Save(const std::string& name, int32_t number) {
  char line[160];
  std::snprintf(line, sizeof line, "========Saving for %s==========\n", Printable(name).c_str());
  SYS_debugoutput(line);
  if (number < -1 || number > 9) {
    KILN_WARNING("FEProfiles_Save - the driver picture %d is not a digit", number);
    return false;
  }
  const std::string base = BaseName(name, number);
  if (!FEProfiles_NameIsSafe(name) || !BaseIsSafe(base)) {
    KILN_WARNING("FEProfiles_Save - \"%s\" cannot name a profile", Printable(name).c_str());
    return false;
  }
  if (gRefused.count(base) && fs::exists(DiskPath(ProfilePath(base)))) {
    KILN_WARNING("FEProfiles_Save - %s%s could not be loaded: nothing is saved over it", base.c_str(),
                 kProfileExtension);
    return false;
  }
  if (FEProfiles_InUseElsewhere(base)) {
    KILN_WARNING("FEProfiles_Save - %s%s is in use by another copy of the game: nothing is saved over it",
                 base.c_str(), kProfileExtension);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!FEProfiles_Build(&bytes)) return false;
  {
    KilnWarningScope survivable;
    if (!FEListFile_Replace(ProfilePath(base), bytes)) return false;
  }
  std::snprintf(line, sizeof line, "\nTotal size %zu\n\n\n", bytes.size());
  SYS_debugoutput(line);
  return true;
}

bool FEProfiles_SaveDefault() { return FEProfiles_Save(kFEDefaultProfile, -1); }

bool FEProfiles_SavePresent() {
  const std::string name = PlayerInfo_GetName();
  if (name.empty()) return false;
  return FEProfiles_Save(name, PlayerInfo_GetDriverIndex());
}

bool FEProfiles_NameExists(const std::string& name) {
  if (name.empty()) return true;
  for (char d = '0'; d <= '9'; ++d) {
    const std::string base = d + name;
    if (BaseIsSafe(base) && Exists(ProfilePath(base))) return true;
  }
  return false;
}

bool FEProfiles_Load(const std::string& base, bool check) {
  const std::string present = PlayerInfo_GetName();
  if (check && !present.empty() && present != kFEDefaultProfile && FEProfiles_NameExists(base))
    FEProfiles_Save(present, PlayerInfo_GetDriverIndex());
  if (!BaseIsSafe(base)) {
    KILN_WARNING("FEProfiles_Load - \"%s\" cannot name a profile", Printable(base).c_str());
    return false;
  }
  // The profile becomes this copy's: refused while another copy holds it.
  ForgetHeldElsewhere();
  HeldProfile taken;
  if (base != kFEDefaultProfile && !(base == gHeld.base && gHeld.fd >= 0)) {
    taken.base = base;
    taken.lock = LockPath(base);
    taken.fd = TakeLock(taken.lock);
    if (taken.fd < 0 && errno == EWOULDBLOCK) {
      KILN_WARNING("FEProfiles_Load - %s%s is in use by another copy of the game; it is not loaded", base.c_str(),
                   kProfileExtension);
      gRefusal = "The profile " + base + " is in use by another copy of Corvane.";
      return false;
    }
    if (taken.fd < 0) KILN_WARNING("FEProfiles_Load - cannot lock %s: %s", taken.lock.c_str(), std::strerror(errno));
  }
  struct ReleaseUnlessKept {
    HeldProfile* h;
    ~ReleaseUnlessKept() {
      if (h) DropLock(h);
    }
  } release{&taken};
  std::vector<uint8_t> bytes;
  switch (ReadWhole(ProfilePath(base), kFEProfileMaxBytes, &bytes)) {
    case ReadResult::kOk: break;
    case ReadResult::kMissing: return false;
    case ReadResult::kTooLarge:
      KILN_WARNING("FEProfiles_Load - %s is larger than a profile may be (%zu bytes)", ProfilePath(base).c_str(),
                   kFEProfileMaxBytes);
      KeepRefused(base, "is larger than a profile may be");
      return false;
    case ReadResult::kFailed:
      // Unreadable now, perhaps not later: it stays, and is not saved over.
      KILN_WARNING("FEProfiles_Load - cannot read %s; nothing is saved over it", ProfilePath(base).c_str());
      gRefused.insert(base);
      gRefusal = "The file " + base + kProfileExtension + " cannot be read. It was not changed.";
      return false;
  }
  if (!FEProfiles_Apply(bytes.data(), bytes.size())) {
    KeepRefused(base, "is damaged");
    return false;
  }
  gRefused.erase(base);
  // Loaded: this copy holds it now (the default: nothing), and lets go of
  // the one it held before.
  if (base == kFEDefaultProfile) {
    DropLock(&gHeld);
  } else if (taken.fd >= 0 || base != gHeld.base) {
    DropLock(&gHeld);
    std::swap(gHeld, taken);
  }
  PlayerInfo_SetName(PlayerOf(base).c_str());
  {
    KilnWarningScope survivable;
    WriteLastName(base);
  }
  FEProfiles_RebuildUserList();
  PlayerInfo_OfferMarkedCars();
  // The pages show the loaded player's values.
  FEScreenCache_RefreshAll();
  // The owned-car list exists now: its saved count and selection apply.
  if (auto* owned = AccessorRegistry_FindAs<FEOwnedCarAccessor>("OwnedCars.Car")) owned->ApplyPendingSelection();
  {
    KilnWarningScope survivable;  // the race goes on with the face it had
    FEFace_MakePicture(PlayerOf(base).c_str(), -1);
  }
  FEProfiles_RebuildUserList();
  TrackList_RebuildModeLists();
  if (auto* gamma = AccessorRegistry_FindAs<FEIntAccessor>("Graphics.GammaCorrection"))
    QUARRY_setstatef(QS_BRIGHTNESS, FEdaGraphics_GammaFor(gamma->GetValue()));
  return true;
}

bool FEProfiles_Create(const std::string& name, int32_t number) {
  if (number < 0 || number > 9 || !FEProfiles_NameIsSafe(name) || !BaseIsSafe(std::to_string(number) + name)) {
    KILN_WARNING("FEProfiles_Create - \"%s\" cannot name a profile", Printable(name).c_str());
    return false;
  }
  if (FEProfiles_NameExists(name)) return false;
  bool ok = FEProfiles_Load(kFEDefaultProfile, true);
  PlayerInfo_SetNetworkName(name.c_str());
  if (ok) {
    KilnWarningScope survivable;
    ok = CopyHud(0, name) && CopyHud(1, name);
  }
  FEDataAreaRegistry_PullAll();
  if (!ok) return false;
  PlayerInfo_SetDriverIndex(number);
  if (!FEProfiles_Save(name, number)) return false;
  return FEProfiles_Load(std::to_string(number) + name, true);
}

bool FEProfiles_Delete(const std::string& base) {
  if (!BaseIsSafe(base)) {
    KILN_WARNING("FEProfiles_Delete - \"%s\" cannot name a profile", Printable(base).c_str());
    return false;
  }
  if (FEProfiles_InUseElsewhere(base)) {
    KILN_WARNING("FEProfiles_Delete - %s%s is in use by another copy of the game; it is kept", base.c_str(),
                 kProfileExtension);
    return false;
  }
  std::error_code ec;
  bool ok = Exists(ProfilePath(base)) && fs::remove(DiskPath(ProfilePath(base)), ec) && !ec;
  if (base == gHeld.base) DropLock(&gHeld);
  const std::string player = base.substr(1);
  for (const char* suffix : kPlayerHudSuffix) {
    // The name itself goes (a link is removed, never followed); removing
    // needs no write permission on the file, so no mode is changed.
    const fs::path hud = DiskPath(SavePath(player + suffix));
    if (!fs::exists(fs::symlink_status(hud, ec))) continue;
    if (!fs::remove(hud, ec) || ec) ok = false;
  }
  // The loaded profile deleted: no player is loaded any more, so nothing
  // saves the profile again (Quit, the window's close), and "player.lst"
  // names it no more, so the next start does not offer it.
  if (PlayerOf(base) == PlayerInfo_GetName() && std::to_string(PlayerInfo_GetDriverIndex()) == base.substr(0, 1))
    PlayerInfo_SetName("");
  if (FEProfiles_GetLastName() == base) {
    if (!fs::remove(DiskPath(SavePath(kLastNameFile)), ec) || ec) ok = false;
  }
  return ok;
}

std::optional<std::string> FEProfiles_HeldName() {
  ForgetHeldElsewhere();
  if (gHeld.base.empty()) return std::nullopt;
  return gHeld.base;
}

bool FEProfiles_InUseElsewhere(const std::string& base) {
  ForgetHeldElsewhere();
  if (base == kFEDefaultProfile || (base == gHeld.base && gHeld.fd >= 0) || !BaseIsSafe(base)) return false;
  const int fd = ::open(LockPath(base).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && (errno == EWOULDBLOCK || errno == EAGAIN);
  ::close(fd);  // and with it the shared lock taken here
  return busy;
}

void FEProfiles_ReleaseHeld() { DropLock(&gHeld); }

std::optional<std::string> FEProfiles_GetLastName() {
  std::vector<uint8_t> bytes;
  if (ReadWhole(SavePath(kLastNameFile), kFEProfileMaxNameLength, &bytes) != ReadResult::kOk) return std::nullopt;
  std::string name(bytes.begin(), bytes.end());
  if (!BaseIsSafe(name)) {
    KILN_WARNING("FEProfiles_GetLastName - %s does not hold a usable profile name", kLastNameFile);
    return std::nullopt;
  }
  return name;
}

std::vector<std::string> FEProfiles_ListUserNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(DiskPath(SaveFolder()), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string file = it->path().filename().string();
    if (file.size() >= kFEProfileMaxNameLength) continue;
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.compare(dot, std::string::npos, kProfileExtension) != 0) continue;
    const std::string base = file.substr(0, dot);
    if (base == kFEDefaultProfile || !BaseIsSafe(base)) continue;
    names.push_back(base);
  }
  // The order ignores the leading digit; the whole name breaks ties so the
  // list never depends on the directory's order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = a.compare(1, std::string::npos, b, 1, std::string::npos);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

std::vector<std::string> FEProfiles_ListReplays() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(DiskPath(SaveFolder()), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    const std::string file = it->path().filename().string();
    const size_t dot = file.rfind('.');
    if (dot == std::string::npos || file.compare(dot, std::string::npos, ".rpl") != 0) continue;
    // Only a replay that can be played is offered: its whole name a plain
    // file name of at most 63 characters.
    if (dot == 0 || !DataPath_PlainName(file.c_str())) continue;
    names.push_back(file.substr(0, dot));
  }
  // The directory's own order is no order at all: the list is sorted.
  std::sort(names.begin(), names.end());
  return names;
}

void FEProfiles_RebuildUserList() {
  auto* list = AccessorRegistry_FindAs<FECharVectAccessor>("UserList.UserList");
  if (!list) return;
  while (!list->GetStrings().empty()) list->RemoveString(0);
  for (const std::string& name : FEProfiles_ListUserNames()) list->AddString(name.c_str(), true);
  const std::optional<std::string> last = gHeld.base.empty() ? FEProfiles_GetLastName() : gHeld.base;
  if (!last) return;
  const auto& names = list->GetStrings();
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == *last) list->SetIndex(int32_t(i));
}
