// The program losing and regaining the foreground.  The window thread calls
// App_OnActivateApp; the main thread acts on the flags in
// App_RestoreAfterActivation (suspend or restore) and waits in
// App_WaitWhileInactive.  In a network game with other machines in it
// (seated, not the machine's own single race) only the sound pauses: the
// lobby and the race run on, since the others cannot wait for this window.
#pragma once

#include <cstdint>

struct MovieOverlayState {
  bool open = false;
  int32_t place[5] = {0, 0, 0, 0, 0};
  int32_t noOverlay = 0;
};

// Installs the activation handler (once; the graphics start-up calls it).
void App_InstallActivationHook();
bool App_ActivationHookInstalled();
// Window thread: the program became active (true) or inactive (false).
void App_OnActivateApp(bool active);
// Main thread: suspend when a suspend is pending, restore when active again.
void App_RestoreAfterActivation();
// Main thread: blocks while inactive, pumping the tasks and the window.
void App_WaitWhileInactive();
bool App_Inactive();
bool App_Suspended();
// Where the frontend's movie player records its overlay.
MovieOverlayState& App_MovieOverlay();
// Clears every flag (start-up and tests).
void App_ResetActivation();
// Pumps the window's messages (installed by the window layer; null: none).
void App_SetWindowPump(void (*pump)());
void App_PumpWindow();
