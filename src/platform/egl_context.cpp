#include "platform/egl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/log.h"

namespace kel {

namespace {

bool HasExtension(const char *list, const char *name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char *p = list; (p = std::strstr(p, name)) != nullptr; p += n)
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0)) return true;
  return false;
}

// The surfaceless platform needs no window system at all; it is what lets the tests
// draw on a machine without a display.
EGLDisplay OpenDisplay(std::string &how) {
  const char *clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  if (HasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay) {
      EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
      if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
        how = "surfaceless";
        return d;
      }
    }
  }
  EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) {
    how = "default display";
    return d;
  }
  return EGL_NO_DISPLAY;
}

// The displays opened here and the contexts alive on them. The driver keeps threads of its
// own (rasterizers, the shader cache's queue) while a display is initialised; left running
// when the process exits, they are still busy under the sanitizers' leak check, which then
// may fail by chance. So at exit, once every context is gone, the displays are terminated.
// (Not earlier: initialising a display again is slow, and EGL hands every context of the
// process the same display.)
std::mutex gDisplayLock;
int gLiveContexts = 0;
EGLDisplay gDisplays[4] = {};

// Terminating a display unloads its driver: what the driver still holds would then be
// counted as leaked, with no module to name. The drivers stay loaded to the end instead.
int KeepDriverLoaded(dl_phdr_info *info, size_t, void *) {
  const char *name = info->dlpi_name;
  if (name && std::strstr(name, "/dri/")) dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  return 0;
}

void EndDisplaysAtExit() {
  std::lock_guard lock(gDisplayLock);
  if (gLiveContexts > 0) return; // a context kept to the end: its display stays
  dl_iterate_phdr(KeepDriverLoaded, nullptr);
  for (EGLDisplay &d : gDisplays)
    if (d != EGL_NO_DISPLAY) {
      eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglTerminate(d);
      d = EGL_NO_DISPLAY;
    }
  eglReleaseThread();
}

void Remember(EGLDisplay display) {
  static std::once_flag once;
  std::call_once(once, [] { std::atexit(EndDisplaysAtExit); });
  std::lock_guard lock(gDisplayLock);
  ++gLiveContexts;
  for (EGLDisplay &d : gDisplays)
    if (d == display) return;
  for (EGLDisplay &d : gDisplays)
    if (d == EGL_NO_DISPLAY) {
      d = display;
      return;
    }
}

} // namespace

std::unique_ptr<TEGLContext> TEGLContext::Create(int width, int height) {
  std::string how;
  EGLDisplay display = OpenDisplay(how);
  if (display == EGL_NO_DISPLAY) {
    KelLog("TEGLContext: no EGL display, error ", static_cast<int>(eglGetError()));
    return nullptr;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) {
    KelLog("TEGLContext: OpenGL API not available");
    eglTerminate(display);
    return nullptr;
  }
  EGLConfig config = nullptr;
  EGLint count = 0;
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  const char *displayExt = eglQueryString(display, EGL_EXTENSIONS);
  const bool noConfig = HasExtension(displayExt, "EGL_KHR_no_config_context") ||
                        HasExtension(displayExt, "EGL_MESA_configless_context");
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
    config = nullptr;
    if (!noConfig) {
      KelLog("TEGLContext: no EGL config");
      eglTerminate(display);
      return nullptr;
    }
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context == EGL_NO_CONTEXT) {
    KelLog("TEGLContext: no OpenGL 3.3 core context, error ", static_cast<int>(eglGetError()));
    eglTerminate(display);
    return nullptr;
  }
  std::unique_ptr<TEGLContext> result(new TEGLContext());
  Remember(display);
  result->fDisplay = display;
  result->fContext = context;
  result->fSize = {width, height};
  const char *vendor = eglQueryString(display, EGL_VENDOR);
  result->fDescription = "EGL " + how + (vendor ? std::string(", ") + vendor : std::string());
  return result;
}

TEGLContext::~TEGLContext() {
  if (fDisplay) {
    if (eglGetCurrentContext() == fContext)
      eglMakeCurrent(fDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(fDisplay, fContext);
    // The display is shared by every context of the process (EGL hands out the same
    // handle), so it stays initialised; it ends at exit (EndDisplaysAtExit).
    std::lock_guard lock(gDisplayLock);
    --gLiveContexts;
  }
}

bool TEGLContext::MakeCurrent() {
  if (!eglMakeCurrent(fDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, fContext)) {
    KelLog("TEGLContext: make current failed, error ", static_cast<int>(eglGetError()));
    return false;
  }
  return true;
}

void TEGLContext::ReleaseCurrent() {
  eglMakeCurrent(fDisplay, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

void *TEGLContext::GetProcAddress(const char *name) const {
  return reinterpret_cast<void *>(eglGetProcAddress(name));
}

} // namespace kel
