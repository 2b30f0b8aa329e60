// Graphics start-up and shut-down: the registry settings, the rendering
// driver chosen by the setup key DRIVER (else the registry), the game render
// context (render_context.h) with its display device on the main window, the
// shared primitive material and the game's layer factory; and the
// display-mode and clear/flip calls the race spine makes.
#pragma once

#include <cstdint>
#include <string>

struct RenderStartUpOptions {
  bool window = false;  // an SDL window instead of a headless display
};

// Start-up results.  1: "Run 3D Setup before running the game." (no driver
// named); 2: the display cannot be opened ("3D graphics hardware could not
// be initialized."); 3: the desktop has fewer than 8 bits per pixel.
constexpr int32_t kRenderStartUpOk = 0, kRenderStartUpNoDriver = 1, kRenderStartUpDisplay = 2,
                  kRenderStartUpDepth = 3;
int32_t Render_StartUp(const RenderStartUpOptions& options);
// The code the program ends with after a start-up result (1, 1, 0).
int32_t Render_StartUpExitCode(int32_t result);
void Render_Shutdown();
bool Render_DisplayOpen();
// The driver name and device chosen by the last start-up.
const std::string& Render_DriverName();
// Sets the display mode unless it is current; width 0 keeps the size.
void GameRenderContext_SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t pages);
// One cleared page shown (the frame a headless run needs).
void Render_ClearAndFlip();

// The driver entry points the activation handling calls (no result).
void RenderDriver_FlushWindow();
void RenderDriver_SetState(uint32_t state, int32_t value);
void RenderDriver_Window(int32_t window);
void RenderDriver_ClearWindow();
void RenderDriver_PageFlip();
void RenderDriver_Sync(int32_t value);
void RenderDriver_RestoreMode();  // the display device's current mode set again
