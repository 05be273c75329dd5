/*
 * Splits texts at delimiters into views of the original and reads decimal numbers without regard
 * to locale. Every ReadDecimal overload goes through one std::from_chars template, and the UTF-16
 * overloads first convert with the lenient ToUtf8, so any non-ASCII character simply stops or
 * spoils the number.
 */
#include "core/text_fields.h"

#include <charconv>
#include <cmath>
#include <string>
#include <type_traits>

namespace kel {

std::vector<UStringView> SplitAt(UStringView text, UStringView delimiter) {
  if (delimiter.empty()) return {text};
  std::vector<UStringView> pieces;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(delimiter, start);
    if (at == UStringView::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, at - start));
    // Searching resumes after the whole delimiter, so "a,,b" split at "," gives "a", "" and "b",
    // and a trailing delimiter leaves a last empty piece.
    start = at + delimiter.size();
  }
}

std::vector<UStringView> TakeLeadingFields(UStringView &text, char16_t delimiter, size_t count) {
  std::vector<UStringView> fields;
  while (fields.size() < count) {
    const size_t at = text.find(delimiter);
    if (at == UStringView::npos) break;
    fields.push_back(text.substr(0, at));
    // Removes the field together with its delimiter: with count 2, "x:y:z:w" gives the fields "x"
    // and "y" and leaves "z:w" in text.
    text.remove_prefix(at + 1);
  }
  return fields;
}

namespace {

template <class T> bool ReadNumber(std::string_view a, T &out, TNumberMatch match) {
  T v{};
  const auto r = std::from_chars(a.data(), a.data() + a.size(), v);
  if (r.ec != std::errc()) return false;
  // In Prefix mode any leftover after the digits is accepted: for "12px" r.ptr stops at 'p' and
  // the result is still 12.
  if (match == TNumberMatch::Whole && r.ptr != a.data() + a.size()) return false;
  if constexpr (std::is_floating_point_v<T>)
    if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

} // namespace

bool ReadDecimal(UStringView text, int32_t &out, TNumberMatch match) { return ReadNumber(ToUtf8(text), out, match); }
bool ReadDecimal(UStringView text, int64_t &out, TNumberMatch match) { return ReadNumber(ToUtf8(text), out, match); }
bool ReadDecimal(UStringView text, double &out, TNumberMatch match) { return ReadNumber(ToUtf8(text), out, match); }
bool ReadDecimal(std::string_view text, int32_t &out, TNumberMatch match) { return ReadNumber(text, out, match); }
bool ReadDecimal(std::string_view text, int64_t &out, TNumberMatch match) { return ReadNumber(text, out, match); }
bool ReadDecimal(std::string_view text, double &out, TNumberMatch match) { return ReadNumber(text, out, match); }

} // namespace kel
