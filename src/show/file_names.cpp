/*
 * Converts between the Windows-style names shows use and POSIX file-system paths, and checks files
 * with stat. Path splitting treats both separators alike; only ToFileSystemPath rewrites them.
 */
#include "show/file_names.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace kel {

std::string ToFileSystemPath(UStringView name) {
  std::string path = ToUtf8(name);
  for (char &c : path)
    if (c == '\\') c = '/';
  return path;
}

UString ExtractFileName(UStringView path) {
  auto slash = path.find_last_of(u"\\/");
  return UString(slash == UStringView::npos ? path : path.substr(slash + 1));
}

UString ExtractFilePath(UStringView path) {
  auto slash = path.find_last_of(u"\\/");
  return slash == UStringView::npos ? UString() : UString(path.substr(0, slash + 1));
}

UString IncludeTrailingBackslash(UStringView folder) {
  UString s(folder);
  if (!s.empty() && s.back() != u'\\' && s.back() != u'/') s += u'\\';
  return s;
}

UString ExcludeTrailingBackslash(UStringView folder) {
  UString s(folder);
  while (s.size() > 1 && (s.back() == u'\\' || s.back() == u'/')) s.pop_back();
  return s;
}

bool IsAbsoluteName(UStringView name) {
  if (!name.empty() && (name[0] == u'/' || name[0] == u'\\')) return true;
  // A drive letter needs a following separator: "C:x" is not absolute. "\\server\x" is already
  // caught by the leading-separator check.
  return name.size() >= 3 && name[1] == u':' && (name[2] == u'\\' || name[2] == u'/') &&
         ((name[0] >= u'A' && name[0] <= u'Z') || (name[0] >= u'a' && name[0] <= u'z'));
}

bool FileExists(const std::string &path) {
  struct stat st {};
  // stat follows links, so a link to a regular file counts; an empty path never exists.
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string &path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ProgramFolder() {
  std::vector<char> buffer(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // When /proc gives nothing the current folder "." is used; an executable at the root gives "/".
  if (n <= 0) return ".";
  std::string exe(buffer.data(), static_cast<size_t>(n));
  auto slash = exe.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : exe.substr(0, slash);
}

UString FoldName(UStringView name) { return LowerCase(name); }

} // namespace kel
