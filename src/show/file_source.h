// File sources: where the bytes behind a show's names live.
//
//   TFileSource        reference-counted; opens a name under its own lock; carries an
//                      identity unique in the process and an optional orientation query
//   TRealFileSource    the plain file system, with style-folder expansion
//   TMappedFileSource  the plain file system behind the show's file map ("FileMap") and
//                      orientation map ("RotationState")
//   TPackedFileSource  (packed_file_source.h) a show container behind the same maps
//
// Open may be called from any thread; a source serialises its own opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/utf.h"

namespace kel {

class TIniStorage;
class TImage; // a picture of the picture store
class TFileSource;

// Produces a picture for a name before any file is opened, or nothing. The caller takes
// the picture (the shared picture cache keeps its bitmap store and frees the rest).
using TPictureProvider = std::function<TImage *(UStringView name)>;

// A registered picture provider; freeing the handle removes the provider from its source.
class TCallbackHandle {
public:
  ~TCallbackHandle();
  TCallbackHandle(const TCallbackHandle &) = delete;
  TCallbackHandle &operator=(const TCallbackHandle &) = delete;

private:
  friend class TFileSource;
  TCallbackHandle(TFileSource *source, uint64_t id);
  TRef<TFileSource> fSource;
  uint64_t fId;
};

// Asked by picture loaders with a picture's name and size: returns the orientation code
// (3, 6 or 8) the picture must be turned by, swapping width and height for 6 and 8, or 0.
using TOrientationQuery = std::function<int(UStringView name, int &width, int &height)>;

class TFileSource : public TRefObject {
public:
  TFileSource();

  // Opens a name for reading under the source's lock; nullptr when it cannot be found or
  // opened. Never throws for bad names or bad data (the reason is logged).
  std::unique_ptr<TStream> Open(UStringView name);

  uint32_t Identity() const { return fIdentity; }
  const TOrientationQuery &OrientationQuery() const { return fOrientationQuery; }
  void SetOrientationQuery(TOrientationQuery query) { fOrientationQuery = std::move(query); }

  // Why the last open of this source found nothing (empty after a success).
  std::string LastError();

  // Picture providers are asked in the order they were added. Any thread.
  std::unique_ptr<TCallbackHandle> AddPictureProvider(TPictureProvider provider);
  // The first picture a provider returns for the name, or nothing.
  TImage *ProvidePicture(UStringView name);
  size_t PictureProviderCount();
  // Names beginning with such a prefix are told apart by their exact spelling in the
  // shared picture cache (rendered texts: "Hello" and "HELLO" are two pictures).
  void AddExactNamePrefix(UStringView prefix);
  bool IsExactName(UStringView name);

protected:
  // Called with the lock held. May throw: Open turns it into nothing.
  virtual std::unique_ptr<TStream> DoOpen(UStringView name) = 0;
  void SetLastError(std::string text) { fLastError = std::move(text); }

private:
  friend class TCallbackHandle;
  void RemovePictureProvider(uint64_t id);

  std::mutex fLock;
  std::mutex fProviderLock;
  std::vector<std::pair<uint64_t, TPictureProvider>> fProviders;
  std::vector<UString> fExactPrefixes;
  uint64_t fNextProviderId = 1;
  uint32_t fIdentity;
  TOrientationQuery fOrientationQuery;
  std::string fLastError;
};

class TRealFileSource : public TFileSource {
protected:
  std::unique_ptr<TStream> DoOpen(UStringView name) override;
};

// Opens a real file for reading (all sharing allowed) after style-folder expansion; a
// read error reads as the end of the data. Nullptr when it cannot be opened.
std::unique_ptr<TStream> OpenRealFileStream(UStringView name);

// The file-system path of a real file: the path itself when it exists; else its
// style-folder expansion; else, for a relative path, base folder + path; else base folder
// + the path's file name. Nothing when none exists.
std::optional<std::string> ResolveRealFilePath(UStringView path, UStringView baseFolder);

class TMappedFileSource : public TRealFileSource {
public:
  // The file map: the name folded to one case → replacement names; the first is used.
  using TFileMap = std::unordered_map<UString, std::vector<UString>>;
  // The orientation map: the name folded to one case → orientation code 1, 3, 6 or 8.
  using TOrientationMap = std::unordered_map<UString, int>;

  // Fills both maps from the sections "FileMap" and "RotationState" of a project text and
  // installs the orientation query when the orientation map is not empty.
  void LoadMaps(const TIniStorage &projectText);
  void AddMapping(UStringView name, UStringView replacement);
  void SetOrientation(UStringView name, int code);

  const TFileMap &FileMap() const { return fFileMap; }
  const TOrientationMap &OrientationMap() const { return fOrientationMap; }

  // Follows the file map from `name`; false (and the reason) when the mapping loops.
  bool ResolveMapping(UStringView name, UString &resolved, std::string &error) const;
  // The orientation query over the orientation map.
  int QueryOrientation(UStringView name, int &width, int &height) const;

  // A folder (with trailing separator) in which names not found as written are looked for
  // (relative path first, then bare file name): shows name their media by the paths of the
  // machine they were made on. Empty: no second look.
  void SetSearchFolder(UStringView folder);
  UString SearchFolder() const;

protected:
  std::unique_ptr<TStream> DoOpen(UStringView name) override;
  // Opens a name the file map no longer changes.
  virtual std::unique_ptr<TStream> OpenMapped(UStringView name);

private:
  mutable std::mutex fSearchLock;
  UString fSearchFolder;
  TFileMap fFileMap;
  TOrientationMap fOrientationMap;
};

// The rules of the mapping sections, line by line (exposed for the tests).
namespace filemap {
// A "FileMap" line: an optional leading ";" is skipped, the rest is split at the first
// "=" outside double quotes, both halves are trimmed and unquoted. False for lines with an
// empty half.
bool ParseFileMapLine(UStringView line, UString &key, UString &value);
// A "RotationState" comment line: ';"' + name + '"=' + code. False unless the name is not
// empty and the code is 1, 3, 6 or 8.
bool ParseRotationLine(UStringView line, UString &name, int &code);
} // namespace filemap

} // namespace kel
