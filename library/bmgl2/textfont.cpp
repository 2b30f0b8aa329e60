// The 3D library's text font; see textfont.h.
#include "library/bmgl2/include/textfont.h"

#include <cmath>

#include "kiln/pc/quarry_display.h"
#include "library/bmgl2/include/camera.h"
#include "library/bmgl2/include/rendercontrol.h"
#include "library/bmgl2/include/texture.h"

namespace {

// Draws text placed in 3D by projecting its position with the camera and handing the resulting
// screen point and depth to the KILN font. Drawing needs a texture manager that is enabled and
// uploaded. The default font is set up by installing the texture font driver, and taking it down
// puts the earlier driver back. The manager pointer and the shift flag are shared by every
// TextFont.
TextureManager* g_textures = nullptr;
bool g_uvshift = false;
TextFont* g_default = nullptr;
// The font driver before the default font set the texture one; null while
// the texture driver is not ours to give back.
const FontDriverOps* g_driverBefore = nullptr;

constexpr float kHalfTexel = -0.5f;

// Material defaults: the text material's state block.
const int32_t* material_block() {
  static const StateBlock block = [] {
    StateBlock b;
    b.InitMaterial();
    return b;
  }();
  return block.v;
}

void apply_shift(FontObject* font) {
  if (!g_uvshift || !font) return;
  FONT_setstatef(font, 20, kHalfTexel);
  FONT_setstatef(font, 21, kHalfTexel);
}

}  // namespace

TextFont::TextFont(const void* data, int64_t size, TextureManager* textures) {
  g_textures = textures;
  mStages.InitTexture();
  mFont = FONT_create(data, size);
  FONT_tupdate(mFont);
  apply_shift(mFont);
}

// Takes the font object over: the destructor passes it to FONT_destroy.
TextFont::TextFont(FontObject* font) : mFont(font) { mStages.InitTexture(); }

TextFont::~TextFont() { FONT_destroy(mFont); }

void TextFont::Draw(float x, float y, const char* text) { Draw3D(x, y, mDefaultDepth, 1.0f, text); }

void TextFont::DrawAt(float x, float y, float z, const char* text) { Draw3D(x, y, z, 1.0f, text); }

void TextFont::Draw3D(float x, float y, float z, float w, const char* text) {
  TextureManager* tm = g_textures;
  if (!mFont || !tm || !tm->IsEnabled() || !tm->IsUploaded()) return;
  RenderControl* rc = RenderControl::Current();
  Camera* cam = rc && rc->mCamera ? rc->mCamera : Camera::Current();
  // Forgets both bound textures, so the Restore at the end selects none; a caller that wants its
  // own must set them again.
  tm->SetTextures(nullptr, nullptr);
  if (rc) {
    rc->SetModeStates(0);
  }
  tm->ApplyStageStates(mStages.v, 0);
  if (rc) rc->ApplyStateBlock(material_block());
  if (cam) {
    float width = 0, height = 0, left = 0, top = 0;
    cam->GetViewport(&width, &height, &left, &top, nullptr, nullptr);
    FONT_setclip(mFont, static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(width),
                 static_cast<int32_t>(height));
    cam->UpdateMatrices();
    const bool ortho = cam->Orthographic();
    const float in[4] = {x, y, ortho ? -z : z, w};
    float p[4];
    cam->Full().TransformVec4(in, p);
    float sx, sy, depth;
    if (ortho) {
      // Maps -1..1 onto the viewport: with width 640 and left 0, p[0] = 0 gives 320.
      sx = std::floor((p[0] + 1.0f) * width * 0.5f + left);
      sy = std::floor((p[1] + 1.0f) * height * 0.5f + top);
      depth = p[2];
    } else {
      // Rounds before the divide, so the result can be fractional. With width 640, left 0, p[0] =
      // 0.5 and p[2] = 2, it is 160 / 2 + 320 = 400.
      sx = std::floor(p[0] * width * 0.5f) / p[2] + width * 0.5f + left;
      sy = std::floor(p[1] * height * 0.5f) / p[2] + height * 0.5f + top;
      depth = (p[2] * cam->DepthScale() + cam->DepthOffset()) / p[2];
    }
    // Also drops text at p[2] = 0, where the divisions give infinities or NaN; a NaN depth fails
    // both comparisons.
    if (depth >= 0.0f && depth <= 1.0f && std::isfinite(sx) && std::isfinite(sy)) {
      if (depth != mLastDepth) {
        FONT_setstatef(mFont, 22, depth);
        mLastDepth = depth;
      }
      FONT_drawstring(mFont, sx, sy, text);
    }
  }
  tm->Restore();
}

void TextFont::GetExtent(const char* text, float* x, float* y, float* width, float* height) {
  FONT_extent(mFont, text, x, y, width, height);
}

void TextFont::SetColour(uint32_t argb) { FONT_setstate(mFont, 12, static_cast<int32_t>(argb)); }

void TextFont::SetScale(float xscale, float yscale) {
  FONT_setstatef(mFont, 2, xscale);
  FONT_setstatef(mFont, 3, yscale);
}

void TextFont_CreateDefault(DisplayDevice* device) {
  if (g_default) return;
  // Saved once, so a retry after a failed start does not record the texture driver as the earlier
  // one.
  if (!g_driverBefore) g_driverBefore = FONT_getdriver();
  FONT_setdriver(&FONT_dtexdriver);
  FONT_initdefault();
  // Without a device there is no test and no shift. The flag must be settled before apply_shift
  // reads it.
  UVTest* test = device ? device->TexelTest() : nullptr;
  g_uvshift = test ? test->Run() : false;
  if (!FONT_default()) return;
  g_default = new TextFont(FONT_default());
  RenderSystem* system = RenderSystem::Current();
  g_textures = system ? system->Textures() : nullptr;
  apply_shift(FONT_default());
  FONT_tupdate(FONT_default());
}

void TextFont_DestroyDefault() {
  // Fonts drawn after the display is gone go through the driver they had
  // before it, not to the texture layer it took down.
  if (g_driverBefore) FONT_setdriver(g_driverBefore);
  g_driverBefore = nullptr;
  if (!g_default) return;
  // The text font frees KILN's default font object with it; KILN forgets it.
  g_default->mFont = nullptr;
  // mFont is null by now, so the destructor does not hand the default font object to FONT_destroy.
  delete g_default;
  g_default = nullptr;
  FONT_shutdowndefault();
}

TextFont* TextFont_Default() { return g_default; }

bool TextFont_UVShift() { return g_uvshift; }
