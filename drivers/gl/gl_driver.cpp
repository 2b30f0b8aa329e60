// The "gl" rendering driver: the C entry points over one gl::Renderer.
// All calls come from the program's main thread.
#include "drivers/include/quarry_driver.h"
#include "drivers/gl/gl_renderer.h"

// Exports the driver's functions under plain C names and passes nearly all of them to one shared
// Renderer, which holds the state. The default visibility keeps the names findable for a loader
// even when the library is built with hidden symbols. The calls depend on each other through that
// object: quarry_init opens the OpenGL context, quarry_setvideomode creates the pages, and drawing
// has an effect only after both and until quarry_restore.
#define GL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Never destroyed: the GL library's own exit handlers may run before a
// static destructor would, and closing is the job of quarry_restore.
gl::Renderer& R() {
  // Built by whichever call first needs it, so quarry_about works before quarry_init. Later calls
  // get the same object.
  static gl::Renderer* renderer = new gl::Renderer;
  return *renderer;
}
}  // namespace

// The description belongs to the renderer and is rewritten by the next call.
GL_EXPORT const QuarryDescription* quarry_about(void) { return R().Describe(); }
GL_EXPORT int32_t quarry_clearwindow(void) { return R().ClearWindow(); }
GL_EXPORT int32_t quarry_clip(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  return R().Clip(x0, y0, x1, y1);
}
GL_EXPORT int32_t quarry_drawline(const void* a, const void* b) { return R().DrawLine(a, b); }
GL_EXPORT int32_t quarry_drawlinemesh(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawLineMesh(n, v, i);
}
GL_EXPORT int32_t quarry_drawlinestrip(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawLineStrip(n, v, i);
}
GL_EXPORT int32_t quarry_drawpoint(const void* a) { return R().DrawPoint(a); }
GL_EXPORT int32_t quarry_drawpointmesh(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawPointMesh(n, v, i);
}
GL_EXPORT int32_t quarry_drawquad(const void* a, const void* b, const void* c, const void* d) {
  return R().DrawQuad(a, b, c, d);
}
GL_EXPORT int32_t quarry_drawquadmesh(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawQuadMesh(n, v, i);
}
GL_EXPORT int32_t quarry_drawtri(const void* a, const void* b, const void* c) {
  return R().DrawTri(a, b, c);
}
GL_EXPORT int32_t quarry_drawtrifan(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawTriFan(n, v, i);
}
GL_EXPORT int32_t quarry_drawtrimesh(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawTriMesh(n, v, i);
}
GL_EXPORT int32_t quarry_drawtristrip(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawTriStrip(n, v, i);
}
// Sprites: a point sprite is drawn as its one pixel, as by "soft".
GL_EXPORT int32_t quarry_drawsprite(const void* v, quarry_value) { return R().DrawPoint(v); }
GL_EXPORT int32_t quarry_drawspritemesh(int32_t n, const void* v, const uint32_t* i) {
  return R().DrawPointMesh(n, v, i);
}
GL_EXPORT int32_t quarry_flushwindow(void) { return R().Flush(); }
GL_EXPORT int32_t quarry_init(void) { return R().Init(); }
// A fixed answer that does not create the renderer.
GL_EXPORT int32_t quarry_is(void) { return 1; }
// The record belongs to the renderer. quarry_unlockwindow compares addresses, so it needs this
// very pointer and not a copy of the record.
GL_EXPORT QuarryLock* quarry_lockwindow(void) { return R().Lock(); }
GL_EXPORT int32_t quarry_pageflip(void) { return R().PageFlip(); }
GL_EXPORT int32_t quarry_readrect(int32_t x, int32_t y, int32_t w, int32_t h, void* out) {
  return R().ReadRect(x, y, w, h, out);
}
// Restore reports no failure, hence the fixed 1. The renderer object survives without context,
// pages or textures, and quarry_init can open it again.
GL_EXPORT int32_t quarry_restore(void) {
  R().Restore();
  return 1;
}
GL_EXPORT int32_t quarry_selectdisplay(int32_t index) { return index >= 0 ? 1 : 0; }
GL_EXPORT int32_t quarry_setstate(uint32_t state, quarry_value value) {
  return R().SetState(state, value);
}
GL_EXPORT quarry_value quarry_getstate(uint32_t state) { return R().GetState(state); }
GL_EXPORT int32_t quarry_settexture(uint32_t handle) { return R().SetTexture(handle); }
GL_EXPORT int32_t quarry_setvideomode(int32_t mode, int32_t pages, int32_t depth_kind) {
  return R().SetVideoMode(mode, pages, depth_kind);
}
// Waits until the GL has drawn everything sent so far.
GL_EXPORT int32_t quarry_sync(int32_t) { return R().Sync(); }
// Returns the new texture's handle, or 0 when the request is refused.
GL_EXPORT uint32_t quarry_talloc(int32_t w, int32_t h, int32_t format, int32_t clut, int32_t mip) {
  return R().TAlloc(w, h, format, clut, mip);
}
GL_EXPORT int32_t quarry_tfree(uint32_t handle) { return R().TFree(handle); }
GL_EXPORT int32_t quarry_treset(void) { return R().TReset(); }
// The renderer ignores clut, as it offers no palette types.
GL_EXPORT int32_t quarry_tupdate(uint32_t handle, const void* texels, const void* clut) {
  return R().TUpdate(handle, texels, clut);
}
GL_EXPORT int32_t quarry_unlockwindow(QuarryLock* lock) { return R().Unlock(lock); }
GL_EXPORT int32_t quarry_window(int32_t n) { return R().SelectWindow(n); }
GL_EXPORT int32_t quarry_writerect(int32_t x, int32_t y, int32_t w, int32_t h, const void* in) {
  return R().WriteRect(x, y, w, h, in);
}
