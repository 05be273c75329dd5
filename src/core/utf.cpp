/*
 * Converts between UTF-16 and UTF-8, either strictly (failing through KEL_FAIL) or leniently
 * (substituting U+FFFD), and provides the case folding and ELF hash used for name lookups. Every
 * UTF-8-to-UTF-16 path uses AppendUnit to split code points above 0xFFFF into surrogate pairs.
 * LowerChar is the single case rule, and LowerCase, SameText, EqualsLowered and LowerElfHash all
 * apply it per UTF-16 unit, so their results agree.
 */
#include "core/utf.h"

#include "core/exceptions.h"

namespace kel {

std::string UTF16ToUTF8(UStringView s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) {
    // Each unit is encoded on its own and surrogates are not combined: U+00E9 becomes C3 A9 and
    // U+20AC becomes E2 82 AC.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

namespace {

// Decodes one strict sequence at s[i]; returns the code point and advances i.
uint32_t DecodeStrict(std::string_view s, size_t &i) {
  auto lead = static_cast<uint8_t>(s[i]);
  int extra;
  uint32_t value;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if (lead >= 0xC0 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF7) {
    extra = 3;
    value = lead & 0x07;
  } else {
    KEL_FAIL("Invalid UTF8 Char");
  }
  // Checks that the bytes after the lead cover the continuation count; i is below size here, so
  // the subtraction cannot wrap.
  if (s.size() - i - 1 < static_cast<size_t>(extra)) KEL_FAIL("Invalid UTF8 Char");
  for (int k = 1; k <= extra; ++k) {
    auto b = static_cast<uint8_t>(s[i + k]);
    if ((b & 0xC0) != 0x80) KEL_FAIL("Invalid UTF8 Char");
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    value = (value << 6) | (b & 0x3F);
  }
  i += extra + 1;
  if (value > 0x10FFFF) KEL_FAIL("Invalud Unicode Range");
  return value;
}

void AppendUnit(UString &out, uint32_t value) {
  if (value < 0x10000) {
    out += static_cast<char16_t>(value);
  } else {
    // The 20 bits left after subtracting 0x10000 are split into two halves of ten: U+1F600 leaves
    // 0xF600, which gives D83D DE00.
    value -= 0x10000;
    out += static_cast<char16_t>(0xD800 | (value >> 10));
    out += static_cast<char16_t>(0xDC00 | (value & 0x3FF));
  }
}

} // namespace

UString UTF8ToUTF16(std::string_view s) {
  UString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) AppendUnit(out, DecodeStrict(s, i));
  return out;
}

size_t UTF8CharCount(std::string_view s) {
  size_t count = 0, i = 0;
  while (i < s.size()) count += DecodeStrict(s, i) < 0x10000 ? 1 : 2;
  return count;
}

std::string ToUtf8(UStringView s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one is joined into one code point; the i + 1 check stops
    // a high surrogate at the end from reading past the text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

UString FromUtf8(std::string_view s) {
  UString out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto lead = static_cast<uint8_t>(s[i]);
    if (lead < 0x80) {
      out += lead;
      ++i;
      continue;
    }
    // Only lead bytes that can start a shortest form get a length here; C0, C1 and F5 upward get
    // -1 and become U+FFFD.
    int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xC2 && lead <= 0xDF ? 1 : -1;
    uint32_t value = extra == 3 ? lead & 0x07 : extra == 2 ? lead & 0x0F : lead & 0x1F;
    bool ok = extra > 0 && s.size() - i - 1 >= static_cast<size_t>(extra);
    for (int k = 1; ok && k <= extra; ++k) {
      auto b = static_cast<uint8_t>(s[i + k]);
      ok = (b & 0xC0) == 0x80;
      value = (value << 6) | (b & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin rejects overlong forms: E0 80 80 decodes to 0, which is below the three-byte minimum
    // 0x800. Surrogate code points are refused as well.
    if (ok && (value < kMin[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))) ok = false;
    if (!ok) {
      out += u'\uFFFD';
      // Only the lead byte is consumed on failure, so the bytes after it are decoded afresh: a
      // truncated E2 82 gives one U+FFFD for E2 and another for 82.
      ++i;
      continue;
    }
    AppendUnit(out, value);
    i += extra + 1;
  }
  return out;
}

char16_t LowerChar(char16_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x100 && c <= 0x17F) {
    if (c == 0x130) return u'i';
    if (c == 0x178) return 0xFF;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
      return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    if (c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // Most of this block pairs capitals at even code points with lower case at the next odd one;
    // the ranges above use the opposite parity, and the codes just above are left unchanged.
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 0x20);
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return static_cast<char16_t>(c + 0x25);
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return static_cast<char16_t>(c + 0x3F);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
  if (c >= 0x460 && c <= 0x4BF && c != 0x482 && !(c >= 0x483 && c <= 0x489))
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
  return c;
}

UString LowerCase(UStringView s) {
  UString out(s);
  for (auto &c : out) c = LowerChar(c);
  return out;
}

bool SameText(UStringView a, UStringView b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && LowerChar(a[i]) != LowerChar(b[i])) return false;
  return true;
}

bool EqualsLowered(UStringView lower, UStringView s) {
  if (lower.size() != s.size()) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (lower[i] != s[i] && lower[i] != LowerChar(s[i])) return false;
  return true;
}

namespace {
template <bool Lower = false, class S> uint32_t Elf(const S &s) {
  uint32_t h = 0;
  for (auto c : s) {
    if constexpr (Lower) c = LowerChar(c);
    // Only the low byte of each character enters the hash, and a filled top nibble is folded into
    // bits 4 to 7 and then cleared. For "ab", h is 0x61, then 0x610 + 0x62 = 0x672.
    h = (h << 4) + (static_cast<uint32_t>(c) & 0xFF);
    uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    h &= ~g;
  }
  return h;
}
} // namespace

uint32_t ElfHash(UStringView s) { return Elf(s); }
uint32_t ElfHash(std::string_view s) { return Elf(s); }
uint32_t LowerElfHash(UStringView s) { return Elf<true>(s); }

} // namespace kel
