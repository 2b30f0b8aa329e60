/*
 * Turns clicks on a panel of buttons and two digit entries into forced race results, setup flags,
 * map read-outs or damage on the local car. HandleInput passes the click to every widget, then
 * acts on the lowest-numbered action button that reports one. Results go through the HUD manager,
 * into gGameSetup or straight into the car. Draw lays the widgets out again each time the panel is
 * fully shown, so they follow the display size.
 */
#include "game/common/hud/hud_cheat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "game/common/app/setup_block.h"
#include "game/common/hud/hud_input.h"
#include "game/common/hud/hud_manager.h"
#include "game/common/hud/hud_panels.h"
#include "game/common/sim/car.h"
#include "game/common/sim/car_objects.h"

namespace {


// The distance from one button row to the next: the button height and a gap of 0.4 of it.
constexpr float kStep = kHudButtonHeight * 1.4f;
constexpr int32_t kCountdownTicks = 448;
// Indexed by HCheat::Button, so the labels must stay in the order of that enum.
constexpr const char* kLabels[HCheat::kButtons] = {
    "Finish 1st",   "Finish 2nd",   "Finish 3rd",    "Finish 4th",  "Finish 5th",
    "Finish 6th",   "Finish 7th",   "Finish 8th",    "Finish Tournament", "Finish Era",
    "Pass Mission", "Fail Mission", "Finish Level",  "Advance 1 lap",     "Show Slice",
    "Show XYZ",     "Enter Damage", "Exit"};

// Returns null when no listed car has the local car's number; callers must test for it.
Car_tObj* LocalCar() {
  for (int32_t i = 0; i < gCarLists.allCount; ++i)
    if (gCarLists.all[i] && gCarLists.all[i]->carNumber == gGameSetup.localCar) return gCarLists.all[i];
  return nullptr;
}

void FinishNow() {
  Car_tObj* car = LocalCar();
  if (!car) return;
  const int32_t tick = HudPanel_Tick();
  car->race.finishState = 2;
  car->race.changeTick = tick;
  // The race time leaves out the countdown: tick 1448 gives 1000.
  car->race.time = tick - kCountdownTicks;
}

// A number typed into an entry; entries take digits only.
double Number(const char* text) { return text[0] ? std::strtod(text, nullptr) : 0.0; }

// Only the entry under the pointer asks for a digit, so the other does not use it up. Backspace
// wins over a digit.
void Type(HTextEntryVisual* entry) {
  if (!entry->IsPointerOver()) return;
  uint32_t code = 0;
  bool accepted = false, backspace = false;
  HudInput_TakeDigit(&code, &accepted, &backspace);
  if (backspace)
    entry->Backspace();
  else if (accepted)
    entry->AppendChar(static_cast<char>(code));
}

}  // namespace

HCheat::HCheat() : HBillBoard(kHudCheatWidth, kHudPanelHeight, "", "Cheats", false, false, false) {
  for (int32_t b = 0; b < kButtons; ++b)
    buttons_[b] = std::make_unique<HButtonVisual>(0, 0, kHudButtonWidth, kHudButtonHeight, kLabels[b], false);
  zone_ = std::make_unique<HTextEntryVisual>(0, 0, kHudButtonWidth, kHudButtonHeight, 2);
  value_ = std::make_unique<HTextEntryVisual>(0, 0, kHudButtonWidth, kHudButtonHeight, 3);
  // The flags the frontend reads when it folds the race into the career.
  gGameSetup.cheatTournamentFinished = gGameSetup.cheatEraFinished = gGameSetup.cheatLevelFinished = 0;
  Layout();
}

HCheat::~HCheat() = default;

void HCheat::Layout() {
  int32_t dw, dh;
  HudOverlay_DisplaySize(&dw, &dh);
  // At a display width of 640 the columns start at 50, 249 and 448.
  const int32_t cols[3] = {dw / 2 - 270, dw / 2 - 71, dw / 2 + 128};
  auto row = [&](int32_t r) { return HudPanel_ButtonRowTop(dh, 8, kStep, r); };
  for (int32_t r = 0; r < 8; ++r) {
    // The first two columns follow the enum, buttons 0 to 7 and 8 to 15, so reordering it moves
    // the buttons.
    buttons_[kFinish1 + r]->SetPos(cols[0], row(r));
    buttons_[kFinishTournament + r]->SetPos(cols[1], row(r));
  }
  zone_->SetPos(cols[2], row(0));
  value_->SetPos(cols[2], row(1));
  buttons_[kEnterDamage]->SetPos(cols[2], row(2));
  buttons_[kExit]->SetPos(cols[2], row(3));
}

void HCheat::Draw() {
  HBillBoard::Draw();
  if (!FullyShown()) return;
  Layout();
  for (auto& b : buttons_) b->Update();
  zone_->Update();
  value_->Update();
}

int32_t HCheat::HandleInput(int32_t x, int32_t y, int32_t kind) {
  for (auto& b : buttons_) b->HandleClick(x, y, kind);
  zone_->HandleClick(x, y, kind);
  value_->HandleClick(x, y, kind);
  if (!IsVisible()) return kHudResultNone;
  int32_t clicked = -1;
  // Stops before kEnterDamage, because setting damage leaves the panel open and Exit only resumes.
  for (int32_t b = 0; b < kEnterDamage && clicked < 0; ++b)
    if (buttons_[b]->WasClicked()) clicked = b;
  if (clicked < 0 && buttons_[kExit]->WasClicked()) return kHudResultResume;
  if (clicked >= 0) {
    if (clicked <= kFinish1 + 7) {
      // Button 0 asks for place 1, button 7 for place 8.
      HudManager_CheatFinish(clicked - kFinish1 + 1);
    } else if (clicked == kFinishTournament || clicked == kFinishEra) {
      (clicked == kFinishTournament ? gGameSetup.cheatTournamentFinished : gGameSetup.cheatEraFinished) = 1;
      // Finishing an era also marks the tournament's last race, and both finish the current race
      // in first place.
      gGameSetup.tournamentLastRace = 1;
      if (clicked == kFinishEra) gGameSetup.tournamentEndOfEra = 1;
      HudManager_CheatFinish(1);
    } else if (clicked == kPassMission || clicked == kFailMission || clicked == kFinishLevel) {
      // The override is 0 for a failed mission and 1 for a passed one; finishing the level counts
      // as passed.
      HudManager_SetMissionOverride(clicked == kFailMission ? 0 : 1);
      if (clicked == kFinishLevel) gGameSetup.cheatLevelFinished = 1;
      FinishNow();
    } else if (clicked == kAdvanceLap) {
      HudManager_CheatAddLap();
    } else {
      (clicked == kShowSlice ? showSlice_ : showXYZ_) = true;
    }
    SetState(kOverlayFadingOut);
    return kHudResultResume;
  }
  if (buttons_[kEnterDamage]->WasClicked()) {
    // Zones are 1 to 10; anything else (or nothing typed) is refused.
    const double zone = Number(zone_->GetText());
    // The value is cut to a whole number and held in range: 250 becomes 100.
    const double value = std::clamp(std::trunc(Number(value_->GetText())), 0.0, 100.0);
    Car_tObj* car = LocalCar();
    if (car && zone_->GetLength() > 0 && value_->GetLength() > 0 && zone >= 1.0 && zone <= kCarDamageZones)
      car->damageZones[static_cast<int32_t>(zone - 1.0)] = static_cast<float>(value);
    // Both entries are emptied whether or not the values were accepted.
    zone_->Clear();
    value_->Clear();
  }
  Type(value_.get());
  Type(zone_.get());
  return kHudResultNone;
}
