// Controls that show the player:
//   "VLX5.BADGE"                FEPlayerBadge: the player's licence card;
//   "VLX5.MINIBADGE"            FEMiniPlayerBadge: the card alone;
//   "VLX5.PLAYERDRIVERPICTURE"  FEPlayerDriverPicture: one of the driver
//                               pictures the player chooses between
//                               ("data.ournumber");
//   "VLX5.PLAYERPICTURE"        FEPlayerPicture and
//   "VLX5.MINIPLAYERPICTURE"    FEMiniPlayerPicture: the face of the user
//                               list's current entry.
//
// The licence level comes from the player's career records, which keep no
// licence in this game: the level is always none, so both badges load no
// sheet or font and draw only their template's parts, and the mini player
// picture (drawn only with a licence) draws only its parts too.
//
// A user-list entry ("UserList.UserList") is a picture character and a
// name: the first character c gives the face's driver index c - '0' held
// to 0..8 (so a name that starts with a letter loses that letter and gets
// 8), the rest is the name.  An empty list shows "leader" with index -1.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "frontend/common/controls/fe_control.h"

class FEFaceInRace;

// Registers the five classes with the control factory.
void FEBadges_Register();

// The chosen driver picture, frontend-wide (8 at start).
constexpr int32_t kFEDriverPictureNone = 8;
int32_t FEPlayerDriverPicture_GetSelected();
void FEPlayerDriverPicture_SetSelected(int32_t number);

// A user-list entry taken apart (see above).
struct FEUserEntry {
  std::string name;
  int32_t index;
};
FEUserEntry FEUserEntry_Parse(const char* entry);

// The player's licence level: always none (-1) here.
int32_t FEPlayerBadge_LicenceLevel();

class FEPlayerBadge : public FEControl {};
class FEMiniPlayerBadge : public FEPlayerBadge {};

class FEPlayerDriverPicture : public FEControl {
 public:
  void ReadAttributes() override;
  // The parts; a raised white frame 5 wide when chosen, a sunken frame 3
  // wide while pressed, else a drop shadow (4, 4) when not chosen.
  void Draw(FERT::Point origin) override;
  // Chooses this picture; handled, no sound.
  bool OnMouseUp(const FERT::Event&) override;
  int32_t GetNumber() const { return number_; }

 private:
  int32_t number_ = 0;
};

class FEPlayerPicture : public FEControl {
 public:
  FEPlayerPicture();
  ~FEPlayerPicture() override;
  void OnInUse() override;
  void OnNotInUse() override;
  // Follows the user list's current entry.
  void Update() override;
  // The parts, then the face at the control's top left at its own size.
  void Draw(FERT::Point origin) override;
  const FEFaceInRace* GetFace() const { return face_.get(); }

 protected:
  virtual void DrawFace(FERT::Point at);
  std::unique_ptr<FEFaceInRace> face_;
};

// Stretched over the control, only with a licence: never here.
class FEMiniPlayerPicture : public FEPlayerPicture {
 protected:
  void DrawFace(FERT::Point at) override;
};
