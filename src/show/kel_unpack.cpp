/*
 * Reads show containers. ReadContainerEnd finds the end mark and derives where the directory lies.
 * OpenContainer then inflates and parses that directory and checks its recorded position. The
 * entry functions look names up in the parsed directory and open bounded streams over the file. An
 * invalid container keeps only its error text, and any lookup on it finds nothing.
 */
#include "show/kel_unpack.h"

#include <cstring>

#include "core/crypt_stream.h"
#include "core/exceptions.h"
#include "core/load_progress.h"
#include "core/log.h"
#include "core/partial_stream.h"
#include "show/buffered_file_stream.h"
#include "show/raw_deflate.h"

namespace kel {

namespace {

constexpr int64_t kEntryPiece = 32 * 1024;

bool ReadAt(TStream &stream, int64_t position, void *buffer, int64_t count) {
  stream.Seek(position, TSeekOrigin::Begin);
  return stream.Read(buffer, count) == count;
}

bool MarkAt(TStream &stream, int64_t position) {
  char mark[4];
  return ReadAt(stream, position, mark, 4) && std::memcmp(mark, kEndMark.data(), 4) == 0;
}

int64_t Int64At(TStream &stream, int64_t position, bool &ok) {
  uint8_t b[8];
  ok = ReadAt(stream, position, b, 8);
  uint64_t v = 0;
  // Bytes are combined from last to first, so the value is read little-endian as the packer writes
  // it.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<int64_t>(v);
}

// A decimal number of digits only (a position cannot be negative).
bool ParseDecimal64(UStringView text, int64_t &value) {
  // At most 18 digits, so value * 10 + 9 stays below INT64_MAX.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return false;
    value = value * 10 + (c - u'0');
  }
  return true;
}

bool ReadNumber(const TIniSection &section, UStringView key, int32_t &value) {
  const TIniIdent *ident = section.FindKey(key);
  return ident && iniparse::ParseInteger(ident->Value(), value);
}

} // namespace

bool ReadContainerEnd(TStream &stream, TContainerEnd &end, bool &damaged) {
  damaged = false;
  int64_t size = stream.Size();
  if (size < 12) return false;
  // A mark at the very end means there is no trailing V. Otherwise the mark must sit 12 bytes
  // before the end with V after it, which needs at least 20 bytes.
  if (MarkAt(stream, size - 4)) {
    end.end = size;
    end.shift = 0;
    end.trailing = false;
  } else if (size >= 20 && MarkAt(stream, size - 12)) {
    bool ok = false;
    int64_t v = Int64At(stream, size - 8, ok);
    if (!ok) return false;
    end.end = size - 8;
    end.trailing = true;
    // This is computed in 128 bits so that no V read from the file can overflow. Example: E = 1100
    // and V = 992 give end 1092 and shift 100.
    __int128 shift = static_cast<__int128>(end.end) - v;
    if (shift < INT64_MIN || shift > INT64_MAX) {
      damaged = true;
      return true;
    }
    end.shift = static_cast<int64_t>(shift);
  } else {
    return false;
  }
  // Continuing the example, T = 1080 and D is read there. A written D of 500 puts the directory at
  // 600, which must lie in [0, T].
  end.directoryEnd = end.end - 12;
  bool ok = false;
  end.writtenDirectory = Int64At(stream, end.directoryEnd, ok);
  if (!ok) return false;
  __int128 directory = static_cast<__int128>(end.writtenDirectory) + end.shift;
  if (directory < 0 || directory > end.directoryEnd) {
    damaged = true;
    return true;
  }
  end.directory = static_cast<int64_t>(directory);
  return true;
}

void TKelUnpack::Invalidate(std::string_view error) {
  fErrorText = std::string(error);
  fFile.reset();
  fStruc = nullptr;
  fShift = 0;
}

std::unique_ptr<TKelUnpack> TKelUnpack::OpenContainer(const std::string &path) {
  std::unique_ptr<TKelUnpack> u(new TKelUnpack());
  u->fPath = path;
  try {
    u->fFile = std::make_unique<TFileStream>(path, TFileMode::Read);
  } catch (const EStreamError &) {
    u->Invalidate(kShowFileNotFound);
    return u;
  }
  bool damaged = false;
  bool found = false;
  try {
    found = ReadContainerEnd(*u->fFile, u->fEnd, damaged);
  } catch (const EStreamError &) {
    found = false; // an unreadable end carries nothing
  }
  if (!found) {
    // An empty error text means the file carries no container.
    u->Invalidate({});
    return u;
  }
  if (damaged) {
    u->Invalidate(kShowFileDamaged);
    return u;
  }

  // The directory: raw deflate over [D′, T), inflated into memory within a fixed limit.
  u->fFile->Seek(u->fEnd.directory, TSeekOrigin::Begin);
  // Inflation reads only up to T and is capped at kMaxDirectoryInflated; data that fails to
  // inflate raises an error instead of invalidating.
  std::vector<uint8_t> text =
      RawInflate(*u->fFile, u->fEnd.directoryEnd - u->fEnd.directory, kMaxDirectoryInflated);
  u->fStruc = MakeRef<TUnpackStruc>();
  TMemoryViewStream textStream(text.data(), static_cast<int64_t>(text.size()));
  if (!u->fStruc->directory.LoadFromStream(textStream)) {
    u->Invalidate(kShowFileDamaged);
    return u;
  }

  // The integrity test: a directory found elsewhere than where it was written is accepted
  // only when the writer allowed it, and then moves every entry by the same distance.
  const TIniSection *protection = u->fStruc->directory.FindSection(kProtectionSection);
  if (protection) {
    if (const TIniIdent *strucpos = protection->FindKey(u"strucpos")) {
      UString actual = FromUtf8(std::to_string(u->fEnd.directory));
      // strucpos is compared as text with the decimal D′, so a directory found where it was
      // written passes without parsing.
      if (strucpos->Value() != actual) {
        if (!protection->ReadBool(u"allowmodify", false)) {
          u->Invalidate(kShowFileModified);
          return u;
        }
        int64_t written = 0;
        // A written position past the actual one would give a negative shift, so it counts as
        // damage.
        if (!ParseDecimal64(strucpos->Value(), written) || written > u->fEnd.directory) {
          u->Invalidate(kShowFileDamaged);
          return u;
        }
        // Example: strucpos 500 with the directory found at 600 moves each entry's _ps by 100. The
        // shift comes from strucpos, not from the trailing V.
        u->fShift = u->fEnd.directory - written;
      }
    }
    u->fVersion = protection->ReadString(u"kelversion");
  }
  return u;
}

namespace {

// The text with every `open` and `close` replaced by `newOpen` and `newClose`.
UString SwapBrackets(UStringView text, char16_t open, char16_t close, char16_t newOpen, char16_t newClose) {
  UString s(text);
  for (char16_t &c : s) {
    if (c == open) c = newOpen;
    else if (c == close) c = newClose;
  }
  return s;
}

} // namespace

// Brackets would end an INI section name, so "a[1].png" is stored as "a<1>.png".
UString TKelUnpack::EntrySectionName(UStringView name) { return SwapBrackets(name, u'[', u']', u'<', u'>'); }

UString TKelUnpack::EntryNameFromSection(UStringView section) { return SwapBrackets(section, u'<', u'>', u'[', u']'); }

bool TKelUnpack::ReadEntry(const TIniSection &section, TEntryInfo &entry) const {
  int32_t ps = 0, sz = 0;
  if (!ReadNumber(section, u"_ps", ps) || !ReadNumber(section, u"_sz", sz)) return false;
  // _ps and _sz are parsed as 32-bit numbers; only the position gets the entry shift.
  entry.position = static_cast<int64_t>(ps) + fShift;
  entry.size = sz;
  entry.packMode = section.ReadInteger(u"_pm", 0);
  return true;
}

bool TKelUnpack::FindEntry(UStringView name, TEntryInfo &entry) const {
  const TIniFile *directory = Directory();
  if (!directory) return false;
  const TIniSection *section = directory->FindSection(EntrySectionName(name));
  return section && ReadEntry(*section, entry);
}

std::unique_ptr<TStream> TKelUnpack::OpenEntry(UStringView name) const {
  TEntryInfo entry;
  if (!FindEntry(name, entry)) return nullptr;
  // Each entry reads through its own file handle, so entries can be read concurrently.
  auto part = std::make_unique<TPartialStream>(std::make_unique<TBufferedFileStream>(fPath),
                                               entry.position, entry.size);
  switch (entry.packMode) {
  case 1: {
    // The whole entry is inflated into memory within kMaxPackedEntryInflated, and its file handle
    // is closed at once.
    std::vector<uint8_t> bytes = RawInflate(*part, entry.size, kMaxPackedEntryInflated);
    part.reset();
    auto inflated = std::make_unique<TPartialStream>(std::make_unique<TMemoryStream>(std::move(bytes)));
    inflated->SetCallback(DefCallBack, kEntryPiece);
    return inflated;
  }
  case 2:
    // The callback goes on the partial stream beneath the crypt stream, which takes ownership of
    // it.
    part->SetCallback(DefCallBack, kEntryPiece);
    return std::make_unique<TCryptStream>(std::move(part), std::string(kContainerScramblingKey));
  default:
    part->SetCallback(DefCallBack, kEntryPiece);
    return part;
  }
}

std::vector<std::pair<UString, TEntryInfo>> TKelUnpack::Entries() const {
  std::vector<std::pair<UString, TEntryInfo>> list;
  const TIniFile *directory = Directory();
  if (!directory) return list;
  for (const TCommonIniItem *item = directory->FirstChild(); item; item = item->Next()) {
    if (item->Kind() != TIniItemKind::Section) continue;
    const auto *section = static_cast<const TIniSection *>(item);
    if (SameText(section->Name(), kProtectionSection)) continue;
    TEntryInfo entry;
    // Sections without numeric _ps and _sz are left out.
    if (ReadEntry(*section, entry)) list.emplace_back(EntryNameFromSection(section->Name()), entry);
  }
  return list;
}

bool ReadContainerVersion(const std::string &path, UString &version) {
  // OpenContainer itself can raise, for example on a directory that does not inflate; every such
  // exception is logged and counts as invalid.
  try {
    auto unpack = TKelUnpack::OpenContainer(path);
    if (!unpack->Valid()) return false;
    version = unpack->Version();
    return true;
  } catch (const std::exception &e) {
    KelLog("ReadContainerVersion: ", path, ": ", e.what());
    return false;
  }
}

} // namespace kel
