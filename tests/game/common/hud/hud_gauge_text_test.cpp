// Text gauges on the recording sink: the speed, revs and gear strings, the
// race time at tick 400, cone penalties, the 16-frame flash, the second
// time's choices and its silence for other SPLITTIMES values.
#include "game/common/hud/hud_gauge_text.h"

#include "tests/game/common/hud/hud_gauge_fixture.h"

namespace gauge_test {
namespace {

// Checks what the HUD's text gauges show for given car, race and setup values. The two Format
// functions are called directly with a buffer; the other tests open the fixture, put a gauge in
// the shown state, set the race data, then draw or query it and compare the result. Times are in
// ticks, 64 to the second, so 3486 ticks read as 00:54.46. Here a speed of 1.0 is 3.6 km/h and
// reads 003, as fractions are dropped, while 0.9 already reads 000.
TEST(HudGaugeFormat, SpeedRevsAndGearStrings) {
  struct Speed {
    float v;
    int32_t units;
    const char* text;
    int32_t label;
  } speeds[] = {{0.9f, 0, "000", kTextKmh},   {5.0f, 0, "018", kTextKmh},  {27.78f, 0, "100", kTextKmh},
                {1.0f, 0, "003", kTextKmh},   {10.0f, 1, "022", kTextMph}, {44.7f, 1, "100", kTextMph},
                {300.0f, 0, "999", kTextKmh}, {1e30f, 1, "999", kTextMph}};
  for (const Speed& s : speeds) {
    // Room for three digits and the terminator, so 300.0f, which is 1080 km/h, has to stop at 999.
    char out[4];
    int32_t label = 0;
    HSpeed::Format(s.v, s.units, out, &label);
    EXPECT_STREQ(out, s.text) << s.v;
    EXPECT_EQ(label, s.label) << s.v;
  }
  struct Revs {
    float rpm;
    const char* text;
  } revs[] = {{850.4f, "0850"}, {0.0f, "0000"}, {7.9f, "0007"}, {99.0f, "0099"}, {12345.0f, "12345"},
              {-50.0f, "0000"}, {1e12f, "9999999"}};
  for (const Revs& r : revs) {
    // Seven digits and the terminator, so 1e12f is held at 9999999. Short values are padded to
    // four digits and a negative reading counts as 0.
    char out[8];
    HTachDigital::Format(r.rpm, out);
    EXPECT_STREQ(out, r.text) << r.rpm;
  }
}

class TextGauges : public GaugeTest {};

TEST_F(TextGauges, GearShowsItsTextsAndDigitsUnderItsOption) {
  Open();
  HGear gear;
  gear.SetState(kOverlayShown);
  // From 2 to 8 the gear shows as the number less one, so 8 reads 7. The values outside the range,
  // 9 and -3, fall back to the text of 1.
  struct Case {
    int8_t g;
    const char* value;
  } cases[] = {{0, "T18145"}, {1, "T18146"}, {2, "1"}, {8, "7"}, {9, "T18146"}, {-3, "T18146"}};
  for (const Case& c : cases) {
    cars_[0].gear = c.g;
    gear.Draw();
    const auto d = Flush();
    EXPECT_EQ(Texts(d), (std::vector<std::string>{"T10", c.value})) << int(c.g);
    EXPECT_EQ(Count(d, "quad"), 1);  // the tray's backing
  }
  // With the option at 0 not even the backing is drawn, though the gauge's state is still shown.
  HudLayout_SetGear(0);
  gear.Draw();
  EXPECT_TRUE(Flush().empty());
}

TEST_F(TextGauges, ValueAndLabelSitInTheTrayByItsInsets) {
  Open();
  HSpeed speed;
  speed.SetState(kOverlayShown);
  HudLayout_SetSpeedometer(1);
  cars_[0].planarSpeed = 27.78f;
  speed.Draw();
  const auto d = Flush();
  int32_t x = 0, y = 0, w = 0, h = 0;
  HudLayout_GetPixelPos(kHudDigitalSpeed, &x, &y);
  HudLayout_GetSize(kHudDigitalSpeed, &w, &h);
  const Drawn* value = FindText(d, "100");
  const Drawn* label = FindText(d, "T11");
  ASSERT_TRUE(value && label);
  // Right-aligned value: its right edge at the tray's right less the inset.
  const float width = HudText_Width(speed.Value(), "100");
  // With a width of 0 the next check would pass without proving that the text's width is
  // subtracted.
  EXPECT_GT(width, 0.0f);
  // The left edge is cut to a whole pixel: with x + w at 200 and a width of 30.5, 196 - 30.5 =
  // 165.5 becomes 165.
  EXPECT_EQ(value->x, static_cast<float>(static_cast<int32_t>(static_cast<float>(x + w - 4) - width)));
  EXPECT_EQ(value->y, static_cast<float>(y + 2));
  EXPECT_EQ(label->x, static_cast<float>(x + 4));
  EXPECT_LT(label->y, static_cast<float>(y + h));
  EXPECT_GT(label->y, static_cast<float>(y + h / 2 - 1));
  // The underline between them.
  ASSERT_EQ(Count(d, "line"), 1);
}

TEST_F(TextGauges, RaceTimeCountsFromTheStartAndAddsConePenalties) {
  Open();
  HTime time;
  time.SetState(kOverlayShown);
  // The clock starts at tick 448, and before that it is held at 0 instead of 400 - 448 = -48.
  gRace.tick = 400;
  EXPECT_EQ(time.ShownTime(), 0);
  gRace.tick = 448 + 64 * 3;
  EXPECT_EQ(time.ShownTime(), 192);
  // The penalty is in seconds: each AddPenalty adds 5 x 64 = 320 ticks, so two add 640.
  gGameSetup.factoryDriverConePenalty = 5;
  time.AddPenalty();
  time.AddPenalty();
  EXPECT_EQ(time.ShownTime(), 192 + 640);
  time.ResetPenalties();
  // With finishState at 2 the car's own race time is shown; the tick still stands at 640 and would
  // give 192.
  cars_[0].race.finishState = 2;
  cars_[0].race.time = 1000;
  EXPECT_EQ(time.ShownTime(), 1000);
  gRace.tick = 400;
  cars_[0].race.finishState = 0;
  time.Draw();
  EXPECT_NE(FindText(Flush(), "00:00.00"), nullptr);
}

TEST_F(TextGauges, FlashKeepsTheTimeRedForSixteenFrames) {
  Open();
  HTime time;
  time.SetState(kOverlayShown);
  const uint32_t disp = HudLayout_GetDispColour();
  time.Flash();
  for (int frame = 1; frame <= 16; ++frame) {
    time.Draw();
    const auto d = Flush();
    ASSERT_EQ(Texts(d).size(), 2u);
    // The label is drawn first and the value second. The value is looked up by whatever it reads,
    // since only its colour matters here.
    const Drawn* v = FindText(d, Texts(d)[1]);
    EXPECT_EQ(v->colours[0], kGaugeWarningRed) << frame;
  }
  time.Draw();
  const auto d = Flush();
  EXPECT_EQ(FindText(d, Texts(d)[1])->colours[0], disp);
  // Counting down also while the HUD is hidden.
  time.Flash();
  HudLayout_HideHud();
  // Each Draw takes one off the counter even though nothing reaches the sink.
  for (int frame = 0; frame < 16; ++frame) time.Draw();
  EXPECT_EQ(time.FlashCounter(), 0);
  EXPECT_TRUE(Flush().empty());
}

TEST_F(TextGauges, SecondTimeByRaceKind) {
  Open();
  // The second lap is both the best and the last one, so only the label tells those two rows
  // apart.
  cars_[0].race.lapsDone = 2;
  cars_[0].race.lapTimes[0] = 3000;
  cars_[0].race.lapTimes[1] = 2900;
  gGameSetup.lapRecords[0] = 2500;
  gGameSetup.trackRecords[0] = 9000;
  // Game type 9 overrides the split choice: a limit of 30 seconds gives 30 x 64 = 1920 ticks, and
  // -1 shows nothing. On a linear track choice 2 gives the track record in place of the best lap.
  struct Case {
    int32_t game, linear, split, timeLimit;
    bool shown;
    int32_t label, ticks;
  } cases[] = {
      {0, 0, 1, 0, true, kTextLapRecord, 2500},   {0, 0, 2, 0, true, kTextBestLap, 2900},
      {0, 0, 3, 0, true, kTextLastLap, 2900},     {0, 1, 2, 0, true, kTextTrackRecord, 9000},
      {9, 0, 2, 30, true, kTextTimeLimit, 1920},  {9, 0, 2, -1, false, 0, 0},
      {0, 0, 4, 0, false, 0, 0},                  {0, 0, -7, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    gGameSetup.feGameType = c.game;
    gGameSetup.linearTrack = c.linear;
    gGameSetup.splitTimes = c.split;
    gGameSetup.factoryDriverTimeLimit = c.timeLimit;
    int32_t label = 0, ticks = 0;
    EXPECT_EQ(HMultiTime::Choose(&label, &ticks), c.shown) << c.split;
    if (!c.shown) continue;
    EXPECT_EQ(label, c.label) << c.split;
    EXPECT_EQ(ticks, c.ticks) << c.split;
  }
  // Before the first lap: a best lap of 0.
  gGameSetup.feGameType = 0;
  gGameSetup.linearTrack = 0;
  gGameSetup.splitTimes = 2;
  // lapTimes still holds 3000 and 2900, so the zero comes from lapsDone alone.
  cars_[0].race.lapsDone = 0;
  HMultiTime multi;
  multi.SetState(kOverlayShown);
  multi.Draw();
  auto d = Flush();
  EXPECT_EQ(Texts(d), (std::vector<std::string>{"T23", "00:00.00"}));
  gGameSetup.splitTimes = 5;
  multi.Draw();
  EXPECT_TRUE(Flush().empty());
}

// A record the race holds none of (the records' empty entry of 359999
// ticks, or no record written at all) reads as none, never as a time; a
// record the race holds reads as its time.
TEST_F(TextGauges, ARecordTheRaceDoesNotHoldReadsAsNone) {
  Open();
  cars_[0].race.lapsDone = 1;
  cars_[0].race.lapTimes[0] = 3486;
  gGameSetup.feGameType = 0;
  // 230399 ticks are one short of an hour and read 59:59.98; 9000 are 140.625 seconds, cut to
  // 02:20.62. The last two rows show a driven lap, which empty records leave alone.
  struct Case {
    int32_t linear, split, lapRecord, trackRecord;
    std::vector<std::string> shown;
  } cases[] = {
      {0, 1, 359999, 0, {"T22", "--:--.--"}},       {0, 1, 0, 0, {"T22", "--:--.--"}},
      {0, 1, 3486, 0, {"T22", "00:54.46"}},         {0, 1, 230399, 0, {"T22", "59:59.98"}},
      {1, 1, 0, 359999, {"T21", "--:--.--"}},       {1, 1, 0, 9000, {"T21", "02:20.62"}},
      {0, 2, 359999, 359999, {"T23", "00:54.46"}},  {0, 3, 0, 0, {"T24", "00:54.46"}},
  };
  HMultiTime multi;
  multi.SetState(kOverlayShown);
  for (const Case& c : cases) {
    gGameSetup.linearTrack = c.linear;
    gGameSetup.splitTimes = c.split;
    gGameSetup.lapRecords[0] = c.lapRecord;
    gGameSetup.trackRecords[0] = c.trackRecord;
    multi.Draw();
    EXPECT_EQ(Texts(Flush()), c.shown) << c.linear << " " << c.split << " " << c.lapRecord << " " << c.trackRecord;
  }
}

}  // namespace
}  // namespace gauge_test
