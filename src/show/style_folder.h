// Style-folder expansion: show names may begin with the token "%styles%", the folder of
// the shared button and bar styles. It stands for the program's "All\Themes" folder when
// the named file exists there, else for the per-user "Brisel\Styles" folder.
//
// Folder tokens map to this platform as:
//   %LOCALAPPDATA%  $XDG_DATA_HOME   (default ~/.local/share)
//   %APPDATA%       $XDG_CONFIG_HOME (default ~/.config)
//   %PROGRAMDATA%   /usr/local/share
#pragma once

#include <string>

#include "core/utf.h"

namespace kel {

// Where the tokens lead; Current() reads the program folder and the environment.
struct TStyleFolders {
  UString programFolder;  // without trailing separator
  UString localAppData;   // without trailing separator
  UString appData;
  UString programData;
  static TStyleFolders Current();
};

// The folder a token ("%LOCALAPPDATA%", "%APPDATA%", "%PROGRAMDATA%", any letter case)
// stands for; false for other tokens.
bool ExpandFolderToken(UStringView token, const TStyleFolders &folders, UString &folder);

// Scans the name for texts enclosed in "%" signs, left to right, and replaces each
// "%styles%" token. Other tokens stay as they are.
UString ExpandStyleFolder(UStringView name, const TStyleFolders &folders);
UString ExpandStyleFolder(UStringView name);

} // namespace kel
