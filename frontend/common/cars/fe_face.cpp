// The player's face picture; see fe_face.h.
#include "frontend/common/cars/fe_face.h"

#include "frontend/common/base/fe_shape_cache.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "game/common/app/install_paths.h"
#include "kiln/cmn/error.h"
#include "kiln/pc/datapath.h"

namespace {

constexpr int kInstallPathArt = 37;
constexpr char kFaceSheet[] = "pic16.fsh";
constexpr char kDriverPictures[] = "AllDrivr.fsh";
constexpr const char* kExtensions[] = {".bmp", ".jpg", ".pcx", ".tga", ".tif"};

// A null folder becomes empty text, because building a std::string from null is undefined.
std::string Folder(int entry) {
  const char* dir = InstallPaths_Get(entry);
  return dir ? dir : "";
}

}  // namespace

std::string FEFaceInRace::SheetName() { return Folder(kInstallPathSave) + kFaceSheet; }

FEFaceInRace::FEFaceInRace() { SetPicture("leader", -1); }

FEFaceInRace::~FEFaceInRace() {
  if (loaded_) FEShapeCache_Release(SheetName().c_str());
}

bool FEFace_MakePicture(const char* name, int32_t driverIndex) {
  const std::string picture = name ? name : "";
  std::string source;
  int32_t index = 0;
  for (const char* ext : kExtensions) {
    const std::string candidate = picture + ext;
    // The order of the extensions decides between several files; an empty file is passed over like
    // an absent one.
    if (!picture.empty() && DataPath_NameSafe(candidate.c_str()) && DataPath_FileSizeQuiet(candidate.c_str()) > 0) {
      source = candidate;
      break;
    }
  }
  const std::string target = FEFaceInRace::SheetName();
  // A read-only face sheet left behind may be replaced.
  DataPath_SetFileAttributes(target.c_str(), 0);
  if (!source.empty()) {
    if (FEFace_ConvertPicture(source.c_str(), target.c_str(), index)) return true;
    // A picture this converter cannot read (a PCX or TIFF file, or a
    // damaged one) leaves the player the driver picture, not no face.
    KILN_WARNING("FEFace_MakePicture - %s cannot be converted; the driver picture is the face\n", source.c_str());
  }
  source = Folder(kInstallPathArt) + kDriverPictures;
  // Set only here, so a file found by name is converted with index 0 whatever driver was asked
  // for.
  index = driverIndex == -1 ? PlayerInfo_GetDriverIndex() : driverIndex;
  return FEFace_ConvertPicture(source.c_str(), target.c_str(), index);
}

void FEFaceInRace::SetPicture(const char* name, int32_t driverIndex) {
  if (!name) name = "";
  if (current_ == name) return;
  // Stored before the conversion, so repeating a name does nothing, even after a failure or with
  // another driver index.
  current_ = name;
  // The old shape belongs to the sheet about to be replaced, so the pointer is dropped first.
  face_ = nullptr;
  const std::string target = SheetName();
  if (!FEFace_MakePicture(current_.c_str(), driverIndex)) return;

  // Each picture is written under the same sheet name, so a hold on the previous one is released
  // before loading again; the first success has none to release.
  if (!converted_)
    converted_ = true;
  else if (loaded_)
    FEShapeCache_Release(target.c_str());
  loaded_ = false;
  FEShapeCache_Load(target.c_str());
  // The reference count shows whether the load took hold; the flag then pairs it with one release,
  // here or in the destructor.
  loaded_ = FEShapeCache_References(target.c_str()) > 0;
  face_ = loaded_ ? FEShapeCache_GetShape(target.c_str(), 0) : nullptr;
}
