// Command screens of the career that stand on the career logic alone: the
// career-first page (Escape eaten), the factory page (profile steps and the
// first-visit page) and the credits (the scroll speed from the hold
// buttons).  Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_tournament.h"
#include "frontend/common/app/fe_callbacklist.h"
#include "frontend/common/screens/fe_endofera.h"
#include "frontend/common/screens/fe_garage.h"

class FEMovie;
struct FEFont;
struct FEShape;

// "ID_CAREERFIRST": eats Escape, so the player cannot leave the opening.
class FECareerFirstScreen : public FECallBackList {
 public:
  explicit FECareerFirstScreen(const char* id) : FECallBackList(id) {}
  bool OnKey(const FERT::Event& event) override;
};

// "ID_FACTORYCBL": "PROFILEINC" / "PROFILEDEC" step "Factory.ProfileNum"
// round, "CHEATFACTORY" does nothing.  Start() opens the first-visit page
// (Factory_FirstPage) in a new layer over it; the application calls it once
// the screen is current.
class FEFactoryCallBackList : public FECallBackList {
 public:
  explicit FEFactoryCallBackList(const char* id);
  void Start() override;
};

// "ID_CREDITS": each frame the speed -3 while "ID_CREDSBACK" is pressed,
// else 3 while "ID_CREDSFWD" is, else 1 (a missing control is not
// pressed); the credits use the alternative colours.
class FECreditsCallBackList : public FECallBackList {
 public:
  explicit FECreditsCallBackList(const char* id) : FECallBackList(id) {}
  void Update() override;
  bool UsesPlainBottomBar() override { return true; }
  bool UsesAltColours() override { return true; }
};

// "ID_TOURNYSCREEN", the career hub, a quick fix (fe_garage.h: GOTOQUICKFIX,
// QUICKFIX and the repair switches over "OwnedCars.Car"): "TESTDRIVE"
// (Tournament_TestDrive over the race start) and "FORFEITTOURNY" (the
// forfeit question, string 824, whose yes goes back a screen).  A change of
// "Tournament.EventType" sends "Tournament.Tournament" back to its first
// tournament.  Each frame the car buttons
// ("ID_PRACTICERUN", "ID_REPAIRBUTTON", "ID_CHOOSETOURNEYCAR") follow
// whether the player has a car, "ID_FORFEITBUTTON" stays off (no
// tournament), and the offers for the player's cars on sale are put in turn
// through a yes/no question (FETournamentOffers), the eight buttons and the
// bar's back button off while it is open.
class FETournamentCallBackList : public FEQuickFixCallBackList {
 public:
  explicit FETournamentCallBackList(const char* id);
  ~FETournamentCallBackList() override;
  void Update() override;
  bool CanPlayNow() override { return Tournament_HasCar(); }
  FEDialogTwoItem* OfferQuestion() const;
  FEDialogTwoItem* ForfeitQuestion() const { return forfeit_.get(); }

 private:
  class Question;
  std::unique_ptr<Question> question_;
  std::unique_ptr<FEDialogTwoItem> forfeit_;
  std::unique_ptr<FETournamentOffers> offers_;
  int32_t eventType_ = 0;  // "Tournament.EventType" as last seen
};

// "ID_CHRONICLE": made, it loads the chronicle's icons (once) and selects
// the current page; the page commands ("RACEMODEL", "Kv1" .. "Kv4") make
// their page current, set "Chronicle.Year"'s range to 1948 .. the page's
// last year and select its first year (1948 while it has no icons).  Each
// frame the current page's button shows selected and the others not.
class FEChronicleCallBackList : public FECallBackList {
 public:
  explicit FEChronicleCallBackList(const char* id);
  void Update() override;
  bool UsesPlainBottomBar() override { return true; }
  static void SelectPage(int32_t page);
};

// "ID_VICTORYSCREEN": made, it sets the game type to 10 and locks the back
// button; Start opens "VictoryMessage" over it.  "TESTDRIVE" sets type 11
// and starts the race, "DECLINE" goes back a screen; the base go-back does
// nothing.  Deleted, it unlocks the back button.
class FEVictoryScreen : public FECallBackList {
 public:
  explicit FEVictoryScreen(const char* id);
  ~FEVictoryScreen() override;
  void Start() override;
  void GoBack() override {}
  bool UsesPlainBottomBar() override { return true; }
};

// "ID_FDVICTORYSCREEN", a won mission: made, it locks the back button, and
// deleted unlocks it.  "ACCEPTPRIZECAR" gives the player the mission's
// prize car (Factory_AcceptPrizeCar) and goes back a screen; "FDMSGGOBACK"
// closes the top layer (going back with mode -1).  The base go-back does
// nothing; the play button stays off.
class FEFactoryVictoryScreen : public FECallBackList {
 public:
  explicit FEFactoryVictoryScreen(const char* id);
  ~FEFactoryVictoryScreen() override;
  void GoBack() override {}
  bool CanPlayNow() override { return false; }
  bool UsesPlainBottomBar() override { return true; }
};

// "ID_ENDOFERASCREEN": the end-of-era sequence of the closing era
// (fe_endofera.h): the era artwork cross-fading, gold curves and lines
// blinking, the headings and the congratulation text, then the era movie
// inside the oval mask.  It goes back a screen once the movie has run its
// length, or after Escape (eaten).  The victory music plays from the start.
class FEEndOfEraCallBackList : public FECallBackList {
 public:
  static constexpr int32_t kMovieX = 112, kMovieY = 78, kMovieWidth = 416, kMovieHeight = 348;
  explicit FEEndOfEraCallBackList(const char* id);
  ~FEEndOfEraCallBackList() override;
  void Update() override;
  bool OnKey(const FERT::Event& event) override;
  void Draw(FERT::Point origin) override;

  const FEEndOfEraTimeline& Timeline() const { return timeline_; }
  int32_t ItemCount() const { return int32_t(items_.size()); }
  const std::string& MovieName() const { return movieName_; }
  FEMovie* GetMovie() const { return movie_.get(); }
  // Set once the screen asked to go back.
  bool HasLeft() const { return left_; }
  // The closing era's speech (its bank and voice; -1 when silent).
  const FEEraSpeech& Speech() const { return speech_; }

 private:
  const FEShape* Shape(const char* sheet, int32_t index) const;
  void DrawSheet(const char* sheet, int32_t alpha);
  void DrawArtwork();
  void DrawDecorations();
  void DrawMoviePart(uint32_t now);
  void DrawItem(const EndOfEraItem& item);

  int32_t closing_ = 0, next_ = 0;
  std::vector<EndOfEraItem> items_;
  FEEndOfEraTimeline timeline_;
  std::vector<std::string> sheets_;
  std::string movieName_;
  std::unique_ptr<FEMovie> movie_;
  FEEraSpeech speech_;
  FEFont* font_ = nullptr;
  bool left_ = false;
};

// Adds the career command screens to the command-screen registration table.
void FECareerScreens_Register();
