// Online update check: asks the update service, on a thread of its own,
// whether a newer version exists; the main menu polls the state.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "kiln/cmn/thread.h"

// A lock held around the updater's shared words.
class CExclusiveObj {
 public:
  virtual ~CExclusiveObj() = default;
  virtual void Lock() { cs_.lock(); }
  virtual void Unlock() { cs_.unlock(); }

 private:
  std::recursive_mutex cs_;
};

// The narrow interface of an update service: one session per check.
class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // Starts a session for the program folder and the update address.
  virtual intptr_t InitUpdate(const char* programFolder, const char* updateUrl) = 0;
  // Nonzero when the installation must be prepared / repaired first.
  virtual int32_t IsPrepareNeeded(intptr_t session) = 0;
  virtual int32_t IsRepairNeeded(intptr_t session) = 0;
  // 1 when an update is available, its size in bytes stored in size.
  virtual int32_t IsUpdateAvailable(intptr_t session, uint32_t* size) = 0;
  virtual void TermUpdate(intptr_t session) = 0;
};

// The service built in on this platform: never any update.
class NoUpdateService : public UpdateService {
 public:
  intptr_t InitUpdate(const char*, const char*) override { return 1; }
  int32_t IsPrepareNeeded(intptr_t) override { return 0; }
  int32_t IsRepairNeeded(intptr_t) override { return 0; }
  int32_t IsUpdateAvailable(intptr_t, uint32_t* size) override {
    if (size) *size = 0;
    return 0;
  }
  void TermUpdate(intptr_t) override {}
};

constexpr size_t kUpdateUrlSize = 202;
constexpr size_t kUpdatePathSize = 260;
// The update service's address; the language code is appended.
extern const char kUpdateServiceAddress[];

class UGameUpdater : public CExclusiveObj {
 public:
  enum State : int32_t {
    kNoUpdate = 0,
    kUpdateAvailable = 1,
    kChecking = 2,
    kCannotCheck = 3,  // the service asks for a repair or preparation, or no check could run
  };

  UGameUpdater();
  // Waits for a running check.
  ~UGameUpdater() override;

  // Starts a check when TAVERLIN is set, no check runs and no update was
  // found.  Returns the state.
  int32_t StartCheck();
  // The state; result receives the size of an available update.
  int32_t GetState(uint32_t* result);
  // Marks the launch and asks the frontend to quit.
  bool RequestLaunch();
  // Would start the update program when a launch was requested; update
  // programs are not started on this platform, so this only logs.
  void Launch();
  // Fills the update address from the language, or from "UpdateUrl".
  void BuildUpdateUrl();

  // Set-up for tests and ports.  The service must outlive the updater's
  // checks; null selects the built-in service.
  void SetService(UpdateService* service);
  void SetProgramPathSource(std::function<bool(std::string&)> source);
  void SetThreadStartFailsForTest(bool fails) { threadStartFails_ = fails; }
  // Forgets a found update and a requested launch (tests of the program's
  // one updater take back what they leave).
  void ResetForTest() {
    Lock();
    state_ = kNoUpdate;
    result_ = 0;
    launchRequested_ = false;
    Unlock();
  }
  // Waits until no check thread runs (tests, shut-down).
  void WaitForCheck();

  bool LaunchRequested();
  std::string UpdateUrl();
  std::string ProgramFolder();

  // The body of the checking thread.
  friend void GameUpdaterThread(UGameUpdater* updater);

 private:
  UpdateService& Service();

  bool launchRequested_ = false;
  char programFolder_[kUpdatePathSize] = {};
  char programFileName_[kUpdatePathSize] = {};
  char updateUrl_[kUpdateUrlSize] = {};
  uint32_t result_ = 0;
  int32_t state_ = kNoUpdate;
  uint64_t threadId_ = 0;
  uint64_t nextThreadId_ = 0;

  UpdateService* service_ = nullptr;
  NoUpdateService builtIn_;
  std::function<bool(std::string&)> programPath_;
  bool threadStartFails_ = false;
  // The check thread's record; threadStarted_ says it holds a thread that
  // may not have ended yet.
  ThreadRecord thread_{};
  bool threadStarted_ = false;
};

void GameUpdaterThread(UGameUpdater* updater);

// The program's one updater.
UGameUpdater& GameUpdater();
