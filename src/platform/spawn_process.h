// Starting other programs: always with an argument vector, never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kel {

// Starts args[0] with the arguments (searched on PATH when `search`), with the default
// signal dispositions and no blocked signals whatever this program blocks. Returns the
// child's id, or -1 when it could not be started. Any thread.
pid_t SpawnProcess(const std::vector<std::string> &args, bool search);

// Waits for a child; its exit code, or -1 when it did not exit normally. Retries on
// interrupted waits. Any thread.
int WaitProcess(pid_t pid);

} // namespace kel
