// Display devices and the render system: the objects through which the 3D
// library opens the rendering driver on the main window, sets display
// modes, begins frames, clears, flips and reports the display size.
//
// The render context, render-state cache and texture manager that a device
// also creates belong to the 3D library, which attaches them through
// DisplayDevice_SetLibrary.
#pragma once

#include <cstdint>
#include <string>

#include "quarry_driver.h"

class DisplayDevice;
class TextureManager;

// What the 3D layer library does for a display device: make and free its
// render context, make it current at frame start, set up the render-state
// cache, the state block and the mode states when the display opens, re-send
// them after a mode change, and make the render system's texture manager.
// Installed by the library (BMGL_installdisplay); without it the devices
// keep no library state.
struct DisplayLibrary {
  void* (*create)(DisplayDevice* device);
  void (*destroy)(DisplayDevice* device, void* context);
  void (*begin)(void* context);
  void (*opened)(DisplayDevice* device, void* context, int32_t mode);
  void (*modechanged)(DisplayDevice* device, void* context, int32_t mode);
  void (*closing)(DisplayDevice* device, void* context);
  TextureManager* (*maketextures)(DisplayDevice* device);
  void (*freetextures)(TextureManager* textures);
};
void DisplayDevice_SetLibrary(const DisplayLibrary* library);
const DisplayLibrary* DisplayDevice_Library();

// Where the display devices read the driver name and display-device index
// that graphics start-up chose.
void DisplayDevice_SetDriver(const char* driver_path, int32_t device_index);
const char* DisplayDevice_DriverPath();
int32_t DisplayDevice_DeviceIndex();

class RenderSystem {
 public:
  explicit RenderSystem(const void* settings = nullptr);
  virtual ~RenderSystem();
  // Stores the device (not owned).  The texture manager is made per display
  // by the texture module once it exists.
  void SetDisplay(DisplayDevice* device);
  DisplayDevice* Display() const { return mDisplay; }
  TextureManager* Textures() const { return mTextures; }
  static RenderSystem* Current();

 private:
  DisplayDevice* mDisplay = nullptr;
  TextureManager* mTextures = nullptr;
};

// Texel-centre test: true when the driver does not sample texels at their
// centres.
class UVTest {
 public:
  virtual ~UVTest() = default;
  virtual bool Run();
  // The count of read-back pixels with a zero blue byte from the last Run.
  int32_t LastCount() const { return mLastCount; }

 private:
  int32_t mLastCount = -1;
};

class DisplayDevice {
 public:
  explicit DisplayDevice(RenderSystem* system);
  virtual ~DisplayDevice();
  virtual bool Open();
  virtual void BeginFrame();
  virtual void Flip() = 0;
  virtual void Clear() = 0;
  virtual void ClearDepth();
  virtual void GetSize(float* width, float* height) = 0;
  virtual bool SetMode(int32_t mode);
  virtual int32_t GetMode();
  virtual int32_t GetModeCount();
  virtual int32_t GetDriverValue();

  // Clear colour used by Clear (state 3); 0 unless set.
  void SetClearColour(uint32_t argb) { mClearColour = argb; }
  uint32_t ClearColour() const { return mClearColour; }
  const QuarryDescription* Description() const { return mDescription; }
  const QuarryMode* ModeList() const { return mModes; }
  UVTest* TexelTest() const { return mTexelTest; }
  RenderSystem* System() const { return mSystem; }
  // The render context the library made for this device (or null).
  void* Context() const { return mContext; }
  static DisplayDevice* CurrentContextOwner();

 protected:
  RenderSystem* mSystem = nullptr;
  const QuarryMode* mModes = nullptr;
  int32_t mMode = 0;
  const QuarryDescription* mDescription = nullptr;
  void* mCamera = nullptr;
  UVTest* mTexelTest = nullptr;
  uint32_t mClearColour = 0;
  void* mContext = nullptr;
};

// The two concrete devices: the driver in a window, or full screen.
class QuarryDisplay : public DisplayDevice {
 public:
  QuarryDisplay(RenderSystem* system, bool windowed);
  ~QuarryDisplay() override;
  bool Open() override;
  void BeginFrame() override;
  void Flip() override;
  void Clear() override;
  void GetSize(float* width, float* height) override;
  bool SetMode(int32_t mode) override;
  bool IsOpen() const { return mOpen; }

 private:
  bool SelectDisplayWindow();
  bool mWindowed;
  bool mOpen = false;
};

class WindowedDisplay : public QuarryDisplay {
 public:
  explicit WindowedDisplay(RenderSystem* system) : QuarryDisplay(system, true) {}
};

class FullScreenDisplay : public QuarryDisplay {
 public:
  explicit FullScreenDisplay(RenderSystem* system) : QuarryDisplay(system, false) {}
};
