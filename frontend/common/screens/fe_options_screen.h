// The options page's command screen ("ID_OPTIONSSCREEN"): the music player
// with its play list, the default bindings of the chosen controller, the
// display gamma, and the settings the in-race options cannot change (the
// resolution chooser, car lighting, sky rendering and both audio pull-downs
// are disabled there, and going back returns to the race).
//
// The page it drives: in the top screen the tab group "ID_OPTIONTABS"
// (first tab "ID_TABBUTTON1") and the panels "ID_audio_panel" (holding
// "ID_MAINSCREENPANEL" and "ID_PLAYLISTPANEL"), "ID_graphics_panel"
// (holding "ID_graphicsettings_panel" and "ID_advgraphics_panel").  Any of
// them may be missing; what is missing is skipped.  Main thread only.
#pragma once

#include <cstdint>

#include "frontend/common/app/fe_callbacklist.h"

class FEPanel;
class FEControl;
class FEPositionableAccessor;

constexpr const char* kFEOptionsScreenId = "ID_OPTIONSSCREEN";

class FEScreenOptions : public FECallBackList {
 public:
  explicit FEScreenOptions(const char* id);
  // In the in-race options the frontend is left for the race; else the
  // usual go-back.
  void GoBack() override;
  bool IsOptionsScreen() override { return true; }
  // The bottom bar shows no career cash or tabs here.
  bool UsesPlainBottomBar() override { return true; }
  // A race to go back to is there only in the in-race options: the bottom
  // bar's play button of a page asking (its "data.canplaygame" 2) resumes
  // it, and outside a race stays off.
  bool CanPlayNow() override;
  // Also shows the page's "ID_RESUME" only in the in-race options.
  void Update() override;

  bool PlayListShown() const { return playListShown_; }

 private:
  void ApplyGamma();
  void FindPanels();
  void ShowChosenAudioPanel();
  void DisableInRaceSettings();
  void ShowPlayList(bool show);
  void AddSong();
  void RemoveSong();
  void StepTitle(int32_t step);
  void DefaultControls();
  void ListControllers();

  FEPanel* playList_ = nullptr;
  FEPanel* mainAudio_ = nullptr;
  FEControl* firstTab_ = nullptr;
  bool playListShown_ = false;
  bool titleRefreshed_ = false;
};

// The last gamma value the options applied (-1 before the first); tests
// reset it.
int32_t FEScreenOptions_LastGamma();
void FEScreenOptions_ResetGamma();

// Adds "ID_OPTIONSSCREEN" to the command-screen registration table.
void FEScreenOptions_Register();
