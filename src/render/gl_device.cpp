/*
 * Implements the renderer interface on an OpenGL 3.3 core context. TGLRenderer::Open loads the
 * entry points, makes an offscreen back buffer or sets the swap interval, and builds one vertex
 * array, one streaming buffer and three built-in programs; every later call is gated by CanDraw.
 * TGLTexture and TGLShader own GL names and reach back into the renderer's cache of bound state. A
 * texture freed off the drawing thread queues its names, and the next scene deletes them. Pixels
 * come back either at once or through a fenced ring of pack buffers, and TGLDrawDevice and
 * TGLEngine describe the context and create renderers.
 */
#include "render/gl_device.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/gl_context.h"

namespace kel {

namespace {

// The entry points the renderer uses, looked up through the context.
#define KEL_GL_FUNCTIONS(X)                                                                   \
  X(PFNGLGETSTRINGPROC, GetString)                                                            \
  X(PFNGLGETINTEGERVPROC, GetIntegerv)                                                        \
  X(PFNGLGETERRORPROC, GetError)                                                              \
  X(PFNGLGENTEXTURESPROC, GenTextures)                                                        \
  X(PFNGLDELETETEXTURESPROC, DeleteTextures)                                                  \
  X(PFNGLBINDTEXTUREPROC, BindTexture)                                                        \
  X(PFNGLTEXIMAGE2DPROC, TexImage2D)                                                          \
  X(PFNGLTEXSUBIMAGE2DPROC, TexSubImage2D)                                                    \
  X(PFNGLTEXPARAMETERIPROC, TexParameteri)                                                    \
  X(PFNGLTEXPARAMETERIVPROC, TexParameteriv)                                                  \
  X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                                                    \
  X(PFNGLPIXELSTOREIPROC, PixelStorei)                                                        \
  X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                                                \
  X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)                                          \
  X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                                                \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, FramebufferTexture2D)                                      \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)                                  \
  X(PFNGLVIEWPORTPROC, Viewport)                                                              \
  X(PFNGLSCISSORPROC, Scissor)                                                                \
  X(PFNGLCLEARCOLORPROC, ClearColor)                                                          \
  X(PFNGLCLEARPROC, Clear)                                                                    \
  X(PFNGLENABLEPROC, Enable)                                                                  \
  X(PFNGLDISABLEPROC, Disable)                                                                \
  X(PFNGLBLENDFUNCSEPARATEPROC, BlendFuncSeparate)                                            \
  X(PFNGLBLENDEQUATIONPROC, BlendEquation)                                                    \
  X(PFNGLCREATESHADERPROC, CreateShader)                                                      \
  X(PFNGLSHADERSOURCEPROC, ShaderSource)                                                      \
  X(PFNGLCOMPILESHADERPROC, CompileShader)                                                    \
  X(PFNGLGETSHADERIVPROC, GetShaderiv)                                                        \
  X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)                                              \
  X(PFNGLDELETESHADERPROC, DeleteShader)                                                      \
  X(PFNGLCREATEPROGRAMPROC, CreateProgram)                                                    \
  X(PFNGLATTACHSHADERPROC, AttachShader)                                                      \
  X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)                                          \
  X(PFNGLLINKPROGRAMPROC, LinkProgram)                                                        \
  X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                                                      \
  X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)                                            \
  X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                                                    \
  X(PFNGLUSEPROGRAMPROC, UseProgram)                                                          \
  X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)                                          \
  X(PFNGLUNIFORM1IPROC, Uniform1i)                                                            \
  X(PFNGLUNIFORM4FVPROC, Uniform4fv)                                                          \
  X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)                                              \
  X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                                                \
  X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)                                          \
  X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                                                \
  X(PFNGLGENBUFFERSPROC, GenBuffers)                                                          \
  X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                                                    \
  X(PFNGLBINDBUFFERPROC, BindBuffer)                                                          \
  X(PFNGLBUFFERDATAPROC, BufferData)                                                          \
  X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)                                        \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray)                                \
  X(PFNGLDRAWARRAYSPROC, DrawArrays)                                                          \
  X(PFNGLREADPIXELSPROC, ReadPixels)                                                          \
  X(PFNGLMAPBUFFERRANGEPROC, MapBufferRange)                                                  \
  X(PFNGLUNMAPBUFFERPROC, UnmapBuffer)                                                        \
  X(PFNGLFENCESYNCPROC, FenceSync)                                                            \
  X(PFNGLCLIENTWAITSYNCPROC, ClientWaitSync)                                                  \
  X(PFNGLDELETESYNCPROC, DeleteSync)                                                          \
  X(PFNGLFLUSHPROC, Flush)                                                                    \
  X(PFNGLFINISHPROC, Finish)                                                                  \
  X(PFNGLGENQUERIESPROC, GenQueries)                                                          \
  X(PFNGLDELETEQUERIESPROC, DeleteQueries)                                                    \
  X(PFNGLBEGINQUERYPROC, BeginQuery)                                                          \
  X(PFNGLENDQUERYPROC, EndQuery)                                                              \
  X(PFNGLGETQUERYOBJECTUI64VPROC, GetQueryObjectui64v)

// Holds one pointer per entry of the list, all nullptr until Load. Load tries every lookup, even
// after one fails, so the log names each missing entry point; it returns false if any are missing.
struct TGLFunctions {
#define KEL_GL_FIELD(type, name) type name = nullptr;
  KEL_GL_FUNCTIONS(KEL_GL_FIELD)
#undef KEL_GL_FIELD

  bool Load(const TGLContext &context) {
    bool ok = true;
// The short name is stringised and prefixed, so the GetString entry is looked up as "glGetString".
#define KEL_GL_LOAD(type, name)                                                               \
  name = reinterpret_cast<type>(context.GetProcAddress("gl" #name));                          \
  if (!name) {                                                                                \
    KelLog("GL entry point missing: gl" #name);                                               \
    ok = false;                                                                               \
  }
    KEL_GL_FUNCTIONS(KEL_GL_LOAD)
#undef KEL_GL_LOAD
    return ok;
  }
};

// The one vertex stage shared by every program. Locations 0 to 2 match the layout that Open
// records: position, the colour normalised to 0..1, and four floats starting at U0, whose xy feed
// stage 0 and whose zw feed stage 1.
const char *kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec4 aColor;
layout(location = 2) in vec4 aTex;
uniform mat4 uProj;
out vec4 vColor;
out vec2 vTex0;
out vec2 vTex1;
void main() {
  gl_Position = uProj * vec4(aPos, 1.0);
  vColor = aColor;
  vTex0 = aTex.xy;
  vTex1 = aTex.zw;
}
)";

// The built-in shaders: vertex colour, one texture, two textures modulated.
const char *kBuiltinPrefix = R"(#version 330 core
in vec4 vColor;
in vec2 vTex0;
in vec2 vTex1;
uniform sampler2D s0;
uniform sampler2D s1;
out vec4 fragColor;
)";
// Each body is appended to kBuiltinPrefix in Open. DrawTriangles picks one of them by which
// texture stages are bound when the caller has set no shader.
const char *kColorBody = "void main() { fragColor = vColor; }\n";
const char *kTextureBody = "void main() { fragColor = texture(s0, vTex0) * vColor; }\n";
// Two layers: the premultiplied content of a render target (s1) seen through a mask (s0,
// straight alpha) whose colour tints it; the result is premultiplied.
const char *kTwoLayerBody = R"(void main() {
  vec4 m = texture(s0, vTex0) * vColor;
  vec4 content = texture(s1, vTex1);
  fragColor = vec4(content.rgb * m.rgb * m.a, content.a * m.a);
}
)";

class TGLRenderer;

// Owns a texture name and, for render-target kinds, a framebuffer with that texture attached; a
// name of 0 was never made and is not deleted.
class TGLTexture : public T3DTexture {
public:
  TGLTexture(TGLRenderer &renderer, TTextureKind kind, int w, int h)
      : T3DTexture(kind, w, h), fRenderer(renderer) {}
  ~TGLTexture() override;
  void Upload(const uint8_t *pixels, size_t stride, int x, int y, int w, int h) override;

  TGLRenderer &fRenderer;
  GLuint fTexture = 0;
  GLuint fFramebuffer = 0;
  int fFilter = -1; // the filter last set on the texture
};

// Owns a linked program. fProj and fConstants are the locations of "uProj" and "c", and they stay
// -1 when the program has no such uniform; DrawTriangles then skips the constants upload.
class TGLShader : public T3DShader {
public:
  TGLShader(TGLRenderer &renderer, GLuint program) : fRenderer(renderer), fProgram(program) {}
  ~TGLShader() override;
  TGLRenderer &fRenderer;
  GLuint fProgram;
  GLint fProj = -1, fConstants = -1;
};

// Keeps a CPU-side copy of the bound target, the stages, the viewport, the clip, the blend and the
// constants, so that calls made while the renderer is closed only record their values, and so that
// later calls can restore GL state from these copies.
class TGLRenderer : public T3DRenderer {
public:
  TGLRenderer(TDrawDevice &device, const TDisplayMode &mode, int syncMode)
      : fDevice(device), fContext(*device.Context), fMode(mode), fSyncMode(syncMode) {}
  ~TGLRenderer() override;

  bool Open();

  bool BeginScene() override;
  // Offscreen, the frame's commands go to the driver now: a software driver draws only once
  // they are flushed, and the caller's next work (reading an earlier frame back) then
  // overlaps the drawing. A window flushes at Present.
  void EndScene() override {
    if (CanDraw() && fContext.IsOffscreen()) gl.Flush();
  }
  bool Present() override;
  std::optional<uint32_t> PlainBackBuffer() const override { return fPlainBack; }
  void SetRenderTarget(T3DTexture *target) override;
  void SetViewport(const TRect &rect) override;
  // The clip only shapes the scissor, which SetViewport computes again, so reapplying the current
  // viewport is enough.
  void SetClipRect(const TRect &rect) override {
    fClip = rect;
    if (fOpen) SetViewport(fViewport);
  }
  void SetProjection(const TProjection &projection) override;
  void Clear(uint32_t color) override;
  std::unique_ptr<T3DTexture> CreateTexture(TTextureKind kind, int width, int height) override;
  std::unique_ptr<T3DShader> CreateShader(const std::string &name, const std::string &source) override;
  void SetTexture(int stage, T3DTexture *texture, bool smooth) override;
  void SetShader(T3DShader *shader) override { fShader = static_cast<TGLShader *>(shader); }
  void SetShaderConstants(int start, const float *values, int count) override;
  void SetBlend(TBlendMode mode) override;
  void DrawTriangles(const TVertex3D *vertices, int count) override;
  void BeginStats() override;
  TRenderStats EndStats() override;
  bool ReadPixels(const TRect &rect, TPixelBuffer &out) override;
  bool QueueReadPixels(const TRect &rect) override;
  bool UseReadPixels(const TPixelVisitor &use) override;
  int QueuedReads() const override { return fReadCount; }
  bool IsLost() const override { return fLost; }
  bool CanDraw() const override { return fOpen && !fLost; }
  int MaxTextureSize() const override { return fMaxTextureSize; }
  // Nothing in this class clears fLost, so once it is set CanDraw stays false for the rest of this
  // renderer's life.
  void SimulateDeviceLoss() override {
    KelLog("T3DRenderer9: DEVICE LOST!");
    fLost = true;
  }

  double GlslVersion() const { return fGlslVersion; }

  // The context is current on one thread only: objects freed on another thread (a slide
  // loader letting go of its pictures) are deleted by the drawing thread at its next scene.
  bool OnDrawingThread() const { return fOwner == std::this_thread::get_id(); }
  // Called from any thread, hence the lock; names of 0 are not queued.
  void Bury(GLuint texture, GLuint framebuffer) {
    std::lock_guard lock(fGraveLock);
    if (texture) fDeadTextures.push_back(texture);
    if (framebuffer) fDeadFramebuffers.push_back(framebuffer);
  }
  // Needs the context current on the drawing thread. Framebuffers are deleted before the textures
  // that were attached to them.
  void EmptyGrave() {
    std::lock_guard lock(fGraveLock);
    if (!fDeadFramebuffers.empty())
      gl.DeleteFramebuffers(static_cast<GLsizei>(fDeadFramebuffers.size()), fDeadFramebuffers.data());
    if (!fDeadTextures.empty()) gl.DeleteTextures(static_cast<GLsizei>(fDeadTextures.size()), fDeadTextures.data());
    fDeadFramebuffers.clear();
    fDeadTextures.clear();
  }
  // From here on, textures destroyed on this thread delete their names directly; those destroyed
  // elsewhere are buried. Open, each BeginScene and the destructor call it.
  void TakeContext() {
    fOwner = std::this_thread::get_id();
    EmptyGrave();
  }

  TGLFunctions gl;

private:
  friend class TGLTexture;
  std::unique_ptr<TGLShader> Link(const std::string &name, const std::string &fragment);
  void ApplyTarget();
  void UploadProjection(TGLShader &shader);
  // Only the window's default framebuffer counts rows from the bottom, so only this case flips y
  // in the viewport, the scissor, the projection and read-back.
  bool DrawsToWindow() const { return !fTarget && !fContext.IsOffscreen(); }

  TDrawDevice &fDevice;
  TGLContext &fContext;
  TDisplayMode fMode;
  int fSyncMode;
  bool fOpen = false;
  bool fLost = false;
  int fMaxTextureSize = 0;
  double fGlslVersion = 0;
  int fWidth = 0, fHeight = 0;
  // The back buffer of an offscreen context.
  GLuint fBackTexture = 0, fBackFramebuffer = 0;
  // One vertex array holds the attribute layout, and one buffer is refilled by every draw.
  GLuint fVertexArray = 0, fVertexBuffer = 0;
  std::unique_ptr<TGLShader> fColorShader, fTextureShader, fTwoLayerShader;
  // nullptr selects a built-in program at each draw.
  TGLShader *fShader = nullptr;
  TGLTexture *fTarget = nullptr;
  // What units 0 to 2 hold, as last set. It decides the built-in program, and the TGLTexture
  // destructor clears entries that point at itself so none dangle.
  TGLTexture *fStages[3] = {};
  TRect fViewport;
  TRect fClip;
  TProjection fProjection;
  // Eight vec4 registers kept on the CPU and uploaded at every draw, so they survive program
  // switches.
  float fConstants[8][4] = {};
  TBlendMode fBlend = TBlendMode::Normal;
  std::optional<uint32_t> fPlainBack; // see PlainBackBuffer
  // Starts at the clock's epoch, so the first Present sees a huge gap and waits only the minimum.
  std::chrono::steady_clock::time_point fLastPresent{};
  // The read-back ring: pixel-pack buffers filled by the driver behind a fence.
  struct TReadSlot {
    GLuint Buffer = 0;
    GLsizeiptr Capacity = 0;
    // nullptr while the slot holds no pending read.
    GLsync Fence = nullptr;
    int Width = 0, Height = 0;
    bool BottomUp = false; // read from the window: rows come bottom first
  };
  void DropReads();
  // fReadFirst is the oldest pending slot and fReadCount the number pending; a new read goes to
  // (fReadFirst + fReadCount) % kReadRing.
  TReadSlot fReads[kReadRing];
  int fReadFirst = 0, fReadCount = 0;
  std::thread::id fOwner;
  std::mutex fGraveLock;
  std::vector<GLuint> fDeadTextures, fDeadFramebuffers;
  // Made on first use in BeginStats and then reused.
  GLuint fSamplesQuery = 0;
  bool fQueryRunning = false;
};

// Can run on any thread, so it takes DeviceMutex. Stage entries are cleared in every case. Off the
// drawing thread no GL call may be made, so the texture only forgets being the target and buries
// its names. On the drawing thread the target first falls back to the back buffer, and then the
// names are deleted.
TGLTexture::~TGLTexture() {
  std::lock_guard lock(DeviceMutex());
  for (auto &s : fRenderer.fStages)
    if (s == this) s = nullptr;
  if (!fRenderer.OnDrawingThread()) {
    if (fRenderer.fTarget == this) fRenderer.fTarget = nullptr;
    fRenderer.Bury(fTexture, fFramebuffer);
    return;
  }
  if (fRenderer.fTarget == this) fRenderer.SetRenderTarget(nullptr);
  if (fFramebuffer) fRenderer.gl.DeleteFramebuffers(1, &fFramebuffer);
  if (fTexture) fRenderer.gl.DeleteTextures(1, &fTexture);
}

// Binds unit 0 and records that in fStages[0], so the cache matches GL. The row length is in
// pixels: a stride of 1024 bytes is 256 pixels for BGRA, or 1024 for a single channel. It is reset
// to 0 afterwards so later transfers are unaffected.
void TGLTexture::Upload(const uint8_t *pixels, size_t stride, int x, int y, int w, int h) {
  auto &gl = fRenderer.gl;
  const bool single = IsSingleChannelKind(fKind);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, fTexture);
  fRenderer.fStages[0] = this;
  gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / (single ? 1 : 4)));
  gl.TexSubImage2D(GL_TEXTURE_2D, 0, x, y, w, h, single ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

TGLShader::~TGLShader() {
  if (fProgram) fRenderer.gl.DeleteProgram(fProgram);
}

// Makes the context current and takes it, so buried names are deleted and the deletions below
// reach this context. Finish returns only when every issued command has completed.
TGLRenderer::~TGLRenderer() {
  if (!fOpen) return;
  fContext.MakeCurrent();
  TakeContext();
  fColorShader.reset();
  fTextureShader.reset();
  fTwoLayerShader.reset();
  DropReads();
  for (auto &slot : fReads)
    if (slot.Buffer) gl.DeleteBuffers(1, &slot.Buffer);
  if (fBackFramebuffer) gl.DeleteFramebuffers(1, &fBackFramebuffer);
  if (fBackTexture) gl.DeleteTextures(1, &fBackTexture);
  if (fVertexBuffer) gl.DeleteBuffers(1, &fVertexBuffer);
  if (fVertexArray) gl.DeleteVertexArrays(1, &fVertexArray);
  if (fQueryRunning) gl.EndQuery(GL_SAMPLES_PASSED);
  if (fSamplesQuery) gl.DeleteQueries(1, &fSamplesQuery);
  gl.Finish();
}

// The order matters: entry points can only be loaded with the context current, and the size check
// needs the limit queried just before. fOpen becomes true only when no GL error was raised, and
// SetRenderTarget and SetViewport are called after it because they only record their values while
// the renderer is not open.
bool TGLRenderer::Open() {
  if (!fContext.MakeCurrent()) return false;
  if (!gl.Load(fContext)) return false;
  TakeContext();
  const char *glsl = reinterpret_cast<const char *>(gl.GetString(GL_SHADING_LANGUAGE_VERSION));
  // A version string such as "4.60" gives 4.6; no string gives 0.
  fGlslVersion = glsl ? std::atof(glsl) : 0;
  gl.GetIntegerv(GL_MAX_TEXTURE_SIZE, &fMaxTextureSize);
  const char *rendererName = reinterpret_cast<const char *>(gl.GetString(GL_RENDERER));
  KelLog("GL renderer: ", rendererName ? rendererName : "?", ", GLSL ", fGlslVersion,
         ", max texture ", fMaxTextureSize);
  fWidth = fDevice.Bounds.Width();
  fHeight = fDevice.Bounds.Height();
  // The offscreen back buffer is a texture, so a side above the texture limit fails: with a limit
  // of 4096, a device 8192 pixels wide cannot open.
  if (fWidth <= 0 || fHeight <= 0 || fWidth > fMaxTextureSize || fHeight > fMaxTextureSize) {
    KelLog("GL renderer: bad device size ", fWidth, " x ", fHeight);
    return false;
  }
  if (fContext.IsOffscreen()) {
    gl.GenTextures(1, &fBackTexture);
    gl.BindTexture(GL_TEXTURE_2D, fBackTexture);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fWidth, fHeight, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    gl.GenFramebuffers(1, &fBackFramebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fBackFramebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fBackTexture, 0);
    if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
      KelLog("GL renderer: no back buffer");
      return false;
    }
  } else {
    // 0 → the default interval, 1 → immediate, 2 → one retrace per frame.
    fContext.SetSwapInterval(fSyncMode == 1 ? 0 : 1);
  }
  gl.GenVertexArrays(1, &fVertexArray);
  gl.BindVertexArray(fVertexArray);
  gl.GenBuffers(1, &fVertexBuffer);
  gl.BindBuffer(GL_ARRAY_BUFFER, fVertexBuffer);
  // The layout is recorded in the bound vertex array against fVertexBuffer, with every attribute
  // interleaved at a stride of one TVertex3D. Size GL_BGRA on attribute 1 takes the colour bytes
  // stored B, G, R, A and gives (r, g, b, a).
  gl.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TVertex3D), nullptr);
  gl.VertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex3D),
                         reinterpret_cast<void *>(offsetof(TVertex3D, Color)));
  gl.VertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(TVertex3D),
                         reinterpret_cast<void *>(offsetof(TVertex3D, U0)));
  for (GLuint i = 0; i < 3; ++i) gl.EnableVertexAttribArray(i);
  fColorShader = Link("color", std::string(kBuiltinPrefix) + kColorBody);
  fTextureShader = Link("texture", std::string(kBuiltinPrefix) + kTextureBody);
  fTwoLayerShader = Link("two_layer", std::string(kBuiltinPrefix) + kTwoLayerBody);
  // Link has already logged why a program failed; any failure fails Open.
  if (!fColorShader || !fTextureShader || !fTwoLayerShader) return false;
  gl.Disable(GL_DEPTH_TEST);
  gl.Disable(GL_CULL_FACE);
  gl.Enable(GL_BLEND);
  // Scissoring stays on, and SetViewport always sets a scissor, which without a clip is the
  // viewport itself.
  gl.Enable(GL_SCISSOR_TEST);
  SetBlend(TBlendMode::Normal);
  fOpen = gl.GetError() == GL_NO_ERROR;
  SetRenderTarget(nullptr);
  SetViewport({0, 0, fWidth, fHeight});
  return fOpen;
}

// Compiles the shared vertex stage with the given fragment stage, logging up to 1023 characters of
// the info log on failure and deleting whatever was made. The stages are deleted once the program
// is linked, because the program keeps them. Samplers s0, s1 and s2 are tied to units 0, 1 and 2
// once here, which needs the program in use, so the program is left current.
std::unique_ptr<TGLShader> TGLRenderer::Link(const std::string &name, const std::string &fragment) {
  auto compile = [&](GLenum type, const char *src) -> GLuint {
    GLuint s = gl.CreateShader(type);
    gl.ShaderSource(s, 1, &src, nullptr);
    gl.CompileShader(s);
    GLint ok = 0;
    gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
      char info[1024] = {};
      gl.GetShaderInfoLog(s, sizeof info - 1, nullptr, info);
      KelLog("Shader ", name, " does not compile: ", info);
      gl.DeleteShader(s);
      return 0;
    }
    return s;
  };
  GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fs = compile(GL_FRAGMENT_SHADER, fragment.c_str());
  if (!vs || !fs) {
    if (vs) gl.DeleteShader(vs);
    if (fs) gl.DeleteShader(fs);
    return nullptr;
  }
  GLuint program = gl.CreateProgram();
  gl.AttachShader(program, vs);
  gl.AttachShader(program, fs);
  gl.LinkProgram(program);
  gl.DeleteShader(vs);
  gl.DeleteShader(fs);
  GLint ok = 0;
  gl.GetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char info[1024] = {};
    gl.GetProgramInfoLog(program, sizeof info - 1, nullptr, info);
    KelLog("Shader ", name, " does not link: ", info);
    gl.DeleteProgram(program);
    return nullptr;
  }
  auto shader = std::make_unique<TGLShader>(*this, program);
  gl.UseProgram(program);
  shader->fProj = gl.GetUniformLocation(program, "uProj");
  shader->fConstants = gl.GetUniformLocation(program, "c");
  const char *samplers[] = {"s0", "s1", "s2"};
  for (int i = 0; i < 3; ++i) {
    GLint loc = gl.GetUniformLocation(program, samplers[i]);
    if (loc >= 0) gl.Uniform1i(loc, i);
  }
  return shader;
}

// A failed MakeCurrent returns false without marking the device lost. For a window, the clear runs
// with the scissor off so that it covers the whole buffer; ApplyTarget then rebinds the current
// target, because the clear bound framebuffer 0. An offscreen back buffer keeps the last frame and
// its fPlainBack state.
bool TGLRenderer::BeginScene() {
  if (!CanDraw()) return false;
  if (!fContext.MakeCurrent()) return false;
  TakeContext();
  if (!fContext.IsOffscreen()) {
    // A window's back buffer holds nothing defined after a swap (and on some drivers draws
    // into it are lost until it was cleared once): every frame starts from black.
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.Disable(GL_SCISSOR_TEST);
    gl.ClearColor(0, 0, 0, 1);
    gl.Clear(GL_COLOR_BUFFER_BIT);
    CountClear({0, 0, fWidth, fHeight});
    fPlainBack = 0xFF000000u;
    gl.Enable(GL_SCISSOR_TEST);
    ApplyTarget();
  }
  return true;
}

// An offscreen context only flushes, since there is nothing to show. A window paces itself. At 60
// Hz, P is 16 ms: if the last present was 5 ms ago, wait is 11 and the thread sleeps 8 ms; if it
// was 20 ms ago, wait clamps to 1 and the sleep is 1 ms. Every present therefore sleeps at least 1
// ms.
bool TGLRenderer::Present() {
  if (!CanDraw()) return false;
  if (fContext.IsOffscreen()) {
    gl.Flush();
    return true;
  }
  // The frame's drawing starts now: a software driver draws only once the commands are
  // flushed, and would otherwise begin after the wait below instead of during it.
  gl.Flush();
  // Pace to the display: P ms per refresh, L the time of the previous present.
  const int rate = fMode.RefreshRate > 0 ? fMode.RefreshRate : 60;
  const int64_t P = 1000 / rate;
  const auto now = std::chrono::steady_clock::now();
  const int64_t sinceLast =
      std::chrono::duration_cast<std::chrono::milliseconds>(now - fLastPresent).count();
  const int64_t wait = std::clamp<int64_t>(P - sinceLast, 1, P);
  std::this_thread::sleep_for(std::chrono::milliseconds(std::max<int64_t>(1, wait - 3)));
  fContext.SwapBuffers();
  fLastPresent = std::chrono::steady_clock::now();
  return true;
}

// For a window fBackFramebuffer is 0, which is the default framebuffer; offscreen it is the back
// texture's framebuffer.
void TGLRenderer::ApplyTarget() {
  GLuint fb = fTarget ? fTarget->fFramebuffer : fBackFramebuffer;
  gl.BindFramebuffer(GL_FRAMEBUFFER, fb);
}

// The viewport is applied again because its y flip and scissor depend on the target.
void TGLRenderer::SetRenderTarget(T3DTexture *target) {
  fTarget = static_cast<TGLTexture *>(target);
  if (!fOpen) return;
  ApplyTarget();
  SetViewport(fViewport);
}

// Example: a window 1080 tall and a rect with top 100 and bottom 300 give a GL y of 780. The clip
// applies only to the back buffer; an empty intersection becomes a scissor of zero size, so draws
// touch nothing instead of the whole viewport.
void TGLRenderer::SetViewport(const TRect &rect) {
  fViewport = rect;
  if (!fOpen) return;
  // Texture targets keep their first row at the top (as uploaded pictures do); only the
  // window's framebuffer counts rows from the bottom.
  const int targetHeight = fTarget ? fTarget->Height() : fHeight;
  const int y = DrawsToWindow() ? targetHeight - rect.Bottom : rect.Top;
  gl.Viewport(rect.Left, y, rect.Width(), rect.Height());
  TRect s = rect;
  if (!fTarget && !fClip.Empty()) {
    s = {std::max(rect.Left, fClip.Left), std::max(rect.Top, fClip.Top),
         std::min(rect.Right, fClip.Right), std::min(rect.Bottom, fClip.Bottom)};
    if (s.Empty()) s = {rect.Left, rect.Top, rect.Left, rect.Top};
  }
  const int sy = DrawsToWindow() ? targetHeight - s.Bottom : s.Top;
  gl.Scissor(s.Left, sy, s.Width(), s.Height());
}

void TGLRenderer::SetProjection(const TProjection &projection) { fProjection = projection; }

// Check with W = 1920, centre x = 960 and H = 1080: a point at x = 1920, z = 1080 projects to 960
// + 960 · 1080 / 2160 = 1440. Clip z is always 0. sy flips y only for the window, whose rows count
// from the bottom.
void TGLRenderer::UploadProjection(TGLShader &shader) {
  // Projects (x, y, z) to c + (p − c)·H/(z + H) in logical units, then onto the viewport:
  // clip = M·(x, y, z, 1) with w = z/H + 1.
  const TProjection &p = fProjection;
  const float H = p.Distance, W = p.LogicalWidth, LH = p.LogicalHeight;
  const float ax = 2.0f * p.CenterX / W - 1.0f;
  const float ay = 2.0f * p.CenterY / LH - 1.0f;
  const float sy = DrawsToWindow() ? -1.0f : 1.0f;
  // Column-major.
  const float m[16] = {2.0f / W, 0, 0, 0,                          //
                       0, sy * 2.0f / LH, 0, 0,                    //
                       ax / H, sy * ay / H, 0, 1.0f / H,           //
                       -1.0f, -sy, 0, 1.0f};
  gl.UniformMatrix4fv(shader.fProj, 1, GL_FALSE, m);
}

// GL clears only inside the scissor, so s, the viewport cut by the clip, is the area really
// cleared. On the back buffer, a clear that covers the whole buffer makes its colour the plain
// colour, and a partial clear in another colour forgets it; a partial clear in the same colour, or
// an empty one, keeps it. Texture targets never touch it.
void TGLRenderer::Clear(uint32_t color) {
  if (!CanDraw()) return;
  gl.ClearColor(ChannelR(color) / 255.0f, ChannelG(color) / 255.0f, ChannelB(color) / 255.0f,
                ChannelA(color) / 255.0f);
  gl.Clear(GL_COLOR_BUFFER_BIT);
  TRect s = fViewport;
  if (!fTarget && !fClip.Empty())
    s = {std::max(s.Left, fClip.Left), std::max(s.Top, fClip.Top), std::min(s.Right, fClip.Right),
         std::min(s.Bottom, fClip.Bottom)};
  CountClear(s);
  if (!fTarget) {
    const TRect whole = {0, 0, fWidth, fHeight};
    const bool covers = s.Left <= 0 && s.Top <= 0 && s.Right >= whole.Right && s.Bottom >= whole.Bottom;
    if (covers)
      fPlainBack = color;
    else if (!s.Empty() && fPlainBack && *fPlainBack != color)
      fPlainBack.reset();
  }
}

// Brackets the stats span with a single samples-passed query, which is never started twice and not
// started while drawing is impossible.
void TGLRenderer::BeginStats() {
  T3DRenderer::BeginStats();
  if (!CanDraw() || fQueryRunning) return;
  if (!fSamplesQuery) gl.GenQueries(1, &fSamplesQuery);
  gl.BeginQuery(GL_SAMPLES_PASSED, fSamplesQuery);
  fQueryRunning = true;
}

// GL_QUERY_RESULT waits for the driver; the count is stored only when no error was raised.
TRenderStats TGLRenderer::EndStats() {
  TRenderStats stats = T3DRenderer::EndStats();
  if (!fQueryRunning) return stats;
  fQueryRunning = false;
  gl.EndQuery(GL_SAMPLES_PASSED);
  GLuint64 samples = 0;
  gl.GetQueryObjectui64v(fSamplesQuery, GL_QUERY_RESULT, &samples);
  if (gl.GetError() == GL_NO_ERROR) stats.SamplesPassed = static_cast<int64_t>(samples);
  return stats;
}

// Stale error flags are drained first, so the check after allocation reports only this texture's
// errors. MAX_LEVEL 0 makes a texture with only level 0 complete, and clamping keeps linear
// filtering at the edges from wrapping to the opposite side. On any failure, t is destroyed here
// on the drawing thread, which deletes its names.
std::unique_ptr<T3DTexture> TGLRenderer::CreateTexture(TTextureKind kind, int width, int height) {
  if (!CanDraw() || width <= 0 || height <= 0 || width > fMaxTextureSize ||
      height > fMaxTextureSize)
    return nullptr;
  while (gl.GetError() != GL_NO_ERROR) {
  }
  auto t = std::make_unique<TGLTexture>(*this, kind, width, height);
  gl.GenTextures(1, &t->fTexture);
  gl.ActiveTexture(GL_TEXTURE0);
  gl.BindTexture(GL_TEXTURE_2D, t->fTexture);
  fStages[0] = t.get();
  const bool single = IsSingleChannelKind(kind);
  gl.TexImage2D(GL_TEXTURE_2D, 0, single ? GL_R8 : GL_RGBA8, width, height, 0,
                single ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  if (single) {
    // Sampled like a luminance texture: (l, l, l, 1).
    const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
    gl.TexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  }
  if (const GLenum error = gl.GetError(); error != GL_NO_ERROR) {
    // Device errors keep the log prefix of the device layer.
    KelLog("Dx Error = ", static_cast<unsigned>(error));
    return nullptr;
  }
  // Render-target kinds get a framebuffer; ApplyTarget then rebinds the current target before the
  // status is acted on.
  if (IsRenderTargetKind(kind)) {
    gl.GenFramebuffers(1, &t->fFramebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, t->fFramebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->fTexture, 0);
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    ApplyTarget();
    if (status != GL_FRAMEBUFFER_COMPLETE) {
      KelLog("Dx Error = ", static_cast<unsigned>(status));
      return nullptr;
    }
  }
  return t;
}

std::unique_ptr<T3DShader> TGLRenderer::CreateShader(const std::string &name,
                                                     const std::string &source) {
  if (!CanDraw()) return nullptr;
  return Link(name, source);
}

// Stages outside 0..2 are ignored. Passing nullptr only clears the cache entry, and that entry is
// what steers the choice of built-in program. Filters are per-texture parameters, so fFilter skips
// setting them again when they are unchanged.
void TGLRenderer::SetTexture(int stage, T3DTexture *texture, bool smooth) {
  if (stage < 0 || stage > 2) return;
  auto *t = static_cast<TGLTexture *>(texture);
  fStages[stage] = t;
  if (!t) return;
  gl.ActiveTexture(GL_TEXTURE0 + stage);
  gl.BindTexture(GL_TEXTURE_2D, t->fTexture);
  const int filter = smooth ? GL_LINEAR : GL_NEAREST;
  if (t->fFilter != filter) {
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    t->fFilter = filter;
  }
}

// Register i takes values[4i] to values[4i + 3]; registers outside 0..7 are skipped. Starting at 6
// with a count of 4 writes only 6 and 7; starting at -1 with a count of 2 writes only register 0,
// from values[4..7].
void TGLRenderer::SetShaderConstants(int start, const float *values, int count) {
  for (int i = 0; i < count && start + i < 8; ++i)
    if (start + i >= 0) std::memcpy(fConstants[start + i], values + 4 * i, 4 * sizeof(float));
}

// GL_BLEND is toggled only when entering or leaving Replace, and Replace leaves the factors alone
// because blending is off. Normal blends colour by straight alpha and builds alpha as a + d·(1 −
// a). Premultiplied takes the source colour as already multiplied. Maximum keeps the larger value
// per channel, since GL_MAX ignores the factors.
void TGLRenderer::SetBlend(TBlendMode mode) {
  // Blending reads every pixel it writes: off when the source replaces what is there.
  if ((mode == TBlendMode::Replace) != (fBlend == TBlendMode::Replace)) {
    if (mode == TBlendMode::Replace)
      gl.Disable(GL_BLEND);
    else
      gl.Enable(GL_BLEND);
  }
  fBlend = mode;
  switch (mode) {
  case TBlendMode::Replace: break;
  case TBlendMode::Normal:
    gl.BlendEquation(GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    break;
  case TBlendMode::Premultiplied:
    gl.BlendEquation(GL_FUNC_ADD);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    break;
  case TBlendMode::Maximum:
    gl.BlendEquation(GL_MAX);
    gl.BlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    break;
  }
}

// Program choice: the caller's shader, otherwise the colour program without stage 0, the two-layer
// program when stage 1 is bound too, and the texture program otherwise. The projection and
// constants are uploaded at every draw because the program can change between draws. Any draw on
// the back buffer forgets its plain colour.
void TGLRenderer::DrawTriangles(const TVertex3D *vertices, int count) {
  if (!CanDraw() || count <= 0) return;
  TGLShader *shader = fShader;
  if (!shader) shader = !fStages[0] ? fColorShader.get()
                        : fStages[1] ? fTwoLayerShader.get()
                                     : fTextureShader.get();
  gl.UseProgram(shader->fProgram);
  UploadProjection(*shader);
  if (shader->fConstants >= 0) gl.Uniform4fv(shader->fConstants, 8, &fConstants[0][0]);
  gl.BindBuffer(GL_ARRAY_BUFFER, fVertexBuffer);
  gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count * sizeof(TVertex3D)), vertices,
                GL_STREAM_DRAW);
  gl.DrawArrays(GL_TRIANGLES, 0, count);
  CountDraw(count, fBlend != TBlendMode::Replace);
  if (!fTarget) fPlainBack.reset();
}

// rect is in the target's top-down coordinates, and a rect outside the target fails rather than
// being clipped. From a window, each row is read separately, so that out's row 0 is the top row:
// with a height of 1080 and a top of 0, the first GL row is 1079. Otherwise, with an alignment of
// 1, a single call writes the rows back to back in top-down order.
bool TGLRenderer::ReadPixels(const TRect &rect, TPixelBuffer &out) {
  if (!CanDraw() || rect.Empty()) return false;
  const int targetHeight = fTarget ? fTarget->Height() : fHeight;
  const int targetWidth = fTarget ? fTarget->Width() : fWidth;
  if (rect.Left < 0 || rect.Top < 0 || rect.Right > targetWidth || rect.Bottom > targetHeight)
    return false;
  out.Resize(rect.Width(), rect.Height());
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  if (DrawsToWindow()) {
    for (int y = 0; y < rect.Height(); ++y)
      gl.ReadPixels(rect.Left, targetHeight - rect.Top - 1 - y, rect.Width(), 1, GL_BGRA,
                    GL_UNSIGNED_BYTE, out.Row(y));
  } else {
    gl.ReadPixels(rect.Left, rect.Top, rect.Width(), rect.Height(), GL_BGRA, GL_UNSIGNED_BYTE,
                  out.Bytes.data());
  }
  return gl.GetError() == GL_NO_ERROR;
}

// Deletes the pending fences and empties the ring; buffers and their capacities stay for reuse,
// and only the destructor deletes them.
void TGLRenderer::DropReads() {
  for (; fReadCount > 0; --fReadCount) {
    TReadSlot &slot = fReads[fReadFirst];
    if (slot.Fence) gl.DeleteSync(slot.Fence);
    slot.Fence = nullptr;
    fReadFirst = (fReadFirst + 1) % kReadRing;
  }
}

// A full ring fails, so the caller must consume a read first. The buffer is reallocated only when
// the byte count changes (1920 × 1080 needs 8,294,400 bytes). With a pack buffer bound, ReadPixels
// writes at offset 0 without waiting, and the fence marks when it is done. On failure, Capacity is
// zeroed so the next use reallocates, and the count is not raised.
bool TGLRenderer::QueueReadPixels(const TRect &rect) {
  if (!CanDraw() || rect.Empty() || fReadCount >= kReadRing) return false;
  const int targetHeight = fTarget ? fTarget->Height() : fHeight;
  const int targetWidth = fTarget ? fTarget->Width() : fWidth;
  if (rect.Left < 0 || rect.Top < 0 || rect.Right > targetWidth || rect.Bottom > targetHeight)
    return false;
  TReadSlot &slot = fReads[(fReadFirst + fReadCount) % kReadRing];
  const auto bytes = static_cast<GLsizeiptr>(rect.Width()) * rect.Height() * 4;
  if (!slot.Buffer) gl.GenBuffers(1, &slot.Buffer);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, slot.Buffer);
  if (slot.Capacity != bytes) {
    gl.BufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
    slot.Capacity = bytes;
  }
  gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  slot.BottomUp = DrawsToWindow();
  const int y = slot.BottomUp ? targetHeight - rect.Bottom : rect.Top;
  gl.ReadPixels(rect.Left, y, rect.Width(), rect.Height(), GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  slot.Fence = gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  if (gl.GetError() != GL_NO_ERROR || !slot.Fence) {
    if (slot.Fence) gl.DeleteSync(slot.Fence);
    slot.Fence = nullptr;
    slot.Capacity = 0; // sized again next time
    return false;
  }
  slot.Width = rect.Width();
  slot.Height = rect.Height();
  ++fReadCount;
  return true;
}

// Consumes the oldest read. Without a usable device, every pending read is dropped. The slot
// leaves the ring before the wait, so a failed read is consumed too. GL_SYNC_FLUSH_COMMANDS_BIT
// makes sure the fence reaches the driver, so the wait can end.
bool TGLRenderer::UseReadPixels(const TPixelVisitor &use) {
  if (fReadCount == 0) return false;
  if (!CanDraw()) {
    DropReads();
    return false;
  }
  TReadSlot &slot = fReads[fReadFirst];
  fReadFirst = (fReadFirst + 1) % kReadRing;
  --fReadCount;
  // A driver that never signals is not waited for without end: 10 s, then the frame fails.
  constexpr GLuint64 kWaitNs = 10'000'000'000ull;
  const GLenum waited = gl.ClientWaitSync(slot.Fence, GL_SYNC_FLUSH_COMMANDS_BIT, kWaitNs);
  gl.DeleteSync(slot.Fence);
  slot.Fence = nullptr;
  if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED) {
    KelLog("GL renderer: a read-back did not finish");
    return false;
  }
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, slot.Buffer);
  const auto *data = static_cast<const uint8_t *>(
      gl.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, slot.Capacity, GL_MAP_READ_BIT));
  bool ok = data != nullptr;
  if (ok) {
    const auto stride = static_cast<std::ptrdiff_t>(slot.Width) * 4;
    TPixelView pixels{data, stride, slot.Width, slot.Height};
    // Rows that came bottom first are shown top first: the view starts at the last row with a
    // negative stride, so with a height of 3 the visitor's first row is at data + 2·stride. The
    // mapping is valid only inside `use`.
    if (slot.BottomUp) pixels = {data + (slot.Height - 1) * stride, -stride, slot.Width, slot.Height};
    ok = use(pixels);
    // Success needs both the visitor's result and a true UnmapBuffer, which GL returns false when
    // the buffer's contents became undefined.
    ok = gl.UnmapBuffer(GL_PIXEL_PACK_BUFFER) == GL_TRUE && ok;
  }
  gl.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  return ok && gl.GetError() == GL_NO_ERROR;
}

} // namespace

// The bounds always start at (0, 0) with the context's size, and Identity is the context's display
// index; UpdateBounds reads both again.
TGLDrawDevice::TGLDrawDevice(TGLContext &context) {
  Context = &context;
  UpdateBounds();
}

void TGLDrawDevice::UpdateBounds() {
  const TGLSize size = Context->Size();
  Bounds = {0, 0, size.Width, size.Height};
  Identity = Context->DisplayIndex();
}

// -1 when the device has no context.
int TGLEngine::ChooseAdapter(const TDrawDevice &device) {
  return device.Context ? device.Context->DisplayIndex() : -1;
}

bool TGLEngine::GetDisplayMode(const TDrawDevice &device, int adapter, TDisplayMode &mode) {
  if (!device.Context || adapter < 0) return false;
  mode.Width = device.Bounds.Width();
  mode.Height = device.Bounds.Height();
  // A refresh rate that cannot be read counts as 60 Hz.
  const int rate = device.Context->RefreshRate();
  mode.RefreshRate = rate > 0 ? rate : 60;
  return true;
}

// If Open fails the renderer is destroyed and nullptr is returned. On success the engine keeps the
// GLSL version and the texture limit, which QueryCap answers from.
std::unique_ptr<T3DRenderer> TGLEngine::CreateRenderer(TDrawDevice &device, const TDisplayMode &mode) {
  if (!device.Context) return nullptr;
  KelLog("T3DEngine9.InternalCreateRenderer: init windowed device: ", device.Bounds.Left, ", ",
         device.Bounds.Top, ", ", device.Bounds.Right, ", ", device.Bounds.Bottom);
  auto renderer = std::make_unique<TGLRenderer>(device, mode, SyncMode);
  if (!renderer->Open()) return nullptr;
  fGlslVersion = renderer->GlslVersion();
  fMaxTextureSize = renderer->MaxTextureSize();
  return renderer;
}

double TGLEngine::QueryCap(const std::string &key) {
  // GL names no PCI vendor: 0 counts as "another vendor". GLSL 3.30 answers for the
  // pixel shader version 3.0 that the named shaders need at most.
  if (key == "PixelShaderVersion" || key == "pixelshaderversion")
    return fGlslVersion >= 3.3 ? 3.0 : 0.0;
  // 0 until a renderer has opened. Keys match only in the two spellings shown, and any other key
  // gives 0.
  if (key == "maxtexwidth" || key == "maxtexheight") return fMaxTextureSize;
  if (key == "MaxAnisotropy" || key == "maxanisotropy") return 1;
  return 0;
}

} // namespace kel
