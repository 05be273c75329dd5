// The instance lock: one running instance per program file. The lock is named
// "Instance_ID" + the ELF hashes of the program's full path, of its folder and of its file
// name + the file name, and held as an exclusive flock on a file of that name in
// $XDG_RUNTIME_DIR (else /tmp) for as long as the object lives.
#pragma once

#include <string>

namespace kel {

std::string InstanceLockName(const std::string &programPath);

class TInstanceLock {
public:
  explicit TInstanceLock(const std::string &programPath);
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock &) = delete;
  TInstanceLock &operator=(const TInstanceLock &) = delete;

  // True when another process holds the lock for the same program file.
  bool HeldElsewhere() const { return fHeldElsewhere; }
  const std::string &Path() const { return fPath; }

private:
  std::string fPath;
  int fFd = -1;
  bool fHeldElsewhere = false;
};

} // namespace kel
