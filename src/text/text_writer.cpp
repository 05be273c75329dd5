/*
 * Encodes UTF-16 text as UTF-16 LE or UTF-8 into a byte buffer that is handed to the stream in
 * pieces. Subclasses supply WriteText. Line ends go through the same WriteText, so they are
 * encoded like text. Each writer puts its byte-order mark into the buffer from its constructor.
 */
#include "text/text_writer.h"

#include "text/text_reader.h"

namespace kel {

TTextWriter::~TTextWriter() {
  try {
    Flush();
  } catch (const EStreamError &) {
    // Lost: a destructor cannot report it. Callers that care call Flush first.
  }
}

void TTextWriter::Put(const void *bytes, size_t count) {
  auto *p = static_cast<const uint8_t *>(bytes);
  fBuffer.insert(fBuffer.end(), p, p + count);
  // Flushes once 32 KiB or more has collected.
  if (fBuffer.size() >= kBufferSize) Flush();
}

void TTextWriter::Flush() {
  if (fBuffer.empty()) return;
  std::vector<uint8_t> out;
  // The buffer is swapped out first, so it is empty again even when WriteBuffer throws, and those
  // bytes are not written twice.
  out.swap(fBuffer);
  fStream.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

void TTextWriter::WriteLine(UStringView text, TLineEnd end) {
  WriteText(text);
  WriteLineEnd(end);
}

void TTextWriter::WriteLineEnd(TLineEnd end) {
  switch (end) {
  case TLineEnd::LF: WriteText(u"\n"); break;
  case TLineEnd::CR: WriteText(u"\r"); break;
  case TLineEnd::LFCR: WriteText(u"\n\r"); break;
  case TLineEnd::CRLF: WriteText(u"\r\n"); break;
  case TLineEnd::None: break;
  }
}

TUnicodeWriter::TUnicodeWriter(TStream &stream) : TTextWriter(stream) {
  static const uint8_t kMark[] = {0xFF, 0xFE};
  Put(kMark, 2);
}

void TUnicodeWriter::WriteText(UStringView text) {
  for (char16_t c : text) {
    // Low byte first: U+0041 becomes 41 00.
    uint8_t pair[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
    Put(pair, 2);
  }
}

// The protected constructor writes no FF FE, so only the UTF-8 mark starts the output.
TUTF8Writer::TUTF8Writer(TStream &stream) : TUnicodeWriter(stream, true) {
  static const uint8_t kMark[] = {0xEF, 0xBB, 0xBF};
  Put(kMark, 3);
}

void TUTF8Writer::WriteText(UStringView text) {
  uint8_t out[4];
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      char16_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) throw EInvalidChar();
      // Example: D83D DE00 gives 0x1F600, which is written as F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
      out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
      out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      Put(out, 4);
    } else if (c < 0x80) {
      out[0] = static_cast<uint8_t>(c);
      Put(out, 1);
    } else if (c < 0x800) {
      out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
      out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      Put(out, 2);
    } else {
      // Everything else, lone surrogates included, takes three bytes.
      out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
      out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
      Put(out, 3);
    }
  }
}

} // namespace kel
