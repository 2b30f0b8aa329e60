// The OpenGL 3.3 core entry points the "gl" driver calls, loaded at run time
// through the context's proc-address function so that the driver links to
// no GL library: a machine without one gets a clear message at init, not a
// refused driver.
#pragma once

#include <GL/glcorearb.h>

namespace gl {

// Keeps the OpenGL functions the driver needs in one list and expands it twice: into a struct of
// typed pointers and into the code that fills it, so the two cannot drift apart. Each entry pairs
// a pointer type from glcorearb.h with a function name that lacks its gl prefix, which is added
// for the lookup. The caller makes a context current, hands LoadApi a lookup function, and then
// calls through the struct. The pointers can be relied on as a whole only after LoadApi returned
// true. Adding an entry makes it a requirement, since one missing function fails the load.
#define GL_API_LIST(X)                                                                        \
  X(PFNGLGETSTRINGPROC, GetString)                                                            \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                        \
  X(PFNGLGETERRORPROC, GetError)                                                              \
  X(PFNGLENABLEPROC, Enable)                                                                  \
  X(PFNGLDISABLEPROC, Disable)                                                                \
  X(PFNGLVIEWPORTPROC, Viewport)                                                              \
  X(PFNGLSCISSORPROC, Scissor)                                                                \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                                          \
  X(PFNGLCLEARDEPTHPROC, ClearDepth)                                                          \
  X(PFNGLCLEARPROC, Clear)                                                                    \
  X(PFNGLCOLORMASKPROC, ColorMask)                                                            \
  X(PFNGLDEPTHMASKPROC, DepthMask)                                                            \
  X(PFNGLDEPTHFUNCPROC, DepthFunc)                                                            \
  X(PFNGLBLENDFUNCPROC, BlendFunc)                                                            \
  X(PFNGLCULLFACEPROC, CullFace)                                                              \
  X(PFNGLFRONTFACEPROC, FrontFace)                                                            \
  X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                                                \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                        \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                                          \
  X(PFNGLFINISHPROC, Finish)                                                                  \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                                        \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                  \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                                        \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                    \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                          \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                    \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                    \
  X(PFNGLGENSAMPLERSPROC, GenSamplers)                                                        \
  X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                                                  \
  X(PFNGLBINDSAMPLERPROC, BindSampler)                                                        \
  X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)                                            \
  X(PFNGLSAMPLERPARAMETERFPROC, SamplerParameterf)                                            \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                          \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                      \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                  \
  X(PFNGLBLITFRAMEBUFFERPROC, BlitFramebuffer)                                                \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                                          \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                    \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                                          \
  X(PFNGLBUFFERDATAPROC, BufferData)                                                          \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                          \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                        \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                          \
  X(PFNGLCREATESHADERPROC, CreateShader)                                                      \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                                      \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                      \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                                    \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                        \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                              \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                    \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                    \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                                      \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                          \
  X(PFNGLBINDFRAGDATALOCATIONPROC, BindFragDataLocation)                                      \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                        \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                      \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                            \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                                          \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                          \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                            \
  X(PFNGLUNIFORM1FPROC, Uniform1f)                                                            \
  X(PFNGLUNIFORM2FPROC, Uniform2f)                                                            \
  X(PFNGLUNIFORM3FPROC, Uniform3f)                                                            \
  X(PFNGLUNIFORM4FPROC, Uniform4f)

// A plain struct, so assigning Api{} puts every pointer back to null; Context::Close does this
// once the context is gone. A call through a member before LoadApi has filled it is a call through
// a null pointer.
struct Api {
// Turns the pair (PFNGLCLEARPROC, Clear) into the member "PFNGLCLEARPROC Clear = nullptr;". The
// initialiser matters when loading stops half way: the members not reached then hold null and not
// garbage. The helper is undefined right after use, so that its name does not leak into the files
// that include this header.
#define GL_API_MEMBER(type, name) type name = nullptr;
  // The members appear in list order, which is also the order of the lookups in LoadApi.
  GL_API_LIST(GL_API_MEMBER)
#undef GL_API_MEMBER
};

// Fills *api through getproc; on a missing entry names it in *missing and
// answers false.
using GetProc = void* (*)(const char* name);
// Stops at the first null answer, so later members keep the value they had, and leaves *missing
// alone on success. The name stored there is a string literal: it outlives the call and must not
// be freed. getproc must not be null. A non-null address does not prove support, since lookups
// such as eglGetProcAddress may return one for a function the context lacks; the version test in
// Context::LoadAndCheck is therefore still needed.
inline bool LoadApi(GetProc getproc, Api* api, const char** missing) {
// The name is turned into a string and joined to "gl" at compile time: for Clear the lookup asks
// for "glClear" and the answer goes to api->Clear. The body uses getproc, api and missing by name
// and contains a return, so it fits only in a function that has them and returns bool. The cast
// from void* to a function pointer is one that POSIX systems support.
#define GL_API_LOAD(type, name)                                      \
  api->name = reinterpret_cast<type>(getproc("gl" #name));           \
  if (!api->name) {                                                  \
    *missing = "gl" #name;                                           \
    return false;                                                    \
  }
  // Becomes one lookup, test and early return per entry. If GetString and GetIntegerv are found
  // but GetError is not, *missing is "glGetError" and Enable is not looked up.
  GL_API_LIST(GL_API_LOAD)
#undef GL_API_LOAD
  return true;
}

}  // namespace gl
