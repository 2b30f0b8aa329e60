// The 3D layer library's part of the display devices.
#include "library/bmgl2/include/display.h"

#include "kiln/cmn/window_gfx.h"
#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/renderstate.h"
#include "library/bmgl2/include/textfont.h"
#include "library/bmgl2/include/texture.h"

namespace {

// One cache shared by all devices: opened replaces it and closing frees it.
RenderState* g_state = nullptr;

// A state block of six values through the current render context.
void apply_block(const void* block) {
  RenderControl* rc = RenderControl::Current();
  // Does nothing without a current context. The block must hold at least six int32 values.
  if (rc != nullptr && block != nullptr) rc->ApplyStateBlock(static_cast<const int32_t*>(block));
}

void* create(DisplayDevice*) {
  RenderControl* rc = new RenderControl();
  RenderControl::SetCurrent(rc);
  return rc;
}

// Clears the current context only if it is this one, so another device's context stays current.
void destroy(DisplayDevice*, void* context) {
  RenderControl* rc = static_cast<RenderControl*>(context);
  if (RenderControl::Current() == rc) RenderControl::SetCurrent(nullptr);
  delete rc;
}

void begin(void* context) { RenderControl::SetCurrent(static_cast<RenderControl*>(context)); }

void opened(DisplayDevice* device, void* context, int32_t mode) {
  RenderControl* rc = static_cast<RenderControl*>(context);
  // Frees a cache left by an earlier open, and clears the current pointer so nothing can reach the
  // deleted object.
  delete g_state;
  g_state = nullptr;
  RenderState::SetCurrent(nullptr);
  g_state = new RenderState();
  RenderState::SetCurrent(g_state);
  // Without a context the cache still exists, but no mode is configured and no default font is
  // made.
  if (rc == nullptr) return;
  rc->ConfigureForMode(mode);
  rc->ResendStateTable();
  rc->ResetModeStates();
  TextFont_CreateDefault(device);
}

// Keeps the cached values and sends them again, where opened starts from defaults. The mode is
// configured before the state table is sent.
void modechanged(DisplayDevice*, void* context, int32_t mode) {
  RenderControl* rc = static_cast<RenderControl*>(context);
  if (rc != nullptr) {
    rc->ConfigureForMode(mode);
    TEXSTAGE_reapply();
    rc->ResendStateTable();
  }
  if (g_state != nullptr) g_state->Resend();
}

// Drops the font before the cache, the reverse of the order in opened.
void closing(DisplayDevice*, void*) {
  TextFont_DestroyDefault();
  RenderState::SetCurrent(nullptr);
  delete g_state;
  g_state = nullptr;
}

// The new manager becomes current at once; freetextures is its matching release.
TextureManager* maketextures(DisplayDevice* device) {
  TextureManager* tm = new TextureManager(device);
  TextureManager::SetCurrent(tm);
  return tm;
}

void freetextures(TextureManager* tm) {
  if (TextureManager::Current() == tm) TextureManager::SetCurrent(nullptr);
  delete tm;
}

// Filled by position, so the order must follow the fields of DisplayLibrary.
const DisplayLibrary kLibrary = {create,      destroy, begin,        opened,
                                 modechanged, closing, maketextures, freetextures};

}  // namespace

// The device layer is handed a pointer to the table, which has static lifetime.
void BMGL_installdisplay() {
  DisplayDevice_SetLibrary(&kLibrary);
  GRAPH_setstateblockfn(apply_block);
}

// Undoes both hooks; existing contexts and the cache are not freed here.
void BMGL_uninstalldisplay() {
  DisplayDevice_SetLibrary(nullptr);
  GRAPH_setstateblockfn(nullptr);
}
