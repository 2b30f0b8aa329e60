// The player's face picture: an image file converted into the one-shape
// sheet "pic16.fsh" of the save folder (a 54 x 64 5:6:5 picture, what the
// race shows and sends to the other players), then held through the shape
// cache.  The converter is this program's own: it reads BMP (8-bit
// palettised, 24- and 32-bit uncompressed), JPEG (through the system's JPEG
// library), TGA (24- and 32-bit, plain or run-length coded) and pictures of
// ".fsh" sheets; no code is loaded at run time.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct FEShape;

constexpr int32_t kFEFaceWidth = 54, kFEFaceHeight = 64;
// Pictures larger than this on either side are refused.
constexpr int32_t kFEFaceSourceMax = 4096;

// Converts picture `index` of the source file (a data-path name) into a
// one-shape face sheet at target (installation folder, saved through a
// temporary name), scaled to 54 x 64 by the nearest pixel.  False, with a
// warning saying why, when the source is missing, not a picture this
// converter reads, damaged, has no such picture, or the target cannot be
// written.
bool FEFace_ConvertPicture(const char* source, const char* target, int32_t index);

// Makes the face sheet (FEFaceInRace::SheetName) from the picture of a name
// as FEFaceInRace::SetPicture finds it, without holding the sheet.  False
// (warned) when the conversion fails.
bool FEFace_MakePicture(const char* name, int32_t driverIndex);

class FEFaceInRace {
 public:
  // Clears the fields and sets the picture "leader" with driver index -1.
  FEFaceInRace();
  // Releases the face sheet when this object holds it.
  virtual ~FEFaceInRace();
  FEFaceInRace(const FEFaceInRace&) = delete;
  FEFaceInRace& operator=(const FEFaceInRace&) = delete;

  // name: a path without extension.  The same name as the current one does
  // nothing.  Else the first of name + ".bmp", ".jpg", ".pcx", ".tga",
  // ".tif" that exists is converted (picture 0); when none exists, picture
  // driverIndex (the player information's driver index for -1) of the art folder's
  // "AllDrivr.fsh"; so too, with a warning, when the file found cannot be
  // converted (a PCX or TIFF file, or a damaged picture).  On success the face is the new sheet's first shape; on
  // failure the face stays null and the sheet held before stays held.
  void SetPicture(const char* name, int32_t driverIndex);

  FEShape* Face() const { return face_; }
  const std::string& PictureName() const { return current_; }
  bool ConvertedOnce() const { return converted_; }
  bool SheetHeld() const { return loaded_; }
  // The face sheet's file name (save folder + "pic16.fsh").
  static std::string SheetName();

 private:
  FEShape* face_ = nullptr;
  bool converted_ = false;
  bool loaded_ = false;
  std::string current_;
};
