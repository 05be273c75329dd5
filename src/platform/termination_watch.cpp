#include "platform/termination_watch.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace kel {
namespace {

std::atomic<int> gSignal{0};
std::atomic<bool> gFinished{false};
std::once_flag gInstalled;

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

bool SameFile(const std::string &a, const std::string &b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

// The parent's id from /proc/<pid>/stat; the command name may hold spaces and brackets,
// so the fields are read after its last ')'.
pid_t ParentOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return -1;
  size_t close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  long ppid = -1;
  rest >> state >> ppid;
  return rest ? static_cast<pid_t>(ppid) : -1;
}

// Children that are copies of this program: a message box runs in a fork of it, the
// startup window in a new instance of it. Programs the show started are left alone.
void EndChildCopies() {
  auto children = TTerminationWatch::ChildCopies(getpid());
  if (children.empty()) return;
  for (pid_t c : children) kill(c, SIGTERM);
  // A fork keeps this program's blocked signals and cannot see SIGTERM: what is still
  // there after a moment is killed.
  for (int i = 0; i < 20; ++i) {
    bool alive = false;
    for (pid_t c : children) alive |= kill(c, 0) == 0 && ParentOf(c) == getpid();
    if (!alive) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  for (pid_t c : children)
    if (ParentOf(c) == getpid()) kill(c, SIGKILL);
}

[[noreturn]] void LeaveNow(int sig) {
  for (pid_t c : TTerminationWatch::ChildCopies(getpid())) kill(c, SIGKILL);
  _exit(128 + sig);
}

void Watch(int graceMs) {
  const sigset_t set = TerminationSignals();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  gSignal = sig;
  EndChildCopies();
  // The program shuts down as through its close box; a second request, or one that
  // takes longer than the grace time, ends it at once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  while (!gFinished) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::milliseconds(0)) LeaveNow(sig);
    auto step = std::min<std::chrono::nanoseconds>(left, std::chrono::milliseconds(50));
    timespec ts{static_cast<time_t>(step.count() / 1000000000), static_cast<long>(step.count() % 1000000000)};
    if (sigtimedwait(&set, nullptr, &ts) > 0) LeaveNow(sig);
  }
}

} // namespace

void TTerminationWatch::Install(int graceMs) {
  std::call_once(gInstalled, [&] {
    const sigset_t set = TerminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(Watch, graceMs).detach();
  });
}

int TTerminationWatch::Signal() { return gSignal.load(); }

void TTerminationWatch::Finished() { gFinished = true; }

std::vector<pid_t> TTerminationWatch::ChildCopies(pid_t parent) {
  std::vector<pid_t> out;
  const std::string self = "/proc/" + std::to_string(parent) + "/exe";
  DIR *proc = opendir("/proc");
  if (!proc) return out;
  while (dirent *e = readdir(proc)) {
    char *end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != 0 || pid == parent) continue;
    if (ParentOf(static_cast<pid_t>(pid)) != parent) continue;
    if (SameFile("/proc/" + std::string(e->d_name) + "/exe", self)) out.push_back(static_cast<pid_t>(pid));
  }
  closedir(proc);
  return out;
}

} // namespace kel
