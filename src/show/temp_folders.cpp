/*
 * Keeps a process-wide set of temporary folders. Instance creates the log before the singleton, so
 * the log outlives the destructor that removes folders at exit. Root finds the temporary root and
 * caches it under the lock. NewFolder creates uniquely named subfolders with mode 0700 and records
 * them. RemoveAll takes the recorded list under the lock and deletes each tree outside it.
 */
#include "show/temp_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "core/exceptions.h"
#include "core/log.h"
#include "show/file_names.h"

namespace kel {

TTempFolders &TTempFolders::Instance() {
  TKelLog::Instance(); // outlives the folders, which may log while being removed at exit
  static TTempFolders instance;
  return instance;
}

TTempFolders::~TTempFolders() { RemoveAll(); }

std::string TTempFolders::FindRoot() {
  for (const char *name : {"TMPDIR", "TMP", "TEMP"}) {
    const char *value = std::getenv(name);
    if (value && *value && DirectoryExists(value)) return value;
  }
  return "/tmp";
}

std::string TTempFolders::Root() {
  std::lock_guard lock(fLock);
  if (fRoot.empty()) {
    std::string root = FindRoot();
    if (!DirectoryExists(root)) KEL_FAIL("Temp Path not Found");
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    fRoot = root;
  }
  return fRoot;
}

std::string TTempFolders::NewGuidText() {
  static std::mutex lock;
  static std::random_device device;
  std::lock_guard guard(lock);
  static const char *kHex = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) s += '-';
    // Each digit takes the low four bits of one random draw. Dashes before digits 8, 12, 16 and 20
    // give the 8-4-4-4-12 layout.
    s += kHex[device() & 15];
  }
  return s;
}

std::string TTempFolders::NewFolder(bool trailingSeparator) {
  std::string root = Root();
  // A name is drawn again while it exists; an unwritable root ends the attempts.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = root + (root == "/" ? "" : "/") + "[" + NewGuidText() + "]";
    // An existing name makes mkdir fail with EEXIST, and that is the only error that leads to
    // another attempt.
    if (::mkdir(path.c_str(), 0700) == 0) {
      std::lock_guard lock(fLock);
      fFolders.push_back(path);
      return trailingSeparator ? path + "/" : path;
    }
    if (errno != EEXIST) throw EFOpenError(path, std::strerror(errno));
  }
  throw EFOpenError(root, "no unique temporary folder could be made");
}

void TTempFolders::RemoveAll() {
  std::vector<std::string> folders;
  {
    std::lock_guard lock(fLock);
    // Swapping empties the list, so a later call such as the destructor's finds nothing left to
    // remove, and the removal itself runs without the lock held.
    folders.swap(fFolders);
  }
  for (const auto &f : folders) {
    std::error_code ec;
    std::filesystem::remove_all(f, ec);
    if (ec) KelLog("TempFolders: cannot remove ", f, ": ", ec.message());
  }
}

} // namespace kel
