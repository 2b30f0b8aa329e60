// Test support for the network program tests: the game program run by a
// test in a folder of its own, its settings, run folder (the single-instance
// lock) and home inside that folder, so programs side by side never meet.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiln/pc/regstore.h"
#include "tests/common/sample_race.h"

namespace nettest {

// The environment a program in folder `d` runs with: headless, dummy
// devices, settings and lock in the folder.
inline std::vector<std::string> ProgramEnvironment(const std::string& d) {
  return {"XDG_CONFIG_HOME=" + d + "/config", "XDG_RUNTIME_DIR=" + d + "/config/run",
          "HOME=" + d,
          "CORVANE_HEADLESS=1",
          "SDL_AUDIODRIVER=dummy",
          "SDL_VIDEODRIVER=dummy"};
}

// The folder's run folder, the program's own (made 0700 as the lock wants).
inline void MakeRunFolder(const std::string& d) {
  const std::filesystem::path run = std::filesystem::path(d) / "config/run";
  std::filesystem::create_directories(run);
  std::filesystem::permissions(run, std::filesystem::perms::owner_all);
}

// Writes the program's settings in the folder: the game port (0: none), the
// client version (null: none) and the "LAN Port" (0: none).
inline bool WriteProgramSettings(const std::string& d, int port, const char* version = nullptr, int lanPort = 0) {
  REGSTORE_setroot((d + "/config/corvane").c_str());
  RegStoreKey* k = REGSTORE_createkey("SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo");
  bool ok = k != nullptr;
  auto word = [&](const char* name, int value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), 0, 0};
    ok = ok && REGSTORE_setvalue(k, name, REGSTORE_DWORD, bytes, 4);
  };
  if (port > 0) word("Game Port", port);
  if (version) {
    const std::string v = version;
    ok = ok && REGSTORE_setvalue(k, "Client Version", REGSTORE_STRING, v.c_str(), static_cast<uint32_t>(v.size() + 1));
  }
  if (lanPort > 0) word("LAN Port", lanPort);
  if (k) REGSTORE_closekey(k);
  REGSTORE_setroot(nullptr);
  return ok;
}

// The sample race made a two-player network race (8 seats, no computer
// cars, the second car of class 1) with its run folder and game port.
inline bool WriteNetworkRaceFolder(const std::string& d, int port) {
  bool ok = testing_support::WriteSampleRaceFolder(d);
  std::ofstream(std::filesystem::path(d) / "fe.txt", std::ios::app)
      << "\nDRIVER = record\nFEGAME_TYPE = 3\nCOMM_MODE = 2\nNUMCARS = 8\nNUMPLAYERRACECARS = 2\n"
         "CAR[1].CLASS = 1\n";
  MakeRunFolder(d);
  return ok && WriteProgramSettings(d, port);
}

}  // namespace nettest
