/*
 * Starts children with posix_spawn and collects them with waitpid; TChildReaper keeps the ids of
 * children nobody waits for under a mutex, and each Reap polls them without blocking.
 */
#include "platform/spawn_process.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char **environ;

namespace kel {

pid_t SpawnProcess(const std::vector<std::string> &args, bool search, const std::string &workingFolder) {
  if (args.empty() || args[0].empty()) return -1;
  std::vector<char *> argv;
  // argv points into the strings of args, so args must outlive the spawn call.
  for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);

  // This program blocks its termination signals in every thread (a watch thread takes
  // them); a child must not inherit that, or it could not be ended.
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // These four signals get their default action in the child, so one this program ignores is not
  // ignored there.
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    posix_spawnattr_destroy(&attr);
    return -1;
  }
  int rc = 0;
  // The chdir happens in the child before the program starts; if it cannot be queued, nothing is
  // spawned and -1 comes back.
  if (!workingFolder.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
  pid_t pid = -1;
  if (rc == 0)
    rc = search ? posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ)
                : posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

int WaitProcess(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  pid_t rc;
  do {
    rc = waitpid(pid, &status, 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return -1;
  // A child ended by a signal gives -1, as does a failed wait.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void TChildReaper::Add(pid_t pid) {
  if (pid <= 0) return;
  std::lock_guard lock(fLock);
  fChildren.push_back(pid);
}

size_t TChildReaper::Reap() {
  std::lock_guard lock(fLock);
  std::erase_if(fChildren, [](pid_t pid) {
    int status = 0;
    pid_t rc;
    do {
      rc = waitpid(pid, &status, WNOHANG);
    } while (rc < 0 && errno == EINTR);
    // waitpid gives 0 only while the child runs, so only those stay listed: with three children of
    // which one ended, Reap returns 2.
    return rc != 0; // ended (or no longer our child)
  });
  return fChildren.size();
}

} // namespace kel
