// The show container: the file that carries a show, appended to the player program, alone
// in a ".KlShow" file, or in an application bundle.
//
// Layout (little-endian; E is the file size):
//   0 …           the carrier (the player program, or nothing) and the entries' bytes
//   D′ … T−1      the directory: one raw deflate stream ending exactly at T
//   T … T+7       int64 D, the directory position as written
//   T+8 … T+11    ".dne"
//   T+12 … E−1    optional int64 V, its own position as written; when the container moved
//                 inside its file, actual − written positions = (E − 8) − V
//
// The directory inflates to a project text with one section per entry (its name with "["
// written as "<" and "]" as ">"; keys _ps position as written, _sz stored size, _pm pack
// mode: 0 stored, 1 raw deflate, 2 scrambled, other values read as 0) and the section
// "$protection$" (kelversion, strucpos = D, allowmodify).
//
// A TKelUnpack's directory is read-only once it is open and may be read from any thread;
// every entry opens its own file handle, so entries can be read concurrently.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "core/utf.h"
#include "text/ini_file.h"

namespace kel {

// The text scrambled entries are combined with (32 upper-case hexadecimal digits used as
// bytes). The format fixes it: every writer of containers scrambles with the same text.
inline constexpr std::string_view kContainerScramblingKey = "5E0D7C93B2A14F68E09C3B7D21F4A856";

// Limits on what a container may make the reader allocate.
inline constexpr int64_t kMaxDirectoryInflated = 64LL << 20;    // the inflated directory
inline constexpr int64_t kMaxPackedEntryInflated = 256LL << 20; // one pack-mode-1 entry

// The error texts of an open.
inline constexpr std::string_view kShowFileNotFound = "Slideshow File not Found";
inline constexpr std::string_view kShowFileModified = "Slide-show File Modified";
inline constexpr std::string_view kShowFileDamaged = "Slide-show File Damaged";

inline constexpr std::string_view kEndMark = ".dne";
inline constexpr std::u16string_view kProtectionSection = u"$protection$";

// Where the container's end puts the directory.
struct TContainerEnd {
  int64_t end = 0;               // P: the end of the mark
  int64_t shift = 0;             // Q = P − V, 0 without the trailing int64
  bool trailing = false;         // the trailing int64 V is present
  int64_t writtenDirectory = 0;  // D
  int64_t directory = 0;         // D′ = D + Q
  int64_t directoryEnd = 0;      // T
};

// Reads the end of a stream. False when it carries no container mark; a mark whose
// numbers put the directory outside [0, T] sets `damaged`.
bool ReadContainerEnd(TStream &stream, TContainerEnd &end, bool &damaged);

// One entry as the directory gives it.
struct TEntryInfo {
  int64_t position = 0; // _ps + entry shift
  int64_t size = 0;     // _sz
  int32_t packMode = 0; // _pm as written (0 when absent or not a number)
};

// The parsed directory, shared by the container and what it hands out.
class TUnpackStruc : public TRefObject {
public:
  TIniFile directory;
};

class TKelUnpack {
public:
  // Opens a carrier. Never returns nothing: check Valid() and ErrorText(). A directory
  // that does not inflate raises EDecompressionError.
  static std::unique_ptr<TKelUnpack> OpenContainer(const std::string &path);

  bool Valid() const { return fFile != nullptr; }
  // Empty, kShowFileNotFound, kShowFileModified or kShowFileDamaged.
  const std::string &ErrorText() const { return fErrorText; }
  const UString &Version() const { return fVersion; }
  const std::string &Path() const { return fPath; }
  const TContainerEnd &End() const { return fEnd; }
  int64_t EntryShift() const { return fShift; }
  // The directory; nullptr for an invalid container.
  const TIniFile *Directory() const { return fStruc ? &fStruc->directory : nullptr; }

  // Looks a name up as the project text writes it (case-insensitive; "[" and "]" stand
  // for "<" and ">"). False when the entry is missing or its _ps or _sz is not a number.
  bool FindEntry(UStringView name, TEntryInfo &entry) const;
  // A stream of the entry's bytes as the player reads them (inflated, unscrambled), with
  // the loading-progress callback installed; nullptr when the entry does not exist.
  // Raises EPartialStreamError ("Insufficient Source Size") for an entry beyond the end
  // of the file, EDecompressionError for pack-mode-1 data that does not inflate within
  // kMaxPackedEntryInflated, EFOpenError when the carrier cannot be reopened.
  std::unique_ptr<TStream> OpenEntry(UStringView name) const;

  // The entries in directory order, names restored to the project text's form.
  std::vector<std::pair<UString, TEntryInfo>> Entries() const;

  // The section name an entry is stored under, and back.
  static UString EntrySectionName(UStringView name);
  static UString EntryNameFromSection(UStringView section);

private:
  TKelUnpack() = default;
  void Invalidate(std::string_view error);
  bool ReadEntry(const TIniSection &section, TEntryInfo &entry) const;

  std::unique_ptr<TStream> fFile;
  std::string fPath;
  TContainerEnd fEnd;
  int64_t fShift = 0;
  TRef<TUnpackStruc> fStruc;
  UString fVersion;
  std::string fErrorText;
};

// Opens, tests and closes a carrier: true with the container's kelversion when it is
// valid. Any error counts as invalid.
bool ReadContainerVersion(const std::string &path, UString &version);

} // namespace kel
