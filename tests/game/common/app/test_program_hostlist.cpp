// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data: a game hosted from the command line (HOSTGAME=1 with a
// profile, FE_PLAYER_FILENAME) opens its lobby "creategame" as its first
// page, and the lobby's players' list there shows the same rows as on the
// lobby a player reaches through the menus (Network game, Direct address,
// Create) with the same profile: the host in the first seat under the
// profile's name, the free seats under it.  The lobbies' frames are kept in CORVANE_FRAME_DIR when that is
// set.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/common/wall_time.h"
#include "tools/lib/fe_mp_layout.h"

namespace fs = std::filesystem;

namespace {

// Each run's own bound (the script gives up on a step after 30 seconds).
constexpr int kProgramSeconds = 200;

int RunProgram(const fs::path& dir, const std::string& words, std::string* out) {
  testing_support::ProgramFolder in(dir);
  const int status = testing_support::run_program("corvane", "FE=1 NOINTROMOVIES=1 " + words, out,
                                                  testing_support::ScaledSeconds(kProgramSeconds));
  in.Leave();
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    for (const auto& f : fs::directory_iterator(dir))
      if (f.path().extension() == ".tga")
        fs::copy_file(f.path(), fs::path(keep) / f.path().filename(), fs::copy_options::overwrite_existing);
  return status;
}

// A saved frame (32-bit TGA, top row first) as 0xRRGGBB.
std::vector<uint32_t> Shot(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<uint32_t> px;
  if (tga.size() != 18u + 640u * 480u * 4u) return px;
  px.resize(640 * 480);
  for (size_t i = 0; i < px.size(); ++i) {
    const auto* p = reinterpret_cast<const uint8_t*>(tga.data()) + 18 + 4 * i;
    px[i] = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  return px;
}

TEST(ProgramHostList, TheCommandLineHostsLobbyListsThePlayersAsTheMenusOneDoes) {
  const testing_support::TempDir folder("hostlist");
  const fs::path dir = folder.path();
  ASSERT_TRUE(testing_support::WriteSampleRaceFolder(folder.str()));
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";

  // Through the menus, with a new profile.
  std::ofstream(dir / "menus.fes") << "page selectname\n"
                                      "text UserList.NameInput Hank\n"
                                      "click ID_CREATEPLAYEROKBUTTON\n"
                                      "page gamesetup\n"
                                      "click ID_MAINMENU\n"
                                      "page mainmenu\n"
                                      "click ID_COMMSPROTOCOL\n"
                                      "page protocol\n"
                                      "click ID_COMMSPEER\n"
                                      "page peertopeerip\n"
                                      "click ID_CREATEBUTTON\n"
                                      "page creategame\n"
                                      "wait players 1\n"
                                      "shot lobbymenus.tga\n"
                                      "quit\n";
  std::string out;
  ASSERT_EQ(RunProgram(dir, "FESCRIPT=menus.fes", &out), 0) << out;
  ASSERT_NE(out.find("Frontend script: done"), std::string::npos) << out;
  std::string profile;
  for (const auto& f : fs::directory_iterator(dir / "save"))
    if (f.path().extension() == ".sav" && f.path().stem() != "XXDefXX") profile = f.path().stem().string();
  ASSERT_FALSE(profile.empty()) << "no profile was saved\n" << out;

  // From the command line, the same profile.
  std::ofstream(dir / "line.fes") << "page creategame\n"
                                     "wait players 1\n"
                                     "shot lobbyline.tga\n"
                                     "quit\n";
  ASSERT_EQ(RunProgram(dir, "HOSTGAME=1 FE_PLAYER_FILENAME=" + profile + " FESCRIPT=line.fes", &out), 0) << out;
  ASSERT_NE(out.find("Frontend script: done"), std::string::npos) << out;

  const std::vector<uint32_t> menus = Shot(dir / "lobbymenus.tga"), line = Shot(dir / "lobbyline.tga");
  ASSERT_FALSE(menus.empty());
  ASSERT_FALSE(line.empty());
  // The list's rows under its 20-pixel heading: each seat's number, name
  // and state.  The ping and the car, which come in from the game's
  // messages a little later, are left out.
  const int x0 = tools::kFEMpRightX, x1 = tools::kFEMpRightX + 110;
  const int y0 = tools::kFEMpTopY + 20, y1 = tools::kFEMpTopY + 20 + 8 * 12;
  int differ = 0, ink = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const uint32_t m = menus[size_t(y) * 640 + size_t(x)], l = line[size_t(y) * 640 + size_t(x)];
      differ += m != l;
      const int sum = int(l >> 16 & 255) + int(l >> 8 & 255) + int(l & 255);
      ink += sum < 200;
    }
  }
  EXPECT_EQ(differ, 0) << "the two lobbies list their players differently";
  EXPECT_GT(ink, 200) << "the command line's lobby lists no rows";
}

}  // namespace
