// The whole program with its menus (FE=1, headless, the software driver) on
// the sample data, driven by frontend scripts to the controls a player
// meets on the pages: the camera set-up page (from the options' Controls
// tab: its views, pictures, slider, title and decoration), the career's
// cash on the bottom bar, the car set-up's brake bias slider, the
// showcase's cross-fading picture, the CD player's fields of the chosen
// song and of the play list, and the help texts that show where the
// pointer rests.  Each row is one run; a step that never comes true (a
// page that lost its control) leaves the script stuck.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "frontend/common/accessors/fe_cdplayer.h"
#include "tests/common/env_word.h"
#include "tests/common/program_folder.h"
#include "tests/common/run_program.h"
#include "tests/common/sample_race.h"
#include "tests/common/temp_dir.h"
#include "tests/game/common/app/shot_frame.h"
#include "tools/lib/fe_controls.h"
#include "tools/lib/fe_text_writer.h"
#include "tools/lib/sav_writer.h"

namespace fs = std::filesystem;

namespace {

std::string English(int32_t id) { return tools::FETextWriter_SampleEnglish(id); }

const std::string kNewProfile =
    "page selectname\ntext UserList.NameInput Tester\nclick ID_CREATEPLAYEROKBUTTON\npage gamesetup\n";

// A saved profile "Ann" with the cash of a car (the sample car costs
// 20000), chosen on the profiles page.
const std::string kAnn = "page selectname\nclick ID_CONTINUEBUTTON\npage gamesetup\n";
void WriteAnn(const fs::path& dir) {
  fs::create_directories(dir / "save");
  std::vector<tools::SavSection> profile = tools::SavWriter_SampleSections();
  tools::SavPlayerInfo ann;
  ann.name = "Ann";
  ann.cash = 30000;
  profile[3].payload = tools::SavWriter_PlayerInfo(ann);
  const std::vector<uint8_t> sav = tools::SavWriter_Bytes(profile);
  std::ofstream(dir / "save" / "1Ann.sav", std::ios::binary)
      .write(reinterpret_cast<const char*>(sav.data()), std::streamsize(sav.size()));
  std::ofstream(dir / "save" / "player.lst", std::ios::binary) << "1Ann";
}

// The career's hub, from the race set-up page.
const std::string kCareer = "click ID_MAINMENU\npage mainmenu\nclick ID_CAREERBUTTON\npage tournament\n";

using menutest::Frame;
using menutest::ReadFrame;

int32_t Channel(uint32_t c, int32_t shift) { return int32_t((c >> shift) & 255); }

// The colour is within 12 (each channel) of a blend of the two, in
// sixteenths.
bool NearBlend(uint32_t c, uint32_t a, uint32_t b) {
  for (int32_t t = 0; t <= 16; ++t) {
    bool close = true;
    for (int32_t shift : {0, 8, 16}) {
      const int32_t mix = Channel(a, shift) + (Channel(b, shift) - Channel(a, shift)) * t / 16;
      close = close && std::abs(Channel(c, shift) - mix) <= 12;
    }
    if (close) return true;
  }
  return false;
}

// Pixels of the box whose every channel is at least `least`.
int32_t LightPixels(const Frame& f, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t least = 0xC0) {
  int32_t n = 0;
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t c = f.At(x, y);
      n += ((c >> 16) & 255) >= least && ((c >> 8) & 255) >= least && (c & 255) >= least;
    }
  return n;
}

struct ScriptRun {
  int status = -1;
  std::string out;
};

// Runs the program in `dir` on the sample data: a new profile (or Ann's),
// then the steps, then quit; with `noSoundDevice`, on a sound system that
// has no driver it can open (in place of the null device).
ScriptRun RunScript(const fs::path& dir, const std::string& steps, bool ann = false, bool noSoundDevice = false) {
  ScriptRun r;
  if (!testing_support::WriteSampleRaceFolder(dir.string())) return r;
  std::ofstream(dir / "fe.txt", std::ios::app) << "\nDRIVER = soft\n";
  if (ann) WriteAnn(dir);
  std::ofstream(dir / "menus.fes") << (ann ? kAnn : kNewProfile) + steps + "quit\n";
  testing_support::ProgramFolder in(dir);
  std::optional<testing_support::EnvWord> device, driver;
  if (noSoundDevice) device.emplace("SND_DEVICE", "sdl"), driver.emplace("SDL_AUDIODRIVER", "nosuchdriver");
  r.status = testing_support::run_program("corvane", "FE=1 LOCKSIM=1 FESCRIPT=menus.fes", &r.out);
  in.Leave();
  return r;
}

void ExpectDone(const ScriptRun& r) {
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Frontend script: done"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Frontend script: stuck"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("terminate execution"), std::string::npos) << r.out;
}

// The camera set-up page, from the options' Controls tab: its title,
// decoration and slider show; a click on a view makes it the current one,
// a click on a picture puts that picture in the current view, and the
// slider follows the current view; its help texts show where the pointer
// rests.
TEST(ProgramControls, TheCameraSetUpPutsAPictureInAView) {
  const testing_support::TempDir folder("ctlcameras");
  const ScriptRun r = RunScript(folder.path(),
                          "click ID_OPTIONS\npage options\nmouse ID_TABBUTTON2\npage options\n"
                          "hover ID_CAMERASBUTTON\nwait help " +
                              English(tools::kFECtlHelpCameras) +
                              "\nclick ID_CAMERASBUTTON\npage cameras\n"
                          "wait shown ID_HEADER\nwait shown ID_CAMOVAL\nwait shown ID_CAMANIM\nwait shown ID_CAMLINE\n"
                          "wait shown ID_CAMFRAME\nwait shown ID_CAMSLIDER\n"
                          // The sample views start on pictures 1 to 4.
                          "wait index Camera.3 2\n"
                          "mouse ID_CAMSLOT3\nwait index Camera.Current 2\n"
                          "mouse ID_CAMPIC1\nwait index Camera.3 0\n"
                          "mouse ID_CAMSLOT1\nwait index Camera.Current 0\n"
                          "mouse ID_CAMPIC4\nwait index Camera.1 3\nwait index Camera.3 0\n"
                          "hover ID_CAMPIC2\nwait help " +
                              English(tools::kFECtlHelpPicture) +
                              "\n"
                              "hover ID_CAMSLOT4\nwait help " +
                              English(tools::kFECtlHelpSlot) +
                              "\nsleep 1\nshot cameras.tga\n"
                              "key b\npage options\n");
  ExpectDone(r);
  // The help text's box (white at 192 over the page, faded in after its
  // wait) stands right of the pointer and above it, over the fourth view
  // and the place right of it, where the page itself has nothing light.
  const Frame f = ReadFrame(folder.path() / "cameras.tga");
  ASSERT_EQ(f.w, 640) << r.out;
  const int32_t slot4 = tools::kFECamSlotY + 3 * tools::kFECamSlotStep;
  EXPECT_GT(LightPixels(f, tools::kFECamSlotX + 20, slot4 - 20, tools::kFECamSlotX + 320, slot4), 1500);
  // Each camera picture shows its view's sky (the sheet's pictures).
  for (int32_t i = 0; i < 4; ++i) {
    const uint32_t sky = f.At(tools::kFECamPicX + tools::kFECamPicStep * i + tools::kFECamPicW / 2, tools::kFECamPicY + 6);
    EXPECT_TRUE(NearBlend(sky, 0x5C8CC8, 0x5C8CC8)) << "picture " << i << ": " << std::hex << sky;
  }
}

// In a career the bottom bar shows the cash: white digits drawn over its
// account panel (the panel alone is green); the car set-up has its brake
// bias slider (the car bought at the dealership first), with its help
// text.
TEST(ProgramControls, TheCareersBarShowsTheCashAndTheCarSetUpItsSlider) {
  const testing_support::TempDir folder("ctlcareer");
  const ScriptRun r = RunScript(folder.path(),
                                kCareer +
                                    "wait shown ID_ACCOUNTTHINGY\nwait shown ID_CASHBKGD\nshot bar.tga\n"
                                    "click ID_TRNGARAGE\npage garage\nclick ID_NEWCARSBUTTON\npage dealership\n"
                                    "click ID_BUYCARBUTTON\nclick ID_BACK\npage garage\nclick ID_CARSETUP\npage carsetup\n"
                                    "wait shown ID_BRAKEBIASSLIDER\nhover ID_BRAKEBIASSLIDER\nwait help " +
                                    English(tools::kFECtlHelpBrakeBias) + "\n",
                                true);
  ExpectDone(r);
  const Frame f = ReadFrame(folder.path() / "bar.tga");
  ASSERT_EQ(f.w, 640) << r.out;
  EXPECT_GT(LightPixels(f, 320, 445, 410, 475), 10) << "no cash digits on the bar";
}

// The dealership's showcase shows its cross-fading picture: the sheet's
// pictures (each a left and a darker right half) fill its box.
TEST(ProgramControls, TheShowcaseCrossFadesItsPictures) {
  const testing_support::TempDir folder("ctlshowcase");
  const ScriptRun r = RunScript(folder.path(),
                                "click ID_MAINMENU\npage mainmenu\nclick ID_DEALERSHIPBUTTON\npage dealership\n"
                                "click ID_SHOWCASEBUTTON\npage showcase\nwait shown ID_SHOWANIM\nshot showcase.tga\n");
  ExpectDone(r);
  const Frame f = ReadFrame(folder.path() / "showcase.tga");
  ASSERT_EQ(f.w, 640) << r.out;
  // A picture's left half shows a picture's colour (or, while the pictures
  // cross-fade, a blend of one and the next) and its right half the same
  // three quarters as bright, at the same place of each half; the floating
  // words cover a few of the places.
  auto left = [](int32_t p) { return tools::FEControls_ShowColour(p & 3) & 0xFFFFFF; };
  int32_t shown = 0;
  for (int32_t y = 5; y < 60; y += 5)
    for (int32_t x = 10; x < 60; x += 10) {
      const uint32_t l = f.At(tools::kFECtlShowcaseX + x, tools::kFECtlShowcaseY + y);
      const uint32_t r = f.At(tools::kFECtlShowcaseX + 60 + x, tools::kFECtlShowcaseY + y);
      bool picture = false;
      for (int32_t p = 0; p < 4; ++p) picture = picture || NearBlend(l, left(p), left(p + 1));
      for (int32_t shift : {0, 8, 16}) picture = picture && std::abs(Channel(r, shift) - Channel(l, shift) * 3 / 4) <= 12;
      shown += picture;
    }
  EXPECT_GT(shown, 30) << "of 55 places";
}

// The options' audio panel shows the chosen song's state, length and time,
// the play list its whole length; Stop and Play change the state (the
// menus' music may still play as the page opens).  The chosen song, the
// sample archive's 20 s tune, shows its length, and its time goes on while
// it plays.  The option tabs have their help text.
TEST(ProgramControls, TheCDPlayersFieldsFollowTheSong) {
  const testing_support::TempDir folder("ctlcdplayer");
  const ScriptRun r = RunScript(folder.path(),
                          "click ID_OPTIONS\npage options\nhover ID_TABBUTTON3\nwait help " +
                              English(tools::kFECtlHelpTabs) +
                              "\nwait shown ID_SONGSTATUS\nwait shown ID_TRACKPLAY\nwait shown ID_SONGTIME\n"
                              "click ID_STOPSONG\nwait field CDPlayer.Title STATUS " +
                              English(10328) + "\nclick ID_PLAYSONG\nwait field CDPlayer.Title STATUS " +
                              English(10327) +
                              "\nwait field CDPlayer.Title TRACKPLAY 0:20\nwait field CDPlayer.Title SONGTIMEREMAIN 0:02\n"
                              "shot cdplayer.tga\nclick ID_STOPSONG\nwait field CDPlayer.Title STATUS " +
                              English(10328) + "\nclick ID_SHOWPLAYLIST\nwait shown ID_TOTALPLAY\n");
  ExpectDone(r);
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    fs::copy_file(folder.path() / "cdplayer.tga", fs::path(keep) / "cdplayer.tga", fs::copy_options::overwrite_existing);
}

// With no sound device (the sound system has no driver it can open) the
// player's Play says why nothing is heard in the player's own status
// field, until Stop.
TEST(ProgramControls, TheCDPlayerSaysWhyNothingIsHeardWithoutASoundDevice) {
  const testing_support::TempDir folder("ctlcdsilent");
  const ScriptRun r = RunScript(folder.path(),
                                "click ID_OPTIONS\npage options\nwait shown ID_SONGSTATUS\nclick ID_PLAYSONG\n"
                                "wait field CDPlayer.Title STATUS " +
                                    English(kCDPlayerNoDeviceString) +
                                    "\nshot cdsilent.tga\nclick ID_STOPSONG\nwait field CDPlayer.Title STATUS " +
                                    English(kCDPlayerStoppedString) + "\n",
                                false, true);
  ExpectDone(r);
  EXPECT_NE(r.out.find("NO SOUND DEVICE"), std::string::npos) << r.out;
  if (const char* keep = std::getenv("CORVANE_FRAME_DIR"))
    fs::copy_file(folder.path() / "cdsilent.tga", fs::path(keep) / "cdsilent.tga", fs::copy_options::overwrite_existing);
}

}  // namespace
