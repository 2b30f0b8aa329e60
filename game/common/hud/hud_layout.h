// The HUD layout store: each player's gauge layouts, per display size, kept
// in two files of fixed-size records in the save folder, with the HUD text
// table ("hud.loc") and the HUD-wide switches.
//
// Files (little-endian, no header): "<save><player>1.hud" holds 480-byte
// layout records, "<save><player>2.hud" 104-byte options records; record i
// of one belongs to record i of the other.  Without the player's file the
// default "XXhud1XX.hud" / "XXhud2XX.hud" is read and written.  The files
// begin with the four 640x480 templates "Config 1".."Config 4"; the first
// use of a layout on another display size appends an adapted copy of its
// template (HudLayout_AppendForDisplay).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct LocStringBank;

constexpr int32_t kHudLayoutRecordSize = 480;
constexpr int32_t kHudOptionsRecordSize = 104;
constexpr int32_t kHudLayoutCount = 4;
constexpr int32_t kHudPlayerNameMax = 31;

// The thirteen placed HUD elements, in the order of their pixel positions.
enum HudElement : int32_t {
  kHudGear,
  kHudDigitalSpeed,
  kHudRaceTime,
  kHudDamageText,
  kHudPositions,
  kHudDamagePicture,
  kHudTachDial,
  kHudSpeedometerDial,
  kHudMap,
  kHudLeader,
  kHudMirror,
  kHudSplitTimes,
  kHudDigitalTach,
  kHudElementCount
};

// "Config 1".."Config 4"; null outside 0..3.
const char* HudLayout_LayoutName(int32_t index);
// True for a player name that may form a file name: 1..31 characters, no
// separators, no "..", no control characters.
bool HudLayout_PlayerNameSafe(const char* name);

// Whether bytes are a HUD file as a player's starts (file 1: layout
// records, 2: options records): whole records, at least four, the first
// four the 640x480 templates "Config 1".."Config 4" (their names in file 1,
// their display size in file 2), each record after them one of those four
// names (file 1) or a display size of 1..16384 by 1..16384 (file 2).
// False, *why saying what is wrong, for an empty, cut or foreign file.
bool HudLayout_TemplateFits(int32_t file, const uint8_t* bytes, size_t size, std::string* why);

// The renderer's no-alpha flag, read at the first load (opaque mode), and
// the player's language for "hud.loc" (default: none given, language 0).
void HudLayout_SetQueries(bool (*noAlpha)(), int32_t (*language)());

void HudLayout_Acquire(const char* player, int32_t layout, int32_t width, int32_t height);
void HudLayout_Release();
int32_t HudLayout_References();
// Writes the pixel positions back (while the HUD is shown) and saves both
// files.  False when a file could not be saved: a warning, kept for the
// player to be told (kiln/pc/save_file.h); the layout in memory stays.
bool HudLayout_Save();
// After the options screen: the layout chosen there ("SCREENLAYOUT")
// becomes the layout, and its pair for the display becomes current,
// appended only when none exists yet.
void HudLayout_SelectScreenLayout(int32_t layout);
// Appends an adapted copy of the layout's template for the display and
// saves both files.  False when the files hold no template for it.
bool HudLayout_AppendForDisplay();
// Reloads both files; true when a pair for the layout and display exists
// (it becomes current).
bool HudLayout_Load();
int32_t HudLayout_CurrentRecord();
int32_t HudLayout_RecordCount();
const LocStringBank* HudLayout_GetTextBank();

// Switches.
bool HudLayout_IsOpaque();
bool HudLayout_IsHudShown();
void HudLayout_ShowHud();
void HudLayout_HideHud();
void HudLayout_SetPanelsDrawn();
void HudLayout_SetPanelsTranslucent();
bool HudLayout_IsTranslucent();
uint32_t HudLayout_GetDispColour();

// Map and mirror.
bool HudLayout_IsMapOn();
bool HudLayout_IsMapMode3();
bool HudLayout_IsMapMode1Or3();
void HudLayout_SetMapMode(int32_t mode);
void HudLayout_HideMapByKey();
void HudLayout_RestoreMapByKey();
void HudLayout_SetMapZoomMark(float mark);
void HudLayout_MapScaleUp();
void HudLayout_MapScaleDown();
float HudLayout_GetMapZoom();
float HudLayout_GetMapZoomMax();
void HudLayout_SetRearViewOn();
void HudLayout_SetRearViewOff();
bool HudLayout_IsRearViewOn();

// Visibility tests of the gauges.
bool HudLayout_ShowGear();
bool HudLayout_ShowDigitalSpeed();
bool HudLayout_ShowSpeedometerDial();
bool HudLayout_ShowDigitalTach();
bool HudLayout_ShowTachDial();
bool HudLayout_ShowDamagePicture();
bool HudLayout_ShowDamageText();
bool HudLayout_ShowOppList();
bool HudLayout_ShowSplitTimes();

// Display options (words 12..25 of the options record).
#define HUD_OPTION(Name)              \
  int32_t HudLayout_Get##Name();      \
  void HudLayout_Set##Name(int32_t v);
HUD_OPTION(Speedometer)
HUD_OPTION(SpeedUnits)
HUD_OPTION(Tach)
HUD_OPTION(Damage)
HUD_OPTION(Map)
HUD_OPTION(MapScale)
HUD_OPTION(OppList)
HUD_OPTION(SplitTimes)
// The colour scheme the HUD draws in: 1 red, 2 green, 0 amber, which any
// other value in the file draws as too (so it reads as 0 here).
HUD_OPTION(DispCols)
HUD_OPTION(RearView)
HUD_OPTION(RecordTime)
HUD_OPTION(Gear)
#undef HUD_OPTION
int32_t HudLayout_GetTranslucency();
// Stores the option and sets the translucency mark to match.
void HudLayout_SetTranslucency(int32_t value);
int32_t HudLayout_GetDriverSnapshot();

// Fields of the current layout record.
uint32_t HudLayout_GetColour();
uint32_t HudLayout_GetTextColour();
uint32_t HudLayout_GetThirdColour();
uint32_t HudLayout_GetDamageBarColour();
uint32_t HudLayout_GetDamageBarBackColour();
uint32_t HudLayout_GetMapGridColour();
int32_t HudLayout_GetTextInsetX();
int32_t HudLayout_GetTextInsetY();
int32_t HudLayout_GetDamageBarHeight();
int32_t HudLayout_GetOutlineThickness();
int32_t HudLayout_GetMapGridSpacing();
// The damage picture's offset inside its tray and the opponent list's
// marker size (the two "second pairs" of the layout record).
void HudLayout_GetDamagePictureOffset(int32_t* x, int32_t* y);
void HudLayout_GetPositionsMarkerSize(int32_t* w, int32_t* h);
// Font 1, 2 or 3 (at most 23 characters); "" without a record.
const char* HudLayout_GetFontName(int32_t which);
// The element's size in pixels of the 640x480 design.
void HudLayout_GetSize(HudElement element, int32_t* width, int32_t* height);
// The element's stored position (fractions of the display).
void HudLayout_GetPos(HudElement element, float* x, float* y);
// Live pixel positions.
void HudLayout_GetPixelPos(HudElement element, int32_t* x, int32_t* y);
void HudLayout_SetPixelPos(HudElement element, int32_t x, int32_t y);

// Adapts one element of the 640x480 design to a display of w x h: returns
// the new fractions.  Exposed for the tests.
void HudLayout_AdaptElement(float fx, float fy, int32_t ew, int32_t eh, int32_t w, int32_t h,
                            float* ox, float* oy);
