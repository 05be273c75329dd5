// Text macros: fixed words such as "<%SlideIndex%>" inside a slide text, replaced by the
// slide's position, the show's slide count and facts about the slide's main picture (its
// size, pieces of its file path, EXIF and IPTC fields). TMTParser rewrites a text; a value
// provider (the text object) answers each macro word.
//
// Values are inserted as they are: a value that itself holds a macro word (a file name,
// a metadata field) is never expanded again, so no value can make the expansion run on.
// A parser is used by one thread at a time.
#pragma once

#include <array>
#include <functional>

#include "core/utf.h"

namespace kel {

inline constexpr char16_t kMacroSlideIndex[] = u"<%SlideIndex%>";
inline constexpr char16_t kMacroSlidesCount[] = u"<%SlidesCount%>";
inline constexpr char16_t kMacroWidth[] = u"<%MainImg.Width%>";
inline constexpr char16_t kMacroHeight[] = u"<%MainImg.Height%>";
inline constexpr char16_t kMacroPathNameExt[] = u"<%MainImg.PathNameExt%>";
inline constexpr char16_t kMacroPathName[] = u"<%MainImg.PathName%>";
inline constexpr char16_t kMacroFileNameExt[] = u"<%MainImg.FileNameExt%>";
inline constexpr char16_t kMacroFileName[] = u"<%MainImg.FileName%>";
inline constexpr char16_t kMacroFolderPath[] = u"<%MainImg.FolderPath%>";
inline constexpr char16_t kMacroFolderName[] = u"<%MainImg.FolderName%>";
inline constexpr char16_t kMacroExifDate[] = u"<%MainImg.Exif.Date%>";
inline constexpr char16_t kMacroExifTime[] = u"<%MainImg.Exif.Time%>";
inline constexpr char16_t kMacroExifComment[] = u"<%MainImg.Exif.Comment%>";
inline constexpr char16_t kMacroExifDescription[] = u"<%MainImg.Exif.Description%>";

// The IPTC macros with the application-record dataset each one reads, in expansion order.
struct TIptcMacro {
  const char16_t *Word;
  int Dataset;
  bool FirstOfList; // a repeatable dataset: its first value, trimmed
};
inline constexpr std::array<TIptcMacro, 15> kIptcMacros{{
    {u"<%MainImg.IPTC.DocumentTitle%>", 5, false},
    {u"<%MainImg.IPTC.SpecialInstructions%>", 40, false},
    {u"<%MainImg.IPTC.AuthorByline%>", 80, true},
    {u"<%MainImg.IPTC.AuthorTitle%>", 85, true},
    {u"<%MainImg.IPTC.City%>", 90, false},
    {u"<%MainImg.IPTC.Sublocation%>", 92, false},
    {u"<%MainImg.IPTC.ProvinceState%>", 95, false},
    {u"<%MainImg.IPTC.Country%>", 101, false},
    {u"<%MainImg.IPTC.OTR%>", 103, false},
    {u"<%MainImg.IPTC.Headline%>", 105, false},
    {u"<%MainImg.IPTC.Credits%>", 110, false},
    {u"<%MainImg.IPTC.Source%>", 115, false},
    {u"<%MainImg.IPTC.Copyright%>", 116, false},
    {u"<%MainImg.IPTC.CaptionDescription%>", 120, false},
    {u"<%MainImg.IPTC.CaptionWriter%>", 122, true},
}};

// The IPTC macro of a word (exact spelling), or nullptr.
const TIptcMacro *FindIptcMacro(UStringView word);

class TMTParser {
public:
  // Answers one macro word (always spelled as the constants above) with its value; a
  // value that cannot be had is the empty string.
  using TProvider = std::function<UString(TMTParser &parser, UStringView macro)>;
  // The values inserted into one text add up to at most this many characters: what a
  // long metadata field repeated many times would add past it is cut.
  static constexpr size_t kMaxInserted = 65536;

  TMTParser() = default;
  explicit TMTParser(TProvider provider) : Provider(std::move(provider)) {}

  // Any thread (one at a time). The text with every macro replaced; an empty result is a
  // single blank. Fails the assertion "Assertion failure" when no provider is set.
  UString Expand(UStringView text);
  // True when the text holds anything that could be a macro (a cheap test before Expand).
  static bool MayHoldMacro(UStringView text);

  TProvider Provider;
};

// ---- Path pieces ("\" is the only separator) ----
// The text without its extension: the last "." after the last backslash and what follows.
UString MacroRemoveExtension(UStringView path);
// What follows the last backslash (a trailing backslash is ignored).
UString MacroFileNamePiece(UStringView path);
// Up to and including the last backslash before the last character; empty when none.
UString MacroFolderPiece(UStringView path);
// The name between the last two backslashes; empty with fewer than two.
UString MacroInnermostFolder(UStringView path);
// A date-and-time value before and after its first blank.
UString MacroDatePart(UStringView dateTime);
UString MacroTimePart(UStringView dateTime);

} // namespace kel
