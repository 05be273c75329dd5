// Starting other programs: always with an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

namespace kel {

// Starts args[0] with the arguments (searched on PATH when `search`), with the default
// signal dispositions and no blocked signals whatever this program blocks; in
// `workingFolder` when it is not empty. Returns the child's id, or -1 when it could not be
// started. Any thread.
pid_t SpawnProcess(const std::vector<std::string> &args, bool search, const std::string &workingFolder = {});

// Waits for a child; its exit code, or -1 when it did not exit normally. Retries on
// interrupted waits. Any thread.
int WaitProcess(pid_t pid);

// Children started and not waited for: Reap collects those that have ended, so none is
// left behind as a zombie. Any thread.
class TChildReaper {
public:
  void Add(pid_t pid);
  // Collects ended children without waiting; returns how many are still running.
  size_t Reap();

private:
  std::mutex fLock;
  std::vector<pid_t> fChildren;
};

} // namespace kel
