// Names of files as shows write them and as the file system wants them.
//
// Shows name files with Windows paths ("C:\Show\a.jpg", "media\b.png"). Entry lookup uses
// the names as written; file-system access turns every "\" into "/" and works on UTF-8.
#pragma once

#include <string>
#include <string_view>

#include "core/utf.h"

namespace kel {

// "\" becomes "/", UTF-16 becomes UTF-8.
std::string ToFileSystemPath(UStringView name);
// The part after the last "\" or "/".
UString ExtractFileName(UStringView path);
// Everything up to and including the last "\" or "/" (empty when there is none).
UString ExtractFilePath(UStringView path);
// Appends "\" unless the text is empty or already ends with "\" or "/".
UString IncludeTrailingBackslash(UStringView folder);
// Without the trailing "\" or "/" (a lone root separator stays).
UString ExcludeTrailingBackslash(UStringView folder);
// True for "/x", "\x", "C:\x", "C:/x" and "\\server\x".
bool IsAbsoluteName(UStringView name);
// True when the file-system path names an existing regular file (or a link to one).
bool FileExists(const std::string &path);
bool DirectoryExists(const std::string &path);
// The folder of the running program (from /proc/self/exe), without a trailing "/".
std::string ProgramFolder();
// The key the mapping sections are looked up by: the name folded to one letter case.
UString FoldName(UStringView name);

} // namespace kel
