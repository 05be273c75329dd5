// Temporary folders: each new folder is a fresh, uniquely named folder under the temporary
// root, remembered and deleted with its contents when the program ends (or when
// RemoveAll is called). Used to hand show entries to code that needs a real file.
//
// The root is the first existing folder named by TMPDIR, TMP or TEMP, else "/tmp". Thread-safe.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace kel {

class TTempFolders {
public:
  static TTempFolders &Instance();
  ~TTempFolders();

  // The temporary root, found on first use. A root that is not an existing folder is the
  // internal error "Temp Path not Found".
  std::string Root();
  // Makes a new folder "<root>/[<GUID>]" and returns its path, with a trailing "/" when
  // asked. Gives up with an EFOpenError when no folder can be created.
  std::string NewFolder(bool trailingSeparator = false);
  // Deletes every folder made so far.
  void RemoveAll();

  // The root the environment names (TMPDIR, TMP, TEMP, then /tmp), without creating anything.
  static std::string FindRoot();
  // 32 random hexadecimal digits as a GUID with dashes and without braces.
  static std::string NewGuidText();

private:
  TTempFolders() = default;
  std::mutex fLock;
  std::string fRoot;
  std::vector<std::string> fFolders;
};

} // namespace kel
