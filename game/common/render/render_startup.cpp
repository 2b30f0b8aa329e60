/*
 * Opens and closes the graphics for the game and passes the display calls through to the driver.
 * Start-up settles size and driver from the setup block and the registry, then opens a render
 * context, which is kept in a file-level pointer that the later calls test before they touch the
 * display. A failed open drops that context, so the display reads as closed and a later start-up
 * can try again. Shut-down must run before a start-up that is to open a new display, because a
 * live context is reused.
 */
#include "game/common/render/render_startup.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "game/common/app/activation.h"
#include "game/common/app/app_print.h"
#include "game/common/app/app_trace.h"
#include "game/common/app/install_paths.h"
#include "game/common/app/registry.h"
#include "game/common/app/setup_block.h"
#include "game/common/render/prim_draw.h"
#include "game/common/render/r_custom_layers.h"
#include "game/common/render/render_context.h"
#include "game/common/world/article_quadtree.h"
#include "kiln/cmn/framerate.h"
#include "kiln/cmn/window.h"
#include "kiln/cmn/window_backend.h"
#include "kiln/pc/headless.h"
#include "kiln/pc/quarry.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/display.h"

namespace {
std::unique_ptr<VLXRegistryManager> gRegistry;
// Not cleared by Render_Shutdown, so the name of the last start-up that found a driver can still
// be read afterwards.
std::string gDriverName;
std::unique_ptr<GameRenderContext> gContext;

// Null before start-up and after shut-down; callers test it. The cast relies on the context's
// display being a QuarryDisplay.
QuarryDisplay* Display() {
  return gContext ? static_cast<QuarryDisplay*>(gContext->Display()) : nullptr;
}
}  // namespace

// Too shallow a desktop ends the program with 0 like success; no driver and a failed display both
// give 1.
int32_t Render_StartUpExitCode(int32_t result) {
  return result == kRenderStartUpDepth ? 0 : result == kRenderStartUpOk ? 0 : 1;
}

int32_t Render_StartUp(const RenderStartUpOptions& options) {
  APP_TRACE_CALL();
  gRegistry = std::make_unique<VLXRegistryManager>();
  gRegistry->Open();
  char regDriver[kRegistryTextMax + 1] = {};
  gRegistry->GetString(kRegQuarryDriver, regDriver);
  const int32_t regDevice = static_cast<int32_t>(gRegistry->GetDword(kRegD3DDevice));
  char resolution[kRegistryTextMax + 1] = {};
  gRegistry->GetString(kRegQuarryResolution, resolution);

  // The setup field may fill its whole array with no end mark, so the copy has one more byte,
  // already zero, to end the string.
  char setupDriver[sizeof(gGameSetup.driver) + 1] = {};
  std::memcpy(setupDriver, gGameSetup.driver, sizeof(gGameSetup.driver));
  int32_t width = gGameSetup.width, height = gGameSetup.height;
  // The registry's size counts only when the setup names no driver. Both numbers must parse and be
  // above 0: "800x600" gives 800 by 600, while "800" alone leaves the setup block's size in place.
  if (setupDriver[0] == '\0') {
    int w = 0, h = 0;
    if (std::sscanf(resolution, "%dx%d", &w, &h) == 2 && w > 0 && h > 0) {
      width = w;
      height = h;
    }
  }
  if (width <= 0 || height <= 0) {
    width = 640;
    height = 480;
  }

  QuarryNameInputs in;
  in.setup_driver = setupDriver[0] ? setupDriver : "registry";
  in.setup_render_device = gGameSetup.renderDevice;
  in.registry_driver = regDriver;
  in.registry_device = regDevice;
  std::string name;
  int32_t device = 0;
  if (!QUARRY_drivername(in, &name, &device)) {
    App_MessageBox("Error:", "Run 3D Setup before running the game.");
    return kRenderStartUpNoDriver;
  }
  gDriverName = name;
  // Drivers come from the folder of entry 25 when install.txt names one; the
  // name itself stays a bare name.
  const char* folder = InstallPaths_Get(kInstallPathDrivers);
  if (folder && folder[0]) QUARRY_setdriverfolder(folder);
  // A backend is chosen only while no window exists, so a window that is already open keeps its
  // own.
  if (!GRAPH_getwindowhandle())
    GRAPH_setbackend(options.window ? GRAPH_defaultbackend() : HEADLESS_window());
  QUARRY_setdisplaysize(width, height);
  BMGL_installdisplay();
  // With a context still open this step is skipped: the driver and device just chosen do not
  // reopen the display.
  if (!gContext) {
    gContext = std::make_unique<GameRenderContext>(name.c_str(), device, false, resolution);
    if (!gContext->Open()) {
      // The exit code is read before the reset destroys the context that holds it. Code 0 here
      // means the desktop depth was refused; any other code is a display failure.
      const int32_t code = gContext->ExitCode();
      gContext.reset();
      return code == 0 ? kRenderStartUpDepth : kRenderStartUpDisplay;
    }
  }
  App_Print("Rendering through driver \"%s\" at %dx%d\n", name.c_str(), QUARRY_displaywidth(),
            QUARRY_displayheight());
  framerate_reset();
  Prim_Init();
  RegisterGameLayers();
  return kRenderStartUpOk;
}

// Takes things down in roughly the reverse of start-up: the primitives go while the context still
// exists, the context goes before the driver layer under it, and the registry, opened first, is
// closed last.
void Render_Shutdown() {
  APP_TRACE_CALL();
  Prim_Shutdown();
  gContext.reset();
  // Start-up installed the 3D library's display hooks: a display opened
  // after the race (another race, a test) must not call into them.
  BMGL_uninstalldisplay();
  FrustumCuller_Destroy();
  QUARRY_shutdown();
  GRAPH_shutdown();
  gRegistry.reset();
}

bool Render_DisplayOpen() { return gContext != nullptr && gContext->Display() != nullptr; }

const std::string& Render_DriverName() { return gDriverName; }

void GameRenderContext_SetDisplayMode(int32_t width, int32_t height, int32_t depth, int32_t pages) {
  AppTrace_Add("GameRenderContext::SetDisplayMode");
  if (gContext) gContext->SetDisplayMode(width, height, depth, pages);
}

void Render_ClearAndFlip() {
  QuarryDisplay* d = Display();
  if (!d) return;
  d->BeginFrame();
  d->Clear();
  d->Flip();
}

// Looks the entry up in the driver's table at each call and skips it when the slot is empty, so a
// driver without that entry makes the call do nothing.
#define DRIVER_CALL(slot, ...) \
  do {                          \
    auto& q = QUARRY_entries(); \
    if (q.slot) q.slot(__VA_ARGS__); \
  } while (0)

void RenderDriver_FlushWindow() {
  AppTrace_Add("QUARRY_flushwindow");
  DRIVER_CALL(flushwindow);
}
void RenderDriver_SetState(uint32_t state, int32_t value) {
  AppTrace_Add(value ? "QUARRY_setstate 108 1" : "QUARRY_setstate 108 0");
  QUARRY_setstate(state, static_cast<quarry_value>(value));
}
void RenderDriver_Window(int32_t window) {
  AppTrace_Add("QUARRY_window");
  DRIVER_CALL(window, window);
}
void RenderDriver_ClearWindow() {
  AppTrace_Add("QUARRY_clearwindow");
  DRIVER_CALL(clearwindow);
}
void RenderDriver_PageFlip() {
  AppTrace_Add("QUARRY_pageflip");
  DRIVER_CALL(pageflip);
}
void RenderDriver_Sync(int32_t value) {
  AppTrace_Add("QUARRY_sync");
  DRIVER_CALL(sync, value);
}
void RenderDriver_RestoreMode() {
  AppTrace_Add("DisplayDevice::SetMode");
  if (QuarryDisplay* d = Display()) d->SetMode(d->GetMode());
}
