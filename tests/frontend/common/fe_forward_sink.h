// A draw sink that passes every call on to another sink (`inner`, the
// display's): tests derive from it to watch what is drawn and override only
// the calls they look at.
#pragma once

#include <cstdint>

#include "frontend/common/base/fe_draw.h"

class FEForwardSink : public FEDrawSink {
 public:
  FEDrawSink* inner = nullptr;
  void SetFontScale(FEFont* f, float x, float y) override { inner->SetFontScale(f, x, y); }
  void MeasureText(FEFont* f, const char* t, float* l, float* tp, float* w, float* h) override {
    inner->MeasureText(f, t, l, tp, w, h);
  }
  void DrawQuads(const float* p, const uint32_t* c, const float* uv, int32_t n, Texture* t, bool o) override {
    inner->DrawQuads(p, c, uv, n, t, o);
  }
  void BeginTexts() override { inner->BeginTexts(); }
  void DrawText(FEFont* f, float x, float y, float d, uint32_t c, const char* t) override {
    inner->DrawText(f, x, y, d, c, t);
  }
  void EndTexts() override { inner->EndTexts(); }
  int32_t DepthFunc() override { return inner->DepthFunc(); }
  void SetDepthFunc(int32_t f) override { inner->SetDepthFunc(f); }
  bool ClearDepthWindow() override { return inner->ClearDepthWindow(); }
  void SetColourWrites(bool on) override { inner->SetColourWrites(on); }
  void ScreenSize(float* w, float* h) override { inner->ScreenSize(w, h); }
};
