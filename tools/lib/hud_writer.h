// Writer of the HUD layout files (reader: game/common/hud/hud_layout.h):
// "<name>1.hud" (480-byte layout records) and "<name>2.hud" (104-byte
// options records), paired record by record.
//
//   HudFiles f = HudWriter_Templates();     // "Config 1".."Config 4", 640x480
//   f.pairs[1].layout.pos[kHudMap] = {0.7f, 0.1f};
//   HudWriter_Write(f, dir + "/XXhud1XX.hud", dir + "/XXhud2XX.hud");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/common/hud/hud_layout.h"

struct HudLayoutRecord {
  std::string name = "Config 1";
  uint32_t colour = 0x80204060u;
  uint32_t textColour = 0xFFFFFFFFu;
  uint32_t thirdColour = 0xFFFFC000u;
  uint32_t damageBarColour = 0xFFFF2020u;
  uint32_t damageBarBackColour = 0x80000000u;
  uint32_t mapGridColour = 0x40FFFFFFu;
  int32_t textInsetX = 4, textInsetY = 2, damageBarHeight = 6, outlineThickness = 1;
  float zoomMark = 0;
  std::string fonts[3] = {"hudfont1", "hudfont2", "hudfont3"};
  int32_t mapGridSpacing = 16;
  int32_t damageSecond[2] = {0, 0};    // the damage picture's offset in its tray
  int32_t positionsSecond[2] = {8, 8};  // the opponent list's marker size
};

struct HudOptionsRecord {
  int32_t displayWidth = 640, displayHeight = 480;
  // Display options, words 12..25 (Speedometer .. Gear).
  int32_t words[14] = {1, 0, 2, 1, 1, 2, 1, 1, 3, 1, 0, 1, 1, 1};
};

struct HudRecordPair {
  HudLayoutRecord layout;
  HudOptionsRecord options;
  // Per element (HudElement order): size in design pixels and position as
  // display fractions.  The split times and digital rev display live in the
  // options record.
  int32_t size[kHudElementCount][2] = {};
  float pos[kHudElementCount][2] = {};
};

struct HudFiles {
  std::vector<HudRecordPair> pairs;
};

// The four 640x480 templates "Config 1".."Config 4".
HudFiles HudWriter_Templates();
std::vector<uint8_t> HudWriter_LayoutBytes(const HudFiles& f);
std::vector<uint8_t> HudWriter_OptionsBytes(const HudFiles& f);
bool HudWriter_Write(const HudFiles& f, const std::string& layoutPath, const std::string& optionsPath);
// Reads one pair back from the file images (for tests); false out of range.
bool HudWriter_ReadPair(const std::vector<uint8_t>& layout, const std::vector<uint8_t>& options,
                        int32_t index, HudRecordPair* out);
// A small "hud.loc" (one language; texts numbered from 0).
bool HudWriter_WriteText(const std::string& path);
// The HUD's pointer picture: "Pointer.fsh", one 32 x 32 image of 32-bit
// pixels, a white arrow with a black edge on transparent pixels.
std::vector<uint8_t> HudWriter_PointerBytes();
bool HudWriter_WritePointer(const std::string& path);
// Placeholder sheets of the finish medal ("circlefull", "circleoutline",
// "congrats1" to "congrats4") in the HUD folder `hudDir`.
bool HudWriter_WriteMedalSheets(const std::string& hudDir);
// Placeholder sheets of the replay bar ("replay", twelve white icons) and
// the mission summary ("factorypeople", four 54 x 64 portraits).
bool HudWriter_WritePanelSheets(const std::string& hudDir);
