// ANSI code pages: byte -> character tables, with a per-lead-byte table of trail bytes for
// double-byte code pages. The system code page here is Windows-1252 (single-byte); a
// double-byte page plugs in through the same tables.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace kel {

// The characters of the pairs that begin with one lead byte.
struct TDBCSInfo {
  std::array<char16_t, 256> trail{};
};

class TCodePage {
public:
  virtual ~TCodePage() = default;
  // The character of a single byte (0 when it has none).
  char16_t Single(uint8_t b) const { return fSingle[b]; }
  // The trail table of a lead byte, or nullptr when b is no lead byte.
  const TDBCSInfo *Lead(uint8_t b) const { return fLead[b].get(); }

protected:
  std::array<char16_t, 256> fSingle{};
  std::array<std::unique_ptr<TDBCSInfo>, 256> fLead{};
};

class TAnsiCodePage : public TCodePage {
public:
  // Windows-1252.
  TAnsiCodePage();
  // A code page from its tables (a double-byte page gives lead-byte tables).
  TAnsiCodePage(const std::array<char16_t, 256> &single,
                const std::array<std::unique_ptr<TDBCSInfo>, 256> *leads);
  // The code page of the system, built once.
  static const TAnsiCodePage &System();
};

// Converts a byte buffer with a code page (lead and trail bytes as pairs; a lead byte at
// the end of the buffer decodes alone).
class TAnsiConverter {
public:
  explicit TAnsiConverter(const TCodePage &page) : fPage(page) {}
  std::u16string Convert(const uint8_t *bytes, size_t size) const;

private:
  const TCodePage &fPage;
};

} // namespace kel
