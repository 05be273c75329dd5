// TKelPacker: writes show containers. Entries are laid out one after the other behind the
// carrier (the player program, or nothing), then the raw-deflated directory and the
// trailer with its trailing int64, so a container may later move inside its file.
//
// Limits of the format: every entry must lie below 2 GiB and be smaller than 2 GiB (the
// directory holds 32-bit positions), and names must survive the directory's section
// syntax (no line breaks, no blanks at either end, not "$protection$"); the packer refuses
// others with EPackError.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/utf.h"

namespace kel {

KEL_DECLARE_EXCEPTION(EPackError, EBriselException)

class TKelPacker {
public:
  // Copies the carrier first and lists it as an entry at position 0 under `entryName`
  // (default: its file name).
  void SetCarrier(const std::string &path, UString entryName = {});
  void SetVersion(UString version) { fVersion = std::move(version); }
  void SetAllowModify(bool allow) { fAllowModify = allow; }

  // Adds an entry from a file or from bytes; pack mode 0 stored, 1 raw deflate, 2 scrambled.
  void AddFile(UStringView name, const std::string &path, int packMode);
  void AddBytes(UStringView name, std::vector<uint8_t> bytes, int packMode);
  bool HasEntry(UStringView name) const;

  // Writes the container to `path` (through a temporary file beside it). Throws
  // EPackError, or a stream error when a file cannot be read or written.
  void Write(const std::string &path) const;

  // The "ExeGUID" content for a text: int32 character count, then UTF-16LE characters.
  static std::vector<uint8_t> ExeGuidBytes(UStringView text);
  // The pack mode the pack command gives a name: 1 for "Project.kel", 0 for the glyph
  // caches and "ExeGUID", 2 for everything else.
  static int DefaultPackMode(UStringView name);

private:
  struct TItem {
    UString name;
    std::string path;           // read from this file when not empty
    std::vector<uint8_t> bytes; // else these bytes
    int packMode = 0;
  };
  void Check(UStringView name) const;

  std::string fCarrier;
  UString fCarrierName;
  UString fVersion;
  bool fAllowModify = false;
  std::vector<TItem> fItems;
};

} // namespace kel
