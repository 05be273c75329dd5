/*
 * Resolves the folder tokens used in show names on this platform. Current reads the program folder
 * and the XDG data and config variables; it falls back to paths under HOME, or under /tmp when
 * HOME is unset or empty. ExpandStyleFolder scans tokens enclosed in "%" signs and replaces only
 * "%styles%". The replacement is the program's All\Themes folder when the expanded file exists
 * there, else the per-user Brisel\Styles folder under the local data folder.
 */
#include "show/style_folder.h"

#include <cstdlib>

#include "show/file_names.h"

namespace kel {

namespace {

UString FromEnvironment(const char *name, const char *homeRelative) {
  const char *value = std::getenv(name);
  // A set, non-empty variable takes precedence over the HOME-based default.
  if (value && *value) return ExcludeTrailingBackslash(FromUtf8(value));
  const char *home = std::getenv("HOME");
  std::string base = home && *home ? home : "/tmp";
  return FromUtf8(base + homeRelative);
}

} // namespace

TStyleFolders TStyleFolders::Current() {
  TStyleFolders f;
  f.programFolder = FromUtf8(ProgramFolder());
  f.localAppData = FromEnvironment("XDG_DATA_HOME", "/.local/share");
  f.appData = FromEnvironment("XDG_CONFIG_HOME", "/.config");
  f.programData = u"/usr/local/share";
  return f;
}

bool ExpandFolderToken(UStringView token, const TStyleFolders &folders, UString &folder) {
  if (SameText(token, u"%LOCALAPPDATA%")) folder = folders.localAppData;
  else if (SameText(token, u"%APPDATA%")) folder = folders.appData;
  else if (SameText(token, u"%PROGRAMDATA%")) folder = folders.programData;
  else return false;
  return true;
}

UString ExpandStyleFolder(UStringView name, const TStyleFolders &folders) {
  UString result(name);
  size_t from = 0;
  for (;;) {
    size_t open = result.find(u'%', from);
    if (open == UString::npos) break;
    size_t close = result.find(u'%', open + 1);
    if (close == UString::npos) break;
    UStringView token = UStringView(result).substr(open, close - open + 1);
    // A token other than "%styles%" is skipped past its closing "%", and the scan resumes there.
    if (!SameText(token, u"%styles%")) {
      from = close + 1;
      continue;
    }
    UString rest = result.substr(close + 1);
    UString head = result.substr(0, open);
    // The program's own themes when the file is there; otherwise the per-user folder.
    UString themes = IncludeTrailingBackslash(folders.programFolder) + u"All\\Themes";
    UString candidate = head + themes + rest;
    // The existence test uses the whole expanded name, rest included, so the choice depends on the
    // named file and not just on the folder.
    if (!FileExists(ToFileSystemPath(candidate))) {
      UString local;
      ExpandFolderToken(u"%LOCALAPPDATA%", folders, local);
      candidate = head + local + u"\\Brisel\\Styles" + rest;
      themes = local + u"\\Brisel\\Styles";
    }
    result = std::move(candidate);
    // Scanning resumes after the inserted folder text, so "%" signs inside a folder path are never
    // taken as tokens.
    from = open + themes.size();
  }
  return result;
}

UString ExpandStyleFolder(UStringView name) { return ExpandStyleFolder(name, TStyleFolders::Current()); }

} // namespace kel
