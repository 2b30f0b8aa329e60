// The factory-driver career's logic: the factory data area's accessors
// ("Factory.Data", "Factory.ProfileNum", "Factory.MissionCheat"), the six
// driver profiles, the page the factory screen opens first and the profile
// steps.  There is no current mission (fe_career.h): mission fields are
// empty.  Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"

class ByteReader;
class ByteWriter;

constexpr int32_t kFactoryProfiles = 6;
constexpr int32_t kFactoryFirstMission = 3015;
constexpr int32_t kFactoryMissionCount = 34;
// Profile p's texts are kFactoryProfileText + 4p + {0 name, 1 title, 2 age,
// 3 description}.
constexpr int32_t kFactoryProfileText = 3501;
constexpr int32_t kFactoryNarratorText = 2500;

// The shape of the "FactoryPeople" sheet showing profile p (0 for a p
// outside 0..5).
int32_t Factory_ProfilePictureShape(int32_t profile);

// "Factory.Data": texts by keyword; the plain text is empty.
//   "MISSONDESC", "ENDOFLEVEL"  the mission's texts fed the player's name
//   "NARRNAME", "TRACKNAME"     the narrator's name, the mission track's name
//   "profilename", "profiletitle", "profileage", "profiledesc"  the texts of
//                               the profile selected in "Factory.ProfileNum"
//   anything else               "NOT FOUND"
// With no mission the mission fields are empty.
class FEFactoryDriverDataAccessor : public FEAccessor {
 public:
  FEFactoryDriverDataAccessor();
  const char* GetText() override { return ""; }
  const char* GetField(const char* keyword) override;
  void Save(ByteWriter&) override {}
  bool Read(ByteReader&, std::function<void()>*) override { return true; }

 private:
  std::string field_;
};

// A text of the bank used as a format with the player's name: used only when
// its one conversion is "%s" (a text with none is shown with "%%" as "%");
// a text with any other conversions is shown as it stands, never formatted,
// with a warning.
std::string Factory_FormatWithName(const char* text, const char* name);

// The factory data area: creates the three accessors (profile 0, mission
// cheat 1 of 1..34); Destroy deletes them (both safe to repeat).
void Factory_CreateAccessors();
void Factory_DestroyAccessors();
// The data area "Factory Driver Data Area" over those two.
class FEDataArea;
FEDataArea* FEdaFactoryDriver_Area();
// The selected profile (0 without the accessor).
int32_t Factory_GetProfile();
// "PROFILEINC" / "PROFILEDEC": the next or previous profile, wrapping.
void Factory_StepProfile(int32_t step);

// "ACCEPTPRIZECAR": the player is given the mission's prize car (the car
// list's fallback model without a mission) with no chosen body colour
// (exterior -1), an opaque black interior, stripes 0, package 0 and no race
// number.  False, with the award's warning, when no car list is loaded.
constexpr uint32_t kFactoryPrizeExterior = 0xFFFFFFFFu, kFactoryPrizeInterior = 0xFF000000u;
bool Factory_AcceptPrizeCar();

// The page the factory screen opens over itself, setting the first-visit
// flag it uses: "factwelcome" until the welcome was seen, then "factfirst"
// once when the current mission is the first one, else "missionbrief".
const char* Factory_FirstPage();
