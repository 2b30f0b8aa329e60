// The cheat panel: a 580 x 325 debugging panel titled "Cheats" with
// twenty elements in three columns.  Finish the race at a place (at most
// the number of cars), finish the tournament, era or level, pass or fail
// the mission, advance every car a lap, switch on the map's slice or
// coordinate read-out, or set one damage zone (1 to 10) of the local car
// to a value (digits typed over the two entries; the value is held to
// 0..100).  Every action closes the panel and answers 2 (continue).
// Nothing in the race opens it; a debugging caller queues it on the HUD
// manager.  Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "game/common/hud/hud_panel.h"

constexpr int32_t kHudCheatWidth = 580;

class HCheat : public HBillBoard {
 public:
  enum Button : int32_t {
    kFinish1 = 0,  // to kFinish8 = 7
    kFinishTournament = 8,
    kFinishEra,
    kPassMission,
    kFailMission,
    kFinishLevel,
    kAdvanceLap,
    kShowSlice,
    kShowXYZ,
    kEnterDamage,
    kExit,
    kButtons
  };
  HCheat();
  ~HCheat() override;
  void Draw() override;
  int32_t HandleInput(int32_t x, int32_t y, int32_t kind) override;
  bool IsShowSlice() const { return showSlice_; }
  bool IsShowXYZ() const { return showXYZ_; }
  HButtonVisual* ButtonAt(int32_t b) { return buttons_[b].get(); }
  HTextEntryVisual* ZoneEntry() { return zone_.get(); }
  HTextEntryVisual* ValueEntry() { return value_.get(); }

 private:
  void Layout();
  std::unique_ptr<HButtonVisual> buttons_[kButtons];
  std::unique_ptr<HTextEntryVisual> zone_, value_;
  bool showSlice_ = false, showXYZ_ = false;
};
