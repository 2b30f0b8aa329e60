// The options page's command screen; see fe_options_screen.h.
#include "frontend/common/screens/fe_options_screen.h"

#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/accessors/fe_dataarea.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/base/fe_dialog.h"
#include "frontend/common/controls/fe_control.h"
#include "frontend/common/controls/fe_menu.h"
#include "frontend/common/controls/fe_panel.h"
#include "frontend/fert/window.h"
#include "game/common/app/setup_block.h"
#include "game/common/audio/audio_music.h"
#include "kiln/cmn/driver_backend.h"

namespace {

constexpr int32_t kMusicFadeOut = 1500;
constexpr const char* kAvailableSongs = "CDPlayer.AvailableList";
constexpr const char* kSelectedSongs = "CDPlayer.SelectedList";
constexpr const char* kTitle = "CDPlayer.Title";
constexpr const char* kAllControllers = "Controller.AllControllers";
constexpr const char* kAllPads = "Controller.AllPads";
constexpr const char* kGamma = "Graphics.GammaCorrection";

// Kept outside the screen, so the value outlives it: a screen made later finds its gamma already
// applied and sends nothing until the setting changes.
int32_t g_lastGamma = -1;

// Gives null for a null window, an unknown name or a child of another type. That lets lookups be
// nested, as in Child(PanelScreen(top, ...), ...), with a single null check at the end.
template <class T = FEControl>
T* Child(FERT::Window* window, const char* name) {
  if (!window) return nullptr;
  const int32_t i = window->FindChild(name);
  return i < 0 ? nullptr : dynamic_cast<T*>(window->GetChildAt(i));
}

// The screen inside a panel of `window`, while the panel is open.
FERT::Window* PanelScreen(FERT::Window* window, const char* name) {
  FEPanel* panel = Child<FEPanel>(window, name);
  return panel ? panel->GetEmbeddedScreen() : nullptr;
}

// Takes null, so the result of a Child lookup can be passed straight in even when the page lacks
// the control.
void SetEnabled(FEControl* control, bool enabled) {
  if (!control) return;
  if (enabled) control->Enable();
  else control->Disable();
}

template <class T>
T* Find(const char* name) {
  return AccessorRegistry_FindAs<T>(name);
}

// Having no application counts as not being in a race.
bool InRace() {
  FEApplication* app = FEApplication_Get();
  return app && app->IsInRaceOptions();
}

}  // namespace

int32_t FEScreenOptions_LastGamma() { return g_lastGamma; }
void FEScreenOptions_ResetGamma() { g_lastGamma = -1; }

// The commands are lambdas without captures that cast the list they are handed back to this class,
// so they must be run with the screen that added them.
FEScreenOptions::FEScreenOptions(const char* id) : FECallBackList(id) {
  AudioMusic_Stop(kMusicFadeOut);
  AddCommand("SHOWPLAYLISTPANEL", [](FECallBackList* c) { static_cast<FEScreenOptions*>(c)->ShowPlayList(true); });
  AddCommand("HIDEPLAYLISTPANEL", [](FECallBackList* c) { static_cast<FEScreenOptions*>(c)->ShowPlayList(false); });
  AddCommand("ADDSONG", [](FECallBackList* c) { static_cast<FEScreenOptions*>(c)->AddSong(); });
  AddCommand("REMOVESONG", [](FECallBackList* c) { static_cast<FEScreenOptions*>(c)->RemoveSong(); });
  AddCommand("CLEARALL", [](FECallBackList*) { CDPlayer_Clear(); });
  AddCommand("RESETLIST", [](FECallBackList*) { CDPlayer_ResetList(); });
  AddCommand("PLAYSONG", [](FECallBackList*) { CDPlayer_PlayCurrentSong(); });
  AddCommand("STOPSONG", [](FECallBackList*) { CDPlayer_StopSong(); });
  AddCommand("SKIPFWD", [](FECallBackList* c) { static_cast<FEScreenOptions*>(c)->StepTitle(+1); });
  AddCommand("SKIPBK", [](FECallBackList* c) { static_cast<FEScreenOptions*>(c)->StepTitle(-1); });
  CDPlayer_SetCurrentSong(-1);
  ListControllers();
  AddCommand("DEFAULTCONTROLS", [](FECallBackList* c) { static_cast<FEScreenOptions*>(c)->DefaultControls(); });
}

// Every input device but a usable mouse is a controller; a usable pad is
// also a pad, and the first controller after the keyboard is then chosen.
void FEScreenOptions::ListControllers() {
  // Both lists are needed: if either accessor is missing, neither list is touched. They are
  // emptied before being filled, so a screen made again does not list the devices twice.
  auto* all = Find<FECharVectAccessor>(kAllControllers);
  auto* pads = Find<FECharVectAccessor>(kAllPads);
  if (!all || !pads) return;
  while (!all->GetStrings().empty()) all->RemoveString(0);
  while (!pads->GetStrings().empty()) pads->RemoveString(0);
  // Skipping mice makes a position in the list differ from the device number. With a keyboard, a
  // usable mouse and a pad as devices 0, 1 and 2, the list holds the keyboard at 0 and the pad at
  // 1. DefaultControls translates back through Controllers_DeviceOfController.
  for (int32_t d = 0; d < Controllers_DeviceCount(); ++d) {
    if (Controllers_IsUsableMouse(d)) continue;
    const char* name = Controllers_DeviceName(d);
    all->AddString(name ? name : "", true);
    if (Controllers_IsUsablePad(d)) {
      pads->AddString(name ? name : "", true);
      // The index is fixed and not the pad's own position, so further pads leave the choice at
      // entry 1.
      all->SetIndex(1);
    }
  }
}

void FEScreenOptions::GoBack() {
  FEApplication* app = FEApplication_Get();
  if (app && app->IsInRaceOptions()) app->LeaveFrontend(true);
  else FECallBackList::GoBack();
}

// Either panel may still be null if FindPanels has not found it yet. The choice is recorded all
// the same, and ShowChosenAudioPanel acts on it once the panels are known.
void FEScreenOptions::ShowPlayList(bool show) {
  FEPanel* out = show ? mainAudio_ : playList_;
  FEPanel* in = show ? playList_ : mainAudio_;
  if (out) out->FadeOut();
  if (in) {
    if (!in->IsOpen()) in->Open();
    in->FadeIn();
  }
  playListShown_ = show;
}

void FEScreenOptions::AddSong() {
  auto* available = Find<FEPositionableAccessor>(kAvailableSongs);
  // With no song chosen there is no usable index, so the command does nothing, not even the check
  // for a full list.
  if (!available || !available->IsSet()) return;
  const int32_t index = available->GetIndex();
  // At the limit the song is refused with a dialog. The pointer is not kept, because this dialog
  // class deletes itself.
  if (static_cast<int32_t>(CDPlayer_PlayList().size()) >= kCDPlayerMaxSongs) {
    (new FEDialogOneItemSelfDeleting(kCDPlayerFullString, 0))->Open();
    return;
  }
  // The play list takes song numbers, not positions in the available list, so the index is
  // translated first. A negative number means there is no such song, and nothing is added.
  const int32_t number = CDPlayer_SongNumberAt(index);
  if (number >= 0) CDPlayer_AddSong(number);
}

void FEScreenOptions::RemoveSong() {
  auto* selected = Find<FEPositionableAccessor>(kSelectedSongs);
  if (!selected || !selected->IsSet()) return;
  CDPlayer_RemoveSongAt(selected->GetIndex());
  // The selection is dropped with the song, so pressing the button again removes nothing until the
  // player chooses another entry.
  selected->Unset();
}

// Just the sign of the step counts: the title moves one place, and goes round at either end of the
// list.
void FEScreenOptions::StepTitle(int32_t step) {
  auto* title = Find<FEPositionableAccessor>(kTitle);
  if (!title) return;
  if (step > 0) title->NextWrap();
  else title->PrevWrap();
}

void FEScreenOptions::DefaultControls() {
  auto* all = Find<FEPositionableAccessor>(kAllControllers);
  if (!all || !all->IsSet()) return;
  // The chosen entry is a position in the list built by ListControllers, which leaves out usable
  // mice, so it must be turned into a device number before the bindings are reset. A negative
  // device leaves the bindings alone.
  const int32_t device = Controllers_DeviceOfController(all->GetIndex());
  if (device >= 0) Controller_SetDefaults(device);
}

void FEScreenOptions::Update() {
  FECallBackList::Update();
  ApplyGamma();
  // Runs on the first update alone, even if the accessor is missing. The index is set to the value
  // it already has, so what matters is the call to SetIndex, not a new position.
  if (!titleRefreshed_) {
    if (auto* title = Find<FEPositionableAccessor>(kTitle)) title->SetIndex(title->GetIndex());
    titleRefreshed_ = true;
  }
  // This comes before the next two calls because they work on the panel pointers it stores.
  FindPanels();
  ShowChosenAudioPanel();
  DisableInRaceSettings();
  // Its PLAYGAME would leave the menus for a race that is not there.
  SetControlHidden("ID_RESUME", !InRace());
  // With no pad there is nothing to choose: the pad list is not offered.
  auto* pads = Find<FECharVectAccessor>(kAllPads);
  // A closed controls panel or a missing control gives null and is skipped. A missing pad list is
  // treated like an empty one, so the control is hidden.
  if (FEControl* pad = Child(PanelScreen(FEApplication_GetTopScreen(), "ID_controls_panel"), "ID_PAD"))
    pads && !pads->GetStrings().empty() ? pad->Show() : pad->Hide();
}

bool FEScreenOptions::CanPlayNow() { return InRace(); }

// Not while a control of the top screen holds the input (a slider being
// dragged): the gamma follows once it lets go.
void FEScreenOptions::ApplyGamma() {
  FERT::Window* top = FEApplication_GetTopScreen();
  if (top) {
    FERT::Control* focused = top->GetFocusedChild();
    if (focused && focused->HasExclusiveCapture()) return;
  }
  auto* gamma = Find<FEIntAccessor>(kGamma);
  // Update comes here each frame, so the driver is called just when the value differs from the one
  // last applied.
  if (!gamma || gamma->GetValue() == g_lastGamma) return;
  const int32_t value = gamma->GetValue();
  // The driver gets the value converted by FEdaGraphics_GammaFor, while g_lastGamma and the game
  // setup keep the unconverted setting. The comparison above relies on that.
  QUARRY_setstatef(QS_BRIGHTNESS, FEdaGraphics_GammaFor(value));
  g_lastGamma = value;
  gGameSetup.gammaCorrection = value;
}

// Each pointer is looked up every frame until it is found and then kept. The audio panel may not
// be open on the first frames, and PanelScreen gives null until it is.
void FEScreenOptions::FindPanels() {
  FERT::Window* top = FEApplication_GetTopScreen();
  if (!top) return;
  FERT::Window* audio = PanelScreen(top, "ID_audio_panel");
  if (!playList_) {
    // Finding the play list hides it and finding the main panel opens and shows it, so the audio
    // page begins with the main panel.
    if ((playList_ = Child<FEPanel>(audio, "ID_PLAYLISTPANEL"))) playList_->FadeOut();
  }
  if (!mainAudio_) {
    if ((mainAudio_ = Child<FEPanel>(audio, "ID_MAINSCREENPANEL"))) {
      if (!mainAudio_->IsOpen()) mainAudio_->Open();
      mainAudio_->FadeIn();
    }
  }
  if (!firstTab_) firstTab_ = Child(PanelScreen(top, "ID_OPTIONTABS"), "ID_TABBUTTON1");
}

void FEScreenOptions::ShowChosenAudioPanel() {
  // Nothing is forced until the first tab is selected and all three pointers are known.
  if (!firstTab_ || !firstTab_->IsSelected() || !playList_ || !mainAudio_) return;
  FEPanel* chosen = playListShown_ ? playList_ : mainAudio_;
  // Brings the chosen panel back if it was closed or hidden in the meantime, and does nothing when
  // it is already open and visible. The embedded screen is asked for just when the panel is open,
  // since it is used without a null check.
  if (!chosen->IsOpen()) {
    chosen->Open();
    chosen->FadeIn();
  } else if (chosen->GetEmbeddedScreen()->IsHidden()) {
    chosen->FadeIn();
  }
}

// Repeated every frame because the panels can open at any time, and their controls cannot be found
// before that.
void FEScreenOptions::DisableInRaceSettings() {
  FERT::Window* top = FEApplication_GetTopScreen();
  if (!top) return;
  const bool inRace = InRace();
  // The graphics controls are just switched off here, never on again, so outside a race their
  // state is left to others. The audio pull-downs below are set both ways.
  if (inRace) {
    FERT::Window* graphics = PanelScreen(top, "ID_graphics_panel");
    FERT::Window* settings = PanelScreen(graphics, "ID_graphicsettings_panel");
    SetEnabled(Child(settings, "IDS_RESCHOOSER"), false);
    SetEnabled(Child(settings, "IDS_CARLIGHTING"), false);
    SetEnabled(Child(PanelScreen(graphics, "ID_advgraphics_panel"), "IDS_SKYRENDER"), false);
  }
  FERT::Window* audio = mainAudio_ ? mainAudio_->GetEmbeddedScreen() : nullptr;
  SetEnabled(Child(audio, "ID_3dAudioPullDown"), !inRace);
  SetEnabled(Child(audio, "ID_AudioQualityPullDown"), !inRace);
}

void FEScreenOptions_Register() {
  // Stores a factory under the ID. Each call of it makes a new screen, which it hands to the
  // caller.
  FECallBackListRegistry_Register(kFEOptionsScreenId, [](const char* id) -> FECallBackList* {
    return new FEScreenOptions(id);
  });
}
