// Print channels and devices, and the environment overrides.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "kiln/cmn/print.h"

namespace {

std::vector<std::string> g_seen;
int32_t test_device(int32_t, const char* text) {
  g_seen.emplace_back(text);
  return 42;
}

class Print : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("PRINT_CHANNEL");
    unsetenv("PRINT_DEVICE");
    g_seen.clear();
    PRINT_reset();
  }
  void TearDown() override {
    unsetenv("PRINT_CHANNEL");
    unsetenv("PRINT_DEVICE");
    PRINT_reset();
  }
  static std::vector<int32_t> on_channels() {
    std::vector<int32_t> out;
    for (int32_t c = 0; c < PRINT_CHANNELS; ++c)
      if (PRINT_channelon(c)) out.push_back(c);
    return out;
  }
};

TEST_F(Print, DefaultsAlertToTheConsole) {
  PRINT_init();
  EXPECT_EQ(on_channels(), std::vector<int32_t>{PRINT_ALERT});
  EXPECT_EQ(PRINT_deviceon(PRINT_DEVICE_MONO), 0);
  EXPECT_EQ(PRINT_deviceon(PRINT_DEVICE_CONSOLE), 1);
  EXPECT_EQ(PRINT_deviceon(PRINT_DEVICE_DEBUGGER), 0);
  EXPECT_STREQ(PRINT_channelname(5), "connection");
  EXPECT_EQ(PRINT_channelname(16), nullptr);
  EXPECT_EQ(PRINT_calldevice(3, 0, "x"), 0);  // empty slot
}

TEST_F(Print, PrintsOnlyOnChannelsThatAreOnToDevicesThatAreOn) {
  PRINT_init();
  PRINT_enabledevice(PRINT_DEVICE_CONSOLE, 0);
  PRINT_setdevice(4, "probe", &test_device);
  EXPECT_EQ(PRINT_deviceon(4), 0);  // filled but not switched on
  PRINT_enabledevice(4, 1);
  EXPECT_EQ(PRINT_printf(PRINT_ALERT, "n=%d", 3), 42);
  EXPECT_EQ(PRINT_printf(PRINT_FILE, "off"), 0);
  EXPECT_EQ(PRINT_printf(64, "out of range"), 0);
  EXPECT_EQ(PRINT_printf(-1, "out of range"), 0);
  ASSERT_EQ(g_seen, std::vector<std::string>{"n=3"});
  std::string big(5000, 'b');
  PRINT_printf(PRINT_ALERT, "%s", big.c_str());
  EXPECT_EQ(g_seen.back().size(), 2047u);
  EXPECT_EQ(PRINT_calldevice(4, 0, "direct"), 42);  // on bit not tested
  PRINT_enabledevice(4, 0);
  EXPECT_EQ(PRINT_calldevice(4, 0, "direct"), 42);
  // A device slot without a function cannot be switched on.
  PRINT_enabledevice(5, 1);
  EXPECT_EQ(PRINT_deviceon(5), 0);
  // Groups: "kiln" switches the library channels, not the program's own.
  PRINT_namechannel(16, "VLXPrintf");
  PRINT_enablechannel(PRINT_KILN, 1);
  EXPECT_EQ(PRINT_channelon(15), 1);
  EXPECT_EQ(PRINT_channelon(16), 0);
  PRINT_enablechannel(PRINT_ALL, 1);
  EXPECT_EQ(PRINT_channelon(63), 1);
  PRINT_reset();
  PRINT_init();  // names 16..63 go, switches go back to the defaults
  EXPECT_EQ(PRINT_channelname(16), nullptr);
  EXPECT_EQ(PRINT_deviceon(4), 0);
  EXPECT_EQ(PRINT_calldevice(4, 0, "gone"), 0);
}

TEST_F(Print, ChannelVariable) {
  struct Case {
    const char* value;
    std::vector<int32_t> on;
  };
  std::vector<int32_t> all(PRINT_CHANNELS);
  for (int32_t i = 0; i < PRINT_CHANNELS; ++i) all[i] = i;
  std::vector<int32_t> library, program;
  for (int32_t i = 0; i < 16; ++i) library.push_back(i);
  for (int32_t i = 16; i < PRINT_CHANNELS; ++i) program.push_back(i);
  const Case cases[] = {
      {"-all alert", {PRINT_ALERT}},
      {"!alert", {}},
      {"a", all},                          // "all" is the first sharing one character
      {"ale", {PRINT_ALERT}},              // "alert" shares three
      {"ALERT;File,MEMORY", {2, 4, 7}},    // case ignored, three separators
      {"kiln", library},
      {"xyz", {PRINT_ALERT}},              // matches nothing: no change
      {"-", {PRINT_ALERT}},
      {"vlx", {PRINT_ALERT, 16}},          // a name the program gave
      {"all -kiln", program},
  };
  for (const Case& c : cases) {
    setenv("PRINT_CHANNEL", c.value, 1);
    PRINT_reset();
    PRINT_init();
    PRINT_namechannel(16, "VLXPrintf");
    EXPECT_EQ(on_channels(), c.on) << c.value;
  }
}

TEST_F(Print, DeviceVariableHasTheLastWord) {
  struct Case {
    const char* value;
    int32_t mono, console, debugger;
  };
  const Case cases[] = {
      {"CON", 0, 1, 0},
      {"xyz", 0, 1, 0},
      {"-con", 0, 0, 0},
      {"deb,mono", 1, 1, 1},
      {"m -c d", 1, 0, 1},
  };
  for (const Case& c : cases) {
    setenv("PRINT_DEVICE", c.value, 1);
    PRINT_reset();
    PRINT_init();
    PRINT_enabledevice(PRINT_DEVICE_CONSOLE, 1);  // the variable is applied again
    EXPECT_EQ(PRINT_deviceon(0), c.mono) << c.value;
    EXPECT_EQ(PRINT_deviceon(1), c.console) << c.value;
    EXPECT_EQ(PRINT_deviceon(2), c.debugger) << c.value;
  }
  // A named slot without a function is still switched by the variable.
  setenv("PRINT_DEVICE", "fi", 1);
  PRINT_reset();
  PRINT_init();
  PRINT_setdevice(5, "five", nullptr);
  EXPECT_EQ(PRINT_deviceon(5), 1);
}

}  // namespace
