// Display devices and the render system; see quarry_display.h.
#include "kiln/pc/quarry_display.h"

#include <cstring>
#include <vector>

#include "kiln/cmn/font.h"
#include "kiln/pc/quarry.h"

namespace {
// Runs a display on the bound driver through its entry table, and tells the 3D library about each
// stage through optional callbacks. Open binds and opens the driver, sets mode 1 and then has the
// render system make its textures; a frame then goes BeginFrame, drawing, Flip. The library has to
// be installed before a device is constructed, since the context is made only there, and the
// driver name has to be set before Open. The system, device and library pointers shared here are
// borrowed, not owned.
std::string g_driverPath;
int32_t g_deviceIndex = 0;
RenderSystem* g_currentSystem = nullptr;
DisplayDevice* g_contextOwner = nullptr;
const DisplayLibrary* g_library = nullptr;
}  // namespace

void DisplayDevice_SetLibrary(const DisplayLibrary* library) { g_library = library; }
const DisplayLibrary* DisplayDevice_Library() { return g_library; }

void DisplayDevice_SetDriver(const char* driver_path, int32_t device_index) {
  g_driverPath = driver_path ? driver_path : "";
  g_deviceIndex = device_index;
}
const char* DisplayDevice_DriverPath() { return g_driverPath.c_str(); }
int32_t DisplayDevice_DeviceIndex() { return g_deviceIndex; }

// --- RenderSystem -----------------------------------------------------------

RenderSystem::RenderSystem(const void*) { g_currentSystem = this; }

RenderSystem::~RenderSystem() {
  if (mTextures && g_library && g_library->freetextures) g_library->freetextures(mTextures);
  mTextures = nullptr;
  // A newer system may have become the current one since; only the system still registered clears
  // the pointer.
  if (g_currentSystem == this) g_currentSystem = nullptr;
}

// A texture manager goes with one display, so the old one is freed before the library makes
// another for the new device. A null device just frees.
void RenderSystem::SetDisplay(DisplayDevice* device) {
  mDisplay = device;
  if (mTextures && g_library && g_library->freetextures) g_library->freetextures(mTextures);
  mTextures = nullptr;
  if (device && g_library && g_library->maketextures) mTextures = g_library->maketextures(device);
}

RenderSystem* RenderSystem::Current() { return g_currentSystem; }

// --- UVTest -----------------------------------------------------------------

bool UVTest::Run() {
  QuarryEntries& q = QUARRY_entries();
  // Without the entries needed to draw and read back, the answer is true and LastCount keeps its
  // earlier value.
  if (!q.talloc || !q.drawquad || !q.readrect) return true;
  const quarry_value saved2 = QUARRY_getstate(QS_CULL), saved7 = QUARRY_getstate(QS_FILTER),
                     saved10 = QUARRY_getstate(QS_TRANSPARENCY),
                     saved3 = QUARRY_getstate(QS_CLEARCOLOUR);
  QUARRY_setstate(QS_CULL, 0);
  QUARRY_setstate(QS_FILTER, 0);
  QUARRY_setstate(QS_TRANSPARENCY, 2);
  auto* format = reinterpret_cast<const QuarryPixelFormat*>(QUARRY_getstate(QS_PIXELFORMAT));
  const uint32_t kind = format ? format->kind : 4;

  q.window(QUARRY_WINDOW_HIDDEN);
  QUARRY_setstate(QS_CLEARCOLOUR, static_cast<quarry_value>(0xff000000u));
  q.settexture(0);
  q.clearwindow();

  // A 128 x 128 5-6-5 texture whose row 0 has the value 1 at every even
  // column and 0 elsewhere.
  std::vector<uint16_t> texels(128 * 128, 0);
  // Drawn one texel to one pixel and sampled at the centres, this row gives 64 pixels with zero
  // blue, the odd columns; Run compares its count with that.
  for (int x = 0; x < 128; x += 2) texels[x] = 1;
  uint32_t handle = q.talloc(128, 128, QUARRY_TEX_RGB_565, 0, 0);
  // Stays -1 when no texture can be had or the read-back fails; as -1 is not 64, both cases answer
  // true.
  int32_t count = -1;
  if (handle) {
    q.tupdate(handle, texels.data(), nullptr);
    q.settexture(handle);
    QuarryVertex v[4];
    const float corners[4][4] = {{0, 0, 0, 0}, {128, 0, 1, 0}, {128, 128, 1, 1}, {0, 128, 0, 1}};
    uint32_t rhwBits = 0x37800080u;
    float rhw;
    std::memcpy(&rhw, &rhwBits, 4);
    for (int i = 0; i < 4; ++i)
      v[i] = QuarryVertex{corners[i][0], corners[i][1], 0.99998474f, rhw, 0xffffffffu, 0,
                          corners[i][2], corners[i][3]};
    q.drawquad(&v[0], &v[1], &v[2], &v[3]);
    q.flushwindow();
    q.sync(0);
    q.window(QUARRY_WINDOW_HIDDEN);

    const int bpp = kind == 5 ? 3 : (kind == 6 ? 4 : 2);
    std::vector<uint8_t> buf(140 * static_cast<size_t>(bpp), 0);
    if (q.readrect(0, 0, 128, 1, buf.data())) {
      count = 0;
      for (int i = 0; i < 128; ++i) {
        uint32_t blue;
        if (kind == 1 || kind == 2 || kind == 8) {
          blue = buf[i];
        } else if (kind == 5 || kind == 6) {
          blue = buf[static_cast<size_t>(i) * bpp];  // bytes B, G, R[, A]
        } else {
          uint32_t p = buf[i * 2] | (buf[i * 2 + 1] << 8);
          uint32_t b5 = p & 0x1f;
          // Widens 5 bits to 8 with rounding: texel value 1 becomes (255 + 16) / 31 = 8 and stays
          // non-zero, while 0 gives 16 / 31 = 0.
          blue = (b5 * 255 + 16) / 31;
        }
        if ((blue & 0xff) == 0) ++count;
      }
    }
    // Deselected first, so the driver is not left with a freed texture selected.
    q.settexture(0);
    q.tfree(handle);
  }
  mLastCount = count;

  // The four states are put back, but the hidden window stays selected and the texture stays 0.
  QUARRY_setstate(QS_CULL, saved2);
  QUARRY_setstate(QS_FILTER, saved7);
  QUARRY_setstate(QS_TRANSPARENCY, saved10);
  QUARRY_setstate(QS_CLEARCOLOUR, saved3);
  return count != 64;
}

// --- DisplayDevice ----------------------------------------------------------

DisplayDevice::DisplayDevice(RenderSystem* system) : mSystem(system) {
  mTexelTest = new UVTest();
  // The newest device becomes the context owner at once; BeginFrame passes ownership to whichever
  // device draws next.
  g_contextOwner = this;
  if (g_library && g_library->create) mContext = g_library->create(this);
}

DisplayDevice::~DisplayDevice() {
  if (mContext && g_library && g_library->destroy) g_library->destroy(this, mContext);
  mContext = nullptr;
  delete mTexelTest;
  mTexelTest = nullptr;
  if (g_contextOwner == this) g_contextOwner = nullptr;
}

DisplayDevice* DisplayDevice::CurrentContextOwner() { return g_contextOwner; }

bool DisplayDevice::Open() { return false; }

void DisplayDevice::BeginFrame() {
  g_contextOwner = this;
  if (mContext && g_library && g_library->begin) g_library->begin(mContext);
}

void DisplayDevice::ClearDepth() {
  QuarryEntries& q = QUARRY_entries();
  if (!q.window) return;
  // Flushed before the switch, while the window that was drawn to is still selected. The hidden
  // window is selected again at the end, so later drawing does not go to the depth window.
  q.flushwindow();
  q.window(QUARRY_WINDOW_DEPTH);
  q.clearwindow();
  q.window(QUARRY_WINDOW_HIDDEN);
}

bool DisplayDevice::SetMode(int32_t mode) {
  QuarryEntries& q = QUARRY_entries();
  if (!q.setvideomode || !q.setvideomode(mode, 2, QUARRY_DEPTH_DEEP)) return false;
  mMode = mode;
  // The library hears of the change before the description is read again, so inside this callback
  // GetMode gives the new mode but ModeList still gives the earlier list.
  if (g_library && g_library->modechanged) g_library->modechanged(this, mContext, mode);
  mDescription = QUARRY_about();
  mModes = mDescription ? mDescription->modes : nullptr;
  // Mode numbers start at 1 and index the list directly: with a mode_count of 5, mode 5 is
  // mModes[5]. A mode outside the list still returns true, but its size is not recorded.
  if (mModes && mode >= 1 && mode <= mDescription->mode_count) {
    if (q.window && q.window(QUARRY_WINDOW_HIDDEN)) {
      const QuarryMode& m = mModes[mode];
      QUARRY_recordmode(mode, m.width, m.height, m.bits, 2);
    }
  }
  return true;
}

int32_t DisplayDevice::GetMode() { return mMode; }

int32_t DisplayDevice::GetModeCount() { return mDescription ? mDescription->mode_count : 0; }

int32_t DisplayDevice::GetDriverValue() { return mDescription ? mDescription->driver_value : 0; }

// --- QuarryDisplay ----------------------------------------------------------

QuarryDisplay::QuarryDisplay(RenderSystem* system, bool windowed)
    : DisplayDevice(system), mWindowed(windowed) {}

// The closing callback runs while the driver is still open; the context is destroyed later, in the
// base destructor. Recording mode 0 with the present size, depth and pages resets just the mode
// number.
QuarryDisplay::~QuarryDisplay() {
  if (mOpen) {
    if (g_library && g_library->closing) g_library->closing(this, mContext);
    QUARRY_close(1);
    QUARRY_selectdll(nullptr);
    QUARRY_recordmode(0, QUARRY_displaywidth(), QUARRY_displayheight(), QUARRY_displaydepth(),
                      QUARRY_displaypages());
  }
  mOpen = false;
}

bool QuarryDisplay::SelectDisplayWindow() {
  QuarryEntries& q = QUARRY_entries();
  return q.window && q.window(QUARRY_WINDOW_HIDDEN) != 0;
}

bool QuarryDisplay::Open() {
  // The driver name and the display-device index that start-up stored.  No
  // card-specific environment settings are made: none of our drivers reads
  // them.
  mMode = 1;
  // Each failure from here on undoes the steps before it and leaves mOpen false, so the destructor
  // does not close the driver a second time.
  if (!QUARRY_selectdll(DisplayDevice_DriverPath())) return false;
  if (!QUARRY_open(mWindowed ? 1 : 0)) {
    QUARRY_selectdll(nullptr);
    return false;
  }
  QuarryEntries& q = QUARRY_entries();
  // Comes before the mode is set, so that mode 1 applies to the chosen device; index 0 makes no
  // call.
  if (DisplayDevice_DeviceIndex() != 0) q.selectdisplay(DisplayDevice_DeviceIndex());
  if (!q.setvideomode(1, 2, QUARRY_DEPTH_SHALLOW)) {
    QUARRY_close(1);
    QUARRY_selectdll(nullptr);
    return false;
  }
  QUARRY_hookwindow();
  mDescription = QUARRY_about();
  mModes = mDescription ? mDescription->modes : nullptr;
  if (SelectDisplayWindow() && mModes && mDescription->mode_count >= 1) {
    const QuarryMode& m = mModes[1];
    QUARRY_recordmode(1, m.width, m.height, m.bits, 2);
  }
  FONT_initdefault();
  // Set before the library callbacks below, so that they find IsOpen true.
  mOpen = true;
  if (mSystem) mSystem->SetDisplay(this);
  if (g_library && g_library->opened) g_library->opened(this, mContext, 1);
  return true;
}

// The window is selected after the library's callback, so drawing starts in the hidden window
// whatever that callback selected.
void QuarryDisplay::BeginFrame() {
  DisplayDevice::BeginFrame();
  SelectDisplayWindow();
}

void QuarryDisplay::Flip() {
  QuarryEntries& q = QUARRY_entries();
  if (q.pageflip) q.pageflip();
}

// Clears whichever window is selected. The clear colour and full-display clip stay set afterwards,
// so a caller using a smaller clip must set it again.
void QuarryDisplay::Clear() {
  QuarryEntries& q = QUARRY_entries();
  if (!q.clearwindow) return;
  QUARRY_setstate(QS_CLEARCOLOUR, static_cast<quarry_value>(mClearColour));
  q.clip(0, 0, QUARRY_displaywidth(), QUARRY_displayheight());
  q.clearwindow();
}

// Gives the size last recorded for the whole module, not one kept by this device; either pointer
// may be null.
void QuarryDisplay::GetSize(float* width, float* height) {
  if (width) *width = static_cast<float>(QUARRY_displaywidth());
  if (height) *height = static_cast<float>(QUARRY_displayheight());
}

bool QuarryDisplay::SetMode(int32_t mode) { return DisplayDevice::SetMode(mode); }
