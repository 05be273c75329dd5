/*
 * Builds byte-to-character tables and decodes byte buffers with them. The default page maps each
 * byte to the same code point, except bytes 80 to 9F, which come from the Windows-1252 table. A
 * page built from tables copies the lead-byte tables it is given. TAnsiConverter walks the bytes
 * and decodes a lead byte together with the byte after it as one pair.
 */
#include "text/code_page.h"

namespace kel {

namespace {

// Windows-1252: 80-9F hold typographic characters; 81, 8D, 8F, 90 and 9D have none.
constexpr char16_t k1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

} // namespace

TAnsiCodePage::TAnsiCodePage() {
  for (int b = 0; b < 256; ++b) fSingle[b] = b >= 0x80 && b < 0xA0 ? k1252High[b - 0x80] : static_cast<char16_t>(b);
}

TAnsiCodePage::TAnsiCodePage(const std::array<char16_t, 256> &single,
                             const std::array<std::unique_ptr<TDBCSInfo>, 256> *leads) {
  fSingle = single;
  // Each lead table is deep-copied, so the page owns its own copies and does not depend on the
  // caller's array staying alive.
  if (leads)
    for (int b = 0; b < 256; ++b)
      if ((*leads)[b]) fLead[b] = std::make_unique<TDBCSInfo>(*(*leads)[b]);
}

const TAnsiCodePage &TAnsiCodePage::System() {
  static const TAnsiCodePage page;
  return page;
}

std::u16string TAnsiConverter::Convert(const uint8_t *bytes, size_t size) const {
  std::u16string out;
  out.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    const TDBCSInfo *lead = fPage.Lead(bytes[i]);
    if (lead && i + 1 < size) {
      out += lead->trail[bytes[++i]];
    } else {
      out += fPage.Single(bytes[i]);
    }
  }
  return out;
}

} // namespace kel
