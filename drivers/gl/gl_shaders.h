// Shaders of the "gl" driver: the fixed-function driver states that change
// what a pixel computes (stage operations and textures, colour key, shading,
// specular, fog formula, alpha test) form a ShaderKey; each key gets one
// generated program, compiled on first use and kept.  States that only feed
// numbers (fog range, key colour, alpha threshold, depth bias) are uniforms.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "drivers/gl/gl_api.h"

namespace gl {

struct ShaderKey {
  uint8_t op[2] = {0, 0};       // stage operation (QOP_*); QOP_OFF: stage unused
  bool texture[2] = {false, false};
  bool colourkey = false;       // stage-0 texels equal to the key are dropped
  bool flat = false;            // first-vertex colours
  bool specular = false;
  uint8_t fog = 0;              // 0 off, else QFOG_LINEAR / QFOG_EXP / QFOG_EXP2
  bool alphatest = false;

  uint32_t Bits() const;
};

// Vertex attribute locations (the vertex record is QuarryVertex2).
enum { kAttrPosition = 0, kAttrDiffuse = 1, kAttrSpecular = 2, kAttrUv0 = 3, kAttrUv1 = 4 };

// Texture units: the two stages and the stage-0 texture sampled by nearest
// texel for the colour key.
enum { kUnitStage0 = 0, kUnitStage1 = 1, kUnitKey = 2 };

struct Program {
  GLuint id = 0;
  GLint size = -1, bias = -1, key = -1, alpharef = -1, fogcolour = -1, fogrange = -1;
};

std::string VertexSource(const ShaderKey& key);
std::string FragmentSource(const ShaderKey& key);

class ShaderCache {
 public:
  // Binds nothing; returns the program of the key, compiling it on first
  // use.  Null when it does not compile (the message is in *why).
  const Program* Get(const Api& api, const ShaderKey& key, std::string* why);
  void Clear(const Api& api);
  size_t Count() const { return programs_.size(); }

 private:
  std::unordered_map<uint32_t, Program> programs_;
};

}  // namespace gl
