// Rendering-driver binding: chooses a driver library, binds its 36 entry
// points into one process-wide entry table, opens and closes the driver on
// the main window, matches display modes, keeps eight saved bindings, wraps
// window selection and hands the driver a table of library services.  Also
// the 3D view block that the transform and clipping code project with.
//
// The driver interface itself (records, entry points, the table of driver
// states) is quarry_driver.h (target quarry_abi); the calls the portable
// half of KILN makes are declared in kiln/cmn/driver_backend.h.
#pragma once

#include <cstdint>
#include <string>

#include "kiln/cmn/driver_backend.h"

// A saved binding: the library handle and every slot of the entry table.
struct QuarryContext {
  void* library;
  QuarryEntries entries;
};

// --- Choosing the driver name ------------------------------------------
// The values the program's start-up reads from the setup keys and the
// registry.  Null strings count as empty.
struct QuarryNameInputs {
  const char* setup_driver = nullptr;     // setup key "DRIVER"; "registry" selects the registry
  int32_t setup_render_device = 0;        // setup key "RENDERDEVICE"
  const char* registry_driver = nullptr;  // registry value "Quarry Driver" (default "dx")
  int32_t registry_device = 0;            // registry value "D3D Device" (default 0)
};
// Composes the driver name and the display-device index: with the setup key
// "registry", the registry name ("dx" becomes "dx7" with the registry device
// index, any other name device 0), "z" appended; otherwise the setup name and
// the setup device.  0 when the chosen name is empty ("Run 3D Setup" case).
int32_t QUARRY_drivername(const QuarryNameInputs& in, std::string* name, int32_t* device);

// --- Driver folder ------------------------------------------------------
// Drivers are loaded only from this folder, by bare name.  By default it is
// "drivers" beside the running program (/proc/self/exe).  Tests set their
// own; null or "" restores the default.
void QUARRY_setdriverfolder(const char* folder);
std::string QUARRY_driverfolder();

// --- Binding ------------------------------------------------------------
// Closes any loaded driver, then binds the named one.  "!name" ignores the
// environment; otherwise "QUARRY_DRIVERNAME" overrides the name.  Null name:
// only closes, returns 1.  Empty name: 0.
int32_t QUARRY_selectdll(const char* name);
// Loads "name" (".so" added when there is no extension) or else "name" + "z"
// from the driver folder and binds its entry points.  1 on success.
int32_t QUARRY_opendll(const char* name);
// Frees the loaded driver and clears the live table and the current context.
void QUARRY_closedll();
// The name last bound ("dx7z" before any).
const char* QUARRY_driverpath();
// 1 when the bound driver describes itself as a 3dfx driver.
int32_t QUARRY_is3dfx();

// --- Opening ------------------------------------------------------------
int32_t QUARRY_open(int32_t windowed);
void QUARRY_close(int32_t close_window);
// Non-zero while the driver is open (the init result).
int32_t QUARRY_isopen();
// The window record handed to the driver (null while there is no window).
const QuarryWindow* QUARRY_windowrecord();
// The SDL window was lost (destroyed by another program, its display gone):
// the record stops naming it, so the driver stops presenting to it (each
// present through a broken display connection is slow).  Null: forgets
// the lost window once it is closed.  Main thread.
void QUARRY_windowlost(void* sdl_window);
// The display size last set (defaults 640 x 480; size and depth in
// kiln/cmn/driver_backend.h) and page count.
void QUARRY_setdisplaysize(int32_t width, int32_t height);
int32_t QUARRY_displaypages();
// Records a display mode that has been set (index, size, depth, pages).
void QUARRY_recordmode(int32_t mode, int32_t width, int32_t height, int32_t depth, int32_t pages);

// --- Display modes (QUARRY_findmode: kiln/cmn/driver_backend.h) -------
int32_t QUARRY_currentmode();

// --- Saved contexts -----------------------------------------------------
void QUARRY_savecontext(int32_t index);
void QUARRY_selectcontext(int32_t index);
int32_t QUARRY_getcontext();
int32_t QUARRY_maxcontexts();

// --- Window selection wrapping ------------------------------------------
void QUARRY_hookwindow();
void QUARRY_unhookwindow();
// Driver window number last selected through the wrapper.
int32_t QUARRY_currentwindow();

// --- Stand-alone display ------------------------------------------------
// Bit 0: open full screen.
void QUARRY_setdisplayoptions(uint32_t options);
int32_t QUARRY_opendisplay(int32_t width, int32_t height, int32_t depth, int32_t pages,
                           int32_t depth_bits);
void QUARRY_closedisplay();

// --- Hooks --------------------------------------------------------------
// The graphics hook runs before the fatal-error box is shown: it closes the
// driver (after QUARRY_open) or the display (after QUARRY_opendisplay).
void QUARRY_rungraphicshook();
// The display-repaint hook that service 8 (code 2) calls.
void QUARRY_setrepainthook(int32_t (*hook)());
// The services table passed to drivers as state 19.
const QuarryServices* QUARRY_services();
// 1 while the graphics lock is held through service 6.
int32_t QUARRY_graphicslocked();
// Nonzero while the driver library holds the graphics lock it takes
// through its lock service (the sound library's busy test).
int32_t QUARRY_islocked();

// Closes everything and returns the module to its start state (contexts
// cleared, first-selection done again).  For shut-down and tests.
void QUARRY_shutdown();

// --- 3D view block ------------------------------------------------------
struct Set3dView {
  float x, y;
  float right, bottom;        // x + width - 0.5001, y + height - 0.5001
  float cx, cy;               // (width / 2) + x - 0.5, (height / 2) + y - 0.5
  float sx, sy;               // (width - 1) / (2 tan a), (height - 1) / (2 tan b)
  float tan_a, tan_b;
  float near_z, far_z;
  float inv_near, inv_far, inv_range;  // 1/near, 1/far, 1/(far - near)
  float sin_a, cos_a, sin_b, cos_b;
  int32_t set;
};
const Set3dView& SET3D_view();
// Angles are half fields of view in turns, clamped to 1/360 .. 89/360.
void SET3D_setview(float x, float y, float width, float height, float near_z, float far_z,
                   float angle_a, float angle_b);
void SET3D_setviewfov(float x, float y, float width, float height, float near_z, float far_z,
                      float angle_a);
void SET3D_screenray(float sx, float sy, float out[3]);
// Runs the KILN transform (rotate, translate, project) on one point with the
// pipeline's matrix and translation, and its clip outcode when outcode is not
// null.  Any output pointer may be null.
void SET3D_projectpoint(const float point[3], float* x, float* y, float* z, float* w,
                        uint8_t* outcode);
