// The mono text screen and the frame-rate meter.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "kiln/cmn/framerate.h"
#include "kiln/cmn/mono.h"
#include "kiln/cmn/timer.h"
#include "tests/common/error_capture.h"

namespace {

int32_t at(int32_t column, int32_t row) { return (row * MONO_COLUMNS + column) * 2; }
char cell(int32_t column, int32_t row) { return static_cast<char>(MONO_screen()[at(column, row)]); }

class Mono : public ::testing::Test {
 protected:
  void SetUp() override { MONO_reset(); }
  void TearDown() override { MONO_reset(); }
  // Fills every row with a letter of its own: row r holds 'A' + r.
  void fill_rows() {
    for (int32_t r = 0; r < MONO_ROWS; ++r) {
      std::string row(MONO_COLUMNS, static_cast<char>('A' + r));
      MONO_printat(0, r, "%s", row.c_str());
    }
  }
};

TEST_F(Mono, AttributeMarkerAndPlainText) {
  EXPECT_EQ(MONO_cursor(), at(0, 12));
  MONO_print("\x0epA");
  EXPECT_EQ(cell(0, 12), 'A');
  EXPECT_EQ(MONO_screen()[at(0, 12) + 1], 0x70);
  EXPECT_EQ(MONO_attribute(), 'p');
  EXPECT_EQ(MONO_cursor(), at(1, 12));
}

TEST_F(Mono, ControlCharacters) {
  struct Case {
    int32_t column, row;
    const char* text;
    int32_t cursor;
  };
  const Case cases[] = {
      {3, 2, "\t", at(8, 2)},     // to the next tab stop
      {8, 2, "\t", at(16, 2)},
      {0, 0, "\b", at(0, 0)},     // backspace stops at the start
      {5, 1, "\bx", at(5, 1)},    // back one, then a character
      {7, 3, "\n", at(0, 4)},
      {7, 3, "\v", at(0, 0)},
      {7, 3, "\x01\x02", at(7, 3)},  // other control characters do nothing
  };
  for (const Case& c : cases) {
    MONO_printat(c.column, c.row, "%s", c.text);
    EXPECT_EQ(MONO_cursor(), c.cursor) << c.column << "," << c.row;
  }
  MONO_settab(1);  // a width of 1 does not move
  MONO_printat(3, 3, "\t");
  EXPECT_EQ(MONO_cursor(), at(3, 3));
  MONO_printat(99, 3, "y");  // off the screen: the cursor stays
  EXPECT_EQ(cell(3, 3), 'y');
}

TEST_F(Mono, LineFeedOnTheLastRowScrollsTheRegion) {
  fill_rows();
  MONO_settop(5);
  MONO_printat(10, 24, "\n");
  EXPECT_EQ(MONO_cursor(), at(0, 24));
  for (int32_t r = 0; r < 5; ++r) EXPECT_EQ(cell(0, r), 'A' + r);  // above the region
  EXPECT_EQ(cell(0, 5), 'A' + 6);
  EXPECT_EQ(cell(79, 23), 'A' + 24);
  EXPECT_EQ(cell(0, 24), 0);
  // Writing past the last cell scrolls first.
  MONO_printat(79, 24, "12");
  EXPECT_EQ(cell(79, 23), '1');
  EXPECT_EQ(cell(0, 24), '2');
  // Form feed clears and goes to the top row.
  MONO_print("\f");
  EXPECT_EQ(MONO_cursor(), at(0, 5));
  EXPECT_EQ(cell(0, 0), 0);
}

TEST_F(Mono, LevelBelowTwoWritesNothing) {
  MONO_setlevel(1);
  MONO_print("zz");
  EXPECT_EQ(cell(0, 12), 0);
  MONO_setlevel(2);
  MONO_setbase(1);  // the second page is its own screen
  MONO_print("c");
  EXPECT_EQ(cell(0, 12), 'c');
  MONO_setbase(0);
  EXPECT_EQ(cell(0, 12), 0);
}

std::string g_printed;
int32_t capture_print(int32_t, int32_t, const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  g_printed = text;
  return 0;
}

class Framerate : public ::testing::Test {
 protected:
  void SetUp() override {
    TIMER_stop();
    testing_support::clear_errors();
    TIMERHZ.store(128);  // the meter only reads the rate and the clock
  }
  void TearDown() override { TIMERHZ.store(0); }
};

TEST_F(Framerate, FirstSampleFillsTheHistory) {
  framerate_reset();
  // 30 frames in the first second.
  for (int i = 0; i < 29; ++i) framerate(0, 0, nullptr, 0);
  TIMER_clock.fetch_add(128);
  framerate(0, 0, nullptr, 0);
  EXPECT_EQ(framerate_lastrate(), 30);
  EXPECT_FLOAT_EQ(framerate_average(), 30.0f);  // counts a frame, no sample yet
  // 62 frames in the next second (with the one just counted).
  for (int i = 0; i < 60; ++i) framerate(0, 0, nullptr, 0);
  TIMER_clock.fetch_add(128);
  EXPECT_FLOAT_EQ(framerate(0, 0, nullptr, 0), (7 * 30 + 62) / 8.0f);
  EXPECT_EQ(framerate_lastrate(), 62);
  EXPECT_TRUE(testing_support::errors().empty());
}

TEST_F(Framerate, PrintsAtMostOncePerIntervalAndComplainsWithoutARate) {
  TIMER_clock.store(1000);
  framerate_reset();  // the last print time goes back to 0
  g_printed.clear();
  TIMER_clock.fetch_add(1);
  framerate(1, 2, &capture_print, 1);
  EXPECT_EQ(g_printed, "rate= 0  avg=0.00  1001 \n");
  g_printed.clear();
  framerate(1, 2, &capture_print, 1);
  EXPECT_TRUE(g_printed.empty());  // printed less than a second ago
  TIMER_clock.fetch_add(128);
  framerate(1, 2, &capture_print, 1);
  EXPECT_EQ(g_printed, "rate= 3  avg=3.00  1129 \n");
  g_printed.clear();
  framerate(1, 2, &capture_print, 1);
  EXPECT_TRUE(g_printed.empty());
  framerate(1, 2, &capture_print, 0);
  EXPECT_FALSE(g_printed.empty());

  TIMERHZ.store(0);
  framerate_reset();
  framerate(0, 0, nullptr, 0);
  EXPECT_TRUE(testing_support::error_contains("framerate - TIMERHZ NOT SET!\n"));
  EXPECT_EQ(framerate_lastrate(), 1);  // without a rate every call samples
}

}  // namespace
