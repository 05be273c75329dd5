// Termination requests: SIGTERM (kill, logout, `timeout`), SIGINT (Ctrl-C) and SIGHUP (the
// terminal went away) end the program in every state, a message box or a child window
// open included.
//
// The three signals are blocked in every thread and taken by one thread of ours with
// sigwait, so no handler runs at an arbitrary point: the watch records the request (the
// program's loops look at Requested()), ends the children that are copies of this program (an open message
// box, the startup window), and when the program has not finished within the grace time
// it leaves at once with the shell's status 128 + signal. A second request leaves at once.
#pragma once

#include <sys/types.h>

#include <vector>

namespace kel {

class TTerminationWatch {
public:
  // Main thread, first thing in main (before any other thread starts, so that every
  // thread inherits the blocked signals). A second call does nothing.
  static void Install(int graceMs);
  // The signal that asked the program to end, 0 when none did. Any thread.
  static int Signal();
  static bool Requested() { return Signal() != 0; }
  // The exit status for a program that ended on request: 128 + signal. Any thread.
  static int ExitStatus() { return 128 + Signal(); }
  // Main thread, when the program has shut down cleanly: the watch no longer forces.
  static void Finished();

  // For tests: the children of `parent` that run the same program file as `parent`.
  static std::vector<pid_t> ChildCopies(pid_t parent);
};

} // namespace kel
