/*
 * Makes and frees the accessors that hold the frontend's settings, grouped into areas such as
 * audio, display, graphics and controllers. Each area defined here is one static object reached
 * through a function in a table, and the create, pull and destroy walks all visit that table from
 * the last row to the first. Creating an area makes its accessors and sets their starting values;
 * a pull then copies the HUD layout's options into the display accessors. Change callbacks pass
 * new values on to the sound code and the shared game setup. Areas may look up each other's
 * accessors by name, so they allow for one that is absent.
 */
#include "frontend/common/accessors/fe_dataarea.h"

#include <algorithm>
#include <new>
#include <string>

#include "frontend/common/accessors/fe_accessor.h"
#include "frontend/common/accessors/fe_accessor_kinds.h"
#include "frontend/common/accessors/fe_cardata.h"
#include "frontend/common/accessors/fe_cdplayer.h"
#include "frontend/common/accessors/fe_chronicle.h"
#include "frontend/common/accessors/fe_comms.h"
#include "frontend/common/accessors/fe_controllers.h"
#include "frontend/common/accessors/fe_factory.h"
#include "frontend/common/accessors/fe_profiles.h"
#include "frontend/common/accessors/fe_tournament.h"
#include "frontend/common/accessors/fe_trackselect.h"
#include "frontend/common/app/fe_application.h"
#include "frontend/common/cars/fe_playerinfo.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/audio/audio_cmn.h"
#include "game/common/audio/audio_music.h"
#include "game/common/hud/hud_layout.h"
#include "game/common/render/gfx_options.h"
#include "kiln/cmn/driver_backend.h"
#include "kiln/cmn/error.h"

namespace {

// Audio reconfiguration: the music stream's buffer and its second argument.
constexpr int32_t kMusicBufferBytes = 262144;
constexpr int32_t kMusicArgument = 1024;
// The gamma value's scale and the lowest gamma the driver is given.
constexpr float kGammaScale = 0.01f;
constexpr float kGammaFloor = 0.25f;
// 100 x 0.01 is a gamma of 1.0.
constexpr int32_t kGammaInitial = 100;

void Trace(const char* name, const char* step) { AppTrace_Add((std::string(name) + " " + step).c_str()); }

// An accessor from the global heap; null when the allocation fails.
template <class T, class... Args>
T* Make(Args&&... args) {
  // Only a failed allocation of the object itself gives null; an exception from the constructor
  // still passes through. Code that uses the result has to test it.
  return new (std::nothrow) T(std::forward<Args>(args)...);
}

// ---------------------------------------------------------------- audio

// Reconfiguring restarts the sound library: only for a running frontend
// outside the in-race options.
void ReconfigureAudio(FEAccessor*) {
  // Serves both Audio.Mode and Audio.Quality, so it ignores which accessor changed and looks the
  // quality up by name. Until Audio.Quality exists, a change of the mode ends at the null test
  // below.
  FEApplication* app = FEApplication_Get();
  if (!app || app->GetInRaceFlag() == 1) return;
  auto* quality = AccessorRegistry_FindAs<FEPositionableAccessor>("Audio.Quality");
  if (!quality) return;
  AudioCmn_Reconfigure(0, 0, quality->GetIndex(), kMusicBufferBytes, kMusicArgument);
}

// The accessor keeps the player's own level; only the value sent to the music is scaled by the
// master level. The cast makes the callback do nothing for null or another kind of accessor.
void ApplyMusicLevel(FEAccessor* a) {
  if (auto* level = dynamic_cast<FEIntAccessor*>(a)) AudioMusic_SetVolume(AudioCmn_ScaleByMaster(level->GetValue()));
}

// Unlike the music, this level is stored in the live audio state as it stands, without scaling by
// the master level.
void ApplySfxLevel(FEAccessor* a) {
  if (auto* level = dynamic_cast<FEIntAccessor*>(a)) AudioCmn_State().live.sfx = level->GetValue();
}

// Lists of FE string ids, each ended by 0. An accessor's index is a position in its list, so
// reordering the ids changes what an index means.
const int32_t kCdViewIds[] = {1851, 1850, 0};
const int32_t kCdOptionIds[] = {1856, 1855, 0};
const int32_t kAudioModeIds[] = {1500, 1501, 0};
const int32_t kAudioQualityIds[] = {1504, 1503, 1502, 1500, 0};

class FEdaAudio : public FEDataArea {
 public:
  void CreateAccessors() override {
    // The three numbers after the key code are the starting value and the range: 127 within
    // 0..127. The music and effects accessors are also kept in members because they are applied
    // again below.
    music_ = Keep(Make<FEIntAccessor>("Audio.MusicLevel", FEDataArea_KeyCode("MUSICLEVEL"), 127, 0, 127,
                                      kFEAccessorLocal, &ApplyMusicLevel));
    sfx_ = Keep(Make<FEIntAccessor>("Audio.SfxLevel", FEDataArea_KeyCode("SFXLEVEL"), 127, 0, 127,
                                    kFEAccessorLocal, &ApplySfxLevel));
    Keep(Make<FEIntAccessor>("Audio.EngineLevel", FEDataArea_KeyCode("ENGINELEVEL"), 127, 0, 127, kFEAccessorLocal,
                             nullptr));
    Keep(Make<FEIntAccessor>("Audio.SpeechLevel", FEDataArea_KeyCode("SPEECHLEVEL"), 127, 0, 127, kFEAccessorLocal,
                             nullptr));
    Keep(Make<FEIntAccessor>("Audio.AmbientLevel", FEDataArea_KeyCode("AMBIENTLEVEL"), 127, 0, 127,
                             kFEAccessorLocal, nullptr));
    // The two levels the constructor set before the callbacks were theirs
    // to run: applied once here.
    if (music_) ApplyMusicLevel(music_);
    if (sfx_) ApplySfxLevel(sfx_);
    Keep(Make<FELocalizedTextAccessor>("CDPlayer.View", 0, kCdViewIds, kFEAccessorLocal, nullptr, nullptr));
    Keep(Make<FELocalizedTextAccessor>("CDPlayer.Options", FEDataArea_KeyCode("RANDOMPLAYLIST"), kCdOptionIds,
                                       kFEAccessorLocal, nullptr, nullptr));
    // "CDPlayer.AvailableList", "CDPlayer.SelectedList" and "CDPlayer.Title".
    CDPlayer_CreateAccessors();
    mode_ = Keep(Make<FELocalizedTextAccessor>("Audio.Mode", FEDataArea_KeyCode("AUDIO3D"), kAudioModeIds,
                                               kFEAccessorLocal, &ReconfigureAudio, nullptr));
    AudioMusic_Stop(1);
    quality_ = Keep(Make<FELocalizedTextAccessor>("Audio.Quality", FEDataArea_KeyCode("AUDIOQUALITY"),
                                                  kAudioQualityIds, kFEAccessorLocal, &ReconfigureAudio, nullptr));
    AudioMusic_Stop(1);
    // The quality first: the mode's change then reconfigures at the
    // machine's quality, not at the list's first item.
    if (quality_) quality_->SetIndex(GfxDefault_AudioQuality());
    if (mode_) mode_->SetIndex(0);
    AudioMusic_Stop(1);
  }
  // The CD player's accessors are not in this area's kept list, so they need their own call. The
  // members are cleared because DeleteKept has just freed what they point to.
  void DestroyAccessors() override {
    CDPlayer_DestroyAccessors();
    DeleteKept();
    music_ = sfx_ = nullptr;
    mode_ = quality_ = nullptr;
  }

 private:
  // Borrowed pointers; the accessors belong to the kept list and are freed by DeleteKept.
  FEIntAccessor *music_ = nullptr, *sfx_ = nullptr;
  FELocalizedTextAccessor *mode_ = nullptr, *quality_ = nullptr;
};

// ---------------------------------------------------------------- cameras

class FEdaCameras : public FEDataArea {
 public:
  void CreateAccessors() override {
    static const char* const kNames[] = {"Camera.Current", "Camera.1", "Camera.2", "Camera.3", "Camera.4"};
    // Runs parallel to kNames: Camera.Current and Camera.1 start at 0, and Camera.2 to Camera.4 at
    // 1 to 3. Each index must stay below the count of 4 given to the accessors.
    static const int32_t kIndex[] = {0, 0, 1, 2, 3};
    for (size_t i = 0; i < std::size(kNames); ++i) {
      auto* a = Keep(Make<FEPositionableAccessor>(kNames[i], 0, 4, kFEAccessorLocal, false, nullptr, nullptr));
      if (a) a->SetIndex(kIndex[i]);
    }
  }
  void DestroyAccessors() override { DeleteKept(); }
};

// ---------------------------------------------------------------- display

struct DisplayRow {
  const char* name;
  // Name of the setup key, turned into its code by FEDataArea_KeyCode when the accessor is made.
  const char* key;
  // At most five ids, as the ending 0 needs a place too; Display.MapScale uses all six.
  int32_t ids[6];
  int32_t (*hudOption)();  // null: the screen layout (the machine's default)
};
// The first two rows are addressed by position: made_[0] must be the screen layout, whose absence
// stops a pull, and made_[1] the speedometer, which gets its own starting index.
const DisplayRow kDisplayRows[] = {
    {"Display.ScreenLayout", "SCREENLAYOUT", {1824, 1825, 1826, 1827, 0}, nullptr},
    {"Display.Speedometer", "SPEEDOMETER", {1500, 1801, 1802, 0}, &HudLayout_GetSpeedometer},
    {"Display.SpeedUnits", "SPEEDUNITS", {1803, 1804, 0}, &HudLayout_GetSpeedUnits},
    {"Display.Tach", "HUDTACHOMETER", {1500, 1801, 1802, 0}, &HudLayout_GetTach},
    {"Display.Damage", "DAMAGEDISPLAY", {1500, 1805, 1806, 1807, 0}, &HudLayout_GetDamage},
    {"Display.Map", "MAP", {1500, 1808, 1809, 1830, 0}, &HudLayout_GetMap},
    {"Display.MapScale", "MAPSCALE", {1810, 1811, 1812, 1813, 1814, 0}, &HudLayout_GetMapScale},
    {"Display.OppList", "OPPONENTLIST", {1500, 1832, 1833, 0}, &HudLayout_GetOppList},
    {"Display.SplitTimes", "SPLITTIMES", {1500, 1816, 1817, 1819, 0}, &HudLayout_GetSplitTimes},
    {"Display.DispCols", "DISPLAYCOLORS", {1821, 1822, 1823, 0}, &HudLayout_GetDispCols},
    {"Display.Translucency", "TRANSLUCENCY", {1501, 1500, 0}, &HudLayout_GetTranslucency},
    // The key's spelling is the setup key table's own.
    {"Display.RearView", "REARVIEWMIRRROR", {1500, 1501, 0}, &HudLayout_GetRearView},
    {"Display.RecordTime", "RECORDTIME", {1500, 1501, 0}, &HudLayout_GetRecordTime},
    {"Display.Gear", "GEAR", {1500, 1501, 0}, &HudLayout_GetGear},
};

class FEdaDisplay : public FEDataArea {
 public:
  void CreateAccessors() override {
    for (size_t i = 0; i < std::size(kDisplayRows); ++i)
      made_[i] = Keep(Make<FELocalizedTextAccessor>(kDisplayRows[i].name, FEDataArea_KeyCode(kDisplayRows[i].key),
                                                    kDisplayRows[i].ids, kFEAccessorLocal, nullptr, nullptr));
    // The speedometer starts at its second item, string 1801, until PullFromGame sets it from the
    // layout.
    if (made_[1]) made_[1]->SetIndex(1);
  }
  void PullFromGame() override {
    if (!made_[0]) return;  // the accessors were never made
    const int32_t layout = GfxDefault_ScreenLayout();
    // The size comes from the graphics area's accessor. Without that accessor the layout is asked
    // for at 640 x 480.
    auto* modes = AccessorRegistry_FindAs<FEScreenResolutionAccessor>("Graphics.Resolutions");
    const int32_t width = modes ? modes->GetSelectedWidth() : 640;
    const int32_t height = modes ? modes->GetSelectedHeight() : 480;
    // The option functions below are read between this call and HudLayout_Release, so the loop has
    // to stay inside the pair.
    HudLayout_Acquire(PlayerInfo_GetName(), layout, width, height);
    for (size_t i = 0; i < std::size(kDisplayRows); ++i) {
      if (!made_[i]) continue;
      // A row without a function takes the machine's default layout; the others take the current
      // option of the acquired layout.
      made_[i]->SetIndex(kDisplayRows[i].hudOption ? kDisplayRows[i].hudOption() : layout);
    }
    HudLayout_Save();
    HudLayout_Release();
  }
  void DestroyAccessors() override {
    DeleteKept();
    // Without this a pull after a destroy would pass the made_[0] test and use freed accessors.
    std::fill(std::begin(made_), std::end(made_), nullptr);
  }

 private:
  // Same order as kDisplayRows, with null where an accessor could not be made. The kept list owns
  // the objects.
  FELocalizedTextAccessor* made_[std::size(kDisplayRows)] = {};
};

// ---------------------------------------------------------------- game options

const int32_t kDifficultyIds[] = {450, 451, 452, 0};

class FEdaGameOptions : public FEDataArea {
 public:
  void CreateAccessors() override {
    // The setup code 0 means no setup record. Four opponents to start with, from 0 to 7; the
    // knockout count below has the same start but a minimum of 1.
    Keep(Make<FEIntAccessor>("Game.NumOpponents", 0, 4, 0, 7, kFEAccessorSharedHost, nullptr));
    Keep(Make<FEIntAccessor>("Game.NumKOOpponents", 0, 4, 1, 7, kFEAccessorSharedHost, nullptr));
    Keep(Make<FEIntAccessor>("Game.GameType", 0, 0, 0, 12, kFEAccessorLocal, nullptr));
    Keep(Make<FEBoolAccessor>("Game.Damage", 0, 1, kFEAccessorLocal));
    // The name's spelling is what profiles and layouts already hold.
    auto* difficulty =
        Keep(Make<FELocalizedTextAccessor>("Game.Difficutly", 0, kDifficultyIds, kFEAccessorLocal, nullptr, nullptr));
    // Starts at the second of the three difficulties, string 451.
    if (difficulty) difficulty->SetIndex(1);
  }
  void DestroyAccessors() override { DeleteKept(); }
};

// ---------------------------------------------------------------- graphics

void ApplyCarChrome(FEAccessor* a) {
  // The index goes into the game setup before GfxSetup_ApplyOptions runs, so that the options are
  // applied with the new value. The options are applied even if the accessor is of another kind.
  if (auto* p = dynamic_cast<FEPositionableAccessor*>(a)) gGameSetup.carChrome = p->GetIndex();
  GfxSetup_ApplyOptions();
}
// The sun's highlight on the cars: read by the car lighting every frame,
// so it takes effect at once, in the in-race options too.
void ApplySpecular(FEAccessor* a) {
  if (auto* p = dynamic_cast<FEPositionableAccessor*>(a)) gGameSetup.specular = p->GetIndex();
}
// Works like ApplyCarChrome, for the car detail.
void ApplyCarDetail(FEAccessor* a) {
  if (auto* p = dynamic_cast<FEPositionableAccessor*>(a)) gGameSetup.carDetail = p->GetIndex();
  GfxSetup_ApplyOptions();
}

// These lists are shared by several settings below, so changing one changes every accessor built
// on it.
const int32_t kOffOn[] = {1500, 1501, 0};
const int32_t kLowMediumHigh[] = {1502, 1503, 1504, 0};
const int32_t kFourLevels[] = {1502, 1503, 1504, 1507, 0};
const int32_t kHeadlightIds[] = {1508, 1505, 0};
const int32_t kTextureDetailIds[] = {1506, 1502, 401, 1504, 1507, 0};
const int32_t kSkyIds[] = {1500, 1511, 1504, 0};

class FEdaGraphics : public FEDataArea {
 public:
  void CreateAccessors() override {
    Keep(Make<FEScreenResolutionAccessor>("Graphics.Resolutions"));
    auto* wide = Text("Graphics.WideScreen", "WIDESCREEN", kOffOn, nullptr);
    auto* chrome = Text("Graphics.CarChrome", "CARCHROME", kLowMediumHigh, &ApplyCarChrome);
    Text("Graphics.Specular", "SPECULAR", kOffOn, &ApplySpecular);
    auto* detail = Text("Graphics.CarDetail", "CARDETAIL", kLowMediumHigh, &ApplyCarDetail);
    auto* fx = Text("Graphics.SpecialFX", "SPECIALFX", kFourLevels, nullptr);
    auto* view = Text("Graphics.ViewDistance", "ADJUSTABLEVIEWDISTANCE", kFourLevels, nullptr);
    Text("Graphics.TripleBuffer", "TRIPLEBUFFER", kOffOn, nullptr);
    Text("Graphics.Headlights", "HEADLIGHTS", kHeadlightIds, nullptr);
    auto* flare = Text("Graphics.LensFlare", "LENSFLARE", kOffOn, nullptr);
    auto* texture = Text("Graphics.TextureDetail", "TEXTUREDETAIL", kTextureDetailIds, nullptr);
    Text("Graphics.TexturedDamage", "TEXTUREDDAMAGE", kOffOn, nullptr);
    Text("Graphics.ShadowMapping", "SHADOWMAPPING", kOffOn, nullptr);
    Text("Graphics.DetailedShadows", "DETAILEDSHADOWS", kOffOn, nullptr);
    Text("Graphics.Reflections", "REFLECTIONS", kLowMediumHigh, nullptr);
    auto* sky = Text("Graphics.SkyRendering", "SKYRENDERING", kSkyIds, nullptr);
    // Values 0..400 stand for gammas up to 400 x 0.01 = 4.0, starting at 1.0. The accessor has no
    // change callback, so this area sends the gamma only once, below.
    auto* gamma = Keep(Make<FEIntAccessor>("Graphics.GammaCorrection", FEDataArea_KeyCode("GAMMACORRECTION"),
                                           kGammaInitial, 0, 400, kFEAccessorLocal, nullptr));
    if (gamma) {
      QUARRY_setstatef(QS_BRIGHTNESS, FEdaGraphics_GammaFor(gamma->GetValue()));
      // The renderer sends this gamma again whenever it applies its options.
      gGameSetup.gammaCorrection = gamma->GetValue();
    }
    // The defaults follow the gamma block because setting the chrome and the car detail can run
    // their callbacks, which apply the graphics options and with them gGameSetup.gammaCorrection.
    // One machine default serves both of these settings.
    const int32_t carDefault = GfxDefault_CarDetail();
    if (sky) sky->SetIndex(GfxDefault_SkyRendering());
    if (texture) texture->SetIndex(GfxDefault_TextureDetail());
    if (fx) fx->SetIndex(GfxDefault_SpecialFX());
    if (wide) wide->SetIndex(0);
    if (chrome) chrome->SetIndex(carDefault);
    if (detail) detail->SetIndex(carDefault);
    if (view) view->SetIndex(GfxDefault_ViewDistance());
    if (flare) flare->SetIndex(1);
  }
  void DestroyAccessors() override { DeleteKept(); }

 private:
  // Makes and keeps one text accessor. A key name missing from the setup table gives a warning and
  // code 0, but the accessor is still made. The result can be null, which is why the starting
  // values above are set behind tests.
  FELocalizedTextAccessor* Text(const char* name, const char* key, const int32_t* ids,
                                FEAccessor::ChangeCallback onChange) {
    return Keep(
        Make<FELocalizedTextAccessor>(name, FEDataArea_KeyCode(key), ids, kFEAccessorLocal, onChange, nullptr));
  }
};

// ---------------------------------------------------------------- user list

class FEdaUserList : public FEDataArea {
 public:
  void CreateAccessors() override {
    Keep(Make<FEStringAccessor>("UserList.NameInput", 0, kFEProfileNameLength, kFEAccessorLocal, true));
    Keep(Make<FESpecialUserListCharVectAccessor>("UserList.UserList", 0, false, 0, nullptr, nullptr));
    // Filled here from the replays found at creation time; creating the area again reads the list
    // anew.
    auto* replays = Keep(Make<FECharVectAccessor>("Replay.List", 0, true, false, 0, nullptr, nullptr));
    if (replays)
      for (const std::string& name : FEProfiles_ListReplays()) replays->AddString(name.c_str(), true);
  }
  void DestroyAccessors() override { DeleteKept(); }
};

// ---------------------------------------------------------------- test values

class FEdaTestVariables : public FEDataArea {
 public:
  void CreateAccessors() override {
    Keep(Make<FEStringAccessor>("ANOTHER", 0, 15, kFEAccessorLocal, false));
    // Starts at 57 within 50..100.
    Keep(Make<FEIntAccessor>("ANINTEGER", 0, 57, 50, 100, kFEAccessorLocal, nullptr));
    Keep(Make<FEBoolAccessor>("ABOOL", 0, 0, kFEAccessorLocal));
    Keep(Make<FEBoolAccessor>("Test.Windowed", FEDataArea_KeyCode("WINDOW"), 1, kFEAccessorLocal));
  }
  void DestroyAccessors() override { DeleteKept(); }
};

// ---------------------------------------------------------------- controllers

// The bindings, force-feedback volumes, device lists and dead zones, with
// the default bindings (fe_controllers.h).
class FEdaControllers : public FEDataArea {
 public:
  // These accessors are owned by the controller code and not by this area's kept list, so
  // destroying goes through its own function and DeleteKept has no part in it.
  void CreateAccessors() override { Controllers_CreateAccessors(); }
  void DestroyAccessors() override { Controllers_DestroyAccessors(); }
};

// One object per area type, built on the first call and kept until the program ends. Destroying an
// area frees its accessors but not the object, so members left over from one creation are still
// there at the next.
template <class T>
FEDataArea* AreaOf() {
  static T area;
  return &area;
}

}  // namespace

void FEDataArea::DeleteKept() {
  // Deleting a null entry does nothing. The list is emptied so that a second call frees nothing
  // twice, but an area's own pointers to these accessors must be cleared by the area itself.
  for (FEAccessor* a : owned_) delete a;
  owned_.clear();
}

FEDataArea* FEdaAudio_Area() { return AreaOf<FEdaAudio>(); }
FEDataArea* FEdaCameras_Area() { return AreaOf<FEdaCameras>(); }
FEDataArea* FEdaDisplay_Area() { return AreaOf<FEdaDisplay>(); }
FEDataArea* FEdaGameOptions_Area() { return AreaOf<FEdaGameOptions>(); }
FEDataArea* FEdaGraphics_Area() { return AreaOf<FEdaGraphics>(); }
FEDataArea* FEdaUserList_Area() { return AreaOf<FEdaUserList>(); }
FEDataArea* FEdaTestVariables_Area() { return AreaOf<FEdaTestVariables>(); }
FEDataArea* FEdaControllers_Area() { return AreaOf<FEdaControllers>(); }

// The order of the rows decides which accessors exist when an area is created: the controllers
// come first and the audio last, and graphics is made before display. The names are used for the
// trace only, so two rows can share "Test Variables".
const std::vector<FEDataAreaRow>& FEDataAreaRegistry_Table() {
  // Registration order; the walks go from the last row to the first.
  static const std::vector<FEDataAreaRow> table = {
      {"Audio Data Area", &FEdaAudio_Area},
      {"Camera Screen Variables", &FEdaCameras_Area},
      {"Display Variables", &FEdaDisplay_Area},
      {"Game Options Data Area", &FEdaGameOptions_Area},
      {"Graphics Variables", &FEdaGraphics_Area},
      {"User List Data Area", &FEdaUserList_Area},
      {"Test Variables", &FEdaTestVariables_Area},
      {"CarDA", &FEdaCar_Area},
      {"Car Setup Info", &FEdaCarSetup_Area},
      {"Track Data Area", &FEdaTrack_Area},
      // The player information (fe_playerinfo.h) makes no accessors of its
      // own (the profile, car and launch code and other areas' accessors
      // read and change its values), so its row has no area.
      {"Player Info", nullptr},
      {"Tourny Sim Data Area", &FEdaTournament_Area},
      {"Test Variables", &FEdaChronicle_Area},
      {"Comms Data Area", &FEdaComms_Area},
      {"Factory Driver Data Area", &FEdaFactoryDriver_Area},
      {"Controller Variables", &FEdaControllers_Area},
  };
  return table;
}

namespace {
// Runs one step on every area in the table. Create and destroy go in the same direction, so the
// area made first is also the first to be dropped, and an area's destroy step must not count on
// the ones visited before it.
template <class Step>
void WalkAreas(const char* stepName, Step step) {
  const auto& table = FEDataAreaRegistry_Table();
  for (auto it = table.rbegin(); it != table.rend(); ++it) {
    // A row may have no function, like "Player Info", or a function that returns null; both are
    // passed over without a trace entry.
    if (!it->area) continue;
    FEDataArea* area = it->area();
    if (!area) continue;
    // Traced before the step runs, so if a step fails the last entry names the area it was working
    // on.
    Trace(it->displayName, stepName);
    step(area);
  }
}
}  // namespace

void FEDataAreaRegistry_CreateAll() {
  WalkAreas("create", [](FEDataArea* a) { a->CreateAccessors(); });
}
void FEDataAreaRegistry_PullAll() {
  // Of the areas defined here only the display one overrides PullFromGame; the walk still visits
  // and traces the others.
  WalkAreas("pull", [](FEDataArea* a) { a->PullFromGame(); });
}
void FEDataAreaRegistry_DestroyAll() {
  WalkAreas("destroy", [](FEDataArea* a) { a->DestroyAccessors(); });
}

// Returns 0 for an unknown name, the same code the areas pass for settings without a setup key. A
// misspelt name therefore shows up only as this warning and a setting that is not written.
int32_t FEDataArea_KeyCode(const char* name) {
  const SetupKey* key = GameSetup_FindKeyByName(name);
  if (!key) {
    KILN_WARNING("FEDataArea_KeyCode - no setup key \"%s\"; the accessor writes no record\n", name);
    return 0;
  }
  return key->code;
}

// 100 gives 1.0 and 400 gives 4.0. Values below 25 are held at 0.25: 20 would be 0.2 and is
// raised.
float FEdaGraphics_GammaFor(int32_t value) { return std::max(float(value) * kGammaScale, kGammaFloor); }
