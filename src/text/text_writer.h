// Text writers: lines of UTF-16 text to a stream they do not own. The byte-order mark is
// written at once (EF BB BF for UTF-8, FF FE for UTF-16). Output is buffered (32 KiB) and
// written when the buffer fills, on Flush and on destruction; a short write raises
// EWriteError (on destruction it is lost: call Flush to see it).
#pragma once

#include <vector>

#include "core/stream.h"
#include "core/utf.h"
#include "text/text_parser.h"

namespace kel {

class TTextWriter {
public:
  explicit TTextWriter(TStream &stream) : fStream(stream) {}
  virtual ~TTextWriter();
  TTextWriter(const TTextWriter &) = delete;
  TTextWriter &operator=(const TTextWriter &) = delete;

  void WriteLine(UStringView text, TLineEnd end = TLineEnd::CRLF);
  void WriteLineEnd(TLineEnd end = TLineEnd::CRLF);
  void Flush();

protected:
  virtual void WriteText(UStringView text) = 0;
  void Put(const void *bytes, size_t count);

  TStream &fStream;
  std::vector<uint8_t> fBuffer;
  static constexpr size_t kBufferSize = 32 * 1024;
};

// UTF-16 little-endian.
class TUnicodeWriter : public TTextWriter {
public:
  explicit TUnicodeWriter(TStream &stream);

protected:
  TUnicodeWriter(TStream &stream, bool noMark) : TTextWriter(stream) { (void)noMark; }
  void WriteText(UStringView text) override;
};

// UTF-8: a surrogate pair becomes one four-byte sequence; a high surrogate followed by
// anything but a low one raises EInvalidChar; a lone surrogate at the end of the text is
// written as a three-byte sequence.
class TUTF8Writer : public TUnicodeWriter {
public:
  explicit TUTF8Writer(TStream &stream);

protected:
  void WriteText(UStringView text) override;
};

} // namespace kel
