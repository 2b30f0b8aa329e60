// Test support: a draw-list sink that records what a flush hands it, with
// fake fonts whose letters are 8 x 12 pixels at scale 1 (left bearing 1),
// and a fixture that installs it around each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/common/base/fe_draw.h"
#include "tests/common/error_capture.h"

namespace fe_draw_test {

struct RecordedQuad {
  float xyzw[4][4];
  uint32_t colours[4];
  float uv[4][2];
};

struct RecordedText {
  const FEFont* font;
  float x, y, depth;
  uint32_t colour;
  std::string text;
  float xScale, yScale;  // the font's scale when it was drawn
};

// One run of a flush: quads of one texture, or texts.
struct RecordedRun {
  bool text = false;
  Texture* texture = nullptr;
  bool opaque = false;
  bool colourWrites = true;  // the colour-write switch while the run drew
  int32_t depthFunc = 0;     // the depth compare while the run drew
  std::vector<RecordedQuad> quads;
  std::vector<RecordedText> texts;
};

class Recorder : public FEDrawSink {
 public:
  static constexpr float kLetterWidth = 8, kLetterHeight = 12, kLeftBearing = 1;

  void SetFontScale(FEFont* font, float x, float y) override { scale[font] = {x, y}; }
  void MeasureText(FEFont* font, const char* text, float* left, float* top, float* width,
                   float* height) override {
    const auto s = Scale(font);
    *left = kLeftBearing * s.first;
    *top = 0;
    const auto w = letterWidth.find(font);
    *width = (w == letterWidth.end() ? kLetterWidth : w->second) * s.first * static_cast<float>(std::string(text).size());
    *height = kLetterHeight * s.second;
  }
  void DrawQuads(const float* xyzw, const uint32_t* colours, const float* uv, int32_t n, Texture* texture,
                 bool opaque) override {
    RecordedRun run;
    run.texture = texture;
    run.opaque = opaque;
    run.colourWrites = colourWrites;
    run.depthFunc = depthFunc;
    for (int32_t q = 0; q < n; ++q) {
      RecordedQuad r;
      for (int v = 0; v < 4; ++v) {
        for (int k = 0; k < 4; ++k) r.xyzw[v][k] = xyzw[(4 * q + v) * 4 + k];
        r.colours[v] = colours[4 * q + v];
        r.uv[v][0] = uv[(4 * q + v) * 2];
        r.uv[v][1] = uv[(4 * q + v) * 2 + 1];
      }
      run.quads.push_back(r);
    }
    runs.push_back(run);
  }
  void BeginTexts() override {
    RecordedRun run;
    run.text = true;
    run.depthFunc = depthFunc;
    runs.push_back(run);
    inTexts = true;
  }
  void DrawText(FEFont* font, float x, float y, float depth, uint32_t colour, const char* text) override {
    EXPECT_TRUE(inTexts);
    const auto s = Scale(font);
    runs.back().texts.push_back(RecordedText{font, x, y, depth, colour, text, s.first, s.second});
  }
  void EndTexts() override { inTexts = false; }
  int32_t DepthFunc() override { return depthFunc; }
  void SetDepthFunc(int32_t f) override {
    depthFunc = f;
    depthFuncs.push_back(f);
  }
  bool ClearDepthWindow() override {
    ++depthClears;
    return hasDepthWindow;
  }
  void SetColourWrites(bool on) override {
    colourWrites = on;
    colourWriteChanges.push_back(on);
  }
  void ScreenSize(float* w, float* h) override {
    *w = 640;
    *h = 480;
  }

  std::pair<float, float> Scale(FEFont* font) const {
    auto it = scale.find(font);
    return it == scale.end() ? std::pair<float, float>{1.0f, 1.0f} : it->second;
  }
  // All quads of all runs, in draw order.
  std::vector<RecordedQuad> Quads() const {
    std::vector<RecordedQuad> out;
    for (const RecordedRun& r : runs) out.insert(out.end(), r.quads.begin(), r.quads.end());
    return out;
  }
  std::vector<RecordedText> Texts() const {
    std::vector<RecordedText> out;
    for (const RecordedRun& r : runs) out.insert(out.end(), r.texts.begin(), r.texts.end());
    return out;
  }

  std::vector<RecordedRun> runs;
  std::map<const FEFont*, std::pair<float, float>> scale;
  // A font's letter width at scale 1 (kLetterWidth when not set).
  std::map<const FEFont*, float> letterWidth;
  int32_t depthFunc = kFEDepthDefault;
  std::vector<int32_t> depthFuncs;
  int32_t depthClears = 0;
  bool hasDepthWindow = true;
  bool colourWrites = true;
  std::vector<bool> colourWriteChanges;
  bool inTexts = false;
};

// Fake handles: addresses in one block, so their order is known.  They are
// never dereferenced by the recorder.
struct Handles {
  alignas(16) unsigned char block[16 * 8];
  Texture* texture(int i) { return reinterpret_cast<Texture*>(block + 16 * i); }
  FEFont* font(int i) { return reinterpret_cast<FEFont*>(block + 16 * i); }
};

class DrawListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FEDraw_Init();
    FEDraw_SetSink(&rec_);
    testing_support::clear_warnings();
    testing_support::clear_errors();
  }
  void TearDown() override {
    FEDraw_SetSink(nullptr);
    FEDraw_Shutdown();
  }
  Recorder rec_;
  Handles h_;
};

}  // namespace fe_draw_test
