/*
 * Reads the program path from the /proc/self/exe link; a failed read gives an empty string.
 */
#include "core/process.h"

#include <unistd.h>

#include <vector>

namespace kel {

std::string ProgramPath() {
  std::vector<char> buffer(4096);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return {};
  return std::string(buffer.data(), static_cast<size_t>(n));
}

} // namespace kel
