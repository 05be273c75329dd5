/*
 * Builds a show container in the layout the reader expects. The carrier is copied first, then each
 * item in the order it was added, either stored, raw-deflated or scrambled, and each entry's
 * position and size go into an INI directory under the entry's section name. Names are checked
 * when they are added, so Write only has to refuse entries beyond the 32-bit range. Write then
 * appends the deflated directory, its position D, the end mark and the trailing int64. All of this
 * goes into a temporary file, which replaces the target only after everything was written.
 */
#include "show/kel_packer.h"

#include <cstdio>
#include <unordered_set>

#include "core/crypt_stream.h"
#include "core/stream.h"
#include "show/file_names.h"
#include "show/kel_unpack.h"
#include "show/raw_deflate.h"
#include "text/ini_file.h"

namespace kel {

namespace {

// An entry starting at 2,147,483,648 or of that size is refused in Write.
constexpr int64_t kFormatLimit = INT32_MAX; // positions and sizes are 32-bit in the directory
constexpr int64_t kPiece = 1 << 20;

// Little-endian: 0x0102 is written as 02 01 followed by six zero bytes, the order Int64At in the
// reader expects.
void PutInt64(TStream &out, int64_t value) {
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
  out.WriteBuffer(b, 8);
}

// Appends a file's bytes, scrambled by their position in the entry when asked.
void CopyFile(TStream &out, const std::string &path, bool scramble) {
  TFileStream in(path, TFileMode::ReadRegular);
  TMemoryStream dummy;
  // The crypt stream over a throwaway memory stream is used only for its Scramble call. `position`
  // carries on across the 1 MiB pieces, so each byte is scrambled by its offset in the entry, not
  // in the piece.
  TCryptStream crypt(&dummy, std::string(kContainerScramblingKey), false);
  std::vector<uint8_t> buffer(kPiece);
  int64_t position = 0;
  for (;;) {
    int64_t n = in.Read(buffer.data(), kPiece);
    if (n <= 0) break;
    if (scramble) crypt.Scramble(buffer.data(), n, position);
    out.WriteBuffer(buffer.data(), n);
    position += n;
  }
}

} // namespace

void TKelPacker::Check(UStringView name) const {
  std::string text = ToUtf8(name);
  if (name.empty()) throw EPackError("empty entry name");
  for (char16_t c : name)
    if (c == u'\r' || c == u'\n') throw EPackError("entry name with a line break: " + text);
  if (name.front() <= u' ' || name.back() <= u' ')
    throw EPackError("entry name begins or ends with a blank: " + text);
  if (SameText(name, kProtectionSection)) throw EPackError("reserved entry name: " + text);
  // Names are compared by section name and without regard to case, so "a[1]" and "A<1>" collide.
  if (HasEntry(name)) throw EPackError("two entries named alike: " + text);
}

bool TKelPacker::HasEntry(UStringView name) const {
  UString section = TKelUnpack::EntrySectionName(name);
  if (!fCarrier.empty() && SameText(TKelUnpack::EntrySectionName(fCarrierName), section)) return true;
  for (const auto &item : fItems)
    if (SameText(TKelUnpack::EntrySectionName(item.name), section)) return true;
  return false;
}

void TKelPacker::SetCarrier(const std::string &path, UString entryName) {
  if (entryName.empty()) entryName = ExtractFileName(FromUtf8(path));
  // The old carrier is dropped before Check so that its own name does not count as a duplicate
  // when the same name is set again; a refused name leaves the packer with no carrier.
  fCarrier.clear(); // a carrier set before gives way to this one
  fCarrierName.clear();
  Check(entryName);
  fCarrier = path;
  fCarrierName = std::move(entryName);
}

void TKelPacker::AddFile(UStringView name, const std::string &path, int packMode) {
  Check(name);
  fItems.push_back({UString(name), path, {}, packMode});
}

void TKelPacker::AddBytes(UStringView name, std::vector<uint8_t> bytes, int packMode) {
  Check(name);
  fItems.push_back({UString(name), {}, std::move(bytes), packMode});
}

std::vector<uint8_t> TKelPacker::ExeGuidBytes(UStringView text) {
  std::vector<uint8_t> bytes;
  // The count of UTF-16 units comes first, then each unit low byte first: "AB" gives 02 00 00 00
  // 41 00 42 00.
  uint32_t n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

int TKelPacker::DefaultPackMode(UStringView name) {
  if (SameText(name, u"Project.kel")) return 1;
  if (SameText(name, u"ExeGUID")) return 0;
  if (name.starts_with(u"VectTxt2: ") || name.starts_with(u"VectTextCache: ")) return 0;
  return 2;
}

void TKelPacker::Write(const std::string &path) const {
  std::string temporary = path + ".part";
  try {
    TFileStream out(temporary, TFileMode::Create);
    TIniFile directory;
    auto list = [&](UStringView name, int64_t position, int64_t size, int packMode) {
      if (position > kFormatLimit || size > kFormatLimit)
        throw EPackError("entry beyond the 2 GiB the format can address: " + ToUtf8(name));
      UString section = TKelUnpack::EntrySectionName(name);
      directory.WriteString(section, u"_ps", FromUtf8(std::to_string(position)));
      directory.WriteString(section, u"_sz", FromUtf8(std::to_string(size)));
      // _pm is omitted for 0 because the reader takes a missing _pm as 0.
      if (packMode != 0) directory.WriteString(section, u"_pm", FromUtf8(std::to_string(packMode)));
    };

    if (!fCarrier.empty()) {
      CopyFile(out, fCarrier, false);
      // The carrier is copied unscrambled from offset 0, so its size is the stream position
      // afterwards.
      list(fCarrierName, 0, out.Position(), 0);
    }
    for (const auto &item : fItems) {
      int64_t start = out.Position();
      if (item.packMode == 1) {
        // Pack mode 1 holds the whole item and its deflated form in memory, while the other modes
        // stream from the file.
        std::vector<uint8_t> raw = item.path.empty() ? item.bytes : ReadFileBytes(item.path);
        std::vector<uint8_t> packed = RawDeflate(raw.data(), raw.size());
        out.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
      } else if (!item.path.empty()) {
        CopyFile(out, item.path, item.packMode == 2);
      } else {
        std::vector<uint8_t> bytes = item.bytes;
        // A copy is scrambled as one piece from entry offset 0, matching CopyFile's position
        // count, and the item itself stays untouched.
        if (item.packMode == 2) {
          TMemoryStream dummy;
          TCryptStream(&dummy, std::string(kContainerScramblingKey), false)
              .Scramble(bytes.data(), static_cast<int64_t>(bytes.size()), 0);
        }
        out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
      }
      list(item.name, start, out.Position() - start, item.packMode);
    }

    // strucpos and the int64 after the directory both hold this position D; the reader compares
    // strucpos with where it actually finds the directory.
    int64_t directoryPosition = out.Position();
    directory.WriteString(kProtectionSection, u"kelversion", fVersion);
    directory.WriteString(kProtectionSection, u"strucpos", FromUtf8(std::to_string(directoryPosition)));
    if (fAllowModify) directory.WriteString(kProtectionSection, u"allowmodify", u"1");
    TMemoryStream text;
    if (!directory.SaveToStream(text)) throw EPackError("directory not written");
    std::vector<uint8_t> packed = RawDeflate(text.Bytes().data(), text.Bytes().size());
    out.WriteBuffer(packed.data(), static_cast<int64_t>(packed.size()));
    PutInt64(out, directoryPosition);
    out.WriteBuffer(kEndMark.data(), 4);
    // Written at T+12, this V equals E − 8 while the file is unchanged, so the reader's shift (E −
    // 8) − V is 0. With 100 bytes put in front, E grows by 100 and the shift becomes 100.
    PutInt64(out, out.Position());
  } catch (...) {
    // The stream lives in the try block and is already closed here, so the partial file can be
    // removed before the error goes on.
    std::remove(temporary.c_str());
    throw;
  }
  // The target is replaced only once every byte was written and the stream closed; if the rename
  // fails, the temporary file is removed as well.
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    throw EFOpenError(path, "cannot be replaced");
  }
}

} // namespace kel
