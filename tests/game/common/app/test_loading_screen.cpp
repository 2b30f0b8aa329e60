// The race's loading screen drawn on the software driver from the sample
// art (tools/lib/loading_art.h): what each step draws into the loading
// window, the network records and player boxes, the hostile peer values,
// and the picture reaching the display.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "game/common/app/install_paths.h"
#include "game/common/app/loading_screen.h"
#include "game/common/app/setup_block.h"
#include "game/common/net/net_session.h"
#include "game/common/render/render_startup.h"
#include "kiln/cmn/drawwin.h"
#include "kiln/cmn/pixconv.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/regstore.h"
#include "tests/common/error_capture.h"
#include "tests/kiln/files_fixture.h"
#include "tools/lib/car_writer.h"
#include "tools/lib/fsh_writer.h"
#include "tools/lib/loading_art.h"

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kOrange565 = 0xFDC0;  // ARGB ff ffbb00 as 5-6-5
constexpr uint16_t kBarBack565 = 0x3100;  // ARGB ff 312000 as 5-6-5

class LoadingScreenTest : public files_test::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    old_ = fs::current_path();
    fs::current_path(dir_.path());
    REGSTORE_setroot((dir_.path() + "/config").c_str());
    ASSERT_TRUE(tools::WriteSampleDataFolder(dir_.path()));
    ASSERT_TRUE(InstallPaths_Load("install.txt"));
    GameSetup_ClearBlock();
    std::strcpy(gGameSetup.driver, "soft");
    std::strcpy(gGameSetup.trackName, "stadium");
    gGameSetup.width = 640;
    gGameSetup.height = 480;
    QUARRY_setdriverfolder(CORVANE_BINARY_DIR "/drivers");
    ASSERT_EQ(Render_StartUp(RenderStartUpOptions{}), 0);
    testing_support::clear_errors();
    testing_support::clear_warnings();
  }
  void TearDown() override {
    NetSession_Register(nullptr);
    LoadingScreen_Reset();
    Render_Shutdown();
    QUARRY_setdriverfolder(nullptr);
    InstallPaths_Free();
    GameSetup_ClearBlock();
    REGSTORE_setroot(nullptr);
    fs::current_path(old_);
    FileSystemTest::TearDown();
  }
  // A pixel of the loading window.
  static uint32_t At(int32_t x, int32_t y) {
    const DrawWindow* w = LoadingScreen_Window();
    uint16_t v;
    std::memcpy(&v, w->pixels + int64_t{y} * w->pitch + x * 2, 2);
    return v;
  }
  static void Poke(int32_t x, int32_t y, uint16_t v) {
    const DrawWindow* w = LoadingScreen_Window();
    std::memcpy(w->pixels + int64_t{y} * w->pitch + x * 2, &v, 2);
  }
  // A session in a game, with the local player on slot 0.
  void JoinGame() {
    session_.hasConnection.store(true);
    session_.joined.store(true);
    session_.localSlot.store(0);
    NetSession_Register(&session_);
  }
  static std::vector<uint8_t> Picture(uint16_t colour) {
    FshWriter w;
    std::vector<uint8_t> px(10 * 10 * 2);
    for (size_t i = 0; i < px.size(); i += 2) px[i] = uint8_t(colour), px[i + 1] = uint8_t(colour >> 8);
    w.Add("face", 0x78, 10, 10, px);
    return w.Build();
  }

  fs::path old_;
  NetSession session_;
};

TEST_F(LoadingScreenTest, StepZeroDrawsTheBackdropAndOverlayAndShowsThePicture) {
  gGameSetup.language = 2;
  LoadingScreen_Show(0);
  ASSERT_NE(LoadingScreen_Window(), nullptr);
  ASSERT_EQ(LoadingScreen_Window()->storagebits, 16);
  using tools::LoadingArt_TileColour;
  // Tiles 0-19 32 wide at y 0, 20-29 64 wide at y 32, then three rows of 128.
  EXPECT_EQ(At(0, 0), LoadingArt_TileColour(0, 0));
  EXPECT_EQ(At(31, 31), LoadingArt_TileColour(0, 0));
  EXPECT_EQ(At(32, 0), LoadingArt_TileColour(0, 1));
  EXPECT_EQ(At(639, 0), LoadingArt_TileColour(0, 19));
  EXPECT_EQ(At(64, 95), LoadingArt_TileColour(0, 21));
  EXPECT_EQ(At(0, 96), LoadingArt_TileColour(0, 30));
  EXPECT_EQ(At(300, 230), LoadingArt_TileColour(0, 37));
  EXPECT_EQ(At(639, 479), LoadingArt_TileColour(0, 44));
  // Step 0's bar has no width.
  EXPECT_EQ(At(302, 467), LoadingArt_TileColour(0, 42));
  // Language 2 is overlay 1, at its negated stored position, border skipped.
  const tools::LoadingArtPlace text = tools::LoadingArt_TextShape(1);
  EXPECT_EQ(At(text.x, text.y), LoadingArt_TileColour(0, text.x / 32));
  EXPECT_EQ(At(text.x + 1, text.y + 1), text.colour);
  EXPECT_EQ(At(text.x + text.width - 2, text.y + text.height - 2), text.colour);
  EXPECT_TRUE(testing_support::errors().empty()) << testing_support::errors().front();

  // The picture reached the display (640 x 480: no offset).
  WINDOW_display();
  const uint32_t shown = WINDOW_pixeltoargb(WINDOW_getpixel(1, 1));
  WINDOW_deselect();
  WINDOW_set(LoadingScreen_Window());
  EXPECT_EQ(shown, WINDOW_pixeltoargb(LoadingArt_TileColour(0, 0)));
  WINDOW_deselect();
}

TEST_F(LoadingScreenTest, LaterStepsRedrawOnlyTheBarAndStepTenCloses) {
  LoadingScreen_Show(0);
  LoadingScreen_Show(1);
  LoadingScreen_Show(2);
  Poke(10, 10, 0x1234);
  Poke(339, 467, 0x4321);
  LoadingScreen_Show(3);
  EXPECT_EQ(At(10, 10), 0x1234u);
  for (int x = 302; x < 302 + 37; ++x)
    for (int y = 467; y < 473; ++y) ASSERT_EQ(At(x, y), kOrange565) << x << "," << y;
  EXPECT_EQ(At(339, 467), 0x4321u);  // 3 x 12.4 = 37 pixels, not 38
  EXPECT_NE(At(301, 467), kOrange565);
  // Closed: later steps draw nothing.
  LoadingScreen_Show(10);
  LoadingScreen_Show(9);
  EXPECT_EQ(At(339, 467), 0x4321u);
  // Step 9 after a reopen draws 111 pixels; -1 draws no bar.
  LoadingScreen_Show(0);
  Poke(302, 467, 0x4321);
  LoadingScreen_Show(-1);
  EXPECT_EQ(At(302, 467), 0x4321u);
  LoadingScreen_Show(9);
  EXPECT_EQ(At(302 + 110, 470), kOrange565);
  EXPECT_NE(At(302 + 111, 470), kOrange565);
}

TEST_F(LoadingScreenTest, TrackPictureMirrorAndReverseMarkers) {
  using tools::LoadingArt_TrackShape;
  const tools::LoadingArtPlace pic = LoadingArt_TrackShape(0), outline = LoadingArt_TrackShape(1),
                               marker = LoadingArt_TrackShape(2), reverse = LoadingArt_TrackShape(3);
  struct Case {
    int32_t mirror, reverse;
  } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const Case& c : cases) {
    gGameSetup.mirror = c.mirror;
    gGameSetup.reverse = c.reverse;
    LoadingScreen_Show(0);
    LoadingScreen_Show(5);
    // The picture's marked left column moves to the right edge when mirrored.
    const int32_t marked = c.mirror ? pic.x + pic.width - 1 : pic.x;
    const int32_t plain = c.mirror ? pic.x : pic.x + pic.width - 1;
    EXPECT_EQ(At(marked, pic.y + 1), uint32_t(pic.colour | 0xFF00)) << c.mirror;
    EXPECT_EQ(At(plain, pic.y + 1), pic.colour) << c.mirror;
    EXPECT_EQ(At(outline.x + 1, outline.y + 20), outline.colour);
    const tools::LoadingArtPlace m = c.reverse ? reverse : marker;
    const int32_t mx = c.mirror ? 2 * outline.x + outline.width - m.x : m.x;
    EXPECT_EQ(At(mx + 1, m.y + 1), m.colour) << c.mirror << c.reverse;
    // The other marker is not drawn.
    const tools::LoadingArtPlace other = c.reverse ? marker : reverse;
    const int32_t ox = c.mirror ? 2 * outline.x + outline.width - other.x : other.x;
    EXPECT_NE(At(ox + 1, other.y + 1), other.colour) << c.mirror << c.reverse;
    LoadingScreen_Show(10);
  }
  // A track name that is not a plain file name is refused, not joined.
  std::strcpy(gGameSetup.trackName, "../stadium");
  LoadingScreen_Show(0);
  LoadingScreen_Show(5);
  EXPECT_TRUE(testing_support::warning_contains("LoadingScreen_Show - TRACK_NAME '../stadium' is not a plain"));
}

TEST_F(LoadingScreenTest, NetworkStepsBarsAndPlayerBoxes) {
  JoinGame();
  gGameSetup.localCar = 1;
  gGameSetup.numPlayerRaceCars = 3;
  gGameSetup.cars[0].startingPos = 2;
  gGameSetup.cars[0].loadingAmount = 5;
  gGameSetup.cars[1].startingPos = 0;
  gGameSetup.cars[2].startingPos = 1000;  // a peer's hostile values
  gGameSetup.cars[2].loadingAmount = 99;
  NetPlayer me;
  me.slot = 0;
  me.carIndex = 0;
  me.ready = true;
  const std::vector<uint8_t> picture = Picture(0x07FF);
  me.AddDataPacket(0, picture.data(), int32_t(picture.size()))->count = int32_t(picture.size());
  NetPlayer far = me;
  far.slot = 2;
  far.carIndex = 2;
  session_.players = {me, far};
  LoadingScreen_Show(0);
  LoadingScreen_Show(5);
  // Steps above 0 are sent as the local car's .LOADINGAMOUNT.
  ASSERT_EQ(session_.sentSetupStreams.size(), 1u);
  EXPECT_EQ(session_.sentSetupStreams[0], (std::vector<uint32_t>{598, 1, 5, 0}));
  // From step 5 the bars are shapes 3, 4, 5.
  EXPECT_EQ(At(10, 330), tools::LoadingArt_BarColour(3));
  EXPECT_EQ(At(300, 330), tools::LoadingArt_BarColour(4));
  EXPECT_EQ(At(600, 330), tools::LoadingArt_BarColour(5));
  // Car 0 at place 2: x = 180; amount 5 fills 27 of 54.
  EXPECT_EQ(At(181, 365), 0x07FFu);
  EXPECT_EQ(At(180, 436), kOrange565);
  EXPECT_EQ(At(206, 441), kOrange565);
  EXPECT_EQ(At(207, 436), kBarBack565);
  EXPECT_EQ(At(233, 436), kBarBack565);
  // Car 1 has no player: a black box at place 0.
  EXPECT_EQ(At(32, 364), 0u);
  EXPECT_EQ(At(85, 427), 0u);
  // Car 2's place and amount are pinned to the grid and to 10.
  EXPECT_EQ(At(74 * 8 + 32 + 1, 365), 0x07FFu);
  EXPECT_EQ(At(74 * 8 + 32 + 3, 438), kOrange565);

  // A damaged picture from a peer is refused with a report.
  session_.players[0].FreeDataPackets();
  session_.players[0].AddDataPacket(0, picture.data(), 20)->count = 20;
  testing_support::clear_errors();
  testing_support::clear_warnings();
  LoadingScreen_Show(6);
  EXPECT_TRUE(testing_support::warning_contains("LoadingScreen_Show - damaged player picture"));
  // A ready player whose picture has not fully arrived gets nothing drawn.
  session_.players[0].FreeDataPackets();
  session_.players[0].AddDataPacket(0, picture.data(), int32_t(picture.size()))->count = 100;
  Poke(181, 365, 0x1111);
  LoadingScreen_Show(7);
  EXPECT_EQ(At(181, 365), 0x1111u);
}

TEST_F(LoadingScreenTest, NoLoadingScreenStillSendsTheSteps) {
  JoinGame();
  gGameSetup.noLoadingScreen = 1;
  LoadingScreen_Show(0);
  for (int s = 1; s <= 9; ++s) LoadingScreen_Show(s);
  ASSERT_EQ(session_.sentSetupStreams.size(), 9u);
  EXPECT_EQ(session_.sentSetupStreams[8], (std::vector<uint32_t>{598, 0, 9, 0}));
  // Nothing was drawn into the window, which starts black.
  ASSERT_NE(LoadingScreen_Window(), nullptr);
  for (int x = 0; x < 640; x += 37) ASSERT_EQ(At(x, 470), 0u);
}

TEST(Fixed16, Converters) {
  EXPECT_EQ(Fixed16_ToFloat(3 * 32768), 1.5f);
  EXPECT_EQ(Fixed16_FromFloat(2.99999f / 65536.0f), 2);
  EXPECT_EQ(Fixed16_FromFloat(-2.99999f / 65536.0f), -2);
  EXPECT_EQ(Fixed16_FromFloat(1e20f), INT32_MAX);
  EXPECT_EQ(Fixed16_FromFloat(-1e20f), INT32_MIN);
}

}  // namespace
