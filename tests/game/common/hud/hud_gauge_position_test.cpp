// Opponent list and leader picture on the recording sink: names shortened
// to 55 pixels, the 2-second gap, "-----", Pursuit shrink, network rows,
// link colours, places past the rows; the leader absent until its transfer
// is whole and malformed pictures refused.
#include "game/common/hud/hud_gauge_position.h"

#include <cstring>

#include "game/common/net/net_session.h"
#include "tests/game/common/hud/hud_gauge_fixture.h"
#include "tools/lib/fe_knockout_layout.h"

namespace gauge_test {
namespace {

// Fixture that gives each car a short, distinct name and colour, so a test can tell from the
// recorded draws whose row it is looking at.
class PositionList : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    const char* names[kCars] = {"Ann", "Bo", "Cy", "Di"};
    for (int i = 0; i < kCars; ++i) {
      std::snprintf(setups_[i].driverName, sizeof setups_[i].driverName, "%s", names[i]);
      // The unsigned product wraps at 32 bits, so the colours stay distinct: 0xFF100040 for car 0,
      // 0xFE200040 for car 1, 0xFD300040 for car 2 and 0xFC400040 for car 3.
      setups_[i].colorConfig[0] = static_cast<int32_t>(0xFF100000u * static_cast<uint32_t>(i + 1) | 0x40u);
    }
  }
  // Relies on the tray being the first quad recorded; each later quad counts as a marker, in
  // drawing order. The result points into d, so d must outlive it and must not be reassigned while
  // the pointers are in use.
  static std::vector<const Drawn*> Markers(const std::vector<Drawn>& d) {
    std::vector<const Drawn*> out;
    bool first = true;
    for (const Drawn& x : d) {
      if (x.kind != "quad") continue;
      if (first) first = false;  // the tray's backing
      else out.push_back(&x);
    }
    return out;
  }
};

TEST_F(PositionList, NamesAreShortenedTo55PixelsAtCharacterBoundaries) {
  Open();
  HTextVisual font(HudLayout_GetFontName(2), 0, 0, 0, 0, 100, 20, kTextAlignLeft, false);
  char slot[kNameSlot];
  std::string wide;
  while (HudText_Width(font, wide.c_str()) <= 60.0f) wide += "W";
  // The name is just over 60 pixels wide, so FitName has to cut it. The checks below pin the
  // longest fitting prefix: the slot is within 55 pixels, yet one more W would exceed them.
  HPosition::FitName(wide.c_str(), font, slot);
  EXPECT_LE(HudText_Width(font, slot), 55.0f);
  EXPECT_GT(HudText_Width(font, (std::string(slot) + "W").c_str()), 55.0f);
  EXPECT_EQ(std::string(slot), wide.substr(0, std::strlen(slot)));
  // An empty name becomes a single space, not an empty string.
  HPosition::FitName("", font, slot);
  EXPECT_STREQ(slot, " ");
  // A name longer than its slot is cut to 24 bytes first, never inside a
  // character.
  const std::string accents = "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"
                              "\xC3\xA4\xC3\xA4\xC3\xA4";  // 13 two-byte characters
  HTextVisual wideFont(HudLayout_GetFontName(2), 0, 0, 0, 0, 100, 20, kTextAlignLeft, false);
  HPosition::FitName(accents.c_str(), wideFont, slot);
  // Each character takes two bytes, so an odd length would mean one was split. The 26 bytes can
  // keep at most 12 whole characters, which is 24 bytes.
  EXPECT_EQ(std::strlen(slot) % 2, 0u);
  EXPECT_LE(std::strlen(slot), 24u);
}

// The sample data's racers keep their whole names in the list: every
// opponent's name (the knockout's sample personalities) and the sample
// profile's fit the 55 pixels in the sample layouts' second font.
TEST_F(PositionList, TheSampleRacersNamesFitWhole) {
  ASSERT_TRUE(HudGaugeWriter_WriteTypefaceFonts((tmp_ / "hud").string()));  // the sample's own fonts
  Open();
  HTextVisual font(HudLayout_GetFontName(2), 0, 0, 0, 0, 100, 20, kTextAlignLeft, false);
  std::vector<std::string> names = {"Player", "Walker"};
  for (const tools::FETextString& s : tools::FEKnockout_Strings())
    if (s.texts[0].find('%') == std::string::npos) names.push_back(s.texts[0]);  // not the knockout's messages
  // Guards against the filter leaving next to nothing to test: besides the two names above, at
  // least seven must come from the knockout strings.
  ASSERT_GE(names.size(), 9u);
  for (const std::string& name : names) {
    char slot[kNameSlot];
    HPosition::FitName(name.c_str(), font, slot);
    EXPECT_EQ(std::string(slot), name) << HudText_Width(font, name.c_str()) << " pixels";
  }
}

// Calls Value directly and changes one input at a time. The steps build on each other, since
// speeds, finish state and list mode carry over from one check to the next.
TEST_F(PositionList, GapsDistancesAndDashes) {
  Open();
  Car_tObj& local = cars_[0];
  Car_tObj& other = cars_[1];
  local.race.distance = 1000;
  other.race.distance = 1050;
  local.ai.trackSpeed = 25.0f;
  other.ai.trackSpeed = 30.0f;
  char out[16];
  bool outText = false;
  gGameSetup.opponentList = 2;
  HPosition::Value(&other, 1, &local, out, &outText);
  EXPECT_STREQ(out, "+00:02.00");  // 50 ahead at 25: 128 ticks
  other.race.distance = 950;       // behind: s = the racer's 30
  HPosition::Value(&other, 1, &local, out, &outText);
  // The rounding shows in the text: 107 / 64 is 1.67 seconds, while 106 ticks would give 1.66.
  EXPECT_STREQ(out, "-00:01.67");  // -106.7 ticks rounded to -107
  // Only the local car slows down. The racer behind still does 30, the speed its gap was just
  // worked out from, yet the gap turns into dashes.
  local.ai.trackSpeed = 13.0f;
  HPosition::Value(&other, 1, &local, out, &outText);
  EXPECT_STREQ(out, "-----");
  gGameSetup.opponentList = 1;
  // The local car has no distance to itself, so its own row shows dashes instead of 0.
  HPosition::Value(&local, 0, &local, out, &outText);
  EXPECT_STREQ(out, "-----");
  HPosition::Value(&other, 1, &local, out, &outText);
  EXPECT_STREQ(out, "-50");
  gGameSetup.opponentList = 5;
  HPosition::Value(&other, 1, &local, out, &outText);
  EXPECT_STREQ(out, "");
  // A finished racer shows its race time even in list mode 5, which was blank a moment ago. Time
  // counts 64 ticks a second, so 64 * 90 reads as 01:30.00.
  other.race.finishState = 2;
  other.race.time = 64 * 90;
  HPosition::Value(&other, 1, &local, out, &outText);
  EXPECT_STREQ(out, "01:30.00");
  // Derby takes precedence over the finish time: the car is still finished with 90 seconds, but
  // its damage figure is shown.
  gGameSetup.derby = 1;
  for (float& z : other.damageZones) z = 4.5f;  // sums truncate to 4, 9, 13 ... 45
  HPosition::Value(&other, 1, &local, out, &outText);
  EXPECT_STREQ(out, "4");
}

TEST_F(PositionList, RowsFollowPlacesAndColours) {
  Open();
  cars_[0].race.place = 3;
  cars_[1].race.place = 1;
  cars_[2].race.place = 0;   // unplaced: row 0
  cars_[3].race.place = 12;  // past the rows: skipped
  gGameSetup.opponentList = 1;
  HPosition list;
  list.SetState(kOverlayShown);
  list.Draw();
  const auto d = Flush();
  const auto markers = Markers(d);
  // Markers come in car order, not place order: index 0 is car 0, then cars 1 and 2. Car 3 in
  // place 12 adds none.
  ASSERT_EQ(markers.size(), 3u);
  int32_t rw = 0, rh = 0;
  HudLayout_GetSize(kHudPositions, &rw, &rh);
  EXPECT_EQ(markers[0]->colours[0], static_cast<uint32_t>(setups_[0].colorConfig[0]));
  // Place 3 sits in row 2 and place 1 in row 0, hence two row heights apart.
  EXPECT_EQ(markers[0]->xyzw[1] - markers[1]->xyzw[1], static_cast<float>(2 * rh));
  EXPECT_EQ(markers[1]->xyzw[1], markers[2]->xyzw[1]);
  EXPECT_NE(FindText(d, "Ann"), nullptr);
  EXPECT_EQ(FindText(d, "Di"), nullptr);
  EXPECT_NE(FindText(d, "3/"), nullptr);
  EXPECT_NE(FindText(d, "4"), nullptr);
}

TEST_F(PositionList, PursuitDropsRacersOutAndNetworkRacesMarkThem) {
  Open();
  gGameSetup.feGameType = 1;
  HPosition list;
  list.SetState(kOverlayShown);
  int32_t w = 0, h4 = 0, h3 = 0;
  // Height with all four racers still in, taken before car 3 drops out, to compare with the height
  // after the draw.
  list.GetSize(&w, &h4);
  cars_[3].race.finishState = 3;
  list.Draw();
  EXPECT_EQ(list.Rows(), 3);
  list.GetSize(&w, &h3);
  int32_t rw = 0, rh = 0;
  HudLayout_GetSize(kHudPositions, &rw, &rh);
  EXPECT_EQ(h4 - h3, rh);
  auto d = Flush();
  EXPECT_EQ(Markers(d).size(), 3u);
  EXPECT_EQ(FindText(d, "Di"), nullptr);

  gGameSetup.feGameType = 3;
  // Car 3 still has finish state 3. In this game type it keeps its row, so a fresh list counts
  // four rows where Pursuit counted three.
  HPosition net;
  net.SetState(kOverlayShown);
  net.Draw();
  d = Flush();
  EXPECT_EQ(net.Rows(), 4);
  EXPECT_NE(FindText(d, "T18191"), nullptr);
  // Link lights: no session drives these cars (quality 3, black).
  int lights = 0;
  // Lights are picked out by colour alone, which works because the car markers have other colours.
  for (const Drawn& x : d) lights += x.kind == "quad" && x.colours[0] == 0xCC000000u;
  EXPECT_EQ(lights, 4);
  const uint32_t colours[5] = {0xCC00FF00u, 0xCCFFFF00u, 0xCCFF0000u, 0xCC000000u, 0xCCFFFFFFu};
  for (int q = 0; q < 5; ++q) EXPECT_EQ(HudPosition_LinkColour(q), colours[q]) << q;
}

// ---- leader picture ----

class Leader : public GaugeTest {
 protected:
  void SetUp() override {
    GaugeTest::SetUp();
    // The registry is given the fixture's own session, so TearDown has to unregister it before
    // that member is destroyed.
    NetSession_Register(&session_);
    NetPlayer p;
    p.slot = 1;
    // Only car 1 has a network player, and it is placed first below, so it is the one car whose
    // picture can be shown.
    p.carIndex = 1;
    session_.players.push_back(p);
    cars_[0].race.place = 2;
    cars_[1].race.place = 1;
  }
  void TearDown() override {
    NetSession_Register(nullptr);
    GaugeTest::TearDown();
  }
  NetPlayer& Player() { return session_.players[0]; }
  NetSession session_;
};

TEST_F(Leader, DrawsOnlyOnceTheLeadersPictureIsWhole) {
  Open();
  HLeader leader;
  leader.SetState(kOverlayShown);
  leader.Draw();
  EXPECT_TRUE(Flush().empty());  // no transfer: not even the tray
  const std::vector<uint8_t> picture = HudGaugeWriter_Picture(0xFFFF8000u);
  Player().AddDataPacket(0, picture.data(), int32_t(picture.size()));
  leader.Draw();
  EXPECT_TRUE(Flush().empty());  // still arriving
  // The data was already there in full; raising count to the packet's size is what marks the
  // transfer as whole.
  Player().FindDataPacket(0)->count = int32_t(picture.size());
  leader.Draw();
  EXPECT_TRUE(leader.DrewPicture());
  const auto d = Flush();
  EXPECT_EQ(Count(d, "quad"), 2);  // tray and picture
  EXPECT_NE(FindText(d, "T18192"), nullptr);
  // The leader is the car in first place: another car leads, no picture.
  cars_[1].race.place = 2;
  // Car 1's finished transfer is still in the session, but the new leader, car 0, has no player
  // entry there.
  cars_[0].race.place = 1;
  leader.Draw();
  EXPECT_TRUE(Flush().empty());
}

TEST_F(Leader, MalformedPicturesAreRefused) {
  const std::vector<uint8_t> good = HudGaugeWriter_Picture(0xFF00FF00u);
  size_t at = 0, bytes = 0;
  ASSERT_TRUE(HLeader::CheckPicture(good.data(), good.size(), &at, &bytes));
  // A 16-byte header and 54 x 64 pixels of two bytes each: 16 + 6912 = 6928.
  EXPECT_EQ(bytes, 16u + 54u * 64u * 2u);
  // Takes the buffer by value, so every case damages its own copy and good stays intact. The patch
  // must fit inside the buffer, as nothing is checked here.
  auto put = [](std::vector<uint8_t> b, size_t off, std::vector<uint8_t> v) {
    for (size_t i = 0; i < v.size(); ++i) b[off + i] = v[i];
    return b;
  };
  // Each case breaks one thing in a valid picture. The offsets build on the image position the
  // valid check stored in at, with sizes as low byte first: {65, 0} is 65 and {0, 1} is 256.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 16)},
      {"no images", put(good, 8, {0, 0, 0, 0})},
      {"directory offset past the end", put(good, 20, {0xFF, 0xFF, 0xFF, 0x7F})},
      {"directory offset into the header", put(good, 20, {4, 0, 0, 0})},
      {"wider than 64", put(good, at + 4, {65, 0})},
      {"taller than 64", put(good, at + 6, {0, 1})},
      {"zero size", put(good, at + 4, {0, 0})},
      {"palette type", put(good, at, {0x7B})},
      {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
  };
  // The cases are already built, so it does not matter if a call overwrites at. The empty case may
  // pass a null pointer with size 0.
  for (const Case& c : cases) EXPECT_FALSE(HLeader::CheckPicture(c.bytes.data(), c.bytes.size(), &at, &bytes)) << c.name;
}

TEST_F(Leader, AMalformedTransferDrawsNothing) {
  Open();
  HLeader leader;
  leader.SetState(kOverlayShown);
  std::vector<uint8_t> picture = HudGaugeWriter_Picture(0xFFFF8000u);
  picture[20] = 0xF0;  // directory entry far outside
  // Count is set to the full size, so the refusal must come from the picture's contents and not
  // from an unfinished transfer.
  Player().AddDataPacket(0, picture.data(), int32_t(picture.size()))->count = int32_t(picture.size());
  leader.Draw();
  EXPECT_FALSE(leader.DrewPicture());
  EXPECT_TRUE(Flush().empty());
}

}  // namespace
}  // namespace gauge_test
