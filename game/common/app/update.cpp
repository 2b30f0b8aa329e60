/*
 * Runs the update check and keeps its outcome for callers that poll. StartCheck starts
 * GameUpdaterThread, or calls it directly when no thread can be made; that body builds the
 * address, opens a service session, asks its question and stores the state. State, result, strings
 * and the launch mark sit behind one recursive lock, which is released during the service's query.
 * RequestLaunch must come before Launch, which otherwise returns at once.
 */
#include "game/common/app/update.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "frontend/common/app/fe_leave.h"
#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "kiln/pc/regstore.h"

const char kUpdateServiceAddress[] = "https://update.brightmoor.invalid/games/Wayline/Vlx5";

namespace {

// The program's own path.
bool SelfPath(std::string& path) {
  char buf[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return false;
  // readlink writes no terminating NUL, so the length it returned bounds the copy.
  path.assign(buf, static_cast<size_t>(n));
  return true;
}

// Cuts the text to size - 1 bytes and terminates it; size must be at least 1, since size - 1 would
// wrap at 0.
void CopyText(char* dest, size_t size, const std::string& text) {
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(dest, text.data(), n);
  dest[n] = 0;
}

void CheckThreadMain(void* updater) { GameUpdaterThread(static_cast<UGameUpdater*>(updater)); }

}  // namespace

UGameUpdater::UGameUpdater() : programPath_(SelfPath) {}

UGameUpdater::~UGameUpdater() { WaitForCheck(); }

// Takes the started flag under the lock, so of two callers only one waits, and waits after
// unlocking, because the check thread needs the lock to finish.
void UGameUpdater::WaitForCheck() {
  Lock();
  const bool started = threadStarted_;
  threadStarted_ = false;
  Unlock();
  if (started) THREAD_waitend(&thread_, 0);
}

void UGameUpdater::SetService(UpdateService* service) {
  Lock();
  service_ = service;
  Unlock();
}

void UGameUpdater::SetProgramPathSource(std::function<bool(std::string&)> source) {
  Lock();
  programPath_ = source ? std::move(source) : std::function<bool(std::string&)>(SelfPath);
  Unlock();
}

UpdateService& UGameUpdater::Service() { return service_ ? *service_ : builtIn_; }

int32_t UGameUpdater::StartCheck() {
  if (gGameSetup.taverlin == 0) {
    Lock();
    state_ = kNoUpdate;
    Unlock();
    return kNoUpdate;
  }
  Lock();
  // A found update is kept and a running check is not doubled: threadId_ stays nonzero until the
  // check's body clears it.
  if (threadId_ != 0 || state_ == kUpdateAvailable) {
    const int32_t state = state_;
    Unlock();
    return state;
  }
  state_ = kChecking;
  // The id is taken here, not by the thread, so that a second call made
  // before the thread runs sees the check as running.
  threadId_ = ++nextThreadId_;
  // An earlier check thread has finished its body (its id is cleared) and
  // takes no lock any more: let it end before its record is reused.
  if (threadStarted_) THREAD_waitend(&thread_, 0);
  bool started = false;
  if (!threadStartFails_)
    started = THREAD_createarg(&CheckThreadMain, this, 0, 0, 0, &thread_) != nullptr;
  threadStarted_ = started;
  Unlock();
  if (!started) {
    // Run the check here, without holding the lock across the service's
    // query, so GetState keeps answering.
    std::fprintf(stderr, "UGameUpdater::StartCheck - no thread for the update check; checking now\n");
    GameUpdaterThread(this);
  }
  Lock();
  const int32_t state = state_;
  Unlock();
  return state;
}

void GameUpdaterThread(UGameUpdater* u) {
  u->Lock();
  // Names this check; the end of the body clears threadId_ only if it still holds this number.
  const uint64_t id = u->threadId_;
  // Locks again inside the lock already held here, which works only because the mutex is
  // recursive.
  u->BuildUpdateUrl();
  std::string path;
  const bool havePath = u->programPath_ && u->programPath_(path);
  const size_t slash = havePath ? path.rfind('/') : std::string::npos;
  // The folder and its NUL must fit in kUpdatePathSize: a slash at index 259 passes, one at 260
  // ends as kCannotCheck, as does a path without a slash.
  if (slash == std::string::npos || slash + 1 > kUpdatePathSize) {
    u->threadId_ = 0;
    u->state_ = UGameUpdater::kCannotCheck;
    u->Unlock();
    return;
  }
  CopyText(u->programFolder_, sizeof u->programFolder_, path.substr(0, slash));
  CopyText(u->programFileName_, sizeof u->programFileName_, "corvane");
  UpdateService& service = u->Service();
  const intptr_t session = service.InitUpdate(u->programFolder_, u->updateUrl_);
  // The repair question is put only when no preparation is needed; either need closes the session
  // before leaving.
  if (service.IsPrepareNeeded(session) || service.IsRepairNeeded(session)) {
    service.TermUpdate(session);
    u->threadId_ = 0;
    u->state_ = UGameUpdater::kCannotCheck;
    u->Unlock();
    return;
  }
  u->Unlock();

  uint32_t size = 0;
  const int32_t answer = service.IsUpdateAvailable(session, &size);

  u->Lock();
  service.TermUpdate(session);
  if (u->threadId_ == id) u->threadId_ = 0;
  if (answer == 1) {
    u->result_ = size;
    u->state_ = UGameUpdater::kUpdateAvailable;
  } else {
    u->state_ = UGameUpdater::kNoUpdate;
  }
  u->Unlock();
}

int32_t UGameUpdater::GetState(uint32_t* result) {
  Lock();
  // Stored whatever the state is; the size means something only together with kUpdateAvailable.
  if (result) *result = result_;
  const int32_t state = state_;
  Unlock();
  return state;
}

bool UGameUpdater::RequestLaunch() {
  Lock();
  launchRequested_ = true;
  Unlock();
  FEApplication_LeaveRunning(false);
  return true;
}

void UGameUpdater::Launch() {
  Lock();
  const bool requested = launchRequested_;
  const int32_t taverlin = gGameSetup.taverlin;
  Unlock();
  if (!requested) return;
  // Starting a downloaded update program unchecked is not done here.
  std::fprintf(stderr,
               "UGameUpdater::Launch - update programs are not started on this platform "
               "(TAVERLIN %d, address %s)\n",
               taverlin, UpdateUrl().c_str());
}

void UGameUpdater::BuildUpdateUrl() {
  static const char* const kCodes[] = {"Eng", "Fre", "Ger", "Ita", "Spa", "Swe", "Por"};
  const int32_t language = VLXRegistryManager().GetLanguage();
  // Languages 1 to 6 pick their own entry, so 2 gives "Ger"; 0 and values outside the table give
  // "Eng".
  const char* code = language >= 1 && language <= 6 ? kCodes[language] : kCodes[0];
  Lock();
  std::snprintf(updateUrl_, sizeof updateUrl_, "%s%s", kUpdateServiceAddress, code);

  static const char* const kOverrideKeys[] = {
      "Software\\Brightmoor\\Velorix - Corvane",
      "Software\\Brightmoor\\Velorix - Corvane 2000",
      "Software\\Brightmoor\\Velorix - Corvane Farwind",
  };
  // The first key that opens ends the search, even when it holds no usable UpdateUrl.
  for (const char* path : kOverrideKeys) {
    RegStoreKey* key = REGSTORE_openkey(path);
    if (!key) continue;
    // The spare byte takes the NUL when a value fills all 202 bytes; the length test then refuses
    // that text, as updateUrl_ holds 201 characters and a NUL.
    char text[kUpdateUrlSize + 1];
    uint32_t size = kUpdateUrlSize;
    uint32_t type = 0;
    const int32_t r = REGSTORE_queryvalue(key, "UpdateUrl", &type, text, &size);
    REGSTORE_closekey(key);
    if (r == REGSTORE_OK && type == REGSTORE_STRING) text[size] = 0;
    if (r == REGSTORE_OK && type == REGSTORE_STRING && std::strlen(text) < kUpdateUrlSize) {
      std::memcpy(updateUrl_, text, std::strlen(text) + 1);
    } else if (r == REGSTORE_MOREDATA || r == REGSTORE_OK) {
      std::fprintf(stderr, "UGameUpdater::BuildUpdateUrl - UpdateUrl is not a text of at most %zu bytes; ignored\n",
                   kUpdateUrlSize - 1);
    }
    break;
  }
  Unlock();
}

bool UGameUpdater::LaunchRequested() {
  Lock();
  const bool r = launchRequested_;
  Unlock();
  return r;
}

std::string UGameUpdater::UpdateUrl() {
  Lock();
  std::string s = updateUrl_;
  Unlock();
  return s;
}

std::string UGameUpdater::ProgramFolder() {
  Lock();
  std::string s = programFolder_;
  Unlock();
  return s;
}

UGameUpdater& GameUpdater() {
  // Built on first use; its destructor waits for a check still running at exit.
  static UGameUpdater updater;
  return updater;
}
