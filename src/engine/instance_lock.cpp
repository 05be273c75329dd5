/*
 * Keeps one running instance per program file. InstanceLockName derives a name from the path's
 * hashes and file name. The constructor opens a lock file of that name and tries a non-blocking
 * exclusive flock; the lock is held while the descriptor stays open.
 */
#include "engine/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/log.h"
#include "core/utf.h"

namespace kel {

std::string InstanceLockName(const std::string &programPath) {
  auto slash = programPath.find_last_of('/');
  std::string folder = slash == std::string::npos ? std::string() : programPath.substr(0, slash);
  // Without a slash, the folder is empty and the whole path is the file name.
  std::string file = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
  // The hashes run over the program's characters (UTF-16, low byte of each).
  return "Instance_ID" + std::to_string(ElfHash(FromUtf8(programPath))) + std::to_string(ElfHash(FromUtf8(folder))) +
         std::to_string(ElfHash(FromUtf8(file))) + file;
}

TInstanceLock::TInstanceLock(const std::string &programPath) {
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = runtime && *runtime ? runtime : "/tmp";
  fPath = dir + "/" + InstanceLockName(programPath) + ".lock";
  // O_NOFOLLOW refuses a lock path that is a symbolic link; the file is readable by its owner
  // only.
  fFd = ::open(fPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fFd < 0) {
    KelLog("Instance lock cannot be opened: ", fPath);
    return;
  }
  // Non-blocking: a lock held by another process fails at once instead of waiting.
  if (::flock(fFd, LOCK_EX | LOCK_NB) != 0) {
    // errno is read before close can change it; any other failure leaves HeldElsewhere false and
    // no lock held.
    fHeldElsewhere = errno == EWOULDBLOCK;
    ::close(fFd);
    fFd = -1;
  }
}

TInstanceLock::~TInstanceLock() {
  if (fFd >= 0) ::close(fFd); // closing releases the lock
}

} // namespace kel
