// The process-wide cache of the driver's texture-stage states: two stages of
// seven {state, value} pairs, in the order of a texture's StateBlock values.
// Stage-1 state numbers are the stage-0 numbers plus 0x10000.  Main thread
// only.
#pragma once

#include <cstdint>

// Sends every cached pair through its setter, stage 0's then stage 1's, per
// entry in order (after a mode change or when the render-state cache is
// rebuilt).
void TEXSTAGE_reapply();
// While on, a non-zero value of entry 3 (state 11) is sent as 3.
void TEXSTAGE_setoverride(bool on);
// While set, entries 5 and 6 (states 65, 66) are sent as state 13 of the
// same stage.
void TEXSTAGE_setfallback(bool on);
bool TEXSTAGE_fallback();
// Stores and sends the values that differ from stage's row (stage 0 or 1).
void TEXSTAGE_apply(const int32_t values[7], int stage);
// Sends the seven values of stage unconditionally, caching them.
void TEXSTAGE_resend(const int32_t values[7], int stage);
// Cached value of entry (0-6) of stage (0 or 1).
int32_t TEXSTAGE_cached(int stage, int entry);
// Puts the table and its flags back to their start values.
void TEXSTAGE_reset();

#include "library/bmgl2/include/renderstate.h"

class DisplayDevice;
struct DtexTexture;
struct Shape;
class TextureManager;

// A DTEX texture shared by reference count, with its stage states.
class Texture {
 public:
  virtual ~Texture();
  static Texture* CreateFromShape(const Shape* shape, TextureManager* manager, int32_t mip,
                                  const char* name);
  static Texture* CreateFromShapes(const Shape* shape, const Shape* palette,
                                   TextureManager* manager, int32_t mip, const char* name);
  static Texture* CreateEmpty(TextureManager* manager, int32_t mip, const char* name);
  // Shares other's DTEX texture; the copy's name is empty.
  void CopyFrom(const Texture& other);
  void Reload(const Shape* shape);
  bool Lock(int32_t* format, Shape** texels);
  void Unlock();
  void Preload();
  void SetStageStates(const StateBlock& block);
  void SetName(const char* text);
  const char* Name() const { return mName; }
  DtexTexture* Dtex() const { return mDtex; }
  int Stage() const { return (mMip >> 16) & 1; }
  int32_t Width() const { return mWidth; }
  int32_t Height() const { return mHeight; }
  int32_t Format() const { return mFormat; }
  const StateBlock& Stages() const { return mStates; }
  int32_t RefCount() const { return mRefs ? *mRefs : 0; }

 protected:
  Texture() = default;
  void Release();
  TextureManager* mManager = nullptr;
  DtexTexture* mDtex = nullptr;
  int32_t mWidth = 0, mHeight = 0;
  int32_t mFormat = -1, mClutFormat = -1;
  int32_t mMip = 0;
  int32_t* mRefs = nullptr;
  char mName[20] = {};
  StateBlock mStates;
};

// Binds up to two textures and sends their stage states.  One per display.
class TextureManager {
 public:
  explicit TextureManager(DisplayDevice* device);
  virtual ~TextureManager();
  virtual Texture* CreateFromShapes(const Shape* shape, const Shape* palette, int32_t mip,
                                    const char* name);
  virtual Texture* CreateFromShape(const Shape* shape, int32_t mip, const char* name);
  void DestroyTexture(Texture* texture);
  void Upload();
  void Unload();
  void SetEnabled(bool on);
  bool IsEnabled() const;
  bool IsUploaded() const;
  void SetTextures(Texture* t0, Texture* t1);
  void ApplyStageStates(const int32_t values[7], int stage);
  void Restore();
  Texture* Bound(int stage) const { return stage ? mStage1 : mStage0; }
  // The next default name number ("tex%d").
  int32_t NextName() { return mNames++; }

  static TextureManager* Current();
  static void SetCurrent(TextureManager* manager);

 private:
  DisplayDevice* mDevice;
  Texture* mStage0 = nullptr;
  Texture* mStage1 = nullptr;
  int32_t mNames = 0;
};

// Process-wide switches: management on (start: on) and uploaded (start: off).
void TEXMGR_reset();
