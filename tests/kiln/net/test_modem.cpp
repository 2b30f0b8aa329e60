// tsan: the modem line's I/O thread.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "kiln/net/modem.h"
#include "net_sockets.h"
#include "tests/common/temp_dir.h"

using namespace socktest;

namespace {

// Polls the devices in the background while a test blocks in an open or a wait. stop is declared
// before thread because members are built in that order and the thread reads stop as soon as it
// starts.
struct Pump {
  std::atomic<bool> stop{false};
  std::thread thread{[this] {
    while (!stop.load()) {
      NETDEV_pollall();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }};
  ~Pump() {
    // The flag goes first, or the join would wait for ever; destroying a thread that is not joined
    // ends the program.
    stop = true;
    thread.join();
  }
};

// The short limit is for opens that are expected to fail; the call that should succeed uses
// abort_after_5s.
int32_t abort_soon(NetDevice* d) { return abort_after<200>(d); }

TEST(Modem, UnavailableBackendFailsEveryCall) {
  TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
  EXPECT_EQ(TAPI_initialize(), TAPI_OPERATIONUNAVAIL);
  // The code has its top bit set and so is negative as int32_t; the cast compares the bare bits.
  EXPECT_EQ(static_cast<uint32_t>(TAPI_initialize()), 0x80000049u);
  EXPECT_EQ(TapiEnumModems(), 0);
  EXPECT_EQ(TapiGetModem(0), nullptr);
  NetDevice d{};
  d.waitabort = abort_soon;
  EXPECT_EQ(TapiDeviceOpen(&d, 250, 4), 0);
  EXPECT_EQ(TAPI_linestatus(), TAPISTATUS_SETUPFAILED);
}

// folder is built before SetUp hands its path to the backend and removed after TearDown has
// switched the backend away from it.
struct LoopbackModem : ::testing::Test {
  ClockScope clock;
  testing_support::TempDir folder{"modem_test"};
  void SetUp() override { ASSERT_EQ(TAPI_setbackend(TAPI_LOOPBACK, folder.str().c_str()), 1); }
  void TearDown() override { TAPI_setbackend(TAPI_UNAVAILABLE, nullptr); }
};

TEST_F(LoopbackModem, AnAnsweringLineTakesTheDiallersCall) {
  Pump pump;
  ASSERT_EQ(TapiEnumModems(), 1);
  ASSERT_EQ(TAPI_setanswernumber("5551234"), 1);
  Inbox ia, id;
  NetDevice answer{}, dial{};
  answer.user = &ia;
  dial.user = &id;
  answer.receive = dial.receive = take;
  answer.waitabort = dial.waitabort = abort_after_5s;
  dial.tapi.number = "5551234";
  // Starts at -1, which tells an open that has not returned from one that answered 0.
  std::atomic<int32_t> answered{-1};
  // Each open waits for the other end, so the two must run at once on separate threads.
  std::thread answerer([&] { answered = TapiDeviceOpen(&answer, 250, 4); });
  const int32_t dialled = TapiDeviceOpen(&dial, 250, 4);
  answerer.join();
  ASSERT_EQ(dialled, 1) << TAPI_linestatus() << " answered " << answered.load();
  ASSERT_EQ(answered.load(), 1);
  EXPECT_EQ(dial.kind, NETKIND_MODEM);
  for (uint8_t i = 0; i < 20; ++i) {
    const uint8_t m[3] = {i, 7, 7};
    ASSERT_TRUE(wait_for([&] { return NETDEV_send(&dial, m, 3) != 0; }));
    // Two bytes go this way and three the other, so a message delivered to the wrong side would
    // show in the comparison below.
    ASSERT_TRUE(wait_for([&] { return NETDEV_send(&answer, m, 2) != 0; }));
  }
  ASSERT_TRUE(wait_for([&] { return ia.size() == 20 && id.size() == 20; }));
  EXPECT_EQ(ia.got[19], (std::vector<uint8_t>{19, 7, 7}));
  EXPECT_EQ(id.got[19], (std::vector<uint8_t>{19, 7}));
  NETDEV_close(&dial);
  NETDEV_close(&answer);
}

TEST_F(LoopbackModem, BusyNoAnswerAndBadNumbers) {
  TAPI_script("5552", TAPISTATUS_BUSY);
  TAPI_script("5553", TAPISTATUS_NOANSWER);
  struct Case {
    const char* number;
    int32_t status;
  } cases[] = {{"5552", TAPISTATUS_BUSY},
               {"5553", TAPISTATUS_NOANSWER},
               {"5554", TAPISTATUS_NOANSWER},  // nobody publishes it: no answer in time
               {"../../etc/passwd", TAPISTATUS_REQUESTFAILED},
               {"12a", TAPISTATUS_REQUESTFAILED}};
  for (const Case& c : cases) {
    NetDevice d{};
    d.waitabort = abort_soon;
    d.tapi.number = c.number;
    EXPECT_EQ(TapiDeviceOpen(&d, 250, 4), 0) << c.number;
    // The line status belongs to the line and not the device, so it is read right after each open,
    // before the next case replaces it.
    EXPECT_EQ(TAPI_linestatus(), c.status) << c.number;
  }
  TAPI_script("5552", 0);
  TAPI_script("5553", 0);
  EXPECT_EQ(TAPI_setanswernumber("12/3"), 0);
}

TEST(Modem, SharedFolderIsRefused) {
  const testing_support::TempDir folder("modem_open");
  // chmod sets the mode exactly, whereas the mode given when a folder is made is cut by the umask.
  // With 0777 other users could write into the folder.
  chmod(folder.str().c_str(), 0777);
  EXPECT_EQ(TAPI_setbackend(TAPI_LOOPBACK, folder.str().c_str()), 0);
  // A plain TEST has no TearDown, so the backend is put back here.
  TAPI_setbackend(TAPI_UNAVAILABLE, nullptr);
}

}  // namespace
