// The two GL contexts: EGL offscreen (always available with Mesa) and the SDL2 window,
// under a private Xvfb server when one is installed (skipped otherwise).
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/egl_context.h"
#include "platform/sdl_gl_window.h"
#include "render/3d_drawer.h"
#include "render/gl_device.h"

// The POSIX environment block, passed to posix_spawn so Xvfb inherits the test's environment.
extern char **environ;

namespace kel::test {
namespace {

TEST(EGLContext, MakesACurrentCoreContextWithEntryPoints) {
  // A null result means no EGL context can be made on this machine, so the test skips instead of
  // failing.
  auto context = TEGLContext::Create(64, 48);
  if (!context) GTEST_SKIP() << "no EGL";
  EXPECT_TRUE(context->IsOffscreen());
  EXPECT_EQ(context->Size().Width, 64);
  EXPECT_EQ(context->Size().Height, 48);
  // Asserted because the entry-point lookups below are checked with this context current.
  ASSERT_TRUE(context->MakeCurrent());
  EXPECT_NE(context->GetProcAddress("glCreateShader"), nullptr);
  EXPECT_NE(context->GetProcAddress("glBindFramebuffer"), nullptr);
  EXPECT_FALSE(context->Describe().empty());
  // Released so that the second context can become current on this thread.
  context->ReleaseCurrent();
  // Two contexts side by side, each drawing on its own.
  auto second = TEGLContext::Create(16, 16);
  // Once one context worked, a second must work too; ASSERT because the next lines dereference it.
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->MakeCurrent());
  // Switching back shows the first context is still usable after another one was current.
  EXPECT_TRUE(context->MakeCurrent());
}

// A private X server for the window path.
class XvfbServer {
public:
  // When no Xvfb binary is found or no display comes up, fPid stays -1 and Running() is false.
  XvfbServer() {
    const char *candidates[] = {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"};
    std::string path;
    for (const char *c : candidates)
      if (access(c, X_OK) == 0) path = c;
    if (path.empty()) return;
    // Tries displays 91 to 119 in turn; fPid > 0 ends the loop as soon as one server is up.
    for (int display = 91; display < 120 && fPid <= 0; ++display) {
      const std::string socket = "/tmp/.X11-unix/X" + std::to_string(display);
      struct stat st;
      // An existing socket means another X server already holds that display.
      if (stat(socket.c_str(), &st) == 0) continue;
      fName = ":" + std::to_string(display);
      // Named strings give the writable char buffers that posix_spawn's argv needs.
      std::string arg0 = path, arg1 = fName, arg2 = "-screen", arg3 = "0", arg4 = "640x480x24",
                  arg5 = "-nolisten", arg6 = "tcp";
      char *argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), arg4.data(),
                      arg5.data(), arg6.data(), nullptr};
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // The server's stdout and stderr go to /dev/null so they do not mix with the test output.
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      if (posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ) == 0) fPid = pid;
      posix_spawn_file_actions_destroy(&actions);
      // Polls up to 100 × 50 ms = 5 s for the display socket to appear; returning leaves the
      // server running.
      for (int i = 0; i < 100 && fPid > 0; ++i) {
        if (stat(socket.c_str(), &st) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // The spawn failed or the socket never appeared: Stop ends any started process and resets
      // fPid to -1, so the loop tries the next display.
      Stop();
    }
  }
  ~XvfbServer() { Stop(); }
  bool Running() const { return fPid > 0; }
  const std::string &Name() const { return fName; }

private:
  // SIGTERM followed by waitpid reaps the child, so no zombie is left; because fPid is set to -1,
  // calling it again does nothing.
  void Stop() {
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      waitpid(fPid, nullptr, 0);
    }
    fPid = -1;
  }
  pid_t fPid = -1;
  std::string fName;
};

TEST(SDLWindow, DrawsRowsTopFirstUnderXvfb) {
  XvfbServer server;
  if (!server.Running()) GTEST_SKIP() << "Xvfb not available";
  // Both variables are set before the window is created, so SDL connects to the private server
  // through its X11 driver.
  setenv("DISPLAY", server.Name().c_str(), 1);
  setenv("SDL_VIDEODRIVER", "x11", 1);
  auto window = TSDLGLWindow::Create("kel test", 160, 120, false);
  // Skips rather than fails when the X server offers no GL 3.3 core context.
  if (!window) GTEST_SKIP() << "no GL 3.3 core context on the X server";
  EXPECT_FALSE(window->IsOffscreen());
  window->PumpEvents();
  TGLDrawDevice device(*window);
  T3DDrawer drawer(std::make_shared<TGLEngine>());
  drawer.Init(&device);
  ASSERT_TRUE(drawer.IsReady());
  drawer.BeginDraw();
  drawer.Clear(0xFF000000);
  TBoxParams box;
  box.Color1 = 0xFFFF0000;
  // The top-left quarter: in the window's framebuffer rows count from the bottom, the
  // drawer's from the top.
  drawer.DrawBox({40, 30, 0}, {40, 0, 0}, {0, 30, 0}, box);
  drawer.EndDraw();
  TPixelBuffer shot;
  ASSERT_TRUE(drawer.Screenshot(shot));
  EXPECT_TRUE(drawer.Present());
  // Rows run top first: (5,5) and (79,59) lie inside the 80 × 60 quarter, (80,60) lies just
  // outside it and (5,115) near the bottom, so a flipped readback would fail.
  EXPECT_EQ(shot.Pixel(5, 5), 0xFFFF0000u);
  EXPECT_EQ(shot.Pixel(79, 59), 0xFFFF0000u);
  EXPECT_EQ(shot.Pixel(80, 60), 0xFF000000u);
  EXPECT_EQ(shot.Pixel(5, 115), 0xFF000000u);
  // A resize makes a new renderer on the next scene, and drawing goes on.
  window->Resize(200, 100);
  window->PumpEvents();
  // The new size arrives through window events, so this polls up to 50 × 20 ms = 1 s for the width
  // to change.
  for (int i = 0; i < 50 && window->Size().Width != 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    window->PumpEvents();
  }
  drawer.BeginDraw();
  drawer.Clear(0xFF0000FF);
  drawer.EndDraw();
  ASSERT_TRUE(drawer.Screenshot(shot));
  // Compared with the window's reported width rather than 200, because the resize may not have
  // taken effect yet.
  EXPECT_EQ(shot.Width, window->Size().Width);
  EXPECT_EQ(shot.Pixel(0, 0), 0xFF0000FFu);
  drawer.Present();
}

} // namespace
} // namespace kel::test
