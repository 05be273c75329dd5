// TKelShowLocator: the open show — its file accessor, its project text, the text's name,
// the show's KelVersion and, on request, the show settings built by the show model.
//
// Opening a show (OpenPackedShow, OpenProjectShow) builds the accessor the way the player
// reads the show: a container through its directory, a plain project text through the
// file system. Either way the show's "FileMap" and "RotationState" sections apply.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/utf.h"
#include "show/file_accessor.h"
#include "text/ini_file.h"

namespace kel {

class TKelShowLocator;

// The base of the show settings the show model builds (its TKelSource); the locator only
// creates, keeps and frees them.
class TShowSettings {
public:
  virtual ~TShowSettings() = default;
};
using TShowSettingsFactory =
    std::function<std::unique_ptr<TShowSettings>(TFileAccessor &accessor, TIniFile &projectText)>;

class TKelShowLocator {
public:
  // Opens `projectName` through the accessor and parses it; when it cannot be read the
  // locator has no project text. A source with mapping gets the show's maps.
  TKelShowLocator(TFileAccessor *accessor, UStringView projectName, bool ownsAccessor);
  ~TKelShowLocator();
  TKelShowLocator(const TKelShowLocator &) = delete;
  TKelShowLocator &operator=(const TKelShowLocator &) = delete;

  TFileAccessor &Accessor() const { return *fAccessor; }
  // Nullptr when the project text could not be read.
  TIniFile *ProjectText() const { return fProjectText.get(); }
  const UString &ProjectName() const { return fProjectName; }
  // "KelVersion" of section "Main" (empty by default).
  const UString &KelVersion() const { return fKelVersion; }

  // Created on first request by the installed factory (nullptr without a factory or a
  // project text).
  TShowSettings *Settings();
  static void SetSettingsFactory(TShowSettingsFactory factory);

private:
  TFileAccessor *fAccessor;
  bool fOwnsAccessor;
  std::unique_ptr<TIniFile> fProjectText;
  UString fProjectName;
  UString fKelVersion;
  std::unique_ptr<TShowSettings> fSettings;
};

// The project text's name inside a container.
inline constexpr std::u16string_view kProjectEntryName = u"Project.kel";

// Opens a container file as a show: its accessor reads the entries (base folder: the
// file's folder); in startup mode the project text is rewritten for the startup window.
// Nullptr with the error text: the container's ("Slideshow File not Found", "Slide-show
// File Modified", "Slide-show File Damaged", empty when the file carries no container) or
// "Executable SlideShow Open Error" when its project text cannot be read.
std::unique_ptr<TKelShowLocator> OpenPackedShow(const std::string &path, bool startupMode,
                                                std::string &error);

// Opens a plain project text: names resolve through the file system with the show's file
// map, and a name not found as written is looked for in the base folder. The base folder
// is the folder of "opt_exefn" when that folder exists here, else the project text's own
// folder. Nullptr when the text cannot be read.
std::unique_ptr<TKelShowLocator> OpenProjectShow(const std::string &path, bool startupMode);

} // namespace kel
