// The game renderer's per-race calls and the race frame, as the race spine
// makes them.  The race start-up, lights start-up and shut-down run the
// renderer's race set-up, track-loaded step and de-init (render_frame.h);
// the race frame draws through the race views; the detail level, the
// view-distance key, the texture upload, the random generator and the
// screenshot are real.
//
// CarRender_Init/Shutdown make and free the model cache, the car texture
// pool, the environment table (car_render.h) and the car paint resources
// (car_paint.h); ModelMaterials_Rebuild and
// Rebind rebuild the render methods and re-resolve the materials' slots.
//
// Render_RaceViewsInit/Free set up and free the local cars' race cameras;
// Render_RaceRestart resets skid marks, sky, weather and the camera's
// target before every run; Render_UpdateObjects steps the world's animated
// objects on odd ticks.
// The texture budget is tex_budget.h.
#pragma once

#include <cstdint>
#include <string>

#include "game/common/render/car_particles.h"
#include "game/common/render/sky_manager.h"
#include "game/common/render/tex_budget.h"
#include "kiln/cmn/vec_ops.h"

void Render_SelectDetailLevel();
int32_t Render_DetailLevel();
void Render_RaceStartUp();
void Render_RaceLightsStartUp();
void Render_RaceShutdown();
void Render_RaceViewsInit();
void Render_RaceViewsFree();
void Render_RaceRestart();
void Render_UpdateObjects();
void CarRender_Init();
void CarRender_Shutdown();
void Render_SetTextureBudget();
void Render_StepViewDistance();
void ModelMaterials_Rebuild();
void ModelMaterials_Rebind();

// Texture manager of the render context.
void TextureManager_Unload();
void TextureManager_Upload();
void TextureManager_SetEnabled(bool on);
void TextureManager_Rebind();

// Race camera (runs every tick from "Sc64" with priority 100).
void RaceCamera_Update(void* argument);
void RaceCamera_KeepOffset();
void RaceCamera_ResetOffsets();
void RaceCamera_RotateCounterClockwise();
void RaceCamera_RotateClockwise();
void RaceCamera_StopRotation();
void RaceCamera_CycleMode();
// The four look keys as held in the last handled poll.
void RaceCamera_SetLook(bool forward, bool right, bool behind, bool left);
bool RaceCamera_Looking(int32_t direction);  // 0 forward, 1 right, 2 behind, 3 left

// The race camera's record (race_camera.h); the replay's camera choice
// sets the mode, target and placement of view 0 through it.
struct RaceCameraView {
  int32_t mode = 0;
  int32_t targetCar = 0;        // camera car
  int32_t secondCar = 0;        // for the two-car modes
  int32_t locked = 0;           // mode requests refused
  int32_t fixed = 0;            // placed by a trackside camera, not following
  Vec3 position{}, targetPosition{}, lookAt{};
  Vec3 offset{};                // smoothed offset from the car
  Vec3 lookOrigin{};
  Mat3 orientation{};           // rows right, up, forward
  float fov = 0.0f, zoom = 0.0f, heightOffset = 0.0f, raisedHeight = 0.0f;
  float nearPlane = 0.5f;
  float baseHeight = 3.0f;      // trackside camera height
  float tracksideZoom = 0.9f;
  float cockpitAngles[3] = {0, 0, 0};
  float tracksideOffsets[3] = {0, 0, 0};
  // Zoom rule: follow and step flags, zoom value, reference distance, rate,
  // speed, target field of view.
  int32_t zoomFollow = 0, zoomStep = 0;
  float zoomValue = 37.5f, zoomReference = 37.5f, zoomRate = 1.0f, zoomSpeed = 0.02f,
        zoomTarget = 37.5f;
  float rememberedX = 0.0f, rememberedHeight = 0.0f;
  int32_t cycle = 0;
  uint8_t flags = 0;            // mode-table flags one bit higher; bit 0 changed, bit 7 held
  uint8_t settle = 0;
  uint8_t crash = 0;
  uint8_t viewFlags = 0;        // bit 0 crash look back, bit 3 in-car, bit 4 mirror view drawn
  int32_t orbitStep = 0;
  int32_t turnAngle = 0;
  int32_t spinSpeed = 0;
  Vec3 spinOffset{};
  bool spinning = false;        // the spin camera ran last update (its offset is kept)
  int32_t trackNode = 0;        // the camera's node on the path
  int32_t direction = 1;        // trackside camera's direction in node order
  int32_t requests = 0;         // mode requests taken
};
RaceCameraView& RaceCamera_View();
// Sets the view's camera mode; RequestMode does so unless the camera is locked.
void RaceCamera_SetMode(int32_t view, int32_t mode);
void RaceCamera_RequestMode(int32_t view, int32_t mode);
void RaceCamera_SetTarget(int32_t view, int32_t carNumber);
// Puts the view's camera on its car again: the mode's offset turned by the
// car, at the car's position, with the car's orientation (a car put back on
// the track takes its camera with it).
void RaceCamera_ResetToCar(int32_t view);


// The race frame: set up at the start of a run, one frame per due pass.
void RaceFrame_Begin();
void RaceFrame_Render();
void RaceFrame_End();
void RaceFrame_SetWidescreen(int32_t on);
// The frames drawn by the race under way, or by the last one until the next
// race's start-up sets the count back to 0 (before its game clock starts).
int32_t RaceFrame_Count();
void RaceFrame_ResetCount();

// Saves the visible page as a 15-bit TGA file (read back through the
// driver; written to a temporary name, then renamed); false when it cannot.
bool Render_SaveScreenshot(const std::string& path);
// Saves the visible page as the window shows it (the brightness state
// applied) as a 32-bit TGA, top row first, written the same way; false
// when it cannot.
bool Render_SaveShownFrame(const std::string& path);

// The renderer's own random generator (RenderRandom_Seed, render_frame.h):
// multiplier 123456789, state 987654321, then for n = seed mod 500 above 0
// the state becomes the low 16 bits of 26801 x (-13035)^n.
void Render_SeedRandom(uint32_t seed);
uint32_t Render_RandomState();
