// Program strings are UTF-16 (UString). These helpers convert to and from UTF-8, lower-case
// and hash names the way every lookup of the program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kel {

using UString = std::u16string;
using UStringView = std::u16string_view;

// ---- Exact conversions for texts handed to outside code ----
// UTF-16 to UTF-8 unit by unit: below 0x80 one byte, below 0x800 two, else three (a
// surrogate pair becomes two three-byte sequences).
std::string UTF16ToUTF8(UStringView s);
// UTF-8 to UTF-16: lead bytes 00-7F, C0-DF, E0-EF and F0-F7 only; four-byte sequences give
// a surrogate pair. Fails with the internal errors "Invalid UTF8 Char" (bad lead or
// continuation byte, sequence past the end) and "Invalud Unicode Range" (above 10FFFF).
UString UTF8ToUTF16(std::string_view s);
// The number of UTF-16 units UTF8ToUTF16 yields for s (same failures).
size_t UTF8CharCount(std::string_view s);

// ---- Lenient conversions for the platform (file names, command lines, messages) ----
// Surrogate pairs become one four-byte sequence; a lone surrogate becomes U+FFFD.
std::string ToUtf8(UStringView s);
// Malformed bytes become U+FFFD.
UString FromUtf8(std::string_view s);

// ---- Case and hashing ----
// Lower-casing: ASCII by table, Latin-1, Latin Extended-A, Greek and Cyrillic by rule.
char16_t LowerChar(char16_t c);
UString LowerCase(UStringView s);
// Case-insensitive equality under LowerChar.
bool SameText(UStringView a, UStringView b);
// The ELF hash over the low byte of each character.
uint32_t ElfHash(UStringView s);
uint32_t ElfHash(std::string_view s);
// ElfHash(LowerCase(s)) without making the lower-case copy.
uint32_t LowerElfHash(UStringView s);
// lower == LowerCase(s), without making the copy.
bool EqualsLowered(UStringView lower, UStringView s);

} // namespace kel
