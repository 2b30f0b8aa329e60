// Shader generation and cache of the "gl" driver; see gl_shaders.h.
//
// The fragment arithmetic follows the software driver: 8-bit colours,
// texture (Arg1) combined with the current colour (Arg2) per stage, the
// alpha test on the combined alpha, then specular and fog.  Blending and
// the depth test are fixed-function state outside the shader.
#include "drivers/gl/gl_shaders.h"

#include <vector>

#include "drivers/include/quarry_driver.h"

namespace gl {

uint32_t ShaderKey::Bits() const {
  return static_cast<uint32_t>(op[0]) | static_cast<uint32_t>(op[1]) << 4 |
         static_cast<uint32_t>(texture[0]) << 8 | static_cast<uint32_t>(texture[1]) << 9 |
         static_cast<uint32_t>(colourkey) << 10 | static_cast<uint32_t>(flat) << 11 |
         static_cast<uint32_t>(specular) << 12 | static_cast<uint32_t>(fog) << 13 |
         static_cast<uint32_t>(alphatest) << 16;
}

namespace {

const char* Qualifier(const ShaderKey& key) { return key.flat ? "flat " : ""; }

// The colour a stage operation makes of texture t and current colour c
// (d: the diffuse colour).  Alpha is t.a * c.a except for "texture".
std::string Combine(int op) {
  switch (op) {
    case QOP_TEXTURE: return "t";
    case QOP_MODULATE: return "t * c";
    case QOP_ADD: return "vec4(clamp(t.rgb + c.rgb, 0.0, 1.0), t.a * c.a)";
    case QOP_MODULATE2X: return "vec4(clamp(2.0 * t.rgb * c.rgb, 0.0, 1.0), t.a * c.a)";
    case QOP_ADDSIGNED:
      return "vec4(clamp(t.rgb + c.rgb - 128.0 / 255.0, 0.0, 1.0), t.a * c.a)";
    case QOP_BLENDTEXTUREALPHA: return "vec4(mix(c.rgb, t.rgb, t.a), t.a * c.a)";
    case QOP_BLENDDIFFUSEALPHA: return "vec4(mix(c.rgb, t.rgb, d.a), t.a * c.a)";
    default: return "c";  // off, current
  }
}

}  // namespace

std::string VertexSource(const ShaderKey& key) {
  std::string q = Qualifier(key);
  std::string s =
      "#version 330 core\n"
      "layout(location = 0) in vec4 a_position;\n"
      "layout(location = 1) in vec4 a_diffuse;\n"
      "layout(location = 2) in vec4 a_specular;\n"
      "layout(location = 3) in vec2 a_uv0;\n"
      "layout(location = 4) in vec2 a_uv1;\n"
      "uniform vec2 u_size;\n"
      "uniform float u_bias;\n";
  s += q + "out vec4 v_diffuse;\n" + q + "out vec4 v_specular;\n";
  s +=
      "out vec2 v_uv0;\n"
      "out vec2 v_uv1;\n"
      "noperspective out float v_z;\n"
      "void main() {\n"
      // Pixel coordinates with y growing downward are kept as they are: row
      // 0 of a page is row 0 of its framebuffer.  Clip w = 1 / rhw gives the
      // perspective-correct attributes; z stays linear on the screen.
      "  float rhw = a_position.w;\n"
      "  float w = rhw > 0.0 && rhw < 3.0e38 ? 1.0 / rhw : 1.0;\n"
      "  vec2 ndc = a_position.xy * 2.0 / u_size - 1.0;\n"
      "  float z = a_position.z + u_bias;\n"
      "  gl_Position = vec4(ndc * w, (2.0 * z - 1.0) * w, w);\n"
      "  v_diffuse = a_diffuse;\n"
      "  v_specular = a_specular;\n"
      "  v_uv0 = a_uv0;\n"
      "  v_uv1 = a_uv1;\n"
      "  v_z = a_position.z;\n"
      "}\n";
  return s;
}

std::string FragmentSource(const ShaderKey& key) {
  std::string q = Qualifier(key);
  std::string s =
      "#version 330 core\n"
      "uniform sampler2D u_tex0;\n"
      "uniform sampler2D u_tex1;\n"
      "uniform sampler2D u_key0;\n"
      "uniform vec3 u_key;\n"
      "uniform float u_alpharef;\n"
      "uniform vec3 u_fogcolour;\n"
      "uniform vec3 u_fogrange;\n";  // start, end, density
  s += q + "in vec4 v_diffuse;\n" + q + "in vec4 v_specular;\n";
  s +=
      "in vec2 v_uv0;\n"
      "in vec2 v_uv1;\n"
      "noperspective in float v_z;\n"
      "out vec4 o_colour;\n"
      "vec4 q8(vec4 v) { return floor(v * 255.0 + 0.5) / 255.0; }\n"
      "void main() {\n"
      "  vec4 d = q8(clamp(v_diffuse, 0.0, 1.0));\n"
      "  vec4 c = d;\n"
      "  vec4 t;\n";
  for (int stage = 0; stage < 2; ++stage) {
    const int op = key.op[stage];
    if (op == QOP_OFF) continue;
    // Without a texture the stage combines a white texel.
    if (!key.texture[stage] && (op == QOP_MODULATE || op == QOP_CURRENT)) continue;
    const std::string uv = stage ? "v_uv1" : "v_uv0";
    if (key.texture[stage]) {
      if (stage == 0 && key.colourkey)
        s += "  if (all(equal(floor(texture(u_key0, v_uv0).rgb * 255.0 + 0.5), u_key))) discard;\n";
      s += "  t = texture(" + std::string(stage ? "u_tex1" : "u_tex0") + ", " + uv + ");\n";
    } else {
      s += "  t = vec4(1.0);\n";
    }
    s += "  c = q8(" + Combine(op) + ");\n";
  }
  if (key.alphatest) s += "  if (floor(c.a * 255.0 + 0.5) < u_alpharef) discard;\n";
  s += "  vec3 rgb = c.rgb;\n";
  if (key.specular) s += "  rgb = min(rgb + q8(clamp(v_specular, 0.0, 1.0)).rgb, 1.0);\n";
  if (key.fog) {
    if (key.fog == QFOG_LINEAR) {
      s += "  float f = u_fogrange.y != u_fogrange.x ? (u_fogrange.y - v_z) / (u_fogrange.y - u_fogrange.x) : 1.0;\n";
    } else {
      // gl_FragCoord.w is rhw, interpolated linearly on the screen.
      s += "  float e = u_fogrange.z * (gl_FragCoord.w != 0.0 ? 1.0 / gl_FragCoord.w : 0.0);\n";
      s += key.fog == QFOG_EXP ? "  float f = exp(-e);\n" : "  float f = exp(-(e * e));\n";
    }
    s += "  f = floor(clamp(f, 0.0, 1.0) * 255.0 + 0.5) / 255.0;\n";
    s += "  rgb = mix(u_fogcolour, rgb, f);\n";
  }
  s += "  o_colour = vec4(rgb, c.a);\n}\n";
  return s;
}

namespace {

GLuint Compile(const Api& api, GLenum type, const std::string& source, std::string* why) {
  GLuint sh = api.CreateShader(type);
  const char* text = source.c_str();
  api.ShaderSource(sh, 1, &text, nullptr);
  api.CompileShader(sh);
  GLint ok = 0;
  api.GetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    std::vector<char> log(1024, 0);
    api.GetShaderInfoLog(sh, static_cast<GLsizei>(log.size()) - 1, nullptr, log.data());
    *why = std::string(type == GL_VERTEX_SHADER ? "vertex" : "fragment") +
           " shader does not compile: " + log.data();
    api.DeleteShader(sh);
    return 0;
  }
  return sh;
}

}  // namespace

const Program* ShaderCache::Get(const Api& api, const ShaderKey& key, std::string* why) {
  const uint32_t bits = key.Bits();
  auto it = programs_.find(bits);
  if (it != programs_.end()) return it->second.id ? &it->second : nullptr;
  Program& p = programs_[bits];  // a failed key stays empty: compiled once
  GLuint vs = Compile(api, GL_VERTEX_SHADER, VertexSource(key), why);
  GLuint fs = vs ? Compile(api, GL_FRAGMENT_SHADER, FragmentSource(key), why) : 0;
  if (!vs || !fs) {
    if (vs) api.DeleteShader(vs);
    return nullptr;
  }
  GLuint prog = api.CreateProgram();
  api.AttachShader(prog, vs);
  api.AttachShader(prog, fs);
  api.BindFragDataLocation(prog, 0, "o_colour");
  api.LinkProgram(prog);
  api.DeleteShader(vs);
  api.DeleteShader(fs);
  GLint ok = 0;
  api.GetProgramiv(prog, GL_LINK_STATUS, &ok);
  if (!ok) {
    std::vector<char> log(1024, 0);
    api.GetProgramInfoLog(prog, static_cast<GLsizei>(log.size()) - 1, nullptr, log.data());
    *why = std::string("shader program does not link: ") + log.data();
    api.DeleteProgram(prog);
    return nullptr;
  }
  p.id = prog;
  api.UseProgram(prog);
  api.Uniform1i(api.GetUniformLocation(prog, "u_tex0"), kUnitStage0);
  api.Uniform1i(api.GetUniformLocation(prog, "u_tex1"), kUnitStage1);
  api.Uniform1i(api.GetUniformLocation(prog, "u_key0"), kUnitKey);
  p.size = api.GetUniformLocation(prog, "u_size");
  p.bias = api.GetUniformLocation(prog, "u_bias");
  p.key = api.GetUniformLocation(prog, "u_key");
  p.alpharef = api.GetUniformLocation(prog, "u_alpharef");
  p.fogcolour = api.GetUniformLocation(prog, "u_fogcolour");
  p.fogrange = api.GetUniformLocation(prog, "u_fogrange");
  return &p;
}

void ShaderCache::Clear(const Api& api) {
  for (auto& kv : programs_)
    if (kv.second.id) api.DeleteProgram(kv.second.id);
  programs_.clear();
}

}  // namespace gl
