// The program's spine on the main thread: main with its start-up order, the
// outer loop that alternates the frontend and a race, race start-up and
// de-init, the automatic replay decision and the shut-down order.
#pragma once

#include <cstdint>

struct AppMainOptions {
  // Open an SDL window for the display (else a headless display).
  bool window = false;
  // Install the game's error reporter (tests keep their own callback).
  bool installErrorReporter = true;
  // Take the single-instance lock.
  bool singleInstance = true;
  // Start the memory pools.
  bool startMemory = true;
  // The longest wait for a requested network game, in milliseconds.
  int32_t networkWaitMs = 60000;
};

// main: words[0] is "AppName".  Returns the process exit code (0 after a
// normal shut-down, 1 when memory or graphics could not start, 2 for a bad
// script word or a state-hash file that cannot be written: race_script.h).
int32_t App_Main(int32_t count, const char* const* words);
int32_t App_MainWithOptions(int32_t count, const char* const* words, const AppMainOptions& options);

void Game_StartUp();
void Sim_DeInit();

// What follows a run of the race loop.
enum class AfterRun { End, Restart, Playback };
AfterRun App_DecideAfterRun(int32_t feGameType, int32_t replay, int32_t exitRequest,
                            int32_t runAgain);

// Waits for a requested network game: until the session is in a game or
// closing, the Escape key is read, or timeoutMs passes.  True when in a game.
class NetSession;
bool App_WaitForNetworkGame(NetSession* session, int32_t timeoutMs);

// The 128 MB address-space check: reserves, touches nothing, releases.
bool App_CheckAddressSpace(uint64_t bytes);

// The FE setup key: 1 (the default) runs the frontend before each race, 0
// races straight from the setup values.  The race loop sets it to 0 when
// the player quits from the in-race options.
int32_t& App_FrontendSwitch();

// Interrupts (SIGINT, SIGTERM).  The first one presses the exit key, so a
// running race ends through its normal shut-down, and marks the program
// interrupted: start-up and the race set-up look at the mark between their
// stages and go to the shut-down instead of loading on.  The handler then
// gives the signals back to the system, so a second one ends the process at
// once.  The mark is cleared when App_MainWithOptions returns.
void App_InstallInterruptHandler();
void App_RequestInterrupt();  // what the handler does, signal-safe
bool App_Interrupted();
// Clears the mark and lets go of the exit key (tests of loads that stop on it).
void App_ClearInterrupt();
