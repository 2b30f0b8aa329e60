// The shape-sheet cache: ".fsh" sheets loaded once by file name (compared
// in lower case) and reference counted.  A sheet's shapes carry their
// places on a 2048 x 2048 area (header word 3: x in bits 0-11, y in bits
// 16-27, signed 12-bit); the area is cut into 8 x 8 pages of 256 x 256
// pixels and each page that holds a shape becomes one texture.  Each shape
// becomes an FEShape naming its page texture and its texture coordinates,
// which is what the draw list draws.
//
// Broken sheets (a shape of a type a page cannot take, two depths on one
// page, a shape crossing its page's edge, a shape outside the area) are
// fatal frontend errors (FEError).  Main thread only.
#pragma once

#include <cstdint>

class Texture;
struct Shape;

constexpr int32_t kFEShapeAreaSize = 2048;
constexpr int32_t kFEShapePageSize = 256;
constexpr int32_t kFEShapePagesAcross = kFEShapeAreaSize / kFEShapePageSize;
constexpr int32_t kFEShapeAttachmentMax = 100;

struct FEShape {
  Texture* texture = nullptr;  // the page texture (owned by the sheet)
  // The shape's edges on its page, divided by the page size.
  float uLeft = 0, uRight = 0, vTop = 0, vBottom = 0;
  int32_t width = 0, height = 0;    // pixels
  int32_t xOffset = 0, yOffset = 0;  // minus the header's centre
  char attachment[kFEShapeAttachmentMax + 1] = {};  // first 'o' text, cut to fit
  char name[5] = {};                                // directory name
};

// Starts the cache (textures marked not uploaded).  Re-runnable.
void FEShapeCache_Init();
// Releases every sheet until none is left, then forgets the cache.
void FEShapeCache_Shutdown();
// Loads the sheet (a full path) or adds a reference to it.
void FEShapeCache_Load(const char* name);
// Drops a reference; the last frees the shapes and page textures.  An
// unknown name does nothing.
void FEShapeCache_Release(const char* name);
// References on a loaded sheet (0 when it is not loaded).
int32_t FEShapeCache_References(const char* name);
// Pages (textures) of a loaded sheet (0 when it is not loaded).
int32_t FEShapeCache_PageCount(const char* name);
// 0 / null for a sheet that is not loaded or an index outside it.
int32_t FEShapeCache_GetShapeCount(const char* name);
FEShape* FEShapeCache_GetShape(const char* name, int32_t index);
// The first shape whose four-character name equals shapeName exactly.
FEShape* FEShapeCache_FindShape(const char* name, const char* shapeName);

// Gives every texture video memory before a frame draws (once until the
// next unload).  Waits while the application is inactive.
void FEShapeCache_UploadTextures();
// Drops the video-memory copies; called before textures are made or
// destroyed.  Waits while the application is inactive.
void FEShapeCache_UnloadTextures();
bool FEShapeCache_TexturesUploaded();

// A new FEShape over its own texture made from one KILN shape (a movie
// frame): u and v 0 to 1, the header's centre as the offsets (not
// negated).  Null when no texture can be made.  Free it with
// FEShape_Free, which destroys the texture.
FEShape* FEShape_FromShape(const Shape* shape, const char* textureName);
void FEShape_Free(FEShape* shape);
