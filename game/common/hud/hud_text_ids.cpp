/*
 * Gathers the text ids of the gauges, panels and messages into one list. Single ids are written
 * out, numbered families are added by loops from their first id, and a final sort and erase give
 * the ascending order without repeats that callers get.
 */
#include "game/common/hud/hud_text_ids.h"

#include <algorithm>

#include "game/common/hud/hud_gauge_damage.h"
#include "game/common/hud/hud_gauge_map.h"
#include "game/common/hud/hud_gauge_position.h"
#include "game/common/hud/hud_gauge_text.h"
#include "game/common/hud/hud_panel.h"
#include "game/common/hud/hud_panels.h"
#include "game/common/hud/hud_replay.h"
#include "game/common/hud/hud_results.h"
#include "game/common/hud/hud_wrong_way.h"

std::vector<int32_t> HudText_Ids() {
  std::vector<int32_t> ids = {
      // Gauges.
      kTextGearLabel, kTextKmh, kTextTimeLabel, kTextMph, kTextTrackRecord, kTextLapRecord, kTextBestLap,
      kTextLastLap, kTextRevs, kTextGearReverse, kTextGearNeutral, kTextTimeLimit, kTextLap, kTextDamageLabel,
      kTextPositionLabel, kTextOut, kTextLeader,
      // Panels.
      kHudTextFooterLeft, kHudTextFooterContinue, kHudTextWatchReplay, kHudTextLeaveGame, kHudTextLeaveRace,
      kHudTextBack, kHudTextQuitTitle, kHudTextContinue, kHudTextRestart, kHudTextQuitChoices,
      kHudTextPauseTitle, kHudTextYes, kHudTextNo, kHudTextInfoTitle, kHudTextQuestionTitle, kHudTextWrongWay,
      kHudTextDriver, kHudTextCar, kHudTextBestLap, kHudTextRaceTime, kHudTextPoints, kHudTextTotalPoints,
      kHudTextSummaryTitle, kHudTextResultsTitle, kHudTextStandingsTitle, kHudTextRaceRecords,
      kHudTextMissionLeft, kHudTextMissionRight, kHudTextLapRecords, kHudTextWinnings, kHudTextTotalTime,
      kHudTextRaceMoney, kHudTextSafeBonus, kHudTextBonusPrize, kHudTextTotalMoney, kHudTextSaveTitle,
      kHudTextSave, kHudTextCancel, kHudTextSaveHint, kHudTextTipCamera, kHudTextTipStop, kHudTextTipPause,
      kHudTextTipSpeed, kHudTextTipResults, kHudTextTipSave, kHudTextTipPreviousCar, kHudTextTipNextCar,
      kHudTextTipPlay, kHudTextTipStopExit,
      // Race end and replay save messages.
      kTextSummaryKnockout, kTextSummaryType2, kTextSummary, kTextQuitQuestion, kTextOverwrite1,
      kTextOverwrite2, kTextTournamentOver, kTextEraLoss};
  for (int32_t k = 0; k < 4; ++k) ids.push_back(kTextDamageRow0 + k);  // the damage rows
  for (int32_t k = 0; k < 8; ++k) ids.push_back(kHudTextFirstPlace + k);
  for (int32_t k = 0; k < 3; ++k) ids.push_back(kTextEraWin + k);
  for (int32_t k = 0; k < 4; ++k) ids.push_back(kHudTextGiverName + k);  // the mission givers
  // Both ends are included, so the list also gets the numbers in 18182..18193 that have no name,
  // such as 18184.
  for (int32_t id = kTextNetFirst; id <= kTextNetLast; ++id) ids.push_back(id);
  // kTextOutRemoved is absent here because its id, 18188, already came with the network range.
  for (int32_t id : {kTextOutBehind, kTextOutNoGame, kTextOutKnockout, kTextOutWrecked, kTextOutAirborne, kTextKnockoutQuit})
    ids.push_back(id);
  // Ids may be entered twice: kTextSummary and kHudTextSummaryTitle are both 18129. The sort has
  // to come first, as std::unique drops only neighbouring repeats.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}
