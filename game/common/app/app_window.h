// The main window's messages as the program needs them: keys into the
// controls' key table, focus changes into the activation handling, a close
// request as the exit key.
//
// STAND-IN: the KILN main window and its message thread are being built;
// until then the main thread pumps SDL's events itself (when an SDL window
// is open) through App_PumpWindow.
#pragma once

// Installs the pump (App_SetWindowPump) when SDL is available.
void AppWindow_InstallPump();
// The single-instance lock "Corvane": false when another instance holds it.
// The lock file is "corvane.lock" in $XDG_RUNTIME_DIR (else /tmp, with the
// user id in the name).
bool AppWindow_SingleInstance();
void AppWindow_ReleaseInstance();
