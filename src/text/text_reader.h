// Text readers: decode the characters of a byte stream they do not own into UTF-16.
//
// The reader for a stream is chosen by its byte-order mark: the registered classes are
// asked in registration order (UTF-16 LE, UTF-16 BE, UTF-8, then ANSI, which accepts
// anything), and the first that accepts reads. A class that refuses leaves the stream
// where it was; one that accepts leaves it after the mark. So a text without a mark is
// read with the ANSI code page, never as UTF-8.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "core/utf.h"
#include "text/code_page.h"

namespace kel {

KEL_DECLARE_EXCEPTION(EInvalidChar, EBriselException)
KEL_DECLARE_EXCEPTION(EIncorrectPositionValue, EBriselException)

class TTextReader;

// An opaque saved reader position; only the reader (kind) that made it can seek to it.
class TTextPosition {
public:
  virtual ~TTextPosition() = default;
};

class TUnicodeTextPosition : public TTextPosition {
public:
  const TTextReader *reader = nullptr;
  int64_t charIndex = 0;
  int64_t streamPosition = 0; // start of the character's bytes
  int skip = 0;               // characters to skip after seeking (a pending low surrogate)
};

class TAnsiPosition : public TTextPosition {
public:
  const TTextReader *reader = nullptr;
  int64_t charIndex = 0;
  int64_t bytePosition = 0;
};

class TTextReader {
public:
  explicit TTextReader(TStream &stream) : fStream(stream) {}
  virtual ~TTextReader() = default;
  TTextReader(const TTextReader &) = delete;
  TTextReader &operator=(const TTextReader &) = delete;

  // Reads up to `count` characters to dest[index…]; dest grows as needed. Returns the
  // count read (0 at the end). EInvalidChar on malformed input.
  int Read(UString &dest, size_t index, int count);
  // Reads up to `count` characters into a buffer; the primitive behind Read.
  virtual int ReadChars(char16_t *dest, int count) = 0;
  // Skips characters in pieces of 2048; returns how many were skipped.
  int64_t Skip(int64_t count);
  virtual std::unique_ptr<TTextPosition> GetPosition() = 0;
  // EIncorrectPositionValue for a position of another reader; ESeekError when the stream
  // does not return to the byte position.
  virtual void SetPosition(const TTextPosition &position) = 0;

protected:
  void SeekStream(int64_t position);
  TStream &fStream;
};

// UTF-16 little-endian; UTF-16 big-endian and UTF-8 share its byte buffer (512 bytes at
// first, doubled with each refill up to 32 KiB).
class TUnicodeReader : public TTextReader {
public:
  explicit TUnicodeReader(TStream &stream);
  static bool CanRead(TStream &stream); // FF FE

  int ReadChars(char16_t *dest, int count) override;
  std::unique_ptr<TTextPosition> GetPosition() override;
  void SetPosition(const TTextPosition &position) override;

protected:
  static constexpr int kBufferSize = 32 * 1024;
  static constexpr int kFirstBufferSize = 512;
  // Moves what is left to the front and refills; false when nothing new came.
  bool Refill();
  // Decodes from the buffer into dest; returns the characters delivered.
  virtual int Decode(char16_t *dest, int count);
  int64_t BufferStreamPosition() const { return fBufferStart + fPos; }

  std::vector<uint8_t> fBuffer;
  int fPos = 0;             // next byte in the buffer
  int fLen = 0;             // bytes in the buffer
  int64_t fBufferStart = 0; // stream position of fBuffer[0]
  int64_t fCharIndex = 0;
  bool fEnd = false;        // the stream has delivered everything
  bool fInvalid = false;    // malformed input lies ahead: the next decode raises
};

class TUnicodeBEReader : public TUnicodeReader {
public:
  using TUnicodeReader::TUnicodeReader;
  static bool CanRead(TStream &stream); // FE FF

protected:
  int Decode(char16_t *dest, int count) override;
};

class TUTF8Reader : public TUnicodeReader {
public:
  using TUnicodeReader::TUnicodeReader;
  static bool CanRead(TStream &stream); // EF BB BF

  std::unique_ptr<TTextPosition> GetPosition() override;
  void SetPosition(const TTextPosition &position) override;

protected:
  int Decode(char16_t *dest, int count) override;

private:
  int Invalid(int done);
  char16_t fPendingLow = 0;      // low surrogate owed to the next read
  int64_t fPendingStart = 0;     // stream position of the sequence it came from
};

// The ANSI code page (single- and double-byte) with a 4096-byte buffer.
class TAnsiReader : public TTextReader {
public:
  explicit TAnsiReader(TStream &stream, const TAnsiCodePage &codePage = TAnsiCodePage::System());
  static bool CanRead(TStream &) { return true; }

  int ReadChars(char16_t *dest, int count) override;
  std::unique_ptr<TTextPosition> GetPosition() override;
  void SetPosition(const TTextPosition &position) override;

private:
  static constexpr int kBufferSize = 4096;
  bool Refill();

  const TAnsiCodePage &fCodePage;
  uint8_t fBuffer[kBufferSize];
  int fPos = 0, fLen = 0;
  int64_t fBufferStart = 0;
  int64_t fCharIndex = 0;
};

// One registered reader class.
struct TReaderInfo {
  const char *name;
  bool (*canRead)(TStream &);
  std::unique_ptr<TTextReader> (*create)(TStream &);
};

// Appends a class to the list (after the built-in ones).
void RegisterReaderClass(const TReaderInfo &info);
// Asks the classes in order; the ANSI reader accepts anything, so this always succeeds.
std::unique_ptr<TTextReader> CreateTextReader(TStream &stream);

} // namespace kel
