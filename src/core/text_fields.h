// Fields of names and key values: splitting a text at a delimiter and reading decimal
// numbers out of the pieces. Picture names ("Button: ", "Text: ", "Shadow: "), button
// theme entries and interval lists are all built from these.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/utf.h"

namespace kel {

// The pieces of `text` between the delimiters, in order: always at least one (an empty
// text gives one empty piece), and one more than there are delimiters. The pieces point
// into `text`. An empty delimiter gives the whole text.
std::vector<UStringView> SplitAt(UStringView text, UStringView delimiter);
// Takes up to `count` leading fields off `text`, each one ended by `delimiter`, and leaves
// what follows the last of them in `text` (names whose last part may hold the delimiter).
// Returns the fields taken: fewer than `count` when the delimiters run out, and then
// `text` keeps the part after the last delimiter found.
std::vector<UStringView> TakeLeadingFields(UStringView &text, char16_t delimiter, size_t count);

// How much of a text a decimal number must take up.
enum class TNumberMatch {
  Prefix, // a number at the start is enough; what follows it is ignored ("12px" is 12)
  Whole   // the whole text is the number ("12px" is not one)
};

// Reads a decimal number as std::from_chars does, independent of the locale: an optional
// '-', no blanks, no '+', no hexadecimal. False, with `out` untouched, when there is no
// number, it does not fit the type, or it does not take up the text as `match` asks. A
// real number must also be finite ("inf" and "nan" are refused).
bool ReadDecimal(UStringView text, int32_t &out, TNumberMatch match);
bool ReadDecimal(UStringView text, int64_t &out, TNumberMatch match);
bool ReadDecimal(UStringView text, double &out, TNumberMatch match);
// The same over UTF-8 or ASCII text (command lines, file names).
bool ReadDecimal(std::string_view text, int32_t &out, TNumberMatch match);
bool ReadDecimal(std::string_view text, int64_t &out, TNumberMatch match);
bool ReadDecimal(std::string_view text, double &out, TNumberMatch match);

} // namespace kel
