// The startup window's project text. A player started in startup mode plays, instead of
// the show, a one-slide show made from the show's "dialog_startup" section: no music, no
// navigation, a fixed-size window, the show's custom dialogs and help dialog kept. The
// rewriting happens when the accessor opens the show's project text.
#pragma once

#include <memory>

#include "core/stream.h"
#include "core/utf.h"
#include "show/file_accessor.h"
#include "text/ini_file.h"

namespace kel {

// Custom dialogs copied at most; a larger count in the show is cut to this.
inline constexpr int kMaxStartupCustomDialogs = 1024;

// Builds the startup text from a parsed project text; false (and `result` untouched) when
// the text has no "main" or no "dialog_startup" section.
bool BuildStartupText(const TIniStorage &opened, TIniFile &result);

// Rewrites an opened project text: a memory stream with the startup text at position 0, or
// the stream itself (rewound) when it does not parse or lacks the sections.
std::unique_ptr<TStream> TransformForStartup(std::unique_ptr<TStream> opened);

// Installs the rewriting on an accessor for the project text of the given name (compared
// without regard to case); other names pass unchanged.
void InstallStartupTransformation(TFileAccessor &accessor, UStringView projectName);

} // namespace kel
