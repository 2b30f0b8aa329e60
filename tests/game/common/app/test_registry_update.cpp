// tsan: the update check's thread and the state it publishes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>

#include "frontend/common/app/fe_leave.h"
#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "game/common/app/setup_keys.h"
#include "game/common/app/update.h"
#include "kiln/pc/regstore.h"
#include "tests/common/error_capture.h"
#include "tests/common/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Exercises the registry manager, the user name fill-in and the update check against a settings
// store kept in a temporary folder. StoreTest points the store at that folder and initialises
// gGameSetup; UpdateTest adds an updater whose service is a scripted fake. A check runs from
// StartCheck, through the fake on a worker thread, to a state read with GetState, and WaitForCheck
// joins the two sides. The store root and gGameSetup are process-wide, so each test puts both back
// when it ends.
const char kOwnKey[] = "SOFTWARE\\Brightmoor\\Velorix - Corvane Farwind - Online Beta Demo";
const char kKey2000[] = "SOFTWARE\\Brightmoor\\Velorix - Corvane 2000";

// Gives each test an empty store. root_ is a member, not a temporary, so the pointer handed to
// REGSTORE_setroot stays valid until TearDown resets it.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = tmp_.path();
    REGSTORE_setroot(root_.c_str());
    GameSetup_Init();
    testing_support::clear_errors();
  }
  void TearDown() override {
    REGSTORE_setroot(nullptr);
    GameSetup_Shutdown();
  }
  // Writes one text value straight into the store, bypassing the manager. withNul decides whether
  // the terminator counts in the stored size: "soft" is 5 bytes with it and 4 without.
  void SetText(const char* path, const char* name, const std::string& value, bool withNul = true) {
    RegStoreKey* key = REGSTORE_createkey(path);
    ASSERT_NE(key, nullptr);
    REGSTORE_setvalue(key, name, REGSTORE_STRING, value.c_str(), uint32_t(value.size() + (withNul ? 1 : 0)));
    REGSTORE_closekey(key);
  }
  testing_support::TempDir tmp_{"registry"};
  fs::path root_;
};

TEST_F(StoreTest, ACleanMachineGetsEveryDefault) {
  {
    VLXRegistryManager reg;
    // False here means that the key was not there before, not that opening failed; IsOpen tells
    // the two apart.
    EXPECT_FALSE(reg.Open());  // created, not opened
    EXPECT_TRUE(reg.IsOpen());
    EXPECT_STREQ(reg.KeyPath(), kOwnKey);
  }  // the destructor closes the key
  // The leading SOFTWARE of the key path has no folder of its own: the tree under the root starts
  // at Brightmoor.
  EXPECT_TRUE(fs::exists(root_ / "Brightmoor" / "Velorix - Corvane Farwind - Online Beta Demo"));
  RegStoreKey* key = REGSTORE_openkey(kOwnKey);
  ASSERT_NE(key, nullptr);
  for (int n = 0; n < kRegValueCount; ++n) {
    const RegistryDefault& row = Registry_Defaults()[n];
    char buf[256];
    uint32_t size = sizeof buf, type = 0;
    ASSERT_EQ(REGSTORE_queryvalue(key, row.name, &type, buf, &size), REGSTORE_OK) << row.name;
    if (row.isText) {
      EXPECT_EQ(type, REGSTORE_STRING);
      // The comparison takes in the terminator, so a default of "dx" must be stored as 3 bytes.
      EXPECT_EQ(std::string(buf, size), std::string(row.text, std::strlen(row.text) + 1)) << row.name;
    } else {
      EXPECT_EQ(type, REGSTORE_DWORD);
      ASSERT_EQ(size, 4u);
      uint32_t v;
      std::memcpy(&v, buf, 4);
      EXPECT_EQ(v, row.number) << row.name;
    }
  }
  REGSTORE_closekey(key);

  VLXRegistryManager again;
  EXPECT_TRUE(again.Open());
  char text[kRegistryTextMax + 1];
  again.GetString(kRegQuarryDriver, text);
  EXPECT_STREQ(text, "dx");
  again.GetString(kRegQuarryResolution, text);
  EXPECT_STREQ(text, "640x480");
  again.GetString(kRegPrimaryAddress, text);
  // The .invalid domain is reserved and never resolves, so the default address cannot reach a real
  // host.
  EXPECT_NE(std::string(text).find(".invalid"), std::string::npos);
  EXPECT_EQ(again.GetDword(kRegHardwareAcceleration), 1u);
  EXPECT_EQ(again.GetDword(kRegD3DDevice), 0u);
  again.Close();
  EXPECT_FALSE(again.IsOpen());
}

TEST_F(StoreTest, AnEarlierEditionsKeyIsUsedWithoutDefaults) {
  SetText(kKey2000, "Language", "German");
  VLXRegistryManager reg;
  EXPECT_TRUE(reg.Open());
  EXPECT_STREQ(reg.KeyPath(), kKey2000);
  // Finding the earlier key ends the search, so the edition's own key is not created beside it.
  EXPECT_FALSE(fs::exists(root_ / "Brightmoor" / "Velorix - Corvane Farwind - Online Beta Demo"));
  char text[kRegistryTextMax + 1];
  reg.GetString(kRegQuarryDriver, text);  // missing there: added with its default
  EXPECT_STREQ(text, "dx");
  reg.Close();
  RegStoreKey* key = REGSTORE_openkey(kKey2000);
  ASSERT_NE(key, nullptr);
  char buf[16];
  uint32_t size = sizeof buf;
  EXPECT_EQ(REGSTORE_queryvalue(key, "Quarry Driver", nullptr, buf, &size), REGSTORE_OK);
  // The query overwrites size with the length it found, so the capacity has to be set again before
  // the next call.
  size = sizeof buf;
  // Only the value that was asked for gets added; opening an earlier key does not fill in the rest
  // of the table.
  EXPECT_EQ(REGSTORE_queryvalue(key, "Triple Buffer", nullptr, buf, &size), REGSTORE_MISSING);
  REGSTORE_closekey(key);
  // Open is not called on this temporary: GetLanguage finds the key by itself, and German is
  // number 2.
  EXPECT_EQ(VLXRegistryManager().GetLanguage(), 2);
}

// A settings file edited elsewhere (CR LF line ends) with one line damaged:
// the player's own port and lobby address stay, the damaged bytes are kept
// beside the file, and the player is told.
TEST_F(StoreTest, ADamagedSettingsFileKeepsThePlayersValues) {
  const fs::path folder = root_ / "Brightmoor" / "Velorix - Corvane Farwind - Online Beta Demo";
  fs::create_directories(folder);
  // A dword is stored as four bytes, lowest first: 'a' is 0x61, then 1E, 00, 00, which gives
  // 0x1E61 or 7777. In the Language line %G0 is not a hex escape, and that is the damage.
  const std::string bytes =
      "# Corvane settings\r\n"
      "dword Game Port=a%1E%00%00\r\n"
      "string Language=Fr%G0nch\r\n"
      "string Primary Address=lobby.example.net%00\r\n";
  std::ofstream(folder / "values.reg", std::ios::binary) << bytes;
  testing_support::clear_warnings();
  VLXRegistryManager reg;
  EXPECT_TRUE(reg.Open());
  EXPECT_EQ(reg.GetDword(kRegGamePort), 0x1E61u);
  char text[kRegistryTextMax + 1];
  reg.GetString(kRegPrimaryAddress, text);
  EXPECT_STREQ(text, "lobby.example.net");
  reg.Close();
  EXPECT_TRUE(testing_support::warning_contains("is damaged")) << testing_support::warnings().size();
  std::ifstream aside(folder / "values.reg.bad", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(aside), {}), bytes);
}

// Case counts, and a name that is not in the list, the empty one included, gives 0, the same
// number as English.
TEST_F(StoreTest, GetLanguageMatchesExactly) {
  const std::pair<const char*, int32_t> cases[] = {
      {"English", 0}, {"French", 1}, {"German", 2}, {"Italian", 3}, {"Spanish", 4},
      {"Swedish", 5}, {"PortBrzl", 6}, {"french", 0}, {"PORTBRZL", 0}, {"Klingon", 0}, {"", 0}};
  for (const auto& [name, number] : cases) {
    SetText(kOwnKey, "Language", name);
    EXPECT_EQ(VLXRegistryManager().GetLanguage(), number) << name;
  }
}

TEST_F(StoreTest, TextsAreAlwaysTerminatedAndOverlongTextsReadEmpty) {
  SetText(kOwnKey, "Quarry Driver", "soft", false);  // stored without its NUL
  SetText(kOwnKey, "Client Version", std::string(300, 'v'));
  VLXRegistryManager reg;
  ASSERT_TRUE(reg.Open());
  char text[kRegistryTextMax + 1];
  // Leaves no NUL anywhere in the buffer, so the terminator checked below can only come from
  // GetString.
  std::memset(text, 'X', sizeof text);
  reg.GetString(kRegQuarryDriver, text);
  EXPECT_STREQ(text, "soft");
  reg.GetString(kRegClientVersion, text);
  // A text that is too long reads as empty rather than cut to fit, so a caller never sees part of
  // a value.
  EXPECT_STREQ(text, "");
  reg.GetString(99, text);
  EXPECT_STREQ(text, "");
}

TEST_F(StoreTest, AKeyThatCannotBeMadeLeavesTheManagerClosed) {
  std::ofstream(root_ / "Brightmoor") << "a file where the company folder should be";
  VLXRegistryManager reg;
  EXPECT_FALSE(reg.Open());
  EXPECT_FALSE(reg.IsOpen());
  // Preset so that an empty result proves GetString wrote to the buffer even with no key open.
  char text[kRegistryTextMax + 1] = "junk";
  reg.GetString(kRegLanguage, text);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(reg.GetDword(kRegHardwareAcceleration), 1u);  // its default
  EXPECT_EQ(reg.GetLanguage(), 0);
}

TEST_F(StoreTest, UserNameIsFilledOnlyWhenEmpty) {
  GameSetup_FillUserName();
  EXPECT_NE(gGameSetup.userName[0], 0);
  // At most 31 characters, which leaves room for the NUL in 32 bytes.
  EXPECT_LT(std::strlen(gGameSetup.userName), 32u);
  std::strcpy(gGameSetup.userName, "Given");
  GameSetup_FillUserName();
  EXPECT_STREQ(gGameSetup.userName, "Given");
}

// ---- update check ----

class FakeService : public UpdateService {
 public:
  int32_t prepare = 0, repair = 0, available = 0;
  uint32_t size = 0;
  bool block = false;
  std::function<void()> duringQuery;
  std::atomic<int> inits{0}, terms{0}, queries{0};
  std::string folder, url;

  intptr_t InitUpdate(const char* f, const char* u) override {
    ++inits;
    folder = f;
    url = u;
    return 42;
  }
  // Answers -1 unless it is given the 42 from InitUpdate, so a lost session handle would show up
  // as a wrong state.
  int32_t IsPrepareNeeded(intptr_t s) override { return s == 42 ? prepare : -1; }
  int32_t IsRepairNeeded(intptr_t) override { return repair; }
  int32_t IsUpdateAvailable(intptr_t, uint32_t* out) override {
    // Counted before the hook and the wait, so a test can spin on queries to know that the worker
    // is inside the call.
    ++queries;
    if (duringQuery) duringQuery();
    std::unique_lock<std::mutex> lock(m);
    // The predicate also covers a Release that came first: block is already false and the wait
    // returns at once.
    cv.wait(lock, [&] { return !block; });
    *out = size;
    return available;
  }
  void TermUpdate(intptr_t) override { ++terms; }
  void Release() {
    std::lock_guard<std::mutex> lock(m);
    // Changed under the mutex, so the worker cannot miss the notification between testing block
    // and going to sleep.
    block = false;
    cv.notify_all();
  }
  std::mutex m;
  std::condition_variable cv;
};

class UpdateTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    updater_.SetService(&service_);
    updater_.SetProgramPathSource([](std::string& p) {
      p = "/opt/corvane/bin/corvane";
      return true;
    });
    gGameSetup.taverlin = 1;
  }
  void TearDown() override {
    // Release must come before the wait: a test that stopped early with block still set would
    // otherwise leave WaitForCheck waiting forever.
    service_.Release();
    updater_.WaitForCheck();
    StoreTest::TearDown();
  }
  // Runs one whole check and returns its final state, leaving the reported size in result_.
  int32_t Check() {
    updater_.StartCheck();
    updater_.WaitForCheck();
    return updater_.GetState(&result_);
  }
  FakeService service_;
  UGameUpdater updater_;
  uint32_t result_ = 0;
};

TEST_F(UpdateTest, StartsAtNoUpdateAndTaverlinZeroStartsNothing) {
  EXPECT_EQ(updater_.GetState(nullptr), UGameUpdater::kNoUpdate);
  gGameSetup.taverlin = 0;
  EXPECT_EQ(Check(), UGameUpdater::kNoUpdate);
  EXPECT_EQ(service_.inits, 0);
}

TEST_F(UpdateTest, ServiceAnswersGiveTheStates) {
  service_.available = 0;
  EXPECT_EQ(Check(), UGameUpdater::kNoUpdate);
  // The service gets the program's folder: the path without its last part and the slash before it.
  EXPECT_EQ(service_.folder, "/opt/corvane/bin");
  EXPECT_EQ(service_.terms, 1);

  service_.prepare = 1;
  EXPECT_EQ(Check(), UGameUpdater::kCannotCheck);
  EXPECT_EQ(service_.queries, 1);  // no query after a preparation request
  EXPECT_EQ(service_.terms, 2);
  service_.prepare = 0;
  service_.repair = 1;
  EXPECT_EQ(Check(), UGameUpdater::kCannotCheck);
  service_.repair = 0;

  service_.available = 1;
  service_.size = 123456;
  EXPECT_EQ(Check(), UGameUpdater::kUpdateAvailable);
  EXPECT_EQ(result_, 123456u);
  // An update was found: further checks are not started.
  EXPECT_EQ(Check(), UGameUpdater::kUpdateAvailable);
  // Four checks reached the service: no update, prepare, repair and available. The fifth call
  // found an update already known and left the count alone.
  EXPECT_EQ(service_.inits, 4);

  EXPECT_TRUE(updater_.RequestLaunch());
  EXPECT_TRUE(updater_.LaunchRequested());
  EXPECT_EQ(FEApplication_TakeLeaveRequest(), 1);  // the frontend quits
  updater_.Launch();                                // logs only
}

TEST_F(UpdateTest, NoProgramPathCannotCheck) {
  updater_.SetProgramPathSource([](std::string&) { return false; });
  EXPECT_EQ(Check(), UGameUpdater::kCannotCheck);
  updater_.SetProgramPathSource([](std::string& p) {
    // A path without a folder part is as useless as none: the check ends before InitUpdate, so
    // inits stays 0.
    p = "corvane";
    return true;
  });
  EXPECT_EQ(Check(), UGameUpdater::kCannotCheck);
  EXPECT_EQ(service_.inits, 0);
}

TEST_F(UpdateTest, ASecondStartWhileCheckingChangesNothingAndPollingIsNotBlocked) {
  // Set before StartCheck, so the worker is sure to stop inside the query.
  service_.block = true;
  service_.available = 1;
  service_.size = 7;
  EXPECT_EQ(updater_.StartCheck(), UGameUpdater::kChecking);
  EXPECT_EQ(updater_.StartCheck(), UGameUpdater::kChecking);
  while (service_.queries == 0) std::this_thread::yield();
  EXPECT_EQ(updater_.GetState(nullptr), UGameUpdater::kChecking);  // the query runs unlocked
  EXPECT_EQ(service_.inits, 1);
  service_.Release();
  updater_.WaitForCheck();
  EXPECT_EQ(updater_.GetState(&result_), UGameUpdater::kUpdateAvailable);
  EXPECT_EQ(result_, 7u);
}

TEST_F(UpdateTest, WithoutAThreadTheCheckRunsHereWithoutHoldingTheLock) {
  updater_.SetThreadStartFailsForTest(true);
  bool polled = false;
  service_.duringQuery = [&] {
    // Polls from a second thread, because the query is running on this one. GetState can only
    // answer within the 5 seconds if the updater's lock is free during the query.
    auto poll = std::async(std::launch::async, [&] { return updater_.GetState(nullptr); });
    polled = poll.wait_for(std::chrono::seconds(5)) == std::future_status::ready &&
             poll.get() == UGameUpdater::kChecking;
  };
  // With no worker the check has finished by the time StartCheck returns, so it gives the final
  // state instead of kChecking.
  EXPECT_EQ(updater_.StartCheck(), UGameUpdater::kNoUpdate);
  EXPECT_TRUE(polled);
}

TEST_F(UpdateTest, UpdateAddressFollowsLanguageAndOverride) {
  SetText(kOwnKey, "Language", "PortBrzl");
  updater_.BuildUpdateUrl();
  EXPECT_EQ(updater_.UpdateUrl(), std::string(kUpdateServiceAddress) + "Por");
  SetText(kOwnKey, "Language", "Elvish");
  updater_.BuildUpdateUrl();
  // "Elvish" is no known language, so the ending is the English one and not "Elv".
  EXPECT_EQ(updater_.UpdateUrl(), std::string(kUpdateServiceAddress) + "Eng");

  SetText("Software\\Brightmoor\\Velorix - Corvane Farwind", "UpdateUrl", "https://mirror.invalid/x");
  updater_.BuildUpdateUrl();
  // An override replaces the whole address; no language ending is added.
  EXPECT_EQ(updater_.UpdateUrl(), "https://mirror.invalid/x");
  // An earlier key is tried first; an overlong value there is not used.
  SetText("Software\\Brightmoor\\Velorix - Corvane 2000", "UpdateUrl", std::string(400, 'u'));
  updater_.BuildUpdateUrl();
  // The mirror address in the other key is not used either: the overlong value ends the search and
  // the built-in address applies.
  EXPECT_EQ(updater_.UpdateUrl(), std::string(kUpdateServiceAddress) + "Eng");
  SetText("Software\\Brightmoor\\Velorix - Corvane 2000", "UpdateUrl", "h://" + std::string(197, 'u'));
  updater_.BuildUpdateUrl();
  EXPECT_EQ(updater_.UpdateUrl().size(), 201u);

  service_.available = 0;
  EXPECT_EQ(Check(), UGameUpdater::kNoUpdate);
  EXPECT_EQ(service_.url.size(), 201u);
}

// Sets no service, so the updater uses its own. taverlin must not be 0, or the check would not
// start and the same answer would prove nothing.
TEST(UpdateBuiltIn, TheBuiltInServiceAnswersNoUpdate) {
  GameSetup_Init();
  gGameSetup.taverlin = 3;
  const testing_support::TempDir tmp("update");
  const fs::path root = tmp.path();
  REGSTORE_setroot(root.c_str());
  UGameUpdater u;
  u.StartCheck();
  u.WaitForCheck();
  EXPECT_EQ(u.GetState(nullptr), UGameUpdater::kNoUpdate);
  REGSTORE_setroot(nullptr);
  GameSetup_Shutdown();
}

}  // namespace
